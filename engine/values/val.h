// Value formats (VAL_): conversions of raw value texts in place.
#pragma once

#include <cstdint>

// Applies a value format tag to the value text (at least 256 bytes) in place. A missing tag changes
// nothing. 0 when the value was an error marker that the tag leaves alone, else 1.
int VAL_applyFormatTag(const char* tag, char* value);
// Prints a value that reads as a real number with n decimals (n <= 6) in place. 1 done, 0 not.
int VAL_formatDecimals(char* value, uint32_t n);
// Formats a value text with a page's format text into output (256 bytes; output may be the value's
// own buffer). The format's one conversion is rebuilt by TXT_formatValue, never handed to printf as
// it stands. 1 formatted; 0 when the format holds no conversion (output is then the format's text).
int VAL_formatText(const char* format, const char* value, char* output);

struct TcrEntry;
// Scales and formats a process value text (256 bytes) in place by its symbol entry: non-zero when
// something was applied.
int VAL_formatTcrValue(const TcrEntry* entry, char* value);
// Checks (and converts in place) the value text (256 bytes) to be written to a process value
// against its symbol entry: *ok set to 0 when the write must be refused.
void VAL_checkPpoEntry(const char* name, char* value, int32_t* ok);

struct VarRef;
// The format of a container target (kinds CO and PASSWORDCONTAINER) from the symbol entry of a
// process-value source (none for other sources) by the flag bits of CO_inheritFormatFromTcr.
void VAL_inheritFormat(const VarRef* target, const VarRef* source, int32_t flags);
