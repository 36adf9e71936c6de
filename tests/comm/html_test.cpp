// The start-page scan: applet families and their server type, parameters into the tag list, meta
// refresh, the login form, the static tag file, tokens and the stream matching rule, the lookups
// and the page URL test.
#include "comm/html.h"

#include "comm/cgi.h"
#include "comm/ilr.h"
#include "comm/sock.h"
#include "comm/srvr.h"
#include "engine/values/co.h"
#include "engine/view/load.h"
#include "engine/view/url.h"
#include "engine/view/vm.h"
#include "runtime/cfg_keys.h"
#include "runtime/err.h"
#include "runtime/fs.h"
#include "runtime/lr.h"
#include "runtime/mem.h"
#include "runtime/ramdisk.h"
#include "tests/support/fake_controller.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The code under test keeps its state in process-wide globals, so the fixture has no members of
// its own. Table tests call SetUp() again for each row, which means it has to clear whatever the
// row before left behind; TearDown() runs only once, after the last row.
class HtmlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The defaults go in first so that the settings below have the last word. A test that
        // needs another value sets it after SetUp(), never before.
        CFG_setDefaults();
        g_cfg.debug_level = 0;
        g_cfg.http_version = 0;
        g_cfg.remote_mode = 0;
        SRVR_testReset();
        FS_testReset();
        RA_testReset();
        ERR_testReset();
        SOCK_setLastError(0);
        MU_clearHeap2();
        CO_testReset();
        CO_resetAll();
        HTML_testReset();
        VM_urlTestReset();
        VM_view()->pageRequest = 0;
        VM_view()->pageRequestPending = 0;
    }
    void TearDown() override
    {
        SRVR_testReset();
        FS_testReset();
        SOCK_setLastError(0);
        VM_urlTestReset();
        VM_view()->pageRequest = 0;
        VM_view()->pageRequestPending = 0;
        HTML_testReset();
    }
    // The start page requested by the scan, "" when none was requested.
    static std::string requested()
    {
        // The request code decides, not the name: a page name left from an earlier request does
        // not count while pageRequest holds anything but VM_LOAD_START_PAGE.
        return VM_view()->pageRequest == VM_LOAD_START_PAGE ? VM_pageName() : "";
    }

    static void writeFile(const char* name, const std::string& text)
    {
        // A failed ASSERT in this helper ends the helper only; the calling test runs on and then
        // fails at its own checks.
        int h = RA_open(name, "w");
        ASSERT_GE(h, FS_RAM_FIRST) << name;
        ASSERT_EQ(static_cast<int32_t>(text.size()), RA_write(h, text.data(), static_cast<int32_t>(text.size())));
        RA_close(h);
    }
    // A start page whose applet has the class name and the parameters (name, value) given.
    static std::string appletPage(const std::string& className, const std::string& params)
    {
        // The size is fixed at 800 x 480 because the family test checks that these two numbers
        // reach HTML_appletWidth() and HTML_appletHeight(). The parameters go in as they stand,
        // without escaping.
        return "<html><body>\r\n<APPLET code=\"" + className + "\" width=\"800\" height=\"480\">\r\n" + params +
               "</applet></body></html>\r\n";
    }
    static std::string param(const std::string& name, const std::string& value)
    {
        return "<param name=\"" + name + "\" value=\"" + value + "\">\r\n";
    }
    static int32_t scan(const std::string& page)
    {
        // Each scan writes the same file name, so a test can scan several pages in a row and the
        // last one written is the one read.
        writeFile("start.html", page);
        return HTML_scanStartPage("start.html");
    }
    // The start URL named this server: files come from it (through the relay back end when one
    // is registered, else still from the RAM disk).
    static void useServer(const std::string& host = "127.0.0.1:8080")
    {
        ASSERT_EQ(1, VM_setServer(host.c_str(), "/proj/start.html"));
        ASSERT_EQ(1, SRVR_ServerFilesOn());
    }
    static std::string tag(const char* name)
    {
        // The return value has to be looked at, not the text: on a miss the buffer is filled with
        // the name itself. The last argument 0 leaves the language texts out, so the answer comes
        // from the tag list alone.
        char out[HTML_TEXT_SIZE];
        return HTML_copyTagText(out, name, 0) ? out : "<none>";
    }
    static std::string requestLineVersion()
    {
        // The version is read back from a real request line, since that is where the server type
        // takes effect. Eight characters from the match on give, for example, "HTTP/1.1".
        char line[256];
        EXPECT_GT(SRVR_WriteRequestLine("GET", "", "x.teq", line, sizeof line), 0);
        const char* v = std::strstr(line, "HTTP/1.");
        return v ? std::string(v, 8) : "";
    }
    static std::string container(const char* name)
    {
        const char* v = CO_getValue(name);
        return v ? v : "<none>";
    }
};

