// Conditions (COND_).
#include "engine/values/cond.h"

#include "engine/objects/ob.h"
#include "engine/teq/teqif.h"
#include "engine/values/ppo.h"
#include "engine/values/src.h"
#include "runtime/mem.h"
#include "runtime/str.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

namespace {

// ---- Operand numbers ----

// The blanks that C's number readers skip (C locale).
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Gives -1 for a character that is no hexadecimal digit, the closing NUL included, so a scan that
// stops on a negative value cannot run past the end of the text.
int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The longest leading real number of text (after blanks), as "%lf" reads it; the end of the number,
// or null when there is none (then *value is 0).
const char* parseReal(const char* text, double* value)
{
    *value = 0.0;
    if (!text)
        return nullptr;
    const char* p = text;
    while (isBlank(*p))
        ++p;
    // The sign is taken off here because std::from_chars does not accept a leading '+'. It is put
    // back on the result at the end.
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    // std::from_chars would take a '-' of its own, so without this check "+-5" would read as a
    // number.
    if (*p == '+' || *p == '-')
        return nullptr;
    const char* end = p + std::strlen(p);
    double v = 0.0;
    std::from_chars_result r{};
    // The hexadecimal format of std::from_chars expects no "0x", so the prefix is skipped by hand:
    // "0x1A" hands over "1A" and gives 26.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        r = std::from_chars(p + 2, end, v, std::chars_format::hex);
        if (r.ec == std::errc::invalid_argument) {
            // "0x" without hexadecimal digits: the "0" alone is the number.
            *value = 0.0;
            return p + 1;
        }
    } else {
        r = std::from_chars(p, end, v, std::chars_format::general);
        if (r.ec == std::errc::invalid_argument)
            return nullptr;
    }
    // On this error std::from_chars leaves v unset but still puts ptr after the number, so the
    // value is settled from the exponent's sign: "1e400" becomes infinity, "1e-400" becomes 0.
    if (r.ec == std::errc::result_out_of_range) {
        // Too large or too small for a double: infinity, or 0 for a negative exponent.
        bool tiny = false;
        for (const char* q = p; q < r.ptr; ++q)
            if ((*q == 'e' || *q == 'E' || *q == 'p' || *q == 'P') && q[1] == '-')
                tiny = true;
        v = tiny ? 0.0 : HUGE_VAL;
    }
    *value = negative ? -v : v;
    return r.ptr;
}

bool textEmpty(const char* text)
{
    return !text || !*text;
}

// ---- Reading ----

bool atEnd()
{
    // Looks at the error state the stream functions leave behind, for calls whose return value
    // alone does not settle whether the data ran out.
    return TeqIF_state()->teq_errno == TEQIF_ERR_EOF;
}


// One operand of a comparison: its kind and its text (null for COLOR and FONT operands).
int readOperand(int32_t stream, uint8_t* kind, char** name)
{
    *name = nullptr;
    const int32_t version = TeqIF_state()->editorVersion;
    if (version < 100) {
        // Old layout: one byte, the text with a two-byte length, the kind byte. The kind comes last,
        // so the text gets the room that a process-value name may need.
        if (TeqIF_readByte(stream) < 0)
            return 0;
        char* text = TeqIF_allocUtf(stream, OB_KIND_PPO);
        if (!text)
            return 0;
        int32_t k = TeqIF_readByte(stream);
        if (k < 0)
            return 0;
        *kind = static_cast<uint8_t>(k);
        *name = text;
    } else {
        // The flags are read to move the stream past them; no operand layout here depends on their
        // value.
        int32_t flags = 0;
        if (!TeqIF_readFlags(stream, &flags))
            return 0;
        int32_t k = TeqIF_readByte(stream);
        if (k < 0)
            return 0;
        // The top bit of the kind byte announces an extra item after the operand, and the low
        // seven bits are the kind: 0x83 means kind 3 with an extra item.
        const bool extra = (k & 0x80) != 0;
        k &= 0x7F;
        *kind = static_cast<uint8_t>(k);
        if (k == OB_KIND_COLOR) {
            if (TeqIF_readRgb(stream) < 0)
                return 0;
        } else if (k == OB_KIND_FONT) {
            // Both the return value and the end-of-stream state are checked; either one fails the
            // operand.
            if (TeqIF_skipTextItem(stream) != 0 || atEnd())
                return 0;
        } else {
            *name = TeqIF_allocUtf(stream, k);
            if (!*name)
                return 0;
        }
        // The extra item is not kept, but it has to be consumed or the next read would start in
        // the middle of it. Version 104 stores four plain bytes, the other versions from 100 on a
        // variable-length number.
        if (extra) {
            if (version == 104) {
                for (int i = 0; i < 4; i++)
                    if (TeqIF_readByte(stream) < 0)
                        return 0;
            } else {
                int32_t ignored = 0;
                if (!TeqIF_readVarChecked(stream, &ignored))
                    return 0;
            }
        }
    }
    // Done last, so an operand that breaks off halfway registers nothing. COLOR and FONT operands
    // have no name in the new layout and are passed over.
    if (*name)
        TeqIF_registerVarRef(1, *name, *kind);
    return 1;
}

