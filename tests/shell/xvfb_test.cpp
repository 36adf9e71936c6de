// The real program on a real X display: Xvfb, the program started on (a copy of) the demo project,
// screenshots of the whole screen. The page is found by the demo's marker square, not by assumed
// window geometry (there is no window manager under Xvfb), then its colours are checked at the
// page's positions.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>

namespace {

namespace fs = std::filesystem;

struct Shot {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb; // 3 bytes a pixel
    uint32_t at(int x, int y) const
    {
        const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
};

// One number of a PPM header; '#' starts a comment up to the end of the line.
bool ppmNumber(FILE* f, int* value)
{
    int c = std::fgetc(f);
    for (;;) {
        if (c == '#') {
            while (c != EOF && c != '\n')
                c = std::fgetc(f);
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            c = std::fgetc(f);
        } else {
            break;
        }
    }
    if (c < '0' || c > '9')
        return false;
    *value = 0;
    while (c >= '0' && c <= '9') {
        *value = *value * 10 + (c - '0');
        c = std::fgetc(f);
    }
    return true; // the one white space after the number is consumed
}

// Reads a binary PPM (P6, maxval 255).
bool readPpm(FILE* f, Shot* shot)
{
    int maxval = 0;
    if (std::fgetc(f) != 'P' || std::fgetc(f) != '6' || !ppmNumber(f, &shot->width) || !ppmNumber(f, &shot->height) ||
        !ppmNumber(f, &maxval) || maxval != 255 || shot->width <= 0 || shot->height <= 0)
        return false;
    shot->rgb.resize(static_cast<size_t>(shot->width) * shot->height * 3);
    return std::fread(shot->rgb.data(), 1, shot->rgb.size(), f) == shot->rgb.size();
}

bool screenshot(int display, Shot* shot)
{
    const std::string command =
        "xwd -root -silent -display :" + std::to_string(display) + " 2>/dev/null | convert xwd:- ppm:- 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return false;
    bool ok = readPpm(pipe, shot);
    pclose(pipe);
    return ok;
}

// The top-left corner of a 16 x 16 square of the marker colour.
bool findMarker(const Shot& shot, uint32_t color, int* mx, int* my)
{
    for (int y = 0; y + 16 <= shot.height; y++) {
        for (int x = 0; x + 16 <= shot.width; x++) {
            if (shot.at(x, y) != color)
                continue;
            if ((x > 0 && shot.at(x - 1, y) == color) || (y > 0 && shot.at(x, y - 1) == color))
                continue;
            bool square = true;
            for (int dy = 0; square && dy < 16; dy++)
                for (int dx = 0; square && dx < 16; dx++)
                    square = shot.at(x + dx, y + dy) == color;
            if (square) {
                *mx = x;
                *my = y;
                return true;
            }
        }
    }
    return false;
}

class XvfbTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* binary = std::getenv("CORVANE_BINARY_DIR");
        ASSERT_NE(nullptr, binary) << "CORVANE_BINARY_DIR names the build folder";
        program = std::string(binary) + "/corvane";
        demo = std::string(binary) + "/demo";
        ASSERT_EQ(0, access(program.c_str(), X_OK)) << program;
        ASSERT_EQ(0, access((demo + "/start.html").c_str(), R_OK)) << "the demo project is built";
        char pattern[] = "/tmp/corvane-xvfb-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        work = pattern;
        startXvfb();
    }
    void TearDown() override
    {
        stopProcess(&programPid);
        stopProcess(&xvfbPid);
        std::error_code ec;
        fs::remove_all(work, ec);
    }

    // Xvfb, started until a client can connect to it (a display number just given up by another
    // server can still refuse clients for a moment).
    void startXvfb()
    {
        for (int attempt = 0; attempt < 3; attempt++) {
            startXvfbOnce();
            if (HasFatalFailure())
                return;
            if (displayAccepts())
                return;
            stopProcess(&xvfbPid);
        }
        FAIL() << "no X client could connect to Xvfb";
    }

