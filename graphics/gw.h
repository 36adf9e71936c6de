// Graphics port and presentation (GW_).
#pragma once

// Start of a page redraw (size check, memory bitmap, background, font, loading indicator).
void GW_BeginRedraw();
// End of a page redraw: overlays, copy to the window, timing.
void GW_EndRedraw();
// The loading_msg indicator.
void GW_DrawLoadingIndicator();
// Display facts found at start-up: screen size in pixels and bits per pixel.
int GW_getScreenWidth();
int GW_getScreenHeight();
int GW_getBitsPerPixel();
