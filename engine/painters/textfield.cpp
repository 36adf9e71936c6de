// Text field painter (TextFieldP_).
#include "engine/painters/textfield.h"

#include "engine/actions/act.h"
#include "engine/input/evq.h"
#include "engine/input/mh.h"
#include "engine/painters/factory.h"
#include "engine/painters/ibutton.h"
#include "engine/painters/mpi.h"
#include "engine/teq/teqif.h"
#include "engine/values/co.h"
#include "engine/values/cond.h"
#include "engine/values/ppo.h"
#include "engine/values/src.h"
#include "engine/values/val.h"
#include "engine/view/vm.h"
#include "graphics/draw.h"
#include "runtime/cfg_file.h"
#include "runtime/cfg_keys.h"
#include "runtime/cp.h"
#include "runtime/log.h"
#include "runtime/str.h"
#include "shell/win.h"

#include <cstdio>
#include <cstring>

// Works on the end of the text alone: code 8 takes the last character off, a positive code is
// encoded and appended. The result is 1 only when the text changed. The buffer must hold
// TEXTFIELDP_TEXT_SIZE bytes, because that size is the limit checked here.
int TextFieldP_editChar(char* text, int32_t character)
{
    if (!text || character <= 0)
        return 0;
    size_t length = std::strlen(text);
    if (character == 8) {
        if (length == 0)
            return 0;
        // Back over the continuation bytes to the start of the last character.
        size_t n = length - 1;
        // With "aé" (bytes 61 C3 A9) n starts at 2 on A9, steps back to 1 on C3 and the cut there
        // leaves "a". Cutting a single byte would leave half a character.
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            n--;
        text[n] = '\0';
        return 1;
    }
    char encoded[4];
    const int bytes = CP_encodeUtf8Char(encoded, character);
    // A character goes in whole or not at all: at 254 bytes a one-byte character still fits, while
    // a two-byte one is refused and the text stays as it was.
    if (bytes <= 0 || length + static_cast<size_t>(bytes) > TEXTFIELDP_TEXT_SIZE - 1)
        return 0;
    std::memcpy(text + length, encoded, static_cast<size_t>(bytes) + 1);
    return 1;
}

// ---------------------------------------------------------------------------------------------------
// The painter

