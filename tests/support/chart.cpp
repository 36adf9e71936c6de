// Trend charts made by tests.
#include "tests/support/chart.h"

#include "engine/values/co.h"
#include "engine/view/vm.h"
#include "platform/os.h"
#include "runtime/cfg_keys.h"
#include "runtime/mem.h"
#include "trends/em.h"
#include "trends/igraphic.h"

#include <cstring>

// Resets the engine state that the tests share, then builds charts and writes container values on
// top of it; the reset comes first because it empties heap 1, leaving earlier chart pointers
// stale.
void TC_resetTrendState(int64_t seconds)
{
    CFG_setDefaults();
    EM_clearAll();
    MU_clearHeap1();
    MU_clearHeap2();
    MU_clearHeap3();
    MU_clearHeap4();
    CO_testReset();
    CO_resetAll();
    VM_view()->pollPeriod = VM_DEFAULT_PERIOD_MS;
    VM_view()->redrawRequest = 0;
    POS_setTestClock(1, 1000000);
    POS_setTestTime(seconds);
}

ChartObject* TC_makeChart(const char* name, int32_t x, int32_t y, int32_t w, int32_t h)
{
    auto* chart = static_cast<ChartObject*>(MU_alloc(sizeof(ChartObject)));
    if (!chart)
        return nullptr;
    // Must precede the geometry, which it would otherwise wipe.
    std::memset(chart, 0, sizeof *chart);
    // The casts keep 16 bits, so 40000 would become -25536.
    chart->object.x = static_cast<int16_t>(x);
    chart->object.y = static_cast<int16_t>(y);
    chart->object.w = static_cast<int16_t>(w);
    chart->object.h = static_cast<int16_t>(h);
    IGraphicP_initChart(chart);
    // Comes last so that the macro gets a chart with its geometry and initial state set.
    if (name)
        EM_initChartMacro(name, chart);
    return chart;
}

void TC_write(const char* name, const char* value)
{
    CO_writeValue(name, value);
}
