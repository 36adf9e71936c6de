// Drawing primitives and styled drawing (DRAW_).
#include "graphics/draw.h"

// Interim: no drawing surface yet.
void DRAW_clearScreen() {}
// Interim: no drawing surface yet.
void DRAW_clearToWhite() {}
