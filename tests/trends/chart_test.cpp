// Chart geometry, the trend window and the chart containers.
#include "trends/em.h"
#include "trends/igraphic.h"

#include "engine/values/co.h"
#include "engine/view/vm.h"
#include "platform/os.h"
#include "tests/support/chart.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Checks how charts turn values into pixels, how scrolling and zooming move the time window, and
// how charts and their macros share state through named variables. Most tests write
// "@MACRO<name>.<instance>" variables with TC_write, build a chart bound to the same instance and
// then read the ChartObject and its TrendMacro directly. The instance number ties the variables,
// the macro and the chart together, so table-driven tests use a new one for each row. Drawn lines
// are caught by a hook and collected in a shared vector, which has to be emptied before each
// drawing that is checked.
constexpr int64_t kNow = 1700000000;

class ChartTest : public ::testing::Test {
protected:
    void SetUp() override { TC_resetTrendState(kNow); }
    void TearDown() override
    {
        // The hook and the test time are set outside the fixture object, so they would otherwise
        // carry over into the next test.
        IGraphicP_setLineHook(nullptr);
        POS_setTestTime(0);
        POS_setTestClock(0, 0);
    }
};

struct Line {
    int32_t x1, y1, x2, y2;
};
// The hook is a plain function without a context argument, so its results need a place at file
// level.
std::vector<Line> s_lines;
void recordLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2) { s_lines.push_back({x1, y1, x2, y2}); }

TEST_F(ChartTest, SetXRangeAndToPixelFollowDirectionAndDescriptionColumns)
{
    // With descriptions on, the plot loses 4 px plus 36 px for each visible curve: one curve
    // leaves 400 - 4 - 36 = 360 px, two leave 324. The first column shifts the left edge to 10 +
    // 36 + 2 = 48, while the second is taken from the right and leaves it there. The top edge
    // moves down 13 px, from 20 to 33. In reverse the scale is negative and the start of the range
    // lies at the right end, 48 + 360 = 408.
    struct Case {
        int reverse;
        int descr;          // AutoYAxeDescr
        const char* active; // visible curves
        double xScale;
        int32_t pxAtA, pyAtMax; // pixel of (a, yMax)
    };
    // Object at (10, 20), 400 x 200; X range [1000, 1400], Y [0, 100].
    const Case cases[] = {
        {0, 0, "", 1.0, 10, 20},
        {1, 0, "", -1.0, 410, 20},
        {0, 1, "\n", 396.0 / 400, 12, 33},                      // curves, none visible: 4 px taken
        {0, 1, "A\t0\t100\n", 360.0 / 400, 10 + 36 + 2, 33},     // one column left of the plot
        {0, 1, "A\t0\t100\nB\t0\t100\n", 324.0 / 400, 48, 33},  // the second follows the right edge
        {1, 1, "A\t0\t100\n", -360.0 / 400, 48 + 360, 33},
    };
    int instance = 1;
    for (const Case& c : cases) {
        std::string n = std::to_string(instance++);
        TC_write(("@MACROAvailableTrends." + n).c_str(), "A\t0\t100\nB\t0\t100\n");
        // The variables are in place before the chart is made, so the scale set below already
        // takes the columns and the direction into account.
        TC_write(("@MACROActiveTrends." + n).c_str(), c.active);
        TC_write(("@MACROAutoYAxeDescr." + n).c_str(), c.descr ? "1" : "0");
        TC_write(("@MACROReverseDirection." + n).c_str(), c.reverse ? "1" : "0");
        ChartObject* chart = TC_makeChart(("@MACROActiveTrends." + n).c_str(), 10, 20, 400, 200);
        ASSERT_NE(nullptr, chart);
        IGraphicP_setXRange(1000, 1400, chart);
        IGraphicP_setYRange(chart, 0, 100);
        SCOPED_TRACE(n);
        EXPECT_DOUBLE_EQ(c.xScale, chart->xScale);
        EXPECT_DOUBLE_EQ(400, chart->xSpan);
        // In reverse xMin holds the later end of the range, while xSpan stays positive.
        EXPECT_EQ(c.reverse ? 1400 : 1000, chart->xMin);
        int32_t px = 0, py = 0;
        ASSERT_EQ(1, IGraphicP_toPixel(1000, 100, chart, &px, &py));
        EXPECT_EQ(c.pxAtA, px);
        EXPECT_EQ(c.pyAtMax, py);
        EXPECT_GE(chart->xUnitsPerPixel, 1);
    }
}

