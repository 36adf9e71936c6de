// RAM disk: the in-memory file store (RA_).
//
// One buffer cut into 256-byte blocks, a directory of 500 files and 16 open-file handles. The low
// handle space 0-31 is shared with the local file slots of runtime/lf.h: 0-15 are local slots,
// 16-31 are RAM-disk handles (handle = RAM-disk handle index + 16); the RA_ functions that take a
// low handle dispatch on that range. Names are exact and case-sensitive. Engine thread only.
//
// Each directory entry counts its open handles and remembers whether one of them writes: it is
// closed only when its last handle closes, so no file is deleted, re-created, purged or discarded
// while another handle still walks its blocks.
#pragma once

#include <cstdint>

#define RA_BLOCK_SIZE 256
#define RA_BLOCK_DATA 253  // data bytes of a block (offsets 1..253)
#define RA_BLOCK_FULL 254  // state of a full block
#define RA_FILE_COUNT 500
#define RA_HANDLE_COUNT 16
#define RA_HANDLE_BASE 16  // low handle of RAM-disk handle index 0
#define RA_NAME_SIZE 260   // names are cut to 259 characters

// Directory entry.
struct RamDiskFile {
    int32_t size;       // file length in bytes; -1 = free entry
    char name[RA_NAME_SIZE];
    int32_t firstBlock;
    uint8_t mode;       // 'w' open for writing or appending, 'r' open for reading, 0 closed
    uint8_t writing;    // one of the open handles writes
    uint16_t openCount; // open handles on this file
};

// Open-file handle.
struct RamDiskHandle {
    int32_t size;   // file size known to the handle (grows while writing); -1 = free handle
    int32_t block;  // current block
    int32_t offset; // reading: offset of the last byte read in the current block (0 after opening)
    int32_t entry;  // directory index, -1 when free
    uint8_t writes; // the handle was opened for writing or appending
};

// --- Low-handle operations (0-15 local file slots, 16-31 RAM-disk handles) ---

// Opens a file: mode 'r' looks in the RAM disk first and then among the local files (0-15);
// 'w' creates or truncates, 'a' appends (RAM disk only). Handle, or negative: -1 failed, or the
// negative result of the create/append. An empty or null name gives -1. Creates the area on first
// use and after RA_invalidate. flags are LF_open's: with LF_FROM_PAGE a local file is opened only
// for a name that stays inside its folder (RAM-disk names are no paths and are found as given).
int RA_open(const char* name, const char* mode, int flags = 0);
// RA_open, -1 for a null name.
int RA_openChecked(const char* name, const char* mode);
// Next byte 0..255 of a low handle, or -1.
int RA_getc(int h);
// Reads up to n bytes (a null buffer skips them). Returns the bytes read.
int32_t RA_read(int h, void* buffer, int32_t n);
// Writes n bytes into a RAM-disk handle 16-31: n, or -1 when the area ran full; 0 for other
// handles and for null data.
int32_t RA_write(int h, const void* data, int32_t n);
// Closes a low handle: a local slot is freed and its file closed; a RAM-disk file is closed.
void RA_close(int h);
// Like RA_close, but a RAM-disk file is deleted (RA_fileDiscard).
void RA_closeDiscard(int h);
// The name of the RAM-disk file of handle 16-31, null otherwise.
const char* RA_getName(int h);
// The size known to a low handle (the local slot's recorded size, the RAM-disk handle's size),
// 0 for other handles.
int32_t RA_getSize(int h);

// --- RAM-disk handle operations (index i = h - 16, 0-15) ---

// i, -2 (the file is open), -1 (no free entry, handle or block).
int RA_fileCreate(const char* name);
// i, -1 (no such file or no free handle), -2 (the file is open for writing).
int RA_fileOpenRead(const char* name);
// i or the same errors; a missing file is created.
int RA_fileOpenAppend(const char* name);
// The byte, or -1 (the area ran full, or the handle does not write).
int RA_filePutc(int i, int byte);
// n, or -1 when the area ran full (the bytes stored up to there stay in the file and count in its
// size) or the handle does not write. 0 for n <= 0 or null data.
int32_t RA_fileWrite(int i, const void* data, int32_t n);
// Next byte 0..255, or -1 at the end of the file.
int RA_fileGetc(int i);
// Reads up to n bytes (a null buffer skips them). Returns the bytes delivered.
int32_t RA_fileRead(int i, void* buffer, int32_t n);
// Frees the handle; the file is closed when it was its last handle.
void RA_fileClose(int i);
// Deletes the file and frees the handle; with other handles still open only this handle closes.
void RA_fileDiscard(int i);

// --- Directory operations ---

// Deletes the closed file of exactly this name: its directory index; -1 when there is none or it
// is open; 0 for a null or empty name, without any deletion.
int RA_fileDelete(const char* name);
// Deletes every closed file (only those whose name ends with suffix, without case, when a suffix
// is given). "alphapad.teq", "keypad.teq" and "MsgBox.teq" are never deleted. Returns the count.
int RA_deleteAll(const char* suffix);
// Reads a text file through the stream layer (mode "rt") and writes it into the open RAM-disk
// handle h (16-31) as UTF-8. Returns the number of UTF-8 bytes produced; 0 when the file is missing.
// flags as for RA_open (LF_FROM_PAGE for a name from a page).
int32_t RA_copyTextAsUtf8(const char* path, int h, int flags = 0);
// Copies the local file open in *handle (a slot 1..15 of recorded size above 0) into a RAM-disk
// file of the same name and reopens it there with mode: 1 and *handle replaced; 0 on failure, with
// the partial copy deleted and the local file open again in *handle (with flags as for RA_open).
int RA_cacheLocalFile(const char* name, const char* mode, int* handle, int flags = 0);

// --- The area ---

// Creates the area once (size from mem_ramdisk_kb) and empties it.
void RA_init();
// Clears the initialised flag: the next RA_open empties the RAM disk (every file and handle).
void RA_invalidate();
int RA_isInitialised();
// The purge request: set when a block allocation finds the area full; the main loop purges the
// cached pages and clears it.
int RA_purgeRequested();
void RA_clearPurgeRequest();
// The largest number of bytes the area held at once (measured when written files close at
// debug_level > 1).
uint32_t RA_peakUse();
// Area size in bytes and block count (0 before the first RA_init).
int32_t RA_areaSize();
int32_t RA_blockCount();

// --- Blocks ---

// The link of block i (the next block of its file; its own index when last), 0 outside the area.
int32_t RA_nextBlock(int32_t i);
// Next-fit allocation from the cursor, wrapping to 0: a free block linked to itself, or -1 (the
// area is full: logged, purge requested).
int32_t RA_allocBlock();
// Marks the handle's current block full and links a new block after it. 1, or 0 when the area ran
// full.
int RA_chainBlock(int i);
// Frees the chain that starts at block first.
void RA_freeChain(int32_t first);

// --- Inspection (read-only views for diagnostics and tests) ---

// The directory entry index (0..499), null outside; the handle i (0..15), null outside; the 256
// bytes of block b, null outside the area.
const RamDiskFile* RA_entry(int index);
const RamDiskHandle* RA_handle(int i);
const uint8_t* RA_block(int32_t b);
// The next-fit cursor (the block found last).
int32_t RA_cursor();

// Tests: frees the area and forgets all state, so that the next use creates it again from the
// current mem_ramdisk_kb.
void RA_testReset();
