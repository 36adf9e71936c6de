// Font table and font realisation (FONT_).
#include "graphics/font.h"

#include "runtime/str.h"

namespace {
FontEntry s_fonts[FONT_TABLE_SIZE];
int s_count = 0;

bool sameName(const char* a, const char* b)
{
    for (; *a && *b; a++, b++)
        if (!STR_charEqualNoCase(*a, *b))
            return false;
    return *a == *b;
}
} // namespace

// Interim: a plain lookup table (no full-table report); the font table module replaces it.
FontEntry* FONT_get(int16_t size, int16_t style, const char* name)
{
    char wanted[FONT_NAME_SIZE];
    STR_copyMax(name && name[0] ? name : "Arial", FONT_NAME_SIZE, wanted);
    for (int i = 0; i < s_count; i++)
        if (s_fonts[i].size == size && s_fonts[i].style == style && sameName(s_fonts[i].name, wanted))
            return &s_fonts[i];
    if (s_count >= FONT_TABLE_SIZE)
        return &s_fonts[FONT_TABLE_SIZE - 1];
    FontEntry* entry = &s_fonts[s_count++];
    entry->size = size;
    entry->style = style;
    STR_copyMax(wanted, FONT_NAME_SIZE, entry->name);
    return entry;
}
