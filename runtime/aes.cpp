// AES-256 block cipher with an on-the-fly key schedule and computed S-box values.
//
// The 32-byte key window holds two round keys at a time (words w[8j..8j+7] of the expanded key).
// One expansion step moves it forward by eight words; the inverse step moves it back, so decryption
// walks the schedule backwards from the last window without storing the 240 bytes of round keys.
// Field arithmetic runs without data-dependent branches or table look-ups.
#include "runtime/aes.h"

#include <cstring>

namespace {

// Multiplication by x in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1.
inline uint8_t gfDouble(uint8_t a)
{
    return static_cast<uint8_t>((a << 1) ^ (0x1B & -(a >> 7)));
}

uint8_t gfMultiply(uint8_t a, uint8_t b)
{
    uint8_t product = 0;
    for (int i = 0; i < 8; ++i) {
        product ^= static_cast<uint8_t>(a & -(b & 1));
        a = gfDouble(a);
        b = static_cast<uint8_t>(b >> 1);
    }
    return product;
}

// The multiplicative inverse, as a^254 (0 maps to 0).
uint8_t gfInverse(uint8_t a)
{
    // a^254 = a^2 * a^4 * ... * a^128
    uint8_t result = 1;
    for (int i = 0; i < 7; ++i) {
        a = gfMultiply(a, a);
        result = gfMultiply(result, a);
    }
    return result;
}

inline uint8_t rotl8(uint8_t x, int n)
{
    return static_cast<uint8_t>((x << n) | (x >> (8 - n)));
}

// S-box: the inverse followed by the affine transformation.
uint8_t aesSubByte(uint8_t x)
{
    const uint8_t b = gfInverse(x);
    return static_cast<uint8_t>(b ^ rotl8(b, 1) ^ rotl8(b, 2) ^ rotl8(b, 3) ^ rotl8(b, 4) ^ 0x63);
}

// Inverse S-box: the inverse affine transformation followed by the inverse.
uint8_t aesInvSubByte(uint8_t x)
{
    return gfInverse(static_cast<uint8_t>(rotl8(x, 1) ^ rotl8(x, 3) ^ rotl8(x, 6) ^ 0x05));
}

// One forward step of the key schedule: window j becomes window j + 1. rcon is Rcon[j + 1].
void aesExpandStep(uint8_t* k, uint8_t rcon)
{
    // w[8j+8] = w[8j] ^ SubWord(RotWord(w[8j+7])) ^ Rcon
    k[0] ^= static_cast<uint8_t>(aesSubByte(k[29]) ^ rcon);
    k[1] ^= aesSubByte(k[30]);
    k[2] ^= aesSubByte(k[31]);
    k[3] ^= aesSubByte(k[28]);
    for (int i = 4; i < 16; ++i) {
        k[i] ^= k[i - 4];
    }
    // w[8j+12] = w[8j+4] ^ SubWord(w[8j+11])
    for (int i = 16; i < 20; ++i) {
        k[i] ^= aesSubByte(k[i - 4]);
    }
    for (int i = 20; i < 32; ++i) {
        k[i] ^= k[i - 4];
    }
}

// The inverse step: window j + 1 becomes window j. rcon is Rcon[j + 1], as in the forward step.
void aesRevertStep(uint8_t* k, uint8_t rcon)
{
    for (int i = 31; i >= 20; --i) {
        k[i] ^= k[i - 4];
    }
    for (int i = 16; i < 20; ++i) {
        k[i] ^= aesSubByte(k[i - 4]);
    }
    for (int i = 15; i >= 4; --i) {
        k[i] ^= k[i - 4];
    }
    k[0] ^= static_cast<uint8_t>(aesSubByte(k[29]) ^ rcon);
    k[1] ^= aesSubByte(k[30]);
    k[2] ^= aesSubByte(k[31]);
    k[3] ^= aesSubByte(k[28]);
}

inline void aesAddRoundKey(uint8_t* state, const uint8_t* roundKey)
{
    for (int i = 0; i < AES_BLOCK_SIZE; ++i) {
        state[i] ^= roundKey[i];
    }
}

// The state is column-major: byte r + 4c is row r of column c.
void aesSubBytesShiftRows(uint8_t* s)
{
    uint8_t t[AES_BLOCK_SIZE];
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            t[r + 4 * c] = aesSubByte(s[r + 4 * ((c + r) & 3)]);
        }
    }
    std::memcpy(s, t, sizeof t);
}

