// TEQ page file reader (TeqIF_).
#include "engine/teq/teqif.h"

#include "engine/objects/ob.h"
#include "engine/painters/mp.h"
#include "engine/painters/shapes.h"
#include "engine/values/kp.h"
#include "engine/values/nm.h"
#include "engine/values/ppo.h"
#include "engine/values/tcr.h"
#include "engine/view/load.h"
#include "engine/view/vm.h"
#include "graphics/draw.h"
#include "graphics/font.h"
#include "graphics/gw.h"
#include "platform/window.h"
#include "runtime/err.h"
#include "runtime/fs.h"
#include "runtime/log.h"
#include "runtime/mem.h"

#include <cstring>

namespace {

// The single reader state, shared by the functions here and handed out by TeqIF_state(). teq_errno
// in it is sticky: the readers set it but do not clear it, and TeqIF_parse() resets it at its
// start.
TeqReaderState s_state = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, TEQIF_LOAD_PAGE, nullptr, nullptr};
// Receives the template and the stream for element 23. TeqIF_setPainterLoader() can replace it,
// and it is never null because a null argument puts MP_loadPainter back.
TeqIF_PainterLoader s_painterLoader = MP_loadPainter;

// Font names: element 11 keeps 31 characters, element 32 reads 32.
#define TEQIF_FONT_NAME_SIZE 33
// Buffer of a process-value name given by start and length.
#define TEQIF_REGISTER_NAME_SIZE 256

// Converts with clamping, since casting a float outside the int16_t range is undefined in C++.
// 40000.0 gives 32767 and -12.7 gives -12.
int16_t saturate16(float value)
{
    // NaN is the one value that differs from itself. It would slip past both range tests below and
    // reach the cast.
    if (!(value == value))
        return 0;
    if (value >= 32767.0f)
        return 32767;
    if (value <= -32768.0f)
        return -32768;
    return static_cast<int16_t>(value); // truncated towards zero
}

int16_t saturate16(int32_t value)
{
    if (value > 32767)
        return 32767;
    if (value < -32768)
        return -32768;
    return static_cast<int16_t>(value);
}

float factorX()
{
    return VM_view()->displayFactorX;
}

float factorY()
{
    return VM_view()->displayFactorY;
}

// Multiplies a coordinate or size by a display factor, dropping the fraction towards zero: 5 at
// 1.5 is 7.5 and becomes 7, -5 becomes -7. Factor 1 returns the value untouched without a trip
// through float.
int16_t scaled(int16_t value, float factor)
{
    if (factor == 1.0f)
        return value;
    return saturate16(static_cast<float>(value) * factor);
}

// Selects the byte layout of points and text items. It depends on editorVersion, so the version
// must be read from the stream before either of them.
int isNewCoding()
{
    return s_state.editorVersion > TEQIF_OLD_VERSION_MAX;
}

int initContainerLoading()
{
    return VM_isInitContainerLoading();
}

// Reads n characters and drops them; returns the count read (fewer at the end of the stream).
int32_t skipQuietly(int32_t stream, int32_t n)
{
    int32_t i = 0;
    for (; i < n; i++)
        if (FS_readChar(stream) < 0)
            break;
    return i;
}

// Reads count bytes into value (big-endian); 0 when the stream ends first.
int readBigEndian(int32_t stream, int count, uint32_t* value)
{
    // Collects into a local so that the caller's value stays untouched when the stream ends early.
    // The bytes 01 2C give 300; count may be at most 4, the width of the accumulator.
    uint32_t v = 0;
    for (int i = 0; i < count; i++) {
        int32_t c = FS_readChar(stream);
        if (c < 0)
            return 0;
        v = (v << 8) | (static_cast<uint32_t>(c) & 0xFF);
    }
    *value = v;
    return 1;
}

// ---- Page size, background and fitting ----

// The size the page is fitted to: the screen in full-screen mode, else the view's client area as
// the view last published it.
void viewSize(int32_t* width, int32_t* height)
{
    const GraphicsState* g = GW_state();
    if (g->fullScreen.load()) {
        *width = g->screenWidth;
        *height = g->screenHeight;
    } else {
        PW_clientSize(width, height);
    }
}

