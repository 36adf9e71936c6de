// The page operators over three operand texts and a target text: every result fits the 256-byte
// buffer and is NUL-terminated, whatever the operator and the operands.
#include "fuzz/support/fuzz_support.h"

#include "engine/actions/op.h"
#include "runtime/cfg_keys.h"

#include <cstring>
#include <memory>
#include <string>

namespace {

// The operator names, so that short inputs reach them: the first byte picks one (or the text itself).
const char* const kNames[] = {"+", "-", "*", "/", "%", "ADD", "SUB", "MULT", "DIV", "AND", "NAND", "OR",
                              "XOR", "NOR", "XNOR", "NOT", "!", "LSL", "LSR", "ASR", "BSET", "BCLR",
                              "STRLEN", "GETCHAR2STR", "GETCHAR2INT", "GETINDEXOF", "SIN", "ACOS", "SQRT",
                              "LOG", "POW", "CONVERT_UTS2TXT", "CONVERT_TXT2UTS", "UTS2TXT", "TXT2UTS",
                              "BASE64ENC", "BASE64HENC", "BASE64DEC", "SHA256"};
constexpr size_t kNameCount = sizeof kNames / sizeof kNames[0];

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 2048)
        return 0;
    FZ_reset();
    FZ_Input in{data, size};
    const uint8_t pick = in.byte();
    const uint8_t present = in.byte();
    g_cfg.tmz_en = present >> 7;
    // The rest: op (when not picked), a, b, c and the target's text, separated by NUL bytes.
    std::string parts[5];
    int part = pick < kNameCount ? 1 : 0;
    for (size_t i = 0; i < in.size && part < 5; i++) {
        if (in.data[i] == 0)
            part++;
        else
            parts[part] += static_cast<char>(in.data[i]);
    }
    const char* op = pick < kNameCount ? kNames[pick] : parts[0].c_str();
    // Exactly the buffer size the operators are given, on the heap: one byte more is reported.
    std::unique_ptr<char[]> result(new char[OP_RESULT_SIZE]);
    OP_compute(op, parts[1].c_str(), present & 1 ? parts[2].c_str() : nullptr,
               present & 2 ? parts[3].c_str() : nullptr, present & 4 ? parts[4].c_str() : nullptr, result.get());
    if (std::memchr(result.get(), '\0', OP_RESULT_SIZE) == nullptr)
        FZ_fail("result not terminated within 256 bytes");
    return 0;
}

FZ_SEEDS
{
    auto seed = [](const char* name, uint8_t pick, uint8_t present, const std::string& rest) {
        FZ_seed(name, std::string(1, static_cast<char>(pick)) + std::string(1, static_cast<char>(present)) + rest);
    };
    using namespace std::string_literals;
    seed("add_overflow", 0, 1, "2147483647\0"s "1"s);
    seed("div_min", 8, 1, "-2147483648\0"s "-1"s);
    seed("modulo_min", 4, 1, "-2147483648\0"s "-1"s);
    seed("getindexof", 25, 3, "abcb\0"s "b\0"s "2"s);
    seed("txt2uts", 32, 3, "1609459200\0"s "0\0"s "29.02.23"s);
    seed("base64hex", 36, 0, "00ff10"s);
    seed("sha256", 38, 0, "abc"s);
    seed("own_name", 200, 1, "POW\0"s "2\0"s "10"s);
    seed("bset", 20, 4, "4\0\0\0"s "1"s);
    seed("long_text", 35, 0, std::string(300, 'x'));
}
