// RAM disk: the in-memory file store (RA_).
//
// Block layout inside the area (256 bytes each): byte 0 is the state (0 free; 1..253 the offset of
// the next byte to write, 1 = empty; 254 full), bytes 1..state-1 hold the data, bytes 254-255 the
// index of the next block of the file, high byte first. A block linked to itself ends its file.
// Built with AddressSanitizer, each block is followed by a poisoned red zone (runtime/mem.h), so that
// a write past a block's 256 bytes is reported.
#include "runtime/ramdisk.h"

#include "engine/view/load.h"
#include "engine/view/vm.h"
#include "platform/os.h"
#include "runtime/cfg_keys.h"
#include "runtime/cp.h"
#include "runtime/err.h"
#include "runtime/fs.h"
#include "runtime/lf.h"
#include "runtime/log.h"
#include "runtime/mem.h"
#include "runtime/str.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr int32_t kDefaultSize = 0x400000; // 4 MiB when mem_ramdisk_kb is 0
// The link field in a block is 16 bits wide, so an area can have at most 65536 blocks. 16 MiB /
// 256 gives exactly that, with 65535 as the highest index.
constexpr int32_t kMaxSize = 0x1000000;    // 16 MiB
constexpr uint32_t kMaxKb = 16384;

// The buffer outlives initialised: RA_invalidate clears only the flag, and the next RA_init reuses
// the same memory at the same size.
struct RamDiskArea {
    uint8_t* buffer = nullptr;
    int32_t size = 0;       // bytes
    int32_t blockCount = 0;
    // Only a starting point for the next search. The block it names is normally in use, so the
    // search steps past it.
    int32_t cursor = 0;     // the block found last
    int32_t initialised = 0;
    // Bytes in whole blocks, updated when a writing handle closes with debug_level above 1.
    uint32_t peakUse = 0;
};

RamDiskArea s_area;
RamDiskFile s_files[RA_FILE_COUNT];
RamDiskHandle s_handles[RA_HANDLE_COUNT];

// RA_deleteAll skips these names, compared with exact case; RA_fileDelete does not consult the
// list.
const char* const kProtectedNames[] = {"alphapad.teq", "keypad.teq", "MsgBox.teq"};

// Bytes from one block to the next in the buffer.
constexpr size_t kBlockStep = RA_BLOCK_SIZE + MU_REDZONE;

// Does no range check, so callers pass an index that validBlock accepts. Block 2 starts at byte
// 512, or at 528 when 8-byte red zones follow the blocks.
inline uint8_t* blockAt(int32_t b) { return s_area.buffer + static_cast<size_t>(b) * kBlockStep; }

// Buffer bytes for an area of size bytes.
size_t bufferBytes(int32_t size) { return static_cast<size_t>(size / RA_BLOCK_SIZE) * kBlockStep; }
// Before the first RA_init blockCount is 0, so every index is refused and no block address is
// formed from a null buffer.
inline int validBlock(int32_t b) { return b >= 0 && b < s_area.blockCount; }

// Example: next = 300 is stored as 1 and 44, which RA_nextBlock reads back as 1 * 256 + 44.
void setLink(int32_t b, int32_t next)
{
    uint8_t* p = blockAt(b);
    p[254] = static_cast<uint8_t>((next >> 8) & 0xFF);
    p[255] = static_cast<uint8_t>(next & 0xFF);
}

// A size of -1 is what marks the entry free. The block chain is not touched, so it must be
// released first, while firstBlock still names it.
void clearEntry(RamDiskFile* f)
{
    f->size = -1;
    f->name[0] = '\0';
    f->firstBlock = 0;
    f->mode = 0;
    f->writing = 0;
    f->openCount = 0;
}

// An entry of -1 marks the handle free for takeHandle. The file's openCount is not adjusted here;
// releaseHandle does that before calling this.
void freeHandle(RamDiskHandle* h)
{
    h->size = -1;
    h->block = 0;
    h->offset = 0;
    h->entry = -1;
    h->writes = 0;
}

// The handle record of an in-use handle index, else null.
RamDiskHandle* liveHandle(int i)
{
    if (i < 0 || i >= RA_HANDLE_COUNT || !s_area.initialised)
        return nullptr;
    RamDiskHandle* h = &s_handles[i];
    // An index kept after its handle was closed fails here because entry is -1, but once the
    // handle is taken again the old index reaches the new file.
    if (h->entry < 0 || h->entry >= RA_FILE_COUNT || !validBlock(h->block))
        return nullptr;
    return h;
}

