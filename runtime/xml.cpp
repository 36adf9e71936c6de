// XML document library (XML_): forgiving reader, entity routines and the indenting writer.
#include "runtime/xml.h"

#include "runtime/cp.h"
#include "runtime/lf.h"

#include <cstdlib>
#include <cstring>

namespace {

// Kinds of the constructs that begin with '<'.
enum XmlConstruct {
    XML_CONSTRUCT_NONE = -1, // no end before the end of the text
    XML_CONSTRUCT_COMMENT,   // "<!--" ... "-->"
    XML_CONSTRUCT_CDATA,     // "<![CDATA[" ... "]]>"
    XML_CONSTRUCT_PI,        // "<?" ... '>'
    XML_CONSTRUCT_END,       // "</" ... '>'
    XML_CONSTRUCT_EMPTY,     // a tag ending in "/>"
    XML_CONSTRUCT_START,     // any other tag
};

// State of one document parse.
struct XmlParseState {
    // Borrowed from the document being loaded. XML_addComment stores comments met at the top level
    // here, with no owning element.
    XmlHeader* header;
    XmlElement* top;     // the element kept as the root so far
    int32_t seenElement; // an element was met at the top level (header comments now go after it)
    // Non-zero ends the loops at every nesting level. 1 means that memory ran out, 2 that a start
    // tag has no end tag; XML_loadDocument turns both into XML_STATUS_CORRUPT.
    int32_t stop;        // parsing stops: unmatched start tag or no memory
};

// The one value buffer of the program, handed out by XML_valueBuffer and read by
// XML_addContentFromValue. Nothing guards it, so a value must be written and turned into a content
// before the next value is written.
char g_xmlValue[XML_VALUE_BUFFER_SIZE];

// XML_putIndent writes up to XML_INDENT_MAX characters straight from this array, so the literal
// must hold that many blanks. If the constant were raised without lengthening the literal, the
// rest would be NUL bytes and they would reach the exported file. The same holds for XML_TABS.
const char XML_BLANKS[XML_INDENT_MAX + 1] = "                                                  ";
const char XML_TABS[XML_INDENT_MAX + 1] =
    "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";

const char XML_CONFIG_COMMENT[] = "Configuration file of the Corvane";

} // namespace

// ---------------------------------------------------------------------------------------------
// Small helpers

