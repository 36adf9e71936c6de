// Pixel probes of the drawing layer: lines and line types, filled shapes and their excluded
// edges, NOT frames, blits, clipping, fonts and text.
#include "platform/gdi.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QRawFont>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int32_t kWhite = 0xFFFFFF;
constexpr int32_t kBlack = 0x000000;
constexpr int32_t kRed = 0x0000FF;
constexpr int32_t kGreen = 0x00FF00;
constexpr int32_t kBlue = 0xFF0000;

class GdiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        bmp = PG_createBitmap(80, 60, 0);
        ASSERT_NE(bmp, nullptr);
        dc = PG_createDc();
        ASSERT_NE(dc, nullptr);
        ASSERT_EQ(PG_selectBitmap(dc, bmp), 1);
        clear(kWhite);
    }
    void TearDown() override
    {
        PG_deleteDc(dc);
        PG_deleteBitmap(bmp);
    }
    void clear(int32_t color)
    {
        PG_Rect all{0, 0, 80, 60};
        PG_Brush b{color};
        PG_fillRect(dc, &all, &b);
    }
    int32_t px(int32_t x, int32_t y) const { return PG_getPixel(dc, x, y); }
    // The pixels of row y from x0 to x1 (inclusive) as '#' (colour c) and '.' (anything else).
    std::string row(int32_t y, int32_t x0, int32_t x1, int32_t c) const
    {
        std::string s;
        for (int32_t x = x0; x <= x1; ++x)
            s += px(x, y) == c ? '#' : '.';
        return s;
    }
    int count(int32_t c) const
    {
        int n = 0;
        for (int32_t y = 0; y < 60; ++y)
            for (int32_t x = 0; x < 80; ++x)
                n += px(x, y) == c;
        return n;
    }
    void pen(int32_t style, int32_t color, int32_t width = 0)
    {
        PG_Pen p{style, width, color};
        PG_selectPen(dc, &p);
    }
    void brush(int32_t color)
    {
        PG_Brush b{color};
        PG_selectBrush(dc, &b);
    }
    std::vector<uint32_t> snapshot() const
    {
        int32_t stride = 0;
        const uint32_t* bits = PG_bitmapConstBits(bmp, &stride);
        return std::vector<uint32_t>(bits, bits + stride * 60);
    }

    PG_Bitmap* bmp = nullptr;
    PG_Dc* dc = nullptr;
};

TEST(GdiBitmap, ColoursCrossAsBgrAndSizesAreBounded)
{
    EXPECT_EQ(PG_colorToPixel(kRed), 0xFFFF0000u);
    EXPECT_EQ(PG_colorToPixel(kBlue), 0xFF0000FFu);
    EXPECT_EQ(PG_colorToPixel(0x00332211), 0xFF112233u);
    EXPECT_EQ(PG_pixelToColor(0xFF112233u), 0x00332211);

    struct Case {
        int32_t w, h;
        bool made;
    } cases[] = {
        {1, 1, true}, {0, 10, false}, {10, 0, false}, {-5, 10, false},
        {PG_MAX_BITMAP_SIDE + 1, 1, false}, {PG_MAX_BITMAP_SIDE, PG_MAX_BITMAP_SIDE, false}, {640, 480, true},
    };
    for (const Case& c : cases) {
        PG_Bitmap* b = PG_createBitmap(c.w, c.h, 0);
        EXPECT_EQ(b != nullptr, c.made) << c.w << " x " << c.h;
        if (b) {
            PG_Dc* d = PG_createDc();
            PG_selectBitmap(d, b);
            EXPECT_EQ(PG_getPixel(d, 0, 0), kBlack);  // a new bitmap is black, as GDI makes it
            EXPECT_EQ(PG_getPixel(d, c.w, 0), PG_NO_COLOR);
            PG_deleteDc(d);
            EXPECT_EQ(PG_deleteBitmap(b), 1);
        }
    }
}

