// The log file (LOG_).
//
// One append-mode text file named by the log_file setting (relative names under the application
// folder), opened on the first write with a header, flushed at debug_level > 1, stopped once it
// grows past 1 MiB. Verbose mode copies every text to standard output. Both threads write the
// log: one mutex, taken once per public call, covers open, write and close; the error reports
// (runtime/err.h) take the same mutex for their pending collection.
//
// Formats handed to these functions are program texts; a text that came from a page, a file or a
// server is passed as the argument of "%s", never as the format.
#pragma once

#include <cstdint>
#include <cstdio>

// Writes a text (pointer null: the format as plain text) or the format with its one pointer
// argument. stamp non-zero: a time stamp first.
void LOG_printStr(int stamp, const char* format, const void* pointer);
// The same with one integer argument (always formatted; "%l.." conversions take it as 32-bit).
void LOG_printInt(int stamp, const char* format, int32_t value);
// Writes "[dd.mm.yyyy hh:mm:ss]\n " with the local time.
void LOG_timestamp();
// Counts the call; every 30th call measures the file and stops the logger above 0x100000 bytes.
// 1 when the logger was stopped, else 0.
int LOG_checkSize();
void LOG_writeHeader();
// Start-up: empties the log of the previous run (UTF-8 byte-order mark only), then opens it with
// the header when logging is on.
void LOG_resetFile();
void LOG_flush();
void LOG_close();
// Shut-down: "Bye." with a time stamp, then closes the file.
void LOG_bye();
void LOG_heapSizes();
void LOG_heapUsage();

// LogState switches.
void LOG_setEnabled(int enabled);
void LOG_setVerbose(int verbose);
int LOG_verbose();
// 1 when logging is on (enabled, debug_level non-zero, path set).
int LOG_isOn();

// Formats one 32-bit integer with a program format into buffer (size bytes): a "%l.." or "%ll.."
// conversion is given the value at the width it expects. Returns what snprintf returns.
int LOG_formatInt(char* buffer, int size, const char* format, int32_t value);

// The log mutex, for the error reports' pending collection (runtime/err.cpp).
void LOG_lock();
void LOG_unlock();
// Writes a finished text while the caller holds the log mutex: stamp, text, flush at
// debug_level > 1 and the size check when logging is on; verbose: the text on standard output.
void LOG_writeLocked(int stamp, const char* text);
void LOG_flushLocked();

// Tests: closes the file and clears the write counter and the heap-usage memory.
void LOG_testReset();
