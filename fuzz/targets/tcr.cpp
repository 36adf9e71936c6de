// The symbol-file loader over file bytes in the RAM disk (server type k or not, a small or a large heap
// 2), then the lookups, both field numberings, the display limits, the formats and the entry checks
// on what was loaded.
#include "fuzz/support/fuzz_support.h"

#include "comm/srvt.h"
#include "engine/values/tcr.h"
#include "engine/values/val.h"
#include "runtime/cfg_keys.h"
#include "runtime/mem.h"
#include "tests/support/teq_ramdisk.h"

#include <cstring>
#include <string>

namespace {

// The limit is the greatest allowed length without the terminator, so callers pass the buffer size
// minus 1. A null text passes, since a lookup may have nothing to return.
void checkText(const char* text, size_t limit, const char* what)
{
    if (text && std::strlen(text) > limit)
        FZ_fail(what, std::to_string(std::strlen(text)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536)
        return 0;
    FZ_reset();
    VAL_testReset();
    FZ_Input in{data, size};
    const uint8_t flags = in.byte();
    SRVT_setFromAppletName(flags & 1 ? "Simatic" : "Other");
    // Bit 1 selects the small heap. The arenas are dropped and the size is set before
    // MU_clearHeap2 and the load; the "count_zero" seed takes this path.
    if (flags & 2) {
        MU_testDropArenas();
        g_cfg.mem_heap2_kb = 64;
    }
    MU_clearHeap2();
    TCR_testReset();
    if (!TW_storeInRamDisk("plant.tcr", in.data, in.size))
        FZ_fail("store");
    const int result = TCR_loadFile("plant.tcr");
    if (result != 0 && result != -1)
        FZ_fail("load", std::to_string(result));
    // Bit 0 affects the load alone: the lookups run under "Other" for every input.
    SRVT_setFromAppletName("Other");
    if (!TCR_convertsNames())
        return 0;

    // Every line's first two ';' fields as a name and an address.
    std::string text(reinterpret_cast<const char*>(in.data), in.size);
    size_t at = 0;
    for (int lines = 0; lines < 32 && at < text.size(); ++lines) {
        const size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        const size_t semi = line.find(';');
        const std::string name = line.substr(0, semi);
        // For "Temp;R 100 ;-10" semi is 4 and the next semicolon is at 11, so the address is the 6
        // characters "R 100 " with its trailing blank. Without a second semicolon the count is
        // huge and substr stops at the end of the line.
        const std::string address = semi == std::string::npos ? "" : line.substr(semi + 1, line.find(';', semi + 1) - semi - 1);
        for (const std::string& key : {name, address}) {
            const TcrEntry* entry = TCR_findByName(key.c_str());
            if (!entry)
                entry = TCR_findForPpo(key.c_str());
            char buffer[TCR_ADDRESS_SIZE];
            // This comes before the test for a missing entry, so that unknown and empty keys are
            // translated too.
            TCR_nameToAddress(key.c_str(), buffer);
            checkText(buffer, TCR_ADDRESS_SIZE - 1, "address");
            if (!entry)
                continue;
            const size_t attributes = std::strlen(entry->attributes);
            // The numbers run to 19 however few fields the entry has, so a short line such as
            // "A;a;1" is also asked for fields past its end.
            for (int32_t n = 0; n < 20; n++) {
                checkText(TCR_getField(entry, n), TCR_FIELD_SIZE - 1, "field");
                const char* view = TCR_fieldPtr(entry, n);
                // A view may point at the terminator itself, which is an empty field at the end;
                // only positions beyond it fail.
                if (view && (view < entry->attributes || view > entry->attributes + attributes))
                    FZ_fail("view outside the attributes");
            }
            checkText(TCR_minText(entry), VAL_VALUE_SIZE - 1, "min text");
            checkText(TCR_maxText(entry), VAL_VALUE_SIZE - 1, "max text");
            TCR_registerLimitPPOs(entry);
            char value[VAL_VALUE_SIZE + 1];
            // The extra last byte is a guard. A write one past VAL_VALUE_SIZE would still land
            // inside this array, so only a changed guard byte shows it. It is set once and tested
            // after both calls that write to the value.
            value[VAL_VALUE_SIZE] = '\x5A';
            std::strcpy(value, "1234");
            VAL_formatTcrValue(entry, value);
            checkText(value, VAL_VALUE_SIZE - 1, "formatted value");
            // The formatter may have rewritten the text, so the entry check gets a fresh one.
            std::strcpy(value, "12.5");
            int32_t ok = 1;
            VAL_checkPpoEntry(entry->address, value, &ok);
            checkText(value, VAL_VALUE_SIZE - 1, "checked value");
            if (value[VAL_VALUE_SIZE] != '\x5A')
                FZ_fail("value buffer overrun");
        }
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return 0;
}

// The first byte of each seed holds the flags. Some literals are split so that an escape does not
// take in the next character: "\xB0" before "C", and "\0" before a digit.
FZ_SEEDS
{
    FZ_seed("example", std::string(1, '\0') + "#!-- VERSION = 4\r\n#!-- N = 3\r\nTemp;R 100 ;-10;50;dec.1;\xB0" "C;;0.1;0;-100;600\r\nLevel;Level;0;100;int;%\r\nLim;R 7;@PPO_Temp;@PPO_Level;short\r\n");
    FZ_seed("type22", std::string(1, '\1') + "#!-- TYPE = 22\n#!-- VERSION = 5\n#!-- N = 1\nT;DB1.DBW2;0;9;dec.2;C;;;;;;;;;;0.5;1;0;900\n");
    FZ_seed("no_count", std::string(1, '\0') + "A;a;1;;dec.2\nB;b;1; ;dec.2\n#c;c;x\n;;D;d\n");
    FZ_seed("count_zero", std::string(1, '\2') + "#!-- N = 0\nA;a;1\nB;b;2\nC;c;3\nA;z;4\n");
    FZ_seed("utf16", std::string(1, '\0') + std::string("\xFF\xFE#\0!\0-\0-\0 \0N\0 \0=\0 \0" "1\0\n\0X\0;\0Y\0;\0" "1\0;\0" "2\0\n\0", 40));
    FZ_seed("long_line", std::string(1, '\0') + "#!-- N = 2\nL;l;" + std::string(1500, '9') + "\nS;s;1;2;ADD1:GAIN2\n");
}
