// Object table and event dispatch (OB_).
#include "engine/objects/ob.h"

#include "runtime/log.h"

namespace {
ObjectTable s_table = {{}, 0, 0, 0, 0, -1, -1, -1, 0, -1, 0, 0};
} // namespace

ObjectTable* OB_table()
{
    return &s_table;
}

int32_t OB_Notify(int32_t id, int32_t event, int32_t argument, void* data)
{
    if (id < 0 || id >= OB_MAX_OBJECTS || !s_table.objects[id])
        return -10;
    PageObject* object = s_table.objects[id];
    if (!object->notify) {
        LOG_printInt(1, "ptr->Notify is null for object id %d!\n", id);
        return -1;
    }
    int16_t saved = s_table.currentId;
    s_table.currentId = static_cast<int16_t>(id);
    int16_t answer = object->notify(static_cast<int16_t>(id), static_cast<int16_t>(event), argument, data);
    s_table.currentId = saved;
    return answer;
}

// Interim: no page objects are loaded yet, so none is unloaded.
void OB_UnloadPage() {}
// Interim: no focus-event actions yet.
void OB_GainFocus() {}
// Interim: no focus order yet; the focus stays where it is.
void OB_FocusFirst() {}
// Interim: no focus order yet; the focus stays where it is.
void OB_FocusLast() {}
