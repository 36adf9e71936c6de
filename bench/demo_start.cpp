// The program on the demo project under Xvfb: the time from starting the process to the first
// presented frame of the demo's main page (its marker square on the screen, read with XGetImage every
// few milliseconds), and the program's resident memory with the page shown.
//
//   build/bench/bench_demo_start            (needs Xvfb; CORVANE_BINARY_DIR defaults to the build folder)
#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::string binaryDir()
{
    if (const char* dir = std::getenv("CORVANE_BINARY_DIR"))
        return dir;
    // bench_demo_start lies in <build>/bench/.
    char self[4096] = {};
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return ".";
    return fs::path(self).parent_path().parent_path().string();
}

pid_t startXvfb(int* display)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
        dup2(devnull, 2);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    char text[16] = {};
    ssize_t n = read(fds[0], text, sizeof text - 1);
    close(fds[0]);
    if (pid < 0 || n <= 0)
        return -1;
    *display = std::atoi(text);
    return pid;
}

void stop(pid_t pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 300; i++) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// True when a 16 x 16 square of #FF00CC is on the screen.
bool markerShown(Display* x)
{
    Window root = DefaultRootWindow(x);
    XWindowAttributes attributes;
    XGetWindowAttributes(x, root, &attributes);
    XImage* image = XGetImage(x, root, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image)
        return false;
    bool found = false;
    for (int y = 0; !found && y + 16 <= image->height; y += 8)
        for (int x0 = 0; !found && x0 + 16 <= image->width; x0 += 8)
            if ((XGetPixel(image, x0, y) & 0xFFFFFF) == 0xFF00CC && (XGetPixel(image, x0 + 7, y + 7) & 0xFFFFFF) == 0xFF00CC)
                found = true;
    XDestroyImage(image);
    return found;
}

long residentKb(pid_t pid)
{
    FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    if (!f)
        return -1;
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "VmRSS:", 6) == 0)
            kb = std::atol(line + 6);
    std::fclose(f);
    return kb;
}

void BM_DemoStartToFirstFrame(benchmark::State& state)
{
    const std::string build = binaryDir();
    const std::string program = build + "/corvane";
    const std::string demo = build + "/demo";
    if (access(program.c_str(), X_OK) != 0 || access((demo + "/start.html").c_str(), R_OK) != 0) {
        state.SkipWithError("corvane or the demo project is not built");
        return;
    }
    int display = -1;
    pid_t xvfb = startXvfb(&display);
    if (xvfb <= 0) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    const std::string name = ":" + std::to_string(display);
    Display* x = XOpenDisplay(name.c_str());
    char pattern[] = "/tmp/corvane-bench-XXXXXX";
    const std::string work = mkdtemp(pattern) ? pattern : "/tmp";
    // As the README's command starts it: from a run folder of its own (its configuration file and
    // log go there), the start page by its absolute path.
    const std::string run = work + "/run";
    fs::create_directories(run);
    const std::string page = demo + "/start.html";
    long rss = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        pid_t pid = fork();
        if (pid == 0) {
            if (chdir(run.c_str()) != 0)
                _exit(126);
            setenv("DISPLAY", name.c_str(), 1);
            setenv("QT_QPA_PLATFORM", "xcb", 1);
            setenv("XDG_CONFIG_HOME", (work + "/config").c_str(), 1);
            int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, 1);
            dup2(devnull, 2);
            execl(program.c_str(), "corvane", page.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        bool shown = false;
        for (int i = 0; x && i < 6000 && !shown; i++) {
            shown = markerShown(x);
            if (!shown)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(elapsed);
        if (!shown) {
            stop(pid);
            state.SkipWithError("the demo's main page never showed");
            break;
        }
        // The page shown and settled.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        rss = residentKb(pid);
        stop(pid);
        // The next start must not see this frame.
        while (x && markerShown(x))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    state.counters["resident_kB"] = static_cast<double>(rss);
    if (x)
        XCloseDisplay(x);
    stop(xvfb);
    std::error_code ec;
    fs::remove_all(work, ec);
}

} // namespace

BENCHMARK(BM_DemoStartToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_MAIN();
