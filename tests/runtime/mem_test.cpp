/*
 * Checks the arenas behind the allocation calls: the numbered heaps 1 to 4, the util heap and the
 * language resource heap. The fixture shrinks the numbered heaps to 1 KB and drops all arenas, so
 * the first call that needs an arena creates it from the settings in force at that moment. A test
 * that wants another size must therefore change g_cfg before that call. Reports are observed
 * through the last error message, which is first set to a marker text, and through captured
 * verbose output.
 */
#include "runtime/mem.h"

#include "runtime/cfg_keys.h"
#include "runtime/err.h"
#include "runtime/log.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

using AllocFn = void* (*)(size_t);
using ClearFn = void (*)();

// One row per numbered heap, so that a test body can run over all four. fullIsError tells where
// the text for a full heap goes: true means it becomes the last error message, false that it shows
// up in the log and verbose output only.
struct HeapCase {
    const char* name;
    int n;
    AllocFn alloc;
    ClearFn clear;
    const char* fullText;
    bool fullIsError;
};

const HeapCase kHeaps[] = {
    {"heap 1", MU_HEAP1, MU_alloc, MU_clearHeap1, "Out of memory in heap 1\n", true},
    {"heap 2", MU_HEAP2, MU_allocHeap2, MU_clearHeap2, "Out of memory in heap 2\n", true},
    {"heap 3", MU_HEAP3, MU_allocHeap3, MU_clearHeap3, "Out of memory in heap 3\n", true},
    {"heap 4", MU_HEAP4, MU_allocHeap4, MU_clearHeap4, "Out of memory in heap 4\n", false},
};

// No arena reports this text. If ERR_lastMessage() still returns it after a failed call, that call
// set no error message.
const char kMarker[] = "marker report\n";

// Where the block after one of bytes bytes starts: right behind it, or behind its red zone when
// built with AddressSanitizer (blocks then start 8-byte aligned).
unsigned char* after(void* block, size_t bytes)
{
    // With red zones a block of 100 bytes ends at 104 after rounding to 8, and the next one starts
    // MU_REDZONE bytes later; without them the next one starts at exactly 100.
    return static_cast<unsigned char*>(block) + (MU_REDZONE ? (bytes + 7) / 8 * 8 + MU_REDZONE : bytes);
}

class Mem : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The copy has to be taken before the first change below, because TearDown puts the whole
        // block back from it. Tests may thus change any setting without undoing it themselves.
        saved_ = g_cfg;
        g_cfg.debug_level = 0;
        // 1 KB is 128 units of 8 bytes, small enough to fill a heap exactly with a few calls.
        g_cfg.mem_heap1_kb = g_cfg.mem_heap2_kb = g_cfg.mem_heap3_kb = g_cfg.mem_heap4_kb = 1;
        g_cfg.mem_lrheap_kb = 0;
        // An arena that an earlier test created would keep its old size and contents; dropping it
        // makes the next use create it with the sizes set above.
        MU_testDropArenas();
        MU_testFailCreation(0);
        ERR_printf(0, kMarker, nullptr);
    }
    void TearDown() override
    {
        MU_testFailCreation(0);
        MU_testDropArenas();
        LOG_setVerbose(0);
        ERR_clear();
        g_cfg = saved_;
    }

    // Runs fn with verbose output captured.
    template <class Fn>
    static std::string verboseOutput(Fn fn)
    {
        // Verbose output is on just while fn runs, so the captured text holds what fn caused and
        // nothing from the preparation before it.
        LOG_setVerbose(1);
        ::testing::internal::CaptureStdout();
        fn();
        std::string out = ::testing::internal::GetCapturedStdout();
        LOG_setVerbose(0);
        return out;
    }

    // Every arena reports running full (a request that no arena can hold).
    static void runAllFull()
    {
        // SIZE_MAX exceeds any capacity, so the request fails however much of the arena is in use,
        // and the used part stays as it is.
        for (const HeapCase& h : kHeaps)
            EXPECT_EQ(h.alloc(SIZE_MAX), nullptr);
        EXPECT_EQ(MU_allocUtil(SIZE_MAX), nullptr);
        EXPECT_EQ(LR_alloc(SIZE_MAX), nullptr);
    }

    ConfigBlock saved_;
};

