// Button painter: pages from the page writer, loaded and drawn into the memory bitmap and probed
// (pressed look, focus look, update suppression), the text pipeline, the slider knob and the events.
#include "engine/painters/ibutton.h"

#include "engine/input/mh.h"
#include "engine/objects/ob.h"
#include "engine/painters/factory.h"
#include "engine/painters/mp.h"
#include "engine/values/co.h"
#include "engine/values/src.h"
#include "engine/values/val.h"
#include "engine/view/vm.h"
#include "graphics/gw.h"
#include "runtime/cfg_keys.h"
#include "runtime/mem.h"
#include "tests/support/painter_page.h"

#include <clocale>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Builds pages with buttons in memory, shows them, sends object events and checks the pixels of
// the memory bitmap, the container values and the fields of the button. Colours are 0x00BBGGRR, so
// 0x0000FF is red. recordingExecutor takes the place of the action executor: it notes each trigger
// with the pixel on screen at that moment in s_seen, and still carries out write actions so that
// containers change. The text table, the image sizes and the button created at run time are tested
// without a loaded page.
constexpr int32_t kRed = 0x0000FF;
constexpr int32_t kBlue = 0xFF0000;
constexpr int32_t kWhite = 0xFFFFFF;
constexpr int32_t kGreenFocus = 0x00CC00;

// What the test executor saw: the trigger of each action and, at that moment, a probed pixel.
struct Seen {
    // triggers and pixels grow together: the same index in both belongs to the same action.
    std::vector<int32_t> triggers;
    std::vector<int32_t> pixels;
    // The test sets the probe point before it sends the event; the executor reads it at each call.
    int32_t probeX = 0, probeY = 0;
};
Seen s_seen;

// Runs write actions (type 2) as the executor would and records every call.
int32_t recordingExecutor(ActionRecord* action, PainterRecord*, PageObject*, int32_t counter, char*, int32_t)
{
    s_seen.triggers.push_back(action->trigger);
    // Without a device context -1 is stored, which keeps both vectors the same length.
    s_seen.pixels.push_back(GW_state()->memDc ? PG_getPixel(GW_state()->memDc, s_seen.probeX, s_seen.probeY) : -1);
    if (action->type == 2 && action->target.name)
        SRC_writeTarget(action->target.kind, action->target.name, action->source.name ? action->source.name : "");
    // Each action raises the running counter by one, whether or not it was a write.
    return counter + 1;
}

class ButtonTest : public PainterPageTest {
protected:
    void SetUp() override
    {
        PainterPageTest::SetUp();
        s_seen = Seen{};
        MP_setActionExecutor(recordingExecutor);
    }
    // Nothing checks the kind here, so the id must belong to a button. Ids follow the order in
    // which the page adds its objects, from 0.
    static IButtonP_Object* button(int32_t id) { return reinterpret_cast<IButtonP_Object*>(OB_table()->objects[id]); }
    static int16_t send(int32_t id, int32_t event, int32_t argument = 0, void* data = nullptr)
    {
        return static_cast<int16_t>(OB_Notify(id, event, argument, data));
    }
    static std::string container(const char* name)
    {
        // Starts empty, so a read that stores nothing gives "" and not random bytes.
        char buffer[256] = "";
        CO_readValue(name, buffer);
        return buffer;
    }
};

TW_FunctionKey fkey(const char* name)
{
    TW_FunctionKey k;
    k.name = name;
    return k;
}

// The smallest clickable button: its release writes "1" into the container cmd, and its text comes
// from the container label.
TW_PainterRecord clickRecord()
{
    TW_PainterRecord r;
    r.actions.push_back(TW_writeContainerAction(TW_TRIGGER_RELEASE, "cmd", "1"));
    r.repaints.push_back(TW_containerRule(1, "label"));
    return r;
}

