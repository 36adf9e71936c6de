// nginx from Debian as a test peer: it runs as the test user on a loopback port the kernel picked
// (it inherits the listening socket), with its pid file, logs and temporary folders in a fresh test
// folder that goes away with the server. A plain fixture, no GoogleTest in it.
//
//     NginxServer nginx;
//     nginx.makeFolder("/tmp/corvane-nginx-XXXXXX");
//     nginx.writeFile("html/page.teq", "...");
//     nginx.start("access_log " + nginx.dir() + "/access.log;\n", "", "");
//     ... requests to nginx.host() ...
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>

class NginxServer {
public:
    ~NginxServer();

    // Makes the test folder (pattern as for mkdtemp) with html/ as the document root. true on success.
    bool makeFolder(const char* pattern);
    // Writes a file below the folder (name relative to it).
    void writeFile(const std::string& name, const std::string& text) const;
    // A file below the folder, "" when it cannot be read.
    std::string file(const std::string& name) const;

    // Binds the port and starts nginx. httpLines stand inside http {}, listenSuffix after the port of
    // the listen line (" ssl"), serverLines inside server {} after the listen and root lines.
    bool start(const std::string& httpLines, const std::string& listenSuffix, const std::string& serverLines);
    // Stops nginx and waits for it, at most 5 s.
    void stop();
    // Stops nginx and removes the folder.
    void removeFolder();

    const std::string& dir() const { return m_dir; }
    uint16_t port() const { return m_port; }
    std::string host() const { return "127.0.0.1:" + std::to_string(m_port); }

private:
    std::string m_dir;
    pid_t m_pid = -1;
    uint16_t m_port = 0;
};
