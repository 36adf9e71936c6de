// Action executor (ACT_).
#include "engine/actions/act.h"

#include "comm/portal.h"
#include "engine/actions/op.h"
#include "engine/dialogs/dlg.h"
#include "engine/input/mh.h"
#include "engine/objects/ob.h"
#include "engine/painters/mp.h"
#include "engine/values/co.h"
#include "engine/values/cond.h"
#include "engine/values/nm.h"
#include "engine/values/pco.h"
#include "engine/values/src.h"
#include "engine/values/val.h"
#include "engine/view/vm.h"
#include "graphics/draw.h"
#include "platform/os.h"
#include "runtime/cfg_keys.h"
#include "runtime/cp.h"
#include "runtime/err.h"
#include "runtime/log.h"
#include "runtime/str.h"
#include "shell/win.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Literal kinds: the name is the text.
#define ACT_KIND_PLAIN_STRING 15

// Longest slice of a DO_SLEEP between two looks at the run state.
#define ACT_SLEEP_SLICE_MS 50

// Counts the click-here actions now in progress. doClickHere raises it before the press and lowers
// it after the release, so it is back at 0 once the outermost click has returned.
int32_t s_clickDepth = 0;

// Decides what the logs must mask. A password container is in this group and in the container
// group below, so its value is stored like a container's but logged as a secret.
bool isPasswordKind(int32_t kind) { return kind == OB_KIND_PASSWORDPPO || kind == OB_KIND_PASSWORDCONTAINER; }
bool isCoKind(int32_t kind) { return kind == OB_KIND_CO || kind == OB_KIND_PASSWORDCONTAINER; }
bool isLiteralKind(int32_t kind) { return kind == OB_KIND_STRING || kind == ACT_KIND_PLAIN_STRING; }
bool hasKind(const VarRef& ref) { return ref.kind != OB_KIND_UNDEFINED; }
// Colours and fonts are inline: their name field holds no text.
const char* nameOf(const VarRef& ref)
{
    return ref.kind == OB_KIND_COLOR || ref.kind == OB_KIND_FONT ? nullptr : ref.name;
}
// May return null, and may point into a buffer that a later read fills again. Use or copy the text
// before calling SRC_read.
const char* textOf(const VarRef& ref) { return SRC_getText(nameOf(ref), ref.kind); }
const char* extraName(const ActionRecord* a, int32_t i)
{
    // Null stands for an index past the end as well as for a colour or font, so callers need just
    // one test. What comes back is the extra's name as written, not the value stored under that
    // name.
    if (i >= a->extraCount || !a->extras)
        return nullptr;
    return nameOf(a->extras[i]);
}
int writeTarget(const ActionRecord* a, const char* text)
{
    return SRC_writeTarget(a->target.kind, nameOf(a->target), text);
}
bool debugVerbose() { return g_cfg.debug_level > 1; }

// Reads one decimal number as "%d" does: 1 and *value when read.
int readDecimal(const char* text, int32_t* value)
{
    // The scan only proves that a digit follows the blanks and one optional sign; the conversion
    // then starts again from the beginning of the text. "12 rows" passes, while "rows", "-" and ""
    // return 0 and leave *value untouched.
    if (!text)
        return 0;
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        p++;
    if (*p == '+' || *p == '-')
        p++;
    if (*p < '0' || *p > '9')
        return 0;
    *value = STR_toIntSat(text);
    return 1;
}

// The stored text of the target when it is the target's own storage: an ordinary container's value
// buffer (with its capacity) or a password process value's stored value. Null for anything else
// (literals, tag texts, the shared buffers of special names).
char* ownStorage(const ActionRecord* a, uint32_t* capacity, bool* isContainer)
{
    const char* name = nameOf(a->target);
    if (!name)
        return nullptr;
    *isContainer = false;
    if (isCoKind(a->target.kind)) {
        // The record is looked up by the expanded name, while the text is read through the general
        // value source. Comparing the two pointers proves that the text really is the container's
        // own buffer; otherwise the caller could write into a shared buffer and the container
        // would not change.
        const char* expanded = NM_expandName(name);
        ContainerRecord* record = expanded ? CO_find(expanded) : nullptr;
        const char* text = SRC_getText(name, a->target.kind);
        if (!record || !text || text != record->value)
            return nullptr;
        *capacity = record->capacity;
        *isContainer = true;
        return record->value;
    }
    if (a->target.kind == OB_KIND_PASSWORDPPO) {
        const char* text = SRC_getText(name, a->target.kind);
        // The const is cast away below because the caller edits the stored value where it lies.
        // The capacity returned with it is the only bound on that edit.
        if (!text)
            return nullptr;
        *capacity = SRC_capacity(a->target.kind, name);
        return const_cast<char*>(text);
    }
    return nullptr;
}

