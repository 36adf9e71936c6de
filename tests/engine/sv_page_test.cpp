// Special names on loaded projects: the start page's language file and the page writes that switch
// it (local folder and fake controller), and the login form sent to the fake controller.
#include "engine/values/sv.h"

#include "comm/html.h"
#include "comm/srvr.h"
#include "engine/objects/ob.h"
#include "engine/values/co.h"
#include "engine/values/kp.h"
#include "engine/values/src.h"
#include "engine/view/load.h"
#include "engine/view/vm.h"
#include "graphics/gw.h"
#include "platform/os.h"
#include "platform/window.h"
#include "runtime/cfg_keys.h"
#include "runtime/err.h"
#include "runtime/fs.h"
#include "runtime/lf.h"
#include "runtime/log.h"
#include "runtime/lr.h"
#include "runtime/mem.h"
#include "runtime/ramdisk.h"
#include "tests/support/engine_env.h"
#include "tests/support/fake_controller.h"
#include "tests/support/teq_writer.h"
#include "tests/support/teq_writer_painters.h"
#include "tests/support/teq_writer_records.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

// The value goes into the tag as it is, with no escaping, so a double quote in either argument
// would end the attribute early.
std::string param(const std::string& name, const std::string& value)
{
    return "<param name=\"" + name + "\" value=\"" + value + "\">\r\n";
}

// The caller's text lands inside the applet element, after the fixed parameters. Tests use it to
// name a language file; the login tests pass an empty string and so load a project without one.
std::string startPage(const std::string& more)
{
    return "<html><body>\r\n<APPLET code=\"quadrelVeskApplet.class\" width=\"320\" height=\"240\">\r\n" +
           param("ProjectName", "demo") + param("LastFileIndex", "0") + param("FirstFileIndex", "0") +
           param("MessageBox", "box.teq") + more + "</applet></body></html>\r\n";
}

std::string page()
{
    TW_Buffer page = TW_newPage(105);
    TW_pageSize(page, 320, 240);
    TW_backgroundColor(page, {255, 255, 255});
    TW_fillColor(page, {255, 0, 0});
    TW_rectangle(page, TW_makePainterHeader(TW_CLASS_XRECTANGLE, 10, 10, 50, 50), TW_PainterRecord{});
    TW_end(page);
    // A non-fatal check, because the fatal gtest macros need a function that returns void and this
    // one returns the page bytes.
    EXPECT_TRUE(TW_ok(page)) << page.fault;
    // The iterator pair keeps zero bytes in the binary page, where a C string would stop at the
    // first one.
    return std::string(page.bytes.begin(), page.bytes.end());
}

class SvPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        POS_setTestClock(1, 9000000);
        CFG_setDefaults();
        g_cfg.debug_level = 0;
        g_cfg.config_page[0] = '\0';
        g_cfg.prompt_url = 0;
        g_cfg.teq_cache = 0;
        g_cfg.remote_mode = 0;
        // Both saved values are taken before the first fatal check, because gtest runs TearDown
        // even when SetUp fails, and TearDown puts them back.
        savedBase_ = LF_localBaseDir();
        savedRamKb_ = g_cfg.mem_ramdisk_kb;
        SV_testReset();
        EE_setUpLoad();
        ASSERT_EQ(1, fc_.start());
        fc_.writeFile("dir/demo.teq", page());
        fc_.writeFile("dir/box.teq", page());
        // Only the English file has a PM_AM row. After a switch to German the value must therefore
        // fall from 18 back to 0, which shows that nothing of the old language is carried over.
        fc_.writeFile("dir/en.csv", "GREETING;Hello\nPM_AM;18\n");
        fc_.writeFile("dir/de.csv", "GREETING;Hallo\n");
        // This file lies one level above the project folder and really exists, so refusing it
        // cannot be put down to a missing file.
        fc_.writeFile("x.csv", "GREETING;Outside\n");
    }
    void TearDown() override
    {
        EE_tearDownLoad();
        SV_testReset();
        LOG_testReset();
        LOG_setEnabled(0);
        if (!savedBase_.empty())
            LF_setLocalBaseDir(savedBase_.c_str());
        POS_setTestClock(0, 0);
        CFG_setDefaults();
        // Restored after the defaults, which would otherwise overwrite it, and before the RAM disk
        // is reset.
        g_cfg.mem_ramdisk_kb = savedRamKb_;
        RA_testReset();
    }

    std::string url(const std::string& path) const { return "http://" + fc_.hostPort() + "/" + path; }

    // Loading takes two steps: the first call only leaves a start-page request, and the dispatch
    // carries it out. A fatal failure in here returns from this helper but not from the test, so
    // several callers check the object count afterwards.
    void open(const std::string& start)
    {
        VM_loadHtmlFile(start.c_str());
        ASSERT_EQ(VM_LOAD_START_PAGE, VM_view()->pageRequest);
        ASSERT_EQ(1, VM_dispatchPageRequest());
    }
    // A missing key becomes a readable marker, since building a std::string from a null pointer is
    // undefined.
    static std::string text(const char* key)
    {
        const char* t = LR_findText(key);
        return t ? t : "<none>";
    }
    // Reading an unknown name gives an empty text, so this helper cannot tell a missing container
    // from an empty one.
    static std::string container(const char* name)
    {
        char value[CO_VALUE_SIZE];
        CO_readValue(name, value);
        return value;
    }
    // What a page's write action does.
    static void pageWrite(const char* name, const char* value) { SRC_writeTarget(OB_KIND_CO, name, value, nullptr); }

    // The language switches of a loaded project: by a page write, not again for the same name,
    // never to a name outside the project's folder.
    void checkLanguageSwitches()
    {
        // These first checks pin the state that the project load left behind. The caller must have
        // opened a project whose start page names the English file.
        EXPECT_EQ("en.csv", container("@LANGUAGE"));
        EXPECT_EQ("Hello", text("GREETING"));
        EXPECT_EQ(18, HTML_pmAm());
        pageWrite("@LANGUAGE", "de.csv");
        EXPECT_EQ("de.csv", container("@LANGUAGE"));
        EXPECT_EQ("Hallo", text("GREETING"));
        EXPECT_EQ(0, HTML_pmAm());
        // The same name again does not load the file again.
        fc_.writeFile("dir/de.csv", "GREETING;Servus\n");
        // The file now says Servus. With the RAM disk emptied as well, an old cached copy cannot
        // be what still yields Hallo, so the text must come from the table already loaded.
        RA_testReset();
        pageWrite("@LANGUAGE", "de.csv");
        EXPECT_EQ("Hallo", text("GREETING"));
    }

    // gtest builds a new fixture object for each test, so no test shares its controller object
    // with another.
    FC_Controller fc_;
    std::string savedBase_;
    uint32_t savedRamKb_ = 0;
};

TEST_F(SvPageTest, LanguageOfALocalProject)
{
    // The local base folder is the same folder the fake controller serves, so both language tests
    // run on the same files and only the way of opening them differs.
    LF_setLocalBaseDir((fc_.root() + "/dir").c_str());
    // The name is given without its extension here, yet the container must read en.csv afterwards.
    // The controller test gives the full name.
    fc_.writeFile("dir/start.html", startPage(param("QUADRELHTMLTAGSFILEName", "en")));
    open("start.html");
    // The page holds a single rectangle, so one object proves that it was loaded.
    EXPECT_EQ(1, OB_table()->count);
    checkLanguageSwitches();
    // A name that leaves the project's folder is refused and changes nothing.
    pageWrite("@LANGUAGE", "../x.csv");
    EXPECT_EQ("de.csv", container("@LANGUAGE"));
    EXPECT_EQ("Hallo", text("GREETING"));
    EXPECT_NE(std::string::npos, std::string(ERR_pendingText()).find("File not found: ../x.csv"));
    // While the init-container page loads the write is ignored.
    CO_setInitPageLoading(1);
    // This name worked at the start of the test, so only the init flag can be the reason that
    // German stays.
    pageWrite("@LANGUAGE", "en.csv");
    CO_setInitPageLoading(0);
    EXPECT_EQ("de.csv", container("@LANGUAGE"));
    EXPECT_EQ("Hallo", text("GREETING"));
}

