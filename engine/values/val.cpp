// Value formats and entry checks (VAL_).
#include "engine/values/val.h"

#include "comm/html.h"
#include "engine/objects/ob.h"
#include "engine/values/co.h"
#include "engine/values/cond.h"
#include "engine/values/tcr.h"
#include "runtime/err.h"
#include "runtime/log.h"
#include "runtime/str.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace {

// Longest text put writes back, in bytes without the NUL. The rules and checks take a bare char
// pointer and bound their writes by VAL_VALUE_SIZE, so a caller's value buffer must really have
// that many bytes, however short its present text is.
constexpr size_t kMaxText = VAL_VALUE_SIZE - 1;
// VAL_convertEntry hands out these buffers in turn: a returned text survives the next three
// successful conversions and is overwritten by the fourth. 32 bytes hold the longest 64-bit
// integer, 20 characters with its sign, and the NUL.
constexpr int kConvertBuffers = 4;
constexpr size_t kConvertSize = 32;

// 1 sends reports to the error output and marks the entry error; 0 sends them to the log. Checks
// fail the same way in both modes, since s_reports is counted before the choice.
int32_t s_showEntryErrors = 1;
// Becomes 2 with a shown report and stays so until VAL_setErrorWord or VAL_testReset; a later
// valid entry does not clear it.
int32_t s_errorWord = 0;
uint32_t s_reports = 0; // reports made so far (a check compares before and after)
char s_convert[kConvertBuffers][kConvertSize];
int s_nextConvert = 0;

// ---------------------------------------------------------------------------------------------------
// Texts

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
// -1 covers the terminating NUL too, so loops that run while the result is not negative stop at
// the end of the text.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A null text matches no prefix, which lets VAL_formatRaw run its whole prefix list without a tag.
bool startsNoCase(const char* text, const char* prefix)
{
    return text && STR_startsWithFn(text, prefix, STR_charEqualNoCase) != 0;
}
// STR_startsWith takes the prefix first, the reverse of this helper's order.
bool startsExact(const char* text, const char* prefix) { return text && STR_startsWith(prefix, text) != 0; }
bool equalsNoCase(const char* text, const char* other) { return STR_equalsFn(text, other, STR_charEqualNoCase) != 0; }

// Exact, case-sensitive match of the two texts that can stand in a value's place.
// VAL_applyFormatTag tests for them before a rule can try to read them as numbers.
bool isErrorMarker(const char* value)
{
    return std::strcmp(value, "Not available") == 0 || std::strcmp(value, "syntax error in tag") == 0;
}

// A limit that means "no limit": missing, empty or a single blank.
bool isNoLimit(const char* limit) { return !limit || !limit[0] || (limit[0] == ' ' && !limit[1]); }
// A single blank counts as no limit, yet differs from a missing one: in checkClock it also asks
// for the strict 23:59:59 ranges.
bool isSingleBlank(const char* limit) { return limit && limit[0] == ' ' && !limit[1]; }

// Replaces the value by text when it fits within kMaxText bytes. 1 replaced, 0 left alone.
int put(char* value, const char* text, size_t length)
{
    if (length > kMaxText)
        return 0;
    // memmove, so the call also holds when text points into value itself.
    std::memmove(value, text, length);
    value[length] = '\0';
    return 1;
}
int put(char* value, const char* text) { return put(value, text, std::strlen(text)); }

// Characters of a UTF-8 text (continuation bytes do not count).
size_t utf8Length(const char* text)
{
    size_t n = 0;
    for (; *text; text++)
        if ((static_cast<unsigned char>(*text) & 0xC0) != 0x80)
            n++;
    return n;
}

// The byte offset after the first n characters of a UTF-8 text.
size_t utf8Offset(const char* text, size_t n)
{
    size_t i = 0;
    for (; text[i]; i++) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            // Returning at the first byte of the next character keeps a cut from splitting a
            // multi-byte one. In "aäb" with n = 2 the continuation byte of the second character is
            // skipped and the result is 3, the offset of "b".
            if (n == 0)
                return i;
            n--;
        }
    }
    return i;
}

// ---------------------------------------------------------------------------------------------------
// Number readers: the formats' scans read a leading number (in 64 bits, then narrowed as C's
// conversions narrow), the entry readers a whole number of its type.

// A leading decimal integer as "%d" finds it: blanks, an optional sign, digits; saturating in 64 bits.
// Its end, or null when there is none.
const char* scanInt64(const char* text, int64_t* value)
{
    *value = 0;
    if (!text)
        return nullptr;
    const char* p = text;
    while (isSpace(*p))
        p++;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    // Digits must follow the sign directly, so "- 5" has no leading number.
    if (!isDigit(*p))
        return nullptr;
    uint64_t magnitude = 0;
    bool over = false;
    for (; isDigit(*p); p++) {
        const uint64_t digit = static_cast<uint64_t>(*p - '0');
        // Tested before multiplying, so the product cannot wrap. over stays set once raised: a
        // later, smaller digit might fit again, but the magnitude is then meaningless and the
        // result saturates.
        if (magnitude > (UINT64_MAX - digit) / 10)
            over = true;
        else
            magnitude = magnitude * 10 + digit;
    }
    // Negating in unsigned arithmetic reaches INT64_MIN (magnitude 2^63) without signed overflow.
    if (negative)
        *value = over || magnitude > 0x8000000000000000ull ? INT64_MIN : static_cast<int64_t>(0 - magnitude);
    else
        *value = over || magnitude > INT64_MAX ? INT64_MAX : static_cast<int64_t>(magnitude);
    return p;
}

// "%d", "%li": the low 32 bits of the leading number, signed. 1 when read.
int scanI32(const char* text, int32_t* value)
{
    // Narrowing wraps instead of saturating: "3000000000" gives -1294967296, and a number past 64
    // bits saturates to INT64_MAX first and so gives -1. Without a number the caller's value is
    // left untouched, which checkDec relies on for its preset -1.
    int64_t v = 0;
    if (!scanInt64(text, &v))
        return 0;
    *value = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
    return 1;
}
// "%lu", "%u": the low 32 bits of the leading number, unsigned.
int scanU32(const char* text, uint32_t* value)
{
    // A minus sign wraps, "-1" giving 4294967295, so a negative decimal count later fails
    // VAL_formatDecimals' upper bound.
    int64_t v = 0;
    if (!scanInt64(text, &v))
        return 0;
    *value = static_cast<uint32_t>(static_cast<uint64_t>(v));
    return 1;
}
// "%lf": the leading real number (COND_toReal's reading). 1 when read.
int scanReal(const char* text, double* value)
{
    *value = 0;
    return text && COND_scanReal(text, value) ? 1 : 0;
}

// A whole integer entry: blanks around an optional sign and digits, nothing else. The sign and the
// magnitude (saturated, with over set when it passed 64 bits).
struct WholeInteger {
    bool negative;
    // Set when the digits passed 64 bits; magnitude is then not the typed number, so the range
    // helpers look here first.
    bool over;
    uint64_t magnitude;
};

// An overflowing number still returns 1 with over set. That lets checkNumber tell a well-formed
// number that is too large (out of range) from text that is no number (invalid entry).
int readWholeInteger(const char* text, WholeInteger* out)
{
    *out = WholeInteger{false, false, 0};
    if (!text)
        return 0;
    const char* p = text;
    while (*p == ' ' || *p == '\t')
        p++;
    if (*p == '+' || *p == '-')
        out->negative = *p++ == '-';
    if (!isDigit(*p))
        return 0;
    for (; isDigit(*p); p++) {
        const uint64_t digit = static_cast<uint64_t>(*p - '0');
        if (out->magnitude > (UINT64_MAX - digit) / 10)
            out->over = true;
        else
            out->magnitude = out->magnitude * 10 + digit;
    }
    while (*p == ' ' || *p == '\t')
        p++;
    return *p == '\0';
}

// The entry as a signed number in [lo, hi]. 1 inside, 0 outside.
int signedInRange(const WholeInteger& w, int64_t lo, int64_t hi, int64_t* value)
{
    if (w.over)
        return 0;
    if (w.negative) {
        // The negative side allows one more than the positive, so "-9223372036854775808" is
        // accepted.
        if (w.magnitude > 0x8000000000000000ull)
            return 0;
        *value = static_cast<int64_t>(0 - w.magnitude);
    } else {
        if (w.magnitude > static_cast<uint64_t>(INT64_MAX))
            return 0;
        *value = static_cast<int64_t>(w.magnitude);
    }
    return *value >= lo && *value <= hi;
}

