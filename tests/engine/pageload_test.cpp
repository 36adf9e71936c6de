// Page loading: the URL helpers, the start page read from the fake controller over HTTP and from a
// local folder, the main page drawn into the memory bitmap with its background page, page jumps,
// the page cache, the background chain limit, the RAM-disk-full repeat and the message screens.
#include "engine/view/load.h"

#include "comm/cmyhttp.h"
#include "comm/html.h"
#include "comm/sock.h"
#include "comm/srvr.h"
#include "engine/dialogs/msgscreen.h"
#include "engine/objects/ob.h"
#include "engine/values/co.h"
#include "engine/values/src.h"
#include "engine/values/tcr.h"
#include "engine/view/vm.h"
#include "graphics/gw.h"
#include "platform/gdi.h"
#include "platform/os.h"
#include "platform/window.h"
#include "runtime/cfg_file.h"
#include "runtime/cfg_keys.h"
#include "runtime/err.h"
#include "runtime/fs.h"
#include "runtime/lr.h"
#include "runtime/lf.h"
#include "runtime/log.h"
#include "runtime/mem.h"
#include "runtime/ramdisk.h"
#include "runtime/str.h"
#include "tests/support/engine_env.h"
#include "tests/support/fake_controller.h"
#include "tests/support/teq_writer.h"
#include "tests/support/teq_writer_painters.h"
#include "tests/support/teq_writer_records.h"
#include "shell/win.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int32_t kRed = 0x0000FF; // 0x00BBGGRR
// TW_Rgb lists red first, these constants hold it in the low byte: a page filled with {0, 0, 255}
// reads back as 0xFF0000.
constexpr int32_t kBlue = 0xFF0000;
constexpr int32_t kGreen = 0x00FF00;
constexpr int32_t kWhite = 0xFFFFFF;

// A page of 320 x 240 with one filled rectangle, optionally naming a background page. Background
// pages carry neither a size nor a background colour.
std::string rectPage(TW_Rgb fill, int32_t x, int32_t y, int32_t w, int32_t h, const std::string& background = "",
                     bool layer = false)
{
    TW_Buffer page = TW_newPage(105);
    if (!layer) {
        TW_pageSize(page, 320, 240);
        TW_backgroundColor(page, {255, 255, 255});
    }
    if (!background.empty())
        TW_layerPageName(page, TW_LAYER_BACKGROUND, background);
    // The colour is written ahead of the rectangle because page records take effect in stream
    // order.
    TW_fillColor(page, fill);
    TW_rectangle(page, TW_makePainterHeader(TW_CLASS_XRECTANGLE, x, y, w, h), TW_PainterRecord{});
    TW_end(page);
    // EXPECT is needed here, as ASSERT only works in functions that return void. The page is
    // returned even if the writer reported a fault.
    EXPECT_TRUE(TW_ok(page)) << page.fault;
    // Built from iterators, since the page is binary and a zero byte would end a C string early.
    return std::string(page.bytes.begin(), page.bytes.end());
}

// Nothing is escaped, so neither text may contain a double quote.
std::string param(const std::string& name, const std::string& value)
{
    return "<param name=\"" + name + "\" value=\"" + value + "\">\r\n";
}

// The extra parameters go before the closing tag. With both file indexes at "0" the main page is
// the project name plus ".teq"; with a last index of "3" pages carry numbers, as in proj1.teq.
std::string startPage(const std::string& project, const std::string& more = "", const std::string& last = "0")
{
    return "<html><body>\r\n<APPLET code=\"quadrelVeskApplet.class\" width=\"320\" height=\"240\">\r\n" +
           param("ProjectName", project) + param("LastFileIndex", last) + param("FirstFileIndex", "0") +
           param("MessageBox", "box.teq") + more + "</applet></body></html>\r\n";
}

// Reads the memory bitmap, which changes only on a redraw: after a load, draw() has to run first.
// The value has the 0x00BBGGRR order of the colour constants.
int32_t pixel(int32_t x, int32_t y)
{
    return PG_getPixel(GW_state()->memDc, x, y);
}

// Returns the container's text as a std::string, so comparisons go by content and no test depends
// on the local buffer.
std::string container(const char* name)
{
    char value[CO_VALUE_SIZE];
    CO_readValue(name, value);
    return value;
}