// Appends at most n bytes of text to the text held in a buffer of capacity bytes: nothing when the
// limit leaves no room. 1 when something was appended.
int appendLimited(char* stored, uint32_t capacity, const char* text, size_t n)
{
    // Capacity includes the terminator. With capacity 8, "hello" stored and 5 bytes to add, 5 + 5
    // does not fit, so n becomes 8 - 5 - 1 = 2 and the text ends 7 bytes long. The cut counts
    // bytes, not characters.
    size_t length = std::strlen(stored);
    if (capacity == 0)
        return 0;
    if (length + n >= capacity) {
        if (length + 1 >= capacity)
            return 0;
        n = capacity - length - 1;
    }
    if (n == 0)
        return 0;
    // Source and target may be the same buffer when a value is appended to itself. The copy then
    // overwrites the terminator of the source, which is why n was measured beforehand: "ab" with n
    // = 2 becomes "abab", and the new terminator is set last.
    std::memmove(stored + length, text, n);
    stored[length + n] = '\0';
    return 1;
}

// Works in two ways: a target with storage of its own grows in place, and everything else is read
// into result, extended there and written back. A missing source text or target kind leaves the
// target alone.
void doAppend(const ActionRecord* a, char* result)
{
    const char* source = textOf(a->source);
    if (!source || !hasKind(a->target))
        return;
    const size_t n = std::strlen(source);
    uint32_t capacity = 0;
    bool isContainer = false;
    if (a->target.kind != OB_KIND_PPO) {
        if (char* stored = ownStorage(a, &capacity, &isContainer)) {
            // An append in place does not pass through writeTarget, so the persistent containers
            // are marked as changed here. The mark needs bytes to have been added, so a full
            // container stays unmarked.
            if (appendLimited(stored, capacity, source, n) && isContainer &&
                STR_startsWith("CV_PERCO_", NM_expandName(nameOf(a->target))))
                PCO_setDirty();
            // Ends here even when nothing fitted; a full buffer must not fall through to the read
            // and write path.
            return;
        }
    }
    // Process values and texts kept elsewhere: read, append within the capacity, write.
    capacity = SRC_capacity(a->target.kind, nameOf(a->target));
    // The joined text is built in result and not in the target, so the limit is the smaller of the
    // target's capacity and SRC_TEXT_SIZE.
    if (capacity > SRC_TEXT_SIZE)
        capacity = SRC_TEXT_SIZE;
    // The source may be the buffer that the read fills.
    char copy[SRC_TEXT_SIZE];
    STR_copyMax(source, sizeof copy, copy);
    // Must come after the copy above. If no byte can be added, the write is skipped too.
    SRC_read(nameOf(a->target), a->target.kind, result);
    if (appendLimited(result, capacity, copy, std::strlen(copy)))
        writeTarget(a, result);
}

// Removes every occurrence of the source text from the target. The target is written back even
// when the pattern was empty or did not occur.
void doRemove(const ActionRecord* a, char* result)
{
    const char* source = textOf(a->source);
    if (!source || !hasKind(a->target))
        return;
    // A pattern longer than any text the read can give never occurs in it.
    const size_t n = std::strlen(source);
    // Holds the pattern apart from the buffers of the value sources, because the read that follows
    // may reuse the one the source lies in.
    char pattern[SRC_TEXT_SIZE];
    STR_copyMax(source, sizeof pattern, pattern);
    SRC_read(nameOf(a->target), a->target.kind, result);
    // The test for n > 0 keeps the loop finite, since strstr finds an empty pattern at the start
    // of any text. Restarting the search matters for a case like "aabb" without "ab": the first
    // pass leaves "ab", the second leaves "".
    if (n > 0 && n < sizeof pattern) {
        // Each removal may join a new occurrence: search again from the start.
        while (char* at = std::strstr(result, pattern))
            std::memmove(at, at + n, std::strlen(at + n) + 1);
    }
    writeTarget(a, result);
}

