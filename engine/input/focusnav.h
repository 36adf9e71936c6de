// Directional focus navigation (MH_): the arrow keys move the keyboard focus between the objects of
// a page, along the page's focus links (invisible lines of the editor between two objects) or to the
// object that lies best in the direction by a score of distance and angle.
//
// The links live on heap 1 with the page: the list is emptied with heap 1, and links made on a dialog
// or overlay page go when heap 1 is set back below them. Engine thread only.
#pragma once

#include <cstdint>

struct PageObject;

// Offers a line object (an XLineP object) of the page being loaded as a focus link: returns its
// direction bits (MH_DIR_*), 0 when it stays an ordinary line. A link takes the line out of the object
// table (and gives its memory back when it was the object loaded last).
int32_t MH_loadFocusLinks(PageObject* lineObject);
// Empties the focus link list (its nodes go with heap 1).
void MH_clearFocusLinks();
// Forgets the links whose nodes lie at or above the address (heap 1 is set back to it).
void MH_dropFocusLinksFrom(const void* from);
// Links in the list.
int32_t MH_focusLinkCount();

// The arrow keys' default handler (direction MH_DIR_*): 1 when a focus exists afterwards and differs
// from the one before.
int MH_moveFocus(int32_t direction);
// Follows the first link from the focused object with exactly that direction. 1 when one was followed.
int MH_followFocusLink(int32_t direction);
// Gives the focus to the object that scores best in the direction (reference angle in radians,
// clockwise from up).
void MH_focusBestInDirection(double reference);

// A weight table: six points (x, y) of a piecewise-linear function over 0..255.
struct MH_WeightTable {
    int32_t x[6];
    int32_t y[6];
};
const MH_WeightTable* MH_angleWeights();
const MH_WeightTable* MH_distanceWeights();
// The table's value at x (0..255).
int32_t MH_weight(const MH_WeightTable* table, int32_t x);
// The score of a candidate centre (gx, gy) seen from the focus centre (cx, cy) for the reference
// angle, with the page diagonal D (> 0): distance weight x angle weight.
int32_t MH_score(int32_t cx, int32_t cy, int32_t gx, int32_t gy, double reference, int64_t diagonal);