// Accepted families: the type, the relay keep-alive and the HTTP version (http_version 0), and the
// 604 report of the refused ones, whose parameters still load when the start page is local.
TEST_F(HtmlTest, AppletFamiliesOfLocalStartPages)
{
    // With a setting of 0 the Vesk row still expects relay keep-alive 1, while the other rows
    // expect the setting unchanged. In this table HTTP/1.1 goes with the types 101 and 117, the
    // rest get HTTP/1.0.
    struct Case {
        const char* className;
        int32_t keepAliveSetting;
        ServerType type;
        int32_t relayKeepAlive;
        const char* version;
        const char* report; // the last error text, "" for none
    };
    // A refused family can still have a type of its own: the Beckhoff row reports 604 and yet
    // expects 103. The report names the class without its "quadrel" prefix, and the CoDeSys rows
    // have fixed texts instead.
    const Case cases[] = {
        {"quadrelVeskApplet.class", 0, 101, 1, "HTTP/1.1", ""},
        {"quadrelZR9_Applet.class", 0, 117, 0, "HTTP/1.1", ""},
        {"QuadrelZR9_Applet.class", 1, 117, 1, "HTTP/1.1", ""},
        {"quadrel5Applet.class", 1, 100, 1, "HTTP/1.0", ""},
        {"quadrelvesk.class", 0, 100, 0, "HTTP/1.0", ""}, // accepted without case, typed with it
        {"quadrelPhoenixApplet.class", 0, 109, 0, "HTTP/1.0", ""},
        {"quadrelSamsonApplet.class", 0, 105, 0, "HTTP/1.0", ""},
        {"quadrelBeckhoffApplet.class", 0, 103, 0, "HTTP/1.0",
         "Error 604: Unavailable service for\n BeckhoffApplet.class\n"},
        {"quadrelWagoApplet.class", 0, 106, 0, "HTTP/1.0", "Error 604: Unavailable service for\n WagoApplet.class\n"},
        {"quadrelP7Applet.class", 0, 110, 0, "HTTP/1.0", "Error 604: Unavailable service for\n P7Applet.class\n"},
        {"quadrelWEBPLC.class", 0, 100, 0, "HTTP/1.0", "Error 604: Unavailable service for\n WEBPLC.class\n"},
        {"quadrelWebVisuAppletV3.class", 0, 100, 0, "HTTP/1.0", "Error 604: Unavailable CoDeSys v3 service.\n"},
        {"quadrelwebvisu.js", 0, 100, 0, "HTTP/1.0", "Error 604: Unavailable CoDeSys v3 service.\n"},
        {"quadrelwebvisuapplet.class", 0, 100, 0, "HTTP/1.0", "Error 604: Unavailable CoDeSys v2 service.\n"},
        {"quadrelWebVisuLogin.class", 0, 100, 0, "HTTP/1.0", "Error 604: Unavailable CoDeSys v2 service.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.className);
        SetUp();
        g_cfg.keep_alive = c.keepAliveSetting;
        // The opposite of the setting goes in beforehand. For ZR9 with setting 0 the preset 1 has
        // to become 0, and with setting 1 the preset 0 has to become 1, so a scan that left the
        // value alone would fail.
        SRVR_SetRelayKeepAlive(c.keepAliveSetting ? 0 : 1); // the scan must set it
        ILR_setProtocol(ILR_PROTOCOL_XML);                  // and reset these
        CGI_setCgiForm(1);
        EXPECT_EQ(HTML_PAGE_OK, scan(appletPage(c.className, param("ProjectName", "Demo") + param("Period", "500"))));
        EXPECT_EQ(c.type, SRVT_serverType());
        EXPECT_EQ(c.relayKeepAlive, SRVR_RelayKeepAlive());
        EXPECT_EQ(c.version, requestLineVersion());
        EXPECT_EQ(ILR_PROTOCOL_CGI, ILR_protocol());
        EXPECT_EQ(0, CGI_cgiForm());
        // One side is made a std::string so that the texts are compared; with two char pointers
        // EXPECT_EQ would compare addresses.
        EXPECT_EQ(c.report, std::string(ERR_lastMessage()));
        EXPECT_EQ("Demo", tag("ProjectName"));
        EXPECT_EQ("500", tag("Period"));
        EXPECT_EQ(800, HTML_appletWidth());
        EXPECT_EQ(480, HTML_appletHeight());
        EXPECT_EQ(1, HTML_tagListEnabled());
        EXPECT_EQ(0, HTML_startPageMode());
    }
    // This checks the last row of the table: the name keeps its "quadrel" prefix and loses
    // ".class".
    EXPECT_STREQ("quadrelWebVisuLogin", HTML_appletName());
}

// Names come here without the "quadrel" prefix and are matched by how they begin, so "VeskX" is
// 101. "ZR9_" needs its underscore, and a P needs a digit after it: "P0" is 110, "Px" falls back
// to 100, and "Phoenix" has its own entry.
TEST_F(HtmlTest, ServerTypeTableIsCaseSensitiveAndOrdered)
{
    struct Case {
        const char* name;
        ServerType type;
    };
    const Case cases[] = {
        {"VeskX", 101},    {"ZR9_", 117},       {"WebFactory1", 102}, {"Beckhoff", 103}, {"Wago", 106},
        {"Simatic", 107},  {"TBox", 108},       {"Phoenix", 109},     {"P0", 110},       {"Samson", 105},
        {"Selectron", 104}, {"vesk", 100},      {"ZR9", 100},         {"Px", 100},       {"", 100},
    };
    // There is no reset between the names, so each call has to replace the type before it. "vesk"
    // follows "Selectron" (104) and must bring the type back to 100.
    for (const Case& c : cases) {
        SRVT_setFromAppletName(c.name);
        EXPECT_EQ(c.type, SRVT_serverType()) << c.name;
    }
}

TEST_F(HtmlTest, RefusedAndInvalidStartPages)
{
    // Three rules meet here. The class must begin with "quadrel", even locally; an unknown family
    // such as quadrelFoo passes from a local page but not from a server; and without ProjectName
    // even an accepted applet is invalid. The pages end right after the parameter, so a closing
    // applet tag is not needed.
    struct Case {
        const char* page;
        int remote;
        int32_t result;
    };
    const Case table[] = {
        {"", 0, HTML_PAGE_INVALID},
        {"<html><body>no applet</body></html>", 0, HTML_PAGE_INVALID},
        {"<applet code=\"OtherApplet.class\" width=1 height=1><param name=\"ProjectName\" value=\"x\">", 0,
         HTML_PAGE_INVALID},
        {"<applet code=\"quadrelFoo.class\" width=1 height=1><param name=\"ProjectName\" value=\"x\">", 1,
         HTML_PAGE_INVALID},
        {"<applet code=\"quadrelFoo.class\" width=1 height=1><param name=\"ProjectName\" value=\"x\">", 0,
         HTML_PAGE_OK},
        {"<applet code=\"quadrelVesk.class\" width=1 height=1><param name=\"ProjectName\" value=\"x\">", 1,
         HTML_PAGE_OK},
        {"<applet code=\"quadrelVesk.class\" width=1 height=1><param name=\"Period\" value=\"x\">", 0,
         HTML_PAGE_INVALID},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.page);
        SetUp();
        // The server has to be named after SetUp(), which resets that state. No relay back end is
        // started here, so the page still comes from the RAM disk and only the remote rules
        // change.
        if (c.remote)
            useServer();
        EXPECT_EQ(c.result, scan(c.page));
    }
}

