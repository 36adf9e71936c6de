// The TEQ page writer: its codings byte by byte, its refusals, and a small page as the reader expects it.
#include "tests/support/teq_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::string hexOf(std::string_view hex)
{
    TW_Buffer b = TW_newPart(105);
    TW_hexBytes(b, hex);
    return TW_hex(b);
}

TW_Param withExtra(TW_Param param, int32_t extra)
{
    param.extra = extra;
    return param;
}

TW_Param withEmptyExt(TW_Param param)
{
    param.ext = TW_ExtBlock{};
    return param;
}

struct CodingCase {
    const char* what;
    int32_t version;
    std::function<int32_t(TW_Buffer&)> write;
    const char* hex;
};

// Expected bytes worked out by hand from the reader's rules.
const CodingCase kCodings[] = {
    // Var-ints: the reader's examples, then the edges of every form.
    {"var-int 258, two bytes", 105, [](TW_Buffer& b) { return TW_varInt(b, 258); }, "81 02"},
    {"var-int 258, three bytes", 105, [](TW_Buffer& b) { return TW_varIntAs(b, 258, 3); }, "C0 01 02"},
    {"var-int, F0 and 4 bytes", 105, [](TW_Buffer& b) { return TW_varIntAs(b, 0x12345678, 5); },
     "F0 12 34 56 78"},
    {"var-int, F0 with spare bits", 105, [](TW_Buffer& b) { return TW_varIntAs(b, 7, 5, 5); },
     "F5 00 00 00 07"},
    {"var-int filler reads 0", 105, [](TW_Buffer& b) { return TW_varIntFiller(b, 0xFA, 0x00); }, "FA 00"},
    {"var-int -1", 105, [](TW_Buffer& b) { return TW_varInt(b, -1); }, "FF"},
    {"var-int -2", 105, [](TW_Buffer& b) { return TW_varInt(b, -2); }, "F0 FF FF FF FE"},
    {"var-int 127", 105, [](TW_Buffer& b) { return TW_varInt(b, 127); }, "7F"},
    {"var-int 128", 105, [](TW_Buffer& b) { return TW_varInt(b, 128); }, "80 80"},
    {"var-int 2^14-1", 105, [](TW_Buffer& b) { return TW_varInt(b, 16383); }, "BF FF"},
    {"var-int 2^14", 105, [](TW_Buffer& b) { return TW_varInt(b, 16384); }, "C0 40 00"},
    {"var-int 2^21-1", 105, [](TW_Buffer& b) { return TW_varInt(b, 2097151); }, "DF FF FF"},
    {"var-int 2^21", 105, [](TW_Buffer& b) { return TW_varInt(b, 2097152); }, "E0 20 00 00"},
    {"var-int 2^28-1", 105, [](TW_Buffer& b) { return TW_varInt(b, 268435455); }, "EF FF FF FF"},
    {"var-int 2^28", 105, [](TW_Buffer& b) { return TW_varInt(b, 268435456); }, "F0 10 00 00 00"},
    {"32-bit integer", 105, [](TW_Buffer& b) { return TW_int32(b, 200); }, "00 00 00 C8"},
    // Points: the reader's examples, the version's choice of coding, and the form boundaries.
    {"short point with extension", 105, [](TW_Buffer& b) { return TW_pointExt(b, -4128, 6145); },
     "81 00 01 82 03"},
    {"point needing the extension", 105, [](TW_Buffer& b) { return TW_point(b, -4128, 6145); },
     "81 00 01 82 03"},
    {"long point", 105, [](TW_Buffer& b) { return TW_pointLong(b, 3, 5); }, "40 01 80 05"},
    {"long point with ignored bytes", 105, [](TW_Buffer& b) { return TW_pointLongPadded(b, 3, 5, 0xABCD); },
     "C0 01 80 05 AB CD"},
    {"long point at the top", 105, [](TW_Buffer& b) { return TW_pointLong(b, 32767, 32767); },
     "7F FF FF FF"},
    {"short point", 105, [](TW_Buffer& b) { return TW_point(b, 320, 240); }, "0A 00 F0"},
    {"short point at the top", 105, [](TW_Buffer& b) { return TW_point(b, 2047, 2047); }, "3F FF FF"},
    {"point just past the short form", 105, [](TW_Buffer& b) { return TW_point(b, 2048, 0); },
     "80 00 00 01 00"},
    {"old point", 104, [](TW_Buffer& b) { return TW_point(b, 320, 240); }, "0A 00 F0"},
    // Strings, text items, extension blocks.
    {"short string", 105, [](TW_Buffer& b) { return TW_shortString(b, "Arial"); }, "05 41 72 69 61 6C"},
    {"UTF string", 105, [](TW_Buffer& b) { return TW_utfString(b, "Arial"); }, "00 05 41 72 69 61 6C"},
    {"characters", 105, [](TW_Buffer& b) { return TW_chars(b, "ab"); }, "61 62"},
    {"text item, UTF", 105, [](TW_Buffer& b) { return TW_textItem(b, TW_makeTextItem("Hi")); },
     "10 00 00 02 48 69"},
    {"text item, short string and block", 105,
     [](TW_Buffer& b) {
         TW_TextItem item = TW_makeTextItem("Hi");
         item.utf = false;
         item.ignored = 3;
         item.ext = TW_ExtBlock{};
         return TW_textItem(b, item);
     },
     "40 03 02 48 69 00"},
    {"text item, old file", 104,
     [](TW_Buffer& b) {
         TW_TextItem item = TW_makeTextItem("Hi");
         item.oldTail = 0x0102;
         return TW_textItem(b, item);
     },
     "02 48 69 01 02"},
    {"empty extension block", 105, [](TW_Buffer& b) { return TW_extBlock(b, {}); }, "00"},
    {"extension block", 105, [](TW_Buffer& b) { return TW_extBlock(b, {{7, "ab"}, {300, ""}}); },
     "02 07 02 61 62 81 2C 00"},
    // File header and every element code.
    {"version 105", 105, [](TW_Buffer& b) { b = TW_newPage(105); return 1; }, "69"},
    {"version 256", 256, [](TW_Buffer& b) { b = TW_newPage(256); return 1; }, "81 00"},
    {"1 frame off", 105, TW_frameOff, "01"},
    {"2 frame on", 105, TW_frameOn, "02"},
    {"3 line colour", 105, [](TW_Buffer& b) { return TW_lineColor(b, {0, 0, 255}); }, "03 00 00 FF"},
    {"4 fill off", 105, TW_fillOff, "04"},
    {"5 fill on", 105, TW_fillOn, "05"},
    {"6 fill colour", 105, [](TW_Buffer& b) { return TW_fillColor(b, {255, 255, 0}); }, "06 FF FF 00"},
    {"8 legacy shape", 105, [](TW_Buffer& b) { return TW_legacyTwoPoints(b, 8, {1, 2}, {3, 4}); },
     "08 00 08 02 00 18 04"},
    {"9 legacy point list", 105,
     [](TW_Buffer& b) { return TW_legacyPointList(b, {{1, 2}}, 0x10001); }, "09 00 01 00 01 00 08 02"},
    {"11 font", 105, [](TW_Buffer& b) { return TW_font11(b, "Arial", 1, 12); }, "0B 05 41 72 69 61 6C 01 0C"},
    {"13 legacy text", 105, [](TW_Buffer& b) { return TW_legacyTextAt(b, 13, {1, 2}, "ab"); },
     "0D 00 08 02 02 61 62"},
    {"19 legacy text", 105, [](TW_Buffer& b) { return TW_legacyTextIn(b, 19, {1, 2}, {3, 4}, "a"); },
     "13 00 08 02 00 18 04 01 61"},
    {"16 page size", 105, [](TW_Buffer& b) { return TW_pageSize(b, 320, 240); }, "10 0A 00 F0"},
    {"16 large page size", 105, [](TW_Buffer& b) { return TW_pageSize(b, 4000, 3000); },
     "10 BD 03 B8 01 01"},
    {"20 legacy shape", 105,
     [](TW_Buffer& b) { return TW_legacyShape20(b, {1, 2}, {3, 4}, 5, -1, {0, 0}, {0, 1}); },
     "14 00 08 02 00 18 04 00 00 00 05 FF FF FF FF 00 00 00 00 00 01"},
    {"21 no operation", 105, TW_noOp, "15"},
    {"22 background colour", 105, [](TW_Buffer& b) { return TW_backgroundColor(b, {0xE0, 0xE0, 0xE0}); },
     "16 E0 E0 E0"},
    {"23 painter with any bytes", 105, [](TW_Buffer& b) { return TW_painterBytes(b, {0xAA, 0x00}); }, "17 AA 00"},
    {"24 legacy text", 105, [](TW_Buffer& b) { return TW_legacyText24(b, {1, 2}, {3, 4}, {0, 0}, ""); },
     "18 00 08 02 00 18 04 00 00 00 00"},
    {"25 legacy text", 105, [](TW_Buffer& b) { return TW_legacyText25(b, {1, 2}, {3, 4}, 0x1234, "a"); },
     "19 00 08 02 00 18 04 12 34 01 61"},
    {"27 background page name", 105,
     [](TW_Buffer& b) { return TW_layerPageName(b, TW_LAYER_BACKGROUND, "bg"); }, "1B 01 00 02 62 67"},
    {"27 overlay page name, old file", 104,
     [](TW_Buffer& b) { return TW_layerPageName(b, TW_LAYER_OVERLAY, "bg"); }, "1B 00 02 62 67"},
    {"30 line style", 105, [](TW_Buffer& b) { return TW_lineStyle(b, 1); }, "1E 01"},
    {"31 line width", 105, [](TW_Buffer& b) { return TW_lineWidth(b, 2); }, "1F 02"},
    {"32 font, UTF name", 105,
     [](TW_Buffer& b) { return TW_font32(b, TW_makeFont("Arial", 1, 16)); },
     "20 11 10 00 05 41 72 69 61 6C"},
    {"32 font, short name and block", 105,
     [](TW_Buffer& b) {
         TW_Font font = TW_makeFont("A", 10, 200);
         font.utfName = false;
         font.ext = TW_ExtBlock{};
         return TW_font32(b, font);
     },
     "20 4A 80 C8 01 41 00"},
    {"33 reserved", 105, [](TW_Buffer& b) { return TW_reserved33(b, 0xBEEF); }, "21 BE EF"},
    {"34 legacy UTF text", 105, [](TW_Buffer& b) { return TW_legacyUtfText(b, {1, 2}, "ab"); },
     "22 00 08 02 00 02 61 62"},
    {"35 end", 105, [](TW_Buffer& b) { return TW_end(b); }, "23 FF"},
    {"35 bad end", 105, [](TW_Buffer& b) { return TW_end(b, 0x00); }, "23 00"},
    {"36 extension", 105, [](TW_Buffer& b) { return TW_extension(b, {{5, "xyz"}}); }, "24 01 05 03 78 79 7A"},
};

