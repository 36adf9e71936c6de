// Platform services for the engine (WIN_).
#include "shell/win.h"

#include "comm/sock.h"
#include "engine/dialogs/dlg.h"
#include "engine/input/evq.h"
#include "engine/values/val.h"
#include "engine/view/vm.h"
#include "graphics/gw.h"
#include "platform/os.h"
#include "platform/registry.h"
#include "platform/window.h"
#include "platform/x11.h"
#include "runtime/b64.h"
#include "runtime/cfg_file.h"
#include "runtime/cfg_keys.h"
#include "runtime/cp.h"
#include "runtime/err.h"
#include "runtime/fs.h"
#include "runtime/lf.h"
#include "runtime/log.h"
#include "runtime/ramdisk.h"
#include "runtime/str.h"
#include "shell/rt.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QString>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Serves the engine with what it needs from the desktop: view messages, shell hooks, files and
// folders, dialogs, credentials, program starts, window searches and a mailbox for edit fields.
// Work that belongs to the GUI thread travels in a small call record on the caller's stack:
// PW_runOnGui gets a run function, which writes its result back into the record. Work that needs
// no answer is posted through WIN_postToShell. The shell installs its view handler and hooks
// first, since without them messages answer 0 and the actions that depend on a hook are skipped.
// Hooks, window list and mailbox each have a mutex, while the file list, message box and
// credentials are plain statics.
extern char** environ;

namespace {

// ---- Shell hooks and the view handler ----

std::mutex s_hookMutex;
// A copy of the shell's table, so the caller's struct may go away after WIN_setShellHooks.
// s_hooksSet tells an installed table from an empty one, and single entries may still be null, so
// users test both the table and the entry.
WIN_ShellHooks s_hooks;
int s_hooksSet = 0;
// Atomic because a sender tests it on its own thread while the GUI side may be setting or clearing
// it.
std::atomic<WIN_ViewMessageFn> s_viewHandler{nullptr};
// Raised by WIN_postShowEditField and cleared by the exchange in WIN_takeKeyboardRequest, so one
// request is answered once, and several requests before a take count as one.
std::atomic<int32_t> s_keyboardRequest{0};

// Carries one message to the GUI thread and its answer back. It lives on the stack of
// WIN_sendViewMessage, so it is valid only while that call waits.
struct ViewCall {
    int32_t message;
    intptr_t wParam;
    intptr_t lParam;
    int32_t result;
};

void runViewCall(void* user)
{
    auto* call = static_cast<ViewCall*>(user);
    // The handler is loaded again here, because it may have been cleared between the sender's test
    // and this run. One load serves both the null test and the call.
    WIN_ViewMessageFn handler = s_viewHandler.load();
    call->result = handler ? handler(call->message, call->wParam, call->lParam) : 0;
}

// The void pointer is the function itself, not a pointer to data: WIN_postToShell casts it in and
// this casts it back. That is why posted functions take no arguments and pass values through
// statics, as runFit does.
void runShellFn(void* user)
{
    auto fn = reinterpret_cast<void (*)()>(user);
    fn();
}

// ---- Paths ----

void toSlashes(char* text)
{
    for (; *text; text++) {
        if (*text == '\\')
            *text = '/';
    }
}

// Copies at most size - 1 bytes (a UTF-8 text cut before an incomplete character).
void copyUtf8Cut(const char* text, char* out, size_t size)
{
    size_t n = std::strlen(text);
    if (n > size - 1) {
        n = size - 1;
        // Steps back while the first byte left out is a continuation byte (10xxxxxx), so the cut
        // falls before a lead byte. With size 3 and the bytes 61 C3 A9, n starts at 2, text[2] is
        // A9, so n becomes 1 and only 61 is copied. size must be at least 1, as size - 1 is
        // unsigned.
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            n--;
    }
    std::memcpy(out, text, n);
    out[n] = '\0';
}

bool isDirectory(const char* path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool isPlainFile(const char* path)
{
    struct stat st;
    // stat follows symbolic links, so a link to a file counts as a file and a dangling link does
    // not. Everything that exists and is not a folder passes, devices and pipes included.
    return stat(path, &st) == 0 && !S_ISDIR(st.st_mode);
}

// The entry of folder whose name equals name ignoring ASCII case, written as folder + entry into
// out. 1 found.
int findNoCase(const char* folder, const char* name, std::string* out)
{
    // The folder must end with '/' or be empty, because the entry name is appended to it directly.
    // An empty folder searches the current one and yields the bare entry name. If several entries
    // differ only in case, the first one readdir delivers wins.
    DIR* dir = opendir(folder[0] ? folder : ".");
    if (!dir)
        return 0;
    int found = 0;
    while (struct dirent* entry = readdir(dir)) {
        if (STR_equalsFn(entry->d_name, name, STR_charEqualNoCase)) {
            *out = std::string(folder) + entry->d_name;
            found = 1;
            break;
        }
    }
    closedir(dir);
    return found;
}

// The plain, visible files of a folder matching a pattern (ASCII case ignored), sorted.
int listPlainFiles(const std::string& folder, const char* pattern, std::vector<std::string>* names)
{
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return 0;
    // Names are appended without the folder, and names already in the vector are kept and sorted
    // in with them. The sort is needed since readdir promises no order.
    while (struct dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        if (fnmatch(pattern, entry->d_name, FNM_CASEFOLD) != 0)
            continue;
        std::string path = (folder.empty() ? std::string("./") : folder) + entry->d_name;
        if (!isPlainFile(path.c_str()))
            continue;
        names->push_back(entry->d_name);
    }
    closedir(dir);
    std::sort(names->begin(), names->end());
    return 1;
}

// Splits "folder/pattern" at its last '/' into the folder (with '/') and the pattern.
void splitFolderPattern(const std::string& whole, std::string* folder, std::string* pattern)
{
    size_t slash = whole.rfind('/');
    if (slash == std::string::npos) {
        folder->clear();
        *pattern = whole;
    } else {
        *folder = whole.substr(0, slash + 1);
        *pattern = whole.substr(slash + 1);
    }
    if (pattern->empty() || *pattern == "*.*")
        *pattern = "*";
}

// Owns the text that WIN_listFiles returns. The next call overwrites it, and no lock guards it, so
// calls must not overlap and a caller that needs the list longer has to copy it.
std::string s_fileList;

// ---- Message box ----

char s_boxText[WIN_MESSAGE_TEXT_SIZE];
// Flags and place of the current box, kept beside its text. WIN_showMessageBox fills all of them
// before it requests the box, and the getters hand them out afterwards.
int32_t s_boxFlags = 0;
int16_t s_boxX = 0;
int16_t s_boxY = 0;

// ---- Credentials ----

struct CredentialSet {
    char user[WIN_CREDENTIAL_SIZE];
    char password[WIN_CREDENTIAL_SIZE];
    char header[WIN_AUTH_HEADER_SIZE];
};
// Index 0 holds the pair for the server and index 1 the pair for the proxy. The header of each set
// is built once by WIN_setBasicAuth and then only read.
CredentialSet s_credentials[2];

// Code points of Windows-1252 bytes 0x80..0x9F (0 where the byte is unassigned); 0xA0..0xFF are
// the Latin-1 code points.
const uint16_t kCp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                  0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// UTF-8 to Windows-1252 ('?' for what it cannot show, invalid bytes included), at most size - 1 bytes.
int32_t toCp1252(const char* text, char* out, int32_t size)
{
    // Returns the number of bytes written without the terminator, so size must be at least 1. The
    // result is never longer than the UTF-8 text, because each step reads one byte or more and
    // writes exactly one; WIN_setBasicAuth relies on this.
    int32_t at = 0;
    int i = 0;
    while (text[i] && at < size - 1) {
        int used = 0;
        int32_t cp = CP_decodeUtf8Char(text + i, &used);
        if (cp <= 0 || used <= 0) {
            out[at++] = '?';
            // An undecodable byte is skipped alone, so decoding starts again at the very next byte
            // and a valid character after it is not lost.
            i++;
            continue;
        }
        i += used;
        char byte = '?';
        if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
            byte = static_cast<char>(cp);
        } else {
            for (int k = 0; k < 32; k++) {
                // Zero marks an unassigned slot and must not match. The slot number gives the
                // byte: U+20AC sits at 0 and becomes 0x80, U+2122 sits at 25 and becomes 0x99. A
                // code point found nowhere stays '?'.
                if (kCp1252High[k] && kCp1252High[k] == cp) {
                    byte = static_cast<char>(0x80 + k);
                    break;
                }
            }
        }
        out[at++] = byte;
    }
    out[at] = '\0';
    return at;
}

// ---- Processes ----

int realSpawn(const char* const* argv)
{
    // argv must end with a null pointer, and argv[0] is looked up along PATH when it has no '/'.
    // The result says that the child was started, not how it ended; its exit status is dropped by
    // the waiting thread.
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0)
        return 0;
    // The child is reaped when it ends, so that it leaves no zombie behind.
    std::thread([pid] {
        int status = 0;
        // waitpid is repeated only when a signal interrupted it; any other result ends the thread.
        // The pid is captured by value because the thread outlives this call.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return 1;
}

struct OpenCall {
    const char* target;
    int result;
};

void runOpen(void* user)
{
    auto* call = static_cast<OpenCall*>(user);
    QString text = QString::fromUtf8(call->target);
    QUrl url;
    // Text with "://" or a leading "mailto:" is parsed strictly as a URL; anything else is a file
    // name. A relative name is joined to the current folder first, so "doc/a.pdf" in /home/u opens
    // /home/u/doc/a.pdf. If getcwd fails, the name goes on as it is.
    if (text.contains(QLatin1String("://")) || text.startsWith(QLatin1String("mailto:"))) {
        url = QUrl(text, QUrl::StrictMode);
    } else {
        QString path = text;
        char cwd[PATH_MAX];
        if (!path.startsWith(QLatin1Char('/')) && getcwd(cwd, sizeof cwd))
            path = QString::fromUtf8(cwd) + QLatin1Char('/') + text;
        url = QUrl::fromLocalFile(path);
    }
    call->result = url.isValid() && QDesktopServices::openUrl(url) ? 1 : 0;
}

int realOpenWithDesktop(const char* target)
{
    // The record and the target text belong to the caller, so this depends on PW_runOnGui coming
    // back only after runOpen has finished. A call that could not be run counts as not opened.
    OpenCall call = {target, 0};
    if (!PW_runOnGui(runOpen, &call))
        return 0;
    return call.result;
}

const WIN_Launcher kRealLauncher = {realSpawn, realOpenWithDesktop};
// The launcher in use; WIN_setLauncher swaps it and a null argument brings the real one back.
// Either entry may be null, which callers treat as a failed start.
WIN_Launcher s_launcher = kRealLauncher;

void logDebug2(const char* format, const char* text)
{
    if (g_cfg.debug_level > 1)
        LOG_printStr(0, format, text);
}

void logNoX11()
{
    LOG_printStr(0, "Windows of other programs need X11; not available on this platform.\n", nullptr);
}

// ---- Fitting the window ----

std::atomic<int32_t> s_fitWidth{0};
// The size waits here for runFit, since a posted function gets no arguments. When two fits are
// posted before the first one runs, both use the later size.
std::atomic<int32_t> s_fitHeight{0};

void runFit()
{
    const WIN_ShellHooks* hooks = WIN_shellHooks();
    if (hooks && hooks->fitToPage)
        hooks->fitToPage(s_fitWidth.load(), s_fitHeight.load());
}

// ---- Dialogs ----

struct FileDialogCall {
    // The callers fill these fields by position, so their order must not change without changing
    // each initialiser. directory is tested before save, and filter is unused for a folder. title,
    // folder and defaultName may be null; filter may not when a file is asked for.
    int save;
    const char* title;
    const char* filter;
    const char* folder;
    const char* defaultName;
    int directory;
    char* buffer;
    int size;
    int result;
};

// Dialogs that the engine asks for belong to the shell's window: without a shown window (tests, a
// headless run) they answer "cancelled" instead of blocking on a dialog nobody sees. GUI thread only.
bool shellWindowShown()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible())
            return true;
    return false;
}

