// View manager: one engine run, the main loop and its redraws (VM_, SV_).
#include "engine/view/vm.h"

#include "comm/cgi.h"
#include "comm/html.h"
#include "comm/srvr.h"
#include "engine/dialogs/dlg.h"
#include "engine/dialogs/setup.h"
#include "engine/input/evq.h"
#include "engine/input/mh.h"
#include "engine/objects/ob.h"
#include "engine/values/co.h"
#include "engine/values/pco.h"
#include "engine/values/ppo.h"
#include "engine/values/tcr.h"
#include "engine/view/load.h"
#include "graphics/draw.h"
#include "graphics/gdw.h"
#include "graphics/gw.h"
#include "graphics/img.h"
#include "platform/os.h"
#include "runtime/cfg_keys.h"
#include "runtime/cp.h"
#include "runtime/err.h"
#include "runtime/fs.h"
#include "runtime/log.h"
#include "runtime/lr.h"
#include "runtime/mem.h"
#include "runtime/ramdisk.h"
#include "runtime/str.h"
#include "shell/document.h"
#include "shell/net.h"
#include "shell/pnl.h"
#include "shell/rt.h"
#include "trends/em.h"

#include <cstdio>

namespace {

// Carries out one engine run on the engine thread: VM_run initialises, opens the start URL,
// repeats VM_runCycle until a stop flag is seen and clears everything again. A cycle serves input
// and dialog or page requests, refreshes values, redraws through VM_redrawLocked, and waits out
// its period in VM_waitOutPeriod, which goes on serving input. SV_tick closes the cycle and
// advances the counters, among them the running seconds that time the update check. The window
// thread steers the loop through atomic words in s_view, whose setters also wake a sleeping
// engine.
ViewState s_view;

// Redraws run on the engine thread only; a redraw reached again from inside one (through input
// served during the update loop) is skipped instead of waiting for itself.
thread_local int s_redrawDepth;

int32_t s_appliedSubstitute;
uint32_t s_networkCycles;
VM_CycleTimes s_times;

// The update check.
uint32_t s_lastUpdateCheck;
// Set by a check that finds differing stamps and consumed by the next one, so the reload follows
// one check interval after the detection.
int s_updateDetected;

// End-of-cycle counters.
struct CycleCounters {
    // The Set flags tell whether the matching tick is valid, since 0 can be a real tick value. A
    // cleared flag makes the next SV_tick start that interval at its own time.
    int runStartSet;
    int inactivityStartSet;
    int lastSecondSet;
    uint32_t runStart;
    uint32_t inactivityStart;
    uint32_t lastSecond;
    uint32_t runningSeconds;
    uint32_t inactivitySeconds;
    uint32_t inactivityMinutes;
    uint32_t cycleCount;
    uint32_t warnSeconds;
    int lastTickSet;
    uint32_t lastTick; // tick of the previous end of cycle, for the error reports' age
};
CycleCounters s_counters;

// First object id of the dialog layer: the top layer while the modal foreground layer is active,
// else the first page object.
int32_t dialogLayerFirstId()
{
    // With 50 objects, 8 of them foreground elements, the modal layer starts at id 42.
    const ObjectTable* table = OB_table();
    if (table->modalLayer)
        return table->count - table->frgndElements;
    return table->firstPageObject;
}

// The message box and dialog handling of the cycle, then a pending page load. 1 when a page was
// loaded.
int serveDialogsAndPages()
{
    ViewState& v = s_view;
    // While an object id is captured the flag stays set, so a later call shows the box.
    if (MH_capturedId() < 0 && v.messageBoxPending) {
        v.messageBoxPending = 0;
        VM_requestMessageBox();
    }
    if (v.dialogRequest)
        VM_openDialogView();
    if (v.pageRequest)
        return VM_dispatchPageRequest();
    return 0;
}

// Full kinds raise fullRedraw and the partial kind clears it; another value redraws with the flag
// as it stands.
void redrawFor(int32_t kind)
{
    if (kind == VM_REDRAW_FULL || kind == VM_REDRAW_FULL2)
        s_view.fullRedraw = 1;
    else if (kind == VM_REDRAW_PARTIAL)
        s_view.fullRedraw = 0;
    VM_redrawLocked();
}

} // namespace

