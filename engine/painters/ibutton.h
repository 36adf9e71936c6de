// Button painter (IButtonP_, MP_buildButtonText, MP_valueToOffset, MP_offsetToValue).
//
// A button is a framed, optionally raised rectangle that shows a text built from a value (type tag,
// format, unit, password mask) or an image, runs its painter's actions when pressed and released,
// shows a pressed look, answers its first function key and can serve as the knob of a slider: drag
// actions (type 38) move it along x or y and write a value proportional to its offset; when it is
// not dragged it places itself by that value.
//
// Buttons come from pages through the painter factory (IButtonP_load) and from the dialog layer at
// run time (IButtonP_create). Objects, records and text buffers live in heap 1 with the page.
//
// Engine thread only.
#pragma once

#include <cstdint>

#include "engine/objects/ob.h"
#include "engine/painters/mp.h"

// Painter bits of the object's flags.
#define IBUTTONP_FLAG_CONSTANT 0x08 // the text never changes
#define IBUTTONP_FLAG_PRESSED 0x10
#define IBUTTONP_FLAG_3D 0x20       // raised look, as the last draw chose it

// Settle draws after a capture ends: the knob keeps its drag offsets for this many draws.
#define IBUTTONP_SETTLE_DRAWS 4

struct IButtonP_Object {
    PageObject header;
    PainterRecord record;
    char* text;                 // MP_TEXT_SIZE bytes, or the constant text
    int16_t pressedTextRule;    // last holding pressed-text rule (77), -1 none
    int16_t extraTextRule;      // further text rule being built during a draw, -1 otherwise
    int16_t dragOffsetX, dragOffsetY; // knob offsets from the loaded position
    ActionRecord* dragActionX;  // drag actions (type 38) of the two axes, or null
    ActionRecord* dragActionY;
    uint8_t settleCount;        // draws that keep the drag offsets after a capture ended
    uint8_t validAxes;          // bit 0 x, bit 1 y: the axes of the drag in progress
    int16_t dragStartX, dragStartY; // the offsets when the drag started
};

// Factory loader (class id 3).
void IButtonP_load(PageObject* pageTemplate, int32_t stream);
// A run-time button at (x, y) of w x h with the frame flag, whose record MP_buildMPainter builds from
// the action and repaint arguments (see engine/painters/mp.h). Colours, font and fill are the
// caller's. Null (nothing left in the table) when heap 1 is full.
IButtonP_Object* IButtonP_create(int16_t x, int16_t y, int16_t w, int16_t h, int32_t frame, int32_t actionType,
                                 int32_t targetKind, int32_t sourceKind, const char* sourceText,
                                 int32_t repaintKind, const char* repaintText);
// The button's notify function: its id for the events it handles, -1 for a press or release it does
// not take; query events answer their own values.
int16_t IButtonP_notify(int16_t id, int16_t event, int32_t argument, void* data);

// The text of a text rule (not of kind FILE) into buffer (MP_TEXT_SIZE bytes): the value, then the
// type tag ("cds_boolean" gives "false" or "true"), the password mask "****", the format and the
// unit after a blank. tag, format and unit may be null (unit null: the value's own unit).
void MP_buildButtonText(const RepaintRecord* rule, const char* tag, const char* format, const char* unit,
                        char* buffer);
// The knob offset for the drag action's target value, starting from the current offset (which stays
// when the limits give no position). Saturated at the 16-bit range.
int16_t MP_valueToOffset(const ActionRecord* action, int16_t current);
// Writes the value for a knob offset to the drag action's target. 1 written, 0 nothing written
// (equal offsets, limits that are no finite numbers).
int MP_offsetToValue(const ActionRecord* action, int32_t offset);
// The size an image of a button is drawn at: image mode 1 (or 0 on a scaled page) fits the image of
// iw x ih (times the display factors fx, fy when scaled) into the button with its aspect kept, mode 2
// stretches it over the button, other modes keep its own size. *stretch tells whether the image is
// stretched to the size. Unknown image sizes (0) leave the button's size.
void IButtonP_imageTarget(int32_t mode, int32_t scaled, int32_t iw, int32_t ih, double fx, double fy, int32_t w,
                          int32_t h, int32_t* tw, int32_t* th, int32_t* stretch);
// Whether a drag action is usable: at least five operands, the first five with non-empty texts.
int MP_isDragActionValid(const ActionRecord* action);
