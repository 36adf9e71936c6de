// The engine thread's entry points for the window thread (RT_).
#include "shell/rt.h"

#include "engine/input/evq.h"

namespace {
int queuePointer(int16_t message, int32_t x, int32_t y)
{
    PointerEvent event = {-1, message, x, y, 0};
    return EVQ_pushEvent(&event);
}
} // namespace

int RT_queuePointerDown(int32_t x, int32_t y)
{
    return queuePointer(216, x, y);
}

int RT_queuePointerUp(int32_t x, int32_t y)
{
    return queuePointer(217, x, y);
}
