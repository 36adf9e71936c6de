// Image cache and image loading (IMG_).
#include "graphics/img.h"

// Interim: the cache holds nothing yet.
void IMG_clearCache() {}
