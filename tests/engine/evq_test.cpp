// The key ring and the pointer and object event ring.
#include "engine/input/evq.h"

#include "platform/os.h"
#include "shell/rt.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// Exercises two fixed-size rings, one for keys and one for pointer and object events, first on one
// thread and then with producers on others. Pushes return 0 or, when the ring is full, -1, and an
// accepted push also wakes the waiting engine. Entries carry running numbers, so a lost, doubled
// or swapped one shows up as a wrong number when they are popped. Both rings outlive a test, so
// they are emptied here before and after each one.
void drainRings()
{
    EVQ_clearKeys();
    PointerEvent event;
    while (EVQ_popEvent(&event)) {
    }
}

class EvqTest : public ::testing::Test {
protected:
    void SetUp() override { drainRings(); }
    void TearDown() override { drainRings(); }
};

TEST_F(EvqTest, KeyEntriesComeOutInOrderWithNameCodeAndValue)
{
    // The second argument comes back as the value, the third as the code. A code of 0 marks a
    // named key, so popping it returns 0 and sets the name, while a character returns its code and
    // sets the name to null.
    ASSERT_EQ(0, EVQ_pushKey("F1", 3, 0));
    ASSERT_EQ(0, EVQ_pushKey(nullptr, 1, 'a'));
    ASSERT_EQ(0, EVQ_pushKey(nullptr, 3, 0)); // a named key without a name stores an empty name

    const char* name = nullptr;
    int32_t value = 0;
    EXPECT_EQ(0, EVQ_popKey(&name, &value));
    ASSERT_NE(nullptr, name);
    EXPECT_STREQ("F1", name);
    EXPECT_EQ(3, value);

    EXPECT_EQ('a', EVQ_popKey(&name, &value));
    EXPECT_EQ(nullptr, name);
    EXPECT_EQ(1, value);

    EXPECT_EQ(0, EVQ_popKey(&name, &value));
    ASSERT_NE(nullptr, name);
    EXPECT_STREQ("", name);

    // Empty is -1, because 0 already means a named key.
    EXPECT_EQ(-1, EVQ_popKey(&name, &value));
}

TEST_F(EvqTest, LongKeyNameIsCutTo31Characters)
{
    // 31 characters and the terminator fill 32 bytes.
    std::string longName(40, 'K');
    ASSERT_EQ(0, EVQ_pushKey(longName.c_str(), 3, 0));
    const char* name = nullptr;
    int32_t value = 0;
    ASSERT_EQ(0, EVQ_popKey(&name, &value));
    EXPECT_EQ(std::string(31, 'K'), std::string(name));
}

TEST_F(EvqTest, PopKeyCodeTakesOnlyCharacters)
{
    int32_t value = 0;
    EXPECT_EQ(-1, EVQ_popKeyCode(&value));
    // A code above 255 shows that it is not cut to a byte.
    ASSERT_EQ(0, EVQ_pushKey(nullptr, 2, 0x20AC));
    ASSERT_EQ(0, EVQ_pushKey("ENTER", 3, 0));
    EXPECT_EQ(0x20AC, EVQ_popKeyCode(&value));
    EXPECT_EQ(2, value);
    // The named key stays in the ring.
    EXPECT_EQ(0, EVQ_popKeyCode(&value));
    EXPECT_EQ(0, EVQ_popKeyCode(&value));
    EXPECT_EQ(1, EVQ_keyCount());
    const char* name = nullptr;
    EXPECT_EQ(0, EVQ_popKey(&name, &value));
    EXPECT_STREQ("ENTER", name);
}

