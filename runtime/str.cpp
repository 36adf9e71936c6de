// Bounded string and text helpers (STR_, TXT_).
#include "runtime/str.h"

#include "runtime/log.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace {

// These helpers test ASCII ranges directly, so the result does not depend on the locale and bytes
// of 0x80 and above pass through unchanged.
inline char STR_lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
inline char STR_upperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
inline bool STR_isDigit(char c) { return c >= '0' && c <= '9'; }
inline bool STR_isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

inline int STR_hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads an integer as "%d" / "%I64d" do: blanks, an optional sign, at least one digit; stops at the
// first other character. Values beyond 64 bits saturate. 1 when read.
int STR_scanInt64(const char* text, int64_t* value)
{
    const char* p = text;
    while (STR_isSpace(*p))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    if (!STR_isDigit(*p))
        return 0;
    // The magnitude limit is one higher for negative numbers, since INT64_MIN is
    // -9223372036854775808 while INT64_MAX is 9223372036854775807.
    const uint64_t limit = negative ? static_cast<uint64_t>(INT64_MAX) + 1 : static_cast<uint64_t>(INT64_MAX);
    uint64_t v = 0;
    for (; STR_isDigit(*p); ++p) {
        uint64_t d = static_cast<uint64_t>(*p - '0');
        // The test is made before multiplying, so v * 10 + d cannot wrap. Once v has reached the
        // limit it stays there, whatever digits follow.
        v = (v > (limit - d) / 10) ? limit : v * 10 + d;
    }
    *value = negative ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
    return 1;
}

// Reads a floating-point number as "%lf" does, in the "C" locale. 1 when read.
int STR_scanDouble(const char* text, double* value)
{
    char* end = nullptr;
    // strtod follows the current locale's decimal separator, so the C locale is passed explicitly;
    // plain strtod is the fallback when newlocale gave none.
    locale_t c = STR_cLocale();
    double v = c ? strtod_l(text, &end, c) : std::strtod(text, &end);
    if (end == text)
        return 0;
    *value = v;
    return 1;
}

// One conversion of a user format, as TXT_findConversion's grammar reads it.
struct TXT_ConversionSpec {
    const char* start; // the '%'
    int length;        // '%' to the conversion character inclusive
    int modOffset;     // offset of the length modifier (or of the conversion character)
    char mod[4];       // "", "h", "hh", "l", "ll", "j", "z", "t", "L" or "I64"
    char conversion;
    char flag;         // the flag character, 0 when none
    int width;         // -1 when none; saturates at 1000000
    int precision;     // -1 when none; saturates at 1000000
};

// Advances *p over a run of digits. The value stops growing once it reaches a million, so a long
// run cannot overflow int, while the remaining digits are still skipped. Without any digit the
// result is 0.
int TXT_readCount(const char** p)
{
    int v = 0;
    while (STR_isDigit(**p)) {
        if (v < 1000000)
            v = v * 10 + (**p - '0');
        ++*p;
    }
    return v;
}

// Parses the first conversion of a format. 1 when found, 0 when there is none, -1 for a '*'.
int TXT_parseConversion(const char* format, TXT_ConversionSpec* spec)
{
    const char* pct = std::strchr(format, '%');
    while (pct) {
        const char* p = pct + 1;
        // "%%" is literal text: the search resumes after both characters, so "%%d" holds no
        // conversion.
        if (*p == '%') {
            pct = std::strchr(p + 1, '%');
            continue;
        }
        *spec = TXT_ConversionSpec{};
        spec->start = pct;
        spec->width = -1;
        spec->precision = -1;
        // strchr also finds the terminating NUL, hence the test of *p. Only one kind of flag is
        // read, possibly repeated: in "%-+5d" the '+' left over is no conversion character, so
        // this '%' is passed over.
        if (*p && std::strchr("-+ #0", *p)) {
            spec->flag = *p;
            while (*p == spec->flag)
                ++p;
        }
        // A '*' would take its width from an additional argument, which the callers do not have;
        // they treat -1 as no conversion.
        if (*p == '*')
            return -1;
        if (STR_isDigit(*p))
            spec->width = TXT_readCount(&p);
        if (*p == '.') {
            ++p;
            if (*p == '*')
                return -1;
            spec->precision = TXT_readCount(&p);
        }
        spec->modOffset = static_cast<int>(p - pct);
        // The longer modifiers stand before their own beginnings, hh before h and ll before l;
        // otherwise "%lld" would match l and then fail at the second l.
        static const char* const kModifiers[] = {"hh", "h", "ll", "l", "j", "z", "t", "L", "I64"};
        for (const char* m : kModifiers) {
            size_t n = std::strlen(m);
            if (std::strncmp(p, m, n) == 0) {
                std::memcpy(spec->mod, m, n + 1);
                p += n;
                break;
            }
        }
        if (*p && std::strchr("diuoxXfFeEgGaAcspn", *p)) {
            spec->conversion = *p;
            spec->length = static_cast<int>(p - pct) + 1;
            return 1;
        }
        // Not a valid conversion: the search restarts right after this '%', so "%q %d" finds "%d".
        pct = std::strchr(pct + 1, '%');
    }
    return 0;
}

