// TEQ page writer, painter elements: the painter header and the shape classes' own data.
#include "tests/support/teq_writer_painters.h"

#include <algorithm>

namespace {

// Builds painter elements in a page buffer: an element byte, a header in the layout of the page's
// version, then the data of the shape. The shape functions first write their data into a separate
// part, because the header carries the data's byte count and comes before it. TW_painter then
// joins header and part on the page. Failures travel through the buffer's fault counter rather
// than through return values: a composite writer notes size and counter first, lets its inner
// calls run, and cuts the buffer back at the end if the counter moved.
struct TwpMark {
    size_t size;
    int32_t faults;
};

TwpMark twp_mark(const TW_Buffer& b)
{
    return TwpMark{b.bytes.size(), b.faults};
}

// A writer that met a refused call takes back everything it wrote.
int32_t twp_done(TW_Buffer& b, TwpMark m)
{
    // Comparing with the counter at the mark, not with zero, means that a fault from an earlier
    // call does not make this one fail. A buffer that already had 2 faults and still has 2 gives
    // 1; with 3 the bytes are taken back.
    if (b.faults == m.faults)
        return 1;
    // Only the bytes are taken back. The raised counter stays, so an enclosing writer sees the
    // failure too and removes its own part.
    b.bytes.resize(m.size);
    return -1;
}

// Records a refusal without touching the bytes. A caller that has written nothing yet can return
// this result directly; one that has written must still go through twp_done.
int32_t twp_refuse(TW_Buffer& b, const std::string& why)
{
    // The first message is kept, since later refusals are often just consequences of it; the
    // counter still rises for each one.
    if (b.faults == 0)
        b.fault = why;
    ++b.faults;
    return -1;
}

// The class names of the class ids 1..16, for the name fields of versions below 104.
const char* const kClassNames[17] = {"",           "XRectangleP", "XLineP",       "IButtonP",   "IBarGraphP",
                                     "TextFieldP", "EventP",      "XOvalP",       "XPolygoneP", "FileViewerP",
                                     "IGraphicP",  "XDegradeVP",  "XMoireP",      "XPolylineP", "XSphere2P",
                                     "DropDownListP", "CircularGaugeP"};

// The flags a version >= 105 header needs for the fields given.
int32_t twp_flags(const TW_PainterHeader& h)
{
    // Bits are set from what is present, not from its value: a station id of 0 still sets 0x04. A
    // placed header with a station id and nothing else optional gives 0x01 + 0x02 + 0x04 = 0x07.
    int32_t flags = 0x02; // the data length is always written
    if (h.placed)
        flags |= 0x01;
    if (h.stationId)
        flags |= 0x04;
    if (h.utfClassName)
        flags |= 0x08;
    if (h.reservedA)
        flags |= 0x10;
    if (h.ext)
        flags |= 0x40;
    if (h.reservedB)
        flags |= 0x80;
    if (h.reservedC)
        flags |= 0x100;
    if (h.reservedD)
        flags |= 0x200;
    return flags;
}

// Writes the header fields in file order, with one set of flag bits steering the layouts of all
// versions. Below 105 the flags are fixed here and not written themselves, so `placed`,
// `utfClassName` and `flags` of the header have no effect there.
void twp_header(TW_Buffer& b, const TW_PainterHeader& h, int32_t dataLength)
{
    const int32_t v = b.version;
    int32_t flags = 0;
    if (v > 104) {
        // Given flags decide alone which fields follow. A set bit whose field is empty writes 0,
        // an empty string or a default block, and a field whose bit is clear is left out, so the
        // bytes agree with the flags in both cases.
        flags = h.flags ? *h.flags : twp_flags(h);
        TW_varInt(b, flags);
    } else {
        // 0x17 is 0x10 + 0x04 + 0x02 + 0x01. It lacks 0x08, so a version 104 header takes the
        // class id branch below.
        flags = v == 104 ? 0x17 : (v >= 100 ? 0x07 : 0x03);
    }
    if (flags & 0x01) {
        TW_point(b, h.x, h.y);
        TW_point(b, h.w, h.h);
    }
    if (v < 104) {
        // Lets the same id-based header serve old versions: id 2 without a name is written as
        // "XLineP". A name given by the caller wins, and an id outside 1..16, such as 20, leaves
        // the name field empty.
        if (h.className.empty() && h.classId > 0 && h.classId <= 16)
            TW_shortString(b, kClassNames[h.classId]);
        else
            TW_shortString(b, h.className);
        TW_shortString(b, h.defaultClassName);
    } else {
        if (flags & 0x10) {
            if (v == 104)
                TW_byte(b, h.reservedA ? *h.reservedA : 0);
            else
                TW_varInt(b, h.reservedA ? *h.reservedA : 0);
        }
        if (flags & 0x08) {
            TW_utfString(b, h.className);
        } else {
            // The name follows only id 0. With any other id, `className` is not written, even if
            // it is filled in.
            TW_varInt(b, h.classId);
            if (h.classId == TW_CLASS_BY_NAME)
                TW_utfString(b, h.className);
        }
    }
    if (flags & 0x04)
        TW_varInt(b, h.stationId ? *h.stationId : 0);
    if (v > 104) {
        // The fields do not follow the bit order: the extension block of 0x40 comes after those of
        // 0x80, 0x100 and 0x200. Sorting these tests by bit would change the format.
        if (flags & 0x80)
            TW_varInt(b, h.reservedB ? *h.reservedB : 0);
        if (flags & 0x100)
            TW_varInt(b, h.reservedC ? *h.reservedC : 0);
        if (flags & 0x200)
            TW_utfString(b, h.reservedD ? *h.reservedD : std::string());
        if (flags & 0x40)
            TW_extBlock(b, h.ext ? *h.ext : TW_ExtBlock{});
    }
    // The length closes the header, directly before the data. From version 105 it can be left out,
    // but only through given flags without 0x02, because twp_flags sets that bit in every case.
    if (v <= 104)
        TW_int32(b, dataLength);
    else if (flags & 0x02)
        TW_varInt(b, dataLength);
}

// The header spanning a list of points.
TW_PainterHeader twp_span(int32_t classId, std::string_view name, const std::vector<TW_Point>& points)
{
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (!points.empty()) {
        // Starting from the first point keeps the origin out of the box. The points (10, 100) and
        // (200, 100) give x 10, y 100, width 190 and height 0; starting from 0 would give a box
        // from the corner of the page. An empty list leaves a box of zeros.
        x0 = x1 = points[0].x;
        y0 = y1 = points[0].y;
    }
    for (const TW_Point& p : points) {
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    }
    // A name takes precedence over `classId`, which is then ignored.
    if (name.empty())
        return TW_makePainterHeader(classId, x0, y0, x1 - x0, y1 - y0);
    return TW_makeNamedPainterHeader(name, x0, y0, x1 - x0, y1 - y0);
}

} // namespace

