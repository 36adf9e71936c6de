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
std::atomic<int32_t> s_messages[5];

int32_t readInt(const char* text) { return text ? STR_toIntSat(text) : 0; }
double readReal(const char* text) { return text ? COND_toReal(text) : 0.0; }
uint32_t readUnsigned(const char* text) { return text ? COND_toUnsigned(text) : 0; }

// A real number as "%lf" reads it: 1 and *value when a number was read, else 0.
int readRealStrict(const char* text, double* value)
{
    if (!text)
        return 0;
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
    const uint64_t limit = negative ? static_cast<uint64_t>(INT64_MAX) + 1 : static_cast<uint64_t>(INT64_MAX);
    while (*p >= '0' && *p <= '9') {
        uint64_t digit = static_cast<uint64_t>(*p - '0');
        v = v > (limit - digit) / 10 ? limit : v * 10 + digit;
        p++;
    }
    if (negative)
        return v == static_cast<uint64_t>(INT64_MAX) + 1 ? INT64_MIN : -static_cast<int64_t>(v);
    return static_cast<int64_t>(v);
}

// An integer text whose value fits 32 bits ("", "+" and "-" read as 0).
int readInt32Text(const char* text, int32_t* value)
{
    if (!text || !STR_isInteger(text))
        return 0;
    if (STR_toIntStrict(text, value))
        return 1;
    if (text[0] == '\0' || ((text[0] == '+' || text[0] == '-') && text[1] == '\0')) {
        *value = 0;
        return 1;
    }
    return 0;
}

int32_t wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

void printReal(char* result, double value) { std::snprintf(result, OP_RESULT_SIZE, "%G", value); }
void printInt(char* result, int32_t value) { std::snprintf(result, OP_RESULT_SIZE, "%d", value); }
void printUnsigned(char* result, uint32_t value) { std::snprintf(result, OP_RESULT_SIZE, "%u", value); }
void printInt64(char* result, int64_t value) { std::snprintf(result, OP_RESULT_SIZE, "%" PRId64, value); }

using MathFn = double (*)(double);
struct MathRow {
    const char* name;
    MathFn fn;
};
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
const BitRow kBits[] = {
    {"AND", [](uint32_t a, uint32_t b) { return a & b; }},   {"NAND", [](uint32_t a, uint32_t b) { return ~(a & b); }},
    {"OR", [](uint32_t a, uint32_t b) { return a | b; }},    {"XOR", [](uint32_t a, uint32_t b) { return a ^ b; }},
    {"NOR", [](uint32_t a, uint32_t b) { return ~(a | b); }}, {"XNOR", [](uint32_t a, uint32_t b) { return ~(a ^ b); }},
};

// Integer arithmetic on 32 bits, wrapping; division and remainder by -1 never trap.
int integerOp(char kind, int32_t a, int32_t b, int32_t* out)
{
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
    if (length == 0 || (length & 1))
        return;
    if (TXT_hexToBytes(a, nullptr, 0) < 0) {
        if (OP_takeMessage(OP_MSG_BASE64HENC))
            ERR_printf(0, "OP(BASE64HENC): Invalid input !", nullptr);
        return;
    }
    // 255 characters of Base64 carry at most 191 bytes: the rest would be cut anyway.
    char hex[2 * 192 + 1];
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
    char bytes[OP_RESULT_SIZE + 2];
    int32_t n = B64_decode(a, bytes, OP_RESULT_SIZE + 1);
    if (n <= 0 || n >= OP_RESULT_SIZE)
        return;
    bytes[n] = '\0';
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
    const int64_t length = static_cast<int64_t>(std::strlen(a));
    if (b && start >= 0 && start < length) {
        const char* at = std::strstr(a + start, b);
        if (at)
            found = at - a;
    }
    printInt64(result, found);
}

