// The request heads of both transports, byte for byte: every row sends the same request through
// the own client (mfc_http_en 0) and the alternative request path (mfc_http_en 3) to a peer that
// keeps the raw bytes, and asserts that both heads are the same. The curl path's own lines are
// taken out before the comparison and checked on their own: its User-Agent (the request path has
// a user agent of its own), Referer and the two cache lines. In every row the Host line may stand
// elsewhere (libcurl writes it right after the request line, the own client after User-Agent);
// every other line keeps the own client's order.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "comm/cmyhttp.h"
#include "comm/sock.h"
#include "comm/srvr.h"
#include "comm/srvt.h"
#include "comm/transport.h"
#include "runtime/cfg_keys.h"
#include "runtime/cp.h"
#include "runtime/err.h"
#include "runtime/log.h"
#include "runtime/mem.h"
#include "runtime/str.h"
#include "shell/ask.h"
#include "tests/support/engine_env.h"
#include "tests/support/raw_request_log.h"

namespace {

struct MemorySink {
    std::string data;
};

int32_t sinkOpen(void*)
{
    return 1;
}

int32_t sinkWrite(void* context, const char* data, int32_t length)
{
    static_cast<MemorySink*>(context)->data.append(data, static_cast<size_t>(length));
    return length;
}

void sinkEmpty(void* context)
{
    static_cast<MemorySink*>(context)->data.clear();
}

// The head without the lines only the curl path sends, with every User-Agent value replaced by '*'
// and the Host line moved right after the request line (libcurl always writes it first).
std::string common(const std::string& head)
{
    std::string out, host;
    size_t p = 0;
    while (p < head.size()) {
        size_t e = head.find("\r\n", p);
        if (e == std::string::npos)
            e = head.size();
        std::string line = head.substr(p, e - p);
        p = e + 2;
        if (line.rfind("Referer:", 0) == 0 || line.rfind("Cache-Control:", 0) == 0 || line.rfind("Pragma:", 0) == 0)
            continue;
        if (line.rfind("User-Agent:", 0) == 0)
            line = "User-Agent: *";
        if (line.rfind("Host:", 0) == 0)
            host = line + "\r\n";
        else
            out += line + "\r\n";
    }
    size_t first = out.find("\r\n");
    return first == std::string::npos ? out : out.insert(first + 2, host);
}

class RequestHeadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ = g_cfg;
        g_cfg.mfc_http_cache = 1;
        g_cfg.remote_mode = 0;
        EE_setUpClient(2000, 2000);
        SOCK_setTimeouts(2000, 2000, 2000);
        SRVT_setFromAppletName("Other");
        ERR_testReset();
        MU_clearHeap2();
        ASK_setAnswerers(nullptr);
        ASSERT_EQ(peer_.start(), 1);
        host_ = "localhost:" + std::to_string(peer_.port());
        reset();
    }
    void TearDown() override
    {
        SRVR_testReset();
        CMyHttp_testReset();
        ERR_testReset();
        SOCK_setTimeouts(0, 0, 0);
        g_cfg = saved_;
    }
    // Both transports start from the same state: no connections, cookies or credentials.
    void reset()
    {
        SRVR_testReset();
        CMyHttp_testReset();
        ASSERT_EQ(SRVR_SetServer(host_.c_str()), 1);
        SRVR_SetConnectionMode(1);
    }
    // One download over a transport: its result.
    int32_t download(const TR_Transport* transport, const char* prefix, const char* path,
                     const char* referer = nullptr)
    {
        MemorySink memory;
        TR_Sink sink{sinkOpen, sinkWrite, sinkEmpty, &memory};
        HttpResponse response{};
        TR_Download d{};
        d.host = SRVR_ServerAddressText();
        d.prefix = prefix;
        d.path = path;
        d.referer = referer;
        d.sink = &sink;
        d.response = &response;
        return transport->download(&d);
    }
    // A POST of body over the own client: the answer's status.
    int32_t ownPost(const char* path, const char* type, const std::string& body)
    {
        int32_t slot = SRVR_OpenSocket(SRVR_ServerAddressText());
        if (!slot)
            return -1;
        int ok = SRVR_WritePostHeader(slot, nullptr, path, type, static_cast<int32_t>(body.size()), nullptr, 0) > 0 &&
                 SRVR_WriteBuffer(slot, body.data(), static_cast<int32_t>(body.size())) &&
                 SRVR_FlushBuffer(slot);
        char buf[2048];
        char* start = nullptr;
        int32_t n = 0, status = 0;
        if (ok)
            SRVR_ReadHeader(slot, buf, sizeof buf, &start, &n, &status);
        SRVR_ReleaseConnection(slot, 1);
        return status;
    }
    // The same POST over the curl path: its status.
    int32_t curlPost(const char* path, const char* type, const std::string& body)
    {
        CMyHttpRequest r{};
        r.host = SRVR_ServerAddressText();
        r.path = path;
        r.method = CMYHTTP_POST;
        r.body = body.c_str();
        r.bodyLength = static_cast<int32_t>(body.size());
        r.contentType = type;
        CMyHttp_request(&r);
        return r.httpStatus;
    }
    // The requests of one transport run, and a clean state for the next.
    std::vector<RRL_Request> take()
    {
        std::vector<RRL_Request> out = peer_.requests();
        peer_.clear();
        reset();
        return out;
    }
    // Both runs sent the same requests apart from the curl path's own lines.
    static void expectSameHeads(const std::vector<RRL_Request>& own, const std::vector<RRL_Request>& curl)
    {
        ASSERT_EQ(own.size(), curl.size());
        for (size_t i = 0; i < own.size(); ++i) {
            EXPECT_EQ(common(own[i].head), common(curl[i].head)) << "request " << i;
            EXPECT_EQ(own[i].body, curl[i].body) << "request " << i;
            EXPECT_FALSE(curl[i].hasHeader("Accept")) << curl[i].head;
            EXPECT_FALSE(curl[i].hasHeader("Expect")) << curl[i].head;
            EXPECT_EQ(curl[i].header("User-Agent"), "DVK_Corvane/V.1.6.30.147.5");
        }
    }

    ConfigBlock saved_;
    RRL_Server peer_;
    std::string host_;
};

