// Code pages and UTF-8.
#include "runtime/cp.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// The code page table and the conversion buffer pointer are shared by the whole process, so they
// are put back after each test as well as before.
struct CodePageFixture : testing::Test {
    void SetUp() override { CP_initCp1252Table(); }
    void TearDown() override
    {
        CP_setConversionBuffer(nullptr);
        CP_initCp1252Table();
    }
};

std::string ToUtf8(const std::string& bytes)
{
    // CP_toUtf8 is given no size, so the caller must provide 256 bytes: at most 255 of text plus
    // the terminator.
    char out[256];
    int n = CP_toUtf8(out, bytes.c_str());
    EXPECT_EQ(n, static_cast<int>(std::strlen(out)));
    return out;
}

TEST_F(CodePageFixture, Windows1252Defaults)
{
    EXPECT_EQ(CP_enabled(), 1);
    struct Row {
        unsigned char byte;
        uint16_t codePoint;
        const char* utf8;
    };
    // Windows-1252 assigns no character to 0x81, 0x8D, 0x8F, 0x90 and 0x9D; the table maps them to
    // the code point of the same number. From 0xA0 up it equals Latin-1.
    const Row rows[] = {
        {0x80, 0x20AC, "\xE2\x82\xAC"}, {0x81, 0x0081, "\xC2\x81"}, {0x8D, 0x008D, "\xC2\x8D"},
        {0x8F, 0x008F, "\xC2\x8F"},     {0x90, 0x0090, "\xC2\x90"}, {0x9D, 0x009D, "\xC2\x9D"},
        {0x8A, 0x0160, "\xC5\xA0"},     {0x9F, 0x0178, "\xC5\xB8"}, {0xA0, 0x00A0, "\xC2\xA0"},
        {0xE4, 0x00E4, "\xC3\xA4"},     {0xFF, 0x00FF, "\xC3\xBF"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.byte);
        EXPECT_EQ(CP_codePoints()[r.byte - 0x80], r.codePoint);
        EXPECT_EQ(ToUtf8(std::string(1, static_cast<char>(r.byte))), r.utf8);
    }
    // The literal is split because b is a hexadecimal digit and would otherwise be taken into the
    // escape \xE4.
    EXPECT_EQ(ToUtf8("a\xE4" "b\x80"), "a\xC3\xA4" "b\xE2\x82\xAC");
}

TEST_F(CodePageFixture, EveryHighByteRoundTrips)
{
    for (int b = 0x80; b <= 0xFF; ++b) {
        char src[2] = {static_cast<char>(b), 0};
        char utf8[256];
        CP_toUtf8(utf8, src);
        char back[4];
        // The way back is unique only because the default table holds no code point twice.
        ASSERT_EQ(CP_fromUtf8(utf8, back, sizeof back), 1) << b;
        EXPECT_EQ(static_cast<unsigned char>(back[0]), b);
    }
}

TEST_F(CodePageFixture, ToUtf8StopsAfter253Bytes)
{
    char out[256 + 4];
    std::memset(out, 'Z', sizeof out);
    // A character is started while fewer than 253 bytes are written. From 252, a two-byte
    // character ends at 254 and a three-byte one at 255, while single bytes stop at exactly 253.
    EXPECT_EQ(CP_toUtf8(out, std::string(300, '\xE4').c_str()), 254); // 127 two-byte characters
    EXPECT_EQ(std::strlen(out), 254u);
    EXPECT_EQ(CP_toUtf8(out, std::string(100, '\x80').c_str()), 255); // 85 three-byte characters
    EXPECT_EQ(out[255], '\0');
    EXPECT_EQ(out[256], 'Z');
    EXPECT_EQ(CP_toUtf8(out, std::string(300, 'a').c_str()), 253);
}