TW_PainterHeader TW_makePainterHeader(int32_t classId, int32_t x, int32_t y, int32_t w, int32_t h)
{
    TW_PainterHeader header;
    header.classId = classId;
    header.x = x;
    header.y = y;
    header.w = w;
    header.h = h;
    return header;
}

TW_PainterHeader TW_makeNamedPainterHeader(std::string_view className, int32_t x, int32_t y, int32_t w,
                                           int32_t h)
{
    TW_PainterHeader header = TW_makePainterHeader(TW_CLASS_BY_NAME, x, y, w, h);
    header.className = std::string(className);
    return header;
}

// Checks the part before the first byte is written, so the two early refusals have nothing to take
// back. The part itself is not changed.
int32_t TW_painter(TW_Buffer& page, const TW_PainterHeader& header, const TW_Buffer& data)
{
    const TwpMark m = twp_mark(page);
    // Faults in a part are counted in that part's own buffer. This check carries them over to the
    // page; without it a failed data writer would leave an element with its data cut away.
    if (data.faults != 0)
        return twp_refuse(page, "painter data with faults: " + data.fault);
    // The part's bytes are already coded for its version and cannot be converted here, so a
    // mismatch with the header's layout is refused.
    if (data.version != page.version)
        return twp_refuse(page, "painter data of version " + std::to_string(data.version) +
                                    " in a page of version " + std::to_string(page.version));
    // A given length changes only the number in the header. With 4 given and 10 bytes of data, the
    // header says 4 and all 10 bytes are still appended.
    const int32_t length = header.dataLength ? *header.dataLength : static_cast<int32_t>(data.bytes.size());
    TW_byte(page, TW_EL_PAINTER);
    twp_header(page, header, length);
    TW_append(page, data);
    return twp_done(page, m);
}

