// The controller simulator program corvane-sim: its first line, a value poll over the relay, the
// stop by SIGTERM, and the refusals of a bad root and a port in use (exit status 2).
#include "comm/cgi.h"
#include "comm/srvr.h"
#include "tests/support/fake_controller.h"
#include "tests/support/value_env.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <vector>
#include <unistd.h>

namespace {

std::string simPath()
{
    // Without the variable the path is relative, so the test then has to run from the build
    // folder.
    const char* dir = std::getenv("CORVANE_BINARY_DIR");
    return std::string(dir ? dir : ".") + "/tools/sim/corvane-sim";
}

// A running simulator with its standard output.
struct Sim {
    // Above 0 only while a child is still to be reaped; wait() puts it back to -1 so that the
    // destructor can't signal an id the system may have reused.
    pid_t pid = -1;
    int out = -1;

    // True means only that the fork worked. A program that can't be executed shows up later, as
    // exit status 127 from wait().
    bool start(const std::vector<std::string>& args)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        pid = fork();
        if (pid == 0) {
            dup2(fds[1], 1);
            int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, 2);
            close(fds[0]);
            std::vector<char*> argv;
            std::string path = simPath();
            argv.push_back(path.data());
            // execv wants writable char pointers, so they point into this copy, which has to
            // outlive the call.
            std::vector<std::string> copy = args;
            for (std::string& a : copy)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(path.c_str(), argv.data());
            _exit(127);
        }
        // With the parent's write end left open, firstLine() would never see end of file after the
        // child exits.
        close(fds[1]);
        out = fds[0];
        return pid > 0;
    }
    // The first line within a few seconds, "" when none came.
    std::string firstLine()
    {
        std::string line;
        // Each turn waits up to 10 ms or takes one byte, so silence ends after about 5 seconds and
        // a line is cut at 500 characters.
        for (int i = 0; i < 500; i++) {
            pollfd p{out, POLLIN, 0};
            if (poll(&p, 1, 10) <= 0)
                continue;
            char c;
            if (read(out, &c, 1) != 1)
                break;
            if (c == '\n')
                return line;
            line.push_back(c);
        }
        return line;
    }
    // The exit status, or -1 when a signal ended the child or it had to be killed after about 5
    // seconds.
    int wait()
    {
        int status = 0;
        for (int i = 0; i < 500; i++) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            usleep(10000);
        }
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        pid = -1;
        return -1;
    }
    ~Sim()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (out >= 0)
            close(out);
    }
};

TEST(CorvaneSim, ServesTheFolderWithLiveValuesAndStopsOnSigterm)
{
    FC_Controller files; // only for its temporary folder
    files.writeFile("start.html", "<html></html>");
    Sim sim;
    ASSERT_TRUE(sim.start({"--root", files.root(), "--port", "0"}));
    const std::string url = sim.firstLine();
    ASSERT_EQ(0u, url.find("http://127.0.0.1:")) << url;
    ASSERT_EQ('/', url.back());
    const std::string host = url.substr(7, url.size() - 8);

    FC_Controller unused;
    VE_setUp(unused, 0);
    SRVR_SetServer(host.c_str());
    char answer[256];
    ASSERT_EQ(1, CGI_readVal(nullptr, sizeof answer, "Pump.Run", answer));
    EXPECT_STREQ("0", answer);
    ASSERT_EQ(1, CGI_readVal(nullptr, sizeof answer, "SYS-Rtc,Date", answer));
    EXPECT_EQ(10u, std::strlen(answer)) << answer; // dd.mm.yyyy
    VE_tearDown();

    // A second simulator on the same port: refused with 2.
    Sim busy;
    // In the same example the last colon is at 16, so 4 characters from 17 give "4711".
    ASSERT_TRUE(busy.start({"--root", files.root(), "--port", url.substr(url.rfind(':') + 1, url.size() - url.rfind(':') - 2)}));
    EXPECT_EQ(2, busy.wait());

    kill(sim.pid, SIGTERM);
    // 0 needs a regular exit: death by the signal itself would give -1.
    EXPECT_EQ(0, sim.wait());

    Sim bad;
    ASSERT_TRUE(bad.start({"--root", files.root() + "/missing"}));
    EXPECT_EQ(2, bad.wait());
}

} // namespace
