// Object parameters (OB_): parameter records read from a TEQ stream and turned into numbers, colours
// and fonts.
#include "engine/objects/ob.h"

#include "engine/teq/teqif.h"
#include "engine/values/src.h"
#include "engine/view/vm.h"
#include "graphics/font.h"
#include "runtime/mem.h"

#include <charconv>
#include <cstring>

namespace {

// Longest font text that OB_ParseFont takes.
constexpr int kFontTextMax = 45;

// A var-int of the record: 1 read, 0 when the stream ended inside it.
int readVarInt(int32_t stream, int32_t* value)
{
    *value = TeqIF_readVarInt(stream);
    return TeqIF_state()->teq_errno != TEQIF_ERR_EOF;
}

// Four bytes, big-endian: 1 read, 0 when the stream ended first.
int readInt32(int32_t stream, int32_t* value)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; i++) {
        int32_t c = TeqIF_readByte(stream);
        if (c < 0)
            return 0;
        v = (v << 8) | static_cast<uint32_t>(c & 0xFF);
    }
    *value = static_cast<int32_t>(v);
    return 1;
}

// Files older than version 100: a two-byte length, the name (heap 1) and the kind byte.
int readOldParam(int32_t stream, VarRef* record)
{
    int32_t high = TeqIF_readByte(stream);
    int32_t low = TeqIF_readByte(stream);
    if (high < 0 || low < 0)
        return 0;
    int32_t length = ((high & 0xFF) << 8) | (low & 0xFF);
    auto* name = static_cast<char*>(MU_alloc(static_cast<size_t>(length) + 1));
    if (!name)
        return 0;
    if (TeqIF_readChars(stream, name, length) < length)
        return 0;
    int32_t kind = TeqIF_readByte(stream);
    if (kind < 0)
        return 0;
    record->kind = static_cast<uint8_t>(kind);
    record->name = name;
    return 1;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isHexDigit(char c)
{
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// One unsigned number as "%u" reads it: leading blanks, an optional sign, digits. The value wraps
// at 32 bits as the C library's conversion does for a negative number; a value beyond 32 bits reads
// as the largest one. Returns the text after the number, or null when there are no digits.
const char* scanUnsigned(const char* text, uint32_t* value)
{
    while (isBlank(*text))
        text++;
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    if (!isDigit(*text))
        return nullptr;
    uint64_t v = 0;
    bool overflow = false;
    for (; isDigit(*text); text++) {
        v = v * 10 + static_cast<uint64_t>(*text - '0');
        if (v > 0xFFFFFFFFu) {
            overflow = true;
            v = 0xFFFFFFFFu;
        }
    }
    uint32_t result = overflow ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
    *value = negative && !overflow ? 0u - result : result;
    return text;
}

uint32_t rgbValue(uint32_t red, uint32_t green, uint32_t blue)
{
    return (red & 0xFF) | ((green & 0xFF) << 8) | ((blue & 0xFF) << 16);
}

// One integer token of a font text: an optional sign and digits, nothing else. 1 and the value.
int tokenInt(const char* begin, const char* end, int32_t* value)
{
    if (begin < end && *begin == '+')
        begin++;
    if (begin == end)
        return 0;
    auto result = std::from_chars(begin, end, *value);
    return result.ec == std::errc() && result.ptr == end;
}

bool isFontSeparator(char c)
{
    return c == ',' || isBlank(c);
}

// Steps back over the token that ends at end (exclusive): returns its first character.
const char* tokenStart(const char* begin, const char* end)
{
    while (end > begin && !isFontSeparator(end[-1]))
        end--;
    return end;
}

// Steps back over separators that end at end (exclusive).
const char* skipSeparatorsBack(const char* begin, const char* end)
{
    while (end > begin && isFontSeparator(end[-1]))
        end--;
    return end;
}

} // namespace

int OB_ReadParam(int32_t stream, VarRef* record, int32_t stationId)
{
    if (!record)
        return 0;
    record->code = 0;
    record->kind = OB_KIND_UNDEFINED;
    record->name = nullptr;

    int32_t code = 0;
    if (!readVarInt(stream, &code))
        return 0;
    if ((code & 0x40) && TeqIF_skipExtBlock(stream) != 0)
        return 0;
    record->code = static_cast<uint8_t>(code & 0xFF);

    int32_t version = TeqIF_state()->editorVersion;
    if (version < 100)
        return readOldParam(stream, record);

    int32_t k = TeqIF_readByte(stream);
    if (k < 0)
        return 0;
    int32_t kind = k & 0x7F;
    record->kind = static_cast<uint8_t>(kind);
    if (kind == OB_KIND_COLOR) {
        int32_t colour = TeqIF_readRgb(stream);
        if (colour < 0)
            return 0;
        record->colour = static_cast<uint32_t>(colour);
    } else if (kind == OB_KIND_FONT) {
        int32_t status = TeqIF_state()->teq_errno;
        FontEntry* font = TeqIF_readFont(stream, version < 105 ? 11 : 32);
        // A font cut short by the end of the stream leaves its mark in the reader's status.
        if (!font || (TeqIF_state()->teq_errno != status && TeqIF_state()->teq_errno != TEQIF_OK))
            return 0;
        record->font = font;
    } else if (kind != OB_KIND_UNDEFINED || version != 100 || stationId != 0) {
        char* name = TeqIF_allocUtf(stream, kind);
        if (!name)
            return 0;
        record->name = name;
    }

    if (k & 0x80) {
        int32_t extra = 0;
        int ok = version == 104 ? readInt32(stream, &extra) : readVarInt(stream, &extra);
        if (!ok)
            return 0;
    }
    return 1;
}

int OB_GetParamDouble(const VarRef* record, double* value)
{
    if (!record || !value || record->kind == OB_KIND_COLOR || record->kind == OB_KIND_FONT)
        return 0;
    const char* text = SRC_getText(record->name, record->kind);
    if (!text)
        return 0;
    // As "%lf" reads it: leading blanks, an optional sign, the number; anything after it is left.
    while (isBlank(*text))
        text++;
    if (*text == '+')
        text++;
    double v = 0.0;
    auto result = std::from_chars(text, text + std::strlen(text), v);
    if (result.ec != std::errc())
        return 0;
    *value = v;
    return 1;
}

uint32_t OB_GetParamColor(const VarRef* record)
{
    if (!record)
        return 0;
    if (record->kind == OB_KIND_COLOR)
        return record->colour;
    if (record->kind == OB_KIND_FONT)
        return 0;
    uint32_t colour = 0;
    if (!OB_ParseColor(SRC_getText(record->name, record->kind), &colour))
        return 0;
    return colour;
}

int OB_ParseColor(const char* text, uint32_t* colour)
{
    if (!text || !*text || !colour)
        return 0;
    if (text[0] == '#' && std::strlen(text + 1) > 5) {
        bool hex = true;
        for (int i = 1; i <= 6; i++)
            hex = hex && isHexDigit(text[i]);
        if (hex) {
            uint32_t rgb = 0;
            std::from_chars(text + 1, text + 7, rgb, 16);
            *colour = rgbValue(rgb >> 16, rgb >> 8, rgb);
            return 1;
        }
    }
    bool digitsOnly = true;
    for (const char* p = text; *p; p++)
        digitsOnly = digitsOnly && isDigit(*p);
    if (digitsOnly) {
        // Surfaces hold 4 bytes per pixel, so the top byte stays; all bits set is no colour.
        uint32_t value = 0;
        scanUnsigned(text, &value);
        *colour = value;
        return 1;
    }
    // "r,g,b": each component keeps its low 8 bits, so that it cannot spill into its neighbour.
    uint32_t red = 0;
    uint32_t green = 0;
    uint32_t blue = 0;
    const char* p = scanUnsigned(text, &red);
    if (!p || *p != ',')
        return 0;
    p = scanUnsigned(p + 1, &green);
    if (!p || *p != ',')
        return 0;
    p = scanUnsigned(p + 1, &blue);
    if (!p)
        return 0;
    *colour = rgbValue(red, green, blue);
    return 1;
}

FontEntry* OB_GetParamFont(const VarRef* record)
{
    if (!record)
        return nullptr;
    if (record->kind == OB_KIND_FONT)
        return record->font;
    if (record->kind == OB_KIND_COLOR)
        return nullptr;
    return OB_ParseFont(SRC_getText(record->name, record->kind));
}

FontEntry* OB_ParseFont(const char* text)
{
    if (!text)
        return nullptr;
    size_t length = std::strlen(text);
    if (length == 0 || length > static_cast<size_t>(kFontTextMax))
        return nullptr;
    // The last two tokens are the size and the style; what stands before them is the name, which may
    // hold blanks itself ("Courier New, 0, 12").
    const char* begin = text;
    const char* end = skipSeparatorsBack(begin, text + length);
    const char* sizeStart = tokenStart(begin, end);
    int32_t size = 0;
    if (!tokenInt(sizeStart, end, &size))
        return nullptr;
    end = skipSeparatorsBack(begin, sizeStart);
    if (end == sizeStart)
        return nullptr;
    const char* styleStart = tokenStart(begin, end);
    int32_t style = 0;
    if (!tokenInt(styleStart, end, &style))
        return nullptr;
    end = skipSeparatorsBack(begin, styleStart);
    if (end == styleStart)
        return nullptr;
    while (begin < end && isBlank(*begin))
        begin++;
    if (begin == end || style < 0 || style > 3 || size <= 0)
        return nullptr;
    char name[kFontTextMax + 1];
    size_t nameLength = static_cast<size_t>(end - begin);
    std::memcpy(name, begin, nameLength);
    name[nameLength] = '\0';
    float factor = VM_view()->displayFactorY;
    double height = size;
    if (factor != 1.0f)
        height = static_cast<double>(static_cast<float>(size) * factor);
    if (height > 32767.0)
        height = 32767.0;
    return FONT_get(static_cast<int16_t>(height), static_cast<int16_t>(style), name);
}
