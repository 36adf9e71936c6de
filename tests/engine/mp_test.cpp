// Painter records: records loaded from writer-built bytes across editor versions, the load-time
// rewrites of special targets, the click-action runner (jumps and their bound, skipped types, the
// pointer mark), the pointer reaction, visibility, position rules, centre point and texts.
#include "engine/painters/mp.h"

#include "engine/objects/ob.h"
#include "engine/teq/teqif.h"
#include "engine/values/cond.h"
#include "engine/values/co.h"
#include "engine/values/src.h"
#include "engine/input/mh.h"
#include "engine/view/vm.h"
#include "runtime/cfg_keys.h"
#include "runtime/err.h"
#include "runtime/fs.h"
#include "runtime/log.h"
#include "runtime/mem.h"
#include "runtime/ramdisk.h"
#include "tests/support/teq_ramdisk.h"
#include "tests/support/teq_writer.h"
#include "tests/support/teq_writer_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int32_t kMarker = 0x5A; // written after a record: the next byte read must be this one

// What the recording executor saw.
struct Executed {
    int32_t index;        // position of the action in its record
    int32_t pointerWrite; // the value writers' pointer mark during the call
    std::string result;   // the result buffer as handed over
};
// Gathers one entry for each executor call. It is shared by the whole file, so SetUp clears it,
// and tests that loop over cases clear it again before each run. Otherwise calls of an earlier
// case would be counted with the next.
std::vector<Executed> s_executed;

// Stands in for the real action executor. The index comes from pointer subtraction, so the action
// must lie in the record's own array. Returning counter + 1 lets the tests compare the runner's
// return value with the number of calls made here.
int32_t recordingExecutor(ActionRecord* action, PainterRecord* record, PageObject*, int32_t counter,
                          char* result, int32_t)
{
    s_executed.push_back({static_cast<int32_t>(action - record->actions), SRC_isPointerWrite(), result});
    // Leaves text behind on purpose. The result was copied into s_executed just before, so a later
    // entry holding "dirty" would show that the runner passed on the buffer without emptying it.
    std::strcpy(result, "dirty");
    return counter + 1;
}

// The engine keeps its state in globals (configuration, heaps, RAM disk, containers, view
// factors), so the fixture sets it before each test and puts it back afterwards. A test that skips
// the fixture would inherit whatever ran before it.
class MpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CFG_setDefaults();
        // Taken before a test can lower the key to 64 or 1 for its small-heap checks; TearDown
        // writes it back.
        heap1Kb_ = g_cfg.mem_heap1_kb;
        MU_testDropArenas();
        MU_clearHeap1();
        MU_clearHeap2();
        RA_testReset();
        RA_init();
        FS_testReset();
        ERR_testReset();
        CO_resetAll();
        TeqIF_state()->teq_errno = 0;
        TeqIF_state()->editorVersion = 105;
        TeqIF_state()->teqPath = "page.teq";
        VM_view()->displayFactorX = 1.0f;
        VM_view()->displayFactorY = 1.0f;
        MH_setConditionalPress(0);
        // Clears painterKind too, which the loading tests expect MP_loadMPainter to fill in from
        // the record's flags.
        std::memset(&object_, 0, sizeof object_);
        object_.flags = OB_FLAG_FILL | OB_FLAG_FRAME;
        s_executed.clear();
        MP_setActionExecutor(recordingExecutor);
    }
    void TearDown() override
    {
        closeStream();
        // The executor is a global hook, so the recording one is taken out again and does not
        // outlive the test.
        MP_setActionExecutor(nullptr);
        LOG_setVerbose(0);
        TeqIF_state()->teq_errno = 0;
        TeqIF_state()->editorVersion = 105;
        TeqIF_state()->teqPath = nullptr;
        VM_view()->displayFactorX = 1.0f;
        VM_view()->displayFactorY = 1.0f;
        CO_resetAll();
        CFG_setDefaults();
        g_cfg.mem_heap1_kb = heap1Kb_; // a size key that the defaults leave alone
        MU_testDropArenas();
    }

    // Puts the bytes into a RAM disk file and opens it for reading. The name is the same for each
    // call, so the previous stream is closed first. The fixture keeps the returned stream and
    // closes it on the next call or in TearDown; a test must not close it itself.
    int32_t open(const TW_Buffer& b)
    {
        closeStream();
        EXPECT_TRUE(TW_ok(b)) << b.fault;
        stream_ = TW_openFromRamDisk("mp.bin", b.bytes.data(), b.bytes.size());
        EXPECT_GE(stream_, 0);
        // MP_loadMPainter has no version parameter, so the version the bytes were written for has
        // to be in the global state before the load. A mismatch would make the loader expect
        // another layout.
        TeqIF_state()->editorVersion = b.version;
        TeqIF_state()->teq_errno = 0;
        return stream_;
    }
    // A stream of -1 means that none is open, so repeated calls do nothing.
    void closeStream()
    {
        if (stream_ >= 0)
            FS_close(stream_);
        stream_ = -1;
    }

    // Writes the record (and the marker) for a version and loads it; checks the marker on success.
    int load(int32_t version, const TW_PainterRecord& rec, PainterRecord* out)
    {
        TW_Buffer b = TW_newPart(version);
        TW_painterRecord(b, rec);
        TW_byte(b, kMarker);
        int32_t s = open(b);
        int r = MP_loadMPainter(s, out, &object_);
        if (r == 0) {
            // Reading one byte too few or too many would deliver something other than the marker.
            // This finds a wrong record length even when the loaded fields look right.
            EXPECT_EQ(TeqIF_readByte(s), kMarker) << "version " << version << ": not read to its end";
        }
        return r;
    }

    PageObject object_;
    int32_t stream_ = -1;
    uint32_t heap1Kb_ = 0;
};

