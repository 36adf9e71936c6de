// The configuration file "DVK_Corvane.xml" and the profile "CV_Profile.xml" (CFG_).
#include "runtime/cfg_file.h"

#include "comm/sock.h"
#include "engine/objects/ob.h"
#include "engine/view/vm.h"
#include "runtime/err.h"
#include "runtime/lf.h"
#include "runtime/log.h"
#include "runtime/str.h"
#include "runtime/xml.h"
#include "shell/win.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

ProfileBlock g_profile;

namespace {

// Paths built from an application path plus a suffix (".tmp", ".corrupt").
constexpr int kSuffixedPathSize = LF_PATH_SIZE + 16;
// Decoded element texts up to this length are handled without the heap.
constexpr int32_t kLocalTextSize = 512;

const char kCorruptReport[] = "Error: XML file \"%s\" is corrupt (or not a XML file)!\n";
const char kSaveFailedReport[] = "Failed to save config. file,\n \"%s\"\n";

std::recursive_mutex s_mutex;

// Kept until the next successful load replaces it.
XmlDocument* s_configDocument;

// Scratch blocks, used under s_mutex only: the live block while the defaults are made, the new
// settings of a load, and the block as the file shows it during a save.
ConfigBlock s_saved;
ConfigBlock s_next;
ConfigBlock s_written;
ConfigKeyRow s_rows[CFG_KEY_COUNT];

#define CFG_PROFILE_NUM(field) {#field, &g_profile.field, 4, "%d", CFG_readValue, CFG_writeValue}

const ConfigKeyRow s_profileRows[CFG_PROFILE_ROW_COUNT] = {
    CFG_PROFILE_NUM(version),
    {"background_teq", g_profile.background_teq, static_cast<int>(sizeof g_profile.background_teq), "%s",
     CFG_readValue, CFG_writeValue},
    CFG_PROFILE_NUM(wnd_x),
    CFG_PROFILE_NUM(wnd_y),
    CFG_PROFILE_NUM(wnd_w),
    CFG_PROFILE_NUM(wnd_h),
    CFG_PROFILE_NUM(width),
    CFG_PROFILE_NUM(height),
};

#undef CFG_PROFILE_NUM

bool isTextRow(const ConfigKeyRow* row)
{
    return row->format && strcmp(row->format, "%s") == 0;
}

// The key table with every field moved into block.
const ConfigKeyRow* rowsFor(ConfigBlock* block)
{
    const ConfigKeyRow* table = CFG_keyTable();
    for (int i = 0; i < CFG_KEY_COUNT; ++i) {
        s_rows[i] = table[i];
        s_rows[i].value = CFG_field(&table[i], block);
    }
    return s_rows;
}

// path + suffix into buffer; false when it does not fit.
bool suffixedPath(const char* path, const char* suffix, char* buffer, int size)
{
    int n = snprintf(buffer, static_cast<size_t>(size), "%s%s", path, suffix);
    return n > 0 && n < size;
}

bool fileIsReadable(const char* path)
{
    FILE* file = LF_fopenUtf8(path, "rb");
    if (!file)
        return false;
    fclose(file);
    return true;
}

enum LoadResult { kLoaded, kMissing, kCorrupt, kNoMemory };

// Loads a file as a document and applies the corruption test (parse status 2, header or root
// missing or broken). name is the file name for the report. A document that fails is freed.
LoadResult loadChecked(const char* path, const char* name, XmlDocument** out)
{
    *out = nullptr;
    if (!fileIsReadable(path))
        return kMissing;
    XmlDocument* document = XML_newDocument();
    if (!document || XML_loadDocument(document, path) < 0) {
        XML_deleteDocument(document);
        return kNoMemory;
    }
    if (document->status == XML_STATUS_CORRUPT || !XML_isHeaderValid(document->header)
        || !document->root || !XML_isElementValid(document->root)) {
        XML_deleteDocument(document);
        ERR_printf(0, kCorruptReport, name);
        return kCorrupt;
    }
    *out = document;
    return kLoaded;
}

// Moves a corrupt configuration file out of the way, so that the rewrite from the defaults does
// not destroy what the operator may still want to recover.
void keepCorruptFile(const char* path)
{
    char kept[kSuffixedPathSize];
    if (!suffixedPath(path, ".corrupt", kept, sizeof kept))
        return;
    if (rename(path, kept) == 0)
        LOG_printStr(0, "Corrupt configuration file kept as \"%s\"\n", kept);
    else
        LOG_printStr(0, "Corrupt configuration file could not be kept: \"%s\"\n", path);
}

// The derived settings of a block just read from the file.
void applyConfig(ConfigBlock* block, const XmlDocument* document)
{
    CFG_applyTable(CFG_KEY_COUNT, rowsFor(block), document);

    // The high byte of debug_level is the second (timing) debug level.
    if (block->debug_level & ~0xFF) {
        block->debug_level2 = (block->debug_level >> 8) & 0xFF;
        block->debug_level &= 0xFF;
    }
    // Files before version 133 carry the old default image budget of 2 MiB.
    if (block->version < 133 && block->img_mem_max == 0x200000u)
        block->img_mem_max = 0x6400000u;

    char* paths[2] = {block->export_path, block->storage_path};
    for (char* p : paths) {
        size_t n = strlen(p);
        if (n > 0 && n < 259 && p[n - 1] != '\\' && p[n - 1] != '/') {
            p[n] = '\\';
            p[n + 1] = '\0';
        }
    }
}

// Writes the file from block (version := 141 there). Caller holds s_mutex.
int saveBlock(ConfigBlock* block)
{
    char path[LF_PATH_SIZE];
    char temp[kSuffixedPathSize];
    if (LF_makeAppPath(CFG_FILE_NAME, path, sizeof path) <= 0 || !suffixedPath(path, ".tmp", temp, sizeof temp)) {
        ERR_printf(0, kSaveFailedReport, CFG_FILE_NAME);
        return -1;
    }

    block->version = CFG_FILE_VERSION;
    // The file shows debug_level with the second level in its high byte; the block keeps them apart.
    s_written = *block;
    if (s_written.debug_level2)
        s_written.debug_level = (s_written.debug_level2 << 8) | s_written.debug_level;
    const ConfigKeyRow* rows = rowsFor(&s_written);

    XmlDocument* document = XML_newDocument();
    int ok = document != nullptr;
    if (ok) {
        document->header = static_cast<XmlHeader*>(calloc(1, sizeof(XmlHeader)));
        ok = document->header && XML_newHeader(document->header, XML_DEFAULT_DECLARATION) > 0;
    }
    if (ok) {
        document->root = XML_newElement(nullptr, nullptr, "Corvlet");
        ok = document->root && XML_addConfigComment(document->root) > 0;
    }
    char* value = XML_valueBuffer();
    for (int i = 0; ok && i < CFG_KEY_COUNT; ++i) {
        XmlElement* root = document->root;
        if (root->childCount >= root->childCapacity && XML_growChildren(root) < 0) {
            ok = 0;
            break;
        }
        XmlElement* child = XML_newElement(nullptr, root, rows[i].key);
        if (!child) {
            ok = 0;
            break;
        }
        root->children[root->childCount++] = child;
        if (XML_findChild(root, rows[i].key) != child)
            fputs("Error, element not found!\r\n", stdout);
        value[0] = '\0';
        rows[i].writer(&rows[i], value, XML_VALUE_BUFFER_SIZE);
        ok = XML_addContentFromValue(child) > 0;
    }
    if (ok) {
        const XmlExportOptions options = {1, 2, 1};
        XML_setExportOptions(document->root, &options);
        ok = XML_setHeaderEncoding(document->header, "UTF-8") > 0;
    }
    if (!ok) {
        XML_deleteDocument(document);
        ERR_printf(0, kSaveFailedReport, path);
        return -1;
    }

    // A fresh temporary file, readable by the owner only (the file holds passwords and cookies),
    // written completely and then renamed over the target: a crash never leaves a broken file.
    unlink(temp);
    int fd = open(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    FILE* file = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (!file) {
        if (fd >= 0)
            close(fd);
        unlink(temp);
        XML_deleteDocument(document);
        ERR_printf(0, kSaveFailedReport, path);
        return -1;
    }
    ok = XML_exportTree(document->header, document->root, file) > 0;
    ok = fflush(file) == 0 && ok;
    ok = fsync(fileno(file)) == 0 && ok;
    ok = fclose(file) == 0 && ok;
    XML_deleteDocument(document);
    if (!ok || rename(temp, path) != 0) {
        unlink(temp);
        ERR_printf(0, kSaveFailedReport, path);
        return -1;
    }
    return 1;
}

int saveWithLog(ConfigBlock* block)
{
    if (block->debug_level > 1) {
        LOG_printStr(0, "Save config file...\n", nullptr);
        LOG_flush();
    }
    return saveBlock(block);
}

// Reads the configuration file into block. 1 read, 0 missing or corrupt.
int readFile(ConfigBlock* block)
{
    char path[LF_PATH_SIZE];
    if (LF_makeAppPath(CFG_FILE_NAME, path, sizeof path) <= 0)
        return 0;
    XmlDocument* document = nullptr;
    LoadResult result = loadChecked(path, CFG_FILE_NAME, &document);
    if (result == kCorrupt)
        keepCorruptFile(path);
    if (result != kLoaded)
        return 0;
    XML_deleteDocument(s_configDocument);
    s_configDocument = document;

    applyConfig(block, document);
    // An older file gains the newer keys with their current values at once.
    if (block->version < CFG_FILE_VERSION)
        saveWithLog(block);
    return 1;
}

// bg_color as a colour; a text that is no colour is cleared.
void parseBackground(ConfigBlock* block)
{
    block->bg_color_value = -1;
    if (!block->bg_color[0])
        return;
    uint32_t colour = 0;
    if (OB_ParseColor(block->bg_color, &colour))
        block->bg_color_value = static_cast<int32_t>(colour);
    else
        block->bg_color[0] = '\0';
}

int32_t timeoutOr(int32_t value, int32_t fallback)
{
    return value < 1 ? fallback : value;
}

} // namespace

const ConfigKeyRow* CFG_profileTable()
{
    return s_profileRows;
}

int CFG_load()
{
    int read;
    int32_t connectMs, recvMs, sendMs;
    {
        std::lock_guard<std::recursive_mutex> guard(s_mutex);
        // The defaults start from the live block, so that the keys that are not reset keep their
        // values. The live block is restored at once; the new settings replace it in one copy.
        s_saved = g_cfg;
        CFG_setDefaults();
        STR_copyMax("DVK_Corvane_Log.txt", sizeof g_cfg.log_file, g_cfg.log_file);
        s_next = g_cfg;
        g_cfg = s_saved;

        if (!LF_appDir()[0]) {
            char dir[LF_PATH_SIZE];
            if (WIN_getWorkDir(dir, sizeof dir) > 0)
                LF_setAppDir(dir);
        }
        read = readFile(&s_next);
        parseBackground(&s_next);
        g_cfg = s_next;
        connectMs = timeoutOr(g_cfg.soc_contimeo_ms, SOCK_DEFAULT_CONNECT_MS);
        recvMs = timeoutOr(g_cfg.soc_rcvtimeo_ms, SOCK_DEFAULT_RECV_MS);
        sendMs = timeoutOr(g_cfg.soc_sndtimeo_ms, SOCK_DEFAULT_SEND_MS);
    }
    VM_resetSettings();
    SOCK_setTimeouts(connectMs, recvMs, sendMs);
    return read;
}

int CFG_applyTable(int n, const ConfigKeyRow* rows, const XmlDocument* document)
{
    if (!rows || !document || !document->root || n <= 0)
        return 0;
    int found = 0;
    char local[kLocalTextSize];
    for (int i = 0; i < n; ++i) {
        const ConfigKeyRow* row = &rows[i];
        if (!row->key || !row->reader)
            continue;
        const XmlElement* element = XML_findChild(document->root, row->key);
        if (!element)
            continue;
        ++found;
        if (element->contentCount < 1 || !element->contents[0].text) {
            if (isTextRow(row))
                row->reader(row, "");
            continue;
        }
        const char* text = element->contents[0].text;
        int32_t length = XML_decodeEntities(text, nullptr);
        char* decoded = length < kLocalTextSize ? local : static_cast<char*>(malloc(static_cast<size_t>(length) + 1));
        if (!decoded)
            continue;
        XML_decodeEntities(text, decoded);
        row->reader(row, decoded);
        if (decoded != local)
            free(decoded);
    }
    return found;
}

int CFG_save()
{
    std::lock_guard<std::recursive_mutex> guard(s_mutex);
    return saveWithLog(&g_cfg);
}

int CFG_saveFile()
{
    std::lock_guard<std::recursive_mutex> guard(s_mutex);
    return saveBlock(&g_cfg);
}

void CFG_printConfig()
{
    std::lock_guard<std::recursive_mutex> guard(s_mutex);
    LOG_printStr(0, "\nConfiguration File: \"%s\"\n\n", CFG_FILE_NAME);
    const ConfigKeyRow* table = CFG_keyTable();
    char value[XML_VALUE_BUFFER_SIZE];
    for (int i = 0; i < CFG_KEY_COUNT; ++i) {
        const ConfigKeyRow* row = &table[i];
        size_t n = strlen(row->key);
        LOG_printStr(0, n <= 5 ? "- %s\t\t\t: " : n <= 13 ? "- %s\t\t: " : "- %s\t: ", row->key);
        // Secrets never reach the log.
        if (strcmp(row->key, "ktp_pass") == 0 || strcmp(row->key, "cookie") == 0) {
            STR_copyMax("***", sizeof value, value);
        } else {
            value[0] = '\0';
            row->writer(row, value, sizeof value);
        }
        LOG_printStr(0, "\"%s\"\n", value);
    }
    LOG_printStr(0, "\n", nullptr);
}

XmlDocument* CFG_loadProfile()
{
    char path[LF_PATH_SIZE];
    if (LF_makeAppPath(CFG_PROFILE_FILE_NAME, path, sizeof path) <= 0)
        return nullptr;
    XmlDocument* document = nullptr;
    if (loadChecked(path, CFG_PROFILE_FILE_NAME, &document) != kLoaded)
        return nullptr;
    XML_compactHeader(document->header);
    XML_compactElement(document->root);
    return document;
}

void CFG_lock()
{
    s_mutex.lock();
}

void CFG_unlock()
{
    s_mutex.unlock();
}

int CFG_copyText(const char* field, char* buffer, int size)
{
    if (!buffer || size <= 0)
        return 0;
    std::lock_guard<std::recursive_mutex> guard(s_mutex);
    STR_copyMax(field ? field : "", size, buffer);
    return static_cast<int>(strlen(buffer));
}
