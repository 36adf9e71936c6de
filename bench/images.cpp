// Images: one 800 x 480 RGBA PNG decoded by the own decoder, by libpng and by the platform reader;
// one 800 x 480 GIF; and 200 cached 48 x 48 images per frame (plain, colour-keyed, alpha-blended,
// ten of them rotated) drawn into an 800 x 480 page. Reported in microseconds.
#include "graphics/gw.h"
#include "graphics/img.h"
#include "platform/image.h"
#include "platform/window.h"
#include "runtime/cfg_keys.h"
#include "runtime/lf.h"
#include "runtime/ramdisk.h"
#include "tests/graphics/image_fixtures.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The temporary folder that holds the generated pictures. main fills it in before the first
// writeLocal, and the same path becomes the application and local base folder, which lets the
// benchmarks name a picture without a path.
std::string s_dir;

void writeLocal(const char* name, const IF_Bytes& bytes)
{
    std::ofstream out(s_dir + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A photo-like 800 x 480 RGBA picture: gradients with a little noise and a soft alpha edge.
IF_Bytes photoPng()
{
    // Colour type 6 is RGB with alpha, so the loop must push exactly four bytes per pixel, row by
    // row from the top: 800 x 480 x 4 = 1536000 bytes.
    IF_PngSpec s;
    s.width = 800;
    s.height = 480;
    s.colourType = 6;
    s.level = 6;
    uint32_t seed = 7;
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 800; x++) {
            seed = seed * 1103515245u + 12345u;
            int noise = int((seed >> 16) & 7);
            s.pixels.push_back(uint8_t(x * 255 / 800 + noise));
            s.pixels.push_back(uint8_t(y * 255 / 480 + noise));
            s.pixels.push_back(uint8_t((x + y) & 0xFF));
            // Alpha climbs from 0 at the left edge to 234 at column 39, then stays at 255 from
            // column 40 on.
            s.pixels.push_back(uint8_t(x < 40 ? x * 6 : 255));
        }
    return IF_png(s);
}

IF_Bytes photoGif()
{
    std::vector<uint8_t> palette;
    // The blue part wraps at 256: entry 100 gives 300, stored as 44.
    for (int i = 0; i < 256; i++)
        palette.insert(palette.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(i * 3)});
    IF_GifImage image;
    image.width = 800;
    image.height = 480;
    // Each index covers a block 4 pixels wide and 3 high, which gives diagonal bands. The sum
    // reaches 199 + 159 = 358 at the far corner and is masked to 102, so it stays within the 256
    // palette entries.
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 800; x++)
            image.indices.push_back(uint8_t((x / 4 + y / 3) & 0xFF));
    return IF_gif(800, 480, palette, {image});
}

void setUpPage()
{
    // The resets come first and the sizes are filled in before GW_CreateVirtualHDC. Callers pick
    // the PNG decoder only after this function, because it also resets the image state.
    PW_withdrawSurface();
    GW_testReset();
    IMG_testReset();
    GW_state()->pageWidth = 800;
    GW_state()->pageHeight = 480;
    GW_state()->bitmapWidth = 800;
    GW_state()->bitmapHeight = 480;
    GW_CreateVirtualHDC();
}

void decodeByName(benchmark::State& state, const char* name, int own)
{
    setUpPage();
    IMG_setOwnPng(own);
    for (auto _ : state) {
        // Emptied in every pass so that the size query has to decode the file again instead of
        // answering from the cache. The clearing itself is part of the measured time.
        IMG_clearCache();
        int16_t w = 0, h = 0;
        // The width check catches an answer that does not come from the 800-pixel picture.
        // SkipWithError does not leave the loop by itself, hence the break.
        if (!IMG_getSize(name, &w, &h) || w != 800) {
            state.SkipWithError("not decoded");
            break;
        }
    }
    IMG_testReset();
}

void BM_PngOwnDecoder(benchmark::State& state)
{
    decodeByName(state, "photo.png", 1);
}
BENCHMARK(BM_PngOwnDecoder)->Unit(benchmark::kMicrosecond);

void BM_PngPlatformPath(benchmark::State& state)
{
    decodeByName(state, "photo.png", 0);
}
BENCHMARK(BM_PngPlatformPath)->Unit(benchmark::kMicrosecond);

