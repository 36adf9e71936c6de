// Drawing resources of the graphics port (GDW_).
#include "graphics/gdw.h"

// Interim: no drawing resources are held yet.
void GDW_ClearAll() {}