int unsignedInRange(const WholeInteger& w, uint64_t hi, uint64_t* value)
{
    // "-0" passes as 0; other negative numbers are outside an unsigned range.
    if (w.over || (w.negative && w.magnitude != 0))
        return 0;
    *value = w.magnitude;
    return *value <= hi;
}

// A whole real entry: blanks around one decimal number (an optional exponent), nothing else. 1 and
// the value for a finite number, 0 for text that is no number; -1 for a number beyond the range.
int readWholeReal(const char* text, double* value)
{
    *value = 0;
    if (!text)
        return 0;
    // Trailing blanks are removed in a copy because the entry itself must stay as typed.
    char copy[VAL_VALUE_SIZE];
    STR_copyMax(text, sizeof copy, copy);
    size_t length = std::strlen(copy);
    while (length > 0 && (copy[length - 1] == ' ' || copy[length - 1] == '\t'))
        copy[--length] = '\0';
    if (length == 0)
        return 0;
    const int error = TXT_parseDouble(copy, value);
    // 22 is taken as text that is no number. Other errors, infinities and NaN become -1, which
    // checkNumber reports as out of range instead of as an invalid entry.
    if (error == 22)
        return 0;
    if (error != 0 || !std::isfinite(*value))
        return -1;
    return 1;
}

// A whole hexadecimal entry: blanks, an optional "0x", hex digits, blanks. 1 and the value; 0 no
// number; -1 beyond 32 bits.
int readWholeHex(const char* text, uint32_t* value)
{
    *value = 0;
    // Unlike the decimal readers this one has no null test; its callers pass an existing value.
    const char* p = text;
    while (*p == ' ' || *p == '\t')
        p++;
    // The prefix is skipped only when a hex digit follows, so "0x" alone fails on its "x".
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && hexDigit(p[2]) >= 0)
        p += 2;
    if (hexDigit(*p) < 0)
        return 0;
    uint64_t v = 0;
    bool over = false;
    for (; hexDigit(*p) >= 0; p++) {
        v = (v << 4) | static_cast<uint64_t>(hexDigit(*p));
        // Masking after each digit keeps the shift within 64 bits however long the text is.
        // "1FFFFFFFF" ends as FFFFFFFF with over set and returns -1.
        if (v > 0xFFFFFFFFull) {
            over = true;
            v &= 0xFFFFFFFFull;
        }
    }
    while (*p == ' ' || *p == '\t')
        p++;
    if (*p)
        return 0;
    *value = static_cast<uint32_t>(v);
    return over ? -1 : 1;
}

// ---------------------------------------------------------------------------------------------------
// Printing (locale-free: the same text as C prints in the "C" locale)

size_t printInt(char* out, size_t size, int64_t v)
{
    // The result code is not looked at, so the buffer must be large enough for the number: 21
    // bytes for a full 64-bit value, 12 for a 32-bit one. Callers with 16-byte buffers pass values
    // of at most 32 bits. size - 1 keeps room for the NUL.
    const std::to_chars_result r = std::to_chars(out, out + size - 1, v);
    *r.ptr = '\0';
    return static_cast<size_t>(r.ptr - out);
}

size_t printUnsigned(char* out, size_t size, uint64_t v)
{
    const std::to_chars_result r = std::to_chars(out, out + size - 1, v);
    *r.ptr = '\0';
    return static_cast<size_t>(r.ptr - out);
}

// "%G" / "%lG".
size_t printG(char* out, size_t size, double v)
{
    // Six significant digits: 1234567 prints as "1.23457E+06". Integer formats must therefore go
    // through printInt, because a later "%d" style reading of that text would see just 1.
    const std::to_chars_result r = std::to_chars(out, out + size - 1, v, std::chars_format::general, 6);
    if (r.ec != std::errc()) {
        out[0] = '\0';
        return 0;
    }
    *r.ptr = '\0';
    // Raises the exponent's e, and also turns "inf" and "nan" into "INF" and "NAN".
    for (char* p = out; p < r.ptr; p++)
        if (*p >= 'a' && *p <= 'z')
            *p = static_cast<char>(*p - 'a' + 'A');
    return static_cast<size_t>(r.ptr - out);
}

// "%X".
size_t printHexUpper(char* out, size_t size, uint32_t v)
{
    const std::to_chars_result r = std::to_chars(out, out + size - 1, v, 16);
    *r.ptr = '\0';
    for (char* p = out; p < r.ptr; p++)
        if (*p >= 'a' && *p <= 'f')
            *p = static_cast<char>(*p - 'a' + 'A');
    return static_cast<size_t>(r.ptr - out);
}

// The integer part of a real, saturated to 64 bits.
int64_t integerPart(double v)
{
    if (std::isnan(v))
        return 0;
    // The constant rounds to 2^63 as a double, so >= catches the first value that no longer fits.
    // Converting an out-of-range double is undefined, hence the bounds before the cast; inside
    // them the fraction is cut toward zero, -2.9 giving -2.
    if (v >= 9223372036854775807.0)
        return INT64_MAX;
    if (v <= -9223372036854775808.0)
        return INT64_MIN;
    return static_cast<int64_t>(v);
}

// ---------------------------------------------------------------------------------------------------
// Format rules

// dec.N: a '.' before the last N digits of the "%d" value (digits padded to N + 1).
void ruleDec(const char* digitsText, char* value)
{
    int32_t n = 0;
    // A missing or negative N leaves the value as it is, as does a value without a leading number
    // below.
    if (!scanI32(digitsText, &n) || n < 0)
        return;
    int32_t v = 0;
    if (!scanI32(value, &v))
        return;
    char digits[16];
    // Widened to 64 bits before negating, so INT32_MIN gives 2147483648.
    const uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(static_cast<int64_t>(v)) : static_cast<uint64_t>(v);
    const size_t length = printUnsigned(digits, sizeof digits, magnitude);
    // At least N + 1 digits, so that one stands before the point. For "-5" and N = 2 the width is
    // 3, out becomes "-005", the last two digits move up by one and the result is "-0.05".
    const size_t width = length > static_cast<size_t>(n) ? length : static_cast<size_t>(n) + 1;
    // Sign, digits and point are counted before out is written, because N comes from the tag and
    // may be large.
    if ((v < 0 ? 1 : 0) + width + 1 > kMaxText)
        return;
    char out[VAL_VALUE_SIZE];
    size_t o = 0;
    if (v < 0)
        out[o++] = '-';
    const size_t pad = width - length;
    std::memset(out + o, '0', pad);
    std::memcpy(out + o + pad, digits, length);
    o += width;
    // The point before the last n digits.
    const size_t point = o - static_cast<size_t>(n);
    std::memmove(out + point + 1, out + point, static_cast<size_t>(n));
    out[point] = '.';
    o++;
    put(value, out, o);
}

void ruleFlt2Dec(const char* digitsText, char* value)
{
    uint32_t n = 0;
    if (scanU32(digitsText, &n))
        VAL_formatDecimals(value, n);
}

void ruleInt2Hex(char* value)
{
    int32_t v = 0;
    if (!scanI32(value, &v))
        return;
    // A negative number shows its 32-bit pattern: "-1" becomes "H FFFFFFFF". checkInt2Hex accepts
    // this "H " form back.
    char out[16] = "H ";
    printHexUpper(out + 2, sizeof out - 2, static_cast<uint32_t>(v));
    put(value, out);
}

void ruleHex2Int(char* value)
{
    uint32_t v = 0;
    if (!TXT_scanHex(value, &v))
        return;
    char out[16];
    // The 32 bits are read as signed, so FFFFFFFF prints as -1.
    printInt(out, sizeof out, static_cast<int32_t>(v));
    put(value, out);
}

// The time and date rules: the last digits laid out by a pattern ('%' takes the next character).
void ruleLayout(char* value, int32_t n, const char* pattern, const int* order)
{
    // VAL_lastDigits may pad the value in place or return a pointer into it, so the digits are
    // copied aside before put overwrites the value.
    const char* d = VAL_lastDigits(n, value);
    char digits[8];
    std::memcpy(digits, d, static_cast<size_t>(n));
    char out[16];
    size_t o = 0;
    int next = 0;
    // Each '%' takes the digit at the next index of order. With DD.MM.YY the stored "240315" is
    // read by 4,5,2,3,0,1 and becomes "15.03.24".
    for (const char* p = pattern; *p; p++)
        out[o++] = *p == '%' ? digits[order[next++]] : *p;
    out[o] = '\0';
    put(value, out, o);
}

void ruleMInt(char* value)
{
    int32_t v = 0;
    if (!scanI32(value, &v))
        return;
    char out[16];
    // Keeps the low 16 bits as a signed number: "65535" becomes "-1" and "40000" becomes "-25536".
    printInt(out, sizeof out, static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(v))));
    put(value, out);
}

