// Native edit fields (CMyEdit, WIN_ edit-field calls): the two controls that the shell lays over a
// text field while the operator edits it, a single-line one (QLineEdit) and a multi-line one
// (QPlainTextEdit), children of the view's viewport.
//
// The engine asks for them with the view messages 6 (show), 9 (update) and 8 (hide), which the view
// answers through the functions here while the engine waits. What the operator types comes back to
// the text field through the edit-field mailbox of shell/win.h (the text) and the object ring (the
// events 215 changed, 214 committed, 255 cancelled); named and function keys go to the key ring. The
// controls keep their own copy of the text (the mailbox copy) and the text the engine last gave them.
//
// Window thread only.
#pragma once

#include <cstdint>

class QWidget;
struct TextFieldP_EditDescriptor;

// Creates both controls, hidden, as children of the viewport (once per view).
void WIN_createEditFields(QWidget* viewport);
// Show (message 6): the single-line control, or the multi-line one for a multi-line field that is no
// password; at the field's rectangle less the page origin, with its text, font and password
// character; it takes the keyboard focus.
void WIN_showEditField(const TextFieldP_EditDescriptor* field, int32_t originX, int32_t originY);
// Update (message 9): the control of the field's kind gets the text, the caret goes to the end, the
// changed mark is set.
void WIN_updateEditField(const TextFieldP_EditDescriptor* field);
// Hide (message 8): both controls hidden, the soft-keyboard state 2 when sip is 1 or 3, a full redraw.
void WIN_hideEditFields();
// Places the shown controls again for a new page origin (after a scroll or resize).
void WIN_placeEditFields(int32_t originX, int32_t originY);
// The view's commit before a press: the visible control (the multi-line one first) commits its text
// when it was changed or differs from the engine's, is detached, and both are hidden.
void WIN_commitEditField();
// The view's key up while it holds no stroke: handled as the single-line control's key up when that
// control has a key down. 1 handled.
int WIN_editKeyUpFromView(int32_t code);
// Synchronises a control (0 single-line, 1 multi-line) with its field: characters the engine queued
// meanwhile are applied to the copy, the text goes to the mailbox, then 215 (character other than 13)
// or 214 with commitMark (character 13; the control is detached).
void WIN_syncEditField(int32_t commitMark, int32_t control, int32_t character);
// The soft-keyboard state word (2 after a hide while sip is 1 or 3).
int32_t WIN_softKeyboardState();

// State of a control (0 single-line, 1 multi-line) for the shell and its tests.
QWidget* WIN_editControl(int32_t control);
// The attached field's id, -1 none.
int32_t WIN_editAttachedId(int32_t control);
int32_t WIN_editChangedMark(int32_t control);
int32_t WIN_editEscapeMark(int32_t control);
