// System variables and special container names (SV_).
#include "engine/values/sv.h"

// Interim: no system-variable table yet; every name is an ordinary container.
int SV_readSpecial(const char*, char*) { return 0; }
// Interim: no system-variable table yet; every name is an ordinary container.
const char* SV_getSpecial(const char*) { return nullptr; }
// Interim: no special writes yet; every name goes on to the store.
int SV_writeSpecial(const char*, const char*) { return 0; }
// Interim: no system-variable callbacks yet.
void SV_installCallbacks() {}
// Interim: no message-box texts are kept yet.
void SV_resetMessageBox() {}
