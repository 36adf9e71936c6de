// Painter factory, painter records and shared painter functions (MP_).
#include "engine/painters/mp.h"

#include "engine/actions/act.h"
#include "engine/input/mh.h"
#include "engine/teq/teqif.h"
#include "engine/values/ppo.h"
#include "engine/values/src.h"
#include "engine/values/tcr.h"
#include "engine/view/load.h"
#include "engine/view/vm.h"
#include "runtime/err.h"
#include "runtime/log.h"
#include "runtime/mem.h"
#include "runtime/str.h"

#include <cstring>

namespace {

// Called by MP_runClickActions for the action types it does not handle itself. There is one
// pointer for all painters, and it is never null because MP_setActionExecutor turns a null
// argument back into ACT_execute.
MP_ActionExecutor s_executor = ACT_execute;

// Counts above 16 bits do not fit the records; such a file is treated as unreadable.
constexpr int32_t kMaxCount = 0xFFFF;

// A heap-1 array of count records.
template <typename T> T* allocArray(int32_t count)
{
    // The result is null when the heap is full, so each caller tests it before it stores the
    // matching count in a record.
    return static_cast<T*>(MU_alloc(sizeof(T) * static_cast<size_t>(count)));
}

bool atEnd()
{
    return TeqIF_state()->teq_errno == TEQIF_ERR_EOF;
}

int32_t editorVersion()
{
    return TeqIF_state()->editorVersion;
}


// A count of the painter record: one byte in files up to version 104, else a var-int.
int readCount(int32_t stream, int32_t* count)
{
    int32_t n = 0;
    // The byte form yields at most 255; a negative result of the byte reader means that nothing
    // could be read.
    if (editorVersion() <= TEQIF_OLD_VERSION_MAX) {
        n = TeqIF_readByte(stream);
        if (n < 0)
            return 0;
    } else if (!TeqIF_readVarChecked(stream, &n)) {
        return 0;
    }
    // The var-int form can deliver negative or oversized numbers. Without this test 65536 would
    // become 0 in the 16-bit count fields and the records that follow would be taken for the next
    // section. *count is written on success only.
    if (n < 0 || n > kMaxCount)
        return 0;
    *count = n;
    return 1;
}

// The filler byte that records with flags below 5 carry before each count.
int skipFiller(int32_t stream, int32_t flags)
{
    // Takes the painter's whole leading var-int, not just its kind bits, so a painter with bit
    // 0x40 set has no filler. The byte's value is ignored; only a failed read counts.
    return flags < 5 ? (TeqIF_readByte(stream) >= 0) : 1;
}

// A value reference in the layout of files older than version 100: one byte (ignored), the text
// with a two-byte length, the kind byte. The kind comes last, so the text gets the room that a
// process-value name may need.
int readOldVarRef(int32_t stream, VarRef* ref)
{
    if (TeqIF_readByte(stream) < 0)
        return 0;
    // The kind is not known yet at this point, so the text is read as if it were a process-value
    // name, which is the kind with the larger room.
    char* name = TeqIF_allocUtf(stream, OB_KIND_PPO);
    if (!name)
        return 0;
    int32_t kind = TeqIF_readByte(stream);
    if (kind < 0)
        return 0;
    ref->code = 0;
    ref->kind = static_cast<uint8_t>(kind);
    ref->name = name;
    return 1;
}

int readVarRef(int32_t stream, VarRef* ref, const PageObject* object)
{
    if (editorVersion() < 100)
        return readOldVarRef(stream, ref);
    // Without an object the reference is read for station 0.
    return OB_ReadParam(stream, ref, object ? object->stationId : 0);
}

// Kinds whose VarRef holds a text (COLOR and FONT hold the inline value instead).
bool hasName(const VarRef* ref)
{
    // Must be asked before name is used as a text: for the two inline kinds that storage holds a
    // colour or font value, and reading it as a pointer would fault.
    return ref->kind != OB_KIND_COLOR && ref->kind != OB_KIND_FONT && ref->name != nullptr;
}

// Returns a pointer into path, not a copy, and accepts both separators: "pages\sub/box.teq" gives
// "box.teq". A path that ends in a separator gives an empty string.
const char* baseName(const char* path)
{
    const char* base = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\')
            base = p + 1;
    return base;
}

// While the message-box page itself is parsed its close button keeps its own action type.
bool parsingMessageBox()
{
    const char* path = TeqIF_state()->teqPath;
    const char* name = VM_messageBoxName();
    // An empty configured name means that there is no message-box page, so no path can match it.
    if (!path || !name || !*name)
        return false;
    return STR_equalsFn(baseName(path), name, STR_charEqualNoCase) != 0;
}

char* heapCopy(const char* text)
{
    // Null comes back both for a null text and for a full heap. Callers that must tell the two
    // apart test the text first, as MP_makeAction and MP_makeRepaint do.
    if (!text)
        return nullptr;
    const size_t n = std::strlen(text);
    auto* copy = static_cast<char*>(MU_alloc(n + 1));
    if (copy)
        std::memcpy(copy, text, n + 1);
    return copy;
}

// An extra operand that names a process value takes the name used for polling. The text is replaced
// in place when the new name fits the room the reader gave it, else by a heap-1 copy.
void registerExtraPpo(VarRef* ref)
{
    const char* used = PPO_register(ref->name);
    // No replacement is needed when the registry returns nothing, the same pointer or an equal
    // text.
    if (!used || used == ref->name || std::strcmp(used, ref->name) == 0)
        return;
    // The known room is the text and its terminator, so "abc" has 4 bytes. While names are
    // converted, the room counts as at least TEQIF_PPO_NAME_ROOM.
    size_t room = std::strlen(ref->name) + 1;
    if (TCR_convertsNames() && room < TEQIF_PPO_NAME_ROOM)
        room = TEQIF_PPO_NAME_ROOM;
    const size_t need = std::strlen(used) + 1;
    if (need <= room) {
        std::memmove(ref->name, used, need);
        return;
    }
    // When heap 1 is full the name stays as the file wrote it.
    if (char* copy = heapCopy(used))
        ref->name = copy;
}

void registerExtra(VarRef* ref)
{
    if (!hasName(ref))
        return;
    // Kinds not listed here, constants for example, need no registration and keep their text
    // unchanged.
    switch (ref->kind) {
    case OB_KIND_PPO:
        registerExtraPpo(ref);
        break;
    case OB_KIND_HTMLTAG:
    case OB_KIND_FILE:
        TeqIF_registerVarRef(1, ref->name, ref->kind);
        break;
    case OB_KIND_PASSWORDPPO:
        PPO_register(ref->name); // registered as written: the text is not converted
        break;
    default:
        break;
    }
}

// Repaint values differ from extra operands in that their name is never replaced. The second
// argument of PPO_registerName tells a password value (1) from a plain one (0).
void registerRepaintValue(VarRef* ref)
{
    if (!hasName(ref))
        return;
    switch (ref->kind) {
    case OB_KIND_PPO:
        PPO_registerName(ref->name, 0);
        break;
    case OB_KIND_PASSWORDPPO:
        PPO_registerName(ref->name, 1);
        break;
    case OB_KIND_HTMLTAG:
    case OB_KIND_FILE:
        TeqIF_registerVarRef(1, ref->name, ref->kind);
        break;
    default:
        break;
    }
}

// Types whose target's current value is read, so the target is registered for polling as well.
bool readsTarget(int32_t type)
{
    return type == 14 || type == 16 || type == 17 || type == 18;
}

void postProcessAction(ActionRecord* a)
{
    // The type is rewritten before the references are registered, because readsTarget below
    // decides by the final type. Only write actions with these reserved names are converted.
    if (a->type == MP_ACTION_WRITE) {
        if (a->target.kind == OB_KIND_CO && a->target.name) {
            if (std::strcmp(a->target.name, "@FOCUS") == 0)
                a->type = MP_ACTION_FOCUS_HERE;
            else if (std::strcmp(a->target.name, "@POINTS_OBJECT") == 0)
                a->type = MP_ACTION_CLICK_HERE;
        }
        // A write of "@LAST_PAGE" to the page index closes the message only on the message-box
        // page; on other pages it stays an ordinary write.
        if (a->type == MP_ACTION_WRITE && a->target.kind == OB_KIND_TEQINDEX &&
            a->source.kind == OB_KIND_CO && a->source.name &&
            std::strcmp(a->source.name, "@LAST_PAGE") == 0 && parsingMessageBox())
            a->type = MP_ACTION_CLOSE_MESSAGE;
    }
    if (hasName(&a->source))
        TeqIF_registerVarRef(1, a->source.name, a->source.kind);
    // The source is always registered with 1 because its value is read. The target gets 1 only for
    // the types that read it as well, else 0.
    if (hasName(&a->target))
        TeqIF_registerVarRef(readsTarget(a->type) ? 1 : 0, a->target.name, a->target.kind);
    for (uint16_t i = 0; i < a->extraCount; i++)
        registerExtra(&a->extras[i]);
}

// The condition that follows an action or rule, chosen by its record flags.
int readCondition(int32_t stream, int32_t flags, ConditionNode* condition)
{
    // Flags 0 means that no condition bytes follow in the stream, so reading any here would shift
    // all later records. Flags 1 announces a single condition, every other value a whole node.
    if (flags == 0)
        return 1;
    if (flags == 1)
        return COND_readSingle(stream, condition);
    return COND_readNode(stream, condition);
}

// Consumes the record in stream order: flags, trigger, type, target, source, extra operands,
// condition. Returns 0 as soon as a part cannot be read; the stream then stands inside the record,
// so the caller must give up the painter.
int readAction(int32_t stream, ActionRecord* a, PageObject* object)
{
    int32_t flags = 0;
    int32_t trigger = 0;
    int32_t type = 0;
    if (!TeqIF_readFlags(stream, &flags) || !TeqIF_readVarChecked(stream, &trigger) || !TeqIF_readVarChecked(stream, &type))
        return 0;
    // Values beyond the 16-bit fields would wrap onto real triggers and types; they keep ones that
    // never fire (trigger -1) or that the executor does not know (type 0xFFFF).
    a->trigger = trigger >= INT16_MIN && trigger <= INT16_MAX ? static_cast<int16_t>(trigger) : -1;
    // A type of 65542, for example, would otherwise be cut to 6 and run as a real action.
    a->type = type >= 0 && type <= 0xFFFF ? static_cast<uint16_t>(type) : 0xFFFF;
    // Tests the full 32-bit value, so a number that merely wraps onto this trigger does not set
    // the flag. The flag lets the object be recognised as having such actions without a walk
    // through its list.
    if (trigger == MP_TRIGGER_APP_FOCUS_GAINED && object)
        object->flags |= OB_FLAG_APP_FOCUS_ACTIONS;

    if (!readVarRef(stream, &a->target, object) || !readVarRef(stream, &a->source, object))
        return 0;

    int32_t extraCount = 0;
    if (editorVersion() > TEQIF_OLD_VERSION_MAX) {
        if (!TeqIF_readVarChecked(stream, &extraCount))
            return 0;
    } else {
        // Old files carry one unused byte before the one-byte count.
        if (TeqIF_readByte(stream) < 0)
            return 0;
        extraCount = TeqIF_readByte(stream);
        if (extraCount < 0)
            return 0;
    }
    if (extraCount < 0 || extraCount > kMaxCount)
        return 0;
    a->extraCount = static_cast<uint16_t>(extraCount);
    a->extras = nullptr;
    if (extraCount > 0) {
        a->extras = allocArray<VarRef>(extraCount);
        if (!a->extras) {
            // The count goes back to 0 so that it never promises operands without an array behind
            // it.
            a->extraCount = 0;
            return 0;
        }
        for (int32_t i = 0; i < extraCount; i++)
            if (!OB_ReadParam(stream, &a->extras[i], object ? object->stationId : 0))
                return 0;
    }

    // Works on the operands only, so it can run before the condition, which comes last in the
    // stream.
    postProcessAction(a);
    return readCondition(stream, flags, &a->condition);
}

int readRepaint(int32_t stream, RepaintRecord* rule, PageObject* object)
{
    int32_t flags = 0;
    int32_t code = 0;
    if (!TeqIF_readFlags(stream, &flags) || !TeqIF_readVarChecked(stream, &code))
        return 0;
    rule->code = code >= INT16_MIN && code <= INT16_MAX ? static_cast<int16_t>(code) : -1;
    if (!readVarRef(stream, &rule->value, object))
        return 0;
    registerRepaintValue(&rule->value);
    return readCondition(stream, flags, &rule->condition);
}

// Used on sums built in 64 bits, which can leave the 32-bit range even though each of their parts
// fits it.
int64_t clamp32(int64_t v)
{
    return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : v);
}