// The standard pages are laid out for pixel probes. demo.teq fills x 20 to 120, y 20 to 80 in red;
// back.teq fills x 60 to 160, y 40 to 100 in blue. So (70, 50) lies in both and shows which is on
// top, (150, 90) lies only in the blue one, and (240, 175) only in the green rectangle of
// second.teq.
class PageLoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // With the test clock, waits take an exact number of ticks, which the message screen tests
        // compare with whole steps.
        POS_setTestClock(1, 9000000);
        // The defaults come before the settings below, which would otherwise be lost.
        CFG_setDefaults();
        g_cfg.debug_level = 0;
        g_cfg.config_page[0] = '\0'; // failures show their screens and the run goes on
        g_cfg.prompt_url = 0;
        // With the page cache off each load shows up as a request. Tests of the cache or the
        // preloader switch it on before they open a page.
        g_cfg.teq_cache = 0;
        g_cfg.remote_mode = 0;
        g_cfg.inactivity_to_sec = 0;
        g_cfg.inactivity_pts_ms = 0;
        // The base folder and the RAM disk size outlast a test, so both are remembered here and
        // put back in TearDown.
        savedBase_ = LF_localBaseDir();
        savedRamKb_ = g_cfg.mem_ramdisk_kb; // kept by CFG_setDefaults
        EE_setUpLoad();
        // A failed ASSERT in SetUp keeps the test body from running, so no test goes on without a
        // controller.
        ASSERT_EQ(1, fc_.start());
        fc_.writeFile("dir/start.html", startPage("demo"));
        fc_.writeFile("dir/demo.teq", rectPage({255, 0, 0}, 20, 20, 100, 60, "back.teq"));
        // Written as a layer page: no size and no background colour of its own.
        fc_.writeFile("dir/back.teq", rectPage({0, 0, 255}, 60, 40, 100, 60, "", true));
        fc_.writeFile("dir/second.teq", rectPage({0, 255, 0}, 200, 150, 80, 50));
        fc_.writeFile("dir/box.teq", rectPage({0, 0, 0}, 0, 0, 10, 10));
    }
    void TearDown() override
    {
        EE_tearDownLoad();
        if (!savedBase_.empty())
            LF_setLocalBaseDir(savedBase_.c_str());
        POS_setTestClock(0, 0);
        CFG_setDefaults();
        // Has to come before the RAM disk reset, because the next disk is made with the size set
        // here.
        g_cfg.mem_ramdisk_kb = savedRamKb_;
        RA_testReset(); // the next use makes a RAM disk of the usual size again
    }

    // The controller's host and port are asked for at each call, so addresses in expectations have
    // to be built from this and not written out.
    std::string url(const std::string& path) const { return "http://" + fc_.hostPort() + "/" + path; }

    // The requests since the last call, as "METHOD target".
    std::vector<std::string> takeRequests()
    {
        std::vector<std::string> out;
        for (const FC_Request& r : fc_.requests())
            out.push_back(r.method + " " + r.target);
        // Clearing the log after reading makes each call return only what was requested since the
        // one before.
        fc_.clearLog();
        return out;
    }

    // Files the start page and performs the load; the page is then drawn.
    void open(const std::string& start)
    {
        // This only files a request; the load itself happens in VM_dispatchPageRequest. Tests that
        // look at the state in between call the two themselves.
        VM_loadHtmlFile(start.c_str());
        // A failed ASSERT leaves only this helper, and the test body still goes on.
        ASSERT_EQ(VM_LOAD_START_PAGE, VM_view()->pageRequest);
        ASSERT_EQ(1, VM_dispatchPageRequest());
        draw();
    }
    static void draw()
    {
        // Asks for the whole page to be drawn, so the probes see no remains of an earlier picture.
        VM_view()->fullRedraw = 1;
        VM_redrawLocked();
    }
    static void jump(const char* name)
    {
        VM_gotoPage("test", name);
        // The result is not checked, because some tests jump to pages that must not load and then
        // look at the error text and the old page.
        VM_dispatchPageRequest();
        draw();
    }

    FC_Controller fc_;
    std::string savedBase_;
    uint32_t savedRamKb_ = 0;
};

// ---- URL helpers ----

TEST_F(PageLoadTest, SplitUrlFindsTheBasePathAndTheFileName)
{
    // The path is appended to the host to form the URL; base and file are the two parts expected
    // back.
    struct Case {
        const char* path;
        const char* base;
        const char* file;
    };
    // The base path loses its leading '/' and keeps the one at its end. A last part without a dot,
    // as in "/dir", counts as a folder unless a query follows. The fragment after '#' is dropped,
    // while a '/' inside a query does not split the name: "/a/b.html?x=1/y#top" gives "a/" and
    // "b.html?x=1/y".
    const Case cases[] = {
        {"/dir/sub/../page.html", "dir/", "page.html"},
        {"/dir", "dir/", ""},
        {"/v1.2/page.html", "v1.2/", "page.html"},    // a dot in a directory name
        {"/dir/start?x=1", "dir/", "start?x=1"},      // a query: the file follows the last '/'
        {"/a/b.html#top", "a/", "b.html"},
        {"/a/b.html?x=1/y#top", "a/", "b.html?x=1/y"},
        {"/x/y/", "x/y/", ""},
        {"/x/..", "", ""},
        {"", "", ""},
        {"/", "", ""},
    };
    const std::string host = "127.0.0.1:8080";
    for (const Case& c : cases) {
        std::string u = "http://" + host + c.path;
        const char* file = VM_splitUrl(u.c_str());
        ASSERT_NE(nullptr, file) << u;
        EXPECT_STREQ(c.file, file) << u;
        EXPECT_STREQ(c.base, VM_pageBasePath()) << u;
        EXPECT_EQ(host, VM_serverName()) << u;
        // The start URL text stays as given, with its ".." steps and fragment, though the base
        // path is already resolved.
        EXPECT_STREQ(c.path, VM_startUrlText()) << u;
    }
}

TEST_F(PageLoadTest, SplitUrlRefusesWhatDoesNotFitAndUnresolvableHosts)
{
    // Gives the module a known state, so the refusals below can be seen to leave it alone.
    ASSERT_NE(nullptr, VM_splitUrl("http://127.0.0.1:8080/keep/page.html"));
    // One URL is too long in its folder, the other in its file name; each part has a limit of its
    // own.
    const std::string longDir = "http://127.0.0.1:8080/" + std::string(1100, 'd') + "/page.html";
    const std::string longFile = "http://127.0.0.1:8080/dir/" + std::string(300, 'f') + ".html";
    EXPECT_EQ(nullptr, VM_splitUrl(longDir.c_str()));
    EXPECT_EQ(nullptr, VM_splitUrl(longFile.c_str()));
    EXPECT_STREQ("keep/", VM_pageBasePath()) << "a refused URL changes nothing";

    // The top-level name "invalid" is reserved and never resolves, so the lookup fails on any
    // network.
    EXPECT_EQ(nullptr, VM_splitUrl("http://no-such-host.invalid/dir/page.html"));
    EXPECT_EQ(SOCK_ERROR_UNRESOLVED, VM_resolveError());
    EXPECT_STREQ("keep/", VM_pageBasePath());
    EXPECT_STREQ("127.0.0.1:8080", VM_serverName());

    // An error word left by an earlier request does not make an empty host unresolvable.
    SOCK_setLastError(SOCK_ERROR_UNRESOLVED);
    // An empty host means local pages. VM_setServer returns 0 for it just as for a failure, so
    // only VM_resolveError tells the two apart.
    EXPECT_EQ(0, VM_setServer("", "start.html"));
    EXPECT_EQ(0, VM_resolveError());
    EXPECT_STREQ("", VM_serverName());
    EXPECT_EQ("0", container("IsWebBrowser"));
}

