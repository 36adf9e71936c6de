// Image files decoded with QImageReader.
#include "platform/image.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include <climits>

namespace {

// The reader's own allocation limit in MiB: the largest image the limits allow, 4 bytes a pixel.
constexpr int kAllocationLimitMb = int((PIMG_MAX_PIXELS * 4) >> 20);

// Gives the QImageReader format name for a kind. GIF and unknown content both give null, which is
// how PIMG_decode refuses them before it builds a reader.
const char* formatOf(int32_t kind)
{
    switch (kind) {
    case PIMG_KIND_PNG:
        return "png";
    case PIMG_KIND_JPEG:
        return "jpeg";
    case PIMG_KIND_BMP:
        return "bmp";
    case PIMG_KIND_ICO:
        return "ico";
    default:
        return nullptr;
    }
}

void setCause(const char** cause, const char* text)
{
    if (cause)
        *cause = text;
}

} // namespace

// Only the leading bytes are compared, and a length check stands before each index so that a short
// block is not read past its end. A match does not mean that the rest decodes.
int32_t PIMG_kindOf(const uint8_t* data, int64_t size)
{
    if (!data || size < 2)
        return PIMG_KIND_UNKNOWN;
    static const uint8_t kPng[6] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A};
    if (size >= 6) {
        bool png = true;
        for (int i = 0; i < 6; i++)
            png = png && data[i] == kPng[i];
        if (png)
            return PIMG_KIND_PNG;
    }
    if (size >= 3 && data[0] == 'G' && data[1] == 'I' && data[2] == 'F')
        return PIMG_KIND_GIF;
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
        return PIMG_KIND_JPEG;
    if (data[0] == 'B' && data[1] == 'M')
        return PIMG_KIND_BMP;
    // An icon header is a reserved word 0, type 1 and an entry count, little-endian. 00 00 01 00
    // 02 00 is an icon with two entries; a count of 0 gives unknown.
    if (size >= 6 && data[0] == 0 && data[1] == 0 && data[2] == 1 && data[3] == 0 && (data[4] | data[5]) != 0)
        return PIMG_KIND_ICO;
    return PIMG_KIND_UNKNOWN;
}

// The sides are tested first, so the 64-bit product cannot overflow. 4096 x 4096 is exactly 2^24
// pixels and passes; 16384 x 1025 has both sides in range but is refused.
int PIMG_sizeAllowed(int64_t width, int64_t height)
{
    return width >= 1 && height >= 1 && width <= PIMG_MAX_SIDE && height <= PIMG_MAX_SIDE &&
           width * height <= PIMG_MAX_PIXELS;
}

int32_t PIMG_decode(const uint8_t* data, int64_t size, QImage* image, int32_t* kindOut, int32_t* widthOut,
                    int32_t* heightOut, const char** cause)
{
    // The outputs are cleared before the first return, so a failure leaves no values of an earlier
    // call behind.
    if (image)
        *image = QImage();
    if (widthOut)
        *widthOut = 0;
    if (heightOut)
        *heightOut = 0;
    int32_t kind = PIMG_kindOf(data, size);
    if (kindOut)
        *kindOut = kind;
    const char* format = formatOf(kind);
    if (!format || !image) {
        setCause(cause, "unknown image format");
        return PIMG_UNKNOWN;
    }
    // The byte array below is built with an int length.
    if (size > INT_MAX) {
        setCause(cause, "file too large");
        return PIMG_TOO_LARGE;
    }
    QImageReader::setAllocationLimit(kAllocationLimitMb);
    // Wraps the caller's block without copying it, so data must stay valid until this function
    // returns.
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setDecideFormatFromContent(false);
    // Orientation tags are not applied, so the pixels keep the stored width and height that size()
    // reports.
    reader.setAutoTransform(false);
    QSize dimensions = reader.size();
    if (!dimensions.isValid()) {
        setCause(cause, "image header unreadable");
        return PIMG_FAILED;
    }
    if (widthOut)
        *widthOut = dimensions.width();
    if (heightOut)
        *heightOut = dimensions.height();
    if (!PIMG_sizeAllowed(dimensions.width(), dimensions.height())) {
        setCause(cause, "image too large");
        return PIMG_TOO_LARGE;
    }
    QImage decoded;
    if (!reader.read(&decoded) || decoded.isNull()) {
        setCause(cause, "image data unreadable");
        return PIMG_FAILED;
    }
    // A decoder may deliver another size than its header said (ICO picks an entry): check again.
    if (!PIMG_sizeAllowed(decoded.width(), decoded.height())) {
        if (widthOut)
            *widthOut = decoded.width();
        if (heightOut)
            *heightOut = decoded.height();
        setCause(cause, "image too large");
        return PIMG_TOO_LARGE;
    }
    if (widthOut)
        *widthOut = decoded.width();
    if (heightOut)
        *heightOut = decoded.height();
    *image = decoded.convertToFormat(decoded.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    // convertToFormat gives a null image when memory runs out, so *image is already null as a
    // failure requires.
    if (image->isNull()) {
        setCause(cause, "out of memory");
        return PIMG_FAILED;
    }
    return PIMG_OK;
}
