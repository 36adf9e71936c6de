// Text field painter (TextFieldP_).
#pragma once

#include <cstdint>

// The keypad position chosen by the text field that opened the keypad dialog, in page pixels before
// scaling. 1 when a field chose one, else 0 with (0, 0).
int TextFieldP_keypadPosition(int16_t* x, int16_t* y);