namespace {

#define TF_LIMIT_SIZE 32 // type tag, minimum and maximum: at most 31 characters

// The one edit in progress.
struct EditState {
    // Owner of the native edit field, -1 without one. An edit in place puts it back to -1, because
    // drawField draws nothing for the field named here.
    int16_t editingFieldId = -1;
    // Target and limits are copied from the rules when an edit opens, since TextFieldP_write gets
    // nothing but the text. They stay after the edit closes, until the next one opens.
    char targetName[TEXTFIELDP_TEXT_SIZE] = "";
    int32_t targetKind = 0;
    // An empty tag switches the entry check off, whatever min and max hold.
    char tag[TF_LIMIT_SIZE] = "";
    char min[TF_LIMIT_SIZE] = "";
    char max[TF_LIMIT_SIZE] = "";
    char enterKeyText[TEXTFIELDP_TEXT_SIZE] = "";
    int32_t hasEnterKey = 0;
    int32_t refused = 0; // the last write was refused by the entry check
    TextFieldP_EditDescriptor descriptor{};
};

EditState s_edit;
// Scratch for the value text of the field being drawn. drawField empties it at its start, so
// nothing in it may be relied on after a draw.
char s_shared[MP_TEXT_SIZE];

int isPasswordKind(int32_t kind)
{
    return kind == OB_KIND_PASSWORDPPO || kind == OB_KIND_PASSWORDCONTAINER;
}

// Chooses between two ways of editing: with both profile sizes above zero the field draws text and
// cursor itself, otherwise the native edit field of the window does.
int inPlace()
{
    return g_profile.wnd_w > 0 && g_profile.wnd_h > 0;
}

// Key handlers that ask this do nothing while bit 0 of the key value is clear, so a key acts in
// one of its two states and not in both.
int keyDown()
{
    return (MH_currentKeyValue() & 1) != 0;
}

int focusShown(const PageObject* h)
{
    return h->focused && g_cfg.show_selection && !g_cfg.full_redraw;
}

// Null for an id outside the table as well as for an empty slot; the notify function then falls
// back to the default handler. The cast holds for objects made by TextFieldP_load.
TextFieldP_Object* objectOf(int16_t id)
{
    if (id < 0 || id >= OB_MAX_OBJECTS)
        return nullptr;
    return reinterpret_cast<TextFieldP_Object*>(OB_table()->objects[id]);
}

// The flag is set at load when the text buffer is reported as constant. Code that writes editText
// has to ask this first.
int isConstant(const TextFieldP_Object* o)
{
    return (o->header.flags & TEXTFIELDP_FLAG_CONSTANT) != 0;
}

// The rule indices start at -1 for "no such rule holds", so callers can pass them on unchecked and
// get null.
const char* ruleText(const PainterRecord* record, int32_t index)
{
    if (index < 0 || index >= record->repaintCount)
        return nullptr;
    return MP_ruleText(&record->repaints[index]);
}

// Needed after each direct change of editText, since the cursor limits and the byte moves while
// typing are taken from this length.
void setLength(TextFieldP_Object* o)
{
    o->editLength = static_cast<int16_t>(strnlen(o->editText, TEXTFIELDP_TEXT_SIZE - 1));
}

// The edit text := text (cut to 255 bytes on a character boundary); nothing for a constant text.
void setEditText(TextFieldP_Object* o, const char* text)
{
    if (isConstant(o))
        return;
    size_t n = strnlen(text, TEXTFIELDP_TEXT_SIZE - 1);
    // A length of 255 may mean that the text was cut. If byte 255 continues a character, n goes
    // back to the start of that character and drops it whole; if the text ended right there, byte
    // 255 is the terminator and nothing is lost.
    if (n == TEXTFIELDP_TEXT_SIZE - 1)
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            n--;
    std::memmove(o->editText, text, n);
    o->editText[n] = '\0';
    setLength(o);
    // A shorter text pulls the cursor back to its end. A cursor of -1 (no edit) is below any
    // length and stays.
    if (o->cursor > o->editLength)
        o->cursor = o->editLength;
}

// The native field's text waiting in the mailbox becomes the edit text. 1 when one was taken.
int takeMailbox(TextFieldP_Object* o)
{
    char text[WIN_EDIT_TEXT_SIZE];
    if (!WIN_takeEditText(o->header.id, text))
        return 0;
    // The mailbox has been emptied although the text is not used; 1 tells the caller that the
    // event is dealt with.
    if (isConstant(o))
        return 1;
    setEditText(o, text);
    // Without this mark endEdit and the commit event would not write the text taken over.
    o->modified = 1;
    return 1;
}

void writeContainer(const char* name, const char* value)
{
    CO_writeValue(name, value ? value : "");
}

void writeIdContainer(const char* name, int32_t id)
{
    char text[16];
    std::snprintf(text, sizeof text, "%d", id);
    CO_writeValue(name, text);
}

// ---- Edit keys ----

void bindEditKeys(TextFieldP_Object* o)
{
    // A cursor of -1 also means that the keys are not bound, so a second call neither binds them
    // again nor moves the cursor.
    if (o->cursor != -1)
        return;
    const int32_t id = o->header.id;
    MH_bindKey("ENTER", OB_EVENT_ENTER, id, nullptr, nullptr);
    MH_bindKey("ESC", OB_EVENT_CANCEL, id, nullptr, nullptr);
    MH_bindKey("LEFT", OB_EVENT_UP, id, nullptr, nullptr);
    MH_bindKey("RIGHT", OB_EVENT_DOWN, id, nullptr, nullptr);
    setLength(o);
    o->cursor = o->editLength;
}

// The cursor returns to -1, which ends drawing in place and lets bindEditKeys work again.
// editorOpen is cleared even when the cursor was -1 already.
void unbindEditKeys(TextFieldP_Object* o)
{
    if (o->cursor >= 0) {
        MH_unbindKey("ENTER", OB_EVENT_ENTER);
        MH_unbindKey("ESC", OB_EVENT_CANCEL);
        MH_unbindKey("LEFT", OB_EVENT_FOCUS_NEXT);
        MH_unbindKey("RIGHT", OB_EVENT_FOCUS_NEXT);
        o->cursor = -1;
    }
    o->editorOpen = 0;
}

// Name, kind and password mark come from s_edit, so openEditor must have stored the target before.
// The descriptor is zeroed first and keeps nothing of the field edited before.
void fillDescriptor(TextFieldP_Object* o)
{
    TextFieldP_EditDescriptor* d = &s_edit.descriptor;
    std::memset(d, 0, sizeof *d);
    d->id = o->header.id;
    d->x = o->header.x;
    d->y = o->header.y;
    d->w = o->header.w;
    d->h = o->header.h;
    d->password = isPasswordKind(s_edit.targetKind) ? 1 : 0;
    d->kind = static_cast<uint8_t>(s_edit.targetKind);
    d->selectAll = o->replaceOnType;
    d->multiLine = 0;
    STR_copyMax(s_edit.targetName, TEXTFIELDP_TEXT_SIZE, d->name);
    STR_copyMax(o->editText, TEXTFIELDP_TEXT_SIZE, d->text);
    d->font = o->header.font;
}

// A field that does not own the native editor leaves the shared edit alone and just resets
// CV_EditObjId. For an edit in place the owner is -1, so editorOpen is cleared by unbindEditKeys,
// which the callers run next.
void closeEditor(TextFieldP_Object* o)
{
    if (s_edit.editingFieldId == o->header.id) {
        WIN_postHideEditFields(nullptr);
        o->editorOpen = 0;
        s_edit.hasEnterKey = 0;
        s_edit.enterKeyText[0] = '\0';
        s_edit.editingFieldId = -1;
    }
    CO_writeValue("CV_EditObjId", "-1");
}

// Writes the edit text. 0 when the entry check refused it: the field keeps its text (still modified)
// and its editor.
int commit(TextFieldP_Object* o)
{
    o->modified = 0;
    char text[TEXTFIELDP_TEXT_SIZE];
    STR_copyMax(o->editText, sizeof text, text);
    TextFieldP_write(text);
    VM_requestRedraw(VM_REDRAW_FULL);
    // The result of TextFieldP_write cannot be used here: it is 0 for a missing target too. Only a
    // refusal by the entry check keeps the text modified; other failures count as done.
    if (s_edit.refused) {
        o->modified = 1;
        return 0;
    }
    return 1;
}

void sendEnterKey()
{
    if (!s_edit.hasEnterKey)
        return;
    // Cleared before the push, so the key goes out at most once for an opened edit although both
    // enter and the commit event come through here.
    s_edit.hasEnterKey = 0;
    EVQ_pushKey(s_edit.enterKeyText, 3, 0);
    s_edit.enterKeyText[0] = '\0';
}

// ---- Opening an edit ----

struct EditRules {
    int32_t value, keypad, tag, min, max; // indices of the last holding rules 5, 72, 80, 81, 82
};

// Stores target and limits in s_edit, publishes them in the keypad containers and then takes one
// of three ways: keypad page, edit in place or native field. e->value must be a valid index,
// because it is used without a check; startEdit sees to that.
void openEditor(TextFieldP_Object* o, const EditRules* e)
{
    if (o->editorOpen || isConstant(o))
        return;
    PainterRecord* record = &o->record;
    const int32_t id = o->header.id;
    const RepaintRecord* valueRule = &record->repaints[e->value];

    // The keypad is the default when sip is 0. A page named by rule 72 asks for the keypad in any
    // case, except "alphapad.teq" with sip set: then the page is dropped and the text is typed in
    // the field.
    int32_t useKeypad = g_cfg.sip == 0;
    const char* keypadPage = ruleText(record, e->keypad);
    if (keypadPage && *keypadPage) {
        if (std::strcmp(keypadPage, "alphapad.teq") == 0 && g_cfg.sip != 0)
            keypadPage = nullptr;
        else
            useKeypad = 1;
    } else {
        keypadPage = nullptr;
    }

    // Colour and font values get an empty target name, and TextFieldP_write writes nothing without
    // a name.
    s_edit.targetKind = valueRule->value.kind;
    STR_copyMax(valueRule->value.name && valueRule->value.kind != OB_KIND_COLOR &&
                        valueRule->value.kind != OB_KIND_FONT
                    ? valueRule->value.name
                    : "",
                TEXTFIELDP_TEXT_SIZE, s_edit.targetName);
    const char* t = ruleText(record, e->tag);
    STR_copyMax(t ? t : "", TF_LIMIT_SIZE, s_edit.tag);
    t = ruleText(record, e->min);
    STR_copyMax(t ? t : "", TF_LIMIT_SIZE, s_edit.min);
    t = ruleText(record, e->max);
    STR_copyMax(t ? t : "", TF_LIMIT_SIZE, s_edit.max);
    o->header.focused = 1;
    writeIdContainer("CV_EditObjId", id);

    // The key of an earlier edit must not survive. Of several entries the last one wins;
    // "ENTER=F5" leaves "F5", the part after the six characters compared.
    s_edit.hasEnterKey = 0;
    s_edit.enterKeyText[0] = '\0';
    for (uint16_t i = 0; record->fkeys && i < record->fkeyCount; i++) {
        const char* key = record->fkeys[i];
        if (key && std::strncmp(key, "ENTER=", 6) == 0) {
            STR_copyMax(key + 6, TEXTFIELDP_TEXT_SIZE, s_edit.enterKeyText);
            s_edit.hasEnterKey = 1;
        }
    }

    // Emptied first, or the limits of the field edited before would remain. After that the limits
    // of the symbol go in and then those of the rules, so a rule wins: symbol minimum "0" and rule
    // 81 "10" give "10".
    writeContainer("_KEYPAD_MIN", "");
    writeContainer("_KEYPAD_MAX", "");
    writeContainer("_KEYPAD_FORMAT", "");
    if (s_edit.targetKind == OB_KIND_PPO || s_edit.targetKind == OB_KIND_PASSWORDPPO) {
        const char* min = nullptr;
        const char* max = nullptr;
        const char* format = nullptr;
        if (MPI_symbolLimits(s_edit.targetName, &min, &max, &format)) {
            if (min)
                writeContainer("_KEYPAD_MIN", min);
            if (max)
                writeContainer("_KEYPAD_MAX", max);
            if (format)
                writeContainer("_KEYPAD_FORMAT", format);
        }
    }
    if (s_edit.tag[0])
        writeContainer("_KEYPAD_FORMAT", s_edit.tag);
    if (s_edit.min[0])
        writeContainer("_KEYPAD_MIN", s_edit.min);
    if (s_edit.max[0])
        writeContainer("_KEYPAD_MAX", s_edit.max);
    writeIdContainer("_KEYPAD_TF_FOCUS", id);

    // For password kinds this stays empty, so the stored value reaches neither the edit text nor
    // the keypad containers.
    char current[MP_TEXT_SIZE] = "";
    if (!isPasswordKind(s_edit.targetKind) && s_edit.targetName[0]) {
        SRC_read(s_edit.targetName, s_edit.targetKind, current);
        if (s_edit.tag[0])
            VAL_applyFormatTag(s_edit.tag, current);
    }
    // typeNative stores the first typed character and sets modified before it opens the editor;
    // loading the value over it would lose that character.
    if (!o->modified)
        setEditText(o, current);
    writeContainer("_KEYPADORG", current);
    writeContainer("_KEYPAD", current);
    MPI_keypadPreset();
    writeContainer("_KEYPOS", "0");

    if (useKeypad) {
        char page[MP_TEXT_SIZE];
        if (keypadPage) {
            STR_copyMax(keypadPage, sizeof page, page);
        } else {
            // Read back from the container because the format may have come from the symbol or
            // from rule 80. One that begins with "string", in upper or lower case, gets the letter
            // pad, others the page named in _KEYPADNAME.
            char format[MP_TEXT_SIZE] = "";
            CO_readValue("_KEYPAD_FORMAT", format);
            if (STR_startsWithFn(format, "string", STR_charEqualNoCase)) {
                STR_copyMax("alphapad.teq", sizeof page, page);
            } else {
                page[0] = '\0';
                CO_readValue("_KEYPADNAME", page);
            }
        }
        // The field itself opens no editor here: editorOpen stays 0 and no edit keys are bound, so
        // a later trigger can ask for the keypad again.
        writeContainer("_KEYPAD_OPEN", page);
        return;
    }

    s_edit.editingFieldId = static_cast<int16_t>(id);
    bindEditKeys(o);
    // In place the whole value starts out selected, so the first typed character replaces it.
    // modified is 0, so leaving the field without typing writes nothing.
    if (inPlace()) {
        s_edit.editingFieldId = -1;
        o->replaceOnType = 1;
        o->modified = 0;
        VM_requestRedraw(VM_REDRAW_FULL);
    } else {
        fillDescriptor(o);
        WIN_postShowEditField(&s_edit.descriptor);
    }
    o->editorOpen = 1;
}

// Only the first matching action counts. The result is 1 once one is found, even if no text rule
// holds and no editor opens; it is 0 while an editor is open or the actions are blocked.
int startEdit(TextFieldP_Object* o, int32_t trigger)
{
    PainterRecord* record = &o->record;
    if (o->editorOpen || ACT_isBlocked(&o->header, record->actionCount, record->actions))
        return 0;
    for (uint16_t i = 0; record->actions && i < record->actionCount; i++) {
        const ActionRecord* a = &record->actions[i];
        if (a->trigger != trigger || (a->type != 3 && a->type != 4) || !COND_evaluate(&a->condition))
            continue;
        EditRules e{-1, -1, -1, -1, -1};
        for (uint16_t r = 0; record->repaints && r < record->repaintCount; r++) {
            const RepaintRecord* rule = &record->repaints[r];
            int32_t* slot = nullptr;
            switch (rule->code) {
            case MP_RULE_TEXT2:
                slot = &e.value;
                break;
            case 72:
                slot = &e.keypad;
                break;
            case 80:
                slot = &e.tag;
                break;
            case 81:
                slot = &e.min;
                break;
            case 82:
                slot = &e.max;
                break;
            default:
                break;
            }
            // A later rule of the same code overwrites an earlier one, so the last holding rule
            // wins. Conditions of other codes are not evaluated.
            if (slot && COND_evaluate(&rule->condition))
                *slot = r;
        }
        if (e.value >= 0)
            openEditor(o, &e);
        return 1;
    }
    return 0;
}

// Press actions come first; release actions are tried only if no press action matched, so one key
// starts at most one edit.
int startEditByKey(TextFieldP_Object* o)
{
    return startEdit(o, MP_TRIGGER_PRESS) || startEdit(o, MP_TRIGGER_RELEASE);
}

// ---- Typing ----

// Bytes of the UTF-8 character that starts with lead.
int32_t charBytes(unsigned char lead)
{
    // A stray continuation byte counts as one byte, so the cursor always gets ahead. A lead byte
    // of C3 gives 2, E2 gives 3.
    if (lead < 0xC0)
        return 1;
    if (lead < 0xE0)
        return 2;
    if (lead < 0xF0)
        return 3;
    return 4;
}

// Start of the character before position at in text.
int32_t previousStart(const char* text, int32_t at)
{
    int32_t p = at - 1;
    if (p < 0)
        return 0;
    if (static_cast<unsigned char>(text[p]) < 0x80)
        return p;
    // In "aé" with at = 3, p starts at 2 on the continuation byte A9 and stops at 1 on C3, so the
    // cursor never lands inside a character.
    while (p > 0 && static_cast<unsigned char>(text[p]) < 0xC0)
        p--;
    return p;
}

// Code 5 switches the sign, 8 deletes before the cursor, 127 at the cursor, and other codes insert
// a character there. The cursor counts bytes, not characters.
int16_t typeInPlace(TextFieldP_Object* o, int32_t code)
{
    const int16_t id = o->header.id;
    if (isConstant(o))
        return id;
    if (o->cursor == -1)
        startEditByKey(o);
    // Still -1 when no action matched or a keypad page was opened instead; the typed character is
    // dropped then.
    if (o->cursor < 0)
        return id;
    char* text = o->editText;
    setLength(o);
    int32_t length = o->editLength;
    int32_t cursor = o->cursor > length ? length : o->cursor;
    if (code == 5) {
        // "-12" with the cursor at 3 becomes "12" with the cursor at 2, and back again. A minus is
        // put only before a digit and only if a byte is free; the moved lengths include the
        // terminator.
        if (text[0] == '-') {
            std::memmove(text, text + 1, static_cast<size_t>(length));
            if (cursor > 0)
                cursor--;
        } else if (text[0] >= '0' && text[0] <= '9' && length < TEXTFIELDP_TEXT_SIZE - 1) {
            std::memmove(text + 1, text, static_cast<size_t>(length) + 1);
            text[0] = '-';
            cursor++;
        }
    } else if (code == 8) {
        if (cursor > 0) {
            const int32_t start = previousStart(text, cursor);
            // "abc" with the cursor at 2: start is 1, two bytes ("c" and the terminator) move to
            // 1, giving "ac" with the cursor at 1.
            std::memmove(text + start, text + cursor, static_cast<size_t>(length - cursor) + 1);
            cursor = start;
        }
    } else if (code == 127) {
        if (length > 0 && cursor < length) {
            int used = 0;
            CP_decodeUtf8Char(text + cursor, &used);
            // At least one byte goes, so a byte that cannot be decoded can still be deleted, and
            // never more than what is left, or the length of the move would fall below the
            // terminator.
            if (used <= 0)
                used = 1;
            if (used > length - cursor)
                used = length - cursor;
            std::memmove(text + cursor, text + cursor + used, static_cast<size_t>(length - cursor - used) + 1);
        }
    } else {
        char encoded[4];
        const int bytes = CP_encodeUtf8Char(encoded, code);
        // The selected text is cleared only once the new character has been encoded, so a code
        // without a character does not wipe the value.
        if (o->replaceOnType && bytes > 0) {
            text[0] = '\0';
            length = 0;
            cursor = 0;
        }
        if (bytes > 0 && length + bytes <= TEXTFIELDP_TEXT_SIZE - 1) {
            // The tail moves up with its terminator before the character goes into the gap: "ac"
            // with the cursor at 1 takes "b" and becomes "abc" with the cursor at 2.
            std::memmove(text + cursor + bytes, text + cursor, static_cast<size_t>(length - cursor) + 1);
            std::memcpy(text + cursor, encoded, static_cast<size_t>(bytes));
            cursor += bytes;
        }
    }
    setLength(o);
    o->cursor = static_cast<int16_t>(cursor > o->editLength ? o->editLength : cursor);
    VM_requestRedraw(VM_REDRAW_FULL);
    // Set even when the key changed nothing, such as a backspace at position 0; the text is then
    // written at the end of the edit all the same.
    o->modified = 1;
    o->replaceOnType = 0;
    return id;
}

// Typing for the native field. Characters go to the end of the text, since the cursor position
// inside the native field is not known here.
int16_t typeNative(TextFieldP_Object* o, int32_t code)
{
    const int16_t id = o->header.id;
    if (code == 0 || isConstant(o))
        return id;
    // The first key builds the text before the editor opens: a backspace shortens the old text,
    // any other code replaces it. modified must be set before startEditByKey, or openEditor would
    // load the stored value over it.
    if (!o->editorOpen) {
        if (code == 8) {
            TextFieldP_editChar(o->editText, 8);
        } else {
            o->editText[0] = '\0';
            TextFieldP_editChar(o->editText, code);
            o->replaceOnType = 0;
        }
        setLength(o);
        o->modified = 1;
        startEditByKey(o);
        return id;
    }
    TextFieldP_editChar(o->editText, code);
    setLength(o);
    o->modified = 1;
    // Only the owner of the native field may post an update, because the descriptor is shared by
    // all text fields.
    if (s_edit.editingFieldId == id) {
        fillDescriptor(o);
        WIN_postUpdateEditField(&s_edit.descriptor);
    }
    return id;
}

int16_t typed(TextFieldP_Object* o, int32_t code)
{
    if (takeMailbox(o))
        return o->header.id; // the native field's text: no character of its own
    if (inPlace()) {
        if (!keyDown())
            return o->header.id;
        return typeInPlace(o, code);
    }
    return typeNative(o, code);
}

// Steps over a whole character and stops at the end of the text. Moving drops the selection, so
// the next typed character is inserted instead of replacing the value.
void moveRight(TextFieldP_Object* o)
{
    setLength(o);
    if (o->cursor >= 0 && o->cursor < o->editLength) {
        int32_t c = o->cursor + charBytes(static_cast<unsigned char>(o->editText[o->cursor]));
        if (c > o->editLength)
            c = o->editLength;
        o->cursor = static_cast<int16_t>(c);
        VM_requestRedraw(VM_REDRAW_FULL);
        o->replaceOnType = 0;
    }
}

void moveLeft(TextFieldP_Object* o)
{
    if (o->cursor > 0) {
        o->cursor = static_cast<int16_t>(previousStart(o->editText, o->cursor));
        VM_requestRedraw(VM_REDRAW_FULL);
        o->replaceOnType = 0;
    }
}

// The editing keys are turned into the codes that typeInPlace knows and go through typed, so
// waiting native text is taken first for them too.
void namedKey(TextFieldP_Object* o, const char* name)
{
    if (!o->header.focused || !keyDown() || !name)
        return;
    if (std::strcmp(name, "+/-") == 0) {
        typed(o, 5);
    } else if (std::strcmp(name, "BACKSPACE") == 0) {
        typed(o, 8);
    } else if (std::strcmp(name, "DELETE") == 0 || std::strcmp(name, "DEL") == 0) {
        typed(o, 127);
    } else if (std::strcmp(name, "HOME") == 0) {
        // A cursor of -1 must stay as it is, since 0 would look like an edit with its keys bound.
        if (o->cursor > 0)
            o->cursor = 0;
        VM_requestRedraw(VM_REDRAW_FULL);
    } else if (std::strcmp(name, "END") == 0) {
        setLength(o);
        if (o->cursor >= 0 && o->editLength > 0)
            o->cursor = o->editLength;
        VM_requestRedraw(VM_REDRAW_FULL);
    }
}

// ---- Drawing ----

struct FieldRules {
    int32_t valueRule;      // 5
    uint32_t align;
    FontEntry* font;        // 42
    int32_t threeD;
    int32_t textColourRule; // 62
    int32_t formatRule;     // 67
    int32_t tagRule;        // 80
    int32_t unitRule;       // 83
    int32_t recordKind;
};

// Called by the repaint pass for the rules of the field, with holds telling whether the condition
// is met. It collects indices and settings in FieldRules, where a later rule replaces an earlier
// one of the same code.
void fieldRules(MP_PassState*, const RepaintRecord* rule, int32_t index, int32_t holds, void* own)
{
    auto* r = static_cast<FieldRules*>(own);
    // Stands before the holds test because this rule also acts when it does not hold: for painter
    // kinds below 8 it then takes back a 3D look that an earlier rule 43 has set.
    if (rule->code == 44) {
        if (holds)
            r->threeD = 1;
        else if (r->recordKind < 8)
            r->threeD = 0;
        return;
    }
    if (!holds)
        return;
    switch (rule->code) {
    case MP_RULE_TEXT2:
        r->valueRule = index;
        break;
    case 42:
        if (FontEntry* f = OB_GetParamFont(&rule->value))
            r->font = f;
        break;
    case 43:
        if (r->recordKind <= 7)
            r->threeD = 1;
        break;
    case 62:
        r->textColourRule = index;
        break;
    case 67:
        r->formatRule = index;
        break;
    case 80:
        r->tagRule = index;
        break;
    case 83:
        r->unitRule = index;
        break;
    default:
        r->align |= MP_ruleAlignBit(rule->code);
        break;
    }
}

void drawInPlace(TextFieldP_Object* o)
{
    PageObject* h = &o->header;
    // A normal repaint pattern is not expected to match this value, so the first ordinary draw
    // after the edit finds a changed state and paints the whole field.
    o->record.repaintState = 0xFFFF;
    DRAW_selectFont(h->font);
    const int32_t x = h->x, y = h->y, w = h->w, hh = h->h;
    const int32_t line = static_cast<int32_t>(h->lineColour);
    const int32_t fill = static_cast<int32_t>(h->fillColour);
    // The selected value is drawn inverted: a bar in the line colour as wide as the text, the text
    // in the fill colour. With w = 100 the measured width is capped at 94.
    if (o->replaceOnType) {
        if (w > 4 && hh > 4)
            DRAW_fillRectColor(fill, x + 2, y + 2, w - 4, hh - 4);
        DRAW_rectColor(line, x, y, w, hh);
        int32_t tw = GW_GetTextWidth(o->editText, w - 6);
        if (tw > w - 6)
            tw = w - 6;
        DRAW_fillRectColor(line, x + 2, y + 2, tw + 1, hh - 4);
        DRAW_textInBox(fill, o->editText, x + 2, y + 2, w - 4, hh - 4, 4);
        return;
    }
    DRAW_fillRectColor(fill, x + 2, y + 2, w - 4, hh - 4);
    DRAW_rectColor(line, x, y, w, hh);
    char shown[TEXTFIELDP_TEXT_SIZE];
    if (isPasswordKind(s_edit.targetKind)) {
        const size_t n = strnlen(o->editText, TEXTFIELDP_TEXT_SIZE - 1);
        // One star for each byte, not for each character, because the cursor is a byte position
        // and is used on this string below.
        std::memset(shown, '*', n);
        shown[n] = '\0';
    } else {
        STR_copyMax(o->editText, sizeof shown, shown);
    }
    DRAW_textInBox(line, shown, x + 2, y + 2, w - 4, hh - 4, 4);
    if (hh >= 5) {
        char before[TEXTFIELDP_TEXT_SIZE];
        const int32_t c = o->cursor < 0 ? 0 : o->cursor;
        // The size includes the terminator: a cursor at 3 copies three bytes, and their width is
        // where the cursor bar stands.
        STR_copyMax(shown, c + 1 > static_cast<int32_t>(sizeof before) ? static_cast<int32_t>(sizeof before) : c + 1,
                    before);
        int32_t cx = GW_GetTextWidth(before, w - 6);
        if (cx > w - 6)
            cx = w - 6;
        DRAW_fillRectColor(line, x + 2 + cx, y + 2, 1, hh - 4);
    }
}

// A field under the native editor is not drawn, one edited in place goes to drawInPlace. Otherwise
// the repaint pass settles position and colours, the value text is fetched, and painting happens
// only if state or text changed or a draw is forced.
void drawField(TextFieldP_Object* o, int32_t forced)
{
    PageObject* h = &o->header;
    PainterRecord* record = &o->record;
    if (s_edit.editingFieldId == h->id)
        return;
    s_shared[0] = '\0';
    if (o->cursor >= 0 && inPlace()) {
        // The repaint pass can have moved or resized the field; the edit is drawn in the rectangle
        // saved at load.
        h->x = record->savedX;
        h->y = record->savedY;
        h->w = record->savedW;
        h->h = record->savedH;
        drawInPlace(o);
        return;
    }
    FieldRules r{};
    r.valueRule = r.textColourRule = r.formatRule = r.tagRule = r.unitRule = -1;
    r.recordKind = h->painterKind;
    const uint16_t previousState = record->repaintState;
    // The top bit is the focus mark of the field and no part of the rule pattern. It is taken off
    // for the pass and put back below, so that a change of focus alone leads to a repaint.
    record->repaintState = static_cast<uint16_t>(previousState & 0x7FFF);
    MP_PassState pass;
    MP_repaintPass(h, record, forced, MP_SHIFT_LIMIT_TEXTFIELD, MP_PASS_POSITION, fieldRules, &r, &pass);
    if (pass.hidden)
        return;
    const uint16_t pattern = record->repaintState;
    const uint32_t textColour =
        r.textColourRule >= 0 ? OB_GetParamColor(&record->repaints[r.textColourRule].value) : pass.lineColour;

    // The value's text.
    const char* unit = nullptr;
    if (r.valueRule >= 0) {
        const VarRef* ref = &record->repaints[r.valueRule].value;
        if (ref->kind == OB_KIND_PASSWORDPPO) {
            // Always four stars: the value is not read, so its length does not show either.
            STR_copyMax("****", MP_TEXT_SIZE, s_shared);
        } else if (ref->kind == OB_KIND_PASSWORDCONTAINER) {
            char value[MP_TEXT_SIZE] = "";
            if (ref->name)
                SRC_read(ref->name, ref->kind, value);
            size_t n = 0;
            for (const char* p = value; *p && n < MP_TEXT_SIZE - 1; p++)
                if ((static_cast<unsigned char>(*p) & 0xC0) != 0x80)
                    s_shared[n++] = '*';
            s_shared[n] = '\0';
        } else if (ref->kind != OB_KIND_COLOR && ref->kind != OB_KIND_FONT && ref->name) {
            const char* text = SRC_getText(ref->name, ref->kind);
            if (text)
                STR_copyMax(text, MP_TEXT_SIZE, s_shared);
            else
                SRC_read(ref->name, ref->kind, s_shared);
            if (const char* tag = ruleText(record, r.tagRule))
                VAL_applyFormatTag(tag, s_shared);
        }
        // A unit from rule 83 goes before the unit that belongs to the value.
        unit = r.unitRule >= 0 ? ruleText(record, r.unitRule) : MPI_unitOf(ref);
    }

    if (r.threeD)
        h->flags = static_cast<uint8_t>(h->flags | TEXTFIELDP_FLAG_3D);
    else
        h->flags = static_cast<uint8_t>(h->flags & ~TEXTFIELDP_FLAG_3D);
    int32_t x = h->x, y = h->y, w = h->w, hh = h->h;
    if (w == 0 || hh == 0)
        return;
    // Negative sizes are turned round: x = 100 with w = -40 becomes x = 60 with w = 40. The object
    // keeps its own values.
    if (w < 0) {
        x += w;
        w = -w;
    }
    if (hh < 0) {
        y += hh;
        hh = -hh;
    }
    const int32_t focused = focusShown(h);
    uint16_t state = pattern;
    if (g_cfg.show_selection && !g_cfg.full_redraw) {
        if (h->focused)
            state = static_cast<uint16_t>(state | 0x8000);
        else
            state = static_cast<uint16_t>(state & ~0x8000);
    }
    // The edit text holds the value of the last paint, as setEditText stores it below, so
    // comparing with it finds a changed value. Without this test each update would paint the field
    // again.
    const bool same = state == previousState && !pass.forced &&
                      std::strncmp(s_shared, o->editText, TEXTFIELDP_TEXT_SIZE) == 0;
    record->repaintState = state;
    if (!same) {
        uint32_t fillColour = pass.fillColour;
        if (focused && pass.fill)
            fillColour = 0x00CC00;
        if (!isConstant(o))
            setEditText(o, s_shared);
        char shown[MP_TEXT_SIZE];
        const char* format = ruleText(record, r.formatRule);
        if (format)
            VAL_formatText(format, s_shared, shown);
        else
            STR_copyMax(s_shared, sizeof shown, shown);
        if (unit && *unit) {
            const size_t n = std::strlen(shown);
            // There must be room for the space and the terminator; a longer unit is cut. "12" and
            // "mm" give "12 mm".
            if (n + 1 < sizeof shown) {
                shown[n] = ' ';
                STR_copyMax(unit, static_cast<int>(sizeof shown - n - 1), shown + n + 1);
            }
        }
        int32_t frame = pass.frame;
        int32_t threeD = r.threeD;
        // For editor versions below 100 the line frame is never drawn; a field that asks for one
        // gets the sunken frame instead.
        if (TeqIF_state()->editorVersion < 100) {
            if (frame) {
                frame = 0;
                threeD = 1;
            } else if (threeD) {
                frame = 0;
            }
        }
        const int32_t lw = pass.lineWidth;
        if (pass.fill) {
            // Keeps the fill off the frame: a solid frame 3 wide on a field 100 wide leaves a fill
            // of 94. A sunken frame of the painter kinds below 8 needs at least 2 on each side.
            int32_t g = 0;
            if (pass.inset || (frame && pass.lineStyle == 0))
                g = lw;
            if (threeD && g < 2 && h->painterKind < 8)
                g = 2;
            DRAW_fillRectColor(static_cast<int32_t>(fillColour), x + g, y + g, w - 2 * g, hh - 2 * g);
        }
        if (threeD) {
            const int32_t e = h->painterKind < 8 ? 0 : (lw > 0 ? lw - 1 : 0);
            MP_drawSunkenFrame(nullptr, x + e, y + e, w - 2 * e, hh - 2 * e, 0);
        }
        if (frame && lw > 0 && pass.lineStyle != 8)
            DRAW_styledRect(pass.lineStyle, lw, x, y, w, hh, static_cast<int32_t>(pass.lineColour));
        DRAW_selectFont(r.font ? r.font : h->font);
        if (r.valueRule >= 0) {
            // With line width 1 and the 3D look g is 2, so the text starts 3 right of the edge and
            // has a width of w - 6.
            const int32_t g = lw + (threeD ? 1 : 0);
            DRAW_textInBox(static_cast<int32_t>(textColour), shown, x + g + 1, y + g, w - 2 * g - 2, hh - 2 * g,
                           r.align);
        }
    }
    if (focused)
        DRAW_styledRect(2, 1, x + 4, y + 4, w - 8, hh - 8, static_cast<int32_t>(pass.lineColour));
}

// ---- Events ----

void endEdit(TextFieldP_Object* o)
{
    takeMailbox(o);
    if (o->modified)
        commit(o);
    closeEditor(o);
    unbindEditKeys(o);
    o->replaceOnType = 0;
    o->modified = 0;
    o->header.focused = 0;
}

// Enter finishes an open edit or starts a new one. Unchanged text is not written and sends no
// Enter key; after a refusal the editor and its keys stay.
int16_t enter(TextFieldP_Object* o, void* data)
{
    const int16_t id = o->header.id;
    if (!keyDown())
        return id;
    if (o->editorOpen) {
        takeMailbox(o);
        if (o->modified) {
            if (!commit(o))
                return id; // refused: the text stays for a correction
            sendEnterKey();
            MH_cancelFocus();
        }
        unbindEditKeys(o);
        if (data)
            *static_cast<int32_t*>(data) = 1;
    } else {
        o->replaceOnType = 0;
        startEditByKey(o);
    }
    return id;
}

int16_t release(TextFieldP_Object* o, const void* data)
{
    if (!data || !OB_PointInRect(&o->header, static_cast<const OB_Point*>(data)))
        return -1;
    int16_t result = -1;
    if (o->pressedInside) {
        // Must be set before startEdit, because openEditor hands it to the native field as "select
        // all".
        o->replaceOnType = 1;
        startEdit(o, MP_TRIGGER_PRESS);
        result = o->header.id;
    }
    // Release actions are tried as well. If the press action has opened an editor, startEdit
    // returns 0 here and the result from above stays.
    if (startEdit(o, MP_TRIGGER_RELEASE))
        result = o->header.id;
    o->pressedInside = 0;
    return result;
}

} // namespace

