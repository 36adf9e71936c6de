// Drawing primitives (GW_) and styled drawing (DRAW_).
#include "graphics/draw.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/view/vm.h"
#include "graphics/font.h"
#include "graphics/gw.h"
#include "platform/window.h"
#include "runtime/cfg_keys.h"
#include "runtime/cp.h"
#include "runtime/str.h"
#include "trends/igraphic.h"

namespace {

// Holds the product of two 64-bit values, which the interpolation and the ellipse equations below
// need before they divide or take a root.
__extension__ typedef __int128 Wide;

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegree = kPi / 180.0;
// Coordinates handed to the drawing layer stay inside this range; farther ones are clipped first.
constexpr int64_t kSafe = int64_t(1) << 30;
// Polygons go to the painter as they are only inside this range (its rasteriser works in fixed point).
constexpr int64_t kPolygonSafe = int64_t(1) << 22;
// Polygons of up to this many points are converted on the stack.
constexpr int32_t kStackPoints = 256;
// The dashes of an arc stop after this many degrees (ten turns draw every dash position there is).
constexpr double kMaxDashSweep = 3600.0;

GraphicsState& gs()
{
    // The one drawing state that the functions here share: current DC, colour, font, page size and
    // the cached pen.
    return *GW_state();
}

// The size of the bitmap in the drawing DC. False without a DC or bitmap.
bool surfaceSize(int64_t* w, int64_t* h)
{
    PG_Dc* dc = gs().drawDc;
    PG_Bitmap* bitmap = dc ? PG_dcBitmap(dc) : nullptr;
    if (!bitmap)
        return false;
    *w = PG_bitmapWidth(bitmap);
    *h = PG_bitmapHeight(bitmap);
    return *w > 0 && *h > 0;
}

int32_t clampSafe(int64_t v)
{
    // Narrows to 32 bits by holding the value at the edge of the range, so a far coordinate cannot
    // wrap round to the other side.
    return static_cast<int32_t>(std::clamp(v, -kSafe, kSafe));
}

int64_t truncToInt(double v)
{
    // (int) of the value; far values are held where they still lie outside every surface.
    if (!(v > -4.0e18))
        return static_cast<int64_t>(-4.0e18);
    if (!(v < 4.0e18))
        return static_cast<int64_t>(4.0e18);
    return static_cast<int64_t>(v);
}

bool inSafe(int64_t v)
{
    return v >= -kSafe && v <= kSafe;
}

// A one-pixel line with both end points drawn, for 64-bit end points: GW_DrawLine when they fit,
// else the part inside a box far outside every surface.
void line64(int64_t x1, int64_t y1, int64_t x2, int64_t y2, int32_t color)
{
    if (inSafe(x1) && inSafe(y1) && inSafe(x2) && inSafe(y2)) {
        GW_DrawLine(static_cast<int32_t>(x1), static_cast<int32_t>(y1), static_cast<int32_t>(x2),
                    static_cast<int32_t>(y2), color);
        return;
    }
    // The box reaches 2^29 in each direction, half of kSafe, so that the rounded cut points still
    // fit the range of GW_DrawLine.
    const double box = static_cast<double>(kSafe / 2);
    double t0 = 0.0, t1 = 1.0;
    const double dx = static_cast<double>(x2 - x1), dy = static_cast<double>(y2 - y1);
    // One entry for each side of the box: left, right, top, bottom. The point at parameter t lies
    // within side i when t * p[i] <= q[i].
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {static_cast<double>(x1) + box, box - static_cast<double>(x1), static_cast<double>(y1) + box,
                         box - static_cast<double>(y1)};
    for (int i = 0; i < 4; i++) {
        // The line runs parallel to this side, so it is either wholly beyond it or not cut by it
        // at all.
        if (p[i] == 0.0) {
            if (q[i] < 0.0)
                return;
            continue;
        }
        // A negative p means the line enters the box here and raises t0; a positive one means it
        // leaves and lowers t1. From (0,0) to (2^31,0) the right side gives t = 2^29 / 2^31 =
        // 0.25, so the drawn part ends at x = 2^29.
        const double t = q[i] / p[i];
        if (p[i] < 0.0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
    }
    // The line leaves through one side before it has entered through another, so it passes the box
    // by.
    if (t0 > t1)
        return;
    GW_DrawLine(clampSafe(truncToInt(std::round(static_cast<double>(x1) + t0 * dx))),
                clampSafe(truncToInt(std::round(static_cast<double>(y1) + t0 * dy))),
                clampSafe(truncToInt(std::round(static_cast<double>(x1) + t1 * dx))),
                clampSafe(truncToInt(std::round(static_cast<double>(y1) + t1 * dy))), color);
}

// FillRect in the current colour for a 64-bit rectangle (clipping keeps the same pixels).
void fill64(int64_t x, int64_t y, int64_t w, int64_t h)
{
    GraphicsState& g = gs();
    const PG_Brush* brush = GW_SetBrushColor();
    if (!g.drawDc || !brush || w <= 0 || h <= 0)
        return;
    // The far corner is added in 64 bits before clamping. A rectangle wholly beyond the range on
    // one side collapses to zero width or height.
    PG_Rect rect{clampSafe(x), clampSafe(y), clampSafe(x + w), clampSafe(y + h)};
    PG_fillRect(g.drawDc, &rect, brush);
}

// Code that selects a pen of its own selects the cached one back, so the pen cache stays true.
void restorePen()
{
    GraphicsState& g = gs();
    // A null pen is selected when the cache holds no valid one.
    PG_selectPen(g.drawDc, g.penValid ? &g.pen : nullptr);
}

struct Point64 {
    int64_t x, y;
};

// Filled polygon in the colour with the pen of the colour, for points already in range.
void polygonInRange(const PG_Point* points, int32_t count, int32_t color)
{
    GraphicsState& g = gs();
    GW_SetPenColor(color);
    // The fill colour comes from the argument, not from the current colour of the drawing state.
    const PG_Brush brush{color};
    PG_selectBrush(g.drawDc, &brush);
    PG_polygon(g.drawDc, points, count);
}

// Clips a polygon with far-away points to the surface plus a margin (Sutherland-Hodgman) and fills
// what is left; the pixels inside the surface are those of the whole polygon.
void polygonClipped(const Point64* points, int32_t count, int32_t color)
{
    int64_t sw = 0, sh = 0;
    // The clip box is derived from the surface, so without a bitmap nothing is drawn.
    if (!surfaceSize(&sw, &sh) || count < 2)
        return;
    const size_t capacity = static_cast<size_t>(count) * 2 + 8;
    double* buffer = static_cast<double*>(std::malloc(capacity * 4 * sizeof(double)));
    PG_Point* out = static_cast<PG_Point*>(std::malloc(capacity * sizeof(PG_Point)));
    if (!buffer || !out) {
        std::free(buffer);
        std::free(out);
        return;
    }
    // Four arrays share the one block: ax and ay hold the polygon so far, bx and by take the
    // result of the next clip.
    double* ax = buffer;
    double* ay = buffer + capacity;
    double* bx = buffer + 2 * capacity;
    double* by = buffer + 3 * capacity;
    size_t n = static_cast<size_t>(count);
    for (size_t i = 0; i < n; i++) {
        ax[i] = static_cast<double>(points[i].x);
        ay[i] = static_cast<double>(points[i].y);
    }
    // The outline is drawn with a pen too, so the new sides that clipping creates are kept four
    // pixels outside the surface, where they do not show.
    const double lo[2] = {-4.0, -4.0};
    const double hi[2] = {static_cast<double>(sw) + 4.0, static_cast<double>(sh) + 4.0};
    // Clips against left, right, top and bottom in turn, each pass working on the result of the
    // one before. It stops early once no point is left.
    for (int edge = 0; edge < 4 && n > 0; edge++) {
        const int axis = edge / 2;
        const bool low = edge % 2 == 0;
        const double limit = low ? lo[axis] : hi[axis];
        auto inside = [&](double x, double y) {
            const double v = axis == 0 ? x : y;
            return low ? v >= limit : v <= limit;
        };
        size_t m = 0;
        for (size_t i = 0; i < n; i++) {
            // The last point is joined to the first, as the polygon is closed.
            const size_t j = (i + 1) % n;
            const bool inI = inside(ax[i], ay[i]);
            const bool inJ = inside(ax[j], ay[j]);
            if (inI) {
                bx[m] = ax[i];
                by[m] = ay[i];
                m++;
            }
            // The side crosses the limit, so the crossing becomes a point. One end is inside and
            // the other is not, hence vi and vj differ and the division is defined. From x = -14
            // to x = 16 with limit -4, t = 10 / 30 and the new x is -4.
            if (inI != inJ) {
                const double vi = axis == 0 ? ax[i] : ay[i];
                const double vj = axis == 0 ? ax[j] : ay[j];
                const double t = (limit - vi) / (vj - vi);
                bx[m] = ax[i] + t * (ax[j] - ax[i]);
                by[m] = ay[i] + t * (ay[j] - ay[i]);
                m++;
            }
        }
        // The output of this pass becomes the input of the next without copying.
        std::swap(ax, bx);
        std::swap(ay, by);
        n = m;
    }
    // Every point now lies within four pixels of the surface, so the conversion to 32 bits cannot
    // overflow.
    for (size_t i = 0; i < n; i++)
        out[i] = PG_Point{static_cast<int32_t>(std::lround(ax[i])), static_cast<int32_t>(std::lround(ay[i]))};
    if (n >= 2)
        polygonInRange(out, static_cast<int32_t>(n), color);
    // Freed through buffer, because the swaps have moved ax and ay around inside the block.
    std::free(buffer);
    std::free(out);
}

void polygon64(const Point64* points, int32_t count, int32_t color)
{
    PG_Point pts[kStackPoints];
    // Longer polygons are not drawn here; the calls in styledLine pass the three points of an
    // arrow head.
    if (count > kStackPoints)
        return;
    for (int32_t i = 0; i < count; i++) {
        if (points[i].x < -kPolygonSafe || points[i].x > kPolygonSafe || points[i].y < -kPolygonSafe ||
            points[i].y > kPolygonSafe) {
            // A single far point sends the whole polygon to the clipping path; what was converted
            // into pts so far is dropped.
            polygonClipped(points, count, color);
            return;
        }
        pts[i] = PG_Point{static_cast<int32_t>(points[i].x), static_cast<int32_t>(points[i].y)};
    }
    polygonInRange(pts, count, color);
}

// Line types other than those listed draw as solid.
int32_t knownType(int32_t type)
{
    return (type >= 0 && type <= 4) || type == 8 ? type : 0;
}

// Integer spans of a walk; forEachInSpans visits every position that lies in one of them once, in
// increasing order, within [lo, hi].
struct Span {
    int64_t lo, hi;
};

template <class F>
void forEachInSpans(Span* spans, int count, int64_t lo, int64_t hi, F visit)
{
    // The caller's array is sorted in place, so its order is different afterwards.
    std::sort(spans, spans + count, [](const Span& a, const Span& b) { return a.lo < b.lo; });
    int64_t next = lo;
    for (int i = 0; i < count; i++) {
        // Starting no earlier than next keeps overlapping spans from visiting a position twice.
        // Spans 5..9 and 0..6 within 0..8 visit 0 to 6 and then 7 to 8.
        const int64_t a = std::max(spans[i].lo, next);
        const int64_t b = std::min(spans[i].hi, hi);
        for (int64_t v = a; v <= b; v++)
            visit(v);
        // Empty spans leave next alone; otherwise a span lying before next would pull it back.
        if (a <= b)
            next = b + 1;
    }
}

// The dash pattern of a line type: run k has the length run(k); the run after one of length len
// starts len + gap(len) later; period and runsPerPeriod describe one whole pattern (0 for solid).
struct Pattern {
    int32_t type;
    int64_t width;
    // dash and dot are lengths in pixels. solid is the run length for type 0, which callers set to
    // at least the length of the line or edge.
    int64_t dash, dot, solid;

    // k counts runs from the start of the line. Type 3 repeats dash, dot and type 4 repeats dash,
    // dot, dot; types 1 and 2 have equal runs.
    int64_t run(int64_t k) const
    {
        switch (type) {
        case 1: return dash;
        case 2: return dot;
        case 3: return k % 2 == 0 ? dash : dot;
        case 4: return k % 3 == 0 ? dash : dot;
        default: return solid;
        }
    }
    int64_t next(int64_t start, int64_t len) const
    {
        // Types 3 and 4 leave a fixed gap of width + 1, the others a gap one longer than the run.
        // With width 2, a dash of 12 at 0 is followed by the next at 25 for type 1 and by a dot at
        // 15 for type 3.
        return type == 3 || type == 4 ? start + len + width + 1 : start + 2 * len + 1;
    }
    // Must agree with run and next, since skipPeriods jumps by it. For type 3 and width 2 it is 12
    // + 4 + 2 * 3 = 22, the same as 0 to 15 to 22 by next.
    int64_t period() const
    {
        switch (type) {
        case 1: return 2 * dash + 1;
        case 2: return 2 * dot + 1;
        case 3: return dash + dot + 2 * (width + 1);
        case 4: return dash + 2 * dot + 3 * (width + 1);
        default: return 0;
        }
    }
    int64_t runsPerPeriod() const
    {
        return type == 3 ? 2 : type == 4 ? 3 : 1;
    }
};

Pattern makePattern(int32_t type, int64_t width, int64_t solid)
{
    // Dashes and dots scale with the line width: six and two times as long as the line is thick.
    return Pattern{type, width, 6 * width, 2 * width, solid};
}

// Skips whole pattern periods that end before visibleFrom (and before the end, so the run that
// reaches the end is never skipped).
void skipPeriods(const Pattern& pattern, int64_t* p, int64_t* k, int64_t visibleFrom, int64_t end)
{
    const int64_t period = pattern.period();
    const int64_t limit = std::min(visibleFrom, end);
    if (period <= 0 || *p + period > limit)
        return;
    // The run index moves along with the position, so the pattern keeps its phase. With period 25,
    // a start at -110 and the view from 0, four periods are skipped and run 4k of a two-run
    // pattern or run 4 of a one-run pattern is next, at -10.
    const int64_t m = (limit - *p) / period;
    *p += m * period;
    *k += m * pattern.runsPerPeriod();
}

// Runs of a rectangle edge from start while below limit, each handed to fill(position, length).
template <class F>
void edgeRuns(const Pattern& pattern, int64_t start, int64_t limit, int64_t visibleTo, F fill)
{
    int64_t p = start;
    int64_t k = 0;
    // Only the part left of or above the surface is skipped here, which matters when an edge
    // starts far outside.
    skipPeriods(pattern, &p, &k, 0, limit);
    while (p < limit && p <= visibleTo) {
        const int64_t len = pattern.run(k);
        // The last run is cut at limit, which itself is not part of the edge.
        fill(p, std::min(len, limit - p));
        p = pattern.next(p, len);
        k++;
    }
}

// The styled line of GW_DrawStyledLine in 64 bits.
void styledLine(int64_t x1, int64_t y1, int64_t x2, int64_t y2, int32_t color, int32_t type, int64_t width,
                int32_t marks, bool leftToRight)
{
    GraphicsState& g = gs();
    if (!g.drawDc || (x1 == x2 && y1 == y2))
        return;
    // After this the type is 0 to 4 or 8, and 8 draws nothing.
    type = knownType(type);
    if (type == 8)
        return;
    if (width < 1)
        width = 1;
    // Other bits must not count, or the plain-line shortcut below would be missed.
    marks &= DRAW_MARK_START | DRAW_MARK_END;
    if (type == 0 && width == 1 && !marks) {
        line64(x1, y1, x2, y2, color);
        return;
    }
    // The swap comes before the marks are placed, so with leftToRight the start mark belongs to
    // the left end, whichever end the caller named first.
    if (leftToRight && x2 < x1) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    if (marks) {
        double angle;
        // The angle points from the first end to the second, measured in surface coordinates.
        // Vertical and horizontal lines get fixed values instead of a computed arc tangent.
        if (x1 == x2)
            angle = y1 < y2 ? kPi / 2 : 4.71238898025;
        else if (y1 == y2)
            angle = x1 < x2 ? 0.0 : kPi;
        else
            angle = std::atan2(static_cast<double>(y2 - y1), static_cast<double>(x2 - x1));
        // The sides of the arrow head are four line widths long but at least 16 pixels, and open
        // 20 degrees to each side of the line. For width 1 from (0,0) to (100,0) the start head is
        // (0,0), (15,-5), (15,5).
        const double length = 4.0 * static_cast<double>(std::max<int64_t>(width, 4));
        const double half = 0.34906585;
        const int64_t ax1 = truncToInt(length * std::cos(angle - half));
        const int64_t ay1 = truncToInt(length * std::sin(angle - half));
        const int64_t ax2 = truncToInt(length * std::cos(angle + half));
        const int64_t ay2 = truncToInt(length * std::sin(angle + half));
        if (marks & DRAW_MARK_START) {
            const Point64 head[3] = {{x1, y1}, {x1 + ax1, y1 + ay1}, {x1 + ax2, y1 + ay2}};
            polygon64(head, 3, color);
            for (int i = 0; i < 3; i++)
                line64(head[i].x, head[i].y, head[(i + 1) % 3].x, head[(i + 1) % 3].y, color);
        }
        if (marks & DRAW_MARK_END) {
            const Point64 head[3] = {{x2, y2}, {x2 - ax2, y2 - ay2}, {x2 - ax1, y2 - ay1}};
            polygon64(head, 3, color);
            for (int i = 0; i < 3; i++)
                line64(head[i].x, head[i].y, head[(i + 1) % 3].x, head[(i + 1) % 3].y, color);
        }
        // The line is pulled back by three widths so that its blunt end does not cover the tip.
        // The head reaches back further than that, about 3.76 widths or more, so line and head
        // still meet.
        const double inset = 3.0 * static_cast<double>(width);
        const int64_t sx = truncToInt(inset * std::cos(angle));
        const int64_t sy = truncToInt(inset * std::sin(angle));
        if (marks & DRAW_MARK_START) {
            x1 += sx;
            y1 += sy;
        }
        if (marks & DRAW_MARK_END) {
            x2 -= sx;
            y2 -= sy;
        }
    }
    // A thin solid line that came this far had marks; its shortened rest needs no pattern walk.
    if (type == 0 && width <= 1) {
        line64(x1, y1, x2, y2, color);
        return;
    }
    int64_t sw = 0, sh = 0;
    if (!surfaceSize(&sw, &sh))
        return;

    // Walk along the major axis in increasing order; the minor axis follows by integer division.
    const bool yMajor = std::llabs(x2 - x1) < std::llabs(y2 - y1);
    // The pattern starts at the smaller major coordinate whatever the direction of the line, and
    // the loops below can count upwards.
    if (yMajor ? y1 > y2 : x1 > x2) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    const int64_t start = yMajor ? y1 : x1;
    const int64_t end = yMajor ? y2 : x2;
    const int64_t minor0 = yMajor ? x1 : y1;
    const int64_t axis = end - start;
    const int64_t minorDelta = yMajor ? x2 - x1 : y2 - y1;
    auto minorAt = [&](int64_t q) -> int64_t {
        // Both ends can coincide after the insets, and then there is no length to divide by.
        if (axis == 0)
            return minor0;
        // The product is formed in 128 bits and divided last, so every segment is placed from the
        // original line and no error builds up. From (0,0) to (10,3), position 5 gives 15 / 10 =
        // 1.
        return minor0 + static_cast<int64_t>(static_cast<Wide>(q - start) * minorDelta / axis);
    };
    const int64_t majorSize = yMajor ? sh : sw;
    const int64_t minorSize = yMajor ? sw : sh;
    // Visible part of the major axis; if it is empty, no parallel line can show either.
    const int64_t visLo = std::max<int64_t>(start, 0);
    const int64_t visHi = std::min<int64_t>(end, majorSize - 1);
    if (visLo > visHi)
        return;
    // Parallel lines wholly above or below the surface are skipped (one pixel of slack for the
    // rounding of the segments' own lines).
    const int64_t mA = minorAt(visLo), mB = minorAt(visHi);
    // The minor coordinate moves in one direction only, so its values at the two visible ends
    // bound all those between.
    const int64_t mMin = std::min(mA, mB) - 1, mMax = std::max(mA, mB) + 1;
    // The thickness is made of width parallel lines shifted along the minor axis. Width 3 uses
    // offsets -1 to 1 and width 4 uses -1 to 2, narrowed to those that can touch the surface.
    const int64_t oFirst = std::max<int64_t>((1 - width % 2) - width / 2, -mMax);
    const int64_t oLast = std::min<int64_t>(width / 2, minorSize - 1 - mMin);
    const Pattern pattern = makePattern(type, width, axis);
    for (int64_t o = oFirst; o <= oLast; o++) {
        // Each parallel line starts the pattern afresh at the same place, so the dashes line up
        // across the thickness.
        int64_t p = start;
        int64_t k = 0;
        skipPeriods(pattern, &p, &k, visLo, end);
        while (p <= end && p <= visHi) {
            const int64_t len = pattern.run(k);
            // A run covers len pixels, but one that reaches the end is drawn up to and including
            // the end pixel. For a solid line the run equals axis, so the first segment is the
            // whole line.
            const int64_t last = p + len >= end || len >= axis ? end : p + len - 1;
            const int64_t a = minorAt(p) + o, b = minorAt(last) + o;
            if (yMajor)
                line64(a, p, b, last, color);
            else
                line64(p, a, last, b, color);
            p = pattern.next(p, len);
            k++;
        }
    }
}

// The one-pixel ellipse of DRAW_ellipsePixels in 64 bits.
void ellipsePixels(int64_t cx, int64_t cy, int64_t rx, int64_t ry, int32_t color)
{
    int64_t sw = 0, sh = 0;
    if (rx < 1 || !surfaceSize(&sw, &sh))
        return;
    PG_Dc* dc = gs().drawDc;
    auto put = [&](int64_t x, int64_t y) {
        // PG_setPixel is called with coordinates on the surface only, and the 64-bit values
        // therefore fit their casts.
        if (x >= 0 && x < sw && y >= 0 && y < sh)
            PG_setPixel(dc, static_cast<int32_t>(x), static_cast<int32_t>(y), color);
    };
    // Only the columns cx + i and cx - i that lie on the surface are computed.
    Span spans[2] = {{-cx, sw - 1 - cx}, {cx - sw + 1, cx}};
    // Each step sets the four mirrored pixels of one column pair. With sw = 100, cx = -20 and rx =
    // 50 the spans leave 20 to 50, the offsets at which cx + i is visible.
    forEachInSpans(spans, 2, 0, rx, [&](int64_t i) {
        const double t = static_cast<double>(i) / static_cast<double>(rx);
        // The sine of the arc cosine is the height on the unit circle, scaled by ry. For rx = ry =
        // 5 and i = 1 that is 4.89, so y = 4.
        const int64_t y = truncToInt(std::sin(std::acos(t)) * static_cast<double>(ry));
        put(cx + i, cy + y);
        put(cx - i, cy + y);
        put(cx + i, cy - y);
        put(cx - i, cy - y);
    });
}

int64_t isqrt(Wide v)
{
    // Callers keep v at zero or above, since the root of a negative value would become the large
    // negative end of truncToInt.
    return truncToInt(std::sqrt(static_cast<double>(v)));
}

// The ring walk of DRAW_styledEllipse in 64 bits.
void styledEllipse(int32_t type, int64_t cx, int64_t cy, int64_t rx, int64_t ry, int32_t color, int64_t width)
{
    // Ellipses have no mixed patterns: dash-dot is drawn as dots and dash-dot-dot as dashes.
    if (type == 3)
        type = 2;
    else if (type == 4)
        type = 1;
    type = knownType(type);
    if (type == 8)
        return;
    if (width <= 1 && type == 0) {
        ellipsePixels(cx, cy, rx, ry, color);
        return;
    }
    if (width < 1)
        width = 1;
    int64_t sw = 0, sh = 0;
    if (!surfaceSize(&sw, &sh))
        return;
    PG_Dc* dc = gs().drawDc;
    // d sets the run length in columns. For a solid ring half of it is already twice the larger
    // radius, so the first run spans the full width of every ring.
    const int64_t d = type == 0 ? 4 * std::max(rx, ry) : type == 1 ? 6 * width : width;
    const int64_t firstRun = d / 2;
    const int64_t period = 2 * (d + 1);
    // Limited by both radii so that a and b stay at least 1 in every ring; they are divisors
    // below.
    const int64_t rings = std::min({width, rx, ry});
    if (rings <= 0)
        return;

    // Rings that cannot touch the surface are skipped: those whose box misses it (from some ring
    // on, all smaller ones miss it too) and those that enclose it with room to spare (up to some
    // ring). The room allows for the pixels a ring sets inside its curve.
    const double ratio = static_cast<double>(std::max(rx, ry) - (rings - 1)) /
                         static_cast<double>(std::min(rx, ry) - (rings - 1));
    // The ratio of the radii is largest for the innermost ring, because both shrink by the same
    // amount. Using that one gives a margin that serves all rings.
    const double margin = 2.0 + std::ceil(ratio);
    // Uses the bounding box of ring i, so a false result does not yet mean that the curve meets
    // the surface.
    auto boxMisses = [&](int64_t i) {
        const int64_t a = rx - i, b = ry - i;
        return cx + a < 0 || cx - a > sw - 1 || cy + b < 0 || cy - b > sh - 1;
    };
    // An ellipse is convex, so it is enough that the four corners, moved outwards by the margin,
    // lie inside it.
    auto encloses = [&](int64_t i) {
        const double a = static_cast<double>(rx - i), b = static_cast<double>(ry - i);
        const int64_t xs[2] = {0, sw - 1}, ys[2] = {0, sh - 1};
        for (int64_t px : xs)
            for (int64_t py : ys) {
                const double u = (std::fabs(static_cast<double>(px - cx)) + margin) / a;
                const double v = (std::fabs(static_cast<double>(py - cy)) + margin) / b;
                if (u * u + v * v >= 1.0)
                    return false;
            }
        return true;
    };
    int64_t lo = 0, hi = rings;  // first ring that does not enclose the surface
    // A binary search works because the rings shrink with i: once one no longer encloses the
    // surface, no later one does. Rings below lo enclose it, rings from hi on do not.
    while (lo < hi) {
        const int64_t mid = lo + (hi - lo) / 2;
        if (encloses(mid))
            lo = mid + 1;
        else
            hi = mid;
    }
    const int64_t firstRing = lo;
    lo = firstRing;
    hi = rings;  // first ring whose box misses the surface
    // The same kind of search, begun at firstRing; the result is the end of the loop below and is
    // itself not drawn.
    while (lo < hi) {
        const int64_t mid = lo + (hi - lo) / 2;
        if (boxMisses(mid))
            hi = mid;
        else
            lo = mid + 1;
    }
    const int64_t lastRing = lo;

    auto put = [&](int64_t x, int64_t y) {
        if (x >= 0 && x < sw && y >= 0 && y < sh)
            PG_setPixel(dc, static_cast<int32_t>(x), static_cast<int32_t>(y), color);
    };
    for (int64_t i = firstRing; i < lastRing; i++) {
        // Ring i is one pixel smaller on every side than the ring before, so the thickness grows
        // inwards from the given radii.
        const int64_t a = rx - i, b = ry - i;
        const Wide a2 = static_cast<Wide>(a) * a, b2 = static_cast<Wide>(b) * b;
        // Column j = a - t; the first run covers t <= d / 2, then gaps and runs of d + 1 columns.
        const int64_t jFrom = std::min(a, sw - 1 - cx);
        // jFrom and jTo restrict the columns to those on the surface as well as on the ring.
        const int64_t jTo = std::max(-a, -cx);
        for (int64_t j = jFrom; j >= jTo; j--) {
            // Counted from the rightmost column of the ring, hidden or not, so clipping does not
            // shift the dashes.
            const int64_t t = a - j;
            // For type 1 and width 2, d is 12 and firstRun 6: columns t = 0 to 6 are drawn, 7 to
            // 19 are a gap, 20 to 32 are drawn, and so on with period 26.
            if (t > firstRun && (t - firstRun - 1) % period <= d)
                continue;
            const int64_t x = cx + j;
            // The ellipse equation solved for the row. With a = 10, b = 5 and j = 6 the root is 8
            // and y is 8 * 5 / 10 = 4.
            const int64_t y = static_cast<int64_t>(static_cast<Wide>(isqrt(a2 - static_cast<Wide>(j) * j)) * b / a);
            put(x, cy + y);
            put(x, cy - y);
            // The steep parts of the curve: the pixels below y in this column that still map to it.
            const int64_t absJ = j < 0 ? -j : j;
            // Solves the equation the other way round to see whether row n belongs to this column.
            // For a = b = 10 and j = 9, y is 4, and rows 3, 2 and 1 map back to 9 while row 0 maps
            // to 10, so three more pixels close the gap to the next column.
            auto onColumn = [&](int64_t n) {
                return (n < 0 ? -n : n) < b &&
                       static_cast<int64_t>(static_cast<Wide>(a) * isqrt(b2 - static_cast<Wide>(n) * n) / b) == absJ;
            };
            auto rowVisible = [&](int64_t m) { return (cy + m >= 0 && cy + m < sh) || (cy - m >= 0 && cy - m < sh); };
            int64_t n = y - 1;
            while (onColumn(n)) {
                put(x, cy + n);
                put(x, cy - n);
                // Going on row by row is cheap while the next row shows, and at or below row 0 the
                // walk soon ends by itself.
                if (n <= 0 || rowVisible(n - 1)) {
                    n--;
                    continue;
                }
                // The next rows are off the surface: go on at the next one that is not (or at 0)
                // when the column still reaches it. For n >= 0 the test only changes once, so
                // every row in between would have been set off the surface.
                int64_t target = 0;
                // The offsets m at which cy + m and cy - m lie on the surface. With sh = 100 and
                // cy = -50 they are 50 to 149 and -149 to -50, so from n = 200 the walk goes on at
                // 149.
                const Span rows[2] = {{-cy, sh - 1 - cy}, {cy - sh + 1, cy}};
                for (const Span& s : rows) {
                    const int64_t candidate = std::min(s.hi, n - 1);
                    if (candidate >= std::max<int64_t>(s.lo, 0))
                        target = std::max(target, candidate);
                }
                if (!onColumn(target))
                    break;
                n = target;
            }
        }
    }
}

void ellipse64(int32_t type, int64_t x, int64_t y, int64_t w, int64_t h, int32_t color, int64_t width)
{
    // Boxes under two pixels would give a radius of zero.
    if (type == 8 || w < 2 || h < 2)
        return;
    // The radius is half the box rounded down, so a box of width 10 at x = 0 has centre 5 and
    // radius 5 and touches columns 0 to 10.
    styledEllipse(type, x + w / 2, y + h / 2, w / 2, h / 2, color, width);
}

// The straight runs of a styled rectangle's edges: horizontal ones at rows top and bottom from
// xFrom below xTo, vertical ones at columns left and right from yFrom below yTo.
void rectRuns(const Pattern& pattern, int64_t width, int64_t xFrom, int64_t xTo, int64_t top, int64_t bottom,
              int64_t yFrom, int64_t yTo, int64_t left, int64_t right)
{
    int64_t sw = 0, sh = 0;
    if (!surfaceSize(&sw, &sh))
        return;
    // An edge is width pixels thick, so it can still show when its first row lies above the
    // surface.
    auto rowVisible = [&](int64_t row) { return row + width > 0 && row < sh; };
    auto columnVisible = [&](int64_t column) { return column + width > 0 && column < sw; };
    // Both edges of a pair share one walk, which keeps their dashes opposite each other. If just
    // one is visible, the other is filled without effect.
    if (rowVisible(top) || rowVisible(bottom))
        edgeRuns(pattern, xFrom, xTo, sw - 1, [&](int64_t p, int64_t len) {
            fill64(p, top, len, width);
            fill64(p, bottom, len, width);
        });
    if (columnVisible(left) || columnVisible(right))
        edgeRuns(pattern, yFrom, yTo, sh - 1, [&](int64_t p, int64_t len) {
            fill64(left, p, width, len);
            fill64(right, p, width, len);
        });
}

// The text of a rectangle, length bytes of UTF-8, one line.
void drawTextN(int32_t x, int32_t y, int32_t w, int32_t h, const char* text, int32_t length, uint32_t flags)
{
    GraphicsState& g = gs();
    if (!g.drawDc || !text)
        return;
    if (!g.font)
        GW_SelectFont();  // a DC always draws text in some font: the current one
    // The rectangle is one pixel larger than w and h to the right and at the bottom, and the sums
    // are formed in 64 bits because x + w may exceed 32.
    PG_Rect rect{x, y, clampSafe(static_cast<int64_t>(x) + w + 1), clampSafe(static_cast<int64_t>(y) + h + 1)};
    PG_drawText(g.drawDc, text, length, &rect, flags | PG_DT_SINGLELINE | PG_DT_NOPREFIX);
}

// The point at an angle on a circle, as the drawing layer's AngleArc computes it.
PG_Point arcPoint(int32_t cx, int32_t cy, int32_t radius, float angle)
{
    // Rows grow downwards while angles run counter-clockwise, hence the minus for y. With centre
    // (50,50), radius 10 and 90 degrees the point is (50,40).
    return PG_Point{cx + static_cast<int32_t>(std::lround(std::cos(angle * kDegree) * radius)),
                    cy - static_cast<int32_t>(std::lround(std::sin(angle * kDegree) * radius))};
}

// The angles (degrees, counter-clockwise) under which the surface plus a margin is seen from the
// centre: false when the centre lies on it (every angle can be seen).
bool surfaceAngles(int64_t cx, int64_t cy, int64_t sw, int64_t sh, double* from, double* to)
{
    const double left = -3.0, top = -3.0, right = static_cast<double>(sw) + 2.0, bottom = static_cast<double>(sh) + 2.0;
    const double x = static_cast<double>(cx), y = static_cast<double>(cy);
    if (x >= left && x <= right && y >= top && y <= bottom)
        return false;
    // Angles are measured relative to the direction of the middle of the surface, which keeps the
    // window in one piece where atan2 jumps.
    const double mid = std::atan2(y - (top + bottom) / 2, (left + right) / 2 - x) / kDegree;
    double lo = 0.0, hi = 0.0;
    const double cornersX[4] = {left, right, left, right}, cornersY[4] = {top, top, bottom, bottom};
    for (int i = 0; i < 4; i++) {
        double a = std::atan2(y - cornersY[i], cornersX[i] - x) / kDegree - mid;
        // Brings the difference into the range above -180 up to 180. With mid at 180 and corners
        // at 170 and -170 the differences are -10 and 10, so the window is 170 to 190.
        while (a > 180.0)
            a -= 360.0;
        while (a <= -180.0)
            a += 360.0;
        lo = std::min(lo, a);
        hi = std::max(hi, a);
    }
    *from = mid + lo;
    *to = mid + hi;
    return true;
}

} // namespace

// ------------------------------------------------------------------ primitives

void GW_SetPixel(int32_t color, int32_t x, int32_t y)
{
    PG_Dc* dc = gs().drawDc;
    if (dc)
        PG_setPixel(dc, x, y, color);
}

void GW_DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t color)
{
    GraphicsState& g = gs();
    if (!g.drawDc)
        return;
    GW_SetPenColor(color);
    const PG_Point points[2] = {{x1, y1}, {x2, y2}};
    PG_polyline(g.drawDc, points, 2);
    // The end pixel is set on its own, so it appears even where the polyline stops short of its
    // last point.
    PG_setPixel(g.drawDc, x2, y2, color);
}

