// Date and time (DT_).
#include "runtime/dt.h"

#include "comm/html.h"
#include "runtime/cfg_keys.h"

#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstring>

namespace {

// February has its common-year length here; callers add the leap day themselves.
const int32_t kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Reads a decimal number as "%d" does (blanks, an optional sign, at least one digit), saturating at
// the 32-bit range, and moves *p behind it. 1 when read; *p stays put otherwise.
int readNumber(const char** p, int32_t* value)
{
    // Works on a copy of the position, so a failed read leaves *p where it was.
    const char* s = *p;
    while (isSpace(*s))
        s++;
    bool negative = false;
    // The increment steps over either sign, while the comparison records only a minus.
    if (*s == '+' || *s == '-')
        negative = *s++ == '-';
    if (*s < '0' || *s > '9')
        return 0;
    int64_t v = 0;
    while (*s >= '0' && *s <= '9') {
        // Once the value exceeds the 32-bit range, further digits are consumed but no longer
        // added. This keeps v within 64 bits for a digit string of any length and still leaves *p
        // behind the whole number.
        if (v <= INT32_MAX)
            v = v * 10 + (*s - '0');
        s++;
    }
    if (negative)
        v = -v;
    if (v > INT32_MAX)
        v = INT32_MAX;
    if (v < INT32_MIN)
        v = INT32_MIN;
    *value = static_cast<int32_t>(v);
    *p = s;
    return 1;
}

// "%d%c%d%c%d": the number of items read (0..5); numbers land in n[0..2].
int readTriple(const char* text, int32_t n[3])
{
    const char* p = text;
    int items = 0;
    // Separators count as items, so "14" gives 1, "14:30" gives 3 and "06.05.2024" gives 5.
    // Because the separator is stepped over first, the dashes in "2024-05-06" are not read as
    // minus signs. Numbers not reached keep their old contents in n.
    for (int i = 0; i < 3; i++) {
        if (i > 0) {
            if (*p == '\0')
                return items;
            p++; // any single separator
            items++;
        }
        if (!readNumber(&p, &n[i]))
            return items;
        items++;
    }
    return items;
}

// Skips a prefix when the text begins with it.
const char* skipPrefix(const char* text, const char* prefix)
{
    size_t n = std::strlen(prefix);
    return std::strncmp(text, prefix, n) == 0 ? text + n : text;
}

bool contains(const char* text, const char* pattern) { return std::strstr(text, pattern) != nullptr; }

// Whole days of the years 1970 .. year - 1 (none for years up to 1970).
int64_t daysBefore(int64_t year)
{
    if (year <= 1970)
        return 0;
    // leaps(n) counts the leap years from 1 to n, so the difference covers 1970 to year - 1. For
    // 2000 this is 30 * 365 + 484 - 477 = 10957 days.
    auto leaps = [](int64_t n) { return n / 4 - n / 100 + n / 400; };
    int64_t years = year - 1970;
    return years * 365 + leaps(year - 1) - leaps(1969);
}

bool isLeap64(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Date forms.
enum DateForm { D_NONE, D_YMD_DOT, D_DMY_DOT, D_DMY_DASH, D_YMD_DASH, D_DMY_SLASH, D_YMD_SLASH, D_MDY_SLASH,
                D_IEC_D, D_IEC_DT };
// Time forms.
enum TimeForm { T_NONE, T_12_HMS, T_24_HMS, T_24_HM, T_12_HM, T_TOD, T_DURATION };

// Drives the formatting functions only; the parsers decide by the form number itself.
struct FormRow {
    int8_t date;
    int8_t fourDigitYear;
    int8_t time;
};

// Rows 1..27; row 0 is the default form of any other number.
const FormRow kForms[28] = {
    {D_DMY_DOT, 1, T_24_HMS},   // default
    {D_YMD_DOT, 1, T_12_HMS},   // 1
    {D_DMY_DOT, 0, T_24_HMS},   // 2
    {D_YMD_DOT, 0, T_12_HMS},   // 3
    {D_DMY_DASH, 1, T_24_HMS},  // 4
    {D_YMD_DASH, 1, T_24_HMS},  // 5
    {D_DMY_DASH, 0, T_24_HMS},  // 6
    {D_YMD_DASH, 0, T_24_HMS},  // 7
    {D_DMY_SLASH, 1, T_24_HMS}, // 8
    {D_YMD_SLASH, 1, T_24_HMS}, // 9
    {D_DMY_SLASH, 0, T_24_HMS}, // 10
    {D_YMD_SLASH, 0, T_24_HMS}, // 11
    {D_MDY_SLASH, 1, T_12_HMS}, // 12
    {D_MDY_SLASH, 0, T_12_HMS}, // 13
    {D_DMY_DOT, 1, T_24_HM},    // 14
    {D_DMY_DOT, 1, T_NONE},     // 15
    {D_DMY_DOT, 0, T_24_HM},    // 16
    {D_DMY_DOT, 0, T_NONE},     // 17
    {D_NONE, 0, T_24_HMS},      // 18
    {D_NONE, 0, T_12_HMS},      // 19
    {D_NONE, 0, T_24_HM},       // 20
    {D_NONE, 0, T_12_HM},       // 21
    {D_DMY_DOT, 1, T_24_HMS},   // 22
    {D_DMY_DOT, 1, T_TOD},      // 23
    {D_DMY_DOT, 1, T_DURATION}, // 24
    {D_DMY_DASH, 1, T_NONE},    // 25
    {D_IEC_D, 1, T_NONE},       // 26
    {D_IEC_DT, 1, T_24_HMS},    // 27
};

// Any number outside 1..27 is turned into 0, so the index always stays inside kForms.
const FormRow& formOf(int32_t format) { return kForms[(format >= 1 && format <= 27) ? format : 0]; }

// snprintf's result as the length stored in a buffer of size bytes.
int stored(int n, int size)
{
    if (n < 0 || size <= 0)
        return 0;
    // snprintf returns the length it needed, not what it stored: a 10-character text in an 8-byte
    // buffer returns 10, but 7 characters are there.
    return n < size ? n : size - 1;
}

// The record that DT_toTm returns. A second call on the same thread overwrites the first result,
// so a caller that needs both must copy one.
thread_local struct tm s_tm;

} // namespace

int DT_isLeapYear(int32_t year) { return isLeap64(year) ? 1 : 0; }

int32_t DT_monthDays(int32_t month, int32_t year)
{
    if (month < 0 || month > 11)
        return 0;
    return kMonthDays[month] + (month == 1 && DT_isLeapYear(year) ? 1 : 0);
}

int64_t DT_monthSeconds(int32_t month, int32_t year)
{
    // 124 and 2024 mean the same year, so February gives 29 * 86400 = 2505600 for either.
    if (year < 1900)
        year += 1900;
    return static_cast<int64_t>(DT_monthDays(month, year)) * 86400;
}

int32_t DT_isoWeek(int32_t month, int32_t year, int32_t day)
{
    // January and February are counted as the last months of the previous year, which puts the
    // leap day at the end of the counted year.
    int64_t a = (13 - month) / 12;
    int64_t y = static_cast<int64_t>(year) + 4800 - a;
    // The Julian day number of the date; 1 January 2024 gives 2460311.
    int64_t j = day + (1685 - 153 * ((13 - month) % 12)) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045;
    // j % 7 is 0 on a Monday, so j - j % 7 is the Monday of the week. The remainders then strip
    // whole 400-year, 100-year and 4-year cycles. For 2460311 this leaves 1098, and 1098 % 365 = 3
    // gives week 3 / 7 + 1 = 1.
    int64_t d4 = ((j - j % 7 + 31741) % 146097) % 36524 % 1461;
    int64_t l = d4 / 1460;
    return static_cast<int32_t>(((d4 - l) % 365 + l) / 7 + 1);
}

Time64 DT_toEpoch(const struct tm* time)
{
    if (!time)
        return 0;
    int64_t year = static_cast<int64_t>(time->tm_year) + 1900;
    int64_t days = daysBefore(year);
    // Limits the loop to the twelve entries of kMonthDays even when the record holds a month out
    // of range.
    int32_t months = time->tm_mon < 0 ? 0 : (time->tm_mon > 12 ? 12 : time->tm_mon);
    for (int32_t m = 0; m < months; m++)
        days += kMonthDays[m] + (m == 1 && isLeap64(year) ? 1 : 0);
    // The other fields are not limited: hour 25 simply adds 25 hours. The 64-bit casts come before
    // the multiplications so that large fields cannot overflow an int. 1 March 2024 gives (19723 +
    // 31 + 29) * 86400 = 1709251200.
    return days * 86400 + time->tm_sec + 60 * static_cast<int64_t>(time->tm_min) +
           3600 * static_cast<int64_t>(time->tm_hour) + 86400 * (static_cast<int64_t>(time->tm_mday) - 1);
}

struct tm* DT_toTm(Time64 time)
{
    // Stamps beyond half the 64-bit range are refused before the C library sees them, so callers
    // must be ready for null.
    if (time < LLONG_MIN / 2 || time > LLONG_MAX / 2)
        return nullptr;
    time_t t = static_cast<time_t>(time);
    struct tm* result = g_cfg.tmz_en ? localtime_r(&t, &s_tm) : gmtime_r(&t, &s_tm);
    return result;
}

Time64 DT_fromTm(struct tm* time)
{
    if (!time)
        return 0;
    // mktime also takes tm_isdst into account and may rewrite the caller's record; DT_toEpoch
    // leaves the record alone and ignores that field.
    Time64 result = g_cfg.tmz_en ? static_cast<Time64>(mktime(time)) : DT_toEpoch(time);
    return result == -1 ? 0 : result;
}

Time64 DT_parseDateTimeText(const char* text)
{
    if (!text)
        return 0;
    int32_t d[3] = {0, 0, 0};
    if (readTriple(text, d) < 5)
        return 0;
    // "2024-05-06" is read as 2024, 5, 6 and swapped to day 6, month 5, year 2024.
    if (d[0] > 1900) {
        int32_t t = d[0];
        d[0] = d[2];
        d[2] = t;
    }
    struct tm tm {};
    tm.tm_mday = d[0];
    // readNumber can return INT32_MIN for very long numbers, and subtracting from it would
    // overflow; the year below is guarded for the same reason.
    tm.tm_mon = d[1] == INT32_MIN ? INT32_MIN : d[1] - 1;
    tm.tm_year = d[2] < INT32_MIN + 1900 ? INT32_MIN : d[2] - 1900;
    const char* blank = std::strchr(text, ' ');
    if (blank) {
        int32_t t[3] = {0, 0, 0};
        // All three numbers are required here; "14:30" alone leaves the time at midnight.
        if (readTriple(blank + 1, t) == 5) {
            int32_t hour = t[0];
            const char* rest = blank + 1;
            // Only the text behind the first blank is searched for markers, and an AM marker takes
            // precedence over a PM marker.
            if (contains(rest, "AM") || contains(rest, "am") || contains(rest, "a.m.")) {
                if (hour == 12)
                    hour = 0;
            } else if (contains(rest, "PM") || contains(rest, "pm") || contains(rest, "p.m.")) {
                // Every non-negative hour ends up in 12..23: 0 becomes 12, 3 becomes 15, and 15
                // stays 15 because 15 % 12 + 12 = 15.
                if (hour == 0)
                    hour = 12;
                else if (hour >= 1 && hour <= 11)
                    hour += 12;
                else if (hour >= 13)
                    hour = hour % 12 + 12;
            }
            tm.tm_hour = hour;
            tm.tm_min = t[1];
            tm.tm_sec = t[2];
        }
    }
    // The stamps were written in local time with or without summer time: the C library decides.
    tm.tm_isdst = -1;
    // Local time is used whatever tmz_en says, unlike in DT_fromTm.
    time_t result = mktime(&tm);
    return result == static_cast<time_t>(-1) ? 0 : static_cast<Time64>(result);
}

int DT_formatDate(const struct tm* time, char* buffer, int size, int32_t format)
{
    if (!buffer || size <= 0)
        return 0;
    // Emptied first, so a null record or a form without a date leaves a valid empty string.
    buffer[0] = '\0';
    if (!time)
        return 0;
    const FormRow& row = formOf(format);
    char year[16];
    // Widened because tm_year + 1900 can exceed an int.
    int64_t fullYear = static_cast<int64_t>(time->tm_year) + 1900;
    if (row.fourDigitYear)
        std::snprintf(year, sizeof year, "%" PRId64, fullYear);
    else
        std::snprintf(year, sizeof year, "%.2d", static_cast<int>((fullYear < 0 ? -fullYear : fullYear) % 100));
    const int dd = time->tm_mday;
    const int mm = time->tm_mon == INT32_MAX ? INT32_MAX : time->tm_mon + 1;
    int n = 0;
    switch (row.date) {
    case D_YMD_DOT: n = std::snprintf(buffer, size, "%s.%.2d.%.2d", year, mm, dd); break;
    case D_DMY_DOT: n = std::snprintf(buffer, size, "%.2d.%.2d.%s", dd, mm, year); break;
    case D_DMY_DASH: n = std::snprintf(buffer, size, "%.2d-%.2d-%s", dd, mm, year); break;
    case D_YMD_DASH: n = std::snprintf(buffer, size, "%s-%.2d-%.2d", year, mm, dd); break;
    case D_DMY_SLASH: n = std::snprintf(buffer, size, "%.2d/%.2d/%s", dd, mm, year); break;
    case D_YMD_SLASH: n = std::snprintf(buffer, size, "%s/%.2d/%.2d", year, mm, dd); break;
    // The month-first forms print day and month without a leading zero, as in "5/6/2024".
    case D_MDY_SLASH: n = std::snprintf(buffer, size, "%d/%d/%s", mm, dd, year); break;
    case D_IEC_D: n = std::snprintf(buffer, size, "D#%s-%.2d-%.2d", year, mm, dd); break;
    case D_IEC_DT: n = std::snprintf(buffer, size, "DT#%s-%.2d-%.2d", year, mm, dd); break;
    default: break;
    }
    return stored(n, size);
}

int DT_formatTime(const struct tm* time, char* buffer, int size, int32_t format)
{
    if (!buffer || size <= 0)
        return 0;
    buffer[0] = '\0';
    if (!time)
        return 0;
    const FormRow& row = formOf(format);
    const int hour = time->tm_hour;
    // Hours 0 and 12 both show as 12: 0 is 12 AM, 12 is 12 PM and 13 is 1 PM.
    int hour12 = hour % 12;
    if (hour12 == 0)
        hour12 = 12;
    const char* half = hour < 12 ? "AM" : "PM";
    int n = 0;
    switch (row.time) {
    case T_12_HMS: n = std::snprintf(buffer, size, "%d:%.2d:%.2d %s", hour12, time->tm_min, time->tm_sec, half); break;
    case T_24_HMS: n = std::snprintf(buffer, size, "%.2d:%.2d:%.2d", hour, time->tm_min, time->tm_sec); break;
    case T_24_HM: n = std::snprintf(buffer, size, "%.2d:%.2d", hour, time->tm_min); break;
    case T_12_HM: n = std::snprintf(buffer, size, "%d:%.2d %s", hour12, time->tm_min, half); break;
    case T_TOD: n = std::snprintf(buffer, size, "TOD#%.2d:%.2d:%.2d", hour, time->tm_min, time->tm_sec); break;
    case T_DURATION: {
        // Days and hours are folded into minutes, with mday 1 meaning no full day. A record with
        // mday 2, hour 1, minute 5 and second 0 gives 5 + 60 * (1 + 24) = 1505, printed as
        // "T#1505m0s".
        int64_t minutes = time->tm_min + 60 * (static_cast<int64_t>(hour) + 24 * (static_cast<int64_t>(time->tm_mday) - 1));
        if (minutes == 0 && time->tm_sec == 0)
            n = std::snprintf(buffer, size, "T#");
        else if (minutes == 0)
            n = std::snprintf(buffer, size, "T#%ds", time->tm_sec);
        else
            n = std::snprintf(buffer, size, "T#%" PRId64 "m%ds", minutes, time->tm_sec);
        break;
    }
    default: break;
    }
    return stored(n, size);
}

int DT_formatDateTime(const struct tm* time, char* buffer, int size, int32_t format)
{
    if (!buffer || size <= 0)
        return 0;
    int n = DT_formatDate(time, buffer, size, format);
    // The room test leaves space for both the blank and the NUL, so size - n is at least 1 in the
    // call below.
    if (n > 0 && formOf(format).time != T_NONE && n < size - 1) {
        buffer[n++] = ' ';
        buffer[n] = '\0';
    }
    // For a date-only form this call writes its NUL exactly where the date already ends, so the
    // date survives. The result excludes the date: form 2 stores "06.05.24 14:30:00" but returns
    // 8.
    return DT_formatTime(time, buffer + n, size - n, format);
}

int32_t DT_configuredFormat() { return HTML_pmAm(); }

int DT_formatDateTimeDefault(const struct tm* time, char* buffer, int size)
{
    return DT_formatDateTime(time, buffer, size, DT_configuredFormat());
}

int DT_parseDate(const char* text, struct tm* time, int32_t format)
{
    // Time-only forms succeed before the pointers are checked and leave the record untouched.
    if (format >= 18 && format <= 21)
        return 1;
    if (!text || !time)
        return 0;
    if (format == 26)
        text = skipPrefix(text, "D#");
    else if (format == 27)
        text = skipPrefix(text, "DT#");
    int32_t n[3];
    if (readTriple(text, n) < 5)
        return 0;
    const int32_t x = n[0], m = n[1], z = n[2];
    int32_t day = x, month = m, year = z;
    const bool monthFirst = format == 12 || format == 13;
    // A number above 1900 in third or first place is taken as the year whatever order the form
    // prescribes; the form then only decides whether the month comes first.
    if (z > 1900) {
        if (monthFirst) {
            month = x;
            day = m;
        }
    } else if (x > 1900) {
        year = x;
        day = z;
    } else {
        // No number here identifies itself as a year, so the form decides. The two-digit forms add
        // 2000, so "06.05.24" in form 2 means 2024; the sum cannot overflow because both
        // candidates are at most 1900.
        switch (format) {
        case 2: case 6: case 10: year = 2000 + z; day = x; break;
        case 3: case 7: case 11: year = 2000 + x; day = z; break;
        case 1: case 5: case 9: case 26: case 27: year = x; day = z; break;
        case 12: month = x; day = m; year = z; break;
        case 13: month = x; day = m; year = 2000 + z; break;
        default: break;
        }
    }
    time->tm_mday = day;
    time->tm_mon = month == INT32_MIN ? INT32_MIN : month - 1;
    // A year up to 1900 is not stored, and the record keeps the year it had.
    if (year > 1900)
        time->tm_year = year - 1900;
    return 1;
}

int DT_parseTime(const char* text, struct tm* time, int32_t format)
{
    if (format == 15 || format == 17)
        return 1;
    if (!text || !time)
        return 0;
    if (format == 23)
        text = skipPrefix(text, "TOD#");
    if (format == 24) {
        // Number and unit pairs may come in any order, and fields whose unit is absent keep their
        // value. "T#1505m0s" puts 1505 into tm_min without carrying into hours.
        const char* p = skipPrefix(text, "T#");
        while (*p) {
            if (*p >= '0' && *p <= '9') {
                int32_t v = 0;
                readNumber(&p, &v);
                switch (*p) {
                case 's': time->tm_sec = v; break;
                case 'm': time->tm_min = v; break;
                case 'h': time->tm_hour = v; break;
                // mday holds the day count plus one, the same convention DT_formatTime uses for
                // durations.
                case 'd': time->tm_mday = v == INT32_MAX ? v : v + 1; break;
                // Returns to the loop test without advancing, because the number may have been the
                // end of the text and the step below would then pass the NUL.
                default: continue;
                }
            }
            p++;
        }
        return 1;
    }
    int32_t n[3] = {0, 0, 0};
    int items = readTriple(text, n);
    const bool short_ = format == 14 || format == 16 || format == 20 || format == 21;
    // Three items are hour, separator and minute, enough for the forms without seconds; the others
    // need all five.
    if (items < (short_ ? 3 : 5))
        return 0;
    int32_t hour = n[0];
    if (contains(text, "AM") || contains(text, "A.M.") || contains(text, "am") || contains(text, "a.m.")) {
        if (hour == 12)
            hour = 0;
    }
    // 12 PM stays 12, and an hour already in 24-hour style is not changed.
    if (contains(text, "PM") || contains(text, "P.M.") || contains(text, "pm") || contains(text, "p.m.")) {
        if (hour >= 1 && hour <= 11)
            hour += 12;
    }
    time->tm_hour = hour;
    time->tm_min = n[1];
    // In "2:30 PM" the blank counts as a fourth item but no third number follows, so the seconds
    // become 0.
    time->tm_sec = items >= 5 ? n[2] : 0;
    return 1;
}

int DT_parseDateTime(const char* text, struct tm* time, int32_t format)
{
    if (!text || !time)
        return 0;
    if (format == 15 || format == 17 || format == 25 || format == 26)
        return DT_parseDate(text, time, format);
    if (format >= 18 && format <= 21)
        return DT_parseTime(text, time, format);
    // The first blank divides the text, so a prefix such as "TOD#" must follow it directly.
    const char* blank = std::strchr(text, ' ');
    if (!blank)
        return 0;
    // The time is read only after the date succeeded. If the time then fails, the result is 0 but
    // the date fields are already changed.
    return DT_parseDate(text, time, format) && DT_parseTime(blank + 1, time, format) ? 1 : 0;
}