TEST_F(ChartTest, ToPixelRefusesEmptySpansAndClampsHugeValues)
{
    ChartObject* chart = TC_makeChart(nullptr, 0, 0, 100, 100);
    // A range of 5 to 5 has no width to scale by, so the conversion reports 0 instead of giving a
    // pixel.
    IGraphicP_setXRange(5, 5, chart);
    IGraphicP_setYRange(chart, 0, 10);
    int32_t px = 0, py = 0;
    EXPECT_EQ(0, IGraphicP_toPixel(5, 5, chart, &px, &py));
    IGraphicP_setXRange(0, 10, chart);
    // Pixel rows grow downwards, so a hugely negative value ends at the positive limit, just as a
    // hugely positive time does.
    ASSERT_EQ(1, IGraphicP_toPixel(1e300, -1e300, chart, &px, &py));
    EXPECT_EQ(2147483647, px);
    EXPECT_EQ(2147483647, py);
    IGraphicP_setLineHook(recordLine);
    s_lines.clear();
    // The segment lies exactly on the only value of the empty Y range, yet without a scale nothing
    // may reach the hook.
    IGraphicP_setYRange(chart, 3, 3);
    IGraphicP_drawClippedLine(chart, 1, 3, 9, 3);
    EXPECT_TRUE(s_lines.empty());
}

TEST_F(ChartTest, ClippedSegmentsAreClampedPerCoordinate)
{
    ChartObject* chart = TC_makeChart(nullptr, 0, 0, 101, 101);
    IGraphicP_setXRange(0, 100, chart); // 1.01 px per unit
    IGraphicP_setYRange(chart, 0, 100);
    IGraphicP_setLineHook(recordLine);
    struct Case {
        double x1, y1, x2, y2;
        int drawn;
        Line line;
    };
    // Pixels are cut down to whole numbers: x = 10 gives 10.1, so 10, and y = 10 gives (100 - 10)
    // * 1.01 = 90.9, so 90. A segment is dropped only when both ends lie beyond the same side.
    // Otherwise each coordinate is clamped alone, which may change the slope: (-50, 50) to (50,
    // 150) becomes (0, 50) to (50, 100) and is not cut at the border.
    const Case cases[] = {
        {10, 10, 50, 50, 1, {10, 90, 50, 50}},
        {-20, 10, -5, 50, 0, {}},     // both left of the range
        {120, 10, 150, 50, 0, {}},    // both right
        {10, -5, 50, -1, 0, {}},      // both below
        {10, 105, 50, 200, 0, {}},    // both above
        {-50, 50, 50, 150, 1, {0, 50, 50, 0}},   // each end clamped on its own
        {50, 50, 500, -50, 1, {50, 50, 101, 101}}, // the far ends land on the last pixel
    };
    for (const Case& c : cases) {
        s_lines.clear();
        IGraphicP_drawClippedLine(chart, c.x1, c.y1, c.x2, c.y2);
        // Has to be an ASSERT, because the code below reads s_lines[0].
        ASSERT_EQ(static_cast<size_t>(c.drawn), s_lines.size()) << c.x1 << "," << c.y1;
        if (c.drawn) {
            const Line& l = s_lines[0];
            // The table keeps the unlimited result, 100 * 1.01 = 101, but the last pixel of an
            // object 101 px wide at 0 is 100.
            int32_t lastX = c.line.x2 > 100 ? 100 : c.line.x2, lastY = c.line.y2 > 100 ? 100 : c.line.y2;
            EXPECT_EQ(c.line.x1, l.x1);
            EXPECT_EQ(c.line.y1, l.y1);
            EXPECT_EQ(lastX, l.x2);
            EXPECT_EQ(lastY, l.y2);
        }
    }
}

