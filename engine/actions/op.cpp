// Page operators (OP_).
#include "engine/actions/op.h"

#include "engine/objects/ob.h"
#include "engine/painters/mp.h"
#include "engine/values/cond.h"
#include "engine/values/src.h"
#include "runtime/b64.h"
#include "runtime/cp.h"
#include "runtime/dt.h"
#include "runtime/err.h"
#include "runtime/log.h"
#include "runtime/sha256.h"
#include "runtime/str.h"

#include <atomic>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The limited messages: 10 lines each for the life of the process.
#define OP_MESSAGE_LIMIT 10
// One counter for each kind of message, indexed by the OP_MSG_ values. The size must match the
// bound in OP_takeMessage and the highest of those values.
std::atomic<int32_t> s_messages[5];

// This reader and the next two treat a missing operand as 0. Operators that must tell a missing
// operand from a zero have to test the pointer themselves.
int32_t readInt(const char* text) { return text ? STR_toIntSat(text) : 0; }
double readReal(const char* text) { return text ? COND_toReal(text) : 0.0; }
uint32_t readUnsigned(const char* text) { return text ? COND_toUnsigned(text) : 0; }

// A real number as "%lf" reads it: 1 and *value when a number was read, else 0.
int readRealStrict(const char* text, double* value)
{
    if (!text)
        return 0;
    // The fixed C locale makes "1.5" read the same on every system. Text after the number is
    // ignored, so "1.5 bar" gives 1.5, and *value is left alone when no number starts the text.
    char* end = nullptr;
    double v = strtod_l(text, &end, STR_cLocale());
    if (end == text)
        return 0;
    *value = v;
    return 1;
}

// A 64-bit integer as "%I64d" reads it (blanks, sign, digits), saturating; 0 when there is none.
int64_t readInt64(const char* text)
{
    if (!text)
        return 0;
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        p++;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    uint64_t v = 0;
    // The negative range reaches one further than the positive one, so the limit for the digits
    // depends on the sign.
    const uint64_t limit = negative ? static_cast<uint64_t>(INT64_MAX) + 1 : static_cast<uint64_t>(INT64_MAX);
    while (*p >= '0' && *p <= '9') {
        uint64_t digit = static_cast<uint64_t>(*p - '0');
        // Tests for overflow before multiplying. For 9223372036854775807 the last step compares
        // 922337203685477580 with (limit - 7) / 10, which is equal, so the digit is taken; a final
        // 8 would set v to the limit. Once there, v stays there through further digits.
        v = v > (limit - digit) / 10 ? limit : v * 10 + digit;
        p++;
    }
    // The magnitude 2^63 has no positive int64_t, so the minimum is returned directly instead of
    // being negated.
    if (negative)
        return v == static_cast<uint64_t>(INT64_MAX) + 1 ? INT64_MIN : -static_cast<int64_t>(v);
    return static_cast<int64_t>(v);
}

// An integer text whose value fits 32 bits ("", "+" and "-" read as 0).
int readInt32Text(const char* text, int32_t* value)
{
    if (!text || !STR_isInteger(text))
        return 0;
    // Integer texts too large for 32 bits fail here and, unless they are one of the bare forms
    // below, return 0. The caller then calculates with real numbers.
    if (STR_toIntStrict(text, value))
        return 1;
    if (text[0] == '\0' || ((text[0] == '+' || text[0] == '-') && text[1] == '\0')) {
        *value = 0;
        return 1;
    }
    return 0;
}

// Going through unsigned types drops the upper bits without signed overflow: 2147483648 becomes
// -2147483648.
int32_t wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

// %G keeps six significant digits, so 1234567 prints as "1.23457E+06". Operators that need exact
// whole numbers use the integer printers below.
void printReal(char* result, double value) { std::snprintf(result, OP_RESULT_SIZE, "%G", value); }
void printInt(char* result, int32_t value) { std::snprintf(result, OP_RESULT_SIZE, "%d", value); }
void printUnsigned(char* result, uint32_t value) { std::snprintf(result, OP_RESULT_SIZE, "%u", value); }
void printInt64(char* result, int64_t value) { std::snprintf(result, OP_RESULT_SIZE, "%" PRId64, value); }

