// The own PNG decoder.
#include "graphics/png.h"

#include "graphics/img.h"
#include "platform/gdi.h"
#include "runtime/cfg_keys.h"
#include "runtime/fs.h"
#include "runtime/log.h"
#include "runtime/mem.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// Sample values have at most 16 bits, so no pixel can equal this and turn transparent by accident.
constexpr int32_t kNone = INT32_MAX;  // no tRNS value
// The table has 1 << 9 = 512 entries per code. Longer codes, up to kMaxBits, are decoded bit by
// bit in decodeSymbol.
constexpr int kFastBits = 9;          // Huffman codes up to this length decode by one table look-up
constexpr int kMaxBits = 15;

// ---- Input: the IDAT data of a stream, or a block in memory ----

struct Input {
    int32_t stream;          // stream handle, or -1 for the memory block
    // Bytes from position up to length are still to be read. refill replaces them all, so it may
    // be called only once position has reached length.
    const uint8_t* data;     // buffered bytes
    int32_t position, length;
    uint32_t chunkLeft;      // IDAT bytes not yet buffered
    int ended;               // no further IDAT chunk
    uint8_t* buffer;         // the read buffer (utility heap)
    int32_t capacity;
};

// Keeps asking until n bytes have arrived, since one FS_read may return fewer. A result of 0 or
// less ends it with 0.
int readExact(int32_t h, void* buffer, int32_t n)
{
    auto* p = static_cast<uint8_t*>(buffer);
    int32_t done = 0;
    while (done < n) {
        int32_t r = FS_read(h, p + done, n - done);
        if (r <= 0)
            return 0;
        done += r;
    }
    return 1;
}

// PNG stores numbers high byte first: 00 00 01 02 gives 258.
uint32_t be32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Buffers more IDAT data: 1, or 0 when the image data has ended.
int refill(Input& in)
{
    // A memory block is complete from the start, so there is nothing to fetch. ended stays set:
    // after a foreign chunk header or a short read the stream no longer stands in image data and
    // must not be read as such.
    if (in.stream < 0 || in.ended)
        return 0;
    // A loop, because an IDAT chunk may be empty. The compressed data runs on across chunk
    // borders, even in the middle of a code, and the inflater does not notice them.
    while (in.chunkLeft == 0) {
        // The CRC of the chunk just read, then the next chunk header: only IDAT continues.
        uint8_t head[12];
        // head holds the CRC at 0, the next chunk's length at 4 and its type at 8.
        if (!readExact(in.stream, head, 12) || std::memcmp(head + 8, "IDAT", 4) != 0) {
            in.ended = 1;
            return 0;
        }
        in.chunkLeft = be32(head + 4);
    }
    // Compared unsigned because chunkLeft may exceed INT32_MAX; the smaller of the two then fits
    // int32_t.
    int32_t n = in.chunkLeft < uint32_t(in.capacity) ? int32_t(in.chunkLeft) : in.capacity;
    if (!readExact(in.stream, in.buffer, n)) {
        in.ended = 1;
        return 0;
    }
    in.chunkLeft -= uint32_t(n);
    in.data = in.buffer;
    in.position = 0;
    in.length = n;
    return 1;
}

// ---- Huffman codes ----

struct Huffman {
    // count and symbol describe the whole code, as codes of one length are consecutive numbers
    // given out in symbol order. Lengths 2, 1, 3, 3 for symbols 0 to 3 give counts 1, 1, 2 for
    // lengths 1 to 3, the symbol order 1, 0, 2, 3 and the codes 0, 10, 110, 111.
    int16_t count[kMaxBits + 1];  // codes of each length
    int16_t symbol[288];          // symbols in canonical order
    // A used entry is never 0, not even for symbol 0, because its low four bits hold a length of
    // at least 1.
    uint16_t fast[1 << kFastBits]; // symbol << 4 | length, 0 for a longer or missing code
};

// Builds the code from code lengths. 1, or 0 for an over-subscribed set or no code at all.
int buildHuffman(Huffman& h, const uint8_t* lengths, int n)
{
    std::memset(h.count, 0, sizeof h.count);
    for (int i = 0; i < n; i++)
        h.count[lengths[i]]++;
    if (h.count[0] == n)
        return 0;
    // left is the number of codes still free: it doubles with each added bit and loses the codes
    // in use. Three codes of length 1 give 2 - 3 = -1, which is refused. A rest above 0 is
    // accepted, and decodeSymbol returns -1 for the unused codes.
    int left = 1;
    for (int len = 1; len <= kMaxBits; len++) {
        left <<= 1;
        left -= h.count[len];
        if (left < 0)
            return 0;
    }
    // offsets[len] is the place in symbol where the codes of that length begin. The loop also
    // writes offsets[16], hence the extra element.
    int16_t offsets[kMaxBits + 2];
    offsets[1] = 0;
    for (int len = 1; len <= kMaxBits; len++)
        offsets[len + 1] = int16_t(offsets[len] + h.count[len]);
    for (int i = 0; i < n; i++)
        if (lengths[i])
            h.symbol[offsets[lengths[i]]++] = int16_t(i);
    // The fast table: canonical codes, bit-reversed as they stand in the stream.
    std::memset(h.fast, 0, sizeof h.fast);
    int code = 0, index = 0;
    for (int len = 1; len <= kFastBits; len++) {
        for (int k = 0; k < h.count[len]; k++, index++, code++) {
            // A code arrives with its highest bit first, while the bit buffer gives its lowest bit
            // first, so 110 must be looked up as 011.
            int reversed = 0;
            for (int b = 0; b < len; b++)
                reversed |= ((code >> b) & 1) << (len - 1 - b);
            // The bits above the code belong to whatever follows it, so every index with this low
            // end gets the entry: code 10, reversed 01, fills 1, 5, 9 and so on up to 509.
            for (int fill = reversed; fill < (1 << kFastBits); fill += 1 << len)
                h.fast[fill] = uint16_t(h.symbol[index] << 4 | len);
        }
        code <<= 1;
    }
    return 1;
}

