// Stream layer (FS_): handles by range, text decoding, lines, memory streams, download writers.
#include "runtime/fs.h"

#include "engine/dialogs/dlg.h"
#include "runtime/cp.h"
#include "runtime/err.h"
#include "runtime/lf.h"
#include "runtime/ramdisk.h"
#include "runtime/str.h"

#include <cstdio>
#include <cstring>

namespace {

// Encodings: one byte per handle of the low, relay, memory and body ranges.
constexpr int kEncLow = FS_RELAY_FIRST + FS_RELAY_COUNT; // handles 0..49 map to themselves
// 50 low and relay places, 2 for memory streams and 2 for body streams: 54 bytes, indexes 0 to 53.
constexpr int kEncCount = kEncLow + FS_MEM_COUNT + FS_BODY_COUNT;

// The whole state of the module sits in one record with defaults, so a single assignment resets
// it. It has no lock, as the stream layer belongs to the engine thread.
struct FsState {
    FS_BackEnd relay{};
    FS_BackEnd body{};
    int relaySet = 0;
    int bodySet = 0;
    uint8_t encoding[kEncCount] = {};
    MemStream mem[FS_MEM_COUNT] = {};
    int32_t downloadCount = 0;
};

FsState s_fs;

// While this bit is clear, current is the last chunk appended; once set, current is the chunk
// being read. FS_memNextChunk sets it and FS_memFreeChunks clears it.
constexpr uint32_t kMemReading = 0x2; // the chunks are being read

// Packs the scattered ranges into one array without gaps: 2049 gives 50 + 1 = 51, and 4096 gives
// 50 + 2 + 0 = 52. A handle between the ranges, such as 100, gives -1, which callers must test
// before indexing.
int encodingIndex(int32_t h)
{
    if (h >= 0 && h < kEncLow)
        return h;
    if (h >= FS_MEM_FIRST && h < FS_MEM_FIRST + FS_MEM_COUNT)
        return kEncLow + (h - FS_MEM_FIRST);
    if (h >= FS_BODY_FIRST && h < FS_BODY_FIRST + FS_BODY_COUNT)
        return kEncLow + FS_MEM_COUNT + (h - FS_BODY_FIRST);
    return -1;
}

inline int isRelay(int32_t h) { return h >= FS_RELAY_FIRST && h < FS_RELAY_FIRST + FS_RELAY_COUNT; }
inline int isBody(int32_t h) { return h >= FS_BODY_FIRST && h < FS_BODY_FIRST + FS_BODY_COUNT; }
inline int isMem(int32_t h) { return h >= FS_MEM_FIRST && h < FS_MEM_FIRST + FS_MEM_COUNT; }
inline int isLocal(int32_t h) { return h >= FS_LOCAL_FIRST && h < FS_RAM_FIRST; }
inline int isRam(int32_t h) { return h >= FS_RAM_FIRST && h < FS_LOW_COUNT; }

// Null while nothing is registered. Single entries of a registered table may be null too, so
// callers test both the table and the function they need.
const FS_BackEnd* relayBackEnd() { return s_fs.relaySet ? &s_fs.relay : nullptr; }
const FS_BackEnd* bodyBackEnd() { return s_fs.bodySet ? &s_fs.body : nullptr; }

// Moves a memory stream on to its next chunk when the current data are used up. 1 when bytes are
// available.
int memAdvance(MemStream* m)
{
    if (m->position < m->length)
        return 1;
    // One step is enough to find data, because FS_memAppendChunk refuses empty chunks. Text given
    // at open is used up first, then the chunks follow.
    return FS_memNextChunk(m) != nullptr && m->position < m->length;
}

} // namespace

// --- Back ends and encodings ---

