// Page loading, background pages and URLs (VM_).
#include "engine/view/load.h"

#include "comm/cgi.h"
#include "comm/html.h"
#include "comm/ilr.h"
#include "comm/sock.h"
#include "comm/srvr.h"
#include "engine/dialogs/dlg.h"
#include "engine/dialogs/setup.h"
#include "engine/dialogs/sta.h"
#include "engine/input/mh.h"
#include "engine/objects/ob.h"
#include "engine/painters/mp.h"
#include "engine/teq/teqif.h"
#include "engine/values/co.h"
#include "engine/values/ppo.h"
#include "engine/values/nm.h"
#include "engine/values/tcr.h"
#include "engine/view/vm.h"
#include "graphics/draw.h"
#include "graphics/gw.h"
#include "graphics/img.h"
#include "platform/os.h"
#include "runtime/cfg_file.h"
#include "runtime/cfg_keys.h"
#include "runtime/cp.h"
#include "runtime/err.h"
#include "runtime/fs.h"
#include "runtime/lf.h"
#include "runtime/log.h"
#include "runtime/mem.h"
#include "runtime/ramdisk.h"
#include "runtime/str.h"
#include "shell/win.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Turns requests for pages into loaded pages. A request stores a name in s_load.pageName and a
// load kind in the view state; VM_dispatchPageRequest later carries it out. A start page goes
// through VM_openStartPage, which scans its parameters and then loads the main page.
// VM_loadPageFile completes the page name, VM_loadPage updates the state around the load, and
// VM_loadTeqFile opens and parses the file; background and overlay layers follow. A load that runs
// out of RAM-disk blocks is queued once more. With teq_cache at 2 the preloader first walks the
// pages it can find.
const char kDefaultMessageBox[] = "MsgBox.teq";

// Shared by the whole load path. The names are fixed buffers in which an empty string means
// "none", so code tests the first character before using them.
struct LoadState {
    // Holds the URL while a start page is opened and the TEQ name afterwards. After most failures
    // restorePageName sets it back to the page on display.
    char pageName[VM_PATH_SIZE];
    // Name of the last page loaded by VM_loadPage, with '+' replaced by '_'; it can therefore
    // differ from the name the file was opened with.
    char loadedPageName[VM_FILE_NAME_SIZE];
    char cgiRootPath[VM_PATH_SIZE];
    char projectName[VM_FILE_NAME_SIZE];
    char messageBoxName[VM_FILE_NAME_SIZE];
    // Set by VM_readLayerName while a page is parsed and emptied when the layer is loaded, so one
    // page's layer does not carry over to the next.
    char backgroundPageName[VM_FILE_NAME_SIZE];
    char overlayPageName[VM_FILE_NAME_SIZE];
    char mainPageName[VM_FILE_NAME_SIZE];
    int32_t messageBoxEnabled;
    int32_t backgroundLevel;
    int32_t errorKind;
    // Nonzero while VM_preloadProject runs; it keeps VM_openStartPage from loading the main page
    // itself.
    int32_t preloading;
    // Load kind of the dispatch in progress, 0 outside a dispatch.
    int32_t currentLoadKind;
    // Set by VM_loadAreaPage when the profile gives the page area an offset; VM_pageAreaOrigin
    // reports 0,0 without it.
    int32_t pageAreaActive;
    int32_t layerMode;        // 0 page, 1 background, 2 overlay
    int32_t initLoading;      // the initial-container page is being loaded
    int32_t teqLoading;       // a TEQ page is being loaded
    int32_t repeatPending;    // the next dispatch repeats a load that ran out of RAM-disk blocks
    int32_t repeating;        // the load in progress is that repeat
    int32_t startPageRead;    // the start page of this dispatch was read (pageName: the main page)
};

// Everything starts as zero or empty except the message-box name. The test reset uses the same
// function, so both begin from one state.
LoadState initialLoadState()
{
    LoadState state{};
    std::strcpy(state.messageBoxName, kDefaultMessageBox);
    return state;
}

LoadState s_load = initialLoadState();

// The preloader's name lists (unique, compared without case).
struct NameList {
    char names[VM_PRELOAD_FILES][VM_FILE_NAME_SIZE];
    int32_t count;
    // Set by the preloader before a run and must not exceed VM_PRELOAD_FILES, the size of the
    // array. While it is still 0, addName refuses every name.
    int32_t capacity;
};

NameList s_pages;
NameList s_files;
// Open only while the preloader walks the pages; at other times VM_collectPageFiles returns 0 at
// once.
int32_t s_collecting;

// Returns 1 when the name was added, 0 when it is empty, too long, already listed or the list is
// full. With suffix ".teq", "main" and "MAIN.TEQ" end up as one entry.
int32_t addName(NameList* list, const char* name, const char* suffix)
{
    if (!name || !name[0])
        return 0;
    char full[VM_FILE_NAME_SIZE];
    // The length test rejects a name that does not fit whole, because a shortened one could name
    // another file.
    if (!STR_copyMax(name, sizeof full, full) || std::strlen(name) >= sizeof full)
        return 0;
    if (suffix && !STR_endsWithFn(full, suffix, STR_charEqualNoCase) && !STR_appendMax(full, suffix, sizeof full))
        return 0;
    // Duplicates are looked for before the capacity test, so a name already in a full list is not
    // logged as skipped.
    for (int32_t i = 0; i < list->count; ++i)
        if (STR_equalsFn(list->names[i], full, STR_charEqualNoCase))
            return 0;
    if (list->count >= list->capacity) {
        LOG_printStr(0, "Preload list full, %s skipped\n", full);
        return 0;
    }
    std::strcpy(list->names[list->count++], full);
    return 1;
}

// Copies a name into a buffer of size bytes: 1, or 0 (buffer emptied) when it does not fit.
int copyName(char* out, int32_t size, const char* text)
{
    const char* t = text ? text : "";
    // The size includes the terminator: a buffer of 64 bytes takes at most 63 characters.
    if (std::strlen(t) >= static_cast<size_t>(size)) {
        out[0] = '\0';
        return 0;
    }
    std::strcpy(out, t);
    return 1;
}

int equalsNoCase(const char* a, const char* b)
{
    return STR_equalsFn(a, b, STR_charEqualNoCase);
}

int isKeypadName(const char* name)
{
    return equalsNoCase(name, "keypad.teq") || equalsNoCase(name, "alphapad.teq");
}

// The @CURRENT_PAGE container is the record of the page on display. Failed loads and reload
// requests take the name from there; a value that does not fit leaves pageName empty.
void restorePageName()
{
    char current[CO_VALUE_SIZE];
    CO_readValue("@CURRENT_PAGE", current);
    copyName(s_load.pageName, sizeof s_load.pageName, current);
}

// There is one slot, so a later request replaces an earlier one. pageRequest stays until the
// dispatcher takes it, while pageRequestPending is cleared at each dispatch attempt, even one that
// is held back.
void request(int32_t kind)
{
    ViewState* v = VM_view();
    v->pageRequest = kind;
    v->pageRequestPending = kind;
}

