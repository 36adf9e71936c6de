// Downloads into the RAM disk and server files through the stream layer, against the fake
// controller, over both transports (the own client on sockets and the alternative request path).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "comm/cmyhttp.h"
#include "comm/dl.h"
#include "comm/html.h"
#include "comm/rly.h"
#include "comm/sock.h"
#include "comm/srvr.h"
#include "engine/values/co.h"
#include "platform/os.h"
#include "platform/sockets.h"
#include "runtime/b64.h"
#include "runtime/cfg_keys.h"
#include "runtime/cp.h"
#include "runtime/err.h"
#include "runtime/fs.h"
#include "runtime/log.h"
#include "runtime/mem.h"
#include "runtime/ramdisk.h"
#include "runtime/str.h"
#include "shell/ask.h"
#include "tests/support/engine_env.h"
#include "tests/support/fake_controller.h"

namespace {

// Gives the value of a Basic Authorization header: the scheme word, a blank and the base64 form of
// "user:password". The authentication tests use it both to store a credential and to compare with
// the header that the controller logged.
std::string basic(const char* user, const char* password)
{
    std::string plain = std::string(user) + ":" + password;
    // Base64 gives 4 characters for every 3 bytes begun, so the 5 bytes of "op:pw" become 8. The
    // result is read as a C string below, so the terminator has to fit as well.
    char out[128];
    B64_encode(plain.data(), out, sizeof out, static_cast<int32_t>(plain.size()));
    return std::string("Basic ") + out;
}

// The RAM-disk file of that name, or "<none>".
std::string ramFile(const char* name)
{
    int i = RA_fileOpenRead(name);
    if (i < 0)
        return "<none>";
    std::string out;
    char block[512];
    int32_t n;
    // Zero ends the loop at the end of the file, and a negative result ends it the same way with
    // what was gathered so far. A page of 5000 bytes takes at least ten reads of this block.
    while ((n = RA_fileRead(i, block, sizeof block)) > 0)
        out.append(block, static_cast<size_t>(n));
    RA_fileClose(i);
    return out;
}

// Steady-clock milliseconds, useful only as differences. Tests that limit how long a socket wait
// may really take use this and leave the platform test clock alone.
int64_t realMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Fixture that resets the process-wide state of the layers below a download, starts one fake
// controller per test and makes it the current server. Tests then call get() and judge the outcome
// by the result code, the RAM disk, the pending error text and the controller's request log.
class DownloadBase : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The whole block is copied before the first change, so TearDown can undo with one
        // assignment whatever a test altered, such as keep_alive or export_path.
        saved_ = g_cfg;
        g_cfg.remote_mode = 0;
        g_cfg.teq_cache = 1;
        g_cfg.export_en = 0;
        g_cfg.mem_ramdisk_kb = 256;
        EE_setUpClient(2000, 1000);
        // The second value is the receive time-out in milliseconds. The silent-server test counts
        // on this one second, and the abort test raises it to 20000.
        SOCK_setTimeouts(2000, 1000, 1000);
        SRVT_setFromAppletName("Other");
        ERR_testReset();
        ERR_setMessageBoxAvailable(1);
        MU_clearHeap2();
        CO_testReset();
        CO_resetAll();
        RA_testReset();
        RA_init();
        FS_testReset();
        CMyHttp_testReset();
        ASK_setAnswerers(nullptr);
        SRVR_testReset(); // also registers the server-file back end
        // A fatal failure here leaves SetUp and keeps the test body from running, but TearDown
        // still runs and restores the configuration.
        ASSERT_EQ(fc_.start(), 1);
        host_ = fc_.hostPort();
        ASSERT_EQ(SRVR_SetServer(host_.c_str()), 1);
        SRVR_SetConnectionMode(1);
    }
    // The controller is a member, so it still exists while the client side is reset here. It is
    // destroyed only with the fixture, after this method.
    void TearDown() override
    {
        ASK_setAnswerers(nullptr);
        SRVR_testReset();
        CMyHttp_testReset();
        FS_testReset();
        RA_testReset();
        ERR_testReset();
        PS_abortClear();
        POS_setTestClock(0, 0);
        SOCK_setTimeouts(0, 0, 0);
        g_cfg = saved_;
    }
    // Requests one path from the fake controller and returns the download's result, where 0 is
    // success. Without a target the tests find the copy in the RAM disk under the path they asked
    // for.
    int32_t get(const char* path, int32_t bypass = 0, const char* target = nullptr)
    {
        return ArbelLinkGetFile_Impl(target, host_.c_str(), nullptr, path, bypass);
    }
    // Compares the complete logged target, with its leading slash and query, so "/a?x=1" does not
    // count for "/a". A page served from the cache shows up as an unchanged number.
    int32_t countTarget(const std::string& target)
    {
        int32_t n = 0;
        for (const FC_Request& r : fc_.requests())
            n += r.target == target;
        return n;
    }
    std::string pending() { return ERR_pendingText(); }

    ConfigBlock saved_;
    FC_Controller fc_;
    std::string host_;
};

