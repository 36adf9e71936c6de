// Containers: the pages' named text variables (CO_).
#include "engine/values/co.h"

#include "engine/dialogs/dlg.h"
#include "engine/dialogs/setup.h"
#include "engine/objects/ob.h"
#include "engine/values/kp.h"
#include "engine/values/pco.h"
#include "engine/values/sv.h"
#include "engine/values/tcr.h"
#include "engine/values/val.h"
#include "engine/view/vm.h"
#include "runtime/cfg_keys.h"
#include "runtime/err.h"
#include "runtime/ht.h"
#include "runtime/mem.h"
#include "runtime/str.h"

#include <cstdio>
#include <cstring>

namespace {

HashTable* s_index;          // the name index (heap 2), null until the first container
uint32_t s_heapGeneration; // heap 2's generation when the index was made there
int32_t s_storeInitialised;  // set by CO_resetAll
int32_t s_initPageLoading;   // the init-container page is being loaded
int32_t s_stationCount;      // one past the highest CV_STATION.url[n] written
int32_t s_updateAfterPpoWrite;
int32_t s_updateAfterCoWrite;

// CO_getUnit returns this buffer, so a unit from an earlier call is overwritten by the next call
// that finds one.
char s_unit[CO_VALUE_SIZE];

// The number formats that a "dec.N" symbol tag turns into.
const char* const kFlt2Dec[7] = {"flt2dec.0", "flt2dec.1", "flt2dec.2", "flt2dec.3",
                                 "flt2dec.4", "flt2dec.5", "flt2dec.6"};

int equals(const char* a, const char* b) { return std::strcmp(a, b) == 0; }
// STR_startsWith takes the prefix first, unlike these wrappers and STR_startsWithFn, so the
// arguments are swapped here.
int startsWith(const char* text, const char* prefix) { return STR_startsWith(prefix, text); }
int startsWithNoCase(const char* text, const char* prefix)
{
    return STR_startsWithFn(text, prefix, STR_charEqualNoCase);
}

// Copies text into a buffer of size bytes (size >= 1): at most size - 1 bytes and a NUL. The two may
// overlap (a container written with its own text).
void copyCut(const char* text, char* buffer, size_t size)
{
    size_t length = std::strlen(text);
    if (length > size - 1)
        length = size - 1;
    // memmove rather than memcpy, because source and destination can be the same value buffer.
    std::memmove(buffer, text, length);
    buffer[length] = '\0';
}


// The most bytes heap 2 could ever hand out: its size once created, else the configured size.
uint64_t heap2Limit()
{
    // A size of 0 means the arena does not exist yet. The limit then comes from the configuration,
    // or from 4096 KB when that is 0 too, which gives 4194304 bytes.
    size_t size = MU_heapSize(MU_HEAP2);
    if (size)
        return size;
    uint32_t kb = g_cfg.mem_heap2_kb ? g_cfg.mem_heap2_kb : 4096;
    // Widened before the multiplication so that a large configured KB count cannot wrap at 32
    // bits.
    return static_cast<uint64_t>(kb) * 1024;
}

// "$BS" + decimal n > 0 + "_" + at least one character: 1 and *size, else 0 (the ordinary capacity
// applies). *size is 0 when n overflows or heap 2 could never hold it.
int bufferSizeName(const char* name, uint32_t* size)
{
    // "$BS512_x" gives 512. "$BS0_x", "$BS512" and "$BS512_" return 0, so such names get the
    // ordinary capacity.
    if (!startsWith(name, "$BS"))
        return 0;
    const char* p = name + 3;
    if (*p < '0' || *p > '9')
        return 0;
    uint64_t n = 0;
    int tooLarge = 0;
    for (; *p >= '0' && *p <= '9'; p++) {
        n = n * 10 + static_cast<uint64_t>(*p - '0');
        // Clamping on each digit keeps n * 10 + 9 well within 64 bits however many digits follow,
        // while tooLarge remembers that the real number did not fit.
        if (n > 0xFFFFFFFFull) {
            tooLarge = 1;
            n = 0xFFFFFFFFull;
        }
    }
    if (n == 0 || p[0] != '_' || p[1] == '\0')
        return 0;
    *size = tooLarge || n > heap2Limit() ? 0 : static_cast<uint32_t>(n);
    return 1;
}

// Event-list buffer sizes by the part of the name after "AEL_".
uint32_t eventListCapacity(const char* part)
{
    // "EvtsList" is also the start of "EvtsListHeader" and "EvtsListNr", so the two longer names
    // must be tested first or they would get 8192 bytes.
    if (startsWith(part, "EvtsListHeader"))
        return 256;
    if (startsWith(part, "EvtsListNr"))
        return 128;
    if (startsWith(part, "EvtsList"))
        return 8192;
    if (startsWith(part, "EvtHelpTxt") || startsWith(part, "DisplayMsg"))
        return 256;
    return 32;
}

// Compared as whole names: a longer name that merely begins with one of these does not get the
// 10-byte capacity.
const char* const kFlagNames[] = {"CV_ERRORTYPE",    "CV_SkipPPORefresh", "IsWebBrowser",  "Corvlet.VERSION",
                                  "CV_EditObjId",    "CV_STATION_save",   "CV_STATION_Nr", "CV_STATION_Set",
                                  "CV_STATION_Del",  "CV_STATION_Up",     "CV_STATION_Dw"};

// The closing dot is part of each prefix, so "ActiveTrends." does not match
// "ActiveTrendsMouseDownVal." and the order of the table does not matter.
const char* const kTrendMacroPrefixes[] = {
    "@MACROAvailableTrends.",       "@MACROAvailableTrendsColored.",     "@MACROAvailableTrendsHeadered.",
    "@MACROActiveTrends.",          "@MACROActiveTrendsMouseDownVal.",   "@MACROOFTAvailableTrends.",
    "@MACROOFTAvailableTrendsColored.", "@MACROOFTAvailableTrendsHeadered.", "@MACROOFTActiveTrends.",
    "@MACROOFTActiveTrendsMouseDownVal.", "@MACROOFSTAvailableTrends.",  "@MACROOFSTAvailableTrendsColored.",
    "@MACROOFSTAvailableTrendsHeadered.", "@MACROOFSTActiveTrends.",     "@MACROOFSTActiveTrendsMouseDownVal."};

// Applies a container's number format to its stored text. The formatter writes up to 255 bytes, so
// a smaller buffer is formatted in a copy and the result cut back to the container's capacity.
void applyNumberFormat(ContainerRecord* record)
{
    if (!record->numberFormat)
        return;
    // The formatted text replaces the stored one, so reading a container that has a number format
    // also changes what it holds.
    if (record->capacity >= CO_VALUE_SIZE) {
        VAL_applyFormatTag(record->numberFormat, record->value);
        return;
    }
    char text[CO_VALUE_SIZE];
    copyCut(record->value, text, sizeof text);
    VAL_applyFormatTag(record->numberFormat, text);
    copyCut(text, record->value, record->capacity);
}

// The index lives in heap 2. Should the arena be emptied or dropped without a reset of the store
// (Clear All always resets the store right after the heaps), the index is forgotten rather than
// read from memory that is no longer the store's.
HashTable* currentIndex()
{
    if (!s_index)
        return nullptr;
    // A changed generation means the heap was emptied since the index was made. Callers must
    // therefore fetch the index through this function and not use s_index directly.
    if (MU_heapGeneration(MU_HEAP2) != s_heapGeneration)
        s_index = nullptr;
    return s_index;
}

// Marks the persistent containers for saving once the first clear is over.
void markPersistentDirty()
{
    // Writes made while the page state is still at or below clearing do not request a save.
    if (VM_view()->pageState > VM_PAGE_CLEARING)
        PCO_setDirty();
}

} // namespace

