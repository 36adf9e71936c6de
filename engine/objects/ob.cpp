// Object table and event dispatch (OB_).
#include "engine/objects/ob.h"

#include "engine/dialogs/dlg.h"
#include "engine/values/kp.h"
#include "engine/teq/teqif.h"
#include "engine/values/ppo.h"
#include "engine/view/load.h"
#include "engine/view/vm.h"
#include "graphics/gw.h"
#include "runtime/cfg_keys.h"
#include "runtime/err.h"
#include "runtime/log.h"
#include "runtime/mem.h"
#include "shell/win.h"

#include <algorithm>
#include <cstring>

namespace {

// Keeps the objects in one fixed array and reaches their painters through numbered events.
// OB_LoadObj appends an object, OB_Notify looks an id up and calls its function, and
// OB_DefaultNotify supplies standard answers, some of which lead back into the focus functions.
// Focus search, tab order and hit test take their lower bound from currentLayerFirst, so
// OB_SetModal redirects them by flipping one field. Dialog placement has two steps:
// OB_ApplyPageOffset shifts positions as they are read, then OB_RescaleAll shrinks and shifts the
// loaded objects. The layer bounds come from count, firstPageObject and frgndElements, which must
// be right before a search runs.
ObjectTable s_table = {{}, 0, 0, 0, 0, -1, -1, -1, 0, -1, 0, 0};

// First id of the current layer: the top layer while the modal layer is active, else the page.
int32_t currentLayerFirst()
{
    // The top layer sits at the end of the table, so its start is counted back from the end: with
    // count 120 and frgndElements 20 it begins at id 100.
    int32_t first = s_table.modalLayer ? s_table.count - s_table.frgndElements : s_table.firstPageObject;
    return first < 0 ? 0 : first;
}

// Sends the acceptance query: 1 when the object takes focus or input.
int accepts(int32_t id)
{
    // Comparing with exactly 1 also rejects the negative answers of OB_Notify, so an empty slot or
    // an object without a handler is passed over like one that refuses.
    return OB_Notify(id, OB_EVENT_ACCEPTS, 0, nullptr) == 1;
}

// Gives the focus to id (205), or takes it from everyone when id is -1.
void focusOn(int32_t id)
{
    // Stored before the event goes out, so the handler already finds itself in focusId. The
    // focused flag is not set here: that happens in OB_DefaultNotify, if the object's handler
    // passes 205 on to it.
    s_table.focusId = static_cast<int16_t>(id);
    if (id >= 0)
        OB_Notify(id, OB_EVENT_FOCUS_GAINED, 0, nullptr);
}

// Sends one event to every object from first to the end of the table.
void broadcastFrom(int32_t first, int32_t event)
{
    if (first < 0)
        first = 0;
    // The count is read again on each pass, so the loop follows a handler that adds or removes
    // objects.
    for (int32_t id = first; id < s_table.count; id++)
        OB_Notify(id, event, 0, nullptr);
}

// Tab order candidates are compared by (order, id), so objects that share an order are all reached.
struct TabKey {
    int32_t order;
    int32_t id;
};

bool tabLess(TabKey a, TabKey b)
{
    // Keys (1,5), (1,7), (2,3) are in ascending order: the id decides only between equal orders.
    return a.order < b.order || (a.order == b.order && a.id < b.id);
}

// Moves the focus by the tab order: forward to the smallest key above the focused object's, else
// wrapping to the smallest; backward to the largest key below it, else wrapping to the largest.
void focusByTabOrder(int forward)
{
    // With no focus, OB_Notify answers -10 for id -1, so the current key is (-10,-1), below any
    // candidate. Forward then picks the smallest key; backward finds nothing below it and wraps to
    // the largest.
    TabKey current = {OB_Notify(s_table.focusId, OB_EVENT_TAB_ORDER, 0, nullptr), s_table.focusId};
    TabKey best = {0, -1};
    TabKey wrap = {0, -1};
    int32_t end = s_table.count;
    for (int32_t id = currentLayerFirst(); id < end; id++) {
        int32_t order = OB_Notify(id, OB_EVENT_TAB_ORDER, 0, nullptr);
        // -1: not focusable; an empty slot answers -10. Neither can take the focus.
        if (order < 0)
            continue;
        TabKey key = {order, id};
        if (forward) {
            // Say ids 10, 11, 12 have orders 1, 2, 1 and 10 is focused. Key (2,11) becomes best
            // first, then (1,12) replaces it, being above (1,10) and below (2,11). The focus goes
            // 10, 12, 11 and wraps to 10.
            if (tabLess(current, key) && (best.id < 0 || tabLess(key, best)))
                best = key;
            if (wrap.id < 0 || tabLess(key, wrap))
                wrap = key;
        } else {
            if (tabLess(key, current) && (best.id < 0 || tabLess(best, key)))
                best = key;
            if (wrap.id < 0 || tabLess(wrap, key))
                wrap = key;
        }
    }
    // A lone focusable object wraps to itself and gets 205 again. Without candidates wrap.id is
    // still -1, and focusOn clears the focus.
    focusOn(best.id >= 0 ? best.id : wrap.id);
}

int16_t saturate16(double value)
{
    // The limits are tested before the cast because converting an out-of-range double to an
    // integer is undefined in C++.
    if (value > 32767.0)
        return 32767;
    if (value < -32768.0)
        return -32768;
    return static_cast<int16_t>(value);
}

// A display factor applied to an offset, truncated towards zero.
int32_t scaledOffset(int32_t offset, float factor)
{
    // A factor of exactly 1 returns the offset untouched, without the 16-bit limit that the scaled
    // path applies.
    if (offset == 0 || factor == 1.0f)
        return offset;
    // For example 15 at factor 1.5 gives 22.5 and so 22, and -15 gives -22.
    return saturate16(static_cast<double>(offset) * static_cast<double>(factor));
}

// The inputs of the dialog placement as the engine holds them now.
OB_Placement placementNow()
{
    const TeqReaderState* teq = TeqIF_state();
    const ViewState* view = VM_view();
    OB_Placement p = {};
    p.initPageLoading = VM_isInitContainerLoading();
    p.dialogLoadMode = teq->loadMode == TEQIF_LOAD_DIALOG;
    p.dialogKind = view->dialogKind;
    // Both variables serve several position calls in turn, so their values must be copied into p
    // before the next call.
    int16_t x = 0;
    int16_t y = 0;
    p.pageAreaActive = VM_pageAreaOrigin(&x, &y);
    p.pageAreaX = x;
    p.pageAreaY = y;
    // The page's design size: the dialog placement and fitting compare against it, not against the
    // drawing surface, which a dialog may have enlarged.
    p.pageWidth = teq->pageNominalWidth;
    p.pageHeight = teq->pageNominalHeight;
    p.dialogWidth = teq->dialogWidth;
    p.dialogHeight = teq->dialogHeight;
    KP_position(&x, &y);
    p.keypadX = x;
    p.keypadY = y;
    p.keypadWidth = teq->keypadWidth;
    p.keypadHeight = teq->keypadHeight;
    WIN_messageBoxPosition(&x, &y);
    p.boxX = x;
    p.boxY = y;
    // The flag has to travel with the position: OB_placementOffset uses these coordinates only
    // when it is set and takes 0 otherwise.
    p.namedDialogExists = DLG_fileDialogPosition(&x, &y);
    p.namedDialogX = x;
    p.namedDialogY = y;
    p.displayFactorX = view->displayFactorX;
    p.displayFactorY = view->displayFactorY;
    return p;
}

} // namespace

