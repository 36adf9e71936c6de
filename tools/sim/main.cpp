// Controller simulator: serves a project folder over HTTP on 127.0.0.1 with the controller's CGI
// value service, its values changing on the host clock (a plant with two tanks and a pump, a
// counter, a sine, a blinking bit and the controller clock).
//
//     corvane-sim --root DIR [--port N] [--log]
//
// The first line on standard output is the address served, "http://127.0.0.1:PORT/" (port 0 or no
// --port: the kernel picks one). --log prints one line per request. SIGINT or SIGTERM stop it. A
// root that is not a folder or a port in use: a message on standard error and exit status 2.
#include "tests/support/fake_controller.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t s_stop = 0;

void onSignal(int)
{
    s_stop = 1;
}

int usage()
{
    std::fprintf(stderr, "usage: corvane-sim --root DIR [--port N] [--log]\n");
    return 2;
}

// True when the project's start page declares its value texts as UTF-8.
bool utf8Values(const std::string& root)
{
    std::ifstream in(root + "/start.html");
    std::stringstream text;
    text << in.rdbuf();
    std::string page = text.str();
    for (char& c : page)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    const size_t at = page.find("\"encodingppo\"");
    const size_t value = at == std::string::npos ? std::string::npos : page.find("value=\"", at);
    return value != std::string::npos && page.compare(value + 7, 5, "utf-8") == 0;
}

} // namespace

int main(int argc, char** argv)
{
    FC_Options options;
    options.hostClock = true;
    options.defaultDocument = "start.html";
    options.orderListMaxSize = 0;
    std::string root;
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        if (a == "--root" && i + 1 < argc) {
            root = argv[++i];
        } else if (a == "--port" && i + 1 < argc) {
            char* end = nullptr;
            const long port = std::strtol(argv[++i], &end, 10);
            if (!end || *end || port < 0 || port > 65535) {
                std::fprintf(stderr, "corvane-sim: not a port: %s\n", argv[i]);
                return 2;
            }
            options.port = static_cast<uint16_t>(port);
        } else if (a == "--log") {
            options.printRequests = true;
        } else {
            return usage();
        }
    }
    struct stat st{};
    if (root.empty() || stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "corvane-sim: not a folder: %s\n", root.empty() ? "(no --root)" : root.c_str());
        return root.empty() ? usage() : 2;
    }
    options.root = root;
    options.valueEncoding = utf8Values(root) ? FC_VALUES_UTF8 : FC_VALUES_CP1252;
    options.idleTimeoutMs = 40000;

    FC_Controller controller(options);
    controller.enablePlant(true);
    FC_Generator counter;
    counter.kind = FC_GEN_COUNTER;
    controller.setGenerator("Demo.Counter", counter);
    FC_Generator sine;
    sine.kind = FC_GEN_SINE;
    sine.periodMs = 20000;
    sine.amplitude = 40.0;
    sine.offset = 50.0;
    controller.setGenerator("Demo.Sine", sine);
    FC_Generator blink;
    blink.kind = FC_GEN_TOGGLE;
    controller.setGenerator("Demo.Blink", blink);
    FC_Generator date;
    date.kind = FC_GEN_DATE;
    controller.setGenerator("SYS-Rtc,Date", date);
    FC_Generator time;
    time.kind = FC_GEN_TIME;
    controller.setGenerator("SYS-Rtc,Time", time);

    const int started = controller.start();
    if (started != 1) {
        if (started == -2)
            std::fprintf(stderr, "corvane-sim: not a folder: %s\n", root.c_str());
        else
            std::fprintf(stderr, "corvane-sim: cannot listen on 127.0.0.1:%u (in use?)\n",
                         static_cast<unsigned>(options.port));
        return 2;
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGPIPE, SIG_IGN);
    std::printf("http://127.0.0.1:%u/\n", static_cast<unsigned>(controller.port()));
    std::fflush(stdout);
    while (!s_stop)
        usleep(100 * 1000);
    controller.stop();
    return 0;
}
