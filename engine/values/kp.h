// Calendar and keypad variables (CAL_, KP_).
#pragma once

// Resets the keypad state (close state, position words, lower-case flag, pending key); the keypad
// text stays.
void KP_resetState();
