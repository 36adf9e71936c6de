// Calendar and keypad variables (CAL_, KP_).
#include "engine/values/kp.h"

#include "engine/dialogs/dlg.h"
#include "engine/input/evq.h"
#include "engine/input/mh.h"
#include "engine/objects/ob.h"
#include "engine/painters/textfield.h"
#include "engine/values/co.h"
#include "engine/view/vm.h"
#include "runtime/cfg_keys.h"
#include "runtime/cp.h"
#include "runtime/dt.h"
#include "runtime/str.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// ---- Calendar ----

const CAL_State kCalendarStart = {1, 0, 1970, "00:00:00", 0};
// The one global calendar, behind the field names without a suffix; instance calendars keep their
// fields in containers instead. The month counts from 0 as in struct tm, while the year is the
// full number.
CAL_State s_cal = kCalendarStart;

int equals(const char* a, const char* b) { return std::strcmp(a, b) == 0; }
// Takes the text first, the reverse of STR_startsWith.
int startsWith(const char* text, const char* prefix) { return STR_startsWith(prefix, text); }

void requestRedraw() { VM_view()->redrawRequest = VM_REDRAW_FULL; }
void wake() { VM_view()->wakeRequest = 1; }

// "%lu" of the low 32 bits of a stamp.
void formatStamp(int64_t stamp, char* buffer, size_t size)
{
    // The casts keep the low 32 bits and drop the sign, so -1 prints as 4294967295. Ten digits and
    // the NUL are the longest result.
    std::snprintf(buffer, size, "%u", static_cast<uint32_t>(static_cast<uint64_t>(stamp)));
}

// A date and a time text as a stamp: local time (the C library decides daylight saving) while
// the time-zone switch is on, else counted as UTC.
int64_t toStamp(int32_t year, int32_t month, int32_t day, const char* timeText)
{
    // Starts zeroed, so a time field that the parser does not set counts as 0.
    struct tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month;
    t.tm_mday = day;
    DT_parseTime(timeText, &t, DT_configuredFormat());
    if (g_cfg.tmz_en) {
        // A negative value asks mktime to work out daylight saving for that date; the 0 from the
        // initialisation would declare it off.
        t.tm_isdst = -1;
        time_t local = std::mktime(&t);
        // The failure value -1 is turned into stamp 0, so an impossible date shows as the start of
        // 1970.
        return local == static_cast<time_t>(-1) ? 0 : static_cast<int64_t>(local);
    }
    return DT_toEpoch(&t);
}

// A stamp broken down by the same switch: 1, or 0 when the C library cannot.
int fromStamp(int64_t stamp, struct tm* out)
{
    const struct tm* t = DT_toTm(stamp);
    if (!t)
        return 0;
    *out = *t;
    return 1;
}

// The local clock now.
int localNow(struct tm* out)
{
    // Takes local time whatever the time-zone switch says, unlike the stamp conversions above.
    time_t now = std::time(nullptr);
    return localtime_r(&now, out) != nullptr;
}

// Leaves the timestamp alone: after GET_DATETIME the stamp is still the old one until SET_TS is
// written.
void setGlobalsFrom(const struct tm* t)
{
    s_cal.day = t->tm_mday;
    s_cal.month = t->tm_mon;
    s_cal.year = t->tm_year + 1900;
    DT_formatTime(t, s_cal.time, sizeof s_cal.time, DT_configuredFormat());
}

// The decimal value of the instance container field + suffix; fallback when it is missing.
int32_t instanceInt(const char* field, const char* suffix, int32_t fallback)
{
    // The suffix carries its own separator, so field "year" and suffix "_INDCO.x" give
    // "CV_Calendar.year_INDCO.x".
    char name[64];
    std::snprintf(name, sizeof name, "CV_Calendar.%s%s", field, suffix);
    // The instance fields are ordinary containers (their names never reach the special chain).
    const ContainerRecord* record = CO_find(name);
    // The fallback stands in for a missing container only; one that exists but holds no number
    // goes through STR_toIntSat.
    return record ? STR_toIntSat(record->value) : fallback;
}

void writeInstance(const char* field, const char* suffix, const char* value)
{
    char name[64];
    std::snprintf(name, sizeof name, "CV_Calendar.%s%s", field, suffix);
    CO_writeValue(name, value);
}

void writeInstanceInt(const char* field, const char* suffix, int32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    writeInstance(field, suffix, text);
}

