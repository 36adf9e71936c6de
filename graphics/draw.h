// Drawing primitives (GW_) and styled drawing (DRAW_).
//
// Both layers draw on the drawing DC of the graphics state (graphics/gw.h): the memory bitmap of
// the page, or an image's bitmap while drawing is redirected. The GW_ primitives are thin wrappers
// of the drawing layer's pixel, line, arc, rectangle, ellipse, polygon and text calls; the DRAW_
// layer adds the page format's line types and widths, end arrows, dashed rectangles, rounded
// rectangles and ellipses drawn pixel by pixel, multi-line text boxes, the page background, the
// page size and the page transition. Painters, alarm lists and trend charts draw only through
// these functions.
//
// Colours are 0x00BBGGRR, -1 none. Line types: 0 solid, 1 dash, 2 dot, 3 dash-dot, 4 dash-dot-dot,
// 8 invisible; other values draw as solid. Line width in pixels, 0 (or less) counts as 1. End marks:
// bit 1 an arrow at the start point, bit 2 at the end point. Polygons are parallel arrays of 16-bit
// x and y values with a count and an offset added to every point. Text is UTF-8; text flags are the
// DrawText flags of platform/gdi.h (1 centre, 2 right, 4 vertical centre, 8 bottom), with 0x20 in
// DRAW_textInBox meaning several lines.
//
// Every primitive does nothing without a drawing DC. Positions and run lengths of styled drawing
// are computed in 64 bits, and parts that lie wholly outside the drawing surface are skipped, so no
// size or width makes a redraw overflow or stall. Engine thread only.
#pragma once

#include <cstdint>

struct FontEntry;

#define DRAW_MARK_START 1
#define DRAW_MARK_END 2
#define DRAW_MULTILINE 0x20

// ---- Primitives ----
void GW_SetPixel(int32_t color, int32_t x, int32_t y);
// A one-pixel line in the colour with both end points drawn.
void GW_DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t color);
// An arc of the radius around (cx, cy): angles in degrees counter-clockwise from the positive x
// axis; solid, dashed (type 1) or dotted (type 2); a sweep of 360 is the whole circle (DRAW_ellipse).
void GW_DrawArc(int32_t color, int32_t radius, int32_t cx, int32_t cy, float startAngle, float sweepAngle,
                int32_t lineType, int32_t width);
// Fills (x, y, x + w, y + h) with the current colour.
void GW_FillRect(int32_t x, int32_t y, int32_t w, int32_t h);
// A filled rounded rectangle in the current colour (outline included).
void GW_FillRoundRect(int32_t diameter, int32_t x, int32_t y, int32_t w, int32_t h);
// Four one-pixel lines in the current colour: the outline of the w x h pixels at (x, y).
void GW_DrawRect(int32_t x, int32_t y, int32_t w, int32_t h);
// A rounded rectangle outline in the current colour.
void GW_DrawRoundRect(int32_t diameter, int32_t x, int32_t y, int32_t w, int32_t h);
// A filled ellipse in the bounding box (x, y, x + w, y + h).
void GW_FillEllipse(int32_t color, int32_t x, int32_t y, int32_t w, int32_t h);
// An ellipse with a one-pixel border of the pen style (a line type) when borderFlag is set and a
// fill when fillFlag is set.
void GW_DrawEllipseEx(int32_t penStyle, int32_t fillFlag, int32_t borderColor, int32_t x, int32_t y, int32_t w,
                      int32_t h, int32_t fillColor, int32_t borderFlag);
// A solid one-pixel ellipse outline.
void GW_DrawEllipse(int32_t color, int32_t x, int32_t y, int32_t w, int32_t h);
// One-pixel lines from point to point and from the last back to the first (one point: one pixel).
void GW_DrawPolygonOutline(const int16_t* xs, const int16_t* ys, int32_t count, int32_t dx, int32_t dy,
                           int32_t color);
// An open polyline of styled segments; the first carries the start mark, the last the end mark.
void GW_DrawPolylineStyled(const int16_t* xs, const int16_t* ys, int32_t count, int32_t dx, int32_t dy,
                           int32_t color, int32_t lineType, int32_t width, int32_t marks);
// A closed polygon of styled edges (nothing for a width <= 0).
void GW_DrawPolygonStyled(const int16_t* xs, const int16_t* ys, int32_t count, int32_t dx, int32_t dy,
                          int32_t color, int32_t lineType, int32_t width);
