// The own HTTP client against nginx from Debian: keep-alive, byte ranges and Basic authentication.
// nginx runs as the test user on a loopback port the kernel picked (it inherits the listening
// socket), with its pid file, logs and temporary folders in a fresh test folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <grp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

extern char** environ;

namespace {

const char* const kNginx = "/usr/sbin/nginx";

std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path);
    out << text;
}

class Nginx {
public:
    ~Nginx() { stop(); }

    bool start()
    {
        char folder[] = "/tmp/corvane-nginx-XXXXXX";
        if (!mkdtemp(folder))
            return false;
        m_dir = folder;
        chmod(folder, 0755);
        std::filesystem::create_directories(m_dir + "/html/secure");
        writeFile(m_dir + "/html/digits.txt", "0123456789");
        writeFile(m_dir + "/html/page.teq", std::string(3000, 'p'));
        writeFile(m_dir + "/html/secure/s.txt", "secret page");
        writeFile(m_dir + "/htpasswd", "op:{PLAIN}pw\n");

        int fd = socket(AF_INET, SOCK_STREAM, 0); // inherited by nginx: no close-on-exec
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof addr;
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 64) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
            if (fd >= 0)
                close(fd);
            return false;
        }
        m_port = ntohs(addr.sin_port);

        std::string user;
        if (geteuid() == 0) {
            passwd* pw = getpwuid(geteuid());
            group* gr = getgrgid(getegid());
            if (pw && gr)
                user = std::string("user ") + pw->pw_name + " " + gr->gr_name + ";\n";
        }
        const std::string d = m_dir;
        writeFile(d + "/nginx.conf",
                  user + "daemon off;\nworker_processes 1;\npid " + d + "/nginx.pid;\nerror_log " + d +
                      "/error.log;\nevents { worker_connections 32; }\nhttp {\n"
                      "  log_format conn '$connection $connection_requests $status $request';\n"
                      "  access_log " + d + "/access.log conn;\n"
                      "  client_body_temp_path " + d + "/tmp_body;\n  proxy_temp_path " + d + "/tmp_proxy;\n"
                      "  fastcgi_temp_path " + d + "/tmp_fastcgi;\n  uwsgi_temp_path " + d + "/tmp_uwsgi;\n"
                      "  scgi_temp_path " + d + "/tmp_scgi;\n  keepalive_timeout 60s;\n"
                      "  server {\n    listen 127.0.0.1:" + std::to_string(m_port) + ";\n    root " + d + "/html;\n"
                      "    location /secure/ { auth_basic \"Controller\"; auth_basic_user_file " + d + "/htpasswd; }\n"
                      "  }\n}\n");

        // Everything the child needs is made before the fork.
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "NGINX=", 6) != 0)
                env.emplace_back(*e);
        env.push_back("NGINX=" + std::to_string(fd) + ";");
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string prefix = d, errorLog = d + "/error.log", conf = d + "/nginx.conf";
        std::vector<char*> argv = {const_cast<char*>(kNginx), const_cast<char*>("-p"), prefix.data(),
                                   const_cast<char*>("-e"), errorLog.data(), const_cast<char*>("-c"),
                                   conf.data(), nullptr};
        m_pid = fork();
        if (m_pid == 0) {
            execve(kNginx, argv.data(), envp.data());
            _exit(127);
        }
        close(fd); // nginx holds the listening socket now; connections queue until it accepts
        return m_pid > 0;
    }

    // Stops nginx (the process this test started) and waits for it, at most 5 s.
    void stop()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            int status = 0;
            for (int i = 0; i < 500 && waitpid(m_pid, &status, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (waitpid(m_pid, &status, WNOHANG) == 0) {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, &status, 0);
            }
            m_pid = -1;
        }
    }

    void removeFolder()
    {
        if (!m_dir.empty())
            std::filesystem::remove_all(m_dir);
        m_dir.clear();
    }

    std::string host() const { return "127.0.0.1:" + std::to_string(m_port); }
    std::string file(const char* name) const { return readFile(m_dir + "/" + name); }

private:
    std::string m_dir;
    pid_t m_pid = -1;
    uint16_t m_port = 0;
};

struct Got {
    int32_t status = 0;
    std::string body;
    int32_t slot = 0;
};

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

    HttpRange range{2, 5, 0, 0};
    SRVR_SharedResponse()->range = &range;
    Got part = get(host, "digits.txt");
    SRVR_SharedResponse()->range = nullptr;
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(part.body, "2345");
    EXPECT_EQ(range.total, 10);

    Got refused = get(host, "secure/s.txt");
    EXPECT_EQ(refused.status, 401);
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
    ASSERT_EQ(numbers, (std::vector<std::string>{"1", "2", "3", "4"})) << nginx.file("access.log");
    EXPECT_EQ(connections[0], connections[3]);
    nginx.removeFolder();
}

} // namespace
