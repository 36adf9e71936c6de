// Base64, SHA-256 and AES-256: published vectors, and a seeded table checked against libcrypto.
#include "runtime/aes.h"
#include "runtime/b64.h"
#include "runtime/sha256.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Two lowercase digits per byte, high half first, so 0x0A becomes "0a" and a result can be
// compared as text with the published digests. A length of zero gives an empty string.
std::string Hex(const uint8_t* bytes, size_t length)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < length; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

// Takes the digits in pairs and stops when either half of a pair is the terminator, so "001" gives
// the single byte 0x00. hex[i] is tested before hex[i + 1], which keeps the second read inside the
// string. std::stoi throws if a pair does not start with a hex digit.
std::vector<uint8_t> FromHex(const char* hex)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; hex[i] != 0 && hex[i + 1] != 0; i += 2) {
        bytes.push_back(static_cast<uint8_t>(std::stoi(std::string(hex + i, 2), nullptr, 16)));
    }
    return bytes;
}

// The one-call path through the hash; the tests compare it with init, update and final. Note the
// argument order of SHA256_hash: the digest comes before the length.
std::string Sha256Hex(const void* data, size_t length)
{
    uint8_t digest[SHA256_DIGEST_SIZE];
    SHA256_hash(data, digest, length);
    return Hex(digest, sizeof digest);
}

// ---- Base64 ----

