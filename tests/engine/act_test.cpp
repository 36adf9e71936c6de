// Action executor: every action type against real containers and recording value services (what
// is counted, what is written), the limits on appends, the line removal, the masked log lines, the
// page transition, the blockers and the modal layer, DO_SLEEP on the test clock, and the click
// runner carrying out the actions of an object on a loaded page.
#include "engine/actions/act.h"

#include "engine/actions/op.h"
#include "engine/input/mh.h"
#include "engine/objects/ob.h"
#include "engine/painters/mp.h"
#include "engine/painters/shapes.h"
#include "engine/teq/teqif.h"
#include "engine/values/co.h"
#include "engine/values/cond.h"
#include "engine/values/pco.h"
#include "engine/values/src.h"
#include "engine/view/vm.h"
#include "graphics/gw.h"
#include "platform/os.h"
#include "platform/window.h"
#include "runtime/cfg_keys.h"
#include "runtime/err.h"
#include "runtime/fs.h"
#include "runtime/log.h"
#include "runtime/mem.h"
#include "runtime/ramdisk.h"
#include "tests/support/teq_ramdisk.h"
#include "tests/support/teq_writer.h"
#include "tests/support/teq_writer_painters.h"
#include "tests/support/teq_writer_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <vector>

namespace {

// What the recording services were asked to do, one line per call.
std::vector<std::string> s_calls;
// The one process value the fakes know, reached under the name "pv". fakePpoWrite does not store
// into it, so a written value shows up in s_calls while this buffer keeps its old text.
char s_ppoValue[SRC_TEXT_SIZE];

// Hands out the live buffer instead of a copy. Since the other fakes give no access to s_ppoValue,
// this pointer is what lets an action change the stored text in place, as the password append test
// expects.
const char* fakePpoGetValue(const char* name) { return std::strcmp(name, "pv") == 0 ? s_ppoValue : nullptr; }
int fakePpoReadValue(const char* name, char* buffer)
{
    // Unknown names and an empty "pv" look the same to the caller: an empty buffer and the result
    // 0.
    std::snprintf(buffer, SRC_TEXT_SIZE, "%s", std::strcmp(name, "pv") == 0 ? s_ppoValue : "");
    return buffer[0] != '\0';
}
int fakePpoWrite(const char* name, const char* value)
{
    // Records the write and reports success without touching s_ppoValue, so a later read in the
    // same test still sees the text the test put there.
    s_calls.push_back(std::string("ppo ") + name + "=" + value);
    return 1;
}
const char* fakeHtmlGetTagText(const char* name) { return name; }
int fakeHtmlCopyPpoTagText(const char* name, char* out)
{
    std::snprintf(out, SRC_TEXT_SIZE, "%s", name);
    return 1;
}
void fakeGotoPage(const char*, const char* name)
{
    // The transition is read from the graphics state at the moment of the jump. A transition set
    // after the jump would therefore be missing from the recorded line, which is how the tests
    // check the order.
    s_calls.push_back(std::string("goto ") + name + " transition=" + GW_state()->transitionText);
}
void fakeLoadHtmlFile(const char* url) { s_calls.push_back(std::string("load ") + url); }
int32_t fakeConnectionMode() { return 1; }
const char* fakeComposePageUrl(const char* name) { return name; }
int fakeOpenUrl(const char* url)
{
    s_calls.push_back(std::string("open ") + url);
    return 1;
}
void fakePlaySound(const char* file) { s_calls.push_back(std::string("sound ") + file); }
int32_t fakeProbeUrl(const char*) { return 0; }
int fakeIsPageUrl(const char*) { return 0; }
int32_t fakeRequestUrl(const char*, const char*) { return 1; }
int fakeSendRelayCgi(const char*, const char*) { return 1; }

// The entries are positional and must follow the member order of SrcServices. Several fakes share
// a signature, for example fakeLoadHtmlFile and fakePlaySound, so swapping those two would still
// compile and only show up as wrong lines in s_calls.
const SrcServices kRecording = {
    fakePpoGetValue, fakePpoReadValue, fakePpoWrite,     fakeHtmlGetTagText, fakeHtmlCopyPpoTagText,
    fakeGotoPage,    fakeLoadHtmlFile, fakeConnectionMode, fakeComposePageUrl, fakeOpenUrl,
    fakePlaySound,   fakeProbeUrl,     fakeIsPageUrl,    fakeRequestUrl,     fakeSendRelayCgi,
};

// Empties the table by hand: every slot becomes null and the ids use -1 for "no object", because 0
// is a valid index. The fixture calls it on both sides of a test, so no slot keeps pointing at an
// object whose memory has been dropped.
void resetTable()
{
    ObjectTable* t = OB_table();
    std::memset(t->objects, 0, sizeof t->objects);
    t->count = 0;
    t->firstPageObject = 0;
    t->frgndElements = 0;
    t->backgroundCount = 0;
    t->focusId = -1;
    t->currentId = -1;
    t->modalId = -1;
    t->modalLayer = 0;
}

// A test object that takes pointer presses inside its rectangle and runs its click actions, as the
// button painters do.
struct ClickObject {
    // Must stay the first member. The table stores object pointers that clickNotify casts back to
    // ClickObject, which works because the header and the whole object share one address.
    PageObject header;
    PainterRecord* record;
};

int16_t clickNotify(int16_t id, int16_t event, int32_t argument, void* data)
{
    auto* object = reinterpret_cast<ClickObject*>(OB_table()->objects[id]);
    // Presses are tested against the rectangle and releases are not, so a release runs its actions
    // wherever the pointer is. The data pointer may be null for a release, since it is not read
    // there.
    if (event == OB_EVENT_PRESS || event == OB_EVENT_RELEASE) {
        // The left and top edges belong to the object, the right and bottom ones do not. With x =
        // 20 and w = 50 a press at 20 or 69 is taken and one at 70 returns -1.
        const auto* point = static_cast<const MH_PressData*>(data);
        const PageObject& h = object->header;
        if (event == OB_EVENT_PRESS && (!point || point->x < h.x || point->y < h.y || point->x >= h.x + h.w ||
                                        point->y >= h.y + h.h))
            return -1;
        // The header goes along with the record because some actions work on the object's own
        // position, such as the self click in SelfClickingObjectEnds.
        MP_runClickActions(object->record, &object->header,
                           event == OB_EVENT_PRESS ? MP_TRIGGER_PRESS : MP_TRIGGER_RELEASE);
        // Returning the own id claims the event, even when the record holds no action for this
        // trigger.
        return id;
    }
    (void)argument;
    return static_cast<int16_t>(OB_DefaultNotify(id, event));
}

int noBacklight() { return 0; }

// An action record built in memory; the names live in the fixture.
class ActTest : public ::testing::Test {
protected:
    // Arenas and heaps are emptied before the container store is reset, since the store keeps its
    // records in heap 2. CO_resetAll must follow CO_testReset, because the store refuses reads and
    // writes until its first reset.
    void SetUp() override
    {
        CFG_setDefaults();
        MU_testDropArenas();
        MU_clearHeap1();
        MU_clearHeap2();
        CO_testReset();
        CO_resetAll();
        RA_testReset();
        RA_init();
        FS_testReset();
        ERR_testReset();
        GW_testReset();
        resetTable();
        TeqIF_setPainterLoader(nullptr);
        ViewState* v = VM_view();
        v->displayFactorX = 1.0f;
        v->displayFactorY = 1.0f;
        v->currentScaleFactor = 1.0f;
        v->dialogKind = 0;
        SRC_setServices(&kRecording);
        SRC_setPointerWrite(0);
        MH_testReset();
        MH_setBacklightWake(noBacklight);
        OP_testResetMessages();
        ACT_testReset();
        PCO_clearDirty();
        VM_view()->pageState = VM_PAGE_DRAWN;
        // The sleep action lets time pass only while running is set and abortRun is clear, so both
        // are put into that state here. Tests that change them rely on the next SetUp to restore
        // them.
        VM_view()->running = 1;
        VM_view()->abortRun = 0;
        VM_view()->pollTimeSubstitute = 0;
        // Cleared near the end, after the recording services went in, so that each test counts its
        // own calls from zero. Several tests assert the exact size of this list.
        s_calls.clear();
        std::strcpy(s_ppoValue, "");
    }
    // Puts back the process-wide settings a test may have changed, even after a failed ASSERT left
    // the body early: verbose logging, the test clock, the services and the view state.
    void TearDown() override
    {
        LOG_setVerbose(0);
        POS_setTestClock(0, 0);
        SRC_setServices(nullptr);
        MH_setBacklightWake(nullptr);
        MH_testReset();
        VM_view()->running = 0;
        VM_view()->pageState = VM_PAGE_NONE;
        resetTable();
        GW_testReset();
        CO_resetAll();
        OP_testResetMessages();
        ACT_testReset();
        PCO_clearDirty();
        TeqIF_state()->teqPath = nullptr;
        CFG_setDefaults();
        // Comes last because CO_resetAll above creates containers again, CV_ERRORTYPE among them.
        // Dropping the arenas earlier would leave those behind for the next suite.
        MU_testDropArenas();
    }

