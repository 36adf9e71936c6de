// Value polling: 1000 process values of 10 characters against the fake controller, one refresh per
// iteration as the engine cycle makes it (the order sent once before). Per cycle: relay requests,
// bytes each way, wall time and the CPU time of the polling thread; on both transports (mfc_http_en
// 0: the own client, 2: the alternative request path). Goal: CPU well under 1 ms per 100 values.
#include "comm/rly.h"
#include "engine/values/ppo.h"
#include "runtime/mem.h"
#include "tests/support/fake_controller.h"
#include "tests/support/value_env.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <ctime>
#include <string>

namespace {

constexpr int kNames = 1000;

double threadCpuSeconds()
{
    timespec now = {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void BM_ValuePoll(benchmark::State& state)
{
    FC_Controller fc;
    if (fc.start() != 1) {
        state.SkipWithError("fake controller did not start");
        return;
    }
    VE_setUp(fc, static_cast<int32_t>(state.range(0)));
    MU_clearHeap1();
    PPO_clearList();
    for (int i = 0; i < kNames; i++) {
        char name[16];
        std::snprintf(name, sizeof name, "Value%05d", i);
        PPO_register(name);
        fc.setValue(name, std::to_string(i * 7 % 1000));
    }
    if (PPO_update(1, 1000) != 1) {
        state.SkipWithError("first refresh failed");
        return;
    }
    fc.clearLog();
    uint64_t sent0 = 0, received0 = 0;
    RLY_transferCounts(&sent0, &received0);
    double cpu = 0.0;
    int64_t cycles = 0;
    int failures = 0;
    for (auto _ : state) {
        const double c0 = threadCpuSeconds();
        failures += PPO_update(0, 1000) != 1;
        cpu += threadCpuSeconds() - c0;
        cycles++;
    }
    uint64_t sent = 0, received = 0;
    RLY_transferCounts(&sent, &received);
    const double n = static_cast<double>(cycles);
    state.counters["requests_per_cycle"] = static_cast<double>(fc.requestCount()) / n;
    state.counters["bytes_sent_per_cycle"] = static_cast<double>(sent - sent0) / n;
    state.counters["bytes_received_per_cycle"] = static_cast<double>(received - received0) / n;
    state.counters["cpu_ms_per_cycle"] = 1000.0 * cpu / n;
    state.counters["cpu_ms_per_100_values"] = 1000.0 * cpu / n / (kNames / 100.0);
    state.counters["failures"] = failures;
    VE_tearDown();
}
BENCHMARK(BM_ValuePoll)->Arg(0)->Arg(2)->ArgName("mfc_http_en")->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    std::setlocale(LC_NUMERIC, "C");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
