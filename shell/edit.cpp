// Native edit fields (CMyEdit, WIN_ edit-field calls).
#include "shell/edit.h"

#include "engine/input/evq.h"
#include "engine/input/mh.h"
#include "engine/painters/textfield.h"
#include "engine/view/vm.h"
#include "graphics/font.h"
#include "platform/gdi.h"
#include "runtime/cfg_keys.h"
#include "runtime/str.h"
#include "shell/keys.h"
#include "shell/win.h"

#include <QEvent>
#include <QFont>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProxyStyle>
#include <QTextCursor>

#include <atomic>
#include <cstring>

namespace {

// The state both controls keep, and their rules for keys and characters.
class CMyEdit {
public:
    // The index is 0 for the single-line control and 1 for the multi-line one, the same numbers
    // control() and WIN_syncEditField take.
    explicit CMyEdit(int32_t index) : m_index(index) {}
    virtual ~CMyEdit() = default;

    virtual QWidget* widget() = 0;
    virtual QString controlText() const = 0;
    virtual void setControlText(const QString& text) = 0;
    virtual void caretToEnd() = 0;
    // The control's own handling of a key (the base class).
    virtual void normalKeyPress(QKeyEvent* event) = 0;
    virtual void normalKeyRelease(QKeyEvent* event) = 0;

    bool multiLine() const { return m_index == 1; }
    bool visible() { return widget()->isVisible(); }

    // Ties the control to one engine field. Both text copies start equal: copy then follows the
    // edit, while engineText stays as the engine gave it, so that WIN_commitEditField can tell
    // whether anything changed.
    void attach(const TextFieldP_EditDescriptor* field)
    {
        escapeMark = false;
        changedMark = false;
        attachedId = field->id;
        pageX = field->x;
        pageY = field->y;
        pageW = field->w;
        pageH = field->h;
        copyText(field->text, copy);
        copyText(field->text, engineText);
    }
    // Ends the tie but does not hide the control, so attached and visible are separate states and
    // the key rules test both.
    void detach()
    {
        attachedId = -1;
        escapeMark = false;
        changedMark = false;
    }
    bool attached() const { return attachedId >= 0; }

    // The control's text as UTF-8, cut to 255 bytes on a character boundary.
    void textInto(char* buffer) const { copyText(controlText().toUtf8().constData(), buffer); }

    // A null source gives an empty text. When the text is too long, the cut moves back while the
    // first dropped byte is a UTF-8 continuation byte: a three-byte character at 253 to 255 is
    // dropped whole and 253 bytes remain.
    static void copyText(const char* source, char* destination)
    {
        size_t n = source ? std::strlen(source) : 0;
        if (n >= TEXTFIELDP_TEXT_SIZE) {
            n = TEXTFIELDP_TEXT_SIZE - 1;
            while (n > 0 && (static_cast<unsigned char>(source[n]) & 0xC0) == 0x80)
                n--;
        }
        if (n)
            std::memcpy(destination, source, n);
        destination[n] = '\0';
    }

    // ---- The rules ----

    void onChar(int32_t character, QKeyEvent* event)
    {
        // After a commit or ESC the control may still be on screen; characters that arrive then
        // are dropped.
        if (!attached())
            return;
        KEY_clearHeldKey();
        if (visible()) {
            // The third argument 13 makes WIN_syncEditField commit and detach, for Tab as well as
            // Enter. Only the mark differs: 13 for Enter, 0 for Tab.
            if (character == 13 || character == 9)
                WIN_syncEditField(character == 13 ? 13 : 0, m_index, 13);
            else if (character == 27)
                escapeMark = true;
            else
                changedMark = true;
        } else {
            EVQ_pushKey(nullptr, 3, character);
        }
        if (character == 27) {
            // The id must be read before detach() sets it to -1. ESC posts no text, so what was
            // typed since the last sync is not sent.
            WIN_postEditEvent(static_cast<int16_t>(attachedId), nullptr, 255, 0);
            detach();
        } else if (character == 9) {
            KEY_pushNamedKey("TAB", 3);
        } else if (character != 13) {
            // The control handles the key first, so that the sync below reads a text that already
            // holds the new character.
            if (event)
                normalKeyPress(event);
            WIN_syncEditField(0, m_index, character);
        }
    }

