// The real program on Xvfb for end-to-end tests.
#include "tests/support/xvfb_session.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Runs an X server and the program under test as child processes and lets a test look at the
// screen and click on it. XS_Session carries the process ids and the display number: starting the
// server fills in the display that the program, the screenshots and the clicks use, so it comes
// first, and the run folder must be set before the program starts. A screenshot arrives as a PPM
// stream and becomes an XS_Shot, in which a coloured square can be found and its corner passed to
// a click.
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
        // This also consumes the one character after the number. After maxval that is the single
        // whitespace byte before the pixel data, so the caller's fread starts exactly at the first
        // pixel.
        c = std::fgetc(f);
    }
    return true;
}

bool readPpm(FILE* f, XS_Shot* shot)
{
    int maxval = 0;
    if (std::fgetc(f) != 'P' || std::fgetc(f) != '6' || !ppmNumber(f, &shot->width) || !ppmNumber(f, &shot->height) ||
        !ppmNumber(f, &maxval) || maxval != 255 || shot->width <= 0 || shot->height <= 0)
        return false;
    // Widening the first factor makes the whole product a size_t; 1024 x 768 gives 2359296 bytes.
    shot->rgb.resize(static_cast<size_t>(shot->width) * shot->height * 3);
    return std::fread(shot->rgb.data(), 1, shot->rgb.size(), f) == shot->rgb.size();
}

void stopProcess(pid_t* pid)
{
    // kill() with 0 or -1 would signal a whole group of processes, so an id that was never set, or
    // already stopped, ends here.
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
    // Waits without a limit, since SIGKILL cannot be ignored, and reaps the child so that no
    // zombie stays behind.
    waitpid(*pid, nullptr, 0);
    *pid = -1;
}

bool accepts(int display)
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

} // namespace

uint32_t XS_Shot::at(int x, int y) const
{
    // The rows follow each other without padding: in a picture 300 wide, (3, 2) starts at byte (2
    // * 300 + 3) * 3 = 1809. The position must lie inside the picture.
    const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

int XS_startXvfb(XS_Session* s)
{
    for (int attempt = 0; attempt < 3; attempt++) {
        int fds[2];
        if (pipe(fds) != 0)
            return 0;
        s->xvfb = fork();
        if (s->xvfb < 0)
            return 0;
        if (s->xvfb == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, 1);
            dup2(devnull, 2);
            // With -displayfd the server picks a free display number itself and writes it to the
            // pipe, so parallel test runs do not compete for a fixed one.
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                   "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        // Without closing the parent's write end, read() would never see end of file and would
        // hang if the child died before writing.
        close(fds[1]);
        char text[16] = {};
        ssize_t n = read(fds[0], text, sizeof text - 1);
        close(fds[0]);
        if (n > 0) {
            s->display = std::atoi(text);
            if (accepts(s->display))
                return 1;
        }
        stopProcess(&s->xvfb);
    }
    return 0;
}

int XS_startProgram(XS_Session* s, const std::string& binary, const std::vector<std::string>& arguments)
{
    std::vector<char*> argv = {const_cast<char*>("corvane")};
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    s->program = fork();
    if (s->program < 0)
        return 0;
    if (s->program == 0) {
        if (chdir(s->work.c_str()) != 0)
            _exit(126);
        const std::string disp = ":" + std::to_string(s->display);
        setenv("DISPLAY", disp.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        setenv("XDG_CONFIG_HOME", (s->work + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (s->work + "/data").c_str(), 1);
        int out = open((s->work + "/program.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, 1);
        dup2(out, 2);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    // 1 only says that the fork worked; a failed chdir or exec shows up later as the child's exit
    // code 126 or 127.
    return 1;
}

void XS_stop(XS_Session* s)
{
    // The program goes first, while its display still exists.
    stopProcess(&s->program);
    stopProcess(&s->xvfb);
}

int XS_screenshot(const XS_Session& s, XS_Shot* shot)
{
    const std::string command =
        "xwd -root -silent -display :" + std::to_string(s.display) + " 2>/dev/null | convert xwd:- ppm:- 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return 0;
    // If either tool fails, the stream is empty or cut short and readPpm refuses it.
    bool ok = readPpm(pipe, shot);
    pclose(pipe);
    return ok ? 1 : 0;
}

int XS_findSquare(const XS_Shot& shot, uint32_t color, int size, int* x, int* y)
{
    for (int yy = 0; yy + size <= shot.height; yy++) {
        for (int xx = 0; xx + size <= shot.width; xx++) {
            if (shot.at(xx, yy) != color)
                continue;
            // A match to the left or above means this pixel is not the corner of its area. A 20
            // pixel square searched with size 10 is therefore compared in full only at its own
            // corner.
            if ((xx > 0 && shot.at(xx - 1, yy) == color) || (yy > 0 && shot.at(xx, yy - 1) == color))
                continue;
            bool square = true;
            for (int dy = 0; square && dy < size; dy++)
                for (int dx = 0; square && dx < size; dx++)
                    square = shot.at(xx + dx, yy + dy) == color;
            if (square) {
                *x = xx;
                *y = yy;
                return 1;
            }
        }
    }
    return 0;
}

void XS_click(const XS_Session& s, int x, int y)
{
    Display* d = XOpenDisplay((":" + std::to_string(s.display)).c_str());
    if (!d)
        return;
    XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
    XSync(d, False);
    // The pauses give the program time to handle the motion before the press, and the press before
    // the release.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XSync(d, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XSync(d, False);
    XCloseDisplay(d);
}
