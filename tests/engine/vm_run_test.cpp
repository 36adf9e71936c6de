// One engine run, the clear-all, the settings reset, the end-of-cycle counters and the containers
// the engine keeps for itself.
#include "engine/view/vm.h"

#include "engine/input/evq.h"
#include "engine/objects/ob.h"
#include "engine/values/co.h"
#include "platform/os.h"
#include "runtime/cfg_keys.h"
#include "runtime/mem.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Exercises single engine runs and the state they share: view requests, settings, containers, heap
// 1 and the running and inactivity counters. Runs are started with nothing loaded, so each is
// abandoned early and the tests look at what it applied or reset on the way. The other tests call
// the clear-all, the settings reset, the container store or the end-of-cycle tick directly. SetUp
// pins the test clock and empties the project state first, because all of this is global and
// outlives a test.
class VmRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        POS_setTestClock(1, 7000000);
        CFG_setDefaults();
        g_cfg.inactivity_to_sec = 0; // kept by CFG_setDefaults
        g_cfg.inactivity_pts_ms = 0;
        ViewState* v = VM_view();
        v->pollPeriod = VM_DEFAULT_PERIOD_MS;
        v->viewModeRequest = 0;
        v->pageRequest = 0;
        v->pageRequestPending = 0;
        v->dialogRequest = 0;
        CO_setInitPageLoading(0);
        EVQ_clearKeys();
        VM_clearAll();
    }
    void TearDown() override
    {
        CO_setInitPageLoading(0);
        VM_setRunning(0);
        POS_setTestClock(0, 0);
        CFG_setDefaults();
    }
};

// With a configuration page and no URL prompt (the defaults), a run that loads nothing is abandoned
// in its first cycle.
TEST_F(VmRunTest, RunWithNothingLoadedIsAbandonedInItsFirstCycle)
{
    // These two checks guard the premise: the early end depends on the defaults naming a
    // configuration page and not prompting for a URL.
    ASSERT_NE('\0', g_cfg.config_page[0]);
    ASSERT_EQ(0, g_cfg.prompt_url);
    EXPECT_EQ(0, VM_run(nullptr));
    EXPECT_EQ(1, VM_view()->abortRun);
    // The cycle counter (AUTOINCRCO) restarts with every reset of the container store, and the run
    // ends with one.
    EXPECT_EQ(0u, SV_cycleCount());
    EXPECT_EQ(0u, MU_heapUsed(MU_HEAP1));
    EXPECT_EQ(VM_PAGE_CLEARED, VM_view()->pageState.load());
    EXPECT_EQ(1, VM_view()->mayRun.load());
}

TEST_F(VmRunTest, ViewModeRequestAppliesOnlyInAWindowModeAtScaleOne)
{
    struct Case {
        int32_t kiosk;
        float scale;
        int32_t request;
        int32_t kioskAfter;
        float scaleAfter;
    };
    // A request takes effect only when kiosk is 0 or 5 and the scale is 1. Then 1 sets kiosk 5, 2
    // sets kiosk 0 with scale 0, and 3 sets kiosk 0 with scale 1; an unknown request such as 9
    // changes nothing.
    const Case cases[] = {
        {0, 1.0f, 1, 5, 1.0f}, {5, 1.0f, 2, 0, 0.0f}, {5, 1.0f, 3, 0, 1.0f}, {2, 1.0f, 1, 2, 1.0f},
        {3, 1.0f, 2, 3, 1.0f}, {4, 1.0f, 3, 4, 1.0f}, {0, 0.5f, 1, 0, 0.5f}, {0, 1.0f, 9, 0, 1.0f},
    };
    for (const Case& c : cases) {
        g_cfg.kiosk = c.kiosk;
        g_cfg.scale_factor = c.scale;
        VM_requestViewMode(c.request);
        VM_run(nullptr);
        EXPECT_EQ(c.kioskAfter, g_cfg.kiosk) << "kiosk " << c.kiosk << " request " << c.request;
        EXPECT_EQ(c.scaleAfter, g_cfg.scale_factor) << "kiosk " << c.kiosk << " request " << c.request;
        // The request is used up even when it was refused, so it cannot take effect in a later
        // run.
        EXPECT_EQ(0, VM_view()->viewModeRequest.load());
    }
}

TEST_F(VmRunTest, ClearAllDropsTheProjectState)
{
    ASSERT_EQ(1, CO_writeValue("Motor.Speed", "1200"));
    ASSERT_EQ(1, CO_writeValue("CV_PollTimeSubstitute", "250"));
    ASSERT_EQ(0, EVQ_pushKey("F1", 3, 0));
    ASSERT_NE(nullptr, MU_alloc(64));
    OB_table()->focusId = 3;

    VM_clearAll();

    char text[CO_VALUE_SIZE];
    // The read still succeeds after the clear, but gives an empty text, while the built-in
    // substitute below goes back to "0".
    EXPECT_EQ(1, CO_readValue("Motor.Speed", text));
    EXPECT_STREQ("", text);
    EXPECT_EQ(1, CO_readValue("CV_PollTimeSubstitute", text));
    EXPECT_STREQ("0", text);
    EXPECT_EQ(0, EVQ_keyCount());
    EXPECT_EQ(0u, MU_heapUsed(MU_HEAP1));
    EXPECT_EQ(-1, OB_table()->focusId);
    EXPECT_EQ(VM_PAGE_CLEARED, VM_view()->pageState.load());
}

