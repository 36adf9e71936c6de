// The tag list from a CSV file in the RAM disk ("key;value", else TAB, else ','), then lookups of
// keys from the same file and the PM_AM number.
#include "fuzz/support/fuzz_support.h"

#include "comm/html.h"
#include "tests/support/teq_ramdisk.h"

#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536)
        return 0;
    FZ_reset();
    if (!TW_storeInRamDisk("tags.csv", data, size))
        FZ_fail("store");
    int32_t result = HTML_loadStaticCsv("tags.csv");
    if (result != 0 && result != -2)
        FZ_fail("load", std::to_string(result));
    // Look up the first keys of the file.
    std::string text(reinterpret_cast<const char*>(data), size);
    size_t at = 0;
    char out[HTML_TEXT_SIZE];
    for (int lines = 0; lines < 8 && at < text.size(); ++lines) {
        size_t end = text.find_first_of(";\t,\r\n", at);
        std::string key = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        HTML_copyTagText(out, key.c_str(), lines & 1);
        if (std::strlen(out) >= HTML_TEXT_SIZE)
            FZ_fail("tag text");
        HTML_getTagText(key.c_str());
        size_t next = text.find('\n', at);
        if (next == std::string::npos)
            break;
        at = next + 1;
    }
    HTML_pmAm();
    return 0;
}

FZ_SEEDS
{
    FZ_seed("separators", "Tank1;Level of tank 1\r\nPM_AM\t1\r\nPump,On,off\r\n;empty key\r\nnovalue\r\n");
    FZ_seed("ppo_refs", "A;#PPO_1\r\n#PPO_1;B@PPO_2\r\nlong;" + std::string(300, 'x') + "\r\n");
    FZ_seed("utf8_bom", "\xEF\xBB\xBFK\xC3\xBChler;K\xC3\xBChlung\r\nx;y\r\n");
}