    // event is null when a character follows. onChar then hands the event to the control, which
    // would otherwise apply the same key twice.
    void onKeyDown(int32_t code, QKeyEvent* event)
    {
        if (event)
            normalKeyPress(event);
        // Set even when no field is attached, because WIN_editKeyUpFromView uses it to tell
        // whether the press began in this control.
        keyDown = code;
        if (!attached())
            return;
        MH_noteActivity();
        if (KEY_noteModifierDown(code))
            return;
        // Delete changes the text without producing a character, so onChar never syncs it and it
        // is done here.
        if (code == 0x2E) { // DELETE
            changedMark = true;
            WIN_syncEditField(0, m_index, 0);
        } else if (code >= KEY_VK_F1 && code <= KEY_VK_F12) {
            KEY_pushNamedKey(KEY_keyName(code), 1);
        }
    }

    void onKeyUp(int32_t code, QKeyEvent* event)
    {
        if (event)
            normalKeyRelease(event);
        keyDown = 0;
        if (attached())
            KEY_clearHeldKey();
        if (code >= KEY_VK_F1 && code <= KEY_VK_F12) {
            KEY_pushNamedKey(KEY_keyName(code), 2);
            if (attached() && visible())
                specialKey(code, KEY_editKeyClass(code));
            return;
        }
        const int32_t keyClass = KEY_editKeyClass(code);
        // Enter and Tab have normally committed on the press, which detached the field, so their
        // release does not commit a second time. Classes 0, 3 and 4 go on to the modifier
        // handling, as does a key without a name.
        if (attached() && visible() && keyClass != 0 && keyClass != 3 && keyClass != 4) {
            specialKey(code, keyClass);
            if (const char* name = KEY_keyName(code)) {
                KEY_pushNamedKey(name, 3);
                return;
            }
        }
        KEY_noteModifierUp(code);
    }

    // ENTER, TAB and the function keys commit, and in the single-line control UP and DOWN too (the
    // mark tells the field how the edit ended); ESC marks the escape; other keys mark a change.
    void specialKey(int32_t code, int32_t keyClass)
    {
        const bool enter = code == KEY_VK_RETURN;
        const bool commits = enter || code == KEY_VK_TAB || (keyClass >= 17 && keyClass <= 22) ||
                             (!multiLine() && (keyClass == 1 || keyClass == 2));
        // The mark is 13 for Enter and the key class otherwise, so UP and DOWN in the single-line
        // control, classes 1 and 2, end the edit with mark 1 or 2.
        if (commits)
            WIN_syncEditField(enter ? 13 : keyClass, m_index, 13);
        else if (code == KEY_VK_ESCAPE)
            escapeMark = true;
        else
            changedMark = true;
    }

    // One key press as the platform's key-down and character messages.
    void keyPress(QKeyEvent* event)
    {
        const int32_t code = KEY_vkFromQt(event->key(), event->nativeVirtualKey());
        QString text = event->text();
        // Qt can deliver a control character as the text of Delete, and Alt combinations carry
        // letters. Neither may be typed into the field, so both are handled as keys without text.
        if (event->key() == Qt::Key_Delete || (event->modifiers() & Qt::AltModifier))
            text.clear();
        if (text.isEmpty()) {
            // A key without text can still stand for a character. It then takes the same two steps
            // as a typed one, with the event kept for onChar.
            if (const int32_t c = KEY_charForQtKey(event->key())) {
                onKeyDown(code, nullptr);
                onChar(c, event);
            } else {
                onKeyDown(code, event);
            }
        } else {
            onKeyDown(code, nullptr);
            bool first = true;
            // UCS-4 gives a character beyond the 16-bit range as one value and not as two
            // surrogates. Only the first character carries the event, because the control inserts
            // the event's whole text at once.
            for (char32_t c : text.toUcs4()) {
                onChar(static_cast<int32_t>(c), first ? event : nullptr);
                first = false;
            }
        }
        event->accept();
    }

    void keyRelease(QKeyEvent* event)
    {
        // Accepted even when ignored, so a release does not travel on to the parent widget.
        // Auto-repeat releases are dropped, and a held key counts as released once.
        event->accept();
        if (event->isAutoRepeat())
            return;
        onKeyUp(KEY_vkFromQt(event->key(), event->nativeVirtualKey()), event);
    }

