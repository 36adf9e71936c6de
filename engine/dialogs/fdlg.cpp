// File-open dialog (DLG_).
#include "engine/dialogs/fdlg.h"

#include "engine/dialogs/dlg.h"
#include "runtime/cfg_keys.h"
#include "runtime/lf.h"
#include "runtime/log.h"
#include "runtime/mem.h"
#include "runtime/str.h"
#include "shell/win.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

// The dialog's data sits in one state record, which state() makes when it is first needed.
// DLG_openFileDialog fills it, lists the folder and requests the page; the page then works through
// the variable functions, and a write to "action" runs a command in action(). The list text is
// held in s_fileList beside the record, so each listing has to set the record's pointer anew. A
// selection is just a name until chosenPath checks it against the current list and joins it to the
// folder for the callback or for deletion.
constexpr int32_t kPrefixLength = 15; // "CV_FileOpenDlg."
constexpr int32_t kReadMax = 256;     // reads are cut to 255 characters
constexpr int32_t kNameMax = 49;      // selectedFile keeps at most 49 characters
constexpr const char* kDialogPage = "CVFileOpenDlg.teq";

// The record is raw heap memory and no constructor runs on it, so its members must stay plain
// data; the std::string behind fileList is kept outside for that reason.
struct FileDialogState {
    int32_t open;
    int32_t scrollerType;
    int32_t enableEditBox;
    const char* dialogPage;
    int16_t x, y;
    char path[DLG_FILE_PATH_SIZE];
    char filter[DLG_FILE_FILTER_SIZE];
    char selectedFile[DLG_FILE_NAME_SIZE];
    const char* fileList;            // the current list (names each followed by "\n")
    char scratch[32];                // a number read through the pointer hook
    DLG_FileCallback callback;       // fn null: none
    char startPath[DLG_FILE_PATH_SIZE]; // the caller's start folder, "" none
};

FileDialogState* s_state = nullptr;
std::string s_fileList; // the text behind fileList; replaced by each listing

// '\' is an ordinary file-name character here: the Windows separators of stored settings become '/'.
void toSlashes(char* text)
{
    for (char* c = text; *c; ++c) {
        if (*c == '\\')
            *c = '/';
    }
}

// The storage folder: storage_path, or the application folder when it is empty.
std::string storageFolder()
{
    char folder[DLG_FILE_PATH_SIZE];
    STR_copyMax(g_cfg.storage_path, sizeof folder, folder);
    toSlashes(folder);
    if (!folder[0])
        STR_copyMax(LF_appDir(), sizeof folder, folder);
    return folder[0] ? folder : "./";
}

FileDialogState* state()
{
    if (s_state)
        return s_state;
    s_state = static_cast<FileDialogState*>(MU_allocHeap2(sizeof(FileDialogState)));
    // A failed allocation is not remembered: s_state stays null and the next call tries again.
    if (!s_state)
        return nullptr;
    STR_copyMax(g_cfg.storage_path, sizeof s_state->path, s_state->path);
    toSlashes(s_state->path);
    STR_copyMax("*.*", sizeof s_state->filter, s_state->filter);
    s_state->scrollerType = 1;
    s_state->dialogPage = kDialogPage;
    s_state->fileList = "";
    return s_state;
}

std::filesystem::path resolved(const char* folder)
{
    namespace fs = std::filesystem;
    // The error_code overloads keep file-system errors from throwing. When no absolute path can be
    // made the result is empty, which isInside takes as a refusal.
    std::error_code ec;
    fs::path p = fs::absolute(fs::path(folder[0] ? folder : "."), ec);
    if (ec)
        return {};
    // Resolves links and ".." in the part of the path that exists, so "/data/../etc" is judged by
    // where it really leads. If that fails, the textual normal form is used.
    fs::path c = fs::weakly_canonical(p, ec);
    return ec ? p.lexically_normal() : c;
}

