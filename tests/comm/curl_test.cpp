// The alternative request path on libcurl: what reaches the server, Retry-After, redirects, the
// write callback, abort and stop, cookies and credentials kept to their host, the operator's
// questions, and https against nginx with a certificate made by openssl for the test.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "comm/cmyhttp.h"
#include "comm/html.h"
#include "comm/sock.h"
#include "comm/srvr.h"
#include "platform/inet.h"
#include "platform/os.h"
#include "platform/sockets.h"
#include "runtime/cfg_keys.h"
#include "runtime/cp.h"
#include "runtime/err.h"
#include "runtime/log.h"
#include "shell/ask.h"
#include "tests/support/engine_env.h"
#include "tests/support/fake_controller.h"
#include "tests/support/nginx_server.h"


namespace {

// Collects what one request delivers. It is handed over as userData, so both callbacks below cast
// their user pointer back to it and it has to outlive the request. Blocks are appended and the
// body is not emptied here, which is why most fetches get a Sink of their own.
struct Sink {
    std::string body;
    int32_t limit = -1; // accept at most this many bytes in all; -1: everything
    int32_t lengthSeen = -1;
};

// Write callback. The return value is the number of bytes accepted; a value below length tells the
// sender that the receiver refuses the rest.
int32_t collect(void* user, const char* block, int32_t length)
{
    Sink* s = static_cast<Sink*>(user);
    int32_t take = length;
    // Cuts the block to the room left. With limit 1000, a body of 600 and a block of 500, 1100
    // exceeds the limit, so 400 bytes are taken and 400 is returned. Once the body is full,
    // further blocks return 0.
    if (s->limit >= 0 && static_cast<int32_t>(s->body.size()) + take > s->limit)
        take = s->limit - static_cast<int32_t>(s->body.size());
    s->body.append(block, static_cast<size_t>(take));
    return take;
}

void noteLength(void* user, int32_t length)
{
    static_cast<Sink*>(user)->lengthSeen = length;
}

// Each test gets its own controller on its own port. The client, error, question and server
// modules keep process-wide state, so both SetUp and TearDown reset it; otherwise a cookie, pin or
// credential of one test could change the requests of the next.
class CurlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Saved before the next line changes the configuration, so that TearDown puts back the
        // untouched block.
        saved_ = g_cfg;
        g_cfg.mfc_http_en = 3;
        EE_setUpClient(2000, 2000);
        ERR_testReset();
        CMyHttp_testReset();
        ASK_setAnswerers(nullptr);
        SRVR_testReset();
        // The controller has to run before hostPort() is read. A fatal failure here makes gtest
        // skip the test body, but TearDown still runs.
        ASSERT_EQ(fc_.start(), 1);
        host_ = fc_.hostPort();
        ASSERT_EQ(SRVR_SetServer(host_.c_str()), 1);
    }
    // Undoes here whatever a test may have installed, and not at the end of the tests, because a
    // failed ASSERT leaves the test body early. The answerer tables are locals of those bodies, so
    // none may stay installed.
    void TearDown() override
    {
        ASK_setAnswerers(nullptr);
        PI_setTestCaFile(nullptr);
        CMyHttp_testReset();
        SRVR_testReset();
        ERR_testReset();
        POS_setTestClock(0, 0);
        g_cfg = saved_;
    }
    std::string url(const char* path) const { return "http://" + host_ + path; }
    // A GET of an absolute URL into sink: CMyHttp_request's result.
    int32_t fetch(const std::string& u, Sink* sink, CMyHttpRequest* out = nullptr)
    {
        CMyHttpRequest r{};
        r.url = u.c_str();
        r.method = CMYHTTP_GET;
        r.userData = sink;
        r.writeCallback = collect;
        r.lengthCallback = noteLength;
        int32_t ok = CMyHttp_request(&r);
        if (out)
            *out = r;
        return ok;
    }

    ConfigBlock saved_;
    FC_Controller fc_;
    std::string host_;
};

