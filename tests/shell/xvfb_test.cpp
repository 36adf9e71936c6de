// The real program on a real X display: Xvfb, the program started on (a copy of) the demo project,
// screenshots of the whole screen. The page is found by the demo's marker square, not by assumed
// window geometry (there is no window manager under Xvfb), then its colours are checked at the
// page's positions. A few Xlib calls stand in for the window manager and the operator: the
// program's window, a close request (WM_DELETE_WINDOW) and keys (XTest).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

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

// The number of pixels of a colour.
int countColor(const Shot& shot, uint32_t color)
{
    int n = 0;
    for (int y = 0; y < shot.height; y++)
        for (int x = 0; x < shot.width; x++)
            n += shot.at(x, y) == color;
    return n;
}

std::string readWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A loopback port nobody listens on (bound once, then given up).
int closedPort()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0)
            close(fd);
        return 0;
    }
    close(fd);
    return ntohs(address.sin_port);
}

// What a window manager and an operator would do, on one X connection.
class XClient {
public:
    explicit XClient(int display) : d_(XOpenDisplay((":" + std::to_string(display)).c_str())) {}
    ~XClient()
    {
        if (d_)
            XCloseDisplay(d_);
    }
    bool ok() const { return d_ != nullptr; }

    // The largest mapped top-level window of the process; 0 when it has none.
    Window windowOf(pid_t pid)
    {
        Atom pidAtom = XInternAtom(d_, "_NET_WM_PID", False);
        Window root = DefaultRootWindow(d_), rootOut = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        Window best = 0;
        long bestArea = 0;
        if (!XQueryTree(d_, root, &rootOut, &parent, &children, &count))
            return 0;
        for (unsigned i = 0; i < count; i++) {
            XWindowAttributes a;
            if (!XGetWindowAttributes(d_, children[i], &a) || a.map_state != IsViewable)
                continue;
            Atom type = 0;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(d_, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                                   &data) == Success &&
                data) {
                const bool ours = items == 1 && *reinterpret_cast<unsigned long*>(data) == static_cast<unsigned long>(pid);
                XFree(data);
                if (ours && long(a.width) * a.height > bestArea) {
                    best = children[i];
                    bestArea = long(a.width) * a.height;
                }
            }
        }
        if (children)
            XFree(children);
        return best;
    }
    // The window's rectangle on the screen.
    bool rect(Window w, int* x, int* y, int* width, int* height)
    {
        XWindowAttributes a;
        Window child = 0;
        if (!XGetWindowAttributes(d_, w, &a) ||
            !XTranslateCoordinates(d_, w, DefaultRootWindow(d_), 0, 0, x, y, &child))
            return false;
        *width = a.width;
        *height = a.height;
        return true;
    }
    // The close request a window manager sends for the window's close button.
    void requestClose(Window w)
    {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(d_, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(XInternAtom(d_, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(d_, w, False, NoEventMask, &e);
        XFlush(d_);
    }
    // Alt and a key, typed into the window (the pointer is moved over it and it gets the focus,
    // which no window manager gives here).
    void altKey(Window w, KeySym key)
    {
        int x = 0, y = 0, width = 0, height = 0;
        if (!rect(w, &x, &y, &width, &height))
            return;
        XTestFakeMotionEvent(d_, -1, x + width / 2, y + height / 2, CurrentTime);
        XSetInputFocus(d_, w, RevertToParent, CurrentTime);
        XSync(d_, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const KeyCode alt = XKeysymToKeycode(d_, XK_Alt_L), code = XKeysymToKeycode(d_, key);
        XTestFakeKeyEvent(d_, alt, True, CurrentTime);
        XTestFakeKeyEvent(d_, code, True, CurrentTime);
        XTestFakeKeyEvent(d_, code, False, CurrentTime);
        XTestFakeKeyEvent(d_, alt, False, CurrentTime);
        XSync(d_, False);
    }

private:
    Display* d_;
};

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
        startProgram(folder, std::vector<std::string>{argument});
    }
    void startProgram(const std::string& folder, const std::vector<std::string>& arguments)
    {
        std::vector<char*> argv = {const_cast<char*>("corvane")};
        for (const std::string& a : arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        exitStatus = -1;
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
            execv(program.c_str(), argv.data());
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
                // The rest of the page follows the marker, and a window fitted to the page shows
                // its new area blank until the next present: wait until two screenshots agree.
                for (int settle = 0; settle < 30; settle++) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(300));
                    Shot next;
                    if (!screenshot(display, &next))
                        return false;
                    const bool same = next.width == shot->width && next.height == shot->height && next.rgb == shot->rgb;
                    *shot = std::move(next);
                    if (same)
                        break;
                }
                return findMarker(*shot, 0xFF00CC, mx, my);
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

    // Waits up to ms for the program to end by itself: its wait status, or -1.
    int waitForExit(int ms)
    {
        for (int i = 0; i < ms / 10; i++) {
            int status = 0;
            if (programPid > 0 && waitpid(programPid, &status, WNOHANG) == programPid) {
                programPid = -1;
                exitStatus = status;
                return status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return programPid > 0 ? -1 : exitStatus;
    }

    // The program's window once it is mapped (0 when it never was).
    Window waitForWindow(XClient& x)
    {
        for (int i = 0; i < 200; i++) {
            if (Window w = x.windowOf(programPid))
                return w;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return 0;
    }

    // A copy of the demo project in the folder (nothing is written into the build's demo folder).
    void copyDemo(const std::string& project)
    {
        fs::create_directories(project);
        for (const auto& entry : fs::directory_iterator(demo))
            if (entry.is_regular_file())
                fs::copy_file(entry.path(), project + "/" + entry.path().filename().string());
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

// The program as a user starts and ends it: its log with the header (the real screen's size), its
// configuration file, its window fitted to the page (no strip beside or below it), and an orderly
// end with status 0, whether SIGTERM, the window's close request or File > Exit (Alt+F4) ends it.
TEST_F(XvfbTest, TheProgramLogsItsStartFitsItsWindowAndEndsInOrder)
{
    const std::string project = work + "/project";
    copyDemo(project);
    XClient x(display);
    ASSERT_TRUE(x.ok());
    const char* const endings[] = {"SIGTERM", "close request", "File > Exit"};
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(endings[i]);
        const std::string run = work + "/run" + std::to_string(i);
        fs::create_directories(run);
        startProgram(run, project + "/start.html");
        Shot shot;
        int mx = -1, my = -1;
        ASSERT_TRUE(waitForMarker(&shot, &mx, &my)) << "the program said:\n" << programOutput();
        const Window w = waitForWindow(x);
        ASSERT_NE(0u, w);
        int wx = 0, wy = 0, ww = 0, wh = 0;
        ASSERT_TRUE(x.rect(w, &wx, &wy, &ww, &wh));
        EXPECT_EQ(mx + 800, wx + ww) << "the window ends where the 800 x 600 page ends";
        ASSERT_LT(my + 600, shot.height);
        EXPECT_NE(0xFFFFFFu, shot.at(mx + 400, my + 600)) << "a white strip below the page";

        if (i == 0)
            kill(programPid, SIGTERM);
        else if (i == 1)
            x.requestClose(w);
        else
            x.altKey(w, XK_F4);
        const int status = waitForExit(5000);
        ASSERT_NE(-1, status) << "the program did not end";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
        const std::string log = readWholeFile(run + "/DVK_Corvane_Log.txt");
        EXPECT_EQ(0u, log.find("\xEF\xBB\xBF")) << "the log of the previous run is emptied";
        EXPECT_NE(std::string::npos, log.find("\nStart Corvane (KLXP)...\n")) << log.substr(0, 300);
        EXPECT_NE(std::string::npos, log.find("\nScreen         1024 x 768, 32 bpp\n")) << "the real screen";
        ASSERT_GE(log.size(), 6u);
        EXPECT_EQ(" Bye.\n", log.substr(log.size() - 6)) << "the log is closed at the end";
        EXPECT_TRUE(fs::exists(run + "/DVK_Corvane.xml"));
    }
}

// Home goes back to the first page of the runs (the configuration page setting names the demo's
// local start page here), which is found again (every run starts from the local root), and that
// run shows it in the stored view mode: Fixed size, so the window is not fitted to the page as it
// would be in the configuration's own mode.
TEST_F(XvfbTest, HomeFindsTheLocalStartPageAgainInTheStoredViewMode)
{
    const std::string run = work + "/run";
    copyDemo(run + "/project");
    std::ofstream(run + "/DVK_Corvane.xml")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\r\n<Corvlet>\r\n"
           "  <version>141</version>\r\n  <config_page>project/start.html</config_page>\r\n</Corvlet>\r\n";
    fs::create_directories(work + "/config/DVK");
    std::ofstream(work + "/config/DVK/Corvane.conf") << "[Settings]\nview_mode=3\n";
    XClient x(display);
    ASSERT_TRUE(x.ok());
    startProgram(run, std::vector<std::string>{});
    Shot shot;
    int mx = -1, my = -1;
    ASSERT_TRUE(waitForMarker(&shot, &mx, &my)) << "the program said:\n" << programOutput();
    const Window w = waitForWindow(x);
    ASSERT_NE(0u, w);
    int wx = 0, wy = 0, ww = 0, wh = 0;
    ASSERT_TRUE(x.rect(w, &wx, &wy, &ww, &wh));
    EXPECT_LT(ww, 800) << "Fixed size: the window keeps its size";

    x.altKey(w, XK_F1); // Home
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_TRUE(waitForMarker(&shot, &mx, &my)) << "the start page after Home";
    ASSERT_TRUE(x.rect(w, &wx, &wy, &ww, &wh));
    EXPECT_LT(ww, 800) << "the run after Home applies the stored mode too";
    kill(programPid, SIGTERM);
    ASSERT_NE(-1, waitForExit(5000));
    const std::string log = readWholeFile(run + "/DVK_Corvane_Log.txt");
    size_t starts = 0;
    for (size_t at = log.find("Start: project/start.html"); at != std::string::npos;
         at = log.find("Start: project/start.html", at + 1))
        starts++;
    EXPECT_EQ(2u, starts) << "the start page before and after Home";
    EXPECT_EQ(std::string::npos, log.find("File not found")) << log;
}

// A start URL whose controller is down shows "Connection Failed!" and then goes on with the
// configured start (no configuration page exists here: "File not found!"): the window always has
// a word on it, and the abandoned run is no critical error.
TEST_F(XvfbTest, AStartUrlWhoseControllerIsDownNeverLeavesTheWindowEmpty)
{
    const int port = closedPort();
    ASSERT_GT(port, 0);
    const std::string run = work + "/run";
    fs::create_directories(run);
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/start.html";
    startProgram(run, url);
    // The title colour of the message screens (0x0000CC as the page draws it).
    const uint32_t title = 0xCC0000;
    Shot shot;
    const auto start = std::chrono::steady_clock::now();
    auto seconds = [&start] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    double lastWord = -1;
    while (seconds() < 9.0) {
        if (screenshot(display, &shot) && countColor(shot, title) > 20)
            lastWord = seconds();
        ASSERT_EQ(-1, waitForExit(0)) << "the program ended by itself";
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    EXPECT_GT(lastWord, 7.0) << "the window went without a word after " << lastWord << " s";
    kill(programPid, SIGTERM);
    const int status = waitForExit(5000);
    ASSERT_NE(-1, status) << "the program did not end";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
    const std::string log = readWholeFile(run + "/DVK_Corvane_Log.txt");
    EXPECT_NE(std::string::npos, log.find("Connection Failed!")) << log;
    EXPECT_NE(std::string::npos, log.find("Start: cv_config/cv_config.html")) << "the configured start followed";
    EXPECT_EQ(std::string::npos, log.find("Critical error")) << log;
}

} // namespace