// Declared ahead because tests and nodes read each other: a node reads its tests, and a test may
// hold a further node.
int readNodeAt(int32_t stream, ConditionNode* node, int32_t depth);

int readTestAt(int32_t stream, ConditionTest* test, int32_t depth)
{
    // Set before anything is read, so that a failed read leaves an always-true test with a null
    // pointer instead of leftover memory.
    test->kind = COND_TEST_TRUE;
    test->item = nullptr;
    int32_t flags = 0;
    int32_t kind = 0;
    if (!TeqIF_readFlags(stream, &flags) || !TeqIF_readVarChecked(stream, &kind))
        return 0;
    if (kind == COND_TEST_COMPARISON) {
        auto* comparison = static_cast<Comparison*>(MU_alloc(sizeof(Comparison)));
        if (!comparison || !COND_readComparison(stream, comparison))
            return 0;
        // The comparison is linked in after it has been read whole; a test therefore does not
        // point at a half-read one.
        test->kind = COND_TEST_COMPARISON;
        test->comparison = comparison;
    } else if (kind == COND_TEST_NODE) {
        // The nested node lies one level deeper than the node holding this test.
        if (depth >= COND_MAX_DEPTH)
            return 0;
        auto* nested = static_cast<ConditionNode*>(MU_alloc(sizeof(ConditionNode)));
        if (!nested || !readNodeAt(stream, nested, depth + 1))
            return 0;
        test->kind = COND_TEST_NODE;
        test->node = nested;
    }
    // A kind that is neither a comparison nor a node has no payload read for it and leaves the
    // test always true.
    return 1;
}

int readNodeAt(int32_t stream, ConditionNode* node, int32_t depth)
{
    // Both tests get a defined state first, since a failure, or a type that stores fewer tests,
    // can leave either of them unread.
    node->type = COND_NODE_A;
    node->testA.kind = COND_TEST_TRUE;
    node->testA.item = nullptr;
    node->testB.kind = COND_TEST_TRUE;
    node->testB.item = nullptr;
    if (depth > COND_MAX_DEPTH)
        return 0;
    int32_t flags = 0;
    int32_t type = 0;
    if (!TeqIF_readFlags(stream, &flags) || !TeqIF_readVarChecked(stream, &type))
        return 0;
    // Stored as read, even when it is no known type; evaluateAt then treats such a node as false.
    node->type = type;
    bool readA = true;
    bool readB = true;
    // With flags below 3 both tests are in the stream whatever the type, and both must be read to
    // stay in step. From 3 on, a test the type does not use is left out: a NOT node stores test A
    // alone.
    if (flags >= 3) {
        if (type == COND_NODE_TRUE)
            readA = readB = false;
        else if (type == COND_NODE_A || type == COND_NODE_NOT)
            readB = false;
    }
    if (readA && !readTestAt(stream, &node->testA, depth))
        return 0;
    if (readB && !readTestAt(stream, &node->testB, depth))
        return 0;
    return 1;
}

// ---- Evaluation ----

int evaluateAt(const ConditionNode* node, int32_t depth);

// Alternates with evaluateAt to walk the tree. The depth passed in is that of the node holding the
// test, and it grows by one only on the way into a nested node.
int evaluateTestAt(const ConditionTest* test, int32_t depth)
{
    if (!test)
        return 0;
    switch (test->kind) {
    case COND_TEST_TRUE:
        return 1;
    case COND_TEST_COMPARISON:
        return COND_compare(test->comparison);
    case COND_TEST_NODE:
        return evaluateAt(test->node, depth + 1);
    default:
        return 0;
    }
}