// ---- Own data ----

int32_t TW_recordData(TW_Buffer& b, const TW_PainterRecord& record)
{
    // Counts as success with nothing written, so below version 100 a rectangle has empty data and
    // a line has just its end point. The record's contents are not checked in that case.
    if (b.version < 100)
        return 1;
    return TW_painterRecord(b, record);
}

int32_t TW_lineData(TW_Buffer& b, const TW_PainterRecord& record, TW_Point otherEnd)
{
    const TwpMark m = twp_mark(b);
    // The result can be dropped, because a refusal in the record raises the counter that twp_done
    // compares.
    TW_recordData(b, record);
    if (b.version < 105) {
        TW_int32(b, otherEnd.x);
        TW_int32(b, otherEnd.y);
    } else {
        TW_point(b, otherEnd);
    }
    return twp_done(b, m);
}

int32_t TW_pointsData(TW_Buffer& b, const TW_PainterRecord* record, const std::vector<TW_Point>& points)
{
    const TwpMark m = twp_mark(b);
    // The limit holds for all versions, whichever coding the count takes below. It is tested
    // before the record is written, so the refusal leaves the buffer as it was.
    if (points.size() > 0xFFFF)
        return twp_refuse(b, "more than 65535 points");
    if (record)
        TW_recordData(b, *record);
    const int32_t count = static_cast<int32_t>(points.size());
    if (b.version < 105)
        TW_int32(b, count);
    else
        TW_varInt(b, count);
    // Only the coding of the count depends on the version here. The points go through TW_point
    // throughout, unlike the end point in TW_lineData, which is two plain integers below version
    // 105.
    for (const TW_Point& p : points)
        TW_point(b, p);
    return twp_done(b, m);
}

int32_t TW_textData(TW_Buffer& b, std::string_view text, int32_t designW, int32_t designH)
{
    const TwpMark m = twp_mark(b);
    // The length has to fit the two bytes written next. It counts bytes, not characters, so a
    // UTF-8 text with accents reaches the limit earlier.
    if (text.size() > 0xFFFF)
        return twp_refuse(b, "text longer than 65535 bytes");
    // High byte first: a text of 300 bytes is written as 1 and 44, since 1 * 256 + 44 = 300.
    TW_byte(b, static_cast<int32_t>(text.size() >> 8));
    TW_byte(b, static_cast<int32_t>(text.size() & 0xFF));
    TW_chars(b, text);
    TW_int32(b, designW);
    TW_int32(b, designH);
    return twp_done(b, m);
}

// ---- Whole elements ----

int32_t TW_rectangle(TW_Buffer& page, const TW_PainterHeader& header, const TW_PainterRecord& record)
{
    // The part takes its version from the page, which is what TW_painter requires. An error in the
    // record stays in this part until TW_painter reads its faults.
    TW_Buffer data = TW_newPart(page);
    TW_recordData(data, record);
    return TW_painter(page, header, data);
}

int32_t TW_oval(TW_Buffer& page, const TW_PainterHeader& header, const TW_PainterRecord& record)
{
    // Only the class in the header tells an oval from a rectangle. It is not set or checked here,
    // and a default TW_PainterHeader names the rectangle class, so the caller must fill it in.
    return TW_rectangle(page, header, record);
}

int32_t TW_defaultOval(TW_Buffer& page, int32_t x, int32_t y, int32_t w, int32_t h)
{
    return TW_painter(page, TW_makeNamedPainterHeader("DefaultOvalP", x, y, w, h), TW_newPart(page));
}

int32_t TW_line(TW_Buffer& page, const TW_PainterHeader& header, const TW_PainterRecord& record,
                TW_Point otherEnd)
{
    TW_Buffer data = TW_newPart(page);
    TW_lineData(data, record, otherEnd);
    return TW_painter(page, header, data);
}

