// Painter factory: the painter header across editor versions, unknown classes skipped by their data
// length with the next object still loading, the repaint pass rules, the arc point list and the
// shared drawing routines (arrow rows, glyphs, 3-D frames) probed on the memory bitmap.
#include "tests/support/engine_env.h"
#include "engine/painters/factory.h"

#include "engine/objects/ob.h"
#include "engine/painters/mp.h"
#include "engine/painters/shapes.h"
#include "engine/teq/teqif.h"
#include "engine/values/co.h"
#include "engine/values/cond.h"
#include "engine/view/vm.h"
#include "graphics/draw.h"
#include "graphics/gw.h"
#include "platform/gdi.h"
#include "platform/window.h"
#include "runtime/cfg_keys.h"
#include "runtime/err.h"
#include "runtime/fs.h"
#include "runtime/mem.h"
#include "runtime/ramdisk.h"
#include "tests/support/teq_ramdisk.h"
#include "tests/support/teq_writer.h"
#include "tests/support/teq_writer_painters.h"
#include "tests/support/teq_writer_records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int32_t kRed = 0x0000FF;   // 0x00BBGGRR
constexpr int32_t kBlue = 0xFF0000;
constexpr int32_t kWhite = 0xFFFFFF;

void resetTable()
{
    EE_resetObjectTable();
}

class PainterFactoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CFG_setDefaults();
        heap1Kb_ = g_cfg.mem_heap1_kb;
        MU_testDropArenas();
        MU_clearHeap1();
        MU_clearHeap2();
        RA_testReset();
        RA_init();
        FS_testReset();
        ERR_testReset();
        ERR_setMessageBoxAvailable(1);
        CO_resetAll();
        PW_withdrawSurface();
        GW_testReset();
        resetTable();
        ViewState* v = VM_view();
        v->displayFactorX = 1.0f;
        v->displayFactorY = 1.0f;
        v->currentScaleFactor = 1.0f;
        v->dialogKind = 0;
        TeqIF_setPainterLoader(nullptr);
        TeqIF_state()->loadMode = TEQIF_LOAD_PAGE;
        TeqIF_state()->teqPath = "page.teq";
    }
    void TearDown() override
    {
        resetTable();
        GW_testReset();
        ERR_testReset();
        CO_resetAll();
        TeqIF_state()->teqPath = nullptr;
        TeqIF_state()->editorVersion = 105;
        TeqIF_state()->teq_errno = 0;
        CFG_setDefaults();
        g_cfg.mem_heap1_kb = heap1Kb_;
        MU_testDropArenas();
    }

    // Stores the page in the RAM disk and parses it: the parser's result.
    int parse(const TW_Buffer& page)
    {
        EXPECT_TRUE(TW_ok(page)) << page.fault;
        int32_t stream = TW_openFromRamDisk("page.teq", page.bytes.data(), page.bytes.size());
        EXPECT_GE(stream, 0);
        int rc = TeqIF_parse(stream);
        FS_close(stream);
        return rc;
    }

    // A memory bitmap of the page's size, filled with its background.
    void surface()
    {
        GW_BeginRedraw();
        ASSERT_NE(GW_state()->memDc, nullptr);
    }

    static int32_t pixel(int32_t x, int32_t y) { return PG_getPixel(GW_state()->memDc, x, y); }
    static PageObject* object(int32_t id) { return OB_table()->objects[id]; }
    static std::string reports() { return ERR_pendingText(); }

    uint32_t heap1Kb_ = 0;
};

// A page of the version with a painter element given as raw header bytes and data, followed by a
// marker rectangle at (100, 100) that must always load. Pages up to version 104 end with the stream.
TW_Buffer pageWith(int32_t version, const std::string& element)
{
    TW_Buffer page = TW_newPage(version);
    TW_pageSize(page, 200, 200);
    TW_Buffer body = TW_newPart(page);
    TW_hexBytes(body, element);
    TW_painterBytes(page, body);
    TW_rectangle(page, TW_makePainterHeader(TW_CLASS_XRECTANGLE, 100, 100, 7, 7), TW_PainterRecord{});
    if (version > 104)
        TW_end(page);
    return page;
}

bool isMarker(const PageObject* o)
{
    return o && o->notify == XRectangleP_notify && o->x == 100 && o->y == 100 && o->w == 7;
}

// ---------------------------------------------------------------------------------------------------
// Painter header