// The first matching rule wins, from exact names through prefixes and substrings to the "$BS"
// size. The capacity is fixed at creation, so a changed rule affects containers created
// afterwards.
uint32_t CO_capacityForName(const char* name)
{
    if (!name)
        return CO_VALUE_SIZE;
    if (equals(name, "MessageBoxCO") || equals(name, "CV_MBox.message"))
        return 800;
    for (const char* flag : kFlagNames)
        if (equals(name, flag))
            return 10;
    // The part after the four characters of "AEL_" selects the size. Without "_INDCO." somewhere
    // in the name, the later rules apply.
    if (startsWith(name, "AEL_") && std::strstr(name, "_INDCO."))
        return eventListCapacity(name + 4);
    for (const char* prefix : kTrendMacroPrefixes)
        if (startsWith(name, prefix))
            return 2048;
    if (std::strstr(name, "ActiveTrends["))
        return 128;
    if (startsWith(name, "@MACROALRDEFONAlarmsList.") || startsWith(name, "@MACROALRHISONAlarmsList."))
        return 8192;
    uint32_t size = 0;
    if (bufferSizeName(name, &size))
        return size;
    return CO_VALUE_SIZE;
}

int CO_add(const char* initialValue, const char* name)
{
    if (!name)
        return 0;
    if (!initialValue)
        initialValue = "";
    // Capacity 0 is refused before anything is allocated. Past this point there is room for at
    // least the NUL, as copyCut requires.
    uint32_t capacity = CO_capacityForName(name);
    if (capacity == 0)
        return 0;
    size_t nameLength = std::strlen(name);
    HashTable* index = currentIndex();
    // Each allocation is tried only if the one before it succeeded, so testing value alone covers
    // all three. The format, attribute and hook fields are not set here and rely on the
    // zero-filled block.
    auto* record = static_cast<ContainerRecord*>(MU_allocHeap2(sizeof(ContainerRecord)));
    char* nameCopy = record ? static_cast<char*>(MU_allocHeap2(nameLength + 1)) : nullptr;
    char* value = nameCopy ? static_cast<char*>(MU_allocHeap2(capacity)) : nullptr;
    if (!value)
        return 0;
    std::memcpy(nameCopy, name, nameLength + 1);
    record->capacity = capacity;
    record->name = nameCopy;
    record->value = value;
    copyCut(initialValue, value, capacity);
    // The first container after a reset creates the index. The heap generation is noted with it,
    // since currentIndex would otherwise discard the new index on the next lookup.
    if (!index) {
        index = HT_create(CO_INDEX_SLOTS, MU_allocHeap2);
        s_heapGeneration = MU_heapGeneration(MU_HEAP2);
    }
    s_index = index;
    void* added = index ? HT_add(name, index, record) : nullptr;
    if (!added) {
        ERR_printf(0, "Failed to add CO \"%s\"", name);
        return 0;
    }
    return 1;
}