void wakeWithFullRedraw()
{
    ViewState* v = VM_view();
    v->wakeRequest = 1;
    v->fullRedraw = 1;
    v->fullRedrawNext = 1;
}

// Closes an open dialog for a page change to name: the keypad hands its text on, any other dialog
// is closed and its name forgotten.
void closeDialogFor(const char* name)
{
    ViewState* v = VM_view();
    if (v->DLG_nObjects == 0)
        return;
    if (isKeypadName(name)) {
        VM_closeKeyPadView();
        return;
    }
    VM_closeDialogView();
    // Closing a dialog may leave a request for another one in dialogRequest; its name must then
    // survive.
    if (!v->dialogRequest)
        v->dialogName[0] = '\0';
}

// A name from a page that is opened as a local file must stay below the local folder.
int localNameAllowed(const char* name)
{
    return FS_serverFileMode() || LF_isConfinedName(name);
}

// The text of a start-page parameter (its name expanded first): 1, or 0 with out emptied when the
// page has no such parameter. out holds HTML_TEXT_SIZE bytes.
int param(const char* name, char* out)
{
    if (HTML_copyTagText(out, NM_expandName(name), 0))
        return 1;
    out[0] = '\0';
    return 0;
}

// A "%i" integer (C prefixes allowed): 1 and *value when the text starts with one.
int parseInt(const char* text, int32_t* value)
{
    char* end = nullptr;
    errno = 0;
    // Base 0 accepts C prefixes: "0x10" gives 16 and "010" gives 8. Text after the number is
    // ignored, so "12abc" gives 12.
    long v = std::strtol(text, &end, 0);
    if (end == text)
        return 0;
    // Where long has 64 bits the value can exceed int32_t, so it is clamped: "3000000000" becomes
    // 2147483647.
    if (v > INT32_MAX)
        v = INT32_MAX;
    if (v < INT32_MIN)
        v = INT32_MIN;
    *value = static_cast<int32_t>(v);
    return 1;
}

// The fallback covers both a missing parameter and one that does not start with a number.
int32_t intParam(const char* name, int32_t fallback)
{
    char text[HTML_TEXT_SIZE];
    int32_t value = fallback;
    if (param(name, text) && parseInt(text, &value))
        return value;
    return fallback;
}

// Copies the start page's text into the log (debug_level > 1, invalid start pages).
void logFileText(const char* file)
{
    int32_t h = FS_open(file, "rt");
    if (h < 0)
        return;
    LOG_printStr(0, "---------------\n", nullptr);
    char line[512];
    int32_t end = 0;
    // The limit of 2000 lines bounds the log when the server sends a very long file.
    for (int lines = 0; !end && lines < 2000; ++lines) {
        readln(h, line, sizeof line, &end);
        LOG_printStr(0, "%s\n", line);
    }
    LOG_printStr(0, "---------------\n", nullptr);
    FS_close(h);
}

// Passes pageName to the message screen, so callers must use it before restorePageName replaces
// the failed name.
void failScreen(const char* text)
{
    VM_showMessagePage(VM_drawMessageScreen, text, s_load.pageName);
    VM_view()->abortRun = 1;
}

void clearEverythingAndScreen()
{
    VM_clearAll();
    DRAW_clearToWhite();
}

// Step 8 of the start page: the message-box page.
void loadMessageBoxSetting()
{
    char name[HTML_TEXT_SIZE];
    int enabled;
    // Three cases: without the parameter the built-in page is written and used, a name selects a
    // project page, and an empty value turns the message box off.
    if (!param("MessageBox", name)) {
        copyName(s_load.messageBoxName, sizeof s_load.messageBoxName, kDefaultMessageBox);
        enabled = DLG_writeBuiltinPage(kDefaultMessageBox) ? 1 : 0;
    } else if (name[0]) {
        enabled = 0;
        // The name must fit together with its suffix ("Box" becomes "Box.teq"), and the box counts
        // as enabled only if the page could be fetched in advance.
        if (copyName(s_load.messageBoxName, sizeof s_load.messageBoxName, name) &&
            (STR_endsWithFn(s_load.messageBoxName, ".teq", STR_charEqualNoCase) ||
             STR_appendMax(s_load.messageBoxName, ".teq", sizeof s_load.messageBoxName)))
            enabled = FS_prefetch(s_load.messageBoxName) ? 1 : 0;
        // With the name emptied, VM_gotoPage no longer treats this page as the message box.
        if (!enabled)
            s_load.messageBoxName[0] = '\0';
    } else {
        s_load.messageBoxName[0] = '\0';
        enabled = 0;
    }
    s_load.messageBoxEnabled = enabled;
    // The error module gets the same flag, so both agree on whether a message box can be shown.
    ERR_setMessageBoxAvailable(enabled);
}

// Step 10 of the start page: the display factor.
void loadDisplayFactor()
{
    char text[HTML_TEXT_SIZE];
    if (!param("TEQDISPLAYFACTOR", text))
        return;
    double value = 1.0;
    // A zero result means the text was parsed. On failure the factors stay as they are and the bad
    // text is logged.
    if (TXT_parseDouble(text, &value) != 0) {
        LOG_printStr(0, "Failed to parse HTML param.=\"TEQDISPLAYFACTOR\":\n value=\"%s\"\n", text);
        return;
    }
    ViewState* v = VM_view();
    // The parameter applies only while the current scale factor is exactly 1.0. Both axes get the
    // same value, and a negative one is ignored.
    if (v->currentScaleFactor == 1.0f && value >= 0.0) {
        v->displayFactorX = static_cast<float>(value);
        v->displayFactorY = static_cast<float>(value);
    }
}

void loadWarnDisplayTime()
{
    ViewState* v = VM_view();
    const int32_t configured = g_cfg.warn_btn.second;
    v->warnDisplayTime = configured;
    int32_t value = 0;
    char text[HTML_TEXT_SIZE];
    // The page can shorten the configured time but not lengthen it. With 10 configured, 5 gives 5
    // and 20 leaves 10; with 0 configured, any positive value is taken.
    if (param("WARNDISPLAYTIME_UNTILCLEARMSGBOX", text) && parseInt(text, &value) && value > 0 &&
        (configured == 0 || configured > value))
        v->warnDisplayTime = value;
}

void loadCgiRoot()
{
    char text[HTML_TEXT_SIZE];
    s_load.cgiRootPath[0] = '\0';
    if (!param("CGI_RELATIVTOROOT", text) || !text[0])
        return;
    copyName(s_load.cgiRootPath, sizeof s_load.cgiRootPath, text);
    // The path has to end in '/' so that a file name can follow it directly: "cgi-bin" becomes
    // "cgi-bin/". If the slash does not fit, the path is dropped.
    if (text[std::strlen(text) - 1] != '/' && !STR_appendMax(s_load.cgiRootPath, "/", sizeof s_load.cgiRootPath))
        s_load.cgiRootPath[0] = '\0';
}