TEST_F(ButtonTest, PressMarkPressedTextAndFocusLook)
{
    // The value comes first and the container's name second.
    CO_add("Go", "label");
    CO_add("Held", "held");
    TW_Buffer page = newPage();
    TW_buttonAt(page, 10, 10, 60, 30, clickRecord()); // 0: no pressed text: the inverted mark
    TW_PainterRecord pressedText = clickRecord();
    pressedText.repaints.push_back(TW_containerRule(77, "held"));
    TW_buttonAt(page, 100, 10, 60, 30, pressedText); // 1: a pressed text instead of the mark
    ASSERT_TRUE(show(page));
    EXPECT_EQ(pixel(30, 12), kRed) << "filled inside the frame";
    EXPECT_EQ(pixel(10, 10), kBlue) << "frame";
    EXPECT_EQ(button(0)->pressedTextRule, -1);
    // The index of the rule within the record: the label rule is 0 and the added one is 1. Button
    // 0 has no such rule and holds -1.
    EXPECT_EQ(button(1)->pressedTextRule, 1);

    OB_Point inside{20, 20};
    // A handled press returns the object's id, here 0; a press that misses returns -1.
    ASSERT_EQ(send(0, OB_EVENT_PRESS, 0, &inside), 0);
    EXPECT_TRUE(button(0)->header.flags & IBUTTONP_FLAG_PRESSED);
    // The inverted frame one line width inside: red becomes its inverse.
    EXPECT_EQ(pixel(30, 11), 0xFFFFFF ^ kRed) << "press mark";
    OB_Point inside1{120, 20};
    ASSERT_EQ(send(1, OB_EVENT_PRESS, 0, &inside1), 1);
    EXPECT_EQ(pixel(130, 11), kRed) << "no mark with a pressed text";
    EXPECT_STREQ(button(1)->text, "Held") << "the pressed text is shown";

    // Cleared first, so the full redraw seen afterwards can only have been asked for by the
    // release.
    VM_view()->redrawRequest = 0;
    EXPECT_EQ(send(1, OB_EVENT_RELEASE, 0, &inside1), 1);
    EXPECT_EQ(VM_view()->redrawRequest.load(), VM_REDRAW_FULL) << "the released look is asked for";
    EXPECT_EQ(container("cmd"), "1");
    send(0, OB_EVENT_RELEASE, 0, &inside);
    // The release itself only asks for a redraw; the update event is what draws the button and
    // removes the mark.
    send(0, OB_EVENT_UPDATE);
    EXPECT_EQ(pixel(30, 11), kRed) << "the released button is drawn again";

    // Focus: fill 0x00CC00 and a dotted frame 3 pixels in, while show_selection is on.
    g_cfg.show_selection = 1;
    g_cfg.full_redraw = 0;
    send(0, OB_EVENT_FOCUS_GAINED);
    send(0, OB_EVENT_UPDATE);
    EXPECT_EQ(pixel(30, 20), kGreenFocus);
    // The button spans x 10 to 69, so 3 pixels in the frame runs from 13 to 66, 54 pixels. More
    // than 10 and fewer than 54 blue ones mean a broken line, neither missing nor solid.
    EXPECT_GT(count(13, 13, 66, 13, kBlue), 10) << "dotted focus frame";
    EXPECT_LT(count(13, 13, 66, 13, kBlue), 54);
    // Unchanged text and state: only the focus frame is drawn.
    paint(30, 20, kWhite);
    paint(13, 13, kWhite);
    send(0, OB_EVENT_UPDATE);
    EXPECT_EQ(pixel(30, 20), kWhite) << "nothing else drawn";
    EXPECT_EQ(pixel(13, 13), kBlue) << "the focus frame is";
}