// A chart bound to @MACRO...<n> with a window [start, start + length].
ChartObject* windowChart(int n, double start, double length, int reverse = 0)
{
    std::string s = std::to_string(n);
    if (reverse)
        TC_write(("@MACROReverseDirection." + s).c_str(), "1");
    ChartObject* chart = TC_makeChart(("@MACROActiveTrends." + s).c_str(), 0, 0, 500, 100);
    EM_setXRange(chart, start, start + length);
    return chart;
}

TEST_F(ChartTest, ScrollAndZoomMoveTheWindowByTheirRules)
{
    struct Case {
        const char* variable;
        const char* value;
        double start, length;
        int reverse;
        double earlier, later; // expected window; earlier < 0: unchanged
        int redraw;
    };
    // The start of the last 100 s window that still ends within a signed 32-bit time.
    const double far = 2147483647.0 - 100;
    // Scroll shifts the window by a percentage of its length: 1 % of 20000 s is 200 s. Near the
    // end the shift is cut, so from far - 50 a scroll of 100 moves only 50 s. Zoom takes half the
    // percentage off each end: 10 % of 1000 s moves both by 50 s. Zooming 15 s by 100 moves each
    // end by just 2 s, since 3 would leave 9 s, below the minimum. Values of 0 or 101 change
    // nothing and ask for no redraw.
    const Case cases[] = {
        {"Scroll", "1", 1e6, 50, 0, 1e6 + 1, 1e6 + 51, 1},            // a shift of 0 becomes 1
        {"Scroll", "1", 1e6, 20000, 0, 1e6 + 200, 1e6 + 20200, 1},
        {"Scroll", "-10", 1e6, 1000, 0, 1e6 - 100, 1e6 + 900, 1},
        {"Scroll", "10", 1e6, 1000, 1, 1e6 - 100, 1e6 + 900, 1},      // reversed: towards earlier times
        {"Scroll", "-10", 1e6, 1000, 1, 1e6 + 100, 1e6 + 1100, 1},
        {"Scroll", "100", far - 100, 100, 0, far, 2147483647.0, 1},   // not past the last second
        {"Scroll", "100", far - 50, 100, 0, far, 2147483647.0, 1},
        {"Scroll", "101", 1e6, 1000, 0, 1e6, 1e6 + 1000, 0},
        {"Scroll", "0", 1e6, 1000, 0, 1e6, 1e6 + 1000, 0},
        {"Zoom", "100", 1e6, 15, 0, 1e6 + 2, 1e6 + 13, 1},             // at least 10 s: 11 s
        {"Zoom", "10", 1e6, 1000, 0, 1e6 + 50, 1e6 + 950, 1},
        {"Zoom", "-10", 1e6, 1000, 0, 1e6 - 50, 1e6 + 1050, 1},
        {"Zoom", "-10", 1e6, 1000, 1, 1e6 - 50, 1e6 + 1050, 1},
        {"Zoom", "-100", 1e6, 2000000000, 0, 1e6, 1e6 + 2000000000, 0}, // the longest window: nothing
        {"Zoom", "0", 1e6, 1000, 0, 1e6, 1e6 + 1000, 0},
    };
    int n = 100;
    for (const Case& c : cases) {
        ChartObject* chart = windowChart(n, c.start, c.length, c.reverse);
        ASSERT_NE(nullptr, chart->macro);
        // Cleared after the chart is built, so that a request seen below can only come from the
        // write.
        VM_view()->redrawRequest = 0;
        std::string name = std::string("@MACRO") + c.variable + "." + std::to_string(n);
        TC_write(name.c_str(), c.value);
        SCOPED_TRACE(name + " " + c.value);
        // A reversed chart keeps the later time in xMin, so the ends are swapped back before
        // comparing.
        double earlier = c.reverse ? chart->xMax : chart->xMin;
        double later = c.reverse ? chart->xMin : chart->xMax;
        EXPECT_DOUBLE_EQ(c.earlier, earlier);
        EXPECT_DOUBLE_EQ(c.later, later);
        EXPECT_EQ(c.redraw, VM_view()->redrawRequest != 0);
        ++n;
    }
    // The window ending at the last second: a further scroll ends as a shift of 0, no redraw.
    ChartObject* chart = windowChart(n, 2147483647.0 - 100, 100);
    VM_view()->redrawRequest = 0;
    // The minimum shift of 1 must not apply here, or the window would pass the last second.
    TC_write(("@MACROScroll." + std::to_string(n)).c_str(), "5");
    EXPECT_DOUBLE_EQ(2147483647.0, chart->xMax);
    EXPECT_EQ(0, VM_view()->redrawRequest);
}

