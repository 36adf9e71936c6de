// Keys, pointer, capture and focus (MH_) and directional focus navigation, over scripted fake objects.
#include "engine/input/evq.h"
#include "engine/input/focusnav.h"
#include "engine/input/mh.h"

#include "engine/objects/ob.h"
#include "engine/painters/shapes.h"
#include "engine/teq/teqif.h"
#include "engine/values/co.h"
#include "engine/view/vm.h"
#include "graphics/gw.h"
#include "platform/os.h"
#include "runtime/cfg_file.h"
#include "runtime/cfg_keys.h"
#include "runtime/mem.h"
#include "shell/rt.h"
#include "shell/view.h"
#include "tests/support/engine_env.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A scripted object: its rectangle and the answers it gives.
struct Fake {
    PageObject header;
    int32_t accepts;      // answer to 223
    int32_t kind;         // answer to 225
    int32_t tabOrder;     // answer to 208
    int32_t takesPress;   // 216 inside the rectangle answers the id, else -1
    int32_t enterAnswer;  // answer to 209
    int32_t charAnswer;   // answer to 215
    int32_t boundAnswer;  // answer to the bound messages 210 and 211
    char keyName[32];     // 224 answers 1 for this name
};

struct Seen {
    int id;
    int event;
    int32_t argument;
    int32_t x, y;     // the point of 216/217, the position of 230
    int32_t dx, dy;   // 230
    int32_t data;     // the word behind the data pointer of other events, -1 for null
};

std::vector<Seen> s_seen;

Fake* fakeOf(int16_t id)
{
    return reinterpret_cast<Fake*>(OB_table()->objects[id]);
}

int16_t fakeNotify(int16_t id, int16_t event, int32_t argument, void* data)
{
    Fake* o = fakeOf(id);
    Seen seen = {id, event, argument, 0, 0, 0, 0, -1};
    switch (event) {
    case OB_EVENT_PRESS:
    case OB_EVENT_RELEASE: {
        const auto* p = static_cast<const MH_PressData*>(data);
        seen.x = p->x;
        seen.y = p->y;
        break;
    }
    case OB_EVENT_DRAG:
    case OB_EVENT_CAPTURED:
    case OB_EVENT_CAPTURE_END: {
        const auto* r = static_cast<const MH_CaptureRecord*>(data);
        seen.x = r->x;
        seen.y = r->y;
        seen.dx = r->dx;
        seen.dy = r->dy;
        break;
    }
    case OB_EVENT_KEY_NAME:
        break;
    default:
        if (data)
            seen.data = *static_cast<const int32_t*>(data);
        break;
    }
    if (event != OB_EVENT_ACCEPTS && event != OB_EVENT_KIND && event != OB_EVENT_TAB_ORDER)
        s_seen.push_back(seen);
    switch (event) {
    case OB_EVENT_ACCEPTS:
        return static_cast<int16_t>(o->accepts);
    case OB_EVENT_KIND:
        return static_cast<int16_t>(o->kind);
    case OB_EVENT_TAB_ORDER:
        return static_cast<int16_t>(o->tabOrder);
    case OB_EVENT_KEY_NAME:
        return std::strcmp(static_cast<const char*>(data), o->keyName) == 0 ? 1 : 0;
    case OB_EVENT_PRESS:
    case OB_EVENT_RELEASE: {
        const auto* p = static_cast<const MH_PressData*>(data);
        OB_Point point = {p->x, p->y};
        return o->takesPress && OB_PointInRect(&o->header, &point) ? id : -1;
    }
    case OB_EVENT_ENTER:
        return static_cast<int16_t>(o->enterAnswer);
    case OB_EVENT_CHAR:
        return static_cast<int16_t>(o->charAnswer);
    case OB_EVENT_DOWN:
    case OB_EVENT_UP:
        return static_cast<int16_t>(o->boundAnswer);
    default:
        return static_cast<int16_t>(OB_DefaultNotify(id, event));
    }
}

