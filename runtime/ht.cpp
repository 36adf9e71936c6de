// Hash table and linked list (HT_, LL_) on caller-given allocators.
#include "runtime/ht.h"

#include "runtime/err.h"

#include <cstring>

namespace {

// Arithmetic right shift of a 32-bit word taken as signed.
inline uint32_t HT_sar(uint32_t x, int n) { return static_cast<uint32_t>(static_cast<int32_t>(x) >> n); }

// The key mixer, in unsigned arithmetic with the values of its signed 32-bit form.
inline uint32_t HT_mix(uint32_t w)
{
    // The unsigned sum equals w * 32768 - w - 1 modulo 2^32, so it wraps with no undefined
    // behaviour. For w = 0, x is 0xFFFFFFFF, the first signed shift gives the same word, the XOR
    // leaves 0, and the result is 0.
    uint32_t x = (w << 15) + ~w;
    x ^= HT_sar(x, 12);
    x *= 5u;
    x ^= HT_sar(x, 4);
    x ^= HT_sar(x, 16);
    return x;
}

// Next probe position: one step, wrapping to 0 the first time the end is reached. False on the
// second arrival at the end.
inline bool HT_step(uint32_t* i, int* wraps, uint32_t slotCount)
{
    // The first pass starts in the middle of the table, so a second pass is needed to reach the
    // slots before the start. With 4 slots and start 2 the probe visits 2, 3, 0, 1, 2, 3 and then
    // gives up.
    if (++*i >= slotCount) {
        if (++*wraps > 1)
            return false;
        *i = 0;
    }
    return true;
}

ListNode* LL_newNode(LinkedList* list, void* data)
{
    // A list without an allocator is refused before anything changes. The new node is not linked
    // or counted yet; the LL_link functions do that.
    if (!list || !list->alloc)
        return nullptr;
    ListNode* node = static_cast<ListNode*>(list->alloc(sizeof(ListNode)));
    if (!node)
        return nullptr;
    node->data = data;
    node->next = nullptr;
    node->prev = nullptr;
    return node;
}

void LL_linkFront(LinkedList* list, ListNode* node)
{
    node->prev = nullptr;
    node->next = list->first;
    // In an empty list the node becomes both ends, so last must be set too.
    if (list->first)
        list->first->prev = node;
    else
        list->last = node;
    list->first = node;
    ++list->count;
}

void LL_linkBack(LinkedList* list, ListNode* node)
{
    node->next = nullptr;
    node->prev = list->last;
    if (list->last)
        list->last->next = node;
    else
        list->first = node;
    list->last = node;
    ++list->count;
}

// Links node after ref, which is in the list.
void LL_linkAfter(LinkedList* list, ListNode* ref, ListNode* node)
{
    if (ref == list->last) {
        LL_linkBack(list, node);
        return;
    }
    node->prev = ref;
    node->next = ref->next;
    // ref is not the last node here, so ref->next is not null. It must be used before the next
    // line overwrites it.
    ref->next->prev = node;
    ref->next = node;
    ++list->count;
}

// The node must belong to this list, since a missing neighbour is taken to mean that the node is
// an end of it. Its own links are cleared so that LL_moveToEnd can link it again.
void LL_unlink(LinkedList* list, ListNode* node)
{
    if (node->prev)
        node->prev->next = node->next;
    else
        list->first = node->next;
    if (node->next)
        node->next->prev = node->prev;
    else
        list->last = node->prev;
    node->next = nullptr;
    node->prev = nullptr;
    --list->count;
}

void* LL_release(LinkedList* list, ListNode* node)
{
    // Read before the node is freed; the data itself stays with the caller.
    void* data = node->data;
    LL_unlink(list, node);
    if (list->free)
        list->free(node);
    return data;
}

} // namespace

HashTable* HT_create(uint32_t slotCount, AllocFn alloc)
{
    if (!alloc)
        return nullptr;
    HashTable* table = static_cast<HashTable*>(alloc(sizeof(HashTable)));
    if (!table)
        return nullptr;
    size_t bytes = static_cast<size_t>(slotCount) * sizeof(HashSlot);
    // With 0 slots one slot is still requested, because malloc(0) may return null and that would
    // look like a failed allocation. The other HT_ functions check slotCount and do not touch this
    // slot.
    HashSlot* slots = static_cast<HashSlot*>(alloc(bytes ? bytes : sizeof(HashSlot)));
    if (!slots)
        return nullptr;
    std::memset(slots, 0, bytes);
    table->slotCount = slotCount;
    table->keyCount = 0;
    table->probeCount = 0;
    table->alloc = alloc;
    table->slots = slots;
    return table;
}

uint32_t HT_hash(const char* key, const HashTable* table)
{
    if (!table || table->slotCount == 0)
        return 0;
    uint32_t w = 0;
    uint32_t sum = 0;
    uint32_t n = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(key ? key : ""); *p; ++p) {
        ++n;
        // w is not reset between groups; four shifts push the old bytes out. For "abcde" the mixer
        // gets "abcd" and then, after the loop, "bcde", so a short tail carries bytes of the group
        // before it.
        w = (w << 8) | *p;
        if (n % 4 == 0)
            sum += HT_mix(w);
    }
    if (n % 4 != 0)
        sum += HT_mix(w);
    return sum % table->slotCount;
}

