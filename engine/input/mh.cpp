// Keys, pointer and focus handling of the input rings (MH_, VM_ input calls).
#include "engine/input/mh.h"

#include "engine/dialogs/setup.h"
#include "engine/input/evq.h"
#include "engine/input/focusnav.h"
#include "engine/objects/ob.h"
#include "engine/teq/teqif.h"
#include "engine/values/co.h"
#include "engine/values/kp.h"
#include "engine/view/load.h"
#include "engine/view/vm.h"
#include "platform/os.h"
#include "runtime/cfg_file.h"
#include "runtime/cfg_keys.h"
#include "runtime/cp.h"
#include "runtime/str.h"
#include "shell/pnl.h"
#include "shell/rt.h"
#include "shell/view.h"
#include "shell/win.h"

#include <atomic>
#include <cstring>

namespace {

// ---- Key-binding table ----

using KeyHandler = int (*)();

// A row serves MH_dispatchKey at two points: object and message are tried before the broadcast,
// handler after it. Binding a key therefore puts an object in front of the default behaviour
// without removing it.
struct KeyBinding {
    const char* name;
    int16_t object;         // -1 none
    int16_t message;
    int16_t defaultMessage; // the message after a reset
    KeyHandler handler;     // the default handler
};

// Reads bit 0 of the value that MH_processKey stores while a key is handled. The default handlers
// test it so that they act on the press and return 0 on the release, and also when no key is being
// handled.
int keyDown()
{
    return (MH_currentKeyValue() & 1) != 0;
}

int handleUp() { return keyDown() ? MH_moveFocus(MH_DIR_UP) : 0; }
int handleDown() { return keyDown() ? MH_moveFocus(MH_DIR_DOWN) : 0; }
int handleLeft() { return keyDown() ? MH_moveFocus(MH_DIR_LEFT) : 0; }
int handleRight() { return keyDown() ? MH_moveFocus(MH_DIR_RIGHT) : 0; }

int handleEnter()
{
    if (!keyDown())
        return 0;
    const int32_t focus = OB_table()->focusId;
    // Flags 3 make a full click, press and release, out of the key press alone. Without a focus,
    // or when the focused object refuses, ENTER is broadcast with argument 13.
    if (focus >= 0 && MH_activate(focus, 3))
        return 1;
    return MH_broadcastKey(13, "ENTER");
}

int handleEsc()
{
    return keyDown() ? MH_broadcastKey(27, "ESC") : 0;
}

// TAB, NEXT, SHIFT-TAB, PREV: the focus frame is shown from now on; the focus moves by tab order.
int moveByTabOrder(int forward)
{
    if (!keyDown())
        return 0;
    // Must be set before the focus moves, because MH_setFocus draws frames only while
    // show_selection is nonzero.
    g_cfg.show_selection = 1;
    ObjectTable* table = OB_table();
    // The old object is told while focusId still names it; the move below changes the focus.
    OB_Notify(table->focusId, OB_EVENT_FOCUS_LOST, 0, nullptr);
    if (forward)
        OB_FocusNext();
    else
        OB_FocusPrev();
    return table->focusId >= 0 ? 1 : 0;
}

int handleNext() { return moveByTabOrder(1); }
int handlePrev() { return moveByTabOrder(0); }

const KeyBinding kDefaultBindings[] = {
    {"UP", -1, OB_EVENT_FOCUS_NEXT, OB_EVENT_FOCUS_NEXT, handleUp},
    {"DOWN", -1, OB_EVENT_FOCUS_NEXT, OB_EVENT_FOCUS_NEXT, handleDown},
    {"LEFT", -1, OB_EVENT_FOCUS_NEXT, OB_EVENT_FOCUS_NEXT, handleLeft},
    {"RIGHT", -1, OB_EVENT_FOCUS_NEXT, OB_EVENT_FOCUS_NEXT, handleRight},
    {"ENTER", -1, OB_EVENT_ENTER, OB_EVENT_ENTER, handleEnter},
    {"ESC", -1, OB_EVENT_CANCEL, OB_EVENT_CANCEL, handleEsc},
    {"TAB", -1, OB_EVENT_FOCUS_NEXT, OB_EVENT_FOCUS_NEXT, handleNext},
    {"SHIFT-TAB", -1, OB_EVENT_FOCUS_PREV, OB_EVENT_FOCUS_PREV, handlePrev},
    {"NEXT", -1, OB_EVENT_FOCUS_NEXT, OB_EVENT_FOCUS_NEXT, handleNext},
    {"PREV", -1, OB_EVENT_FOCUS_PREV, OB_EVENT_FOCUS_PREV, handlePrev},
};
constexpr int kBindingCount = sizeof kDefaultBindings / sizeof kDefaultBindings[0];
// The working copy that MH_bindKey and MH_unbindKey change; the constant table stays intact for
// MH_testReset. A row added to the defaults must be listed here too: a missing initialiser leaves
// a null name, which findBinding would pass to strcmp.
KeyBinding s_bindings[kBindingCount] = {
    kDefaultBindings[0], kDefaultBindings[1], kDefaultBindings[2], kDefaultBindings[3], kDefaultBindings[4],
    kDefaultBindings[5], kDefaultBindings[6], kDefaultBindings[7], kDefaultBindings[8], kDefaultBindings[9],
};

// The match is exact and case-sensitive, so "Up" does not find the row "UP". A name without a row
// gives null, which callers must expect: characters are dispatched by name as well.
KeyBinding* findBinding(const char* name)
{
    if (!name)
        return nullptr;
    for (KeyBinding& row : s_bindings)
        if (std::strcmp(row.name, name) == 0)
            return &row;
    return nullptr;
}

// ---- Pointer state ----

struct PointerState {
    // Set by a press even when that press is skipped, and cleared by the release or by a long
    // press that comes due.
    uint8_t pressActive;
    // The press is not offered to objects; the flag lasts until MH_mouseUp, so the matching
    // release is swallowed too.
    uint8_t skipPress;
    // The object that took the press and is owed the release, -1 for none.
    int16_t pressedId;
    int16_t pressX, pressY;
    int16_t pointerX, pointerY;
    uint8_t dragPending;
    // Nonzero makes the release report the press position instead of its own, see MH_mouseUp.
    int32_t dragMoved;
    uint8_t keyPress;
    int32_t conditionalPress;
    // Holder of the capture, -1 for none. It is separate from pressedId: drags go to the holder,
    // the release to the pressed object.
    int16_t capturedId;
    MH_CaptureRecord capture;
    uint8_t longPressSet;
    uint32_t longPressTick; // monotonic ticks of the press
    int32_t longPressX, longPressY;
    int32_t currentKeyValue;
    int32_t lastPointerMessage;
};

PointerState initialState()
{
    PointerState s = {};
    // 0 is a valid object id, so the zeroed struct needs -1 in both id fields to mean none.
    s.pressedId = -1;
    s.capturedId = -1;
    return s;
}

PointerState s_ptr = initialState();
// The one piece of state here written from other threads, hence atomic; MH_serveWindowInput takes
// it on the engine thread.
std::atomic<int32_t> s_activity{0};
int (*s_backlightWake)() = nullptr;
// Above 0 while MH_pollInput runs, which makes nested calls return at once.
int s_pollDepth = 0;

// First id offered a press or a broadcast: the top layer while the modal layer is active, else 0.
int32_t offerFirst()
{
    const ObjectTable* t = OB_table();
    if (t->modalLayer) {
        // The top layer is the last frgndElements ids: with count 40 and 6 of them, offers run
        // from id 39 down to 34. A negative difference is raised to 0.
        int32_t first = t->count - t->frgndElements;
        return first < 0 ? 0 : first;
    }
    return 0;
}

// First id of the current layer (the objects that take the focus).
int32_t currentLayerFirst()
{
    const ObjectTable* t = OB_table();
    // Differs from offerFirst without a modal layer: objects below firstPageObject are offered
    // presses and keys, but do not gain the focus through MH_focusPressed.
    int32_t first = t->modalLayer ? t->count - t->frgndElements : t->firstPageObject;
    return first < 0 ? 0 : first;
}

int teqParsing()
{
    return TeqIF_state()->parsing != 0;
}

void clearPressPosition()
{
    s_ptr.pressX = 0;
    s_ptr.pressY = 0;
}

void clearCapture()
{
    s_ptr.capturedId = -1;
    s_ptr.capture = MH_CaptureRecord{};
}

// Drag positions reported by the view while the pointer is down.
void takeViewDrag()
{
    // CV_takePointerMoved stands first so that it is called even when no press is active; a move
    // reported then is dropped.
    if (!CV_takePointerMoved() || !s_ptr.pressActive)
        return;
    int16_t x = 0;
    int16_t y = 0;
    CV_dragPosition(&x, &y);
    s_ptr.pointerX = x;
    s_ptr.pointerY = y;
    s_ptr.dragPending = 1;
}

// Saturates instead of wrapping: 40000 becomes 32767, where a plain cast would give -25536 and
// turn a far right position into a negative one.
int16_t clamp16(int32_t v)
{
    if (v > 32767)
        return 32767;
    if (v < -32768)
        return -32768;
    return static_cast<int16_t>(v);
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Keys

int MH_processKey()
{
    const char* name = nullptr;
    int32_t value = 0;
    int32_t code = EVQ_popKey(&name, &value);
    if (code < 0)
        return 0;
    // A copy: handling the key may pop further keys, which reuse the ring's name buffer.
    char keyName[EVQ_KEY_NAME_SIZE];
    STR_copyMax(name ? name : "", EVQ_KEY_NAME_SIZE, keyName);
    MH_notifyActivity();
    // Stored before dispatching, since keyDown and MH_broadcastKey read the value from here and
    // not from a parameter.
    s_ptr.currentKeyValue = value;
    // Code 0 marks a named key, a positive code a character. MH_onChar also ends in MH_dispatchKey
    // when neither the keypad nor the focused object takes the character.
    if (code == 0) {
        CO_writeValue("@CV_FKEY_EVENT", keyName);
        MH_dispatchKey(keyName, 0);
    } else {
        MH_onChar(code);
    }
    s_ptr.currentKeyValue = 0;
    return 1;
}

int MH_onChar(int32_t code)
{
    const ViewState* v = VM_view();
    // With direct keypad editing the character goes into the keypad text and the focused object
    // never sees it.
    if (v->dialogKind == TEQIF_DIALOG_KEYPAD && v->DLG_nObjects > 0 && g_cfg.keypad_direct_edit) {
        KP_appendChar(code);
        return 1;
    }
    const int32_t focus = OB_table()->focusId;
    if (focus >= 0) {
        const int32_t answer = OB_Notify(focus, OB_EVENT_CHAR, code, nullptr);
        // Either of these answers means that the object did not take the character; it then goes
        // on as a key name.
        if (answer != -1 && answer != OB_NOTIFY_INVALID_ID)
            return 1;
    }
    char name[16];
    if (code == 8) {
        STR_copyMax("BACKSPACE", static_cast<int>(sizeof name), name);
    } else {
        // The character itself becomes the name: code 65 is dispatched as "A". The key table has
        // no such row, so a broadcast decides. BACKSPACE gets a spelled-out name and is not
        // written to the variable here.
        CP_encodeUtf8Char(name, code);
        CO_writeValue("@CV_FKEY_EVENT", name);
    }
    return MH_dispatchKey(name, code);
}

int MH_dispatchKey(const char* name, int32_t argument)
{
    if (!name)
        return 0;
    // Saved and put back rather than cleared, so that a dispatch nested inside another leaves the
    // outer one's flag standing.
    const uint8_t savedKeyPress = s_ptr.keyPress;
    s_ptr.keyPress = 1;
    int done = 0;
    KeyBinding* row = findBinding(name);
    // A negative answer from the bound object counts as not taken, and the key goes on to the
    // broadcast and then to the default handler.
    if (row && row->object >= 0 && OB_Notify(row->object, row->message, argument, nullptr) >= 0)
        done = 1;
    if (!done)
        done = MH_broadcastKey(argument, name);
    if (!done && row && row->handler)
        done = row->handler();
    s_ptr.keyPress = savedKeyPress;
    return done;
}

int MH_broadcastKey(int32_t argument, const char* name)
{
    ObjectTable* table = OB_table();
    const int32_t first = offerFirst();
    // Higher ids lie on top, so the topmost object that accepts the key wins and the search ends
    // there.
    for (int32_t id = table->count - 1; id >= first; id--) {
        if (OB_Notify(id, OB_EVENT_ACCEPTS, 1, nullptr) != 1)
            continue;
        if (OB_Notify(id, OB_EVENT_KEY_NAME, argument, const_cast<char*>(name)) == 0)
            continue;
        // The focus of another object ends before the taker is activated. An object that already
        // has the focus keeps it.
        if (table->focusId >= 0 && table->focusId != id) {
            OB_Notify(table->focusId, OB_EVENT_FOCUS_LOST, 0, nullptr);
            table->focusId = -1;
        }
        const int32_t kind = OB_Notify(id, OB_EVENT_KIND, 0, nullptr);
        // These kinds react to pointer events, so they get a click. The key value serves as the
        // click flags: 1 for key down gives the press, 2 for key up the release.
        if (kind == 101 || kind == 102 || kind == 104)
            MH_simulateClick(id, s_ptr.currentKeyValue);
        else
            OB_Notify(id, OB_EVENT_ENTER, 0, nullptr);
        return 1;
    }
    return 0;
}

int MH_bindKey(const char* name, int32_t message, int32_t object, int32_t* oldMessage, int32_t* oldObject)
{
    KeyBinding* row = findBinding(name);
    // The old values are written before the unknown-name exit, so the caller's variables are set
    // in both cases.
    if (oldMessage)
        *oldMessage = row ? row->message : 0;
    if (oldObject)
        *oldObject = row ? row->object : 0;
    if (!row)
        return 0;
    row->message = static_cast<int16_t>(message);
    row->object = static_cast<int16_t>(object);
    return 1;
}

int MH_unbindKey(const char* name, int32_t message)
{
    KeyBinding* row = findBinding(name);
    if (!row)
        return 0;
    // The caller supplies the message to leave in the row. With object -1 MH_dispatchKey skips the
    // bound step.
    row->object = -1;
    row->message = static_cast<int16_t>(message);
    return 1;
}

int32_t MH_keyPress()
{
    return s_ptr.keyPress;
}

int32_t MH_currentKeyValue()
{
    return s_ptr.currentKeyValue;
}

// ---------------------------------------------------------------------------------------------------
// Pointer

int MH_postEvent(int32_t target, int32_t argument, int32_t message, int32_t y, int32_t data)
{
    PointerEvent event = {};
    // The record's target and message are 16 bits wide. For a pointer event argument carries x, as
    // MH_processEvent reads it back.
    event.target = clamp16(target);
    event.message = clamp16(message);
    event.argument = argument;
    event.y = y;
    event.data = data;
    // Recorded before the push, so it changes even when the ring is full and the event is not
    // queued.
    if (message == OB_EVENT_PRESS || message == OB_EVENT_RELEASE)
        s_ptr.lastPointerMessage = message;
    return EVQ_pushEvent(&event);
}

int32_t MH_lastPointerMessage()
{
    return s_ptr.lastPointerMessage;
}

int MH_processEvent()
{
    PointerEvent event;
    if (!EVQ_popEvent(&event))
        return 0;
    // A negative target means a raw pointer event, whose object is found by offering the press
    // from the top down. Other messages with a negative target are consumed without effect.
    if (event.target < 0) {
        if (event.message == OB_EVENT_PRESS)
            MH_mouseDown(event.argument, event.y);
        else if (event.message == OB_EVENT_RELEASE)
            MH_mouseUp(event.argument, event.y);
        return 1;
    }
    // The data word travels by value; the object gets a pointer to an engine-side copy (null for 0).
    int32_t data = event.data;
    OB_Notify(event.target, event.message, event.argument, data ? &data : nullptr);
    return 0;
}

int MH_mouseDown(int32_t x, int32_t y)
{
    // When this touch has just switched the display on, it must not also operate an object that
    // the user could not see.
    if (MH_notifyActivity())
        s_ptr.skipPress = 1;
    s_ptr.conditionalPress = 0;
    s_ptr.pressActive = 1;
    s_ptr.pressedId = -1;
    s_ptr.dragMoved = 0;
    // A press is also dropped while a page request is pending or a page is being parsed. skipPress
    // is set in these cases too, so that the release is dropped even if the condition has ended by
    // then.
    if (s_ptr.skipPress || VM_view()->pageRequestPending || teqParsing()) {
        clearPressPosition();
        s_ptr.skipPress = 1;
        return 0;
    }
    s_ptr.pressX = clamp16(x);
    s_ptr.pressY = clamp16(y);
    MH_PressData data = {s_ptr.pressX, s_ptr.pressY, 1, 0};
    ObjectTable* table = OB_table();
    // While a modal object exists it alone is offered the press. The result is 1 even when it
    // refuses, and the long-press timer is not started.
    if (table->modalId >= 0) {
        const int32_t modal = table->modalId;
        if (OB_Notify(modal, OB_EVENT_PRESS, s_ptr.keyPress, &data) >= 0) {
            s_ptr.pressedId = static_cast<int16_t>(modal);
            MH_focusPressed(modal);
        }
        return 1;
    }
    // A press within the page area takes the focus away first; the object that takes the press may
    // regain it through MH_focusPressed.
    if (VM_isInArea(x, y))
        MH_clearFocus();
    int result = 0;
    const int32_t first = offerFirst();
    for (int32_t id = table->count - 1; id >= first; id--) {
        if (OB_Notify(id, OB_EVENT_PRESS, s_ptr.keyPress, &data) >= 0) {
            s_ptr.pressedId = static_cast<int16_t>(id);
            MH_focusPressed(id);
            result = 1;
            break;
        }
    }
    if (g_cfg.return_to_config_page_sec > 0) {
        // Both a press on empty space and one that met only a conditional action start the timer.
        // conditionalPress was cleared above and can be set by the objects during the offers.
        if (s_ptr.pressedId < 0 || s_ptr.conditionalPress) {
            s_ptr.longPressSet = 1;
            s_ptr.longPressTick = POS_ticks();
            s_ptr.longPressX = x;
            s_ptr.longPressY = y;
        } else {
            s_ptr.longPressSet = 0;
            s_ptr.longPressX = 0;
            s_ptr.longPressY = 0;
        }
    }
    return result;
}

int MH_mouseUp(int32_t x, int32_t y)
{
    s_ptr.conditionalPress = 0;
    s_ptr.dragPending = 0;
    s_ptr.pointerX = 0;
    s_ptr.pointerY = 0;
    MH_notifyActivity();
    // A release ends the wait before it is due, so a short press never returns to the start page.
    s_ptr.longPressSet = 0;
    if (s_ptr.skipPress || teqParsing()) {
        // The holder still gets its end event when the release is swallowed, and it must get it
        // before clearCapture empties the record.
        if (s_ptr.capturedId >= 0)
            OB_Notify(s_ptr.capturedId, OB_EVENT_CAPTURE_END, 0, &s_ptr.capture);
        s_ptr.dragMoved = 0;
        s_ptr.skipPress = 0;
        s_ptr.pressActive = 0;
        clearCapture();
        clearPressPosition();
        return 0;
    }
    int result = 0;
    if (s_ptr.pressedId >= 0) {
        MH_PressData data = {x, y, 1, 0};
        // After counted drag moves, and with no modal object, the release is reported where the
        // press began. Pressed at (100, 50) and let go at (140, 50), the object sees (100, 50).
        if (s_ptr.dragMoved > 0 && OB_table()->modalId < 0) {
            data.x = s_ptr.pressX;
            data.y = s_ptr.pressY;
        }
        const int32_t id = s_ptr.pressedId;
        OB_Notify(id, OB_EVENT_RELEASE, s_ptr.keyPress, &data);
        MH_focusPressed(id);
        s_ptr.pressedId = -1;
        result = 1;
    }
    // Runs after the release event, so the object handles the release while the capture is still
    // in force.
    VM_releaseMouse();
    clearPressPosition();
    s_ptr.pressActive = 0;
    return result;
}

int MH_serveDrag()
{
    takeViewDrag();
    if (!s_ptr.dragPending)
        return 0;
    // Cleared before the event is sent. Moves between two calls merge, since just the latest
    // position is kept.
    s_ptr.dragPending = 0;
    if (s_ptr.capturedId >= 0) {
        MH_CaptureRecord& r = s_ptr.capture;
        r.x = s_ptr.pointerX;
        r.y = s_ptr.pointerY;
        // The distance is measured from the press and not from the last drag: pressed at x 100 and
        // now at 130 gives 30, then at 135 gives 35. The subtraction is done in 32 bits and then
        // clamped.
        r.dx = clamp16(static_cast<int32_t>(s_ptr.pointerX) - s_ptr.pressX);
        r.dy = clamp16(static_cast<int32_t>(s_ptr.pointerY) - s_ptr.pressY);
        OB_Notify(s_ptr.capturedId, OB_EVENT_DRAG, 0, &r);
    }
    return 1;
}

void MH_checkLongPress()
{
    if (!s_ptr.longPressSet || g_cfg.return_to_config_page_sec <= 0)
        return;
    const int64_t limit = static_cast<int64_t>(g_cfg.return_to_config_page_sec) * 1000;
    // Unsigned subtraction stays right when the tick counter wraps: a press at 4294967000 and now
    // 704 gives 1000.
    const uint32_t elapsed = POS_ticks() - s_ptr.longPressTick;
    if (static_cast<int64_t>(elapsed) <= limit)
        return;
    s_ptr.pressActive = 0;
    // Disarmed before returning to the start, so one press triggers it once.
    s_ptr.longPressSet = 0;
    VM_setErrorKind(VM_ERROR_NONE);
    VM_returnToStart();
}

uint32_t MH_longPressWaitMs(uint32_t now)
{
    if (!s_ptr.longPressSet || g_cfg.return_to_config_page_sec <= 0)
        return UINT32_MAX;
    const int64_t limit = static_cast<int64_t>(g_cfg.return_to_config_page_sec) * 1000;
    const int64_t elapsed = static_cast<uint32_t>(now - s_ptr.longPressTick);
    // Due one tick after the limit has passed.
    const int64_t wait = limit + 1 - elapsed;
    if (wait <= 0)
        return 0;
    // UINT32_MAX is reserved for no pending press, so a longer wait is cut to one below it.
    return wait >= UINT32_MAX ? UINT32_MAX - 1 : static_cast<uint32_t>(wait);
}

int MH_pollInput()
{
    // An event handler may run a long operation that polls again; the guard keeps input from being
    // handled inside input.
    if (s_pollDepth > 0)
        return 0;
    s_pollDepth++;
    MH_serveWindowInput();
    int handled = 0;
    while (MH_processKey())
        handled = 1;
    // Keys are drained completely, but a single event is served per call, so further events wait
    // for the next poll.
    if (EVQ_eventCount() > 0) {
        MH_processEvent();
        handled = 1;
    }
    if (MH_serveDrag())
        handled = 1;
    MH_checkLongPress();
    s_pollDepth--;
    return handled;
}

int32_t MH_capturedId()
{
    return s_ptr.capturedId;
}

void MH_pressPosition(int32_t* x, int32_t* y)
{
    if (x)
        *x = s_ptr.pressX;
    if (y)
        *y = s_ptr.pressY;
}

int32_t MH_dragMoved()
{
    return s_ptr.dragMoved;
}

void MH_countDragMove()
{
    // Stops at the maximum, because overflow of a signed counter is undefined.
    if (s_ptr.dragMoved < INT32_MAX)
        s_ptr.dragMoved++;
}

int32_t MH_pressActive()
{
    return s_ptr.pressActive;
}

void MH_setConditionalPress(int32_t on)
{
    s_ptr.conditionalPress = on;
}

int32_t MH_conditionalPress()
{
    return s_ptr.conditionalPress;
}

void MH_simulateClick(int32_t id, int32_t flags)
{
    const ObjectTable* table = OB_table();
    // The range is tested before the table is indexed; an empty slot is ignored like an invalid
    // id.
    if (id < 0 || id >= OB_MAX_OBJECTS || !table->objects[id])
        return;
    const PageObject* o = table->objects[id];
    // Both coordinates are computed before the press, whose handling may change the object. Halves
    // round down: x 10 and w 25 give 22. The click takes the normal pointer path, so an object
    // lying above this point may take it instead.
    const int32_t x = o->x + o->w / 2;
    const int32_t y = o->y + o->h / 2;
    if (flags & 1)
        MH_mouseDown(x, y);
    if (flags & 2)
        MH_mouseUp(x, y);
}

int MH_activate(int32_t id, int32_t flags)
{
    const int32_t kind = OB_Notify(id, OB_EVENT_KIND, 0, nullptr);
    if (kind == 101 || kind == 102 || kind == 104) {
        MH_simulateClick(id, flags);
        return 1;
    }
    // For the other kinds flags has no effect, and a negative answer means not handled.
    return OB_Notify(id, OB_EVENT_ENTER, 0, nullptr) >= 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------------
// Focus

void MH_setFocus(int32_t id, int32_t force)
{
    ObjectTable* table = OB_table();
    if (table->focusId == id)
        return;
    // force skips this test alone; an id that already has the focus is still left as it is.
    if (!force && !OB_CanFocus(id))
        return;
    const int32_t old = table->focusId;
    // The old frame is removed while focusId still names the old object; the new frame is drawn
    // after the change.
    if (g_cfg.show_selection && old >= 0)
        OB_DrawFocusFrame(old, 0);
    OB_Notify(old, OB_EVENT_FOCUS_LOST, 0, nullptr);
    table->focusId = static_cast<int16_t>(id);
    OB_Notify(id, OB_EVENT_FOCUS_GAINED, 0, nullptr);
    if (g_cfg.show_selection)
        OB_DrawFocusFrame(id, 1);
    if (g_cfg.full_redraw == 0)
        VM_view()->redrawRequest = VM_REDRAW_FULL;
}

void MH_clearFocus()
{
    ObjectTable* table = OB_table();
    // Sent before focusId is cleared, because the id of the object to notify is read from there.
    OB_Notify(table->focusId, OB_EVENT_FOCUS_LOST, 0, nullptr);
    table->focusId = -1;
}

void MH_cancelFocus()
{
    OB_Notify(OB_table()->focusId, OB_EVENT_CANCEL, 0, nullptr);
}

// Changes the focus directly, without the OB_CanFocus test, frame drawing or redraw request of
// MH_setFocus. A point that hits no object leaves the focus alone.
void MH_focusAt(int32_t x, int32_t y)
{
    const int32_t id = OB_HitTest(x, y);
    ObjectTable* table = OB_table();
    if (id < 0 || id == table->focusId)
        return;
    OB_Notify(table->focusId, OB_EVENT_FOCUS_LOST, 0, nullptr);
    table->focusId = static_cast<int16_t>(id);
    OB_Notify(id, OB_EVENT_FOCUS_GAINED, 0, nullptr);
}

void MH_focusPressed(int32_t id)
{
    // An object below the current layer may take a press and still not get the focus. The upper
    // bound is checked afresh, since the press event may have changed the table.
    if (id >= currentLayerFirst() && id < OB_table()->count)
        MH_setFocus(id, 0);
}

// ---------------------------------------------------------------------------------------------------
// Activity

int MH_notifyActivity()
{
    SV_clearInactivity();
    if (g_cfg.inactivity_to_sec > 0 && g_cfg.inactivity_pts_ms > 0)
        CO_writeValue("CV_PollTimeSubstitute", "0");
    // The result tells MH_mouseDown whether to skip the press; the other callers here ignore it.
    return s_backlightWake ? s_backlightWake() : PNL_wakeBacklight();
}

void MH_serveWindowInput()
{
    // Reads and clears in one step, so activity noted by another thread in between is not lost.
    if (s_activity.exchange(0))
        MH_notifyActivity();
    // Edit events that a native edit field could not queue because the ring was full.
    WIN_serveEditMailbox();
}

void MH_noteActivity()
{
    // Set before the wake, so that an engine thread woken by it finds the flag.
    s_activity = 1;
    POS_wake();
}

void MH_setBacklightWake(int (*wake)())
{
    s_backlightWake = wake;
}

// ---------------------------------------------------------------------------------------------------
// Capture, page area, return to start

int VM_captureMouse(int32_t id, const ActionRecord* action, int32_t slot)
{
    // The present holder may call again, for instance to fill the other slot. The action already
    // kept there stays, and the drag distance starts again from 0.
    if (s_ptr.capturedId >= 0 && s_ptr.capturedId != id)
        return 0;
    s_ptr.capturedId = static_cast<int16_t>(id);
    s_ptr.capture.dx = 0;
    s_ptr.capture.dy = 0;
    if (slot & 1)
        s_ptr.capture.slot1 = action;
    else
        s_ptr.capture.slot0 = action;
    OB_Notify(id, OB_EVENT_CAPTURED, 0, &s_ptr.capture);
    return 1;
}

void VM_releaseMouse()
{
    // The holder gets a pointer to the live record, so the record is cleared after the event.
    if (s_ptr.capturedId >= 0)
        OB_Notify(s_ptr.capturedId, OB_EVENT_CAPTURE_END, 0, &s_ptr.capture);
    clearCapture();
}

int VM_isInArea(int32_t x, int32_t y)
{
    const ProfileBlock& p = g_profile;
    if (p.wnd_w <= 0 || p.wnd_h <= 0)
        return 1;
    // The 64-bit sums cannot overflow for a large origin plus size. The far edges lie outside:
    // wnd_x 10 and wnd_w 100 cover 10 to 109.
    const int64_t px = x;
    const int64_t py = y;
    return px >= p.wnd_x && px < static_cast<int64_t>(p.wnd_x) + p.wnd_w && py >= p.wnd_y &&
                   py < static_cast<int64_t>(p.wnd_y) + p.wnd_h
               ? 1
               : 0;
}

void VM_returnToStart()
{
    if (RT_startUrlFromCommandLine() > 0 || SETUP_isFirstPage())
        return;
    if (g_cfg.prompt_url) {
        RT_promptStartUrl();
        return;
    }
    // Just a request flag in the view state; nothing is torn down here, so callers in the middle
    // of input handling can finish.
    VM_view()->returnToStart = 1;
}

void MH_testReset()
{
    // A wake function set with MH_setBacklightWake is kept, so a test must restore that itself by
    // passing null.
    s_ptr = initialState();
    s_activity = 0;
    s_pollDepth = 0;
    for (int i = 0; i < kBindingCount; i++)
        s_bindings[i] = kDefaultBindings[i];
}
