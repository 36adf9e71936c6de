// Image cache and image loading (IMG_, DRAW_image...).
#include "graphics/img.h"

#include "engine/view/vm.h"
#include "graphics/gif.h"
#include "graphics/gw.h"
#include "graphics/png.h"
#include "platform/gdi.h"
#include "platform/image.h"
#include "platform/os.h"
#include "runtime/cfg_keys.h"
#include "runtime/err.h"
#include "runtime/fs.h"
#include "runtime/ht.h"
#include "runtime/lf.h"
#include "runtime/log.h"
#include "runtime/str.h"

#include <gif_lib.h>

#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Draws images by name into the current drawing DC and keeps the loaded ones in a list for reuse.
// A draw looks in the cache first; on a miss the name's ending and the file's content pick a
// decoder, the result is drawn, and the entry then passes to the cache, which owns it. Failed
// names are kept as empty entries with a retry count, except those starting with "nocache". A size
// query takes the same path with a zero-sized target. The list, its byte sum and the switches are
// shared state without locks, so calls must not overlap between threads.
void* heapAlloc(size_t size)
{
    return std::malloc(size);
}

void heapFree(void* pointer)
{
    std::free(pointer);
}

// The cache, oldest first, on the C heap.
LinkedList s_cache{0, heapAlloc, heapFree, nullptr, nullptr};
// Stops at UINT32_MAX instead of wrapping, and falls back to zero when IMG_clearCache empties the
// list.
uint32_t s_bytes = 0;        // sum of the size estimates of the cached entries
// Failed names kept as empty entries count here too, since they go through IMG_addToCache as well.
int32_t s_added = 0;         // images added since the last page load
int32_t s_keyOverride = -1;  // the button painter's colour key, -1 none
int s_ownPng = 0;            // the own PNG decoder: off

// Highest failure count a cached entry reaches before drawByName sets it back to 0.
constexpr int32_t kRetries = 5;
constexpr double kPi = 3.141592653589793;

// Matches the start of the name without regard to case, so "NoCache_1.gif" counts as well. Such
// entries are freed straight after their draw.
int isNocache(const char* name)
{
    return name && STR_startsWithFn(name, "nocache", STR_charEqualNoCase);
}

int endsWith(const char* name, const char* suffix)
{
    return name && STR_endsWithFn(name, suffix, STR_charEqualNoCase) != nullptr;
}

// While an override is set it replaces the key of whatever entry is drawn, including entries that
// have no key of their own.
int32_t effectiveKey(const ImageCacheEntry* entry)
{
    return s_keyOverride != -1 ? s_keyOverride : entry->colourKey;
}

// ---- Blits ----

// Plain, stretched and colour-keyed copies of the entry's bitmap.
int blitEntry(const ImageCacheEntry* entry, int32_t x, int32_t y, int32_t w, int32_t h, int32_t stretch)
{
    PG_Dc* dc = GW_state()->drawDc;
    if (!entry || !entry->bitmap || !dc)
        return 0;
    // An empty target counts as drawn, so a size query that passes 0 x 0 is not taken for a
    // failure.
    if (w == 0 || h == 0)
        return 1;
    int32_t iw = entry->width, ih = entry->height;
    // Without the stretch flag a differing target size leaves the scale alone.
    bool scaled = stretch && (w != iw || h != ih);
    int32_t key = effectiveKey(entry);
    if (key != -1) {
        if (scaled)
            PG_transparentBlt(dc, x, y, w, h, entry->bitmap, 0, 0, iw, ih, key);
        else {
            // Source and target must have equal sizes here, or the keyed copy would scale. A 40 x
            // 40 target for a 32 x 50 image copies 32 x 40.
            int32_t cw = std::min(w, iw), ch = std::min(h, ih);
            PG_transparentBlt(dc, x, y, cw, ch, entry->bitmap, 0, 0, cw, ch, key);
        }
        return 1;
    }
    if (scaled)
        PG_stretchBlt(dc, x, y, w, h, entry->bitmap, 0, 0, iw, ih);
    else
        PG_bitBlt(dc, x, y, w, h, entry->bitmap, 0, 0);
    return 1;
}

// The platform image of a PNG file: alpha-blended, or copied when it has no alpha channel.
int drawPlatformImage(const ImageCacheEntry* entry, int32_t x, int32_t y, int32_t w, int32_t h, int32_t stretch)
{
    PG_Dc* dc = GW_state()->drawDc;
    auto* image = static_cast<PG_Bitmap*>(entry->platformImage);
    if (!image || !dc)
        return 0;
    // The sizes come from the bitmap itself, not from the entry, so source rectangles stay inside
    // the pixels that exist.
    int32_t iw = PG_bitmapWidth(image), ih = PG_bitmapHeight(image);
    bool alpha = PG_bitmapHasAlpha(image) != 0;
    if (stretch) {
        if (w <= 0 || h <= 0)
            return 1;
        if (alpha)
            PG_alphaBlend(dc, x, y, w, h, image, 0, 0, iw, ih, 255, 1);
        else
            PG_stretchBlt(dc, x, y, w, h, image, 0, 0, iw, ih);
        return 1;
    }
    if (alpha) {
        // A smaller target clips the image; otherwise it is drawn at its own size.
        int32_t cw = std::min(w, iw), ch = std::min(h, ih);
        if (cw <= 0 || ch <= 0)
            return 1;
        PG_alphaBlend(dc, x, y, cw, ch, image, 0, 0, cw, ch, 255, 1);
        return 1;
    }
    if (w <= 0 || h <= 0)
        return 1;
    PG_bitBlt(dc, x, y, w, h, image, 0, 0);
    return 1;
}

