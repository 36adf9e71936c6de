// Font table and font realisation (FONT_).
#pragma once

#include <cstdint>

#define FONT_NAME_SIZE 32
#define FONT_TABLE_SIZE 128

// A project font, kept once per distinct combination for the whole run.
struct FontEntry {
    int16_t size;               // character height in pixels as the page gives it
    int16_t style;              // bits: 1 bold, 2 italic, 4 underline, 8 strike-out
    char name[FONT_NAME_SIZE];  // face name, at most 31 characters
};

// The entry with this size, style and name (name compared without regard to case), added when
// missing; an empty name means "Arial".
FontEntry* FONT_get(int16_t size, int16_t style, const char* name);
