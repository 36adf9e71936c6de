// Button painter (IButtonP_).
#include "engine/painters/ibutton.h"

#include "engine/actions/act.h"
#include "engine/input/mh.h"
#include "engine/painters/factory.h"
#include "engine/painters/mpi.h"
#include "engine/teq/teqif.h"
#include "engine/values/cond.h"
#include "engine/values/nm.h"
#include "engine/values/ppo.h"
#include "engine/values/src.h"
#include "engine/values/val.h"
#include "engine/view/vm.h"
#include "graphics/draw.h"
#include "graphics/gw.h"
#include "graphics/img.h"
#include "runtime/cfg_keys.h"
#include "runtime/mem.h"
#include "runtime/str.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Further holding rules with code 79 are ignored once this many have been collected.
#define IBUTTONP_MAX_EXTRA_TEXTS 4

// The shared text buffer of the draws.
char s_shared[MP_TEXT_SIZE];

// What the button's own rules set for one draw.
struct ButtonRules {
    // The fields that name a rule hold an index into the record's repaints, with -1 for none
    // because 0 is a valid index. When several rules of one code hold, the last one wins, since
    // the pass goes through them in order.
    int32_t textRule;       // last holding 1
    uint32_t align;         // DRAW_textInBox flags
    // 0 draws at natural size, or fitted to the box on a scaled page; 1 fits the box with the
    // proportions kept; 2 stretches to the whole box.
    int32_t imageMode;      // 9
    int32_t clockwise;      // 31
    FontEntry* font;        // 42
    int32_t threeD;         // 44
    int32_t rotationRule;   // 56
    // The slots follow the order 65, 66, 63, 64 and not the numeric order, because
    // MP_getCenterPoint receives the array as it stands.
    int32_t centreRule[4];  // 65, 66, 63, 64
    int32_t textColourRule; // 62
    int32_t formatRule;     // 67
    int32_t transparent;    // 68 held
    int32_t pressMark;      // 70
    int32_t pressedRule;    // 77
    int32_t disabledRule;   // 78
    int32_t extra[IBUTTONP_MAX_EXTRA_TEXTS]; // 79
    int32_t extraCount;
    int32_t tagRule;        // 80
    int32_t unitRule;       // 83
    int32_t recordKind;     // painter kind of the record
};

// Sets the state that holds before any rule is seen. It has to run before each repaint pass,
// because buttonRules only adds to the struct and does not clear earlier results.
void initRules(ButtonRules* r, int32_t recordKind)
{
    std::memset(r, 0, sizeof *r);
    r->textRule = r->rotationRule = r->textColourRule = r->formatRule = -1;
    r->pressedRule = r->disabledRule = r->tagRule = r->unitRule = -1;
    for (int32_t& i : r->centreRule)
        i = -1;
    r->recordKind = recordKind;
    // Pages with an editor version up to 99 start with the 3-D look and a preset alignment. Rules
    // can still add alignment bits, and a code 44 rule that does not hold takes the 3-D look away
    // again for kinds below 8.
    if (TeqIF_state()->editorVersion <= 99) {
        r->threeD = 1;
        r->align = 5;
    }
}

// Callback of MP_repaintPass. It mostly notes rule indexes and leaves reading the values to
// drawButton, so that texts are built only for the rules that end up being shown.
void buttonRules(MP_PassState* pass, const RepaintRecord* rule, int32_t index, int32_t holds, void* own)
{
    auto* r = static_cast<ButtonRules*>(own);
    // Code 44 is handled before the test of holds because it also acts when its condition fails:
    // it then switches 3-D off, but for record kinds of 8 and above the earlier setting stays.
    if (rule->code == 44) {
        if (holds)
            r->threeD = 1;
        else if (r->recordKind < 8)
            r->threeD = 0;
        return;
    }
    if (!holds)
        return;
    const char* text = nullptr;
    switch (rule->code) {
    case MP_RULE_TEXT:
        r->textRule = index;
        break;
    case 9:
        text = MP_ruleText(rule);
        // A rule without a value text means stretching. A text that is no number gives 0 through
        // MP_atoi, which is the natural-size mode.
        r->imageMode = (text && *text) ? MP_atoi(text) : 2;
        break;
    case 31:
        r->clockwise = 1;
        break;
    case 42:
        // A font that cannot be found leaves the earlier choice in place; drawText falls back to
        // the object's own font when none was set.
        if (FontEntry* f = OB_GetParamFont(&rule->value))
            r->font = f;
        break;
    case MP_RULE_POS_W:
    case MP_RULE_POS_H:
        // A button whose size is changed by a rule takes its image along, fitted with its
        // proportions, unless stretching was already chosen. A later code 9 rule replaces this
        // choice, so the order of the rules matters.
        if (r->imageMode != 2)
            r->imageMode = 1;
        break;
    case 56:
        r->rotationRule = index;
        break;
    case 62:
        r->textColourRule = index;
        break;
    case 63:
        r->centreRule[2] = index;
        break;
    case 64:
        r->centreRule[3] = index;
        break;
    case 65:
        r->centreRule[0] = index;
        break;
    case 66:
        r->centreRule[1] = index;
        break;
    case 67:
        r->formatRule = index;
        break;
    case 68:
        r->transparent = 1;
        // This takes effect outside the struct at once, so every way out of drawButton after the
        // pass has to set the override back to -1, or the key would carry over to other images.
        MPI_setColourKeyOverride(static_cast<int32_t>(OB_GetParamColor(&rule->value)));
        break;
    case 70:
        r->pressMark = 1;
        break;
    case 77:
        r->pressedRule = index;
        break;
    case 78:
        r->disabledRule = index;
        break;
    case 79:
        if (r->extraCount < IBUTTONP_MAX_EXTRA_TEXTS)
            r->extra[r->extraCount++] = index;
        break;
    case 80:
        r->tagRule = index;
        break;
    case 83:
        r->unitRule = index;
        break;
    default:
        // Alignment bits add up over all holding rules; codes that are not alignment codes
        // contribute 0 and so change nothing.
        r->align |= MP_ruleAlignBit(rule->code);
        break;
    }
    (void)pass;
}