void TextFieldP_load(PageObject* pageTemplate, int32_t stream)
{
    int16_t id = -1;
    // Counted before the painter record is read, so that the test below can tell whether this
    // field brought in a new symbol.
    const int32_t valuesBefore = PPO_count();
    auto* o = reinterpret_cast<TextFieldP_Object*>(
        MP_newObject(pageTemplate, sizeof(TextFieldP_Object), TextFieldP_notify, &id));
    if (!o)
        return;
    const int rc = MP_loadMPainter(stream, &o->record, &o->header);
    if (rc != 0) {
        MP_dropObject(id, rc);
        return;
    }
    // A field of station 46 that added no symbol is taken out again, except in overlay mode. Its
    // slot is given back only if it was the last in the table, which is asked before the removal.
    if (pageTemplate->stationId == 46 && PPO_count() == valuesBefore &&
        TeqIF_state()->loadMode != TEQIF_LOAD_OVERLAY) {
        const bool last = id == OB_table()->count - 1;
        OB_RemoveObj(id);
        if (last)
            OB_FreeLastObj();
        return;
    }
    MP_saveRect(&o->record, &o->header);
    o->cursor = -1;
    o->replaceOnType = o->modified = o->pressedInside = o->editorOpen = 0;
    int32_t constant = 0;
    o->editText = MP_newTextBuffer(&o->record, &constant);
    if (!o->editText) {
        MP_dropObject(id, -2);
        return;
    }
    if (constant)
        o->header.flags = static_cast<uint8_t>(o->header.flags | TEXTFIELDP_FLAG_CONSTANT);
    else
        o->header.flags = static_cast<uint8_t>(o->header.flags & ~TEXTFIELDP_FLAG_CONSTANT);
    setLength(o);
    s_edit.editingFieldId = -1;
    o->header.notify = TextFieldP_notify;
}