TEST_F(SvPageTest, LanguageOfAProjectOnTheController)
{
    fc_.writeFile("dir/start.html", startPage(param("QUADRELHTMLTAGSFILEName", "en.csv")));
    open(url("dir/start.html"));
    EXPECT_EQ(1, OB_table()->count);
    checkLanguageSwitches();
}

TEST_F(SvPageTest, PageWritesOnAProjectOfTheController)
{
    fc_.writeFile("dir/start.html", startPage(param("QUADRELHTMLTAGSFILEName", "en.csv")));
    open(url("dir/start.html"));
    ASSERT_EQ(1, OB_table()->count);
    EXPECT_EQ("Hello", text("GREETING"));

    // Focus is taken away first, so that the 0 below can come only from the write. Object 0 is the
    // only one on the page.
    OB_table()->focusId = -1;
    pageWrite("CV_FOCUS", "0");
    EXPECT_EQ(0, OB_table()->focusId);
    VM_view()->redrawRequest = 0;
    pageWrite("CV_REQ_REDRAW", "1");
    EXPECT_EQ(VM_REDRAW_FULL, VM_view()->redrawRequest);
    pageWrite("CV_SEND_FKEY", "F2");
    // The write only queues the key. The input step takes it from the queue and publishes it in
    // the event container.
    VM_inputStep();
    EXPECT_EQ("F2", container("@CV_FKEY_EVENT"));

    // The keypad page's writes edit the keypad text.
    pageWrite("_KEYPAD", "12");
    // The fresh mark makes the next digit replace the old text. The 12 gives way to 7, then 75,
    // and the sign key makes it -75.
    KP_setFresh(1);
    for (const char* key : {"7", "5", "plusminus"})
        pageWrite("_KEYEVENT", key);
    EXPECT_EQ("-75", container("_KEYPAD"));
    EXPECT_EQ("1", container("_KEYPOS"));
    // Position 3 is the end of -75, so the backspace removes the 5 and leaves -7.
    pageWrite("_KEYPOS", "3");
    pageWrite("_KEYEVENT", "BS");
    EXPECT_EQ("-7", container("_KEYPAD"));

    // A kept text survives the next project load; an ordinary container does not.
    pageWrite("_NOINITSESSCO_3", "kept");
    pageWrite("Plain", "gone");
    open(url("dir/start.html"));
    EXPECT_EQ("kept", container("_NOINITSESSCO_3"));
    EXPECT_EQ("", container("Plain"));
    EXPECT_EQ("Hello", text("GREETING")) << "the new project loads its language again";
}

