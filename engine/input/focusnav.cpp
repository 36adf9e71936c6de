// Directional focus navigation (MH_).
#include "engine/input/focusnav.h"

#include "engine/input/mh.h"
#include "engine/objects/ob.h"
#include "engine/painters/mp.h"
#include "engine/painters/shapes.h"
#include "engine/values/cond.h"
#include "engine/values/src.h"
#include "graphics/gw.h"
#include "runtime/cfg_keys.h"
#include "runtime/mem.h"

#include <cmath>

namespace {

// Moves the focus in a direction, first along explicit links and otherwise to the best-placed
// object. MH_loadFocusLinks turns a line object with link rules into a node of the list between
// s_first and s_last. MH_moveFocus asks MH_followFocusLink first; if no link leads on,
// MH_focusBestInDirection rates the objects of the current layer with MH_score, which multiplies a
// distance weight by an angle weight. Nodes are unlinked but never freed here, so they must leave
// the list before their memory is reused.
struct FocusLink {
    uint32_t directions;  // MH_DIR_* bits
    int16_t fromX, fromY;
    int16_t toX, toY;
    int16_t fromId, toId; // the ids found at the two points by the last search
    FocusLink* next;
};

FocusLink* s_first = nullptr;
FocusLink* s_last = nullptr;

// The circle is 256 steps with the wanted direction at 128. The weight is 255 there, 32 at an
// eighth of a turn and 0 from a quarter turn on, so objects sideways or behind are ruled out.
const MH_WeightTable kAngle = {{64, 96, 128, 128, 160, 192}, {0, 32, 255, 255, 32, 0}};
// The input is the distance as a share of the page diagonal, 0 to 255. The weight falls quickly
// but ends at 2, not 0, so a far object can still be chosen.
const MH_WeightTable kDistance = {{0, 64, 128, 204, 254, 255}, {255, 50, 10, 2, 2, 2}};

// Reference angles, clockwise from up.
constexpr double kRefUp = 0.0;
constexpr double kRefRight = 1.5708;
constexpr double kRefDown = 3.141;
constexpr double kRefLeft = 4.7124;

int32_t interpolate(const MH_WeightTable* t, int k, int32_t x)
{
    const int64_t span = static_cast<int64_t>(t->x[k]) - t->x[k - 1];
    // Two points may share one x, as 128 does in kAngle; this avoids a division by zero.
    if (span == 0)
        return static_cast<uint8_t>(t->y[k - 1]);
    // For kAngle with k = 2 and x = 112: 32 + 223 * 16 / 32 = 143, the fraction being dropped.
    const int64_t v = t->y[k - 1] + (static_cast<int64_t>(t->y[k]) - t->y[k - 1]) * (x - t->x[k - 1]) / span;
    return static_cast<uint8_t>(v);
}

int64_t isqrt64(int64_t v)
{
    if (v <= 0)
        return 0;
    int64_t r = static_cast<int64_t>(std::sqrt(static_cast<double>(v)));
    // The floating-point root may be off for large values; the two loops correct it to the exact
    // rounded-down root.
    while (r > 0 && r * r > v)
        r--;
    while ((r + 1) * (r + 1) <= v)
        r++;
    return r;
}

// A word of a link rule: "up", "down", "left" or "right" without case; 0 for anything else.
uint32_t directionOf(const char* word)
{
    struct Word {
        const char* text;
        uint32_t bit;
    };
    static const Word kWords[] = {{"up", MH_DIR_UP}, {"down", MH_DIR_DOWN}, {"left", MH_DIR_LEFT}, {"right", MH_DIR_RIGHT}};
    for (const Word& w : kWords) {
        const char* a = word;
        const char* b = w.text;
        // Setting bit 0x20 makes an ASCII letter lower case. Both words must also end together, so
        // "upper" is not taken for "up".
        while (*a && *b && ((*a | 0x20) == *b)) {
            a++;
            b++;
        }
        if (*a == '\0' && *b == '\0')
            return w.bit;
    }
    return 0;
}

int32_t centreX(const PageObject* o)
{
    return o->x + o->w / 2;
}

int32_t centreY(const PageObject* o)
{
    return o->y + o->h / 2;
}

const PageObject* objectAt(int32_t id)
{
    const ObjectTable* t = OB_table();
    if (id < 0 || id >= OB_MAX_OBJECTS || id >= t->count)
        return nullptr;
    return t->objects[id];
}

int32_t currentLayerFirst()
{
    const ObjectTable* t = OB_table();
    // With a modal layer only the last frgndElements objects take part: of 50 objects with 8 in
    // the layer, the search starts at 42.
    int32_t first = t->modalLayer ? t->count - t->frgndElements : t->firstPageObject;
    return first < 0 ? 0 : first;
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Links

int32_t MH_loadFocusLinks(PageObject* lineObject)
{
    if (!lineObject)
        return 0;
    // The caller must pass a line object; the type is not checked before the cast.
    auto* line = reinterpret_cast<XLineP_Object*>(lineObject);
    const PainterRecord& record = line->record;
    uint32_t directions = 0;
    int32_t n = 0;
    for (uint16_t i = 0; record.repaints && i < record.repaintCount; i++) {
        const RepaintRecord& rule = record.repaints[i];
        if (rule.code != MP_RULE_FOCUS_LINK || !COND_evaluate(&rule.condition))
            continue;
        if (rule.value.kind == OB_KIND_COLOR || rule.value.kind == OB_KIND_FONT || !rule.value.name)
            continue;
        const char* text = SRC_getText(rule.value.name, rule.value.kind);
        if (!text || text[0] == '\0' || text[1] != ',')
            continue;
        // The text is a digit, a comma and a word, such as "1,left". Directions of several rules
        // add up, but the digit of the last accepted rule decides which end is the start.
        n = text[0] - '0';
        directions |= directionOf(text + 2);
    }
    if (directions == 0)
        return 0;
    // The left end (smaller x) first.
    int16_t lx = line->x1, ly = line->y1, rx = line->x2, ry = line->y2;
    if (rx < lx) {
        lx = line->x2;
        ly = line->y2;
        rx = line->x1;
        ry = line->y1;
    }
    FocusLink link = {};
    link.directions = directions;
    // With "1,left" a line between (10, 20) and (200, 20) leads from (200, 20) to (10, 20); any
    // other digit leads from left to right.
    if (n == 1) {
        link.fromX = rx;
        link.fromY = ry;
        link.toX = lx;
        link.toY = ly;
    } else {
        link.fromX = lx;
        link.fromY = ly;
        link.toX = rx;
        link.toY = ry;
    }
    link.fromId = -1;
    link.toId = -1;

    // The line leaves the table; when it was loaded last its memory (with its rules) goes back first,
    // so that the link node is made after it.
    ObjectTable* table = OB_table();
    const int32_t id = lineObject->id;
    // Worked out before the removal, which changes the table entry being compared. The end points
    // are already in the local link, because the line's memory may be gone afterwards.
    const bool last = id >= 0 && id < OB_MAX_OBJECTS && id == table->count - 1 && table->objects[id] == lineObject;
    if (id >= 0 && id < OB_MAX_OBJECTS && table->objects[id] == lineObject)
        OB_RemoveObj(id);
    if (last)
        OB_FreeLastObj();

    auto* node = static_cast<FocusLink*>(MU_alloc(sizeof(FocusLink)));
    // The line has already left the table here, so the directions are returned even without a
    // node.
    if (!node)
        return static_cast<int32_t>(directions);
    *node = link;
    node->next = nullptr;
    if (s_last)
        s_last->next = node;
    else
        s_first = node;
    s_last = node;
    return static_cast<int32_t>(directions);
}

void MH_clearFocusLinks()
{
    s_first = nullptr;
    s_last = nullptr;
}

void MH_dropFocusLinksFrom(const void* from)
{
    const auto* bound = static_cast<const unsigned char*>(from);
    FocusLink* kept = nullptr;
    FocusLink** link = &s_first;
    while (*link) {
        // Nodes at or above the given address are unlinked. The loop then stays on the same link,
        // which already holds the following node; the last node kept becomes the new end of the
        // list.
        if (reinterpret_cast<const unsigned char*>(*link) >= bound) {
            *link = (*link)->next;
            continue;
        }
        kept = *link;
        link = &(*link)->next;
    }
    s_last = kept;
}

int32_t MH_focusLinkCount()
{
    int32_t count = 0;
    for (const FocusLink* l = s_first; l; l = l->next)
        count++;
    return count;
}

// ---------------------------------------------------------------------------------------------------
// Moving

int MH_moveFocus(int32_t direction)
{
    if (MH_keyPress())
        g_cfg.show_selection = 1;
    const int32_t before = OB_table()->focusId;
    if (!MH_followFocusLink(direction)) {
        double reference = kRefUp;
        switch (direction) {
        case MH_DIR_DOWN: reference = kRefDown; break;
        case MH_DIR_LEFT: reference = kRefLeft; break;
        case MH_DIR_RIGHT: reference = kRefRight; break;
        default: break;
        }
        MH_focusBestInDirection(reference);
    }
    const int32_t after = OB_table()->focusId;
    // Reports a real change only: a link that leads back to the focused object gives 0.
    return after >= 0 && after != before ? 1 : 0;
}

int MH_followFocusLink(int32_t direction)
{
    const int32_t focus = OB_table()->focusId;
    if (focus < 0)
        return 0;
    for (FocusLink* l = s_first; l; l = l->next) {
        // The points are tested at every move, so a link follows whatever object lies there now.
        l->fromId = static_cast<int16_t>(OB_HitTest(l->fromX, l->fromY));
        if (l->fromId != focus || l->directions != static_cast<uint32_t>(direction))
            continue;
        l->toId = static_cast<int16_t>(OB_HitTest(l->toX, l->toY));
        // When nothing lies at the far end, the search goes on with the next link.
        if (l->toId >= 0) {
            MH_setFocus(l->toId, 0);
            return 1;
        }
    }
    return 0;
}

int32_t MH_score(int32_t cx, int32_t cy, int32_t gx, int32_t gy, double reference, int64_t diagonal)
{
    if (diagonal <= 0)
        return 0;
    const int64_t dx = static_cast<int64_t>(gx) - cx;
    const int64_t dy = static_cast<int64_t>(gy) - cy;
    const int64_t d = isqrt64(dx * dx + dy * dy);
    // On a 640 x 480 page the diagonal is 800, so an object 200 pixels away gives 63 and the
    // distance weight 54. Lying straight to the right with the reference for right, its angle
    // weight is 255 and its score 13770.
    int64_t scaled = d * 255 / diagonal;
    if (scaled > 255)
        scaled = 255;
    const int32_t distanceWeight = MH_weight(&kDistance, static_cast<int32_t>(scaled));
    int32_t angleWeight = 1;
    // With equal centres there is no angle; the weight 1 keeps the score low but above 0.
    if (d != 0) {
        double ratio = static_cast<double>(dx) / static_cast<double>(d);
        if (ratio > 1.0)
            ratio = 1.0;
        if (ratio < -1.0)
            ratio = -1.0;
        double g = std::asin(ratio);
        // asin covers only the upper half of the circle. As y grows downwards, a target with a
        // larger y is mirrored into the lower half.
        if (cy < gy)
            g = 3.1416 - g;
        if (g < 0)
            g += 6.2832;
        // 40.7436 is 256 steps divided by a full turn. The added one and a half turns put the
        // reference at step 128 and keep the value positive before the remainder is taken.
        const int32_t i = static_cast<int32_t>((g + 9.4248 - reference) * 40.7436) % 256;
        angleWeight = MH_weight(&kAngle, i);
    }
    return distanceWeight * angleWeight;
}

void MH_focusBestInDirection(double reference)
{
    ObjectTable* table = OB_table();
    if (table->focusId < 0) {
        if (!g_cfg.show_selection)
            return;
        // Without a focus the first object gets it, and the search then goes on from there in the
        // same call.
        OB_FocusFirst();
        if (table->focusId < 0)
            return;
    }
    const GraphicsState* g = GW_state();
    const int64_t w = g->pageWidth;
    const int64_t h = g->pageHeight;
    const int64_t diagonal = isqrt64(w * w + h * h);
    if (diagonal <= 0)
        return;
    const int32_t focus = table->focusId;
    const PageObject* focused = objectAt(focus);
    if (!focused)
        return;
    const int32_t cx = centreX(focused);
    const int32_t cy = centreY(focused);
    int32_t best = -1;
    // Starting at 0 means an object with score 0 is never chosen; if there is no better one, the
    // focus stays.
    int32_t bestScore = 0;
    const int32_t end = table->count;
    for (int32_t id = currentLayerFirst(); id < end; id++) {
        if (id == focus)
            continue;
        const PageObject* o = objectAt(id);
        if (!o || OB_Notify(id, OB_EVENT_ACCEPTS, 0, nullptr) != 1)
            continue;
        const int32_t score = MH_score(cx, cy, centreX(o), centreY(o), reference, diagonal);
        // Ids rise: a later equal score keeps the lower id.
        if (score > bestScore) {
            bestScore = score;
            best = id;
        }
    }
    if (best >= 0 && best != focus)
        MH_setFocus(best, 0);
}

// ---------------------------------------------------------------------------------------------------
// Weights

const MH_WeightTable* MH_angleWeights()
{
    return &kAngle;
}

const MH_WeightTable* MH_distanceWeights()
{
    return &kDistance;
}

int32_t MH_weight(const MH_WeightTable* t, int32_t x)
{
    if (!t)
        return 0;
    // Needs x values in rising order. A table that starts at 0 skips this shortcut and is
    // interpolated from its first point. For 128 in kAngle both equal points are passed over and
    // the fourth segment gives 255.
    if (t->x[0] > 0 && x <= t->x[0])
        return t->y[0];
    for (int k = 1; k <= 4; k++)
        if (x < t->x[k])
            return interpolate(t, k, x);
    if (x >= t->x[5])
        return t->y[5];
    return interpolate(t, 5, x);
}
