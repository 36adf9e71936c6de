// GIF loading (GIF_): giflib reading through the stream layer, the first image of a file painted
// into its image-cache entry (graphics/img.h).
//
// The loader opens the file "rb" through the stream layer (RAM disk, local folder or controller),
// collects the first image's rows into a screen buffer, takes the transparent colour from a
// graphic control extension that comes before it, makes that colour unique in the palette and
// paints the pixels into the request's entry bitmap. Called by the image cache only, on the engine
// thread.
#pragma once

#include <cstdint>

struct IMG_Request;

// The program's own code for an image that does not fit its logical screen (or has no pixels).
constexpr int32_t GIF_ERR_IMAGE_OUTSIDE = 114;

// Loads the first image of the request's file into its entry (made when it has none). 0 success;
// -1 the file cannot be opened; -2 out of memory or beyond the size limits; otherwise the GIF
// error code (giflib's numbering, and 114). Every failure logs its cause line.
int GIF_loadImage(IMG_Request* request);
// The error code of the last load (0 after a success).
int32_t GIF_lastError();
