// Curve-list texts, points, clearing and fitting the window to the points.
#include "trends/em.h"
#include "trends/igraphic.h"

#include "engine/values/co.h"
#include "platform/os.h"
#include "runtime/mem.h"
#include "tests/support/chart.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks how curve-list texts become curves, how the active list orders and hides them, and how
// points are stored, cleared and used to set the time window. The fixture writes an available list
// and builds a chart on it; the tests then change variables or add points and inspect the curve
// list of the macro directly. Points of the offline and file charts share heap 3, which ties the
// lifetime of their data together, while the online chart keeps its points when those are cleared.
constexpr int64_t kNow = 1700000000;

class CurvesTest : public ::testing::Test {
protected:
    void SetUp() override { TC_resetTrendState(kNow); }
    void TearDown() override
    {
        POS_setTestTime(0);
        POS_setTestClock(0, 0);
    }
    // Counts the instances within one test: the first chart is ".1", the second ".2". The tests
    // below write these names out, so the order of the chartWith calls matters.
    int next = 1;
    // A chart whose AvailableTrends. text is the given one.
    ChartObject* chartWith(const std::string& available, const std::string& prefix = "@MACRO")
    {
        std::string n = std::to_string(next++);
        TC_write((prefix + "AvailableTrends." + n).c_str(), available.c_str());
        return TC_makeChart((prefix + "ActiveTrends." + n).c_str(), 0, 0, 300, 100);
    }
};

// The pointers are borrowed from the macro's list. Fetch them again after a changed text has been
// parsed, since that can reorder the list.
std::vector<const TrendCurve*> curvesOf(const ChartObject* chart)
{
    std::vector<const TrendCurve*> out;
    for (ListNode* n = chart->macro->curves.first; n; n = n->next)
        out.push_back(static_cast<const TrendCurve*>(n->data));
    return out;
}

TEST_F(CurvesTest, TheParserReadsEveryLineForm)
{
    struct Case {
        const char* text;
        const char* name; // the first curve
        double min, max;
        uint32_t colour; // ~0u: the next automatic colour
        size_t count;
    };
    // Colours are stored with red in the lowest byte, so "255,0,0" becomes 0x0000FF. The bytes A7
    // and A2 stand for tab and line feed, alone or with a C2 before them as in UTF-8. The literals
    // are split after such a byte because a hex escape would swallow the digit that follows.
    const Case cases[] = {
        {"#sp;hdr\nT1\t0\t100\n", "T1", 0, 100, ~0u, 1},
        {"#sp;hdr\nT1\t0\t100", "T1", 0, 100, 0, 1},               // no last line feed: no colour
        {"#sfc;255,0,0#\tT2\t-5\t5\t255,0,0\n", "T2", -5, 5, 0x0000FF, 1},
        {"T3\\t1\\t2\\t#00FF00\\nT4\\t0\\t9\\n", "T3", 1, 2, 0x00FF00, 2}, // escapes
        {"T5\xA7" "1\xA7" "2\xA7" "3\xA2T6\xA7" "0\xA7" "1\xA2", "T5", 1, 2, 3, 2},
        {"T7\xC2\xA7" "1\xC2\xA7" "2\xC2\xA7" "4\xC2\xA2" "T8\xC2\xA7" "0\xC2\xA7" "1", "T7", 1, 2, 4, 2},
        {"\t5\t6\n\nT9\t-1\t1\t7\n", "T9", -1, 1, 7, 1},             // empty names are ignored
        {"#sp\tH\t0\t1\t1\nX\t0\t1\t1\n", "H", 0, 1, 1, 2},          // "#sp" without ';' is no header
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ChartObject* chart = chartWith(c.text);
        ASSERT_NE(nullptr, chart->macro);
        std::vector<const TrendCurve*> curves = curvesOf(chart);
        ASSERT_EQ(c.count, curves.size());
        EXPECT_STREQ(c.name, curves[0]->name);
        EXPECT_DOUBLE_EQ(c.min, curves[0]->min);
        EXPECT_DOUBLE_EQ(c.max, curves[0]->max);
        // The automatic colour continues from curves parsed earlier, so any of the three is right
        // here.
        if (c.colour == ~0u) {
            EXPECT_TRUE(curves[0]->colour == 0xFF0000 || curves[0]->colour == 0x00FF00
                        || curves[0]->colour == 0x0000FF);
        } else {
            EXPECT_EQ(c.colour, curves[0]->colour);
        }
        // No active list has been written: the curves have no line in it, yet they count as
        // visible.
        EXPECT_EQ(-1, curves[0]->lineNumber);
        EXPECT_EQ(0, curves[0]->hidden);
    }
    // The automatic colours step through blue, green and red.
    ChartObject* chart = chartWith("A\t0\t1\nB\t0\t1\nC\t0\t1\nD\t0\t1\n");
    std::vector<const TrendCurve*> curves = curvesOf(chart);
    ASSERT_EQ(4u, curves.size());
    uint32_t order[3] = {0xFF0000, 0x00FF00, 0x0000FF};
    // Finds where the cycle stands and checks the steps from there: starting with green, the four
    // curves must be green, red, blue and green.
    int start = curves[0]->colour == order[0] ? 0 : (curves[0]->colour == order[1] ? 1 : 2);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(order[(start + i) % 3], curves[i]->colour) << i;
}

