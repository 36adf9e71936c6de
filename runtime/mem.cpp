// Memory arenas (MU_, LR_).
#include "runtime/mem.h"

#include "comm/html.h"
#include "engine/input/focusnav.h"
#include "platform/os.h"
#include "runtime/cfg_keys.h"
#include "runtime/err.h"
#include "runtime/log.h"
#include "runtime/lr.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#if MU_REDZONES
#include <sanitizer/asan_interface.h>
#endif

namespace {

constexpr size_t kUnit = 8;
constexpr size_t kLrUnit = 4;
constexpr uint32_t kDefaultHeapKb = 4096;
constexpr size_t kUtilBytes = 0x100000;    // 0x20000 units
constexpr size_t kLrDefaultBytes = 0x200000;
constexpr uint32_t kLrMinKb = 9;

// Arenas by number: 1-4 the heaps, 6 the utility heap, 7 the language-resource heap.
HeapArena s_arena[8];

// Where the blocks of an arena really lie. Without red zones the offset is the position in bytes;
// with them each block is followed by MU_REDZONE poisoned bytes (and starts 8-byte aligned), so that
// the block is larger than the capacity and heap 1 maps its marks to offsets.
struct ArenaLayout {
    size_t offset;  // bytes from base to the next block
    size_t size;    // bytes of the block from base
    size_t floor;   // heap 1: pinned bytes below base
    size_t* offsetAt; // heap 1 with red zones: the offset for each position 0..capacity
};
ArenaLayout s_layout[8];
uint32_t s_outOfMemory;
uint32_t s_generation[8]; // clears and drops per arena number
int s_lrValid;
uint32_t s_failCreation; // test hook

// Out-of-memory bits that clearing an arena re-arms: clearing heap 2 re-arms them all.
const uint32_t s_rearm[8] = {0, MU_OOM_HEAP1, 0xFFFFFFFFu, MU_OOM_HEAP3, MU_OOM_HEAP4, 0, MU_OOM_UTIL, MU_OOM_LR};

enum class ClearLog {
    Detailed, // log and verbose output only at debug_level >= 2
    Always,   // the log at any non-zero debug_level, verbose output at any level
};

// Heaps 1-4.
struct HeapRule {
    uint32_t* sizeKb;        // the configuration key, 4096 when 0
    const char* clearText;
    ClearLog clearLog;
    const char* createFailed; // error report; "%u" takes the size in KB when the run goes on
    bool fatal;               // a failed creation ends the process
    const char* fullText;
    bool fullIsError;         // error report; otherwise log and verbose output only
};

const HeapRule s_heapRule[5] = {
    {},
    {&g_cfg.mem_heap1_kb, "Clear Heap 1\n", ClearLog::Detailed, "Failed to initialize heap 1!\n", true,
     "Out of memory in heap 1\n", true},
    {&g_cfg.mem_heap2_kb, "Clear Heap 2\n", ClearLog::Detailed, "Failed to initialize heap 2!\n", true,
     "Out of memory in heap 2\n", true},
    {&g_cfg.mem_heap3_kb, "Clear Heap 3\n", ClearLog::Always, "Failed to initialize heap 3!\n Size: %u KB\n", false,
     "Out of memory in heap 3\n", true},
    {&g_cfg.mem_heap4_kb, "Clear Heap 4\n", ClearLog::Always, "Failed to initialize heap 4!\n Size: %u KB\n", false,
     "Out of memory in heap 4\n", false},
};

// Bytes from one block to the next for a block of bytes.
size_t stepOf(size_t bytes)
{
    if (!MU_REDZONES || bytes == 0)
        return bytes;
    return (bytes + 7) / 8 * 8 + MU_REDZONE;
}

// Bytes that units units of unit bytes can need at most, red zones included.
size_t layoutBytes(size_t units, size_t unit)
{
    return MU_REDZONES ? units * stepOf(unit) : units * unit;
}

// The block of arena n (units of unit bytes), or null when the C library (or the test hook) refuses
// it. With red zones all of it starts poisoned, and heap 1 gets its table of mark offsets.
unsigned char* createBlock(int n, size_t units, size_t unit)
{
    if (s_failCreation & (1u << n))
        return nullptr;
    ArenaLayout& l = s_layout[n];
    size_t bytes = layoutBytes(units, unit);
    auto* base = static_cast<unsigned char*>(malloc(bytes ? bytes : 1));
    if (!base)
        return nullptr;
    if (MU_REDZONES && n == MU_HEAP1) {
        l.offsetAt = static_cast<size_t*>(calloc(units + 1, sizeof(size_t)));
        if (!l.offsetAt) {
            free(base);
            return nullptr;
        }
    }
    l.size = bytes;
    l.offset = 0;
    l.floor = 0;
    MU_poison(base, bytes);
    return base;
}

// Empties the layout of arena n: everything poisoned again.
void resetLayout(int n)
{
    ArenaLayout& l = s_layout[n];
    l.offset = 0;
    if (l.offsetAt)
        l.offsetAt[0] = 0;
    MU_poison(s_arena[n].base, l.size);
}

// The next block of bytes bytes (units units) of arena n, made addressable; the position and the
// layout move on. The caller checked the capacity.
unsigned char* takeBlock(int n, size_t units, size_t bytes)
{
    HeapArena& a = s_arena[n];
    ArenaLayout& l = s_layout[n];
    unsigned char* p = a.base + l.offset;
    MU_unpoison(p, bytes);
    if (l.offsetAt) {
        // A mark inside the block maps into it; the position behind it maps past its red zone.
        for (size_t k = 1; k < units; ++k)
            l.offsetAt[a.position + k] = l.offset + k * kUnit;
        l.offsetAt[a.position + units] = l.offset + stepOf(bytes);
    }
    l.offset += stepOf(bytes);
    a.position += units;
    return p;
}

// A report that takes the size in KB: formatted here, handed on as plain text.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
void reportWithKb(const char* format, uint32_t kb)
{
    char text[96];
    snprintf(text, sizeof text, format, kb);
    ERR_printf(0, text, nullptr);
}
#pragma GCC diagnostic pop

// Reports an arena running full, once until the arena is re-armed.
void reportFull(int n, const char* text, bool isError)
{
    uint32_t bit = 1u << n;
    if (s_outOfMemory & bit)
        return;
    s_outOfMemory |= bit;
    if (isError)
        ERR_printf(0, text, nullptr);
    else
        LOG_printStr(0, text, nullptr);
}

// Units of size bytes, rounded up; never wraps.
size_t unitsOf(size_t size, size_t unit)
{
    return size / unit + (size % unit != 0 ? 1 : 0);
}

void clearHeap(int n)
{
    ++s_generation[n];
    const HeapRule& rule = s_heapRule[n];
    HeapArena& a = s_arena[n];
    bool log = rule.clearLog == ClearLog::Always || g_cfg.debug_level >= 2;
    if (n == MU_HEAP3 && HTML_startPageMode() == 3)
        log = false;
    if (log)
        LOG_printStr(0, rule.clearText, nullptr);
    s_outOfMemory &= ~s_rearm[n];
    a.position = 0;
    a.used = 0;
    if (a.base) {
        resetLayout(n);
        return;
    }
    uint32_t kb = *rule.sizeKb ? *rule.sizeKb : kDefaultHeapKb;
    size_t units = static_cast<size_t>(kb) * (1024 / kUnit);
    a.base = createBlock(n, units, kUnit);
    if (!a.base) {
        a.capacity = 0;
        if (rule.fatal) {
            ERR_printf(0, rule.createFailed, nullptr);
            POS_fatalExit(255);
        }
        reportWithKb(rule.createFailed, kb);
        return;
    }
    a.capacity = units;
}

void clearHeapByNumber(int n)
{
    switch (n) {
    case MU_HEAP1: MU_clearHeap1(); break;
    case MU_HEAP2: MU_clearHeap2(); break;
    case MU_HEAP3: MU_clearHeap3(); break;
    case MU_HEAP4: MU_clearHeap4(); break;
    default: break;
    }
}

void* allocZeroed(int n, size_t size)
{
    HeapArena& a = s_arena[n];
    if (!a.base) {
        clearHeapByNumber(n);
        if (!a.base)
            return nullptr;
    }
    size_t units = unitsOf(size, kUnit);
    if (units > a.capacity - a.position) {
        reportFull(n, s_heapRule[n].fullText, s_heapRule[n].fullIsError);
        return nullptr;
    }
    size_t bytes = units * kUnit;
    unsigned char* p = takeBlock(n, units, bytes);
    a.used += bytes;
    if (a.used > a.peak)
        a.peak = a.used;
    memset(p, 0, bytes);
    return p;
}

int sizeText(int n, char* buffer, int size)
{
    if (!buffer || size <= 0)
        return 0;
    int length = snprintf(buffer, static_cast<size_t>(size), "%zu/%zu", MU_heapUsed(n), MU_heapSize(n));
    if (length < 0) {
        buffer[0] = '\0';
        return 0;
    }
    return length < size ? length : size - 1;
}

} // namespace

