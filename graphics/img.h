// Image cache and image loading (IMG_).
#pragma once

#include <cstdint>

struct PG_Bitmap;

// One cached image.
struct ImageCacheEntry {
    char* name;              // file name as requested
    uint32_t sizeEstimate;   // bytes counted against the cache budget
    PG_Bitmap* bitmap;       // the image, or null
    int32_t x, y;            // position of the request that made the entry
    int32_t width, height;   // image size in pixels
    int32_t failureCount;    // 0 loaded (or retries exhausted); 1..5 failed loads so far
    uint32_t creationTick;
    int32_t colourKey;       // transparent colour 0x00BBGGRR, -1 none
    int32_t alphaMode;       // 0 none, 2 premultiplied alpha pixels, 3 separate alpha bytes
    uint8_t* alphaBytes;     // width x height alpha values (mode 3)
    void* platformImage;     // the platform image of a PNG file, or null
};

// Frees every cache entry.
void IMG_clearCache();
// Draws an image by file name. 1 drawn (or nothing more to try), 0 not drawn.
int IMG_drawImage(const char* name, int32_t x, int32_t y, int32_t width, int32_t height, int32_t stretch,
                  int32_t centreX, int32_t centreY, double angle);
// Loads an image file into the cache without drawing it (the project preloader). 1 cached.
int IMG_preload(const char* name);
// Bytes counted against the cache budget by the cached entries ("CV_imageCacheUsage").
uint32_t IMG_cacheBytes();
// Number of cached entries.
int32_t IMG_cacheCount();
// Images added to the cache since the last call (the per-page timing log).
int32_t IMG_takeAddedCount();