// Null for an id outside the table, which lets IButtonP_notify hand such events to the default
// handling. The cast relies on the header being the first member of the button object.
IButtonP_Object* objectOf(int16_t id)
{
    if (id < 0 || id >= OB_MAX_OBJECTS)
        return nullptr;
    return reinterpret_cast<IButtonP_Object*>(OB_table()->objects[id]);
}

// A full redraw suppresses the focus look even when the object has the focus.
int focusShown(const PageObject* h)
{
    return h->focused && g_cfg.show_selection && !g_cfg.full_redraw;
}

// Accepts the -1 of an unset rule and answers null, so callers can pass rule indexes on without
// testing them first.
const char* ruleTextAt(const PainterRecord* record, int32_t index)
{
    if (index < 0 || index >= record->repaintCount)
        return nullptr;
    return MP_ruleText(&record->repaints[index]);
}

int isPasswordKind(int32_t kind)
{
    return kind == OB_KIND_PASSWORDPPO || kind == OB_KIND_PASSWORDCONTAINER;
}

// Appends " unit" to a text buffer of MP_TEXT_SIZE bytes, within its bound.
void appendUnit(char* buffer, const char* unit)
{
    if (!unit || !*unit)
        return;
    const size_t n = std::strlen(buffer);
    // The blank and a closing NUL need two bytes. With n characters in use, MP_TEXT_SIZE - n - 1
    // bytes remain behind the blank for the unit and its NUL; a longer unit is cut off.
    if (n + 1 >= MP_TEXT_SIZE)
        return;
    buffer[n] = ' ';
    STR_copyMax(unit, static_cast<int>(MP_TEXT_SIZE - n - 1), buffer + n + 1);
}

// ---- Drag actions ----

// Operand i of a drag action as text (empty when missing).
void operandText(const ActionRecord* action, int32_t i, char* buffer)
{
    buffer[0] = '\0';
    if (!action || i >= action->extraCount || !action->extras)
        return;
    const VarRef* ref = &action->extras[i];
    // Colour and font operands have no text form, so they count as missing and leave the buffer
    // empty.
    if (ref->kind == OB_KIND_COLOR || ref->kind == OB_KIND_FONT || !ref->name)
        return;
    SRC_read(ref->name, ref->kind, buffer);
}

// Missing or unreadable text counts as 0. The result can still be infinite or NaN if the text says
// so, which is why callers test it with isfinite before calculating.
double textToReal(const char* text)
{
    double v = 0.0;
    if (!text || !*text)
        return 0.0;
    if (TXT_parseDouble(text, &v) != 0) {
        // A number followed by other characters counts by its leading part, as scanf reads it.
        char* end = nullptr;
        v = std::strtod(text, &end);
        if (end == text)
            v = 0.0;
    }
    return v;
}

// The two ends of a slider: lowValue belongs to lowOffset and highValue to highOffset. Offsets are
// pixels from the button's rectangle as the repaint pass leaves it.
struct DragLimits {
    double lowValue, highValue;
    // Bit 0 marks the horizontal axis (read in findDragActions), bit 1 asks for whole numbers
    // (used in MP_offsetToValue).
    int32_t flags;
    int32_t lowOffset, highOffset;
};

// Reads operands 0 to 4 in the order low value, high value, flags, low offset, high offset. They
// are evaluated anew at each call, so limits taken from variables may change while the page is
// shown.
void readLimits(const ActionRecord* action, DragLimits* l)
{
    char text[MP_TEXT_SIZE];
    operandText(action, 0, text);
    l->lowValue = textToReal(text);
    operandText(action, 1, text);
    l->highValue = textToReal(text);
    operandText(action, 2, text);
    // Base 0 accepts decimal, octal and hexadecimal notation, so "0x3" gives 3 and sets both flag
    // bits.
    l->flags = static_cast<int32_t>(std::strtol(text, nullptr, 0));
    operandText(action, 3, text);
    l->lowOffset = MP_atoi(text);
    operandText(action, 4, text);
    l->highOffset = MP_atoi(text);
}

// Limits before converting, since a double outside the range of the target type has no defined
// conversion. The fraction is dropped towards zero: -3.9 gives -3, 40000 gives 32767, and NaN
// gives 0.
int16_t sat16(double v)
{
    if (!(v == v))
        return 0;
    if (v >= 32767.0)
        return 32767;
    if (v <= -32768.0)
        return -32768;
    return static_cast<int16_t>(v);
}

// Callers add in 64 bits and limit here, so a sum such as 32000 + 2000 ends at 32767 instead of
// wrapping to a negative position.
int16_t sat16i(int64_t v)
{
    if (v > 32767)
        return 32767;
    if (v < -32768)
        return -32768;
    return static_cast<int16_t>(v);
}

