// The main loop: the period wait, slow polling when idle, redraw requests and their gates.
#include "engine/view/vm.h"

#include "engine/input/evq.h"
#include "engine/objects/ob.h"
#include "engine/values/co.h"
#include "platform/os.h"
#include "runtime/cfg_keys.h"
#include "runtime/mem.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Fake page objects that record the events they get.
std::vector<std::pair<int, int>> s_events; // (id, event)
// One-shot flag: the next notified object clears it and raises fullRedrawNext, which places the
// request in the middle of a running redraw.
int s_raiseFullOnce;
// Number of notifications that still call the redraw again. It is lowered before the nested call,
// so even a redraw that did notify objects again would run out of nesting.
int s_nestedRedraws;

// Records the event first, so the order in s_events is the order of delivery whatever the side
// effects below do.
int16_t recordingNotify(int16_t id, int16_t event, int32_t, void*)
{
    s_events.emplace_back(id, event);
    if (s_raiseFullOnce) {
        s_raiseFullOnce = 0;
        VM_view()->fullRedrawNext = 1;
    }
    if (s_nestedRedraws > 0) {
        s_nestedRedraws--;
        VM_redrawLocked(); // must return at once, not wait for the redraw that runs it
    }
    return id;
}

// The object table holds pointers into this array, so installObjects can take a count of at most
// 4.
PageObject s_objects[4];

// Zeroes the whole pointer array, not just the first count entries, so no pointer to a fake object
// stays behind. An id of -1 stands for no modal object and no focus.
void clearObjects()
{
    ObjectTable* table = OB_table();
    std::memset(table->objects, 0, sizeof table->objects);
    table->count = 0;
    table->firstPageObject = 0;
    table->frgndElements = 0;
    table->modalId = -1;
    table->modalLayer = 0;
    table->focusId = -1;
}

// Each object's id equals its table index, so modal is the index of one of the installed objects,
// or -1 for none. Events recorded before the call are dropped.
void installObjects(int count, int modal)
{
    clearObjects();
    ObjectTable* table = OB_table();
    for (int i = 0; i < count; i++) {
        s_objects[i] = PageObject{};
        s_objects[i].id = static_cast<int16_t>(i);
        s_objects[i].notify = recordingNotify;
        table->objects[i] = &s_objects[i];
    }
    table->count = static_cast<int16_t>(count);
    table->modalId = static_cast<int16_t>(modal);
    s_events.clear();
}

std::vector<int> eventCodes()
{
    std::vector<int> codes;
    for (const auto& e : s_events)
        codes.push_back(e.second);
    return codes;
}

// A cycling engine with nothing loaded and no configuration page, on the test clock.
void resetEngine()
{
    POS_setTestClock(1, 5000000);
    CFG_setDefaults();
    // A run with a configuration page and nothing loaded is abandoned in its first cycle; the
    // empty name keeps that case out of these tests.
    g_cfg.config_page[0] = '\0';
    g_cfg.full_redraw = 0;
    g_cfg.inactivity_to_sec = 0; // kept by CFG_setDefaults
    g_cfg.inactivity_pts_ms = 0;
    ViewState* v = VM_view();
    v->pollPeriod = VM_DEFAULT_PERIOD_MS;
    v->pageRequest = 0;
    v->pageRequestPending = 0;
    v->dialogRequest = 0;
    v->dialogKind = 0;
    v->DLG_nObjects = 0;
    v->messageBoxPending = 0;
    v->focusPending = 0;
    v->forceOrder = 0;
    v->redrawRequest = 0;
    v->viewModeRequest = 0;
    v->fullRedraw = 0;
    v->fullRedrawNext = 0;
    v->redrawFrom = -1;
    clearObjects();
    s_events.clear();
    s_raiseFullOnce = 0;
    s_nestedRedraws = 0;
    EVQ_clearKeys();
    PointerEvent event;
    // Pops until the queue reports empty, so no pointer input from an earlier test counts as
    // activity here.
    while (EVQ_popEvent(&event)) {
    }
    VM_clearAll();
    VM_init();
    VM_setMayRun(1);
    VM_currentPeriod(); // takes up the substitute reset by the clear
    // Must follow the VM_currentPeriod call, because taking up a changed substitute raises this
    // flag.
    v->wakeRequest = 0;
    // Settle the graphics port: an earlier test may have released the memory bitmap or changed the
    // page size, and a new bitmap asks for a full redraw. The cycles under test start from partial ones.
    VM_redraw();
    v->fullRedraw = 0;
    v->fullRedrawNext = 0;
    s_events.clear();
}