TEST_F(CurlTest, WhatReachesTheServer)
{
    FC_Answer ok;
    ok.body = "fine";
    fc_.setRoute("/cgi-bin/soap", ok);
    Sink sink;
    CMyHttpRequest r{};
    // Here the target is given in parts, host, prefix and path, where fetch() passes one absolute
    // URL.
    r.host = host_.c_str();
    r.prefix = "cgi-bin";
    r.path = "soap";
    r.method = CMYHTTP_POST;
    r.body = "a=1&b=two words";
    r.contentType = "application/x-www-form-urlencoded";
    r.soapAction = "urn:read";
    r.referer = "http://panel/start.html";
    r.userData = &sink;
    r.writeCallback = collect;
    r.lengthCallback = noteLength;
    ASSERT_EQ(CMyHttp_request(&r), 1);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(sink.body, "fine");
    // The length callback must report the size of the body: "fine" has 4 bytes.
    EXPECT_EQ(sink.lengthSeen, 4);
    auto log = fc_.requests();
    // Fatal on purpose: log[0] below would be read out of range if no request had arrived.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].method, "POST");
    EXPECT_EQ(log[0].target, "/cgi-bin/soap"); // "%s//%s/%s/%s" for a prefix without '/'
    EXPECT_EQ(log[0].body, "a=1&b=two words");
    EXPECT_EQ(log[0].header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(log[0].header("SOAPAction"), "urn:read");
    EXPECT_EQ(log[0].header("Referer"), "http://panel/start.html");
    EXPECT_EQ(log[0].header("User-Agent"), "DVK_Corvane/V.1.6.30.147.5");
    // Never conditioned or cached, nothing asked to be encoded.
    EXPECT_FALSE(log[0].hasHeader("Accept-Encoding"));
    EXPECT_FALSE(log[0].hasHeader("If-Modified-Since"));
    EXPECT_FALSE(log[0].hasHeader("Expect"));
}

TEST_F(CurlTest, ControlCharactersInTheUrlAreEncoded)
{
    fc_.writeFile("a b.txt", "x");
    Sink sink;
    // The result is not checked, as only the logged target matters. The blank becomes %20, byte 1
    // becomes %01 and byte 127 becomes %7F, while '?' and '=' keep their meaning. The escape \x01
    // ends at the '.', which is no hex digit; a letter a to f in its place would be read as part
    // of the number.
    fetch(url("/a b\x01.txt?q=\x7F"), &sink);
    auto log = fc_.requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].target, "/a%20b%01.txt?q=%7F");
}

TEST_F(CurlTest, RetryAfterIsWaitedOutOrEndsTheRequest)
{
    fc_.writeFile("busy.txt", "done");
    FC_Fault busy;
    busy.pattern = "/busy.txt";
    // One answer of 503, then the file: this is why two requests are expected below.
    busy.count = 1;
    busy.status = 503;
    busy.retryAfter = 2;
    fc_.addFault(busy);
    // The wait is measured on the test clock, which starts at 5000 here, so a Retry-After of 2
    // seconds has to bring it to at least 7000.
    POS_setTestClock(1, 5000);
    Sink sink;
    EXPECT_EQ(fetch(url("/busy.txt"), &sink), 1);
    EXPECT_EQ(sink.body, "done");
    EXPECT_GE(POS_ticks() - 5000, 2000u);
    EXPECT_EQ(fc_.requestCount(), 2u);

    fc_.clearLog();
    busy.count = -1;
    // Ten seconds is not waited out: the request ends after the first answer, with status -1,
    // while httpStatus and retryAfter still tell the caller why.
    busy.retryAfter = 10;
    fc_.addFault(busy);
    Sink second;
    CMyHttpRequest r{};
    EXPECT_EQ(fetch(url("/busy.txt"), &second, &r), 0);
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.httpStatus, 503);
    EXPECT_EQ(r.retryAfter, 10);
    EXPECT_EQ(second.body, ""); // the answer of a 503 is never the file
    EXPECT_EQ(fc_.requestCount(), 1u);
}

