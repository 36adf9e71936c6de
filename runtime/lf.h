// Local files, paths, wide-text conversions and text escapes (LF_, STR_, TXT_).
//
// Pages and settings name files in Windows form: both '\' and '/' separate components, and a name
// that begins with '/', '\' or a letter and ':' is absolute. Host paths are built with '/'. A
// drive-letter name names no file here: it is refused, never opened relative to the working folder.
// "Wide" texts are UTF-16 (char16_t); host file calls take the UTF-8 bytes as they are.
#pragma once

#include <cstdint>
#include <cstdio>

#define LF_PATH_SIZE 260   // appDir, localBaseDir and the paths built from them
#define LF_SLOT_COUNT 16   // slot 0 is never handed out
#define LF_READER_SIZE 256 // read buffer of a slot

// Buffered reader of a local file slot.
struct LF_Reader {
    FILE* file;
    int32_t count;    // bytes in the buffer
    int32_t position; // next byte in the buffer
    uint8_t buffer[LF_READER_SIZE];
};

// One local file slot (engine-thread state).
struct LocalFileSlot {
    FILE* file;
    int32_t size; // file length measured at open
    LF_Reader reader;
};

// Mark for LF_open: the name comes from a controller's page and must stay under the local folder.
#define LF_FROM_PAGE 1

// --- Names and folders ---

// 1 when the name is absolute: it begins with '/' or '\', or with a letter followed by ':'.
int LF_isAbsolute(const char* name);
// 1 when the name begins with a letter followed by ':' (a Windows drive).
int LF_hasDriveLetter(const char* name);
// The one test for names from a controller's page: 1 when the name may be resolved under a
// folder, 0 when it is empty, absolute (drive letters included) or has a "." or ".." component
// (either separator counts).
int LF_isConfinedName(const char* name);
// The last component of a name behind either separator; null when it is empty, "." or "..".
const char* LF_lastComponent(const char* name);

// Stores the application folder (at most 258 characters, a '/' appended when the copy does not
// end in a separator). Returns the stored length; an empty or null text stores nothing, 0.
int LF_setAppDir(const char* dir);
const char* LF_appDir();
// Stores the folder of local page files (same rules as LF_setAppDir). Returns the stored length.
int LF_setLocalBaseDir(const char* dir);
const char* LF_localBaseDir();

// Full path of a name relative to the application folder into buffer (size bytes); absolute names
// as they are, '\' turned into '/'. A result longer than 259 characters or the buffer, and a
// drive-letter name, give an empty text. Returns the length.
int LF_makeAppPath(const char* name, char* buffer, int size);
// The program's opener for its own files (configuration, log, exports): relative names under the
// application folder. Null for an empty name, a path of 260 or more characters, or a failed open.
FILE* LF_openAppFile(const char* name, const char* mode);
// Opens a UTF-8 path. Null for an empty path or a drive-letter path. Verbose mode prints
// "F: %s, %s\n" with path and mode.
FILE* LF_fopenUtf8(const char* path, const char* mode);

// localBaseDir + page base path + name (an absolute name alone), '\' turned into '/'. A null buffer
// returns the length needed; a buffer smaller than length + 1, or a drive-letter name, returns 0.
int LF_makeLocalPath(int size, char* buffer, const char* name);
// The raw open behind LF_open ("rb"). When the exact name is missing, a file whose name differs
// only in letter case (ASCII) is found component by component below localBaseDir.
FILE* LF_openLocalFile(const char* name);

// --- The local file slots (1..15) ---

// First free slot with its in-use byte set, or -1.
int LF_allocSlot();
// Opens a local file into a slot: 1..15, or -1 (not found, refused or no free slot). With
// LF_FROM_PAGE in flags the name must pass LF_isConfinedName.
int LF_open(const char* name, int flags = 0);
// Frees a slot and closes its file (the stream layer's close of a local handle).
void LF_closeSlot(int slot);
// The slot record of an in-use slot 1..15, else null.
LocalFileSlot* LF_slot(int slot);
// Next byte of a slot, or -1 at the end or for a slot not in use.
int LF_getc(int slot);
// Reads up to n bytes through a reader; a null buffer skips them. Returns the bytes delivered.
int32_t LF_read(LF_Reader* reader, void* buffer, int32_t n);

// --- Open files ---

// Length of an open file (seek to the end, tell, seek back to where it was); -1 on failure,
// lengths above 2^31 - 1 are given as 2^31 - 1.
int32_t LF_fileSize(FILE* file);
// Reads up to '\n' (not stored), keeps at most size - 1 bytes (the rest of the line is dropped),
// removes one trailing '\r', NUL-terminates; *endFlag := 1 at the end of the file. Returns the
// length kept.
int32_t LF_readLine(FILE* file, char* buffer, int32_t size, int32_t* endFlag);

// --- Wide (UTF-16) texts ---

// UTF-8 to UTF-16 into target (size units, NUL-terminated, cut before a character that does not
// fit). Invalid UTF-8 gives an empty text and the error report "Error while parsing string!\n %s\n".
// Returns the units written.
int32_t STR_utf8ToWide(char16_t* target, int32_t size, const char* text);
// UTF-16 to UTF-8 into buffer (size bytes, cut before a character that does not fit). An unpaired
// surrogate gives an empty text and the error report "Error while parsing CString!\n". Returns the
// bytes written.
int32_t STR_wideToUtf8(char* buffer, const char16_t* wide, int32_t size);
// The same into a buffer of the calling thread, enlarged to fit (at least 32 bytes); valid until
// the same thread calls it again.
const char* STR_wideToUtf8Shared(const char16_t* wide);
// UTF-16 to the system code page (Windows-1252; '?' for what it cannot show). Returns the bytes.
int32_t STR_wideToAnsi(char* buffer, const char16_t* wide, int32_t size);
// Reports "Error: %s\n" with the text, cut before a CR LF ending.
void STR_logWideError(const char16_t* wide);

// --- Text escapes ---

// Character source of TXT_getcEscaped: the next byte 0..255, or -1 at the end.
using TXT_GetcFn = int (*)(void* context);
// Reads one character through the escapes "\n", "\r", "\t", "\0" and the byte pairs C2 A2 (LF) and
// C2 A7 (TAB). *pushBack is the reader's push-back word (0 empty, -2 a pushed-back NUL); start at 0.
int TXT_getcEscaped(int32_t* pushBack, TXT_GetcFn source, void* context);
// Resolves "\n", "\r", "\t", "\\", C2 A2 and C2 A7 in place. Returns the new end of the text.
char* TXT_unescape(char* text);
