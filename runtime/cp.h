// Code pages and UTF-8 (CP_): the server code-page table and the small UTF-8 routines.
#pragma once

#include <cstdint>

// Maps the bytes 0x80-0xFF of the server code page to Unicode.
struct CodePageTable {
    uint16_t codePoints[128]; // entry i is the code point of byte 0x80 + i; 0 means no character
    uint8_t enabled;          // byte conversion on; cleared only while a code-page file is read
};

// Size of the shared conversion buffer that CP_toUtf8Buffer writes into.
#define CP_CONVERSION_BUFFER_SIZE 8192

// Fills the table with Windows-1252 and switches conversion on (called by the engine's clear-all).
// The five positions that Windows-1252 leaves undefined map to themselves.
void CP_initCp1252Table();

// Loads a code-page file ("XX<sep>YYYY" lines in hexadecimal, '#' comments) over the
// Windows-1252 table. Returns 0, or -1 when the file is missing (Windows-1252 stays).
int CP_loadCodepageFile(const char* path);

// The name of the server code page ("CV_SrvCodePage"), at most 259 bytes.
const char* CP_serverCodePageName();
void CP_setServerCodePageName(const char* name);
// The live table (read-only), its 128 code points and the conversion flag.
const CodePageTable* CP_table();
const uint16_t* CP_codePoints();
int CP_enabled();

// 8-bit server text to UTF-8. The destination holds at least 256 bytes; destination and source may
// be the same buffer. Returns the bytes written (at most 255), NUL-terminated.
int CP_toUtf8(char* destination, const char* source);

// UTF-8 to the server code page, at most size - 1 characters and a NUL. Returns the characters
// written; 0 (destination untouched) while conversion is off.
int CP_fromUtf8(const char* source, char* destination, int size);

// UTF-8 to one byte per code point (its low byte), at most size - 1 characters and a NUL.
int CP_utf8ToLatin1(const char* source, char* destination, int size);

// The shared conversion buffer (CP_CONVERSION_BUFFER_SIZE bytes) of the streaming XML reader;
// null removes it.
void CP_setConversionBuffer(char* buffer);
char* CP_conversionBuffer();

// 8-bit text through the given 128 code points (null: Latin-1) into the shared conversion buffer,
// at most 8191 bytes. Returns the length; without a buffer only the length is counted.
int CP_toUtf8Buffer(const uint16_t* table, const char* text);

// Writes the UTF-8 form of a code point (1-3 bytes; 0 and code points above U+FFFF give '?')
// and a NUL; the buffer needs 4 bytes. A null buffer only returns the length.
int CP_encodeUtf8Char(char* buffer, int32_t codePoint);

// Decodes one UTF-8 character: the code point, 0 at the end, -1 when invalid. Adds the bytes
// used to *counter (when counter is not null); nothing is added at the end or when invalid.
int32_t CP_decodeUtf8Char(const char* text, int* counter);

// Number of code points before the end or the first invalid sequence.
int CP_utf8Length(const char* text);

// Code point at a character index; 0 when the index is negative, not below the byte length or
// beyond the last character; -1 when an invalid sequence comes first.
int32_t CP_utf8CharAt(int index, const char* text);
// Bytes of the well-formed UTF-8 sequence at text (1-4: a lead byte with its continuation bytes, no
// overlong form, no surrogate, at most U+10FFFF); 0 at the end of the text or when the bytes there
// form no such sequence.
int CP_utf8SequenceLength(const char* text);
