// Indirect names (NM_).
#include "engine/values/nm.h"

// Interim: no name expansion yet; nothing is registered.
int32_t NM_registerPpoRefs(const char*, const char*, char)
{
    return 0;
}

// Interim: no placeholders are replaced yet; every name is used as it is.
const char* NM_expandName(const char* name) { return name; }

// Interim: no PPO placeholders are replaced yet; the text is used as it is.
const char* NM_expandPpoNames(const char* text) { return text; }
