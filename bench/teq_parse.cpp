// TEQ page parsing speed: a generated page of 10000 painter elements read from the RAM disk through
// the stream layer. A minimal painter loader reads each element's fixed payload (header flags,
// position, size, class id, data length and the painter record it announces) and enters one object
// per element, so the figure covers the element loop, the primitive readers and object creation.
// Reported as objects per millisecond.
#include "engine/objects/ob.h"
#include "engine/teq/teqif.h"
#include "runtime/cfg_keys.h"
#include "runtime/fs.h"
#include "runtime/mem.h"
#include "runtime/ramdisk.h"
#include "tests/support/teq_writer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>

namespace {

constexpr int32_t kPainters = 10000;
constexpr const char* kPageName = "bench.teq";

// Room behind the header, as a small painter's own data would take.
constexpr uint32_t kObjectSize = sizeof(PageObject) + 64;

void loadMinimalPainter(PageObject* pageTemplate, int32_t stream)
{
    TeqIF_readVarInt(stream); // header flags
    int16_t x = 0, y = 0, w = 0, h = 0;
    TeqIF_readPoint(stream, &x, &y);
    TeqIF_readPoint(stream, &w, &h);
    TeqIF_readVarInt(stream); // class id
    int32_t length = TeqIF_readVarInt(stream);
    TeqIF_readChars(stream, nullptr, length);
    int16_t id = -1;
    PageObject* object = OB_LoadObj(kObjectSize, &id);
    if (!object)
        return;
    *object = *pageTemplate;
    object->id = id;
    object->x = x;
    object->y = y;
    object->w = w;
    object->h = h;
}

TW_Buffer makePage()
{
    TW_Buffer page = TW_newPage(105);
    TW_lineColor(page, {0, 0, 255});
    TW_fillColor(page, {255, 255, 0});
    for (int32_t i = 0; i < kPainters; i++) {
        TW_Buffer body = TW_newPart(page);
        TW_varInt(body, 0x03);
        TW_point(body, i % 2000, (i / 2000) * 40);
        TW_point(body, 100, 60);
        TW_varInt(body, 1);
        TW_varInt(body, 5);
        TW_hexBytes(body, "08 00 00 00 00");
        TW_painterBytes(page, body);
    }
    TW_end(page);
    return page;
}

void resetTable()
{
    ObjectTable* t = OB_table();
    std::memset(t->objects, 0, sizeof t->objects);
    t->count = 0;
    t->firstPageObject = 0;
    t->frgndElements = 0;
}

void BM_TeqParse(benchmark::State& state)
{
    CFG_setDefaults();
    g_cfg.mem_heap1_kb = 16384;
    g_cfg.mem_ramdisk_kb = 4096;
    MU_testDropArenas();
    RA_testReset();
    RA_init();
    FS_testReset();

    TW_Buffer page = makePage();
    int i = RA_fileCreate(kPageName);
    if (i < 0 || RA_fileWrite(i, page.bytes.data(), static_cast<int32_t>(page.bytes.size())) !=
                     static_cast<int32_t>(page.bytes.size())) {
        state.SkipWithError("the page does not fit into the RAM disk");
        return;
    }
    RA_fileClose(i);
    TeqIF_setPainterLoader(loadMinimalPainter);
    TeqIF_state()->loadMode = TEQIF_LOAD_PAGE;
    TeqIF_state()->teqPath = kPageName;

    int64_t objects = 0;
    double parseMs = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        resetTable();
        MU_clearHeap1();
        state.ResumeTiming();

        auto start = std::chrono::steady_clock::now();
        int32_t stream = FS_open(kPageName, "rb");
        int rc = TeqIF_parse(stream);
        FS_close(stream);
        parseMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(rc);
        if (rc != 0 || OB_table()->count != kPainters) {
            state.SkipWithError("the page did not parse into its objects");
            break;
        }
        objects += kPainters;
    }
    if (parseMs > 0.0)
        state.counters["objects_per_ms"] = static_cast<double>(objects) / parseMs;
    state.counters["page_bytes"] = static_cast<double>(page.bytes.size());
    TeqIF_setPainterLoader(nullptr);
    resetTable();
}
BENCHMARK(BM_TeqParse)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
