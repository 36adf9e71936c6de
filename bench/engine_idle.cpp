// CPU used by an idle engine: a run with no page (and no configuration page to fall back to) cycling
// at the default period of 1000 ms for 10 s, as a share of one core. Goal: below 0.5 %.
#include "engine/view/vm.h"
#include "runtime/cfg_keys.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <ctime>
#include <thread>

namespace {

double processCpuSeconds()
{
    timespec now = {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void BM_EngineIdle(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        CFG_setDefaults();
        g_cfg.config_page[0] = '\0';
        VM_view()->pollPeriod = 1000;
        VM_setMayRun(0);
        std::thread engine([] { VM_run(nullptr); });
        while (!VM_view()->mayRun.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));

        double cpuStart = processCpuSeconds();
        Clock::time_point wallStart = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(10));
        double cpuUsed = processCpuSeconds() - cpuStart;
        double wall = std::chrono::duration<double>(Clock::now() - wallStart).count();

        VM_setRunning(0);
        engine.join();
        state.counters["cpu_share_pct"] = 100.0 * cpuUsed / wall;
        state.counters["cycles"] = static_cast<double>(SV_cycleCount());
    }
}
BENCHMARK(BM_EngineIdle)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    std::setlocale(LC_CTYPE, "C");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
