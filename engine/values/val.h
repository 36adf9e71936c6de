// Value formats and entry checks (VAL_).
//
// Formats turn the raw value texts of controllers into what pages show, in place and without ever
// failing: a value format tag (from the symbol file, a container's number format or a painter) says
// how. The entry checks go the other way: what an operator types must be one complete number of the
// target's type, inside the type's own range and inside its limits before it is converted to the raw
// form and written; refusals are reported to the operator (error texts, CV_ERRORTYPE, the error word)
// or, while show-entry-errors is off, only logged. Callers: the container store and the painters
// (formats), the process values (VAL_formatTcrValue, VAL_checkPpoEntry), the text fields and the
// event painter (checks and the switch), the INHERIT FORMAT action. Value buffers are 256 bytes;
// results stay within 255 bytes. Engine thread only.
#pragma once

#include <cstdint>

struct TcrEntry;
struct VarRef;

// Size of a value buffer handed to these functions.
#define VAL_VALUE_SIZE 256

// ---- Formats ----

// Applies a value format tag to the value text in place. A missing tag changes nothing. 0 when the
// value was an error marker ("Not available", "syntax error in tag") that the tag leaves alone, else 1.
int VAL_applyFormatTag(const char* tag, char* value);
// Scales the value by the entry's gain and offset (files of VERSION 4 or more), then applies the
// entry's tag. 1 when the entry has a scaling or a tag, 0 when nothing was applied.
int VAL_formatTcrValue(const TcrEntry* entry, char* value);
// "0" becomes "false", any other text "true" (in place).
void VAL_boolText(char* value);
// The value as exactly n characters (n below VAL_VALUE_SIZE): its last n characters when it is
// longer, else the value itself after '0' characters were inserted in front (in place).
const char* VAL_lastDigits(int32_t n, char* value);
// For a target of kind CO or PASSWORDCONTAINER: the container takes its number format and attributes
// from the symbol entry of a source of kind PPO or PASSWORDPPO (none for other sources) by the
// CO_INHERIT_* flags.
void VAL_inheritFormat(const VarRef* target, const VarRef* source, int32_t flags);
// The unit of a value: field 3 of the symbol entry for PPO kinds, the container's unit for CO kinds;
// null for other kinds or when there is none.
const char* VAL_getUnit(const VarRef* ref);
// Prints a value that reads as a real number with n decimals (n <= 6) in place. 1 done, 0 not.
int VAL_formatDecimals(char* value, uint32_t n);
// Formats a value text with a page's format text into output (256 bytes; output may be the value's
// own buffer). The format's one conversion is rebuilt by TXT_formatValue, never handed to printf as
// it stands. 1 formatted; 0 when the format holds no conversion (output is then the format's text).
int VAL_formatText(const char* format, const char* value, char* output);

// ---- Entry checks ----

// Reports an entry outside its limits (texts may be null).
void VAL_reportOutOfRange(const char* value, const char* max, const char* min);
// Reports a time entry outside the default range.
void VAL_reportOutOfDefaultRange();
// Reports an entry that is not a value of its type.
void VAL_reportInvalidEntry();

// The raw form of an entry: for a "dec." N tag (N 1..9) and a complete real number, the integer part
// of value x 10^N (the decimal point moved in the text); with hexToo, for an "int2hex" or "hex" tag,
// the hexadecimal number from the first hexadecimal digit on as a decimal. Otherwise (also when the
// result would not fit 64 bits) the value itself. Results live in four rotating buffers.
const char* VAL_convertEntry(const char* tag, const char* value, int32_t hexToo);

// Hours and minutes of "hhmm" as minutes, or -1; strict refuses hours above 23 and minutes above 59.
int32_t VAL_parseHHMM(const char* text, int32_t strict);
// Hours, minutes and seconds of "hhmmss" as seconds, or -1; strict also refuses seconds above 59.
int32_t VAL_parseHHMMSS(const char* text, int32_t strict);

// Time and date checks on digit texts (min and max in the same form). Times outside the limits are
// reported and clamped to them (1); unreadable times are refused (0). Dates outside the limits or not
// in the calendar are refused. 1 accepted, 0 refused.
int VAL_checkHHMM(char* value, const char* min, const char* max);
int VAL_checkHHMMSS(char* value, const char* min, const char* max);
int VAL_checkDDMMYY(char* value, const char* min, const char* max);
int VAL_checkDDMM(char* value, const char* min, const char* max);

// Prints a raw number into buffer (VAL_VALUE_SIZE bytes) by the tag's type (the integer part for the
// integer types, in 64 bits), then applies the tag.
void VAL_formatRaw(double number, const char* tag, char* buffer);

// Checks an entry (in place: it may be rewritten into its raw form) against its type tag and its
// limits (null, empty or a single blank: none). fromTextField: the text-field form of the "dec." check.
// 1 accepted, 0 refused (every refusal reported once).
int VAL_checkRange(const char* max, char* value, const char* tag, const char* min, int32_t fromTextField);
// Checks and converts a value (VAL_VALUE_SIZE bytes) to be written to the process value name by its
// symbol entry (tag, raw limits, gain and offset, limits): *ok set to 0 when the write must be
// refused. A name without an entry passes unchecked.
void VAL_checkPpoEntry(const char* name, char* value, int32_t* ok);

// The show-entry-errors switch (on at start): off, refusals are only logged. Answers the state it
// replaces.
int32_t VAL_setShowEntryErrors(int32_t on);
int32_t VAL_showEntryErrors();

// The error word: 2 while an entry error is pending, 1 after an error report of the message box.
int32_t VAL_errorWord();
void VAL_setErrorWord(int32_t word);

// Tests: the switch on, the error word 0.
void VAL_testReset();