// Sizes are rounded up to 8 bytes: 1 takes 8 and 9 takes 16, so the zero-byte request finds the
// position at 24 and the last block ends at 32.
TEST_F(Mem, AllocationsArePaddedAndZeroFilled)
{
    for (const HeapCase& h : kHeaps) {
        SCOPED_TRACE(h.name);
        auto* a = static_cast<unsigned char*>(h.alloc(1));
        ASSERT_NE(a, nullptr);
        auto* b = static_cast<unsigned char*>(h.alloc(9));
        EXPECT_EQ(b, after(a, 8));
        // A zero-byte request answers the position and does not move it.
        auto* z = static_cast<unsigned char*>(h.alloc(0));
        EXPECT_EQ(z, after(b, 16));
        EXPECT_EQ(h.alloc(8), z);
        // 8 + 16 + 0 + 8 bytes. Red zones are not part of the used figure, so the number is the
        // same in both builds.
        EXPECT_EQ(MU_heapUsed(h.n), 32u);
        // Non-zero bytes everywhere, so that the zeros found after the clear can come only from
        // the heap itself and not from untouched memory.
        memset(a, 0xAB, 8);
        memset(b, 0xAB, 16);
        memset(z, 0xAB, 8);
        h.clear();
        EXPECT_EQ(MU_heapUsed(h.n), 0u);
        auto* again = static_cast<unsigned char*>(h.alloc(32));
        ASSERT_EQ(again, a);
        for (int i = 0; i < 32; ++i)
            ASSERT_EQ(again[i], 0) << i;
        HeapArena stats;
        ASSERT_EQ(MU_heapStats(h.n, &stats), 1);
        EXPECT_EQ(stats.used, 32u);
        EXPECT_EQ(stats.peak, 32u); // the clear kept the peak of 32
    }
}

// Running full sets the heap's bit in the out-of-memory word. While the bit is set, further
// failures return null without a message; a clear takes the bit away and so lets the next failure
// report again.
TEST_F(Mem, FullHeapReportsOnceUntilCleared)
{
    for (const HeapCase& h : kHeaps) {
        SCOPED_TRACE(h.name);
        // 1 KB holds 128 units: 16 blocks of 64 bytes, the last one filling it exactly.
        for (int i = 0; i < 16; ++i)
            ASSERT_NE(h.alloc(64), nullptr) << i;
        ERR_printf(0, kMarker, nullptr);
        std::string out = verboseOutput([&] { EXPECT_EQ(h.alloc(1), nullptr); });
        EXPECT_EQ(MU_outOfMemoryWord() & (1u << h.n), 1u << h.n);
        EXPECT_STREQ(ERR_lastMessage(), h.fullIsError ? h.fullText : kMarker);
        // Heap 4 leaves the marker in place as last error message, so its report has to be looked
        // for in the captured output.
        if (!h.fullIsError) {
            EXPECT_NE(out.find(h.fullText), std::string::npos); // log and verbose output only
        }

        // Further failures are silent.
        ERR_printf(0, kMarker, nullptr);
        out = verboseOutput([&] { EXPECT_EQ(h.alloc(64), nullptr); });
        EXPECT_STREQ(ERR_lastMessage(), kMarker);
        EXPECT_EQ(out.find(h.fullText), std::string::npos);

        // Until the heap is cleared.
        h.clear();
        for (int i = 0; i < 16; ++i)
            ASSERT_NE(h.alloc(64), nullptr);
        EXPECT_EQ(h.alloc(1), nullptr);
        EXPECT_STREQ(ERR_lastMessage(), h.fullIsError ? h.fullText : kMarker);
        h.clear();
    }
}

