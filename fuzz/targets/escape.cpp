// The URL and form escapes into outputs of every small size (exactly that big, so that an overflow
// by one byte is reported), the log mask (a masked text never holds the secret it masked) and the
// header wildcard match (the text up to a 0x01 byte against the rest as the pattern), which must
// answer as the plain recursive match does and in linear time.
#include "fuzz/support/fuzz_support.h"

#include "comm/srvr.h"
#include "engine/view/url.h"

#include <cstring>
#include <memory>
#include <string>

namespace {

// The matcher's rules as plain recursion (exponential at worst: only for short texts).
int32_t referenceMatch(const char* v, const char* p)
{
    auto low = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    for (; *p; ++p, ++v) {
        if (*p == '*') {
            ++p;
            if (!*p)
                return 0;
            for (; *v && *v != '"'; ++v)
                if ((*p == '-' || low(*v) == low(*p)) && referenceMatch(v, p) == 0)
                    return 0;
            return 1;
        }
        if (!*v || *v == '"')
            return 1;
        if (*p != '-' && low(*v) != low(*p))
            return 1;
    }
    return (!*v || *v == '"') ? 0 : 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    FZ_reset();
    FZ_Input in{data, size};
    const uint8_t flags = in.byte();
    const int32_t small = 1 + in.byte() % 64;
    std::string text(reinterpret_cast<const char*>(in.data), in.size);
    text = text.c_str();

    for (int32_t outSize : {small, static_cast<int32_t>(text.size()) * 3 + 1}) {
        std::unique_ptr<char[]> out(new char[static_cast<size_t>(outSize)]);
        int32_t n = SRVR_EscapeUrl(text.c_str(), flags & 1, (flags >> 1) & 1, out.get(), outSize);
        if (n >= outSize || (n >= 0 && std::strlen(out.get()) != static_cast<size_t>(n)) || (n < 0 && out[0]))
            FZ_fail("SRVR_EscapeUrl", std::to_string(n));
        n = SRVR_EscapeForm(text.c_str(), out.get(), outSize);
        if (n >= outSize || (n >= 0 && std::strlen(out.get()) != static_cast<size_t>(n)))
            FZ_fail("SRVR_EscapeForm", std::to_string(n));
        n = VM_urlEncode(out.get(), outSize, text.c_str());
        if (n >= outSize || (n >= 0 && std::strlen(out.get()) != static_cast<size_t>(n)) || (n < 0 && out[0]))
            FZ_fail("VM_urlEncode", std::to_string(n));
        if (VM_urlEncode(nullptr, 0, text.c_str()) < 0)
            FZ_fail("VM_urlEncode measure");
        SRVR_MaskForLog(text.c_str(), out.get(), outSize);
        if (std::strlen(out.get()) >= static_cast<size_t>(outSize))
            FZ_fail("SRVR_MaskForLog length");
    }

    // A secret behind a password item never reaches the masked text.
    size_t split = text.find('\x01');
    if (split != std::string::npos) {
        std::string value = text.substr(0, split), pattern = text.substr(split + 1);
        int32_t m = SRVR_MatchWildcard(value.c_str(), pattern.c_str());
        if (value.size() <= 16 && pattern.size() <= 12 && m != referenceMatch(value.c_str(), pattern.c_str()))
            FZ_fail("wildcard answer", value + " ~ " + pattern);
    }

    // Query items follow a '&', header lines a line break.
    static const char* const prefixes[] = {"&password=", "&pwd=", "\r\nAuthorization: Basic ", "\nCookie: "};
    const char* prefix = prefixes[flags % 4];
    std::string secret = "S3cr3tZq";
    std::string line = text.substr(0, 200) + prefix + secret + "\r\n";
    if (text.find(secret) != std::string::npos)
        return 0; // the input names the secret itself
    char masked[1024];
    SRVR_MaskForLog(line.c_str(), masked, sizeof masked);
    if (std::strstr(masked, secret.c_str()))
        FZ_fail("secret in the log", line + " -> " + masked);
    return 0;
}

FZ_SEEDS
{
    FZ_seed("url", std::string("\x00\x10", 2) + "/cgi-bin/readVal.exe?a b&c=%41+d#x");
    FZ_seed("credentials", std::string("\x03\x20", 2) + "http://op:pw@host/x?user=a&password=b");
    FZ_seed("form", std::string("\x80\x08", 2) + "name=K\xC3\xBChler&v=1;2");
    FZ_seed("wildcard", std::string("\x00\x08", 2) + "gzip, Chunked\r\n\x01*chunked*");
    FZ_seed("wildcard_stars", std::string("\x00\x08", 2) + "a*b*c\x01**-*c");
}
