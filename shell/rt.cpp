// The engine thread's start, runs, stop and clean-up, and its entry points for the window thread (RT_).
#include "shell/rt.h"

#include "comm/cmyhttp.h"
#include "comm/srvr.h"
#include "engine/input/evq.h"
#include "engine/values/co.h"
#include "engine/values/sv.h"
#include "engine/view/load.h"
#include "engine/view/url.h"
#include "engine/view/vm.h"
#include "graphics/gw.h"
#include "graphics/img.h"
#include "platform/os.h"
#include "platform/window.h"
#include "runtime/cfg_file.h"
#include "runtime/lf.h"
#include "runtime/log.h"
#include "runtime/mem.h"
#include "runtime/version.h"
#include "runtime/str.h"
#include "runtime/xml.h"
#include "shell/net.h"
#include "shell/pnl.h"
#include "shell/view.h"
#include "shell/win.h"

#include <QApplication>
#include <QMessageBox>

#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>

namespace {

// Shared between the window thread and the engine thread. The flags are atomic because both
// threads use them; the paths and the time zone offset are plain memory, filled by RT_initPlatform
// before RT_startEngine creates the thread that reads them.
struct RtState {
    std::atomic<int32_t> platformReady{0};
    std::atomic<int32_t> threadAlive{0};
    std::atomic<int32_t> threadFinished{0};
    std::atomic<int32_t> exitRequested{0};
    std::atomic<int32_t> startUrlFromCommandLine{0};
    std::atomic<int32_t> stopRequested{0}; // the stop or exit request: no further run begins
    std::atomic<int32_t> cursorHidden{0};
    std::atomic<int32_t> configDialogOpen{0};
    std::atomic<int32_t> commandLinePort{0};
    char workDir[RT_PATH_SIZE];
    char appPath[RT_PATH_SIZE];
    int32_t timeZoneOffset;
    char serverCookie[RT_COOKIE_SIZE];
};
RtState s_rt;

// The engine thread object lives on the heap: when a stop wait runs out the process ends with
// _exit, and a joinable thread object is never destroyed.
std::thread* s_thread = nullptr;
// Called once per wait step in RT_stopEngine, before the sleep; null means no hook.
void (*s_stopWaitHook)() = nullptr;

// The RFID mailbox: written by the window thread (or the local socket's thread), taken by the engine.
std::mutex s_rfidMutex;
// One slot, guarded by s_rfidMutex: a text that arrives before the engine took the last one
// replaces it.
char s_rfidText[RT_RFID_SIZE];
// Set and cleared under the mutex, but atomic so that RT_serveEngineRequests can test it without
// locking.
std::atomic<int32_t> s_rfidPending{0};

// Interim: no URL prompt dialog yet; the prompt is answered as cancelled.
int interimConfigDialog()
{
    LOG_printStr(0, "URL prompt not available.\n", nullptr);
    // 0 makes RT_promptStartUrl skip both the cookie copy and the saving of the configuration.
    return 0;
}

// url is null for the runs in the loop of RT_engineThread, where the page was chosen before the
// call.
int runEngine(const char* url)
{
    return VM_run(url);
}

const RT_EngineOps kDefaultOps = {runEngine, VM_loadHtmlFile, interimConfigDialog, CFG_load};
// The engine's outside calls go through this copy. A null configDialog or loadConfig is tolerated
// and counts as result 0; run and loadHtmlFile are called unchecked and must be set.
RT_EngineOps s_ops = kDefaultOps;

void seedRandom()
{
    // The seed is the millisecond part of the clock, 0 to 999, so there are at most 1000 different
    // random sequences.
    auto now = std::chrono::system_clock::now().time_since_epoch();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count() % 1000;
    std::srand(static_cast<unsigned>(ms));
}

void copyCookie()
{
    CFG_copyText(g_cfg.cookie, s_rt.serverCookie, sizeof s_rt.serverCookie);
}

// Cuts a UTF-8 text to at most max bytes, ending before an incomplete character.
void copyUtf8Cut(const char* text, char* out, size_t max)
{
    // out needs max + 1 bytes. When the text is too long, text[n] is the first byte dropped; while
    // it is a continuation byte, n moves back to the lead byte, which is dropped too. With max 255
    // and a two-byte character at offsets 254 and 255, n becomes 254 and the character is left out
    // whole.
    size_t n = std::strlen(text);
    if (n > max) {
        n = max;
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            n--;
    }
    std::memcpy(out, text, n);
    out[n] = '\0';
}

// Every run applies the view mode the view stored (the menu's last choice or the registry value).
void fileStoredViewMode()
{
    // A stored value outside 1 to 3 files no request.
    const int32_t mode = CV_viewMode();
    if (mode >= 1 && mode <= 3)
        VM_requestViewMode(mode);
}

// Posted to the window thread by RT_requestExit, so full screen is tested when the post is served,
// not when the exit is requested.
void leaveTopmost()
{
    const WIN_ShellHooks* hooks = WIN_shellHooks();
    if (hooks && hooks->isFullScreen && hooks->setTopmost && hooks->isFullScreen())
        hooks->setTopmost(0);
}

void closeMainFrame()
{
    const WIN_ShellHooks* hooks = WIN_shellHooks();
    if (hooks && hooks->closeMainFrame)
        hooks->closeMainFrame();
}

// ---- System-variable callbacks ----

void heapText(int n, char* buffer)
{
    // The buffer carries no size through the system-variable callbacks; every reader here relies
    // on it having 256 bytes.
    switch (n) {
    case 1: MU_heap1SizeText(buffer, 256); break;
    case 2: MU_heap2SizeText(buffer, 256); break;
    case 3: MU_heap3SizeText(buffer, 256); break;
    default: MU_heap4SizeText(buffer, 256); break;
    }
}
void readHeap1(char* buffer) { heapText(1, buffer); }
void readHeap2(char* buffer) { heapText(2, buffer); }
void readHeap3(char* buffer) { heapText(3, buffer); }
void readHeap4(char* buffer) { heapText(4, buffer); }

// Shared by all calls of getColorDepth: the returned text is valid until the next call overwrites
// it.
char s_colorDepthText[16];
const char* getColorDepth()
{
    std::snprintf(s_colorDepthText, sizeof s_colorDepthText, "%d", GW_getBitsPerPixel());
    return s_colorDepthText;
}
void readColorDepth(char* buffer)
{
    std::snprintf(buffer, 256, "%d", GW_getBitsPerPixel());
}

int32_t getCursorHide() { return s_rt.cursorHidden.load(); }
void setCursorHide(int32_t value) { s_rt.cursorHidden = value; }

void actionStartProcess(const char* text) { WIN_startProcess(text ? text : ""); }

// The platform rows of the system-variable table.
struct PlatformRow {
    // Must equal a name in the system-variable table; RT_installSysVarCallbacks skips a row whose
    // name is not found.
    const char* name;
    void (*readInto)(char* buffer);
    const char* (*getText)();
    void (*action)(const char* text);
    int32_t (*getInt)();
    void (*setInt)(int32_t value);
};
// A null entry means that the variable lacks that kind of access. Nulls are copied into the table
// like the other entries, so a row here defines the complete set of callbacks.
const PlatformRow kPlatformRows[] = {
    {"CV_StartProcess", nullptr, nullptr, actionStartProcess, nullptr, nullptr},
    {"CV_BringWindowToTop", nullptr, nullptr, WIN_hookBringWindowToTop, nullptr, nullptr},
    {"CV_AlwaysOnTop", nullptr, nullptr, WIN_hookAlwaysOnTop, nullptr, nullptr},
    {"CV_ExeToTop", nullptr, nullptr, WIN_hookExeToTop, nullptr, nullptr},
    {"CV_BringExeToTop", nullptr, nullptr, WIN_hookBringExeToTop, nullptr, nullptr},
    {"CV_WakeUp", nullptr, nullptr, WIN_hookWakeUp, nullptr, nullptr},
    {"CV_Backlight", nullptr, nullptr, nullptr, PNL_getBacklight, PNL_setBacklight},
    {"CV_Buzzer", nullptr, nullptr, nullptr, PNL_getBuzzer, PNL_setBuzzer},
    {"CV_HornState", nullptr, nullptr, nullptr, PNL_getHornState, PNL_setHornState},
    {"CV_Brightness", nullptr, nullptr, nullptr, PNL_getBrightness, PNL_setBrightness},
    {"CV_StoreBrightness", nullptr, nullptr, nullptr, nullptr, PNL_storeBrightness},
    {"CV_HEAP1_SIZE", readHeap1, nullptr, nullptr, nullptr, nullptr},
    {"CV_HEAP2_SIZE", readHeap2, nullptr, nullptr, nullptr, nullptr},
    {"CV_HEAP3_SIZE", readHeap3, nullptr, nullptr, nullptr, nullptr},
    {"CV_HEAP4_SIZE", readHeap4, nullptr, nullptr, nullptr, nullptr},
    {"CV_SerNumber", PNL_readSerialNumber, nullptr, nullptr, nullptr, nullptr},
    {"CV_DeviceName", PNL_readDeviceName, nullptr, nullptr, nullptr, nullptr},
    {"CV_ColorDepth", readColorDepth, getColorDepth, nullptr, nullptr, nullptr},
    {"CV_CursorHide", nullptr, nullptr, nullptr, getCursorHide, setCursorHide},
};

// ---- Time information ----

const char* const kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

void logClock(const char* label, const struct tm& t, int32_t ms)
{
    char line[160];
    // The double modulo keeps the weekday index within 0 to 6 even for a negative tm_wday: -1
    // gives 6, "Sat". tm_year counts from 1900 and tm_mon from 0, so 124 and 0 print as 2024.01.
    std::snprintf(line, sizeof line, "%s%s %d.%.2d.%.2d %.2d:%.2d:%.2d %d ms\n", label,
                  kWeekdays[(t.tm_wday % 7 + 7) % 7], t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
                  t.tm_sec, ms);
    LOG_printStr(0, line, nullptr);
}

void logLine(const char* format, const char* text)
{
    LOG_printStr(0, format, text);
}

void logSeconds(int64_t now)
{
    char line[96];
    // PRIx64 expects an unsigned argument, hence the cast; 1000 is printed as 1000 (0x3e8).
    std::snprintf(line, sizeof line, "Time in seconds since UTC 1/1/70:\t%" PRId64 " (0x%" PRIx64 ")\n", now,
                  static_cast<uint64_t>(now));
    LOG_printStr(0, line, nullptr);
}

} // namespace