TEST_F(PageLoadTest, LocalNamesResolveAgainstTheBasePathAndStayBelowTheRoot)
{
    struct Case {
        const char* base;
        const char* name;
        const char* joined; // the name afterwards; null: refused
        const char* newBase;
        const char* file;
    };
    // The base path is put before a relative name: "proj/" and "./sub/start.html" give
    // "proj/sub/start.html", which also becomes the new base. A leading '/' starts at the root
    // instead and stays in the name but not in the base. Backslashes turn into slashes. A ".."
    // that climbs out is refused even where "proj/" would leave room for one step.
    const Case cases[] = {
        {"proj/", "start.html", "proj/start.html", "proj/", "start.html"},
        {"proj/", "./sub/start.html", "proj/sub/start.html", "proj/sub/", "start.html"},
        {"proj/", "/top/s.html", "/top/s.html", "top/", "s.html"},
        {"", "a\\b.html", "a/b.html", "a/", "b.html"},
        {"proj/", "../x.html", nullptr, "proj/", ""},
        {"", "/../x.html", nullptr, "", ""},
        {"", "page.teq", nullptr, "", ""}, // not a page URL
    };
    for (const Case& c : cases) {
        VM_setBasePath(c.base);
        char name[VM_PATH_SIZE];
        // VM_resolvePage writes the joined name back into its argument, so it needs a buffer of
        // its own and not the literal.
        STR_copyMax(c.name, sizeof name, name);
        const char* file = VM_resolvePage(name, sizeof name, 1);
        if (!c.joined) {
            EXPECT_EQ(nullptr, file) << c.name;
            // A refusal leaves the base path as it was set.
            EXPECT_STREQ(c.newBase, VM_pageBasePath()) << c.name;
            continue;
        }
        ASSERT_NE(nullptr, file) << c.name;
        EXPECT_STREQ(c.joined, name) << c.name;
        EXPECT_STREQ(c.newBase, VM_pageBasePath()) << c.name;
        EXPECT_STREQ(c.file, file) << c.name;
    }
    // A join that does not fit is refused, never cut.
    VM_setBasePath((std::string(1000, 'b') + "/").c_str());
    // The name fits its buffer alone but not with the 1001 characters of the base path in front.
    char name[VM_PATH_SIZE] = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.html";
    EXPECT_EQ(nullptr, VM_resolvePage(name, sizeof name, 1));
    EXPECT_STREQ("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.html", name);
}

TEST_F(PageLoadTest, UrlEncodingAndComposedUrls)
{
    struct Case {
        const char* text;
        const char* encoded;
    };
    // A blank becomes '+', control and reserved characters become '%' and two lower-case hex
    // digits. The '/' and bytes above 7F pass unchanged, so UTF-8 names stay as they are.
    const Case cases[] = {
        {"a b&c", "a+b%26c"},
        {"\r\n\x7f", "%0d%0a%7f"},
        {"\"#%&'+;<=>?\\`{|}", "%22%23%25%26%27%2b%3b%3c%3d%3e%3f%5c%60%7b%7c%7d"},
        {"p\xc3\xa4ge/1.teq", "p\xc3\xa4ge/1.teq"},
    };
    for (const Case& c : cases) {
        char out[128];
        // A null buffer of size 0 only measures. The returned length leaves out the closing zero,
        // so a caller has to add one byte.
        EXPECT_EQ(static_cast<int32_t>(std::strlen(c.encoded)), VM_urlEncode(nullptr, 0, c.text)) << c.text;
        EXPECT_EQ(static_cast<int32_t>(std::strlen(c.encoded)), VM_urlEncode(out, sizeof out, c.text)) << c.text;
        EXPECT_STREQ(c.encoded, out);
    }
    char small[5];
    // "a&b" grows to "a%26b", five characters and a closing zero, one more than the buffer holds.
    // The result is then emptied, not cut.
    EXPECT_EQ(-1, VM_urlEncode(small, sizeof small, "a&b"));
    EXPECT_STREQ("", small);

    ASSERT_NE(nullptr, VM_splitUrl("http://127.0.0.1:8080/dir/start.html"));
    char out[VM_PATH_SIZE];
    EXPECT_GT(VM_makeAbsoluteUrl(out, "sub\\other.html", sizeof out), 0);
    EXPECT_STREQ("http://127.0.0.1:8080/dir/sub/other.html", out);
    // A name with a leading '/' is taken over as it is, without server or base path.
    EXPECT_GT(VM_makeAbsoluteUrl(out, "/root.html", sizeof out), 0);
    EXPECT_STREQ("/root.html", out);
    char tiny[20];
    EXPECT_EQ(-1, VM_makeAbsoluteUrl(tiny, "page.html", sizeof tiny));
    EXPECT_STREQ("", tiny);

    EXPECT_STREQ("http://127.0.0.1:8080/dir/my+page%26.teq", VM_composePageUrl("my page&.teq"));
    // 26 characters of prefix and 250 of name make 276, past the limit. The answer is an empty
    // text, not null.
    EXPECT_STREQ("", VM_composePageUrl(std::string(250, 'x').c_str())) << "256 characters or more";
    char server[VM_URL_SIZE];
    // With null as the second argument the address is built on the current server and base path,
    // and the blank is encoded as in page URLs.
    EXPECT_GT(VM_composeServerUrl(server, nullptr, "cgi-bin/a b"), 0);
    EXPECT_STREQ("http://127.0.0.1:8080/dir/cgi-bin/a+b", server);
    VM_setUseHttps(1);
    EXPECT_STREQ("https://127.0.0.1:8080/dir/a.teq", VM_composePageUrl("a.teq"));
    // The setting is global to the module and would change the URLs expected below.
    VM_setUseHttps(0);

    // The shell leaves the server with SRVR_SetServer("") before it opens a local start page.
    SRVR_SetServer("");
    EXPECT_GT(VM_makeAbsoluteUrl(out, "start.html", sizeof out), 0);
    EXPECT_STREQ("start.html", out);

    // Without a server the page name becomes a file path, so its blank is not turned into '+' as
    // it was for the same kind of name over HTTP.
    VM_setServer("", "");
    VM_setBasePath("proj/");
    EXPECT_STREQ("proj/a b.teq", VM_composePageUrl("a b.teq")) << "local pages: base path and name";
    // A server address cannot be formed without a server, which gives 0 rather than the -1 for a
    // buffer that is too small.
    EXPECT_EQ(0, VM_composeServerUrl(server, nullptr, "x"));
}