void GW_DrawArc(int32_t color, int32_t radius, int32_t cx, int32_t cy, float startAngle, float sweepAngle,
                int32_t lineType, int32_t width)
{
    GraphicsState& g = gs();
    // A negative radius is refused as the platform's AngleArc refuses it.
    if (!g.drawDc || radius <= 0 || sweepAngle == 0.0f || !std::isfinite(startAngle) || !std::isfinite(sweepAngle))
        return;
    // Exactly a full turn is drawn as an ellipse, where all line types are accepted. A sweep of
    // -360 takes the arc path below.
    if (sweepAngle == 360.0f) {
        const int64_t r = radius;
        ellipse64(lineType, int64_t(cx) - r, int64_t(cy) - r, 2 * r, 2 * r, color, width);
        return;
    }
    if (lineType != 0 && lineType != 1 && lineType != 2)
        return;
    int64_t sw = 0, sh = 0;
    if (!surfaceSize(&sw, &sh))
        return;
    // Nothing to draw for a circle that misses the surface or encloses it with room to spare.
    const double r = static_cast<double>(radius);
    if (int64_t(cx) + radius < -2 || int64_t(cx) - radius > sw + 1 || int64_t(cy) + radius < -2 ||
        int64_t(cy) - radius > sh + 1)
        return;
    // The distance from the centre to the farthest corner of the surface. If the radius exceeds it
    // by more than three pixels, the whole surface lies inside the circle.
    const double cornerDistance = std::max(std::hypot(std::max(std::fabs(double(cx)), std::fabs(double(sw - 1 - cx))),
                                                      std::max(std::fabs(double(cy)), std::fabs(double(sh - 1 - cy)))),
                                           0.0);
    if (cornerDistance + 3.0 < r)
        return;
    GW_SetPenColor(color);
    if (lineType == 0) {
        const PG_Point from = arcPoint(cx, cy, radius, startAngle);
        // An angle arc joins the current position to its first point by a line, so the position is
        // moved there beforehand.
        PG_moveTo(g.drawDc, from.x, from.y);
        PG_angleArc(g.drawDc, cx, cy, radius, startAngle, sweepAngle);
        return;
    }
    const double w = static_cast<double>(width < 1 ? 1 : width);
    // f is the length of one dash in degrees: an arc of four widths for dashes, a small fraction
    // of the width for dots. With radius 100 and width 2 a dash is about 4.58 degrees and a dot
    // about 0.25.
    double f = lineType == 1 ? (4.0 * w / r) * 360.0 / 6.283 : (w / (4.5 * r)) * 360.0 / 6.283;
    if (f == 0.0)
        f = 0.1;
    const double sweep = std::min(static_cast<double>(std::fabs(sweepAngle)), kMaxDashSweep);
    f = std::min(f, sweep);
    // A dash is followed by a gap of its own length, a dot by one eight times as long.
    const double step = lineType == 1 ? 2.0 * f : 9.0 * f;
    const double sign = sweepAngle < 0.0f ? -1.0 : 1.0;
    // Places dash k from its index alone, so leaving out hidden dashes does not move the others.
    // The last one is cut where the sweep ends.
    auto dash = [&](int64_t k) {
        const double s = static_cast<double>(k) * step;
        if (s < 0.0 || s >= sweep)
            return;
        const float at = static_cast<float>(startAngle + sign * s);
        const double length = std::min(f, sweep - s);
        const PG_Point from = arcPoint(cx, cy, radius, at);
        PG_moveTo(g.drawDc, from.x, from.y);
        PG_angleArc(g.drawDc, cx, cy, radius, at, static_cast<float>(sign * length));
    };
    const int64_t count = static_cast<int64_t>(std::ceil(sweep / step));
    double from = 0.0, to = 0.0;
    // With the centre on or near the surface every direction can be visible, so no dash is left
    // out.
    if (!surfaceAngles(cx, cy, sw, sh, &from, &to)) {
        for (int64_t k = 0; k < count; k++)
            dash(k);
        return;
    }
    // Only the dashes under which the surface is seen: in sweep progress s the window repeats
    // every 360 degrees.
    const double w0 = sign > 0 ? from - startAngle : startAngle - to;
    const double span = to - from;
    int64_t done = -1;
    // Starts with the window that may end at or before progress 0 and adds a turn each time. For
    // w0 = -30 and span = 60, m = -1 is skipped as empty, m = 0 gives 0 to 30 and m = 1 gives 330
    // to 390, cut at the sweep.
    for (double m = std::floor(-(w0 + span) / 360.0); w0 + 360.0 * m < sweep; m += 1.0) {
        const double a0 = std::max(0.0, w0 + 360.0 * m);
        const double a1 = std::min(sweep, w0 + span + 360.0 * m);
        if (a1 < a0)
            continue;
        // A dash that begins up to f before the window still reaches into it. One index of slack
        // on each side covers rounding, and done keeps neighbouring windows from drawing a dash
        // twice.
        const int64_t kFrom = std::max(done + 1, static_cast<int64_t>(std::floor((a0 - f) / step)) - 1);
        const int64_t kTo = std::min(count - 1, static_cast<int64_t>(std::floor(a1 / step)) + 1);
        for (int64_t k = std::max<int64_t>(kFrom, 0); k <= kTo; k++)
            dash(k);
        done = std::max(done, kTo);
    }
}

