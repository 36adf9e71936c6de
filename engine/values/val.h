// Value formats (VAL_): conversions of raw value texts in place.
#pragma once

#include <cstdint>

// Applies a value format tag to the value text (at least 256 bytes) in place. A missing tag changes
// nothing. 0 when the value was an error marker that the tag leaves alone, else 1.
int VAL_applyFormatTag(const char* tag, char* value);
// Prints a value that reads as a real number with n decimals (n <= 6) in place. 1 done, 0 not.
int VAL_formatDecimals(char* value, uint32_t n);

struct VarRef;
// The format of a container target (kinds CO and PASSWORDCONTAINER) from the symbol entry of a
// process-value source (none for other sources) by the flag bits of CO_inheritFormatFromTcr.
void VAL_inheritFormat(const VarRef* target, const VarRef* source, int32_t flags);
