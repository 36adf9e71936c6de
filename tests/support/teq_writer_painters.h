// TEQ page writer, painter elements: the painter header that starts every element 23 and the own data
// of the shape classes, over the TW_Buffer API of teq_writer.h and the painter records of
// teq_writer_records.h.
//
// The header writer picks the layout of the buffer's version: from version 105 the flags are written
// as a var-int and say which fields follow; version 104 has the fixed flags 0x17 (position, data
// length, station id, reserved A as one character, class id), versions 100 to 103 the flags 0x07
// (position, data length, station id, a class name and a default class name as short strings) and
// older versions the flags 0x03. The data length is always written (and exact unless a test asks for
// another value), so that a reader can skip any class it does not know.
//
// Example: a blue framed rectangle with a painter record and a line with end marks.
//
//     TW_Buffer page = TW_newPage(105);
//     TW_pageSize(page, 320, 240);
//     TW_lineColor(page, {0, 0, 255});
//     TW_rectangle(page, TW_makePainterHeader(TW_CLASS_XRECTANGLE, 10, 10, 100, 40), TW_PainterRecord{});
//     TW_fillOff(page);
//     TW_frameOff(page);
//     TW_PainterRecord marks;
//     marks.repaints.push_back(TW_makeRepaint(47, TW_makeTextParam(0, TW_KIND_STRING, "3")));
//     TW_lineFromTo(page, {10, 100}, {200, 100}, marks);
//     TW_end(page);
#pragma once

#include "tests/support/teq_writer.h"
#include "tests/support/teq_writer_records.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Class ids of the painter header (0: a class name follows).
enum : int32_t {
    TW_CLASS_BY_NAME = 0,
    TW_CLASS_XRECTANGLE = 1,
    TW_CLASS_XLINE = 2,
    TW_CLASS_IBUTTON = 3,
    TW_CLASS_IBARGRAPH = 4,
    TW_CLASS_TEXTFIELD = 5,
    TW_CLASS_EVENT = 6,
    TW_CLASS_XOVAL = 7,
    TW_CLASS_XPOLYGONE = 8,
    TW_CLASS_FILEVIEWER = 9,
    TW_CLASS_IGRAPHIC = 10,
    TW_CLASS_XDEGRADEV = 11,
    TW_CLASS_XMOIRE = 12,
    TW_CLASS_XPOLYLINE = 13,
    TW_CLASS_XSPHERE2 = 14,
    TW_CLASS_DROPDOWNLIST = 15,
    TW_CLASS_CIRCULARGAUGE = 16,
};

// The painter header. Fields that a version does not carry are not written (a test that wants a
// field of another version writes the bytes itself).
struct TW_PainterHeader {
    bool placed = true;                   // flags bit 0: position and size follow
    int32_t x = 0, y = 0, w = 10, h = 10;
    int32_t classId = TW_CLASS_XRECTANGLE; // var-int; 0 with `className`; any value (-1, 20) for tests
    std::string className;                 // written when classId is 0, or as the name with `utfClassName`
    bool utfClassName = false;             // version >= 105: flags bit 3, the name instead of a class id
    std::string defaultClassName;          // versions below 104
    std::optional<int32_t> stationId;      // version >= 105: flags bit 2; 100..104: always (0 unless given)
    std::optional<int32_t> reservedA;      // version >= 105: flags bit 4 (var-int); 104: always (one byte)
    std::optional<int32_t> reservedB;      // version >= 105: flags bit 7
    std::optional<int32_t> reservedC;      // version >= 105: flags bit 8
    std::optional<std::string> reservedD;  // version >= 105: flags bit 9
    std::optional<TW_ExtBlock> ext;        // version >= 105: flags bit 6
    std::optional<int32_t> dataLength;     // the data's byte count unless given
    std::optional<int32_t> flags;          // version >= 105: the flags as given instead of computed
};

// A header of a class given by id, or by name (class id 0 followed by the UTF name; for versions
// below 104 the name is the short-string class name).
TW_PainterHeader TW_makePainterHeader(int32_t classId, int32_t x, int32_t y, int32_t w, int32_t h);
TW_PainterHeader TW_makeNamedPainterHeader(std::string_view className, int32_t x, int32_t y, int32_t w,
                                           int32_t h);

