// Base64 both ways into buffers of exactly the size given, so that one byte too many is reported:
// encodings cut to every small size, decodings into small outputs, and decode(encode(x)) == x.
#include "fuzz/support/fuzz_support.h"

#include "runtime/b64.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

// A heap block of exactly n bytes (at least one, so that a pointer exists).
std::unique_ptr<char[]> exact(size_t n) { return std::unique_ptr<char[]>(new char[n ? n : 1]); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    FZ_reset();
    FZ_Input in{data, size};
    const int32_t small = in.byte() % 24;

    // Encoding: the full length, then cut to the small size.
    const int32_t n = static_cast<int32_t>(in.size);
    const int32_t full = B64_encode(in.data, nullptr, 0, n);
    if (full != (n + 2) / 3 * 4)
        FZ_fail("encoded length", std::to_string(full));
    auto text = exact(static_cast<size_t>(full) + 1);
    if (B64_encode(in.data, text.get(), full + 1, n) != full || text[full] != '\0')
        FZ_fail("full encoding");
    auto cut = exact(static_cast<size_t>(small));
    int32_t c = B64_encode(in.data, small ? cut.get() : nullptr, small, n);
    if (small && (c > small || std::memcmp(cut.get(), text.get(), static_cast<size_t>(c < small ? c : small)) != 0))
        FZ_fail("cut encoding");

    // Round trip into an output of exactly the data size (and the size + 1 for the NUL).
    for (int32_t extra : {0, 1}) {
        auto back = exact(static_cast<size_t>(n + extra));
        int32_t d = B64_decode(text.get(), back.get(), n + extra);
        if (d != n || std::memcmp(back.get(), in.data, static_cast<size_t>(n)) != 0)
            FZ_fail("round trip", std::to_string(d) + " of " + std::to_string(n));
    }

    // The input as a text, decoded into a small output.
    std::string asText(reinterpret_cast<const char*>(in.data), in.size);
    asText = asText.c_str(); // up to the first NUL
    auto out = exact(static_cast<size_t>(small));
    int32_t d = B64_decode(asText.c_str(), out.get(), small);
    if (d < 0 || d > small)
        FZ_fail("decoded count", std::to_string(d));
    return 0;
}

FZ_SEEDS
{
    FZ_seed("empty", std::string(1, '\0'));
    FZ_seed("basic_credentials", std::string(1, '\x10') + "user:password");
    FZ_seed("text_qq", std::string(1, '\x02') + "QQ==");
    FZ_seed("text_mixed", std::string(1, '\x07') + "QUJD\r\nRA==!x");
    std::string bytes(1, '\x05');
    for (int i = 0; i < 256; ++i)
        bytes += static_cast<char>(i);
    FZ_seed("all_bytes", bytes);
}
