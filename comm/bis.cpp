// Buffered input streams over HTTP (BIS_).
#include "comm/bis.h"

#include <cstring>

namespace {

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

void BIS_decodePercent(char* text)
{
    if (!text || std::strlen(text) <= 2 || !std::strchr(text, '%'))
        return;
    char* out = text;
    for (const char* p = text; *p;) {
        if (p[0] == '%' && p[1] && p[2]) {
            const int high = hexDigit(p[1]);
            const int low = hexDigit(p[2]);
            // Both must be digits: "%4g" stays as it is instead of becoming byte 4 and a lost 'g'.
            if (high >= 0 && low >= 0 && (high << 4 | low) != 0) {
                *out++ = static_cast<char>(high << 4 | low);
                p += 3;
                continue;
            }
        }
        *out++ = *p++;
    }
    *out = '\0';
}