// The same behaviours over both transports: the parameter is mfc_http_en bit 0.
class DownloadTest : public DownloadBase, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override
    {
        DownloadBase::SetUp();
        // Must follow the base SetUp, which saves the configuration. Set earlier, the parameter
        // would be saved too and stay in force after the test.
        g_cfg.mfc_http_en = GetParam();
    }
    // Of the two parameters 0 and 3, only 3 has bit 0 set and selects the alternative request
    // path.
    bool curl() const { return GetParam() & 1; }
};

// Each DownloadTest runs twice, and the lambda ends the test names in "Sockets" for 0 and "Curl"
// for 3 instead of a bare index.
INSTANTIATE_TEST_SUITE_P(Transports, DownloadTest, ::testing::Values(0, 3),
                         [](const ::testing::TestParamInfo<int>& info) { return info.param ? "Curl" : "Sockets"; });

TEST_P(DownloadTest, PageIsDownloadedOnceAndThenServedFromTheCache)
{
    const std::string page(5000, 'p'); // several body blocks
    fc_.writeFile("page.teq", page);
    ASSERT_EQ(get("page.teq"), 0);
    EXPECT_EQ(ramFile("page.teq"), page);
    EXPECT_EQ(get("page.teq"), 0);
    EXPECT_EQ(countTarget("/page.teq"), 1);
    // The bypass flag, or a painter's bypass, downloads again.
    EXPECT_EQ(get("page.teq", 1), 0);
    SRVR_SetCacheBypass(1);
    EXPECT_EQ(get("page.teq"), 0);
    SRVR_SetCacheBypass(0);
    EXPECT_EQ(countTarget("/page.teq"), 3);
    // "RA://" names a RAM-disk file already.
    EXPECT_EQ(get("RA://page.teq"), 0);
    EXPECT_EQ(countTarget("/page.teq"), 3);
}