// Clearing an arena removes its own out-of-memory bit, except that heap 2 removes the bits of all
// six. The left column holds the word expected after the clear when every bit was set before.
TEST_F(Mem, ClearReArmsByTable)
{
    const uint32_t all = MU_OOM_HEAP1 | MU_OOM_HEAP2 | MU_OOM_HEAP3 | MU_OOM_HEAP4 | MU_OOM_UTIL | MU_OOM_LR;
    struct Case {
        const char* name;
        ClearFn clear;
        uint32_t left;
    };
    const Case cases[] = {
        {"heap 1", MU_clearHeap1, all & ~MU_OOM_HEAP1},
        {"heap 2", MU_clearHeap2, 0},
        {"heap 3", MU_clearHeap3, all & ~MU_OOM_HEAP3},
        {"heap 4", MU_clearHeap4, all & ~MU_OOM_HEAP4},
        {"util", MU_clearUtilHeap, all & ~MU_OOM_UTIL},
        {"LR", LR_initHeap, all & ~MU_OOM_LR},
    };
    // Create the arenas first: creating heap 2 re-arms every arena, like any clear of heap 2.
    for (const Case& c : cases)
        c.clear();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Sets all six bits again for each row, since the row before has cleared at least one of
        // them.
        runAllFull();
        ASSERT_EQ(MU_outOfMemoryWord(), all);
        c.clear();
        EXPECT_EQ(MU_outOfMemoryWord(), c.left);
    }
    // After heap 1 and heap 3 ran full, clearing heap 2 lets both report again.
    MU_clearHeap2();
    // 2048 bytes can never fit in a 1 KB heap, so both heaps fail at once and are silent from here
    // on until something re-arms them.
    EXPECT_EQ(MU_alloc(2048), nullptr);
    EXPECT_EQ(MU_allocHeap3(2048), nullptr);
    MU_clearHeap2();
    ERR_printf(0, kMarker, nullptr);
    EXPECT_EQ(MU_alloc(2048), nullptr);
    EXPECT_STREQ(ERR_lastMessage(), "Out of memory in heap 1\n");
    EXPECT_EQ(MU_allocHeap3(2048), nullptr);
    EXPECT_STREQ(ERR_lastMessage(), "Out of memory in heap 3\n");
}

TEST_F(Mem, OverflowingSizesAreOutOfMemory)
{
    // Each size upsets a careless calculation: SIZE_MAX - 6 plus 7 for rounding wraps to 0,
    // SIZE_MAX - 7 is the largest that does not wrap, and 0xFFFFFFF9 plus 7 is 0x100000000, which
    // becomes 0 when cut to 32 bits.
    const size_t sizes[] = {SIZE_MAX, SIZE_MAX - 6, SIZE_MAX - 7, SIZE_MAX / 8 + 1, 0xFFFFFFF9u, 0x100000000ull};
    for (const HeapCase& h : kHeaps) {
        SCOPED_TRACE(h.name);
        ASSERT_NE(h.alloc(8), nullptr);
        for (size_t s : sizes)
            EXPECT_EQ(h.alloc(s), nullptr) << s;
        // The refused requests must not move the position: just the first 8 bytes count.
        EXPECT_EQ(MU_heapUsed(h.n), 8u);
    }
    ASSERT_NE(MU_allocUtil(8), nullptr);
    ASSERT_NE(LR_alloc(4), nullptr);
    for (size_t s : sizes) {
        EXPECT_EQ(MU_allocUtil(s), nullptr) << s;
        EXPECT_EQ(LR_alloc(s), nullptr) << s;
    }
    HeapArena util, lr;
    MU_heapStats(MU_UTIL_HEAP, &util);
    MU_heapStats(MU_LR_HEAP, &lr);
    // Positions count units, not bytes. One unit is 8 bytes in the util heap and 4 in the language
    // heap, so the single small block puts both at 1.
    EXPECT_EQ(util.position, 1u);
    EXPECT_EQ(lr.position, 1u);
}

// Positions are in units of 8 bytes: 16 bytes give the mark 2, and 24 more move the position to 5.
// The marks 5 and 9 are therefore the cases at and above the position.
TEST_F(Mem, RewindBelowAndAboveThePosition)
{
    ASSERT_NE(MU_alloc(16), nullptr);
    size_t mark = MU_heapPosition();
    EXPECT_EQ(mark, 2u);
    auto* dropped = static_cast<unsigned char*>(MU_alloc(24));
    memset(dropped, 0x5A, 24);

    // A mark at or above the position changes nothing.
    MU_setHeapPosition(5);
    MU_setHeapPosition(9);
    EXPECT_EQ(MU_heapPosition(), 5u);
    EXPECT_EQ(dropped[0], 0x5A);

    std::string out;
    // At debug level 2 the rewind writes a line with its target position, which the captured
    // output must contain.
    g_cfg.debug_level = 2;
    out = verboseOutput([&] { MU_setHeapPosition(mark); });
    g_cfg.debug_level = 0;
    EXPECT_NE(out.find("-- MU_setHeapPosition(2) --"), std::string::npos);
    EXPECT_EQ(MU_heapPosition(), mark);
    HeapArena stats;
    MU_heapStats(MU_HEAP1, &stats);
    EXPECT_EQ(stats.used, 16u); // the rewind gave the 24 bytes back
    // The peak keeps 16 + 24 = 40 although the rewind lowered the used figure to 16.
    EXPECT_EQ(stats.peak, 40u);
    auto* again = static_cast<unsigned char*>(MU_alloc(24));
    ASSERT_EQ(again, dropped);
    for (int i = 0; i < 24; ++i)
        ASSERT_EQ(again[i], 0) << i;
}