TW_Param text(int32_t kind, const char* name)
{
    return TW_makeTextParam(0, kind, name);
}

// ---- Records built in memory for the runners ----

// One action of a list built by hand.
struct ActionSpec {
    int32_t trigger;
    int32_t type;
    const char* source;    // STRING source text, or null
    bool condition = true; // false: a condition that never holds
};

ConditionNode s_never{COND_NODE_TRUE + 100, {}, {}}; // a node type that is never true

// Fills a zeroed record for each spec, so whatever a spec does not name stays 0 or null. A zeroed
// condition counts as holding, which is why only specs with condition false need a node assigned.
std::vector<ActionRecord> makeActions(const std::vector<ActionSpec>& specs)
{
    std::vector<ActionRecord> actions(specs.size());
    for (size_t i = 0; i < specs.size(); i++) {
        ActionRecord& a = actions[i];
        std::memset(&a, 0, sizeof a);
        a.trigger = static_cast<int16_t>(specs[i].trigger);
        a.type = static_cast<uint16_t>(specs[i].type);
        a.source.kind = OB_KIND_STRING;
        // The cast only fits the field's type. The names point at string literals, so code under
        // test may read them but must not write through them.
        a.source.name = const_cast<char*>(specs[i].source);
        if (!specs[i].condition)
            a.condition = s_never;
    }
    return actions;
}

// Borrows the vector's storage without copying. The vector must outlive the record and must not be
// resized while the record is in use; taking it by non-const reference also keeps a temporary from
// being passed.
PainterRecord recordOf(std::vector<ActionRecord>& actions)
{
    PainterRecord r{};
    r.actionCount = static_cast<uint16_t>(actions.size());
    r.actions = actions.data();
    return r;
}

std::vector<int32_t> executedIndices()
{
    std::vector<int32_t> out;
    for (const Executed& e : s_executed)
        out.push_back(e.index);
    return out;
}

// Builds one repaint rule in memory. As with the actions, the zeroed condition holds, and only
// holds = false puts in the node that is never true.
RepaintRecord rule(int32_t code, const char* value, bool holds = true, int32_t kind = OB_KIND_STRING)
{
    RepaintRecord r{};
    r.code = static_cast<int16_t>(code);
    r.value.kind = static_cast<uint8_t>(kind);
    r.value.name = const_cast<char*>(value);
    if (!holds)
        r.condition = s_never;
    return r;
}

// ---- Loading ----

TW_PainterRecord sampleRecord(int32_t flags)
{
    // The record used by the version, extension and truncation tests. It has two entries in each
    // list, so a first entry read with the wrong length also spoils the second. The entries differ
    // in form: with and without extras, with and without a condition, with a plain comparison or a
    // node tree.
    TW_PainterRecord rec;
    rec.flags = flags;
    rec.oldName = "Button1";
    rec.ignored = 77;
    TW_Action press = TW_makeAction(TW_TRIGGER_PRESS, 16, text(TW_KIND_CO, "log"), text(TW_KIND_STRING, "+"));
    press.extras = {text(TW_KIND_STRING, "e1"), text(TW_KIND_CO, "e2")};
    press.comparison =
        TW_makeComparison(1, TW_makeOperand(TW_KIND_CO, "mode"), TW_makeOperand(TW_KIND_STRING, "1"));
    TW_Action focus =
        TW_makeAction(TW_TRIGGER_APP_FOCUS_GAINED, 2, text(TW_KIND_CO, "x"), text(TW_KIND_STRING, "y"));
    // Nonzero although this action has no extras, so a loader that took this value for the count
    // would fail the check for extraCount 0 and a null extras pointer.
    focus.extraLead = 9;
    rec.actions = {press, focus};
    TW_Repaint label = TW_makeRepaint(1, text(TW_KIND_STRING, "Start"));
    TW_Repaint stop = TW_makeRepaint(2, text(TW_KIND_CO, "hide"));
    stop.node = TW_makeNode(TW_NODE_OR, {TW_testTrue(), TW_testTrue()});
    rec.repaints = {label, stop};
    TW_FunctionKey f1;
    f1.name = "F1";
    TW_FunctionKey f2;
    f2.name = "ENTER";
    // Only the second key gets an extension block. Its name must still come out as ENTER in each
    // version tested, and the first key must load without one.
    f2.ext = TW_ExtBlock{{4, "k"}};
    rec.fkeys = {f1, f2};
    return rec;
}