TEST_F(HtmlTest, ParametersIntoTheTagList)
{
    // Parameters named TEQ, digits, NAME are left out of the list. The near misses must stay:
    // TEQxNAME has no digits and TEQ3NAMEX has a letter too many. The last parameter checks
    // upper-case, unquoted markup.
    std::string params = param("TEQ0NAME", "Demo.teq") + param("ProjectName", "Demo") + param("TEQ12NAME", "b.teq") +
                         param("TEQxNAME", "kept") + param("TEQ3NAMEX", "kept too") +
                         param("generate_timestamp", "65A1B2C3") + param("ProjectName", "Second") +
                         "<param name=\"Empty\" value=\"\">\r\n" + "<PARAM NAME=Bare VALUE=a&amp;b>\r\n";
    EXPECT_EQ(HTML_PAGE_OK, scan(appletPage("quadrelVeskApplet.class", params)));
    EXPECT_EQ("<none>", tag("TEQ0NAME"));
    EXPECT_EQ("<none>", tag("TEQ12NAME"));
    EXPECT_EQ("kept", tag("TEQxNAME"));
    EXPECT_EQ("kept too", tag("TEQ3NAMEX"));
    EXPECT_EQ("65A1B2C3", tag("generate_timestamp"));
    EXPECT_EQ("Second", tag("ProjectName")); // a later parameter replaces the earlier value
    EXPECT_EQ("", tag("Empty"));
    // Character entities are not decoded: the value keeps "&amp;" as written in the page.
    EXPECT_EQ("a&amp;b", tag("Bare"));
    EXPECT_EQ("<none>", tag("projectname")); // names keep their case
}