using MathFn = double (*)(double);
struct MathRow {
    const char* name;
    MathFn fn;
};
// Angles are in radians. An argument outside a function's domain, such as -1 for SQRT, gives NaN,
// and that is printed as text rather than leaving the result empty.
const MathRow kMath[] = {
    {"SIN", [](double x) { return std::sin(x); }},     {"COS", [](double x) { return std::cos(x); }},
    {"TAN", [](double x) { return std::tan(x); }},     {"ASIN", [](double x) { return std::asin(x); }},
    {"ACOS", [](double x) { return std::acos(x); }},   {"SINH", [](double x) { return std::sinh(x); }},
    {"COSH", [](double x) { return std::cosh(x); }},   {"TANH", [](double x) { return std::tanh(x); }},
    {"SQRT", [](double x) { return std::sqrt(x); }},   {"EXP", [](double x) { return std::exp(x); }},
    {"LOG", [](double x) { return std::log(x); }},     {"LOG10", [](double x) { return std::log10(x); }},
};

// Bit logic of two unsigned operands.
struct BitRow {
    const char* name;
    uint32_t (*fn)(uint32_t, uint32_t);
};
// The inverted forms flip all 32 bits: NAND of 1 and 1 is 4294967294, not 0. The caller prints the
// result as unsigned.
const BitRow kBits[] = {
    {"AND", [](uint32_t a, uint32_t b) { return a & b; }},   {"NAND", [](uint32_t a, uint32_t b) { return ~(a & b); }},
    {"OR", [](uint32_t a, uint32_t b) { return a | b; }},    {"XOR", [](uint32_t a, uint32_t b) { return a ^ b; }},
    {"NOR", [](uint32_t a, uint32_t b) { return ~(a | b); }}, {"XNOR", [](uint32_t a, uint32_t b) { return ~(a ^ b); }},
};

// Integer arithmetic on 32 bits, wrapping; division and remainder by -1 never trap.
int integerOp(char kind, int32_t a, int32_t b, int32_t* out)
{
    // Returns 0 for a zero divisor or an unknown kind and leaves *out alone. Dividing -2147483648
    // by -1 would overflow in 32 bits, so that divisor is handled in 64 bits and wraps back to
    // -2147483648. Quotients are cut towards zero: -7 / 2 is -3 and -7 % 2 is -1.
    switch (kind) {
    case '+': *out = wrap32(static_cast<int64_t>(a) + b); return 1;
    case '-': *out = wrap32(static_cast<int64_t>(a) - b); return 1;
    case '*': *out = wrap32(static_cast<int64_t>(a) * b); return 1;
    case '/':
        if (b == 0)
            return 0;
        *out = b == -1 ? wrap32(-static_cast<int64_t>(a)) : a / b;
        return 1;
    case '%':
        if (b == 0)
            return 0;
        *out = b == -1 ? 0 : a % b;
        return 1;
    default: return 0;
    }
}

void base64Hex(const char* a, char* result)
{
    size_t length = std::strlen(a);
    // An empty text or an odd number of digits ends quietly with an empty result; a wrong digit
    // below also produces a message.
    if (length == 0 || (length & 1))
        return;
    // This first pass has no output buffer and only checks the text. It sees the full length, so a
    // wrong digit is still found in the part that the copy below cuts off.
    if (TXT_hexToBytes(a, nullptr, 0) < 0) {
        if (OP_takeMessage(OP_MSG_BASE64HENC))
            ERR_printf(0, "OP(BASE64HENC): Invalid input !", nullptr);
        return;
    }
    // 255 characters of Base64 carry at most 191 bytes: the rest would be cut anyway.
    char hex[2 * 192 + 1];
    // The buffer takes 384 digits, which is 192 whole bytes, so the cut cannot split a digit pair.
    STR_copyMax(a, sizeof hex, hex);
    uint8_t bytes[192];
    int n = TXT_hexToBytes(hex, bytes, sizeof bytes);
    if (n <= 0)
        return;
    int32_t written = B64_encode(bytes, result, OP_RESULT_SIZE - 1, n);
    result[written] = '\0';
}