// "%lG" without the locale: six significant digits, upper-case exponent and INF/NAN.
void formatG(double v, char* out, size_t size)
{
    char text[64];
    // to_chars writes no terminator, so one byte of the buffer is held back for it. As an example,
    // 1234567 becomes 1.23457e+06 here and 1.23457E+06 after the loop.
    std::to_chars_result r = std::to_chars(text, text + sizeof text - 1, v, std::chars_format::general, 6);
    *r.ptr = '\0';
    for (char* p = text; *p; p++)
        if (*p >= 'a' && *p <= 'z')
            *p = static_cast<char>(*p - 'a' + 'A');
    STR_copyMax(text, static_cast<int>(size), out);
}

// ---- Images ----

void drawImage(IButtonP_Object* o, const ButtonRules* r, const char* valueName, int32_t x, int32_t y, int32_t w,
               int32_t h)
{
    const char* name = NM_expandName(valueName);
    if (!name || !*name)
        return;
    int16_t iw = 0;
    int16_t ih = 0;
    const int32_t scaled = TeqIF_isScaled(0);
    // An image whose size cannot be found counts as 0 x 0, for which IButtonP_imageTarget leaves
    // the full box as the target.
    if (!MPI_imageSize(name, &iw, &ih))
        iw = ih = 0;
    int32_t tw = w;
    int32_t th = h;
    int32_t stretch = 0;
    IButtonP_imageTarget(r->imageMode, scaled, iw, ih, VM_view()->displayFactorX, VM_view()->displayFactorY, w, h,
                         &tw, &th, &stretch);
    double angle = 0.0;
    if (r->rotationRule >= 0) {
        angle = textToReal(ruleTextAt(&o->record, r->rotationRule));
        if (!std::isfinite(angle))
            angle = 0.0;
    }
    // Unrotated images go through the path that tries alternatives; a missing, unreadable or
    // non-finite angle ends up here as well.
    if (angle == 0.0) {
        MPI_imageAlternatives(x, y, tw, th, stretch, name);
        return;
    }
    // How far the button now stands from its saved rectangle, through position rules, dragging or
    // a turned-round negative size; the centre of rotation has to move with it.
    const int32_t sx = x - o->record.savedX;
    const int32_t sy = y - o->record.savedY;
    int32_t cx = 0;
    int32_t cy = 0;
    MP_getCenterPoint(&o->record, r->centreRule, sx, sy, &cx, &cy);
    cx += sx;
    cy += sy;
    if (r->clockwise)
        angle = -angle;
    IMG_drawImage(name, x, y, tw, th, stretch, cx, cy, angle);
}

// ---- Drawing ----

struct DrawContext {
    IButtonP_Object* o;
    const ButtonRules* r;
    const MP_PassState* pass;
    // The rectangle after position rules and dragging, with negative sizes turned round, so w and
    // h are positive whenever something is drawn.
    int32_t x, y, w, h;
    uint32_t textColour;
    int32_t pressed;
    int32_t forced;
};

void drawText(const DrawContext* c, const char* text)
{
    if (!text || !*text)
        return;
    // The text keeps clear of the frame line on both sides, plus one pixel for the 3-D edge. With
    // line width 2 and 3-D on, i is 3, and a button 100 wide leaves 94 for the text.
    const int32_t i = c->pass->lineWidth + (c->r->threeD ? 1 : 0);
    // A pressed button shows its text one pixel to the lower right. Without a fill, a forced draw
    // or a pressed text rule the text stays where it is, as the old text may still be visible
    // beneath it.
    const int32_t off = (c->pressed && (c->pass->fill || c->forced || c->o->pressedTextRule >= 0)) ? 1 : 0;
    const FontEntry* font = c->r->font ? c->r->font : c->o->header.font;
    DRAW_selectFont(font);
    DRAW_textInBox(static_cast<int32_t>(c->textColour), text, c->x + i + off, c->y + i + off, c->w - 2 * i,
                   c->h - 2 * i, c->r->align);
}

// One text rule's text or image: the value kind FILE names an image, other kinds are built texts.
void drawEntry(const DrawContext* c, const RepaintRecord* rule, const char* text)
{
    if (rule->value.kind == OB_KIND_FILE)
        drawImage(c->o, c->r, text, c->x, c->y, c->w, c->h);
    else
        drawText(c, text);
}

// For an image rule the buffer receives the bare name, which drawImage expands later; other kinds
// receive the finished text. Comparing this buffer with the last one therefore detects a changed
// image name too.
void buildRuleText(IButtonP_Object* o, const ButtonRules* r, const RepaintRecord* rule, char* buffer)
{
    buffer[0] = '\0';
    if (rule->value.kind == OB_KIND_FILE) {
        if (rule->value.name)
            STR_copyMax(rule->value.name, MP_TEXT_SIZE, buffer);
        return;
    }
    // Null and an empty unit differ: without a code 83 rule the null lets MP_buildButtonText use
    // the value's own unit, while a holding rule without text passes "" and so suppresses the
    // unit.
    MP_buildButtonText(rule, ruleTextAt(&o->record, r->tagRule), ruleTextAt(&o->record, r->formatRule),
                       r->unitRule >= 0 ? (ruleTextAt(&o->record, r->unitRule) ? ruleTextAt(&o->record, r->unitRule)
                                                                                  : "")
                                        : nullptr,
                       buffer);
}