int evaluateAt(const ConditionNode* node, int32_t depth)
{
    // Trees come from the readers (depth-limited) or from the builders here; a tree deeper than
    // the readers accept is false rather than a deep recursion.
    if (!node || depth > COND_MAX_DEPTH)
        return 0;
    if (node->type == COND_NODE_TRUE)
        return 1;
    const int a = evaluateTestAt(&node->testA, depth);
    if (node->type == COND_NODE_A)
        return a;
    if (node->type == COND_NODE_NOT)
        return !a;
    const int b = evaluateTestAt(&node->testB, depth);
    switch (node->type) {
    case COND_NODE_AND:
        return a && b;
    case COND_NODE_OR:
        return a || b;
    case COND_NODE_XOR:
        // Comparing the two results works as an exclusive or only while each test answers exactly
        // 0 or 1, so a new comparison code has to keep to these two values. XNOR relies on the
        // same rule.
        return a != b;
    case COND_NODE_NOR:
        return !(a || b);
    case COND_NODE_NAND:
        return !(a && b);
    case COND_NODE_XNOR:
        return a == b;
    default:
        return 0;
    }
}

// The operand text of a comparison without copying; null when the source has no direct text.
const char* operandText(uint8_t kind, const char* name)
{
    if (!name)
        return ""; // COLOR and FONT operands compare as empty texts
    return SRC_getText(name, kind);
}

// The buffer must hold COND_TEXT_SIZE bytes. It is emptied first, so a null name reads as an empty
// text, and its last byte is forced to NUL to keep the result terminated.
void readOperandInto(uint8_t kind, const char* name, char* buffer)
{
    buffer[0] = '\0';
    if (name)
        SRC_read(name, kind, buffer);
    buffer[COND_TEXT_SIZE - 1] = '\0';
}

// Numbers are compared by value when both texts parse, so "1.0" equals "1". If either does not
// parse, the bytes decide, and "1" differs from "1a".
int equalAsNumbersOrTexts(const char* left, const char* right)
{
    double l = 0.0;
    double r = 0.0;
    if (TXT_parseDouble(left, &l) == 0 && TXT_parseDouble(right, &r) == 0)
        return l == r;
    return std::strcmp(left, right) == 0;
}

int decide(int32_t code, const char* left, const char* right)
{
    switch (code) {
    case 0:
    case 2:
        return 1;
    case 1:
        return equalAsNumbersOrTexts(left, right);
    case 3:
        return !equalAsNumbersOrTexts(left, right);
    case 4:
        // Codes 4 to 7 put the right operand first: with left "5" and right "3", code 4 asks
        // whether 3 < 5 and is true.
        return COND_toReal(right) < COND_toReal(left);
    case 5:
        return COND_toReal(right) <= COND_toReal(left);
    case 6:
        return COND_toReal(right) > COND_toReal(left);
    case 7:
        return COND_toReal(right) >= COND_toReal(left);
    case 8: {
        // The right operand is the mask. With right "5", left "7" passes (7 & 5 is 5) and left "6"
        // fails (6 & 5 is 4). A mask of 0 passes for every left value.
        const uint32_t r = COND_toUnsigned(right);
        return (COND_toUnsigned(left) & r) == r;
    }
    case 9:
        return (COND_toUnsigned(left) & COND_toUnsigned(right)) == 0;
    case 10:
        return (COND_toUnsigned(left) & COND_toUnsigned(right)) != 0;
    case 11:
        return STR_equalsFn(left, right, STR_charEqualNoCase);
    case 12:
        return !STR_equalsFn(left, right, STR_charEqualNoCase);
    case 13:
        // Codes 13 and 14 judge the form of the left text and ignore the right operand.
        return COND_isWholeInteger(left);
    case 14:
        return COND_isWholeReal(left);
    case 15:
        return COND_toUnsigned(left) == 0 && COND_toUnsigned(right) == 0;
    case 16:
        return COND_toUnsigned(left) != 0 || COND_toUnsigned(right) != 0;
    default:
        return 0;
    }
}

