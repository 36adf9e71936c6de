// String and text helpers: comparators, bounded copies, strict parsers, the value formatter.
#include "runtime/str.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Runs each pair through both character comparators and then through STR_equals, which has to
// agree with the exact one. A null on either side compares unequal, even null against null, so a
// null pointer is not equal to itself here.
TEST(StrCompare, ComparatorTable)
{
    struct Row {
        const char* a;
        const char* b;
        int exact;
        int noCase;
    };
    const Row rows[] = {
        {"abc", "abc", 1, 1}, {"abc", "ABC", 0, 1}, {"abc", "abcd", 0, 0}, {"abcd", "abc", 0, 0},
        {"", "", 1, 1},       {nullptr, "a", 0, 0}, {"a", nullptr, 0, 0},   {nullptr, nullptr, 0, 0},
        {"\xC3\xA4", "\xC3\x84", 0, 0}, // case folding is ASCII only
    };
    for (const Row& r : rows) {
        // Constructing a std::string from a null pointer is undefined, so the trace puts a word in
        // its place before the rows with nulls reach the functions under test.
        SCOPED_TRACE(std::string(r.a ? r.a : "(null)") + " / " + (r.b ? r.b : "(null)"));
        EXPECT_EQ(STR_equalsFn(r.a, r.b, STR_charEqual), r.exact);
        EXPECT_EQ(STR_equalsFn(r.a, r.b, STR_charEqualNoCase), r.noCase);
        EXPECT_EQ(STR_equals(r.a, r.b), r.exact);
    }
}

// Argument order differs between the two prefix functions: STR_startsWithFn takes the text first
// and the prefix second, STR_startsWith takes the prefix first. Swapping them still compiles,
// since both are plain strings.
TEST(StrCompare, PrefixesAndSuffixes)
{
    EXPECT_EQ(STR_startsWithFn("Hello", "HEL", STR_charEqualNoCase), 1);
    EXPECT_EQ(STR_startsWithFn("Hello", "HEL", STR_charEqual), 0);
    EXPECT_EQ(STR_startsWithFn("He", "Hello", STR_charEqual), 0);
    // An empty prefix matches a non-null text, whereas the empty suffix further down counts as no
    // match.
    EXPECT_EQ(STR_startsWithFn("Hello", "", STR_charEqual), 1);
    EXPECT_EQ(STR_startsWithFn(nullptr, "", STR_charEqual), 0);
    EXPECT_EQ(STR_startsWith("http://", "http://host/"), 1);
    EXPECT_EQ(STR_startsWith("http://", "HTTP://host/"), 0);
    EXPECT_EQ(STR_startsWith("a", nullptr), 0);

    // The suffix function returns the place where the suffix begins, not a flag: MAIN takes four
    // characters, so the match is page + 4. One variable holds the text because two equal literals
    // need not share an address.
    const char* page = "MAIN.TEQ";
    EXPECT_EQ(STR_endsWithFn(page, ".teq", STR_charEqualNoCase), page + 4);
    EXPECT_EQ(STR_endsWithFn(page, ".teq", STR_charEqual), nullptr);
    EXPECT_EQ(STR_endsWithFn(".teq", "x.teq", STR_charEqualNoCase), nullptr);
    EXPECT_EQ(STR_endsWithFn(page, "", STR_charEqual), nullptr);
    EXPECT_EQ(STR_endsWithFn("", "a", STR_charEqual), nullptr);
    EXPECT_EQ(STR_endsWithFn(nullptr, "a", STR_charEqual), nullptr);
}