TEST(TeqWriterCoding, WritesEveryCodingAndElement)
{
    for (const CodingCase& c : kCodings) {
        SCOPED_TRACE(c.what);
        TW_Buffer b = TW_newPart(c.version);
        EXPECT_EQ(c.write(b), 1);
        EXPECT_TRUE(TW_ok(b)) << b.fault;
        EXPECT_EQ(TW_hex(b), hexOf(c.hex));
    }
}

// Readers written from the file format's rules, to check the writer over whole ranges of values.
struct Cursor {
    const std::vector<uint8_t>& bytes;
    size_t at = 0;
    uint32_t next() { return at < bytes.size() ? bytes[at++] : 0x100; }
};

int32_t readVarInt(Cursor& c)
{
    const uint32_t f = c.next();
    uint32_t v = 0;
    if (f == 0xFF)
        return -1;
    if (f < 0x80)
        return static_cast<int32_t>(f);
    if (f < 0xC0)
        return static_cast<int32_t>((f & 0x3F) << 8 | c.next());
    if (f < 0xE0) {
        v = (f & 0x1F) << 16;
        v |= c.next() << 8;
        return static_cast<int32_t>(v | c.next());
    }
    if (f < 0xF0) {
        v = (f & 0x0F) << 24;
        v |= c.next() << 16;
        v |= c.next() << 8;
        return static_cast<int32_t>(v | c.next());
    }
    if (f < 0xF8) {
        for (int i = 0; i < 4; ++i)
            v = v << 8 | c.next();
        return static_cast<int32_t>(v);
    }
    c.next();
    return 0;
}

