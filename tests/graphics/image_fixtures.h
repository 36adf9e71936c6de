// Image files made by test code (IF_): PNG through a small chunk writer over zlib, GIF through
// giflib's encoder, JPEG, BMP and ICO through QImageWriter. Used by the graphics tests and the image
// benchmark; nothing here is a committed binary.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using IF_Bytes = std::vector<uint8_t>;

// One PNG chunk: length, type, data, CRC.
void IF_pngChunk(IF_Bytes& out, const char* type, const IF_Bytes& data);
// The 8-byte signature.
IF_Bytes IF_pngSignature();
// The 13-byte IHDR data.
IF_Bytes IF_ihdr(uint32_t width, uint32_t height, int depth, int colourType, int interlace);

struct IF_PngSpec {
    int32_t width = 1, height = 1;
    int depth = 8;
    int colourType = 6;
    int interlace = 0;
    int level = 6;          // zlib level; -2 fixed codes only (Z_FIXED)
    int filterCycle = 1;    // 1: row filters cycle through 0..4; 0: filter 0 everywhere
    int idatParts = 1;      // compressed data split over this many IDAT chunks
    IF_Bytes palette;       // PLTE data (colour type 3)
    IF_Bytes trns;          // tRNS data, empty none
    // Samples of the whole image, packed rows at the bit depth (no filter bytes).
    IF_Bytes pixels;
};

// The bytes of one row of samples: (width x bits per pixel + 7) / 8.
int64_t IF_pngRowBytes(int32_t width, int depth, int colourType);
// The filtered, interlaced (for Adam7 at depths of 8 and more) scanlines of the described image.
IF_Bytes IF_pngScanlines(const IF_PngSpec& spec);
// The raw scanlines compressed as a zlib stream at the given level.
IF_Bytes IF_zlib(const IF_Bytes& raw, int level);
// A whole PNG file.
IF_Bytes IF_png(const IF_PngSpec& spec);
// Pixels with a fixed-seed pattern for the given size, depth and type.
IF_Bytes IF_patternPixels(int32_t width, int32_t height, int depth, int colourType, uint32_t seed);

// A reference decode with libpng: RGBA bytes (16-bit samples cut to their high byte, tRNS as
// alpha). Empty when libpng refuses the file.
IF_Bytes IF_libpngDecode(const IF_Bytes& file, int32_t* width, int32_t* height);

// A GIF made with giflib: screen size, images (left, top, width, height, interlace, indices), a
// global palette of RGB triplets, and graphic control extensions (transparent index, -1 none) in
// front of the image of the same index.
struct IF_GifImage {
    int32_t left = 0, top = 0, width = 1, height = 1;
    bool interlace = false;
    std::vector<uint8_t> indices;
    int32_t transparentIndex = -1;  // a graphic control extension in front of the image
};
IF_Bytes IF_gif(int32_t screenWidth, int32_t screenHeight, const std::vector<uint8_t>& paletteRgb,
                const std::vector<IF_GifImage>& images, bool withPalette = true);

// An image file written by QImageWriter ("jpeg", "bmp", "ico", "xpm") from ARGB words (0xAARRGGBB).
IF_Bytes IF_qtImage(const char* format, int32_t width, int32_t height, const std::vector<uint32_t>& argb);
