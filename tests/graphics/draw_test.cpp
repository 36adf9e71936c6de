// Drawing primitives and styled drawing, probed pixel by pixel in the memory bitmap (headless).
#include "graphics/draw.h"

#include "engine/view/vm.h"
#include "graphics/font.h"
#include "graphics/gw.h"
#include "platform/gdi.h"
#include "platform/window.h"
#include "runtime/cfg_keys.h"
#include "runtime/err.h"
#include "trends/igraphic.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int32_t kWhite = 0xFFFFFF;
constexpr int32_t kRed = 0x0000FF;
constexpr int32_t kBlue = 0xFF0000;
constexpr int32_t kGreen = 0x00FF00;

struct PixelRun {
    int32_t from, to;  // inclusive
};

class DrawTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PW_withdrawSurface();
        GW_testReset();
        ERR_testReset();
        g_cfg.set_width = 0;
        g_cfg.set_height = 0;
        g_cfg.bg_color[0] = '\0';
        VM_view()->pageSizeFixed = 0;
        VM_view()->dialogKind = 0;
        surface(200, 100);
    }
    void TearDown() override
    {
        GW_testReset();
        VM_view()->pageSizeFixed = 0;
        *IGraphicP_pen() = IGraphicP_Pen{0x000000, 0, 1};
    }

    // A white memory bitmap of w x h as the drawing DC.
    void surface(int32_t w, int32_t h)
    {
        GW_testReset();
        GW_state()->pageWidth = w;
        GW_state()->pageHeight = h;
        GW_BeginRedraw();
        ASSERT_NE(GW_state()->drawDc, nullptr);
        width = w;
        height = h;
    }
    int32_t at(int32_t x, int32_t y) const { return PG_getPixel(GW_state()->drawDc, x, y); }
    bool set(int32_t x, int32_t y) const { return at(x, y) != kWhite; }
    // Any of the 3 x 3 pixels around (x, y) drawn.
    bool near(int32_t x, int32_t y) const
    {
        for (int32_t dy = -1; dy <= 1; dy++)
            for (int32_t dx = -1; dx <= 1; dx++)
                if (set(x + dx, y + dy))
                    return true;
        return false;
    }
    // The drawn runs of a row (horizontal) or a column between from and to.
    std::vector<PixelRun> runs(bool row, int32_t line, int32_t from, int32_t to) const
    {
        std::vector<PixelRun> out;
        for (int32_t p = from; p <= to; p++) {
            if (!(row ? set(p, line) : set(line, p)))
                continue;
            if (!out.empty() && out.back().to == p - 1)
                out.back().to = p;
            else
                out.push_back(PixelRun{p, p});
        }
        return out;
    }
    std::string text(const std::vector<PixelRun>& r) const
    {
        std::string s;
        for (const PixelRun& run : r)
            s += std::to_string(run.from) + "-" + std::to_string(run.to) + " ";
        return s;
    }
    int32_t drawnCount() const
    {
        int32_t n = 0;
        for (int32_t y = 0; y < height; y++)
            for (int32_t x = 0; x < width; x++)
                n += set(x, y);
        return n;
    }
    // Rows of the box that hold any drawn pixel.
    std::vector<int32_t> inkRows(int32_t x, int32_t w) const
    {
        std::vector<int32_t> rows;
        for (int32_t y = 0; y < height; y++)
            for (int32_t px = x; px < x + w; px++)
                if (set(px, y)) {
                    rows.push_back(y);
                    break;
                }
        return rows;
    }

    int32_t width = 0, height = 0;
};

std::string runText(std::initializer_list<PixelRun> r)
{
    std::string s;
    for (const PixelRun& run : r)
        s += std::to_string(run.from) + "-" + std::to_string(run.to) + " ";
    return s;
}