void GW_FillRect(int32_t x, int32_t y, int32_t w, int32_t h)
{
    fill64(x, y, w, h);
}

void GW_FillRoundRect(int32_t diameter, int32_t x, int32_t y, int32_t w, int32_t h)
{
    GraphicsState& g = gs();
    if (!g.drawDc)
        return;
    // Outline and filling both take the current colour, which the caller sets beforehand with
    // GW_SetColor.
    GW_SetPenColor(g.currentColor);
    PG_selectBrush(g.drawDc, GW_SetBrushColor());
    PG_roundRect(g.drawDc, x, y, clampSafe(int64_t(x) + w), clampSafe(int64_t(y) + h), diameter, diameter);
}

void GW_DrawRect(int32_t x, int32_t y, int32_t w, int32_t h)
{
    if (!gs().drawDc)
        return;
    const int32_t c = gs().currentColor;
    // Last column and row that belong to the rectangle: x = 10 and w = 5 end at 14. The 64-bit
    // sums cannot overflow.
    const int64_t r = int64_t(x) + w - 1, b = int64_t(y) + h - 1;
    line64(x, y, r, y, c);
    line64(x, b, r, b, c);
    line64(x, y, x, b, c);
    line64(r, y, r, b, c);
}

void GW_DrawRoundRect(int32_t diameter, int32_t x, int32_t y, int32_t w, int32_t h)
{
    GraphicsState& g = gs();
    if (!g.drawDc)
        return;
    GW_SetPenColor(g.currentColor);
    // GW_FillRoundRect selects the colour brush at this point; here a null one is selected, for
    // the outline.
    PG_selectBrush(g.drawDc, nullptr);
    PG_roundRect(g.drawDc, x, y, clampSafe(int64_t(x) + w), clampSafe(int64_t(y) + h), diameter, diameter);
}

