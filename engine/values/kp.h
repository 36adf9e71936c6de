// Calendar and keypad variables (CAL_, KP_).
#pragma once

#include <cstdint>

// Resets the keypad state (close state, position words, lower-case flag, pending key); the keypad
// text stays.
void KP_resetState();
// Typing on the physical keyboard while the keypad is open: the character goes into the keypad text
// (8 deletes the last character).
void KP_appendChar(int32_t code);
