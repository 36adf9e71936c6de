// Value formats and entry checks: the format rules with their error markers and bounds, the number
// readers under a comma-decimal locale, the checks by type with their rewrites and reports, the
// switch and the error word.
#include "engine/values/val.h"

#include "engine/objects/ob.h"
#include "engine/values/co.h"
#include "runtime/cfg_keys.h"
#include "runtime/err.h"
#include "runtime/lf.h"
#include "runtime/log.h"
#include "runtime/mem.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Runs one rule on a copy, since the rules rewrite their buffer in place. The return code is
// dropped here; ResultsAndBounds tests it.
std::string format(const char* tag, const std::string& value)
{
    char buffer[VAL_VALUE_SIZE];
    std::snprintf(buffer, sizeof buffer, "%s", value.c_str());
    VAL_applyFormatTag(tag, buffer);
    return buffer;
}

// Raw values become display text. dec.2 sets the point two digits from the right and pads with
// zeros, so 5 gives 0.05. Clock rules use the last six or four digits: 930 is padded to 000930 and
// gives 00:09:30, while 1234567 is cut to 234567. Dates are stored year first, so 240315 gives
// 15.03.24.
TEST(ValFormats, TagTable)
{
    // The M_ tags reinterpret bits: 65535 as a signed 16-bit number is -1, and 1065353216 is the
    // bit pattern of the float 1.0. ADD2:GAIN10 multiplies before it adds, so 3 gives 3 * 10 + 2 =
    // 32, not 50.
    struct Case {
        const char* tag;
        std::string value;
        // Text that is not a number passes through the numeric rules unchanged, while the clock
        // and date rules replace it with an xx pattern of their own shape.
        std::string expected;
    } cases[] = {
        {"dec.2", "1234", "12.34"},
        {"dec.2", "5", "0.05"},
        {"dec.2", "-5", "-0.05"},
        {"DEC.1;°C", "0123xyz", "12.3"}, // letter case ignored; leading zeros and trailing text dropped
        {"dec.0", "7", "7."},
        {"dec.", "7", "7"},
        {"dec.-1", "7", "7"},
        {"dec.2", "abc", "abc"},
        {"dec.2", "4294967297", "0.01"}, // the low 32 bits of the number
        {"dec.2", "Not available", "Not available"},
        {"dec.300", "5", "5"}, // would not fit in 255 bytes
        {"dec.254", "5", "5"}, // 255 digits and a point: 256 bytes
        {"flt2dec.2", "3.14159", "3.14"},
        {"flt2dec.7", "3.14159", "3.14159"},
        {"flt2dec3", "2", "2.000"},
        {"flt2dec.2", "Not available", "Not available"},
        {"flt2dec.6", "1e300", "1e300"}, // too long printed with six decimals
        {"int2hex", "255", "H FF"},
        {"int2hex", "-1", "H FFFFFFFF"},
        {"hex2int", "ff", "255"},
        {"hex2int", "ffffffff", "-1"},
        {"HH:MM:SS", "930", "00:09:30"},
        {"HH:MM:SS", "1234567", "23:45:67"},
        {"hh:mm:ss", "Not available", "xx:xx:xx"},
        {"HH:MM", "930", "09:30"},
        {"HH:MM", "syntax error in tag", "xx:xx"},
        {"DD.MM.YY", "240315", "15.03.24"},
        {"DD.MM.YY", "Not available", "xx.xx.xx"},
        {"DD.MM", "0315", "15.03"},
        {"DD.MM", "Not available", "xx.xx"},
        {"M_INT", "65535", "-1"},
        {"M_INT", "32768", "-32768"},
        {"M_DINT", "4294967295", "-1"},
        {"M_DINT", "2147483648", "-2147483648"},
        {"M_DINT", "100", "100"},
        {"M_DINT", "Not available", "Not available"},
        {"M_REAL", "1065353216", "1"},
        {"M_REAL", "3212836864", "-1"}, // the bits of -1.0
        {"M_REAL", "1078530011", "3.14159"},
        {"float", "2.5e3", "2500"},
        {"float", "0.00001", "1E-05"},
        {"float", "Not available", "Not available"},
        {"ADD2:GAIN10", "3", "32"},
        {"GAIN0.5", "3", "1.5"},
        {"ADD-1.5", "1", "-0.5"},
        {"add2", "3", "3"},       // ADD/GAIN only in exact case
        {"GAIN2;x:y", "3", "6"},  // a ':' in a later field is not the tag's
        {"ADD2:GAIN10", "x", "x"},
        {"unknown", "42", "42"},
    };
    // The tag is printed with the value because many rows share a tag.
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, format(c.tag, c.value)) << c.tag << " on " << c.value;
}