ViewState* VM_view()
{
    return &s_view;
}

void VM_setRunning(int32_t on)
{
    s_view.running = on ? 1 : 0;
    // The wake follows the store, so the engine finds the new value when it leaves its sleep.
    POS_wake();
}

void VM_setMayRun(int32_t on)
{
    s_view.mayRun = on ? 1 : 0;
    POS_wake();
}

void VM_requestRedraw(int32_t kind)
{
    // There is one word and no queue: a later request replaces one that has not been taken yet.
    s_view.redrawRequest = kind;
    POS_wake();
}

void VM_requestViewMode(int32_t mode)
{
    s_view.viewModeRequest = mode;
    POS_wake();
}

int32_t VM_isRunning()
{
    return s_view.running.load();
}

int VM_run(const char* url)
{
    ViewState& v = s_view;
    ERR_setEngineThread();
    // A first run finds VM_PAGE_NONE and leaves the emptying of the heaps to VM_init; a later run
    // has old state to remove first.
    if (v.pageState != VM_PAGE_NONE)
        VM_clearAll();
    VM_init();

    DRAW_clearToWhite();
    v.loadingShown = 1;
    GW_DrawLoadingIndicator();

    if (url && url[0])
        VM_loadHtmlFile(url);
    else if (LOG_verbose())
        std::printf("DefaultStart: %s new=%d \n", "start.html", 0);

    // The exchange reads and clears the request in one step. It takes effect only if kiosk is not
    // 2, 3 or 4 and the scale factor is exactly 1; otherwise the request taken here is dropped.
    int32_t mode = v.viewModeRequest.exchange(0);
    if (mode && g_cfg.kiosk != 2 && g_cfg.kiosk != 3 && g_cfg.kiosk != 4 && g_cfg.scale_factor == 1.0f) {
        if (mode == 1) {
            g_cfg.kiosk = 5;
            v.currentScaleFactor = 1.0f;
        } else if (mode == 2) {
            g_cfg.kiosk = 0;
            g_cfg.scale_factor = 0.0f;
            v.currentScaleFactor = 0.0f;
        } else if (mode == 3) {
            g_cfg.kiosk = 0;
            g_cfg.scale_factor = 1.0f;
            v.currentScaleFactor = 1.0f;
        }
    }

    // Without this, VM_waitWhilePaused could park the engine in the first period wait until
    // something else set mayRun.
    VM_setMayRun(1);
    VM_mainLoop();
    VM_clearAll();
    GDW_ClearAll();
    return 0;
}

void VM_init()
{
    ViewState& v = s_view;
    VM_setRunning(1);
    v.abortRun = 0;
    v.returnToStart = 0;
    v.DLG_nObjects = 0;
    v.dialogHeapMark = 0;
    v.DLG_isModal = 0;
    v.DLG_nFrgndElements = 0;
    if (v.pageState == VM_PAGE_NONE) {
        MU_clearHeap1();
        MU_clearHeap2();
        MU_clearHeap3();
        MU_clearHeap4();
        PPO_initLocalValues();
        SRVR_Init();
    }
    FS_memReset();
    v.pageState = VM_PAGE_CLEARING;

    // The run's clock starts with its first end of cycle.
    s_counters.runStartSet = 0;
    s_counters.inactivityStartSet = 0;
    s_counters.lastSecondSet = 0;
    s_counters.runningSeconds = 0;
    s_counters.inactivitySeconds = 0;
    s_counters.inactivityMinutes = 0;
    // runningSeconds restarts at 0, so this must too: with 500 left here and 3 seconds running,
    // the unsigned difference would wrap and the check would seem overdue.
    s_lastUpdateCheck = 0;
    s_updateDetected = 0;
}

