// Indirect names (NM_).
#include "engine/values/nm.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "comm/html.h"
#include "engine/teq/teqif.h"
#include "engine/values/co.h"
#include "engine/values/ppo.h"
#include "engine/values/tcr.h"
#include "runtime/log.h"
#include "runtime/str.h"

namespace {

// Selects the row of s_ring and s_next that a result goes to, so a burst of expansions of one kind
// leaves the texts of the other kinds alone. KIND_COUNT sizes both arrays and must stay last.
enum StepKind { KIND_HTML = 0, KIND_CO = 1, KIND_COP = 2, KIND_PPO = 3, KIND_COUNT = 4 };
constexpr int kRing = 10;

char s_ring[KIND_COUNT][kRing][NM_TEXT_SIZE];
int s_next[KIND_COUNT];

// Hands out the slots of one kind in turn: s_next runs 0 to 9 and back to 0, so the eleventh call
// returns the same address as the first and overwrites its text.
char* nextBuffer(int kind)
{
    char* b = s_ring[kind][s_next[kind]];
    s_next[kind] = (s_next[kind] + 1) % kRing;
    return b;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isOp(char c)
{
    return c == '+' || c == '-' || c == '*' || c == '/' || c == '%';
}

// Going through the unsigned types keeps the low 32 bits: 2147483648 becomes -2147483648.
int32_t wrap(int64_t v)
{
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}

// e op v with the offset rules: division and remainder by 0 keep e; the 32-bit results wrap.
int32_t apply(int32_t e, char op, int32_t v)
{
    // The 64-bit operands keep each operation itself from overflowing. INT32_MIN / -1, undefined
    // in 32 bits, gives 2147483648 here, and wrap turns it back into INT32_MIN.
    const int64_t a = e, b = v;
    switch (op) {
    case '+': return wrap(a + b);
    case '-': return wrap(a - b);
    case '*': return wrap(a * b);
    case '/': return v == 0 ? e : wrap(a / b);
    case '%': return v == 0 ? e : wrap(a % b);
    default: return v;
    }
}

// A leading decimal number (optional sign), saturated to 32 bits; 0 when there is none.
int32_t leadingNumber(const char* text)
{
    const char* p = text;
    while (*p == ' ' || *p == '\t')
        ++p;
    bool negative = false;
    if (*p == '-' || *p == '+') {
        negative = *p == '-';
        ++p;
    }
    int64_t v = 0;
    while (isDigit(*p)) {
        v = v * 10 + (*p - '0');
        // Saturating inside the loop keeps v small enough for the next multiplication by ten,
        // however many digits follow.
        if (v > 2147483648LL)
            v = 2147483648LL;
        ++p;
    }
    if (negative)
        v = -v;
    // Only the upper end needs a check: the lowest possible value, -2147483648, already fits.
    if (v > INT32_MAX)
        v = INT32_MAX;
    return static_cast<int32_t>(v);
}

// The decimal number made of text[from, to) (digits only), saturated at 2^31 so that a sign can
// still make it INT32_MIN.
int64_t digitsValue(const char* from, const char* to)
{
    int64_t v = 0;
    for (const char* p = from; p < to; ++p) {
        v = v * 10 + (*p - '0');
        if (v > 2147483648LL)
            v = 2147483648LL;
    }
    return v;
}

// digitsValue can return 2147483648. Unsigned, that becomes INT32_MAX here; negated by the caller
// first, it passes as INT32_MIN.
int32_t clamp32(int64_t v)
{
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}

// The leftmost d followed by prefix at or after from, or null.
const char* findPlaceholder(const char* from, char d, const char* prefix)
{
    const size_t n = std::strlen(prefix);
    // A delimiter that is not followed by the prefix, such as the closing one of another
    // placeholder, is stepped over and the search goes on behind it.
    for (const char* p = std::strchr(from, d); p; p = std::strchr(p + 1, d))
        if (std::strncmp(p + 1, prefix, n) == 0)
            return p;
    return nullptr;
}

// The name of the placeholder starting at nameStart: [nameStart, *close) where *close is the
// closing delimiter (searched from the name's second character) or null (the name runs to the end).
void placeholderName(const char* nameStart, char d, char* name, const char** close)
{
    // Starting at the second character lets a name begin with the delimiter itself: in "@CO_@A@"
    // the name is "@A". The test for an empty name keeps the search from starting beyond the
    // terminating NUL.
    const char* c = nameStart[0] ? std::strchr(nameStart + 1, d) : nullptr;
    const size_t length = c ? static_cast<size_t>(c - nameStart) : std::strlen(nameStart);
    const size_t n = length < NM_TEXT_SIZE - 1 ? length : NM_TEXT_SIZE - 1;
    std::memcpy(name, nameStart, n);
    name[n] = '\0';
    *close = c;
}

// out := text[0, keep) + middle + rest, cut to 255 bytes. The position after middle in out.
size_t compose(char* out, const char* text, size_t keep, const char* middle, const char* rest)
{
    // The result is built aside because the sweeps pass the same buffer as both text and out.
    char work[NM_TEXT_SIZE];
    size_t n = 0;
    auto put = [&](const char* s, size_t len) {
        // A text that gets too long loses its end: first the rest is cut, then the middle part.
        for (size_t i = 0; i < len && n < NM_TEXT_SIZE - 1; ++i)
            work[n++] = s[i];
    };
    put(text, keep);
    put(middle, std::strlen(middle));
    const size_t after = n;
    if (rest)
        put(rest, std::strlen(rest));
    work[n] = '\0';
    std::memcpy(out, work, n + 1);
    return after;
}

// One sweep of plain placeholders over work (in place): 1 when something was replaced.
int sweepPlain(char* work, char d, const char* prefix, NM_Reader reader)
{
    int replaced = 0;
    // Each search resumes behind the value just inserted, so a placeholder that comes out of a
    // value waits for the next sweep. This is what makes a single sweep end.
    size_t from = 0;
    const size_t plen = std::strlen(prefix);
    for (;;) {
        const char* p = findPlaceholder(work + from, d, prefix);
        if (!p)
            break;
        char name[NM_TEXT_SIZE];
        const char* close = nullptr;
        placeholderName(p + 1 + plen, d, name, &close);
        char value[NM_TEXT_SIZE];
        value[0] = '\0';
        // A failed read still replaces the placeholder, with an empty text. Leaving it in place
        // would make every further sweep find it again.
        if (!reader || !reader(name, value))
            value[0] = '\0';
        value[NM_TEXT_SIZE - 1] = '\0';
        char rest[NM_TEXT_SIZE];
        STR_copyMax(close ? close + 1 : "", sizeof rest, rest);
        // With container N holding 7, "A@CO_N@B" becomes "A7B" and from is 2, the position of the
        // B.
        from = compose(work, work, static_cast<size_t>(p - work), value, rest);
        replaced = 1;
        if (from >= std::strlen(work))
            break;
    }
    return replaced;
}

// One sweep of offset placeholders over work (in place): 1 when something was replaced.
int sweepOffset(char* work, char d, const char* prefix, NM_Reader reader)
{
    int replaced = 0;
    size_t from = 0;
    const size_t plen = std::strlen(prefix);
    for (;;) {
        const char* p = findPlaceholder(work + from, d, prefix);
        if (!p)
            break;
        char name[NM_TEXT_SIZE];
        const char* close = nullptr;
        placeholderName(p + 1 + plen, d, name, &close);
        char value[NM_TEXT_SIZE];
        value[0] = '\0';
        if (!reader || !reader(name, value))
            value[0] = '\0';
        value[NM_TEXT_SIZE - 1] = '\0';
        const int32_t v = leadingNumber(value);
        size_t start = static_cast<size_t>(p - work);
        int32_t result = v;
        if (start >= 2 && isDigit(work[start - 2]) && isOp(work[start - 1])) {
            const char op = work[start - 1];
            const char* end = work + start - 1;
            const char* digits = end;
            while (digits > work && isDigit(digits[-1]))
                --digits;
            int64_t e64 = digitsValue(digits, end);
            const char* first = digits;
            if (first > work && first[-1] == '-') {
                e64 = -e64;
                --first;
            }
            const int32_t e = clamp32(e64);
            result = apply(e, op, v);
            start = static_cast<size_t>(first - work);
        }
        char number[16];
        std::snprintf(number, sizeof number, "%d", static_cast<int>(result));
        char rest[NM_TEXT_SIZE];
        STR_copyMax(close ? close + 1 : "", sizeof rest, rest);
        from = compose(work, work, start, number, rest);
        replaced = 1;
        if (from >= std::strlen(work))
            break;
    }
    return replaced;
}

// The number e that ends just before position end (digits backwards; a '-' before them is its
// sign when no digit precedes that '-'). *first: where e begins.
int32_t numberBefore(const char* text, const char* end, const char** first)
{
    const char* digits = end;
    while (digits > text && isDigit(digits[-1]))
        --digits;
    int64_t e = digitsValue(digits, end);
    const char* f = digits;
    if (f > text && f[-1] == '-' && (f - 1 == text || !isDigit(f[-2]))) {
        e = -e;
        --f;
    }
    *first = f;
    return clamp32(e);
}

// True when the operand is a sign or digit followed only by digits.
bool isLiteral(const char* operand)
{
    if (!operand[0])
        return false;
    if (!(isDigit(operand[0]) || operand[0] == '-' || operand[0] == '+'))
        return false;
    const char* p = operand + 1;
    while (isDigit(*p))
        ++p;
    // A lone sign is not a literal, and neither is a name such as "1A"; both are looked up as
    // containers. "-5" and "+5" are literals.
    return *p == '\0' && (isDigit(operand[0]) || operand[1]);
}

// One sweep of COP placeholders over work (in place): 1 when something was replaced.
int sweepCop(char* work, char d)
{
    int replaced = 0;
    size_t from = 0;
    for (;;) {
        const char* p = findPlaceholder(work + from, d, "COP_");
        if (!p)
            break;
        size_t start = static_cast<size_t>(p - work);
        char leadOp = 0;
        // From here on start marks the operator instead of the delimiter, so work + start is the
        // end of the number before it.
        if (start >= 2 && isDigit(work[start - 2]) && isOp(work[start - 1])) {
            leadOp = work[start - 1];
            start -= 1;
        }
        char operand[NM_TEXT_SIZE];
        const char* close = nullptr;
        placeholderName(p + 5, d, operand, &close);
        const char* rest = close ? close + 1 : "";
        char trailOp = 0;
        int32_t g = 0;
        // The operator behind the placeholder is consumed only when a digit follows it; in
        // "#COP_A#-X" the "-X" stays as ordinary text.
        if (isOp(rest[0]) && isDigit(rest[1])) {
            trailOp = rest[0];
            const char* q = rest + 1;
            while (isDigit(*q))
                ++q;
            g = clamp32(digitsValue(rest + 1, q));
            rest = q;
        }
        int32_t m = 0;
        if (isLiteral(operand)) {
            m = leadingNumber(operand);
        } else {
            char value[CO_VALUE_SIZE];
            // A container that cannot be read counts as 0, and so does one whose text does not
            // start with a number.
            if (!CO_readValue(operand, value))
                value[0] = '\0';
            m = leadingNumber(value);
        }
        // The trailing operation comes first and there is no operator precedence: "2*#COP_3#+4"
        // computes 3+4 = 7, then 2*7, and gives "14".
        if (trailOp)
            m = apply(m, trailOp, g);
        if (leadOp) {
            const char* first = nullptr;
            const int32_t e = numberBefore(work, work + start, &first);
            m = apply(e, leadOp, m);
            start = static_cast<size_t>(first - work);
            // A second level: "number op number op #COP_...#".
            if (start >= 2 && isOp(work[start - 1]) && isDigit(work[start - 2])) {
                // The outer operation takes the inner result as its right side, so the chain is
                // worked out from right to left: "8-3+#COP_1#" computes 3+1 = 4, then 8-4, and
                // gives "4". The '-' is an operator here because numberBefore sees the 8 in front
                // of it.
                const char op2 = work[start - 1];
                const int32_t e2 = numberBefore(work, work + start - 1, &first);
                m = apply(e2, op2, m);
                start = static_cast<size_t>(first - work);
            }
        }
        char number[16];
        std::snprintf(number, sizeof number, "%d", static_cast<int>(m));
        char kept[NM_TEXT_SIZE];
        // rest still points into work, so it is copied before compose rewrites that buffer.
        STR_copyMax(rest, sizeof kept, kept);
        from = compose(work, work, start, number, kept);
        replaced = 1;
        if (from >= std::strlen(work))
            break;
    }
    return replaced;
}

int readHtml(const char* name, char* out)
{
    return HTML_copyPpoTagText(name, out) ? 1 : 0;
}

int readCo(const char* name, char* out)
{
    return CO_readValue(name, out);
}

void logCapped(const char* text)
{
    LOG_printStr(0, "Name expansion stopped after 32 passes: %s\n", text);
}

// Runs one step (plain + offset sweeps) until none is left, at most NM_MAX_PASSES sweeps.
// 1 when something was replaced.
int runStep(char* work, char d, const char* plain, const char* offset, NM_Reader reader)
{
    int any = 0;
    // Values may hold placeholders themselves, so the sweeps repeat until one changes nothing. The
    // cap ends a container that names itself, such as A holding "@CO_A@"; the text reached by then
    // is used as it stands.
    for (int pass = 0;; ++pass) {
        if (pass >= NM_MAX_PASSES) {
            logCapped(work);
            break;
        }
        // The plain sweep goes first so that its values can supply the number for an offset: with
        // A = 4 and B = 3, "@CO_A@+@COFF_B@" becomes "4+@COFF_B@" and then "7".
        int r = sweepPlain(work, d, plain, reader);
        r |= sweepOffset(work, d, offset, reader);
        if (!r)
            break;
        any = 1;
    }
    return any;
}

int runCop(char* work, char d)
{
    int any = 0;
    for (int pass = 0;; ++pass) {
        if (pass >= NM_MAX_PASSES) {
            logCapped(work);
            break;
        }
        if (!sweepCop(work, d))
            break;
        any = 1;
    }
    return any;
}

// Copies a working text into the next buffer of a kind.
const char* keep(int kind, const char* work)
{
    char* out = nextBuffer(kind);
    STR_copyMax(work, NM_TEXT_SIZE, out);
    return out;
}

} // namespace

// Results go into the KIND_CO buffers whatever the prefixes are, so they share the ten slots with
// container results of NM_expandName. A null prefix leaves out its sweep.
const char* NM_expandPass(const char* text, char d, const char* plainPrefix, const char* offsetPrefix,
                          NM_Reader reader)
{
    if (!text || !std::strchr(text, d))
        return text;
    char work[NM_TEXT_SIZE];
    STR_copyMax(text, sizeof work, work);
    int r = plainPrefix ? sweepPlain(work, d, plainPrefix, reader) : 0;
    if (offsetPrefix)
        r |= sweepOffset(work, d, offsetPrefix, reader);
    // When nothing was replaced the caller gets its own text back, not the working copy, so a
    // longer text is not cut.
    return r ? keep(KIND_CO, work) : text;
}

const char* NM_expandCop(const char* text, char d)
{
    if (!text || !std::strchr(text, d))
        return text;
    char work[NM_TEXT_SIZE];
    STR_copyMax(text, sizeof work, work);
    return runCop(work, d) ? keep(KIND_COP, work) : text;
}

const char* NM_expandName(const char* name)
{
    if (!name || (!std::strchr(name, '@') && !std::strchr(name, '#')))
        return name;
    char work[NM_TEXT_SIZE];
    STR_copyMax(name, sizeof work, work);
    int changed = 0;
    int last = KIND_CO;
    // '#' is finished before '@' starts, which allows nesting: with I = 2 and X2 = abc,
    // "@CO_X#CO_I#@" becomes "@CO_X2@" and then "abc". The reverse does not work: a '#'
    // placeholder that comes out of an '@' value stays in the text.
    for (char d : {'#', '@'}) {
        if (!std::strchr(work, d))
            continue;
        if (runStep(work, d, "HTML_", "HTMLOFFSET_", readHtml)) {
            changed = 1;
            last = KIND_HTML;
        }
        if (runStep(work, d, "CO_", "COFF_", readCo)) {
            changed = 1;
            last = KIND_CO;
        }
        if (runCop(work, d)) {
            changed = 1;
            last = KIND_COP;
        }
    }
    // The result is filed under the kind of the last step that replaced something.
    return changed ? keep(last, work) : name;
}

// Serves as the reader for the PPO steps of NM_expandPpoNames. PPO_readValue may itself call
// NM_expandName, whose results use other buffer kinds than KIND_PPO.
int NM_readPpoValue(const char* name, char* buffer)
{
    if (!buffer)
        return 0;
    buffer[0] = '\0';
    if (!name)
        return 0;
    const TcrEntry* t = TCR_findByName(name);
    // A name without a symbol, or whose symbol has no address, is read under the name itself.
    const char* used = t && t->address ? t->address : name;
    if (!PPO_readValue(used, buffer)) {
        buffer[0] = '\0';
        return 0;
    }
    return 1;
}

const char* NM_expandPpoNames(const char* text)
{
    if (!text || (!std::strchr(text, '@') && !std::strchr(text, '#')))
        return text;
    char work[NM_TEXT_SIZE];
    STR_copyMax(text, sizeof work, work);
    int changed = 0;
    for (char d : {'#', '@'})
        if (std::strchr(work, d) && runStep(work, d, "PPO_", "PPOFF_", NM_readPpoValue))
            changed = 1;
    return changed ? keep(KIND_PPO, work) : text;
}

int32_t NM_registerPpoRefs(const char* text, const char* prefix, char d)
{
    if (!text || !prefix || !*prefix)
        return 0;
    int32_t count = 0;
    const size_t n = std::strlen(prefix);
    // The search resumes one character behind the last match, not behind the whole name, so a
    // reference nested inside a name is found too.
    for (const char* p = std::strstr(text, prefix); p; p = std::strstr(p + 1, prefix)) {
        const char* nameStart = p + n;
        const char* close = nameStart[0] ? std::strchr(nameStart + 1, d) : nullptr;
        const int32_t length = static_cast<int32_t>(close ? close - nameStart : static_cast<ptrdiff_t>(std::strlen(nameStart)));
        // The name is not NUL-terminated within text, hence the explicit length. Names for which
        // the registration does not answer 1 are not counted.
        if (length > 0 && TeqIF_registerPpoName(nameStart, length) == 1)
            count++;
    }
    return count;
}
