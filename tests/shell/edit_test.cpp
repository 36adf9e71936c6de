// The native edit fields over a text field: how an edit ends, show and update, the characters the
// engine queued first, and a burst of typing while the engine takes nothing.
#include "shell/edit.h"

#include "engine/input/evq.h"
#include "engine/painters/textfield.h"
#include "engine/view/vm.h"
#include "graphics/gw.h"
#include "runtime/cfg_keys.h"
#include "shell/keys.h"
#include "shell/view.h"
#include "shell/win.h"
#include "tests/support/engine_env.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSettings>
#include <QStyle>
#include <QTemporaryDir>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Drives the native edit controls with view messages and synthetic Qt key events, then checks what
// reaches the engine side. Results come out by three routes: object events, queued keys, and the
// edit text, which waits in a mailbox and is taken by field id. These stores outlive a single
// test, so the fixture empties them before and after each one, and the tests drain them between
// steps to see just what the next step adds. The fixture's tests show a field first and then fetch
// its control. The last test needs no view and works on a plain text buffer.
struct ObjEvent {
    int16_t target, message;
    int32_t data;
    bool operator==(const ObjEvent& o) const { return target == o.target && message == o.message && data == o.data; }
};

std::ostream& operator<<(std::ostream& os, const ObjEvent& e)
{
    return os << "{" << e.target << ", " << e.message << ", " << e.data << "}";
}

// Reading empties the queue, so setup and teardown also call this just to discard what is left.
std::vector<ObjEvent> drainEvents()
{
    std::vector<ObjEvent> out;
    PointerEvent e;
    while (EVQ_popEvent(&e))
        out.push_back({e.target, e.message, e.data});
    return out;
}

// A key with a code of zero is written by its name, as in "TAB/3"; otherwise the code is used, so
// 'x' with value 3 would read "char120/3".
std::vector<std::string> drainKeys()
{
    std::vector<std::string> out;
    for (const EE_Key& k : EE_drainKeys())
        out.push_back((k.code == 0 ? k.name : "char" + std::to_string(k.code)) + "/" + std::to_string(k.value));
    return out;
}

// sendEvent delivers before it returns, so the event can live on the stack and the queues can be
// checked straight afterwards.
void sendKey(QWidget* w, QEvent::Type type, int k, const QString& text = {}, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QKeyEvent e(type, k, mods, text);
    QApplication::sendEvent(w, &e);
}

// The release goes to the same widget even when the press has already ended the edit. The F5 case
// depends on it for its second key, "FKEY_5/2".
void keyClick(QWidget* w, int k, const QString& text = {})
{
    sendKey(w, QEvent::KeyPress, k, text);
    sendKey(w, QEvent::KeyRelease, k, text);
}

class EditTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Must come before the view is built, so that settings go to the temporary folder and not
        // to the user's own.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
        saved = g_cfg;
        g_cfg.set_width = 0;
        g_cfg.set_height = 0;
        g_cfg.view_alignment = 0;
        g_cfg.sip = 0;
        GW_testReset();
        KEY_resetState();
        EVQ_clearKeys();
        drainEvents();
        WIN_resetEditMailbox();
        view = new CCorvane_W32View;
        view->resize(300, 200);
        view->show();
        // Handles the events that show and resize left pending, so that a test starts with the
        // view laid out.
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        // The view goes first, so that anything queued while it is destroyed is dropped by the
        // resets below.
        delete view;
        GW_testReset();
        KEY_resetState();
        EVQ_clearKeys();
        drainEvents();
        WIN_resetEditMailbox();
        // Hiding an edit asks for a full redraw, and that request would otherwise carry over into
        // the next test.
        VM_view()->redrawRequest = 0;
        g_cfg = saved;
    }

    // The id 7 and the box at (40, 30), 80 by 20, return in the expected events, mailbox reads and
    // positions. The text must fit d.text with its terminator.
    TextFieldP_EditDescriptor field(const char* text, int multiLine = 0, int password = 0, int selectAll = 0)
    {
        TextFieldP_EditDescriptor d = {};
        d.id = 7;
        d.x = 40;
        d.y = 30;
        d.w = 80;
        d.h = 20;
        d.multiLine = static_cast<uint8_t>(multiLine);
        d.password = static_cast<uint8_t>(password);
        d.selectAll = static_cast<uint8_t>(selectAll);
        std::strcpy(d.text, text);
        return d;
    }
    // The descriptor travels as an address. Callers pass temporaries, which live until this call
    // returns, so the pointer is good just for the length of OnViewMessage.
    void show(const TextFieldP_EditDescriptor& d)
    {
        view->OnViewMessage(WIN_MSG_SHOW_EDIT, 0, reinterpret_cast<intptr_t>(&d));
    }
    std::string mailboxText()
    {
        char text[WIN_EDIT_TEXT_SIZE] = {};
        if (!WIN_takeEditText(7, text))
            return "<none>";
        return text;
    }

    QTemporaryDir dir;
    ConfigBlock saved;
    CCorvane_W32View* view = nullptr;
};

