// The real program with its default settings opens the demo project through a redirected start
// URL: the fake controller serves the built demo under "cl/" and answers the start URL in another
// folder with 302. The program runs offscreen in a run folder of its own; the controller's request
// log shows that the pages are asked for in the redirected folder, with the host name as the URL
// gives it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/fake_controller.h"

namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class RedirectStartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* binary = std::getenv("CORVANE_BINARY_DIR");
        ASSERT_NE(nullptr, binary) << "CORVANE_BINARY_DIR names the build folder";
        program_ = std::string(binary) + "/corvane";
        demo_ = std::string(binary) + "/demo";
        ASSERT_EQ(0, access(program_.c_str(), X_OK)) << program_;
        ASSERT_EQ(0, access((demo_ + "/start.html").c_str(), R_OK)) << "the demo project is built";
        char pattern[] = "/tmp/corvane-redirect-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        work_ = pattern;
    }
    void TearDown() override
    {
        stop();
        std::error_code ec;
        fs::remove_all(work_, ec);
    }
    void start(const std::string& url)
    {
        pid_ = fork();
        ASSERT_GE(pid_, 0);
        if (pid_ == 0) {
            if (chdir(work_.c_str()) != 0)
                _exit(126);
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
            setenv("XDG_CONFIG_HOME", (work_ + "/config").c_str(), 1);
            setenv("XDG_DATA_HOME", (work_ + "/data").c_str(), 1);
            int out = open((work_ + "/program.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(out, 1);
            dup2(out, 2);
            execl(program_.c_str(), "corvane", "-appDir", work_.c_str(), url.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    void stop()
    {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGTERM);
        for (int i = 0; i < 50; i++) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    std::string program_, demo_, work_;
    pid_t pid_ = -1;
};

bool asked(const std::vector<FC_Request>& log, const std::string& target)
{
    for (const FC_Request& r : log)
        if (r.target == target)
            return true;
    return false;
}

TEST_F(RedirectStartTest, DemoLoadsThroughARedirectWithTheDefaultSettings)
{
    FC_Controller fc;
    ASSERT_EQ(1, fc.start());
    for (const auto& entry : fs::directory_iterator(demo_)) {
        if (entry.is_regular_file()) {
            ASSERT_EQ(1, fc.writeFile("cl/" + entry.path().filename().string(), readFile(entry.path())));
        }
    }
    fc.setRoute("/redir/start.html", FC_Answer{302, "text/html", {"Location: /cl/start.html"}, "moved"});
    const std::string host = "localhost:" + std::to_string(fc.port());
    start("http://" + host + "/redir/start.html");
    ASSERT_FALSE(HasFatalFailure());

    // The main page of the demo is asked for from the redirected folder.
    std::vector<FC_Request> log;
    for (int i = 0; i < 300 && !asked(log, "/cl/plant.teq"); i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        log = fc.requests();
    }
    stop();
    log = fc.requests();
    ASSERT_TRUE(asked(log, "/cl/plant.teq")) << readFile(work_ + "/program.out");
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ("/redir/start.html", log[0].target);
    EXPECT_EQ("/cl/start.html", log[1].target);
    for (const FC_Request& r : log) {
        EXPECT_TRUE(r.target.rfind("/redir/", 0) != 0 || r.target == "/redir/start.html") << r.target;
        EXPECT_EQ(host, r.header("Host")) << r.target;
        EXPECT_FALSE(r.hasHeader("Accept")) << r.target;
        EXPECT_FALSE(r.hasHeader("Expect")) << r.target;
    }
    EXPECT_EQ("DVK_Corvane/V.1.6.30.147.5", log[0].header("User-Agent")) << "the default request path";
    EXPECT_EQ("http://" + host + "/cl/start.html", log.back().header("Referer"));
}

} // namespace
