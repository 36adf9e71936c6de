// Graphics port and presentation (GW_, GDW_).
#include "graphics/gw.h"

#include <bit>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/objects/ob.h"
#include "engine/values/co.h"
#include "engine/values/ppo.h"
#include "engine/view/vm.h"
#include "graphics/draw.h"
#include "graphics/font.h"
#include "graphics/img.h"
#include "platform/os.h"
#include "platform/window.h"
#include "runtime/cfg_file.h"
#include "runtime/cfg_keys.h"
#include "runtime/err.h"
#include "runtime/log.h"
#include "runtime/str.h"
#include "shell/win.h"

// Qt last: its keyword macros (slots, signals) would clash with names in the headers above.
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QThread>

namespace {

// The one state shared by the whole port. GW_state hands out its address, and resetState rebuilds
// it in place, so that address stays valid.
GraphicsState s_g;
// The port's own entries: the default font of each redraw and the overlay font.
FontEntry s_defaultFont;
// Kept apart from the default font although both hold the same values: GW_SelectFont compares
// entry addresses, so a change between the two realises the font anew.
FontEntry s_overlayFont;
// The display facts were read with the first memory DC of the run.
int s_displayCapsRead = 0;
// Display facts taken at start-up (the screen is asked on the window thread only).
int32_t s_startScreenWidth = 0;
// GW_ReadDisplayCaps falls back on these when it runs on a thread that may not ask the screen.
int32_t s_startScreenHeight = 0;
// The substitute period shown by the overlay the last time.
int32_t s_overlaySubstitute = 0;

constexpr int kTransitionSteps = 40;
constexpr uint32_t kTransitionMs = 200;

void setArial(FontEntry* entry)
{
    std::memset(entry, 0, sizeof *entry);
    entry->size = 12;
    entry->style = 0;
    STR_copyMax("Arial", static_cast<int>(sizeof entry->name), entry->name);
}

void resetState()
{
    // The state is destroyed and constructed again at the same address rather than assigned,
    // because fullScreen is an atomic and a type with such a member has no default copy
    // assignment.
    s_g.~GraphicsState();
    new (&s_g) GraphicsState();
    GraphicsState& g = s_g;
    g.drawDc = nullptr;
    g.memDc = nullptr;
    g.memBitmap = nullptr;
    g.replacedBitmap = nullptr;
    g.memDcReady = 0;
    g.screenDc = nullptr;
    g.bitmapWidth = 0;
    g.bitmapHeight = 0;
    g.pageWidth = 640;
    g.pageHeight = 480;
    g.screenWidth = 640;
    g.screenHeight = 480;
    g.bitsPerPixel = 16;
    g.bytesPerPixel = 2;
    g.backgroundColor = 0xFFFFFF;
    setArial(&s_defaultFont);
    setArial(&s_overlayFont);
    g.defaultFont = &s_defaultFont;
    g.overlayFont = &s_overlayFont;
    g.currentFont = &s_defaultFont;
    g.lastRealisedFont = nullptr;
    // penValid and brushValid say whether the cached tool may be reused. The colour -1 beside them
    // is only a filler.
    g.penValid = 0;
    g.penColor = -1;
    g.pen = PG_Pen{PG_PS_SOLID, 0, PG_NO_COLOR};
    g.brushValid = 0;
    g.brushColor = -1;
    g.brush = PG_Brush{PG_NO_COLOR};
    g.font = nullptr;
    g.oldFont = nullptr;
    g.currentColor = -1;
    g.fontFailureCount = 0;
    // -1 means that no image is being drawn; the first GW_BeginImageDraw raises the depth to 0,
    // which is also the index of its stack slot.
    g.imageDrawDepth = -1;
    std::memset(g.imageDrawStack, 0, sizeof g.imageDrawStack);
    // Until the probe runs: the masks of the 32-bit surfaces.
    GW_SetPixelFormat(&g.pixelFormat, 0xFF0000, 0xFF00, 0xFF);
    std::memset(g.transitionText, 0, sizeof g.transitionText);
    g.pendingTransition = nullptr;
    g.frameCounter = 0;
    g.cachePurgeRequest = 0;
    g.redrawStartTick = 0;
    g.beforeCopyTick = 0;
    g.afterCopyTick = 0;
    g.loadStarted = 0;
    g.loadStartTick = 0;
    g.loadPainterCount = 0;
    g.teqReadStartTick = 0;
    g.teqReadCount = 0;
    std::memset(g.teqReadMs, 0, sizeof g.teqReadMs);
    g.fullScreen = 0;
    g.viewUpdate = 0;
}

// Runs the reset during static initialisation. It has to stay below s_g and the fonts, since
// variables with dynamic initialisation in one source file are set up in the order they are
// written.
const int s_stateReady = (resetState(), 1);

// Keeps the low 32 bits of the pointer, enough to tell handles apart in a "%x" log line but not to
// get the pointer back.
int32_t handleWord(const void* handle)
{
    return static_cast<int32_t>(reinterpret_cast<uintptr_t>(handle));
}

// Also 0 when no application object exists yet.
int onGuiThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// The primary screen's size, asked on the window thread only. 1 when known.
int askScreenSize(int32_t* width, int32_t* height)
{
    // A plain QCoreApplication has no screens, so the cast must succeed before primaryScreen is
    // asked.
    if (!onGuiThread() || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return 0;
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return 0;
    QRect geometry = screen->geometry();
    if (geometry.width() <= 0 || geometry.height() <= 0)
        return 0;
    *width = geometry.width();
    *height = geometry.height();
    return 1;
}

// A copy into the window counts as failed only when the window surface went away; a copy that
// lies outside the surface is done (as a clipped blit is).
int windowCopyOk(int result)
{
    return result > 0 || PW_hasSurface();
}

// Plays only the steps before the last. The complete copy that GW_EndRedraw makes afterwards shows
// the finished page, so leaving early at any point still ends with the right picture. U and D copy
// the page at once, and an unknown kind does nothing.
void playTransition(char kind, char style, int32_t ox, int32_t oy)
{
    GraphicsState& g = s_g;
    if (kind == 'U' || kind == 'D') {
        PW_present(g.memBitmap, 0, 0, g.bitmapWidth, g.bitmapHeight, -ox, -oy);
        return;
    }
    if (kind != 'L' && kind != 'R')
        return;
    const int32_t W = g.bitmapWidth;
    const int32_t H = g.bitmapHeight;
    // c is the strip width of one step: a 640 pixel bitmap gives 640 / 40 = 16, and after k steps
    // s = k * 16 columns of the new page are visible.
    int32_t c = W / kTransitionSteps;
    int32_t steps = kTransitionSteps;
    uint32_t pause = 0;
    const uint32_t t0 = POS_ticks();
    for (int32_t k = 1; k < steps; k++) {
        const int32_t s = k * c;
        int ok;
        if (style == 'T') {
            // Both directions wipe in from the left edge.
            ok = windowCopyOk(PW_present(g.memBitmap, 0, 0, s, H, -ox, -oy));
        } else if (kind == 'L') {
            // P also pushes the old picture along. With W 640, c 16 and k = 2, the 608 columns
            // from x 16 move to x 0, then columns 0 to 31 of the new page fill the window from x
            // 608.
            if (style == 'P')
                ok = windowCopyOk(PW_moveRect(-ox + c, -oy, W - s, H, -ox, -oy)) &&
                     windowCopyOk(PW_present(g.memBitmap, 0, 0, s, H, -ox + W - s, -oy));
            else
                ok = windowCopyOk(PW_present(g.memBitmap, 0, 0, s, H, -ox + W - s, -oy));
        } else {
            // The mirror case: for k = 2 the old picture moves from x 16 to x 32, and the last 32
            // columns of the new page appear at the left edge. The move must come first, as the
            // copy covers part of its source.
            if (style == 'P')
                ok = windowCopyOk(PW_moveRect(-ox + (k - 1) * c, -oy, W - s, H, -ox + s, -oy)) &&
                     windowCopyOk(PW_present(g.memBitmap, W - s, 0, s, H, -ox, -oy));
            else
                ok = windowCopyOk(PW_present(g.memBitmap, W - s, 0, s, H, -ox, -oy));
        }
        if (!ok)
            break;
        if (k == 1) {
            // Fit the animation to about 200 ms: wider strips when the copy is slow, none at all
            // when one step takes longer than that.
            uint32_t d = POS_ticks() - t0;
            // d = 10 ms gives 10 * 40 = 400, so steps drops to 200 / 10 = 20 and c grows to 32 for
            // a 640 pixel bitmap. d cannot be 0 in this branch, so the division holds.
            if (static_cast<uint64_t>(d) * static_cast<uint64_t>(steps) >= kTransitionMs) {
                steps = static_cast<int32_t>(kTransitionMs / d);
                if (steps == 0)
                    break;
                c = W / steps;
            } else {
                // Reached only while d * 40 is below 200, so d is at most 4 and the unsigned
                // subtraction cannot wrap: d = 3 gives a pause of 5 - 3 = 2 ms.
                pause = kTransitionMs / static_cast<uint32_t>(steps) - d;
            }
        }
        POS_sleep(pause);
    }
}

int32_t debugBoxLevel()
{
    const char* text = CO_getValue("CV_DebugBoxLevel");
    if (!text)
        return 0;
    // from_chars leaves this 0 when the text does not start with a number or the number does not
    // fit. It stops at the first other character, so "2x" gives 2.
    int32_t value = 0;
    const char* end = text + std::strlen(text);
    std::from_chars(text, end, value);
    return value;
}

// ---- Capture ----

// Where the page's pixels come from: 32-bit words 0x..RRGGBB, rows top-down, and the position of
// the page's top-left pixel in them.
struct CaptureSource {
    // Borrowed from the memory bitmap or the front image; writeCapture only reads it and frees
    // nothing of it.
    const uint8_t* bits;
    int64_t bytesPerLine;
    int32_t width, height;
    int32_t pageX, pageY;
};

// The page size, depth and format are copied in when the job is made, so the callback that runs
// under the front buffer's lock does not need the shared state for them.
struct CaptureJob {
    const char* fileName;
    int32_t width, height;  // the page region
    int32_t screenDepth;
    GW_PixelFormat format;
    int result;
};

int writeCapture(const CaptureJob& job, const CaptureSource& src)
{
    // GW_BmpHeader accepts only 16 and 24 bits, so the 32-bit screen is saved as 24-bit without
    // its top byte.
    const int32_t depth = job.screenDepth == 32 ? 24 : job.screenDepth;
    uint8_t header[GW_BMP_HEADER_SIZE];
    if (!GW_BmpHeader(header, job.width, job.height, depth))
        return 0;
    const int64_t rowSize = GW_BmpRowSize(job.width, depth);
    const size_t width = static_cast<size_t>(job.width);
    uint8_t* row = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(rowSize)));
    uint32_t* pixels = static_cast<uint32_t*>(std::malloc(width * sizeof(uint32_t)));
    uint16_t* words = depth == 16 ? static_cast<uint16_t*>(std::malloc(width * sizeof(uint16_t))) : nullptr;
    FILE* file = nullptr;
    // Any allocation may fail. The common exit frees all three, which is harmless for null
    // pointers, and the file is not created unless all needed buffers exist.
    int ok = row && pixels && (depth != 16 || words);
    if (ok) {
        file = std::fopen(job.fileName, "wb");
        ok = file != nullptr;
    }
    if (ok)
        ok = std::fwrite(header, 1, sizeof header, file) == sizeof header;
    // Rows bottom-up; pixels outside the source are written as zero.
    for (int32_t r = job.height - 1; ok && r >= 0; r--) {
        std::memset(pixels, 0, width * sizeof(uint32_t));
        int64_t sy = static_cast<int64_t>(src.pageY) + r;
        if (sy >= 0 && sy < src.height) {
            const uint32_t* line = reinterpret_cast<const uint32_t*>(src.bits + sy * src.bytesPerLine);
            // first and last clip the page columns to the source. With pageX -5, a source 100 wide
            // and a page 200 wide, columns 5 to 104 are copied from source columns 0 to 99 and the
            // others stay zero. A page wholly outside leaves the loop empty.
            int64_t first = src.pageX < 0 ? -static_cast<int64_t>(src.pageX) : 0;
            int64_t last = static_cast<int64_t>(src.width) - src.pageX;  // exclusive, in page columns
            if (last > job.width)
                last = job.width;
            for (int64_t x = first; x < last; x++)
                pixels[x] = line[x + src.pageX];
        }
        if (depth == 16) {
            // The 16-bit screen words of these pixels, as a DIB section of that depth holds them.
            for (size_t x = 0; x < width; x++)
                words[x] = static_cast<uint16_t>(GW_RgbToPixelIn(&job.format, PG_pixelToColor(pixels[x])));
            GW_BmpRow16(row, rowSize, words, job.width, &job.format);
        } else {
            GW_BmpRow24(row, rowSize, pixels, job.width);
        }
        ok = std::fwrite(row, 1, static_cast<size_t>(rowSize), file) == static_cast<size_t>(rowSize);
    }
    // Buffered data may be written only now, so a failing fclose makes the whole capture fail.
    if (file && std::fclose(file) != 0)
        ok = 0;
    std::free(words);
    std::free(pixels);
    std::free(row);
    return ok;
}

