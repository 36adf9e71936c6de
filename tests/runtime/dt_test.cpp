// Date and time: ISO weeks, the calendar arithmetic, the 27 forms both ways, durations, the parse
// year rules, saved-file stamps and the time-zone switch, under UTC and a zone with summer time.
#include "runtime/dt.h"

#include "runtime/cfg_keys.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// Sets TZ for the test and puts the old value back afterwards.
class TimeZone {
public:
    // The old value is copied into a string before setenv, because the pointer from getenv may no
    // longer be valid after the environment changes. tzset then makes the C library take up the
    // new zone.
    explicit TimeZone(const char* zone)
    {
        const char* old = std::getenv("TZ");
        hadOld_ = old != nullptr;
        if (old)
            old_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    // An unset TZ and an empty one mean different things to the C library, so a variable that was
    // missing is removed again and not set to "". The second tzset ends the effect of the test
    // zone.
    ~TimeZone()
    {
        if (hadOld_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    // A copy would restore the environment a second time from its own destructor.
    TimeZone(const TimeZone&) = delete;
    TimeZone& operator=(const TimeZone&) = delete;

private:
    bool hadOld_ = false;
    std::string old_;
};

// A POSIX rule, so no zone database is needed. The sign is reversed: -1 is one hour east of UTC.
// Summer time runs from the last Sunday in March (month 3, week 5, day 0), at the default 02:00,
// to the last Sunday in October at 03:00.
const char* const kCet = "CET-1CEST,M3.5.0,M10.5.0/3";

// Takes calendar values and stores them as struct tm wants them: year from 1900, month from 0.
// Nothing is normalised, so an hour of 25 stays 25; the weekday and day of the year stay 0.
// tm_isdst = -1 leaves the summer time decision to the C library.
struct tm makeTm(int year, int month, int day, int hour, int minute, int second)
{
    struct tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return t;
}

std::string formatted(const struct tm& t, int32_t format)
{
    char buffer[64];
    DT_formatDateTime(&t, buffer, sizeof buffer, format);
    return buffer;
}

class DtTest : public ::testing::Test {
protected:
    // The switch is global and some tests turn it on, so it is cleared before and after each test.
    void SetUp() override { g_cfg.tmz_en = 0; }
    void TearDown() override { g_cfg.tmz_en = 0; }
};

TEST_F(DtTest, LeapYearsMonthsAndIsoWeeks)
{
    // 2000 is divisible by 400 and is a leap year; 1900 is divisible by 100 only and is not.
    EXPECT_EQ(1, DT_isLeapYear(2000));
    EXPECT_EQ(0, DT_isLeapYear(1900));
    EXPECT_EQ(1, DT_isLeapYear(2024));
    EXPECT_EQ(0, DT_isLeapYear(2023));
    // Months count from 0, so 1 is February and 12 is already out of range and answers 0.
    EXPECT_EQ(29, DT_monthDays(1, 2024));
    EXPECT_EQ(28, DT_monthDays(1, 2100));
    EXPECT_EQ(0, DT_monthDays(12, 2024));
    // The year is accepted in both counts: 124 is taken as 2024, and 2000 as it stands. Both are
    // leap years with 29 days in February.
    EXPECT_EQ(29 * 86400, DT_monthSeconds(1, 124)); // years since 1900
    EXPECT_EQ(29 * 86400, DT_monthSeconds(1, 2000));

    struct Case {
        int month, year, day, week;
    };
    // The dates lie mostly where the ISO year and the calendar year differ. 3 January 2021 is a
    // Sunday and still in week 53; the Monday after it starts week 1. 30 December 2024 is a Monday
    // and already in week 1 of the next year.
    const Case cases[] = {{0, 2021, 3, 53}, {0, 2021, 4, 1}, {11, 2024, 30, 1}, {11, 2020, 31, 53},
                          {0, 2016, 1, 53}, {5, 2024, 15, 24}, {11, 2018, 31, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(c.week, DT_isoWeek(c.month, c.year, c.day)) << c.year << "-" << c.month + 1 << "-" << c.day;
}

TEST_F(DtTest, EpochArithmetic)
{
    struct tm t = makeTm(1970, 1, 1, 0, 0, 0);
    EXPECT_EQ(0, DT_toEpoch(&t));
    struct tm feb29 = makeTm(2000, 2, 29, 0, 0, 0);
    struct tm mar1 = makeTm(2000, 3, 1, 0, 0, 0);
    // The difference must be a single day; with the leap day left out of the count both dates
    // would not be 86400 seconds apart.
    EXPECT_EQ(86400, DT_toEpoch(&mar1) - DT_toEpoch(&feb29));
    // Years before 1970 count as 1970.
    struct tm old = makeTm(1960, 1, 2, 0, 0, 1);
    // Only the year is replaced: 2 January, 00:00:01 counts as one day and one second after the
    // epoch.
    EXPECT_EQ(86401, DT_toEpoch(&old));
    // The same count as the C library for ordinary and far dates, without counting year by year.
    const struct tm dates[] = {makeTm(2024, 3, 7, 13, 7, 42), makeTm(2100, 12, 31, 23, 59, 59),
                               makeTm(2038, 1, 19, 3, 14, 8), makeTm(2000000000, 6, 1, 0, 0, 0)};
    // timegm normalises the record it is given, so it works on a copy and DT_toEpoch gets the
    // fields as built.
    for (struct tm d : dates) {
        struct tm copy = d;
        EXPECT_EQ(static_cast<Time64>(timegm(&copy)), DT_toEpoch(&d)) << d.tm_year;
    }
    // Fields out of range are counted as they stand.
    struct tm loose = makeTm(1970, 1, 1, 25, 61, 70);
    // 25 hours, 61 minutes and 70 seconds are 90000 + 3660 + 70 = 93730 seconds; nothing is
    // clamped or refused.
    EXPECT_EQ(25 * 3600 + 61 * 60 + 70, DT_toEpoch(&loose));
}

// Every form of one day at three times, and each text read back in its own form.
TEST_F(DtTest, TwentySevenFormsBothWays)
{
    struct Row {
        int format;
        const char* t0005;
        const char* t1200;
        const char* t1307;
    };
    // The times cover the edges of the 12-hour clock: the hour after midnight is 12 AM, noon is 12
    // PM, and 13 becomes 1 without a leading zero. Form 24 counts minutes from the first of the
    // month: 6 days * 1440 + 5 = 8645 for the first time. The numbers 0 and 99 give the same text
    // as form 22.
    const Row rows[] = {
        {1, "2024.03.07 12:05:09 AM", "2024.03.07 12:00:00 PM", "2024.03.07 1:07:42 PM"},
        {2, "07.03.24 00:05:09", "07.03.24 12:00:00", "07.03.24 13:07:42"},
        {3, "24.03.07 12:05:09 AM", "24.03.07 12:00:00 PM", "24.03.07 1:07:42 PM"},
        {4, "07-03-2024 00:05:09", "07-03-2024 12:00:00", "07-03-2024 13:07:42"},
        {5, "2024-03-07 00:05:09", "2024-03-07 12:00:00", "2024-03-07 13:07:42"},
        {6, "07-03-24 00:05:09", "07-03-24 12:00:00", "07-03-24 13:07:42"},
        {7, "24-03-07 00:05:09", "24-03-07 12:00:00", "24-03-07 13:07:42"},
        {8, "07/03/2024 00:05:09", "07/03/2024 12:00:00", "07/03/2024 13:07:42"},
        {9, "2024/03/07 00:05:09", "2024/03/07 12:00:00", "2024/03/07 13:07:42"},
        {10, "07/03/24 00:05:09", "07/03/24 12:00:00", "07/03/24 13:07:42"},
        {11, "24/03/07 00:05:09", "24/03/07 12:00:00", "24/03/07 13:07:42"},
        {12, "3/7/2024 12:05:09 AM", "3/7/2024 12:00:00 PM", "3/7/2024 1:07:42 PM"},
        {13, "3/7/24 12:05:09 AM", "3/7/24 12:00:00 PM", "3/7/24 1:07:42 PM"},
        {14, "07.03.2024 00:05", "07.03.2024 12:00", "07.03.2024 13:07"},
        {15, "07.03.2024", "07.03.2024", "07.03.2024"},
        {16, "07.03.24 00:05", "07.03.24 12:00", "07.03.24 13:07"},
        {17, "07.03.24", "07.03.24", "07.03.24"},
        {18, "00:05:09", "12:00:00", "13:07:42"},
        {19, "12:05:09 AM", "12:00:00 PM", "1:07:42 PM"},
        {20, "00:05", "12:00", "13:07"},
        {21, "12:05 AM", "12:00 PM", "1:07 PM"},
        {22, "07.03.2024 00:05:09", "07.03.2024 12:00:00", "07.03.2024 13:07:42"},
        {23, "07.03.2024 TOD#00:05:09", "07.03.2024 TOD#12:00:00", "07.03.2024 TOD#13:07:42"},
        {24, "07.03.2024 T#8645m9s", "07.03.2024 T#9360m0s", "07.03.2024 T#9427m42s"},
        {25, "07-03-2024", "07-03-2024", "07-03-2024"},
        {26, "D#2024-03-07", "D#2024-03-07", "D#2024-03-07"},
        {27, "DT#2024-03-07 00:05:09", "DT#2024-03-07 12:00:00", "DT#2024-03-07 13:07:42"},
        {0, "07.03.2024 00:05:09", "07.03.2024 12:00:00", "07.03.2024 13:07:42"},
        {99, "07.03.2024 00:05:09", "07.03.2024 12:00:00", "07.03.2024 13:07:42"},
    };
    const struct tm times[3] = {makeTm(2024, 3, 7, 0, 5, 9), makeTm(2024, 3, 7, 12, 0, 0),
                                makeTm(2024, 3, 7, 13, 7, 42)};
    for (const Row& row : rows) {
        const char* expected[3] = {row.t0005, row.t1200, row.t1307};
        for (int i = 0; i < 3; i++) {
            const struct tm& t = times[i];
            EXPECT_EQ(expected[i], formatted(t, row.format)) << "format " << row.format;

            // These flags say which fields a form carries. Forms 18 to 21 have no date, four
            // others have no time, and four have a time without seconds, which must read back as 0
            // and not as the 22 in the record.
            const bool hasDate = row.format < 18 || row.format > 21;
            const bool hasTime = row.format != 15 && row.format != 17 && row.format != 25 && row.format != 26;
            const bool keepsSeconds = row.format != 14 && row.format != 16 && row.format != 20 && row.format != 21;
            // Each date and time field differs from the expected one, so a field the parser fails
            // to set cannot pass by chance.
            struct tm back = makeTm(1999, 12, 31, 22, 22, 22);
            ASSERT_EQ(1, DT_parseDateTime(expected[i], &back, row.format)) << row.format << " " << expected[i];
            if (hasDate) {
                // Two-digit years of the day-first forms keep the record's year.
                const int year = row.format == 16 || row.format == 17 ? 1999 : 2024;
                EXPECT_EQ(year - 1900, back.tm_year) << row.format;
                EXPECT_EQ(2, back.tm_mon) << row.format;
            }
            // Form 24 folds the day and the hour into minutes, so its text does not give back the
            // separate fields; only year and month are compared for it.
            if (hasTime && row.format != 24) {
                EXPECT_EQ(t.tm_hour, back.tm_hour) << row.format << " " << expected[i];
                EXPECT_EQ(t.tm_min, back.tm_min) << row.format;
                EXPECT_EQ(keepsSeconds ? t.tm_sec : 0, back.tm_sec) << row.format;
            }
            if (hasDate && row.format != 24) {
                EXPECT_EQ(7, back.tm_mday) << row.format;
            }
        }
    }
    // The combined writer answers the length of the time part; a small buffer is cut, never overrun.
    char buffer[64];
    // 8 is the length of "13:07:42"; the date in front is not counted, and a form without a time
    // answers 0.
    EXPECT_EQ(8, DT_formatDateTime(&times[2], buffer, sizeof buffer, 22));
    EXPECT_EQ(0, DT_formatDateTime(&times[2], buffer, sizeof buffer, 15));
    // Room for five characters and the terminator, so the text is cut inside the year.
    char small[6];
    DT_formatDateTime(&times[2], small, sizeof small, 27);
    EXPECT_STREQ("DT#20", small);
}

TEST_F(DtTest, DurationsBothWays)
{
    struct tm d {};
    // The day field counts from 1, so 2 means one full day: 1440 + 2 * 60 + 3 = 1563 minutes.
    d.tm_mday = 2;
    d.tm_hour = 2;
    d.tm_min = 3;
    d.tm_sec = 4;
    char buffer[32];
    DT_formatTime(&d, buffer, sizeof buffer, 24);
    EXPECT_STREQ("T#1563m4s", buffer);
    struct tm zero {};
    // Day 1 is no elapsed time. Minutes and seconds are then both left out and only the prefix
    // remains.
    zero.tm_mday = 1;
    DT_formatTime(&zero, buffer, sizeof buffer, 24);
    EXPECT_STREQ("T#", buffer);
    // Zero minutes are left out before the seconds, whereas "T#9360m0s" in the table above shows
    // that zero seconds are written after minutes.
    zero.tm_sec = 5;
    DT_formatTime(&zero, buffer, sizeof buffer, 24);
    EXPECT_STREQ("T#5s", buffer);

    struct tm back {};
    // Reading keeps each unit in its own field and adds 1 to the days, the reverse of the writer's
    // subtraction, so 1d gives day 2.
    ASSERT_EQ(1, DT_parseTime("T#1d2h3m4s", &back, 24));
    EXPECT_EQ(2, back.tm_mday);
    EXPECT_EQ(2, back.tm_hour);
    EXPECT_EQ(3, back.tm_min);
    EXPECT_EQ(4, back.tm_sec);
    // Unknown letters are skipped; huge numbers saturate instead of wrapping.
    struct tm odd {};
    // The number in front of the unknown letter is dropped with it and leaves no trace in the
    // minutes that follow.
    ASSERT_EQ(1, DT_parseTime("T#7x99999999999999m", &odd, 24));
    EXPECT_EQ(INT32_MAX, odd.tm_min);
}

TEST_F(DtTest, ParseYearRulesAndFailures)
{
    struct Case {
        const char* text;
        int format;
        int year, month, day; // year 0: the record keeps its year (1999)
    };
    // Forms 2, 3 and 13 put a two-digit year into the 2000s, while forms 1 and 22 leave the
    // record's year alone when they meet one. Form 22 also reads a date that starts with a
    // four-digit year, and forms 12 and 13 take the month first.
    const Case cases[] = {
        {"07.03.24", 2, 2024, 3, 7},   {"2024.03.07", 1, 2024, 3, 7}, {"24.03.07", 3, 2024, 3, 7},
        {"24.03.07", 1, 0, 3, 7},      {"3/7/2024", 12, 2024, 3, 7},  {"3/7/24", 13, 2024, 3, 7},
        {"07.03.2024", 22, 2024, 3, 7}, {"2024-03-07", 22, 2024, 3, 7}, {"07.03.24", 22, 0, 3, 7},
        {"D#2024-03-07", 26, 2024, 3, 7}, {"DT#2024-03-07", 27, 2024, 3, 7},
    };
    for (const Case& c : cases) {
        // A new record for each case, so a year kept from 1999 cannot be mistaken for one left by
        // an earlier case.
        struct tm t = makeTm(1999, 1, 1, 0, 0, 0);
        ASSERT_EQ(1, DT_parseDate(c.text, &t, c.format)) << c.text;
        EXPECT_EQ((c.year ? c.year : 1999) - 1900, t.tm_year) << c.text << " " << c.format;
        EXPECT_EQ(c.month - 1, t.tm_mon) << c.text;
        EXPECT_EQ(c.day, t.tm_mday) << c.text;
    }
    struct tm t {};
    // A date needs all three numbers; two are a failure.
    EXPECT_EQ(0, DT_parseDate("07.03", &t, 2));
    EXPECT_EQ(0, DT_parseDate("", &t, 2));
    // Form 18 has no date part, so the date parser accepts any text and has nothing to read.
    EXPECT_EQ(1, DT_parseDate("anything", &t, 18));
    // Form 18 requires seconds and form 20 does not, so the same text fails in one and passes in
    // the other.
    EXPECT_EQ(0, DT_parseTime("12:30", &t, 18));
    EXPECT_EQ(1, DT_parseTime("12:30", &t, 20));
    EXPECT_EQ(0, DT_parseDateTime("07.03.2024", &t, 22)); // no blank, no time
    EXPECT_EQ(0, DT_parseDateTime(nullptr, &t, 22));
    // The marker is read with dots and in either case. 11 p.m. adds 12 hours, while 12 A.M.
    // becomes hour 0.
    ASSERT_EQ(1, DT_parseTime("11:15:00 p.m.", &t, 19));
    EXPECT_EQ(23, t.tm_hour);
    ASSERT_EQ(1, DT_parseTime("12:15:00 A.M.", &t, 19));
    EXPECT_EQ(0, t.tm_hour);
}

TEST_F(DtTest, SavedFileStampsInSummerAndWinter)
{
    TimeZone zone(kCet);
    // CEST is UTC+2, CET UTC+1: the C library decides which applies.
    EXPECT_EQ(1721037600, DT_parseDateTimeText("15.07.2024 12:00:00"));
    // Noon in winter is 11:00 UTC, while noon in July is 10:00 UTC, so the two stamps show a
    // different offset for the same clock time.
    EXPECT_EQ(1705316400, DT_parseDateTimeText("15.01.2024 12:00:00"));
    EXPECT_EQ(1721037600, DT_parseDateTimeText("2024-07-15 12:00:00"));
    // 12 PM stays 12 and gives the same stamp as the 24-hour text; 12 am in the next line is
    // midnight, 12 hours earlier.
    EXPECT_EQ(1721037600, DT_parseDateTimeText("15/07/2024 12:00:00 PM"));
    EXPECT_EQ(1721037600 - 12 * 3600, DT_parseDateTimeText("15.07.2024 12:00:00 am"));
    EXPECT_EQ(1721037600 + 3600, DT_parseDateTimeText("15.07.2024 1:00:00 p.m."));
    EXPECT_EQ(1721037600 - 12 * 3600, DT_parseDateTimeText("15.07.2024"));     // midnight
    // Without seconds the whole time is dropped and the date counts from midnight, the same stamp
    // as the line above.
    EXPECT_EQ(1721037600 - 12 * 3600, DT_parseDateTimeText("15.07.2024 12:00")); // incomplete time
    EXPECT_EQ(0, DT_parseDateTimeText("no date"));
    // Numbers at the ends of the 32-bit range saturate; nothing overflows on the way to the C library.
    (void)DT_parseDateTimeText("1.-99999999999.-99999999999 99999999999:1:1 pm");
    // The extreme fields are set directly, past the parser. Form 24 has to turn days and hours
    // into minutes, and INT32_MIN days * 1440 does not fit in 32 bits. Only a non-empty result is
    // expected, not a certain text.
    struct tm extreme = makeTm(1970, 1, 1, 0, 0, 0);
    extreme.tm_mon = INT32_MAX;
    extreme.tm_mday = INT32_MIN;
    extreme.tm_hour = INT32_MAX;
    char text[64];
    EXPECT_GT(DT_formatDateTime(&extreme, text, sizeof text, 24), 0);
    EXPECT_GT(DT_formatDate(&extreme, text, sizeof text, 22), 0);
    EXPECT_EQ(0, DT_parseDateTimeText(nullptr));
}

TEST_F(DtTest, TimeZoneSwitch)
{
    TimeZone zone(kCet);
    const Time64 summerNoonUtc = 1721044800; // 2024-07-15 12:00:00 UTC
    g_cfg.tmz_en = 0;
    // With the switch off the zone set above has no influence, so the hour stays at 12 in UTC.
    struct tm* t = DT_toTm(summerNoonUtc);
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(12, t->tm_hour);
    // Both directions are checked on a copy, so DT_fromTm does not work on the record that DT_toTm
    // handed out.
    struct tm copy = *t;
    EXPECT_EQ(summerNoonUtc, DT_fromTm(&copy));

    g_cfg.tmz_en = 1;
    t = DT_toTm(summerNoonUtc);
    ASSERT_NE(nullptr, t);
    // With the switch on the same stamp is shown in summer time, two hours ahead. DT_fromTm
    // follows the same switch, so the way back must give the starting stamp.
    EXPECT_EQ(14, t->tm_hour);
    copy = *t;
    EXPECT_EQ(summerNoonUtc, DT_fromTm(&copy));
    t = DT_toTm(1705320000); // 2024-01-15 12:00:00 UTC
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(13, t->tm_hour);
    // A stamp the C library cannot break down.
    EXPECT_EQ(nullptr, DT_toTm(INT64_MAX));
    EXPECT_EQ(0, DT_fromTm(nullptr));
}

TEST_F(DtTest, UtcZoneGivesTheSameLocalAndUniversalTime)
{
    TimeZone zone("UTC");
    g_cfg.tmz_en = 1;
    // The text that gave 1721037600 under the summer time zone gives a stamp 7200 seconds later
    // here, because the offset is 0.
    EXPECT_EQ(1721044800, DT_parseDateTimeText("15.07.2024 12:00:00"));
    struct tm* t = DT_toTm(1721044800);
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(12, t->tm_hour);
    EXPECT_EQ("15.07.2024 12:00:00", formatted(*t, 22));
}

} // namespace