// ============================================================================================
// Start and the engine thread

int RT_startEngine(const char* url)
{
    // Has to come first: the kiosk value, the web server flag and the start page used below are
    // filled by the configuration loaded in there.
    if (!RT_initPlatform())
        return 0;
    if (g_cfg.boot_delay_sec > 0)
        LOG_printInt(0, " Sleep %d second(s) from parameter boot_delay_sec done.\n",
                     static_cast<int32_t>(g_cfg.boot_delay_sec));
    const WIN_ShellHooks* hooks = WIN_shellHooks();
    // Kiosk 0, 5 and negative values leave the window as it is at start; the others go to the
    // frame's hook, if the shell has set one.
    if (g_cfg.kiosk != 5 && g_cfg.kiosk > 0 && hooks && hooks->applyKioskMode)
        hooks->applyKioskMode();
    if (url && url[0]) {
        // The engine thread may already exist on a repeated call, so the start page is replaced
        // under the configuration lock. An empty or null url keeps the configured page.
        CFG_lock();
        STR_copyMax(url, sizeof g_cfg.start_page, g_cfg.start_page);
        CFG_unlock();
    }
    if (g_cfg.httpd_enabled) {
        // Not modal: the start goes on while the box is shown.
        if (qApp) {
            auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral(CV_PRODUCT_NAME),
                                        QStringLiteral("Web-Server is disabled!"));
            // Nobody keeps the pointer: the box deletes itself when it is closed.
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->show();
        }
        LOG_printInt(0, "\nStart web server on port: %d\n", g_cfg.httpd_port);
    }
    // s_thread stays set until RT_stopEngine has joined the thread, so a repeated call starts no
    // second engine, even when the thread function has already returned.
    if (s_thread)
        return 1;
    // The flags are set before the thread exists: a stop left over from an earlier engine would
    // end the new one at once, and threadAlive already reads 1 when this call returns.
    s_rt.threadFinished = 0;
    s_rt.stopRequested = 0;
    s_rt.threadAlive = 1;
    s_thread = new std::thread([] { RT_engineThread(nullptr); });
    return 1;
}