    bool displayAccepts()
    {
        const std::string name = ":" + std::to_string(display);
        for (int i = 0; i < 100; i++) {
            if (Display* d = XOpenDisplay(name.c_str())) {
                XCloseDisplay(d);
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    void startXvfbOnce()
    {
        int fds[2];
        ASSERT_EQ(0, pipe(fds));
        xvfbPid = fork();
        ASSERT_GE(xvfbPid, 0);
        if (xvfbPid == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, 1);
            dup2(devnull, 2);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                   "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // Xvfb writes its display number once it accepts clients.
        char text[16] = {};
        ssize_t n = read(fds[0], text, sizeof text - 1);
        close(fds[0]);
        ASSERT_GT(n, 0) << "Xvfb did not start";
        display = std::atoi(text);
    }

    // Starts the program in its own run folder (its configuration and log go there) on a copy of
    // the demo project, with its settings in the run folder too.
    void startProgram(const std::string& folder, const std::string& argument)
    {
        programPid = fork();
        ASSERT_GE(programPid, 0);
        if (programPid == 0) {
            if (chdir(folder.c_str()) != 0)
                _exit(126);
            const std::string disp = ":" + std::to_string(display);
            setenv("DISPLAY", disp.c_str(), 1);
            setenv("QT_QPA_PLATFORM", "xcb", 1);
            setenv("XDG_CONFIG_HOME", (work + "/config").c_str(), 1);
            setenv("XDG_DATA_HOME", (work + "/data").c_str(), 1);
            int out = open((work + "/program.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(out, 1);
            dup2(out, 2);
            execl(program.c_str(), "corvane", argument.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }

    static void stopProcess(pid_t* pid)
    {
        if (*pid <= 0)
            return;
        kill(*pid, SIGTERM);
        for (int i = 0; i < 500; i++) {
            if (waitpid(*pid, nullptr, WNOHANG) == *pid) {
                *pid = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(*pid, SIGKILL);
        waitpid(*pid, nullptr, 0);
        *pid = -1;
    }

    // Screenshots until the marker shows (the page is drawn) or the program ends.
    bool waitForMarker(Shot* shot, int* mx, int* my)
    {
        for (int i = 0; i < 300; i++) {
            if (screenshot(display, shot) && findMarker(*shot, 0xFF00CC, mx, my)) {
                // The rest of the page follows the marker within the same frame; take one more.
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                return screenshot(display, shot) && findMarker(*shot, 0xFF00CC, mx, my);
            }
            int status = 0;
            if (waitpid(programPid, &status, WNOHANG) == programPid) {
                programPid = -1;
                exitStatus = status;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    std::string programOutput() const
    {
        std::string text;
        if (FILE* f = std::fopen((work + "/program.out").c_str(), "r")) {
            char line[512];
            while (std::fgets(line, sizeof line, f) && text.size() < 4000)
                text += line;
            std::fclose(f);
        }
        return text;
    }

    std::string program, demo, work;
    pid_t xvfbPid = -1, programPid = -1;
    int exitStatus = -1; // the wait status of a program that ended by itself
    int display = -1;
};

// Finds the page on the screen and checks its colours at the page's positions.
void checkMainPage(const Shot& shot, int mx, int my)
{
    // Page positions of the main page, relative to its origin (the marker's corner).
    const struct {
        int x, y;
        uint32_t color;
        const char* what;
    } probes[] = {
        {8, 8, 0xFF00CC, "marker"},       {400, 24, 0x1F3A5F, "title bar"}, {500, 44, 0x1F3A5F, "title bar"},
        {420, 80, 0xE8EEF4, "background"}, {120, 260, 0x3A7BD5, "tank 1 product"},
        {300, 200, 0x5FA8E8, "tank 2 product"},
    };
    for (const auto& p : probes) {
        ASSERT_LT(mx + p.x, shot.width);
        ASSERT_LT(my + p.y, shot.height);
        EXPECT_EQ(p.color, shot.at(mx + p.x, my + p.y)) << p.what << " at page (" << p.x << ", " << p.y << ")";
    }
}

TEST_F(XvfbTest, TheProgramShowsTheDemosMainPage)
{
    // A copy of the project, so that nothing is written into the build's demo folder.
    const std::string project = work + "/project";
    fs::create_directories(project);
    for (const auto& entry : fs::directory_iterator(demo))
        if (entry.is_regular_file())
            fs::copy_file(entry.path(), project + "/" + entry.path().filename().string());

    // As the README's command starts it: from a run folder of its own, the start page by its
    // absolute path.
    const std::string run = work + "/run";
    fs::create_directories(run);
    startProgram(run, project + "/start.html");
    Shot shot;
    int mx = -1, my = -1;
    ASSERT_TRUE(waitForMarker(&shot, &mx, &my)) << "the demo's marker square never showed (screen " << shot.width
                                                 << " x " << shot.height << "); the program said:\n"
                                                 << programOutput();
    checkMainPage(shot, mx, my);
    // The configuration file and the log stay in the run folder.
    EXPECT_TRUE(fs::exists(run + "/DVK_Corvane.xml"));
    EXPECT_FALSE(fs::exists(project + "/DVK_Corvane.xml"));
    stopProcess(&programPid);

    // From the project's folder by its relative name.
    startProgram(project, "start.html");
    ASSERT_TRUE(waitForMarker(&shot, &mx, &my)) << "the demo's marker square never showed (wait status "
                                                 << exitStatus << "); the program said:\n"
                                                 << programOutput();
    checkMainPage(shot, mx, my);
}

} // namespace
