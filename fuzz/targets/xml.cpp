// XML documents: load, export and load again give the same tree (names, attributes, comments,
// CDATA sections, children and where the texts stand; contents that share a place compare as one
// text, since the writer puts them on lines of their own and the reader joins them), and the
// second export is byte for byte the first.
#include "fuzz/support/fuzz_support.h"

#include "runtime/xml.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Writes the tree into a memory stream and returns the bytes; the document must have a header and
// a root.
std::string exportTree(const XmlDocument* document)
{
    char* data = nullptr;
    size_t size = 0;
    FILE* file = open_memstream(&data, &size);
    if (!file)
        FZ_fail("open_memstream");
    if (XML_exportTree(document->header, document->root, file) != 1)
        FZ_fail("export failed");
    // The stream has to be closed first: data and size are valid only after a flush or close, and
    // the buffer then belongs to the caller, who frees it.
    std::fclose(file);
    std::string bytes(data, size);
    std::free(data);
    return bytes;
}

std::string describeTexts(const XmlTextNode* nodes, int32_t count)
{
    std::string s;
    for (int32_t i = 0; i < count; ++i)
        s += std::to_string(nodes[i].position) + ":" + (nodes[i].text ? nodes[i].text : "(null)") + "\n";
    return s;
}

// Contents by place, white space removed: the part of the contents a round trip keeps.
std::string describeContents(const XmlElement* e)
{
    std::string s;
    // No place has been opened yet. Texts "a" and "b" at place 0 and "c" at place 2 give
    // "|0:ab|2:c".
    int32_t last = -1;
    for (int32_t i = 0; i < e->contentCount; ++i) {
        if (e->contents[i].position != last) {
            last = e->contents[i].position;
            s += "|" + std::to_string(last) + ":";
        }
        for (const char* c = e->contents[i].text; c && *c; ++c)
            if (*c != ' ' && *c != '\t' && *c != '\r' && *c != '\n')
                s += *c;
    }
    return s;
}

// One line for the element with its attributes in stored order, then comments, CDATA sections and
// contents, then the children one level deeper. The indentation keeps a child apart from a sibling
// when two descriptions are compared.
std::string describe(const XmlElement* e, int depth = 0)
{
    std::string s = std::string(static_cast<size_t>(depth), ' ') + "<" + (e->name ? e->name : "(null)");
    for (int32_t i = 0; i < e->attributeCount; ++i)
        s += std::string(" [") + e->attributes[i].name + "]=[" + e->attributes[i].value + "]";
    s += ">\n" + describeTexts(e->comments, e->commentCount) + "cdata " + describeTexts(e->cdata, e->cdataCount) +
         "contents " + describeContents(e) + "\n";
    for (int32_t i = 0; i < e->childCount; ++i)
        s += describe(e->children[i], depth + 1);
    return s;
}

// Needs a document with both header and root, which the target tests on the first document before
// it comes here.
std::string describe(const XmlDocument* d)
{
    return std::string(d->header->line) + "\n" + describeTexts(d->header->comments, d->header->commentCount) +
           describe(d->root);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536)
        return 0;
    FZ_reset();
    std::string path = FZ_writeFile("doc.xml", data, size);
    XmlDocument* first = XML_newDocument();
    // Loading must return 1 for arbitrary bytes too. Malformed input shows up in the status
    // instead and ends the run without a failure.
    if (XML_loadDocument(first, path.c_str()) != 1)
        FZ_fail("load failed");
    if (first->status == XML_STATUS_CORRUPT || !first->root || !first->header || !XML_isElementValid(first->root)) {
        XML_deleteDocument(first);
        return 0;
    }
    std::string bytes = exportTree(first);
    std::string again = FZ_writeFile("again.xml", reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    XmlDocument* second = XML_newDocument();
    // Whatever the writer produced from an accepted tree has to be accepted again, so a corrupt
    // status counts as a failure here.
    if (XML_loadDocument(second, again.c_str()) != 1 || second->status == XML_STATUS_CORRUPT || !second->root)
        FZ_fail("the export does not load", bytes);
    // The trees are compared before the second export, so a changed tree is reported as such and
    // not as a mere difference in bytes.
    std::string a = describe(first), b = describe(second);
    if (a != b)
        FZ_fail("load, export and load changed the tree", a + "----\n" + b + "----\n" + bytes);
    // The descriptions leave out white space in contents. Comparing the bytes also catches layout
    // that changes or grows with each round, such as additional line breaks.
    std::string bytes2 = exportTree(second);
    if (bytes2 != bytes)
        FZ_fail("the second export differs", bytes + "----\n" + bytes2);
    XML_deleteDocument(first);
    XML_deleteDocument(second);
    return 0;
}

// The seeds cover character references, texts before and after children, a processing instruction,
// empty elements in both spellings and a document without line breaks.
FZ_SEEDS
{
    FZ_seed("config_like", "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\r\n<Corvlet>\r\n"
                           "  <!--Configuration file of the Corvane-->\r\n  <version>141</version>\r\n"
                           "  <start_page>http://10.0.0.1/a.html?x=1&amp;y=&lt;2&gt;</start_page>\r\n"
                           "  <bg_color>#FF01Fe&#10;</bg_color>\r\n</Corvlet>\r\n");
    FZ_seed("texts_around_children", "<?xml version=\"1.0\"?>\r\n<!--head-->\r\n<r k=\"v &amp; w\">\r\n  first\r\n"
                                     "  <!--c0-->\r\n  <![CDATA[d0]]>\r\n  <a>1</a>\r\n  <?pi x?>\r\n  <b/>\r\n"
                                     "  last &lt;\r\n</r>\r\n<!--tail-->\r\n");
    FZ_seed("profile", "<?xml version=\"1.0\"?><Profile><version>3</version><wnd_x>10</wnd_x>"
                       "<background_teq a=\"1\" b=\"x/y\">bg.teq</background_teq></Profile>");
    FZ_seed("nested_and_empty", "<?xml?><a><b><c x=\"1\"/><c></c></b><!--x--><d>t<e/>u</d></a>");
}