TEST_F(MpTest, PainterRecordsLoadAcrossEditorVersions)
{
    struct VersionCase {
        int32_t version;
        int32_t flags; // below 5: filler bytes before the counts
    };
    // Kinds 3 and 8 lie on either side of the limit of 5, so versions 99, 104 and 105 are read
    // both with the filler bytes and without them.
    const VersionCase cases[] = {{99, 3}, {99, 8}, {103, 8}, {104, 3}, {104, 8}, {105, 3}, {105, 8}};
    for (const VersionCase& c : cases) {
        // The record's arrays are taken from heap 1, so each load starts on an empty one. Pointers
        // in a record of an earlier case are dead from here on.
        MU_clearHeap1();
        // The load must set the application focus flag itself, because of the action with the
        // focus-gained trigger. Without this reset the flag would remain from the previous case
        // and the check below would prove nothing.
        object_.flags = 0;
        PainterRecord r{};
        ASSERT_EQ(load(c.version, sampleRecord(c.flags), &r), 0)
            << "version " << c.version << " flags " << c.flags;
        const std::string at = "version " + std::to_string(c.version) + " flags " + std::to_string(c.flags);
        EXPECT_EQ(object_.painterKind, c.flags) << at;
        EXPECT_EQ(object_.flags & OB_FLAG_APP_FOCUS_ACTIONS, OB_FLAG_APP_FOCUS_ACTIONS) << at;
        ASSERT_EQ(r.actionCount, 2) << at;
        ASSERT_EQ(r.repaintCount, 2) << at;
        ASSERT_EQ(r.fkeyCount, 2) << at;
        EXPECT_EQ(r.repaintState, 0) << at;

        const ActionRecord& a = r.actions[0];
        EXPECT_EQ(a.trigger, 0) << at;
        EXPECT_EQ(a.type, 16) << at;
        EXPECT_EQ(a.target.kind, OB_KIND_CO) << at;
        EXPECT_STREQ(a.target.name, "log") << at;
        EXPECT_EQ(a.source.kind, OB_KIND_STRING) << at;
        EXPECT_STREQ(a.source.name, "+") << at;
        ASSERT_EQ(a.extraCount, 2) << at;
        EXPECT_STREQ(a.extras[0].name, "e1") << at;
        EXPECT_EQ(a.extras[1].kind, OB_KIND_CO) << at;
        // An ASSERT, because the next line follows the comparison pointer, which is meaningful
        // only for this kind of test.
        ASSERT_EQ(a.condition.testA.kind, COND_TEST_COMPARISON) << at;
        EXPECT_STREQ(a.condition.testA.comparison->leftName, "mode") << at;

        const ActionRecord& b = r.actions[1];
        EXPECT_EQ(b.trigger, 4) << at;
        EXPECT_EQ(b.extraCount, 0) << at;
        EXPECT_EQ(b.extras, nullptr) << at;
        EXPECT_TRUE(COND_isAlwaysTrue(&b.condition)) << at; // record flags 0: no condition

        EXPECT_EQ(r.repaints[0].code, 1) << at;
        EXPECT_STREQ(r.repaints[0].value.name, "Start") << at;
        EXPECT_EQ(r.repaints[1].condition.type, COND_NODE_OR) << at;
        EXPECT_STREQ(r.fkeys[0], "F1") << at;
        EXPECT_STREQ(r.fkeys[1], "ENTER") << at;
    }
}

TEST_F(MpTest, HandWrittenVersion104BytesAndTheWriterAgree)
{
    // Flags 3 (fillers follow), the ignored value 77 as 32 bits, filler, one action (flags 0, release,
    // WRITE, target CO "x", source STRING "y", a byte and the extra count 0), filler, no repaint rules,
    // filler, one function key (flags 0, "F1").
    const char* hex = "03 00 00 00 4D 00 01 00 01 02 00 05 00 01 78 00 03 00 01 79 00 00 "
                      "00 00 00 01 00 00 02 46 31";
    TW_PainterRecord rec;
    rec.flags = 3;
    rec.ignored = 77;
    rec.actions = {TW_makeAction(TW_TRIGGER_RELEASE, 2, text(TW_KIND_CO, "x"), text(TW_KIND_STRING, "y"))};
    TW_FunctionKey key;
    key.name = "F1";
    rec.fkeys = {key};
    TW_Buffer written = TW_newPart(104);
    TW_painterRecord(written, rec);
    // Ties the writer to bytes fixed by hand. The other loading tests rely on the writer, and a
    // mistake made alike in writer and loader would go unnoticed there.
    EXPECT_EQ(TW_hex(written), hex);

    // Loads the hand-written bytes, not the writer's buffer, so the loader is checked even if the
    // comparison above has failed.
    TW_Buffer b = TW_newPart(104);
    TW_hexBytes(b, hex);
    TW_byte(b, kMarker);
    int32_t s = open(b);
    PainterRecord r{};
    ASSERT_EQ(MP_loadMPainter(s, &r, &object_), 0);
    EXPECT_EQ(TeqIF_readByte(s), kMarker);
    EXPECT_EQ(object_.painterKind, 3);
    ASSERT_EQ(r.actionCount, 1);
    EXPECT_EQ(r.actions[0].type, 2);
    EXPECT_STREQ(r.actions[0].target.name, "x");
    EXPECT_STREQ(r.actions[0].source.name, "y");
    EXPECT_EQ(r.repaintCount, 0);
    ASSERT_EQ(r.fkeyCount, 1);
    EXPECT_STREQ(r.fkeys[0], "F1");
}

