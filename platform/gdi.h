// Stands in for: Win32 GDI (memory DCs, bitmaps, pens, brushes, fonts, SetPixel, LineTo, Polyline, AngleArc, FillRect, RoundRect, Ellipse, Pie, Polygon, SetROP2 R2_NOT, DrawTextW, GetCharWidth32W, BitBlt, StretchBlt, AlphaBlend, TransparentBlt, clip rectangles).
//
// The drawing layer under the graphics port. Bitmaps are QImages (Format_RGB32, or
// Format_ARGB32_Premultiplied for images with an alpha channel); device contexts hold the drawing
// state that GDI keeps in a DC. Colours cross this layer as 0x00BBGGRR (red in the low byte) and
// PG_NO_COLOR (-1) means "no colour". Rectangles are GDI rectangles: right and bottom are exclusive,
// and filled shapes leave out the right and bottom edge as GDI does. Nothing is antialiased.
//
// Results: 1 done, 0 nothing drawn (no bitmap selected, empty or clipped away, no colour), negative
// for a refused argument. Every call is for one thread at a time per DC (the engine thread).
#pragma once

#include <cstdint>

class QFont;
class QImage;

constexpr int32_t PG_NO_COLOR = -1;

// Bitmaps larger than this are refused (the memory bitmap of a page, images of a project).
constexpr int32_t PG_MAX_BITMAP_SIDE = 16384;
constexpr int64_t PG_MAX_BITMAP_PIXELS = int64_t(1) << 26;

// Pen styles: the page format's line types, numbered like GDI's pen styles. Cosmetic dash patterns
// in pixels: dash 18 on 6 off; dot 3 on 3 off; dash-dot 9, 6, 3, 6; dash-dot-dot 9, 3, 3, 3, 3, 3.
enum : int32_t {
    PG_PS_SOLID = 0,
    PG_PS_DASH = 1,
    PG_PS_DOT = 2,
    PG_PS_DASHDOT = 3,
    PG_PS_DASHDOTDOT = 4,
    PG_PS_NULL = 8,
};

// DrawText flags (the values of the GDI flags the pages use).
enum : uint32_t {
    PG_DT_LEFT = 0x0,
    PG_DT_TOP = 0x0,
    PG_DT_CENTER = 0x1,
    PG_DT_RIGHT = 0x2,
    PG_DT_VCENTER = 0x4,
    PG_DT_BOTTOM = 0x8,
    PG_DT_SINGLELINE = 0x20,
    PG_DT_NOCLIP = 0x100,
    PG_DT_NOPREFIX = 0x800,
};

// Font style bits (those of the project's font entries).
enum : int32_t {
    PG_FONT_BOLD = 1,
    PG_FONT_ITALIC = 2,
    PG_FONT_UNDERLINE = 4,
    PG_FONT_STRIKEOUT = 8,
};

enum : int32_t { PG_BK_TRANSPARENT = 1, PG_BK_OPAQUE = 2 };
enum : int32_t { PG_ROP_COPY = 13, PG_ROP_NOT = 6 };  // SetROP2 codes R2_COPYPEN and R2_NOT

struct PG_Point {
    int32_t x;
    int32_t y;
};

struct PG_Rect {
    int32_t left;
    int32_t top;
    int32_t right;   // exclusive
    int32_t bottom;  // exclusive
};

// A pen is a plain record copied into the DC: no object to create or delete.
// Width 0 or 1 is a one-pixel (cosmetic) pen; styles other than solid apply to one-pixel pens.
struct PG_Pen {
    int32_t style;
    int32_t width;
    int32_t color;
};

// A solid brush; PG_NO_COLOR is the hollow brush.
struct PG_Brush {
    int32_t color;
};

// A font request: cellHeight is the GDI cell height in pixels (ascent + descent, a positive
// LOGFONT height); face is resolved through fontconfig (empty means "Arial").
struct PG_FontSpec {
    int32_t cellHeight;
    int32_t style;  // PG_FONT_* bits
    char face[32];
};

struct PG_FontMetrics {
    int32_t cellHeight;  // ascent + descent
    int32_t ascent;
    int32_t descent;
    float pixelSize;     // the Qt pixel size chosen for the cell height (in sixteenths)
};