TEST_F(HtmlTest, MetaRefreshRequestsItsTarget)
{
    // The content tests the trimming of the target: the blank after "URL=" is skipped and the text
    // ends at the next semicolon, which leaves "/webpages/start.html".
    const std::string page =
        "<html><head><META HTTP-EQUIV=\"Refresh\" CONTENT=\"0; URL= /webpages/start.html;x\"></head></html>";
    // Local start page: the target is requested as it stands.
    VM_setBasePath("proj/");
    EXPECT_EQ(HTML_PAGE_REFRESH, scan(page));
    EXPECT_EQ("/webpages/start.html", requested());
    EXPECT_STREQ("proj/", VM_pageBasePath());

    // Remote: the slashes go and the base path is cleared first.
    SetUp();
    useServer();
    VM_setBasePath("proj/");
    EXPECT_EQ(HTML_PAGE_REFRESH, scan(page));
    // The target counts from the root of the host. With the slash gone, a base path still set to
    // "proj/" would be put before it, which is why it is cleared.
    EXPECT_EQ("http://127.0.0.1:8080/webpages/start.html", requested());
    EXPECT_STREQ("", VM_pageBasePath());

    SetUp();
    // The waiting time has no effect on the result, and "url=" is found in lower case and without
    // a blank before it.
    EXPECT_EQ(HTML_PAGE_REFRESH, scan("<meta http-equiv=\"refresh\" content=\"5;url=next.html\">"));
    EXPECT_EQ("next.html", requested());

    SetUp();
    // A refresh that names no target is no redirect: the page counts as invalid and nothing is
    // requested.
    EXPECT_EQ(HTML_PAGE_INVALID, scan("<meta http-equiv=\"refresh\" content=\"5\">"));
    EXPECT_EQ("", requested());
}