int RT_initPlatform()
{
    // RT_engineCleanup clears the flag, so a start after a stop goes through all the steps again.
    if (s_rt.platformReady)
        return 1;
    // Also fills timezone, daylight and tzname, which RT_logTimeInfo reads.
    tzset();
    int64_t now = POS_timeNow();
    time_t t = static_cast<time_t>(now);
    struct tm local;
    localtime_r(&t, &local);
    // timegm takes the local clock fields as if they were UTC, so the difference is the offset in
    // seconds, daylight time included. Two hours east of UTC, 12:00 UTC reads as 14:00 local and
    // gives 7200.
    s_rt.timeZoneOffset = static_cast<int32_t>(static_cast<int64_t>(timegm(&local)) - now);
    seedRandom();

    if (!s_rt.workDir[0])
        WIN_getWorkDir(s_rt.workDir, sizeof s_rt.workDir);
    STR_copyMax(s_rt.workDir, sizeof s_rt.appPath, s_rt.appPath);
    size_t length = std::strlen(s_rt.appPath);
    // Appends the slash only when one is missing and both it and the terminator still fit:
    // "/opt/app" becomes "/opt/app/", while "/" stays as it is.
    if (length > 0 && length < RT_PATH_SIZE - 1 && s_rt.appPath[length - 1] != '/') {
        s_rt.appPath[length] = '/';
        s_rt.appPath[length + 1] = '\0';
    }

    // A load result of 0 does not fail the start: the configuration is saved once and the start
    // goes on.
    if (!RT_loadConfiguration()) {
        s_rt.platformReady = 1;
        CFG_saveFile();
    }
    s_rt.platformReady = 1;
    // Local page files are resolved against the application folder.
    LF_setLocalBaseDir(LF_appDir());

    // The configuration names the log and its detail: from now on the log is written.
    LOG_setEnabled(1);
    // Depends on the configuration loaded above; with level 0 the log file is not reset and the
    // configuration is not printed.
    if (g_cfg.debug_level) {
        LOG_resetFile();
        CFG_printConfig();
    }
    copyCookie();
    LOG_printStr(0, "Platform  : %s\n", "KLXP");
    LOG_printStr(0, "AppPath   : %s\n", s_rt.workDir);
    LOG_printInt(0, "OFT       : %d\n", 1);
    LOG_printInt(0, "Alarm     : %d\n", 1);

    NET_refreshAdapter();
    // Done before the engine thread is created, so its first page already finds the platform
    // callbacks in place.
    RT_installSysVarCallbacks();
    RT_logTimeInfo();
    LOG_heapSizes();
    PNL_initVolume();
    // Cleared first, so that without a profile document no value of an earlier start is left.
    std::memset(&g_profile, 0, sizeof g_profile);
    if (XmlDocument* profile = CFG_loadProfile()) {
        CFG_applyTable(CFG_PROFILE_ROW_COUNT, CFG_profileTable(), profile);
        // The document returned by CFG_loadProfile belongs to this function and is deleted once
        // the table has been applied.
        XML_deleteDocument(profile);
    }
    return 1;
}

