// Shape painters: pages from the page writer with every shape kind, loaded from the RAM disk, drawn into
// the memory bitmap and checked by pixel probes (fill, frame, line types and widths, end marks,
// transforms, text placed by its box), the line's end points, updates driven by repaint rules, the
// rescale event, and the demo project's pages.
#include "engine/painters/shapes.h"

#include "engine/objects/ob.h"
#include "engine/painters/factory.h"
#include "engine/painters/mp.h"
#include "engine/teq/teqif.h"
#include "engine/values/co.h"
#include "engine/view/vm.h"
#include "graphics/font.h"
#include "graphics/gw.h"
#include "platform/gdi.h"
#include "platform/window.h"
#include "runtime/cfg_keys.h"
#include "runtime/err.h"
#include "runtime/fs.h"
#include "runtime/mem.h"
#include "runtime/ramdisk.h"
#include "tests/support/engine_env.h"
#include "tests/support/teq_ramdisk.h"
#include "tests/support/teq_writer.h"
#include "tests/support/teq_writer_painters.h"
#include "tests/support/teq_writer_records.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Colours as the file writes them and as the bitmap answers them (0x00BBGGRR).
const TW_Rgb kRedRgb{255, 0, 0};
const TW_Rgb kBlueRgb{0, 0, 255};
const TW_Rgb kWhiteRgb{255, 255, 255};
constexpr int32_t kRed = 0x0000FF;
constexpr int32_t kBlue = 0xFF0000;
constexpr int32_t kWhite = 0xFFFFFF;

TW_PainterRecord noRules()
{
    return TW_PainterRecord{};
}

// One rule whose value is the literal text and which always holds.
TW_PainterRecord withRule(int32_t code, const char* value)
{
    TW_PainterRecord r;
    r.repaints.push_back(TW_makeRepaint(code, TW_makeTextParam(0, TW_KIND_STRING, value)));
    return r;
}

TW_PainterRecord withRules(std::initializer_list<std::pair<int32_t, const char*>> rules)
{
    TW_PainterRecord r;
    for (const auto& [code, value] : rules)
        r.repaints.push_back(TW_makeRepaint(code, TW_makeTextParam(0, TW_KIND_STRING, value)));
    return r;
}

class ShapesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EE_setUpPage();
        heap1Kb_ = g_cfg.mem_heap1_kb;
        ERR_setMessageBoxAvailable(1);
    }
    void TearDown() override
    {
        TeqIF_state()->editorVersion = 105;
        EE_tearDownPage();
        g_cfg.mem_heap1_kb = heap1Kb_;
    }

    // A 200 x 200 white page of the version; the caller adds objects and calls show().
    static TW_Buffer newPage(int32_t version = 105)
    {
        TW_Buffer page = TW_newPage(version);
        TW_pageSize(page, 200, 200);
        TW_backgroundColor(page, kWhiteRgb);
        TW_fillColor(page, kRedRgb);
        TW_lineColor(page, kBlueRgb);
        return page;
    }

    // Ends the page (versions up to 104 end with the stream), parses it from the RAM disk and draws
    // every object on a fresh memory bitmap.
    void show(TW_Buffer& page)
    {
        if (page.version > 104)
            TW_end(page);
        ASSERT_TRUE(TW_ok(page)) << page.fault;
        ASSERT_EQ(parse(page.bytes), 0) << ERR_pendingText();
        GW_BeginRedraw();
        ASSERT_NE(GW_state()->memDc, nullptr);
        drawAll(OB_EVENT_DRAW);
    }

    int parse(const std::vector<uint8_t>& bytes)
    {
        int32_t stream = TW_openFromRamDisk("page.teq", bytes.data(), bytes.size());
        EXPECT_GE(stream, 0);
        int rc = TeqIF_parse(stream);
        FS_close(stream);
        return rc;
    }

    static void drawAll(int32_t event)
    {
        for (int32_t id = 0; id < OB_table()->count; id++)
            EXPECT_EQ(OB_Notify(id, event, 0, nullptr), id);
    }

    static int32_t pixel(int32_t x, int32_t y) { return PG_getPixel(GW_state()->memDc, x, y); }
    static void paint(int32_t x, int32_t y, int32_t colour) { PG_setPixel(GW_state()->memDc, x, y, colour); }
    template <typename T>
    static T* object(int32_t id)
    {
        return reinterpret_cast<T*>(OB_table()->objects[id]);
    }

    // Pixels of the colour in the rectangle.
    static int32_t count(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t colour)
    {
        int32_t n = 0;
        for (int32_t y = y0; y <= y1; y++)
            for (int32_t x = x0; x <= x1; x++)
                n += pixel(x, y) == colour;
        return n;
    }

    uint32_t heap1Kb_ = 0;
};