    // Returns a writable pointer that stays valid until the fixture is destroyed. Records hold
    // bare pointers to names, so a temporary string passed here must be copied before its text can
    // be used.
    char* keep(const std::string& text)
    {
        names_.push_back(text);
        return names_.back().data();
    }
    // All fields besides kind and name start at zero. Passing VarRef{} instead of calling this
    // gives an operand with a null name, which the tests use for "no operand".
    VarRef ref(int32_t kind, const std::string& name)
    {
        VarRef r{};
        r.kind = static_cast<uint8_t>(kind);
        r.name = keep(name);
        return r;
    }
    // An action of the type from source to target, with extra operands (kind, text) pairs.
    ActionRecord action(int32_t type, VarRef target, VarRef source, std::vector<VarRef> extras = {})
    {
        // The trigger defaults to release. Tests that need a press action overwrite it after the
        // call.
        ActionRecord a{};
        a.trigger = MP_TRIGGER_RELEASE;
        a.type = static_cast<uint16_t>(type);
        a.target = target;
        a.source = source;
        extras_.push_back(std::move(extras));
        // Counted from the stored list and not from the parameter, which has been moved from by
        // now.
        a.extraCount = static_cast<uint16_t>(extras_.back().size());
        // An action without extras gets a null pointer. Otherwise the pointer leads into extras_,
        // so the record may be copied freely but must not outlive the fixture.
        a.extras = a.extraCount ? extras_.back().data() : nullptr;
        return a;
    }
    VarRef co(const std::string& name) { return ref(OB_KIND_CO, name); }
    VarRef lit(const std::string& text) { return ref(OB_KIND_STRING, text); }