TEST(GdiBitmap, ABitmapIsSelectedIntoOneDcAndNotDeletedWhileSelected)
{
    PG_Bitmap* b = PG_createBitmap(4, 4, 0);
    PG_Dc* d1 = PG_createDc();
    PG_Dc* d2 = PG_createDc();
    PG_Bitmap* prev = reinterpret_cast<PG_Bitmap*>(1);
    EXPECT_EQ(PG_selectBitmap(d1, b, &prev), 1);
    EXPECT_EQ(prev, nullptr);
    EXPECT_EQ(PG_selectBitmap(d2, b), 0);
    EXPECT_EQ(PG_dcBitmap(d2), nullptr);
    EXPECT_EQ(PG_deleteBitmap(b), 0);
    EXPECT_EQ(PG_selectBitmap(d1, nullptr, &prev), 1);
    EXPECT_EQ(prev, b);
    PG_deleteDc(d1);
    PG_deleteDc(d2);
    EXPECT_EQ(PG_deleteBitmap(b), 1);
}

TEST_F(GdiTest, LinesLeaveOutTheirLastPixel)
{
    struct Case {
        int32_t x0, y0, x1, y1;
        std::vector<PG_Point> drawn;
        std::vector<PG_Point> notDrawn;
    } cases[] = {
        {2, 5, 6, 5, {{2, 5}, {3, 5}, {4, 5}, {5, 5}}, {{6, 5}, {1, 5}}},
        {6, 5, 2, 5, {{6, 5}, {5, 5}, {3, 5}}, {{2, 5}}},
        {3, 1, 3, 4, {{3, 1}, {3, 2}, {3, 3}}, {{3, 4}, {3, 0}}},
        {0, 0, 4, 4, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}, {{4, 4}, {1, 0}}},
        {4, 0, 0, 4, {{4, 0}, {3, 1}, {1, 3}}, {{0, 4}}},
    };
    for (const Case& c : cases) {
        clear(kWhite);
        pen(PG_PS_SOLID, kRed);
        PG_moveTo(dc, c.x0, c.y0);
        EXPECT_EQ(PG_lineTo(dc, c.x1, c.y1), 1);
        int32_t len = std::max(std::abs(c.x1 - c.x0), std::abs(c.y1 - c.y0));
        EXPECT_EQ(count(kRed), len) << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1;
        for (PG_Point p : c.drawn)
            EXPECT_EQ(px(p.x, p.y), kRed) << p.x << "," << p.y;
        for (PG_Point p : c.notDrawn)
            EXPECT_EQ(px(p.x, p.y), kWhite) << p.x << "," << p.y;
    }
}

TEST_F(GdiTest, LineTypesDrawTheirDashPatterns)
{
    // A horizontal 48-pixel line from x 0; runs alternate on and off, starting on.
    struct Case {
        int32_t style;
        std::vector<int> runs;
    } cases[] = {
        {PG_PS_SOLID, {48}},
        {PG_PS_DASH, {18, 6, 18, 6}},
        {PG_PS_DOT, {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}},
        {PG_PS_DASHDOT, {9, 6, 3, 6, 9, 6, 3, 6}},
        {PG_PS_DASHDOTDOT, {9, 3, 3, 3, 3, 3, 9, 3, 3, 3, 3, 3}},
        {PG_PS_NULL, {0, 48}},
    };
    for (const Case& c : cases) {
        clear(kWhite);
        pen(c.style, kBlue);
        PG_moveTo(dc, 0, 10);
        PG_lineTo(dc, 48, 10);
        std::string want;
        for (size_t i = 0; i < c.runs.size(); ++i)
            want += std::string(size_t(c.runs[i]), i % 2 == 0 ? '#' : '.');
        EXPECT_EQ(row(10, 0, 47, kBlue), want) << "style " << c.style;
        EXPECT_EQ(px(48, 10), kWhite);
    }
    // No colour draws nothing either.
    clear(kWhite);
    pen(PG_PS_SOLID, PG_NO_COLOR);
    PG_moveTo(dc, 0, 10);
    EXPECT_EQ(PG_lineTo(dc, 40, 10), 0);
    EXPECT_EQ(count(kWhite), 80 * 60);
}