TEST_F(PainterFactoryTest, HeaderFormsAcrossVersions)
{
    struct Case {
        const char* what;
        int32_t version;
        std::string element;       // header and class data
        int32_t objects;           // objects before the marker
        OB_NotifyFn notify;        // of the first object
        int16_t x, y, w, h;
        uint8_t station;
        const char* report;        // a text the reports must hold, or null for none
    };
    const Case cases[] = {
        // Flags 0: no position (0, 0, 10 x 10), no data length; class id 2 reads the line's record and
        // its other end.
        {"v105 flags 0 line", 105, "00 02  08 00 00 00 00  00 00 00", 1, XLineP_notify, 0, 0, 10, 10, 0, nullptr},
        // Flags 7: position, data length and station id; class id 1.
        {"v105 station", 105, "07 00 50 14 02 80 1E 01 2A 05 08 00 00 00 00", 1, XRectangleP_notify, 10, 20, 80,
         30, 42, nullptr},
        // Flags 0x0B: a UTF class name in place of the class id.
        {"v105 utf name", 105, "0B 00 50 14 02 80 1E 00 0B 'XRectangleP' 05 08 00 00 00 00", 1,
         XRectangleP_notify, 10, 20, 80, 30, 0, nullptr},
        // Class id 0 followed by the UTF name of a Default class.
        {"v105 default name", 105, "03 00 50 14 02 80 1E 00 00 0C 'DefaultOvalP' 00", 1, XOvalP_notify, 10, 20,
         80, 30, 0, nullptr},
        // DefaultRectangleP shares the rectangle's loader and reads a painter record as it does.
        {"v105 default rectangle", 105, "03 00 50 14 02 80 1E 00 00 11 'DefaultRectangleP' 05 08 00 00 00 00", 1,
         XRectangleP_notify, 10, 20, 80, 30, 0, nullptr},
        // Reserved A, B, C and D and an extension block are read past.
        {"v105 reserved", 105,
         "F0 00 00 03 D3 00 50 14 02 80 1E 05 01 07 09 00 02 'ab' 01 01 01 'x' 05 08 00 00 00 00", 1,
         XRectangleP_notify, 10, 20, 80, 30, 0, nullptr},
        // Version 104: fixed flags 0x17, reserved A one byte, class id, station id, 32-bit length.
        {"v104", 104, "00 50 14 02 80 1E 09 01 03 00 00 00 08 08 00 00 00 00 00 00 00", 1,
         XRectangleP_notify, 10, 20, 80, 30, 3, nullptr},
        // Version 103: class name and default class name, station id, 32-bit length; the record of 103
        // carries a UTF name and a 32-bit value before its one-byte counts.
        {"v103", 103, "00 50 14 02 80 1E 0B 'XRectangleP' 00 06 00 00 00 0A 08 00 00 00 00 00 00 00 00 00", 1,
         XRectangleP_notify, 10, 20, 80, 30, 6, nullptr},
        // Version 99: flags 3, no station id; the rectangle has no painter record.
        {"v99", 99, "00 50 14 02 80 1E 0B 'XRectangleP' 00 00 00 00 00", 1, XRectangleP_notify, 10, 20, 80, 30, 0,
         nullptr},
        // An unknown name and its data length's bytes are skipped.
        {"unknown name", 105, "03 00 50 14 02 80 1E 00 00 07 'XMoireP' 04 01 02 03 04", 0, nullptr, 0, 0, 0, 0, 0,
         "Unknown painter at (10, 20, 80, 30) !\n XMoireP\n"},
        // Class ids 12 and 14 name classes without a painter.
        {"class 14", 105, "03 00 50 14 02 80 1E 0E 02 FF FF", 0, nullptr, 0, 0, 0, 0, 0,
         "Unknown painter at (10, 20, 80, 30) !\n XSphere2P\n"},
        // A class id out of range is reported, and the element counts as an unknown painter.
        {"class 20", 105, "03 00 50 14 02 80 1E 14 01 99", 0, nullptr, 0, 0, 0, 0, 0, "Unknown PLC-ID: 20\n"},
        // A class whose painter is not built yet is skipped in the same way.
        {"bar graph", 105, "03 00 50 14 02 80 1E 04 05 08 00 00 00 00", 0, nullptr, 0, 0, 0, 0, 0,
         "Unknown painter at (10, 20, 80, 30) !\n IBarGraphP\n"},
        // A station id of -1 is reported; the object is made with station 0.
        {"station -1", 105, "07 00 50 14 02 80 1E 01 FF 05 08 00 00 00 00", 1, XRectangleP_notify, 10, 20, 80, 30,
         0, "Error: Invalid PLC-ID: -1, for \"XRectangleP\"!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        std::string hex;
        // 'text' in a case stands for its characters.
        for (size_t i = 0; i < c.element.size(); i++) {
            if (c.element[i] == '\'') {
                size_t end = c.element.find('\'', i + 1);
                for (size_t k = i + 1; k < end; k++) {
                    static const char digits[] = "0123456789ABCDEF";
                    hex += ' ';
                    hex += digits[static_cast<uint8_t>(c.element[k]) >> 4];
                    hex += digits[static_cast<uint8_t>(c.element[k]) & 0x0F];
                }
                i = end;
            } else {
                hex += c.element[i];
            }
        }
        TW_Buffer page = pageWith(c.version, hex);
        ASSERT_EQ(parse(page), 0) << TW_hex(page);
        ASSERT_EQ(OB_table()->count, c.objects + 1);
        EXPECT_TRUE(isMarker(object(c.objects)));
        if (c.objects) {
            const PageObject* o = object(0);
            EXPECT_EQ(o->notify, c.notify);
            EXPECT_EQ(o->x, c.x);
            EXPECT_EQ(o->y, c.y);
            EXPECT_EQ(o->w, c.w);
            EXPECT_EQ(o->h, c.h);
            EXPECT_EQ(o->stationId, c.station);
        }
        if (c.report)
            EXPECT_NE(reports().find(c.report), std::string::npos) << reports();
        else
            EXPECT_EQ(reports(), "");
        TearDown();
    }
}

TEST_F(PainterFactoryTest, DefaultClassNameOfOldVersionsIsTheSecondChance)
{
    // Version 103, an unknown class name and the default class name XRectangleP: the rectangle is made
    // after the report of the first lookup.
    TW_Buffer page = TW_newPage(103);
    TW_pageSize(page, 200, 200);
    TW_PainterHeader h = TW_makeNamedPainterHeader("MyFancyRectP", 10, 20, 80, 30);
    h.defaultClassName = "XRectangleP";
    h.stationId = 5;
    TW_rectangle(page, h, TW_PainterRecord{});
    ASSERT_EQ(parse(page), 0);
    ASSERT_EQ(OB_table()->count, 1);
    EXPECT_EQ(object(0)->notify, XRectangleP_notify);
    EXPECT_EQ(object(0)->stationId, 5);
    EXPECT_NE(reports().find("Unknown painter at (10, 20, 80, 30) !\n MyFancyRectP\n"), std::string::npos);
}

TEST_F(PainterFactoryTest, MinusOneInTheHeaderEndsTheElementWithoutSkipping)
{
    // Reserved A of -1, then a class id of -1: each ends its element at once; the bytes that follow
    // are read as the next elements (here: fill off, and the marker rectangle).
    TW_Buffer page = TW_newPage(105);
    TW_pageSize(page, 200, 200);
    TW_painterBytes(page, {0x13, 0x00, 0x50, 0x14, 0x02, 0x80, 0x1E, 0xFF});
    TW_fillOff(page);
    TW_painterBytes(page, {0x03, 0x00, 0x50, 0x14, 0x02, 0x80, 0x1E, 0xFF});
    TW_rectangle(page, TW_makePainterHeader(TW_CLASS_XRECTANGLE, 100, 100, 7, 7), TW_PainterRecord{});
    TW_end(page);
    ASSERT_EQ(parse(page), 0);
    ASSERT_EQ(OB_table()->count, 1);
    EXPECT_TRUE(isMarker(object(0)));
    EXPECT_EQ(object(0)->flags & OB_FLAG_FILL, 0);
    EXPECT_EQ(reports(), "");
}

TEST_F(PainterFactoryTest, UnknownClassesOfEveryVersionAreSkippedByTheirDataLength)
{
    // The writer always writes the data length, so that the reader skips classes it does not know;
    // the skipped bytes look like elements and must not be read as such.
    for (int32_t version : {99, 103, 104, 105}) {
        SCOPED_TRACE(version);
        SetUp();
        TW_Buffer page = TW_newPage(version);
        TW_pageSize(page, 200, 200);
        TW_Buffer data = TW_newPart(page);
        TW_hexBytes(data, "17 23 FF 06 01 02 03");
        TW_painter(page, TW_makeNamedPainterHeader("XMoireP", 1, 2, 3, 4), data);
        TW_rectangle(page, TW_makePainterHeader(TW_CLASS_XRECTANGLE, 100, 100, 7, 7), TW_PainterRecord{});
        if (version > 104)
            TW_end(page);
        ASSERT_EQ(parse(page), 0);
        ASSERT_EQ(OB_table()->count, 1);
        EXPECT_TRUE(isMarker(object(0)));
        TearDown();
    }
}

TEST_F(PainterFactoryTest, DataLengthPastTheEndStopsAtTheEndOfTheStream)
{
    TW_Buffer page = TW_newPage(105);
    TW_pageSize(page, 200, 200);
    TW_PainterHeader h = TW_makeNamedPainterHeader("XMoireP", 1, 2, 3, 4);
    h.dataLength = 100000;
    TW_painter(page, h, TW_newPart(page));
    TW_hexBytes(page, "01 02 03");
    EXPECT_EQ(parse(page), -1); // no end element: the page fails, and the skip did not run on
    EXPECT_EQ(OB_table()->count, 0);
}

TEST_F(PainterFactoryTest, ARecordThatCannotBeReadTakesTheObjectOut)
{
    // A rectangle whose painter record ends inside its action list.
    TW_Buffer page = TW_newPage(105);
    TW_pageSize(page, 200, 200);
    TW_rectangle(page, TW_makePainterHeader(TW_CLASS_XRECTANGLE, 100, 100, 7, 7), TW_PainterRecord{});
    TW_painterBytes(page, {0x01, 0x00, 0x50, 0x14, 0x02, 0x80, 0x1E, 0x01, 0x08, 0x00, 0x03});
    EXPECT_EQ(parse(page), -1);
    EXPECT_EQ(OB_table()->count, 1);
    EXPECT_TRUE(isMarker(object(0)));
    EXPECT_EQ(object(1), nullptr);
}

TEST_F(PainterFactoryTest, ClassTable)
{
    EXPECT_STREQ(MP_className(1), "XRectangleP");
    EXPECT_STREQ(MP_className(13), "XPolylineP");
    EXPECT_STREQ(MP_className(16), "CircularGaugeP");
    EXPECT_EQ(MP_className(0), nullptr);
    EXPECT_EQ(MP_className(17), nullptr);
    // Names compare exactly; the Default names share the X loaders where the table says so.
    EXPECT_EQ(MP_findClassLoader("DefaultRectangleP"), MP_findClassLoader("XRectangleP"));
    EXPECT_EQ(MP_findClassLoader("DefaultLineP"), MP_findClassLoader("XLineP"));
    EXPECT_EQ(MP_findClassLoader("xrectanglep"), nullptr);
    EXPECT_EQ(MP_findClassLoader("XMoireP"), nullptr);
    EXPECT_EQ(MP_findClassLoader(""), nullptr);
    EXPECT_NE(MP_findClassLoader("DefaultTextP"), nullptr);
}

// ---------------------------------------------------------------------------------------------------
// Repaint pass

class RepaintPassTest : public PainterFactoryTest {
protected:
    void SetUp() override
    {
        PainterFactoryTest::SetUp();
        std::memset(&object_, 0, sizeof object_);
        object_.x = 10;
        object_.y = 20;
        object_.w = 30;
        object_.h = 40;
        object_.flags = OB_FLAG_FILL | OB_FLAG_FRAME;
        object_.fillColour = kWhite;
        object_.lineColour = 0;
        object_.lineWidth = 1;
        std::memset(&record_, 0, sizeof record_);
        rules_.clear();
        rules_.reserve(32);
        MP_saveRect(&record_, &object_);
    }

    // A rule with a literal value; it holds while the container of its condition holds "1" (or always
    // with an empty container name).
    void rule(int16_t code, const char* value, const char* container = "")
    {
        RepaintRecord r;
        std::memset(&r, 0, sizeof r);
        r.code = code;
        r.value.kind = OB_KIND_STRING;
        r.value.name = const_cast<char*>(value);
        if (*container)
            COND_makeCoTest(&r.condition, 1, container, "1");
        else
            COND_makeTrue(&r.condition);
        rules_.push_back(r);
        record_.repaints = rules_.data();
        record_.repaintCount = static_cast<uint16_t>(rules_.size());
    }

    MP_PassState pass(int32_t forced, int32_t shiftLimit = MP_SHIFT_LIMIT_SHAPES)
    {
        MP_PassState p;
        MP_repaintPass(&object_, &record_, forced, shiftLimit, MP_PASS_POSITION, nullptr, nullptr, &p);
        return p;
    }

    PageObject object_;
    PainterRecord record_;
    std::vector<RepaintRecord> rules_;
};

TEST_F(RepaintPassTest, HidingRuleStopsThePassWhateverFollows)
{
    rule(MP_RULE_STOP, "");
    rule(39, "#FF0000");
    rule(MP_RULE_POS_X, "5");
    MP_PassState p = pass(1);
    EXPECT_TRUE(p.hidden);
    EXPECT_FALSE(p.forced);
    EXPECT_EQ(p.fillColour, static_cast<uint32_t>(kWhite));
    EXPECT_EQ(object_.x, 10);
    EXPECT_EQ(record_.repaintState, 1); // the pattern so far: rule 0 held, not yet shifted

    // The same with code 51, behind a rule that does not hold.
    SetUp();
    rule(40, "", "off");
    rule(MP_RULE_STOP2, "");
    p = pass(0);
    EXPECT_TRUE(p.hidden);
    EXPECT_EQ(record_.repaintState, 1);
}

TEST_F(RepaintPassTest, SwitchesActBothWaysAndTheLastRuleOfACodeWins)
{
    rule(MP_RULE_FILL_SWITCH, "", "fill");  // does not hold: fill off despite the object's own flag
    rule(40, "", "frame");                  // does not hold: frame off
    rule(38, "#0000FF");
    rule(38, "10,20,30");                   // a later 38 replaces the first
    rule(84, "3");
    rule(92, "2");
    rule(89, "");
    rule(47, "3");                          // end marks from the reference's own name
    MP_PassState p = pass(1);
    EXPECT_FALSE(p.fill);
    EXPECT_FALSE(p.frame);
    EXPECT_EQ(p.lineColour, 0x1E140Au);
    EXPECT_EQ(p.lineWidth, 3);
    EXPECT_EQ(p.lineStyle, 2);
    EXPECT_TRUE(p.inset);
    EXPECT_EQ(p.endMarks, 3);
    // The object's own settings are not changed by the rules.
    EXPECT_EQ(object_.flags, OB_FLAG_FILL | OB_FLAG_FRAME);
    EXPECT_EQ(object_.lineWidth, 1);

    CO_setValue("fill", "1");
    CO_setValue("frame", "1");
    p = pass(1);
    EXPECT_TRUE(p.fill);
    EXPECT_TRUE(p.frame);
}

TEST_F(RepaintPassTest, RulesWithoutAValueTextLeaveTheSettingAlone)
{
    RepaintRecord r;
    std::memset(&r, 0, sizeof r);
    r.code = 84;
    r.value.kind = OB_KIND_COLOR; // a colour reference has no text
    r.value.colour = 5;
    COND_makeTrue(&r.condition);
    rules_.push_back(r);
    r.code = 92;
    rules_.push_back(r);
    record_.repaints = rules_.data();
    record_.repaintCount = 2;
    object_.lineStyle = 1;
    MP_PassState p = pass(1);
    EXPECT_EQ(p.lineWidth, 1);
    EXPECT_EQ(p.lineStyle, 1);
}

TEST_F(RepaintPassTest, PatternChangesForceTheDraw)
{
    rule(39, "#FF0000", "alarm");
    rule(38, "#00FF00");
    // First update: the pattern (rule 1 held) differs from the loaded state 0.
    MP_PassState p = pass(0);
    EXPECT_TRUE(p.forced);
    EXPECT_EQ(record_.repaintState, 2);
    // Nothing changed: an update draws nothing; a draw is forced anyway.
    EXPECT_FALSE(pass(0).forced);
    EXPECT_TRUE(pass(1).forced);
    // The condition starts to hold: forced again, then quiet.
    CO_setValue("alarm", "1");
    p = pass(0);
    EXPECT_TRUE(p.forced);
    EXPECT_EQ(p.fillColour, static_cast<uint32_t>(kRed));
    EXPECT_EQ(record_.repaintState, 6);
    EXPECT_FALSE(pass(0).forced);
}

TEST_F(RepaintPassTest, PatternBitsAndShiftLimits)
{
    struct Case {
        int32_t rules;      // count
        uint32_t holding;   // bit i: rule i holds
        int32_t shiftLimit;
        uint16_t pattern;
    };
    const Case cases[] = {
        {1, 0x1, 15, 0x0002},
        {3, 0x1, 15, 0x0008},
        {3, 0x4, 15, 0x0002},
        {16, 0xFFFF, 15, 0xFFFF},      // rule 15 sets bit 0 and is not shifted
        {17, 0x1FFFF, 15, 0xFFFF},     // rule 16 sets no bit
        {17, 0x10000, 15, 0x0000},
        {16, 0xFFFF, 13, 0x3FFF},      // the button's limit: the last three rules share bit 0
        {16, 0x8000, 13, 0x0001},
        {20, 0x1, 15, 0x8000},         // shifts stop at the limit, the bit stays on top
        {20, 0x1, 13, 0x2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rules << " rules, holding 0x" << std::hex << c.holding
                                        << ", limit " << std::dec << c.shiftLimit);
        SetUp();
        CO_setValue("on", "1");
        for (int32_t i = 0; i < c.rules; i++)
            rule(41, "", (c.holding >> i) & 1 ? "on" : "off");
        pass(1, c.shiftLimit);
        EXPECT_EQ(record_.repaintState, c.pattern);
    }
}

TEST_F(RepaintPassTest, PositionRulesActOnTheSavedRectangle)
{
    rule(MP_RULE_POS_X, "5");
    rule(MP_RULE_POS_W, "-10");
    rule(MP_RULE_POS_H, "7", "grow");
    for (int k = 0; k < 3; k++) {
        MP_PassState p = pass(0);
        EXPECT_TRUE(p.forced); // a position rule draws even when nothing else changed
        EXPECT_EQ(object_.x, 15);
        EXPECT_EQ(object_.w, 20);
        EXPECT_EQ(object_.h, 40);
        EXPECT_EQ(p.dx, 5);
        EXPECT_EQ(p.dw, -10);
        EXPECT_EQ(p.dh, 0);
    }
    CO_setValue("grow", "1");
    MP_PassState p = pass(0);
    EXPECT_EQ(object_.h, 47);
    EXPECT_EQ(p.dh, 7);
}

// ---------------------------------------------------------------------------------------------------
// Arc point list

TEST(ArcPoints, SweepsAndSegments)
{
    struct Case {
        int32_t a, b;
        int32_t count;      // points, centre included
        int32_t lastAngle;  // the angle of the last point
    };
    const Case cases[] = {
        {90, 0, 9, 90},      // 7 segments at 0..72 and the point at 90: a quarter pie
        {0, 0, 32, 0},       // equal angles: the full ellipse of 30 segments
        {45, 45, 32, 45},
        {0, 90, 24, 0},      // -90 becomes 270: 22 segments
        {370, 0, 2 + 0 + 1, 370}, // 370 - 360 = 10 degrees: one segment at least
        {720, 0, 32, 720},   // 720 is a whole turn
        {1, 0, 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "A " << c.a << " B " << c.b);
        MP_Arc arc{};
        arc.x = 0;
        arc.y = 0;
        arc.w = 100;
        arc.h = 60;
        arc.angleA = c.a;
        arc.angleB = c.b;
        int16_t xs[MP_ARC_MAX_POINTS];
        int16_t ys[MP_ARC_MAX_POINTS];
        ASSERT_EQ(MP_arcPoints(&arc, xs, ys), c.count);
        EXPECT_EQ(xs[0], 50);
        EXPECT_EQ(ys[0], 30);
        const double t = c.lastAngle * 3.141592653589793 / 180;
        EXPECT_EQ(xs[c.count - 1], static_cast<int16_t>(50 + 50 * std::cos(t)));
        EXPECT_EQ(ys[c.count - 1], static_cast<int16_t>(30 - 30 * std::sin(t)));
        // The first arc point lies at angle B.
        const double tb = c.b * 3.141592653589793 / 180;
        EXPECT_EQ(xs[1], static_cast<int16_t>(50 + 50 * std::cos(tb)));
    }
}

TEST(ArcPoints, QuarterPieGoesFromThreeOClockToTwelve)
{
    MP_Arc arc{};
    arc.x = 10;
    arc.y = 20;
    arc.w = 100;
    arc.h = 100;
    arc.angleA = 90;
    arc.dx = 4; // the points are computed on the rectangle moved back by the shift
    arc.dy = -2;
    int16_t xs[MP_ARC_MAX_POINTS];
    int16_t ys[MP_ARC_MAX_POINTS];
    ASSERT_EQ(MP_arcPoints(&arc, xs, ys), 9);
    EXPECT_EQ(xs[0], 56);
    EXPECT_EQ(ys[0], 72);
    EXPECT_EQ(xs[1], 106); // 0 degrees
    EXPECT_EQ(ys[1], 72);
    EXPECT_EQ(xs[8], 56);  // 90 degrees
    EXPECT_EQ(ys[8], 22);
}

TEST(ArcPoints, RotationTurnsCounterClockwiseUnlessClockwise)
{
    struct Case {
        int32_t clockwise;
        double rotation;
        int16_t x, y; // where the 3 o'clock point of the circle goes
    };
    const Case cases[] = {
        {0, 90.0, 50, 0},   // counter-clockwise: to 12 o'clock
        {1, 90.0, 50, 100}, // clockwise: to 6 o'clock
        {0, -90.0, 50, 100},
        {0, 180.0, 0, 50},
        {0, 0.0, 100, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "rotation " << c.rotation << " clockwise " << c.clockwise);
        MP_Arc arc{};
        arc.w = 100;
        arc.h = 100;
        arc.cx = 50;
        arc.cy = 50;
        arc.clockwise = c.clockwise;
        arc.rotation = c.rotation;
        int16_t xs[MP_ARC_MAX_POINTS];
        int16_t ys[MP_ARC_MAX_POINTS];
        ASSERT_EQ(MP_arcPoints(&arc, xs, ys), 32);
        EXPECT_NEAR(xs[1], c.x, 1);
        EXPECT_NEAR(ys[1], c.y, 1);
        EXPECT_EQ(xs[0], 50); // the centre of rotation is the centre here
        EXPECT_EQ(ys[0], 50);
    }
    // A rotation that is not a number draws the arc unturned.
    MP_Arc arc{};
    arc.w = 100;
    arc.h = 100;
    arc.rotation = std::nan("");
    int16_t xs[MP_ARC_MAX_POINTS];
    int16_t ys[MP_ARC_MAX_POINTS];
    ASSERT_EQ(MP_arcPoints(&arc, xs, ys), 32);
    EXPECT_EQ(xs[1], 100);
    EXPECT_EQ(ys[1], 50);
}

// ---------------------------------------------------------------------------------------------------
// Shared drawing on the memory bitmap

class SharedDrawingTest : public PainterFactoryTest {
protected:
    void SetUp() override
    {
        PainterFactoryTest::SetUp();
        GW_state()->pageWidth = 64;
        GW_state()->pageHeight = 64;
        GW_state()->backgroundColor = kWhite;
        surface();
    }
    // The columns of row y that have the colour, as a text of '#' and '.' over x0..x1.
    static std::string rowText(int32_t y, int32_t x0, int32_t x1, int32_t colour)
    {
        std::string s;
        for (int32_t x = x0; x <= x1; x++)
            s += pixel(x, y) == colour ? '#' : '.';
        return s;
    }
};

TEST_F(SharedDrawingTest, ArrowRows)
{
    // Box 7 wide and 7 high at (10, 10), no margin: rows of 7, 5, 3 and 1 pixels.
    MP_drawArrow(kRed, 0, 7, 'l', 10, 10, 7);
    EXPECT_EQ(rowText(10, 9, 17, kRed), ".........");
    EXPECT_EQ(rowText(11, 9, 17, kRed), ".#######.");
    EXPECT_EQ(rowText(12, 9, 17, kRed), "..#####..");
    EXPECT_EQ(rowText(13, 9, 17, kRed), "...###...");
    EXPECT_EQ(rowText(14, 9, 17, kRed), "....#....");
    EXPECT_EQ(rowText(15, 9, 17, kRed), ".........");

    // Pointing up, box 10 wide with margin 1: u = 8 - 1 = 7, widest row at the bottom.
    MP_drawArrow(kBlue, 1, 7, 'k', 30, 10, 10);
    EXPECT_EQ(rowText(14, 30, 39, kBlue), ".#######..");
    EXPECT_EQ(rowText(13, 30, 39, kBlue), "..#####...");
    EXPECT_EQ(rowText(11, 30, 39, kBlue), "....#.....");
    EXPECT_EQ(rowText(10, 30, 39, kBlue), "..........");

    // Other directions and boxes without room draw nothing.
    MP_drawArrow(kRed, 0, 7, 'x', 10, 30, 7);
    MP_drawArrow(kRed, 4, 7, 'l', 30, 30, 7);
    for (int32_t y = 28; y < 40; y++)
        EXPECT_EQ(rowText(y, 8, 40, kRed), std::string(33, '.')) << y;
}

TEST_F(SharedDrawingTest, Glyphs)
{
    MP_drawGlyph(2, 15, 2, kRed);   // 6 x 6 square
    EXPECT_EQ(rowText(2, 1, 9, kRed), ".######..");
    EXPECT_EQ(rowText(7, 1, 9, kRed), ".######..");
    EXPECT_EQ(rowText(8, 1, 9, kRed), ".........");
    MP_drawGlyph(20, 16, 2, kRed);  // two bars of 2 x 6
    EXPECT_EQ(rowText(4, 19, 27, kRed), ".##..##..");
    MP_drawGlyph(40, 9, 2, kBlue);  // chevron pointing right
    EXPECT_EQ(pixel(40, 2), kBlue);
    EXPECT_EQ(pixel(46, 5), kBlue);
    EXPECT_EQ(pixel(40, 8), kBlue);
    EXPECT_EQ(pixel(41, 5), kWhite); // open: nothing inside
    MP_drawGlyph(2, 21, 20, kBlue); // circle with a white bar
    EXPECT_EQ(pixel(5, 23), kWhite);
    EXPECT_EQ(pixel(5, 25), kWhite);
    EXPECT_EQ(pixel(4, 24), kBlue);
    MP_drawGlyph(20, 101, 20, kRed); // unknown direction of an arrow kind: nothing
    MP_drawGlyph(20, 13, 20, kRed);  // no glyph 13
    for (int32_t y = 18; y < 30; y++)
        EXPECT_EQ(rowText(y, 18, 30, kRed), std::string(13, '.')) << y;
    MP_drawGlyph(40, 'l', 20, kRed); // kinds from 100 on are arrow directions in a 7 x 7 box
    EXPECT_EQ(rowText(21, 40, 46, kRed), "#######");
    EXPECT_EQ(rowText(24, 40, 46, kRed), "...#...");
}

TEST_F(SharedDrawingTest, ThreeDFrames)
{
    MP_drawSunkenFrame("", 4, 4, 10, 8, 0);
    const int32_t grey = 0x808080, light = 0xC0C0C0, black = 0;
    EXPECT_EQ(pixel(4, 4), grey);
    EXPECT_EQ(pixel(12, 4), grey);   // x + w - 2
    EXPECT_EQ(pixel(13, 4), kWhite); // the right column is white
    EXPECT_EQ(pixel(5, 5), black);
    EXPECT_EQ(pixel(11, 5), black);  // x + w - 3
    EXPECT_EQ(pixel(5, 10), light);  // y + h - 2
    EXPECT_EQ(pixel(12, 6), light);
    EXPECT_EQ(pixel(4, 11), kWhite); // bottom row white
    EXPECT_EQ(pixel(8, 8), kWhite);  // inside untouched

    MP_drawRaisedFrame(30, 4, 10, 8, 1, kRed);
    EXPECT_EQ(pixel(30, 4), kRed);   // outline
    EXPECT_EQ(pixel(39, 11), kRed);
    EXPECT_EQ(pixel(31, 5), kWhite);
    EXPECT_EQ(pixel(38, 6), grey);   // right inner line
    EXPECT_EQ(pixel(35, 10), grey);  // bottom inner line
    EXPECT_EQ(pixel(33, 7), kWhite);

    // Frames too small draw nothing.
    MP_drawRaisedFrame(30, 30, 2, 8, 1, kRed);
    MP_drawSunkenFrame("", 4, 30, 10, 2, 0);
    for (int32_t y = 29; y < 40; y++)
        for (int32_t x = 3; x < 40; x++)
            ASSERT_EQ(pixel(x, y), kWhite) << x << ", " << y;
}

TEST_F(SharedDrawingTest, NothingIsDrawnWithoutASurface)
{
    GW_testReset();
    MP_drawArrow(kRed, 0, 7, 'l', 10, 10, 7);
    MP_drawGlyph(2, 15, 2, kRed);
    MP_Arc arc{};
    arc.w = 10;
    arc.h = 10;
    arc.fill = 1;
    MP_drawArc(&arc);
    EXPECT_EQ(GW_state()->memDc, nullptr);
}

} // namespace