ContainerRecord* CO_find(const char* name)
{
    HashTable* index = currentIndex();
    if (!index || !name)
        return nullptr;
    return static_cast<ContainerRecord*>(HT_find(index, name));
}

// Applies the name rules first, then overwrites the existing container or creates a missing one.
// It returns 0 before the first CO_resetAll.
int CO_setValue(const char* name, const char* value)
{
    if (!name || !s_storeInitialised)
        return 0;
    if (!value)
        value = "";
    ContainerRecord* record = CO_find(name);
    // Each write to this name asks for a full redraw, even when the text stays the same.
    if (equals(name, "_TREND_BUSY"))
        VM_view()->redrawRequest = VM_REDRAW_FULL;

    char stationValue[CO_VALUE_SIZE];
    // While the init-container page loads, station writes are reported as handled but dropped, so
    // the station values already present survive.
    if (startsWith(name, "CV_STATION.")) {
        if (s_initPageLoading)
            return 1;
        const char* rest = name + 11;
        if (startsWith(rest, "url[")) {
            // For "CV_STATION.url[7].href" the number starts right after the bracket: n is 7 and
            // the count rises to 8. A lower n leaves the count alone, and the INT32_MAX test keeps
            // n + 1 from overflowing.
            int32_t n = STR_toIntSat(rest + 4);
            if (n < INT32_MAX && s_stationCount < n + 1)
                s_stationCount = n + 1;
            size_t length = std::strlen(name);
            // A station address without a scheme gets the http one in front. Other fields of the
            // url entry are stored as given.
            if (length >= 6 && equals(name + length - 6, "].href") && !startsWithNoCase(value, "http://") &&
                !startsWithNoCase(value, "https://")) {
                // Eight bytes are the seven characters and their NUL, which the append needs to
                // find the end.
                std::memcpy(stationValue, "http://", 8);
                STR_appendMax(stationValue, value, sizeof stationValue);
                // From here value points into a local buffer. A write hook must copy the text if
                // it needs it after the call.
                value = stationValue;
            }
        }
    }

    int persistent = startsWith(name, "CV_PERCO_");
    if (record) {
        // The init page may create a persistent container but not overwrite one, so a saved value
        // takes precedence over the page's default.
        if (persistent && s_initPageLoading)
            return 1;
        // Compared before the copy below replaces the old text. The uncut new value is used, so a
        // text longer than the capacity counts as changed on each write.
        int changed = persistent && !equals(record->value, value);
        // The hook runs before the copy and can still read the old text in record->value.
        if (record->writeHook)
            record->writeHook(record, value);
        copyCut(value, record->value, record->capacity);
        if (changed)
            markPersistentDirty();
        return 1;
    }
    if (!CO_add(value, name))
        return 0;
    // Defaults created by the init page do not mark the persistent containers for saving.
    if (s_initPageLoading)
        return 1;
    if (persistent)
        markPersistentDirty();
    return 1;
}