TEST_F(GdiTest, LinesAndFillsAreClipped)
{
    pen(PG_PS_SOLID, kRed);
    // Far-away end points cost nothing and still draw the visible part.
    PG_moveTo(dc, -2000000000, 7);
    PG_lineTo(dc, 2000000000, 7);
    EXPECT_EQ(row(7, 0, 79, kRed), std::string(80, '#'));

    clear(kWhite);
    PG_Rect clip{10, 10, 20, 20};
    PG_setClipRect(dc, &clip);
    PG_moveTo(dc, 0, 15);
    PG_lineTo(dc, 80, 15);
    PG_Rect big{0, 0, 80, 60};
    PG_Brush green{kGreen};
    PG_fillRect(dc, &big, &green);
    EXPECT_EQ(px(9, 15), kWhite);
    EXPECT_EQ(px(20, 15), kWhite);
    EXPECT_EQ(px(10, 10), kGreen);
    EXPECT_EQ(px(19, 19), kGreen);
    EXPECT_EQ(count(kGreen), 100);
    EXPECT_EQ(PG_setPixel(dc, 5, 5, kRed), 0);
    PG_Rect got{};
    EXPECT_EQ(PG_getClipRect(dc, &got), 1);
    EXPECT_EQ(got.right, 20);
    PG_setClipRect(dc, nullptr);
    EXPECT_EQ(PG_getClipRect(dc, &got), 0);
    EXPECT_EQ(PG_setPixel(dc, 5, 5, kRed), 1);
}

TEST_F(GdiTest, FilledShapesLeaveOutTheRightAndBottomEdge)
{
    // FillRect of [2, 10) x [3, 8).
    PG_Rect r{2, 3, 10, 8};
    PG_Brush red{kRed};
    EXPECT_EQ(PG_fillRect(dc, &r, &red), 1);
    EXPECT_EQ(px(2, 3), kRed);
    EXPECT_EQ(px(9, 7), kRed);
    EXPECT_EQ(px(10, 7), kWhite);
    EXPECT_EQ(px(9, 8), kWhite);
    EXPECT_EQ(count(kRed), 8 * 5);
    PG_Brush hollow{PG_NO_COLOR};
    EXPECT_EQ(PG_fillRect(dc, &r, &hollow), 0);

    // Ellipse, rounded rectangle and polygon in the box [10, 40) x [10, 30), pen blue, brush red.
    struct Shape {
        const char* name;
        int (*draw)(PG_Dc*);
    } shapes[] = {
        {"ellipse", [](PG_Dc* d) { return PG_ellipse(d, 10, 10, 40, 30); }},
        {"roundrect", [](PG_Dc* d) { return PG_roundRect(d, 10, 10, 40, 30, 8, 8); }},
        {"polygon", [](PG_Dc* d) {
             PG_Point pts[] = {{10, 10}, {39, 10}, {39, 29}, {10, 29}};
             return PG_polygon(d, pts, 4);
         }},
    };
    for (const Shape& s : shapes) {
        clear(kWhite);
        pen(PG_PS_SOLID, kBlue);
        brush(kRed);
        EXPECT_EQ(s.draw(dc), 1) << s.name;
        EXPECT_EQ(px(25, 20), kRed) << s.name;   // inside: the brush
        EXPECT_EQ(px(10, 20), kBlue) << s.name;  // left edge: the pen
        EXPECT_EQ(px(39, 20), kBlue) << s.name;  // last column of the box
        EXPECT_EQ(px(25, 29), kBlue) << s.name;  // last row of the box
        EXPECT_EQ(px(40, 20), kWhite) << s.name;
        EXPECT_EQ(px(25, 30), kWhite) << s.name;
        EXPECT_EQ(px(9, 20), kWhite) << s.name;
        EXPECT_EQ(px(25, 9), kWhite) << s.name;
    }
    // The ellipse and the rounded rectangle leave the box corners out.
    clear(kWhite);
    PG_ellipse(dc, 10, 10, 40, 30);
    EXPECT_EQ(px(10, 10), kWhite);
    EXPECT_EQ(px(39, 29), kWhite);

    // A polygon without a pen fills without its right and bottom edge.
    clear(kWhite);
    pen(PG_PS_NULL, kBlue);
    brush(kGreen);
    PG_Point sq[] = {{2, 2}, {12, 2}, {12, 12}, {2, 12}};
    PG_polygon(dc, sq, 4);
    EXPECT_EQ(px(2, 2), kGreen);
    EXPECT_EQ(px(11, 11), kGreen);
    EXPECT_EQ(px(12, 5), kWhite);
    EXPECT_EQ(px(5, 12), kWhite);
    EXPECT_EQ(count(kGreen), 100);
}

