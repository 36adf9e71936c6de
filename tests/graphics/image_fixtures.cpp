// Image files made by test code (see image_fixtures.h).
#include "tests/graphics/image_fixtures.h"

#include <gif_lib.h>
#include <png.h>
#include <zlib.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>

#include <cstdlib>
#include <cstring>

namespace {

// Builds image files in memory for tests. On the PNG path, packed sample rows are filtered, split
// into Adam7 passes if wanted, compressed as one zlib stream and cut into IDAT chunks between the
// header and the end chunk. GIFs go through giflib and the other formats through Qt's image
// writer. The chunk, header and compression helpers also work alone, so a test can assemble a PNG
// whose parts disagree. The libpng reader goes the other way and turns a file into RGBA bytes to
// compare with.
void put32(IF_Bytes& out, uint32_t v)
{
    out.push_back(uint8_t(v >> 24));
    out.push_back(uint8_t(v >> 16));
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

// Indexed by PNG colour type: 1 and 5 are not defined there and count 0 samples, while a type
// outside the table counts 1.
int samplesOf(int colourType)
{
    static const int k[7] = {1, 0, 3, 1, 2, 0, 4};
    return colourType >= 0 && colourType < 7 ? k[colourType] : 1;
}

// Picks the neighbour closest to a + b - c, with ties going to a, then b. A decoder repeats this
// choice, so the order of the tests is fixed. For a = 10, b = 20, c = 15 the distances are 5, 5
// and 0, which gives 15.
uint8_t paeth(int a, int b, int c)
{
    int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return uint8_t(pa <= pb && pa <= pc ? a : (pb <= pc ? b : c));
}

// Appends one filtered row (filter byte first) of raw bytes.
void filterRow(IF_Bytes& out, const uint8_t* row, const uint8_t* prev, int64_t n, int bpp, int filter)
{
    out.push_back(uint8_t(filter));
    for (int64_t i = 0; i < n; i++) {
        // Neighbours are unfiltered bytes, with a and c one whole pixel back; those outside the
        // image or pass count as 0.
        int a = i >= bpp ? row[i - bpp] : 0, b = prev ? prev[i] : 0, c = (i >= bpp && prev) ? prev[i - bpp] : 0;
        int v = row[i];
        switch (filter) {
        case 1: v -= a; break;
        case 2: v -= b; break;
        // The sum is taken in int, so 200 + 100 gives 150 instead of wrapping at 8 bits first.
        case 3: v -= (a + b) / 2; break;
        case 4: v -= paeth(a, b, c); break;
        default: break;
        }
        // The difference wraps modulo 256: 5 - 10 is stored as 251, and adding 10 again gives 5.
        out.push_back(uint8_t(v));
    }
}

} // namespace

void IF_pngChunk(IF_Bytes& out, const char* type, const IF_Bytes& data)
{
    put32(out, uint32_t(data.size()));
    // The CRC covers the type and the data but not the length, so it starts after the four length
    // bytes.
    size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    uint32_t crc = uint32_t(crc32(0, out.data() + start, uInt(out.size() - start)));
    put32(out, crc);
}

IF_Bytes IF_pngSignature()
{
    return {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
}

IF_Bytes IF_ihdr(uint32_t width, uint32_t height, int depth, int colourType, int interlace)
{
    IF_Bytes d;
    put32(d, width);
    put32(d, height);
    d.push_back(uint8_t(depth));
    d.push_back(uint8_t(colourType));
    // The two zeros are the compression and filter methods, for which PNG defines only 0.
    d.push_back(0);
    d.push_back(0);
    d.push_back(uint8_t(interlace));
    return d;
}

// Widened before multiplying so that large widths do not overflow. 13 one-bit grey pixels give (13
// + 7) / 8 = 2 bytes.
int64_t IF_pngRowBytes(int32_t width, int depth, int colourType)
{
    return (int64_t(width) * depth * samplesOf(colourType) + 7) / 8;
}

IF_Bytes IF_pngScanlines(const IF_PngSpec& s)
{
    IF_Bytes out;
    int bits = s.depth * samplesOf(s.colourType);
    // Pixels smaller than a byte use a distance of 1 in the filters, as PNG requires.
    int bpp = bits >= 8 ? bits / 8 : 1;
    int64_t rowBytes = IF_pngRowBytes(s.width, s.depth, s.colourType);
    // Runs on from row to row and across Adam7 passes, so even passes of one row get different
    // filters.
    int filter = 0;
    if (!s.interlace) {
        for (int32_t y = 0; y < s.height; y++) {
            const uint8_t* row = s.pixels.data() + y * rowBytes;
            filterRow(out, row, y ? row - rowBytes : nullptr, rowBytes, bpp, s.filterCycle ? filter : 0);
            filter = (filter + 1) % 5;
        }
        return out;
    }
    static const int px[7] = {0, 4, 0, 2, 0, 1, 0}, py[7] = {0, 0, 4, 0, 2, 0, 1};
    static const int dx[7] = {8, 8, 4, 4, 2, 2, 1}, dy[7] = {8, 8, 8, 4, 4, 2, 2};
    for (int p = 0; p < 7; p++) {
        // Each pass is filtered as an image of its own, so its first row has no row above.
        IF_Bytes prev;
        for (int32_t y = py[p]; y < s.height; y += dy[p]) {
            IF_Bytes row;
            // Pixels are copied as whole bytes, which is why interlacing here needs a depth of 8
            // or more.
            for (int32_t x = px[p]; x < s.width; x += dx[p])
                row.insert(row.end(), s.pixels.begin() + y * rowBytes + x * bpp,
                           s.pixels.begin() + y * rowBytes + (x + 1) * bpp);
            // A pass without columns writes nothing, not even filter bytes: at width 3 the pass
            // starting at x = 4 is skipped.
            if (row.empty())
                break;
            filterRow(out, row.data(), prev.empty() ? nullptr : prev.data(), int64_t(row.size()), bpp,
                      s.filterCycle ? filter : 0);
            filter = (filter + 1) % 5;
            prev = row;
        }
    }
    return out;
}

IF_Bytes IF_zlib(const IF_Bytes& raw, int level)
{
    z_stream z{};
    int strategy = Z_DEFAULT_STRATEGY;
    if (level == -2) {
        level = 6;
        strategy = Z_FIXED;
    }
    deflateInit2(&z, level, Z_DEFLATED, 15, 8, strategy);
    // Room for the worst case, so that the single deflate call with Z_FINISH can end the stream;
    // the vector is cut to the real length afterwards.
    IF_Bytes out(deflateBound(&z, uLong(raw.size())) + 64);
    z.next_in = const_cast<Bytef*>(raw.data());
    z.avail_in = uInt(raw.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

IF_Bytes IF_png(const IF_PngSpec& s)
{
    IF_Bytes out = IF_pngSignature();
    IF_pngChunk(out, "IHDR", IF_ihdr(uint32_t(s.width), uint32_t(s.height), s.depth, s.colourType, s.interlace));
    // PNG wants the palette before tRNS and both before the first IDAT.
    if (!s.palette.empty())
        IF_pngChunk(out, "PLTE", s.palette);
    if (!s.trns.empty())
        IF_pngChunk(out, "tRNS", s.trns);
    IF_Bytes z = IF_zlib(IF_pngScanlines(s), s.level);
    size_t parts = size_t(s.idatParts > 0 ? s.idatParts : 1);
    // Rounded up, so 10 bytes in 4 parts become 3, 3, 3 and 1. Very short streams can give fewer
    // chunks than asked for: 5 bytes in 4 parts make 2, 2 and 1.
    size_t step = (z.size() + parts - 1) / parts;
    for (size_t at = 0; at < z.size(); at += step)
        IF_pngChunk(out, "IDAT", IF_Bytes(z.begin() + at, z.begin() + std::min(z.size(), at + step)));
    IF_pngChunk(out, "IEND", {});
    return out;
}

IF_Bytes IF_patternPixels(int32_t width, int32_t height, int depth, int colourType, uint32_t seed)
{
    IF_Bytes out(size_t(IF_pngRowBytes(width, depth, colourType) * height));
    uint32_t state = seed * 2654435761u + 1;
    for (auto& b : out) {
        state = state * 1103515245u + 12345u;
        // Takes bits 16 to 23, because the low bits of such a generator repeat after short
        // periods.
        b = uint8_t(state >> 16);
    }
    return out;
}

IF_Bytes IF_libpngDecode(const IF_Bytes& file, int32_t* width, int32_t* height)
{
    struct Reader {
        const IF_Bytes* file;
        size_t at;
    } reader{&file, 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    IF_Bytes rgba;
    // libpng errors, including the "cut" raised by the read callback, jump back here and end in an
    // empty result with width and height left as they were.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return {};
    }
    png_set_read_fn(png, &reader, [](png_structp p, png_bytep data, png_size_t n) {
        auto* r = static_cast<Reader*>(png_get_io_ptr(p));
        if (r->at + n > r->file->size())
            png_error(p, "cut");
        std::memcpy(data, r->file->data() + r->at, n);
        r->at += n;
    });
    png_read_info(png, info);
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    // Must follow the transformations above, since it makes libpng's row layout the 4 bytes per
    // pixel that the buffer is sized for.
    png_read_update_info(png, info);
    uint32_t w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    rgba.resize(size_t(w) * h * 4);
    std::vector<png_bytep> rows(h);
    for (uint32_t y = 0; y < h; y++)
        rows[y] = rgba.data() + size_t(y) * w * 4;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    *width = int32_t(w);
    *height = int32_t(h);
    return rgba;
}

IF_Bytes IF_gif(int32_t screenWidth, int32_t screenHeight, const std::vector<uint8_t>& paletteRgb,
                const std::vector<IF_GifImage>& images, bool withPalette)
{
    IF_Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, [](GifFileType* g, const GifByteType* data, int n) {
        auto* o = static_cast<IF_Bytes*>(g->UserData);
        o->insert(o->end(), data, data + n);
        return n;
    }, &error);
    int colours = int(paletteRgb.size() / 3);
    // giflib takes only colour maps whose size is a power of two, so 5 colours get a map of 8.
    int size = 2;
    while (size < colours)
        size *= 2;
    ColorMapObject* map = nullptr;
    if (withPalette) {
        map = GifMakeMapObject(size, nullptr);
        for (int i = 0; i < colours; i++) {
            map->Colors[i].Red = paletteRgb[size_t(i) * 3];
            map->Colors[i].Green = paletteRgb[size_t(i) * 3 + 1];
            map->Colors[i].Blue = paletteRgb[size_t(i) * 3 + 2];
        }
    }
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, screenWidth, screenHeight, 8, 0, map);
    for (const IF_GifImage& image : images) {
        if (image.transparentIndex >= 0) {
            // Flag byte with the transparency bit, two bytes of delay, then the transparent index.
            GifByteType gce[4] = {1, 0, 0, GifByteType(image.transparentIndex)};
            EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, gce);
        }
        EGifPutImageDesc(gif, image.left, image.top, image.width, image.height, image.interlace, nullptr);
        // giflib writes interlaced lines in pass order: hand them over in that order.
        std::vector<int32_t> order;
        if (image.interlace) {
            // First row and step of the four GIF passes: 8 rows come out as 0, 4, 2, 6, 1, 3, 5,
            // 7.
            static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
            for (int p = 0; p < 4; p++)
                for (int32_t y = start[p]; y < image.height; y += step[p])
                    order.push_back(y);
        } else {
            for (int32_t y = 0; y < image.height; y++)
                order.push_back(y);
        }
        for (int32_t y : order)
            EGifPutLine(gif, const_cast<GifPixelType*>(image.indices.data() + size_t(y) * image.width), image.width);
    }
    // Closing writes the trailer, so the bytes are complete only after this call.
    EGifCloseFile(gif, &error);
    if (map)
        GifFreeMapObject(map);
    return out;
}

IF_Bytes IF_qtImage(const char* format, int32_t width, int32_t height, const std::vector<uint32_t>& argb)
{
    QImage image(width, height, QImage::Format_ARGB32);
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++)
            image.setPixel(x, y, argb[size_t(y) * width + x]);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (std::strcmp(format, "jpeg") == 0)
        writer.setQuality(100);
    // Only ICO keeps its alpha; the other formats are written from a copy without it.
    writer.write(std::strcmp(format, "ico") == 0 ? image : image.convertToFormat(QImage::Format_RGB32));
    return IF_Bytes(bytes.begin(), bytes.end());
}