void* HT_add(const char* key, HashTable* table, void* value)
{
    if (!table || table->slotCount == 0 || !key)
        return nullptr;
    uint32_t i = HT_hash(key, table);
    int wraps = 0;
    while (table->slots[i].used) {
        ++table->probeCount;
        HashSlot& slot = table->slots[i];
        if (slot.key && std::strcmp(slot.key, key) == 0) {
            // A null former value returned here looks the same to the caller as a failure.
            void* old = slot.value;
            slot.value = value;
            return old;
        }
        if (!HT_step(&i, &wraps, table->slotCount)) {
            ERR_printInt("Failed to add object, since size of the hashtable (%u) is too short!\n",
                         static_cast<int32_t>(table->slotCount));
            return nullptr;
        }
    }
    size_t length = std::strlen(key) + 1;
    char* copy = static_cast<char*>(table->alloc(length));
    // Nothing in the table has changed yet, so a failed copy leaves the slot empty and keyCount as
    // it was.
    if (!copy) {
        ERR_printf(0, "Failed to add object in the hashtable, out of memory!\n", nullptr);
        return nullptr;
    }
    std::memcpy(copy, key, length);
    // The loop ended at an unused slot, and i is still its index.
    HashSlot& slot = table->slots[i];
    slot.key = copy;
    slot.value = value;
    slot.used = 1; // only once the key is in place
    ++table->keyCount;
    return value;
}

void* HT_find(const HashTable* table, const char* key)
{
    if (!table || table->slotCount == 0 || !key)
        return nullptr;
    uint32_t i = HT_hash(key, table);
    int wraps = 0;
    // The probe order must match that of HT_add. An unused slot ends the search, since HT_add
    // would have put the key there at the latest.
    while (table->slots[i].used) {
        const HashSlot& slot = table->slots[i];
        if (slot.key && std::strcmp(slot.key, key) == 0)
            return slot.value;
        if (!HT_step(&i, &wraps, table->slotCount))
            return nullptr;
    }
    return nullptr;
}

int HT_emptySlot(HashTable* table, const char* key)
{
    if (!table || table->slotCount == 0 || !key)
        return 0;
    uint32_t i = HT_hash(key, table);
    int wraps = 0;
    while (table->slots[i].used) {
        HashSlot& slot = table->slots[i];
        if (slot.key && std::strcmp(slot.key, key) == 0) {
            // Later keys are not moved up. If A and B both hash to 3, B sits in slot 4; emptying A
            // first would make HT_find stop at 3 and miss B.
            slot.used = 0;
            slot.key = nullptr;
            slot.value = nullptr;
            if (table->keyCount > 0)
                --table->keyCount;
            return 1;
        }
        if (!HT_step(&i, &wraps, table->slotCount))
            return 0;
    }
    return 0;
}

int32_t LL_count(const LinkedList* list) { return list ? list->count : 0; }

ListNode* LL_append(LinkedList* list, void* data)
{
    ListNode* node = LL_newNode(list, data);
    if (node)
        LL_linkBack(list, node);
    return node;
}

ListNode* LL_insertAt(int32_t index, LinkedList* list, void* data)
{
    ListNode* node = LL_newNode(list, data);
    if (!node)
        return nullptr;
    if (index <= 0 || !list->first) {
        LL_linkFront(list, node);
        return node;
    }
    ListNode* ref = list->first;
    // Index 2 in a, b, c steps once to b and gives a, b, new, c. Index 9 stops at c and so
    // appends.
    for (int32_t k = 1; k < index && ref->next; ++k)
        ref = ref->next;
    LL_linkAfter(list, ref, node);
    return node;
}

ListNode* LL_insertAfter(void* data, LinkedList* list, ListNode** after)
{
    if (!list || !after)
        return nullptr;
    ListNode* node = LL_newNode(list, data);
    if (!node)
        return nullptr;
    // *after is only read, not advanced: repeated calls with the same reference put the newest
    // node nearest to it.
    if (!*after)
        LL_linkFront(list, node);
    else
        LL_linkAfter(list, *after, node);
    return node;
}

void* LL_lastData(const LinkedList* list) { return (list && list->last) ? list->last->data : nullptr; }

void* LL_moveToEnd(void* data, LinkedList* list)
{
    if (!list)
        return nullptr;
    // When the last node already holds the data, nothing moves, even if an earlier node holds the
    // same pointer.
    if (list->count < 2 || (list->last && list->last->data == data))
        return data;
    for (ListNode* node = list->first; node; node = node->next) {
        if (node->data == data) {
            // The same node is linked again, so nothing is allocated and count ends unchanged. The
            // return is needed because node->next is now null.
            LL_unlink(list, node);
            LL_linkBack(list, node);
            return data;
        }
    }
    return nullptr;
}

void* LL_removeData(void* data, LinkedList* list)
{
    if (!list)
        return nullptr;
    for (ListNode* node = list->first; node; node = node->next) {
        // Pointers are compared, not contents. Returning at once keeps the loop from reading the
        // freed node.
        if (node->data == data)
            return LL_release(list, node);
    }
    return nullptr;
}

void* LL_removeAt(int32_t index, LinkedList* list)
{
    if (!list || index < 0 || index >= list->count)
        return nullptr;
    ListNode* node = list->first;
    for (int32_t k = 0; k < index && node; ++k)
        node = node->next;
    return node ? LL_release(list, node) : nullptr;
}

void LL_clear(FreeFn release, LinkedList* list)
{
    if (!list)
        return;
    while (ListNode* node = list->first) {
        if (node->data && release)
            release(node->data);
        node->data = nullptr;
        // The head moves on before the node is freed. The prev links are not repaired, as every
        // node goes.
        list->first = node->next;
        if (list->free)
            list->free(node);
    }
    // alloc and free stay set, so the list can be filled again.
    list->last = nullptr;
    list->count = 0;
}