TEST_F(ChartTest, MacrosAreFoundByKindAndInstanceAndReattachRestoresTheWindow)
{
    // The three names share instance 1 and differ only in the part after "@MACRO", which selects
    // the kind; each must get a macro of its own.
    ChartObject* online = TC_makeChart("@MACROActiveTrends.1", 0, 0, 300, 100);
    ChartObject* offline = TC_makeChart("@MACROOFTActiveTrends.1", 0, 0, 300, 100);
    ChartObject* file = TC_makeChart("@MACROOFSTActiveTrends.1", 0, 0, 300, 100);
    ASSERT_TRUE(online->macro && offline->macro && file->macro);
    EXPECT_NE(online->macro, offline->macro);
    EXPECT_EQ(EM_KIND_ONLINE, online->macro->kind);
    EXPECT_EQ(EM_KIND_OFFLINE, offline->macro->kind);
    EXPECT_EQ(EM_KIND_FILE, file->macro->kind);
    // The length of "@MACROOFT", 6 + 3 characters.
    EXPECT_EQ(9, offline->macro->prefixLength);
    EXPECT_STREQ("1", online->macro->instance);
    EXPECT_EQ(online->macro, EM_findMacro(EM_KIND_ONLINE, "1"));
    EXPECT_EQ(nullptr, EM_findMacro(EM_KIND_ONLINE, "2"));

    EM_setXRange(online, 5000, 5600);
    TrendMacro* m = online->macro;
    m->listLoaded = 1;
    // Leaving a view only detaches the chart. The macro stays in the list, so m remains valid and
    // keeps the window for the next visit.
    EM_clearView();
    EXPECT_EQ(nullptr, m->chart);
    ChartObject* again = TC_makeChart("@MACROActiveTrends.1", 0, 0, 300, 100);
    EXPECT_EQ(m, again->macro);
    EXPECT_EQ(again, m->chart);
    EXPECT_DOUBLE_EQ(5000, again->xMin);
    EXPECT_DOUBLE_EQ(5600, again->xMax);
    // The displayed time follows from the window: 5600 - 5000.
    EXPECT_EQ(600, m->displayedTime);
    EXPECT_EQ(1, m->listLoaded); // the new macro's list was loaded again on entry

    // A name without a numeric instance finds its own macro again instead of adding one per visit.
    int32_t before = LL_count(EM_macroList());
    ChartObject* a = TC_makeChart("@MACROActiveTrends.x", 0, 0, 300, 100);
    EM_clearView();
    ChartObject* b = TC_makeChart("@MACROActiveTrends.x", 0, 0, 300, 100);
    EXPECT_EQ(a->macro, b->macro);
    // Two visits, but only one macro more.
    EXPECT_EQ(before + 1, LL_count(EM_macroList()));

    // A new online macro with a displayed time starts at now.
    TC_write("@MACRODisplayedTime.7", "120");
    ChartObject* c = TC_makeChart("@MACROActiveTrends.7", 0, 0, 300, 100);
    EXPECT_DOUBLE_EQ(static_cast<double>(kNow), c->xMin);
    EXPECT_DOUBLE_EQ(static_cast<double>(kNow + 120), c->xMax);

    EM_clearAll();
    EXPECT_EQ(0, LL_count(EM_macroList()));
}