// ---- Inflate ----

const uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
// Number of extra bits to add to the base at the same index. Length symbol 265 is index 8: base 11
// with one extra bit, so 11 or 12.
const uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const uint16_t kDistBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
// Distance symbol 4 has base 5 and one extra bit, so 5 or 6. Symbol 29 reaches 24577 + 8191 =
// 32768, the size of the largest window.
const uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block sends the lengths of its code length code. Those at the end
// may be left off and then count as 0.
const uint8_t kClOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

struct Inflater {
    Input in;
    // Unread bits, the next one lowest. The bits above bitCount must stay 0, because new bytes are
    // merged in with OR.
    uint64_t bits;
    int bitCount;
    int failed;
    // The latest output as a ring whose size is a power of two, so that positions wrap by the
    // mask. produced counts the whole output and so tells how much of the ring has been filled.
    uint8_t* window;
    uint32_t windowMask;
    uint32_t windowPos;
    uint64_t produced;
    Huffman lit, dist;
};

inline int fillBits(Inflater& z, int need)
{
    while (z.bitCount < need) {
        if (z.in.position >= z.in.length && !refill(z.in))
            return 0;
        z.bits |= uint64_t(z.in.data[z.in.position++]) << z.bitCount;
        z.bitCount += 8;
    }
    return 1;
}

// Tops the bit buffer up as far as the data goes (for the table look-up).
inline void topUp(Inflater& z)
{
    // Above 56 bits another byte would not fit. Running out of data is no error here, as the last
    // codes may need fewer bits than the table look-up.
    while (z.bitCount <= 56) {
        if (z.in.position >= z.in.length && !refill(z.in))
            return;
        z.bits |= uint64_t(z.in.data[z.in.position++]) << z.bitCount;
        z.bitCount += 8;
    }
}

inline int getBits(Inflater& z, int n, uint32_t* value)
{
    // Symbols without extra bits and stored blocks already at a byte boundary ask for 0 bits. That
    // must succeed even when the data has ended.
    if (n == 0) {
        *value = 0;
        return 1;
    }
    if (!fillBits(z, n))
        return 0;
    *value = uint32_t(z.bits & ((uint64_t(1) << n) - 1));
    z.bits >>= n;
    z.bitCount -= n;
    return 1;
}

// Next symbol of the code, or -1 (the data ended, or a code that leads nowhere).
inline int decodeSymbol(Inflater& z, const Huffman& h)
{
    if (z.bitCount < kMaxBits)
        topUp(z);
    // With fewer than 9 bits left the look-up could match on the zeros above them and take more
    // bits than there are. The slow path checks for each bit instead.
    if (z.bitCount >= kFastBits) {
        uint16_t e = h.fast[z.bits & ((1u << kFastBits) - 1)];
        if (e) {
            int len = e & 15;
            z.bits >>= len;
            z.bitCount -= len;
            return e >> 4;
        }
    }
    // Bit by bit through the canonical code.
    int code = 0, first = 0, index = 0;
    // first is the lowest code of the current length, index the place of its symbol. With the
    // codes 0, 10, 110, 111, the bits 1, 1, 0 give code 1, then 3, then 6 at length 3, where first
    // is 6 and index is 2, so symbol[2] is returned.
    for (int len = 1; len <= kMaxBits; len++) {
        if (z.bitCount < 1)
            return -1;
        code |= int(z.bits & 1);
        z.bits >>= 1;
        z.bitCount--;
        int count = h.count[len];
        if (code - count < first)
            return h.symbol[index + (code - first)];
        index += count;
        first += count;
        first <<= 1;
        code <<= 1;
    }
    return -1;
}

// Literals, copies and stored bytes all pass through here, so window, produced and sink stay in
// step. A 0 from the sink goes up through the callers and ends the decoding.
template <class Sink>
inline int emit(Inflater& z, Sink& sink, uint8_t byte)
{
    z.window[z.windowPos] = byte;
    z.windowPos = (z.windowPos + 1) & z.windowMask;
    z.produced++;
    return sink.put(byte);
}

