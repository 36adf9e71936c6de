// Curve-script painter (IGraphicP_).
#pragma once

#include <cstdint>

// The script pen shared by all charts: set by the charts' repaints and by script commands, used
// by the arcs of a script (DRAW_arc).
struct IGraphicP_Pen {
    int32_t color;      // 0x00BBGGRR
    int32_t lineType;   // 0 solid, 1 dash, 2 dot, 3 dash-dot, 4 dash-dot-dot, 8 invisible
    int32_t lineWidth;
};

IGraphicP_Pen* IGraphicP_pen();