TEST_F(CurvesTest, TheActiveListShowsOrdersAndMirrorsItsCells)
{
    ChartObject* chart = chartWith("A\t0\t1\t1\nB\t0\t1\t2\nC\t0\t1\t3\n");
    TrendMacro* m = chart->macro;
    // Names C before A and leaves out B. B must then be hidden and come first, followed by C and A
    // in the order of the text, with their ranges and colours taken from it.
    TC_write("@MACROActiveTrends.1", "C\t-1\t1\t#0000FF\nA\t5\t6\t9\n");
    EM_initChartMacro("@MACROActiveTrends.1", chart);
    std::vector<const TrendCurve*> curves = curvesOf(chart);
    ASSERT_EQ(3u, curves.size());
    EXPECT_STREQ("B", curves[0]->name);
    EXPECT_EQ(1, curves[0]->hidden);
    EXPECT_STREQ("C", curves[1]->name);
    EXPECT_EQ(1, curves[1]->lineNumber);
    EXPECT_EQ(0xFF0000u, curves[1]->colour);
    EXPECT_STREQ("A", curves[2]->name);
    EXPECT_DOUBLE_EQ(5, curves[2]->min);
    EXPECT_EQ(2, m->visibleCount);
    // The cells are numbered from 1 as [line][column]: column 1 is the name, 2 the minimum, 3 the
    // maximum and 4 the colour.
    EXPECT_STREQ("C", CO_getValue("@MACROActiveTrends[1][1].1"));
    EXPECT_STREQ("9", CO_getValue("@MACROActiveTrends[2][4].1"));

    // An unchanged text is not parsed again: a hand-made change survives the next draw.
    const_cast<TrendCurve*>(curves[2])->min = 42;
    EM_initChartMacro("@MACROActiveTrends.1", chart);
    EXPECT_DOUBLE_EQ(42, curves[2]->min);

    // The writer takes each field from its cell container (here the mirrored texts, one changed).
    TC_write("@MACROActiveTrends[2][3].1", "77");
    // The minimum comes out as 5 and not as the 42 set by hand, because the cell wins over the
    // field. Colour 9 has only its lowest byte set, so the header reads 9,0,0.
    EM_rebuildActiveTrends(m);
    EXPECT_STREQ("#sfc;0,0,255#\tC\t-1\t1\t#0000FF\t\n#sfc;9,0,0#\tA\t5\t77\t9\t\n",
                 CO_getValue("@MACROActiveTrends.1"));
    // Curves without cells write their own fields; a headed text keeps its first line.
    ChartObject* plain = chartWith("P\t-2.5\t1e6\t1,2,3\n");
    TC_write("@MACROActiveTrends.2", "x");
    EM_rebuildActiveTrends(plain->macro);
    // Numbers are formatted anew, so 1e6 comes back as 1E+06, while the colour keeps its own
    // spelling.
    EXPECT_STREQ("#sfc;1,2,3#\tP\t-2.5\t1E+06\t1,2,3\t\n", CO_getValue("@MACROActiveTrends.2"));
    TC_write("@MACROActiveTrends.1", "#sp;head\xA2" "C\t0\t1\n");
    EM_rebuildActiveTrends(m);
    std::string text = CO_getValue("@MACROActiveTrends.1");
    // The A2 byte that ended the header line comes back as a line feed.
    EXPECT_EQ(0u, text.find("#sp;head\n#sfc;"));
}

