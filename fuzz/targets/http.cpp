// The own HTTP client's answer reader over a socket pair: the head (status line, headers, interim
// answers, cookies, ranges, redirects) into a buffer of the size the first byte picks, then the body
// (Content-Length, chunked or up to the close) in blocks of the size the second byte picks. Nothing
// reads or writes outside its buffer, and no more body comes out than went in.
#include "fuzz/support/fuzz_support.h"

#include "comm/srvr.h"

#include <cstring>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 60000)
        return 0;
    FZ_reset();
    FZ_Input in{data, size};
    const uint8_t headPick = in.byte();
    const uint8_t blockPick = in.byte();
    // With the top bit set the head gets 4096 bytes, otherwise 2 to 129, so that many heads do not
    // fit: a pick of 40 gives 42 bytes.
    const int32_t headSize = headPick & 0x80 ? 4096 : 2 + headPick;
    // From 1 byte (pick 0) to 4081 (pick 255), never an empty block.
    const int32_t blockSize = 1 + blockPick * 16;

    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds) != 0)
        FZ_fail("socketpair");
    // Nothing reads yet, so the whole input must fit into the socket buffer in one write; the size
    // limit above keeps it small, and a short write counts as a failure.
    if (in.size && write(fds[1], in.data, in.size) != static_cast<ssize_t>(in.size))
        FZ_fail("write");
    // Ends the stream after the last input byte, so that a body without a length has an end to
    // find.
    shutdown(fds[1], SHUT_WR);

    HttpRange range = {0, -1, 0, 0};
    HttpResponse response = {};
    response.range = &range;
    int32_t slot = SRVR_FindFreeSlot();
    HttpConnection* c = SRVR_Connection(slot);
    if (!c)
        FZ_fail("no slot");
    c->socket = fds[0];
    // The lowest bit of the block pick also decides whether a response record is filled, so odd
    // picks run with one and even picks without. The slot then points at locals of this function
    // and must be closed before they go.
    c->response = blockPick & 1 ? &response : nullptr;
    std::strcpy(c->host, "fuzz:80");

    std::unique_ptr<char[]> head(new char[static_cast<size_t>(headSize)]);
    char* bodyStart = nullptr;
    int32_t bodyBytes = 0, status = 0;
    int32_t n = SRVR_ReadHeader(slot, head.get(), headSize, &bodyStart, &bodyBytes, &status);
    if (n < 0 || n >= headSize || bodyBytes < 0 || static_cast<size_t>(bodyBytes) > in.size)
        FZ_fail("head", std::to_string(n) + " " + std::to_string(bodyBytes));
    // Body bytes that arrived together with the head stay in the head buffer, and their whole span
    // must lie inside it.
    if (bodyBytes > 0 && (!bodyStart || bodyStart < head.get() || bodyStart + bodyBytes > head.get() + headSize))
        FZ_fail("body bytes outside the head buffer");
    // Those early bytes already belong to the body, so they count before the first block is read.
    size_t total = static_cast<size_t>(bodyBytes);
    if (status > 0) {
        std::unique_ptr<char[]> block(new char[static_cast<size_t>(blockSize)]);
        // Each round yields at least one byte, so 100000 rounds are more than any input of up to
        // 60000 bytes needs. A reader that never stops leaves the loop with a total that the check
        // below reports.
        for (int round = 0; round < 100000; ++round) {
            int32_t k = SRVR_ReadBody(slot, block.get(), blockSize);
            if (k <= 0)
                break;
            if (k > blockSize)
                FZ_fail("body block", std::to_string(k));
            total += static_cast<size_t>(k);
        }
        SRVR_IsBodyComplete(slot);
    }
    // The input size includes the head and any chunk framing, so this is an upper bound and not
    // the exact body length.
    if (total > in.size)
        FZ_fail("more body than input", std::to_string(total));
    SRVR_CloseConnection(slot);
    close(fds[1]);
    return 0;
}

FZ_SEEDS
{
    auto seed = [](const char* name, uint8_t headPick, uint8_t blockPick, const std::string& bytes) {
        // The two picks go first, in the order the target takes them.
        FZ_seed(name, std::string(1, static_cast<char>(headPick)) + static_cast<char>(blockPick) + bytes);
    };
    seed("length", 0x80, 4, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: keep-alive\r\n\r\nhello");
    seed("chunked", 0x80, 0, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;x=1\r\nhello\r\n3\r\n abc\r\n0\r\nT: 1\r\n\r\n");
    seed("chunked_small_head", 40, 1, "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\na\r\n0123456789\r\n0\r\n\r\n");
    seed("continue_then_range", 0x80, 3, "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 206 Partial\r\nContent-Range: bytes 2-4/10\r\n"
                                        "Accept-Ranges: bytes\r\nContent-Length: 3\r\n\r\nabc");
    seed("redirect_cookie", 0x80, 1, "HTTP/1.0 302 Found\r\nLocation: http://h/x.html\r\nSet-Cookie: a=b; path=/\r\n"
                                    "Set-Cookie: sid=1\r\n\r\n");
    seed("auth_retry", 0x80, 2, "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"x\"\r\n"
                               "Retry-After: 3\r\nServer: fake/1.0\r\n\r\n");
    seed("refresh_close", 0x80, 2, "HTTP/1.1 200 OK\r\nRefresh: 5; url=next.html\r\n\r\nbody until close");
}