TEST_P(DownloadTest, ServerFilesAreReadThroughTheStreamLayer)
{
    // Starts with the UTF-8 byte order mark, which sets the encoding and must not appear in the
    // first line read. The literal is split before "e" because a hex escape would otherwise take
    // that letter as a further digit.
    fc_.writeFile("texts/a.txt", "\xEF\xBB\xBFGr\xC3\xBC\xC3\x9F" "e\nzwei\n");
    fc_.writeFile("p/start.teq", "TEQ");
    fc_.writeFile("@default.htm", "<html>");
    ASSERT_EQ(FS_serverFileMode(), 1);
    int32_t h = FS_open("/texts/a.txt", "rt");
    // Server files have a handle range of their own. The distance from FS_RELAY_FIRST is the row
    // number that RLY_fileRow() takes further down.
    ASSERT_GE(h, FS_RELAY_FIRST);
    ASSERT_LT(h, FS_RELAY_FIRST + FS_RELAY_COUNT);
    EXPECT_EQ(FS_encoding(h), FS_ENC_UTF8);
    char line[64];
    int32_t end = 0;
    readln(h, line, sizeof line, &end);
    EXPECT_STREQ(line, "Gr\xC3\xBC\xC3\x9F" "e");
    readln(h, line, sizeof line, &end);
    EXPECT_STREQ(line, "zwei");
    FS_close(h);
    EXPECT_EQ(ramFile("/texts/a.txt"), "<none>"); // not a page: the copy is deleted after use

    h = FS_open("/p/start.teq", "rb");
    ASSERT_GE(h, FS_RELAY_FIRST);
    EXPECT_EQ(RLY_fileRow(h - FS_RELAY_FIRST)->size, 3);
    // Three bytes are read into four zeroed ones, so the last one ends the string for the
    // comparison.
    char bytes[4] = {};
    EXPECT_EQ(FS_read(h, bytes, 3), 3);
    EXPECT_STREQ(bytes, "TEQ");
    FS_close(h);
    EXPECT_EQ(ramFile("/p/start.teq"), "TEQ"); // a page stays in the cache
    // The handle is closed by now and serves only as a number, to look at its old row and see that
    // it was given back.
    EXPECT_EQ(RLY_fileRow(h - FS_RELAY_FIRST)->inUse, 0);

    // An empty name opens "@default.htm"; a failed download opens nothing.
    h = RLY_FileOpen("", "rb");
    EXPECT_GE(h, FS_RELAY_FIRST);
    FS_close(h);
    EXPECT_EQ(countTarget("/@default.htm"), 1);
    EXPECT_EQ(FS_open("/missing.txt", "rb"), -1);
}

TEST_P(DownloadTest, TenthOpenServerFileFindsNoRow)
{
    fc_.writeFile("f.teq", "x");
    int32_t handles[9];
    for (int32_t& h : handles) {
        h = RLY_FileOpen("/f.teq", "rb");
        ASSERT_GT(h, 0);
    }
    // All nine handles are for the same file, so the limit counts opens and not different names. A
    // full table shows as 0 here, not as -1, and closing the handles makes room again.
    EXPECT_EQ(RLY_FileOpen("/f.teq", "rb"), 0);
    for (int32_t h : handles)
        FS_close(h);
    EXPECT_GT(RLY_FileOpen("/f.teq", "rb"), 0);
}

TEST_P(DownloadTest, NotFoundIsReportedExceptForQuietFiles)
{
    EXPECT_NE(get("missing.teq"), 0);
    EXPECT_NE(pending().find("missing.teq"), std::string::npos);
    EXPECT_NE(pending().find("404"), std::string::npos);
    EXPECT_EQ(ramFile("missing.teq"), "<none>");
    // The exact code is checked for the own client only, which returns the HTTP status negated.
    // For the alternative path the test asks no more than a result other than 0.
    if (!curl()) {
        EXPECT_EQ(get("missing2.teq"), -404);
    }
    // Clears the earlier messages, so that the checks that follow can find only the text of the
    // next download.
    ERR_clear();
    EXPECT_NE(get("missing.teq?user=op&pwd=secret"), 0); // a password in the query is never shown
    EXPECT_NE(pending().find("pwd=***"), std::string::npos);
    EXPECT_EQ(pending().find("secret"), std::string::npos);
    ERR_clear();
    // The file is still reported as failed through the result. What stays away is the collected
    // error, and the upper-case extension shows that case does not matter.
    EXPECT_NE(get("images/missing.GIF"), 0);
    EXPECT_EQ(ERR_collectedCount(), 0);
}

