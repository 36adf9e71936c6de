// Painter factory and shared painter drawing (MP_).
#include "engine/painters/factory.h"

#include "engine/painters/eventp.h"
#include "engine/painters/ibutton.h"
#include "engine/painters/mp.h"
#include "engine/painters/shapes.h"
#include "engine/painters/textfield.h"
#include "engine/teq/teqif.h"
#include "engine/values/cond.h"
#include "engine/values/src.h"
#include "engine/view/load.h"
#include "graphics/draw.h"
#include "graphics/gw.h"
#include "runtime/err.h"
#include "runtime/str.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// ---- Class table ----

struct ClassRow {
    const char* name;
    MP_ClassLoader loader; // null: the painter of this class is not built, it is skipped as unknown
};

// The wrappers fix the last two arguments of XPolygoneP_load, so that it fits the two-argument
// loader type of the class table.
void loadPolygon(PageObject* pageTemplate, int32_t stream)
{
    XPolygoneP_load(pageTemplate, stream, 1, XPOLYGONEP_KIND_POLYGON);
}

void loadPolyline(PageObject* pageTemplate, int32_t stream)
{
    XPolygoneP_load(pageTemplate, stream, 1, XPOLYGONEP_KIND_POLYLINE);
}

void loadDefaultPolygon(PageObject* pageTemplate, int32_t stream)
{
    XPolygoneP_load(pageTemplate, stream, 0, 0);
}

// The lookup order: the first equal name wins.
const ClassRow kLookup[] = {
    {"XLineP", XLineP_load},
    {"XRectangleP", XRectangleP_load},
    {"XOvalP", XOvalP_load},
    {"XPolygoneP", loadPolygon},
    {"XPolylineP", loadPolyline},
    {"IButtonP", IButtonP_load},
    {"TextFieldP", TextFieldP_load},
    {"IBarGraphP", nullptr},
    {"EventP", nullptr},
    {"DefaultTextP", DefaultTextP_load},
    {"DefaultOvalP", DefaultOvalP_load},
    {"DefaultPolygoneP", loadDefaultPolygon},
    {"DefaultPolylineP", DefaultPolylineP_load},
    {"DefaultLineP", XLineP_load},
    {"DefaultRectangleP", XRectangleP_load},
    {"IGraphicP", nullptr},
    {"FileViewerP", nullptr},
    {"IDegradeHP", nullptr},
    {"IDegradeVP", nullptr},
    {"DropDownListP", nullptr},
    {"CircularGaugeP", nullptr},
    {"XDegradeVP", nullptr},
};

// Class ids 1..16 of the painter header.
const char* const kClassIds[17] = {
    nullptr,      "XRectangleP", "XLineP",     "IButtonP",   "IBarGraphP", "TextFieldP",
    "EventP",     "XOvalP",      "XPolygoneP", "FileViewerP", "IGraphicP", "XDegradeVP",
    "XMoireP",    "XPolylineP",  "XSphere2P",  "DropDownListP", "CircularGaugeP",
};

// Fixed header flags of the old editor versions.
int32_t fixedFlags(int32_t version)
{
    // The flag bits mean the same as in newer headers: 0x01 a rectangle, 0x04 a station, 0x10 an
    // extra value. Version 104 therefore has all three, 100 to 103 lack the extra value, and files
    // below 100 have the rectangle but no station.
    if (version == 104)
        return 0x17;
    if (version >= 100)
        return 0x07;
    return 0x03;
}

// A var-int of the header; false when it is -1 (the element ends) or the stream ended.
bool readHeaderVar(int32_t stream, int32_t* value)
{
    *value = TeqIF_readVarInt(stream);
    return *value != -1 && TeqIF_state()->teq_errno == TEQIF_OK;
}

void reportUnknown(const PageObject* t, const char* name)
{
    // snprintf cuts a long name to the buffer, and the text goes out through "%s" so that a
    // percent sign in a class name from the stream is not taken as a format.
    char text[160];
    std::snprintf(text, sizeof text, "Unknown painter at (%d, %d, %d, %d) !\n %s\n", t->x, t->y, t->w, t->h, name);
    ERR_printf(0, "%s", text);
}

