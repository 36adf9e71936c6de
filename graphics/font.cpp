// Font table (FONT_).
#include "graphics/font.h"

#include <cstring>

#include "runtime/err.h"
#include "runtime/str.h"

namespace {

// Used entries are contiguous from the start; the rest stay zero (size 0, empty name).
FontEntry s_fonts[FONT_TABLE_SIZE];
int32_t s_count = 0;

bool sameName(const char* a, const char* b)
{
    for (; *a && *b; a++, b++)
        if (!STR_charEqualNoCase(*a, *b))
            return false;
    return *a == *b;
}

} // namespace

FontEntry* FONT_get(int16_t size, int16_t style, const char* name)
{
    // The wanted name is cut exactly as a stored one is, so asking again with a long name finds
    // the entry it made instead of adding one per request.
    char wanted[FONT_NAME_SIZE];
    STR_copyMax(name && name[0] ? name : "Arial", FONT_NAME_SIZE, wanted);
    for (int32_t i = 0; i < s_count; i++) {
        FontEntry* entry = &s_fonts[i];
        if (entry->size == size && entry->style == style && sameName(entry->name, wanted))
            return entry;
    }
    if (s_count >= FONT_TABLE_SIZE) {
        ERR_printf(0, "Error: Too many fonts in project\n", nullptr);
        return &s_fonts[FONT_TABLE_SIZE - 1];
    }
    FontEntry* entry = &s_fonts[s_count++];
    entry->size = size;
    entry->style = style;
    STR_copyMax(wanted, FONT_NAME_SIZE, entry->name);
    return entry;
}

int32_t FONT_lineHeight(const FontEntry* entry)
{
    return entry ? entry->size + 3 : 13;
}

int32_t FONT_count()
{
    return s_count;
}

void FONT_testReset()
{
    std::memset(s_fonts, 0, sizeof s_fonts);
    s_count = 0;
}