// Picks the display factors from currentScaleFactor and changes width and height to match. A
// positive mode leaves everything as it is, 0 fits the page with its proportions kept, and -1
// stretches each axis on its own. Other negative modes change nothing.
void fitPage(int16_t* width, int16_t* height)
{
    float mode = VM_view()->currentScaleFactor;
    if (mode > 0.0f)
        return;
    int32_t vw = 0;
    int32_t vh = 0;
    viewSize(&vw, &vh);
    // A page or view without area gives no usable factor: the page stays unscaled.
    if (*width <= 0 || *height <= 0 || vw <= 0 || vh <= 0)
        return;
    float fx = static_cast<float>(vw) / static_cast<float>(*width);
    float fy = static_cast<float>(vh) / static_cast<float>(*height);
    ViewState* v = VM_view();
    if (mode == 0.0f) {
        // The smaller factor keeps both sides inside the view. A page of 800 x 600 in a view of
        // 1600 x 900 gives 2.0 and 1.5, so 1.5 is used and the page becomes 1200 x 900.
        float f = fx < fy ? fx : fy;
        v->displayFactorX = f;
        v->displayFactorY = f;
        *width = saturate16(static_cast<float>(*width) * f);
        *height = saturate16(static_cast<float>(*height) * f);
    } else if (mode == -1.0f) {
        v->displayFactorX = fx;
        v->displayFactorY = fy;
        *width = saturate16(vw);
        *height = saturate16(vh);
    }
}

// Handles element 16. For a full page load it also sets the display factors that
// TeqIF_readPoint(), line widths and font heights use from then on, so whatever is read before
// this element is scaled with the factors in force earlier.
void readPageSize(int32_t stream)
{
    int16_t width = 0;
    int16_t height = 0;
    // The raw reader is needed here: the scaled one would apply the factors left by the previous
    // page, which are only reset below.
    if (TeqIF_readPointRaw(stream, &width, &height) == 0)
        return;
    // True for a page that owns the view. A page read while an init container is loading keeps the
    // current factors and does not replace the nominal size.
    int page = s_state.loadMode == TEQIF_LOAD_PAGE && !initContainerLoading();
    ViewState* v = VM_view();
    if (page) {
        v->displayFactorX = 1.0f;
        v->displayFactorY = 1.0f;
    }
    int16_t rawWidth = width;
    int16_t rawHeight = height;
    width = scaled(width, factorX());
    height = scaled(height, factorY());

    if (s_state.loadMode == TEQIF_LOAD_DIALOG) {
        s_state.dialogWidth = width;
        s_state.dialogHeight = height;
        s_state.dialogOffsetX = 0;
        s_state.dialogOffsetY = 0;
        // A keypad is placed at the position KP_position() reports, so its offset is scaled like
        // the size. Other dialogs keep the offset 0, 0.
        if (v->dialogKind == TEQIF_DIALOG_KEYPAD) {
            s_state.keypadWidth = width;
            s_state.keypadHeight = height;
            int16_t kx = 0;
            int16_t ky = 0;
            KP_position(&kx, &ky);
            s_state.dialogOffsetX = scaled(kx, factorX());
            s_state.dialogOffsetY = scaled(ky, factorY());
        }
        int32_t right = s_state.dialogOffsetX + width;
        int32_t bottom = s_state.dialogOffsetY + height;
        int32_t pageWidth = GW_state()->pageWidth;
        int32_t pageHeight = GW_state()->pageHeight;
        // The drawing area only grows here, each axis separately. With a page 800 wide, a keypad
        // at x 700 that is 200 wide needs 900, while a sufficient height stays as it was.
        if (right > pageWidth || bottom > pageHeight) {
            DRAW_setScreenSize(right > pageWidth ? saturate16(right) : pageWidth,
                               bottom > pageHeight ? saturate16(bottom) : pageHeight);
        }
        return;
    }
    if (s_state.loadMode != TEQIF_LOAD_PAGE)
        return;
    if (page) {
        // The nominal size is kept unscaled, before fitPage() changes width and height.
        s_state.pageNominalWidth = rawWidth;
        s_state.pageNominalHeight = rawHeight;
        fitPage(&width, &height);
    }
    DRAW_setScreenSize(width, height);
}

void readBackground(int32_t stream)
{
    int32_t colour = TeqIF_readRgb(stream);
    // The colour occupies 24 bits, so a negative value can only mean that the stream ended.
    if (colour < 0)
        return;
    if (s_state.loadMode == TEQIF_LOAD_PAGE) {
        if (!initContainerLoading())
            DRAW_setBackground(colour);
    } else if (s_state.loadMode == TEQIF_LOAD_DIALOG) {
        // A dialog paints its background as a rectangle of its own size instead of changing the
        // page background. That size comes from element 16 and is 0 x 0 until then, so the size
        // has to come before the colour in the stream.
        int32_t pageWidth = GW_state()->pageWidth;
        int32_t pageHeight = GW_state()->pageHeight;
        DRAW_setScreenSize(pageWidth > s_state.dialogWidth ? pageWidth : s_state.dialogWidth,
                           pageHeight > s_state.dialogHeight ? pageHeight : s_state.dialogHeight);
        XRectangleP_create(0, 0, s_state.dialogWidth, s_state.dialogHeight, static_cast<uint32_t>(colour),
                           static_cast<uint32_t>(colour));
    }
}

