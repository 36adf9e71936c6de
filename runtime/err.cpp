// Error reports for the operator (ERR_). Interim: keeps the last text only.
#include "runtime/err.h"

#include <cstdio>
#include <cstring>

namespace {
char g_message[800];
int g_pending;
} // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
void ERR_printf(int code, const char* format, const void* pointer)
{
    char text[800];
    int n = 0;
    if (code)
        n = snprintf(text, sizeof text, "Error %d: ", code);
    if (n >= 0 && n < (int)sizeof text && format) {
        if (pointer)
            snprintf(text + n, sizeof text - n, format, pointer);
        else
            snprintf(text + n, sizeof text - n, "%s", format);
    }
    ERR_show(text);
}

void ERR_printInt(const char* format, int32_t value)
{
    char text[800];
    snprintf(text, sizeof text, format, value);
    ERR_show(text);
}
#pragma GCC diagnostic pop

void ERR_show(const char* message)
{
    snprintf(g_message, sizeof g_message, "%s", message ? message : "");
    ++g_pending;
}

int ERR_pendingCount() { return g_pending; }
void ERR_clear() { g_pending = 0; }
const char* ERR_lastMessage() { return g_message; }
const char* ERR_pendingText() { return g_message; }