void base64Decode(const char* a, char* result)
{
    // Has room for more than a result can hold, so that a text which is too long can be recognised
    // by its length. Such a text is refused as a whole and not cut.
    char bytes[OP_RESULT_SIZE + 2];
    int32_t n = B64_decode(a, bytes, OP_RESULT_SIZE + 1);
    if (n <= 0 || n >= OP_RESULT_SIZE)
        return;
    // Set before the check, so that a UTF-8 sequence broken off at the end meets the terminator
    // and not leftover bytes.
    bytes[n] = '\0';
    // The result is filled only after every sequence has passed, so a rejected input leaves it
    // empty instead of half written.
    for (int32_t i = 0; i < n;) {
        int step = CP_utf8SequenceLength(bytes + i);
        if (step == 0)
            return; // a NUL inside or no valid UTF-8
        i += step;
    }
    std::memcpy(result, bytes, static_cast<size_t>(n) + 1);
}

void getIndexOf(const char* a, const char* b, const char* c, char* result)
{
    int32_t start = c ? readInt(c) : 0;
    int64_t found = -1;
    // Positions are bytes, unlike the character count of STRLEN: in "äb" the "b" is found at 2.
    // The search can begin at c, but the index still counts from the start of the text. A start at
    // or past the end gives -1, and so does any search in an empty text.
    const int64_t length = static_cast<int64_t>(std::strlen(a));
    if (b && start >= 0 && start < length) {
        const char* at = std::strstr(a + start, b);
        if (at)
            found = at - a;
    }
    printInt64(result, found);
}

// The operands of one named operator.
struct OpArgs {
    // Handlers that serve several names look at single letters of this text to tell them apart, so
    // a new name for such a handler must differ at the letter it tests.
    const char* op;
    const char* a;      // never null
    const char* b;      // null when missing
    const char* c;      // null when missing
    const char* target; // BSET, BCLR: the target's text, null when missing
    char* result;       // OP_RESULT_SIZE bytes, empty
};

