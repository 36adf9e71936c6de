// Drawing primitives and styled drawing (DRAW_).
#include "graphics/draw.h"

#include "graphics/gw.h"

// Interim: no drawing surface yet.
void DRAW_clearScreen() {}
// Interim: no drawing surface yet.
void DRAW_clearToWhite() {}

// Interim: the page size takes the values; no invalidation yet.
void DRAW_setScreenSize(int32_t width, int32_t height)
{
    GW_state()->pageWidth = width;
    GW_state()->pageHeight = height;
}

// Interim: the background colour takes the value; no invalidation yet.
void DRAW_setBackground(int32_t color)
{
    GW_state()->backgroundColor = color;
}

// Interim: the plain fill; the drawing primitives replace it.
void GW_FillRect(int32_t x, int32_t y, int32_t w, int32_t h)
{
    GraphicsState* g = GW_state();
    const PG_Brush* brush = GW_SetBrushColor();
    if (!g->drawDc || !brush)
        return;
    PG_Rect rect{x, y, x + w, y + h};
    PG_fillRect(g->drawDc, &rect, brush);
}

// Interim: no outlines are drawn yet.
void GW_DrawRect(int32_t, int32_t, int32_t, int32_t) {}

// Interim: no text is drawn yet.
void DRAW_textInBox(int32_t, const char*, int32_t, int32_t, int32_t, int32_t, uint32_t) {}
