// Painter factory and shared painter drawing (MP_).
//
// The factory reads the header of every painter element (element 23 of a TEQ page), completes the
// drawing-state template and hands the rest of the element to the loader of the painter class
// (MP_loadPainter, declared with the painter records in engine/painters/mp.h). Classes without a
// loader yet, and names that no class has, are skipped by the element's data length.
//
// What all painters share lives here too: the object they start from, the repaint pass that turns a
// painter's repaint rules into the settings of one draw, the answers to the common object events,
// and small drawing routines (arrows, glyphs, 3-D frames, elliptic arcs) that draw on the off-screen
// bitmap and do nothing without a drawing surface.
//
// Engine thread only; the drawing routines use the shared drawing state and are not reentrant.
#pragma once

#include <cstdint>

#include "engine/objects/ob.h"

struct FontEntry;
struct PainterRecord;
struct RepaintRecord;

// Kind codes that painters answer to event 225.
#define MP_KIND_TEXTFIELD 101
#define MP_KIND_BUTTON 102
#define MP_KIND_FILEVIEWER 103
#define MP_KIND_DROPDOWNLIST 104
#define MP_KIND_BARGRAPH 105
#define MP_KIND_GRAPHIC 106
#define MP_KIND_EVENT 107

// Shift limits of the repaint pass.
#define MP_SHIFT_LIMIT_SHAPES 15
#define MP_SHIFT_LIMIT_BUTTON 13
#define MP_SHIFT_LIMIT_TEXTFIELD 14

// Class names keep at most this many characters (and a NUL).
#define MP_CLASS_NAME_SIZE 33

// Event class of the application-focus-gained actions.
#define MP_EVENT_CLASS_APP_FOCUS 4

// A class loader: reads the rest of a painter element with the template as drawing state and creates
// at most one object.
using MP_ClassLoader = void (*)(PageObject* pageTemplate, int32_t stream);

// The loader of a class name (exact comparison, the factory's lookup order); null when the name has
// none (unknown names, and classes whose painter is not built).
MP_ClassLoader MP_findClassLoader(const char* className);
// The class name of a class id 1..16; null for any other id.
const char* MP_className(int32_t classId);

// ---------------------------------------------------------------------------------------------------
// Objects of the class loaders

// A new object of size bytes in heap 1 with the template's station id, rectangle, font, colours, line
// style, line width and flags, and the notify function; *id (may be null) as OB_LoadObj gives it. Null
// when heap 1 is full (the object table reports it).
PageObject* MP_newObject(const PageObject* pageTemplate, uint32_t size, OB_NotifyFn notify, int16_t* id);
// A painter record that could not be read: teq_errno takes the failure code and the object leaves the
// object table again.
void MP_dropObject(int16_t id, int32_t failure);
// The object's rectangle becomes the record's saved rectangle.
void MP_saveRect(PainterRecord* record, const PageObject* object);

// ---------------------------------------------------------------------------------------------------
// Repaint pass

// The settings of one draw: the object's own settings, changed by the holding repaint rules.
struct MP_PassState {
    int32_t fill;          // fill on
    int32_t frame;         // frame on
    uint32_t fillColour;   // 0x00BBGGRR
    uint32_t lineColour;
    int32_t lineWidth;
    int32_t lineStyle;     // 0 solid, 1 dash, 2 dot, 3 dash-dot, 4 dash-dot-dot, 8 none
    FontEntry* font;
    int32_t endMarks;      // bit 0 start, bit 1 end (4: pie outline)
    int32_t inset;         // code 89 held: the fill is inset by the line width
    int32_t hidden;        // a hiding rule held: nothing is drawn
    int32_t forced;        // the object is to be drawn
    int32_t moved;         // a position rule applied
    int32_t dx, dy, dw, dh; // the change of the rectangle by the position rules
};

// Called for every rule whose code the shared table does not know, with the rule's index and whether
// its condition holds; `own` is the painter's state for the draw.
using MP_OwnRuleFn = void (*)(MP_PassState* pass, const RepaintRecord* rule, int32_t index, int32_t holds,
                              void* own);

// Flags of the pass.
#define MP_PASS_POSITION 0x01 // the painter honours the position rules 52-55
#define MP_PASS_OWN_POSITION 0x02 // own also sees the position rules (after they were applied)