TEST_F(MpTest, ExtensionBlocksOfNewRecordsAreSkipped)
{
    TW_PainterRecord rec = sampleRecord(8);
    rec.ext = TW_ExtBlock{{2, "painter"}};
    // Records with an extension block always carry a condition tree.
    rec.actions[0].ext = TW_ExtBlock{{3, "action"}};
    // The comparison moves from the plain field into the tree. It is copied through the pointer
    // here, so the reset on the next line has to come afterwards.
    rec.actions[0].node = TW_makeNode(TW_NODE_A, {TW_testOf(*rec.actions[0].comparison)});
    rec.actions[0].comparison.reset();
    rec.repaints[0].ext = TW_ExtBlock{{3, "rule"}};
    rec.repaints[0].node = TW_makeNode(TW_NODE_NOT, {TW_testTrue()});
    PainterRecord r{};
    ASSERT_EQ(load(105, rec, &r), 0);
    EXPECT_EQ(object_.painterKind, 8); // 0x40 is not part of the kind
    ASSERT_EQ(r.actionCount, 2);
    EXPECT_EQ(r.actions[0].condition.type, COND_NODE_A);
    ASSERT_EQ(r.actions[0].condition.testA.kind, COND_TEST_COMPARISON);
    EXPECT_STREQ(r.actions[0].condition.testA.comparison->leftName, "mode");
    EXPECT_EQ(r.repaints[0].condition.type, COND_NODE_NOT);
    EXPECT_STREQ(r.fkeys[1], "ENTER");
}

// Tries each proper prefix of the record, from no bytes up to one byte short. No marker is
// appended, since any further byte would let the loader read past the cut. The complete record is
// left out because it loads.
TEST_F(MpTest, EveryTruncatedRecordFails)
{
    for (int32_t version : {99, 104, 105}) {
        TW_Buffer full = TW_newPart(version);
        TW_painterRecord(full, sampleRecord(3));
        ASSERT_TRUE(TW_ok(full)) << full.fault;
        for (size_t cut = 0; cut < full.bytes.size(); cut++) {
            // There is one load for each byte of the record, and each may leave partly built data
            // behind. Without the clearing the heap could fill up, and a failed allocation gives
            // -2 instead of the -1 expected here.
            MU_clearHeap1();
            TW_Buffer part = TW_newPart(version);
            TW_append(part, std::span<const uint8_t>(full.bytes.data(), cut));
            int32_t s = open(part);
            PainterRecord r{};
            EXPECT_EQ(MP_loadMPainter(s, &r, &object_), -1) << "version " << version << ", cut after " << cut;
        }
    }
}

TEST_F(MpTest, CountsBeyondHeapOrSixteenBitsFail)
{
    // 64 KB are 65536 bytes, little more than one byte for each of 60000 actions, so the
    // allocation has to fail. The new size is followed by dropping the arenas and clearing the
    // heap, in this order, before the first load.
    g_cfg.mem_heap1_kb = 64;
    MU_testDropArenas();
    MU_clearHeap1();
    TW_PainterRecord rec;
    // Overrides only the count that is written; no actions follow it. The result must be -2 from
    // the allocation, not the -1 of a truncated record, so the loader has to give up before it
    // reads any entry.
    rec.actionCount = 60000;
    PainterRecord r{};
    TW_Buffer b = TW_newPart(105);
    TW_painterRecord(b, rec);
    EXPECT_EQ(MP_loadMPainter(open(b), &r, &object_), -2);
    EXPECT_NE(std::string(ERR_lastMessage()).find("Nr of actions: 60000"), std::string::npos)
        << ERR_lastMessage();

    rec.actionCount = 0;
    // Still fits 16 bits, so here too it is the heap that refuses: 50000 name pointers of 4 bytes
    // would already take 200000 bytes.
    rec.fkeyCount = 50000;
    b = TW_newPart(105);
    TW_painterRecord(b, rec);
    EXPECT_EQ(MP_loadMPainter(open(b), &r, &object_), -2);
    EXPECT_NE(std::string(ERR_lastMessage()).find("Nr of FKey: 50000"), std::string::npos)
        << ERR_lastMessage();

    // A count that does not fit the record's 16 bits is not taken for a smaller one.
    rec.fkeyCount.reset();
    // Cut to 16 bits, 65537 would become 1 and look like a valid count. The load must therefore
    // report -1.
    rec.repaintCount = 65536 + 1;
    b = TW_newPart(105);
    TW_painterRecord(b, rec);
    EXPECT_EQ(MP_loadMPainter(open(b), &r, &object_), -1);
}

// All cases are written as type 2, and the loader turns some into 42, 43 or 44. A rewrite needs
// the exact name and a container as its kind. The message box page is recognised by its file name,
// whatever its case or folder.
TEST_F(MpTest, SpecialTargetsAreRewrittenAtLoad)
{
    struct RewriteCase {
        const char* what;
        const char* page;
        int32_t targetKind;
        const char* target;
        int32_t sourceKind;
        const char* source;
        int32_t type;
    };
    const RewriteCase cases[] = {
        {"WRITE to @FOCUS", "page.teq", TW_KIND_CO, "@FOCUS", TW_KIND_STRING, "1", 42},
        {"WRITE to @POINTS_OBJECT", "page.teq", TW_KIND_CO, "@POINTS_OBJECT", TW_KIND_STRING, "1", 43},
        {"@focus is another container", "page.teq", TW_KIND_CO, "@focus", TW_KIND_STRING, "1", 2},
        {"@FOCUS as a process value", "page.teq", TW_KIND_PPO, "@FOCUS", TW_KIND_STRING, "1", 2},
        {"back to @LAST_PAGE in the message box", "msgbox.TEQ", TW_KIND_TEQINDEX, "", TW_KIND_CO,
         "@LAST_PAGE", 44},
        {"message box in a folder", "pages/MsgBox.teq", TW_KIND_TEQINDEX, "", TW_KIND_CO, "@LAST_PAGE", 44},
        {"back to @LAST_PAGE elsewhere", "page.teq", TW_KIND_TEQINDEX, "", TW_KIND_CO, "@LAST_PAGE", 2},
        {"a literal @LAST_PAGE", "MsgBox.teq", TW_KIND_TEQINDEX, "", TW_KIND_STRING, "@LAST_PAGE", 2},
    };
    for (const RewriteCase& c : cases) {
        MU_clearHeap1();
        // The @LAST_PAGE rewrite depends on the page being loaded, so the path has to be set
        // before the load.
        TeqIF_state()->teqPath = c.page;
        TW_PainterRecord rec;
        rec.actions = {
            TW_makeAction(TW_TRIGGER_RELEASE, 2, text(c.targetKind, c.target), text(c.sourceKind, c.source))};
        PainterRecord r{};
        ASSERT_EQ(load(105, rec, &r), 0) << c.what;
        EXPECT_EQ(r.actions[0].type, c.type) << c.what;
    }
}

