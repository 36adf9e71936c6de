// Drawing resources of the graphics port (GDW_).
#pragma once

// Releases the drawing tools, the memory bitmap and its device context.
void GDW_ClearAll();