    // Runs the action with a fresh result buffer; the count it adds.
    int32_t run(ActionRecord& a, PainterRecord* record = nullptr, PageObject* object = nullptr)
    {
        // The result text is dropped on return. Tests judge an action by the containers, the
        // recorded calls and the count.
        char result[MP_TEXT_SIZE] = "";
        return ACT_execute(&a, record, object, 0, result, 0);
    }
    // Reading creates a missing container and yields an empty text, so a test that needs a name to
    // be missing must not ask for its value first.
    std::string value(const char* name)
    {
        char buffer[CO_VALUE_SIZE];
        CO_readValue(name, buffer);
        return buffer;
    }

    // Deques, because push_back leaves existing elements where they are. A vector would move its
    // strings when it grows, and short texts stored inside the string objects would move with
    // them, breaking the pointers already held by records.
    std::deque<std::string> names_;
    std::deque<std::vector<VarRef>> extras_;
};

// Type 14 adds the source to the target. Text that is no number counts as 0, so "7" plus "abc"
// stays "7" and "x" plus "0.25" gives "0.25".
TEST_F(ActTest, IncrementWholeAndRealSums)
{
    struct Case {
        const char* start;
        const char* step;
        const char* after;
    };
    // Whole sums must pass the 32-bit limits in both directions without wrapping. A sum with a
    // fraction keeps it, while "1.5" plus "1.5" is written as "3" without decimals. The last row
    // is large enough to switch to the exponent form, "9.0072E+15".
    const Case cases[] = {
        {"1", "2.5", "3.5"},   {"40", "2", "42"},          {"7", "abc", "7"},   {"", "1", "1"},
        {"-3", "1", "-2"},     {"1.5", "1.5", "3"},        {"x", "0.25", "0.25"},
        {"2147483647", "1", "2147483648"},                  {"2147483648", "1", "2147483649"},
        {"-2147483648", "-1", "-2147483649"},              {"9007199254740992", "1", "9.0072E+15"},
    };
    for (const Case& c : cases) {
        CO_writeValue("n", c.start);
        ActionRecord a = action(14, co("n"), lit(c.step));
        EXPECT_EQ(1, run(a));
        EXPECT_EQ(c.after, value("n")) << c.start << " + " << c.step;
    }
    // Twice past the 32-bit limit: the counter keeps counting up.
    CO_writeValue("n", "2147483647");
    // The second run starts from the text the first one stored, "2147483648", so it also shows
    // that a value beyond 32 bits is read back correctly.
    ActionRecord a = action(14, co("n"), lit("1"));
    run(a);
    run(a);
    EXPECT_EQ("2147483649", value("n"));
    // No source text: counted, nothing written.
    ActionRecord none = action(14, co("n"), co("missing"));
    EXPECT_EQ(1, run(none));
    EXPECT_EQ("2147483649", value("n"));
}

// Type 19 takes the container to toggle from the source operand and leaves the target unused. The
// extras are the two texts: a value equal to the first becomes the second, and in these cases
// everything else becomes the first.
TEST_F(ActTest, ToggleWithLiteralsOrZeroAndOne)
{
    CO_writeValue("s", "ON");
    ActionRecord pair = action(19, VarRef{}, co("s"), {lit("ON"), lit("OFF")});
    EXPECT_EQ(1, run(pair));
    EXPECT_EQ("OFF", value("s"));
    run(pair);
    EXPECT_EQ("ON", value("s"));
    CO_writeValue("s", "on"); // exact comparison
    // "on" differs from "ON", so it does not count as the first text and the result is "ON", not
    // "OFF".
    run(pair);
    EXPECT_EQ("ON", value("s"));

    // Without extras the toggle works on numbers: 0 becomes 1 and a non-zero value such as 5
    // becomes 0.
    ActionRecord flip = action(19, VarRef{}, co("f"));
    CO_writeValue("f", "0");
    run(flip);
    EXPECT_EQ("1", value("f"));
    CO_writeValue("f", "5");
    run(flip);
    EXPECT_EQ("0", value("f"));

    // The failure message is expected on standard output with verbose logging on. The action still
    // counts as carried out although it changed nothing.
    LOG_setVerbose(1);
    ::testing::internal::CaptureStdout();
    ActionRecord missing = action(19, VarRef{}, co("nothing here"));
    EXPECT_EQ(1, run(missing));
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("Toggle action failed!\n Src: \"nothing here\"")) << out;
}