// Serves both draws and updates: the rules, the position and the text are worked out each time,
// but the button is painted only when forced or when its state or text has changed.
void drawButton(IButtonP_Object* o, int32_t forced)
{
    PageObject* h = &o->header;
    PainterRecord* record = &o->record;
    s_shared[0] = '\0';
    o->extraTextRule = -1;
    ButtonRules r;
    initRules(&r, h->painterKind);
    const uint16_t previousState = record->repaintState;
    // The two top bits hold the pressed and focus marks of the last draw. They are removed before
    // the pass, which compares its rule pattern with this field and would otherwise see a change
    // on each update of a pressed or focused button.
    record->repaintState = static_cast<uint16_t>(previousState & 0x3FFF);
    MP_PassState pass;
    MP_repaintPass(h, record, forced, MP_SHIFT_LIMIT_BUTTON, MP_PASS_POSITION | MP_PASS_OWN_POSITION, buttonRules,
                   &r, &pass);
    if (pass.hidden) {
        if (r.transparent)
            MPI_setColourKeyOverride(-1);
        return;
    }
    const uint16_t pattern = record->repaintState;

    // The knob follows its drag or its value.
    if (o->dragActionX || o->dragActionY) {
        // While the button is held, and for a few draws after it is let go, the offsets stay as
        // the drag left them, so that the knob does not jump back before the written value can be
        // read again. At other times the offset follows the value. Adding it on each draw does not
        // accumulate, because the pass restores the rectangle from the saved one first.
        if (MH_capturedId() == h->id || o->settleCount > 0) {
            if (o->dragActionX)
                h->x = sat16i(static_cast<int64_t>(h->x) + o->dragOffsetX);
            if (o->dragActionY)
                h->y = sat16i(static_cast<int64_t>(h->y) + o->dragOffsetY);
            if (o->settleCount > 0)
                o->settleCount--;
        } else {
            if (o->dragActionX) {
                o->dragOffsetX = MP_valueToOffset(o->dragActionX, o->dragOffsetX);
                h->x = sat16i(static_cast<int64_t>(h->x) + o->dragOffsetX);
            }
            if (o->dragActionY) {
                o->dragOffsetY = MP_valueToOffset(o->dragActionY, o->dragOffsetY);
                h->y = sat16i(static_cast<int64_t>(h->y) + o->dragOffsetY);
            }
        }
    }

    DrawContext c{};
    c.o = o;
    c.r = &r;
    c.pass = &pass;
    c.textColour = r.textColourRule >= 0 ? OB_GetParamColor(&record->repaints[r.textColourRule].value)
                                         : pass.lineColour;
    if (r.threeD)
        h->flags = static_cast<uint8_t>(h->flags | IBUTTONP_FLAG_3D);
    else
        h->flags = static_cast<uint8_t>(h->flags & ~IBUTTONP_FLAG_3D);
    c.x = h->x;
    c.y = h->y;
    c.w = h->w;
    c.h = h->h;
    // With no area there is nothing to paint, but a colour key set by the rules still has to be
    // taken back.
    if (c.w == 0 || c.h == 0) {
        if (r.transparent)
            MPI_setColourKeyOverride(-1);
        return;
    }
    // A negative size means that the rectangle extends to the left of x or above y: x = 100 with w
    // = -30 becomes x = 70 with w = 30. The object itself keeps its values.
    if (c.w < 0) {
        c.x += c.w;
        c.w = -c.w;
    }
    if (c.h < 0) {
        c.y += c.h;
        c.h = -c.h;
    }
    c.pressed = (h->flags & IBUTTONP_FLAG_PRESSED) ? 1 : 0;
    const int32_t focused = focusShown(h);
    // Adds the pressed mark 0x8000 and the focus mark 0x4000 to the rule pattern. Any difference
    // from the state of the last draw, such as a lost focus, then forces a repaint that removes
    // the old look.
    uint16_t state = pattern;
    if (c.pressed)
        state = static_cast<uint16_t>(state | 0x8000);
    if (g_cfg.show_selection && !g_cfg.full_redraw) {
        if (h->focused)
            state = static_cast<uint16_t>(state | 0x4000);
        else
            state = static_cast<uint16_t>(state & ~0x4000);
    }
    if (state != previousState)
        pass.forced = 1;
    record->repaintState = state;
    c.forced = pass.forced;

    // Which text rule is shown.
    int32_t textRule = r.textRule;
    int32_t special = 0;
    if (r.pressedRule >= 0) {
        // Stays set for later draws even if the rule stops holding. drawText, release and the XOR
        // frame below read it to tell whether the button has a pressed text of its own.
        o->pressedTextRule = static_cast<int16_t>(r.pressedRule);
        if (c.pressed) {
            textRule = r.pressedRule;
            special = 1;
        }
    }
    // Tested after the pressed rule, so a blocked button shows its disabled text even while it is
    // held down.
    if (r.disabledRule >= 0 && ACT_isBlocked(h, record->actionCount, record->actions)) {
        textRule = r.disabledRule;
        special = 1;
    }
    if (textRule >= 0)
        buildRuleText(o, &r, &record->repaints[textRule], s_shared);

    // An update of an unchanged button stops short of painting here, which keeps frequent updates
    // cheap.
    if (c.forced || std::strncmp(s_shared, o->text, MP_TEXT_SIZE) != 0) {
        if (pass.fill) {
            // The fill leaves room for a solid frame, or for the line width when a rule asks for
            // it: 80 wide with line width 2 gives a fill 76 wide. Dashed and dotted frames get the
            // fill beneath their gaps.
            const int32_t inset =
                (pass.inset || (pass.frame && pass.lineStyle == 0)) ? pass.lineWidth : 0;
            const uint32_t fillColour = focused ? 0x00CC00u : pass.fillColour;
            DRAW_fillRectColor(static_cast<int32_t>(fillColour), c.x + inset, c.y + inset, c.w - 2 * inset,
                               c.h - 2 * inset);
        }
        const char* format = ruleTextAt(record, r.formatRule);
        if (textRule >= 0 && !(h->flags & IBUTTONP_FLAG_CONSTANT))
            STR_copyMax(s_shared, MP_TEXT_SIZE, o->text);
        // The text just built is used for pressed and disabled rules and for formats with %t,
        // because a button marked constant does not copy new text into o->text and would show its
        // stored text instead.
        const char* shown = (special || (format && std::strstr(format, "%t"))) ? s_shared : o->text;
        if (textRule >= 0) {
            char mainText[MP_TEXT_SIZE];
            STR_copyMax(shown, MP_TEXT_SIZE, mainText);
            drawEntry(&c, &record->repaints[textRule], mainText);
            for (int32_t e = 0; e < r.extraCount; e++) {
                const RepaintRecord* rule = &record->repaints[r.extra[e]];
                // Names the rule whose text is being drawn for the length of the loop; it is set
                // back to -1 afterwards, so outside a draw no extra text counts as current.
                if (rule->value.kind != OB_KIND_FILE)
                    o->extraTextRule = static_cast<int16_t>(r.extra[e]);
                buildRuleText(o, &r, rule, s_shared);
                drawEntry(&c, rule, s_shared);
            }
            o->extraTextRule = -1;
        }
        int32_t raised = r.threeD;
        if (pass.frame && pass.lineWidth > 0 && pass.lineStyle != 8)
            DRAW_styledRect(pass.lineStyle, pass.lineWidth, c.x, c.y, c.w, c.h,
                            static_cast<int32_t>(pass.lineColour));
        // Without a frame, kinds below 8 lose the raised edge although 3-D is on; higher kinds
        // keep it.
        if (!pass.frame && h->painterKind < 8)
            raised = 0;
        if (raised) {
            // The raised edge moves in by one pixel less than the line width: with width 3 it
            // starts 2 pixels inside and is 4 pixels narrower than the button. A width of 0 leaves
            // it at the outer rectangle.
            const int32_t v = pass.lineWidth > 0 ? pass.lineWidth - 1 : pass.lineWidth;
            MP_drawRaisedFrame(c.x + v, c.y + v, c.w - 2 * v, c.h - 2 * v, 0, 0);
        }
        const int32_t lw = pass.lineWidth;
        // The inverted frame marks a press when the button has no pressed text rule. A code 70
        // rule shows it even when the button is not held.
        if (o->pressedTextRule == -1 && lw > 0 && (c.pressed || r.pressMark) && GW_state()->drawDc)
            GW_DrawXorFrame(GW_state()->drawDc, c.x + lw, c.y + lw, c.w - 2 * lw, c.h - 2 * lw);
    }
    if (r.transparent)
        MPI_setColourKeyOverride(-1);
    // Stands outside the repaint test, so the dotted focus frame is drawn on every call while the
    // focus is shown.
    if (focused)
        DRAW_styledRect(2, 1, c.x + 3, c.y + 3, c.w - 6, c.h - 6, static_cast<int32_t>(pass.lineColour));
}