TEST_F(EvqTest, FullRingsDropThe33rdEntryAndClearEmptiesTheKeyRing)
{
    // All EVQ_RING_SIZE slots can be used; none is kept free to tell full from empty.
    for (int i = 0; i < EVQ_RING_SIZE; i++) {
        ASSERT_EQ(0, EVQ_pushKey(nullptr, 3, 100 + i));
        PointerEvent event = {5, 215, i, 0, 0};
        ASSERT_EQ(0, EVQ_pushEvent(&event));
    }
    EXPECT_EQ(-1, EVQ_pushKey(nullptr, 3, 999));
    PointerEvent extra = {5, 215, 999, 0, 0};
    EXPECT_EQ(-1, EVQ_pushEvent(&extra));
    // Pointer input goes into the same event ring, so it is refused as well.
    EXPECT_EQ(-1, RT_queuePointerDown(1, 2));

    // The dropped entries never appear.
    int32_t value = 0;
    for (int i = 0; i < EVQ_RING_SIZE; i++)
        ASSERT_EQ(100 + i, EVQ_popKey(nullptr, &value));
    EXPECT_EQ(-1, EVQ_popKey(nullptr, &value));
    PointerEvent event;
    for (int i = 0; i < EVQ_RING_SIZE; i++) {
        ASSERT_EQ(1, EVQ_popEvent(&event));
        ASSERT_EQ(i, event.argument);
    }
    // An empty event ring gives 0, whereas the key ring gives -1.
    EXPECT_EQ(0, EVQ_popEvent(&event));

    ASSERT_EQ(0, EVQ_pushKey(nullptr, 3, 'x'));
    EVQ_clearKeys();
    EXPECT_EQ(0, EVQ_keyCount());
    EXPECT_EQ(-1, EVQ_popKey(nullptr, &value));
}

TEST_F(EvqTest, PointerQueueingBuildsPressAndReleaseForHitTest)
{
    ASSERT_EQ(0, RT_queuePointerDown(10, 20));
    ASSERT_EQ(0, RT_queuePointerUp(11, 21));
    PointerEvent event;
    ASSERT_EQ(1, EVQ_popEvent(&event));
    // Target -1 means that no object is named yet. The x position travels in the argument field.
    EXPECT_EQ(-1, event.target);
    EXPECT_EQ(216, event.message);
    EXPECT_EQ(10, event.argument);
    EXPECT_EQ(20, event.y);
    ASSERT_EQ(1, EVQ_popEvent(&event));
    EXPECT_EQ(-1, event.target);
    EXPECT_EQ(217, event.message);
    EXPECT_EQ(11, event.argument);
    EXPECT_EQ(21, event.y);
}

TEST_F(EvqTest, PushesWakeTheEngine)
{
    POS_setTestClock(0, 0);
    POS_waitWake(0); // takes up a wake left by earlier pushes
    // One wait uses up the wake, so the second finds none. Each check below relies on this.
    EXPECT_EQ(0, POS_waitWake(0));
    ASSERT_EQ(0, EVQ_pushKey("F2", 3, 0));
    EXPECT_EQ(1, POS_waitWake(0));
    ASSERT_EQ(0, RT_queuePointerDown(0, 0));
    EXPECT_EQ(1, POS_waitWake(0));
    // A refused push wakes nobody.
    for (int i = 1; i < EVQ_RING_SIZE; i++)
        ASSERT_EQ(0, RT_queuePointerDown(i, 0));
    // One event was queued earlier, so the 31 pushes of the loop fill the ring. Their wake is used
    // up here, or it would be mistaken for one from the refused push.
    POS_waitWake(0);
    EXPECT_EQ(-1, RT_queuePointerDown(0, 0));
    EXPECT_EQ(0, POS_waitWake(0));
}

