// Action executor (ACT_): carries out one action record of a painter.
//
// The painter runners (the click runner of the painters, the event painter) pick the actions whose
// trigger fits the event and whose condition holds and hand each one here. Every action reads its
// source and writes its target through the value sources (engine/values/src.h), so it works on every
// kind of value. The operators of type 21 live in engine/actions/op.h.
//
// Engine thread only.
#pragma once

#include <cstdint>

struct ActionRecord;
struct PainterRecord;
struct PageObject;

// Deepest nesting of "click here" actions (a click here that presses an object whose actions press
// again); a deeper one is counted and does nothing.
#define ACT_MAX_CLICK_DEPTH 8

// Carries out one action: the record, its painter record and page object, the count of actions run
// so far, a result buffer of at least 256 bytes (emptied by the caller) and whether the event painter
// runs it. Returns the count after the call.
int32_t ACT_execute(ActionRecord* action, PainterRecord* record, PageObject* object, int32_t counter,
                    char* result, int32_t fromEventPainter);
// 1 when no action of the object may run now: a modal foreground layer covers the object, or one of
// its count actions is a blocker (type 15 or 20) whose condition holds.
int ACT_isBlocked(const PageObject* object, int32_t count, const ActionRecord* actions);
// Logs the action line of a WRITE, INCREMENT, APPEND, REMOVE, REMOVE LINE, TOGGLE or INHERIT FORMAT
// (other types log nothing); a literal source of a password value shows "****".
void ACT_logAction(const ActionRecord* action, int32_t fromEventPainter);
// Rewrites the text in place without the line of that index: U+00A2 and lone A2 bytes become line
// feeds, the first "#sp;" header line stays, later header lines go, headers are not counted.
void ACT_removeLine(char* text, int32_t index);
// Tests: forgets the nesting of click-here actions.
void ACT_testReset();