TEST_F(ActTest, RemoveRepeatsUntilNoneIsLeft)
{
    CO_writeValue("t", "xaabby");
    // Removing the inner "ab" from "xaabby" leaves "xaby", where a new "ab" has formed. A single
    // pass over the text would stop there; the expected "xy" needs the search to be repeated on
    // the result.
    ActionRecord a = action(17, co("t"), lit("ab"));
    EXPECT_EQ(1, run(a));
    EXPECT_EQ("xy", value("t"));
    CO_writeValue("t", "keep");
    // An empty pattern is found in any text, so repeating until none is left would not end without
    // a separate rule for it.
    ActionRecord empty = action(17, co("t"), lit(""));
    EXPECT_EQ(1, run(empty));
    EXPECT_EQ("keep", value("t"));
    // A pattern longer than the text's 255 bytes removes nothing (not even its first 255 bytes).
    const std::string longText(255, 'k');
    CO_writeValue("t", longText.c_str());
    // The pattern has 256 bytes and the text 255. If the pattern were cut to a 255-byte buffer
    // before the comparison, it would match the whole text and empty the container.
    ActionRecord longer = action(17, co("t"), lit(longText + "k"));
    run(longer);
    EXPECT_EQ(longText, value("t"));
}

// The index counts from 0 and skips "#sp;" header lines. In the first row index 1 is therefore
// "b", and the header that follows it goes away with it.
TEST_F(ActTest, RemoveLineHeadersAndSeparators)
{
    struct Case {
        const char* text;
        int index;
        const char* after;
    };
    // Removing the last line keeps the separator in front of it, and an index past the end changes
    // nothing. In the last row A2 follows E2 but does not continue a complete character, so it
    // separates: the lines are E2, "y" and "z", and index 1 removes "y". Other separators come out
    // as "\n".
    const Case cases[] = {
        {"#sp;h\na\nb\n#sp;h2\nc", 1, "#sp;h\na\nc"},
        {"a\nb\nc", 0, "b\nc"},
        {"a\nb\nc", 2, "a\nb\n"},
        {"a\nb", 5, "a\nb"},
        {"", 0, ""},
        // U+00A2 and a lone A2 byte separate lines; the A2 inside "\xC3\xA2" stays.
        {"a\xC2\xA2" "b\xC2\xA2\xC3\xA2\xC2\xA2" "c", 1, "a\n\xC3\xA2\nc"},
        {"x\xA2y", 0, "y"},
        {"\xE2\xA2y\nz", 1, "\xE2\nz"},
    };
    for (const Case& c : cases) {
        // ACT_removeLine edits its argument, so each case is copied into a writable buffer first;
        // the table holds string literals.
        char text[64];
        std::snprintf(text, sizeof text, "%s", c.text);
        ACT_removeLine(text, c.index);
        EXPECT_EQ(c.after, std::string(text)) << c.text << " / " << c.index;
    }
    // Through the action: the container's own text changes in place.
    CO_writeValue("list", "#sp;h\na\nb\n#sp;h2\nc");
    ActionRecord a = action(18, co("list"), lit("1"));
    EXPECT_EQ(1, run(a));
    EXPECT_EQ("#sp;h\na\nc", value("list"));
    // An index that is no number must not be read as 0, which would remove the line "a".
    ActionRecord notNumber = action(18, co("list"), lit("x"));
    EXPECT_EQ(1, run(notNumber));
    EXPECT_EQ("#sp;h\na\nc", value("list"));
    // A literal target is never rewritten where it lies in the page.
    ActionRecord literal = action(18, lit("a\nb"), lit("0"));
    // The literal's text is a writable copy made by keep(), so an edit in place would be visible
    // in target.name afterwards.
    run(literal);
    EXPECT_STREQ("a\nb", literal.target.name);
}

TEST_F(ActTest, AppendStaysWithinTheTargetsCapacity)
{
    // CV_ERRORTYPE holds 10 bytes.
    ASSERT_EQ(10u, CO_capacityForName("CV_ERRORTYPE"));
    CO_writeValue("CV_ERRORTYPE", "12345678");
    // Capacity includes the terminator, so 10 bytes hold 9 characters: "12345678" takes the "a" of
    // "abc" and the rest is cut. A second append finds no room and still counts.
    ActionRecord a = action(16, co("CV_ERRORTYPE"), lit("abc"));
    EXPECT_EQ(1, run(a));
    EXPECT_EQ("12345678a", value("CV_ERRORTYPE"));
    run(a);
    EXPECT_EQ("12345678a", value("CV_ERRORTYPE"));

    CO_writeValue("t", "ab");
    ActionRecord b = action(16, co("t"), lit("cd"));
    run(b);
    EXPECT_EQ("abcd", value("t"));
    // Source and target share one buffer here. Copying up to the terminator while writing over
    // that same terminator would not find an end, so the length has to be settled before the copy
    // starts.
    ActionRecord self = action(16, co("t"), co("t"));
    run(self);
    EXPECT_EQ("abcdabcd", value("t"));

    // A missing container is created through the write path.
    ActionRecord fresh = action(16, co("fresh"), lit("x"));
    run(fresh);
    EXPECT_EQ("x", value("fresh"));

    // A special name is read, appended and written back, never appended where its text lies.
    VM_view()->pollTimeSubstitute = 5;
    // This name stands for a number in the view state: 5 becomes the text "5", appending "0" gives
    // "50", and the write turns it back into 50.
    ActionRecord special = action(16, co("CV_PollTimeSubstitute"), lit("0"));
    EXPECT_EQ(1, run(special));
    EXPECT_EQ(50, VM_view()->pollTimeSubstitute);

    // Process values: read, appended and written.
    std::strcpy(s_ppoValue, "12");
    ActionRecord ppo = action(16, ref(OB_KIND_PPO, "pv"), lit("3"));
    run(ppo);
    ASSERT_EQ(1u, s_calls.size());
    EXPECT_EQ("ppo pv=123", s_calls[0]);
    // A password process value: its stored text, no controller write.
    ActionRecord pass = action(16, ref(OB_KIND_PASSWORDPPO, "pv"), lit("4"));
    // The expected text is "124" and not "1234", because the write of "123" just above was
    // recorded but not stored. The call list must still hold that single entry.
    run(pass);
    EXPECT_STREQ("124", s_ppoValue);
    EXPECT_EQ(1u, s_calls.size());
    // Targets without capacity get nothing.
    ActionRecord file = action(16, ref(OB_KIND_FILE, "x.txt"), lit("4"));
    // A file target still counts as carried out. Opening the name for reading fails, which shows
    // that no file was created on the way.
    EXPECT_EQ(1, run(file));
    EXPECT_EQ(-1, FS_open("x.txt", "r"));
}

