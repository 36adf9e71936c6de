// Text field painter (TextFieldP_).
#include "engine/painters/textfield.h"

// Interim: no text fields yet, so no field is being edited and nothing is written.
int TextFieldP_write(const char*) { return 0; }