// Scales a non-zero width by the smaller display factor and keeps it between 1 and 255, the most
// the template's byte can hold. Width 3 at 0.5 becomes 1, and width 1 at 0.5 would become 0 and is
// raised to 1. A stored width of 0 stays 0.
void readLineWidth(int32_t stream)
{
    int32_t w = FS_readChar(stream);
    if (w < 0)
        return;
    if (w > 0) {
        float fx = factorX();
        float fy = factorY();
        float f = fx < fy ? fx : fy;
        if (f != 1.0f) {
            float product = static_cast<float>(w) * f;
            w = product >= 255.0f ? 255 : static_cast<int32_t>(product);
            if (w <= 0)
                w = 1;
        }
    }
    s_state.pageTemplate->lineWidth = static_cast<uint8_t>(w);
}

// Consumes points without using them. It has to go through the point reader because the number of
// bytes per point varies with the coding.
void skipPoints(int32_t stream, int32_t count)
{
    int16_t x = 0;
    int16_t y = 0;
    for (int32_t i = 0; i < count; i++)
        if (TeqIF_readPoint(stream, &x, &y) == 0)
            return;
}

// One element after its code.
void readElement(int32_t stream, int32_t code)
{
    // Elements carry no overall length, so each case must consume exactly its own data, even when
    // nothing is done with it. One byte too many or too few and the next data byte would be taken
    // for an element code. Attribute elements change the template, which element 23 later passes
    // to the painter loader.
    PageObject* t = s_state.pageTemplate;
    int32_t colour = 0;
    switch (code) {
    case 1:
        t->flags = static_cast<uint8_t>(t->flags & ~0x02);
        break;
    case 2:
        t->flags = static_cast<uint8_t>(t->flags | 0x02);
        break;
    case 3:
        if ((colour = TeqIF_readRgb(stream)) >= 0)
            t->lineColour = static_cast<uint32_t>(colour);
        break;
    case 4:
        t->flags = static_cast<uint8_t>(t->flags & ~0x01);
        break;
    case 5:
        t->flags = static_cast<uint8_t>(t->flags | 0x01);
        break;
    case 6:
        if ((colour = TeqIF_readRgb(stream)) >= 0)
            t->fillColour = static_cast<uint32_t>(colour);
        break;
    case 7:
    case 8:
    case 10:
        skipPoints(stream, 2);
        break;
    case 9: {
        // Only the low 16 bits count, which keeps the loop between 0 and 65535 points and rules
        // out a negative count.
        uint32_t count = static_cast<uint32_t>(TeqIF_readInt32(stream)) & 0xFFFF;
        skipPoints(stream, static_cast<int32_t>(count));
        break;
    }
    case 11:
    case 32: {
        FontEntry* font = TeqIF_readFont(stream, code);
        // A font that could not be read or found leaves the template's previous font in force.
        if (font)
            t->font = font;
        break;
    }
    case 12:
    case 13:
        skipPoints(stream, 1);
        TeqIF_skipString(stream);
        break;
    case 14:
    case 15:
    case 17:
    case 18:
    case 19:
        skipPoints(stream, 2);
        TeqIF_skipString(stream);
        break;
    case 16:
        readPageSize(stream);
        break;
    case 20:
        skipPoints(stream, 2);
        skipQuietly(stream, 8);
        skipPoints(stream, 2);
        break;
    case 21:
        break;
    case 22:
        readBackground(stream);
        break;
    case 23:
        s_painterLoader(t, stream);
        break;
    case 24:
        skipPoints(stream, 3);
        TeqIF_skipString(stream);
        break;
    case 25:
        skipPoints(stream, 2);
        skipQuietly(stream, 2);
        TeqIF_skipString(stream);
        break;
    case 27:
        VM_readLayerName(stream);
        break;
    case 30: {
        int32_t style = FS_readChar(stream);
        if (style >= 0)
            t->lineStyle = static_cast<uint8_t>(style);
        break;
    }
    case 31:
        readLineWidth(stream);
        break;
    case 33:
        skipQuietly(stream, 2);
        break;
    case 34:
        skipPoints(stream, 1);
        TeqIF_skipUtf(stream);
        break;
    case 35:
        // The end element must be followed by the byte 0xFF. Either result differs from TEQIF_OK
        // and therefore stops the loop in TeqIF_parse(), which then turns TEQIF_END_SEEN into
        // success for the newer coding.
        s_state.teq_errno = FS_readChar(stream) == 0xFF ? TEQIF_END_SEEN : TEQIF_ERR_BAD_END;
        break;
    case 36:
        if (TeqIF_skipExtBlock(stream) != 0)
            s_state.teq_errno = TEQIF_ERR_FORMAT;
        break;
    default:
        // Without a known layout there is no way to tell where the next element starts, so reading
        // stops here.
        LOG_printInt(1, "Parsing TEQ file failed,\n unknown element: H'%.2X\n", code);
        s_state.teq_errno = TEQIF_ERR_FORMAT;
        break;
    }
}

} // namespace