// A filled polygon in the colour (outline included).
void GW_FillPolygon(const int16_t* xs, const int16_t* ys, int32_t count, int32_t dx, int32_t dy, int32_t color);
// One line of text in the rectangle (x, y, x + w + 1, y + h + 1) with the current font and colour.
void GW_DrawText(int32_t x, int32_t y, int32_t w, int32_t h, const char* text, uint32_t flags);
// Current colour of the fill and outline primitives and of text.
void GW_SetColor(int32_t color);
// Width in pixels of the longest prefix of the text whose width does not exceed the limit.
int32_t GW_GetTextWidth(const char* text, int32_t limit);
// A line of the type and width with end marks; leftToRight puts the end points in order of x first.
void GW_DrawStyledLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t color, int32_t lineType,
                       int32_t width, int32_t marks, int32_t leftToRight);

// ---- Styled drawing ----
void DRAW_line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t lineType, int32_t color, int32_t width,
               int32_t marks);
// Rectangle outline whose edges are filled runs of the line width inside (x, y, w, h).
void DRAW_styledRect(int32_t lineType, int32_t width, int32_t x, int32_t y, int32_t w, int32_t h, int32_t color);
// DRAW_styledRect in the painters' order: the rectangle, then colour, line type and width.
void DRAW_rect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t color, int32_t lineType, int32_t width);
void DRAW_rectColor(int32_t color, int32_t x, int32_t y, int32_t w, int32_t h);
void DRAW_fillRectColor(int32_t color, int32_t x, int32_t y, int32_t w, int32_t h);
void DRAW_roundRect(int32_t lineType, int32_t color, int32_t width, int32_t x, int32_t y, int32_t w, int32_t h,
                    int32_t diameter);
// Straight runs as DRAW_styledRect, corners always solid.
void DRAW_styledRoundRect(int32_t lineType, int32_t color, int32_t width, int32_t x, int32_t y, int32_t w,
                          int32_t h, int32_t diameter);
void DRAW_ellipse(int32_t lineType, int32_t x, int32_t y, int32_t w, int32_t h, int32_t color, int32_t width);
// Ellipse outline around (cx, cy) with radii rx, ry: width concentric rings of runs and gaps.
void DRAW_styledEllipse(int32_t lineType, int32_t cx, int32_t cy, int32_t rx, int32_t ry, int32_t color,
                        int32_t width);
// The one-pixel solid ellipse outline, set pixel by pixel.
void DRAW_ellipsePixels(int32_t cx, int32_t cy, int32_t rx, int32_t ry, int32_t color);
void DRAW_fillEllipse(int32_t color, int32_t x, int32_t y, int32_t w, int32_t h);
void DRAW_ellipseEx(int32_t lineType, int32_t x, int32_t y, int32_t w, int32_t h, int32_t borderFlag,
                    int32_t borderColor, int32_t fillFlag, int32_t fillColor);
void DRAW_polyline(const int16_t* xs, const int16_t* ys, int32_t count, int32_t dx, int32_t dy, int32_t color,
                   int32_t lineType, int32_t width, int32_t marks);
void DRAW_polygon(const int16_t* xs, const int16_t* ys, int32_t count, int32_t dx, int32_t dy, int32_t color,
                  int32_t lineType, int32_t width);
// An arc in the curve-script pen (colour, line type and width of trends/igraphic.h).
void DRAW_arc(int32_t cx, int32_t cy, int32_t radius, float startAngle, float sweepAngle);
// Text in a box in the colour, aligned by the flags; DRAW_MULTILINE splits it into lines at LF, at
// a backslash followed by 'n' and at CR (CR LF counts once), one font line apart.
void DRAW_textInBox(int32_t color, const char* text, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t flags);

// ---- Page ----
// Fills the page area (set_width/set_height, else the page size) with the background colour.
void DRAW_clearScreen();
// The page background colour; a change repaints the window unless bg_color is configured.
void DRAW_setBackground(int32_t color);
// Current font := the entry, or the default font for none; realised in the drawing DC.
void DRAW_selectFont(const FontEntry* entry);
// The page's logical size (ignored once the page area's frame page fixed it).
void DRAW_setScreenSize(int32_t width, int32_t height);
// White background, the memory bitmap made when a window surface exists, filled white, default font.
void DRAW_clearToWhite();
// Keeps the transition text (at most 9 characters) for the next presentation: first letter the
// kind ('U', 'D', 'L', 'R'), second the style ('P' push, 'T' wipe, else slide-in).
void DRAW_setPageTransition(const char* text);
