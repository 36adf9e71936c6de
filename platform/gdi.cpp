// Stands in for: Win32 GDI (memory DCs, bitmaps, pens, brushes, fonts, lines, shapes, DrawTextW, GetCharWidth32W, BitBlt, StretchBlt, AlphaBlend, TransparentBlt, SetROP2, clip rectangles).
#include "platform/gdi.h"

#include <QFont>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QRawFont>

#include <atomic>
#include <QString>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

// Draws pixels, lines, shapes, text and blits into 32-bit in-memory bitmaps through a device
// context that holds the current pen, brush, font, clip and position. One-pixel lines, fills and
// blits write straight to the bitmap's pixel pointer, while wide lines, curves, polygons and
// glyphs go through a QPainter opened on the same image. That painter is opened on first need and
// stays open until another bitmap is selected, so cached flags record which pen, brush and clip it
// currently holds. Bitmaps must be selected into a context before drawing and deselected before
// deletion. Fonts are shared through a mutex-guarded table and rebuilt when another thread uses
// them.
struct PG_Bitmap {
    QImage image;
    uint32_t* bits = nullptr;  // taken once, while the image is not shared
    int32_t stride = 0;        // pixels per row
    int32_t width = 0;
    int32_t height = 0;
    // 1 means premultiplied ARGB pixels, 0 means the top byte is kept at 0xFF. The blits read it
    // to decide how to treat that byte.
    int alpha = 0;
    // Back link to the one DC that holds the bitmap. It blocks selection into a second DC and
    // deletion while set, so an open painter never loses its image.
    PG_Dc* selectedIn = nullptr;
};

// A font fitted to a cell height. The QFont carries the whole-pixel size and the raw font may
// carry a fractional one, so the metrics and widths belong to the raw font whenever it is valid.
struct PG_Font {
    PG_FontSpec spec{};
    QFont font;
    QRawFont raw;
    float pixelSize = 0;
    int32_t ascent = 0;
    int32_t descent = 0;
    int16_t widths[256] = {};  // advance widths of U+0000..U+00FF
    // A kept font survives PG_deleteFont, so pointers handed out for the same spec stay valid.
    // Fonts made after the table is full have 0 here and are really freed.
    int kept = 0;              // lives in the font table for the run
    // Changed and read under g_fontMutex. Deletion is refused while it is above zero.
    int selects = 0;           // DCs that hold it
    uint64_t owner = 0;        // serial of the thread whose font engines realised it
};

// Drawing state that outlives a change of bitmap: pen, brush, font, colours, clip and position
// stay as they are when another bitmap is selected.
struct PG_Dc {
    PG_Bitmap* bitmap = nullptr;
    PG_Pen pen{PG_PS_SOLID, 0, 0};
    PG_Brush brush{PG_NO_COLOR};
    PG_Font* font = nullptr;
    int32_t textColor = 0;
    int32_t bkColor = 0xFFFFFF;
    int32_t bkMode = PG_BK_OPAQUE;
    int32_t rop = PG_ROP_COPY;
    int hasClip = 0;
    PG_Rect clip{0, 0, 0, 0};
    PG_Point pos{0, 0};
    int64_t stylePos = 0;  // position in the dash pattern, carried from segment to segment

    // Curves and text go through a painter, kept open while the bitmap stays selected.
    QPainter painter;
    // Set whenever the DC's clip and the painter's may differ. The next painterOpen then applies
    // the DC's clip again.
    int painterClipDirty = 1;
    // Shapes and text share the painter's single pen. At most one of painterPenValid and
    // painterTextColor describes it at a time, and whoever changes the pen must invalidate the
    // other.
    int painterPenValid = 0;
    PG_Pen painterPen{};
    int painterBrushValid = 0;
    int32_t painterBrush = PG_NO_COLOR;
    int32_t painterTextColor = PG_NO_COLOR;
    // Reused between text calls. Its glyph and position pointers refer to arrays local to
    // PG_drawText and mean nothing after that call.
    QGlyphRun run;
};

namespace {

// Limit of the kept fonts. Later fonts still work but are not shared, so each request builds a new
// record.
constexpr int32_t kFontTableSize = 256;
// Guards the table, its count and the selects counters. It is not recursive, so code running under
// it must not call a function that locks it again.
std::mutex g_fontMutex;
PG_Font* g_fonts[kFontTableSize];
int32_t g_fontCount = 0;

// Dash patterns of one-pixel pens: alternating on and off runs, starting on.
struct DashPattern {
    // Number of runs used, always even here, so a pattern ends on a gap and Qt accepts the same
    // list as a dash pattern.
    int32_t count;
    int32_t runs[6];
    // Sum of the runs, which patternOn uses as its modulus. It has to be updated together with
    // them, as in 9 + 6 + 3 + 6 = 24.
    int32_t period;
};
const DashPattern kDash = {2, {18, 6}, 24};
const DashPattern kDot = {2, {3, 3}, 6};
const DashPattern kDashDot = {4, {9, 6, 3, 6}, 24};
const DashPattern kDashDotDot = {6, {9, 3, 3, 3, 3, 3}, 24};

// Null stands for a solid line, which lets the line code skip the pattern test altogether.
const DashPattern* patternOf(int32_t style)
{
    switch (style) {
    case PG_PS_DASH: return &kDash;
    case PG_PS_DOT: return &kDot;
    case PG_PS_DASHDOT: return &kDashDot;
    case PG_PS_DASHDOTDOT: return &kDashDotDot;
    default: return nullptr;
    }
}

// Reduces the position to one period and then subtracts runs until it falls inside one;
// even-numbered runs are on. With kDash, position 20 passes the run of 18 and lands at 2 in the
// gap, so it is off, while position 25 wraps to 1 and is on.
bool patternOn(const DashPattern* p, int64_t position)
{
    int32_t at = int32_t(position % p->period);
    for (int32_t i = 0; i < p->count; ++i) {
        if (at < p->runs[i])
            return (i & 1) == 0;
        at -= p->runs[i];
    }
    return false;
}

// Colours hold red in the low byte and blue in the third, the reverse of the pixel layout, so the
// bytes are picked out one by one.
QColor toQColor(int32_t color)
{
    return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

// Folds only A to Z, so the result does not depend on the locale. Bytes of non-ASCII face names
// must match exactly.
bool asciiEqualNoCase(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        // The unsigned type keeps bytes from 0x80 up positive in the range tests.
        unsigned char ca = static_cast<unsigned char>(*a);
        unsigned char cb = static_cast<unsigned char>(*b);
        if (ca >= 'A' && ca <= 'Z')
            ca = static_cast<unsigned char>(ca + 32);
        if (cb >= 'A' && cb <= 'Z')
            cb = static_cast<unsigned char>(cb + 32);
        if (ca != cb)
            return false;
        if (ca == 0)
            return true;
    }
}

// Decodes one UTF-8 character; invalid or cut sequences give U+FFFD and consume one byte.
uint32_t decodeUtf8(const unsigned char* s, int32_t left, int32_t* used)
{
    // Reads the first byte unconditionally, so the caller must have at least one byte left.
    unsigned char c = s[0];
    *used = 1;
    if (c < 0x80)
        return c;
    int32_t n;
    uint32_t cp;
    // Starting at 0xC2 rules out 0xC0 and 0xC1, which could only begin overlong forms of ASCII.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 1;
        cp = c & 0x1Fu;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 2;
        cp = c & 0x0Fu;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 3;
        cp = c & 0x07u;
    } else {
        return 0xFFFD;
    }
    // Tested before the continuation bytes are read, so a sequence cut off by the end of the text
    // is never read past its end.
    if (left < n + 1)
        return 0xFFFD;
    for (int32_t i = 1; i <= n; ++i) {
        if ((s[i] & 0xC0) != 0x80)
            return 0xFFFD;
        // Each continuation byte adds six bits. For E2 82 AC the value goes from 2 to 0x82 and
        // then to 0x20AC.
        cp = (cp << 6) | (s[i] & 0x3Fu);
    }
    // Refuses overlong forms, values above U+10FFFF and surrogate halves. The last matter because
    // charWidthOf would pass them on as broken UTF-16.
    if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0xFFFD;
    *used = n + 1;
    return cp;
}