// Reserves nothing: the handle stays free until the caller sets its entry, so no second handle may
// be taken in between.
int takeHandle()
{
    for (int i = 0; i < RA_HANDLE_COUNT; ++i)
        if (s_handles[i].entry < 0)
            return i;
    return -1;
}

// The used entry of exactly this name, or -1.
int findEntry(const char* name)
{
    if (!name || !s_area.initialised)
        return -1;
    for (int k = 0; k < RA_FILE_COUNT; ++k)
        if (s_files[k].size >= 0 && std::strcmp(s_files[k].name, name) == 0)
            return k;
    return -1;
}

// The entry's mode byte from its open handles.
void updateMode(RamDiskFile* f)
{
    // One writer outweighs any readers: with two handles open and writing set the mode is 'w', and
    // it drops to 'r' when the writer goes first.
    f->mode = f->openCount == 0 ? 0 : (f->writing ? 'w' : 'r');
}

// Releases one handle of its entry: the entry is closed once its last handle is gone.
void releaseHandle(RamDiskHandle* h)
{
    // The entry has to be looked up before freeHandle, which overwrites the index with -1.
    RamDiskFile* f = &s_files[h->entry];
    if (f->openCount > 0)
        --f->openCount;
    if (h->writes)
        f->writing = 0;
    updateMode(f);
    freeHandle(h);
}

// Walks the whole area, up to 65536 blocks, so it is called only for the debug statistics.
int32_t freeBlockCount()
{
    int32_t n = 0;
    for (int32_t b = 0; b < s_area.blockCount; ++b)
        if (blockAt(b)[0] == 0)
            ++n;
    return n;
}

int32_t areaSizeFromConfig()
{
    uint32_t kb = g_cfg.mem_ramdisk_kb;
    if (kb == 0)
        return kDefaultSize;
    if (kb > kMaxKb) {
        LOG_printInt(0, "Error found in configuration file: mem_ramdisk_kb [%u] is greater than 16 MB!\n",
                     static_cast<int32_t>(kb));
        // The key itself is lowered too, so later readers of g_cfg see the size really in use.
        g_cfg.mem_ramdisk_kb = kMaxKb;
        return kMaxSize;
    }
    // kb is at most 16384 here, so the product fits in 32 bits. One KB gives four blocks, and the
    // size is always a whole number of blocks.
    return static_cast<int32_t>(kb * 1024);
}

// The next run of bytes a reading handle can deliver: moves to the next block when the current one
// is used up. Returns the run length (0 at the end of the file) and its first byte's offset.
int32_t nextRun(RamDiskHandle* h, int32_t* start)
{
    // h->offset is the offset of the last byte delivered, 0 when none was taken from this block.
    // With state 4 (data at 1..3) and offset 0, the run starts at 1 and is 3 long; the caller then
    // stores offset 3, and the next call finds 4 >= 4 and reports the end.
    uint8_t* p = blockAt(h->block);
    int32_t st = p[0];
    int32_t off = h->offset;
    if (off < st)
        ++off;
    // Only a full block can have a successor. After its last byte, at 253, off becomes 254 and the
    // link is followed.
    if (off >= RA_BLOCK_FULL) {
        int32_t next = RA_nextBlock(h->block);
        // A self-link is the normal end of a file. The other two tests stop the reader at a link
        // that leaves the area or leads to a freed block.
        if (next == h->block || !validBlock(next) || blockAt(next)[0] == 0) {
            // Parks the handle past the data, so that a repeated read comes back to this link test
            // and reports the end again.
            h->offset = RA_BLOCK_FULL;
            return 0;
        }
        h->block = next;
        p = blockAt(next);
        st = p[0];
        off = 1;
    }
    if (off >= st) {
        // Steps back to the last byte delivered, so bytes appended to this block later would still
        // be read. The clamp keeps the offset at 0 for a block whose state is 0.
        h->offset = off - 1 < 0 ? 0 : off - 1;
        return 0;
    }
    *start = off;
    return st - off;
}

} // namespace

// --- The area ---