TW_Point readPoint(Cursor& c, bool newCoding)
{
    const uint32_t f = c.next();
    const uint32_t b1 = c.next();
    const uint32_t b2 = c.next();
    if (!newCoding || !(f & 0x40)) {
        const uint32_t v = (newCoding ? f & 0x3F : f) << 16 | b1 << 8 | b2;
        int32_t x = static_cast<int32_t>(v >> 11 & 0x7FF);
        int32_t y = static_cast<int32_t>(v & 0x7FF);
        if (newCoding && (f & 0x80)) {
            const uint32_t e1 = c.next();
            const uint32_t e2 = c.next();
            x = std::min<int32_t>(static_cast<int32_t>((e1 & 0x7F) << 11) | x, 0x7FFF);
            y = std::min<int32_t>(static_cast<int32_t>((e2 & 0x7F) << 11) | y, 0x7FFF);
            if (e1 & 0x80)
                x = -x;
            if (e2 & 0x80)
                y = -y;
        }
        return {x, y};
    }
    const uint32_t b3 = c.next();
    if (f & 0x80) {
        c.next();
        c.next();
    }
    return {static_cast<int32_t>((f & 0x3F) << 9 | b1 << 1 | b2 >> 7), static_cast<int32_t>((b2 & 0x7F) << 8 | b3)};
}