TEST_F(ActTest, AppendToPersistentContainersMarksThemForSaving)
{
    CO_writeValue("CV_PERCO_a", "1");
    // The plain write before this already marks the container, so the flag is cleared to leave the
    // append as the one possible cause. An append that changed the text without marking it would
    // lose the new value at the next save.
    PCO_clearDirty();
    ActionRecord a = action(16, co("CV_PERCO_a"), lit("2"));
    run(a);
    EXPECT_EQ("12", value("CV_PERCO_a"));
    EXPECT_EQ(1, PCO_isDirty());
}

TEST_F(ActTest, WriteLogsPasswordsMaskedAndSetsTheTransitionFirst)
{
    g_cfg.debug_level = 2;
    LOG_setVerbose(1);
    ::testing::internal::CaptureStdout();
    // The source is an ordinary literal, but the target is a password container. The kind of the
    // target must therefore decide that the source text is masked too.
    ActionRecord secret = action(2, ref(OB_KIND_PASSWORDCONTAINER, "pw"), lit("hunter2"));
    EXPECT_EQ(1, run(secret));
    ActionRecord plain = action(2, co("visible"), lit("shown"));
    run(plain);
    std::string out = ::testing::internal::GetCapturedStdout();
    LOG_setVerbose(0);
    g_cfg.debug_level = 0;
    EXPECT_EQ("hunter2", value("pw"));
    // Searches the whole captured output, so the password may not appear in any line. The "shown"
    // check below proves that values were being logged at all; without it this one could pass on
    // empty output.
    EXPECT_EQ(std::string::npos, out.find("hunter2")) << out;
    EXPECT_NE(std::string::npos, out.find("ACTION: WRITE: from STRING(\"****\") to")) << out;
    EXPECT_NE(std::string::npos, out.find(" value: ****")) << out;
    EXPECT_NE(std::string::npos, out.find(" value: shown")) << out;

    // A page jump is a write whose target kind is TEQINDEX; the source names the page and the
    // first extra the transition. The prefix "S:" is taken off, giving "L", while "DP" below is
    // used as it stands.
    ActionRecord jump = action(2, ref(OB_KIND_TEQINDEX, ""), lit("page2.teq"), {lit("S:L")});
    EXPECT_EQ(1, run(jump));
    ASSERT_EQ(1u, s_calls.size());
    EXPECT_EQ("goto page2.teq transition=L", s_calls[0]);
    ActionRecord down = action(2, ref(OB_KIND_TEQINDEX, ""), lit("page3.teq"), {lit("DP")});
    run(down);
    EXPECT_EQ("goto page3.teq transition=DP", s_calls.back());
    // No source text: counted, nothing written.
    ActionRecord none = action(2, co("visible"), co("missing"));
    EXPECT_EQ(1, run(none));
    EXPECT_EQ("shown", value("visible"));
}

TEST_F(ActTest, PositionsOfThePainterRecord)
{
    PainterRecord record{};
    record.savedX = 11;
    record.savedY = -22;
    record.savedW = 33;
    record.savedH = 44;
    const char* expected[] = {"11", "-22", "33", "44"};
    // Types 32 to 35 store the saved x, y, width and height of the painter record, in that order,
    // so type - 32 picks the expected text. They return 0, meaning they do not count.
    for (int type = 32; type <= 35; type++) {
        ActionRecord a = action(type, co("pos"), VarRef{});
        EXPECT_EQ(0, run(a, &record));
        EXPECT_EQ(expected[type - 32], value("pos")) << type;
    }
}

