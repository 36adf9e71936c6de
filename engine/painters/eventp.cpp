// Event painter and event-class actions (EventP_, MP_runEventActions).
#include "engine/painters/eventp.h"

// Interim: no event-class actions are run yet.
void MP_runEventActions(PainterRecord*, PageObject*, int32_t) {}