TEST_F(ButtonTest, PressOutsideAndDrawBeforeActions)
{
    CO_add("Go", "label");
    TW_Buffer page = newPage();
    TW_PainterRecord r = clickRecord();
    r.actions.push_back(TW_writeContainerAction(TW_TRIGGER_PRESS, "down", "1"));
    r.fkeys.push_back(fkey("F2"));
    r.fkeys.push_back(fkey("F3"));
    TW_buttonAt(page, 10, 10, 60, 30, r);
    ASSERT_TRUE(show(page));
    // A button at x 10 with width 60 covers 10 to 69, so 70 is the first column outside.
    OB_Point outside{70, 20}; // the right edge lies outside
    EXPECT_EQ(send(0, OB_EVENT_PRESS, 0, &outside), -1);
    EXPECT_TRUE(s_seen.triggers.empty());

    // The probe lies on the press mark, one pixel inside the top edge, where pressing turns red
    // into its inverse.
    s_seen.probeX = 30;
    s_seen.probeY = 11;
    OB_Point inside{10, 10}; // left and top edges inside
    EXPECT_EQ(send(0, OB_EVENT_PRESS, 0, &inside), 0);
    ASSERT_EQ(s_seen.triggers.size(), 1u);
    EXPECT_EQ(s_seen.pixels[0], 0xFFFFFF ^ kRed) << "the pressed look is drawn before the actions run";
    EXPECT_EQ(MH_dragMoved(), 1) << "the press actions count as drag moves";
    send(0, OB_EVENT_RELEASE, 0, &inside);

    // Drops the triggers of the press and release above, so that only those of ENTER are compared.
    s_seen = Seen{};
    EXPECT_EQ(send(0, OB_EVENT_ENTER), 0);
    EXPECT_EQ(s_seen.triggers, (std::vector<int32_t>{0, 1})) << "ENTER: press, then release actions";

    // Writable arrays, because the event data is a plain void pointer and a string literal does
    // not convert to one.
    char f2[] = "F2";
    char f3[] = "F3";
    EXPECT_EQ(send(0, OB_EVENT_KEY_NAME, 3, f2), 1);
    EXPECT_EQ(send(0, OB_EVENT_KEY_NAME, 3, f3), 0) << "only the first function key";
    EXPECT_EQ(send(0, OB_EVENT_KIND), MP_KIND_BUTTON);
    EXPECT_EQ(send(0, OB_EVENT_ACCEPTS, 1), 1);
    EXPECT_EQ(send(0, OB_EVENT_TAB_ORDER), 0);
}