void* MU_alloc(size_t size) { return allocZeroed(MU_HEAP1, size); }
void* MU_allocHeap2(size_t size) { return allocZeroed(MU_HEAP2, size); }
void* MU_allocHeap3(size_t size) { return allocZeroed(MU_HEAP3, size); }
void* MU_allocHeap4(size_t size) { return allocZeroed(MU_HEAP4, size); }

void MU_clearHeap1()
{
    // The directional-focus links live on heap 1.
    MH_clearFocusLinks();
    clearHeap(MU_HEAP1);
}

void MU_clearHeap2() { clearHeap(MU_HEAP2); }
void MU_clearHeap3() { clearHeap(MU_HEAP3); }
void MU_clearHeap4() { clearHeap(MU_HEAP4); }

void MU_clearUtilHeap()
{
    HeapArena& a = s_arena[MU_UTIL_HEAP];
    s_outOfMemory &= ~s_rearm[MU_UTIL_HEAP];
    a.position = 0;
    if (a.base) {
        resetLayout(MU_UTIL_HEAP);
        return;
    }
    a.base = createBlock(MU_UTIL_HEAP, kUtilBytes / kUnit, kUnit);
    if (!a.base) {
        a.capacity = 0;
        reportWithKb("Failed to initialize util heap!\n Size: %u KB\n", static_cast<uint32_t>(kUtilBytes / 1024));
        return;
    }
    a.capacity = kUtilBytes / kUnit;
}

