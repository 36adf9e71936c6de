// Memory arenas (MU_, LR_): six fixed bump allocators, emptied as a whole, never freed one by one.
//
// Heaps 1-4 hand out zero-filled blocks in 8-byte units; the utility heap hands out 8-byte units
// without zero fill; the language-resource heap hands out 4-byte units and is zeroed as a whole at
// each reset. Sizes come from the mem_*_kb keys of g_cfg when an arena is first created.
// Engine thread only.
//
// Built with AddressSanitizer (CORVANE_SANITIZE, the fuzz build), every arena leaves a red zone of
// MU_REDZONE bytes after each block and keeps it poisoned, as it does everything past its mark after
// a clear or rewind, so that a write from one block into the next is reported. The arenas then take
// more memory than their capacity, but positions, capacities and use figures stay as without.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
#define MU_REDZONES 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MU_REDZONES 1
#endif
#endif
#ifndef MU_REDZONES
#define MU_REDZONES 0
#endif

// Red-zone bytes after each block (0 without AddressSanitizer); a multiple of 8.
#define MU_REDZONE (MU_REDZONES ? 8 : 0)

// Marks size bytes at p as not addressable (poisoned) or addressable again; nothing happens without
// AddressSanitizer. For the arenas here and the RAM-disk blocks.
void MU_poison(void* p, size_t size);
void MU_unpoison(void* p, size_t size);

// Arena numbers: the same numbers select the statistics and name the out-of-memory bit (1 << n).
enum {
    MU_HEAP1 = 1,
    MU_HEAP2 = 2,
    MU_HEAP3 = 3,
    MU_HEAP4 = 4,
    MU_UTIL_HEAP = 6,
    MU_LR_HEAP = 7,
};

// Bits of the out-of-memory word: set once an arena has reported running full.
enum : uint32_t {
    MU_OOM_HEAP1 = 0x02,
    MU_OOM_HEAP2 = 0x04,
    MU_OOM_HEAP3 = 0x08,
    MU_OOM_HEAP4 = 0x10,
    MU_OOM_UTIL = 0x40,
    MU_OOM_LR = 0x80,
};

// One arena. Units are 8 bytes (4 for the language-resource heap).
struct HeapArena {
    unsigned char* base; // the block (above the pinned floor for heap 1); null until created
    size_t capacity;     // units from base
    size_t position;     // next free unit
    size_t used;         // bytes handed out since the last reset and not rewound
    size_t peak;         // largest value of used ever; never reset
    size_t floor;        // heap 1: pinned units below base that survive resets
};

// Allocators: a pointer aligned to the unit, or null (out of memory, or the arena is absent).
void* MU_alloc(size_t size);      // heap 1, zero-filled
void* MU_allocHeap2(size_t size); // zero-filled
void* MU_allocHeap3(size_t size); // zero-filled
void* MU_allocHeap4(size_t size); // zero-filled
void* MU_allocUtil(size_t size);  // not zero-filled
void* LR_alloc(size_t size);      // padded to 4 bytes; not zero-filled (the heap is zeroed at reset)

// Create the arena on first call, else empty it; re-arm its out-of-memory report.
void MU_clearHeap1();
void MU_clearHeap2(); // re-arms every arena
void MU_clearHeap3();
void MU_clearHeap4();
void MU_clearUtilHeap();

// Language-resource heap: creates it once and re-arms its out-of-memory report.
void LR_initHeap();
// Resets the language-resource heap now: drops the language table, creates the heap if needed, zeroes
// it and marks it valid.
void LR_resetHeap();
// Clears the valid flag: the next LR_alloc resets the heap first.
void LR_invalidateHeap();
int LR_heapValid();
// Raises the language-resource heap's peak use to its current use when that is larger.
void LR_raisePeak();

// Heap 1 marks: the position (in units) to return to later with MU_setHeapPosition.
size_t MU_heapPosition();
// Drops everything heap 1 handed out after mark (zero-filling it) and lowers the used count by as
// much; a mark at or above the position changes nothing.
void MU_setHeapPosition(size_t mark);

// Heap 1 pinning: keep everything allocated so far below a new base, so that clears leave it alone;
// unpin gives the pinned part back (call it on a freshly cleared heap 1).
void MU_pinHeap1();
void MU_unpinHeap1();

// Bytes in use (position x 8) of heap n = 1..4; the language-resource heap's peak use for n = 7.
size_t MU_heapUsed(int n);
// Capacity in bytes of heap n = 1..4; the language-resource heap's size for n = 7.
size_t MU_heapSize(int n);
// "%u/%u" (bytes in use, capacity in bytes) into buffer of size bytes. Returns the text length, 0
// when the buffer is missing.
int MU_heap1SizeText(char* buffer, int size);
int MU_heap2SizeText(char* buffer, int size);
int MU_heap3SizeText(char* buffer, int size);
int MU_heap4SizeText(char* buffer, int size);

// A copy of arena n (MU_HEAP1..MU_HEAP4, MU_UTIL_HEAP, MU_LR_HEAP). 1, or 0 for another n.
int MU_heapStats(int n, HeapArena* out);
// Counts the clears (and test drops) of arena n, so that a user of the arena can tell whether what
// it keeps there is still its own. 0 for an unknown n.
uint32_t MU_heapGeneration(int n);
// The out-of-memory word (MU_OOM_* bits).
uint32_t MU_outOfMemoryWord();

// Tests: free every arena and forget all state (peaks and pinning included), so that the next use
// creates the arenas again from the current g_cfg sizes.
void MU_testDropArenas();
// Tests: arenas whose bit (1 << n) is set fail to create, as when the C library has no memory.
void MU_testFailCreation(uint32_t arenaBits);

// Heap 2 marks: where heap 2 stands now, and dropping everything heap 2 handed out after such a mark
// (a mark at or above the position changes nothing; the used count is lowered by what was dropped).
// For a loader that must start over on heap 2 without clearing what others keep there.
struct MU_Mark {
    size_t position; // units
    size_t offset;   // bytes from the arena's base
};
MU_Mark MU_heap2Mark();
void MU_setHeap2Mark(MU_Mark mark);
