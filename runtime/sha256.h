// SHA-256 (SHA256_) after FIPS 180-4, for the SHA256 page operator.
#pragma once

#include <cstddef>
#include <cstdint>

#define SHA256_DIGEST_SIZE 32
#define SHA256_BLOCK_SIZE 64

// The running state of one digest.
struct Sha256State {
    uint32_t words[8];                 // the hash value H0..H7
    uint8_t block[SHA256_BLOCK_SIZE];  // bytes not yet compressed
    uint32_t blockFill;                // bytes held in block (0-63)
    uint64_t bitCount;                 // message length so far in bits (the full 64-bit field)
};

// Starts a digest: the standard initial hash value, nothing buffered.
void SHA256_init(Sha256State* state);
// Adds length bytes of message.
void SHA256_update(Sha256State* state, const void* data, size_t length);
// Pads, appends the 64-bit length, compresses the rest and writes the 32-byte digest (big-endian
// words). The state is used up; a new digest starts with SHA256_init.
void SHA256_final(Sha256State* state, uint8_t* digest);
// Compresses one 64-byte block into state->words.
void SHA256_transform(Sha256State* state, const uint8_t* block);
// The 32-byte digest of length bytes.
void SHA256_hash(const void* data, uint8_t* digest, size_t length);
