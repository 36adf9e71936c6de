// Containers: the pages' named text variables (CO_).
//
// A container is created on first use with a capacity chosen from its name, lives until the store is
// reset, and holds one NUL-terminated text. Records, names and value buffers come from heap 2 and are
// reached through one 50000-slot hash index; nothing is removed one by one: CO_resetAll drops the
// whole store (heap 2 is emptied by the engine's Clear All). The three page entry points
// CO_readValue, CO_getValue and CO_writeValue first give special names to the system-variable layer
// and then fall back to the ordinary containers. Engine thread only.
#pragma once

#include <cstdint>

struct TcrEntry;

// Buffer size that CO_readValue fills (255 bytes and a NUL).
#define CO_VALUE_SIZE 256
// Slots of the name index.
#define CO_INDEX_SLOTS 50000

struct ContainerRecord;

// Called before every stored write with the record and the new value (installed by the station list).
using CO_WriteHook = void (*)(ContainerRecord* record, const char* value);

// One container (heap 2, zero-filled at creation).
struct ContainerRecord {
    uint32_t capacity;         // bytes of value, NUL included; fixed at creation
    char* name;                // copy of the name (heap 2)
    char* value;               // the current text, always NUL-terminated (heap 2)
    const char* numberFormat;  // value format tag applied on every read, or null
    const char* tcrAttributes; // attribute text of the symbol entry whose format was inherited, or null
    CO_WriteHook writeHook;    // or null
    intptr_t hookContext;      // cleared whenever a hook is installed
};

// Capacity of a container created under this name, NUL included (256 for an ordinary name). A
// "$BS<n>_x" name whose n overflows or exceeds what heap 2 could ever hold answers 0: no such
// container can be created.
uint32_t CO_capacityForName(const char* name);

// Creates a container holding the initial value cut to capacity - 1 bytes. 1 created, 0 failed (heap
// 2 exhausted: silent; index insertion failed: "Failed to add CO" reported). Does not look for an
// existing container.
int CO_add(const char* initialValue, const char* name);
// The container of that exact name, or null (also before any container exists).
ContainerRecord* CO_find(const char* name);
// The store's one write primitive (the station, persistent-container and init-page rules, the write
// hook, the cut to capacity). 1 handled, 0 when the container could not be created.
int CO_setValue(const char* name, const char* value);

// Copies the value of a container (created empty when missing; its number format applied first)
// into buffer (CO_VALUE_SIZE bytes). 1, or 0 with the buffer emptied when it cannot be read.
int CO_readValue(const char* name, char* buffer);
// The stored text of an existing container (its own buffer, its number format applied first), a
// shared buffer for computed special names, or null. Creates nothing.
const char* CO_getValue(const char* name);
// The page write of a container: special names first, then CO_setValue. 1 stored or handled, 0 refused.
int CO_writeValue(const char* name, const char* value);

// Walks the index slots from *cursor (start 0) for the next container whose name begins with prefix.
// The record with the cursor set to the slot after it (0 after the last slot), or null with the
// cursor back at 0 when the walk reaches the end.
ContainerRecord* CO_findNextByPrefix(int32_t* cursor, const char* prefix);

// Flag bits of CO_inheritFormatFromTcr.
#define CO_INHERIT_FORMAT 1     // the entry's format tag gives the number format
#define CO_INHERIT_ATTRIBUTES 8 // the entry's attribute text is kept for CO_getUnit

// Clears the container's number format and attributes, then takes them from the symbol entry (none:
// nothing more) by the flag bits. A missing container is left alone.
void CO_inheritFormatFromTcr(const char* name, const TcrEntry* entry, int32_t flags);
// Field 3 of the container's inherited attributes (the unit), in one shared buffer; null when the
// container, its attributes or the field is missing or empty.
const char* CO_getUnit(const char* name);

// Installs a write hook on an existing container (its hook context cleared). 1, or 0 when missing.
int CO_setWriteHook(const char* name, CO_WriteHook hook);

// Drops every container, marks the store initialised and resets the engine values beside it.
void CO_resetAll();

// Set by the page loader while the init-container page loads.
void CO_setInitPageLoading(int32_t on);
int32_t CO_isInitPageLoading();
// 1 once CO_resetAll has run.
int32_t CO_isStoreInitialised();

// The station count: one past the highest n of the CV_STATION.url[n] containers written so far.
int32_t CO_stationCount();
void CO_setStationCount(int32_t count);

// The refresh-after-write switches (CV_UpdateAfterPpoWrite, CV_UpdateAfterCoWrite).
int32_t CO_updateAfterPpoWrite();
int32_t CO_updateAfterCoWrite();
void CO_setUpdateAfterPpoWrite(int32_t on);
void CO_setUpdateAfterCoWrite(int32_t on);

// Tests: forgets the store and every flag, as at program start (the store is not initialised).
void CO_testReset();
