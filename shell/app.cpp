// The application (APP_): start order, command line, close path and the two file commands.
#include "shell/app.h"

#include "comm/srvr.h"
#include "graphics/gw.h"
#include "platform/os.h"
#include "platform/registry.h"
#include "platform/window.h"
#include "runtime/cfg_file.h"
#include "runtime/lf.h"
#include "runtime/log.h"
#include "runtime/str.h"
#include "runtime/version.h"
#include "shell/ipc.h"
#include "shell/mainframe.h"
#include "shell/pnl.h"
#include "shell/rt.h"
#include "shell/win.h"

#include <QApplication>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QThread>

#include <atomic>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<int32_t> s_instance{0};
int s_signalFd = -1;

void copyUtf8Cut(const char* text, char* out, size_t size)
{
    size_t n = std::strlen(text);
    if (n > size - 1) {
        n = size - 1;
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            n--;
    }
    std::memcpy(out, text, n);
    out[n] = '\0';
}

// The flag being waited for: 0 none, 2 httpd_port, 3 appDir, 4 i.
enum Pending { kNone = 0, kHttpdPort = 2, kAppDir = 3, kInstance = 4 };

void closeFrame()
{
    if (CMainFrame* frame = MF_mainFrame())
        frame->close();
}

// SIGINT and SIGTERM close the main window by its normal path.
void onSignal(int)
{
    uint64_t one = 1;
    if (s_signalFd >= 0 && write(s_signalFd, &one, sizeof one) < 0) {
        // Nothing can be done inside a signal handler.
    }
}

void watchSignals(QObject* parent)
{
    s_signalFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (s_signalFd < 0)
        return;
    auto* notifier = new QSocketNotifier(s_signalFd, QSocketNotifier::Read, parent);
    QObject::connect(notifier, &QSocketNotifier::activated, parent, [] {
        uint64_t count = 0;
        if (read(s_signalFd, &count, sizeof count) < 0) {
            // Nothing pending.
        }
        closeFrame();
    });
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
}

int openInEditor(const char* name)
{
    char path[LF_PATH_SIZE];
    if (LF_makeAppPath(name, path, sizeof path) <= 0)
        return 0;
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (qApp)
            QApplication::beep();
        return 0;
    }
    return WIN_openUrl(path);
}

} // namespace

// ============================================================================================
// Command line

void APP_parseCommandLine(int argc, const char* const* argv, AppCommandLine* line)
{
    std::memset(line, 0, sizeof *line);
    int pending = kNone;
    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i] ? argv[i] : "";
        if (arg[0] == '-') {
            const char* flag = arg + 1;
            if (std::strcmp(flag, "httpd_port") == 0) {
                pending = kHttpdPort;
            } else if (std::strcmp(flag, "appDir") == 0) {
                pending = kAppDir;
            } else if (std::strcmp(flag, "i") == 0) {
                pending = kInstance;
            } else if (std::strcmp(flag, "v") == 0) {
                line->verbose = 1;
                pending = kNone;
            } else {
                line->unknownFlags++;
                pending = kNone;
            }
            continue;
        }
        switch (pending) {
        case kHttpdPort: {
            int32_t port = std::atoi(arg);
            if (port > 0)
                line->httpdPort = port;
            break;
        }
        case kAppDir:
            copyUtf8Cut(arg, line->appDir, sizeof line->appDir);
            line->appDirGiven = 1;
            break;
        case kInstance:
            line->instance = std::atoi(arg);
            break;
        default:
            if (!line->hasDocument) {
                copyUtf8Cut(arg, line->document, sizeof line->document);
                line->hasDocument = 1;
            }
            break;
        }
        pending = kNone;
    }
}

void APP_applyCommandLine(const AppCommandLine* line)
{
    if (line->httpdPort > 0) {
        g_cfg.httpd_port = line->httpdPort;
        RT_setCommandLinePort(line->httpdPort);
    }
    if (line->appDirGiven)
        LF_setAppDir(line->appDir);
    s_instance = line->instance;
    if (line->verbose)
        LOG_setVerbose(1);
    if (line->unknownFlags > 0)
        LOG_printInt(0, "Command line: %d unknown flag(s) ignored\n", line->unknownFlags);
}

