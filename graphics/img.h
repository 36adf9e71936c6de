// Image cache and image loading (IMG_, DRAW_image...).
//
// Page objects draw images by file name. Every image loaded is kept as an entry of the cache: an
// RGB32 bitmap of the layer (platform/gdi), or for a PNG file a premultiplied ARGB32 "platform
// image" bitmap, so that a redraw copies it instead of reading the file again. Files come through
// the stream layer (RAM disk, local folder, the controller); GIF files are decoded by graphics/gif,
// PNG files by the platform reader (platform/image) or, while the own-PNG switch is on, by
// graphics/png. Failed names get five retries, then stay silent until the cache is cleared. The
// cache's byte total is held against img_mem_max; passing it requests the purge that the graphics
// port runs after its next presentation.
//
// Engine thread only: the painters, the page loader (preload and size queries), the loading
// indicator and the clearing at each engine run, Refresh and shut-down.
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
    void* platformImage;     // the platform image of a PNG file (a PG_Bitmap with alpha), or null
};

// One draw's request, on the stack of IMG_drawImage; the decoders fill in what they find.
struct IMG_Request {
    const char* name;
    int32_t x, y;
    int16_t width, height;
    int32_t transparent;       // the decoder found a transparent colour
    int32_t transparentIndex;  // its palette index
    int32_t transparentColour; // 0x00BBGGRR
    int32_t imageCount;        // images the decoder has read
    ImageCacheEntry* entry;
    int32_t sizeOnly;          // the own PNG decoder: report width and height, draw nothing
};

// Limits of every decoder, checked before pixel memory is taken.
constexpr int32_t IMG_MAX_SIDE = 16384;
constexpr int64_t IMG_MAX_PIXELS = int64_t(1) << 24;
constexpr int64_t IMG_MAX_FILE_BYTES = int64_t(65) << 20;

// Parts of "a|b" texts hold at most this many characters.
constexpr int32_t IMG_PART_MAX = 39;

// ---- Drawing ----
// Draws an image by file name at (x, y) in a target of width x height (stretched to it when
// stretch is set), turned by angle degrees about (centreX, centreY) when angle is not 0.
// 1 drawn (or nothing more to try: no drawing DC, a name that failed five times), 0 not drawn.
int IMG_drawImage(const char* name, int32_t x, int32_t y, int32_t width, int32_t height, int32_t stretch,
                  int32_t centreX, int32_t centreY, double angle);
// One name, or two separated by '|' (the second drawn when the first fails; parts of at most 39
// characters). Failures are logged but not shown to the operator. 1 when one was drawn, else 0.
int DRAW_imageAlternatives(int32_t x, int32_t y, int32_t width, int32_t height, int32_t stretch,
                           ImageCacheEntry* target, double angle, const char* text);
// The same without target and angle.
int DRAW_imageAlternativesAt(int32_t x, int32_t y, int32_t width, int32_t height, int32_t stretch,
                             const char* text);
// Size of an image (for "a|b" the size of b), loading it when needed: 1 and the size, 0 unknown.
int IMG_getSize(const char* text, int16_t* width, int16_t* height);
// Loads an image file into the cache without drawing it (the project preloader): 1 known, 0 not.
int IMG_preload(const char* name);
// The colour key that replaces every entry's own while it is not -1 (the button painter).
void IMG_setColourKeyOverride(int32_t colour);

// ---- Cache maintenance ----
// Frees every entry (logged at debug_level > 0).
void IMG_clearCache();
// Number of cached entries.
int32_t IMG_cacheCount();
// Sum of the size estimates of the cached entries (CV_imageCacheUsage).
uint32_t IMG_cacheBytes();
// Images added to the cache since the last call (the per-page timing log).
int32_t IMG_takeAddedCount();
// A new zeroed entry (colour key -1) with a copy of the name, or null when memory runs out.
ImageCacheEntry* IMG_newEntry(const char* name, int32_t x, int32_t y, int32_t width, int32_t height);
// Gives the request its entry of width x height when it has none. 1, or 0 when memory runs out.
int IMG_ensureEntry(IMG_Request* request, int32_t width, int32_t height);
// Adds an entry; a "nocache" name frees it instead (the caller must not use it again). 1 cached.
int IMG_addToCache(ImageCacheEntry* entry);
// The cached entry of the name (compared without regard to case), or null.
ImageCacheEntry* IMG_lookup(const char* name);
// Frees an entry and everything it owns (null is ignored).
void IMG_freeEntry(ImageCacheEntry* entry);
// Empties an entry: no bitmap, no platform image, no alpha bytes, 0 x 0, alpha mode 0.
void IMG_emptyEntry(ImageCacheEntry* entry);

// ---- Pixels ----
// Premultiplies the colour bytes of ARGB32 words in place: c := (c x a + 127) / 255 unless a is 255.
void IMG_premultiplyAlpha(uint32_t* pixels, int64_t count);
// The channel blend of the rotated and alpha blits: mask & (bg + (((src & mask) - bg) x alpha >> 8)).
uint32_t IMG_blendChannel(uint32_t source, uint32_t background, uint32_t mask, uint32_t alpha);

// ---- Logging helpers for the decoders ----
// Copies text into out (size bytes), non-printable bytes as \xNN, at most maxChars input bytes
// ("..." after a cut). Returns out.
char* IMG_escapeForLog(const char* text, int32_t length, int32_t maxChars, char* out, int32_t size);
// Logs the one cause line of a failed image: "Image failed [name]: cause".
void IMG_logCause(const char* name, const char* cause);
// Logs "Image too large [name] WxH" (the cause line of a size beyond the limits).
void IMG_logTooLarge(const char* name, int64_t width, int64_t height);
// 1 when width x height is inside the limits.
int IMG_sizeAllowed(int64_t width, int64_t height);
// Reads a whole file through the stream layer into a malloc'd block (*data, *size; free it with
// std::free). 1 read; 0 not found or unreadable; -2 larger than IMG_MAX_FILE_BYTES (logged as too
// large). Names from pages that would leave the local folder are refused (0, logged).
int IMG_readFile(const char* name, uint8_t** data, int64_t* size);
// 1 when a name may be opened: server files on, or the name stays below the local folder.
int IMG_nameAllowed(const char* name);

// ---- The own PNG decoder's switch (off; tests and the benchmark turn it on) ----
void IMG_setOwnPng(int on);
int IMG_ownPng();

// ---- Host hooks: none is ever installed ----
// Reads a value through the host hook: 0 (no hook). The name is cut to 127 characters.
int GW_hookReadValue(const char* name, char* buffer);
// Writes a value through the host hook: 0 (no hook).
int GW_hookWriteValue(const char* name, char* buffer);

// Tests: empties the cache and puts the switches back.
void IMG_testReset();