TEST_F(PageLoadTest, RemoveDotDotSteps)
{
    struct Case {
        const char* in;
        const char* out;
    };
    // Each ".." takes the folder before it along: "a/b/../../c" loses "b", then "a", and leaves
    // "c". A leading ".." has nothing to remove and is dropped. Text after '?' is not touched, and
    // two dots inside a name are no step.
    const Case cases[] = {
        {"dir/sub/../page.html", "dir/page.html"}, {"../a/b", "a/b"},
        {"a/b/../../c", "c"},                      {"a/../b?x=../y", "b?x=../y"},
        {"a..b/c", "a..b/c"},
    };
    for (const Case& c : cases) {
        char text[64];
        // The steps are removed in place, so the literal has to be copied first.
        STR_copyMax(c.in, sizeof text, text);
        VM_removeDotDot(text);
        EXPECT_STREQ(c.out, text) << c.in;
    }
}

// ---- Over HTTP from the fake controller ----

TEST_F(PageLoadTest, StartPageLoadsTheMainPageOverItsBackgroundPage)
{
    open(url("dir/start.html"));
    // The order matters: the message box page is fetched while the start page is handled, and the
    // background page only once demo.teq has named it.
    EXPECT_EQ((std::vector<std::string>{"GET /dir/start.html", "GET /dir/box.teq", "GET /dir/demo.teq",
                                        "GET /dir/back.teq"}),
              takeRequests());
    EXPECT_EQ(VM_PAGE_DRAWN, VM_view()->pageState.load());
    EXPECT_STREQ("demo", VM_projectName());
    EXPECT_STREQ("demo.teq", VM_loadedPageName());
    EXPECT_EQ("demo.teq", container("@CURRENT_PAGE"));
    EXPECT_EQ(url("dir/start.html"), container("@CURRENT_URL"));
    EXPECT_EQ("1", container("IsWebBrowser"));
    EXPECT_EQ("141", container("Corvlet.VERSION"));
    EXPECT_STREQ("dir/", VM_pageBasePath());
    EXPECT_EQ(1, VM_messageBoxEnabled());
    EXPECT_STREQ("box.teq", VM_messageBoxName());

    const ObjectTable* table = OB_table();
    // One object from each page. The table holds the background page's objects first, and later
    // entries are drawn over earlier ones.
    ASSERT_EQ(2, table->count);
    EXPECT_EQ(1, table->backgroundCount);
    EXPECT_EQ(60, table->objects[0]->x) << "the background page's object lies below the page's";
    EXPECT_EQ(kRed, pixel(70, 50)) << "the page's rectangle over the background";
    EXPECT_EQ(kBlue, pixel(150, 90)) << "the background page's rectangle";
    EXPECT_EQ(kWhite, pixel(300, 220));
}

TEST_F(PageLoadTest, PageJumpsKeepCurrentAndLastPageAndUseTheCache)
{
    g_cfg.teq_cache = 1;
    open(url("dir/start.html"));
    // Empties the log of the start page's requests, so the next check sees those of the jump
    // alone.
    takeRequests();

    jump("  second"); // blanks skipped, ".teq" appended
    EXPECT_EQ((std::vector<std::string>{"GET /dir/second.teq"}), takeRequests());
    EXPECT_EQ(kGreen, pixel(240, 175));
    EXPECT_EQ(kWhite, pixel(70, 50)) << "the first page is gone";
    EXPECT_EQ("second.teq", container("@CURRENT_PAGE"));
    EXPECT_EQ("demo.teq", container("@LAST_PAGE"));

    jump("@RELOAD");
    EXPECT_EQ("second.teq", container("@CURRENT_PAGE"));
    // A reload is no page change: the last page stays demo.teq instead of becoming second.teq.
    EXPECT_EQ("demo.teq", container("@LAST_PAGE"));

    // The jump back needs demo.teq and back.teq, and both must come from the cache, so the log
    // stays empty.
    jump("demo.teq");
    EXPECT_TRUE(takeRequests().empty()) << "cached pages are not fetched again";
    EXPECT_EQ(kRed, pixel(70, 50));
    EXPECT_EQ(kBlue, pixel(150, 90));
    EXPECT_EQ("demo.teq", container("@CURRENT_PAGE"));
    EXPECT_EQ("second.teq", container("@LAST_PAGE"));
}

TEST_F(PageLoadTest, RelativeUrlAndMetaRefreshLeadToTheStartPage)
{
    fc_.writeFile("refresh.html",
                  "<html><head><meta http-equiv=\"refresh\" content=\"0; url=dir/start.html\"></head></html>\r\n");
    VM_loadHtmlFile(url("refresh.html").c_str());
    // This dispatch loads refresh.html only. Its refresh tag files a new request, which has to be
    // dispatched in its turn below.
    ASSERT_EQ(1, VM_dispatchPageRequest());
    ASSERT_EQ(VM_LOAD_START_PAGE, VM_view()->pageRequest) << "the refresh requests its target";
    EXPECT_EQ(url("dir/start.html"), VM_pageName());
    VM_dispatchPageRequest();
    draw();
    EXPECT_EQ(kRed, pixel(70, 50));
    EXPECT_EQ("demo.teq", container("@CURRENT_PAGE"));

    // A relative URL resolves against the base path of the page shown.
    fc_.writeFile("dir/other.html", startPage("second"));
    takeRequests();
    VM_loadHtmlFile("other.html");
    // The name is already absolute before anything is dispatched, so resolving happens when the
    // request is filed.
    EXPECT_EQ(url("dir/other.html"), VM_pageName());
    VM_dispatchPageRequest();
    draw();
    EXPECT_EQ((std::vector<std::string>{"GET /dir/other.html", "GET /dir/box.teq", "GET /dir/second.teq"}),
              takeRequests());
    EXPECT_EQ(kGreen, pixel(240, 175));
}

