// Symbol-file speed: a 20000-entry file loaded from the RAM disk through the stream layer (both
// indexes made on heap 2), and lookups by name and for a process value's address. Reports the
// heap-2 bytes the load used. Goals: a load under 50 ms, a lookup by name under 200 ns.
#include "engine/values/tcr.h"

#include "runtime/cfg_keys.h"
#include "runtime/fs.h"
#include "runtime/mem.h"
#include "runtime/ramdisk.h"
#include "tests/support/teq_ramdisk.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// Used for the file's header, its lines, the lookup tables and the check after loading, so these
// agree when the number is changed.
constexpr int kEntries = 20000;
constexpr const char* kFileName = "bench.tcr";

std::string makeFile()
{
    std::string text = "#!-- VERSION = 4\r\n#!-- N = " + std::to_string(kEntries) + "\r\n";
    for (int i = 0; i < kEntries; i++) {
        const std::string n = std::to_string(i);
        // Entry 1234 becomes Plant.Unit34.Value1234 at DB12.DBW1234. The unit literal is split
        // after \xB0 because a hex escape takes all the hex digits that follow, and the C would be
        // read as one of them.
        text += "Plant.Unit" + std::to_string(i % 40) + ".Value" + n + ";DB" + std::to_string(i / 100) + ".DBW" +
                n + " ;-100;" + n + ";dec.1;\xB0" "C;;0.1;0;-1000;10000\r\n";
    }
    return text;
}

// Names in file order, built by the same formula as in makeFile; a change to one must be made in
// the other. Having them ready keeps string building out of the timed lookups.
std::vector<std::string> s_names;

// A fresh engine with the file in the RAM disk and heap 2 empty.
bool prepare(benchmark::State& state)
{
    CFG_setDefaults();
    // Set after the defaults, which would overwrite them, and before the arenas are dropped and
    // the RAM disk is initialised.
    g_cfg.mem_heap2_kb = 16384;
    g_cfg.mem_ramdisk_kb = 8192;
    MU_testDropArenas();
    RA_testReset();
    RA_init();
    FS_testReset();
    TCR_testReset();
    const std::string text = makeFile();
    if (!TW_storeInRamDisk(kFileName, reinterpret_cast<const uint8_t*>(text.data()), text.size())) {
        state.SkipWithError("the symbol file could not be written into the RAM disk");
        return false;
    }
    // The library may run a benchmark function more than once, and without this the names would
    // pile up.
    s_names.clear();
    for (int i = 0; i < kEntries; i++)
        s_names.push_back("Plant.Unit" + std::to_string(i % 40) + ".Value" + std::to_string(i));
    return true;
}

void BM_TcrLoad(benchmark::State& state)
{
    if (!prepare(state))
        return;
    size_t used = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Each load starts on an emptied heap 2, with the clearing and the usage reading outside
        // the timing. The counter keeps the figure of the last load.
        MU_clearHeap2();
        const size_t before = MU_heapUsed(MU_HEAP2);
        state.ResumeTiming();
        const int r = TCR_loadFile(kFileName);
        benchmark::DoNotOptimize(r);
        state.PauseTiming();
        used = MU_heapUsed(MU_HEAP2) - before;
        // A zero return is not enough: the entry count must also match, or a partly loaded file
        // would give too good a time.
        if (r != 0 || TCR_entryCount() != kEntries) {
            state.SkipWithError("the symbol file did not load whole");
            break;
        }
        state.ResumeTiming();
    }
    state.counters["heap2_bytes_used"] = static_cast<double>(used);
    state.counters["entries"] = kEntries;
}
BENCHMARK(BM_TcrLoad)->Unit(benchmark::kMillisecond);

void BM_TcrFindByName(benchmark::State& state)
{
    if (!prepare(state))
        return;
    MU_clearHeap2();
    if (TCR_loadFile(kFileName) != 0 || TCR_entryCount() != kEntries) {
        state.SkipWithError("the symbol file did not load whole");
        return;
    }
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(TCR_findByName(s_names[i].c_str()));
        // 7919 shares no factor with 20000, so the walk 0, 7919, 15838, 3757 and so on visits
        // every name once before repeating, and neighbouring lookups lie far apart in the file.
        i = (i + 7919) % s_names.size();
    }
}
BENCHMARK(BM_TcrFindByName);

void BM_TcrFindForPpo(benchmark::State& state)
{
    if (!prepare(state))
        return;
    MU_clearHeap2();
    if (TCR_loadFile(kFileName) != 0) {
        state.SkipWithError("the symbol file did not load");
        return;
    }
    // The same address text as in the file, without the blank that follows it there: entry 1234
    // gives DB12.DBW1234. The word number is the entry number, so no address occurs twice.
    std::vector<std::string> addresses;
    for (int i = 0; i < kEntries; i++)
        addresses.push_back("DB" + std::to_string(i / 100) + ".DBW" + std::to_string(i));
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(TCR_findForPpo(addresses[i].c_str()));
        i = (i + 7919) % addresses.size();
    }
}
BENCHMARK(BM_TcrFindForPpo);

} // namespace

BENCHMARK_MAIN();
