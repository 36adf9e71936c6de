// Symbol file (TCR_).
#pragma once

#include <cstdint>

// Drops the symbol-file tables and clears the symbol-file-in-use flag.
void TCR_clear();
// 1 while a symbol file is loaded and the start page has symbol-name conversion on.
int TCR_convertsNames();

// Loads the symbol file named by the start page ("InitPPOASCIIName"). 1 loaded, 0 not.
int TCR_loadFile(const char* name);

// One symbol-file entry (heap 2).
struct TcrEntry {
    char* name;       // the symbolic name used by pages
    char* address;    // the controller address sent on the wire
    char* attributes; // the rest of the line: fields separated by ';'
};

// A view into the entry's attributes starting after the n-th ';' (empty fields count); null when
// there are fewer separators or the field is a blank followed by ';'.
const char* TCR_fieldPtr(const TcrEntry* entry, int32_t n);

// The entry of a symbolic name (name index), or null.
const TcrEntry* TCR_findByName(const char* name);
// The entry of a process value name: the expanded name through the name index to its address,
// then the address index; or null.
const TcrEntry* TCR_findForPpo(const char* name);
// Copies the address text of a symbolic name into buffer (256 bytes): 1, or 0 (unknown name or no
// symbol file).
int TCR_nameToAddress(const char* name, char* buffer);
// Registers for polling the process values that the entry's limit fields name ("@PPO_").
void TCR_registerLimitPPOs(const TcrEntry* entry);
