// Indirect names: NM_expandName and NM_expandPpoNames over any text, with containers "a" and "b"
// set from the input's first line (so that values may hold placeholders themselves, cycles too).
// An expanded result is below 256 bytes, a text without '@' and '#' comes back as the same pointer, and
// every expansion ends (the pass limit; no overflow of the 32-bit arithmetic under UBSan).
#include "fuzz/support/fuzz_support.h"

#include "engine/values/co.h"
#include "engine/values/nm.h"
#include "engine/values/ppo.h"
#include "runtime/mem.h"

#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 2048)
        return 0;
    FZ_reset();
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.c_str();
    std::string first, second, name = text;
    const size_t lf = text.find('\n');
    if (lf != std::string::npos) {
        const std::string values = text.substr(0, lf);
        name = text.substr(lf + 1);
        const size_t bar = values.find('|');
        first = values.substr(0, bar);
        second = bar == std::string::npos ? std::string() : values.substr(bar + 1);
    }
    CO_setValue("a", first.c_str());
    CO_setValue("b", second.c_str());
    PPO_resetLocalList();
    // A text where nothing was replaced comes back as it is (the same pointer, any length); an
    // expanded one lives in a 256-byte buffer.
    auto expandedOk = [&name](const char* out) {
        return out && (out == name.c_str() || strnlen(out, NM_TEXT_SIZE) < NM_TEXT_SIZE);
    };
    const char* expanded = NM_expandName(name.c_str());
    if (!expandedOk(expanded))
        FZ_fail("NM_expandName length");
    if (name.find_first_of("@#") == std::string::npos && expanded != name.c_str())
        FZ_fail("NM_expandName same pointer");
    const char* ppo = NM_expandPpoNames(name.c_str());
    if (!expandedOk(ppo))
        FZ_fail("NM_expandPpoNames length");
    const char* cop = NM_expandCop(name.c_str(), '#');
    if (!expandedOk(cop))
        FZ_fail("NM_expandCop length");
    return 0;
}

FZ_SEEDS
{
    FZ_seed("offset", "3|0\nVal#CO_a# 10+#COFF_a# 10/#COFF_b# 10%#COFF_b#");
    FZ_seed("cop", "5|x\n2+#COP_a#*3 1-2*#COP_7#/0 -2147483648/#COP_-1#");
    FZ_seed("cycle", "#CO_a#|@CO_b@\n#CO_a#@CO_b@#CO_");
    FZ_seed("grow", "x#CO_a#|\n#CO_a#");
    FZ_seed("ppo", "1|2\n#PPO_FillLevel# 5*#PPOFF_nRefresh# @PPO_x@");
    FZ_seed("wrap", "2147483647|-2147483648\n2147483647*#COFF_a# -2147483648-#COFF_a# 99999999999+#COFF_b#");
}