int APP_takeStartUrl(const AppCommandLine* line, char* url, int size)
{
    if (!url || size <= 0)
        return 0;
    url[0] = '\0';
    if (!line->hasDocument || !line->document[0])
        return 0;
    LOG_printStr(0, "Command line argument: %s\n", line->document);
    if (line->document[0] >= '0' && line->document[0] <= '9') {
        LOG_printStr(0, "Ignore argument\n", nullptr);
        return 0;
    }
    copyUtf8Cut(line->document, url, static_cast<size_t>(size));
    g_cfg.prompt_url = 0;
    RT_setStartUrlFromCommandLine(1);
    return static_cast<int>(std::strlen(url));
}

int32_t APP_instance()
{
    return s_instance.load();
}

// ============================================================================================
// The two file commands

int APP_canOpenLogFile()
{
    return g_cfg.debug_level != 0 && g_cfg.log_file[0] ? 1 : 0;
}

int APP_openLogFile()
{
    if (!APP_canOpenLogFile())
        return 0;
    LOG_flush();
    char name[LF_PATH_SIZE];
    CFG_copyText(g_cfg.log_file, name, sizeof name);
    return openInEditor(name);
}

int APP_openConfigFile()
{
    return openInEditor(CFG_FILE_NAME);
}

// ============================================================================================
// Start, close and the end of the process

void APP_closeMainFrame()
{
    // The frame's close event runs the stop, the placement and the socket's end.
    closeFrame();
    if (!RT_stopEngine()) {
        LOG_printStr(1, "Engine thread did not stop in time.\n", nullptr);
        LOG_flush();
        LOG_close();
        _exit(0);
    }
    IPC_stop();
}

void APP_fatalExitHook(int)
{
    // On the window thread the engine is stopped first; from any other thread only the log is saved.
    if (qApp && QThread::currentThread() == qApp->thread())
        RT_stopEngine();
    LOG_flush();
    LOG_close();
}

int APP_run(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Qt set the C library's locale from the environment; numbers and case folding stay "C".
    std::setlocale(LC_NUMERIC, "C");
    std::setlocale(LC_CTYPE, "C");

    std::memset(&g_cfg, 0, sizeof g_cfg);
    QCoreApplication::setOrganizationName(QStringLiteral(PR_ORGANISATION));
    QCoreApplication::setApplicationName(QStringLiteral(PR_APPLICATION));
    if (QString::fromUtf8("Abc").toUtf8() != QByteArray("Abc")) {
        QMessageBox::critical(nullptr, QStringLiteral("UnicodeInit (CP_UTF8) Failed!"),
                              QStringLiteral("UTF-8 conversion is not available."));
        return 1;
    }
    CFG_load();
    // The delay is slept in seconds, so that a large value cannot overflow the milliseconds.
    for (uint32_t s = 0; s < g_cfg.boot_delay_sec; s++)
        POS_sleep(1000);
    SRVR_StartWinsock();
    GW_InitDisplayInfo();
    POS_setExitHook(APP_fatalExitHook);

    std::vector<std::string> arguments;
    for (const QString& a : QCoreApplication::arguments())
        arguments.push_back(a.toUtf8().toStdString());
    std::vector<const char*> pointers;
    for (const std::string& a : arguments)
        pointers.push_back(a.c_str());
    AppCommandLine line;
    APP_parseCommandLine(static_cast<int>(pointers.size()), pointers.data(), &line);
    APP_applyCommandLine(&line);
    // The frame with its document and view.
    CMainFrame frame(s_instance.load());
    watchSignals(&frame);

    if (!RT_initPlatform()) {
        LOG_bye();
        return 1;
    }
    PNL_init();
    frame.show();

    // The document opens the start name only now: the platform set-up has set the local base
    // folder, which a local start page replaces with its own folder.
    char name[APP_NAME_SIZE];
    char url[APP_NAME_SIZE];
    url[0] = '\0';
    if (APP_takeStartUrl(&line, name, sizeof name) > 0 && MF_openStartDocument(name, url, sizeof url) <= 0)
        STR_copyMax(name, sizeof url, url);
    if (!RT_startEngine(url)) {
        LOG_bye();
        return 1;
    }
    IPC_start(s_instance.load());

    int status = QApplication::exec();
    // The frame's close path has run; this covers an event loop that ended some other way.
    APP_closeMainFrame();
    return status;
}
