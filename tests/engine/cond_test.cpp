// Conditions: the comparison codes and operand readings, node types, and trees read from writer-built
// TEQ bytes in both operand layouts (extension blocks, extra values, truncation, the depth limit).
#include "engine/values/cond.h"

#include "engine/objects/ob.h"
#include "engine/teq/teqif.h"
#include "engine/values/co.h"
#include "engine/values/ppo.h"
#include "engine/values/src.h"
#include "engine/view/vm.h"
#include "runtime/cfg_keys.h"
#include "runtime/err.h"
#include "runtime/fs.h"
#include "runtime/mem.h"
#include "runtime/ramdisk.h"
#include "tests/support/engine_env.h"
#include "tests/support/teq_ramdisk.h"
#include "tests/support/teq_writer.h"
#include "tests/support/teq_writer_records.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int32_t kMarker = 0x5A; // written after a record: the next byte read must be this one

// Fixture for the condition tests. Each test starts from a set-up engine, builds TEQ bytes with
// the writer, opens them as the one stream held here and hands that stream to the reader. The
// reader's version and error number live in the shared TeqIF state, so they are set before a read
// and put back afterwards.
class CondTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EE_setUpEngine();
        TeqIF_state()->teq_errno = 0;
        TeqIF_state()->editorVersion = 105;
    }
    void TearDown() override
    {
        // The stream is closed before the shared state is put back. Containers written by a test,
        // heap 1 and the configuration are cleared as well, so that no test sees what another one
        // left.
        closeStream();
        TeqIF_state()->teq_errno = 0;
        TeqIF_state()->editorVersion = 105;
        CO_resetAll();
        MU_clearHeap1();
        CFG_setDefaults();
    }

    // The bytes of b as a RAM-disk file opened for reading; the reader's version follows b.
    int32_t open(const TW_Buffer& b)
    {
        // Every buffer goes into the same file name, so the stream of the previous call is closed
        // before the file is written anew. A test may therefore call this in a loop without
        // closing anything itself.
        closeStream();
        EXPECT_TRUE(TW_ok(b)) << b.fault;
        stream_ = TW_openFromRamDisk("cond.bin", b.bytes.data(), b.bytes.size());
        EXPECT_GE(stream_, 0);
        // The operand layout depends on the version, so it has to match the buffer before the
        // first read. Clearing teq_errno keeps an error from an earlier, deliberately failing read
        // out of this one.
        TeqIF_state()->editorVersion = b.version;
        TeqIF_state()->teq_errno = 0;
        return stream_;
    }
    // Setting stream_ to -1 makes a second call do nothing, which is needed because both open()
    // and TearDown() call this whether or not a stream is open.
    void closeStream()
    {
        if (stream_ >= 0)
            FS_close(stream_);
        stream_ = -1;
    }

    // A node written by the writer (with the marker after it) and read back: the reader's answer;
    // on success the marker must follow.
    int readNode(int32_t version, const TW_Node& node, ConditionNode* out)
    {
        TW_Buffer b = TW_newPart(version);
        TW_conditionNode(b, node);
        TW_byte(b, kMarker);
        int32_t s = open(b);
        // Tests pass the same node in again for a second read. Zeroing it first means that nothing
        // checked afterwards can come from the earlier tree.
        std::memset(out, 0, sizeof(ConditionNode));
        int ok = COND_readNode(s, out);
        if (ok) {
            // Success alone would not show a reader that took one byte too few or too many; the
            // marker does. After a failure the stream stands somewhere inside the node, so the
            // position is not checked then.
            EXPECT_EQ(TeqIF_readByte(s), kMarker) << "the node was not read to its end";
        }
        return ok;
    }

    // Handle of the open RAM-disk file, or -1 when there is none.
    int32_t stream_ = -1;
};

// Builds a comparison of two literal texts. The names are borrowed, not copied, so the texts must
// outlive the result. Tests for other operand kinds start from this and then change leftKind.
Comparison literalComparison(int32_t code, const char* left, const char* right)
{
    Comparison c{};
    c.operatorCode = static_cast<int16_t>(code);
    c.leftKind = OB_KIND_STRING;
    c.rightKind = OB_KIND_STRING;
    c.leftName = const_cast<char*>(left);
    c.rightName = const_cast<char*>(right);
    return c;
}

