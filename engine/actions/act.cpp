// Action executor (ACT_).
#include "engine/actions/act.h"

// Interim: the executor is not built yet; nothing is carried out and nothing is counted.
int32_t ACT_execute(ActionRecord*, PainterRecord*, PageObject*, int32_t counter, char*, int32_t)
{
    return counter;
}

// Interim: no modal layer or blockers are checked yet; actions are never blocked.
int ACT_isBlocked(const PageObject*, int32_t, const ActionRecord*)
{
    return 0;
}