// Null text counts as empty whatever length is given, so the decoding loops never touch the
// pointer. A negative length means the text ends at its zero byte, while a given length is taken
// as it is.
int32_t textLength(const char* utf8, int32_t length)
{
    if (!utf8)
        return 0;
    if (length >= 0)
        return length;
    size_t n = std::strlen(utf8);
    return n > 0x7FFFFFFF ? 0x7FFFFFFF : int32_t(n);
}

// The rectangle drawing may touch: the bitmap, cut by the clip rectangle. False when empty.
bool drawArea(const PG_Dc* dc, PG_Rect* out)
{
    if (!dc || !dc->bitmap)
        return false;
    // Rectangles are half-open: right and bottom lie one past the last pixel. Starting from the
    // bitmap keeps an oversized clip from reaching outside the pixel memory.
    PG_Rect r{0, 0, dc->bitmap->width, dc->bitmap->height};
    if (dc->hasClip) {
        r.left = std::max(r.left, dc->clip.left);
        r.top = std::max(r.top, dc->clip.top);
        r.right = std::min(r.right, dc->clip.right);
        r.bottom = std::min(r.bottom, dc->clip.bottom);
    }
    *out = r;
    return r.left < r.right && r.top < r.bottom;
}

// Does no range check, so callers pass only coordinates inside drawArea.
inline void plot(PG_Dc* dc, int64_t x, int64_t y, uint32_t pixel)
{
    uint32_t* p = dc->bitmap->bits + y * dc->bitmap->stride + x;
    // Inverts the three colour bytes and keeps alpha. Drawing the same pixels twice therefore
    // restores them.
    if (dc->rop == PG_ROP_NOT)
        *p = (~*p & 0x00FFFFFFu) | (*p & 0xFF000000u);
    else
        *p = pixel;
}

// A one-pixel line from (x0, y0) towards (x1, y1) without its last pixel. Pixel i along the major
// axis lies at minor = round-half-up(i * dminor / dmajor); only the part inside the area is walked,
// so far-away coordinates cost nothing.
void rasterLine(PG_Dc* dc, int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint32_t pixel, const DashPattern* dash)
{
    // Differences are taken in 64 bits because two 32-bit coordinates can lie further apart than
    // an int32_t holds.
    int64_t dx = x1 - x0;
    int64_t dy = y1 - y0;
    int64_t adx = dx < 0 ? -dx : dx;
    int64_t ady = dy < 0 ? -dy : dy;
    // The longer axis advances one pixel per step, which leaves no gaps. On an exact diagonal x is
    // the major one.
    bool xMajor = adx >= ady;
    int64_t steps = xMajor ? adx : ady;
    int64_t base = dc->stylePos;
    // Advanced before any early return, so the dashes of the next segment fall in the same place
    // whether or not this one was visible.
    dc->stylePos += steps;
    PG_Rect a;
    if (steps == 0 || !drawArea(dc, &a))
        return;
    int64_t major0 = xMajor ? x0 : y0;
    int64_t minor0 = xMajor ? y0 : x0;
    int64_t smaj = (xMajor ? dx : dy) < 0 ? -1 : 1;
    int64_t smin = (xMajor ? dy : dx) < 0 ? -1 : 1;
    int64_t dmaj = steps;
    int64_t dmin = xMajor ? ady : adx;
    int64_t lo = xMajor ? a.left : a.top;
    int64_t hi = (xMajor ? a.right : a.bottom) - 1;
    int64_t minLo = xMajor ? a.top : a.left;
    int64_t minHi = (xMajor ? a.bottom : a.right) - 1;
    // Steps i with major0 + smaj * i inside [lo, hi].
    int64_t i0, i1;
    // Turns the area's bounds on the major axis into step numbers. Going left from 10 with an area
    // of 0 to 7, the first step inside is 10 - 7 = 3 and the last is 10 - 0 = 10.
    if (smaj > 0) {
        i0 = lo - major0;
        i1 = hi - major0;
    } else {
        i0 = major0 - hi;
        i1 = major0 - lo;
    }
    i0 = std::max<int64_t>(i0, 0);
    // Stopping at steps - 1 leaves out the end point. Joined segments then do not plot the shared
    // pixel twice, which in invert mode would cancel it.
    i1 = std::min<int64_t>(i1, steps - 1);
    if (i0 > i1)
        return;
    int64_t twoMaj = 2 * dmaj;
    // Starts the rounding state directly at step i0 rather than stepping there. Adding dmaj before
    // dividing by 2 * dmaj gives the half-up rounding. From (0,0) to (5,2) the numerators 5, 9,
    // 13, 17, 21 over 10 give minor offsets 0, 0, 1, 1, 2.
    int64_t num = 2 * dmin * i0 + dmaj;
    int64_t q = num / twoMaj;
    int64_t rem = num % twoMaj;
    for (int64_t i = i0; i <= i1; ++i) {
        int64_t minor = minor0 + smin * q;
        // The walk is limited on the major axis only, so the minor coordinate is tested at each
        // pixel. The pattern position counts from the segment's true start, so clipping does not
        // shift the dashes.
        if (minor >= minLo && minor <= minHi && (!dash || patternOn(dash, base + i))) {
            int64_t major = major0 + smaj * i;
            if (xMajor)
                plot(dc, major, minor, pixel);
            else
                plot(dc, minor, major, pixel);
        }
        rem += 2 * dmin;
        // One subtraction is enough: dmin is at most dmaj, so a step adds no more than twoMaj to a
        // remainder below twoMaj.
        if (rem >= twoMaj) {
            rem -= twoMaj;
            ++q;
        }
    }
}

// A pen draws nothing with either the null style or the no-colour value, so both have to be
// tested.
bool penVisible(const PG_Pen& pen)
{
    return pen.style != PG_PS_NULL && pen.color != PG_NO_COLOR;
}

// Opens the painter on the selected bitmap and brings its clip up to date.
bool painterOpen(PG_Dc* dc)
{
    if (!dc || !dc->bitmap)
        return false;
    QPainter& p = dc->painter;
    // A new painter starts with default state, so everything remembered about the previous one is
    // dropped here. Antialiasing is off to keep edges in pure colours, like the directly written
    // pixels.
    if (!p.isActive()) {
        if (!p.begin(&dc->bitmap->image))
            return false;
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setRenderHint(QPainter::TextAntialiasing, false);
        dc->painterClipDirty = 1;
        dc->painterPenValid = 0;
        dc->painterBrushValid = 0;
        dc->painterTextColor = PG_NO_COLOR;
    }
    if (dc->painterClipDirty) {
        if (dc->hasClip)
            p.setClipRect(QRect(dc->clip.left, dc->clip.top, dc->clip.right - dc->clip.left,
                                dc->clip.bottom - dc->clip.top));
        else
            p.setClipping(false);
        dc->painterClipDirty = 0;
    }
    return true;
}

