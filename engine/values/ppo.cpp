// Process values (PPO_): the value list, reading and writing by connection mode, and polling.
#include "engine/values/ppo.h"

#include <climits>
#include <cstring>

#include "comm/cgi.h"
#include "comm/ilr.h"
#include "comm/srvr.h"
#include "engine/values/co.h"
#include "engine/values/nm.h"
#include "engine/values/tcr.h"
#include "engine/values/val.h"
#include "engine/view/vm.h"
#include "runtime/cfg_keys.h"
#include "runtime/cp.h"
#include "runtime/err.h"
#include "runtime/ht.h"
#include "runtime/log.h"
#include "runtime/mem.h"
#include "runtime/str.h"
#include "shell/net.h"

namespace {

constexpr uint32_t kIndexSlots = 10000;

// Nodes, entries, names and the index all come from MU_alloc and are not freed one by one. These
// pointers are valid only while heap 1 still holds the memory, so functions that use the list call
// checkHeap first.
PpoNode* s_head;
PpoNode* s_tail;
int32_t s_count;
HashTable* s_index;
int32_t s_indexMadeAt;   // list length when the index was made
size_t s_listEnd;        // heap-1 position after the last entry was made
uint32_t s_heap1Generation;
int32_t s_savedLength;   // the list length when the dialog layer opened
int32_t s_added;
// Counts the refreshes since the last periodic full one or the last failure; PPO_refresh uses it
// to force a full order now and then.
int32_t s_calls;
// Makes the next PPO_refresh order the list even when its text is unchanged. Set by a new
// registration, by a failed refresh and by the periodic count; cleared by a successful refresh.
int32_t s_forceFull;
int32_t s_updated;
int32_t s_secret;
char s_order[PPO_ORDER_SIZE];
// The order text as last ordered. An empty text never equals a newly built one, so emptying it is
// how the list gets ordered again.
char s_lastSent[PPO_ORDER_SIZE];
uint64_t s_lastHash;
int32_t s_cutLogged;
char s_copies[2][PPO_VALUE_SIZE]; // PPO_getValue's local answers, used alternately
int s_nextCopy;

// Drops the pointers without freeing anything, because the memory belongs to the heap.
void forgetList()
{
    s_head = nullptr;
    s_tail = nullptr;
    s_count = 0;
    s_index = nullptr;
    s_indexMadeAt = 0;
    s_savedLength = 0;
    s_listEnd = 0;
}

// The list lives on heap 1: when heap 1 was cleared under it, it is gone; when heap 1 was rewound
// below its end, its last entries are gone.
void checkHeap()
{
    const uint32_t g = MU_heapGeneration(1);
    if (g != s_heap1Generation) {
        forgetList();
        s_heap1Generation = g;
        return;
    }
    // A position below the end of the last entry means that part of the list's memory has been
    // handed back.
    if (s_tail && MU_heapPosition() < s_listEnd)
        PPO_heapRewound();
}

char* heapCopy(const char* text)
{
    const size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(MU_alloc(n));
    if (copy)
        std::memcpy(copy, text, n);
    return copy;
}

// The wire name: the expanded name, or the symbol's address when the expansion changed the name
// and the symbol file knows the expanded name.
const char* wireName(const char* name)
{
    const char* e = NM_expandName(name);
    // NM_expandName returns the same pointer when nothing was replaced, so plain names skip the
    // symbol lookup.
    if (e != name && std::strcmp(e, name) != 0 && TCR_convertsNames()) {
        const TcrEntry* t = TCR_findByName(e);
        if (t && t->address)
            return t->address;
    }
    // The result may lie in one of the rotating buffers of NM_expandName, so callers use or copy
    // it before many more expansions run.
    return e;
}

// Names containing '@' are passed over silently; for the others the error is shown.
void reportUndefined(const char* name)
{
    if (!std::strchr(name, '@'))
        ERR_printf(2001, "Undefined PPO !\n \"%s\"\n", name);
}

// Appends the whole text or nothing: when text and NUL do not fit, out and *length stay as they
// were and the result is 0.
int32_t appendText(char* out, int32_t size, int32_t* length, const char* text)
{
    const size_t n = std::strlen(text);
    if (static_cast<size_t>(*length) + n + 1 > static_cast<size_t>(size))
        return 0;
    std::memcpy(out + *length, text, n + 1);
    *length += static_cast<int32_t>(n);
    return 1;
}

// The CGI path of an update: the order text, OrderValues when it changed (or full), ReadFile.
int updateByCgi(int32_t full, int32_t periodMs)
{
    const char* id = NET_getClientId();
    int32_t length = 0;
    s_order[0] = '\0';
    char period[16];
    LOG_formatInt(period, sizeof period, "%d", periodMs);
    // The text has the form id+dummy+period+name+name: id 7, period 500 and the values A and B
    // give "7+dummy+500+A+B".
    appendText(s_order, sizeof s_order, &length, id);
    appendText(s_order, sizeof s_order, &length, "+dummy+");
    appendText(s_order, sizeof s_order, &length, period);
    appendText(s_order, sizeof s_order, &length, "+");
    int32_t running = length;
    // Every wire name counts for the change test, also those beyond the order text's bound.
    uint64_t hash = 1469598103934665603ull;
    int cut = 0;
    for (const PpoNode* n = s_head; n; n = n->next) {
        const char* name = n->entry->name;
        if (!name || !name[0])
            continue;
        const char* w = wireName(name);
        for (const char* p = w; *p; ++p)
            hash = (hash ^ static_cast<unsigned char>(*p)) * 1099511628211ull;
        // Mixing in the separator keeps lists apart whose names only join up alike, such as "AB",
        // "C" and "A", "BC".
        hash = (hash ^ '+') * 1099511628211ull;
        if (cut)
            continue;
        const int32_t wl = static_cast<int32_t>(std::strlen(w));
        // Once one name does not fit, all later ones are left out too, even shorter ones, so the
        // order text holds the list's names in order up to the cut. The loop itself goes on for
        // the sake of the hash.
        if (running + wl + 1 > PPO_ORDER_LIMIT) {
            cut = 1;
            continue;
        }
        appendText(s_order, sizeof s_order, &length, w);
        appendText(s_order, sizeof s_order, &length, "+");
        running += wl + 1;
    }
    if (cut && !s_cutLogged) {
        s_cutLogged = 1;
        LOG_printStr(0, "Value order text longer than 16373 bytes: later names are ordered in chunks only\n", nullptr);
    }
    if (length > 0 && s_order[length - 1] == '+')
        s_order[--length] = '\0';
    // The hash notices a change among names behind the cut, which leaves the order text itself the
    // same.
    const int changed = std::strcmp(s_order, s_lastSent) != 0 || hash != s_lastHash;
    if (changed) {
        std::memcpy(s_lastSent, s_order, static_cast<size_t>(length) + 1);
        s_lastHash = hash;
    }
    if ((changed || full) && !CGI_orderList(nullptr)) {
        s_lastSent[0] = '\0'; // the controller may not know the list: order it again
        return 0;
    }
    char answer[PPO_VALUE_SIZE];
    return CGI_readValues(nullptr, id, answer);
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// The value list

const PpoNode* PPO_listHead()
{
    checkHeap();
    return s_head;
}

int32_t PPO_count()
{
    checkHeap();
    return s_count;
}

// Searches the index when there is one, otherwise the list itself, which can still have entries
// after its index was dropped. The name must be in the form under which it was registered, an
// address where the symbol file supplied one.
PpoEntry* PPO_find(const char* name)
{
    checkHeap();
    if (!name)
        return nullptr;
    if (s_index)
        return static_cast<PpoEntry*>(HT_find(s_index, name));
    for (PpoNode* n = s_head; n; n = n->next)
        if (std::strcmp(n->entry->name, name) == 0)
            return n->entry;
    return nullptr;
}

// Everything that can fail comes before the entry is linked, so a failure leaves the list as it
// was. A result of 0 also means that the name is already listed.
int PPO_add(const char* name, const TcrEntry* symbol)
{
    if (!name || PPO_find(name))
        return 0;
    PpoEntry* entry = static_cast<PpoEntry*>(MU_alloc(sizeof(PpoEntry)));
    PpoNode* node = static_cast<PpoNode*>(MU_alloc(sizeof(PpoNode)));
    char* copy = heapCopy(name);
    if (!entry || !node || !copy)
        return 0;
    if (!s_index) {
        s_index = HT_create(kIndexSlots, MU_alloc);
        s_indexMadeAt = s_count;
    }
    // The key is the heap copy, which lives as long as the entry, not the caller's text.
    if (!s_index || !HT_add(copy, s_index, entry)) {
        ERR_printf(0, "Failed to add PPO name \"%s\"", name);
        return 0;
    }
    entry->name = copy;
    entry->value[0] = '\0';
    entry->symbol = symbol;
    node->entry = entry;
    node->next = nullptr;
    // Taken after the allocations for the entry and a possible new index, so checkHeap notices a
    // rewind that reaches into any of them.
    s_listEnd = MU_heapPosition();
    if (s_tail)
        s_tail->next = node;
    else
        s_head = node;
    s_tail = node;
    s_count++;
    s_added++;
    SRVR_ResetRequestLogCount();
    return 1;
}

// Lists the value under its symbol address when there is one, otherwise under its own name, and
// returns the list's copy of that name. If the entry could not be added, the name tried is
// returned instead.
const char* PPO_register(const char* name)
{
    if (!name || !name[0])
        return nullptr;
    const TcrEntry* symbol = TCR_convertsNames() ? TCR_findByName(name) : nullptr;
    const char* used = symbol && symbol->address ? symbol->address : name;
    if (symbol)
        TCR_registerLimitPPOs(symbol);
    // Only a name that is new to the list forces a full order; registering it again costs a
    // lookup.
    if (PPO_add(used, symbol))
        s_forceFull = 1;
    const PpoEntry* e = PPO_find(used);
    return e ? e->name : used;
}

// Replaces the name in buffer by the name actually used; the buffer must hold PPO_VALUE_SIZE
// bytes. The result is 0 on every path and says nothing about success.
int PPO_registerName(char* buffer, int32_t convertOnly)
{
    if (!buffer)
        return 0;
    // convertOnly has an effect only until the page is drawn; from then on the name is registered
    // all the same.
    if (convertOnly && VM_view()->pageState != VM_PAGE_DRAWN) {
        char address[PPO_VALUE_SIZE];
        if (TCR_nameToAddress(buffer, address))
            STR_copyMax(address, PPO_VALUE_SIZE, buffer);
        return 0;
    }
    const char* used = PPO_register(buffer);
    if (used && used != buffer && std::strcmp(used, buffer) != 0)
        STR_copyMax(used, PPO_VALUE_SIZE, buffer);
    return 0;
}

int32_t PPO_addedCount() { return s_added; }
void PPO_resetAddedCount() { s_added = 0; }

void PPO_heapRewound()
{
    if (MU_heapGeneration(1) != s_heap1Generation) {
        forgetList();
        s_heap1Generation = MU_heapGeneration(1);
        return;
    }
    if (!s_head)
        return;
    // What lies at or above the first free byte of heap 1 is gone.
    const size_t pos = MU_heapPosition();
    // A one-byte allocation reveals the address of the first free byte, and setting the position
    // back undoes it. When even that byte is not available the limit is unknown, so the whole list
    // is given up.
    const char* limit = static_cast<const char*>(MU_alloc(1));
    MU_setHeapPosition(pos);
    if (!limit) {
        forgetList();
        return;
    }
    auto below = [limit](const void* p) { return static_cast<const char*>(p) < limit; };
    PpoNode* last = nullptr;
    int32_t kept = 0;
    // Later nodes lie at higher addresses, so the first node at or above the limit ends the part
    // that survives.
    for (PpoNode* n = s_head; n && below(n); n = n->next) {
        last = n;
        kept++;
        if (n == s_tail)
            break;
    }
    if (kept == s_count)
        return;
    if (last) {
        last->next = nullptr;
        s_tail = last;
    } else {
        s_head = nullptr;
        s_tail = nullptr;
    }
    s_count = kept;
    s_listEnd = pos;
    // The saved length must not exceed what is left, or a later PPO_truncateList would count
    // entries that are gone.
    if (s_savedLength > kept)
        s_savedLength = kept;
    // The index is usable only if both its header and its slot array lie below the limit.
    if (s_index && (!below(s_index) || !below(s_index->slots))) {
        s_index = nullptr;
    } else if (s_index) {
        // The slots may still refer to lost entries, so the table is emptied and refilled from the
        // nodes that remain.
        std::memset(s_index->slots, 0, sizeof(HashSlot) * s_index->slotCount);
        s_index->keyCount = 0;
        for (PpoNode* n = s_head; n; n = n->next)
            HT_add(n->entry->name, s_index, n->entry);
    }
    if (g_cfg.debug_level > 1)
        LOG_printInt(0, "PPO list cut back to %d names: heap 1 was rewound under it\n", kept);
}

// Sets the mark to which PPO_truncateList returns. There is a single mark, so a second call
// replaces the first.
void PPO_saveListLength()
{
    checkHeap();
    s_savedLength = s_count;
}

void PPO_truncateList()
{
    checkHeap();
    const int32_t keep = s_savedLength < 0 ? 0 : s_savedLength;
    if (keep >= s_count)
        return;
    PpoNode* last = nullptr;
    PpoNode* n = s_head;
    // Finds the last node to keep and the first to drop: with 5 saved and 8 listed, last ends at
    // the fifth node and n at the sixth, and three are dropped.
    for (int32_t i = 0; i < keep && n; i++) {
        last = n;
        n = n->next;
    }
    if (s_index && s_indexMadeAt >= keep) {
        s_index = nullptr; // made for the dialog: it goes with the dialog's heap
    } else if (s_index) {
        // Each dropped name filled a slot that was empty before it came; emptied last-added first,
        // the index is exactly as it was before the dialog. The dropped chain is reversed in place
        // (its nodes are discarded anyway) so that nothing is allocated.
        PpoNode* reversed = nullptr;
        while (n) {
            PpoNode* next = n->next;
            n->next = reversed;
            reversed = n;
            n = next;
        }
        for (PpoNode* r = reversed; r; r = r->next)
            HT_emptySlot(s_index, r->entry->name);
    }
    if (last) {
        last->next = nullptr;
        s_tail = last;
    } else {
        s_head = nullptr;
        s_tail = nullptr;
    }
    s_count = keep;
}

// Taking over the current heap generation keeps the next checkHeap from treating the list as lost
// once more. Emptying the last order text makes the next CGI update order the new list.
void PPO_clearList()
{
    forgetList();
    s_heap1Generation = MU_heapGeneration(1);
    s_updated = 0;
    s_lastSent[0] = '\0';
    s_lastHash = 0;
    s_cutLogged = 0;
    if (g_cfg.debug_level > 1)
        LOG_printStr(0, "Clear PPO list\n", nullptr);
}

// Makes the next CGI update order the list again although its names are unchanged; the entries and
// their values stay.
void PPO_dropRequestText()
{
    s_lastSent[0] = '\0';
    s_lastHash = 0;
}

// ---------------------------------------------------------------------------------------------------
// Reading and writing

const char* PPO_resolveAddress(const char* name)
{
    if (!name)
        return "";
    return wireName(name);
}

int PPO_copyValue(const char* name, char* buffer)
{
    if (!buffer)
        return 0;
    const PpoEntry* e = name ? PPO_find(name) : nullptr;
    if (!e) {
        buffer[0] = '\0';
        if (name)
            reportUndefined(name);
        return 0;
    }
    STR_copyMax(e->value, PPO_VALUE_SIZE, buffer);
    return 1;
}

int PPO_readValue(const char* name, char* buffer)
{
    if (!buffer)
        return 0;
    if (!name) {
        buffer[0] = '\0';
        return 0;
    }
    // In connection mode 1 the answer comes from the polled list under the name as given, and an
    // unlisted name fails. In the other modes the name is expanded and read locally, and the
    // result is 1.
    if (SRVR_GetConnectionMode() == 1)
        return PPO_copyValue(name, buffer);
    const char* address = PPO_resolveAddress(name);
    STR_copyMax(PPO_readLocal(address), PPO_VALUE_SIZE, buffer);
    if (TCR_convertsNames()) {
        const TcrEntry* t = TCR_findForPpo(address);
        if (t)
            VAL_formatTcrValue(t, buffer);
    }
    return 1;
}

// In mode 1 this points straight at the entry's value, which the next update may change. Otherwise
// it is one of two shared buffers, so a third call overwrites the first answer. Null means no name
// or, in mode 1, an unlisted one.
const char* PPO_getValue(const char* name)
{
    if (!name)
        return nullptr;
    if (SRVR_GetConnectionMode() == 1) {
        const PpoEntry* e = PPO_find(name);
        if (!e) {
            reportUndefined(name);
            return nullptr;
        }
        return e->value;
    }
    // Two answers stay valid at a time (a comparison reads both of its sides first).
    char* copy = s_copies[s_nextCopy];
    s_nextCopy ^= 1;
    STR_copyMax(PPO_readLocal(PPO_resolveAddress(name)), PPO_VALUE_SIZE, copy);
    if (TCR_convertsNames()) {
        const TcrEntry* t = TCR_findForPpo(name);
        if (t)
            VAL_formatTcrValue(t, copy);
    }
    return copy;
}

// Mode 0 makes no request and gives an empty text; the other modes ask through CGI.
int PPO_readRemote(const char* name, int32_t size, char* buffer)
{
    if (SRVR_GetConnectionMode() == 0) {
        if (buffer && size > 0)
            buffer[0] = '\0';
        return 0;
    }
    return CGI_readVal(nullptr, size, name, buffer);
}

int PPO_setValue(const char* valueText, PpoEntry* entry, const char* addressText)
{
    // No entry means there is nothing to store, which counts as done.
    if (!entry)
        return 1;
    STR_copyMax(valueText ? valueText : "", PPO_VALUE_SIZE, entry->value);
    // Conversion is needed only when the CGI text is not UTF-8 already, the protocol is not XML
    // and code page conversion is on. It comes before the formatting, which works on the converted
    // text.
    if (!CGI_encodingUtf8() && ILR_protocol() != ILR_PROTOCOL_XML && CP_enabled())
        CP_toUtf8(entry->value, entry->value);
    const TcrEntry* symbol = entry->symbol;
    if (symbol) {
        // An indirect name can stand for another process value by now, so the symbol of the
        // expanded name takes precedence over the one stored at registration.
        const char* e = NM_expandName(entry->name);
        if (e != entry->name && std::strcmp(e, entry->name) != 0) {
            const TcrEntry* t = TCR_findByName(e);
            if (t)
                symbol = t;
        }
        VAL_formatTcrValue(symbol, entry->value);
    } else if (addressText) {
        const TcrEntry* t = TCR_findForPpo(addressText);
        if (t)
            VAL_formatTcrValue(t, entry->value);
    }
    return 1;
}

// Holds for one write: PPO_write sets it back to 0 on each of its returns, also when the value is
// refused.
void PPO_setSecretWrite(int32_t on) { s_secret = on ? 1 : 0; }
int32_t PPO_secretWrite() { return s_secret; }

int PPO_write(const char* name, const char* value)
{
    if (!name) {
        s_secret = 0;
        return 0;
    }
    char* buffer = CGI_valueBuffer();
    // CGI_writeVal and PPO_writeLocal are not given the value; it has to be in this shared buffer
    // before they are called.
    STR_copyMax(value ? value : "", PPO_VALUE_SIZE, buffer);
    int32_t ok = 1;
    // The check gets the buffer itself and can refuse through ok; then nothing is written and the
    // result is 0.
    VAL_checkPpoEntry(name, buffer, &ok);
    int result = 0;
    if (ok) {
        switch (SRVR_GetConnectionMode()) {
        case 1:
            result = CGI_writeVal(nullptr, PPO_VALUE_SIZE, name);
            if (!result)
                ERR_printf(0, "SL: Failed to write on PPO !\n \"%s\"\n", name);
            // Runs after a failed write as well.
            if (CO_updateAfterPpoWrite())
                VM_view()->wakeRequest = 1;
            break;
        case 2:
            result = 1;
            // Mode 2 tries the local value first and sends the write through CGI only when that
            // answers 0.
            if (PPO_writeLocal(name) == 0)
                result = CGI_writeVal(nullptr, PPO_VALUE_SIZE, name);
            break;
        default:
            // The local write's own answer is not used here, so this mode reports success in any
            // case.
            PPO_writeLocal(PPO_resolveAddress(name));
            result = 1;
            break;
        }
    }
    s_secret = 0;
    return result;
}

// ---------------------------------------------------------------------------------------------------
// Polling

int PPO_isRefreshSkipped()
{
    // Any value other than exactly "1", or no value, leaves polling on.
    const char* v = CO_getValue("CV_SkipPPORefresh");
    return v && std::strcmp(v, "1") == 0;
}

int PPO_refresh(int32_t forceFull)
{
    if (SRVR_GetConnectionMode() != 1) {
        PPO_simulationTick();
        s_updated = 1;
        return 1;
    }
    // A skipped refresh returns 0 like a failed one, but changes neither the call count nor the
    // updated mark.
    if (PPO_isRefreshSkipped())
        return 0;
    const int32_t c = s_calls;
    s_calls = c + 1;
    // c is the count before this call, so the first 20 calls see 0 to 19 and the twenty-first
    // forces a full order and restarts the count.
    if (c >= 20) {
        s_calls = 0;
        s_forceFull = 1;
    }
    const int32_t full = forceFull || s_forceFull;
    const int ok = PPO_update(full, VM_view()->pollPeriod);
    if (ok) {
        s_forceFull = 0;
    } else {
        // After a failure the next refresh orders the whole list, and the count starts over from
        // there.
        s_calls = 0;
        s_forceFull = 1;
    }
    return ok;
}

int PPO_update(int32_t forceFull, int32_t periodMs)
{
    checkHeap();
    // An empty list is up to date without any request, and the error count is left alone.
    if (s_count == 0) {
        s_updated = 1;
        return 1;
    }
    CGI_raiseBusy();
    // Cleared first so that the HTTP code reported below belongs to this attempt and not to an
    // earlier request.
    SRVR_SharedResponse()->status = 0;
    int ok = ILR_protocol() == ILR_PROTOCOL_XML ? ILR_readValues() : updateByCgi(forceFull, periodMs);
    CGI_lowerBusy();
    if (ok) {
        CGI_setErrorCount(0);
        s_updated = 1;
        return 1;
    }
    const int32_t failures = CGI_errorCount() + 1;
    CGI_setErrorCount(failures);
    s_updated = 0;
    // Below the limit the old values stay in place and no error is shown here. With a limit of 3
    // the first two failures in a row pass this way, and the third overwrites all values. One
    // success sets the count back to 0.
    if (failures < static_cast<int32_t>(CGI_failLimit()))
        return 0;
    for (PpoNode* n = s_head; n; n = n->next)
        STR_copyMax("Not available", PPO_VALUE_SIZE, n->entry->value);
    const int32_t code = SRVR_SharedResponse()->status;
    if (code)
        ERR_printInt("Failed to update PPOs!\n HTTP code: %d\n", code);
    else
        ERR_printf(0, "Failed to update PPOs!\n", nullptr);
    return 0;
}

int PPO_isUpdated()
{
    // The heap is checked first because a cleared heap empties the list, and an empty list counts
    // as updated.
    checkHeap();
    return s_count == 0 || s_updated;
}

uint32_t PPO_failureCount()
{
    return static_cast<uint32_t>(CGI_errorCount());
}

void PPO_setFailureCount(uint32_t count)
{
    // The error count is kept as a signed number, so larger values are held at INT32_MAX instead
    // of turning negative.
    CGI_setErrorCount(count > INT32_MAX ? INT32_MAX : static_cast<int32_t>(count));
}

const char* PPO_orderText()
{
    return s_order;
}

const char* PPO_listName()
{
    return NET_getClientId();
}

void PPO_testReset()
{
    s_calls = 0;
    s_forceFull = 0;
    s_savedLength = 0;
    s_secret = 0;
    PPO_clearList();
}