void doRemoveLine(const ActionRecord* a, char* result)
{
    int32_t index = 0;
    if (!readDecimal(textOf(a->source), &index) || !hasKind(a->target))
        return;
    uint32_t capacity = 0;
    bool isContainer = false;
    // Removing a line never makes the text longer, so the capacity is not needed here and the
    // stored text can be edited directly.
    if (char* stored = ownStorage(a, &capacity, &isContainer)) {
        ACT_removeLine(stored, index);
        return;
    }
    // A text kept elsewhere is never rewritten where it lies: read, remove, write.
    if (!textOf(a->target))
        return;
    SRC_read(nameOf(a->target), a->target.kind, result);
    ACT_removeLine(result, index);
    writeTarget(a, result);
}

void doIncrement(const ActionRecord* a, char* result)
{
    const char* source = textOf(a->source);
    if (!source || !hasKind(a->target))
        return;
    // The step is turned into a number before the read, because the read may refill the buffer
    // that holds the source text.
    const double step = COND_toReal(source);
    SRC_read(nameOf(a->target), a->target.kind, result);
    const double current = COND_toReal(result);
    const double sum = current + step;
    // Keeps the decimal point a point in the printing below, whatever locale is set.
    STR_CLocaleScope cLocale;
    // Chooses the output format. 5 + 3 prints "8"; 2147483647 + 1 is still whole but beyond 32
    // bits and prints "2147483648"; 0.5 + 1 prints "1.5" with %G, which keeps six significant
    // digits. The bound 9007199254740992 is 2^53, beyond which a double can no longer hold every
    // whole number. Infinite or NaN operands also end in %G.
    const bool whole = std::isfinite(step) && std::isfinite(current) && std::floor(step) == step &&
                       std::floor(current) == current;
    if (whole && sum >= -2147483648.0 && sum <= 2147483647.0)
        std::snprintf(result, MP_TEXT_SIZE, "%d", static_cast<int32_t>(sum));
    else if (whole && std::fabs(sum) < 9007199254740992.0)
        std::snprintf(result, MP_TEXT_SIZE, "%.0f", sum);
    else
        std::snprintf(result, MP_TEXT_SIZE, "%G", sum);
    writeTarget(a, result);
}

// The source is both read and written here; the target of the action plays no part.
void doToggle(const ActionRecord* a)
{
    const char* name = nameOf(a->source);
    const char* source = textOf(a->source);
    if (!source) {
        LOG_printStr(0, "Toggle action failed!\n Src: \"%s\"\n", name ? name : "");
        return;
    }
    const char* next;
    if (a->extraCount == 2) {
        const char* first = extraName(a, 0);
        const char* second = extraName(a, 1);
        // Any value other than the first extra leads to the first extra. With "on" and "off", "on"
        // becomes "off", while "off" and an unexpected "x" both become "on", so a toggle recovers
        // from a foreign value.
        next = STR_equals(source, first ? first : "") ? second : first;
        if (!next)
            next = "";
    } else {
        // Used for every extra count other than two. Any nonzero number counts as set, so "7"
        // becomes "0".
        next = STR_toIntSat(source) != 0 ? "0" : "1";
    }
    SRC_writeTarget(a->source.kind, name, next);
}

