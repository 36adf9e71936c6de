// Keys, pointer and focus handling of the input rings (MH_).
#include "engine/input/mh.h"

#include "engine/input/evq.h"
#include "engine/objects/ob.h"
#include "engine/view/vm.h"
#include "runtime/cfg_keys.h"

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

// Interim until the focus handling of the input step is built: the focus move alone.
void MH_setFocus(int32_t id, int32_t force)
{
    ObjectTable* table = OB_table();
    if (id < 0 || id >= table->count || !table->objects[id] || table->focusId == id)
        return;
    if (!force && !OB_CanFocus(id))
        return;
    int32_t old = table->focusId;
    if (old >= 0 && old < table->count && table->objects[old]) {
        if (g_cfg.show_selection)
            OB_DrawFocusFrame(old, 0);
        table->objects[old]->focused = 0;
        OB_Notify(old, OB_EVENT_FOCUS_LOST, 0, nullptr);
    }
    table->focusId = static_cast<int16_t>(id);
    table->objects[id]->focused = 1;
    OB_Notify(id, OB_EVENT_FOCUS_GAINED, 0, nullptr);
    if (g_cfg.show_selection)
        OB_DrawFocusFrame(id, 1);
    if (g_cfg.full_redraw == 0)
        VM_view()->redrawRequest = VM_REDRAW_FULL;
}

// Interim until the focus handling of the input step is built.
void MH_cancelFocus()
{
    int32_t id = OB_table()->focusId;
    if (id >= 0)
        OB_Notify(id, OB_EVENT_CANCEL, 0, nullptr);
}