TEST_P(DownloadTest, ServiceUnavailableWithShortRetryAfterIsAskedAgainAfterThePause)
{
    fc_.writeFile("busy.teq", "done");
    FC_Fault busy;
    busy.pattern = "/busy.teq";
    // Limits the fault to one request, so the repeated one gets the file.
    busy.count = 1;
    busy.status = 503;
    busy.retryAfter = 2;
    fc_.addFault(busy);
    // The test clock starts at 1000, so with a Retry-After of 2 seconds it must read at least 3000
    // when the download returns.
    POS_setTestClock(1, 1000);
    EXPECT_EQ(get("busy.teq"), 0);
    EXPECT_EQ(ramFile("busy.teq"), "done");
    EXPECT_EQ(countTarget("/busy.teq"), 2);
    EXPECT_GE(POS_ticks() - 1000, 2000u); // the pause ran on the platform clock
}

TEST_P(DownloadTest, ServiceUnavailableWithLongRetryAfterFails)
{
    fc_.writeFile("busy.teq", "never stored");
    FC_Fault busy;
    busy.pattern = "/busy.teq";
    busy.status = 503;
    // Five seconds is too long to wait for, where two were accepted in the test before. The fault
    // has no count, so a repeated request would get 503 again and show up in the log.
    busy.retryAfter = 5;
    fc_.addFault(busy);
    POS_setTestClock(1, 1000);
    const int32_t result = get("busy.teq");
    EXPECT_NE(result, 0);
    if (!curl()) {
        EXPECT_EQ(result, -503);
    }
    EXPECT_EQ(ramFile("busy.teq"), "<none>");
    EXPECT_EQ(countTarget("/busy.teq"), 1);
    EXPECT_NE(pending().find("503"), std::string::npos);
}

TEST_P(DownloadTest, FourthServiceUnavailableEndsTheDownload)
{
    fc_.writeFile("busy.teq", "never stored");
    FC_Fault busy;
    busy.pattern = "/busy.teq";
    busy.status = 503;
    busy.retryAfter = 1;
    fc_.addFault(busy);
    POS_setTestClock(1, 1000);
    const int32_t result = get("busy.teq");
    EXPECT_NE(result, 0);
    if (!curl()) {
        EXPECT_EQ(result, -503);
    }
    // The first request and three repeats, each after a pause of one second, make four. The fault
    // would go on answering 503, so it is the client that stops.
    EXPECT_EQ(countTarget("/busy.teq"), 4);
    EXPECT_EQ(ramFile("busy.teq"), "<none>");
}

TEST_P(DownloadTest, AuthenticationAnsweredWithCredentials)
{
    fc_.writeFile("secure/s.teq", "secret page");
    fc_.setBasicAuth("op", "pw", "Line 1", "/secure/");
    if (!curl()) {
        // The own client hands the 401 back with the challenge in the CV_AUTH containers.
        EXPECT_EQ(get("secure/s.teq"), 401);
        EXPECT_STREQ(CO_getValue("CV_AUTH.realm"), "Line 1");
        EXPECT_STREQ(CO_getValue("CV_AUTH.isProxy"), "0");
        EXPECT_STREQ(CO_getValue("CV_AUTH.hostname"), host_.c_str());
        // Stores the complete header value under the same host and port that the challenge named.
        // The next request can then carry it without a question.
        SRVR_SetCredentialFor(0, host_.c_str(), basic("op", "pw").c_str());
    } else {
        // The alternative path asks the operator and sends again.
        ASK_Answerers answerers{};
        answerers.credentials = [](ASK_CredentialQuestion* q) {
            std::strcpy(q->user, "op");
            std::strcpy(q->password, "pw");
            return int32_t{ASK_ACCEPTED};
        };
        ASK_setAnswerers(&answerers);
    }
    EXPECT_EQ(get("secure/s.teq", 1), 0);
    EXPECT_EQ(ramFile("secure/s.teq"), "secret page");
    auto log = fc_.requests();
    ASSERT_FALSE(log.empty());
    // Only the last entry is looked at, because the own client's first attempt, answered 401, is
    // in the log too.
    EXPECT_EQ(log.back().status, 200);
    EXPECT_EQ(log.back().header("Authorization"), basic("op", "pw"));
}

