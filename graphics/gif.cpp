// GIF loading on giflib.
#include "graphics/gif.h"

#include "graphics/img.h"
#include "platform/gdi.h"
#include "runtime/err.h"
#include "runtime/fs.h"
#include "runtime/log.h"

#include <gif_lib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Cleared at the start of each load and set by decode on each failure path before it returns 0. It
// stays 0 when the load ends with -1, because then decode has not run.
int32_t s_lastError = 0;
int s_causeLogged = 0; // the size check logged the cause line itself

// What the read callback works on: the stream and the first bytes it delivered (for the log of a
// file that is no GIF).
struct GifSource {
    // Opened and closed by GIF_loadImage; closing giflib's handle does not close it.
    int32_t handle;
    uint8_t head[16];
    int32_t headLength;
};

// giflib calls this for all its input. The return value is the number of bytes delivered, and both
// the end of the stream and a read error become 0, which giflib takes as a failed read.
int readFromStream(GifFileType* gif, GifByteType* buffer, int length)
{
    auto* source = static_cast<GifSource*>(gif->UserData);
    if (!source || length <= 0)
        return 0;
    int32_t n = FS_read(source->handle, buffer, length);
    if (n <= 0)
        return 0;
    // Collecting stops at 16 bytes, however much is read later. If giflib first asks for the 6
    // signature bytes, they fill head[0] to head[5] and the next read continues at head[6].
    for (int32_t i = 0; i < n && source->headLength < int32_t(sizeof source->head); i++)
        source->head[source->headLength++] = buffer[i];
    return n;
}

const char* errorText(int32_t code)
{
    // 114 is not one of giflib's codes, so it must be answered here. GifErrorString returns null
    // for a code it does not know, hence the fallback text below.
    if (code == GIF_ERR_IMAGE_OUTSIDE)
        return "image outside its logical screen";
    const char* text = GifErrorString(code);
    return text ? text : "GIF error";
}

// Start rows and steps of the four interlace passes.
const int32_t kPassStart[4] = {0, 4, 2, 1};
const int32_t kPassStep[4] = {8, 8, 4, 2};

// The transparent entry gets a colour no other entry has: red 2, green 129, blue 124 when another
// entry shares its colour. The entry's colour as 0x00BBGGRR.
int32_t uniqueTransparent(ColorMapObject* map, int32_t index)
{
    // A reference into giflib's own map: the new colour is written in place, so the palette that
    // render builds afterwards already contains it.
    GifColorType& t = map->Colors[index];
    // One twin is enough to force the change. If entries 0 and 3 are both black and 3 is the
    // transparent one, entry 3 becomes 2, 129, 124 and the result is 0x7C8102; entry 0 stays black
    // and opaque.
    for (int32_t i = 0; i < map->ColorCount; i++) {
        const GifColorType& c = map->Colors[i];
        if (i != index && c.Red == t.Red && c.Green == t.Green && c.Blue == t.Blue) {
            t.Red = 2;
            t.Green = 129;
            t.Blue = 124;
            break;
        }
    }
    return int32_t(t.Red) | int32_t(t.Green) << 8 | int32_t(t.Blue) << 16;
}

// Paints the image rectangle of the screen buffer into the request's entry.
int render(IMG_Request* request, const uint8_t* screen, int32_t screenWidth, int32_t top, int32_t left, int32_t width,
           int32_t height, const ColorMapObject* map, int32_t transparent)
{
    // request->entry may be null before this call, so it is read only after the call has
    // succeeded.
    if (!IMG_ensureEntry(request, width, height))
        return 0;
    ImageCacheEntry* entry = request->entry;
    IMG_emptyEntry(entry);
    PG_Bitmap* bitmap = PG_createBitmap(width, height, 0);
    if (!bitmap)
        return 0;
    // From here on the entry holds the bitmap. If the load still fails later, GIF_loadImage
    // empties the entry again.
    entry->bitmap = bitmap;
    entry->width = width;
    entry->height = height;
    if (transparent)
        entry->colourKey = request->transparentColour;
    // Slots from ColorCount upwards are left unset. That holds only because the pixel loop
    // compares each index with ColorCount before it reads the palette.
    uint32_t palette[256];
    for (int32_t i = 0; i < 256; i++) {
        if (i < map->ColorCount) {
            const GifColorType& c = map->Colors[i];
            // Red sits in the high colour byte here, while uniqueTransparent returns red in the
            // low byte. Pure red is 0xFFFF0000 in the palette but 0x000000FF as a colour key.
            palette[i] = 0xFF000000u | uint32_t(c.Red) << 16 | uint32_t(c.Green) << 8 | uint32_t(c.Blue);
        }
    }
    int32_t stride = 0;
    uint32_t* bits = PG_bitmapBits(bitmap, &stride);
    for (int32_t y = 0; y < height; y++) {
        // The screen buffer has one byte per pixel and the width of the logical screen, not of the
        // image. With top 2, left 3 and screenWidth 10, row y = 1 starts at 3 * 10 + 3 = 33.
        const uint8_t* row = screen + int64_t(top + y) * screenWidth + left;
        uint32_t* out = bits + int64_t(y) * stride;
        for (int32_t x = 0; x < width; x++) {
            // An index beyond the palette leaves the bitmap's initial value.
            if (row[x] < map->ColorCount)
                out[x] = palette[row[x]];
        }
    }
    return 1;
}