void RA_init()
{
    // The configured size counts only when the buffer is first allocated. Later calls keep the
    // buffer and empty the store, which drops all files and open handles.
    if (!s_area.buffer) {
        int32_t size = areaSizeFromConfig();
        s_area.buffer = static_cast<uint8_t*>(std::malloc(bufferBytes(size) + 1));
        if (!s_area.buffer) {
            ERR_printf(0, "Failed to initialize Ramdisk!\n", nullptr);
            LOG_close();
            POS_fatalExit(-1);
        }
        s_area.size = size;
    }
    s_area.blockCount = s_area.size / RA_BLOCK_SIZE;
    s_area.cursor = 0;
    s_area.peakUse = 0;
    for (RamDiskFile& f : s_files)
        clearEntry(&f);
    // Red zones from an earlier call are still poisoned, and the memset below runs across them, so
    // they must be opened first.
    MU_unpoison(s_area.buffer, bufferBytes(s_area.size));
    // Zero in byte 0 marks a block free, so this one fill releases the whole area.
    std::memset(s_area.buffer, 0, bufferBytes(s_area.size));
    if (MU_REDZONE)
        for (int32_t b = 0; b < s_area.blockCount; ++b)
            MU_poison(blockAt(b) + RA_BLOCK_SIZE, MU_REDZONE);
    for (RamDiskHandle& h : s_handles)
        freeHandle(&h);
    s_area.initialised = 1;
}

// Contents stay in memory, but name lookups and handles are refused from now on. The next RA_open
// runs RA_init, which empties the store.
void RA_invalidate() { s_area.initialised = 0; }
int RA_isInitialised() { return s_area.initialised; }

// Set by RA_allocBlock when no block is free. It stays set until RA_clearPurgeRequest or
// RA_testReset; RA_init leaves it alone.
int RA_purgeRequested() { return VM_view()->ramDiskFull != 0; }
void RA_clearPurgeRequest() { VM_view()->ramDiskFull = 0; }

uint32_t RA_peakUse() { return s_area.peakUse; }
int32_t RA_areaSize() { return s_area.buffer ? s_area.size : 0; }
// Worked out from the size rather than read from blockCount; the result is 0 until the buffer
// exists.
int32_t RA_blockCount() { return s_area.buffer ? s_area.size / RA_BLOCK_SIZE : 0; }

void RA_testReset()
{
    // The memory goes back to the C library, so the red zones are lifted before it is freed.
    if (s_area.buffer)
        MU_unpoison(s_area.buffer, bufferBytes(s_area.size));
    std::free(s_area.buffer);
    s_area = RamDiskArea{};
    for (RamDiskFile& f : s_files)
        clearEntry(&f);
    for (RamDiskHandle& h : s_handles)
        freeHandle(&h);
    VM_view()->ramDiskFull = 0;
}

// --- Blocks ---

int32_t RA_nextBlock(int32_t i)
{
    // The 0 returned for a bad index is also a valid block number, so callers check the index
    // themselves.
    if (!s_area.buffer || !validBlock(i))
        return 0;
    const uint8_t* p = blockAt(i);
    return (static_cast<int32_t>(p[254]) << 8) | p[255];
}

// Returns a block linked to itself but still in state 0. The caller must set byte 0 before the
// next allocation, or the same block is handed out again.
int32_t RA_allocBlock()
{
    int32_t n = s_area.blockCount;
    int32_t b = s_area.cursor;
    // Tries each block once, starting at the cursor and wrapping: with 4 blocks and the cursor at
    // 2 the order is 2, 3, 0, 1.
    for (int32_t k = 0; k < n; ++k, ++b) {
        if (b >= n)
            b = 0;
        if (blockAt(b)[0] == 0) {
            setLink(b, b);
            s_area.cursor = b;
            return b;
        }
    }
    LOG_printStr(0, "Error: Out of memory in Ramdisk\n", nullptr);
    VM_view()->ramDiskFull = 1;
    return -1;
}

// Takes a handle index, not a block number, and moves that handle on to the new block.
int RA_chainBlock(int i)
{
    RamDiskHandle* h = liveHandle(i);
    if (!h)
        return 0;
    // Readers and RA_freeChain follow a link only from a full block, so the state must say full
    // before a successor is attached.
    blockAt(h->block)[0] = RA_BLOCK_FULL;
    int32_t b = RA_allocBlock();
    // On failure the old block keeps its link to itself, so the file still ends properly with what
    // it already holds.
    if (b < 0) {
        ERR_printf(0, "Out of memory in Ramdisk!\n", nullptr);
        return 0;
    }
    setLink(h->block, b);
    blockAt(b)[0] = 1;
    h->block = b;
    return 1;
}

