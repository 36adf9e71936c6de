// Graphics port and presentation (GW_).
#include "graphics/gw.h"

// Interim: no drawing surface yet; a redraw frame opens and closes without drawing.
void GW_BeginRedraw() {}
// Interim: nothing is presented yet.
void GW_EndRedraw() {}
// Interim: no indicator is drawn yet.
void GW_DrawLoadingIndicator() {}
// Interim: no display facts are read yet; the start values 640 x 480 at 16 bpp.
int GW_getScreenWidth() { return 640; }
int GW_getScreenHeight() { return 480; }
int GW_getBitsPerPixel() { return 16; }
