// The log file (LOG_).
#pragma once

#include <cstdint>
#include <cstdio>

void LOG_printStr(int stamp, const char* format, const void* pointer);
void LOG_printInt(int stamp, const char* format, int32_t value);
void LOG_timestamp();
int LOG_checkSize();
void LOG_writeHeader();
void LOG_resetFile();
void LOG_flush();
void LOG_close();
void LOG_bye();
void LOG_heapSizes();
void LOG_heapUsage();

// LogState switches.
void LOG_setEnabled(int enabled);
void LOG_setVerbose(int verbose);
int LOG_verbose();
// 1 when logging is on (enabled, debug_level non-zero, path set).
int LOG_isOn();