TEST_F(SvPageTest, LoginFormGoesToTheControllerAndNowhereElse)
{
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char dir[] = "/tmp/corvane-login-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    const std::string savedAppDir = LF_appDir();
    LF_setAppDir(dir);
    std::snprintf(g_cfg.log_file, sizeof g_cfg.log_file, "%s", "login_log.txt");
    // Logging is on with a raised level, so that the checks for absent login data further down run
    // against an active log.
    g_cfg.debug_level = 3;
    LOG_testReset();
    LOG_setEnabled(1);

    fc_.writeFile("dir/start.html", startPage(""));
    open(url("dir/start.html"));
    // Drops the requests made by the project load, so that the login is the only one counted.
    fc_.clearLog();
    CO_writeValue("CV_LOGIN.pwd", "s\xC3\xA4 cr%t");
    CO_writeValue("CV_LOGIN.method", "GET");
    // Writing the action is what sends the form, so the password and the method have to be in
    // place before it.
    CO_writeValue("CV_LOGIN.action", "login.cgi?user=op&pwd=");
    const std::vector<FC_Request> requests = fc_.requests();
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ("GET", requests[0].method);
    // Latin-1, upper-cased (ASCII letters only) and form-escaped.
    EXPECT_EQ("/dir/login.cgi?user=op&pwd=S%e4+CR%25T", requests[0].target);
    EXPECT_EQ("", container("CV_LOGIN.pwd"));
    EXPECT_EQ(VM_LOAD_START_PAGE, VM_view()->pageRequest) << "the start page is loaded again";

    // Buffered lines must reach the file before it is read back.
    LOG_flush();
    std::ifstream file(std::string(dir) + "/login_log.txt");
    std::stringstream log;
    log << file.rdbuf();
    EXPECT_EQ(std::string::npos, log.str().find("login.cgi")) << log.str();
    EXPECT_EQ(std::string::npos, log.str().find("CR%25T"));
    // The log is searched for the password both as sent and as typed.
    EXPECT_EQ(std::string::npos, log.str().find("cr%t"));

    // Without a password container nothing is sent; an empty action neither.
    fc_.clearLog();
    MU_clearHeap2();
    CO_testReset();
    CO_resetAll();
    // The reset emptied the store, so the address is written back. What stops the first send is
    // then the missing password and not a missing address.
    CO_writeValue("@CURRENT_URL", url("dir/start.html").c_str());
    CO_writeValue("CV_LOGIN.action", "login.cgi?pwd=");
    CO_writeValue("CV_LOGIN.pwd", "x");
    CO_writeValue("CV_LOGIN.action", "");
    EXPECT_EQ(0u, fc_.requestCount());

    LOG_testReset();
    LOG_setEnabled(0);
    LF_setAppDir(savedAppDir.c_str());
    std::string cmd = std::string("rm -rf '") + dir + "'";
    ASSERT_EQ(0, system(cmd.c_str()));
}

TEST_F(SvPageTest, LoginFormIsCutAtWholeEscapes)
{
    fc_.writeFile("dir/start.html", startPage(""));
    open(url("dir/start.html"));
    fc_.clearLog();
    // 250 bytes of fields leave room for one "%25" and two bytes: the second escape is dropped
    // whole, never cut to "%2".
    const std::string fields = "f.cgi?" + std::string(239, 'a') + "&pwd=";
    ASSERT_EQ(250u, fields.size());
    CO_writeValue("CV_LOGIN.pwd", "%%x");
    CO_writeValue("CV_LOGIN.method", "GET");
    CO_writeValue("CV_LOGIN.action", fields.c_str());
    const std::vector<FC_Request> requests = fc_.requests();
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ("/dir/" + fields + "%25", requests[0].target);
}

TEST_F(SvPageTest, LoginFormDropsAPasswordCookieOnlyOnTheAlternativePath)
{
    fc_.writeFile("dir/start.html", startPage(""));
    open(url("dir/start.html"));
    struct Case {
        int32_t bits;
        const char* cookie;
        bool dropped;
    };
    // The cookie is dropped only when both low bits are set, as in 3 and 7, and the text contains
    // a pwd field. It then goes as a whole, including the user field.
    const Case cases[] = {
        {3, "user=op;pwd=abc;", true}, {3, "user=op;", false}, {1, "pwd=abc;", false},
        {2, "pwd=abc;", false},        {0, "pwd=abc;", false}, {7, "pwd=abc;", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + " " + c.cookie);
        g_cfg.mfc_http_en = c.bits;
        SRVR_SetCookieText(c.cookie);
        // Sending empties the password container, so each case has to write it again.
        CO_writeValue("CV_LOGIN.pwd", "x");
        CO_writeValue("CV_LOGIN.method", "GET");
        CO_writeValue("CV_LOGIN.action", "login.cgi?pwd=");
        char cookie[SRVR_COOKIE_TEXT_SIZE];
        SRVR_CookieText(SRVR_CurrentHost(), cookie, sizeof cookie);
        EXPECT_EQ(c.dropped ? "" : c.cookie, std::string(cookie));
    }
}

} // namespace