// The painter with the DC's pen and brush (or none of them).
bool painterReady(PG_Dc* dc, bool withPen, bool withBrush)
{
    // Must come first: opening the painter clears the cached flags that the comparisons below rely
    // on.
    if (!painterOpen(dc))
        return false;
    QPainter& p = dc->painter;
    // A shape without an outline is expressed as an invisible pen, so the same comparison and
    // cache serve both cases.
    PG_Pen want = withPen ? dc->pen : PG_Pen{PG_PS_NULL, 0, PG_NO_COLOR};
    if (!dc->painterPenValid || std::memcmp(&want, &dc->painterPen, sizeof want) != 0) {
        if (!penVisible(want)) {
            p.setPen(Qt::NoPen);
        } else {
            QPen pen(toQColor(want.color));
            // Width 0 is Qt's cosmetic pen, one pixel wide under any transform. Widths of 0 and 1
            // both end up there.
            pen.setWidth(want.width > 1 ? want.width : 0);
            pen.setCapStyle(want.width > 1 ? Qt::RoundCap : Qt::FlatCap);
            pen.setJoinStyle(Qt::RoundJoin);
            // Wide pens are drawn solid whatever their style. One-pixel pens use the same run
            // tables as rasterLine.
            const DashPattern* dash = want.width > 1 ? nullptr : patternOf(want.style);
            if (dash) {
                QList<qreal> runs;
                for (int32_t i = 0; i < dash->count; ++i)
                    runs.append(dash->runs[i]);
                pen.setDashPattern(runs);
            }
            p.setPen(pen);
        }
        dc->painterPen = want;
        dc->painterPenValid = 1;
        // The pen just set has replaced the text pen, so the next PG_drawText must set its colour
        // again.
        dc->painterTextColor = PG_NO_COLOR;
    }
    int32_t brush = withBrush ? dc->brush.color : PG_NO_COLOR;
    if (!dc->painterBrushValid || brush != dc->painterBrush) {
        if (brush == PG_NO_COLOR)
            p.setBrush(Qt::NoBrush);
        else
            p.setBrush(toQColor(brush));
        dc->painterBrush = brush;
        dc->painterBrushValid = 1;
    }
    return true;
}

// Called when the bitmap changes, while the old image still exists, since a painter must end
// before its image goes away.
void painterDone(PG_Dc* dc)
{
    if (dc->painter.isActive())
        dc->painter.end();
}

// Clips a blit: destination (x, y, w, h) inside the area, source (sx, sy) inside the source.
bool clipBlit(const PG_Rect& area, const PG_Bitmap* src, int64_t& x, int64_t& y, int64_t& w, int64_t& h,
              int64_t& sx, int64_t& sy)
{
    // A negative source start moves the destination by the same amount, so pixels keep their
    // pairing: sx = -3 with x = 10 and w = 20 becomes sx = 0, x = 13, w = 17.
    if (sx < 0) {
        x -= sx;
        w += sx;
        sx = 0;
    }
    if (sy < 0) {
        y -= sy;
        h += sy;
        sy = 0;
    }
    // A source start beyond the source makes the size zero or negative, which the final test turns
    // into false.
    w = std::min<int64_t>(w, src->width - sx);
    h = std::min<int64_t>(h, src->height - sy);
    // Cutting the left side of the destination also skips source columns. With left = 0, x = -5,
    // sx = 10 and w = 20 the result is x = 0, sx = 15, w = 15.
    if (x < area.left) {
        sx += area.left - x;
        w -= area.left - x;
        x = area.left;
    }
    if (y < area.top) {
        sy += area.top - y;
        h -= area.top - y;
        y = area.top;
    }
    w = std::min<int64_t>(w, area.right - x);
    h = std::min<int64_t>(h, area.bottom - y);
    return w > 0 && h > 0;
}

// Multiplies two values of 0 to 255 as fractions of 255, rounded, without a division. For 255 and
// 128, t is 32768, and adding t >> 8 = 128 before the shift gives 128 again; 255 by 255 stays 255.
inline uint32_t mul255(uint32_t a, uint32_t b)
{
    uint32_t t = a * b + 128;
    return (t + (t >> 8)) >> 8;
}

// The stretched blits: visits the destination pixels inside the area and hands each its source
// pixel (nearest: column sx + i * sw / w).
template <typename Op>
int stretchWalk(PG_Dc* dst, int32_t x, int32_t y, int32_t w, int32_t h, const PG_Bitmap* src, int32_t sx,
                int32_t sy, int32_t sw, int32_t sh, Op op)
{
    PG_Rect a;
    if (!src || w <= 0 || h <= 0 || sw <= 0 || sh <= 0 || !drawArea(dst, &a))
        return 0;
    // Columns and rows are counted from the unclipped destination corner. Clipping thus only
    // selects which ones are visited and leaves the scaling unchanged.
    int64_t c0 = std::max<int64_t>(0, int64_t(a.left) - x);
    int64_t c1 = std::min<int64_t>(w, int64_t(a.right) - x);
    int64_t r0 = std::max<int64_t>(0, int64_t(a.top) - y);
    int64_t r1 = std::min<int64_t>(h, int64_t(a.bottom) - y);
    if (c0 >= c1 || r0 >= r1)
        return 0;
    // A source that is also the destination is read from a copy of its rectangle.
    QImage copy;
    const uint32_t* sbits = src->bits;
    int64_t sstride = src->stride;
    int64_t sw0 = src->width, sh0 = src->height, ox = 0, oy = 0;
    // Without the copy, pixels already written could be read back as source. Only the part of the
    // rectangle inside the bitmap is copied, and ox and oy translate bitmap coordinates into the
    // copy.
    if (src == dst->bitmap) {
        QRect r = QRect(sx, sy, sw, sh).intersected(QRect(0, 0, src->width, src->height));
        if (r.isEmpty())
            return 0;
        copy = src->image.copy(r);
        sbits = reinterpret_cast<const uint32_t*>(copy.constBits());
        sstride = copy.bytesPerLine() / 4;
        ox = r.x();
        oy = r.y();
        sw0 = r.x() + r.width();
        sh0 = r.y() + r.height();
    }
    for (int64_t r = r0; r < r1; ++r) {
        // Multiplying before dividing keeps the ratio exact in 64 bits. Stretching 2 rows to 5
        // reads rows 0, 0, 0, 1, 1.
        int64_t syy = sy + r * sh / h;
        // Rows outside the source leave the destination untouched. The columns below follow the
        // same rule.
        if (syy < oy || syy >= sh0)
            continue;
        uint32_t* drow = dst->bitmap->bits + (y + r) * dst->bitmap->stride + x;
        const uint32_t* srow = sbits + (syy - oy) * sstride;
        for (int64_t c = c0; c < c1; ++c) {
            int64_t sxx = sx + c * sw / w;
            if (sxx < ox || sxx >= sw0)
                continue;
            op(drow[c], srow[sxx - ox]);
        }
    }
    return 1;
}

// Takes over the image and caches its pixel pointer and size. Callers pass a format with 4 bytes
// per pixel, which the stride division and the pointer type rely on.
PG_Bitmap* wrapImage(QImage&& image, int alpha)
{
    if (image.isNull())
        return nullptr;
    auto* b = new (std::nothrow) PG_Bitmap;
    if (!b)
        return nullptr;
    b->image = std::move(image);
    // The non-const bits() gives the image its own pixel storage if it was still shared, so the
    // pointer is fetched only after the move into the record.
    b->bits = reinterpret_cast<uint32_t*>(b->image.bits());
    b->stride = int32_t(b->image.bytesPerLine() / 4);
    b->width = b->image.width();
    b->height = b->image.height();
    b->alpha = alpha;
    return b;
}

// Sides are limited as well as the area. The 64-bit parameters keep the product from overflowing.
bool sizeAccepted(int64_t w, int64_t h)
{
    return w > 0 && h > 0 && w <= PG_MAX_BITMAP_SIDE && h <= PG_MAX_BITMAP_SIDE && w * h <= PG_MAX_BITMAP_PIXELS;
}