TEST_F(PageLoadTest, MissingMainPageIsReportedAndShowsFailedToLoad)
{
    fc_.writeFile("dir/lost.html", startPage("nothere"));
    // The start page itself loads, so the checks inside open() hold although its main page does
    // not exist.
    open(url("dir/lost.html"));
    EXPECT_NE(std::string::npos, std::string(ERR_pendingText()).find("File not found: nothere.teq"))
        << ERR_pendingText();
    // Nothing of the failed page may stay on the heap, yet @CURRENT_PAGE names it, since there is
    // no older page to keep.
    EXPECT_EQ(0u, MU_heapUsed(MU_HEAP1));
    EXPECT_EQ("nothere.teq", container("@CURRENT_PAGE"));

    // A redraw request served during the period wait would clear the page again before the probe.
    VM_view()->redrawRequest = 0;
    VM_runCycle(); // nothing loaded: the message screen with the page name
    int title = 0;
    int name = 0;
    // Text lines are 15 pixels high: the title is looked for in rows 15 to 29 and the name in rows
    // 45 to 59.
    for (int32_t y = 0; y < 70; ++y) {
        for (int32_t x = 0; x < 640; ++x) {
            int32_t p = pixel(x, y);
            // The comparison counts as 0 or 1, so the sum is the number of matching pixels. More
            // than 20 show that text is there without tying the test to one font.
            title += p == 0x0000CC && y >= 15 && y < 30;
            name += p == 0x000000 && y >= 45 && y < 60;
        }
    }
    EXPECT_GT(title, 20) << "\"Failed to load!\" on the first line";
    EXPECT_GT(name, 20) << "the page name on the third line";
}

TEST_F(PageLoadTest, InvalidStartPageShowsItsScreenForThreeSecondsAndEndsTheRun)
{
    fc_.writeFile("dir/bad.html", "<html><body>no applet here</body></html>\r\n");
    // Taken before the load because the screen blocks inside VM_dispatchPageRequest. With the test
    // clock the difference is exactly repeats times step.
    const uint32_t t0 = POS_ticks();
    VM_loadHtmlFile(url("dir/bad.html").c_str());
    VM_dispatchPageRequest();
    EXPECT_EQ(static_cast<uint32_t>(VM_MESSAGE_REPEATS * VM_MESSAGE_STEP_MS), POS_ticks() - t0);
    EXPECT_EQ(1, VM_view()->abortRun);
    EXPECT_EQ(VM_ERROR_INVALID_HTML, VM_errorKind());
    // The screen has given its flag and dialog name back, but its picture stays in the bitmap,
    // where the loop below finds the title.
    EXPECT_EQ(0, VM_view()->messageScreen);
    EXPECT_STREQ("", VM_view()->dialogName);
    int title = 0;
    for (int32_t x = 0; x < 640; ++x)
        for (int32_t y = 15; y < 30; ++y)
            title += pixel(x, y) == VM_MESSAGE_TITLE_COLOR;
    EXPECT_GT(title, 20) << "\"Invalid HTML file!\"";
}

// The RAM disk runs out during a page download: the load is repeated once after the purge, then
// fails like a missing page while the old page stays.
// A start page whose controller is down abandons the run in the cycle that tried it: its screen is
// not replaced by "Failed to load!" and the page it never loaded is no critical error.
TEST_F(PageLoadTest, AStartPageOfAControllerThatIsDownEndsTheRunInItsCycle)
{
    char tmpl[] = "/tmp/corvane-pageload-XXXXXX";
    // mkdtemp replaces the X characters in the array itself, so the template cannot be a constant.
    // A folder of its own keeps other logs out of the search below.
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    const std::string logDir = std::string(tmpl) + "/";
    const std::string savedAppDir = LF_appDir();
    // The folder is set before the log is reset and enabled, so the log file is created there.
    LF_setAppDir(logDir.c_str());
    LOG_testReset();
    g_cfg.debug_level = 1;
    LOG_setEnabled(1);
    // Built while the controller still runs, since host and port are asked from it.
    const std::string downUrl = url("dir/start.html");
    fc_.stop();
    VM_loadHtmlFile(downUrl.c_str());
    // One cycle both tries the load and gives the run up; 0 tells the caller not to go on.
    EXPECT_EQ(0, VM_runCycle());
    EXPECT_EQ(1, VM_view()->abortRun);
    EXPECT_EQ(VM_ERROR_CONNECTION, VM_errorKind());
    // The log is closed before it is read, so that buffered lines are in the file.
    LOG_close();
    std::ifstream in(logDir + "DVK_Corvane_Log.txt", std::ios::binary);
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(std::string::npos, log.find("File not found: " + downUrl)) << log;
    EXPECT_EQ(std::string::npos, log.find("Critical error")) << log;
    LOG_setEnabled(0);
    LOG_testReset();
    g_cfg.debug_level = 0;
    LF_setAppDir(savedAppDir.c_str());
    std::system(("rm -rf '" + logDir + "'").c_str());
}

// A stop of the engine ends a message screen after its current step: the window, which waits for
// the engine, is not kept waiting for the whole screen.
TEST_F(PageLoadTest, AStopEndsAMessageScreenEarly)
{
    // The callback is passed as a plain function pointer, which a lambda can become only without
    // captures, so the counter has to be static. It is set to zero for repeated runs in one
    // process.
    static int s_draws;
    s_draws = 0;
    const uint32_t t0 = POS_ticks();
    VM_showMessagePage([](const char*, const char*) {
        // The callback runs once in each step. The stop comes during the second draw, and that
        // step still waits its time, hence two draws and two steps on the clock.
        if (++s_draws == 2)
            VM_setRunning(0);
    }, "Connection Failed!", "");
    EXPECT_EQ(2, s_draws);
    EXPECT_EQ(static_cast<uint32_t>(2 * VM_MESSAGE_STEP_MS), POS_ticks() - t0);
    EXPECT_EQ(0, VM_view()->messageScreen);
}