// Built anew for each fixed block, since a dynamic block overwrites z.lit and z.dist. The 30
// distance codes of 5 bits leave two of 32 unused, which buildHuffman accepts.
int fixedCodes(Inflater& z)
{
    uint8_t lengths[320];
    int i = 0;
    for (; i < 144; i++)
        lengths[i] = 8;
    for (; i < 256; i++)
        lengths[i] = 9;
    for (; i < 280; i++)
        lengths[i] = 7;
    for (; i < 288; i++)
        lengths[i] = 8;
    for (i = 0; i < 30; i++)
        lengths[288 + i] = 5;
    return buildHuffman(z.lit, lengths, 288) && buildHuffman(z.dist, lengths + 288, 30);
}

// Reads three counts, then the small code that packs the lengths, then the lengths of both real
// codes as one run, and builds z.lit and z.dist from them.
int dynamicCodes(Inflater& z)
{
    uint32_t hlit, hdist, hclen;
    if (!getBits(z, 5, &hlit) || !getBits(z, 5, &hdist) || !getBits(z, 4, &hclen))
        return 0;
    hlit += 257;
    hdist += 1;
    hclen += 4;
    if (hlit > 286 || hdist > 30)
        return 0;
    // Used twice: for the 19 lengths of the packing code and, once that is built, for up to 286 +
    // 30 = 316 lengths of the two real codes.
    uint8_t lengths[320];
    std::memset(lengths, 0, 19);
    for (uint32_t i = 0; i < hclen; i++) {
        uint32_t v;
        if (!getBits(z, 3, &v))
            return 0;
        lengths[kClOrder[i]] = uint8_t(v);
    }
    Huffman codeLengths;
    if (!buildHuffman(codeLengths, lengths, 19))
        return 0;
    uint32_t index = 0;
    while (index < hlit + hdist) {
        int symbol = decodeSymbol(z, codeLengths);
        if (symbol < 0)
            return 0;
        if (symbol < 16) {
            lengths[index++] = uint8_t(symbol);
            continue;
        }
        // Symbol 16 repeats the previous length 3 to 6 times, 17 stands for 3 to 10 zeros and 18
        // for 11 to 138 zeros.
        uint8_t value = 0;
        uint32_t repeat;
        if (symbol == 16) {
            if (index == 0)
                return 0;
            value = lengths[index - 1];
            if (!getBits(z, 2, &repeat))
                return 0;
            repeat += 3;
        } else if (symbol == 17) {
            if (!getBits(z, 3, &repeat))
                return 0;
            repeat += 3;
        } else {
            if (!getBits(z, 7, &repeat))
                return 0;
            repeat += 11;
        }
        // A run may cross from the literal lengths into the distance lengths but not pass the end.
        // This keeps the writes inside the array.
        if (index + repeat > hlit + hdist)
            return 0;
        while (repeat--)
            lengths[index++] = value;
    }
    // Without a code for symbol 256 the block could never end.
    if (lengths[256] == 0)
        return 0;
    return buildHuffman(z.lit, lengths, int(hlit)) && buildHuffman(z.dist, lengths + hlit, int(hdist));
}

// Decodes one block up to its symbol 256. z.lit and z.dist must have been built for this block
// before.
template <class Sink>
int codes(Inflater& z, Sink& sink)
{
    for (;;) {
        int symbol = decodeSymbol(z, z.lit);
        if (symbol < 0)
            return 0;
        if (symbol < 256) {
            if (!emit(z, sink, uint8_t(symbol)))
                return 0;
            continue;
        }
        if (symbol == 256)
            return 1;
        symbol -= 257;
        // The fixed code also contains symbols 286 and 287, which become 29 and 30 here and would
        // read beyond the length tables.
        if (symbol >= 29)
            return 0;
        uint32_t extra;
        if (!getBits(z, kLengthExtra[symbol], &extra))
            return 0;
        uint32_t length = kLengthBase[symbol] + extra;
        int d = decodeSymbol(z, z.dist);
        if (d < 0 || d >= 30)
            return 0;
        if (!getBits(z, kDistExtra[d], &extra))
            return 0;
        uint32_t distance = kDistBase[d] + extra;
        // A copy must not reach back before the first byte produced, where the window is not
        // filled, nor further than the ring holds. A distance of exactly the window size is valid
        // and starts at the oldest byte.
        if (distance > z.produced || distance > z.windowMask + 1)
            return 0;
        uint32_t from = (z.windowPos - distance) & z.windowMask;
        // Goes byte by byte because source and target may overlap: distance 1 with length 5
        // repeats the last byte five times, each turn reading what the one before wrote.
        while (length--) {
            uint8_t byte = z.window[from];
            from = (from + 1) & z.windowMask;
            if (!emit(z, sink, byte))
                return 0;
        }
    }
}