int FS_registerBackEnd(int kind, const FS_BackEnd* backEnd)
{
    switch (kind) {
    case FS_BACKEND_RELAY:
        // The table is copied, so the caller's record need not outlive the call. Removal also
        // empties the table, leaving no old function pointers behind.
        s_fs.relay = backEnd ? *backEnd : FS_BackEnd{};
        s_fs.relaySet = backEnd != nullptr;
        return 1;
    case FS_BACKEND_BODY:
        s_fs.body = backEnd ? *backEnd : FS_BackEnd{};
        s_fs.bodySet = backEnd != nullptr;
        return 1;
    default:
        return 0;
    }
}

int FS_serverFileMode()
{
    const FS_BackEnd* r = relayBackEnd();
    return r && r->serverFileMode && r->serverFileMode() ? 1 : 0;
}

int FS_encoding(int32_t h)
{
    int k = encodingIndex(h);
    return k < 0 ? static_cast<int>(FS_ENC_8BIT) : static_cast<int>(s_fs.encoding[k]);
}

void FS_setEncoding(int32_t h, int encoding)
{
    int k = encodingIndex(h);
    // An unknown encoding leaves the earlier one in place, so the stored byte is one of the four
    // FS_ENC_ values.
    if (k >= 0 && encoding >= FS_ENC_8BIT && encoding <= FS_ENC_UTF16BE)
        s_fs.encoding[k] = static_cast<uint8_t>(encoding);
}

// --- Opening and closing ---

int32_t FS_openOnce(const char* name, const char* mode, int flags)
{
    if (!name)
        return -1;
    const char* m = mode ? mode : "";
    // In this mode the name goes to the relay alone: flags are not passed on, and the RAM disk and
    // built-in pages below are not tried from here. The relay pointer cannot be null, since the
    // mode is only reported through a registered relay.
    if (FS_serverFileMode()) {
        const FS_BackEnd* r = relayBackEnd();
        if (!r->open)
            return -1;
        char cut[FS_NAME_SIZE];
        STR_copyMax(name, FS_NAME_SIZE, cut);
        return r->open(cut, m);
    }
    int32_t h = RA_open(name, m, flags);
    if (h < 0) {
        // A name that does not open gets a second chance when DLG_writeBuiltinPage reports
        // success. Without such a page any negative code becomes -1; a failure of the second open
        // keeps its own code.
        if (!DLG_writeBuiltinPage(name))
            return -1;
        h = RA_open(name, m, flags);
        if (h < 0)
            return h;
    }
    // Handle numbers are reused, so the entry is set before any text is read through the new
    // handle.
    FS_setEncoding(h, FS_ENC_8BIT);
    if (m[0] == 'r' && m[1] == 't') {
        // Detection consumes one to three bytes of a non-empty file and there is no seek here.
        // With a mark, the stream already stands at the first character after it; without one, a
        // text "Hi" would have lost its "H", hence the close and second open.
        int encoding = FS_detectBom(h);
        if (encoding == FS_ENC_8BIT) {
            // No mark: start again at the first byte (without detecting once more).
            FS_closeFile(h, 0, 0);
            h = RA_open(name, m, flags);
            if (h >= 0)
                FS_setEncoding(h, FS_ENC_8BIT);
        } else {
            FS_setEncoding(h, encoding);
        }
    }
    return h;
}

int32_t FS_open(const char* name, const char* mode, int flags)
{
    if (name && !name[0])
        return -1;
    int32_t rc = FS_openOnce(name, mode, flags);
    // Only -1 is retried: -2 (busy) and 0 (no free handle) go straight back to the caller. The
    // second result is final, whatever it is.
    if (rc == -1 && FS_serverFileMode() && !RA_purgeRequested()) {
        const FS_BackEnd* r = relayBackEnd();
        if (r->lastStatusOk && r->lastStatusOk())
            rc = FS_openOnce(name, mode, flags);
    }
    return rc;
}

int FS_prefetch(const char* name)
{
    // Outside server-file mode there is nothing to download, which counts as success; the same
    // holds for a relay without a prefetch function.
    if (!FS_serverFileMode())
        return 1;
    const FS_BackEnd* r = relayBackEnd();
    if (!r->prefetch)
        return 1;
    return r->prefetch(name) ? 1 : 0;
}

