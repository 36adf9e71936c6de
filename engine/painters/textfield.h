// Text field painter (TextFieldP_).
#pragma once

#include <cstdint>

// Checks the text against the edit state of the field being edited and writes it to its target.
// 1 written, 0 when the check fails or no field is being edited.
int TextFieldP_write(const char* text);
