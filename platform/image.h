// Stands in for: the OLE picture loader (OleLoadPicture, CopyImage) and the GDI+ image class that
// decode image files from a global-memory block.
//
// Decodes one image file held in memory with QImageReader. The kind is told by the content alone:
// PNG, JPEG, BMP and ICO are decoded; any other content (GIF, WMF, EMF, XPM, text) is unknown. The
// size is read first and checked against the limits before any pixel memory is taken. Called by the
// image cache (graphics/img) on the engine thread; the functions keep no state between calls.
#pragma once

#include <cstdint>

class QImage;

// Limits of every decoded image: sides 1..PIMG_MAX_SIDE, at most PIMG_MAX_PIXELS pixels.
constexpr int32_t PIMG_MAX_SIDE = 16384;
constexpr int64_t PIMG_MAX_PIXELS = int64_t(1) << 24;

// Kinds by content.
enum : int32_t {
    PIMG_KIND_UNKNOWN = 0,
    PIMG_KIND_PNG = 1,
    PIMG_KIND_JPEG = 2,
    PIMG_KIND_BMP = 3,
    PIMG_KIND_ICO = 4,
    PIMG_KIND_GIF = 5,  // recognised, but not decoded here (the GIF loader takes it)
};

// Results of PIMG_decode.
enum : int32_t {
    PIMG_OK = 0,
    PIMG_UNKNOWN = -1,    // content of no decodable kind
    PIMG_TOO_LARGE = -2,  // the size is outside the limits (width and height say which)
    PIMG_FAILED = -3,     // the decoder refused the data (cut or corrupt file, no memory)
};

// The kind of a file by its first bytes (PIMG_KIND_*).
int32_t PIMG_kindOf(const uint8_t* data, int64_t size);

// 1 when width x height lies inside the limits.
int PIMG_sizeAllowed(int64_t width, int64_t height);

// Decodes the block. PIMG_OK: *image holds the pixels, Format_ARGB32 (not premultiplied) when the
// file carries an alpha channel or a transparent colour, else Format_RGB32. *kind (may be null) gets
// the kind, *width and *height (may be null) the size read before decoding (0 when unknown).
// Otherwise a PIMG_* failure and *image is null; *cause (may be null) points to a short program text.
int32_t PIMG_decode(const uint8_t* data, int64_t size, QImage* image, int32_t* kind, int32_t* width,
                    int32_t* height, const char** cause);
