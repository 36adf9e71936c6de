// The GIF loader (giflib over a stream handle) and the image cache around it: the bytes are a file
// "f.gif" of the local folder, measured through the cache as a size query loads it. Promises: no
// crash, no leak of giflib's handle; a known size lies inside the limits.
#include "fuzz/support/fuzz_support.h"
#include "graphics/img.h"

#include <gif_lib.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FZ_reset();
    IMG_testReset();
    if (FZ_writeFile("f.gif", data, size).empty())
        return 0;
    int16_t w = 0, h = 0;
    if (IMG_getSize("f.gif", &w, &h) && !IMG_sizeAllowed(w, h))
        FZ_fail("image outside the limits");
    IMG_testReset();
    return 0;
}

namespace {

std::string gifOf(int w, int h, bool interlace, int transparent)
{
    std::string out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, [](GifFileType* g, const GifByteType* d, int n) {
        static_cast<std::string*>(g->UserData)->append(reinterpret_cast<const char*>(d), size_t(n));
        return n;
    }, &error);
    ColorMapObject* map = GifMakeMapObject(4, nullptr);
    for (int i = 0; i < 4; i++)
        map->Colors[i] = GifColorType{GifByteType(i * 80), GifByteType(255 - i * 80), 0};
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, w, h, 2, 0, map);
    if (transparent >= 0) {
        GifByteType gce[4] = {1, 0, 0, GifByteType(transparent)};
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, gce);
    }
    EGifPutImageDesc(gif, 0, 0, w, h, interlace, nullptr);
    std::string line(size_t(w), '\0');
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++)
            line[size_t(x)] = char((x + y) & 3);
        EGifPutLine(gif, reinterpret_cast<GifPixelType*>(line.data()), w);
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

} // namespace

FZ_SEEDS
{
    FZ_seed("plain", gifOf(6, 4, false, -1));
    FZ_seed("interlaced_keyed", gifOf(3, 9, true, 2));
}
