// Image cache and image loading (IMG_).
#pragma once

// Frees every cache entry.
void IMG_clearCache();