TEST_F(GdiTest, ArcsAndPies)
{
    // A quarter arc of radius 10 around (30, 30) from 0 to 90 degrees (counter-clockwise, y down).
    pen(PG_PS_SOLID, kRed);
    PG_moveTo(dc, 40, 30);
    EXPECT_EQ(PG_angleArc(dc, 30, 30, 10, 0.0f, 90.0f), 1);
    auto inBox = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        int n = 0;
        for (int32_t y = y0; y <= y1; ++y)
            for (int32_t x = x0; x <= x1; ++x)
                n += px(x, y) == kRed;
        return n;
    };
    EXPECT_EQ(px(30, 20), kRed);
    EXPECT_GT(inBox(31, 19, 41, 29), 10);  // the upper right quarter holds the arc
    EXPECT_EQ(inBox(19, 19, 29, 29), 0);   // the other quarters stay empty
    EXPECT_EQ(inBox(19, 31, 29, 41), 0);
    EXPECT_EQ(inBox(31, 31, 41, 41), 0);
    // The current position is the arc's end: a line from there starts at (30, 20).
    PG_lineTo(dc, 30, 15);
    EXPECT_EQ(px(30, 17), kRed);

    clear(kWhite);
    pen(PG_PS_SOLID, kBlue);
    brush(kGreen);
    EXPECT_EQ(PG_pie(dc, 20, 20, 41, 41, 0.0f, 90.0f), 1);
    EXPECT_EQ(px(34, 26), kGreen);  // inside the upper right quarter
    EXPECT_EQ(px(26, 34), kWhite);  // the lower left quarter stays
    EXPECT_EQ(px(41, 30), kWhite);
}

TEST_F(GdiTest, NotFrameInvertsEachPixelOnceAndTwiceRestores)
{
    // A background that is not uniform, so that a double inversion would show.
    for (int32_t y = 0; y < 60; ++y)
        for (int32_t x = 0; x < 80; ++x)
            PG_setPixel(dc, x, y, (x * 7 + y * 13) & 0xFFFFFF);
    std::vector<uint32_t> before = snapshot();
    auto inverted = [&](int32_t x, int32_t y) { return px(x, y) == (~((x * 7 + y * 13)) & 0xFFFFFF); };

    struct Frame {
        int32_t x, y, w, h;
    } frames[] = {{5, 6, 10, 8}, {20, 20, 1, 5}, {30, 30, 6, 1}, {40, 40, 1, 1}, {75, 55, 10, 10}};
    for (const Frame& f : frames) {
        ASSERT_EQ(PG_notFrame(dc, f.x, f.y, f.w, f.h), 1);
        int32_t r = f.x + f.w - 1, b = f.y + f.h - 1;
        for (int32_t y = f.y; y <= b && y < 60; ++y)
            for (int32_t x = f.x; x <= r && x < 80; ++x) {
                bool edge = x == f.x || x == r || y == f.y || y == b;
                EXPECT_EQ(inverted(x, y), edge) << x << "," << y;
            }
        PG_notFrame(dc, f.x, f.y, f.w, f.h);
        EXPECT_EQ(snapshot(), before);
    }

    // The GDI way: a closed polyline with R2_NOT, each segment without its last pixel.
    PG_setRop2(dc, PG_ROP_NOT);
    PG_Point pts[] = {{5, 6}, {14, 6}, {14, 13}, {5, 13}, {5, 6}};
    PG_polyline(dc, pts, 5);
    EXPECT_TRUE(inverted(5, 6));
    EXPECT_TRUE(inverted(14, 6));
    EXPECT_TRUE(inverted(14, 13));
    EXPECT_TRUE(inverted(5, 13));
    EXPECT_FALSE(inverted(6, 7));
    PG_polyline(dc, pts, 5);
    EXPECT_EQ(snapshot(), before);
}