void runFileDialog(void* user)
{
    auto* call = static_cast<FileDialogCall*>(user);
    // fileDialog has already set result to 0 and emptied the buffer, so leaving here reads as a
    // cancelled dialog.
    if (!shellWindowShown())
        return;
    QWidget* parent = QApplication::activeWindow();
    QString start = QString::fromUtf8(call->folder ? call->folder : "");
    // Qt takes the start folder and the proposed name as one path, so they are joined with exactly
    // one '/'. Without a folder the name stands alone.
    if (call->defaultName && call->defaultName[0]) {
        if (!start.isEmpty() && !start.endsWith(QLatin1Char('/')))
            start += QLatin1Char('/');
        start += QString::fromUtf8(call->defaultName);
    }
    QString title = QString::fromUtf8(call->title ? call->title : "");
    QString chosen;
    if (call->directory)
        chosen = QFileDialog::getExistingDirectory(parent, title, start);
    else if (call->save)
        chosen = QFileDialog::getSaveFileName(parent, title, start, QString::fromUtf8(call->filter));
    else
        chosen = QFileDialog::getOpenFileName(parent, title, start, QString::fromUtf8(call->filter));
    if (chosen.isEmpty()) {
        call->result = 0;
        return;
    }
    QByteArray bytes = chosen.toUtf8();
    // bytes.size() does not count the terminator, so a path of call->size bytes is already one too
    // long. Such a path is refused as if cancelled, since a shortened path would name another
    // file. The copy below takes the terminating zero along.
    if (bytes.size() >= call->size) {
        call->result = 0;
        return;
    }
    std::memcpy(call->buffer, bytes.constData(), static_cast<size_t>(bytes.size()) + 1);
    call->result = 1;
}

int fileDialog(FileDialogCall* call)
{
    // The buffer is emptied before the dialog runs, so each failure leaves an empty string. A
    // caller that passes a start folder in the same buffer has to copy it out first, as
    // WIN_browseFolder does.
    call->buffer[0] = '\0';
    call->result = 0;
    if (!PW_runOnGui(runFileDialog, call))
        return 0;
    return call->result;
}

struct SysErrorCall {
    uint32_t code;
};