struct PG_Bitmap;
struct PG_Dc;
struct PG_Font;

// ---- Pixels and colours ----
uint32_t PG_colorToPixel(int32_t color);  // 0x00BBGGRR -> 0xFFRRGGBB
int32_t PG_pixelToColor(uint32_t pixel);  // 0x..RRGGBB -> 0x00BBGGRR

// ---- Bitmaps ----
// A black bitmap; alpha != 0 gives one with a premultiplied alpha channel (all transparent).
// Null when the size is not positive, above the limits, or the memory cannot be had.
PG_Bitmap* PG_createBitmap(int32_t width, int32_t height, int alpha);
// A copy of a decoded image (alpha kept, premultiplied). Null as above.
PG_Bitmap* PG_createBitmapFromImage(const QImage& image);
// 1 deleted, 0 refused while the bitmap is selected into a DC (as GDI refuses), null is 0.
int PG_deleteBitmap(PG_Bitmap* bitmap);
int32_t PG_bitmapWidth(const PG_Bitmap* bitmap);
int32_t PG_bitmapHeight(const PG_Bitmap* bitmap);
int PG_bitmapHasAlpha(const PG_Bitmap* bitmap);
// The pixel words (0xAARRGGBB, rows top-down); stride in pixels. Null for no bitmap.
uint32_t* PG_bitmapBits(PG_Bitmap* bitmap, int32_t* stride);
const uint32_t* PG_bitmapConstBits(const PG_Bitmap* bitmap, int32_t* stride);
// The image behind the bitmap, for printing and capture on the window thread while the engine is parked.
const QImage* PG_bitmapImage(const PG_Bitmap* bitmap);

// ---- Device contexts ----
PG_Dc* PG_createDc();
void PG_deleteDc(PG_Dc* dc);  // the selected bitmap stays (deselected)
// Selects a bitmap (or none: null) and gives the one it replaces in *previous (may be null).
// A bitmap is selected into one DC at a time: selecting one that another DC holds is refused (0).
int PG_selectBitmap(PG_Dc* dc, PG_Bitmap* bitmap, PG_Bitmap** previous = nullptr);
PG_Bitmap* PG_dcBitmap(const PG_Dc* dc);
void PG_selectPen(PG_Dc* dc, const PG_Pen* pen);        // null: the black one-pixel pen
void PG_selectBrush(PG_Dc* dc, const PG_Brush* brush);  // null: the hollow brush
PG_Font* PG_selectFont(PG_Dc* dc, PG_Font* font);       // returns the replaced font (may be null)
int32_t PG_setTextColor(PG_Dc* dc, int32_t color);      // returns the previous colour
int32_t PG_setBkColor(PG_Dc* dc, int32_t color);
int32_t PG_setBkMode(PG_Dc* dc, int32_t mode);          // PG_BK_*; opaque fills behind text
int32_t PG_setRop2(PG_Dc* dc, int32_t rop);             // PG_ROP_*; applies to lines
// Clip rectangle (null: none). Drawing is always clipped to the bitmap as well.
void PG_setClipRect(PG_Dc* dc, const PG_Rect* rect);
int PG_getClipRect(const PG_Dc* dc, PG_Rect* rect);      // 1 and the rectangle, 0 none

// ---- Drawing ----
int PG_setPixel(PG_Dc* dc, int32_t x, int32_t y, int32_t color);
int32_t PG_getPixel(const PG_Dc* dc, int32_t x, int32_t y);  // PG_NO_COLOR outside the bitmap
void PG_moveTo(PG_Dc* dc, int32_t x, int32_t y, PG_Point* previous = nullptr);
// A line from the current position to (x, y) in the selected pen, without its last pixel (GDI).
int PG_lineTo(PG_Dc* dc, int32_t x, int32_t y);
// Segments from point to point, each without its last pixel; the current position is unchanged.
int PG_polyline(PG_Dc* dc, const PG_Point* points, int32_t count);
// Fills [left, right) x [top, bottom) with the brush (its colour; hollow fills nothing).
int PG_fillRect(PG_Dc* dc, const PG_Rect* rect, const PG_Brush* brush);
// Shapes in the bounding box [left, right) x [top, bottom), outlined with the pen, filled with the brush.
int PG_ellipse(PG_Dc* dc, int32_t left, int32_t top, int32_t right, int32_t bottom);
int PG_roundRect(PG_Dc* dc, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t cornerWidth,
                 int32_t cornerHeight);