TEST_F(GdiTest, BlitsCopyStretchKeyAndBlend)
{
    PG_Bitmap* src = PG_createBitmap(4, 4, 0);
    PG_Dc* sdc = PG_createDc();
    PG_selectBitmap(sdc, src);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x)
            PG_setPixel(sdc, x, y, (x + y) % 2 ? kRed : kGreen);
    PG_selectBitmap(sdc, nullptr);

    // Copy, clipped where it hangs over the destination's edge and the source's.
    EXPECT_EQ(PG_bitBlt(dc, 78, 0, 4, 4, src, 0, 0), 1);
    EXPECT_EQ(px(78, 0), kGreen);
    EXPECT_EQ(px(79, 0), kRed);
    EXPECT_EQ(PG_bitBlt(dc, 10, 10, 8, 8, src, -2, 0), 1);
    EXPECT_EQ(px(10, 10), kWhite);  // left of the source
    EXPECT_EQ(px(12, 10), kGreen);
    EXPECT_EQ(px(16, 10), kWhite);  // right of the source

    // Stretch by two: each source pixel becomes a 2 x 2 block.
    clear(kWhite);
    EXPECT_EQ(PG_stretchBlt(dc, 0, 0, 8, 8, src, 0, 0, 4, 4), 1);
    EXPECT_EQ(row(0, 0, 7, kGreen), "##..##..");
    EXPECT_EQ(row(1, 0, 7, kGreen), "##..##..");
    EXPECT_EQ(row(2, 0, 7, kGreen), "..##..##");
    EXPECT_EQ(px(8, 0), kWhite);

    // Colour key: the red pixels leave the page as it is.
    clear(kBlue);
    EXPECT_EQ(PG_transparentBlt(dc, 0, 0, 4, 4, src, 0, 0, 4, 4, kRed), 1);
    EXPECT_EQ(row(0, 0, 3, kGreen), "#.#.");
    EXPECT_EQ(row(0, 0, 3, kBlue), ".#.#");

    // A self-copy that overlaps moves the pixels as if through a copy.
    clear(kWhite);
    for (int32_t x = 0; x < 10; ++x)
        PG_setPixel(dc, x, 0, x % 3 == 0 ? kRed : kGreen);
    std::string before = row(0, 0, 9, kRed);
    PG_bitBlt(dc, 3, 0, 10, 1, bmp, 0, 0);
    EXPECT_EQ(row(0, 3, 12, kRed), before);
    PG_bitBlt(dc, 0, 1, 10, 1, bmp, 0, 0);
    for (int32_t x = 0; x < 10; ++x)
        PG_setPixel(dc, x, 2, kBlue);
    PG_bitBlt(dc, 0, 2, 10, 2, bmp, 0, 1);  // rows 1 and 2 down by one: overlapping
    EXPECT_EQ(row(2, 0, 9, kRed), row(0, 0, 9, kRed));
    EXPECT_EQ(row(3, 0, 9, kBlue), std::string(10, '#'));

    PG_deleteDc(sdc);
    PG_deleteBitmap(src);
}

TEST_F(GdiTest, AlphaBlendTakesPremultipliedPixels)
{
    QImage img(2, 1, QImage::Format_ARGB32);
    img.setPixel(0, 0, qRgba(255, 0, 0, 128));  // half-transparent red
    img.setPixel(1, 0, qRgba(0, 0, 255, 0));    // transparent
    PG_Bitmap* src = PG_createBitmapFromImage(img);
    ASSERT_NE(src, nullptr);
    EXPECT_EQ(PG_bitmapHasAlpha(src), 1);

    EXPECT_EQ(PG_alphaBlend(dc, 0, 0, 2, 1, src, 0, 0, 2, 1, 255, 1), 1);
    int32_t c = px(0, 0);
    EXPECT_EQ(c & 0xFF, 255);                 // red stays full
    EXPECT_NEAR((c >> 8) & 0xFF, 127, 1);     // white shows through by half
    EXPECT_NEAR((c >> 16) & 0xFF, 127, 1);
    EXPECT_EQ(px(1, 0), kWhite);              // alpha 0 keeps the page

    // Constant alpha alone blends by that amount; 0 draws nothing; out of range is refused.
    clear(kBlack);
    PG_Bitmap* white = PG_createBitmap(1, 1, 0);
    PG_Dc* wdc = PG_createDc();
    PG_selectBitmap(wdc, white);
    PG_setPixel(wdc, 0, 0, kWhite);
    PG_selectBitmap(wdc, nullptr);
    EXPECT_EQ(PG_alphaBlend(dc, 0, 0, 1, 1, white, 0, 0, 1, 1, 64, 0), 1);
    EXPECT_EQ(px(0, 0) & 0xFF, 64);
    EXPECT_EQ(PG_alphaBlend(dc, 1, 0, 1, 1, white, 0, 0, 1, 1, 0, 0), 0);
    EXPECT_EQ(px(1, 0), kBlack);
    EXPECT_LT(PG_alphaBlend(dc, 1, 0, 1, 1, white, 0, 0, 1, 1, 256, 0), 0);
    PG_deleteDc(wdc);
    PG_deleteBitmap(white);
    PG_deleteBitmap(src);
}