void ruleMDint(char* value)
{
    uint32_t v = 0;
    // Numbers below 2^31 already read the same signed and unsigned, so their text is left alone;
    // "4294967295" goes on and becomes "-1".
    if (!scanU32(value, &v) || v < 0x80000000u)
        return;
    char out[16];
    printInt(out, sizeof out, static_cast<int32_t>(v));
    put(value, out);
}

void ruleMReal(char* value)
{
    int32_t v = 0;
    if (!scanI32(value, &v))
        return;
    const uint32_t bits = static_cast<uint32_t>(v);
    float f = 0;
    // The integer is the bit pattern of a 32-bit float, not its numeric value: "1065353216"
    // (3F800000 in hex) shows as "1". checkMReal does the reverse.
    std::memcpy(&f, &bits, sizeof f);
    char out[32];
    printG(out, sizeof out, static_cast<double>(f));
    put(value, out);
}

void ruleFloat(char* value)
{
    double v = 0;
    if (!scanReal(value, &v))
        return;
    char out[32];
    printG(out, sizeof out, v);
    put(value, out);
}

// Reads "ADD%lf:GAIN%lf", "ADD%lf" or "GAIN%lf" as sscanf would: what matches is assigned.
void readAddGain(const char* tag, double* add, double* gain)
{
    *add = 0;
    *gain = 1;
    double v = 0;
    const char* p = nullptr;
    // The tag must start with ADD or GAIN, as both callers' prefix tests ensure; the offsets 3 and
    // 4 below rest on that. A colon counts only before the first ';', so later fields cannot turn
    // a simple tag into the combined form.
    const char* colon = std::strchr(tag + 1, ':');
    if (colon && colon < tag + std::strcspn(tag, ";")) {
        // The combined form must begin with ADD. "ADD10:GAIN2" gives 10 and 2, while "GAIN2:ADD10"
        // keeps the defaults 0 and 1.
        if (!startsExact(tag, "ADD") || !(p = COND_scanReal(tag + 3, &v)))
            return;
        *add = v;
        if (startsExact(p, ":GAIN") && COND_scanReal(p + 5, &v))
            *gain = v;
    } else if (startsExact(tag, "ADD")) {
        if (COND_scanReal(tag + 3, &v))
            *add = v;
    } else if (COND_scanReal(tag + 4, &v)) {
        *gain = v;
    }
}

void ruleAddGain(const char* tag, char* value)
{
    double add = 0, gain = 1, v = 0;
    readAddGain(tag, &add, &gain);
    if (!scanReal(value, &v))
        return;
    char out[32];
    // With "ADD10:GAIN2" a raw 5 shows as 20; checkAddGain turns an entered 20 back into 5.
    printG(out, sizeof out, v * gain + add);
    put(value, out);
}

// The tag of a symbol entry: field 2 up to its ';' (empty when there is none).

// A numbered field of an entry (every ';' counts) up to its ';' into out; empty when there is none.
void fieldText(const TcrEntry* entry, int32_t n, char* out, size_t size)
{
    out[0] = '\0';
    const char* field = TCR_fieldPtr(entry, n);
    if (!field)
        return;
    // The pointer runs on through the remaining fields, so the copy has to stop at the ';'. A
    // longer field is cut to the buffer.
    size_t length = std::strcspn(field, ";");
    if (length >= size)
        length = size - 1;
    std::memcpy(out, field, length);
    out[length] = '\0';
}

// The tag of a symbol entry: field 2 up to its ';' (empty when there is none).
void entryTag(const TcrEntry* entry, char* out, size_t size) { fieldText(entry, 2, out, size); }

// A numbered field of an entry read as a real ("%lf"). 1 read.
int fieldReal(const TcrEntry* entry, int32_t n, double* value)
{
    *value = 0;
    const char* field = TCR_fieldPtr(entry, n);
    // An empty field points at its own ';' and counts as missing, so callers keep their defaults.
    return field && *field != ';' && scanReal(field, value);
}

// Field positions as TCR_fieldPtr counts them, where empty fields count too. TCR_getField merges
// runs of ';' and would land elsewhere after an empty field.
struct FieldNumbers {
    int32_t gain, offset, rawMin, rawMax;
};

FieldNumbers fieldNumbers()
{
    if (TCR_type() == 22)
        return FieldNumbers{13, 14, 15, 16};
    return FieldNumbers{5, 6, 7, 8};
}

// Gain and offset of an entry (1 and 0 unless the file is of VERSION 4 or more).
void gainOffset(const TcrEntry* entry, double* gain, double* offset)
{
    *gain = 1;
    *offset = 0;
    if (TCR_version() < 4)
        return;
    const FieldNumbers f = fieldNumbers();
    double v = 0;
    // A missing or unreadable field keeps the neutral 1 or 0, and callers compare with exactly
    // these to skip the scaling.
    if (fieldReal(entry, f.gain, &v))
        *gain = v;
    if (fieldReal(entry, f.offset, &v))
        *offset = v;
}

// ---------------------------------------------------------------------------------------------------
// Reports

void markEntryError()
{
    // Reached only for reports that are shown; a logged one leaves both the word and CV_ERRORTYPE
    // as they were.
    s_errorWord = 2;
    CO_writeValue("CV_ERRORTYPE", "1");
}

const char* orEmpty(const char* text) { return text ? text : ""; }

// ---------------------------------------------------------------------------------------------------
// Checks

enum NumKind { NUM_SIGNED, NUM_UNSIGNED, NUM_REAL };

// Describes one integer or real type for checkNumber. kind decides which fields count: signed
// types use lo and hi, unsigned ones uhi, both use bits, and reals use none of them.
struct NumType {
    NumKind kind;
    int64_t lo;  // signed range
    int64_t hi;
    uint64_t uhi; // unsigned range
    int bits;     // width of the limits' scan
};

// Keeps the checks' min, max order and swaps it here, since VAL_reportOutOfRange takes max first.
void outOfRange(const char* value, const char* min, const char* max) { VAL_reportOutOfRange(value, max, min); }

// A limit read by the type's own scan (the low bits of the leading number, as C's narrow conversions
// keep them). 1 when there is one.
int signedLimit(const char* limit, int bits, int64_t* out)
{
    if (isNoLimit(limit))
        return 0;
    int64_t v = 0;
    if (!scanInt64(limit, &v))
        return 0;
    // The limit wraps to the type's width: at 16 bits "65535" becomes -1. At 64 bits it stays as
    // scanned.
    if (bits == 32)
        v = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
    else if (bits == 16)
        v = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(v)));
    *out = v;
    return 1;
}

int unsignedLimit(const char* limit, int bits, uint64_t* out)
{
    if (isNoLimit(limit))
        return 0;
    const char* p = limit;
    while (isSpace(*p))
        p++;
    int64_t v = 0;
    if (!scanInt64(p, &v))
        return 0;
    uint64_t u = static_cast<uint64_t>(v); // a sign wraps, as C's unsigned conversions do
    // scanInt64 saturates at INT64_MAX and so cannot deliver the upper half of the unsigned range;
    // the digits are read again for that. The blanks were skipped above so that *p is the sign
    // here.
    if (bits == 64 && *p != '-') {
        // "%I64u" reads up to 2^64 - 1 (saturating beyond).
        u = 0;
        for (const char* q = p + (*p == '+' ? 1 : 0); isDigit(*q); q++) {
            const uint64_t digit = static_cast<uint64_t>(*q - '0');
            u = u > (UINT64_MAX - digit) / 10 ? UINT64_MAX : u * 10 + digit;
        }
    }
    if (bits == 32)
        u &= 0xFFFFFFFFull;
    else if (bits == 16)
        u &= 0xFFFFull;
    *out = u;
    return 1;
}

int realLimit(const char* limit, double* out)
{
    if (isNoLimit(limit))
        return 0;
    return scanReal(limit, out);
}

