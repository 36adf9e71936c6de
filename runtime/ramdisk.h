// RAM disk: the in-memory file store (RA_).
#pragma once

// Deletes every closed file (only those whose name ends with suffix, without case, when given).
// Returns the number of files deleted.
int RA_deleteAll(const char* suffix);

#include <cstdint>

// The largest number of bytes the area held at once (its peak use).
uint32_t RA_peakUse();