// Runs the command line's page first, if there is one, then loops over configuration, page and run
// until a stop is requested or a run ends with the running flag cleared. Clean-up happens on this
// thread, before it reports itself finished.
void RT_engineThread(void*)
{
    bool loop = true;
    if (s_rt.startUrlFromCommandLine > 0) {
        char url[RT_PATH_SIZE];
        // RT_startEngine has put the command line's URL into start_page, so this is the page to
        // run once.
        CFG_copyText(g_cfg.start_page, url, sizeof url);
        seedRandom();
        fileStoredViewMode();
        s_ops.run(url);
        // The command line's page runs once. When the engine abandoned that run (the page could
        // not be used), the runs go on as after any other start: the prompt, the configuration
        // page or the start page of the configuration, so the window is never left empty.
        loop = VM_view()->abortRun && VM_isRunning() && !s_rt.stopRequested;
        if (loop) {
            s_rt.startUrlFromCommandLine = 0;
            // start_page still holds the command line's URL; loading again lets the loop below
            // work with the configured page instead.
            RT_loadConfiguration();
            copyCookie();
        }
    }
    if (loop) {
        // RT_stopEngine may have cleared the flag just before this line. The loop condition still
        // catches that, because stopRequested is set ahead of the flag.
        VM_setRunning(1);
        while (!s_rt.stopRequested) {
            // The order is a priority: the prompt wins over the configuration page, and that over
            // the start page.
            if (g_cfg.prompt_url) {
                RT_promptStartUrl();
            } else if (g_cfg.config_page[0]) {
                char page[RT_PATH_SIZE];
                CFG_copyText(g_cfg.config_page, page, sizeof page);
                // Server and base path are emptied before the load, so nothing of the previous
                // run's location is left when the page name is used.
                SRVR_SetServer("");
                VM_setBasePath("");
                s_ops.loadHtmlFile(page);
            } else {
                RT_openStartPage();
            }
            // A stop may arrive while the prompt is open or the page is loading; no run may begin
            // after it.
            if (s_rt.stopRequested)
                break;
            seedRandom();
            fileStoredViewMode();
            s_ops.run(nullptr);
            // A run that returns with the running flag still set asks for another round: the
            // configuration is read again and the page is chosen anew.
            if (!VM_isRunning() || s_rt.stopRequested)
                break;
            RT_loadConfiguration();
            copyCookie();
        }
    }
    // The order matters to RT_stopEngine, which waits for threadFinished: it is set only after the
    // clean-up, so the waiting side never goes on while the engine is still closing servers or the
    // log.
    s_rt.threadAlive = 0;
    RT_engineCleanup();
    s_rt.threadFinished = 1;
    // The process ends by the normal close path of the main frame, on the GUI thread.
    if (s_rt.exitRequested)
        WIN_postToShell(closeMainFrame);
}