// The return value tells whether the rule could be applied. An error text under dec.1 gives 0, but
// under HH:MM it gives 1, because the xx marker counts as a result. A null or empty tag asks for
// nothing and succeeds.
TEST(ValFormats, ResultsAndBounds)
{
    char value[VAL_VALUE_SIZE] = "Not available";
    EXPECT_EQ(0, VAL_applyFormatTag("dec.1", value));
    EXPECT_EQ(1, VAL_applyFormatTag("HH:MM", value));
    EXPECT_STREQ("xx:xx", value);
    EXPECT_EQ(1, VAL_applyFormatTag(nullptr, value));
    EXPECT_EQ(1, VAL_applyFormatTag("", value));

    // A long value under every rule stays within its buffer and 255 bytes.
    const char* tags[] = {"dec.250", "flt2dec.6", "int2hex", "hex2int", "HH:MM:SS", "DD.MM.YY", "M_INT",
                          "M_DINT", "M_REAL", "float", "ADD1:GAIN2"};
    for (const char* tag : tags) {
        // The eight extra bytes are a guard zone filled with 0x55. The value in front of them is
        // as long as it may get, 255 digits and the terminator, so a rule that writes one byte too
        // many changes the first guard byte.
        char buffer[VAL_VALUE_SIZE + 8];
        std::memset(buffer, 0x55, sizeof buffer);
        std::memset(buffer, '9', 255);
        buffer[255] = '\0';
        VAL_applyFormatTag(tag, buffer);
        EXPECT_LE(std::strlen(buffer), 255u) << tag;
        EXPECT_EQ(0x55, static_cast<unsigned char>(buffer[VAL_VALUE_SIZE])) << tag;
    }

    char wide[VAL_VALUE_SIZE] = "5";
    // The widest form that fits. One more decimal would need 256 bytes, and the tag table shows
    // that dec.254 leaves the value alone.
    VAL_applyFormatTag("dec.253", wide); // 254 digits and a point: 255 bytes
    EXPECT_EQ(255u, std::strlen(wide));
    EXPECT_EQ("0.0", std::string(wide, 3));
    EXPECT_EQ('5', wide[254]);

    char digits[VAL_VALUE_SIZE] = "12";
    // Pads on the left up to the width and also cuts on the left, so the lowest digits survive.
    // The clock rules need this for short values.
    EXPECT_STREQ("0012", VAL_lastDigits(4, digits));
    std::strcpy(digits, "123456");
    EXPECT_STREQ("3456", VAL_lastDigits(4, digits));
    std::strcpy(digits, "0");
    VAL_boolText(digits);
    EXPECT_STREQ("false", digits);
    std::strcpy(digits, "00");
    // Only the exact text "0" is false; the comparison is with the text, not with the number.
    VAL_boolText(digits);
    EXPECT_STREQ("true", digits);
}