// ---- Click actions ----

TEST_F(MpTest, ClickActionsFollowJumpsAndSkips)
{
    const int32_t R = MP_TRIGGER_RELEASE;
    const int32_t P = MP_TRIGGER_PRESS;
    struct RunCase {
        const char* what;
        std::vector<ActionSpec> actions;
        std::vector<int32_t> executed;
    };
    // Type 26 is a jump whose source text is the position to go on from, counted from 0 over all
    // actions and not just those of the trigger. In the forward jump case, action 0 runs, action 1
    // jumps to 3, action 2 is passed over and action 3 runs, which gives {0, 3}. Jumps never reach
    // the executor, while type 0 does.
    const RunCase cases[] = {
        {"only the trigger's actions", {{R, 2, "a"}, {P, 2, "b"}, {R, 14, "c"}}, {0, 2}},
        {"false conditions are skipped", {{R, 2, "a", false}, {R, 2, "b"}}, {1}},
        // Blockers whose conditions hold would block the whole object (ACT_isBlocked).
        {"runner-skipped types",
         {{R, 15, "", false}, {R, 20, "", false}, {R, 36, ""}, {R, 46, ""}, {R, 47, ""}, {R, 48, ""}, {R, 0, ""}},
         {6}},
        {"a holding blocker stops every action", {{R, 2, "a"}, {R, 15, ""}}, {}},
        {"forward jump", {{R, 2, "a"}, {R, 26, "3"}, {R, 2, "b"}, {R, 2, "c"}}, {0, 3}},
        {"jump to the count ends the run", {{R, 26, "2"}, {R, 2, "a"}}, {}},
        {"jump beyond the count ends the run", {{R, 2, "a"}, {R, 26, "99"}, {R, 2, "b"}}, {0}},
        {"unreadable jump goes on", {{R, 26, "abc"}, {R, 2, "a"}}, {1}},
        {"jump with a false condition goes on", {{R, 26, "0", false}, {R, 2, "a"}}, {1}},
        {"jump of another trigger is not taken", {{P, 26, "2"}, {R, 2, "a"}, {R, 2, "b"}}, {1, 2}},
        {"capture never reaches the executor", {{P, 38, "1"}, {R, 38, "1"}, {R, 2, "a"}}, {2}},
    };
    for (const RunCase& c : cases) {
        s_executed.clear();
        std::vector<ActionRecord> actions = makeActions(c.actions);
        PainterRecord rec = recordOf(actions);
        int done = MP_runClickActions(&rec, &object_, R);
        EXPECT_EQ(executedIndices(), c.executed) << c.what;
        // The return value counts executed actions only; skipped ones and jumps add nothing to it.
        EXPECT_EQ(done, static_cast<int>(c.executed.size())) << c.what;
    }
}

// Two actions are needed: the first call leaves "dirty" in the buffer, and only the second can
// show that it is emptied again. The pointer mark must be set during both calls and be gone once
// the run is over.
TEST_F(MpTest, ExecutorRunsWithThePointerMarkAndAnEmptyResult)
{
    std::vector<ActionRecord> actions = makeActions({{1, 2, "a"}, {1, 2, "b"}});
    PainterRecord rec = recordOf(actions);
    EXPECT_EQ(MP_runClickActions(&rec, &object_, 1), 2);
    ASSERT_EQ(s_executed.size(), 2u);
    for (const Executed& e : s_executed) {
        EXPECT_EQ(e.pointerWrite, 1);
        EXPECT_EQ(e.result, "");
    }
    EXPECT_EQ(SRC_isPointerWrite(), 0);
}