ObjectTable* OB_table()
{
    return &s_table;
}

// ---------------------------------------------------------------------------------------------------
// Objects

PageObject* OB_LoadObj(uint32_t size, int16_t* id)
{
    // The header fields are written below whatever size was asked for, so the block must at least
    // hold a PageObject.
    if (size < sizeof(PageObject))
        size = sizeof(PageObject);
    // Taken before the allocation, so that rewinding to it releases this object too. There is one
    // mark, not a stack: the next load overwrites it.
    s_table.lastObjectMark = static_cast<uint32_t>(MU_heapPosition());
    auto* object = static_cast<PageObject*>(MU_alloc(size));
    if (!object) {
        ERR_printInt("OB_LoadObj(), out of memory in heap1!\n size: %u\n", static_cast<int32_t>(size));
        return nullptr;
    }
    int16_t newId = s_table.count;
    if (newId >= OB_MAX_OBJECTS) {
        // The message appears for the first refused object only; later ones are just counted until
        // OB_UnloadPage resets the counter.
        if (s_table.overflowCount == 0)
            ERR_printInt("Maximum number of objects (%d) reached !", OB_MAX_OBJECTS);
        s_table.overflowCount++;
    } else {
        s_table.objects[newId] = object;
        s_table.count++;
    }
    object->id = newId;
    object->focused = 0;
    object->flags = 0;
    object->reserved = 0;
    if (id)
        *id = newId;
    return object;
}