// Heap 1 holds something, as after a page load.
void markPageLoaded()
{
    // The allocation stays until VM_clearAll empties the heap, so one call covers all later cycles
    // of a test.
    ASSERT_NE(nullptr, MU_alloc(8));
}

uint32_t timedCycle()
{
    // The unsigned difference in the return stays right even if the tick counter wraps between the
    // two readings.
    uint32_t start = POS_ticks();
    EXPECT_EQ(1, VM_runCycle());
    return POS_ticks() - start;
}

class VmLoopTest : public ::testing::Test {
protected:
    void SetUp() override { resetEngine(); }
    void TearDown() override
    {
        // Takes the fake objects out of the table first, so the clean-up that follows cannot
        // notify them.
        clearObjects();
        VM_clearAll();
        VM_setRunning(0);
        POS_setTestClock(0, 0);
        CFG_setDefaults();
        g_cfg.inactivity_to_sec = 0;
        g_cfg.inactivity_pts_ms = 0;
    }
};

struct PeriodCase {
    int32_t pollPeriod;
    const char* substitute;
    uint32_t cycleMs;
};

TEST_F(VmLoopTest, CycleLastsThePeriodInTenMillisecondUnits)
{
    // The wait is cut down to whole tens of milliseconds: 1005 gives 1000, 59999 gives 59990, and
    // 5 or 1 gives no wait. A substitute from 1 to 59999 replaces the poll period; "0", negative
    // numbers, plain text and values from 60000 up leave the poll period in force. A negative poll
    // period falls back to the default of 1000.
    const PeriodCase cases[] = {
        {1000, "0", 1000},      {500, "0", 500},        {1005, "0", 1000},   {1000, "250", 250},
        {1000, "59999", 59990}, {1000, "60000", 1000},  {1000, "70000", 1000}, {1000, "-5", 1000},
        {-1, "0", 1000},        {-500, "250", 250},     {5, "0", 0},         {0, "0", 0},
        {1000, "1", 0},         {1000, "junk", 1000},
    };
    for (const PeriodCase& c : cases) {
        VM_view()->pollPeriod = c.pollPeriod;
        CO_writeValue("CV_PollTimeSubstitute", c.substitute);
        EXPECT_EQ(c.cycleMs, timedCycle()) << "period " << c.pollPeriod << " substitute " << c.substitute;
    }
}

TEST_F(VmLoopTest, ChangedSubstituteWakesTheNextCycleOnce)
{
    ViewState* v = VM_view();
    CO_writeValue("CV_PollTimeSubstitute", "300");
    EXPECT_EQ(300, VM_currentPeriod());
    EXPECT_EQ(1, v->wakeRequest.load());
    // Cleared by hand so that the second call, with the same substitute, can show that only a
    // change of period raises the flag.
    v->wakeRequest = 0;
    EXPECT_EQ(300, VM_currentPeriod());
    EXPECT_EQ(0, v->wakeRequest.load());
    // Going back to "0" is also a change, from 300 to the default, so it wakes the engine again.
    CO_writeValue("CV_PollTimeSubstitute", "0");
    EXPECT_EQ(VM_DEFAULT_PERIOD_MS, VM_currentPeriod());
    EXPECT_EQ(1, v->wakeRequest.load());
}