// A redraw copies its polygons to heap 1 and rewinds after them: the peak stays where one cycle put
// it, so that "Max memory used" is not logged again every cycle.
TEST_F(Mem, RewindCyclesKeepThePeak)
{
    // Each cycle goes from 32 to 48 bytes and back. If a rewind did not lower the used figure,
    // fifty cycles would push the peak to 32 + 50 * 16 = 832.
    ASSERT_NE(MU_alloc(32), nullptr);
    for (int cycle = 0; cycle < 50; ++cycle) {
        size_t mark = MU_heapPosition();
        ASSERT_NE(MU_alloc(8), nullptr);
        ASSERT_NE(MU_alloc(8), nullptr);
        MU_setHeapPosition(mark);
    }
    HeapArena stats;
    MU_heapStats(MU_HEAP1, &stats);
    EXPECT_EQ(stats.used, 32u);
    EXPECT_EQ(stats.peak, 48u);
    EXPECT_EQ(MU_heapUsed(MU_HEAP1), 32u);
}

// Pinning moves the start of heap 1 behind what is allocated so far. Size, used figure and clears
// then refer to the rest alone, so a clear leaves the pinned bytes untouched.
TEST_F(Mem, PinnedPartSurvivesClearsUntilUnpinned)
{
    auto* kept = static_cast<unsigned char*>(MU_alloc(64));
    ASSERT_NE(kept, nullptr);
    memset(kept, 0x33, 64);
    MU_pinHeap1();
    EXPECT_EQ(MU_heapSize(1), 1024u - 64u);
    EXPECT_EQ(MU_heapUsed(1), 0u);
    MU_clearHeap1();
    auto* next = static_cast<unsigned char*>(MU_alloc(8));
    EXPECT_EQ(next, after(kept, 64));
    EXPECT_EQ(kept[63], 0x33);
    // The pinned part is out of reach: the rest of the heap is all there is.
    EXPECT_EQ(MU_alloc(1024 - 64), nullptr);

    // A second pin keeps both parts; unpinning returns all of them.
    MU_pinHeap1();
    // The 64 bytes of the first pin plus the 8 allocated since.
    EXPECT_EQ(MU_heapSize(1), 1024u - 72u);
    MU_clearHeap1();
    MU_unpinHeap1();
    EXPECT_EQ(MU_heapSize(1), 1024u);
    // After unpinning, the heap starts again at its very first byte, so the formerly pinned block
    // is handed out anew and must no longer be used by its old owner.
    EXPECT_EQ(MU_alloc(8), kept);
    EXPECT_NE(MU_alloc(1024 - 8), nullptr);
}

