// Symbol file (TCR_).
#include "engine/values/tcr.h"

// Interim: no symbol file is loaded yet.
void TCR_clear() {}