void VM_clearAll()
{
    ViewState& v = s_view;
    SRVR_CloseAll();
    // Unsaved values are written out ahead of the list and heap clearing below.
    PCO_saveIfDirty();
    SETUP_poll();
    if (g_cfg.debug_level > 1)
        LOG_printStr(0, "Clear All...\n", nullptr);
    // VM_clearView empties the value list and heap 1 only while DLG_nObjects is 0, which is why
    // the dialog is closed before it.
    VM_closeDialogView();
    VM_clearView();
    IMG_clearCache();
    PPO_dropRequestText();
    EM_clearAll();
    MU_clearHeap2();
    EM_clearOfflinePoints();
    MU_clearHeap3();
    EM_clearOnlinePoints();
    MU_clearHeap4();
    v.pageState = VM_PAGE_CLEARING;
    VM_resetSettings();
    LR_invalidateHeap();
    PPO_resetLocalList();
    HTML_resetTagList();
    CO_resetAll();
    CP_initCp1252Table();
    TCR_clear();
    VM_loadAreaPage();
    v.pageState = VM_PAGE_CLEARED;
}

void VM_clearView()
{
    ViewState& v = s_view;
    v.viewCleared = 1;
    CGI_clearErrorCount();
    if (g_cfg.debug_level > 1)
        LOG_printStr(0, "Clear View...\n", nullptr);
    OB_UnloadPage();
    // With a dialog loaded, heap 1 and the value list also hold what was there before the dialog,
    // so both are kept.
    if (v.DLG_nObjects == 0) {
        PPO_clearList();
        MU_clearHeap1();
        EM_clearView();
    }
    VM_forgetLayerPages();
    EVQ_clearKeys();
    OB_table()->focusId = -1;
}

void VM_resetSettings()
{
    ViewState& v = s_view;
    v.currentScaleFactor = g_cfg.scale_factor;
    v.warnDisplayTime = 0;
    CGI_resetSettings();
    EM_resetTiming();
    // A negative scale factor leaves the display factors as they were, though currentScaleFactor
    // has already taken it.
    if (g_cfg.scale_factor >= 0.0f) {
        v.displayFactorX = g_cfg.scale_factor;
        v.displayFactorY = g_cfg.scale_factor;
    }
}

void VM_mainLoop()
{
    ViewState& v = s_view;
    if (!v.running || v.abortRun || v.returnToStart)
        return;
    while (VM_runCycle()) {
    }
}

int VM_runCycle()
{
    ViewState& v = s_view;
    // The period counts from here, so work shortens the wait: 300 ms of work in a 1000 ms period
    // leaves about 700 ms.
    uint32_t t0 = POS_ticks();
    if (!v.running || v.abortRun || v.returnToStart)
        return 0;

    if (v.ramDiskFull) {
        RA_deleteAll(".teq");
        v.ramDiskFull = 0;
    }

    VM_checkForUpdate();

    // Fast first redraw refreshes values before requests are served instead of after. The answer
    // is taken once, so both halves of the cycle follow the same order.
    int fastFirst = VM_isFastFirstRedraw();
    if (!fastFirst) {
        VM_inputStep();
        serveDialogsAndPages();
        // A start page that cannot be used abandons the run: its message screen stays, and the
        // page it never loaded is not reported as an empty heap.
        if (!v.running || v.abortRun)
            return 0;
    }

    uint32_t refreshStart = POS_ticks();
    // When the refresh is skipped, forceOrder and loadingShown stay set for the cycle that does
    // refresh.
    if (!v.pageRequestPending && !VM_isDialogPending()) {
        PPO_refresh(v.forceOrder);
        v.forceOrder = 0;
        v.loadingShown = 0;
        if (v.pageState != VM_PAGE_COMPLETE && PPO_isUpdated())
            v.pageState = VM_PAGE_COMPLETE;
    }
    // Cleared after the refresh, which meets earlier wake requests; one raised later in the cycle
    // still prevents parking.
    v.wakeRequest = 0;
    s_times.refreshMs = POS_ticks() - refreshStart;

    // The focus waits for updated values, and focusPending stays set for as many cycles as that
    // takes.
    if (v.focusPending && PPO_isUpdated()) {
        if (g_cfg.show_selection)
            OB_FocusFirst();
        else
            OB_table()->focusId = -1;
        OB_GainFocus();
        v.focusPending = 0;
    }

    if (fastFirst) {
        if (!v.focusPending)
            VM_inputStep();
        // A page loaded here has missed the refresh above, so the engine must not park before the
        // next cycle.
        if (serveDialogsAndPages())
            v.wakeRequest = 1;
        if (!v.running || v.abortRun)
            return 0;
    }

    // Input that arrived during the refresh is handled before the redraw and can show in it.
    if (!v.focusPending)
        VM_inputStep();

    uint32_t redrawStart = POS_ticks();
    if (!v.pageRequestPending) {
        if (g_cfg.full_redraw)
            v.fullRedraw = 1;
        // An empty heap 1 is taken as a failed load, and a message screen replaces the objects.
        // The run is abandoned only if a config page is set and URL prompting is off; otherwise
        // the loop goes on.
        if (MU_heapUsed(MU_HEAP1) == 0) {
            char pageName[CO_VALUE_SIZE];
            CO_readValue("@CURRENT_PAGE", pageName);
            VM_drawMessageScreen("Failed to load!", pageName);
            if (g_cfg.config_page[0] && g_cfg.prompt_url == 0)
                v.abortRun = 1;
            if (v.abortRun)
                LOG_printStr(1, "Critical error: empty heap1!\n", nullptr);
        } else {
            VM_redrawLocked();
            // The refresh clears loadingShown, so while it stands the indicator is put back on top
            // of what was just drawn.
            if (fastFirst && v.loadingShown)
                GW_DrawLoadingIndicator();
        }
    }
    s_times.redrawMs = POS_ticks() - redrawStart;

    PCO_saveIfDirty();
    SETUP_serveRequests();
    EM_sampleAllOnline();

    int forced = v.networkRefreshNow;
    if (forced || s_networkCycles % 30 == 0) {
        NET_refreshAdapter();
        v.networkRefreshNow = 0;
    }
    // A forced refresh does not advance the count. If it falls on a multiple of 30, the regular
    // refresh still follows in the next cycle.
    if (!forced)
        s_networkCycles++;

    LOG_heapUsage();

    VM_waitOutPeriod(t0);

    // Runs after the wait, so the counters advance once per cycle however many redraws the wait
    // served. The cycle time taken next includes that wait.
    SV_tick();
    s_times.cycleMs = POS_ticks() - t0;
    return v.running ? 1 : 0;
}