// Writes the four date and time fields one by one, with the month counted from 0. The instance's
// timestamp is not touched.
void writeInstanceTm(const char* suffix, const struct tm* t)
{
    writeInstanceInt("day", suffix, t->tm_mday);
    writeInstanceInt("month", suffix, t->tm_mon);
    writeInstanceInt("year", suffix, t->tm_year + 1900);
    char clock[CAL_TIME_SIZE];
    DT_formatTime(t, clock, sizeof clock, DT_configuredFormat());
    writeInstance("time", suffix, clock);
}

// The action of an instance calendar ("action..." with the suffix).
void instanceAction(const char* suffix, const char* value)
{
    if (equals(value, "SET_TS")) {
        int32_t year = instanceInt("year", suffix, 1970);
        // A year of 1899 or less, such as 0 from a field not filled in yet, is replaced by 1970,
        // which keeps tm_year from going negative.
        if (year <= 1899)
            year = 1970;
        int32_t month = instanceInt("month", suffix, 0) % 12;
        // The remainder keeps the sign of the month in C++, so -1 stays -1 and needs the 12 added
        // to become 11. A month of 14 has already become 2. The year is not carried along.
        if (month < 0)
            month += 12;
        int32_t day = instanceInt("day", suffix, 1);
        char name[64];
        std::snprintf(name, sizeof name, "CV_Calendar.time%s", suffix);
        const ContainerRecord* clockRecord = CO_find(name);
        const char* clock = clockRecord ? clockRecord->value : "";
        char stamp[16];
        formatStamp(toStamp(year, month, day, clock), stamp, sizeof stamp);
        writeInstance("timestamp", suffix, stamp);
    } else if (equals(value, "GET_TS")) {
        char name[64];
        std::snprintf(name, sizeof name, "CV_Calendar.timestamp%s", suffix);
        const ContainerRecord* record = CO_find(name);
        const char* text = record ? record->value : nullptr;
        // Read as unsigned 32 bits, the form formatStamp writes, so a stamp such as 3000000000
        // stays positive. A missing container counts as stamp 0.
        int64_t stamp = text ? static_cast<int64_t>(static_cast<uint32_t>(std::strtoul(text, nullptr, 10))) : 0;
        struct tm t {};
        if (fromStamp(stamp, &t))
            writeInstanceTm(suffix, &t);
    } else if (equals(value, "GET_DATETIME")) {
        struct tm t {};
        if (localNow(&t))
            writeInstanceTm(suffix, &t);
    }
    // Reached for every action value, so even one that matches none of the names asks for a
    // redraw.
    requestRedraw();
}

// ---- Keypad ----

struct KeypadState {
    char text[KP_TEXT_SIZE];
    // While set, the next typed character replaces the text instead of extending it. Any typed
    // key, a sign change or a cursor backspace ends it.
    int32_t fresh;
    // A byte offset into text, not a character count. A write to _KEYPOS stores any number, so
    // clampCursor has to run before the offset is used.
    int32_t cursor;
    char destName[KP_TEXT_SIZE];
    int32_t destType;
    // Non-zero makes typed ASCII letters lower case, zero upper case. Pages see it as
    // _KEYPAD_SHIFT.
    int32_t lowerCase;
    int16_t x, y;
    // One of the KP_CLOSE_ values: set by closeKeypad, and used up by KP_restoreFocus, which sets
    // it back to KP_CLOSE_NONE.
    int32_t closeState;
    // The key to replay after the keypad has closed with its text written; a cancelled close drops
    // it.
    char pendingKey[EVQ_KEY_NAME_SIZE];
};
KeypadState s_kp;

size_t textLength() { return std::strlen(s_kp.text); }

// The cursor kept within 0..length.
void clampCursor()
{
    int32_t length = static_cast<int32_t>(textLength());
    if (s_kp.cursor < 0)
        s_kp.cursor = 0;
    if (s_kp.cursor > length)
        s_kp.cursor = length;
}

// In UTF-8 each byte after the first of a character has the form 10xxxxxx, which the mask 0xC0
// isolates.
int isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Bytes of the character that ends at offset end (end > 0).
size_t charBefore(const char* text, size_t end)
{
    // Steps back over continuation bytes to the lead byte: for a text ending in C3 A9 it passes
    // A9, stops at C3 and answers 2. The check for 0 ends the walk when a text begins with a
    // continuation byte.
    size_t start = end - 1;
    while (start > 0 && isContinuation(text[start]))
        start--;
    return end - start;
}

