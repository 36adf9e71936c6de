// The two input rings: keys, and pointer and object events (EVQ_).
#pragma once

#include <cstdint>

#define EVQ_RING_SIZE 32
#define EVQ_KEY_NAME_SIZE 32

// One entry of the key ring.
struct KeyEvent {
    int32_t code;                  // 0 for a named key, else a character code point
    char name[EVQ_KEY_NAME_SIZE];  // at most 31 characters, terminated
    int32_t value;                 // bit 0 key down, bit 1 key up; a full stroke is 3
};

// One entry of the pointer and object event ring.
struct PointerEvent {
    int16_t target;   // object id; negative: the object is found by hit test
    int16_t message;  // event code
    int32_t argument; // x for a pointer event
    int32_t y;
    int32_t data;
};

// Queues a key (name may be null: an empty name). 0, or -1 when the ring is full (dropped).
// A name longer than 31 characters is cut. Safe from any thread; wakes the engine.
int EVQ_pushKey(const char* name, int32_t value, int32_t code);
// Takes the oldest key: returns its code, -1 when empty. For a named key *name points to a buffer of
// the calling thread that the next pop overwrites; for a character *name is null.
int32_t EVQ_popKey(const char** name, int32_t* value);
// Takes the oldest key only when it is a character: its code; 0 when the oldest is a named key
// (it stays); -1 when empty.
int32_t EVQ_popKeyCode(int32_t* value);
void EVQ_clearKeys();
int EVQ_keyCount();

// Queues an event record. 0, or -1 when the ring is full (dropped). Safe from any thread; wakes
// the engine.
int EVQ_pushEvent(const PointerEvent* event);
// Takes the oldest event: 1, or 0 when empty.
int EVQ_popEvent(PointerEvent* event);
int EVQ_eventCount();