PG_Font* font(int32_t cell, int32_t style, const char* face)
{
    PG_FontSpec spec{};
    spec.cellHeight = cell;
    spec.style = style;
    std::strncpy(spec.face, face, sizeof spec.face - 1);
    return PG_createFont(&spec);
}

TEST(GdiFont, CellHeightIsAscentPlusDescentOfTheChosenPixelSize)
{
    int exact = 0, total = 0;
    for (const char* face : {"Arial", "Times New Roman", "Courier New"}) {
        for (int32_t size : {8, 10, 12, 16, 20, 28, 40}) {
            int32_t cell = size + 3;
            PG_Font* f = font(cell, 0, face);
            ASSERT_NE(f, nullptr);
            PG_FontMetrics m{};
            ASSERT_EQ(PG_fontMetrics(f, &m), 1);
            EXPECT_EQ(m.cellHeight, cell);
            EXPECT_EQ(m.ascent + m.descent, cell);
            // The whole pixel size is the largest whose Qt ascent + descent fits the cell.
            QFont q(face);
            q.setPixelSize(int(m.pixelSize) + 1);
            QFontMetrics above(q);
            EXPECT_GT(above.ascent() + above.descent(), cell) << face << " " << size;
            q.setPixelSize(int(m.pixelSize));
            QRawFont raw = QRawFont::fromFont(q);
            ASSERT_TRUE(raw.isValid());
            raw.setPixelSize(m.pixelSize);
            int32_t height = qRound(raw.ascent()) + qRound(raw.descent());
            EXPECT_LE(height, cell) << face << " " << size;
            exact += height == cell;
            ++total;
        }
    }
    // The metric twins meet the cell exactly, but for the rare cell that no size rounds to.
    EXPECT_GE(exact, total - 2);
    // The faces resolve to their metric twins, not to one fallback face.
    PG_Font* sans = font(15, 0, "Arial");
    PG_Font* mono = font(15, 0, "Courier New");
    EXPECT_EQ(PG_charWidth(mono, 'i'), PG_charWidth(mono, 'W'));
    EXPECT_LT(PG_charWidth(sans, 'i'), PG_charWidth(sans, 'W'));
    EXPECT_EQ(font(0, 0, "Arial"), nullptr);
}

TEST(GdiFont, EqualRequestsShareOneFont)
{
    PG_Font* a = font(15, 0, "Arial");
    EXPECT_EQ(font(15, 0, "arial"), a);
    EXPECT_EQ(font(15, 0, ""), a);  // an empty face is Arial
    EXPECT_NE(font(15, PG_FONT_BOLD, "Arial"), a);
    EXPECT_NE(font(16, 0, "Arial"), a);
    EXPECT_EQ(PG_deleteFont(a), 1);  // kept for the run: asking again gives it back
    EXPECT_EQ(font(15, 0, "Arial"), a);
}

TEST(GdiFont, TextExtentIsTheSumOfCharacterWidths)
{
    PG_Font* f = font(15, 0, "Arial");
    int32_t w = -1, h = -1;
    EXPECT_EQ(PG_textExtent(f, "", -1, &w, &h), 1);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 15);
    EXPECT_EQ(PG_textExtent(f, "Hello", -1, &w, &h), 1);
    int32_t sum = 0;
    for (char c : std::string("Hello"))
        sum += PG_charWidth(f, uint32_t(c));
    EXPECT_EQ(w, sum);
    EXPECT_GT(w, 20);
    EXPECT_LT(PG_charWidth(f, 'i'), PG_charWidth(f, 'W'));
    // UTF-8: "Ä" is one character; a stray continuation byte counts as one replacement character.
    EXPECT_EQ(PG_textExtent(f, "\xC3\x84", -1, &w, nullptr), 1);
    EXPECT_EQ(w, PG_charWidth(f, 0xC4));
    EXPECT_EQ(PG_textExtent(f, "a\x80", -1, &w, nullptr), 1);
    EXPECT_EQ(w, PG_charWidth(f, 'a') + PG_charWidth(f, 0xFFFD));
    // The length bounds the text.
    EXPECT_EQ(PG_textExtent(f, "Hello", 1, &w, nullptr), 1);
    EXPECT_EQ(w, PG_charWidth(f, 'H'));
    // A bold face is wider.
    int32_t wb = 0;
    PG_textExtent(font(15, PG_FONT_BOLD, "Arial"), "Hello", -1, &wb, nullptr);
    EXPECT_GT(wb, w);
}