// Copies format text to out (at most 255 characters in all), "%%" becoming '%' and any other '%'
// dropped. Returns the new length of out.
int TXT_copyPlain(char* out, int n, const char* from, const char* to)
{
    for (const char* p = from; p < to && *p && n < TXT_FORMAT_OUTPUT_SIZE - 1; ++p) {
        if (*p == '%') {
            if (p + 1 < to && p[1] == '%') {
                out[n++] = '%';
                ++p;
            }
            continue;
        }
        out[n++] = *p;
    }
    out[n] = '\0';
    return n;
}

// Says which C type TXT_printArg casts its argument to. It must agree with the length modifier in
// the conversion, since snprintf reads its variable arguments by the format alone.
enum class TXT_Arg { None, Int, UInt, Int64, UInt64, Double, Text };

// Prints one argument through a conversion built from validated pieces only. Returns the bytes
// written, or -1 when the result does not fit in room bytes (room excludes the NUL).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
int TXT_printArg(char* out, int room, const char* conversion, TXT_Arg kind, int64_t i, double d, const char* s)
{
    STR_CLocaleScope cLocale;
    size_t cap = static_cast<size_t>(room) + 1;
    int r = -1;
    switch (kind) {
    case TXT_Arg::Int:
        r = std::snprintf(out, cap, conversion, static_cast<int>(i));
        break;
    case TXT_Arg::UInt:
        r = std::snprintf(out, cap, conversion, static_cast<unsigned>(i));
        break;
    case TXT_Arg::Int64:
        r = std::snprintf(out, cap, conversion, static_cast<long long>(i));
        break;
    case TXT_Arg::UInt64:
        r = std::snprintf(out, cap, conversion, static_cast<unsigned long long>(i));
        break;
    case TXT_Arg::Double:
        r = std::snprintf(out, cap, conversion, d);
        break;
    case TXT_Arg::Text:
        r = std::snprintf(out, cap, conversion, s);
        break;
    case TXT_Arg::None:
        break;
    }
    // snprintf returns the length the full text would have had, so r > room means that it was cut.
    // A cut result is erased instead of being kept in part.
    if (r < 0 || r > room) {
        out[0] = '\0';
        return -1;
    }
    return r;
}
#pragma GCC diagnostic pop