void logStartParameters(int32_t period, int32_t last, int32_t encode, const char* mainName)
{
    const ViewState* v = VM_view();
    char text[HTML_TEXT_SIZE];
    LOG_printStr(0, " ProjectName      : %s\n", s_load.projectName);
    LOG_printInt(0, " Period           : %d\n", period);
    // File indexes start at 0, so a last index of 4 is logged as 5 files.
    LOG_printInt(0, " Nr.of TEQ files  : %d\n", last + 1);
    LOG_printInt(0, " encodeSpecialChar: %d\n", encode);
    if (param("SOAPIF", text))
        LOG_printStr(0, " SOAPIF           : %s\n", text);
    LOG_printStr(0, " MainTEQName      : %s\n", mainName);
    LOG_printStr(0, " MessageBox       : %s\n", s_load.messageBoxEnabled ? s_load.messageBoxName : "disabled");
    LOG_printInt(0, " Nr.Errors/Warn   : %u\n", static_cast<int32_t>(CGI_failLimit()));
    LOG_printInt(0, " Warn display time: %d\n", v->warnDisplayTime);
    char factors[64];
    std::snprintf(factors, sizeof factors, "%f / %f", static_cast<double>(v->displayFactorX),
                  static_cast<double>(v->displayFactorY));
    LOG_printStr(0, " TEQ disp. factor : %s\n", factors);
}

// Step 12: the initial-container page runs its gain-focus actions and is dropped again.
void runInitContainerPage()
{
    char name[HTML_TEXT_SIZE];
    if (!param("InitCoTEQName", name) || !name[0])
        return;
    ObjectTable* table = OB_table();
    // The object count and the heap position are noted before the load. Whatever lies above them
    // afterwards belongs to this page and is removed again.
    const int16_t count = table->count;
    const size_t mark = MU_heapPosition();
    s_load.initLoading = 1;
    CO_setInitPageLoading(1);
    // Only the objects from the noted count upward run their gain-focus actions, and only after a
    // successful load.
    if (VM_loadTeqFile(name, 0, 0) == 0)
        OB_doGainFocusEventActionFromPosition(count);
    // Objects go from the highest id down, so the ids still to be removed stay valid, and before
    // the heap is set back beneath them.
    for (int32_t id = table->count - 1; id >= count; --id)
        OB_RemoveObj(id);
    MU_setHeapPosition(mark);
    PPO_heapRewound(); // names the page registered went with it
    // The page may have named layer pages while it was parsed. Without this the main page would
    // load them as its own.
    VM_forgetLayerPages();
    CO_setInitPageLoading(0);
    s_load.initLoading = 0;
}

// Step 17: language and static tag files, the 12-hour flag.
void loadTagFiles()
{
    char name[HTML_TEXT_SIZE];
    if (param("QUADRELHTMLTAGSFILEName", name) && name[0]) {
        // The suffix is added before the folder test, so the name that is checked is the name that
        // is stored: "german" becomes "german.csv".
        if ((STR_endsWithFn(name, ".csv", STR_charEqualNoCase) || STR_appendMax(name, ".csv", sizeof name)) &&
            localNameAllowed(name))
            CO_writeValue("@LANGUAGE", name);
        else
            ERR_printf(0, "File not found: %s\n", name);
    }
    if (param("StaticHTMLTagsFileName", name) && name[0]) {
        if (localNameAllowed(name))
            HTML_loadStaticCsv(name);
        else
            ERR_printf(0, "File not found: %s\n", name);
    }
    HTML_loadPmAm();
}

// Loads a layer page without clearing the page: the number of objects it added, or the failure.
int32_t loadLayer(const char* name, int32_t* added)
{
    // The count before and after the load gives the number of objects added. The view is not
    // cleared, so the new objects join the end of the table.
    const int16_t before = OB_table()->count;
    int32_t rc = VM_loadTeqFile(name, 0, 0);
    *added = OB_table()->count - before;
    return rc;
}

// The mode is held here and in the TEQ reader; changing both in one place keeps them equal.
void setLayerMode(int32_t mode)
{
    s_load.layerMode = mode;
    TeqIF_state()->loadMode = static_cast<uint8_t>(mode);
}

// The "TEQ<n>NAME" parameters of the start page (skipped by the scan) join the page list.
void collectStartPageTeqNames()
{
    // Reads the start page a second time, because the first scan does not keep these parameters.
    int32_t h = FS_open(VM_pageFileName(), "rt");
    if (h < 0)
        return;
    char token[HTML_TOKEN_SIZE];
    while (HTML_findInStream(h, "<param name=")) {
        HTML_readToken(h, token, sizeof token);
        const char* p = token;
        if (!STR_startsWith("TEQ", p))
            continue;
        // After "TEQ" at least one digit and then exactly "NAME" must follow: "TEQ12NAME" is
        // accepted, "TEQNAME" and "TEQ1NAMEX" are not. The test is case-sensitive.
        p += 3;
        const char* digits = p;
        while (*p >= '0' && *p <= '9')
            p++;
        if (p == digits || std::strcmp(p, "NAME") != 0)
            continue;
        // The page name is the next "value=" in the stream; if there is none, no later parameter
        // can have one either.
        if (!HTML_findInStream(h, "value="))
            break;
        HTML_readToken(h, token, sizeof token);
        addName(&s_pages, token, ".teq");
    }
    FS_close(h);
}

void preloadFiles()
{
    for (int32_t i = 0; i < s_files.count; ++i) {
        // An entry may hold several names separated by '|'.
        const char* entry = s_files.names[i];
        while (*entry) {
            // For "a.gif|b.csv" the span is 5, then 5 again. Empty parts, as in "a||b", and parts
            // too long for the buffer are passed over.
            size_t n = std::strcspn(entry, "|");
            char name[VM_FILE_NAME_SIZE];
            if (n > 0 && n < sizeof name) {
                std::memcpy(name, entry, n);
                name[n] = '\0';
                if (VM_isImageFile(name)) {
                    IMG_preload(name);
                } else if (!STR_endsWithFn(name, ".svg", STR_charEqualNoCase)) {
                    // The open alone is wanted here, nothing is read from the file. SVG files are
                    // left out of the preload.
                    int32_t h = FS_open(name, "rb", LF_FROM_PAGE);
                    FS_close(h);
                }
            }
            entry += n;
            if (*entry == '|')
                entry++;
        }
    }
}

} // namespace

int VM_localNameAllowed(const char* name)
{
    return localNameAllowed(name);
}

// ---- Requests ----

int VM_setStartPageUrl(const char* url)
{
    // Stores the start-page URL without requesting a load. Returns 0 and leaves pageName alone
    // unless the text is an http or https URL that fits and can be split.
    if (!url || (!STR_startsWithFn(url, "http://", STR_charEqualNoCase) &&
                 !STR_startsWithFn(url, "https://", STR_charEqualNoCase)))
        return 0;
    char text[VM_PATH_SIZE];
    if (!copyName(text, sizeof text, url))
        return 0;
    for (char* c = text; *c; ++c)
        if (*c == '\\')
            *c = '/';
    const int https = STR_startsWithFn(text, "https://", STR_charEqualNoCase);
    // The scheme is set before the URL is split, so the old setting is kept and put back if the
    // split fails.
    const int32_t savedHttps = VM_useHttps();
    VM_setUseHttps(https);
    if (!VM_splitUrl(text)) {
        VM_setUseHttps(savedHttps);
        return 0;
    }
    std::strcpy(s_load.pageName, text);
    if (https)
        g_cfg.mfc_http_en = 3; // https only goes through the alternative request path
    return 1;
}