TEST_F(EditTest, HowAnEditEnds)
{
    struct Case {
        const char* what;
        int multiLine;
        int key;
        const char* text;
        std::vector<ObjEvent> events;
        std::vector<std::string> keys;
        int attachedAfter;
    };
    // In the events, 214 is a commit with its mark as the data, 215 a change and 255 a cancel. The
    // last column is the id still attached afterwards, -1 when the edit has ended.
    const std::vector<Case> cases = {
        {"ENTER commits with 13", 0, Qt::Key_Return, "\r", {{7, 214, 13}}, {}, -1},
        {"TAB commits without a mark, then TAB", 0, Qt::Key_Tab, "\t", {{7, 214, 0}}, {"TAB/3"}, -1},
        {"ESC cancels without a commit", 0, Qt::Key_Escape, "\x1b", {{7, 255, 0}}, {}, -1},
        {"UP in a single line commits with 2, then UP", 0, Qt::Key_Up, "", {{7, 214, 2}}, {"UP/3"}, -1},
        {"UP in several lines does not commit", 1, Qt::Key_Up, "", {}, {"UP/3"}, 7},
        {"F5 goes out down and up and commits with 21", 0, Qt::Key_F5, "", {{7, 214, 21}}, {"FKEY_5/1", "FKEY_5/2"}, -1},
        {"a letter changes the text", 0, Qt::Key_A, "a", {{7, 215, 0}}, {}, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WIN_resetEditMailbox();
        show(field("12", c.multiLine));
        QWidget* edit = WIN_editControl(c.multiLine);
        ASSERT_NE(nullptr, edit);
        ASSERT_TRUE(edit->isVisible());
        keyClick(edit, c.key, QString::fromUtf8(c.text));
        EXPECT_EQ(c.events, drainEvents());
        EXPECT_EQ(c.keys, drainKeys());
        EXPECT_EQ(c.attachedAfter, WIN_editAttachedId(c.multiLine));
        if (c.key == Qt::Key_A) {
            EXPECT_EQ("12a", mailboxText());
        }
        // Two cases leave the field attached, UP in several lines and the letter, so it is closed
        // here before the next case.
        view->OnViewMessage(WIN_MSG_HIDE_EDIT, 0, 0);
    }
}

TEST_F(EditTest, ShowPlacesTheControlAtTheFieldLessThePageOriginAndFollowsScrolls)
{
    GW_state()->pageWidth = 1000;
    GW_state()->pageHeight = 800;
    // The scroll bars need their ranges from the 1000 by 800 page first; a bar without a range
    // would clamp the values set below to 0.
    view->OnUpdate();
    view->horizontalScrollBar()->setValue(20);
    view->verticalScrollBar()->setValue(10);
    show(field("hello", 0, 0, 1));
    auto* single = static_cast<QLineEdit*>(WIN_editControl(0));
    // The field's (40, 30) less the scroll offset (20, 10).
    EXPECT_EQ(QPoint(20, 20), single->pos());
    EXPECT_EQ(QSize(80, 20), single->size());
    EXPECT_EQ("hello", single->selectedText().toStdString()); // select-all
    view->horizontalScrollBar()->setValue(30);
    // The control moves without another show: 40 - 30 gives 10, while y stays at 30 - 10.
    EXPECT_EQ(QPoint(10, 20), single->pos());

    // Without select-all the caret goes to the end; a password shows '*'.
    show(field("secret", 1, 1, 0)); // a multi-line password still takes the single line
    EXPECT_TRUE(single->isVisible());
    EXPECT_FALSE(WIN_editControl(1)->isVisible());
    EXPECT_EQ(QLineEdit::Password, single->echoMode());
    EXPECT_EQ('*', single->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, single));
    EXPECT_TRUE(single->selectedText().isEmpty());
    EXPECT_EQ(6, single->cursorPosition());

    // Update: new text, caret at the end, changed.
    TextFieldP_EditDescriptor d = field("abc");
    view->OnViewMessage(WIN_MSG_UPDATE_EDIT, 0, reinterpret_cast<intptr_t>(&d));
    EXPECT_EQ("abc", single->text().toStdString());
    EXPECT_EQ(3, single->cursorPosition());
    EXPECT_EQ(1, WIN_editChangedMark(0));
    EXPECT_EQ(7, WIN_editAttachedId(0));

    // Hide: the focus id is cleared, both go, a full redraw follows.
    g_cfg.sip = 1;
    // Passed by address so that the hide can write -1 back. Other hides in these tests pass 0, so
    // the message has to work without an id too.
    int16_t focus = 7;
    view->OnViewMessage(WIN_MSG_HIDE_EDIT, 0, reinterpret_cast<intptr_t>(&focus));
    EXPECT_EQ(-1, focus);
    EXPECT_FALSE(single->isVisible());
    EXPECT_EQ(2, WIN_softKeyboardState());
    EXPECT_EQ(VM_REDRAW_FULL, VM_view()->redrawRequest.load());
}