int CO_readValue(const char* name, char* buffer)
{
    if (!buffer)
        return 0;
    // Emptied up front so that the failure returns leave a valid empty string.
    buffer[0] = '\0';
    if (!name)
        return 0;
    if (SV_readSpecial(name, buffer))
        return 1;
    // Emptied again in case the special-name reader wrote something before declining the name.
    buffer[0] = '\0';

    if (!s_storeInitialised)
        return 0;
    ContainerRecord* record = CO_find(name);
    if (record) {
        applyNumberFormat(record);
        // A container larger than 256 bytes is cut to 255 characters here; CO_getValue gives
        // access to the whole text.
        copyCut(record->value, buffer, CO_VALUE_SIZE);
        return 1;
    }
    // The buffer is already empty, which matches the new container's value. The result is 0 when
    // it cannot be created, for example for a "$BS" name that is too large.
    return CO_add("", name);
}

const char* CO_getValue(const char* name)
{
    if (!name)
        return nullptr;
    // Special names are answered even before the store is initialised.
    if (const char* special = SV_getSpecial(name))
        return special;

    if (!s_storeInitialised)
        return nullptr;
    ContainerRecord* record = CO_find(name);
    if (!record)
        return nullptr;
    applyNumberFormat(record);
    // This is the container's own buffer, not a copy: a later write to the container changes the
    // text behind the pointer.
    return record->value;
}

int CO_writeValue(const char* name, const char* value)
{
    if (!name)
        return 0;
    if (!value)
        value = "";
    if (SV_writeSpecial(name, value))
        return 1;
    return CO_setValue(name, value);
}

ContainerRecord* CO_findNextByPrefix(int32_t* cursor, const char* prefix)
{
    if (!cursor)
        return nullptr;
    // The start is saved and the cursor set to 0 at once, so the paths that return null leave it
    // at 0.
    int64_t start = *cursor;
    *cursor = 0;
    HashTable* index = currentIndex();
    if (!index || start < 0)
        return nullptr;
    uint32_t count = index->slotCount;
    // Containers come in slot order, not in order of creation. One added between two calls is
    // missed if it lands in a slot already passed.
    for (uint32_t i = static_cast<uint32_t>(start); i < count; i++) {
        const HashSlot& slot = index->slots[i];
        if (slot.used && STR_startsWith(prefix, slot.key)) {
            *cursor = i + 1 < count ? static_cast<int32_t>(i + 1) : 0;
            // A match in the last slot, 49999 of 50000, returns its record with cursor 0. A caller
            // that loops must stop on cursor 0 as well as on null, or the walk starts over.
            return static_cast<ContainerRecord*>(slot.value);
        }
    }
    return nullptr;
}