TEST_F(MpTest, BackwardJumpsEndTheRunAtTheBound)
{
    const int32_t R = MP_TRIGGER_RELEASE;
    struct LoopCase {
        const char* what;
        std::vector<ActionSpec> actions;
        size_t executed; // actions handed to the executor before the run ends
    };
    // With {write, jump to 0}, the write runs once before the first jump and once after each jump
    // that is allowed. The bound lets MP_MAX_BACKWARD_JUMPS through and the next one ends the run,
    // hence the + 1. A jump to itself counts as backward as well, but there is nothing to execute
    // on the way.
    const LoopCase cases[] = {
        {"a jump to itself", {{R, 26, "0"}}, 0},
        {"a jump back to the start", {{R, 2, "a"}, {R, 26, "0"}}, MP_MAX_BACKWARD_JUMPS + 1},
        {"a negative jump counts as 0", {{R, 2, "a"}, {R, 26, "-5"}}, MP_MAX_BACKWARD_JUMPS + 1},
        {"forward jumps are not counted", {{R, 2, "a"}, {R, 26, "3"}, {R, 2, "never"}, {R, 26, "0"}},
         MP_MAX_BACKWARD_JUMPS + 1},
    };
    for (const LoopCase& c : cases) {
        s_executed.clear();
        std::vector<ActionRecord> actions = makeActions(c.actions);
        PainterRecord rec = recordOf(actions);
        // Switched on only around the captured run, whose output is searched for the message about
        // the bound.
        LOG_setVerbose(1);
        testing::internal::CaptureStdout();
        int done = MP_runClickActions(&rec, &object_, R);
        std::string out = testing::internal::GetCapturedStdout();
        LOG_setVerbose(0);
        EXPECT_EQ(s_executed.size(), c.executed) << c.what;
        EXPECT_EQ(done, static_cast<int>(c.executed)) << c.what;
        // Position 0 holds the only write that can be reached, so any other index would mean that
        // the forward jump had not passed over its neighbour.
        for (const Executed& e : s_executed)
            ASSERT_EQ(e.index, 0) << c.what;
        size_t lines = 0;
        // Counts the occurrences of the message. It has to appear once for the run, not once for
        // each backward jump.
        for (size_t at = out.find("jumps back"); at != std::string::npos; at = out.find("jumps back", at + 1))
            lines++;
        EXPECT_EQ(lines, 1u) << c.what << ": " << out;
    }

    // Each run has a bound of its own.
    std::vector<ActionRecord> actions = makeActions({{R, 2, "a"}, {R, 26, "0"}});
    PainterRecord rec = recordOf(actions);
    s_executed.clear();
    MP_runClickActions(&rec, &object_, R);
    MP_runClickActions(&rec, &object_, R);
    // If the count of jumps carried over, the second run would stop at its first jump back and the
    // total would be smaller.
    EXPECT_EQ(s_executed.size(), 2u * (MP_MAX_BACKWARD_JUMPS + 1));
}

TEST_F(MpTest, JumpGuardCountsOnlyBackwardJumps)
{
    // Starts with no backward jumps taken. MP_takeJump gets the current position and the
    // destination, and returns 1 if the jump may be made and 0 if the bound is used up.
    MP_JumpGuard guard{0};
    for (int i = 0; i < MP_MAX_BACKWARD_JUMPS; i++) {
        ASSERT_EQ(MP_takeJump(&guard, 5, 9), 1);
        // Alternates between a jump to 0 and a jump from 5 to 5, since staying in place uses up
        // the bound just as going back does. After the loop the bound is reached exactly: forward
        // jumps still pass and the next backward one is refused.
        ASSERT_EQ(MP_takeJump(&guard, 5, i % 2 ? 5 : 0), 1);
    }
    EXPECT_EQ(MP_takeJump(&guard, 5, 6), 1);
    EXPECT_EQ(MP_takeJump(&guard, 5, 5), 0);
}

// ---- Pointer reaction ----

TEST_F(MpTest, PointerReactionByTriggerTypeAndCondition)
{
    struct ReactionCase {
        const char* what;
        std::vector<ActionSpec> actions;
        int32_t ignoreConditional;
        int expected;
        int32_t conditionalOnly;
    };
    // Type 45 is the conditional action. On its own it gives a reaction and sets conditionalOnly;
    // next to an ordinary write conditionalOnly stays 0. With ignoreConditional set it is treated
    // like an ordinary action. Trigger 2 never gives a reaction here, and trigger 3 does so for
    // type 7 but not for type 2.
    const ReactionCase cases[] = {
        {"no actions", {}, 0, 0, 0},
        {"a release write", {{1, 2, "a"}}, 0, 1, 0},
        {"a press write with a false condition", {{0, 2, "a", false}}, 0, 0, 0},
        {"types that never count",
         {{1, 0, ""}, {0, 15, ""}, {1, 20, ""}, {1, 36, ""}, {0, 47, ""}, {1, 48, ""}},
         0,
         0,
         0},
        {"a draw action", {{2, 2, "a"}}, 0, 0, 0},
        {"selection types 6, 7, 10", {{3, 7, ""}}, 0, 1, 0},
        {"another selection type", {{3, 2, ""}}, 0, 0, 0},
        {"a conditional action only", {{1, 45, ""}}, 0, 1, 1},
        {"a false conditional action", {{1, 45, "", false}}, 0, 0, 0},
        {"a conditional action and a write", {{1, 45, ""}, {1, 2, "a"}}, 0, 1, 0},
        {"a conditional action counts when ignored", {{1, 45, ""}}, 1, 1, 0},
    };
    for (const ReactionCase& c : cases) {
        // MP_hasActiveAction also leaves its conditional-only result in this global, so the value
        // of the previous case is cleared first.
        MH_setConditionalPress(0);
        std::vector<ActionRecord> actions = makeActions(c.actions);
        PainterRecord rec = recordOf(actions);
        // A value the function never returns, so the check fails if the output is not written,
        // even for a record without actions.
        int32_t conditionalOnly = -1;
        EXPECT_EQ(MP_hasActiveAction(&rec, &object_, c.ignoreConditional, &conditionalOnly), c.expected)
            << c.what;
        EXPECT_EQ(conditionalOnly, c.conditionalOnly) << c.what;
        EXPECT_EQ(MH_conditionalPress(), c.conditionalOnly) << c.what;
    }
}

