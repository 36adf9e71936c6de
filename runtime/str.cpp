// Bounded string and text helpers (STR_, TXT_).
#include "runtime/str.h"

#include <cstring>

char* STR_copyMax(const char* source, int size, char* destination)
{
    if (!destination || size <= 0)
        return destination;
    if (!source) {
        destination[0] = '\0';
        return destination;
    }
    size_t limit = static_cast<size_t>(size) - 1;
    size_t n = strnlen(source, limit);
    memcpy(destination, source, n);
    destination[n] = '\0';
    return destination;
}