// The first letter decides: A adds, S subtracts, anything else multiplies. These names stay in 32
// bits and wrap, so ADD of 2147483647 and 1 gives -2147483648, where "+" switches to real numbers.
void opIntegerNamed(const OpArgs& x)
{
    int32_t v = 0;
    integerOp(x.op[0] == 'A' ? '+' : x.op[0] == 'S' ? '-' : '*', readInt(x.a), readInt(x.b), &v);
    printInt(x.result, v);
}
// A missing second operand reads as 0 and so takes the division by zero branch, which leaves the
// result empty.
void opDiv(const OpArgs& x)
{
    int32_t v = 0;
    if (integerOp('/', readInt(x.a), readInt(x.b), &v))
        printInt(x.result, v);
    else if (OP_takeMessage(OP_MSG_DIV))
        LOG_printStr(0, "OP(DIV): division by 0, with argument \"%s\"\n", x.b ? x.b : "");
}
void opBits(const OpArgs& x)
{
    for (const BitRow& row : kBits)
        if (std::strcmp(x.op, row.name) == 0)
            printUnsigned(x.result, row.fn(readUnsigned(x.a), readUnsigned(x.b)));
}
void opNot(const OpArgs& x) { printUnsigned(x.result, ~readUnsigned(x.a)); }
void opLogicalNot(const OpArgs& x) { printInt(x.result, readInt(x.a) == 0 ? 1 : 0); }
void opShiftLogical(const OpArgs& x)
{
    uint32_t value = readUnsigned(x.a);
    // Keeps the shift within 0 to 31, because shifting a 32-bit value by 32 or more is undefined
    // in C++. A shift of 33 therefore moves by 1.
    uint32_t shift = readUnsigned(x.b) & 31;
    // The third letter tells LSL from LSR. The result prints as signed: 1 shifted left by 31 gives
    // "-2147483648".
    printInt(x.result, static_cast<int32_t>(x.op[2] == 'L' ? value << shift : value >> shift));
}
void opShiftArithmetic(const OpArgs& x) { printInt(x.result, readInt(x.a) >> (readUnsigned(x.b) & 31)); }
// Combines the target's present value with the mask in a. For a target of 12 and a mask of 4, BSET
// gives 12 and BCLR gives 8. A missing target counts as 0.
void opBitSetClear(const OpArgs& x)
{
    uint32_t current = readUnsigned(x.target);
    uint32_t mask = readUnsigned(x.a);
    printUnsigned(x.result, x.op[1] == 'S' ? current | mask : current & ~mask);
}
void opStrlen(const OpArgs& x) { printInt(x.result, CP_utf8Length(x.a)); }
void opGetChar(const OpArgs& x)
{
    int32_t code = CP_utf8CharAt(x.b ? readInt(x.b) : 0, x.a);
    // The letter at position 8 tells GETCHAR2STR from GETCHAR2INT. The text form turns a negative
    // code into 0 before encoding; the number form prints the code as it came.
    if (x.op[8] == 'S')
        CP_encodeUtf8Char(x.result, code > 0 ? code : 0);
    else
        printInt(x.result, code);
}
void opGetIndexOf(const OpArgs& x) { getIndexOf(x.a, x.b, x.c, x.result); }
void opMath(const OpArgs& x)
{
    double v = 0;
    // A text without a number leaves the result empty, where the integer operators would go on
    // with their own conversion.
    if (!readRealStrict(x.a, &v))
        return;
    for (const MathRow& row : kMath)
        if (std::strcmp(x.op, row.name) == 0)
            printReal(x.result, row.fn(v));
}
void opPow(const OpArgs& x)
{
    double base = 0, exponent = 0;
    if (readRealStrict(x.a, &base) && readRealStrict(x.b, &exponent))
        printReal(x.result, std::pow(base, exponent));
}
void opConvertUts2Txt(const OpArgs& x) { OP_convertUTS2TXT(x.a, readInt(x.b), x.result); }
// Here a is the base time stamp, b the format and c the text the user typed. If the text cannot be
// converted, the base is copied to the result unchanged, so the target receives the old time
// rather than an empty value, and an error is raised.
void opConvertTxt2Uts(const OpArgs& x)
{
    int64_t stamp = 0;
    if (OP_convertTXT2UTS(readInt64(x.a), readInt(x.b), x.c ? x.c : "", &stamp)) {
        printInt64(x.result, stamp);
        return;
    }
    STR_copyMax(x.a, OP_RESULT_SIZE, x.result);
    ERR_printf(0,
               "OP(CONVERT_TXT2UTS): Problem while converting user input string to time stamp! "
               "(User Input String '%s')\n",
               x.c ? x.c : "");
}
void opUts2Txt(const OpArgs& x)
{
    const struct tm* broken = DT_toTm(readInt64(x.a));
    if (!broken)
        return;
    // Formatting works on a private copy, so it neither changes nor depends on the structure that
    // DT_toTm hands out.
    struct tm copy = *broken;
    DT_formatDateTime(&copy, x.result, OP_RESULT_SIZE, x.b ? readInt(x.b) : DT_configuredFormat());
}
void opTxt2Uts(const OpArgs& x)
{
    // The starting point is 1 January 1970, 00:00, for parts the parser does not set. The value -1
    // marks daylight saving time as unknown.
    struct tm base {};
    base.tm_mday = 1;
    base.tm_year = 70;
    base.tm_isdst = -1;
    if (DT_parseDateTime(x.a, &base, x.b ? readInt(x.b) : DT_configuredFormat()))
        printInt64(x.result, DT_fromTm(&base));
}
void opBase64Encode(const OpArgs& x)
{
    // The encoder gets one byte less than the buffer holds, which leaves room for the terminator
    // set below.
    int32_t written = B64_encode(x.a, x.result, OP_RESULT_SIZE - 1, static_cast<int32_t>(std::strlen(x.a)));
    x.result[written] = '\0';
}
void opBase64HexEncode(const OpArgs& x) { base64Hex(x.a, x.result); }
void opBase64Decode(const OpArgs& x) { base64Decode(x.a, x.result); }
void opSha256(const OpArgs& x)
{
    uint8_t digest[SHA256_DIGEST_SIZE];
    SHA256_hash(x.a, digest, std::strlen(x.a));
    TXT_digestToHex(digest, x.result);
}

struct NamedRow {
    const char* name;
    void (*fn)(const OpArgs& args);
};