TEST_F(EditTest, CharactersTheEngineQueuedComeFirst)
{
    // Typed into the view before the control opened.
    EVQ_pushKey(nullptr, 3, 'x');
    EVQ_pushKey(nullptr, 3, 'y');
    show(field("12"));
    auto* single = static_cast<QLineEdit*>(WIN_editControl(0));
    keyClick(single, Qt::Key_Z, "z");
    EXPECT_EQ("12xyz", single->text().toStdString());
    EXPECT_EQ("12xyz", mailboxText());
    EXPECT_EQ((std::vector<ObjEvent>{{7, 215, 0}}), drainEvents());
    // The queued characters have moved into the field; left in the queue, they would reach the
    // engine a second time.
    EXPECT_TRUE(drainKeys().empty());
}

TEST_F(EditTest, FortyCharactersWhileTheEngineTakesNothingThenEnterGiveOneCommitWithTheWholeText)
{
    show(field(""));
    QWidget* single = WIN_editControl(0);
    std::string typed;
    for (int i = 0; i < 40; i++) {
        const char c = static_cast<char>('a' + i % 26);
        typed += c;
        keyClick(single, Qt::Key_A + i % 26, QString(QChar(c)));
    }
    keyClick(single, Qt::Key_Return, "\r");
    // Forty changes give one 215 because the first is still waiting in the queue. The events carry
    // no text, so nothing typed is lost: the mailbox holds the latest whole text.
    EXPECT_EQ((std::vector<ObjEvent>{{7, 215, 0}, {7, 214, 13}}), drainEvents());
    EXPECT_EQ(typed, mailboxText());

    // The ring full at Enter: the commit waits in the mailbox for the engine's input step.
    show(field("5"));
    PointerEvent filler = {};
    filler.target = -1;
    filler.message = 216;
    // A push returns 0 while there is room, so the loop ends with the ring full.
    while (EVQ_pushEvent(&filler) == 0) {
    }
    keyClick(single, Qt::Key_Return, "\r");
    EXPECT_EQ(1, WIN_editMailboxHoldsEnd());
    // A failed attempt must keep the commit, which the next call delivers once the ring has room.
    EXPECT_EQ(0, WIN_serveEditMailbox()); // still full
    drainEvents();
    EXPECT_EQ(1, WIN_serveEditMailbox());
    EXPECT_EQ((std::vector<ObjEvent>{{7, 214, 13}}), drainEvents());
    EXPECT_EQ(0, WIN_editMailboxHoldsEnd());
}