void runSysError(void* user)
{
    auto* call = static_cast<SysErrorCall*>(user);
    char caption[32];
    std::snprintf(caption, sizeof caption, "Error %lu", static_cast<unsigned long>(call->code));
    char text[256];
    // This is the GNU form of strerror_r, which returns the message pointer. That pointer may
    // refer to a constant string and not to text, so only the return value is shown.
    const char* message = strerror_r(static_cast<int>(call->code), text, sizeof text);
    if (!shellWindowShown())
        return;
    QMessageBox::warning(QApplication::activeWindow(), QString::fromUtf8(caption), QString::fromUtf8(message));
}

} // namespace

// ============================================================================================
// View messages and shell hooks

void WIN_setViewMessageHandler(WIN_ViewMessageFn handler)
{
    s_viewHandler = handler;
}

int32_t WIN_sendViewMessage(int32_t message, intptr_t wParam, intptr_t lParam)
{
    // Without a handler the sender returns at once and does not wait for the GUI thread. A result
    // of 0 therefore means no handler, a call that could not run, or a handler that answered 0.
    if (!s_viewHandler.load())
        return 0;
    ViewCall call = {message, wParam, lParam, 0};
    if (!PW_runOnGui(runViewCall, &call))
        return 0;
    return call.result;
}

int32_t WIN_postShowEditField(void* textObject)
{
    // The request is raised before the message is sent, so the view's handler can already take it
    // while it shows the field.
    if (g_cfg.sip == 1 || g_cfg.sip == 3)
        s_keyboardRequest = 1;
    return WIN_sendViewMessage(WIN_MSG_SHOW_EDIT, 0, reinterpret_cast<intptr_t>(textObject));
}

int32_t WIN_postUpdateEditField(void* textObject)
{
    return WIN_sendViewMessage(WIN_MSG_UPDATE_EDIT, 0, reinterpret_cast<intptr_t>(textObject));
}

int32_t WIN_postHideEditFields(int16_t* focusId)
{
    return WIN_sendViewMessage(WIN_MSG_HIDE_EDIT, 0, reinterpret_cast<intptr_t>(focusId));
}

int32_t WIN_takeKeyboardRequest()
{
    return s_keyboardRequest.exchange(0);
}

void WIN_hookWakeUp(const char*)
{
    WIN_sendViewMessage(WIN_MSG_WAKE_UP, 0, 0);
}

void WIN_hookBringWindowToTop(const char* title)
{
    // The text is a local array whose address goes out as lParam, so a receiver that needs it
    // after the message must copy it. Titles over 127 bytes are cut at a character boundary.
    char text[128];
    copyUtf8Cut(title ? title : "", text, sizeof text);
    WIN_sendViewMessage(WIN_MSG_WINDOW_TO_TOP, 0, reinterpret_cast<intptr_t>(text));
}

void WIN_hookAlwaysOnTop(const char* text)
{
    int32_t value = 0;
    // Where the strict parser refuses the text, atoi still reads a leading number, so "1x" gives 1
    // and text without digits gives 0. A null text also gives 0.
    if (!text || !STR_toIntStrict(text, &value))
        value = text ? std::atoi(text) : 0;
    WIN_sendViewMessage(WIN_MSG_TOPMOST, value, 0);
}

void WIN_setShellHooks(const WIN_ShellHooks* hooks)
{
    std::lock_guard<std::mutex> guard(s_hookMutex);
    if (hooks) {
        s_hooks = *hooks;
        s_hooksSet = 1;
    } else {
        s_hooks = WIN_ShellHooks{};
        s_hooksSet = 0;
    }
}

const WIN_ShellHooks* WIN_shellHooks()
{
    std::lock_guard<std::mutex> guard(s_hookMutex);
    return s_hooksSet ? &s_hooks : nullptr;
}

int WIN_postToShell(void (*fn)())
{
    // Returns without waiting for fn, so state that fn needs must be stored before the post and
    // tested again when it runs.
    if (!fn)
        return 0;
    return PW_postToGui(runShellFn, reinterpret_cast<void*>(fn));
}

// ============================================================================================
// Local files and folders

int WIN_copyLocalFileToRamdisk(const char* localName, const char* ramName)
{
    FILE* file = LF_openAppFile(localName, "rb");
    if (!file)
        return 0;
    if (g_cfg.debug_level > 1)
        LOG_printStr(0, " Copy local %s onto ramdisk\n", localName);
    int result = 1;
    // With a null ramName nothing is copied, and the result only tells whether the local file
    // could be opened.
    if (ramName) {
        int32_t h = FS_open(ramName, "wb");
        // Only handles from FS_RAM_FIRST up to below FS_LOW_COUNT may go to RA_write. FS_open may
        // answer with another valid handle, which is closed here and counted as a failure; a
        // negative one has nothing to close.
        if (h < FS_RAM_FIRST || h >= FS_LOW_COUNT) {
            if (h >= 0)
                FS_close(h);
            result = 0;
        } else {
            char piece[256];
            size_t n;
            while ((n = std::fread(piece, 1, sizeof piece, file)) > 0) {
                if (RA_write(h, piece, static_cast<int32_t>(n)) != static_cast<int32_t>(n)) {
                    result = 0;
                    break;
                }
            }
            FS_close(h);
        }
        if (!result)
            LOG_printStr(0, " Copy onto ramdisk failed: %s\n", ramName);
    }
    std::fclose(file);
    return result;
}

// Returns 0 or an errno value, unlike most functions here, where 0 means failure. length lets a
// caller pass only the front part of a longer path, as WIN_createFileForWrite does with everything
// before the last '/'.
int WIN_createFolderTree(const char* path, int32_t length)
{
    if (!path || length <= 0)
        return EINVAL;
    char copy[WIN_PATH_SIZE];
    int32_t n = length < WIN_PATH_SIZE - 1 ? length : WIN_PATH_SIZE - 1;
    int32_t i = 0;
    for (; i < n && path[i]; i++)
        copy[i] = path[i];
    copy[i] = '\0';
    toSlashes(copy);
    if (LF_hasDriveLetter(copy))
        return EINVAL;
    // Each '/' is replaced by a terminator for a moment so that mkdir sees the path up to there:
    // "a/b/c" makes "a", then "a/b", and the code after the loop makes "a/b/c". Starting at the
    // second character keeps the root '/' from becoming an empty name. Levels that exist already
    // are accepted.
    for (char* p = copy + 1; *p; p++) {
        if (*p != '/')
            continue;
        *p = '\0';
        if (mkdir(copy, 0777) != 0 && errno != EEXIST) {
            int error = errno;
            *p = '/';
            return error;
        }
        *p = '/';
    }
    size_t end = std::strlen(copy);
    if (end > 0 && copy[end - 1] != '/' && mkdir(copy, 0777) != 0 && errno != EEXIST)
        return errno;
    return 0;
}

// Leaves a file at the path that can be opened for writing, and returns 1 when it is there.
// Neither open uses O_TRUNC, so the contents of an existing file stay as they are.
int WIN_createFileForWrite(const char* path)
{
    if (!path || !path[0])
        return 0;
    char copy[WIN_PATH_SIZE];
    if (std::strlen(path) >= sizeof copy)
        return 0;
    std::strcpy(copy, path);
    toSlashes(copy);
    if (LF_hasDriveLetter(copy))
        return 0;
    struct stat st;
    if (stat(copy, &st) == 0) {
        if (S_ISDIR(st.st_mode) || access(copy, W_OK) != 0)
            return 0;
        int fd = open(copy, O_WRONLY | O_CLOEXEC);
        if (fd < 0)
            return 0;
        close(fd);
        return 1;
    }
    int fd = open(copy, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        const char* slash = std::strrchr(copy, '/');
        // Without a '/', or with only the leading one, there is no parent folder to make, so the
        // first failure is final. Otherwise the parents are made and the open is tried once more;
        // that second open decides, so the result of the folder call is not needed.
        if (!slash || slash == copy)
            return 0;
        WIN_createFolderTree(copy, static_cast<int32_t>(slash - copy));
        fd = open(copy, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0)
            return 0;
    }
    close(fd);
    return 1;
}