int count(int id, int event)
{
    int n = 0;
    for (const Seen& s : s_seen)
        n += s.id == id && s.event == event;
    return n;
}

const Seen* last(int id, int event)
{
    const Seen* found = nullptr;
    for (const Seen& s : s_seen)
        if (s.id == id && s.event == event)
            found = &s;
    return found;
}

int s_wakeAnswers = 0; // the backlight hook answers 1 this many times

int fakeBacklightWake()
{
    if (s_wakeAnswers > 0) {
        s_wakeAnswers--;
        return 1;
    }
    return 0;
}

class MhTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CFG_setDefaults();
        g_cfg.mem_heap1_kb = 4096;
        MU_testDropArenas();
        MU_clearHeap1();
        CO_resetAll();
        EE_resetObjectTable();
        MH_testReset();
        MH_setBacklightWake(fakeBacklightWake);
        s_wakeAnswers = 0;
        s_seen.clear();
        g_profile = ProfileBlock{};
        ViewState* v = VM_view();
        v->pageRequestPending = 0;
        v->dialogKind = 0;
        v->DLG_nObjects = 0;
        v->returnToStart = 0;
        TeqIF_state()->parsing = 0;
        GW_state()->pageWidth = 800;
        GW_state()->pageHeight = 600;
        drain();
    }
    void TearDown() override
    {
        drain();
        EE_resetObjectTable();
        MH_setBacklightWake(nullptr);
        MH_testReset();
        MU_clearHeap1();
        POS_setTestClock(0, 0);
        VM_view()->returnToStart = 0;
        CFG_setDefaults();
    }

    static void drain()
    {
        EVQ_clearKeys();
        PointerEvent e;
        while (EVQ_popEvent(&e)) {
        }
    }

    static Fake* add(int16_t x, int16_t y, int16_t w = 20, int16_t h = 20)
    {
        int16_t id = -1;
        auto* o = reinterpret_cast<Fake*>(OB_LoadObj(sizeof(Fake), &id));
        o->header.notify = fakeNotify;
        o->header.x = x;
        o->header.y = y;
        o->header.w = w;
        o->header.h = h;
        o->accepts = 1;
        o->tabOrder = id;
        o->takesPress = 1;
        o->enterAnswer = id;
        o->charAnswer = -1;
        o->boundAnswer = id;
        return o;
    }

    static void key(const char* name, int32_t value = 3)
    {
        ASSERT_EQ(0, EVQ_pushKey(name, value, 0));
        ASSERT_EQ(1, MH_processKey());
    }
};

// ------------------------------------------------------------------------------------------------
// Keys