// The result is the index just behind the first match, or -1. In "aaab" the pattern "aab" starts
// at 1 and ends before 4, which a search that does not step back after a partial match would miss.
TEST(StrCompare, IndexAfterFindsFirstOccurrence)
{
    struct Row {
        const char* text;
        const char* pattern;
        int expected;
    };
    const Row rows[] = {
        {"aaab", "aab", 4}, // found after a partial match
        {"HTTP/1.1 200\r\n\r\nbody", "\r\n\r\n", 16},
        {"x\r\n\r\r\n\r\ny", "\r\n\r\n", 8},
        {"abc", "abc", 3},
        {"abc", "abd", -1},
        {"abc", "", -1},
        {"", "a", -1},
        {nullptr, "a", -1},
    };
    for (const Row& r : rows) {
        // The pattern serves as the trace because one row has a null text, while the patterns are
        // real strings in all rows.
        SCOPED_TRACE(r.pattern);
        EXPECT_EQ(STR_indexAfter(r.text, r.pattern), r.expected);
    }
}

// Null sorts before the empty string and is equivalent to another null, and a prefix sorts before
// the longer text. STR_greater mirrors STR_less with the arguments exchanged.
TEST(StrCompare, LessAndGreaterAreAStrictWeakOrderWithNulls)
{
    EXPECT_EQ(STR_less(nullptr, nullptr), 0);
    EXPECT_EQ(STR_greater(nullptr, nullptr), 0);
    EXPECT_EQ(STR_less(nullptr, ""), 1);
    EXPECT_EQ(STR_less("", nullptr), 0);
    EXPECT_EQ(STR_greater("", nullptr), 1);
    EXPECT_EQ(STR_greater(nullptr, ""), 0);
    EXPECT_EQ(STR_less("ab", "abc"), 1);
    EXPECT_EQ(STR_greater("abc", "ab"), 1);
    EXPECT_EQ(STR_less("abc", "abc"), 0);
    EXPECT_EQ(STR_greater("abc", "abc"), 0);
    // Signed characters: a byte of 0x80 or more sorts before ASCII on every platform.
    EXPECT_EQ(STR_less("\xC3\xA4", "a"), 1);
    // Read as a signed value 0xC3 is -61, below the 97 of 'a'. An unsigned comparison would
    // reverse this result and the place of that string in the sort below.
    EXPECT_EQ(STR_greater("a", "\xC3\xA4"), 1);

    std::vector<const char*> items = {"b", nullptr, "a", nullptr, "\xC3\xA4", "c", nullptr, "a"};
    // i % 3 is zero for 0, 3, up to 18, which adds seven nulls to the three above: ten in all, as
    // counted after the sort.
    for (int i = 0; i < 20; ++i)
        items.push_back(i % 3 ? "z" : nullptr);
    // std::sort has undefined behaviour unless the comparator is a strict weak ordering, so equal
    // items, the many nulls among them, must compare false both ways round.
    std::sort(items.begin(), items.end(), [](const char* x, const char* y) { return STR_less(x, y) != 0; });
    size_t nulls = 0;
    while (nulls < items.size() && !items[nulls])
        ++nulls;
    EXPECT_EQ(nulls, 10u);
    EXPECT_STREQ(items[nulls], "\xC3\xA4");
    EXPECT_STREQ(items.back(), "z");
    EXPECT_TRUE(std::is_sorted(items.begin(), items.end(),
                               [](const char* x, const char* y) { return STR_less(x, y) != 0; }));
}

// The size counts the terminator: STR_copyMax with 4 keeps three characters. For STR_appendMax it
// is the size of the whole buffer, not the room left, so "abc" plus "defg" in 6 gives "abcde". A
// cut append returns null but leaves the shortened text in place.
TEST(StrCopy, BoundedCopiesTable)
{
    char buf[16];
    EXPECT_STREQ(STR_copyMax("abcdef", 4, buf), "abc");
    EXPECT_STREQ(STR_copyMax("ab", 4, buf), "ab");
    // Known contents make it visible that a size of 0 writes nothing at all, not even a
    // terminator.
    std::strcpy(buf, "keep");
    STR_copyMax("xyz", 0, buf);
    EXPECT_STREQ(buf, "keep");

    struct Row {
        const char* dest;
        const char* text;
        int size;
        const char* result;
        bool whole;
    };
    const Row rows[] = {
        {"abc", "defg", 6, "abcde", false},
        {"abc", "de", 6, "abcde", true},
        {"abc", "", 4, "abc", true},
        {"abc", "d", 4, "abc", false},
        {"", "abcdef", 3, "ab", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.dest) + "+" + r.text);
        // The fill has to come before the copy, or it would wipe the starting text. The largest
        // size in the table is 6, so buf[r.size] is inside the 16 bytes.
        std::memset(buf, 'Z', sizeof buf);
        std::strcpy(buf, r.dest);
        char* got = STR_appendMax(buf, r.text, r.size);
        EXPECT_STREQ(buf, r.result);
        EXPECT_EQ(got, r.whole ? buf : nullptr);
        EXPECT_EQ(buf[r.size], 'Z'); // nothing written beyond size
    }
    // With size 0 there is no room even for a terminator, and the call reports that the text did
    // not fit.
    EXPECT_EQ(STR_appendMax(buf, "a", 0), nullptr);
}