// Prints the value text through the conversion at out, with room characters left. Returns the
// characters written (0 when nothing is printed).
int TXT_printConversion(const TXT_ConversionSpec& spec, const char* value, char* out, int room)
{
    out[0] = '\0';
    const char conv = spec.conversion;
    const bool integer = std::strchr("diouxX", conv) != nullptr;
    const bool floating = std::strchr("fFeEgGaA", conv) != nullptr;
    const bool isH = std::strcmp(spec.mod, "h") == 0;
    const bool isHH = std::strcmp(spec.mod, "hh") == 0;
    const bool is64 = std::strcmp(spec.mod, "I64") == 0 || std::strcmp(spec.mod, "ll") == 0 ||
                      std::strcmp(spec.mod, "j") == 0;
    // "l" counts as 32 bits here, as on Windows, although long has 64 bits on 64-bit Linux.
    const bool is32 = spec.mod[0] == '\0' || std::strcmp(spec.mod, "l") == 0;

    // Every conversion here writes at least width characters, and precision digits for all but 's'
    // and 'g' forms, so such a result can never fit in the 255 characters of the output.
    if (spec.width > room)
        return 0;
    int precision = spec.precision;
    if (precision > room && conv != 's') {
        // A %g result drops trailing zeros: no double has more than 767 significant digits, so
        // a larger precision prints the same text as 800.
        if ((conv == 'g' || conv == 'G') && spec.flag != '#')
            precision = 800;
        else
            return 0;
    }

    // The rebuilt conversion: '%', the page's flags and width, the precision, then a length that
    // matches the argument passed and the conversion character.
    char rebuilt[40];
    int n = 0;
    rebuilt[n++] = '%';
    if (spec.flag)
        rebuilt[n++] = spec.flag;
    if (spec.width >= 0)
        n += std::snprintf(rebuilt + n, sizeof rebuilt - n, "%d", spec.width);
    auto addPrecision = [&](int p) {
        if (p >= 0)
            n += std::snprintf(rebuilt + n, sizeof rebuilt - n, ".%d", p);
    };
    auto finish = [&](const char* mod, char c) {
        n += std::snprintf(rebuilt + n, sizeof rebuilt - n, "%s%c", mod, c);
    };

    const char* text = value ? value : "";
    int written = -1;
    // %n would write through a pointer instead of printing, and hh, or h on a non-integer form, is
    // refused. Nothing is printed for these, but TXT_formatValue still copies the text around
    // them.
    if (isHH || conv == 'n' || (isH && !integer)) {
        return 0;
    } else if (conv == 's') {
        addPrecision(precision);
        finish("", 's');
        written = TXT_printArg(out, room, rebuilt, TXT_Arg::Text, 0, 0, text);
    } else if (conv == 'c') {
        // The value is a character number, printed as UTF-8 through %s because it can take up to
        // three bytes: 8364 (0x20AC) becomes E2 82 AC. The width therefore counts bytes, not
        // characters.
        int64_t cp = 0;
        if (!STR_scanInt64(text, &cp))
            return 0;
        char utf8[8];
        int bytes = 0;
        // The number is reduced to 32 bits first, so -1 turns into 0xFFFFFFFF and ends as '?'.
        // Zero must be replaced too, since it would end the string.
        uint32_t u = static_cast<uint32_t>(cp);
        if (u == 0 || u >= 0x10000)
            u = '?';
        if (u < 0x80) {
            utf8[bytes++] = static_cast<char>(u);
        } else if (u < 0x800) {
            utf8[bytes++] = static_cast<char>(0xC0 | (u >> 6));
            utf8[bytes++] = static_cast<char>(0x80 | (u & 0x3F));
        } else {
            utf8[bytes++] = static_cast<char>(0xE0 | (u >> 12));
            utf8[bytes++] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            utf8[bytes++] = static_cast<char>(0x80 | (u & 0x3F));
        }
        utf8[bytes] = '\0';
        finish("", 's');
        written = TXT_printArg(out, room, rebuilt, TXT_Arg::Text, 0, 0, utf8);
    } else if (floating) {
        double d = 0;
        if (!STR_scanDouble(text, &d))
            return 0;
        addPrecision(precision);
        finish("", conv);
        written = TXT_printArg(out, room, rebuilt, TXT_Arg::Double, 0, d, nullptr);
    } else if (conv == 'p') {
        // The scanned 32-bit word's low byte, as the eight hex digits a pointer printed.
        uint32_t word = 0;
        if (!TXT_scanHex(text, &word))
            return 0;
        // An explicit precision replaces the eight digits. With "%p", the text "1234" scans as
        // 0x1234 and prints as 00000034.
        addPrecision(precision >= 0 ? precision : 8);
        finish("", 'X');
        written = TXT_printArg(out, room, rebuilt, TXT_Arg::UInt, word & 0xFF, 0, nullptr);
    } else {
        int64_t v = 0;
        if (!STR_scanInt64(text, &v))
            return 0;
        const bool isSigned = conv == 'd' || conv == 'i';
        addPrecision(precision);
        // Only the low 16 bits are kept: 70000 prints as 4464 with "%hd", and -1 prints as 65535
        // with "%hu".
        if (isH) {
            finish("h", conv);
            written = TXT_printArg(out, room, rebuilt, TXT_Arg::Int, static_cast<int16_t>(v), 0, nullptr);
        } else if (is64) {
            finish("ll", conv);
            written = TXT_printArg(out, room, rebuilt, isSigned ? TXT_Arg::Int64 : TXT_Arg::UInt64, v, 0, nullptr);
        } else {
            // 32-bit forms; other length modifiers (z, t, L) print the low byte of the word.
            int32_t word = static_cast<int32_t>(static_cast<uint32_t>(v));
            if (!is32)
                word &= 0xFF;
            finish("", conv);
            // The unsigned forms pass the word without its sign: -1 with "%u" prints 4294967295,
            // while 4294967295 with "%d" prints -1.
            written = TXT_printArg(out, room, rebuilt, isSigned ? TXT_Arg::Int : TXT_Arg::UInt,
                                   isSigned ? word : static_cast<int64_t>(static_cast<uint32_t>(word)), 0, nullptr);
        }
    }
    return written < 0 ? 0 : written;
}

} // namespace