TEST_F(DrawTest, LinesRectanglesAndA3DFrameMeetAtTheirEndPixels)
{
    GW_DrawLine(2, 3, 10, 3, kRed);
    EXPECT_EQ(text(runs(true, 3, 0, 20)), runText({{2, 10}}));
    GW_DrawLine(5, 20, 5, 12, kRed);  // upwards: both ends too
    EXPECT_EQ(text(runs(false, 5, 10, 25)), runText({{12, 20}}));

    GW_SetColor(kBlue);
    GW_DrawRect(30, 5, 6, 4);
    EXPECT_EQ(text(runs(true, 5, 28, 40)), runText({{30, 35}}));
    EXPECT_EQ(text(runs(true, 8, 28, 40)), runText({{30, 35}}));
    EXPECT_EQ(text(runs(false, 30, 3, 12)), runText({{5, 8}}));
    EXPECT_EQ(text(runs(false, 35, 3, 12)), runText({{5, 8}}));
    EXPECT_FALSE(set(32, 6));

    // A raised frame: white top and left edges, grey then black bottom and right ones; the later
    // lines own the corners they reach.
    DRAW_fillRectColor(kGreen, 60, 10, 20, 12);
    const int32_t x = 60, y = 10, w = 20, h = 12;
    GW_DrawLine(x, y, x + w - 1, y, kWhite);
    GW_DrawLine(x, y, x, y + h - 1, kWhite);
    GW_DrawLine(x + 1, y + h - 2, x + w - 2, y + h - 2, 0x808080);
    GW_DrawLine(x + w - 2, y + 1, x + w - 2, y + h - 2, 0x808080);
    GW_DrawLine(x, y + h - 1, x + w - 1, y + h - 1, 0x000000);
    GW_DrawLine(x + w - 1, y, x + w - 1, y + h - 1, 0x000000);
    EXPECT_EQ(at(x, y), kWhite);
    EXPECT_EQ(at(x, y + h - 1), 0x000000);
    EXPECT_EQ(at(x + w - 1, y), 0x000000);
    EXPECT_EQ(at(x + w - 2, y + h - 2), 0x808080);
    EXPECT_EQ(at(x + w - 2, y + 1), 0x808080);
    EXPECT_EQ(at(x + 1, y + 1), kGreen);
}

