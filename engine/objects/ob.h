// Object table and event dispatch (OB_).
#pragma once

#include <cstdint>

#define OB_MAX_OBJECTS 10000

// Object event codes used by the engine's cycle.
#define OB_EVENT_DRAW 200
#define OB_EVENT_UNLOAD 203
#define OB_EVENT_UPDATE 218
#define OB_EVENT_DRAG 230

// Notify entry point of an object: its 16-bit answer.
using OB_NotifyFn = int16_t (*)(int16_t id, int16_t event, int32_t argument, void* data);

struct FontEntry;

// The header that every object starts with; the painter's data follows it.
struct PageObject {
    uint8_t focused;
    uint8_t painterKind;
    int16_t id;
    int16_t x, y, w, h;
    OB_NotifyFn notify;
    uint32_t fillColour; // 0x00BBGGRR
    uint32_t lineColour;
    FontEntry* font;
    uint8_t stationId;
    uint8_t flags;
    uint8_t lineStyle;
    uint8_t lineWidth;
    uint32_t reserved;
};

// The objects of the page, its background and frame pages and the dialog layer, by id.
struct ObjectTable {
    PageObject* objects[OB_MAX_OBJECTS];
    int16_t count;           // ids in use; a new object gets id = count
    int16_t firstPageObject; // ids below belong to the page-area frame page
    int16_t frgndElements;   // objects of the top layer at the end of the table
    int16_t backgroundCount;
    int16_t focusId;         // -1 none
    int16_t currentId;       // object whose notify function runs, -1 none
    int16_t modalId;         // object holding the modal state, -1 none
    int32_t modalLayer;      // 1 while the modal foreground layer is active
    int16_t savedFocusId;
    int32_t overflowCount;
    uint32_t lastObjectMark;
};

// The one object table.
ObjectTable* OB_table();

// Sends an event: -10 for an id outside 0..9999 or an empty slot; -1 when the object has no notify
// function; else the notify answer, sign-extended.
int32_t OB_Notify(int32_t id, int32_t event, int32_t argument, void* data);
// Sends the unload event to every page object and empties the page's part of the table.
void OB_UnloadPage();
// Sends the application-focus-gained event to every page object.
void OB_GainFocus();
// Gives the focus to the first focusable object.
void OB_FocusFirst();
// Focus search from the top: the objects of the current layer are asked with event 223 from the
// highest id down; the first that answers 1 gets the focus (event 205); none: no focus.
void OB_FocusLast();