// Rotated, and alpha-blended by the entry's alpha bytes: a direct pixel walk over the page, in
// 16.16 fixed point, nearest sample.
int blitRotated(const ImageCacheEntry* entry, int32_t x, int32_t y, int32_t w, int32_t h, int32_t stretch,
                int32_t cx, int32_t cy, double angle)
{
    PG_Dc* dc = GW_state()->drawDc;
    PG_Bitmap* page = dc ? PG_dcBitmap(dc) : nullptr;
    // The entry's own bitmap wins; the platform image is the source when there is none.
    const PG_Bitmap* source = entry->bitmap ? entry->bitmap : static_cast<const PG_Bitmap*>(entry->platformImage);
    if (!page || !source)
        return 0;
    if (w <= 0 || h <= 0)
        return 1;
    // The source of the target size must be one the layer could make.
    if (w > PG_MAX_BITMAP_SIDE || h > PG_MAX_BITMAP_SIDE || int64_t(w) * h > PG_MAX_BITMAP_PIXELS)
        return 0;
    // Sampling is bounded by the smaller of the recorded and the real size, so no read goes past
    // the bitmap.
    int32_t iw = std::min(entry->width, PG_bitmapWidth(source));
    int32_t ih = std::min(entry->height, PG_bitmapHeight(source));
    if (iw <= 0 || ih <= 0)
        return 0;
    // Mode 2 takes alpha from the top byte of the pixel, mode 3 from the separate alphaBytes
    // array. Other values mean opaque pixels with an optional colour key.
    int32_t mode = entry->alphaMode;
    if (!entry->bitmap)
        mode = PG_bitmapHasAlpha(source) ? 2 : 0;
    if (mode == 3 && !entry->alphaBytes)
        mode = 0;
    int32_t key = effectiveKey(entry);
    // The key is a colour value and the bitmap holds pixel words, so it is converted first. The
    // top byte is masked off on both sides of the comparison because it carries no colour.
    uint32_t keyPixel = key != -1 ? (GW_RgbToPixel(key) & 0x00FFFFFFu) : 0;

    int64_t C = 65536, S = 0;
    int32_t ox, oy, ow, oh;
    bool rotate = angle != 0.0;
    // The centre has two meanings. When rotating, it is a page point that x and y are measured
    // against; without rotation it is simply added to x and y. Callers that do not rotate
    // therefore normally pass 0, 0.
    if (rotate) {
        double a = angle * kPi / 180.0;
        // Sine and cosine become 16.16 integers. An angle of 90 gives C = 0 and S = 65536.
        C = int64_t(int32_t(std::cos(a) * 65536.0));
        S = int64_t(int32_t(std::sin(a) * 65536.0));
        int64_t minX = INT64_MAX, maxX = INT64_MIN, minY = INT64_MAX, maxY = INT64_MIN;
        const int64_t cornersX[4] = {x - int64_t(cx), x + int64_t(w) - cx, x - int64_t(cx), x + int64_t(w) - cx};
        const int64_t cornersY[4] = {y - int64_t(cy), y - int64_t(cy), y + int64_t(h) - cy, y + int64_t(h) - cy};
        // Turns the four target corners about the centre to find the box the result covers on the
        // page. At 90 degrees a corner 10 right of the centre lands 10 above it, so positive
        // angles turn counter-clockwise on the screen.
        for (int i = 0; i < 4; i++) {
            int64_t mx = (cornersX[i] * C + cornersY[i] * S) >> 16;
            int64_t my = (-cornersX[i] * S + cornersY[i] * C) >> 16;
            minX = std::min(minX, mx);
            maxX = std::max(maxX, mx);
            minY = std::min(minY, my);
            maxY = std::max(maxY, my);
        }
        // Two spare pixels on each side absorb the rounding of the fixed-point corners. Box pixels
        // that fall outside the image are skipped in the walk.
        ox = int32_t(cx + minX - 2);
        oy = int32_t(cy + minY - 2);
        ow = int32_t(maxX - minX + 4);
        oh = int32_t(maxY - minY + 4);
    } else {
        ox = cx + x;
        oy = cy + y;
        ow = w;
        oh = h;
    }

    int32_t pageStride = 0;
    uint32_t* pageBits = PG_bitmapBits(page, &pageStride);
    int32_t sourceStride = 0;
    const uint32_t* sourceBits = PG_bitmapConstBits(source, &sourceStride);
    if (!pageBits || !sourceBits)
        return 0;
    int32_t pw = PG_bitmapWidth(page), ph = PG_bitmapHeight(page);
    // Clips the box to the page before any pixel is touched. With ox = -5, ow = 20 and a page 100
    // wide, the columns run from 5 to 19. An empty range just skips the loops.
    int32_t col0 = std::max(0, -ox), col1 = std::min(ow, pw - ox);
    int32_t row0 = std::max(0, -oy), row1 = std::min(oh, ph - oy);
    bool scaled = stretch && (w != iw || h != ih);
    // The centre's offset inside the target, 16.16.
    int64_t baseX = (int64_t(cx) - x) * 65536, baseY = (int64_t(cy) - y) * 65536;

    for (int32_t row = row0; row < row1; row++) {
        // This pointer stands for column 0 of the box, which may lie left of the page; the indexes
        // start at col0, which brings them back inside the row.
        uint32_t* out = pageBits + int64_t(oy + row) * pageStride + ox;
        int64_t fx = 0, fy = 0;
        if (rotate) {
            // Works backwards from page to image: the box pixel's offset from the centre is turned
            // by the opposite rotation, and baseX and baseY move the result to the target's
            // top-left corner. Walking over page pixels leaves no holes, which stepping through
            // the source could do.
            int64_t dx = int64_t(ox) - cx, dy = int64_t(oy) + row - cy;
            fx = dx * C - dy * S + baseX;
            fy = dx * S + dy * C + baseY;
        }
        for (int32_t col = col0; col < col1; col++) {
            int64_t u, v;
            if (rotate) {
                // One column to the right adds C to the horizontal and S to the vertical source
                // position, so no new rotation is needed per pixel.
                u = (fx + (col + 1) * C) >> 16;
                v = (fy + (col + 1) * S) >> 16;
            } else {
                u = col;
                v = row;
            }
            if (u < 0 || v < 0 || u >= w || v >= h)
                continue;
            // The pixel of the target-size source: stretched, or the image's own (none beyond it).
            int64_t su = scaled ? u * iw / w : u;
            int64_t sv = scaled ? v * ih / h : v;
            if (su >= iw || sv >= ih)
                continue;
            uint32_t s = sourceBits[sv * sourceStride + su];
            uint32_t& d = out[col];
            uint32_t alpha = 255;
            if (mode == 2) {
                alpha = s >> 24;
                if (alpha == 0)
                    continue;
                if (alpha != 255) {
                    // Bitmap pixels of this mode are stored premultiplied, while IMG_blendChannel
                    // multiplies by alpha itself. Dividing first avoids applying alpha twice: a
                    // stored 64 at alpha 128 becomes 64 * 255 / 128 = 127. The cap at 255 stops a
                    // channel from spilling into its neighbour.
                    uint32_t plain = 0;
                    for (int shift = 0; shift <= 16; shift += 8)
                        plain |= std::min<uint32_t>(((s >> shift) & 0xFFu) * 255 / alpha, 255u) << shift;
                    s = plain;
                }
            } else if (mode == 3) {
                // Rows of the alpha array are entry->width long, whatever the bitmap's width is.
                // The index is held at the last element.
                int64_t index = std::min<int64_t>(su + int64_t(entry->width) * sv,
                                                  int64_t(entry->width) * entry->height - 1);
                alpha = entry->alphaBytes[index];
                if (alpha == 0)
                    continue;
            } else if (key != -1 && (s & 0x00FFFFFFu) == keyPixel) {
                continue;
            }
            // Full alpha is copied directly because the blend divides by 256 and would fall just
            // short: 255 over 0 at alpha 255 gives 254.
            if (alpha == 255) {
                d = s | 0xFF000000u;
            } else {
                d = 0xFF000000u | IMG_blendChannel(s, d, 0xFF0000u, alpha) | IMG_blendChannel(s, d, 0xFF00u, alpha) |
                    IMG_blendChannel(s, d, 0xFFu, alpha);
            }
        }
    }
    return 1;
}

