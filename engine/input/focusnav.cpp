// Directional focus navigation (MH_).
#include "engine/input/focusnav.h"

// Interim: no focus links are kept yet.
void MH_clearFocusLinks() {}
