// AES-256 (AES_) after FIPS-197: 14 rounds on single 16-byte blocks, for the stored station
// passwords. Callers process their data block by block (electronic codebook).
#pragma once

#include <cstdint>

#define AES_KEY_SIZE 32
#define AES_BLOCK_SIZE 16

// The round keys are not stored: each block operation expands them on the fly from these, and the
// S-box values are computed rather than looked up.
struct AesContext {
    uint8_t workKey[AES_KEY_SIZE];    // the round-key window being expanded
    uint8_t encryptKey[AES_KEY_SIZE]; // the cipher key (round keys 0 and 1)
    uint8_t decryptKey[AES_KEY_SIZE]; // the key advanced by 7 expansion steps (round key 14 first)
};

// Copies the 32-byte key into encryptKey and decryptKey and advances decryptKey to the end of the
// key schedule, where decryption starts.
void AES_init(AesContext* context, const uint8_t* key);
// Encrypts one 16-byte block in place.
void AES_encryptBlock(AesContext* context, uint8_t* block);
// Decrypts one 16-byte block in place.
void AES_decryptBlock(AesContext* context, uint8_t* block);