// A zero or negative length reads nothing, and the end of the stream stops the loop early, so a
// length larger than the file does no harm.
void skipData(int32_t stream, int32_t length)
{
    for (int32_t i = 0; i < length; i++)
        if (TeqIF_readByte(stream) < 0)
            return;
}

// ---- Repaint pass ----

void applyShared(MP_PassState* pass, const RepaintRecord* rule, int32_t holds)
{
    const char* text = nullptr;
    switch (rule->code) {
    case 38:
        if (holds)
            pass->lineColour = OB_GetParamColor(&rule->value);
        break;
    case 39:
        if (holds)
            pass->fillColour = OB_GetParamColor(&rule->value);
        break;
    // Frame and fill rules act both ways: one that does not hold switches the property off, so the
    // last such rule decides over the object's own flag. The other codes here leave the earlier
    // value alone when they do not hold.
    case 40:
        pass->frame = holds ? 1 : 0;
        break;
    case MP_RULE_FILL_SWITCH:
        pass->fill = holds ? 1 : 0;
        break;
    case 47:
        // The end marks are the integer of the reference's own name, not of its value.
        if (holds && rule->value.kind != OB_KIND_COLOR && rule->value.kind != OB_KIND_FONT)
            pass->endMarks = MP_atoi(rule->value.name);
        break;
    case 84:
        if (holds && (text = MP_ruleText(rule)) != nullptr)
            pass->lineWidth = MP_atoi(text);
        break;
    case 89:
        if (holds)
            pass->inset = 1;
        break;
    case 92:
        // A null text keeps the style set so far instead of turning it into 0, which MP_atoi would
        // give for null.
        if (holds && (text = MP_ruleText(rule)) != nullptr)
            pass->lineStyle = MP_atoi(text);
        break;
    default:
        break;
    }
}

// Tells which codes MP_repaintPass keeps from the class's own callback. The stop codes are listed
// so that a stop rule that does not hold ends in applyShared, where it changes nothing.
bool isSharedCode(int32_t code)
{
    switch (code) {
    case MP_RULE_STOP:
    case MP_RULE_STOP2:
    case 38:
    case 39:
    case 40:
    case MP_RULE_FILL_SWITCH:
    case 47:
    case MP_RULE_POS_X:
    case MP_RULE_POS_Y:
    case MP_RULE_POS_W:
    case MP_RULE_POS_H:
    case 84:
    case 89:
    case 92:
        return true;
    default:
        return false;
    }
}

bool hasSurface()
{
    return GW_state()->drawDc != nullptr;
}

// A horizontal one-pixel line from xa to xb, both ends included.
void row(int32_t xa, int32_t xb, int32_t y, int32_t colour)
{
    GW_DrawLine(xa, y, xb, y, colour);
}

// A one-pixel open polyline through three points.
void chevron(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t colour)
{
    GW_DrawLine(x0, y0, x1, y1, colour);
    GW_DrawLine(x1, y1, x2, y2, colour);
}

void triangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t colour)
{
    int16_t xs[3] = {static_cast<int16_t>(x0), static_cast<int16_t>(x1), static_cast<int16_t>(x2)};
    int16_t ys[3] = {static_cast<int16_t>(y0), static_cast<int16_t>(y1), static_cast<int16_t>(y2)};
    GW_FillPolygon(xs, ys, 3, 0, 0, colour);
}

// Truncated towards zero and kept within the 16-bit range; a value that is not a number gives 0.
int16_t trunc16(double v)
{
    // NaN is the one value that differs from itself. It would fail both range tests below and
    // reach the cast, whose result is then undefined.
    if (!(v == v))
        return 0;
    if (v >= 32767.0)
        return 32767;
    if (v <= -32768.0)
        return -32768;
    return static_cast<int16_t>(v);
}