void RA_freeChain(int32_t first)
{
    if (!s_area.buffer || !validBlock(first))
        return;
    int32_t b = first;
    // A block that is not full is the last one. A full last block links to itself; its state is
    // already 0 when the loop looks again, so the walk ends there too.
    while (blockAt(b)[0] == RA_BLOCK_FULL) {
        blockAt(b)[0] = 0;
        // Clearing the state leaves bytes 254-255 alone, so the link can still be read.
        int32_t next = RA_nextBlock(b);
        if (!validBlock(next))
            return;
        b = next;
    }
    blockAt(b)[0] = 0;
}

// --- RAM-disk handle operations ---

int RA_fileCreate(const char* name)
{
    if (!name || !s_area.initialised)
        return -1;
    int k = findEntry(name);
    int i;
    int32_t block;
    if (k >= 0) {
        RamDiskFile* f = &s_files[k];
        // A file with any handle open cannot be replaced. The -2 tells this case apart from a lack
        // of handles, entries or blocks.
        if (f->mode != 0 || f->openCount != 0)
            return -2;
        // The handle is secured before the old contents are freed, so running out of handles
        // leaves the existing file intact.
        i = takeHandle();
        if (i < 0)
            return -1;
        f->size = 0;
        RA_freeChain(f->firstBlock);
        block = RA_allocBlock();
        if (block < 0) {
            // The old chain is already gone, so the entry is removed rather than left pointing at
            // freed blocks.
            clearEntry(f);
            return -1;
        }
        f->firstBlock = block;
    } else {
        for (k = 0; k < RA_FILE_COUNT && s_files[k].size >= 0; ++k) {
        }
        if (k >= RA_FILE_COUNT)
            return -1;
        i = takeHandle();
        if (i < 0)
            return -1;
        // The entry is filled in only after this succeeds, so a failure leaves the directory
        // unchanged.
        block = RA_allocBlock();
        if (block < 0)
            return -1;
        RamDiskFile* f = &s_files[k];
        STR_copyMax(name, RA_NAME_SIZE, f->name);
        f->size = 0;
        f->firstBlock = block;
    }
    RamDiskFile* f = &s_files[k];
    f->openCount = 1;
    f->writing = 1;
    f->mode = 'w';
    // Claims the block: state 1 means in use and empty, with the first byte going to offset 1.
    blockAt(block)[0] = 1;
    RamDiskHandle* h = &s_handles[i];
    h->size = 0;
    h->block = block;
    h->offset = 0;
    h->entry = k;
    h->writes = 1;
    return i;
}

int RA_fileOpenRead(const char* name)
{
    int k = findEntry(name);
    if (k < 0)
        return -1;
    RamDiskFile* f = &s_files[k];
    // Readers may share a file, but not with a writer.
    if (f->mode == 'w')
        return -2;
    int i = takeHandle();
    if (i < 0)
        return -1;
    ++f->openCount;
    updateMode(f);
    RamDiskHandle* h = &s_handles[i];
    // A snapshot: this handle keeps the size the file had when it was opened.
    h->size = f->size;
    h->block = f->firstBlock;
    h->offset = 0;
    h->entry = k;
    h->writes = 0;
    return i;
}

int RA_fileOpenAppend(const char* name)
{
    int i = RA_fileOpenRead(name);
    if (i == -2)
        return -2;
    // Covers both a missing file and no free handle. In the second case RA_fileCreate fails as
    // well, before it touches an existing file.
    if (i == -1)
        return RA_fileCreate(name);
    RamDiskHandle* h = &s_handles[i];
    RamDiskFile* f = &s_files[h->entry];
    f->writing = 1;
    h->writes = 1;
    updateMode(f);
    // Walk to the last block (the one that links to itself).
    for (int32_t k = 0; k < s_area.blockCount; ++k) {
        int32_t next = RA_nextBlock(h->block);
        if (next == h->block || !validBlock(next))
            break;
        h->block = next;
    }
    return i;
}