    void place(int32_t originX, int32_t originY)
    {
        // Page coordinates less the scroll origin: a field at x 120 with the origin at 100 sits at
        // 20. An empty or negative size becomes 1, so the control keeps a valid rectangle.
        widget()->setGeometry(pageX - originX, pageY - originY, pageW > 0 ? pageW : 1, pageH > 0 ? pageH : 1);
    }

    int32_t attachedId = -1;
    bool escapeMark = false;
    bool changedMark = false;
    // The code of the last key pressed here, 0 once its release is handled.
    int32_t keyDown = 0;
    int32_t pageX = 0, pageY = 0, pageW = 0, pageH = 0;
    char copy[TEXTFIELDP_TEXT_SIZE] = {};       // the mailbox copy of the field's text
    char engineText[TEXTFIELDP_TEXT_SIZE] = {}; // the text the engine gave last

private:
    int32_t m_index;
};

// '*' as the password character.
class PasswordStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return '*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

class CMyLineEdit : public QLineEdit, public CMyEdit {
public:
    explicit CMyLineEdit(QWidget* parent) : QLineEdit(parent), CMyEdit(0)
    {
        setObjectName("editSingle");
        auto* style = new PasswordStyle;
        // setStyle does not take ownership, so the style is made a child of the control and is
        // deleted with it.
        style->setParent(this);
        setStyle(style);
        // textEdited fires for the user's edits and not for setText, so a text set by the engine
        // does not count as a change.
        connect(this, &QLineEdit::textEdited, this, [this] { changedMark = true; });
    }
    QWidget* widget() override { return this; }
    QString controlText() const override { return text(); }
    void setControlText(const QString& t) override { setText(t); }
    void caretToEnd() override { end(false); }
    void normalKeyPress(QKeyEvent* event) override { QLineEdit::keyPressEvent(event); }
    void normalKeyRelease(QKeyEvent* event) override { QLineEdit::keyReleaseEvent(event); }

protected:
    bool event(QEvent* e) override
    {
        // Tab and Shift+Tab end the edit: they never reach the focus chain.
        if (e->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(e);
            if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
                keyPress(k);
                return true;
            }
        }
        return QLineEdit::event(e);
    }
    void keyPressEvent(QKeyEvent* e) override { keyPress(e); }
    void keyReleaseEvent(QKeyEvent* e) override { keyRelease(e); }
};

class CMyPlainEdit : public QPlainTextEdit, public CMyEdit {
public:
    explicit CMyPlainEdit(QWidget* parent) : QPlainTextEdit(parent), CMyEdit(1)
    {
        setObjectName("editMulti");
        setTabChangesFocus(false);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // textChanged also fires for setPlainText, so m_userEdit limits the mark to changes made
        // while a key is handled. A paste with the mouse sets no mark here; the text comparison in
        // WIN_commitEditField finds it.
        connect(this, &QPlainTextEdit::textChanged, this, [this] {
            if (m_userEdit)
                changedMark = true;
        });
    }
    QWidget* widget() override { return this; }
    QString controlText() const override { return toPlainText(); }
    void setControlText(const QString& t) override { setPlainText(t); }
    void caretToEnd() override { moveCursor(QTextCursor::End); }
    void normalKeyPress(QKeyEvent* event) override
    {
        m_userEdit = true;
        QPlainTextEdit::keyPressEvent(event);
        m_userEdit = false;
    }
    void normalKeyRelease(QKeyEvent* event) override { QPlainTextEdit::keyReleaseEvent(event); }

protected:
    bool event(QEvent* e) override
    {
        // Taken before the base class sees the key, so Tab and Shift+Tab follow the rules of
        // onChar and insert no tab directly.
        if (e->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(e);
            if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
                keyPress(k);
                return true;
            }
        }
        return QPlainTextEdit::event(e);
    }
    void keyPressEvent(QKeyEvent* e) override { keyPress(e); }
    void keyReleaseEvent(QKeyEvent* e) override { keyRelease(e); }

private:
    bool m_userEdit = false;
};

