// Error reports for the operator (ERR_).
//
// Every report is logged with a time stamp and collected as pending text that the message-box
// page shows. The collection runs under the log mutex (reports come from both threads); the focus
// search that the first pending report starts runs only on the engine thread.
#pragma once

#include <cstdint>

#define ERR_TEXT_SIZE 800

// Error report with an optional code: "Error %d: " prefix when code is non-zero (-99990 counts as
// 0). format is a program text; pointer (a text) is its one argument, or null for none.
void ERR_printf(int code, const char* format, const void* pointer);
// Error report with an integer argument, no code.
void ERR_printInt(const char* format, int32_t value);
// Collects a message into the pending text (at most 796 characters, then "...").
void ERR_show(const char* message);
// The value of the system variable MSGBOX_NR: the pending count while the message box may offer it.
int ERR_pendingCount();
// Forgets the pending messages and sets the container CV_ERRORTYPE to "0".
void ERR_clear();

// The last error text (ErrorReport.message) and the pending collection.
const char* ERR_lastMessage();
const char* ERR_pendingText();
// Copies the pending text ("MessageBoxCO") into buffer (size bytes) under the lock: its length.
int ERR_copyPendingText(char* buffer, int size);
// Replaces the pending text (cut to ERR_TEXT_SIZE - 1 bytes on a character boundary); the pending
// count stays.
void ERR_setPendingText(const char* text);
// The debug message-box level ("CV_DebugBoxLevel").
uint32_t ERR_debugBoxLevel();
void ERR_setDebugBoxLevel(uint32_t level);
// The pending count as collected, without the conditions of ERR_pendingCount.
int ERR_collectedCount();

// While non-zero, reports are logged but not collected. Raise around operations whose failures the
// operator is not to see; lower afterwards (never below 0).
void ERR_suppress();
void ERR_unsuppress();

// Milliseconds since the last collected report: 0 after each, advanced by the main loop's
// end-of-cycle tick.
void ERR_advance(uint32_t elapsedMs);
int32_t ERR_sinceLast();

// The message-box page is available (page loading sets it when the start page enables the
// message box). Until then nothing is collected.
void ERR_setMessageBoxAvailable(int available);

// The thread that may run the focus search (the engine thread); set by the engine at the start
// of its run. Until it is set no focus search runs.
void ERR_setEngineThread();

// Tests: forgets every report, the suppression and the message-box flag.
void ERR_testReset();