// Writes to the target stored by the last opened edit. A result of 0 can mean a null text, a
// refusal or no target; s_edit.refused tells the refusal apart.
int TextFieldP_write(const char* text)
{
    if (!text)
        return 0;
    const int32_t kind = s_edit.targetKind;
    if (g_cfg.debug_level > 1) {
        char line[3 * TEXTFIELDP_TEXT_SIZE + 64];
        const char* kindName = kind >= 0 && kind <= 14 ? SRC_kindName(kind) : "?";
        std::snprintf(line, sizeof line, "TF Write: \"%s\" to: %s(\"%s\") \n", isPasswordKind(kind) ? "****" : text,
                      kindName ? kindName : "?", s_edit.targetName);
        LOG_printStr(0, line, nullptr);
    }
    char value[TEXTFIELDP_TEXT_SIZE];
    STR_copyMax(text, sizeof value, value);
    s_edit.refused = 0;
    // The check works on the local copy, and that copy is what gets written afterwards.
    if (s_edit.tag[0] && !MPI_checkRange(s_edit.max, value, s_edit.tag, s_edit.min)) {
        s_edit.refused = 1;
        return 0;
    }
    if (kind < 1 || kind > 14 || !s_edit.targetName[0])
        return 0;
    return SRC_writeTarget(kind, s_edit.targetName, value);
}