void doWrite(const ActionRecord* a)
{
    // For a file source the name is the file itself, so its content is loaded straight into the
    // target and the text path below is not taken.
    if (a->source.kind == OB_KIND_FILE) {
        if (hasKind(a->target))
            SRC_loadFileInto(nameOf(a->target), a->target.kind, nameOf(a->source));
        return;
    }
    const char* text = textOf(a->source);
    if (!text || !hasKind(a->target))
        return;
    if (debugVerbose()) {
        // One password side is enough to mask the value, since a write copies the same text to
        // both.
        const bool secret = isPasswordKind(a->source.kind) || isPasswordKind(a->target.kind);
        LOG_printStr(0, " value: %s\n", secret ? "****" : text);
    }
    // The first extra of a write to this kind can carry a page transition. An "S:" in front is
    // skipped and the rest must begin with U, D, L or R: "S:L" is passed on as "L", and other
    // texts leave the transition as it was. It is set before the target is written, so it is
    // already in place when the new index arrives.
    if (a->target.kind == OB_KIND_TEQINDEX && a->extraCount >= 1 && a->extras) {
        const char* transition = textOf(a->extras[0]);
        if (transition && transition[0] == 'S' && transition[1] == ':')
            transition += 2;
        if (transition && (transition[0] == 'U' || transition[0] == 'D' || transition[0] == 'L' || transition[0] == 'R'))
            DRAW_setPageTransition(transition);
    }
    writeTarget(a, text);
}

void doSleep(const ActionRecord* a)
{
    const char* text = textOf(a->source);
    if (!text)
        return;
    if (debugVerbose())
        LOG_printStr(0, "DO_SLEEP %s ms\n", text);
    int32_t ms = STR_toIntSat(text);
    if (ms <= 0)
        return;
    // Short slices, so that a stopped or aborted run does not wait for the rest.
    ViewState* view = VM_view();
    // The elapsed time is an unsigned difference, which stays right when the tick counter wraps
    // around during the sleep.
    const uint32_t start = POS_ticks();
    for (;;) {
        // Checked before the first slice as well, so a run that has already stopped does not sleep
        // at all.
        if (!view->running.load() || view->abortRun)
            return;
        const uint32_t elapsed = POS_ticks() - start;
        if (elapsed >= static_cast<uint32_t>(ms))
            return;
        // The last slice is cut to the time left: a sleep of 120 ms takes slices of 50, 50 and 20
        // when each returns on time.
        const uint32_t left = static_cast<uint32_t>(ms) - elapsed;
        POS_sleep(left < ACT_SLEEP_SLICE_MS ? left : ACT_SLEEP_SLICE_MS);
    }
}

void doPosition(const ActionRecord* a, const PainterRecord* record)
{
    if (!hasKind(a->target) || !record)
        return;
    int32_t value = 0;
    // The table sends only types 32 to 35 here, so default stands for 35, the height. The values
    // are those saved in the painter record, not read from the page object.
    switch (a->type) {
    case 32: value = record->savedX; break;
    case 33: value = record->savedY; break;
    case 34: value = record->savedW; break;
    default: value = record->savedH; break;
    }
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    writeTarget(a, text);
}

void doInheritFormat(const ActionRecord* a)
{
    if (!hasKind(a->source))
        return;
    // Without an extra all four low bits are set. An extra is taken literally as a number, in hex
    // after "0x" and in decimal otherwise: "0x5" gives 5. Hex that cannot be read gives 0, not the
    // default.
    int32_t flags = 15;
    if (const char* given = extraName(a, 0)) {
        if (given[0] == '0' && (given[1] == 'x' || given[1] == 'X')) {
            uint32_t hex = 0;
            flags = TXT_scanHex(given, &hex) ? static_cast<int32_t>(hex) : 0;
        } else {
            flags = STR_toIntSat(given);
        }
    }
    VAL_inheritFormat(&a->target, &a->source, flags);
}

// The CSV open dialog (24) and the folder browser (49): the chosen path goes to the target.
void doPathDialog(const ActionRecord* a)
{
    // Password kinds are refused along with all others; just an ordinary container or a process
    // value can receive a path.
    if (a->target.kind != OB_KIND_CO && a->target.kind != OB_KIND_PPO)
        return;
    char path[WIN_PATH_SIZE];
    path[0] = '\0';
    int chosen;
    if (a->type == 24) {
        chosen = WIN_openCsvDialog(path);
    } else {
        // The folder browser starts from the source's text, cut to the path buffer. Without a
        // source, or without a text, it starts from the empty path set above.
        if (hasKind(a->source)) {
            if (const char* start = textOf(a->source))
                STR_copyMax(start, sizeof path, path);
        }
        chosen = WIN_browseFolder(path, "");
    }
    // When the dialog reports no choice the target keeps its value, even though path may hold the
    // start folder.
    if (chosen)
        writeTarget(a, path);
}