TEST_P(DownloadTest, AuthenticationWithoutAnAnswerFails)
{
    fc_.writeFile("secure/s.teq", "secret page");
    fc_.setBasicAuth("op", "pw", "Line 1", "/secure/");
    // No answerer (headless): the question is answered "cancelled".
    const int32_t result = get("secure/s.teq");
    // The own client returns 401, and 302 in the redirect test, as positive numbers, while 404 and
    // 503 come back negated.
    EXPECT_EQ(result, curl() ? -1 : 401);
    EXPECT_EQ(ramFile("secure/s.teq"), "<none>");
    for (const FC_Request& r : fc_.requests())
        EXPECT_FALSE(r.hasHeader("Authorization"));
}

TEST_P(DownloadTest, RedirectIsReturnedOrFollowed)
{
    fc_.writeFile("new.teq", "moved here");
    FC_Answer moved;
    moved.status = 302;
    moved.headers = {"Location: /new.teq"};
    fc_.setRoute("/old.teq", moved);
    const int32_t result = get("old.teq");
    if (!curl()) {
        // The own client hands the status and the location to its caller.
        EXPECT_EQ(result, 302);
        // Fatal on null, because building a std::string from a null pointer on the next line would
        // be undefined.
        ASSERT_NE(SRVR_SharedResponse()->location, nullptr);
        EXPECT_EQ(std::string(SRVR_SharedResponse()->location).substr(0, 8), "/new.teq");
        EXPECT_EQ(ramFile("old.teq"), "<none>");
    } else {
        EXPECT_EQ(result, 0);
        // The followed page is stored under the name that was asked for, not under the one in the
        // Location header.
        EXPECT_EQ(ramFile("old.teq"), "moved here");
    }
}

TEST_P(DownloadTest, EarlyCloseLosesTheIncompleteCopy)
{
    fc_.writeFile("short.teq", std::string(3000, 's'));
    FC_Fault cut;
    cut.pattern = "/short.teq";
    // Counts the bytes held back: the head announces 3000 and 2990 are sent before the close.
    cut.shortBody = 10;
    cut.closeAfterShort = true;
    fc_.addFault(cut);
    const int32_t result = get("short.teq");
    EXPECT_EQ(result, curl() ? -1 : -5);
    EXPECT_EQ(ramFile("short.teq"), "<none>");
    if (!curl()) {
        EXPECT_NE(pending().find("Content-Length not reached"), std::string::npos);
    }
}

TEST_P(DownloadTest, BodyCutWithoutLengthEndsWithoutError)
{
    fc_.writeFile("open.txt", "all of it");
    FC_Fault close;
    close.pattern = "/open.txt";
    // Without a Content-Length the close itself marks the end of the body, so the client has
    // nothing to measure a shortage against and must report success.
    close.framing = FC_FRAME_CLOSE;
    fc_.addFault(close);
    EXPECT_EQ(get("open.txt"), 0);
    EXPECT_EQ(ramFile("open.txt"), "all of it");
}

TEST_P(DownloadTest, SilentServerCostsOneReceiveTimeOut)
{
    fc_.writeFile("quiet.teq", "x");
    FC_Fault silent;
    silent.pattern = "/quiet.teq";
    silent.silent = true;
    fc_.addFault(silent);
    const int64_t start = realMs();
    const int32_t result = get("quiet.teq");
    const int64_t took = realMs() - start;
    EXPECT_EQ(result, curl() ? -1 : -2);
    EXPECT_EQ(countTarget("/quiet.teq"), 1); // not sent again
    EXPECT_LT(took, 4 * 1000);               // not several receive time-outs of 1 s
    if (!curl()) {
        EXPECT_NE(pending().find("Connection to the host failed !"), std::string::npos);
    }
}