TeqReaderState* TeqIF_state()
{
    return &s_state;
}

void TeqIF_setPainterLoader(TeqIF_PainterLoader loader)
{
    s_painterLoader = loader ? loader : MP_loadPainter;
}

// Creates the attribute set that applies until elements change it: white fill, black line of width
// 1, no font, and flags 7, which includes the bits 0x01 and 0x02 that elements 1, 2, 4 and 5 clear
// and set. Returns null when the allocation fails.
PageObject* OB_NewTemplate()
{
    PageObject* t = static_cast<PageObject*>(MU_alloc(sizeof(PageObject)));
    if (!t)
        return nullptr;
    t->id = -1;
    t->fillColour = 0xFFFFFF;
    t->lineColour = 0;
    t->font = nullptr;
    t->stationId = 0;
    t->flags = 7;
    t->lineStyle = 0;
    t->lineWidth = 1;
    return t;
}

// Reads the version, then one element after another until an error, the end element or the end of
// the stream. Returns 0 on success and -1 otherwise. loadMode and teqPath are not reset here, so
// the caller must have set them.
int TeqIF_parse(int32_t stream)
{
    const char* path = s_state.teqPath ? s_state.teqPath : "";
    s_state.teq_errno = TEQIF_OK;
    s_state.dialogOffsetX = 0;
    s_state.dialogOffsetY = 0;
    s_state.dialogWidth = 0;
    s_state.dialogHeight = 0;

    int32_t version = TeqIF_readVarInt(stream);
    // Stored before any element is read, since isNewCoding() decides from it how points are laid
    // out.
    s_state.editorVersion = version;
    if (version < 99 || version > 255) {
        if (version == -1) {
            LOG_printStr(1, "TEQ file is empty, \"%s\"\n", path);
        } else {
            LOG_printInt(1, "Parsing TEQ file failed,\n invalid editor version: %d\n", version);
            if (s_state.teq_errno != TEQIF_OK)
                LOG_printInt(0, " teq_errno: %d\n", s_state.teq_errno);
        }
        return -1;
    }
    s_state.pageTemplate = OB_NewTemplate();
    if (!s_state.pageTemplate)
        return -1;
    s_state.parsing = 1;
    // Running out of bytes at an element code leaves the loop with teq_errno still TEQIF_OK. The
    // check after the loop decides whether that is acceptable.
    do {
        int32_t code = FS_readChar(stream);
        if (code < 0)
            break;
        readElement(stream, code);
    } while (s_state.teq_errno == TEQIF_OK);
    s_state.parsing = 0;

    // Files in the newer coding must close with element 35, so a stream that merely runs out
    // counts as cut off. Older files may simply end.
    if (version > TEQIF_OLD_VERSION_MAX) {
        if (s_state.teq_errno == TEQIF_END_SEEN)
            s_state.teq_errno = TEQIF_OK;
        else if (s_state.teq_errno == TEQIF_OK)
            s_state.teq_errno = TEQIF_ERR_NO_END;
    }
    if (s_state.teq_errno != TEQIF_OK) {
        ERR_printf(s_state.teq_errno, "Failed to load TEQ file:\n %s\n", path);
        return -1;
    }
    return 0;
}

// ---- Primitive readers ----

int32_t TeqIF_readByte(int32_t stream)
{
    return FS_readChar(stream);
}

