// Page operators: one table of operator, operands and target text against the written result, run in
// a locale with a decimal comma; the limited messages; the time-stamp conversions.
#include "engine/actions/op.h"

#include "runtime/cfg_keys.h"
#include "runtime/err.h"
#include "runtime/log.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// Each row must give op, a and expected as real texts: where() appends op and a to a std::string,
// where a null pointer is undefined, and the tests compare expected with one. Only b, c and target
// may be null.
struct OpCase {
    const char* op;
    const char* a;
    const char* b; // null: the action has fewer operands
    // The third operand: the start index for GETINDEXOF, the date text for CONVERT_TXT2UTS.
    const char* c;
    // What the target holds before the operation. BSET and BCLR combine it with their mask: BSET
    // ors 4 into 1 and gives 5, BCLR clears 1 in 5 and gives 4.
    const char* target;
    // An empty text means the operation writes an empty result, not that it leaves the buffer
    // alone.
    const char* expected;
};

// Rows worth tracing: LSL by 33 shifts by 33 - 32 = 1 and gives 2. 1709816862 is 13:07:42 UTC, so
// "10:30" in mode 6 keeps both the date and the 42 seconds: 1709816862 - 47262 + 37800 + 42 =
// 1709807442. "29.02.23" does not exist and rolls over to 1 March 2023, 1677628800. When
// CONVERT_TXT2UTS cannot use its text, the row expects operand a back, while TXT2UTS gives an
// empty text.
const OpCase kCases[] = {
    // Integer promotion and the real rule.
    {"+", "2", "3", nullptr, nullptr, "5"},
    {"+", "2.5", "1", nullptr, nullptr, "3.5"},
    {"+", "1.5", "2", nullptr, nullptr, "3.5"},
    {"-", "10", "15", nullptr, nullptr, "-5"},
    {"*", "6", "7", nullptr, nullptr, "42"},
    {"+", "2147483647", "1", nullptr, nullptr, "2.14748E+09"}, // the sum leaves 32 bits: real rule
    {"*", "65536", "65536", nullptr, nullptr, "4.29497E+09"},
    {"+", "99999999999", "1", nullptr, nullptr, "1E+11"},      // a text beyond 32 bits: real rule
    {"+", "", "5", nullptr, nullptr, "5"},                     // empty and lone-sign texts are integers
    {"-", "-", "3", nullptr, nullptr, "-3"},
    {"*", "+", "", nullptr, nullptr, "0"},
    {"+x", "1", "2", nullptr, nullptr, "3"},                   // only the first character counts
    {"/", "1", "4", nullptr, nullptr, "0.25"},
    {"/", "1", "0", nullptr, nullptr, ""},
    {"%", "-7", "3", nullptr, nullptr, "-1"},
    {"%", "7", "0", nullptr, nullptr, ""},
    {"%", "-2147483648", "-1", nullptr, nullptr, "0"},
    {"+", "2", nullptr, nullptr, nullptr, ""}, // missing b
    {"-", "2", nullptr, nullptr, nullptr, ""},
    // 32-bit integer names.
    {"ADD", "2147483647", "1", nullptr, nullptr, "-2147483648"},
    {"SUB", "-2147483648", "1", nullptr, nullptr, "2147483647"},
    {"MULT", "65536", "65536", nullptr, nullptr, "0"},
    {"DIV", "1", "4", nullptr, nullptr, "0"},
    {"DIV", "-7", "2", nullptr, nullptr, "-3"},
    {"DIV", "-2147483648", "-1", nullptr, nullptr, "-2147483648"},
    {"DIV", "5", "0", nullptr, nullptr, ""},
    {"DIV", "5", nullptr, nullptr, nullptr, ""},
    // Bit logic on unsigned 32-bit numbers with base detection.
    {"AND", "0x0F", "6", nullptr, nullptr, "6"},
    {"AND", "08", "0xFF", nullptr, nullptr, "0"}, // a leading 0 is octal: "08" reads 0
    {"OR", "010", "1", nullptr, nullptr, "9"},
    {"XOR", "5", "3", nullptr, nullptr, "6"},
    {"NAND", "0xFFFFFFFF", "1", nullptr, nullptr, "4294967294"},
    {"NOR", "0", "0", nullptr, nullptr, "4294967295"},
    {"XNOR", "0", "0", nullptr, nullptr, "4294967295"},
    {"NOT", "0", nullptr, nullptr, nullptr, "4294967295"},
    {"!", "0", nullptr, nullptr, nullptr, "1"},
    {"!", "7", nullptr, nullptr, nullptr, "0"},
    {"LSL", "1", "31", nullptr, nullptr, "-2147483648"},
    {"LSL", "1", "33", nullptr, nullptr, "2"},
    {"LSR", "0x80000000", "31", nullptr, nullptr, "1"},
    {"LSR", "0xFFFFFFFF", "1", nullptr, nullptr, "2147483647"},
    {"ASR", "-8", "1", nullptr, nullptr, "-4"},
    {"BSET", "4", nullptr, nullptr, "1", "5"},
    {"BSET", "4", nullptr, nullptr, nullptr, "4"}, // a missing target text counts as 0
    {"BCLR", "1", nullptr, nullptr, "5", "4"},
    // Texts.
    {"STRLEN", "\xC3\xA9" "a", nullptr, nullptr, nullptr, "2"},
    {"STRLEN", "", nullptr, nullptr, nullptr, "0"},
    {"GETCHAR2STR", "a\xC3\xA9", "1", nullptr, nullptr, "\xC3\xA9"},
    {"GETCHAR2STR", "a\xC3\xA9", nullptr, nullptr, nullptr, "a"},
    {"GETCHAR2STR", "a\xC3\xA9", "5", nullptr, nullptr, "?"},
    {"GETCHAR2INT", "a\xC3\xA9", "1", nullptr, nullptr, "233"},
    {"GETCHAR2INT", "a", "9", nullptr, nullptr, "0"},
    {"GETINDEXOF", "abcb", "b", "2", nullptr, "3"},
    {"GETINDEXOF", "abcb", "b", "4", nullptr, "-1"},
    {"GETINDEXOF", "abcb", "b", nullptr, nullptr, "1"},
    {"GETINDEXOF", "abcb", "b", "-1", nullptr, "-1"},
    {"GETINDEXOF", "abcb", nullptr, nullptr, nullptr, "-1"},
    {"GETINDEXOF", "abcb", "x", nullptr, nullptr, "-1"},
    // Mathematics: the operand must read as a number.
    {"SIN", "abc", nullptr, nullptr, nullptr, ""},
    {"SIN", "0", nullptr, nullptr, nullptr, "0"},
    {"COS", "0", nullptr, nullptr, nullptr, "1"},
    {"SQRT", "2", nullptr, nullptr, nullptr, "1.41421"},
    {"SQRT", "2,5", nullptr, nullptr, nullptr, "1.41421"}, // the comma ends the number
    {"LOG10", "1000", nullptr, nullptr, nullptr, "3"},
    {"EXP", "1", nullptr, nullptr, nullptr, "2.71828"},
    {"POW", "2", "10", nullptr, nullptr, "1024"},
    {"POW", "2", "x", nullptr, nullptr, ""},
    {"POW", "2", nullptr, nullptr, nullptr, ""},
    // Encodings.
    {"BASE64ENC", "h\xC3\xA9llo", nullptr, nullptr, nullptr, "aMOpbGxv"},
    {"BASE64ENC", "", nullptr, nullptr, nullptr, ""},
    {"BASE64HENC", "00ff10", nullptr, nullptr, nullptr, "AP8Q"},
    {"BASE64HENC", "abc", nullptr, nullptr, nullptr, ""},
    {"BASE64HENC", "0g", nullptr, nullptr, nullptr, ""},
    {"BASE64HENC", "", nullptr, nullptr, nullptr, ""},
    {"BASE64DEC", "aMOpbGxv", nullptr, nullptr, nullptr, "h\xC3\xA9llo"},
    {"BASE64DEC", "AP8Q", nullptr, nullptr, nullptr, ""}, // a NUL byte: not a text
    {"BASE64DEC", "/w==", nullptr, nullptr, nullptr, ""}, // FF: not UTF-8
    {"BASE64DEC", "QQ", nullptr, nullptr, nullptr, ""},
    {"SHA256", "abc", nullptr, nullptr, nullptr, "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"},
    // Time stamps (UTC: tmz_en off).
    {"CONVERT_UTS2TXT", "0", "5", nullptr, nullptr, "01.01.1970 00:00:00"},
    {"CONVERT_UTS2TXT", "1709816862", "0", nullptr, nullptr, "07.03.24"},
    {"CONVERT_UTS2TXT", "1709816862", "1", nullptr, nullptr, "07.03.24 13:07"},
    {"CONVERT_UTS2TXT", "1709816862", "2", nullptr, nullptr, "07.03.24 13:07:42"},
    {"CONVERT_UTS2TXT", "1709816862", "3", nullptr, nullptr, "07.03.2024"},
    {"CONVERT_UTS2TXT", "1709816862", "4", nullptr, nullptr, "07.03.2024 13:07"},
    {"CONVERT_UTS2TXT", "1709816862", "6", nullptr, nullptr, "13:07"},
    {"CONVERT_UTS2TXT", "1709816862", "7", nullptr, nullptr, "13:07:42"},
    {"CONVERT_UTS2TXT", "1709816862", "42", nullptr, nullptr, "13:07:42"},
    {"CONVERT_UTS2TXT", "99999999999999999999", "5", nullptr, nullptr, ""},
    {"CONVERT_TXT2UTS", "1609459200", "0", "29.02.23", nullptr, "1677628800"},
    {"CONVERT_TXT2UTS", "1709816862", "6", "10:30", nullptr, "1709807442"},
    {"CONVERT_TXT2UTS", "1709816862", "1", "07.03.24 10:30", nullptr, "1709807442"},
    {"CONVERT_TXT2UTS", "1709816862", "5", "07.03.2024 13:07:42", nullptr, "1709816862"},
    {"CONVERT_TXT2UTS", "1709816862", "3", "01.01.2100", nullptr, "1709816862"},       // beyond 31 bits
    {"CONVERT_TXT2UTS", "1709816862", "3", "01.01.2000000000", nullptr, "1709816862"}, // no stall
    {"CONVERT_TXT2UTS", "1709816862", "3", "01.13.2024", nullptr, "1709816862"},       // bad month
    {"CONVERT_TXT2UTS", "1709816862", "9", "07.03.2024", nullptr, "1709816862"},       // bad mode
    {"CONVERT_TXT2UTS", "1709816862", "2", "07.03.24 10:30", nullptr, "1709816862"},   // incomplete
    {"UTS2TXT", "0", "22", nullptr, nullptr, "01.01.1970 00:00:00"},
    {"UTS2TXT", "1709816862", "21", nullptr, nullptr, "1:07 PM"},
    {"TXT2UTS", "01.01.1970 00:01:40", "22", nullptr, nullptr, "100"},
    {"TXT2UTS", "07.03.2024 13:07:42", "22", nullptr, nullptr, "1709816862"},
    {"TXT2UTS", "no time", "22", nullptr, nullptr, ""},
    // Unknown names: nothing (names are case-sensitive).
    {"FOO", "1", "2", nullptr, nullptr, ""},
    {"add", "1", "2", nullptr, nullptr, ""},
    {"", "1", "2", nullptr, nullptr, ""},
};