void OB_RemoveObj(int32_t id)
{
    if (id < 0 || id >= OB_MAX_OBJECTS)
        return;
    // A second call for the same id finds the slot empty and leaves the count alone. Other objects
    // keep their slots and ids; nothing closes the gap.
    if (s_table.objects[id]) {
        s_table.objects[id] = nullptr;
        s_table.count--;
    }
}

void OB_FreeLastObj()
{
    if (g_cfg.debug_level > 1)
        LOG_printInt(0, "-- MU_setHeapPosition(%u) --\n", static_cast<int32_t>(s_table.lastObjectMark));
    // Whatever else was allocated in heap 1 after the mark goes as well. The table slot and the
    // count are not touched here.
    MU_setHeapPosition(s_table.lastObjectMark);
    PPO_heapRewound(); // names the object registered went with it
}

void OB_UnloadPage()
{
    // The default handling of 203 removes the object and lowers the count: the bound is taken first,
    // so that every object is told.
    int32_t first = s_table.firstPageObject < 0 ? 0 : s_table.firstPageObject;
    int32_t end = s_table.count;
    for (int32_t id = first; id < end; id++)
        OB_Notify(id, OB_EVENT_UNLOAD, 0, nullptr);
    // The objects go with heap 1: no slot may keep pointing at them.
    for (int32_t id = first; id < end && id < OB_MAX_OBJECTS; id++)
        s_table.objects[id] = nullptr;
    // The frame page's objects below first survive. With firstPageObject 3 and count 8, ids 3 to 7
    // are told and cleared and the count becomes 3, whether or not their handlers used the default
    // removal.
    s_table.count = static_cast<int16_t>(first);
    s_table.focusId = -1;
    s_table.currentId = -1;
    s_table.modalId = -1;
    s_table.overflowCount = 0;
    s_table.modalLayer = 0;
    s_table.backgroundCount = 0;
    s_table.frgndElements = 0;
    s_table.lastObjectMark = 0;
}

int OB_MoveObjectsDown(int32_t n, int32_t from, int32_t to)
{
    if (n < 0 || to < 0 || to > from || from + n > s_table.count)
        return 0;
    PageObject** objects = s_table.objects;
    // With to 2, from 5 and n 2, slots C D E X Y from index 2 become X Y C D E: the block moves
    // down and the rest keeps its order.
    std::rotate(objects + to, objects + from, objects + from + n);
    int32_t first = s_table.firstPageObject < 0 ? 0 : s_table.firstPageObject;
    // The stored ids must match the new indexes again, since an object is reached by its index.
    // Slots below firstPageObject are not renumbered.
    for (int32_t id = first; id < s_table.count; id++)
        if (objects[id])
            objects[id]->id = static_cast<int16_t>(id);
    return 1;
}

// ---------------------------------------------------------------------------------------------------
// Events

int32_t OB_Notify(int32_t id, int32_t event, int32_t argument, void* data)
{
    if (id < 0 || id >= OB_MAX_OBJECTS || !s_table.objects[id])
        return OB_NOTIFY_INVALID_ID;
    PageObject* object = s_table.objects[id];
    if (!object->notify) {
        LOG_printInt(1, "ptr->Notify is null for object id %d!\n", id);
        return OB_NOTIFY_NO_HANDLER;
    }
    // Handlers can send events themselves, as the default focus handling does, so calls nest.
    // Restoring the saved value gives the outer handler its own id back.
    int16_t saved = s_table.currentId;
    s_table.currentId = static_cast<int16_t>(id);
    // The object pointer is not used after this call, because a handler may have removed the
    // object, as the default handling of 203 does.
    int16_t answer = object->notify(static_cast<int16_t>(id), static_cast<int16_t>(event), argument, data);
    s_table.currentId = saved;
    return answer;
}

