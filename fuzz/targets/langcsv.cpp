// The language table from a CSV file in the RAM disk on the language-resource heap, then lookups
// of keys from the same file, LANG_SYMB and PM_AM.
#include "fuzz/support/fuzz_support.h"

#include "runtime/lr.h"
#include "runtime/mem.h"
#include "tests/support/teq_ramdisk.h"

#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536)
        return 0;
    FZ_reset();
    FZ_Input in{data, size};
    const uint8_t flags = in.byte();
    // The low two bits of the first byte choose the file name; the seeds start with 0 to 3 and so
    // reach all four.
    static const char* const names[] = {"lang.csv", "de.csv", "fr.csv", "es.csv"};
    const char* name = names[flags % 4];
    if (!TW_storeInRamDisk(name, in.data, in.size))
        FZ_fail("store");
    LR_resetHeap();
    int32_t result = LR_loadCsv(name);
    // Both 0 and -2 are accepted for arbitrary bytes, and the lookups below run after either.
    if (result != 0 && result != -2)
        FZ_fail("load", std::to_string(result));
    LR_setLangSymbol(name);
    LR_findText("LANG_SYMB");
    LR_findText("PM_AM");
    std::string text(reinterpret_cast<const char*>(in.data), in.size);
    size_t at = 0;
    for (int lines = 0; lines < 8 && at < text.size(); ++lines) {
        size_t end = text.find_first_of(";\t,\r\n", at);
        // The key stops before the first separator: for "Start;Starten" end is 5 and the key is
        // "Start". An empty line gives an empty key, and without a separator the whole rest of the
        // text is the key.
        std::string key = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        const char* found = LR_findText(key.c_str());
        if (found)
            (void)std::strlen(found);
        size_t next = text.find('\n', at);
        if (next == std::string::npos)
            break;
        at = next + 1;
    }
    return 0;
}

// The UTF-16 seed states its length of 30 because its first NUL byte would otherwise end the text.
FZ_SEEDS
{
    FZ_seed("english", std::string(1, '\0') + "LANG_SYMB;EN\r\nPM_AM;1\r\nStart;Start\r\nStop;Stop\r\n");
    FZ_seed("german", std::string(1, '\1') + "\xEF\xBB\xBFLANG_SYMB;EN\r\nStart;Starten\r\nK\xC3\xBChlung;Cooling\r\n");
    FZ_seed("utf16", std::string(1, '\2') + std::string("\xFF\xFEL\0A\0N\0G\0_\0S\0Y\0M\0B\0;\0F\0R\0\r\0\n\0", 30));
    FZ_seed("long_line", std::string(1, '\3') + "key;" + std::string(9000, 'v') + "\r\nk2;v2\r\n");
}