TEST_P(DownloadTest, AbortFromAnotherThreadEndsAWait)
{
    // The long time-out goes into both the configuration and the socket layer. A return within 10
    // s can then come only from the abort and not from the time-out.
    g_cfg.soc_rcvtimeo_ms = 20000;
    SOCK_setTimeouts(2000, 20000, 2000);
    fc_.writeFile("slow.teq", "x");
    FC_Fault slow;
    slow.pattern = "/slow.teq";
    slow.silent = true;
    fc_.addFault(slow);
    const int64_t start = realMs();
    // The delay gives get() time to reach its wait on the main thread. Both abort calls are made
    // so that the same thread serves either transport.
    std::thread window([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        SRVR_AbortNetwork();
        CMyHttp_abortCurrent();
    });
    const int32_t result = get("slow.teq");
    // Needed before the thread object goes out of scope, since destroying a joinable std::thread
    // ends the process.
    window.join();
    EXPECT_LT(result, 0);
    EXPECT_LT(realMs() - start, 10000); // well before the 20 s receive time-out
    EXPECT_EQ(ramFile("slow.teq"), "<none>");
}

TEST_P(DownloadTest, DriveLetterTargetIsRefused)
{
    fc_.writeFile("page.teq", "p");
    EXPECT_EQ(get("page.teq", 0, "C:\\export\\page.teq"), -1);
    EXPECT_NE(pending().find("Saving file to the HD is not supported!"), std::string::npos);
    // The target is refused before any request goes out, so the log stays empty.
    EXPECT_EQ(fc_.requestCount(), 0u);
}

TEST_P(DownloadTest, LongAnswerHeadIsAccepted)
{
    FC_Answer big;
    big.body = "body";
    big.headers = {"X-Security: " + std::string(6000, 'h')};
    fc_.setRoute("/big.teq", big);
    EXPECT_EQ(get("big.teq"), 0);
    EXPECT_EQ(ramFile("big.teq"), "body");
}