void doClickHere(const PageObject* object)
{
    // The press may run actions that end up here again. Without this limit, two objects that click
    // each other would recurse until the stack is used up. Depths 0 to 7 pass, so eight nested
    // clicks run and a ninth is refused.
    if (s_clickDepth >= ACT_MAX_CLICK_DEPTH) {
        LOG_printInt(0, "Click here nested deeper than %d levels: not done\n", ACT_MAX_CLICK_DEPTH);
        return;
    }
    s_clickDepth++;
    MH_mouseDown(object->x, object->y);
    MH_mouseUp(object->x, object->y);
    s_clickDepth--;
}

// Null means that the type gets no action line, so a type added here is also added to the log.
const char* typeName(int32_t type)
{
    switch (type) {
    case 2: return "WRITE";
    case 14: return "INCREMENT";
    case 16: return "APPEND";
    case 17: return "REMOVE";
    case 18: return "REMOVE LINE";
    case 19: return "TOGGLE";
    case 37: return "INHERIT FORMAT";
    default: return nullptr;
    }
}

// One call of the executor.
struct ActCall {
    ActionRecord* action;
    // May be null; the position actions then do nothing.
    PainterRecord* record;
    // May be null; focus here and click here then do nothing.
    PageObject* object;
    char* result; // MP_TEXT_SIZE bytes
};

enum ActUse : int8_t {
    USE_UNKNOWN,     // logged as unknown, not counted
    USE_NOT_COUNTED, // carried out (or nothing), not counted
    USE_COUNTED,     // carried out (or nothing), counted
};

// The two fields are independent: a row without a function can still be counted, as types 27 and
// 41 are.
struct ActRow {
    void (*run)(const ActCall& call); // null: nothing to do
    ActUse use;
};

// The action type is the index into the table, so every row has to stay at the position of its
// number. A type from this value upwards counts as unknown.
#define ACT_TYPE_COUNT 50

void runWrite(const ActCall& c) { doWrite(c.action); }
void runDownloadSource(const ActCall&)
{
    if (debugVerbose())
        LOG_printStr(0, "DOWNLOADSOURCE\n", nullptr);
    // Neither the source nor the target of the action is used; the called function gets no
    // arguments.
    RLY_UploadChosenFile();
}
void runBeep(const ActCall&) { SRC_services()->playSound("beep.wav"); }
void runIncrement(const ActCall& c) { doIncrement(c.action, c.result); }
void runAppend(const ActCall& c) { doAppend(c.action, c.result); }
void runRemove(const ActCall& c) { doRemove(c.action, c.result); }
void runRemoveLine(const ActCall& c) { doRemoveLine(c.action, c.result); }
void runToggle(const ActCall& c) { doToggle(c.action); }
// The result of OP_execute is ignored, so an operator that lacks an operand and writes nothing
// still counts as run.
void runOperator(const ActCall& c) { OP_execute(c.action, c.result); }
void runPathDialog(const ActCall& c) { doPathDialog(c.action); }
void runPosition(const ActCall& c) { doPosition(c.action, c.record); }
void runInheritFormat(const ActCall& c) { doInheritFormat(c.action); }
void runSleep(const ActCall& c) { doSleep(c.action); }
void runFocusHere(const ActCall& c)
{
    if (c.object)
        MH_focusAt(c.object->x, c.object->y);
}
void runClickHere(const ActCall& c)
{
    if (c.object)
        doClickHere(c.object);
}
void runCloseMessage(const ActCall&)
{
    ERR_clear();
    VM_closeDialog();
}

