// Calendar and keypad variables (CAL_, KP_).
#include "engine/values/kp.h"

// Interim: no keypad state is kept yet.
void KP_resetState() {}
// Interim: the keypad text is not kept yet; the character is dropped.
void KP_appendChar(int32_t) {}
