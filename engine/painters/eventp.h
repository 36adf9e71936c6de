// Event painter and event-class actions (EventP_, MP_runEventActions).
#pragma once

#include <cstdint>

struct PainterRecord;
struct PageObject;

// Runs the record's actions of one event class (2 draw or update, 4 application focus gained, 5 lost)
// in order.
void MP_runEventActions(PainterRecord* record, PageObject* object, int32_t eventClass);