void captureFromFront(const QImage& front, void* user)
{
    CaptureJob* job = static_cast<CaptureJob*>(user);
    PG_Point origin;
    GW_GetViewOrigin(&origin);
    // The origin is the page position at the window's top-left corner, so the page starts at minus
    // the origin. With the view scrolled by 100 columns pageX is -100, and the first 100 page
    // columns come out as zero.
    CaptureSource src{front.constBits(), front.bytesPerLine(), front.width(), front.height(), -origin.x, -origin.y};
    job->result = writeCapture(*job, src);
}

struct CaptureName {
    char defaultName[300];
    char name[1024];
    int answered;
};

// Runs on the window thread through PW_runOnGui. The question lies on the stack of
// GW_CaptureToBmp, which reads the answer when that call returns.
void askCaptureName(void* user)
{
    CaptureName* question = static_cast<CaptureName*>(user);
    question->answered = WIN_askCaptureFileName(question->defaultName, question->name, sizeof question->name);
}

}  // namespace

GraphicsState* GW_state()
{
    return &s_g;
}

void GW_testReset()
{
    GraphicsState& g = s_g;
    // Open image levels are ended first, while the memory DC they return to still exists. Each
    // call lowers the depth by one, so the loop ends at -1.
    while (g.imageDrawDepth >= 0)
        GW_EndImageDraw(nullptr, 0);
    GDW_ClearAll();
    resetState();
    s_displayCapsRead = 0;
    s_startScreenWidth = 0;
    s_startScreenHeight = 0;
    s_overlaySubstitute = 0;
}