TEST_F(HtmlTest, LoginForm)
{
    // The method is stored in lower case, the encoding as written. Both are stored while the form
    // is still being read, so CV_LOGIN.method can be set although the page is no login form, as in
    // the third and fifth rows. A form with another action stores neither.
    struct Case {
        const char* page;
        int32_t result;
        const char* method;
        const char* encoding;
    };
    const Case cases[] = {
        {"<form action=\"login.cgi\" method=\"POST\" accept-charset=\"UTF-8\">\r\n"
         "<input type=\"text\" name=\"user\"><input type=\"password\" name=\"pwd\"></form>",
         HTML_PAGE_LOGIN_FORM, "post", "UTF-8"},
        {"<FORM ACTION=\"login.cgi\" Method=\"Get\"><input name=\"pwd\" type=\"password\"></FORM>",
         HTML_PAGE_LOGIN_FORM, "get", "<none>"},
        {"<form action=\"login.cgi\" method=\"post\"><input type=\"text\" name=\"user\"></form>", HTML_PAGE_INVALID,
         "post", "<none>"},
        {"<form action=\"other.cgi\" method=\"post\"><input name=\"pwd\"></form>", HTML_PAGE_INVALID, "<none>",
         "<none>"},
        {"<form action=\"login.cgi\" method=\"post\"", HTML_PAGE_INVALID, "post", "<none>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        SetUp();
        EXPECT_EQ(c.result, scan(c.page));
        EXPECT_EQ(c.method, container("CV_LOGIN.method"));
        EXPECT_EQ(c.encoding, container("CV_LOGIN.encoding"));
    }
}

TEST_F(HtmlTest, MissingStartPage)
{
    // The result is the same for both failures; the last socket error picks the message. With none
    // set the file is reported as missing, after a timeout the connection is.
    EXPECT_EQ(HTML_PAGE_NOT_FOUND, HTML_scanStartPage("missing.html"));
    EXPECT_STREQ("File not found: missing.html\n", ERR_lastMessage());
    SOCK_setLastError(SOCK_ERROR_TIMEOUT);
    EXPECT_EQ(HTML_PAGE_NOT_FOUND, HTML_scanStartPage("missing.html"));
    EXPECT_STREQ("Connection Failed!\n", ERR_lastMessage());
    // The list is not consulted during a scan, so a scan that fails must also leave it switched
    // on, or later lookups would give back bare names.
    EXPECT_EQ(1, HTML_tagListEnabled());
}

// The update check's time stamp (read here from a local page; a server's page comes as a body stream).
TEST_F(HtmlTest, Timestamp)
{
    writeFile("stamped.html", appletPage("quadrelVeskApplet.class", param("ProjectName", "Demo") +
                                                                        param("generate_timestamp", "65A1B2C3")));
    writeFile("plain.html", appletPage("quadrelVeskApplet.class", param("ProjectName", "Demo")));
    // The setting is made here so that the check at the end can prove that reading a time stamp
    // leaves it as it was.
    g_cfg.export_en = 1;
    // The parameter text is read as hexadecimal. A page without a stamp and a missing page both
    // give 0, so a caller cannot tell the two apart.
    EXPECT_EQ(0x65A1B2C3u, HTML_readTimestamp("stamped.html"));
    EXPECT_EQ(0u, HTML_readTimestamp("plain.html"));
    EXPECT_EQ(0u, HTML_readTimestamp("missing.html"));
    EXPECT_EQ(1, g_cfg.export_en);
}

TEST_F(HtmlTest, StaticTagFileSeparators)
{
    // A line is split once, at its first separator, and the rest belongs to the value. A semicolon
    // wins over a tab even when the tab comes first: "both\tkey;value" gives the key "both\tkey".
    // Lines with an empty key or no separator are skipped.
    writeFile("tags.csv", "semi;after;second\r\n"
                          "tab\tvalue\n"
                          "comma,value,more\n"
                          "both\tkey;value\n"
                          ";empty key\n"
                          "no separator\n"
                          "\n"
                          "PM_AM;2\n"
                          "last;no newline");
    // The list is switched off first, so the check after loading shows that the load itself
    // switches it on.
    HTML_enableTagList(0);
    EXPECT_EQ(0, HTML_loadStaticCsv("tags.csv"));
    EXPECT_EQ(1, HTML_tagListEnabled());
    EXPECT_EQ("after;second", tag("semi"));
    EXPECT_EQ("value", tag("tab"));
    EXPECT_EQ("value,more", tag("comma"));
    EXPECT_EQ("value", tag("both\tkey"));
    EXPECT_EQ("<none>", tag(""));
    EXPECT_EQ("<none>", tag("no separator"));
    EXPECT_EQ("no newline", tag("last"));
    // Loading the file also takes over PM_AM as a number; no separate HTML_loadPmAm() call is
    // needed here.
    EXPECT_EQ(2, HTML_pmAm());

    EXPECT_EQ(-1, HTML_loadStaticCsv("none.csv"));
    EXPECT_STREQ("File not found: none.csv\n", ERR_lastMessage());
}

TEST_F(HtmlTest, LookupsFallBackToTheName)
{
    // The value comes first and the name second, here and in LR_add(). Swapped arguments would
    // compile without complaint.
    ASSERT_EQ(0, HTML_addTag("Value", "Name"));
    char out[HTML_TEXT_SIZE];
    EXPECT_EQ(1, HTML_copyTagText(out, "Name", 1));
    EXPECT_STREQ("Value", out);
    EXPECT_STREQ("Value", HTML_getTagText("Name"));
    // On a miss the name is copied out and 0 returned. HTML_getTagText() also falls back to the
    // name but has no such return value, so its caller cannot see whether a tag was found.
    EXPECT_EQ(0, HTML_copyTagText(out, "Other", 0));
    EXPECT_STREQ("Other", out);
    EXPECT_STREQ("Other", HTML_getTagText("Other"));
    // This function takes the name before the buffer, the other way round from HTML_copyTagText().
    EXPECT_EQ(1, HTML_copyPpoTagText("Name", out));
    EXPECT_STREQ("Value", out);

    // While the start page is scanned the list is not consulted.
    HTML_enableTagList(0);
    EXPECT_EQ(0, HTML_copyTagText(out, "Name", 0));
    EXPECT_STREQ("Name", out);
    EXPECT_STREQ("Name", HTML_getTagText("Name"));
    HTML_enableTagList(1);

    // A long value is cut to 255 characters when copied out.
    std::string longValue(400, 'v');
    ASSERT_EQ(0, HTML_addTag(longValue.c_str(), "Long"));
    EXPECT_EQ(1, HTML_copyTagText(out, "Long", 0));
    EXPECT_EQ(255u, std::strlen(out));

    // A reference may stand between @ or # signs, anywhere in the text. Null is allowed and counts
    // as having none.
    EXPECT_TRUE(HTML_hasPpoRef("x@PPO_a@"));
    EXPECT_TRUE(HTML_hasPpoRef("#PPO_a#"));
    EXPECT_FALSE(HTML_hasPpoRef("@CO_a@"));
    EXPECT_FALSE(HTML_hasPpoRef(nullptr));

    // The list was switched on again above, so the 0 that follows comes from the emptied list and
    // not from a disabled one.
    HTML_resetTagList();
    EXPECT_EQ(0, HTML_copyTagText(out, "Name", 0));
}

// A language text comes before the tag of the same name where the language is asked for.
TEST_F(HtmlTest, LanguageTextsComeFirst)
{
    // SetUp() does not call LR_resetHeap(), so this test empties the language texts itself, before
    // its first step and again at the end for the tests that follow.
    LR_resetHeap();
    ASSERT_EQ(0, HTML_addTag("tag text", "Name"));
    ASSERT_EQ(0, HTML_addTag("7", "PM_AM"));
    ASSERT_EQ(0, LR_add("language text", "Name"));
    char out[HTML_TEXT_SIZE];
    // The last argument chooses the order: 1 looks at the language texts first, 0 uses the tag
    // list only. The other two lookups have no such choice and put the language text first.
    EXPECT_EQ(1, HTML_copyTagText(out, "Name", 1));
    EXPECT_STREQ("language text", out);
    EXPECT_EQ(1, HTML_copyTagText(out, "Name", 0));
    EXPECT_STREQ("tag text", out);
    EXPECT_STREQ("language text", HTML_getTagText("Name"));
    EXPECT_EQ(1, HTML_copyPpoTagText("Name", out));
    EXPECT_STREQ("language text", out);
    // PM_AM follows the same order: the tag gives 7 until a language text exists, then the text
    // gives 3. The value is kept from the last load, hence the second call.
    HTML_loadPmAm();
    EXPECT_EQ(7, HTML_pmAm());
    ASSERT_EQ(0, LR_add("3", "PM_AM"));
    HTML_loadPmAm();
    EXPECT_EQ(3, HTML_pmAm());
    LR_resetHeap();
}

// Tokens read from a memory stream: each case gives the tokens in order, "|" between them.
TEST_F(HtmlTest, Tokens)
{
    struct Case {
        const char* text;
        int32_t capacity;
        const char* tokens;
    };
    // A bracket that ends a token is swallowed, but one met at the start is a token of its own, so
    // "word<x>" gives two tokens and "<>" gives "<" and ">". A token opened by \" runs to the next
    // \" and keeps plain quotes and backslashes inside it. With capacity 4 three characters fit,
    // and the rest of the token is dropped, not returned next.
    const Case cases[] = {
        {"  \"quoted text\" bare=word<x>", 256, "quoted text|bare=word|x"},
        {"\\\"a \\b \"c\\\" next", 256, "a \\b \"c|next"},
        {"\\\"x\\\\\" y", 256, "x\\|y"},
        {"\\x\\y z", 256, "\\x\\y|z"},
        {"\\", 256, "\\"},
        {"<>", 256, "<|>"},
        {"\"open to the end", 256, "open to the end"},
        {"abcdefgh ij", 4, "abc|ij"},
        {"\"abcdefgh\" ij", 4, "abc|ij"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int32_t h = FS_memOpen(c.text);
        ASSERT_GT(h, 0);
        std::string got;
        char token[256];
        // Length 0 marks the end of the stream. The longest row has three tokens, so the limit of
        // eight is reached only if the reader fails to stop.
        for (int i = 0; i < 8; ++i) {
            int32_t n = HTML_readToken(h, token, c.capacity);
            EXPECT_EQ(static_cast<int32_t>(std::strlen(token)), n);
            if (n == 0)
                break;
            if (i)
                got += "|";
            got += token;
        }
        FS_close(h);
        EXPECT_EQ(c.tokens, got);
    }
}

// A mismatching character is not compared again with the first character of the text.
TEST_F(HtmlTest, StreamMatchingDoesNotRetryTheMismatch)
{
    struct Case {
        const char* stream;
        const char* text;
        int32_t found;
    };
    // In "aaab" the first two letters match "aab" and the third does not. The search starts over
    // with the fourth, "b", so nothing is found. "<<applet" fails the same way, while in "<
    // <applet" the blank takes the mismatch and the second bracket is still free to match. An
    // empty text is found at once.
    const Case cases[] = {
        {"xaab", "aab", 1}, {"aaab", "aab", 0}, {"AAB", "aab", 1}, {"<<applet", "<applet", 0},
        {"< <applet", "<applet", 1}, {"", "a", 0}, {"abc", "", 1},
    };
    for (const Case& c : cases) {
        int32_t h = FS_memOpen(c.stream);
        EXPECT_EQ(c.found, HTML_findInStream(h, c.text)) << c.stream << " / " << c.text;
        FS_close(h);
    }
    // The three tag searches run at once; the first that completes wins.
    const struct {
        // The results are 1 for an applet, 2 for a meta refresh and 3 for a form. The form search
        // includes the blank after the word, so "<formx" gives 0. The refresh search needs its
        // quotes: without them the form behind it wins.
        const char* stream;
        int32_t tag;
    } tags[] = {
        {"<form <applet", 3}, {"<APPLET <form ", 1}, {"<meta http-equiv=\"refresh\" <applet", 2},
        {"<meta http-equiv=refresh <form ", 3}, {"<formx", 0},
    };
    for (const auto& t : tags) {
        int32_t h = FS_memOpen(t.stream);
        EXPECT_EQ(t.tag, HTML_findFirstTag(h)) << t.stream;
        FS_close(h);
    }
}

TEST_F(HtmlTest, PageUrls)
{
    struct Case {
        const char* url;
        int page;
    };
    // With http or https a path without any dot counts as a page, and so does a bare host. A dot
    // in the path demands an .htm or .html ending, so "a.b/dir" fails. Query and fragment are cut
    // off first, and dots in the host do not matter. Without a scheme only the ending counts.
    const Case cases[] = {
        {"http://h", 1},
        {"HTTPS://h.example:8080", 1},
        {"http://h/", 1},
        {"http://h/dir", 1},
        {"http://10.0.0.1/dir/start.html", 1},
        {"http://h/dir/start.HTM?x=1.y#f.z", 1},
        {"http://h/a.b/dir", 0},
        {"http://h/file.teq", 0},
        {"x/p.HTM?q#f", 1},
        {"start.html", 1},
        {"start.htmlx", 0},
        {"p", 0},
        {"dir/", 0},
        {"vnc://h", 0},
        {"", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.page, HTML_isPageUrl(c.url)) << c.url;
}

TEST_F(HtmlTest, ProbeIsSkippedWithoutTheAlternativePath)
{
    g_cfg.mfc_http_en = 0;
    EXPECT_EQ(0, HTML_probeUrl("http://127.0.0.1:1/x.html"));
    // With the alternative path on, the zeros below are due to the URLs themselves: one has a
    // foreign scheme, the other has nothing to be resolved against.
    g_cfg.mfc_http_en = 3;
    EXPECT_EQ(0, HTML_probeUrl("vnc://h"));
    EXPECT_EQ(0, HTML_probeUrl("relative.html")); // no server: cannot be made absolute
}

// Start pages on a server, fetched through the relay back end by either transport.
TEST_F(HtmlTest, RemoteStartPages)
{
    FC_Controller fc;
    ASSERT_EQ(1, fc.start());
    const std::string project = param("ProjectName", "Remote");
    fc.writeFile("proj/start.html", appletPage("quadrelVeskApplet.class", project));
    fc.writeFile("proj/foo.html", appletPage("quadrelFoo.class", project));
    fc.writeFile("proj/refresh.html", "<meta http-equiv=\"refresh\" content=\"0; url=//webpages/start.html\">");
    fc.writeFile("proj/login.html", "<form action=\"login.cgi\" method=\"post\"><input name=\"pwd\"></form>");
    fc.setBasicAuth("user", "secret", "Controller", "/secure/");
    fc.writeFile("secure/start.html", appletPage("quadrelVeskApplet.class", project));

    // Transport 0 is the own client and 3 the alternative request path. Both have to give the same
    // result for each page.
    for (int32_t transport : {0, 3}) {
        SCOPED_TRACE(transport);
        struct Case {
            const char* name;
            int32_t result;
            const char* requested; // the start page requested afterwards, after the host
            const char* basePath;  // VM_pageBasePath() afterwards
        };
        // Only the refresh clears the base path. Its target has two leading slashes and both go.
        // The name "/secure/start.html" is taken from the host's root and not from "proj/", and
        // its 401 is handed on as the result.
        const Case cases[] = {
            {"start.html", HTML_PAGE_OK, "", "proj/"},
            {"foo.html", HTML_PAGE_INVALID, "", "proj/"},
            {"refresh.html", HTML_PAGE_REFRESH, "/webpages/start.html", ""},
            {"login.html", HTML_PAGE_LOGIN_FORM, "", "proj/"},
            {"/secure/start.html", 401, "", "proj/"},
            {"missing.html", HTML_PAGE_NOT_FOUND, "", "proj/"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            SetUp();
            // SetUp() has just restored the default settings, so the transport is chosen again for
            // each row, before SRVR_Init() and the first request.
            g_cfg.mfc_http_en = transport;
            SRVR_Init();
            useServer(fc.hostPort());
            VM_setBasePath("proj/");
            EXPECT_EQ(c.result, HTML_scanStartPage(c.name));
            EXPECT_EQ(c.requested[0] ? "http://" + fc.hostPort() + c.requested : "", requested());
            EXPECT_STREQ(c.basePath, VM_pageBasePath());
            if (c.result == HTML_PAGE_OK) {
                EXPECT_EQ(SRVT_VESK, SRVT_serverType());
                EXPECT_EQ("Remote", tag("ProjectName"));
            }
            // The file state is dropped while the controller is still running. TearDown() would be
            // too late for that, because fc is destroyed when the test body ends.
            FS_testReset();
        }
    }
}

// A redirect of the start page by the own client: its location becomes the new start page.
TEST_F(HtmlTest, RedirectedStartPage)
{
    FC_Controller fc;
    ASSERT_EQ(1, fc.start());
    FC_Answer moved;
    moved.status = 302;
    moved.headers.push_back("Location: /other/start.html");
    fc.setRoute("/proj/moved.html", moved);
    g_cfg.mfc_http_en = 0;
    SRVR_Init();
    useServer(fc.hostPort());
    VM_setBasePath("proj/");
    // The status itself is the result; the scan does not fetch the new page but only requests it.
    // As with a remote refresh, the base path is cleared so that the location counts from the
    // host's root.
    EXPECT_EQ(302, HTML_scanStartPage("moved.html"));
    EXPECT_EQ("http://" + fc.hostPort() + "/other/start.html", requested());
    EXPECT_STREQ("", VM_pageBasePath());
    FS_testReset();
}

// The probe over the alternative request path against the fake controller.
TEST_F(HtmlTest, ProbeCodes)
{
    // This test leaves mfc_http_en at the default set by SetUp(). That default has to be nonzero,
    // since the probe gives 0 for everything when it is off.
    FC_Controller fc;
    ASSERT_EQ(1, fc.start());
    const std::string project = param("ProjectName", "Demo");
    fc.writeFile("vesk.html", appletPage("QuadrelVeskApplet.class", project));
    fc.writeFile("zr9.html", appletPage("quadrelZR9_Applet.class", project));
    fc.writeFile("five.html", appletPage("quadrel5Applet.class", project));
    fc.writeFile("other.html", appletPage("quadrelFoo.class", project));
    fc.writeFile("foreign.html", appletPage("OtherApplet.class", project));
    fc.writeFile("login.html", "<form action=\"login.cgi\" method=\"post\"><input name=\"pwd\"></form>");
    fc.writeFile("open.html", "<form action=\"login.cgi\"><input name=\"pwd\">");
    fc.writeFile("search.html", "<form action=\"find.cgi\"><input name=\"pwd\"></form>");
    fc.writeFile("plain.html", "<html><body>hello</body></html>");
    fc.writeFile("empty.html", "");
    fc.writeFile("index.html", appletPage("quadrelZR9_Applet.class", project));
    // The refresh targets cover three forms: from the root of the host, relative to the page's own
    // directory, and a full URL without a path.
    fc.writeFile("sub/up.html", "<meta http-equiv=\"refresh\" content=\"0; url=/vesk.html\">");
    fc.writeFile("sub/near.html", "<META HTTP-EQUIV=\"refresh\" CONTENT=\"0; URL=far.html\">");
    fc.writeFile("sub/far.html", appletPage("quadrel5Applet.class", project));
    fc.writeFile("loop.html", "<meta http-equiv=\"refresh\" content=\"1; url=loop.html\">");
    const std::string base = "http://" + fc.hostPort();
    fc.writeFile("abs.html", "<meta http-equiv=\"refresh\" content=\"0; url=" + base + "\">");

    struct Case {
        const char* path;
        int32_t code;
    };
    // A server error is handed on as its status, and a login form gives 0, the same as a skipped
    // probe. In "/sub/near.html?x=/y" the slash in the query must not be taken for the end of the
    // directory: far.html has to resolve to /sub/far.html.
    const Case cases[] = {
        {"/vesk.html", HTML_PROBE_APPLET_VESK},
        {"/zr9.html", HTML_PROBE_APPLET_ZR9},
        {"/five.html", HTML_PROBE_APPLET_5},
        {"/other.html", HTML_PROBE_APPLET},
        {"/foreign.html", HTML_PROBE_OTHER},
        {"/login.html", 0},
        {"/open.html", HTML_PROBE_OTHER},
        {"/search.html", HTML_PROBE_OTHER},
        {"/plain.html", HTML_PROBE_OTHER},
        {"/empty.html", HTML_PROBE_EMPTY},
        {"/missing.html", 404},
        {"", HTML_PROBE_APPLET_ZR9}, // a '/' is added after the host
        {"/sub/up.html", HTML_PROBE_APPLET_VESK},
        {"/sub/near.html?x=/y", HTML_PROBE_APPLET_5},
        {"/abs.html", HTML_PROBE_APPLET_ZR9},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.code, HTML_probeUrl((base + c.path).c_str())) << c.path;

    // A relative URL is made absolute against the current page first.
    useServer(fc.hostPort());
    VM_setBasePath("sub/");
    // Two steps are needed: near.html becomes /sub/near.html through the base path, and its
    // refresh then leads to far.html with the quadrel5 applet.
    EXPECT_EQ(HTML_PROBE_APPLET_5, HTML_probeUrl("near.html"));

    // A page that refreshes to itself is followed five times, then given up.
    fc.clearLog();
    EXPECT_EQ(HTML_PROBE_OTHER, HTML_probeUrl((base + "/loop.html").c_str()));
    // The first request and one for each refresh followed make 1 + 5 = 6. The log was cleared just
    // before, so the earlier probes do not count.
    EXPECT_EQ(1u + HTML_PROBE_MAX_REFRESH, fc.requestCount());
}

TEST_F(HtmlTest, ProbeBufferIsBounded)
{
    FC_Controller fc;
    ASSERT_EQ(1, fc.start());
    // The applet lies beyond the 4095 bytes that are kept.
    fc.writeFile("big.html", std::string(5000, ' ') + appletPage("quadrelVeskApplet.class", ""));
    // Here the class name ends at byte 4051, inside the part that is kept. The page is 4105 bytes
    // long, so the cut falls in the closing tags and does no harm. The probe also needs no
    // ProjectName, unlike the scan.
    fc.writeFile("edge.html", std::string(4000, ' ') + appletPage("quadrelVeskApplet.class", ""));
    const std::string base = "http://" + fc.hostPort();
    EXPECT_EQ(HTML_PROBE_OTHER, HTML_probeUrl((base + "/big.html").c_str()));
    EXPECT_EQ(HTML_PROBE_APPLET_VESK, HTML_probeUrl((base + "/edge.html").c_str()));
}

} // namespace
