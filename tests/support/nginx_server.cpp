// nginx from Debian as a test peer (see nginx_server.h).
#include "tests/support/nginx_server.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs a real nginx as a child process that serves a temporary folder. makeFolder has to come
// before start, which refuses to run without a folder or while a child is already recorded. start
// binds a loopback socket, writes nginx.conf and forks; stop ends and reaps the child, and
// removeFolder stops it before deleting the tree. A positive m_pid stands for a child not yet
// reaped, and a non-empty m_dir for a folder still to be removed.
extern char** environ;

namespace {
const char* const kNginx = "/usr/sbin/nginx";
} // namespace

NginxServer::~NginxServer()
{
    removeFolder();
}

bool NginxServer::makeFolder(const char* pattern)
{
    // mkdtemp replaces the trailing X characters in place, so the pattern, which may be a literal,
    // is copied with its closing zero into writable memory.
    std::vector<char> folder(pattern, pattern + std::strlen(pattern) + 1);
    if (!mkdtemp(folder.data()))
        return false;
    m_dir = folder.data();
    // mkdtemp creates the folder with mode 0700; 0755 lets other users enter and read it too.
    chmod(m_dir.c_str(), 0755);
    std::error_code ec;
    std::filesystem::create_directories(m_dir + "/html", ec);
    return !ec;
}

void NginxServer::writeFile(const std::string& name, const std::string& text) const
{
    std::ofstream out(m_dir + "/" + name);
    out << text;
}

std::string NginxServer::file(const std::string& name) const
{
    std::ifstream in(m_dir + "/" + name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool NginxServer::start(const std::string& httpLines, const std::string& listenSuffix, const std::string& serverLines)
{
    if (m_dir.empty() || m_pid > 0)
        return false;
    int fd = socket(AF_INET, SOCK_STREAM, 0); // inherited by nginx: no close-on-exec
    // sin_port stays 0, so the kernel picks a free port; getsockname then reads back which one.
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

    // As root, nginx would switch its workers to "nobody"; they stay the test user.
    std::string user;
    if (geteuid() == 0) {
        passwd* pw = getpwuid(geteuid());
        group* gr = getgrgid(getegid());
        if (pw && gr)
            user = std::string("user ") + pw->pw_name + " " + gr->gr_name + ";\n";
    }
    const std::string& d = m_dir;
    // "daemon off" keeps nginx in the foreground, so the forked pid is the master process that
    // stop signals.
    writeFile("nginx.conf",
              user + "daemon off;\nworker_processes 1;\npid " + d + "/nginx.pid;\nerror_log " + d +
                  "/error.log;\nevents { worker_connections 32; }\nhttp {\n" + httpLines +
                  "  client_body_temp_path " + d + "/tmp_body;\n  proxy_temp_path " + d + "/tmp_proxy;\n"
                  "  fastcgi_temp_path " + d + "/tmp_fastcgi;\n  uwsgi_temp_path " + d + "/tmp_uwsgi;\n"
                  "  scgi_temp_path " + d + "/tmp_scgi;\n"
                  "  server {\n    listen 127.0.0.1:" + std::to_string(m_port) + listenSuffix + ";\n    root " + d +
                  "/html;\n" + serverLines + "  }\n}\n");

    // Everything the child needs is made before the fork.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "NGINX=", 6) != 0)
            env.emplace_back(*e);
    // nginx takes the listening sockets it inherits from this variable, each number ended by a
    // semicolon: descriptor 5 gives "NGINX=5;". An entry already in the environment was left out
    // above, so the child sees a single one.
    env.push_back("NGINX=" + std::to_string(fd) + ";");
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    // The pointers refer into the strings of env, which must not change from here until the fork.
    envp.push_back(nullptr);
    std::string nginx = kNginx, prefix = d, errorLog = d + "/error.log", conf = d + "/nginx.conf";
    std::vector<char*> argv = {nginx.data(), const_cast<char*>("-p"), prefix.data(), const_cast<char*>("-e"),
                               errorLog.data(), const_cast<char*>("-c"), conf.data(), nullptr};
    m_pid = fork();
    if (m_pid == 0) {
        execve(nginx.c_str(), argv.data(), envp.data());
        // _exit skips the exit handlers and stdio buffers copied from the test process. A failed
        // execve shows up as exit status 127, not in the result of start, which reports the fork.
        _exit(127);
    }
    close(fd); // nginx holds the listening socket now; connections queue until it accepts
    return m_pid > 0;
}

void NginxServer::stop()
{
    if (m_pid <= 0)
        return;
    kill(m_pid, SIGTERM);
    int status = 0;
    // 500 rounds of 10 ms give nginx about 5 s; waitpid returns 0 as long as the child still runs.
    for (int i = 0; i < 500 && waitpid(m_pid, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // A child reaped in the loop makes this call return -1, so SIGKILL goes just to one that
    // outlived the wait.
    if (waitpid(m_pid, &status, WNOHANG) == 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, &status, 0);
    }
    m_pid = -1;
}

void NginxServer::removeFolder()
{
    stop();
    if (!m_dir.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    m_dir.clear();
}