// Which types count, and that the ones without operands do nothing harmful.
TEST_F(ActTest, CountedTypes)
{
    // Types that add 1 to the count even when their operands are missing. Each type from 0 to 59
    // runs with null names and zeroed objects, so a newly counted type has to be entered here or
    // the loop fails.
    const int counted[] = {2, 5, 14, 16, 17, 18, 19, 21, 27, 37, 40, 41, 42, 43, 44};
    PainterRecord record{};
    PageObject object{};
    for (int type = 0; type < 60; type++) {
        ActionRecord a = action(type, VarRef{}, VarRef{});
        bool expected = std::find(std::begin(counted), std::end(counted), type) != std::end(counted);
        EXPECT_EQ(expected ? 1 : 0, run(a, &record, &object)) << "type " << type;
    }
    // The beep plays the sound file and does not count.
    s_calls.clear();
    ActionRecord beep = action(11, VarRef{}, VarRef{});
    EXPECT_EQ(0, run(beep));
    // The loop above ran the beep type as well, which is why the list was emptied before this
    // single call.
    ASSERT_EQ(1u, s_calls.size());
    EXPECT_EQ("sound beep.wav", s_calls[0]);
    // Dialogs without a shown window are cancelled: nothing written.
    ActionRecord csv = action(24, co("path"), VarRef{});
    EXPECT_EQ(0, run(csv));
    ActionRecord folder = action(49, co("path"), lit("/tmp"));
    EXPECT_EQ(0, run(folder));
    // Both dialog actions use the same target, so this one check covers them.
    EXPECT_EQ("", value("path"));
    // Close message: the pending messages are gone.
    CO_writeValue("CV_ERRORTYPE", "3");
    ActionRecord close = action(44, VarRef{}, VarRef{});
    EXPECT_EQ(1, run(close));
    EXPECT_EQ("0", value("CV_ERRORTYPE"));
}

TEST_F(ActTest, UnknownTypesAreLoggedTenTimes)
{
    LOG_setVerbose(1);
    ::testing::internal::CaptureStdout();
    for (int i = 0; i < 11; i++) {
        // Alternates between two unknown types, 50 six times and 7 five times. Eleven calls with
        // ten lines show that the limit is shared; a separate limit per type would let all eleven
        // through.
        ActionRecord a = action(i % 2 ? 7 : 50, VarRef{}, VarRef{});
        EXPECT_EQ(0, run(a));
    }
    std::string out = ::testing::internal::GetCapturedStdout();
    int n = 0;
    // Continues one character past each hit. Starting at the hit itself would find the same one
    // for ever.
    for (size_t at = out.find("Unknown action type: "); at != std::string::npos; at = out.find("Unknown action type: ", at + 1))
        n++;
    EXPECT_EQ(10, n) << out;
}

TEST_F(ActTest, OperatorActions)
{
    // Type 21 takes the operator from the source, the operands a and b from the extras, and writes
    // the result to the target.
    ActionRecord add = action(21, co("r"), lit("+"), {lit("2"), lit("3")});
    EXPECT_EQ(1, run(add));
    EXPECT_EQ("5", value("r"));
    // Without a: counted, nothing written.
    ActionRecord noA = action(21, co("r"), lit("+"));
    EXPECT_EQ(1, run(noA));
    EXPECT_EQ("5", value("r"));
    // Without b: the empty text is written.
    ActionRecord noB = action(21, co("r"), lit("+"), {lit("2")});
    EXPECT_EQ(1, run(noB));
    EXPECT_EQ("", value("r"));
    // BSET and BCLR read the target.
    CO_writeValue("bits", "1");
    // The operand is a mask and not a bit number: 1 with mask 6 gives 7, and clearing mask 2 from
    // 7 gives 5.
    ActionRecord set = action(21, co("bits"), lit("BSET"), {lit("6")});
    run(set);
    EXPECT_EQ("7", value("bits"));
    ActionRecord clear = action(21, co("bits"), lit("BCLR"), {lit("2")});
    run(clear);
    EXPECT_EQ("5", value("bits"));
    // Operands from containers.
    CO_writeValue("x", "0x10");
    // "0x10" is read as hexadecimal 16, so the result is 16 | 1 = 17, written in decimal.
    ActionRecord bits = action(21, co("r"), lit("OR"), {co("x"), lit("1")});
    run(bits);
    EXPECT_EQ("17", value("r"));
}

TEST_F(ActTest, BlockersAndTheModalLayer)
{
    ObjectTable* t = OB_table();
    // With 10 objects of which 2 are foreground elements, the ids from 8 up lie on top. That is
    // why object 8 stays usable under the modal layer while object 3 is blocked.
    t->count = 10;
    t->frgndElements = 2;
    PageObject below{};
    below.id = 3;
    PageObject onTop{};
    onTop.id = 8;
    ActionRecord write = action(2, co("a"), lit("1"));
    EXPECT_EQ(0, ACT_isBlocked(&below, 1, &write));
    t->modalLayer = 1;
    EXPECT_EQ(1, ACT_isBlocked(&below, 1, &write));
    EXPECT_EQ(0, ACT_isBlocked(&onTop, 1, &write));
    t->modalLayer = 0;

    // A blocker holds while its condition holds.
    ActionRecord list[2] = {write, action(15, VarRef{}, VarRef{})};
    // The condition belongs to the second entry alone. The plain write in front of it shows that
    // the check looks through the whole list and not just at its first action.
    ASSERT_EQ(1, COND_makeCoTest(&list[1].condition, 1, "lock", "1"));
    CO_writeValue("lock", "0");
    EXPECT_EQ(0, ACT_isBlocked(&below, 2, list));
    CO_writeValue("lock", "1");
    EXPECT_EQ(1, ACT_isBlocked(&below, 2, list));
    // Type 20 blocks in the same way as type 15; the condition from above is still attached and
    // "lock" still holds "1".
    list[1].type = 20;
    EXPECT_EQ(1, ACT_isBlocked(&below, 2, list));
    EXPECT_EQ(0, ACT_isBlocked(&below, 1, list)); // the count limits the look
}