const char* WIN_listFiles(const char* folder, const char* pattern)
{
    std::string whole = folder ? folder : "";
    whole += (pattern && pattern[0]) ? pattern : "*";
    for (char& c : whole) {
        if (c == '\\')
            c = '/';
    }
    std::string dir;
    std::string match;
    splitFolderPattern(whole, &dir, &match);
    std::vector<std::string> names;
    s_fileList.clear();
    listPlainFiles(dir, match.c_str(), &names);
    for (const std::string& name : names) {
        s_fileList += name;
        s_fileList += '\n';
    }
    return s_fileList.c_str();
}

// Copies the files of one folder, hidden ones included, and does not descend into subfolders. The
// destination must exist, since it is not created here. Files that fail are passed over, and the
// count covers only complete copies.
int32_t WIN_copyFolderFiles(const char* destination, const char* source)
{
    if (!destination || !source)
        return 0;
    std::string from = source;
    std::string to = destination;
    for (std::string* s : {&from, &to}) {
        for (char& c : *s) {
            if (c == '\\')
                c = '/';
        }
        if (!s->empty() && s->back() != '/')
            *s += '/';
    }
    DIR* dir = opendir(from.empty() ? "." : from.c_str());
    if (!dir)
        return 0;
    int32_t copied = 0;
    while (struct dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        std::string src = from + entry->d_name;
        if (!isPlainFile(src.c_str()))
            continue;
        std::string dst = to + entry->d_name;
        FILE* in = std::fopen(src.c_str(), "rb");
        if (!in)
            continue;
        FILE* out = std::fopen(dst.c_str(), "wb");
        if (!out) {
            std::fclose(in);
            continue;
        }
        char buffer[4096];
        size_t n;
        bool ok = true;
        while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
            if (std::fwrite(buffer, 1, n, out) != n) {
                ok = false;
                break;
            }
        }
        std::fclose(in);
        // Buffered data may reach the disk only at fclose, so a full disk can show up here after
        // each fwrite has succeeded.
        if (std::fclose(out) != 0)
            ok = false;
        if (ok)
            copied++;
    }
    closedir(dir);
    return copied;
}

// Replaces the first '*' of the file name by one more than the largest number found there. With
// img2.bmp and img10.bmp present, "shots/img*.bmp" becomes "shots/img11.bmp". The path is changed
// in place, so its buffer must hold WIN_PATH_SIZE bytes. Returns the new length, or 0 for a null
// or overlong path, which is then left alone.
int32_t WIN_nextNumberedName(char* path)
{
    if (!path)
        return 0;
    size_t length = std::strlen(path);
    const char* slash = path;
    for (const char* p = path; *p; p++) {
        if (*p == '/' || *p == '\\')
            slash = p + 1;
    }
    // The search starts after the last separator, so a '*' in a folder name is left alone. A name
    // without one is returned unchanged.
    const char* star = std::strchr(slash, '*');
    if (!star)
        return static_cast<int32_t>(length);

    std::string folder(path, static_cast<size_t>(slash - path));
    for (char& c : folder) {
        if (c == '\\')
            c = '/';
    }
    std::vector<std::string> names;
    listPlainFiles(folder, slash, &names);
    size_t at = static_cast<size_t>(star - slash);
    int64_t largest = 0;
    for (const std::string& name : names) {
        // The number at the star's place, read as atoi reads it (saturated instead of overflowing).
        const char* p = name.c_str() + std::min(at, name.size());
        while (*p == ' ' || *p == '\t')
            p++;
        int sign = 1;
        if (*p == '-' || *p == '+')
            sign = *p++ == '-' ? -1 : 1;
        int64_t value = 0;
        while (*p >= '0' && *p <= '9') {
            value = value * 10 + (*p++ - '0');
            // Capping after every digit keeps the 64-bit value far from overflow however many
            // digits follow. largest starts at 0, so negative numbers and names without digits
            // have no effect, and the first name of an empty folder gets 1.
            if (value > INT32_MAX)
                value = INT32_MAX;
        }
        value *= sign;
        if (value > largest)
            largest = value;
    }
    int64_t next = largest + 1;
    if (next > INT32_MAX)
        next = INT32_MAX;
    char tail[32];
    std::snprintf(tail, sizeof tail, "%d%s", static_cast<int32_t>(next), star + 1);
    size_t prefix = static_cast<size_t>(star - path);
    size_t total = prefix + std::strlen(tail);
    if (total >= WIN_PATH_SIZE)
        return 0;
    std::memcpy(path + prefix, tail, std::strlen(tail) + 1);
    return static_cast<int32_t>(total);
}

// ============================================================================================
// Dialogs and message boxes

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
// format is always a text of the program; the page's text is only its argument.
void WIN_showMessageBox(const char* text, int32_t flags, const char* format)
{
    if (!format)
        format = "%s";
    // A low nibble of 2 or more takes the error path: the text goes to ERR_printf and the error
    // word is set, and no box is requested.
    if ((flags & 0xF) >= 2) {
        ERR_printf(0, format, text);
        VAL_setErrorWord(1);
        return;
    }
    // The sum counts the placeholder too, so it is slightly stricter than needed and the finished
    // text always fits. With no text, or with one that is too long, the bare format is shown.
    if (text && std::strlen(format) + std::strlen(text) < WIN_MESSAGE_TEXT_SIZE)
        std::snprintf(s_boxText, sizeof s_boxText, format, text);
    else
        STR_copyMax(format, sizeof s_boxText, s_boxText);
    s_boxFlags = flags;

    const GraphicsState* gs = GW_state();
    int32_t scrollX = 0, scrollY = 0, centreX = 0, centreY = 0;
    PW_scrollPos(&scrollX, &scrollY);
    GW_GetCenterOffset(&centreX, &centreY);
    WIN_messageBoxPlace(gs->pageWidth, gs->pageHeight, gs->screenWidth, gs->screenHeight, scrollX + centreX,
                        scrollY + centreY, &s_boxX, &s_boxY);
    // Requested last, when text, flags and position are all in place for whoever serves the
    // request.
    VM_requestTextMessageBox(flags);
}
#pragma GCC diagnostic pop

void WIN_setMessageBoxText(const char* text)
{
    STR_copyUtf8Max(text ? text : "", sizeof s_boxText, s_boxText);
}

const char* WIN_messageBoxText()
{
    return s_boxText;
}

int32_t WIN_messageBoxFlags()
{
    return s_boxFlags;
}

void WIN_messageBoxPosition(int16_t* x, int16_t* y)
{
    *x = s_boxX;
    *y = s_boxY;
}