void* MU_allocUtil(size_t size)
{
    HeapArena& a = s_arena[MU_UTIL_HEAP];
    if (!a.base) {
        MU_clearUtilHeap();
        if (!a.base)
            return nullptr;
    }
    size_t units = unitsOf(size, kUnit);
    if (units > a.capacity - a.position) {
        reportFull(MU_UTIL_HEAP, "Out of memory in util heap\n", true);
        return nullptr;
    }
    return takeBlock(MU_UTIL_HEAP, units, units * kUnit);
}

void LR_initHeap()
{
    HeapArena& a = s_arena[MU_LR_HEAP];
    s_outOfMemory &= ~s_rearm[MU_LR_HEAP];
    if (a.base)
        return;
    uint32_t kb = g_cfg.mem_lrheap_kb;
    size_t bytes = kb ? static_cast<size_t>(kb < kLrMinKb ? kLrMinKb : kb) * 1024 : kLrDefaultBytes;
    a.base = createBlock(MU_LR_HEAP, bytes / kLrUnit, kLrUnit);
    if (!a.base) {
        a.capacity = 0;
        ERR_printf(0, "Failed to initialize LR heap!\n", nullptr);
        return;
    }
    a.capacity = bytes / kLrUnit;
}

void LR_resetHeap()
{
    HeapArena& a = s_arena[MU_LR_HEAP];
    s_lrValid = 0;
    // The language table and its line buffer live on this heap.
    LR_resetTable();
    LR_initHeap();
    a.used = 0;
    a.position = 0;
    if (a.base) {
        ArenaLayout& l = s_layout[MU_LR_HEAP];
        MU_unpoison(a.base, l.size);
        memset(a.base, 0, l.size);
        resetLayout(MU_LR_HEAP);
    }
    s_lrValid = 1;
}

void LR_invalidateHeap() { s_lrValid = 0; }
int LR_heapValid() { return s_lrValid; }

void LR_raisePeak()
{
    HeapArena& a = s_arena[MU_LR_HEAP];
    if (a.used > a.peak)
        a.peak = a.used;
}

void* LR_alloc(size_t size)
{
    HeapArena& a = s_arena[MU_LR_HEAP];
    if (!s_lrValid)
        LR_resetHeap();
    if (!a.base)
        return nullptr;
    size_t units = unitsOf(size, kLrUnit);
    if (units > a.capacity - a.position) {
        reportFull(MU_LR_HEAP, "Out of memory for language resource\n", true);
        return nullptr;
    }
    a.used += units * kLrUnit;
    return takeBlock(MU_LR_HEAP, units, units * kLrUnit);
}

size_t MU_heapPosition() { return s_arena[MU_HEAP1].position; }

void MU_setHeapPosition(size_t mark)
{
    if (g_cfg.debug_level > 1)
        LOG_printInt(0, "-- MU_setHeapPosition(%u) --\n", static_cast<int32_t>(static_cast<uint32_t>(mark)));
    HeapArena& a = s_arena[MU_HEAP1];
    ArenaLayout& l = s_layout[MU_HEAP1];
    if (!a.base || mark >= a.position)
        return;
    size_t from = l.offsetAt ? l.offsetAt[mark] : mark * kUnit;
    // Focus links made above the mark (a dialog's or an overlay's) go with the memory.
    MH_dropFocusLinksFrom(a.base + from);
    MU_unpoison(a.base + from, l.offset - from);
    memset(a.base + from, 0, l.offset - from);
    MU_poison(a.base + from, l.size - from);
    size_t dropped = (a.position - mark) * kUnit;
    a.used = a.used > dropped ? a.used - dropped : 0;
    a.position = mark;
    l.offset = from;
}