// ---- Visibility, position, centre ----

TEST_F(MpTest, VisibilityFromStopTextAndFillRules)
{
    struct VisibilityCase {
        const char* what;
        std::vector<RepaintRecord> rules;
        bool fill;
        int expected;
    };
    // The result is 0 when nothing is to be shown, 1 for text without fill and 2 for text with
    // fill. Codes 1 and 5 are text rules, 2 and 51 stop rules. Code 41 sets the fill to whether
    // its own condition holds: in the "last fill switch wins" case the first turns it on, the
    // second turns it off, and the result is 1.
    const VisibilityCase cases[] = {
        {"no rules", {}, true, 0},
        {"a true text rule, filled", {rule(1, "a")}, true, 2},
        {"a true text rule, not filled", {rule(5, "a")}, false, 1},
        {"only a false text rule", {rule(1, "a", false)}, true, 0},
        {"a true stop rule wins", {rule(1, "a"), rule(2, "")}, true, 0},
        {"stop rule 51", {rule(51, ""), rule(1, "a")}, true, 0},
        {"a false stop rule", {rule(2, "", false), rule(1, "a")}, true, 2},
        {"fill switch on", {rule(1, "a"), rule(41, "")}, false, 2},
        {"the last fill switch wins", {rule(41, ""), rule(1, "a"), rule(41, "", false)}, true, 1},
        {"one of several text rules", {rule(1, "a", false), rule(5, "b")}, false, 1},
    };
    for (const VisibilityCase& c : cases) {
        object_.flags = c.fill ? OB_FLAG_FILL : 0;
        // For an empty list data() may be null, so the function must go by the count of 0 and not
        // touch the pointer.
        EXPECT_EQ(MP_evalVisibility(&object_, c.rules.data(), static_cast<int32_t>(c.rules.size())),
                  c.expected)
            << c.what;
    }
}

TEST_F(MpTest, PositionRulesMoveTheRectangleByScaledValues)
{
    struct PositionCase {
        int32_t code;
        const char* value;
        float fx, fy;
        int result;
        MP_Rect expected;
    };
    // Codes 52 to 55 change x, y, width and height, and the result 1 to 4 tells which. Width uses
    // the X factor and height the Y factor: 30 + 10 = 40 and 40 + 3 = 43. 65541 is 65536 + 5, so
    // 16 bits leave 5. An unreadable value moves nothing but still reports its code as handled;
    // any other code returns 0.
    const PositionCase cases[] = {
        {52, "5", 1.0f, 1.0f, 1, {15, 20, 30, 40}},
        {53, "-5", 1.0f, 1.0f, 2, {10, 15, 30, 40}},
        {54, "7", 1.5f, 2.0f, 3, {10, 20, 40, 40}},  // 7 * 1.5 = 10.5, truncated
        {55, "7", 1.5f, 0.5f, 4, {10, 20, 30, 43}},  // 3.5 truncated
        {52, "65541", 1.0f, 1.0f, 1, {15, 20, 30, 40}}, // the value as 16 bits
        {53, "abc", 1.0f, 1.0f, 2, {10, 20, 30, 40}},
        {1, "5", 1.0f, 1.0f, 0, {10, 20, 30, 40}},
    };
    for (const PositionCase& c : cases) {
        VM_view()->displayFactorX = c.fx;
        VM_view()->displayFactorY = c.fy;
        MP_Rect r{10, 20, 30, 40};
        RepaintRecord rr = rule(c.code, c.value);
        EXPECT_EQ(MP_applyPositionAction(&r, &rr), c.result) << c.code << " " << c.value;
        EXPECT_EQ(r.x, c.expected.x) << c.code << " " << c.value;
        EXPECT_EQ(r.y, c.expected.y) << c.code << " " << c.value;
        EXPECT_EQ(r.w, c.expected.w) << c.code << " " << c.value;
        EXPECT_EQ(r.h, c.expected.h) << c.code << " " << c.value;
    }
}

TEST_F(MpTest, CentrePointFromTheSavedRectangleAndRules)
{
    // The last value is unreadable on purpose, so as an offset it must add nothing.
    std::vector<RepaintRecord> rules = {rule(60, "100"), rule(61, "50"), rule(62, "7"), rule(63, "x3")};
    PainterRecord rec{};
    rec.repaintCount = static_cast<uint16_t>(rules.size());
    rec.repaints = rules.data();
    rec.savedX = 10;
    rec.savedY = 20;
    rec.savedW = 31;
    // Negative and odd, to pin the rounding: half of -5 rounded down is -3, giving 17, while plain
    // integer division would give -2 and 18.
    rec.savedH = -5;
    int32_t x = 0;
    int32_t y = 0;
    // Four slots of rule indexes: x, y, x offset and y offset. -1 means that the slot has no rule,
    // and the centre then comes from the saved rectangle.
    const int32_t none[4] = {-1, -1, -1, -1};
    MP_getCenterPoint(&rec, none, 0, 0, &x, &y);
    EXPECT_EQ(x, 25); // 10 + 31 / 2
    EXPECT_EQ(y, 17); // 20 + (-5 / 2 rounded down)

    VM_view()->displayFactorX = 2.0f;
    VM_view()->displayFactorY = 0.5f;
    const int32_t all[4] = {0, 1, 2, 3}; // the fourth does not read as an integer
    MP_getCenterPoint(&rec, all, 30, 5, &x, &y);
    // Only the rule values are scaled; the origin of 30 is subtracted as it is: 200 - 30 + 14 =
    // 184.
    EXPECT_EQ(x, 100 * 2 - 30 + 7 * 2);
    EXPECT_EQ(y, 50 / 2 - 5);
    // There are four rules, so 9 and 4 are out of range and count as no rule; 4 is just one past
    // the end. The last slot names rule 1, which is then used as a y offset although its code is
    // 61: the slot decides, not the code.
    const int32_t outOfRange[4] = {9, -1, 4, 1};
    MP_getCenterPoint(&rec, outOfRange, 0, 0, &x, &y);
    // The X factor is still 2, yet x is 25 as before, so the saved rectangle is not scaled again.
    // For y the offset is scaled: 17 + 25 = 42.
    EXPECT_EQ(x, 25);
    EXPECT_EQ(y, 17 + 50 / 2);
}