// Decodes the first image. 1 success; 0 failure with s_lastError set. Closes giflib's handle on
// every path; the stream stays with the caller.
int decode(GifSource* source, IMG_Request* request)
{
    int error = 0;
    GifFileType* gif = DGifOpen(source, readFromStream, &error);
    if (!gif) {
        s_lastError = error ? error : D_GIF_ERR_OPEN_FAILED;
        return 0;
    }
    int ok = 0;
    uint8_t* screen = nullptr;
    int32_t sw = gif->SWidth, sh = gif->SHeight;
    int32_t top = 0, left = 0, width = 0, height = 0;
    ColorMapObject* map = nullptr;
    int32_t closeError = 0;
    // Checked before the buffer is allocated, since the sizes come straight from the file. The
    // memory error code makes GIF_loadImage return -2 for this case too.
    if (!IMG_sizeAllowed(sw, sh)) {
        IMG_logTooLarge(request->name, sw, sh);
        s_causeLogged = 1;
        s_lastError = D_GIF_ERR_NOT_ENOUGH_MEM;
        goto done;
    }
    screen = static_cast<uint8_t*>(std::malloc(size_t(sw) * size_t(sh)));
    if (!screen) {
        s_lastError = D_GIF_ERR_NOT_ENOUGH_MEM;
        goto done;
    }
    std::memset(screen, gif->SBackGroundColor & 0xFF, size_t(sw) * size_t(sh));
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) {
            s_lastError = gif->Error;
            goto done;
        }
        if (type == TERMINATE_RECORD_TYPE)
            break;
        if (type == IMAGE_DESC_RECORD_TYPE) {
            // A second image descriptor ends the loop, so later frames are neither decoded nor
            // checked for errors.
            if (request->imageCount)
                break;
            if (DGifGetImageDesc(gif) == GIF_ERROR) {
                s_lastError = gif->Error;
                goto done;
            }
            request->imageCount = 1;
            const GifImageDesc& d = gif->Image;
            top = d.Top;
            left = d.Left;
            width = d.Width;
            height = d.Height;
            // Must come before the first DGifGetLine, which writes width bytes at the computed
            // place in screen. With sw 100, left 90 and width 20, 110 exceeds 100 and the load
            // fails with 114.
            if (width <= 0 || height <= 0 || left < 0 || top < 0 || int64_t(left) + width > sw ||
                int64_t(top) + height > sh) {
                s_lastError = GIF_ERR_IMAGE_OUTSIDE;
                goto done;
            }
            if (d.Interlace) {
                // The rows arrive in pass order and are stored at their final place. For height 10
                // the passes give rows 0 and 8, then 4, then 2 and 6, then 1, 3, 5, 7 and 9.
                for (int pass = 0; pass < 4; pass++)
                    for (int32_t row = kPassStart[pass]; row < height; row += kPassStep[pass])
                        if (DGifGetLine(gif, screen + int64_t(top + row) * sw + left, width) == GIF_ERROR) {
                            s_lastError = gif->Error;
                            goto done;
                        }
            } else {
                for (int32_t row = 0; row < height; row++)
                    if (DGifGetLine(gif, screen + int64_t(top + row) * sw + left, width) == GIF_ERROR) {
                        s_lastError = gif->Error;
                        goto done;
                    }
            }
            // The image's own map wins over the global one. Both belong to giflib, so the map may
            // be used only until DGifCloseFile.
            map = d.ColorMap ? d.ColorMap : gif->SColorMap;
        } else if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) {
                s_lastError = gif->Error;
                goto done;
            }
            // giflib puts the block length in block[0], so the flags are block[1] and the colour
            // index is block[4]. The bytes 4, 1, 10, 0, 7 make index 7 transparent.
            if (!request->imageCount && code == GRAPHICS_EXT_FUNC_CODE && block && block[0] == 4) {
                request->transparent = block[1] & 1;
                if (request->transparent)
                    request->transparentIndex = block[4];
            }
            // The remaining sub-blocks must be read up to the null block, otherwise the next
            // DGifGetRecordType would start in the middle of the extension.
            while (block) {
                if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) {
                    s_lastError = gif->Error;
                    goto done;
                }
            }
        }
    }
    if (!request->imageCount) {
        s_lastError = D_GIF_ERR_NO_IMAG_DSCR;
        goto done;
    }
    if (!map) {
        s_lastError = D_GIF_ERR_NO_COLOR_MAP;
        goto done;
    }
    // An index outside the map switches transparency off instead of failing the load, for example
    // index 200 with a 16-colour map.
    if (request->transparent && request->transparentIndex >= 0 && request->transparentIndex < map->ColorCount)
        request->transparentColour = uniqueTransparent(map, request->transparentIndex);
    else
        request->transparent = 0;
    if (!render(request, screen, sw, top, left, width, height, map, request->transparent)) {
        s_lastError = D_GIF_ERR_NOT_ENOUGH_MEM;
        goto done;
    }
    ok = 1;