void MU_pinHeap1()
{
    HeapArena& a = s_arena[MU_HEAP1];
    ArenaLayout& l = s_layout[MU_HEAP1];
    if (!a.base)
        return;
    a.base += l.offset;
    a.capacity -= a.position;
    // A second pin keeps the first one's part as well, so that unpinning can always find the block.
    a.floor += a.position;
    l.floor += l.offset;
    l.size -= l.offset;
    l.offset = 0;
    if (l.offsetAt)
        l.offsetAt[0] = 0;
    a.position = 0;
    a.used = 0;
}

void MU_unpinHeap1()
{
    HeapArena& a = s_arena[MU_HEAP1];
    ArenaLayout& l = s_layout[MU_HEAP1];
    if (!a.base)
        return;
    a.capacity += a.floor;
    a.base -= l.floor;
    l.size += l.floor;
    a.floor = 0;
    l.floor = 0;
}

size_t MU_heapUsed(int n)
{
    if (n >= MU_HEAP1 && n <= MU_HEAP4)
        return s_arena[n].position * kUnit;
    if (n == MU_LR_HEAP)
        return s_arena[n].peak;
    return 0;
}

size_t MU_heapSize(int n)
{
    if (n >= MU_HEAP1 && n <= MU_HEAP4)
        return s_arena[n].capacity * kUnit;
    if (n == MU_LR_HEAP)
        return s_arena[n].capacity * kLrUnit;
    return 0;
}

int MU_heap1SizeText(char* buffer, int size) { return sizeText(MU_HEAP1, buffer, size); }
int MU_heap2SizeText(char* buffer, int size) { return sizeText(MU_HEAP2, buffer, size); }
int MU_heap3SizeText(char* buffer, int size) { return sizeText(MU_HEAP3, buffer, size); }
int MU_heap4SizeText(char* buffer, int size) { return sizeText(MU_HEAP4, buffer, size); }

int MU_heapStats(int n, HeapArena* out)
{
    bool known = (n >= MU_HEAP1 && n <= MU_HEAP4) || n == MU_UTIL_HEAP || n == MU_LR_HEAP;
    if (!known || !out)
        return 0;
    *out = s_arena[n];
    return 1;
}

uint32_t MU_outOfMemoryWord() { return s_outOfMemory; }

void MU_testDropArenas()
{
    for (uint32_t& g : s_generation)
        ++g;
    for (int n = 0; n < 8; ++n) {
        HeapArena& a = s_arena[n];
        ArenaLayout& l = s_layout[n];
        if (a.base) {
            MU_unpoison(a.base - l.floor, l.size + l.floor);
            free(a.base - l.floor);
        }
        free(l.offsetAt);
        a = HeapArena{};
        l = ArenaLayout{};
    }
    s_outOfMemory = 0;
    s_lrValid = 0;
}

void MU_testFailCreation(uint32_t arenaBits) { s_failCreation = arenaBits; }

uint32_t MU_heapGeneration(int n)
{
    return n >= 0 && n < static_cast<int>(sizeof s_generation / sizeof s_generation[0]) ? s_generation[n] : 0;
}

void MU_poison(void* p, size_t size)
{
#if MU_REDZONES
    if (p && size)
        ASAN_POISON_MEMORY_REGION(p, size);
#else
    (void)p;
    (void)size;
#endif
}

void MU_unpoison(void* p, size_t size)
{
#if MU_REDZONES
    if (p && size)
        ASAN_UNPOISON_MEMORY_REGION(p, size);
#else
    (void)p;
    (void)size;
#endif
}

MU_Mark MU_heap2Mark()
{
    const HeapArena& a = s_arena[MU_HEAP2];
    return MU_Mark{a.position, s_layout[MU_HEAP2].offset};
}

void MU_setHeap2Mark(MU_Mark mark)
{
    HeapArena& a = s_arena[MU_HEAP2];
    ArenaLayout& l = s_layout[MU_HEAP2];
    if (!a.base || mark.position >= a.position || mark.offset > l.offset)
        return;
    // What came after the mark is poisoned again (red zones); the next blocks are zero-filled anyway.
    MU_poison(a.base + mark.offset, l.size - mark.offset);
    const size_t dropped = (a.position - mark.position) * kUnit;
    a.used = a.used > dropped ? a.used - dropped : 0;
    a.position = mark.position;
    l.offset = mark.offset;
}
