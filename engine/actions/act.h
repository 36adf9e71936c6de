// Action executor (ACT_): carries out one action record of a painter.
#pragma once

#include <cstdint>

struct ActionRecord;
struct PainterRecord;
struct PageObject;

// Carries out one action: the record, its painter record and page object, the count of actions run
// so far, a result buffer of at least 256 bytes (emptied by the caller) and whether the event painter
// runs it. Returns the count after the call.
int32_t ACT_execute(ActionRecord* action, PainterRecord* record, PageObject* object, int32_t counter,
                    char* result, int32_t fromEventPainter);
// 1 when no action of the object may run now: a modal foreground layer covers the object, or one of
// its count actions is a blocker (type 15 or 20) whose condition holds.
int ACT_isBlocked(const PageObject* object, int32_t count, const ActionRecord* actions);