// The 32-bit counterpart of trunc16, with the same order of tests: NaN first, then the limits,
// then the cast. MP_rotatePoint needs it because its results are written back as 32-bit
// coordinates.
int32_t truncInt(double v)
{
    if (!(v == v))
        return 0;
    if (v >= 2147483647.0)
        return 2147483647;
    if (v <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

constexpr double kPi = 3.141592653589793;

} // namespace

// ---------------------------------------------------------------------------------------------------
// Class table

MP_ClassLoader MP_findClassLoader(const char* className)
{
    // Null has two causes: the name is not in the table, or its row has a null loader.
    // MP_loadPainter treats both alike. The comparison is case-sensitive.
    if (!className)
        return nullptr;
    for (const ClassRow& row : kLookup)
        if (std::strcmp(row.name, className) == 0)
            return row.loader;
    return nullptr;
}

const char* MP_className(int32_t classId)
{
    // Ids 12 and 14 do have a name here but no row in kLookup, so MP_findClassLoader gives null
    // for them, just as for an unlisted name.
    if (classId < 1 || classId > 16)
        return nullptr;
    return kClassIds[classId];
}

// ---------------------------------------------------------------------------------------------------
// Painter factory

void MP_loadPainter(PageObject* pageTemplate, int32_t stream)
{
    // The header fields follow each other without markers, so each one that the flags announce
    // must be read in this order even when its value is dropped. A field left out would shift
    // everything after it.
    TeqReaderState* teq = TeqIF_state();
    if (!pageTemplate)
        return;
    const int32_t version = teq->editorVersion;
    int32_t stationId = 0;
    int32_t flags = 0;
    if (version > TEQIF_OLD_VERSION_MAX) {
        flags = TeqIF_readVarInt(stream);
        if (teq->teq_errno != TEQIF_OK)
            return;
    } else {
        flags = fixedFlags(version);
    }

    // Without flag 0x01 the painter gets a 10 by 10 box at the origin. The page offset below is
    // applied to this default as well.
    int16_t x = 0, y = 0, w = 10, h = 10;
    if (flags & 0x01) {
        TeqIF_readPoint(stream, &x, &y);
        TeqIF_readPoint(stream, &w, &h);
    }
    // The y coordinate goes first in this call, unlike in the readPoint calls above.
    OB_ApplyPageOffset(&y, &x);
    pageTemplate->x = x;
    pageTemplate->y = y;
    pageTemplate->w = w;
    pageTemplate->h = h;

    // Both names must start empty: an unknown class id leaves className as it is, and from version
    // 104 on nothing fills defaultName. An empty name finds no loader, so such a painter is
    // skipped.
    char className[MP_CLASS_NAME_SIZE] = "";
    char defaultName[MP_CLASS_NAME_SIZE] = "";
    int32_t value = 0;
    // Before version 104 the class comes as two texts, the second being the class to fall back on
    // when the first has no loader.
    if (version < 104) {
        TeqIF_readString(stream, className, 32);
        TeqIF_readString(stream, defaultName, 32);
    } else {
        if (flags & 0x10) {
            // The value is read to move the stream on and is not used afterwards; -1 ends the
            // element.
            value = version == 104 ? TeqIF_readByte(stream) : TeqIF_readVarInt(stream);
            if (value == -1 || teq->teq_errno != TEQIF_OK)
                return;
        }
        if (flags & 0x08) {
            TeqIF_readUtf(stream, 32, className);
        } else {
            if (!readHeaderVar(stream, &value))
                return;
            // Zero announces that the class name follows as text; other values index the id table,
            // so 7 gives "XOvalP".
            if (value == 0) {
                TeqIF_readUtf(stream, 32, className);
            } else if (const char* name = MP_className(value)) {
                STR_copyMax(name, sizeof className, className);
            } else {
                // Reading goes on after the message, because the data length further down is
                // needed to step over this painter.
                ERR_printInt("Unknown PLC-ID: %d\n", value);
            }
        }
    }

    if (flags & 0x04) {
        value = TeqIF_readVarInt(stream);
        // The status is tested before the value, so a stream that ended here returns quietly
        // instead of reporting an invalid station.
        if (teq->teq_errno != TEQIF_OK)
            return;
        // An invalid station is reported but does not end the load; the painter keeps station 0.
        if (value == -1) {
            char text[96];
            std::snprintf(text, sizeof text, "Error: Invalid PLC-ID: %d, for \"%s\"!\n", value, className);
            ERR_printf(0, "%s", text);
        } else {
            stationId = value;
        }
    }
    // These fields are consumed and dropped. They have to be passed before the data length can be
    // read.
    if (version > TEQIF_OLD_VERSION_MAX) {
        if ((flags & 0x80) && !readHeaderVar(stream, &value))
            return;
        if ((flags & 0x100) && !readHeaderVar(stream, &value))
            return;
        if (flags & 0x200)
            TeqIF_skipUtf(stream);
        if ((flags & 0x40) && TeqIF_skipExtBlock(stream) != 0)
            return;
    }
    // Just the low 8 bits of the station survive, so 257 would be stored as 1.
    pageTemplate->stationId = static_cast<uint8_t>(stationId);

    // Old files have a length in every header. Newer ones have it under flag 0x02, and without
    // that flag it stays 0 and skipData below skips nothing.
    int32_t dataLength = 0;
    if (version <= TEQIF_OLD_VERSION_MAX)
        dataLength = TeqIF_readInt32(stream);
    else if (flags & 0x02)
        dataLength = TeqIF_readVarInt(stream);
    if (teq->teq_errno != TEQIF_OK)
        return;

    // For a file below version 104 with the names "IGraphicP" and "DefaultRectangleP", the first
    // has a null loader, so it is reported and XRectangleP_load reads the data instead.
    MP_ClassLoader loader = MP_findClassLoader(className);
    if (!loader) {
        reportUnknown(pageTemplate, className);
        STR_copyMax(defaultName, 32, className);
        loader = MP_findClassLoader(className);
    }
    if (loader) {
        // The loader returns nothing, so growth of the object table is the sign that it kept an
        // object. One call adds at most one to the painter count, however many objects it created.
        const int16_t before = OB_table()->count;
        loader(pageTemplate, stream);
        if (OB_table()->count > before)
            GW_state()->loadPainterCount++;
        return;
    }
    // Reached when neither name has a loader; it brings the stream to the next element. A loader
    // that was found gets no length and has to consume the painter's data itself.
    skipData(stream, dataLength);
}

// ---------------------------------------------------------------------------------------------------
// Objects of the class loaders

PageObject* MP_newObject(const PageObject* pageTemplate, uint32_t size, OB_NotifyFn notify, int16_t* id)
{
    // The id is handed out even when no object was made, so the caller has to test the returned
    // pointer and not the id alone.
    int16_t newId = -1;
    PageObject* object = OB_LoadObj(size, &newId);
    if (id)
        *id = newId;
    if (!object)
        return nullptr;
    object->stationId = pageTemplate->stationId;
    object->x = pageTemplate->x;
    object->y = pageTemplate->y;
    object->w = pageTemplate->w;
    object->h = pageTemplate->h;
    object->font = pageTemplate->font;
    object->lineColour = pageTemplate->lineColour;
    object->fillColour = pageTemplate->fillColour;
    object->lineStyle = pageTemplate->lineStyle;
    object->lineWidth = pageTemplate->lineWidth;
    object->flags = pageTemplate->flags;
    object->notify = notify;
    return object;
}

// For a loader that fails after MP_newObject: as loaders return nothing, the failure travels in
// the reader's status, and the half-built object is removed.
void MP_dropObject(int16_t id, int32_t failure)
{
    TeqIF_state()->teq_errno = failure;
    OB_RemoveObj(id);
}

// The saved rectangle is the base that MP_repaintPass returns to and measures its shifts from. It
// must be saved again whenever the object's rectangle changes for good, as after a rescale.
void MP_saveRect(PainterRecord* record, const PageObject* object)
{
    if (!record || !object)
        return;
    record->savedX = object->x;
    record->savedY = object->y;
    record->savedW = object->w;
    record->savedH = object->h;
}

// ---------------------------------------------------------------------------------------------------
// Repaint pass

int32_t MP_atoi(const char* text)
{
    // Null and text without digits give 0, and reading stops at the first character that is not a
    // digit, so "12px" gives 12.
    if (!text)
        return 0;
    while (*text == ' ' || (*text >= '\t' && *text <= '\r'))
        text++;
    bool negative = false;
    if (*text == '-' || *text == '+')
        negative = *text++ == '-';
    int64_t v = 0;
    for (; *text >= '0' && *text <= '9'; text++) {
        v = v * 10 + (*text - '0');
        // The cap is one above the largest int32, so that a negative number can still reach
        // -2147483648, while a positive one is cut to 2147483647 below. Capping inside the loop
        // also keeps v from overflowing 64 bits on long digit strings.
        if (v > 2147483648LL)
            v = 2147483648LL;
    }
    if (negative)
        v = -v;
    if (v > 2147483647LL)
        v = 2147483647LL;
    return static_cast<int32_t>(v);
}

const char* MP_ruleText(const RepaintRecord* rule)
{
    // OB_ReadParam stores a colour or a font in place of a name for these kinds, so the name must
    // not be used for them. Callers have to expect null.
    if (!rule || rule->value.kind == OB_KIND_COLOR || rule->value.kind == OB_KIND_FONT || !rule->value.name)
        return nullptr;
    return SRC_getText(rule->value.name, rule->value.kind);
}

// Clearing first puts hidden, moved, inset, end marks and the shifts at 0. The object's own look
// is then the start from which the rules depart, and the object itself is not changed by them.
void MP_initPass(const PageObject* object, MP_PassState* pass)
{
    std::memset(pass, 0, sizeof *pass);
    pass->fill = (object->flags & OB_FLAG_FILL) ? 1 : 0;
    pass->frame = (object->flags & OB_FLAG_FRAME) ? 1 : 0;
    pass->fillColour = object->fillColour;
    pass->lineColour = object->lineColour;
    pass->lineWidth = object->lineWidth;
    pass->lineStyle = object->lineStyle;
    pass->font = object->font;
}

void MP_repaintPass(PageObject* object, PainterRecord* record, int32_t forced, int32_t shiftLimit,
                    int32_t flags, MP_OwnRuleFn own, void* ownState, MP_PassState* pass)
{
    // Each pass starts from the saved rectangle, so position rules do not add up from one repaint
    // to the next.
    if (record && (flags & MP_PASS_POSITION)) {
        object->x = record->savedX;
        object->y = record->savedY;
        object->w = record->savedW;
        object->h = record->savedH;
    }
    MP_initPass(object, pass);
    pass->forced = forced ? 1 : 0;
    if (!record)
        return;

    // Position rules work on this copy; the object keeps the saved rectangle until the loop has
    // ended.
    MP_Rect rect{object->x, object->y, object->w, object->h};
    uint16_t pattern = 0;
    const int32_t count = record->repaints ? record->repaintCount : 0;
    for (int32_t i = 0; i < count; i++) {
        const RepaintRecord* rule = &record->repaints[i];
        // The pattern records which of the first 16 rules hold. A holding rule sets the lowest
        // bit, and the shift at the end of the round makes room for the next. With shiftLimit 3
        // and rules that hold, fail and hold, it runs 1, 2, 4, 5 and ends as 10.
        const int32_t holds = COND_evaluate(&rule->condition) ? 1 : 0;
        if (holds && i < 16)
            pattern = static_cast<uint16_t>(pattern | 1u);
        const int32_t code = rule->code;
        // A stop rule that holds hides the object and ends the loop, so later rules are not
        // evaluated. The pattern is stored here because the hidden return below comes before the
        // usual update; position changes made so far are still written to the object.
        if (holds && (code == MP_RULE_STOP || code == MP_RULE_STOP2)) {
            record->repaintState = pattern;
            pass->hidden = 1;
            pass->forced = 0;
            break;
        }
        // Position codes reach the class's callback under a flag of their own, whether or not they
        // hold and whether or not this pass moves the object itself.
        if (code >= MP_RULE_POS_X && code <= MP_RULE_POS_H) {
            if (holds && (flags & MP_PASS_POSITION) && MP_applyPositionAction(&rect, rule))
                pass->moved = 1;
            if (own && (flags & MP_PASS_OWN_POSITION))
                own(pass, rule, i, holds, ownState);
        } else if (isSharedCode(code)) {
            applyShared(pass, rule, holds);
        } else if (own) {
            own(pass, rule, i, holds, ownState);
        }
        if (i < shiftLimit)
            pattern = static_cast<uint16_t>(pattern << 1);
    }
    // The shifts are measured from the saved rectangle, not from where the previous pass left the
    // object.
    if (flags & MP_PASS_POSITION) {
        pass->dx = rect.x - record->savedX;
        pass->dy = rect.y - record->savedY;
        pass->dw = rect.w - record->savedW;
        pass->dh = rect.h - record->savedH;
        object->x = rect.x;
        object->y = rect.y;
        object->w = rect.w;
        object->h = rect.h;
    }
    if (pass->hidden)
        return;
    // A position rule can take a new value while its condition keeps holding, which leaves the
    // pattern the same, so a move forces the repaint by itself.
    if (pass->moved)
        pass->forced = 1;
    // A difference means that some condition has changed since the last pass, so the object must
    // be redrawn even if the caller did not ask for it.
    if (pattern != record->repaintState) {
        pass->forced = 1;
        record->repaintState = pattern;
    }
}

// ---------------------------------------------------------------------------------------------------
// Common events

int MP_rescaleFactors(const void* data, double* fx, double* fy)
{
    // The event data is taken as two doubles, x factor first. On null both outputs stay untouched
    // and 0 is returned.
    if (!data)
        return 0;
    const double* factors = static_cast<const double*>(data);
    *fx = factors[0];
    *fy = factors[1];
    return 1;
}

// Cuts towards zero and clamps: 15 by 1.5 gives 22, and 30000 by 2 gives 32767 instead of wrapping
// to a negative coordinate.
int16_t MP_scale16(int32_t value, double factor)
{
    return trunc16(static_cast<double>(value) * factor);
}

int16_t MP_commonNotify(int16_t id, int16_t event, PainterRecord* record, int32_t collectFiles)
{
    // An id outside the table gives a null object, which the cases below test before use. Events
    // not settled here go on to OB_DefaultNotify.
    PageObject* object = (id >= 0 && id < OB_MAX_OBJECTS) ? OB_table()->objects[id] : nullptr;
    switch (event) {
    case OB_EVENT_APP_FOCUS_GAINED:
        if (object && (object->flags & OB_FLAG_APP_FOCUS_ACTIONS))
            MP_runEventActions(record, object, MP_EVENT_CLASS_APP_FOCUS);
        return id;
    // The object must already have its new size when this runs. Without the save, the next pass
    // with MP_PASS_POSITION would put the old rectangle back.
    case OB_EVENT_RESCALED:
        if (object)
            MP_saveRect(record, object);
        return id;
    // The result here is what the file collection returns, or 0 without a record, and not the
    // object's id. With collectFiles 0 the event goes to the default handler.
    case OB_EVENT_COLLECT_FILES:
        if (collectFiles)
            return static_cast<int16_t>(record ? VM_collectPageFiles(record, 1, 0) : 0);
        break;
    default:
        break;
    }
    return static_cast<int16_t>(OB_DefaultNotify(id, event));
}

// ---------------------------------------------------------------------------------------------------
// Shared drawing

void MP_drawArrow(int32_t colour, int32_t margin, int32_t boxHeight, int32_t direction, int32_t x, int32_t y,
                  int32_t boxWidth)
{
    if (!hasSurface() || (direction != 'l' && direction != 'k'))
        return;
    int32_t u = boxWidth - 2 * margin;
    // An odd width lets the rows shrink by one pixel on each side and end in a single one. Width 7
    // without margin gives n = 4 and rows of 7, 5, 3 and 1 pixels.
    if (u % 2 == 0)
        u--;
    if (u < 1)
        return;
    const int32_t n = u / 2 + 1;
    const int32_t left = x + margin;
    // 'l' puts the widest row on top and so points down; 'k' builds from the bottom row upwards
    // and points up. In a 7 by 7 box both cover the rows y + 1 to y + 4.
    if (direction == 'l') {
        const int32_t top = y + boxHeight / 2 - n / 2;
        for (int32_t r = 0; r < n; r++)
            row(left + r, left + u - 1 - r, top + r, colour);
    } else {
        const int32_t bottom = y + boxHeight / 2 + n / 2 - 1;
        for (int32_t r = 0; r < n; r++)
            row(left + r, left + u - 1 - r, bottom - r, colour);
    }
}

void MP_drawGlyph(int32_t x, int32_t kind, int32_t y, int32_t colour)
{
    if (!hasSurface())
        return;
    switch (kind) {
    case 5:
        triangle(x, y, x + 6, y + 3, x, y + 6, colour);
        break;
    case 7:
        triangle(x, y + 6, x + 3, y, x + 6, y + 6, colour);
        break;
    case 8:
        triangle(x, y, x + 3, y + 6, x + 6, y, colour);
        break;
    case 9:
        chevron(x, y, x + 6, y + 3, x, y + 6, colour);
        break;
    case 10:
        chevron(x + 6, y, x, y + 3, x + 6, y + 6, colour);
        break;
    case 11:
        chevron(x, y + 6, x + 3, y, x + 6, y + 6, colour);
        break;
    case 12:
        chevron(x, y, x + 3, y + 6, x + 6, y, colour);
        break;
    case 15:
        DRAW_fillRectColor(colour, x, y, 6, 6);
        break;
    case 16:
        DRAW_fillRectColor(colour, x, y, 2, 6);
        DRAW_fillRectColor(colour, x + 4, y, 2, 6);
        break;
    case 21:
        GW_FillEllipse(colour, x, y, 8, 8);
        DRAW_fillRectColor(0xFFFFFF, x + 3, y + 2, 1, 4);
        break;
    default:
        // Kinds from 100 on are passed as the arrow's direction character; of these, 107 ('k') and
        // 108 ('l') draw something.
        if (kind >= 100)
            MP_drawArrow(colour, 0, 7, kind, x, y, 7);
        break;
    }
}

void MP_drawSunkenFrame(const char* caption, int32_t x, int32_t y, int32_t w, int32_t h, int32_t captionColour)
{
    if (!hasSurface())
        return;
    if (caption && *caption)
        DRAW_textInBox(captionColour, caption, x + 3, y + 10, w, h, 0);
    // The caption is drawn before this test, so it appears even in a box too small for the frame.
    // Below 3 pixels the ends of the inner lines would cross.
    if (w < 3 || h < 3)
        return;
    const int32_t grey = 0x808080, black = 0x000000, light = 0xC0C0C0, white = 0xFFFFFF;
    GW_DrawLine(x, y, x + w - 2, y, grey);
    GW_DrawLine(x, y, x, y + h - 2, grey);
    GW_DrawLine(x + 1, y + 1, x + w - 3, y + 1, black);
    GW_DrawLine(x + 1, y + 1, x + 1, y + h - 3, black);
    GW_DrawLine(x + 1, y + h - 2, x + w - 2, y + h - 2, light);
    GW_DrawLine(x + w - 2, y + 1, x + w - 2, y + h - 3, light);
    // The white lines run the full length and own the corners they touch; the grey ones stop one
    // pixel short to leave these free. The same split holds between the light and black lines
    // inside.
    GW_DrawLine(x, y + h - 1, x + w - 1, y + h - 1, white);
    GW_DrawLine(x + w - 1, y, x + w - 1, y + h - 1, white);
}

// Code 0 means no alignment rule here; any code not listed gives 0, which changes nothing when
// bits are combined with OR.
int32_t MP_ruleAlignBit(int32_t code)
{
    switch (code) {
    case 6:
        return 4;
    case 7:
        return 1;
    case 8:
        return 2;
    case 30:
        return 8;
    case 76:
        return DRAW_MULTILINE;
    default:
        return 0;
    }
}

void MP_drawRaisedFrame(int32_t x, int32_t y, int32_t w, int32_t h, int32_t outline, int32_t outlineColour)
{
    if (!hasSurface() || w < 3 || h < 3)
        return;
    // The bevel stays one pixel inside the rectangle either way, so without an outline the
    // outermost pixels are not painted.
    if (outline > 0)
        DRAW_rectColor(outlineColour, x, y, w, h);
    const int32_t grey = 0x808080, white = 0xFFFFFF;
    GW_DrawLine(x + 1, y + 1, x + w - 2, y + 1, white);
    GW_DrawLine(x + 1, y + 1, x + 1, y + h - 2, white);
    GW_DrawLine(x + w - 2, y + 2, x + w - 2, y + h - 2, grey);
    GW_DrawLine(x + 2, y + h - 2, x + w - 3, y + h - 2, grey);
}

void MP_rotatePoint(int32_t* px, int32_t* py, int32_t cx, int32_t cy, int32_t clockwise, double r)
{
    // Both distances are taken before *px is overwritten, because the new y needs the old x too.
    // The angle r is in radians.
    const float X = static_cast<float>(*px - cx);
    const double c = std::cos(r);
    const double s = std::sin(r);
    if (clockwise) {
        const float Y = static_cast<float>(*py - cy);
        *px = truncInt(X * c - Y * s + cx);
        *py = truncInt(X * s + Y * c + cy);
    } else {
        // Screen y grows downwards, so turning the sign of y reverses the sense of rotation. A
        // quarter turn about the origin takes (10, 0) to (0, 10) clockwise and to (0, -10) here.
        const float Y = static_cast<float>(cy - *py);
        *px = truncInt(X * c - Y * s + cx);
        *py = truncInt(cy - (X * s + Y * c));
    }
}

int32_t MP_arcPoints(const MP_Arc* arc, int16_t* xs, int16_t* ys)
{
    // The span from angleB to angleA is brought into 1 to 360 degrees: -90 becomes 270, 450
    // becomes 90, and equal angles give a full turn of 360.
    int32_t s = static_cast<int16_t>(static_cast<int64_t>(arc->angleA) - arc->angleB);
    if (s <= 0)
        s = s + 360 * (-s / 360) + 360;
    else if (s > 360)
        s = s - 360 - 360 * ((s - 361) / 360);
    // A full turn has 30 steps of 12 degrees. With the centre and both ends this gives n + 2
    // points, at most 32, which the caller's arrays must hold.
    int32_t n = s * 30 / 360;
    if (n < 1)
        n = 1;
    // The offset is taken off here, and MP_drawArc passes the same dx and dy on to the drawing
    // calls. The rotation centre is used with these shifted coordinates.
    const int32_t left = arc->x - arc->dx;
    const int32_t top = arc->y - arc->dy;
    const int32_t mx = left + (arc->w >> 1);
    const int32_t my = top + (arc->h >> 1);
    const double rx = arc->w / 2;
    const double ry = arc->h / 2;

    int32_t count = 0;
    xs[count] = trunc16(mx);
    ys[count] = trunc16(my);
    count++;
    for (int32_t i = 0; i <= n; i++) {
        // The last point uses angleA itself, so the arc ends exactly there although the steps
        // rarely fit: a span of 90 degrees gives n = 7, points up to 72 degrees and a last step of
        // 18.
        const double degrees = i < n ? static_cast<double>(arc->angleB) + 12.0 * i : arc->angleA;
        const double t = degrees * kPi / 180;
        xs[count] = trunc16(mx + rx * std::cos(t));
        // The minus makes angles run counter-clockwise on a surface whose y grows downwards.
        ys[count] = trunc16(my - ry * std::sin(t));
        count++;
    }
    // The rotation is in degrees. Infinity or NaN is passed over, as its sine and cosine would be
    // NaN and every point would collapse to 0.
    if (arc->rotation != 0.0 && std::isfinite(arc->rotation)) {
        const double r = arc->rotation * 6.283185307179586 / 360;
        for (int32_t i = 0; i < count; i++) {
            int32_t px = xs[i];
            int32_t py = ys[i];
            MP_rotatePoint(&px, &py, arc->cx, arc->cy, arc->clockwise, r);
            xs[i] = trunc16(px);
            ys[i] = trunc16(py);
        }
    }
    return count;
}

void MP_drawArc(const MP_Arc* arc)
{
    if (!hasSurface() || !arc)
        return;
    int16_t xs[MP_ARC_MAX_POINTS];
    int16_t ys[MP_ARC_MAX_POINTS];
    const int32_t count = MP_arcPoints(arc, xs, ys);
    // The fill includes the ellipse's centre as its first point, so a partial arc is filled as a
    // pie slice.
    if (arc->fill)
        GW_FillPolygon(xs, ys, count, arc->dx, arc->dy, static_cast<int32_t>(arc->fillColour));
    if (arc->frame && arc->lineWidth > 0) {
        // End mark 4 outlines the closed slice with both radii. Other values skip the centre at
        // index 0 and draw the curve alone, with the marks at its ends.
        if (arc->endMarks == 4)
            DRAW_polygon(xs, ys, count, arc->dx, arc->dy, static_cast<int32_t>(arc->lineColour), arc->lineStyle,
                         arc->lineWidth);
        else
            DRAW_polyline(xs + 1, ys + 1, count - 1, arc->dx, arc->dy, static_cast<int32_t>(arc->lineColour),
                          arc->lineStyle, arc->lineWidth, arc->endMarks);
    }
}
