// Painter factory, painter records and shared painter functions (MP_).
//
// Every painter object carries a painter record right after its PageObject header: the actions it
// runs on events, the repaint rules that change its look from values, and the names of the function
// keys it reacts to. The arrays live on heap 1 with the page. The functions here read the records
// from a TEQ stream (or build them at run time for built-in buttons), register the values they name
// for polling, and give the painters the shared rules for pointer actions, visibility and position.
//
// Engine thread only.
#pragma once

#include <cstdint>

#include "engine/objects/ob.h"
#include "engine/values/cond.h"

// Action triggers.
#define MP_TRIGGER_PRESS 0
#define MP_TRIGGER_RELEASE 1
#define MP_TRIGGER_DRAW 2          // draw or update
#define MP_TRIGGER_SELECTION 3
#define MP_TRIGGER_APP_FOCUS_GAINED 4 // event 219
#define MP_TRIGGER_APP_FOCUS_LOST 5   // event 220

// Action types that the records and runners here treat specially (the executor owns the others).
#define MP_ACTION_WRITE 2
#define MP_ACTION_JUMP 26
#define MP_ACTION_CAPTURE 38
#define MP_ACTION_FOCUS_HERE 42
#define MP_ACTION_CLICK_HERE 43
#define MP_ACTION_CLOSE_MESSAGE 44
#define MP_ACTION_CONDITIONAL 45

// Repaint rule codes used by the shared functions.
#define MP_RULE_TEXT 1
#define MP_RULE_STOP 2
#define MP_RULE_TEXT2 5
#define MP_RULE_FILL_SWITCH 41
#define MP_RULE_FOCUS_LINK 47
#define MP_RULE_STOP2 51
#define MP_RULE_POS_X 52
#define MP_RULE_POS_Y 53
#define MP_RULE_POS_W 54
#define MP_RULE_POS_H 55

// A run of actions (click or event actions) ends at the jump that would be the 10001st taken
// backwards (to an index at or before the jump's own); forward jumps are not counted.
#define MP_MAX_BACKWARD_JUMPS 10000

// Size of a variable text buffer.
#define MP_TEXT_SIZE 256

struct ActionRecord {
    int16_t trigger;     // MP_TRIGGER_*
    uint16_t type;       // action type
    uint16_t extraCount; // number of extra operands
    VarRef target;       // where the action writes
    VarRef source;       // what it reads
    VarRef* extras;      // extra operands, null when extraCount is 0
    ConditionNode condition; // gate of the action; zeroed (always true) when the record has none
};

struct RepaintRecord {
    int16_t code;            // rule code
    VarRef value;            // the value the rule uses
    ConditionNode condition; // when the rule applies
};

struct PainterRecord {
    uint16_t actionCount;
    uint16_t repaintCount;
    uint16_t fkeyCount;
    uint16_t repaintState; // the painter's repaint state bits, 0 after loading
    ActionRecord* actions;
    RepaintRecord* repaints;
    char** fkeys;          // function-key names
    int16_t savedX, savedY; // position kept by the painter
    int16_t savedW, savedH; // size kept by the painter
};

// A rectangle that position rules move.
struct MP_Rect {
    int16_t x, y, w, h;
};

// The count of backward jumps in one run of actions.
struct MP_JumpGuard {
    int32_t backwardJumps;
};

// ---------------------------------------------------------------------------------------------------
// Painter factory

// Reads one painter element (element 23 of a TEQ page): the painter header, then the class data
// through the class's loader, which creates at most one object. The template is the TEQ reader's
// drawing state; its rectangle and station id are overwritten by the header.
void MP_loadPainter(PageObject* pageTemplate, int32_t stream);

// ---------------------------------------------------------------------------------------------------
// Loading

// Reads the painter record of the object being loaded from the TEQ stream being parsed (the file's
// editor version selects the codings); sets the object's painter kind, and the object's flag bit 6
// when it has application-focus-gained actions. 0 success, -1 read failure, -2 heap 1 full
// (reported).
int MP_loadMPainter(int32_t stream, PainterRecord* record, PageObject* object);
// The list readers: record->actionCount actions into record->actions, record->repaintCount rules into
// record->repaints. 1 success, 0 failure.
int MP_loadActions(int32_t stream, PainterRecord* record, PageObject* object);
int MP_loadRepaints(int32_t stream, PainterRecord* record, PageObject* object);

// ---------------------------------------------------------------------------------------------------
// Records built at run time

