// Stream layer (FS_): one small file API over integer handles whose range selects the back end.
//
//   0-15       local file slots (runtime/lf.h; slot 0 is never handed out)
//   16-31      RAM-disk files (runtime/ramdisk.h)
//   40-49      server files of the relay back end (each holds the low handle of its downloaded copy)
//   2048-2049  memory streams (this module)
//   4096-4097  buffered input streams over HTTP bodies (the body-stream back end)
//
// Negative values are errors: -1 not found or failed, -2 busy. Text opened with mode "rt" has its
// byte-order mark detected; the text encoding is kept per handle, so one stream's decoding never
// changes while another is opened or closed. The relay and body-stream back ends register their
// functions here (FS_registerBackEnd) and set the encoding of their own handles (FS_setEncoding).
// Engine thread only.
#pragma once

#include <cstdint>

#include "runtime/ht.h"

// Handle ranges.
#define FS_LOCAL_FIRST 0
#define FS_RAM_FIRST 16
#define FS_LOW_COUNT 32     // 0-31: local slots and RAM-disk handles
#define FS_RELAY_FIRST 40
#define FS_RELAY_COUNT 10   // 40-49
#define FS_MEM_FIRST 2048
#define FS_MEM_COUNT 2      // 2048-2049
#define FS_BODY_FIRST 4096
#define FS_BODY_COUNT 2     // 4096-4097

// Length of names handed to the server-file opener (259 characters and a NUL).
#define FS_NAME_SIZE 260

// TextEncoding of a stream.
enum {
    FS_ENC_8BIT = 0,   // 8-bit through the server code page
    FS_ENC_UTF8 = 1,
    FS_ENC_UTF16LE = 2,
    FS_ENC_UTF16BE = 3,
};

// --- Back ends ---

// The functions of a back end for its own handle range. Unused entries are null.
struct FS_BackEnd {
    // Next byte 0..255 or -1.
    int32_t (*readByte)(int32_t h);
    // Up to n raw bytes into buffer (a null buffer skips them); bytes delivered, -1 for a handle not
    // in use.
    int32_t (*read)(int32_t h, void* buffer, int32_t n);
    // Closes the handle; keep and discard are the flags of FS_closeFile (the body streams ignore
    // them). The result is that of FS_close.
    int32_t (*close)(int32_t h, int32_t keep, int32_t discard);

    // The relay only (null for the body streams):
    // 1 while server-file mode is on: names are opened through open.
    int32_t (*serverFileMode)();
    // Opens a server file (the name is cut to 259 characters): a handle of the relay range (mode
    // "rb"/"rt"; for "rt" the back end detects the mark and sets the handle's encoding) or of a
    // body or memory stream (mode "ru"); 0 when no handle is free; -1 on failure.
    int32_t (*open)(const char* name, const char* mode);
    // 1 when the last HTTP response had status 200 (a failed open may then be tried once more).
    int32_t (*lastStatusOk)();
    // Forced download of a file into the RAM disk: 1 done or not needed, 0 failed.
    int32_t (*prefetch)(const char* name);
};

enum {
    FS_BACKEND_RELAY = 0, // handles FS_RELAY_FIRST..+FS_RELAY_COUNT-1 and the server-file mode
    FS_BACKEND_BODY = 1,  // handles FS_BODY_FIRST..+FS_BODY_COUNT-1
};

// Registers (a copy of) the back end of that kind; null removes it. 1, or 0 for an unknown kind.
int FS_registerBackEnd(int kind, const FS_BackEnd* backEnd);
// 1 while a relay back end is registered and reports server-file mode.
int FS_serverFileMode();

// The text encoding of a handle (FS_ENC_*; 0 for handles outside the ranges).
int FS_encoding(int32_t h);
// Sets the text encoding of a handle (ignored outside the ranges).
void FS_setEncoding(int32_t h, int encoding);

// --- Opening and closing ---

// Opens a stream: "r"/"rb" bytes, "rt" text with byte-order-mark detection, "ru" a URL stream
// (server-file mode), "w" create or truncate, "a" append. -1 for a null or empty name or a failed
// open. In server-file mode a failed open is tried once more while the RAM disk has no purge
// request and the last HTTP response had status 200.
// flags LF_FROM_PAGE (runtime/lf.h): the name came from a page or a server. It is looked up in the
// RAM disk and on the server as any name, but a local file is opened only when the name stays
// inside its folder (LF_isConfinedName). Names the program composes itself pass no flag.
int32_t FS_open(const char* name, const char* mode, int flags = 0);
// One attempt of FS_open.
int32_t FS_openOnce(const char* name, const char* mode, int flags = 0);
// In server-file mode makes sure the file is in the RAM disk: 0 when that download fails, else 1.
int FS_prefetch(const char* name);
// Reads a byte-order mark from a low handle 0-31 (the bytes read are consumed): EF BB BF -> 1,
// FF FE -> 2, FE FF -> 3, otherwise 0.
int FS_detectBom(int32_t h);