// Null means either a null text or a full heap, so a caller that needs to tell these apart must
// rule out the null text first, as COND_makeCoTest does.
char* heapCopy(const char* text)
{
    if (!text)
        return nullptr;
    const size_t n = std::strlen(text);
    auto* copy = static_cast<char*>(MU_alloc(n + 1));
    if (copy)
        std::memcpy(copy, text, n + 1);
    return copy;
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Operand numbers

uint32_t COND_toUnsigned(const char* text)
{
    if (!text)
        return 0;
    const char* p = text;
    while (isBlank(*p))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    uint32_t base = 10;
    // The prefix counts only when a hexadecimal digit follows. A bare "0x" goes to the octal
    // branch instead, which reads the "0" and stops at the 'x'.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && hexDigitValue(p[2]) >= 0) {
        base = 16;
        p += 2;
    } else if (p[0] == '0') {
        // The leading 0 is not skipped because it is an octal digit itself. "010" gives 8, while
        // "09" stops at the 9 and gives 0.
        base = 8;
    }
    uint64_t magnitude = 0;
    bool overflow = false;
    for (;; ++p) {
        // One digit reader serves all three bases; the comparison with base ends the number, so an
        // 'a' (10) stops a decimal one.
        int d = hexDigitValue(*p);
        if (d < 0 || static_cast<uint32_t>(d) >= base)
            break;
        magnitude = magnitude * base + static_cast<uint32_t>(d);
        if (magnitude > 0xFFFFFFFFull) {
            overflow = true;
            magnitude = 0xFFFFFFFFull; // keeps the product bounded; the digits still run on
        }
    }
    // Checked before the sign, so a number that is too large gives the highest value even with a
    // '-' in front.
    if (overflow)
        return 0xFFFFFFFFu;
    const auto value = static_cast<uint32_t>(magnitude);
    // Unsigned subtraction wraps, so "-1" gives 0xFFFFFFFF, a mask with all bits set.
    return negative ? 0u - value : value;
}

double COND_toReal(const char* text)
{
    double value = 0.0;
    parseReal(text, &value);
    return value;
}

// Accepts " -7" but not "", "+" or "12 ", because at least one digit is needed and the text must
// end right after the last one.
int COND_isWholeInteger(const char* text)
{
    if (!text)
        return 0;
    const char* p = text;
    while (isBlank(*p))
        ++p;
    if (*p == '+' || *p == '-')
        ++p;
    if (!isDigit(*p))
        return 0;
    while (isDigit(*p))
        ++p;
    return *p == '\0';
}

const char* COND_scanReal(const char* text, double* value)
{
    double v = 0.0;
    const char* end = parseReal(text, &v);
    // The number is parsed into a local first, so a caller interested only in the end may pass a
    // null value pointer.
    if (value)
        *value = v;
    return end;
}

int COND_isWholeReal(const char* text)
{
    double value = 0.0;
    const char* end = parseReal(text, &value);
    // Trailing blanks count as extra text here: "1.5" passes and "1.5 " does not.
    return end && *end == '\0';
}

// ---------------------------------------------------------------------------------------------------
// Evaluation

int COND_evaluate(const ConditionNode* node)
{
    // The root counts as depth 1, as in COND_readNode, so a tree the reader accepts also passes
    // the depth check here.
    return evaluateAt(node, 1);
}

int COND_evaluateTest(const ConditionTest* test)
{
    // Depth 0 makes a nested node the root at depth 1, matching COND_readTest.
    return evaluateTestAt(test, 0);
}

// Looks at the shape alone and evaluates nothing. A 0 does not mean that the node can be false: an
// OR node holding an always-true test also answers 0.
int COND_isAlwaysTrue(const ConditionNode* node)
{
    if (!node)
        return 0;
    return node->type == COND_NODE_TRUE ||
           (node->type == COND_NODE_A && node->testA.kind == COND_TEST_TRUE);
}