TEST_F(RequestHeadTest, HostNameAndReferer)
{
    const std::string referer = "http://" + host_ + "/cl/start.html";
    ASSERT_EQ(download(TR_sockets(), "cl/", "plant.teq"), 0);
    auto own = take();
    ASSERT_EQ(download(TR_curl(), "cl/", "plant.teq", referer.c_str()), 0);
    auto curl = take();
    expectSameHeads(own, curl);
    ASSERT_EQ(curl.size(), 1u);
    EXPECT_EQ(curl[0].requestLine(), "GET /cl/plant.teq HTTP/1.1");
    EXPECT_EQ(curl[0].header("Host"), host_) << "the name, not the address it resolved to";
    EXPECT_EQ(curl[0].header("Referer"), referer);
    EXPECT_FALSE(curl[0].hasHeader("Cache-Control")) << "mfc_http_cache 1 asks for no fresh answer";
}

TEST_F(RequestHeadTest, PageNamesAreEscapedByTheOwnRules)
{
    struct Row {
        int32_t encode;
        const char* prefix;
        const char* path;
        const char* target;
    };
    const Row rows[] = {
        {0, "cl/", "sub/../my page\xC3\x9C&x=1.teq", "/cl/my+page\xDC&x=1.teq"},
        {1, "cl/", "sub/../my page\xC3\x9C&x=1.teq", "/cl/my%20page%dc&x=1.teq"},
        {0, "cl/", "/top/a b.teq", "/top/a+b.teq"},
        {1, "cl/", "/top/a b.teq", "/top/a%20b.teq"},
        {1, "cl/", "/cgi-bin/x y.exe?a b", "/cgi-bin/x+y.exe?a+b"}, // only blanks, whatever the parameter says
        {0, "cl/", "{a}|b^`#c\r.teq", "/cl/{a}|b^`#c%0d.teq"},    // nothing of it parsed as a URL
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.target);
        SRVR_SetEncodeSpecialChar(row.encode);
        download(TR_sockets(), row.prefix, row.path);
        auto own = take();
        SRVR_SetEncodeSpecialChar(row.encode);
        download(TR_curl(), row.prefix, row.path);
        auto curl = take();
        expectSameHeads(own, curl);
        ASSERT_EQ(curl.size(), 1u);
        EXPECT_EQ(curl[0].requestLine(), std::string("GET ") + row.target + " HTTP/1.1");
    }
}

TEST_F(RequestHeadTest, ConnectionHeaderAndReuseFollowKeepAlive)
{
    for (int32_t keep : {0, 1, 2}) {
        SCOPED_TRACE(keep);
        g_cfg.keep_alive = keep;
        std::vector<RRL_Request> runs[2];
        int32_t connections[2];
        for (int t = 0; t < 2; ++t) {
            const TR_Transport* transport = t == 0 ? TR_sockets() : TR_curl();
            ASSERT_EQ(download(transport, "cl/", "a.teq"), 0);
            ASSERT_EQ(download(transport, "cl/", "b.teq"), 0);
            connections[t] = peer_.connectionCount();
            runs[t] = take();
        }
        expectSameHeads(runs[0], runs[1]);
        ASSERT_EQ(runs[1].size(), 2u);
        EXPECT_EQ(runs[1][0].hasHeader("Connection"), keep != 0);
        if (keep) {
            EXPECT_EQ(runs[1][0].header("Connection"), "keep-alive");
        }
        EXPECT_EQ(connections[0], keep ? 1 : 2);
        EXPECT_EQ(connections[1], connections[0]) << "the same connection reuse on both";
    }
    // Switched off between two requests, the kept connection is not used again.
    for (const TR_Transport* transport : {TR_sockets(), TR_curl()}) {
        g_cfg.keep_alive = 1;
        ASSERT_EQ(download(transport, "cl/", "a.teq"), 0);
        g_cfg.keep_alive = 0;
        ASSERT_EQ(download(transport, "cl/", "b.teq"), 0);
        EXPECT_EQ(peer_.connectionCount(), 2) << transport->name;
        take();
    }
}

