// Persistent containers (PCO_).
#include "engine/values/pco.h"

// Interim: no persistent containers yet; nothing is ever dirty.
void PCO_saveIfDirty() {}