// When the joined text is too long its end is lost, so the prefix has precedence: "ab" before
// "cde" in 5 bytes gives "abcd", and "abcdef" before "x" in 4 bytes leaves "abc" with nothing of
// the old text. The return value is null in both cases.
TEST(StrCopy, PrependStaysInsideTheBuffer)
{
    struct Row {
        const char* prefix;
        const char* text;
        int size;
        const char* result;
        bool whole;
    };
    const Row rows[] = {
        {"ab", "cd", 8, "abcd", true},  {"ab", "cd", 5, "abcd", true},  {"ab", "cde", 5, "abcd", false},
        {"abcdef", "x", 4, "abc", false}, {"", "xy", 3, "xy", true},     {"a", "", 2, "a", true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.prefix) + "+" + r.text);
        char buf[16];
        std::memset(buf, 'Z', sizeof buf);
        std::strcpy(buf, r.text);
        char* got = STR_prepend(r.prefix, buf, r.size);
        EXPECT_STREQ(buf, r.result);
        EXPECT_EQ(got, r.whole ? buf : nullptr);
        EXPECT_EQ(buf[r.size], 'Z');
    }

    // The three calls build on each other's result. "bcd" becomes "abcd"; with size 5 the next
    // character pushes the 'd' out, giving "_abc" and null; with size 1 there is room for the
    // terminator alone.
    char buf[8] = "bcd";
    EXPECT_EQ(STR_prependChar(buf, 'a', 8), buf);
    EXPECT_STREQ(buf, "abcd");
    EXPECT_EQ(STR_prependChar(buf, '_', 5), nullptr);
    EXPECT_STREQ(buf, "_abc");
    EXPECT_EQ(STR_prependChar(buf, '-', 1), nullptr);
    EXPECT_STREQ(buf, "");
}

