// Font table (FONT_).
//
// Pages name their fonts by size, style and face name. The table keeps each distinct combination
// once for the whole run, so page objects hold a pointer to an entry and the graphics port can tell
// by pointer identity whether the font realised in the drawing DC is still the one wanted
// (GW_SelectFont, graphics/gw.h; DRAW_selectFont, graphics/draw.h). Entries are never removed.
// Engine thread only.
#pragma once

#include <cstdint>

#define FONT_NAME_SIZE 32
#define FONT_TABLE_SIZE 128

// A project font.
struct FontEntry {
    int16_t size;               // character height in pixels as the page gives it
    int16_t style;              // bits: 1 bold, 2 italic, 4 underline, 8 strike-out
    char name[FONT_NAME_SIZE];  // face name, at most 31 characters
};

// The entry with this size, style and name (compared without regard to ASCII case, after cutting
// the name to 31 characters), added when missing; an empty or missing name means "Arial". With all
// 128 entries in use a new combination is reported ("Error: Too many fonts in project") and the
// last entry is returned, whatever font it holds.
FontEntry* FONT_get(int16_t size, int16_t style, const char* name);
// Distance between text lines (and the realised font's cell height): size + 3, or 13 for none.
int32_t FONT_lineHeight(const FontEntry* entry);
// Entries in use.
int32_t FONT_count();

// Tests: empties the table (pointers handed out before must no longer be used).
void FONT_testReset();