void WIN_messageBoxPlace(int32_t pageWidth, int32_t pageHeight, int32_t screenWidth, int32_t screenHeight,
                         int32_t offsetX, int32_t offsetY, int16_t* x, int16_t* y)
{
    // Centres a 320 x 100 area on the page: 640 x 480 gives (160, 190). A page larger than the
    // screen in one direction adds the offset in that direction, so the area follows the visible
    // part: width 1600 on an 800 screen with offset 100 gives x = 640 + 100 = 740.
    int32_t bx = pageWidth > 320 ? (pageWidth - 320) / 2 : 1;
    int32_t by = pageHeight > 100 ? (pageHeight - 100) / 2 : 0;
    if (screenWidth > 0 && pageWidth > screenWidth)
        bx += offsetX;
    if (screenHeight > 0 && pageHeight > screenHeight)
        by += offsetY;
    *x = static_cast<int16_t>(std::clamp<int32_t>(bx, INT16_MIN, INT16_MAX));
    *y = static_cast<int16_t>(std::clamp<int32_t>(by, INT16_MIN, INT16_MAX));
}

void WIN_showSysError(uint32_t code)
{
    SysErrorCall call = {code};
    PW_runOnGui(runSysError, &call);
}

const char* WIN_errorText()
{
    // One buffer per thread, so threads do not overwrite each other's text. The pointer stays good
    // until the same thread calls again, and the text is empty when there is no socket error.
    static thread_local char text[1024];
    text[0] = '\0';
    int32_t code = SOCK_lastError();
    if (code != 0)
        SOCK_errorText(code, text, sizeof text);
    return text;
}

// The buffer must hold WIN_PATH_SIZE bytes, as no size is passed in; the same goes for
// WIN_openCsvDialog and WIN_browseFolder. Returns 1 with the path, or 0 with an empty buffer.
int WIN_saveCsvDialog(char* buffer)
{
    if (!buffer)
        return 0;
    char folder[WIN_PATH_SIZE];
    CFG_copyText(g_cfg.storage_path, folder, sizeof folder);
    FileDialogCall call = {1, "", "CSV Files (*.csv);;All Files (*)", folder, "", 0, buffer, WIN_PATH_SIZE, 0};
    return fileDialog(&call);
}

int WIN_openCsvDialog(char* buffer)
{
    if (!buffer)
        return 0;
    FileDialogCall call = {0, "", "CSV Files (*.csv);;All Files (*)", "", "", 0, buffer, WIN_PATH_SIZE, 0};
    return fileDialog(&call);
}

int WIN_browseFolder(char* buffer, const char* title)
{
    if (!buffer)
        return 0;
    // The buffer's text on entry is the folder the browser opens at.
    char start[WIN_PATH_SIZE];
    STR_copyMax(buffer, sizeof start, start);
    FileDialogCall call = {0, title, "", start, "", 1, buffer, WIN_PATH_SIZE, 0};
    return fileDialog(&call);
}

int WIN_askCaptureFileName(const char* defaultName, char* buffer, int size)
{
    if (!buffer || size <= 0)
        return 0;
    FileDialogCall call = {1, "", "BMP (*.bmp)", "", defaultName, 0, buffer, size, 0};
    if (!fileDialog(&call))
        return 0;
    // The default extension.
    size_t n = std::strlen(buffer);
    const char* dot = std::strrchr(buffer, '.');
    const char* slash = std::strrchr(buffer, '/');
    // A dot before the last '/' belongs to a folder, so "shots.d/page" still gets the extension.
    // The test n + 4 < size leaves room for ".bmp" and its terminator; a name too long for that
    // stays as chosen and still counts as success.
    if ((!dot || (slash && dot < slash)) && n + 4 < static_cast<size_t>(size))
        std::strcat(buffer, ".bmp");
    return 1;
}

// ============================================================================================
// Basic credentials

void WIN_setBasicAuth(const char* password, const char* user, int32_t proxy)
{
    // The password is the first argument and the user the second. A null argument is stored as an
    // empty string.
    CredentialSet& set = s_credentials[proxy ? 1 : 0];
    const char* u = user ? user : "";
    const char* p = password ? password : "";
    copyUtf8Cut(u, set.user, sizeof set.user);
    copyUtf8Cut(p, set.password, sizeof set.password);
    // Emptied before the length test, so a refused pair leaves no header of an earlier pair
    // behind. User and password are already stored by then.
    set.header[0] = '\0';
    size_t n = std::strlen(u) + std::strlen(p) + 2;
    // Rounds up to whole groups of three, as Base64 turns three bytes into four characters. User
    // and password may have 88 bytes together: 88 + 2 = 90 gives 120, while 89 gives 91, rounded
    // to 93, and 124, which is refused. The count uses UTF-8 bytes, so plain has ample room for
    // the converted text.
    n = (n + 2) / 3 * 3;
    if (n * 4 / 3 >= 122) {
        LOG_printInt(0, "Basic credentials too long to send: user %d bytes, ", static_cast<int32_t>(std::strlen(u)));
        LOG_printInt(0, "password %d bytes\n", static_cast<int32_t>(std::strlen(p)));
        return;
    }
    char plain[128];
    int32_t at = toCp1252(u, plain, 127);
    if (at < 127) {
        plain[at++] = ':';
        plain[at] = '\0';
        at += toCp1252(p, plain + at, 128 - at);
    }
    std::memcpy(set.header, "Basic ", 6);
    B64_encode(plain, set.header + 6, WIN_AUTH_HEADER_SIZE - 6, at);
    set.header[WIN_AUTH_HEADER_SIZE - 1] = '\0';
    // The plain text held the password.
    volatile char* wipe = plain;
    // Writing through a volatile pointer keeps the compiler from dropping the stores, which it
    // could otherwise do for a local array that is not read again.
    for (size_t i = 0; i < sizeof plain; i++)
        wipe[i] = 0;
}

const char* WIN_basicAuthHeader(int32_t proxy)
{
    return s_credentials[proxy ? 1 : 0].header;
}

const char* WIN_basicAuthUser(int32_t proxy)
{
    return s_credentials[proxy ? 1 : 0].user;
}

const char* WIN_basicAuthPassword(int32_t proxy)
{
    return s_credentials[proxy ? 1 : 0].password;
}

// ============================================================================================
// The working folder

int WIN_userDataFolder(char* buffer, int size)
{
    if (!buffer || size <= 0)
        return 0;
    buffer[0] = '\0';
    std::string base;
    const char* data = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored, as the XDG rules require, and HOME is used in its
    // place. With HOME=/home/u the base is /home/u/.local/share, to which the program's own
    // subfolder is added.
    if (data && data[0] == '/') {
        base = data;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || home[0] != '/')
            return 0;
        base = std::string(home) + "/.local/share";
    }
    if (base.back() != '/')
        base += '/';
    base += "DVK/Corvane/";
    if (base.size() >= static_cast<size_t>(size) || base.size() >= WIN_PATH_SIZE)
        return 0;
    // The folder is created if missing, so a positive result means that it exists. The returned
    // length includes the final '/', which lets callers append file names directly.
    if (WIN_createFolderTree(base.c_str(), static_cast<int32_t>(base.size())) != 0)
        return 0;
    std::memcpy(buffer, base.c_str(), base.size() + 1);
    return static_cast<int>(base.size());
}

