// Drawing primitives and styled drawing (DRAW_).
#pragma once

#include <cstdint>

// Fills the page area with the background colour.
void DRAW_clearScreen();
// White background, memory bitmap made when a window surface exists, filled white, default font.
void DRAW_clearToWhite();

// The page's logical size (ignored once the page area's frame page fixed it).
void DRAW_setScreenSize(int32_t width, int32_t height);
// The page background colour (0x00BBGGRR).
void DRAW_setBackground(int32_t color);

// FillRect of (x, y, x + w, y + h) with the brush of the current colour.
void GW_FillRect(int32_t x, int32_t y, int32_t w, int32_t h);
// Four one-pixel lines in the current colour around (x, y, w, h).
void GW_DrawRect(int32_t x, int32_t y, int32_t w, int32_t h);
// Text in a box (UTF-8) in the colour, aligned by the DrawText flags; 0x20: several lines.
void DRAW_textInBox(int32_t color, const char* text, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t flags);