locale_t STR_cLocale()
{
    // Created at the first call and kept until the program ends. It is null when newlocale fails,
    // so callers have to check it.
    static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return locale;
}

int STR_charEqual(char a, char b) { return a == b ? 1 : 0; }

int STR_charEqualNoCase(char a, char b) { return STR_lowerAscii(a) == STR_lowerAscii(b) ? 1 : 0; }

// Both texts must end together: "ab" and "abc" agree through the loop, but one still has a
// character left. Null equals nothing, not even null.
int STR_equalsFn(const char* text, const char* other, STR_CharCompareFn compare)
{
    if (!text || !other)
        return 0;
    for (; *text && *other; ++text, ++other) {
        if (!compare(*text, *other))
            return 0;
    }
    return (*text == '\0' && *other == '\0') ? 1 : 0;
}

// A null or empty prefix matches every text, but a null text matches nothing, not even a null
// prefix.
int STR_startsWithFn(const char* text, const char* prefix, STR_CharCompareFn compare)
{
    if (!text)
        return 0;
    if (!prefix)
        return 1;
    for (; *prefix; ++text, ++prefix) {
        if (*text == '\0' || !compare(*text, *prefix))
            return 0;
    }
    return 1;
}

// The argument order is the reverse of STR_startsWithFn: the prefix comes first here.
int STR_startsWith(const char* prefix, const char* text) { return STR_startsWithFn(text, prefix, STR_charEqual); }

// Returns a pointer into text at the start of the suffix, not a copy. An empty text or suffix
// gives null, unlike the empty prefix in STR_startsWithFn.
const char* STR_endsWithFn(const char* text, const char* suffix, STR_CharCompareFn compare)
{
    if (!text || !suffix || !*text || !*suffix)
        return nullptr;
    size_t tl = std::strlen(text);
    size_t sl = std::strlen(suffix);
    if (sl > tl)
        return nullptr;
    const char* tail = text + (tl - sl);
    for (size_t i = 0; i < sl; ++i) {
        if (!compare(tail[i], suffix[i]))
            return nullptr;
    }
    return tail;
}

int STR_indexAfter(const char* text, const char* pattern)
{
    if (!text || !pattern || !*pattern)
        return -1;
    const char* hit = std::strstr(text, pattern);
    if (!hit)
        return -1;
    // The offset just behind the first match: "key=" in "key=value" gives 4.
    return static_cast<int>((hit - text) + std::strlen(pattern));
}

int STR_equals(const char* text, const char* other)
{
    if (!text || !other)
        return 0;
    return std::strcmp(text, other) == 0 ? 1 : 0;
}