void VM_inputStep()
{
    // Requests of the window (Refresh, Home, a new URL, view modes, the RFID text) are applied here,
    // on the engine thread.
    CV_serveEngineRequests();
    RT_serveEngineRequests();
    MH_serveWindowInput();
    while (MH_processKey()) {
    }
    MH_processEvent();
    MH_serveDrag();
    MH_checkLongPress();
}

int32_t VM_currentPeriod()
{
    ViewState& v = s_view;
    // A negative page period would wrap to a wait of weeks in the unsigned comparison.
    int32_t period = v.pollPeriod < 0 ? VM_DEFAULT_PERIOD_MS : v.pollPeriod;
    // A substitute of 250 replaces a period of 1000, while 0 or 60000 leaves the page's period in
    // force.
    int32_t substitute = v.pollTimeSubstitute;
    if (substitute >= 1 && substitute < 60000)
        period = substitute;
    // The new value is noted at once, so each change raises wakeRequest a single time, whether or
    // not it lies in the usable range.
    if (substitute != s_appliedSubstitute) {
        s_appliedSubstitute = substitute;
        v.wakeRequest = 1;
    }
    return period;
}

void VM_waitOutPeriod(uint32_t t0)
{
    ViewState& v = s_view;
    for (;;) {
        // Comes before the time check, so input is served at least once even when the work has
        // used up the period.
        VM_inputStep();
        // A result of 1 means the engine did not park. A waiting redraw request gives that result,
        // so it is drawn within the period, and one filed during the drawing is kept for the next
        // turn.
        if (VM_waitWhilePaused() == 1 && v.redrawRequest && v.running) {
            int32_t kind = v.redrawRequest.exchange(0);
            redrawFor(kind);
        }
        if (!v.running)
            return;
        // Read again on each turn, so a period changed by input applies to the wait already under
        // way.
        uint32_t period = static_cast<uint32_t>(VM_currentPeriod());
        uint32_t now = POS_ticks();
        // Unsigned subtraction stays right when the tick counter wraps.
        uint32_t elapsed = now - t0;
        // Compared in steps of 10 ms: a period of 1005 ends once 1000 ms have passed. Passing this
        // test also guarantees that the timeout below cannot go under zero.
        if (elapsed / 10 >= period / 10)
            return;
        // Sleep until the period ends, a long press falls due, or a ring push or request word
        // wakes the engine.
        uint32_t timeout = period / 10 * 10 - elapsed;
        uint32_t longPress = MH_longPressWaitMs(now);
        if (longPress < timeout)
            timeout = longPress;
        POS_waitWake(timeout);
    }
}

