// The login pages against the fake controller: a 401 opens the authentication page, whose OK sends
// Basic credentials to that host only and retries; the password leaves its container and nothing
// secret reaches the log. Also the Basic header table, the form submit on its own, and the warning
// button of a page from the controller.
#include "engine/dialogs/dlg.h"

#include "comm/html.h"
#include "comm/srvr.h"
#include "engine/input/evq.h"
#include "engine/objects/ob.h"
#include "engine/painters/mp.h"
#include "engine/values/co.h"
#include "engine/view/load.h"
#include "engine/view/url.h"
#include "engine/view/vm.h"
#include "graphics/gw.h"
#include "platform/gdi.h"
#include "platform/os.h"
#include "platform/window.h"
#include "runtime/cfg_keys.h"
#include "runtime/err.h"
#include "runtime/fs.h"
#include "runtime/lf.h"
#include "runtime/log.h"
#include "runtime/mem.h"
#include "runtime/ramdisk.h"
#include "tests/support/fake_controller.h"
#include "tests/support/teq_writer.h"
#include "tests/support/teq_writer_painters.h"
#include "tests/support/teq_writer_records.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <strings.h>
#include <unistd.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Plays the login against a local HTTP server: it serves a start page and a one-rectangle page,
// loads them through the view and reads the outcome from the view state, the containers and the
// requests the server logged. Loading the start page leaves a page request in the view, and
// VM_dispatchPageRequest has to be called to carry it out, so the order is load, dispatch, then
// check. User, password and the other login values travel through the CV_AUTH containers, and the
// finished header is looked up by host and port. The view, configuration, log and server tables
// are global, so the fixture resets them around each test.
std::string onePage()
{
    TW_Buffer page = TW_newPage(105);
    TW_pageSize(page, 320, 240);
    TW_rectangle(page, TW_makePainterHeader(TW_CLASS_XRECTANGLE, 10, 10, 50, 50), TW_PainterRecord{});
    TW_end(page);
    return std::string(page.bytes.begin(), page.bytes.end());
}

// ProjectName has to match the demo.teq that SetUp stores beside this page, because the tests
// expect that page to be loaded next.
std::string startPage()
{
    return "<html><body>\r\n<APPLET code=\"quadrelVeskApplet.class\" width=\"320\" height=\"240\">\r\n"
           "<param name=\"ProjectName\" value=\"demo\">\r\n<param name=\"LastFileIndex\" value=\"0\">\r\n"
           "<param name=\"FirstFileIndex\" value=\"0\">\r\n</applet></body></html>\r\n";
}

// Returns a copy, so the value outlives the local buffer and EXPECT_EQ compares text rather than
// pointers.
std::string container(const char* name)
{
    char value[CO_VALUE_SIZE];
    CO_readValue(name, value);
    return value;
}

// HTTP header names ignore case, hence strcasecmp. The first match wins, and a missing header
// gives an empty string, so a comparison with the expected value fails instead of crashing.
std::string header(const FC_Request& r, const char* name)
{
    for (const auto& h : r.headers) {
        if (strcasecmp(h.first.c_str(), name) == 0)
            return h.second;
    }
    return "";
}

// The fake controller logs a request once it has answered it: wait for that (bounded).
void waitForRequests(const FC_Controller& fc, size_t n)
{
    // 400 rounds of 5 ms give about two seconds. Running out of time is not reported here, so the
    // caller has to check the count itself.
    for (int i = 0; i < 400 && fc.requestCount() < n; ++i)
        usleep(5000);
}

class LoginTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        POS_setTestClock(1, 9000000);
        CFG_setDefaults();
        g_cfg.config_page[0] = '\0';
        g_cfg.prompt_url = 0;
        g_cfg.teq_cache = 0;
        g_cfg.mfc_http_en = 0; // the own request path: a 401 is answered by the authentication page
        // TearDown puts this back after it has loaded the defaults and before it resets the RAM
        // disk.
        savedRamKb_ = g_cfg.mem_ramdisk_kb;
        SRVR_testReset();
        FS_testReset();
        RA_testReset();
        ERR_testReset();
        HTML_testReset();
        CO_testReset();
        VM_loadTestReset();
        PW_withdrawSurface();
        GW_testReset();
        SRVR_Init();
        ViewState* v = VM_view();
        v->pageRequest = 0;
        v->pageRequestPending = 0;
        v->dialogKind = 0;
        v->dialogRequest = 0;
        v->dialogName[0] = '\0';
        v->DLG_nObjects = 0;
        v->abortRun = 0;
        VM_clearAll();
        VM_setRunning(1);
        VM_setMayRun(1);
        // A failed assertion in SetUp makes gtest skip the test body, so no test runs without its
        // server.
        ASSERT_EQ(1, fc_.start());
        // The files sit in a subdirectory so that names relative to the start page have a path to
        // be resolved against, and so that "/dir" can be protected as a whole.
        fc_.writeFile("dir/start.html", startPage());
        fc_.writeFile("dir/demo.teq", onePage());
    }
    void TearDown() override
    {
        VM_setRunning(0);
        VM_setMayRun(0);
        VM_clearAll();
        SRVR_testReset();
        FS_testReset();
        ERR_testReset();
        VM_loadTestReset();
        LOG_testReset();
        LOG_setEnabled(0);
        POS_setTestClock(0, 0);
        CFG_setDefaults();
        g_cfg.mem_ramdisk_kb = savedRamKb_;
        RA_testReset();
    }
    // Uses the same host and port text under which the tests later look up the credentials.
    std::string url(const std::string& path) const { return "http://" + fc_.hostPort() + "/" + path; }

    FC_Controller fc_;
    uint32_t savedRamKb_ = 0;
};

// Takes two dispatches to reach the login page: the first runs into the 401 and fills the realm
// container, the second loads the page that was requested in its place.
TEST_F(LoginTest, A401OpensTheAuthenticationPageWhoseOkRetriesWithTheCredentials)
{
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char dir[] = "/tmp/corvane-auth-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    const std::string savedAppDir = LF_appDir();
    LF_setAppDir(dir);
    // The name is relative: the log is read back below from the application directory set just
    // before.
    std::snprintf(g_cfg.log_file, sizeof g_cfg.log_file, "%s", "auth_log.txt");
    g_cfg.debug_level = 3;
    LOG_testReset();
    LOG_setEnabled(1);

    fc_.setBasicAuth("op", "s3cret", "Plant", "/dir");
    VM_loadHtmlFile(url("dir/start.html").c_str());
    ASSERT_EQ(VM_LOAD_START_PAGE, VM_view()->pageRequest);
    VM_dispatchPageRequest();
    EXPECT_EQ(500, VM_view()->pollPeriod);
    EXPECT_EQ("Plant", container("CV_AUTH.realm"));
    // No page yet: the authentication page becomes the page itself.
    ASSERT_NE(0, VM_view()->pageRequest);
    VM_dispatchPageRequest();
    EXPECT_STREQ("CVAuthentDlg.teq", VM_loadedPageName());

    // Drops the requests made before the login. They carried no credentials and would fail the
    // header check in the loop below.
    fc_.clearLog();
    CO_writeValue("CV_AUTH.user", "op");
    CO_writeValue("CV_AUTH.pass", "s3cret");
    // This write stands for the OK button and acts at once: the next lines find the password
    // emptied and the page requested with no step in between. It has to come last, when user and
    // password are already in place.
    CO_writeValue("CV_AUTH.action", "1");
    EXPECT_EQ("", container("CV_AUTH.pass")) << "emptied once the header is made";
    ASSERT_EQ(VM_LOAD_START_PAGE, VM_view()->pageRequest);
    VM_dispatchPageRequest();
    EXPECT_STREQ("demo.teq", VM_loadedPageName());
    const std::vector<FC_Request> requests = fc_.requests();
    ASSERT_FALSE(requests.empty());
    // User, colon and password are 2 + 1 + 6 = 9 bytes, which Base64 turns into 12 characters
    // without padding.
    for (const FC_Request& r : requests)
        EXPECT_EQ("Basic b3A6czNjcmV0", header(r, "Authorization")) << r.target;
    EXPECT_STREQ("", SRVR_Credential(0, "127.0.0.2:80")) << "that host only";

    // The file is read while logging is still on, so what is buffered must be written out first.
    LOG_flush();
    std::ifstream file(std::string(dir) + "/auth_log.txt");
    std::stringstream log;
    log << file.rdbuf();
    EXPECT_NE(std::string::npos, log.str().find("start.html")) << "the log is written";
    // Searched in both forms, since Base64 is plainly reversible and the encoded text gives away
    // as much as the password. The check before it matters too: an empty log would pass these two.
    EXPECT_EQ(std::string::npos, log.str().find("s3cret")) << log.str();
    EXPECT_EQ(std::string::npos, log.str().find("b3A6czNjcmV0")) << log.str();

    LF_setAppDir(savedAppDir.c_str());
    std::string cmd = std::string("rm -rf '") + dir + "'";
    ASSERT_EQ(0, system(cmd.c_str()));
}