TEST_F(VmRunTest, ResetSettingsTakesTheScaleFactor)
{
    struct Case {
        float scale;
        float displayAfter;
    };
    // A negative scale is kept as it is in currentScaleFactor, but the display factors are held at
    // 0: -1 gives 0.
    const Case cases[] = {{0.75f, 0.75f}, {0.0f, 0.0f}, {-1.0f, 0.0f}, {2.0f, 2.0f}};
    for (const Case& c : cases) {
        g_cfg.scale_factor = c.scale;
        VM_resetSettings();
        EXPECT_EQ(c.scale, VM_view()->currentScaleFactor);
        EXPECT_EQ(c.displayAfter, VM_view()->displayFactorX) << c.scale;
        EXPECT_EQ(c.displayAfter, VM_view()->displayFactorY) << c.scale;
    }
}

TEST_F(VmRunTest, PollTimeSubstituteReadsAsUnsignedDecimal)
{
    struct Case {
        const char* written;
        int32_t value;
        const char* read;
    };
    // Parsing skips leading blanks, takes a sign and stops at the first other character, so "
    // +42xyz" is 42 and "abc" is 0. Numbers out of range are held at the ends of the 32-bit signed
    // range. The text read back shows the same bits as unsigned: -5 becomes 4294967296 - 5 =
    // 4294967291.
    const Case cases[] = {
        {"250", 250, "250"},        {"  +42xyz", 42, "42"},   {"-5", -5, "4294967291"},
        {"abc", 0, "0"},            {"99999999999", 2147483647, "2147483647"},
        {"-99999999999", -2147483647 - 1, "2147483648"},
    };
    char text[CO_VALUE_SIZE];
    for (const Case& c : cases) {
        CO_writeValue("CV_PollTimeSubstitute", c.written);
        EXPECT_EQ(c.value, VM_view()->pollTimeSubstitute) << c.written;
        ASSERT_EQ(1, CO_readValue("CV_PollTimeSubstitute", text));
        EXPECT_STREQ(c.read, text) << c.written;
    }
    // While the init-container page loads the write changes no period.
    CO_writeValue("CV_PollTimeSubstitute", "300");
    // This test ends with the flag still set, which is why both SetUp and TearDown clear it.
    CO_setInitPageLoading(1);
    CO_writeValue("CV_PollTimeSubstitute", "700");
    EXPECT_EQ(300, VM_view()->pollTimeSubstitute);
}

TEST_F(VmRunTest, ContainersCutLongValuesAndSaveTheLastPage)
{
    std::string longValue(300, 'v');
    ASSERT_EQ(1, CO_writeValue("Long", longValue.c_str()));
    char text[CO_VALUE_SIZE];
    ASSERT_EQ(1, CO_readValue("Long", text));
    // The write of 300 characters succeeds, but only the first 255 are kept.
    EXPECT_EQ(std::string(255, 'v'), std::string(text));
    EXPECT_EQ(1, CO_writeValue("COInitialised", "5"));

    ASSERT_EQ(1, CO_writeValue("@CURRENT_PAGE", "Main.teq"));
    CO_saveLastPage();
    ASSERT_NE(nullptr, CO_getValue("@LAST_PAGE"));
    EXPECT_STREQ("Main.teq", CO_getValue("@LAST_PAGE"));
    // A name that was not written gives a null pointer, not an empty text, so callers of
    // CO_getValue must check for it.
    EXPECT_EQ(nullptr, CO_getValue("Never.Written"));
}

TEST_F(VmRunTest, EndOfCycleCountsRunningAndInactiveTime)
{
    g_cfg.inactivity_to_sec = 30;
    g_cfg.inactivity_pts_ms = 4000;
    VM_init();
    uint32_t cycles = SV_cycleCount();
    SV_tick(); // the run's clock starts here
    POS_advanceTestClock(61500);
    SV_tick();
    // Seconds and minutes are cut, not rounded: 61500 ms is 61 s and 1 minute. As 61 s exceeds the
    // limit of 30, the same tick also writes the slow period 4000 into the substitute.
    EXPECT_EQ(61u, SV_runningSeconds());
    EXPECT_EQ(61u, SV_inactivitySeconds());
    EXPECT_EQ(1u, SV_inactivityMinutes());
    // Measured as a difference from the count after VM_init, one for each tick.
    EXPECT_EQ(2u, SV_cycleCount() - cycles);
    char text[CO_VALUE_SIZE];
    ASSERT_EQ(1, CO_readValue("CV_PollTimeSubstitute", text));
    EXPECT_STREQ("4000", text);

    // Input restarts the inactivity interval but not the run's clock.
    SV_clearInactivity();
    EXPECT_EQ(0u, SV_inactivitySeconds());
    // The first tick after the clear starts the new interval, so the 2000 ms that follow count as
    // 2 s.
    SV_tick();
    POS_advanceTestClock(2000);
    SV_tick();
    EXPECT_EQ(2u, SV_inactivitySeconds());
    EXPECT_EQ(0u, SV_inactivityMinutes());
    // The run's clock keeps its fractions: 61500 + 2000 = 63500 ms, which reads as 63 s.
    EXPECT_EQ(63u, SV_runningSeconds());
}

} // namespace