// The ways of drawing a cached entry, in order.
int drawEntry(const ImageCacheEntry* entry, int32_t x, int32_t y, int32_t w, int32_t h, int32_t stretch, int32_t cx,
              int32_t cy, double angle)
{
    // Entries of alpha mode 3 come here even at angle 0, since the other two ways do not read
    // alphaBytes. A result of 0 falls through to them.
    if ((angle != 0.0 || entry->alphaMode == 3) && blitRotated(entry, x, y, w, h, stretch, cx, cy, angle))
        return 1;
    if (entry->platformImage && drawPlatformImage(entry, x, y, w, h, stretch))
        return 1;
    return blitEntry(entry, x, y, w, h, stretch);
}

// ---- Loading ----

// Copies decoded pixels into a new bitmap of the layer; PNG pixels with alpha are premultiplied.
PG_Bitmap* bitmapFromImage(const QImage& image, int alpha)
{
    PG_Bitmap* bitmap = PG_createBitmap(image.width(), image.height(), alpha);
    if (!bitmap)
        return nullptr;
    int32_t stride = 0;
    uint32_t* bits = PG_bitmapBits(bitmap, &stride);
    for (int32_t y = 0; y < image.height(); y++) {
        const auto* line = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
        uint32_t* out = bits + int64_t(y) * stride;
        if (alpha) {
            std::memcpy(out, line, size_t(image.width()) * 4);
            IMG_premultiplyAlpha(out, image.width());
        } else {
            // The top byte is forced to 255 so that the pixel reads as opaque wherever it is taken
            // as alpha.
            for (int32_t x = 0; x < image.width(); x++)
                out[x] = line[x] | 0xFF000000u;
        }
    }
    return bitmap;
}

