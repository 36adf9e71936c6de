// Indirect names (NM_).
#pragma once

#include <cstdint>

// Registers for polling every process value that text names with prefix ("@PPO_" or "#PPO_"): the
// name after the prefix runs to the next delimiter d (searched from its second character) or to the
// end of the text. Returns the number registered.
int32_t NM_registerPpoRefs(const char* text, const char* prefix, char d);
// The name with its placeholders replaced; a name without '@' and '#' is returned unchanged (the
// same pointer).
const char* NM_expandName(const char* name);
// The text with its PPO placeholders ('#' forms of PPO_ and PPOFF_, then the '@' forms) replaced
// by the current values of those process values.
const char* NM_expandPpoNames(const char* text);
