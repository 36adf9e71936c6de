// Directional focus navigation (MH_): focus links between objects, kept on heap 1.
#pragma once

// Empties the focus link list (its nodes go with heap 1).
void MH_clearFocusLinks();
