// Hash table and linked list.
#include "runtime/ht.h"

#include "runtime/err.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A bump allocator over a fixed block that can be told to fail, like an arena running full.
struct Arena {
    alignas(8) static inline unsigned char block[1 << 16];
    static inline size_t position = 0;
    static inline int failAfter = -1; // allocations left before failing; -1 never
    static void* alloc(size_t size)
    {
        if (failAfter == 0)
            return nullptr;
        if (failAfter > 0)
            --failAfter;
        size = (size + 7) & ~size_t(7);
        if (position + size > sizeof block)
            return nullptr;
        void* p = block + position;
        std::memset(p, 0xA5, size); // not zeroed, like the C heap
        position += size;
        return p;
    }
    static void reset(int fail = -1)
    {
        position = 0;
        failAfter = fail;
    }
};

int g_dummy[8];

TEST(HashTable, GoldenHashValues)
{
    // Reference values computed independently with the 32-bit signed form of the mixer. A table
    // of 2^32 - 1 slots shows the (almost) raw sum; only slotCount is read by the hash.
    struct Row {
        const char* key;
        uint32_t raw;
        uint32_t in50000;
        uint32_t in3;
    };
    const Row rows[] = {
        {"", 0u, 0u, 0u},
        {"a", 16599279u, 49279u, 0u},
        {"abcd", 278603503u, 3503u, 1u},
        {"abcde", 2259644993u, 44993u, 2u}, // mix("abcd") + mix("bcde"): the window of bytes 2-5
        {"CV_PollTimeSubstitute", 2253156528u, 6528u, 0u},
        {"Key", 2072542020u, 42020u, 0u},
        {"key", 2081845818u, 45818u, 0u},
        {"\xC3\xA4\xE2\x82\xAC", 1953539708u, 39708u, 2u}, // bytes are taken as unsigned
    };
    HashTable big{};
    big.slotCount = 0xFFFFFFFFu;
    HashTable mid{};
    mid.slotCount = 50000;
    HashTable small{};
    small.slotCount = 3;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.key);
        EXPECT_EQ(HT_hash(r.key, &big), r.raw);
        EXPECT_EQ(HT_hash(r.key, &mid), r.in50000);
        EXPECT_EQ(HT_hash(r.key, &small), r.in3);
    }
    EXPECT_EQ(278603503u + 1981041490u, 2259644993u); // the two windows of "abcde"
}

TEST(HashTable, AddReplaceAndFind)
{
    Arena::reset();
    HashTable* t = HT_create(50, Arena::alloc);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->slotCount, 50u);
    for (uint32_t i = 0; i < 50; ++i)
        EXPECT_EQ(t->slots[i].used, 0); // slots are cleared even on a non-zeroing allocator

    char key[] = "Motor.Speed";
    EXPECT_EQ(HT_add(key, t, &g_dummy[0]), &g_dummy[0]);
    key[0] = 'X'; // the table keeps its own copy
    EXPECT_EQ(HT_find(t, "Motor.Speed"), &g_dummy[0]);
    EXPECT_EQ(HT_add("Motor.Speed", t, &g_dummy[1]), &g_dummy[0]); // the value it had before
    EXPECT_EQ(HT_find(t, "Motor.Speed"), &g_dummy[1]);
    EXPECT_EQ(t->keyCount, 1u);

    EXPECT_EQ(HT_add("motor.speed", t, &g_dummy[2]), &g_dummy[2]); // case matters
    EXPECT_EQ(HT_find(t, "motor.speed"), &g_dummy[2]);
    EXPECT_EQ(HT_find(t, "Motor.Speed"), &g_dummy[1]);
    EXPECT_EQ(HT_find(t, "MOTOR.SPEED"), nullptr);
    EXPECT_EQ(t->keyCount, 2u);

    EXPECT_EQ(HT_add("k", nullptr, &g_dummy[0]), nullptr);
    EXPECT_EQ(HT_find(nullptr, "k"), nullptr);
    EXPECT_EQ(HT_create(10, nullptr), nullptr);
    Arena::reset(1); // the record is made, the slot array is not
    EXPECT_EQ(HT_create(10, Arena::alloc), nullptr);
    Arena::reset(0);
    EXPECT_EQ(HT_create(10, Arena::alloc), nullptr);
}