// A number entry checked against its type and the limits; the value stays as typed.
int checkNumber(char* value, const char* min, const char* max, const NumType& t)
{
    if (t.kind == NUM_REAL) {
        double v = 0;
        const int r = readWholeReal(value, &v);
        if (r == 0) {
            VAL_reportInvalidEntry();
            return 0;
        }
        if (r < 0) {
            outOfRange(value, min, max);
            return 0;
        }
        double limit = 0;
        // A limit that is missing or unreadable makes its half of the test false, so that side is
        // open. The bounds themselves are allowed values.
        if ((realLimit(min, &limit) && v < limit) || (realLimit(max, &limit) && v > limit)) {
            outOfRange(value, min, max);
            return 0;
        }
        return 1;
    }
    WholeInteger w{};
    // Syntax comes first, range after: "12x" is an invalid entry, while "40000" for a 16-bit type
    // is a number and is reported as out of range.
    if (!readWholeInteger(value, &w)) {
        VAL_reportInvalidEntry();
        return 0;
    }
    if (t.kind == NUM_SIGNED) {
        int64_t v = 0, limit = 0;
        // The type's own range is tested before the limits, because signedInRange also delivers v
        // for the comparisons that follow it.
        if (!signedInRange(w, t.lo, t.hi, &v) || (signedLimit(min, t.bits, &limit) && v < limit) ||
            (signedLimit(max, t.bits, &limit) && v > limit)) {
            outOfRange(value, min, max);
            return 0;
        }
        return 1;
    }
    uint64_t v = 0, limit = 0;
    if (!unsignedInRange(w, t.uhi, &v) || (unsignedLimit(min, t.bits, &limit) && v < limit) ||
        (unsignedLimit(max, t.bits, &limit) && v > limit)) {
        outOfRange(value, min, max);
        return 0;
    }
    return 1;
}

const NumType kInt32{NUM_SIGNED, INT32_MIN, INT32_MAX, 0, 32};
const NumType kUInt32{NUM_UNSIGNED, 0, 0, 0xFFFFFFFFull, 32};
const NumType kInt64{NUM_SIGNED, INT64_MIN, INT64_MAX, 0, 64};
const NumType kUInt64{NUM_UNSIGNED, 0, 0, UINT64_MAX, 64};
const NumType kInt16{NUM_SIGNED, INT16_MIN, INT16_MAX, 0, 16};
const NumType kUInt16{NUM_UNSIGNED, 0, 0, 0xFFFFull, 16};
const NumType kReal{NUM_REAL, 0, 0, 0, 0};

// "string": min and max are lengths in characters.
int checkString(char* value, const char* min, const char* max)
{
    const int32_t lo = STR_toIntSat(orEmpty(min));
    const int32_t hi = STR_toIntSat(orEmpty(max));
    // Without a positive maximum, or with a negative minimum, the length is not checked at all.
    if (lo < 0 || hi <= 0)
        return 1;
    const size_t length = utf8Length(value);
    if (length < static_cast<size_t>(lo)) {
        VAL_reportInvalidEntry();
        return 0;
    }
    // Too long is reported but still accepted: the text is cut to the maximum and 1 is returned,
    // so with a maximum of 3 "abcde" becomes "abc". The report comes before the cut and therefore
    // shows the text as typed.
    if (length > static_cast<size_t>(hi)) {
        outOfRange(value, min, max);
        value[utf8Offset(value, static_cast<size_t>(hi))] = '\0';
    }
    return 1;
}

// A whole decimal entry for "dec." N: blanks, a sign, digits with an optional point and fraction,
// blanks; no exponent. Splits it into sign, integer digits and fraction digits.
struct DecimalText {
    bool negative;
    // Points into the entry's own text and is not terminated; the lengths bound it. The entry must
    // not be overwritten until decimalToRaw has copied the digits out.
    const char* whole;
    size_t wholeLength;
    const char* fraction;
    size_t fractionLength;
};

int readDecimalText(const char* text, DecimalText* out)
{
    *out = DecimalText{false, "", 0, "", 0};
    const char* p = text;
    while (*p == ' ' || *p == '\t')
        p++;
    if (*p == '+' || *p == '-')
        out->negative = *p++ == '-';
    out->whole = p;
    while (isDigit(*p))
        p++;
    out->wholeLength = static_cast<size_t>(p - out->whole);
    if (*p == '.') {
        p++;
        out->fraction = p;
        while (isDigit(*p))
            p++;
        out->fractionLength = static_cast<size_t>(p - out->fraction);
    }
    // One side of the point may be empty, so "5." and ".5" pass; a lone sign or point does not.
    if (out->wholeLength == 0 && out->fractionLength == 0)
        return 0;
    while (*p == ' ' || *p == '\t')
        p++;
    return *p == '\0';
}

// The raw integer text of a decimal entry for N decimals (the point moved N places), into out (size
// bytes). 1, or 0 when it would not fit.
int decimalToRaw(const DecimalText& d, int32_t n, char* out, size_t size)
{
    const size_t length = (d.negative ? 1 : 0) + d.wholeLength + static_cast<size_t>(n);
    if (length >= size)
        return 0;
    size_t o = 0;
    if (d.negative)
        out[o++] = '-';
    std::memcpy(out + o, d.whole, d.wholeLength);
    o += d.wholeLength;
    // Missing decimals are filled with zeros and surplus ones are cut, not rounded: for N = 2,
    // "1.5" gives "150" and "1.239" gives "123".
    for (int32_t i = 0; i < n; i++)
        out[o++] = static_cast<size_t>(i) < d.fractionLength ? d.fraction[i] : '0';
    out[o] = '\0';
    return 1;
}

// "dec" and "dec." N.
int checkDec(char* value, const char* tag, const char* min, const char* max, int32_t fromTextField)
{
    const uint32_t before = s_reports;
    int32_t n = -1;
    // n keeps its -1 when no number follows the point. Such a tag, like plain "dec", falls through
    // to the 32-bit integer check at the end.
    const bool hasN = startsNoCase(tag, "dec.") && scanI32(tag + 4, &n) && n >= 0;
    if (hasN) {
        DecimalText d{};
        if (!readDecimalText(value, &d)) {
            VAL_reportInvalidEntry();
            return 0;
        }
        // For a text field the limits are in displayed units, so they are compared before the
        // point is removed: "1.50" against "2", not 150. A violation does not stop here; the value
        // is still turned into its raw form and the report makes the result 0 below.
        if (fromTextField) {
            double v = 0, limit = 0;
            scanReal(value, &v);
            if ((realLimit(min, &limit) && v < limit) || (realLimit(max, &limit) && v > limit))
                outOfRange(value, min, max);
        }
        // Built in a separate buffer because d points into value.
        char raw[VAL_VALUE_SIZE];
        if (!decimalToRaw(d, n, raw, sizeof raw)) {
            VAL_reportInvalidEntry();
            return 0;
        }
        std::strcpy(value, raw);
        if (fromTextField) {
            WholeInteger w{};
            int64_t v = 0;
            // The raw number must fit 32 bits, but this is tested only when no limit was reported,
            // so one entry does not give two messages.
            if (s_reports == before && (!readWholeInteger(value, &w) || !signedInRange(w, INT32_MIN, INT32_MAX, &v)))
                outOfRange(value, min, max);
            return s_reports == before ? 1 : 0;
        }
    }
    // For "dec." N the value is now the raw integer, and min and max are compared in raw units:
    // with N = 2 an entered "1.50" is checked as 150.
    return checkNumber(value, min, max, kInt32);
}

int checkHex(char* value, const char* min, const char* max)
{
    uint32_t v = 0, limit = 0;
    const int r = readWholeHex(value, &v);
    if (r == 0) {
        VAL_reportInvalidEntry();
        return 0;
    }
    // Limits are read as hexadecimal, like the entry. One that cannot be read is passed over, and
    // a valid entry keeps its typed form.
    if (r < 0 || (!isNoLimit(min) && TXT_scanHex(min, &limit) && v < limit) ||
        (!isNoLimit(max) && TXT_scanHex(max, &limit) && v > limit)) {
        outOfRange(value, min, max);
        return 0;
    }
    return 1;
}

int checkInt2Hex(char* value, const char* min, const char* max)
{
    const char* p = value;
    while (*p == ' ' || *p == '\t')
        p++;
    // Accepts the text as ruleInt2Hex displays it, so an unchanged value can be entered again.
    if ((p[0] == 'h' || p[0] == 'H') && p[1] == ' ')
        p += 2;
    uint32_t v = 0;
    const int r = readWholeHex(p, &v);
    if (r == 0) {
        VAL_reportInvalidEntry();
        return 0;
    }
    if (r < 0) {
        outOfRange(value, min, max);
        return 0;
    }
    char out[16];
    // The entry becomes an unsigned decimal while the limits compare its signed reading: "H
    // FFFFFFFF" is stored as "4294967295" and checked as -1. A report about the limits shows the
    // converted text.
    printUnsigned(out, sizeof out, v);
    std::strcpy(value, out);
    const int64_t signedValue = static_cast<int32_t>(v);
    int64_t limit = 0;
    if ((signedLimit(min, 32, &limit) && signedValue < limit) || (signedLimit(max, 32, &limit) && signedValue > limit)) {
        outOfRange(value, min, max);
        return 0;
    }
    return 1;
}