// ------------------------------------------------------------------ memory surface and tools

PG_Dc* GW_GetScreenDC()
{
    // There is no device context of the window or the screen to draw against: the reference DC is
    // a DC without a bitmap, taken once.
    if (!s_g.screenDc)
        s_g.screenDc = PG_createDc();
    return s_g.screenDc;
}

void GW_CreateVirtualHDC()
{
    GraphicsState& g = s_g;
    if (g_cfg.debug_level > 1)
        LOG_printStr(0, "GW_CreateVirtualHDC()\n", nullptr);
    // With no page size yet there is nothing to create. The function reports no result; callers
    // test memDc afterwards.
    if (!GW_GetScreenDC() || g.bitmapWidth <= 0 || g.bitmapHeight <= 0)
        return;
    PG_Dc* dc = PG_createDc();
    if (!dc) {
        ERR_printInt("Failed to CreateCompatibleDC(), Err: %lu.\n", 0);
        return;
    }
    if (g_cfg.debug_level > 1) {
        LOG_printInt(0, " (%u x", g.bitmapWidth);
        LOG_printInt(0, " %u)\n", g.bitmapHeight);
    }
    g.frameCounter = 0;
    PG_Bitmap* bitmap = PG_createBitmap(g.bitmapWidth, g.bitmapHeight, 0);
    if (!bitmap) {
        // A null image, or larger than the drawing layer accepts: no memory DC; the next redraw
        // tries again.
        ERR_printInt("Failed to CreateCompatibleBitmap(), Err: %lu.\n", 0);
        LOG_printInt(0, "  width  : %u\n", g.bitmapWidth);
        LOG_printInt(0, "  height : %u\n", g.bitmapHeight);
        LOG_printInt(0, "  bits per pixels: %d\n", g.bitsPerPixel);
        LOG_flush();
        PG_deleteDc(dc);
        return;
    }
    // The bitmap that the DC held before is kept, because GDW_ClearAll has to select it back
    // before it can delete ours.
    PG_selectBitmap(dc, bitmap, &g.replacedBitmap);
    PG_setBkMode(dc, PG_BK_TRANSPARENT);
    g.memDc = dc;
    g.memBitmap = bitmap;
    // While an image is being drawn, drawDc belongs to that image level and must not be redirected
    // to the new memory DC.
    if (g.imageDrawDepth < 0)
        g.drawDc = dc;
    g.memDcReady = 1;
    ViewState* v = VM_view();
    // The new bitmap holds nothing of the page, so a partial redraw would leave gaps.
    v->fullRedraw = 1;
    v->fullRedrawNext = 1;
    if (!s_displayCapsRead) {
        s_displayCapsRead = 1;
        GW_ReadDisplayCaps();
        if (g_cfg.debug_level > 1)
            LOG_printInt(0, "g_bitsPerPixel: %d\n", g.bitsPerPixel);
    }
}

// Must run while drawDc is still the DC on which the tools were selected, which is why the image
// drawing functions call it before they change drawDc. Afterwards the cache is empty, so the next
// pen or font request selects it again on whatever DC is current.
void GDW_ReleaseTools()
{
    GraphicsState& g = s_g;
    if (g.drawDc) {
        PG_selectPen(g.drawDc, nullptr);
        // The font is taken off the DC before it is deleted below.
        if (g.font)
            PG_selectFont(g.drawDc, g.oldFont);
    }
    // Pens and brushes are records of the drawing layer: there is nothing to delete.
    if (g.font && !PG_deleteFont(g.font)) {
        g.fontFailureCount++;
        LOG_printInt(0, "DeleteObject(hFont) failed in GDW_ClearAll(), Error: %lu !\n", 0);
        LOG_printInt(0, " hFont: %x\n", handleWord(g.font));
        LOG_printInt(0, " hFont_err_cnt: %d\n", g.fontFailureCount);
    }
    g.font = nullptr;
    g.oldFont = nullptr;
    g.lastRealisedFont = nullptr;
    g.penValid = 0;
    g.penColor = -1;
    g.brushValid = 0;
    g.brushColor = -1;
}

void GDW_ClearAll()
{
    GraphicsState& g = s_g;
    LOG_printStr(0, "GDW_ClearAll()\n", nullptr);
    if (g.fontFailureCount > 0)
        LOG_printInt(0, " hFont_err_cnt: %d\n", g.fontFailureCount);
    g.memDcReady = 0;
    if (g.memDc) {
        GDW_ReleaseTools();
        // Taking the bitmap out of the DC comes before deleting it, and the tools are released
        // before both.
        PG_selectBitmap(g.memDc, g.replacedBitmap);
        if (!PG_deleteBitmap(g.memBitmap)) {
            LOG_printInt(0, "DeleteObject(hBitmap) failed in GDW_ClearAll(), Error: %lu !\n", 0);
            LOG_printInt(0, " hBitmap: %x\n", handleWord(g.memBitmap));
        }
        PG_deleteDc(g.memDc);
        // Nothing may draw on the released DC: an image level that would return to it returns to none.
        for (GW_ImageDrawLevel& level : g.imageDrawStack)
            if (level.previousDc == g.memDc)
                level.previousDc = nullptr;
        if (g.drawDc == g.memDc)
            g.drawDc = nullptr;
    }
    if (g.screenDc)
        PG_deleteDc(g.screenDc);
    // Null pointers make the next GW_BeginRedraw, GW_SelectFont or GW_ShowTryingToConnect build
    // the surface again.
    g.memDc = nullptr;
    g.screenDc = nullptr;
    g.memBitmap = nullptr;
    g.replacedBitmap = nullptr;
}

void GW_SetPenColor(int32_t color)
{
    GraphicsState& g = s_g;
    if (!g.drawDc)
        return;
    // The flag is tested as well as the colour, because the filler -1 would otherwise match a
    // request for colour -1 right after a release.
    if (g.penValid && g.penColor == color)
        return;
    g.penColor = color;
    g.pen = PG_Pen{PG_PS_SOLID, 0, color};
    PG_selectPen(g.drawDc, &g.pen);
    g.penValid = 1;
}

// The colour comes from currentColor, so that must be set first. The result points into the shared
// state, and a later call with another colour changes the same record; it is null without a draw
// DC.
const PG_Brush* GW_SetBrushColor()
{
    GraphicsState& g = s_g;
    if (!g.drawDc)
        return nullptr;
    if (!g.brushValid || g.brushColor != g.currentColor) {
        g.brushColor = g.currentColor;
        g.brush = PG_Brush{g.currentColor};
        g.brushValid = 1;
    }
    return &g.brush;
}

