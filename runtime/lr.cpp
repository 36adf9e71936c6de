// Language resources (LR_).
#include "runtime/lr.h"

// Interim: no language table is kept yet, so there is nothing to forget.
void LR_resetTable() {}