// The action types 0..49. Blockers (15, 20) only stop the runners; types the runners handle
// themselves (26, 38) never come here and count as unknown.
const ActRow kTypes[ACT_TYPE_COUNT] = {
    {nullptr, USE_NOT_COUNTED},          // 0
    {nullptr, USE_UNKNOWN},              // 1
    {runWrite, USE_COUNTED},             // 2 WRITE
    {nullptr, USE_NOT_COUNTED},          // 3
    {nullptr, USE_NOT_COUNTED},          // 4
    {runDownloadSource, USE_COUNTED},    // 5 DOWNLOADSOURCE
    {nullptr, USE_UNKNOWN},              // 6
    {nullptr, USE_UNKNOWN},              // 7
    {nullptr, USE_UNKNOWN},              // 8
    {nullptr, USE_UNKNOWN},              // 9
    {nullptr, USE_UNKNOWN},              // 10
    {runBeep, USE_NOT_COUNTED},          // 11 beep
    {nullptr, USE_UNKNOWN},              // 12
    {nullptr, USE_UNKNOWN},              // 13
    {runIncrement, USE_COUNTED},         // 14 INCREMENT
    {nullptr, USE_NOT_COUNTED},          // 15 blocker
    {runAppend, USE_COUNTED},            // 16 APPEND
    {runRemove, USE_COUNTED},            // 17 REMOVE
    {runRemoveLine, USE_COUNTED},        // 18 REMOVE LINE
    {runToggle, USE_COUNTED},            // 19 TOGGLE
    {nullptr, USE_NOT_COUNTED},          // 20 blocker
    {runOperator, USE_COUNTED},          // 21 operator
    {nullptr, USE_NOT_COUNTED},          // 22
    {nullptr, USE_NOT_COUNTED},          // 23
    {runPathDialog, USE_NOT_COUNTED},    // 24 CSV file dialog
    {nullptr, USE_NOT_COUNTED},          // 25
    {nullptr, USE_UNKNOWN},              // 26 (jump: the runners)
    {nullptr, USE_COUNTED},              // 27
    {nullptr, USE_UNKNOWN},              // 28
    {nullptr, USE_UNKNOWN},              // 29
    {nullptr, USE_UNKNOWN},              // 30
    {nullptr, USE_UNKNOWN},              // 31
    {runPosition, USE_NOT_COUNTED},      // 32 x
    {runPosition, USE_NOT_COUNTED},      // 33 y
    {runPosition, USE_NOT_COUNTED},      // 34 width
    {runPosition, USE_NOT_COUNTED},      // 35 height
    {nullptr, USE_NOT_COUNTED},          // 36
    {runInheritFormat, USE_COUNTED},     // 37 INHERIT FORMAT
    {nullptr, USE_UNKNOWN},              // 38 (pointer capture: the runners)
    {nullptr, USE_NOT_COUNTED},          // 39
    {runSleep, USE_COUNTED},             // 40 DO_SLEEP
    {nullptr, USE_COUNTED},              // 41
    {runFocusHere, USE_COUNTED},         // 42 focus here
    {runClickHere, USE_COUNTED},         // 43 click here
    {runCloseMessage, USE_COUNTED},      // 44 close message
    {nullptr, USE_NOT_COUNTED},          // 45
    {nullptr, USE_UNKNOWN},              // 46
    {nullptr, USE_NOT_COUNTED},          // 47
    {nullptr, USE_NOT_COUNTED},          // 48
    {runPathDialog, USE_NOT_COUNTED},    // 49 folder dialog
};

} // namespace

void ACT_logAction(const ActionRecord* action, int32_t fromEventPainter)
{
    if (!action)
        return;
    const char* type = typeName(action->type);
    if (!type)
        return;
    const char* source = nameOf(action->source);
    const char* target = nameOf(action->target);
    // A literal written to a password value is the password itself.
    if (source && isLiteralKind(action->source.kind) &&
        (isPasswordKind(action->target.kind) || isPasswordKind(action->source.kind)))
        source = "****";
    char line[1024];
    // Names that are null, as for colours and fonts, print as empty text. A line longer than the
    // buffer is cut.
    std::snprintf(line, sizeof line, "ACTION: %s: %sfrom %s(\"%s\") to %s(\"%s\") ", type,
                  fromEventPainter ? "(EventP) " : "", SRC_kindName(action->source.kind), source ? source : "",
                  SRC_kindName(action->target.kind), target ? target : "");
    LOG_printStr(0, "%s\n", line);
}