// The frame page of the page area fits the main window to its size.
TEST_F(PageLoadTest, TheFramePageFitsTheWindowToItsSize)
{
    // Static for the same reason as the counter above: the hook is a plain function pointer and
    // its lambda cannot capture.
    static int32_t s_fitW, s_fitH;
    s_fitW = s_fitH = 0;
    // The braces set the other hooks to null, so only the fit is observed.
    WIN_ShellHooks hooks{};
    hooks.fitToPage = [](int32_t w, int32_t h) {
        s_fitW = w;
        s_fitH = h;
    };
    WIN_setShellHooks(&hooks);
    // A copy of the whole profile, since the test puts its own frame page name into it.
    const ProfileBlock savedProfile = g_profile;
    g_cfg.kiosk = 5;
    LF_setLocalBaseDir((fc_.root() + "/dir").c_str());
    fc_.writeFile("dir/frame.teq", rectPage({0, 0, 255}, 0, 0, 320, 30));
    STR_copyMax("frame.teq", sizeof g_profile.background_teq, g_profile.background_teq);
    // The folder, the page file and the profile entry have to be in place by now, because the
    // frame page is read during this call.
    VM_clearAll(); // loads the frame page
    ASSERT_GT(OB_table()->firstPageObject, 0) << "the frame page was loaded";
    // The events have to be processed here for the fit to run at all. The limit of 100 rounds
    // turns a missing fit into a failed check instead of an endless wait.
    for (int i = 0; i < 100 && s_fitW == 0; i++)
        QCoreApplication::processEvents(); // the fit runs on the GUI thread
    EXPECT_EQ(320, s_fitW);
    // 240 is the height of the page, not the 30 of the rectangle on it, so the fit goes by the
    // page size.
    EXPECT_EQ(240, s_fitH);
    // The frame page is given up again, as the next one would replace it.
    ObjectTable* table = OB_table();
    // The frame page's objects are those below firstPageObject. The mark is read for the loop's
    // start and may be cleared only afterwards.
    for (int32_t id = table->firstPageObject - 1; id >= 0; --id)
        OB_RemoveObj(id);
    table->firstPageObject = 0;
    MU_unpinHeap1();
    g_profile = savedProfile;
    // The hooks are a local variable, so they are taken out before it goes out of scope.
    WIN_setShellHooks(nullptr);
}

TEST_F(PageLoadTest, RamDiskFullRepeatsTheLoadOnceThenKeepsTheOldPage)
{
    g_cfg.mem_ramdisk_kb = 32;
    // The size applies only when a RAM disk is made, so the old one is dropped first.
    RA_testReset();
    TW_Buffer big = TW_newPage(105);
    TW_pageSize(big, 320, 240);
    // The no-ops draw nothing; they only make the page larger than the 32 KB disk.
    for (int i = 0; i < 60000; ++i)
        TW_noOp(big);
    TW_end(big);
    ASSERT_TRUE(TW_ok(big));
    fc_.writeFile("dir/big.teq", std::string(big.bytes.begin(), big.bytes.end()));
    open(url("dir/start.html"));
    ASSERT_EQ(kRed, pixel(70, 50));
    takeRequests();

    VM_gotoPage("test", "big");
    // The first attempt fails in here. It leaves the request standing instead of reporting a
    // missing page at once.
    VM_dispatchPageRequest();
    EXPECT_EQ(VM_LOAD_PAGE, VM_view()->pageRequest) << "requested again for after the purge";
    VM_runCycle(); // purges the cached pages, repeats the load, redraws
    EXPECT_EQ(0, VM_view()->pageRequest) << "not requested a third time";
    // Exactly two requests: the purge makes room, but the page is larger than the whole disk and
    // fails again.
    EXPECT_EQ((std::vector<std::string>{"GET /dir/big.teq", "GET /dir/big.teq"}), takeRequests());
    const std::string reports = ERR_pendingText();
    EXPECT_NE(std::string::npos, reports.find("Out of memory in Ramdisk!")) << reports;
    EXPECT_NE(std::string::npos, reports.find("File not found: big.teq")) << reports;
    EXPECT_EQ("demo.teq", container("@CURRENT_PAGE"));
    EXPECT_EQ(kRed, pixel(70, 50)) << "the old page stays";
    // The table still holds one object of demo.teq and one of back.teq, so the failed load did not
    // clear it.
    EXPECT_EQ(2, OB_table()->count);
}

