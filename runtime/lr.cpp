// Language resources (LR_).
#include "runtime/lr.h"

#include <cstdint>
#include <cstring>

#include "comm/html.h"
#include "engine/view/vm.h"
#include "runtime/cfg_keys.h"
#include "runtime/err.h"
#include "runtime/fs.h"
#include "runtime/lf.h"
#include "runtime/log.h"
#include "runtime/mem.h"
#include "runtime/str.h"

namespace {

// The language-resource heap packs 4-byte units; the table's records hold pointers and want 8-byte
// alignment, so they are placed on the next boundary inside a block 4 bytes larger.
void* allocAligned(size_t size)
{
    auto* p = static_cast<unsigned char*>(LR_alloc(size + 4));
    if (!p)
        return nullptr;
    return (reinterpret_cast<uintptr_t>(p) & 7) ? p + 4 : p;
}

HashTable* s_table = nullptr;
char* s_line = nullptr;

// The separator of a line: the first ';', else the first TAB, else the first ','.
char* findSeparator(char* line)
{
    char* p = std::strchr(line, ';');
    if (!p)
        p = std::strchr(line, '\t');
    if (!p)
        p = std::strchr(line, ',');
    return p;
}

} // namespace

void LR_resetTable()
{
    s_table = nullptr;
    s_line = nullptr;
}

HashTable* LR_table()
{
    return LR_heapValid() ? s_table : nullptr;
}

const char* LR_findText(const char* key)
{
    HashTable* table = LR_table();
    if (!table || !key)
        return nullptr;
    const KeyValueEntry* entry = static_cast<const KeyValueEntry*>(HT_find(table, key));
    return entry ? entry->value : nullptr;
}

int32_t LR_add(const char* text, const char* key)
{
    if (!text || !key)
        return -2;
    KeyValueEntry* entry =
        TXT_newKeyValue(static_cast<int32_t>(std::strlen(text)), LR_alloc, key, -1, text);
    if (!entry)
        return -2;
    // The allocation may have reset a given-up heap, which forgets the table: made again here.
    if (!s_table) {
        s_table = HT_create(LR_TABLE_SLOTS, allocAligned);
        if (!s_table)
            return -2;
    }
    if (!HT_add(key, s_table, entry)) {
        ERR_printf(0, "Failed to add HTML-Tag \"%s\" in LR", key);
        return -2;
    }
    return 0;
}

void LR_setLangSymbol(const char* path)
{
    if (!path || std::strcmp(path, "en.csv") == 0)
        return;
    const char* symbol = LR_findText("LANG_SYMB");
    if (!symbol || std::strcmp(symbol, "EN") != 0)
        return;
    static const char* const kFiles[][2] = {{"de.csv", "DE"}, {"fr.csv", "FR"}, {"es.csv", "ES"}};
    for (const auto& f : kFiles) {
        if (std::strcmp(path, f[0]) == 0) {
            LR_add(f[1], "LANG_SYMB");
            return;
        }
    }
}

int32_t LR_loadCsv(const char* path)
{
    LR_resetHeap();
    if ((g_cfg.debug_level & 0xFF) == 1)
        LOG_printStr(0, "Open CSV File: %s\n", path ? path : "");
    s_line = static_cast<char*>(LR_alloc(LR_LINE_SIZE));
    if (!s_line) {
        ERR_printf(0, " Out of memory in lrheap!\n \"%s\"\n", path ? path : "");
        return -2;
    }
    // The name comes from "@LANGUAGE", which pages and start pages write.
    int32_t h = path && *path ? FS_open(path, "rt", LF_FROM_PAGE) : -1;
    if (h < 0) {
        if (path && *path)
            ERR_printf(0, "File not found: %s\n", path);
        return -1;
    }
    VM_requestRedraw(VM_REDRAW_FULL);
    int32_t end = 0;
    int32_t lines = 0;
    while (!end) {
        int32_t n = readln(h, s_line, LR_LINE_SIZE, &end);
        if (n <= 0)
            continue;
        ++lines;
        char* separator = findSeparator(s_line);
        if (!separator)
            continue;
        *separator = '\0';
        if (s_line[0] && LR_add(separator + 1, s_line) != 0)
            break;
    }
    FS_close(h);
    if ((g_cfg.debug_level & 0xFF) > 1)
        LOG_printInt(0, " Nr.of lines in CSV file: %d\n", lines);
    LR_raisePeak();
    HTML_loadPmAm();
    LR_setLangSymbol(path);
    return 0;
}