void VM_loadHtmlFile(const char* url)
{
    if (!url || !url[0] || std::strcmp(url, "http://") == 0)
        return;
    // The caller's text may be pageName itself.
    char text[VM_PATH_SIZE];
    if (!copyName(text, sizeof text, url)) {
        ERR_printf(0, "File not found: %s\n", url);
        return;
    }
    url = text;
    ViewState* v = VM_view();
    LOG_printStr(1, "----\nStart: %s\n", url);
    if (v->DLG_nObjects != 0) {
        VM_closeDialogView();
        if (!v->dialogRequest)
            v->dialogName[0] = '\0';
    }
    // A remote URL replaces the page name and clears the last error. Anything else is resolved
    // against the current pageName, which is why that name is not overwritten beforehand.
    if (VM_isRemoteUrl(url)) {
        s_load.errorKind = VM_ERROR_NONE;
        if (!copyName(s_load.pageName, sizeof s_load.pageName, url)) {
            ERR_printf(0, "File not found: %s\n", url);
            return;
        }
        for (char* c = s_load.pageName; *c; ++c)
            if (*c == '\\')
                *c = '/';
    } else {
        if (VM_makeAbsoluteUrl(s_load.pageName, url, sizeof s_load.pageName) < 0) {
            ERR_printf(0, "File not found: %s\n", url);
            return;
        }
        LOG_printStr(0, " URL: %s\n", s_load.pageName);
    }
    request(VM_LOAD_START_PAGE);
    LOG_flush();
    // The load itself happens at the next dispatch; waking the loop keeps it from waiting for
    // another event.
    POS_wake();
}

// Sorts a page change by name: reload commands, the page already named, the message box, the
// keypads and last an ordinary page. Only reloads and ordinary pages queue a load; the others open
// as dialogs over the current page.
void VM_gotoPage(const char* caller, const char* name)
{
    if (!name)
        return;
    while (*name == ' ' || *name == '\t')
        name++;
    if (!name[0])
        return;
    ViewState* v = VM_view();
    if (g_cfg.debug_level > 1) {
        LOG_printStr(0, "gotoPage(%s", caller ? caller : "");
        LOG_printStr(0, ", %s)\n", name);
    }
    const int reload = std::strcmp(name, "@RELOAD") == 0;
    if (reload || std::strcmp(name, "@FULLRELOAD") == 0) {
        closeDialogFor(name);
        v->pageState = VM_PAGE_REQUESTED;
        // pageName may hold a target that was not loaded yet; a reload means the page on display.
        restorePageName();
        // VM_LOAD_RELOAD leaves out the lost-focus step and the focus request in VM_loadPage;
        // VM_LOAD_FULL_RELOAD performs both.
        request(reload ? VM_LOAD_RELOAD : VM_LOAD_FULL_RELOAD);
        wakeWithFullRedraw();
        return;
    }
    // Exact comparison, with case and suffix: while "main.teq" is current, "main" still causes a
    // load. A repeated name returns before an open dialog is closed.
    if (std::strcmp(name, s_load.pageName) == 0)
        return;
    closeDialogFor(name);
    if (s_load.messageBoxName[0] && equalsNoCase(name, s_load.messageBoxName)) {
        // A disabled message box swallows the request; the page is not loaded as an ordinary one.
        if (s_load.messageBoxEnabled)
            VM_requestMessageBox();
        return;
    }
    if (isKeypadName(name)) {
        VM_setKeyPadView(name);
        return;
    }
    // Checked before the copy, so a name that is too long leaves both pageName and the request as
    // they were.
    if (std::strlen(name) >= sizeof s_load.pageName) {
        ERR_printf(0, "File not found: %s\n", name);
        return;
    }
    v->pageState = VM_PAGE_REQUESTED;
    std::strcpy(s_load.pageName, name);
    request(VM_LOAD_PAGE);
}

void VM_requestFullReload(float factor)
{
    ViewState* v = VM_view();
    // A negative factor keeps the present display factors; zero or more sets both axes before the
    // reload.
    if (factor >= 0.0f) {
        v->displayFactorX = factor;
        v->displayFactorY = factor;
    }
    restorePageName();
    request(VM_LOAD_FULL_RELOAD);
    wakeWithFullRedraw();
}

// Returns 0 when the dispatch is held back. pageRequest is then untouched, so a later call can
// still carry it out.
int VM_dispatchPageRequest()
{
    ViewState* v = VM_view();
    v->pageRequestPending = 0;
    // Not while the pointer is held down (or captured).
    if (MH_pressActive() || MH_capturedId() >= 0 || v->dialogKind != 0)
        return 0;
    const int32_t kind = v->pageRequest;
    // Taken out of the slot before the load, because loading may queue a follow-up request that
    // must not be lost.
    v->pageRequest = 0;
    v->dialogName[0] = '\0';
    v->loadingShown = 1;
    GW_DrawLoadingIndicator();
    GW_StartPageTiming();

    // A repeat after a purge is made once; a repeat that runs out of blocks again fails.
    s_load.repeating = s_load.repeatPending;
    s_load.repeatPending = 0;
    s_load.startPageRead = 0;
    char url[VM_PATH_SIZE];
    // VM_openStartPage overwrites pageName with the main page name, so the URL is kept here for a
    // possible repeat.
    std::strcpy(url, s_load.pageName);
    s_load.currentLoadKind = kind;
    if (kind == VM_LOAD_START_PAGE) {
        if (g_cfg.teq_cache == 2)
            VM_preloadProject();
        else
            VM_openStartPage();
    } else if (kind == VM_LOAD_PAGE || kind == VM_LOAD_RELOAD || kind == VM_LOAD_FULL_RELOAD) {
        VM_loadPageFile(kind);
    }
    s_load.currentLoadKind = 0;
    const int repeated = s_load.repeating;
    s_load.repeating = 0;

    // Repeats only when the purge was requested, this was not already a repeat, a load was really
    // made and it queued no newer request.
    if (RA_purgeRequested() && !repeated && kind != 0 && !v->pageRequest) {
        int32_t again = kind;
        if (kind == VM_LOAD_START_PAGE) {
            // The start page was read and the main page ran out: the main page is loaded again;
            // otherwise the start page itself, from the URL it had.
            if (s_load.startPageRead)
                again = VM_LOAD_PAGE;
            else
                std::strcpy(s_load.pageName, url);
        }
        request(again);
        s_load.repeatPending = 1;
    }
    return 1;
}

// ---- Loading ----