TEST_F(ButtonTest, TextTable)
{
    CO_add("0", "zero");
    CO_add("7", "seven");
    CO_add("secret", "pw");
    CO_add("12.5", "temp");
    // A null expected text means that only the bounds are checked. The table shows that "secret"
    // becomes four stars whatever its length, that a unit is joined with one space and an empty
    // unit adds none, and that "%5.1f" formats the text as a number: "12.5" padded to five
    // characters.
    struct Case {
        int32_t kind;
        const char* name;
        const char* tag;
        const char* format;
        const char* unit;
        const char* expected;
    } cases[] = {
        {OB_KIND_CO, "zero", "cds_boolean", nullptr, nullptr, "false"},
        {OB_KIND_CO, "seven", "cds_boolean", nullptr, nullptr, "true"},
        {OB_KIND_PASSWORDCONTAINER, "pw", nullptr, nullptr, "bar", "**** bar"},
        {OB_KIND_CO, "temp", nullptr, "T=%s", "C", "T=12.5 C"},
        {OB_KIND_CO, "temp", nullptr, "%5.1f", nullptr, " 12.5"},
        {OB_KIND_STRING, "abc", nullptr, "%s%n", nullptr, nullptr}, // the second conversion is not run
        {OB_KIND_STRING, "abc", nullptr, "%x%s", nullptr, nullptr}, // harmless: no crash, no write
        {OB_KIND_STRING, "abc", nullptr, nullptr, "", "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + (c.format ? c.format : "-"));
        RepaintRecord rule{};
        ASSERT_EQ(MP_makeRepaint(&rule, 1, c.kind, c.name), 1);
        char buffer[MP_TEXT_SIZE];
        MP_buildButtonText(&rule, c.tag, c.format, c.unit, buffer);
        if (c.expected) {
            EXPECT_STREQ(buffer, c.expected);
        }
        EXPECT_LT(std::strlen(buffer), static_cast<size_t>(MP_TEXT_SIZE));
        // Of the formats in the table only "%s%n" begins this way: its first conversion must still
        // give the value.
        if (c.format && std::strncmp(c.format, "%s", 2) == 0) {
            EXPECT_EQ(std::strncmp(buffer, "abc", 3), 0) << buffer;
        }
    }
    // A format that fills the buffer stays within it.
    char out[256];
    // "v" padded to 250 plus 20 times 'x' would be 270 characters; 255 and the terminator fill out
    // exactly.
    std::string wide = "%250s" + std::string(20, 'x');
    VAL_formatText(wide.c_str(), "v", out);
    EXPECT_EQ(std::strlen(out), 255u);
}

TEST_F(ButtonTest, SliderKnob)
{
    CO_add("0", "pos");
    TW_Buffer page = newPage();
    TW_PainterRecord r;
    // Values 0 to 100 are spread over offsets 0 to 200, so one pixel is worth half a unit.
    r.actions.push_back(TW_makeDragAction(TW_KIND_CO, "pos", "0", "100", "3", "0", "200"));
    TW_buttonAt(page, 10, 10, 20, 20, r);
    TW_PainterRecord same;
    // Both offsets are 5: the span is zero, and a plain conversion would divide by it.
    same.actions.push_back(TW_makeDragAction(TW_KIND_CO, "other", "0", "100", "3", "5", "5"));
    TW_buttonAt(page, 10, 100, 20, 20, same);
    ASSERT_TRUE(show(page));
    IButtonP_Object* knob = button(0);
    ASSERT_NE(knob->dragActionX, nullptr);
    EXPECT_EQ(knob->dragActionY, nullptr);

    MH_CaptureRecord capture{};
    EXPECT_EQ(send(0, OB_EVENT_CAPTURED, 0, &capture), 1) << "the x axis is valid";
    struct Step {
        int16_t dx;
        const char* written;
    } steps[] = {{50, "25"}, {250, "100"}, {-30, "0"}};
    // An offset of 50 gives 50 * 100 / 200 = 25. An offset of 250 would give 125 and is held at
    // 100; -30 would give -15 and is held at 0.
    for (const Step& s : steps) {
        capture.dx = s.dx;
        EXPECT_EQ(send(0, OB_EVENT_DRAG, 0, &capture), 1);
        EXPECT_EQ(container("pos"), s.written) << s.dx;
    }
    EXPECT_EQ(send(0, OB_EVENT_CAPTURE_END), 1);
    EXPECT_EQ(knob->settleCount, IBUTTONP_SETTLE_DRAWS);
    for (int i = 0; i < IBUTTONP_SETTLE_DRAWS; i++) {
        send(0, OB_EVENT_UPDATE);
        // The last drag was -30 while the container holds 0, which would put the knob at 10. For
        // these draws the dragged place wins over the value.
        EXPECT_EQ(knob->header.x, 10 - 30) << "settle draw " << i << " keeps the drag offset";
    }
    CO_writeValue("pos", "50");
    send(0, OB_EVENT_UPDATE);
    // Once the settle draws are used up the value rules again: 50 of 100 is offset 100 of 200,
    // added to the start at 10.
    EXPECT_EQ(knob->header.x, 110) << "the value 50 puts the knob at offset 100";

    // Equal offsets write nothing; a limit that is no number moves nothing.
    EXPECT_EQ(MP_offsetToValue(button(1)->dragActionX, 5), 0);
    EXPECT_EQ(container("other"), "");
    CO_writeValue("pos", "nan");
    // The second argument comes back unchanged when the value cannot be converted.
    EXPECT_EQ(MP_valueToOffset(knob->dragActionX, 42), 42);
}

TEST_F(ButtonTest, SliderTextsIgnoreTheLocale)
{
    CO_add("0", "pos");
    RepaintRecord unused{};
    (void)unused;
    TW_Buffer page = newPage();
    TW_PainterRecord r;
    r.actions.push_back(TW_makeDragAction(TW_KIND_CO, "pos", "0", "1", "1", "0", "200"));
    TW_buttonAt(page, 10, 10, 20, 20, r);
    ASSERT_TRUE(show(page));
    // Copied into a string, because a later setlocale call may overwrite the text it returned.
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    // Null when the locale is not installed; the check then runs under the previous locale and the
    // failure text says so.
    const bool german = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    EXPECT_EQ(MP_offsetToValue(button(0)->dragActionX, 25), 1);
    std::setlocale(LC_NUMERIC, previous.c_str());
    // 25 of 200 is 0.125, which a double holds exactly. Formatting by the German locale would
    // write "0,125".
    EXPECT_EQ(container("pos"), "0.125") << (german ? "under de_DE" : "de_DE not installed");
}

TEST(ButtonImage, TargetSizeByMode)
{
    // When fitting, the smaller ratio to the 100 x 60 button wins: 40 x 20 gives 2.5 and 3, so 2.5
    // makes 100 x 50; 20 x 40 gives 5 and 1.5, so 1.5 makes 30 x 60. The factors do not change a
    // fitted size.
    struct Case {
        int32_t mode, scaled, iw, ih;
        double f;
        int32_t tw, th, stretch;
    } cases[] = {
        {0, 0, 40, 20, 1.0, 40, 20, 0},  // own size
        {2, 0, 40, 20, 1.0, 100, 60, 1}, // the whole button
        {1, 0, 40, 20, 1.0, 100, 50, 1}, // aspect kept: 100 x 50 in 100 x 60
        {1, 0, 20, 40, 1.0, 30, 60, 1},  // 30 x 60
        {0, 1, 40, 20, 2.0, 100, 50, 1}, // scaled page: mode 0 fits too, with the factors
        {1, 1, 10, 10, 0.5, 60, 60, 1},
        {1, 0, 0, 0, 1.0, 100, 60, 1},   // size unknown: the button's
        {3, 0, 40, 20, 1.0, 40, 20, 0},  // any other mode: own size
    };
    for (const Case& c : cases) {
        // stretch starts at -1, a value that no case expects, so leaving it unset would fail.
        int32_t tw = 0, th = 0, stretch = -1;
        IButtonP_imageTarget(c.mode, c.scaled, c.iw, c.ih, c.f, c.f, 100, 60, &tw, &th, &stretch);
        EXPECT_EQ(tw, c.tw) << c.mode << " " << c.iw << "x" << c.ih;
        EXPECT_EQ(th, c.th) << c.mode << " " << c.iw << "x" << c.ih;
        EXPECT_EQ(stretch, c.stretch);
    }
}

TEST_F(ButtonTest, RunTimeButton)
{
    GW_BeginRedraw();
    IButtonP_Object* b = IButtonP_create(20, 30, 60, 24, 1, MP_ACTION_WRITE, OB_KIND_CO, OB_KIND_STRING, "1",
                                         OB_KIND_STRING, "OK");
    ASSERT_NE(b, nullptr);
    // No page supplies the drawing attributes here, so colours, line width and the fill flag are
    // set by hand before the draw.
    b->header.fillColour = 0x0000FF;
    b->header.lineColour = 0xFF0000;
    b->header.lineWidth = 1;
    b->header.flags |= OB_FLAG_FILL;
    const int16_t id = b->header.id;
    EXPECT_EQ(b->record.savedX, 20);
    EXPECT_EQ(b->record.actionCount, 1);
    EXPECT_EQ(send(id, OB_EVENT_KIND), MP_KIND_BUTTON);
    EXPECT_EQ(send(id, OB_EVENT_DRAW), id);
    EXPECT_STREQ(b->text, "OK");
    EXPECT_EQ(pixel(20, 30), 0xFF0000) << "frame";
    EXPECT_EQ(pixel(40, 33), 0x0000FF) << "fill";
    EXPECT_EQ(send(id, OB_EVENT_ACCEPTS, 1), 1);

    // Heap 1 full: no button, nothing left in the table.
    const int16_t before = OB_table()->count;
    // Large blocks use up most of the heap, then blocks of 8 take the rest that was too small for
    // 64.
    while (MU_alloc(64)) {
    }
    while (MU_alloc(8)) {
    }
    // Room for the object alone: its text buffer does not fit.
    MU_setHeapPosition(MU_heapPosition() - (sizeof(IButtonP_Object) + 7) / 8);
    EXPECT_EQ(IButtonP_create(0, 0, 10, 10, 0, MP_ACTION_WRITE, OB_KIND_CO, OB_KIND_STRING, "1", OB_KIND_STRING,
                              "x"),
              nullptr);
    // A creation that fails halfway must also take back its entry in the object table.
    EXPECT_EQ(OB_table()->count, before);
}

} // namespace