int RA_filePutc(int i, int byte)
{
    RamDiskHandle* h = liveHandle(i);
    if (!h || !h->writes)
        return -1;
    // A new block is chained only when another byte arrives, so a file of exactly 253 bytes
    // occupies one block.
    if (blockAt(h->block)[0] >= RA_BLOCK_FULL && !RA_chainBlock(i))
        return -1;
    // Looked up after the chaining step, which may have changed h->block.
    uint8_t* p = blockAt(h->block);
    // Byte 0 is both state and write position: at 253 the byte goes to the last data offset and
    // the increment turns the state into 254, full.
    p[p[0]] = static_cast<uint8_t>(byte);
    ++p[0];
    ++s_files[h->entry].size;
    ++h->size;
    return byte & 0xFF;
}

// Returns n, or -1 when blocks run out; the bytes stored before that stay in the file. Writing 300
// bytes to a new file puts 253 in the first block and 47 in the second, whose state ends at 48.
int32_t RA_fileWrite(int i, const void* data, int32_t n)
{
    RamDiskHandle* h = liveHandle(i);
    if (!h || !h->writes)
        return -1;
    if (!data || n <= 0)
        return 0;
    const uint8_t* in = static_cast<const uint8_t*>(data);
    int32_t done = 0;
    int32_t result = n;
    while (done < n) {
        if (blockAt(h->block)[0] >= RA_BLOCK_FULL && !RA_chainBlock(i)) {
            result = -1;
            break;
        }
        uint8_t* p = blockAt(h->block);
        int32_t step = n - done;
        // Keeps the copy clear of the link bytes and the new state at 254 or below.
        if (step > RA_BLOCK_FULL - p[0])
            step = RA_BLOCK_FULL - p[0];
        std::memcpy(p + p[0], in + done, static_cast<size_t>(step));
        p[0] = static_cast<uint8_t>(p[0] + step);
        done += step;
    }
    // The sizes follow the bytes actually stored, so they always match the block chain.
    s_files[h->entry].size += done;
    h->size += done;
    return result;
}

int RA_fileGetc(int i)
{
    RamDiskHandle* h = liveHandle(i);
    if (!h)
        return -1;
    int32_t start = 0;
    if (nextRun(h, &start) <= 0)
        return -1;
    // Records this byte as the last one delivered, so the next call starts one further on.
    h->offset = start;
    return blockAt(h->block)[start];
}

// Returns the number of bytes delivered, which is less than n at the end of the file. With a null
// buffer it still advances, which skips bytes.
int32_t RA_fileRead(int i, void* buffer, int32_t n)
{
    RamDiskHandle* h = liveHandle(i);
    if (!h || n <= 0)
        return 0;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    int32_t done = 0;
    while (done < n) {
        int32_t start = 0;
        int32_t run = nextRun(h, &start);
        if (run <= 0)
            break;
        if (run > n - done)
            run = n - done;
        if (out)
            std::memcpy(out + done, blockAt(h->block) + start, static_cast<size_t>(run));
        h->offset = start + run - 1;
        done += run;
    }
    return done;
}

void RA_fileClose(int i)
{
    RamDiskHandle* h = liveHandle(i);
    if (!h)
        return;
    if (h->writes && g_cfg.debug_level > 1) {
        // Counts whole blocks, so a file of one byte adds 256.
        uint32_t used = static_cast<uint32_t>(s_area.size) - static_cast<uint32_t>(freeBlockCount()) * RA_BLOCK_SIZE;
        if (used > s_area.peakUse)
            s_area.peakUse = used;
    }
    releaseHandle(h);
}

// Drops the file along with its last handle, whether that handle was reading or writing. While
// other handles are open, only this one is released.
void RA_fileDiscard(int i)
{
    RamDiskHandle* h = liveHandle(i);
    if (!h)
        return;
    RamDiskFile* f = &s_files[h->entry];
    if (f->openCount > 1) {
        releaseHandle(h);
        return;
    }
    RA_freeChain(f->firstBlock);
    freeHandle(h);
    clearEntry(f);
}

// --- Directory operations ---

int RA_fileDelete(const char* name)
{
    if (!name || !name[0])
        return 0;
    int k = findEntry(name);
    if (k < 0)
        return -1;
    if (g_cfg.debug_level > 2)
        LOG_printStr(0, "RA: Del. File: %s\n", name);
    RamDiskFile* f = &s_files[k];
    if (f->mode != 0 || f->openCount != 0)
        return -1;
    RA_freeChain(f->firstBlock);
    clearEntry(f);
    return k;
}

