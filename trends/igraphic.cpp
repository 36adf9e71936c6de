// Curve-script painter (IGraphicP_).
#include "trends/igraphic.h"

namespace {
IGraphicP_Pen s_pen = {0x000000, 0, 1};
} // namespace

// Interim: the pen record alone; no chart sets it yet.
IGraphicP_Pen* IGraphicP_pen()
{
    return &s_pen;
}