// Finds the largest pixel size whose ascent + descent does not exceed the cell height.
// A number of the calling thread that no later thread reuses (thread ids are reused once joined).
uint64_t threadSerial()
{
    // Serials start at 1, so the owner value 0 of a fresh font record matches no thread.
    static std::atomic<uint64_t> next{1};
    thread_local uint64_t serial = next.fetch_add(1);
    return serial;
}

// Fits the QFont to the cell height, refines the raw font and then fills the width table. The
// order matters because the widths are measured at the final raw size. Callers guarantee a cell
// height of at least 1.
void realiseFont(PG_Font* f)
{
    const char* face = f->spec.face[0] ? f->spec.face : "Arial";
    f->font = QFont(QString::fromUtf8(face));
    f->font.setBold((f->spec.style & PG_FONT_BOLD) != 0);
    f->font.setItalic((f->spec.style & PG_FONT_ITALIC) != 0);
    f->font.setUnderline((f->spec.style & PG_FONT_UNDERLINE) != 0);
    f->font.setStrikeOut((f->spec.style & PG_FONT_STRIKEOUT) != 0);
    // Kerning is off because positions are built by adding up single advance widths.
    f->font.setKerning(false);
    f->font.setStyleStrategy(QFont::StyleStrategy(QFont::NoAntialias | QFont::PreferMatch));
    int32_t cell = f->spec.cellHeight;
    auto heightAt = [f](int32_t px) {
        f->font.setPixelSize(px);
        QFontMetrics fm(f->font);
        return fm.ascent() + fm.descent();
    };
    // Ascent + descent grows with the pixel size: estimate from one measure, then step to the
    // largest size that still fits.
    int32_t h0 = heightAt(cell);
    // Scales the guess by the measured ratio: a cell of 16 that measures 18 at 16 pixels starts at
    // 16 * 16 / 18 = 14. The loops then correct it in either direction, and the clamp bounds them.
    int32_t px = h0 > 0 ? int32_t(int64_t(cell) * cell / h0) : cell;
    px = std::clamp(px, 1, 2 * cell + 2);
    while (px > 1 && heightAt(px) > cell)
        --px;
    while (px < 2 * cell + 2 && heightAt(px + 1) <= cell)
        ++px;
    // heightAt leaves the last size it tried in the font, which may be one too large, so the
    // chosen size is set again before measuring.
    f->font.setPixelSize(px);
    QFontMetrics fm(f->font);
    f->pixelSize = float(px);
    f->ascent = fm.ascent();
    f->raw = QRawFont::fromFont(f->font);
    f->owner = threadSerial();
    if (f->raw.isValid() && fm.ascent() + fm.descent() < cell) {
        // Integer sizes step over some cells (ascent and descent round separately); the glyphs
        // are drawn from the raw font, which also takes sixteenths of a pixel.
        double best = px;
        for (int k = 1; k < 16; ++k) {
            // Tries 1/16 to 15/16 above the whole size and keeps the largest that fits. The QFont
            // stays at the whole size.
            double size = px + k / 16.0;
            f->raw.setPixelSize(size);
            if (qRound(f->raw.ascent()) + qRound(f->raw.descent()) <= cell)
                best = size;
        }
        f->raw.setPixelSize(best);
        f->pixelSize = float(best);
        f->ascent = qRound(f->raw.ascent());
    }
    // At very small cells even one pixel may be too tall. Limiting the ascent keeps the descent
    // from going negative, and the two still add up to the cell.
    f->ascent = std::min(f->ascent, cell);
    f->descent = cell - f->ascent;  // the cell is what GDI reports; the descent takes the rest
    for (uint32_t c = 0; c < 256; ++c) {
        QChar ch = QChar(char16_t(c));
        quint32 glyph = 0;
        int n = 1;
        QPointF adv;
        // Glyph 0 means the face lacks the character. Its width then comes from QFontMetrics,
        // which takes Qt's fallback fonts into account, as the drawing in PG_drawText does.
        if (f->raw.isValid() && f->raw.glyphIndexesForChars(&ch, 1, &glyph, &n) && n == 1 && glyph != 0 &&
            f->raw.advancesForGlyphIndexes(&glyph, &adv, 1))
            f->widths[c] = int16_t(std::lround(adv.x()));
        else
            f->widths[c] = int16_t(fm.horizontalAdvance(ch));
    }
}

// Qt's font engines belong to the thread that made them and die with it (their FreeType faces are
// the thread's own), so a font used on another thread, such as the engine thread of a later run, is
// realised again there. The old Qt objects are never destroyed: releasing them would reach into the
// ended thread's font library. That costs one small record per change of drawing thread.
struct RetiredFont {
    QFont font;
    QRawFont raw;
};

// Rebuilds the font in place when the calling thread is not its owner, so the pointer held by DCs
// and the table stays the same. Call it before using font or raw.
void ownFont(const PG_Font* font)
{
    auto* f = const_cast<PG_Font*>(font);
    if (f->owner == threadSerial())
        return;
    new RetiredFont{std::move(f->font), std::move(f->raw)}; // deliberately kept alive
    // Gives the moved-from members fresh values before realiseFont assigns to them.
    f->font = QFont();
    f->raw = QRawFont();
    realiseFont(f);
}

// Returns the advance width and, when asked, the glyph index, with 0 telling PG_drawText that the
// face lacks the character.
int32_t charWidthOf(const PG_Font* f, uint32_t cp, quint32* glyphOut)
{
    ownFont(f);
    if (glyphOut)
        *glyphOut = 0;
    char16_t units[2];
    int nunits = 1;
    if (cp >= 0x10000) {
        // Splits the code point into a surrogate pair. U+1F600 leaves 0xF600, whose upper bits
        // give 0xD83D and whose lower ten bits give 0xDE00.
        units[0] = char16_t(0xD800 + ((cp - 0x10000) >> 10));
        units[1] = char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
        nunits = 2;
    } else {
        units[0] = char16_t(cp);
    }
    quint32 glyph = 0;
    // On input the room for glyphs, on output the number found. Anything but one glyph is treated
    // as missing.
    int n = 1;
    if (f->raw.isValid() && f->raw.glyphIndexesForChars(reinterpret_cast<const QChar*>(units), nunits, &glyph, &n) &&
        n == 1 && glyph != 0) {
        if (glyphOut)
            *glyphOut = glyph;
        if (cp < 256)
            return f->widths[cp];
        QPointF adv;
        if (f->raw.advancesForGlyphIndexes(&glyph, &adv, 1))
            return int32_t(std::lround(adv.x()));
    }
    if (cp < 256)
        return f->widths[cp];
    // No usable glyph and no table entry: Qt measures the character with font fallback.
    QFontMetrics fm(f->font);
    return fm.horizontalAdvance(QString::fromUcs4(reinterpret_cast<const char32_t*>(&cp), 1));
}

}  // namespace

// ---------------------------------------------------------------- pixels and colours

uint32_t PG_colorToPixel(int32_t color)
{
    // Swaps red and blue and sets full alpha, so 0x112233 becomes 0xFF332211.
    uint32_t c = uint32_t(color);
    return 0xFF000000u | ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}

int32_t PG_pixelToColor(uint32_t pixel)
{
    // Inverse of PG_colorToPixel for the colour bytes. Alpha is dropped.
    return int32_t(((pixel >> 16) & 0xFFu) | (pixel & 0xFF00u) | ((pixel & 0xFFu) << 16));
}

// ---------------------------------------------------------------- bitmaps