TEST_F(CurlTest, RedirectsAreResolvedAndTheFourthEndsTheRequest)
{
    fc_.writeFile("dir/target.txt", "arrived");
    FC_Answer hop;
    hop.status = 302;
    hop.headers = {"Location: next"};
    fc_.setRoute("/dir/start", hop); // relative to the directory
    // The same hop is changed and used for a second route, so the test relies on setRoute keeping
    // its own copy of the answer. Otherwise /dir/start would lead straight to the target and the
    // log would hold two requests, not three.
    hop.headers = {"Location: /dir/target.txt"};
    fc_.setRoute("/dir/next", hop); // relative to the host root
    Sink sink;
    EXPECT_EQ(fetch(url("/dir/start"), &sink), 1);
    EXPECT_EQ(sink.body, "arrived");
    auto log = fc_.requests();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[1].target, "/dir/next");
    EXPECT_EQ(log[2].target, "/dir/target.txt");

    fc_.clearLog();
    // Builds the chain /r1 to /r2 and on up to /r5 to /r6. It is longer than the client may
    // follow, so the limit ends the request and not a missing page: /r1 to /r4 are requested,
    // three redirects are followed, and the fourth 301 is the final answer.
    for (int i = 1; i <= 5; ++i) {
        FC_Answer loop;
        loop.status = 301;
        loop.headers = {"Location: /r" + std::to_string(i + 1)};
        fc_.setRoute("/r" + std::to_string(i), loop);
    }
    CMyHttpRequest r{};
    Sink looped;
    EXPECT_EQ(fetch(url("/r1"), &looped, &r), 0);
    EXPECT_EQ(r.httpStatus, 301);
    EXPECT_EQ(fc_.requestCount(), 4u);

    // A redirect away from http and https is not followed.
    fc_.clearLog();
    FC_Answer away;
    away.status = 302;
    // The target is a local file, so following it would hand a file of this machine to the caller.
    // The 302 itself has to stay the result, with no second request.
    away.headers = {"Location: file:///etc/passwd"};
    fc_.setRoute("/away", away);
    Sink refused;
    EXPECT_EQ(fetch(url("/away"), &refused, &r), 0);
    EXPECT_EQ(r.httpStatus, 302);
    EXPECT_EQ(fc_.requestCount(), 1u);
}

TEST_F(CurlTest, ShortAcceptAbortAndStopEndTheRead)
{
    fc_.writeFile("big.bin", std::string(200000, 'b'));
    // A callback that takes fewer bytes than it was given.
    CMyHttp request{};
    CMyHttpRequest record{};
    Sink sink;
    // The callback takes 1000 of the 200000 bytes and then returns less than it was given, which
    // must come back as CMYHTTP_REFUSED.
    sink.limit = 1000;
    record.method = CMYHTTP_GET;
    record.userData = &sink;
    record.writeCallback = collect;
    request.record = &record;
    EXPECT_EQ(CMyHttp_sendRequest(&request, url("/big.bin").c_str(), CMYHTTP_NO_AUTO_REDIRECT), CMYHTTP_REFUSED);

    // The stop request of the viewer.
    FC_Fault slow;
    slow.pattern = "/big.bin";
    slow.delayBodyMs = 3000;
    fc_.addFault(slow);
    // Set before the request is sent, so the request meets a stop that is already pending.
    CMyHttp_setStopRequest(1);
    CMyHttp stopped{};
    Sink all;
    // The record is used again, so it must point to a new Sink: the first one is full at its limit
    // and would refuse the data instead of letting the stop end the read.
    record.userData = &all;
    stopped.record = &record;
    EXPECT_EQ(CMyHttp_sendRequest(&stopped, url("/big.bin").c_str(), CMYHTTP_NO_AUTO_REDIRECT), CMYHTTP_STOPPED);
    // Withdrawn before the next part, so that the abort and not this stop ends the fetch there.
    CMyHttp_setStopRequest(0);

    // The window thread's abort.
    std::thread window([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        CMyHttp_abortCurrent();
    });
    Sink aborted;
    CMyHttpRequest r{};
    EXPECT_EQ(fetch(url("/big.bin"), &aborted, &r), 0);
    window.join();
    EXPECT_EQ(r.status, -1);
    EXPECT_LT(aborted.body.size(), 200000u);
}

