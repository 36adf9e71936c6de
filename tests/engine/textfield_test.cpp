// Text field painter: pages from the page writer, the choice of editor, the keypad variables, in-place
// editing with UTF-8 cursor moves, the native edit field's mailbox, commit and cancel, and the looks.
#include "engine/painters/textfield.h"

#include "engine/input/evq.h"
#include "engine/input/mh.h"
#include "engine/objects/ob.h"
#include "engine/painters/factory.h"
#include "engine/painters/mp.h"
#include "engine/values/co.h"
#include "engine/view/vm.h"
#include "graphics/gw.h"
#include "runtime/cfg_file.h"
#include "runtime/cfg_keys.h"
#include "runtime/log.h"
#include "shell/win.h"
#include "tests/support/painter_page.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Fill colour expected in the inner box of a focused field while show_selection is on.
constexpr int32_t kGreenFocus = 0x00CC00;

// What the view was asked to do with the native edit field.
struct ViewLog {
    // Messages stay in arrival order, since EditorChoice tests what came first; shown holds just
    // the latest descriptor.
    std::vector<int32_t> messages;
    TextFieldP_EditDescriptor shown{};
};
ViewLog s_view;

// Stands in for the window. It copies the descriptor struct during the call, so a test can look at
// it afterwards, and it answers 1 to every message. Other messages are logged without touching
// lParam, which need not be a descriptor for them.
int32_t recordingView(int32_t message, intptr_t, intptr_t lParam)
{
    s_view.messages.push_back(message);
    if ((message == WIN_MSG_SHOW_EDIT || message == WIN_MSG_UPDATE_EDIT) && lParam)
        s_view.shown = *reinterpret_cast<const TextFieldP_EditDescriptor*>(lParam);
    return 1;
}

class TextFieldTest : public PainterPageTest {
protected:
    void SetUp() override
    {
        PainterPageTest::SetUp();
        // s_view outlives a single test, so it must be emptied before the handler goes in;
        // otherwise messages[0] could come from an earlier case.
        s_view = ViewLog{};
        WIN_setViewMessageHandler(recordingView);
    }
    static TextFieldP_Object* field(int32_t id)
    {
        // Ids follow the order in which a test puts its fields on the page, starting at 0. The
        // cast is unchecked: the id must belong to a text field on the page shown.
        return reinterpret_cast<TextFieldP_Object*>(OB_table()->objects[id]);
    }
    static int16_t send(int32_t id, int32_t event, int32_t argument = 0, void* data = nullptr)
    {
        return static_cast<int16_t>(OB_Notify(id, event, argument, data));
    }
    static std::string container(const char* name)
    {
        // Starts out empty, so a read that delivers nothing gives "" and not stack garbage.
        char buffer[256] = "";
        CO_readValue(name, buffer);
        return buffer;
    }
    // A key stroke through the ring, as the window queues it (value 3: down and up).
    static void key(const char* name, int32_t code = 0)
    {
        // Each stroke is pushed and handled before the next one, so a test can check its effect on
        // the following line. The tests give the field the focus first.
        EVQ_pushKey(name, 3, code);
        MH_processKey();
    }
    static void serveEvents()
    {
        // Without this check a test whose event was never queued would run on as if it had been
        // served. A failure leaves only this helper, not the calling test.
        ASSERT_GT(EVQ_eventCount(), 0);
        while (EVQ_eventCount() > 0)
            MH_processEvent();
    }
    static void typeText(const char* text)
    {
        // Sends one key per byte, so the text must be ASCII. A longer UTF-8 character has to go
        // through key() as a whole, as the euro sign does below.
        for (const char* p = text; *p; p++) {
            char name[2] = {*p, 0};
            key(name, static_cast<unsigned char>(*p));
        }
    }
    // A field on container "value" with an edit action on release and the given extra rules.
    static TW_PainterRecord editRecord(std::initializer_list<TW_Repaint> extra = {})
    {
        TW_PainterRecord r;
        // The action fires on release, so a press alone opens no editor. Rule 5 names the source
        // of the text, and the extra rules follow it.
        r.actions.push_back(TW_makeEditAction(TW_TRIGGER_RELEASE));
        r.repaints.push_back(TW_containerRule(5, "value"));
        for (const TW_Repaint& rule : extra)
            r.repaints.push_back(rule);
        return r;
    }
    static void click(int32_t id, int32_t x, int32_t y)
    {
        OB_Point p{x, y};
        // Both events must come back with the field's own id, which shows that the field took
        // them. The release is the one that opens the editor.
        ASSERT_EQ(send(id, OB_EVENT_PRESS, 0, &p), id);
        ASSERT_EQ(send(id, OB_EVENT_RELEASE, 0, &p), id);
    }
};

