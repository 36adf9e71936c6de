// Symbol file (TCR_).
#include "engine/values/tcr.h"

// Interim: no symbol file is loaded yet.
void TCR_clear() {}
// Interim: no symbol file is loaded yet.
int TCR_convertsNames() { return 0; }

#include "runtime/log.h"

// Interim: no symbol-file reader yet; the name is only logged and nothing is loaded.
int TCR_loadFile(const char* name)
{
    LOG_printStr(0, "Symbol file %s: not loaded (not available yet)\n", name ? name : "");
    return 0;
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

// Interim: no symbol file is read yet; no name has an entry.
const TcrEntry* TCR_findByName(const char*) { return nullptr; }
// Interim: no symbol file is read yet; no name has an entry.
const TcrEntry* TCR_findForPpo(const char*) { return nullptr; }
// Interim: no symbol file is read yet; no name has an address.
int TCR_nameToAddress(const char*, char*) { return 0; }
// Interim: no symbol file is read yet; entries name no limit values.
void TCR_registerLimitPPOs(const TcrEntry*) {}