TEST_F(DrawTest, StyledLineTypesAndWidths)
{
    struct Case {
        const char* what;
        int32_t type, width;
        std::vector<int32_t> rows;  // rows covered by the parallel lines
        std::string runs;           // the runs of each of those rows
    };
    const Case cases[] = {
        {"dash w1", 1, 1, {20}, runText({{0, 5}, {13, 18}, {26, 31}, {39, 40}})},
        {"dot w1", 2, 1, {20}, runText({{0, 1}, {5, 6}, {10, 11}, {15, 16}, {20, 21}, {25, 26}, {30, 31}, {35, 36}, {40, 40}})},
        {"dash-dot w1", 3, 1, {20}, runText({{0, 5}, {8, 9}, {12, 17}, {20, 21}, {24, 29}, {32, 33}, {36, 40}})},
        {"dash-dot-dot w1", 4, 1, {20}, runText({{0, 5}, {8, 9}, {12, 13}, {16, 21}, {24, 25}, {28, 29}, {32, 37}, {40, 40}})},
        {"dash w2", 1, 2, {20, 21}, runText({{0, 11}, {25, 36}})},
        {"dash-dot w2", 3, 2, {20, 21}, runText({{0, 11}, {15, 18}, {22, 33}, {37, 40}})},
        {"solid w3", 0, 3, {19, 20, 21}, runText({{0, 40}})},
        {"solid w4", 0, 4, {19, 20, 21, 22}, runText({{0, 40}})},
        {"unknown type is solid", 6, 2, {20, 21}, runText({{0, 40}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        surface(200, 100);
        DRAW_line(0, 20, 40, 20, c.type, kRed, c.width, 0);
        for (int32_t row : c.rows)
            EXPECT_EQ(text(runs(true, row, 0, 60)), c.runs) << "row " << row;
        EXPECT_TRUE(runs(true, c.rows.front() - 1, 0, 60).empty());
        EXPECT_TRUE(runs(true, c.rows.back() + 1, 0, 60).empty());
    }

    // Along y the parallel lines are columns; the left-to-right flag keeps a line drawn upwards
    // the same as downwards.
    surface(200, 100);
    DRAW_line(10, 40, 10, 0, 1, kRed, 2, 0);
    for (int32_t column : {10, 11})
        EXPECT_EQ(text(runs(false, column, 0, 60)), runText({{0, 11}, {25, 36}})) << column;
    EXPECT_TRUE(runs(false, 9, 0, 60).empty());
}

TEST_F(DrawTest, ArrowHeadsAtEitherEnd)
{
    // Width 1, (0, 20) to (100, 20), both marks: 16-pixel heads at 20 degrees either side.
    DRAW_line(0, 20, 100, 20, 0, kRed, 1, DRAW_MARK_START | DRAW_MARK_END);
    EXPECT_TRUE(set(0, 20));
    EXPECT_TRUE(set(15, 15));
    EXPECT_TRUE(set(15, 25));
    EXPECT_FALSE(set(16, 15));
    EXPECT_FALSE(set(15, 14));
    EXPECT_FALSE(set(5, 23));  // outside the head near its tip
    EXPECT_TRUE(set(100, 20));
    EXPECT_TRUE(set(85, 15));
    EXPECT_TRUE(set(85, 25));
    EXPECT_FALSE(set(84, 15));
    EXPECT_EQ(text(runs(true, 20, 0, 110)), runText({{0, 100}}));
    EXPECT_TRUE(runs(true, 19, 17, 83).empty());  // the shaft is one row

    // A vertical line downwards with the end mark: tip at the end point, base 15 rows above.
    DRAW_line(150, 10, 150, 70, 0, kBlue, 1, DRAW_MARK_END);
    EXPECT_EQ(at(150, 70), kBlue);
    EXPECT_EQ(at(145, 55), kBlue);
    EXPECT_EQ(at(155, 55), kBlue);
    EXPECT_FALSE(set(144, 55));
    EXPECT_FALSE(set(156, 55));
    EXPECT_FALSE(set(150, 71));
    EXPECT_FALSE(set(145, 15));  // no head at the start

    // A polyline of three segments: the start mark on the first, the end mark on the last only.
    surface(200, 100);
    const int16_t xs[] = {10, 60, 60, 110};
    const int16_t ys[] = {10, 10, 60, 60};
    DRAW_polyline(xs, ys, 4, 0, 20, kRed, 0, 1, DRAW_MARK_START | DRAW_MARK_END);
    EXPECT_TRUE(set(25, 25));   // start head around (10, 30)
    EXPECT_TRUE(set(95, 75));   // end head around (110, 80)
    EXPECT_FALSE(set(46, 26));  // inside where a head at the first segment's end would be
    EXPECT_FALSE(set(74, 76));  // inside where a head at the last segment's start would be
}

TEST_F(DrawTest, StyledRectanglesAreRunsOfTheLineWidth)
{
    // Dash-dot, width 1: 6-pixel dashes and 2-pixel dots, each followed by a 2-pixel gap.
    DRAW_styledRect(3, 1, 10, 10, 40, 20, kRed);
    const std::string along = runText({{10, 15}, {18, 19}, {22, 27}, {30, 31}, {34, 39}, {42, 43}, {46, 49}});
    EXPECT_EQ(text(runs(true, 10, 0, 60)), along);
    EXPECT_EQ(text(runs(true, 29, 11, 48)), runText({{11, 15}, {18, 19}, {22, 27}, {30, 31}, {34, 39}, {42, 43}, {46, 48}}));
    // The columns meet the bottom edge's first and last run (the last with the closing square).
    EXPECT_EQ(text(runs(false, 10, 5, 35)), runText({{10, 15}, {18, 19}, {22, 27}, {29, 29}}));
    EXPECT_EQ(text(runs(false, 49, 5, 35)), runText({{10, 15}, {18, 19}, {22, 27}, {29, 29}}));
    EXPECT_FALSE(set(20, 15));

    // Solid, width 3: three-pixel edges inside the rectangle.
    surface(200, 100);
    DRAW_rect(10, 10, 40, 20, kBlue, 0, 3);
    for (int32_t row : {10, 11, 12, 27, 28, 29})
        EXPECT_EQ(text(runs(true, row, 0, 60)), runText({{10, 49}})) << row;
    EXPECT_EQ(text(runs(true, 13, 0, 60)), runText({{10, 12}, {47, 49}}));

    // Width 0 and 1 of type 0 are the one-pixel outline; a dotted width 0 is a dotted width 1.
    surface(200, 100);
    DRAW_styledRect(0, 0, 10, 10, 40, 20, kRed);
    EXPECT_EQ(text(runs(true, 13, 0, 60)), runText({{10, 10}, {49, 49}}));
    DRAW_styledRect(2, 0, 100, 10, 20, 10, kRed);
    EXPECT_EQ(text(runs(true, 10, 95, 125)), runText({{100, 101}, {105, 106}, {110, 111}, {115, 116}, {119, 119}}));
}

TEST_F(DrawTest, RoundedRectangleHasSolidCornersAndStyledEdges)
{
    // Dashed, width 2, corner diameter 10 at (20, 20, 60, 40).
    const int32_t x = 20, y = 20;
    DRAW_roundRect(1, kRed, 2, x, y, 60, 40, 10);
    // Corner strokes at A = (int)sqrt(i (10 - i)): 0, 3, 4, 4, 4 for i = 0..4.
    EXPECT_TRUE(set(x + 5, y));
    EXPECT_TRUE(set(x + 2, y + 1));
    EXPECT_TRUE(set(x + 1, y + 2));
    EXPECT_TRUE(set(x + 1, y + 4));
    EXPECT_TRUE(set(x, y + 5));
    EXPECT_TRUE(set(x + 60 - 2, y + 1));
    EXPECT_TRUE(set(x + 2, y + 40 - 1));
    EXPECT_FALSE(set(x, y));
    EXPECT_FALSE(set(x + 1, y + 1));
    // The top edge: dashes of 12 from x + r with gaps of 13.
    EXPECT_TRUE(set(x + 16, y));
    EXPECT_FALSE(set(x + 20, y));
    EXPECT_FALSE(set(x + 29, y));
    EXPECT_TRUE(set(x + 30, y));

    // Solid width 1 is the platform's rounded rectangle.
    surface(200, 100);
    DRAW_roundRect(0, kBlue, 1, 20, 20, 60, 40, 10);
    EXPECT_EQ(at(50, 20), kBlue);
    EXPECT_FALSE(set(50, 40));
}

TEST_F(DrawTest, EllipsePixelsAndRings)
{
    // Solid, width 1: (cx +- i, cy +- (int)(sin(acos(i / rx)) ry)) around (30, 20), radii 20, 10.
    DRAW_ellipse(0, 10, 10, 40, 20, kRed, 1);
    for (auto [px, py] : {std::pair{50, 20}, {10, 20}, {30, 30}, {30, 10}, {40, 28}, {20, 12}, {40, 12}})
        EXPECT_TRUE(set(px, py)) << px << "," << py;
    EXPECT_FALSE(set(30, 20));
    EXPECT_FALSE(set(40, 27));

    // Dashed, width 1: the first run covers the columns within 3 of the right end, then a gap of
    // 7 columns, runs of 7 columns.
    surface(200, 100);
    DRAW_ellipse(1, 10, 10, 40, 20, kBlue, 1);
    EXPECT_TRUE(set(47, 25));   // j = 17
    EXPECT_FALSE(set(45, 26));  // j = 15, in the gap
    EXPECT_FALSE(set(45, 14));
    EXPECT_TRUE(set(38, 29));   // j = 8, in the second run
    EXPECT_TRUE(set(38, 11));

    // Dash-dot draws as dots, dash-dot-dot as dashes.
    auto image = [&](int32_t type) {
        surface(200, 100);
        DRAW_ellipse(type, 10, 10, 80, 60, kRed, 2);
        std::vector<int32_t> pixels;
        for (int32_t py = 0; py < height; py++)
            for (int32_t px = 0; px < width; px++)
                pixels.push_back(at(px, py));
        return pixels;
    };
    EXPECT_EQ(image(3), image(2));
    EXPECT_EQ(image(4), image(1));
    EXPECT_NE(image(1), image(2));

    // Width 3: three concentric rings.
    surface(200, 100);
    DRAW_ellipse(0, 10, 10, 80, 60, kRed, 3);
    EXPECT_EQ(text(runs(true, 40, 85, 95)), runText({{88, 90}}));
}

TEST_F(DrawTest, ArcsSolidDashedAndWhole)
{
    surface(200, 200);
    GW_DrawArc(kRed, 40, 100, 100, 0.0f, 90.0f, 0, 1);
    EXPECT_TRUE(near(140, 100));
    EXPECT_TRUE(near(128, 72));  // 45 degrees: up and to the right
    EXPECT_TRUE(near(100, 60));
    EXPECT_FALSE(near(60, 100));
    EXPECT_FALSE(near(128, 128));

    // Width 3 dashes: 12-pixel dashes (17.2 degrees) and equal gaps from the start angle.
    surface(200, 200);
    GW_DrawArc(kRed, 40, 100, 100, 0.0f, 180.0f, 1, 3);
    auto onCircle = [&](double degrees) {
        const double a = degrees * 3.14159265358979 / 180.0;
        return near(100 + static_cast<int32_t>(std::lround(std::cos(a) * 40)),
                    100 - static_cast<int32_t>(std::lround(std::sin(a) * 40)));
    };
    EXPECT_TRUE(onCircle(8.6));
    EXPECT_FALSE(onCircle(25.8));
    EXPECT_TRUE(onCircle(43.0));
    EXPECT_FALSE(onCircle(60.2));
    EXPECT_FALSE(onCircle(270.0));

    // A negative sweep runs clockwise; 360 is the whole circle; other types draw nothing.
    surface(200, 200);
    GW_DrawArc(kRed, 40, 100, 100, 0.0f, -90.0f, 0, 1);
    EXPECT_TRUE(near(128, 128));
    EXPECT_FALSE(near(128, 72));
    surface(200, 200);
    GW_DrawArc(kRed, 40, 100, 100, 30.0f, 360.0f, 0, 1);
    EXPECT_TRUE(set(140, 100));
    EXPECT_TRUE(set(60, 100));
    EXPECT_TRUE(set(100, 140));
    surface(200, 200);
    GW_DrawArc(kRed, 40, 100, 100, 0.0f, 90.0f, 3, 1);
    EXPECT_EQ(drawnCount(), 0);

    // DRAW_arc takes colour, type and width from the curve-script pen.
    surface(200, 200);
    *IGraphicP_pen() = IGraphicP_Pen{kBlue, 0, 1};
    DRAW_arc(100, 100, 40, 0.0f, 90.0f);
    EXPECT_TRUE(near(140, 100));
    surface(200, 200);
    *IGraphicP_pen() = IGraphicP_Pen{kBlue, 8, 1};
    DRAW_arc(100, 100, 40, 0.0f, 90.0f);
    EXPECT_EQ(drawnCount(), 0);
}

TEST_F(DrawTest, ShapePrimitives)
{
    GW_SetPixel(kRed, 3, 4);
    EXPECT_EQ(at(3, 4), kRed);

    GW_SetColor(kBlue);
    GW_FillRect(10, 10, 5, 3);  // right and bottom edge left out
    EXPECT_EQ(text(runs(true, 10, 5, 20)), runText({{10, 14}}));
    EXPECT_EQ(text(runs(false, 10, 5, 20)), runText({{10, 12}}));

    GW_FillEllipse(kRed, 30, 10, 20, 20);
    EXPECT_EQ(at(40, 20), kRed);
    GW_DrawEllipse(kGreen, 60, 10, 20, 20);
    EXPECT_FALSE(set(70, 20));
    EXPECT_TRUE(near(70, 10));
    GW_DrawEllipseEx(0, 1, kRed, 90, 10, 20, 20, kBlue, 0);  // fill only, no border
    EXPECT_EQ(at(100, 20), kBlue);
    for (int32_t py = 5; py < 35; py++)
        for (int32_t px = 85; px < 115; px++)
            EXPECT_NE(at(px, py), kRed) << px << "," << py;
    GW_DrawEllipseEx(0, 0, kRed, 120, 10, 20, 20, kBlue, 0);  // neither: nothing
    EXPECT_FALSE(set(130, 10));
    GW_SetColor(kGreen);
    GW_FillRoundRect(6, 150, 10, 20, 20);
    EXPECT_EQ(at(160, 20), kGreen);

    // Polygons: the offset applies to every point; one point is one pixel.
    const int16_t xs[] = {0, 20, 20, 0};
    const int16_t ys[] = {0, 0, 20, 0 + 20};
    GW_FillPolygon(xs, ys, 4, 10, 50, kRed);
    EXPECT_EQ(at(20, 60), kRed);
    EXPECT_EQ(at(10, 50), kRed);
    GW_DrawPolygonOutline(xs, ys, 4, 50, 50, kBlue);
    EXPECT_EQ(at(70, 70), kBlue);
    EXPECT_EQ(at(50, 60), kBlue);
    EXPECT_FALSE(set(60, 60));
    GW_DrawPolygonOutline(xs, ys, 1, 100, 50, kBlue);
    EXPECT_EQ(at(100, 50), kBlue);
    EXPECT_FALSE(set(101, 50));
    DRAW_polygon(xs, ys, 4, 130, 50, kGreen, 1, 2);
    EXPECT_EQ(at(130, 50), kGreen);
    EXPECT_FALSE(set(140, 60));

    // A polygon of more points than the stack holds.
    std::vector<int16_t> px, py;
    for (int i = 0; i < 600; i++) {
        px.push_back(static_cast<int16_t>(std::lround(15 * std::cos(i * 2 * 3.14159265358979 / 600))));
        py.push_back(static_cast<int16_t>(std::lround(15 * std::sin(i * 2 * 3.14159265358979 / 600))));
    }
    GW_FillPolygon(px.data(), py.data(), 600, 180, 80, kBlue);
    EXPECT_EQ(at(180, 80), kBlue);
    EXPECT_EQ(at(180, 70), kBlue);
    EXPECT_FALSE(set(180, 60));
}

TEST_F(DrawTest, TemporaryPensLeaveTheCachedPenInPlace)
{
    GW_DrawLine(0, 5, 20, 5, kRed);
    GW_FillEllipse(kBlue, 30, 0, 20, 20);
    GW_DrawEllipseEx(1, 0, kGreen, 60, 0, 20, 20, kBlue, 1);
    GW_DrawLine(0, 30, 20, 30, kRed);  // the pen cache still says red
    EXPECT_EQ(at(10, 30), kRed);
    EXPECT_EQ(at(0, 30), kRed);
}

TEST_F(DrawTest, DegenerateCallsDrawNothing)
{
    const int16_t xs[] = {10, 50, 30};
    const int16_t ys[] = {10, 10, 40};
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"line type 8", [] { DRAW_line(0, 0, 50, 50, 8, kRed, 3, 3); }},
        {"zero-length line", [] { DRAW_line(5, 5, 5, 5, 1, kRed, 3, 3); }},
        {"zero-length styled line", [] { GW_DrawStyledLine(5, 5, 5, 5, kRed, 1, 3, 3, 1); }},
        {"rect type 8", [] { DRAW_styledRect(8, 2, 10, 10, 20, 20, kRed); }},
        {"rect of width 0", [] { DRAW_styledRect(1, 2, 10, 10, 0, 20, kRed); }},
        {"rect of height 0", [] { DRAW_rectColor(kRed, 10, 10, 20, 0); }},
        {"fill of width 0", [] { DRAW_fillRectColor(kRed, 10, 10, 0, 20); }},
        {"round rect type 8", [] { DRAW_roundRect(8, kRed, 1, 10, 10, 20, 20, 6); }},
        {"ellipse of width 1", [] { DRAW_ellipse(0, 10, 10, 1, 20, kRed, 1); }},
        {"ellipse of height 1", [] { DRAW_ellipse(1, 10, 10, 20, 1, kRed, 2); }},
        {"ellipse type 8", [] { DRAW_ellipse(8, 10, 10, 20, 20, kRed, 1); }},
        {"filled ellipse of width 1", [] { DRAW_fillEllipse(kRed, 10, 10, 1, 20); }},
        {"ellipseEx type 8", [] { DRAW_ellipseEx(8, 10, 10, 20, 20, 1, kRed, 1, kRed); }},
        {"polyline type 8", [&] { DRAW_polyline(xs, ys, 3, 0, 0, kRed, 8, 1, 0); }},
        {"polygon type 8", [&] { DRAW_polygon(xs, ys, 3, 0, 0, kRed, 8, 1); }},
        {"polygon of width 0", [&] { GW_DrawPolygonStyled(xs, ys, 3, 0, 0, kRed, 1, 0); }},
        {"arc of radius 0", [] { GW_DrawArc(kRed, 0, 50, 50, 0.0f, 90.0f, 0, 1); }},
        {"arc of a negative radius", [] { GW_DrawArc(kRed, -20, 50, 50, 0.0f, 90.0f, 1, 1); }},
        {"arc of sweep 0", [] { GW_DrawArc(kRed, 20, 50, 50, 0.0f, 0.0f, 0, 1); }},
        {"narrow text box", [] { DRAW_textInBox(kRed, "Hello", 10, 10, 2, 20, 0); }},
        {"low text box", [] { DRAW_textInBox(kRed, "Hello", 10, 10, 50, 2, 0x20); }},
    };
    for (const auto& [what, draw] : cases) {
        SCOPED_TRACE(what);
        surface(100, 60);
        draw();
        EXPECT_EQ(drawnCount(), 0);
    }
    // Without a drawing DC nothing happens (and nothing crashes).
    GW_testReset();
    for (const auto& [what, draw] : cases)
        draw();
    GW_DrawLine(0, 0, 10, 10, kRed);
    GW_FillRect(0, 0, 10, 10);
    GW_DrawText(0, 0, 50, 20, "x", 0);
    EXPECT_EQ(GW_state()->drawDc, nullptr);
}

TEST_F(DrawTest, HugeSizesAndWidthsFinishWithTheVisiblePixels)
{
    // Widths and sizes far beyond the surface (a script may give any integer): the parts on the
    // surface are drawn and the rest is skipped instead of walked.
    surface(200, 100);
    DRAW_line(0, 50, 100, 50, 1, kRed, INT32_MAX, 0);  // one dash of 6 x width: rows 0..99, x 0..100
    EXPECT_TRUE(set(0, 0));
    EXPECT_TRUE(set(100, 99));
    EXPECT_FALSE(set(101, 50));

    surface(200, 100);
    DRAW_line(-2000000000, 50, 2000000000, 50, 2, kRed, 1, 0);  // dots along the whole int range
    EXPECT_GT(drawnCount(), 70);
    EXPECT_LT(drawnCount(), 90);

    surface(200, 100);
    DRAW_line(20, 50, 180, 50, 0, kBlue, 100000000, DRAW_MARK_START);  // far arrow head points
    EXPECT_EQ(at(100, 50), kBlue);
    EXPECT_EQ(at(199, 0), kBlue);

    surface(200, 100);
    DRAW_styledRect(2, INT32_MAX, -1000000000, -1000000000, 2000000000, 2000000000, kRed);
    EXPECT_EQ(drawnCount(), 200 * 100);

    surface(200, 100);
    DRAW_styledRect(2, 1, -2000000000, 10, INT32_MAX, 50, kRed);  // a dotted top edge 2^31 long
    EXPECT_EQ(text(runs(true, 10, 0, 10)), runText({{0, 1}, {5, 6}, {10, 10}}));

    surface(200, 100);
    DRAW_ellipse(1, -1000000000, -1000000000, 2000000000, 2000000000, kRed, INT32_MAX);
    // Rings of every radius around the top-left corner, each one long dash.
    EXPECT_TRUE(set(100, 50));
    EXPECT_TRUE(set(150, 0));
    EXPECT_TRUE(set(0, 99));

    surface(200, 100);
    DRAW_styledEllipse(0, 100, 50, INT32_MAX, 3, kRed, 1);  // flat and 2^31 wide
    EXPECT_TRUE(set(100, 53));
    EXPECT_TRUE(set(0, 52));
    EXPECT_TRUE(set(199, 48));

    surface(200, 100);
    DRAW_styledEllipse(0, 100, -1000000000, 1000, 1000000040, kRed, 2);  // steep, bottom on the surface
    EXPECT_TRUE(set(100, 40));
    EXPECT_TRUE(set(100, 39));
    EXPECT_FALSE(set(100, 60));

    surface(200, 100);
    DRAW_roundRect(1, kRed, 2, 10, 10, 100, 60, INT32_MAX);
    GW_DrawArc(kRed, 1000000000, -999999900, 50, -10.0f, 20.0f, 1, 1);
    GW_DrawArc(kRed, 1000000000, 100, 50, 0.0f, 90.0f, 2, 1);  // encloses the surface
    GW_DrawArc(kRed, 40, 100, 50, 0.0f, 3.0e38f, 2, 1);
    SUCCEED();
}

TEST_F(DrawTest, TextInBoxLines)
{
    DRAW_selectFont(nullptr);  // the default font: 12, line height 15
    const int32_t e = FONT_lineHeight(GW_state()->defaultFont);
    ASSERT_EQ(e, 15);
    auto rowsOf = [&](const char* t, uint32_t flags, int32_t boxH) {
        surface(200, 100);
        DRAW_selectFont(nullptr);
        DRAW_textInBox(0x000000, t, 10, 5, 100, boxH, flags);
        return inkRows(10, 101);
    };
    const std::vector<int32_t> one = rowsOf("A", 0, 90);
    ASSERT_FALSE(one.empty());
    auto shifted = [&](std::initializer_list<int32_t> offsets) {
        std::vector<int32_t> rows;
        for (int32_t o : offsets)
            for (int32_t r : one)
                rows.push_back(r + o);
        return rows;
    };
    struct Case {
        const char* what;
        const char* text;
        uint32_t flags;
        int32_t boxH;
        std::vector<int32_t> rows;
    };
    const Case cases[] = {
        {"backslash n", "A\\nA", 0x20, 90, shifted({0, e})},
        {"line feed", "A\nA", 0x20, 90, shifted({0, e})},
        {"CR LF once", "A\r\nA", 0x20, 90, shifted({0, e})},
        {"empty line", "A\n\nA", 0x20, 90, shifted({0, 2 * e})},
        {"without 0x20 one line", "A", 0x00, 90, shifted({0})},
        // The box bottom ends the lines: the third would start below it.
        {"stops at the bottom", "A\nA\nA", 0x20, 2 * e, shifted({0, e})},
        // Bottom: the last line at the bottom of the box, the others above it.
        {"bottom", "A\nA", 0x28, 60, shifted({60 + 1 - 2 * e, 60 + 1 - e})},
        // Vertical centre, three lines filling the box: the upper one bottom-aligned in its own
        // line (one row lower), the others from the top of theirs.
        {"vertical centre", "A\nA\nA", 0x24, 3 * e, shifted({1, e, 2 * e})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(rowsOf(c.text, c.flags, c.boxH), c.rows);
    }
}

TEST_F(DrawTest, TextWidthOfTheLongestPrefixWithinTheLimit)
{
    DRAW_selectFont(nullptr);
    int32_t a = 0, ab = 0, abc = 0;
    PG_textExtent(GW_state()->font, "a", -1, &a, nullptr);
    PG_textExtent(GW_state()->font, "ab", -1, &ab, nullptr);
    PG_textExtent(GW_state()->font, "abc", -1, &abc, nullptr);
    ASSERT_GT(a, 0);
    EXPECT_EQ(GW_GetTextWidth("", 100), 0);
    EXPECT_EQ(GW_GetTextWidth("abc", a - 1), 0);
    EXPECT_EQ(GW_GetTextWidth("abc", ab), ab);
    EXPECT_EQ(GW_GetTextWidth("abc", abc - 1), ab);
    EXPECT_EQ(GW_GetTextWidth("abc", 1000), abc);
    EXPECT_EQ(GW_GetTextWidth("ab\xFF" "c", 1000), ab);  // stops at an invalid sequence

    // Without any DC (no page size yet): 6 pixels a character.
    GW_testReset();
    GW_state()->pageWidth = 0;
    EXPECT_EQ(GW_GetTextWidth("abc", 100), 18);
    EXPECT_EQ(GW_GetTextWidth("abc", 17), 12);
}

TEST_F(DrawTest, PageSizeBackgroundAndTransition)
{
    GraphicsState* g = GW_state();
    DRAW_setScreenSize(800, 600);
    EXPECT_EQ(g->pageWidth, 800);
    EXPECT_EQ(g->pageHeight, 600);
    VM_view()->pageSizeFixed = 1;  // the page area's frame page fixed it
    DRAW_setScreenSize(320, 240);
    EXPECT_EQ(g->pageWidth, 800);
    VM_view()->pageSizeFixed = 0;

    DRAW_setBackground(kBlue);
    EXPECT_EQ(g->backgroundColor, kBlue);
    g->pageWidth = 50;
    g->pageHeight = 20;
    DRAW_clearScreen();
    EXPECT_EQ(at(49, 19), kBlue);
    EXPECT_EQ(at(50, 19), kWhite);
    g_cfg.set_width = 60;  // the configured size wins
    DRAW_clearScreen();
    EXPECT_EQ(at(59, 0), kBlue);
    g_cfg.set_width = 0;

    DRAW_clearToWhite();
    EXPECT_EQ(g->backgroundColor, kWhite);
    EXPECT_EQ(at(0, 0), kWhite);
    EXPECT_EQ(g->currentFont, g->defaultFont);

    DRAW_setPageTransition("LP23456789AB");
    EXPECT_STREQ(g->transitionText, "LP2345678");
    EXPECT_EQ(g->pendingTransition, g->transitionText);

    const FontEntry* font = FONT_get(20, 1, "Arial");
    DRAW_selectFont(font);
    EXPECT_EQ(g->currentFont, font);
    DRAW_selectFont(nullptr);
    EXPECT_EQ(g->currentFont, g->defaultFont);
}

} // namespace