void GW_FillEllipse(int32_t color, int32_t x, int32_t y, int32_t w, int32_t h)
{
    GraphicsState& g = gs();
    if (!g.drawDc)
        return;
    const PG_Pen pen{PG_PS_SOLID, 0, color};
    const PG_Brush brush{color};
    // This pen bypasses the cache of GW_SetPenColor, so restorePen has to follow before anything
    // relies on the cached pen again.
    PG_selectPen(g.drawDc, &pen);
    PG_selectBrush(g.drawDc, &brush);
    PG_ellipse(g.drawDc, x, y, clampSafe(int64_t(x) + w), clampSafe(int64_t(y) + h));
    restorePen();
}

void GW_DrawEllipseEx(int32_t penStyle, int32_t fillFlag, int32_t borderColor, int32_t x, int32_t y, int32_t w,
                      int32_t h, int32_t fillColor, int32_t borderFlag)
{
    GraphicsState& g = gs();
    if (!g.drawDc)
        return;
    // Without a border the shape needs a filling to be visible at all, and its pen is switched to
    // the null style.
    if (!borderFlag) {
        if (!fillFlag)
            return;
        penStyle = PG_PS_NULL;
    }
    const PG_Pen pen{penStyle, 1, borderColor};
    const PG_Brush brush{fillFlag ? fillColor : PG_NO_COLOR};
    PG_selectPen(g.drawDc, &pen);
    PG_selectBrush(g.drawDc, &brush);
    PG_ellipse(g.drawDc, x, y, clampSafe(int64_t(x) + w), clampSafe(int64_t(y) + h));
    restorePen();
}

