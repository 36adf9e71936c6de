// XML document library: forgiving parse, entities, export bytes, round trip, corrupt documents.
#include "runtime/xml.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// Gives each test an empty document and a directory of its own, and helpers to load bytes, export
// a tree to a string and build elements by hand. The document is deleted after the test with
// whatever tree it holds by then.
class XmlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test name keep test processes running at the same time out of
        // each other's files.
        dir_ = std::filesystem::temp_directory_path()
               / ("corvane_xml_" + std::to_string(getpid()) + "_"
                  + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        doc_ = XML_newDocument();
        ASSERT_NE(doc_, nullptr);
    }
    void TearDown() override
    {
        XML_deleteDocument(doc_);
        // The overload with an error code does not throw, so a directory that cannot be removed
        // does not fail the test.
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    std::string writeFile(const std::string& bytes, const char* name = "doc.xml")
    {
        std::string path = (dir_ / name).string();
        // Binary mode keeps the bytes as given, line ends included. The stream closes when the
        // function returns, so the file is complete before the caller opens it; a second call with
        // the same name replaces it.
        std::ofstream out(path, std::ios::binary);
        out << bytes;
        return path;
    }

    // Loads the bytes as a file; returns the status.
    int32_t load(const std::string& bytes)
    {
        // The return value is 1 even for corrupt text; how the parse went is found in status. The
        // temporary path lives to the end of this statement, long enough for the call.
        EXPECT_EQ(XML_loadDocument(doc_, writeFile(bytes).c_str()), 1);
        return doc_->status;
    }

    static std::string exportTree(const XmlHeader* header, const XmlElement* root)
    {
        char* data = nullptr;
        size_t size = 0;
        FILE* file = open_memstream(&data, &size);
        EXPECT_NE(file, nullptr);
        EXPECT_EQ(XML_exportTree(header, root, file), 1);
        // A memory stream guarantees data and size only after a flush or close, so the file is
        // closed before they are read. The buffer then belongs to the caller and is released with
        // free.
        std::fclose(file);
        std::string bytes(data, size);
        std::free(data);
        return bytes;
    }

    // Works in two passes as callers do: with a null output the function returns the length, with
    // a buffer it writes and must return the same length.
    static std::string decode(const char* text)
    {
        int32_t measured = XML_decodeEntities(text, nullptr);
        // One byte more than measured, for the terminator. As it starts out as '#', a zero found
        // there was written by the call.
        std::string out(static_cast<size_t>(measured) + 1, '#');
        EXPECT_EQ(XML_decodeEntities(text, out.data()), measured);
        EXPECT_EQ(out[static_cast<size_t>(measured)], '\0');
        out.resize(static_cast<size_t>(measured));
        return out;
    }

    // Measures and then writes like decode, but with the destination as the first argument and the
    // source as the second.
    static std::string encode(const char* text)
    {
        int32_t measured = XML_encodeEntities(nullptr, text);
        std::string out(static_cast<size_t>(measured) + 1, '#');
        EXPECT_EQ(XML_encodeEntities(out.data(), text), measured);
        EXPECT_EQ(out[static_cast<size_t>(measured)], '\0');
        out.resize(static_cast<size_t>(measured));
        return out;
    }

    // XML_newElement is told the parent, yet the entry in the parent's array is made here. The
    // array has to grow before the store once childCount has reached childCapacity.
    static XmlElement* addChild(XmlElement* parent, const char* tag)
    {
        XmlElement* child = XML_newElement(nullptr, parent, tag);
        EXPECT_NE(child, nullptr);
        if (parent->childCount >= parent->childCapacity) {
            EXPECT_EQ(XML_growChildren(parent), 1);
        }
        parent->children[parent->childCount++] = child;
        return child;
    }

    static void addValue(XmlElement* element, const char* value)
    {
        // The value travels through a shared buffer: XML_addContentFromValue gets the element
        // alone and takes the text from there, so nothing may use the buffer between the two
        // calls. The "%s" keeps percent signs in the value from being read as conversions.
        std::snprintf(XML_valueBuffer(), XML_VALUE_BUFFER_SIZE, "%s", value);
        EXPECT_EQ(XML_addContentFromValue(element), 1);
    }

    // A fresh root "r" built in memory, released with the fixture's document.
    XmlElement* newRoot(const char* tag = "r")
    {
        // Meant for a document without a tree, as both pointers are simply overwritten. calloc
        // gives XML_newHeader a zeroed header to fill in.
        doc_->header = static_cast<XmlHeader*>(std::calloc(1, sizeof(XmlHeader)));
        EXPECT_EQ(XML_newHeader(doc_->header, XML_DEFAULT_DECLARATION), 1);
        doc_->root = XML_newElement(nullptr, nullptr, tag);
        return doc_->root;
    }

    std::filesystem::path dir_;
    XmlDocument* doc_ = nullptr;
};