// Inflates the zlib stream into the sink. 1 when the final block ended, else 0.
template <class Sink>
int inflate(Inflater& z, Sink& sink)
{
    // The caller must have set up the input and zeroed bits and bitCount; the window and the
    // output counters are set here.
    uint32_t cmf, flg;
    if (!getBits(z, 8, &cmf) || !getBits(z, 8, &flg))
        return 0;
    // The method must be 8 (deflate), the window at most 32 KB, and no preset dictionary is
    // accepted. A first byte of 0x78 passes and gives a window of 1 << (7 + 8) = 32768 bytes.
    if ((cmf & 15) != 8 || (cmf >> 4) > 7 || (flg & 0x20))
        return 0;
    uint32_t windowSize = 1u << ((cmf >> 4) + 8);
    z.window = static_cast<uint8_t*>(MU_allocUtil(windowSize));
    if (!z.window)
        return 0;
    z.windowMask = windowSize - 1;
    z.windowPos = 0;
    z.produced = 0;
    for (;;) {
        uint32_t final, type;
        if (!getBits(z, 1, &final) || !getBits(z, 2, &type))
            return 0;
        if (type == 0) {
            // Stored: to a byte boundary, LEN and NLEN (not compared), then the bytes.
            uint32_t drop = uint32_t(z.bitCount & 7), skip, len, nlen;
            // Bytes enter the bit buffer whole, so bitCount & 7 is the unread rest of the current
            // byte: with 13 bits held, 5 are dropped. The stored bytes must come through getBits
            // as well, because the buffer may already hold some of them.
            if (!getBits(z, int(drop), &skip) || !getBits(z, 16, &len) || !getBits(z, 16, &nlen))
                return 0;
            while (len--) {
                uint32_t byte;
                if (!getBits(z, 8, &byte) || !emit(z, sink, uint8_t(byte)))
                    return 0;
            }
        } else if (type == 1) {
            if (!fixedCodes(z) || !codes(z, sink))
                return 0;
        } else if (type == 2) {
            if (!dynamicCodes(z) || !codes(z, sink))
                return 0;
        } else {
            return 0;
        }
        if (final)
            return 1;
    }
}

// ---- The image ----

struct Png {
    uint32_t width, height;
    uint8_t bitDepth, colourType, compression, filter, interlace;
    uint8_t palette[256][3];
    int32_t paletteCount;
    uint8_t paletteAlpha[256];
    // The transparent colour as sample values, kNone where the file gives none. Palette images use
    // paletteAlpha instead.
    int32_t trnsGrey, trnsRed, trnsGreen, trnsBlue;
    uint32_t gamma;
};

// Samples per pixel by colour type. The type must be checked before it is used as an index, as
// prepareOutput does.
const int kSamples[7] = {1, 0, 3, 1, 2, 0, 4};

// Adam7: origin and step of each pass; pass 0 stands for a plain image.
const int32_t kPassX[8] = {0, 0, 4, 0, 2, 0, 1, 0};
// Row 1 of pass 4, for instance, is image row 0 + 1 x 4 = 4, and its pixels go to x = 2, 6, 10 and
// so on.
const int32_t kPassY[8] = {0, 0, 0, 4, 0, 2, 0, 1};
const int32_t kPassDx[8] = {1, 8, 8, 4, 4, 2, 2, 1};
const int32_t kPassDy[8] = {1, 8, 8, 8, 4, 4, 2, 2};

// The row decoder: the sink of the inflater.
struct Rows {
    const Png* png;
    uint32_t* bits;
    // Counted in 32-bit pixels, not bytes. The rows of alpha are exactly png->width bytes apart.
    int32_t stride;
    uint8_t* alpha;
    int32_t bitsPerPixel, bytesPerPixel;  // bytesPerPixel: the filter's distance (at least 1)
    // cur collects the incoming row and prev holds the restored row before it. They are the two
    // halves of one work block and change places after each row.
    uint8_t* cur;
    uint8_t* prev;
    int32_t interlaced;
    int32_t pass;                         // 0 plain, 1-7 Adam7
    int32_t passWidth, passHeight;
    int64_t rowBytes;
    int32_t row;
    int64_t column;                       // -1 while the next byte is the filter type
    int32_t filterType;
    int done;                             // every row decoded

    // Starts the next pass that has pixels; done when none is left.
    void nextPass()
    {
        // A pass without pixels has no bytes in the stream, not even filter types, so it must be
        // passed over. An image 4 pixels wide has nothing in pass 2, which starts at x = 4.
        for (;;) {
            if (!interlaced || pass >= 7) {
                done = 1;
                return;
            }
            pass++;
            int64_t w = png->width, h = png->height;
            // The number of steps that fit, rounded up: width 5 in pass 2 gives (5 - 4 + 7) / 8 =
            // 1.
            passWidth = int32_t(w > kPassX[pass] ? (w - kPassX[pass] + kPassDx[pass] - 1) / kPassDx[pass] : 0);
            passHeight = int32_t(h > kPassY[pass] ? (h - kPassY[pass] + kPassDy[pass] - 1) / kPassDy[pass] : 0);
            if (passWidth > 0 && passHeight > 0)
                break;
        }
        rowBytes = (int64_t(passWidth) * bitsPerPixel + 7) / 8;
        // The first row of a pass is filtered against zeros, not against the last row of the pass
        // before.
        std::memset(prev, 0, size_t(rowBytes));
        row = 0;
        column = -1;
    }

