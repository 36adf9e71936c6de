// The engine thread: one-time platform set-up, the loop over engine runs, stop and exit, the
// window thread's entry points into the engine, and the platform's system-variable callbacks (RT_).
//
// The window thread talks to the engine only through atomic words, the input rings and the
// mailbox of RT_setRfidText; the engine writes what the mailbox holds at the top of its next cycle
// (RT_serveEngineRequests).
#pragma once

#include <cstdint>

#define RT_PATH_SIZE 260
#define RT_COOKIE_SIZE 128
#define RT_RFID_SIZE 256    // "CO_RFID" text: at most 255 bytes
#define RT_STOP_STEPS 220   // the stop waits at most RT_STOP_STEPS x RT_STOP_STEP_MS (about 2.2 s)
#define RT_STOP_STEP_MS 10

// ---- Start and the engine thread ----

// Called by the shell once, on the window thread: platform set-up, start_page := url when not
// empty, then the engine thread. 1 started, 0 when the platform set-up failed.
int RT_startEngine(const char* url);
// One-time set-up (time zone, working folder, configuration, log, cookie, network, system-variable
// callbacks, time information, heap sizes, volume, profile). Returns 1.
int RT_initPlatform();
// The thread function.
void RT_engineThread(void* parameter);
// Requests the configured start page: no server, then the page request; http/https/vnc pages take
// their values and files from the server (remote_mode decides, comm/srvr.h). Full redraw, new cycle.
void RT_openStartPage();
// The URL prompt dialog when none is shown and the thread has not finished. The dialog's result
// (1 OK: cookie copied, configuration saved), 0 when it was not shown or was cancelled.
int RT_promptStartUrl();

// ---- Window-thread calls ----

// Stops the engine: running cleared, network waits aborted, the shell marked closing (pending GUI
// calls of the engine return at once), then a wait of about 2.2 s for the thread's clean-up that
// serves the stop-wait hook. 1 when the thread has ended and was joined (or none ran); 0 when it
// is still running: the caller must end the process with _exit and never destroy the thread.
int RT_stopEngine();
// Program exit: topmost left in full screen, exitRequested set, running cleared, network aborted.
// After its clean-up the engine thread asks the GUI thread to close the main frame.
void RT_requestExit();
// Raises the abort signals of both HTTP transports; closes nothing.
void RT_abortNetwork();
// Text from another process for "CO_RFID" (UTF-8, cut to 255 bytes on a character boundary); the
// engine writes it at the top of its next cycle. Any thread.
void RT_setRfidText(const char* text);
// Queue a pointer press (216) or release (217) at a page position for the engine (target -1:
// found by hit test). 0, or -1 when the ring is full.
int RT_queuePointerDown(int32_t x, int32_t y);
int RT_queuePointerUp(int32_t x, int32_t y);
// The service toggles of the shell's keys and menu.
void RT_toggleDebugLevel();
void RT_toggleFullRedraw();
// Called on each step of the stop wait (the view's message mailbox); null for none.
void RT_setStopWaitHook(void (*hook)());

// ---- Engine-thread calls ----

// The engine's requests from the window thread: writes a waiting RFID text to "CO_RFID". Called at
// the top of every cycle.
void RT_serveEngineRequests();
// The clean-up at the end of the thread (only while the platform is ready).
void RT_engineCleanup();
// Loads the configuration file and applies the command-line overrides again. CFG_load's result.
int RT_loadConfiguration();
// Logs the time-zone and clock information at debug_level >= 1.
void RT_logTimeInfo();
// Installs the platform callbacks into their rows of the system-variable table (SV_find):
// processes and windows, panel, heap sizes, colour depth and the cursor switch (which may then be
// written while the init-container page loads).
void RT_installSysVarCallbacks();

// ---- State ----

void RT_setStartUrlFromCommandLine(int32_t on);
int32_t RT_startUrlFromCommandLine();
// The command line's httpd_port (> 0), applied again after every configuration load; 0 none.
void RT_setCommandLinePort(int32_t port);
int32_t RT_isPlatformReady();
int32_t RT_isThreadAlive();
int32_t RT_isThreadFinished();
int32_t RT_isExitRequested();
int32_t RT_isConfigDialogOpen();
// Seconds east of UTC: the local time read as UTC and converted back, minus now.
int32_t RT_timeZoneOffset();
const char* RT_serverCookie();
const char* RT_workDir();
const char* RT_appPath();
// The cursor switch of the system variable CV_CursorHide: non-zero hides the view's cursor. Any
// thread.
int32_t RT_cursorHidden();
// The RFID text waiting for the engine (copied into buffer of RT_RFID_SIZE bytes): 1, 0 when none.
int RT_peekRfidText(char* buffer);

// ---- What the engine thread runs (replaced by tests; null restores the program's own) ----

struct RT_EngineOps {
    int (*run)(const char* url);           // one engine run (VM_run)
    void (*loadHtmlFile)(const char* url); // files a start-page request (VM_loadHtmlFile)
    int (*configDialog)();                 // the URL prompt: 1 OK, 0 cancelled
    int (*loadConfig)();                   // the configuration file (CFG_load)
};
void RT_setEngineOps(const RT_EngineOps* ops);

// Tests: forgets the state (the thread must have ended).
void RT_testReset();