// 1 when folder lies in root or below it.
int isInside(const char* folder, const char* root)
{
    const std::filesystem::path f = resolved(folder);
    const std::filesystem::path r = resolved(root);
    if (f.empty() || r.empty())
        return 0;
    // Compares whole path elements, not characters: "/data/csv2" is not inside "/data/csv",
    // because the elements "csv2" and "csv" differ, although the text begins alike.
    auto fi = f.begin();
    for (auto ri = r.begin(); ri != r.end(); ++ri, ++fi) {
        if (ri->empty() && std::next(ri) == r.end())
            break; // a trailing separator of the root
        if (fi == f.end() || *fi != *ri)
            return 0;
    }
    return 1;
}

int folderAllowed(const FileDialogState* s, const char* folder)
{
    // The storage folder is worked out at each check, so a changed storage_path counts at once.
    // The start folder is the one from the last DLG_openFileDialog call that gave one.
    if (isInside(folder, storageFolder().c_str()))
        return 1;
    return s->startPath[0] && isInside(folder, s->startPath) ? 1 : 0;
}

// Lists the files of folder matching the filter into the state's list.
void listFiles(FileDialogState* s, const char* folder)
{
    std::string dir = folder;
    // An empty folder stays empty; adding a slash would turn it into the root folder.
    if (!dir.empty() && dir.back() != '/')
        dir += '/';
    s_fileList = WIN_listFiles(dir.c_str(), s->filter);
    // The assignment above may move the text, so the pointer is taken again. Pointers to the old
    // list, also those handed out by DLG_getFileDialogVar, are invalid from here on.
    s->fileList = s_fileList.c_str();
}

int isBareName(const char* name)
{
    // A separator or a dot name would let the joined path leave the current folder.
    if (!name[0] || std::strchr(name, '/') || std::strchr(name, '\\'))
        return 0;
    return std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0 ? 1 : 0;
}

int isListed(const FileDialogState* s, const char* name)
{
    const size_t n = std::strlen(name);
    for (const char* line = s->fileList; line && *line;) {
        const char* end = std::strchr(line, '\n');
        const size_t len = end ? static_cast<size_t>(end - line) : std::strlen(line);
        // The lengths must match as well as the bytes, so "a.csv" does not match a line
        // "a.csv.bak". A last line without a newline is compared too.
        if (len == n && std::memcmp(line, name, n) == 0)
            return 1;
        if (!end)
            break;
        line = end + 1;
    }
    return 0;
}

// The chosen file's path (folder, one '/', name) into out: 1, or 0 (logged) when nothing valid is
// selected or the path would pass 259 bytes.
int chosenPath(const FileDialogState* s, char* out)
{
    out[0] = '\0';
    if (!s->selectedFile[0])
        return 0;
    if (!isBareName(s->selectedFile) || !isListed(s, s->selectedFile)) {
        LOG_printStr(1, "File dialog: \"%s\" is not a file of the list\n", s->selectedFile);
        return 0;
    }
    const size_t n = std::strlen(s->path);
    const int slash = n > 0 && s->path[n - 1] != '/' ? 1 : 0;
    // The terminator needs a byte, hence >=: a folder of 253 bytes, a slash and "a.csv" make 259
    // and fit, while a folder of 254 makes 260 and is refused.
    if (n + static_cast<size_t>(slash) + std::strlen(s->selectedFile) >= DLG_FILE_PATH_SIZE) {
        LOG_printStr(1, "File dialog: the path of \"%s\" is too long\n", s->selectedFile);
        return 0;
    }
    std::memcpy(out, s->path, n);
    if (slash)
        out[n] = '/';
    std::strcpy(out + n + slash, s->selectedFile); // fits: checked above
    return 1;
}

void call(FileDialogState* s, const char* path)
{
    if (s->callback.fn)
        s->callback.fn(s->callback.user, path);
}