void GW_DrawEllipse(int32_t color, int32_t x, int32_t y, int32_t w, int32_t h)
{
    GraphicsState& g = gs();
    if (!g.drawDc)
        return;
    const PG_Pen pen{PG_PS_SOLID, 1, color};
    PG_selectPen(g.drawDc, &pen);
    PG_selectBrush(g.drawDc, nullptr);
    PG_ellipse(g.drawDc, x, y, clampSafe(int64_t(x) + w), clampSafe(int64_t(y) + h));
    restorePen();
}

void GW_DrawPolygonOutline(const int16_t* xs, const int16_t* ys, int32_t count, int32_t dx, int32_t dy,
                           int32_t color)
{
    if (!gs().drawDc || !xs || !ys || count <= 0)
        return;
    // A single point becomes a line of one pixel.
    if (count == 1) {
        line64(int64_t(xs[0]) + dx, int64_t(ys[0]) + dy, int64_t(xs[0]) + dx, int64_t(ys[0]) + dy, color);
        return;
    }
    for (int32_t i = 0; i < count; i++) {
        const int32_t j = i + 1 < count ? i + 1 : 0;
        line64(int64_t(xs[i]) + dx, int64_t(ys[i]) + dy, int64_t(xs[j]) + dx, int64_t(ys[j]) + dy, color);
    }
}