// Each case clicks one field and tells the editors apart by their traces: a page name in
// _KEYPAD_OPEN for a keypad, WIN_MSG_SHOW_EDIT for the native field, and an open editor with a
// cursor but no such message for in-place editing.
TEST_F(TextFieldTest, EditorChoice)
{
    struct Case {
        const char* what;
        // With 0 a keypad page opens: alphapad.teq for the tag "string", otherwise the page named
        // in _KEYPADNAME. With 1 a keypad opens only if rule 72 names one other than alphapad.teq.
        int32_t sip;
        const char* keypadRule; // null: no rule 72
        const char* tag;
        // Sets a 320 by 240 profile, which turns the native field of sip 1 into in-place editing.
        bool windowSize;
        bool constant;
        const char* keypadPage; // expected "_KEYPAD_OPEN", null: no keypad
        bool native;
        bool inPlace;
    } cases[] = {
        {"sip 0, string tag", 0, nullptr, "string", false, false, "alphapad.teq", false, false},
        {"sip 0, other tag", 0, nullptr, "dec.2", false, false, "numpad.teq", false, false},
        {"sip 0, empty rule 72", 0, "", nullptr, false, false, "numpad.teq", false, false},
        {"sip 1, named keypad", 1, "mypad.teq", nullptr, false, false, "mypad.teq", false, false},
        {"sip 1, alphapad ignored", 1, "alphapad.teq", nullptr, false, false, nullptr, true, false},
        {"sip 1, native", 1, nullptr, nullptr, false, false, nullptr, true, false},
        {"sip 1, profile size", 1, nullptr, nullptr, true, false, nullptr, false, true},
        {"constant text", 1, nullptr, nullptr, false, true, nullptr, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Rebuilds the fixture for each case. Tearing down first keeps the calls paired, because
        // the framework has already run SetUp once and will run TearDown after the last case.
        TearDown();
        SetUp();
        g_cfg.sip = c.sip;
        if (c.windowSize) {
            g_profile.wnd_w = 320;
            g_profile.wnd_h = 240;
        }
        CO_add("12", "value");
        CO_add("numpad.teq", "_KEYPADNAME");
        // Empty before the click, so a page name found there later was written by the click.
        CO_add("", "_KEYPAD_OPEN");
        TW_PainterRecord r;
        r.actions.push_back(TW_makeEditAction(TW_TRIGGER_RELEASE));
        // A literal gives the field text to show but no container to write to, so no editor may
        // open although the edit action is present.
        r.repaints.push_back(c.constant ? TW_literalRule(5, "fixed") : TW_containerRule(5, "value"));
        if (c.keypadRule)
            r.repaints.push_back(TW_literalRule(72, c.keypadRule));
        if (c.tag)
            r.repaints.push_back(TW_literalRule(80, c.tag));
        TW_Buffer page = newPage();
        TW_textFieldAt(page, 10, 10, 80, 24, r);
        ASSERT_TRUE(show(page));
        OB_Point p{20, 20};
        send(0, OB_EVENT_PRESS, 0, &p);
        send(0, OB_EVENT_RELEASE, 0, &p);
        EXPECT_EQ(container("_KEYPAD_OPEN"), c.keypadPage ? c.keypadPage : "");
        // The show message has to be the first one the view receives, not just one among others.
        const bool shown = !s_view.messages.empty() && s_view.messages[0] == WIN_MSG_SHOW_EDIT;
        EXPECT_EQ(shown, c.native);
        // An open editor and a cursor also need the absence of the native field before they count
        // as in-place editing.
        EXPECT_EQ(field(0)->editorOpen != 0 && field(0)->cursor >= 0 && !shown, c.inPlace);
        if (c.native) {
            EXPECT_EQ(s_view.shown.id, 0);
            EXPECT_STREQ(s_view.shown.text, "12");
            EXPECT_STREQ(s_view.shown.name, "value");
            EXPECT_EQ(s_view.shown.selectAll, 1);
            EXPECT_EQ(TextFieldP_editingFieldId(), 0);
        }
        if (c.constant) {
            EXPECT_EQ(field(0)->editorOpen, 0);
            EXPECT_STREQ(field(0)->editText, "fixed");
        }
    }
}

// A keypad page gets its input through containers. The click copies rule 81 to _KEYPAD_MIN, rule
// 82 to _KEYPAD_MAX and rule 80 to _KEYPAD_FORMAT, and puts the old value 5 in _KEYPADORG, so the
// keypad needs no access to the field.
TEST_F(TextFieldTest, KeypadVariablesInOrder)
{
    g_cfg.sip = 0;
    CO_add("5", "value");
    CO_add("keypad.teq", "_KEYPADNAME");
    TW_Buffer page = newPage();
    TW_textFieldAt(page, 10, 10, 80, 24,
                   editRecord({TW_literalRule(81, "10"), TW_literalRule(82, "99"), TW_literalRule(80, "int")}));
    ASSERT_TRUE(show(page));
    click(0, 20, 20);
    EXPECT_EQ(container("_KEYPAD_MIN"), "10");
    EXPECT_EQ(container("_KEYPAD_MAX"), "99");
    EXPECT_EQ(container("_KEYPAD_FORMAT"), "int");
    EXPECT_EQ(container("_KEYPAD_TF_FOCUS"), "0");
    EXPECT_EQ(container("_KEYPADORG"), "5");
    EXPECT_EQ(container("_KEYPOS"), "0");
    EXPECT_EQ(container("CV_EditObjId"), "0");
    EXPECT_EQ(container("_KEYPAD_OPEN"), "keypad.teq");
    // The keypad writes through the field's edit target.
    EXPECT_EQ(TextFieldP_write("42"), 1);
    EXPECT_EQ(container("value"), "42");
}

// The cursor is a byte offset that moves by whole characters. In this value "a" is byte 0, the
// euro sign bytes 1 to 3 and "b" byte 4, so the end is 5 and the valid stops are 0, 1, 4 and 5.
TEST_F(TextFieldTest, InPlaceUtf8Editing)
{
    g_cfg.sip = 1;
    g_profile.wnd_w = 320;
    g_profile.wnd_h = 240;
    CO_add("a\xE2\x82\xAC" "b", "value"); // a, the euro sign (3 bytes), b
    TW_Buffer page = newPage();
    TW_textFieldAt(page, 10, 10, 80, 24, editRecord());
    ASSERT_TRUE(show(page));
    click(0, 20, 20);
    TextFieldP_Object* f = field(0);
    ASSERT_EQ(f->cursor, 5);
    // Armed by the click: the first typed character replaces the whole text.
    EXPECT_EQ(f->replaceOnType, 1);
    MH_setFocus(0, 1);
    ASSERT_EQ(OB_table()->focusId, 0);
    key("LEFT");
    EXPECT_EQ(f->cursor, 4);
    key("LEFT");
    EXPECT_EQ(f->cursor, 1);
    key("RIGHT");
    EXPECT_EQ(f->cursor, 4);
    // From offset 4 this removes bytes 1 to 3 together. Taking one byte would leave a broken
    // character.
    key("BACKSPACE", 8);
    EXPECT_STREQ(f->editText, "ab");
    EXPECT_EQ(f->cursor, 1);
    key("END");
    key("RIGHT");
    EXPECT_EQ(f->cursor, 2) << "RIGHT stays at the end";
    key("DELETE");
    EXPECT_STREQ(f->editText, "ab") << "DELETE at the end removes nothing";
    key("HOME");
    EXPECT_EQ(f->cursor, 0);
    key("+/-");
    EXPECT_STREQ(f->editText, "ab") << "no sign before a letter";

    // Replace on type, then the sign.
    f->replaceOnType = 1;
    // The 7 replaces "ab" and uses up the flag, so the 2 is added behind it. The sign then goes in
    // front and pushes the cursor from 2 to 3.
    key("7", '7');
    EXPECT_STREQ(f->editText, "7");
    EXPECT_EQ(f->cursor, 1);
    key("2", '2');
    key("+/-");
    EXPECT_STREQ(f->editText, "-72");
    EXPECT_EQ(f->cursor, 3);
    key("HOME");
    key("+/-");
    EXPECT_STREQ(f->editText, "72");
    EXPECT_EQ(f->cursor, 0) << "never below 0";

    // 255 bytes at most.
    for (int i = 0; i < 300; i++)
        key("9", '9');
    // The text was "72", so 253 of the nines fit and the other 47 are dropped.
    EXPECT_EQ(std::strlen(f->editText), 255u);
    // The three-byte character is refused as a whole; no part of it may end up in the text.
    key("\xE2\x82\xAC", 0x20AC);
    EXPECT_EQ(std::strlen(f->editText), 255u);

    // ESC writes nothing; typing and ENTER write.
    key("ESC");
    EXPECT_EQ(container("value"), "a\xE2\x82\xAC" "b");
    // A cursor of -1 means that the field is not being edited in place.
    EXPECT_EQ(f->cursor, -1);
    click(0, 20, 20);
    MH_setFocus(0, 1);
    // The new click has selected the old text again, so "42" replaces it instead of being
    // inserted.
    typeText("42");
    key("ENTER");
    EXPECT_EQ(container("value"), "42");
}

TEST_F(TextFieldTest, InPlaceLooks)
{
    g_cfg.sip = 1;
    g_profile.wnd_w = 320;
    g_profile.wnd_h = 240;
    CO_add("88", "value");
    TW_Buffer page = newPage();
    TW_textFieldAt(page, 10, 10, 100, 24, editRecord());
    ASSERT_TRUE(show(page));
    click(0, 20, 20);
    MH_setFocus(0, 1);
    const int32_t line = 0xFF0000, fill = 0x0000FF;
    // Draws on request, so the pixels show the state reached by the keys before it.
    send(0, OB_EVENT_DRAW);
    // Selected: a block in the line colour from the inner box's left edge, as wide as the text.
    EXPECT_EQ(pixel(12, 12), line);
    EXPECT_EQ(pixel(100, 20), fill);
    EXPECT_EQ(pixel(10, 10), line) << "one-pixel outline";
    // The two keys bring the cursor back to the end, offset 2, but drop the selection, which is
    // what changes the look.
    key("LEFT");
    key("RIGHT");
    send(0, OB_EVENT_DRAW);
    // Not selected: the inner box filled, the text, and a cursor bar after it.
    EXPECT_EQ(pixel(12, 12), fill);
    EXPECT_GT(count(13, 12, 60, 12, line), 0) << "the cursor bar";
    // The scan runs along the top row of the inner box, above the glyphs, so only the bar can show
    // the line colour there. One hit means that the bar is one pixel wide.
    EXPECT_EQ(count(13, 12, 60, 12, line), 1);
}

// Text from the native control travels through a mailbox opened for the field, and the posted
// event makes the field fetch it. A change only updates editText; the container is written by a
// commit or by the loss of focus, and ESC drops the change.
TEST_F(TextFieldTest, NativeFieldMailboxCommitAndCancel)
{
    g_cfg.sip = 1;
    CO_add("1", "value");
    TW_Buffer page = newPage();
    TW_PainterRecord r = editRecord();
    r.fkeys.push_back(TW_makeEnterKey("F5"));
    TW_textFieldAt(page, 10, 10, 80, 24, r);
    ASSERT_TRUE(show(page));
    click(0, 20, 20);
    MH_setFocus(0, 1);
    ASSERT_EQ(TextFieldP_editingFieldId(), 0);
    // The window thread's side: the control's text, then a change and an ENTER commit.
    WIN_openEditMailbox(0);
    WIN_postEditEvent(0, "4711", OB_EVENT_CHAR, 0);
    serveEvents();
    EXPECT_STREQ(field(0)->editText, "4711") << "the 215 adds no character of its own";
    EXPECT_EQ(field(0)->modified, 1);
    // The change has reached the field but not the container, which keeps its old value until the
    // commit.
    EXPECT_EQ(container("value"), "1");
    WIN_postEditEvent(0, "4711", OB_EVENT_EDIT_COMMIT, 13);
    serveEvents();
    EXPECT_EQ(container("value"), "4711");
    // ENTER=F5 is queued as a named key.
    const char* name = nullptr;
    int32_t value = 0;
    ASSERT_EQ(EVQ_popKey(&name, &value), 0) << EVQ_keyCount();
    EXPECT_STREQ(name, "F5");
    EXPECT_EQ(value, 3);
    EXPECT_EQ(TextFieldP_editingFieldId(), -1) << "ENTER in the control cancels the focus: the editor closes";

    // ESC after a change writes nothing; focus loss after a change commits.
    click(0, 20, 20);
    WIN_openEditMailbox(0);
    ASSERT_EQ(TextFieldP_editingFieldId(), 0);
    // The mailbox does hold "99", so this shows that cancelling discards text which has already
    // arrived.
    EXPECT_EQ(WIN_postEditEvent(0, "99", OB_EVENT_CANCEL, 0), 1);
    serveEvents();
    EXPECT_EQ(container("value"), "4711");
    EXPECT_EQ(TextFieldP_editingFieldId(), -1);
    click(0, 20, 20);
    WIN_openEditMailbox(0);
    WIN_postEditEvent(0, "123", OB_EVENT_CHAR, 0);
    // The posted change is deliberately left unserved. The field has to collect "123" from the
    // mailbox itself, or the last input would be lost.
    send(0, OB_EVENT_FOCUS_LOST);
    EXPECT_EQ(container("value"), "123") << "focus loss commits the mailbox text";
    // -1 stands for no field being edited.
    EXPECT_EQ(container("CV_EditObjId"), "-1");
}

TEST_F(TextFieldTest, LooksAndMasks)
{
    CO_add("secret", "pw");
    CO_add("17", "value");
    TW_Buffer page = newPage();
    TW_PainterRecord pw;
    pw.repaints.push_back(TW_makeRepaint(5, TW_makeTextParam(0, TW_KIND_PASSWORDCONTAINER, "pw")));
    TW_textFieldAt(page, 10, 10, 80, 24, pw);
    TW_PainterRecord ppo;
    ppo.repaints.push_back(TW_makeRepaint(5, TW_makeTextParam(0, 9, "X.Y")));
    TW_textFieldAt(page, 10, 50, 80, 24, ppo);
    TW_textFieldAt(page, 10, 90, 80, 24, editRecord({TW_literalRule(83, "bar")}));
    ASSERT_TRUE(show(page));
    EXPECT_STREQ(field(0)->editText, "******") << "one '*' per character";
    // This source shows four stars although the test gives X.Y no value.
    EXPECT_STREQ(field(1)->editText, "****");
    EXPECT_STREQ(field(2)->editText, "17");
    EXPECT_EQ(send(2, OB_EVENT_KIND), MP_KIND_TEXTFIELD);

    g_cfg.show_selection = 1;
    // With full redraw off, an update paints only what has changed, which the white pixels below
    // depend on.
    g_cfg.full_redraw = 0;
    send(2, OB_EVENT_FOCUS_GAINED);
    send(2, OB_EVENT_UPDATE);
    EXPECT_EQ(pixel(12, 92), kGreenFocus);
    const int32_t line = 0xFF0000;
    // The frame runs from x 14 to 85, four pixels inside a field 80 wide that starts at 10. Being
    // dotted, it colours only some of those 72 pixels.
    EXPECT_GT(count(14, 94, 85, 94, line), 10) << "dotted focus frame 4 in";
    // White marks on the fill and on the frame show which of the two the next update paints again.
    paint(12, 92, 0xFFFFFF);
    paint(14, 94, 0xFFFFFF);
    send(2, OB_EVENT_UPDATE);
    EXPECT_EQ(pixel(12, 92), 0xFFFFFF) << "unchanged: only the focus frame";
    EXPECT_EQ(pixel(14, 94), line);
}

// Writes the same way through a password field and a plain one, so the log lines differ only by
// the kind of the source.
TEST_F(TextFieldTest, TheWriteLogMasksPasswords)
{
    g_cfg.sip = 0;
    g_cfg.debug_level = 2;
    CO_add("", "pw");
    CO_add("", "name");
    CO_add("keypad.teq", "_KEYPADNAME");
    TW_Buffer page = newPage();
    TW_PainterRecord pw;
    pw.actions.push_back(TW_makeEditAction(TW_TRIGGER_RELEASE));
    pw.repaints.push_back(TW_makeRepaint(5, TW_makeTextParam(0, TW_KIND_PASSWORDCONTAINER, "pw")));
    TW_textFieldAt(page, 10, 10, 80, 24, pw);
    TW_PainterRecord plain;
    plain.actions.push_back(TW_makeEditAction(TW_TRIGGER_RELEASE));
    plain.repaints.push_back(TW_containerRule(5, "name"));
    TW_textFieldAt(page, 10, 50, 80, 24, plain);
    ASSERT_TRUE(show(page));
    LOG_setVerbose(1);
    testing::internal::CaptureStdout();
    // The click selects where TextFieldP_write goes, as that call takes no field id. Field 0
    // writes to "pw" and field 1 to "name".
    click(0, 20, 20);
    EXPECT_EQ(TextFieldP_write("hunter2"), 1);
    click(1, 20, 60);
    EXPECT_EQ(TextFieldP_write("Anna"), 1);
    const std::string out = testing::internal::GetCapturedStdout();
    LOG_setVerbose(0);
    // Only the log is masked; the container receives the real text.
    EXPECT_EQ(container("pw"), "hunter2");
    EXPECT_EQ(out.find("hunter2"), std::string::npos) << out;
    // Four stars for seven characters: the log does not give away the length either.
    EXPECT_NE(out.find("TF Write: \"****\" to: "), std::string::npos) << out;
    EXPECT_NE(out.find("TF Write: \"Anna\" to: "), std::string::npos) << out;
}

} // namespace