// Reads the file and decodes it by content. 1 the entry holds a bitmap, 2 a platform image, 0 failed.
int loadViaPlatform(ImageCacheEntry* entry, const char* name)
{
    entry->colourKey = -1;
    uint8_t* data = nullptr;
    int64_t size = 0;
    // Compared with 1 rather than tested for zero, because an oversized file returns -2.
    if (IMG_readFile(name, &data, &size) != 1)
        return 0;
    QImage image;
    int32_t kind = 0, width = 0, height = 0;
    const char* cause = nullptr;
    int32_t rc;
    // Decided by content, not by name: GIF data in a file called "a.png" is refused here as well,
    // since loadImage calls the GIF loader for names ending in ".gif".
    if (PIMG_kindOf(data, size) == PIMG_KIND_GIF) {
        rc = PIMG_UNKNOWN;
        cause = "GIF data is read by the GIF loader only";
    } else {
        rc = PIMG_decode(data, size, &image, &kind, &width, &height, &cause);
    }
    // Freed before the result is examined, so none of the exits below has to release it.
    std::free(data);
    if (rc == PIMG_TOO_LARGE) {
        IMG_logTooLarge(name, width, height);
        return 0;
    }
    if (rc != PIMG_OK) {
        IMG_logCause(name, cause ? cause : "image unreadable");
        return 0;
    }
    if (kind == PIMG_KIND_PNG) {
        // The decoded format tells whether there is alpha, and that chooses both the bitmap type
        // and the entry's alphaMode.
        int alpha = image.format() == QImage::Format_ARGB32;
        PG_Bitmap* platform = bitmapFromImage(image, alpha);
        if (!platform) {
            IMG_logCause(name, "out of memory");
            return 0;
        }
        entry->platformImage = platform;
        entry->alphaMode = alpha ? 2 : 0;
        entry->width = image.width();
        entry->height = image.height();
        return 2;
    }
    PG_Bitmap* bitmap = bitmapFromImage(image, 0);
    if (!bitmap) {
        IMG_logCause(name, "out of memory");
        return 0;
    }
    entry->bitmap = bitmap;
    entry->width = image.width();
    entry->height = image.height();
    return 1;
}

// Loads the request's image and draws it. 1 loaded (the request's entry holds it), 0 failed (its
// entry, if any, empty).
int loadImage(IMG_Request* request, int32_t stretch, int32_t cx, int32_t cy, double angle)
{
    const char* name = request->name;
    if (g_cfg.debug_level > 1)
        LOG_printStr(0, "Open Img File: %s\n", name);
    // Checked ahead of every loader, because the GIF and PNG loaders receive the request and not a
    // file already opened here.
    if (!IMG_nameAllowed(name)) {
        IMG_logCause(name, "name leaves the local folder");
        return 0;
    }
    int32_t w = request->width, h = request->height;
    if (endsWith(name, ".gif")) {
        int rc = GIF_loadImage(request);
        if (rc == 0 && request->entry) {
            drawEntry(request->entry, request->x, request->y, w, h, stretch, cx, cy, angle);
            return 1;
        }
        // Only content that is no GIF at all goes on to the platform reader; a GIF that failed
        // (or a file that cannot be opened) would fail there again.
        if (rc != D_GIF_ERR_NOT_GIF_FILE) {
            if (request->entry)
                IMG_emptyEntry(request->entry);
            return 0;
        }
    }
    if (endsWith(name, ".png") && s_ownPng && PNG_loadImage(request) == 0 && request->entry) {
        drawEntry(request->entry, request->x, request->y, w, h, stretch, cx, cy, angle);
        return 1;
    }
    // Clears pixels left by a failed decoder or by an earlier load of the same entry. Otherwise
    // loadViaPlatform would overwrite the bitmap pointers and leak what they held.
    if (request->entry)
        IMG_emptyEntry(request->entry);
    if (!request->entry) {
        request->entry = IMG_newEntry(name, request->x, request->y, w, h);
        if (!request->entry)
            return 0;
    }
    if (loadViaPlatform(request->entry, name)) {
        // The draw's result is not passed on: the return value reports the load, so a size query
        // without a drawing DC still succeeds.
        drawEntry(request->entry, request->x, request->y, w, h, stretch, cx, cy, angle);
        return 1;
    }
    IMG_emptyEntry(request->entry);
    return 0;
}