    // Writes the restored row in cur to the bitmap and the alpha bytes. The colours are not
    // multiplied by alpha, because the entry keeps the two apart (alpha mode 3).
    void drawRow()
    {
        const Png& p = *png;
        int32_t y = kPassY[pass] + row * kPassDy[pass];
        uint32_t* out = bits + int64_t(y) * stride;
        uint8_t* outAlpha = alpha + int64_t(y) * p.width;
        if (p.colourType == 6 && pass == 0) {
            // The common case: RGBA rows of a plain image, straight across.
            const uint8_t* s = cur;
            for (int32_t i = 0; i < passWidth; i++, s += 4) {
                out[i] = 0xFF000000u | uint32_t(s[0]) << 16 | uint32_t(s[1]) << 8 | s[2];
                outAlpha[i] = s[3];
            }
            return;
        }
        for (int32_t i = 0; i < passWidth; i++) {
            int32_t x = kPassX[pass] + i * kPassDx[pass];
            uint32_t r = 0, g = 0, b = 0, a = 255;
            switch (p.colourType) {
            case 0:
                if (p.bitDepth == 1) {
                    // The leftmost pixel sits in the highest bit: pixel 10 is bit 5 of byte 1.
                    r = g = b = ((cur[i >> 3] >> (7 - (i & 7))) & 1) ? 255 : 0;
                } else {
                    r = g = b = cur[i];
                    if (int32_t(r) == p.trnsGrey)
                        a = 0;
                }
                break;
            case 2:
                if (p.bitDepth == 8) {
                    const uint8_t* s = cur + i * 3;
                    r = s[0];
                    g = s[1];
                    b = s[2];
                    if (int32_t(r) == p.trnsRed && int32_t(g) == p.trnsGreen && int32_t(b) == p.trnsBlue)
                        a = 0;
                } else {
                    // 16-bit samples come high byte first. Only the high byte is shown, but the
                    // transparent colour is compared in all 16 bits, so that neighbouring shades
                    // with the same high byte stay visible.
                    const uint8_t* s = cur + i * 6;
                    r = s[0];
                    g = s[2];
                    b = s[4];
                    if ((s[0] << 8 | s[1]) == p.trnsRed && (s[2] << 8 | s[3]) == p.trnsGreen &&
                        (s[4] << 8 | s[5]) == p.trnsBlue)
                        a = 0;
                }
                break;
            case 3: {
                // At depth 4 two pixels share a byte, the left one in the high half: pixel 3 is
                // the low half of byte 1.
                int32_t index = p.bitDepth == 8 ? cur[i] : (cur[i >> 1] >> ((i & 1) ? 0 : 4)) & 15;
                // The skipped pixel keeps the alpha 0 that calloc gave it in PNG_loadImage.
                if (index >= p.paletteCount)
                    continue;  // an index beyond the palette draws nothing
                r = p.palette[index][0];
                g = p.palette[index][1];
                b = p.palette[index][2];
                a = p.paletteAlpha[index];
                break;
            }
            case 4:
                r = g = b = cur[i * 2];
                a = cur[i * 2 + 1];
                break;
            default: {
                const uint8_t* s = cur + i * 4;
                r = s[0];
                g = s[1];
                b = s[2];
                a = s[3];
                break;
            }
            }
            out[x] = 0xFF000000u | r << 16 | g << 8 | b;
            outAlpha[x] = uint8_t(a);
        }
    }

    // Undoes the row's filter in place, against the previous row.
    void unfilterRow()
    {
        const int64_t n = rowBytes;
        const int32_t bpp = bytesPerPixel;
        uint8_t* c = cur;
        const uint8_t* u = prev;
        // Sums wrap at 256, as the format intends. Types 1, 3 and 4 must run from left to right,
        // because c[i - bpp] has to be restored already. The distance bpp leads to the same sample
        // of the pixel to the left, 3 bytes back for 8-bit RGB. Type 0 needs no work.
        switch (filterType) {
        case 1:
            for (int64_t i = bpp; i < n; i++)
                c[i] = uint8_t(c[i] + c[i - bpp]);
            break;
        case 2:
            for (int64_t i = 0; i < n; i++)
                c[i] = uint8_t(c[i] + u[i]);
            break;
        case 3:
            for (int64_t i = 0; i < n && i < bpp; i++)
                c[i] = uint8_t(c[i] + (u[i] >> 1));
            // Added in 32 bits before halving, so that the carry is kept: 200 and 101 give 150.
            for (int64_t i = bpp; i < n; i++)
                c[i] = uint8_t(c[i] + ((uint32_t(c[i - bpp]) + u[i]) >> 1));
            break;
        case 4:
            for (int64_t i = 0; i < n && i < bpp; i++)
                c[i] = uint8_t(c[i] + u[i]);  // left and upper-left are 0: Paeth picks up
            for (int64_t i = bpp; i < n; i++) {
                int32_t left = c[i - bpp], up = u[i], upLeft = u[i - bpp];
                // Chooses the neighbour nearest to left + up - upLeft, with ties going to left,
                // then up. Left 50, up 60 and upLeft 55 give pa 5, pb 5 and pc 0, so 55 is added.
                int32_t pa = up - upLeft, pb = left - upLeft, pc = pa + pb;
                pa = pa < 0 ? -pa : pa;
                pb = pb < 0 ? -pb : pb;
                pc = pc < 0 ? -pc : pc;
                c[i] = uint8_t(c[i] + ((pa <= pb && pa <= pc) ? left : (pb <= pc ? up : upLeft)));
            }
            break;
        default:
            break;
        }
    }