// ---- Events ----

int16_t press(IButtonP_Object* o, int32_t keyPress, const void* data)
{
    PageObject* h = &o->header;
    // A press without a point counts as a miss, just as one outside the rectangle does.
    if (!data || !OB_PointInRect(h, static_cast<const OB_Point*>(data)))
        return -1;
    int32_t conditionalOnly = 0;
    if (!MP_hasActiveAction(&o->record, h, 0, &conditionalOnly))
        return -1;
    // The press is accepted, but the button neither takes the pressed look nor runs its press
    // actions.
    if (conditionalOnly)
        return h->id;
    h->flags = static_cast<uint8_t>(h->flags | IBUTTONP_FLAG_PRESSED);
    // The pressed look is drawn and flushed to the screen before the actions run, since these may
    // take a while or replace the page.
    if (!keyPress) {
        drawButton(o, 0);
        GW_Rect rect{h->x, h->y, h->w, h->h};
        GW_FlushRect(&rect);
    }
    // The id is kept beforehand because the actions may close the page and free the button; after
    // them neither o nor h is touched.
    const int16_t id = h->id;
    const int32_t n = MP_runClickActions(&o->record, h, MP_TRIGGER_PRESS);
    for (int32_t i = 0; i < n; i++)
        MH_countDragMove();
    return id;
}

// False once the button's actions closed the dialog or page that held it: its memory went with the
// objects cut back, so nothing of it may be touched any more.
bool stillLoaded(const PageObject* h, int16_t id)
{
    // An id below the count is not enough, because a new page may have put another object into the
    // same slot; hence the comparison of the pointer.
    const ObjectTable* t = OB_table();
    return id >= 0 && id < t->count && t->objects[id] == h;
}