// The two functions answer different questions. STR_isInteger looks at the characters and accepts
// an empty text, a lone sign and numbers beyond 32 bits; STR_toIntStrict refuses these. A positive
// answer from the first therefore does not promise a conversion.
TEST(StrParse, StrictIntegerTable)
{
    struct Row {
        const char* text;
        int ok;
        int32_t value;
        int isInteger;
    };
    const Row rows[] = {
        {"12", 1, 12, 1},
        {"-12", 1, -12, 1},
        {"+7", 1, 7, 1},
        {"007", 1, 7, 1},
        {"2147483647", 1, INT32_MAX, 1},
        {"-2147483648", 1, INT32_MIN, 1},
        {"2147483648", 0, 0, 1},
        {"-2147483649", 0, 0, 1},
        {"99999999999999999999", 0, 0, 1},
        {"", 0, 0, 1},
        {"-", 0, 0, 1},
        {"+", 0, 0, 1},
        {" 1", 0, 0, 0},
        {"1 ", 0, 0, 0},
        {"1a", 0, 0, 0},
        {"1.0", 0, 0, 0},
        {"--1", 0, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        // No row converts to 4242, so finding it afterwards shows that a failed conversion left
        // the output untouched.
        int32_t v = 4242;
        EXPECT_EQ(STR_toIntStrict(r.text, &v), r.ok);
        EXPECT_EQ(v, r.ok ? r.value : 4242);
        EXPECT_EQ(STR_isInteger(r.text), r.isInteger);
    }
    EXPECT_EQ(STR_toIntStrict(nullptr, nullptr), 0);
    EXPECT_EQ(STR_isInteger(nullptr), 0);
}

TEST(StrParse, CaseAndSearch)
{
    // ASCII letters change case, while the two bytes of the UTF-8 sequence come back as they went
    // in.
    char text[] = "abc-\xC3\xA4-Z";
    EXPECT_STREQ(STR_toUpper(text), "ABC-\xC3\xA4-Z");
    const char* hay = "Content-Type: text";
    EXPECT_EQ(TXT_findNoCase(hay, "content-TYPE"), hay);
    // The result points into the searched text: "Content-Type: " is 14 characters long. Unlike
    // strstr, an empty pattern finds nothing.
    EXPECT_EQ(TXT_findNoCase(hay, "TEXT"), hay + 14);
    EXPECT_EQ(TXT_findNoCase(hay, "texts"), nullptr);
    EXPECT_EQ(TXT_findNoCase(hay, ""), nullptr);
    EXPECT_EQ(TXT_findNoCase("", "a"), nullptr);
}

// The refused rows beginning with a blank, a plus sign or 0x have an even length, so they fail for
// their characters and not for an odd digit count. A parser resting on strtoul would accept such
// beginnings.
TEST(StrHex, HexToBytesTable)
{
    struct Row {
        const char* hex;
        int expected;
        std::vector<uint8_t> bytes;
    };
    const Row rows[] = {
        {"aBcD", 2, {0xAB, 0xCD}},
        {"00ff10", 3, {0x00, 0xFF, 0x10}},
        {"", 0, {}},
        {"abc", -1, {}},
        {"0x12", -1, {}}, // hex digits only
        {" 1ab", -1, {}},
        {"+1ab", -1, {}},
        {"1g", -1, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.hex);
        uint8_t out[8] = {};
        // A null output with size 0 measures and validates without writing; the second call has to
        // return the same number.
        EXPECT_EQ(TXT_hexToBytes(r.hex, nullptr, 0), r.expected);
        EXPECT_EQ(TXT_hexToBytes(r.hex, out, sizeof out), r.expected);
        for (size_t i = 0; i < r.bytes.size(); ++i)
            EXPECT_EQ(out[i], r.bytes[i]);
    }
    // Three bytes do not fit in two, and the answer is -1 rather than a shortened result.
    uint8_t small[2];
    EXPECT_EQ(TXT_hexToBytes("010203", small, sizeof small), -1);

    uint8_t digest[32];
    // The cast keeps the low eight bits: 29 * 9 = 261 becomes 5. The first four values are 0, 9,
    // 18 and 27, in hex 00, 09, 12 and 1B, which is the beginning checked below.
    for (int i = 0; i < 32; ++i)
        digest[i] = static_cast<uint8_t>(i * 9);
    // Two digits for each of the 32 bytes and the terminator.
    char hex[65];
    TXT_digestToHex(digest, hex);
    EXPECT_EQ(std::strlen(hex), 64u);
    EXPECT_EQ(std::string(hex, 8), "0009121B");
    uint8_t back[32];
    EXPECT_EQ(TXT_hexToBytes(hex, back, sizeof back), 32);
    EXPECT_EQ(std::memcmp(back, digest, 32), 0);
}

// TXT_logHexDump receives no length, so the array must hold the full 256 bytes it prints. They
// make 32 groups of eight bytes, each 16 digits and a blank, and a final line break.
TEST(StrHex, HexDumpGroupsSixteenDigits)
{
    uint8_t bytes[256];
    for (int i = 0; i < 256; ++i)
        bytes[i] = static_cast<uint8_t>(i);
    testing::internal::CaptureStdout();
    TXT_logHexDump(bytes);
    std::string out = testing::internal::GetCapturedStdout();
    // A wrong size has to end the test here: the substr at 31 * 17 = 527 throws when the string is
    // shorter than that.
    ASSERT_EQ(out.size(), 32u * 17 + 1);
    EXPECT_EQ(out.substr(0, 17), "0001020304050607 ");
    EXPECT_EQ(out.substr(31 * 17, 17), "F8F9FAFBFCFDFEFF ");
    EXPECT_EQ(out.back(), '\n');
}

// error is the code expected both as the return value of TXT_parseDouble and in errno after
// TXT_toDoubleStrict; 0 means success. Rows with an error carry the value 0.
struct DoubleRow {
    const char* text;
    int error;
    double value;
};

// Leading blanks are accepted and trailing ones refused; a digit may be absent on one side of the
// point but not on both. "inf" and "0x10", which strtod would take, are errors, and so is a
// decimal comma.
const DoubleRow kDoubleRows[] = {
    {" 1.5", 0, 1.5},   {"+2", 0, 2.0},      {"-3.25e2", 0, -325.0}, {".5", 0, 0.5},  {"1.", 0, 1.0},
    {"1E+3", 0, 1000.0}, {"0.1e-2", 0, 0.001}, {"1e", 22, 0},          {"1e+", 22, 0}, {"1.2.3", 22, 0},
    {"12abc", 22, 0},   {"", 22, 0},         {".", 22, 0},           {"e5", 22, 0},  {"1,5", 22, 0},
    {"1.5 ", 22, 0},    {"inf", 22, 0},      {"0x10", 22, 0},        {"- 1", 22, 0},
};

// A plain function rather than a test body, so that the locale test can run the same rows again.
void CheckDoubleTable()
{
    for (const DoubleRow& r : kDoubleRows) {
        SCOPED_TRACE(r.text);
        // No row has the value -1, so a failed parse must really store 0. STR_toIntStrict behaves
        // differently and leaves its output alone.
        double v = -1;
        EXPECT_EQ(TXT_parseDouble(r.text, &v), r.error);
        EXPECT_DOUBLE_EQ(v, r.value);
        double w = TXT_toDoubleStrict(r.text);
        // errno is copied at once because the test macros may make calls that change it.
        int error = errno;
        EXPECT_EQ(error, r.error);
        EXPECT_DOUBLE_EQ(w, r.value);
    }
    double v = 0;
    // On overflow the output is an infinity with the sign of the text, not the 0 stored for
    // malformed input.
    EXPECT_EQ(TXT_parseDouble("1e999", &v), 34);
    EXPECT_EQ(v, HUGE_VAL);
    EXPECT_EQ(TXT_parseDouble("-1e999", &v), 34);
    EXPECT_EQ(v, -HUGE_VAL);
    EXPECT_EQ(TXT_parseDouble("1e-999", &v), 0); // underflow is not an overflow
    EXPECT_EQ(TXT_parseDouble(nullptr, &v), 22);
}

TEST(StrParse, StrictDoubleTable) { CheckDoubleTable(); }

// The result points at the '%', length covers the whole conversion, and the record keeps it
// without flags, width and precision, with related letters merged: "%08.2lf" is 7 long and
// recorded as "%lf", while x and u become d, and G becomes f.
TEST(StrFormat, FindConversionTable)
{
    struct Row {
        const char* format;
        int offset; // -1: none
        const char* record;
        int length;
    };
    const Row rows[] = {
        {"%08.2lf", 0, "%lf", 7},
        {"Temp %5.1f C", 5, "%f", 5},
        {"%-+5d", -1, "", 0},       // two different flags
        {"%--5d", 0, "%d", 5},      // the same flag repeated
        {"%*d", -1, "", 0},         // '*' width
        {"%5.*f", -1, "", 0},       // '*' precision
        {"50%% of %x", 8, "%d", 2}, // "%%" skipped
        {"%q then %u", 8, "%d", 2}, // a position that does not fit: on to the next '%'
        {"%I64d", 0, "%I64d", 5},
        {"%hhd", 0, "%hhd", 4},
        {"%Le", 0, "%Lf", 3},
        {"%#10.3G", 0, "%f", 7},
        {"% 5s", 0, "%s", 4},
        {"%lc", 0, "%lc", 3},
        {"100%", -1, "", 0},
        {"plain", -1, "", 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.format);
        char record[TXT_CONVERSION_RECORD_SIZE] = "";
        // A value the function cannot return, so a format without a usable conversion must set the
        // length to 0 itself.
        int length = -5;
        const char* at = TXT_findConversion(record, r.format, &length);
        if (r.offset < 0) {
            EXPECT_EQ(at, nullptr);
            EXPECT_EQ(length, 0);
        } else {
            EXPECT_EQ(at, r.format + r.offset);
            EXPECT_STREQ(record, r.record);
            EXPECT_EQ(length, r.length);
        }
    }
}

// result tells whether the format held a conversion, not whether it printed anything: "%hhd" gives
// an empty text and still 1, "50%" gives 0.
struct FormatRow {
    const char* value;
    const char* format;
    const char* expected;
    int result;
};

// The first conversion takes the value; later ones lose their '%' and stay as text. Integers are
// cut to the width of the prefix: 40000 as 16 bits is 40000 - 65536 = -25536, and "%ld" counts as
// 32 bits even where long is wider. 16777217 is 2^24 + 1, which a float could not hold. "%c" takes
// a code point and writes UTF-8. A width too large for the output drops the conversion.
const FormatRow kFormatRows[] = {
    {"3.14159", "Temp: %.2f %%", "Temp: 3.14 %", 1},
    {"ab", "[%5s]", "[   ab]", 1},
    {"ab", "[%-5s]", "[ab   ]", 1},
    {"abcdef", "%.3s", "abc", 1},
    {"x", "50%", "50", 0},
    {"x", "a%%b%", "a%b", 0},
    {"1099511627776", "%I64d", "1099511627776", 1},
    {"1099511627776", "%lld", "1099511627776", 1},
    {"-1099511627776", "%jd", "-1099511627776", 1},
    {"1099511627776", "%I64X", "10000000000", 1},
    {"40000", "%hd", "-25536", 1},
    {"70000", "%hu", "4464", 1},
    {"-1", "%hx", "ffff", 1},
    {"7", "%hhd", "", 1},
    {"1.5", "%hf", "", 1},
    {"3000000000", "%ld", "-1294967296", 1},
    {"-1", "%u", "4294967295", 1},
    {"255", "%#x|%X|%o", "0xff|X|o", 1},
    {"42", "%05d", "00042", 1},
    {"42", "%+d", "+42", 1},
    {" -7xyz", "%d", "-7", 1},
    {"abc", "<%d>", "<>", 1},
    {"", "<%f>", "<>", 1},
    {"16777217", "%.0f", "16777217", 1},
    {"16777217", "%.0lf", "16777217", 1},
    {"1.5", "%Lf", "1.500000", 1},
    {"12345.678", "%.3e", "1.235e+04", 1},
    {"0.5", "%G", "0.5", 1},
    {"228", "%c", "\xC3\xA4", 1},
    {"8364", "[%c]", "[\xE2\x82\xAC]", 1},
    {"0", "%c", "?", 1},
    {"65", "%3c", "  A", 1},
    {"5", "%n!", "!", 1},
    {"1234", "%p", "00000034", 1},
    {"abc", "%ls", "abc", 1},
    {"300", "%zd", "44", 1},
    {"ab", "%300s", "", 1},
    {"1", "%999999999d", "", 1},
    {"1", "%.999999999f", "", 1},
    {"0.5", "%.300g", "0.5", 1},
    {"5", "%d and %s", "5 and s", 1},
    {"5", "%0000000000000005d", "0000000000000005d", 0}, // 16 characters or more: plain text
    {"5", "%d%%", "5%", 1},
};

void CheckFormatTable()
{
    for (const FormatRow& r : kFormatRows) {
        SCOPED_TRACE(std::string(r.format) + " <- " + r.value);
        // Left uninitialised, so that even the rows expecting an empty text depend on the call to
        // write the terminator.
        char out[TXT_FORMAT_OUTPUT_SIZE];
        EXPECT_EQ(TXT_formatValue(r.value, r.format, out), r.result);
        EXPECT_STREQ(out, r.expected);
    }
}

TEST(StrFormat, FormatValueTable) { CheckFormatTable(); }

TEST(StrFormat, FormatValueStaysWithin255Characters)
{
    // The spare bytes filled with 'Z' reveal a write beyond the permitted size.
    char out[TXT_FORMAT_OUTPUT_SIZE + 8];
    std::memset(out, 'Z', sizeof out);
    // 250 characters leave room for 255 - 250 = 5: the six digits are dropped whole, the five just
    // fit.
    std::string label(250, 'L');

    // A conversion that does not fit in the room left is dropped; the rest still follows.
    EXPECT_EQ(TXT_formatValue("123456", (label + "%d!").c_str(), out), 1);
    EXPECT_EQ(std::string(out), label + "!");
    EXPECT_EQ(TXT_formatValue("12345", (label + "%d").c_str(), out), 1);
    EXPECT_EQ(std::string(out), label + "12345");

    // Plain text is cut at the limit, whereas a converted value that is too long disappears
    // entirely, as the "%s" call shows.
    std::string longText(300, 'x');
    EXPECT_EQ(TXT_formatValue("1", longText.c_str(), out), 0);
    EXPECT_EQ(std::strlen(out), 255u);
    EXPECT_EQ(TXT_formatValue(longText.c_str(), "%s", out), 1);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(TXT_formatValue("1", ("%d" + longText).c_str(), out), 1);
    EXPECT_EQ(std::strlen(out), 255u);
    EXPECT_EQ(out[256], 'Z');

    // A null value formats like an empty one; a null format gives an empty text and 0.
    EXPECT_EQ(TXT_formatValue(nullptr, "[%s]", out), 1);
    EXPECT_STREQ(out, "[]");
    EXPECT_EQ(TXT_formatValue("1", nullptr, out), 0);
    EXPECT_STREQ(out, "");
}

// Whole numbers within the int64 range are written with all their digits, others with six
// significant digits and an exponent where needed. -2^63 is the lowest int64 and still counts as
// whole.
void CheckFormatNumber()
{
    struct Row {
        double value;
        const char* expected;
    };
    const Row rows[] = {
        {3.0, "3"},
        {2.5, "2.5"},
        {-0.125, "-0.125"},
        {1e12, "1000000000000"},
        {-9223372036854775808.0, "-9223372036854775808"},
        {9223372036854775808.0, "9.22337E+18"}, // 2^63 lies outside int64
        {1e300, "1E+300"},
        {0.0001, "0.0001"},
        {1e-5, "1E-05"},
        {HUGE_VAL, "INF"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.expected);
        char out[32];
        TXT_formatNumber(out, sizeof out, r.value);
        EXPECT_STREQ(out, r.expected);
    }
    // Four bytes hold three digits and the terminator, so the number is cut, not refused.
    char tiny[4];
    TXT_formatNumber(tiny, sizeof tiny, 123456.0);
    EXPECT_STREQ(tiny, "123");
}

TEST(StrFormat, FormatNumberTable) { CheckFormatNumber(); }

// Restores the whole C locale when a test leaves.
struct LocaleGuard {
    std::string saved;
    // setlocale returns storage that a later call may overwrite, so the name is copied before the
    // locale changes.
    LocaleGuard() : saved(std::setlocale(LC_ALL, nullptr)) {}
    ~LocaleGuard()
    {
        std::setlocale(LC_ALL, saved.c_str());
        // These follow the LC_ALL call, which would overwrite both categories.
        std::setlocale(LC_NUMERIC, "C");
        std::setlocale(LC_CTYPE, "C");
    }
};

TEST(StrLocale, NumbersIgnoreACommaDecimalLocale)
{
    // Constructed before the change, so the old locale is saved and comes back even when an
    // assertion leaves the test early.
    LocaleGuard guard;
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "the de_DE.UTF-8 locale is missing";
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    ASSERT_STREQ(probe, "1,5"); // the locale is really in force
    CheckDoubleTable();
    CheckFormatTable();
    CheckFormatNumber();
}

// A bump allocator over a fixed block that can be told to fail.
struct TestArena {
    // The block starts on an 8-byte boundary and alloc rounds sizes up to multiples of 8, so each
    // piece handed out is aligned as well.
    alignas(8) static inline unsigned char block[4096];
    static inline size_t position = 0;
    static inline int failAfter = -1; // allocations left before failing; -1 never
    static void* alloc(size_t size)
    {
        // With failAfter at 2 two calls succeed and the third fails; the counter then rests at 0,
        // so later calls fail too until reset.
        if (failAfter == 0)
            return nullptr;
        if (failAfter > 0)
            --failAfter;
        // Rounds up to a multiple of 8: 9 becomes 16, 8 stays 8.
        size = (size + 7) & ~size_t(7);
        if (position + size > sizeof block)
            return nullptr;
        void* p = block + position;
        position += size;
        return p;
    }
    // Hands the same bytes out again, so entries made earlier must not be used afterwards.
    static void reset(int fail = -1)
    {
        position = 0;
        failAfter = fail;
    }
};

TEST(StrKeyValue, NewKeyValue)
{
    TestArena::reset();
    // The key length 9 stops before the semicolon. The capacity counts the terminator, hence 32
    // for a request of 31.
    KeyValueEntry* e = TXT_newKeyValue(31, TestArena::alloc, "Start.URL;rest", 9, "http://host/");
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->key, "Start.URL");
    EXPECT_STREQ(e->value, "http://host/");
    EXPECT_EQ(e->capacity, 32);

    std::string longValue(300, 'v');
    // A capacity of -1 selects 256 bytes, which cuts the 300 characters to 255; a key length of -1
    // takes the key up to its terminator.
    e = TXT_newKeyValue(-1, TestArena::alloc, "k", -1, longValue.c_str());
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->capacity, 256);
    EXPECT_EQ(std::strlen(e->value), 255u);
    EXPECT_STREQ(e->key, "k");

    e = TXT_newKeyValue(4, TestArena::alloc, "k", -1, "abcdef");
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->value, "abcd");

    // The budgets 0, 1 and 2 make the first, second and third allocation fail in turn; each time
    // the caller gets null and no partial entry.
    for (int fail = 0; fail < 3; ++fail) {
        TestArena::reset(fail);
        EXPECT_EQ(TXT_newKeyValue(-1, TestArena::alloc, "k", -1, "v"), nullptr) << fail;
    }
    // The arena is made usable again, so that the null allocator is the sole reason for the
    // failure.
    TestArena::reset();
    EXPECT_EQ(TXT_newKeyValue(-1, nullptr, "k", -1, "v"), nullptr);
}

} // namespace

// An allocator of 4-byte units (like the language-resource heap) may hand out a block at 4 mod 8:
// the entry, which holds pointers, is still placed on its alignment.
TEST(StrKeyValue, EntryIsAlignedOnAFourByteUnitAllocator)
{
    // Static storage lets the lambda reach both variables without a capture; a lambda with
    // captures would not convert to a function pointer.
    alignas(8) static unsigned char area[4096];
    static size_t used;
    used = 4; // the next block starts at 4 mod 8
    auto alloc4 = [](size_t n) -> void* {
        // Rounds up to whole units: 5 bytes take two units, 8 bytes.
        size_t units = (n + 3) / 4;
        if (used + units * 4 > sizeof area)
            return nullptr;
        void* p = area + used;
        used += units * 4;
        return p;
    };
    for (int i = 0; i < 3; ++i) {
        KeyValueEntry* e = TXT_newKeyValue(-1, alloc4, "key", -1, "value");
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(e) % alignof(KeyValueEntry), 0u);
        EXPECT_STREQ(e->key, "key");
        EXPECT_STREQ(e->value, "value");
        used += 4; // keep the next block off the 8-byte boundary
    }
}