int COND_compare(const Comparison* comparison)
{
    if (!comparison)
        return 0;
    const int32_t code = comparison->operatorCode;
    if (code == 0 || code == 2)
        return 1;

    const char* left = operandText(comparison->leftKind, comparison->leftName);
    const char* right = operandText(comparison->rightKind, comparison->rightName);
    char leftBuffer[COND_TEXT_SIZE];
    char rightBuffer[COND_TEXT_SIZE];
    // One missing text sends both operands through the buffers, so on this path each is cut to at
    // most 255 bytes.
    if (!left || !right) {
        // A kind without a direct text (a file, say) is read as text; a missing one is empty.
        readOperandInto(comparison->leftKind, comparison->leftName, leftBuffer);
        readOperandInto(comparison->rightKind, comparison->rightName, rightBuffer);
        left = leftBuffer;
        right = rightBuffer;
    }
    // Placed after the fallback so that it covers empty texts from either path. With "0" put in,
    // an equality test against "0" holds before the first refresh.
    if (!PPO_isUpdated()) {
        // Until the first refresh succeeds, process values have no text yet: they read as 0.
        if (comparison->leftKind == OB_KIND_PPO && textEmpty(left))
            left = "0";
        if (comparison->rightKind == OB_KIND_PPO && textEmpty(right))
            right = "0";
    }
    return decide(code, left, right);
}

// ---------------------------------------------------------------------------------------------------
// Reading

int COND_readNode(int32_t stream, ConditionNode* node)
{
    if (!node)
        return 0;
    return readNodeAt(stream, node, 1);
}

int COND_readTest(int32_t stream, ConditionTest* test)
{
    if (!test)
        return 0;
    // A test on its own: a nested node is the top of its tree.
    return readTestAt(stream, test, 0);
}

int COND_readComparison(int32_t stream, Comparison* comparison)
{
    if (!comparison)
        return 0;
    // Clears both names, so that a read failing before or between the operands leaves null
    // pointers behind.
    std::memset(comparison, 0, sizeof(Comparison));
    int32_t flags = 0;
    int32_t code = 0;
    if (!TeqIF_readFlags(stream, &flags) || !TeqIF_readVarChecked(stream, &code))
        return 0;
    // A code beyond 16 bits would wrap onto a valid one; it stays one that is never true.
    comparison->operatorCode = code >= INT16_MIN && code <= INT16_MAX ? static_cast<int16_t>(code) : -1;
    if (!readOperand(stream, &comparison->leftKind, &comparison->leftName))
        return 0;
    if (!readOperand(stream, &comparison->rightKind, &comparison->rightName))
        return 0;
    return 1;
}

int COND_readSingle(int32_t stream, ConditionNode* node)
{
    if (!node)
        return 0;
    // On failure the node stays in this form, which evaluates as true; the caller has to heed the
    // 0 answer and not use the node as a condition.
    node->type = COND_NODE_A;
    node->testA.kind = COND_TEST_TRUE;
    node->testA.item = nullptr;
    node->testB.kind = COND_TEST_TRUE;
    node->testB.item = nullptr;
    auto* comparison = static_cast<Comparison*>(MU_alloc(sizeof(Comparison)));
    if (!comparison || !COND_readComparison(stream, comparison))
        return 0;
    node->testA.kind = COND_TEST_COMPARISON;
    node->testA.comparison = comparison;
    return 1;
}

// ---------------------------------------------------------------------------------------------------
// Building

int COND_makeCoTest(ConditionNode* node, int32_t operatorCode, const char* containerName,
                    const char* literal)
{
    if (!node)
        return 0;
    auto* comparison = static_cast<Comparison*>(MU_alloc(sizeof(Comparison)));
    char* left = heapCopy(containerName ? containerName : "");
    char* right = heapCopy(literal ? literal : "");
    // All three allocations are checked together before the node is touched, so a full heap leaves
    // the caller's node as it was.
    if (!comparison || !left || !right)
        return 0;
    comparison->operatorCode = static_cast<int16_t>(operatorCode);
    comparison->leftKind = OB_KIND_CO;
    comparison->rightKind = OB_KIND_STRING;
    comparison->leftName = left;
    comparison->rightName = right;
    node->type = COND_NODE_A;
    node->testA.kind = COND_TEST_COMPARISON;
    node->testA.comparison = comparison;
    node->testB.kind = COND_TEST_TRUE;
    node->testB.item = nullptr;
    return 1;
}

void COND_makeTrue(ConditionNode* node)
{
    if (!node)
        return;
    // Evaluation stops at this type without looking at the tests; they are reset so that no old
    // pointer stays in the node.
    node->type = COND_NODE_TRUE;
    node->testA.kind = COND_TEST_TRUE;
    node->testA.item = nullptr;
    node->testB.kind = COND_TEST_TRUE;
    node->testB.item = nullptr;
}
