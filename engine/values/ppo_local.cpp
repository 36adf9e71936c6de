// Process values (PPO_): the local value server, with the built-in simulated values.
#include "engine/values/ppo.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "comm/cgi.h"
#include "comm/srvr.h"
#include "engine/view/load.h"
#include "platform/os.h"
#include "runtime/cfg_keys.h"
#include "runtime/log.h"
#include "runtime/mem.h"
#include "runtime/str.h"
#include "shell/net.h"

namespace {

// One local value (heap 2).
struct LocalPpo {
    // The name is a separate heap 2 copy, so a caller's name buffer may change after PPO_addLocal;
    // the value sits inside the node and can be overwritten in place.
    char* name;
    char value[PPO_VALUE_SIZE];
    LocalPpo* next;
};

// Head, tail and generation belong together: the pointers may be followed only after checkHeap has
// compared s_heap2Generation with the heap's current generation.
LocalPpo* s_head;
LocalPpo* s_tail;
int32_t s_count;
uint32_t s_heap2Generation;

uint32_t s_nRefresh;
int32_t s_fillLevel;
int32_t s_nCounter;
uint32_t s_counter;
// Values of Sin40 to Sin42 and DB40 to DB42; the last digit of the name is the index here. The
// same start values are set again in PPO_initLocalValues.
double s_sin[3] = {0.0, 5.0, 10.0};
char s_price[64];
char s_welcome[64];
char s_fileContent[256];
char s_remotePath[256];
int32_t s_startStop;
int32_t s_freeSpace;

char s_answers[2][PPO_VALUE_SIZE];
int s_nextAnswer;

bool equalsNoCase(const char* a, const char* b)
{
    return STR_equalsFn(a, b, STR_charEqualNoCase) != 0;
}

// Heap 2 is cleared with every project: a list made before that is gone.
void checkHeap()
{
    // The nodes' memory went with the old heap contents, so the pointers are dropped without
    // walking the list. The empty list then belongs to the new generation.
    const uint32_t g = MU_heapGeneration(2);
    if (g != s_heap2Generation) {
        s_head = nullptr;
        s_tail = nullptr;
        s_count = 0;
        s_heap2Generation = g;
    }
}

LocalPpo* findEntry(const char* name)
{
    checkHeap();
    // The first match wins. PPO_addLocal appends without looking for duplicates, so its callers
    // here search first; a second entry of the same name would never be found.
    for (LocalPpo* p = s_head; p; p = p->next)
        if (equalsNoCase(p->name, name))
            return p;
    return nullptr;
}

int32_t decimal(const char* text)
{
    return STR_toIntSat(text ? text : "");
}

} // namespace

void PPO_initLocalValues()
{
    s_nRefresh = 0;
    s_fillLevel = 0;
    s_nCounter = 0;
    s_counter = 0;
    s_sin[0] = 0.0;
    s_sin[1] = 5.0;
    s_sin[2] = 10.0;
    s_price[0] = '\0';
    s_welcome[0] = '\0';
    s_fileContent[0] = '\0';
    s_remotePath[0] = '\0';
    s_startStop = 0;
    s_freeSpace = 0;
}

void PPO_resetLocalList()
{
    // Nothing is freed, as the nodes stay in heap 2 until it is cleared. The tail must go with the
    // head, or the next append would link its node behind a forgotten one. Taking over the current
    // generation makes the following checkHeap find nothing to do.
    s_head = nullptr;
    s_tail = nullptr;
    s_count = 0;
    s_heap2Generation = MU_heapGeneration(2);
}

const char* PPO_findLocal(const char* name)
{
    if (!name)
        return nullptr;
    const LocalPpo* p = findEntry(name);
    return p ? p->value : nullptr;
}

int PPO_addLocal(const char* name, const char* value)
{
    if (!name)
        return 0;
    // Must come before s_tail is used: after a project change it would still point into the
    // cleared heap.
    checkHeap();
    LocalPpo* p = static_cast<LocalPpo*>(MU_allocHeap2(sizeof(LocalPpo)));
    const size_t n = std::strlen(name) + 1;
    char* copy = static_cast<char*>(MU_allocHeap2(n));
    // The node is linked only once both allocations have succeeded, so a failure leaves the list
    // as it was.
    if (!p || !copy)
        return 0;
    std::memcpy(copy, name, n);
    p->name = copy;
    STR_copyMax(value ? value : "", PPO_VALUE_SIZE, p->value);
    p->next = nullptr;
    if (s_tail)
        s_tail->next = p;
    else
        s_head = p;
    s_tail = p;
    s_count++;
    // The value is masked while PPO_secretWrite is set, because a password written to a new name
    // passes through here.
    if (g_cfg.debug_level > 1) {
        LOG_printStr(0, "Add PPO \"%s\" = ", name);
        LOG_printStr(0, "\"%s\"\n", PPO_secretWrite() ? "***" : p->value);
    }
    return 1;
}

