// Server files (RLY_): the server-file back end of the stream layer. In server-file mode every name
// the engine opens is downloaded into the RAM disk (comm/dl.h) and read from that copy through a
// relay file handle; closing decides whether the copy stays in the RAM disk as a cache. Engine
// thread only.
#pragma once

#include <cstdint>

#define RLY_FILE_ROWS 10 // row 0 is never handed out

// One server file open through the relay.
struct RelayFileHandle {
    uint16_t inUse;
    int32_t size;          // size of the RAM copy
    int32_t ramDiskHandle; // low handle of the open copy, -1 for none
};

// Opens a server file ("rb", "rt"; "ru" opens an HTTP body stream): a stream handle of the relay
// range (FS_RELAY_FIRST + row), 0 when no row is free, -1 on failure.
int32_t RLY_FileOpen(const char* name, const char* mode);
// Closes the copy of a relay handle and frees its row; keep keeps the copy, discard deletes it,
// neither lets the dialog being loaded and teq_cache decide. Result 0.
int32_t RLY_FileClose(int32_t handle, int32_t keep, int32_t discard);
// A free row 1-9 marked in use, or 0 ("getFreeFileHandle() failed due to MAX_FILE_HANDLES
// reached!" logged).
int32_t getFreeFileHandle();
// Frees a row: not in use, size 0, no RAM-disk handle.
void RLY_ReleaseFileHandle(int32_t row);
// The row of a relay handle's table (0-9), or null.
const RelayFileHandle* RLY_fileRow(int32_t row);
// Closes every open copy, resets the table and registers the back end with the stream layer
// (called by SRVR_Init).
void RLY_resetFileTable();