int16_t release(IButtonP_Object* o, const void* data)
{
    PageObject* h = &o->header;
    int16_t result = -1;
    const int16_t id = h->id;
    const bool inside = data && OB_PointInRect(h, static_cast<const OB_Point*>(data));
    // The button that holds the capture runs its release actions even when the pointer has left
    // it; any other button needs the point inside.
    if (MH_capturedId() == id || inside) {
        result = MP_runClickActions(&o->record, h, MP_TRIGGER_RELEASE) > 0 ? id : -1;
        if (!stillLoaded(h, id))
            return result;
    }
    h->flags = static_cast<uint8_t>(h->flags & ~IBUTTONP_FLAG_PRESSED);
    // A button with its own pressed text asks for a full redraw starting at itself, so that the
    // normal text or image replaces the pressed one.
    if (o->pressedTextRule >= 0) {
        VM_view()->redrawFrom = h->id;
        VM_requestRedraw(VM_REDRAW_FULL);
    }
    return result;
}

// Turns the pointer's movement into new offsets and writes the matching values to the drag
// targets. Only axes found valid when the capture began take part.
int16_t drag(IButtonP_Object* o, const MH_CaptureRecord* capture)
{
    if (!capture)
        return 0;
    int16_t result = 0;
    if (o->dragActionX && (o->validAxes & 1) && capture->dx != 0) {
        // The movement is counted from where the drag started, so steps do not add up: with a
        // start of 20, movements of 15 and then 18 give offsets 35 and 38.
        o->dragOffsetX = sat16i(static_cast<int64_t>(o->dragStartX) + capture->dx);
        result = static_cast<int16_t>(MP_offsetToValue(o->dragActionX, o->dragOffsetX));
    }
    if (o->dragActionY && (o->validAxes & 2) && capture->dy != 0) {
        o->dragOffsetY = sat16i(static_cast<int64_t>(o->dragStartY) + capture->dy);
        result = static_cast<int16_t>(MP_offsetToValue(o->dragActionY, o->dragOffsetY));
    }
    return result;
}

int16_t dragQuery(IButtonP_Object* o, const void* data)
{
    PageObject* h = &o->header;
    if (!data || !OB_PointInRect(h, static_cast<const OB_Point*>(data)))
        return 0;
    // One drag action with a true condition is enough, but the button must also have an active
    // action before it answers yes.
    const bool action = (o->dragActionX && COND_evaluate(&o->dragActionX->condition)) ||
                        (o->dragActionY && COND_evaluate(&o->dragActionY->condition));
    if (!action)
        return 0;
    return MP_hasActiveAction(&o->record, h, 0, nullptr) ? 1 : 0;
}

// Sorts the capture actions by axis; if several serve the same axis, the last one is used. The
// pointers lead into the record's action array, so that array must stay in place as long as the
// button exists.
void findDragActions(IButtonP_Object* o)
{
    for (uint16_t i = 0; i < o->record.actionCount; i++) {
        ActionRecord* a = &o->record.actions[i];
        if (a->type != MP_ACTION_CAPTURE)
            continue;
        char text[MP_TEXT_SIZE];
        operandText(a, 2, text);
        if (std::strtol(text, nullptr, 0) & 1)
            o->dragActionX = a;
        else
            o->dragActionY = a;
        // Registers the variable that the drag will write to, as it may not be named anywhere else
        // on the page.
        if ((a->target.kind == OB_KIND_PPO || a->target.kind == OB_KIND_PASSWORDPPO) && a->target.name)
            PPO_register(a->target.name);
    }
}