// Appends bytes to the keypad text when they and the NUL fit.
void appendBytes(const char* bytes, size_t n)
{
    size_t length = textLength();
    // Bytes that do not fit are refused as a whole, so a full buffer cannot end in half a
    // character. The cursor does not move with appended text.
    if (n == 0 || length + n + 1 > KP_TEXT_SIZE)
        return;
    std::memcpy(s_kp.text + length, bytes, n);
    s_kp.text[length + n] = '\0';
}

void plusMinus()
{
    s_kp.fresh = 0;
    clampCursor();
    size_t length = textLength();
    if (s_kp.text[0] == '-') {
        // Moving length bytes from the second position takes the NUL along. The cursor then steps
        // back to stay at the same character.
        std::memmove(s_kp.text, s_kp.text + 1, length);
        if (s_kp.cursor > 0)
            s_kp.cursor--;
    } else if (s_kp.text[0] >= '0' && s_kp.text[0] <= '9') {
        // Room is needed for the sign and the NUL. A full buffer keeps its text unchanged.
        if (length + 2 > KP_TEXT_SIZE)
            return;
        std::memmove(s_kp.text + 1, s_kp.text, length + 1);
        s_kp.text[0] = '-';
        s_kp.cursor++;
    } else if (length == 0) {
        // An empty text becomes a lone "-", so that a negative number can be started with its
        // sign; the 2 includes the NUL. A text that starts with some other character is left as it
        // is.
        std::memcpy(s_kp.text, "-", 2);
    }
}

void backspaceAtCursor()
{
    s_kp.fresh = 0;
    clampCursor();
    if (s_kp.cursor <= 0)
        return;
    size_t end = static_cast<size_t>(s_kp.cursor);
    size_t n = charBefore(s_kp.text, end);
    // Closes the gap by moving the tail with its NUL. With "12345" and the cursor at 3, the three
    // bytes "45" and NUL go to offset 2, leaving "1245" and the cursor at 2.
    std::memmove(s_kp.text + end - n, s_kp.text + end, textLength() - end + 1);
    s_kp.cursor -= static_cast<int32_t>(n);
}

// A key of the keypad page types its value.
void typeKey(const char* value)
{
    if (s_kp.fresh) {
        s_kp.fresh = 0;
        if (!equals(s_kp.text, "http://"))
            s_kp.text[0] = '\0';
    }
    int counter = 0;
    int32_t code = CP_decodeUtf8Char(value, &counter);
    size_t length = std::strlen(value);
    // The value is one character when decoding its first character uses up all of its bytes.
    if (code > 0 && static_cast<size_t>(counter) == length) {
        // One character: a letter in the case the lower-case flag selects.
        char key[8];
        std::memcpy(key, value, length + 1);
        // Only single-byte characters change case; accented letters are typed as the key gives
        // them.
        if (length == 1) {
            char c = key[0];
            if (s_kp.lowerCase && c >= 'A' && c <= 'Z')
                key[0] = static_cast<char>(c - 'A' + 'a');
            else if (!s_kp.lowerCase && c >= 'a' && c <= 'z')
                key[0] = static_cast<char>(c - 'a' + 'A');
        }
        appendBytes(key, length);
        return;
    }
    // A longer value: at most its first 3 bytes, whole characters only.
    size_t n = length < 3 ? length : 3;
    // value[n] is the first byte left out. If it continues a character, the cut moves back to that
    // character's lead byte: with the bytes 61 62 C3 A9 63, n goes from 3 to 2 and "ab" is added.
    if (n < length)
        while (n > 0 && isContinuation(value[n]))
            n--;
    appendBytes(value, n);
}

// Command names are compared before anything is typed, so a key whose value is one of them cannot
// enter it as text. "bkspace" removes the last character of the text, "BS" the one before the
// cursor, and an empty value just ends the fresh state.
void keyEvent(const char* value)
{
    wake();
    if (equals(value, "plusminus"))
        plusMinus();
    else if (equals(value, "bkspace"))
        KP_deleteLast();
    else if (equals(value, "BS"))
        backspaceAtCursor();
    else if (equals(value, "CE"))
        s_kp.text[0] = '\0';
    else if (value[0] == '\0')
        s_kp.fresh = 0;
    else
        typeKey(value);
}

