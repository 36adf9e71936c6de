// View manager: one engine run, the main loop and its redraws (VM_, SV_).
#pragma once

#include <atomic>
#include <cstdint>

// Page states (pageState).
#define VM_PAGE_NONE 0      // no run yet
#define VM_PAGE_CLEARING 1  // clearing or initialising
#define VM_PAGE_CLEARED 2   // cleared
#define VM_PAGE_REQUESTED 3 // start page read or page switch filed
#define VM_PAGE_LOADED 4    // a TEQ page was loaded
#define VM_PAGE_DRAWN 5     // the loaded page was drawn
#define VM_PAGE_COMPLETE 100

// Redraw request kinds (redrawRequest).
#define VM_REDRAW_FULL 1
#define VM_REDRAW_FULL2 2
#define VM_REDRAW_PARTIAL 3

// The period used when none is set or the page's is unusable.
#define VM_DEFAULT_PERIOD_MS 1000

// The view manager's state. The atomic words are shared with the window thread; the window side
// changes running, mayRun, redrawRequest and viewModeRequest only through the VM_set/VM_request
// functions below, which also wake the engine out of its period wait.
struct ViewState {
    std::atomic<int32_t> running{0};       // 1 while the engine may work
    std::atomic<int32_t> mayRun{0};        // cleared by the window thread while it paints or captures
    std::atomic<int32_t> parked{0};        // the engine sleeps because mayRun is 0
    std::atomic<int32_t> returnToStart{0}; // long press on empty space or Home: ends the main loop
    std::atomic<int32_t> redrawRequest{0}; // 1 or 2 full redraw, 3 partial, 0 none
    std::atomic<int32_t> viewModeRequest{0}; // 1 auto resize, 2 best fit, 3 fixed size
    std::atomic<int32_t> fullRedraw{0};     // the next redraw sends the draw event to every object
    std::atomic<int32_t> fullRedrawNext{0}; // raised during a redraw; becomes fullRedraw after it
    std::atomic<int32_t> redrawBusy{0};     // a redraw is running
    std::atomic<int32_t> wakeRequest{0};    // the next cycle is needed; prevents parking
    std::atomic<int32_t> pageState{0};      // VM_PAGE_*

    // Engine-thread words.
    int32_t abortRun = 0;           // the run cannot go on; ends the main loop
    int32_t pageRequest = 0;        // page-load kind waiting to be performed, 0 none
    int32_t pageRequestPending = 0; // mirrors pageRequest until the load dispatcher starts
    int16_t redrawFrom = -1;        // lowest object id of an open dialog that asked for a redraw
    int32_t messageBoxPending = 0;  // a message box should be shown
    int32_t focusPending = 0;       // a page was loaded and the initial focus is not given yet
    int32_t forceOrder = 0;         // the next value refresh registers the whole value list
    int32_t loadingShown = 0;       // the loading indicator is on the screen
    int16_t ramDiskFull = 0;        // the RAM disk ran out of blocks
    int32_t pollPeriod = VM_DEFAULT_PERIOD_MS; // cycle period in ms
    int32_t pollTimeSubstitute = 0; // value of "CV_PollTimeSubstitute", 0 none
    int32_t viewCleared = 0;        // the view was cleared; removed by the next redraw
    int32_t partialRedrawCount = 0; // pending partial redraws
    int32_t networkRefreshNow = 0;  // forces the network refresh in the next cycle
    int32_t warnDisplayTime = 0;    // seconds pending error messages are offered, 0 none

    float currentScaleFactor = 1.0f;
    float displayFactorX = 1.0f;
    float displayFactorY = 1.0f;

    // The dialog layer.
    char dialogName[260] = {};
    uint8_t dialogRequest = 0;     // kind requested for the next cycle, 0 none
    int32_t dialogKind = 0;        // kind of the requested or open dialog, 0 none
    int32_t dialogHoldsValues = 0; // values are not refreshed while such a dialog is requested or open
    int32_t dialogLoading = 0;     // a dialog page is being loaded: redraws are skipped
    int16_t DLG_nObjects = 0;      // object count before the dialog was loaded, 0 no dialog
    int16_t DLG_nFrgndElements = 0;
    int32_t DLG_isModal = 0;
    uint32_t dialogHeapMark = 0;   // heap-1 position before the dialog was loaded
    uint32_t dialogValueCount = 0; // length of the value list before the dialog was loaded
    int32_t messageScreen = 0;     // a message screen is being shown
    int32_t pageSizeFixed = 0;
};

// The one view state of the program.
ViewState* VM_view();

// Window-thread side: each write also wakes the engine.
void VM_setRunning(int32_t on);
void VM_setMayRun(int32_t on);
void VM_requestRedraw(int32_t kind);
void VM_requestViewMode(int32_t mode);
int32_t VM_isRunning();

// One engine run: clear, initialise, open the start URL (may be null), run the main loop, clear.
// Returns 0.
int VM_run(const char* url);
void VM_init();
void VM_clearAll();
void VM_clearView();
void VM_resetSettings();

// The cycle loop: returns when running is cleared or abortRun or returnToStart is set.
void VM_mainLoop();
// One cycle of the main loop: 1 to go on, 0 when the loop ends.
int VM_runCycle();
// Serves queued keys, one pointer or object event, the drag and the long press.
void VM_inputStep();
// The period the wait applies now: the page period (VM_DEFAULT_PERIOD_MS when negative), or the
// substitute while it holds 1 to 59999. A changed substitute sets wakeRequest.
int32_t VM_currentPeriod();
// Waits out the period that began at t0 while serving input and redraw requests.
void VM_waitOutPeriod(uint32_t t0);

void VM_redraw();
void VM_redrawLocked();
int VM_isDialogOnlyRedraw();
int VM_isFastFirstRedraw();
int VM_waitWhilePaused();
void VM_checkForUpdate();

// Value of the key entry being handled, 0 outside key handling.
int32_t VM_currentKeyValue();

// Durations of the last cycle's value refresh, redraw and whole cycle in ms.
struct VM_CycleTimes {
    uint32_t refreshMs;
    uint32_t redrawMs;
    uint32_t cycleMs;
};
VM_CycleTimes VM_cycleTimes();

// End-of-cycle bookkeeping and its counters.
void SV_tick();
// Restarts the inactivity interval (start tick, seconds and minutes).
void SV_clearInactivity();
// Restarts the inactivity interval so that it reads seconds now (minutes = seconds / 60).
void SV_setInactivitySeconds(uint32_t seconds);
// Sets the cycle counter (AUTOINCRCO).
void SV_setCycleCount(uint32_t count);
uint32_t SV_inactivitySeconds();
uint32_t SV_inactivityMinutes();
uint32_t SV_runningSeconds();
uint32_t SV_cycleCount();
uint32_t SV_warnSeconds();

// Copies "@CURRENT_PAGE" into "@LAST_PAGE".
void CO_saveLastPage();