// Commands are compared exactly, with case, and an unknown one does nothing.
void action(FileDialogState* s, const char* value)
{
    char chosen[DLG_FILE_PATH_SIZE];
    if (std::strcmp(value, "OPEN") == 0) {
        if (s->open)
            return;
        s->open = 1;
        listFiles(s, storageFolder().c_str());
        VM_openNamedDialog(s->dialogPage);
    } else if (std::strcmp(value, "APPLY") == 0) {
        // APPLY hands over the file but leaves the dialog, the selection and the callback as they
        // are, so it can be repeated. Without a callback the selection is not even checked.
        if (s->selectedFile[0] && s->callback.fn && chosenPath(s, chosen))
            call(s, chosen);
    } else if (std::strcmp(value, "DELETE") == 0) {
        if (!s->selectedFile[0] || !chosenPath(s, chosen))
            return;
        std::error_code ec;
        // symlink_status looks at the entry itself, so a link is refused even when it points to a
        // plain file, and so is a folder. A failed query also ends in the log branch.
        if (std::filesystem::symlink_status(chosen, ec).type() == std::filesystem::file_type::regular)
            std::filesystem::remove(chosen, ec);
        else
            LOG_printStr(1, "File dialog: \"%s\" is not a plain file\n", s->selectedFile);
        // After the new listing a deleted name is no longer in the list, so a second DELETE with
        // the same selection stops in chosenPath.
        listFiles(s, s->path);
    } else if (std::strcmp(value, "RELOAD") == 0) {
        listFiles(s, s->path);
    } else if (std::strcmp(value, "OK") == 0) {
        if (s->open) {
            // An invalid or empty selection still reaches the callback, as null. The callback runs
            // before the fields below are cleared, so it must not open another file dialog, whose
            // callback would be cleared with them.
            call(s, chosenPath(s, chosen) ? chosen : nullptr);
            VM_closeDialog();
        }
        s->selectedFile[0] = '\0';
        s->callback = DLG_FileCallback{};
        s->open = 0;
    } else if (std::strcmp(value, "CANCEL") == 0) {
        s->selectedFile[0] = '\0';
        if (s->open) {
            call(s, nullptr);
            VM_closeDialog();
        }
        s->callback = DLG_FileCallback{};
        s->open = 0;
    }
}

int32_t toInt(const char* value)
{
    // Reads leading decimal digits and ignores the rest: "12px" gives 12, and text without a
    // number gives 0.
    return static_cast<int32_t>(std::strtol(value ? value : "", nullptr, 10));
}

} // namespace

int DLG_openFileDialog(const char* startPath, const DLG_FileCallback* callback)
{
    FileDialogState* s = state();
    if (!s)
        return 0;
    // The structure is copied, so the caller's own may go away after the call; what user points to
    // must last until OK or CANCEL.
    s->callback = callback ? *callback : DLG_FileCallback{};
    STR_copyMax("*.csv", sizeof s->filter, s->filter);
    if (startPath && startPath[0]) {
        // The folder is not passed through folderAllowed, since the caller sets the limit here.
        // Without a start folder the previous path stays in use.
        STR_copyMax(startPath, sizeof s->path, s->path);
        toSlashes(s->path);
        STR_copyMax(s->path, sizeof s->startPath, s->startPath);
    }
    // The list is read before the page is requested, so the page finds it ready.
    listFiles(s, s->path);
    s->open = 1;
    VM_openNamedDialog(s->dialogPage);
    return 1;
}

// Reads s_state directly, so asking for the position does not create the state.
int DLG_fileDialogPosition(int16_t* x, int16_t* y)
{
    *x = s_state ? s_state->x : 0;
    *y = s_state ? s_state->y : 0;
    return s_state ? 1 : 0;
}

void DLG_forgetFileDialog()
{
    // Only the pointer is dropped; the memory is not freed here. A pending callback is lost
    // without being called.
    s_state = nullptr;
    s_fileList.clear();
}