// Element 23: the header for the data's length, then the data (a part of the page's version).
int32_t TW_painter(TW_Buffer& page, const TW_PainterHeader& header, const TW_Buffer& data);

// ---------------------------------------------------------------------------------------------------
// Own data of the shape classes (after the header). The painter record is written from version 100.

// XRectangleP, DefaultRectangleP, XOvalP: the painter record alone.
int32_t TW_recordData(TW_Buffer& b, const TW_PainterRecord& record);
// XLineP, DefaultLineP: the record, then the other end point (below 105: two 32-bit integers).
int32_t TW_lineData(TW_Buffer& b, const TW_PainterRecord& record, TW_Point otherEnd);
// XPolygoneP, XPolylineP (with a record), DefaultPolygoneP and DefaultPolylineP (without): the count
// (below 105: a 32-bit integer, else a var-int) and the points.
int32_t TW_pointsData(TW_Buffer& b, const TW_PainterRecord* record, const std::vector<TW_Point>& points);
// DefaultTextP: the length as two bytes (high first), the text, the design width and height as 32-bit
// integers.
int32_t TW_textData(TW_Buffer& b, std::string_view text, int32_t designW, int32_t designH);

// ---------------------------------------------------------------------------------------------------
// Whole shape elements

int32_t TW_rectangle(TW_Buffer& page, const TW_PainterHeader& header, const TW_PainterRecord& record);
int32_t TW_oval(TW_Buffer& page, const TW_PainterHeader& header, const TW_PainterRecord& record);
// DefaultOvalP: the header alone (its data length 0).
int32_t TW_defaultOval(TW_Buffer& page, int32_t x, int32_t y, int32_t w, int32_t h);
int32_t TW_line(TW_Buffer& page, const TW_PainterHeader& header, const TW_PainterRecord& record,
                TW_Point otherEnd);
// A line from a to b as the editor stores it: the rectangle spanned by the two ends and a as the other
// end point (XLineP, or the class of `className` when not empty).
int32_t TW_lineFromTo(TW_Buffer& page, TW_Point a, TW_Point b, const TW_PainterRecord& record,
                      std::string_view className = {});
// XPolygoneP (closed) or XPolylineP (open) through the points; the header spans them.
int32_t TW_polygon(TW_Buffer& page, bool closed, const std::vector<TW_Point>& points,
                   const TW_PainterRecord& record);
// DefaultPolygoneP or DefaultPolylineP (no painter record) through the points.
int32_t TW_defaultPoints(TW_Buffer& page, std::string_view className, const std::vector<TW_Point>& points);
// DefaultTextP in the box; the design size is the box size.
int32_t TW_defaultText(TW_Buffer& page, int32_t x, int32_t y, int32_t w, int32_t h, std::string_view text);

// ---------------------------------------------------------------------------------------------------
// Buttons and text fields (class ids 3 and 5): the painter record alone.

int32_t TW_button(TW_Buffer& page, const TW_PainterHeader& header, const TW_PainterRecord& record);
int32_t TW_textField(TW_Buffer& page, const TW_PainterHeader& header, const TW_PainterRecord& record);
// The same at a rectangle with the class id filled in.
int32_t TW_buttonAt(TW_Buffer& page, int32_t x, int32_t y, int32_t w, int32_t h, const TW_PainterRecord& record);
int32_t TW_textFieldAt(TW_Buffer& page, int32_t x, int32_t y, int32_t w, int32_t h,
                       const TW_PainterRecord& record);

// A drag action (type 38, press) that writes target (kind and name) from the knob's offset: five
// literal operands low value, high value, flags (bit 0 x axis, bit 1 integers), low and high offset.
TW_Action TW_makeDragAction(int32_t targetKind, std::string_view target, std::string_view lowValue,
                            std::string_view highValue, std::string_view flags, std::string_view lowOffset,
                            std::string_view highOffset);
// An edit action of a text field (type 3 or 4) on the trigger.
TW_Action TW_makeEditAction(int32_t trigger, int32_t type = 3);
// The function key "ENTER=<key>": ENTER at the end of an edit queues the key.
TW_FunctionKey TW_makeEnterKey(std::string_view key);