// Accepts an optional sign and digits up to the end of the text, without blanks. *value is written
// only on success, and value may be null when only the check is wanted.
int STR_toIntStrict(const char* text, int32_t* value)
{
    if (!text)
        return 0;
    const char* p = text;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    if (!*p)
        return 0;
    int64_t v = 0;
    for (; *p; ++p) {
        if (!STR_isDigit(*p))
            return 0;
        v = v * 10 + (*p - '0');
        // Stops as soon as the magnitude passes 2^31, which also keeps v from overflowing.
        // 2147483648 itself is let through for the sake of -2147483648; the range test below
        // rejects it without the minus.
        if (v > static_cast<int64_t>(INT32_MAX) + 1)
            return 0;
    }
    if (negative)
        v = -v;
    if (v > INT32_MAX || v < INT32_MIN)
        return 0;
    if (value)
        *value = static_cast<int32_t>(v);
    return 1;
}

int STR_isInteger(const char* text)
{
    if (!text)
        return 0;
    const char* p = text;
    if (*p == '+' || *p == '-')
        ++p;
    for (; *p; ++p) {
        if (!STR_isDigit(*p))
            return 0;
    }
    return 1;
}

char* STR_toUpper(char* text)
{
    if (text) {
        for (char* p = text; *p; ++p)
            *p = STR_upperAscii(*p);
    }
    return text;
}

char* STR_copyMax(const char* source, int size, char* destination)
{
    if (!destination || size <= 0)
        return destination;
    if (!source) {
        destination[0] = '\0';
        return destination;
    }
    // strnlen looks at no more than size - 1 bytes, so a longer source is simply cut. The two
    // buffers must not overlap, since memcpy is used.
    size_t limit = static_cast<size_t>(size) - 1;
    size_t n = strnlen(source, limit);
    memcpy(destination, source, n);
    destination[n] = '\0';
    return destination;
}

char* STR_appendMax(char* destination, const char* text, int size)
{
    if (!destination || size <= 0)
        return nullptr;
    size_t cap = static_cast<size_t>(size);
    size_t dl = strnlen(destination, cap);
    if (!text)
        return dl < cap ? destination : nullptr;
    size_t tl = std::strlen(text);
    if (dl + tl < cap) {
        std::memcpy(destination + dl, text, tl + 1);
        return destination;
    }
    // Too long: as much as fits is kept and null reports the cut. "abc" plus "defg" in 6 bytes
    // leaves "abcde".
    if (dl + 1 < cap) {
        size_t n = cap - 1 - dl;
        std::memcpy(destination + dl, text, n);
        destination[cap - 1] = '\0';
    }
    return nullptr;
}

// Null sorts before any text, and two nulls are equal, so neither is less.
int STR_less(const char* a, const char* b)
{
    if (!a)
        return b ? 1 : 0;
    if (!b)
        return 0;
    for (; *a && *a == *b; ++a, ++b) {
    }
    // Bytes are compared as signed, unlike strcmp: 0xC3, the lead byte of many accented letters,
    // counts as -61 and sorts before 'a'.
    return static_cast<signed char>(*a) < static_cast<signed char>(*b) ? 1 : 0;
}

// Mirrors STR_less with the same null and signed-byte rules, so a change to one has to be made in
// the other.
int STR_greater(const char* a, const char* b)
{
    if (!a)
        return 0;
    if (!b)
        return 1;
    for (; *a && *a == *b; ++a, ++b) {
    }
    return static_cast<signed char>(*a) > static_cast<signed char>(*b) ? 1 : 0;
}

char* STR_prependChar(char* text, char character, int size)
{
    if (!text || size <= 0)
        return nullptr;
    // One byte holds only the NUL, and size - 2 below would wrap around.
    if (size == 1) {
        text[0] = '\0';
        return nullptr;
    }
    size_t len = strnlen(text, static_cast<size_t>(size));
    // Leaves room for the new character and the NUL, dropping characters from the end: 'x' before
    // "abc" in 4 bytes gives "xab" and a null result.
    size_t keep = len < static_cast<size_t>(size) - 2 ? len : static_cast<size_t>(size) - 2;
    std::memmove(text + 1, text, keep);
    text[0] = character;
    text[keep + 1] = '\0';
    return len + 1 < static_cast<size_t>(size) ? text : nullptr;
}

