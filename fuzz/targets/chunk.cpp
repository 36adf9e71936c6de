// The chunk decoder: a chunked body fed in blocks split where the first input bytes say decodes to
// the same data as in one piece (size lines, extensions, CR LF and trailers may be split anywhere),
// never more data than came in; SRVR_DecodeChunks decodes in place.
#include "fuzz/support/fuzz_support.h"

#include "comm/srvr.h"

#include <memory>
#include <string>
#include <vector>

namespace {

struct Decoded {
    std::string data;
    int32_t state;
    int32_t lastChunk;
};

// Decodes body in blocks of the given lengths (the rest in one last block), each block a heap copy of
// exactly its size.
Decoded decode(const std::string& body, const std::vector<size_t>& cuts, bool inPlace)
{
    ChunkDecoder d;
    SRVR_ResetChunkDecoder(&d);
    Decoded out;
    size_t at = 0;
    for (size_t k = 0; k <= cuts.size() && at <= body.size(); ++k) {
        size_t n = k < cuts.size() ? std::min(cuts[k], body.size() - at) : body.size() - at;
        std::unique_ptr<char[]> block(new char[n ? n : 1]);
        body.copy(block.get(), n, at);
        at += n;
        d.data = block.get();
        d.size = static_cast<int32_t>(n);
        d.position = 0;
        if (inPlace) {
            int32_t got = SRVR_DecodeChunks(&d);
            if (got < 0 || static_cast<size_t>(got) > n)
                FZ_fail("in-place count", std::to_string(got));
            out.data.append(block.get(), static_cast<size_t>(got));
        } else {
            int32_t c;
            size_t got = 0;
            while ((c = SRVR_ChunkGetc(&d)) >= 0) {
                out.data += static_cast<char>(c);
                if (++got > n)
                    FZ_fail("more bytes than the block holds");
            }
        }
        if (k == cuts.size())
            break;
    }
    out.state = d.state;
    out.lastChunk = d.lastChunk;
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 16384)
        return 0;
    FZ_reset();
    FZ_Input in{data, size};
    std::vector<size_t> cuts;
    for (int count = in.byte() % 8; count > 0; --count)
        cuts.push_back(in.byte() % 32);
    std::string body(reinterpret_cast<const char*>(in.data), in.size);

    Decoded whole = decode(body, {}, false);
    Decoded split = decode(body, cuts, false);
    Decoded inPlace = decode(body, cuts, true);
    if (whole.data.size() > body.size())
        FZ_fail("more data than came in");
    if (split.data != whole.data || split.state != whole.state || split.lastChunk != whole.lastChunk)
        FZ_fail("split blocks decode differently", whole.data + "----\n" + split.data);
    if (inPlace.data != whole.data || inPlace.state != whole.state)
        FZ_fail("in-place decoding differs", whole.data + "----\n" + inPlace.data);
    return 0;
}

FZ_SEEDS
{
    FZ_seed("two_chunks", std::string("\x03\x01\x05\x02", 4) + "5\r\nhello\r\n6;ext=1\r\n world\r\n0\r\n\r\n");
    FZ_seed("trailer", std::string("\x02\x07\x03", 3) + "A\r\n0123456789\r\n0\r\nX-T: 1\r\nY: 2\r\n\r\n");
    FZ_seed("upper_hex", std::string("\x01\x00", 2) + "1F\r\n0123456789abcdefghijklmnopqrstu\r\n0\r\n\r\n");
    FZ_seed("bad_size", std::string("\x00", 1) + "zz\r\nabc\r\n");
}