void GW_DrawPolylineStyled(const int16_t* xs, const int16_t* ys, int32_t count, int32_t dx, int32_t dy,
                           int32_t color, int32_t lineType, int32_t width, int32_t marks)
{
    if (!gs().drawDc || !xs || !ys || count < 2)
        return;
    for (int32_t i = 1; i < count; i++) {
        int32_t m = marks;
        // The start mark goes to the first segment and the end mark to the last; inner segments
        // get none. With two points the one segment keeps both.
        if (count > 2)
            m = (i == 1 ? marks & DRAW_MARK_START : 0) | (i == count - 1 ? marks & DRAW_MARK_END : 0);
        // The direction of the points is kept, so marks stay at the ends they were asked for. The
        // dash pattern begins anew at each segment.
        styledLine(int64_t(xs[i - 1]) + dx, int64_t(ys[i - 1]) + dy, int64_t(xs[i]) + dx, int64_t(ys[i]) + dy, color,
                   lineType, width, m, false);
    }
}

void GW_DrawPolygonStyled(const int16_t* xs, const int16_t* ys, int32_t count, int32_t dx, int32_t dy,
                          int32_t color, int32_t lineType, int32_t width)
{
    if (!gs().drawDc || !xs || !ys || count <= 0 || width <= 0)
        return;
    if (width == 1 && lineType == 0) {
        GW_DrawPolygonOutline(xs, ys, count, dx, dy, color);
        return;
    }
    for (int32_t i = 0; i < count; i++) {
        const int32_t j = i + 1 < count ? i + 1 : 0;
        // Sides are drawn from left to right without marks, so a side gets the same dashes
        // whichever way round the polygon is listed.
        styledLine(int64_t(xs[i]) + dx, int64_t(ys[i]) + dy, int64_t(xs[j]) + dx, int64_t(ys[j]) + dy, color,
                   lineType, width, 0, true);
    }
}