// "%d" of a text when it starts with a number: 1 and the value, else 0.
int leadingNumber(const char* text, int32_t* value)
{
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        p++;
    if (*p == '+' || *p == '-')
        p++;
    // Without a digit the caller's value stays as it was, which is how a text such as "abc" leaves
    // the keypad position unchanged.
    if (*p < '0' || *p > '9')
        return 0;
    *value = STR_toIntSat(text);
    return 1;
}

int16_t toWord(int32_t value)
{
    // Clamps instead of cutting off the high bits: 40000 becomes 32767, where a plain cast could
    // turn negative.
    return static_cast<int16_t>(value < INT16_MIN ? INT16_MIN : value > INT16_MAX ? INT16_MAX : value);
}

void closeKeypad(const char* value)
{
    // Both values empty the text and close the view, but only "0" records a cancel. After an empty
    // value closeState stays as it was, so by itself it gives KP_restoreFocus nothing to do.
    if (value[0] == '\0' || equals(value, "0")) {
        if (value[0])
            s_kp.closeState = KP_CLOSE_CANCELLED;
        s_kp.text[0] = '\0';
        VM_closeKeyPadView();
    } else if (equals(value, "-1")) {
        // The text has to reach the text field before it is cleared below.
        TextFieldP_write(s_kp.text);
        s_kp.closeState = KP_CLOSE_WRITTEN;
        s_kp.text[0] = '\0';
        VM_closeKeyPadView();
    } else {
        VM_setKeyPadView(value);
    }
}

} // namespace

// ============================================================================================
// Calendar

int32_t CAL_weekdayOfFirst(int32_t month, int32_t year)
{
    if (month < 0 || month > 11 || year < 1970)
        return -1;
    // Counts the leap years up to and including y by the Gregorian rule; a difference of two such
    // counts gives the leap days between two years.
    auto leapsUpTo = [](int64_t y) { return y / 4 - y / 100 + y / 400; };
    int64_t days = 365 * static_cast<int64_t>(year - 1970) + leapsUpTo(year - 1) - leapsUpTo(1969);
    for (int32_t m = 0; m < month; m++)
        days += DT_monthDays(m, year);
    // 1 January 1970 was a Thursday, hence the 4 with Sunday as 0. For January 2000 there are 365
    // * 30 + 7 = 10957 days, and (4 + 10957) % 7 is 6, a Saturday.
    return static_cast<int32_t>((4 + days) % 7);
}

int CAL_readVar(const char* field, char* buffer)
{
    // The buffer must have room for CO_VALUE_SIZE bytes, the limit used for each field. An answer
    // of 0 means that the field is not one computed or held here.
    if (!field || !buffer)
        return 0;
    if (equals(field, "day")) {
        std::snprintf(buffer, CO_VALUE_SIZE, "%d", s_cal.day);
    } else if (equals(field, "month")) {
        std::snprintf(buffer, CO_VALUE_SIZE, "%d", s_cal.month);
    } else if (equals(field, "year")) {
        std::snprintf(buffer, CO_VALUE_SIZE, "%d", s_cal.year);
    } else if (equals(field, "daysInMonth")) {
        std::snprintf(buffer, CO_VALUE_SIZE, "%d", DT_monthDays(s_cal.month, s_cal.year));
    } else if (equals(field, "time")) {
        STR_copyMax(s_cal.time, CO_VALUE_SIZE, buffer);
    } else if (equals(field, "timestamp")) {
        formatStamp(s_cal.timestamp, buffer, CO_VALUE_SIZE);
    } else if (const char* suffix = std::strstr(field, "_INDCO.");
               suffix && (startsWith(field, "daysInMonth") || startsWith(field, "Wday1InMonth"))) {
        int32_t month = instanceInt("month", suffix, 0);
        int32_t year = instanceInt("year", suffix, 1970);
        if (startsWith(field, "daysInMonth")) {
            std::snprintf(buffer, CO_VALUE_SIZE, "%d", DT_monthDays(month, year));
        } else {
            // Stays empty when no weekday can be given: a month outside 0 to 11, or a year before
            // 1970 or after 2100.
            buffer[0] = '\0';
            int32_t weekday = year <= 2100 ? CAL_weekdayOfFirst(month, year) : -1;
            if (weekday >= 0)
                std::snprintf(buffer, CO_VALUE_SIZE, "%d", weekday);
        }
    } else {
        return 0;
    }
    return 1;
}