// A German locale makes the C library read and print a comma as the decimal mark. Values in
// containers use a point, so every reader and printer here has to work independently of the
// locale.
TEST(ValFormats, CommaLocale)
{
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // Copied at once, because the returned string may be overwritten by the next setlocale call.
    const std::string saved = previous ? previous : "C";
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "the de_DE.UTF-8 locale is missing";
    EXPECT_EQ("3.14", format("flt2dec.2", "3.14159"));
    EXPECT_EQ("1.5", format("GAIN0.5", "3"));
    EXPECT_EQ("-1", format("M_REAL", "3212836864"));
    EXPECT_EQ("2500.5", format("float", "2500.5"));
    char value[VAL_VALUE_SIZE] = "12.3";
    // The bound is raw: 12.3 becomes 1230, which is below 2000. A reader stopping at the point
    // would see only 12.
    EXPECT_EQ(1, VAL_checkRange("2000", value, "dec.2", "0", 0));
    EXPECT_STREQ("1230", value);
    std::strcpy(value, "2.5");
    VAL_formatRaw(2.5, "float", value);
    EXPECT_STREQ("2.5", value);
    std::setlocale(LC_ALL, saved.c_str());
    // Numbers go back to the point for the tests that follow, whatever the saved locale says.
    std::setlocale(LC_NUMERIC, "C");
}

// ---- Checks ----

class ValCheckTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A writable array, since mkdtemp puts the real name in place of the X characters.
        char pattern[] = "/tmp/corvane-val-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // Configuration and application directory are global. They are saved before the defaults
        // overwrite them, and TearDown puts them back.
        saved_ = g_cfg;
        savedAppDir_ = LF_appDir();
        CFG_setDefaults();
        // Sends the log into the temporary directory, where logText() reads it and TearDown
        // removes it.
        LF_setAppDir(dir_.c_str());
        std::snprintf(g_cfg.log_file, sizeof g_cfg.log_file, "%s", "val_log.txt");
        g_cfg.debug_level = 1;
        LOG_testReset();
        LOG_setEnabled(1);
        MU_clearHeap2();
        CO_testReset();
        CO_resetAll();
        ERR_testReset();
        // With a message box available, reports gather in ERR_pendingText(), where the tests read
        // them. The tests repeat this call after ERR_testReset() whenever they clear the reports
        // for another check.
        ERR_setMessageBoxAvailable(1);
        VAL_testReset();
    }
    void TearDown() override
    {
        VAL_testReset();
        ERR_testReset();
        LOG_testReset();
        LOG_setEnabled(0);
        g_cfg = saved_;
        LF_setAppDir(savedAppDir_.c_str());
        std::string cmd = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    std::string logText()
    {
        // Lines may still be buffered, so they must be written out before the file is opened.
        LOG_flush();
        std::ifstream in(dir_ + "/val_log.txt", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static std::string errorType()
    {
        char value[CO_VALUE_SIZE];
        CO_readValue("CV_ERRORTYPE", value);
        return value;
    }

    std::string dir_;
    std::string savedAppDir_;
    ConfigBlock saved_;
};

enum Report { NONE, RANGE, INVALID, DEFAULT };

// Sorts a report by its wording. No text at all means NONE; if several reports are pending, the
// first match in this order decides, so callers clear the old ones first.
Report reportOf(const std::string& pending)
{
    if (pending.find("out of default range") != std::string::npos)
        return DEFAULT;
    if (pending.find("out of range") != std::string::npos)
        return RANGE;
    if (pending.find("Invalid entry") != std::string::npos)
        return INVALID;
    return NONE;
}

// Runs the check on typed text. It answers in three ways that do not depend on each other: the
// return value, the rewritten buffer and the report. Under HH:MM with the maximum 1800, 19:00 is
// accepted, rewritten to 1800 and still reported as out of range.
TEST_F(ValCheckTest, TypeTable)
{
    // Far more digits than a 64-bit number has, yet short enough for the value buffer, so it must
    // be refused for its range and not cut.
    const std::string longEntry(250, '1');
    struct Case {
        const char* tag;
        // An empty text or a single blank means no bound, but the limits of the type still hold:
        // 2147483648 is refused under int without bounds. For "string" the bounds are lengths in
        // characters, so six letters with umlauts and a maximum of 5 lose the last letter.
        const char* min;
        const char* max;
        std::string input;
        // A refusal does not undo the rewriting: 12.3 under dec.2 with the maximum 1000 is
        // refused, but the buffer already holds 1230.
        int accepted;
        // The raw form to be stored. Decimals are shifted as text and extra ones cut, so 12.345
        // gives 1234 and 0.29 gives 029; multiplying in floating point could end at 28. M_REAL
        // stores the bits of the float, but compares the typed number with its bounds.
        std::string rewritten;
        Report report;
    } cases[] = {
        {"string", "2", "5", "a", 0, "a", INVALID},
        {"string", "2", "5", "abcdefg", 1, "abcde", RANGE},
        {"string", "2", "5", "äöüßéx", 1, "äöüßé", RANGE}, // characters, never a split one
        {"string", " ", " ", "anything long", 1, "anything long", NONE},
        {"dec.2", "0", "200000", "12.3", 1, "1230", NONE},
        {"dec.2", "0", "200000", "12", 1, "1200", NONE},
        {"dec.2", "0", "200000", "12.345", 1, "1234", NONE},
        {"dec.2", "0", "200000", "0.29", 1, "029", NONE},
        {"dec.2", "0", "1000", "12.3", 0, "1230", RANGE}, // raw 1230 above raw max
        {"dec.2", "", "", "1e5", 0, "1e5", INVALID},
        {"dec.2", "", "", "12abc", 0, "12abc", INVALID},
        {"dec.2", "", "", "99999999.99", 0, "9999999999", RANGE}, // beyond 32 bits
        {"dec.260", "", "", "12", 0, "12", INVALID},              // beyond 255 bytes
        {"dec", "1", "9", "5", 1, "5", NONE},
        {"hex", "10", "ff", "1f", 1, "1f", NONE},
        {"hex", "10", "ff", "100", 0, "100", RANGE},
        {"hex", "", "", "1fg", 0, "1fg", INVALID},
        {"hex", "", "", "100000000", 0, "100000000", RANGE},
        {"int2hex", "", "", "h 1F", 1, "31", NONE},
        {"int2hex", "", "", "H 1F", 1, "31", NONE},
        {"int2hex", "0", "16", "h 1F", 0, "31", RANGE},
        {"int", "-100", "100", "50", 1, "50", NONE},
        {"int", "-100", "100", " 50 ", 1, " 50 ", NONE},
        {"int", "-100", "100", "101", 0, "101", RANGE},
        {"int", "", "", "12abc", 0, "12abc", INVALID},
        {"int", "", "", "4294967296", 0, "4294967296", RANGE},
        {"int", "", "", "2147483648", 0, "2147483648", RANGE},
        {"M_DINT", " ", " ", "-2147483648", 1, "-2147483648", NONE},
        {"unsignedint", "", "", "4294967295", 1, "4294967295", NONE},
        {"UDINT", "", "", "-1", 0, "-1", RANGE},
        {"DWORD", "", "", "4294967296", 0, "4294967296", RANGE},
        {"long", "", "", "-9223372036854775808", 1, "-9223372036854775808", NONE},
        {"long", "", "", "9223372036854775808", 0, "9223372036854775808", RANGE},
        {"unsignedlong", "", "18446744073709551615", "18446744073709551615", 1, "18446744073709551615", NONE},
        {"unsignedlong", "", "", "18446744073709551616", 0, "18446744073709551616", RANGE},
        {"boolean", "", "", "TRUE", 1, "1", NONE},
        {"boolean", "", "", "false", 1, "0", NONE},
        {"boolean", "", "", "yes", 0, "yes", INVALID},
        {"short", "-100", "100", "65586", 0, "65586", RANGE}, // never wraps to 50
        {"short", "-100", "100", "50", 1, "50", NONE},
        {"M_INT", "", "", "-32769", 0, "-32769", RANGE},
        {"bool", "", "", "32767", 1, "32767", NONE},
        {"cds_boolean", "", "", "true", 1, "1", NONE},
        {"cds_boolean", "", "", "0", 1, "0", NONE},
        {"cds_boolean", "", "", "2", 0, "2", RANGE},
        {"cds_boolean", "", "", "x", 0, "x", INVALID},
        {"unsignedshort", "", "", "65535", 1, "65535", NONE},
        {"UINT", "", "", "65536", 0, "65536", RANGE},
        {"WORD", "", "", "-1", 0, "-1", RANGE},
        {"byte", " ", "200", "150", 1, "150", NONE},
        {"byte", " ", "200", "201", 0, "201", RANGE},
        {"unsignedbyte", "", "", "4294967295", 1, "4294967295", NONE},
        {"float", "-1.5", "1.5", "1.25", 1, "1.25", NONE},
        {"double", "-1.5", "1.5", "2", 0, "2", RANGE},
        {"flt2dec.2", "", "", "1e5", 1, "1e5", NONE},
        {"float", "", "", "nan", 0, "nan", INVALID},
        {"float", "", "", "inf", 0, "inf", INVALID},
        {"float", "", "", "1e999", 0, "1e999", RANGE},
        {"float", "", "", "1.5x", 0, "1.5x", INVALID},
        {"HH:MM:SS", "", "", "12:34:56", 1, "123456", NONE},
        {"HH:MM:SS", "", "", "9-05-00", 1, "090500", NONE},
        {"HH:MM:SS", "", "", "12:34.56", 0, "12:34.56", INVALID},
        {"HH:MM:SS", " ", " ", "25:00:00", 0, "250000", DEFAULT},
        {"HH:MM", "", "", "9:30", 1, "0930", NONE},
        {"HH:MM", "", "", "09h30", 1, "0930", NONE},
        {"HH:MM", "", "1800", "19:00", 1, "1800", RANGE},
        {"HH:MM", "0800", "", "07:15", 1, "0800", RANGE},
        {"HH:MM", "", "", "9/30", 0, "9/30", INVALID},
        {"DD.MM.YY", "", "", "30.02.24", 0, "240230", INVALID},
        {"DD.MM.YY", "", "", "29.02.23", 1, "230229", NONE},
        {"DD.MM.YY", "", "", "1.12.24", 1, "241201", NONE},
        {"DD.MM.YY", "", "", "31-04-24", 0, "240431", INVALID},
        {"DD.MM.YY", " ", "", "0", 1, "0", NONE},
        {"DD.MM.YY", "240101", "", "31.12.23", 0, "231231", RANGE},
        {"DD.MM.YY", "", "", "01.02-24", 0, "01.02-24", INVALID},
        {"DD.MM", "", "", "24.12", 1, "1224", NONE},
        {"DD.MM", "", "", "32.01", 0, "0132", INVALID},
        {"M_REAL", "", "", "-1", 1, "-1082130432", NONE},
        {"M_REAL", "0", "10", "1", 1, "1065353216", NONE},
        {"M_REAL", "0", "10", "11", 0, "11", RANGE},
        {"M_REAL", "", "", "1e39", 0, "1e39", RANGE},
        {"ADD2:GAIN10", "", "", "32", 1, "3", NONE},
        {"GAIN0", "", "", "5", 1, "5", NONE}, // no division: never "INF" to the controller
        {"ADD2:GAIN0", "", "", "5", 1, "3", NONE},
        {"ADD2:GAIN10", "0", "20", "32", 0, "32", RANGE},
        {"something", "1", "2", "whatever", 1, "whatever", NONE},
        {"int", "", "", longEntry, 0, longEntry, RANGE},
    };
    for (const Case& c : cases) {
        // Clears the previous row's report, which would otherwise be taken for this one's.
        ERR_testReset();
        ERR_setMessageBoxAvailable(1);
        char value[VAL_VALUE_SIZE];
        std::snprintf(value, sizeof value, "%s", c.input.c_str());
        // The maximum comes first and the minimum fourth. The last argument, 0, compares decimals
        // in raw form. For ADD2:GAIN10 the rule is reversed, (32 - 2) / 10 = 3, but the bounds
        // apply to the typed 32, so a maximum of 20 refuses it.
        const int accepted = VAL_checkRange(c.max, value, c.tag, c.min, 0);
        const std::string label = std::string(c.tag) + " [" + c.min + ", " + c.max + "] " + c.input;
        EXPECT_EQ(c.accepted, accepted) << label;
        EXPECT_EQ(c.rewritten, value) << label;
        EXPECT_EQ(c.report, reportOf(ERR_pendingText() ? ERR_pendingText() : "")) << label << ": "
                                                                                  << ERR_pendingText();
    }
}

// With 1 as the last argument, the bounds of decimals are in display units: 12.3 lies between 10
// and 20 although its raw form is 1230. The rewritten value is raw in both modes.
TEST_F(ValCheckTest, TextFieldDecimalsCompareTheDisplayValue)
{
    char value[VAL_VALUE_SIZE] = "12.3";
    EXPECT_EQ(1, VAL_checkRange("20", value, "dec.2", "10", 1));
    EXPECT_STREQ("1230", value);
    std::strcpy(value, "25");
    EXPECT_EQ(0, VAL_checkRange("20", value, "dec.1", "10", 1));
    EXPECT_EQ(RANGE, reportOf(ERR_pendingText()));
    ERR_testReset();
    ERR_setMessageBoxAvailable(1);
    // Its value of 10 would be in range, so the refusal comes from the exponent, which decimals do
    // not allow in an entry.
    std::strcpy(value, "1e1");
    EXPECT_EQ(0, VAL_checkRange("20", value, "dec.1", "", 1));
    EXPECT_EQ(INVALID, reportOf(ERR_pendingText()));
}

TEST_F(ValCheckTest, ReportsShownAndLogged)
{
    // Shown: the pending error text, CV_ERRORTYPE and the error word.
    char value[VAL_VALUE_SIZE] = "150";
    // One refused entry has to leave three traces: a text with the value and both bounds, the
    // container CV_ERRORTYPE and the error word.
    EXPECT_EQ(0, VAL_checkRange("100", value, "int", "-10", 0));
    const std::string pending = ERR_pendingText();
    EXPECT_NE(std::string::npos, pending.find("Value is out of range!\n 150\n (-10 .. 100)\n")) << pending;
    EXPECT_EQ("1", errorType());
    EXPECT_EQ(2, VAL_errorWord());

    ERR_testReset();
    ERR_setMessageBoxAvailable(1);
    CO_writeValue("CV_ERRORTYPE", "0");
    VAL_setErrorWord(0);
    // Two reports in a row are both kept; the second does not replace the first in the pending
    // text.
    VAL_reportInvalidEntry();
    VAL_reportOutOfDefaultRange();
    EXPECT_NE(std::string::npos, std::string(ERR_pendingText()).find("Invalid entry!\n"));
    EXPECT_NE(std::string::npos, std::string(ERR_pendingText()).find("Value is out of default range!\n"));

    // Switch off: log lines only.
    ERR_testReset();
    ERR_setMessageBoxAvailable(1);
    // Both marks are set back by hand, so the zeros found at the end show that nothing was
    // reported while the switch was off.
    CO_writeValue("CV_ERRORTYPE", "0");
    VAL_setErrorWord(0);
    // Returns the previous setting, which is how a caller can restore it: 1 here and 0 when it is
    // switched on again below.
    EXPECT_EQ(1, VAL_setShowEntryErrors(0));
    std::strcpy(value, "150");
    EXPECT_EQ(0, VAL_checkRange("100", value, "int", "-10", 0));
    std::strcpy(value, "x");
    EXPECT_EQ(0, VAL_checkRange("100", value, "int", "-10", 0));
    VAL_reportOutOfDefaultRange();
    EXPECT_EQ(0, VAL_setShowEntryErrors(1));
    EXPECT_EQ(0, ERR_collectedCount());
    EXPECT_EQ("0", errorType());
    EXPECT_EQ(0, VAL_errorWord());
    // The log has its own wording, with the bounds in square brackets, so these searches cannot
    // match the text of the dialog.
    const std::string log = logText();
    EXPECT_NE(std::string::npos, log.find("Value (150) is out of range [-10 .. 100]\n")) << log;
    EXPECT_NE(std::string::npos, log.find("Invalid entry !\n")) << log;
    EXPECT_NE(std::string::npos, log.find("Value is out of default range!\n")) << log;
}

// Covers the conversions that do no range check: typed text to raw, clock digits to a count, and
// numbers back to display text.
TEST_F(ValCheckTest, ConversionsAndRawForms)
{
    struct Case {
        const char* tag;
        const char* value;
        // With 1, plain hex is read as a number too, so ff gives 255; with 0 it stays as typed.
        int hexToo;
        const char* expected;
    } cases[] = {
        {"dec.2", "0.29", 0, "29"},
        {"dec.1", "12.34", 0, "123"},
        {"DEC.3", "-1.5", 0, "-1500"},
        {"dec.2", "1e2", 0, "10000"},
        {"dec.2", "99999999999999999.99", 0, "99999999999999999.99"}, // beyond 64 bits: as it is
        {"dec.3", "9223372036854775.807", 0, "9223372036854775807"},
        {"dec.2", "12x", 0, "12x"},
        {"dec.0", "12.5", 0, "12.5"},
        {"int2hex", "h 1F", 1, "31"},
        {"hex", "ff", 1, "255"},
        {"hex", "ff", 0, "ff"},
        {"int", "42", 1, "42"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(c.expected, VAL_convertEntry(c.tag, c.value, c.hexToo)) << c.tag << " " << c.value;
    const std::string longValue(100, '1');
    EXPECT_EQ(longValue, VAL_convertEntry("dec.2", longValue.c_str(), 0));

    // Minutes since midnight, 9 * 60 + 30 = 570. With 1 as the second argument an impossible time
    // gives -1; with 0, hour 24 is simply counted on.
    EXPECT_EQ(570, VAL_parseHHMM("0930", 1));
    EXPECT_EQ(-1, VAL_parseHHMM("2430", 1));
    EXPECT_EQ(24 * 60 + 30, VAL_parseHHMM("2430", 0));
    // The same in seconds. Here the strict mode refuses the seconds part, as 60 is one too many.
    EXPECT_EQ(3600 + 120 + 3, VAL_parseHHMMSS("010203", 1));
    EXPECT_EQ(-1, VAL_parseHHMMSS("010260", 1));

    // Numbers held as double, printed under a tag. Integer tags drop the fraction, so 2.5 gives 2
    // and 617.9 under dec.2 becomes 617 and then 6.17. A number too big for long stops at the
    // largest 64-bit value instead of wrapping.
    struct Raw {
        double number;
        const char* tag;
        const char* expected;
    } raws[] = {
        {2.5, "int", "2"},
        {5e9, "int", "5000000000"}, // never wrapped to 32 bits
        {-70000, "short", "-70000"},
        {1e20, "long", "9223372036854775807"},
        {1.5e19, "unsignedlong", "15000000000000000000"},
        {617.9, "dec.2", "6.17"},
        {12345678, "dec.1", "1234567.8"},
        {2.5, "float", "2.5"},
        {31, "int2hex", "H 1F"},
    };
    for (const Raw& r : raws) {
        char buffer[VAL_VALUE_SIZE];
        VAL_formatRaw(r.number, r.tag, buffer);
        EXPECT_STREQ(r.expected, buffer) << r.tag << " " << r.number;
    }
}

// A string constant has no number format to pass on. Even with both inherit flags set, the
// container must keep its null format, and asking either side for a unit gives null.
TEST_F(ValCheckTest, InheritAndUnitOfContainers)
{
    ASSERT_EQ(1, CO_writeValue("Shown", "3.14159"));
    // Zeroed first, so that the members not set below hold no random values.
    VarRef target{};
    target.kind = OB_KIND_CO;
    char name[] = "Shown";
    // The reference only points at the name, so the array must live as long as the reference is
    // used.
    target.name = name;
    VarRef source{};
    source.kind = OB_KIND_STRING;
    char other[] = "x";
    source.name = other;
    VAL_inheritFormat(&target, &source, CO_INHERIT_FORMAT | CO_INHERIT_ATTRIBUTES);
    EXPECT_EQ(nullptr, CO_find("Shown")->numberFormat);
    EXPECT_EQ(nullptr, VAL_getUnit(&target));
    EXPECT_EQ(nullptr, VAL_getUnit(&source));
}

} // namespace