int VM_openStartPage()
{
    // Returns 1 once the start page is in use, even if the main page then fails to load.
    // Redirects, logins and failures return 0; if the program stops during the scan, the scan
    // result is returned.
    ViewState* v = VM_view();
    char* pageName = s_load.pageName;

    // 1. The URL must name a page.
    if (!HTML_isPageUrl(pageName)) {
        ERR_printf(1, "Invalid URL:\n %s\n", pageName);
        s_load.errorKind = VM_ERROR_CONNECTION;
        restorePageName();
        return 0;
    }

    // 2. The page loses the application focus; the scheme decides the request path.
    OB_LostFocus();
    if (VM_isRemoteUrl(pageName))
        GW_ShowTryingToConnect();
    VM_setUseHttps(STR_startsWithFn(pageName, "https://", STR_charEqualNoCase));
    if (VM_useHttps())
        g_cfg.mfc_http_en = 3;

    // 3. Server, base path and file name.
    const char* resolved = VM_resolvePage(pageName, sizeof s_load.pageName, 1);
    if (!resolved) {
        if (VM_resolveError() == SOCK_ERROR_UNRESOLVED) {
            ERR_printf(-10, "No route to host\n %s\n", pageName);
            // The screen is cleared only when a configuration page is set and prompt_url is 0;
            // otherwise the old page stays visible.
            if (g_cfg.config_page[0] && g_cfg.prompt_url == 0) {
                clearEverythingAndScreen();
                s_load.errorKind = VM_ERROR_NO_ROUTE;
            }
        } else {
            ERR_printf(1, "HTML file not found in path:\n %s\n", pageName);
            s_load.errorKind = VM_ERROR_NOT_FOUND;
        }
        restorePageName();
        return 0;
    }
    char file[VM_FILE_NAME_SIZE];
    // Copied at once, so the name does not depend on the resolver's storage during the clearing
    // and scanning that follow.
    std::strcpy(file, resolved);

    // 4. The project is cleared and the start page scanned.
    VM_clearAll();
    // Encoding is off during the scan and is set again from the page's own parameter in step 10.
    SRVR_SetEncodeSpecialChar(0);
    int32_t rc = HTML_scanStartPage(file);
    // A scan result of 0 is turned into a failure, so the tests on rc below treat it like other
    // negative codes.
    if (rc == 0)
        rc = -1;
    if (!v->running)
        return rc;

    // 5. Redirects and authentication.
    if (rc == 301 || rc == 302 || rc == 303 || rc == 305 || rc == 307)
        return 0;
    if (rc == 401 || rc == 407 || rc == HTML_PAGE_LOGIN_FORM) {
        // The URL is recorded before the login dialog opens, since pageName is not a lasting
        // record of it.
        CO_writeValue("@CURRENT_URL", pageName);
        // 401 and 407 open the dialog with 106, a login form page with 107.
        VM_openLoginDialog(VM_useHttps(), rc == HTML_PAGE_LOGIN_FORM ? 107 : 106);
        return 0;
    }

    // 6. Failures: a message screen, and the run is abandoned.
    if (rc < 0 && RA_purgeRequested() && !s_load.repeating)
        return 0; // out of RAM-disk blocks: the dispatcher repeats the load after the purge
    if (rc < 0) {
        if (g_cfg.config_page[0])
            clearEverythingAndScreen();
        // The general cause is chosen first; the unsupported and invalid-file branches below
        // replace it with a more exact one.
        s_load.errorKind = VM_serverInUse() && SOCK_lastError() != 0 ? VM_ERROR_CONNECTION : VM_ERROR_NOT_FOUND;
        if (rc == -10) {
            failScreen("CoDeSys WebVisu not supported!");
            s_load.errorKind = VM_ERROR_UNSUPPORTED;
            ERR_printf(0, "CoDeSys WebVisu not supported!\n %s\n", pageName);
        } else if (rc == HTML_PAGE_INVALID) {
            failScreen("Invalid HTML file!");
            s_load.errorKind = VM_ERROR_INVALID_HTML;
            ERR_printf(0, "Invalid HTML file!\n %s\n", pageName);
            if (g_cfg.debug_level > 1)
                logFileText(file);
        } else {
            failScreen(s_load.errorKind == VM_ERROR_CONNECTION ? "Connection Failed!" : "File not found!");
            ERR_printf(0, "File not found: %s\n", pageName);
        }
        // Comes last because the messages above still print the URL that failed.
        restorePageName();
        return 0;
    }

    // 7. The start page is in use.
    if (VM_serverInUse())
        s_load.errorKind = VM_ERROR_NONE;
    CO_writeValue("@CURRENT_URL", pageName);
    if (g_cfg.srv_code_page_file[0])
        CP_loadCodepageFile(g_cfg.srv_code_page_file);

    // 8. The message box.
    loadMessageBoxSetting();

    // 9. The project name.
    char text[HTML_TEXT_SIZE];
    // The project name is required, since main page names are built from it. Without one the load
    // stops with a placeholder name stored.
    if (!param("ProjectName", text)) {
        ERR_printf(1, "Undefined param=\"ProjectName\" in html file\n %s\n", file);
        copyName(s_load.projectName, sizeof s_load.projectName, "ProjectName");
        s_load.errorKind = VM_ERROR_INVALID_HTML;
        return 0;
    }
    copyName(s_load.projectName, sizeof s_load.projectName, text);

    // 10. The parameters.
    v->pollPeriod = intParam("Period", VM_DEFAULT_PERIOD_MS);
    const int32_t last = intParam("LastFileIndex", 0);
    const int32_t first = intParam("FirstFileIndex", 0);
    int32_t mainIndex = intParam("Main", 0);
    const int32_t encode = param("encodeSpecialChar", text) && equalsNoCase(text, "on") ? 1 : 0;
    SRVR_SetEncodeSpecialChar(encode);
    loadDisplayFactor();
    if (param("CGIFAILNBR_UNTILWARN", text)) {
        char* end = nullptr;
        unsigned long n = std::strtoul(text, &end, 10);
        // The limit changes only if the text begins with a number.
        if (end != text)
            CGI_setFailLimit(static_cast<uint32_t>(n));
    }
    loadWarnDisplayTime();
    loadCgiRoot();
    char mainName[HTML_TEXT_SIZE];
    const int hasMainName = param("MainTEQName", mainName) && mainName[0];
    if (!hasMainName)
        mainName[0] = '\0';
    // From here pageName holds a TEQ name instead of the URL, which was saved in @CURRENT_URL in
    // step 7.
    std::strcpy(pageName, mainName);

    // 11. The log block.
    if (g_cfg.debug_level > 0)
        logStartParameters(v->pollPeriod, last, encode, mainName);

    // 12. The initial-container page.
    runInitContainerPage();

    // 13. Containers of the engine; the station list of a local project.
    CO_writeValue("IsWebBrowser", VM_serverInUse() ? "1" : "0");
    CO_writeValue("Corvlet.VERSION", "141");
    if (!VM_serverInUse())
        STA_init();

    // 14. The symbol file.
    if (param("InitPPOASCIIName", text) && text[0]) {
        if (localNameAllowed(text))
            TCR_loadFile(text);
        else
            ERR_printf(0, "File not found: %s\n", text);
    }

    // 15. Value requests and their protocol.
    CGI_loadSettings();
    ILR_detect();

    // 16. The main page name.
    if (last == first)
        mainIndex = -1;
    // An explicit MainTEQName wins. Otherwise the name is built from the project: for "Demo",
    // equal first and last indexes give "Demo.teq", and 0 to 4 with Main at 2 gives "Demo2.teq".
    // Both indexes default to 0, which is the single-page case.
    if (!hasMainName)
        std::strcpy(pageName, VM_makeMainPageName(mainIndex));

    // 17. Language and tag files.
    loadTagFiles();

    // 18. The main page.
    v->pageState = VM_PAGE_REQUESTED;
    if (!s_load.preloading) {
        if (pageName[0]) {
            // Written before the load, so that restorePageName finds the main page rather than a
            // page of the previous project.
            CO_writeValue("@CURRENT_PAGE", pageName);
            // Set before the load: if it runs out of blocks, the dispatcher repeats just the main
            // page and not the whole start page.
            s_load.startPageRead = 1;
            VM_loadPageFile(VM_LOAD_PAGE);
        } else {
            request(VM_LOAD_PAGE);
        }
    }

    // 19.
    GW_InvalidateWindow();
    return 1;
}