int CAL_writeVar(const char* field, const char* value)
{
    if (!field)
        return 0;
    if (!value)
        value = "";
    if (const char* suffix = std::strstr(field, "_INDCO.")) {
        // A suffix longer than CAL_SUFFIX_MAX triggers no action, and the write is answered with
        // 0.
        if (startsWith(field, "action") && std::strlen(suffix) <= CAL_SUFFIX_MAX) {
            instanceAction(suffix, value);
            return 1;
        }
        // The underscore in each prefix matters: "day_" matches the day field of an instance but
        // not "daysInMonth_". The value itself is not stored here, so the answer is still 0.
        if (startsWith(field, "day_") || startsWith(field, "month_") || startsWith(field, "year_") ||
            startsWith(field, "time_") || startsWith(field, "timestamp_"))
            requestRedraw();
        return 0;
    }
    if (equals(field, "day")) {
        s_cal.day = STR_toIntSat(value);
    } else if (equals(field, "month")) {
        s_cal.month = STR_toIntSat(value);
    } else if (equals(field, "year")) {
        s_cal.year = STR_toIntSat(value);
    } else if (equals(field, "daysInMonth")) {
        // Computed; a write changes nothing.
    } else if (equals(field, "time")) {
        STR_copyUtf8Max(value, sizeof s_cal.time, s_cal.time);
    } else if (equals(field, "timestamp")) {
        s_cal.timestamp = STR_toIntSat(value);
    } else if (equals(field, "action")) {
        struct tm t {};
        if (equals(value, "GET_DATETIME")) {
            if (localNow(&t))
                setGlobalsFrom(&t);
        } else if (equals(value, "SET_TS")) {
            // Combines the global fields as they stand now, so date and time have to be written
            // before this action.
            s_cal.timestamp = toStamp(s_cal.year, s_cal.month, s_cal.day, s_cal.time);
        } else if (equals(value, "GET_TS")) {
            if (fromStamp(s_cal.timestamp, &t))
                setGlobalsFrom(&t);
        }
        // "SET_DATETIME" is accepted and changes nothing: the panel clock is not set.
    } else {
        return 0;
    }
    // Reached by all accepted global fields, also by those whose write changes nothing; an unknown
    // field has already answered 0.
    requestRedraw();
    return 1;
}

// Points at the live state, so the contents change with later writes.
const CAL_State* CAL_state() { return &s_cal; }

// ============================================================================================
// Keypad

int KP_readVar(const char* name, char* buffer)
{
    if (!name || !buffer)
        return 0;
    if (equals(name, "_KEYPAD"))
        STR_copyMax(s_kp.text, CO_VALUE_SIZE, buffer);
    else if (equals(name, "_KEYPOS"))
        std::snprintf(buffer, CO_VALUE_SIZE, "%d", s_kp.cursor);
    else if (equals(name, "_KEYPAD_DEST_NAME"))
        STR_copyMax(s_kp.destName, CO_VALUE_SIZE, buffer);
    else if (equals(name, "_KEYPAD_DEST_TYPE"))
        std::snprintf(buffer, CO_VALUE_SIZE, "%d", s_kp.destType);
    else if (equals(name, "_KEYPAD_SHIFT"))
        std::snprintf(buffer, CO_VALUE_SIZE, "%d", s_kp.lowerCase);
    else
        return 0;
    return 1;
}

// Takes the value before the name, the reverse of CAL_writeVar. It answers 1 for _KEYPADCLOSE
// alone; the other names are acted on and still answer 0, just like unknown ones.
int keyPadWriteVal(const char* value, const char* name)
{
    if (!name)
        return 0;
    if (!value)
        value = "";
    int32_t number = 0;
    if (equals(name, "_KEYPAD")) {
        // Replaces the text without touching the cursor or the fresh flag; a cursor left beyond
        // the new end is pulled back by the next clampCursor.
        STR_copyUtf8Max(value, sizeof s_kp.text, s_kp.text);
        wake();
    } else if (equals(name, "_KEYPOS")) {
        s_kp.cursor = STR_toIntSat(value);
    } else if (equals(name, "_KEYPAD_DEST_NAME")) {
        STR_copyUtf8Max(value, sizeof s_kp.destName, s_kp.destName);
    } else if (equals(name, "_KEYPAD_DEST_TYPE")) {
        s_kp.destType = STR_toIntSat(value);
    } else if (equals(name, "_KEYPAD_OPEN")) {
        VM_setKeyPadView(value);
    } else if (equals(name, "_KEYPAD_SHIFT")) {
        s_kp.lowerCase = STR_toIntSat(value);
        wake();
    } else if (equals(name, "_KEYPADCLOSE")) {
        closeKeypad(value);
        return 1;
    } else if (equals(name, "_KEYEVENT")) {
        keyEvent(value);
    } else if (equals(name, "_KEYPAD_X")) {
        if (leadingNumber(value, &number))
            s_kp.x = toWord(number);
    } else if (equals(name, "_KEYPAD_Y")) {
        if (leadingNumber(value, &number))
            s_kp.y = toWord(number);
    }
    return 0;
}

