// Keys, pointer and focus handling of the input rings (MH_, VM_ input calls).
//
// The window thread queues keys and pointer events in the two rings (engine/input/evq.h); the engine
// takes them in its input step (VM_inputStep) and, inside long operations, through MH_pollInput. A
// named key goes to the object bound to it in the key-binding table, else to the first object that
// takes it in a broadcast, else to the table's default handler (focus moves, activation, ESC). A
// character goes to the focused object, else it is dispatched as a key name. Pointer presses are
// offered to the objects of the current layer from the top down; the object that takes a press gets
// its release, and an object may capture the pointer to get the drag positions. A press that no object
// takes, held long enough, returns to the start page.
//
// Engine thread only, except MH_noteActivity (any thread).
#pragma once

#include <cstdint>

struct ActionRecord;

// The capture record: the data of the events 230 (drag), 231 (captured) and 232 (capture ended).
struct MH_CaptureRecord {
    int16_t x, y;               // pointer position of the last drag
    const ActionRecord* slot1;  // the capture action kept in slot 1, or null
    const ActionRecord* slot0;  // the capture action kept in slot 0, or null
    int16_t dx, dy;             // drag distance from the press position
};

// The data of the press and release events 216 and 217: the point, then the words 1 and 0.
struct MH_PressData {
    int32_t x;
    int32_t y;
    int32_t word1;
    int32_t word0;
};

// Directions of the focus moves (the arrow keys).
#define MH_DIR_UP 1
#define MH_DIR_DOWN 2
#define MH_DIR_LEFT 4
#define MH_DIR_RIGHT 8

// ---- Keys ----

// Takes one key entry of the ring and handles it. 1 when one was taken, 0 when the ring was empty.
int MH_processKey();
// Dispatches a named key: bound object, broadcast, then the key table's default handler. 1 when the
// key was taken, 0 when nobody took it.
int MH_dispatchKey(const char* name, int32_t argument);
// Delivers a character to the keypad text, the focused object or as a key name. 1 taken, 0 not.
int MH_onChar(int32_t code);
// Binds a row of the key table to an object: its message and object; the old ones go to *oldMessage
// and *oldObject (either may be null). 1 done, 0 for an unknown name (the olds are then 0).
int MH_bindKey(const char* name, int32_t message, int32_t object, int32_t* oldMessage, int32_t* oldObject);
// Unbinds a row: object -1, message := defaultMessage. 1 done, 0 for an unknown name.
int MH_unbindKey(const char* name, int32_t message);
// Offers a key name to the objects of the current layer from the top down (223 with 1, then 224);
// the taker is activated. 1 when an object took it.
int MH_broadcastKey(int32_t argument, const char* name);
// 1 while a key is being dispatched (the argument of the events 216 and 217).
int32_t MH_keyPress();
// Value of the key entry being handled (bit 0 key down, bit 1 key up), 0 outside key handling.
int32_t MH_currentKeyValue();

// ---- Pointer ----

// Serves one pointer or object event of the ring: 1 for a pointer event, 0 otherwise or when empty.
int MH_processEvent();
// A press and a release at a page position. 1 when an object took it, else 0.
int MH_mouseDown(int32_t x, int32_t y);
int MH_mouseUp(int32_t x, int32_t y);
// Serves a pending drag: event 230 with the capture record to the object holding the pointer. 1 when a
// drag was pending.
int MH_serveDrag();
// Ends the run (or opens the URL prompt) after a long press on empty space.
void MH_checkLongPress();
// Milliseconds from now until a pending long press is due; UINT32_MAX when none is pending.
uint32_t MH_longPressWaitMs(uint32_t now);
// Serves input inside long operations: every key, one event, the drag and the long press. Nonzero when
// a key, event or drag was handled; 0 (nothing done) when called from inside itself.
int MH_pollInput();
// Object holding the pointer capture, -1 none.
int32_t MH_capturedId();
// The position of the current press (0, 0 when none).
void MH_pressPosition(int32_t* x, int32_t* y);
// Moves the painters counted during the current press.
int32_t MH_dragMoved();
void MH_countDragMove();
// 1 while the pointer is down (the page-load dispatcher waits meanwhile).
int32_t MH_pressActive();
// The press met only a conditional action (set by the pointer-reaction check of a painter).
void MH_setConditionalPress(int32_t on);
int32_t MH_conditionalPress();
// Simulates a click at the centre of the object: flags bit 0 press, bit 1 release.
void MH_simulateClick(int32_t id, int32_t flags);
// Activates an object: kinds 101, 102 and 104 get a simulated click with flags, others 209. 1 when
// it was handled.
int MH_activate(int32_t id, int32_t flags);
// Builds and queues an event record (target -1: found by hit test). 0, or -1 when the ring is full.
int MH_postEvent(int32_t target, int32_t argument, int32_t message, int32_t y, int32_t data);
// The last 216 or 217 message queued through MH_postEvent, 0 none.
int32_t MH_lastPointerMessage();

// ---- Focus ----

// Gives the focus to id (202 to the old focus, 205 to the new). Without force the object must be able
// to take the focus. Nothing when id has it already.
void MH_setFocus(int32_t id, int32_t force);
// Takes the focus from the focused object (event 202); no object has the focus afterwards.
void MH_clearFocus();
// Sends 255 (cancel) to the focused object.
void MH_cancelFocus();
// The object under the point gets the focus.
void MH_focusAt(int32_t x, int32_t y);
// The object that took a press gets the focus when it lies in the current layer.
void MH_focusPressed(int32_t id);

// ---- Activity ----

// User activity: the inactivity time restarts, the poll-time substitute is reset, and a dark display
// is switched on. 1 when the backlight was switched on now (the input only wakes the display).
int MH_notifyActivity();
// Notes activity seen on another thread (the native edit fields); the next input step runs
// MH_notifyActivity for it. Any thread.
void MH_noteActivity();
// The input of the window thread that does not come through the rings: noted activity, and the edit
// events a native edit field could not queue (the ring was full). Called by every input step.
void MH_serveWindowInput();
// Tests: the backlight switch MH_notifyActivity uses (1 when it switched the display on); null
// restores the panel's.
void MH_setBacklightWake(int (*wake)());

// ---- Capture, page area, return to start ----

// Gives the pointer capture to an object: the action is kept in capture slot 1 or 0 (bit 0 of slot)
// and the object gets event 231. 1 captured, 0 when another object holds the capture.
int VM_captureMouse(int32_t id, const ActionRecord* action, int32_t slot);
// Ends the capture: 232 with the record to the holder, the record cleared.
void VM_releaseMouse();
// 1 when the point lies in the profile's page area (always when no area is set).
int VM_isInArea(int32_t x, int32_t y);
// Returns to the start page: nothing when the start URL came from the command line or the first page
// is shown; the URL prompt with prompt_url; otherwise the run ends for a new start.
void VM_returnToStart();

// Tests: forgets the pointer, key and binding state.
void MH_testReset();
