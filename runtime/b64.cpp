// Base64 encoding and decoding.
#include "runtime/b64.h"

#include <cstring>

namespace {

const char b64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The 6-bit value of an alphabet character, or -1 for any other character.
int b64Value(unsigned char c)
{
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    return -1;
}

} // namespace

int32_t B64_encode(const void* data, char* output, int32_t outputSize, int32_t dataLength)
{
    if (data == nullptr || dataLength < 0) {
        dataLength = 0;
    }
    if (output == nullptr) {
        // Four characters for every started group of three bytes (held to the int32_t range).
        const int64_t full = (static_cast<int64_t>(dataLength) + 2) / 3 * 4;
        return full > INT32_MAX ? INT32_MAX : static_cast<int32_t>(full);
    }
    if (outputSize <= 0) {
        return 0;
    }
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    int32_t written = 0;
    for (int32_t i = 0; i < dataLength && written < outputSize; i += 3) {
        const int32_t left = dataLength - i;
        const uint32_t group = (static_cast<uint32_t>(bytes[i]) << 16) |
                               (left > 1 ? static_cast<uint32_t>(bytes[i + 1]) << 8 : 0u) |
                               (left > 2 ? static_cast<uint32_t>(bytes[i + 2]) : 0u);
        const char quad[4] = {
            b64Alphabet[(group >> 18) & 0x3F],
            b64Alphabet[(group >> 12) & 0x3F],
            left > 1 ? b64Alphabet[(group >> 6) & 0x3F] : '=',
            left > 2 ? b64Alphabet[group & 0x3F] : '=',
        };
        for (int k = 0; k < 4 && written < outputSize; ++k) {
            output[written++] = quad[k];
        }
    }
    if (written < outputSize) {
        output[written] = '\0';
    }
    return written;
}

int32_t B64_decode(const char* text, void* output, int32_t outputSize)
{
    if (output == nullptr || outputSize <= 0) {
        return 0;
    }
    unsigned char* out = static_cast<unsigned char*>(output);
    std::memset(out, 0, static_cast<size_t>(outputSize));
    if (text == nullptr || std::strlen(text) % 4 != 0) {
        return 0;
    }
    // Sextets are shifted into an accumulator; every time 8 bits are complete a byte is due.
    // Trailing bits that do not fill a byte (the padding of the last group) are dropped.
    uint32_t bits = 0;
    int bitCount = 0;
    int32_t written = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
        const int value = b64Value(*p);
        if (value < 0) {
            continue;
        }
        bits = ((bits << 6) | static_cast<uint32_t>(value)) & 0xFFFFFFu;
        bitCount += 6;
        if (bitCount >= 8) {
            bitCount -= 8;
            if (written >= outputSize) {
                break;
            }
            out[written++] = static_cast<unsigned char>(bits >> bitCount);
        }
    }
    if (written < outputSize) {
        out[written] = 0;
    }
    return written;
}
