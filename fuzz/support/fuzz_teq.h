// TEQ page seeds and the page parse shared by the teq and teq_draw fuzz targets.
#pragma once

#include <cstddef>
#include <cstdint>

// Parses the page bytes (stored in the RAM disk as "fuzz.teq") with the real painter factory in the
// load mode: the parser's result.
int FZ_parseTeq(const uint8_t* data, size_t size, uint8_t loadMode);
// Writes the TEQ page seeds, each behind the prefix byte and named with it (none when prefix < 0).
void FZ_writeTeqSeeds(int prefix);