void RT_openStartPage()
{
    char page[RT_PATH_SIZE];
    CFG_copyText(g_cfg.start_page, page, sizeof page);
    SRVR_SetServer("");
    VM_setBasePath("");
    s_ops.loadHtmlFile(page);
    if (STR_startsWithFn(page, "http://", STR_charEqualNoCase) ||
        STR_startsWithFn(page, "https://", STR_charEqualNoCase) ||
        STR_startsWithFn(page, "vnc://", STR_charEqualNoCase)) {
        // The remote_mode rule (server files off, local values first) is applied by the setter.
        SRVR_SetConnectionMode(1);
    }
    ViewState* view = VM_view();
    view->fullRedraw = 1;
    view->wakeRequest = 1;
    VM_requestRedraw(VM_REDRAW_FULL);
}

int RT_promptStartUrl()
{
    // Once the engine thread has finished no prompt is opened, and the call returns 0.
    if (s_rt.threadFinished)
        return 0;
    int32_t expected = 0;
    // Only one caller can turn the flag from 0 to 1; a second call while the dialog is open
    // returns 0 without showing another.
    if (!s_rt.configDialogOpen.compare_exchange_strong(expected, 1))
        return 0;
    int result = s_ops.configDialog ? s_ops.configDialog() : 0;
    // Only result 1 takes the values over: the cookie is copied again and the configuration saved.
    // Any other result is just handed back.
    if (result == 1) {
        copyCookie();
        CFG_save();
    }
    s_rt.configDialogOpen = 0;
    return result;
}

// ============================================================================================
// Window-thread calls

int RT_stopEngine()
{
    // Without an engine there is nothing to wait for, which counts as stopped.
    if (!s_thread)
        return 1;
    // Set before the running flag is cleared, so that an engine returning from its run already
    // sees the stop and does not begin another.
    s_rt.stopRequested = 1;
    // An engine waiting for the GUI thread (a dialog, a view message) is released at once.
    PW_setClosing(1);
    VM_setRunning(0);
    RT_abortNetwork();
    // Waits about RT_STOP_STEPS times RT_STOP_STEP_MS at most, and ends early once the engine has
    // finished its clean-up.
    for (int i = 0; i < RT_STOP_STEPS && !s_rt.threadFinished; i++) {
        if (s_stopWaitHook)
            s_stopWaitHook();
        POS_sleep(RT_STOP_STEP_MS);
        // A run that was just starting sets running again; the abort may have been cleared by it.
        VM_setRunning(0);
        RT_abortNetwork();
    }
    POS_sleep(1);
    // The thread still runs: it is neither joined nor deleted, and s_thread stays set. The caller
    // has to act on the 0.
    if (!s_rt.threadFinished)
        return 0;
    // Short, since after threadFinished the thread has at most one post to the shell left.
    // Resetting s_thread lets RT_startEngine create a new engine later.
    s_thread->join();
    delete s_thread;
    s_thread = nullptr;
    return 1;
}

