// Keys, pointer and focus handling of the input rings (MH_).
#include "engine/input/mh.h"

#include "engine/input/evq.h"

#include <cstdint>

// Interim: no key bindings or objects yet; the key is not taken.
int MH_dispatchKey(const char*, int32_t) { return 0; }
// Interim: no focused object yet; the character is not taken.
int MH_onChar(int32_t) { return 0; }

int MH_processEvent()
{
    // Interim: no objects to hit-test yet; the event is taken from the ring and dropped.
    PointerEvent event;
    return EVQ_popEvent(&event) && event.target < 0 ? 1 : 0;
}

// Interim: no drags yet. Until the input step takes them itself, the window thread's requests
// (open a URL, Refresh, the view modes, focus clearing, the text of other processes) are applied
// here, once per input step on the engine thread.
// Interim: no drag yet.
void MH_serveDrag() {}
// Interim: no long presses yet.
void MH_checkLongPress() {}
// Interim: input is served by the main loop's own steps only.
int MH_pollInput() { return 0; }
// Interim: no pointer capture yet.
int32_t MH_capturedId() { return -1; }
// Interim: no long press is ever pending.
uint32_t MH_longPressWaitMs(uint32_t) { return UINT32_MAX; }
// Interim: no focused object yet.
void MH_clearFocus() {}

// Interim: no pointer capture yet; the capture is refused.
int VM_captureMouse(int32_t, const ActionRecord*, int32_t) { return 0; }

namespace {
int32_t s_conditionalPress = 0; // Interim: kept here until the pointer state is built.
}
// Interim: the flag is only kept; no press handling reads it yet.
void MH_setConditionalPress(int32_t on) { s_conditionalPress = on; }
int32_t MH_conditionalPress() { return s_conditionalPress; }

// Interim: the pointer and focus handling is not built yet; nothing happens.
void MH_focusAt(int32_t, int32_t) {}
void MH_mouseDown(int32_t, int32_t) {}
void MH_mouseUp(int32_t, int32_t) {}