TEST_F(ActTest, SleepRunsOnThePlatformClockAndStopsWithTheRun)
{
    // On the test clock time moves without real waiting: starting at 1000, a sleep of 120 must end
    // at exactly 1120. The later calls leave it there because the duration is negative or the run
    // is stopped.
    POS_setTestClock(1, 1000);
    ActionRecord a = action(40, VarRef{}, lit("120"));
    EXPECT_EQ(1, run(a));
    EXPECT_EQ(1120u, POS_ticks());
    ActionRecord negative = action(40, VarRef{}, lit("-5"));
    run(negative);
    EXPECT_EQ(1120u, POS_ticks());
    VM_view()->running = 0;
    run(a);
    EXPECT_EQ(1120u, POS_ticks());
    VM_view()->running = 1;
    VM_view()->abortRun = 1;
    run(a);
    EXPECT_EQ(1120u, POS_ticks());
    VM_view()->abortRun = 0;
    POS_setTestClock(0, 0);

    // On the real clock a long sleep ends soon after the run is stopped.
    ActionRecord longSleep = action(40, VarRef{}, lit("600000"));
    // Ends the run from a second thread after 30 ms. If the sleep checked the run state only at
    // its end, the test would hang for the full ten minutes.
    std::thread stopper([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        VM_view()->running = 0;
    });
    EXPECT_EQ(1, run(longSleep));
    // The thread must be joined before it goes out of scope, since destroying a joinable
    // std::thread terminates the program.
    stopper.join();
}

// The object whose press clicks itself again: the nesting ends at its limit, with one log line.
TEST_F(ActTest, SelfClickingObjectEnds)
{
    int16_t id = -1;
    // The table allocates the object with room for the extra record pointer behind the header and
    // enters it under id, where clickNotify looks it up again.
    auto* object = static_cast<ClickObject*>(static_cast<void*>(OB_LoadObj(sizeof(ClickObject), &id)));
    ASSERT_NE(nullptr, object);
    object->header.x = 20;
    object->header.y = 30;
    object->header.w = 50;
    object->header.h = 40;
    object->header.notify = clickNotify;
    ActionRecord actions[2];
    // Type 43 clicks at the object's own position, which lies inside its rectangle, so the press
    // comes back to clickNotify and runs both actions again. The increment comes second and is
    // therefore carried out while the nested clicks return, innermost first.
    actions[0] = action(43, VarRef{}, VarRef{});
    actions[0].trigger = MP_TRIGGER_PRESS;
    actions[1] = action(14, co("presses"), lit("1"));
    actions[1].trigger = MP_TRIGGER_PRESS;
    PainterRecord record{};
    record.actionCount = 2;
    record.actions = actions;
    object->record = &record;

    LOG_setVerbose(1);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(1, MH_mouseDown(25, 35));
    MH_mouseUp(25, 35);
    std::string out = ::testing::internal::GetCapturedStdout();
    LOG_setVerbose(0);
    // The first press and the eight nested ones each ran the increment.
    EXPECT_EQ(std::to_string(ACT_MAX_CLICK_DEPTH + 1), value("presses"));
    size_t first = out.find("Click here nested deeper than 8 levels");
    EXPECT_NE(std::string::npos, first) << out;
    // Searching on from just behind the first hit shows that the limit is reported once, not once
    // per returning level.
    EXPECT_EQ(std::string::npos, out.find("Click here nested deeper", first + 1)) << out;
    // Focus here moves the focus to the object under the point.
    ActionRecord focus = action(42, VarRef{}, VarRef{});
    // The point 21, 31 lies inside the object placed at 20, 30. A bare header is enough, because
    // the action needs only a position and accepts a null painter record.
    PageObject at{};
    at.x = 21;
    at.y = 31;
    EXPECT_EQ(1, run(focus, nullptr, &at));
    record.actionCount = 0;
}

// Pressing and releasing a test object through the pointer path: its release actions write,
// increment, toggle, append and jump with the transition.
TEST_F(ActTest, PressingAnObjectRunsItsClickActions)
{
    int16_t id = -1;
    auto* object = static_cast<ClickObject*>(static_cast<void*>(OB_LoadObj(sizeof(ClickObject), &id)));
    ASSERT_NE(nullptr, object);
    object->header.x = 0;
    object->header.y = 0;
    object->header.w = 100;
    object->header.h = 100;
    object->header.notify = clickNotify;
    // Starting from 9 makes the expected "10" one digit longer, so a text append or a change of
    // the last digit alone would not pass.
    CO_writeValue("count", "9");
    CO_writeValue("flag", "0");
    ActionRecord actions[5];
    actions[0] = action(2, co("run"), lit("1"));
    actions[1] = action(14, co("count"), lit("1"));
    actions[2] = action(19, VarRef{}, co("flag"));
    actions[3] = action(16, co("log"), lit("x"));
    actions[4] = action(2, ref(OB_KIND_TEQINDEX, ""), lit("next.teq"), {lit("U")});
    PainterRecord record{};
    record.actionCount = 5;
    record.actions = actions;
    object->record = &record;

    // The press is claimed although no press action exists, because clickNotify returns its id for
    // a hit. The release must then reach the same object.
    EXPECT_EQ(1, MH_mouseDown(10, 10));
    EXPECT_EQ("", value("run")); // release actions wait for the release
    EXPECT_EQ(1, MH_mouseUp(10, 10));
    EXPECT_EQ("1", value("run"));
    EXPECT_EQ("10", value("count"));
    EXPECT_EQ("1", value("flag"));
    EXPECT_EQ("x", value("log"));
    ASSERT_EQ(1u, s_calls.size());
    EXPECT_EQ("goto next.teq transition=U", s_calls[0]);
    record.actionCount = 0;
}

