// Calls of the button and text-field painters into value, symbol and image functions, in one place
// (MPI_). Each forwards to the module that owns the work; where that module does not offer the call
// yet, the body here is the least stand-in and says so.
//
// Engine thread only.
#pragma once

#include <cstdint>

struct VarRef;

// The image cache's colour key for every image while not -1 (rule 68 of a button).
void MPI_setColourKeyOverride(int32_t colour);
// The size of an image ("a|b": of b). 1 and the size, 0 unknown.
int MPI_imageSize(const char* name, int16_t* width, int16_t* height);
// Draws one image name, or two separated by '|' (the second when the first fails). 1 drawn.
int MPI_imageAlternatives(int32_t x, int32_t y, int32_t width, int32_t height, int32_t stretch, const char* name);
// "0" becomes "false", any other text "true" (in place).
void MPI_boolText(char* value);
// The unit of a value (symbol field 3 for process values, the container's unit); null for none.
const char* MPI_unitOf(const VarRef* ref);
// Sets the stored value of a registered process value at once. 1 when the value is in the store.
int MPI_setPpoValue(const char* name, const char* value);
// The entry check of a text field: 1 accepted (value may be rewritten in place), 0 refused (reported).
int MPI_checkRange(const char* max, char* value, const char* tag, const char* min);
// The symbol-file limits and format tag of a process value, each null when missing. 1 when the value
// has a symbol-file entry.
int MPI_symbolLimits(const char* name, const char** min, const char** max, const char** format);
// Sets the keypad's preset mark: the first keypad key replaces the preset text.
void MPI_keypadPreset();
