// Keys, pointer and focus handling of the input rings (MH_).
#pragma once

#include <cstdint>

// Dispatches a named key: bound object, broadcast, then the key table's default handler.
int MH_dispatchKey(const char* name, int32_t argument);
// Delivers a character to the focused object or as a key name.
int MH_onChar(int32_t code);
// Serves one pointer or object event of the ring: 1 for a pointer event, 0 otherwise or when empty.
int MH_processEvent();
// Serves a pending drag: event 230 with the drag record to the object holding the pointer.
void MH_serveDrag();
// Ends the run (or opens the URL prompt) after a long press on empty space.
void MH_checkLongPress();
// Serves input inside long operations. Nonzero when a key, event or drag was handled.
int MH_pollInput();
// Object holding the pointer capture, -1 none.
int32_t MH_capturedId();
// Milliseconds from now until a pending long press is due; UINT32_MAX when none is pending.
uint32_t MH_longPressWaitMs(uint32_t now);
// Takes the focus from the focused object (event 202); no object has the focus afterwards.
void MH_clearFocus();

struct ActionRecord;
// Gives the pointer capture to an object: the action is kept in capture slot 1 or 0 (bit 0 of slot)
// and the object gets event 231. 1 captured, 0 when another object holds the capture.
int VM_captureMouse(int32_t id, const ActionRecord* action, int32_t slot);
// The press met only a conditional action (set by the pointer-reaction check of a painter).
void MH_setConditionalPress(int32_t on);
int32_t MH_conditionalPress();

// Gives the focus to the object under the point (page pixels).
void MH_focusAt(int32_t x, int32_t y);
// A pointer press and a release at a point (page pixels), as the pointer would deliver them.
void MH_mouseDown(int32_t x, int32_t y);
void MH_mouseUp(int32_t x, int32_t y);