// The operator names, compared exactly.
const NamedRow kNamed[] = {
    {"ADD", opIntegerNamed},       {"SUB", opIntegerNamed},           {"MULT", opIntegerNamed},
    {"DIV", opDiv},                {"AND", opBits},                   {"NAND", opBits},
    {"OR", opBits},                {"XOR", opBits},                   {"NOR", opBits},
    {"XNOR", opBits},              {"NOT", opNot},                    {"!", opLogicalNot},
    {"LSL", opShiftLogical},       {"LSR", opShiftLogical},           {"ASR", opShiftArithmetic},
    {"BSET", opBitSetClear},       {"BCLR", opBitSetClear},           {"STRLEN", opStrlen},
    {"GETCHAR2STR", opGetChar},    {"GETCHAR2INT", opGetChar},        {"GETINDEXOF", opGetIndexOf},
    {"SIN", opMath},               {"COS", opMath},                   {"TAN", opMath},
    {"ASIN", opMath},              {"ACOS", opMath},                  {"SINH", opMath},
    {"COSH", opMath},              {"TANH", opMath},                  {"SQRT", opMath},
    {"EXP", opMath},               {"LOG", opMath},                   {"LOG10", opMath},
    {"POW", opPow},                {"CONVERT_UTS2TXT", opConvertUts2Txt}, {"CONVERT_TXT2UTS", opConvertTxt2Uts},
    {"UTS2TXT", opUts2Txt},        {"TXT2UTS", opTxt2Uts},            {"BASE64ENC", opBase64Encode},
    {"BASE64HENC", opBase64HexEncode}, {"BASE64DEC", opBase64Decode}, {"SHA256", opSha256},
};

// A name that is not in the table does nothing and leaves the result empty, without a message.
void namedOp(const OpArgs& args)
{
    for (const NamedRow& row : kNamed) {
        if (std::strcmp(args.op, row.name) == 0) {
            row.fn(args);
            return;
        }
    }
}

} // namespace

int OP_takeMessage(int32_t counter)
{
    if (counter < 0 || counter >= 5)
        return 0;
    // fetch_add returns the value before the addition, so 0 to 9 allow a message and the eleventh
    // call is refused. Calling this uses up one message, so call it only when the line is to be
    // printed.
    return s_messages[counter].fetch_add(1) < OP_MESSAGE_LIMIT ? 1 : 0;
}

void OP_testResetMessages()
{
    for (auto& m : s_messages)
        m = 0;
}

int OP_readsTarget(const char* op)
{
    return op && (std::strcmp(op, "BSET") == 0 || std::strcmp(op, "BCLR") == 0) ? 1 : 0;
}

void OP_compute(const char* op, const char* a, const char* b, const char* c, const char* target, char* result)
{
    if (!result)
        return;
    // Emptied first, so that every exit without a value gives an empty text. The operands must
    // therefore not lie in this buffer.
    result[0] = '\0';
    if (!op || !a)
        return;
    STR_CLocaleScope cLocale;
    const char first = op[0];
    // Two integer texts turn '+', '-' and '*' into integer arithmetic when everything fits 32 bits.
    if (b && (first == '+' || first == '-' || first == '*')) {
        int32_t x = 0, y = 0;
        // 2 + 3 prints "5" from here. 2147483647 + 1 leaves the 32-bit range and goes on to the
        // real numbers below, printing "2.14748E+09". The calculation in 64 bits is exact, since
        // even the largest product is 2^62.
        if (readInt32Text(a, &x) && readInt32Text(b, &y)) {
            int64_t exact = first == '+' ? static_cast<int64_t>(x) + y
                            : first == '-' ? static_cast<int64_t>(x) - y
                                           : static_cast<int64_t>(x) * y;
            if (exact >= INT32_MIN && exact <= INT32_MAX) {
                printInt(result, static_cast<int32_t>(exact));
                return;
            }
        }
    }
    // The symbol operators are chosen by their first character and need a second operand. Without
    // one they fall through to the names, where no symbol of these is listed, and the result stays
    // empty.
    if (b) {
        switch (first) {
        case '+': printReal(result, readReal(a) + readReal(b)); return;
        case '-': printReal(result, readReal(a) - readReal(b)); return;
        case '*': printReal(result, readReal(a) * readReal(b)); return;
        case '/': {
            double divisor = readReal(b);
            // Tested on the number and not on the text, so "0" and "0.0" are treated alike. The
            // result stays empty.
            if (divisor == 0) {
                if (OP_takeMessage(OP_MSG_DIVISION))
                    LOG_printStr(0, "OP: division by 0, with argument \"%s\"\n", b);
                return;
            }
            printReal(result, readReal(a) / divisor);
            return;
        }
        case '%': {
            int32_t v = 0;
            if (integerOp('%', readInt(a), readInt(b), &v))
                printInt(result, v);
            else if (OP_takeMessage(OP_MSG_MODULO))
                LOG_printStr(0, "OP: Wrong argument \"%s\" in modulo!\n", b);
            return;
        }
        default: break;
        }
    }
    namedOp(OpArgs{op, a, b, c, target, result});
}