int FS_detectBom(int32_t h)
{
    if (h < 0 || h >= FS_LOW_COUNT)
        return FS_ENC_8BIT;
    int32_t b = FS_readByte(h);
    if (b == 0xEF) {
        // The && stops at the first mismatch, so the number of bytes consumed varies: EF 41 takes
        // two, EF BB 41 takes three. A caller that finds no mark cannot assume a fixed offset.
        if (FS_readByte(h) == 0xBB && FS_readByte(h) == 0xBF)
            return FS_ENC_UTF8;
    } else if (b == 0xFF) {
        if (FS_readByte(h) == 0xFE)
            return FS_ENC_UTF16LE;
    } else if (b == 0xFE) {
        if (FS_readByte(h) == 0xFF)
            return FS_ENC_UTF16BE;
    }
    return FS_ENC_8BIT;
}

int32_t FS_closeFile(int32_t h, int32_t keep, int32_t discard)
{
    if (h < 0)
        return 0;
    if (isRelay(h)) {
        const FS_BackEnd* r = relayBackEnd();
        if (r && r->close)
            r->close(h, keep, discard);
    } else if (isLocal(h)) {
        LF_closeSlot(h);
    } else if (isRam(h)) {
        // The RAM-disk file calls take an index within their range, so handle 18 becomes 2. Local
        // slots start at 0 and need no such shift.
        RA_fileClose(h - FS_RAM_FIRST);
    }
    // Resetting here keeps the next stream with this number from inheriting, say, UTF-16 decoding.
    FS_setEncoding(h, FS_ENC_8BIT);
    return 0;
}

static int32_t FS_closeBy(int32_t h, int32_t discard)
{
    if (h < 0)
        return 0;
    // Ranges are tested from the top down, so each later test needs only its lower bound. Handles
    // above the body range also land here and give -1.
    if (h >= FS_BODY_FIRST) {
        const FS_BackEnd* b = bodyBackEnd();
        int32_t rc = -1;
        if (isBody(h) && b && b->close)
            rc = b->close(h, 0, discard);
        FS_setEncoding(h, FS_ENC_8BIT);
        return rc;
    }
    if (h < FS_MEM_FIRST)
        return FS_closeFile(h, 0, discard);
    // Handles 2050 to 4095 arrive here as well; FS_memClose turns them away with -1.
    return FS_memClose(h);
}

int32_t FS_close(int32_t h) { return FS_closeBy(h, 0); }
int32_t FS_closeDiscard(int32_t h) { return FS_closeBy(h, 1); }

// --- Reading ---

int32_t FS_readByte(int32_t h)
{
    // Raw bytes, whatever the encoding of the handle. A missing back end, a handle outside the
    // ranges and the end of the data all look the same to the caller: -1.
    if (h >= FS_BODY_FIRST) {
        const FS_BackEnd* b = bodyBackEnd();
        return isBody(h) && b && b->readByte ? b->readByte(h) : -1;
    }
    if (h >= FS_MEM_FIRST)
        return FS_memReadByte(h);
    if (isRelay(h)) {
        const FS_BackEnd* r = relayBackEnd();
        return r && r->readByte ? r->readByte(h) : -1;
    }
    if (isLocal(h))
        return LF_getc(h);
    if (isRam(h))
        return RA_fileGetc(h - FS_RAM_FIRST);
    return -1;
}