// Reads an integer of variable length. The leading one bits of the first byte give the number of
// further bytes, and its remaining bits are the top of the value: 2C is 44, and 81 2C is (1 << 8)
// + 0x2C = 300. A lone FF means -1. At the end of the stream the result is 0 with teq_errno set,
// so a caller that must tell this from a real 0 has to look at teq_errno.
int32_t TeqIF_readVarInt(int32_t stream)
{
    int32_t first = FS_readChar(stream);
    if (first < 0) {
        s_state.teq_errno = TEQIF_ERR_EOF;
        return 0;
    }
    uint32_t f = static_cast<uint32_t>(first) & 0xFF;
    if (f == 0xFF)
        return -1;
    int more = 0;
    uint32_t high = 0;
    if ((f & 0x80) == 0)
        return static_cast<int32_t>(f);
    if ((f & 0xC0) == 0x80) {
        more = 1;
        high = f & 0x3F;
    } else if ((f & 0xE0) == 0xC0) {
        more = 2;
        high = f & 0x1F;
    } else if ((f & 0xF0) == 0xE0) {
        more = 3;
        high = f & 0x0F;
    } else if ((f & 0xF8) == 0xF0) {
        more = 4;
    } else {
        // 11111xxx other than 0xFF: one further byte, value 0.
        if (FS_readChar(stream) < 0)
            s_state.teq_errno = TEQIF_ERR_EOF;
        return 0;
    }
    uint32_t low = 0;
    if (!readBigEndian(stream, more, &low)) {
        s_state.teq_errno = TEQIF_ERR_EOF;
        return 0;
    }
    // With four further bytes these are the whole 32-bit value, and the low bits of the first byte
    // are ignored. It needs its own return because shifting a 32-bit value by 32 is undefined.
    if (more == 4)
        return static_cast<int32_t>(low);
    return static_cast<int32_t>((high << (8 * more)) + low);
}

// Returns 0 when fewer than four bytes remain and leaves teq_errno alone, so the caller cannot
// tell this from a stored 0.
int32_t TeqIF_readInt32(int32_t stream)
{
    uint32_t value = 0;
    if (!readBigEndian(stream, 4, &value))
        return 0;
    return static_cast<int32_t>(value);
}

// The stream holds red, green, blue; the result has red in the lowest byte. FF 80 00 becomes
// 0x0080FF. Returns -1 when the stream ends first, which no 24-bit colour can equal.
int32_t TeqIF_readRgb(int32_t stream)
{
    uint32_t rgb = 0;
    if (!readBigEndian(stream, 3, &rgb))
        return -1;
    uint32_t r = (rgb >> 16) & 0xFF;
    uint32_t g = (rgb >> 8) & 0xFF;
    uint32_t b = rgb & 0xFF;
    return static_cast<int32_t>(r | (g << 8) | (b << 16));
}

// Reads a point in file units and returns the number of bytes used, or 0 when the stream ends
// inside it, in which case x and y are not written. TeqIF_readPoint() adds the scaling.
int32_t TeqIF_readPointRaw(int32_t stream, int16_t* x, int16_t* y)
{
    // The older coding packs two 11-bit values into three bytes, x above y, so each runs from 0 to
    // 2047. The bytes 03 20 32 give x 100 and y 50.
    if (!isNewCoding()) {
        uint32_t v = 0;
        if (!readBigEndian(stream, 3, &v))
            return 0;
        *x = static_cast<int16_t>((v >> 11) & 0x7FF);
        *y = static_cast<int16_t>(v & 0x7FF);
        return 3;
    }
    int32_t first = FS_readChar(stream);
    if (first < 0)
        return 0;
    uint32_t f = static_cast<uint32_t>(first) & 0xFF;
    // Bit 0x40 marks the wide form with 15 bits per coordinate, spread over the byte borders. 41
    // F4 01 F4 gives x = 512 + 488 = 1000 and y = 256 + 244 = 500.
    if (f & 0x40) {
        uint32_t rest = 0;
        if (!readBigEndian(stream, 3, &rest))
            return 0;
        uint32_t b1 = (rest >> 16) & 0xFF;
        uint32_t b2 = (rest >> 8) & 0xFF;
        uint32_t b3 = rest & 0xFF;
        int32_t bytes = 4;
        // Bit 0x80 adds two bytes to the wide form. Their content is not used, but they must be
        // consumed to keep the stream in step.
        if (f & 0x80) {
            if (skipQuietly(stream, 2) != 2)
                return 0;
            bytes = 6;
        }
        *x = static_cast<int16_t>(((f & 0x3F) << 9) | (b1 << 1) | (b2 >> 7));
        *y = static_cast<int16_t>(((b2 & 0x7F) << 8) | b3);
        return bytes;
    }
    uint32_t rest = 0;
    if (!readBigEndian(stream, 2, &rest))
        return 0;
    uint32_t v = ((f & 0x3F) << 16) | rest;
    int32_t px = static_cast<int32_t>((v >> 11) & 0x7FF);
    int32_t py = static_cast<int32_t>(v & 0x7FF);
    int32_t bytes = 3;
    // In the short form bit 0x80 adds one byte per axis: seven more high bits and a sign in the
    // top bit. With low bits 5 and extension byte 81, the value is 2048 + 5 = 2053, negated to
    // -2053. This is the only form that yields negative coordinates.
    if (f & 0x80) {
        uint32_t ext = 0;
        if (!readBigEndian(stream, 2, &ext))
            return 0;
        uint32_t e1 = (ext >> 8) & 0xFF;
        uint32_t e2 = ext & 0xFF;
        px = static_cast<int32_t>(((e1 & 0x7F) << 11) | static_cast<uint32_t>(px));
        py = static_cast<int32_t>(((e2 & 0x7F) << 11) | static_cast<uint32_t>(py));
        // Eighteen bits do not fit an int16_t, so the magnitude is capped before the sign is
        // applied.
        if (px > 0x7FFF)
            px = 0x7FFF;
        if (py > 0x7FFF)
            py = 0x7FFF;
        if (e1 & 0x80)
            px = -px;
        if (e2 & 0x80)
            py = -py;
        bytes = 5;
    }
    *x = static_cast<int16_t>(px);
    *y = static_cast<int16_t>(py);
    return bytes;
}

