// Shape painters (XRectangleP_, XLineP_, XOvalP_, XPolygoneP_, DefaultOvalP_, DefaultPolylineP_,
// DefaultTextP_): the static graphics of a page.
//
// Rectangles (also with rounded corners), lines with end marks, ovals, elliptic arcs and pie
// segments, polygons and polylines (also stretched and turned by repaint rules) and plain text
// boxes. The classes whose names begin with X carry a painter record with actions and repaint rules
// and take part in the repaint pass (engine/painters/factory.h); without a record (old pages, the
// Default classes that have none) an object always draws as loaded. Shapes take no pointer input.
//
// The loaders are called by the painter factory with the drawing-state template and the stream;
// objects, records and point arrays live in heap 1 with the page.
//
// Engine thread only.
#pragma once

#include <cstdint>

#include "engine/objects/ob.h"
#include "engine/painters/mp.h"

// Polygon kinds.
#define XPOLYGONEP_KIND_POLYGON 8
#define XPOLYGONEP_KIND_POLYLINE 13

// The objects behind their PageObject header.
struct XRectangleP_Object { // XRectangleP, DefaultRectangleP
    PageObject header;
    PainterRecord* record; // null for editor versions below 100
};

struct XLineP_Object { // XLineP, DefaultLineP
    PageObject header;
    PainterRecord record;  // zeroed without one
    int16_t x1, x2, y1, y2; // first and second end in page coordinates
    uint8_t hasRecord;     // the record was read (editor version 100 and above)
};

struct XOvalP_Object { // XOvalP, DefaultOvalP
    PageObject header;
    PainterRecord* record; // always null for DefaultOvalP
};

struct XPolygoneP_Object { // XPolygoneP, XPolylineP, DefaultPolygoneP
    PageObject header;
    PainterRecord* record; // null for DefaultPolygoneP
    uint16_t count;        // points
    uint16_t kind;         // XPOLYGONEP_KIND_*, 0 without painter record
    int16_t* xs;           // null when the points could not be kept
    int16_t* ys;
};

struct DefaultPolylineP_Object {
    PageObject header;
    uint16_t count;
    int16_t* xs;
    int16_t* ys;
};

struct DefaultTextP_Object {
    PageObject header;
    int16_t designW, designH; // scaled; not used for drawing
    char* text;               // null when it could not be kept
};

// ---- Loaders ----
void XRectangleP_load(PageObject* pageTemplate, int32_t stream);
void XLineP_load(PageObject* pageTemplate, int32_t stream);
void XOvalP_load(PageObject* pageTemplate, int32_t stream);
void DefaultOvalP_load(PageObject* pageTemplate, int32_t stream);
// withRecord: XPolygoneP and XPolylineP (kind 8 or 13); without: DefaultPolygoneP (kind 0).
void XPolygoneP_load(PageObject* pageTemplate, int32_t stream, int32_t withRecord, int32_t kind);
void DefaultPolylineP_load(PageObject* pageTemplate, int32_t stream);
void DefaultTextP_load(PageObject* pageTemplate, int32_t stream);

// A plain filled and framed rectangle made at run time (no painter record, station 0, line style 0,
// width 1, no font), placed by the page origin offset. Null when it cannot be made.
PageObject* XRectangleP_create(int16_t x, int16_t y, int16_t w, int16_t h, uint32_t fillColour,
                               uint32_t lineColour);

// ---- Notify functions ----
int16_t XRectangleP_notify(int16_t id, int16_t event, int32_t argument, void* data);
int16_t XLineP_notify(int16_t id, int16_t event, int32_t argument, void* data);
int16_t XOvalP_notify(int16_t id, int16_t event, int32_t argument, void* data);
int16_t XPolygoneP_notify(int16_t id, int16_t event, int32_t argument, void* data);
int16_t DefaultPolylineP_notify(int16_t id, int16_t event, int32_t argument, void* data);
int16_t DefaultTextP_notify(int16_t id, int16_t event, int32_t argument, void* data);