// A decimal integer as "%d" reads it: optional blanks and sign, then at least one digit; the value
// saturates at the 32-bit range. 1 and *value, or 0.
int readDecimal(const char* text, int32_t* value)
{
    if (!text)
        return 0;
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    // A sign alone or a text without a leading digit is no number, and *value keeps what the
    // caller put there; several callers rely on this for their default of 0. Text after the digits
    // is ignored, so "12abc" gives 12.
    if (*p < '0' || *p > '9')
        return 0;
    int64_t v = 0;
    while (*p >= '0' && *p <= '9') {
        // Digits are added only while the value is below 2^31, so v stays far inside 64 bits for
        // any length of text. "99999999999" stops growing at 9999999999 and is then clamped to
        // 2147483647. The remaining digits are still skipped.
        if (v < 0x80000000LL)
            v = v * 10 + (*p - '0');
        ++p;
    }
    if (negative)
        v = -v;
    if (v > INT32_MAX)
        v = INT32_MAX;
    if (v < INT32_MIN)
        v = INT32_MIN;
    *value = static_cast<int32_t>(v);
    return 1;
}

// Null for colour and font references and for missing names. readDecimal takes null as "no
// number", so its callers need no test of their own.
const char* valueText(const VarRef* ref)
{
    if (!hasName(ref))
        return nullptr;
    return SRC_getText(ref->name, ref->kind);
}

