// TEQ page parsing speed: generated pages of 10000 elements read from the RAM disk through the stream
// layer, reported as objects per millisecond. BM_TeqParse uses a minimal painter loader that reads
// each element's fixed payload (header flags, position, size, class id, data length and the painter
// record it announces) and enters one object per element, so the figure covers the element loop, the
// primitive readers and object creation; BM_TeqParseShapes creates shapes through the painter factory.
#include "engine/objects/ob.h"
#include "engine/teq/teqif.h"
#include "runtime/cfg_keys.h"
#include "runtime/fs.h"
#include "runtime/mem.h"
#include "runtime/ramdisk.h"
#include "tests/support/teq_ramdisk.h"
#include "tests/support/teq_writer.h"
#include "tests/support/teq_writer_painters.h"
#include "tests/support/teq_writer_records.h"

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

// 10000 painter elements with a fixed payload, for the minimal loader.
TW_Buffer makeMinimalPage()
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

// 10000 shape elements (rectangles with and without repaint rules, lines, ovals, polygons and text
// boxes), created by their class loaders as a real page is.
TW_Buffer makeShapesPage()
{
    TW_Buffer page = TW_newPage(105);
    TW_pageSize(page, 1024, 768);
    TW_lineColor(page, {0, 0, 255});
    TW_fillColor(page, {255, 255, 0});
    TW_PainterRecord plain;
    TW_PainterRecord ruled;
    TW_Repaint colour = TW_makeRepaint(39, TW_makeTextParam(0, TW_KIND_STRING, "#FF0000"));
    colour.comparison = TW_makeComparison(1, TW_makeOperand(TW_KIND_CO, "alarm"), TW_makeOperand(TW_KIND_STRING, "1"));
    ruled.repaints.push_back(colour);
    ruled.repaints.push_back(TW_makeRepaint(45, TW_makeTextParam(0, TW_KIND_STRING, "1")));
    for (int32_t i = 0; i < kPainters; i++) {
        const int32_t x = (i * 37) % 1000;
        const int32_t y = (i * 53) % 740;
        switch (i % 6) {
        case 0:
            TW_rectangle(page, TW_makePainterHeader(TW_CLASS_XRECTANGLE, x, y, 20, 12), plain);
            break;
        case 1:
            TW_rectangle(page, TW_makePainterHeader(TW_CLASS_XRECTANGLE, x, y, 20, 12), ruled);
            break;
        case 2:
            TW_lineFromTo(page, {x, y}, {x + 20, y + 10}, plain);
            break;
        case 3:
            TW_oval(page, TW_makePainterHeader(TW_CLASS_XOVAL, x, y, 16, 16), plain);
            break;
        case 4:
            TW_polygon(page, true, {{x, y}, {x + 12, y + 4}, {x + 6, y + 14}, {x, y + 8}}, plain);
            break;
        default:
            TW_defaultText(page, x, y, 60, 16, "Tank level");
            break;
        }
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

// Parses the page from the RAM disk once per iteration with the given painter loader (null: the
// painter factory) and reports objects per millisecond.
void runParse(benchmark::State& state, TW_Buffer page, TeqIF_PainterLoader loader)
{
    CFG_setDefaults();
    g_cfg.mem_heap1_kb = 16384;
    g_cfg.mem_ramdisk_kb = 4096;
    MU_testDropArenas();
    RA_testReset();
    RA_init();
    FS_testReset();

    if (!TW_ok(page) || !TW_storeInRamDisk(kPageName, page.bytes.data(), page.bytes.size())) {
        state.SkipWithError("the page could not be written into the RAM disk");
        return;
    }
    TeqIF_setPainterLoader(loader);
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

// The reader alone: element loop, primitive readers and object creation.
void BM_TeqParse(benchmark::State& state)
{
    runParse(state, makeMinimalPage(), loadMinimalPainter);
}
BENCHMARK(BM_TeqParse)->Unit(benchmark::kMillisecond);

// The reader with the painter factory and the shape painters.
void BM_TeqParseShapes(benchmark::State& state)
{
    runParse(state, makeShapesPage(), nullptr);
}
BENCHMARK(BM_TeqParseShapes)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
