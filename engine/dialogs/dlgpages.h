// The program's own files (DLG_): the built-in dialog pages and any embedded project files, written at
// build time by tools/builtin-pages into one generated source of corvane_core. Read-only data; any
// thread.
#pragma once

#include <cstdint>

struct DLG_BuiltinFile {
    const char* name;           // file name, '/' between folders
    const unsigned char* bytes; // the file's bytes
    uint32_t size;
};

// The files, in the generator's order; DLG_builtinFileCount entries.
extern const DLG_BuiltinFile DLG_builtinFiles[];
extern const int32_t DLG_builtinFileCount;

// The file of that name (compared without case), or null.
const DLG_BuiltinFile* DLG_findBuiltinFile(const char* name);