TEST_F(MhTest, NamedKeysGoToTheBoundObjectThenTheBroadcastThenTheDefaultHandler)
{
    struct Case {
        const char* what;
        const char* name;
        int32_t value;
        int bindTo;          // object bound to the row with message 211, -1 none
        int boundAnswer;     // its answer
        int takerKind;       // kind of object 2, which takes the name in the broadcast; -1: nobody takes it
        int startFocus;
        int expectFocus;
        int expectBound;     // 211 seen at the bound object
        int expectClick;     // 216 and 217 seen at the taker
        int expectEnter;     // 209 seen at the taker
    };
    const Case cases[] = {
        {"bound taker keeps the key", "UP", 3, 1, 1, 7, 0, 0, 1, 0, 0},
        {"bound refuser: the broadcast taker of kind 101 is clicked", "UP", 3, 1, -1, 101, 0, 2, 1, 1, 0},
        {"broadcast taker of kind 102 is clicked", "F5", 3, -1, 0, 102, 0, 2, 0, 1, 0},
        {"broadcast taker of kind 104 is clicked", "F5", 3, -1, 0, 104, 0, 2, 0, 1, 0},
        {"broadcast taker of another kind gets 209", "F5", 3, -1, 0, 7, 0, -1, 0, 0, 1},
        {"nobody takes TAB: the default moves the focus", "TAB", 3, -1, 0, -1, 0, 1, 0, 0, 0},
        {"a key up only: no default handling", "TAB", 2, -1, 0, -1, 0, 0, 0, 0, 0},
        {"a key down is enough", "TAB", 1, -1, 0, -1, 0, 1, 0, 0, 0},
        {"SHIFT-TAB moves back", "SHIFT-TAB", 3, -1, 0, -1, 0, 2, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EE_resetObjectTable();
        MU_clearHeap1();
        MH_testReset();
        s_seen.clear();
        g_cfg.show_selection = 0;
        Fake* objects[3] = {add(10, 10), add(100, 10), add(200, 10)};
        objects[1]->boundAnswer = c.boundAnswer;
        objects[2]->kind = c.takerKind < 0 ? 7 : c.takerKind;
        if (c.takerKind >= 0)
            std::strcpy(objects[2]->keyName, c.name);
        MH_setFocus(c.startFocus, 1);
        s_seen.clear();
        if (c.bindTo >= 0) {
            ASSERT_EQ(1, MH_bindKey(c.name, OB_EVENT_UP, c.bindTo, nullptr, nullptr));
        }
        key(c.name, c.value);
        EXPECT_EQ(c.expectBound, count(1, OB_EVENT_UP));
        EXPECT_EQ(c.expectClick, count(2, OB_EVENT_PRESS) > 0 && count(2, OB_EVENT_RELEASE) > 0 ? 1 : 0);
        EXPECT_EQ(c.expectEnter, count(2, OB_EVENT_ENTER));
        EXPECT_EQ(c.expectFocus, OB_table()->focusId);
        char fkey[CO_VALUE_SIZE] = {};
        CO_readValue("@CV_FKEY_EVENT", fkey);
        EXPECT_STREQ(c.name, fkey);
    }
}

TEST_F(MhTest, BroadcastTakerDropsAnotherFocusAndClickedTakerIsPressedAtItsCentre)
{
    add(10, 10);
    Fake* taker = add(100, 40, 20, 10);
    taker->kind = 102;
    std::strcpy(taker->keyName, "FKEY_3");
    MH_setFocus(0, 1);
    s_seen.clear();
    key("FKEY_3");
    EXPECT_EQ(1, count(0, OB_EVENT_FOCUS_LOST));
    const Seen* press = last(1, OB_EVENT_PRESS);
    ASSERT_NE(nullptr, press);
    EXPECT_EQ(110, press->x);
    EXPECT_EQ(45, press->y);
    EXPECT_EQ(1, press->argument); // the key press flag
    EXPECT_EQ(1, OB_table()->focusId);
}

TEST_F(MhTest, TabTurnsOnTheSelectionFrameAndEnterAndEscBroadcast)
{
    add(10, 10);
    add(100, 10);
    g_cfg.show_selection = 0;
    key("TAB");
    EXPECT_EQ(1, g_cfg.show_selection);
    EXPECT_EQ(0, OB_table()->focusId);
    key("TAB");
    EXPECT_EQ(1, OB_table()->focusId);

    // ENTER: nobody takes the name; the focused object is activated with 209.
    s_seen.clear();
    key("ENTER");
    EXPECT_EQ(1, count(1, OB_EVENT_ENTER));
    // When it refuses, ENTER is offered again with 13; ESC likewise with 27.
    fakeOf(1)->enterAnswer = -1;
    for (const char* name : {"ENTER", "ESC"}) {
        s_seen.clear();
        key(name);
        std::vector<int32_t> arguments;
        for (const Seen& s : s_seen)
            if (s.id == 1 && s.event == OB_EVENT_KEY_NAME)
                arguments.push_back(s.argument);
        const int32_t code = std::strcmp(name, "ENTER") == 0 ? 13 : 27;
        EXPECT_EQ((std::vector<int32_t>{0, code}), arguments) << name;
    }
    // A key up only: the default handlers do nothing.
    s_seen.clear();
    key("ESC", 2);
    EXPECT_EQ(1, count(1, OB_EVENT_KEY_NAME));

    // Unbinding puts the default message back.
    int32_t oldMessage = 0, oldObject = 0;
    EXPECT_EQ(1, MH_bindKey("ENTER", OB_EVENT_ENTER, 0, &oldMessage, &oldObject));
    EXPECT_EQ(OB_EVENT_ENTER, oldMessage);
    EXPECT_EQ(-1, oldObject);
    EXPECT_EQ(1, MH_unbindKey("ENTER", OB_EVENT_ENTER));
    EXPECT_EQ(0, MH_bindKey("NOPE", 1, 0, &oldMessage, &oldObject));
    EXPECT_EQ(0, oldMessage);
}

TEST_F(MhTest, CharactersGoToTheFocusElseBecomeKeyNames)
{
    Fake* field = add(10, 10);
    Fake* other = add(100, 10);
    std::strcpy(other->keyName, "\xC3\xA4"); // a-umlaut

    // No focus: a character becomes its UTF-8 name, written to "@CV_FKEY_EVENT" and broadcast.
    ASSERT_EQ(0, EVQ_pushKey(nullptr, 3, 0xE4));
    ASSERT_EQ(1, MH_processKey());
    char fkey[CO_VALUE_SIZE] = {};
    CO_readValue("@CV_FKEY_EVENT", fkey);
    EXPECT_STREQ("\xC3\xA4", fkey);
    EXPECT_EQ(1, count(1, OB_EVENT_ENTER));

    // BACKSPACE is dispatched but not written.
    std::strcpy(other->keyName, "BACKSPACE");
    CO_writeValue("@CV_FKEY_EVENT", "before");
    s_seen.clear();
    ASSERT_EQ(0, EVQ_pushKey(nullptr, 3, 8));
    ASSERT_EQ(1, MH_processKey());
    CO_readValue("@CV_FKEY_EVENT", fkey);
    EXPECT_STREQ("before", fkey);
    EXPECT_EQ(1, count(1, OB_EVENT_ENTER));

    // A focused object that takes 215 keeps the character.
    field->charAnswer = 0;
    MH_setFocus(0, 1);
    s_seen.clear();
    ASSERT_EQ(0, EVQ_pushKey(nullptr, 3, 'x'));
    ASSERT_EQ(1, MH_processKey());
    const Seen* c = last(0, OB_EVENT_CHAR);
    ASSERT_NE(nullptr, c);
    EXPECT_EQ('x', c->argument);
    EXPECT_EQ(0, count(1, OB_EVENT_KEY_NAME));

    // With the keypad open and direct edit on, the keypad takes it: no object sees it.
    VM_view()->dialogKind = TEQIF_DIALOG_KEYPAD;
    VM_view()->DLG_nObjects = 2;
    g_cfg.keypad_direct_edit = 1;
    s_seen.clear();
    EXPECT_EQ(1, MH_onChar('7'));
    EXPECT_TRUE(s_seen.empty());
    VM_view()->dialogKind = 0;
    VM_view()->DLG_nObjects = 0;
}

// ------------------------------------------------------------------------------------------------
// Pointer

TEST_F(MhTest, PressAndReleaseTable)
{
    struct Case {
        const char* what;
        int dark;          // the display is dark: the press only wakes it
        int pageRequest;   // a page request is pending
        int modal;         // object 0 is modal
        int dragMoves;     // moves the painters counted
        int expectPressedBy;
        int expectReleaseAt; // x of the 217 point at the taker, -1 none
    };
    const Case cases[] = {
        {"plain press on the top object", 0, 0, 0, 0, 1, 15},
        {"dark display swallows press and release", 1, 0, 0, 0, -1, -1},
        {"pending page request ignores both", 0, 1, 0, 0, -1, -1},
        {"a modal object alone gets the press", 0, 0, 1, 0, 0, 15},
        {"counted drag moves release at the press point", 0, 0, 0, 2, 1, 12},
        {"with a modal object the release point stays", 0, 0, 1, 2, 0, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EE_resetObjectTable();
        MU_clearHeap1();
        MH_testReset();
        s_seen.clear();
        add(0, 0, 50, 50);
        add(0, 0, 50, 50); // on top of object 0
        s_wakeAnswers = c.dark;
        VM_view()->pageRequestPending = c.pageRequest;
        OB_table()->modalId = c.modal ? 0 : -1;
        MH_mouseDown(12, 12);
        for (int i = 0; i < c.dragMoves; i++)
            MH_countDragMove();
        MH_mouseUp(15, 15);
        VM_view()->pageRequestPending = 0;
        int pressedBy = -1;
        for (const Seen& s : s_seen)
            if (s.event == OB_EVENT_PRESS && pressedBy < 0 && fakeOf(static_cast<int16_t>(s.id))->takesPress)
                pressedBy = s.id;
        EXPECT_EQ(c.expectPressedBy, pressedBy);
        if (c.expectPressedBy < 0) {
            EXPECT_EQ(0, count(0, OB_EVENT_RELEASE) + count(1, OB_EVENT_RELEASE));
        } else {
            const Seen* release = last(c.expectPressedBy, OB_EVENT_RELEASE);
            ASSERT_NE(nullptr, release);
            EXPECT_EQ(c.expectReleaseAt, release->x);
            EXPECT_EQ(c.expectPressedBy, OB_table()->focusId);
        }
        if (c.modal) {
            EXPECT_EQ(0, count(1, OB_EVENT_PRESS));
        }
        EXPECT_EQ(0, MH_pressActive());
    }
    // After the swallowed press the next one is delivered again.
    EE_resetObjectTable();
    MU_clearHeap1();
    s_seen.clear();
    add(0, 0, 50, 50);
    EXPECT_EQ(1, MH_mouseDown(5, 5));
    EXPECT_EQ(1, MH_mouseUp(5, 5));
}

TEST_F(MhTest, PointerEventsFromTheRingAndTargetedEventsWithTheirDataWord)
{
    add(0, 0, 50, 50);
    ASSERT_EQ(0, RT_queuePointerDown(10, 10));
    ASSERT_EQ(0, RT_queuePointerUp(10, 10));
    EXPECT_EQ(1, MH_processEvent());
    EXPECT_EQ(1, MH_processEvent());
    EXPECT_EQ(1, count(0, OB_EVENT_PRESS));
    EXPECT_EQ(1, count(0, OB_EVENT_RELEASE));

    ASSERT_EQ(0, MH_postEvent(0, 0, OB_EVENT_EDIT_COMMIT, 0, 13));
    ASSERT_EQ(0, MH_postEvent(0, 0, OB_EVENT_EDIT_COMMIT, 0, 0));
    EXPECT_EQ(0, MH_processEvent());
    EXPECT_EQ(0, MH_processEvent());
    ASSERT_EQ(2, count(0, OB_EVENT_EDIT_COMMIT));
    std::vector<int32_t> marks;
    for (const Seen& s : s_seen)
        if (s.event == OB_EVENT_EDIT_COMMIT)
            marks.push_back(s.data);
    EXPECT_EQ((std::vector<int32_t>{13, -1}), marks); // a pointer to 13, then null
    EXPECT_EQ(0, MH_processEvent());
}

TEST_F(MhTest, CaptureGetsCapturedDragAndEndWithTheRecordAndASecondCaptureIsRefused)
{
    add(0, 0, 50, 50);
    add(100, 0, 50, 50);
    MH_mouseDown(10, 20);
    ActionRecord* action = reinterpret_cast<ActionRecord*>(MU_alloc(64));
    ASSERT_EQ(1, VM_captureMouse(0, action, 1));
    EXPECT_EQ(1, count(0, OB_EVENT_CAPTURED));
    EXPECT_EQ(0, VM_captureMouse(1, action, 0));
    EXPECT_EQ(0, count(1, OB_EVENT_CAPTURED));
    EXPECT_EQ(0, MH_capturedId());

    // The view reports a move while the pointer is down: the holder gets 230 with the position and
    // the distance from the press.
    CV_setDragPosition(40, 5);
    EXPECT_EQ(1, MH_serveDrag());
    const Seen* drag = last(0, OB_EVENT_DRAG);
    ASSERT_NE(nullptr, drag);
    EXPECT_EQ(40, drag->x);
    EXPECT_EQ(5, drag->y);
    EXPECT_EQ(30, drag->dx);
    EXPECT_EQ(-15, drag->dy);
    EXPECT_EQ(0, MH_serveDrag()); // nothing new

    MH_mouseUp(40, 5);
    EXPECT_EQ(1, count(0, OB_EVENT_CAPTURE_END));
    EXPECT_EQ(-1, MH_capturedId());
    EXPECT_EQ(1, VM_captureMouse(1, nullptr, 0)); // free again

    // The release of a swallowed press ends a capture too, without a 217.
    VM_releaseMouse();
    s_seen.clear();
    VM_view()->pageRequestPending = 1;
    MH_mouseDown(10, 20);
    VM_view()->pageRequestPending = 0;
    ASSERT_EQ(1, VM_captureMouse(0, nullptr, 0));
    MH_mouseUp(10, 20);
    EXPECT_EQ(1, count(0, OB_EVENT_CAPTURE_END));
    EXPECT_EQ(0, count(0, OB_EVENT_RELEASE));
    // Moves while the pointer is up are no drags.
    CV_setDragPosition(1, 1);
    EXPECT_EQ(0, MH_serveDrag());
}

TEST_F(MhTest, LongPressOnEmptySpaceEndsTheRunUnderTheTestClock)
{
    POS_setTestClock(1, 1000);
    g_cfg.return_to_config_page_sec = 5;
    g_cfg.prompt_url = 0;
    add(0, 0, 50, 50);

    // A press that an object takes starts no long press.
    MH_mouseDown(10, 10);
    EXPECT_EQ(UINT32_MAX, MH_longPressWaitMs(POS_ticks()));
    MH_mouseUp(10, 10);

    MH_mouseDown(300, 300);
    EXPECT_EQ(5001u, MH_longPressWaitMs(POS_ticks()));
    POS_advanceTestClock(5000);
    MH_checkLongPress();
    EXPECT_EQ(0, VM_view()->returnToStart.load());
    POS_advanceTestClock(1);
    EXPECT_EQ(0u, MH_longPressWaitMs(POS_ticks()));
    MH_checkLongPress();
    EXPECT_EQ(1, VM_view()->returnToStart.load());
    EXPECT_EQ(UINT32_MAX, MH_longPressWaitMs(POS_ticks()));

    // Released in time: nothing.
    VM_view()->returnToStart = 0;
    MH_mouseDown(300, 300);
    POS_advanceTestClock(4000);
    MH_mouseUp(300, 300);
    POS_advanceTestClock(4000);
    MH_checkLongPress();
    EXPECT_EQ(0, VM_view()->returnToStart.load());

    // A large setting does not overflow.
    g_cfg.return_to_config_page_sec = 3000000;
    MH_mouseDown(300, 300);
    POS_advanceTestClock(100000);
    MH_checkLongPress();
    EXPECT_EQ(0, VM_view()->returnToStart.load());
    MH_mouseUp(300, 300);
}

TEST_F(MhTest, PollInputDoesNotRunInsideItself)
{
    add(0, 0, 50, 50);
    ASSERT_EQ(0, EVQ_pushKey("TAB", 3, 0));
    EXPECT_NE(0, MH_pollInput());
    EXPECT_EQ(0, EVQ_keyCount());
    EXPECT_EQ(0, MH_pollInput());
}

TEST_F(MhTest, PageAreaOfTheProfile)
{
    EXPECT_EQ(1, VM_isInArea(-5, 99999)); // no area
    g_profile.wnd_x = 10;
    g_profile.wnd_y = 20;
    g_profile.wnd_w = 100;
    g_profile.wnd_h = 50;
    EXPECT_EQ(1, VM_isInArea(10, 20));
    EXPECT_EQ(0, VM_isInArea(110, 20));
    EXPECT_EQ(0, VM_isInArea(10, 70));
    EXPECT_EQ(1, VM_isInArea(109, 69));
}

// ------------------------------------------------------------------------------------------------
// Directional focus

TEST_F(MhTest, WeightsAtAndBetweenKnots)
{
    struct Case {
        bool angle;
        int32_t x;
        int32_t expected;
    };
    const Case cases[] = {
        {true, 0, 0},    {true, 64, 0},   {true, 80, 16},  {true, 96, 32},  {true, 112, 143},
        {true, 128, 255}, {true, 144, 144}, {true, 160, 32}, {true, 176, 16}, {true, 192, 0},
        {true, 255, 0},  {false, 0, 255}, {false, 32, 153}, {false, 64, 50}, {false, 96, 30},
        {false, 128, 10}, {false, 204, 2}, {false, 255, 2},
    };
    for (const Case& c : cases) {
        const MH_WeightTable* t = c.angle ? MH_angleWeights() : MH_distanceWeights();
        EXPECT_EQ(c.expected, MH_weight(t, c.x)) << (c.angle ? "angle " : "distance ") << c.x;
    }
}

TEST_F(MhTest, ScoresByDistanceAndAngle)
{
    const int64_t diagonal = 1000;
    const double up = 0.0, right = 1.5708, down = 3.141;
    // Straight below: full angle weight for DOWN, none for UP.
    const int32_t dw = MH_weight(MH_distanceWeights(), 100 * 255 / 1000);
    EXPECT_EQ(255 * dw, MH_score(0, 0, 0, 100, down, diagonal));
    EXPECT_EQ(0, MH_score(0, 0, 0, 100, up, diagonal));
    // 45 degrees from DOWN: 32; 90 degrees: 0.
    const int32_t d45 = MH_weight(MH_distanceWeights(), 41 * 255 / 1000);
    EXPECT_EQ(32 * d45, MH_score(0, 0, 29, 29, down, diagonal));
    EXPECT_EQ(0, MH_score(0, 0, 100, 0, down, diagonal));
    EXPECT_GT(MH_score(0, 0, 100, 0, right, diagonal), 0);
    // Centres near the ends of the 16-bit range: no overflow.
    EXPECT_EQ(255 * 2, MH_score(-32767, 0, 32767, 0, right, 1000));
    // No page: no score.
    EXPECT_EQ(0, MH_score(0, 0, 0, 100, down, 0));
}

TEST_F(MhTest, ArrowsMoveTheFocusToTheBestObjectAndEqualScoresKeepTheLowerId)
{
    add(100, 100);        // 0: focus
    add(100, 200);        // 1: straight below
    add(200, 100);        // 2: right
    add(0, 100);          // 3: left, as far as 2
    MH_setFocus(0, 1);
    key("DOWN");
    EXPECT_EQ(1, OB_table()->focusId);
    EXPECT_EQ(1, g_cfg.show_selection);
    key("UP");
    EXPECT_EQ(0, OB_table()->focusId);
    key("RIGHT");
    EXPECT_EQ(2, OB_table()->focusId);

    // Two candidates with equal scores: the lower id wins.
    EE_resetObjectTable();
    MU_clearHeap1();
    add(100, 0);   // 0
    add(100, 0);   // 1, the same place
    add(100, 200); // 2: focus below them
    MH_setFocus(2, 1);
    key("UP");
    EXPECT_EQ(0, OB_table()->focusId);

    // No page size: no move.
    GW_state()->pageWidth = 0;
    GW_state()->pageHeight = 0;
    MH_setFocus(2, 1);
    key("UP");
    EXPECT_EQ(2, OB_table()->focusId);
}

// A line object with focus-link rules, loaded last like the line loader does.
XLineP_Object* addLinkLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, const char* rule)
{
    int16_t id = -1;
    auto* line = reinterpret_cast<XLineP_Object*>(OB_LoadObj(sizeof(XLineP_Object), &id));
    line->header.notify = fakeNotify;
    line->x1 = x1;
    line->y1 = y1;
    line->x2 = x2;
    line->y2 = y2;
    line->hasRecord = 1;
    auto* rules = static_cast<RepaintRecord*>(MU_alloc(sizeof(RepaintRecord)));
    char* text = static_cast<char*>(MU_alloc(std::strlen(rule) + 1));
    std::strcpy(text, rule);
    rules[0].code = MP_RULE_FOCUS_LINK;
    rules[0].value.kind = OB_KIND_STRING;
    rules[0].value.name = text;
    line->record.repaints = rules;
    line->record.repaintCount = 1;
    return line;
}

TEST_F(MhTest, FocusLinkRunsFromTheRightEndToTheLeftEndWithExactDirection)
{
    add(0, 100);   // 0: at the left end
    add(300, 100); // 1: at the right end
    add(300, 0);   // 2: straight above 1, the best UP from 1 by score
    const int32_t before = OB_table()->count;
    XLineP_Object* line = addLinkLine(10, 110, 310, 110, "1,right");
    EXPECT_EQ(MH_DIR_RIGHT, MH_loadFocusLinks(&line->header));
    EXPECT_EQ(before, OB_table()->count); // the line left the table
    EXPECT_EQ(1, MH_focusLinkCount());

    MH_setFocus(1, 1);
    key("RIGHT");
    EXPECT_EQ(0, OB_table()->focusId);
    // The exact direction is needed: LEFT from 1 scores its way instead; a line without a direction
    // word stays a line.
    MH_setFocus(1, 1);
    key("UP");
    EXPECT_EQ(2, OB_table()->focusId);
    XLineP_Object* plain = addLinkLine(0, 0, 5, 5, "1,sideways");
    EXPECT_EQ(0, MH_loadFocusLinks(&plain->header));
    EXPECT_EQ(before + 1, OB_table()->count);
}

TEST_F(MhTest, LinksOfADialogGoWhenHeapOneIsSetBack)
{
    add(0, 100);
    add(300, 100);
    XLineP_Object* line = addLinkLine(10, 110, 310, 110, "0,right");
    ASSERT_EQ(MH_DIR_RIGHT, MH_loadFocusLinks(&line->header));
    const size_t mark = MU_heapPosition();
    // The dialog: its own link, then closed by setting heap 1 back.
    XLineP_Object* dialogLine = addLinkLine(310, 110, 10, 110, "0,left");
    ASSERT_EQ(MH_DIR_LEFT, MH_loadFocusLinks(&dialogLine->header));
    EXPECT_EQ(2, MH_focusLinkCount());
    MU_setHeapPosition(mark);
    EXPECT_EQ(1, MH_focusLinkCount());
    // New memory over the old node is never taken for a link.
    std::memset(MU_alloc(256), 0x5A, 256);
    MH_setFocus(1, 1);
    key("LEFT");
    EXPECT_EQ(0, OB_table()->focusId); // by score
    MH_setFocus(0, 1);
    key("RIGHT");
    EXPECT_EQ(1, OB_table()->focusId); // by the page's link
    MU_clearHeap1();
    EXPECT_EQ(0, MH_focusLinkCount());
}

} // namespace
