// Symbol file (TCR_): the project's map from symbolic value names to controller addresses.
//
// The start page names the file (applet parameter "InitPPOASCIIName"); TCR_loadFile reads it once per
// start page into entries and two hash indexes on heap 2 (by name and by address), and the engine's
// Clear All forgets it with TCR_clear. Each entry carries the variable's attributes as one text of
// ';'-separated fields: 0 lower limit, 1 upper limit (a number or "@PPO_" and a variable name),
// 2 value format tag, 3 unit, 5/6 gain and offset and 7/8 the raw entry limits (files of VERSION 4
// or more; 13/14 and 15/16 when the file's TYPE is 22). The process values (engine/values/ppo)
// register and poll the addresses, the value formats and entry checks (engine/values/val) scale,
// format and check by the attributes. While no symbol file is in use every lookup answers none.
// Engine thread only.
#pragma once

#include <cstdint>

// Size of the buffers of TCR_getField.
#define TCR_FIELD_SIZE 256
// Size of the buffer of TCR_nameToAddress (a process value's name).
#define TCR_ADDRESS_SIZE 256
// Longest line of a symbol file (1023 bytes and a NUL).
#define TCR_LINE_SIZE 1024

// One symbol-file entry (heap 2).
struct TcrEntry {
    char* name;       // the symbolic name used by pages
    char* address;    // the controller address sent on the wire (the same text as name when equal)
    char* attributes; // the rest of the line: fields separated by ';' (empty when there is none)
};

// Forgets the loaded file (its entries stay on heap 2 until that is cleared) and clears the
// symbol-file-in-use flag.
void TCR_clear();
// 1 while a symbol file is in use (its file was opened and both indexes made), else 0.
int TCR_convertsNames();

// Loads a symbol file. 0 (also when the path is empty or the file cannot be opened, both of which
// leave the flag clear); -1 when the line buffer or an index cannot be made on heap 2. Entries read
// before a failure stay in use.
int TCR_loadFile(const char* path);

// The file's VERSION (0 when it has none) and TYPE (1, or 22 by default for the server type k).
int32_t TCR_version();
int32_t TCR_type();
// Entries in the name index.
int32_t TCR_entryCount();

// The entry of a symbolic name (name index), or null.
const TcrEntry* TCR_findByName(const char* name);
// The entry of a process value's name: the name is expanded (NM_expandName); an expanded name that the
// name index knows stands for its address; an expanded name that differs from the name is looked up
// in the address index, else the name itself is. The entry, or null.
const TcrEntry* TCR_findForPpo(const char* name);
// Copies the address of a symbolic name into buffer (TCR_ADDRESS_SIZE bytes). 1 copied, 0 when the
// name is unknown, no symbol file is in use or the address does not fit.
int TCR_nameToAddress(const char* name, char* buffer);

// A view into the entry's attributes starting after the n-th ';' (empty fields count); null when
// there are fewer separators or the field is a blank followed by ';'.
const char* TCR_fieldPtr(const TcrEntry* entry, int32_t n);
// A copy of field n in one of 5 rotating TCR_FIELD_SIZE-byte buffers, counting runs of ';' as one
// separator; null when there is no such field or it is a single blank.
const char* TCR_getField(const TcrEntry* entry, int32_t n);

// For a text beginning "@PPO_": the current value (PPO_getValue) of the variable named after it (by
// its address when the name index knows it), or null when it has none. Other texts come back
// unchanged.
const char* TCR_readPpoRef(const char* text);
// TCR_readPpoRef with the value turned into its raw form by the referenced variable's own entry
// (VAL_convertEntry with its tag) when it has one.
const char* TCR_resolvePpoRef(const char* text);
// Registers for polling (PPO_register) the variables that fields 0 and 1 name by "@PPO_". A call
// made while one is running returns at once.
void TCR_registerLimitPPOs(const TcrEntry* entry);
// The lower (upper) limit of the entry for display: the referenced variable's current value for an
// "@PPO_" field, else a copy of the literal formatted with the entry's tag. Null when there is none.
const char* TCR_minText(const TcrEntry* entry);
const char* TCR_maxText(const TcrEntry* entry);

// Tests: forgets everything, as at program start.
void TCR_testReset();
// Tests: how many times a load has opened a file since the last reset.
int32_t TCR_testOpenCount();