// Returns 1 when VM_loadPage reports 0, otherwise 0. pageName is completed in place, so the other
// functions see the full file name.
int VM_loadPageFile(int32_t kind)
{
    ViewState* v = VM_view();
    v->messageScreen = 0;
    char* pageName = s_load.pageName;
    if (!pageName[0])
        return 0;
    int32_t index = 0;
    // A plain number selects a page of the project: "3" becomes "Demo3.teq" for project "Demo".
    // Any other name gets ".teq" unless it already ends in it.
    if (STR_toIntStrict(pageName, &index)) {
        const char* main = VM_makeMainPageName(index);
        if (!main[0])
            return 0;
        std::strcpy(pageName, main);
    } else if (!STR_endsWithFn(pageName, ".teq", STR_charEqualNoCase) &&
               !STR_appendMax(pageName, ".teq", sizeof s_load.pageName)) {
        ERR_printf(0, "File not found: %s\n", pageName);
        restorePageName();
        return 0;
    }
    char name[VM_PATH_SIZE];
    // VM_loadPage may reset pageName on failure, so it works from a copy.
    std::strcpy(name, pageName);
    if (VM_loadPage(kind, name) == 0) {
        v->pageState = VM_PAGE_LOADED;
        return 1;
    }
    // Not found: nothing was cleared and the previous page stays. A failed parse cleared the
    // view: the previous page (pageName is its name again) is loaded once more.
    if (MU_heapUsed(MU_HEAP1) == 0) {
        std::strcpy(name, pageName);
        if (name[0])
            VM_loadPage(kind, name);
        if (MU_heapUsed(MU_HEAP1) == 0)
            LOG_printStr(1, "Critical error: empty heap1, unable to reload the previous TEQ file!\n", nullptr);
    }
    return 0;
}

// Returns 0 on success and also when a repeat is due; other values are failures, after which
// pageName names the previous page again.
int32_t VM_loadPage(int32_t kind, const char* name)
{
    ViewState* v = VM_view();
    char own[VM_FILE_NAME_SIZE];
    if (!copyName(own, sizeof own, name)) {
        ERR_printf(0, "File not found: %s\n", name);
        restorePageName();
        return VM_TEQ_NOT_FOUND;
    }
    // Covers the page itself only; the layer pages below load with the flag already cleared.
    s_load.teqLoading = 1;
    int32_t rc = VM_loadTeqFile(own, 1, kind != VM_LOAD_RELOAD);
    s_load.teqLoading = 0;
    if (rc != 0) {
        // Out of RAM-disk blocks: the dispatcher asks for the same load once more after the purge.
        if (RA_purgeRequested() && !s_load.repeating)
            return 0;
        restorePageName();
        return rc;
    }
    if (kind != VM_LOAD_RELOAD && kind != VM_LOAD_FULL_RELOAD)
        SETUP_clearFirstPage();
    v->viewCleared = 1;
    std::strcpy(s_load.loadedPageName, own);
    for (char* c = s_load.loadedPageName; *c; ++c)
        if (*c == '+')
            *c = '_';
    // The parse of the page has just supplied the layer names, so this must follow it.
    VM_loadLayerPages();
    // The warning button is created at a display factor of 1.0 and the page's factors are put back
    // afterwards. The message-box page gets no such button.
    if (!equalsNoCase(own, s_load.messageBoxName)) {
        const float fx = v->displayFactorX;
        const float fy = v->displayFactorY;
        v->displayFactorX = 1.0f;
        v->displayFactorY = 1.0f;
        DLG_createWarnButton();
        v->displayFactorX = fx;
        v->displayFactorY = fy;
    }
    if (kind != VM_LOAD_RELOAD)
        v->focusPending = 1;
    wakeWithFullRedraw();
    // A reload or an open dialog is no page change, so the history stays. CO_saveLastPage must run
    // before @CURRENT_PAGE is overwritten.
    if (!v->dialogName[0] && kind != VM_LOAD_RELOAD && kind != 4 /* no page kind */ &&
        kind != VM_LOAD_FULL_RELOAD) {
        CO_saveLastPage();
        CO_writeValue("@CURRENT_PAGE", own);
    }
    return 0;
}

// Returns 0 when parsed, VM_TEQ_NOT_FOUND with the view untouched, or a parse failure with the
// view cleared. Callers use that difference to decide whether the old page must be loaded again.
int32_t VM_loadTeqFile(const char* name, int32_t clearView, int32_t lostFocus)
{
    ViewState* v = VM_view();
    const char* n = name ? name : "";
    if (g_cfg.debug_level == 1)
        LOG_printStr(0, "Open Teq File: %s\n", n);
    // Out of RAM-disk blocks the first time, the load is repeated after the purge and nothing is
    // reported yet; the repeat fails like a missing page.
    int32_t h = FS_open(n, "rb", LF_FROM_PAGE);
    if (h < 0) {
        if (!RA_purgeRequested() || s_load.repeating)
            ERR_printf(0, "File not found: %s\n", n);
        return VM_TEQ_NOT_FOUND;
    }
    if (RA_purgeRequested()) {
        // The copy may be incomplete: the page shown stays.
        FS_closeDiscard(h);
        if (s_load.repeating)
            ERR_printf(0, "File not found: %s\n", n);
        return VM_TEQ_NOT_FOUND;
    }
    // Focus is taken away while the old objects still exist, and only after the file could be
    // opened, so a missing page does not disturb the one shown.
    if (lostFocus)
        OB_LostFocus();
    if (clearView)
        VM_clearView();
    GraphicsState* g = GW_state();
    if (g_cfg.debug_level2 && g->teqReadCount < GW_TEQ_READ_SLOTS)
        g->teqReadStartTick = POS_ticks();
    TeqReaderState* reader = TeqIF_state();
    // Borrowed from the caller for the length of the parse and reset below, so the reader does not
    // keep a pointer to a finished buffer.
    reader->teqPath = n;
    // Checked again because the focus and clearing steps above may themselves have asked for a
    // purge.
    int32_t rc = RA_purgeRequested() ? VM_TEQ_PARSE_SKIPPED : TeqIF_parse(h);
    GW_TimeTeqRead();
    reader->teqPath = nullptr;
    if (rc != 0) {
        FS_closeDiscard(h);
        // Removes half-built objects. This happens for layer loads too, so a broken layer also
        // takes down the page beneath it.
        VM_clearView();
        ERR_printf(0, " \"%s\"\n", n);
        return rc;
    }
    FS_close(h);
    v->forceOrder = 1;
    if (reader->loadMode == TEQIF_LOAD_DIALOG)
        OB_RescaleAll();
    return 0;
}