void GW_SelectFont()
{
    GraphicsState& g = s_g;
    const FontEntry* entry = g.currentFont;
    if (!entry || !entry->name[0])
        return;
    // Compares addresses, not contents. g.font must be set too, so after a failed creation the
    // same entry is tried again.
    if (g.font && entry == g.lastRealisedFont)
        return;
    // Fonts can be asked for before the first redraw, so the memory surface is made here when
    // needed.
    if (!g.memDc) {
        GW_CreateVirtualHDC();
        if (!g.memDc)
            return;
    }
    if (!g.drawDc)
        return;
    g.lastRealisedFont = entry;
    PG_FontSpec spec;
    std::memset(&spec, 0, sizeof spec);
    // The same sum that FONT_lineHeight gives for an entry: size 12 makes a cell 15 pixels high.
    spec.cellHeight = entry->size + 3;
    spec.style = entry->style & (PG_FONT_BOLD | PG_FONT_ITALIC | PG_FONT_UNDERLINE | PG_FONT_STRIKEOUT);
    STR_copyMax(entry->name, static_cast<int>(sizeof spec.face), spec.face);
    // The old font leaves the DC before it is deleted. Both pointers are cleared at once, so a
    // failing PG_createFont leaves no reference to it.
    if (g.font) {
        PG_selectFont(g.drawDc, g.oldFont);
        if (!PG_deleteFont(g.font)) {
            g.fontFailureCount++;
            LOG_printInt(0, "DeleteObject(hFont) failed, Error: %lu !\n", 0);
        }
        g.font = nullptr;
        g.oldFont = nullptr;
    }
    PG_Font* font = PG_createFont(&spec);
    if (!font) {
        if (g_cfg.debug_level > 0) {
            LOG_printInt(0, "Failed to create font, error: %lu\n", 0);
            LOG_printStr(0, " Name : \"%s\"\n", entry->name);
            LOG_printInt(0, " Style: \"%d\"\n", entry->style);
            LOG_printInt(0, " Size : \"%d\"\n", entry->size);
        }
        return;
    }
    g.font = font;
    // Remembers what the DC held before, to be selected back when this font is released or
    // replaced.
    g.oldFont = PG_selectFont(g.drawDc, font);
}

// ------------------------------------------------------------------ placement and the redraw frame

void GW_GetCenterOffset(int32_t* x, int32_t* y)
{
    const GraphicsState& g = s_g;
    if (!g.fullScreen.load())
        return;
    // The values 0 to 8 form a grid read row by row: the column (left, centre, right) is the value
    // modulo 3 and the row (top, middle, bottom) the value divided by 3. 5 therefore means right
    // and middle, and 0 changes nothing.
    const int32_t alignment = g_cfg.view_alignment;
    if (g.pageWidth < g.screenWidth) {
        // The offset is subtracted because an origin below zero moves the page to the right. A 640
        // pixel page centred on a 1024 pixel screen gets 384 / 2 = 192, so x goes from 0 to -192.
        int32_t d = g.screenWidth - g.pageWidth;
        if (alignment == 1 || alignment == 4 || alignment == 7)
            *x -= d >> 1;
        else if (alignment == 2 || alignment == 5 || alignment == 8)
            *x -= d;
    }
    if (g.pageHeight < g.screenHeight) {
        int32_t d = g.screenHeight - g.pageHeight;
        if (alignment == 3 || alignment == 4 || alignment == 5)
            *y -= d >> 1;
        else if (alignment == 6 || alignment == 7 || alignment == 8)
            *y -= d;
    }
}

// Gives the page position shown at the window's top-left corner: scroll position plus alignment. A
// page point p appears in the window at p minus origin, a rule that the copies, the frames and the
// capture share.
void GW_GetViewOrigin(PG_Point* origin)
{
    int32_t x = 0;
    int32_t y = 0;
    PW_scrollPos(&x, &y);
    GW_GetCenterOffset(&x, &y);
    origin->x = x;
    origin->y = y;
}

void GW_BeginRedraw()
{
    GraphicsState& g = s_g;
    ViewState* v = VM_view();
    // A configured size wins over the page's own size, separately for width and height.
    const int32_t wantW = g_cfg.set_width > 0 ? g_cfg.set_width : g.pageWidth;
    const int32_t wantH = g_cfg.set_height > 0 ? g_cfg.set_height : g.pageHeight;
    const int dialog = v->dialogKind != 0;
    if ((wantW != g.bitmapWidth || wantH != g.bitmapHeight) &&
        (!dialog || wantW > g.bitmapWidth || wantH > g.bitmapHeight)) {
        // While a dialog is shown the bitmap only grows, in each direction on its own.
        int32_t newW = dialog && g.bitmapWidth > wantW ? g.bitmapWidth : wantW;
        int32_t newH = dialog && g.bitmapHeight > wantH ? g.bitmapHeight : wantH;
        if (g_cfg.debug_level > 1) {
            LOG_printStr(0, "The dimension of the view has changed\n", nullptr);
            LOG_printInt(0, " (%u x", g.bitmapWidth);
            LOG_printInt(0, " %u) ->", g.bitmapHeight);
            LOG_printInt(0, " (%u x", newW);
            LOG_printInt(0, " %u)\n", newH);
        }
        // Stored before the old surface is dropped, because GW_CreateVirtualHDC further down reads
        // the new size from here.
        g.bitmapWidth = newW;
        g.bitmapHeight = newH;
        GW_InvalidateView();
    }
    if (v->viewCleared) {
        int32_t sx = 0;
        int32_t sy = 0;
        PW_scrollPos(&sx, &sy);
        if (sx != 0 || sy != 0)
            GW_InvalidateView();
    }
    // GW_EndRedraw leaves the overlay font selected as current, so each redraw has to start from
    // the default again.
    g.currentFont = g.defaultFont;
    if (!g.memDc) {
        GW_CreateVirtualHDC();
        if (g.memDc) {
            if (g.bitmapWidth > 0 && g.bitmapHeight > 0) {
                // A fresh bitmap gets the page background first, since painters need not cover the
                // whole area. GW_FillRect takes its colour from currentColor.
                g.currentColor = g.backgroundColor;
                GW_FillRect(0, 0, g.bitmapWidth, g.bitmapHeight);
            }
            GW_SelectFont();
            if (v->loadingShown)
                GW_DrawLoadingIndicator();
        }
    }
    if (g_cfg.debug_level2)
        g.redrawStartTick = POS_ticks();
}

void GW_EndRedraw()
{
    GraphicsState& g = s_g;
    // Without a surface the frame does not count: frameCounter stays, and a purge request or
    // transition waits for a later redraw.
    if (!g.memDc)
        return;
    g.currentFont = g.overlayFont;
    GW_SelectFont();
    if (g_cfg.show_selection) {
        // The focus frame and the timing box are drawn into the memory bitmap, so they must come
        // before the copy to be seen in this frame.
        int32_t focus = OB_table()->focusId;
        if (focus != -1 && OB_CanFocus(focus))
            OB_DrawFocusFrame(focus, 0);
    }
    if (debugBoxLevel() != 0)
        GW_DrawPerfOverlay();
    if (g_cfg.debug_level2)
        g.beforeCopyTick = POS_ticks();
    if (PW_hasSurface()) {
        PG_Point origin;
        GW_GetViewOrigin(&origin);
        const char* transition = g.pendingTransition;
        // Cleared before it is played, so a transition runs for one redraw only. With no window
        // surface it is not reached and stays pending.
        g.pendingTransition = nullptr;
        if (transition && transition[0])
            playTransition(transition[0], transition[1], origin.x, origin.y);
        // Needed after a transition as well, because the animation stops short of the full width.
        int copied = PW_present(g.memBitmap, 0, 0, g.bitmapWidth, g.bitmapHeight, -origin.x, -origin.y);
        if (copied <= 0 && !PW_hasSurface()) {
            // The window surface went away under the copy: the view publishes a new one on its
            // next paint.
            POS_sleep(1000);
            // This drops the memory surface, so the function must return without touching it. The
            // frame is not counted, and a purge request stays set.
            GW_InvalidateView();
            return;
        }
        if (copied < 0) {
            LOG_printInt(0, "BitBlt() failed, error: %d\n", copied);
            return;
        }
        if (g_cfg.debug_level2)
            g.afterCopyTick = POS_ticks();
    }
    WIN_redrawEditFields();
    g.frameCounter++;
    if (g.cachePurgeRequest) {
        // A cache of one image or none is not cleared, yet the request counts as served either
        // way.
        if (IMG_cacheCount() > 1)
            IMG_clearCache();
        g.cachePurgeRequest = 0;
    }
    GW_LogPageTiming();
}