// Clears the drag actions, so it has to run before findDragActions. The value -1 means that no
// text rule is selected.
void initButton(IButtonP_Object* o)
{
    o->pressedTextRule = -1;
    o->extraTextRule = -1;
    o->dragOffsetX = o->dragOffsetY = 0;
    o->dragActionX = o->dragActionY = nullptr;
    o->settleCount = 0;
    o->validAxes = 0;
    o->header.notify = IButtonP_notify;
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Loading and creation

void IButtonP_load(PageObject* pageTemplate, int32_t stream)
{
    int16_t id = -1;
    auto* o = reinterpret_cast<IButtonP_Object*>(
        MP_newObject(pageTemplate, sizeof(IButtonP_Object), IButtonP_notify, &id));
    if (!o)
        return;
    // The rest of the element goes straight into the new object. From here on a failure has to go
    // through MP_dropObject, so that no half-built button stays in the object table.
    const int rc = MP_loadMPainter(stream, &o->record, &o->header);
    if (rc != 0) {
        MP_dropObject(id, rc);
        return;
    }
    MP_saveRect(&o->record, &o->header);
    initButton(o);
    int32_t constant = 0;
    o->text = MP_newTextBuffer(&o->record, &constant);
    if (!o->text) {
        MP_dropObject(id, -2);
        return;
    }
    if (constant)
        o->header.flags = static_cast<uint8_t>(o->header.flags | IBUTTONP_FLAG_CONSTANT);
    else
        o->header.flags = static_cast<uint8_t>(o->header.flags & ~IBUTTONP_FLAG_CONSTANT);
    findDragActions(o);
}

IButtonP_Object* IButtonP_create(int16_t x, int16_t y, int16_t w, int16_t h, int32_t frame, int32_t actionType,
                                 int32_t targetKind, int32_t sourceKind, const char* sourceText,
                                 int32_t repaintKind, const char* repaintText)
{
    int16_t id = -1;
    auto* o = reinterpret_cast<IButtonP_Object*>(OB_LoadObj(sizeof(IButtonP_Object), &id));
    if (!o)
        return nullptr;
    o->text = static_cast<char*>(MU_alloc(MP_TEXT_SIZE));
    if (!o->text) {
        OB_RemoveObj(id);
        return nullptr;
    }
    o->header.x = x;
    o->header.y = y;
    o->header.w = w;
    o->header.h = h;
    initButton(o);
    // The constant mark is cleared, so that drawButton stores each newly built text. Drag actions
    // are not looked up for buttons created this way.
    uint8_t flags = static_cast<uint8_t>(o->header.flags & ~(OB_FLAG_FRAME | IBUTTONP_FLAG_CONSTANT));
    if (frame)
        flags = static_cast<uint8_t>(flags | OB_FLAG_FRAME);
    o->header.flags = flags;
    if (!MP_buildMPainter(&o->record, 1, actionType, targetKind, sourceKind, sourceText, 1, repaintKind,
                          repaintText)) {
        OB_RemoveObj(id);
        return nullptr;
    }
    MP_saveRect(&o->record, &o->header);
    return o;
}

// ---------------------------------------------------------------------------------------------------
// Texts

void MP_buildButtonText(const RepaintRecord* rule, const char* tag, const char* format, const char* unit,
                        char* buffer)
{
    buffer[0] = '\0';
    if (!rule || rule->value.kind == OB_KIND_COLOR || rule->value.kind == OB_KIND_FONT)
        return;
    const int32_t kind = rule->value.kind;
    if (rule->value.name)
        SRC_read(rule->value.name, kind, buffer);
    if (tag) {
        VAL_applyFormatTag(tag, buffer);
        // The boolean tag needs this second step, which acts on what the format tag left in the
        // buffer.
        if (std::strcmp(tag, "cds_boolean") == 0)
            MPI_boolText(buffer);
    }
    // The mask has a fixed length and so does not give away how long the password is. It comes
    // before the format and the unit, which are therefore applied to the asterisks.
    if (isPasswordKind(kind))
        STR_copyMax("****", MP_TEXT_SIZE, buffer);
    if (format)
        VAL_formatText(format, buffer, buffer);
    if (!unit)
        unit = MPI_unitOf(&rule->value);
    appendUnit(buffer, unit);
}

void IButtonP_imageTarget(int32_t mode, int32_t scaled, int32_t iw, int32_t ih, double fx, double fy, int32_t w,
                          int32_t h, int32_t* tw, int32_t* th, int32_t* stretch)
{
    *tw = w;
    *th = h;
    *stretch = 0;
    // Fits the image into the box by using the smaller of the two ratios. An image of 200 x 100 in
    // a box of 100 x 100 has ratios 0.5 and 1, so the width stays 100 and the height becomes 50.
    if (mode == 1 || (mode == 0 && scaled)) {
        double fw = iw;
        double fh = ih;
        if (scaled) {
            fw *= fx;
            fh *= fy;
        }
        // An image of unknown size would cause a division by zero; it fills the whole box instead.
        if (fw != 0.0 && fh != 0.0) {
            const double rw = w / fw;
            const double rh = h / fh;
            if (std::fabs(rh) > std::fabs(rw))
                *th = sat16(fh * rw);
            else
                *tw = sat16(fw * rh);
        }
        *stretch = 1;
    } else if (mode == 2) {
        *stretch = 1;
    } else if (iw > 0 && ih > 0) {
        *tw = iw;
        *th = ih;
    }
}

// ---------------------------------------------------------------------------------------------------
// Slider

int MP_isDragActionValid(const ActionRecord* action)
{
    // All five operands must give a text, because an empty one would pass for 0 in readLimits and
    // produce a false limit.
    if (!action || action->extraCount < 5 || !action->extras)
        return 0;
    char text[MP_TEXT_SIZE];
    for (int32_t i = 0; i < 5; i++) {
        operandText(action, i, text);
        if (!text[0])
            return 0;
    }
    return 1;
}

int16_t MP_valueToOffset(const ActionRecord* action, int16_t current)
{
    if (!action)
        return current;
    DragLimits l;
    readLimits(action, &l);
    char text[MP_TEXT_SIZE] = "";
    if (action->target.name && action->target.kind != OB_KIND_COLOR && action->target.kind != OB_KIND_FONT)
        SRC_read(action->target.name, action->target.kind, text);
    const double v = textToReal(text);
    // A value or limit that is not finite leaves the knob where it is.
    if (!std::isfinite(v) || !std::isfinite(l.lowValue) || !std::isfinite(l.highValue))
        return current;
    if (l.lowValue == l.highValue)
        return current;
    // The low value may be larger than the high one, for a slider that runs backwards. Either way,
    // values beyond an end stop at the offset of that end.
    if (l.lowValue < l.highValue) {
        if (v <= l.lowValue)
            return sat16i(l.lowOffset);
        if (v >= l.highValue)
            return sat16i(l.highOffset);
    } else {
        if (v <= l.highValue)
            return sat16i(l.highOffset);
        if (v >= l.lowValue)
            return sat16i(l.lowOffset);
    }
    if (l.lowOffset == l.highOffset)
        return sat16i(l.lowOffset);
    const double span = static_cast<double>(l.highOffset) - l.lowOffset;
    // Calculates the value that the present offset stands for. If it equals the target's value the
    // offset is kept, since calculating it again could lose a pixel through rounding and
    // truncation.
    const double back = l.lowValue + (current - l.lowOffset) * (l.highValue - l.lowValue) / span;
    if (back == v)
        return current;
    // Linear interpolation, cut to whole pixels: values 0 to 100 over offsets 0 to 10 put 37 at
    // 3.7, which becomes 3.
    return sat16(l.lowOffset + (v - l.lowValue) * span / (l.highValue - l.lowValue));
}

// The reverse of MP_valueToOffset: limits the offset, interpolates the value and writes it to the
// action's target. Returns 1 when a value was written and 0 otherwise.
int MP_offsetToValue(const ActionRecord* action, int32_t offset)
{
    if (!action)
        return 0;
    DragLimits l;
    readLimits(action, &l);
    if (offset < l.lowOffset)
        offset = l.lowOffset;
    if (offset > l.highOffset)
        offset = l.highOffset;
    // Equal offsets give no scale to calculate with and would divide by zero.
    if (l.lowOffset == l.highOffset)
        return 0;
    // With values 0 to 50 over offsets 0 to 200, an offset of 60 gives 60 * 50 / 200 = 15.
    const double value = l.lowValue + (static_cast<double>(offset) - l.lowOffset) * (l.highValue - l.lowValue) /
                                          (static_cast<double>(l.highOffset) - l.lowOffset);
    if (!std::isfinite(value))
        return 0;
    char text[64];
    if (l.flags & 2) {
        // Rounds halves upwards, so 2.5 gives 3 and -2.5 gives -2. The limits are tested on the
        // double, because converting one outside the 32-bit range is undefined.
        const double r = std::floor(value + 0.5);
        const int32_t n = r >= 2147483647.0 ? INT32_MAX : r <= -2147483648.0 ? INT32_MIN : static_cast<int32_t>(r);
        std::to_chars_result res = std::to_chars(text, text + sizeof text - 1, n);
        *res.ptr = '\0';
    } else {
        formatG(value, text, sizeof text);
    }
    const int32_t kind = action->target.kind;
    if (kind < 1 || kind > 14 || !action->target.name)
        return 0;
    SRC_writeTarget(kind, action->target.name, text);
    if (kind == OB_KIND_PPO || kind == OB_KIND_PASSWORDPPO) {
        // For these kinds a redraw is requested only if MPI_setPpoValue returns non-zero; other
        // targets request one after each write.
        if (MPI_setPpoValue(action->target.name, text))
            VM_requestRedraw(VM_REDRAW_FULL2);
    } else {
        VM_requestRedraw(VM_REDRAW_FULL2);
    }
    return 1;
}

// ---------------------------------------------------------------------------------------------------
// Events

int16_t IButtonP_notify(int16_t id, int16_t event, int32_t argument, void* data)
{
    IButtonP_Object* o = objectOf(id);
    // Without an object there is no record to work with, so the event gets the default handling.
    if (!o)
        return static_cast<int16_t>(OB_DefaultNotify(id, event));
    PageObject* h = &o->header;
    switch (event) {
    case OB_EVENT_DRAW:
        drawButton(o, 1);
        return id;
    case OB_EVENT_UPDATE:
        drawButton(o, 0);
        return id;
    case OB_EVENT_FOCUS_GAINED:
        h->focused = 1;
        return id;
    case OB_EVENT_TAB_ORDER:
        return MP_hasActiveAction(&o->record, h, 0, nullptr) ? id : -1;
    case OB_EVENT_ENTER:
        // The enter key stands for a whole click. The press actions may already have closed the
        // page, so the release actions run only if the button is still there.
        MP_runClickActions(&o->record, h, MP_TRIGGER_PRESS);
        if (stillLoaded(h, id))
            MP_runClickActions(&o->record, h, MP_TRIGGER_RELEASE);
        return id;
    case OB_EVENT_PRESS:
        return press(o, argument, data);
    case OB_EVENT_RELEASE:
        return release(o, data);
    case OB_EVENT_ACCEPTS:
        return static_cast<int16_t>(MP_hasActiveAction(&o->record, h, 1, nullptr));
    case OB_EVENT_KEY_NAME: {
        const char* name = static_cast<const char*>(data);
        return (name && o->record.fkeyCount > 0 && o->record.fkeys && o->record.fkeys[0] &&
                std::strcmp(o->record.fkeys[0], name) == 0)
                   ? 1
                   : 0;
    }
    case OB_EVENT_KIND:
        return MP_KIND_BUTTON;
    case OB_EVENT_DRAG:
        return drag(o, static_cast<const MH_CaptureRecord*>(data));
    case OB_EVENT_CAPTURED:
        // The operands are checked when the capture begins and the result holds for the whole
        // drag: bit 0 for the horizontal axis, bit 1 for the vertical. The current offsets become
        // the base that drag adds to.
        o->validAxes = static_cast<uint8_t>((MP_isDragActionValid(o->dragActionX) ? 1 : 0) |
                                            (MP_isDragActionValid(o->dragActionY) ? 2 : 0));
        o->dragStartX = o->dragOffsetX;
        o->dragStartY = o->dragOffsetY;
        return o->validAxes;
    case OB_EVENT_CAPTURE_END:
        // Keeps the dropped position for this many draws before the knob follows its value again.
        o->settleCount = IBUTTONP_SETTLE_DRAWS;
        return 1;
    case OB_EVENT_POINT_CHECK:
        return dragQuery(o, data);
    default:
        return MP_commonNotify(id, event, &o->record, 0);
    }
}
