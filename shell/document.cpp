// The document of the window shell and the engine requests of the window thread (CV_).
#include "shell/document.h"

#include "comm/srvr.h"
#include "engine/dialogs/setup.h"
#include "engine/input/mh.h"
#include "engine/view/load.h"
#include "engine/view/vm.h"
#include "graphics/gdw.h"
#include "graphics/gw.h"
#include "graphics/img.h"
#include "platform/os.h"
#include "runtime/cfg_file.h"
#include "runtime/cfg_keys.h"
#include "runtime/lf.h"
#include "runtime/log.h"
#include "runtime/str.h"
#include "shell/win.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <unistd.h>

namespace {

// Request bits.
constexpr int32_t kOpenUrl = 1;
constexpr int32_t kRefresh = 2;
constexpr int32_t kFullReload = 4;
constexpr int32_t kReload = 8;
constexpr int32_t kClearFocus = 16;
constexpr int32_t kViewMode = 32;

// Bits pile up until the engine takes them all at once, so the same request filed twice within one
// cycle is served once.
std::atomic<int32_t> s_requests{0};
std::atomic<float> s_reloadFactor{-1.0f};
std::atomic<int32_t> s_viewMode{0};

// The URL mailbox: the last request wins.
std::mutex s_urlMutex;
// s_urlMutex guards these four values as one set. They mean something only while kOpenUrl is
// pending, and the bit itself lives outside the lock.
char s_url[CV_URL_SIZE];
char s_urlFolder[CV_FOLDER_SIZE];
int s_urlHasFolder = 0;
int s_urlFromPrompt = 0; // the prompt's URL: no server reset, the countdown stopped

// Callers store a request's parameters before calling this, because the engine may take the bit at
// once and then reads them. The wake-up comes last so that the engine finds the bit already set.
void file(int32_t bit)
{
    s_requests.fetch_or(bit);
    VM_view()->wakeRequest = 1;
    POS_wake();
}

// Refuses a text that does not fit instead of cutting it: size counts the terminator, so 1023
// bytes go into a 1024-byte buffer and 1024 do not. On failure out is untouched.
bool copyFits(const char* text, char* out, size_t size)
{
    size_t n = std::strlen(text);
    if (n >= size)
        return false;
    std::memcpy(out, text, n + 1);
    return true;
}

void applyOpenUrl()
{
    char url[CV_URL_SIZE];
    char folder[CV_FOLDER_SIZE];
    int hasFolder = 0;
    int fromPrompt = 0;
    {
        // The lock covers only the copying. The load below runs on the local copies, so a window
        // thread that files the next URL does not wait for it.
        std::lock_guard<std::mutex> guard(s_urlMutex);
        std::memcpy(url, s_url, sizeof url);
        std::memcpy(folder, s_urlFolder, sizeof folder);
        hasFolder = s_urlHasFolder;
        fromPrompt = s_urlFromPrompt;
    }
    if (fromPrompt) {
        SETUP_disableCountdown();
    } else {
        // A null localBase leaves the local base folder as it was, while server and base path are
        // emptied in either case.
        if (hasFolder)
            LF_setLocalBaseDir(folder);
        SRVR_SetServer("");
        VM_setBasePath("");
    }
    VM_loadHtmlFile(url);
}

void applyRefresh()
{
    // The station list is reloaded by the configuration-page module when it exists; the rest of
    // the Refresh releases what the engine draws with, on the engine's own thread.
    g_cfg.show_selection = 0;
    // Nothing is loaded here: CV_serveEngineRequests follows every refresh with a full reload,
    // which builds the released images and drawing resources again.
    IMG_clearCache();
    GDW_ClearAll();
    GW_InvalidateWindow();
}

void applyFullReload(float factor)
{
    ViewState* view = VM_view();
    // Zero is a real factor (best fit passes it); only a negative one means that the display
    // factors stay as they are.
    if (factor >= 0.0f) {
        view->displayFactorX = factor;
        view->displayFactorY = factor;
    }
    VM_gotoPage("view", "@FULLRELOAD");
}

// The menu's view modes: kiosk, scale_factor and the display factor of the reload.
float applyViewMode(int32_t mode)
{
    ViewState* view = VM_view();
    float factor = 1.0f;
    if (mode == 1) {
        g_cfg.kiosk = 5;
        g_cfg.scale_factor = 1.0f;
        if (g_profile.width > 0 && g_profile.height > 0)
            WIN_fitWindowToPage(g_profile.width, g_profile.height);
    } else if (mode == 2) {
        // Best fit is expressed by zeros: scale_factor, currentScaleFactor and, through the
        // returned factor, both display factors.
        g_cfg.kiosk = 0;
        g_cfg.scale_factor = 0.0f;
        factor = 0.0f;
    } else if (mode == 3) {
        g_cfg.kiosk = 0;
        g_cfg.scale_factor = 1.0f;
    } else {
        // An unknown mode changes nothing, and the -1 makes applyFullReload keep the display
        // factors.
        return -1.0f;
    }
    view->currentScaleFactor = factor;
    return factor;
}

// The last '/' or '\' of a name, or null.
const char* lastSeparator(const char* text)
{
    const char* last = nullptr;
    for (const char* p = text; *p; p++)
        if (*p == '/' || *p == '\\')
            last = p;
    return last;
}

// The first line of a ".url" file that begins with "URL=http://": its text after "URL=" into url.
int readUrlFile(const char* path, char* url, size_t size)
{
    FILE* f = LF_fopenUtf8(path, "rb");
    if (!f)
        return 0;
    char line[260];
    int found = 0;
    while (!found && std::fgets(line, sizeof line, f)) {
        // The file is opened in binary mode, so a CR LF ending arrives whole and both characters
        // are cut.
        size_t n = std::strlen(line);
        while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r'))
            line[--n] = '\0';
        if (STR_startsWith("URL=http://", line))
            found = copyFits(line + 4, url, size) ? 1 : 0;
        // A line longer than the buffer goes on in the next read: skip its rest.
        if (!found && n == sizeof line - 1) {
            // fgets stores at most 259 characters, so a length of 259 after the trimming means no
            // line end was reached. Without the skip, the tail of a long line would be tested as
            // if it were a line of its own.
            int c;
            while ((c = std::fgetc(f)) != EOF && c != '\n') {
            }
        }
    }
    std::fclose(f);
    return found;
}

// ---------------------------------------------------------------- requests

int fileUrl(const char* url, const char* localBase, int fromPrompt)
{
    if (!url || !url[0])
        return 0;
    {
        // Both parts go into local buffers first, so a refused request leaves the earlier one in
        // the mailbox whole.
        std::lock_guard<std::mutex> guard(s_urlMutex);
        char u[CV_URL_SIZE];
        char f[CV_FOLDER_SIZE] = {};
        if (!copyFits(url, u, sizeof u) || (localBase && !copyFits(localBase, f, sizeof f)))
            return 0;
        std::memcpy(s_url, u, sizeof u);
        std::memcpy(s_urlFolder, f, sizeof f);
        s_urlHasFolder = localBase ? 1 : 0;
        s_urlFromPrompt = fromPrompt;
    }
    file(kOpenUrl);
    return 1;
}

} // namespace