// Takes the row's fields in the operand order of OP_compute and returns a std::string, so that
// EXPECT_EQ compares characters and not pointers.
std::string compute(const OpCase& c)
{
    char result[OP_RESULT_SIZE];
    // The filler makes an operator that writes nothing visible: without it a leftover zero byte
    // could pass for the empty result that many rows expect.
    std::memset(result, 'x', sizeof result);
    OP_compute(c.op, c.a, c.b, c.c, c.target, result);
    return result;
}

// Labels a failed row. A null b or c prints as "(none)", which keeps a missing operand apart from
// an empty one; both occur in the table with different results.
std::string where(const OpCase& c)
{
    return std::string(c.op) + " a=" + c.a + " b=" + (c.b ? c.b : "(none)") + " c=" + (c.c ? c.c : "(none)");
}

// Runs a block with the process locale set to German (decimal comma), then back to "C".
class GermanLocale {
public:
    // setlocale returns null and changes nothing when the system lacks the locale, so the caller
    // has to ask ok() before it relies on the comma.
    GermanLocale() { ok_ = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr; }
    // Runs on each way out of the test, also on a failed ASSERT or a skip, so later tests in the
    // process do not inherit the decimal comma.
    ~GermanLocale() { std::setlocale(LC_ALL, "C"); }
    // A copy would bring a second destructor and put the locale back to "C" while the first object
    // is still in use.
    GermanLocale(const GermanLocale&) = delete;
    GermanLocale& operator=(const GermanLocale&) = delete;
    bool ok() const { return ok_; }

private:
    bool ok_;
};

class OpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The defaults go first so that the UTC setting after them stands. The CONVERT and TXT2UTS
        // rows of the table are written for UTC.
        CFG_setDefaults();
        g_cfg.tmz_en = 0;
        // The message counters live longer than one test. Starting from zero, the limit test can
        // expect exactly ten messages of each kind.
        OP_testResetMessages();
        ERR_testReset();
    }
    void TearDown() override
    {
        OP_testResetMessages();
        // Also set here because a failed ASSERT can leave a test body before its own reset.
        LOG_setVerbose(0);
    }
};

// EXPECT, not ASSERT, lets the loop go on after a wrong row, so one run lists all rows that
// differ.
TEST_F(OpTest, OperatorTable)
{
    for (const OpCase& c : kCases)
        EXPECT_EQ(c.expected, compute(c)) << where(c);
}

// The same rows must give the same texts: 2.5 + 1 stays "3.5" though printf would write "3,5", and
// "2,5" still reads as 2 in SQRT.
TEST_F(OpTest, OperatorTableUnderADecimalCommaLocale)
{
    GermanLocale german;
    if (!german.ok())
        GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    char probe[16];
    // Without this probe the test could pass under a locale that never changed the decimal sign.
    std::snprintf(probe, sizeof probe, "%.1f", 3.5);
    ASSERT_STREQ("3,5", probe); // the locale is really in effect
    for (const OpCase& c : kCases)
        EXPECT_EQ(c.expected, compute(c)) << where(c);
}