// The viewport owns the controls. A QPointer turns null when its control is deleted with the
// viewport, after which control() returns null and WIN_createEditFields can build a new one.
QPointer<CMyLineEdit> s_single;
QPointer<CMyPlainEdit> s_multi;
// Starts at 0; WIN_hideEditFields sets it to 2 when sip is 1 or 3.
std::atomic<int32_t> s_softKeyboardState{0};

// The controls have two base classes, so the CMyEdit part needs a real cast from the widget
// pointer. Callers must expect null for an unknown index or a control that does not exist.
CMyEdit* control(int32_t index)
{
    if (index == 0)
        return s_single ? static_cast<CMyEdit*>(s_single.data()) : nullptr;
    if (index == 1)
        return s_multi ? static_cast<CMyEdit*>(s_multi.data()) : nullptr;
    return nullptr;
}

int32_t controlIndexFor(const TextFieldP_EditDescriptor* field)
{
    // A password always takes the single-line control, which shows '*'.
    return field->multiLine && !field->password ? 1 : 0;
}

} // namespace

void WIN_createEditFields(QWidget* viewport)
{
    if (!viewport)
        return;
    if (!s_single) {
        s_single = new CMyLineEdit(viewport);
        // A provisional rectangle; WIN_showEditField places the control before showing it.
        s_single->setGeometry(10, 10, 90, 90);
        s_single->hide();
    }
    if (!s_multi) {
        s_multi = new CMyPlainEdit(viewport);
        s_multi->setGeometry(10, 10, 90, 90);
        s_multi->hide();
    }
}

void WIN_showEditField(const TextFieldP_EditDescriptor* field, int32_t originX, int32_t originY)
{
    if (!field)
        return;
    const int32_t index = controlIndexFor(field);
    CMyEdit* edit = control(index);
    if (!edit)
        return;
    // Attached before the text is set, so the marks and both copies already belong to the new
    // field when the control signals its change.
    edit->attach(field);
    WIN_openEditMailbox(field->id);
    edit->place(originX, originY);
    edit->setControlText(QString::fromUtf8(field->text));
    if (field->font) {
        PG_FontSpec spec = {};
        spec.cellHeight = FONT_lineHeight(field->font);
        // Only bold and italic are passed on; other style bits are masked out. If no font can be
        // made, the control keeps the one it had from an earlier field.
        spec.style = field->font->style & (PG_FONT_BOLD | PG_FONT_ITALIC);
        STR_copyMax(field->font->name, static_cast<int>(sizeof spec.face), spec.face);
        QFont font;
        if (PG_realiseQFont(&spec, &font))
            edit->widget()->setFont(font);
    }
    // The control is reused from field to field, so the mode is set both ways; a plain field after
    // a password would otherwise still show '*'.
    if (index == 0)
        s_single->setEchoMode(field->password ? QLineEdit::Password : QLineEdit::Normal);
    edit->widget()->show();
    edit->widget()->raise();
    edit->widget()->setFocus(Qt::OtherFocusReason);
    if (index == 0 && field->selectAll)
        s_single->selectAll();
    else
        edit->caretToEnd();
}

void WIN_updateEditField(const TextFieldP_EditDescriptor* field)
{
    if (!field)
        return;
    CMyEdit* edit = control(controlIndexFor(field));
    if (!edit)
        return;
    // Both copies take the new text, so the comparison in WIN_commitEditField finds no difference.
    // The mark set below is what makes that commit still send the text.
    CMyEdit::copyText(field->text, edit->copy);
    CMyEdit::copyText(field->text, edit->engineText);
    edit->setControlText(QString::fromUtf8(field->text));
    edit->caretToEnd();
    edit->changedMark = true;
}

// Hides without committing or detaching, so an edit that is to be kept must go through
// WIN_commitEditField first.
void WIN_hideEditFields()
{
    bool hadFocus = false;
    QWidget* parent = nullptr;
    for (int32_t i = 0; i < 2; i++) {
        CMyEdit* edit = control(i);
        if (!edit)
            continue;
        // Asked before hide(), because a hidden widget loses the focus and the answer would then
        // be false.
        hadFocus |= edit->widget()->hasFocus();
        parent = edit->widget()->parentWidget();
        edit->widget()->hide();
    }
    // The keys go back to the view.
    if (hadFocus && parent) {
        QWidget* view = parent->parentWidget() ? parent->parentWidget() : parent;
        view->setFocus(Qt::OtherFocusReason);
    }
    if (g_cfg.sip == 1 || g_cfg.sip == 3)
        s_softKeyboardState = 2;
    VM_requestRedraw(VM_REDRAW_FULL);
}