// An empty value is written as a start and an end tag, not as one closed tag. The ampersand of a
// character reference in a value is escaped like any other, so it reads back as the literal
// characters and not as 'A'.
const char kConfigGolden[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\r\n"
                             "<Corvlet>\r\n"
                             "  <!--Configuration file of the Corvane-->\r\n"
                             "  <version>141</version>\r\n"
                             "  <start_page>http://10.0.0.1/a.html?x=1&amp;y=&lt;2&gt;</start_page>\r\n"
                             "  <proxy_host></proxy_host>\r\n"
                             "  <cookie>&quot;id&apos;&amp;#65;</cookie>\r\n"
                             "</Corvlet>\r\n";

} // namespace

TEST_F(XmlTest, ForgivingDocumentParses)
{
    // Several liberties in one text: blanks around the equals sign and before the closing bracket,
    // an entity inside a tag name, and an end tag named other that closes the element it finds
    // open.
    const char text[] = "<?xml version=\"1.0\"?>\r\n"
                        "<!--before-->\r\n"
                        "<root a=\"1\" b = \"x/>y\" >\r\n"
                        "  lead text  \r\n"
                        "  <k&amp;v>A&amp;B &#65;</other>\r\n"
                        "  <!--inner-->\r\n"
                        "  <?pi data?>\r\n"
                        "  <![CDATA[<raw> & ]]>\r\n"
                        "  <empty x=\"2\"/>\r\n"
                        "  <deep><deeper>t</deeper></deep>\r\n"
                        "  tail\r\n"
                        "</root>\r\n"
                        "<!--after-->\r\n";
    ASSERT_EQ(load(text), XML_STATUS_OK);
    EXPECT_STREQ(doc_->header->line, "<?xml version=\"1.0\"?>");
    // Header comments carry position 0 before the root and 1 behind it. The count is asserted
    // first because the next lines index the array.
    ASSERT_EQ(doc_->header->commentCount, 2);
    EXPECT_STREQ(doc_->header->comments[0].text, "before");
    EXPECT_EQ(doc_->header->comments[0].position, 0);
    EXPECT_STREQ(doc_->header->comments[1].text, "after");
    EXPECT_EQ(doc_->header->comments[1].position, 1);

    XmlElement* root = doc_->root;
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->parent, nullptr);
    EXPECT_STREQ(root->name, "root");
    ASSERT_EQ(root->attributeCount, 2);
    EXPECT_STREQ(root->attributes[0].name, "a");
    EXPECT_STREQ(root->attributes[0].value, "1");
    EXPECT_STREQ(root->attributes[1].name, "b");      // trailing blanks removed
    EXPECT_STREQ(root->attributes[1].value, "x/>y");  // "/>" between quotes does not end the tag
    EXPECT_EQ(root->attributes[1].owner, root);

    ASSERT_EQ(root->childCount, 3);
    EXPECT_STREQ(root->children[0]->name, "k&amp;v");
    EXPECT_EQ(root->children[0]->parent, root);
    EXPECT_EQ(XML_findChild(root, "k&v"), root->children[0]); // names compared unescaped
    // The name passed in is taken literally and just the stored one is decoded, so the escaped
    // spelling finds nothing.
    EXPECT_EQ(XML_findChild(root, "k&amp;v"), nullptr);
    EXPECT_EQ(XML_findChild(root, "k"), nullptr);
    ASSERT_EQ(root->children[0]->contentCount, 1);
    EXPECT_STREQ(root->children[0]->contents[0].text, "A&amp;B &#65;"); // kept escaped
    EXPECT_EQ(decode(root->children[0]->contents[0].text), "A&B A");

    XmlElement* empty = XML_findChild(root, "empty");
    ASSERT_EQ(empty, root->children[1]);
    EXPECT_EQ(empty->childCount + empty->contentCount, 0);
    ASSERT_EQ(empty->attributeCount, 1);
    EXPECT_STREQ(empty->attributes[0].value, "2");
    XmlElement* deep = XML_findChild(root, "deep");
    ASSERT_NE(deep, nullptr);
    XmlElement* deeper = XML_findChild(deep, "deeper");
    ASSERT_NE(deeper, nullptr);
    EXPECT_STREQ(deeper->contents[0].text, "t");

    // Texts are placed by the number of children before them.
    ASSERT_EQ(root->contentCount, 2);
    // The blanks and line breaks around a text are trimmed, those inside it stay.
    EXPECT_STREQ(root->contents[0].text, "lead text");
    EXPECT_EQ(root->contents[0].position, 0);
    EXPECT_STREQ(root->contents[1].text, "tail");
    EXPECT_EQ(root->contents[1].position, 3);
    // The processing instruction is filed among the comments, hence two.
    ASSERT_EQ(root->commentCount, 2);
    EXPECT_STREQ(root->comments[0].text, "inner");
    EXPECT_EQ(root->comments[0].position, 1);
    EXPECT_STREQ(root->comments[1].text, " dat"); // fifth character up to the two before '>'
    ASSERT_EQ(root->cdataCount, 1);
    // Unlike contents, a CDATA section keeps its blanks: the one at the end is still there.
    EXPECT_STREQ(root->cdata[0].text, "<raw> & ");
    EXPECT_EQ(root->cdata[0].position, 1);

    EXPECT_EQ(XML_isHeaderValid(doc_->header), 1);
    EXPECT_EQ(XML_isElementValid(root), 1);
    EXPECT_STREQ(doc_->fileName, (dir_ / "doc.xml").c_str());
}