struct B64Vector {
    // Both texts are measured with strlen, so a vector cannot contain a zero byte.
    const char* plain;
    const char* encoded;
};
// RFC 4648, section 10.
const B64Vector rfcVectors[] = {
    {"", ""},         {"f", "Zg=="},        {"fo", "Zm8="},          {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
};

TEST(B64Test, RfcVectorsEncodeAndDecode)
{
    for (const B64Vector& v : rfcVectors) {
        SCOPED_TRACE(v.plain);
        const int32_t plainLength = static_cast<int32_t>(std::strlen(v.plain));
        const int32_t encodedLength = static_cast<int32_t>(std::strlen(v.encoded));

        char text[32];
        // The fill makes the string comparison below depend on a terminator written by the encoder
        // itself; without one the text would run on into the X characters.
        std::memset(text, 'X', sizeof text);
        EXPECT_EQ(B64_encode(v.plain, text, sizeof text, plainLength), encodedLength);
        EXPECT_STREQ(text, v.encoded);
        // With no buffer and a size of 0 the encoder still answers the full length, so a caller
        // can ask for the size first: "foobar" answers 8.
        EXPECT_EQ(B64_encode(v.plain, nullptr, 0, plainLength), encodedLength);

        char bytes[32];
        // Same fill as above: the decoder has to put a terminator after the plain bytes when there
        // is room for it.
        std::memset(bytes, 'X', sizeof bytes);
        EXPECT_EQ(B64_decode(v.encoded, bytes, sizeof bytes), plainLength);
        EXPECT_STREQ(bytes, v.plain);
    }
}

// The 16 input bytes encode to 24 characters, and each size from 0 to 25 is tried. Size 10 must
// give the first 10 characters and no terminator, size 24 the whole text still without one, and
// size 25 the whole text with a NUL at index 24.
TEST(B64Test, EncodeIsCutAtTheOutputSize)
{
    const char credentials[] = "operator:s3cr3t!";
    const char expected[] = "b3BlcmF0b3I6czNjcjN0IQ==";
    const int32_t full = static_cast<int32_t>(std::strlen(expected));
    for (int32_t size = 0; size <= full + 1; ++size) {
        SCOPED_TRACE(size);
        // Larger than the biggest size tried, so out[n] and the bytes behind it can be checked for
        // stray writes without leaving the array.
        char out[40];
        std::memset(out, '#', sizeof out);
        const int32_t n = B64_encode(credentials, out, size, static_cast<int32_t>(std::strlen(credentials)));
        // The answer is the number of characters written, not the number needed. This differs from
        // the call with a null buffer, which answers the full length for size 0.
        EXPECT_EQ(n, size < full ? size : full);
        EXPECT_EQ(std::string(out, static_cast<size_t>(n)), std::string(expected, static_cast<size_t>(n)));
        // A NUL only when it fits below the size; nothing else is written.
        EXPECT_EQ(out[n], n < size ? '\0' : '#');
        for (int32_t i = n + 1; i < static_cast<int32_t>(sizeof out); ++i) {
            ASSERT_EQ(out[i], '#');
        }
    }
}

TEST(B64Test, DecodeLengthsAndSkippedCharacters)
{
    struct Row {
        const char* text;
        int32_t length;
        const char* bytes; // the first `length` bytes of the output
    };
    // The first four rows decode: 2, 3 or 4 sextets give 1, 2 or 3 bytes, and the row with the
    // line break holds 8 sextets, so 6 bytes. The others must answer 0, either for a wrong count
    // or because they hold no sextet at all.
    const Row rows[] = {
        {"QQ==", 1, "A"},                // RFC length: two sextets make one byte
        {"QUI=", 2, "AB"},
        {"QUJD", 3, "ABC"},
        {"Zm9v\r\nYmFy==", 6, "foobar"}, // characters outside the alphabet are skipped
        {"Zm9vY", 0, ""},                // 5 characters: not a multiple of 4
        {"Zm9vYmF", 0, ""},
        {"", 0, ""},
        {"====", 0, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        uint8_t out[16];
        // A non-zero fill, so the zeros expected behind the result must come from the decoder,
        // also in the rows that answer 0.
        std::memset(out, 0xAA, sizeof out);
        EXPECT_EQ(B64_decode(row.text, out, sizeof out), row.length);
        // For length 0 this compares nothing and passes; those rows are judged by the answer and
        // by the zeroed output.
        EXPECT_EQ(std::memcmp(out, row.bytes, static_cast<size_t>(row.length)), 0);
        for (size_t i = static_cast<size_t>(row.length); i < sizeof out; ++i) {
            ASSERT_EQ(out[i], 0) << "output is zeroed first, byte " << i;
        }
    }
}

TEST(B64Test, DecodeWritesAtMostTheOutputSize)
{
    std::vector<uint8_t> data(200);
    for (size_t i = 0; i < data.size(); ++i) {
        // 7 is odd, so the 200 values are all different modulo 256 and a shifted or lost byte
        // shows up. Byte 73 is 73 * 7 + 1 = 512, stored as 0, so the data must be compared by
        // length and not as a string.
        data[i] = static_cast<uint8_t>(i * 7 + 1);
    }
    char text[300];
    // 200 bytes are 66 full groups of three and a rest of two, so 67 groups of four characters:
    // 268.
    ASSERT_EQ(B64_encode(data.data(), text, sizeof text, 200), 268);

    struct Row {
        int32_t size;
        int32_t length;
        bool nul;
    };
    // Sizes 140 and 1 cut inside a group of three bytes. 200 fits the data exactly and leaves no
    // room for a terminator; 201 is the smallest size that gets one.
    const Row rows[] = {{140, 140, false}, {200, 200, false}, {201, 200, true}, {1, 1, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.size);
        uint8_t out[210];
        std::memset(out, 0xEE, sizeof out);
        EXPECT_EQ(B64_decode(text, out, row.size), row.length);
        EXPECT_EQ(std::memcmp(out, data.data(), static_cast<size_t>(row.length)), 0);
        if (row.nul) {
            EXPECT_EQ(out[row.length], 0);
        }
        // The check starts at the size and not at the length: a terminator may stand below the
        // size, but bytes from there on must keep the fill.
        for (size_t i = static_cast<size_t>(row.size); i < sizeof out; ++i) {
            ASSERT_EQ(out[i], 0xEE) << "byte past the output size written: " << i;
        }
    }
}

// ---- SHA-256 ----

TEST(Sha256Test, Fips180Vectors)
{
    struct Row {
        const char* message;
        const char* digest;
    };
    // The third message has 56 bytes. Padding needs one marker byte and an 8-byte length, so 56 no
    // longer fits into one 64-byte block and a second one is needed. The last message has 112
    // bytes and spans blocks before its padding.
    const Row rows[] = {
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmn"
         "opqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        const size_t length = std::strlen(row.message);
        EXPECT_EQ(Sha256Hex(row.message, length), row.digest);

        // The same message one byte per update.
        Sha256State state;
        SHA256_init(&state);
        // Single bytes force the state to carry a partly filled block from call to call. For the
        // empty message the loop does not run, so final follows init directly.
        for (size_t i = 0; i < length; ++i) {
            SHA256_update(&state, row.message + i, 1);
        }
        uint8_t digest[SHA256_DIGEST_SIZE];
        SHA256_final(&state, digest);
        EXPECT_EQ(Hex(digest, sizeof digest), row.digest);
    }
}

TEST(Sha256Test, OneMillionAThroughUpdates)
{
    const std::string chunk(1000, 'a');
    Sha256State state;
    SHA256_init(&state);
    // 1000 is 15 blocks of 64 and 40 bytes over, so successive updates start at different places
    // in the block: 0, 40, 16 and so on.
    for (int i = 0; i < 1000; ++i) {
        SHA256_update(&state, chunk.data(), chunk.size());
    }
    uint8_t digest[SHA256_DIGEST_SIZE];
    SHA256_final(&state, digest);
    EXPECT_EQ(Hex(digest, sizeof digest), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// A message of 2^29 bytes is 2^32 bits: the length field needs its upper 32 bits. The state is
// placed just below that count (as after 2^29 - 1 bytes) and one more byte crosses it; the last
// block must carry the length 0x00000001_00000000.
TEST(Sha256Test, LengthFieldCountsBeyond32Bits)
{
    Sha256State state;
    SHA256_init(&state);
    // Only the count is moved; the block buffer stays empty, so the byte below lands at index 0.
    // The 8 bits it adds bring the count to exactly 2^32.
    state.bitCount = (uint64_t{1} << 32) - 8;
    const uint8_t last = 'x';
    SHA256_update(&state, &last, 1);
    uint8_t digest[SHA256_DIGEST_SIZE];
    SHA256_final(&state, digest);

    // The padded block built by hand: the message byte, the 0x80 marker, zeros, and the bit length
    // as a big-endian 64-bit number in bytes 56 to 63.
    uint8_t block[SHA256_BLOCK_SIZE] = {};
    block[0] = 'x';
    block[1] = 0x80;
    // Index 59 is the lowest byte of the upper length word, so 1 there means 2^32. An encoder that
    // kept only 32 bits would leave it 0.
    block[SHA256_BLOCK_SIZE - 5] = 0x01;
    Sha256State expected;
    SHA256_init(&expected);
    // One direct transform from the initial state replaces update and final, so the expected value
    // does not depend on the counting under test.
    SHA256_transform(&expected, block);
    uint8_t expectedDigest[SHA256_DIGEST_SIZE];
    for (int i = 0; i < 8; ++i) {
        for (int b = 0; b < 4; ++b) {
            // The digest is the state words with the high byte first: b = 0 shifts by 24, b = 3 by
            // 0.
            expectedDigest[4 * i + b] = static_cast<uint8_t>(expected.words[i] >> (24 - 8 * b));
        }
    }
    EXPECT_EQ(Hex(digest, sizeof digest), Hex(expectedDigest, sizeof expectedDigest));
}

// ---- AES-256 ----

TEST(AesTest, Fips197Aes256Example)
{
    const std::vector<uint8_t> key = FromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    const std::vector<uint8_t> plain = FromHex("00112233445566778899aabbccddeeff");
    const char cipherHex[] = "8ea2b7ca516745bfeafc49904b496089";
    AesContext context;
    AES_init(&context, key.data());
    // The encryption key schedule begins with the key itself, and the comparison by bytes also
    // fixes the byte order in which the context holds it.
    EXPECT_EQ(std::memcmp(context.encryptKey, key.data(), AES_KEY_SIZE), 0);
    // One context serves any number of blocks in both directions.
    for (int pass = 0; pass < 3; ++pass) {
        SCOPED_TRACE(pass);
        uint8_t block[AES_BLOCK_SIZE];
        // Encryption and decryption work in place, so each pass starts from a fresh copy of the
        // plain block.
        std::memcpy(block, plain.data(), sizeof block);
        AES_encryptBlock(&context, block);
        EXPECT_EQ(Hex(block, sizeof block), cipherHex);
        // Takes the ciphertext left in the block by the call above. If either direction changed
        // the context, a later pass would fail.
        AES_decryptBlock(&context, block);
        EXPECT_EQ(Hex(block, sizeof block), Hex(plain.data(), plain.size()));
    }
}

// ---- Against libcrypto ----

void PeerAes(const uint8_t* key, uint8_t* block, bool encrypt)
{
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // The ASSERT macros need a function that returns void, so the result goes back through the
    // block.
    ASSERT_NE(ctx, nullptr);
    // ECB on a single block is the bare cipher without an initialisation vector, the same
    // operation as AES_encryptBlock and AES_decryptBlock.
    ASSERT_EQ(EVP_CipherInit_ex(ctx, EVP_aes_256_ecb(), nullptr, key, nullptr, encrypt ? 1 : 0), 1);
    // With padding on, encryption would add a second block, and decryption would look for padding
    // in a random block and fail.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    uint8_t out[AES_BLOCK_SIZE * 2];
    int n = 0;
    int tail = 0;
    ASSERT_EQ(EVP_CipherUpdate(ctx, out, &n, block, AES_BLOCK_SIZE), 1);
    // The final call writes behind the bytes already delivered; the sum checked below must be
    // exactly one block.
    ASSERT_EQ(EVP_CipherFinal_ex(ctx, out + n, &tail), 1);
    ASSERT_EQ(n + tail, AES_BLOCK_SIZE);
    std::memcpy(block, out, AES_BLOCK_SIZE);
    EVP_CIPHER_CTX_free(ctx);
}

std::string PeerSha256Hex(const uint8_t* data, size_t length)
{
    uint8_t digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    // EXPECT is used because this function returns a value, which the ASSERT macros do not allow.
    EXPECT_EQ(EVP_Digest(data, length, digest, &n, EVP_sha256(), nullptr), 1);
    EXPECT_EQ(n, 32u);
    return Hex(digest, n);
}

TEST(CryptoPeerTest, SeededInputsMatchLibcrypto)
{
    // The standard fixes the output of mt19937 for a seed, so a failing index can be repeated.
    // Keys, blocks, lengths and piece sizes all draw from this one generator, so an added or
    // removed draw changes the inputs after it.
    std::mt19937 random(20240611u);
    auto byte = [&random] { return static_cast<uint8_t>(random() & 0xFF); };

    for (int i = 0; i < 200; ++i) {
        SCOPED_TRACE(i);
        uint8_t key[AES_KEY_SIZE];
        uint8_t block[AES_BLOCK_SIZE];
        for (uint8_t& b : key) {
            b = byte();
        }
        for (uint8_t& b : block) {
            b = byte();
        }
        AesContext context;
        AES_init(&context, key);

        uint8_t ours[AES_BLOCK_SIZE];
        uint8_t peer[AES_BLOCK_SIZE];
        std::memcpy(ours, block, sizeof ours);
        std::memcpy(peer, block, sizeof peer);
        AES_encryptBlock(&context, ours);
        PeerAes(key, peer, true);
        ASSERT_EQ(Hex(ours, sizeof ours), Hex(peer, sizeof peer));

        // Decryption starts again from the random block and not from the ciphertext just made, so
        // it is compared with the peer on its own. Two matching errors in both directions could
        // otherwise cancel out.
        std::memcpy(ours, block, sizeof ours);
        std::memcpy(peer, block, sizeof peer);
        AES_decryptBlock(&context, ours);
        PeerAes(key, peer, false);
        ASSERT_EQ(Hex(ours, sizeof ours), Hex(peer, sizeof peer));
    }

    // Lengths around the block and padding boundaries, and random ones; hashed in one call and in
    // random pieces.
    std::vector<size_t> lengths = {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129};
    for (int i = 0; i < 60; ++i) {
        lengths.push_back(random() % 1500);
    }
    for (size_t length : lengths) {
        SCOPED_TRACE(length);
        std::vector<uint8_t> data(length);
        for (uint8_t& b : data) {
            b = byte();
        }
        const std::string peer = PeerSha256Hex(data.data(), length);
        ASSERT_EQ(Sha256Hex(data.data(), length), peer);

        Sha256State state;
        SHA256_init(&state);
        for (size_t at = 0; at < length;) {
            // A piece can be 0, which tests an empty update and draws again, or up to 149, enough
            // to complete a started block, pass a whole one and leave a rest. The minimum keeps
            // the last piece inside the data.
            const size_t piece = std::min<size_t>(length - at, random() % 150);
            SHA256_update(&state, data.data() + at, piece);
            at += piece;
        }
        uint8_t digest[SHA256_DIGEST_SIZE];
        SHA256_final(&state, digest);
        ASSERT_EQ(Hex(digest, sizeof digest), peer);

        // Base64 against libcrypto's block encoder, and back.
        if (length <= 300) {
            unsigned char peerText[512];
            // EVP_EncodeBlock writes no line breaks, adds a NUL and leaves it out of its answer,
            // so both length and text can be compared directly.
            const int peerLength = EVP_EncodeBlock(peerText, data.data(), static_cast<int>(length));
            char text[512];
            ASSERT_EQ(B64_encode(data.data(), text, sizeof text, static_cast<int32_t>(length)), peerLength);
            ASSERT_STREQ(text, reinterpret_cast<const char*>(peerText));
            uint8_t back[320];
            ASSERT_EQ(B64_decode(text, back, sizeof back), static_cast<int32_t>(length));
            // An empty vector may have a null data pointer, which must not reach memcmp; the
            // length test comes first for that reason.
            ASSERT_TRUE(length == 0 || std::memcmp(back, data.data(), length) == 0);
        }
    }
}

} // namespace
