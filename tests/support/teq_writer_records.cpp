// TEQ page writer, painter records and condition trees.
#include "tests/support/teq_writer_records.h"

namespace {

// Turns condition trees and painter records into bytes, using the codings of the buffer's version.
// The make functions only build values in memory; the writers then walk them from the outside in,
// a painter record calling the action, repaint and key writers, and these the condition writers.
// Flags go ahead of the content they announce, so they are worked out from the optional fields
// before anything else is written. After a refusal a writer may carry on, since the fault counter
// in the buffer makes each enclosing writer drop its bytes when it finishes.
struct RecMark {
    size_t size;
    int32_t faults;
};

RecMark rec_mark(const TW_Buffer& b)
{
    return RecMark{b.bytes.size(), b.faults};
}

// A refused call takes back what it wrote.
int32_t rec_done(TW_Buffer& b, RecMark m)
{
    // Any refusal since the mark counts, however deep it happened. If the right operand of a
    // comparison fails, it removes its own bytes first, then the comparison removes its flags,
    // code and left operand.
    if (b.faults == m.faults)
        return 1;
    b.bytes.resize(m.size);
    return -1;
}

int32_t rec_refuse(TW_Buffer& b, const std::string& why)
{
    if (b.faults == 0)
        b.fault = why;
    ++b.faults;
    return -1;
}

bool rec_in(int32_t value, int32_t low, int32_t high)
{
    return value >= low && value <= high;
}

std::string rec_num(int32_t value)
{
    return std::to_string(value);
}

// Record flags with the extension block they announce.
void rec_flags(TW_Buffer& b, int32_t flags, const std::optional<TW_ExtBlock>& ext)
{
    // Setting the bit and writing the block in one place keeps them together: flags 3 with a block
    // go out as 0x43, followed at once by the block. A 0x40 already in `flags` without a block is
    // written as given.
    TW_varInt(b, ext ? flags | 0x40 : flags);
    if (ext)
        TW_extBlock(b, *ext);
}

// A count of the painter record: one byte up to version 104, else a var-int.
void rec_count(TW_Buffer& b, int32_t count, const char* what)
{
    if (b.version <= 104) {
        // A count of 255 still fits up to version 104, while 256 is refused there and accepted
        // from 105. The refusal writes no byte; the caller's rec_done clears the rest.
        if (!rec_in(count, 0, 255))
            rec_refuse(b, std::string(what) + " count " + rec_num(count) + " does not fit one byte");
        else
            TW_byte(b, count);
    } else {
        TW_varInt(b, count);
    }
}

// The record flags of an action or rule. The reader takes a tree for every flags value but 0 and 1,
// so a record with an extension block (0x40) must carry a tree unless its flags are given.
int32_t rec_conditionFlags(TW_Buffer& b, const std::optional<int32_t>& flags,
                           const std::optional<TW_ExtBlock>& ext, const std::optional<TW_Comparison>& c,
                           const std::optional<TW_Node>& n)
{
    // Given flags are returned before the check below, so a test can combine flags and content
    // freely.
    if (flags)
        return *flags;
    if (ext && !n)
        rec_refuse(b, "a record with an extension block carries a condition tree");
    // A comparison goes before a node, in the same order as in rec_condition. The two must stay in
    // step, or the flags would announce one form and the bytes hold the other.
    if (c)
        return 1;
    return n ? 2 : 0;
}

// Looks only at which fields are filled, not at the flags written earlier. With neither field set
// it adds nothing, which matches flags 0.
void rec_condition(TW_Buffer& b, const std::optional<TW_Comparison>& c, const std::optional<TW_Node>& n)
{
    if (c)
        TW_comparison(b, *c);
    else if (n)
        TW_conditionNode(b, *n);
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Condition trees

TW_Operand TW_makeOperand(int32_t kind, std::string_view text)
{
    TW_Operand o;
    o.kind = kind;
    o.text = std::string(text);
    return o;
}

TW_Comparison TW_makeComparison(int32_t op, const TW_Operand& left, const TW_Operand& right)
{
    TW_Comparison c;
    c.op = op;
    c.left = left;
    c.right = right;
    return c;
}

TW_Test TW_testTrue()
{
    return TW_Test{};
}

TW_Test TW_testOf(const TW_Comparison& comparison)
{
    TW_Test t;
    t.kind = TW_TEST_COMPARISON;
    t.comparison = comparison;
    return t;
}

TW_Test TW_testOf(const TW_Node& node)
{
    TW_Test t;
    t.kind = TW_TEST_NODE;
    // The node is copied, so later changes to the argument do not reach the test. The pointer is
    // needed because a node holds tests by value and a test cannot in turn hold a node by value.
    // Copies of the test share this one node.
    t.node = std::make_shared<TW_Node>(node);
    return t;
}

// The number of tests is not compared with the type; a list that does not suit the type is stored
// and later written as it is.
TW_Node TW_makeNode(int32_t type, std::vector<TW_Test> tests)
{
    TW_Node n;
    n.type = type;
    n.tests = std::move(tests);
    return n;
}

TW_Node TW_makeNestedNode(int32_t depth, const TW_Comparison& innermost)
{
    // Built from the inside out. Depth 3 starts with the node around the comparison and wraps it
    // twice, at levels 1 and 2. A depth of 1 or less gives the single innermost node.
    TW_Node node = TW_makeNode(TW_NODE_A, {TW_testOf(innermost)});
    for (int32_t level = 1; level < depth; level++)
        node = TW_makeNode(TW_NODE_A, {TW_testOf(node)});
    return node;
}

int32_t TW_operand(TW_Buffer& b, const TW_Operand& operand)
{
    // The kind must fit seven bits, as 0x80 of the same byte announces the extra value. Nothing
    // has been written yet, so no mark is needed.
    if (!rec_in(operand.kind, 0, 0x7F))
        return rec_refuse(b, "operand kind " + rec_num(operand.kind) + " outside 0..127");
    const RecMark m = rec_mark(b);
    // In the old layout the text precedes the kind, and it is the text that is written for colour
    // and font kinds too. `color`, `font` and `flags` are not used here.
    if (b.version < 100) {
        if (operand.ext || operand.extra)
            rec_refuse(b, "operands of files below version 100 have no extension block or extra value");
        TW_byte(b, operand.oldLead);
        TW_utfString(b, operand.text);
        TW_byte(b, operand.kind);
        return rec_done(b, m);
    }
    rec_flags(b, operand.flags, operand.ext);
    // Kind 5 with an extra value is written as 0x85, and the value itself follows after the
    // content.
    TW_byte(b, operand.extra ? operand.kind | 0x80 : operand.kind);
    if (operand.kind == TW_KIND_COLOR)
        TW_rgb(b, operand.color);
    else if (operand.kind == TW_KIND_FONT)
        TW_textItem(b, operand.font);
    else
        TW_utfString(b, operand.text);
    if (operand.extra) {
        // Only version 104 has the fixed width; versions 100 to 103 use the var-int just like 105
        // and later.
        if (b.version == 104)
            TW_int32(b, *operand.extra);
        else
            TW_varInt(b, *operand.extra);
    }
    return rec_done(b, m);
}

int32_t TW_comparison(TW_Buffer& b, const TW_Comparison& comparison)
{
    const RecMark m = rec_mark(b);
    rec_flags(b, comparison.flags, comparison.ext);
    TW_varInt(b, comparison.op);
    TW_operand(b, comparison.left);
    TW_operand(b, comparison.right);
    return rec_done(b, m);
}

// Calls TW_conditionNode for a nested node, which calls back for each of its tests, so the call
// depth grows with the depth of the tree. Kinds other than 1 and 2 end after the kind value.
int32_t TW_conditionTest(TW_Buffer& b, const TW_Test& test)
{
    const RecMark m = rec_mark(b);
    rec_flags(b, test.flags, test.ext);
    TW_varInt(b, test.kind);
    if (test.kind == TW_TEST_COMPARISON) {
        TW_comparison(b, test.comparison);
    } else if (test.kind == TW_TEST_NODE) {
        // Happens when `kind` is set by hand without a node. TW_testOf fills in both together.
        if (!test.node)
            rec_refuse(b, "a kind-2 test without its node");
        else
            TW_conditionNode(b, *test.node);
    }
    return rec_done(b, m);
}

int32_t TW_conditionNode(TW_Buffer& b, const TW_Node& node)
{
    const RecMark m = rec_mark(b);
    rec_flags(b, node.flags, node.ext);
    TW_varInt(b, node.type);
    // No count is written before the tests. The reader derives it from flags and type, so the
    // length of the list has to match them for the following bytes to be read correctly.
    for (const TW_Test& test : node.tests)
        TW_conditionTest(b, test);
    return rec_done(b, m);
}

// ---------------------------------------------------------------------------------------------------
// Painter records

TW_ValueRef TW_makeValueRef(int32_t kind, std::string_view name)
{
    TW_ValueRef r;
    r.param = TW_makeTextParam(0, kind, name);
    return r;
}

TW_Action TW_makeAction(int32_t trigger, int32_t type, const TW_Param& target, const TW_Param& source)
{
    TW_Action a;
    a.trigger = trigger;
    a.type = type;
    a.target.param = target;
    a.source.param = source;
    return a;
}

TW_Repaint TW_makeRepaint(int32_t code, const TW_Param& value)
{
    TW_Repaint r;
    r.code = code;
    r.value.param = value;
    return r;
}

int32_t TW_valueRef(TW_Buffer& b, const TW_ValueRef& ref)
{
    if (b.version >= 100)
        return TW_param(b, ref.param);
    const RecMark m = rec_mark(b);
    // The old layout has the full byte for the kind, with no bit set aside as in TW_operand, hence
    // the limit of 255 instead of 127.
    if (!rec_in(ref.param.kind, 0, 255))
        rec_refuse(b, "value kind " + rec_num(ref.param.kind) + " outside 0..255");
    TW_byte(b, ref.oldLead);
    TW_utfString(b, ref.param.name);
    TW_byte(b, ref.param.kind);
    return rec_done(b, m);
}

int32_t TW_action(TW_Buffer& b, const TW_Action& action)
{
    const RecMark m = rec_mark(b);
    // The mark has to be taken before this line. rec_conditionFlags can refuse, and a mark taken
    // after it would already include that fault and let the action pass.
    rec_flags(b, rec_conditionFlags(b, action.flags, action.ext, action.comparison, action.node), action.ext);
    TW_varInt(b, action.trigger);
    TW_varInt(b, action.type);
    TW_valueRef(b, action.target);
    TW_valueRef(b, action.source);
    const auto extras = static_cast<int32_t>(action.extras.size());
    if (b.version > 104) {
        TW_varInt(b, extras);
    } else {
        TW_byte(b, action.extraLead);
        if (!rec_in(extras, 0, 255))
            rec_refuse(b, "extra count " + rec_num(extras) + " does not fit one byte");
        else
            TW_byte(b, extras);
    }
    // Extras use TW_param in all versions, while target and source switch to the old layout below
    // version 100 through TW_valueRef.
    for (const TW_Param& extra : action.extras)
        TW_param(b, extra);
    // The condition comes last, although the flags at the start announce it.
    rec_condition(b, action.comparison, action.node);
    return rec_done(b, m);
}

int32_t TW_repaint(TW_Buffer& b, const TW_Repaint& rule)
{
    const RecMark m = rec_mark(b);
    // The same flag rules as for an action: a rule with only a comparison gets 1, one with only a
    // node gets 2, and an extension block adds 0x40 to that.
    rec_flags(b, rec_conditionFlags(b, rule.flags, rule.ext, rule.comparison, rule.node), rule.ext);
    TW_varInt(b, rule.code);
    TW_valueRef(b, rule.value);
    rec_condition(b, rule.comparison, rule.node);
    return rec_done(b, m);
}

int32_t TW_functionKey(TW_Buffer& b, const TW_FunctionKey& key)
{
    const RecMark m = rec_mark(b);
    rec_flags(b, key.flags, key.ext);
    TW_utfString(b, key.name);
    return rec_done(b, m);
}

// Writes the record head, then actions, repaints and function keys, each list behind its own
// count. A default record at version 105 is the five var-ints 8, 0, 0, 0 and 0: flags, ignored
// value and three counts.
int32_t TW_painterRecord(TW_Buffer& b, const TW_PainterRecord& record)
{
    const RecMark m = rec_mark(b);
    const bool ext = record.ext.has_value();
    if (ext && b.version <= 104)
        rec_refuse(b, "painter records of version " + rec_num(b.version) + " have no extension block");
    const int32_t flags = ext ? record.flags | 0x40 : record.flags;
    TW_varInt(b, flags);
    if (b.version <= 103)
        TW_utfString(b, record.oldName);
    if (b.version <= 104)
        TW_int32(b, record.ignored);
    else
        TW_varInt(b, record.ignored);
    if (ext && b.version > 104)
        TW_extBlock(b, *record.ext);

    // Tested on the flags as written, not on `record.flags`. Flags 3 give filler bytes, but with
    // an extension block they become 0x43, which is 67, and the fillers disappear. Testing the
    // field instead would put bytes where none are expected.
    const bool fillers = flags < 5;
    if (fillers)
        TW_byte(b, record.filler);
    // A given count replaces only the number. With a count of 5 and one action in the list, 5 is
    // written and one action follows.
    rec_count(b, record.actionCount.value_or(static_cast<int32_t>(record.actions.size())), "action");
    for (const TW_Action& a : record.actions)
        TW_action(b, a);
    if (fillers)
        TW_byte(b, record.filler);
    rec_count(b, record.repaintCount.value_or(static_cast<int32_t>(record.repaints.size())), "repaint");
    for (const TW_Repaint& r : record.repaints)
        TW_repaint(b, r);
    if (fillers)
        TW_byte(b, record.filler);
    rec_count(b, record.fkeyCount.value_or(static_cast<int32_t>(record.fkeys.size())), "function-key");
    for (const TW_FunctionKey& k : record.fkeys)
        TW_functionKey(b, k);
    return rec_done(b, m);
}