    // Takes the inflated bytes one at a time: for each row a filter type, then rowBytes bytes of
    // data. Returning 0 stops the inflater, so data after the last row fails the whole image.
    int put(uint8_t byte)
    {
        if (done)
            return 0;  // bytes beyond the last row
        if (column < 0) {
            if (byte > 4)
                return 0;
            filterType = byte;
            column = 0;
            return 1;
        }
        cur[column++] = byte;
        if (column == rowBytes) {
            // The order matters: the row is restored against prev and drawn from cur, and only
            // then becomes prev itself. nextPass must follow the swap, because it clears prev.
            unfilterRow();
            drawRow();
            uint8_t* t = cur;
            cur = prev;
            prev = t;
            column = -1;
            if (++row == passHeight)
                nextPass();
        }
        return 1;
    }
};

// Reads the chunks up to the first IDAT. 1 there (in.chunkLeft holds its length), else 0 with the
// cause; *tooLarge set for a size beyond the limits.
int parseChunks(Input& in, Png& p, const char** cause, int* tooLarge)
{
    static const uint8_t kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    uint8_t head[8];
    if (!readExact(in.stream, head, 8) || std::memcmp(head, kSignature, 8) != 0) {
        *cause = "no PNG signature";
        return 0;
    }
    int haveHeader = 0;
    for (;;) {
        if (!readExact(in.stream, head, 8)) {
            *cause = "no image data";
            return 0;
        }
        uint32_t length = be32(head);
        const uint8_t* type = head + 4;
        if (std::memcmp(type, "IDAT", 4) == 0) {
            if (!haveHeader) {
                *cause = "no header chunk";
                return 0;
            }
            // The stream now stands at the first byte of image data, where refill goes on reading.
            in.chunkLeft = length;
            return 1;
        }
        if (std::memcmp(type, "IEND", 4) == 0) {
            *cause = "no image data";
            return 0;
        }
        // Room for the largest palette, 256 x 3 bytes.
        uint8_t data[768];
        uint32_t kept = length < sizeof data ? length : uint32_t(sizeof data);
        int known = std::memcmp(type, "IHDR", 4) == 0 || std::memcmp(type, "PLTE", 4) == 0 ||
                    std::memcmp(type, "tRNS", 4) == 0 || std::memcmp(type, "gAMA", 4) == 0;
        if (known && !readExact(in.stream, data, int32_t(kept))) {
            *cause = "chunk cut short";
            return 0;
        }
        // The rest of the chunk and its CRC are skipped.
        int64_t skip = int64_t(length) - (known ? kept : 0) + 4;
        // After a 13-byte IHDR only the 4 CRC bytes remain. Each step is held to 1 << 30 because a
        // chunk length of up to 32 bits may not fit the int32_t count.
        while (skip > 0) {
            int32_t n = FS_read(in.stream, nullptr, int32_t(skip > (1 << 30) ? (1 << 30) : skip));
            if (n <= 0) {
                *cause = "chunk cut short";
                return 0;
            }
            skip -= n;
        }
        // The last field read is data[12], hence more than 12 bytes. A shorter header leaves
        // haveHeader at 0, and the first IDAT is then refused.
        if (std::memcmp(type, "IHDR", 4) == 0 && length > 12) {
            p.width = be32(data);
            p.height = be32(data + 4);
            p.bitDepth = data[8];
            p.colourType = data[9];
            p.compression = data[10];
            p.filter = data[11];
            p.interlace = data[12];
            haveHeader = 1;
            if (!IMG_sizeAllowed(p.width, p.height)) {
                *cause = "image too large";
                *tooLarge = 1;
                return 0;
            }
        } else if (std::memcmp(type, "PLTE", 4) == 0) {
            // This also keeps the copy inside data and p.palette, which hold 768 bytes each.
            if (length % 3 != 0 || length > 768) {
                *cause = "bad palette";
                return 0;
            }
            p.paletteCount = int32_t(length / 3);
            std::memcpy(p.palette, data, length);
            // Entries are opaque until tRNS changes them. That chunk may be shorter than the
            // palette, and the remaining entries then stay at 255.
            std::memset(p.paletteAlpha, 255, sizeof p.paletteAlpha);
        } else if (std::memcmp(type, "tRNS", 4) == 0) {
            if (p.colourType == 0 && length >= 2) {
                p.trnsGrey = data[0] << 8 | data[1];
            } else if (p.colourType == 2 && length >= 6) {
                p.trnsRed = data[0] << 8 | data[1];
                p.trnsGreen = data[2] << 8 | data[3];
                p.trnsBlue = data[4] << 8 | data[5];
            } else if (p.colourType == 3) {
                // paletteCount is 0 until a PLTE chunk has been read, so the alpha values take
                // effect only when tRNS comes after it.
                for (uint32_t i = 0; i < kept && int32_t(i) < p.paletteCount; i++)
                    p.paletteAlpha[i] = data[i];
            }
        } else if (std::memcmp(type, "gAMA", 4) == 0 && length >= 4) {
            p.gamma = be32(data);
        } else if (g_cfg.debug_level > 1) {
            if (std::memcmp(type, "iCCP", 4) == 0)
                LOG_printStr(0, "PNG: Unsupported iCCP chunk!\n", nullptr);
            else if (std::memcmp(type, "sRGB", 4) == 0)
                LOG_printStr(0, "PNG: Unsupported sRGB chunk!\n", nullptr);
            else if (std::memcmp(type, "cHRM", 4) == 0)
                LOG_printStr(0, "PNG: Unsupported cHRM chunk!\n", nullptr);
        }
    }
}