void CO_inheritFormatFromTcr(const char* name, const TcrEntry* entry, int32_t flags)
{
    ContainerRecord* record = CO_find(name);
    if (!record)
        return;
    // Cleared before the entry is looked at, so passing no entry removes an earlier format and
    // unit.
    record->numberFormat = nullptr;
    record->tcrAttributes = nullptr;
    if (!entry)
        return;
    if (flags & CO_INHERIT_FORMAT) {
        const char* tag = TCR_fieldPtr(entry, 2);
        // "dec.2" in any letter case becomes "flt2dec.2". "dec.7" and "dec.10" give no format,
        // because one digit from 0 to 6 is accepted. The tests run left to right, so none reads
        // past the terminating NUL.
        if (tag && startsWithNoCase(tag, "dec.") && tag[4] >= '0' && tag[4] <= '6' &&
            !(tag[5] >= '0' && tag[5] <= '9'))
            record->numberFormat = kFlt2Dec[tag[4] - '0'];
        else if (tag && startsWith(tag, "flt2dec."))
            record->numberFormat = tag;
    }
    // The pointer is kept, not the text, so the symbol entry's attributes must stay in place as
    // long as the container refers to them.
    if (flags & CO_INHERIT_ATTRIBUTES)
        record->tcrAttributes = entry->attributes;
}

const char* CO_getUnit(const char* name)
{
    const ContainerRecord* record = CO_find(name);
    if (!record || !record->tcrAttributes)
        return nullptr;
    const char* field = record->tcrAttributes;
    // Steps over three semicolons: "a;b;c;kg;d" leaves field at "kg;d", and the unit is "kg".
    // Fewer than three mean there is no unit.
    for (int separators = 0; separators < 3; separators++) {
        field = std::strchr(field, ';');
        if (!field)
            return nullptr;
        field++;
    }
    size_t length = std::strcspn(field, ";");
    if (length == 0)
        return nullptr;
    if (length > sizeof s_unit - 1)
        length = sizeof s_unit - 1;
    std::memcpy(s_unit, field, length);
    s_unit[length] = '\0';
    return s_unit;
}

int CO_setWriteHook(const char* name, CO_WriteHook hook)
{
    ContainerRecord* record = CO_find(name);
    if (!record)
        return 0;
    // A null hook removes the installed one.
    record->writeHook = hook;
    record->hookContext = 0;
    return 1;
}

void CO_resetAll()
{
    // The store lives in heap 2; make sure the arena exists (an existing one is left as it is).
    if (MU_heapSize(MU_HEAP2) == 0)
        MU_clearHeap2();
    // Forgetting the index drops all containers at once; their memory is not freed one by one. The
    // station count and the init-page flag are left as they are.
    s_index = nullptr;
    // Must be set before the writes below, since CO_setValue refuses everything until then.
    s_storeInitialised = 1;

    SV_clearInactivity();
    s_updateAfterPpoWrite = 0;
    s_updateAfterCoWrite = 0;
    VM_view()->pollTimeSubstitute = 0;
    KP_resetState();
    SV_resetMessageBox();
    ERR_clear();
    if (OB_table()->modalLayer)
        OB_SetModal(0);

    SV_installCallbacks();
    CO_writeValue("CV_ERRORTYPE", "0");
    PCO_loadPersistentCO();
    SETUP_init();
    DLG_forgetFileDialog();
}

void CO_setInitPageLoading(int32_t on) { s_initPageLoading = on ? 1 : 0; }
int32_t CO_isInitPageLoading() { return s_initPageLoading; }
int32_t CO_isStoreInitialised() { return s_storeInitialised; }

int32_t CO_stationCount() { return s_stationCount; }
void CO_setStationCount(int32_t count) { s_stationCount = count; }

int32_t CO_updateAfterPpoWrite() { return s_updateAfterPpoWrite; }
int32_t CO_updateAfterCoWrite() { return s_updateAfterCoWrite; }
void CO_setUpdateAfterPpoWrite(int32_t on) { s_updateAfterPpoWrite = on; }
void CO_setUpdateAfterCoWrite(int32_t on) { s_updateAfterCoWrite = on; }

// Heap 2 itself is not touched. The noted heap generation may stay, as it is not consulted while
// the index is null.
void CO_testReset()
{
    s_index = nullptr;
    s_storeInitialised = 0;
    s_initPageLoading = 0;
    s_stationCount = 0;
    s_updateAfterPpoWrite = 0;
    s_updateAfterCoWrite = 0;
}
