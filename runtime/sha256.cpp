// SHA-256: compression, padding and the one-call digest.
#include "runtime/sha256.h"

#include <cstring>

namespace {

// The first 32 bits of the fractional parts of the cube roots of the first 64 primes.
const uint32_t shaRoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// The first 32 bits of the fractional parts of the square roots of the first 8 primes.
const uint32_t shaInitialWords[8] = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
};

// n must lie in 1..31, because n = 0 would shift a 32-bit value left by 32, which is undefined;
// the callers below pass constants from 2 to 25.
inline uint32_t rotr(uint32_t x, int n)
{
    return (x >> n) | (x << (32 - n));
}

} // namespace

// Overwrites all four fields, so a state that SHA256_final has used up can be started again with
// this call alone.
void SHA256_init(Sha256State* state)
{
    if (state == nullptr) {
        return;
    }
    std::memcpy(state->words, shaInitialWords, sizeof state->words);
    std::memset(state->block, 0, sizeof state->block);
    state->blockFill = 0;
    state->bitCount = 0;
}

void SHA256_transform(Sha256State* state, const uint8_t* block)
{
    if (state == nullptr || block == nullptr) {
        return;
    }
    uint32_t w[64];
    // The message is read as big-endian words whatever the machine's byte order: the bytes 61 62
    // 63 80 become 0x61626380.
    for (int t = 0; t < 16; ++t) {
        w[t] = (static_cast<uint32_t>(block[4 * t]) << 24) | (static_cast<uint32_t>(block[4 * t + 1]) << 16) |
               (static_cast<uint32_t>(block[4 * t + 2]) << 8) | static_cast<uint32_t>(block[4 * t + 3]);
    }
    // Stretches the 16 message words to 64; a new word depends on the words 16, 15, 7 and 2 places
    // back, so t has to run upwards.
    for (int t = 16; t < 64; ++t) {
        const uint32_t s0 = rotr(w[t - 15], 7) ^ rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
        const uint32_t s1 = rotr(w[t - 2], 17) ^ rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
        w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    // The rounds work on copies, because the old hash value is still needed for the addition after
    // them.
    uint32_t a = state->words[0], b = state->words[1], c = state->words[2], d = state->words[3];
    uint32_t e = state->words[4], f = state->words[5], g = state->words[6], h = state->words[7];
    for (int t = 0; t < 64; ++t) {
        const uint32_t sum1 = rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25);
        const uint32_t choose = (e & f) ^ (~e & g);
        const uint32_t t1 = h + sum1 + choose + shaRoundConstants[t] + w[t];
        const uint32_t sum0 = rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22);
        const uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
        const uint32_t t2 = sum0 + majority;
        // The shift runs from h back to a, so each variable is read before it is overwritten; e
        // takes the old d plus t1.
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    // Adding to the previous hash value, modulo 2^32, chains this block to the ones before it.
    state->words[0] += a;
    state->words[1] += b;
    state->words[2] += c;
    state->words[3] += d;
    state->words[4] += e;
    state->words[5] += f;
    state->words[6] += g;
    state->words[7] += h;
}

// Tops up a partly filled block first, compresses whole blocks next and buffers the rest, so
// blockFill is 0 to 63 on return. With 10 bytes buffered and 200 added, 54 complete the block, 128
// are compressed directly and 18 stay behind.
void SHA256_update(Sha256State* state, const void* data, size_t length)
{
    if (state == nullptr || data == nullptr || length == 0) {
        return;
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    // Counted here because length is reduced further down; 3 bytes add 24 bits.
    state->bitCount += static_cast<uint64_t>(length) << 3;
    if (state->blockFill >= SHA256_BLOCK_SIZE) {
        state->blockFill = 0; // a damaged state: never index beyond the block
    }
    if (state->blockFill > 0) {
        const size_t room = SHA256_BLOCK_SIZE - state->blockFill;
        const size_t take = length < room ? length : room;
        std::memcpy(state->block + state->blockFill, bytes, take);
        state->blockFill += static_cast<uint32_t>(take);
        bytes += take;
        length -= take;
        if (state->blockFill < SHA256_BLOCK_SIZE) {
            return;
        }
        SHA256_transform(state, state->block);
        state->blockFill = 0;
    }
    // Whole blocks straight from the caller's data, without a copy.
    for (; length >= SHA256_BLOCK_SIZE; bytes += SHA256_BLOCK_SIZE, length -= SHA256_BLOCK_SIZE) {
        SHA256_transform(state, bytes);
    }
    std::memcpy(state->block, bytes, length);
    state->blockFill = static_cast<uint32_t>(length);
}

void SHA256_final(Sha256State* state, uint8_t* digest)
{
    if (state == nullptr || digest == nullptr) {
        return;
    }
    // A fill below 64 guarantees that the 0x80 marker has a place in the block.
    uint32_t fill = state->blockFill < SHA256_BLOCK_SIZE ? state->blockFill : 0;
    const uint64_t bitCount = state->bitCount;
    state->block[fill++] = 0x80;
    // The length field takes offsets 56 to 63. A 55-byte rest plus the marker makes exactly 56
    // bytes and fits; a 56-byte rest makes 57 and needs another block.
    if (fill > SHA256_BLOCK_SIZE - 8) {
        // No room left for the length field: it goes into one more block.
        std::memset(state->block + fill, 0, SHA256_BLOCK_SIZE - fill);
        SHA256_transform(state, state->block);
        fill = 0;
    }
    std::memset(state->block + fill, 0, SHA256_BLOCK_SIZE - 8 - fill);
    // Stores the lowest byte of the bit count at offset 63, which makes the field big-endian.
    for (int i = 0; i < 8; ++i) {
        state->block[SHA256_BLOCK_SIZE - 1 - i] = static_cast<uint8_t>(bitCount >> (8 * i));
    }
    SHA256_transform(state, state->block);
    for (int i = 0; i < 8; ++i) {
        digest[4 * i] = static_cast<uint8_t>(state->words[i] >> 24);
        digest[4 * i + 1] = static_cast<uint8_t>(state->words[i] >> 16);
        digest[4 * i + 2] = static_cast<uint8_t>(state->words[i] >> 8);
        digest[4 * i + 3] = static_cast<uint8_t>(state->words[i]);
    }
}

// The digest parameter comes before the length. SHA256_update ignores null data, so that gives the
// digest of an empty message.
void SHA256_hash(const void* data, uint8_t* digest, size_t length)
{
    if (digest == nullptr) {
        return;
    }
    Sha256State state;
    SHA256_init(&state);
    SHA256_update(&state, data, length);
    SHA256_final(&state, digest);
}
