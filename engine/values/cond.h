// Conditions (COND_): the small logical trees that gate actions and repaint rules.
//
// A node combines up to two tests; a test is always true, a comparison of two value references or
// a nested node. Comparisons read their operands through the value sources (engine/values/src.h)
// at evaluation time, so a condition can compare process values, containers, tag texts and
// literals alike. Trees are read from the page being parsed and live on heap 1 with the page; they
// are never changed afterwards.
//
// Evaluation never fails: unreadable operands compare as empty texts or as 0, and it allocates
// nothing (texts are used in place; only a missing text falls back to two 256-byte stack buffers).
//
// Engine thread only.
#pragma once

#include <cstdint>

// Node types.
#define COND_NODE_A 0      // test A alone
#define COND_NODE_AND 1
#define COND_NODE_OR 2
#define COND_NODE_NOT 3    // not test A
#define COND_NODE_TRUE 4   // always true, no test
#define COND_NODE_XOR 5
#define COND_NODE_NOR 6
#define COND_NODE_NAND 7
#define COND_NODE_XNOR 8

// Test kinds.
#define COND_TEST_TRUE 0
#define COND_TEST_COMPARISON 1
#define COND_TEST_NODE 2

// Deepest tree (nodes nested through tests) that the readers accept.
#define COND_MAX_DEPTH 64

// Size of the operand buffers of the fallback read.
#define COND_TEXT_SIZE 256

struct Comparison;
struct ConditionNode;

struct ConditionTest {
    int32_t kind; // COND_TEST_*; other values are false
    union {
        Comparison* comparison; // kind COND_TEST_COMPARISON
        ConditionNode* node;    // kind COND_TEST_NODE
        void* item;             // none for kind COND_TEST_TRUE
    };
};

struct ConditionNode {
    int32_t type; // COND_NODE_*; any other value is false
    ConditionTest testA;
    ConditionTest testB; // not used by types 0, 3 and 4
};

// Comparison of a left (first) and a right (second) operand.
//  0, 2  always                         1  equal: as numbers when both are complete numbers,
//  3     not 1                             else as texts
//  4..7  real R <, <=, >, >= real L     8  every bit of unsigned R set in unsigned L
//  9     unsigned L, R share no bit    10  unsigned L, R share a bit
// 11     texts equal ignoring case     12  texts differ ignoring case
// 13     L is one decimal integer      14  L is one real number
// 15     unsigned L and R both 0       16  unsigned L or R non-zero
// Any other code is never true. "Unsigned" is a 32-bit number with base detection ("0x"
// hexadecimal, leading 0 octal, else decimal; a leading '-' negates modulo 2^32; values above
// 0xFFFFFFFF read as 0xFFFFFFFF); "real" is the longest leading number, 0 when there is none.
struct Comparison {
    int16_t operatorCode; // the comparison code above
    uint8_t leftKind;     // VarKind of the first operand
    uint8_t rightKind;    // VarKind of the second operand
    char* leftName;       // the operands' texts, or null (COLOR and FONT operands keep none)
    char* rightName;
};

// ---- Evaluation ----

// Type 4 is true at once; otherwise test A and, except for types 0 and 3, test B are both evaluated
// (no short cut) and the type's rule applies. A zeroed node (type 0, test A always true) is true.
int COND_evaluate(const ConditionNode* node);
// Kind 0 true, kind 1 the comparison, kind 2 the nested node, anything else false.
int COND_evaluateTest(const ConditionTest* test);
// Codes 0 and 2 are true without reading the operands. While the last value refresh has not yet
// succeeded an empty process-value operand (kind PPO) counts as "0".
int COND_compare(const Comparison* comparison);
// 1 when the node is true whatever the values: type 4, or type 0 with an always-true test A.
int COND_isAlwaysTrue(const ConditionNode* node);

// ---- Reading from the TEQ stream being parsed ----
// Each answers 1, or 0 on end of stream, a bad extension block, a failed heap-1 allocation or a tree
// deeper than COND_MAX_DEPTH; the page reader then gives up the element. Operand names of process
// values are registered for polling.

int COND_readNode(int32_t stream, ConditionNode* node);
int COND_readTest(int32_t stream, ConditionTest* test);
int COND_readComparison(int32_t stream, Comparison* comparison);
// A node of type 0 whose test A is a comparison read from the stream (on heap 1); test B is kind 0.
int COND_readSingle(int32_t stream, ConditionNode* node);

// ---- Building ----

// A node of type 0 whose test A compares the container containerName (left, kind CO) with the
// literal (right, kind STRING) by operatorCode; the comparison and copies of both texts on heap 1.
// 1, or 0 when heap 1 is full.
int COND_makeCoTest(ConditionNode* node, int32_t operatorCode, const char* containerName,
                    const char* literal);
// An always-true node (type 4).
void COND_makeTrue(ConditionNode* node);

// ---- Operand numbers (shared with the operators of the action executor) ----

// The "unsigned" reading of a text described above; null and "" read as 0.
uint32_t COND_toUnsigned(const char* text);
// The "real" reading: the longest leading number after optional blanks (decimal, hexadecimal with
// "0x", infinity and nan as the C library reads them), 0 when there is none. Locale-free.
double COND_toReal(const char* text);
// 1 when the text is optional blanks, an optional sign and decimal digits, nothing else (a value
// beyond 32 bits still counts).
int COND_isWholeInteger(const char* text);
// 1 when the text is optional blanks and one real number, nothing else.
int COND_isWholeReal(const char* text);
// The real reading with its end: the number that COND_toReal gives and a pointer just after it, or
// null (and 0) when the text holds no leading number.
const char* COND_scanReal(const char* text, double* value);