TEST_F(OpTest, MissingOperandsGiveNothing)
{
    // The buffer starts with "old" so that an empty text afterwards proves that the call wrote it.
    char result[OP_RESULT_SIZE] = "old";
    OP_compute("+", nullptr, "1", nullptr, nullptr, result);
    EXPECT_STREQ("", result);
    std::strcpy(result, "old");
    OP_compute(nullptr, "1", "1", nullptr, nullptr, result);
    EXPECT_STREQ("", result);
    EXPECT_EQ(1, OP_readsTarget("BSET"));
    EXPECT_EQ(1, OP_readsTarget("BCLR"));
    // Names match by exact case here too, and a null name counts as one that does not read its
    // target.
    EXPECT_EQ(0, OP_readsTarget("bset"));
    EXPECT_EQ(0, OP_readsTarget(nullptr));
}

TEST_F(OpTest, LimitedMessagesStopAfterTenEach)
{
    LOG_setVerbose(1);
    ::testing::internal::CaptureStdout();
    char result[OP_RESULT_SIZE];
    // Twelve rounds are two more than the limit of ten, so each message has to be held back twice.
    for (int i = 0; i < 12; i++) {
        OP_compute("/", "1", "0", nullptr, nullptr, result);
        OP_compute("%", "1", "0", nullptr, nullptr, result);
        OP_compute("DIV", "1", "0", nullptr, nullptr, result);
        OP_compute("BASE64HENC", "zz", nullptr, nullptr, nullptr, result);
    }
    // The captured text has to be taken before the counting; until then standard output stays
    // redirected.
    std::string out = ::testing::internal::GetCapturedStdout();
    LOG_setVerbose(0);
    // Counts matches by searching again one character after the last hit, until find returns npos.
    auto count = [&](const std::string& pattern) {
        int n = 0;
        for (size_t at = out.find(pattern); at != std::string::npos; at = out.find(pattern, at + 1))
            n++;
        return n;
    };
    // The patterns begin with their own prefix, so the "/" message "OP: division" is not found
    // inside "OP(DIV): division" and the two counts stay apart.
    EXPECT_EQ(10, count("OP: division by 0, with argument \"0\""));
    EXPECT_EQ(10, count("OP: Wrong argument \"0\" in modulo!"));
    EXPECT_EQ(10, count("OP(DIV): division by 0, with argument \"0\""));
    // A result of 1 means that this message may still be written; a counter shared by all messages
    // would be used up by now.
    EXPECT_EQ(10, count("OP(BASE64HENC): Invalid input !"));
    // The counters are independent: the unknown-action one is still fresh.
    EXPECT_EQ(1, OP_takeMessage(OP_MSG_UNKNOWN_ACTION));
}