// ---- Run-time records and texts ----

TEST_F(MpTest, BuiltRecordHasOneReleaseActionAndOneTextRule)
{
    PainterRecord rec{};
    // Asks for two actions and five rules. Only the first of each is filled from the arguments;
    // the others stay zeroed and can be filled in by the caller.
    ASSERT_EQ(MP_buildMPainter(&rec, 2, 2, OB_KIND_TEQINDEX, OB_KIND_STRING, "MsgBox.teq", 5, OB_KIND_HTMLTAG,
                               "Warn"),
              1);
    ASSERT_EQ(rec.actionCount, 2);
    ASSERT_EQ(rec.repaintCount, 5);
    EXPECT_EQ(rec.actions[0].trigger, MP_TRIGGER_RELEASE);
    EXPECT_EQ(rec.actions[0].type, 2);
    EXPECT_EQ(rec.actions[0].target.kind, OB_KIND_TEQINDEX);
    EXPECT_EQ(rec.actions[0].target.name, nullptr);
    EXPECT_STREQ(rec.actions[0].source.name, "MsgBox.teq");
    EXPECT_EQ(rec.actions[0].condition.type, COND_NODE_TRUE);
    EXPECT_EQ(rec.actions[1].type, 0);
    EXPECT_EQ(rec.repaints[0].code, 1);
    EXPECT_EQ(rec.repaints[0].value.kind, OB_KIND_HTMLTAG);
    EXPECT_STREQ(rec.repaints[0].value.name, "Warn");
    EXPECT_EQ(rec.repaints[4].code, 0);

    // 200 actions cannot fit into 1 KB, so the call must return 0. Dropping the arenas also ends
    // the life of the arrays built above, so rec must not be read any more.
    g_cfg.mem_heap1_kb = 1;
    MU_testDropArenas();
    MU_clearHeap1();
    EXPECT_EQ(MP_buildMPainter(&rec, 200, 2, 0, 3, "x", 0, 0, nullptr), 0);
}

TEST_F(MpTest, ConstantTextsAndVariableOnes)
{
    // Creates an empty file of that name, so the file rule below refers to one that exists. The
    // buffer must still hold the name and not the file's content.
    int h = RA_open("label.txt", "w");
    ASSERT_GE(h, 0);
    RA_close(h);
    struct TextCase {
        const char* what;
        std::vector<RepaintRecord> rules;
        int constant;
        const char* text; // of a constant text
    };
    // A text is constant only if each text rule (code 1 or 5) is a literal or file name without a
    // condition; the last of them then gives the text. One variable or conditional text rule makes
    // the whole text variable. Rules with other codes are ignored, even when they have a container
    // or a condition.
    const TextCase cases[] = {
        {"no rules", {}, 1, ""},
        {"a literal", {rule(1, "Start")}, 1, "Start"},
        {"a file rule keeps its name", {rule(5, "label.txt", true, OB_KIND_FILE)}, 1, "label.txt"},
        {"the last literal", {rule(1, "a"), rule(5, "b"), rule(2, "c")}, 1, "b"},
        {"a container makes it variable", {rule(1, "a"), rule(1, "c1", true, OB_KIND_CO)}, 0, nullptr},
        {"a process value makes it variable", {rule(1, "p", true, OB_KIND_PPO)}, 0, nullptr},
        {"a tag makes it variable", {rule(1, "t", true, OB_KIND_HTMLTAG)}, 0, nullptr},
        {"a conditional literal makes it variable", {rule(1, "a", false)}, 0, nullptr},
        {"other rules do not matter", {rule(41, "x", false, OB_KIND_CO), rule(1, "a")}, 1, "a"},
    };
    for (const TextCase& c : cases) {
        PainterRecord rec{};
        rec.repaintCount = static_cast<uint16_t>(c.rules.size());
        // The table is const and the record's field is not. The cast is allowed only as long as
        // MP_newTextBuffer reads the rules without changing them.
        rec.repaints = const_cast<RepaintRecord*>(c.rules.data());
        int32_t constant = -1;
        char* buffer = MP_newTextBuffer(&rec, &constant);
        ASSERT_NE(buffer, nullptr) << c.what;
        EXPECT_EQ(constant, c.constant) << c.what;
        // For a variable text only the existence of the buffer is checked, since its content is
        // not settled at this point.
        if (c.text) {
            EXPECT_STREQ(buffer, c.text) << c.what;
        }
    }
}

} // namespace
