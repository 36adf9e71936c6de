// XML document library (XML_): a forgiving reader of whole XML files into a tree of elements, and
// the writer of such trees with configurable indentation and CR LF lines.
//
// End tags are matched by nesting depth only. Names are checked only so far that the writer's form
// reads back: an element named "" or starting "?", "!--" or "![CDATA[" is skipped at load with what
// it holds, an attribute whose name holds '"' or '>' is dropped. Every text is kept in the
// form in which it stands in the file (escaped): readers unescape with XML_decodeEntities, writers
// escape with XML_encodeEntities. All records live on the C heap and are owned by their parent;
// freeing a document frees everything below it.
#pragma once

#include <cstdint>
#include <cstdio>

struct XmlElement;

// A comment, content or CDATA text. position = the number of child elements that preceded the node
// in its element; the writer places it before the child with that index.
struct XmlTextNode {
    XmlElement* owner;
    char* text;
    int32_t position;
};

// An attribute: name as in the file without trailing blanks, value between the double quotes.
struct XmlAttribute {
    char* name;
    char* value;
    XmlElement* owner;
};

// The XML declaration line and the comments outside the root element (position 0 before the root,
// 1 after it).
struct XmlHeader {
    char* line;
    XmlTextNode* comments;
    int32_t commentCount;
    int32_t commentCapacity;
};

struct XmlElement {
    char* name; // escaped form
    XmlElement* parent;
    XmlElement** children;
    int32_t childCount;
    int32_t childCapacity;
    XmlAttribute* attributes;
    int32_t attributeCount;
    int32_t attributeCapacity;
    XmlTextNode* comments;
    int32_t commentCount;
    int32_t commentCapacity;
    XmlTextNode* contents;
    int32_t contentCount;
    int32_t contentCapacity;
    XmlTextNode* cdata;
    int32_t cdataCount;
    int32_t cdataCapacity;
    // Export options.
    uint8_t indentWithBlanks;    // 0: TABs
    int32_t indentCount;         // 1 at creation, at most 50
    uint8_t inlineSingleContent; // an element with exactly one content and nothing else on one line
};

// Document status values.
#define XML_STATUS_OK 0         // loaded
#define XML_STATUS_DEFAULTS 1   // loaded, but the file had no XML declaration or no element
#define XML_STATUS_CORRUPT 2    // an element without matching end tag

struct XmlDocument {
    int32_t status;
    char* fileName; // the path it was loaded from
    XmlHeader* header;
    XmlElement* root;
};

struct XmlExportOptions {
    uint8_t indentWithBlanks;
    int32_t indentCount;
    uint8_t inlineSingleContent;
};

// Initial capacities and growth steps of the arrays.
#define XML_HEADER_COMMENTS_INITIAL 5
#define XML_HEADER_COMMENTS_GROW 10
#define XML_CHILDREN_GROW 20
#define XML_ATTRIBUTES_GROW 20
#define XML_COMMENTS_GROW 10
#define XML_CONTENTS_GROW 4
#define XML_CDATA_GROW 10
#define XML_INDENT_MAX 50

// The declaration of new and defaulted documents.
#define XML_DEFAULT_DECLARATION "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>"

// Size of the shared value buffer that the configuration writers fill.
#define XML_VALUE_BUFFER_SIZE 260

// --- Documents ---

// A new, empty document record on the C heap (released with XML_deleteDocument); null without memory.
XmlDocument* XML_newDocument();
// Loads the file into the document, replacing its previous content. Returns 1 (the status field
// tells the outcome), -1 without memory or for a null document or path.
int XML_loadDocument(XmlDocument* document, const char* path);
// The file's bytes as a NUL-terminated text (UTF-16LE files with the mark FF FE converted to UTF-8,
// the mark becoming EF BB BF), or null. Released with std::free.
char* XML_readFile(const char* path);
// Frees the root tree, the header and the file name; the record stays (fields cleared).
void XML_freeDocument(XmlDocument* document);
// XML_freeDocument and the record itself.
void XML_deleteDocument(XmlDocument* document);

// --- Elements ---

// First child whose name, unescaped, equals name exactly; null when none.
XmlElement* XML_findChild(const XmlElement* element, const char* name);
// Fills an element record from a start-tag text: named and with the attributes of the tag. A null
// element makes a new heap record (released with XML_freeElement and std::free). The element is not
// yet among the parent's children: the caller appends it, growing the array with
// XML_growChildren when the count has reached the capacity. Returns the element, null without
// memory.
XmlElement* XML_newElement(XmlElement* element, XmlElement* parent, const char* startTag);
// Grows the child array by XML_CHILDREN_GROW. Returns 1, -1 without memory.
int XML_growChildren(XmlElement* element);
// Frees an element's children (recursively, records included), attributes, comments, contents,
// CDATA, arrays and name. The record itself stays (fields cleared).
void XML_freeElement(XmlElement* element);
// Appends the comment "Configuration file of the Corvane" at position 0. Returns 1, -1 without memory.
int XML_addConfigComment(XmlElement* element);
// The shared value buffer (XML_VALUE_BUFFER_SIZE bytes) that the configuration writers fill; its
// users serialise among themselves.
char* XML_valueBuffer();
// Appends a content node at position 0 holding the escaped form of the shared value buffer (blanks
// and line breaks at its ends as numeric references, so that it reads back the same). Returns 1,
// -1 without memory.
int XML_addContentFromValue(XmlElement* element);
// Sets the export options on the element and all its descendants (indentCount cut to 50).
void XML_setExportOptions(XmlElement* element, const XmlExportOptions* options);
// Shrinks the comment, attribute and child arrays to their counts (at least one slot), recursively.
void XML_compactElement(XmlElement* element);
// 1 when the element's name, every comment, content, CDATA and attribute text are present and every
// child is valid, recursively; else 0.
int XML_isElementValid(const XmlElement* element);

// --- Header ---

// Fills a header record: the line (copied) and an empty comment array. Returns 1, -1 without memory.
int XML_newHeader(XmlHeader* header, const char* line);
// Replaces the line by the declaration with the given encoding. Returns 1, -1 without memory.
int XML_setHeaderEncoding(XmlHeader* header, const char* encoding);
// Frees the line and the comments; the record stays (fields cleared).
void XML_freeHeader(XmlHeader* header);
// Shrinks the comment array to its count (at least one slot).
void XML_compactHeader(XmlHeader* header);
// 1 when the line and every comment text are present; else 0.
int XML_isHeaderValid(const XmlHeader* header);

// --- Export ---

// Writes the document to an open file: the header line, the header comments before the root, the
// root tree, the header comments after it; every line ends in CR LF and texts are written as stored.
// Returns 1, -1 on a write error or a missing header or root.
int XML_exportTree(const XmlHeader* header, const XmlElement* root, FILE* file);

// --- Entities ---

// Escapes '&', '<', '>', '"' and '\'' of text into buffer and NUL-terminates. Returns the length; a
// null buffer only measures (the buffer needs length + 1 bytes).
int32_t XML_encodeEntities(char* buffer, const char* text);
// Resolves the named references (amp, quot, apos, lt, gt) and the numeric ones ("&#65;", "&#x41;")
// of text into buffer and NUL-terminates. Returns the length; a null buffer only measures (the
// buffer needs length + 1 bytes). The result is never longer than text.
int32_t XML_decodeEntities(const char* text, char* buffer);