int DLG_readFileDialogVar(const char* name, char* buffer)
{
    // Only the length is checked, not the prefix text itself; the caller must pass names that
    // begin with it. "CV_FileOpenDlg.path" leaves the key "path".
    if (!name || !buffer || std::strlen(name) < static_cast<size_t>(kPrefixLength))
        return 0;
    const char* key = name + kPrefixLength;
    FileDialogState* s = state();
    if (!s)
        return 0;
    if (std::strcmp(key, "path") == 0)
        STR_copyMax(s->path, kReadMax, buffer);
    else if (std::strcmp(key, "filter") == 0)
        STR_copyMax(s->filter, kReadMax, buffer);
    else if (std::strcmp(key, "fileList") == 0)
        STR_copyMax(s->fileList ? s->fileList : "", kReadMax, buffer);
    else if (std::strcmp(key, "selectedFile") == 0)
        STR_copyMax(s->selectedFile, kReadMax, buffer);
    else if (std::strcmp(key, "enableEditBox") == 0)
        std::snprintf(buffer, kReadMax, "%d", s->enableEditBox);
    else if (std::strcmp(key, "scrollerType") == 0)
        std::snprintf(buffer, kReadMax, "%d", s->scrollerType);
    else if (std::strcmp(key, "x") == 0)
        std::snprintf(buffer, kReadMax, "%d", s->x);
    else if (std::strcmp(key, "y") == 0)
        std::snprintf(buffer, kReadMax, "%d", s->y);
    else if (std::strcmp(key, "action") == 0)
        buffer[0] = '\0';
    else
        return 0;
    return 1;
}

// Text values are returned in place, uncut, whereas the buffer read stops at 255 characters. All
// numbers share one scratch text, so the next number read overwrites the last.
const char* DLG_getFileDialogVar(const char* name)
{
    if (!name || std::strlen(name) < static_cast<size_t>(kPrefixLength))
        return nullptr;
    const char* key = name + kPrefixLength;
    FileDialogState* s = state();
    if (!s)
        return nullptr;
    if (std::strcmp(key, "path") == 0)
        return s->path;
    if (std::strcmp(key, "filter") == 0)
        return s->filter;
    if (std::strcmp(key, "fileList") == 0)
        return s->fileList ? s->fileList : "";
    if (std::strcmp(key, "selectedFile") == 0)
        return s->selectedFile;
    if (std::strcmp(key, "action") == 0)
        return "";
    if (std::strcmp(key, "enableEditBox") != 0 && std::strcmp(key, "scrollerType") != 0 &&
        std::strcmp(key, "x") != 0 && std::strcmp(key, "y") != 0)
        return nullptr;
    DLG_readFileDialogVar(name, s->scratch); // numbers fit the scratch text
    return s->scratch;
}

int DLG_writeFileDialogVar(const char* name, const char* value)
{
    if (!name || std::strlen(name) < static_cast<size_t>(kPrefixLength))
        return 0;
    const char* key = name + kPrefixLength;
    FileDialogState* s = state();
    if (!s)
        return 0;
    if (!value)
        value = "";
    if (std::strcmp(key, "path") == 0) {
        char folder[DLG_FILE_PATH_SIZE];
        // The text is cut before the check, so the folder that is checked is exactly the one
        // stored.
        STR_copyMax(value, sizeof folder, folder);
        toSlashes(folder);
        if (!folderAllowed(s, folder)) {
            LOG_printStr(1, "File dialog: folder \"%s\" refused\n", folder);
            // A refused folder still counts as handled, so the caller does not store the value as
            // an ordinary container; the old path stays.
            return 1;
        }
        // Setting the folder or the filter does not list again; the page has to send RELOAD.
        STR_copyMax(folder, sizeof s->path, s->path);
    } else if (std::strcmp(key, "filter") == 0) {
        STR_copyMax(value, sizeof s->filter, s->filter);
    } else if (std::strcmp(key, "selectedFile") == 0) {
        STR_copyMax(value, kNameMax + 1, s->selectedFile);
    } else if (std::strcmp(key, "enableEditBox") == 0) {
        s->enableEditBox = toInt(value);
    } else if (std::strcmp(key, "scrollerType") == 0) {
        s->scrollerType = toInt(value);
    } else if (std::strcmp(key, "x") == 0) {
        s->x = static_cast<int16_t>(toInt(value));
    } else if (std::strcmp(key, "y") == 0) {
        s->y = static_cast<int16_t>(toInt(value));
    } else if (std::strcmp(key, "fileList") == 0) {
        // read-only
    } else if (std::strcmp(key, "action") == 0) {
        action(s, value);
    } else {
        return 0;
    }
    return 1;
}
