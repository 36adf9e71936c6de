// Curve-script chart core (IGraphicP_).
#include "trends/igraphic.h"

#include "graphics/draw.h"
#include "trends/em.h"

#include <cmath>

namespace {
IGraphicP_Pen s_pen = {0x000000, 0, 1};
IGraphicP_LineHook s_lineHook = nullptr;

constexpr int32_t kColumnWidth = 36;

// Whole part of a double clamped into the 32-bit range (NaN gives 0).
int32_t wholeClamped(double v)
{
    // NaN fails both range comparisons below and would reach the cast, which is undefined for it.
    if (std::isnan(v))
        return 0;
    if (v >= 2147483647.0)
        return 2147483647;
    if (v <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(v);
}
} // namespace

IGraphicP_Pen* IGraphicP_pen()
{
    return &s_pen;
}

void IGraphicP_setLineHook(IGraphicP_LineHook hook)
{
    s_lineHook = hook;
}

int IGraphicP_descriptionsShown(const ChartObject* chart)
{
    const TrendMacro* m = chart ? chart->macro : nullptr;
    return m && m->yAxisDescr && m->curves.count > 0;
}

// With descriptions, one column lies left of the plot and the others right of it. A 400 by 200
// object with two visible curves gives w = 400 - 76 = 324, h = 174, and an origin shifted by 38
// and 13.
IGraphicP_Plot IGraphicP_plotArea(const ChartObject* chart)
{
    const PageObject& o = chart->object;
    IGraphicP_Plot p = {o.x, o.y, o.w, o.h};
    if (IGraphicP_descriptionsShown(chart)) {
        int32_t v = chart->macro->visibleCount;
        p.w = o.w - (kColumnWidth * v + 4);
        p.h = o.h - 26;
        p.x = o.x + (v > 0 ? kColumnWidth : 0) + 2;
        p.y = o.y + 13;
    }
    return p;
}

void IGraphicP_initChart(ChartObject* chart)
{
    chart->xMajorStep = 10;
    chart->yMajorStep = 10;
    chart->xGridStep = 10;
    chart->yGridStep = 10;
}

// Needs xSpan set beforehand. The units per pixel lose their fraction: a span of 1000 over 400
// pixels gives scale 0.4 and 2 units, and a span of 100 gives 0.
void IGraphicP_updateXScale(ChartObject* chart)
{
    IGraphicP_Plot p = IGraphicP_plotArea(chart);
    chart->xScale = p.w / chart->xSpan;
    chart->xUnitsPerPixel = wholeClamped(1.0 / chart->xScale);
}

void IGraphicP_setXRange(double a, double b, ChartObject* chart)
{
    if (!chart)
        return;
    if (chart->reverseDirection) {
        chart->xMin = b;
        chart->xMax = a;
    } else {
        chart->xMin = a;
        chart->xMax = b;
    }
    double span = chart->xMax - chart->xMin;
    IGraphicP_Plot p = IGraphicP_plotArea(chart);
    // The scale takes the sign of the span, so this must precede the negation below. Reversed with
    // a = 0, b = 1000 and width 400, xMin is 1000 and xScale -0.4, which puts 1000 at pixel 0 and
    // 0 at pixel 400.
    chart->xScale = p.w / span;
    chart->xUnitsPerPixel = wholeClamped(1.0 / chart->xScale);
    if (chart->reverseDirection) {
        chart->xUnitsPerPixel = -chart->xUnitsPerPixel;
        span = -span;
    }
    chart->xSpan = span;
    if (chart->xGridLines)
        chart->xGridStep = chart->xSpan / 10;
}

void IGraphicP_setYRange(ChartObject* chart, double min, double max)
{
    chart->yMin = min;
    chart->yMax = max;
    chart->ySpan = max - min;
    // The scale is stored for the plot height of this moment; a later change of height does not
    // reach it until the next call.
    chart->yScale = IGraphicP_plotArea(chart).h / chart->ySpan;
}

int IGraphicP_toPixel(double x, double y, const ChartObject* chart, int32_t* px, int32_t* py)
{
    // Rejects unusable scales before px and py are written, so callers must check the result.
    if (!std::isfinite(chart->xScale) || !std::isfinite(chart->yScale) || chart->xSpan == 0 || chart->ySpan == 0
        || !std::isfinite(chart->xSpan) || !std::isfinite(chart->ySpan))
        return 0;
    // The whole part of each product (toward zero), in double so that the clamp comes first.
    double fx = std::trunc((x - chart->xOffset - chart->xMin) * chart->xScale) + chart->object.x;
    // Pixel rows grow downwards, hence the distance is taken from yMax, which lands on the top row
    // of the plot.
    double fy = std::trunc((chart->yMax - y) * chart->yScale) + chart->object.y;
    // These shifts must match the origin in IGraphicP_plotArea: 36 + 2 across and 13 down.
    if (IGraphicP_descriptionsShown(chart)) {
        if (chart->macro->visibleCount > 0)
            fx += kColumnWidth;
        fx += 2;
        fy += 13;
    }
    *px = wholeClamped(fx);
    *py = wholeClamped(fy);
    return 1;
}

void IGraphicP_drawClippedLine(ChartObject* chart, double x1, double y1, double x2, double y2)
{
    // A reversed chart has xMin above xMax, and the tests and clamps below need ordered bounds.
    double lo = chart->xMin, hi = chart->xMax;
    if (lo > hi) {
        double t = lo;
        lo = hi;
        hi = t;
    }
    // Segments wholly beyond one side are dropped first; clamping would otherwise flatten them
    // into a line along the border.
    if ((x1 < lo && x2 < lo) || (x1 > hi && x2 > hi) || (y1 < chart->yMin && y2 < chart->yMin)
        || (y1 > chart->yMax && y2 > chart->yMax))
        return;
    auto clamp = [](double v, double a, double b) { return v < a ? a : (v > b ? b : v); };
    x1 = clamp(x1, lo, hi);
    x2 = clamp(x2, lo, hi);
    // Each coordinate is clamped by itself, without computing an intersection: with a Y range of 0
    // to 100, an end at (10, 200) becomes (10, 100).
    y1 = clamp(y1, chart->yMin, chart->yMax);
    y2 = clamp(y2, chart->yMin, chart->yMax);
    int32_t px1, py1, px2, py2;
    if (!IGraphicP_toPixel(x1, y1, chart, &px1, &py1) || !IGraphicP_toPixel(x2, y2, chart, &px2, &py2))
        return;
    const PageObject& o = chart->object;
    // The bounds are inclusive and cover the whole object, not just the plot. In a 400 pixel wide
    // object at x 0, xMax can map to 400 and is pulled back to 399.
    int32_t left = o.x, right = o.x + o.w - 1, top = o.y, bottom = o.y + o.h - 1;
    if ((px1 < left && px2 < left) || (px1 > right && px2 > right) || (py1 < top && py2 < top)
        || (py1 > bottom && py2 > bottom))
        return;
    auto clampi = [](int32_t v, int32_t a, int32_t b) { return v < a ? a : (v > b ? b : v); };
    px1 = clampi(px1, left, right);
    px2 = clampi(px2, left, right);
    py1 = clampi(py1, top, bottom);
    py2 = clampi(py2, top, bottom);
    // The hook receives the final clamped pixels, without the pen.
    if (s_lineHook) {
        s_lineHook(px1, py1, px2, py2);
        return;
    }
    DRAW_line(px1, py1, px2, py2, s_pen.lineType, s_pen.color, s_pen.lineWidth, 0);
}
