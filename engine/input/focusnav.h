// Directional focus navigation (MH_): focus links between objects, kept on heap 1.
#pragma once

#include <cstdint>

struct PageObject;

// Offers a line object of the page being loaded as a focus link: returns its direction bits, 0 when
// it stays an ordinary line (a link takes the line out of the object table).
int32_t MH_loadFocusLinks(PageObject* lineObject);
// Empties the focus link list (its nodes go with heap 1).
void MH_clearFocusLinks();
