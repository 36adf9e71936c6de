// Date and time (DT_): time stamps, broken-down times and the 27 textual date/time forms.
//
// Time stamps are Time64, signed seconds since 1970-01-01 00:00 UTC. Broken-down times are the C
// library's struct tm (year since 1900, month 0-11; for durations mday is the day count + 1). The
// tmz_en setting decides whether DT_toTm and DT_fromTm use the local time zone of the process (TZ)
// or UTC. A DateTimeFormat number 1..27 selects a textual form; any other number uses the default
// forms (DD.MM.YYYY HH:MM:SS). The configured number is the language text PM_AM (HTML_pmAm).
//
// Callers: the alarm and event lists, trends and their saved files, the HD log, the calendar system
// variables and the page operators. Any thread: nothing here keeps state between calls apart from
// DT_toTm's record, which is per thread.
#pragma once

#include <cstdint>
#include <ctime>

using Time64 = int64_t;

// 1 for a Gregorian leap year (divisible by 4 and not by 100, or by 400), else 0.
int DT_isLeapYear(int32_t year);
// Days of a month (0-11) of a full year: February has 29 in leap years. 0 for a month outside 0-11.
int32_t DT_monthDays(int32_t month, int32_t year);
// DT_monthDays x 86400; a year below 1900 counts as years since 1900.
int64_t DT_monthSeconds(int32_t month, int32_t year);
// ISO 8601 week number 1..53 of a day (month 0-11, full year, day 1-31).
int32_t DT_isoWeek(int32_t month, int32_t year, int32_t day);

// The record's fields counted as UTC by calendar arithmetic alone (no time zone, no normalising by
// the C library): whole years from 1970 (years before 1970 add nothing), the months before mon, then
// mday - 1 days, hours, minutes and seconds as they stand.
Time64 DT_toEpoch(const struct tm* time);
// The stamp broken down: local time when tmz_en is on, else UTC. A record of the calling thread,
// valid until its next call; null when the C library cannot break the stamp down.
struct tm* DT_toTm(Time64 time);
// The record as a stamp: with tmz_en on the C library's local conversion (which normalises the
// record), else DT_toEpoch. 0 when the conversion fails (-1).
Time64 DT_fromTm(struct tm* time);
// A saved-file stamp "d.m.y h:m:s" (any single separators; a year first when the first number is
// above 1900; AM/PM markers after the time) as a local time stamp, daylight saving decided by the C
// library. 0 when the text holds no date; a missing or incomplete time means midnight.
Time64 DT_parseDateTimeText(const char* text);

// The date part of a form into buffer (size bytes, always NUL-terminated when size > 0): the
// length of the text (0 for the forms without a date).
int DT_formatDate(const struct tm* time, char* buffer, int size, int32_t format);
// The time part of a form, as DT_formatDate: its length (0 for the date-only forms).
int DT_formatTime(const struct tm* time, char* buffer, int size, int32_t format);
// The date, one blank when a date was written and the form has a time, then the time: the length
// of the time part.
int DT_formatDateTime(const struct tm* time, char* buffer, int size, int32_t format);
// DT_formatDateTime in the configured form.
int DT_formatDateTimeDefault(const struct tm* time, char* buffer, int size);

// Reads the date part of a form into mday, mon and (for years above 1900) year. 1 read (always for
// the time-only forms), 0 when the text does not hold three numbers with separators.
int DT_parseDate(const char* text, struct tm* time, int32_t format);
// Reads the time part of a form into hour, min and sec (the duration form also mday). 1 read (always
// for the date-only forms), 0 when the numbers are missing.
int DT_parseTime(const char* text, struct tm* time, int32_t format);
// Reads a whole form: only a date or only a time for those forms, else the date from the start and
// the time after the first blank. 1 when every part read, else 0.
int DT_parseDateTime(const char* text, struct tm* time, int32_t format);

// The configured form (the language text PM_AM).
int32_t DT_configuredFormat();