void BM_PngLibpng(benchmark::State& state)
{
    // Static because the library may call this function several times while it settles the
    // iteration count; the picture is encoded only once. Decoding starts from these bytes in
    // memory, so no file access or image cache is in this figure.
    static const IF_Bytes file = photoPng();
    for (auto _ : state) {
        int32_t w = 0, h = 0;
        IF_Bytes rgba = IF_libpngDecode(file, &w, &h);
        benchmark::DoNotOptimize(rgba.data());
    }
}
BENCHMARK(BM_PngLibpng)->Unit(benchmark::kMicrosecond);

void BM_Gif(benchmark::State& state)
{
    decodeByName(state, "photo.gif", 0);
}
BENCHMARK(BM_Gif)->Unit(benchmark::kMicrosecond);

// 200 cached 48 x 48 images per frame: 70 plain, 60 keyed, 60 alpha, 10 rotated.
void BM_CachedImagesFrame(benchmark::State& state)
{
    setUpPage();
    IMG_setOwnPng(1);
    struct Placed {
        const char* name;
        int32_t x, y;
        double angle;
    };
    std::vector<Placed> placed;
    for (int i = 0; i < 200; i++) {
        const char* name = i < 70 ? "plain.bmp" : i < 130 ? "keyed.gif" : "alpha.png";
        // Only the last ten images, all alpha.png, are turned: 190 by 15 degrees up to 199 by 150.
        double angle = i >= 190 ? 15.0 * (i - 189) : 0.0;
        // 752 and 432 are the page size less 48, so every unrotated image lies wholly on the page.
        placed.push_back({name, (i * 53) % 752, (i * 31) % 432, angle});
    }
    for (auto _ : state) {
        GW_BeginRedraw();
        // Rotated images pass their own middle, 24 pixels in from the left and top of a 48-pixel
        // image; the others pass 0 for both.
        for (const Placed& p : placed)
            IMG_drawImage(p.name, p.x, p.y, 48, 48, 0, p.angle != 0.0 ? p.x + 24 : 0, p.angle != 0.0 ? p.y + 24 : 0,
                          p.angle);
        GW_EndRedraw();
    }
    // Three file names must leave three cache entries after all the draws. The count has to be
    // taken before the reset below.
    if (IMG_cacheCount() != 3)
        state.SkipWithError("images not cached");
    IMG_testReset();
}
BENCHMARK(BM_CachedImagesFrame)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    std::setlocale(LC_CTYPE, "C");
    // mkdtemp writes the final name into this array, so it cannot be a string literal.
    char pattern[] = "/tmp/corvane-bench-img-XXXXXX";
    if (!mkdtemp(pattern))
        return 1;
    s_dir = pattern;
    LF_setAppDir(s_dir.c_str());
    LF_setLocalBaseDir(s_dir.c_str());
    g_cfg.img_mem_max = 0x6400000;
    writeLocal("photo.png", photoPng());
    writeLocal("photo.gif", photoGif());
    {
        std::vector<uint32_t> words(48 * 48);
        // The largest product, 2303 x 977 = 2250031, fits in 24 bits, so the top byte stays 0xFF.
        for (int i = 0; i < 48 * 48; i++)
            words[size_t(i)] = 0xFF000000u | uint32_t(i * 977);
        writeLocal("plain.bmp", IF_qtImage("bmp", 48, 48, words));
        std::vector<uint8_t> palette = {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9};
        IF_GifImage keyed;
        keyed.width = keyed.height = 48;
        keyed.transparentIndex = 3;
        // The width 48 is a multiple of 4, so every row repeats alike and each fourth column has
        // the transparent index 3.
        for (int i = 0; i < 48 * 48; i++)
            keyed.indices.push_back(uint8_t(i % 4));
        writeLocal("keyed.gif", IF_gif(48, 48, palette, {keyed}));
        IF_PngSpec s;
        s.width = s.height = 48;
        s.colourType = 6;
        s.pixels = IF_patternPixels(48, 48, 8, 6, 5);
        writeLocal("alpha.png", IF_png(s));
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::string cmd = "rm -rf '" + s_dir + "'";
    // The exit code reports whether the folder was removed; a benchmark skipped with an error does
    // not change it.
    return std::system(cmd.c_str()) == 0 ? 0 : 1;
}