void VM_redraw()
{
    ViewState& v = s_view;
    if (v.dialogLoading || s_redrawDepth)
        return;
    s_redrawDepth++;
    GW_BeginRedraw();
    if (!v.messageScreen) {
        v.fullRedrawNext = 0;
        const ObjectTable* table = OB_table();
        int32_t first = VM_isDialogOnlyRedraw() ? dialogLayerFirstId() : 0;
        int32_t last = table->count;
        int32_t modal = table->modalId;
        int full = v.fullRedraw ? 1 : 0;
        if (first < 0)
            first = 0;
        if (full) {
            DRAW_clearScreen();
            for (int32_t id = first; id < last; id++)
                if (id != modal)
                    OB_Notify(id, OB_EVENT_DRAW, 0, nullptr);
        } else {
            for (int32_t id = first; id < last; id++) {
                if (id == modal)
                    continue;
                OB_Notify(id, OB_EVENT_UPDATE, 0, nullptr);
                // Waiting input cuts a partial pass short, and the remaining objects are left to a
                // later redraw. A full pass has cleared the screen and must reach the end.
                if (MH_pollInput())
                    break;
            }
        }
        // Left out of the loops and notified last, so the modal object is drawn over the others,
        // even after a pass that was cut short.
        if (modal >= 0)
            OB_Notify(modal, full ? OB_EVENT_DRAW : OB_EVENT_UPDATE, 0, nullptr);
        v.fullRedraw = v.fullRedrawNext.load();
        v.fullRedrawNext = 0;
    }
    GW_EndRedraw();
    if (v.pageState == VM_PAGE_LOADED)
        v.pageState = VM_PAGE_DRAWN;
    s_redrawDepth--;
}

void VM_redrawLocked()
{
    ViewState& v = s_view;
    if (s_redrawDepth)
        return;
    while (v.redrawBusy)
        POS_sleep(20);
    v.redrawBusy = 1;
    VM_redraw();
    v.viewCleared = 0;
    v.redrawBusy = 0;
    // Reset only after the drawing, because VM_isDialogOnlyRedraw reads it during VM_redraw.
    v.redrawFrom = -1;
    v.partialRedrawCount = 0;
}

int VM_isDialogOnlyRedraw()
{
    const ViewState& v = s_view;
    // A full redraw, due now or next, must reach the page under the dialog as well, so it rules
    // out the short pass.
    if (v.DLG_nObjects == 0 || v.fullRedraw || v.fullRedrawNext)
        return 0;
    return v.redrawFrom > dialogLayerFirstId() ? 1 : 0;
}

int VM_isFastFirstRedraw()
{
    return SRVR_GetConnectionMode() != 0 && g_cfg.optimize_first_redraw ? 1 : 0;
}

int VM_waitWhilePaused()
{
    ViewState& v = s_view;
    if (!v.running || v.abortRun || v.returnToStart || v.pageRequestPending || v.wakeRequest ||
        v.redrawRequest || v.dialogRequest)
        return 1;
    v.parked = 1;
    // Sleeps in slices of 20 ms, so both flags are looked at again even if no wake arrives.
    while (v.running && !v.mayRun)
        POS_waitWake(20);
    v.parked = 0;
    return 0;
}

void VM_checkForUpdate()
{
    if (SRVR_GetConnectionMode() == 0 || g_cfg.check_for_update == 0)
        return;
    // Counted in seconds of running time: a setting of 60 keeps checks at least 60 seconds apart.
    uint32_t now = s_counters.runningSeconds;
    if (now - s_lastUpdateCheck < g_cfg.check_for_update)
        return;
    s_lastUpdateCheck = now;
    char url[CO_VALUE_SIZE];
    CO_readValue("@CURRENT_URL", url);
    if (s_updateDetected) {
        // The reload brings the new stamps; without clearing, every later check would reload again.
        s_updateDetected = 0;
        VM_loadHtmlFile(url);
        return;
    }
    uint32_t fileStamp = HTML_readTimestamp(url);
    uint32_t tagStamp = 0;
    const char* tag = HTML_getTagText("GENERATE_TIMESTAMP");
    if (!tag || !TXT_scanHex(tag, &tagStamp))
        tagStamp = 0;
    // A stamp of 0 stands for missing or unreadable and is not counted as a change.
    if (fileStamp != 0 && tagStamp != 0 && fileStamp != tagStamp)
        s_updateDetected = 1;
}