int WIN_isUsableWorkDir(const char* first)
{
    if (!first || !first[0])
        return 0;
    std::string folder = first;
    if (folder.back() != '/')
        folder += '/';
    // The final '/' added above makes "/opt" itself match while "/optional" does not. Folders
    // below these two prefixes are refused even when the user could write there.
    if (folder.rfind("/usr/", 0) == 0 || folder.rfind("/opt/", 0) == 0)
        return 0;
    return access(folder.c_str(), W_OK) == 0 ? 1 : 0;
}

// Takes the verdict on the first folder as an argument and does not test it itself. When that
// folder is not usable, the user's data folder takes its place; if that one cannot be had either,
// the first folder is returned all the same. The result ends with '/'.
int WIN_chooseWorkDir(const char* first, int usable, char* buffer, int size)
{
    if (!buffer || size <= 0)
        return 0;
    buffer[0] = '\0';
    if (!first || !first[0])
        return 0;
    std::string folder = first;
    if (folder.back() != '/')
        folder += '/';
    if (!usable) {
        char user[WIN_PATH_SIZE];
        if (WIN_userDataFolder(user, sizeof user) > 0) {
            std::string found;
            std::string config;
            // The user's folder is seeded only while it has no start page and the first folder
            // holds a cv_config folder with cv_config.html in it. Names are matched without regard
            // to case, so the source keeps its real spelling while the copy is always named
            // "cv_config".
            if (!findNoCase(user, "Start.html", &found) && findNoCase(folder.c_str(), "cv_config", &config) &&
                isDirectory(config.c_str())) {
                config += '/';
                std::string page;
                if (findNoCase(config.c_str(), "cv_config.html", &page)) {
                    std::string seeded = std::string(user) + "cv_config/";
                    if (WIN_createFolderTree(seeded.c_str(), static_cast<int32_t>(seeded.size())) == 0)
                        WIN_copyFolderFiles(seeded.c_str(), config.c_str());
                }
            }
            folder = user;
        }
    }
    if (folder.size() >= static_cast<size_t>(size) || folder.size() >= WIN_PATH_SIZE)
        return 0;
    std::memcpy(buffer, folder.c_str(), folder.size() + 1);
    return static_cast<int>(folder.size());
}

int WIN_getWorkDir(char* buffer, int size)
{
    if (!buffer || size <= 0)
        return 0;
    buffer[0] = '\0';
    char first[PATH_MAX];
    if (PR_getInt(PR_CWD_EN, PR_CWD_EN_DEFAULT)) {
        // One byte less than the array is offered, so that a '/' can still be appended below
        // together with the terminator.
        if (!getcwd(first, sizeof first - 1))
            std::strcpy(first, "/");
    } else {
        ssize_t n = readlink("/proc/self/exe", first, sizeof first - 1);
        if (n <= 0) {
            std::strcpy(first, "/");
        } else {
            // readlink writes no terminator, so it is set here. Cutting after the last '/' then
            // leaves the folder of the executable with its separator.
            first[n] = '\0';
            char* slash = std::strrchr(first, '/');
            if (slash)
                slash[1] = '\0';
            else
                std::strcpy(first, "/");
        }
    }
    size_t n = std::strlen(first);
    if (n == 0 || first[n - 1] != '/') {
        first[n] = '/';
        first[n + 1] = '\0';
    }
    return WIN_chooseWorkDir(first, WIN_isUsableWorkDir(first), buffer, size);
}

// ============================================================================================
// Processes and windows

void WIN_setLauncher(const WIN_Launcher* launcher)
{
    s_launcher = launcher ? *launcher : kRealLauncher;
}

int WIN_isExecutable(const char* name)
{
    if (!name || !name[0])
        return 0;
    // A name with a '/' is tested as a path and not searched for. The file test is needed beside
    // X_OK because on a folder that right means it may be entered.
    if (std::strchr(name, '/'))
        return isPlainFile(name) && access(name, X_OK) == 0 ? 1 : 0;
    const char* path = std::getenv("PATH");
    if (!path)
        return 0;
    std::string list = path;
    size_t start = 0;
    // The bound includes list.size() so that the last entry is handled like the others: its end is
    // the list's size, and start then moves past it and ends the loop. Empty entries are skipped
    // and do not stand for the current folder.
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos)
            end = list.size();
        std::string dir = list.substr(start, end - start);
        if (!dir.empty()) {
            std::string candidate = dir + "/" + name;
            if (isPlainFile(candidate.c_str()) && access(candidate.c_str(), X_OK) == 0)
                return 1;
        }
        start = end + 1;
    }
    return 0;
}

int WIN_splitArguments(const char* parameters, char* storage, int32_t size, const char** argv, int32_t first,
                       int32_t max)
{
    // Fills argv from index first and returns the count with the entries before it, or -1 when
    // argv or storage is too small. From first = 1, the text -f "my file" gives argv[1] = -f,
    // argv[2] = my file, a null at 3 and the result 3. The pointers refer to storage, which must
    // live as long as argv is used.
    int32_t count = first;
    int32_t at = 0;
    const char* p = parameters ? parameters : "";
    for (;;) {
        while (*p == ' ')
            p++;
        if (!*p)
            break;
        // Keeps the last slot free for the closing null pointer that the spawn call needs.
        if (count >= max - 1)
            return -1;
        argv[count++] = storage + at;
        bool quoted = false;
        while (*p && (quoted || *p != ' ')) {
            // A quote only switches the mode and is not copied, so it may stand inside a word: a"b
            // c"d becomes the one argument ab cd. A pair of quotes with nothing between them gives
            // an empty argument.
            if (*p == '"') {
                quoted = !quoted;
                p++;
                continue;
            }
            if (at >= size - 1)
                return -1;
            storage[at++] = *p++;
        }
        // Reached with at == size when an empty quoted argument begins after the storage has been
        // filled; the loop above then ran no length test.
        if (at >= size)
            return -1;
        storage[at++] = '\0';
    }
    argv[count] = nullptr;
    return count;
}

// Tries the built-in words first; a command that matches none is split at its first blank into
// program and parameters. An executable is spawned with its arguments, and another target is
// handed to the desktop without them. Quotes do not protect blanks in the program name.
int WIN_startProcess(const char* command)
{
    if (!command)
        return 0;
    LOG_printStr(1, "Start process: \"%s\"\n", command);
    if (std::strcmp(command, "killme") == 0) {
        RT_requestExit();
        return 1;
    }
    if (std::strcmp(command, "rebootme") == 0) {
        // The Home command: nothing with a command-line URL; the URL prompt; else back to the start.
        if (RT_startUrlFromCommandLine() > 0)
            return 0;
        if (g_cfg.prompt_url)
            return RT_promptStartUrl();
        // The flag is set before the wake-up, so that the woken side finds it.
        VM_view()->returnToStart = 1;
        POS_wake();
        return 1;
    }
    if (std::strncmp(command, "capture", 7) == 0) {
        // The file name starts at index 8, after "capture" and one separator. "capture a.bmp"
        // passes "a.bmp", while "capture" with at most one character after it passes null.
        if (std::strlen(command) > 8) {
            LOG_printStr(0, "Capture to %s\n", command + 8);
            return GW_CaptureToBmp(command + 8);
        }
        return GW_CaptureToBmp(nullptr);
    }

    char text[WIN_PATH_SIZE];
    STR_copyMax(command, sizeof text, text);
    // Done before the split, so backslashes in the parameters are turned as well. The log line for
    // a failure prints the command as it came in.
    toSlashes(text);
    char* blank = std::strchr(text, ' ');
    const char* parameters = "";
    if (blank) {
        *blank = '\0';
        parameters = blank + 1;
    }
    int started = 0;
    if (text[0] && !LF_hasDriveLetter(text)) {
        if (WIN_isExecutable(text)) {
            char storage[WIN_PATH_SIZE];
            const char* argv[64];
            argv[0] = text;
            if (WIN_splitArguments(parameters, storage, sizeof storage, argv, 1, 64) > 0)
                started = s_launcher.spawn ? s_launcher.spawn(argv) : 0;
        } else {
            started = s_launcher.openWithDesktop ? s_launcher.openWithDesktop(text) : 0;
        }
    }
    if (!started) {
        LOG_printStr(0, "Failed to start:\n%s\n", command);
        return 0;
    }
    const WIN_ShellHooks* hooks = WIN_shellHooks();
    if (hooks && hooks->isFullScreen && hooks->setTopmost)
        WIN_postToShell([] {
            // The hooks are looked up and tested again because this runs later on the GUI thread,
            // when they may have changed. The window gives up its topmost place only if it is full
            // screen at that moment. The lambda captures nothing, since only then does it convert
            // to a plain function pointer.
            const WIN_ShellHooks* h = WIN_shellHooks();
            if (h && h->isFullScreen && h->setTopmost && h->isFullScreen())
                h->setTopmost(0);
        });
    return 1;
}