TEST_F(GdiTest, TextIsAlignedInItsRectangleAndClipped)
{
    PG_Font* f = font(15, 0, "Arial");
    PG_selectFont(dc, f);
    PG_setBkMode(dc, PG_BK_TRANSPARENT);
    PG_setTextColor(dc, kBlack);
    int32_t tw = 0;
    PG_textExtent(f, "HH", -1, &tw, nullptr);

    // The columns and rows that hold ink, drawn in the rectangle [10, 70) x [10, 50).
    auto ink = [&](uint32_t flags, PG_Rect* box) {
        clear(kWhite);
        PG_Rect r{10, 10, 70, 50};
        EXPECT_EQ(PG_drawText(dc, "HH", -1, &r, flags | PG_DT_SINGLELINE), 1);
        PG_Rect b{80, 60, -1, -1};
        for (int32_t y = 0; y < 60; ++y)
            for (int32_t x = 0; x < 80; ++x)
                if (px(x, y) != kWhite) {
                    b.left = std::min(b.left, x);
                    b.top = std::min(b.top, y);
                    b.right = std::max(b.right, x + 1);
                    b.bottom = std::max(b.bottom, y + 1);
                }
        *box = b;
    };
    struct Case {
        uint32_t flags;
        int32_t left, right;  // the text's cell, horizontally
        int32_t top, bottom;  // and vertically
    } cases[] = {
        {PG_DT_LEFT | PG_DT_TOP, 10, 10 + tw, 10, 25},
        {PG_DT_RIGHT, 70 - tw, 70, 10, 25},
        {PG_DT_CENTER, 10 + (60 - tw) / 2, 10 + (60 - tw) / 2 + tw, 10, 25},
        {PG_DT_BOTTOM, 10, 10 + tw, 35, 50},
        {PG_DT_VCENTER, 10, 10 + tw, 10 + (40 - 15) / 2, 10 + (40 - 15) / 2 + 15},
    };
    for (const Case& c : cases) {
        PG_Rect b;
        ink(c.flags, &b);
        EXPECT_GE(b.left, c.left) << c.flags;
        EXPECT_LE(b.right, c.right) << c.flags;
        EXPECT_LE(b.left, c.left + 2) << c.flags;    // an H starts at its left bearing
        EXPECT_GE(b.right, c.right - 3) << c.flags;  // and ends near its advance
        EXPECT_GE(b.top, c.top) << c.flags;
        EXPECT_LE(b.bottom, c.bottom) << c.flags;
        EXPECT_GT(b.bottom - b.top, 7) << c.flags;  // capital letters fill most of the ascent
    }

    // A rectangle narrower than the text: nothing outside it is touched.
    clear(kWhite);
    PG_Rect narrow{10, 10, 15, 20};
    PG_drawText(dc, "HHHH", -1, &narrow, PG_DT_SINGLELINE);
    for (int32_t y = 0; y < 60; ++y) {
        for (int32_t x = 0; x < 80; ++x) {
            if (x < 10 || x >= 15 || y < 10 || y >= 20) {
                ASSERT_EQ(px(x, y), kWhite) << x << "," << y;
            }
        }
    }
    EXPECT_LT(count(kWhite), 80 * 60);

    // An opaque background fills the text's cell.
    clear(kWhite);
    PG_setBkMode(dc, PG_BK_OPAQUE);
    PG_setBkColor(dc, kGreen);
    PG_Rect r{0, 0, 80, 60};
    PG_drawText(dc, "HH", -1, &r, PG_DT_SINGLELINE);
    EXPECT_EQ(px(0, 0), kGreen);
    EXPECT_EQ(px(tw - 1, 14), kGreen);
    EXPECT_EQ(px(tw, 0), kWhite);
    EXPECT_EQ(px(0, 15), kWhite);
    PG_selectFont(dc, nullptr);
}

