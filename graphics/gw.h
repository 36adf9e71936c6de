// Graphics port and presentation (GW_, GDW_).
//
// Every page is drawn into a memory bitmap selected into the memory DC (platform/gdi) of the page's
// size; at the end of each redraw the finished bitmap is copied into the window surface that the
// view publishes (platform/window), optionally with a page transition. This module owns the one
// GraphicsState: drawing targets, page and bitmap size, the cached pen, brush and font, the colour
// caches and the display facts. The drawing primitives (graphics/draw.h) draw on its drawing DC with
// the tools cached here; the font table (graphics/font.h) hands out the entries GW_SelectFont
// realises.
//
// Engine thread only, except the words marked "window thread" below and the capture, which the
// window thread may run while the engine is parked.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/gdi.h"

struct FontEntry;
struct ImageCacheEntry;

// A rectangle in page pixels, as painters hand it to GW_FlushRect.
struct GW_Rect {
    int16_t x, y, w, h;
};

// A screen pixel format: per channel (0 red, 1 green, 2 blue) the mask of the pixel word, the number
// of zero bits below it and the number of levels (2 to the power of the mask's width).
struct GW_PixelFormat {
    uint32_t mask[3];
    int32_t shift[3];
    uint64_t levels[3];
};

// One level of drawing redirected into an image: the image's DC, the drawing DC it replaced and the
// bitmap the image DC held before the image's bitmap.
struct GW_ImageDrawLevel {
    PG_Dc* dc;
    PG_Dc* previousDc;
    PG_Bitmap* previousBitmap;
};

#define GW_TEQ_READ_SLOTS 5
#define GW_TRANSITION_SIZE 10

struct GraphicsState {
    // Drawing targets.
    PG_Dc* drawDc;              // where every primitive draws: memDc, or an image's DC while redirected
    PG_Dc* memDc;               // the memory DC, null until GW_CreateVirtualHDC
    PG_Bitmap* memBitmap;       // the page image selected into memDc
    PG_Bitmap* replacedBitmap;  // what memDc held before memBitmap
    int32_t memDcReady;         // 1 after a successful GW_CreateVirtualHDC, 0 after GDW_ClearAll
    PG_Dc* screenDc;            // the reference DC, taken once, kept until GDW_ClearAll

    // Sizes.
    int32_t bitmapWidth, bitmapHeight; // size of the memory bitmap
    int32_t pageWidth, pageHeight;     // the page's logical size (DRAW_setScreenSize)
    int32_t screenWidth, screenHeight; // display size in pixels
    int32_t bitsPerPixel, bytesPerPixel;

    int32_t backgroundColor;    // page background, 0x00BBGGRR

    // Fonts. defaultFont and overlayFont are the port's own {12, 0, "Arial"} entries.
    const FontEntry* defaultFont;
    const FontEntry* overlayFont;
    const FontEntry* currentFont;       // the entry GW_SelectFont realises
    const FontEntry* lastRealisedFont;  // the entry the font handle was made from

    // Cached tools. Pens and brushes are plain records of the drawing layer; the caches say whether
    // one exists and its colour (-1 none).
    int32_t penValid;
    int32_t penColor;
    PG_Pen pen;                 // the cached pen; code that selects a pen of its own selects this back
    int32_t brushValid;
    int32_t brushColor;
    PG_Brush brush;             // the brush GW_SetBrushColor made, passed to the fill calls
    PG_Font* font;              // the realised font selected into drawDc
    PG_Font* oldFont;           // what it replaced there
    int32_t currentColor;       // colour of fill and outline primitives and of text, -1 none
    int32_t fontFailureCount;   // failed font releases

    // Drawing into an image's bitmap: -1 none, 0 or 1 while redirected.
    int32_t imageDrawDepth;
    GW_ImageDrawLevel imageDrawStack[2];

    GW_PixelFormat pixelFormat; // the screen format, probed with the first memory DC

    // Page transition: the text DRAW_setPageTransition keeps (at most 9 characters) and the
    // pending pointer the next presentation consumes (null none).
    char transitionText[GW_TRANSITION_SIZE];
    const char* pendingTransition;

    uint32_t frameCounter;      // presentations since the memory DC was made
    int32_t cachePurgeRequest;  // set by the image cache when it passes its byte budget

    // Per-page timing (the timing switch is g_cfg.debug_level2: 1 load times, 2 also redraw times).
    uint32_t redrawStartTick;
    uint32_t beforeCopyTick;
    uint32_t afterCopyTick;
    int32_t loadStarted;        // a page load started and its lines are not written yet
    uint32_t loadStartTick;
    int32_t loadPainterCount;   // painters made since the load started
    uint32_t teqReadStartTick;  // noted by the TEQ loader before each parse
    int32_t teqReadCount;       // reads recorded for the page
    uint32_t teqReadMs[GW_TEQ_READ_SLOTS];

    // Window thread: the main frame's full-screen flag and the view's update request (at its next
    // paint the view lets its scroll sizes follow the page size and clears it).
    std::atomic<int32_t> fullScreen;
    std::atomic<int32_t> viewUpdate;
};

