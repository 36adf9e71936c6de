// Value formats (VAL_).
#include "engine/values/val.h"

#include "engine/objects/ob.h"
#include "engine/values/co.h"
#include "runtime/str.h"

#include <charconv>
#include <cstring>

namespace {

int isErrorMarker(const char* value)
{
    return std::strcmp(value, "Not available") == 0 || std::strcmp(value, "syntax error in tag") == 0;
}

// The decimal digits at text as an unsigned number; 0 and no digits when there are none.
int readUnsigned(const char* text, uint32_t* n)
{
    if (*text < '0' || *text > '9')
        return 0;
    uint64_t value = 0;
    for (; *text >= '0' && *text <= '9'; text++) {
        value = value * 10 + static_cast<uint64_t>(*text - '0');
        if (value > 0xFFFFFFFFull)
            value = 0xFFFFFFFFull;
    }
    *n = static_cast<uint32_t>(value);
    return 1;
}

} // namespace

int VAL_formatDecimals(char* value, uint32_t n)
{
    if (!value || n > 6)
        return 0;
    // A real number at the start of the text, as "%lf" scans it.
    char number[64];
    size_t length = std::strspn(value, " \t");
    const char* start = value + length;
    size_t span = std::strspn(start, "+-0123456789.eE");
    if (span == 0 || span >= sizeof number)
        return 0;
    std::memcpy(number, start, span);
    number[span] = '\0';
    double real = 0;
    while (span > 0) {
        number[span] = '\0';
        if (TXT_parseDouble(number, &real) == 0)
            break;
        span--;
    }
    if (span == 0)
        return 0;
    char text[400];
    std::to_chars_result r = std::to_chars(text, text + sizeof text - 1, real, std::chars_format::fixed,
                                           static_cast<int>(n));
    if (r.ec != std::errc())
        return 0;
    *r.ptr = '\0';
    STR_copyMax(text, 256, value);
    return 1;
}

// Interim: only the "flt2dec" tags are converted yet (the number formats that containers inherit);
// every other tag leaves the value unchanged.
int VAL_applyFormatTag(const char* tag, char* value)
{
    if (!tag || !value)
        return 1;
    uint32_t n = 0;
    const char* digits = nullptr;
    if (STR_startsWithFn(tag, "flt2dec.", STR_charEqualNoCase))
        digits = tag + 8;
    else if (STR_startsWithFn(tag, "flt2dec", STR_charEqualNoCase))
        digits = tag + 7;
    if (!digits)
        return 1;
    if (isErrorMarker(value))
        return 0;
    if (readUnsigned(digits, &n))
        VAL_formatDecimals(value, n);
    return 1;
}

// Interim: no symbol formats yet; the value stays as it is.
int VAL_formatTcrValue(const TcrEntry*, char*) { return 0; }
// Interim: no entry checks yet; every value is accepted as it is.
void VAL_checkPpoEntry(const char*, char*, int32_t* ok)
{
    if (ok)
        *ok = 1;
}

int VAL_formatText(const char* format, const char* value, char* output)
{
    if (!format || !value || !output)
        return 0;
    // The value is copied aside first: the output may be its own buffer.
    char copy[256];
    STR_copyMax(value, sizeof copy, copy);
    const int rc = TXT_formatValue(copy, format, output);
    if (output == value && std::strstr(format, "%s"))
        return 1;
    return rc;
}

// Interim: the symbol file is not read yet, so no source has a symbol entry; the container's
// format is cleared and nothing inherited.
void VAL_inheritFormat(const VarRef* target, const VarRef* source, int32_t flags)
{
    (void)source;
    if (!target || (target->kind != OB_KIND_CO && target->kind != OB_KIND_PASSWORDCONTAINER) || !target->name)
        return;
    CO_inheritFormatFromTcr(target->name, nullptr, flags);
}