// Trimmed copy of a value (blanks around removed) into out (VAL_VALUE_SIZE bytes).
void trimmed(const char* value, char* out)
{
    while (*value == ' ' || *value == '\t')
        value++;
    STR_copyMax(value, VAL_VALUE_SIZE, out);
    size_t length = std::strlen(out);
    while (length > 0 && (out[length - 1] == ' ' || out[length - 1] == '\t'))
        out[--length] = '\0';
}

int checkBoolean(char* value, const char* min, const char* max)
{
    char t[VAL_VALUE_SIZE];
    trimmed(value, t);
    // Only the words are translated here. Numbers go on as typed, so a 2 passes when min and max
    // allow it.
    if (equalsNoCase(t, "false"))
        std::strcpy(value, "0");
    else if (equalsNoCase(t, "true"))
        std::strcpy(value, "1");
    return checkNumber(value, min, max, kInt16);
}

int checkCdsBoolean(char* value)
{
    char t[VAL_VALUE_SIZE];
    trimmed(value, t);
    int64_t v = 0;
    if (equalsNoCase(t, "true") || std::strcmp(t, "1") == 0) {
        v = 1;
    } else if (equalsNoCase(t, "false") || std::strcmp(t, "0") == 0) {
        v = 0;
    } else {
        // Catches other spellings such as "+1" or "01". Whatever is accepted is stored as plain
        // "1" or "0".
        WholeInteger w{};
        if (!readWholeInteger(value, &w)) {
            VAL_reportInvalidEntry();
            return 0;
        }
        if (!signedInRange(w, 0, 1, &v)) {
            outOfRange(value, "0", "1");
            return 0;
        }
    }
    std::strcpy(value, v ? "1" : "0");
    return 1;
}

// Two digits at p into *out. 1 when both are digits.
int twoDigits(const char* p, int32_t* out)
{
    // The second character is looked at only when the first is a digit, so a text ending at p is
    // not read beyond its NUL.
    if (!isDigit(p[0]) || !isDigit(p[1]))
        return 0;
    *out = (p[0] - '0') * 10 + (p[1] - '0');
    return 1;
}

// A separator of the time and date forms.
bool isOneOf(char c, const char* set) { return c != '\0' && std::strchr(set, c) != nullptr; }

// Copies a value of shortest to full characters into form (full + 1 bytes), padded in front with '0'.
int padForm(const char* value, size_t full, size_t shortest, char* form)
{
    const size_t length = std::strlen(value);
    if (length < shortest || length > full)
        return 0;
    const size_t pad = full - length;
    // Supplies a dropped leading zero and so puts the separators at fixed positions: "7:30" with
    // full 5 becomes "07:30". The copy includes the NUL.
    std::memset(form, '0', pad);
    std::memcpy(form + pad, value, length + 1);
    return 1;
}

int checkTimeOfDay(char* value, const char* min, const char* max, bool seconds)
{
    char form[9];
    // With seconds both separators must be the same character: "12:30:15" passes, "12:30.15" does
    // not.
    const bool ok = seconds ? padForm(value, 8, 6, form) && isOneOf(form[2], " -.:") && form[2] == form[5]
                            : padForm(value, 5, 3, form) && isOneOf(form[2], " -.:Hh");
    if (!ok) {
        VAL_reportInvalidEntry();
        return 0;
    }
    char digits[7];
    size_t o = 0;
    for (size_t i = 0; form[i]; i++) {
        // Positions 2 and 5 hold the separators.
        if (i % 3 == 2)
            continue;
        if (!isDigit(form[i])) {
            VAL_reportInvalidEntry();
            return 0;
        }
        digits[o++] = form[i];
    }
    digits[o] = '\0';
    // The value becomes bare digits, "7:30" turning into "0730", the form VAL_checkHHMM and
    // VAL_checkHHMMSS read and ruleLayout displays.
    std::strcpy(value, digits);
    return seconds ? VAL_checkHHMMSS(value, min, max) : VAL_checkHHMM(value, min, max);
}

bool blankDateMin(const char* min) { return !min || !min[0] || min[0] == ' '; }

int checkDate(char* value, const char* min, const char* max, bool year)
{
    // A plain "0" is accepted unchanged when the minimum is missing or starts with a blank; it is
    // too short for the date form below.
    if (std::strcmp(value, "0") == 0 && blankDateMin(min))
        return 1;
    char form[9];
    const bool ok = year ? padForm(value, 8, 7, form) && isOneOf(form[2], " -./") && form[2] == form[5]
                         : padForm(value, 5, 4, form) && isOneOf(form[2], " -./");
    if (!ok) {
        VAL_reportInvalidEntry();
        return 0;
    }
    int32_t day = 0, month = 0, yy = 0;
    if (!twoDigits(form, &day) || !twoDigits(form + 3, &month) || (year && !twoDigits(form + 6, &yy))) {
        VAL_reportInvalidEntry();
        return 0;
    }
    char digits[7];
    // Reordered with the year first: "24.12.23" becomes "231224". checkCalendar compares dates as
    // integers and needs this order, and the DD.MM.YY layout reverses it for display.
    if (year) {
        std::memcpy(digits, form + 6, 2);
        std::memcpy(digits + 2, form + 3, 2);
        std::memcpy(digits + 4, form, 2);
        digits[6] = '\0';
    } else {
        std::memcpy(digits, form + 3, 2);
        std::memcpy(digits + 2, form, 2);
        digits[4] = '\0';
    }
    std::strcpy(value, digits);
    return year ? VAL_checkDDMMYY(value, min, max) : VAL_checkDDMM(value, min, max);
}

int checkMReal(char* value, const char* min, const char* max)
{
    double v = 0;
    const uint32_t before = s_reports;
    // The limits apply to the real number as typed, before it is replaced by its bit pattern.
    if (!checkNumber(value, min, max, kReal))
        return 0;
    readWholeReal(value, &v);
    // Beyond the largest 32-bit float the narrowing cast would not be defined.
    if (std::fabs(v) > 3.4028234663852886e38) {
        outOfRange(value, min, max);
        return 0;
    }
    const float f = static_cast<float>(v);
    uint32_t bits = 0;
    // The bits of the float are stored as a signed decimal: an entered "1" becomes "1065353216".
    // ruleMReal shows it as "1" again.
    std::memcpy(&bits, &f, sizeof bits);
    char out[16];
    printInt(out, sizeof out, static_cast<int32_t>(bits));
    std::strcpy(value, out);
    return s_reports == before ? 1 : 0;
}

int checkAddGain(char* value, const char* tag, const char* min, const char* max)
{
    // Limits are compared with the displayed number, before the scaling is undone.
    if (!checkNumber(value, min, max, kReal))
        return 0;
    double v = 0, add = 0, gain = 1;
    readWholeReal(value, &v);
    readAddGain(tag, &add, &gain);
    // A zero gain cannot be divided out, so only the addend is removed. With ADD10:GAIN2 an
    // entered 20 gives (20 - 10) / 2 = 5.
    const double raw = gain != 0 ? (v - add) / gain : v - add;
    char out[32];
    printG(out, sizeof out, raw);
    std::strcpy(value, out);
    return 1;
}

// Digits of a time text: hours, minutes (and seconds) by "%2u". 1 read.
int readTimeParts(const char* text, int count, int32_t* parts)
{
    if (!text)
        return 0;
    const char* p = text;
    for (int i = 0; i < count; i++) {
        while (isSpace(*p))
            p++;
        // Two characters per part, as a "%2u" scan reads them, and a plus sign uses one of them.
        // "0730" gives 7 and 30; in "07:30" the colon stops the second part, so separators must be
        // gone by now. Text after the last part is ignored.
        int width = 2;
        if (*p == '+') {
            p++;
            width--;
        }
        if (!isDigit(*p))
            return 0;
        int32_t v = 0;
        for (; width > 0 && isDigit(*p); width--, p++)
            v = v * 10 + (*p - '0');
        parts[i] = v;
    }
    return 1;
}