// The one graphics state.
GraphicsState* GW_state();
// Tests: releases everything and puts the state back to its start values.
void GW_testReset();

// ---- Memory surface and tools ----
// The reference DC (the screen), taken on first use.
PG_Dc* GW_GetScreenDC();
// Makes the memory DC and bitmap of the bitmap size; requests a full redraw.
void GW_CreateVirtualHDC();
// Releases tools, bitmap and memory DC.
void GDW_ClearAll();
// Releases pen, brush and font from the drawing DC and resets the colour caches.
void GDW_ReleaseTools();
// A one-pixel solid pen of the colour in the drawing DC (kept while the colour stays).
void GW_SetPenColor(int32_t color);
// A solid brush of the current colour, for the fill calls; null without a drawing DC.
const PG_Brush* GW_SetBrushColor();
// Makes the current font the font of the drawing DC (again only when the entry changed).
void GW_SelectFont();

// ---- Placement and the redraw frame ----
// Page coordinates of the window's top-left corner: scroll position + centre offset.
void GW_GetViewOrigin(PG_Point* origin);
// Adds the full-screen alignment offset of the page inside the screen.
void GW_GetCenterOffset(int32_t* x, int32_t* y);
void GW_BeginRedraw();
void GW_EndRedraw();
// Copies a rectangle of the memory bitmap to the window at once.
void GW_FlushRect(const GW_Rect* rect);
// View update request, window invalidated, memory DC released.
void GW_InvalidateView();
// Asks for a repaint of the view: 1 asked, 0 no window (or the page area's frame page owns it).
int GW_InvalidateWindow();
// The loading_msg indicator.
void GW_DrawLoadingIndicator();
// The whole-page "Trying to connect..." screen.
void GW_ShowTryingToConnect();

// ---- Frames ----
// Inverted one-pixel rectangle; drawing it twice restores the pixels.
void GW_DrawXorFrame(PG_Dc* dc, int32_t x, int32_t y, int32_t w, int32_t h);
// XOR frame on the memory DC (onWindow 0), or on the window when it lies inside the visible page.
void GW_DrawFocusFrame(int32_t x, int32_t y, int32_t w, int32_t h, int32_t onWindow);

// ---- Drawing into an image's bitmap (two levels; begins and ends always balance) ----
// 1 redirected, 0 refused.
int GW_BeginImageDraw(ImageCacheEntry* entry);
void GW_EndImageDraw(ImageCacheEntry* entry, int32_t copy);
void GW_FillImage(ImageCacheEntry* entry, int32_t color);

// ---- Display facts and pixel format ----
void GW_InitDisplayInfo();
void GW_ReadDisplayCaps();
void GW_ProbePixelFormat();
// Start-up values kept for the log header.
int GW_getScreenWidth();
int GW_getScreenHeight();
int GW_getBitsPerPixel();
// Shift (zero bits below the mask) and levels (2^width); a zero mask gives shift 0 and level 1.
void GW_MaskShift(uint32_t mask, int32_t* shift, uint64_t* levels);
// Fills the shifts and levels of a format from its masks.
void GW_SetPixelFormat(GW_PixelFormat* format, uint32_t red, uint32_t green, uint32_t blue);
uint32_t GW_RgbToPixelIn(const GW_PixelFormat* format, int32_t color);
void GW_PixelToRgbIn(const GW_PixelFormat* format, int32_t bitsPerPixel, uint32_t pixel, uint8_t* red,
                     uint8_t* green, uint8_t* blue);
// The same in the screen's format.
uint32_t GW_RgbToPixel(int32_t color);
void GW_PixelToRgb(uint32_t pixel, uint8_t* red, uint8_t* green, uint8_t* blue);

// ---- Capture to a BMP file ----
#define GW_BMP_HEADER_SIZE 54
// Bytes of one stored row: ((width x depth + 31) / 32) x 4.
int64_t GW_BmpRowSize(int32_t width, int32_t depth);
// The 54-byte file and info header. 1, or 0 for a size the format cannot hold.
int GW_BmpHeader(uint8_t* header, int32_t width, int32_t height, int32_t depth);
// One stored row of depth 24 from 0x..RRGGBB pixel words (blue, green, red kept); the rest zero.
void GW_BmpRow24(uint8_t* row, int64_t rowSize, const uint32_t* pixels, int32_t count);
// One stored row of depth 16 from 16-bit screen words, decoded in the format and stored as 5-5-5
// (red << 10 | green << 5 | blue, each channel's top five bits); the rest zero.
void GW_BmpRow16(uint8_t* row, int64_t rowSize, const uint16_t* pixels, int32_t count,
                 const GW_PixelFormat* format);
// Writes the page image to a BMP file; without a name one is asked for. 1 written, 0 not.
int GW_CaptureToBmp(const char* fileName);

// ---- Timing log and overlay ----
// A page load starts: the timing counters are reset and, with the timing switch on, the start
// tick stored.
void GW_StartPageTiming();
// Records the TEQ read that began at teqReadStartTick.
void GW_TimeTeqRead();
void GW_LogPageTiming();
void GW_DrawPerfOverlay();