struct Probe {
    int32_t x, y, colour;
};

void expectProbes(const std::vector<Probe>& probes)
{
    for (const Probe& p : probes)
        EXPECT_EQ(PG_getPixel(GW_state()->memDc, p.x, p.y), p.colour) << "at (" << p.x << ", " << p.y << ")";
}

// ---------------------------------------------------------------------------------------------------
// Rectangles

TEST_F(ShapesTest, RectangleFillFrameAndInset)
{
    struct Case {
        const char* what;
        int32_t fill, frame, style, width;
        int32_t x, y, w, h;
        TW_PainterRecord record;
        std::vector<Probe> probes;
    };
    const Case cases[] = {
        {"filled and framed", 1, 1, 0, 1, 10, 10, 40, 20, noRules(),
         {{10, 10, kBlue}, {49, 29, kBlue}, {49, 10, kBlue}, {11, 11, kRed}, {30, 20, kRed}, {50, 30, kWhite},
          {9, 9, kWhite}}},
        {"fill only", 1, 0, 0, 1, 10, 10, 40, 20, noRules(), {{10, 10, kRed}, {49, 29, kRed}, {50, 29, kWhite}}},
        {"frame only", 0, 1, 0, 1, 10, 10, 40, 20, noRules(), {{10, 10, kBlue}, {30, 20, kWhite}}},
        // A dashed frame is not inset: the fill shows in the gaps of the dashes.
        {"dashed frame", 1, 1, 1, 1, 10, 10, 40, 20, noRules(), {{10, 10, kBlue}, {15, 10, kBlue}, {17, 10, kRed}}},
        // 10 x 4 with width 3: too small for the inset of a solid frame, so it is filled whole.
        {"invisible frame", 1, 1, 8, 3, 10, 10, 10, 4, noRules(), {{10, 10, kRed}, {19, 13, kRed}}},
        // The same with code 89: inset by 3, and 4 - 6 leaves nothing to fill.
        {"inset 89", 1, 1, 8, 3, 10, 10, 10, 4, withRule(89, "1"), {{10, 10, kWhite}, {14, 11, kWhite}}},
        // A wide solid frame over an inset fill.
        {"width 3", 1, 1, 0, 3, 10, 10, 40, 20, noRules(), {{12, 12, kBlue}, {13, 13, kRed}, {47, 27, kBlue}}},
        // Negative width: the rectangle is drawn left of its position.
        {"negative width", 1, 1, 0, 1, 50, 60, -20, 10, noRules(),
         {{30, 60, kBlue}, {49, 69, kBlue}, {40, 65, kRed}, {50, 65, kWhite}, {29, 65, kWhite}}},
        // Rounded corners: 100 x 40 gives a corner diameter of 10, so the corner pixel stays empty.
        {"rounded", 1, 1, 0, 1, 40, 100, 100, 40, withRule(45, "1"),
         {{40, 100, kWhite}, {139, 139, kWhite}, {90, 100, kBlue}, {40, 120, kBlue}, {90, 120, kRed}}},
        // A hiding rule draws nothing.
        {"hidden", 1, 1, 0, 1, 10, 10, 40, 20, withRule(MP_RULE_STOP, ""), {{10, 10, kWhite}, {30, 20, kWhite}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        TW_Buffer page = newPage();
        c.fill ? TW_fillOn(page) : TW_fillOff(page);
        c.frame ? TW_frameOn(page) : TW_frameOff(page);
        TW_lineStyle(page, c.style);
        TW_lineWidth(page, c.width);
        TW_rectangle(page, TW_makePainterHeader(TW_CLASS_XRECTANGLE, c.x, c.y, c.w, c.h), c.record);
        show(page);
        expectProbes(c.probes);
        TearDown();
    }
}

TEST_F(ShapesTest, RectanglesOfOldPagesAndRunTimeRectangles)
{
    // Version 99 has no painter record; the rectangle draws as loaded.
    TW_Buffer page = newPage(99);
    TW_rectangle(page, TW_makePainterHeader(TW_CLASS_XRECTANGLE, 10, 10, 20, 20), noRules());
    show(page);
    EXPECT_EQ(object<XRectangleP_Object>(0)->record, nullptr);
    expectProbes({{10, 10, kBlue}, {20, 20, kRed}});
    // Updates do not draw an object without a record.
    paint(20, 20, kWhite);
    drawAll(OB_EVENT_UPDATE);
    EXPECT_EQ(pixel(20, 20), kWhite);

    PageObject* made = XRectangleP_create(60, 60, 10, 10, 0x00FF00, 0x000000);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->flags & (OB_FLAG_FILL | OB_FLAG_FRAME), OB_FLAG_FILL | OB_FLAG_FRAME);
    EXPECT_EQ(made->lineWidth, 1);
    EXPECT_EQ(made->stationId, 0);
    EXPECT_EQ(made->font, nullptr);
    EXPECT_EQ(reinterpret_cast<XRectangleP_Object*>(made)->record, nullptr);
    OB_Notify(made->id, OB_EVENT_DRAW, 0, nullptr);
    expectProbes({{60, 60, 0x000000}, {65, 65, 0x00FF00}});
}

TEST_F(ShapesTest, UpdatesDrawOnlyWhatTheRulesChanged)
{
    TW_Buffer page = newPage();
    TW_PainterRecord record;
    TW_Repaint fill = TW_makeRepaint(39, TW_makeTextParam(0, TW_KIND_STRING, "#0000FF"));
    fill.comparison = TW_makeComparison(1, TW_makeOperand(TW_KIND_CO, "state"), TW_makeOperand(TW_KIND_STRING, "1"));
    record.repaints.push_back(fill);
    TW_rectangle(page, TW_makePainterHeader(TW_CLASS_XRECTANGLE, 10, 10, 20, 20), record);
    show(page);
    EXPECT_EQ(pixel(20, 20), kRed);

    paint(20, 20, kWhite);
    drawAll(OB_EVENT_UPDATE); // nothing changed: not drawn
    EXPECT_EQ(pixel(20, 20), kWhite);

    CO_setValue("state", "1");
    drawAll(OB_EVENT_UPDATE); // the rule starts to hold: drawn in the rule's colour
    EXPECT_EQ(pixel(20, 20), kBlue);
    paint(20, 20, kWhite);
    drawAll(OB_EVENT_UPDATE);
    EXPECT_EQ(pixel(20, 20), kWhite);
}

// ---------------------------------------------------------------------------------------------------
// Lines

TEST_F(ShapesTest, LineEndsFromTheStoredCorner)
{
    struct Case {
        int32_t version;
        TW_Point other;         // the stored other end
        int16_t x1, y1, x2, y2; // the ends the loader makes
    };
    // Rectangle (10, 10, 20, 20).
    const Case cases[] = {
        {105, {30, 10}, 30, 10, 11, 29}, // top-right: to the bottom-left, pulled back one pixel
        {101, {30, 10}, 30, 10, 11, 29},
        {100, {30, 10}, 30, 10, 10, 30}, // version 100: no pull-back
        {105, {10, 10}, 10, 10, 29, 29},
        {105, {30, 30}, 30, 30, 11, 11},
        {105, {10, 30}, 10, 30, 29, 11},
        {104, {10, 30}, 10, 30, 29, 11}, // below 105 the other end is two 32-bit integers
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << c.version << " other end " << c.other.x << ", " << c.other.y);
        SetUp();
        TW_Buffer page = newPage(c.version);
        TW_line(page, TW_makePainterHeader(TW_CLASS_XLINE, 10, 10, 20, 20), noRules(), c.other);
        show(page);
        const auto* line = object<XLineP_Object>(0);
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->x1, c.x1);
        EXPECT_EQ(line->y1, c.y1);
        EXPECT_EQ(line->x2, c.x2);
        EXPECT_EQ(line->y2, c.y2);
        TearDown();
    }
}