// DEFAULTS means that the declaration or the root was not found, CORRUPT that an element or
// construct is left open. An end tag with the wrong name is neither. A text with just a comment
// gets DEFAULTS and still has no root, so callers must test root for null.
TEST_F(XmlTest, StatusAndDefaultsByDocumentShape)
{
    // When the declaration is absent the stored line is this mark followed by the default
    // declaration; for a file that cannot be read it is the default alone.
    const std::string bom = "\xEF\xBB\xBF";
    const std::string declaration = XML_DEFAULT_DECLARATION;
    struct Case {
        const char* label;
        std::string text;
        int32_t status;
        const char* rootName; // null: no root
        std::string header;
    } cases[] = {
        {"no declaration, element", "<a><b>1</b></a>", XML_STATUS_DEFAULTS, "a", bom + declaration},
        {"no '<' after the declaration", "<?xml?>  text only", XML_STATUS_DEFAULTS, "root", "<?xml?>"},
        {"nothing at all", "", XML_STATUS_DEFAULTS, "root", bom + declaration},
        {"only a comment", "<?xml?><!--c-->", XML_STATUS_DEFAULTS, nullptr, "<?xml?>"},
        {"unmatched start tag", "<?xml?><a><b>1</a>", XML_STATUS_CORRUPT, nullptr, "<?xml?>"},
        {"construct without end", "<?xml?><a>x</a", XML_STATUS_CORRUPT, nullptr, "<?xml?>"},
        {"end tag of another name closes", "<?xml?><a><b>1</c></a>", XML_STATUS_OK, "a", "<?xml?>"},
        {"byte-order mark kept in the line", bom + "<?xml?><a/>", XML_STATUS_OK, "a", bom + "<?xml?>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The rows share one document, so each load must also replace what the previous one left.
        // The row with just a comment follows one that has a root and must end with null.
        EXPECT_EQ(load(c.text), c.status);
        ASSERT_NE(doc_->header, nullptr);
        EXPECT_EQ(std::string(doc_->header->line), c.header);
        if (c.rootName) {
            ASSERT_NE(doc_->root, nullptr);
            EXPECT_STREQ(doc_->root->name, c.rootName);
        } else {
            EXPECT_EQ(doc_->root, nullptr);
        }
    }

    // A file that cannot be read: default header, empty root "root", status 0.
    ASSERT_EQ(XML_loadDocument(doc_, (dir_ / "missing.xml").c_str()), 1);
    // Neither the return value nor the status tells an unreadable file from a good one.
    EXPECT_EQ(doc_->status, XML_STATUS_OK);
    EXPECT_STREQ(doc_->header->line, XML_DEFAULT_DECLARATION);
    ASSERT_NE(doc_->root, nullptr);
    EXPECT_STREQ(doc_->root->name, "root");
    EXPECT_EQ(doc_->root->childCount + doc_->root->contentCount, 0);
}

// The end tag of a occurs inside a comment, a CDATA section and a processing instruction before
// the real one. Taking one of these for the end would close the element too early and lose b.
TEST_F(XmlTest, EndTagMatchingSkipsCommentsCdataAndQuotedSlashes)
{
    ASSERT_EQ(load("<?xml?><a><!--</a>--><![CDATA[</a>]]><b v=\"/>\"><c/></b><?p </a>?>x</a>"),
              XML_STATUS_OK);
    XmlElement* a = doc_->root;
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->childCount, 1);
    XmlElement* b = a->children[0];
    EXPECT_STREQ(b->name, "b");
    ASSERT_EQ(b->childCount, 1);
    EXPECT_STREQ(b->children[0]->name, "c");
    ASSERT_EQ(a->commentCount, 2);
    EXPECT_STREQ(a->comments[0].text, "</a>");
    // The fifth character of the instruction is the inner opening bracket, and the two before its
    // end are the slash and the a, so a single character is left.
    EXPECT_STREQ(a->comments[1].text, "<"); // "<?p </a>" is the processing instruction
    EXPECT_STREQ(a->cdata[0].text, "</a>");
    // The processing instruction runs to its first '>': the rest is text of a.
    ASSERT_EQ(a->contentCount, 1);
    EXPECT_STREQ(a->contents[0].text, "?>x");
}