// Shared part of VAL_checkHHMM and VAL_checkHHMMSS.
int checkClock(char* value, const char* min, const char* max, int count)
{
    // A single blank as either limit means the default clock range, and a failure then has its own
    // message. Otherwise the parts are bounded only by their two digits, so minutes above 59 pass.
    const int32_t strict = isSingleBlank(min) || isSingleBlank(max);
    int32_t parts[3] = {0, 0, 0};
    auto total = [count](const int32_t* p) {
        return count == 3 ? p[0] * 3600 + p[1] * 60 + p[2] : p[0] * 60 + p[1];
    };
    const bool read = readTimeParts(value, count, parts) &&
                      (!strict || (parts[0] <= 23 && parts[1] <= 59 && (count == 2 || parts[2] <= 59)));
    if (!read) {
        if (strict)
            VAL_reportOutOfDefaultRange();
        else
            VAL_reportInvalidEntry();
        return 0;
    }
    int32_t limit[3] = {0, 0, 0};
    // A time outside a limit is reported and replaced by that limit, and the function still
    // returns 1: "0500" with the minimum "0600" becomes "0600". A caller that must refuse it has
    // to notice the report, not the result.
    if (!isNoLimit(min) && readTimeParts(min, count, limit) && total(parts) < total(limit)) {
        outOfRange(value, min, max);
        std::memcpy(parts, limit, sizeof parts);
    }
    // Compares the time as the minimum may already have corrected it; if the limits contradict
    // each other, the maximum wins.
    if (!isNoLimit(max) && readTimeParts(max, count, limit) && total(parts) > total(limit)) {
        outOfRange(value, min, max);
        std::memcpy(parts, limit, sizeof parts);
    }
    char out[16];
    size_t o = 0;
    for (int i = 0; i < count; i++) {
        const int32_t v = parts[i] % 100;
        out[o++] = static_cast<char>('0' + v / 10);
        out[o++] = static_cast<char>('0' + v % 10);
    }
    out[o] = '\0';
    std::strcpy(value, out);
    return 1;
}

int checkCalendar(char* value, const char* min, const char* max, bool year)
{
    const char* zeros = year ? "000000" : "0000";
    if (std::strcmp(value, zeros) == 0) {
        // The all-zero date is accepted only with a minimum that starts with a blank.
        if (min && min[0] == ' ')
            return 1;
        VAL_reportInvalidEntry();
        return 0;
    }
    const size_t length = year ? 6 : 4;
    int32_t month = 0, day = 0;
    // The length is tested first, so the fixed positions read after it lie inside the text.
    if (std::strlen(value) != length || !twoDigits(value + (year ? 2 : 0), &month) ||
        !twoDigits(value + (year ? 4 : 2), &day) || (year && !isDigit(value[0])) || (year && !isDigit(value[1]))) {
        VAL_reportInvalidEntry();
        return 0;
    }
    // February has 29 days in each year; the year is not taken into account, also because the
    // short form has none.
    static const int32_t kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1]) {
        VAL_reportInvalidEntry();
        return 0;
    }
    // With the largest unit first, integer order is calendar order: 230115 comes before 231224.
    // The limits must have the same digit order, and one that is 0 or less sets no bound.
    const int32_t v = STR_toIntSat(value);
    const int32_t lo = isNoLimit(min) ? 0 : STR_toIntSat(min);
    const int32_t hi = isNoLimit(max) ? 0 : STR_toIntSat(max);
    if ((lo > 0 && v < lo) || (hi > 0 && v > hi)) {
        outOfRange(value, min, max);
        return 0;
    }
    return 1;
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Formats

int VAL_formatDecimals(char* value, uint32_t n)
{
    // n is unsigned, so a wrapped negative count is refused here too.
    if (!value || n > 6)
        return 0;
    double real = 0;
    if (!scanReal(value, &real))
        return 0;
    char text[VAL_VALUE_SIZE];
    const std::to_chars_result r =
        std::to_chars(text, text + sizeof text - 1, real, std::chars_format::fixed, static_cast<int>(n));
    // Fixed notation of a very large number can need hundreds of digits; if they do not fit, the
    // value stays unchanged.
    if (r.ec != std::errc())
        return 0;
    *r.ptr = '\0';
    return put(value, text, static_cast<size_t>(r.ptr - text));
}

const char* VAL_lastDigits(int32_t n, char* value)
{
    // A count that cannot fit the value buffer returns the whole value unchanged.
    if (!value || n < 0 || n >= VAL_VALUE_SIZE)
        return value;
    const size_t length = std::strlen(value);
    const size_t want = static_cast<size_t>(n);
    // Two kinds of result: a longer text gives a pointer into the value, which itself is not
    // shortened, and a shorter one is padded in place. For n = 4 "120730" returns its tail "0730",
    // and "730" is rewritten as "0730". The buffer must hold n + 1 bytes.
    if (length > want)
        return value + length - want;
    std::memmove(value + want - length, value, length + 1);
    std::memset(value, '0', want - length);
    return value;
}

int VAL_applyFormatTag(const char* tag, char* value)
{
    if (!tag || !tag[0] || !value)
        return 1;
    const bool marker = isErrorMarker(value);
    // Rules whose error markers stay unchanged.
    struct PlainRule {
        const char* prefix;
        int kind;
    };
    // The first matching prefix wins, so "flt2dec." has to precede "flt2dec"; otherwise
    // "flt2dec.2" would be read from its point on and no count found.
    static const PlainRule kPlain[] = {{"dec.", 0}, {"flt2dec.", 1}, {"flt2dec", 2}, {"int2hex", 3}, {"hex2int", 4}};
    for (const PlainRule& rule : kPlain) {
        if (!startsNoCase(tag, rule.prefix))
            continue;
        // 0 tells the caller that the text is an error marker left unformatted; a value the rule
        // could not read still returns 1.
        if (marker)
            return 0;
        switch (rule.kind) {
        case 0:
            ruleDec(tag + 4, value);
            break;
        case 1:
            ruleFlt2Dec(tag + 8, value);
            break;
        case 2:
            ruleFlt2Dec(tag + 7, value);
            break;
        case 3:
            ruleInt2Hex(value);
            break;
        default:
            ruleHex2Int(value);
            break;
        }
        return 1;
    }
    // Times and dates: the error markers become "xx" patterns.
    struct LayoutRule {
        const char* prefix;
        int32_t digits;
        const char* pattern;
        // Indexes into the stored digits, one for each '%' of the pattern; four-digit layouts do
        // not use the last two.
        int order[6];
        const char* marker;
    };
    // Longer prefixes come first, since "HH:MM" also matches an "HH:MM:SS" tag and "DD.MM" a
    // "DD.MM.YY" one.
    static const LayoutRule kLayout[] = {
        {"HH:MM:SS", 6, "%%:%%:%%", {0, 1, 2, 3, 4, 5}, "xx:xx:xx"},
        {"HH:MM", 4, "%%:%%", {0, 1, 2, 3, 0, 0}, "xx:xx"},
        {"DD.MM.YY", 6, "%%.%%.%%", {4, 5, 2, 3, 0, 1}, "xx.xx.xx"},
        {"DD.MM", 4, "%%.%%", {2, 3, 0, 1, 0, 0}, "xx.xx"},
    };
    for (const LayoutRule& rule : kLayout) {
        if (!startsNoCase(tag, rule.prefix))
            continue;
        if (marker)
            put(value, rule.marker);
        else
            ruleLayout(value, rule.digits, rule.pattern, rule.order);
        return 1;
    }
    if (startsNoCase(tag, "M_INT") || startsNoCase(tag, "M_DINT") || startsNoCase(tag, "M_REAL")) {
        if (marker)
            return 0;
        if (startsNoCase(tag, "M_INT"))
            ruleMInt(value);
        else if (startsNoCase(tag, "M_DINT"))
            ruleMDint(value);
        else
            ruleMReal(value);
        return 1;
    }
    if (startsNoCase(tag, "float"))
        ruleFloat(value);
    else if (startsExact(tag, "ADD") || startsExact(tag, "GAIN"))
        ruleAddGain(tag, value);
    return 1;
}

int VAL_formatTcrValue(const TcrEntry* entry, char* value)
{
    if (!entry || !value)
        return 0;
    char tag[VAL_VALUE_SIZE];
    entryTag(entry, tag, sizeof tag);
    double gain = 1, offset = 0;
    gainOffset(entry, &gain, &offset);
    int applied = 0;
    // Scaling goes before the tag's format, because afterwards the text may no longer be a plain
    // number. The result says that a step was tried, not that the value changed.
    if (gain != 1 || offset != 0) {
        applied = 1;
        char out[32];
        // These formats read an integer next, so the scaled number must be printed as one; printG
        // could give an exponent. With dec.1, gain 2 and offset 5 a raw "10" becomes 25 and then
        // "2.5". The "int" prefix covers int2hex too.
        if (startsNoCase(tag, "int") || startsNoCase(tag, "dec.")) {
            int32_t v = 0;
            if (scanI32(value, &v)) {
                const double scaled = static_cast<double>(v) * gain + offset;
                // Open bounds one beyond each end admit just what truncates into 32 bits;
                // otherwise the value keeps its unscaled text.
                if (scaled > -2147483649.0 && scaled < 2147483648.0) {
                    printInt(out, sizeof out, static_cast<int32_t>(scaled));
                    put(value, out);
                }
            }
        } else {
            double v = 0;
            if (scanReal(value, &v)) {
                printG(out, sizeof out, v * gain + offset);
                put(value, out);
            }
        }
    }
    if (tag[0]) {
        applied = 1;
        VAL_applyFormatTag(tag, value);
    }
    return applied;
}

