// Drawing primitives and styled drawing (DRAW_).
#pragma once

// Fills the page area with the background colour.
void DRAW_clearScreen();
// White background, memory bitmap made when a window surface exists, filled white, default font.
void DRAW_clearToWhite();