// This heap works in units of 4 bytes, has a default size and a lower limit, and keeps its peak in
// a way of its own.
TEST_F(Mem, LanguageResourceHeap)
{
    struct Case {
        uint32_t kb;
        size_t bytes;
    };
    // A key of 0 selects the default of 2 MB, 5 is raised to the minimum of 9 KB, and from 9 on
    // the key is taken as it is.
    const Case cases[] = {{0, 0x200000}, {5, 9 * 1024}, {9, 9 * 1024}, {10, 10 * 1024}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kb);
        MU_testDropArenas();
        g_cfg.mem_lrheap_kb = c.kb;
        auto* a = static_cast<unsigned char*>(LR_alloc(1));
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(MU_heapSize(MU_LR_HEAP), c.bytes);
        EXPECT_EQ(LR_alloc(5), after(a, 4));
        // 1 and 5 bytes were rounded up to 4 and 8, which leaves the capacity less 12.
        EXPECT_EQ(LR_alloc(c.bytes - 12), after(after(a, 4), 8)); // fills the heap exactly
        EXPECT_EQ(LR_alloc(1), nullptr);
        EXPECT_STREQ(ERR_lastMessage(), "Out of memory for language resource\n");
    }

    // Peak use is raised by the language loader; the heap's figure for n = 7 is that peak.
    MU_testDropArenas();
    g_cfg.mem_lrheap_kb = 9;
    auto* a = static_cast<unsigned char*>(LR_alloc(100));
    // Allocating alone does not move this figure; it stays 0 until LR_raisePeak() takes over the
    // current use.
    EXPECT_EQ(MU_heapUsed(MU_LR_HEAP), 0u);
    LR_raisePeak();
    EXPECT_EQ(MU_heapUsed(MU_LR_HEAP), 100u);

    // While the valid flag is clear, the next allocation resets and zeroes the whole heap.
    memset(a, 0x77, 100);
    EXPECT_EQ(LR_heapValid(), 1);
    EXPECT_EQ(LR_alloc(4), after(a, 100));
    LR_invalidateHeap();
    // 104 bytes span both earlier blocks, 100 and 4, so the zero check below also covers the bytes
    // filled with 0x77.
    auto* b = static_cast<unsigned char*>(LR_alloc(104));
    ASSERT_EQ(b, a);
    for (int i = 0; i < 104; ++i)
        ASSERT_EQ(b[i], 0) << i;
    EXPECT_EQ(LR_heapValid(), 1);
    EXPECT_EQ(MU_heapUsed(MU_LR_HEAP), 100u); // the peak stays
}

TEST_F(Mem, FiguresAndSizeTexts)
{
    ASSERT_NE(MU_allocHeap2(10), nullptr);
    char text[32];
    // 10 bytes count as 16 after rounding. The result is the length of the text without its
    // terminator.
    EXPECT_EQ(MU_heap2SizeText(text, sizeof text), 7);
    EXPECT_STREQ(text, "16/1024");
    char small[5];
    MU_heap2SizeText(small, sizeof small);
    // Five bytes hold four characters and the terminator, so the text is cut and still terminated.
    EXPECT_STREQ(small, "16/1");
    EXPECT_EQ(MU_heap1SizeText(nullptr, 10), 0);
    MU_heap1SizeText(text, sizeof text);
    EXPECT_STREQ(text, "0/0"); // not created yet
    LR_initHeap();
    // Numbers without a figure answer 0, whether they lie between, above or below the valid ones.
    for (int n : {0, 5, 6, 8, -1}) {
        EXPECT_EQ(MU_heapUsed(n), 0u) << n;
        EXPECT_EQ(MU_heapSize(n), 0u) << n;
    }
    EXPECT_EQ(MU_heapSize(7), 0x200000u);
    HeapArena stats;
    EXPECT_EQ(MU_heapStats(5, &stats), 0);
    EXPECT_EQ(MU_heapStats(MU_UTIL_HEAP, &stats), 1);
}

// When one of these arenas cannot be created, the allocation returns null and the creation report
// is the last message, not an out-of-memory text. The sizes in the reports come from the keys: 2
// KB as set, and 4096 KB for heap 4 because its key is 0.
TEST_F(Mem, FailedCreationReportsAndTheRunGoesOn)
{
    struct Case {
        const char* name;
        int n;
        void* (*alloc)(size_t);
        const char* report;
    };
    g_cfg.mem_heap3_kb = 2;
    g_cfg.mem_heap4_kb = 0;
    const Case cases[] = {
        {"heap 3", MU_HEAP3, MU_allocHeap3, "Failed to initialize heap 3!\n Size: 2 KB\n"},
        {"heap 4", MU_HEAP4, MU_allocHeap4, "Failed to initialize heap 4!\n Size: 4096 KB\n"},
        {"util", MU_UTIL_HEAP, MU_allocUtil, "Failed to initialize util heap!\n Size: 1024 KB\n"},
        {"LR", MU_LR_HEAP, LR_alloc, "Failed to initialize LR heap!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Bit n of the mask makes the creation of arena n fail, so just the arena of this row is
        // affected.
        MU_testFailCreation(1u << c.n);
        ERR_printf(0, kMarker, nullptr);
        EXPECT_EQ(c.alloc(8), nullptr);
        EXPECT_STREQ(ERR_lastMessage(), c.report);
        HeapArena stats;
        MU_heapStats(c.n, &stats);
        EXPECT_EQ(stats.base, nullptr);
        EXPECT_EQ(stats.capacity, 0u);
        MU_testFailCreation(0);
    }
}

// Without heap 1 or heap 2 the process ends with code 255. EXPECT_EXIT runs each block in a child
// process, so neither the exit nor the failure mask set there reaches this one.
TEST_F(Mem, FailedCreationOfHeap1Or2EndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            MU_testFailCreation(1u << MU_HEAP1);
            MU_alloc(8);
        },
        ::testing::ExitedWithCode(255), "");
    EXPECT_EXIT(
        {
            MU_testFailCreation(1u << MU_HEAP2);
            MU_clearHeap2();
        },
        ::testing::ExitedWithCode(255), "");
}