// A null or empty suffix selects every file. Open and protected files are passed over, and the
// result counts only those removed.
int RA_deleteAll(const char* suffix)
{
    if (!s_area.initialised)
        return 0;
    if (suffix && !suffix[0])
        suffix = nullptr;
    int count = 0;
    for (RamDiskFile& f : s_files) {
        if (f.size < 0)
            continue;
        if (suffix && !STR_endsWithFn(f.name, suffix, STR_charEqualNoCase))
            continue;
        int isProtected = 0;
        for (const char* p : kProtectedNames)
            if (std::strcmp(f.name, p) == 0)
                isProtected = 1;
        if (isProtected || f.mode != 0 || f.openCount != 0)
            continue;
        if (g_cfg.debug_level > 2)
            LOG_printStr(0, "RA: Del. File: %s\n", f.name);
        RA_freeChain(f.firstBlock);
        clearEntry(&f);
        ++count;
    }
    return count;
}

// Returns the number of UTF-8 bytes produced. When h is not a RAM-disk handle nothing is stored,
// so the call just measures the text.
int32_t RA_copyTextAsUtf8(const char* path, int h, int flags)
{
    int32_t src = FS_open(path, "rt", flags);
    if (src < 0) {
        LOG_printStr(1, "File not found: \"%s\"\n", path ? path : "");
        return 0;
    }
    int toRam = h >= RA_HANDLE_BASE && h < RA_HANDLE_BASE + RA_HANDLE_COUNT;
    int32_t count = 0;
    for (int32_t c; (c = FS_readChar(src)) >= 0;) {
        char bytes[4];
        int n;
        // A zero character is written as a single zero byte without going through the encoder.
        if (c == 0) {
            bytes[0] = 0;
            n = 1;
        } else {
            n = CP_encodeUtf8Char(bytes, c);
        }
        if (toRam)
            for (int k = 0; k < n; ++k)
                RA_filePutc(h - RA_HANDLE_BASE, static_cast<uint8_t>(bytes[k]));
        count += n;
    }
    FS_close(src);
    return count;
}

// Swaps the open local file in *handle for a RAM-disk copy. The early returns leave *handle as it
// was; once copying has begun, the local slot is closed and *handle gets a new value either way.
int RA_cacheLocalFile(const char* name, const char* mode, int* handle, int flags)
{
    if (!handle)
        return 0;
    LocalFileSlot* slot = LF_slot(*handle);
    if (!slot || slot->size <= 0)
        return 0;
    // Saved now because the slot is closed before the total is compared with it.
    int32_t expected = slot->size;
    int i = RA_fileCreate(name);
    if (i < 0)
        return 0;
    int32_t total = 0;
    uint8_t piece[RA_BLOCK_SIZE];
    for (int32_t got; total < expected && (got = LF_read(&slot->reader, piece, sizeof piece)) > 0;) {
        if (RA_fileWrite(i, piece, got) != got)
            break;
        total += got;
    }
    LF_closeSlot(*handle);
    // The writer must be closed before RA_open below, since a file being written refuses readers.
    RA_fileClose(i);
    if (total == expected) {
        int h = RA_open(name, mode, flags);
        if (h >= RA_HANDLE_BASE) {
            *handle = h;
            return 1;
        }
    }
    // The copy is incomplete or could not be opened, so it is removed and the local file is opened
    // afresh from its start.
    RA_fileDelete(name);
    *handle = LF_open(name, flags);
    return 0;
}

// --- Low-handle operations ---

int RA_open(const char* name, const char* mode, int flags)
{
    if (!name || !name[0])
        return -1;
    if (!s_area.initialised)
        RA_init();
    const char* m = mode ? mode : "";
    if (g_cfg.debug_level > 2) {
        LOG_printStr(1, "RA: Open File: %s", name);
        LOG_printStr(0, " (%s)\n", m);
    }
    int r;
    // Only the first letter of the mode counts, so "r" and "rt" behave alike.
    switch (m[0]) {
    case 'r':
        r = RA_fileOpenRead(name);
        if (r >= 0)
            return r + RA_HANDLE_BASE;
        // A file still being written in the RAM disk is an error; it does not fall through to a
        // local file of the same name.
        if (r == -2)
            return -1;
        r = LF_open(name, flags);
        // The cached copy replaces r in place. If caching fails, r holds whatever local handle
        // RA_cacheLocalFile left, so its result is not needed.
        if (r >= 0 && VM_layerLoadMode() != 0 && STR_endsWithFn(name, ".teq", STR_charEqualNoCase))
            RA_cacheLocalFile(name, m, &r, flags);
        return r;
    case 'w':
        r = RA_fileCreate(name);
        return r >= 0 ? r + RA_HANDLE_BASE : r;
    case 'a':
        r = RA_fileOpenAppend(name);
        return r >= 0 ? r + RA_HANDLE_BASE : r;
    default:
        LOG_printStr(0, "Error: Failed to open file in Ramdisk, due to invalid mode %s\n", m);
        return -1;
    }
}