static char* XML_copyRange(const char* text, size_t length)
{
    // One byte more than the length, so that a zero length still yields a valid empty text. The
    // caller owns the copy and releases it with free.
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (!copy)
        return nullptr;
    if (length)
        std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

static char* XML_copyText(const char* text)
{
    return XML_copyRange(text, std::strlen(text));
}

// Grows a record array by step records. Returns 1, -1 without memory.
static int XML_growArray(void** array, int32_t* capacity, int32_t step, size_t recordSize)
{
    // Tested before the addition, because a signed overflow would be undefined. Growth is by a
    // fixed step: a capacity of 8 with a step of 8 becomes 16, then 24.
    if (*capacity > INT32_MAX - step)
        return -1;
    int32_t wanted = *capacity + step;
    // The result goes to a separate pointer, so that on failure the old array and its capacity
    // stay usable. The added records are not zeroed; only those below the count may be read.
    void* grown = std::realloc(*array, static_cast<size_t>(wanted) * recordSize);
    if (!grown)
        return -1;
    *array = grown;
    *capacity = wanted;
    return 1;
}

// Shrinks a record array to count records, at least one.
static void XML_shrinkArray(void** array, int32_t count, int32_t* capacity, size_t recordSize)
{
    // Keeping one record avoids a realloc to size zero, which may free the block. With 3 records
    // in a capacity of 16 the array shrinks to 3; with none it shrinks to 1.
    int32_t wanted = count > 0 ? count : 1;
    if (!*array || *capacity <= wanted)
        return;
    void* shrunk = std::realloc(*array, static_cast<size_t>(wanted) * recordSize);
    if (!shrunk)
        return; // the larger block stays valid
    *array = shrunk;
    *capacity = wanted;
}

static void* XML_allocArray(int32_t capacity, size_t recordSize)
{
    return std::calloc(static_cast<size_t>(capacity), recordSize);
}

// Appends a text node that takes over text. Returns 1; -1 without memory (text freed).
static int XML_appendTextNode(XmlTextNode** nodes, int32_t* count, int32_t* capacity, int32_t step,
                              XmlElement* owner, char* text, int32_t position)
{
    // A null text counts as a failed copy, which lets callers pass the result of XML_copyText or
    // XML_copyRange without testing it first.
    if (!text)
        return -1;
    if (*count >= *capacity
        && XML_growArray(reinterpret_cast<void**>(nodes), capacity, step, sizeof(XmlTextNode)) < 0) {
        // The text was handed over with the call, so it is released here on failure; the caller
        // must not free it again.
        std::free(text);
        return -1;
    }
    XmlTextNode* node = &(*nodes)[(*count)++];
    node->owner = owner;
    node->text = text;
    // The number of child elements the owner had when the text was met. XML_exportElement uses it
    // to put the text back in front of the right child. For header comments it is 0 before the
    // root and 1 after it.
    node->position = position;
    return 1;
}

// The child passes to the parent only on success. On -1 it still belongs to the caller, which has
// to delete it.
static int XML_appendChild(XmlElement* parent, XmlElement* child)
{
    if (parent->childCount >= parent->childCapacity && XML_growChildren(parent) < 0)
        return -1;
    parent->children[parent->childCount++] = child;
    child->parent = parent;
    return 1;
}

// Frees the texts of the first count records, then the array itself. A null array is fine as long
// as its count is 0, which is the state of an element or header that was only partly made.
static void XML_freeTextNodes(XmlTextNode* nodes, int32_t count)
{
    for (int32_t i = 0; i < count; i++)
        std::free(nodes[i].text);
    std::free(nodes);
}

// For elements whose record came from the heap. Where the caller supplied the record, only
// XML_freeElement may be used, since the record itself must not be freed.
static void XML_deleteElement(XmlElement* element)
{
    if (!element)
        return;
    XML_freeElement(element);
    std::free(element);
}

// First occurrence of needle (length n) in [text, end), or null.
static const char* XML_findIn(const char* text, const char* end, const char* needle, size_t n)
{
    while (text < end && static_cast<size_t>(end - text) >= n) {
        // Jumps to the next candidate for the first byte, then compares the whole needle. In
        // "--->" the first hit reads "---" and fails; the search resumes one byte further and
        // finds "-->". The needle must not be empty.
        const char* hit = static_cast<const char*>(std::memchr(text, needle[0], end - text));
        if (!hit || static_cast<size_t>(end - hit) < n)
            return nullptr;
        if (std::memcmp(hit, needle, n) == 0)
            return hit;
        text = hit + 1;
    }
    return nullptr;
}

static int XML_startsWith(const char* text, const char* end, const char* prefix)
{
    size_t n = std::strlen(prefix);
    // The length is tested first, so that memcmp never reads past end; the ranges given here often
    // stop in the middle of a longer text.
    return static_cast<size_t>(end - text) >= n && std::memcmp(text, prefix, n) == 0;
}

// ---------------------------------------------------------------------------------------------
// Entities

namespace {
struct XmlNamedEntity {
    const char* text;
    // Length of the text with its '&' and ';', kept so that the decoder knows how far to advance.
    // It must match the text: "&amp;" has 5 characters.
    uint8_t length;
    char character;
};
const XmlNamedEntity XML_NAMED_ENTITIES[] = {
    {"&amp;", 5, '&'}, {"&quot;", 6, '"'}, {"&apos;", 6, '\''}, {"&lt;", 4, '<'}, {"&gt;", 4, '>'},
};
} // namespace

static int XML_hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Decodes the next character or reference at *text into out (4 bytes). Returns the bytes written,
// 0 at the end of the text.
static int XML_decodeStep(const char** text, char* out)
{
    const char* p = *text;
    if (!*p)
        return 0;
    // Ordinary bytes pass through one at a time. Multi-byte UTF-8 characters therefore survive
    // unchanged, as none of their bytes can be '&'.
    if (*p != '&') {
        out[0] = *p;
        *text = p + 1;
        return 1;
    }
    for (const XmlNamedEntity& entity : XML_NAMED_ENTITIES) {
        // The match is case-sensitive and includes the ';'. What a reference yields is not decoded
        // again: "&amp;lt;" gives '&' followed by the plain characters "lt;", not '<'.
        if (std::strncmp(p, entity.text, entity.length) == 0) {
            out[0] = entity.character;
            *text = p + entity.length;
            return 1;
        }
    }
    if (p[1] == '#') {
        const char* q = p + 2;
        uint32_t base = 10;
        // Only a lower-case 'x' with a hex digit behind it selects base 16. For "&#x41;" q then
        // stands on '4', and the loop computes 4 * 16 + 1 = 65, the letter 'A'.
        if (q[0] == 'x' && XML_hexValue(q[1]) >= 0) {
            base = 16;
            q++;
        }
        int digit = base == 16 ? XML_hexValue(*q) : (*q >= '0' && *q <= '9' ? *q - '0' : -1);
        if (digit >= 0) {
            uint64_t value = 0;
            int overflow = 0;
            for (;;) {
                digit = base == 16 ? XML_hexValue(*q) : (*q >= '0' && *q <= '9' ? *q - '0' : -1);
                if (digit < 0)
                    break;
                // After an overflow the value is left alone but the remaining digits are still
                // consumed, so that the whole reference becomes one '?' and its tail does not show
                // up as text. The 64-bit value has room for the step that crosses the 32-bit
                // limit.
                if (!overflow) {
                    value = value * base + static_cast<uint64_t>(digit);
                    if (value > 0xFFFFFFFFu)
                        overflow = 1;
                }
                q++;
            }
            int n;
            if (overflow) {
                out[0] = '?';
                n = 1;
            } else {
                // Code points above the Basic Multilingual Plane and 0 come out as '?'.
                n = CP_encodeUtf8Char(out, static_cast<int32_t>(static_cast<uint32_t>(value)));
            }
            // The character after the digits (normally ';') belongs to the reference, unless the
            // reference ends the text.
            if (*q)
                q++;
            *text = q;
            return n;
        }
    }
    // Neither a known name nor a number follows: the '&' stands for itself and decoding goes on
    // with the next character. "a & b" and "&lt" without its ';' come out as they were.
    out[0] = '&';
    *text = p + 1;
    return 1;
}

// A null buffer only measures; the result is the length without the NUL, so callers allocate one
// byte more. A null text gives length 0 and, with a buffer, an empty text.
int32_t XML_decodeEntities(const char* text, char* buffer)
{
    int32_t length = 0;
    if (text) {
        char step[4];
        int n;
        while ((n = XML_decodeStep(&text, step)) > 0) {
            if (buffer)
                std::memcpy(buffer + length, step, static_cast<size_t>(n));
            length += n;
        }
    }
    if (buffer)
        buffer[length] = '\0';
    return length;
}

// Measures with a null buffer and writes with a real one, returning the same length in both cases.
// Every '&' is escaped, including one that already starts a reference: "&lt;" becomes "&amp;lt;".
// Text must therefore pass through here once only.
int32_t XML_encodeEntities(char* buffer, const char* text)
{
    int32_t length = 0;
    if (text) {
        for (const char* p = text; *p; p++) {
            const char* escaped;
            switch (*p) {
            case '&': escaped = "&amp;"; break;
            case '<': escaped = "&lt;"; break;
            case '>': escaped = "&gt;"; break;
            case '"': escaped = "&quot;"; break;
            case '\'': escaped = "&apos;"; break;
            default: escaped = nullptr; break;
            }
            if (!escaped) {
                if (buffer)
                    buffer[length] = *p;
                length++;
                continue;
            }
            size_t n = std::strlen(escaped);
            if (buffer)
                std::memcpy(buffer + length, escaped, n);
            length += static_cast<int32_t>(n);
        }
    }
    if (buffer)
        buffer[length] = '\0';
    return length;
}

// 1 when the escaped text, unescaped, equals plain exactly.
static int XML_decodedEquals(const char* escaped, const char* plain)
{
    // Decodes and compares step by step, so no buffer is needed for the unescaped name. When plain
    // is the shorter one, the comparison fails at its NUL and the loop does not run past it.
    char step[4];
    int n;
    while ((n = XML_decodeStep(&escaped, step)) > 0) {
        for (int i = 0; i < n; i++, plain++) {
            if (*plain != step[i])
                return 0;
        }
    }
    // All decoded bytes matched; the texts are equal only if plain ends here too. Otherwise "ab"
    // would match "abc".
    return *plain == '\0';
}

// ---------------------------------------------------------------------------------------------
// Elements and headers

XmlElement* XML_findChild(const XmlElement* element, const char* name)
{
    if (!element || !name)
        return nullptr;
    // Looks at direct children only and returns the first match in document order. Names are
    // stored as they stand in the file, so an element written as "a&amp;b" is found by the plain
    // name "a&b".
    for (int32_t i = 0; i < element->childCount; i++) {
        XmlElement* child = element->children[i];
        if (child && child->name && XML_decodedEquals(child->name, name))
            return child;
    }
    return nullptr;
}

int XML_growChildren(XmlElement* element)
{
    if (!element)
        return -1;
    return XML_growArray(reinterpret_cast<void**>(&element->children), &element->childCapacity,
                         XML_CHILDREN_GROW, sizeof(XmlElement*));
}

// The name of the start-tag text [text, end): its first character, *nameEnd := the one behind it.
static const char* XML_tagName(const char* text, const char* end, const char** nameEnd)
{
    const char* p = text;
    // Skips a run of '<', so "<<a>" yields the name "a". A text without any '<' works as well,
    // which is how XML_newElement can be given just "root".
    while (p < end && *p == '<')
        p++;
    const char* name = p;
    while (p < end && *p != ' ' && *p != '\t' && *p != '"' && *p != '/' && *p != '>')
        p++;
    *nameEnd = p;
    return name;
}

// 1 when an element of this name, once written as "<name", reads back as an element of that name:
// not empty, and not the start of a processing instruction, comment or CDATA section.
static int XML_isReadableName(const char* name, const char* end)
{
    // Leading '<' characters are already gone from the name. "<<?x/>" thus has the name "?x"; it
    // would be exported as "<?x" and come back as a processing instruction instead of an element.
    if (name >= end || *name == '?')
        return 0;
    return !XML_startsWith(name, end, "!--") && !XML_startsWith(name, end, "![CDATA[");
}

// Name and attributes of the start-tag text [text, end). An attribute whose name holds a '"' or a
// '>' (possible only between quotes of the file) is dropped: written back it would end the tag
// early or unbalance the quotes that tell where the tag ends.
static int XML_parseStartTag(XmlElement* element, const char* text, const char* end)
{
    const char* p;
    const char* name = XML_tagName(text, end, &p);
    element->name = XML_copyRange(name, static_cast<size_t>(p - name));
    if (!element->name)
        return -1;
    // Takes one attribute per turn. For x = "1" the name ends at the '=', loses its trailing blank
    // and becomes "x", and the value is what lies between the next two quotes. When the '=' or a
    // quote is missing, the rest of the tag is ignored and the attributes read so far are kept.
    for (;;) {
        while (p < end && (*p == ' ' || *p == '\t'))
            p++;
        if (p >= end || *p == '>' || *p == '/')
            break;
        const char* equals = static_cast<const char*>(std::memchr(p, '=', end - p));
        if (!equals)
            break;
        const char* nameEnd = equals;
        while (nameEnd > p && nameEnd[-1] == ' ')
            nameEnd--;
        const char* open = static_cast<const char*>(std::memchr(equals + 1, '"', end - equals - 1));
        if (!open)
            break;
        const char* close = static_cast<const char*>(std::memchr(open + 1, '"', end - open - 1));
        if (!close)
            break;
        if (std::memchr(p, '"', static_cast<size_t>(nameEnd - p)) || std::memchr(p, '>', static_cast<size_t>(nameEnd - p))) {
            // Continues behind the closing quote, so that only this attribute is lost and the ones
            // after it are still read.
            p = close + 1;
            continue;
        }
        if (element->attributeCount >= element->attributeCapacity
            && XML_growArray(reinterpret_cast<void**>(&element->attributes), &element->attributeCapacity,
                             XML_ATTRIBUTES_GROW, sizeof(XmlAttribute)) < 0)
            return -1;
        char* attributeName = XML_copyRange(p, static_cast<size_t>(nameEnd - p));
        char* value = XML_copyRange(open + 1, static_cast<size_t>(close - open - 1));
        if (!attributeName || !value) {
            std::free(attributeName);
            std::free(value);
            return -1;
        }
        // The count goes up only once both copies exist. XML_freeElement can therefore clean up
        // after a failure at any point of this loop.
        XmlAttribute* attribute = &element->attributes[element->attributeCount++];
        attribute->name = attributeName;
        // The value is kept exactly as written between the quotes, with its references undecoded,
        // and XML_exportElement writes it back without escaping it.
        attribute->value = value;
        attribute->owner = element;
        p = close + 1;
    }
    return 1;
}

// Fills an element from the start-tag text [text, end); see XML_newElement.
static XmlElement* XML_makeElement(XmlElement* element, XmlElement* parent, const char* text, const char* end)
{
    int own = element == nullptr;
    if (own) {
        element = static_cast<XmlElement*>(std::calloc(1, sizeof(XmlElement)));
        if (!element)
            return nullptr;
    } else {
        // A record supplied by the caller is overwritten without being freed. It may be
        // uninitialised, but an element that still owns memory has to go through XML_freeElement
        // first.
        std::memset(element, 0, sizeof(XmlElement));
    }
    element->parent = parent;
    element->indentCount = 1;
    element->children = static_cast<XmlElement**>(XML_allocArray(XML_CHILDREN_GROW, sizeof(XmlElement*)));
    element->attributes = static_cast<XmlAttribute*>(XML_allocArray(XML_ATTRIBUTES_GROW, sizeof(XmlAttribute)));
    element->comments = static_cast<XmlTextNode*>(XML_allocArray(XML_COMMENTS_GROW, sizeof(XmlTextNode)));
    element->contents = static_cast<XmlTextNode*>(XML_allocArray(XML_CONTENTS_GROW, sizeof(XmlTextNode)));
    element->cdata = static_cast<XmlTextNode*>(XML_allocArray(XML_CDATA_GROW, sizeof(XmlTextNode)));
    int ok = element->children && element->attributes && element->comments && element->contents
             && element->cdata;
    // The capacities are set only when all five arrays exist. The counts are still 0 at that
    // point, so on a failed allocation XML_freeElement just frees the pointers, null ones
    // included.
    if (ok) {
        element->childCapacity = XML_CHILDREN_GROW;
        element->attributeCapacity = XML_ATTRIBUTES_GROW;
        element->commentCapacity = XML_COMMENTS_GROW;
        element->contentCapacity = XML_CONTENTS_GROW;
        element->cdataCapacity = XML_CDATA_GROW;
        ok = XML_parseStartTag(element, text, end) > 0;
    }
    if (!ok) {
        XML_freeElement(element);
        if (own)
            std::free(element);
        return nullptr;
    }
    return element;
}

XmlElement* XML_newElement(XmlElement* element, XmlElement* parent, const char* startTag)
{
    if (!startTag)
        startTag = "";
    return XML_makeElement(element, parent, startTag, startTag + std::strlen(startTag));
}

// Releases everything below the element but not its own record, and does not remove it from the
// parent's child array; that is up to the caller. Clearing the record at the end makes a second
// call harmless.
void XML_freeElement(XmlElement* element)
{
    if (!element)
        return;
    for (int32_t i = 0; i < element->childCount; i++)
        XML_deleteElement(element->children[i]);
    std::free(element->children);
    for (int32_t i = 0; i < element->attributeCount; i++) {
        std::free(element->attributes[i].name);
        std::free(element->attributes[i].value);
    }
    std::free(element->attributes);
    XML_freeTextNodes(element->comments, element->commentCount);
    XML_freeTextNodes(element->contents, element->contentCount);
    XML_freeTextNodes(element->cdata, element->cdataCount);
    std::free(element->name);
    std::memset(element, 0, sizeof(XmlElement));
}

int XML_addConfigComment(XmlElement* element)
{
    if (!element)
        return -1;
    return XML_appendTextNode(&element->comments, &element->commentCount, &element->commentCapacity,
                              XML_COMMENTS_GROW, element, XML_copyText(XML_CONFIG_COMMENT), 0);
}

char* XML_valueBuffer()
{
    return g_xmlValue;
}

// Declared early because XML_encodeContent needs it ahead of its definition. Reader and writer
// have to share this one test: a character trimmed on reading but not escaped on writing would be
// lost after a save and load.
static int XML_isTrimmed(char c);

// XML_encodeEntities, and the blanks and line breaks at either end as numeric references: the
// reader trims them from a content, so that written as they are they would not read back.
static int32_t XML_encodeContent(char* buffer, const char* text)
{
    size_t n = std::strlen(text);
    size_t first = 0, last = n;
    // Finds the part [first, last) that needs no protection. For " a b " this is "a b", and the
    // result is "&#32;a b&#32;"; the inner blank stays as it is. A text of blanks only leaves the
    // part empty, so each of its characters becomes a reference.
    while (first < last && XML_isTrimmed(text[first]))
        first++;
    while (last > first && XML_isTrimmed(text[last - 1]))
        last--;
    int32_t length = 0;
    char reference[8];
    for (size_t i = 0; i < n; i++) {
        if (i >= first && i < last) {
            // Goes through XML_encodeEntities one character at a time. That call also writes a NUL
            // behind its output, which the next character overwrites; the final one falls on the
            // extra byte the caller allocated.
            char one[2] = {text[i], '\0'};
            length += XML_encodeEntities(buffer ? buffer + length : nullptr, one);
            continue;
        }
        int k = std::snprintf(reference, sizeof reference, "&#%d;", static_cast<unsigned char>(text[i]));
        if (buffer)
            std::memcpy(buffer + length, reference, static_cast<size_t>(k));
        length += k;
    }
    if (buffer)
        buffer[length] = '\0';
    return length;
}

int XML_addContentFromValue(XmlElement* element)
{
    if (!element)
        return -1;
    // The buffer is filled by bounded writers; never read past its end.
    g_xmlValue[XML_VALUE_BUFFER_SIZE - 1] = '\0';
    // The first pass measures and the second writes, so the value buffer must not change in
    // between. The node appended below takes over the allocated text.
    int32_t length = XML_encodeContent(nullptr, g_xmlValue);
    char* text = static_cast<char*>(std::malloc(static_cast<size_t>(length) + 1));
    if (!text)
        return -1;
    XML_encodeContent(text, g_xmlValue);
    return XML_appendTextNode(&element->contents, &element->contentCount, &element->contentCapacity,
                              XML_CONTENTS_GROW, element, text, 0);
}

// Copies the settings into each element of the present subtree. Elements added later keep the
// defaults of XML_makeElement (one tab per level), so this belongs after the tree is built.
void XML_setExportOptions(XmlElement* element, const XmlExportOptions* options)
{
    if (!element || !options)
        return;
    element->indentWithBlanks = options->indentWithBlanks;
    // Only the upper bound is enforced, to stay within the indent strings. Zero or a negative
    // count passes through and means no indentation, as XML_putIndent then writes nothing.
    element->indentCount = options->indentCount > XML_INDENT_MAX ? XML_INDENT_MAX : options->indentCount;
    element->inlineSingleContent = options->inlineSingleContent;
    for (int32_t i = 0; i < element->childCount; i++)
        XML_setExportOptions(element->children[i], options);
}

void XML_compactElement(XmlElement* element)
{
    if (!element)
        return;
    XML_shrinkArray(reinterpret_cast<void**>(&element->comments), element->commentCount,
                    &element->commentCapacity, sizeof(XmlTextNode));
    XML_shrinkArray(reinterpret_cast<void**>(&element->attributes), element->attributeCount,
                    &element->attributeCapacity, sizeof(XmlAttribute));
    XML_shrinkArray(reinterpret_cast<void**>(&element->children), element->childCount,
                    &element->childCapacity, sizeof(XmlElement*));
    for (int32_t i = 0; i < element->childCount; i++)
        XML_compactElement(element->children[i]);
}

static int XML_areTextsPresent(const XmlTextNode* nodes, int32_t count)
{
    // A positive count without an array is an inconsistent node list; an empty list is accepted
    // whether or not it has an array.
    if (count > 0 && !nodes)
        return 0;
    for (int32_t i = 0; i < count; i++) {
        if (!nodes[i].text)
            return 0;
    }
    return 1;
}

// Checks the whole subtree for missing names, texts, arrays and children. It is stricter than the
// exporter, which skips a null child where this function rejects the tree.
int XML_isElementValid(const XmlElement* element)
{
    if (!element || !element->name)
        return 0;
    if (!XML_areTextsPresent(element->comments, element->commentCount)
        || !XML_areTextsPresent(element->contents, element->contentCount)
        || !XML_areTextsPresent(element->cdata, element->cdataCount))
        return 0;
    if (element->attributeCount > 0 && !element->attributes)
        return 0;
    for (int32_t i = 0; i < element->attributeCount; i++) {
        if (!element->attributes[i].name || !element->attributes[i].value)
            return 0;
    }
    if (element->childCount > 0 && !element->children)
        return 0;
    for (int32_t i = 0; i < element->childCount; i++) {
        if (!XML_isElementValid(element->children[i]))
            return 0;
    }
    return 1;
}

// Takes over line, even on failure, when it is freed together with the rest. A null line is
// reported as a failure, so the result of a copy can be passed in directly. Whatever the header
// owned before is overwritten without being freed.
static int XML_initHeader(XmlHeader* header, char* line)
{
    std::memset(header, 0, sizeof(XmlHeader));
    header->line = line;
    header->comments = static_cast<XmlTextNode*>(XML_allocArray(XML_HEADER_COMMENTS_INITIAL, sizeof(XmlTextNode)));
    if (!line || !header->comments) {
        XML_freeHeader(header);
        return -1;
    }
    header->commentCapacity = XML_HEADER_COMMENTS_INITIAL;
    return 1;
}

int XML_newHeader(XmlHeader* header, const char* line)
{
    if (!header)
        return -1;
    return XML_initHeader(header, XML_copyText(line ? line : ""));
}

int XML_setHeaderEncoding(XmlHeader* header, const char* encoding)
{
    if (!header || !encoding)
        return -1;
    static const char head[] = "<?xml version=\"1.0\" encoding=\"";
    static const char tail[] = "\" standalone=\"yes\" ?>";
    size_t n = std::strlen(encoding);
    // The head counts without its NUL and the tail with it, which leaves exactly one terminator
    // for the joined line.
    char* line = static_cast<char*>(std::malloc(sizeof head - 1 + n + sizeof tail));
    if (!line)
        return -1;
    std::memcpy(line, head, sizeof head - 1);
    std::memcpy(line + sizeof head - 1, encoding, n);
    std::memcpy(line + sizeof head - 1 + n, tail, sizeof tail);
    // The old line is released only after the new one is complete. A failed allocation leaves the
    // header as it was, and encoding may even point into the old line.
    std::free(header->line);
    header->line = line;
    return 1;
}

void XML_freeHeader(XmlHeader* header)
{
    if (!header)
        return;
    std::free(header->line);
    XML_freeTextNodes(header->comments, header->commentCount);
    std::memset(header, 0, sizeof(XmlHeader));
}

void XML_compactHeader(XmlHeader* header)
{
    if (!header)
        return;
    XML_shrinkArray(reinterpret_cast<void**>(&header->comments), header->commentCount,
                    &header->commentCapacity, sizeof(XmlTextNode));
}

int XML_isHeaderValid(const XmlHeader* header)
{
    return header && header->line && XML_areTextsPresent(header->comments, header->commentCount);
}

// ---------------------------------------------------------------------------------------------
// Reading and parsing

char* XML_readFile(const char* path)
{
    if (!path)
        return nullptr;
    // Local-file read of the whole file; the stream layer can take this over.
    FILE* file = LF_fopenUtf8(path, "rb");
    if (!file)
        return nullptr;
    int32_t size = LF_fileSize(file);
    // The UTF-16 conversion needs 4 x size + 32 bytes.
    if (size < 0 || size > (INT32_MAX - 32) / 4) {
        std::fclose(file);
        return nullptr;
    }
    // The block is zeroed and larger than the file, so the text is NUL-terminated without further
    // work, also when fread delivers less than size bytes.
    char* text = static_cast<char*>(std::calloc(static_cast<size_t>(size) + 32, 1));
    if (!text) {
        std::fclose(file);
        return nullptr;
    }
    size_t got = std::fread(text, 1, static_cast<size_t>(size), file);
    std::fclose(file);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    // The bytes FF FE mark UTF-16LE. Any other file is returned as it is, including a UTF-8 mark
    // at its start, which then becomes part of the header line.
    if (got < 2 || bytes[0] != 0xFF || bytes[1] != 0xFE)
        return text;

    // UTF-16LE: the mark becomes the UTF-8 mark, the text ends at the first NUL unit.
    char* utf8 = static_cast<char*>(std::calloc(4 * static_cast<size_t>(size) + 32, 1));
    if (!utf8) {
        std::free(text);
        return nullptr;
    }
    size_t out = 0;
    utf8[out++] = '\xEF';
    utf8[out++] = '\xBB';
    utf8[out++] = '\xBF';
    // Starts behind the two mark bytes and takes whole units only; an odd byte at the end is
    // dropped. The low byte comes first, so E9 00 gives 0xE9. A unit takes at most three bytes in
    // UTF-8, which the four bytes per input byte amply cover.
    for (size_t i = 2; i + 1 < got; i += 2) {
        uint32_t unit = bytes[i] | static_cast<uint32_t>(bytes[i + 1]) << 8;
        if (unit == 0)
            break;
        if (unit >= 0xD800 && unit <= 0xDFFF) {
            // The program's texts stay within the Basic Multilingual Plane: a surrogate pair (or
            // a lone surrogate) becomes one '?'.
            if (unit <= 0xDBFF && i + 3 < got) {
                uint32_t low = bytes[i + 2] | static_cast<uint32_t>(bytes[i + 3]) << 8;
                // Steps over the low half here, and the loop's own step then passes the high half.
                // D83D followed by DE00 thus gives a single '?'. A high surrogate without its
                // partner leaves the next unit to be read normally.
                if (low >= 0xDC00 && low <= 0xDFFF)
                    i += 2;
            }
            unit = '?';
        }
        out += static_cast<size_t>(CP_encodeUtf8Char(utf8 + out, static_cast<int32_t>(unit)));
    }
    std::free(text);
    return utf8;
}

// Classifies the construct at p ('<') within [p, end); *after := the first character behind it.
static int XML_scanConstruct(const char* p, const char* end, const char** after)
{
    const char* close;
    // Comments and CDATA sections are tested before tags, because they may contain '<', '>' and
    // unbalanced quotes that would mislead the tag scan below.
    if (XML_startsWith(p, end, "<!--")) {
        close = XML_findIn(p + 4, end, "-->", 3);
        if (!close)
            return XML_CONSTRUCT_NONE;
        *after = close + 3;
        return XML_CONSTRUCT_COMMENT;
    }
    if (XML_startsWith(p, end, "<![CDATA[")) {
        close = XML_findIn(p + 9, end, "]]>", 3);
        if (!close)
            return XML_CONSTRUCT_NONE;
        *after = close + 3;
        return XML_CONSTRUCT_CDATA;
    }
    if (XML_startsWith(p, end, "<?") || XML_startsWith(p, end, "</")) {
        // Ends at the first '>', with no regard for quotes or for a "?>" ending. The prefix test
        // guarantees the two characters that are skipped.
        close = static_cast<const char*>(std::memchr(p + 2, '>', end - p - 2));
        if (!close)
            return XML_CONSTRUCT_NONE;
        *after = close + 1;
        return p[1] == '?' ? XML_CONSTRUCT_PI : XML_CONSTRUCT_END;
    }
    // A tag: a '>' or '/' between double quotes belongs to an attribute value.
    int quoted = 0;
    // In <a x="1>2"/> the first '>' lies between quotes and is passed over. The second one ends
    // the tag, and the '/' before it makes the element an empty one.
    for (close = p + 1; close < end; close++) {
        if (*close == '"')
            quoted = !quoted;
        else if (*close == '>' && !quoted)
            break;
    }
    if (close >= end)
        return XML_CONSTRUCT_NONE;
    *after = close + 1;
    return close[-1] == '/' && close - 1 > p ? XML_CONSTRUCT_EMPTY : XML_CONSTRUCT_START;
}

// Finds the end tag that matches the start tag at start by counting the nesting depth (the names
// are not compared). Returns 1 with the end tag's '<' and the first character behind its '>'.
static int XML_findMatchingEnd(const char* start, const char* end, const char** endTag, const char** after)
{
    // The scan begins at the start tag itself, which raises the depth to 1. In
    // "<a><b/><c></c></a>" the <b/> changes nothing, <c> raises it to 2, </c> lowers it to 1, and
    // </a> meets depth 1 and is the match.
    int32_t depth = 0;
    const char* p = start;
    for (;;) {
        p = static_cast<const char*>(std::memchr(p, '<', end - p));
        if (!p)
            return 0;
        const char* next;
        // Going construct by construct keeps tags inside comments, CDATA sections and attribute
        // values out of the count.
        int kind = XML_scanConstruct(p, end, &next);
        if (kind == XML_CONSTRUCT_NONE)
            return 0;
        if (kind == XML_CONSTRUCT_END) {
            if (depth == 1) {
                *endTag = p;
                *after = next;
                return 1;
            }
            depth--;
        } else if (kind == XML_CONSTRUCT_START) {
            depth++;
        }
        p = next;
    }
}

static int XML_isTrimmed(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A comment (or processing instruction) text [text, end) at the current place of a level.
static void XML_addComment(XmlParseState* state, XmlElement* parent, const char* text, const char* end)
{
    // The end can lie before the start: for the four characters "<?a>" the caller's range is
    // negative, and an empty text is stored instead.
    char* copy = XML_copyRange(text, end > text ? static_cast<size_t>(end - text) : 0);
    int result;
    if (parent)
        result = XML_appendTextNode(&parent->comments, &parent->commentCount, &parent->commentCapacity,
                                    XML_COMMENTS_GROW, parent, copy, parent->childCount);
    else
        result = XML_appendTextNode(&state->header->comments, &state->header->commentCount,
                                    &state->header->commentCapacity, XML_HEADER_COMMENTS_GROW, nullptr,
                                    copy, state->seenElement ? 1 : 0);
    if (result < 0)
        state->stop = 1;
}

// Keeps a new top-level element: the last element opened there becomes the root, an empty
// element only when no other came first. The element that is not kept is freed.
static void XML_keepTopElement(XmlParseState* state, XmlElement* element, int empty)
{
    state->seenElement = 1;
    // In "<b></b><a/>" the <b> stays the root and <a/> is freed; in "<a/><b></b>" the <b> replaces
    // <a/>. An element freed here must not be used by the caller any more.
    if (empty && state->top) {
        XML_deleteElement(element);
        return;
    }
    XML_deleteElement(state->top);
    state->top = element;
}

// Parses the constructs of one level [p, end) into parent (null: the top level).
static void XML_parseElements(XmlParseState* state, XmlElement* parent, const char* p, const char* end)
{
    // Each turn handles the text up to the next '<' and then the construct that starts there.
    // Nested elements are handled by a recursive call limited to the range between their tags, so
    // an inner level never sees the end tag of its parent.
    while (!state->stop) {
        const char* open = static_cast<const char*>(std::memchr(p, '<', end - p));
        const char* textEnd = open ? open : end;
        // The text before the next construct, trimmed, is a content of the parent.
        const char* first = p;
        const char* last = textEnd;
        while (first < last && XML_isTrimmed(*first))
            first++;
        while (last > first && XML_isTrimmed(last[-1]))
            last--;
        // Text at the top level has no parent to hold it and is dropped, as is text made of blanks
        // and line breaks only. The current child count records the place: in "<r>x<a/>y</r>" x
        // gets position 0 and y gets 1.
        if (last > first && parent
            && XML_appendTextNode(&parent->contents, &parent->contentCount, &parent->contentCapacity,
                                  XML_CONTENTS_GROW, parent,
                                  XML_copyRange(first, static_cast<size_t>(last - first)),
                                  parent->childCount) < 0) {
            state->stop = 1;
            return;
        }
        if (!open)
            return;
        const char* after;
        int kind = XML_scanConstruct(open, end, &after);
        switch (kind) {
        // An unfinished construct ends this level quietly. Stop is not set, so what was read
        // before it remains valid.
        case XML_CONSTRUCT_NONE:
            return;
        case XML_CONSTRUCT_COMMENT:
            XML_addComment(state, parent, open + 4, after - 3);
            break;
        case XML_CONSTRUCT_PI:
            // Stored like a comment: from the tag's fifth character to the two before '>'.
            XML_addComment(state, parent, open + 4, after - 3);
            break;
        case XML_CONSTRUCT_CDATA:
            // Unlike a content, the section is stored untrimmed, and an empty one is kept too. The
            // offsets remove the 9 characters of the opening and the 3 of the closing mark.
            if (parent
                && XML_appendTextNode(&parent->cdata, &parent->cdataCount, &parent->cdataCapacity,
                                      XML_CDATA_GROW, parent,
                                      XML_copyRange(open + 9, static_cast<size_t>(after - 3 - open - 9)),
                                      parent->childCount) < 0)
                state->stop = 1;
            break;
        case XML_CONSTRUCT_END:
            // The element opened last at this level was appended when it was opened.
            break;
        case XML_CONSTRUCT_EMPTY:
        case XML_CONSTRUCT_START: {
            const char* endTag = nullptr;
            const char* behind = after;
            // The end tag is located before the element is made, since it bounds the range for the
            // recursive call. An empty element needs no end tag; behind then simply equals after.
            if (kind == XML_CONSTRUCT_START && !XML_findMatchingEnd(open, end, &endTag, &behind)) {
                state->stop = 2;
                return;
            }
            // An element whose name would not read back ("<>", "<<?x/>") is a syntax error: it is
            // skipped with everything inside it, so that a load, export and load give the same tree.
            const char* nameEnd;
            const char* name = XML_tagName(open, after, &nameEnd);
            if (!XML_isReadableName(name, nameEnd)) {
                after = behind;
                break;
            }
            XmlElement* element = XML_makeElement(nullptr, parent, open, after);
            if (!element) {
                state->stop = 1;
                return;
            }
            // The element is attached before its content is parsed. If parsing stops further down,
            // it is already reachable from the root and is freed along with the document.
            if (parent) {
                if (XML_appendChild(parent, element) < 0) {
                    XML_deleteElement(element);
                    state->stop = 1;
                    return;
                }
            } else {
                XML_keepTopElement(state, element, kind == XML_CONSTRUCT_EMPTY);
            }
            // Only a start tag has content to descend into. This also keeps clear of an empty
            // top-level element that XML_keepTopElement may just have freed; one opened by a start
            // tag is always kept.
            if (kind == XML_CONSTRUCT_START) {
                XML_parseElements(state, element, after, endTag);
                after = behind;
            }
            break;
        }
        default:
            return;
        }
        p = after;
    }
}

// The zeroed record is what XML_loadDocument relies on, as it first frees whatever the document
// holds. A document from another source has to be zeroed before its first load.
XmlDocument* XML_newDocument()
{
    return static_cast<XmlDocument*>(std::calloc(1, sizeof(XmlDocument)));
}

// Returns -1 for null arguments or when memory for the basic parts runs out. A missing or damaged
// file still gives 1, so callers must check the status and the root as well: the root is null when
// markup was present but no element was kept.
int XML_loadDocument(XmlDocument* document, const char* path)
{
    if (!document || !path)
        return -1;
    XML_freeDocument(document);
    document->status = XML_STATUS_OK;
    document->fileName = XML_copyText(path);
    document->header = static_cast<XmlHeader*>(std::calloc(1, sizeof(XmlHeader)));
    if (!document->fileName || !document->header) {
        XML_freeDocument(document);
        return -1;
    }

    char* text = XML_readFile(path);
    if (!text) {
        // Unreadable: the default declaration and an empty root.
        document->root = XML_newElement(nullptr, nullptr, "root");
        if (XML_newHeader(document->header, XML_DEFAULT_DECLARATION) < 0 || !document->root) {
            XML_freeDocument(document);
            return -1;
        }
        return 1;
    }

    const char* body = text;
    const char* declarationEnd = std::strstr(text, "?>");
    int result;
    if (declarationEnd) {
        body = declarationEnd + 2;
        // Everything up to the first "?>" is kept word for word as the header line, a UTF-8 mark
        // included, so that an export writes the same beginning back.
        result = XML_initHeader(document->header, XML_copyRange(text, static_cast<size_t>(body - text)));
    } else {
        document->status = XML_STATUS_DEFAULTS;
        result = XML_newHeader(document->header, "\xEF\xBB\xBF" XML_DEFAULT_DECLARATION);
    }
    if (result < 0) {
        std::free(text);
        XML_freeDocument(document);
        return -1;
    }

    // Whatever stands between the declaration and the first '<' is skipped. With no '<' at all
    // there is nothing to parse, and a default root is supplied.
    const char* open = std::strchr(body, '<');
    if (!open) {
        document->status = XML_STATUS_DEFAULTS;
        document->root = XML_newElement(nullptr, nullptr, "root");
        std::free(text);
        if (!document->root) {
            XML_freeDocument(document);
            return -1;
        }
        return 1;
    }

    XmlParseState state = {};
    state.header = document->header;
    XML_parseElements(&state, nullptr, open, open + std::strlen(open));
    std::free(text);
    // The document takes over the tree even when parsing stopped early. A partial tree is thus
    // still freed by XML_freeDocument, while the status tells callers not to use it.
    document->root = state.top;
    if (state.stop)
        document->status = XML_STATUS_CORRUPT; // an unmatched start tag (or no memory): nothing is trusted
    else if (!document->root)
        document->status = XML_STATUS_DEFAULTS; // no element
    return 1;
}

// Leaves the record and its status in place and nulls the pointers, so the document can be loaded
// again or freed twice. XML_deleteDocument also releases the record and is meant for documents
// from XML_newDocument.
void XML_freeDocument(XmlDocument* document)
{
    if (!document)
        return;
    XML_deleteElement(document->root);
    document->root = nullptr;
    if (document->header) {
        XML_freeHeader(document->header);
        std::free(document->header);
        document->header = nullptr;
    }
    std::free(document->fileName);
    document->fileName = nullptr;
}

void XML_deleteDocument(XmlDocument* document)
{
    if (!document)
        return;
    XML_freeDocument(document);
    std::free(document);
}

// ---------------------------------------------------------------------------------------------
// Export

static void XML_put(FILE* file, const char* text)
{
    if (text)
        std::fputs(text, file);
}

static void XML_putIndent(FILE* file, const XmlElement* element, int32_t depth)
{
    // Limits the count once more, because the field can be set without XML_setExportOptions. A
    // count of 2 with blanks at depth 3 writes 6 blanks.
    int32_t count = element->indentCount > XML_INDENT_MAX ? XML_INDENT_MAX : element->indentCount;
    if (count <= 0)
        return;
    const char* unit = element->indentWithBlanks ? XML_BLANKS : XML_TABS;
    for (int32_t i = 0; i < depth; i++)
        std::fwrite(unit, 1, static_cast<size_t>(count), file);
}

static void XML_putTextLine(FILE* file, const XmlElement* element, int32_t depth, const char* open,
                            const char* text, const char* close)
{
    XML_putIndent(file, element, depth);
    XML_put(file, open);
    XML_put(file, text);
    XML_put(file, close);
    std::fputs("\r\n", file);
}

static void XML_exportElement(FILE* file, const XmlElement* element, int32_t depth)
{
    XML_putIndent(file, element, depth);
    std::fputc('<', file);
    XML_put(file, element->name);
    for (int32_t i = 0; i < element->attributeCount; i++) {
        std::fputc(' ', file);
        XML_put(file, element->attributes[i].name);
        std::fputs("=\"", file);
        XML_put(file, element->attributes[i].value);
        std::fputc('"', file);
    }
    // An element without any nodes is written in the short form, even if the file had it as
    // "<a></a>"; both forms load as the same empty element.
    if (element->childCount == 0 && element->contentCount == 0 && element->commentCount == 0
        && element->cdataCount == 0) {
        std::fputs("/>\r\n", file);
        return;
    }
    // A single content may stay on the line of its tags, as in "<a>text</a>". Otherwise it gets a
    // line of its own, and the added line breaks and indentation disappear again when the reader
    // trims the content.
    int inlineContent = element->inlineSingleContent && element->contentCount == 1
                        && element->childCount == 0 && element->commentCount == 0 && element->cdataCount == 0;
    if (inlineContent) {
        std::fputc('>', file);
        XML_put(file, element->contents[0].text);
    } else {
        std::fputs(">\r\n", file);
        int32_t comment = 0, content = 0, cdata = 0;
        // Before child j come all nodes whose position is at most j. Each list is expected in
        // ascending order of position, as the parser fills it. Positions do not record the order
        // between kinds, so at one place comments come first, then contents, then CDATA sections.
        for (int32_t j = 0; j < element->childCount; j++) {
            for (; comment < element->commentCount && element->comments[comment].position <= j; comment++)
                XML_putTextLine(file, element, depth + 1, "<!--", element->comments[comment].text, "-->");
            for (; content < element->contentCount && element->contents[content].position <= j; content++)
                XML_putTextLine(file, element, depth + 1, nullptr, element->contents[content].text, nullptr);
            for (; cdata < element->cdataCount && element->cdata[cdata].position <= j; cdata++)
                XML_putTextLine(file, element, depth + 1, "<![CDATA[", element->cdata[cdata].text, "]]>");
            if (element->children[j])
                XML_exportElement(file, element->children[j], depth + 1);
        }
        // What remains belongs behind the last child. These loops also write everything of an
        // element that has no children, where the loop above does not run.
        for (; comment < element->commentCount; comment++)
            XML_putTextLine(file, element, depth + 1, "<!--", element->comments[comment].text, "-->");
        for (; cdata < element->cdataCount; cdata++)
            XML_putTextLine(file, element, depth + 1, "<![CDATA[", element->cdata[cdata].text, "]]>");
        for (; content < element->contentCount; content++)
            XML_putTextLine(file, element, depth + 1, nullptr, element->contents[content].text, nullptr);
        XML_putIndent(file, element, depth);
    }
    std::fputs("</", file);
    XML_put(file, element->name);
    std::fputs(">\r\n", file);
}

// Writes the header line, the comments placed before the root, the tree, then the comments placed
// after it. Names, values and contents go out as stored and must already be escaped.
int XML_exportTree(const XmlHeader* header, const XmlElement* root, FILE* file)
{
    if (!header || !root || !file)
        return -1;
    XML_put(file, header->line);
    std::fputs("\r\n", file);
    for (int32_t i = 0; i < header->commentCount; i++) {
        if (header->comments[i].position == 0) {
            std::fputs("<!--", file);
            XML_put(file, header->comments[i].text);
            std::fputs("-->\r\n", file);
        }
    }
    XML_exportElement(file, root, 0);
    for (int32_t i = 0; i < header->commentCount; i++) {
        if (header->comments[i].position == 1) {
            std::fputs("<!--", file);
            XML_put(file, header->comments[i].text);
            std::fputs("-->\r\n", file);
        }
    }
    // Reports any write error since the stream was opened or its error state cleared. Data may
    // still sit in the stream's buffer, so the caller, who keeps the open file, should check the
    // result of closing it too.
    return std::ferror(file) ? -1 : 1;
}