int PPO_getBuiltinValue(char* buffer, const char* name)
{
    buffer[0] = '\0';
    // Built-in names are compared with case, list names without: "price" is not the built-in
    // "Price" and ends up as a list value.
    auto is = [name](const char* n) { return std::strcmp(name, n) == 0; };
    if (is("Price")) {
        STR_copyMax(s_price, PPO_VALUE_SIZE, buffer);
    } else if (is("R0.DateTime") || is("timestamp")) {
        std::snprintf(buffer, PPO_VALUE_SIZE, "%lld", static_cast<long long>(POS_timeNow()));
    } else if (is("PPO_StartStop")) {
        std::snprintf(buffer, PPO_VALUE_SIZE, "%d", static_cast<int>(s_startStop));
    } else if (is("Sin40") || is("Sin41") || is("Sin42")) {
        // Refresh count and value in one text: before the first tick "Sin41" takes index '1' - '0'
        // = 1 and gives "0,5.000000". The DB4x names give the bare value, here "5".
        std::snprintf(buffer, PPO_VALUE_SIZE, "%u,%f", static_cast<unsigned>(s_nRefresh), s_sin[name[4] - '0']);
    } else if (is("DB40") || is("DB41") || is("DB42")) {
        std::snprintf(buffer, PPO_VALUE_SIZE, "%G", s_sin[name[3] - '0']);
    } else if (is("Welcome")) {
        STR_copyMax(s_welcome, PPO_VALUE_SIZE, buffer);
    } else if (is("FileContent")) {
        STR_copyMax(s_fileContent, PPO_VALUE_SIZE, buffer);
    } else if (is("nRefresh")) {
        std::snprintf(buffer, PPO_VALUE_SIZE, "%u", static_cast<unsigned>(s_nRefresh));
    } else if (is("nCounterPPO")) {
        std::snprintf(buffer, PPO_VALUE_SIZE, "%d", static_cast<int>(s_nCounter));
    } else if (is("counterPPO")) {
        std::snprintf(buffer, PPO_VALUE_SIZE, "%u", static_cast<unsigned>(s_counter));
    } else if (is("FillLevel")) {
        std::snprintf(buffer, PPO_VALUE_SIZE, "%u", static_cast<unsigned>(s_fillLevel));
    } else if (is("@GV.PLC_SYS_TICK_CNT") || is("SYS_TICK_CNT")) {
        std::snprintf(buffer, PPO_VALUE_SIZE, "%u", static_cast<unsigned>(POS_ticks()));
    } else if (is("FD.FreeSpace")) {
        std::snprintf(buffer, PPO_VALUE_SIZE, "%d", static_cast<int>(s_freeSpace));
    } else if (is("Heap")) {
        char line[PPO_VALUE_SIZE];
        std::snprintf(buffer, PPO_VALUE_SIZE, "%s.teq", NET_getClientId());
        for (int n = 1; n <= 3; n++) {
            const unsigned long used = static_cast<unsigned long>(MU_heapUsed(n));
            std::snprintf(line, sizeof line, "\r\nHeap%d: %lu bytes, (%lu)", n, used, used / 8);
            STR_appendMax(buffer, line, PPO_VALUE_SIZE);
        }
    } else if (is("RemotePath")) {
        STR_copyMax(s_remotePath, PPO_VALUE_SIZE, buffer);
    } else if (is("RemoteIPAddr")) {
        STR_copyMax(SRVR_ServerAddressText(), PPO_VALUE_SIZE, buffer);
    } else if (is("UseRemoteServer")) {
        std::snprintf(buffer, PPO_VALUE_SIZE, "%d", static_cast<int>(SRVR_GetConnectionMode()));
    } else {
        const LocalPpo* p = findEntry(name);
        // Reading an unknown name has a side effect: it creates the entry with "0", so later reads
        // and writes find it in the list.
        if (p) {
            STR_copyMax(p->value, PPO_VALUE_SIZE, buffer);
        } else {
            PPO_addLocal(name, "0"); // heap exhaustion: "0" all the same, not stored
            STR_copyMax("0", PPO_VALUE_SIZE, buffer);
        }
        return 1;
    }
    return 0;
}