int32_t VM_currentKeyValue()
{
    return MH_currentKeyValue();
}

VM_CycleTimes VM_cycleTimes()
{
    return s_times;
}

void SV_tick()
{
    CycleCounters& c = s_counters;
    uint32_t now = POS_ticks();
    if (!c.runStartSet) {
        c.runStart = now;
        c.runStartSet = 1;
    }
    if (!c.inactivityStartSet) {
        c.inactivityStart = now;
        c.inactivityStartSet = 1;
    }
    if (!c.lastSecondSet) {
        c.lastSecond = now;
        c.lastSecondSet = 1;
    }
    // The first tick has no predecessor and passes 0.
    ERR_advance(c.lastTickSet ? now - c.lastTick : 0);
    c.lastTick = now;
    c.lastTickSet = 1;
    c.inactivitySeconds = (now - c.inactivityStart) / 1000;
    c.runningSeconds = (now - c.runStart) / 1000;
    c.cycleCount++;
    if (now - c.lastSecond < 1000)
        return;
    // Set to now instead of moved on by 1000, so missed seconds are not made up: after a gap of
    // 3500 ms the countdown steps once.
    c.lastSecond = now;
    uint32_t minutes = (now - c.inactivityStart) / 60000;
    int minutesChanged = minutes != c.inactivityMinutes;
    c.inactivityMinutes = minutes;
    SETUP_countdown();
    if (minutesChanged)
        SETUP_checkBacklightTimeout();
    if (s_view.warnDisplayTime)
        c.warnSeconds++;
    // With a limit of 300 the first write comes at 301 seconds, and it repeats each counted second
    // until the inactivity is restarted.
    if (g_cfg.inactivity_to_sec > 0 && g_cfg.inactivity_pts_ms > 0 &&
        c.inactivitySeconds > static_cast<uint32_t>(g_cfg.inactivity_to_sec)) {
        char text[16];
        std::snprintf(text, sizeof text, "%u", g_cfg.inactivity_pts_ms);
        CO_writeValue("CV_PollTimeSubstitute", text);
    }
}

void SV_clearInactivity()
{
    // The next SV_tick takes its own time as the new start.
    s_counters.inactivityStartSet = 0;
    s_counters.inactivitySeconds = 0;
    s_counters.inactivityMinutes = 0;
}

void SV_setInactivitySeconds(uint32_t seconds)
{
    uint64_t ms = static_cast<uint64_t>(seconds) * 1000;
    // Dates the start back: 90 seconds puts it 90000 ms before now and reads as 1 minute. A wrap
    // below zero cancels out in SV_tick's unsigned difference.
    s_counters.inactivityStart = POS_ticks() - static_cast<uint32_t>(ms);
    s_counters.inactivityStartSet = 1;
    s_counters.inactivitySeconds = seconds;
    s_counters.inactivityMinutes = seconds / 60;
}

void SV_setCycleCount(uint32_t count)
{
    s_counters.cycleCount = count;
}

uint32_t SV_inactivitySeconds()
{
    return s_counters.inactivitySeconds;
}

uint32_t SV_inactivityMinutes()
{
    return s_counters.inactivityMinutes;
}

uint32_t SV_runningSeconds()
{
    return s_counters.runningSeconds;
}

uint32_t SV_cycleCount()
{
    return s_counters.cycleCount;
}

uint32_t SV_warnSeconds()
{
    return s_counters.warnSeconds;
}

void CO_saveLastPage()
{
    char page[CO_VALUE_SIZE];
    // A failed read leaves the stored last page unchanged.
    if (CO_readValue("@CURRENT_PAGE", page))
        CO_writeValue("@LAST_PAGE", page);
}