void GW_FlushRect(const GW_Rect* rect)
{
    GraphicsState& g = s_g;
    if (!rect || !g.memDc || !PW_hasSurface())
        return;
    PG_Point origin;
    GW_GetViewOrigin(&origin);
    // The rectangle is in page coordinates, which are also those of the memory bitmap; only the
    // target is shifted. With the view scrolled down by 100, a rectangle at y 150 is copied to
    // window y 50.
    PW_present(g.memBitmap, rect->x, rect->y, rect->w, rect->h, rect->x - origin.x, rect->y - origin.y);
}

void GW_InvalidateView()
{
    if (g_cfg.debug_level > 1)
        LOG_printStr(0, "GW_InvalidateView()\n", nullptr);
    s_g.viewUpdate = 1;
    GW_InvalidateWindow();
    // After this call memDc and the bitmap are gone, so callers must not go on drawing before the
    // surface has been created again.
    if (s_g.memDc)
        GDW_ClearAll();
}

int GW_InvalidateWindow()
{
    // The page area's frame page owns the window's repaints.
    if (g_profile.background_teq[0])
        return 0;
    return PW_invalidate() > 0 ? 1 : 0;
}

void GW_DrawLoadingIndicator()
{
    GraphicsState& g = s_g;
    const BoxSpec& box = g_cfg.loading_msg;
    if (!box.enable || !PW_hasSurface() || !g.memDc)
        return;
    GW_Rect frame;
    // 0 writes the text across the whole bitmap inside a 2 pixel margin, 1 writes it into the
    // configured box, 2 takes the text as an image name, and any other value shows nothing.
    switch (box.second) {
    case 0:
        frame = GW_Rect{2, 2, static_cast<int16_t>(g.bitmapWidth - 4), static_cast<int16_t>(g.bitmapHeight - 4)};
        break;
    case 1:
        frame = GW_Rect{static_cast<int16_t>(box.x), static_cast<int16_t>(box.y), static_cast<int16_t>(box.w),
                        static_cast<int16_t>(box.h)};
        break;
    case 2:
        if (IMG_drawImage(box.text, box.x, box.y, box.w, box.h, 0, 0, 0, 0.0) == 1) {
            frame = GW_Rect{static_cast<int16_t>(box.x), static_cast<int16_t>(box.y), static_cast<int16_t>(box.w),
                            static_cast<int16_t>(box.h)};
            // Only a result of 1 counts as drawn; otherwise the window keeps what it shows.
            GW_FlushRect(&frame);
        }
        return;
    default:
        return;
    }
    // Text is drawn with a filled background here. The transparent mode that GW_CreateVirtualHDC
    // sets has to be restored below, as later drawing on this DC expects it.
    if (g.drawDc)
        PG_setBkMode(g.drawDc, PG_BK_OPAQUE);
    DRAW_textInBox(static_cast<int32_t>(box.colour2), box.text, frame.x, frame.y, frame.w, frame.h,
                   PG_DT_CENTER | PG_DT_VCENTER);
    if (g.drawDc)
        PG_setBkMode(g.drawDc, PG_BK_TRANSPARENT);
    GW_FlushRect(&frame);
}

void GW_ShowTryingToConnect()
{
    GraphicsState& g = s_g;
    static const char kText[] = "Trying to connect...";
    if (!PW_hasSurface())
        return;
    if (g_cfg.debug_level > 1)
        LOG_printStr(0, "%s\n", kText);
    // This can run outside a redraw, so it makes the surface itself and sets font and colour
    // explicitly.
    if (!g.memDc) {
        GW_CreateVirtualHDC();
        if (!g.memDc)
            return;
    }
    g.currentFont = g.defaultFont;
    GW_SelectFont();
    g.currentColor = g.backgroundColor;
    GW_FillRect(0, 0, g.bitmapWidth, g.bitmapHeight);
    GW_Rect frame{2, 2, static_cast<int16_t>(g.bitmapWidth - 4), static_cast<int16_t>(g.bitmapHeight - 4)};
    DRAW_textInBox(0x000000, kText, frame.x, frame.y, frame.w, frame.h, PG_DT_CENTER | PG_DT_VCENTER);
    // Copied at once, without waiting for GW_EndRedraw.
    GW_FlushRect(&frame);
}

// ------------------------------------------------------------------ frames

void GW_DrawXorFrame(PG_Dc* dc, int32_t x, int32_t y, int32_t w, int32_t h)
{
    if (!dc)
        return;
    PG_notFrame(dc, x, y, w, h);
}

void GW_DrawFocusFrame(int32_t x, int32_t y, int32_t w, int32_t h, int32_t onWindow)
{
    GraphicsState& g = s_g;
    if (!g.memDcReady)
        return;
    // The memory bitmap uses page coordinates directly; the window needs the view origin
    // subtracted first.
    if (!onWindow) {
        GW_DrawXorFrame(g.memDc, x, y, w, h);
        return;
    }
    PG_Point origin;
    GW_GetViewOrigin(&origin);
    const int64_t left = static_cast<int64_t>(x) - origin.x;
    const int64_t top = static_cast<int64_t>(y) - origin.y;
    const int32_t limitW = g_cfg.set_width > 0 ? g_cfg.set_width : g.pageWidth;
    const int32_t limitH = g_cfg.set_height > 0 ? g_cfg.set_height : g.pageHeight;
    // A frame that does not fit completely is left out, not clipped. The right edge must stay
    // below the limit: with limitW 640 and w 40, left 599 is accepted and 600 is not. The 64-bit
    // sums cannot overflow.
    if (left < 0 || top < 0 || left + w >= limitW || top + h >= limitH)
        return;
    PW_notFrame(static_cast<int32_t>(left), static_cast<int32_t>(top), w, h);
}

// ------------------------------------------------------------------ drawing into an image

int GW_BeginImageDraw(ImageCacheEntry* entry)
{
    GraphicsState& g = s_g;
    // The depth counts every begin, refused ones too, so that each end undoes exactly one.
    g.imageDrawDepth++;
    // Only depths 0 and 1 have a working slot. A deeper begin is refused, and drawing stays on the
    // DC that was current.
    if (g.imageDrawDepth > 1)
        return 0;
    GW_ImageDrawLevel& level = g.imageDrawStack[g.imageDrawDepth];
    // Cleared before any check, so a refused begin leaves dc null and the matching end only lowers
    // the depth.
    level = GW_ImageDrawLevel{nullptr, nullptr, nullptr};
    if (!g.drawDc || !entry)
        return 0;
    // An entry without a bitmap gets one of its own size. It stays with the entry even if a later
    // step here fails.
    if (!entry->bitmap) {
        entry->bitmap = PG_createBitmap(entry->width, entry->height, 0);
        if (!entry->bitmap)
            return 0;
    }
    PG_Dc* dc = PG_createDc();
    if (!dc)
        return 0;
    if (!PG_selectBitmap(dc, entry->bitmap, &level.previousBitmap)) {
        PG_deleteDc(dc);
        return 0;
    }
    level.previousDc = g.drawDc;
    // Has to come before drawDc changes, as the pen and font are still selected on the old DC.
    GDW_ReleaseTools();
    level.dc = dc;
    g.drawDc = dc;
    PG_setBkMode(dc, PG_BK_TRANSPARENT);
    return 1;
}