TEST_F(CurlTest, SessionCookieReachesTheOwnClientAndCookiesStayWithTheirHost)
{
    FC_Answer login;
    login.body = "in";
    login.headers = {"Set-Cookie: Session-ID=abc123; Path=/"};
    fc_.setRoute("/login", login);
    fc_.writeFile("page.txt", "p");
    // A cookie and a credential for another host are planted before the first request, so the loop
    // at the end can show that none of the three requests carried them.
    SRVR_SetCookieFor("other.example:80", "foreign", "1");
    SRVR_SetCredentialFor(0, "other.example:80", "Basic Zm9yZWlnbjp4"); // foreign:x
    Sink sink;
    ASSERT_EQ(fetch(url("/login"), &sink), 1);
    char text[SRVR_COOKIE_TEXT_SIZE];
    ASSERT_GT(SRVR_CookieText(host_.c_str(), text, sizeof text), 0);
    EXPECT_NE(std::string(text).find("Session-ID=abc123"), std::string::npos);

    // The own client sends it too.
    int32_t slot = SRVR_OpenSocket(host_.c_str());
    ASSERT_GT(slot, 0);
    char head[2048];
    ASSERT_GT(SRVR_WriteGetHeader(0, nullptr, head, slot, "GET", "page.txt", nullptr, sizeof head), 0);
    char buf[2048];
    char* body = nullptr;
    int32_t n = 0, status = 0;
    SRVR_ReadHeader(slot, buf, sizeof buf, &body, &n, &status);
    SRVR_ReleaseConnection(slot, 1);
    // A cookie of the own client's store goes to the curl path for its host.
    SRVR_SetCookieFor(host_.c_str(), "mine", "2");
    Sink again;
    ASSERT_EQ(fetch(url("/page.txt"), &again), 1);

    auto log = fc_.requests();
    // In order: /login through curl, page.txt through the own client, page.txt through curl. The
    // login request comes before the cookie exists, so only the entries 1 and 2 are checked for
    // it.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_NE(log[1].header("Cookie").find("Session-ID=abc123"), std::string::npos);
    EXPECT_NE(log[2].header("Cookie").find("Session-ID=abc123"), std::string::npos);
    for (const FC_Request& r : log) {
        EXPECT_EQ(r.header("Cookie").find("foreign"), std::string::npos);
        EXPECT_FALSE(r.hasHeader("Authorization"));
    }
}

TEST_F(CurlTest, CredentialsAreAskedForAndDeclined)
{
    fc_.writeFile("secure/s.txt", "secret");
    fc_.setBasicAuth("op", "pw", "Panel", "/secure/");
    // Static because the answerers are plain function pointers: only a lambda without captures
    // converts to one, and such a lambda can still use a static. It is set to 0 separately since a
    // static keeps its value when the test is repeated in the same process.
    static int asked;
    asked = 0;
    ASK_Answerers decline{};
    decline.credentials = [](ASK_CredentialQuestion* q) {
        ++asked;
        EXPECT_STREQ(q->realm, "Panel");
        EXPECT_EQ(q->proxy, 0);
        // A name is filled in although the question is then cancelled; the request must still end
        // with the 401 after this single question.
        std::strcpy(q->user, "someone");
        return int32_t{ASK_CANCELLED};
    };
    ASK_setAnswerers(&decline);
    ERR_setMessageBoxAvailable(1);
    Sink sink;
    CMyHttpRequest r{};
    EXPECT_EQ(fetch(url("/secure/s.txt"), &sink, &r), 0);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(r.httpStatus, 401);
    EXPECT_EQ(sink.body, "");
    EXPECT_NE(std::string(ERR_pendingText()).find("Access to the secured http site is denied!"), std::string::npos);

    // Wrong credentials every time: the fourth answer ends it.
    ASK_Answerers wrong{};
    wrong.credentials = [](ASK_CredentialQuestion* q) {
        ++asked;
        std::strcpy(q->user, "op");
        std::strcpy(q->password, "bad");
        return int32_t{ASK_ACCEPTED};
    };
    ASK_setAnswerers(&wrong);
    asked = 0;
    fc_.clearLog();
    EXPECT_EQ(fetch(url("/secure/s.txt"), &sink, &r), 0);
    // The first request goes out without credentials. Each of the first three 401 answers leads to
    // a question and a new try with the wrong password; the fourth 401 ends the request without
    // asking. That makes 4 requests and 3 questions.
    EXPECT_EQ(fc_.requestCount(), 4u);
    EXPECT_EQ(asked, 3);
}