void VM_loadLayerPages()
{
    ObjectTable* table = OB_table();
    // Reset before the early return, so a page without layers does not keep the counts of the last
    // one.
    table->backgroundCount = 0;
    table->frgndElements = 0;
    s_load.backgroundLevel = 0;
    // Layers are loaded from the page level only; a call made while a layer is loading does
    // nothing more.
    if (s_load.layerMode != 0)
        return;
    setLayerMode(TEQIF_LOAD_BACKGROUND);
    if (s_load.backgroundPageName[0]) {
        if (VM_loadBackgroundPages() == VM_TEQ_MAX_BACKGROUND)
            ERR_printInt("Max background level reached, %d\n", VM_MAX_BACKGROUND_LEVEL);
        // After a failure or at the level limit a name may be left over; it must not reach the
        // next page.
        s_load.backgroundPageName[0] = '\0';
    }
    setLayerMode(TEQIF_LOAD_OVERLAY);
    if (s_load.overlayPageName[0] && STR_endsWithFn(s_load.overlayPageName, ".teq", STR_charEqualNoCase)) {
        char name[VM_FILE_NAME_SIZE];
        std::strcpy(name, s_load.overlayPageName);
        // Emptied before the load, since the overlay may name an overlay of its own. That one is
        // dropped below, so overlays do not chain.
        s_load.overlayPageName[0] = '\0';
        int32_t added = 0;
        // Overlay objects stay at the end of the table, so their number is enough to find them.
        if (loadLayer(name, &added) == 0)
            table->frgndElements = static_cast<int16_t>(added);
    }
    s_load.overlayPageName[0] = '\0';
    setLayerMode(TEQIF_LOAD_PAGE);
}

// Follows a chain: a background page may name another background, which sets the field again
// during its load. Returns 0 when the chain ends, otherwise the reason it stopped.
int32_t VM_loadBackgroundPages()
{
    ObjectTable* table = OB_table();
    while (s_load.backgroundPageName[0]) {
        // The level is tested before it is raised, so VM_MAX_BACKGROUND_LEVEL layers are loaded
        // and the next one is refused. This also ends a page that names itself.
        if (s_load.backgroundLevel++ >= VM_MAX_BACKGROUND_LEVEL)
            return VM_TEQ_MAX_BACKGROUND;
        if (!STR_endsWithFn(s_load.backgroundPageName, ".teq", STR_charEqualNoCase))
            return -1;
        char name[VM_FILE_NAME_SIZE];
        std::strcpy(name, s_load.backgroundPageName);
        // Must be empty before the load; otherwise a page without a background would leave its own
        // name here and be loaded again.
        s_load.backgroundPageName[0] = '\0';
        const int16_t first = table->count;
        int32_t added = 0;
        int32_t rc = loadLayer(name, &added);
        if (rc != 0)
            return rc;
        if (added > 0) {
            // New objects arrive behind the page and are moved to its start. With firstPageObject
            // at 0 and 10 page objects, 4 background objects arrive at ids 10 to 13 and are moved
            // to 0.
            OB_MoveObjectsDown(added, first, table->firstPageObject);
            table->backgroundCount = static_cast<int16_t>(table->backgroundCount + added);
        }
    }
    return 0;
}

void VM_readLayerName(int32_t stream)
{
    // The kind byte comes before the name in the stream. Both are read before anything is
    // rejected, so the reader stays in step with the file.
    const int32_t kind = TeqIF_readByte(stream);
    char name[VM_PATH_SIZE];
    int32_t n;
    // Files above the old version limit store the name as UTF text, older ones as a plain string.
    if (TeqIF_state()->editorVersion > TEQIF_OLD_VERSION_MAX)
        n = TeqIF_readUtf(stream, VM_PATH_SIZE - 1, name);
    else
        n = TeqIF_readString(stream, name, VM_PATH_SIZE);
    if (n < 0)
        return;
    if (n >= VM_FILE_NAME_SIZE) {
        // A shortened name could name another page.
        LOG_printStr(0, "Layer page name too long: %s\n", name);
        return;
    }
    // 1 is the background and 0 the overlay; a name with another kind is read and ignored.
    if (kind == 1)
        std::strcpy(s_load.backgroundPageName, name);
    else if (kind == 0)
        std::strcpy(s_load.overlayPageName, name);
}

void VM_forgetLayerPages()
{
    s_load.backgroundPageName[0] = '\0';
    s_load.overlayPageName[0] = '\0';
}

void VM_loadAreaPage()
{
    ViewState* v = VM_view();
    ObjectTable* table = OB_table();
    const char* name = g_profile.background_teq;
    if (!name[0])
        return;
    while (*name == '/' || *name == '\\')
        name++;
    // The frame page is a local page of the program, not of the project.
    char base[VM_PATH_SIZE];
    // The base path and the server file mode are switched for this load and put back below,
    // whether or not it succeeds.
    std::strcpy(base, VM_pageBasePath());
    VM_setBasePath("");
    const int32_t mode = SRVR_GetConnectionMode();
    const int32_t serverFiles = SRVR_ServerFilesOn();
    if (serverFiles)
        SRVR_SetConnectionMode(0);
    // Ids below firstPageObject belong to the previous frame. They are removed from the top down,
    // and the heap is unpinned before the new frame is loaded.
    if (table->firstPageObject > 0) {
        for (int32_t id = table->firstPageObject - 1; id >= 0; --id)
            OB_RemoveObj(id);
        table->firstPageObject = 0;
        MU_unpinHeap1();
    }
    if (VM_loadTeqFile(name, 1, 0) == 0) {
        GraphicsState* g = GW_state();
        // The frame decides the page size from now on, so the profile and the window are fitted to
        // it.
        g_profile.width = g->pageWidth;
        g_profile.height = g->pageHeight;
        v->pageSizeFixed = 1;
        WIN_fitWindowToPage(g->pageWidth, g->pageHeight);
        v->fullRedraw = 1;
        VM_redrawLocked();
        MU_pinHeap1();
        // Pinning the heap and raising firstPageObject keep the frame in place: a frame of 6
        // objects holds ids 0 to 5, and pages start at 6.
        table->firstPageObject = table->count;
    }
    if (serverFiles)
        SRVR_SetConnectionMode(mode);
    VM_setBasePath(base);
    // Asked after the connection mode was restored, so the answer is for the project and not for
    // the local load.
    if (SRVR_ServerFilesOn())
        GW_ShowTryingToConnect();
    s_load.pageAreaActive = g_profile.wnd_x != 0 || g_profile.wnd_y != 0;
}