// The project preloader (teq_cache 2) fetches every page the start page and the pages name, then
// shows the main page from the cache.
TEST_F(PageLoadTest, PreloaderFetchesTheProjectBeforeTheMainPage)
{
    g_cfg.teq_cache = 2;
    // The second page is named only by the start page; back.teq and third.teq are named only
    // inside demo.teq.
    fc_.writeFile("dir/start.html", startPage("demo", param("TEQ1NAME", "second.teq")));
    TW_PainterRecord jumps;
    // The jump action names "third" without an ending, and third.teq has to be fetched for it, so
    // the preloader completes names as a jump does.
    jumps.actions.push_back(TW_makeAction(TW_TRIGGER_RELEASE, 2, TW_makeTextParam(0, TW_KIND_TEQINDEX, ""),
                                          TW_makeTextParam(0, TW_KIND_STRING, "third")));
    TW_Buffer page = TW_newPage(105);
    TW_pageSize(page, 320, 240);
    TW_layerPageName(page, TW_LAYER_BACKGROUND, "back.teq");
    TW_fillColor(page, {255, 0, 0});
    TW_rectangle(page, TW_makePainterHeader(TW_CLASS_XRECTANGLE, 20, 20, 100, 60), jumps);
    TW_end(page);
    ASSERT_TRUE(TW_ok(page)) << page.fault;
    fc_.writeFile("dir/demo.teq", std::string(page.bytes.begin(), page.bytes.end()));
    fc_.writeFile("dir/third.teq", rectPage({0, 255, 0}, 0, 0, 10, 10));

    VM_loadHtmlFile(url("dir/start.html").c_str());
    VM_dispatchPageRequest();
    std::vector<std::string> fetched = takeRequests();
    // A count of exactly one also proves that no page is fetched twice, however many places name
    // it.
    for (const char* name : {"GET /dir/demo.teq", "GET /dir/back.teq", "GET /dir/second.teq", "GET /dir/third.teq"})
        EXPECT_EQ(1, std::count(fetched.begin(), fetched.end(), std::string(name))) << name;
    EXPECT_EQ(0, VM_preloading());
    ASSERT_EQ(VM_LOAD_PAGE, VM_view()->pageRequest) << "the main page is requested at the end";
    EXPECT_EQ("demo.teq", std::string(VM_pageName()));

    // Runs the request that the preloader left behind; only now is the main page built.
    VM_dispatchPageRequest();
    draw();
    EXPECT_TRUE(takeRequests().empty()) << "served from the RAM disk";
    EXPECT_EQ(kRed, pixel(70, 50));
    EXPECT_EQ(kBlue, pixel(150, 90));
}

// ---- From a local folder ----

TEST_F(PageLoadTest, LocalStartPageFromAFolder)
{
    // From here on names without a server are read from the controller's folder on disk, so the
    // same page files serve both transports.
    LF_setLocalBaseDir((fc_.root() + "/dir").c_str());
    // The initial-container page runs and is dropped again before the main page loads.
    fc_.writeFile("dir/start.html", startPage("demo", param("InitCoTEQName", "init.teq")));
    fc_.writeFile("dir/init.teq", rectPage({0, 255, 0}, 0, 0, 300, 200));
    // Measured before the load to show that the main page's data is still on the heap after the
    // init page was dropped.
    const size_t heapBefore = MU_heapPosition();
    open("start.html");
    EXPECT_EQ(2, OB_table()->count) << "the main page and its background page only";
    EXPECT_GT(MU_heapPosition(), heapBefore);
    EXPECT_EQ(0, VM_isInitContainerLoading());
    EXPECT_TRUE(takeRequests().empty()) << "nothing goes to the network";
    EXPECT_EQ("0", container("IsWebBrowser"));
    EXPECT_EQ("start.html", container("@CURRENT_URL"));
    EXPECT_EQ(kRed, pixel(70, 50));
    EXPECT_EQ(kBlue, pixel(150, 90));

    jump("second");
    EXPECT_EQ(kGreen, pixel(240, 175));
    EXPECT_EQ("demo.teq", container("@LAST_PAGE"));

    // A page name that leaves the folder is not opened.
    fc_.writeFile("outside.teq", rectPage({0, 255, 0}, 0, 0, 50, 50));
    jump("../outside.teq");
    EXPECT_NE(std::string::npos, std::string(ERR_pendingText()).find("File not found: ../outside.teq"));
    EXPECT_EQ("second.teq", container("@CURRENT_PAGE"));
    EXPECT_EQ(kGreen, pixel(240, 175)) << "the old page stays";
}

// The start page's symbol file is loaded with the project and forgotten by Clear All.
TEST_F(PageLoadTest, StartPageLoadsItsSymbolFile)
{
    LF_setLocalBaseDir((fc_.root() + "/dir").c_str());
    fc_.writeFile("dir/start.html", startPage("demo", param("InitPPOASCIIName", "plant.tcr")));
    // The blanks around "R 100 " belong to the file's layout: the address is expected as "R 100",
    // trimmed at its end but not inside.
    fc_.writeFile("dir/plant.tcr", "#!-- N = 1\r\nTemp;R 100 ;-10;50;dec.1;C\r\n");
    open("start.html");
    EXPECT_EQ(1, TCR_convertsNames());
    ASSERT_NE(nullptr, TCR_findByName("Temp"));
    EXPECT_STREQ("R 100", TCR_findByName("Temp")->address);
    VM_clearAll();
    EXPECT_EQ(0, TCR_convertsNames());
    EXPECT_EQ(nullptr, TCR_findByName("Temp"));
}

// The readers of files that pages name open local files through the stream layer with the page
// mark: a name that leaves the folder is refused, the same file inside it is read.
TEST_F(PageLoadTest, FilesThatPagesNameStayInsideTheLocalFolder)
{
    LF_setLocalBaseDir((fc_.root() + "/dir").c_str());
    VM_setBasePath("");
    // The same content is written outside and inside the folder, so a refusal cannot come from
    // what the file holds.
    fc_.writeFile("texts.csv", "HELLO;Hello\r\n");
    fc_.writeFile("dir/texts.csv", "HELLO;Hello\r\n");
    struct Reader {
        const char* what;
        int (*reads)(const char* name); // 1 when the file was read
    };
    // The readers report success differently: the language texts with 0, the other two with a
    // count or length that is not negative. The lambdas turn both into 1 or 0.
    const Reader readers[] = {
        {"language texts", [](const char* n) { return LR_loadCsv(n) == 0 ? 1 : 0; }},
        {"static tag file", [](const char* n) { return HTML_loadStaticCsv(n) >= 0 ? 1 : 0; }},
        {"FILE source", [](const char* n) {
             char text[64];
             return SRC_readFileText(n, sizeof text, text) >= 0 ? 1 : 0;
         }},
    };
    for (const Reader& r : readers) {
        EXPECT_EQ(1, r.reads("texts.csv")) << r.what;
        EXPECT_EQ(0, r.reads("../texts.csv")) << r.what;
        // An absolute path to the existing outer file must be refused as well, not only a climb
        // with "..".
        EXPECT_EQ(0, r.reads((fc_.root() + "/texts.csv").c_str())) << r.what;
    }
}

