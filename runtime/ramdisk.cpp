// RAM disk: the in-memory file store (RA_).
#include "runtime/ramdisk.h"

// Interim: the RAM disk holds no files yet.
int RA_deleteAll(const char*) { return 0; }
// Interim: no RAM disk yet; nothing was ever stored.
uint32_t RA_peakUse() { return 0; }
