// Dialog layer and built-in pages (VM_, DLG_).
#include "engine/dialogs/dlg.h"

#include "comm/cgi.h"
#include "comm/srvr.h"
#include "engine/dialogs/dlgpages.h"
#include "engine/objects/ob.h"
#include "engine/teq/teqif.h"
#include "engine/values/co.h"
#include "engine/values/kp.h"
#include "engine/values/ppo.h"
#include "engine/view/load.h"
#include "engine/view/url.h"
#include "engine/view/vm.h"
#include "graphics/draw.h"
#include "runtime/b64.h"
#include "runtime/cfg_keys.h"
#include "runtime/cp.h"
#include "runtime/err.h"
#include "runtime/log.h"
#include "runtime/mem.h"
#include "runtime/ramdisk.h"
#include "runtime/str.h"
#include "shell/win.h"

#include <cstring>

namespace {

constexpr const char* kKeypadPage = "keypad.teq";
constexpr const char* kTextBoxPage = "CVox.teq";
constexpr const char* kAuthPage = "CVAuthentDlg.teq";
constexpr const char* kLoginPage = "CVLoginForm.teq";
constexpr const char* kFileDialogPage = "CVFileOpenDlg.teq";
constexpr int32_t kLoginPollMs = 500;
constexpr int32_t kBasicLimit = 122; // the base64 form must stay below this many characters

// The display factors saved while a dialog loads.
float s_savedFactorX = 1.0f;
float s_savedFactorY = 1.0f;

// The name, kind and value flag are stored at once, but no page is loaded here; VM_openDialogView
// does that later from these fields. There is one slot, so a second request before the opening
// replaces the first.
void request(const char* name, int32_t kind, int32_t holdsValues)
{
    ViewState* v = VM_view();
    STR_copyMax(name ? name : "", sizeof v->dialogName, v->dialogName);
    v->dialogRequest = static_cast<uint8_t>(kind);
    v->dialogKind = kind;
    v->dialogHoldsValues = holdsValues;
}

// Undoes the raised factors of VM_openDialogView on both its success and its failure path. A
// negative saved factor is not written back, so the current one then stays.
void restoreFactors()
{
    ViewState* v = VM_view();
    if (s_savedFactorX >= 0)
        v->displayFactorX = s_savedFactorX;
    if (s_savedFactorY >= 0)
        v->displayFactorY = s_savedFactorY;
}

// Cuts the object table back to n objects (the dropped ones are not notified).
void cutObjects(int16_t n)
{
    ObjectTable* t = OB_table();
    // Slots are emptied before the count drops, so no pointer to a dropped object stays behind.
    // With n = 40 and a count of 55, slots 40 to 54 become null and the count becomes 40.
    for (int32_t i = n; i < t->count && i < OB_MAX_OBJECTS; ++i)
        t->objects[i] = nullptr;
    if (t->count > n)
        t->count = n;
}

// Gives back the heap used since the mark was taken. Callers cut the object table and the value
// list first, because the entries dropped there may refer to memory above the mark.
void rewindHeap(uint32_t mark)
{
    if (g_cfg.debug_level > 1)
        LOG_printInt(0, "-- MU_setHeapPosition(%u) --\n", static_cast<int32_t>(mark));
    MU_setHeapPosition(mark);
}

// Call this last when undoing a dialog: it zeroes the object count and heap mark that the cut and
// the rewind still read. DLG_nObjects of 0 then stands for "no dialog open".
void clearBookkeeping()
{
    ViewState* v = VM_view();
    v->DLG_nObjects = 0;
    v->DLG_nFrgndElements = 0;
    v->DLG_isModal = 0;
    v->dialogHeapMark = 0;
    v->dialogValueCount = 0;
    v->redrawFrom = -1;
}

void wakeWithFullRedraw()
{
    ViewState* v = VM_view();
    v->wakeRequest = 1;
    v->fullRedraw = 1;
    v->fullRedrawNext = 1;
}

// Writes a RAM-disk file with the bytes. 1 written.
int writeRamFile(const char* name, const unsigned char* bytes, uint32_t size)
{
    int h = RA_open(name, "wb");
    if (h < 0)
        return 0;
    int32_t n = RA_write(h, bytes, static_cast<int32_t>(size));
    RA_close(h);
    // A short write counts as a failure too, not only a failed open.
    return n == static_cast<int32_t>(size) ? 1 : 0;
}

// The page background becomes white (the window invalidated when it was not white and no
// bg_color is configured).
void whiteBackground()
{
    DRAW_setBackground(0xFFFFFF);
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Requests

void VM_setDialogName(const char* name)
{
    // Only the name changes; kind and request stay as they are. VM_openDialogView covers a name
    // set without a kind by treating it as a keypad.
    ViewState* v = VM_view();
    STR_copyMax(name ? name : "", sizeof v->dialogName, v->dialogName);
}

int VM_openNamedDialog(const char* name)
{
    if (!name || !name[0])
        return 0;
    request(name, DLG_KIND_NAMED, 1);
    return 1;
}

void VM_setKeyPadView(const char* name)
{
    request(name && name[0] ? name : kKeypadPage, DLG_KIND_KEYPAD, 1);
}

void VM_requestMessageBox()
{
    const char* name = VM_messageBoxName();
    if (!VM_messageBoxEnabled() || !name || !name[0])
        return;
    request(name, DLG_KIND_MESSAGE_BOX, 1);
}

void VM_requestTextMessageBox(int32_t flags)
{
    // Flags of 0x81 make the dialog hold the values, 0x01 does not.
    request(kTextBoxPage, DLG_KIND_TEXT_BOX, (flags & 0x80) ? 1 : 0);
}

int VM_isDialogPending()
{
    const ViewState* v = VM_view();
    // The kind is set from the request on and cleared at closing, so this one test covers both a
    // waiting and an open dialog.
    return v->dialogKind != 0 && v->dialogHoldsValues ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------------
// Opening and closing

int VM_openDialogView()
{
    ViewState* v = VM_view();
    ObjectTable* t = OB_table();
    TeqReaderState* teq = TeqIF_state();
    // Must come before the load raises the factors; restoreFactors puts these values back on
    // either way out.
    s_savedFactorX = v->displayFactorX;
    s_savedFactorY = v->displayFactorY;
    v->viewCleared = 1;
    v->dialogLoading = 1;
    teq->loadMode = TEQIF_LOAD_DIALOG;
    v->wakeRequest = 0;
    v->redrawRequest = 0;

    if (v->DLG_nObjects != 0) {
        // Closing the previous dialog zeroes dialogKind, which already describes the new one, so
        // it is carried across the call. The name and the request are not touched by closing.
        int32_t kind = v->dialogKind;
        VM_closeDialogView();
        v->dialogKind = kind;
    }

    // These marks record where the page ends and must be taken after an old dialog is gone and
    // before the new one loads. If the page has 40 objects and the dialog adds 12, DLG_nObjects is
    // 40 and the dialog owns ids 40 to 51.
    v->DLG_nObjects = t->count;
    v->dialogHeapMark = static_cast<uint32_t>(MU_heapPosition());
    v->dialogValueCount = static_cast<uint32_t>(PPO_count());
    PPO_saveListLength();

    // Without a positive scale factor the dialog is loaded at no less than 1.0: a display factor
    // of 0.5 becomes 1.0 for the load and returns to 0.5 afterwards.
    if (v->currentScaleFactor <= 0) {
        if (v->displayFactorX < 1.0f)
            v->displayFactorX = 1.0f;
        if (v->displayFactorY < 1.0f)
            v->displayFactorY = 1.0f;
    }

    int32_t rc = VM_loadTeqFile(v->dialogName, 0, 0);
    // Reset before the result is looked at, so a failed load does not leave the reader in dialog
    // mode.
    teq->loadMode = TEQIF_LOAD_PAGE;

    if (rc != 0) {
        LOG_printStr(1, "Dialog page %s could not be loaded\n", v->dialogName);
        // A failed load may have added some objects and values already; they are cut back to the
        // marks, objects first and heap last.
        cutObjects(v->DLG_nObjects);
        PPO_truncateList();
        rewindHeap(v->dialogHeapMark);
        clearBookkeeping();
        v->dialogLoading = 0;
        // A message box that fails must not ask for a message box again, or the failure would
        // repeat itself; its pending messages are cleared instead. The test needs dialogKind, so
        // the kind is reset only afterwards.
        if (v->dialogKind == DLG_KIND_MESSAGE_BOX)
            ERR_clear(); // the pending count and "CV_ERRORTYPE" "0"
        else
            v->messageBoxPending = 1;
        v->dialogKind = 0;
        v->dialogRequest = 0;
        v->dialogName[0] = '\0';
        restoreFactors();
        return 0;
    }

    if (v->dialogKind == 0)
        v->dialogKind = DLG_KIND_KEYPAD;
    // The modal state and foreground count are kept for VM_closeDialogView to put back. The
    // foreground then covers just the dialog's objects, 52 - 40 = 12 in the example above.
    v->DLG_isModal = t->modalLayer;
    v->DLG_nFrgndElements = t->frgndElements;
    t->frgndElements = static_cast<int16_t>(t->count - v->DLG_nObjects);
    if (!t->modalLayer)
        OB_SetModal(1);
    OB_doGainFocusEventActionFromPosition(v->DLG_nObjects);
    v->dialogRequest = 0;
    v->dialogLoading = 0;
    restoreFactors();
    wakeWithFullRedraw();
    return 1;
}

void VM_closeDialogView()
{
    ViewState* v = VM_view();
    ObjectTable* t = OB_table();
    // With no dialog open, only the kind is cleared; the object table, value list and heap stay
    // untouched.
    if (v->DLG_nObjects == 0) {
        v->dialogKind = 0;
        return;
    }
    const int16_t first = v->DLG_nObjects;
    // Focus is taken away while the dialog's objects still exist, ahead of the unload notices and
    // the cut.
    OB_doLostFocusEventActionFromPosition(first);
    // The dialog's objects are dropped: each is told (a text field hides its shown edit field)
    // while its memory is still there.
    for (int32_t id = first; id < t->count; ++id) {
        if (t->objects[id])
            OB_Notify(id, OB_EVENT_UNLOAD, 0, nullptr);
    }
    t->frgndElements = v->DLG_nFrgndElements;
    // Has to run before clearBookkeeping, which zeroes the saved modal state.
    if (t->modalLayer != v->DLG_isModal)
        OB_SetModal(v->DLG_isModal);
    cutObjects(first);
    PPO_truncateList();
    rewindHeap(v->dialogHeapMark);
    clearBookkeeping();
    // The focus may still name a dropped object, so it moves to the first object or to none (-1).
    if (g_cfg.show_selection)
        OB_FocusFirst();
    else
        t->focusId = -1;
    wakeWithFullRedraw();
    v->dialogKind = 0;
}

void VM_closeDialog()
{
    VM_closeDialogView();
    ViewState* v = VM_view();
    // A pending request keeps its page name in this same field, so clearing it then would leave
    // the request without a page.
    if (!v->dialogRequest)
        v->dialogName[0] = '\0';
}

void VM_closeKeyPadView()
{
    if (CO_find("_KEYPAD_TEXT"))
        CO_setValue("_KEYPAD_TEXT", "");
    // The focus is restored after closing, since closing sets the focus itself and would overwrite
    // it.
    VM_closeDialog();
    KP_restoreFocus();
}

// ---------------------------------------------------------------------------------------------------
// Built-in pages

int DLG_writeBuiltinPage(const char* name)
{
    const DLG_BuiltinFile* f = DLG_findBuiltinFile(name);
    // Built-in files with a '/' in their name are not pages and are turned down here.
    if (!f || std::strchr(f->name, '/'))
        return 0;
    if (STR_equalsFn(f->name, kFileDialogPage, STR_charEqualNoCase) && !g_cfg.built_in_dialog)
        return 0;
    // A local file of that name overrides the built-in page.
    if (WIN_copyLocalFileToRamdisk(f->name, f->name))
        return 1;
    // A failed write is logged but still returns 1: the result tells whether the name is a
    // built-in page, not whether its bytes arrived.
    if (!writeRamFile(f->name, f->bytes, f->size))
        LOG_printStr(1, "Built-in page %s could not be written\n", f->name);
    return 1;
}

const char* DLG_writeLoginPage(int32_t kind)
{
    const char* name = kind == DLG_KIND_AUTHENTICATION ? kAuthPage : kind == DLG_KIND_LOGIN_FORM ? kLoginPage : nullptr;
    if (!name || !DLG_writeBuiltinPage(name))
        return nullptr;
    return name;
}

// ---------------------------------------------------------------------------------------------------
// Login pages, form submit and Basic credentials

void VM_openLoginDialog(int32_t, int32_t kind)
{
    ViewState* v = VM_view();
    VM_clearServerAndBase();
    v->pollPeriod = kLoginPollMs;
    SRVR_SetEncodeSpecialChar(1);
    const char* name = DLG_writeLoginPage(kind);
    if (!name)
        return;
    const ObjectTable* t = OB_table();
    // With page objects present the login page opens as a dialog over them; on an empty page there
    // is nothing to lie over, so it is loaded as the page itself.
    if (t->count > t->firstPageObject) {
        whiteBackground();
        request(name, kind, 1);
        return;
    }
    v->dialogName[0] = '\0';
    VM_gotoPage("login", name);
    whiteBackground();
}

int32_t VM_convertFormEncoding(int32_t size, char* dst, const char* src, const char* charset)
{
    if (!dst || size <= 0)
        return 0;
    // Emptied before the source is checked, so a null source yields an empty text and length 0.
    dst[0] = '\0';
    if (!src)
        return 0;
    if (!charset)
        charset = "";
    if (STR_equalsFn(charset, "utf-8", STR_charEqualNoCase) || STR_equalsFn(charset, "utf8", STR_charEqualNoCase)) {
        STR_copyMax(src, size, dst);
    } else if (STR_equalsFn(charset, "iso-8859-1", STR_charEqualNoCase) ||
               STR_equalsFn(charset, "iso8859_1", STR_charEqualNoCase)) {
        CP_utf8ToLatin1(src, dst, size);
    } else {
        CP_fromUtf8(src, dst, size);
    }
    return static_cast<int32_t>(std::strlen(dst));
}

void VM_setBasicAuth(int32_t reload)
{
    char user[CO_VALUE_SIZE];
    char pass[CO_VALUE_SIZE];
    char flag[CO_VALUE_SIZE];
    char encoding[CO_VALUE_SIZE];
    const char* u = CO_getValue("CV_AUTH.user");
    const char* p = CO_getValue("CV_AUTH.pass");
    STR_copyMax(u ? u : "", sizeof user, user);
    STR_copyMax(p ? p : "", sizeof pass, pass);
    const char* f = CO_getValue("CV_AUTH.isProxy");
    STR_copyMax(f ? f : "", sizeof flag, flag);
    const char* e = CO_getValue("CV_AUTH.encoding");
    STR_copyMax(e ? e : "", sizeof encoding, encoding);
    // Base 0 accepts decimal, octal and hex, so "1" and "0x1" mean proxy; an empty or non-numeric
    // text gives 0.
    const int32_t proxy = std::strtol(flag, nullptr, 0) != 0 ? 1 : 0;

    char header[SRVR_CREDENTIAL_SIZE] = {};
    size_t n = std::strlen(user) + std::strlen(pass) + 2;
    // Rounds up to whole groups of three bytes, each of which becomes four base64 characters: 5 +
    // 8 + 2 = 15 bytes give 20 characters, 16 bytes count as 18 and give 24.
    n = (n + 2) / 3 * 3;
    if (n * 4 / 3 < static_cast<size_t>(kBasicLimit)) {
        char plain[128];
        int32_t at = VM_convertFormEncoding(127, plain, user, encoding);
        // Leaves room for the colon and the NUL: with at = 126 they take the last two bytes, 126
        // and 127, and the password is skipped.
        if (at < 127) {
            plain[at++] = ':';
            plain[at] = '\0';
            if (at < 127)
                at += VM_convertFormEncoding(128 - at, plain + at, pass, encoding);
        }
        std::memcpy(header, "Basic ", 6);
        B64_encode(plain, header + 6, kBasicLimit - 6, at);
        // The volatile pointer keeps the compiler from dropping these writes to a buffer that is
        // not read again.
        volatile char* wipe = plain;
        for (size_t i = 0; i < sizeof plain; i++)
            wipe[i] = 0;
    } else {
        LOG_printInt(1, "Basic credentials too long to send: user %d bytes, ", static_cast<int32_t>(std::strlen(user)));
        LOG_printInt(0, "password %d bytes\n", static_cast<int32_t>(std::strlen(pass)));
    }
    // The user name is kept for the next question; the password leaves the page's containers.
    WIN_setBasicAuth("", user, proxy);
    // For credentials that are too long the header is still empty, and that empty text is what
    // gets set.
    SRVR_SetCredential(proxy, header);
    if (CO_find("CV_AUTH.pass"))
        CO_setValue("CV_AUTH.pass", "");
    volatile char* wipe = pass;
    for (size_t i = 0; i < sizeof pass; i++)
        wipe[i] = 0;
    wipe = header;
    for (size_t i = 0; i < sizeof header; i++)
        wipe[i] = 0;

    VM_closeDialog();
    if (!reload)
        return;
    char url[CO_VALUE_SIZE];
    // Without a readable start page address there is nothing to reload, and abortRun is set
    // instead.
    if (CO_readValue("@CURRENT_URL", url) && url[0])
        VM_loadHtmlFile(url);
    else
        VM_view()->abortRun = 1;
}

int VM_submitForm(const char* method, const char* form)
{
    char current[CO_VALUE_SIZE];
    if (!form || !CO_readValue("@CURRENT_URL", current))
        return 0;
    char* slash = std::strrchr(current, '/');
    if (!slash)
        return 0;
    char url[VM_URL_SIZE * 2];
    size_t base = static_cast<size_t>(slash + 1 - current);
    // Equality is refused as well, because the NUL needs one more byte.
    if (base + std::strlen(form) >= sizeof url) {
        LOG_printInt(1, "Form not sent: its URL would take %d bytes\n",
                     static_cast<int32_t>(base + std::strlen(form)));
        return 0;
    }
    std::memcpy(url, current, base);
    std::strcpy(url + base, form);
    // The match is exact and case-sensitive, so "get" or a null method is sent as POST.
    const char* how = method && std::strcmp(method, "GET") == 0 ? "GET" : "POST";
    int sent = 0;
    if (VM_isRemoteUrl(url) && std::strcmp(how, "GET") == 0) {
        // A GET carries the form's values in its URL, so request logging is off for just this
        // call.
        SRVR_SetRequestLogMuted(1);
        sent = SRVR_RequestUrl(how, url) ? 1 : 0;
        SRVR_SetRequestLogMuted(0);
    } else {
        // A local page or a POST: the relay sends the path below the current server.
        const char* path = url;
        if (VM_isRemoteUrl(url)) {
            path = std::strstr(url, "://") + 3;
            path = std::strchr(path, '/');
            path = path ? path + 1 : "";
        }
        CGI_setRequestText(path);
        sent = CGI_sendRequest(how, nullptr);
    }
    // The joined URL holds the form's values and is overwritten once sending is over; path points
    // into it, so this cannot move up.
    volatile char* wipe = url;
    for (size_t i = 0; i < sizeof url; i++)
        wipe[i] = 0;
    // The start page is loaded again even when sending failed; only the return value tells the
    // difference.
    VM_loadHtmlFile(current);
    VM_closeDialog();
    return sent;
}

// ---------------------------------------------------------------------------------------------------
// Warning button

// Interim until run-time buttons exist (IButtonP_create): no warning button; logged at
// debug_level > 1.
void DLG_createWarnButton()
{
    if (g_cfg.debug_level > 1)
        LOG_printStr(0, "Warning button: not available yet\n", nullptr);
}