int32_t OB_DefaultNotify(int32_t id, int32_t event)
{
    PageObject* object = (id >= 0 && id < OB_MAX_OBJECTS) ? s_table.objects[id] : nullptr;
    switch (event) {
    case OB_EVENT_FOCUS_LOST:
        // Only the flag is cleared; focusId stays until another object gains the focus or a search
        // clears it.
        if (object)
            object->focused = 0;
        return id;
    case OB_EVENT_DRAW:
    case OB_EVENT_IGNORED201:
    case OB_EVENT_IGNORED204:
    case OB_EVENT_EDIT_COMMIT:
        return id;
    case OB_EVENT_UNLOAD:
        OB_RemoveObj(id);
        return id;
    case OB_EVENT_FOCUS_GAINED:
        s_table.focusId = static_cast<int16_t>(id);
        if (object)
            object->focused = 1;
        return id;
    case OB_EVENT_FOCUS_NEXT:
    case OB_EVENT_FOCUS_PREV:
        // The flag is cleared before the redraw so that the object can draw itself unfocused, and
        // both come before the search, which may give the focus back to this same object.
        if (object)
            object->focused = 0;
        OB_Notify(id, OB_EVENT_DRAW, 0, nullptr);
        if (event == OB_EVENT_FOCUS_NEXT)
            OB_FocusNext();
        else
            OB_FocusPrev();
        return id;
    case OB_EVENT_TAB_ORDER:
    case OB_EVENT_CHAR:
    case OB_EVENT_PRESS:
    case OB_EVENT_RELEASE:
    case OB_EVENT_RESCALED:
        // For 208 this answer keeps the object out of the tab order unless its own handler gives
        // one.
        return -1;
    default:
        // Queries such as 223 and 239 end here, so by default an object neither accepts focus nor
        // takes a modal hit.
        return 0;
    }
}

// ---------------------------------------------------------------------------------------------------
// Focus

void OB_FocusFirst()
{
    int32_t end = s_table.count;
    for (int32_t id = currentLayerFirst(); id < end; id++) {
        // Asks for acceptance in id order and ignores the tab order, so the object found here need
        // not be the first one in tab order.
        if (accepts(id)) {
            focusOn(id);
            return;
        }
    }
    s_table.focusId = -1;
}

void OB_FocusLast()
{
    int32_t first = currentLayerFirst();
    for (int32_t id = s_table.count - 1; id >= first; id--) {
        if (accepts(id)) {
            focusOn(id);
            return;
        }
    }
    s_table.focusId = -1;
}

void OB_FocusNext()
{
    focusByTabOrder(1);
}

void OB_FocusPrev()
{
    focusByTabOrder(0);
}

int OB_CanFocus(int32_t id)
{
    // The second test keeps the frame page's ids out even if the start of the top layer works out
    // below firstPageObject.
    if (id < currentLayerFirst() || id < s_table.firstPageObject || id >= s_table.count)
        return 0;
    return accepts(id);
}

void OB_DrawFocusFrame(int32_t id, int32_t)
{
    if (!g_cfg.show_selection || !g_cfg.full_redraw)
        return;
    if (id < 0 || id >= OB_MAX_OBJECTS || !s_table.objects[id])
        return;
    const PageObject* o = s_table.objects[id];
    // Inverted frames: the same call draws and removes them.
    GW_DrawFocusFrame(o->x - 1, o->y - 1, o->w + 2, o->h + 2, 0);
    // For an object at x 10 with width 20 the inner frame starts at 9 with width 22 and this one
    // at 8 with width 24.
    GW_DrawFocusFrame(o->x - 2, o->y - 2, o->w + 4, o->h + 4, 0);
}

void OB_GainFocus()
{
    if (g_cfg.debug_level > 1)
        LOG_printStr(0, "Gain Focus\n", nullptr);
    broadcastFrom(s_table.firstPageObject, OB_EVENT_APP_FOCUS_GAINED);
}

void OB_LostFocus()
{
    if (g_cfg.debug_level > 1)
        LOG_printStr(0, "Lost Focus\n", nullptr);
    broadcastFrom(s_table.firstPageObject, OB_EVENT_APP_FOCUS_LOST);
}