TEST_F(PageLoadTest, NumberedPagesAndTheBackgroundChainLimit)
{
    LF_setLocalBaseDir((fc_.root() + "/dir").c_str());
    // The last index 3 differs from the first, 0, so pages are numbered and the "Main" parameter
    // picks proj1.teq.
    fc_.writeFile("dir/numbered.html", startPage("proj", param("Main", "1"), "3"));
    fc_.writeFile("dir/proj1.teq", rectPage({255, 0, 0}, 20, 20, 100, 60));
    // proj3.teq names b1.teq, which names b2.teq ... up to b6.teq.
    fc_.writeFile("dir/proj3.teq", rectPage({0, 255, 0}, 200, 150, 80, 50, "b1.teq"));
    // Page i draws its blue square at x = 10 * i, so a single pixel tells whether it was loaded.
    // The sixth page names no further one.
    for (int i = 1; i <= 6; ++i) {
        std::string next = i < 6 ? "b" + std::to_string(i + 1) + ".teq" : "";
        fc_.writeFile("dir/b" + std::to_string(i) + ".teq", rectPage({0, 0, 255}, i * 10, 0, 5, 5, next, true));
    }
    open("numbered.html");
    EXPECT_STREQ("proj1.teq", VM_loadedPageName()) << "LastFileIndex differs: the Main index";
    // In a numbered project a jump by number puts the project name in front and gives proj3.teq.
    jump("3");
    EXPECT_STREQ("proj3.teq", VM_loadedPageName());
    // Five background pages with one object each, and the page's own rectangle as the sixth.
    EXPECT_EQ(5, OB_table()->backgroundCount);
    EXPECT_EQ(6, OB_table()->count);
    // The level ends one above the limit because the refused sixth page was still counted.
    EXPECT_EQ(VM_MAX_BACKGROUND_LEVEL + 1, VM_backgroundLevel());
    EXPECT_NE(std::string::npos, std::string(ERR_pendingText()).find("Max background level reached, 5"));
    // The square of b5.teq covers x 50 to 55; that of b6.teq would start at 60 and cover the next
    // probe.
    EXPECT_EQ(kBlue, pixel(52, 2)) << "the fifth background page";
    EXPECT_EQ(kWhite, pixel(62, 2)) << "the sixth is not loaded";
}

} // namespace

// Loads the same redirected project once with each transport and records the requests of both
// runs. Page state has to follow the redirect target: the base path is "cl/", so box, plant and
// second are asked for there and not below "redir/".
TEST_F(PageLoadTest, RedirectedStartPageBecomesThePageUrlOnBothTransports)
{
    // The name "localhost" instead of an address lets the Host check show that the text of the URL
    // is sent.
    const std::string host = "localhost:" + std::to_string(fc_.port());
    const std::string start = "http://" + host + "/cl/start.html";
    fc_.setRoute("/redir/start.html", FC_Answer{302, "text/html", {"Location: /cl/start.html"}, "moved"});
    fc_.writeFile("cl/start.html", startPage("plant"));
    fc_.writeFile("cl/plant.teq", rectPage({255, 0, 0}, 20, 20, 100, 60));
    fc_.writeFile("cl/box.teq", rectPage({0, 0, 0}, 0, 0, 10, 10));
    fc_.writeFile("cl/second.teq", rectPage({0, 255, 0}, 200, 150, 80, 50));
    // Each request's version and head lines, without the lines only the curl path sends (its own
    // User-Agent, Referer and the cache lines), per transport.
    std::vector<std::string> heads[2];
    for (int32_t mode : {0, 3}) {
        SCOPED_TRACE(mode);
        g_cfg.mfc_http_en = mode;
        // Page, server and client state are cleared before the second pass, so it cannot use pages
        // or connections from the first. The transport setting is made before SRVR_Init.
        VM_clearAll();
        SRVR_testReset();
        CMyHttp_testReset();
        SRVR_Init();
        fc_.clearLog();
        VM_loadHtmlFile(("http://" + host + "/redir/start.html").c_str());
        // The own client asks for the redirected start page itself, the curl path follows it.
        for (int i = 0; i < 3 && VM_view()->pageRequest; ++i)
            VM_dispatchPageRequest();
        draw();
        EXPECT_EQ(kRed, pixel(70, 50));
        // The address shown is the redirect target, not the one that was asked for.
        EXPECT_EQ(start, container("@CURRENT_URL"));
        EXPECT_STREQ("cl/", VM_pageBasePath());
        jump("second");
        EXPECT_EQ(kGreen, pixel(240, 175));
        const std::vector<FC_Request> log = fc_.requests();
        std::vector<std::string> seen;
        for (const FC_Request& r : log) {
            seen.push_back(r.method + " " + r.target);
            std::string head = r.method + " " + r.target + " " + r.version + "\n";
            // Leaves out the lines in which the transports may differ. The others are joined in
            // the order received, so a changed order of lines counts as a difference too.
            for (const auto& [name, value] : r.headers)
                if (name != "User-Agent" && name != "Referer" && name != "Cache-Control" && name != "Pragma")
                    head += name + ": " + value + "\n";
            // Mode 0 goes to index 0 and mode 3 to index 1, since 3 & 1 is 1.
            heads[mode & 1].push_back(head);
            EXPECT_EQ(host, r.header("Host")) << r.target;
            // The two start page requests are left out; the pages after them must name the
            // redirect target as their referrer.
            if (mode == 3 && r.target != "/redir/start.html" && r.target != "/cl/start.html") {
                EXPECT_EQ(start, r.header("Referer")) << r.target;
            }
        }
        EXPECT_EQ((std::vector<std::string>{"GET /redir/start.html", "GET /cl/start.html", "GET /cl/box.teq",
                                            "GET /cl/plant.teq", "GET /cl/second.teq"}),
                  seen);
    }
    // Compares request by request, including the HTTP version and the remaining head lines.
    EXPECT_EQ(heads[0], heads[1]) << "the same requests on both transports";
}