char* STR_prepend(const char* prefix, char* text, int size)
{
    if (!text || size <= 0)
        return nullptr;
    const size_t cap = static_cast<size_t>(size);
    const size_t pl = prefix ? std::strlen(prefix) : 0;
    const size_t tl = strnlen(text, cap);
    if (pl + tl < cap) {
        // The old text, with its NUL, has to move up before the prefix overwrites its place;
        // memmove allows for the overlapping ranges.
        std::memmove(text + pl, text, tl + 1);
        std::memmove(text, prefix, pl);
        return text;
    }
    // A prefix that fills the buffer leaves nothing of the old text. Otherwise the text loses its
    // end: "ab" before "cdef" in 6 bytes gives "abcde".
    if (pl >= cap - 1) {
        std::memmove(text, prefix, cap - 1);
    } else {
        std::memmove(text + pl, text, cap - 1 - pl);
        std::memmove(text, prefix, pl);
    }
    text[cap - 1] = '\0';
    return nullptr;
}

const char* TXT_findNoCase(const char* text, const char* pattern)
{
    if (!text || !pattern || !*text || !*pattern)
        return nullptr;
    for (const char* t = text; *t; ++t) {
        const char* a = t;
        const char* b = pattern;
        while (*a && *b && STR_lowerAscii(*a) == STR_lowerAscii(*b)) {
            ++a;
            ++b;
        }
        if (!*b)
            return t;
        // The text ran out before the pattern did, so a later start has even fewer characters and
        // cannot match.
        if (!*a)
            return nullptr;
    }
    return nullptr;
}

int TXT_scanHex(const char* text, uint32_t* value)
{
    if (!text)
        return 0;
    const char* p = text;
    while (STR_isSpace(*p))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    // The prefix is skipped only when a hex digit follows it; in "0xg" the 0 is read as the number
    // and the call succeeds with 0.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && STR_hexDigit(p[2]) >= 0)
        p += 2;
    if (STR_hexDigit(*p) < 0)
        return 0;
    uint32_t v = 0;
    // Each digit shifts the earlier ones up by four bits, so beyond eight digits only the last
    // eight count: "123456789" gives 0x23456789.
    for (; STR_hexDigit(*p) >= 0; ++p)
        v = (v << 4) | static_cast<uint32_t>(STR_hexDigit(*p));
    if (value)
        *value = negative ? 0u - v : v;
    return 1;
}

// Returns the number of bytes, or -1. With a null output the digits are only checked and counted,
// so a caller can ask for the size first.
int TXT_hexToBytes(const char* hex, uint8_t* output, int size)
{
    if (!hex)
        return -1;
    size_t len = std::strlen(hex);
    if (len % 2)
        return -1;
    size_t count = len / 2;
    if (output && (size < 0 || count > static_cast<size_t>(size)))
        return -1;
    for (size_t i = 0; i < count; ++i) {
        int hi = STR_hexDigit(hex[2 * i]);
        int lo = STR_hexDigit(hex[2 * i + 1]);
        // Digits are checked while converting, so the bytes before a bad digit have already been
        // stored when -1 is returned.
        if (hi < 0 || lo < 0)
            return -1;
        if (output)
            output[i] = static_cast<uint8_t>((hi << 4) | lo);
    }
    return static_cast<int>(count);
}

// Reads 32 bytes and writes 65: 64 uppercase digits and the NUL.
void TXT_digestToHex(const uint8_t* digest, char* output)
{
    static const char kHex[] = "0123456789ABCDEF";
    if (!output)
        return;
    if (!digest) {
        output[0] = '\0';
        return;
    }
    for (int i = 0; i < 32; ++i) {
        output[2 * i] = kHex[digest[i] >> 4];
        output[2 * i + 1] = kHex[digest[i] & 0x0F];
    }
    output[64] = '\0';
}

// Reads exactly 256 bytes, so the caller's buffer must hold at least that many.
void TXT_logHexDump(const uint8_t* bytes)
{
    static const char kHex[] = "0123456789ABCDEF";
    if (!bytes)
        return;
    // 32 groups of 16 digits, each followed by a blank, and a line break.
    char text[32 * 17 + 2];
    int n = 0;
    for (int i = 0; i < 256; ++i) {
        text[n++] = kHex[bytes[i] >> 4];
        text[n++] = kHex[bytes[i] & 0x0F];
        if (i % 8 == 7)
            text[n++] = ' ';
    }
    text[n++] = '\n';
    text[n] = '\0';
    std::fputs(text, stdout);
    LOG_printStr(0, "%s", text);
}

