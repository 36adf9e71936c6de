// TEQ page writer, painter records and condition trees: the bytes that the painter-record and
// condition readers take, written from readable records over the TW_Buffer API of teq_writer.h.
//
// Every writer picks the codings of the buffer's version: counts as single bytes up to version 104
// and var-ints after it, the old operand and value-reference layouts below version 100, the extra
// value of an operand as a 32-bit integer in version 104 and a var-int otherwise. A value that cannot
// be coded as asked refuses the call (TW_ok turns false), as in teq_writer.h.
//
// Example: a release action that writes "1" into the container "run" while "mode" holds "auto".
//
//     TW_Action a = TW_makeAction(TW_TRIGGER_RELEASE, 2, TW_makeTextParam(0, TW_KIND_CO, "run"),
//                                 TW_makeTextParam(0, TW_KIND_STRING, "1"));
//     a.comparison = TW_makeComparison(1, TW_makeOperand(TW_KIND_CO, "mode"),
//                                      TW_makeOperand(TW_KIND_STRING, "auto"));
//     TW_PainterRecord rec;
//     rec.actions.push_back(a);
//     TW_Buffer body = TW_newPart(105);
//     TW_painterRecord(body, rec);
#pragma once

#include "tests/support/teq_writer.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Triggers of an action.
enum : int32_t {
    TW_TRIGGER_PRESS = 0,
    TW_TRIGGER_RELEASE = 1,
    TW_TRIGGER_DRAW = 2,
    TW_TRIGGER_SELECTION = 3,
    TW_TRIGGER_APP_FOCUS_GAINED = 4,
    TW_TRIGGER_APP_FOCUS_LOST = 5,
};

// Node types and test kinds of a condition tree.
enum : int32_t {
    TW_NODE_A = 0,
    TW_NODE_AND = 1,
    TW_NODE_OR = 2,
    TW_NODE_NOT = 3,
    TW_NODE_TRUE = 4,
    TW_NODE_XOR = 5,
    TW_NODE_NOR = 6,
    TW_NODE_NAND = 7,
    TW_NODE_XNOR = 8,
};
enum : int32_t {
    TW_TEST_TRUE = 0,
    TW_TEST_COMPARISON = 1,
    TW_TEST_NODE = 2,
};

// ---------------------------------------------------------------------------------------------------
// Condition trees

// One operand of a comparison. Files below version 100: a byte (`oldLead`), the text with a two-byte
// length, the kind byte. Newer files: var-int flags (0x40 set when `ext` is given), the kind byte
// (0x80 set when `extra` is given), then three colour bytes (COLOR), a text item (FONT) or the text as
// a UTF string (every other kind), then the extra value.
struct TW_Operand {
    int32_t kind = TW_KIND_STRING;   // 0..127
    std::string text;
    TW_Rgb color;                    // kind COLOR
    TW_TextItem font;                // kind FONT
    int32_t flags = 0;               // further flag bits of newer files
    std::optional<TW_ExtBlock> ext;  // newer files: extension block after the flags
    std::optional<int32_t> extra;    // newer files: extra value after the operand
    int32_t oldLead = 0;             // below version 100: the byte before the text (0..255)
};

struct TW_Comparison {
    int32_t op = 1;                  // comparison code
    TW_Operand left;
    TW_Operand right;
    int32_t flags = 0;               // further flag bits; 0x40 follows `ext`
    std::optional<TW_ExtBlock> ext;
};

struct TW_Node;

// A test: kind 1 writes `comparison`, kind 2 writes `node`; other kinds write nothing more.
struct TW_Test {
    int32_t kind = TW_TEST_TRUE;
    TW_Comparison comparison;
    std::shared_ptr<TW_Node> node;
    int32_t flags = 0;
    std::optional<TW_ExtBlock> ext;
};

// A node: its flags, type and the tests listed, written as they stand. With flags below 3 the reader
// takes two tests whatever the type; from 3 on, none for type 4, one for types 0 and 3, else two.
struct TW_Node {
    int32_t flags = 3;
    int32_t type = TW_NODE_A;
    std::vector<TW_Test> tests;
    std::optional<TW_ExtBlock> ext;
};

