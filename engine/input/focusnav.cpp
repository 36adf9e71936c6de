// Directional focus navigation (MH_).
#include "engine/input/focusnav.h"

// Interim: no focus links are kept yet.
void MH_clearFocusLinks() {}
// Interim: no focus links yet; every line stays an ordinary line.
int32_t MH_loadFocusLinks(PageObject*) { return 0; }