TEST_F(RequestHeadTest, HttpVersionZeroSendsHttp10)
{
    g_cfg.http_version = 0;
    download(TR_sockets(), "cl/", "a.teq");
    auto own = take();
    download(TR_curl(), "cl/", "a.teq");
    auto curl = take();
    expectSameHeads(own, curl);
    ASSERT_EQ(curl.size(), 1u);
    EXPECT_EQ(curl[0].requestLine(), "GET /cl/a.teq HTTP/1.0");
}

TEST_F(RequestHeadTest, LargePostGoesAtOnceWithItsContentType)
{
    std::string body(2 * 1024 * 1024, 'v');
    body[0] = '<';
    EXPECT_EQ(ownPost("cgi-bin/values", "text/xml; charset=utf-8", body), 200);
    auto own = take();
    EXPECT_EQ(curlPost("cgi-bin/values", "text/xml; charset=utf-8", body), 200);
    auto curl = take();
    expectSameHeads(own, curl);
    ASSERT_EQ(curl.size(), 1u);
    EXPECT_EQ(curl[0].requestLine(), "POST /cgi-bin/values HTTP/1.1");
    EXPECT_EQ(curl[0].header("Content-Type"), "text/xml; charset=utf-8");
    EXPECT_EQ(curl[0].header("Content-Length"), std::to_string(body.size()));
    EXPECT_EQ(curl[0].body.size(), body.size());
    // A POST is never answered from a cache.
    EXPECT_EQ(curl[0].header("Cache-Control"), "no-cache");
    EXPECT_EQ(curl[0].header("Pragma"), "no-cache");

    // Without a type the library's form type is not sent either.
    EXPECT_EQ(curlPost("cgi-bin/values", nullptr, "a=1"), 200);
    auto untyped = take();
    ASSERT_EQ(untyped.size(), 1u);
    EXPECT_FALSE(untyped[0].hasHeader("Content-Type")) << untyped[0].head;
}

TEST_F(RequestHeadTest, CookieLineKeepsTheOwnOrderAndForm)
{
    STR_copyMax("a=1; b=2", sizeof g_cfg.cookie, g_cfg.cookie);
    RRL_Answer login;
    login.headers = {"Set-Cookie: Session-ID=xyz; Path=/"};
    peer_.setAnswer("/cl/login.html", login);
    download(TR_sockets(), "cl/", "login.html");
    download(TR_sockets(), "cl/", "page.teq");
    auto own = take();
    download(TR_curl(), "cl/", "login.html");
    download(TR_curl(), "cl/", "page.teq");
    auto curl = take();
    expectSameHeads(own, curl);
    ASSERT_EQ(curl.size(), 2u);
    EXPECT_EQ(curl[0].header("Cookie"), "a=1; b=2;");
    EXPECT_EQ(curl[1].header("Cookie"), "a=1; b=2; Session-ID=xyz;");
}

TEST_F(RequestHeadTest, CacheModeZeroAsksForAFreshAnswer)
{
    g_cfg.mfc_http_cache = 0;
    download(TR_sockets(), "cl/", "a.teq");
    auto own = take();
    download(TR_curl(), "cl/", "a.teq");
    auto curl = take();
    expectSameHeads(own, curl);
    ASSERT_EQ(curl.size(), 1u);
    EXPECT_EQ(curl[0].header("Cache-Control"), "no-cache");
    EXPECT_EQ(curl[0].header("Pragma"), "no-cache");

    // A caller's own lines come after the common ones; its cache lines are not doubled.
    CMyHttpRequest r{};
    r.host = SRVR_CurrentHost(); // the host key stands for the name too
    r.path = "cgi-bin/readVal.exe?A B";
    r.method = CMYHTTP_GET;
    r.extraHeaders = "Cache-Control: no-cache\r\nPragma: no-cache\r\nX-Station: 7\r\n";
    CMyHttp_request(&r);
    auto extra = take();
    ASSERT_EQ(extra.size(), 1u);
    EXPECT_EQ(extra[0].head, "GET /cgi-bin/readVal.exe?A+B HTTP/1.1\r\nHost: " + host_ +
                                 "\r\nUser-Agent: DVK_Corvane/V.1.6.30.147.5\r\nConnection: keep-alive\r\n"
                                 "Cache-Control: no-cache\r\nPragma: no-cache\r\nX-Station: 7\r\n\r\n");
}

} // namespace
