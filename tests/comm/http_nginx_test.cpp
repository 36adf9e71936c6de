// The own HTTP client against nginx from Debian: keep-alive, byte ranges and Basic authentication.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "comm/html.h"
#include "comm/sock.h"
#include "comm/srvr.h"
#include "runtime/cfg_keys.h"
#include "runtime/cp.h"
#include "tests/support/nginx_server.h"

namespace {

// Owns one nginx instance and the folder its pages and logs live in. start() has to succeed before
// the rest is used. Stopping the server and removing the folder are separate calls, so the logs
// can still be read in between.
class Nginx {
public:
    bool start()
    {
        if (!m_server.makeFolder("/tmp/corvane-nginx-XXXXXX"))
            return false;
        std::filesystem::create_directories(m_server.dir() + "/html/secure");
        m_server.writeFile("html/digits.txt", "0123456789");
        // 3000 bytes are more than the 2048-byte head buffer in get(), so part of this page has to
        // come through SRVR_ReadBody.
        m_server.writeFile("html/page.teq", std::string(3000, 'p'));
        m_server.writeFile("html/secure/s.txt", "secret page");
        m_server.writeFile("htpasswd", "op:{PLAIN}pw\n");
        const std::string& d = m_server.dir();
        // The log line starts with the connection's serial number and the count of requests made
        // on it, the two fields parsed at the end of the test.
        return m_server.start("  log_format conn '$connection $connection_requests $status $request';\n"
                              "  access_log " + d + "/access.log conn;\n  keepalive_timeout 60s;\n",
                              "",
                              "    location /secure/ { auth_basic \"Controller\"; auth_basic_user_file " + d +
                                  "/htpasswd; }\n");
    }
    void stop() { m_server.stop(); }
    void removeFolder() { m_server.removeFolder(); }
    std::string host() const { return m_server.host(); }
    std::string file(const char* name) const { return m_server.file(name); }

private:
    NginxServer m_server;
};

struct Got {
    int32_t status = 0;
    std::string body;
    int32_t slot = 0;
};

// Runs open, request head, answer head, body and release in that order. Status and slot stay 0
// when no connection could be had; a head that could not be written releases the slot with 1
// instead of 0.
Got get(const std::string& host, const char* path)
{
    Got g;
    g.slot = SRVR_OpenSocket(host.c_str());
    if (!g.slot)
        return g;
    char head[2048];
    if (SRVR_WriteGetHeader(0, nullptr, head, g.slot, "GET", path, nullptr, sizeof head) <= 0) {
        SRVR_ReleaseConnection(g.slot, 1);
        return g;
    }
    char buf[2048];
    char* body = nullptr;
    int32_t n = 0;
    SRVR_ReadHeader(g.slot, buf, sizeof buf, &body, &n, &g.status);
    // Bytes that arrived together with the head are taken first, then the rest is read. For
    // another status, such as 401, the body stays unread and is left to the release.
    if (g.status == 200 || g.status == 206) {
        g.body.assign(body, static_cast<size_t>(n));
        char block[4096];
        int32_t k;
        while ((k = SRVR_ReadBody(g.slot, block, sizeof block)) > 0)
            g.body.append(block, static_cast<size_t>(k));
    }
    SRVR_ReleaseConnection(g.slot, 0);
    return g;
}

TEST(HttpNginx, KeepAliveRangeAndBasicAuthentication)
{
    g_cfg.debug_level = 0;
    g_cfg.keep_alive = 1;
    g_cfg.http_version = 1;
    g_cfg.cookie[0] = '\0';
    SOCK_setTimeouts(3000, 5000, 3000);
    CP_initCp1252Table();
    SRVT_setFromAppletName("Other");
    SRVR_testReset();

    Nginx nginx;
    ASSERT_TRUE(nginx.start());
    const std::string host = nginx.host();
    ASSERT_EQ(SRVR_SetServer(host.c_str()), 1);

    Got page = get(host, "page.teq");
    ASSERT_EQ(page.status, 200) << nginx.file("error.log");
    EXPECT_EQ(page.body, std::string(3000, 'p'));

    // Both ends count: 2 to 5 of the ten digits gives "2345". The total is filled in from the
    // answer. The pointer is cleared after the request, or the next one would ask for a range too.
    HttpRange range{2, 5, 0, 0};
    SRVR_SharedResponse()->range = &range;
    Got part = get(host, "digits.txt");
    SRVR_SharedResponse()->range = nullptr;
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(part.body, "2345");
    EXPECT_EQ(range.total, 10);

    Got refused = get(host, "secure/s.txt");
    EXPECT_EQ(refused.status, 401);
    // Set after the refusal, because the call names no host and the credential goes to the one
    // that sent the 401.
    SRVR_SetCredential(0, "Basic b3A6cHc="); // op:pw
    Got allowed = get(host, "secure/s.txt");
    EXPECT_EQ(allowed.status, 200);
    EXPECT_EQ(allowed.body, "secret page");
    EXPECT_EQ(page.slot, allowed.slot);
    SRVR_testReset();

    nginx.stop();
    // Every request went over the one kept connection, numbered 1 to 4 on it.
    std::istringstream log(nginx.file("access.log"));
    std::string line;
    std::vector<std::string> connections;
    std::vector<std::string> numbers;
    while (std::getline(log, line)) {
        std::istringstream fields(line);
        std::string connection, number;
        fields >> connection >> number;
        connections.push_back(connection);
        numbers.push_back(number);
    }
    // An assertion, since the next line indexes element 3. A reconnect would restart the count, as
    // in 1, 2, 1, 2.
    ASSERT_EQ(numbers, (std::vector<std::string>{"1", "2", "3", "4"})) << nginx.file("access.log");
    EXPECT_EQ(connections[0], connections[3]);
    nginx.removeFolder();
}

} // namespace
