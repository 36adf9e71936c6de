// The platform image reader (QImageReader on a memory block): PNG, JPEG, BMP and ICO by content.
// Promises: no crash; a decoded image lies inside the limits and has the size it reports.
#include "fuzz/support/fuzz_support.h"
#include "platform/image.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FZ_reset();
    QImage image;
    int32_t kind = 0, width = 0, height = 0;
    const char* cause = nullptr;
    int32_t rc = PIMG_decode(data, int64_t(size), &image, &kind, &width, &height, &cause);
    if (rc == PIMG_OK) {
        if (image.isNull() || !PIMG_sizeAllowed(image.width(), image.height()))
            FZ_fail("decoded image outside the limits");
        if (image.width() != width || image.height() != height)
            FZ_fail("reported size differs from the image");
    } else if (!image.isNull() || !cause) {
        FZ_fail("failure without its cause, or with an image");
    }
    return 0;
}

namespace {

std::string written(const char* format, int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            image.setPixel(x, y, qRgba(x * 40, y * 40, 128, 100 + x));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, format).write(image);
    return std::string(bytes.begin(), bytes.end());
}

} // namespace

FZ_SEEDS
{
    FZ_reset();
    FZ_seed("png", written("png", 5, 4));
    FZ_seed("jpeg", written("jpeg", 8, 8));
    FZ_seed("bmp", written("bmp", 3, 5));
    FZ_seed("ico", written("ico", 16, 16));
}
