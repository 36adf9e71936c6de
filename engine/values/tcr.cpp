// Symbol file (TCR_).
#include "engine/values/tcr.h"

#include "comm/srvt.h"
#include "engine/values/nm.h"
#include "engine/values/ppo.h"
#include "engine/values/val.h"
#include "runtime/cfg_keys.h"
#include "runtime/err.h"
#include "runtime/fs.h"
#include "runtime/ht.h"
#include "runtime/log.h"
#include "runtime/mem.h"
#include "runtime/str.h"

#include <cstring>

namespace {

constexpr int kFieldBuffers = 5;
constexpr int32_t kTypeDefault = 1;
constexpr int32_t kTypeServerK = 22;

struct TcrState {
    HashTable* byName;
    HashTable* byAddress;
    int32_t inUse;
    uint32_t generation; // heap 2's generation when the indexes were made
    int32_t version;
    int32_t type;
    int32_t registering; // TCR_registerLimitPPOs is running
    int32_t openCount;
    char fields[kFieldBuffers][TCR_FIELD_SIZE];
    int nextField;
};

TcrState s_tcr{nullptr, nullptr, 0, 0, 0, kTypeDefault, 0, 0, {}, 0};

// The indexes, while they are in use and heap 2 still holds them.
bool usable()
{
    return s_tcr.inUse && s_tcr.byName && s_tcr.byAddress && s_tcr.generation == MU_heapGeneration(MU_HEAP2);
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The decimal number after blanks (an optional sign); 0 when there is none.
int64_t leadingNumber(const char* text)
{
    while (isBlank(*text))
        text++;
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    int64_t v = 0;
    for (; *text >= '0' && *text <= '9'; text++) {
        if (v < 100000000000000000LL) // saturates near 1e18, never overflows
            v = v * 10 + (*text - '0');
    }
    return negative ? -v : v;
}

// Copies length bytes of text into one of the rotating field buffers, cut so that no UTF-8 character
// is split.
char* fieldCopy(const char* text, size_t length)
{
    char* out = s_tcr.fields[s_tcr.nextField];
    s_tcr.nextField = (s_tcr.nextField + 1) % kFieldBuffers;
    if (length > TCR_FIELD_SIZE - 1) {
        length = TCR_FIELD_SIZE - 1;
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
            length--;
    }
    std::memcpy(out, text, length);
    out[length] = '\0';
    return out;
}

// Field n counted with runs of ';' as one separator, as a copy; null when missing or a single blank.
char* fieldCopyOf(const TcrEntry* entry, int32_t n)
{
    if (!entry || !entry->attributes || n < 0)
        return nullptr;
    const char* p = entry->attributes;
    int32_t index = 0;
    for (;;) {
        while (*p == ';')
            p++;
        if (!*p)
            return nullptr;
        const size_t length = std::strcspn(p, ";");
        if (index == n) {
            if (length == 1 && p[0] == ' ')
                return nullptr;
            return fieldCopy(p, length);
        }
        index++;
        p += length;
    }
}

// The name after "@PPO_" (up to a closing '@' or the end) into out (size bytes); 0 when too long.
int refName(const char* text, char* out, size_t size)
{
    const char* name = text + 5;
    const size_t length = std::strcspn(name, "@");
    if (length >= size)
        return 0;
    std::memcpy(out, name, length);
    out[length] = '\0';
    return 1;
}

// The tag of an entry (field 2 up to its ';') into out (size bytes); out empty when there is none.
void entryTag(const TcrEntry* entry, char* out, size_t size)
{
    out[0] = '\0';
    const char* tag = TCR_fieldPtr(entry, 2);
    if (!tag)
        return;
    size_t length = std::strcspn(tag, ";");
    if (length >= size)
        length = size - 1;
    std::memcpy(out, tag, length);
    out[length] = '\0';
}

const char* limitText(const TcrEntry* entry, int32_t n)
{
    char* field = fieldCopyOf(entry, n);
    if (!field)
        return nullptr;
    if (STR_startsWith("@PPO_", field))
        return TCR_readPpoRef(field);
    char tag[TCR_FIELD_SIZE];
    entryTag(entry, tag, sizeof tag);
    VAL_applyFormatTag(tag[0] ? tag : nullptr, field);
    return field;
}

// ---- Loading ----

enum PassResult { PASS_DONE = 0, PASS_NO_HEAP = -1, PASS_FULL = 2 };

bool startsNoCase(const char* text, const char* prefix)
{
    return STR_startsWithFn(text, prefix, STR_charEqualNoCase) != 0;
}

// A header line ("#!"): the N, VERSION and TYPE lines. 1 when it was the N line (count set).
int readHeader(const char* line, int64_t* count)
{
    if (STR_startsWith("#!-- N = ", line)) {
        *count = leadingNumber(line + 9);
        return 1;
    }
    if (startsNoCase(line, "#!-- VERSION = "))
        s_tcr.version = static_cast<int32_t>(leadingNumber(line + 15));
    else if (startsNoCase(line, "#!-- TYPE = "))
        s_tcr.type = static_cast<int32_t>(leadingNumber(line + 12));
    return 0;
}

int32_t openFile(const char* path)
{
    s_tcr.openCount++;
    const int32_t h = FS_open(path, "rt");
    if (h < 0)
        ERR_printf(0, "Failed to open: '%s'\n", path);
    return h;
}

// Whether a key can go into the index: a key it holds is replaced, a new one needs a free slot.
bool hasRoom(const HashTable* table, const char* key)
{
    return table->keyCount < table->slotCount || HT_find(table, key) != nullptr;
}

// Makes the entry of one line and enters it into both indexes. 1 entered or ignored, 0 stop (the
// failure reported), PASS_FULL (2) when an index has no room for it.
int addLine(const char* line)
{
    const char* name = line;
    while (*name == ';')
        name++;
    const size_t nameLength = std::strcspn(name, ";");
    if (nameLength == 0 || name[nameLength] != ';')
        return 1;
    const char* address = name + nameLength + 1;
    size_t addressLength = std::strcspn(address, ";");
    const char* attributes = address[addressLength] == ';' ? address + addressLength + 1 : "";
    if (addressLength > 0 && address[addressLength - 1] == ' ')
        addressLength--;
    if (addressLength == 0)
        return 1;
    const bool shared = addressLength == nameLength && std::memcmp(name, address, nameLength) == 0;
    const size_t attributesLength = std::strlen(attributes);
    const size_t size =
        sizeof(TcrEntry) + nameLength + 1 + (shared ? 0 : addressLength + 1) + attributesLength + 1;
    auto* entry = static_cast<TcrEntry*>(MU_allocHeap2(size));
    if (!entry) {
        ERR_printf(0, "TCR: Out of memroy!\n", nullptr);
        return 0;
    }
    char* p = reinterpret_cast<char*>(entry + 1);
    entry->name = p;
    std::memcpy(p, name, nameLength);
    p += nameLength + 1;
    if (shared) {
        entry->address = entry->name;
    } else {
        entry->address = p;
        std::memcpy(p, address, addressLength);
        p += addressLength + 1;
    }
    entry->attributes = p;
    std::memcpy(p, attributes, attributesLength);

    if (!hasRoom(s_tcr.byName, entry->name) || !hasRoom(s_tcr.byAddress, entry->address))
        return PASS_FULL;
    if (!HT_add(entry->name, s_tcr.byName, entry)) {
        ERR_printf(0, "Failed to add TCR entry \"%s\"", line);
        return 0;
    }
    if (!HT_add(entry->address, s_tcr.byAddress, entry))
        return 0;
    return 1;
}

// One pass over the file: headers, both indexes (slots from the file, or the given number), entries.
// *lines counts the entry lines of the pass (all of them, also after an index ran full).
int loadPass(const char* path, uint64_t slotsGiven, int64_t* lines)
{
    int32_t h = openFile(path);
    if (h < 0)
        return PASS_DONE;
    char* line = static_cast<char*>(MU_allocHeap2(TCR_LINE_SIZE));
    if (!line) {
        FS_close(h);
        return PASS_NO_HEAP;
    }

    // Headers up to the N line; without one, every entry line is counted and the file read again.
    int64_t count = 0;
    bool declared = false;
    int64_t counted = 0;
    int32_t end = 0;
    while (!end) {
        const int32_t length = readln(h, line, TCR_LINE_SIZE, &end);
        if (length <= 2)
            continue;
        if (line[0] == '#' && line[1] == '!') {
            if (readHeader(line, &count)) {
                declared = true;
                break;
            }
        } else {
            counted++;
        }
    }
    if (count < 0)
        count = 0;
    if (!declared) {
        FS_close(h);
        h = openFile(path);
        if (h < 0)
            return PASS_DONE;
        count = counted;
    }

    const uint64_t slots = slotsGiven ? slotsGiven : 2 * static_cast<uint64_t>(count);
    if (slots > 0xFFFFFFFFull) {
        FS_close(h);
        return PASS_NO_HEAP;
    }
    s_tcr.byName = HT_create(static_cast<uint32_t>(slots), MU_allocHeap2);
    s_tcr.byAddress = s_tcr.byName ? HT_create(static_cast<uint32_t>(slots), MU_allocHeap2) : nullptr;
    if (!s_tcr.byAddress) {
        s_tcr.byName = nullptr;
        FS_close(h);
        return PASS_NO_HEAP;
    }
    s_tcr.inUse = 1;
    s_tcr.generation = MU_heapGeneration(MU_HEAP2);

    bool full = false;
    bool stopped = false;
    end = 0;
    while (!end) {
        const int32_t length = readln(h, line, TCR_LINE_SIZE, &end);
        if (length <= 2 || (line[0] == '#' && line[1] == '!'))
            continue;
        ++*lines;
        if (full || stopped)
            continue;
        const int r = addLine(line);
        if (r == PASS_FULL)
            full = true;
        else if (r == 0)
            stopped = true;
    }
    FS_close(h);
    return full ? PASS_FULL : PASS_DONE;
}

} // namespace

void TCR_clear()
{
    s_tcr.byName = nullptr;
    s_tcr.byAddress = nullptr;
    s_tcr.inUse = 0;
    s_tcr.version = 0;
    s_tcr.type = kTypeDefault;
}

int TCR_convertsNames() { return usable() ? 1 : 0; }

int TCR_loadFile(const char* path)
{
    TCR_clear();
    s_tcr.type = SRVT_serverType() == SRVT_SIMATIC ? kTypeServerK : kTypeDefault;
    if (g_cfg.debug_level == 1)
        LOG_printStr(0, "Open TCR File: %s\n", path ? path : "");
    if (!path || !path[0])
        return 0;
    // A declared count below the number of entries fills an index: the load starts over from the
    // same heap-2 mark with twice as many slots as the file has entry lines.
    const MU_Mark mark = MU_heap2Mark();
    const int32_t version = s_tcr.version;
    const int32_t type = s_tcr.type;
    uint64_t slots = 0;
    for (int pass = 0; pass < 2; pass++) {
        int64_t lines = 0;
        const int r = loadPass(path, slots, &lines);
        if (r == PASS_NO_HEAP)
            return -1;
        if (r != PASS_FULL)
            return 0;
        TCR_clear();
        s_tcr.version = version;
        s_tcr.type = type;
        MU_setHeap2Mark(mark);
        slots = 2 * static_cast<uint64_t>(lines);
    }
    return 0;
}

int32_t TCR_version() { return s_tcr.version; }
int32_t TCR_type() { return s_tcr.type; }

int32_t TCR_entryCount() { return usable() ? static_cast<int32_t>(s_tcr.byName->keyCount) : 0; }

const TcrEntry* TCR_findByName(const char* name)
{
    if (!usable() || !name)
        return nullptr;
    return static_cast<const TcrEntry*>(HT_find(s_tcr.byName, name));
}

const TcrEntry* TCR_findForPpo(const char* name)
{
    if (!usable() || !name)
        return nullptr;
    const char* expanded = NM_expandName(name);
    if (!expanded)
        expanded = name;
    if (std::strcmp(expanded, name) != 0) {
        if (const auto* named = static_cast<const TcrEntry*>(HT_find(s_tcr.byName, expanded)))
            expanded = named->address;
    }
    if (std::strcmp(expanded, name) != 0) {
        if (const auto* entry = static_cast<const TcrEntry*>(HT_find(s_tcr.byAddress, expanded)))
            return entry;
    }
    return static_cast<const TcrEntry*>(HT_find(s_tcr.byAddress, name));
}

int TCR_nameToAddress(const char* name, char* buffer)
{
    const TcrEntry* entry = TCR_findByName(name);
    if (!entry || !buffer)
        return 0;
    const size_t length = std::strlen(entry->address);
    if (length >= TCR_ADDRESS_SIZE)
        return 0;
    std::memcpy(buffer, entry->address, length + 1);
    return 1;
}

const char* TCR_fieldPtr(const TcrEntry* entry, int32_t n)
{
    if (!entry || !entry->attributes || n < 0)
        return nullptr;
    const char* field = entry->attributes;
    for (int32_t i = 0; i < n; i++) {
        while (*field && *field != ';')
            field++;
        if (!*field)
            return nullptr;
        field++;
    }
    if (field[0] == ' ' && field[1] == ';')
        return nullptr;
    return field;
}

const char* TCR_getField(const TcrEntry* entry, int32_t n) { return fieldCopyOf(entry, n); }

const char* TCR_readPpoRef(const char* text)
{
    if (!text || !STR_startsWith("@PPO_", text))
        return text;
    char name[TCR_FIELD_SIZE];
    if (!refName(text, name, sizeof name))
        return nullptr;
    const TcrEntry* entry = TCR_findByName(name);
    return PPO_getValue(entry ? entry->address : name);
}

const char* TCR_resolvePpoRef(const char* text)
{
    if (!text || !STR_startsWith("@PPO_", text))
        return text;
    const char* value = TCR_readPpoRef(text);
    if (!value)
        return nullptr;
    char name[TCR_FIELD_SIZE];
    if (!refName(text, name, sizeof name))
        return value;
    const TcrEntry* entry = TCR_findByName(name);
    if (!entry && usable())
        entry = static_cast<const TcrEntry*>(HT_find(s_tcr.byAddress, name));
    if (!entry)
        return value;
    char tag[TCR_FIELD_SIZE];
    entryTag(entry, tag, sizeof tag);
    return VAL_convertEntry(tag, value, 0);
}

void TCR_registerLimitPPOs(const TcrEntry* entry)
{
    if (s_tcr.registering || !entry)
        return;
    s_tcr.registering = 1;
    for (int32_t n = 0; n < 2; n++) {
        const char* field = fieldCopyOf(entry, n);
        char name[TCR_FIELD_SIZE];
        if (field && STR_startsWith("@PPO_", field) && refName(field, name, sizeof name) && name[0])
            PPO_register(name);
    }
    s_tcr.registering = 0;
}

const char* TCR_minText(const TcrEntry* entry) { return limitText(entry, 0); }
const char* TCR_maxText(const TcrEntry* entry) { return limitText(entry, 1); }

void TCR_testReset()
{
    TCR_clear();
    s_tcr.registering = 0;
    s_tcr.openCount = 0;
    s_tcr.nextField = 0;
}

int32_t TCR_testOpenCount() { return s_tcr.openCount; }