// Checks the whole grammar before converting, because strtod would also take hex numbers, "inf",
// "nan" and trailing characters. errno reports the outcome: 0, EINVAL for bad syntax or ERANGE for
// overflow. "5." and ".5" pass; "." and "5 " do not.
double TXT_toDoubleStrict(const char* text)
{
    errno = 0;
    if (!text) {
        errno = EINVAL;
        return 0;
    }
    const char* p = text;
    while (STR_isSpace(*p))
        ++p;
    const char* number = p;
    if (*p == '+' || *p == '-')
        ++p;
    if (STR_isDigit(*p)) {
        while (STR_isDigit(*p))
            ++p;
        if (*p == '.') {
            ++p;
            while (STR_isDigit(*p))
                ++p;
        }
    } else if (*p == '.' && STR_isDigit(p[1])) {
        ++p;
        while (STR_isDigit(*p))
            ++p;
    } else {
        errno = EINVAL;
        return 0;
    }
    if (*p == 'e' || *p == 'E') {
        ++p;
        if (*p == '+' || *p == '-')
            ++p;
        if (!STR_isDigit(*p)) {
            errno = EINVAL;
            return 0;
        }
        while (STR_isDigit(*p))
            ++p;
    }
    if (*p) {
        errno = EINVAL;
        return 0;
    }
    double v = 0;
    STR_scanDouble(number, &v);
    // Set again after the conversion, because strtod may itself report ERANGE for a result too
    // small to represent; here only overflow counts as an error.
    errno = (v == HUGE_VAL || v == -HUGE_VAL) ? ERANGE : 0;
    return v;
}

int TXT_parseDouble(const char* text, double* value)
{
    double v = TXT_toDoubleStrict(text);
    // errno is read before another call can change it. It is also the return value, so 0 means
    // success here.
    int error = errno;
    if (value)
        *value = v;
    return error;
}

// Returns a pointer to the '%' inside format. The record leaves out flags, width and precision and
// merges the floating forms into f and the unsigned, octal and hex forms into d: "%08.3E" gives
// "%f" and "%I64u" gives "%I64d".
const char* TXT_findConversion(char* record, const char* format, int* length)
{
    if (length)
        *length = 0;
    if (!format)
        return nullptr;
    TXT_ConversionSpec spec{};
    if (TXT_parseConversion(format, &spec) != 1)
        return nullptr;
    if (length)
        *length = spec.length;
    if (record) {
        char code = spec.conversion;
        if (std::strchr("FeEgGaA", code))
            code = 'f';
        else if (std::strchr("uoxX", code))
            code = 'd';
        std::snprintf(record, TXT_CONVERSION_RECORD_SIZE, "%%%s%c", spec.mod, code);
    }
    return spec.start;
}

// Joins the text before the conversion, the printed value and the text after it: "%5d%%" with "42"
// gives three blanks and "42%". The result is 1 once a conversion is found, even when the value
// itself prints nothing.
int TXT_formatValue(const char* value, const char* format, char* output)
{
    if (!output)
        return 0;
    output[0] = '\0';
    if (!format)
        return 0;
    TXT_ConversionSpec spec{};
    if (TXT_parseConversion(format, &spec) != 1 || spec.length >= TXT_CONVERSION_RECORD_SIZE) {
        TXT_copyPlain(output, 0, format, format + std::strlen(format));
        return 0;
    }
    int n = TXT_copyPlain(output, 0, format, spec.start);
    n += TXT_printConversion(spec, value, output + n, TXT_FORMAT_OUTPUT_SIZE - 1 - n);
    // Only the first conversion takes the value; a later one loses its '%' and is copied as text,
    // so "%d %d" with "7" gives "7 d".
    const char* rest = spec.start + spec.length;
    TXT_copyPlain(output, n, rest, rest + std::strlen(rest));
    return 1;
}

void TXT_formatNumber(char* output, int size, double value)
{
    if (!output || size <= 0)
        return;
    STR_CLocaleScope cLocale;
    // Whole values inside the int64 range print as integers; 2^63 itself is outside.
    if (std::floor(value) == value && value >= -9223372036854775808.0 && value < 9223372036854775808.0)
        std::snprintf(output, static_cast<size_t>(size), "%lld", static_cast<long long>(value));
    else
        std::snprintf(output, static_cast<size_t>(size), "%G", value);
}