int OP_execute(const ActionRecord* action, char* result)
{
    if (!action || !result)
        return 0;
    result[0] = '\0';
    // The operator's name is itself the text of the source, so a page can keep it in a value and
    // change it at run time.
    const char* op = SRC_getText(action->source.name, action->source.kind);
    const VarRef* extras = action->extras;
    const char* a = action->extraCount >= 1 && extras ? SRC_getText(extras[0].name, extras[0].kind) : nullptr;
    // Returns before anything is written, so the target keeps its value when the operator or the
    // first operand is missing.
    if (!op || !a)
        return 0;
    // The extras need no null test here: without them a would have been null and the function
    // would have returned.
    const char* b = action->extraCount >= 2 ? SRC_getText(extras[1].name, extras[1].kind) : nullptr;
    const char* c = action->extraCount >= 3 ? SRC_getText(extras[2].name, extras[2].kind) : nullptr;
    char current[SRC_TEXT_SIZE];
    const char* target = nullptr;
    if (OP_readsTarget(op)) {
        // Reads into a buffer of its own, as result has to stay free for the answer.
        SRC_read(action->target.name, action->target.kind, current);
        target = current;
    }
    OP_compute(op, a, b, c, target, result);
    // An empty result is written as well, so a division by zero passes an empty text to the target
    // instead of keeping the old value.
    SRC_writeTarget(action->target.kind, action->target.name, result);
    return 1;
}

int OP_convertUTS2TXT(const char* t, int32_t mode, char* result)
{
    result[0] = '\0';
    time_t stamp = static_cast<time_t>(readInt64(t));
    struct tm u {};
    // The fields are in UTC, matching OP_convertTXT2UTS, which splits its base the same way.
    if (!gmtime_r(&stamp, &u))
        return 0;
    const int dd = u.tm_mday, mm = u.tm_mon + 1, hh = u.tm_hour, mi = u.tm_min, ss = u.tm_sec;
    const int64_t year = static_cast<int64_t>(u.tm_year) + 1900;
    // Two-digit years use the magnitude, so a year before 0 does not print a minus sign inside the
    // date.
    const int yy = static_cast<int>((year < 0 ? -year : year) % 100);
    // Modes 0 to 2 use the short year, 3 to 5 the full one, each without time, with minutes and
    // with seconds. A stamp of 86399 in mode 4 gives "01.01.1970 23:59". Mode 7 and any unlisted
    // mode print the time with seconds.
    switch (mode) {
    case 0: std::snprintf(result, OP_RESULT_SIZE, "%.2d.%.2d.%.2d", dd, mm, yy); break;
    case 1: std::snprintf(result, OP_RESULT_SIZE, "%.2d.%.2d.%.2d %.2d:%.2d", dd, mm, yy, hh, mi); break;
    case 2: std::snprintf(result, OP_RESULT_SIZE, "%.2d.%.2d.%.2d %.2d:%.2d:%.2d", dd, mm, yy, hh, mi, ss); break;
    case 3: std::snprintf(result, OP_RESULT_SIZE, "%.2d.%.2d.%" PRId64, dd, mm, year); break;
    case 4: std::snprintf(result, OP_RESULT_SIZE, "%.2d.%.2d.%" PRId64 " %.2d:%.2d", dd, mm, year, hh, mi); break;
    case 5:
        std::snprintf(result, OP_RESULT_SIZE, "%.2d.%.2d.%" PRId64 " %.2d:%.2d:%.2d", dd, mm, year, hh, mi, ss);
        break;
    case 6: std::snprintf(result, OP_RESULT_SIZE, "%.2d:%.2d", hh, mi); break;
    default: std::snprintf(result, OP_RESULT_SIZE, "%.2d:%.2d:%.2d", hh, mi, ss); break;
    }
    return 1;
}