int16_t TextFieldP_editingFieldId()
{
    return s_edit.editingFieldId;
}

void TextFieldP_testReset()
{
    s_edit = EditState{};
}

int16_t TextFieldP_notify(int16_t id, int16_t event, int32_t argument, void* data)
{
    TextFieldP_Object* o = objectOf(id);
    if (!o)
        return static_cast<int16_t>(OB_DefaultNotify(id, event));
    PageObject* h = &o->header;
    switch (event) {
    case OB_EVENT_DRAW:
        drawField(o, 1);
        return id;
    case OB_EVENT_UPDATE:
        drawField(o, 0);
        return id;
    case OB_EVENT_FOCUS_LOST:
    case OB_EVENT_UNLOAD:
    case OB_EVENT_APP_FOCUS_LOST:
        endEdit(o);
        return id;
    case OB_EVENT_FOCUS_GAINED:
        // Gaining the focus opens no editor; that takes Enter, a typed character or a press and
        // release.
        h->focused = 1;
        return id;
    case OB_EVENT_TAB_ORDER:
        return (!isConstant(o) && MP_hasActiveAction(&o->record, h, 0, nullptr)) ? id : -1;
    case OB_EVENT_ENTER:
        return enter(o, data);
    case OB_EVENT_DOWN:
        if (keyDown() && h->focused)
            moveRight(o);
        return id;
    case OB_EVENT_UP:
        if (keyDown() && h->focused)
            moveLeft(o);
        return id;
    case OB_EVENT_EDIT_COMMIT:
        takeMailbox(o);
        if (o->modified && !commit(o))
            return id; // refused: the text stays for a correction
        // Code 13 means that Enter ended the native edit: the key text is sent and the focus given
        // up, even if the text was not changed. Other codes just commit.
        if (data && *static_cast<const int32_t*>(data) == 13) {
            sendEnterKey();
            MH_cancelFocus();
        }
        return id;
    case OB_EVENT_CHAR:
        return typed(o, argument);
    case OB_EVENT_PRESS:
        o->pressedInside = 0;
        if (!data || !OB_PointInRect(h, static_cast<const OB_Point*>(data)))
            return -1;
        if (!MP_hasActiveAction(&o->record, h, 0, nullptr))
            return -1;
        o->pressedInside = 1;
        return id;
    case OB_EVENT_RELEASE:
        return release(o, data);
    case OB_EVENT_ACCEPTS:
        // An open editor accepts input even if no action is active at the moment.
        return o->editorOpen ? 1 : static_cast<int16_t>(MP_hasActiveAction(&o->record, h, 1, nullptr));
    case OB_EVENT_KEY_NAME: {
        const char* name = static_cast<const char*>(data);
        namedKey(o, name);
        // The editing keys have been handled by now. The result tells only whether the name equals
        // the first function key entry of the record.
        return (name && o->record.fkeyCount > 0 && o->record.fkeys && o->record.fkeys[0] &&
                std::strcmp(o->record.fkeys[0], name) == 0)
                   ? 1
                   : 0;
    }
    case OB_EVENT_KIND:
        return MP_KIND_TEXTFIELD;
    case OB_EVENT_CANCEL: {
        char discard[WIN_EDIT_TEXT_SIZE];
        // Text still waiting in the mailbox is thrown away; otherwise the next takeMailbox would
        // bring the cancelled entry back as a change. Nothing is committed, and the field keeps
        // the focus.
        WIN_takeEditText(id, discard);
        closeEditor(o);
        unbindEditKeys(o);
        o->replaceOnType = 0;
        o->modified = 0;
        return id;
    }
    default:
        return MP_commonNotify(id, event, &o->record, 1);
    }
}
