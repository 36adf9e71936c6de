// Object parameters: parameter records read from TEQ bytes across editor versions, and the number,
// colour and font conversions of their values.
#include "engine/objects/ob.h"

#include "engine/teq/teqif.h"
#include "engine/view/vm.h"
#include "graphics/font.h"
#include "runtime/cfg_keys.h"
#include "runtime/fs.h"
#include "runtime/mem.h"
#include "runtime/ramdisk.h"
#include "tests/support/teq_writer.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int32_t kMarker = 0x5A; // a byte written after each record: the next read must find it

// The engine keeps its state in globals, so SetUp and TearDown put back configuration, heap 1,
// reader state and display factors around each test. A test calls open() to turn bytes into a
// stream and then hands that stream to the reader under test.
class ObParamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CFG_setDefaults();
        MU_testDropArenas();
        MU_clearHeap1();
        RA_testReset();
        RA_init();
        // OB_ParseFont multiplies the size by displayFactorY, so a factor of 1 keeps the sizes as
        // written in the texts.
        VM_view()->displayFactorX = 1.0f;
        VM_view()->displayFactorY = 1.0f;
        TeqIF_state()->teq_errno = 0;
    }
    void TearDown() override
    {
        if (m_stream >= 0)
            FS_close(m_stream);
        TeqIF_state()->teq_errno = 0;
        // Tests read as versions 99 to 105; the version is global and would otherwise carry over
        // into the next test.
        TeqIF_state()->editorVersion = 105;
        VM_view()->displayFactorY = 1.0f;
        MU_clearHeap1();
        CFG_setDefaults();
    }

    // Opens a stream over the bytes (a RAM-disk file) for a reader of the given version.
    int32_t open(const std::vector<uint8_t>& bytes, int32_t version)
    {
        // Tests call open() in loops. The stream of the pass before is closed here, before its
        // file is rewritten under the same name; TearDown closes just the last one.
        if (m_stream >= 0)
            FS_close(m_stream);
        int h = RA_open("param.bin", "w");
        EXPECT_GE(h, 0);
        // A record cut at 0 gives an empty file, and data() of an empty vector may be null.
        if (!bytes.empty()) {
            EXPECT_EQ(static_cast<int32_t>(bytes.size()),
                      RA_write(h, bytes.data(), static_cast<int32_t>(bytes.size())));
        }
        RA_close(h);
        m_stream = FS_open("param.bin", "rb");
        EXPECT_GE(m_stream, 0);
        TeqIF_state()->editorVersion = version;
        // A truncated read may leave an error behind; it is cleared so that each stream starts
        // from 0.
        TeqIF_state()->teq_errno = 0;
        return m_stream;
    }

    int32_t m_stream = -1;
};

// One record to write, the version it is written and read as, and the fields expected back. The
// expected code can differ from the one written, because flag bits stay in it.
struct ReadCase {
    const char* what;
    int32_t version;
    TW_Param param;
    // Given to both the writer and the reader: for version 100 and kind 0 it decides whether a
    // text follows.
    int32_t stationId;
    int32_t code;
    int32_t kind;
    const char* name; // expected name, null: none read
};

