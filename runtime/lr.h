// Language resources (LR_): the table of the current language's texts on the language-resource heap.
//
// A page selects its language by naming a CSV file; each line holds a key and a text. The table is
// a hash table of KeyValueEntry records, made on the first add and dropped as a whole with the
// heap (every load, and the engine's Clear All). Two keys are read by the engine itself:
// "LANG_SYMB" (the language symbol) and "PM_AM" (the date/time format number). Engine thread only.
#pragma once

#include <cstdint>

#include "runtime/ht.h"

#define LR_TABLE_SLOTS 20000
#define LR_LINE_SIZE 8192

// Forgets the language table and its line buffer (their memory goes with the heap's reset).
void LR_resetTable();
// Loads a language file (read as text through the stream layer): 0 loaded, -1 file not found,
// -2 out of memory. The table before is gone in every case.
int32_t LR_loadCsv(const char* path);
// Adds (or replaces) the text of a key: 0, or -2 when the entry or the table could not be made or
// the add failed.
int32_t LR_add(const char* text, const char* key);
// After a load: "LANG_SYMB" "EN" becomes "DE", "FR" or "ES" for exactly the paths "de.csv",
// "fr.csv" and "es.csv".
void LR_setLangSymbol(const char* path);
// The table (null while there is none or the heap has been given up).
HashTable* LR_table();
// The text of a key, or null.
const char* LR_findText(const char* key);