void WIN_placeEditFields(int32_t originX, int32_t originY)
{
    for (int32_t i = 0; i < 2; i++) {
        CMyEdit* edit = control(i);
        if (edit && edit->visible())
            edit->place(originX, originY);
    }
}

void WIN_commitEditField()
{
    CMyEdit* edit = nullptr;
    // Runs from the multi-line control down to the single-line one and commits only the first that
    // is both visible and attached.
    for (int32_t i = 1; i >= 0 && !edit; i--) {
        CMyEdit* e = control(i);
        if (e && e->visible() && e->attached())
            edit = e;
    }
    if (!edit)
        return;
    char text[TEXTFIELDP_TEXT_SIZE];
    edit->textInto(text);
    // The text was cut by the same rule as engineText, so a long unchanged text compares equal. If
    // nothing changed, no event is posted and the field is simply closed.
    if (edit->changedMark || std::strcmp(text, edit->engineText) != 0)
        WIN_syncEditField(0, edit->multiLine() ? 1 : 0, 13);
    // The sync above has already detached a changed field; this covers the unchanged one.
    edit->detach();
    WIN_hideEditFields();
}

// Handles a release that reaches the view although the key went down in the single-line control.
// Without a recorded press it returns 0 and leaves the key to the caller; onKeyUp clears the
// press, so one press is answered once.
int WIN_editKeyUpFromView(int32_t code)
{
    CMyEdit* edit = control(0);
    if (!edit || edit->keyDown == 0)
        return 0;
    edit->onKeyUp(code, nullptr);
    return 1;
}

// Brings copy up to date and posts it. Typing "a" after "x" with nothing queued posts "xa" with
// 215 and the field stays attached; character 13 posts 214 with the mark and detaches.
void WIN_syncEditField(int32_t commitMark, int32_t index, int32_t character)
{
    CMyEdit* edit = control(index);
    if (!edit || !edit->attached())
        return;
    // Characters the engine queued while the control was shown come first.
    int32_t taken = 0;
    // The limit ends the loop even if the queue is refilled as fast as it is emptied.
    while (taken < 1000) {
        int32_t value = 0;
        const int32_t code = EVQ_popKeyCode(&value);
        if (code <= 0)
            break;
        TextFieldP_editChar(edit->copy, code);
        taken++;
    }
    if (taken == 0) {
        // With nothing queued the control's text is taken over. Otherwise the queued characters
        // were applied to copy, so copy is what counts and is written back to the control.
        edit->textInto(edit->copy);
    } else {
        // The current character is added to copy after the queued ones. Apart from backspace (8),
        // control characters and 127 are not applied.
        if (character != 13 && (character == 8 || (character >= 32 && character != 127)))
            TextFieldP_editChar(edit->copy, character);
        edit->setControlText(QString::fromUtf8(edit->copy));
        edit->caretToEnd();
    }
    const int16_t id = static_cast<int16_t>(edit->attachedId);
    if (character != 13) {
        WIN_postEditEvent(id, edit->copy, 215, 0);
        return;
    }
    WIN_postEditEvent(id, edit->copy, 214, commitMark);
    edit->detach();
}

int32_t WIN_softKeyboardState()
{
    return s_softKeyboardState.load();
}

QWidget* WIN_editControl(int32_t index)
{
    CMyEdit* edit = control(index);
    return edit ? edit->widget() : nullptr;
}

int32_t WIN_editAttachedId(int32_t index)
{
    CMyEdit* edit = control(index);
    // -1 stands both for a control that does not exist and for one with no field attached.
    return edit ? edit->attachedId : -1;
}

// A commit detaches the field and clears the mark, so it has to be read before that.
int32_t WIN_editChangedMark(int32_t index)
{
    CMyEdit* edit = control(index);
    return edit && edit->changedMark ? 1 : 0;
}

int32_t WIN_editEscapeMark(int32_t index)
{
    CMyEdit* edit = control(index);
    return edit && edit->escapeMark ? 1 : 0;
}