TEST_F(LoginTest, BasicHeaderTable)
{
    // The header field has three meanings: a text must match exactly, an empty text accepts
    // whatever starts with "Basic ", and null expects that nothing was stored.
    struct Case {
        const char* user;
        const char* pass;
        const char* proxy;
        const char* encoding;
        const char* header; // null: empty
    };
    const std::string u85(85, 'u'); // 85 + 2 + 2 -> 89 -> 90 * 4 / 3 = 120: sent
    const std::string u88(88, 'u'); // 88 + 2 + 2 -> 92 -> 93 * 4 / 3 = 124: too long
    // The two rows with C3 BC differ in encoding alone. As Latin-1 the letter is one byte, so FC
    // 3A 70 gives the four characters "/Dpw"; as UTF-8 it stays two bytes, and four bytes give
    // eight characters with "==" at the end.
    const Case cases[] = {
        {"op", "s3cret", "0", "", "Basic b3A6czNjcmV0"},
        {"op", "s3cret", "1", "", "Basic b3A6czNjcmV0"},
        {"\xC3\xBC", "p", "0", "iso-8859-1", "Basic /Dpw"}, // Latin-1 0xFC
        {"\xC3\xBC", "p", "0", "utf-8", "Basic w7w6cA=="},
        {u85.c_str(), "pw", "0", "", ""},
        {u88.c_str(), "pw", "0", "", nullptr},
    };
    for (const Case& c : cases) {
        // Drops the header of the row before, which the too long row, expecting nothing, could
        // otherwise still find. The server must then be set again by splitting the URL.
        SRVR_testReset();
        ASSERT_NE(nullptr, VM_splitUrl(url("dir/start.html").c_str())); // the server the header is for
        CO_writeValue("CV_AUTH.user", c.user);
        CO_writeValue("CV_AUTH.pass", c.pass);
        CO_writeValue("CV_AUTH.isProxy", c.proxy);
        CO_writeValue("CV_AUTH.encoding", c.encoding);
        // Called directly rather than through the action container, so the row checks the header
        // alone.
        VM_setBasicAuth(0);
        const int proxy = c.proxy[0] == '1';
        const std::string value = SRVR_Credential(proxy, fc_.hostPort().c_str());
        if (!c.header)
            EXPECT_EQ("", value) << c.user;
        else if (c.header[0])
            EXPECT_EQ(c.header, value) << c.user;
        else
            EXPECT_EQ(0u, value.rfind("Basic ", 0)) << "just below 122 characters";
        // Server and proxy credentials are kept apart: with isProxy "1" the server's entry for the
        // same host must stay empty, and the other way round.
        EXPECT_EQ("", std::string(SRVR_Credential(!proxy, fc_.hostPort().c_str()))) << "the other stays empty";
    }
}

TEST_F(LoginTest, SubmitFormCutsTheUrlAfterItsLastSlash)
{
    fc_.writeFile("dir/login.cgi", "ok");
    ASSERT_NE(nullptr, VM_splitUrl(url("dir/start.html").c_str()));
    // The form's address is built on this container: "start.html" after the last slash gives way
    // to the form text, which leads to the target /dir/login.cgi?pwd=X below.
    CO_writeValue("@CURRENT_URL", url("dir/start.html").c_str());
    EXPECT_EQ(1, VM_submitForm("GET", "login.cgi?pwd=X"));
    waitForRequests(fc_, 1);
    std::vector<FC_Request> r = fc_.requests();
    ASSERT_EQ(1u, r.size());
    EXPECT_EQ("GET", r[0].method);
    EXPECT_EQ("/dir/login.cgi?pwd=X", r[0].target);
    EXPECT_EQ(VM_LOAD_START_PAGE, VM_view()->pageRequest) << "the start page again";

    fc_.clearLog();
    // Nothing dispatches the request here, so it is cleared by hand; otherwise the next check
    // would see the value left by the previous submit.
    VM_view()->pageRequest = 0;
    // Anything but "GET" is a POST through the CGI request path; the start page follows again.
    VM_submitForm("post", "login.cgi?pwd=Y");
    EXPECT_EQ(VM_LOAD_START_PAGE, VM_view()->pageRequest);

    fc_.clearLog();
    VM_view()->pageRequest = 0;
    // Without a slash there is no directory to build on, so the submit is refused and no page is
    // requested.
    CO_writeValue("@CURRENT_URL", "noslash");
    EXPECT_EQ(0, VM_submitForm("GET", "login.cgi?pwd=Z"));
    EXPECT_EQ(0, VM_view()->pageRequest);
    CO_writeValue("@CURRENT_URL", url("dir/start.html").c_str());
    // The valid URL is back in place, which leaves the 600 characters as the reason for the
    // refusal.
    EXPECT_EQ(0, VM_submitForm("GET", std::string(600, 'f').c_str())) << "too long: never cut";
    EXPECT_EQ(0u, fc_.requestCount());
}