int32_t TeqIF_readPoint(int32_t stream, int16_t* x, int16_t* y)
{
    int16_t px = 0;
    int16_t py = 0;
    int32_t bytes = TeqIF_readPointRaw(stream, &px, &py);
    if (bytes == 0)
        return 0;
    *x = scaled(px, factorX());
    *y = scaled(py, factorY());
    return bytes;
}

// Reads a string with a one-byte length. size includes the NUL, so at most size - 1 characters are
// kept, but the full length is consumed to leave the stream at the next field. Returns the number
// kept. A null buffer just skips the string.
int32_t TeqIF_readString(int32_t stream, char* buffer, int32_t size)
{
    int32_t keep = buffer && size > 0 ? size - 1 : 0;
    if (buffer && size > 0)
        buffer[0] = '\0';
    int32_t n = FS_readChar(stream);
    if (n <= 0)
        return 0;
    int32_t kept = 0;
    for (int32_t i = 0; i < n; i++) {
        int32_t c = FS_readChar(stream);
        if (c < 0) {
            if (keep > 0)
                buffer[kept] = '\0';
            ERR_printInt("EOF in TeqIF.readString() !\n unreached size %d bytes\n", n);
            return kept;
        }
        if (kept < keep)
            buffer[kept++] = static_cast<char>(c);
    }
    if (keep > 0)
        buffer[kept] = '\0';
    return kept;
}

void TeqIF_skipString(int32_t stream)
{
    TeqIF_readString(stream, nullptr, 0);
}

namespace {

// The two-byte length of a UTF string; -1 when the stream ends inside it.
int32_t readUtfLength(int32_t stream)
{
    uint32_t n = 0;
    if (!readBigEndian(stream, 2, &n))
        return -1;
    return static_cast<int32_t>(n);
}

} // namespace

// Reads n characters and ends them with a NUL, so the buffer needs n + 1 bytes. A result below n
// means the stream ended; the part read so far is still terminated. A null buffer drops the
// characters.
int32_t TeqIF_readChars(int32_t stream, char* buffer, int32_t n)
{
    int32_t i = 0;
    for (; i < n; i++) {
        int32_t c = FS_readChar(stream);
        if (c < 0) {
            if (buffer)
                buffer[i] = '\0';
            ERR_printf(0, "Reading UTF string failed;\n \"%s\"\n", buffer ? buffer : "");
            return i;
        }
        if (buffer)
            buffer[i] = static_cast<char>(c);
    }
    if (buffer && n >= 0)
        buffer[n] = '\0';
    return i;
}

// Unlike in TeqIF_readString(), size does not include the NUL here: the buffer must hold size + 1
// bytes. Returns the number of bytes kept, 0 for an empty string or a missing length.
int32_t TeqIF_readUtf(int32_t stream, int32_t size, char* buffer)
{
    if (buffer)
        buffer[0] = '\0';
    int32_t n = readUtfLength(stream);
    if (n <= 0)
        return 0;
    int32_t keep = buffer ? (n < size ? n : size) : 0;
    if (keep < 0)
        keep = 0;
    int32_t read = TeqIF_readChars(stream, buffer, keep);
    if (read < keep)
        return read;
    // The rest of a string longer than the buffer is consumed, so the next field starts in place.
    if (n > keep)
        skipQuietly(stream, n - keep);
    return keep;
}