// Only signals and returns without waiting, so it does not block the calling thread. The window
// closes later, when the ending engine thread posts closeMainFrame.
void RT_requestExit()
{
    WIN_postToShell(leaveTopmost);
    // Set before stopRequested: an engine that sees the stop then also sees the exit request and
    // posts the close of the frame.
    s_rt.exitRequested = 1;
    s_rt.stopRequested = 1;
    VM_setRunning(0);
    RT_abortNetwork();
}

void RT_abortNetwork()
{
    // Only signals: the sockets' abort eventfd and the curl path's abort flag.
    SRVR_AbortNetwork();
    CMyHttp_abortCurrent();
}

void RT_setRfidText(const char* text)
{
    std::lock_guard<std::mutex> guard(s_rfidMutex);
    // Null is stored as an empty text and still counts as a new one. Longer texts are cut to
    // RT_RFID_SIZE - 1 bytes at a character boundary.
    copyUtf8Cut(text ? text : "", s_rfidText, RT_RFID_SIZE - 1);
    s_rfidPending = 1;
    POS_wake();
}

int RT_peekRfidText(char* buffer)
{
    std::lock_guard<std::mutex> guard(s_rfidMutex);
    // Leaves the text pending, so the engine still receives it. With nothing pending the buffer is
    // not written; otherwise it must hold RT_RFID_SIZE bytes, as the whole array is copied.
    if (!s_rfidPending)
        return 0;
    std::memcpy(buffer, s_rfidText, RT_RFID_SIZE);
    return 1;
}

namespace {
int queuePointer(int16_t message, int32_t x, int32_t y)
{
    PointerEvent event = {-1, message, x, y, 0};
    return EVQ_pushEvent(&event);
}
} // namespace

int RT_queuePointerDown(int32_t x, int32_t y)
{
    // Down and up share queuePointer and differ only in the message number; the result is that of
    // EVQ_pushEvent.
    return queuePointer(216, x, y);
}

int RT_queuePointerUp(int32_t x, int32_t y)
{
    return queuePointer(217, x, y);
}

void RT_toggleDebugLevel()
{
    // The closing line is written while the level is still nonzero, and the opening line below
    // after it was raised.
    if (g_cfg.debug_level != 0) {
        LOG_printStr(1, "debug_level: 0\n", nullptr);
        LOG_flush();
        LOG_close();
    }
    // Not a way back to a higher level: 3 goes to 0, and the next call gives 1.
    g_cfg.debug_level = g_cfg.debug_level == 0 ? 1 : 0;
    if (g_cfg.debug_level == 1) {
        LOG_printInt(1, "debug_level: %d\n", g_cfg.debug_level);
        LOG_flush();
    }
}

void RT_toggleFullRedraw()
{
    g_cfg.full_redraw = g_cfg.full_redraw ? 0 : 1;
    if (LOG_isOn())
        LOG_printInt(0, "full_redraw: %d\n", g_cfg.full_redraw);
    // Only switching on forces a redraw at once and wakes the engine for it; switching off leaves
    // the view as it is.
    if (g_cfg.full_redraw == 1) {
        ViewState* view = VM_view();
        view->fullRedraw = 1;
        view->fullRedrawNext = 1;
        view->wakeRequest = 1;
        POS_wake();
    }
}

void RT_setStopWaitHook(void (*hook)())
{
    s_stopWaitHook = hook;
}

// ============================================================================================
// Engine-thread calls

