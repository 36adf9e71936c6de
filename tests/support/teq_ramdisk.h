// Test pages in the RAM disk: store a page's bytes as a RAM-disk file and open it through the stream
// layer, as the page loader finds a downloaded page.
#pragma once

#include <cstddef>
#include <cstdint>

// Stores size bytes under name, replacing an older file of that name. 1, or 0 when it cannot.
int TW_storeInRamDisk(const char* name, const uint8_t* bytes, size_t size);
// Stores the bytes and opens the file for reading ("rb"): the stream handle, or -1.
int32_t TW_openFromRamDisk(const char* name, const uint8_t* bytes, size_t size);
