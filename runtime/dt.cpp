// Date and time (DT_).
//
// Interim until the date and time module is built: the calendar arithmetic and the default forms
// (DD.MM.YYYY, HH:MM:SS) only; every other form number is written and read in the default forms.
#include "runtime/dt.h"

#include "comm/html.h"
#include "runtime/cfg_keys.h"

#include <cstdio>

namespace {
const int32_t kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
thread_local struct tm t_record;

// Reads three numbers with any single separators: the count read.
int readThree(const char* text, int32_t* a, int32_t* b, int32_t* c)
{
    int32_t* out[3] = {a, b, c};
    int count = 0;
    const char* p = text;
    while (*p == ' ')
        p++;
    for (int i = 0; i < 3; i++) {
        if (*p < '0' || *p > '9')
            break;
        int64_t v = 0;
        while (*p >= '0' && *p <= '9') {
            v = v * 10 + (*p++ - '0');
            if (v > INT32_MAX)
                v = INT32_MAX;
        }
        *out[i] = static_cast<int32_t>(v);
        count++;
        if (i < 2) {
            if (!*p)
                break;
            p++;
        }
    }
    return count;
}
} // namespace

int DT_isLeapYear(int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int32_t DT_monthDays(int32_t month, int32_t year)
{
    if (month < 0 || month > 11)
        return 0;
    return kMonthDays[month] + (month == 1 && DT_isLeapYear(year) ? 1 : 0);
}

int64_t DT_monthSeconds(int32_t month, int32_t year)
{
    return static_cast<int64_t>(DT_monthDays(month, year < 1900 ? year + 1900 : year)) * 86400;
}

Time64 DT_toEpoch(const struct tm* time)
{
    if (!time)
        return 0;
    int64_t year = static_cast<int64_t>(time->tm_year) + 1900;
    int64_t days = 0;
    if (year > 1970) {
        auto leaps = [](int64_t y) { return y / 4 - y / 100 + y / 400; };
        days = 365 * (year - 1970) + leaps(year - 1) - leaps(1969);
    }
    for (int32_t m = 0; m < time->tm_mon && m < 12; m++)
        days += DT_monthDays(m, static_cast<int32_t>(year));
    return (days + time->tm_mday - 1) * 86400 + time->tm_hour * 3600 + time->tm_min * 60 + time->tm_sec;
}

struct tm* DT_toTm(Time64 time)
{
    time_t t = static_cast<time_t>(time);
    return (g_cfg.tmz_en ? localtime_r(&t, &t_record) : gmtime_r(&t, &t_record)) ? &t_record : nullptr;
}

int DT_formatDate(const struct tm* time, char* buffer, int size, int32_t)
{
    if (!buffer || size <= 0 || !time)
        return 0;
    int n = std::snprintf(buffer, static_cast<size_t>(size), "%.2d.%.2d.%d", time->tm_mday, time->tm_mon + 1,
                          time->tm_year + 1900);
    return n < 0 ? 0 : n;
}

int DT_formatTime(const struct tm* time, char* buffer, int size, int32_t)
{
    if (!buffer || size <= 0 || !time)
        return 0;
    int n = std::snprintf(buffer, static_cast<size_t>(size), "%.2d:%.2d:%.2d", time->tm_hour, time->tm_min,
                          time->tm_sec);
    return n < 0 ? 0 : n;
}

int DT_parseTime(const char* text, struct tm* time, int32_t)
{
    int32_t h = 0, m = 0, s = 0;
    if (!text || !time || readThree(text, &h, &m, &s) < 3)
        return 0;
    time->tm_hour = h;
    time->tm_min = m;
    time->tm_sec = s;
    return 1;
}

int32_t DT_configuredFormat() { return HTML_pmAm(); }
