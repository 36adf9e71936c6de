// TEQ page writer: the codings of the page reader, written the other way round.
#include "tests/support/teq_writer.h"

#include <cstdio>

namespace {

// Encodes page elements, records and primitive values as bytes at the end of a TW_Buffer, choosing
// layouts by the buffer's version. Elements are put together from records and primitives. A
// compound call usually takes a tw_mark, ignores the results of its inner calls and ends in
// tw_done, which removes its bytes if a fault was added. Faults stay in the buffer, so a caller
// can chain many calls and check TW_ok once at the end.
constexpr int32_t kFirstNewVersion = 105;    // versions above 104 use the new codings
constexpr int32_t kShortMax = 0x7FF;         // 11 bits per coordinate
constexpr int32_t kWideMax = 0x7FFF;         // extended and long forms

// Where a writer started, so that a refused call can take back what it had written.
struct TwMark {
    size_t size;
    int32_t faults;
};

TwMark tw_mark(const TW_Buffer& b)
{
    return TwMark{b.bytes.size(), b.faults};
}

// Compares fault counts instead of inner results. If a call starts at 10 bytes, writes 3 and then
// meets a refusal, the buffer goes back to 10 bytes while the added fault stays.
int32_t tw_done(TW_Buffer& b, TwMark m)
{
    if (b.faults == m.faults)
        return 1;
    b.bytes.resize(m.size);
    return -1;
}

int32_t tw_refuse(TW_Buffer& b, const std::string& why)
{
    // The first reason is kept, because later faults may just follow from it; they only raise the
    // count.
    if (b.faults == 0)
        b.fault = why;
    ++b.faults;
    return -1;
}

void tw_put(TW_Buffer& b, uint32_t byte)
{
    // Keeps the low 8 bits, so callers may pass a shifted value without masking it.
    b.bytes.push_back(static_cast<uint8_t>(byte & 0xFF));
}

void tw_putBE(TW_Buffer& b, uint32_t value, int count)
{
    // Highest byte first: 0x123456 with count 3 gives 12 34 56. A count of 0 writes nothing, which
    // the one-byte var-int relies on.
    for (int shift = (count - 1) * 8; shift >= 0; shift -= 8)
        tw_put(b, value >> shift);
}

bool tw_in(int32_t value, int32_t low, int32_t high)
{
    return value >= low && value <= high;
}

std::string tw_num(int32_t value)
{
    return std::to_string(value);
}

std::string tw_pointText(int32_t x, int32_t y)
{
    return "(" + tw_num(x) + ", " + tw_num(y) + ")";
}

bool tw_newCodings(const TW_Buffer& b)
{
    // The same boundary as kFirstNewVersion, which other functions compare with; the two have to
    // change together.
    return b.version > 104;
}

// The 22-bit value of a short point: 11 bits of x, then 11 bits of y.
uint32_t tw_shortValue(int32_t x, int32_t y)
{
    // (100, 50) gives 0x032032, written as 03 20 32. The masks drop higher bits, so TW_pointExt
    // can pass larger magnitudes and write the rest itself.
    return (static_cast<uint32_t>(x & kShortMax) << 11) | static_cast<uint32_t>(y & kShortMax);
}

// Several element codes share a layout. The caller lists those its layout fits, and another code
// is refused before a byte is written.
int32_t tw_codedElement(TW_Buffer& b, int32_t code, std::initializer_list<int32_t> allowed,
                        const char* what)
{
    for (int32_t c : allowed)
        if (c == code)
            return TW_byte(b, code);
    return tw_refuse(b, std::string(what) + ": element code " + tw_num(code) + " has another layout");
}

int tw_hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Records

TW_Font TW_makeFont(std::string_view name, int32_t style, int32_t size)
{
    TW_Font font;
    font.name = std::string(name);
    font.style = style;
    font.size = size;
    return font;
}

TW_TextItem TW_makeTextItem(std::string_view text)
{
    TW_TextItem item;
    item.text = std::string(text);
    return item;
}

TW_Param TW_makeTextParam(int32_t code, int32_t kind, std::string_view name)
{
    TW_Param param;
    param.code = code;
    param.kind = kind;
    param.name = std::string(name);
    return param;
}

TW_Param TW_makeColorParam(int32_t code, TW_Rgb colour)
{
    TW_Param param;
    param.code = code;
    param.kind = TW_KIND_COLOR;
    param.color = colour;
    return param;
}

TW_Param TW_makeFontParam(int32_t code, const TW_Font& font)
{
    TW_Param param;
    param.code = code;
    param.kind = TW_KIND_FONT;
    param.font = font;
    return param;
}

// ---------------------------------------------------------------------------------------------------
// Buffers

TW_Buffer TW_newPage(int32_t version)
{
    // A page is a part that begins with its version as a var-int: version 105 is the single byte
    // 69.
    TW_Buffer b = TW_newPart(version);
    TW_varInt(b, version);
    return b;
}

TW_Buffer TW_newPart(const TW_Buffer& like)
{
    return TW_newPart(like.version);
}

// A part has no version bytes of its own, so it can be appended inside a page; the version is kept
// to choose the codings.
TW_Buffer TW_newPart(int32_t version)
{
    TW_Buffer b;
    b.version = version;
    return b;
}

bool TW_ok(const TW_Buffer& b)
{
    return b.faults == 0;
}

int32_t TW_append(TW_Buffer& b, const TW_Buffer& part)
{
    if (part.faults != 0) {
        tw_refuse(b, "part with faults: " + part.fault);
        // tw_refuse has already counted one, so a part with 3 faults raises the count by exactly
        // 3.
        b.faults += part.faults - 1;
        return -1;
    }
    // The same values have different bytes in different versions, so parts are not mixed.
    if (part.version != b.version)
        return tw_refuse(b, "part coded for version " + tw_num(part.version) + " in a buffer of version " +
                                tw_num(b.version));
    b.bytes.insert(b.bytes.end(), part.bytes.begin(), part.bytes.end());
    return 1;
}

int32_t TW_append(TW_Buffer& b, std::span<const uint8_t> bytes)
{
    b.bytes.insert(b.bytes.end(), bytes.begin(), bytes.end());
    return 1;
}

std::string TW_hex(const TW_Buffer& b)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    // Two digits and a separator for each byte, one character more than the text needs.
    text.reserve(b.bytes.size() * 3);
    for (uint8_t byte : b.bytes) {
        if (!text.empty())
            text += ' ';
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

int32_t TW_save(const TW_Buffer& b, const std::string& path)
{
    // Tested before the file is opened, so a faulty buffer does not truncate an existing file.
    if (!TW_ok(b))
        return -1;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return -1;
    const size_t written = b.bytes.empty() ? 0 : std::fwrite(b.bytes.data(), 1, b.bytes.size(), file);
    // Buffered bytes may reach the disk only on closing, so a failed fclose counts as a failed
    // save. The file is closed even after a short write.
    const bool closed = std::fclose(file) == 0;
    return written == b.bytes.size() && closed ? 1 : -1;
}

// ---------------------------------------------------------------------------------------------------
// Primitive codings

int32_t TW_byte(TW_Buffer& b, int32_t value)
{
    if (!tw_in(value, 0, 255))
        return tw_refuse(b, "byte " + tw_num(value) + " outside 0..255");
    tw_put(b, static_cast<uint32_t>(value));
    return 1;
}

int32_t TW_bytes(TW_Buffer& b, std::initializer_list<uint8_t> bytes)
{
    b.bytes.insert(b.bytes.end(), bytes.begin(), bytes.end());
    return 1;
}

int32_t TW_hexBytes(TW_Buffer& b, std::string_view hex)
{
    // Bytes are collected apart from the buffer, so text refused halfway leaves nothing behind.
    std::vector<uint8_t> bytes;
    // Holds the first digit of a pair, or -1 between pairs.
    int high = -1;
    for (char c : hex) {
        // White space may separate pairs but not split one: "0A 1B" is accepted, "0 A" is refused.
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (high >= 0)
                return tw_refuse(b, "hex text with a lone digit");
            continue;
        }
        const int digit = tw_hexDigit(c);
        if (digit < 0)
            return tw_refuse(b, std::string("hex text with the character '") + c + "'");
        if (high < 0) {
            high = digit;
        } else {
            bytes.push_back(static_cast<uint8_t>(high << 4 | digit));
            high = -1;
        }
    }
    if (high >= 0)
        return tw_refuse(b, "hex text with a lone digit");
    return TW_append(b, bytes);
}

int32_t TW_uint16(TW_Buffer& b, int32_t value)
{
    if (!tw_in(value, 0, 0xFFFF))
        return tw_refuse(b, "16-bit value " + tw_num(value) + " outside 0..65535");
    tw_putBE(b, static_cast<uint32_t>(value), 2);
    return 1;
}

int32_t TW_int32(TW_Buffer& b, int32_t value)
{
    // The cast keeps the two's complement bits, so -2 becomes FF FF FF FE and no value is out of
    // range.
    tw_putBE(b, static_cast<uint32_t>(value), 4);
    return 1;
}

int32_t TW_rgb(TW_Buffer& b, TW_Rgb colour)
{
    tw_put(b, colour.r);
    tw_put(b, colour.g);
    tw_put(b, colour.b);
    return 1;
}

uint32_t TW_colorValue(TW_Rgb colour)
{
    // Packs as 0x00BBGGRR, the reverse of the byte order TW_rgb writes: pure red is 0x0000FF, pure
    // blue 0xFF0000.
    return static_cast<uint32_t>(colour.r) | static_cast<uint32_t>(colour.g) << 8 |
           static_cast<uint32_t>(colour.b) << 16;
}

int32_t TW_varInt(TW_Buffer& b, int32_t value)
{
    // Picks the shortest form. -1 has a one-byte form of its own; other negative values match no
    // range below and take five bytes.
    if (value == -1 || tw_in(value, 0, 0x7F))
        return TW_varIntAs(b, value, 1);
    if (tw_in(value, 0, 0x3FFF))
        return TW_varIntAs(b, value, 2);
    if (tw_in(value, 0, 0x1FFFFF))
        return TW_varIntAs(b, value, 3);
    if (tw_in(value, 0, 0xFFFFFFF))
        return TW_varIntAs(b, value, 4);
    return TW_varIntAs(b, value, 5);
}

// The explicit length allows forms longer than necessary: 5 in two bytes is 80 05. A value too
// large for the length is refused, not cut.
int32_t TW_varIntAs(TW_Buffer& b, int32_t value, int32_t length, int32_t spare)
{
    // Per length: the largest value, the marker bits of the first byte.
    static const int32_t kMax[] = {0, 0x7F, 0x3FFF, 0x1FFFFF, 0xFFFFFFF};
    static const uint32_t kMarker[] = {0, 0x00, 0x80, 0xC0, 0xE0};
    // The five-byte form has a full 32-bit value after its first byte, so every int32 fits. The
    // spare bits fill the low three bits of that first byte, F0 to F7.
    if (length == 5) {
        if (!tw_in(spare, 0, 7))
            return tw_refuse(b, "var-int spare bits " + tw_num(spare) + " outside 0..7");
        tw_put(b, 0xF0 | static_cast<uint32_t>(spare));
        tw_putBE(b, static_cast<uint32_t>(value), 4);
        return 1;
    }
    if (!tw_in(length, 1, 4))
        return tw_refuse(b, "var-int length " + tw_num(length) + " outside 1..5");
    if (spare != 0)
        return tw_refuse(b, "var-int spare bits exist only in the 5-byte form");
    // Has to come before the range check, which would refuse a negative value.
    if (length == 1 && value == -1) {
        tw_put(b, 0xFF);
        return 1;
    }
    // The limit also keeps the value's own bits clear of the marker bits in the first byte.
    if (!tw_in(value, 0, kMax[length]))
        return tw_refuse(b, "var-int " + tw_num(value) + " does not fit " + tw_num(length) + " bytes");
    const uint32_t v = static_cast<uint32_t>(value);
    const int shift = (length - 1) * 8;
    // 300 is 0x12C; with length 2 the shift is 8, so the first byte is 80 | 01 = 81 and the second
    // is 2C.
    tw_put(b, kMarker[length] | v >> shift);
    tw_putBE(b, v, length - 1);
    return 1;
}

int32_t TW_varIntFiller(TW_Buffer& b, int32_t first, int32_t next)
{
    // These first bytes are the ones no var-int form above produces: the five-byte form ends at
    // F7, and FF stands for -1.
    if (!tw_in(first, 0xF8, 0xFE))
        return tw_refuse(b, "var-int filler first byte " + tw_num(first) + " outside F8..FE");
    if (!tw_in(next, 0, 255))
        return tw_refuse(b, "var-int filler byte " + tw_num(next) + " outside 0..255");
    tw_put(b, static_cast<uint32_t>(first));
    tw_put(b, static_cast<uint32_t>(next));
    return 1;
}

int32_t TW_point(TW_Buffer& b, int32_t x, int32_t y)
{
    // Old versions have just the 11-bit form, so (-1, 5) is refused there; from version 105 on it
    // goes to the extended form.
    if (!tw_newCodings(b))
        return TW_pointOld(b, x, y);
    if (tw_in(x, 0, kShortMax) && tw_in(y, 0, kShortMax))
        return TW_pointShort(b, x, y);
    return TW_pointExt(b, x, y);
}

int32_t TW_point(TW_Buffer& b, TW_Point p)
{
    return TW_point(b, p.x, p.y);
}

int32_t TW_pointOld(TW_Buffer& b, int32_t x, int32_t y)
{
    if (!tw_in(x, 0, kShortMax) || !tw_in(y, 0, kShortMax))
        return tw_refuse(b, "old point " + tw_pointText(x, y) + " outside 0..2047");
    tw_putBE(b, tw_shortValue(x, y), 3);
    return 1;
}

int32_t TW_pointShort(TW_Buffer& b, int32_t x, int32_t y)
{
    if (!tw_in(x, 0, kShortMax) || !tw_in(y, 0, kShortMax))
        return tw_refuse(b, "short point " + tw_pointText(x, y) + " outside 0..2047");
    tw_putBE(b, tw_shortValue(x, y), 3);  // the top bits 0x80 and 0x40 stay clear
    return 1;
}

int32_t TW_pointExt(TW_Buffer& b, int32_t x, int32_t y)
{
    // Sign and magnitude are stored apart, with 15 bits for the magnitude, so the range is
    // symmetric and -32768 does not fit.
    if (!tw_in(x, -kWideMax, kWideMax) || !tw_in(y, -kWideMax, kWideMax))
        return tw_refuse(b, "extended point " + tw_pointText(x, y) + " outside -32767..32767");
    const int32_t ax = x < 0 ? -x : x;
    const int32_t ay = y < 0 ? -y : y;
    const uint32_t v = tw_shortValue(ax, ay);
    // For (3000, -5) the low 11 bits are 952 and 5, which make 0x1DC005 and the bytes 9D C0 05.
    // The last two bytes hold the higher bits and the sign: 01 for x, 80 for y.
    tw_put(b, 0x80 | v >> 16);
    tw_putBE(b, v, 2);
    tw_put(b, static_cast<uint32_t>(ax >> 11) | (x < 0 ? 0x80u : 0u));
    tw_put(b, static_cast<uint32_t>(ay >> 11) | (y < 0 ? 0x80u : 0u));
    return 1;
}

int32_t TW_pointLong(TW_Buffer& b, int32_t x, int32_t y)
{
    if (!tw_in(x, 0, kWideMax) || !tw_in(y, 0, kWideMax))
        return tw_refuse(b, "long point " + tw_pointText(x, y) + " outside 0..32767");
    const uint32_t ux = static_cast<uint32_t>(x);
    const uint32_t uy = static_cast<uint32_t>(y);
    // The top bits are 01, then come 15 bits of x and 15 of y. x therefore ends in the top bit of
    // the third byte: (301, 5) gives 40 96 80 05.
    tw_put(b, 0x40 | ux >> 9);
    tw_put(b, ux >> 1);
    tw_put(b, (ux & 1) << 7 | uy >> 8);
    tw_put(b, uy);
    return 1;
}

int32_t TW_pointLongPadded(TW_Buffer& b, int32_t x, int32_t y, int32_t ignored)
{
    const TwMark m = tw_mark(b);
    // If the second write is refused, tw_done also takes back the four bytes of the point.
    if (TW_pointLong(b, x, y) < 0 || TW_uint16(b, ignored) < 0)
        return tw_done(b, m);
    // m.size is the index of the first byte just written. The added bit marks the six-byte form,
    // so a first byte of 40 becomes C0.
    b.bytes[m.size] |= 0x80;
    return 1;
}

int32_t TW_shortString(TW_Buffer& b, std::string_view text)
{
    // The length is a single byte and counts bytes, not characters, so multi-byte text reaches the
    // limit sooner.
    if (text.size() > 255)
        return tw_refuse(b, "short string of " + std::to_string(text.size()) + " bytes, more than 255");
    tw_put(b, static_cast<uint32_t>(text.size()));
    return TW_chars(b, text);
}

int32_t TW_utfString(TW_Buffer& b, std::string_view text)
{
    if (text.size() > 0xFFFF)
        return tw_refuse(b, "UTF string of " + std::to_string(text.size()) + " bytes, more than 65535");
    // The length takes two bytes in every version: "AB" is 00 02 41 42.
    tw_putBE(b, static_cast<uint32_t>(text.size()), 2);
    return TW_chars(b, text);
}

int32_t TW_chars(TW_Buffer& b, std::string_view text)
{
    b.bytes.insert(b.bytes.end(), text.begin(), text.end());
    return 1;
}

int32_t TW_textItem(TW_Buffer& b, const TW_TextItem& item)
{
    const TwMark m = tw_mark(b);
    // The old layout is the short string and a two-byte tail; flags, utf, ignored and ext play no
    // part in it.
    if (!tw_newCodings(b)) {
        TW_shortString(b, item.text);
        TW_uint16(b, item.oldTail);
        return tw_done(b, m);
    }
    // Bits 0x10 and 0x40 are taken from utf and ext, not from the caller's flags, so that they
    // agree with the string form and the block that follow.
    int32_t flags = item.flags & ~0x50;
    if (item.utf)
        flags |= 0x10;
    if (item.ext)
        flags |= 0x40;
    TW_varInt(b, flags);
    TW_varInt(b, item.ignored);
    if (item.utf)
        TW_utfString(b, item.text);
    else
        TW_shortString(b, item.text);
    if (item.ext)
        TW_extBlock(b, *item.ext);
    return tw_done(b, m);
}

int32_t TW_extBlock(TW_Buffer& b, const TW_ExtBlock& block)
{
    // The sizes are checked before the casts to int32_t below, which would otherwise yield wrong
    // counts.
    if (block.size() > static_cast<size_t>(INT32_MAX))
        return tw_refuse(b, "extension block with too many records");
    for (const TW_ExtRecord& record : block)
        if (record.data.size() > static_cast<size_t>(INT32_MAX))
            return tw_refuse(b, "extension record longer than a var-int can count");
    const TwMark m = tw_mark(b);
    // The record count comes first, then id, length and data of each record; an empty block is the
    // single byte 00.
    TW_varInt(b, static_cast<int32_t>(block.size()));
    for (const TW_ExtRecord& record : block) {
        TW_varInt(b, record.id);
        TW_varInt(b, static_cast<int32_t>(record.data.size()));
        TW_chars(b, record.data);
    }
    return tw_done(b, m);
}

int32_t TW_fontRecord11(TW_Buffer& b, std::string_view name, int32_t style, int32_t size)
{
    const TwMark m = tw_mark(b);
    TW_shortString(b, name);
    TW_byte(b, style);
    TW_byte(b, size);
    return tw_done(b, m);
}

int32_t TW_fontRecord32(TW_Buffer& b, const TW_Font& font)
{
    // The style shares its var-int with flag bits 0x10 and 0x40, so a larger style could set them
    // by accident.
    if (!tw_in(font.style, 0, 0x0F))
        return tw_refuse(b, "font style " + tw_num(font.style) + " outside 0..15");
    const TwMark m = tw_mark(b);
    int32_t flags = font.style;
    if (font.utfName)
        flags |= 0x10;
    if (font.ext)
        flags |= 0x40;
    TW_varInt(b, flags);
    TW_varInt(b, font.size);
    if (font.utfName)
        TW_utfString(b, font.name);
    else
        TW_shortString(b, font.name);
    if (font.ext)
        TW_extBlock(b, *font.ext);
    return tw_done(b, m);
}

int32_t TW_fontRecord(TW_Buffer& b, const TW_Font& font)
{
    if (b.version < kFirstNewVersion)
        return TW_fontRecord11(b, font.name, font.style, font.size);
    return TW_fontRecord32(b, font);
}

// From version 100 on the kind byte comes before the value, and its bit 0x80 announces an extra
// value at the end; that is why a kind itself must stay below 0x80. Version 104 stores the extra
// value in four bytes, the other versions from 100 on as a var-int.
int32_t TW_param(TW_Buffer& b, const TW_Param& param, int32_t stationId)
{
    if (!tw_in(param.kind, 0, 0x7F))
        return tw_refuse(b, "parameter kind " + tw_num(param.kind) + " outside 0..127");
    const TwMark m = tw_mark(b);
    // A code that already has bit 0x40 set gets an empty block if the parameter has none, so that
    // flag and layout still agree.
    const bool withExt = param.ext.has_value() || (param.code & 0x40) != 0;
    TW_varInt(b, withExt ? param.code | 0x40 : param.code);
    if (withExt)
        TW_extBlock(b, param.ext ? *param.ext : TW_ExtBlock{});

    if (b.version < 100) {
        // Old layout: the name with a two-byte length, then the kind byte.
        if (param.extra)
            tw_refuse(b, "files of version " + tw_num(b.version) + " have no extra parameter value");
        // Writing goes on even after the refusal above; tw_done then removes the whole parameter.
        TW_utfString(b, param.name);
        TW_byte(b, param.kind);
        return tw_done(b, m);
    }

    TW_byte(b, param.extra ? param.kind | 0x80 : param.kind);
    if (param.kind == TW_KIND_COLOR) {
        TW_rgb(b, param.color);
    } else if (param.kind == TW_KIND_FONT) {
        // Only in version 100, and only for station 0, does a kind-0 parameter end after its kind
        // byte; elsewhere a string follows, even if empty.
        TW_fontRecord(b, param.font);
    } else if (param.kind == TW_KIND_UNDEFINED && b.version == 100 && stationId == 0) {
        if (!param.name.empty())
            tw_refuse(b, "a kind-0 parameter of a station-0 object in version 100 has no text");
    } else {
        TW_utfString(b, param.name);
    }
    if (param.extra) {
        if (b.version == 104)
            TW_int32(b, *param.extra);
        else
            TW_varInt(b, *param.extra);
    }
    return tw_done(b, m);
}

// ---------------------------------------------------------------------------------------------------
// Elements

int32_t TW_frameOff(TW_Buffer& b)
{
    return TW_byte(b, TW_EL_FRAME_OFF);
}

int32_t TW_frameOn(TW_Buffer& b)
{
    return TW_byte(b, TW_EL_FRAME_ON);
}

int32_t TW_lineColor(TW_Buffer& b, TW_Rgb colour)
{
    TW_byte(b, TW_EL_LINE_COLOR);
    // No mark is needed for the colour, since TW_rgb has no value to refuse.
    return TW_rgb(b, colour);
}

int32_t TW_fillOff(TW_Buffer& b)
{
    return TW_byte(b, TW_EL_FILL_OFF);
}

int32_t TW_fillOn(TW_Buffer& b)
{
    return TW_byte(b, TW_EL_FILL_ON);
}

int32_t TW_fillColor(TW_Buffer& b, TW_Rgb colour)
{
    TW_byte(b, TW_EL_FILL_COLOR);
    return TW_rgb(b, colour);
}

int32_t TW_legacyTwoPoints(TW_Buffer& b, int32_t code, TW_Point a, TW_Point c)
{
    const TwMark m = tw_mark(b);
    // A refused code skips the points, and tw_done reports the fault.
    if (tw_codedElement(b, code, {7, 8, 10}, "legacy shape") > 0) {
        TW_point(b, a);
        TW_point(b, c);
    }
    return tw_done(b, m);
}

int32_t TW_legacyPointList(TW_Buffer& b, const std::vector<TW_Point>& points, std::optional<int32_t> count)
{
    if (points.size() > static_cast<size_t>(INT32_MAX))
        return tw_refuse(b, "legacy point list too long");
    const TwMark m = tw_mark(b);
    TW_byte(b, TW_EL_LEGACY_POINT_LIST);
    // A given count replaces the real one without a check, so a page can announce 5 points and
    // hold 2; all points in the list are written either way.
    TW_int32(b, count ? *count : static_cast<int32_t>(points.size()));
    for (const TW_Point& p : points)
        TW_point(b, p);
    return tw_done(b, m);
}

int32_t TW_font11(TW_Buffer& b, std::string_view name, int32_t style, int32_t size)
{
    const TwMark m = tw_mark(b);
    TW_byte(b, TW_EL_FONT_OLD);
    // Writes the old font record whatever the version, unlike TW_fontRecord, which chooses by it.
    TW_fontRecord11(b, name, style, size);
    return tw_done(b, m);
}

int32_t TW_legacyTextAt(TW_Buffer& b, int32_t code, TW_Point p, std::string_view text)
{
    const TwMark m = tw_mark(b);
    if (tw_codedElement(b, code, {12, 13}, "legacy text at a point") > 0) {
        TW_point(b, p);
        TW_shortString(b, text);
    }
    return tw_done(b, m);
}

int32_t TW_legacyTextIn(TW_Buffer& b, int32_t code, TW_Point a, TW_Point c, std::string_view text)
{
    const TwMark m = tw_mark(b);
    if (tw_codedElement(b, code, {14, 15, 17, 18, 19}, "legacy text in a box") > 0) {
        TW_point(b, a);
        TW_point(b, c);
        TW_shortString(b, text);
    }
    return tw_done(b, m);
}

int32_t TW_pageSize(TW_Buffer& b, int32_t width, int32_t height)
{
    const TwMark m = tw_mark(b);
    TW_byte(b, TW_EL_PAGE_SIZE);
    // The size uses the point coding, so versions up to 104 stop at 2047 each way. A 200 x 200
    // page in version 105 is 06 40 C8 after the element code.
    TW_point(b, width, height);
    return tw_done(b, m);
}

// The two integers stand between the second and third point and take four bytes each in every
// version, while the points follow the version's coding.
int32_t TW_legacyShape20(TW_Buffer& b, TW_Point a, TW_Point c, int32_t first, int32_t second, TW_Point d,
                         TW_Point e)
{
    const TwMark m = tw_mark(b);
    TW_byte(b, TW_EL_LEGACY_SHAPE20);
    TW_point(b, a);
    TW_point(b, c);
    TW_int32(b, first);
    TW_int32(b, second);
    TW_point(b, d);
    TW_point(b, e);
    return tw_done(b, m);
}

int32_t TW_noOp(TW_Buffer& b)
{
    return TW_byte(b, TW_EL_NO_OP);
}

int32_t TW_backgroundColor(TW_Buffer& b, TW_Rgb colour)
{
    TW_byte(b, TW_EL_BACKGROUND);
    return TW_rgb(b, colour);
}

int32_t TW_painterBytes(TW_Buffer& b, const TW_Buffer& body)
{
    const TwMark m = tw_mark(b);
    TW_byte(b, TW_EL_PAINTER);
    // A body with faults or of another version is refused, and the element code is then taken back
    // with it.
    TW_append(b, body);
    return tw_done(b, m);
}

int32_t TW_painterBytes(TW_Buffer& b, std::initializer_list<uint8_t> body)
{
    TW_byte(b, TW_EL_PAINTER);
    // These bytes go in unchecked, so a body can be malformed on purpose.
    return TW_bytes(b, body);
}

int32_t TW_legacyText24(TW_Buffer& b, TW_Point a, TW_Point c, TW_Point d, std::string_view text)
{
    const TwMark m = tw_mark(b);
    TW_byte(b, TW_EL_LEGACY_TEXT24);
    TW_point(b, a);
    TW_point(b, c);
    TW_point(b, d);
    TW_shortString(b, text);
    return tw_done(b, m);
}

int32_t TW_legacyText25(TW_Buffer& b, TW_Point a, TW_Point c, int32_t twoBytes, std::string_view text)
{
    const TwMark m = tw_mark(b);
    TW_byte(b, TW_EL_LEGACY_TEXT25);
    TW_point(b, a);
    TW_point(b, c);
    // A value outside 0..65535 drops the whole element, including the points already written.
    TW_uint16(b, twoBytes);
    TW_shortString(b, text);
    return tw_done(b, m);
}

int32_t TW_layerPageName(TW_Buffer& b, int32_t kind, std::string_view name)
{
    const TwMark m = tw_mark(b);
    TW_byte(b, TW_EL_LAYER_PAGE);
    TW_byte(b, kind);
    // The version decides the length field: two bytes from 105 on, one byte before, where a name
    // over 255 bytes is refused.
    if (b.version >= kFirstNewVersion)
        TW_utfString(b, name);
    else
        TW_shortString(b, name);
    return tw_done(b, m);
}

int32_t TW_lineStyle(TW_Buffer& b, int32_t style)
{
    const TwMark m = tw_mark(b);
    TW_byte(b, TW_EL_LINE_STYLE);
    TW_byte(b, style);
    return tw_done(b, m);
}

int32_t TW_lineWidth(TW_Buffer& b, int32_t width)
{
    const TwMark m = tw_mark(b);
    TW_byte(b, TW_EL_LINE_WIDTH);
    TW_byte(b, width);
    return tw_done(b, m);
}

int32_t TW_font32(TW_Buffer& b, const TW_Font& font)
{
    const TwMark m = tw_mark(b);
    TW_byte(b, TW_EL_FONT);
    // Writes the flagged font record even in an old version; only an extension block inside it or
    // a bad style can add layout or faults of its own.
    TW_fontRecord32(b, font);
    return tw_done(b, m);
}

int32_t TW_reserved33(TW_Buffer& b, int32_t twoBytes)
{
    const TwMark m = tw_mark(b);
    TW_byte(b, TW_EL_RESERVED33);
    TW_uint16(b, twoBytes);
    return tw_done(b, m);
}

int32_t TW_legacyUtfText(TW_Buffer& b, TW_Point p, std::string_view text)
{
    const TwMark m = tw_mark(b);
    TW_byte(b, TW_EL_LEGACY_UTF_TEXT);
    TW_point(b, p);
    // The text has a two-byte length in every version; just the point before it depends on the
    // version.
    TW_utfString(b, text);
    return tw_done(b, m);
}

// Adds the end element but does not close the buffer: later calls still append after it, so this
// has to be the last one for a normal page.
int32_t TW_end(TW_Buffer& b, int32_t mark)
{
    const TwMark m = tw_mark(b);
    TW_byte(b, TW_EL_END);
    TW_byte(b, mark);
    return tw_done(b, m);
}

int32_t TW_extension(TW_Buffer& b, const TW_ExtBlock& block)
{
    const TwMark m = tw_mark(b);
    TW_byte(b, TW_EL_EXTENSION);
    TW_extBlock(b, block);
    return tw_done(b, m);
}