// Clears of heaps 1 and 2 are logged from a debug level on, as the rows at levels 1 and 2 for heap
// 1 show, whereas heaps 3 and 4 log theirs even at level 0.
TEST_F(Mem, ClearLogLinesFollowTheDebugLevel)
{
    struct Case {
        ClearFn clear;
        int32_t debugLevel;
        const char* line;
        bool written;
    };
    const Case cases[] = {
        {MU_clearHeap1, 1, "Clear Heap 1", false}, {MU_clearHeap1, 2, "Clear Heap 1", true},
        {MU_clearHeap2, 0, "Clear Heap 2", false}, {MU_clearHeap2, 3, "Clear Heap 2", true},
        {MU_clearHeap3, 0, "Clear Heap 3", true},  {MU_clearHeap4, 0, "Clear Heap 4", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.line) + " at " + std::to_string(c.debugLevel));
        g_cfg.debug_level = c.debugLevel;
        std::string out = verboseOutput(c.clear);
        EXPECT_EQ(out.find(c.line) != std::string::npos, c.written) << out;
    }
    g_cfg.debug_level = 0;
}

} // namespace

#if MU_REDZONES
// Built with AddressSanitizer: a write one byte past a block of any arena, or into what a rewind or a
// clear gave back, is reported.
TEST_F(Mem, OverflowsInsideArenasAreReported)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    using Poke = void (*)();
    // Each poke writes outside a live block, and volatile keeps the compiler from dropping a write
    // whose result nobody reads.
    struct Case {
        const char* name;
        Poke poke;
    };
    static const Case cases[] = {
        {"heap 1", [] { static_cast<volatile char*>(MU_alloc(16))[16] = 1; }},
        {"heap 2", [] { static_cast<volatile char*>(MU_allocHeap2(8))[8] = 1; }},
        {"heap 3", [] { static_cast<volatile char*>(MU_allocHeap3(24))[24] = 1; }},
        {"heap 4", [] { static_cast<volatile char*>(MU_allocHeap4(8))[8] = 1; }},
        {"util heap", [] { static_cast<volatile char*>(MU_allocUtil(8))[8] = 1; }},
        {"language heap", [] { static_cast<volatile char*>(LR_alloc(4))[4] = 1; }},
        {"heap 1 after a rewind",
         [] {
             size_t mark = MU_heapPosition();
             auto* p = static_cast<volatile char*>(MU_alloc(64));
             MU_setHeapPosition(mark);
             p[0] = 1;
         }},
        {"heap 2 after a clear",
         [] {
             auto* p = static_cast<volatile char*>(MU_allocHeap2(64));
             MU_clearHeap2();
             p[8] = 1;
         }},
    };
    // The pokes run in child processes. Arenas of this process stay untouched by them, so the
    // checks after the loop start from fresh heaps.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DEATH(c.poke(), "AddressSanitizer: use-after-poison");
    }
    // The blocks themselves stay usable up to their last byte.
    auto* p = static_cast<char*>(MU_alloc(16));
    p[15] = 1;
    auto* q = static_cast<char*>(MU_alloc(8));
    EXPECT_EQ(q[0], 0);
    EXPECT_EQ(p[15], 1);
}
#endif
