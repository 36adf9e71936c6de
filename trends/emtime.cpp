// Time bases and the date and time texts of trend charts (EM_).
#include "trends/em.h"

#include "comm/srvt.h"
#include "runtime/cfg_keys.h"
#include "trends/igraphic.h"

#include <cstring>

// Picks the time base shared by the format and parse functions through EM_toTm and backToTime, so
// a text is read back in the base it was shown in. Online charts use local time whatever the
// configuration; otherwise server types 'e' and 'u' force UTC, and tmz_en decides the rest,
// including a null chart.
int EM_useLocalTime(const ChartObject* chart)
{
    if (!chart || !chart->macro)
        return g_cfg.tmz_en ? 1 : 0;
    if (chart->macro->kind == EM_KIND_ONLINE)
        return 1;
    ServerType type = SRVT_serverType();
    if (type == 'e' || type == 'u')
        return 0;
    return g_cfg.tmz_en ? 1 : 0;
}

int EM_toTm(const ChartObject* chart, Time64 time, struct tm* out)
{
    time_t t = static_cast<time_t>(time);
    return (EM_useLocalTime(chart) ? localtime_r(&t, out) : gmtime_r(&t, out)) != nullptr;
}

// A null chart leaves out unwritten here, whereas EM_formatTime accepts one and goes by tmz_en.
void EM_formatDate(Time64 time, const ChartObject* chart, char* out, int size)
{
    struct tm tm;
    if (!chart || size <= 0 || !EM_toTm(chart, time, &tm))
        return;
    DT_formatDate(&tm, out, size, DT_configuredFormat());
}

void EM_formatTime(Time64 time, const ChartObject* chart, char* out, int size)
{
    struct tm tm;
    if (size <= 0 || !EM_toTm(chart, time, &tm))
        return;
    DT_formatTime(&tm, out, size, DT_configuredFormat());
}

void EM_formatDateTime(Time64 time, const ChartObject* chart, char* out, int size)
{
    if (size <= 0)
        return;
    // EM_formatDate can return without writing, so this keeps strlen valid; the time then starts
    // at out[0].
    out[0] = '\0';
    EM_formatDate(time, chart, out, size);
    int n = static_cast<int>(std::strlen(out));
    int32_t format = DT_configuredFormat();
    // The blank needs room for itself and the terminator: with size 11 and a ten-character date,
    // 11 < 11 fails and none is added.
    if (n > 0 && format != 15 && format != 17 && format != 25 && format != 26 && n + 1 < size) {
        out[n++] = ' ';
        out[n] = '\0';
    }
    EM_formatTime(time, chart, out + n, size - n);
}

namespace {
// The record back to a time in the chart's base. A replaced local date or time lets the C library
// decide daylight saving for the new day.
Time64 backToTime(const ChartObject* chart, struct tm* tm)
{
    if (EM_useLocalTime(chart)) {
        tm->tm_isdst = -1;
        return static_cast<Time64>(mktime(tm));
    }
    return DT_toEpoch(tm);
}
} // namespace

// Starts from the fields of the current *time, so those the date parser leaves alone survive.
// Failure returns -1 and keeps *time.
Time64 EM_parseDateText(Time64* time, const ChartObject* chart, const char* text)
{
    struct tm tm;
    if (!text || !EM_toTm(chart, *time, &tm) || !DT_parseDate(text, &tm, DT_configuredFormat()))
        return -1;
    *time = backToTime(chart, &tm);
    return *time;
}

// Failure returns the unchanged *time, not -1 as for dates.
Time64 EM_parseTimeText(Time64* time, const ChartObject* chart, const char* text)
{
    struct tm tm;
    if (!text || !EM_toTm(chart, *time, &tm) || !DT_parseTime(text, &tm, DT_configuredFormat()))
        return *time;
    *time = backToTime(chart, &tm);
    return *time;
}

Time64 EM_parseDateTimeText(const ChartObject* chart, Time64* time, const char* dateText, const char* timeText)
{
    struct tm tm;
    if (!dateText || !EM_toTm(chart, *time, &tm) || !DT_parseDate(dateText, &tm, DT_configuredFormat()))
        return -1;
    // The result is ignored: a null or rejected time text does not fail the call.
    if (timeText)
        DT_parseTime(timeText, &tm, DT_configuredFormat());
    *time = backToTime(chart, &tm);
    return *time;
}