PG_Bitmap* PG_createBitmap(int32_t width, int32_t height, int alpha)
{
    if (!sizeAccepted(width, height))
        return nullptr;
    QImage image(width, height, alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (image.isNull())
        return nullptr;
    // New pixels are fully transparent with alpha and opaque black without.
    image.fill(alpha ? 0u : 0xFF000000u);
    return wrapImage(std::move(image), alpha ? 1 : 0);
}

PG_Bitmap* PG_createBitmapFromImage(const QImage& image)
{
    if (image.isNull() || !sizeAccepted(image.width(), image.height()))
        return nullptr;
    bool alpha = image.hasAlphaChannel();
    QImage converted =
        image.convertToFormat(alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    // When the format already matches, the conversion shares its pixels with the caller's image.
    // Detaching gives the bitmap a copy of its own.
    converted.detach();
    return wrapImage(std::move(converted), alpha ? 1 : 0);
}

int PG_deleteBitmap(PG_Bitmap* bitmap)
{
    // A bitmap still selected is not deleted; select another one, or null, first.
    if (!bitmap || bitmap->selectedIn)
        return 0;
    delete bitmap;
    return 1;
}

int32_t PG_bitmapWidth(const PG_Bitmap* bitmap)
{
    return bitmap ? bitmap->width : 0;
}

int32_t PG_bitmapHeight(const PG_Bitmap* bitmap)
{
    return bitmap ? bitmap->height : 0;
}

int PG_bitmapHasAlpha(const PG_Bitmap* bitmap)
{
    return bitmap ? bitmap->alpha : 0;
}

// Gives direct write access that bypasses clip and raster mode. The stride counts pixels, not
// bytes, and the pointer lives as long as the bitmap.
uint32_t* PG_bitmapBits(PG_Bitmap* bitmap, int32_t* stride)
{
    if (stride)
        *stride = bitmap ? bitmap->stride : 0;
    return bitmap ? bitmap->bits : nullptr;
}

const uint32_t* PG_bitmapConstBits(const PG_Bitmap* bitmap, int32_t* stride)
{
    if (stride)
        *stride = bitmap ? bitmap->stride : 0;
    return bitmap ? bitmap->bits : nullptr;
}

// The image stays owned by the bitmap. A plain QImage copy shares its pixels, so code that keeps
// one while drawing goes on needs a deep copy.
const QImage* PG_bitmapImage(const PG_Bitmap* bitmap)
{
    return bitmap ? &bitmap->image : nullptr;
}

// ---------------------------------------------------------------- device contexts

PG_Dc* PG_createDc()
{
    return new (std::nothrow) PG_Dc;
}

void PG_deleteDc(PG_Dc* dc)
{
    if (!dc)
        return;
    // Deselecting first ends the painter, frees the bitmap for other DCs and lowers the font's
    // count. Neither object is deleted with the DC.
    PG_selectBitmap(dc, nullptr);
    PG_selectFont(dc, nullptr);
    delete dc;
}

int PG_selectBitmap(PG_Dc* dc, PG_Bitmap* bitmap, PG_Bitmap** previous)
{
    // Filled before any check, so the caller gets the current bitmap even when the selection is
    // refused.
    if (previous)
        *previous = dc ? dc->bitmap : nullptr;
    if (!dc)
        return 0;
    // A bitmap belongs to one DC at a time. Selecting it again into the same DC succeeds and
    // changes nothing, which also keeps the open painter.
    if (bitmap && bitmap->selectedIn && bitmap->selectedIn != dc)
        return 0;
    if (bitmap == dc->bitmap)
        return 1;
    painterDone(dc);
    if (dc->bitmap)
        dc->bitmap->selectedIn = nullptr;
    dc->bitmap = bitmap;
    if (bitmap)
        bitmap->selectedIn = dc;
    return 1;
}

PG_Bitmap* PG_dcBitmap(const PG_Dc* dc)
{
    return dc ? dc->bitmap : nullptr;
}

void PG_selectPen(PG_Dc* dc, const PG_Pen* pen)
{
    if (dc)
        dc->pen = pen ? *pen : PG_Pen{PG_PS_SOLID, 0, 0};
}

void PG_selectBrush(PG_Dc* dc, const PG_Brush* brush)
{
    if (dc)
        dc->brush = brush ? *brush : PG_Brush{PG_NO_COLOR};
}

// Returns the font held before, so the caller can put it back. The same font selected twice counts
// once.
PG_Font* PG_selectFont(PG_Dc* dc, PG_Font* font)
{
    if (!dc)
        return nullptr;
    PG_Font* old = dc->font;
    if (old == font)
        return old;
    // Both counters change under one lock, so PG_deleteFont cannot see a state between them.
    std::lock_guard<std::mutex> lock(g_fontMutex);
    if (old)
        --old->selects;
    if (font)
        ++font->selects;
    dc->font = font;
    return old;
}

int32_t PG_setTextColor(PG_Dc* dc, int32_t color)
{
    if (!dc)
        return PG_NO_COLOR;
    int32_t old = dc->textColor;
    dc->textColor = color;
    return old;
}

int32_t PG_setBkColor(PG_Dc* dc, int32_t color)
{
    if (!dc)
        return PG_NO_COLOR;
    int32_t old = dc->bkColor;
    dc->bkColor = color;
    return old;
}

int32_t PG_setBkMode(PG_Dc* dc, int32_t mode)
{
    if (!dc || (mode != PG_BK_TRANSPARENT && mode != PG_BK_OPAQUE))
        return 0;
    int32_t old = dc->bkMode;
    dc->bkMode = mode;
    return old;
}

// The mode is read in plot alone, so it applies to one-pixel lines. Wide lines, shapes, fills and
// single pixels are drawn in copy mode whatever is set.
int32_t PG_setRop2(PG_Dc* dc, int32_t rop)
{
    if (!dc || (rop != PG_ROP_COPY && rop != PG_ROP_NOT))
        return 0;
    int32_t old = dc->rop;
    dc->rop = rop;
    return old;
}

void PG_setClipRect(PG_Dc* dc, const PG_Rect* rect)
{
    if (!dc)
        return;
    // Null removes the clip. The direct pixel code sees the change at once through drawArea, the
    // painter at its next painterOpen.
    dc->hasClip = rect ? 1 : 0;
    if (rect)
        dc->clip = *rect;
    dc->painterClipDirty = 1;
}

int PG_getClipRect(const PG_Dc* dc, PG_Rect* rect)
{
    if (!dc || !dc->hasClip)
        return 0;
    if (rect)
        *rect = dc->clip;
    return 1;
}

// ---------------------------------------------------------------- drawing

int PG_setPixel(PG_Dc* dc, int32_t x, int32_t y, int32_t color)
{
    PG_Rect a;
    if (color == PG_NO_COLOR || !drawArea(dc, &a) || x < a.left || x >= a.right || y < a.top || y >= a.bottom)
        return 0;
    dc->bitmap->bits[int64_t(y) * dc->bitmap->stride + x] = PG_colorToPixel(color);
    return 1;
}

// Reads from the whole bitmap and ignores the clip, unlike PG_setPixel. On an alpha bitmap the
// colour comes back as stored, that is, premultiplied.
int32_t PG_getPixel(const PG_Dc* dc, int32_t x, int32_t y)
{
    if (!dc || !dc->bitmap || x < 0 || y < 0 || x >= dc->bitmap->width || y >= dc->bitmap->height)
        return PG_NO_COLOR;
    return PG_pixelToColor(dc->bitmap->bits[int64_t(y) * dc->bitmap->stride + x]);
}

void PG_moveTo(PG_Dc* dc, int32_t x, int32_t y, PG_Point* previous)
{
    if (!dc)
        return;
    if (previous)
        *previous = dc->pos;
    dc->pos = PG_Point{x, y};
    // A new start point also restarts the dash pattern, whereas consecutive PG_lineTo calls
    // continue it.
    dc->stylePos = 0;
}

int PG_lineTo(PG_Dc* dc, int32_t x, int32_t y)
{
    if (!dc)
        return 0;
    PG_Point from = dc->pos;
    // The position moves even when nothing can be drawn, so a path continues correctly after an
    // invisible segment.
    dc->pos = PG_Point{x, y};
    if (!dc->bitmap || !penVisible(dc->pen))
        return 0;
    if (dc->pen.width > 1) {
        if (!painterReady(dc, true, false))
            return 0;
        dc->painter.drawLine(QPoint(from.x, from.y), QPoint(x, y));
        return 1;
    }
    // The result is 1 here even if clipping leaves no pixel of the line.
    rasterLine(dc, from.x, from.y, x, y, PG_colorToPixel(dc->pen.color), patternOf(dc->pen.style));
    return 1;
}

// Draws through PG_lineTo and then restores position and dash state, so the DC's own path is
// unaffected. The pattern runs on across corners: after a dotted segment of 4 steps the next
// starts at position 4, inside a gap.
int PG_polyline(PG_Dc* dc, const PG_Point* points, int32_t count)
{
    if (!dc || !points || count < 2)
        return 0;
    PG_Point saved = dc->pos;
    int64_t savedStyle = dc->stylePos;
    PG_moveTo(dc, points[0].x, points[0].y);
    int drawn = 0;
    for (int32_t i = 1; i < count; ++i)
        drawn |= PG_lineTo(dc, points[i].x, points[i].y);
    dc->pos = saved;
    dc->stylePos = savedStyle;
    return drawn;
}

// Uses the brush passed in, not the DC's, and writes the rows directly, replacing alpha as well.
int PG_fillRect(PG_Dc* dc, const PG_Rect* rect, const PG_Brush* brush)
{
    PG_Rect a;
    if (!rect || !brush || brush->color == PG_NO_COLOR || !drawArea(dc, &a))
        return 0;
    int32_t l = std::max(a.left, rect->left), r = std::min(a.right, rect->right);
    int32_t t = std::max(a.top, rect->top), b = std::min(a.bottom, rect->bottom);
    if (l >= r || t >= b)
        return 0;
    uint32_t pixel = PG_colorToPixel(brush->color);
    for (int32_t y = t; y < b; ++y)
        std::fill_n(dc->bitmap->bits + int64_t(y) * dc->bitmap->stride + l, r - l, pixel);
    return 1;
}

namespace {

// The painter rectangle whose outline covers [left, right - 1] x [top, bottom - 1].
bool shapeBox(int32_t left, int32_t top, int32_t right, int32_t bottom, QRect* out)
{
    if (right < left)
        std::swap(left, right);
    if (bottom < top)
        std::swap(top, bottom);
    // Less than two pixels in either direction leaves no room for a box, so the shape is not
    // drawn.
    if (right - left < 2 || bottom - top < 2)
        return false;
    *out = QRect(left, top, right - left - 1, bottom - top - 1);
    return true;
}

// Qt takes angles in sixteenths of a degree, so 90 becomes 1440. The clamp comes before the
// conversion because a double beyond int range has no defined result.
int angle16(float degrees)
{
    double v = std::round(double(degrees) * 16.0);
    return int(std::clamp(v, -2.0e9, 2.0e9));
}

}  // namespace

int PG_ellipse(PG_Dc* dc, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    QRect box;
    if (!shapeBox(left, top, right, bottom, &box) || !painterReady(dc, true, true))
        return 0;
    dc->painter.drawEllipse(box);
    return 1;
}

int PG_roundRect(PG_Dc* dc, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t cornerWidth,
                 int32_t cornerHeight)
{
    QRect box;
    if (!shapeBox(left, top, right, bottom, &box) || !painterReady(dc, true, true))
        return 0;
    // The corner sizes are full ellipse diameters and Qt wants radii, hence the halving. Negative
    // sizes count as square corners.
    dc->painter.drawRoundedRect(box, std::max(0, cornerWidth) / 2.0, std::max(0, cornerHeight) / 2.0,
                                Qt::AbsoluteSize);
    return 1;
}

int PG_polygon(PG_Dc* dc, const PG_Point* points, int32_t count)
{
    // An excessive count is told apart with -1, before anything is allocated or drawn.
    if (count > (1 << 20))
        return -1;
    if (!points || count < 2 || !painterReady(dc, true, true))
        return 0;
    // Up to 256 points stay on the stack.
    QVarLengthArray<QPoint, 256> pts;
    pts.resize(count);
    for (int32_t i = 0; i < count; ++i)
        pts[i] = QPoint(points[i].x, points[i].y);
    // With odd-even filling, areas a self-crossing outline encloses twice stay empty.
    dc->painter.drawPolygon(pts.constData(), count, Qt::OddEvenFill);
    return 1;
}

// Draws a line from the current position to the arc's start, then the arc, and leaves the position
// at its end.
int PG_angleArc(PG_Dc* dc, int32_t cx, int32_t cy, int32_t radius, float startDeg, float sweepDeg)
{
    if (!dc || radius < 0)
        return 0;
    const double rad = 3.14159265358979323846 / 180.0;
    int32_t sx = cx + int32_t(std::lround(std::cos(startDeg * rad) * radius));
    // Sine is subtracted because y grows downwards and angles run counter-clockwise. With centre
    // (100, 100), radius 50 and start 90 the arc begins at (100, 50).
    int32_t sy = cy - int32_t(std::lround(std::sin(startDeg * rad) * radius));
    int32_t ex = cx + int32_t(std::lround(std::cos((startDeg + sweepDeg) * rad) * radius));
    int32_t ey = cy - int32_t(std::lround(std::sin((startDeg + sweepDeg) * rad) * radius));
    int drawn = PG_lineTo(dc, sx, sy);
    if (radius > 0 && sweepDeg != 0.0f && dc->bitmap && penVisible(dc->pen) && painterReady(dc, true, false)) {
        dc->painter.drawArc(QRect(cx - radius, cy - radius, 2 * radius, 2 * radius), angle16(startDeg),
                            angle16(sweepDeg));
        drawn = 1;
    }
    // Set explicitly because PG_lineTo left the position at the arc's start. It moves even if
    // nothing was drawn.
    dc->pos = PG_Point{ex, ey};
    return drawn;
}

int PG_pie(PG_Dc* dc, int32_t left, int32_t top, int32_t right, int32_t bottom, float startDeg, float sweepDeg)
{
    QRect box;
    if (!shapeBox(left, top, right, bottom, &box) || !painterReady(dc, true, true))
        return 0;
    dc->painter.drawPie(box, angle16(startDeg), angle16(sweepDeg));
    return 1;
}

// Inverts a one-pixel frame, so a second call with the same values removes it. That works only if
// no pixel is inverted twice within one call.
int PG_notFrame(PG_Dc* dc, int32_t x, int32_t y, int32_t w, int32_t h)
{
    PG_Rect a;
    if (w <= 0 || h <= 0 || !drawArea(dc, &a))
        return 0;
    uint32_t* bits = dc->bitmap->bits;
    int64_t stride = dc->bitmap->stride;
    auto inv = [&](int64_t px, int64_t py) {
        if (px >= a.left && px < a.right && py >= a.top && py < a.bottom) {
            uint32_t* p = bits + py * stride + px;
            *p = (~*p & 0x00FFFFFFu) | (*p & 0xFF000000u);
        }
    };
    int64_t x0 = x, y0 = y, x1 = int64_t(x) + w - 1, y1 = int64_t(y) + h - 1;
    int64_t cl = std::max<int64_t>(x0, a.left), cr = std::min<int64_t>(x1, a.right - 1);
    // The horizontal edges include the corners. A frame one pixel high has a single edge, and the
    // test on y1 keeps it from being inverted back.
    for (int64_t px = cl; px <= cr; ++px) {
        inv(px, y0);
        if (y1 != y0)
            inv(px, y1);
    }
    // The sides start one row below the top and end one above the bottom, leaving out the corners
    // already done. A 4 by 3 frame touches 8 + 2 = 10 pixels.
    int64_t ct = std::max<int64_t>(y0 + 1, a.top), cb = std::min<int64_t>(y1 - 1, a.bottom - 1);
    for (int64_t py = ct; py <= cb; ++py) {
        inv(x0, py);
        if (x1 != x0)
            inv(x1, py);
    }
    return 1;
}

// ---------------------------------------------------------------- fonts and text

int PG_realiseQFont(const PG_FontSpec* spec, QFont* out)
{
    if (!spec || !out || spec->cellHeight < 1 || spec->cellHeight > 1000)
        return 0;
    // Works on a temporary record outside the font table and hands out just the QFont, which has
    // the whole-pixel size without the raw font's refinement.
    PG_Font font;
    font.spec = *spec;
    font.spec.face[sizeof font.spec.face - 1] = '\0';
    realiseFont(&font);
    *out = font.font;
    return 1;
}

PG_Font* PG_createFont(const PG_FontSpec* spec)
{
    if (!spec || spec->cellHeight < 1 || spec->cellHeight > 1000)
        return nullptr;
    // Brings the request into one standard form before the search: unknown style bits are dropped
    // and an empty face becomes Arial, so equal requests find the same entry.
    PG_FontSpec want{};
    want.cellHeight = spec->cellHeight;
    want.style = spec->style & (PG_FONT_BOLD | PG_FONT_ITALIC | PG_FONT_UNDERLINE | PG_FONT_STRIKEOUT);
    // Bounded, so a face filling the whole array without a zero byte is cut to leave room for one.
    size_t n = strnlen(spec->face, sizeof spec->face - 1);
    std::memcpy(want.face, spec->face, n);
    want.face[n] = 0;
    if (!want.face[0])
        std::memcpy(want.face, "Arial", 6);
    std::lock_guard<std::mutex> lock(g_fontMutex);
    for (int32_t i = 0; i < g_fontCount; ++i) {
        PG_Font* f = g_fonts[i];
        if (f->spec.cellHeight == want.cellHeight && f->spec.style == want.style &&
            asciiEqualNoCase(f->spec.face, want.face)) {
            // An entry realised on another thread is rebuilt before it is returned, under the lock
            // already held.
            ownFont(f);
            return f;
        }
    }
    auto* f = new (std::nothrow) PG_Font;
    if (!f)
        return nullptr;
    f->spec = want;
    realiseFont(f);
    if (g_fontCount < kFontTableSize) {
        f->kept = 1;
        g_fonts[g_fontCount++] = f;
    }
    return f;
}

int PG_deleteFont(PG_Font* font)
{
    if (!font)
        return 0;
    std::lock_guard<std::mutex> lock(g_fontMutex);
    if (font->selects > 0)
        return 0;
    // A table font is left alone and the call still reports success, since other holders may share
    // the pointer.
    if (!font->kept)
        delete font;
    return 1;
}

int PG_fontMetrics(const PG_Font* font, PG_FontMetrics* metrics)
{
    if (!font || !metrics)
        return 0;
    metrics->cellHeight = font->spec.cellHeight;
    metrics->ascent = font->ascent;
    metrics->descent = font->descent;
    metrics->pixelSize = font->pixelSize;
    return 1;
}

int32_t PG_charWidth(const PG_Font* font, uint32_t codepoint)
{
    if (!font)
        return -1;
    // Served from the stored table without touching Qt objects, so measuring Latin-1 text needs no
    // rebuild on another thread.
    if (codepoint < 256)
        return font->widths[codepoint];
    return charWidthOf(font, codepoint, nullptr);
}

// Measures one line: control characters such as line breaks get a width like any other character.
int PG_textExtent(const PG_Font* font, const char* utf8, int32_t length, int32_t* width, int32_t* height)
{
    if (width)
        *width = 0;
    if (height)
        *height = 0;
    if (!font)
        return 0;
    int32_t len = textLength(utf8, length);
    const auto* s = reinterpret_cast<const unsigned char*>(utf8);
    // Summed in 64 bits and limited at the end, so very long text cannot wrap to a negative width.
    int64_t sum = 0;
    for (int32_t i = 0; i < len;) {
        int32_t used = 1;
        uint32_t cp = decodeUtf8(s + i, len - i, &used);
        i += used;
        sum += PG_charWidth(font, cp);
    }
    if (width)
        *width = int32_t(std::min<int64_t>(sum, 0x7FFFFFFF));
    if (height)
        *height = font->spec.cellHeight;
    return 1;
}

int PG_drawText(PG_Dc* dc, const char* utf8, int32_t length, const PG_Rect* rect, uint32_t flags)
{
    if (!dc || !dc->bitmap || !dc->font || !rect)
        return 0;
    const PG_Font* f = dc->font;
    // Must precede the raw font's validity test and the metrics used below, since rebuilding
    // replaces them.
    ownFont(f);
    int32_t len = textLength(utf8, length);
    const auto* s = reinterpret_cast<const unsigned char*>(utf8);

    // Characters, glyphs and integer positions (no kerning, like GDI's DrawText).
    quint32 glyphs[PG_TEXT_MAX];
    QPointF positions[PG_TEXT_MAX];
    char32_t chars[PG_TEXT_MAX];
    int32_t n = 0;
    int64_t penX = 0;
    bool allGlyphs = f->raw.isValid();
    // Text beyond PG_TEXT_MAX characters is cut, which also keeps the fixed arrays in bounds.
    for (int32_t i = 0; i < len && n < PG_TEXT_MAX;) {
        int32_t used = 1;
        uint32_t cp = decodeUtf8(s + i, len - i, &used);
        i += used;
        quint32 glyph = 0;
        int32_t adv = charWidthOf(f, cp, &glyph);
        // One missing glyph sends the whole text through the QFont path, because a glyph run is
        // tied to a single face.
        if (glyph == 0)
            allGlyphs = false;
        glyphs[n] = glyph;
        chars[n] = char32_t(cp);
        positions[n] = QPointF(double(penX), 0.0);
        penX += adv;
        ++n;
    }
    int64_t textW = penX;
    int64_t cell = f->spec.cellHeight;
    int64_t w = int64_t(rect->right) - rect->left;
    int64_t h = int64_t(rect->bottom) - rect->top;
    int64_t x = rect->left;
    // In a rectangle from 0 to 100, text 30 wide starts at 70 when right-aligned and at 35 when
    // centred. Text wider than the rectangle gets a start left of it.
    if (flags & PG_DT_RIGHT)
        x = rect->right - textW;
    else if (flags & PG_DT_CENTER)
        x = rect->left + (w - textW) / 2;
    int64_t top = rect->top;
    if (flags & PG_DT_BOTTOM)
        top = rect->bottom - cell;
    else if (flags & PG_DT_VCENTER)
        top = rect->top + (h - cell) / 2;

    // What the text may touch: the DC's area, cut to the rectangle unless NOCLIP.
    PG_Rect a;
    if (!drawArea(dc, &a))
        return 0;
    if (!(flags & PG_DT_NOCLIP)) {
        a.left = std::max(a.left, rect->left);
        a.top = std::max(a.top, rect->top);
        a.right = std::min(a.right, rect->right);
        a.bottom = std::min(a.bottom, rect->bottom);
        if (a.left >= a.right || a.top >= a.bottom)
            return 0;
    }
    // Leaves before any painter work when the text box misses the visible area.
    if (x >= a.right || x + textW <= a.left || top >= a.bottom || top + cell <= a.top)
        return 0;
    // The background covers the text's own box, cell height included, not the whole rectangle. It
    // is filled before the glyphs so they land on top.
    if (dc->bkMode == PG_BK_OPAQUE && dc->bkColor != PG_NO_COLOR && n > 0) {
        PG_Brush bk{dc->bkColor};
        PG_Rect box{int32_t(std::max<int64_t>(x, a.left)), int32_t(std::max<int64_t>(top, a.top)),
                    int32_t(std::min<int64_t>(x + textW, a.right)), int32_t(std::min<int64_t>(top + cell, a.bottom))};
        PG_fillRect(dc, &box, &bk);
    }
    // Text without a colour still returns 1, its background having been handled above. Empty text
    // returns 0.
    if (n == 0 || dc->textColor == PG_NO_COLOR || !painterOpen(dc))
        return n == 0 ? 0 : 1;
    QPainter& p = dc->painter;
    // The painter clips to the DC's clip rectangle already; a text that reaches out of its own
    // rectangle gets that one for this call.
    bool inside = x >= a.left && x + textW <= a.right && top >= a.top && top + cell <= a.bottom;
    if (!inside) {
        p.setClipRect(QRect(a.left, a.top, a.right - a.left, a.bottom - a.top));
        // The narrower clip is for this call alone. Marking it dirty makes the next painterOpen
        // put the DC's clip back.
        dc->painterClipDirty = 1;
    }
    // A valid shape pen means the painter no longer holds the text colour, even if the remembered
    // colour looks right.
    if (dc->painterTextColor != dc->textColor || dc->painterPenValid) {
        p.setPen(toQColor(dc->textColor));
        dc->painterTextColor = dc->textColor;
        dc->painterPenValid = 0;
    }
    // Qt places glyphs by their baseline, so the ascent is added to the top of the cell.
    QPointF origin(double(x), double(top + f->ascent));
    if (allGlyphs) {
        dc->run.setRawFont(f->raw);
        // The run refers to the local arrays without copying them, so it must be drawn before this
        // function returns.
        dc->run.setRawData(glyphs, positions, n);
        dc->run.setUnderline((f->spec.style & PG_FONT_UNDERLINE) != 0);
        dc->run.setStrikeOut((f->spec.style & PG_FONT_STRIKEOUT) != 0);
        p.drawGlyphRun(origin, dc->run);
    } else {
        // A character the face lacks: Qt's font fallback draws the text.
        p.setFont(f->font);
        p.drawText(origin, QString::fromUcs4(chars, n));
    }
    return 1;
}

// ---------------------------------------------------------------- blits

int PG_bitBlt(PG_Dc* dst, int32_t x, int32_t y, int32_t w, int32_t h, const PG_Bitmap* src, int32_t sx, int32_t sy)
{
    // Copies whole pixels, alpha included, without blending or scaling.
    PG_Rect a;
    if (!src || w <= 0 || h <= 0 || !drawArea(dst, &a))
        return 0;
    int64_t X = x, Y = y, W = w, H = h, SX = sx, SY = sy;
    if (!clipBlit(a, src, X, Y, W, H, SX, SY))
        return 0;
    PG_Bitmap* d = dst->bitmap;
    // Moving rows 0 to 4 down by 2 from the top would overwrite row 2 before it is read. Sideways
    // overlap within a row is handled by memmove.
    bool upward = src == d && SY < Y;  // overlapping move downwards: copy the bottom row first
    for (int64_t r = 0; r < H; ++r) {
        int64_t row = upward ? H - 1 - r : r;
        std::memmove(d->bits + (Y + row) * d->stride + X, src->bits + (SY + row) * src->stride + SX,
                     size_t(W) * sizeof(uint32_t));
    }
    return 1;
}

int PG_stretchBlt(PG_Dc* dst, int32_t x, int32_t y, int32_t w, int32_t h, const PG_Bitmap* src, int32_t sx,
                  int32_t sy, int32_t sw, int32_t sh)
{
    // Equal sizes need no scaling, so rows are copied whole, and overlap is handled without a
    // temporary image.
    if (w == sw && h == sh)
        return PG_bitBlt(dst, x, y, w, h, src, sx, sy);
    return stretchWalk(dst, x, y, w, h, src, sx, sy, sw, sh, [](uint32_t& d, uint32_t s) { d = s; });
}

int PG_alphaBlend(PG_Dc* dst, int32_t x, int32_t y, int32_t w, int32_t h, const PG_Bitmap* src, int32_t sx,
                  int32_t sy, int32_t sw, int32_t sh, int32_t constantAlpha, int perPixel)
{
    // Values outside 0 to 255 are reported with -1; 0 would change nothing and returns 0.
    if (constantAlpha < 0 || constantAlpha > 255)
        return -1;
    if (constantAlpha == 0)
        return 0;
    uint32_t ca = uint32_t(constantAlpha);
    bool dstAlpha = dst && dst->bitmap && dst->bitmap->alpha;
    // Per-pixel alpha counts only if the source bitmap carries it. Otherwise the constant alpha
    // serves for the whole image.
    bool usePixelAlpha = perPixel && src && src->alpha;
    return stretchWalk(dst, x, y, w, h, src, sx, sy, sw, sh, [=](uint32_t& d, uint32_t s) {
        // Premultiplied source: d = s * ca + d * (1 - sa), sa the source alpha scaled by ca.
        uint32_t sa = usePixelAlpha ? mul255(s >> 24, ca) : ca;
        uint32_t inv = 255 - sa;
        uint32_t out = 0;
        for (int shift = 0; shift <= 16; shift += 8) {
            uint32_t sc = (s >> shift) & 0xFFu;
            uint32_t dc = (d >> shift) & 0xFFu;
            // Half-transparent red 0x80800000 over white with ca = 255 gives sa = 128 and inv =
            // 127: red is 128 + 127 = 255, green and blue 0 + 127, so the result is 0xFFFF7F7F.
            uint32_t v = mul255(sc, ca) + mul255(dc, inv);
            // A source colour byte larger than its alpha could push the sum past 255; the limit
            // keeps it from spilling into the next channel.
            out |= std::min<uint32_t>(v, 255u) << shift;
        }
        // A bitmap without alpha keeps 0xFF in its top byte, as its format expects.
        uint32_t outA = dstAlpha ? std::min<uint32_t>(sa + mul255(d >> 24, inv), 255u) : 0xFFu;
        d = out | (outA << 24);
    });
}

int PG_transparentBlt(PG_Dc* dst, int32_t x, int32_t y, int32_t w, int32_t h, const PG_Bitmap* src, int32_t sx,
                      int32_t sy, int32_t sw, int32_t sh, int32_t keyColor)
{
    // The key is converted to pixel order once, and alpha is masked off on both sides so that only
    // the colour decides.
    uint32_t key = PG_colorToPixel(keyColor) & 0x00FFFFFFu;
    return stretchWalk(dst, x, y, w, h, src, sx, sy, sw, sh, [key](uint32_t& d, uint32_t s) {
        // The comparison uses the source pixel picked by nearest sampling, so scaling creates no
        // mixed colours that would miss the key. Copied pixels become opaque.
        if ((s & 0x00FFFFFFu) != key)
            d = s | 0xFF000000u;
    });
}