// The named operators; 1 when the name is known.
int namedOp(const char* op, const char* a, const char* b, const char* c, const char* target, char* result)
{
    if (std::strcmp(op, "ADD") == 0 || std::strcmp(op, "SUB") == 0 || std::strcmp(op, "MULT") == 0) {
        int32_t v = 0;
        integerOp(op[0] == 'A' ? '+' : op[0] == 'S' ? '-' : '*', readInt(a), readInt(b), &v);
        printInt(result, v);
        return 1;
    }
    if (std::strcmp(op, "DIV") == 0) {
        int32_t v = 0;
        if (integerOp('/', readInt(a), readInt(b), &v))
            printInt(result, v);
        else if (OP_takeMessage(OP_MSG_DIV))
            LOG_printStr(0, "OP(DIV): division by 0, with argument \"%s\"\n", b ? b : "");
        return 1;
    }
    for (const BitRow& row : kBits) {
        if (std::strcmp(op, row.name) == 0) {
            printUnsigned(result, row.fn(readUnsigned(a), readUnsigned(b)));
            return 1;
        }
    }
    if (std::strcmp(op, "NOT") == 0) {
        printUnsigned(result, ~readUnsigned(a));
        return 1;
    }
    if (std::strcmp(op, "!") == 0) {
        printInt(result, readInt(a) == 0 ? 1 : 0);
        return 1;
    }
    if (std::strcmp(op, "LSL") == 0 || std::strcmp(op, "LSR") == 0) {
        uint32_t value = readUnsigned(a);
        uint32_t shift = readUnsigned(b) & 31;
        uint32_t v = op[2] == 'L' ? value << shift : value >> shift;
        printInt(result, static_cast<int32_t>(v));
        return 1;
    }
    if (std::strcmp(op, "ASR") == 0) {
        printInt(result, readInt(a) >> (readUnsigned(b) & 31));
        return 1;
    }
    if (std::strcmp(op, "BSET") == 0 || std::strcmp(op, "BCLR") == 0) {
        uint32_t current = readUnsigned(target);
        uint32_t mask = readUnsigned(a);
        printUnsigned(result, op[1] == 'S' ? current | mask : current & ~mask);
        return 1;
    }
    if (std::strcmp(op, "STRLEN") == 0) {
        printInt(result, CP_utf8Length(a));
        return 1;
    }
    if (std::strcmp(op, "GETCHAR2STR") == 0 || std::strcmp(op, "GETCHAR2INT") == 0) {
        int32_t code = CP_utf8CharAt(b ? readInt(b) : 0, a);
        if (op[8] == 'S')
            CP_encodeUtf8Char(result, code > 0 ? code : 0);
        else
            printInt(result, code);
        return 1;
    }
    if (std::strcmp(op, "GETINDEXOF") == 0) {
        getIndexOf(a, b, c, result);
        return 1;
    }
    for (const MathRow& row : kMath) {
        if (std::strcmp(op, row.name) == 0) {
            double x = 0;
            if (readRealStrict(a, &x))
                printReal(result, row.fn(x));
            return 1;
        }
    }
    if (std::strcmp(op, "POW") == 0) {
        double x = 0, y = 0;
        if (readRealStrict(a, &x) && readRealStrict(b, &y))
            printReal(result, std::pow(x, y));
        return 1;
    }
    if (std::strcmp(op, "CONVERT_UTS2TXT") == 0) {
        OP_convertUTS2TXT(a, readInt(b), result);
        return 1;
    }
    if (std::strcmp(op, "CONVERT_TXT2UTS") == 0) {
        int64_t stamp = 0;
        if (OP_convertTXT2UTS(readInt64(a), readInt(b), c ? c : "", &stamp)) {
            printInt64(result, stamp);
        } else {
            STR_copyMax(a, OP_RESULT_SIZE, result);
            ERR_printf(0,
                       "OP(CONVERT_TXT2UTS): Problem while converting user input string to time stamp! "
                       "(User Input String '%s')\n",
                       c ? c : "");
        }
        return 1;
    }
    if (std::strcmp(op, "UTS2TXT") == 0) {
        const struct tm* broken = DT_toTm(readInt64(a));
        if (broken) {
            struct tm copy = *broken;
            DT_formatDateTime(&copy, result, OP_RESULT_SIZE, b ? readInt(b) : DT_configuredFormat());
        }
        return 1;
    }
    if (std::strcmp(op, "TXT2UTS") == 0) {
        struct tm base {};
        base.tm_mday = 1;
        base.tm_year = 70;
        base.tm_isdst = -1;
        if (DT_parseDateTime(a, &base, b ? readInt(b) : DT_configuredFormat()))
            printInt64(result, DT_fromTm(&base));
        return 1;
    }
    if (std::strcmp(op, "BASE64ENC") == 0) {
        int32_t written = B64_encode(a, result, OP_RESULT_SIZE - 1, static_cast<int32_t>(std::strlen(a)));
        result[written] = '\0';
        return 1;
    }
    if (std::strcmp(op, "BASE64HENC") == 0) {
        base64Hex(a, result);
        return 1;
    }
    if (std::strcmp(op, "BASE64DEC") == 0) {
        base64Decode(a, result);
        return 1;
    }
    if (std::strcmp(op, "SHA256") == 0) {
        uint8_t digest[SHA256_DIGEST_SIZE];
        SHA256_hash(a, digest, std::strlen(a));
        TXT_digestToHex(digest, result);
        return 1;
    }
    return 0;
}

} // namespace