// The object's own settings, nothing hidden, not forced.
void MP_initPass(const PageObject* object, MP_PassState* pass);
// The repaint pass of a draw (forced: event 200) or an update (event 218): restores the rectangle from
// the saved one (MP_PASS_POSITION), evaluates the rules in order, builds the pattern of holding rules
// (shifted while the rule index is below shiftLimit) and applies the shared codes and, through own,
// the painter's codes. The draw is forced by `forced`, by a position rule or by a pattern that
// differs from the record's repaintState, which then takes the pattern. After a hiding rule
// pass->hidden is set and the object is not to be drawn.
void MP_repaintPass(PageObject* object, PainterRecord* record, int32_t forced, int32_t shiftLimit,
                    int32_t flags, MP_OwnRuleFn own, void* ownState, MP_PassState* pass);

// The integer of a text as the C function atoi reads it (blanks, sign, digits; saturated at the
// 32-bit range); 0 for null.
int32_t MP_atoi(const char* text);
// A rule's value text; null when the value has none (colour and font values, missing names).
const char* MP_ruleText(const RepaintRecord* rule);

// ---------------------------------------------------------------------------------------------------
// Common events

// Events 200 and 218 are the painter's own. This answers the others: 219 runs the event-class-4 actions
// when the object's flags ask for them; 234 takes the current rectangle as the saved one; 235 collects
// the record's preload pages when collectFiles is set; everything else gets the default handling.
int16_t MP_commonNotify(int16_t id, int16_t event, PainterRecord* record, int32_t collectFiles);
// The two scale factors that come with event 234 (data: double[2]); 0 when the event carries none.
int MP_rescaleFactors(const void* data, double* fx, double* fy);
// A coordinate multiplied by a factor, truncated and saturated at the 16-bit range.
int16_t MP_scale16(int32_t value, double factor);

// ---------------------------------------------------------------------------------------------------
// Shared drawing

// A filled triangle of horizontal lines in a box: 'l' (0x6C) points down, 'k' (0x6B) up.
void MP_drawArrow(int32_t colour, int32_t margin, int32_t boxHeight, int32_t direction, int32_t x, int32_t y,
                  int32_t boxWidth);
// A 7 x 7 mark with its top-left corner at (x, y): kinds 5, 7-12, 15, 16, 21 and 100 and above.
void MP_drawGlyph(int32_t x, int32_t kind, int32_t y, int32_t colour);
// Sunken 3-D frame, with a caption above when not empty.
void MP_drawSunkenFrame(const char* caption, int32_t x, int32_t y, int32_t w, int32_t h, int32_t captionColour);
// The text-alignment flag a repaint rule code sets in the painters' text rules (6 centred, 7 right,
// 8 bottom, 30 vertically centred, 76 several lines); 0 for any other code.
int32_t MP_ruleAlignBit(int32_t code);
// Raised 3-D frame, with a one-pixel outline first when outline > 0.
void MP_drawRaisedFrame(int32_t x, int32_t y, int32_t w, int32_t h, int32_t outline, int32_t outlineColour);

// The arguments of an elliptic arc.
struct MP_Arc {
    int32_t x, y, w, h;    // the rectangle as drawn
    int32_t dx, dy;        // shift of the position rules
    int32_t angleA, angleB; // degrees, counter-clockwise from 3 o'clock
    int32_t fill, frame;
    uint32_t fillColour, lineColour;
    int32_t cx, cy;        // centre of the rotation
    int32_t clockwise;
    int32_t lineStyle, lineWidth, endMarks;
    double rotation;       // degrees
};

// Points of an arc: the centre, one point every 12 degrees from angle B, the point at angle A, all
// turned by the rotation; into xs and ys (MP_ARC_MAX_POINTS each). Returns the count (segments + 2).
#define MP_ARC_MAX_POINTS 32
int32_t MP_arcPoints(const MP_Arc* arc, int16_t* xs, int16_t* ys);
// Turns a point about (cx, cy) by r radians, counter-clockwise on the screen unless clockwise.
void MP_rotatePoint(int32_t* px, int32_t* py, int32_t cx, int32_t cy, int32_t clockwise, double r);
// Pie fill and arc or pie outline.
void MP_drawArc(const MP_Arc* arc);
