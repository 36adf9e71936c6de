// Object table and event dispatch, object parameters (OB_).
//
// Every element of a page, a dialog, a background page or the page area's frame page is an object:
// a PageObject header followed by its painter record and the painter's own data, allocated in
// heap 1 and reached by its id through the one object table. The engine talks to objects only by
// sending numbered events to their notify function. Ids are dense: id = table index.
//
// Layers in the table, from id 0 up: the frame page of the page area (below firstPageObject), the
// background pages' objects, the page's own objects, and at the end the top layer (overlay page or
// dialog, frgndElements objects). The current layer, the objects that take input, is the top layer
// while the modal layer is active, else every id from firstPageObject up.
//
// Parameter records (VarRef) name the values that painters, actions and conditions use; OB_ReadParam
// reads one from a TEQ stream and the OB_GetParam functions turn one into a number, colour or font.
//
// Engine thread only.
#pragma once

#include <cstdint>

#define OB_MAX_OBJECTS 10000

// Object event codes (16-bit), sent with a 32-bit argument and a data pointer.
#define OB_EVENT_DRAW 200          // draw completely
#define OB_EVENT_IGNORED201 201    // accepted and ignored by the default handler
#define OB_EVENT_FOCUS_LOST 202    // keyboard focus lost
#define OB_EVENT_UNLOAD 203        // the object is being dropped
#define OB_EVENT_IGNORED204 204    // accepted and ignored by the default handler
#define OB_EVENT_FOCUS_GAINED 205  // keyboard focus gained
#define OB_EVENT_FOCUS_NEXT 206    // move the focus to the next object
#define OB_EVENT_FOCUS_PREV 207    // move the focus to the previous object
#define OB_EVENT_TAB_ORDER 208     // answer the tab order, -1 not focusable
#define OB_EVENT_ENTER 209
#define OB_EVENT_DOWN 210          // DOWN or RIGHT within the object
#define OB_EVENT_UP 211            // UP or LEFT within the object
#define OB_EVENT_EDIT_COMMIT 214   // edit committed from the native edit field
#define OB_EVENT_CHAR 215          // character typed (argument: code point) or edit text changed
#define OB_EVENT_PRESS 216         // pointer pressed (argument: flags; data: OB_Point)
#define OB_EVENT_RELEASE 217       // pointer released (argument: flags; data: OB_Point)
#define OB_EVENT_UPDATE 218        // redraw only what changed
#define OB_EVENT_APP_FOCUS_GAINED 219
#define OB_EVENT_APP_FOCUS_LOST 220
#define OB_EVENT_ACCEPTS 223       // 1 when the object takes focus or input (argument 1: key names)
#define OB_EVENT_KEY_NAME 224      // key-name broadcast (argument: key value; data: key name)
#define OB_EVENT_KIND 225          // painter-specific kind code
#define OB_EVENT_DRAG 230          // data: the drag record
#define OB_EVENT_CAPTURED 231      // data: the capture record
#define OB_EVENT_CAPTURE_END 232   // pointer capture ended or press cancelled
#define OB_EVENT_POINT_CHECK 233   // data: OB_Point
#define OB_EVENT_RESCALED 234      // moved or resized (data: double[2], the x and y scale)
#define OB_EVENT_COLLECT_FILES 235 // collect the names of the files the object needs
#define OB_EVENT_UPDATE238 238     // treated as an update by the event painter
#define OB_EVENT_MODAL_HIT 239     // data: OB_Point; nonzero when the modal object takes it
#define OB_EVENT_CANCEL 255        // ESC, or focus taken away by a modal layer

// Answers of OB_Notify besides the object's own.
#define OB_NOTIFY_INVALID_ID (-10) // id outside 0..9999 or empty slot
#define OB_NOTIFY_NO_HANDLER (-1)  // the object has no notify function

// Bits of PageObject::flags that the engine reads; the other bits belong to the painters.
#define OB_FLAG_FILL 0x01
#define OB_FLAG_FRAME 0x02
#define OB_FLAG_APP_FOCUS_ACTIONS 0x40

// Notify entry point of an object: its 16-bit answer (the id when handled, -1 when not taken;
// query events answer their own values).
using OB_NotifyFn = int16_t (*)(int16_t id, int16_t event, int32_t argument, void* data);

struct FontEntry;