int32_t FS_readUtf8Char(int32_t h)
{
    int32_t b = FS_readByte(h);
    if (b < 0)
        return -1;
    if (b < 0x80)
        return b;
    int more;
    int32_t cp;
    // The high bits of the lead byte tell how many bytes follow; the mask keeps its payload bits.
    // C3 has the form 110xxxxx: one more byte, payload 3.
    if ((b & 0xE0) == 0xC0) {
        more = 1;
        cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
        more = 2;
        cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
        more = 3;
        cp = b & 0x07;
    } else {
        return -1; // a continuation byte or 11111xxx
    }
    while (more-- > 0) {
        int32_t next = FS_readByte(h);
        if (next < 0)
            return -1;
        // Each following byte adds six bits. For E2 82 AC the value goes 2, then 0x82, then
        // 0x20AC.
        cp = (cp << 6) | (next & 0x3F);
    }
    return cp;
}

int32_t FS_readChar(int32_t h)
{
    int encoding = FS_encoding(h);
    if (encoding == FS_ENC_UTF8)
        return FS_readUtf8Char(h);
    int32_t b = FS_readByte(h);
    // The end and plain 8-bit text both leave here; only the UTF-16 encodings need a second byte.
    if (b < 0 || encoding == FS_ENC_8BIT)
        return b;
    int32_t second = FS_readByte(h);
    if (second < 0)
        return -1;
    // The bytes 41 00 give 0x41 in little-endian order, and 00 41 gives the same in big-endian
    // order.
    int32_t unit = encoding == FS_ENC_UTF16LE ? (b | (second << 8)) : ((b << 8) | second);
    // Surrogates are not paired: a lone half is no character of its own.
    if (unit >= 0xD800 && unit <= 0xDFFF)
        return '?';
    return unit;
}

int32_t FS_read(int32_t h, void* buffer, int32_t n)
{
    if (h >= FS_BODY_FIRST) {
        const FS_BackEnd* b = bodyBackEnd();
        return isBody(h) && b && b->read ? b->read(h, buffer, n) : -1;
    }
    if (h >= FS_MEM_FIRST)
        return FS_memRead(h, buffer, n);
    if (isRelay(h)) {
        const FS_BackEnd* r = relayBackEnd();
        return r && r->read ? r->read(h, buffer, n) : -1;
    }
    // Unlike the RA_file calls, RA_read takes the full handle, and it serves local slots as well
    // as RAM-disk files.
    return RA_read(h, buffer, n);
}

int32_t readln(int32_t h, char* buffer, int32_t size, int32_t* endFlag)
{
    // Measuring counts decoded characters, not the UTF-8 bytes that storing them would take.
    // "ab\n" gives 3; a last line "ab" without '\n' gives 2 and sets the flag.
    if (!buffer) {
        int32_t count = 0;
        for (;;) {
            int32_t c = FS_readChar(h);
            if (c < 0) {
                if (endFlag)
                    *endFlag = 1;
                return count;
            }
            ++count;
            if (c == '\n')
                return count;
        }
    }

    const int encoding = FS_encoding(h);
    // One byte is kept for the NUL. With size 100 the limit is 99, or 97 for a UTF-8 stream.
    int32_t usable = size > 0 ? size - 1 : 0;
    if (encoding == FS_ENC_UTF8 && usable >= 2)
        usable -= 2;
    const int convert = encoding == FS_ENC_8BIT && CP_enabled();
    const uint16_t* table = CP_codePoints();

    int32_t stored = 0;
    int dropped = 0; // a character did not fit: the rest of the line is dropped as well
    for (;;) {
        int32_t c = FS_readChar(h);
        if (c < 0) {
            if (endFlag)
                *endFlag = 1;
            break;
        }
        if (c == '\n')
            break;
        // Reading goes on without storing until '\n', so that the next call starts at the next
        // line and not in the middle of this one.
        if (dropped || stored >= usable)
            continue;
        int32_t cp = c;
        // The table covers the upper half only: byte 0x80 is entry 0 and 0xFF is entry 127. With
        // conversion off, the byte value itself is taken as the code point, so 0xE4 is stored as
        // C3 A4.
        if (convert && c >= 0x80 && c <= 0xFF)
            cp = table[c - 0x80];
        char bytes[4];
        int n = CP_encodeUtf8Char(bytes, cp); // '?' for 0 and above U+FFFF
        // The limit above counts bytes already stored, while a character may need several. With
        // size 10 and 8 stored, a two-byte character would need 8 + 2 + 1 = 11, so it is dropped
        // whole and never split. The flag then keeps a shorter character behind it from filling
        // the gap.
        if (stored + n + 1 > size) {
            dropped = 1;
            continue;
        }
        std::memcpy(buffer + stored, bytes, static_cast<size_t>(n));
        stored += n;
    }
    if (stored > 0 && buffer[stored - 1] == '\r')
        --stored;
    if (size > 0)
        buffer[stored] = '\0';
    if (stored >= usable || dropped)
        ERR_printf(0, "buffer OVF in readln()!\n", nullptr);
    return stored;
}