void GW_FillPolygon(const int16_t* xs, const int16_t* ys, int32_t count, int32_t dx, int32_t dy, int32_t color)
{
    if (!gs().drawDc || !xs || !ys || count < 2 || count > (1 << 20))
        return;
    // Ordinary polygons are converted on the stack; longer ones take a checked heap array.
    PG_Point stackPoints[kStackPoints];
    PG_Point* points = stackPoints;
    if (count > kStackPoints) {
        points = static_cast<PG_Point*>(std::malloc(static_cast<size_t>(count) * sizeof(PG_Point)));
        if (!points)
            return;
    }
    bool inRange = true;
    for (int32_t i = 0; i < count; i++) {
        const int64_t x = int64_t(xs[i]) + dx, y = int64_t(ys[i]) + dy;
        // The sum of a 16-bit point and a 32-bit offset may not fit the cast on the next line;
        // points is used only if every sum stayed in range.
        inRange = inRange && x >= -kPolygonSafe && x <= kPolygonSafe && y >= -kPolygonSafe && y <= kPolygonSafe;
        points[i] = PG_Point{static_cast<int32_t>(x), static_cast<int32_t>(y)};
    }
    if (inRange) {
        polygonInRange(points, count, color);
    } else {
        // The far path starts again from the source coordinates, in 64 bits. If memory runs out,
        // the polygon is not drawn.
        Point64* far = static_cast<Point64*>(std::malloc(static_cast<size_t>(count) * sizeof(Point64)));
        if (far) {
            for (int32_t i = 0; i < count; i++)
                far[i] = Point64{int64_t(xs[i]) + dx, int64_t(ys[i]) + dy};
            polygonClipped(far, count, color);
            std::free(far);
        }
    }
    if (points != stackPoints)
        std::free(points);
}

void GW_DrawText(int32_t x, int32_t y, int32_t w, int32_t h, const char* text, uint32_t flags)
{
    drawTextN(x, y, w, h, text, -1, flags);
}

void GW_SetColor(int32_t color)
{
    GraphicsState& g = gs();
    // The colour is remembered even without a DC, for later drawing calls; the text colour belongs
    // to the DC and is set only when there is one.
    g.currentColor = color;
    if (g.drawDc)
        PG_setTextColor(g.drawDc, color);
}

int32_t GW_GetTextWidth(const char* text, int32_t limit)
{
    GraphicsState& g = gs();
    // Measuring may happen before anything was drawn, so the DC and the font are set up here when
    // needed.
    if (!g.memDc)
        GW_CreateVirtualHDC();
    if (g.drawDc && !g.font)
        GW_SelectFont();
    if (!text)
        return 0;
    int64_t sum = 0;
    int position = 0;
    for (;;) {
        // The decoder moves position past the character; zero or a negative result ends the text.
        const int32_t c = CP_decodeUtf8Char(text + position, &position);
        if (c <= 0)
            break;
        int32_t width = g.drawDc && g.font ? PG_charWidth(g.font, static_cast<uint32_t>(c)) : -1;
        // Six pixels stand in for a character that cannot be measured, including when there is no
        // DC or font.
        if (width < 0)
            width = 6;
        // Stops before the character that would go over the limit, so the result is the width of
        // the part that fits. Four characters of 6 with limit 20 give 18.
        if (sum + width > limit)
            break;
        sum += width;
    }
    return static_cast<int32_t>(sum);
}

void GW_DrawStyledLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t color, int32_t lineType,
                       int32_t width, int32_t marks, int32_t leftToRight)
{
    styledLine(x1, y1, x2, y2, color, lineType, width, marks, leftToRight != 0);
}

// ------------------------------------------------------------------ styled drawing

void DRAW_line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t lineType, int32_t color, int32_t width,
               int32_t marks)
{
    // A line without length draws nothing here, while GW_DrawLine itself would set one pixel.
    if ((x1 == x2 && y1 == y2) || lineType == 8)
        return;
    if (lineType == 0 && !(marks & (DRAW_MARK_START | DRAW_MARK_END)) && width <= 1)
        GW_DrawLine(x1, y1, x2, y2, color);
    else
        styledLine(x1, y1, x2, y2, color, lineType, width, marks, true);
}

void DRAW_styledRect(int32_t lineType, int32_t width, int32_t x, int32_t y, int32_t w, int32_t h, int32_t color)
{
    if (w <= 0 || h <= 0)
        return;
    const int32_t type = knownType(lineType);
    if (type == 8)
        return;
    int64_t lw = width;
    if (lw <= 1) {
        // Thin solid frames use plain lines; thin patterned ones go on with a width of 1.
        if (type == 0) {
            DRAW_rectColor(color, x, y, w, h);
            return;
        }
        lw = 1;
    }
    if (!gs().drawDc)
        return;
    // The runs are filled by fill64, which takes the current colour.
    GW_SetColor(color);
    const int64_t X = x, Y = y, W = w, H = h;
    // The longer side serves as the solid run, so for type 0 each edge is a single run cut at its
    // end.
    const Pattern pattern = makePattern(type, lw, std::max(W, H));
    // Right and bottom edges start lw before the far side, so the whole thickness stays inside the
    // rectangle.
    rectRuns(pattern, lw, X, X + W, Y, Y + H - lw, Y, Y + H, X, X + W - lw);
    // A pattern may have a gap where the right and bottom edges meet, so that corner is filled
    // separately.
    fill64(X + W - lw, Y + H - lw, lw, lw);
}

void DRAW_rect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t color, int32_t lineType, int32_t width)
{
    DRAW_styledRect(lineType, width, x, y, w, h, color);
}

void DRAW_rectColor(int32_t color, int32_t x, int32_t y, int32_t w, int32_t h)
{
    if (h <= 0)
        return;
    GW_SetColor(color);
    GW_DrawRect(x, y, w, h);
}

void DRAW_fillRectColor(int32_t color, int32_t x, int32_t y, int32_t w, int32_t h)
{
    if (w <= 0 || h <= 0)
        return;
    GW_SetColor(color);
    GW_FillRect(x, y, w, h);
}

void DRAW_roundRect(int32_t lineType, int32_t color, int32_t width, int32_t x, int32_t y, int32_t w, int32_t h,
                    int32_t diameter)
{
    if (lineType == 8 || w <= 0 || h <= 0)
        return;
    if (lineType == 0 && width == 1) {
        GW_SetColor(color);
        GW_DrawRoundRect(diameter, x, y, w, h);
        return;
    }
    DRAW_styledRoundRect(lineType, color, width, x, y, w, h, diameter);
}

void DRAW_styledRoundRect(int32_t lineType, int32_t color, int32_t width, int32_t x, int32_t y, int32_t w,
                          int32_t h, int32_t diameter)
{
    if (w <= 0 || h <= 0)
        return;
    const int32_t type = knownType(lineType);
    if (type == 8)
        return;
    int64_t lw = width;
    if (lw <= 1) {
        if (type == 0) {
            GW_SetColor(color);
            GW_DrawRoundRect(diameter, x, y, w, h);
            return;
        }
        lw = 1;
    }
    int64_t sw = 0, sh = 0;
    if (!gs().drawDc || !surfaceSize(&sw, &sh))
        return;
    GW_SetColor(color);
    const int64_t X = x, Y = y, W = w, H = h, D = diameter;
    const int64_t r = D / 2;
    const Pattern pattern = makePattern(type, lw, std::max(W, H));
    // The straight runs begin and end where the corner arcs do, and the far edges reach x + w and
    // y + h. With X = 0, W = 100 and diameter 20 the horizontal runs cover columns 10 to 90.
    rectRuns(pattern, lw, X + r, X + W - r + 1, Y, Y + H - lw + 1, Y + r, Y + H - r + 1, X, X + W - lw + 1);
    // The corners, always solid: only the rows y + i, y + h - i and the columns x + i, x + w - i
    // that lie on the surface are computed.
    Span spans[4] = {{-Y, sh - 1 - Y}, {Y + H - sh + 1, Y + H}, {-X, sw - 1 - X}, {X + W - sw + 1, X + W}};
    forEachInSpans(spans, 4, 0, r - 1, [&](int64_t i) {
        // Half the chord of the corner circle i rows below its top. For diameter 20 and i = 2 it
        // is the root of 2 * 18, which is 6, so the left corner starts at X + 10 - 6 = X + 4.
        const int64_t A = isqrt(static_cast<Wide>(i) * (D - i));
        for (int64_t row : {Y + i, Y + H - i}) {
            line64(X + r - A, row, X + r - A + lw, row, color);
            line64(X + W - r + A - lw, row, X + W - r + A, row, color);
        }
        // Where the arc is flat, one row step jumps several columns. Repeating the walk by columns
        // closes those gaps.
        for (int64_t column : {X + i, X + W - i}) {
            line64(column, Y + r - A, column, Y + r - A + lw, color);
            line64(column, Y + H - r + A - lw, column, Y + H - r + A, color);
        }
    });
}

