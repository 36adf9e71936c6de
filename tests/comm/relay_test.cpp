// Relay CGI requests against the fake controller on both transports: the request forms of every
// command, the path prefix, the relay socket's keep-alive, answers that fail or come chunked, the
// alarm requests and the value list (OrderValues in chunks, ReadFile answers).
#include "comm/bis.h"
#include "comm/cgi.h"
#include "comm/html.h"
#include "comm/ilr.h"
#include "comm/rly.h"
#include "comm/sock.h"
#include "comm/srvr.h"
#include "comm/srvt.h"
#include "engine/values/ppo.h"
#include "engine/view/load.h"
#include "engine/view/url.h"
#include "platform/os.h"
#include "runtime/cfg_keys.h"
#include "runtime/lf.h"
#include "runtime/log.h"
#include "runtime/mem.h"
#include "tests/support/fake_controller.h"
#include "tests/support/value_env.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Both transports: 0 the own client's relay socket, 2 the alternative request path.
class RelayTest : public ::testing::TestWithParam<int32_t> {
protected:
    // GoogleTest skips the test body after a fatal failure here but still runs TearDown, so a
    // controller that does not start cannot lead to misleading request failures.
    void SetUp() override
    {
        ASSERT_EQ(1, fc_.start());
        VE_setUp(fc_, GetParam());
    }
    void TearDown() override { VE_tearDown(); }

    // Guards the checks that hold for the relay socket alone, such as its request headers, its
    // error texts and its connection count.
    bool sockets() const { return GetParam() == 0; }

    // Hands over the requests logged so far and empties the log, so the next call returns just
    // what was sent after this one and counts need no offset.
    std::vector<FC_Request> take()
    {
        std::vector<FC_Request> r = fc_.requests();
        fc_.clearLog();
        return r;
    }

    FC_Controller fc_;
};

// The generator turns the bare parameter into a readable test suffix: 0 becomes "sockets" and 2
// becomes "curl".
INSTANTIATE_TEST_SUITE_P(Transports, RelayTest, ::testing::Values(0, 2),
                         [](const ::testing::TestParamInfo<int32_t>& i) { return i.param ? "curl" : "sockets"; });

