// Text field painter (TextFieldP_).
#pragma once

#include <cstdint>

struct FontEntry;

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

// Checks the text against the edit state of the field being edited and writes it to its target.
// 1 written, 0 when the check fails or no field is being edited.
int TextFieldP_write(const char* text);
// One typed character applied to an edit text (TEXTFIELDP_TEXT_SIZE bytes, UTF-8): 8 removes the last
// character; another code point is appended when the text stays within 255 bytes. 1 changed, 0 not.
// Called by the native edit field on its copy of the text (window thread).
int TextFieldP_editChar(char* text, int32_t character);