void GW_EndImageDraw(ImageCacheEntry* entry, int32_t copy)
{
    GraphicsState& g = s_g;
    if (g.imageDrawDepth < 0)
        return;
    if (g.imageDrawDepth <= 1) {
        GW_ImageDrawLevel& level = g.imageDrawStack[g.imageDrawDepth];
        // A null dc marks a begin that was refused, so there is nothing to restore.
        if (level.dc) {
            // Takes the tools off the image's DC, which is deleted a few lines below, before
            // drawing returns to the previous one.
            GDW_ReleaseTools();
            g.drawDc = level.previousDc;
            // drawDc is null here when GDW_ClearAll released the memory DC in the meantime. The
            // copy is then left out, while the pixels remain in the entry's bitmap.
            if (copy && g.drawDc && entry && entry->bitmap)
                PG_bitBlt(g.drawDc, entry->x, entry->y, entry->width, entry->height, entry->bitmap, 0, 0);
            PG_selectBitmap(level.dc, level.previousBitmap);
            PG_deleteDc(level.dc);
            level = GW_ImageDrawLevel{nullptr, nullptr, nullptr};
        }
    }
    g.imageDrawDepth--;
}

void GW_FillImage(ImageCacheEntry* entry, int32_t color)
{
    if (!entry || !entry->bitmap || entry->width <= 0 || entry->height <= 0)
        return;
    // GW_FillRect works with the shared current colour, so the caller's colour is replaced and not
    // restored.
    s_g.currentColor = color;
    GW_FillRect(0, 0, entry->width, entry->height);
}

// ------------------------------------------------------------------ display facts and pixel format

void GW_InitDisplayInfo()
{
    GraphicsState& g = s_g;
    // Every drawing surface of the port is 32 bits per pixel.
    g.bitsPerPixel = 32;
    g.bytesPerPixel = (g.bitsPerPixel + 7) / 8;
    int32_t w = 0;
    int32_t h = 0;
    if (askScreenSize(&w, &h)) {
        g.screenWidth = w;
        g.screenHeight = h;
        // Kept as a second copy for GW_ReadDisplayCaps; a failed question leaves both the copy and
        // the current size alone.
        s_startScreenWidth = w;
        s_startScreenHeight = h;
    }
}

