// Time bases of trend charts and their date and time texts.
#include "trends/em.h"
#include "trends/igraphic.h"

#include "comm/html.h"
#include "comm/srvt.h"
#include "platform/os.h"
#include "runtime/cfg_keys.h"
#include "runtime/dt.h"
#include "tests/support/chart.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// Fixes the process time zone to Central European rules, so that UTC and local results differ by a
// known hour in winter and two in summer. Known instants are then formatted, or dates and times
// written to chart containers, and the outcome is compared in the base the chart should use.
// Expected texts come from the same DT functions as the program's, so the tests check the choice
// of hour and base and not the look of a format.
constexpr int64_t kNow = 1700000000;
constexpr Time64 kNoonUtc = 1699963200; // 14.11.2023 12:00 UTC, 13:00 in Central Europe

class TimeBaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* tz = std::getenv("TZ");
        // Copied at once, because the setenv below may invalidate the pointer. The flag beside it
        // tells an unset variable from an empty one, which are restored differently.
        savedTz = tz ? tz : "";
        hadTz = tz != nullptr;
        // The full rule is spelled out, so the result doesn't depend on the zone files of the
        // machine.
        setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        // localtime_r need not read a changed TZ by itself.
        tzset();
        TC_resetTrendState(kNow);
        g_cfg.tmz_en = 1;
        savedFormat = HTML_pmAm();
    }
    void TearDown() override
    {
        HTML_setPmAm(savedFormat);
        // The server type is global, and a test here changes it through the applet name.
        SRVT_setFromAppletName("other");
        if (hadTz)
            setenv("TZ", savedTz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
        POS_setTestTime(0);
        POS_setTestClock(0, 0);
    }
    std::string savedTz;
    bool hadTz = false;
    int32_t savedFormat = 0;
};

// Gives the expected text for a time on 14.11.2023 in the configured format. Years count from 1900
// and months from 0, hence 123 and 10.
std::string timeText(int hour, int minute)
{
    struct tm tm = {};
    tm.tm_year = 123;
    tm.tm_mon = 10;
    tm.tm_mday = 14;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    char b[64] = "";
    DT_formatTime(&tm, b, sizeof b, DT_configuredFormat());
    return b;
}

TEST_F(TimeBaseTest, ControllerTimesAreUtcWhileOnlineChartsShowLocalTime)
{
    SRVT_setFromAppletName("ZR9_Applet");
    ASSERT_EQ('u', SRVT_serverType());
    // The two charts differ only in their container name, and that alone makes one offline and the
    // other online.
    ChartObject* offline = TC_makeChart("@MACROOFTActiveTrends.1", 0, 0, 300, 100);
    ChartObject* online = TC_makeChart("@MACROActiveTrends.1", 0, 0, 300, 100);
    char out[64] = "";
    EM_formatTime(kNoonUtc, offline, out, sizeof out);
    // The same instant reads 12:00 on the offline chart and 13:00 on the online one.
    EXPECT_EQ(timeText(12, 0), out);
    EM_formatTime(kNoonUtc, online, out, sizeof out);
    EXPECT_EQ(timeText(13, 0), out);
    EXPECT_EQ(0, EM_useLocalTime(offline));
    EXPECT_EQ(1, EM_useLocalTime(online));

    SRVT_setFromAppletName("other");
    // The existing chart answers differently at once, so the base is worked out on each call and
    // not stored at creation. With this server type the offline chart follows tmz_en, while the
    // online one stays local.
    EXPECT_EQ(1, EM_useLocalTime(offline));
    g_cfg.tmz_en = 0;
    EXPECT_EQ(0, EM_useLocalTime(offline));
    EXPECT_EQ(0, EM_useLocalTime(nullptr));
    EXPECT_EQ(1, EM_useLocalTime(online));
}

TEST_F(TimeBaseTest, SomeFormsHaveNoBlankBetweenDateAndTime)
{
    ChartObject* chart = TC_makeChart("@MACROActiveTrends.2", 0, 0, 300, 100);
    struct tm tm;
    // The parts are taken in the chart's own base, otherwise the joined text could differ by an
    // hour.
    ASSERT_EQ(1, EM_toTm(chart, kNoonUtc, &tm));
    for (int32_t format : {15, 1}) {
        HTML_setPmAm(format);
        char date[64] = "", time[64] = "", out[128] = "";
        DT_formatDate(&tm, date, sizeof date, format);
        DT_formatTime(&tm, time, sizeof time, format);
        EM_formatDateTime(kNoonUtc, chart, out, sizeof out);
        // Format 15 joins the parts directly; format 1 puts a blank between them unless the date
        // is empty.
        std::string want = std::string(date) + (format == 15 || !date[0] ? "" : " ") + time;
        EXPECT_EQ(want, out) << format;
    }
    char out[16] = "kept";
    EM_formatDate(kNoonUtc, nullptr, out, sizeof out); // no chart: nothing written
    EXPECT_STREQ("kept", out);
}

TEST_F(TimeBaseTest, DateWritesMoveTheWindowInTheChartsBase)
{
    ChartObject* chart = TC_makeChart("@MACROActiveTrends.3", 0, 0, 300, 100);
    // 14.11.2023 10:00 local (winter), a one-hour window.
    EM_setXRange(chart, 1699952400, 1699952400 + 3600);
    // A text that is no date must leave the window as it was.
    TC_write("@MACROXMinDate.3", "garbage");
    EXPECT_DOUBLE_EQ(1699952400, chart->xMin);
    // A summer date keeps 10:00 local time: 08:00 UTC.
    TC_write("@MACROXMinDate.3", "15.07.2023");
    // Kept as the base for the time write at the end. Moving the date by whole days of 86400
    // seconds would give 09:00 UTC here, so the hour check catches a missed change to summer time.
    time_t t = static_cast<time_t>(chart->xMin);
    struct tm utc;
    gmtime_r(&t, &utc);
    EXPECT_EQ(8, utc.tm_hour);
    EXPECT_EQ(15, utc.tm_mday);
    EXPECT_EQ(6, utc.tm_mon);
    EXPECT_DOUBLE_EQ(chart->xMin + 3600, chart->xMax); // online: the length is kept
    char out[64] = "";
    ASSERT_EQ(1, EM_readChartCO("@MACROXMinTime.3", out));
    EXPECT_EQ(timeText(10, 0), out);
    TC_write("@MACROXMinTime.3", "11:30:00");
    // From 10:00 to 11:30 is 90 minutes, or 5400 seconds, on the same day.
    EXPECT_DOUBLE_EQ(static_cast<double>(t + 5400), chart->xMin);
}

} // namespace
