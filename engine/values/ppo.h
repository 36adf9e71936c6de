// Process values (PPO_): the controller's variables that pages show or write, and the local value
// server that stands in for a controller.
//
// Every page element that names a process value registers it while the page is read; the list of
// registered names (heap 1, with a name index) holds the last received value text of each. The
// main loop polls the controller for all of them once per engine cycle (PPO_refresh); writes go to
// the controller at once. The connection mode chooses the source: 0 local values, 1 the remote
// controller, 2 local values with remote writes as fallback. Engine thread only.
#pragma once

#include <cstdint>

struct TcrEntry;

#define PPO_VALUE_SIZE 256
#define PPO_ORDER_SIZE 16384 // the order text (and the last one sent)
#define PPO_ORDER_LIMIT 16373

// One registered process value (heap 1; freed only by rewinding heap 1).
struct PpoEntry {
    char* name;              // the controller address text when a symbol maps it, else the page's name
    char value[PPO_VALUE_SIZE]; // the last received value text; starts empty
    const TcrEntry* symbol;  // the symbol-file entry the name came from, or null
};

// A node of the value list, in registration order.
struct PpoNode {
    PpoEntry* entry;
    PpoNode* next;
};

// --- The value list ---

// The first node of the value list, or null.
const PpoNode* PPO_listHead();
// Number of process values registered.
int32_t PPO_count();
// The entry of a name (exact), or null.
PpoEntry* PPO_find(const char* name);
// Appends a new entry: 1 added, 0 already present or failed.
int PPO_add(const char* name, const TcrEntry* symbol);
// Registers a process value for polling. The name used (the symbol's address text when the symbol
// file knows the name), or null for an empty name.
const char* PPO_register(const char* name);
// The page reader's registration of a name in a buffer: with convertOnly set (and the page not yet
// drawn) the symbol name is only replaced by its address text; otherwise the name is registered and
// the buffer rewritten with the name used. 0.
int PPO_registerName(char* buffer, int32_t convertOnly);
// Names added since the last reset (read by the text-field loader).
int32_t PPO_addedCount();
void PPO_resetAddedCount();
// The dialog layer: keeps the list length when a dialog opens, and cuts the list back to it when
// the dialog closes (its names leave the index too).
void PPO_saveListLength();
void PPO_truncateList();
// Heap 1 was rewound (MU_setHeapPosition) by a reader that may have registered names since its
// mark: the entries above the heap's position are dropped and the index is built again (or dropped
// when it lies above too). Also detected by the list itself while nothing was allocated since.
void PPO_heapRewound();
// Empties the value list and forgets its index, the updated flag and the last-sent text.
void PPO_clearList();
// Drops the cached order text (the next refresh sends the order again).
void PPO_dropRequestText();

// --- Reading and writing ---

// The name with its indirect parts expanded; when that changed it and the symbol file knows the
// expanded name, the symbol's address text.
const char* PPO_resolveAddress(const char* name);
// Copies the stored value into buffer (256 bytes): 1, or 0 for an unknown name (buffer emptied;
// "Undefined PPO !" reported unless the name contains '@').
int PPO_copyValue(const char* name, char* buffer);
// The value by connection mode into buffer (256 bytes). 1 read, 0 not (buffer empty).
int PPO_readValue(const char* name, char* buffer);
// The value text by connection mode, or null (unknown name in mode 1, reported as PPO_copyValue).
// In modes 0 and 2 the text lives in one of two buffers used alternately.
const char* PPO_getValue(const char* name);
// readVal from the controller in modes 1 and 2; 0 in mode 0.
int PPO_readRemote(const char* name, int32_t size, char* buffer);
// Stores a received value text into entry (at most 255 bytes, converted to UTF-8 unless the
// server's texts are UTF-8) and formats it by its symbol. 1.
int PPO_setValue(const char* valueText, PpoEntry* entry, const char* addressText);
// Writes a value (cut to 255 bytes). 1 written, 0 refused or failed.
int PPO_write(const char* name, const char* value);
// The next PPO_write is of a password value: its value is masked in every log line.
void PPO_setSecretWrite(int32_t on);
int32_t PPO_secretWrite();

// --- Polling ---

// True when the container "CV_SkipPPORefresh" holds exactly "1".
int PPO_isRefreshSkipped();
// One refresh of the registered values (once per engine cycle). 1 success, 0 failure.
int PPO_refresh(int32_t forceFull);
// One refresh of all values with the full order when forceFull is set. 1 success, 0 failure.
int PPO_update(int32_t forceFull, int32_t periodMs);
// 1 when no value is registered or the last refresh succeeded.
int PPO_isUpdated();
// The count of consecutive failed value refreshes ("CV_ConcecutivUpdatePPOCGIErrorsCount"; the
// request layer's counter, comm/cgi.h CGI_errorCount).
uint32_t PPO_failureCount();
void PPO_setFailureCount(uint32_t count);
// The order text of the last update ("<client id>+dummy+<period>+names"), "" before the first.
const char* PPO_orderText();
// The client id of the order text ("%3.3d%3.3d%3.3d%3.3d_%3.3d").
const char* PPO_listName();

// Tests: the refresh counter, the force-full flag and the saved dialog length back to their start.
void PPO_testReset();

// --- Local value server ---

// Initialises the simulated values (once per process).
void PPO_initLocalValues();
// Forgets the local value list.
void PPO_resetLocalList();
// The local value of a name: the list's value, else the built-in value. The text lives in one of
// two buffers used alternately, so the previous answer stays valid for one more call.
const char* PPO_readLocal(const char* name);
// The built-in value of a name into buffer (256 bytes): 0 for a built-in name, 1 for a list value
// (found, or created with "0").
int PPO_getBuiltinValue(char* buffer, const char* name);
// Writes the text of the write buffer (PPO_write's value) to a local value: 1 stored in the list,
// 0 for a built-in name (or when heap 2 is exhausted).
int PPO_writeLocal(const char* name);
// One step of the simulated values (once per poll).
void PPO_simulationTick();
// The list value of a name (compared without case), or null.
const char* PPO_findLocal(const char* name);
// Appends a list value (cut to 255 bytes). 1, or 0 when heap 2 is exhausted.
int PPO_addLocal(const char* name, const char* value);