TEST_F(CodePageFixture, ToUtf8InPlaceConvertsFromACopy)
{
    char buf[256] = "\xE4\xF6\xFC-\x80";
    // Output grows faster than input is read, so converting directly would overwrite source bytes
    // still to come. Three two-byte characters, the hyphen and the three-byte euro sign make 10.
    EXPECT_EQ(CP_toUtf8(buf, buf), 10);
    EXPECT_STREQ(buf, "\xC3\xA4\xC3\xB6\xC3\xBC-\xE2\x82\xAC");

    // The destination overlapping the source further on.
    char shifted[300];
    std::memset(shifted, 0, sizeof shifted);
    std::memcpy(shifted + 2, "\xE4\xE4\xE4", 3);
    // The third character is written to bytes 4 and 5, and byte 5 holds the source's terminator.
    // Without a copy the end of the text would be lost.
    EXPECT_EQ(CP_toUtf8(shifted, shifted + 2), 6);
    EXPECT_STREQ(shifted, "\xC3\xA4\xC3\xA4\xC3\xA4");
}

TEST_F(CodePageFixture, FromUtf8AndLatin1)
{
    struct Row {
        const char* utf8;
        int size;
        const char* cp;
        const char* latin1;
    };
    // The two functions treat unknown characters differently: CP_fromUtf8 writes '?', while
    // CP_utf8ToLatin1 keeps the low byte, so U+20AC becomes 0xAC. The size includes the
    // terminator, hence "abc" from a size of 4.
    const Row rows[] = {
        {"\xE2\x82\xAC", 8, "\x80", "\xAC"},
        {"\xE4\xB8\xAD", 8, "?", "\x2D"},          // U+4E2D is not in the code page
        {"a\xC3\xA4z", 8, "a\xE4z", "a\xE4z"},
        {"\xC2\x80", 8, "?", "\x80"},              // U+0080 is not in Windows-1252
        {"a\x80" "b", 8, "a?b", "a?b"},            // an invalid byte: '?' and one byte skipped
        {"ab\xC3", 8, "ab?", "ab?"},               // cut short at the end
        {"abcdef", 4, "abc", "abc"},
        {"", 4, "", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.utf8);
        char out[16];
        EXPECT_EQ(CP_fromUtf8(r.utf8, out, r.size), static_cast<int>(std::strlen(r.cp)));
        EXPECT_STREQ(out, r.cp);
        EXPECT_EQ(CP_utf8ToLatin1(r.utf8, out, r.size), static_cast<int>(std::strlen(r.latin1)));
        EXPECT_STREQ(out, r.latin1);
    }
    char out[4] = "xy";
    // With size 0 there is no room even for a terminator, so the buffer stays as it was.
    EXPECT_EQ(CP_fromUtf8("a", out, 0), 0);
    EXPECT_STREQ(out, "xy");
}

