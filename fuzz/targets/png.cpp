// The own PNG decoder (chunks, inflate, rows) through the image cache with its switch on: the bytes
// are a file "f.png" of the local folder, loaded by a size query; the bytes after the first two also
// go to the inflater alone. Promises: no crash; a known size lies inside the limits.
#include "fuzz/support/fuzz_support.h"
#include "graphics/img.h"
#include "graphics/png.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FZ_reset();
    IMG_testReset();
    IMG_setOwnPng(1);
    if (!FZ_writeFile("f.png", data, size).empty()) {
        int16_t w = 0, h = 0;
        if (IMG_getSize("f.png", &w, &h) && !IMG_sizeAllowed(w, h))
            FZ_fail("image outside the limits");
    }
    std::vector<uint8_t> out(1 << 16);
    if (PNG_inflateForTest(data, int64_t(size), out.data(), int64_t(out.size())) > int64_t(out.size()))
        FZ_fail("inflate wrote beyond its output");
    IMG_testReset();
    return 0;
}

namespace {

void put32(std::string& s, uint32_t v)
{
    for (int i = 3; i >= 0; i--)
        s.push_back(char(v >> (i * 8)));
}

// A PNG whose image data is one stored deflate block (the decoder checks no CRC or Adler-32).
std::string storedPng(uint32_t w, uint32_t h, int depth, int colourType, int bytesPerRow, int interlace)
{
    std::string raw;
    for (uint32_t y = 0; y < h; y++) {
        raw.push_back(char(y % 5));
        for (int i = 0; i < bytesPerRow; i++)
            raw.push_back(char(i * 7 + y));
    }
    std::string z = "\x78\x01";
    z.push_back('\x01');
    z.push_back(char(raw.size() & 0xFF));
    z.push_back(char(raw.size() >> 8));
    z.push_back(char(~raw.size() & 0xFF));
    z.push_back(char((~raw.size() >> 8) & 0xFF));
    z += raw;
    put32(z, 0);
    std::string png = "\x89PNG\r\n\x1a\n";
    std::string ihdr;
    put32(ihdr, w);
    put32(ihdr, h);
    ihdr += char(depth);
    ihdr += char(colourType);
    ihdr += std::string("\0\0", 2);
    ihdr += char(interlace);
    auto chunk = [&](const char* type, const std::string& d) {
        put32(png, uint32_t(d.size()));
        png += type;
        png += d;
        put32(png, 0);
    };
    chunk("IHDR", ihdr);
    if (colourType == 3)
        chunk("PLTE", std::string("\xff\0\0\0\xff\0\0\0\xff", 9));
    chunk("IDAT", z);
    chunk("IEND", "");
    return png;
}

} // namespace

FZ_SEEDS
{
    FZ_seed("rgba", storedPng(4, 3, 8, 6, 16, 0));
    FZ_seed("palette", storedPng(5, 2, 8, 3, 5, 0));
    FZ_seed("grey1", storedPng(9, 3, 1, 0, 2, 0));
}