// Closes by range: body streams, memory streams, or FS_closeFile(h, 0, 0). Negative: 0.
int32_t FS_close(int32_t h);
// The same with FS_closeFile(h, 0, 1): a downloaded server file is deleted after use.
int32_t FS_closeDiscard(int32_t h);
// Closes a handle below 2048: relay handles through the relay (which decides from keep and discard
// whether the RAM copy stays); local slots are freed; RAM-disk files closed. The handle's encoding
// returns to 0. Result 0.
int32_t FS_closeFile(int32_t h, int32_t keep, int32_t discard);

// --- Reading ---

// Next byte 0..255, or -1.
int32_t FS_readByte(int32_t h);
// Next character by the handle's encoding: a byte (8-bit), a code point (UTF-8), a 16-bit unit
// (UTF-16; a surrogate unit D800-DFFF gives '?'); -1 at the end (also for a half unit).
int32_t FS_readChar(int32_t h);
// One UTF-8 character, or -1 (invalid lead byte or the end inside a sequence).
int32_t FS_readUtf8Char(int32_t h);
// Up to n raw bytes (a null buffer skips where the back end allows it). Bytes read.
int32_t FS_read(int32_t h, void* buffer, int32_t n);

// Reads one line into buffer (size bytes) as UTF-8 text: up to '\n' (not stored) or the end of the
// stream (*endFlag := 1; the flag is never cleared here). 8-bit text goes through the server code
// page while conversion is on ('?' for a byte without character). The usable length is size - 1,
// 2 less for a UTF-8 stream; the rest of a longer line is read and dropped, with the error report
// "buffer OVF in readln()!\n". One '\r' ending the text is removed. Returns the stored length. A
// null buffer only measures the line: the characters up to and including the '\n'.
int32_t readln(int32_t h, char* buffer, int32_t size, int32_t* endFlag);

// --- Memory streams ---

// One chunk of a memory stream.
struct MemChunk {
    int32_t length;
    char* data; // a copy of the bytes and a NUL
    MemChunk* next;
};

#define FS_MEM_IN_USE 0x1

struct MemStream {
    uint32_t flags;   // FS_MEM_IN_USE; bit 1: the chunks are being read
    int32_t position; // read offset in the current chunk (or in the text given at open)
    int32_t length;   // length of the current chunk (or of the text given at open)
    const char* data; // the current chunk's bytes (or the text given at open)
    int32_t error;    // 0, or -2 after an allocation failure: appends are refused
    int32_t total;    // sum of the lengths of all appended chunks
    AllocFn alloc;    // chunk nodes and copies (set by the caller after opening)
    FreeFn free;      // releases both (null on arenas)
    MemChunk* first;
    MemChunk* current; // appending: the last chunk; reading: the chunk being read
};

// Opens a memory stream over text (null: empty): 2048 or 2049, 0 when both are in use.
int32_t FS_memOpen(const char* text);
// The record of an in-use memory stream handle, else null.
MemStream* FS_memStream(int32_t h);
// Appends a copy of length bytes: the new chunk, or null (refused: null stream or data, length
// <= 0, an earlier failure, no allocator; allocation failure sets error -2).
MemChunk* FS_memAppendChunk(MemStream* stream, const void* data, int32_t length);
// Next byte, moving to the next chunk at the end of the current one; -1 at the end.
int32_t FS_memReadByte(int32_t h);
// Up to n bytes of the current chunk (never across a chunk boundary; a null buffer skips them);
// -1 at the end.
int32_t FS_memRead(int32_t h, void* buffer, int32_t n);
// Moves to the next chunk (the first when none is being read yet); null at the end or when there
// is none.
MemChunk* FS_memNextChunk(MemStream* stream);
// Frees every chunk when a free function is set.
void FS_memFreeChunks(MemStream* stream);
// Closes 2048/2049: 0, or -1 for other handles.
int32_t FS_memClose(int32_t h);
// Engine initialisation: forgets both memory streams (nothing is freed).
void FS_memReset();

// --- Download writers ---

// A body writer: writes n bytes of a received block. Returns the bytes written (0 for an empty
// block).
using FS_WriteFn = int32_t (*)(void* context, const void* data, int32_t n);

// Context of FS_writeToRamFile.
struct FS_RamFileSink {
    int32_t handle; // a RAM-disk handle 16-31
};

// Writes into the RAM-disk handle of an FS_RamFileSink and counts the bytes in the download
// counter; a short write is reported ("RA_fileWrite() failed!\n ret: %d\n"). RA_fileWrite's result.
int32_t FS_writeToRamFile(void* context, const void* data, int32_t n);
// Writes to a host file (FILE*). Bytes written.
int32_t FS_writeToLocalFile(void* file, const void* data, int32_t n);

// The download byte counter: the download sets it to 0 before it starts; 0 afterwards means the
// answer had no body.
void FS_setDownloadCount(int32_t count);
int32_t FS_downloadCount();

// Tests: removes the back ends, forgets the encodings, the memory streams and the counter.
void FS_testReset();