// ---- Comparisons ----

struct CompareCase {
    int32_t code;
    const char* left;
    const char* right;
    bool expected;
};

TEST_F(CondTest, ComparisonCodesDecideOnTheOperandTexts)
{
    // Traced rows: code 4 with left "10" and right "9" asks whether 9 < 10 and holds, while code 6
    // asks whether right > left. The rows for 8 and 9 agree with bit tests: 0x0F & 6 is 6, the
    // whole right operand, so 8 holds, but 4 & 6 is only 4, so it fails; 4 & 2 is 0, so 9 holds,
    // and 6 & 2 is 2, so it fails.
    const CompareCase cases[] = {
        {0, "a", "b", true},
        {2, "a", "b", true},
        // 1 and 3: numbers when both are complete numbers, else the exact texts.
        {1, "1.0", "1", true},
        {1, "1.0a", "1.0a", true},
        {1, "abc", "ABC", false},
        {1, " 2", "2.000", true},
        {1, "1.0a", "1.0", false},
        {1, "", "", true},
        {3, "1.0", "1", false},
        {3, "abc", "ABC", true},
        // 4..7 compare the right operand with the left one.
        {4, "10", "9", true},
        {4, "9", "10", false},
        {4, "9", "9", false},
        {5, "9", "9", true},
        {5, "9", "10", false},
        {6, "9", "10", true},
        {6, "10", "9", false},
        {7, "10", "10", true},
        {7, "10", "9", false},
        {4, "abc", "-1", true},  // an unreadable real is 0
        {6, "12abc", "12.5", true}, // the leading number counts
        // 8..10 and 15, 16: unsigned 32-bit with base detection.
        {8, "0x0F", "6", true},
        {8, "4", "6", false},
        {8, "-1", "0xFFFFFFFF", true},        // '-' negates modulo 2^32
        {8, "0x1FFFFFFFF", "0x80000000", true}, // beyond 32 bits reads as 0xFFFFFFFF
        {9, "4", "2", true},
        {9, "6", "2", false},
        {10, "010", "8", true},               // leading 0: octal
        {10, "0x10", "16", true},
        {15, "08", "0", true},                // "08" reads as octal 0
        {15, "0", "1", false},
        {16, "0", "abc", false},
        {16, "0", "-0x1", true},
        // 11, 12: texts ignoring case.
        {11, "abc", "ABC", true},
        {11, "abc", "abd", false},
        {12, "abc", "ABC", false},
        {12, "abc", "ab", true},
        // 13: one whole decimal integer by syntax alone.
        {13, "12", "", true},
        {13, "  -12", "", true},
        {13, "+7", "", true},
        {13, "99999999999999999999", "", true},
        {13, "12.5", "", false},
        {13, "12x", "", false},
        {13, "12 ", "", false},
        {13, "", "", false},
        {13, "-", "", false},
        // 14: one real number and nothing more.
        {14, "12.5", "", true},
        {14, " 1e3", "", true},
        {14, "12", "", true},
        {14, "12.5x", "", false},
        {14, "", "", false},
        // Unknown codes are never true.
        {17, "a", "a", false},
        {-1, "a", "a", false},
    };
    for (const CompareCase& c : cases) {
        // Codes 13 and 14 are given an empty right text, since the left operand alone decides
        // them.
        Comparison cmp = literalComparison(c.code, c.left, c.right);
        EXPECT_EQ(COND_compare(&cmp) != 0, c.expected)
            << "code " << c.code << " L \"" << c.left << "\" R \"" << c.right << "\"";
    }
}