int CV_requestOpenUrl(const char* url, const char* localBase)
{
    return fileUrl(url, localBase, 0);
}

int CV_requestPromptUrl(const char* url)
{
    return fileUrl(url, nullptr, 1);
}

void CV_requestRefresh()
{
    file(kRefresh);
}

void CV_requestFullReload(float factor)
{
    s_reloadFactor = factor;
    file(kFullReload);
}

void CV_requestReload()
{
    file(kReload);
}

void CV_requestViewMode(int32_t mode)
{
    // Other values are dropped before the bit is set, so a wrong mode does not even cause a
    // reload.
    if (mode < 1 || mode > 3)
        return;
    s_viewMode = mode;
    file(kViewMode);
}

void CV_requestClearFocus()
{
    file(kClearFocus);
}

void CV_requestHome()
{
    // Home is a flag in the view state and not a request bit: CV_hasEngineRequests does not report
    // it and CV_clearEngineRequests does not forget it.
    VM_view()->returnToStart = 1;
    POS_wake();
}

int CV_serveEngineRequests()
{
    // Reading and clearing are one step, so a request filed while these are being served keeps its
    // bit for the next call.
    int32_t bits = s_requests.exchange(0);
    if (!bits)
        return 0;
    if (bits & kClearFocus)
        MH_clearFocus();
    if (bits & kOpenUrl)
        applyOpenUrl();
    if (bits & kRefresh)
        applyRefresh();
    // A view mode's factor beats that of a waiting full reload: with mode 3 and a filed factor of
    // 2, the reload uses 1. A refresh alone keeps -1, so the display factors stay.
    float factor = -1.0f;
    if (bits & kViewMode)
        factor = applyViewMode(s_viewMode.load());
    else if (bits & kFullReload)
        factor = s_reloadFactor.load();
    // However many of these bits are set, one full reload serves them, and it also stands in for a
    // waiting plain reload.
    if (bits & (kRefresh | kFullReload | kViewMode))
        applyFullReload(factor);
    else if (bits & kReload)
        VM_gotoPage("view", "@RELOAD");
    return 1;
}

void CV_clearEngineRequests()
{
    // The URL mailbox keeps its text, which is not read until kOpenUrl is set again, and that
    // happens only after a new URL is written.
    s_requests = 0;
    s_viewMode = 0;
    s_reloadFactor = -1.0f;
}