// A painter record for a run-time button: actionCount actions of which the first is a release action
// of actionType with a target of targetKind (no name), an always-true condition and a source of
// sourceKind with a heap-1 copy of sourceText; repaintCount rules of which the first is a text rule
// (code 1) of repaintKind with a copy of repaintText and an always-true condition. The other entries
// stay zero. The values are registered as for loaded records. 1, or 0 when heap 1 is full.
int MP_buildMPainter(PainterRecord* record, int32_t actionCount, int32_t actionType, int32_t targetKind,
                     int32_t sourceKind, const char* sourceText, int32_t repaintCount,
                     int32_t repaintKind, const char* repaintText);
// The single-entry fillers of MP_buildMPainter. 1, or 0 when heap 1 is full.
int MP_makeAction(ActionRecord* action, int32_t actionType, int32_t targetKind, int32_t sourceKind,
                  const char* sourceText);
int MP_makeRepaint(RepaintRecord* rule, int32_t code, int32_t kind, const char* text);

// ---------------------------------------------------------------------------------------------------
// Painter texts

// The text of the painter's rules when it never changes: into buffer (MP_TEXT_SIZE bytes, emptied
// first) from the always-true text rules (1 and 5) in order. 1 when the text is constant, 0 when a
// rule makes it variable (a value that changes, or a rule with a real condition).
int MP_buildConstantText(char* buffer, int32_t count, const RepaintRecord* repaints);
// The painter's text buffer in heap 1: a copy of a constant text (length + 1 bytes), else
// MP_TEXT_SIZE bytes. *isConstant (may be null) tells which. Null when heap 1 is full.
char* MP_newTextBuffer(const PainterRecord* record, int32_t* isConstant);

// ---------------------------------------------------------------------------------------------------
// Pointer actions

// Whether the painter reacts to pointer input: an unblocked press, release or selection action of a
// counting type whose condition holds. A true conditional action (type 45, unless ignoreConditional)
// only marks *conditionalOnly; when nothing else counts, the answer is then still 1 and the engine's
// conditional-press flag is set.
int MP_hasActiveAction(const PainterRecord* record, PageObject* object, int32_t ignoreConditional,
                       int32_t* conditionalOnly);
// Runs the actions of one pointer trigger in order (jumps, pointer capture, everything else through
// the action executor, with the value writers told that the write comes from the pointer). Returns
// the number of actions that did something.
int MP_runClickActions(PainterRecord* record, PageObject* object, int32_t trigger);

// The executor of the actions that the runner hands on (the action executor's ACT_execute, by
// default): the action, its record and object, the count so far and a result buffer of MP_TEXT_SIZE
// bytes (emptied before each call), and whether the event painter runs it; returns the new count.
using MP_ActionExecutor = int32_t (*)(ActionRecord* action, PainterRecord* record, PageObject* object,
                                      int32_t counter, char* result, int32_t fromEventPainter);
// Tests put their own executor in its place; null restores ACT_execute.
void MP_setActionExecutor(MP_ActionExecutor executor);

// The bound on backward jumps shared by the action runners: start a run with a zeroed guard and ask
// before every jump from index `from` to index `to`. 1 the jump may be taken; 0 the run must end
// (the jump would be the 10001st backwards; logged once per run).
int MP_takeJump(MP_JumpGuard* guard, int32_t from, int32_t to);

// ---------------------------------------------------------------------------------------------------
// Visibility, position and centre

// 0 hidden, 1 shown, 2 shown and filled: hidden without rules or when a stop rule (2, 51) holds;
// shown when a text rule (1, 5) holds; filled by the object's fill flag or the last fill-switch rule.
int MP_evalVisibility(const PageObject* object, const RepaintRecord* repaints, int32_t count);
// Adds the rule's value (a 16-bit integer, scaled by the display factor of its axis) to x (52), y
// (53), w (54) or h (55). Returns 1 to 4 for those codes, 0 for another rule (nothing changed).
int MP_applyPositionAction(MP_Rect* rectangle, const RepaintRecord* rule);
// The centre of the saved rectangle, moved by up to four repaint rules given by index (negative or
// out of range: unused), each only when its value reads as a decimal integer n: rule 0 sets x to n
// scaled less originX, rule 1 sets y to n scaled less originY, rule 2 adds n scaled to x, rule 3 adds
// n scaled to y.
void MP_getCenterPoint(const PainterRecord* record, const int32_t ruleIndex[4], int32_t originX,
                       int32_t originY, int32_t* x, int32_t* y);