TEST(TeqWriterCoding, ReadsBackOverWholeRanges)
{
    std::vector<int32_t> ints = {INT32_MIN, -2, -1, INT32_MAX};
    for (int32_t v = 0; v < (1 << 29); v = v * 3 + 1)
        for (int32_t d : {-1, 0, 1})
            if (v + d >= 0)
                ints.push_back(v + d);
    for (int32_t v : ints) {
        TW_Buffer b = TW_newPart(105);
        ASSERT_EQ(TW_varInt(b, v), 1);
        Cursor c{b.bytes};
        EXPECT_EQ(readVarInt(c), v);
        EXPECT_EQ(c.at, b.bytes.size()) << v;
    }

    const int32_t coords[] = {-32767, -20000, -2048, -2047, -1, 0, 1, 1000, 2047, 2048, 4095, 32767};
    for (int32_t x : coords) {
        for (int32_t y : coords) {
            SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
            TW_Buffer b = TW_newPart(105);
            ASSERT_EQ(TW_point(b, x, y), 1);
            if (x >= 0 && y >= 0) {
                ASSERT_EQ(TW_pointLong(b, x, y), 1);
                ASSERT_EQ(TW_pointLongPadded(b, x, y, 0xFFFF), 1);
            }
            Cursor c{b.bytes};
            for (size_t n = 0; c.at < b.bytes.size(); ++n) {
                const TW_Point p = readPoint(c, true);
                EXPECT_EQ(p.x, x) << "point " << n;
                EXPECT_EQ(p.y, y) << "point " << n;
            }
            EXPECT_EQ(c.at, b.bytes.size());
            if (x >= 0 && y >= 0 && x <= 2047 && y <= 2047) {
                TW_Buffer old = TW_newPart(104);
                ASSERT_EQ(TW_point(old, x, y), 1);
                Cursor oc{old.bytes};
                const TW_Point p = readPoint(oc, false);
                EXPECT_EQ(p.x, x);
                EXPECT_EQ(p.y, y);
                EXPECT_EQ(oc.at, old.bytes.size());
            }
        }
    }
}

struct RefusalCase {
    const char* what;
    int32_t version;
    std::function<int32_t(TW_Buffer&)> write;
};

