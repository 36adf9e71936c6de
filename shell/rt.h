// The engine thread's entry points for the window thread (RT_).
#pragma once

#include <cstdint>

// Queue a pointer press (216) or release (217) at a page position for the engine (target -1:
// found by hit test). 0, or -1 when the ring is full.
int RT_queuePointerDown(int32_t x, int32_t y);
int RT_queuePointerUp(int32_t x, int32_t y);