TEST_P(DownloadTest, ExportCopyIsWrittenUnderExportPath)
{
    char folder[] = "/tmp/corvane-export-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    // The final slash matters because the expected name is simply appended: "dir/a.teq" becomes
    // "dir.a.teq" directly behind it, with the folder separator turned into a dot.
    std::string path = std::string(folder) + "/";
    STR_copyMax(path.c_str(), sizeof g_cfg.export_path, g_cfg.export_path);
    g_cfg.export_en = 1;
    fc_.writeFile("dir/a.teq", "exported");
    ASSERT_EQ(get("dir/a.teq"), 0);
    FILE* f = std::fopen((path + "dir.a.teq").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char text[16] = {};
    EXPECT_EQ(std::fread(text, 1, sizeof text - 1, f), 8u);
    std::fclose(f);
    EXPECT_STREQ(text, "exported");
    std::string cmd = "rm -rf '" + std::string(folder) + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
}

// --- The own client only ---

TEST_F(DownloadBase, KeptConnectionClosedByTheServerIsTriedOnceMore)
{
    // This fixture does not set the transport itself, so a test for the own client has to switch
    // the alternative path off.
    g_cfg.mfc_http_en = 0;
    fc_.writeFile("a.teq", "a");
    fc_.writeFile("b.teq", "b");
    ASSERT_EQ(get("a.teq"), 0);
    FC_Fault drop;
    drop.pattern = "/b.teq";
    drop.count = 1;
    // Closes before the first byte of the answer, and for one request only. The kept connection
    // from "a.teq" is lost this way and the repeat opens a second one, hence two requests and two
    // connections.
    drop.closeAfterBytes = 0;
    fc_.addFault(drop);
    EXPECT_EQ(get("b.teq"), 0);
    EXPECT_EQ(ramFile("b.teq"), "b");
    EXPECT_EQ(countTarget("/b.teq"), 2);
    EXPECT_EQ(fc_.connectionCount(), 2);
}

TEST_F(DownloadBase, NewConnectionClosedBeforeTheHeadIsNoAnswer)
{
    g_cfg.mfc_http_en = 0;
    // Without a kept connection the close cannot be blamed on an old one, so the request is not
    // sent again. The result is the same -2 that a silent server gives.
    g_cfg.keep_alive = 0;
    fc_.writeFile("b.teq", "b");
    FC_Fault drop;
    drop.pattern = "/b.teq";
    drop.closeAfterBytes = 0;
    fc_.addFault(drop);
    EXPECT_EQ(get("b.teq"), -2);
    EXPECT_EQ(countTarget("/b.teq"), 1);
}

TEST_F(DownloadBase, ProxyChallengeFillsTheAuthContainers)
{
    // Feeds a header text straight to the parser, without any request. The byte E4 is a Latin-1
    // letter that becomes C3 A4, and the extra line behind the realm must not end up in it.
    SRVR_StoreAuthChallenge(1, "panel:8080", "Proxy-Authenticate: Basic realm=\"Gate \xE4\"\r\nX: y");
    EXPECT_STREQ(CO_getValue("CV_AUTH.isProxy"), "1");
    EXPECT_STREQ(CO_getValue("CV_AUTH.realm"), "Gate \xC3\xA4"); // converted to UTF-8
    EXPECT_STREQ(CO_getValue("CV_AUTH.hostname"), "panel:8080");
    EXPECT_STREQ(CO_getValue("CV_AUTH.pass"), "");
    // A second challenge replaces the values of the first, and its encoding parameter goes into a
    // container of its own.
    SRVR_StoreAuthChallenge(0, "h", "WWW-Authenticate: Basic realm=\"R\", encoding=\"utf-8\"");
    EXPECT_STREQ(CO_getValue("CV_AUTH.isProxy"), "0");
    EXPECT_STREQ(CO_getValue("CV_AUTH.realm"), "R");
    EXPECT_STREQ(CO_getValue("CV_AUTH.encoding"), "utf-8");
}

TEST(DownloadNames, ExportCopyNames)
{
    ConfigBlock saved = g_cfg;
    // The path ends in a backslash on purpose: it has to come out as "/" in the expected names.
    STR_copyMax("/var/exp\\", sizeof g_cfg.export_path, g_cfg.export_path);
    struct Case {
        const char* path;
        const char* name;
    };
    // Query and fragment are cut off and both kinds of separator become dots, so "../up.teq" turns
    // into the plain name "...up.teq" inside the export folder. An empty path gets a default name.
    const Case cases[] = {
        {"dir/a b.teq?x=1#y", "/var/exp/dir.a b.teq"},
        {"", "/var/exp/@default.html"},
        {"a\\b#c", "/var/exp/a.b"},
        {"../up.teq", "/var/exp/...up.teq"},
    };
    for (const Case& c : cases) {
        char name[300];
        ASSERT_EQ(SRVR_DiskCopyName(c.path, name, sizeof name), 1) << c.path;
        EXPECT_STREQ(name, c.name) << c.path;
    }
    g_cfg = saved;
}

TEST(DownloadNames, QuietMissingFiles)
{
    struct Case {
        const char* path;
        int quiet;
    };
    // The extension is compared without regard to case and after the query is cut off. It must
    // follow a dot in the last path part, so "gif" and "dir.png/x" are not quiet.
    const Case cases[] = {
        {"a.gif", 1}, {"img/B.JPG", 1}, {"x.jpeg", 1}, {"x.bmp", 1}, {"x.png?v=2", 1},
        {"f.fnt", 1}, {"p.prj", 1},     {"p.teq", 0},  {"gif", 0},   {"dir.png/x", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SRVR_IsQuietMissingFile(c.path), c.quiet) << c.path;
}

} // namespace