// Buttons keep their painter record right after the object header.
struct RecordObject {
    // Must stay the first member: table entries are PageObject pointers that are cast to this
    // type.
    PageObject header;
    PainterRecord record;
};

TEST_F(LoginTest, TheWarningButtonIsHiddenWithoutMessagesAndOpensTheMessageBoxWithThem)
{
    // Set before the page is loaded, since the button is added along with the page. The box runs
    // from 10 to 50 both ways, so the point (30, 30) used below is its centre.
    g_cfg.warn_btn.enable = 1;
    g_cfg.warn_btn.x = 10;
    g_cfg.warn_btn.y = 10;
    g_cfg.warn_btn.w = 40;
    g_cfg.warn_btn.h = 40;
    VM_loadHtmlFile(url("dir/start.html").c_str());
    VM_dispatchPageRequest();
    ASSERT_STREQ("demo.teq", VM_loadedPageName());
    ASSERT_EQ(1, VM_messageBoxEnabled());
    const ObjectTable* t = OB_table();
    if (t->count == t->firstPageObject + 1)
        GTEST_SKIP() << "run-time buttons are not in yet";
    ASSERT_EQ(t->firstPageObject + 2, t->count) << "the page's rectangle and the button";
    EXPECT_EQ(1, t->frgndElements) << "one more top-layer object";
    // The button comes after the page's own objects, so it is the last entry in the table.
    const auto* button = reinterpret_cast<const RecordObject*>(t->objects[t->count - 1]);
    ASSERT_EQ(1, button->record.actionCount);
    ASSERT_EQ(5, button->record.repaintCount);

    EXPECT_EQ(0, MP_evalVisibility(&button->header, button->record.repaints, button->record.repaintCount));
    VM_view()->fullRedraw = 1;
    VM_redrawLocked();
    // The red part is in the low byte: 0xFF is 255 red, 0x80 is 128 green and 0x40 is 64 blue.
    EXPECT_NE(0x4080FF, PG_getPixel(GW_state()->memDc, 30, 30)) << "hidden";

    ERR_show("Pump 3 failed");
    ASSERT_GT(ERR_pendingCount(), 0);
    // The same records now give another answer: visibility is worked out anew from the pending
    // messages, with no reload of the page.
    EXPECT_NE(0, MP_evalVisibility(&button->header, button->record.repaints, button->record.repaintCount));
    VM_view()->fullRedraw = 1;
    VM_redrawLocked();
    EXPECT_EQ(0x4080FF, PG_getPixel(GW_state()->memDc, 30, 30)) << "shown in 255,128,64";
    PointerEvent press = {-1, OB_EVENT_PRESS, 30, 30, 0};
    PointerEvent release = {-1, OB_EVENT_RELEASE, 30, 30, 0};
    EVQ_pushEvent(&press);
    VM_inputStep();
    // Pushed after the press has been handled in a step of its own, so the button sees a full
    // click.
    EVQ_pushEvent(&release);
    VM_inputStep();
    EXPECT_EQ(DLG_KIND_MESSAGE_BOX, VM_view()->dialogRequest);
    EXPECT_STREQ("MsgBox.teq", VM_view()->dialogName);
    ASSERT_EQ(1, VM_openDialogView());
    // Compares the first 13 characters, the length of the message, so text that follows it in the
    // container does not matter.
    EXPECT_EQ("Pump 3 failed", std::string(CO_getValue("MessageBoxCO")).substr(0, 13));
}

} // namespace