std::vector<ReadCase> readCases()
{
    std::vector<ReadCase> cases;
    cases.push_back({"text", 105, TW_makeTextParam(7, TW_KIND_STRING, "Hello"), 0, 7, 3, "Hello"});
    TW_Param p = TW_makeTextParam(5, TW_KIND_PPO, "Motor.Speed");
    // With this block the code reads back as 0x45, which is 5 with 0x40 added: the reader leaves
    // the flag in. The name after the block must still be found.
    p.ext = TW_ExtBlock{{3, "abc"}, {9, ""}};
    cases.push_back({"extension block after the code", 105, p, 0, 0x45, 1, "Motor.Speed"});
    p = TW_makeTextParam(2, TW_KIND_CO, "CO_Mode");
    p.extra = 300;
    cases.push_back({"extra value as var-int", 105, p, 0, 2, 5, "CO_Mode"});
    p = TW_makeTextParam(1, TW_KIND_STRING, "abc");
    // The kind byte 0x83 is 3 with 0x80 added, and the expected kind is plain 3, so here the flag
    // must be taken off. The value fills all four bytes.
    p.extra = 0x12345678;
    cases.push_back({"version 104: kind byte 0x83, 32-bit extra", 104, p, 0, 1, 3, "abc"});
    // The next three cases belong together. Kind 0 has no text just for version 100 with station
    // 0; changing either the station (3) or the version (101) brings the text back.
    cases.push_back({"version 100 kind 0 of station 0: no text", 100,
                     TW_makeTextParam(4, TW_KIND_UNDEFINED, ""), 0, 4, 0, nullptr});
    cases.push_back({"version 100 kind 0 of station 3: text", 100,
                     TW_makeTextParam(4, TW_KIND_UNDEFINED, "x"), 3, 4, 0, "x"});
    cases.push_back({"version 101 kind 0 of station 0: text", 101,
                     TW_makeTextParam(4, TW_KIND_UNDEFINED, "y"), 0, 4, 0, "y"});
    cases.push_back({"version 99: length, name, kind", 99, TW_makeTextParam(9, TW_KIND_CO, "Old name"), 0, 9,
                     5, "Old name"});
    // An empty name still reads as an empty string, not as null; null means that the record holds
    // no name.
    cases.push_back({"version 99: empty name", 99, TW_makeTextParam(9, TW_KIND_STRING, ""), 0, 9, 3, ""});
    return cases;
}

// The writer's own fault is checked here, so a case that cannot be written is reported with its
// name before the reader sees it.
std::vector<uint8_t> recordBytes(const ReadCase& c)
{
    TW_Buffer b = TW_newPart(c.version);
    TW_param(b, c.param, c.stationId);
    TW_byte(b, kMarker);
    EXPECT_TRUE(TW_ok(b)) << c.what << ": " << b.fault;
    return b.bytes;
}

TEST_F(ObParamTest, ReadParamAcrossVersionsAndKinds)
{
    for (const ReadCase& c : readCases()) {
        int32_t s = open(recordBytes(c), c.version);
        VarRef r;
        // Filled with 0xEE so that a field the reader leaves unset is noticed: a null name must
        // have been stored by the reader.
        std::memset(&r, 0xEE, sizeof r);
        // Stops on failure, because r.name could still be the 0xEE pattern and comparing it as a
        // string would follow a bad pointer.
        ASSERT_EQ(1, OB_ReadParam(s, &r, c.stationId)) << c.what;
        EXPECT_EQ(c.code, r.code) << c.what;
        EXPECT_EQ(c.kind, r.kind) << c.what;
        if (c.name)
            EXPECT_STREQ(c.name, r.name) << c.what;
        else
            EXPECT_EQ(nullptr, r.name) << c.what;
        // The marker comes back if the reader used exactly the bytes of its record, neither fewer
        // nor more.
        EXPECT_EQ(kMarker, TeqIF_readByte(s)) << c.what;
    }
}

TEST_F(ObParamTest, ReadParamInlineColourAndFont)
{
    for (int32_t version : {104, 105}) {
        TW_Buffer b = TW_newPart(version);
        // Three different channel values show a swap: red goes to the low byte, so 255, 128, 1
        // becomes 0x0180FF. The font record follows in the same stream and is found only if the
        // colour read ends at the right byte.
        TW_param(b, TW_makeColorParam(3, {255, 128, 1}));
        TW_param(b, TW_makeFontParam(6, TW_makeFont("Tahoma", 1, 16)));
        TW_byte(b, kMarker);
        ASSERT_TRUE(TW_ok(b)) << b.fault;
        int32_t s = open(b.bytes, version);
        VarRef colour = {};
        VarRef font = {};
        ASSERT_EQ(1, OB_ReadParam(s, &colour, 0)) << version;
        ASSERT_EQ(1, OB_ReadParam(s, &font, 0)) << version;
        EXPECT_EQ(OB_KIND_COLOR, colour.kind);
        EXPECT_EQ(0x0180FFu, colour.colour);
        EXPECT_EQ(0x0180FFu, OB_GetParamColor(&colour));
        EXPECT_EQ(OB_KIND_FONT, font.kind);
        ASSERT_NE(nullptr, font.font) << version;
        // Compares pointers: FONT_get must give the same entry for the same size, style and name.
        EXPECT_EQ(FONT_get(16, 1, "Tahoma"), font.font) << version;
        EXPECT_EQ(font.font, OB_GetParamFont(&font));
        EXPECT_EQ(kMarker, TeqIF_readByte(s)) << version;
    }
}