// A page with one object whose release actions write, increment, toggle, append, remove a line,
// compute and jump, loaded by the TEQ reader and run by the click runner.
TEST_F(ActTest, ClickRunnerOnALoadedPage)
{
    CO_writeValue("count", "41");
    CO_writeValue("flag", "0");
    CO_writeValue("log", "a");
    CO_writeValue("lines", "one\ntwo\nthree");

    TW_PainterRecord record;
    // Shorthand for the writer's operands. The writer has its own kind and trigger constants; the
    // action type numbers are the same as in the tests above.
    auto param = [](int32_t kind, const char* text) { return TW_makeTextParam(0, kind, text); };
    record.actions.push_back(TW_makeAction(TW_TRIGGER_RELEASE, 2, param(TW_KIND_CO, "run"), param(TW_KIND_STRING, "1")));
    record.actions.push_back(TW_makeAction(TW_TRIGGER_RELEASE, 14, param(TW_KIND_CO, "count"), param(TW_KIND_STRING, "1")));
    record.actions.push_back(TW_makeAction(TW_TRIGGER_RELEASE, 19, param(TW_KIND_UNDEFINED, ""), param(TW_KIND_CO, "flag")));
    record.actions.push_back(TW_makeAction(TW_TRIGGER_RELEASE, 16, param(TW_KIND_CO, "log"), param(TW_KIND_STRING, "b")));
    record.actions.push_back(TW_makeAction(TW_TRIGGER_RELEASE, 18, param(TW_KIND_CO, "lines"), param(TW_KIND_STRING, "1")));
    TW_Action op = TW_makeAction(TW_TRIGGER_RELEASE, 21, param(TW_KIND_CO, "sum"), param(TW_KIND_STRING, "MULT"));
    // Multiplies the container that the second action has just incremented. The expected 84 is 42
    // * 2; a result of 82 would mean that the actions did not run in record order.
    op.extras = {param(TW_KIND_CO, "count"), param(TW_KIND_STRING, "2")};
    record.actions.push_back(op);
    TW_Action jump = TW_makeAction(TW_TRIGGER_RELEASE, 2, param(TW_KIND_TEQINDEX, ""), param(TW_KIND_STRING, "next.teq"));
    jump.extras = {param(TW_KIND_STRING, "S:R")};
    record.actions.push_back(jump);
    // A press action that must not run on release.
    record.actions.push_back(TW_makeAction(TW_TRIGGER_PRESS, 2, param(TW_KIND_CO, "pressed"), param(TW_KIND_STRING, "1")));

    TW_Buffer page = TW_newPage(105);
    TW_pageSize(page, 320, 240);
    TW_rectangle(page, TW_makePainterHeader(TW_CLASS_XRECTANGLE, 10, 10, 100, 40), record);
    TW_end(page);
    ASSERT_TRUE(TW_ok(page)) << page.fault;

    // The parser is called directly here, so the test sets the load mode and the page path itself
    // before parsing.
    TeqIF_state()->loadMode = TEQIF_LOAD_PAGE;
    TeqIF_state()->teqPath = "clicks.teq";
    int32_t stream = TW_openFromRamDisk("clicks.teq", page.bytes.data(), page.bytes.size());
    ASSERT_GE(stream, 0);
    TeqIF_parse(stream);
    FS_close(stream);
    ASSERT_EQ(1, OB_table()->count);
    // The cast holds because the page contains exactly one painter, a rectangle, which the count
    // check just above confirms.
    auto* shape = reinterpret_cast<XRectangleP_Object*>(OB_table()->objects[0]);
    ASSERT_NE(nullptr, shape->record);
    ASSERT_EQ(8, shape->record->actionCount);

    // Eight actions were loaded and seven run: the press action is left out, and "pressed" stays
    // empty.
    EXPECT_EQ(7, MP_runClickActions(shape->record, &shape->header, MP_TRIGGER_RELEASE));
    EXPECT_EQ("1", value("run"));
    EXPECT_EQ("42", value("count"));
    EXPECT_EQ("1", value("flag"));
    EXPECT_EQ("ab", value("log"));
    EXPECT_EQ("one\nthree", value("lines"));
    EXPECT_EQ("84", value("sum"));
    EXPECT_EQ("", value("pressed"));
    ASSERT_EQ(1u, s_calls.size());
    EXPECT_EQ("goto next.teq transition=R", s_calls[0]);

    // A second press toggles back and counts on.
    MP_runClickActions(shape->record, &shape->header, MP_TRIGGER_RELEASE);
    // The same record can be run repeatedly and works on the current container values: 42 goes to
    // 43 and the flag from 1 back to 0.
    EXPECT_EQ("43", value("count"));
    EXPECT_EQ("0", value("flag"));
}

} // namespace