void GW_ReadDisplayCaps()
{
    GraphicsState& g = s_g;
    g.bitsPerPixel = 32;
    g.bytesPerPixel = (g.bitsPerPixel + 7) / 8;
    int32_t w = 0;
    int32_t h = 0;
    if (askScreenSize(&w, &h)) {
        g.screenWidth = w;
        g.screenHeight = h;
    } else if (s_startScreenWidth > 0) {
        g.screenWidth = s_startScreenWidth;
        g.screenHeight = s_startScreenHeight;
    }
    // Done before the debug level is tested, because the pixel format is needed whether or not
    // anything is logged.
    GW_ProbePixelFormat();
    if (g_cfg.debug_level <= 1)
        return;
    // The window system offers no frame metrics or device capabilities: those lines show 0.
    static const char* const kMetrics[] = {
        "SM_CMONITORS: %d\n",    "SM_CXVIRTUALSCREEN: %d\n", "SM_CYVIRTUALSCREEN: %d\n", "SM_CXBORDER: %d\n",
        "SM_CYBORDER: %d\n",     "SM_CXEDGE: %d\n",          "SM_CXDLGFRAME: %d\n",      "SM_CYDLGFRAME: %d\n",
        "SM_CXFIXEDFRAME: %d\n", "SM_CYFIXEDFRAME: %d\n",    "SM_CXPADDEDBORDER: %d\n",  "SM_CYMENU: %d\n",
        "SM_CXFRAME: %d\n",      "SM_CYMENUSIZE: %d\n",
    };
    // Matched with kMetrics by position, and the loop runs over the length of kMetrics, so a line
    // added to one array needs its value at the same place in the other.
    const int32_t metrics[] = {1, g.screenWidth, g.screenHeight, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    LOG_printStr(0, "\nGet System Metrics:\n", nullptr);
    for (size_t i = 0; i < sizeof kMetrics / sizeof kMetrics[0]; i++)
        LOG_printInt(0, kMetrics[i], metrics[i]);
    struct Cap {
        const char* format;
        int32_t value;
    };
    const Cap caps[] = {
        {"hdc.TECHNOLOGY=%d\n", 1},          {"hdc.DRIVERVERSION=%d\n", 0},
        {"hdc.HORZSIZE=%d\n", 0},            {"hdc.VERTSIZE=%d\n", 0},
        {"hdc.HORZRES=%d\n", g.screenWidth}, {"hdc.VERTRES=%d\n", g.screenHeight},
        {"hdc.LOGPIXELSX=%d\n", 96},         {"hdc.LOGPIXELSY=%d\n", 96},
        {"hdc.BITSPIXEL=%d\n", g.bitsPerPixel}, {"hdc.PLANES=%d\n", 1},
        {"hdc.NUMBRUSHES=%d\n", -1},         {"hdc.NUMPENS=%d\n", -1},
        {"hdc.NUMFONTS=%d\n", 0},            {"hdc.NUMCOLORS=%d\n", -1},
        {"hdc.ASPECTX=%d\n", 36},            {"hdc.ASPECTY=%d\n", 36},
        {"hdc.ASPECTXY=%d\n", 51},           {"hdc.CLIPCAPS=%d\n", 1},
        {"hdc.SIZEPALETTE=%d\n", 0},         {"hdc.COLORRES=%d\n", 24},
        {"hdc.PHYSICALWIDTH=%d\n", 0},       {"hdc.PHYSICALHEIGHT=%d\n", 0},
        {"hdc.PHYSICALOFFSETX=%d\n", 0},     {"hdc.PHYSICALOFFSETY=%d\n", 0},
        {"hdc.RASTERCAPS=%d\n", 0},          {"hdc.CURVECAPS=%d\n", 0},
        {"hdc.LINECAPS=%d\n", 0},            {"hdc.POLYGONALCAPS=%d\n", 0},
        {"hdc.TEXTCAPS=%d\n\n", 0},
    };
    LOG_printStr(0, "\nCapabilities of the graphic device:\n", nullptr);
    for (const Cap& cap : caps)
        LOG_printInt(0, cap.format, cap.value);
    LOG_flush();
}

void GW_ProbePixelFormat()
{
    GraphicsState& g = s_g;
    if (g.bitsPerPixel != 32)
        return;  // only 32-bit surfaces exist; other depths keep the masks they have
    PG_Bitmap* bitmap = PG_createBitmap(3, 1, 0);
    PG_Dc* dc = PG_createDc();
    if (bitmap && dc && PG_selectBitmap(dc, bitmap)) {
        // Colours are 0x00BBGGRR, so these are pure red, green and blue. Reading the raw words
        // back gives the mask of each channel: with words of 0x..RRGGBB the first is 0xFF0000. The
        // top byte is cut off, as it carries no colour.
        PG_setPixel(dc, 0, 0, 0x0000FF);
        PG_setPixel(dc, 1, 0, 0x00FF00);
        PG_setPixel(dc, 2, 0, 0xFF0000);
        int32_t stride = 0;
        const uint32_t* bits = PG_bitmapConstBits(bitmap, &stride);
        // If a step fails, the masks set by resetState stay in force.
        if (bits)
            GW_SetPixelFormat(&g.pixelFormat, bits[0] & 0x00FFFFFF, bits[1] & 0x00FFFFFF, bits[2] & 0x00FFFFFF);
        // Takes the bitmap out of the DC before both are deleted.
        PG_selectBitmap(dc, nullptr);
    }
    if (dc)
        PG_deleteDc(dc);
    if (bitmap)
        PG_deleteBitmap(bitmap);
}

int GW_getScreenWidth()
{
    return s_g.screenWidth;
}

int GW_getScreenHeight()
{
    return s_g.screenHeight;
}

int GW_getBitsPerPixel()
{
    return s_g.bitsPerPixel;
}

void GW_MaskShift(uint32_t mask, int32_t* shift, uint64_t* levels)
{
    // One level instead of none keeps the division in GW_PixelToRgbIn valid; the channel then
    // always reads as 0.
    if (!mask) {
        *shift = 0;
        *levels = 1;
        return;
    }
    // Assumes that the bits of the mask are adjacent. 0xF800 has its lowest bit at 11 and is 5
    // bits wide, giving shift 11 and 32 levels.
    const int low = std::countr_zero(mask);
    const int width = 32 - std::countl_zero(mask) - low;
    *shift = low;
    *levels = uint64_t(1) << width;
}

void GW_SetPixelFormat(GW_PixelFormat* format, uint32_t red, uint32_t green, uint32_t blue)
{
    format->mask[0] = red;
    format->mask[1] = green;
    format->mask[2] = blue;
    for (int i = 0; i < 3; i++)
        GW_MaskShift(format->mask[i], &format->shift[i], &format->levels[i]);
}

uint32_t GW_RgbToPixelIn(const GW_PixelFormat* format, int32_t color)
{
    const uint32_t c = static_cast<uint32_t>(color);
    const uint64_t channel[3] = {c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF};
    uint64_t pixel = 0;
    // Scales each 8-bit channel down to the levels of the format: red 255 with mask 0xF800 gives
    // 255 * 32 / 256 = 31, shifted by 11 to 0xF800. The 64-bit product leaves room for wide masks.
    for (int i = 0; i < 3; i++)
        pixel |= ((channel[i] * format->levels[i]) / 256) << format->shift[i];
    return static_cast<uint32_t>(pixel);
}

void GW_PixelToRgbIn(const GW_PixelFormat* format, int32_t bitsPerPixel, uint32_t pixel, uint8_t* red,
                     uint8_t* green, uint8_t* blue)
{
    uint8_t* out[3] = {red, green, blue};
    for (int i = 0; i < 3; i++) {
        uint64_t value = ((static_cast<uint64_t>(pixel & format->mask[i]) >> format->shift[i]) << 8) / format->levels[i];
        // Scaling a full 5-bit channel back gives 31 * 256 / 32 = 248, so white would come out
        // grey; 16-bit formats therefore lift 248 to 255.
        if (bitsPerPixel == 16 && value == 248)
            value = 255;
        *out[i] = static_cast<uint8_t>(value);
    }
}

uint32_t GW_RgbToPixel(int32_t color)
{
    return GW_RgbToPixelIn(&s_g.pixelFormat, color);
}

void GW_PixelToRgb(uint32_t pixel, uint8_t* red, uint8_t* green, uint8_t* blue)
{
    GW_PixelToRgbIn(&s_g.pixelFormat, s_g.bitsPerPixel, pixel, red, green, blue);
}

// ------------------------------------------------------------------ capture

int64_t GW_BmpRowSize(int32_t width, int32_t depth)
{
    if (width <= 0 || depth <= 0)
        return 0;
    // BMP rows are padded to whole groups of 4 bytes. Width 5 at 24 bits is 120 bits, and (120 +
    // 31) / 32 * 4 = 16 bytes, of which 15 hold pixels.
    return (static_cast<int64_t>(width) * depth + 31) / 32 * 4;
}

namespace {

// Writes the low byte first, as BMP requires, whatever the byte order of the machine; put32 builds
// on it.
void put16(uint8_t* at, uint32_t value)
{
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

void put32(uint8_t* at, uint32_t value)
{
    put16(at, value & 0xFFFF);
    put16(at + 2, value >> 16);
}

}  // namespace

int GW_BmpHeader(uint8_t* header, int32_t width, int32_t height, int32_t depth)
{
    if (!header || width <= 0 || height <= 0 || (depth != 16 && depth != 24))
        return 0;
    // Calculated in 64 bits, because the file size field has only 32. An image whose total would
    // not fit is refused before the header is touched.
    const int64_t imageSize = GW_BmpRowSize(width, depth) * height;
    if (imageSize + GW_BMP_HEADER_SIZE > static_cast<int64_t>(UINT32_MAX))
        return 0;
    std::memset(header, 0, GW_BMP_HEADER_SIZE);
    // Stored low byte first, this gives the letters "BM" at the start of the file.
    put16(header + 0, 0x4D42);
    put32(header + 2, static_cast<uint32_t>(GW_BMP_HEADER_SIZE + imageSize));
    // The pixel data follows directly after the header, so writeCapture must write nothing between
    // the two.
    put32(header + 10, GW_BMP_HEADER_SIZE);
    put32(header + 14, 40);
    put32(header + 18, static_cast<uint32_t>(width));
    put32(header + 22, static_cast<uint32_t>(height));
    put16(header + 26, 1);
    put16(header + 28, static_cast<uint32_t>(depth));
    put32(header + 30, 0);
    put32(header + 34, static_cast<uint32_t>(imageSize));
    put32(header + 38, 2835);
    put32(header + 42, 2835);
    return 1;
}

void GW_BmpRow24(uint8_t* row, int64_t rowSize, const uint32_t* pixels, int32_t count)
{
    if (!row || rowSize <= 0)
        return;
    // Clearing the row first makes the padding bytes zero, and also any pixels missing when count
    // is too small.
    std::memset(row, 0, static_cast<size_t>(rowSize));
    int64_t n = count < 0 ? 0 : count;
    // Only whole pixels that fit the row are written: a row of 16 bytes takes at most 5.
    if (n > rowSize / 3)
        n = rowSize / 3;
    for (int64_t i = 0; i < n; i++) {
        const uint32_t p = pixels[i];
        // BMP stores blue first. The word 0x00112233 becomes the bytes 33, 22, 11 in hexadecimal.
        row[3 * i] = static_cast<uint8_t>(p);
        row[3 * i + 1] = static_cast<uint8_t>(p >> 8);
        row[3 * i + 2] = static_cast<uint8_t>(p >> 16);
    }
}

void GW_BmpRow16(uint8_t* row, int64_t rowSize, const uint16_t* pixels, int32_t count,
                 const GW_PixelFormat* format)
{
    if (!row || rowSize <= 0)
        return;
    std::memset(row, 0, static_cast<size_t>(rowSize));
    int64_t n = count < 0 ? 0 : count;
    if (n > rowSize / 2)
        n = rowSize / 2;
    for (int64_t i = 0; i < n; i++) {
        uint8_t r, g, b;
        GW_PixelToRgbIn(format, 16, pixels[i], &r, &g, &b);
        // An uncompressed 16-bit BMP has 5 bits per channel with red on top, so the screen word
        // cannot be copied as it is. Pure red 0xF800 reads back as 255, and 255 >> 3 << 10 gives
        // 0x7C00.
        put16(row + 2 * i, static_cast<uint32_t>((r >> 3) << 10 | (g >> 3) << 5 | (b >> 3)));
    }
}

int GW_CaptureToBmp(const char* fileName)
{
    GraphicsState& g = s_g;
    if (g.bitsPerPixel < 16)
        return 0;
    // The memory bitmap is read only where nothing draws on it meanwhile: on the engine's own
    // thread, or while the engine is parked. Otherwise the window's front buffer is read under its lock.
    const int fromMemory = !onGuiThread() || VM_view()->parked.load() || !PW_hasSurface();
    CaptureName question;
    if (!fileName || !fileName[0]) {
        // The page name is asked for only under the same condition as reading the memory bitmap;
        // otherwise the suggested name is just ".bmp".
        const char* page = fromMemory ? CO_getValue("@CURRENT_PAGE") : nullptr;
        std::snprintf(question.defaultName, sizeof question.defaultName, "%s.bmp", page ? page : "");
        question.name[0] = '\0';
        question.answered = 0;
        if (!PW_runOnGui(askCaptureName, &question) || !question.answered || !question.name[0])
            return 0;
        // Points into question on this stack frame, which lives until the capture has been
        // written.
        fileName = question.name;
    }
    // The region is the page size, not the bitmap or window size, so parts of the page outside the
    // source are saved as zero.
    CaptureJob job{fileName, g.pageWidth, g.pageHeight, g.bitsPerPixel, g.pixelFormat, 0};
    if (fromMemory) {
        if (!g.memBitmap)
            return 0;
        int32_t stride = 0;
        const uint32_t* bits = PG_bitmapConstBits(g.memBitmap, &stride);
        if (!bits)
            return 0;
        // The stride counts pixels, so it is multiplied by 4 to get bytes. The page starts at 0, 0
        // here, because the memory bitmap is not shifted by scrolling.
        CaptureSource src{reinterpret_cast<const uint8_t*>(bits), static_cast<int64_t>(stride) * 4,
                          PG_bitmapWidth(g.memBitmap), PG_bitmapHeight(g.memBitmap), 0, 0};
        return writeCapture(job, src);
    }
    if (!PW_readFront(captureFromFront, &job))
        return 0;
    return job.result;
}

// ------------------------------------------------------------------ timing log and overlay

void GW_StartPageTiming()
{
    GraphicsState& g = s_g;
    g.teqReadCount = 0;
    g.loadPainterCount = 0;
    IMG_takeAddedCount();
    // Also clears a measurement that was started earlier but never logged.
    g.loadStarted = g_cfg.debug_level2 ? 1 : 0;
    if (g.loadStarted)
        g.loadStartTick = POS_ticks();
}

void GW_TimeTeqRead()
{
    GraphicsState& g = s_g;
    if (!g_cfg.debug_level2 || g.teqReadCount >= GW_TEQ_READ_SLOTS)
        return;
    // Measures from teqReadStartTick, so that must hold the tick at which the read began.
    g.teqReadMs[g.teqReadCount++] = POS_ticks() - g.teqReadStartTick;
    // Logged once per page: with all slots in use, the next call returns at the top.
    if (g.teqReadCount == GW_TEQ_READ_SLOTS)
        LOG_printInt(0, "teqFileReader() called at least %d times on the same page!\n", GW_TEQ_READ_SLOTS);
}

void GW_LogPageTiming()
{
    GraphicsState& g = s_g;
    if (g.loadStarted) {
        LOG_printInt(0, "\t%d ms\t-> loading TEQ\n", static_cast<int32_t>(POS_ticks() - g.loadStartTick));
        LOG_printInt(0, "\t   %d painters\n", g.loadPainterCount);
        for (int32_t i = 0; i < g.teqReadCount; i++)
            LOG_printInt(0, "\t%d ms\t-> teqFileReader()\n", static_cast<int32_t>(g.teqReadMs[i]));
        LOG_printInt(0, "\t   %d images\n", IMG_takeAddedCount());
        LOG_printInt(0, "\t   %d PPOs\n", PPO_count());
        // The load is reported with the first completed redraw after it, and clearing the flag
        // keeps later redraws from repeating it.
        g.loadStarted = 0;
    }
    if (g_cfg.debug_level2 >= 2) {
        LOG_printInt(0, "\t%d ms\t-> redraw()\n", static_cast<int32_t>(g.beforeCopyTick - g.redrawStartTick));
        LOG_printInt(0, "\t%d ms\t-> bitblt()\n", static_cast<int32_t>(g.afterCopyTick - g.beforeCopyTick));
    }
}

void GW_DrawPerfOverlay()
{
    GraphicsState& g = s_g;
    ViewState* v = VM_view();
    // The box is aligned to the right edge of the page, not of the window, so it scrolls with the
    // page.
    const int32_t x = g.pageWidth - 140;
    g.currentColor = 0xFFFFFF;
    GW_FillRect(x, 0, 140, 102);
    g.currentColor = 0x000000;
    GW_DrawRect(x, 0, 140, 102);
    g.currentFont = g.overlayFont;
    GW_SelectFont();

    const int32_t substitute = v->pollTimeSubstitute;
    if (substitute != s_overlaySubstitute) {
        // Remembering the value makes a change ask for one full redraw, not one in every frame.
        s_overlaySubstitute = substitute;
        v->fullRedraw = 1;
    }
    // A substitute from 1 to 59999 replaces the configured period; 0, negative values and 60000 or
    // more show pollPeriod.
    const int32_t period = substitute >= 1 && substitute <= 59999 ? substitute : v->pollPeriod;
    const VM_CycleTimes times = VM_cycleTimes();
    char counter[16];
    std::snprintf(counter, sizeof counter, "%u", SV_cycleCount());
    char lines[5][48];
    std::snprintf(lines[0], sizeof lines[0], "Period cfg.: %d ms", period);
    std::snprintf(lines[1], sizeof lines[1], "Period meas.: %d ms", static_cast<int32_t>(times.cycleMs));
    std::snprintf(lines[2], sizeof lines[2], "Draw time: %d ms", static_cast<int32_t>(times.redrawMs));
    std::snprintf(lines[3], sizeof lines[3], "Var. time: %d ms", static_cast<int32_t>(times.refreshMs));
    std::snprintf(lines[4], sizeof lines[4], "Counter: %s", counter);
    // Five lines of 20 pixels starting at y 2 end at 102, the height of the box filled above. A
    // sixth line would need a taller box.
    for (int i = 0; i < 5; i++)
        DRAW_textInBox(0x000000, lines[i], g.pageWidth - 138, 2 + 20 * i, 140, 20, 0);
}
