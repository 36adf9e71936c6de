// Online sampling on the test clock.
#include "trends/em.h"
#include "trends/igraphic.h"

#include "engine/view/vm.h"
#include "platform/os.h"
#include "tests/support/chart.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Calls the sampling step directly, without an engine cycle or a controller, and moves the clock
// by hand, so that each point's time is known exactly. A test makes its chart first, then runs
// cycles that read s_value through the installed reader, and last inspects the point list for
// count, order and end times. Limits, throttling, a clock set back and failed allocation are
// covered this way.
constexpr int64_t kNow = 1700000000;
// Global because the reader is a plain function pointer and can't carry fixture state.
double s_value = 1;

// Stands in for the value source. A name other than Temp gives 0 and an empty text, which is why
// the NoValue curve stays without points. The buffer passed in must hold 256 bytes.
int readValue(const char* name, char* buffer)
{
    if (std::strcmp(name, "Temp") != 0) {
        buffer[0] = '\0';
        return 0;
    }
    std::snprintf(buffer, 256, "%g", s_value);
    return 1;
}

class SamplingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_resetTrendState(kNow);
        VM_view()->pollPeriod = 1000;
        EM_setValueReader(readValue);
        // Outlives a test, and one test sets it to 7, so it starts again from 1.
        s_value = 1;
    }
    void TearDown() override
    {
        EM_setValueReader(nullptr);
        POS_setTestTime(0);
        POS_setTestClock(0, 0);
    }
    ChartObject* chart = nullptr;
    TrendCurve* curve = nullptr;
    // Settings are written before the chart is made. A failed ASSERT leaves only this helper and
    // not the calling test.
    void makeChart(const char* maxStore, const char* update = "0", const char* autoUpdate = "1")
    {
        TC_write("@MACROAvailableTrends.1", "Temp\t0\t100\nNoValue\t0\t1\n");
        TC_write("@MACROMaxStoreTime.1", maxStore);
        TC_write("@MACROUpdateTime.1", update);
        TC_write("@MACROXAutoUpdate.1", autoUpdate);
        TC_write("@MACRODisplayedTime.1", "60");
        chart = TC_makeChart("@MACROActiveTrends.1", 0, 0, 300, 100);
        ASSERT_NE(nullptr, chart->macro);
        curve = EM_findCurve(chart, "Temp");
        ASSERT_NE(nullptr, curve);
    }
    // One cycle's sampling step, then one second later.
    void cycle(int n = 1)
    {
        for (int i = 0; i < n; ++i) {
            EM_sampleAllOnline();
            POS_advanceTestClock(1000);
        }
    }
    // Times are compared under the mask because the field can hold other bits too. Equal times
    // count as ordered, and so does an empty list.
    bool ordered() const
    {
        for (ListNode* n = curve->points->first; n && n->next; n = n->next)
            if ((static_cast<TrendPoint*>(n->data)->time & EM_TIME_MASK)
                > (static_cast<TrendPoint*>(n->next->data)->time & EM_TIME_MASK))
                return false;
        return true;
    }
    // Both end readers return the unmasked field and need at least one point in the list.
    uint32_t firstTime() const { return static_cast<TrendPoint*>(curve->points->first->data)->time; }
    uint32_t lastTime() const { return static_cast<TrendPoint*>(curve->points->last->data)->time; }
};

TEST_F(SamplingTest, AFullCurveKeepsItsLimitAndOverwritesTheOldest)
{
    makeChart("60");
    // 60 seconds at one sample per second, plus one, gives 61.
    EXPECT_EQ(61u, chart->macro->maxPoints);
    cycle(62);
    EXPECT_EQ(62, LL_count(curve->points)); // maxPoints + 1
    // The list is at its limit, but no sample has yet been refused a new point, so the flag is
    // still clear.
    EXPECT_EQ(0, chart->macro->bufferFull);
    EXPECT_EQ(0, LL_count(EM_findCurve(chart, "NoValue")->points));
    EXPECT_EQ(curve->name, curve->ppoName); // the polled name stays with the curve
    cycle(5);
    EXPECT_EQ(62, LL_count(curve->points));
    EXPECT_EQ(1, chart->macro->bufferFull);
    // 67 samples went into 62 places, so those of kNow to kNow + 4 were overwritten.
    EXPECT_EQ(static_cast<uint32_t>(kNow + 5), firstTime());
    EXPECT_EQ(static_cast<uint32_t>(kNow + 66), lastTime());
    EXPECT_TRUE(ordered());

    // The clock set back: the reused point goes to its place by time.
    POS_setTestTime(kNow + 30);
    // The samples so far are all 1, including the one already stored for kNow + 30, so 7
    // identifies the new point.
    s_value = 7;
    cycle();
    EXPECT_EQ(62, LL_count(curve->points));
    EXPECT_TRUE(ordered());
    EXPECT_EQ(static_cast<uint32_t>(kNow + 66), lastTime());
    EXPECT_DOUBLE_EQ(7, EM_findPointAtTime(curve, static_cast<uint32_t>(kNow + 30))->value);
}

TEST_F(SamplingTest, UpdateTimeThrottlesAndTheWindowFollowsOnlyWithAutoUpdate)
{
    makeChart("600", "5");
    double start = chart->xMin;
    EXPECT_DOUBLE_EQ(static_cast<double>(kNow), start);
    // The clock runs from kNow to kNow + 10, still inside the first 60 second window, so xMin has
    // no reason to move.
    cycle(11);
    EXPECT_EQ(3, LL_count(curve->points)); // now, +5, +10
    // The window has followed: its later end is the last sample time.
    EXPECT_DOUBLE_EQ(static_cast<double>(kNow), chart->xMin);
    // The last sample falls at kNow + 70, past the first window end at kNow + 60, and pulls the
    // window along.
    cycle(60);
    EXPECT_GT(chart->xMin, start);
    EXPECT_DOUBLE_EQ(static_cast<double>(lastTime()), chart->xMax);

    TC_write("@MACROXAutoUpdate.1", "MANUAL");
    double fixed = chart->xMax;
    cycle(30);
    EXPECT_DOUBLE_EQ(fixed, chart->xMax);

    // A stopped macro is not sampled; a clock set back before the last point inserts in order.
    int32_t before = LL_count(curve->points);
    chart->macro->stopped = 1;
    cycle(10);
    EXPECT_EQ(before, LL_count(curve->points));
    chart->macro->stopped = 0;
    POS_setTestTime(kNow + 2);
    // The time is now earlier than the last sample. The throttle must treat that as due, or
    // sampling would pause until the clock caught up.
    cycle();
    EXPECT_EQ(before + 1, LL_count(curve->points));
    EXPECT_TRUE(ordered());
}

void* failAlloc(size_t) { return nullptr; }

TEST_F(SamplingTest, AnEmptyCurveWhoseFirstPointFailsIsSkipped)
{
    makeChart("60");
    // Replaced only after the chart and its curves exist, so just the points fail.
    chart->macro->pointAlloc = failAlloc;
    // An empty curve has no oldest point to reuse. Repeating the cycle shows that the failed state
    // can be met again.
    cycle(3);
    EXPECT_EQ(0, LL_count(curve->points));
    EXPECT_EQ(1, chart->macro->bufferFull);
}

} // namespace