int PG_polygon(PG_Dc* dc, const PG_Point* points, int32_t count);
// Angles in degrees, counter-clockwise from the positive x axis (y grows downwards).
// AngleArc: a line from the current position to the arc's start, then the arc; the current
// position becomes the arc's end.
int PG_angleArc(PG_Dc* dc, int32_t cx, int32_t cy, int32_t radius, float startDeg, float sweepDeg);
int PG_pie(PG_Dc* dc, int32_t left, int32_t top, int32_t right, int32_t bottom, float startDeg, float sweepDeg);
// Inverts every pixel of the one-pixel frame of (x, y, w, h) exactly once, corners included.
int PG_notFrame(PG_Dc* dc, int32_t x, int32_t y, int32_t w, int32_t h);

// ---- Fonts and text ----
// Fonts are realised once per distinct request and kept for the run; PG_createFont of an equal
// request returns the same font. The Qt pixel size (in sixteenths of a pixel) is the largest one
// whose ascent + descent does not exceed the cell height; for the metric twins of Arial, Times New
// Roman and Courier New that is nearly always exactly the cell. Null for a cell height outside 1..1000.
PG_Font* PG_createFont(const PG_FontSpec* spec);
// The Qt font that the request is realised as (the face, style and pixel size PG_createFont picks),
// made on the calling thread for a widget of that thread. 1, or 0 for a cell height outside 1..1000.
int PG_realiseQFont(const PG_FontSpec* spec, QFont* out);
// 1 released, 0 refused while selected into a DC. Kept fonts stay for the run.
int PG_deleteFont(PG_Font* font);
int PG_fontMetrics(const PG_Font* font, PG_FontMetrics* metrics);
// Advance width of one character in pixels (GetCharWidth32W); -1 without a font.
int32_t PG_charWidth(const PG_Font* font, uint32_t codepoint);
// Width (sum of the character widths) and height (the cell height) of a UTF-8 text; length -1
// means NUL-terminated. Invalid UTF-8 bytes count as U+FFFD.
int PG_textExtent(const PG_Font* font, const char* utf8, int32_t length, int32_t* width, int32_t* height);
// One line of UTF-8 text in the rectangle with the DC's font and text colour, aligned by the
// PG_DT_* flags (left/centre/right, top/vertical centre/bottom), clipped to the rectangle unless
// PG_DT_NOCLIP. Texts longer than PG_TEXT_MAX characters are cut.
constexpr int32_t PG_TEXT_MAX = 1024;
int PG_drawText(PG_Dc* dc, const char* utf8, int32_t length, const PG_Rect* rect, uint32_t flags);

// ---- Blits (destination clipped to the DC; source clipped to its bitmap) ----
int PG_bitBlt(PG_Dc* dst, int32_t x, int32_t y, int32_t w, int32_t h, const PG_Bitmap* src, int32_t sx, int32_t sy);
// Nearest-pixel stretch of the source rectangle onto the destination rectangle.
int PG_stretchBlt(PG_Dc* dst, int32_t x, int32_t y, int32_t w, int32_t h, const PG_Bitmap* src, int32_t sx,
                  int32_t sy, int32_t sw, int32_t sh);
// AlphaBlend: the source is premultiplied; constant alpha 0..255; perPixel uses the source's alpha.
int PG_alphaBlend(PG_Dc* dst, int32_t x, int32_t y, int32_t w, int32_t h, const PG_Bitmap* src, int32_t sx,
                  int32_t sy, int32_t sw, int32_t sh, int32_t constantAlpha, int perPixel);
// TransparentBlt: source pixels of the key colour (0x00BBGGRR) leave the destination as it is.
int PG_transparentBlt(PG_Dc* dst, int32_t x, int32_t y, int32_t w, int32_t h, const PG_Bitmap* src, int32_t sx,
                      int32_t sy, int32_t sw, int32_t sh, int32_t keyColor);
