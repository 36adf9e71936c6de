// Text field painter (TextFieldP_).
#include "engine/painters/textfield.h"

// Interim: no text fields yet, so no field has chosen a keypad position.
int TextFieldP_keypadPosition(int16_t* x, int16_t* y)
{
    *x = 0;
    *y = 0;
    return 0;
}
