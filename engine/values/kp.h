// Calendar and keypad variables (CAL_, KP_).
//
// Two families of special container names, reached through the special-name chain (engine/values/
// sv.h). The calendar ("CV_Calendar." + field) holds a date, a time text and a time stamp and
// converts between them on request; instance calendars keep the same fields in containers named
// "CV_Calendar." + field + "_INDCO." + instance. The keypad ("_KEY..." names) holds the text being
// typed on the keypad dialog page, its cursor, its destination and the events that the keypad's
// buttons send, and closes the keypad again. The keypad text is UTF-8; the cursor is a byte offset.
//
// Engine thread only. The calendar lives for the whole run; the keypad state is reset with the
// container store (KP_resetState), except its text, which the close paths empty.
#pragma once

#include <cstdint>

// Size of the keypad text and of the destination name (255 bytes and a NUL).
#define KP_TEXT_SIZE 256
// Size of the calendar time text (15 bytes and a NUL).
#define CAL_TIME_SIZE 16
// Longest instance suffix ("_INDCO." + instance name).
#define CAL_SUFFIX_MAX 17

// Close states of the keypad.
#define KP_CLOSE_NONE 0
#define KP_CLOSE_CANCELLED 1 // closed without writing
#define KP_CLOSE_WRITTEN 2   // closed after the text was written to the text field

// ---- Calendar ----

// Read of the calendar field (the name after "CV_Calendar.") into buffer (256 bytes): 1 handled,
// 0 not (the caller reads the ordinary container).
int CAL_readVar(const char* field, char* buffer);
// Write of the calendar field: 1 handled, 0 not (the caller stores the ordinary container).
int CAL_writeVar(const char* field, const char* value);
// Weekday (0 Sunday .. 6) of the first day of month 0..11 of the year (1970 or later); -1 when the
// month is outside 0..11 or the year before 1970.
int32_t CAL_weekdayOfFirst(int32_t month, int32_t year);
// The calendar's global values.
struct CAL_State {
    int32_t day;             // 1..31
    int32_t month;           // 0 = January .. 11
    int32_t year;
    char time[CAL_TIME_SIZE];
    int64_t timestamp;       // seconds since 1970
};
const CAL_State* CAL_state();

// ---- Keypad ----

// Read of a "_KEY" name into buffer (256 bytes): 1 handled, 0 not (the ordinary container).
int KP_readVar(const char* name, char* buffer);
// Write of a "_KEY" name: 1 done (only "_KEYPADCLOSE"), else 0 and the caller also stores the value
// as an ordinary container.
int keyPadWriteVal(const char* value, const char* name);
// A character typed on the physical keyboard while the keypad is open: 8 deletes the last
// character, other codes below 32 except 10 are ignored; the rest is appended as UTF-8 when it fits.
void KP_appendChar(int32_t code);
// Removes the last UTF-8 character of the keypad text and requests a full redraw.
void KP_deleteLast();
// Called when the keypad view closes: gives the focus back, ends the field's edit and queues the
// pending key as the close state says; the close state returns to 0.
void KP_restoreFocus();

// The keypad text (KP_TEXT_SIZE bytes).
const char* KP_text();
// The preset mark: set by a text field that opens the keypad with its current text; the next typed
// key replaces that text.
void KP_setFresh(int32_t on);
// A key entry to queue once the keypad has closed after writing (null or empty: none).
void KP_setPendingKey(const char* name);
int32_t KP_closeState();
// The keypad position words (_KEYPAD_X, _KEYPAD_Y) that place the keypad dialog: 1 when either
// is set, else 0; (x, y) in page pixels before scaling.
int KP_position(int16_t* x, int16_t* y);
// Resets the close state, the position words, the lower-case flag and the pending key (at every
// reset of the container store); the keypad text stays.
void KP_resetState();

// Tests: the calendar back to its start values and the whole keypad state emptied.
void KP_testReset();