TEST(HashTable, FullTableReportsAndStaysUnchanged)
{
    Arena::reset();
    HashTable* t = HT_create(3, Arena::alloc);
    ASSERT_NE(t, nullptr);
    const char* keys[] = {"a", "b", "c"};
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(HT_add(keys[i], t, &g_dummy[i]), &g_dummy[i]);
    ERR_clear();
    EXPECT_EQ(HT_add("d", t, &g_dummy[3]), nullptr);
    EXPECT_NE(std::strstr(ERR_lastMessage(), "Failed to add object, since size of the hashtable (3) is too short!"),
              nullptr)
        << ERR_lastMessage();
    EXPECT_EQ(t->keyCount, 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(HT_find(t, keys[i]), &g_dummy[i]);
    EXPECT_EQ(HT_find(t, "d"), nullptr); // a search of a full table ends
    EXPECT_EQ(HT_add("b", t, &g_dummy[4]), &g_dummy[1]); // replacing still works when full

    HashTable* empty = HT_create(0, Arena::alloc);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(HT_add("a", empty, &g_dummy[0]), nullptr);
    EXPECT_EQ(HT_find(empty, "a"), nullptr);
}

// Keys "k0", "k1", ... whose hash in the table is the given slot.
std::vector<std::string> KeysHashingTo(const HashTable* t, uint32_t slot, size_t count)
{
    std::vector<std::string> keys;
    for (int i = 0; keys.size() < count && i < 100000; ++i) {
        std::string k = "k" + std::to_string(i);
        if (HT_hash(k.c_str(), t) == slot)
            keys.push_back(k);
    }
    return keys;
}

TEST(HashTable, LinearProbingWrapsAndStopsAtAnEmptySlot)
{
    Arena::reset();
    HashTable* t = HT_create(7, Arena::alloc);
    ASSERT_NE(t, nullptr);
    std::vector<std::string> last = KeysHashingTo(t, 6, 3);
    ASSERT_EQ(last.size(), 3u);
    for (int i = 0; i < 3; ++i)
        ASSERT_NE(HT_add(last[i].c_str(), t, &g_dummy[i]), nullptr);
    // Slot 6, then wrapped to 0 and 1.
    EXPECT_STREQ(t->slots[6].key, last[0].c_str());
    EXPECT_STREQ(t->slots[0].key, last[1].c_str());
    EXPECT_STREQ(t->slots[1].key, last[2].c_str());
    EXPECT_EQ(t->probeCount, 3u); // 1 + 2 occupied slots stepped over
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(HT_find(t, last[i].c_str()), &g_dummy[i]);
    // A key whose probe from slot 6 reaches the empty slot 2 is absent.
    std::vector<std::string> more = KeysHashingTo(t, 6, 4);
    EXPECT_EQ(HT_find(t, more[3].c_str()), nullptr);
}

TEST(HashTable, FailedKeyCopyLeavesTheSlotFree)
{
    Arena::reset();
    HashTable* t = HT_create(5, Arena::alloc);
    ASSERT_NE(t, nullptr);
    Arena::failAfter = 0;
    ERR_clear();
    EXPECT_EQ(HT_add("name", t, &g_dummy[0]), nullptr);
    EXPECT_NE(std::strstr(ERR_lastMessage(), "Failed to add object in the hashtable, out of memory!"), nullptr);
    EXPECT_EQ(t->keyCount, 0u);
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(t->slots[i].used, 0);
    Arena::failAfter = -1;
    EXPECT_EQ(HT_add("name", t, &g_dummy[1]), &g_dummy[1]);
    EXPECT_EQ(t->slots[HT_hash("name", t)].used, 1);
    EXPECT_EQ(t->probeCount, 0u);
}

// --- Linked list ---

int g_freed;
void CountingFree(void* p)
{
    ++g_freed;
    std::free(p);
}

int g_released;
void CountingRelease(void*) { ++g_released; }

struct ListFixture : testing::Test {
    LinkedList list{};
    int items[10] = {};
    void SetUp() override
    {
        list.alloc = std::malloc;
        list.free = CountingFree;
        g_freed = 0;
        g_released = 0;
    }
    void TearDown() override { LL_clear(nullptr, &list); }
    void* item(int i) { return &items[i]; }

    // The data in order, after checking the links in both directions.
    std::vector<int> Order()
    {
        std::vector<int> out;
        const ListNode* prev = nullptr;
        int32_t n = 0;
        for (const ListNode* node = list.first; node; node = node->next) {
            EXPECT_EQ(node->prev, prev);
            out.push_back(static_cast<int>(static_cast<int*>(node->data) - items));
            prev = node;
            ++n;
        }
        EXPECT_EQ(list.last, prev);
        EXPECT_EQ(list.count, n);
        return out;
    }
};

using V = std::vector<int>;

TEST_F(ListFixture, InsertOperations)
{
    EXPECT_EQ(LL_count(&list), 0);
    EXPECT_EQ(LL_count(nullptr), 0);
    ASSERT_NE(LL_append(&list, item(1)), nullptr);
    ASSERT_NE(LL_append(&list, item(2)), nullptr);
    ASSERT_NE(LL_insertAt(100, &list, item(3)), nullptr); // beyond the end: appended
    EXPECT_EQ(Order(), (V{1, 2, 3}));
    ASSERT_NE(LL_insertAt(0, &list, item(0)), nullptr);
    ASSERT_NE(LL_insertAt(-5, &list, item(4)), nullptr);
    EXPECT_EQ(Order(), (V{4, 0, 1, 2, 3}));
    ASSERT_NE(LL_insertAt(2, &list, item(5)), nullptr); // after the second node
    EXPECT_EQ(Order(), (V{4, 0, 5, 1, 2, 3}));
    ASSERT_NE(LL_insertAt(6, &list, item(6)), nullptr); // index = count: last
    EXPECT_EQ(Order(), (V{4, 0, 5, 1, 2, 3, 6}));
    EXPECT_EQ(LL_lastData(&list), item(6));

    ListNode* ref = list.first->next; // holds 0
    ASSERT_NE(LL_insertAfter(item(7), &list, &ref), nullptr);
    ListNode* none = nullptr;
    ASSERT_NE(LL_insertAfter(item(8), &list, &none), nullptr); // null node: in front
    ListNode* lastNode = list.last;
    ASSERT_NE(LL_insertAfter(item(9), &list, &lastNode), nullptr);
    EXPECT_EQ(Order(), (V{8, 4, 0, 7, 5, 1, 2, 3, 6, 9}));
    EXPECT_EQ(LL_insertAfter(item(9), &list, nullptr), nullptr);
    EXPECT_EQ(LL_insertAfter(item(9), nullptr, &ref), nullptr);
    EXPECT_EQ(LL_append(nullptr, item(1)), nullptr);
}

TEST_F(ListFixture, InsertWithoutAllocatorLeavesTheListUnchanged)
{
    LL_append(&list, item(1));
    list.alloc = nullptr;
    ListNode* ref = list.first;
    EXPECT_EQ(LL_append(&list, item(2)), nullptr);
    EXPECT_EQ(LL_insertAt(0, &list, item(2)), nullptr);
    EXPECT_EQ(LL_insertAfter(item(2), &list, &ref), nullptr);
    EXPECT_EQ(Order(), (V{1}));
    list.alloc = [](size_t) -> void* { return nullptr; };
    EXPECT_EQ(LL_append(&list, item(2)), nullptr);
    EXPECT_EQ(Order(), (V{1}));
}

TEST_F(ListFixture, RemoveOperations)
{
    for (int i = 0; i < 5; ++i)
        LL_append(&list, item(i));
    EXPECT_EQ(LL_removeAt(5, &list), nullptr); // index = count
    EXPECT_EQ(LL_removeAt(-1, &list), nullptr);
    EXPECT_EQ(LL_removeAt(2, &list), item(2));
    EXPECT_EQ(Order(), (V{0, 1, 3, 4}));
    EXPECT_EQ(LL_removeAt(0, &list), item(0));
    EXPECT_EQ(LL_removeData(item(4), &list), item(4));
    EXPECT_EQ(Order(), (V{1, 3}));
    EXPECT_EQ(LL_removeData(item(7), &list), nullptr);
    EXPECT_EQ(g_freed, 3);
    EXPECT_EQ(LL_removeData(item(1), &list), item(1));
    EXPECT_EQ(LL_removeAt(0, &list), item(3));
    EXPECT_EQ(list.first, nullptr);
    EXPECT_EQ(list.last, nullptr);
    EXPECT_EQ(LL_lastData(&list), nullptr);
    ASSERT_NE(LL_append(&list, item(9)), nullptr); // a correct one-node list again
    EXPECT_EQ(Order(), (V{9}));
    EXPECT_EQ(list.first, list.last);
    EXPECT_EQ(LL_lastData(&list), item(9));
}

TEST_F(ListFixture, MoveToEndKeepsRecencyOrder)
{
    LL_append(&list, item(0));
    EXPECT_EQ(LL_moveToEnd(item(0), &list), item(0));
    EXPECT_EQ(LL_moveToEnd(item(5), &list), item(5)); // fewer than 2 nodes: unchanged
    for (int i = 1; i < 4; ++i)
        LL_append(&list, item(i));
    EXPECT_EQ(LL_moveToEnd(item(0), &list), item(0));
    EXPECT_EQ(LL_moveToEnd(item(2), &list), item(2));
    EXPECT_EQ(LL_moveToEnd(item(2), &list), item(2)); // already last
    EXPECT_EQ(Order(), (V{1, 3, 0, 2}));
    EXPECT_EQ(LL_moveToEnd(item(8), &list), nullptr);
    EXPECT_EQ(Order(), (V{1, 3, 0, 2}));
    EXPECT_EQ(g_freed, 0); // nodes are moved, not re-made
}

TEST_F(ListFixture, ClearReleasesEachNonNullData)
{
    LL_append(&list, item(0));
    LL_append(&list, nullptr);
    LL_append(&list, item(1));
    LL_clear(CountingRelease, &list);
    EXPECT_EQ(g_released, 2);
    EXPECT_EQ(g_freed, 3);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.first, nullptr);
    EXPECT_EQ(list.last, nullptr);
    LL_clear(CountingRelease, nullptr);

    // On an arena nodes are not released one by one.
    Arena::reset();
    LinkedList arenaList{};
    arenaList.alloc = Arena::alloc;
    LL_append(&arenaList, item(0));
    LL_append(&arenaList, item(1));
    EXPECT_EQ(LL_removeAt(0, &arenaList), item(0));
    LL_clear(nullptr, &arenaList);
    EXPECT_EQ(arenaList.count, 0);
    EXPECT_EQ(g_freed, 3);
}

} // namespace