// The part of an "a|b" text: index 0 the first, 1 the second (up to the next bar or the end).
// 1 and the name in out (IMG_PART_MAX + 1 bytes), 0 when the part is too long or missing.
int textPart(const char* text, int index, char* out)
{
    // For "a.gif|b.gif|c.gif" index 0 gives "a.gif" and index 1 gives "b.gif"; later parts are
    // ignored. An empty part returns 1 with an empty name, which drawByName turns down.
    const char* bar = std::strchr(text, '|');
    const char* start = text;
    size_t length;
    if (!bar) {
        if (index != 0)
            return 0;
        length = std::strlen(text);
    } else if (index == 0) {
        length = size_t(bar - text);
    } else {
        start = bar + 1;
        length = std::strcspn(start, "|");
    }
    if (length > size_t(IMG_PART_MAX))
        return 0;
    std::memcpy(out, start, length);
    out[length] = '\0';
    return 1;
}

// The suppress and unsuppress calls must stay paired, so there is a single exit after both.
int drawAlternative(const char* name, int32_t x, int32_t y, int32_t w, int32_t h, int32_t stretch, double angle)
{
    ERR_suppress();
    // A rotated image turns about the centre of its target.
    int32_t cx = 0, cy = 0, dx = x, dy = y;
    // With x = 10 and w = 50 the centre is at 35. At angle 0 it must stay 0, because the unrotated
    // path of blitRotated adds the centre to the position.
    if (angle != 0.0) {
        cx = x + w / 2;
        cy = y + h / 2;
    }
    int rc = IMG_drawImage(name, dx, dy, w, h, stretch, cx, cy, angle);
    ERR_unsuppress();
    return rc;
}

} // namespace

// ---- Pixels ----

void IMG_premultiplyAlpha(uint32_t* pixels, int64_t count)
{
    for (int64_t i = 0; i < count; i++) {
        uint32_t p = pixels[i];
        uint32_t a = p >> 24;
        if (a == 255)
            continue;
        uint32_t out = p & 0xFF000000u;
        // Scales each colour byte by alpha, with 127 added to round to nearest: 200 at alpha 128
        // gives (25600 + 127) / 255 = 100. Running it twice over the same pixels would darken them
        // again.
        for (int shift = 0; shift <= 16; shift += 8)
            out |= ((((p >> shift) & 0xFFu) * a + 127) / 255) << shift;
        pixels[i] = out;
    }
}

// Blends one channel in place, as chosen by the mask, so the three results can be joined with OR.
// For 200 over 100 at alpha 128 it adds (100 * 128) >> 8 = 50 and gives 150. Signed 64-bit values
// are needed because the difference can be negative and the red product exceeds 32 bits. The final
// mask removes bits shifted below the channel.
uint32_t IMG_blendChannel(uint32_t source, uint32_t background, uint32_t mask, uint32_t alpha)
{
    int64_t bg = int64_t(background & mask);
    int64_t sc = int64_t(source & mask);
    return uint32_t(int64_t(mask) & (bg + (((sc - bg) * int64_t(alpha)) >> 8)));
}

// ---- Logging ----

char* IMG_escapeForLog(const char* text, int32_t length, int32_t maxChars, char* out, int32_t size)
{
    if (!out || size <= 0)
        return out;
    out[0] = '\0';
    if (!text)
        return out;
    // A negative length means the text ends at its terminator.
    if (length < 0)
        length = int32_t(std::strlen(text));
    int32_t used = 0;
    int32_t i = 0;
    for (; i < length && i < maxChars; i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        char piece[5];
        // The backslash is escaped too, so an escape in the log cannot be confused with the same
        // characters in the name. A byte of 10 comes out as \x0A.
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            piece[0] = char(c);
            piece[1] = '\0';
        } else {
            std::snprintf(piece, sizeof piece, "\\x%02X", c);
        }
        int32_t n = int32_t(std::strlen(piece));
        // Keeps four bytes spare after every piece, enough for the three dots and the terminator
        // when the text is cut.
        if (used + n + 4 >= size)
            break;
        std::memcpy(out + used, piece, size_t(n));
        used += n;
    }
    // Dots mark a cut, whether maxChars or the buffer ended the loop. maxChars counts input bytes,
    // not the longer escaped output.
    if (i < length && used + 3 < size) {
        std::memcpy(out + used, "...", 3);
        used += 3;
    }
    out[used] = '\0';
    return out;
}

void IMG_logCause(const char* name, const char* cause)
{
    char escaped[200];
    IMG_escapeForLog(name, -1, 64, escaped, sizeof escaped);
    char line[320];
    std::snprintf(line, sizeof line, "Image failed [%s]: %s\n", escaped, cause ? cause : "");
    // The finished line is passed as an argument, not as the format, so a percent sign in the name
    // stays plain text.
    LOG_printStr(0, "%s", line);
}

void IMG_logTooLarge(const char* name, int64_t width, int64_t height)
{
    char escaped[200];
    IMG_escapeForLog(name, -1, 64, escaped, sizeof escaped);
    char line[320];
    std::snprintf(line, sizeof line, "Image too large [%s] %lldx%lld\n", escaped, static_cast<long long>(width),
                  static_cast<long long>(height));
    LOG_printStr(0, "%s", line);
}

int IMG_sizeAllowed(int64_t width, int64_t height)
{
    // Both sides are bounded before they are multiplied, which keeps the product within 64 bits
    // for any input.
    return width >= 1 && height >= 1 && width <= IMG_MAX_SIDE && height <= IMG_MAX_SIDE &&
           width * height <= IMG_MAX_PIXELS;
}