TEST_F(OpTest, FailedConversionReportsTheUserText)
{
    char result[OP_RESULT_SIZE];
    // The text fails to parse, so the result is operand a, 77, unchanged; the reason is found only
    // in the error message.
    OP_compute("CONVERT_TXT2UTS", "77", "3", "garbage", nullptr, result);
    EXPECT_STREQ("77", result);
    EXPECT_NE(nullptr, std::strstr(ERR_lastMessage(), "(User Input String 'garbage')")) << ERR_lastMessage();
    int64_t stamp = 0;
    // The direct call returns 0 on failure. A format index of -1 is refused by number although
    // "01.01.70" is a readable date.
    EXPECT_EQ(0, OP_convertTXT2UTS(0, -1, "01.01.70", &stamp));
    EXPECT_NE(nullptr, std::strstr(ERR_lastMessage(), "invalid format (formatIdx: '-1')")) << ERR_lastMessage();
    // Month 0 is the lower edge; the table covers the upper one with month 13.
    EXPECT_EQ(0, OP_convertTXT2UTS(0, 3, "01.00.2024", &stamp));
    EXPECT_NE(nullptr, std::strstr(ERR_lastMessage(), "invalid month ('0')")) << ERR_lastMessage();
    // A page-given year far in the future is counted in closed form and lands outside the range.
    ASSERT_EQ(1, OP_convertTXT2UTS(1000, 5, "31.12.2147483647 23:59:59", &stamp));
    // The return value 1 says that the text was read. As the date lies beyond the range, the stamp
    // is the one passed in, 1000, and not a wrapped number.
    EXPECT_EQ(1000, stamp);
}

// Local time stamps in a zone with summer time (tmz_en on): the C library decides which offset applies.
TEST_F(OpTest, LocalStampsInSummerAndWinter)
{
    const char* old = std::getenv("TZ");
    // Copied because setenv may invalidate the text that getenv returned. Afterwards the old
    // pointer only tells whether TZ was set at all.
    const std::string saved = old ? old : "";
    // A POSIX rule text rather than a zone name, so the test needs no installed zone data: one
    // hour ahead of UTC, two from the last Sunday in March to the last Sunday in October.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    // The C library takes over a changed TZ for certain only after tzset.
    tzset();
    g_cfg.tmz_en = 1;
    struct Case {
        const char* op;
        const char* a;
        const char* expected;
    };
    // 12:00 in July is 10:00 UTC, stamp 1721037600, and 12:00 in January is 11:00 UTC, stamp
    // 1705316400. The last row shows the July stamp as 10:00, since tmz_en does not affect
    // CONVERT_UTS2TXT.
    const Case cases[] = {
        {"TXT2UTS", "15.07.2024 12:00:00", "1721037600"}, // CEST, UTC+2
        {"TXT2UTS", "15.01.2024 12:00:00", "1705316400"}, // CET, UTC+1
        {"UTS2TXT", "1721037600", "15.07.2024 12:00:00"},
        {"UTS2TXT", "1705316400", "15.01.2024 12:00:00"},
        // The fixed-pattern conversions stay in UTC.
        {"CONVERT_UTS2TXT", "1721037600", "15.07.2024 10:00:00"},
    };
    for (const Case& c : cases) {
        char result[OP_RESULT_SIZE];
        // The two families number their formats separately: 5 and 22 both stand for day, month,
        // four-digit year and full time.
        OP_compute(c.op, c.a, std::strcmp(c.op, "CONVERT_UTS2TXT") == 0 ? "5" : "22", nullptr, nullptr, result);
        EXPECT_STREQ(c.expected, result) << c.op << " " << c.a;
    }
    g_cfg.tmz_en = 0;
    // A variable that was absent is removed again, since an empty TZ is not the same as none. The
    // loop above uses EXPECT so that this restoring code is reached after a mismatch.
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

} // namespace