// Checks the type and depth and makes the row buffers. 1, or 0 with the cause.
int prepareOutput(const Png& p, Rows& rows, const char** cause)
{
    int supported = false;
    // These are the pairs drawRow can unpack; a further one needs its case there first. The switch
    // also keeps types outside kSamples from being used as an index.
    switch (p.colourType) {
    case 0:
        supported = p.bitDepth == 1 || p.bitDepth == 8;
        break;
    case 2:
        supported = p.bitDepth == 8 || p.bitDepth == 16;
        break;
    case 3:
        supported = p.bitDepth == 4 || p.bitDepth == 8;
        break;
    case 4:
    case 6:
        supported = p.bitDepth == 8;
        break;
    default:
        break;
    }
    if (!supported) {
        *cause = "colour type and depth not supported";
        return 0;
    }
    if (p.interlace > 1) {
        LOG_printStr(0, "PNG: Unsupported interlace method.\n", nullptr);
        *cause = "interlace method not supported";
        return 0;
    }
    if (p.interlace == 1 && p.bitDepth < 8) {
        *cause = "interlaced image of less than 8 bits not supported";
        return 0;
    }
    rows.bitsPerPixel = p.bitDepth * kSamples[p.colourType];
    // Filters work on whole bytes, so with pixels of less than 8 bits the left neighbour is simply
    // the byte before.
    rows.bytesPerPixel = rows.bitsPerPixel >= 8 ? rows.bitsPerPixel / 8 : 1;
    int64_t rowBytes = (int64_t(p.width) * rows.bitsPerPixel + 7) / 8;
    // Sized for a row of full width, which is enough for the narrower Adam7 rows too. Five 4-bit
    // pixels take 20 bits, so 3 bytes, rounded up to 4.
    size_t size = size_t((rowBytes + 3) & ~int64_t(3));
    auto* buffers = static_cast<uint8_t*>(MU_allocUtil(2 * size));
    if (!buffers) {
        *cause = "out of work memory";
        return 0;
    }
    // The first row of a plain image needs a zero prev, and nextPass does not clear it in that
    // case.
    std::memset(buffers, 0, 2 * size);
    rows.cur = buffers;
    rows.prev = buffers + size;
    return 1;
}

// The memory sink of PNG_inflateForTest.
struct MemorySink {
    uint8_t* out;
    int64_t capacity, length;
    int put(uint8_t byte)
    {
        // Output beyond the capacity fails the whole inflate instead of being cut.
        if (length >= capacity)
            return 0;
        out[length++] = byte;
        return 1;
    }
};

// format must contain exactly one %s, which receives the escaped name.
void failLine(const char* format, const char* name)
{
    char escaped[200];
    IMG_escapeForLog(name, -1, 64, escaped, sizeof escaped);
    LOG_printStr(0, format, escaped);
}

} // namespace

// Runs inflate on a block in memory: with the stream at -1, refill fetches nothing and the data
// ends with the block. Returns the number of bytes written, or -1 for bad data, an output buffer
// that is too small, or lack of work memory.
int64_t PNG_inflateForTest(const uint8_t* data, int64_t size, uint8_t* out, int64_t capacity)
{
    MU_clearUtilHeap();
    auto* z = static_cast<Inflater*>(MU_allocUtil(sizeof(Inflater)));
    if (!z || size < 0 || size > INT32_MAX)
        return -1;
    std::memset(z, 0, sizeof *z);
    z->in.stream = -1;
    z->in.data = data;
    z->in.length = int32_t(size);
    MemorySink sink{out, capacity, 0};
    return inflate(*z, sink) ? sink.length : -1;
}