void RT_serveEngineRequests()
{
    // Cheap way out without the lock, for the usual case that no text is waiting.
    if (!s_rfidPending.load())
        return;
    char text[RT_RFID_SIZE];
    {
        // Copying the text and clearing the flag form one step under the lock, so a text stored
        // afterwards stays pending for the next call. CO_writeValue runs after the lock is
        // released and does not hold up the writer.
        std::lock_guard<std::mutex> guard(s_rfidMutex);
        std::memcpy(text, s_rfidText, sizeof text);
        s_rfidPending = 0;
    }
    CO_writeValue("CO_RFID", text);
}

void RT_engineCleanup()
{
    // A second call does nothing, since the flag is cleared at the end.
    if (!s_rt.platformReady)
        return;
    // Has to precede PNL_unload, because switching the backlight on needs the bound library.
    PNL_wakeBacklight();
    WIN_postHideEditFields(nullptr);
    SRVR_CloseAll();
    IMG_clearCache();
    LOG_bye();
    // Nothing after "Bye." opens the log again (a later write would start a second header).
    LOG_setEnabled(0);
    PNL_unload();
    s_rt.platformReady = 0;
}

int RT_loadConfiguration()
{
    int result = s_ops.loadConfig ? s_ops.loadConfig() : 0;
    int32_t port = s_rt.commandLinePort.load();
    // The port from the command line is put back after each load, so that a reload between runs
    // does not replace it by the file's value.
    if (port > 0)
        g_cfg.httpd_port = port;
    return result;
}

void RT_logTimeInfo()
{
    // The whole block is written only with debug level 1 or higher.
    if (g_cfg.debug_level < 1)
        return;
    auto nowPoint = std::chrono::system_clock::now();
    int32_t ms = static_cast<int32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(nowPoint.time_since_epoch()).count() % 1000);
    int64_t now = POS_timeNow();
    time_t t = static_cast<time_t>(now);
    struct tm local;
    struct tm utc;
    localtime_r(&t, &local);
    gmtime_r(&t, &utc);

    LOG_printStr(0, "-- Time Info --\n", nullptr);
    logClock("Local time:\t\t\t\t", local, ms);
    logClock("System time in UTC:\t\t\t", utc, ms);
    // timezone holds seconds west of UTC, so the sign is turned: -3600, one hour east, gives 60.
    // Daylight time is not included, unlike in RT_timeZoneOffset.
    int32_t zoneMinutes = static_cast<int32_t>(-timezone / 60);
    LOG_printInt(0, "Zone difference in min. from UTC:\t%d\n", zoneMinutes);
    // The C library keeps no daylight bias or transition dates: the bias is the usual hour.
    LOG_printInt(0, "Daylight bias:\t\t\t\t%d\n", daylight ? -60 : 0);
    logLine("Daylight savings:\t\t\t%s\n", local.tm_isdst > 0 ? "YES" : "NO");
    logLine("Standard name:\t\t\t\t%s\n", tzname[0]);
    logLine("Dayligh name:\t\t\t\t%s\n", tzname[1]);
    logSeconds(now);
    LOG_printStr(0, "---\n", nullptr);

    char text[128];
    std::snprintf(text, sizeof text, "%.2d/%.2d/%.2d", local.tm_mon + 1, local.tm_mday, local.tm_year % 100);
    logLine("OS date:\t\t\t\t%s\n", text);
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    logLine("OS time:\t\t\t\t%s\n", text);
    logSeconds(now);
    char asc[64];
    // asctime_r ends its text with a line feed, so this format has none and the fallback supplies
    // it.
    logLine("UNIX time and date:\t\t\t%s", asctime_r(&local, asc) ? asc : "\n");
    logLine("Coordinated universal time:\t\t%s", asctime_r(&utc, asc) ? asc : "\n");
    // Works on a copy, because the lines further down still need the 24-hour value.
    struct tm twelve = local;
    // Taken before the hour is changed: 13 becomes 1 PM, 0 becomes 12 AM, and 12 stays 12 PM.
    const char* half = twelve.tm_hour >= 12 ? "PM" : "AM";
    if (twelve.tm_hour > 12)
        twelve.tm_hour -= 12;
    if (twelve.tm_hour == 0)
        twelve.tm_hour = 12;
    std::strftime(text, sizeof text, "%H:%M:%S", &twelve);
    char line[96];
    std::snprintf(line, sizeof line, "12-hour time:\t\t\t\t%.8s %s\n", text, half);
    LOG_printStr(0, line, nullptr);
    LOG_printInt(0, "Plus milliseconds:\t\t\t%u\n", ms);
    LOG_printInt(0, "Zone difference in min. from UTC:\t%d\n", zoneMinutes);
    // Index 1 is the daylight name; a negative tm_isdst, meaning unknown, falls back to the
    // standard name.
    logLine("Time zone name:\t\t\t\t%s\n", tzname[local.tm_isdst > 0 ? 1 : 0]);
    logLine("Daylight savings:\t\t\t%s\n", local.tm_isdst > 0 ? "YES" : "NO");
    char longText[256];
    std::strftime(longText, sizeof longText,
                  "Today is %A, day %d of %B in the year %Y,\n week nr. %U, %H:%M:%S (%I:%M %p)\n", &local);
    LOG_printStr(0, longText, nullptr);
    std::strftime(longText, sizeof longText, "Long date and time representation, appropriate for current locale:\n %a %b %e %H:%M:%S %Y\n",
                  &local);
    LOG_printStr(0, longText, nullptr);
    LOG_printStr(0, "---------------\n\n", nullptr);
}