KeyValueEntry* TXT_newKeyValue(int32_t valueLength, AllocFn alloc, const char* key, int32_t keyLength,
                               const char* value)
{
    if (!alloc || valueLength < -1)
        return nullptr;
    const char* k = key ? key : "";
    size_t kl = keyLength < 0 ? std::strlen(k) : strnlen(k, static_cast<size_t>(keyLength));
    // -1 asks for the default of 256 bytes; other lengths get one more byte for the NUL, so a
    // length of 0 still holds an empty text.
    size_t capacity = valueLength == -1 ? 256 : static_cast<size_t>(valueLength) + 1;
    // The language-resource heap hands out 4-byte units: the record (it holds pointers) is placed at
    // the next 8-byte boundary inside a slightly larger block.
    constexpr size_t align = alignof(KeyValueEntry);
    auto* block = static_cast<unsigned char*>(alloc(sizeof(KeyValueEntry) + align - 1));
    if (!block)
        return nullptr;
    auto at = reinterpret_cast<uintptr_t>(block);
    // Rounds up to the boundary: with 8-byte alignment 0x1004 becomes 0x1008, and the extra align
    // - 1 bytes cover the shift. The entry can thus differ from the address that alloc returned.
    KeyValueEntry* entry = reinterpret_cast<KeyValueEntry*>((at + align - 1) & ~static_cast<uintptr_t>(align - 1));
    char* keyCopy = static_cast<char*>(alloc(kl + 1));
    if (!keyCopy)
        return nullptr;
    char* buffer = static_cast<char*>(alloc(capacity));
    if (!buffer)
        return nullptr;
    std::memcpy(keyCopy, k, kl);
    keyCopy[kl] = '\0';
    // A longer value is cut to capacity - 1 bytes; the capacity stored in the entry includes the
    // NUL.
    size_t vl = value ? strnlen(value, capacity - 1) : 0;
    if (vl)
        std::memcpy(buffer, value, vl);
    buffer[vl] = '\0';
    entry->key = keyCopy;
    entry->value = buffer;
    entry->capacity = static_cast<int32_t>(capacity);
    return entry;
}

// The lenient counterpart of STR_toIntStrict: leading blanks are skipped, reading stops at the
// first non-digit, so "12abc" gives 12, and text without a number gives 0.
int32_t STR_toIntSat(const char* text)
{
    if (!text)
        return 0;
    while (*text == ' ' || (*text >= '\t' && *text <= '\r'))
        text++;
    int negative = 0;
    if (*text == '-' || *text == '+')
        negative = *text++ == '-';
    int64_t value = 0;
    while (*text >= '0' && *text <= '9') {
        value = value * 10 + (*text++ - '0');
        // Clamped after each digit, so long input cannot overflow value. A minus then gives
        // exactly INT32_MIN, while the positive case is lowered to INT32_MAX below.
        if (value > 2147483648LL)
            value = 2147483648LL;
    }
    if (negative)
        value = -value;
    if (value > INT32_MAX)
        value = INT32_MAX;
    return static_cast<int32_t>(value);
}

// Works like STR_copyMax, but does not cut a UTF-8 character in two, and memmove lets the buffers
// overlap.
char* STR_copyUtf8Max(const char* source, int size, char* destination)
{
    if (!destination || size <= 0)
        return destination;
    if (!source)
        source = "";
    size_t length = std::strlen(source);
    size_t room = static_cast<size_t>(size) - 1;
    if (length > room) {
        length = room;
        // Step back over the continuation bytes of the character that would be cut, and its lead.
        size_t end = length;
        // source[end] is the first byte left out; while it is a continuation byte (10xxxxxx), its
        // character began earlier and has to go as a whole. For the bytes 61 C3 A9 and size 3, end
        // goes from 2 to 1 and only 61 is kept.
        while (end > 0 && (static_cast<unsigned char>(source[end]) & 0xC0) == 0x80)
            end--;
        length = end;
    }
    std::memmove(destination, source, length);
    destination[length] = '\0';
    return destination;
}