// Looks the type up in the table, runs its function if there is one and returns the new count. The
// functions report no success, so the count says that an action was handed out, not that it
// changed a value.
int32_t ACT_execute(ActionRecord* action, PainterRecord* record, PageObject* object, int32_t counter,
                    char* result, int32_t fromEventPainter)
{
    if (!action || !result)
        return counter;
    if (debugVerbose())
        ACT_logAction(action, fromEventPainter);
    const int32_t type = action->type;
    const ActRow* row = type < ACT_TYPE_COUNT ? &kTypes[type] : nullptr;
    if (!row || row->use == USE_UNKNOWN) {
        // The message limit is shared by all unknown types, so a page that repeats such an action
        // cannot flood the log.
        if (OP_takeMessage(OP_MSG_UNKNOWN_ACTION))
            LOG_printInt(0, "Unknown action type: %d!\n", type);
        return counter;
    }
    if (row->run) {
        const ActCall call = {action, record, object, result};
        row->run(call);
    }
    return row->use == USE_COUNTED ? counter + 1 : counter;
}

int ACT_isBlocked(const PageObject* object, int32_t count, const ActionRecord* actions)
{
    const ObjectTable* table = OB_table();
    // The foreground elements are the last ones in the table. With 40 objects of which 5 are
    // foreground, ids 0 to 34 are blocked and 35 to 39 stay active. This relies on ids following
    // the table order.
    if (object && table->modalLayer && object->id < table->count - table->frgndElements)
        return 1;
    // Comes after the layer test, so an object without actions can still be reported as covered.
    if (!actions)
        return 0;
    for (int32_t i = 0; i < count; i++) {
        // The type is tested first, so the conditions of ordinary actions are not evaluated here.
        if ((actions[i].type == 15 || actions[i].type == 20) && COND_evaluate(&actions[i].condition))
            return 1;
    }
    return 0;
}

void ACT_removeLine(char* text, int32_t index)
{
    if (!text)
        return;
    // Separators first: U+00A2 (C2 A2) or a lone A2 byte become one line feed; every other byte,
    // "â" (C3 A2) included, stays.
    char* out = text;
    // Reading and writing share one buffer. Each step writes no more bytes than it reads, so out
    // cannot overtake p.
    for (const char* p = text; *p;) {
        const unsigned char b = static_cast<unsigned char>(*p);
        if (b == 0xC2 && static_cast<unsigned char>(p[1]) == 0xA2) {
            *out++ = '\n';
            p += 2;
            continue;
        }
        if (b == 0xA2) {
            *out++ = '\n';
            p++;
            continue;
        }
        // A whole UTF-8 sequence is copied at once, so that an A2 byte inside it is not taken for
        // a separator. A byte that starts no valid sequence has length 0 and is copied alone,
        // which also keeps the loop moving.
        int n = b >= 0x80 ? CP_utf8SequenceLength(p) : 1;
        if (n == 0)
            n = 1;
        for (int i = 0; i < n; i++)
            *out++ = *p++;
    }
    *out = '\0';
    // Then the lines: the first "#sp;" header stays, later headers go, other lines count from 0.
    out = text;
    bool headerSeen = false;
    int32_t line = 0;
    for (char* p = text; *p;) {
        char* end = std::strchr(p, '\n');
        // The length includes the line feed, so a removed line takes its own feed along. Removing
        // the last line of "a\nb" leaves "a\n".
        size_t length = end ? static_cast<size_t>(end - p) + 1 : std::strlen(p);
        bool keep;
        if (std::strncmp(p, "#sp;", 4) == 0) {
            keep = !headerSeen;
            headerSeen = true;
        } else {
            keep = line != index;
            line++;
        }
        if (keep) {
            // The kept line may overlap its new place, as both lie in the same text.
            std::memmove(out, p, length);
            out += length;
        }
        p += length;
    }
    *out = '\0';
}

void ACT_testReset()
{
    s_clickDepth = 0;
}