int IMG_nameAllowed(const char* name)
{
    // In server file mode any non-empty name passes; otherwise LF_isConfinedName decides.
    return name && name[0] && (FS_serverFileMode() || LF_isConfinedName(name));
}

// Returns 1 with a buffer the caller releases with std::free, 0 on failure and -2 for a file over
// the limit. Unless it returns 1, data stays null and size 0.
int IMG_readFile(const char* name, uint8_t** data, int64_t* size)
{
    *data = nullptr;
    *size = 0;
    if (!IMG_nameAllowed(name)) {
        IMG_logCause(name, "name leaves the local folder");
        return 0;
    }
    int32_t h = FS_open(name, "rb");
    if (h < 0) {
        IMG_logCause(name, "file not found");
        return 0;
    }
    int64_t capacity = 0, length = 0;
    uint8_t* buffer = nullptr;
    for (;;) {
        if (length == capacity) {
            if (capacity > IMG_MAX_FILE_BYTES) {
                std::free(buffer);
                FS_close(h);
                IMG_logCause(name, "file larger than 65 MiB");
                return -2;
            }
            // Doubles from 64 KiB and stops one byte above the limit. That extra byte lets a read
            // show that the file is too long without loading the rest.
            int64_t grown = capacity ? std::min<int64_t>(capacity * 2, IMG_MAX_FILE_BYTES + 1) : 65536;
            if (grown <= capacity)
                grown = capacity + 1;
            // realloc leaves the old block alive when it fails, so it is kept in its own variable
            // until the result is known.
            auto* bigger = static_cast<uint8_t*>(std::realloc(buffer, size_t(grown)));
            if (!bigger) {
                std::free(buffer);
                FS_close(h);
                IMG_logCause(name, "out of memory");
                return 0;
            }
            buffer = bigger;
            capacity = grown;
        }
        // At most 1 MiB per read, which also keeps the count within the int32_t that FS_read
        // takes.
        int64_t room = std::min<int64_t>(capacity - length, 1 << 20);
        int32_t n = FS_read(h, buffer + length, int32_t(room));
        if (n <= 0)
            break;
        length += n;
        if (length > IMG_MAX_FILE_BYTES) {
            std::free(buffer);
            FS_close(h);
            IMG_logCause(name, "file larger than 65 MiB");
            return -2;
        }
    }
    FS_close(h);
    if (length == 0) {
        std::free(buffer);
        IMG_logCause(name, "empty file");
        return 0;
    }
    *data = buffer;
    *size = length;
    return 1;
}

// ---- Entries and the cache ----

ImageCacheEntry* IMG_newEntry(const char* name, int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (!name)
        return nullptr;
    // Zeroed memory gives null bitmaps, alpha mode 0 and failure count 0, which the emptying and
    // freeing functions rely on.
    auto* entry = static_cast<ImageCacheEntry*>(std::calloc(1, sizeof(ImageCacheEntry)));
    if (!entry)
        return nullptr;
    size_t length = std::strlen(name);
    entry->name = static_cast<char*>(std::malloc(length + 1));
    if (!entry->name) {
        std::free(entry);
        return nullptr;
    }
    // The name is copied because callers pass short-lived buffers, such as the local one in
    // DRAW_imageAlternatives.
    std::memcpy(entry->name, name, length + 1);
    GraphicsState* g = GW_state();
    int64_t bytesPerPixel = g->bytesPerPixel > 0 ? g->bytesPerPixel : 4;
    // A 100 x 50 entry named "a.png" at 4 bytes per pixel counts 20000 + 5 + 165 = 20170. Negative
    // sides count as 0. The figure is set once from the size passed in and is not recomputed when
    // a decoder changes width and height.
    int64_t estimate = int64_t(std::max(width, 0)) * std::max(height, 0) * bytesPerPixel + int64_t(length) + 165;
    entry->sizeEstimate = estimate > int64_t(UINT32_MAX) ? UINT32_MAX : uint32_t(estimate);
    entry->x = x;
    entry->y = y;
    entry->width = width;
    entry->height = height;
    entry->creationTick = POS_ticks();
    entry->colourKey = -1;
    return entry;
}

// An entry already present is kept as it is, with its size unchanged; a new one belongs to the
// request.
int IMG_ensureEntry(IMG_Request* request, int32_t width, int32_t height)
{
    if (request->entry)
        return 1;
    request->entry = IMG_newEntry(request->name, request->x, request->y, width, height);
    return request->entry ? 1 : 0;
}

// Drops the pixels but keeps the name, position and failure count, so a cached entry can stay in
// the list and be loaded again. Zero width and height mark it as having nothing to draw.
void IMG_emptyEntry(ImageCacheEntry* entry)
{
    if (!entry)
        return;
    PG_deleteBitmap(entry->bitmap);
    entry->bitmap = nullptr;
    PG_deleteBitmap(static_cast<PG_Bitmap*>(entry->platformImage));
    entry->platformImage = nullptr;
    std::free(entry->alphaBytes);
    entry->alphaBytes = nullptr;
    entry->width = 0;
    entry->height = 0;
    entry->alphaMode = 0;
    entry->colourKey = -1;
}