int OP_takeMessage(int32_t counter)
{
    if (counter < 0 || counter >= 5)
        return 0;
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
    result[0] = '\0';
    if (!op || !a)
        return;
    STR_CLocaleScope cLocale;
    const char first = op[0];
    // Two integer texts turn '+', '-' and '*' into integer arithmetic when everything fits 32 bits.
    if (b && (first == '+' || first == '-' || first == '*')) {
        int32_t x = 0, y = 0;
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
    if (b) {
        switch (first) {
        case '+': printReal(result, readReal(a) + readReal(b)); return;
        case '-': printReal(result, readReal(a) - readReal(b)); return;
        case '*': printReal(result, readReal(a) * readReal(b)); return;
        case '/': {
            double divisor = readReal(b);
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
    namedOp(op, a, b, c, target, result);
}

int OP_execute(const ActionRecord* action, char* result)
{
    if (!action || !result)
        return 0;
    result[0] = '\0';
    const char* op = SRC_getText(action->source.name, action->source.kind);
    const VarRef* extras = action->extras;
    const char* a = action->extraCount >= 1 && extras ? SRC_getText(extras[0].name, extras[0].kind) : nullptr;
    if (!op || !a)
        return 0;
    const char* b = action->extraCount >= 2 ? SRC_getText(extras[1].name, extras[1].kind) : nullptr;
    const char* c = action->extraCount >= 3 ? SRC_getText(extras[2].name, extras[2].kind) : nullptr;
    // An operand given but without a text reads as empty.
    if (action->extraCount >= 2 && !b)
        b = "";
    if (action->extraCount >= 3 && !c)
        c = "";
    char current[SRC_TEXT_SIZE];
    const char* target = nullptr;
    if (OP_readsTarget(op)) {
        SRC_read(action->target.name, action->target.kind, current);
        target = current;
    }
    OP_compute(op, a, b, c, target, result);
    SRC_writeTarget(action->target.kind, action->target.name, result);
    return 1;
}

int OP_convertUTS2TXT(const char* t, int32_t mode, char* result)
{
    result[0] = '\0';
    time_t stamp = static_cast<time_t>(readInt64(t));
    struct tm u {};
    if (!gmtime_r(&stamp, &u))
        return 0;
    const int dd = u.tm_mday, mm = u.tm_mon + 1, hh = u.tm_hour, mi = u.tm_min, ss = u.tm_sec;
    const int64_t year = static_cast<int64_t>(u.tm_year) + 1900;
    const int yy = static_cast<int>((year < 0 ? -year : year) % 100);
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
    static const char* const kPatterns[8] = {"d.d.d", "d.d.d d:d", "d.d.d d:d:d", "d.d.d",
                                            "d.d.d d:d", "d.d.d d:d:d", "d:d", "d:d:d"};
    static const int kCounts[8] = {3, 5, 6, 3, 5, 6, 2, 3};
    if (mode < 0 || mode > 7) {
        ERR_printInt("convertTXT2UTS invalid format (formatIdx: '%i')!\n", mode);
        return 0;
    }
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
    int64_t seconds = DT_toEpoch(&fields);
    *stamp = seconds < 0 || seconds > INT32_MAX ? base : seconds;
    return 1;
}