int32_t TW_lineFromTo(TW_Buffer& page, TW_Point a, TW_Point b, const TW_PainterRecord& record,
                      std::string_view className)
{
    // The box alone cannot tell which diagonal the line takes, so `a` is stored as well. From (10,
    // 100) to (200, 50) the box is 10, 50, 190, 50 and the stored end is (10, 100). A class name
    // changes only the header; the record is still passed on.
    TW_PainterHeader header = twp_span(TW_CLASS_XLINE, className, {a, b});
    return TW_line(page, header, record, a);
}

int32_t TW_polygon(TW_Buffer& page, bool closed, const std::vector<TW_Point>& points,
                   const TW_PainterRecord& record)
{
    TW_Buffer data = TW_newPart(page);
    TW_pointsData(data, &record, points);
    // `closed` selects the class id and nothing else: the first point is not repeated at the end
    // of the list.
    return TW_painter(page, twp_span(closed ? TW_CLASS_XPOLYGONE : TW_CLASS_XPOLYLINE, {}, points), data);
}

int32_t TW_defaultPoints(TW_Buffer& page, std::string_view className, const std::vector<TW_Point>& points)
{
    TW_Buffer data = TW_newPart(page);
    // The null record leaves the data as count and points. Below version 100 this matches the data
    // of TW_polygon, whose record is not written there either.
    TW_pointsData(data, nullptr, points);
    return TW_painter(page, twp_span(TW_CLASS_BY_NAME, className, points), data);
}

int32_t TW_defaultText(TW_Buffer& page, int32_t x, int32_t y, int32_t w, int32_t h, std::string_view text)
{
    TW_Buffer data = TW_newPart(page);
    TW_textData(data, text, w, h);
    return TW_painter(page, TW_makeNamedPainterHeader("DefaultTextP", x, y, w, h), data);
}

// ---------------------------------------------------------------------------------------------------
// Buttons and text fields

int32_t TW_button(TW_Buffer& page, const TW_PainterHeader& header, const TW_PainterRecord& record)
{
    return TW_rectangle(page, header, record);
}

int32_t TW_textField(TW_Buffer& page, const TW_PainterHeader& header, const TW_PainterRecord& record)
{
    return TW_rectangle(page, header, record);
}

int32_t TW_buttonAt(TW_Buffer& page, int32_t x, int32_t y, int32_t w, int32_t h, const TW_PainterRecord& record)
{
    return TW_button(page, TW_makePainterHeader(TW_CLASS_IBUTTON, x, y, w, h), record);
}

int32_t TW_textFieldAt(TW_Buffer& page, int32_t x, int32_t y, int32_t w, int32_t h,
                       const TW_PainterRecord& record)
{
    return TW_textField(page, TW_makePainterHeader(TW_CLASS_TEXTFIELD, x, y, w, h), record);
}

TW_Action TW_makeDragAction(int32_t targetKind, std::string_view target, std::string_view lowValue,
                            std::string_view highValue, std::string_view flags, std::string_view lowOffset,
                            std::string_view highOffset)
{
    // The source is an empty string, as the operands travel in `extras`. They are identified by
    // position alone, so the order of the list below is part of the format.
    TW_Action a = TW_makeAction(TW_TRIGGER_PRESS, 38, TW_makeTextParam(0, targetKind, target),
                                TW_makeTextParam(0, TW_KIND_STRING, ""));
    for (std::string_view text : {lowValue, highValue, flags, lowOffset, highOffset})
        a.extras.push_back(TW_makeTextParam(0, TW_KIND_STRING, text));
    return a;
}

TW_Action TW_makeEditAction(int32_t trigger, int32_t type)
{
    // Target and source are empty strings rather than left out, because TW_action writes both for
    // every action type.
    return TW_makeAction(trigger, type, TW_makeTextParam(0, TW_KIND_STRING, ""),
                         TW_makeTextParam(0, TW_KIND_STRING, ""));
}

TW_FunctionKey TW_makeEnterKey(std::string_view key)
{
    TW_FunctionKey k;
    k.name = "ENTER=" + std::string(key);
    return k;
}