const RefusalCase kRefusals[] = {
    {"old point past 11 bits", 104, [](TW_Buffer& b) { return TW_point(b, 2048, 0); }},
    {"negative short point", 105, [](TW_Buffer& b) { return TW_pointShort(b, -1, 0); }},
    {"extended point past 15 bits", 105, [](TW_Buffer& b) { return TW_point(b, 0, 32768); }},
    {"negative long point", 105, [](TW_Buffer& b) { return TW_pointLong(b, -1, 0); }},
    {"long point with ignored bytes past 16 bits", 105,
     [](TW_Buffer& b) { return TW_pointLongPadded(b, 1, 1, 0x10000); }},
    {"var-int 128 in one byte", 105, [](TW_Buffer& b) { return TW_varIntAs(b, 128, 1); }},
    {"negative var-int in two bytes", 105, [](TW_Buffer& b) { return TW_varIntAs(b, -1, 2); }},
    {"var-int of six bytes", 105, [](TW_Buffer& b) { return TW_varIntAs(b, 1, 6); }},
    {"filler var-int with F7", 105, [](TW_Buffer& b) { return TW_varIntFiller(b, 0xF7, 0); }},
    {"byte 256", 105, [](TW_Buffer& b) { return TW_byte(b, 256); }},
    {"short string of 256 bytes", 105, [](TW_Buffer& b) { return TW_shortString(b, std::string(256, 'x')); }},
    {"UTF string of 65536 bytes", 105, [](TW_Buffer& b) { return TW_utfString(b, std::string(65536, 'x')); }},
    {"hex text with a lone digit", 105, [](TW_Buffer& b) { return TW_hexBytes(b, "0A B"); }},
    {"line width past a byte", 105, [](TW_Buffer& b) { return TW_lineWidth(b, 256); }},
    {"legacy text with another layout's code", 105,
     [](TW_Buffer& b) { return TW_legacyTextAt(b, 14, {1, 1}, "x"); }},
    {"legacy text with a point the old coding lacks", 104,
     [](TW_Buffer& b) { return TW_legacyTextIn(b, 14, {0, 0}, {4000, 0}, "x"); }},
    {"font style past 4 bits", 105, [](TW_Buffer& b) { return TW_font32(b, TW_makeFont("Arial", 16, 12)); }},
    {"old font size past a byte", 105, [](TW_Buffer& b) { return TW_font11(b, "Arial", 0, 256); }},
    {"text of a version-100 kind-0 parameter on station 0", 100,
     [](TW_Buffer& b) { return TW_param(b, TW_makeTextParam(1, TW_KIND_UNDEFINED, "x")); }},
    {"extra parameter value before version 100", 99,
     [](TW_Buffer& b) { return TW_param(b, withExtra(TW_makeTextParam(1, TW_KIND_STRING, "x"), 1)); }},
    {"parameter kind past 7 bits", 105, [](TW_Buffer& b) { return TW_param(b, TW_makeTextParam(1, 128, "")); }},
    {"painter bytes of another version", 105, [](TW_Buffer& b) { return TW_painterBytes(b, TW_newPart(104)); }},
    {"painter bytes with a fault", 105,
     [](TW_Buffer& b) {
         TW_Buffer part = TW_newPart(105);
         TW_byte(part, -1);
         return TW_painterBytes(b, part);
     }},
};

TEST(TeqWriterCoding, RefusesWhatItCannotCodeAndWritesNothing)
{
    const std::string path = ::testing::TempDir() + "teq_writer_refused.teq";
    for (const RefusalCase& c : kRefusals) {
        SCOPED_TRACE(c.what);
        TW_Buffer b = TW_newPage(c.version);
        const std::vector<uint8_t> before = b.bytes;
        EXPECT_EQ(c.write(b), -1);
        EXPECT_EQ(b.bytes, before);
        EXPECT_FALSE(TW_ok(b));
        EXPECT_FALSE(b.fault.empty());
        // Later writes still work, but the page is never saved.
        EXPECT_EQ(TW_end(b), 1);
        EXPECT_EQ(TW_save(b, path), -1);
    }
}

struct ParamCase {
    const char* what;
    int32_t version;
    TW_Param param;
    int32_t stationId;
    const char* hex;
};

const ParamCase kParams[] = {
    {"string", 105, TW_makeTextParam(5, TW_KIND_STRING, "Hello"), 0, "05 03 00 05 48 65 6C 6C 6F"},
    {"inline colour", 105, TW_makeColorParam(2, {255, 0, 0}), 0, "02 0B FF 00 00"},
    {"inline font, element 32 form", 105, TW_makeFontParam(1, TW_makeFont("Arial", 1, 12)), 0,
     "01 0C 11 0C 00 05 41 72 69 61 6C"},
    {"inline font, element 11 form", 104, TW_makeFontParam(1, TW_makeFont("Arial", 1, 12)), 0,
     "01 0C 05 41 72 69 61 6C 01 0C"},
    {"version 104, kind byte 0x83: UTF string and a 32-bit extra", 104,
     withExtra(TW_makeTextParam(1, TW_KIND_STRING, "ab"), 7), 0, "01 83 00 02 61 62 00 00 00 07"},
    {"extra before version 104 is a var-int", 103, withExtra(TW_makeTextParam(1, TW_KIND_STRING, "ab"), 7), 0,
     "01 83 00 02 61 62 07"},
    {"newer extra is a var-int", 105, withExtra(TW_makeTextParam(1, TW_KIND_STRING, "ab"), 300), 0,
     "01 83 00 02 61 62 81 2C"},
    {"code with an extension block", 105, withEmptyExt(TW_makeTextParam(1, TW_KIND_PPO, "a")), 0,
     "41 00 01 00 01 61"},
    {"before version 100: length, name, kind", 99, TW_makeTextParam(1, TW_KIND_PPO, "ab"), 0,
     "01 00 02 61 62 01"},
    {"version 100, kind 0, station 0: no text", 100, TW_makeTextParam(1, TW_KIND_UNDEFINED, ""), 0, "01 00"},
    {"version 100, kind 0, station 3: a text", 100, TW_makeTextParam(1, TW_KIND_UNDEFINED, "ab"), 3,
     "01 00 00 02 61 62"},
    {"version 105, kind 0: a text", 105, TW_makeTextParam(1, TW_KIND_UNDEFINED, "ab"), 0, "01 00 00 02 61 62"},
};