// The last top-level element that is not an empty tag becomes the root, whatever came before it.
// The child counts show that nothing is merged: in the first row b has its own y and z, and the x
// of a is gone.
TEST_F(XmlTest, SeveralTopLevelElementsKeepTheLastOpened)
{
    struct Case {
        const char* text;
        const char* rootName;
        int32_t rootChildren;
    } cases[] = {
        {"<?xml?><a><x/></a><b><y/><z/></b>", "b", 2},
        {"<?xml?><e1/><a><x/></a>", "a", 1},
        {"<?xml?><a><x/></a><e1/>", "a", 1}, // an empty element only when no other came first
        {"<?xml?><e1/><e2/>", "e1", 0},
        {"<?xml?><a><x/></a><b><y/></b><c><u>1</u><v/></c>", "c", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(load(c.text), XML_STATUS_OK);
        ASSERT_NE(doc_->root, nullptr);
        EXPECT_STREQ(doc_->root->name, c.rootName);
        EXPECT_EQ(doc_->root->childCount, c.rootChildren);
    }
    // A later unmatched element makes the document corrupt; what was built is still owned.
    EXPECT_EQ(load("<?xml?><!--c0--><a><x/></a><!--c1--><b><y>"), XML_STATUS_CORRUPT);
    // b has no end tag, so a, completed earlier, remains the root. The comment behind it still
    // gets position 1.
    ASSERT_NE(doc_->root, nullptr);
    EXPECT_STREQ(doc_->root->name, "a");
    ASSERT_EQ(doc_->header->commentCount, 2);
    EXPECT_EQ(doc_->header->comments[0].position, 0);
    EXPECT_EQ(doc_->header->comments[1].position, 1);
    // This empties the document and sets both pointers to null, but the document object itself
    // stays for TearDown to delete.
    XML_freeDocument(doc_);
    EXPECT_EQ(doc_->root, nullptr);
    EXPECT_EQ(doc_->header, nullptr);
    XML_freeDocument(doc_); // twice is harmless
}

// A numeric reference may lack its semicolon, a named one may not: "x&#65" gives "xA" while "&amp"
// stays as it is. Hex needs a small x. References without digits and unknown names are copied
// unchanged, and numbers that cannot be written become a question mark.
TEST_F(XmlTest, DecodeEntitiesTable)
{
    struct Case {
        const char* text;
        const char* decoded;
    } cases[] = {
        {"a&amp;b&lt;c&gt;d&quot;e&apos;f", "a&b<c>d\"e'f"},
        {"&#65;&#x42;&#x6a;&#X43;", "ABj&#X43;"},
        {"&#228;&#x20AC;", "\xC3\xA4\xE2\x82\xAC"},
        {"x&#65", "xA"},            // reference at the very end: nothing read past it
        {"x&#x41", "xA"},
        {"&#65xB", "AB"},           // the character after the digits belongs to the reference
        {"&#4294967295;", "?"},     // beyond the plane the program writes
        {"&#4294967296;z", "?z"},   // overflows 32 bits
        {"&#99999999999999999999999;", "?"},
        {"&#x100000000;", "?"},
        {"&#0;", "?"},
        {"&#;&#x;&#xg;&foo;&amp", "&#;&#x;&#xg;&foo;&amp"},
        {"&", "&"},
        {"&#", "&#"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string decoded = decode(c.text);
        EXPECT_EQ(decoded, c.decoded);
        // Decoding does not lengthen a text: "&#228;" has six characters and becomes two bytes. A
        // buffer of the source length and a terminator is therefore enough.
        EXPECT_LE(decoded.size(), std::strlen(c.text));
    }
    // A null text measures as empty.
    EXPECT_EQ(XML_decodeEntities(nullptr, nullptr), 0);
}

// Encoding is not idempotent: a text that is already escaped is escaped once more, "&amp;"
// becoming "&amp;amp;". It must therefore be applied exactly once to a value.
TEST_F(XmlTest, EncodeEntitiesAlwaysEscapesAmpersand)
{
    struct Case {
        const char* text;
        const char* encoded;
    } cases[] = {
        {"plain", "plain"},
        {"a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d&quot;e&apos;f"},
        {"&#65;", "&amp;#65;"},
        {"&amp;", "&amp;amp;"},
        {"\xC3\xA4", "\xC3\xA4"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string encoded = encode(c.text);
        EXPECT_EQ(encoded, c.encoded);
        // Decoding has to be the exact inverse, which holds because existing references are
        // escaped too.
        EXPECT_EQ(decode(encoded.c_str()), c.text);
    }
    // A value of any length: the caller measures first.
    std::string longValue(5000, '&');
    // Each ampersand becomes the five characters of "&amp;".
    EXPECT_EQ(encode(longValue.c_str()).size(), 5u * 5000u);
}

// Builds a settings tree in memory the way a program would and compares the export byte for byte,
// then loads it again to see that the values survive.
TEST_F(XmlTest, ConfigLikeExportIsByteExact)
{
    XmlElement* root = newRoot("Corvlet");
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(XML_addConfigComment(root), 1);
    addValue(addChild(root, "version"), "141");
    addValue(addChild(root, "start_page"), "http://10.0.0.1/a.html?x=1&y=<2>");
    addValue(addChild(root, "proxy_host"), "");
    addValue(addChild(root, "cookie"), "\"id'&#65;");
    // These options give two blanks per level and keep a lone text on the line of its tags. They
    // are stored in the elements, so they are set on the root once the tree is complete.
    XmlExportOptions options = {1, 2, 1};
    XML_setExportOptions(root, &options);
    ASSERT_EQ(XML_setHeaderEncoding(doc_->header, "UTF-8"), 1);
    std::string bytes = exportTree(doc_->header, root);
    EXPECT_EQ(bytes, kConfigGolden);

    // Reloaded, the values come back unescaped, "&#65;" included.
    XmlDocument* again = XML_newDocument();
    // A second document takes the reload, so the tree built above stays intact in doc_.
    ASSERT_EQ(XML_loadDocument(again, writeFile(bytes, "again.xml").c_str()), 1);
    EXPECT_EQ(again->status, XML_STATUS_OK);
    XmlElement* cookie = XML_findChild(again->root, "cookie");
    ASSERT_NE(cookie, nullptr);
    EXPECT_EQ(decode(cookie->contents[0].text), "\"id'&#65;");
    XmlElement* proxy = XML_findChild(again->root, "proxy_host");
    ASSERT_NE(proxy, nullptr);
    // An empty value comes back as no content at all, not as one with an empty text, so
    // contentCount must be checked before contents[0] is read.
    EXPECT_EQ(proxy->contentCount, 0);
    // This document does not belong to the fixture, so the test deletes it.
    XML_deleteDocument(again);
}

TEST_F(XmlTest, ExportOptionsAndPlacement)
{
    // The string holds the attributes as they stand in a start tag, with values already escaped;
    // the export closes the element with the bare name r.
    XmlElement* root = newRoot("r a=\"1\" b=\"&amp;\"");
    XmlElement* mid = addChild(root, "m");
    XmlElement* leaf = addChild(mid, "leaf");
    addValue(leaf, "v");
    XmlElement* onlyComment = addChild(root, "c");
    // An element holding just a comment is not put on one line: the comment gets a line of its own
    // under both option sets.
    ASSERT_EQ(XML_addConfigComment(onlyComment), 1);
    // A comment added after the children still stands before the first child (position 0).
    ASSERT_EQ(XML_addConfigComment(root), 1);

    struct Case {
        XmlExportOptions options;
        const char* expected;
    } cases[] = {
        {{1, 2, 1},
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\r\n"
         "<r a=\"1\" b=\"&amp;\">\r\n"
         "  <!--Configuration file of the Corvane-->\r\n"
         "  <m>\r\n"
         "    <leaf>v</leaf>\r\n"
         "  </m>\r\n"
         "  <c>\r\n"
         "    <!--Configuration file of the Corvane-->\r\n"
         "  </c>\r\n"
         "</r>\r\n"},
        {{0, 1, 0},
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\r\n"
         "<r a=\"1\" b=\"&amp;\">\r\n"
         "\t<!--Configuration file of the Corvane-->\r\n"
         "\t<m>\r\n"
         "\t\t<leaf>\r\n"
         "\t\t\tv\r\n"
         "\t\t</leaf>\r\n"
         "\t</m>\r\n"
         "\t<c>\r\n"
         "\t\t<!--Configuration file of the Corvane-->\r\n"
         "\t</c>\r\n"
         "</r>\r\n"},
    };
    for (const Case& c : cases) {
        // The same tree is exported twice, so the differences come from the options alone: two
        // blanks against one tab per level, and the text of the leaf beside its tags or on a line
        // of its own.
        XML_setExportOptions(root, &c.options);
        EXPECT_EQ(exportTree(doc_->header, root), c.expected);
    }

    XmlExportOptions wide = {1, 60, 1};
    // A count above XML_INDENT_MAX is reduced to it, in the leaf as well as in the root.
    XML_setExportOptions(root, &wide);
    EXPECT_EQ(root->indentCount, XML_INDENT_MAX);
    EXPECT_EQ(leaf->indentCount, XML_INDENT_MAX);
    std::string bytes = exportTree(doc_->header, root);
    // The leaf stands two levels down and is preceded by 100 blanks, so the limit comes to 50 per
    // level.
    EXPECT_NE(bytes.find("\r\n" + std::string(100, ' ') + "<leaf>v</leaf>\r\n"), std::string::npos);
}

// Comments, contents and CDATA are kept in separate lists, each entry with the number of children
// before it. Their order within one gap is therefore not recorded: "first" stands before c0 in the
// input and behind it in the export. What must survive is the gap each belongs to.
TEST_F(XmlTest, RoundTripKeepsTextsAroundChildren)
{
    const char text[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\r\n"
                        "<!--head-->\r\n"
                        "<r k=\"v &amp; w\">\r\n"
                        "  first\r\n"
                        "  <!--c0-->\r\n"
                        "  <![CDATA[d0]]>\r\n"
                        "  <a>1</a>\r\n"
                        "  <!--c1-->\r\n"
                        "  <b/>\r\n"
                        "  <!--c2-->\r\n"
                        "  <![CDATA[d2]]>\r\n"
                        "  last &lt;\r\n"
                        "</r>\r\n"
                        "<!--tail-->\r\n";
    ASSERT_EQ(load(text), XML_STATUS_OK);
    XmlExportOptions options = {1, 2, 1};
    // Loading builds new elements, so the options have to be set again after each load, as is done
    // once more below.
    XML_setExportOptions(doc_->root, &options);
    std::string bytes = exportTree(doc_->header, doc_->root);
    // Before a child: comments, contents, CDATA; after the last child: comments, CDATA, contents.
    const char expected[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\r\n"
                            "<!--head-->\r\n"
                            "<r k=\"v &amp; w\">\r\n"
                            "  <!--c0-->\r\n"
                            "  first\r\n"
                            "  <![CDATA[d0]]>\r\n"
                            "  <a>1</a>\r\n"
                            "  <!--c1-->\r\n"
                            "  <b/>\r\n"
                            "  <!--c2-->\r\n"
                            "  <![CDATA[d2]]>\r\n"
                            "  last &lt;\r\n"
                            "</r>\r\n"
                            "<!--tail-->\r\n";
    EXPECT_EQ(bytes, expected);
    // Written again from its own output, the document is stable.
    ASSERT_EQ(load(bytes), XML_STATUS_OK);
    XML_setExportOptions(doc_->root, &options);
    // The first export has already put the pieces in their fixed order, so a second pass must
    // change nothing.
    EXPECT_EQ(exportTree(doc_->header, doc_->root), bytes);
}

TEST_F(XmlTest, Utf16LittleEndianInput)
{
    // The last character lies beyond U+FFFF and takes two units here; the reader turns the pair
    // into a single question mark.
    std::u16string text = u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><a>Gr\u00FC\u00DFe \u20AC \U0001F600</a>";
    std::string bytes = "\xFF\xFE";
    for (char16_t unit : text) {
        // The low byte goes first: the euro sign 0x20AC is written as AC 20, matching the mark FF
        // FE at the start.
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    std::string path = writeFile(bytes);
    char* read = XML_readFile(path.c_str());
    ASSERT_NE(read, nullptr);
    // The literal is split before the e, which would otherwise be read as another hex digit of the
    // escape.
    EXPECT_STREQ(read, "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-16\"?><a>Gr\xC3\xBC\xC3\x9F"
                       "e \xE2\x82\xAC ?</a>");
    // XML_readFile hands over a buffer that the caller releases with free.
    std::free(read);

    ASSERT_EQ(load(bytes), XML_STATUS_OK);
    // The declaration still names UTF-16 although the text in memory is UTF-8 by now; the line is
    // kept as it was written.
    EXPECT_STREQ(doc_->header->line, "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-16\"?>");
    ASSERT_NE(doc_->root, nullptr);
    EXPECT_STREQ(doc_->root->contents[0].text, "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC ?");

    // An odd last byte and a lone surrogate.
    ASSERT_EQ(load(std::string("\xFF\xFE<\0a\0>\0\x00\xD8<\0/\0a\0>\0!", 19)), XML_STATUS_DEFAULTS);
    // The length 19 is given because the literal holds zero bytes, and it ends on half a unit.
    // DEFAULTS comes from the absent declaration, not from the damaged characters.
    ASSERT_NE(doc_->root, nullptr);
    EXPECT_STREQ(doc_->root->contents[0].text, "?");
}

// Compacting cuts the arrays of children, attributes and comments down to their counts, and the
// tree has to stay valid and able to grow afterwards. The validity checks then look for missing
// strings.
TEST_F(XmlTest, CompactAndValidity)
{
    ASSERT_EQ(load("<?xml?><!--h--><r a=\"1\"><x/><y><z/></y>t</r>"), XML_STATUS_OK);
    XML_compactHeader(doc_->header);
    XML_compactElement(doc_->root);
    EXPECT_EQ(doc_->header->commentCapacity, 1);
    XmlElement* root = doc_->root;
    EXPECT_EQ(root->childCapacity, 2);
    EXPECT_EQ(root->attributeCapacity, 1);
    EXPECT_EQ(root->commentCapacity, 1); // at least one slot
    EXPECT_EQ(root->contentCapacity, XML_CONTENTS_GROW); // contents stay
    // Compacting the root also reaches the elements below it: y holds one child and has one slot.
    EXPECT_EQ(root->children[1]->childCapacity, 1);
    EXPECT_EQ(XML_isHeaderValid(doc_->header), 1);
    EXPECT_EQ(XML_isElementValid(root), 1);

    // Growing after compaction still works.
    addChild(root, "w");
    // The array was full with two of two slots, so addChild had to grow it first.
    EXPECT_EQ(root->childCount, 3);
    EXPECT_EQ(XML_findChild(root, "w"), root->children[2]);

    // This element is two levels below the root, so the check has to descend. Each pointer is put
    // back before the next case, so that one defect is tested at a time and the strings are still
    // released at the end.
    char* saved = root->children[1]->children[0]->name;
    root->children[1]->children[0]->name = nullptr;
    EXPECT_EQ(XML_isElementValid(root), 0);
    root->children[1]->children[0]->name = saved;
    char* value = root->attributes[0].value;
    root->attributes[0].value = nullptr;
    EXPECT_EQ(XML_isElementValid(root), 0);
    root->attributes[0].value = value;
    char* comment = doc_->header->comments[0].text;
    doc_->header->comments[0].text = nullptr;
    EXPECT_EQ(XML_isHeaderValid(doc_->header), 0);
    doc_->header->comments[0].text = comment;
    EXPECT_EQ(XML_isElementValid(nullptr), 0);
    EXPECT_EQ(XML_isHeaderValid(nullptr), 0);
}

// Elements whose names the writer could not write back ("<>" would come back as an end tag, "<?/>"
// as a processing instruction) are skipped at load with what they hold; attributes whose names hold
// a '"' are dropped. What is kept reads back as the same tree.
TEST_F(XmlTest, NamesThatDoNotReadBackAreRefusedAtLoad)
{
    // In the third row the element without a name takes its child b with it and leaves an empty r.
    // Names such as !x or a name with an opening bracket inside stay, because they read back
    // unchanged.
    struct Case {
        const char* text;
        const char* exported; // the root as written, without the declaration line
    } cases[] = {
        {"<r><></></r>", "<r/>\r\n"},
        {"<r><<?/><a/></r>", "<r>\r\n\t<a/>\r\n</r>\r\n"},
        {"<r><><b/></></r>", "<r/>\r\n"},
        {"<r><<!--x/><c/></r>", "<r>\r\n\t<c/>\r\n</r>\r\n"},
        {"<r><<![CDATA[x/></r>", "<r/>\r\n"},
        {"<r><!x/><a<b/></r>", "<r>\r\n\t<!x/>\r\n\t<a<b/>\r\n</r>\r\n"},
        {"<r a\"b\"=\"1\" c=\"2\"/>", "<r c=\"2\"/>\r\n"},
        {"<r a\"b=\"1\"\" c=\"2\"/>", "<r/>\r\n"},
        {"<r\" s=\"y\" ?>\r\n<x>\r\n <q=\"v=\"w\" d=\"2\">\r\n</r>", "<r/>\r\n"},
        {"<r/><></>", "<r/>\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The status is ignored here, as the rows are judged by their exported tree.
        load(std::string("<?xml?>") + c.text);
        ASSERT_NE(doc_->root, nullptr);
        std::string first = exportTree(doc_->header, doc_->root);
        EXPECT_EQ(first, std::string("<?xml?>\r\n") + c.exported);
        // first is a copy of the bytes, so it outlives the tree that this load replaces. Exporting
        // again must give the same text.
        load(first);
        ASSERT_NE(doc_->root, nullptr);
        EXPECT_EQ(exportTree(doc_->header, doc_->root), first);
    }
}

// Contents with blanks or line breaks at their ends are written so that the trimming reader gives
// them back unchanged.
TEST_F(XmlTest, ContentsWithBlanksAtTheEndsReadBackTheSame)
{
    // The single "\r" is the hardest case, being nothing but a blank that trimming would remove
    // entirely. The last value is literal text, which must come back as five characters and not as
    // a line break.
    const char* values[] = {"#FF01Feg\r\n\r\n", " a ", "\tb\n", "x \t y", "\r", "&#10;"};
    XmlElement* root = newRoot();
    for (const char* v : values)
        addValue(addChild(root, "k"), v);
    // The escaping happens when the value is added, not at export: the line breaks at the end are
    // already references in the stored text.
    EXPECT_EQ(root->children[0]->contents[0].text, std::string("#FF01Feg&#13;&#10;&#13;&#10;"));
    std::string bytes = exportTree(doc_->header, root);
    // The load replaces the tree, so root must not be used from here on and the checks go through
    // doc_->root.
    load(bytes);
    ASSERT_EQ(doc_->root->childCount, 6);
    for (int i = 0; i < 6; ++i) {
        // Contents lost to trimming would show here as a count of 0, before contents[0] is read.
        ASSERT_EQ(doc_->root->children[i]->contentCount, 1) << i;
        EXPECT_EQ(decode(doc_->root->children[i]->contents[0].text), values[i]) << i;
    }
}