void TeqIF_skipUtf(int32_t stream)
{
    int32_t n = readUtfLength(stream);
    if (n > 0)
        TeqIF_readChars(stream, nullptr, n);
}

// Allocates a string with a two-byte length. An empty string gives an allocated "", while null
// means that the stream ended or memory ran out.
char* TeqIF_allocUtf(int32_t stream, int32_t kind)
{
    int32_t n = readUtfLength(stream);
    if (n < 0)
        return nullptr;
    int32_t room = n + 1;
    // For these two kinds the block may be larger than the text: a 10-byte name needs 11 bytes but
    // gets TEQIF_PPO_NAME_ROOM if that is more. Longer names keep their own size.
    if ((kind == TEQIF_KIND_PPO || kind == TEQIF_KIND_PASSWORDPPO) && TCR_convertsNames() &&
        room < TEQIF_PPO_NAME_ROOM)
        room = TEQIF_PPO_NAME_ROOM;
    char* text = static_cast<char*>(MU_alloc(static_cast<size_t>(room)));
    if (!text) {
        // The text is consumed even without memory for it, so the caller can go on with the
        // following field.
        skipQuietly(stream, n);
        return nullptr;
    }
    if (TeqIF_readChars(stream, text, n) < n)
        return nullptr;
    return text;
}

// Skips a counted list of entries, each an id, a length and that many bytes: 01 05 02 AA BB is one
// entry with id 5 and two data bytes. Returns 0 when done and -1 for a bad entry. A count of 0 or
// below skips nothing and returns 0.
int32_t TeqIF_skipExtBlock(int32_t stream)
{
    int32_t count = TeqIF_readVarInt(stream);
    for (int32_t i = 0; i < count; i++) {
        int32_t id = TeqIF_readVarInt(stream);
        // An id read at the end of the stream comes back as 0, so this test also stops a large
        // count from looping on a stream that has run out.
        if (id == 0 || id == -1)
            return -1;
        int32_t length = TeqIF_readVarInt(stream);
        if (length < 0)
            return -1;
        if (skipQuietly(stream, length) < length)
            return -1;
    }
    return 0;
}

int32_t TeqIF_skipTextItem(int32_t stream)
{
    if (!isNewCoding()) {
        TeqIF_skipString(stream);
        skipQuietly(stream, 2);
        return 0;
    }
    // In the newer coding bit 0x10 selects the string with a two-byte length, and bit 0x40
    // announces an extension block behind it. Testing the wrong bit would leave the stream out of
    // step.
    int32_t flags = TeqIF_readVarInt(stream);
    TeqIF_readVarInt(stream);
    if (flags & 0x10)
        TeqIF_skipUtf(stream);
    else
        TeqIF_skipString(stream);
    if (flags & 0x40)
        return TeqIF_skipExtBlock(stream);
    return 0;
}

// Reads a font from element 11 or 32 and looks it up by scaled height, style and name. Returns
// null when the data is cut short or malformed, or when FONT_get() finds nothing.
FontEntry* TeqIF_readFont(int32_t stream, int32_t element)
{
    char name[TEQIF_FONT_NAME_SIZE] = {};
    // Remembered so that only an end of stream met during this call discards the font.
    int32_t errnoBefore = s_state.teq_errno;
    int32_t style = 0;
    int32_t size = 0;
    if (element == 11) {
        TeqIF_readString(stream, name, 32);
        style = FS_readChar(stream);
        size = style < 0 ? -1 : FS_readChar(stream);
        if (style < 0 || size < 0) {
            s_state.teq_errno = TEQIF_ERR_FORMAT;
            return nullptr;
        }
        if (style >= 4)
            style = 0;
    } else {
        // Element 32 packs the style into the low four bits of the flags; 0x10 selects the string
        // type of the name and 0x40 an extension block. Style bits 0x0C can therefore come only
        // from this element, as element 11 resets styles of 4 and above to 0.
        int32_t flags = TeqIF_readVarInt(stream);
        size = TeqIF_readVarInt(stream);
        if (flags & 0x10)
            TeqIF_readUtf(stream, 32, name);
        else
            TeqIF_readString(stream, name, 32);
        style = flags & 0x0F;
        if ((flags & 0x40) && TeqIF_skipExtBlock(stream) != 0) {
            s_state.teq_errno = TEQIF_ERR_FORMAT;
            return nullptr;
        }
    }
    // A font cut short by the end of the stream is no font.
    if (s_state.teq_errno == TEQIF_ERR_EOF && errnoBefore != TEQIF_ERR_EOF)
        return nullptr;
    // The height follows the vertical factor: size 12 at 1.5 asks for 18.
    int16_t height = scaled(saturate16(size), factorY());
    FontEntry* font = FONT_get(height, static_cast<int16_t>(style), name);
    // When the entry found lacks the requested style bits, a copy carries them and the entry
    // itself stays unchanged. If the copy cannot be allocated, the entry is returned with the
    // style it has.
    if (font && (style & 0x0C) && font->style != style) {
        FontEntry* copy = static_cast<FontEntry*>(MU_alloc(sizeof(FontEntry)));
        if (copy) {
            *copy = *font;
            copy->style = static_cast<int16_t>(style);
            font = copy;
        }
    }
    return font;
}

