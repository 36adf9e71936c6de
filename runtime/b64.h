// Base64 (B64_): the standard alphabet with '=' padding, for Basic credentials, the base64 operator
// and the stored station passwords.
#pragma once

#include <cstdint>

// Encodes dataLength bytes. Characters are written while fewer than outputSize have been written,
// so the result never exceeds outputSize; a NUL follows when the result is below outputSize (a cut
// encoding has none: size the output for the full length + 1). A null output only counts: the
// result is then the full length of the encoding. Returns the number of characters.
int32_t B64_encode(const void* data, char* output, int32_t outputSize, int32_t dataLength);

// Decodes a text into output, which is zeroed first (outputSize bytes). A text whose length is not
// a multiple of 4 gives 0. Characters outside the alphabet ('=' included) are skipped; every
// alphabet character carries 6 bits and only whole bytes count ("QQ==" gives 1 byte, "QUI=" 2).
// At most outputSize bytes are written and a NUL follows when the count is below outputSize.
// Returns the number of bytes decoded into output (never more than outputSize).
int32_t B64_decode(const char* text, void* output, int32_t outputSize);