int CV_hasEngineRequests()
{
    return s_requests.load() != 0 ? 1 : 0;
}

// ---------------------------------------------------------------- local start pages

int CV_isLocalPageName(const char* name)
{
    return name && (STR_endsWithFn(name, ".html", STR_charEqualNoCase) ||
                    STR_endsWithFn(name, ".htm", STR_charEqualNoCase))
               ? 1
               : 0;
}

// With the current folder "/home/kiosk", "docs\sub\start.html" gives the folder
// "/home/kiosk/docs/sub/" and the name "start.html". The outputs are emptied before path is read,
// so path must not be one of them.
int CV_splitLocalPage(const char* path, char* folder, char* name)
{
    if (!path || !folder || !name)
        return 0;
    folder[0] = '\0';
    name[0] = '\0';
    const char* sep = lastSeparator(path);
    const char* file = sep ? sep + 1 : path;
    if (!copyFits(file, name, CV_FOLDER_SIZE))
        return 0;
    char dir[CV_FOLDER_SIZE] = {};
    size_t dirLength = sep ? static_cast<size_t>(sep - path) + 1 : 0;
    if (dirLength >= sizeof dir)
        return 0;
    std::memcpy(dir, path, dirLength);
    dir[dirLength] = '\0';
    for (char* p = dir; *p; p++)
        if (*p == '\\')
            *p = '/';
    // Tested after the '\' are turned, so "\pages\a.html" counts as absolute too.
    if (dir[0] == '/') {
        std::memcpy(folder, dir, dirLength + 1);
        return 1;
    }
    char cwd[CV_FOLDER_SIZE];
    if (!getcwd(cwd, sizeof cwd))
        return 0;
    // In the root folder cwd is left out, otherwise the result would begin with "//".
    int n = std::snprintf(folder, CV_FOLDER_SIZE, "%s/%s", std::strcmp(cwd, "/") == 0 ? "" : cwd, dir);
    if (n < 0 || n >= CV_FOLDER_SIZE) {
        folder[0] = '\0';
        return 0;
    }
    return 1;
}

// The order of the tests matters: a ".url" name that yields no URL still goes through the later
// ones, and a name containing "http:" is taken as a URL even if it ends in ".html".
int CV_resolveOpenTarget(const char* path, CV_OpenTarget* target)
{
    if (!target)
        return 0;
    target->kind = 0;
    target->url[0] = '\0';
    target->folder[0] = '\0';
    if (!path || !path[0])
        return 0;
    char name[260];
    STR_copyMax(path, sizeof name, name);

    if (STR_endsWithFn(name, ".url", STR_charEqualNoCase) && readUrlFile(name, target->url, sizeof target->url)) {
        target->kind = 1;
        return 1;
    }
    // A full URL of a secure server stays as it is.
    if (STR_startsWithFn(name, "https://", STR_charEqualNoCase)) {
        STR_copyMax(name, sizeof target->url, target->url);
        target->kind = 2;
        return 1;
    }
    if (const char* http = TXT_findNoCase(name, "http:")) {
        char* url = target->url;
        size_t n = 0;
        // One pass can write two characters, so the limit leaves room for both and the terminator.
        for (const char* p = http; *p && n + 2 < sizeof target->url; p++) {
            url[n++] = *p == '\\' ? '/' : *p;
            // "http:/host": the second '/' is put in.
            if (p == http + 5 && url[n - 1] == '/' && p[1] != '/' && p[1] != '\\')
                url[n++] = '/';
        }
        url[n] = '\0';
        target->kind = 2;
        return 1;
    }
    if (!CV_isLocalPageName(name))
        return 0;
    // A failed split can leave the file name behind, so both parts are emptied again.
    if (!CV_splitLocalPage(name, target->folder, target->url)) {
        target->url[0] = '\0';
        target->folder[0] = '\0';
        return 0;
    }
    target->kind = 3;
    return 1;
}

// ---------------------------------------------------------------- the document

bool CCorvane_W32Doc::OnNewDocument()
{
    if (m_firstCall) {
        m_firstCall = false;
        return true;
    }
    if (m_prompt)
        m_prompt();
    return false;
}

bool CCorvane_W32Doc::OnOpenDocument(const char* path)
{
    // Emptied first, so an ignored name or a refused request does not leave the previous URL for
    // lastUrl().
    m_lastUrl[0] = '\0';
    CV_OpenTarget target;
    if (!CV_resolveOpenTarget(path, &target))
        return true;
    if (g_cfg.debug_level > 1)
        LOG_printStr(0, "Open document: %s\n", target.url);
    if (CV_requestOpenUrl(target.url, target.kind == 3 ? target.folder : nullptr))
        STR_copyMax(target.url, sizeof m_lastUrl, m_lastUrl);
    return true;
}
