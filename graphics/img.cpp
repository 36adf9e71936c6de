// Image cache and image loading (IMG_).
#include "graphics/img.h"

// Interim: the cache holds nothing yet.
void IMG_clearCache() {}
// Interim: no image is loaded yet; nothing is drawn.
int IMG_drawImage(const char*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, double)
{
    return 0;
}
// Interim: the cache holds nothing yet.
int32_t IMG_cacheCount() { return 0; }
// Interim: no image is added yet.
int32_t IMG_takeAddedCount() { return 0; }

// Interim: no image cache yet; nothing is loaded.
int IMG_preload(const char*) { return 0; }
// Interim: the cache holds nothing yet.
uint32_t IMG_cacheBytes() { return 0; }