TEST_F(ShapesTest, LineTypesWidthsAndMarks)
{
    struct Case {
        const char* what;
        int32_t style, width;
        TW_Point a, b;
        TW_PainterRecord record;
        std::vector<Probe> probes;
    };
    const Case cases[] = {
        // A horizontal line keeps its height of 0 and is drawn over its full length, end included.
        {"horizontal", 0, 1, {10, 50}, {60, 50}, noRules(),
         {{10, 50, kBlue}, {60, 50, kBlue}, {61, 50, kWhite}, {35, 51, kWhite}, {35, 49, kWhite}}},
        {"vertical", 0, 1, {20, 10}, {20, 40}, noRules(), {{20, 10, kBlue}, {20, 40, kBlue}, {21, 25, kWhite}}},
        {"width 3", 0, 3, {10, 50}, {60, 50}, noRules(),
         {{30, 49, kBlue}, {30, 50, kBlue}, {30, 51, kBlue}, {30, 52, kWhite}, {30, 48, kWhite}}},
        // Dashes of width 2: two rows of 12-pixel dashes with 13-pixel gaps.
        {"dash width 2", 1, 2, {0, 70}, {40, 70}, noRules(),
         {{5, 70, kBlue}, {5, 71, kBlue}, {11, 70, kBlue}, {18, 70, kWhite}, {18, 71, kWhite}, {30, 71, kBlue}}},
        {"invisible", 8, 1, {10, 50}, {60, 50}, noRules(), {{10, 50, kWhite}, {35, 50, kWhite}}},
        // Arrow heads at both ends: filled triangles 16 pixels long.
        {"marks 3", 0, 1, {0, 100}, {100, 100}, withRule(47, "3"),
         {{8, 98, kBlue}, {92, 102, kBlue}, {50, 98, kWhite}, {50, 100, kBlue}}},
        // Rule 54 adds 10 to the width: the second end lies 10 pixels further in x.
        {"rule 54", 0, 1, {10, 130}, {50, 130}, withRule(MP_RULE_POS_W, "10"),
         {{10, 130, kBlue}, {60, 130, kBlue}, {61, 130, kWhite}}},
        // Rule 53 moves the whole line down.
        {"rule 53", 0, 1, {10, 130}, {50, 130}, withRule(MP_RULE_POS_Y, "5"),
         {{10, 130, kWhite}, {10, 135, kBlue}, {50, 135, kBlue}}},
        // Rules 38 and 84 change the colour and the width of the line.
        {"rules 38 84", 0, 1, {10, 150}, {60, 150}, withRules({{38, "#FF0000"}, {84, "3"}}),
         {{30, 149, kRed}, {30, 151, kRed}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        TW_Buffer page = newPage();
        TW_fillOff(page);
        TW_frameOff(page);
        TW_lineStyle(page, c.style);
        TW_lineWidth(page, c.width);
        TW_lineFromTo(page, c.a, c.b, c.record);
        show(page);
        expectProbes(c.probes);
        TearDown();
    }
}

TEST_F(ShapesTest, LineBoxFillAndFrame)
{
    // With fill and frame on, a diagonal line also fills and frames its rectangle.
    TW_Buffer page = newPage();
    TW_lineFromTo(page, {10, 10}, {50, 40}, noRules());
    show(page);
    expectProbes({{10, 39, kBlue}, {49, 10, kBlue}, {30, 15, kRed}, {10, 10, kBlue}, {49, 39, kBlue},
                  {50, 40, kWhite}, {50, 20, kWhite}});
    EXPECT_EQ(object<XLineP_Object>(0)->header.h, 30);
}

TEST_F(ShapesTest, RescaleMovesTheLineEndsAndPolygonPoints)
{
    TW_Buffer page = newPage();
    TW_lineFromTo(page, {10, 20}, {50, 20}, noRules());
    TW_polygon(page, true, {{10, 10}, {30, 10}, {20, 40}}, noRules());
    show(page);
    double factors[2] = {2.0, 0.5};
    OB_table()->objects[0]->x = 20; // as the rescaling moves the header
    OB_Notify(0, OB_EVENT_RESCALED, 0, factors);
    OB_Notify(1, OB_EVENT_RESCALED, 0, factors);
    const auto* line = object<XLineP_Object>(0);
    EXPECT_EQ(line->x1, 20);
    EXPECT_EQ(line->x2, 100);
    EXPECT_EQ(line->y1, 10);
    EXPECT_EQ(line->record.savedX, 20);
    const auto* poly = object<XPolygoneP_Object>(1);
    EXPECT_EQ(poly->xs[1], 60);
    EXPECT_EQ(poly->ys[2], 20);
    // Without factors only the saved rectangle follows.
    OB_Notify(1, OB_EVENT_RESCALED, 0, nullptr);
    EXPECT_EQ(poly->xs[1], 60);
}

// ---------------------------------------------------------------------------------------------------
// Ovals and arcs

TEST_F(ShapesTest, OvalsAndArcs)
{
    struct Case {
        const char* what;
        int32_t width;
        TW_PainterRecord record;
        std::vector<Probe> probes;
    };
    // The oval's rectangle: (40, 40, 80, 80), centre (80, 80).
    const Case cases[] = {
        {"full ellipse", 1, noRules(), {{80, 80, kRed}, {40, 40, kWhite}, {118, 118, kWhite}, {50, 80, kRed}}},
        // A width of 2 or more with a solid line: the line colour ring, the fill inset by the width.
        {"wide ring", 4, noRules(), {{80, 80, kRed}, {41, 80, kBlue}, {80, 41, kBlue}, {50, 80, kRed}}},
        // A quarter pie from 3 o'clock to 12 o'clock.
        {"quarter pie", 1, withRules({{34, "90"}, {35, "0"}}),
         {{95, 65, kRed}, {65, 95, kWhite}, {95, 95, kWhite}, {65, 65, kWhite}}},
        // From 270 (written -90) to 0: the lower-right quarter.
        {"negative angle", 1, withRules({{34, "0"}, {35, "-90"}}),
         {{95, 95, kRed}, {65, 95, kWhite}, {95, 65, kWhite}}},
        // End marks 4 with equal angles: the closed full pie.
        // (Its outline runs from the centre to 3 o'clock and back.)
        {"full pie", 1, withRule(47, "4"), {{70, 90, kRed}, {65, 95, kRed}, {95, 65, kRed}, {40, 40, kWhite}, {100, 80, kBlue}}},
        // A hiding rule, then nothing.
        {"hidden", 1, withRule(51, ""), {{80, 80, kWhite}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        TW_Buffer page = newPage();
        TW_lineWidth(page, c.width);
        TW_oval(page, TW_makePainterHeader(TW_CLASS_XOVAL, 40, 40, 80, 80), c.record);
        show(page);
        expectProbes(c.probes);
        TearDown();
    }
}

TEST_F(ShapesTest, DefaultOvalDrawsAsLoaded)
{
    TW_Buffer page = newPage();
    TW_defaultOval(page, 40, 40, 80, 80);
    TW_fillOff(page);
    TW_defaultOval(page, 140, 40, 40, 40);
    show(page);
    EXPECT_EQ(object<XOvalP_Object>(0)->record, nullptr);
    expectProbes({{80, 80, kRed}, {40, 40, kWhite}, {160, 60, kWhite}});
    EXPECT_GT(count(138, 38, 182, 82, kBlue), 40);
}

// ---------------------------------------------------------------------------------------------------
// Polygons and polylines

TEST_F(ShapesTest, PolygonsAndTheirTransforms)
{
    struct Case {
        const char* what;
        bool closed;
        int32_t fill;
        std::vector<TW_Point> points;
        TW_PainterRecord record;
        std::vector<Probe> probes;
    };
    const std::vector<TW_Point> square{{10, 60}, {30, 60}, {30, 80}, {10, 80}};
    const std::vector<TW_Point> arrow{{100, 100}, {160, 105}, {100, 110}}; // points right, centre (130, 105)
    const Case cases[] = {
        {"triangle", true, 1, {{20, 120}, {60, 120}, {40, 150}}, noRules(),
         {{40, 130, kRed}, {20, 120, kBlue}, {40, 150, kBlue}, {21, 140, kWhite}}},
        // Rule 54 stretches in proportion: x 30 moves to 40, x 10 stays.
        {"stretched", true, 1, square, withRule(MP_RULE_POS_W, "10"),
         {{38, 70, kRed}, {40, 70, kBlue}, {10, 70, kBlue}, {42, 70, kWhite}}},
        // Rule 55 the same for y.
        {"taller", true, 1, square, withRule(MP_RULE_POS_H, "-10"), {{20, 68, kRed}, {20, 75, kWhite}}},
        // Rule 52 moves the whole shape.
        {"moved", true, 1, square, withRule(MP_RULE_POS_X, "50"), {{70, 70, kRed}, {20, 70, kWhite}}},
        // Rule 56 turns the arrow by 90 degrees counter-clockwise about its centre: it points up.
        {"turned", true, 1, arrow, withRule(56, "90"), {{128, 133, kRed}, {128, 77, kWhite}, {150, 105, kWhite}}},
        // With rule 31 the turn is clockwise: it points down.
        {"turned clockwise", true, 1, arrow, withRules({{31, "1"}, {56, "90"}}),
         {{128, 77, kRed}, {128, 133, kWhite}}},
        // Rule 65 and 66 put the centre of the turn elsewhere: about (100, 105) the tip goes to (100, 45).
        {"centre 65 66", true, 1, arrow, withRules({{56, "90"}, {65, "100"}, {66, "105"}}),
         {{100, 80, kRed}, {100, 40, kWhite}, {128, 133, kWhite}}},
        // A closed outline has the edge back to the first point; a polyline has not.
        {"outline", true, 0, {{20, 170}, {60, 170}, {60, 190}}, noRules(), {{40, 180, kBlue}, {60, 180, kBlue}}},
        {"polyline", false, 0, {{20, 170}, {60, 170}, {60, 190}}, noRules(), {{40, 180, kWhite}, {60, 180, kBlue}}},
        // A polyline with an end arrow.
        {"polyline marks", false, 0, {{20, 170}, {100, 170}}, withRule(47, "2"), {{92, 168, kBlue}, {28, 168, kWhite}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        TW_Buffer page = newPage();
        c.fill ? TW_fillOn(page) : TW_fillOff(page);
        TW_polygon(page, c.closed, c.points, c.record);
        show(page);
        expectProbes(c.probes);
        TearDown();
    }
}

TEST_F(ShapesTest, TransformedDrawsLeaveThePointsAndHeapAsTheyWere)
{
    TW_Buffer page = newPage();
    TW_polygon(page, true, {{100, 100}, {160, 105}, {100, 110}}, withRules({{56, "30"}, {MP_RULE_POS_W, "7"}}));
    show(page);
    const auto* poly = object<XPolygoneP_Object>(0);
    const size_t mark = MU_heapPosition();
    std::vector<uint32_t> first;
    for (int k = 0; k < 3; k++) {
        GW_testReset();
        GW_state()->pageWidth = 200;
        GW_state()->pageHeight = 200;
        GW_state()->backgroundColor = kWhite;
        GW_BeginRedraw();
        drawAll(OB_EVENT_DRAW);
        EXPECT_EQ(MU_heapPosition(), mark);
        EXPECT_EQ(poly->xs[1], 160);
        EXPECT_EQ(poly->ys[1], 105);
        std::vector<uint32_t> now;
        for (int32_t y = 0; y < 200; y++)
            for (int32_t x = 0; x < 200; x++)
                now.push_back(static_cast<uint32_t>(pixel(x, y)));
        if (k == 0)
            first = now;
        else
            EXPECT_TRUE(now == first) << "draw " << k << " differs";
    }
}

TEST_F(ShapesTest, SimplePolylineAndPolygon)
{
    TW_Buffer page = newPage();
    TW_defaultPoints(page, "DefaultPolylineP", {{10, 10}, {50, 10}, {50, 40}});
    TW_defaultPoints(page, "DefaultPolylineP", {{100, 100}});
    TW_defaultPoints(page, "DefaultPolygoneP", {{20, 120}, {60, 120}, {40, 150}});
    show(page);
    // One-pixel lines in the line colour, end pixels included; the bounding box is neither filled
    // nor framed.
    expectProbes({{10, 10, kBlue}, {50, 10, kBlue}, {50, 40, kBlue}, {30, 25, kWhite}, {10, 40, kWhite}});
    EXPECT_EQ(count(95, 95, 105, 105, kBlue), 0); // one point draws nothing
    // The polygon without record: filled, and its outline open unless the last point repeats the first.
    expectProbes({{40, 130, kRed}, {20, 120, kBlue}, {60, 120, kBlue}});
    // Updates draw the simple polyline again.
    paint(50, 10, kWhite);
    drawAll(OB_EVENT_UPDATE);
    EXPECT_EQ(pixel(50, 10), kBlue);
}

TEST_F(ShapesTest, PointsThatCannotBeKeptAreStillRead)
{
    // Heap 1 too small for the arrays of a long polygon: the polygon keeps no points and draws
    // nothing, but its points are read so that the rest of the page still loads.
    g_cfg.mem_heap1_kb = 64;
    MU_testDropArenas();
    TW_Buffer page = newPage();
    std::vector<TW_Point> many;
    for (int32_t i = 0; i < 20000; i++)
        many.push_back({i % 200, (i * 7) % 200});
    TW_polygon(page, true, many, noRules());
    TW_rectangle(page, TW_makePainterHeader(TW_CLASS_XRECTANGLE, 150, 150, 20, 20), noRules());
    show(page);
    ASSERT_EQ(OB_table()->count, 2);
    const auto* poly = object<XPolygoneP_Object>(0);
    EXPECT_EQ(poly->count, 20000);
    EXPECT_EQ(poly->xs, nullptr);
    EXPECT_EQ(poly->ys, nullptr);
    EXPECT_EQ(OB_table()->objects[1]->x, 150);
    EXPECT_EQ(pixel(160, 160), kRed);
}

// ---------------------------------------------------------------------------------------------------
// Text boxes

TEST_F(ShapesTest, TextIsPlacedInItsBoxLeftAndBottom)
{
    TW_Buffer page = newPage();
    TW_fillOff(page);
    TW_frameOff(page);
    TW_font32(page, TW_makeFont("Arial", 0, 14));
    TW_defaultText(page, 20, 20, 160, 60, "Hello");
    TW_fillOn(page);
    TW_frameOn(page);
    TW_defaultText(page, 20, 120, 160, 30, "Framed");
    show(page);
    const auto* text = object<DefaultTextP_Object>(0);
    ASSERT_NE(text->text, nullptr);
    EXPECT_STREQ(text->text, "Hello");
    EXPECT_EQ(text->designW, 160);
    EXPECT_EQ(text->designH, 60);

    // Glyph pixels lie inside (22, 22, 156, 56), in the line colour, near its bottom and its left edge.
    EXPECT_GT(count(22, 22, 177, 77, kBlue), 20);
    EXPECT_EQ(count(0, 0, 199, 21, kBlue), 0);
    EXPECT_EQ(count(0, 80, 199, 119, kBlue), 0);
    EXPECT_EQ(count(22, 22, 177, 50, kBlue), 0); // bottom-aligned: the upper part stays empty
    EXPECT_GT(count(22, 22, 40, 77, kBlue), 0);  // left-aligned
    EXPECT_EQ(count(120, 22, 199, 77, kBlue), 0);

    // The second box is filled and framed first.
    expectProbes({{20, 120, kBlue}, {179, 149, kBlue}, {170, 125, kRed}});
}

TEST_F(ShapesTest, TextLengthIsTwoBytesHighFirst)
{
    // 300 characters: the length bytes 01 2C.
    TW_Buffer page = newPage();
    TW_fillOff(page);
    TW_frameOff(page);
    std::string long300(300, 'x');
    TW_defaultText(page, 0, 0, 100, 20, long300);
    TW_rectangle(page, TW_makePainterHeader(TW_CLASS_XRECTANGLE, 150, 150, 20, 20), noRules());
    show(page);
    ASSERT_EQ(OB_table()->count, 2);
    EXPECT_EQ(std::strlen(object<DefaultTextP_Object>(0)->text), 300u);
    EXPECT_EQ(OB_table()->objects[1]->x, 150);
}

// ---------------------------------------------------------------------------------------------------
// The demo project

std::vector<uint8_t> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(ShapesTest, DemoProjectPagesLoadAndShowTheMarker)
{
    const char* binary = std::getenv("CORVANE_BINARY_DIR");
    if (!binary)
        GTEST_SKIP() << "CORVANE_BINARY_DIR is set by ctest; the demo project lies in its demo/ folder";
    const std::string dir = std::string(binary) + "/demo/";
    const std::vector<uint8_t> html = readFile(dir + "start.html");
    const std::string start(html.begin(), html.end());
    EXPECT_NE(start.find("code=\"quadrelVesk"), std::string::npos);
    EXPECT_NE(start.find("name=\"ProjectName\""), std::string::npos);

    for (const char* name : {"details.teq", "plant.teq"}) {
        SCOPED_TRACE(name);
        SetUp();
        std::vector<uint8_t> bytes = readFile(dir + name);
        ASSERT_FALSE(bytes.empty());
        ASSERT_EQ(parse(bytes), 0);
        EXPECT_EQ(std::string(ERR_pendingText()).find("Unknown painter"), std::string::npos) << ERR_pendingText();
        EXPECT_GT(OB_table()->count, 10);
        GW_BeginRedraw();
        drawAll(OB_EVENT_DRAW);
        if (std::string(name) == "plant.teq") {
            const int32_t marker = 0xCC00FF; // #FF00CC
            EXPECT_EQ(count(0, 0, 15, 15, marker), 256);
            EXPECT_NE(pixel(16, 16), marker);
            EXPECT_EQ(count(16, 0, 799, 599, marker) + count(0, 16, 15, 599, marker), 0);
        }
        TearDown();
    }
}

} // namespace