int RA_openChecked(const char* name, const char* mode)
{
    if (!name)
        return -1;
    return RA_open(name, mode);
}

// Handles below RA_HANDLE_BASE belong to local files, and the RA_HANDLE_COUNT values from there on
// to the RAM disk. The functions below split them the same way.
int RA_getc(int h)
{
    if (h >= 0 && h < RA_HANDLE_BASE)
        return LF_getc(h);
    if (h >= RA_HANDLE_BASE && h < RA_HANDLE_BASE + RA_HANDLE_COUNT)
        return RA_fileGetc(h - RA_HANDLE_BASE);
    return -1;
}

int32_t RA_read(int h, void* buffer, int32_t n)
{
    if (h >= 0 && h < RA_HANDLE_BASE) {
        LocalFileSlot* slot = LF_slot(h);
        return slot ? LF_read(&slot->reader, buffer, n) : 0;
    }
    if (h >= RA_HANDLE_BASE && h < RA_HANDLE_BASE + RA_HANDLE_COUNT)
        return RA_fileRead(h - RA_HANDLE_BASE, buffer, n);
    return 0;
}

int32_t RA_write(int h, const void* data, int32_t n)
{
    // Local files are not written through here: their handles give 0, as does missing data.
    if (!data || h < RA_HANDLE_BASE || h >= RA_HANDLE_BASE + RA_HANDLE_COUNT)
        return 0;
    return RA_fileWrite(h - RA_HANDLE_BASE, data, n);
}

void RA_close(int h)
{
    if (h >= 0 && h < RA_HANDLE_BASE)
        LF_closeSlot(h);
    else if (h >= RA_HANDLE_BASE && h < RA_HANDLE_BASE + RA_HANDLE_COUNT)
        RA_fileClose(h - RA_HANDLE_BASE);
}

// For a local file this is a plain close; only a RAM-disk file can be dropped.
void RA_closeDiscard(int h)
{
    if (h >= 0 && h < RA_HANDLE_BASE)
        LF_closeSlot(h);
    else if (h >= RA_HANDLE_BASE && h < RA_HANDLE_BASE + RA_HANDLE_COUNT)
        RA_fileDiscard(h - RA_HANDLE_BASE);
}

const char* RA_getName(int h)
{
    const RamDiskHandle* r = h >= RA_HANDLE_BASE ? liveHandle(h - RA_HANDLE_BASE) : nullptr;
    // Points into the directory entry, so the text changes when the file is deleted or its entry
    // is reused.
    return r ? s_files[r->entry].name : nullptr;
}

int32_t RA_getSize(int h)
{
    if (h >= 0 && h < RA_HANDLE_BASE) {
        const LocalFileSlot* slot = LF_slot(h);
        return slot ? slot->size : 0;
    }
    const RamDiskHandle* r = h >= RA_HANDLE_BASE ? liveHandle(h - RA_HANDLE_BASE) : nullptr;
    // The handle's own count: fixed at opening for a reader, growing with each write for a writer.
    return r ? r->size : 0;
}

// --- Inspection ---

const RamDiskFile* RA_entry(int index)
{
    // Free entries are returned as well; a size below 0 tells them apart.
    return index >= 0 && index < RA_FILE_COUNT ? &s_files[index] : nullptr;
}

const RamDiskHandle* RA_handle(int i)
{
    return i >= 0 && i < RA_HANDLE_COUNT ? &s_handles[i] : nullptr;
}

const uint8_t* RA_block(int32_t b)
{
    // Tests the buffer, not the initialised flag, so blocks can still be inspected after
    // RA_invalidate.
    return s_area.buffer && validBlock(b) ? blockAt(b) : nullptr;
}

int32_t RA_cursor() { return s_area.cursor; }