// ---- Scaling ----

int32_t TeqIF_isScaled(int32_t which)
{
    float fx = factorX();
    float fy = factorY();
    if (which == TEQIF_SCALE_X)
        return fx != 1.0f;
    if (which == TEQIF_SCALE_Y)
        return fy != 1.0f;
    // 0 asks whether either axis is scaled.
    if (which == 0)
        return fx != 1.0f || fy != 1.0f;
    return 0;
}

void TeqIF_scale(int32_t which, int16_t* value)
{
    float fx = factorX();
    float fy = factorY();
    float f = 1.0f;
    switch (which) {
    case TEQIF_SCALE_X:
        f = fx;
        break;
    case TEQIF_SCALE_Y:
        f = fy;
        break;
    case TEQIF_SCALE_MIN:
        f = fx < fy ? fx : fy;
        break;
    case TEQIF_SCALE_MAX:
        f = fx > fy ? fx : fy;
        break;
    // An unknown selector leaves the value unchanged.
    default:
        return;
    }
    *value = scaled(*value, f);
}

// ---- Registration ----

int32_t TeqIF_registerPpoName(const char* name, int32_t length)
{
    if (!name || length <= 0)
        return 0;
    size_t textLength = std::strlen(name);
    if (static_cast<size_t>(length) == textLength)
        return PPO_register(name) ? 1 : 0;
    // The copy stops at the NUL if length reaches past it. "LEVEL+1" with length 5 registers
    // "LEVEL", and with length 20 the whole text.
    size_t copy = static_cast<size_t>(length) < textLength ? static_cast<size_t>(length) : textLength;
    // The limit leaves one byte for the NUL, so 255 characters are the longest that pass.
    if (copy >= TEQIF_REGISTER_NAME_SIZE) {
        LOG_printInt(1, "Process value name too long (%d characters), not registered\n",
                     static_cast<int32_t>(copy));
        return -1;
    }
    char buffer[TEQIF_REGISTER_NAME_SIZE];
    std::memcpy(buffer, name, copy);
    buffer[copy] = '\0';
    return PPO_register(buffer) ? 1 : 0;
}

// Registers the process values a value refers to, depending on its kind. For a PPO kind the name
// itself is registered; HTML tags and files are texts that are searched for embedded references.
// Other kinds, and a null name, do nothing.
void TeqIF_registerVarRef(int32_t reg, char* name, int32_t kind)
{
    if (!name)
        return;
    switch (kind) {
    case TEQIF_KIND_PPO:
        PPO_registerName(name, !reg);
        break;
    case TEQIF_KIND_PASSWORDPPO:
        // The second argument is fixed at 0, so reg has no influence on this kind.
        PPO_registerName(name, 0);
        break;
    case TEQIF_KIND_HTMLTAG:
    case TEQIF_KIND_FILE:
        // Both prefixes contain "PPO_", so one search is enough to skip texts that hold neither.
        if (reg && std::strstr(name, "PPO_")) {
            NM_registerPpoRefs(name, "@PPO_", '@');
            NM_registerPpoRefs(name, "#PPO_", '#');
        }
        break;
    default:
        break;
    }
}

// Reads flags together with the extension block that bit 0x40 announces, so the caller continues
// right behind both. Returns 0 on failure, and flags is written only on success.
int TeqIF_readFlags(int32_t stream, int32_t* flags)
{
    int32_t f = TeqIF_readVarInt(stream);
    if (f == -1 || s_state.teq_errno == TEQIF_ERR_EOF)
        return 0;
    if ((f & 0x40) && TeqIF_skipExtBlock(stream) != 0)
        return 0;
    *flags = f;
    return 1;
}

// Tells a stored 0 from the 0 that stands for the end of the stream by checking teq_errno. As that
// error is sticky, an end of stream met earlier in the same parse also gives 0 here.
int TeqIF_readVarChecked(int32_t stream, int32_t* value)
{
    *value = TeqIF_readVarInt(stream);
    return s_state.teq_errno == TEQIF_ERR_EOF ? 0 : 1;
}