void aesInvShiftRowsSubBytes(uint8_t* s)
{
    uint8_t t[AES_BLOCK_SIZE];
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            t[r + 4 * ((c + r) & 3)] = aesInvSubByte(s[r + 4 * c]);
        }
    }
    std::memcpy(s, t, sizeof t);
}

void aesMixColumns(uint8_t* s)
{
    for (int c = 0; c < 4; ++c) {
        uint8_t* col = s + 4 * c;
        const uint8_t a0 = col[0], a1 = col[1], a2 = col[2], a3 = col[3];
        const uint8_t all = static_cast<uint8_t>(a0 ^ a1 ^ a2 ^ a3);
        // 2a0 + 3a1 + a2 + a3 = a0 + (a0 + a1 + a2 + a3) + 2(a0 + a1), and so on by rotation.
        col[0] = static_cast<uint8_t>(a0 ^ all ^ gfDouble(static_cast<uint8_t>(a0 ^ a1)));
        col[1] = static_cast<uint8_t>(a1 ^ all ^ gfDouble(static_cast<uint8_t>(a1 ^ a2)));
        col[2] = static_cast<uint8_t>(a2 ^ all ^ gfDouble(static_cast<uint8_t>(a2 ^ a3)));
        col[3] = static_cast<uint8_t>(a3 ^ all ^ gfDouble(static_cast<uint8_t>(a3 ^ a0)));
    }
}

void aesInvMixColumns(uint8_t* s)
{
    for (int c = 0; c < 4; ++c) {
        uint8_t* col = s + 4 * c;
        const uint8_t a0 = col[0], a1 = col[1], a2 = col[2], a3 = col[3];
        col[0] = static_cast<uint8_t>(gfMultiply(a0, 14) ^ gfMultiply(a1, 11) ^ gfMultiply(a2, 13) ^ gfMultiply(a3, 9));
        col[1] = static_cast<uint8_t>(gfMultiply(a0, 9) ^ gfMultiply(a1, 14) ^ gfMultiply(a2, 11) ^ gfMultiply(a3, 13));
        col[2] = static_cast<uint8_t>(gfMultiply(a0, 13) ^ gfMultiply(a1, 9) ^ gfMultiply(a2, 14) ^ gfMultiply(a3, 11));
        col[3] = static_cast<uint8_t>(gfMultiply(a0, 11) ^ gfMultiply(a1, 13) ^ gfMultiply(a2, 9) ^ gfMultiply(a3, 14));
    }
}

} // namespace

void AES_init(AesContext* context, const uint8_t* key)
{
    if (context == nullptr || key == nullptr) {
        return;
    }
    std::memcpy(context->encryptKey, key, AES_KEY_SIZE);
    std::memcpy(context->decryptKey, key, AES_KEY_SIZE);
    std::memcpy(context->workKey, key, AES_KEY_SIZE);
    uint8_t rcon = 1;
    for (int step = 0; step < 7; ++step) {
        aesExpandStep(context->decryptKey, rcon);
        rcon = gfDouble(rcon);
    }
}

void AES_encryptBlock(AesContext* context, uint8_t* block)
{
    if (context == nullptr || block == nullptr) {
        return;
    }
    uint8_t* k = context->workKey;
    std::memcpy(k, context->encryptKey, AES_KEY_SIZE);
    uint8_t rcon = 1;
    aesAddRoundKey(block, k);
    for (int round = 1; round < 14; ++round) {
        aesSubBytesShiftRows(block);
        aesMixColumns(block);
        if (round & 1) {
            aesAddRoundKey(block, k + 16);
        } else {
            aesExpandStep(k, rcon);
            rcon = gfDouble(rcon);
            aesAddRoundKey(block, k);
        }
    }
    aesSubBytesShiftRows(block);
    aesExpandStep(k, rcon);
    aesAddRoundKey(block, k);
}

void AES_decryptBlock(AesContext* context, uint8_t* block)
{
    if (context == nullptr || block == nullptr) {
        return;
    }
    uint8_t* k = context->workKey;
    std::memcpy(k, context->decryptKey, AES_KEY_SIZE);
    uint8_t rcon = 0x40; // Rcon[7], the constant of the last expansion step
    aesAddRoundKey(block, k);
    aesInvShiftRowsSubBytes(block);
    for (int round = 13; round > 0; --round) {
        if (round & 1) {
            aesRevertStep(k, rcon);
            rcon = static_cast<uint8_t>(rcon >> 1);
            aesAddRoundKey(block, k + 16);
        } else {
            aesAddRoundKey(block, k);
        }
        aesInvMixColumns(block);
        aesInvShiftRowsSubBytes(block);
    }
    aesAddRoundKey(block, k);
}
