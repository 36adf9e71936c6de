// Persistent containers (PCO_).
#include "engine/values/pco.h"

// Interim: no persistent-container file yet; nothing is saved.
void PCO_saveIfDirty() {}

#include "engine/view/vm.h"

namespace {
int s_dirty;
}

void PCO_setDirty()
{
    if (VM_view()->pageState > VM_PAGE_CLEARING)
        s_dirty = 1;
}

int PCO_isDirty() { return s_dirty; }
void PCO_clearDirty() { s_dirty = 0; }

// Interim: no persistent-container file is read yet.
void PCO_loadPersistentCO() {}
