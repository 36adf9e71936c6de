// Bounded string and text helpers (STR_, TXT_).
//
// Texts are NUL-terminated UTF-8. Case folding is ASCII only; number parsing and printing do not
// depend on the C library's locale.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/ht.h"

#include <locale.h>

// The "C" locale, for number conversions that must not follow the process locale (made once).
locale_t STR_cLocale();

// Switches the calling thread to the "C" locale for the lifetime of the object.
struct STR_CLocaleScope {
    locale_t previous = static_cast<locale_t>(0);
    STR_CLocaleScope()
    {
        if (locale_t c = STR_cLocale())
            previous = uselocale(c);
    }
    ~STR_CLocaleScope()
    {
        if (previous)
            uselocale(previous);
    }
    STR_CLocaleScope(const STR_CLocaleScope&) = delete;
    STR_CLocaleScope& operator=(const STR_CLocaleScope&) = delete;
};

// Character comparator: non-zero when two characters match.
using STR_CharCompareFn = int (*)(char a, char b);

// Exact match.
int STR_charEqual(char a, char b);
// Match after ASCII lower-casing.
int STR_charEqualNoCase(char a, char b);

// 1 when both texts have the same length and all characters match; 0 when either is null.
int STR_equalsFn(const char* text, const char* other, STR_CharCompareFn compare);
// 1 when the text begins with the prefix (an empty or null prefix matches); 0 for a null text.
int STR_startsWithFn(const char* text, const char* prefix, STR_CharCompareFn compare);
// 1 when the text begins with the prefix, exact; 0 for a null text.
int STR_startsWith(const char* prefix, const char* text);
// Where the suffix begins inside the text; null when absent, when either is empty or null, or when
// the suffix is longer than the text.
const char* STR_endsWithFn(const char* text, const char* suffix, STR_CharCompareFn compare);
// Index just after the first occurrence of the pattern, -1 when there is none (or no pattern).
int STR_indexAfter(const char* text, const char* pattern);
// 1 when equal, exact; 0 when either is null.
int STR_equals(const char* text, const char* other);

// 1 and the value when the text is an optional sign followed by digits only and the value fits in
// 32 bits; else 0 and nothing stored ("" and a lone sign give 0).
int STR_toIntStrict(const char* text, int32_t* value);
// The decimal value of a text as "%d" reads it: leading white space, an optional sign, the digits up to
// the first other character; 0 when there are none. Saturates at the 32-bit range.
int32_t STR_toIntSat(const char* text);
// 1 for an optional sign followed by digits only (also for an empty text or a lone sign); 0 for null.
int STR_isInteger(const char* text);
// Upper-cases the ASCII letters in place; returns the text.
char* STR_toUpper(char* text);

// Copies source into destination of size bytes: whole when it is shorter than size, else size - 1
// characters and a NUL. Nothing when size <= 0. Returns destination.
char* STR_copyMax(const char* source, int size, char* destination);
// As STR_copyMax, but a cut text ends before an incomplete UTF-8 character.
char* STR_copyUtf8Max(const char* source, int size, char* destination);
// Appends text to the destination of size bytes. Returns the destination when the text was
// appended whole (total length below size); else appends what fits and returns null. Null when
// size <= 0.
char* STR_appendMax(char* destination, const char* text, int size);

// a < b by signed characters; a null a is less than any text, two nulls are equal.
int STR_less(const char* a, const char* b);
// a > b by signed characters; a null b is less than any text, two nulls are equal.
int STR_greater(const char* a, const char* b);

// Inserts the character in front of the text held in a buffer of size bytes. Returns the text;
// when the result does not fit it is cut at its end and null is returned.
char* STR_prependChar(char* text, char character, int size);
// Inserts the prefix in front of the text held in a buffer of size bytes. Returns the text; when
// the result does not fit it is cut at its end and null is returned.
char* STR_prepend(const char* prefix, char* text, int size);

// First case-insensitive occurrence of the pattern; null for an empty text or pattern or no match.
const char* TXT_findNoCase(const char* text, const char* pattern);

// Reads one hexadecimal number as "%x" does (blanks, an optional sign, an optional 0x, digits).
// 1 and the value when read, else 0.
int TXT_scanHex(const char* text, uint32_t* value);
// Pairs of hex digits to bytes. Returns the number of bytes; -1 for an odd length, a character that
// is not a hex digit, or (with an output) more bytes than size. A null output only counts.
int TXT_hexToBytes(const char* hex, uint8_t* output, int size);
// Writes 64 upper-case hex digits of 32 bytes and a NUL (output holds 65 bytes).
void TXT_digestToHex(const uint8_t* digest, char* output);
// Writes 256 bytes as upper-case hex in groups of 16 digits, each followed by a blank, to standard
// output and the log.
void TXT_logHexDump(const uint8_t* bytes);

// The value of a decimal number text; sets errno to 0, 22 (not a number text) or 34 (overflow).
// Accepts leading blanks, a sign, digits with an optional fraction (or '.' and digits) and an
// optional exponent, nothing after.
double TXT_toDoubleStrict(const char* text);
// Stores TXT_toDoubleStrict's value and returns its error number (0, 22 or 34).
int TXT_parseDouble(const char* text, double* value);

// Size of a conversion record: '%', the length modifier and the type code, NUL-terminated.
#define TXT_CONVERSION_RECORD_SIZE 16

// Finds the first printf conversion of a format. Returns a pointer to its '%' and fills the record
// ('%', the length modifier, and 'f' for any of "FeEgGaA", 'd' for any of "uoxX", else the
// conversion character) and *length (characters from '%' to the conversion character); null when
// there is none or a '*' width or precision appears.
const char* TXT_findConversion(char* record, const char* format, int* length);

// Size of the output of TXT_formatValue.
#define TXT_FORMAT_OUTPUT_SIZE 256

// Prints a value text through a user format holding one conversion into output (256 bytes, at
// most 255 characters). The conversion is rebuilt from its flags, width and precision with a type
// that matches what the value text is read as; the page's format is never handed to printf.
// Returns 0 when the format holds no conversion (it is copied as plain text), else 1.
int TXT_formatValue(const char* value, const char* format, char* output);

// Prints a whole value in the 64-bit range as an integer, any other value as "%G".
void TXT_formatNumber(char* output, int size, double value);

// A key text and a value text (HTML tag list, language resources, cookie store, configuration
// variables).
struct KeyValueEntry {
    char* key;
    char* value;
    int32_t capacity; // bytes of the value buffer
};

// Makes an entry through alloc: a copy of the first keyLength characters of key (the whole key when
// keyLength < 0) and a value buffer of valueLength + 1 bytes (256 for -1) holding a bounded copy of
// value. Null when any allocation fails.
KeyValueEntry* TXT_newKeyValue(int32_t valueLength, AllocFn alloc, const char* key, int32_t keyLength,
                               const char* value);