// Runs without the fixture, so the test itself has to clear the answerers at both ends.
TEST(AskTest, HeadlessQuestionsAreCancelled)
{
    ASK_setAnswerers(nullptr);
    ASK_CredentialQuestion q{};
    q.host = "h";
    q.realm = "r";
    // Filled beforehand to show that a cancelled question empties the user field, so a caller
    // cannot go on with a name nobody confirmed.
    std::strcpy(q.user, "offered");
    EXPECT_EQ(ASK_credentials(&q), ASK_CANCELLED);
    EXPECT_STREQ(q.user, "");
    ASK_CertificateQuestion c{"h", "fp", "why"};
    EXPECT_EQ(ASK_acceptCertificate(&c), ASK_CANCELLED);

    // An answerer that fills a field to its end still leaves it terminated.
    ASK_Answerers full{};
    full.credentials = [](ASK_CredentialQuestion* question) {
        // Fills the whole array and leaves no terminator. ASK_credentials has to end the text
        // after 50 characters itself, or the strlen calls below would run past the field.
        std::memset(question->user, 'u', sizeof question->user);
        std::memset(question->password, 'p', sizeof question->password);
        return int32_t{ASK_ACCEPTED};
    };
    ASK_setAnswerers(&full);
    EXPECT_EQ(ASK_credentials(&q), ASK_ACCEPTED);
    EXPECT_EQ(std::strlen(q.user), 50u);
    EXPECT_EQ(std::strlen(q.password), 50u);
    ASK_setAnswerers(nullptr);
}

TEST(InetTest, UrlResolution)
{
    // One row per kind of reference: same folder, host root, parent folder, absolute with port and
    // query, and a scheme other than http and https, which must be refused. For "../up.html" the
    // base folder is /dir/, so the result is /up.html.
    struct Case {
        const char* base;
        const char* reference;
        const char* resolved; // null: refused
    };
    const Case cases[] = {
        {"http://h/dir/page.html", "next.html", "http://h/dir/next.html"},
        {"http://h/dir/page.html", "/root.html", "http://h/root.html"},
        {"http://h/dir/page.html", "../up.html", "http://h/up.html"},
        {"http://h/a", "https://other:8443/x?y=1", "https://other:8443/x?y=1"},
        {"http://h/a", "ftp://h/file", nullptr},
    };
    for (const Case& c : cases) {
        char out[256];
        int ok = PI_resolveUrl(c.base, c.reference, out, sizeof out);
        if (c.resolved) {
            EXPECT_EQ(ok, 1) << c.reference;
            EXPECT_STREQ(out, c.resolved);
        } else {
            // For a refused reference only the return value counts; out is not initialised and is
            // not looked at.
            EXPECT_EQ(ok, 0) << c.reference;
        }
    }
}

// --- https against nginx ---

// nginx from Debian with TLS on a loopback port the kernel picked (it inherits the listening
// socket), its certificate made by openssl for 127.0.0.1 when the test starts.
class TlsServer {
public:
    // The order matters: the folder has to exist before the page and the certificate are put into
    // it, and nginx comes last because its configuration names both certificate files. False from
    // any step leaves the server unusable, so the test stops there.
    bool start()
    {
        if (!m_server.makeFolder("/tmp/corvane-tls-XXXXXX"))
            return false;
        m_server.writeFile("html/page.teq", "over tls");
        const std::string& d = m_server.dir();
        // -nodes leaves the key unencrypted, so nginx can load it without a passphrase. The
        // address is given as an IP alternative name because that is what a client compares with
        // an address in an https URL.
        const std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
                                "-addext subjectAltName=IP:127.0.0.1 -keyout '" +
                                d + "/key.pem' -out '" + d + "/cert.pem' >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0)
            return false;
        return m_server.start("  access_log " + d + "/access.log;\n", " ssl",
                              "    ssl_certificate " + d + "/cert.pem;\n    ssl_certificate_key " + d + "/key.pem;\n");
    }
    void stop() { m_server.stop(); }