int WIN_openUrl(const char* url)
{
    if (!url || !url[0])
        return 0;
    return s_launcher.openWithDesktop ? s_launcher.openWithDesktop(url) : 0;
}

int WIN_processBaseName(int32_t pid, char* buffer, int size)
{
    if (!buffer || size <= 0)
        return 0;
    buffer[0] = '\0';
    if (pid <= 0)
        return 0;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/%d/exe", pid);
    char target[PATH_MAX];
    ssize_t n = readlink(link, target, sizeof target - 1);
    // The exe link cannot be read for a process that has ended or that the user has no right to
    // inspect. The buffer was emptied before, so callers that ignore the result, such as
    // logWindow, still get a valid string.
    if (n <= 0)
        return 0;
    target[n] = '\0';
    const char* slash = std::strrchr(target, '/');
    const char* base = slash ? slash + 1 : target;
    copyUtf8Cut(base, buffer, static_cast<size_t>(size));
    return static_cast<int>(std::strlen(buffer));
}

int WIN_matchExeName(const char* baseName, const char* name)
{
    if (!baseName || !name || !baseName[0] || !name[0])
        return 0;
    if (STR_equalsFn(baseName, name, STR_charEqualNoCase))
        return 1;
    size_t n = std::strlen(name);
    // Lets names written for Windows match programs here: "Viewer.EXE" has 10 characters, its
    // first 6 equal "viewer", and so it matches. The equal length is needed because a prefix test
    // alone would also accept "view". A bare ".exe" is ruled out by n > 4.
    if (n > 4 && STR_equalsFn(name + n - 4, ".exe", STR_charEqualNoCase)) {
        return std::strlen(baseName) == n - 4 && STR_startsWithFn(name, baseName, STR_charEqualNoCase) ? 1 : 0;
    }
    return 0;
}

namespace {

// The window list of the searches (large: kept out of the stack).
std::mutex s_windowListMutex;
// Filled anew by each search. The mutex is held until the search returns, because the entries are
// read through the whole loop.
PX_Window s_windowList[256];

void logWindow(const PX_Window& w)
{
    if (g_cfg.debug_level <= 1)
        return;
    char base[WIN_PATH_SIZE];
    WIN_processBaseName(w.pid, base, sizeof base);
    LOG_printStr(0, "- %s\n", base);
    LOG_printInt(0, "  pid: %ld, ", w.pid);
    LOG_printInt(0, "  hWnd: H'%X, ", static_cast<int32_t>(w.id));
    LOG_printStr(0, "%s, ", "U");
    LOG_printStr(0, "\"%s\"\n", w.title);
}

void activateSelf()
{
    const WIN_ShellHooks* hooks = WIN_shellHooks();
    if (hooks && hooks->activateMainWindow)
        hooks->activateMainWindow();
}

} // namespace

int WIN_bringWindowToTop(const char* title)
{
    if (!title)
        return 0;
    if (std::strcmp(title, "_self") == 0) {
        const WIN_ShellHooks* hooks = WIN_shellHooks();
        if (!hooks || !hooks->activateMainWindow) {
            logDebug2("Bring Window to Top \"%s\" failed!\n\n", title);
            return 0;
        }
        // Returns 1 once the activation has been posted, not when the window is in front.
        // activateSelf tests the hook again when it runs.
        WIN_postToShell(activateSelf);
        logDebug2("Bring Window to Top \"%s\" done.\n\n", title);
        return 1;
    }
    logDebug2("\nBring Window to Top: \"%s\"\n", title);
    std::lock_guard<std::mutex> guard(s_windowListMutex);
    PX_Window* windows = s_windowList;
    // An empty title would be found in each window by strstr, so the list is not even read for it.
    // A negative count means that windows cannot be listed; the loop is then skipped and the
    // search fails.
    int32_t n = title[0] ? PX_listWindows(windows, 256) : 0;
    if (n < 0)
        logNoX11();
    for (int32_t i = 0; i < n; i++) {
        if (!windows[i].visible)
            continue;
        logWindow(windows[i]);
        // The title matches as a case-sensitive part of the window's title, and the first visible
        // match in list order is taken.
        if (windows[i].title[0] && std::strstr(windows[i].title, title)) {
            PX_activateWindow(windows[i].id);
            logDebug2("Bring Window to Top \"%s\" done.\n\n", title);
            return 1;
        }
    }
    logDebug2("Bring Window to Top \"%s\" failed!\n\n", title);
    return 0;
}

int WIN_bringExeToTop(const char* name)
{
    if (!name)
        return 0;
    if (g_cfg.debug_level > 1)
        LOG_printStr(0, "\nBring Exe to Top:\n", nullptr);
    std::lock_guard<std::mutex> guard(s_windowListMutex);
    PX_Window* windows = s_windowList;
    int32_t n = name[0] ? PX_listWindows(windows, 256) : 0;
    if (n < 0)
        logNoX11();
    for (int32_t i = 0; i < n; i++) {
        if (!windows[i].visible)
            continue;
        logWindow(windows[i]);
        char base[WIN_PATH_SIZE];
        // Compares the program behind the window and not its title. A window whose process cannot
        // be read is passed over.
        if (WIN_processBaseName(windows[i].pid, base, sizeof base) > 0 && WIN_matchExeName(base, name)) {
            PX_activateWindow(windows[i].id);
            LOG_printStr(0, "Bring Exe to Top \"%s\" done.\n\n", name);
            return 1;
        }
    }
    LOG_printStr(0, "Bring Exe to Top \"%s\" failed!\n\n", name);
    return 0;
}

void WIN_hookBringExeToTop(const char* name)
{
    WIN_bringExeToTop(name ? name : "");
}

void WIN_hookExeToTop(const char* name)
{
    // Starts the program only when no window of it was found, so the name serves both as program
    // name and as command. A null name becomes an empty one, which finds nothing and is logged as
    // a failed start.
    if (!WIN_bringExeToTop(name ? name : ""))
        WIN_startProcess(name ? name : "");
}

