// corvane: the program's entry point.
// Until the window shell exists this runs the engine headless on its own thread:
//   corvane [--seconds N] [URL]
// It stops cleanly on SIGINT or SIGTERM, or after N seconds when given.
#include "engine/view/load.h"
#include "engine/view/vm.h"
#include "runtime/cfg_keys.h"
#include "runtime/str.h"

#include <QApplication>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <future>
#include <thread>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

namespace {

std::atomic<int> s_stop{0};

// The engine thread: a URL from the command line runs once; otherwise the configuration page or the
// start page is opened again after every run until the program stops.
void engineThread(const char* url)
{
    if (url) {
        VM_run(url);
        return;
    }
    while (!s_stop.load()) {
        if (g_cfg.config_page[0] && !g_cfg.prompt_url)
            VM_loadHtmlFile(g_cfg.config_page);
        else
            VM_loadHtmlFile(g_cfg.start_page);
        VM_run(nullptr);
    }
}

// Waits for SIGINT or SIGTERM (blocked in every thread), or until the seconds pass (0: no limit).
void waitForStop(const sigset_t* stopSignals, int32_t seconds)
{
    if (seconds <= 0) {
        int signal = 0;
        sigwait(stopSignals, &signal);
        return;
    }
    timespec timeout = {seconds, 0};
    while (sigtimedwait(stopSignals, nullptr, &timeout) < 0 && errno == EINTR) {
    }
}

int usage()
{
    std::fputs("usage: corvane [--seconds N] [URL]\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    std::setlocale(LC_CTYPE, "C");

    const char* url = nullptr;
    int32_t seconds = 0;
    QStringList arguments = QCoreApplication::arguments();
    QByteArray urlText;
    for (qsizetype i = 1; i < arguments.size(); i++) {
        if (arguments[i] == QLatin1String("--seconds")) {
            if (i + 1 >= arguments.size() || !STR_toIntStrict(arguments[i + 1].toLatin1().constData(), &seconds) ||
                seconds < 0)
                return usage();
            i++;
        } else if (urlText.isEmpty() && !arguments[i].startsWith(QLatin1Char('-'))) {
            urlText = arguments[i].toUtf8();
        } else {
            return usage();
        }
    }
    if (!urlText.isEmpty())
        url = urlText.constData();

    CFG_setDefaults();
    std::signal(SIGPIPE, SIG_IGN);

    // Signals are taken by this thread only: block them before the engine thread starts.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    std::packaged_task<void()> task([url] { engineThread(url); });
    // Each thread waits on its own copy of the shared state.
    std::shared_future<void> finished = task.get_future().share();
    std::thread engine(std::move(task));

    // A run from the command line may end by itself; watch for that as well as for a signal.
    std::thread watcher([ended = finished] {
        ended.wait();
        kill(getpid(), SIGTERM);
    });

    waitForStop(&stopSignals, seconds);
    s_stop = 1;
    // A run that is just starting sets running again: repeat the stop until the thread has ended.
    do {
        VM_setRunning(0);
    } while (finished.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready);
    engine.join();
    watcher.join();
    return 0;
}