TEST(TeqWriterParams, WritesTheRecordOfEachVersionAndKind)
{
    for (const ParamCase& c : kParams) {
        SCOPED_TRACE(c.what);
        TW_Buffer b = TW_newPart(c.version);
        EXPECT_EQ(TW_param(b, c.param, c.stationId), 1);
        EXPECT_TRUE(TW_ok(b)) << b.fault;
        EXPECT_EQ(TW_hex(b), hexOf(c.hex));
    }
    EXPECT_EQ(TW_colorValue({255, 0, 0}), 0x000000FFu);
    EXPECT_EQ(TW_colorValue({0x12, 0x34, 0x56}), 0x00563412u);
}

// A 320 x 240 page with a yellow rectangle and the text "Hello", as the reading notes give it.
TW_Buffer examplePage()
{
    TW_Buffer page = TW_newPage(105);
    TW_pageSize(page, 320, 240);
    TW_backgroundColor(page, {0xE0, 0xE0, 0xE0});
    TW_lineColor(page, {0, 0, 255});
    TW_fillColor(page, {255, 255, 0});
    TW_lineStyle(page, 0);
    TW_lineWidth(page, 2);

    TW_Buffer rect = TW_newPart(page);
    TW_varInt(rect, 0x03);  // position and size, data length; class id
    TW_point(rect, 20, 20);
    TW_point(rect, 100, 60);
    TW_varInt(rect, 1);  // XRectangleP
    TW_Buffer record = TW_newPart(page);
    TW_bytes(record, {0x08, 0x00, 0x00, 0x00, 0x00});
    TW_varInt(rect, static_cast<int32_t>(record.bytes.size()));
    TW_append(rect, record);
    TW_painterBytes(page, rect);

    TW_lineColor(page, {0, 0, 0});
    TW_fillOff(page);
    TW_frameOff(page);
    TW_font32(page, TW_makeFont("Arial", 1, 16));

    TW_Buffer text = TW_newPart(page);
    TW_varInt(text, 0x0B);  // position and size, data length, class name
    TW_point(text, 20, 100);
    TW_point(text, 200, 24);
    TW_utfString(text, "DefaultTextP");
    TW_Buffer data = TW_newPart(page);
    TW_utfString(data, "Hello");
    TW_int32(data, 200);
    TW_int32(data, 24);
    TW_varInt(text, static_cast<int32_t>(data.bytes.size()));
    TW_append(text, data);
    TW_painterBytes(page, text);

    TW_end(page);
    return page;
}

TEST(TeqWriterPage, BuildsTheWorkedExampleByteForByte)
{
    const TW_Buffer page = examplePage();
    ASSERT_TRUE(TW_ok(page)) << page.fault;
    EXPECT_EQ(page.bytes.size(), 92u);
    EXPECT_EQ(TW_hex(page),
              hexOf("69100A00F016E0E0E0030000FF06FFFF001E001F02170300A01403203C010508000000000300000004012011100005"
                    "417269616C170B00A064064018000C44656661756C7454657874500F000548656C6C6F000000C80000001823FF"));

    const std::string path = ::testing::TempDir() + "teq_writer_example.teq";
    ASSERT_EQ(TW_save(page, path), 1);
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> saved{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(saved, page.bytes);
    EXPECT_EQ(TW_save(page, ::testing::TempDir() + "no-such-folder/page.teq"), -1);
}

}  // namespace
