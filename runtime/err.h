// Error reports for the operator (ERR_).
#pragma once

#include <cstdint>

// Error report with an optional code: "Error %d: " prefix when code is non-zero.
void ERR_printf(int code, const char* format, const void* pointer);
void ERR_printInt(const char* format, int32_t value);
void ERR_show(const char* message);
int ERR_pendingCount();
void ERR_clear();

// The last error text (ErrorReport.message) and the pending collection.
const char* ERR_lastMessage();
const char* ERR_pendingText();