void OB_doGainFocusEventActionFromPosition(int32_t first)
{
    broadcastFrom(first, OB_EVENT_APP_FOCUS_GAINED);
}

void OB_doLostFocusEventActionFromPosition(int32_t first)
{
    broadcastFrom(first, OB_EVENT_APP_FOCUS_LOST);
}

// ---------------------------------------------------------------------------------------------------
// Hit test and modal layer

int32_t OB_HitTest(int32_t x, int32_t y)
{
    OB_Point point = {x, y};
    // While a modal object is set it decides alone: neither its rectangle nor any other object is
    // tested here.
    if (s_table.modalId >= 0)
        return OB_Notify(s_table.modalId, OB_EVENT_MODAL_HIT, 0, &point) != 0 ? s_table.modalId : -1;
    int32_t first = currentLayerFirst();
    // Runs from the highest id down, so where objects overlap the later one wins. One that does
    // not accept lets the point through to those below.
    for (int32_t id = s_table.count - 1; id >= first; id--) {
        const PageObject* object = id < OB_MAX_OBJECTS ? s_table.objects[id] : nullptr;
        if (!object)
            break;
        // An object at x 10 with width 20 is hit from 10 to 30 here, while OB_PointInRect accepts
        // 10 to 29.
        if (object->x <= x && x <= object->x + object->w && object->y <= y && y <= object->y + object->h &&
            accepts(id))
            return id;
    }
    return -1;
}

int OB_PointInRect(const PageObject* object, const OB_Point* point)
{
    if (!object || !point)
        return 0;
    return object->x <= point->x && point->x < object->x + object->w && object->y <= point->y &&
           point->y < object->y + object->h;
}

void OB_SetModal(int32_t on)
{
    int32_t state = on ? 1 : 0;
    // Entering twice must not run the code below again: it would overwrite savedFocusId with a
    // focus inside the top layer.
    if (s_table.modalLayer == state)
        return;
    if (state) {
        s_table.savedFocusId = s_table.focusId;
        // Sent while modalLayer is still 0, so the old object handles the cancel with its own
        // layer current. With no focus the call does nothing.
        OB_Notify(s_table.focusId, OB_EVENT_CANCEL, 0, nullptr);
        // Must precede OB_FocusFirst, which searches the top layer only once this is set.
        s_table.modalLayer = 1;
        if (g_cfg.show_selection)
            OB_FocusFirst();
        else
            s_table.focusId = -1;
    } else {
        s_table.modalLayer = 0;
        // Only the id comes back; no 205 is sent to the object.
        s_table.focusId = s_table.savedFocusId;
    }
}

// ---------------------------------------------------------------------------------------------------
// Placement of dialog objects

int OB_placementOffset(const OB_Placement* p, int32_t* dx, int32_t* dy)
{
    *dx = 0;
    *dy = 0;
    if (p->initPageLoading)
        return 0;
    int32_t baseX = p->pageAreaActive ? p->pageAreaX : 0;
    int32_t baseY = p->pageAreaActive ? p->pageAreaY : 0;
    int32_t ox = baseX;
    int32_t oy = baseY;
    // The centred keypad's offsets are page pixels already: they are added unscaled.
    int centred = 0;
    if (p->dialogLoadMode) {
        switch (p->dialogKind) {
        case TEQIF_DIALOG_KEYPAD:
            // A nonzero coordinate on either axis counts as a chosen position and is added to the
            // page-area origin. Both zero means none was chosen, and the keypad is centred.
            if (p->keypadX != 0) {
                ox = baseX + p->keypadX;
                oy = baseY + p->keypadY;
            } else if (p->keypadY != 0) {
                oy = baseY + p->keypadY;
            } else {
                centred = 1;
                // A page 640 wide and a keypad 200 wide give 220 to the left of it. A keypad as
                // wide as the page or wider stays at the origin.
                if (p->keypadWidth < p->pageWidth)
                    ox = baseX + (p->pageWidth - p->keypadWidth) / 2;
                if (p->keypadHeight < p->pageHeight)
                    oy = (p->pageHeight - p->keypadHeight) / 2;
            }
            break;
        case 104:
            // Kinds 104 and 105 replace the page-area origin instead of adding to it.
            ox = p->boxX;
            oy = p->boxY;
            break;
        case 105:
            ox = p->namedDialogExists ? p->namedDialogX : 0;
            oy = p->namedDialogExists ? p->namedDialogY : 0;
            break;
        default:
            break;
        }
    }
    if (!centred) {
        ox = scaledOffset(ox, p->displayFactorX);
        oy = scaledOffset(oy, p->displayFactorY);
    }
    *dx = ox;
    *dy = oy;
    return ox != 0 || oy != 0;
}

