// Curve-script chart core (IGraphicP_): the chart page object, its axes and the mapping of chart
// values to pixels.
//
// A chart's plot is the whole object unless its trend macro shows Y-axis descriptions: then 36
// pixels per visible curve and 4 more are taken from the width and 26 from the height. Called by the
// trend module and the chart painter on the engine thread.
#pragma once

#include "engine/objects/ob.h"

#include <cstdint>

struct TrendMacro;
struct ImageCacheEntry;

// The script pen shared by all charts: set by the charts' repaints and by script commands, used
// by every segment of a chart (DRAW_line) and the arcs of a script (DRAW_arc).
struct IGraphicP_Pen {
    int32_t color;      // 0x00BBGGRR
    int32_t lineType;   // 0 solid, 1 dash, 2 dot, 3 dash-dot, 4 dash-dot-dot, 8 invisible
    int32_t lineWidth;
};

IGraphicP_Pen* IGraphicP_pen();

#define IGRAPHIC_LABEL_SIZE 40

// The page object of a chart (heap 1).
struct ChartObject {
    PageObject object; // position, size, colours
    double xMin, xMax; // with reverseDirection xMin holds the later end
    double yMin, yMax;
    double xMajorStep; // X tick step when xGridStep is -1 (default 10)
    double yMajorStep; // Y tick and label step (default 10)
    uint8_t freshTrace;
    uint8_t xGridLines, yGridLines, xTicks, yTicks;
    uint8_t reverseDirection;
    char xLabel[IGRAPHIC_LABEL_SIZE];
    char yLabel[IGRAPHIC_LABEL_SIZE];
    double xGridStep, yGridStep;
    double xUnitMin, xUnitMax, yUnitMin, yUnitMax;
    double lastX, lastY;
    double pixelCarry;
    double xOffset; // 0 for trends
    double xScale, yScale; // pixels per unit (xScale negative when reversed)
    double xSpan, ySpan;   // xSpan always positive
    int32_t xUnitsPerPixel;
    TrendMacro* macro;
    int32_t markerOffset;
    int32_t redrawDivider;
    uint32_t drawCount;
    ImageCacheEntry* buffer;
    int32_t syncNumber;
};

// The plot rectangle of the chart.
struct IGraphicP_Plot {
    int32_t x, y, w, h;
};

// 1 when the chart shows Y-axis descriptions (a macro with yAxisDescr and at least one curve).
int IGraphicP_descriptionsShown(const ChartObject* chart);
IGraphicP_Plot IGraphicP_plotArea(const ChartObject* chart);
// Sets the defaults of a new chart (steps 10, grid steps 10).
void IGraphicP_initChart(ChartObject* chart);
// xScale and xUnitsPerPixel from xSpan (charts never reversed).
void IGraphicP_updateXScale(ChartObject* chart);
// Sets the X range from a (earlier) and b (later), by reverseDirection.
void IGraphicP_setXRange(double a, double b, ChartObject* chart);
void IGraphicP_setYRange(ChartObject* chart, double min, double max);
// The pixel of a chart point (clamped into the 32-bit range). 0 when a span is zero or not finite.
int IGraphicP_toPixel(double x, double y, const ChartObject* chart, int32_t* px, int32_t* py);
// Draws the segment clamped into the ranges and the object with the current pen.
void IGraphicP_drawClippedLine(ChartObject* chart, double x1, double y1, double x2, double y2);

// Tests: every DRAW_line of IGraphicP_drawClippedLine goes to the hook instead (null: DRAW_line).
using IGraphicP_LineHook = void (*)(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void IGraphicP_setLineHook(IGraphicP_LineHook hook);