void VAL_boolText(char* value)
{
    if (!value)
        return;
    // Compares text, not number: "00" and "0.0" become "true". The buffer needs 6 bytes for
    // "false".
    std::strcpy(value, std::strcmp(value, "0") == 0 ? "false" : "true");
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

void VAL_inheritFormat(const VarRef* target, const VarRef* source, int32_t flags)
{
    if (!target || !target->name || (target->kind != OB_KIND_CO && target->kind != OB_KIND_PASSWORDCONTAINER))
        return;
    // Stays null when the source is no process value or its name has no entry; the container is
    // still told, with a null entry.
    const TcrEntry* entry = nullptr;
    if (source && source->name && (source->kind == OB_KIND_PPO || source->kind == OB_KIND_PASSWORDPPO))
        entry = TCR_findForPpo(source->name);
    CO_inheritFormatFromTcr(target->name, entry, flags);
}

const char* VAL_getUnit(const VarRef* ref)
{
    if (!ref || !ref->name)
        return nullptr;
    // The unit comes back in one of TCR_getField's rotating buffers, so a caller that keeps it
    // must copy it.
    if (ref->kind == OB_KIND_PPO || ref->kind == OB_KIND_PASSWORDPPO)
        return TCR_getField(TCR_findForPpo(ref->name), 3);
    if (ref->kind == OB_KIND_CO || ref->kind == OB_KIND_PASSWORDCONTAINER)
        return CO_getUnit(ref->name);
    return nullptr;
}

// ---------------------------------------------------------------------------------------------------
// Reports

void VAL_reportOutOfRange(const char* value, const char* max, const char* min)
{
    // Counted in both modes and before the choice of output, because VAL_checkRange and several
    // checks recognise a failure by this counter. The other two reports do the same.
    s_reports++;
    if (s_showEntryErrors) {
        markEntryError();
        ERR_printf(-99990, "%s", HTML_getTagText("Value is out of range!"));
        ERR_printf(-99990, "\n %s\n", orEmpty(value));
        ERR_printf(-99990, " (%s ..", orEmpty(min));
        ERR_printf(-99990, " %s)\n", orEmpty(max));
        return;
    }
    LOG_printStr(0, "Value (%s) is out of range", orEmpty(value));
    LOG_printStr(0, " [%s .", orEmpty(min));
    LOG_printStr(0, ". %s]\n", orEmpty(max));
}

void VAL_reportOutOfDefaultRange()
{
    s_reports++;
    if (s_showEntryErrors) {
        markEntryError();
        ERR_printf(-99990, "%s\n", HTML_getTagText("Value is out of default range!"));
        return;
    }
    LOG_printStr(0, "Value is out of default range!\n", nullptr);
}

void VAL_reportInvalidEntry()
{
    s_reports++;
    if (s_showEntryErrors) {
        markEntryError();
        ERR_printf(-99990, "%s\n", HTML_getTagText("Invalid entry!"));
        return;
    }
    LOG_printStr(0, "Invalid entry !\n", nullptr);
}

// ---------------------------------------------------------------------------------------------------
// Conversions

const char* VAL_convertEntry(const char* tag, const char* value, int32_t hexToo)
{
    if (!value || !tag)
        return value;
    // The slot is chosen now but advanced only after a successful conversion, so returning the
    // value itself uses up none. A caller gets either its own pointer or one of these buffers.
    char* out = s_convert[s_nextConvert];
    if (startsNoCase(tag, "dec.")) {
        int32_t n = 0;
        double real = 0;
        // The parse serves only to refuse text that is no number; the digits are then taken from
        // the text. Multiplying the double would lose units: 0.29 * 100 is slightly below 29 and
        // would be cut to 28. From the text, "0.29" with n = 2 gives digits 029 and point 1 + 2 =
        // 3, hence 29.
        if (!scanI32(tag + 4, &n) || n < 1 || n > 9 || TXT_parseDouble(value, &real) != 0)
            return value;
        // The point moved n places in the text (mantissa digits and exponent), then cut to the integer.
        const char* p = value;
        while (isSpace(*p))
            p++;
        bool negative = false;
        if (*p == '+' || *p == '-')
            negative = *p++ == '-';
        char digits[VAL_VALUE_SIZE];
        size_t count = 0;
        int64_t point = -1;
        for (; isDigit(*p) || *p == '.'; p++) {
            if (*p == '.')
                point = static_cast<int64_t>(count);
            else if (count < sizeof digits)
                digits[count++] = *p;
        }
        if (point < 0)
            point = static_cast<int64_t>(count);
        if (*p == 'e' || *p == 'E') {
            int64_t exponent = 0;
            scanInt64(p + 1, &exponent);
            // Clamped because the loop below runs up to the point, and a zero mantissa never
            // overflows to end it early.
            if (exponent > 1000)
                exponent = 1000;
            if (exponent < -1000)
                exponent = -1000;
            point += exponent;
        }
        point += n;
        uint64_t magnitude = 0;
        // Places past the typed digits count as zero, digits beyond the point are cut, and a point
        // at or before the start gives 0. For n = 1, "1.5e1" has digits 15 and point 1 + 1 + 1 =
        // 3, hence 150.
        for (int64_t i = 0; i < point; i++) {
            const uint64_t digit = i < static_cast<int64_t>(count) ? static_cast<uint64_t>(digits[i] - '0') : 0;
            if (magnitude > (UINT64_MAX - digit) / 10)
                return value;
            magnitude = magnitude * 10 + digit;
        }
        if (negative ? magnitude > 0x8000000000000000ull : magnitude > static_cast<uint64_t>(INT64_MAX))
            return value;
        const int64_t v = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
        printInt(out, kConvertSize, v);
    } else if (hexToo && (startsNoCase(tag, "int2hex") || startsNoCase(tag, "hex"))) {
        // Skips up to the first hex digit, so the "H " of a displayed value does no harm: "H FF"
        // gives 255.
        const char* p = value;
        while (*p && hexDigit(*p) < 0)
            p++;
        uint32_t v = 0;
        if (!*p || !TXT_scanHex(p, &v))
            return value;
        printInt(out, kConvertSize, static_cast<int32_t>(v));
    } else {
        return value;
    }
    s_nextConvert = (s_nextConvert + 1) % kConvertBuffers;
    return out;
}

int32_t VAL_parseHHMM(const char* text, int32_t strict)
{
    int32_t parts[2] = {0, 0};
    // -1 marks failure, as valid times are not negative. "0730" gives 450; without strict "0075"
    // is accepted as 75 minutes.
    if (!readTimeParts(text, 2, parts) || (strict && (parts[0] > 23 || parts[1] > 59)))
        return -1;
    return parts[0] * 60 + parts[1];
}

int32_t VAL_parseHHMMSS(const char* text, int32_t strict)
{
    int32_t parts[3] = {0, 0, 0};
    if (!readTimeParts(text, 3, parts) || (strict && (parts[0] > 23 || parts[1] > 59 || parts[2] > 59)))
        return -1;
    return parts[0] * 3600 + parts[1] * 60 + parts[2];
}

// A null value fails without a report in these four, so there is no message to go with the 0.
int VAL_checkHHMM(char* value, const char* min, const char* max) { return value ? checkClock(value, min, max, 2) : 0; }
int VAL_checkHHMMSS(char* value, const char* min, const char* max) { return value ? checkClock(value, min, max, 3) : 0; }
int VAL_checkDDMMYY(char* value, const char* min, const char* max) { return value ? checkCalendar(value, min, max, true) : 0; }
int VAL_checkDDMM(char* value, const char* min, const char* max) { return value ? checkCalendar(value, min, max, false) : 0; }

void VAL_formatRaw(double number, const char* tag, char* buffer)
{
    if (!buffer)
        return;
    // Formats whose value is an integer text. They get the integer part, because the rules applied
    // at the end scan an integer and would misread printG's exponent or fraction.
    static const char* const kIntegers[] = {"dec.",  "int",        "M_DINT", "hex",   "short",
                                            "M_INT", "bool",       "unsignedint", "UDINT", "DWORD",
                                            "long",  "unsignedlong"};
    bool integer = false;
    for (const char* prefix : kIntegers)
        if (startsNoCase(tag, prefix))
            integer = true;
    if (integer && std::isfinite(number)) {
        // The upper half of the unsigned 64-bit range lies beyond integerPart, which would
        // saturate at INT64_MAX.
        if (startsNoCase(tag, "unsignedlong") && number >= 9223372036854775808.0)
            printUnsigned(buffer, VAL_VALUE_SIZE,
                          number >= 18446744073709551615.0 ? UINT64_MAX : static_cast<uint64_t>(number));
        else
            printInt(buffer, VAL_VALUE_SIZE, integerPart(number));
    } else {
        printG(buffer, VAL_VALUE_SIZE, number);
    }
    VAL_applyFormatTag(tag, buffer);
}

// ---------------------------------------------------------------------------------------------------
// Checks

int VAL_checkRange(const char* max, char* value, const char* tag, const char* min, int32_t fromTextField)
{
    if (!value)
        return 0;
    // Without a tag there is no type to check against, so the entry is accepted as it is.
    if (!tag)
        return 1;
    const uint32_t before = s_reports;
    int r = 1;
    // Prefixes are tried in order, so the more specific ones stand first: int2hex before int,
    // boolean before bool, HH:MM:SS before HH:MM. The string, dec, time and date checks return
    // their own result, since some report a problem and still accept a corrected value.
    if (startsNoCase(tag, "string"))
        return checkString(value, min, max);
    if (startsNoCase(tag, "dec"))
        return checkDec(value, tag, min, max, fromTextField);
    if (startsNoCase(tag, "hex"))
        r = checkHex(value, min, max);
    else if (startsNoCase(tag, "int2hex"))
        r = checkInt2Hex(value, min, max);
    else if (startsNoCase(tag, "int") || startsNoCase(tag, "M_DINT"))
        r = checkNumber(value, min, max, kInt32);
    else if (startsNoCase(tag, "unsignedint") || startsNoCase(tag, "UDINT") || startsNoCase(tag, "DWORD"))
        r = checkNumber(value, min, max, kUInt32);
    else if (startsNoCase(tag, "unsignedlong"))
        r = checkNumber(value, min, max, kUInt64);
    else if (startsNoCase(tag, "long"))
        r = checkNumber(value, min, max, kInt64);
    else if (startsNoCase(tag, "boolean"))
        r = checkBoolean(value, min, max);
    else if (startsNoCase(tag, "short") || startsNoCase(tag, "M_INT") || startsNoCase(tag, "bool"))
        r = checkNumber(value, min, max, kInt16);
    else if (startsNoCase(tag, "cds_boolean"))
        r = checkCdsBoolean(value);
    else if (startsNoCase(tag, "unsignedshort") || startsNoCase(tag, "UINT") || startsNoCase(tag, "WORD"))
        r = checkNumber(value, min, max, kUInt16);
    else if (startsNoCase(tag, "unsignedbyte"))
        r = checkNumber(value, min, max, kUInt32);
    else if (startsNoCase(tag, "byte"))
        r = checkNumber(value, min, max, kInt32);
    else if (startsNoCase(tag, "float") || startsNoCase(tag, "double") || startsNoCase(tag, "flt2dec"))
        r = checkNumber(value, min, max, kReal);
    else if (startsNoCase(tag, "HH:MM:SS"))
        return checkTimeOfDay(value, min, max, true);
    else if (startsNoCase(tag, "HH:MM"))
        return checkTimeOfDay(value, min, max, false);
    else if (startsNoCase(tag, "DD.MM.YY"))
        return checkDate(value, min, max, true);
    else if (startsNoCase(tag, "DD.MM"))
        return checkDate(value, min, max, false);
    else if (startsNoCase(tag, "M_REAL"))
        r = checkMReal(value, min, max);
    else if (startsExact(tag, "ADD") || startsExact(tag, "GAIN"))
        r = checkAddGain(value, tag, min, max);
    // For the remaining types a report made on the way also fails the entry. A tag that matched
    // nothing leaves r at 1 and passes.
    return r && s_reports == before ? 1 : 0;
}

namespace {

int checkPpoEntry(const char* name, char* value)
{
    if (!value)
        return 0;
    const TcrEntry* entry = TCR_findForPpo(name);
    // A variable without a symbol entry has no attributes to check by, so its entry is accepted.
    if (!entry)
        return 1;
    char tag[VAL_VALUE_SIZE];
    entryTag(entry, tag, sizeof tag);
    const FieldNumbers f = fieldNumbers();

    // Raw limits of the entered value (before gain and offset are undone).
    if (TCR_version() >= 4) {
        double lo = 0, hi = 0;
        const bool hasLo = fieldReal(entry, f.rawMin, &lo) != 0;
        const bool hasHi = fieldReal(entry, f.rawMax, &hi) != 0;
        if (hasLo || hasHi) {
            double v = 0;
            // VAL_convertEntry brings the entry to the limits' units first: with dec.1 an entered
            // "2.5" is compared as 25. Tags it does not convert are read as typed.
            if (readWholeReal(VAL_convertEntry(tag, value, 1), &v) <= 0) {
                VAL_reportInvalidEntry();
                return 0;
            }
            if ((hasLo && v < lo) || (hasHi && v > hi)) {
                char minText[VAL_VALUE_SIZE], maxText[VAL_VALUE_SIZE];
                fieldText(entry, f.rawMin, minText, sizeof minText);
                fieldText(entry, f.rawMax, maxText, sizeof maxText);
                VAL_reportOutOfRange(value, maxText, minText);
                return 0;
            }
        }
    }

    // Gain and offset undone.
    double gain = 1, offset = 0;
    gainOffset(entry, &gain, &offset);
    if (gain != 1 || offset != 0) {
        double v = 0;
        if (readWholeReal(VAL_convertEntry(tag, value, 1), &v) <= 0) {
            VAL_reportInvalidEntry();
            return 0;
        }
        // Reverses VAL_formatTcrValue. With gain 2 and offset 5 the 25 entered as "2.5" becomes
        // (25 - 5) / 2 = 10; a zero gain only removes the offset.
        v = gain != 0 ? (v - offset) / gain : v - offset;
        // Put back into the tag's display form, 10 becoming "1.0" for dec.1, because
        // VAL_checkRange expects an entry as displayed and turns it into the raw "10" itself.
        VAL_formatRaw(v, tag, value);
    }

    // Limits: literals, or the raw value of a referenced variable (else the keypad's limit).
    char limits[2][VAL_VALUE_SIZE];
    const char* const keypad[2] = {"_KEYPAD_MIN", "_KEYPAD_MAX"};
    const char* limit[2] = {nullptr, nullptr};
    for (int i = 0; i < 2; i++) {
        const char* field = TCR_getField(entry, i);
        if (!field)
            continue;
        // Copied because TCR_getField's buffers rotate, and both limits must last until the check
        // at the end.
        STR_copyMax(field, VAL_VALUE_SIZE, limits[i]);
        const char* text = limits[i];
        if (STR_startsWith("@PPO_", text)) {
            text = TCR_resolvePpoRef(limits[i]);
            if (!text) {
                const char* fallback = CO_getValue(keypad[i]);
                text = fallback ? VAL_convertEntry(tag, fallback, 0) : nullptr;
            }
            // An unchanged pointer means the text is already in place and must not be copied onto
            // itself.
            if (text && text != limits[i])
                STR_copyMax(text, VAL_VALUE_SIZE, limits[i]);
            else if (!text)
                limits[i][0] = '\0';
        }
        limit[i] = limits[i];
    }
    // An entry without a format tag passes null and is accepted unchecked. The final 0 makes
    // "dec." N compare its limits in raw units.
    return VAL_checkRange(limit[1], value, tag[0] ? tag : nullptr, limit[0], 0);
}

} // namespace

void VAL_checkPpoEntry(const char* name, char* value, int32_t* ok)
{
    // ok is only ever cleared, so the caller sets it first and can run several entries against the
    // same flag.
    if (!checkPpoEntry(name, value) && ok)
        *ok = 0;
}

int32_t VAL_setShowEntryErrors(int32_t on)
{
    // The previous state is returned so that a caller can switch the messages off for a while and
    // restore them.
    const int32_t previous = s_showEntryErrors;
    s_showEntryErrors = on ? 1 : 0;
    return previous;
}

int32_t VAL_showEntryErrors() { return s_showEntryErrors; }

int32_t VAL_errorWord() { return s_errorWord; }
void VAL_setErrorWord(int32_t word) { s_errorWord = word; }

void VAL_testReset()
{
    // s_reports keeps running, as checks compare it only with its own earlier value.
    s_showEntryErrors = 1;
    s_errorWord = 0;
    s_nextConvert = 0;
}
