// Hash table and linked list (HT_, LL_) on caller-given allocators.
//
// Neither container owns the objects it points to. The hash table never removes a key and has a
// fixed slot count; on an arena it disappears with the arena's reset. Engine thread only.
#pragma once

#include <cstddef>
#include <cstdint>

// Allocator callback: an arena allocator, the language-resource allocator or the C heap (malloc).
using AllocFn = void* (*)(size_t size);
// Release callback for what an AllocFn handed out (free); null on arenas.
using FreeFn = void (*)(void* pointer);

struct HashSlot {
    int32_t used; // 0 = empty
    char* key;    // the table's own copy of the key
    void* value;
};

struct HashTable {
    uint32_t slotCount;  // fixed at creation
    uint32_t keyCount;   // keys added
    uint32_t probeCount; // occupied slots stepped over while adding (a statistic)
    AllocFn alloc;       // for the slot array and every key copy
    HashSlot* slots;
};

// A table of slotCount empty slots; null when an allocation fails or alloc is null.
HashTable* HT_create(uint32_t slotCount, AllocFn alloc);
// Adds or replaces a key. A new key gives the value; an existing key gives the value it had before
// (the new value replaces it). Null on failure (no table, 0 slots, table full, key copy failed).
void* HT_add(const char* key, HashTable* table, void* value);
// The value stored under the key (exact, case matters), or null.
void* HT_find(const HashTable* table, const char* key);
// Empties the slot that holds the key (its key copy stays in the allocator). Only safe for the key
// added last among those still in the table, or when keys are emptied in the reverse order of their
// adding: then every probe sequence is as it was before the key came. 1 emptied, 0 not found.
int HT_emptySlot(HashTable* table, const char* key);
// Slot index of a key.
uint32_t HT_hash(const char* key, const HashTable* table);

struct ListNode {
    void* data;
    ListNode* next;
    ListNode* prev;
};

// Header of a doubly linked list, usually embedded in its owner's record and zeroed by it.
// An empty list has count 0 and first = last = null.
struct LinkedList {
    int32_t count;
    AllocFn alloc; // for nodes; null: no insertion possible
    FreeFn free;   // for nodes; null: nodes are not released (arena)
    ListNode* first;
    ListNode* last;
};

// Number of nodes; 0 for a null list.
int32_t LL_count(const LinkedList* list);
// Appends a node; the new node or null.
ListNode* LL_append(LinkedList* list, void* data);
// index <= 0 inserts in front; otherwise after the index-th node (at the end when the list is
// shorter). The new node or null.
ListNode* LL_insertAt(int32_t index, LinkedList* list, void* data);
// Inserts after *after; in front when *after is null. Null for a null list or reference.
ListNode* LL_insertAfter(void* data, LinkedList* list, ListNode** after);
// Data of the last node or null.
void* LL_lastData(const LinkedList* list);
// Moves the first node holding the data to the end. The data, or null when no node holds it (with
// fewer than 2 nodes, or when the last node holds it, the data unchanged).
void* LL_moveToEnd(void* data, LinkedList* list);
// Removes the first node holding the data. The data, or null when absent.
void* LL_removeData(void* data, LinkedList* list);
// Removes the node at a 0-based index. Its data, or null when the index is out of range.
void* LL_removeAt(int32_t index, LinkedList* list);
// Removes all nodes; release (may be null) is called for each non-null data.
void LL_clear(FreeFn release, LinkedList* list);
