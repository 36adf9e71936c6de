// Value formats and entry checks over (tag, lower limit, upper limit, value): the format rules, the
// checks by type (with and without the text-field form), the raw conversions and the raw printer stay
// inside their 256-byte buffers and 255-byte results.
#include "fuzz/support/fuzz_support.h"

#include "engine/values/val.h"

#include <cstring>
#include <string>

namespace {

// The next '\n'-separated part of the input.
std::string part(FZ_Input& in)
{
    std::string out;
    // Input that runs out before a newline ends the part there, and the parts read after it come
    // back empty.
    while (in.size) {
        const char c = static_cast<char>(in.byte());
        if (c == '\n')
            break;
        out.push_back(c);
    }
    // Going through c_str cuts the part at its first zero byte, so the C-string calls and the
    // std::string see the same text.
    return out.c_str();
}

// A value buffer with a guard byte behind it.
struct Guarded {
    char bytes[VAL_VALUE_SIZE + 1];
    explicit Guarded(const std::string& text)
    {
        std::memset(bytes, 0, sizeof bytes);
        // A longer text is cut to VAL_VALUE_SIZE - 1 characters; the zero left by memset then ends
        // the string.
        std::strncpy(bytes, text.c_str(), VAL_VALUE_SIZE - 1);
        bytes[VAL_VALUE_SIZE] = '\x5A';
    }
    void check(const char* what) const
    {
        if (bytes[VAL_VALUE_SIZE] != '\x5A')
            FZ_fail(what, "buffer overrun");
        if (std::strlen(bytes) > VAL_VALUE_SIZE - 1)
            FZ_fail(what, "longer than 255 bytes");
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    FZ_reset();
    VAL_testReset();
    FZ_Input in{data, size};
    // Bit 0 switches the entry errors, bit 1 is the last argument of the range check and bit 2 the
    // last one of the conversion.
    const uint8_t flags = in.byte();
    VAL_setShowEntryErrors(flags & 1);
    const std::string tag = part(in);
    const std::string min = part(in);
    const std::string max = part(in);
    const std::string value = part(in);

    Guarded formatted(value);
    VAL_applyFormatTag(tag.c_str(), formatted.bytes);
    formatted.check("format");

    Guarded checked(value);
    // The arguments do not follow the order of the input: upper limit, value, tag, lower limit.
    // The time and date checks below take the lower limit first.
    const int accepted = VAL_checkRange(max.c_str(), checked.bytes, tag.c_str(), min.c_str(), (flags & 2) ? 1 : 0);
    if (accepted != 0 && accepted != 1)
        FZ_fail("check result", std::to_string(accepted));
    checked.check("check");

    // The conversion may hand back the very pointer it was given, whose text can be long, so the
    // limit of 31 characters applies to other results.
    const char* raw = VAL_convertEntry(tag.c_str(), value.c_str(), flags & 4);
    if (raw != value.c_str() && std::strlen(raw) > 31)
        FZ_fail("conversion", raw);

    double number = 0;
    // The leading bytes of the text become the bits of a double, with missing bytes left zero, so
    // NaN and infinity can occur too.
    std::memcpy(&number, value.data(), value.size() < sizeof number ? value.size() : sizeof number);
    Guarded printed("");
    VAL_formatRaw(number, tag.c_str(), printed.bytes);
    printed.check("raw");

    Guarded digits(value);
    VAL_checkHHMMSS(digits.bytes, min.c_str(), max.c_str());
    digits.check("time");
    Guarded date(value);
    VAL_checkDDMMYY(date.bytes, min.c_str(), max.c_str());
    date.check("date");
    VAL_setShowEntryErrors(1);
    return 0;
}

FZ_SEEDS
{
    const char* cases[] = {
        "dec.2\n0\n200000\n12.3",       "dec.300\n\n\n5",           "string\n2\n5\n\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F\xC3\xA9x",
        "int2hex\n\n\nh 1F",            "HH:MM\n\n1800\n19:00",     "DD.MM.YY\n\n\n29.02.23",
        "M_REAL\n\n\n3212836864",       "ADD2:GAIN0\n\n\n5",        "short\n-100\n100\n65586",
        "unsignedlong\n\n\n18446744073709551616", "cds_boolean\n\n\n2", "float\n\n\nnan",
        "flt2dec.6\n\n\n1e300",         "HH:MM:SS\n \n \n25:00:00", "hex\n10\nff\n100",
    };
    int i = 0;
    for (const char* c : cases) {
        // The flag byte runs through 0 to 7 and starts over, so case 7 has all three flags set and
        // case 8 none.
        FZ_seed(("case" + std::to_string(i)).c_str(), std::string(1, static_cast<char>(i % 8)) + c);
        i++;
    }
}