TEST_F(CondTest, OperandReadingsFollowTheirRules)
{
    struct UnsignedCase {
        const char* text;
        uint32_t value;
    };
    // The value is limited to 32 bits and a minus sign negates modulo 2^32: "-0x10" gives 2^32 -
    // 16 = 0xFFFFFFF0. The limit wins over the sign, so "-4294967296" stays 0xFFFFFFFF, where
    // negating the limited value would have given 1. Reading stops at the first character that
    // does not fit the base, so "08" is octal 0 and "12abc" is 12.
    const UnsignedCase unsignedCases[] = {
        {"0", 0u},           {"42", 42u},         {"  0x1f", 31u},        {"0X1F", 31u},
        {"017", 15u},        {"08", 0u},          {"-1", 0xFFFFFFFFu},    {"-0x10", 0xFFFFFFF0u},
        {"+5", 5u},          {"4294967295", 0xFFFFFFFFu},                  {"4294967296", 0xFFFFFFFFu},
        {"-4294967296", 0xFFFFFFFFu},             {"99999999999999999999999", 0xFFFFFFFFu},
        {"0x", 0u},          {"abc", 0u},         {"", 0u},               {"12abc", 12u},
    };
    for (const UnsignedCase& c : unsignedCases)
        EXPECT_EQ(COND_toUnsigned(c.text), c.value) << "\"" << c.text << "\"";
    // A null text reads as 0, just like the empty one.
    EXPECT_EQ(COND_toUnsigned(nullptr), 0u);

    struct RealCase {
        const char* text;
        double value;
    };
    // The longest leading number counts and a text without one is 0. Hexadecimal is accepted, and
    // a value too small for a double becomes 0. Each expected value has an exact binary form, so
    // the plain equality check below is enough.
    const RealCase realCases[] = {
        {"1.5", 1.5}, {"  -2.25", -2.25}, {"+3", 3.0}, {"12abc", 12.0}, {".5", 0.5},
        {"1e3", 1000.0}, {"0x10", 16.0}, {"abc", 0.0}, {"", 0.0}, {"--1", 0.0}, {"1e-999", 0.0},
    };
    // The readings do not depend on the C library's locale: a comma-decimal locale changes nothing.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // The returned pointer belongs to the C library and a later setlocale call may overwrite its
    // text, so the name is copied before the locale is changed.
    std::string saved = previous ? previous : "C";
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    for (const RealCase& c : realCases)
        EXPECT_EQ(COND_toReal(c.text), c.value) << "\"" << c.text << "\"";
    // Too large a number becomes infinity, whereas too small a one ("1e-999" above) becomes 0.
    EXPECT_TRUE(std::isinf(COND_toReal("1e999")));
    EXPECT_TRUE(COND_isWholeReal("1.5"));
    // The locale applies to the whole process, so it is put back for the tests that run after this
    // one.
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST_F(CondTest, FileOperandsAreReadAsTextAndColoursCompareEmpty)
{
    // A FILE operand has no direct text: both operands are read into buffers instead.
    int h = RA_open("value.txt", "w");
    ASSERT_GE(h, 0);
    ASSERT_EQ(RA_write(h, "42", 2), 2);
    // The file is closed before COND_compare reads it by its name.
    RA_close(h);
    // The left name is the file's name, not its content. Code 1 holds against "42" and fails
    // against "41", which shows that the content was compared.
    Comparison c = literalComparison(1, "value.txt", "42");
    c.leftKind = OB_KIND_FILE;
    EXPECT_TRUE(COND_compare(&c));
    c.rightName = const_cast<char*>("41");
    EXPECT_FALSE(COND_compare(&c));

    // An operand without a text (COLOR, FONT) is the empty text.
    Comparison colour = literalComparison(1, nullptr, "");
    // The left name is null here. Under code 1 it equals "" and differs from "x", so a missing
    // text must be handled without being dereferenced.
    colour.leftKind = OB_KIND_COLOR;
    EXPECT_TRUE(COND_compare(&colour));
    colour.rightName = const_cast<char*>("x");
    EXPECT_FALSE(COND_compare(&colour));
}

// Replacement for the process value service: whatever name is asked for, the value is empty.
const char* emptyPpoValue(const char*)
{
    return "";
}

TEST_F(CondTest, AnEmptyProcessValueIsEmptyOnceValuesAreUpdated)
{
    // Starts from a copy of the current services, so that only ppoGetValue differs from what the
    // engine normally uses.
    SrcServices services = *SRC_services();
    services.ppoGetValue = emptyPpoValue;
    SRC_setServices(&services);
    // "0" tells the two readings apart: if the empty value counted as the number 0, code 1 would
    // hold. An empty text is not a complete number, so the exact texts are compared and "" differs
    // from "0".
    Comparison c = literalComparison(1, "pv", "0");
    c.leftKind = OB_KIND_PPO;
    EXPECT_EQ(PPO_isUpdated(), 1);
    EXPECT_FALSE(COND_compare(&c));
    c.rightName = const_cast<char*>("");
    EXPECT_TRUE(COND_compare(&c));
    SRC_setServices(nullptr);
}

TEST_F(CondTest, ContainerTestComparesTheContainerWithTheLiteral)
{
    ConditionNode node{};
    ASSERT_EQ(COND_makeCoTest(&node, 4, "MSG_COUNT_T", "0"), 1);
    ASSERT_EQ(node.testA.kind, COND_TEST_COMPARISON);
    EXPECT_EQ(node.testA.comparison->leftKind, OB_KIND_CO);
    EXPECT_EQ(node.testA.comparison->rightKind, OB_KIND_STRING);
    // The node stores the container's name, and the value is fetched at evaluation, so one node
    // follows later writes. Code 4 asks whether right < left: 0 < 3 holds, and after the second
    // write 0 < 0 does not.
    ASSERT_EQ(CO_writeValue("MSG_COUNT_T", "3"), 1);
    EXPECT_TRUE(COND_evaluate(&node));
    ASSERT_EQ(CO_writeValue("MSG_COUNT_T", "0"), 1);
    EXPECT_FALSE(COND_evaluate(&node));
}

// ---- Nodes ----

TEST_F(CondTest, NodeTypesCombineTheirTests)
{
    const int32_t kFalseKind = 7; // a test kind without meaning: false
    struct NodeCase {
        int32_t type;
        bool a;
        bool b;
        bool expected;
    };
    // Type 0 follows test A and type 3 negates it, both ignoring B; type 4 is true even with two
    // false tests. Type 8 holds when both tests agree, and type 6 when neither holds. Types
    // outside the known range, here 9 and -1, are false even when both tests are true.
    const NodeCase cases[] = {
        {0, true, false, true},   {0, false, true, false},  {3, true, true, false},
        {3, false, true, true},   {4, false, false, true},  {1, true, true, true},
        {1, true, false, false},  {2, false, true, true},   {2, false, false, false},
        {5, true, false, true},   {5, true, true, false},   {6, false, false, true},
        {6, true, false, false},  {7, true, true, false},   {7, true, false, true},
        {8, true, true, true},    {8, false, false, true},  {8, true, false, false},
        {9, true, true, false},   {-1, true, true, false},
    };
    for (const NodeCase& c : cases) {
        ConditionNode n{};
        n.type = c.type;
        n.testA.kind = c.a ? COND_TEST_TRUE : kFalseKind;
        n.testB.kind = c.b ? COND_TEST_TRUE : kFalseKind;
        EXPECT_EQ(COND_evaluate(&n) != 0, c.expected) << "type " << c.type << " a " << c.a << " b " << c.b;
    }

    // A zeroed node (a record without condition) is true; so is the built always-true node.
    ConditionNode zero{};
    // This works because type 0 looks at test A only and a zeroed test kind counts as true.
    EXPECT_TRUE(COND_evaluate(&zero));
    EXPECT_TRUE(COND_isAlwaysTrue(&zero));
    ConditionNode yes{};
    COND_makeTrue(&yes);
    EXPECT_TRUE(COND_isAlwaysTrue(&yes));
    // The nodes built here only point at cmp and at each other, so all of them have to stay in
    // scope until the last evaluation.
    Comparison cmp = literalComparison(1, "a", "b");
    ConditionNode nested{};
    nested.testA.kind = COND_TEST_COMPARISON;
    nested.testA.comparison = &cmp;
    EXPECT_FALSE(COND_isAlwaysTrue(&nested));
    EXPECT_FALSE(COND_evaluate(&nested));
    ConditionNode outer{};
    outer.type = COND_NODE_NOT;
    outer.testA.kind = COND_TEST_NODE;
    outer.testA.node = &nested;
    EXPECT_TRUE(COND_evaluate(&outer));
}

// ---- Reading ----

TEST_F(CondTest, TreeReadFromTheStreamEvaluates)
{
    // ("auto" = "auto") AND NOT (10 > 4): code 6 holds when R > L
    TW_Node inner =
        TW_makeNode(TW_NODE_NOT, {TW_testOf(TW_makeComparison(6, TW_makeOperand(TW_KIND_STRING, "4"),
                                                              TW_makeOperand(TW_KIND_STRING, "10")))});
    TW_Node root = TW_makeNode(
        TW_NODE_AND, {TW_testOf(TW_makeComparison(1, TW_makeOperand(TW_KIND_STRING, "auto"),
                                                  TW_makeOperand(TW_KIND_STRING, "auto"))),
                      TW_testOf(inner)});
    ConditionNode node{};
    ASSERT_EQ(readNode(105, root, &node), 1);
    EXPECT_EQ(node.type, COND_NODE_AND);
    // A fatal check, because the next lines dereference the comparison pointer, which is only
    // meaningful for this test kind. The check on testB below does the same for the node pointer.
    ASSERT_EQ(node.testA.kind, COND_TEST_COMPARISON);
    EXPECT_EQ(node.testA.comparison->operatorCode, 1);
    EXPECT_STREQ(node.testA.comparison->leftName, "auto");
    ASSERT_EQ(node.testB.kind, COND_TEST_NODE);
    EXPECT_EQ(node.testB.node->type, COND_NODE_NOT);
    EXPECT_FALSE(COND_evaluate(&node)); // 10 > 4 holds, so NOT is false

    // Now left is 40 and right is 10: 10 > 40 fails, NOT turns that into true, and the AND holds
    // together with "auto" = "auto".
    root.tests[1] = TW_testOf(TW_makeNode(TW_NODE_NOT, {TW_testOf(TW_makeComparison(
        6, TW_makeOperand(TW_KIND_STRING, "40"), TW_makeOperand(TW_KIND_STRING, "10")))}));
    ASSERT_EQ(readNode(105, root, &node), 1);
    EXPECT_TRUE(COND_evaluate(&node));
}

TEST_F(CondTest, NodeFlagsDecideHowManyTestsFollow)
{
    const TW_Test yes = TW_testTrue();
    TW_Test no;
    no.kind = 9; // reads as kind 0, nothing more
    struct FlagCase {
        const char* what;
        int32_t flags;
        int32_t type;
        std::vector<TW_Test> tests;
    };
    // In these rows, even flags (0 and 2) give two tests whatever the type, while odd flags (3 and
    // 5) let the type decide: none for 4, one for 0 and 3, two for 7 and 9. The marker check in
    // readNode proves the count, since one test too many or too few would shift the next byte.
    const FlagCase cases[] = {
        {"flags 2 read two tests even for type 4", 2, TW_NODE_TRUE, {yes, no}},
        {"flags 0 read two tests for type 0", 0, TW_NODE_A, {yes, yes}},
        {"flags 3: type 4 reads none", 3, TW_NODE_TRUE, {}},
        {"flags 3: type 0 reads one", 3, TW_NODE_A, {yes}},
        {"flags 3: type 3 reads one", 3, TW_NODE_NOT, {no}},
        {"flags 3: type 7 reads two", 3, TW_NODE_NAND, {yes, no}},
        {"flags 5: type 9 reads two", 5, 9, {yes, yes}},
    };
    for (const FlagCase& c : cases) {
        TW_Node n = TW_makeNode(c.type, c.tests);
        // Replaces the flags that TW_makeNode chose, so that a row can pair a type with a test
        // count that does not normally go with it.
        n.flags = c.flags;
        ConditionNode node{};
        EXPECT_EQ(readNode(105, n, &node), 1) << c.what;
        EXPECT_EQ(node.type, c.type) << c.what;
    }
}

TEST_F(CondTest, OperandLayoutsOfOldAndNewFiles)
{
    struct LayoutCase {
        const char* what;
        int32_t version;
        TW_Operand left;
        TW_Operand right;
        int32_t leftKind;
        const char* leftName; // null: none kept
        int32_t rightKind;
        const char* rightName;
    };
    TW_Operand colour = TW_makeOperand(TW_KIND_COLOR, "");
    colour.color = {1, 2, 3};
    TW_Operand font = TW_makeOperand(TW_KIND_FONT, "");
    font.font = TW_makeTextItem("Arial");
    TW_Operand extra104 = TW_makeOperand(TW_KIND_CO, "level");
    // This value fills all four bytes, so a reader that took fewer than 32 bits in version 104
    // would miss the marker. The 300 used below for the var-int form is too large for a single
    // byte.
    extra104.extra = 0x12345678;
    TW_Operand extra105 = extra104;
    extra105.extra = 300;
    TW_Operand withExt = TW_makeOperand(TW_KIND_STRING, "x");
    withExt.ext = TW_ExtBlock{{7, "abc"}};
    TW_Operand oldText = TW_makeOperand(TW_KIND_CO, "old name");
    // The byte that precedes the text in the old layout. It must be skipped, as the expected name
    // and kind show.
    oldText.oldLead = 0xEE;
    const LayoutCase cases[] = {
        {"version 99: byte, text, kind", 99, oldText, TW_makeOperand(TW_KIND_STRING, "7"), TW_KIND_CO,
         "old name", TW_KIND_STRING, "7"},
        {"version 105 texts", 105, TW_makeOperand(TW_KIND_CO, "a"), TW_makeOperand(TW_KIND_STRING, "b"),
         TW_KIND_CO, "a", TW_KIND_STRING, "b"},
        {"version 100 kind 0 keeps its text", 100, TW_makeOperand(TW_KIND_UNDEFINED, "u"),
         TW_makeOperand(TW_KIND_STRING, ""), TW_KIND_UNDEFINED, "u", TW_KIND_STRING, ""},
        {"colour bytes are dropped", 105, colour, TW_makeOperand(TW_KIND_STRING, "s"), TW_KIND_COLOR,
         nullptr, TW_KIND_STRING, "s"},
        {"a font item is skipped", 105, font, TW_makeOperand(TW_KIND_STRING, "s"), TW_KIND_FONT, nullptr,
         TW_KIND_STRING, "s"},
        {"old font item in version 104", 104, font, TW_makeOperand(TW_KIND_STRING, "s"), TW_KIND_FONT,
         nullptr, TW_KIND_STRING, "s"},
        {"version 104 extra value: 32 bits", 104, extra104, TW_makeOperand(TW_KIND_STRING, "s"),
         TW_KIND_CO, "level", TW_KIND_STRING, "s"},
        {"version 105 extra value: var-int", 105, TW_makeOperand(TW_KIND_STRING, "s"), extra105,
         TW_KIND_STRING, "s", TW_KIND_CO, "level"},
        {"version 103 extra value: var-int", 103, extra105, TW_makeOperand(TW_KIND_STRING, "s"),
         TW_KIND_CO, "level", TW_KIND_STRING, "s"},
        {"extension block after the operand flags", 105, withExt, withExt, TW_KIND_STRING, "x",
         TW_KIND_STRING, "x"},
    };
    for (const LayoutCase& c : cases) {
        TW_Comparison cmp = TW_makeComparison(11, c.left, c.right);
        cmp.ext = TW_ExtBlock{{3, "zz"}};
        TW_Buffer b = TW_newPart(c.version);
        TW_comparison(b, cmp);
        TW_byte(b, kMarker);
        int32_t s = open(b);
        Comparison out{};
        // Fatal, because the names are compared next. The marker then shows that extra values,
        // colours, font items and extension blocks were passed over exactly, even though the
        // comparison keeps none of them.
        ASSERT_EQ(COND_readComparison(s, &out), 1) << c.what;
        EXPECT_EQ(TeqIF_readByte(s), kMarker) << c.what;
        EXPECT_EQ(out.operatorCode, 11) << c.what;
        EXPECT_EQ(out.leftKind, c.leftKind) << c.what;
        EXPECT_EQ(out.rightKind, c.rightKind) << c.what;
        if (c.leftName) {
            EXPECT_STREQ(out.leftName, c.leftName) << c.what;
        } else {
            // No text and an empty text are different results: colour and font operands keep a
            // null name, while an empty STRING operand keeps "".
            EXPECT_EQ(out.leftName, nullptr) << c.what;
        }
        if (c.rightName) {
            EXPECT_STREQ(out.rightName, c.rightName) << c.what;
        } else {
            EXPECT_EQ(out.rightName, nullptr) << c.what;
        }
    }
}

TEST_F(CondTest, HandWrittenVersion104BytesAndTheWriterAgree)
{
    // flags, code 11; left: flags, kind CO with the extra flag, "lv", extra 300 as 32 bits; right:
    // flags with an extension block (one record, id 3, "z"), kind COLOR and its three bytes.
    const char* hex = "00 0B 00 85 00 02 6C 76 00 00 01 2C 40 01 03 01 7A 0B 01 02 03";
    TW_Operand left = TW_makeOperand(TW_KIND_CO, "lv");
    left.extra = 300;
    TW_Operand right = TW_makeOperand(TW_KIND_COLOR, "");
    right.color = {1, 2, 3};
    right.ext = TW_ExtBlock{{3, "z"}};
    TW_Buffer written = TW_newPart(104);
    TW_comparison(written, TW_makeComparison(11, left, right));
    // Writer and reader are each checked against the same hand-written bytes. Tested only against
    // each other, they could share one wrong idea of the layout and still agree.
    EXPECT_EQ(TW_hex(written), hex);

    TW_Buffer b = TW_newPart(104);
    TW_hexBytes(b, hex);
    TW_byte(b, kMarker);
    int32_t s = open(b);
    Comparison out{};
    ASSERT_EQ(COND_readComparison(s, &out), 1);
    EXPECT_EQ(TeqIF_readByte(s), kMarker);
    EXPECT_EQ(out.operatorCode, 11);
    EXPECT_EQ(out.leftKind, OB_KIND_CO);
    EXPECT_STREQ(out.leftName, "lv");
    EXPECT_EQ(out.rightKind, OB_KIND_COLOR);
    EXPECT_EQ(out.rightName, nullptr);
}

TEST_F(CondTest, SingleComparisonBecomesATypeZeroNode)
{
    TW_Buffer b = TW_newPart(105);
    TW_comparison(
        b, TW_makeComparison(13, TW_makeOperand(TW_KIND_STRING, "12"), TW_makeOperand(TW_KIND_STRING, "")));
    TW_byte(b, kMarker);
    int32_t s = open(b);
    ConditionNode node{};
    // The stream holds a bare comparison without a node around it, so COND_readSingle supplies the
    // node: the comparison becomes test A, and test B stays true and is ignored by type 0. Code 13
    // then holds because "12" is a whole integer.
    ASSERT_EQ(COND_readSingle(s, &node), 1);
    EXPECT_EQ(TeqIF_readByte(s), kMarker);
    EXPECT_EQ(node.type, COND_NODE_A);
    ASSERT_EQ(node.testA.kind, COND_TEST_COMPARISON);
    EXPECT_EQ(node.testB.kind, COND_TEST_TRUE);
    EXPECT_TRUE(COND_evaluate(&node));
}

TEST_F(CondTest, ExtensionBlocksAreSkippedAndBadOnesFail)
{
    TW_Comparison cmp =
        TW_makeComparison(1, TW_makeOperand(TW_KIND_STRING, "a"), TW_makeOperand(TW_KIND_STRING, "a"));
    TW_Test test = TW_testOf(cmp);
    // A record with an empty text is valid; only the id 0 used further down makes a block fail.
    // Blocks on the node and on its test are both covered.
    test.ext = TW_ExtBlock{{1, "test"}, {2, ""}};
    TW_Node node = TW_makeNode(TW_NODE_A, {test});
    node.ext = TW_ExtBlock{{5, "node data"}};
    ConditionNode out{};
    ASSERT_EQ(readNode(105, node, &out), 1);
    EXPECT_TRUE(COND_evaluate(&out));

    // A record id 0 ends the block with a failure, and the node with it.
    node.ext = TW_ExtBlock{{0, ""}};
    EXPECT_EQ(readNode(105, node, &out), 0);
}

TEST_F(CondTest, EveryTruncationOfATreeFails)
{
    TW_Operand extra = TW_makeOperand(TW_KIND_CO, "c");
    extra.extra = 5000;
    TW_Operand colour = TW_makeOperand(TW_KIND_COLOR, "");
    // The tree has a comparison with an extra value and a colour in the first test and a nested
    // node in the second, so the cuts below fall into each of these parts.
    TW_Node root = TW_makeNode(
        TW_NODE_OR, {TW_testOf(TW_makeComparison(1, extra, colour)),
                     TW_testOf(TW_makeNode(TW_NODE_A, {TW_testOf(TW_makeComparison(
                                                          4, TW_makeOperand(TW_KIND_STRING, "abc"),
                                                          TW_makeOperand(TW_KIND_STRING, "d")))}))});
    for (int32_t version : {105, 104, 99}) {
        TW_Buffer full = TW_newPart(version);
        // Version 99 operands consist of a byte, a text and a kind, so the extra value and the
        // colour are taken out. The change to root is permanent, which is why 99 has to be the
        // last version in the list.
        if (version < 100) {
            root.tests[0].comparison.left.extra.reset();
            root.tests[0].comparison.right = TW_makeOperand(TW_KIND_STRING, "x");
        }
        TW_conditionNode(full, root);
        ASSERT_TRUE(TW_ok(full)) << full.fault;
        ConditionNode out{};
        {
            int32_t s = open(full);
            // The whole tree must read first; otherwise the failures below could come from bad
            // bytes instead of the missing end.
            ASSERT_EQ(COND_readNode(s, &out), 1) << "version " << version;
        }
        // Runs from an empty file up to one that lacks just the last byte. The full length is left
        // out because it reads successfully.
        for (size_t cut = 0; cut < full.bytes.size(); cut++) {
            TW_Buffer part = TW_newPart(version);
            TW_append(part, std::span<const uint8_t>(full.bytes.data(), cut));
            int32_t s = open(part);
            EXPECT_EQ(COND_readNode(s, &out), 0)
                << "version " << version << ", cut after " << cut << " bytes";
            // A cut read may have allocated part of the tree already. Clearing the heap each time
            // keeps this from piling up over the loop; out must not be evaluated afterwards.
            MU_clearHeap1();
        }
    }
}

TEST_F(CondTest, TreesDeeperThan64NodesFailTheRead)
{
    const TW_Comparison leaf =
        TW_makeComparison(1, TW_makeOperand(TW_KIND_STRING, "1"), TW_makeOperand(TW_KIND_STRING, "1"));
    ConditionNode out{};
    // Tests both sides of the limit: COND_MAX_DEPTH nested nodes still read and evaluate, and one
    // more fails the whole read.
    ASSERT_EQ(readNode(105, TW_makeNestedNode(COND_MAX_DEPTH, leaf), &out), 1);
    EXPECT_TRUE(COND_evaluate(&out));
    EXPECT_EQ(readNode(105, TW_makeNestedNode(COND_MAX_DEPTH + 1, leaf), &out), 0);
    // Far deeper trees fail the same way, without reading them to their end.
    EXPECT_EQ(readNode(105, TW_makeNestedNode(5000, leaf), &out), 0);
}

} // namespace
