// System variables and special container names (SV_).
//
// Pages talk to the engine and to the panel through container names. Before a name reaches the
// ordinary container store, the three container entry points (CO_readValue, CO_getValue,
// CO_writeValue) give it to this module: first the static table of system variables (SysVarRow,
// whose callbacks the engine and the shell install at start-up through SV_find), then one ordered
// table of special names that read engine values or trigger engine actions (message box, redraw,
// focus, login form, key injection, language, code pages, file cache, calendar and keypad). Names
// that nothing here takes are ordinary containers. It also keeps the 20 texts that survive every
// project load ("_NOINITSESSCO_0" .. "_NOINITSESSCO_19").
//
// Engine thread only; the callbacks of the shell run on the engine thread when a page reads or
// writes their variable.
#pragma once

#include <cstdint>

// Rows of the system-variable table (an end row with an empty name follows them).
#define SV_ROW_COUNT 46
// Number and size of the kept texts.
#define SV_KEPT_TEXTS 20
#define SV_KEPT_TEXT_SIZE 256
// Size of the message-box texts ("MessageBoxCO", "CV_MBox.message") and of the buffer that
// CO_getValue answers them in.
#define SV_MBOX_TEXT_SIZE 800
// Size of the login form text (255 bytes and a NUL).
#define SV_LOGIN_FORM_SIZE 256

// One system variable. A row whose callbacks are all empty behaves as an ordinary container.
struct SysVarRow {
    const char* name;                 // matched exactly (case-sensitive)
    uint32_t flags;                   // 1: may be written while the init-container page loads
    void (*readInto)(char* buffer);   // copy getter into a 256-byte buffer
    const char* (*getText)();         // string getter (a buffer it owns)
    void (*action)(const char* text); // text setter or action
    int32_t (*getInt)();              // integer getter
    void (*setInt)(int32_t value);    // integer setter (the decimal value of the written text)
};

// The row of that name, one leading '@' or '#' skipped; null when there is none. Callers install
// callbacks into the row it answers.
SysVarRow* SV_find(const char* name);
// The text of a row. With a buffer (256 bytes, emptied first): readInto into it, else getInt as
// "%d". Without a buffer, or when neither exists: getText's text, else getInt as "%d" in a shared
// buffer, else readInto into that shared buffer. Null when the name is not a row or the row has
// no getter.
const char* SV_getText(const char* name, char* buffer);
// Writes a row: action (text), else setInt (decimal value). While the init-container page loads
// a row with flags 0 is skipped. The text when handled or skipped, null when the name is not a row
// or the row has neither action nor setInt.
const char* SV_setValue(const char* name, const char* text);
// Installs the engine's own rows (inactivity counters, AUTOINCRCO, CV_RunningTime, BLINKCO,
// MSGBOX_NR, screen size and depth) and restarts their counters. Called at every reset of the
// container store.
void SV_installCallbacks();
// "CV_Heap[" n "].max" / ".max_kb" / ".use" / ".use_kb" as "%u" into buffer (256 bytes); any other
// suffix gives "0".
void CO_readHeapStat(const char* name, char* buffer);

// ---- The special-name chain (called by the container entry points) ----

// Read of a name into buffer (256 bytes): 1 answered, 0 when the name is an ordinary container.
int SV_readSpecial(const char* name, char* buffer);
// Pointer read: the text of a special name (a buffer of this module, overwritten by the next
// call), or null when the name is an ordinary container.
const char* SV_getSpecial(const char* name);
// Write of a name: 1 done (nothing more to store), 0 when the value goes on to the ordinary
// container (the special effects, if any, have happened).
int SV_writeSpecial(const char* name, const char* value);

// ---- State beside the store ----

// Empties the message-box texts and clears the visible flag (at every reset of the store).
void SV_resetMessageBox();
// The message-box visible flag ("CV_MBox.visible").
int32_t SV_messageBoxVisible();
// Kept text n (0..19), or null.
const char* SV_keptText(int32_t n);

// Tests: empties the kept texts and the message-box state, and forgets the installed callbacks of
// the rows that are not static.
void SV_testReset();
