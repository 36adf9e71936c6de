// The URL helpers of the page loader, without name resolution: the input is a base path, a page
// name and a source text (NUL-separated); the server is none or a numeric address. Resolved local
// pages stay below the local root, "../" steps are all removed, and every composed text fits its
// buffer and matches its reported length.
#include "fuzz/support/fuzz_support.h"

#include "comm/html.h"
#include "engine/view/url.h"
#include "runtime/lf.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// 1 when a "../" step still starts a segment before the query.
bool hasDotDotStep(const char* path)
{
    // Only the part before the query counts: in "../up/x.teq?a=../b" end is 11, so the step after
    // the question mark is ignored.
    const char* query = std::strchr(path, '?');
    size_t end = query ? static_cast<size_t>(query - path) : std::strlen(path);
    // The bound is written as a sum because end - 3 would wrap for texts shorter than three
    // characters. A name that merely ends in two dots, as in "x../b", is no step, because no slash
    // precedes the dots.
    for (size_t i = 0; i + 3 <= end; ++i)
        if (path[i] == '.' && path[i + 1] == '.' && path[i + 2] == '/' && (i == 0 || path[i - 1] == '/'))
            return true;
    return false;
}

void checkLength(const char* what, int32_t n, const char* text, int32_t size)
{
    // A length must be below the buffer size and equal the text's real length; a negative result
    // must leave an empty text.
    if (n >= size || (n >= 0 && std::strlen(text) != static_cast<size_t>(n)) || (n < 0 && text[0]))
        FZ_fail(what, std::to_string(n) + " " + text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    FZ_reset();
    FZ_Input in{data, size};
    const uint8_t flags = in.byte();
    std::vector<std::string> parts(3);
    // Each NUL moves on to the next part, and the third one ends the loop. Parts that the input
    // lacks stay empty, and no part holds a NUL, so c_str() shows each one whole.
    for (size_t i = 0, k = 0; i < in.size && k < parts.size(); ++i) {
        if (in.data[i] == 0)
            ++k;
        else
            parts[k] += static_cast<char>(in.data[i]);
    }
    const std::string& base = parts[0];
    const std::string& name = parts[1];
    const std::string& source = parts[2];

    VM_isRemoteUrl(name.c_str());
    HTML_isPageUrl(name.c_str());
    LF_isConfinedName(name.c_str());
    LF_lastComponent(name.c_str());

    if (flags & 1)
        VM_setServer(flags & 2 ? "127.0.0.1:8080" : "10.1.2.3", "/start.html");
    VM_setBasePath(base.c_str());

    // A local page name: resolved below the local root or refused.
    if (!VM_isRemoteUrl(name.c_str())) {
        std::vector<char> buffer(static_cast<size_t>(VM_PATH_SIZE), '\0');
        // The copy leaves the last zero byte alone, so a longer name is cut but still terminated.
        std::strncpy(buffer.data(), name.c_str(), buffer.size() - 1);
        // Bit 2 announces a buffer that just fits the name: 17 for the 16 characters of
        // "../../etc/x.html". The memory behind it stays VM_PATH_SIZE long, so growth past the
        // announced size is found by the length test below.
        const int32_t bufferSize = flags & 4 ? static_cast<int32_t>(name.size()) + 1 : VM_PATH_SIZE;
        // With bit 2 set, a name too long for the real buffer is skipped, since its announced size
        // would exceed the memory.
        if (static_cast<size_t>(bufferSize) <= buffer.size()) {
            const char* file = VM_resolvePage(buffer.data(), bufferSize, 1);
            // Null means that the page was refused, which is a valid outcome.
            if (file) {
                std::string joined = std::string(VM_pageBasePath()) + VM_pageFileName();
                if (!LF_isConfinedName(joined.c_str()))
                    FZ_fail("resolved page leaves the local root", name + " -> " + joined);
                if (std::strlen(buffer.data()) >= static_cast<size_t>(bufferSize))
                    FZ_fail("resolved name does not fit", buffer.data());
            }
        }
    }

    std::string dots = source;
    VM_removeDotDot(dots.data());
    // The steps are removed in place and the string keeps its old size, so it is cut at the new
    // terminator.
    dots = dots.c_str();
    if (hasDotDotStep(dots.c_str()))
        FZ_fail("a ../ step is left", source + " -> " + dots);

    // The small size runs from 1 to 64, for example 4 for flags 3. Each output block has just the
    // announced size, so a write past it leaves the allocation.
    for (int32_t size : {1 + flags % 64, static_cast<int32_t>(VM_URL_SIZE)}) {
        std::vector<char> out(static_cast<size_t>(size));
        int32_t n = VM_makeAbsoluteUrl(out.data(), source.c_str(), size);
        checkLength("VM_makeAbsoluteUrl", n, out.data(), size);
    }
    const char* page = VM_composePageUrl(source.c_str());
    if (!page || std::strlen(page) >= VM_URL_SIZE)
        FZ_fail("VM_composePageUrl");
    char server[VM_URL_SIZE];
    int32_t n = VM_composeServerUrl(server, flags & 8 ? nullptr : name.c_str(), source.c_str());
    // Unlike checkLength, this refuses a negative result, and for 0 the text is not compared.
    if (n < 0 || n >= VM_URL_SIZE || (n > 0 && std::strlen(server) != static_cast<size_t>(n)))
        FZ_fail("VM_composeServerUrl", std::to_string(n));
    return 0;
}

FZ_SEEDS
{
    auto seed = [](const char* file, uint8_t flags, const std::string& base, const std::string& name,
                   const std::string& source) {
        std::string bytes(1, static_cast<char>(flags));
        // The separators are added as characters, because a "\0" literal would append nothing.
        bytes += base + '\0' + name + '\0' + source;
        FZ_seed(file, bytes);
    };
    seed("local_page", 0, "project/", "next.html", "img/a.gif");
    seed("rooted_page", 0, "project/", "/other/start.htm", "../up/x.teq?a=../b");
    seed("escaping_page", 4, "a/b/", "../../etc/x.html", "a/../../b/./c");
    seed("remote_server", 3, "proj/", "page.html", "pic name.gif");
    seed("backslashes", 1, "p\\q\\", ".\\x\\y.html", "\\abs\\file");
}