TW_Operand TW_makeOperand(int32_t kind, std::string_view text);
TW_Comparison TW_makeComparison(int32_t op, const TW_Operand& left, const TW_Operand& right);
TW_Test TW_testTrue();
TW_Test TW_testOf(const TW_Comparison& comparison);
TW_Test TW_testOf(const TW_Node& node);
// A node with flags 3 and the tests its type reads.
TW_Node TW_makeNode(int32_t type, std::vector<TW_Test> tests = {});
// A chain of `depth` nodes of type 0, each holding the next through a kind-2 test; the innermost
// holds the comparison.
TW_Node TW_makeNestedNode(int32_t depth, const TW_Comparison& innermost);

int32_t TW_operand(TW_Buffer& b, const TW_Operand& operand);
int32_t TW_comparison(TW_Buffer& b, const TW_Comparison& comparison);
int32_t TW_conditionTest(TW_Buffer& b, const TW_Test& test);
int32_t TW_conditionNode(TW_Buffer& b, const TW_Node& node);

// ---------------------------------------------------------------------------------------------------
// Painter records

// A value reference of an action or rule: a parameter record (TW_param) from version 100, else the
// old layout (a byte `oldLead`, the name with a two-byte length, the kind byte).
struct TW_ValueRef {
    TW_Param param;
    int32_t oldLead = 0;
};

// The condition of an action or rule follows from its record flags: 0 none, 1 one comparison, any
// other value a tree. With `flags` unset the writer takes 0, 1 or 2 from what is given (`comparison`
// before `node`); 0x40 is added when `ext` is given, and then the record must carry a `node` (the
// reader takes a tree for flags 0x40 and 0x41 as well), else the call is refused.
struct TW_Action {
    std::optional<int32_t> flags;
    std::optional<TW_ExtBlock> ext;
    int32_t trigger = TW_TRIGGER_RELEASE;
    int32_t type = 2;
    TW_ValueRef target;
    TW_ValueRef source;
    std::vector<TW_Param> extras;
    int32_t extraLead = 0;           // version 104 and older: the byte before the extra count
    std::optional<TW_Comparison> comparison;
    std::optional<TW_Node> node;
};

struct TW_Repaint {
    std::optional<int32_t> flags;
    std::optional<TW_ExtBlock> ext;
    int32_t code = 1;
    TW_ValueRef value;
    std::optional<TW_Comparison> comparison;
    std::optional<TW_Node> node;
};

struct TW_FunctionKey {
    std::string name;
    int32_t flags = 0;               // 0x40 follows `ext`
    std::optional<TW_ExtBlock> ext;
};

// A painter record. `flags` carries the painter kind in its low 6 bits; 0x40 (an extension block in
// files above version 104) is set when `ext` is given. Records with flags below 5 have a filler byte
// before each count. Versions up to 103 carry a skipped UTF string (`oldName`); the ignored value is
// a 32-bit integer up to version 104, else a var-int. The counts are the lists' sizes unless given.
struct TW_PainterRecord {
    int32_t flags = 8;
    std::string oldName;
    int32_t ignored = 0;
    std::optional<TW_ExtBlock> ext;
    int32_t filler = 0;              // the filler bytes' value (0..255)
    std::vector<TW_Action> actions;
    std::vector<TW_Repaint> repaints;
    std::vector<TW_FunctionKey> fkeys;
    std::optional<int32_t> actionCount;
    std::optional<int32_t> repaintCount;
    std::optional<int32_t> fkeyCount;
};

TW_ValueRef TW_makeValueRef(int32_t kind, std::string_view name);
TW_Action TW_makeAction(int32_t trigger, int32_t type, const TW_Param& target, const TW_Param& source);
TW_Repaint TW_makeRepaint(int32_t code, const TW_Param& value);

int32_t TW_valueRef(TW_Buffer& b, const TW_ValueRef& ref);
int32_t TW_action(TW_Buffer& b, const TW_Action& action);
int32_t TW_repaint(TW_Buffer& b, const TW_Repaint& rule);
int32_t TW_functionKey(TW_Buffer& b, const TW_FunctionKey& key);
int32_t TW_painterRecord(TW_Buffer& b, const TW_PainterRecord& record);