// Another thread fills the ring: the push past 32 fails there; after the consumer took half, the
// producer's next pushes wrap around the end of the ring and everything comes out in order.
TEST_F(EvqTest, FullAndWrapAcrossTwoThreads)
{
    // One slot more than the ring holds, for the push that must fail.
    int results[EVQ_RING_SIZE + 1];
    std::thread producer([&results] {
        for (int i = 0; i <= EVQ_RING_SIZE; i++)
            results[i] = EVQ_pushKey(nullptr, 3, 1 + i);
    });
    // Joined before the results are read, so the two threads do not touch the array at the same
    // time.
    producer.join();
    for (int i = 0; i < EVQ_RING_SIZE; i++)
        ASSERT_EQ(0, results[i]);
    EXPECT_EQ(-1, results[EVQ_RING_SIZE]);

    int32_t value = 0;
    for (int i = 0; i < EVQ_RING_SIZE / 2; i++)
        ASSERT_EQ(1 + i, EVQ_popKey(nullptr, &value));

    std::thread wrapper([&results] {
        // Half the ring is free, so 16 of these 17 pushes fit and the last is refused.
        for (int i = 0; i <= EVQ_RING_SIZE / 2; i++)
            results[i] = EVQ_pushKey(nullptr, 3, 1000 + i);
    });
    wrapper.join();
    for (int i = 0; i < EVQ_RING_SIZE / 2; i++)
        ASSERT_EQ(0, results[i]);
    EXPECT_EQ(-1, results[EVQ_RING_SIZE / 2]);

    // The older half, 17 to 32, must come out before the wrapped entries 1000 to 1015.
    for (int i = EVQ_RING_SIZE / 2; i < EVQ_RING_SIZE; i++)
        ASSERT_EQ(1 + i, EVQ_popKey(nullptr, &value));
    for (int i = 0; i < EVQ_RING_SIZE / 2; i++)
        ASSERT_EQ(1000 + i, EVQ_popKey(nullptr, &value));
    EXPECT_EQ(-1, EVQ_popKey(nullptr, &value));
}

// Two producers and a consumer on three threads: nothing is lost, duplicated or reordered per
// producer, in both rings.
TEST_F(EvqTest, ConcurrentProducersKeepEveryEntryInOrder)
{
    const int perProducer = 3000;
    auto produce = [perProducer](int producer) {
        for (int i = 0; i < perProducer; i++) {
            // Packs producer and sequence number into one code: producer 1 with i = 4 gives
            // 100005. The + 1 keeps the code above 0, which would mark a named key.
            int32_t code = producer * 100000 + i + 1;
            // With 6000 entries per ring and 32 slots, a full ring is normal, so the push is
            // repeated until it is accepted.
            while (EVQ_pushKey(producer ? "B" : "A", producer, code) != 0)
                std::this_thread::yield();
            PointerEvent event = {static_cast<int16_t>(producer), 216, i, 0, producer};
            while (EVQ_pushEvent(&event) != 0)
                std::this_thread::yield();
        }
    };
    std::thread first(produce, 0);
    std::thread second(produce, 1);

    int nextKey[2] = {0, 0};
    int nextEvent[2] = {0, 0};
    int keys = 0;
    int events = 0;
    bool ordered = true;
    while (keys < 2 * perProducer || events < 2 * perProducer) {
        int32_t value = 0;
        int32_t code = EVQ_popKeyCode(&value);
        if (code > 0) {
            int producer = code / 100000;
            // Undoes the packing: 100005 / 100000 is producer 1 and the remainder 5 must follow
            // its count of 4. Order is checked per producer, as the two may mix freely. Once
            // false, the flag stays false.
            ordered = ordered && producer == value && code % 100000 == nextKey[producer] + 1;
            nextKey[producer]++;
            keys++;
        }
        PointerEvent event;
        if (EVQ_popEvent(&event)) {
            int producer = event.target;
            ordered = ordered && event.data == producer && event.argument == nextEvent[producer];
            nextEvent[producer]++;
            events++;
        }
        if (code <= 0)
            std::this_thread::yield();
    }
    first.join();
    second.join();
    EXPECT_TRUE(ordered);
    EXPECT_EQ(perProducer, nextKey[0]);
    EXPECT_EQ(perProducer, nextKey[1]);
    EXPECT_EQ(perProducer, nextEvent[0]);
    EXPECT_EQ(perProducer, nextEvent[1]);
    // Checked after both joins, when no more pushes can come: anything left would be a duplicate.
    EXPECT_EQ(0, EVQ_keyCount());
    EXPECT_EQ(0, EVQ_eventCount());
}

} // namespace
