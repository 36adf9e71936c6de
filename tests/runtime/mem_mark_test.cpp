// Heap-2 marks: going back to a mark drops what came after it, lowers the used figure and hands the
// same room out again, zero-filled.
#include "runtime/cfg_keys.h"
#include "runtime/mem.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(MemMark, Heap2GoesBackToItsMark)
{
    CFG_setDefaults();
    MU_testDropArenas();
    MU_clearHeap2();
    ASSERT_NE(nullptr, MU_allocHeap2(40));
    const MU_Mark mark = MU_heap2Mark();
    const size_t used = MU_heapUsed(MU_HEAP2);
    HeapArena before{};
    ASSERT_EQ(1, MU_heapStats(MU_HEAP2, &before));
    auto* first = static_cast<unsigned char*>(MU_allocHeap2(100));
    ASSERT_NE(nullptr, first);
    std::memset(first, 0xAB, 100);
    ASSERT_NE(nullptr, MU_allocHeap2(1000));

    MU_setHeap2Mark(mark);
    EXPECT_EQ(used, MU_heapUsed(MU_HEAP2));
    HeapArena after{};
    ASSERT_EQ(1, MU_heapStats(MU_HEAP2, &after));
    EXPECT_EQ(before.used, after.used);
    auto* again = static_cast<unsigned char*>(MU_allocHeap2(100));
    ASSERT_EQ(first, again);
    for (int i = 0; i < 100; i++)
        ASSERT_EQ(0, again[i]) << i;

    // A mark at or above the position changes nothing.
    const MU_Mark now = MU_heap2Mark();
    MU_setHeap2Mark(MU_Mark{now.position + 5, now.offset + 40});
    EXPECT_EQ(now.position, MU_heap2Mark().position);
    MU_testDropArenas();
}