// The header that every object starts with; the painter's data follows it.
struct PageObject {
    uint8_t focused;     // 1 while the object has the keyboard focus
    uint8_t painterKind; // low 6 bits of the painter record's flags
    int16_t id;          // index in the object table
    int16_t x, y, w, h;  // rectangle in page pixels
    OB_NotifyFn notify;
    uint32_t fillColour; // 0x00BBGGRR
    uint32_t lineColour; // 0x00BBGGRR
    FontEntry* font;     // project font, or null
    uint8_t stationId;   // controller station of the object's values
    uint8_t flags;       // OB_FLAG_* and painter bits
    uint8_t lineStyle;
    uint8_t lineWidth;
    uint32_t reserved;   // 0
};

// The objects of the page, its background and frame pages and the dialog layer, by id.
struct ObjectTable {
    PageObject* objects[OB_MAX_OBJECTS];
    int16_t count;           // ids in use; a new object gets id = count
    int16_t firstPageObject; // ids below belong to the page-area frame page
    int16_t frgndElements;   // objects of the top layer at the end of the table
    int16_t backgroundCount; // background-page objects moved below the page
    int16_t focusId;         // -1 none
    int16_t currentId;       // object whose notify function runs, -1 none
    int16_t modalId;         // object holding the modal state, -1 none
    int32_t modalLayer;      // 1 while the modal foreground layer is active
    int16_t savedFocusId;    // focus id saved when the modal layer was entered
    int32_t overflowCount;   // objects refused because the table was full, since the last unload
    uint32_t lastObjectMark; // heap-1 position before the last object was allocated
};

// A point in page pixels, the data of the pointer events 216, 217, 233 and 239.
struct OB_Point {
    int32_t x;
    int32_t y;
};

// The one object table.
ObjectTable* OB_table();

// ---------------------------------------------------------------------------------------------------
// Objects

// Allocates a zeroed object of size bytes (at least sizeof(PageObject)) in heap 1 and enters it with
// id = count. Out of heap 1: null. With the table full the object is made but not entered (it is
// unreachable through the table; *id is then 10000 or more). *id may be null.
PageObject* OB_LoadObj(uint32_t size, int16_t* id);
// Empties the slot of an id in 0..9999; the count goes down when the slot was used.
void OB_RemoveObj(int32_t id);
// Rewinds heap 1 to the position before the last OB_LoadObj.
void OB_FreeLastObj();
// Sends 203 to every object from firstPageObject up and empties that part of the table; resets the
// focus, current and modal ids, the modal layer and the layer counts.
void OB_UnloadPage();
// Moves the n objects at table index from down to index to (the objects between move up by n, in
// order) and renumbers every object from firstPageObject up to its index. 1 done, 0 arguments out of
// range (nothing moved).
int OB_MoveObjectsDown(int32_t n, int32_t from, int32_t to);

// ---------------------------------------------------------------------------------------------------
// Events

// Sends an event: OB_NOTIFY_INVALID_ID for an id outside 0..9999 or an empty slot; OB_NOTIFY_NO_HANDLER
// (logged) when the object has no notify function; else the notify answer, sign-extended. currentId
// holds the id during the call.
int32_t OB_Notify(int32_t id, int32_t event, int32_t argument, void* data);
// The default handling that painters fall back to.
int32_t OB_DefaultNotify(int32_t id, int32_t event);

// ---------------------------------------------------------------------------------------------------
// Focus

// The first object of the current layer (in id order) that answers 223 with 1 gets the focus (205);
// none: no focus.
void OB_FocusFirst();
// The same search from the highest id down (the focus search of the error reports).
void OB_FocusLast();
// Tab order: the focus moves to the next / previous object by (tab order, id); 205 to the new one.
// None qualifies: no focus. The caller has already taken the focused flag from the old object.
void OB_FocusNext();
void OB_FocusPrev();
// 1 when the id lies in the current layer and the object answers 223 with 1.
int OB_CanFocus(int32_t id);
// Inverted focus frame 1 and 2 pixels outside the object (show_selection and full_redraw set);
// drawing it twice removes it.
void OB_DrawFocusFrame(int32_t id, int32_t on);

// Application focus: 219 / 220 to every object from firstPageObject, or from first, to the end.
void OB_GainFocus();
void OB_LostFocus();
void OB_doGainFocusEventActionFromPosition(int32_t first);
void OB_doLostFocusEventActionFromPosition(int32_t first);

// ---------------------------------------------------------------------------------------------------
// Hit test, modal layer, placement