void WIN_fitWindowToPage(int32_t width, int32_t height)
{
    if (g_cfg.kiosk != 5)
        return;
    const WIN_ShellHooks* hooks = WIN_shellHooks();
    if (!hooks || !hooks->fitToPage)
        return;
    if (hooks->isFullScreen && hooks->isFullScreen())
        return;
    int32_t w = 0, h = 0;
    // A saved size replaces the page's size only when both of its sides are positive; otherwise
    // the caller's width and height are used together.
    if (hooks->savedPageSize && hooks->savedPageSize(&w, &h) && w > 0 && h > 0) {
        width = w;
        height = h;
    }
    // Stored before the post, because runFit reads both values when it runs on the GUI thread.
    s_fitWidth = width;
    s_fitHeight = height;
    WIN_postToShell(runFit);
}

int WIN_nudgeMouse(int32_t distance)
{
    if (PX_nudgePointer(distance))
        return 1;
    if (g_cfg.debug_level > 1)
        LOG_printStr(0, "Pointer moves need X11; not available on this platform.\n", nullptr);
    return 0;
}

struct tm* WIN_getLocalTime()
{
    // One record serves all callers and each call overwrites it, so values needed for longer must
    // be copied.
    static struct tm local;
    POS_localTime(POS_timeNow(), &local);
    return &local;
}

// Interim: no sound output yet.
void WIN_playSound(const char*) {}

// The native edit fields are child widgets of the view's viewport: Qt paints them above the page
// after every presentation by itself, so nothing is left to do here.
void WIN_redrawEditFields() {}

// ============================================================================================
// The edit-field mailbox

namespace {

// Holds the newest text of one field and at most one end event. The end keeps its own id because
// another field may open while it still waits. An id of -1 means no field.
struct EditMailbox {
    std::mutex lock;
    int16_t id = -1;
    char text[WIN_EDIT_TEXT_SIZE] = {};
    bool textPending = false;   // text the engine has not taken
    bool changeQueued = false;  // a 215 for the field is in the ring
    bool endPending = false;    // a 214 or 255 the ring had no room for
    int16_t endId = -1;
    int16_t endEvent = 0;
    int32_t endMark = 0;
};

EditMailbox s_editBox;

// Copies at most 255 bytes, never ending inside a UTF-8 sequence.
void copyEditText(const char* source, char* destination)
{
    size_t n = std::strlen(source);
    if (n >= WIN_EDIT_TEXT_SIZE) {
        n = WIN_EDIT_TEXT_SIZE - 1;
        while (n > 0 && (static_cast<unsigned char>(source[n]) & 0xC0) == 0x80)
            n--;
    }
    std::memcpy(destination, source, n);
    destination[n] = '\0';
}

int pushEditEvent(int16_t id, int32_t event, int32_t mark)
{
    PointerEvent e = {};
    e.target = id;
    e.message = static_cast<int16_t>(event);
    e.data = mark;
    // EVQ_pushEvent reports success with 0, which is turned into 1 here. A 0 from this function
    // means that the event did not get into the ring.
    return EVQ_pushEvent(&e) == 0 ? 1 : 0;
}

} // namespace

void WIN_openEditMailbox(int16_t id)
{
    std::lock_guard<std::mutex> guard(s_editBox.lock);
    // Opening the same field again keeps text that has not been taken. Another field drops the old
    // text, but not a waiting end event, which belongs to the field before it.
    if (s_editBox.id == id)
        return;
    s_editBox.id = id;
    s_editBox.text[0] = '\0';
    s_editBox.textPending = false;
    s_editBox.changeQueued = false;
}

int WIN_postEditEvent(int16_t id, const char* text, int32_t event, int32_t mark)
{
    if (id < 0)
        return 0;
    std::lock_guard<std::mutex> guard(s_editBox.lock);
    if (s_editBox.id != id) {
        s_editBox.id = id;
        s_editBox.text[0] = '\0';
        s_editBox.textPending = false;
        s_editBox.changeQueued = false;
    }
    // The text is stored before the event is pushed and under the same lock, so an engine that
    // reacts at once finds the new text. A null text leaves the stored one alone.
    if (text) {
        copyEditText(text, s_editBox.text);
        s_editBox.textPending = true;
    }
    if (event == 215) {
        // One 215 stands for all changes until the text is taken. Typing a, ab, abc before that
        // puts one event into the ring, and the engine gets abc. If the push fails, changeQueued
        // stays false and the next change tries again. The result is 1 only when this call put an
        // event into the ring.
        if (s_editBox.changeQueued)
            return 0;
        if (!pushEditEvent(id, event, 0))
            return 0;
        s_editBox.changeQueued = true;
        return 1;
    }
    // endPending is tested first so that a newer end cannot enter the ring while an older one
    // still waits outside it; the newer one replaces it.
    if (!s_editBox.endPending && pushEditEvent(id, event, mark))
        return 1;
    // The ring is full (or an earlier end still waits): the latest end waits here for the engine.
    s_editBox.endPending = true;
    s_editBox.endId = id;
    s_editBox.endEvent = static_cast<int16_t>(event);
    s_editBox.endMark = mark;
    POS_wake();
    return 0;
}

int WIN_takeEditText(int16_t id, char* buffer)
{
    std::lock_guard<std::mutex> guard(s_editBox.lock);
    if (id < 0 || s_editBox.id != id || !buffer)
        return 0;
    // Cleared even when no text is waiting, since the 215 has been consumed by now; otherwise
    // later changes would queue no event. Taking text for another field leaves everything as it
    // is.
    s_editBox.changeQueued = false;
    if (!s_editBox.textPending)
        return 0;
    // Copies the whole array and not just the string, so the buffer must have WIN_EDIT_TEXT_SIZE
    // bytes.
    std::memcpy(buffer, s_editBox.text, WIN_EDIT_TEXT_SIZE);
    s_editBox.textPending = false;
    return 1;
}

int WIN_serveEditMailbox()
{
    std::lock_guard<std::mutex> guard(s_editBox.lock);
    if (!s_editBox.endPending)
        return 0;
    // If the ring is still full, endPending stays set and a later call tries again. Holding the
    // lock over the push keeps WIN_postEditEvent from replacing the end halfway.
    if (!pushEditEvent(s_editBox.endId, s_editBox.endEvent, s_editBox.endMark))
        return 0;
    s_editBox.endPending = false;
    return 1;
}

int16_t WIN_editMailboxField()
{
    std::lock_guard<std::mutex> guard(s_editBox.lock);
    return s_editBox.id;
}

int WIN_editMailboxHoldsEnd()
{
    std::lock_guard<std::mutex> guard(s_editBox.lock);
    return s_editBox.endPending ? 1 : 0;
}

void WIN_resetEditMailbox()
{
    std::lock_guard<std::mutex> guard(s_editBox.lock);
    // Unlike WIN_openEditMailbox this also discards a waiting end event. Events already in the
    // ring are not touched.
    s_editBox.id = -1;
    s_editBox.text[0] = '\0';
    s_editBox.textPending = false;
    s_editBox.changeQueued = false;
    s_editBox.endPending = false;
    s_editBox.endId = -1;
    s_editBox.endEvent = 0;
    s_editBox.endMark = 0;
}
