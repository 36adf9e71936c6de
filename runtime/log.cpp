// The log file (LOG_). Interim: standard output in verbose mode only.
#include "runtime/log.h"

namespace {
int g_enabled;
int g_verbose;
} // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
void LOG_printStr(int, const char* format, const void* pointer)
{
    if (g_verbose && format) {
        if (pointer)
            printf(format, pointer);
        else
            puts(format);
    }
}
void LOG_printInt(int, const char* format, int32_t value)
{
    if (g_verbose && format)
        printf(format, value);
}
#pragma GCC diagnostic pop

void LOG_timestamp() {}
int LOG_checkSize() { return 0; }
void LOG_writeHeader() {}
void LOG_resetFile() {}
void LOG_flush() {}
void LOG_close() {}
void LOG_bye() {}
void LOG_heapSizes() {}
void LOG_heapUsage() {}
void LOG_setEnabled(int enabled) { g_enabled = enabled; }
void LOG_setVerbose(int verbose) { g_verbose = verbose; }
int LOG_verbose() { return g_verbose; }
int LOG_isOn() { return 0; }
