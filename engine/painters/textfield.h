// Text field painter (TextFieldP_).
//
// A text field shows a value as text and lets the operator enter a new one. An edit starts through
// the field's edit actions (types 3 and 4) on a press or release, on ENTER or on typing, and goes one
// of three ways: a keypad page fed through the keypad variables (sip 0, or a page the field names);
// the window shell's native edit field laid over the field (its text comes back through the edit
// mailbox of shell/win); or in-place editing, where the field draws its text with a cursor itself
// (the profile gives a window size). The entry is checked against the field's type tag and limits
// and written to the field's value. Only one field edits at a time; the edit state is this module's.
//
// The loader is called by the painter factory; objects and texts live in heap 1 with the page.
// Engine thread only, except TextFieldP_editChar (window thread, on the native field's own copy).
#pragma once

#include <cstdint>

#include "engine/objects/ob.h"
#include "engine/painters/mp.h"

struct FontEntry;

// Painter bits of the object's flags.
#define TEXTFIELDP_FLAG_CONSTANT 0x08 // the text never changes; the field cannot be edited
#define TEXTFIELDP_FLAG_3D 0x20

struct TextFieldP_Object {
    PageObject header;
    PainterRecord record;
    int16_t cursor;        // byte position while the edit keys are bound, -1 otherwise
    int16_t editLength;    // bytes of the edit text
    uint8_t replaceOnType; // the next typed character replaces the whole text (shown selected)
    uint8_t modified;      // the edit text holds input not yet written
    uint8_t pressedInside; // a press inside the field was accepted
    uint8_t editorOpen;    // an editor is open for this field
    char* editText;        // TEXTFIELDP_TEXT_SIZE bytes, or the constant text
};

#define TEXTFIELDP_TEXT_SIZE 256 // the edit text: at most 255 bytes of UTF-8 and a NUL

// What the window shell needs to show the native edit field over a text field, passed with the
// show and update messages (shell/win.h). It holds copies only: the view copies it while the engine
// waits, and nothing in it points into the page's memory (the font entry lives for the run).
struct TextFieldP_EditDescriptor {
    int16_t id;
    int16_t x, y, w, h;       // the field's rectangle in page pixels
    uint8_t password;         // the value is a password (kinds PASSWORDPPO, PASSWORDCONTAINER)
    uint8_t kind;             // value kind of the edit target
    uint8_t selectAll;        // the first typed character replaces the whole text
    uint8_t multiLine;        // the multi-line control; text fields leave it 0
    char name[TEXTFIELDP_TEXT_SIZE]; // the edit target's name
    char text[TEXTFIELDP_TEXT_SIZE]; // the field's edit text
    const FontEntry* font;    // null: the control's own font
};

// One typed character applied to an edit text (TEXTFIELDP_TEXT_SIZE bytes, UTF-8): 8 removes the last
// character; another code point is appended when the text stays within 255 bytes. 1 changed, 0 not.
// Called by the native edit field on its copy of the text (window thread).
int TextFieldP_editChar(char* text, int32_t character);

// Factory loader (class id 5).
void TextFieldP_load(PageObject* pageTemplate, int32_t stream);
// The field's notify function: its id for the events it handles, -1 for a press or release it does
// not take; query events answer their own values.
int16_t TextFieldP_notify(int16_t id, int16_t event, int32_t argument, void* data);
// Checks a text against the edit's type tag and limits and writes it to the edit target (the value of
// the field that started the edit). The result of the write; 0 when the check refused the text (the
// check reports it). Called by the keypad, the file viewer and the field itself.
int TextFieldP_write(const char* text);
// The id of the field whose native edit field is shown, -1 none.
int16_t TextFieldP_editingFieldId();
// Tests: forgets the edit state.
void TextFieldP_testReset();
