// Shape painters (XRectangleP_ and the other shape classes).
#include "engine/painters/shapes.h"

#include "engine/input/focusnav.h"
#include "engine/painters/factory.h"
#include "engine/teq/teqif.h"
#include "engine/values/cond.h"
#include "engine/view/vm.h"
#include "graphics/draw.h"
#include "runtime/mem.h"

#include <cmath>
#include <cstring>

namespace {

// ---- Painter codes beyond the shared ones ----

// What the painter's own rules set for one draw.
struct ShapeRules {
    int32_t rounded;        // 45
    int32_t clockwise;      // 31
    int32_t angleA, angleB; // 34, 35
    int32_t rotationRule;   // index of the last holding 56, -1 none
    int32_t centreRule[4];  // indices of the last holding 65, 66, 63, 64 (MP_getCenterPoint order)
};

// The rule indices start at -1 because 0 is a valid index into the repaint rules. The angles start
// at 0 and are therefore equal, which drawOval takes as a whole ellipse.
void initRules(ShapeRules* r)
{
    std::memset(r, 0, sizeof *r);
    r->rotationRule = -1;
    for (int32_t& index : r->centreRule)
        index = -1;
}

// A negative angle a becomes a + 360 x ((-1 - a) / 360) + 360, which lies in 0..359.
int32_t normalisedAngle(int32_t a)
{
    // Only negative angles are brought into range: 400 stays 400, while -1 becomes 359, -360
    // becomes 0 and -361 becomes 359.
    if (a >= 0)
        return a;
    return static_cast<int32_t>(static_cast<int64_t>(a) + 360 * ((-1 - static_cast<int64_t>(a)) / 360) + 360);
}

void rectangleRules(MP_PassState*, const RepaintRecord* rule, int32_t, int32_t holds, void* own)
{
    // `own` is the ShapeRules that drawRectangle gave to MP_repaintPass. The mark is set but not
    // cleared, so one holding rule 45 is enough, whatever rules come after it.
    if (rule->code == 45 && holds)
        static_cast<ShapeRules*>(own)->rounded = 1;
}

// Ovals, polygons and polylines.
void turningRules(MP_PassState*, const RepaintRecord* rule, int32_t index, int32_t holds, void* own)
{
    // `own` is the ShapeRules that drawOval or drawPolygon gave to MP_repaintPass. The angle rules
    // are turned into numbers at once; rule 56 and the centre rules leave only their index, and
    // their values are read after the pass by rotationOf and centreOf.
    auto* r = static_cast<ShapeRules*>(own);
    if (!holds)
        return;
    const char* text = nullptr;
    switch (rule->code) {
    case 31:
        r->clockwise = 1;
        break;
    case 34:
        // A rule without text leaves the angle as it was: 0, or the value of an earlier holding
        // rule of the same code.
        if ((text = MP_ruleText(rule)) != nullptr)
            r->angleA = normalisedAngle(MP_atoi(text));
        break;
    case 35:
        if ((text = MP_ruleText(rule)) != nullptr)
            r->angleB = normalisedAngle(MP_atoi(text));
        break;
    case 56:
        r->rotationRule = index;
        break;
    // Slots 0 and 1 set the centre and slots 2 and 3 add to it, so the codes do not fill them in
    // numeric order. At a display factor of 1, rule 65 with 100 and rule 63 with 5 give x = 105
    // less the pass offset.
    case 65:
        r->centreRule[0] = index;
        break;
    case 66:
        r->centreRule[1] = index;
        break;
    case 63:
        r->centreRule[2] = index;
        break;
    case 64:
        r->centreRule[3] = index;
        break;
    default:
        break;
    }
}

// The rotation of the last holding rule 56 in degrees; 0 without one, or when its text is no finite
// number.
double rotationOf(const PainterRecord* record, const ShapeRules* r)
{
    if (!record || r->rotationRule < 0)
        return 0.0;
    const double v = COND_toReal(MP_ruleText(&record->repaints[r->rotationRule]));
    // A NaN must not get through: it would fail the test for 0.0 in drawPolygon and send every
    // point through a rotation by NaN.
    return std::isfinite(v) ? v : 0.0;
}

void centreOf(const PainterRecord* record, const ShapeRules* r, const MP_PassState* pass, int32_t* cx, int32_t* cy)
{
    // The pass offset is given as the origin because the points and the arc are handed to the
    // drawing calls unshifted, with dx and dy beside them. A centre set to 100 with dx = 10
    // becomes 90 here and lands on 100 again when the shape is drawn.
    MP_getCenterPoint(record, r->centreRule, pass->dx, pass->dy, cx, cy);
}

template <typename T>
T* objectOf(int16_t id)
{
    // The id is checked before it is used as an index. Callers must still test the result, since
    // an id in range can have a null table entry.
    if (id < 0 || id >= OB_MAX_OBJECTS)
        return nullptr;
    // The cast does not check the class. It holds because each notify function is installed only
    // on objects of its own type, and because the PageObject header has to stay the first member
    // of that type.
    return reinterpret_cast<T*>(OB_table()->objects[id]);
}

int32_t editorVersion()
{
    return TeqIF_state()->editorVersion;
}

// A painter record in heap 1 read for the object; null when heap 1 has no room for it (the object
// then draws without one). Returns 0, or the reader's failure code after which the object is dropped.
int32_t loadRecord(int32_t stream, PageObject* object, PainterRecord** out)
{
    *out = nullptr;
    auto* record = static_cast<PainterRecord*>(MU_alloc(sizeof(PainterRecord)));
    if (!record)
        return 0;
    // On failure *out is still null, so the object does not point to a half-read record when the
    // caller drops it.
    const int rc = MP_loadMPainter(stream, record, object);
    if (rc != 0)
        return rc;
    *out = record;
    return 0;
}

// The point count: a 32-bit integer below version 105, else a var-int; kept as 16 bits.
uint16_t readCount(int32_t stream)
{
    const int32_t n = editorVersion() < 105 ? TeqIF_readInt32(stream) : TeqIF_readVarInt(stream);
    // The cast keeps the low 16 bits, which limits the two point arrays to 65535 entries each.
    return static_cast<uint16_t>(n);
}

// The count's points into two heap-1 arrays, each with the page origin offset. When an array cannot
// be had the points are still read, so that the element loop stays in step, and none are kept.
void readPoints(int32_t stream, uint16_t count, int16_t** xs, int16_t** ys)
{
    *xs = nullptr;
    *ys = nullptr;
    int16_t* ax = nullptr;
    int16_t* ay = nullptr;
    if (count > 0) {
        // The second array is tried only when the first was obtained, and both are needed: with
        // one missing, `keep` is false and the object gets two null pointers, which the drawing
        // code tests for.
        ax = static_cast<int16_t*>(MU_alloc(sizeof(int16_t) * count));
        ay = ax ? static_cast<int16_t*>(MU_alloc(sizeof(int16_t) * count)) : nullptr;
    }
    const bool keep = ax && ay;
    for (uint32_t i = 0; i < count; i++) {
        int16_t x = 0;
        int16_t y = 0;
        if (TeqIF_readPoint(stream, &x, &y) == 0)
            break;
        if (keep) {
            // OB_ApplyPageOffset takes the y pointer first. Swapping the two arguments would
            // compile and put the offsets on the wrong axes.
            OB_ApplyPageOffset(&y, &x);
            ax[i] = x;
            ay[i] = y;
        }
    }
    if (keep) {
        *xs = ax;
        *ys = ay;
    }
}

// The rectangle of a draw with negative sizes made positive.
struct Box {
    int32_t x, y, w, h;
};

Box normalised(const PageObject* o)
{
    // Works on a copy, so the header keeps its signed sizes. With x = 50 and w = -20 the box
    // becomes x = 30, w = 20, covering the same columns.
    Box b{o->x, o->y, o->w, o->h};
    if (b.w < 0) {
        b.x += b.w;
        b.w = -b.w;
    }
    if (b.h < 0) {
        b.y += b.h;
        b.h = -b.h;
    }
    return b;
}

// ---- Rectangle ----

void drawRectangle(XRectangleP_Object* o, int32_t forced)
{
    MP_PassState pass;
    ShapeRules rules;
    initRules(&rules);
    // An object without a record has no rules to evaluate, so its pass is filled from the header
    // alone and `forced` has to be stored by hand.
    if (o->record) {
        MP_repaintPass(&o->header, o->record, forced, MP_SHIFT_LIMIT_SHAPES, MP_PASS_POSITION, rectangleRules,
                       &rules, &pass);
        if (pass.hidden)
            return;
    } else {
        MP_initPass(&o->header, &pass);
        pass.forced = forced;
    }
    // Tested after the pass, which is given the header and the position flag, so that a size of
    // zero is judged on the values this draw will use. The box is then taken from the header
    // without adding the pass offset.
    if (o->header.w == 0 || o->header.h == 0)
        return;
    const Box b = normalised(&o->header);
    // A draw event comes in with forced = 1 and an update with 0, so an update paints only when
    // the pass leaves pass.forced non-zero.
    if (!pass.forced)
        return;
    const int32_t lw = pass.lineWidth;
    const int32_t fill = static_cast<int32_t>(pass.fillColour);
    const int32_t line = static_cast<int32_t>(pass.lineColour);
    if (rules.rounded) {
        // The corner radius is a quarter of the shorter side, rounded down: a box of 40 by 22 gets
        // 22 >> 2 = 5.
        const int32_t r = (b.w < b.h ? b.w : b.h) >> 2;
        if (pass.fill) {
            const int32_t l = pass.inset ? lw : 0;
            // An inset by the line width on both sides can use up a small box. With a width of 10
            // and a line of 5 nothing is left, and the fill is left out.
            if (b.w - 2 * l > 0 && b.h - 2 * l > 0) {
                GW_SetColor(fill);
                GW_FillRoundRect(r, b.x + l, b.y + l, b.w - 2 * l, b.h - 2 * l);
            }
        }
        if (pass.frame && lw > 0)
            DRAW_roundRect(pass.lineStyle, line, lw, b.x, b.y, b.w, b.h, r);
        return;
    }
    if (pass.fill) {
        int32_t l = 0;
        // The fill also keeps clear of a frame of style 0 when the box has room for both edges, so
        // those pixels are not painted twice. A 100 by 50 box with a line of 3 is filled from 3
        // pixels in, at 94 by 44; with other styles and no inset, the fill goes under the frame.
        if (pass.inset || (pass.frame && pass.lineStyle == 0 && b.w >= 2 * lw && b.h >= 2 * lw))
            l = lw;
        DRAW_fillRectColor(fill, b.x + l, b.y + l, b.w - 2 * l, b.h - 2 * l);
    }
    if (pass.frame && lw > 0 && pass.lineStyle != 8)
        DRAW_rect(b.x, b.y, b.w, b.h, line, pass.lineStyle, lw);
}

// ---- Line ----

void drawLine(XLineP_Object* o, int32_t forced)
{
    MP_PassState pass;
    // The record is embedded in the line object, so there is no pointer to test and hasRecord says
    // whether it was read.
    if (o->hasRecord) {
        MP_repaintPass(&o->header, &o->record, forced, MP_SHIFT_LIMIT_SHAPES, MP_PASS_POSITION, nullptr, nullptr,
                       &pass);
        if (pass.hidden)
            return;
    } else {
        MP_initPass(&o->header, &pass);
        pass.forced = forced;
    }
    if (!pass.forced)
        return;
    const PageObject& h = o->header;
    // The box behind the line is filled first so that the line stays on top. This happens even
    // when style 8 or a line width of 0 suppresses the line itself.
    if (pass.fill && h.w > 0 && h.h > 0)
        DRAW_fillRectColor(static_cast<int32_t>(pass.fillColour), h.x, h.y, h.w, h.h);
    if (pass.lineWidth > 0 && pass.lineStyle != 8) {
        // The end points are kept outside the header, so the offsets of the pass must be added
        // here. The sums go to locals, which keeps the loaded points unchanged and stops the
        // offsets from piling up from draw to draw.
        int32_t ax = o->x1 + pass.dx;
        int32_t ay = o->y1 + pass.dy;
        const int32_t bx = o->x2 + pass.dx + pass.dw;
        int32_t by = o->y2 + pass.dy;
        // A change in height goes to the end with the larger y, so the other end stays in place.
        // With y1 = 10, y2 = 50 and dh = 5 the line runs from 10 to 55; with the ends swapped, y1
        // takes the 5 instead.
        if (o->y1 > o->y2)
            ay += pass.dh;
        else
            by += pass.dh;
        const int32_t line = static_cast<int32_t>(pass.lineColour);
        DRAW_line(ax, ay, bx, by, pass.lineStyle, line, pass.lineWidth, pass.endMarks);
        if (pass.frame && h.w > 0)
            DRAW_rectColor(line, h.x, h.y, h.w, h.h);
    }
}

// ---- Oval ----

void drawPlainOval(const PageObject* o)
{
    // Sizes are compared with their sign, so an oval of negative width or height draws nothing on
    // this path, while drawOval normalises it.
    if ((o->flags & OB_FLAG_FILL) && o->w > 1 && o->h > 1)
        DRAW_fillEllipse(static_cast<int32_t>(o->fillColour), o->x, o->y, o->w, o->h);
    if ((o->flags & OB_FLAG_FRAME) && o->w >= 2 && o->h > 1)
        GW_DrawEllipse(static_cast<int32_t>(o->lineColour), o->x, o->y, o->w, o->h);
}

void drawOval(XOvalP_Object* o, int32_t forced)
{
    MP_PassState pass;
    ShapeRules rules;
    initRules(&rules);
    // The record is used without a test, so callers must have one; XOvalP_notify sends objects
    // without a record to drawPlainOval.
    MP_repaintPass(&o->header, o->record, forced, MP_SHIFT_LIMIT_SHAPES, MP_PASS_POSITION, turningRules, &rules,
                   &pass);
    if (pass.hidden || o->header.w == 0 || o->header.h == 0)
        return;
    const Box b = normalised(&o->header);
    if (!pass.forced)
        return;
    const int32_t lw = pass.lineWidth;
    const int32_t fill = static_cast<int32_t>(pass.fillColour);
    const int32_t line = static_cast<int32_t>(pass.lineColour);
    // Equal angles mean the whole ellipse, also when both were set, for example to 90. Arc drawing
    // is chosen for differing angles or for end marks, and only this branch uses the rotation and
    // centre rules.
    if (rules.angleA != rules.angleB || pass.endMarks != 0) {
        MP_Arc arc{};
        arc.x = b.x;
        arc.y = b.y;
        arc.w = b.w;
        arc.h = b.h;
        arc.dx = pass.dx;
        arc.dy = pass.dy;
        arc.angleA = rules.angleA;
        arc.angleB = rules.angleB;
        arc.fill = pass.fill;
        arc.frame = pass.frame;
        arc.fillColour = pass.fillColour;
        arc.lineColour = pass.lineColour;
        centreOf(o->record, &rules, &pass, &arc.cx, &arc.cy);
        arc.clockwise = rules.clockwise;
        arc.lineStyle = pass.lineStyle;
        arc.lineWidth = lw;
        arc.endMarks = pass.endMarks;
        arc.rotation = rotationOf(o->record, &rules);
        MP_drawArc(&arc);
        return;
    }
    if (lw >= 2 && pass.frame) {
        if (pass.fill && pass.lineStyle == 0) {
            // The ring is made from two filled ellipses, the outer in the line colour and the
            // inner in the fill colour on top, so the order matters. For 40 by 30 with a line of 3
            // the inner one is 34 by 24, moved in by 3.
            DRAW_fillEllipse(line, b.x, b.y, b.w, b.h);
            DRAW_fillEllipse(fill, b.x + lw, b.y + lw, b.w - 2 * lw, b.h - 2 * lw);
        } else {
            // Here the outline cannot be made from two fills, because there is no fill to cover
            // the middle or the line style is not 0. The fill goes first and the outline over it.
            if (pass.fill) {
                const int32_t l = pass.inset ? lw : 0;
                DRAW_fillEllipse(fill, b.x + l, b.y + l, b.w - 2 * l, b.h - 2 * l);
            }
            DRAW_ellipse(pass.lineStyle, b.x, b.y, b.w, b.h, line, lw);
        }
        return;
    }
    // Reached for lines thinner than 2 or without a frame; one call gets both flags and both
    // colours and does the fill and the outline.
    DRAW_ellipseEx(pass.lineStyle, b.x, b.y, b.w, b.h, pass.frame, line, pass.fill, fill);
}

// ---- Polygon ----

// Widens (or narrows) the points along one axis by d: two points at one coordinate move only the
// second; otherwise every point moves in proportion to its distance from the smallest coordinate.
void stretch(int16_t* v, uint16_t count, int32_t d)
{
    if (d == 0 || count == 0)
        return;
    // Two points at one coordinate have no span to share d out over, so a straight line could not
    // be widened by proportion. Moving the second point alone gives {10, 10} with d = 5 as {10,
    // 15}.
    if (count == 2 && v[0] == v[1]) {
        v[1] = MP_scale16(v[1] + d, 1.0);
        return;
    }
    int32_t lo = v[0];
    int32_t hi = v[0];
    for (uint16_t i = 1; i < count; i++) {
        lo = v[i] < lo ? v[i] : lo;
        hi = v[i] > hi ? v[i] : hi;
    }
    // Prevents a division by zero when three or more points, or a single one, share one
    // coordinate; these stay where they are.
    if (hi == lo)
        return;
    const float span = static_cast<float>(hi - lo);
    // The smallest coordinate stays fixed and the largest moves by all of d: {10, 20, 30} with d =
    // 10 has span 20 and becomes {10, 25, 40}. The product is formed in 64 bits because a distance
    // of up to 65535 times d can exceed 32 bits. Fractions are cut towards zero, so d = -5 moves
    // the middle point from 20 to 18.
    for (uint16_t i = 0; i < count; i++)
        v[i] = MP_scale16(v[i] + static_cast<int32_t>(std::trunc(
                                     static_cast<float>(static_cast<int64_t>(v[i] - lo) * d) / span)),
                          1.0);
}

void drawPoints(const XPolygoneP_Object* o, const MP_PassState& pass, const int16_t* xs, const int16_t* ys)
{
    // The points are passed on unshifted with dx and dy beside them. This lets the loaded arrays
    // be drawn directly when the shape itself does not change.
    if (pass.fill)
        GW_FillPolygon(xs, ys, o->count, pass.dx, pass.dy, static_cast<int32_t>(pass.fillColour));
    if (pass.frame && pass.lineWidth > 0) {
        const int32_t line = static_cast<int32_t>(pass.lineColour);
        // A polyline takes the end marks of the pass, and a polygon is drawn without them. The
        // kind affects only the outline: both are filled above in the same way.
        if (o->kind == XPOLYGONEP_KIND_POLYLINE)
            DRAW_polyline(xs, ys, o->count, pass.dx, pass.dy, line, pass.lineStyle, pass.lineWidth, pass.endMarks);
        else
            DRAW_polygon(xs, ys, o->count, pass.dx, pass.dy, line, pass.lineStyle, pass.lineWidth);
    }
}

// One-pixel lines from point to point, end pixels included.
void connectPoints(const int16_t* xs, const int16_t* ys, uint16_t count, int32_t colour)
{
    // Starting at 1 pairs each point with the one before it, so a count of 0 or 1 draws nothing.
    // No line leads from the last point back to the first.
    for (uint16_t i = 1; i < count; i++)
        GW_DrawLine(xs[i - 1], ys[i - 1], xs[i], ys[i], colour);
}

void drawPlainPolygon(const XPolygoneP_Object* o)
{
    // Both arrays are null when the count was 0 or heap 1 had no room for them.
    if (!o->xs || !o->ys)
        return;
    if (o->header.flags & OB_FLAG_FILL)
        GW_FillPolygon(o->xs, o->ys, o->count, 0, 0, static_cast<int32_t>(o->header.fillColour));
    if (o->header.flags & OB_FLAG_FRAME)
        connectPoints(o->xs, o->ys, o->count, static_cast<int32_t>(o->header.lineColour));
}

void drawPolygon(XPolygoneP_Object* o, int32_t forced)
{
    MP_PassState pass;
    ShapeRules rules;
    initRules(&rules);
    MP_repaintPass(&o->header, o->record, forced, MP_SHIFT_LIMIT_SHAPES, MP_PASS_POSITION, turningRules, &rules,
                   &pass);
    // These tests come before the heap position is marked, so leaving here has nothing to give
    // back.
    if (pass.hidden || !pass.forced || !o->xs || !o->ys)
        return;
    const double rotation = rotationOf(o->record, &rules);
    // A mere shift needs no copies, as dx and dy are applied by the drawing calls.
    if (rotation == 0.0 && pass.dw == 0 && pass.dh == 0) {
        drawPoints(o, pass, o->xs, o->ys);
        return;
    }
    // The transformed shape is drawn from copies in heap 1, given back afterwards, so that the loaded
    // points never change and the rules act on the loaded shape each time.
    const size_t mark = MU_heapPosition();
    // From the mark on, every path must reach MU_setHeapPosition below, or each repaint would use
    // up more of heap 1. That is why a failed allocation skips the drawing instead of returning.
    auto* xs = static_cast<int16_t*>(MU_alloc(sizeof(int16_t) * o->count));
    auto* ys = xs ? static_cast<int16_t*>(MU_alloc(sizeof(int16_t) * o->count)) : nullptr;
    if (xs && ys) {
        std::memcpy(xs, o->xs, sizeof(int16_t) * o->count);
        std::memcpy(ys, o->ys, sizeof(int16_t) * o->count);
        // Stretching comes before the rotation because dw and dh belong to the axes of the
        // unturned shape; afterwards they would skew the turned one.
        stretch(xs, o->count, pass.dw);
        stretch(ys, o->count, pass.dh);
        if (rotation != 0.0) {
            int32_t cx = 0;
            int32_t cy = 0;
            centreOf(o->record, &rules, &pass, &cx, &cy);
            // Degrees to radians: a full turn is 2 pi, so 90 becomes about 1.5708.
            const double r = rotation * 6.283185307179586 / 360;
            for (uint16_t i = 0; i < o->count; i++) {
                // The rotation works on 32-bit copies, as a turned point may leave the 16-bit
                // range before it is converted back.
                int32_t px = xs[i];
                int32_t py = ys[i];
                MP_rotatePoint(&px, &py, cx, cy, rules.clockwise, r);
                xs[i] = MP_scale16(px, 1.0);
                ys[i] = MP_scale16(py, 1.0);
            }
        }
        drawPoints(o, pass, xs, ys);
    }
    MU_setHeapPosition(mark);
}

void scalePoints(int16_t* xs, int16_t* ys, uint16_t count, const void* data)
{
    double fx = 1.0;
    double fy = 1.0;
    // Without arrays or usable factors the points stay as loaded. Otherwise they are overwritten
    // for good, unlike in drawPolygon, so each rescale builds on the rounded result of the one
    // before.
    if (!xs || !ys || !MP_rescaleFactors(data, &fx, &fy))
        return;
    for (uint16_t i = 0; i < count; i++) {
        xs[i] = MP_scale16(xs[i], fx);
        ys[i] = MP_scale16(ys[i], fy);
    }
}

// ---- Text box ----

void drawText(const DefaultTextP_Object* o)
{
    const PageObject& h = o->header;
    if ((h.flags & OB_FLAG_FILL) && h.w > 0 && h.h > 0)
        DRAW_fillRectColor(static_cast<int32_t>(h.fillColour), h.x, h.y, h.w, h.h);
    if ((h.flags & OB_FLAG_FRAME) && h.w > 0 && h.h > 0)
        DRAW_rectColor(static_cast<int32_t>(h.lineColour), h.x, h.y, h.w, h.h);
    if (!o->text)
        return;
    DRAW_selectFont(h.font);
    // The text has the same colour as the frame and keeps 2 pixels clear of the box on each side,
    // hence 4 less in width and height.
    DRAW_textInBox(static_cast<int32_t>(h.lineColour), o->text, h.x + 2, h.y + 2, h.w - 4, h.h - 4, 8);
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Rectangle

void XRectangleP_load(PageObject* pageTemplate, int32_t stream)
{
    int16_t id = -1;
    auto* o = reinterpret_cast<XRectangleP_Object*>(
        MP_newObject(pageTemplate, sizeof(XRectangleP_Object), XRectangleP_notify, &id));
    if (!o)
        return;
    // Below version 100 nothing more is read for a rectangle, so looking for a record there would
    // take bytes of the next element.
    if (editorVersion() >= 100) {
        const int32_t rc = loadRecord(stream, &o->header, &o->record);
        if (rc != 0) {
            MP_dropObject(id, rc);
            return;
        }
    }
    // Done after the record is read, because the saved position and size are fields of the record.
    MP_saveRect(o->record, &o->header);
}

PageObject* XRectangleP_create(int16_t x, int16_t y, int16_t w, int16_t h, uint32_t fillColour,
                               uint32_t lineColour)
{
    PageObject t{};
    t.x = x;
    t.y = y;
    t.w = w;
    t.h = h;
    t.fillColour = fillColour;
    t.lineColour = lineColour;
    t.flags = OB_FLAG_FILL | OB_FLAG_FRAME;
    t.lineStyle = 0;
    t.lineWidth = 1;
    // The offset goes into the template before the object is made from it. x and y are therefore
    // given relative to the page, not to the screen.
    OB_ApplyPageOffset(&t.y, &t.x);
    return MP_newObject(&t, sizeof(XRectangleP_Object), XRectangleP_notify, nullptr);
}

int16_t XRectangleP_notify(int16_t id, int16_t event, int32_t, void*)
{
    auto* o = objectOf<XRectangleP_Object>(id);
    if (!o)
        return static_cast<int16_t>(OB_DefaultNotify(id, event));
    switch (event) {
    case OB_EVENT_DRAW:
        drawRectangle(o, 1);
        return id;
    case OB_EVENT_UPDATE:
        // Without a record no rule can change the look, so an update has nothing to repaint and
        // the event only counts as handled.
        if (o->record)
            drawRectangle(o, 0);
        return id;
    default:
        return MP_commonNotify(id, event, o->record, 1);
    }
}

// ---------------------------------------------------------------------------------------------------
// Line

void XLineP_load(PageObject* pageTemplate, int32_t stream)
{
    int16_t id = -1;
    auto* o = reinterpret_cast<XLineP_Object*>(MP_newObject(pageTemplate, sizeof(XLineP_Object), XLineP_notify, &id));
    if (!o)
        return;
    const int32_t version = editorVersion();
    if (version >= 100) {
        const int rc = MP_loadMPainter(stream, &o->record, &o->header);
        if (rc != 0) {
            MP_dropObject(id, rc);
            return;
        }
        // Set only after a successful read; until then the embedded record must not be taken for
        // rules.
        o->hasRecord = 1;
    }
    MP_saveRect(&o->record, &o->header);

    int16_t px = 0;
    int16_t py = 0;
    // The point is one corner of the line's box and tells where the line starts. Below version 105
    // it is stored as two integers that are scaled here; from 105 on it is read by
    // TeqIF_readPoint, with no scaling at this place.
    if (version < 105) {
        px = static_cast<int16_t>(TeqIF_readInt32(stream));
        py = static_cast<int16_t>(TeqIF_readInt32(stream));
        TeqIF_scale(TEQIF_SCALE_X, &px);
        TeqIF_scale(TEQIF_SCALE_Y, &py);
    } else {
        TeqIF_readPoint(stream, &px, &py);
    }
    PageObject& h = o->header;
    const ViewState* view = VM_view();
    // A size equal to the whole part of the display factor is reduced to 1: at a factor of 3 a
    // width of 3 becomes 1. This has to come before the end points are worked out from h.w and
    // h.h.
    if (h.w == static_cast<int32_t>(view->displayFactorX))
        h.w = 1;
    if (h.h == static_cast<int32_t>(view->displayFactorY))
        h.h = 1;
    // The comparison with h.x and h.y below is exact, so the point needs the page offset first;
    // without it the wrong corner would be chosen on a shifted page.
    OB_ApplyPageOffset(&py, &px);

    // With a box at 10, 20 of 100 by 50 and the point 10, 70, `left` holds and `top` does not: the
    // line starts at 10, 70 and ends at the opposite corner, 110, 20.
    const bool left = px == h.x;
    const bool top = py == h.y;
    o->x1 = MP_scale16(left ? h.x : h.x + h.w, 1.0);
    o->y1 = MP_scale16(top ? h.y : h.y + h.h, 1.0);
    o->x2 = MP_scale16(left ? h.x + h.w : h.x, 1.0);
    o->y2 = MP_scale16(top ? h.y + h.h : h.y, 1.0);
    // The far end of a slanted line is pulled one pixel towards the start on both axes, so 110, 20
    // from the example becomes 109, 21. Horizontal and vertical lines keep their full length.
    if (version > 100 && o->x1 != o->x2 && o->y1 != o->y2) {
        o->x2 = static_cast<int16_t>(o->x2 + (o->x1 > o->x2 ? 1 : -1));
        o->y2 = static_cast<int16_t>(o->y2 + (o->y1 > o->y2 ? 1 : -1));
    }
    if (version >= 100)
        MH_loadFocusLinks(&o->header);
}

int16_t XLineP_notify(int16_t id, int16_t event, int32_t, void* data)
{
    auto* o = objectOf<XLineP_Object>(id);
    if (!o)
        return static_cast<int16_t>(OB_DefaultNotify(id, event));
    switch (event) {
    case OB_EVENT_DRAW:
        drawLine(o, 1);
        return id;
    case OB_EVENT_UPDATE:
        if (o->hasRecord)
            drawLine(o, 0);
        return id;
    case OB_EVENT_RESCALED: {
        double fx = 1.0;
        double fy = 1.0;
        // The end points are the line's own fields, so they are scaled here, x by fx and y by fy,
        // before the event goes on to the shared handling.
        if (MP_rescaleFactors(data, &fx, &fy)) {
            o->x1 = MP_scale16(o->x1, fx);
            o->x2 = MP_scale16(o->x2, fx);
            o->y1 = MP_scale16(o->y1, fy);
            o->y2 = MP_scale16(o->y2, fy);
        }
        return MP_commonNotify(id, event, &o->record, 0);
    }
    default:
        return MP_commonNotify(id, event, o->hasRecord ? &o->record : nullptr, 0);
    }
}

// ---------------------------------------------------------------------------------------------------
// Oval

void XOvalP_load(PageObject* pageTemplate, int32_t stream)
{
    int16_t id = -1;
    auto* o = reinterpret_cast<XOvalP_Object*>(MP_newObject(pageTemplate, sizeof(XOvalP_Object), XOvalP_notify, &id));
    if (!o)
        return;
    // The record is read whatever the editor version, unlike for rectangles and lines. When heap 1
    // is full the oval stays without one and is drawn plain.
    const int32_t rc = loadRecord(stream, &o->header, &o->record);
    if (rc != 0) {
        MP_dropObject(id, rc);
        return;
    }
    MP_saveRect(o->record, &o->header);
}

void DefaultOvalP_load(PageObject* pageTemplate, int32_t)
{
    // Takes nothing from the stream: the template already holds all that drawPlainOval needs.
    MP_newObject(pageTemplate, sizeof(XOvalP_Object), XOvalP_notify, nullptr);
}

int16_t XOvalP_notify(int16_t id, int16_t event, int32_t, void*)
{
    auto* o = objectOf<XOvalP_Object>(id);
    if (!o)
        return static_cast<int16_t>(OB_DefaultNotify(id, event));
    switch (event) {
    case OB_EVENT_DRAW:
        if (o->record)
            drawOval(o, 1);
        else
            drawPlainOval(&o->header);
        return id;
    case OB_EVENT_UPDATE:
        if (o->record)
            drawOval(o, 0);
        return id;
    default:
        return MP_commonNotify(id, event, o->record, 1);
    }
}

// ---------------------------------------------------------------------------------------------------
// Polygon and polyline

void XPolygoneP_load(PageObject* pageTemplate, int32_t stream, int32_t withRecord, int32_t kind)
{
    int16_t id = -1;
    auto* o = reinterpret_cast<XPolygoneP_Object*>(
        MP_newObject(pageTemplate, sizeof(XPolygoneP_Object), XPolygoneP_notify, &id));
    if (!o)
        return;
    if (withRecord) {
        // The record precedes the point count in the stream, so the two must be read in this
        // order. A failed record drops the object and leaves the points unread.
        const int32_t rc = loadRecord(stream, &o->header, &o->record);
        if (rc != 0) {
            MP_dropObject(id, rc);
            return;
        }
        // The kind is kept only along with a record, since drawPlainPolygon does not look at it.
        o->kind = static_cast<uint16_t>(kind);
    }
    MP_saveRect(o->record, &o->header);
    o->count = readCount(stream);
    readPoints(stream, o->count, &o->xs, &o->ys);
}

int16_t XPolygoneP_notify(int16_t id, int16_t event, int32_t, void* data)
{
    auto* o = objectOf<XPolygoneP_Object>(id);
    if (!o)
        return static_cast<int16_t>(OB_DefaultNotify(id, event));
    switch (event) {
    case OB_EVENT_DRAW:
        if (o->record)
            drawPolygon(o, 1);
        else
            drawPlainPolygon(o);
        return id;
    case OB_EVENT_UPDATE:
        if (o->record)
            drawPolygon(o, 0);
        return id;
    case OB_EVENT_RESCALED:
        // The points lie outside the header and must follow the new scale here, or the shape would
        // no longer fit its rectangle.
        scalePoints(o->xs, o->ys, o->count, data);
        return MP_commonNotify(id, event, o->record, 1);
    default:
        return MP_commonNotify(id, event, o->record, 1);
    }
}

// ---------------------------------------------------------------------------------------------------
// Simple polyline

void DefaultPolylineP_load(PageObject* pageTemplate, int32_t stream)
{
    auto* o = reinterpret_cast<DefaultPolylineP_Object*>(
        MP_newObject(pageTemplate, sizeof(DefaultPolylineP_Object), DefaultPolylineP_notify, nullptr));
    if (!o)
        return;
    o->count = readCount(stream);
    readPoints(stream, o->count, &o->xs, &o->ys);
}

int16_t DefaultPolylineP_notify(int16_t id, int16_t event, int32_t, void*)
{
    auto* o = objectOf<DefaultPolylineP_Object>(id);
    // An update redraws just like a draw event, as this class has no record by which to tell
    // whether anything changed.
    if (o && (event == OB_EVENT_DRAW || event == OB_EVENT_UPDATE)) {
        if (o->xs && o->ys && o->count >= 2)
            connectPoints(o->xs, o->ys, o->count, static_cast<int32_t>(o->header.lineColour));
        return id;
    }
    return static_cast<int16_t>(OB_DefaultNotify(id, event));
}

// ---------------------------------------------------------------------------------------------------
// Text box

void DefaultTextP_load(PageObject* pageTemplate, int32_t stream)
{
    auto* o = reinterpret_cast<DefaultTextP_Object*>(
        MP_newObject(pageTemplate, sizeof(DefaultTextP_Object), DefaultTextP_notify, nullptr));
    if (!o)
        return;
    const int32_t high = TeqIF_readByte(stream);
    // The length is stored high byte first: 0x01, 0x2C gives 300. After a failed first byte the
    // second is not read, and a failure of either gives length 0.
    const int32_t low = high < 0 ? -1 : TeqIF_readByte(stream);
    const int32_t length = low < 0 ? 0 : (high & 0xFF) << 8 | (low & 0xFF);
    o->text = static_cast<char*>(MU_alloc(static_cast<size_t>(length) + 1));
    TeqIF_readChars(stream, o->text, length);
    int16_t w = static_cast<int16_t>(TeqIF_readInt32(stream));
    int16_t h = static_cast<int16_t>(TeqIF_readInt32(stream));
    TeqIF_scale(TEQIF_SCALE_X, &w);
    TeqIF_scale(TEQIF_SCALE_Y, &h);
    // The stored size is kept apart from the header; drawText lays the text out by the header's w
    // and h.
    o->designW = w;
    o->designH = h;
}

int16_t DefaultTextP_notify(int16_t id, int16_t event, int32_t, void*)
{
    auto* o = objectOf<DefaultTextP_Object>(id);
    if (o && event == OB_EVENT_DRAW) {
        drawText(o);
        return id;
    }
    // The text and colours do not depend on values, so an update is reported as handled without
    // drawing.
    if (o && event == OB_EVENT_UPDATE)
        return id;
    return static_cast<int16_t>(OB_DefaultNotify(id, event));
}