TEST_F(GdiTest, UnderlineAndStrikeOutAddTheirLines)
{
    PG_setBkMode(dc, PG_BK_TRANSPARENT);
    PG_setTextColor(dc, kBlack);
    PG_Rect r{0, 0, 80, 30};
    // Ink per row of "nn" for a style: the underline lies below the baseline, the strike-out
    // crosses the letters' bodies, both as wide rows of ink.
    auto widestRows = [&](int32_t style, int32_t* below, int32_t* body) {
        clear(kWhite);
        PG_Font* f = font(23, style, "Arial");
        PG_FontMetrics m{};
        PG_fontMetrics(f, &m);
        PG_selectFont(dc, f);
        PG_drawText(dc, "nn", -1, &r, PG_DT_SINGLELINE);
        *below = 0;
        *body = 0;
        int32_t tw = 0;
        PG_textExtent(f, "nn", -1, &tw, nullptr);
        for (int32_t y = 0; y < 30; ++y) {
            int n = 0;
            for (int32_t x = 0; x < 80; ++x)
                n += px(x, y) == kBlack;
            bool full = n >= tw - 4;
            if (full && y >= m.ascent)
                *below = 1;
            if (full && y < m.ascent - 2 && y > m.ascent / 2)
                *body = 1;
        }
        PG_selectFont(dc, nullptr);
    };
    int32_t below = 0, body = 0;
    widestRows(0, &below, &body);
    EXPECT_EQ(below, 0);
    EXPECT_EQ(body, 0);
    widestRows(PG_FONT_UNDERLINE, &below, &body);
    EXPECT_EQ(below, 1);
    EXPECT_EQ(body, 0);
    widestRows(PG_FONT_STRIKEOUT, &below, &body);
    EXPECT_EQ(below, 0);
    EXPECT_EQ(body, 1);
}

TEST_F(GdiTest, TextOutsideTheFaceFallsBackAndNoFontDrawsNothing)
{
    PG_Rect r{0, 0, 80, 60};
    EXPECT_EQ(PG_drawText(dc, "A", -1, &r, 0), 0);  // no font selected
    PG_selectFont(dc, font(15, 0, "Arial"));
    PG_setTextColor(dc, kBlack);
    PG_setBkMode(dc, PG_BK_TRANSPARENT);
    EXPECT_EQ(PG_drawText(dc, "\xE2\x86\x92", -1, &r, 0), 1);  // an arrow, drawn by a fallback face if needed
    EXPECT_LT(count(kWhite), 80 * 60);
    PG_selectFont(dc, nullptr);
}

}  // namespace

// The engine draws on its own thread, and a later run may use another thread: a font realised by a
// thread that has ended must still draw.
TEST(GdiFont, AFontStillDrawsOnAThreadAfterTheOneThatMadeItEnded)
{
    auto drawOnce = [](uint32_t* pixel) {
        PG_Bitmap* bitmap = PG_createBitmap(60, 20, 0);
        PG_Dc* dc = PG_createDc();
        PG_selectBitmap(dc, bitmap);
        PG_Rect all{0, 0, 60, 20};
        PG_setClipRect(dc, nullptr);
        PG_Brush white{0xFFFFFF};
        PG_fillRect(dc, &all, &white);
        PG_setTextColor(dc, 0);
        PG_Font* f = font(19, 0, "Courier New");
        PG_selectFont(dc, f);
        PG_setBkMode(dc, PG_BK_TRANSPARENT);
        PG_drawText(dc, "WWWW", -1, &all, 0);
        *pixel = 0;
        for (int32_t y = 0; y < 20; ++y)
            for (int32_t x = 0; x < 60; ++x)
                if ((PG_getPixel(dc, x, y) & 0xFFFFFF) != 0xFFFFFF)
                    ++*pixel;
        PG_selectFont(dc, nullptr);
        PG_deleteDc(dc);
        PG_deleteBitmap(bitmap);
    };
    uint32_t first = 0, second = 0;
    std::thread a([&] { drawOnce(&first); });
    a.join();
    std::thread b([&] { drawOnce(&second); });
    b.join();
    EXPECT_GT(first, 0u);
    EXPECT_EQ(second, first);
}