TEST(Utf8, EncodeTable)
{
    struct Row {
        int32_t codePoint;
        const char* utf8;
    };
    // The values sit on both sides of each length change. Zero, negative values and values above
    // 0xFFFF become a one-byte '?'.
    const Row rows[] = {
        {0, "?"},           {0x41, "A"},          {0x7F, "\x7F"},   {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"}, {0x800, "\xE0\xA0\x80"}, {0x20AC, "\xE2\x82\xAC"}, {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "?"},     {0x1F600, "?"},       {-1, "?"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.codePoint);
        // Filled with Z so that the string comparison also proves that the encoder writes a
        // terminator.
        char buf[4] = {'Z', 'Z', 'Z', 'Z'};
        int n = CP_encodeUtf8Char(buf, r.codePoint);
        EXPECT_EQ(n, static_cast<int>(std::strlen(r.utf8)));
        EXPECT_STREQ(buf, r.utf8);
        EXPECT_EQ(CP_encodeUtf8Char(nullptr, r.codePoint), n);
    }
}

TEST(Utf8, DecodeTable)
{
    struct Row {
        const char* text;
        int32_t codePoint;
        int bytes;
    };
    // For C3 28 the lead byte gives 3 * 64 = 192 and the masked second byte 40, together 232 or
    // 0xE8. Four-byte sequences decode here although the encoder refuses such values.
    const Row rows[] = {
        {"A", 0x41, 1},
        {"", 0, 0},
        {"\xC3\xA4", 0xE4, 2},
        {"\xE2\x82\xAC", 0x20AC, 3},
        {"\xF0\x9F\x98\x80", 0x1F600, 4},
        {"\xC3\x28", 0xE8, 2}, // continuation bytes are masked, not checked
        {"\x80", -1, 0},
        {"\xBF" "a", -1, 0},
        {"\xF8\x88\x80\x80\x80", -1, 0},
        {"\xFF", -1, 0},
        {"\xC3", -1, 0},
        {"\xE2\x82", -1, 0},
        {"\xF0\x9F\x98", -1, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        int counter = 10;
        EXPECT_EQ(CP_decodeUtf8Char(r.text, &counter), r.codePoint);
        // The decoder adds to the counter and does not set it. On -1 it adds nothing, so a loop
        // has to step over the bad byte itself.
        EXPECT_EQ(counter, 10 + r.bytes);
    }
    EXPECT_EQ(CP_decodeUtf8Char(nullptr, nullptr), 0);
    EXPECT_EQ(CP_decodeUtf8Char("\xC3\xA4", nullptr), 0xE4);
}

TEST(Utf8, LengthAndCharAt)
{
    const char* text = "a\xC3\xA4\xE2\x82\xAC"; // 3 characters, 6 bytes
    EXPECT_EQ(CP_utf8Length(text), 3);
    // Counting ends at the first invalid byte, so c and d are not included.
    EXPECT_EQ(CP_utf8Length("ab\x80" "cd"), 2);
    EXPECT_EQ(CP_utf8Length(""), 0);
    EXPECT_EQ(CP_utf8Length(nullptr), 0);
    struct Row {
        int index;
        int32_t codePoint;
    };
    const Row rows[] = {{-1, 0}, {0, 'a'}, {1, 0xE4}, {2, 0x20AC}, {3, 0}, {5, 0}, {6, 0}, {100, 0}};
    for (const Row& r : rows)
        EXPECT_EQ(CP_utf8CharAt(r.index, text), r.codePoint) << r.index;
    // An invalid byte on the way gives -1, while an index outside the text gives 0.
    EXPECT_EQ(CP_utf8CharAt(2, "a\x80" "bc"), -1);
}

TEST_F(CodePageFixture, ToUtf8BufferThroughATable)
{
    EXPECT_EQ(CP_toUtf8Buffer(nullptr, "a\xE4"), 3); // no buffer: counted only
    // Static because the pointer stays registered after the test body returns, until TearDown
    // clears it.
    static char buffer[CP_CONVERSION_BUFFER_SIZE];
    CP_setConversionBuffer(buffer);
    EXPECT_EQ(CP_conversionBuffer(), buffer);

    EXPECT_EQ(CP_toUtf8Buffer(nullptr, "\x80\xE4"), 4); // Latin-1: the byte is the code point
    EXPECT_STREQ(buffer, "\xC2\x80\xC3\xA4");
    EXPECT_EQ(CP_toUtf8Buffer(CP_codePoints(), "\x80\xE4"), 5);
    EXPECT_STREQ(buffer, "\xE2\x82\xAC\xC3\xA4");

    uint16_t table[128] = {};
    table[0] = 0x41; // 0x80 -> 'A'; every other entry 0 -> '?'
    // The table covers bytes from 0x80 up, so x is copied without a lookup.
    EXPECT_EQ(CP_toUtf8Buffer(table, "\x80\x81x"), 3);
    EXPECT_STREQ(buffer, "A?x");

    // A character that would not fit whole within 8191 bytes ends the conversion.
    std::string many(5000, '\xE4');
    // 4095 two-byte characters make 8190 bytes, and one more would need 8192. The euro signs below
    // also end at 8190, as 2730 times three bytes.
    EXPECT_EQ(CP_toUtf8Buffer(nullptr, many.c_str()), 8190);
    EXPECT_EQ(buffer[8190], '\0');
    std::string euros(3000, '\x80');
    EXPECT_EQ(CP_toUtf8Buffer(CP_codePoints(), euros.c_str()), 8190);
    std::string plain(9000, 'p');
    EXPECT_EQ(CP_toUtf8Buffer(nullptr, plain.c_str()), 8191);
    EXPECT_EQ(buffer[8191], '\0');
}

struct CodePageFileFixture : CodePageFixture {
    // mkdtemp replaces the X characters in place, so this has to be a writable array.
    char dir[64] = "/tmp/cp_test_XXXXXX";
    std::string path;
    void SetUp() override
    {
        CodePageFixture::SetUp();
        ASSERT_NE(mkdtemp(dir), nullptr);
        path = std::string(dir) + "/page.cp";
    }
    void TearDown() override
    {
        // The file goes first because rmdir removes only an empty directory.
        std::remove(path.c_str());
        rmdir(dir);
        CodePageFixture::TearDown();
    }
    void Write(const std::string& text)
    {
        // Binary mode keeps the \r\n line ends as written, and each call replaces the earlier
        // contents.
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    uint16_t At(int byte) { return CP_codePoints()[byte - 0x80]; }
};

TEST_F(CodePageFileFixture, SeparatorIsChosenOnceFromTheFirstDataLine)
{
    Write("# code page for a test\r\n"
          "no separator here\n"
          "80;20AC\r\n"
          "81\t0041\n"        // a TAB line after ';' was chosen: ignored
          "0x82 ; 0x0042 # trailing comment\n"
          "\n"
          "#84;0044\n"
          "9F,0043\n"         // ',' is not the separator: ignored
          "7F;0045\n"         // below 0x80: ignored
          "100;0046\n"        // above 0xFF: ignored
          "zz;0047\n"
          "E4;00C4");         // last line without a line break
    // Ignored lines do not make the load fail; their bytes keep the Windows-1252 values, such as
    // 0x201E for 0x84.
    EXPECT_EQ(CP_loadCodepageFile(path.c_str()), 0);
    EXPECT_EQ(CP_enabled(), 1);
    EXPECT_EQ(At(0x80), 0x20AC);
    EXPECT_EQ(At(0x81), 0x0081);
    EXPECT_EQ(At(0x82), 0x0042);
    EXPECT_EQ(At(0x84), 0x201E);
    EXPECT_EQ(At(0x9F), 0x0178);
    EXPECT_EQ(At(0xE4), 0x00C4);
    EXPECT_EQ(ToUtf8("\x82\xE4"), "B\xC3\x84");
    char back[8];
    // U+00C4 now sits at 0xC4 and 0xE4: the first match wins.
    EXPECT_EQ(CP_fromUtf8("B\xC3\x84", back, sizeof back), 2);
    EXPECT_STREQ(back, "B\xC4");
}

TEST_F(CodePageFileFixture, TabWinsOverOtherSeparators)
{
    // The first line contains both separators and TAB is taken, so the line with only a semicolon
    // is ignored. The ;x behind the number does not disturb it.
    Write("80\t0041;x\n81;0042\n82\t0043\n");
    EXPECT_EQ(CP_loadCodepageFile(path.c_str()), 0);
    EXPECT_EQ(At(0x80), 0x0041);
    EXPECT_EQ(At(0x81), 0x0081);
    EXPECT_EQ(At(0x82), 0x0043);
}

TEST_F(CodePageFileFixture, EachLoadStartsFromWindows1252AndAMissingFileKeepsIt)
{
    Write("80,0041\n");
    ASSERT_EQ(CP_loadCodepageFile(path.c_str()), 0);
    EXPECT_EQ(At(0x80), 0x0041);
    Write("81,0042\n");
    ASSERT_EQ(CP_loadCodepageFile(path.c_str()), 0);
    EXPECT_EQ(At(0x80), 0x20AC);
    EXPECT_EQ(At(0x81), 0x0042);
    EXPECT_EQ(CP_loadCodepageFile((std::string(dir) + "/missing.cp").c_str()), -1);
    // The failed load has still reset the table: 0x81 was 0x0042 from the load before.
    EXPECT_EQ(At(0x81), 0x0081);
    EXPECT_EQ(CP_enabled(), 1);
    EXPECT_EQ(CP_loadCodepageFile(""), -1);
    EXPECT_EQ(CP_loadCodepageFile(nullptr), -1);
}

} // namespace