TEST_F(VmLoopTest, IdleEngineSlowsDownAndAKeyRestoresThePeriod)
{
    g_cfg.inactivity_to_sec = 10;
    g_cfg.inactivity_pts_ms = 5000;
    std::vector<uint32_t> durations;
    for (int i = 0; i < 14; i++)
        durations.push_back(timedCycle());
    // The end of cycle 12 sees more than 10 s without input (its clock starts at the first end).
    for (int i = 0; i < 12; i++)
        EXPECT_EQ(1000u, durations[i]) << "cycle " << i;
    // The inactivity clock starts at the end of the first cycle. After 11 cycles exactly 10 s have
    // passed, which is not more than the limit; after 12 cycles it is 11 s, so index 12 is the
    // first slow cycle.
    EXPECT_EQ(5000u, durations[12]);
    EXPECT_EQ(5000u, durations[13]);
    char text[CO_VALUE_SIZE];
    ASSERT_EQ(1, CO_readValue("CV_PollTimeSubstitute", text));
    // Slow polling works through the substitute container, so it overwrites whatever the page had
    // put there.
    EXPECT_STREQ("5000", text);

    ASSERT_EQ(0, EVQ_pushKey("F5", 3, 0));
    // The cycle that takes the key from the queue already has the normal length, so input is
    // handled before the period of that cycle is chosen.
    EXPECT_EQ(1000u, timedCycle());
    EXPECT_EQ(0, EVQ_keyCount());
    ASSERT_EQ(1, CO_readValue("CV_PollTimeSubstitute", text));
    EXPECT_STREQ("0", text);
    ASSERT_EQ(1, CO_readValue("@CV_FKEY_EVENT", text));
    EXPECT_STREQ("F5", text);
    EXPECT_EQ(0u, SV_inactivitySeconds());
    EXPECT_EQ(1000u, timedCycle());
}

// With a timeout of 0 the slow-polling logic is off as a whole: the key is still consumed, but a
// substitute set by the page is not reset to "0". Twenty cycles of 400 ms cover 8 s without
// slowing down.
TEST_F(VmLoopTest, WithoutSlowPollingSettingsAKeyLeavesTheSubstitute)
{
    g_cfg.inactivity_to_sec = 0;
    g_cfg.inactivity_pts_ms = 5000;
    CO_writeValue("CV_PollTimeSubstitute", "400");
    ASSERT_EQ(0, EVQ_pushKey(nullptr, 3, 'q'));
    for (int i = 0; i < 20; i++)
        EXPECT_EQ(400u, timedCycle());
    EXPECT_EQ(0, EVQ_keyCount());
}

TEST_F(VmLoopTest, FullRedrawSendsDrawToEveryObjectAndTheModalLast)
{
    struct Case {
        int full;
        int modal;
        std::vector<std::pair<int, int>> expected;
    };
    // Event 200 is sent in a full redraw and 218 in a partial one. The modal object is left out of
    // its place in the id order and sent last: with modal 1 the order is 0, 2, 1.
    const Case cases[] = {
        {1, -1, {{0, 200}, {1, 200}, {2, 200}}},
        {1, 1, {{0, 200}, {2, 200}, {1, 200}}},
        {0, -1, {{0, 218}, {1, 218}, {2, 218}}},
        {0, 0, {{1, 218}, {2, 218}, {0, 218}}},
    };
    for (const Case& c : cases) {
        installObjects(3, c.modal);
        VM_view()->fullRedraw = c.full;
        VM_view()->pageState = VM_PAGE_LOADED;
        VM_redrawLocked();
        EXPECT_EQ(c.expected, s_events) << "full " << c.full << " modal " << c.modal;
        // A redraw uses up the full flag, so the next one is partial unless something asks again.
        EXPECT_EQ(0, VM_view()->fullRedraw.load());
        EXPECT_EQ(0, VM_view()->redrawBusy.load());
        EXPECT_EQ(VM_PAGE_DRAWN, VM_view()->pageState.load());
    }
}

TEST_F(VmLoopTest, FullRedrawRaisedDuringARedrawMakesTheNextOneFull)
{
    installObjects(2, -1);
    s_raiseFullOnce = 1;
    VM_redrawLocked();
    // The first object raises the request while being drawn, yet the second still gets 218: the
    // kind of a redraw is fixed when it starts. The request moves to fullRedraw at the end.
    EXPECT_EQ((std::vector<int>{218, 218}), eventCodes());
    EXPECT_EQ(1, VM_view()->fullRedraw.load());
    s_events.clear();
    VM_redrawLocked();
    EXPECT_EQ((std::vector<int>{200, 200}), eventCodes());
    EXPECT_EQ(0, VM_view()->fullRedraw.load());
}

