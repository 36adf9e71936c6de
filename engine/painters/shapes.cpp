// Shape painters (XRectangleP_ and the other shape classes).
#include "engine/painters/shapes.h"

// Interim: no shape painters yet; nothing is made.
PageObject* XRectangleP_create(int16_t, int16_t, int16_t, int16_t, uint32_t, uint32_t)
{
    return nullptr;
}
