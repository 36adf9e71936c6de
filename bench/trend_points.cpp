// Trend points: one online sampling step of a chart with 8 full curves (the oldest point of each is
// reused), and points loaded in time order. Goal: a sampling step of 8 curves below 50 us, so that
// trends cost nothing noticeable in a 500 ms cycle; a loaded point in constant time (the insertion
// cursor), below 100 ns.
#include "trends/em.h"
#include "trends/igraphic.h"

#include "engine/view/vm.h"
#include "platform/os.h"
#include "runtime/cfg_keys.h"
#include "runtime/mem.h"
#include "tests/support/chart.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

int readValue(const char*, char* buffer)
{
    std::snprintf(buffer, 256, "%d", 42);
    return 1;
}

void BM_SampleFullCurves(benchmark::State& state)
{
    TC_resetTrendState(1700000000);
    VM_view()->pollPeriod = 1000;
    EM_setValueReader(readValue);
    TC_write("@MACROAvailableTrends.1", "A\t0\t1\nB\t0\t1\nC\t0\t1\nD\t0\t1\nE\t0\t1\nF\t0\t1\nG\t0\t1\nH\t0\t1\n");
    TC_write("@MACROMaxStoreTime.1", "600");
    ChartObject* chart = TC_makeChart("@MACROActiveTrends.1", 0, 0, 400, 200);
    for (int i = 0; i < 700; ++i) {
        EM_sampleOnlineTrends(chart->macro);
        POS_advanceTestClock(1000);
    }
    for (auto _ : state) {
        EM_sampleOnlineTrends(chart->macro);
        POS_advanceTestClock(1000);
    }
    EM_setValueReader(nullptr);
    POS_setTestTime(0);
    POS_setTestClock(0, 0);
}

void BM_LoadPointsInOrder(benchmark::State& state)
{
    TC_resetTrendState(1700000000);
    TC_write("@MACROOFTAvailableTrends.1", "A\t0\t1\n");
    ChartObject* chart = TC_makeChart("@MACROOFTActiveTrends.1", 0, 0, 400, 200);
    TrendCurve* curve = EM_findCurve(chart, "A");
    uint32_t t = 1;
    for (auto _ : state) {
        if (!EM_addPoint(curve, chart->macro, t++, 0, 1.0)) {
            state.PauseTiming();
            EM_clearLogs(chart);
            state.ResumeTiming();
        }
    }
    POS_setTestTime(0);
    POS_setTestClock(0, 0);
}

BENCHMARK(BM_SampleFullCurves);
BENCHMARK(BM_LoadPointsInOrder);

} // namespace

BENCHMARK_MAIN();