// Every record cut anywhere before its end fails.
TEST_F(ObParamTest, TruncatedRecordsFail)
{
    std::vector<ReadCase> cases = readCases();
    // Colour and font records are added here because readCases() holds none. Their expected values
    // are not looked at, since each read has to fail.
    TW_Param colour = TW_makeColorParam(3, {1, 2, 3});
    cases.push_back({"colour", 105, colour, 0, 3, 11, nullptr});
    cases.push_back({"old font", 104, TW_makeFontParam(6, TW_makeFont("Arial", 0, 12)), 0, 6, 12, nullptr});
    for (const ReadCase& c : cases) {
        std::vector<uint8_t> bytes = recordBytes(c);
        bytes.pop_back(); // the marker
        // The full length is left out: a record of n bytes is tried with 0 to n - 1 bytes, as n
        // bytes would read correctly.
        for (size_t cut = 0; cut < bytes.size(); cut++) {
            int32_t s = open(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(cut)),
                             c.version);
            VarRef r = {};
            EXPECT_EQ(0, OB_ReadParam(s, &r, c.stationId)) << c.what << " cut at " << cut;
        }
    }
}

TEST_F(ObParamTest, ParseColorForms)
{
    struct Case {
        const char* text;
        int ok;
        uint32_t colour;
    };
    // Three forms are read: # with six hex digits, three decimal channels, and one plain number.
    // Red ends in the low byte, so #123456 gives 0x563412. Channels keep their low 8 bits:
    // 511,256,257 becomes 255, 0, 1, which is 0x0100FF. A plain number too large for 32 bits ends
    // at 0xFFFFFFFF.
    const Case cases[] = {
        {"#FF0000", 1, 0x0000FF},      {"#00ff80", 1, 0x80FF00},   {"#123456 and more", 1, 0x563412},
        {"#FF00", 0, 0},               {"#FF00GG", 0, 0},          {"#", 0, 0},
        {"255,0,0", 1, 0x0000FF},      {"0, 128, 255", 1, 0xFF8000}, {"1,2", 0, 0},
        {"a,b,c", 0, 0},               {"256,0,0", 1, 0x000000},   {"511,256,257", 1, 0x0100FF},
        {"255", 1, 255},               {"16777216", 1, 0x01000000}, {"4294967295", 1, 0xFFFFFFFF},
        {"99999999999", 1, 0xFFFFFFFF}, {"", 0, 0},                {"red", 0, 0},
    };
    for (const Case& c : cases) {
        uint32_t colour = 0xDEADBEEF;
        EXPECT_EQ(c.ok, OB_ParseColor(c.text, &colour)) << c.text;
        if (c.ok) {
            EXPECT_EQ(c.colour, colour) << c.text;
        }
    }
    uint32_t colour = 0;
    EXPECT_EQ(0, OB_ParseColor(nullptr, &colour));
    ASSERT_EQ(1, OB_ParseColor("4294967295", &colour));
    EXPECT_EQ(-1, static_cast<int32_t>(colour)); // no colour
}