void KP_appendChar(int32_t code)
{
    if (code == 8) {
        KP_deleteLast();
        return;
    }
    // Control codes are dropped except the line feed (10); code 8 has been handled above as a
    // backspace.
    if (code < 32 && code != 10)
        return;
    if (s_kp.fresh) {
        s_kp.fresh = 0;
        s_kp.text[0] = '\0';
    }
    char bytes[4];
    int n = CP_encodeUtf8Char(bytes, code);
    // An answer of 0 or less from the encoder is passed on as no bytes, which appendBytes ignores.
    appendBytes(bytes, n > 0 ? static_cast<size_t>(n) : 0);
    requestRedraw();
    wake();
}

void KP_deleteLast()
{
    size_t length = textLength();
    // Cuts at the lead byte of the last character, so a multi-byte one goes as a whole. Cursor and
    // fresh flag stay as they are.
    if (length > 0)
        s_kp.text[length - charBefore(s_kp.text, length)] = '\0';
    requestRedraw();
}

void KP_restoreFocus()
{
    // closeState is reset at the end, so each recorded close is handled once and further calls
    // return here.
    if (s_kp.closeState == KP_CLOSE_NONE)
        return;
    if (g_cfg.show_selection && CO_find("_KEYPAD_TF_FOCUS")) {
        ObjectTable* table = OB_table();
        int32_t id = STR_toIntSat(CO_find("_KEYPAD_TF_FOCUS")->value);
        // The id comes from a container's text, so it is checked against the table before it is
        // used as an index; a bad one leaves the focus where it is.
        if (id >= 0 && id < table->count && table->objects[id]) {
            int32_t old = table->focusId;
            // The old object loses its flag and is notified before focusId changes, so its handler
            // still finds itself as the focused one in the table.
            if (old >= 0 && old < table->count && table->objects[old]) {
                table->objects[old]->focused = 0;
                OB_Notify(old, OB_EVENT_FOCUS_LOST, 0, nullptr);
            }
            table->focusId = static_cast<int16_t>(id);
            table->objects[id]->focused = 1;
            OB_Notify(id, OB_EVENT_FOCUS_GAINED, 0, nullptr);
        }
        if (s_kp.closeState == KP_CLOSE_WRITTEN)
            MH_cancelFocus();
    }
    // Replayed after the focus has been dealt with, and only when the text was written. The name
    // is cleared below in either case, so it cannot leak into the next close.
    if (s_kp.closeState == KP_CLOSE_WRITTEN && s_kp.pendingKey[0])
        EVQ_pushKey(s_kp.pendingKey, 3, 0);
    s_kp.pendingKey[0] = '\0';
    s_kp.closeState = KP_CLOSE_NONE;
}

const char* KP_text() { return s_kp.text; }
void KP_setFresh(int32_t on) { s_kp.fresh = on ? 1 : 0; }
// A null name clears the pending key.
void KP_setPendingKey(const char* name) { STR_copyMax(name ? name : "", sizeof s_kp.pendingKey, s_kp.pendingKey); }
int32_t KP_closeState() { return s_kp.closeState; }

int KP_position(int16_t* x, int16_t* y)
{
    *x = s_kp.x;
    *y = s_kp.y;
    // Position 0, 0 doubles as "not set", so the answer is 0 for it although both outputs are
    // filled in.
    return s_kp.x != 0 || s_kp.y != 0;
}

// Text, cursor, fresh flag and destination survive this reset; KP_testReset clears them as well.
void KP_resetState()
{
    s_kp.closeState = KP_CLOSE_NONE;
    s_kp.x = 0;
    s_kp.y = 0;
    s_kp.lowerCase = 0;
    s_kp.pendingKey[0] = '\0';
}

void KP_testReset()
{
    s_cal = kCalendarStart;
    std::memset(&s_kp, 0, sizeof s_kp);
}