// Index -1 leaves the number out. The result is a shared buffer that the next call overwrites, and
// it is empty when the name does not fit.
const char* VM_makeMainPageName(int32_t index)
{
    char* out = s_load.mainPageName;
    const int32_t size = sizeof s_load.mainPageName;
    int n = index == -1 ? std::snprintf(out, size, "%s.teq", s_load.projectName)
                        : std::snprintf(out, size, "%s%d.teq", s_load.projectName, index);
    if (n < 0 || n >= size)
        out[0] = '\0';
    return out;
}

// ---- State ----

const char* VM_pageName()
{
    return s_load.pageName;
}

const char* VM_projectName()
{
    return s_load.projectName;
}

const char* VM_loadedPageName()
{
    return s_load.loadedPageName;
}

void VM_setCgiRootPathForTest(const char* path)
{
    STR_copyMax(path ? path : "", sizeof s_load.cgiRootPath, s_load.cgiRootPath);
}

const char* VM_cgiRootPath()
{
    return s_load.cgiRootPath;
}

const char* VM_messageBoxName()
{
    return s_load.messageBoxName;
}

int32_t VM_messageBoxEnabled()
{
    return s_load.messageBoxEnabled;
}

int32_t VM_backgroundLevel()
{
    return s_load.backgroundLevel;
}

int32_t VM_preloading()
{
    return s_load.preloading;
}

int32_t VM_currentLoadKind()
{
    return s_load.currentLoadKind;
}

int VM_isInitContainerLoading()
{
    return s_load.initLoading;
}

int VM_pageAreaOrigin(int16_t* x, int16_t* y)
{
    if (!s_load.pageAreaActive) {
        *x = 0;
        *y = 0;
        return 0;
    }
    *x = static_cast<int16_t>(g_profile.wnd_x);
    *y = static_cast<int16_t>(g_profile.wnd_y);
    return 1;
}

int VM_layerLoadMode()
{
    return s_load.layerMode;
}

int VM_isTeqLoading()
{
    return s_load.teqLoading;
}

void VM_setErrorKind(int32_t kind)
{
    s_load.errorKind = kind;
}

int32_t VM_errorKind()
{
    return s_load.errorKind;
}

// ---- Project preloader ----

void VM_preloadProject()
{
    ViewState* v = VM_view();
    s_load.preloading = 4;
    // With the preloading mark set this reads the start page and its parameters but stops short of
    // the main page.
    const int ok = VM_openStartPage();
    // A new start-page request raised meanwhile takes precedence, so it is left in the slot and
    // the preload ends.
    if (v->pageRequest == VM_LOAD_START_PAGE) {
        s_load.preloading = 0;
        return;
    }
    char mainPage[VM_PATH_SIZE];
    std::strcpy(mainPage, s_load.pageName);
    if (ok == 1 && FS_serverFileMode()) {
        GW_ShowTryingToConnect();
        s_pages.count = 0;
        s_pages.capacity = VM_PRELOAD_PAGES;
        s_files.count = 0;
        s_files.capacity = VM_PRELOAD_FILES;
        // The main page is the root of the walk; the TEQ<n>NAME parameters and the pages found by
        // the objects add to it.
        addName(&s_pages, mainPage, ".teq");
        collectStartPageTeqNames();
        CGI_raiseBusy();
        s_collecting = 1;
        // The list grows while it is walked.
        for (int32_t i = 0; i < s_pages.count && v->running; ++i) {
            // A page that fails to load is skipped and the walk goes on, since other pages do not
            // depend on it.
            if (VM_loadTeqFile(s_pages.names[i], 1, 0) != 0)
                continue;
            VM_loadLayerPages();
            const int16_t count = OB_table()->count;
            // Asks the objects to report their files. Page names reported here extend the list
            // being walked; file names wait for preloadFiles.
            for (int32_t id = 0; id < count; ++id)
                OB_Notify(id, OB_EVENT_COLLECT_FILES, 0, nullptr);
        }
        s_collecting = 0;
        preloadFiles();
        CGI_lowerBusy();
        s_pages.count = 0;
        s_files.count = 0;
    }
    s_load.preloading = 0;
    // If the preload filled the RAM disk, its TEQ copies are deleted and the request is cleared,
    // so the dispatcher does not take this for a failed load.
    if (RA_purgeRequested()) {
        RA_deleteAll(".teq");
        RA_clearPurgeRequest();
    }
    // The walk replaced the view, so the main page is requested by name and loaded at the next
    // dispatch.
    std::strcpy(s_load.pageName, mainPage);
    request(VM_LOAD_PAGE);
}

// Returns how many new names the record added; names already listed count as 0. pages and files
// select which kinds are collected.
int32_t VM_collectPageFiles(const PainterRecord* record, int32_t pages, int32_t files)
{
    if (!record || !s_collecting)
        return 0;
    int32_t added = 0;
    // Only write actions matter: a fixed string written to the page index names a page, and a
    // value written to @LANGUAGE names a tag file.
    for (int32_t i = 0; i < record->actionCount && record->actions; ++i) {
        const ActionRecord& a = record->actions[i];
        if (a.type != MP_ACTION_WRITE)
            continue;
        if (pages && a.target.kind == OB_KIND_TEQINDEX && a.source.kind == OB_KIND_STRING)
            added += addName(&s_pages, a.source.name, ".teq");
        if (pages && files && a.target.kind == OB_KIND_CO && a.target.name &&
            std::strcmp(a.target.name, "@LANGUAGE") == 0 && a.source.kind != OB_KIND_COLOR &&
            a.source.kind != OB_KIND_FONT)
            added += addName(&s_files, a.source.name, nullptr);
    }
    if (files) {
        for (int32_t i = 0; i < record->repaintCount && record->repaints; ++i) {
            const RepaintRecord& r = record->repaints[i];
            // Repaints count only with code 1 or 77 to 79 and a value that is a file.
            if ((r.code == 1 || (r.code >= 77 && r.code <= 79)) && r.value.kind == OB_KIND_FILE)
                added += addName(&s_files, r.value.name, nullptr);
        }
    }
    return added;
}

// Judges by the extension alone, without case; the file is not opened.
int VM_isImageFile(const char* name)
{
    if (!name)
        return 0;
    static const char* const kExtensions[] = {".gif", ".jpg", ".jpeg", ".bmp", ".png"};
    for (const char* e : kExtensions)
        if (STR_endsWithFn(name, e, STR_charEqualNoCase))
            return 1;
    return 0;
}

void VM_loadTestReset()
{
    s_load = initialLoadState();
    s_pages.count = 0;
    s_files.count = 0;
    s_collecting = 0;
    VM_urlTestReset();
}