void OB_ApplyPageOffset(int16_t* y, int16_t* x)
{
    if (!x || !y)
        return;
    OB_Placement p = placementNow();
    int32_t dx = 0;
    int32_t dy = 0;
    if (!OB_placementOffset(&p, &dx, &dy))
        return;
    TeqReaderState* teq = TeqIF_state();
    // The axes are independent: one with a zero offset keeps both its position and the offset
    // recorded in the reader.
    if (dx != 0) {
        *x = saturate16(static_cast<double>(*x) + dx);
        teq->dialogOffsetX = static_cast<int16_t>(dx);
    }
    if (dy != 0) {
        *y = saturate16(static_cast<double>(*y) + dy);
        teq->dialogOffsetY = static_cast<int16_t>(dy);
    }
}

int OB_rescaleFactors(const OB_Placement* p, double* sx, double* sy, int32_t* dx, int32_t* dy)
{
    *sx = 1.0;
    *sy = 1.0;
    *dx = 0;
    *dy = 0;
    if (!p->dialogLoadMode)
        return 0;
    int32_t pw = p->pageWidth;
    int32_t ph = p->pageHeight;
    // A page without area gives no factor: the dialog stays as it is.
    if (pw > 0 && pw < p->dialogWidth)
        *sx = static_cast<double>(pw) / p->dialogWidth;
    // Factors only shrink: a page 600 high and a dialog 750 high give 0.8, while a smaller dialog
    // keeps 1.
    if (ph > 0 && ph < p->dialogHeight)
        *sy = static_cast<double>(ph) / p->dialogHeight;
    if (p->dialogKind == TEQIF_DIALOG_KEYPAD) {
        // Tested with the already scaled width: on a page 800 wide, a dialog 700 wide at keypadX
        // 200 would reach 900, so the whole 200 is taken back.
        if (pw > 0 && pw < *sx * p->dialogWidth + p->keypadX)
            *dx = -p->keypadX;
        if (ph > 0 && ph < *sy * p->dialogHeight + p->keypadY)
            *dy = -p->keypadY;
    }
    // Exact comparison works because the factors are either the untouched 1.0 or a quotient below
    // 1.
    return *sx != 1.0 || *sy != 1.0 || *dx != 0 || *dy != 0;
}

void OB_RescaleAll()
{
    OB_Placement p = placementNow();
    // The keypad's objects were moved by its position in page pixels: that shift moves them back.
    p.keypadX = scaledOffset(p.keypadX, p.displayFactorX);
    p.keypadY = scaledOffset(p.keypadY, p.displayFactorY);
    double factors[2];
    int32_t dx = 0;
    int32_t dy = 0;
    if (!OB_rescaleFactors(&p, &factors[0], &factors[1], &dx, &dy))
        return;
    // Used as the id of the dialog's first object; those below it keep their rectangles.
    int32_t first = VM_view()->DLG_nObjects;
    if (first < 0)
        first = 0;
    for (int32_t id = first; id < s_table.count; id++) {
        PageObject* object = s_table.objects[id];
        if (!object)
            continue;
        // The shift comes before the scaling: x 300 with dx -200 and factor 0.8 becomes 80. Width
        // and height are scaled but not shifted.
        object->x = saturate16((object->x + dx) * factors[0]);
        object->y = saturate16((object->y + dy) * factors[1]);
        object->w = saturate16(object->w * factors[0]);
        object->h = saturate16(object->h * factors[1]);
        // Sent after the rectangle is final, so the handler sees the new size. The factors live on
        // this function's stack and must not be kept beyond the call.
        OB_Notify(id, OB_EVENT_RESCALED, 0, factors);
    }
}
