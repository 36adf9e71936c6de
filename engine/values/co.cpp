// Containers: the pages' named text variables (CO_).
// Interim: a small bounded table in static storage stands in for the hashed store; it keeps the
// names the engine itself uses until the full store replaces it.
#include "engine/values/co.h"

#include "engine/view/vm.h"
#include "runtime/str.h"

#include <cstdio>
#include <cstring>

namespace {

#define CO_INTERIM_SLOTS 64
#define CO_INTERIM_NAME_SIZE 64

struct InterimContainer {
    char name[CO_INTERIM_NAME_SIZE];
    char value[CO_VALUE_SIZE];
};

InterimContainer s_slots[CO_INTERIM_SLOTS];
int s_slotCount;
int s_storeInitialised;
int s_initPageLoading;

InterimContainer* findSlot(const char* name)
{
    for (int i = 0; i < s_slotCount; i++)
        if (std::strcmp(s_slots[i].name, name) == 0)
            return &s_slots[i];
    return nullptr;
}

// A new container: null when the name does not fit or the table is full.
InterimContainer* addSlot(const char* name)
{
    if (std::strlen(name) >= CO_INTERIM_NAME_SIZE || s_slotCount >= CO_INTERIM_SLOTS)
        return nullptr;
    InterimContainer* slot = &s_slots[s_slotCount++];
    STR_copyMax(name, CO_INTERIM_NAME_SIZE, slot->name);
    slot->value[0] = '\0';
    return slot;
}

int setValue(const char* name, const char* value)
{
    if (!s_storeInitialised)
        return 0;
    InterimContainer* slot = findSlot(name);
    if (!slot)
        slot = addSlot(name);
    if (!slot)
        return 0;
    STR_copyMax(value, CO_VALUE_SIZE, slot->value);
    return 1;
}

// The decimal value of a text: leading blanks, an optional sign and the digits up to the first
// other character; 0 when there are none. Saturates at the 32-bit range.
int32_t decimalValue(const char* text)
{
    while (*text == ' ' || *text == '\t')
        text++;
    int negative = 0;
    if (*text == '-' || *text == '+')
        negative = *text++ == '-';
    int64_t value = 0;
    while (*text >= '0' && *text <= '9') {
        value = value * 10 + (*text++ - '0');
        if (value > 2147483648LL)
            value = 2147483648LL;
    }
    if (negative)
        value = -value;
    if (value > INT32_MAX)
        value = INT32_MAX;
    return static_cast<int32_t>(value);
}

} // namespace

int CO_readValue(const char* name, char* buffer)
{
    if (!buffer)
        return 0;
    buffer[0] = '\0';
    if (!name)
        return 0;
    if (std::strcmp(name, "CV_PollTimeSubstitute") == 0) {
        std::snprintf(buffer, CO_VALUE_SIZE, "%u", static_cast<uint32_t>(VM_view()->pollTimeSubstitute));
        return 1;
    }
    if (!s_storeInitialised)
        return 0;
    InterimContainer* slot = findSlot(name);
    if (!slot)
        slot = addSlot(name);
    if (!slot)
        return 0;
    STR_copyMax(slot->value, CO_VALUE_SIZE, buffer);
    return 1;
}

const char* CO_getValue(const char* name)
{
    if (!name || !s_storeInitialised)
        return nullptr;
    InterimContainer* slot = findSlot(name);
    return slot ? slot->value : nullptr;
}

int CO_writeValue(const char* name, const char* value)
{
    if (!name)
        return 0;
    if (!value)
        value = "";
    if (std::strcmp(name, "COInitialised") == 0)
        return 1;
    if (std::strcmp(name, "CV_PollTimeSubstitute") == 0 && !s_initPageLoading)
        VM_view()->pollTimeSubstitute = decimalValue(value);
    return setValue(name, value);
}

void CO_resetAll()
{
    s_slotCount = 0;
    s_storeInitialised = 1;
    VM_view()->pollTimeSubstitute = 0;
    SV_clearInactivity();
}

void CO_setInitPageLoading(int32_t on)
{
    s_initPageLoading = on ? 1 : 0;
}
