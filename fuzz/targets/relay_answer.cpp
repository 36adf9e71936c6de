// The relay answer and the ReadFile parser: an answer of any bytes in the relay receive buffer,
// its expected total (RLY_ParseContentLength) and body copy into small buffers (exactly that big,
// so that an overflow by one byte is reported), then its body parsed as a ReadFile answer into a
// value list of a few entries: every stored value stays below 256 bytes and the iterator ends on a
// node of the list or at its end.
#include "fuzz/support/fuzz_support.h"

#include "comm/cgi.h"
#include "comm/rly.h"
#include "engine/values/ppo.h"
#include "runtime/mem.h"

#include <cstring>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > RLY_RECEIVE_SIZE)
        return 0;
    FZ_reset();
    FZ_Input in{data, size};
    const int32_t small = 1 + in.byte() % 64;
    const uint8_t names = in.byte() % 8;

    RLY_testReset();
    std::memcpy(RLY_receiveBuffer(), in.data, in.size);
    const int32_t received = static_cast<int32_t>(in.size);
    int32_t total = -1;
    const int32_t complete = RLY_ParseContentLength(received, &total);
    if (complete == 0 && total != 0)
        FZ_fail("RLY_ParseContentLength incomplete head", std::to_string(total));
    if (complete == 1 && total < 0)
        FZ_fail("RLY_ParseContentLength total", std::to_string(total));
    std::memcpy(RLY_receiveBuffer(), in.data, in.size); // the parse cut the text at its length
    for (int32_t outSize : {small, received + 1}) {
        std::unique_ptr<char[]> out(new char[static_cast<size_t>(outSize)]);
        const int32_t n = RLY_CopyAnswerBody(outSize, out.get(), received);
        if (n < 0 || n >= outSize || std::strlen(out.get()) != static_cast<size_t>(n))
            FZ_fail("RLY_CopyAnswerBody", std::to_string(n));
    }

    MU_clearHeap1();
    PPO_testReset();
    static const char* const kNames[] = {"a", "", "c,n", "Tank1.Level", "b,n", "x", "", "last"};
    for (uint8_t i = 0; i < names; i++)
        PPO_add(kNames[i], nullptr);
    std::string body(reinterpret_cast<const char*>(in.data), in.size);
    const PpoNode* it = PPO_listHead();
    CGI_parseReadFile(body.data(), static_cast<int32_t>(body.size()), &it);
    bool onList = it == nullptr;
    for (const PpoNode* n = PPO_listHead(); n; n = n->next) {
        onList = onList || n == it;
        if (strnlen(n->entry->value, PPO_VALUE_SIZE) >= PPO_VALUE_SIZE)
            FZ_fail("ReadFile value length", n->entry->name);
    }
    if (!onList)
        FZ_fail("ReadFile iterator");
    PPO_testReset();
    return 0;
}

FZ_SEEDS
{
    const char answer[] = "\x10\x04HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\na=1\nc,n=x\0y\n";
    FZ_seed("answer", std::string(answer, sizeof answer - 1));
    FZ_seed("chunked", std::string("\x08\x02") + "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\na=1\n\r\n0\r\n\r\n");
    FZ_seed("readfile", std::string("\x20\x07") + "a=%25%0a\n=\nc,n=" + std::string(300, 'v') + "=\nTank1.Level=%4g\nb,n=\nx=1");
}