const char* PPO_readLocal(const char* name)
{
    // The buffer is switched on each call, even for a null name. A caller can compare two answers,
    // but a third call overwrites the first.
    char* out = s_answers[s_nextAnswer];
    s_nextAnswer ^= 1;
    out[0] = '\0';
    if (!name)
        return out;
    // The list comes before the built-in values. A write to a built-in name that PPO_writeLocal
    // does not handle, such as "Sin40", is stored in the list and from then on hides the simulated
    // value here, while PPO_getBuiltinValue still returns the simulated one.
    const LocalPpo* p = findEntry(name);
    if (p)
        STR_copyMax(p->value, PPO_VALUE_SIZE, out);
    else
        PPO_getBuiltinValue(out, name);
    return out;
}

int PPO_writeLocal(const char* name)
{
    if (!name)
        return 0;
    // The value is not a parameter: the caller must have put it into the CGI value buffer before
    // this call.
    const char* value = CGI_valueBuffer();
    auto is = [name](const char* n) { return std::strcmp(name, n) == 0; };
    if (is("Price")) {
        STR_copyMax(value, sizeof s_price, s_price);
    } else if (is("Welcome")) {
        STR_copyMax(value, sizeof s_welcome, s_welcome);
    } else if (is("FileContent")) {
        STR_copyMax(value, sizeof s_fileContent, s_fileContent);
    } else if (is("RemotePath")) {
        STR_copyMax(value, sizeof s_remotePath, s_remotePath);
    } else if (is("PPO_StartStop")) {
        s_startStop = decimal(value);
    } else if (is("RemoteIPAddr")) {
        SRVR_SetServer(value);
    } else if (is("UseRemoteServer")) {
        const int32_t mode = decimal(value);
        // The text must start with a digit, so an empty or non-numeric value leaves the connection
        // mode alone instead of being taken for mode 0.
        if (mode >= 0 && (value[0] >= '0' && value[0] <= '9'))
            SRVR_SetConnectionMode(mode);
    } else if (is("VM_loadHtmlFile")) {
        // The URL gets its own copy, which keeps it apart from the shared value buffer while the
        // page loads.
        char url[PPO_VALUE_SIZE];
        STR_copyMax(value, sizeof url, url);
        VM_loadHtmlFile(url);
    } else if (is("nRefresh")) {
        s_nRefresh = static_cast<uint32_t>(decimal(value));
    } else if (is("nCounterPPO")) {
        s_nCounter = decimal(value);
    } else if (is("counterPPO")) {
        s_counter = static_cast<uint32_t>(decimal(value));
    } else if (is("FillLevel")) {
        s_fillLevel = decimal(value);
    } else {
        LocalPpo* p = findEntry(name);
        if (p) {
            STR_copyMax(value, PPO_VALUE_SIZE, p->value);
            return 1;
        }
        return PPO_addLocal(name, value);
    }
    // 0 here means that a built-in name was handled, not that the write failed.
    return 0;
}

void PPO_simulationTick()
{
    s_nRefresh++;
    // Runs from 0 to 99 and wraps; a larger written value, say 500, also falls back to 0 at the
    // next tick. s_nCounter below runs to 100 inclusive.
    if (++s_fillLevel > 99)
        s_fillLevel = 0;
    if (++s_nCounter > 100)
        s_nCounter = 0;
    // The counter serves as an angle in degrees, 10 per tick. After 9 ticks from 0 it is 90, so x
    // is about 1.571 and the three values are about 0, 80 and 89.6. They swing within -30 to 30,
    // -20 to 80 and 15 to 95; the third runs 30 degrees ahead of the second.
    s_counter += 10;
    const double x = s_counter * 3.141592653 / 180.0;
    s_sin[0] = 30.0 * std::cos(x);
    s_sin[1] = 50.0 * std::sin(x) + 30.0;
    s_sin[2] = 40.0 * std::sin(x + 30.0 * 3.141592653 / 180.0) + 55.0;
}