// Works in stages: the chunks up to the image data, the row buffers, the cache entry, then
// inflate, which feeds Rows and so draws straight into the entry. Work memory comes from the
// utility heap, which is cleared at the start of each decode, so the exits only have to close the
// stream.
int PNG_loadImage(IMG_Request* request)
{
    MU_clearUtilHeap();
    const char* name = request->name;
    int32_t h = FS_open(name, "rb");
    if (h < 0) {
        IMG_logCause(name, "file not found");
        return PNG_NO_FILE;
    }
    auto* z = static_cast<Inflater*>(MU_allocUtil(sizeof(Inflater)));
    auto* p = static_cast<Png*>(MU_allocUtil(sizeof(Png)));
    uint8_t* buffer = static_cast<uint8_t*>(MU_allocUtil(32768));
    if (!z || !p || !buffer) {
        FS_close(h);
        IMG_logCause(name, "out of work memory");
        return PNG_FAILED;
    }
    // Needed beyond tidiness: inflate relies on an empty bit buffer, and parseChunks on a palette
    // count of 0.
    std::memset(z, 0, sizeof *z);
    std::memset(p, 0, sizeof *p);
    p->trnsGrey = p->trnsRed = p->trnsGreen = p->trnsBlue = kNone;
    p->gamma = 100000;
    z->in.stream = h;
    z->in.buffer = buffer;
    z->in.capacity = 32768;
    const char* cause = "";
    int tooLarge = 0;
    if (!parseChunks(z->in, *p, &cause, &tooLarge)) {
        FS_close(h);
        failLine("Failed to decode PNG file %s, in ParseChunks()\n", name);
        if (tooLarge)
            IMG_logTooLarge(name, p->width, p->height);
        else
            IMG_logCause(name, cause);
        return PNG_FAILED;
    }
    // A size query ends here, before any pixel memory or cache entry is made.
    if (request->sizeOnly) {
        request->width = int16_t(p->width);
        request->height = int16_t(p->height);
        FS_close(h);
        return PNG_OK;
    }
    Rows rows{};
    rows.png = p;
    if (!prepareOutput(*p, rows, &cause)) {
        FS_close(h);
        failLine("Failed to decode PNG file %s, in PrepareOutput()\n", name);
        IMG_logCause(name, cause);
        return PNG_FAILED;
    }
    // Comes after prepareOutput, so that a file of an unsupported kind does not get an entry here.
    if (!IMG_ensureEntry(request, int32_t(p->width), int32_t(p->height))) {
        FS_close(h);
        IMG_logCause(name, "out of memory");
        return PNG_NO_MEMORY;
    }
    ImageCacheEntry* entry = request->entry;
    // Drops whatever image the entry held. It also resets size and alpha mode, so these are set
    // only after both allocations have succeeded.
    IMG_emptyEntry(entry);
    int64_t pixels = int64_t(p->width) * p->height;
    // Must be zeroed, since pixels that drawRow skips have to stay transparent.
    entry->alphaBytes = static_cast<uint8_t*>(std::calloc(size_t(pixels), 1));
    entry->bitmap = PG_createBitmap(int32_t(p->width), int32_t(p->height), 0);
    if (!entry->alphaBytes || !entry->bitmap) {
        IMG_emptyEntry(entry);
        FS_close(h);
        IMG_logCause(name, "out of memory");
        return PNG_NO_MEMORY;
    }
    entry->width = int32_t(p->width);
    entry->height = int32_t(p->height);
    entry->alphaMode = 3;
    rows.bits = PG_bitmapBits(entry->bitmap, &rows.stride);
    rows.alpha = entry->alphaBytes;
    rows.interlaced = p->interlace;
    rows.pass = 0;
    // For a plain image nextPass would set done at once, so its single pass is set up by hand as
    // pass 0.
    if (p->interlace) {
        rows.nextPass();
    } else {
        rows.passWidth = int32_t(p->width);
        rows.passHeight = int32_t(p->height);
        rows.rowBytes = (int64_t(p->width) * rows.bitsPerPixel + 7) / 8;
        rows.row = 0;
        rows.column = -1;
    }
    int ok = inflate(*z, rows);
    FS_close(h);
    // Both tests are needed: the compressed data may end properly before all rows have arrived.
    // The entry is then emptied, so that no half-drawn image remains in it.
    if (!ok || !rows.done) {
        IMG_emptyEntry(entry);
        failLine("Failed to uncompress PNG file %s\n", name);
        IMG_logCause(name, ok ? "image data ends before the last row" : "compressed data unreadable");
        return PNG_FAILED;
    }
    request->width = int16_t(p->width);
    request->height = int16_t(p->height);
    return PNG_OK;
}