// The modal object alone (event 239), else the topmost object of the current layer whose rectangle
// holds the point (edges inclusive) and that answers 223 with 1. -1 none.
int32_t OB_HitTest(int32_t x, int32_t y);
// The painters' test: left and top edges inside, right and bottom edges outside. 1 inside.
int OB_PointInRect(const PageObject* object, const OB_Point* point);
// Enters (1) or leaves (0) the modal foreground layer.
void OB_SetModal(int32_t on);
// After a dialog page is loaded: a dialog larger than the page is scaled down to fit, a keypad moved
// back to the page's edge; the dialog's objects get 234 with the factors.
void OB_RescaleAll();
// Moves a position that a painter loader read by the origin of the page area or of the dialog being
// loaded.
void OB_ApplyPageOffset(int16_t* y, int16_t* x);

// The inputs of the dialog placement, gathered from the view manager, the TEQ reader and the
// dialogs by OB_RescaleAll and OB_ApplyPageOffset.
struct OB_Placement {
    int32_t initPageLoading;   // the initial-container page is being loaded
    int32_t dialogLoadMode;    // the TEQ reader's load mode is dialog
    int32_t dialogKind;        // 102 keypad, 104 message box, 105 named dialog, other
    int32_t pageAreaActive;    // a page area is configured
    int32_t pageAreaX, pageAreaY;
    int32_t pageWidth, pageHeight;
    int32_t dialogWidth, dialogHeight;
    int32_t keypadX, keypadY;  // keypad position chosen by the text field
    int32_t keypadWidth, keypadHeight;
    int32_t boxX, boxY;        // message-box position
    int32_t namedDialogExists; // the file-open dialog state exists
    int32_t namedDialogX, namedDialogY;
    float displayFactorX, displayFactorY;
};
// The offset that OB_ApplyPageOffset adds, already scaled: 1 and (dx, dy) when something is added,
// 0 when nothing happens.
int OB_placementOffset(const OB_Placement* placement, int32_t* dx, int32_t* dy);
// The factors and shift of OB_RescaleAll: 1 when the dialog has to change, 0 when it stays.
int OB_rescaleFactors(const OB_Placement* placement, double* sx, double* sy, int32_t* dx, int32_t* dy);

// ---------------------------------------------------------------------------------------------------
// Object parameters

// Value kinds of a parameter record.
enum VarKind : uint8_t {
    OB_KIND_UNDEFINED = 0,
    OB_KIND_PPO = 1,
    OB_KIND_HTMLTAG = 2,
    OB_KIND_STRING = 3,
    OB_KIND_FILE = 4,
    OB_KIND_CO = 5,
    OB_KIND_TEQINDEX = 6,
    OB_KIND_URL = 7,
    OB_KIND_SYMBOL = 8,
    OB_KIND_PASSWORDPPO = 9,
    OB_KIND_PASSWORDCONTAINER = 10,
    OB_KIND_COLOR = 11,
    OB_KIND_FONT = 12,
    OB_KIND_UNNAMED = 13, // shown as "?"
    OB_KIND_CGI = 14,
};

// A parameter record: the painter's code, the value kind and a name (heap 1), or an inline colour
// (kind COLOR, 0x00BBGGRR) or font (kind FONT).
struct VarRef {
    uint8_t code;
    uint8_t kind; // VarKind
    union {
        char* name;
        uint32_t colour;
        FontEntry* font;
    };
};

// Reads a parameter record from the TEQ stream being parsed. stationId is the station id of the
// object being loaded (files of version 100: a kind-0 record of station 0 carries no name).
// 1 read, 0 failure (end of stream inside the record, a bad extension block, no heap).
int OB_ReadParam(int32_t stream, VarRef* record, int32_t stationId);
// The record's value text read as a number: 1 and *value, 0 when there is no text or no number.
int OB_GetParamDouble(const VarRef* record, double* value);
// Kind COLOR: the inline colour; other kinds: the value text parsed by OB_ParseColor, 0 when it
// does not parse.
uint32_t OB_GetParamColor(const VarRef* record);
// "#RRGGBB", "r,g,b" or a decimal colour value into *colour (0x00BBGGRR; 0xFFFFFFFF is no colour).
// 1 parsed, 0 not.
int OB_ParseColor(const char* text, uint32_t* colour);
// Kind FONT: the inline font; other kinds: the value text parsed by OB_ParseFont.
FontEntry* OB_GetParamFont(const VarRef* record);
// "name, style, size" (at most 45 characters, style 0..3, size > 0) to a font of the font table, its
// size scaled by the y display factor. Null for anything else.
FontEntry* OB_ParseFont(const char* text);