TEST_P(RelayTest, EveryCommandInItsRequestForm)
{
    struct Case {
        int32_t command;
        const char* name;
        const char* buffer; // path or value on entry
        // 0 asks for the .exe names and 1 for the .cgi names. The form also changes the writeVal
        // separator from "+" to "=", while GetSrvInfo stays .exe even with 1.
        int32_t cgiForm;
        const char* method;
        const char* target;
        const char* body;
    };
    // A null name marks commands that ignore it; the two path commands take their link from the
    // buffer instead. Blanks become "+", while "&" and "=" pass unchanged. The commands with a
    // body move the text into a POST: "/dir/set.cgi?x=1&y=2" is split at the "?", the first part
    // being the target and the rest the body.
    const Case cases[] = {
        {RLY_CMD_READVAL, "Tank 1", "", 0, "GET", "/cgi-bin/readVal.exe?Tank+1", ""},
        {RLY_CMD_READVAL, "A", "", 1, "GET", "/cgi-bin/readVal.cgi?A", ""},
        {RLY_CMD_WRITEVAL, "Pump", "1", 0, "GET", "/cgi-bin/writeVal.exe?Pump+1", ""},
        {RLY_CMD_WRITEVAL, "Pump", "1", 1, "GET", "/cgi-bin/writeVal.cgi?Pump=1", ""},
        {RLY_CMD_READFILE, "L_0", "", 0, "GET", "/cgi-bin/ReadFile.exe?L_0", ""},
        {RLY_CMD_ORDERVALUES, "L_0+dummy+1000+A", "", 0, "GET", "/cgi-bin/OrderValues.exe?L_0+dummy+1000+A", ""},
        {RLY_CMD_ALARM, "list=A&action=x", "", 0, "GET", "/cgi-bin/alarm.exe?list=A&action=x", ""},
        {RLY_CMD_TREND, "q", "", 1, "GET", "/cgi-bin/trend.cgi?q", ""},
        {RLY_CMD_PATH, nullptr, "/dir/link.cgi?a b", 0, "GET", "/dir/link.cgi?a+b", ""},
        {RLY_CMD_PATH_BODY, nullptr, "/dir/set.cgi?x=1&y=2", 0, "POST", "/dir/set.cgi", "x=1&y=2"},
        {RLY_CMD_ALARM2, "open&EV", "", 0, "GET", "/cgi-bin/alarm2.exe?open&EV", ""},
        {RLY_CMD_ORDER_BODY, "L+dummy+1", "", 1, "POST", "/cgi-bin/OrderValues.cgi", "L+dummy+1"},
        {RLY_CMD_READ_TIMESTAMP, nullptr, "", 0, "GET", "/cgi-bin/readTimestamp.exe", ""},
        {RLY_CMD_GETSRVINFO, nullptr, "", 1, "GET", "/cgi-bin/GetSrvInfo.exe", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        CGI_setCgiForm(c.cgiForm);
        // The buffer is both input and output, so the literal from the table has to be copied into
        // writable memory first.
        char buffer[256];
        std::strcpy(buffer, c.buffer);
        // The result is not looked at, because the test is about what reached the controller and
        // not about how it answered.
        RLY_RequestLocked(0, c.command, c.name, buffer, sizeof buffer);
        std::vector<FC_Request> log = take();
        // This has to be fatal, since the checks below read log[0]. It also shows that no command
        // sends a second request.
        ASSERT_EQ(1u, log.size());
        EXPECT_EQ(c.method, log[0].method);
        EXPECT_EQ(c.target, log[0].target);
        EXPECT_EQ(c.body, log[0].body);
        if (c.body[0]) {
            EXPECT_EQ("application/x-www-form-urlencoded", log[0].header("Content-Type"));
        }
        if (sockets()) {
            EXPECT_EQ("no-cache", log[0].header("Cache-Control"));
            EXPECT_EQ("no-cache", log[0].header("Pragma"));
            EXPECT_EQ("keep-alive", log[0].header("Connection"));
            EXPECT_EQ("HTTP/1.1", log[0].version);
        }
    }
    // An unknown command number is refused before anything is sent: the result is 0, the message
    // takes the place of the answer in the buffer, and the controller's log stays empty.
    char buffer[64] = "";
    EXPECT_EQ(0, RLY_Request(0, 5, "x", buffer, sizeof buffer));
    EXPECT_STREQ("Relay URL: Undefined command !\n", buffer);
    EXPECT_TRUE(take().empty());
}

TEST_P(RelayTest, ReadAndWriteOneValue)
{
    fc_.setValue("Temp", "21.5");
    char answer[256];
    ASSERT_EQ(1, CGI_readVal(nullptr, sizeof answer, "Temp", answer));
    EXPECT_STREQ("21.5", answer);

    // Windows-1252 on the wire, UTF-8 in the program.
    fc_.setValue("Unit", "\xB0"
                         "C");
    ASSERT_EQ(1, CGI_readVal(nullptr, sizeof answer, "Unit", answer));
    // The literal is split before the C because a hex escape swallows every hex digit that follows
    // it, and C would be taken as one more.
    EXPECT_STREQ("\xC2\xB0"
                 "C",
                 answer);

    // The value to write is not an argument of CGI_writeVal; it travels in this shared buffer. The
    // UTF-8 pair C3 A4 must arrive as the single Windows-1252 byte E4.
    std::strcpy(CGI_valueBuffer(), "a b\xC3\xA4");
    ASSERT_EQ(1, CGI_writeVal(nullptr, 256, "Text"));
    EXPECT_EQ("a b\xE4", fc_.value("Text"));
    std::vector<FC_Request> log = take();
    ASSERT_EQ(3u, log.size());
    // find giving 0 means the target starts with this text. The form in which the last byte
    // travels is left open here, as the stored value has already been checked.
    EXPECT_EQ(0u, log[2].target.find("/cgi-bin/writeVal.exe?Text+a+b"));

    // The XML value protocol above version 1.0 writes through its own requests, not writeVal.
    ILR_setProtocol(ILR_PROTOCOL_XML);
    // The version is held as ten times its number, so 11 is 1.1 and 10 is 1.0. The first write
    // must leave no request in the controller's log; the single entry expected below comes from
    // the second one.
    CGI_setXmlVersion(11);
    std::strcpy(CGI_valueBuffer(), "2");
    CGI_writeVal(nullptr, 256, "Text");
    CGI_setXmlVersion(10); // version 1.0: writeVal as with the CGI protocol
    // The buffer is not filled again, so "Text+2" in the target also shows that the write before
    // it left the value in place.
    ASSERT_EQ(1, CGI_writeVal(nullptr, 256, "Text"));
    // Protocol and XML version are program-wide settings, so both go back before the following
    // requests and tests.
    ILR_setProtocol(ILR_PROTOCOL_CGI);
    CGI_setXmlVersion(0);
    log = take();
    ASSERT_EQ(1u, log.size());
    EXPECT_EQ("/cgi-bin/writeVal.exe?Text+2", log[0].target);

    // The path link of a page (the CGI text buffer).
    FC_Answer ok;
    fc_.setRoute("/pages/cgi/run.cgi", ok);
    // A relative link is put behind the base path, giving "/pages/cgi/run.cgi". The later link
    // with a leading slash is sent without the base path.
    CGI_setRequestText("cgi/run.cgi?go now");
    VM_setBasePath("pages/");
    EXPECT_EQ(1, CGI_sendRequest("GET", nullptr));
    CGI_setRequestText("/post.cgi?k=v");
    EXPECT_EQ(1, CGI_sendRequest("POST", nullptr));
    log = take();
    ASSERT_EQ(2u, log.size());
    EXPECT_EQ("/pages/cgi/run.cgi?go+now", log[0].target);
    EXPECT_EQ("POST", log[1].method);
    EXPECT_EQ("/post.cgi", log[1].target);
    EXPECT_EQ("k=v", log[1].body);
}

TEST_P(RelayTest, PasswordWritesAreMaskedInTheLog)
{
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/corvane-relay-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    const std::string dir = pattern;
    const std::string savedApp = LF_appDir();
    LF_setAppDir(dir.c_str());
    std::snprintf(g_cfg.log_file, sizeof g_cfg.log_file, "%s", "relay_log.txt");
    g_cfg.debug_level = 2;
    LOG_testReset();
    LOG_setEnabled(1);

    // The mark covers one write only: "Plain" below is written without setting it again and must
    // show up readable in the log, and the local password needs a mark of its own.
    PPO_setSecretWrite(1);
    ASSERT_EQ(1, PPO_write("Pwd", "Geheim1"));
    // Masking concerns the log alone; the controller still receives the real password.
    EXPECT_EQ("Geheim1", fc_.value("Pwd"));
    PPO_write("Plain", "Visible");
    // In this mode the write goes to the local list instead of the controller, which is a second
    // place where a password could be logged.
    SRVR_SetConnectionMode(2);
    MU_clearHeap2();
    PPO_resetLocalList();
    PPO_setSecretWrite(1);
    PPO_write("LocalPwd", "Geheim2"); // a local list value: "Add PPO" is logged
    SRVR_SetConnectionMode(1);

    // The file is read back through a separate stream, so lines still held by the logger must be
    // written out first.
    LOG_flush();
    std::ifstream in(dir + "/relay_log.txt", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string log = text.str();
    // Both passwords begin with this text, so one search covers the relay write and the local one.
    EXPECT_EQ(std::string::npos, log.find("Geheim")) << log;
    EXPECT_NE(std::string::npos, log.find("writeVal.exe?Pwd+***")) << log;
    EXPECT_NE(std::string::npos, log.find("Plain+Visible")) << log;
    EXPECT_NE(std::string::npos, log.find("Add PPO \"LocalPwd\" = \"***\"")) << log;

    // Logging is switched off before its directory is removed, and the former application
    // directory is put back for later tests.
    LOG_setEnabled(0);
    LOG_testReset();
    LF_setAppDir(savedApp.c_str());
    g_cfg.debug_level = 0;
    std::system(("rm -rf '" + dir + "'").c_str());
}

TEST(RelaySettings, StartPageSettings)
{
    HTML_testReset();
    CGI_loadSettings();
    EXPECT_EQ(1500, CGI_orderListMaxSize());
    EXPECT_EQ(0, CGI_encodingUtf8());
    // The value comes first and the tag name second. 50 is below the lower limit and is raised to
    // 100; without a tag the size is 1500.
    HTML_addTag("50", "cgiOrderListMaxSize");
    HTML_addTag("UTF-8", "EncodingPPO");
    CGI_loadSettings();
    EXPECT_EQ(100, CGI_orderListMaxSize());
    EXPECT_EQ(1, CGI_encodingUtf8());
    EXPECT_EQ(0, CGI_chunkCount());
    // Loading again with no tags brings the defaults back, since the settings outlive this test.
    HTML_testReset();
    CGI_loadSettings();
}

TEST(RelayPrefix, PrefixByRootServerTypeAndPortalPath)
{
    struct Case {
        const char* root;   // CGI_RELATIVTOROOT as the start page gives it
        const char* applet; // class name after the 7-letter prefix
        const char* base;
        int32_t command;
        const char* path;
        const char* prefix;
    };
    // A root of "./" stands for the base path, and any other non-empty root is used as it is, even
    // before a link with a leading slash. With an empty root, two applet types take the base path.
    // Otherwise a "remote/ID/" base is cut after the ID, or after "relay/R/", provided the closing
    // slash is there: "remote/ID/relay/R/x/" gives "remote/ID/relay/R/", but "remote/ID/relay/R"
    // gives nothing. Relative links take the whole base path.
    const Case cases[] = {
        {"", "Other", "webpages/", RLY_CMD_READVAL, nullptr, ""},
        {"./", "Other", "webpages/", RLY_CMD_READVAL, nullptr, "webpages/"},
        {"x/", "Other", "webpages/", RLY_CMD_READVAL, nullptr, "x/"},
        {"", "VeskApplet", "webpages/", RLY_CMD_READVAL, nullptr, "webpages/"},
        {"", "ZR9_Applet", "webpages/", RLY_CMD_READFILE, nullptr, "webpages/"},
        {"", "Other", "remote/ID/webpages/", RLY_CMD_READVAL, nullptr, "remote/ID/"},
        {"", "Other", "remote/ID/relay/R/x/", RLY_CMD_READVAL, nullptr, "remote/ID/relay/R/"},
        {"", "Other", "remote/ID/relay/R", RLY_CMD_READVAL, nullptr, ""},
        {"", "Other", "remote/ID", RLY_CMD_READVAL, nullptr, ""},
        {"", "Other", "webpages/", RLY_CMD_PATH, "link.cgi", "webpages/"},
        {"", "Other", "webpages/", RLY_CMD_PATH, "/link.cgi", ""},
        {"x/", "Other", "webpages/", RLY_CMD_PATH_BODY, "/link.cgi", "x/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " " + c.applet + " " + c.root);
        // Clears what the previous row left behind; it must come before the root is set, or it
        // could wipe the value under test.
        VM_loadTestReset();
        VM_setCgiRootPathForTest(c.root);
        SRVT_setFromAppletName(c.applet);
        VM_setBasePath(c.base);
        EXPECT_STREQ(c.prefix, CGI_pathPrefix(c.command, c.path));
    }
    VM_loadTestReset();
    VM_setBasePath(nullptr);
    SRVT_setFromAppletName("Other");
}

TEST_P(RelayTest, KeptSocketWithinThreeSecondsOfItsLastUse)
{
    if (!sockets())
        GTEST_SKIP() << "the alternative path keeps its connections in the library";
    POS_setTestClock(1, 100000);
    char answer[256];
    ASSERT_EQ(1, CGI_readVal(nullptr, sizeof answer, "A", answer));
    // The span counts from the last use. The read at 100000 is followed by one at 102999, which
    // reuses the socket and restarts the span; the next comes at 105999, exactly 3000 later, and
    // already needs a new connection.
    POS_advanceTestClock(2999);
    ASSERT_EQ(1, CGI_readVal(nullptr, sizeof answer, "A", answer));
    EXPECT_EQ(1, fc_.connectionCount());
    POS_advanceTestClock(3000);
    ASSERT_EQ(1, CGI_readVal(nullptr, sizeof answer, "A", answer));
    EXPECT_EQ(2, fc_.connectionCount());

    // Another peer: the kept socket is closed, a new one made.
    FC_Controller other;
    ASSERT_EQ(1, other.start());
    SRVR_SetServer(other.hostPort().c_str());
    ASSERT_EQ(1, CGI_readVal(nullptr, sizeof answer, "A", answer));
    EXPECT_EQ(1, other.connectionCount());
    SRVR_SetServer(fc_.hostPort().c_str());

    // An HTTP/1.0 answer without a Connection line ends the kept socket; so does "close".
    fc_.clearLog();
    FC_Fault f;
    f.pattern = "/cgi-bin/readVal.exe?A";
    f.count = 1;
    f.forceClose = true;
    fc_.addFault(f);
    ASSERT_EQ(1, CGI_readVal(nullptr, sizeof answer, "A", answer));
    ASSERT_EQ(1, CGI_readVal(nullptr, sizeof answer, "A", answer));
    EXPECT_EQ(2, fc_.connectionCount());
    fc_.clearLog();
    FC_Fault old;
    old.pattern = "/cgi-bin/readVal.exe?A";
    old.count = 1;
    old.http10 = true;
    old.noConnectionLine = true;
    fc_.addFault(old);
    ASSERT_EQ(1, CGI_readVal(nullptr, sizeof answer, "A", answer)); // on the kept socket
    ASSERT_EQ(1, CGI_readVal(nullptr, sizeof answer, "A", answer)); // on a new one
    // The first read used the socket left by the previous step and added nothing to the cleared
    // count, so the 1 is the connection made after the HTTP/1.0 answer.
    EXPECT_EQ(1, fc_.connectionCount());
    POS_setTestClock(0, 0);
}

TEST_P(RelayTest, FailedAnswersLeaveTheNextRequestClean)
{
    // A 404 with a body: 0, the body in the buffer, and the next request reads its own answer.
    char answer[256];
    FC_Fault f;
    f.pattern = "*readVal*";
    // The fault is used up by one request, so the second read gets the real value 7.
    f.count = 1;
    f.status = 404;
    fc_.addFault(f);
    fc_.setValue("A", "7");
    EXPECT_EQ(0, CGI_readVal(nullptr, sizeof answer, "A", answer));
    if (sockets()) {
        EXPECT_NE(nullptr, std::strstr(answer, "404"));
    }
    ASSERT_EQ(1, CGI_readVal(nullptr, sizeof answer, "A", answer));
    EXPECT_STREQ("7", answer);

    // A chunked answer is decoded.
    fc_.clearFaults();
    FC_Fault chunked;
    chunked.pattern = "*readVal*";
    chunked.framing = FC_FRAME_CHUNKED;
    // With three bytes to a chunk, the ten digits span at least four chunks and must be joined
    // without gaps or size lines.
    chunked.chunkSize = 3;
    fc_.addFault(chunked);
    fc_.setValue("Long", "0123456789");
    ASSERT_EQ(1, CGI_readVal(nullptr, sizeof answer, "Long", answer));
    EXPECT_STREQ("0123456789", answer);

    // A 401 gives 0 (the login dialog is asked for).
    fc_.clearFaults();
    fc_.setBasicAuth("u", "p");
    EXPECT_EQ(0, CGI_readVal(nullptr, sizeof answer, "A", answer));
    // The return value is 0 for a 404 as well; the status in the shared response is what tells a
    // missing login apart.
    EXPECT_EQ(401, SRVR_SharedResponse()->status);
    fc_.clearBasicAuth();
}

TEST_P(RelayTest, SilentServerFailsAfterItsTries)
{
    // Short limits keep the failing tries brief; the longer ones are set again before the read
    // that has to succeed.
    SOCK_setTimeouts(500, 20, 500);
    g_cfg.soc_rcvtimeo_ms = 100; // the alternative path's stall limit
    g_cfg.soc_sndtimeo_ms = 100;
    POS_setTestClock(1, 5000); // the sleeps between tries run on the test clock
    FC_Fault f;
    f.pattern = "*readVal*";
    f.silent = true;
    fc_.addFault(f);
    char answer[256];
    EXPECT_EQ(0, CGI_readVal(nullptr, sizeof answer, "A", answer));
    if (sockets()) {
        EXPECT_STREQ("Relay URL: E! recv failed !", answer);
    }
    EXPECT_EQ(0, RLY_isBusy()); // the lock and the transfer mark are released on failure too
    POS_setTestClock(0, 0);
    fc_.clearFaults();
    SOCK_setTimeouts(3000, 3000, 3000);
    // A normal read after the failure shows that the silent connection does not spoil the next
    // request.
    fc_.setValue("A", "1");
    ASSERT_EQ(1, CGI_readVal(nullptr, sizeof answer, "A", answer));
    EXPECT_STREQ("1", answer);
}

TEST_P(RelayTest, Alarm2ErrorNumbers)
{
    FC_Answer a;
    a.contentType = "text/plain";
    a.body = "-3";
    fc_.setRoute("/cgi-bin/alarm2.exe", a);
    char answer[256];
    // A negative number as the answer body becomes the result itself, in the quiet variant too.
    // CGI_alarm reduces the same answer to 0 for failure and 1 for success.
    EXPECT_EQ(-3, CGI_alarm2(answer, "h&del&log"));
    EXPECT_EQ(-3, CGI_alarm2Quiet(answer, "h&del&log"));
    EXPECT_EQ(0, CGI_alarm(answer, "h&del&log", 2));
    a.body = "Done";
    fc_.setRoute("/cgi-bin/alarm2.exe", a);
    // Text that is no error number counts as 0, meaning no error, and stays readable as the last
    // answer body.
    EXPECT_EQ(0, CGI_alarm2(answer, "h&del&log"));
    EXPECT_STREQ("Done", RLY_lastAnswerBody());
    EXPECT_EQ(1, CGI_alarm(answer, "h&del&log", 2));
}

TEST_P(RelayTest, LongListIsOrderedInChunksAndReadBack)
{
    // The size limit is an option of the controller, so this test starts its own and runs VE_setUp
    // again to direct the program to it instead of fc_.
    FC_Options o;
    o.orderListMaxSize = 1500; // a longer chunk is answered 400
    FC_Controller fc(o);
    ASSERT_EQ(1, fc.start());
    VE_setUp(fc, GetParam());
    MU_clearHeap1();
    PPO_clearList();
    // Each name has 10 characters and needs a separator, so 300 names take about 3300 characters.
    // With at most 1500 to a chunk, that makes three chunks.
    for (int i = 0; i < 300; i++) {
        char name[16];
        std::snprintf(name, sizeof name, "Value%05d", i);
        PPO_register(name);
        fc.setValue(name, std::to_string(i));
    }
    ASSERT_EQ(1, PPO_update(1, 1000));
    std::vector<FC_Order> orders = fc.orders();
    ASSERT_EQ(3u, orders.size());
    size_t names = 0;
    for (size_t k = 0; k < orders.size(); k++) {
        // Each chunk is ordered under its own key, the client ID followed by "_0", "_1" and "_2",
        // so that no chunk replaces another.
        EXPECT_EQ(std::string(VE_CLIENT_ID "_") + std::to_string(k), orders[k].key);
        EXPECT_EQ(1000, orders[k].period);
        EXPECT_LE(orders[k].length, 1500);
        names += orders[k].names.size();
    }
    // A name lost or sent twice at a chunk border would change this sum.
    EXPECT_EQ(300u, names);
    EXPECT_EQ(3, CGI_chunkCount());
    char value[256];
    // Last, first and middle entries are picked so that a chunk's answers landing on the wrong
    // nodes would show.
    PPO_copyValue("Value00299", value);
    EXPECT_STREQ("299", value);
    PPO_copyValue("Value00000", value);
    EXPECT_STREQ("0", value);
    PPO_copyValue("Value00150", value);
    EXPECT_STREQ("150", value);

    // The last chunk must be answered "Done.".
    FC_Answer bad;
    bad.body = "Error";
    fc.setRoute("/cgi-bin/OrderValues.exe", bad);
    // The request itself gets an answer, but the wrong text in it is enough to make the order
    // fail.
    EXPECT_EQ(0, orderValues(PPO_listHead(), PPO_orderText()));
}

// ReadFile answers are assigned by position.
TEST(RelayReadFile, AnswersAreAssignedInListOrder)
{
    struct Case {
        const char* label;
        std::string body;
        std::vector<std::string> values; // of a, b, c,n, d
    };
    const std::string longValue(300, 'x');
    // Names in the answer are not compared: without the line for b, the 3 of "c,n" lands in b and
    // d keeps "old". A line without "=" or without its line feed leaves its node unchanged. A
    // value too long to store is skipped, yet its line still uses up the node, so b gets 2. The
    // explicit length 20 keeps the text behind the embedded NUL, which is stored as byte 1.
    const Case cases[] = {
        {"all", "a=1\nb=2\nc,n=3\nd=4\n", {"1", "2", "3", "4"}},
        {"missing line", "a=1\nc,n=3\nd=4\n", {"1", "3", "4", "old"}},
        {"no '='", "a=1\nbroken\n", {"1", "old", "old", "old"}},
        {"escapes", "a=%25%0a%20x\nb=%4g\nc,n=\nd=%00\n", {"%\n x", "%4g", "", "%00"}},
        {"NUL of ,n", std::string("a=1\nb=2\nc,n=x\0y\nd=4\n", 20), {"1", "2", "x\x01y", "4"}},
        {"256+", "a=" + longValue + "=5\nb=2\nc,n=3\nd=4\n", {"old", "2", "3", "4"}},
        {"no line feed", "a=1\nb=2", {"1", "old", "old", "old"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        MU_clearHeap1();
        PPO_clearList();
        const char* names[] = {"a", "b", "c,n", "d"};
        for (const char* n : names) {
            PPO_register(n);
            // A preset value tells a node that was never written from one that received an empty
            // value.
            std::strcpy(PPO_find(n)->value, "old");
        }
        std::string body = c.body;
        const PpoNode* it = PPO_listHead();
        // The list position is passed by address, so the parser can move it along as it assigns
        // lines to nodes.
        CGI_parseReadFile(body.data(), static_cast<int32_t>(body.size()), &it);
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(c.values[i], PPO_find(names[i])->value) << names[i];
    }
    PPO_clearList();
    MU_clearHeap1();
}

TEST(RelayHelpers, PercentDecodingOfReadFileValues)
{
    struct Case {
        const char* in;
        const char* out;
    };
    // An escape needs two hex digits, in either case; anything else stays as written. "%00" is
    // kept too, because a decoded NUL would end the string early.
    const Case cases[] = {
        {"a%20b", "a b"}, {"%00x", "%00x"}, {"%zz", "%zz"}, {"%4g", "%4g"}, {"%", "%"},
        {"ab", "ab"},     {"x%2", "x%2"},   {"%41%42", "AB"}, {"%e4%C4", "\xE4\xC4"}, {"100%", "100%"},
    };
    for (const Case& c : cases) {
        char text[32];
        std::strcpy(text, c.in);
        // Decoding works in place, which is possible because the text can only get shorter.
        BIS_decodePercent(text);
        EXPECT_STREQ(c.out, text) << c.in;
    }
}

TEST(RelayHelpers, AppendPathAndBufferOverflow)
{
    char request[32] = "GET /";
    // The result is the number of characters added: "a+b" is 3, the encoded CR and LF are 6 and
    // "c" is 1. The extra leading slashes are dropped, and encoding the line break keeps the
    // request line in one piece.
    EXPECT_EQ(10, RLY_AppendPath(request, sizeof request, "//a b\r\nc"));
    EXPECT_STREQ("GET /a+b%0d%0ac", request);
    // 40 more characters do not fit into 32 bytes, and a refused path must leave the request text
    // untouched.
    EXPECT_EQ(-1, RLY_AppendPath(request, sizeof request, std::string(40, 'x').c_str()));
    EXPECT_STREQ("GET /a+b%0d%0ac", request);

    RLY_testReset();
    RLY_setReceived(0);
    const std::string big(RLY_RECEIVE_SIZE - 10, 'b');
    EXPECT_EQ(static_cast<int32_t>(big.size()), RLY_AppendToBuffer(big.data(), static_cast<int32_t>(big.size())));
    // These 10 bytes would fill the buffer to its very last byte, which is already refused. The
    // single byte after it would fit by itself, but a drop holds until the reset, so no answer
    // with a hole in it can build up.
    EXPECT_EQ(0, RLY_AppendToBuffer("0123456789", 10)); // does not fit: dropped
    EXPECT_EQ(0, RLY_AppendToBuffer("x", 1));           // and everything after it
    RLY_testReset();

    std::strcpy(RLY_receiveBuffer(), "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello");
    int32_t total = 0;
    const int32_t n = static_cast<int32_t>(std::strlen(RLY_receiveBuffer()));
    EXPECT_EQ(1, RLY_ParseContentLength(n, &total));
    // The total covers head and body: 38 bytes up to and including the blank line, plus the
    // announced 5, make 43.
    EXPECT_EQ(n, total);
    char body[4];
    // The 4-byte target takes 3 characters and the closing NUL; the rest of the body is cut off.
    EXPECT_EQ(3, RLY_CopyAnswerBody(sizeof body, body, n));
    EXPECT_STREQ("hel", body);
    // The first 20 bytes end inside the Content-Length line. The total is set back to 0, so the 43
    // from the earlier call does not linger.
    EXPECT_EQ(0, RLY_ParseContentLength(20, &total)); // the head is not complete yet
    EXPECT_EQ(0, total);
    RLY_testReset();
}

} // namespace
