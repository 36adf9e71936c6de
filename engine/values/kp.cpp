// Calendar and keypad variables (CAL_, KP_).
#include "engine/values/kp.h"

// Interim: no keypad state is kept yet.
void KP_resetState() {}