void RT_installSysVarCallbacks()
{
    // A backlight noted off is switched on now.
    PNL_wakeBacklight();
    for (const PlatformRow& platform : kPlatformRows) {
        SysVarRow* row = SV_find(platform.name);
        if (!row)
            continue;
        // All five pointers are overwritten, null ones included, so nothing the row held before
        // stays in use.
        row->readInto = platform.readInto;
        row->getText = platform.getText;
        row->action = platform.action;
        row->getInt = platform.getInt;
        row->setInt = platform.setInt;
    }
    // The cursor may be hidden or shown while the init-container page loads.
    if (SysVarRow* cursor = SV_find("CV_CursorHide"))
        cursor->flags = 1;
}

int32_t RT_cursorHidden()
{
    return s_rt.cursorHidden.load();
}

// ============================================================================================
// State

void RT_setStartUrlFromCommandLine(int32_t on) { s_rt.startUrlFromCommandLine = on; }
int32_t RT_startUrlFromCommandLine() { return s_rt.startUrlFromCommandLine.load(); }
// Zero and negative ports are stored as 0, which RT_loadConfiguration takes as no override.
void RT_setCommandLinePort(int32_t port) { s_rt.commandLinePort = port > 0 ? port : 0; }
int32_t RT_isPlatformReady() { return s_rt.platformReady.load(); }
int32_t RT_isThreadAlive() { return s_rt.threadAlive.load(); }
int32_t RT_isThreadFinished() { return s_rt.threadFinished.load(); }
int32_t RT_isExitRequested() { return s_rt.exitRequested.load(); }
int32_t RT_isConfigDialogOpen() { return s_rt.configDialogOpen.load(); }
int32_t RT_timeZoneOffset() { return s_rt.timeZoneOffset; }
// Points into the shared state: the text changes when the cookie is copied again after a
// configuration load.
const char* RT_serverCookie() { return s_rt.serverCookie; }
const char* RT_workDir() { return s_rt.workDir; }
const char* RT_appPath() { return s_rt.appPath; }

void RT_setEngineOps(const RT_EngineOps* ops)
{
    // The table is copied, so the caller's need not stay alive; null restores the defaults. s_ops
    // has no lock, so set it before the engine thread starts.
    s_ops = ops ? *ops : kDefaultOps;
}

// Does not touch s_thread, so an engine must have been stopped with RT_stopEngine before. The
// emptied work directory makes the next RT_initPlatform determine it again.
void RT_testReset()
{
    s_rt.platformReady = 0;
    s_rt.threadAlive = 0;
    s_rt.threadFinished = 0;
    s_rt.exitRequested = 0;
    s_rt.startUrlFromCommandLine = 0;
    s_rt.stopRequested = 0;
    s_rt.cursorHidden = 0;
    s_rt.configDialogOpen = 0;
    s_rt.commandLinePort = 0;
    s_rt.workDir[0] = '\0';
    s_rt.appPath[0] = '\0';
    s_rt.serverCookie[0] = '\0';
    s_rfidPending = 0;
    s_stopWaitHook = nullptr;
    s_ops = kDefaultOps;
}