TEST_F(ObParamTest, ParamValuesThroughTheirText)
{
    char text[] = "#00FF00";
    VarRef r = {};
    r.kind = OB_KIND_STRING;
    r.name = text;
    // This value is the same in either byte order; the check is that a string parameter is parsed
    // as a colour at all.
    EXPECT_EQ(0x00FF00u, OB_GetParamColor(&r));
    char bad[] = "green";
    r.name = bad;
    // A text that is no colour gives 0 here, while OB_ParseColor reports the failure in its return
    // value.
    EXPECT_EQ(0u, OB_GetParamColor(&r));
    EXPECT_EQ(nullptr, OB_GetParamFont(&r));

    struct Case {
        const char* text;
        int ok;
        double value;
    };
    const Case cases[] = {
        {"2.5", 1, 2.5}, {"  -1e3x", 1, -1000.0}, {"+7", 1, 7.0}, {".25", 1, 0.25}, {"abc", 0, 0}, {"", 0, 0},
    };
    // The C library's locale must not change how numbers read.
    const char* saved = std::setlocale(LC_NUMERIC, nullptr);
    // Copied, because a later setlocale call may overwrite the string that the pointer refers to.
    std::string savedLocale = saved ? saved : "C";
    // German numbers use a decimal comma, which would make a locale-bound parser stop at the point
    // in 2.5. If the locale is not installed, the loop runs in the old one, and the message tells
    // which.
    int localeChanged = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    for (const Case& c : cases) {
        std::string copy = c.text;
        // Points into a string that ends with this pass; r.name is set again before its next use.
        r.name = copy.data();
        double value = -99.0;
        EXPECT_EQ(c.ok, OB_GetParamDouble(&r, &value)) << c.text << " locale changed " << localeChanged;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(c.value, value) << c.text;
        }
    }
    // The locale belongs to the whole process, so it is put back before other tests run.
    std::setlocale(LC_NUMERIC, savedLocale.c_str());

    // Kinds without a readable text give nothing.
    char name[] = "CO_Number";
    r.kind = OB_KIND_URL;
    r.name = name;
    double value = 0;
    EXPECT_EQ(0, OB_GetParamDouble(&r, &value));
}

TEST_F(ObParamTest, ParseFontForms)
{
    struct Case {
        const char* text;
        float factorY;
        int16_t size;
        int16_t style;
        const char* name; // null: no font
    };
    // Style and size are the last two values, so a name may hold spaces, as Courier New does.
    // Styles 0 to 3 pass, -1 and 4 do not, and size 0 is refused. The size is scaled: 12 at factor
    // 1.5 gives 18. Texts of up to 45 characters are taken, leading blanks included.
    const Case cases[] = {
        {"Arial,1,12", 1.0f, 12, 1, "Arial"},
        {"Arial, 2, 14", 1.0f, 14, 2, "Arial"},
        {"Courier New,0,10", 1.0f, 10, 0, "Courier New"},
        {"Arial 3 9", 1.0f, 9, 3, "Arial"},
        {"Arial,1,12", 1.5f, 18, 1, "Arial"},
        {"Arial,4,12", 1.0f, 0, 0, nullptr},
        {"Arial,1,0", 1.0f, 0, 0, nullptr},
        {"Arial,-1,12", 1.0f, 0, 0, nullptr},
        {"Arial,1", 1.0f, 0, 0, nullptr},
        {"1,12", 1.0f, 0, 0, nullptr},
        {"Arial,b,12", 1.0f, 0, 0, nullptr},
        {"                                   Arial,1,12", 1.0f, 12, 1, "Arial"},     // 45 characters
        {"A-very-long-font-name-that-goes-on-and-on,1,12", 1.0f, 0, 0, nullptr}, // 46 characters
        {"", 1.0f, 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        VM_view()->displayFactorY = c.factorY;
        FontEntry* font = OB_ParseFont(c.text);
        if (!c.name) {
            EXPECT_EQ(nullptr, font) << c.text;
            continue;
        }
        ASSERT_NE(nullptr, font) << c.text;
        EXPECT_EQ(FONT_get(c.size, c.style, c.name), font) << c.text;
        EXPECT_EQ(c.size, font->size) << c.text;
        EXPECT_EQ(c.style, font->style) << c.text;
        EXPECT_STREQ(c.name, font->name) << c.text;
    }
    EXPECT_EQ(nullptr, OB_ParseFont(nullptr));
}

} // namespace