TEST_F(ChartTest, ChartContainersReadTheWindowAndTakeTheSettings)
{
    ChartObject* chart = TC_makeChart("@MACROActiveTrends.3", 0, 0, 300, 100);
    EM_setXRange(chart, 1000000, 1001000);
    char out[CO_VALUE_SIZE];
    ASSERT_EQ(1, CO_readValue("@MACROXMin.3", out));
    EXPECT_STREQ("1000000", out);
    ASSERT_EQ(1, CO_readValue("@MACROONTXMax.3", out)); // the "ONT" form reads the same variable
    EXPECT_STREQ("1001000", out);
    // A marker text that shows whether a call wrote to the buffer. The date form returns 1 and
    // leaves it alone, so 1 means that the name was recognised, not that a text was delivered.
    std::strcpy(out, "kept");
    EXPECT_EQ(1, EM_readChartCO("@MACROXDate[11.3", out));
    EXPECT_STREQ("kept", out);
    EXPECT_EQ(1, EM_readChartCO("@MACROXTime[5.3", out));
    EXPECT_STRNE("kept", out);
    EXPECT_EQ(0, EM_readChartCO("@MACROXMin.4", out)); // no macro for the instance
    EXPECT_EQ(0, EM_readChartCO("@MACROSomething.3", out));

    TrendMacro* m = chart->macro;
    TC_write("@MACROXAutoUpdate.3", "SETAUTO");
    EXPECT_EQ(1, m->autoUpdate);
    EXPECT_STREQ("SETAUTO", CO_getValue("@MACROXAutoUpdate.3")); // settings land in the container too
    TC_write("@MACROXAutoUpdate.3", "MANUAL");
    EXPECT_EQ(0, m->autoUpdate);
    TC_write("@MACROShowGrid.3", "257");
    EXPECT_EQ(1, chart->xGridLines);
    EXPECT_EQ(1, chart->yTicks);
    // 2 leaves the X grid lines on after 257; only the 0 below switches them off.
    TC_write("@MACROShowGrid.3", "2");
    EXPECT_EQ(1, chart->xGridLines);
    TC_write("@MACROShowGrid.3", "0");
    EXPECT_EQ(0, chart->xGridLines);
    TC_write("@MACROMaxStoreTime.3", "60");
    // The poll period is rounded up to whole seconds and one point is added: 1000 ms gives 60 / 1
    // + 1 = 61 points, 1500 ms counts as 2 s and gives 31.
    EXPECT_EQ(60 / ((VM_view()->pollPeriod + 999) / 1000) + 1, static_cast<int32_t>(m->maxPoints));
    // An update time of 1 is stored as 0, whereas 5 is kept as it is.
    TC_write("@MACROUpdateTime.3", "1");
    EXPECT_EQ(0u, m->updateTime);
    TC_write("@MACROUpdateTime.3", "5");
    EXPECT_EQ(5u, m->updateTime);
    TC_write("@MACRODisplayedTime.3", "77");
    EXPECT_EQ(77, m->displayedTime);
    // XMin itself is an ordinary container: the chart painter's repaints read it.
    TC_write("@MACROXMin.3", "2000000");
    // The write changes the variable but does not move the window of the chart.
    EXPECT_DOUBLE_EQ(1000000, chart->xMin);
}

TEST_F(ChartTest, ShowGridAtCreationOnlySwitchesOn)
{
    TC_write("@MACROShowGrid.5", "0");
    // Made without a name, so that the grid can be switched on by hand before the macro is
    // attached.
    ChartObject* chart = TC_makeChart(nullptr, 0, 0, 300, 100);
    chart->xGridLines = 1;
    EM_initChartMacro("@MACROActiveTrends.5", chart);
    // The stored "0" must not clear a grid that the chart already has, unlike a "0" written while
    // the chart is attached.
    EXPECT_EQ(1, chart->xGridLines);
    TC_write("@MACROShowGrid.6", "1");
    ChartObject* other = TC_makeChart("@MACROActiveTrends.6", 0, 0, 300, 100);
    EXPECT_EQ(1, other->yGridLines);
}

} // namespace