// --- Memory streams ---

int32_t FS_memOpen(const char* text)
{
    for (int k = 0; k < FS_MEM_COUNT; ++k) {
        MemStream* m = &s_fs.mem[k];
        if (m->flags & FS_MEM_IN_USE)
            continue;
        *m = MemStream{};
        m->flags = FS_MEM_IN_USE;
        // The text is not copied: it must stay valid until the stream is closed or has moved on to
        // a chunk. The allocator fields are still null at this point, so appends are refused until
        // the caller sets alloc.
        m->data = text;
        m->length = text ? static_cast<int32_t>(std::strlen(text)) : 0;
        FS_setEncoding(FS_MEM_FIRST + k, FS_ENC_8BIT);
        return FS_MEM_FIRST + k;
    }
    // 0 is no memory handle, so it can stand for "both in use".
    return 0;
}

MemStream* FS_memStream(int32_t h)
{
    if (!isMem(h))
        return nullptr;
    MemStream* m = &s_fs.mem[h - FS_MEM_FIRST];
    return (m->flags & FS_MEM_IN_USE) ? m : nullptr;
}

MemChunk* FS_memAppendChunk(MemStream* stream, const void* data, int32_t length)
{
    if (!stream || !data || length <= 0 || stream->error || !stream->alloc)
        return nullptr;
    MemChunk* chunk = static_cast<MemChunk*>(stream->alloc(sizeof(MemChunk)));
    char* copy = chunk ? static_cast<char*>(stream->alloc(static_cast<size_t>(length) + 1)) : nullptr;
    if (!copy) {
        // The node is given back when only the copy failed. On an arena there is no free function,
        // and the node stays with the arena.
        if (chunk && stream->free)
            stream->free(chunk);
        // The error stays until the stream is closed or reset. Later appends are refused, so the
        // chain cannot continue past a hole.
        stream->error = -2;
        return nullptr;
    }
    std::memcpy(copy, data, static_cast<size_t>(length));
    copy[length] = '\0';
    chunk->length = length;
    chunk->data = copy;
    chunk->next = nullptr;
    if (!stream->first) {
        stream->first = chunk;
    } else {
        // While appending, current is already the last chunk and the walk ends at once. While
        // reading, current may be anywhere in the chain, so the end has to be searched for.
        MemChunk* last = stream->current ? stream->current : stream->first;
        while (last->next)
            last = last->next;
        last->next = chunk;
    }
    // Once reading has begun, current must not move here, or the chunks between it and the new one
    // would be skipped.
    if (!(stream->flags & kMemReading))
        stream->current = chunk;
    stream->total += length;
    return chunk;
}

MemChunk* FS_memNextChunk(MemStream* stream)
{
    if (!stream || !stream->current || stream->total == 0)
        return nullptr;
    MemChunk* next;
    // Up to now current marked the end of the chain, so the first read has to start from first.
    if (!(stream->flags & kMemReading)) {
        next = stream->first;
        stream->flags |= kMemReading;
    } else {
        next = stream->current->next;
    }
    // At the end current stays on the last chunk, so a chunk appended later is found by the next
    // call.
    if (!next)
        return nullptr;
    stream->current = next;
    stream->data = next->data;
    stream->length = next->length;
    stream->position = 0;
    return next;
}