void DRAW_ellipse(int32_t lineType, int32_t x, int32_t y, int32_t w, int32_t h, int32_t color, int32_t width)
{
    ellipse64(lineType, x, y, w, h, color, width);
}

void DRAW_styledEllipse(int32_t lineType, int32_t cx, int32_t cy, int32_t rx, int32_t ry, int32_t color,
                        int32_t width)
{
    styledEllipse(lineType, cx, cy, rx, ry, color, width);
}

void DRAW_ellipsePixels(int32_t cx, int32_t cy, int32_t rx, int32_t ry, int32_t color)
{
    ellipsePixels(cx, cy, rx, ry, color);
}

void DRAW_fillEllipse(int32_t color, int32_t x, int32_t y, int32_t w, int32_t h)
{
    if (w < 2 || h < 2)
        return;
    GW_FillEllipse(color, x, y, w, h);
}

void DRAW_ellipseEx(int32_t lineType, int32_t x, int32_t y, int32_t w, int32_t h, int32_t borderFlag,
                    int32_t borderColor, int32_t fillFlag, int32_t fillColor)
{
    if (lineType == 8 || w < 2 || h < 2)
        return;
    GW_DrawEllipseEx(lineType, fillFlag, borderColor, x, y, w, h, fillColor, borderFlag);
}

void DRAW_polyline(const int16_t* xs, const int16_t* ys, int32_t count, int32_t dx, int32_t dy, int32_t color,
                   int32_t lineType, int32_t width, int32_t marks)
{
    if (lineType == 8)
        return;
    GW_DrawPolylineStyled(xs, ys, count, dx, dy, color, lineType, width, marks);
}

void DRAW_polygon(const int16_t* xs, const int16_t* ys, int32_t count, int32_t dx, int32_t dy, int32_t color,
                  int32_t lineType, int32_t width)
{
    if (lineType == 8)
        return;
    GW_DrawPolygonStyled(xs, ys, count, dx, dy, color, lineType, width);
}

void DRAW_arc(int32_t cx, int32_t cy, int32_t radius, float startAngle, float sweepAngle)
{
    const IGraphicP_Pen* pen = IGraphicP_pen();
    if (pen->lineType == 8)
        return;
    GW_DrawArc(pen->color, radius, cx, cy, startAngle, sweepAngle, pen->lineType, pen->lineWidth);
}

void DRAW_textInBox(int32_t color, const char* text, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t flags)
{
    // The colour changes even when the box turns out too small and no text is drawn.
    GW_SetColor(color);
    if (w < 3 || h < 3 || !text)
        return;
    if (!(flags & DRAW_MULTILINE)) {
        GW_DrawText(x, y, w, h, text, flags);
        return;
    }
    // Lines end at LF, at a backslash followed by 'n' and at CR (CR LF once); only the first two
    // count towards the line count that places the lines.
    int64_t n = 1;
    // Counts the terminators on top of the first line, so a trailing one adds an empty last line.
    for (const char* p = text; *p; p++)
        if (*p == '\n' || (p[0] == '\\' && p[1] == 'n'))
            n++;
    const int64_t e = FONT_lineHeight(gs().currentFont);
    const int64_t X = x, Y = y, W = w, H = h;
    const uint32_t lineFlags = flags & ~uint32_t(DRAW_MULTILINE);
    auto draw = [&](int64_t top, int64_t height, uint32_t f, const char* line, int32_t length) {
        // Lines with no height left in the box are left out.
        if (height <= 0)
            return;
        drawTextN(clampSafe(X), clampSafe(top), clampSafe(W), clampSafe(height), line, length, f);
    };
    const char* line = text;
    for (int64_t j = 0;; j++) {
        const char* stop = line;
        while (*stop && *stop != '\n' && *stop != '\r' && !(stop[0] == '\\' && stop[1] == 'n'))
            stop++;
        const int32_t length = static_cast<int32_t>(std::min<int64_t>(stop - line, INT32_MAX));
        if (flags & PG_DT_BOTTOM) {
            // Every line is aligned to the bottom of its own box, which starts at Y and ends one
            // line height higher for each line that follows. With H = 100, e = 20 and three lines
            // the heights are 60, 80 and 100.
            draw(Y, H - e * (n - 1 - j), lineFlags, line, length);
        } else if (flags & PG_DT_VCENTER) {
            // t is the top of line j in the centred block. With H = 100, e = 20 and three lines
            // the tops lie 20, 40 and 60 below Y.
            const int64_t t = Y + (H - e * n) / 2 + e * j;
            // Lines in the upper half align to the bottom and the others to the top, so a line cut
            // by the box loses its outer part and keeps the side facing the middle.
            if (j < n / 2) {
                const uint32_t f = (lineFlags & ~uint32_t(PG_DT_VCENTER)) | PG_DT_BOTTOM;
                if (t < Y)
                    draw(Y, e + t - Y, f, line, length);
                else
                    draw(t, e, f, line, length);
            } else {
                const uint32_t f = lineFlags & ~uint32_t(PG_DT_VCENTER | PG_DT_BOTTOM);
                draw(t, t > Y + H - e ? Y + H - t : e, f, line, length);
            }
        } else {
            // Each line gets all the height that remains below its top, and the loop ends at the
            // first line that would start under the box.
            const int64_t top = Y + e * j;
            if (top >= Y + H)
                break;
            draw(top, Y + H - top, lineFlags, line, length);
        }
        if (!*stop)
            break;
        // A backslash with 'n' and a CR LF pair take two bytes; a lone LF or CR takes one.
        if (stop[0] == '\\' || (stop[0] == '\r' && stop[1] == '\n'))
            line = stop + 2;
        else
            line = stop + 1;
    }
}

// ------------------------------------------------------------------ page

void DRAW_clearScreen()
{
    GraphicsState& g = gs();
    // A configured size takes precedence over the page size, separately for width and height.
    const int32_t w = g_cfg.set_width > 0 ? g_cfg.set_width : g.pageWidth;
    const int32_t h = g_cfg.set_height > 0 ? g_cfg.set_height : g.pageHeight;
    if (w <= 0 || h <= 0)
        return;
    // Set directly, so the text colour of the DC stays as it was. The current colour remains the
    // background colour afterwards.
    g.currentColor = g.backgroundColor;
    GW_FillRect(0, 0, w, h);
}

void DRAW_setBackground(int32_t color)
{
    GraphicsState& g = gs();
    // A configured background colour or an unchanged value needs no repaint, but the new colour is
    // stored either way.
    if (color != g.backgroundColor && !g_cfg.bg_color[0])
        GW_InvalidateWindow();
    g.backgroundColor = color;
}

void DRAW_selectFont(const FontEntry* entry)
{
    GraphicsState& g = gs();
    // Without an entry the default font becomes current.
    g.currentFont = entry ? entry : g.defaultFont;
    GW_SelectFont();
}

void DRAW_setScreenSize(int32_t width, int32_t height)
{
    GraphicsState& g = gs();
    // A view with a fixed page size ignores the request altogether.
    if (VM_view()->pageSizeFixed)
        return;
    if (width != g.pageWidth || height != g.pageHeight)
        GW_InvalidateWindow();
    g.pageWidth = width;
    g.pageHeight = height;
}

void DRAW_clearToWhite()
{
    GraphicsState& g = gs();
    DRAW_setBackground(0xFFFFFF);
    // The memory DC is created on demand, provided the window has a surface.
    if (PW_hasSurface() && !g.memDc)
        GW_CreateVirtualHDC();
    if (g.memDc && g.bitmapWidth > 0 && g.bitmapHeight > 0) {
        // Fills the entire bitmap with a brush of its own, so the current colour is not touched.
        const PG_Brush white{0xFFFFFF};
        PG_Rect all{0, 0, g.bitmapWidth, g.bitmapHeight};
        PG_fillRect(g.memDc, &all, &white);
    }
    DRAW_selectFont(nullptr);
}

void DRAW_setPageTransition(const char* text)
{
    GraphicsState& g = gs();
    STR_copyMax(text ? text : "", GW_TRANSITION_SIZE, g.transitionText);
    // Points at the copy in the drawing state, so the caller's text need not outlive this call. A
    // null text is stored as an empty string.
    g.pendingTransition = g.transitionText;
}