done:
    std::free(screen);
    // A close error counts only after a success, so that it does not replace the code of an
    // earlier failure.
    if (DGifCloseFile(gif, &closeError) == GIF_ERROR && ok) {
        s_lastError = closeError ? closeError : D_GIF_ERR_CLOSE_FAILED;
        ok = 0;
    }
    return ok;
}

} // namespace

int32_t GIF_lastError()
{
    return s_lastError;
}

int GIF_loadImage(IMG_Request* request)
{
    s_lastError = 0;
    s_causeLogged = 0;
    if (!IMG_nameAllowed(request->name)) {
        IMG_logCause(request->name, "name leaves the local folder");
        return -1;
    }
    GifSource source{};
    source.handle = FS_open(request->name, "rb");
    if (source.handle < 0) {
        IMG_logCause(request->name, "file not found");
        return -1;
    }
    // decode relies on these start values: imageCount 0 tells it that the first image is still to
    // come.
    request->imageCount = 0;
    request->transparent = 0;
    request->transparentIndex = -1;
    request->transparentColour = -1;
    int ok = decode(&source, request);
    if (!ok && s_lastError == D_GIF_ERR_NOT_GIF_FILE) {
        // The first bytes of the file for the log: those giflib read and a few more.
        while (source.headLength < int32_t(sizeof source.head)) {
            // The stream stands where giflib stopped reading, so these bytes follow directly on
            // the ones already collected.
            int32_t n = FS_read(source.handle, source.head + source.headLength,
                                int32_t(sizeof source.head) - source.headLength);
            if (n <= 0)
                break;
            source.headLength += n;
        }
    }
    FS_close(source.handle);
    if (ok)
        return 0;
    // Leaves no half-loaded image in the cache entry. The entry can be null when decoding failed
    // before render made one.
    if (request->entry)
        IMG_emptyEntry(request->entry);
    if (s_lastError == D_GIF_ERR_NOT_GIF_FILE) {
        char head[80];
        IMG_escapeForLog(reinterpret_cast<const char*>(source.head), source.headLength, 16, head, sizeof head);
        LOG_printStr(0, "Wrong file format, expected is GIF and found is: \"%s\"\n", head);
        IMG_logCause(request->name, "not a GIF file");
    } else {
        ERR_printf(0, "Failed to parse GIF file\n %s\n", request->name);
        if (!s_causeLogged) {
            char cause[96];
            std::snprintf(cause, sizeof cause, "GIF error %d: %s", int(s_lastError), errorText(s_lastError));
            IMG_logCause(request->name, cause);
        }
    }
    return s_lastError == D_GIF_ERR_NOT_ENOUGH_MEM ? -2 : s_lastError;
}