TEST_F(CurvesTest, PointsStayInTimeOrder)
{
    ChartObject* chart = chartWith("A\t0\t1\n", "@MACROOFT");
    TrendMacro* m = chart->macro;
    TrendCurve* c = EM_findCurve(chart, "A");
    ASSERT_NE(nullptr, c);
    EXPECT_EQ(1, EM_addPoint(c, m, 0, 0, 5));             // time 0: accepted, not stored
    EXPECT_EQ(1, EM_addPoint(c, m, EM_STATE_BIT, 0, 5));  // bit 31 ignored
    EXPECT_EQ(0, LL_count(c->points));
    EXPECT_EQ(1, EM_addPoint(c, m, 10, 0, 1));
    EXPECT_EQ(1, EM_addPoint(c, m, 30, 0, 3));
    EXPECT_EQ(1, EM_addPoint(c, m, 20, 0, 2));
    EXPECT_EQ(1, EM_addPoint(c, m, 20, 0, 22));            // the same sample: only its value
    // Bit 31 does not count for the order but does count for identity, so this point is kept
    // beside the plain one at 20 and comes after it.
    EXPECT_EQ(1, EM_addPoint(c, m, 20 | EM_STATE_BIT, 0, 4)); // a state point is another point
    EXPECT_EQ(1, EM_addPoint(c, m, 30, 1, 5));             // another high word too
    std::vector<std::pair<uint32_t, double>> got;
    for (ListNode* n = c->points->first; n; n = n->next) {
        auto* p = static_cast<TrendPoint*>(n->data);
        got.push_back({p->time, p->value});
    }
    std::vector<std::pair<uint32_t, double>> want = {
        {10, 1}, {20, 22}, {20 | EM_STATE_BIT, 4}, {30, 3}, {30, 5}};
    EXPECT_EQ(want, got);
    EXPECT_DOUBLE_EQ(1, EM_findPointAtTime(c, 5)->value);   // all later: the first
    // The last point at or before the time is returned. At 25 that is the state point at 20, whose
    // value is 4.
    EXPECT_DOUBLE_EQ(4, EM_findPointAtTime(c, 25)->value);
    EXPECT_DOUBLE_EQ(5, EM_findPointAtTime(c, 99)->value);

    // Sorting brings shuffled data back in order.
    auto* first = static_cast<TrendPoint*>(c->points->first->data);
    // Changing the time in place, from 10 to 99, breaks the order without going through
    // EM_addPoint.
    first->time = 99;
    EXPECT_EQ(1, EM_sortPoints(c));
    EXPECT_EQ(99u, static_cast<TrendPoint*>(c->points->last->data)->time);
    // 0 reports that the points were in order already.
    EXPECT_EQ(0, EM_sortPoints(c));
}

TEST_F(CurvesTest, ClearingTheLogsOfOneHeap3ChartEmptiesTheOthers)
{
    ChartObject* a = chartWith("A\t0\t1\n", "@MACROOFT");
    ChartObject* b = chartWith("B\t0\t1\n", "@MACROOFST");
    ChartObject* online = chartWith("C\t0\t1\n");
    TrendCurve* ca = EM_findCurve(a, "A");
    TrendCurve* cb = EM_findCurve(b, "B");
    TrendCurve* cc = EM_findCurve(online, "C");
    EM_addPoint(ca, a->macro, 100, 0, 1);
    EM_addPoint(cb, b->macro, 100, 0, 1);
    EM_addPoint(cc, online->macro, 100, 0, 1);
    a->macro->bufferFull = 1;
    // Clearing one offline chart also empties the file chart, because both keep their points in
    // heap 3. The online curve must keep its point.
    EM_clearLogs(a);
    EXPECT_EQ(0, a->macro->bufferFull);
    EXPECT_EQ(0, LL_count(ca->points));
    EXPECT_EQ(0, LL_count(cb->points));
    EXPECT_EQ(1, LL_count(cc->points));

    // A reset of heap 3 by someone else (the event lists) drops what the charts kept there.
    EM_addPoint(cb, b->macro, 200, 0, 1);
    ASSERT_EQ(1, LL_count(cb->points));
    MU_clearHeap3();
    // The point at 200 went with the heap, so the list has to be emptied before the new point is
    // linked in. A count of 1 and the time 300 show that no old node is left.
    EXPECT_EQ(1, EM_addPoint(cb, b->macro, 300, 0, 2));
    EXPECT_EQ(1, LL_count(cb->points));
    EXPECT_EQ(300u, static_cast<TrendPoint*>(cb->points->first->data)->time);
}

TEST_F(CurvesTest, TheWindowFitsThePoints)
{
    ChartObject* chart = chartWith("A\t0\t1\nB\t0\t1\n", "@MACROOFT");
    TrendMacro* m = chart->macro;
    EM_addPoint(EM_findCurve(chart, "A"), m, 1000000, 0, 1);
    EM_addPoint(EM_findCurve(chart, "A"), m, 1000500, 0, 1);
    EM_addPoint(EM_findCurve(chart, "B"), m, 1000900, 0, 1);
    // The window runs from the earliest to the latest point over all curves, so its start comes
    // from A and its end from B.
    EM_autoAdjustXRange(m);
    EXPECT_DOUBLE_EQ(1000000, chart->xMin);
    EXPECT_DOUBLE_EQ(1000900, chart->xMax);
    // The delta is in milliseconds and counts back from the latest point: 60000 is 60 s, so the
    // window starts at 1000900 - 60 = 1000840.
    TC_write("@MACROOFTXAutoAdjustDelta.1", "60000");
    EM_autoAdjustXRange(m);
    EXPECT_DOUBLE_EQ(1000840, chart->xMin);
    EXPECT_DOUBLE_EQ(1000900, chart->xMax);
}

} // namespace