int32_t FS_memReadByte(int32_t h)
{
    MemStream* m = FS_memStream(h);
    if (!m || !memAdvance(m))
        return -1;
    // The cast keeps byte FF at 255; as a signed char it would come out as -1 and look like the
    // end.
    return static_cast<uint8_t>(m->data[m->position++]);
}

int32_t FS_memRead(int32_t h, void* buffer, int32_t n)
{
    MemStream* m = FS_memStream(h);
    if (!m || !memAdvance(m))
        return -1;
    if (n <= 0)
        return 0;
    // With 5 bytes left in the chunk and n = 20 the result is 5, and the next call goes on with
    // the following chunk. A short count therefore does not mean the end; only -1 does.
    int32_t step = m->length - m->position;
    if (step > n)
        step = n;
    if (buffer)
        std::memcpy(buffer, m->data + m->position, static_cast<size_t>(step));
    m->position += step;
    return step;
}

void FS_memFreeChunks(MemStream* stream)
{
    // Without a free function the chain stays linked and readable as it was.
    if (!stream || !stream->free)
        return;
    for (MemChunk* c = stream->first; c;) {
        MemChunk* next = c->next;
        stream->free(c->data);
        stream->free(c);
        c = next;
    }
    // While reading, data points into a chunk just freed and must be dropped. Otherwise it still
    // points to the text given at open, which stays readable.
    if (stream->flags & kMemReading) {
        stream->data = nullptr;
        stream->length = 0;
        stream->position = 0;
    }
    stream->flags &= ~kMemReading;
    stream->first = nullptr;
    stream->current = nullptr;
    stream->total = 0;
}

int32_t FS_memClose(int32_t h)
{
    if (!isMem(h))
        return -1;
    MemStream* m = &s_fs.mem[h - FS_MEM_FIRST];
    // The chunks go first, because clearing the record loses both the chain and the free function.
    // Closing a stream that is not in use also gives 0.
    if (m->flags & FS_MEM_IN_USE)
        FS_memFreeChunks(m);
    *m = MemStream{};
    FS_setEncoding(h, FS_ENC_8BIT);
    return 0;
}

void FS_memReset()
{
    // Chunks from a heap allocator would be lost here, so their owner must release them in another
    // way. The encodings need no reset, as FS_memOpen sets them anew.
    for (MemStream& m : s_fs.mem)
        m = MemStream{};
}

// --- Download writers ---

int32_t FS_writeToRamFile(void* context, const void* data, int32_t n)
{
    if (n <= 0)
        return 0;
    // Counted before the write, so the counter tells what was received even if the RAM disk takes
    // less.
    s_fs.downloadCount += n;
    const FS_RamFileSink* sink = static_cast<const FS_RamFileSink*>(context);
    int32_t written = 0;
    // A missing sink, null data or a handle outside 16 to 31 leaves written at 0, and the report
    // below covers those cases too.
    if (sink && data && isRam(sink->handle))
        written = RA_fileWrite(sink->handle - FS_RAM_FIRST, data, n);
    if (written < n)
        ERR_printInt("RA_fileWrite() failed!\n ret: %d\n", written);
    return written;
}

int32_t FS_writeToLocalFile(void* file, const void* data, int32_t n)
{
    if (!file || !data || n <= 0)
        return 0;
    // With an item size of 1 the result of fwrite is a byte count. A short write is neither
    // reported nor counted here; the caller has to compare it with n.
    return static_cast<int32_t>(std::fwrite(data, 1, static_cast<size_t>(n), static_cast<FILE*>(file)));
}

void FS_setDownloadCount(int32_t count) { s_fs.downloadCount = count; }
int32_t FS_downloadCount() { return s_fs.downloadCount; }

// Nothing is closed or freed: open handles and chunks are merely forgotten.
void FS_testReset() { s_fs = FsState{}; }