    std::string url(const char* path) const { return "https://" + m_server.host() + path; }
    // Host and port as one text, the key under which CMyHttp_pinFor finds an accepted certificate.
    std::string hostKey() const { return m_server.host(); }
    std::string certificate() const { return m_server.dir() + "/cert.pem"; }
    std::string errors() const { return m_server.file("error.log"); }

private:
    NginxServer m_server;
};

// The parts build on each other: first nobody vouches for the certificate, then a CA file does,
// then the operator does. The refusal has to come first, while no pin exists for this host.
TEST_F(CurlTest, HttpsWithAnUntrustedCertificate)
{
    TlsServer tls;
    ASSERT_TRUE(tls.start());
    const std::string page = tls.url("/page.teq");

    // Not trusted, and the operator is not there to say otherwise: the request fails.
    Sink refused;
    CMyHttpRequest r{};
    ASSERT_EQ(fetch(page, &refused, &r), 0) << tls.errors();
    EXPECT_EQ(refused.body, "");

    // A trusted CA setting for the test: verified as any other certificate.
    PI_setTestCaFile(tls.certificate().c_str());
    Sink trusted;
    ASSERT_EQ(fetch(page, &trusted), 1) << tls.errors();
    EXPECT_EQ(trusted.body, "over tls");
    // The own client's HEAD request has to honour the same CA file, not only the curl path.
    EXPECT_EQ(SRVR_RequestUrl("HEAD", page.c_str()), 1);
    // Removed before the operator's turn: with the CA file in place the certificate would verify
    // and no question would be asked.
    PI_setTestCaFile(nullptr);

    // The operator accepts the certificate: its public key is pinned for this host for the run.
    static int asked;
    static std::string fingerprint;
    asked = 0;
    ASK_Answerers accept{};
    accept.certificate = [](const ASK_CertificateQuestion* q) {
        ++asked;
        // Copied into a string that outlives the callback, for the comparisons with the pin and
        // the openssl result below.
        fingerprint = q->fingerprint;
        return int32_t{ASK_ACCEPTED};
    };
    ASK_setAnswerers(&accept);
    Sink accepted;
    ASSERT_EQ(fetch(page, &accepted), 1) << tls.errors();
    EXPECT_EQ(accepted.body, "over tls");
    EXPECT_EQ(asked, 1);
    const char* pin = CMyHttp_pinFor(tls.hostKey().c_str());
    ASSERT_NE(pin, nullptr);
    // The pin is stored in libcurl's form for pinned public keys, "sha256//" followed by the
    // base64 digest.
    EXPECT_EQ(std::string(pin), "sha256//" + fingerprint);
    // The pin is the expected digest of the certificate's public key.
    const std::string cmd = "openssl x509 -in '" + tls.certificate() +
                            "' -pubkey -noout | openssl pkey -pubin -outform der | openssl dgst -sha256 -binary | "
                            "openssl base64";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char expected[128] = {};
    ASSERT_NE(std::fgets(expected, sizeof expected, p), nullptr);
    pclose(p);
    // openssl ends its output with a line break, which would make the comparison fail.
    expected[std::strcspn(expected, "\r\n")] = '\0';
    EXPECT_EQ(fingerprint, expected);

    Sink again;
    // The accepting answerer is still installed, so it is the unchanged count and not the success
    // that proves the pin was used.
    ASSERT_EQ(fetch(page, &again), 1);
    EXPECT_EQ(asked, 1); // not asked again
    // The pin belongs to its host: another name for the same server is asked about again (and,
    // with nobody to answer, refused).
    const std::string byName = "https://localhost:" + tls.hostKey().substr(tls.hostKey().find(':') + 1) + "/page.teq";
    Sink other;
    ASK_setAnswerers(nullptr);
    EXPECT_EQ(fetch(byName, &other), 0);
    tls.stop();
}

} // namespace