// Does not touch the list or s_bytes, so an entry still in the cache must not be passed here on
// its own.
void IMG_freeEntry(ImageCacheEntry* entry)
{
    if (!entry)
        return;
    if (entry->bitmap && !PG_deleteBitmap(entry->bitmap)) {
        LOG_printInt(0, "DeleteObject(pImg->hBitmap) failed, Error: %lu !\n", 0);
        LOG_printStr(0, " pImg->hBitmap: %s\n", entry->name);
    }
    PG_deleteBitmap(static_cast<PG_Bitmap*>(entry->platformImage));
    std::free(entry->alphaBytes);
    std::free(entry->name);
    std::free(entry);
}

// Takes over the entry whatever the outcome. On 0 it has been freed, so the caller must not use it
// afterwards.
int IMG_addToCache(ImageCacheEntry* entry)
{
    if (!entry)
        return 0;
    if (isNocache(entry->name)) {
        IMG_freeEntry(entry);
        return 0;
    }
    if (!LL_append(&s_cache, entry)) {
        IMG_freeEntry(entry);
        return 0;
    }
    // Added in 64 bits and capped, since a wrapped sum would look small and hide that the budget
    // is passed.
    uint64_t total = uint64_t(s_bytes) + entry->sizeEstimate;
    s_bytes = total > UINT32_MAX ? UINT32_MAX : uint32_t(total);
    if (s_bytes > g_cfg.img_mem_max)
        GW_state()->cachePurgeRequest = 1;
    s_added++;
    return 1;
}

// Searches from the newest entry back, ignoring case. Failed entries are returned too, so callers
// must look at the failure count or the size before using one. The cache keeps ownership of the
// result.
ImageCacheEntry* IMG_lookup(const char* name)
{
    if (!name)
        return nullptr;
    for (ListNode* node = s_cache.last; node; node = node->prev) {
        auto* entry = static_cast<ImageCacheEntry*>(node->data);
        if (entry && STR_equalsFn(entry->name, name, STR_charEqualNoCase)) {
            // Moving a used entry to the end makes the front of the list the least recently used
            // part.
            if (VM_view()->viewCleared)
                LL_moveToEnd(entry, &s_cache);
            return entry;
        }
    }
    return nullptr;
}

// Frees every entry, so pointers obtained earlier from IMG_lookup become invalid. Count and bytes
// are saved first for the log lines.
void IMG_clearCache()
{
    int32_t count = LL_count(&s_cache);
    uint32_t bytes = s_bytes;
    LL_clear([](void* data) { IMG_freeEntry(static_cast<ImageCacheEntry*>(data)); }, &s_cache);
    s_cache = LinkedList{0, heapAlloc, heapFree, nullptr, nullptr};
    if (count > 0 && g_cfg.debug_level > 0) {
        LOG_printInt(0, "Clear %d images in cache,", count);
        LOG_printInt(0, " used %u bytes\n", int32_t(bytes));
    }
    s_bytes = 0;
}

int32_t IMG_cacheCount()
{
    return LL_count(&s_cache);
}

uint32_t IMG_cacheBytes()
{
    return s_bytes;
}

// Reading also resets: a second call with no images added in between gives 0.
int32_t IMG_takeAddedCount()
{
    int32_t n = s_added;
    s_added = 0;
    return n;
}

// The override stays in force for all later draws until it is set back to -1.
void IMG_setColourKeyOverride(int32_t colour)
{
    s_keyOverride = colour;
}

void IMG_setOwnPng(int on)
{
    s_ownPng = on ? 1 : 0;
}

int IMG_ownPng()
{
    return s_ownPng;
}

// ---- Drawing by name ----

