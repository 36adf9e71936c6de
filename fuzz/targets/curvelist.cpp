// The curve-list parser of trend charts over any text, for the available and the active list of
// online, controller and file charts, then the writer over what it made: every curve keeps a name
// that fits, the visible count matches, and the written text stays within its bound.
#include "fuzz/support/fuzz_support.h"

#include "engine/values/co.h"
#include "tests/support/chart.h"
#include "trends/em.h"
#include "trends/igraphic.h"

#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    FZ_reset();
    TC_resetTrendState(1700000000);
    FZ_Input in{data, size};
    const uint8_t mode = in.byte();
    static const char* const kNames[] = {"@MACROActiveTrends.1", "@MACROOFTActiveTrends.1", "@MACROOFSTActiveTrends.1"};
    ChartObject* chart = TC_makeChart(kNames[mode % 3], 0, 0, 400, 200);
    if (!chart || !chart->macro)
        FZ_fail("no chart");
    TrendMacro* m = chart->macro;
    EM_setXRange(chart, 1700000000, 1700000600);
    std::string text(reinterpret_cast<const char*>(in.data), in.size);
    text = text.c_str();
    // The same text as both lists, in the order the mode bits choose.
    for (int pass = 0; pass < 2; ++pass) {
        int available = ((mode >> 2) + pass) & 1;
        std::strncpy(m->text, text.c_str(), EM_TEXT_SIZE - 1);
        m->text[EM_TEXT_SIZE - 1] = '\0';
        EM_parseCurveList(chart, available);
        int16_t visible = 0;
        for (ListNode* n = m->curves.first; n; n = n->next) {
            auto* c = static_cast<TrendCurve*>(n->data);
            if (!c->name[0] || std::strlen(c->name) >= EM_NAME_SIZE)
                FZ_fail("curve name");
            if (!c->points)
                FZ_fail("curve without a point list");
            if (!c->hidden)
                ++visible;
        }
        if (visible != m->visibleCount)
            FZ_fail("visible count", std::to_string(visible) + " vs " + std::to_string(m->visibleCount));
    }
    CO_writeValue("@MACROActiveTrends.1", (mode & 0x10) ? "#sp;head\n" : "");
    CO_writeValue("@MACROOFTActiveTrends.1", "");
    CO_writeValue("@MACROOFSTActiveTrends.1", "");
    EM_rebuildActiveTrends(m);
    EM_initChartMacro(kNames[mode % 3], chart);
    return 0;
}

FZ_SEEDS
{
    FZ_seed("headed", std::string(1, '\0') + "#sp;hdr\nT1\t0\t100\nT2\t-5\t5\t255,0,0\n");
    FZ_seed("prefix", std::string(1, '\x01') + "#sfc;255,0,0#\tT2\t-5\t5\t255,0,0\n");
    FZ_seed("escapes", std::string(1, '\x04') + "T3\\t1\\t2\\t#00FF00\\nT4\\t0\\t9\\n");
    FZ_seed("bytes", std::string(1, '\x02') + "T5\xA7" "1\xA7" "2\xA2T6\xC2\xA7" "0\xC2\xA7" "1\xC2\xA2");
    FZ_seed("user_fields", std::string(1, '\x05') + "T7\t0\t1\t2\t3\t4\nT7\t0\t1\n");
}