// n scaled by a display factor, truncated; a factor of 1.0 leaves n unchanged.
int32_t scaledBy(int32_t n, float factor)
{
    if (factor == 1.0f)
        return n;
    double v = static_cast<double>(n) * static_cast<double>(factor);
    // Only a NaN differs from itself. It must be caught here because it passes both range tests
    // below, and converting it to an integer is undefined.
    if (!(v == v))
        return 0;
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    // The cast drops the fraction toward zero: -3 at a factor of 1.5 is -4.5 and gives -4. The
    // range tests come first because an out-of-range cast is undefined.
    return static_cast<int32_t>(v);
}

// Keeps a rectangle at the edge of the range instead of letting it wrap: 32760 + 20 gives 32767,
// not a negative coordinate.
int16_t saturate16(int32_t v)
{
    if (v > INT16_MAX)
        return INT16_MAX;
    if (v < INT16_MIN)
        return INT16_MIN;
    return static_cast<int16_t>(v);
}

// Both codes are treated alike wherever this test is used: for the constant text and for
// visibility.
bool isTextRule(int32_t code)
{
    return code == MP_RULE_TEXT || code == MP_RULE_TEXT2;
}

bool isStopRule(int32_t code)
{
    return code == MP_RULE_STOP || code == MP_RULE_STOP2;
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Loading

int MP_loadActions(int32_t stream, PainterRecord* record, PageObject* object)
{
    // The caller must have allocated the array and set the count before. A count without an array
    // is refused, while a count of 0 succeeds without touching the stream.
    if (!record || (record->actionCount > 0 && !record->actions))
        return 0;
    for (uint16_t i = 0; i < record->actionCount; i++)
        if (!readAction(stream, &record->actions[i], object))
            return 0;
    return 1;
}

int MP_loadRepaints(int32_t stream, PainterRecord* record, PageObject* object)
{
    if (!record || (record->repaintCount > 0 && !record->repaints))
        return 0;
    for (uint16_t i = 0; i < record->repaintCount; i++)
        if (!readRepaint(stream, &record->repaints[i], object))
            return 0;
    return 1;
}

// Reads the header and then three counted lists in fixed order: actions, repaint rules, function
// keys. Returns 0 on success, -1 when the stream cannot be read and -2 when heap 1 is full. A
// skipped or reordered read would misplace everything after it, so unused fields are consumed too.
int MP_loadMPainter(int32_t stream, PainterRecord* record, PageObject* object)
{
    if (!record)
        return -1;
    // Clearing first leaves lists that are absent or not reached with a count of 0 and a null
    // array.
    std::memset(record, 0, sizeof(PainterRecord));
    int32_t flags = TeqIF_readVarInt(stream);
    if (flags == -1 || atEnd())
        return -1;
    // The low six bits are the kind; bit 0x40 is kept out because it only announces an extension
    // block. A leading value of 0x43 therefore stores kind 3.
    if (object)
        object->painterKind = static_cast<uint8_t>(flags & 0x3F);

    const int32_t version = editorVersion();
    if (version <= 103)
        TeqIF_skipUtf(stream);
    if (version <= TEQIF_OLD_VERSION_MAX) {
        TeqIF_readInt32(stream);
    } else {
        int32_t ignored = 0;
        if (!TeqIF_readVarChecked(stream, &ignored))
            return -1;
    }
    // The block has to be skipped before the first count, and only files newer than the old format
    // can carry it.
    if (version > TEQIF_OLD_VERSION_MAX && (flags & 0x40) && TeqIF_skipExtBlock(stream) != 0)
        return -1;

    int32_t count = 0;
    if (!skipFiller(stream, flags) || !readCount(stream, &count))
        return -1;
    if (count > 0) {
        record->actions = allocArray<ActionRecord>(count);
        if (!record->actions) {
            ERR_printInt("MP_loadMPainter(), out of memory in heap1!\n Nr of actions: %u\n", count);
            return -2;
        }
        // Set before the records are read because MP_loadActions takes its loop limit from the
        // record.
        record->actionCount = static_cast<uint16_t>(count);
        if (!MP_loadActions(stream, record, object))
            return -1;
    }

    if (!skipFiller(stream, flags) || !readCount(stream, &count))
        return -1;
    if (count > 0) {
        record->repaints = allocArray<RepaintRecord>(count);
        if (!record->repaints) {
            ERR_printInt("MP_loadMPainter(), out of memory in heap1!\n Nr of repaints: %u\n", count);
            return -2;
        }
        record->repaintCount = static_cast<uint16_t>(count);
        if (!MP_loadRepaints(stream, record, object))
            return -1;
    }

    if (!skipFiller(stream, flags) || !readCount(stream, &count))
        return -1;
    if (count > 0) {
        record->fkeys = allocArray<char*>(count);
        if (!record->fkeys) {
            ERR_printInt("MP_loadMPainter(), out of memory in heap1!\n Nr of FKey: %u\n", count);
            return -2;
        }
        record->fkeyCount = static_cast<uint16_t>(count);
        for (int32_t i = 0; i < count; i++) {
            int32_t keyFlags = 0;
            if (!TeqIF_readVarChecked(stream, &keyFlags))
                return -1;
            // Each function key has its own flags, with the same meaning of bit 0x40 as in the
            // painter's header.
            if ((keyFlags & 0x40) && TeqIF_skipExtBlock(stream) != 0)
                return -1;
            record->fkeys[i] = TeqIF_allocUtf(stream, 0);
            if (!record->fkeys[i])
                return -1;
        }
    }
    record->repaintState = 0;
    return 0;
}

// ---------------------------------------------------------------------------------------------------
// Records built at run time

int MP_makeAction(ActionRecord* action, int32_t actionType, int32_t targetKind, int32_t sourceKind,
                  const char* sourceText)
{
    if (!action)
        return 0;
    std::memset(action, 0, sizeof(ActionRecord));
    // A run-time action answers the release, so it runs when MP_runClickActions is called with
    // that trigger.
    action->trigger = MP_TRIGGER_RELEASE;
    action->type = static_cast<uint16_t>(actionType);
    action->target.kind = static_cast<uint8_t>(targetKind);
    action->source.kind = static_cast<uint8_t>(sourceKind);
    // Must come after the memset, which would wipe the condition again.
    COND_makeTrue(&action->condition);
    // The text is copied, so the caller's string may go away afterwards. A null text is valid and
    // leaves the source without a name and unregistered; 0 is returned only for a null action or a
    // full heap.
    if (sourceText) {
        action->source.name = heapCopy(sourceText);
        if (!action->source.name)
            return 0;
        TeqIF_registerVarRef(1, action->source.name, sourceKind);
    }
    return 1;
}

int MP_makeRepaint(RepaintRecord* rule, int32_t code, int32_t kind, const char* text)
{
    if (!rule)
        return 0;
    std::memset(rule, 0, sizeof(RepaintRecord));
    rule->code = static_cast<int16_t>(code);
    rule->value.kind = static_cast<uint8_t>(kind);
    COND_makeTrue(&rule->condition);
    if (text) {
        rule->value.name = heapCopy(text);
        if (!rule->value.name)
            return 0;
        // Registers the record's own copy, and only for kinds that name a value or a file; a
        // constant text passes through without effect.
        registerRepaintValue(&rule->value);
    }
    return 1;
}

int MP_buildMPainter(PainterRecord* record, int32_t actionCount, int32_t actionType, int32_t targetKind,
                     int32_t sourceKind, const char* sourceText, int32_t repaintCount,
                     int32_t repaintKind, const char* repaintText)
{
    if (!record || actionCount < 0 || actionCount > kMaxCount || repaintCount < 0 ||
        repaintCount > kMaxCount)
        return 0;
    // A count of 0 leaves its list null, which the loaders and the click functions accept as an
    // empty list.
    std::memset(record, 0, sizeof(PainterRecord));
    if (actionCount > 0) {
        record->actions = allocArray<ActionRecord>(actionCount);
        if (!record->actions)
            return 0;
        record->actionCount = static_cast<uint16_t>(actionCount);
        if (!MP_makeAction(&record->actions[0], actionType, targetKind, sourceKind, sourceText))
            return 0;
    }
    if (repaintCount > 0) {
        record->repaints = allocArray<RepaintRecord>(repaintCount);
        if (!record->repaints)
            return 0;
        record->repaintCount = static_cast<uint16_t>(repaintCount);
        if (!MP_makeRepaint(&record->repaints[0], MP_RULE_TEXT, repaintKind, repaintText))
            return 0;
    }
    return 1;
}

// ---------------------------------------------------------------------------------------------------
// Painter texts

int MP_buildConstantText(char* buffer, int32_t count, const RepaintRecord* repaints)
{
    if (!buffer)
        return 0;
    buffer[0] = '\0';
    int constant = 1;
    for (int32_t i = 0; repaints && i < count; i++) {
        const RepaintRecord* rule = &repaints[i];
        if (!isTextRule(rule->code))
            continue;
        // A rule that holds only at times makes the text variable. The loop still goes on, so
        // after a result of 0 the buffer holds at best part of the answer and must not be used.
        if (!COND_isAlwaysTrue(&rule->condition)) {
            constant = 0;
            continue;
        }
        switch (rule->value.kind) {
        case OB_KIND_FILE:
            STR_copyMax(rule->value.name ? rule->value.name : "", MP_TEXT_SIZE, buffer);
            break;
        case OB_KIND_PPO:
        case OB_KIND_HTMLTAG:
        case OB_KIND_CO:
        case OB_KIND_PASSWORDPPO:
        case OB_KIND_PASSWORDCONTAINER:
            // These kinds can deliver a different text at each draw, even under a condition that
            // always holds.
            constant = 0;
            break;
        default:
            buffer[0] = '\0';
            if (hasName(&rule->value))
                SRC_read(rule->value.name, rule->value.kind, buffer);
            buffer[MP_TEXT_SIZE - 1] = '\0';
            break;
        }
    }
    return constant;
}

char* MP_newTextBuffer(const PainterRecord* record, int32_t* isConstant)
{
    char text[MP_TEXT_SIZE];
    int constant = 0;
    if (record)
        constant = MP_buildConstantText(text, record->repaintCount, record->repaints);
    if (isConstant)
        *isConstant = constant;
    // A variable text needs the full MP_TEXT_SIZE because later texts are written into the same
    // buffer. It is not filled here. A constant text gets only its own length plus the terminator,
    // so nothing longer may be written into it. Without a record the text counts as variable.
    if (!constant)
        return static_cast<char*>(MU_alloc(MP_TEXT_SIZE));
    return heapCopy(text);
}

// ---------------------------------------------------------------------------------------------------
// Pointer actions

void MP_setActionExecutor(MP_ActionExecutor executor)
{
    s_executor = executor ? executor : ACT_execute;
}

int MP_takeJump(MP_JumpGuard* guard, int32_t from, int32_t to)
{
    // Forward jumps are not counted, since they alone always reach the end of the list. A jump to
    // the action itself counts as backward. A null guard means no limit.
    if (!guard || to > from)
        return 1;
    if (guard->backwardJumps >= MP_MAX_BACKWARD_JUMPS) {
        LOG_printInt(1, "Action list stopped: more than 10000 jumps back in one run (action %d)\n",
                     from);
        return 0;
    }
    guard->backwardJumps++;
    return 1;
}

// Tells whether a press on the object would do something. An ordinary action whose condition holds
// answers at once. Conditional actions are only remembered, and they decide the answer when
// nothing else in the list counts.
int MP_hasActiveAction(const PainterRecord* record, PageObject* object, int32_t ignoreConditional,
                       int32_t* conditionalOnly)
{
    int32_t conditional = 0;
    if (conditionalOnly)
        *conditionalOnly = 0;
    if (!record || record->actionCount == 0 || !record->actions)
        return 0;
    if (ACT_isBlocked(object, record->actionCount, record->actions))
        return 0;
    for (uint16_t i = 0; i < record->actionCount; i++) {
        const ActionRecord* a = &record->actions[i];
        bool counts = false;
        if (a->trigger == MP_TRIGGER_PRESS || a->trigger == MP_TRIGGER_RELEASE) {
            switch (a->type) {
            case 0:
            case 15:
            case 20:
            case 36:
            case 47:
            case 48:
                break;
            case MP_ACTION_CONDITIONAL:
                // With ignoreConditional set, this type is treated like an ordinary action and its
                // condition is tested below the switch.
                if (ignoreConditional)
                    counts = true;
                else if (COND_evaluate(&a->condition))
                    conditional = 1;
                break;
            default:
                counts = true;
                break;
            }
        } else if (a->trigger == MP_TRIGGER_SELECTION) {
            // Selection actions count for these three types only.
            counts = a->type == 6 || a->type == 7 || a->type == 10;
        }
        if (counts && COND_evaluate(&a->condition))
            return 1;
    }
    if (conditional) {
        if (conditionalOnly)
            *conditionalOnly = 1;
        // This query has a side effect: it marks the press as conditional in the input layer. That
        // happens only here, when conditional actions alone made the object active.
        MH_setConditionalPress(1);
        return 1;
    }
    return 0;
}

// Runs the actions of one trigger in list order and returns the count of those done. The index
// moves by one or by a jump, and jump targets number the whole list from 0, including actions of
// other triggers.
int MP_runClickActions(PainterRecord* record, PageObject* object, int32_t trigger)
{
    if (!record || record->actionCount == 0 || !record->actions)
        return 0;
    if (ACT_isBlocked(object, record->actionCount, record->actions))
        return 0;
    const int32_t count = record->actionCount;
    // The guard lives for one run, so every press or release starts with the full allowance of
    // backward jumps.
    MP_JumpGuard guard{0};
    char result[MP_TEXT_SIZE];
    int32_t done = 0;
    int32_t i = 0;
    while (i < count) {
        ActionRecord* a = &record->actions[i];
        if (a->trigger != trigger) {
            i++;
            continue;
        }
        switch (a->type) {
        case 15:
        case 20:
        case 36:
        case 46:
        case 47:
        case 48:
            break;
        case MP_ACTION_JUMP: {
            int32_t n = 0;
            // A false condition or a source that is no number makes the jump do nothing, and the
            // run goes on with the next action.
            if (COND_evaluate(&a->condition) && readDecimal(valueText(&a->source), &n)) {
                if (n < 0)
                    n = 0;
                // A target past the end is a regular way to stop: in a list of three actions, "3"
                // ends the run and "-3" starts again at action 0. The count reached so far is
                // returned either way.
                if (n >= count || !MP_takeJump(&guard, i, n))
                    return done;
                i = n;
                continue;
            }
            break;
        }
        case MP_ACTION_CAPTURE:
            if (trigger == MP_TRIGGER_PRESS && COND_evaluate(&a->condition)) {
                int32_t slot = 0;
                // A missing operand or one that is no number leaves slot 0. Only the lowest bit is
                // used, so "3" selects 1.
                if (a->extraCount > 0 && a->extras)
                    readDecimal(valueText(&a->extras[0]), &slot);
                if (VM_captureMouse(object ? object->id : -1, a, slot & 1))
                    done++;
            }
            break;
        default:
            if (COND_evaluate(&a->condition)) {
                result[0] = '\0';
                // An action may run further click actions itself (a click here); each run puts
                // back the mark it found.
                const int32_t previousMark = SRC_isPointerWrite();
                SRC_setPointerWrite(1);
                // The count is handed in and replaced by the returned one, so the executor decides
                // whether the action counts as done.
                done = s_executor(a, record, object, done, result, 0);
                SRC_setPointerWrite(previousMark);
            }
            break;
        }
        i++;
    }
    return done;
}

// ---------------------------------------------------------------------------------------------------
// Visibility, position and centre

int MP_evalVisibility(const PageObject* object, const RepaintRecord* repaints, int32_t count)
{
    if (!repaints || count <= 0)
        return 0;
    // Stop rules are checked in a pass of their own, so one that holds hides the object wherever
    // it stands in the list.
    for (int32_t i = 0; i < count; i++)
        if (isStopRule(repaints[i].code) && COND_evaluate(&repaints[i].condition))
            return 0;
    bool shown = false;
    // The object's own fill flag is only the default. Each fill switch overrides it, and the last
    // one in the list decides.
    bool filled = object && (object->flags & OB_FLAG_FILL);
    for (int32_t i = 0; i < count; i++) {
        // One text rule that holds is enough to show the object; the conditions of later text
        // rules are not evaluated any more.
        if (isTextRule(repaints[i].code) && !shown)
            shown = COND_evaluate(&repaints[i].condition) != 0;
        else if (repaints[i].code == MP_RULE_FILL_SWITCH)
            filled = COND_evaluate(&repaints[i].condition) != 0;
    }
    if (!shown)
        return 0;
    return filled ? 2 : 1;
}

int MP_applyPositionAction(MP_Rect* rectangle, const RepaintRecord* rule)
{
    // The result is 0 for rules of other codes, else 1 to 4 for x, y, width and height.
    if (!rectangle || !rule || rule->code < MP_RULE_POS_X || rule->code > MP_RULE_POS_H)
        return 0;
    int32_t n = 0;
    // A value that is no number leaves n at 0: the rectangle keeps its place, but the rule still
    // reports which field it addresses.
    readDecimal(valueText(&rule->value), &n);
    // Larger numbers wrap here rather than saturate: 40000 becomes -25536. Saturation applies only
    // to the scaled sum.
    const int32_t delta16 = static_cast<int16_t>(n); // the value as a 16-bit integer
    const ViewState* view = VM_view();
    switch (rule->code) {
    case MP_RULE_POS_X:
        rectangle->x = saturate16(rectangle->x + scaledBy(delta16, view->displayFactorX));
        return 1;
    case MP_RULE_POS_Y:
        rectangle->y = saturate16(rectangle->y + scaledBy(delta16, view->displayFactorY));
        return 2;
    case MP_RULE_POS_W:
        rectangle->w = saturate16(rectangle->w + scaledBy(delta16, view->displayFactorX));
        return 3;
    default:
        rectangle->h = saturate16(rectangle->h + scaledBy(delta16, view->displayFactorY));
        return 4;
    }
}

void MP_getCenterPoint(const PainterRecord* record, const int32_t ruleIndex[4], int32_t originX,
                       int32_t originY, int32_t* x, int32_t* y)
{
    if (!record || !x || !y)
        return;
    // Halves rounded down, also for negative sizes.
    int64_t cx = record->savedX + (record->savedW >> 1);
    int64_t cy = record->savedY + (record->savedH >> 1);
    const ViewState* view = VM_view();
    // The four slots are x, y, x offset and y offset. They are taken in this order because the
    // first two replace the centre and the last two add to it. An unused slot holds an index
    // outside the rule list, such as -1.
    for (int k = 0; ruleIndex && k < 4; k++) {
        const int32_t index = ruleIndex[k];
        if (index < 0 || index >= record->repaintCount || !record->repaints)
            continue;
        int32_t n = 0;
        if (!readDecimal(valueText(&record->repaints[index].value), &n))
            continue;
        switch (k) {
        case 0:
            // The value is a scaled position from which the origin is taken away. With a factor of
            // 2.0, a value of 50 and an origin of 30, cx is 100 - 30 = 70; an offset of 5 in slot
            // 2 then makes it 80.
            cx = static_cast<int64_t>(scaledBy(n, view->displayFactorX)) - originX;
            break;
        case 1:
            cy = static_cast<int64_t>(scaledBy(n, view->displayFactorY)) - originY;
            break;
        case 2:
            cx += scaledBy(n, view->displayFactorX);
            break;
        default:
            cy += scaledBy(n, view->displayFactorY);
            break;
        }
    }
    *x = static_cast<int32_t>(clamp32(cx));
    *y = static_cast<int32_t>(clamp32(cy));
}

// The painter factory, MP_loadPainter, is in engine/painters/factory.cpp.