namespace {

// IMG_drawImage; a size query (needsDc 0) loads even before the page has its memory bitmap.
int drawByName(const char* name, int32_t x, int32_t y, int32_t width, int32_t height, int32_t stretch,
               int32_t centreX, int32_t centreY, double angle, int needsDc)
{
    // Without a drawing DC the image is reported as drawn, so no load is tried and no failure
    // recorded against the name.
    if (needsDc && !GW_state()->drawDc)
        return 1;
    if (!name || !name[0] || endsWith(name, ".svg"))
        return 0;
    ImageCacheEntry* found = IMG_lookup(name);
    if (found && found->failureCount == 0) {
        // An entry with failure count 0 but no size is a name that has used up its retries. It
        // counts as drawn and its file is not opened.
        if (found->width > 0 && found->height > 0)
            drawEntry(found, x, y, width, height, stretch, centreX, centreY, angle);
        return 1;
    }
    IMG_Request request{};
    request.name = name;
    request.x = x;
    request.y = y;
    request.width = int16_t(width);
    request.height = int16_t(height);
    request.transparentIndex = -1;
    request.transparentColour = -1;
    // A retry loads into the entry already in the list, which avoids a second entry for the same
    // name.
    request.entry = found;
    if (loadImage(&request, stretch, centreX, centreY, angle)) {
        if (found)
            found->failureCount = 0;
        else
            IMG_addToCache(request.entry);
        // IMG_addToCache may have freed the entry by now, as it does for "nocache" names; the
        // image was already drawn inside loadImage.
        return 1;
    }
    LOG_printStr(0, " Image file not found [%s]\n", name);
    if (found) {
        // The first failure stores 1 and later ones count up to 5. The next failure sets 0, and
        // from then on the branch for found entries answers without another attempt.
        found->failureCount = found->failureCount >= kRetries ? 0 : found->failureCount + 1;
        return 0;
    }
    // A "nocache" name is tried again at every draw: its failure is not kept.
    if (isNocache(name)) {
        IMG_freeEntry(request.entry);
        return 0;
    }
    // A decoder may fail before it makes an entry, so one is made here to remember the name. Its 0
    // x 0 size keeps its share of the byte sum small.
    ImageCacheEntry* entry = request.entry ? request.entry : IMG_newEntry(name, x, y, 0, 0);
    if (!entry)
        return 0;
    // Some failures leave an entry with its requested size; emptying it ensures that nobody takes
    // it for a drawable image.
    IMG_emptyEntry(entry);
    entry->failureCount = 1;
    IMG_addToCache(entry);
    return 0;
}

} // namespace

int IMG_drawImage(const char* name, int32_t x, int32_t y, int32_t width, int32_t height, int32_t stretch,
                  int32_t centreX, int32_t centreY, double angle)
{
    return drawByName(name, x, y, width, height, stretch, centreX, centreY, angle, 1);
}

int DRAW_imageAlternatives(int32_t x, int32_t y, int32_t width, int32_t height, int32_t stretch,
                           ImageCacheEntry* target, double angle, const char* text)
{
    if (!text || !text[0] || width < 0 || height < 0)
        return 0;
    char name[IMG_PART_MAX + 1];
    int redirected = 0;
    if (target)
        redirected = GW_BeginImageDraw(target);
    int rc = 0;
    // A single name must fit with its terminator; a longer one is skipped and the result is 0.
    if (!std::strchr(text, '|')) {
        if (std::strlen(text) < sizeof name) {
            std::memcpy(name, text, std::strlen(text) + 1);
            rc = drawAlternative(name, x, y, width, height, stretch, angle);
        }
    } else if (textPart(text, 0, name)) {
        rc = drawAlternative(name, x, y, width, height, stretch, angle);
        // The second name is tried when the first did not return 1. A first part that is too long
        // ends the attempt without trying the second.
        if (rc != 1 && textPart(text, 1, name))
            rc = drawAlternative(name, x, y, width, height, stretch, angle);
    }
    // No return stands between the begin call and this one, so the two stay balanced even when the
    // redirection was refused.
    if (target)
        GW_EndImageDraw(target, 0);
    (void)redirected;
    return rc == 1 ? 1 : 0;
}

int DRAW_imageAlternativesAt(int32_t x, int32_t y, int32_t width, int32_t height, int32_t stretch,
                             const char* text)
{
    return DRAW_imageAlternatives(x, y, width, height, stretch, nullptr, 0.0, text);
}

int IMG_getSize(const char* text, int16_t* width, int16_t* height)
{
    if (!text || !text[0] || !width || !height)
        return 0;
    char name[IMG_PART_MAX + 1];
    if (std::strchr(text, '|')) {
        // The second call overwrites the first name, so "a|b" is measured by b; the first part
        // merely has to fit.
        if (!textPart(text, 0, name) || !textPart(text, 1, name))
            return 0;
    } else {
        size_t length = std::strlen(text);
        if (length >= sizeof name)
            return 0;
        std::memcpy(name, text, length + 1);
    }
    ImageCacheEntry* entry = IMG_lookup(name);
    if (!entry) {
        ERR_suppress();
        // A zero-sized target loads and caches the image without drawing it, and the last argument
        // lets this happen before a drawing DC exists. The second lookup then fetches the entry. A
        // "nocache" name is not kept, so its size comes back as 0.
        drawByName(name, 0, 0, 0, 0, 0, 0, 0, 0.0, 0);
        ERR_unsuppress();
        entry = IMG_lookup(name);
    }
    if (!entry || entry->width <= 0 || entry->height <= 0)
        return 0;
    *width = int16_t(entry->width);
    *height = int16_t(entry->height);
    return 1;
}

// Asking for the size is enough to load the image into the cache. Returns 0 when no usable size
// came out.
int IMG_preload(const char* name)
{
    int16_t w = 0, h = 0;
    return IMG_getSize(name, &w, &h);
}

// ---- Host hooks ----

int GW_hookReadValue(const char*, char*)
{
    // Neither argument is read or written.
    return 0;
}

int GW_hookWriteValue(const char*, char*)
{
    return 0;
}

// Frees the cached images and restores the start values of the counters and switches, so one
// test's override or decoder switch does not reach the next.
void IMG_testReset()
{
    IMG_clearCache();
    s_added = 0;
    s_keyOverride = -1;
    s_ownPng = 0;
}
