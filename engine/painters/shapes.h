// Shape painters (XRectangleP_ and the other shape classes).
#pragma once

#include <cstdint>

struct PageObject;

// A plain filled and framed rectangle made at run time (no painter record, station 0, line style 0,
// width 1, no font), placed by the page origin offset. Null when it cannot be made.
PageObject* XRectangleP_create(int16_t x, int16_t y, int16_t w, int16_t h, uint32_t fillColour,
                               uint32_t lineColour);
