// The program's own PNG decoder (PNG_): chunk reader, inflate (zlib stream with deflate blocks) and
// row decoder drawing into an image-cache entry (graphics/img.h) with a separate alpha byte per
// pixel (alpha mode 3).
//
// The image cache calls it for a ".png" name only while its own-PNG switch is on (IMG_setOwnPng;
// off in the program, on in tests and the benchmark) and falls back to the platform reader when it
// fails. Supported: grey 1 and 8 bit, RGB 8 and 16 bit, palette 4 and 8 bit, grey with alpha 8 bit,
// RGBA 8 bit; Adam7 for all of them except grey 1 bit and palette 4 bit. CRCs, the zlib check bits
// and the Adler-32 are not checked. Work memory comes from the utility heap (runtime/mem.h), reset
// at each call. Engine thread only.
#pragma once

#include <cstdint>

struct IMG_Request;

enum : int32_t {
    PNG_OK = 0,
    PNG_NO_FILE = -1,    // the file cannot be opened
    PNG_NO_MEMORY = -2,  // no memory for the alpha bytes
    PNG_FAILED = 250,    // decoding failed
};

// Decodes the request's file into its entry (made when it has none). A request with sizeOnly set
// gets its width and height and nothing is drawn. PNG_* result; every failure logs its cause line
// and leaves the entry empty.
int PNG_loadImage(IMG_Request* request);

// Inflates a zlib stream held in memory, for tests against zlib: the bytes produced (at most
// capacity; more fails), or -1 when the stream is refused.
int64_t PNG_inflateForTest(const uint8_t* data, int64_t size, uint8_t* out, int64_t capacity);