TEST_F(VmLoopTest, RedrawReachedFromInsideARedrawReturnsAtOnce)
{
    installObjects(2, -1);
    // One nested call for each of the two objects. Each returns without sending events, so the
    // list holds two entries rather than more.
    s_nestedRedraws = 2;
    VM_redrawLocked();
    EXPECT_EQ((std::vector<int>{218, 218}), eventCodes());
    EXPECT_EQ(0, s_nestedRedraws);
    EXPECT_EQ(0, VM_view()->redrawBusy.load());
}

TEST_F(VmLoopTest, PendingPageRequestBlocksRefreshAndRedraw)
{
    markPageLoaded();
    installObjects(2, -1);
    ViewState* v = VM_view();
    v->pageRequestPending = 1;
    v->forceOrder = 1;
    v->loadingShown = 1;
    // Kept for comparison, since a redraw would move the page state on.
    int32_t state = v->pageState;
    // The blocked cycle still waits its full period; only the refresh and the redraw are left out.
    EXPECT_EQ(1000u, timedCycle());
    EXPECT_TRUE(s_events.empty());
    EXPECT_EQ(1, v->forceOrder);
    EXPECT_EQ(1, v->loadingShown);
    EXPECT_EQ(state, v->pageState.load());

    v->pageRequestPending = 0;
    EXPECT_EQ(1000u, timedCycle());
    EXPECT_EQ((std::vector<int>{218, 218}), eventCodes());
    EXPECT_EQ(0, v->forceOrder);
    EXPECT_EQ(0, v->loadingShown);
    EXPECT_EQ(VM_PAGE_COMPLETE, v->pageState.load());
}

TEST_F(VmLoopTest, RedrawRequestKindChoosesFullOrPartial)
{
    struct Case {
        int fullRedrawSetting;
        int32_t request;
        std::vector<int> expected; // the cycle's own redraw, then the requested one
    };
    // Two objects give two events for each redraw. In the first case the setting makes the cycle's
    // own redraw full (200, 200), and the partial request follows as a separate redraw (218, 218).
    // The last case makes no request and gets one redraw.
    const Case cases[] = {
        {1, VM_REDRAW_PARTIAL, {200, 200, 218, 218}},
        {0, VM_REDRAW_FULL, {218, 218, 200, 200}},
        {0, VM_REDRAW_FULL2, {218, 218, 200, 200}},
        {0, 0, {218, 218}},
    };
    markPageLoaded();
    for (const Case& c : cases) {
        installObjects(2, -1);
        g_cfg.full_redraw = c.fullRedrawSetting;
        if (c.request)
            VM_requestRedraw(c.request);
        EXPECT_EQ(1000u, timedCycle());
        EXPECT_EQ(c.expected, eventCodes()) << "full_redraw " << c.fullRedrawSetting << " request " << c.request;
        EXPECT_EQ(0, VM_view()->redrawRequest.load());
    }
}

TEST_F(VmLoopTest, DialogOnlyRedrawNeedsAnOpenDialogAndALaterRequester)
{
    struct Case {
        int16_t dialogObjects;
        int full;
        int16_t redrawFrom;
        int32_t modalLayer;
        int expected;
    };
    // 10 objects, the last 4 the top layer; the page begins at id 2.
    const Case cases[] = {
        {6, 0, 7, 1, 1}, {6, 0, 6, 1, 0}, {6, 0, 3, 0, 1}, {6, 0, 2, 0, 0},
        {0, 0, 7, 1, 0}, {6, 1, 7, 1, 0}, {6, 0, -1, 1, 0},
    };
    installObjects(4, -1);
    ObjectTable* table = OB_table();
    // The count goes beyond the four installed objects, leaving null entries from index 4 on. That
    // is enough for a check that only compares ids, but the count must return to 0 before anything
    // walks the table.
    table->count = 10;
    table->frgndElements = 4;
    table->firstPageObject = 2;
    for (const Case& c : cases) {
        table->modalLayer = c.modalLayer;
        VM_view()->DLG_nObjects = c.dialogObjects;
        VM_view()->fullRedraw = c.full;
        VM_view()->redrawFrom = c.redrawFrom;
        // The requester must lie after the first id of the relevant layer. With modalLayer 1 that
        // is 10 - 4 = 6, so 7 passes and 6 does not; with modalLayer 0 it is the page start 2, so
        // 3 passes and 2 does not. No dialog objects, a full redraw or a requester of -1 each rule
        // it out.
        EXPECT_EQ(c.expected, VM_isDialogOnlyRedraw())
            << "dialog " << c.dialogObjects << " full " << c.full << " from " << c.redrawFrom;
    }
    table->count = 0;
}

