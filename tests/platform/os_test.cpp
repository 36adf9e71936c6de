/*
 * Checks the test clock and the wake flag: sleeps and timed-out waits advance the clock, while a
 * wake ends a wait early, even when it comes from another thread.
 */
#include "platform/os.h"

#include <gtest/gtest.h>

#include <thread>

TEST(PlatformOs, TestClockAdvancesBySleepsAndWaits)
{
    POS_setTestClock(1, 1000);
    EXPECT_EQ(POS_ticks(), 1000u);
    POS_sleep(25);
    EXPECT_EQ(POS_ticks(), 1025u);
    EXPECT_EQ(POS_waitWake(100), 0);
    EXPECT_EQ(POS_ticks(), 1125u);
    POS_wake();
    EXPECT_EQ(POS_waitWake(100), 1); // a pending wake returns at once, no time passes
    EXPECT_EQ(POS_ticks(), 1125u);
    POS_setTestClock(0, 0);
}

TEST(PlatformOs, WakeFromAnotherThreadEndsTheWait)
{
    std::thread t([] { POS_sleep(20); POS_wake(); });
    uint32_t t0 = POS_ticks();
    EXPECT_EQ(POS_waitWake(5000), 1);
    // About 20 are expected; the wide bound tolerates a slow machine.
    EXPECT_LT(POS_ticks() - t0, 4000u);
    t.join();
}
