// Container reads through the special-name chain: an ordinary container, a system variable, a
// computed special name and a name near the chain's end. Goal: an ordinary read below 1 us, so
// that a page of a thousand values reads them in well under a millisecond.
#include "engine/values/co.h"
#include "engine/values/sv.h"
#include "runtime/cfg_keys.h"
#include "runtime/mem.h"

#include <benchmark/benchmark.h>

namespace {

void setUp()
{
    CFG_setDefaults();
    MU_clearHeap2();
    CO_testReset();
    CO_resetAll();
    CO_writeValue("Tank1.Level", "47");
}

void BM_ReadValue(benchmark::State& state, const char* name)
{
    setUp();
    char buffer[CO_VALUE_SIZE];
    for (auto _ : state) {
        CO_readValue(name, buffer);
        benchmark::DoNotOptimize(buffer);
    }
}

void BM_GetValue(benchmark::State& state, const char* name)
{
    setUp();
    for (auto _ : state)
        benchmark::DoNotOptimize(CO_getValue(name));
}

void BM_WriteValue(benchmark::State& state, const char* name)
{
    setUp();
    for (auto _ : state)
        benchmark::DoNotOptimize(CO_writeValue(name, "48"));
}

BENCHMARK_CAPTURE(BM_ReadValue, ordinary, "Tank1.Level");
BENCHMARK_CAPTURE(BM_ReadValue, systemVariable, "CV_APP_NAME");
BENCHMARK_CAPTURE(BM_ReadValue, computed, "CV_FOCUS");
BENCHMARK_CAPTURE(BM_ReadValue, keptText, "_NOINITSESSCO_3");
BENCHMARK_CAPTURE(BM_GetValue, ordinary, "Tank1.Level");
BENCHMARK_CAPTURE(BM_WriteValue, ordinary, "Tank1.Level");

} // namespace

BENCHMARK_MAIN();