TEST_F(VmLoopTest, PausedEngineReturnsAtOnceWhenAnythingIsPending)
{
    ViewState* v = VM_view();
    VM_setMayRun(0);
    struct Case {
        const char* what;
        void (*set)(ViewState*);
        void (*clear)(ViewState*);
    };
    const Case cases[] = {
        {"wake", [](ViewState* s) { s->wakeRequest = 1; }, [](ViewState* s) { s->wakeRequest = 0; }},
        {"redraw", [](ViewState* s) { s->redrawRequest = 3; }, [](ViewState* s) { s->redrawRequest = 0; }},
        {"page", [](ViewState* s) { s->pageRequestPending = 2; }, [](ViewState* s) { s->pageRequestPending = 0; }},
        {"dialog", [](ViewState* s) { s->dialogRequest = 101; }, [](ViewState* s) { s->dialogRequest = 0; }},
        {"abort", [](ViewState* s) { s->abortRun = 1; }, [](ViewState* s) { s->abortRun = 0; }},
        {"home", [](ViewState* s) { s->returnToStart = 1; }, [](ViewState* s) { s->returnToStart = 0; }},
    };
    for (const Case& c : cases) {
        c.set(v);
        EXPECT_EQ(1, VM_waitWhilePaused()) << c.what;
        EXPECT_EQ(0, v->parked.load());
        // Each flag is cleared before the next case so that every case proves its own flag. With
        // nothing pending the call would park, and this single thread could not wake it.
        c.clear(v);
    }
    VM_setMayRun(1);
    EXPECT_EQ(0, VM_waitWhilePaused());
}

TEST_F(VmLoopTest, PausedEngineParksUntilMayRunIsSetAgain)
{
    // The real clock is needed because the engine thread really waits here while this thread acts.
    POS_setTestClock(0, 0);
    ViewState* v = VM_view();
    v->wakeRequest = 0;
    VM_setMayRun(0);
    int result = -1;
    std::thread engine([&result] { result = VM_waitWhilePaused(); });
    // May-run is set only after the engine has reported itself parked; set earlier, the call could
    // return 0 without having parked at all.
    while (!v->parked.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    VM_setMayRun(1);
    // The join must come before result is read, since it is a plain int written by the other
    // thread.
    engine.join();
    EXPECT_EQ(0, result);
    EXPECT_EQ(0, v->parked.load());
}

// A stop from another thread ends a long period wait at once (real clock).
TEST_F(VmLoopTest, StopEndsThePeriodWaitAtOnce)
{
    POS_setTestClock(0, 0);
    // Long enough that an uninterrupted wait would reach the 50000 ms limit checked below, yet
    // under the 60000 at which a substitute period is refused.
    VM_view()->pollPeriod = 50000;
    VM_setMayRun(0); // the run sets it once its loop begins
    uint32_t start = POS_ticks();
    std::thread engine([] { VM_run(nullptr); });
    // Once may-run is 1 the loop has begun, so the stop below reaches a running engine instead of
    // being overwritten by its start.
    while (!VM_view()->mayRun.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    VM_setRunning(0);
    engine.join();
    EXPECT_LT(POS_ticks() - start, 50000u);
    EXPECT_EQ(0, VM_isRunning());
}

} // namespace