TEST_F(EditTest, APressOnTheViewCommitsAChangedFieldFirst)
{
    show(field("12"));
    QWidget* single = WIN_editControl(0);
    keyClick(single, Qt::Key_3, "3");
    // Drops the change event from typing, so that the list below holds just what the press causes.
    drainEvents();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), view->viewport()->mapToGlobal(QPointF(5, 5)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &press);
    const std::vector<ObjEvent> events = drainEvents();
    ASSERT_EQ(2u, events.size());
    // The commit must come before the press, so that the engine has the typed value when it acts
    // on the press. Its data is 0, as for TAB: no ending key.
    EXPECT_EQ((ObjEvent{7, 214, 0}), events[0]);
    EXPECT_EQ(216, events[1].message);
    EXPECT_EQ("123", mailboxText());
    EXPECT_FALSE(single->isVisible());

    // Unchanged: no commit.
    show(field("12"));
    QApplication::sendEvent(view->viewport(), &press);
    const std::vector<ObjEvent> second = drainEvents();
    ASSERT_EQ(1u, second.size());
    EXPECT_EQ(216, second[0].message);
}

TEST_F(EditTest, AFunctionKeyReleasedAfterTheFieldWentStillReachesTheEngine)
{
    show(field("12"));
    QWidget* single = WIN_editControl(0);
    sendKey(single, QEvent::KeyPress, Qt::Key_F5);
    view->OnViewMessage(WIN_MSG_HIDE_EDIT, 0, 0);
    sendKey(view, QEvent::KeyRelease, Qt::Key_F5);
    EXPECT_EQ((std::vector<std::string>{"FKEY_5/1", "FKEY_5/2"}), drainKeys());
    // Shift+Tab in the field commits and queues SHIFT-TAB.
    show(field("12"));
    sendKey(single, QEvent::KeyPress, Qt::Key_Shift, {}, Qt::ShiftModifier);
    // Qt reports Shift+Tab as Key_Backtab, not as Key_Tab with a modifier.
    sendKey(single, QEvent::KeyPress, Qt::Key_Backtab, {}, Qt::ShiftModifier);
    EXPECT_EQ((std::vector<std::string>{"SHIFT-TAB/3"}), drainKeys());
    // Nothing has drained the events since the F5 press, so this single entry also shows that a
    // release arriving at the view leaves no commit with 21.
    EXPECT_EQ((std::vector<ObjEvent>{{7, 214, 0}}), drainEvents());
    sendKey(single, QEvent::KeyRelease, Qt::Key_Shift);
}

TEST(EditCharTest, TheEditTextIsUtf8AndBounded)
{
    char text[TEXTFIELDP_TEXT_SIZE] = "a";
    EXPECT_EQ(1, TextFieldP_editChar(text, 0x20AC)); // euro sign, 3 bytes
    EXPECT_STREQ("a\xE2\x82\xAC", text);
    // Code 8 removes a whole character, here all three bytes of the euro sign, so the text never
    // ends in a partial sequence.
    EXPECT_EQ(1, TextFieldP_editChar(text, 8));
    EXPECT_STREQ("a", text);
    EXPECT_EQ(1, TextFieldP_editChar(text, 8));
    EXPECT_EQ(0, TextFieldP_editChar(text, 8));
    // 254 bytes leave room for one more: 'y' makes 255, and 'z' is refused with the text
    // unchanged.
    std::memset(text, 'x', 254);
    text[254] = '\0';
    EXPECT_EQ(1, TextFieldP_editChar(text, 'y'));
    EXPECT_EQ(0, TextFieldP_editChar(text, 'z'));
    EXPECT_EQ(255u, std::strlen(text));
}

} // namespace