namespace {

// Reads fields by a pattern as sscanf does: 'd' a decimal number (blanks first), ' ' any blanks, any
// other character itself. The count of numbers read.
int scanFields(const char* text, const char* pattern, int32_t* fields)
{
    // "24.12.25 8:30" against "d.d.d d:d" fills 24, 12, 25, 8, 30 and returns 5. The scan stops at
    // the first mismatch with the count so far, and text after the end of the pattern is ignored.
    // The caller's array must have room for every 'd'.
    int count = 0;
    const char* p = text;
    for (const char* q = pattern; *q; q++) {
        if (*q == 'd') {
            while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
                p++;
            const char* start = p;
            if (*p == '+' || *p == '-')
                p++;
            if (*p < '0' || *p > '9')
                return count;
            while (*p >= '0' && *p <= '9')
                p++;
            int64_t v = readInt64(start);
            // Numbers beyond 32 bits are held at the nearest limit, so they cannot wrap into a
            // plausible day or hour.
            fields[count++] = v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
        } else if (*q == ' ') {
            while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
                p++;
        } else {
            if (*p != *q)
                return count;
            p++;
        }
    }
    return count;
}

} // namespace

int OP_convertTXT2UTS(int64_t base, int32_t mode, const char* text, int64_t* stamp)
{
    // The pattern and the number of fields it must yield share the mode as index; both tables have
    // to change together. The short and the full year use the same patterns and differ only in how
    // the year is built below.
    static const char* const kPatterns[8] = {"d.d.d", "d.d.d d:d", "d.d.d d:d:d", "d.d.d",
                                            "d.d.d d:d", "d.d.d d:d:d", "d:d", "d:d:d"};
    static const int kCounts[8] = {3, 5, 6, 3, 5, 6, 2, 3};
    if (mode < 0 || mode > 7) {
        ERR_printInt("convertTXT2UTS invalid format (formatIdx: '%i')!\n", mode);
        return 0;
    }
    // The base supplies every part the text does not name: a date alone keeps the base's time, a
    // time alone keeps its date, and a text without seconds keeps its seconds.
    time_t baseTime = static_cast<time_t>(base);
    struct tm u {};
    if (!gmtime_r(&baseTime, &u))
        return 0;
    int64_t year = static_cast<int64_t>(u.tm_year) + 1900;
    int32_t month = u.tm_mon + 1, day = u.tm_mday, hour = u.tm_hour, minute = u.tm_min, second = u.tm_sec;
    int32_t f[6] = {0, 0, 0, 0, 0, 0};
    if (scanFields(text ? text : "", kPatterns[mode], f) != kCounts[mode])
        return 0;
    if (mode <= 5) {
        day = f[0];
        month = f[1];
        // A short year is put into the century of the base: for a base in 2024, 25 gives 2000 + 25
        // = 2025 and 99 gives 2099. The double remainder keeps the offset within 0 to 99 for a
        // negative year too. Modes 3 to 5 take the year as typed.
        year = mode <= 2 ? (year - ((year % 100) + 100) % 100) + f[2] : f[2];
        if (mode == 1 || mode == 2 || mode == 4 || mode == 5) {
            hour = f[3];
            minute = f[4];
        }
        if (mode == 2 || mode == 5)
            second = f[5];
    } else {
        hour = f[0];
        minute = f[1];
        if (mode == 7)
            second = f[2];
    }
    // Of all the fields only the month is checked here; day and time go to DT_toEpoch as they were
    // read.
    if (month < 1 || month > 12) {
        ERR_printInt("convertTXT2UTS invalid month ('%i')!\n", month);
        return 0;
    }
    struct tm fields {};
    int64_t tmYear = year - 1900;
    fields.tm_year = tmYear > INT32_MAX ? INT32_MAX : tmYear < INT32_MIN ? INT32_MIN : static_cast<int32_t>(tmYear);
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    // A moment before 1970 or beyond 2147483647 seconds is replaced by the base, yet the function
    // still returns 1. The caller then stores the unchanged time and raises no error.
    int64_t seconds = DT_toEpoch(&fields);
    *stamp = seconds < 0 || seconds > INT32_MAX ? base : seconds;
    return 1;
}
