// Test pages in the RAM disk (see teq_ramdisk.h).
#include "tests/support/teq_ramdisk.h"

#include "runtime/fs.h"
#include "runtime/ramdisk.h"

// Puts a page's bytes into a new RAM-disk file, deleting an older one first, and opens it through
// FS_open. An empty page needs no write; a short write counts as failure.
int TW_storeInRamDisk(const char* name, const uint8_t* bytes, size_t size)
{
    RA_fileDelete(name);
    int i = RA_fileCreate(name);
    if (i < 0)
        return 0;
    int ok = size == 0 || RA_fileWrite(i, bytes, static_cast<int32_t>(size)) == static_cast<int32_t>(size);
    RA_fileClose(i);
    return ok;
}

int32_t TW_openFromRamDisk(const char* name, const uint8_t* bytes, size_t size)
{
    if (!TW_storeInRamDisk(name, bytes, size))
        return -1;
    return FS_open(name, "rb");
}
