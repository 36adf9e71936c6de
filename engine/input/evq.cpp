// The two input rings: keys, and pointer and object events (EVQ_).
// Both threads push (the engine queues keys itself) and a second consumer may pop on the window
// thread, so each ring has its own small lock, held only while one entry is copied.
#include "engine/input/evq.h"

#include "platform/os.h"
#include "runtime/str.h"

#include <mutex>

namespace {

// Holds input in two first-in, first-out rings of 32 entries until a consumer takes it. A push
// writes at writeIndex and a pop reads at readIndex; count tells a full ring from an empty one,
// since the indices are equal in both cases. A full ring refuses the new entry and keeps the older
// ones. Each successful push then wakes the engine, after the lock is released, so the woken
// thread need not wait for it.
struct KeyRing {
    std::mutex lock;
    KeyEvent entries[EVQ_RING_SIZE];
    int count = 0;
    int writeIndex = 0;
    int readIndex = 0;
};

struct EventRing {
    std::mutex lock;
    PointerEvent entries[EVQ_RING_SIZE];
    int count = 0;
    int writeIndex = 0;
    int readIndex = 0;
};

KeyRing s_keys;
EventRing s_events;
// One buffer per thread, so consumers on two threads cannot overwrite each other's name.
thread_local char s_poppedName[EVQ_KEY_NAME_SIZE];

int nextIndex(int index)
{
    return index + 1 < EVQ_RING_SIZE ? index + 1 : 0;
}

} // namespace

int EVQ_pushKey(const char* name, int32_t value, int32_t code)
{
    {
        std::lock_guard<std::mutex> guard(s_keys.lock);
        if (s_keys.count >= EVQ_RING_SIZE)
            return -1;
        KeyEvent& entry = s_keys.entries[s_keys.writeIndex];
        entry.code = code;
        entry.value = value;
        STR_copyMax(name ? name : "", EVQ_KEY_NAME_SIZE, entry.name);
        s_keys.writeIndex = nextIndex(s_keys.writeIndex);
        s_keys.count++;
    }
    POS_wake();
    return 0;
}

int32_t EVQ_popKey(const char** name, int32_t* value)
{
    // The entry is copied out under the lock; the caller's outputs are filled after it is
    // released.
    KeyEvent entry;
    {
        std::lock_guard<std::mutex> guard(s_keys.lock);
        if (s_keys.count <= 0)
            return -1;
        entry = s_keys.entries[s_keys.readIndex];
        s_keys.readIndex = nextIndex(s_keys.readIndex);
        s_keys.count--;
    }
    if (value)
        *value = entry.value;
    if (name) {
        if (entry.code == 0) {
            STR_copyMax(entry.name, EVQ_KEY_NAME_SIZE, s_poppedName);
            *name = s_poppedName;
        } else {
            *name = nullptr;
        }
    }
    return entry.code;
}

int32_t EVQ_popKeyCode(int32_t* value)
{
    // The look at the oldest key and its removal share one lock, so no other consumer can take the
    // key in between.
    std::lock_guard<std::mutex> guard(s_keys.lock);
    if (s_keys.count <= 0)
        return -1;
    const KeyEvent& entry = s_keys.entries[s_keys.readIndex];
    // A named key stays at the front and blocks the characters behind it until EVQ_popKey takes
    // it.
    if (entry.code == 0)
        return 0;
    if (value)
        *value = entry.value;
    int32_t code = entry.code;
    s_keys.readIndex = nextIndex(s_keys.readIndex);
    s_keys.count--;
    return code;
}

void EVQ_clearKeys()
{
    std::lock_guard<std::mutex> guard(s_keys.lock);
    s_keys.count = 0;
    s_keys.writeIndex = 0;
    s_keys.readIndex = 0;
}

// The count may be out of date as soon as the lock is released.
int EVQ_keyCount()
{
    std::lock_guard<std::mutex> guard(s_keys.lock);
    return s_keys.count;
}

int EVQ_pushEvent(const PointerEvent* event)
{
    if (!event)
        return -1;
    {
        std::lock_guard<std::mutex> guard(s_events.lock);
        if (s_events.count >= EVQ_RING_SIZE)
            return -1;
        s_events.entries[s_events.writeIndex] = *event;
        s_events.writeIndex = nextIndex(s_events.writeIndex);
        s_events.count++;
    }
    POS_wake();
    return 0;
}

int EVQ_popEvent(PointerEvent* event)
{
    std::lock_guard<std::mutex> guard(s_events.lock);
    if (s_events.count <= 0)
        return 0;
    // With a null event the oldest entry is still removed, just not copied.
    if (event)
        *event = s_events.entries[s_events.readIndex];
    s_events.readIndex = nextIndex(s_events.readIndex);
    s_events.count--;
    return 1;
}

int EVQ_eventCount()
{
    std::lock_guard<std::mutex> guard(s_events.lock);
    return s_events.count;
}
