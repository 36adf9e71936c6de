// Dialog layer and built-in pages (VM_, DLG_).
#include "engine/dialogs/dlg.h"

#include "engine/values/co.h"
#include "engine/values/kp.h"
#include "engine/view/vm.h"
#include "runtime/cfg_keys.h"

// Interim: no dialog pages yet; nothing is opened.
int VM_openDialogView() { return 0; }
// Interim: no dialog is ever open yet.
void VM_closeDialogView() {}

int VM_isDialogPending()
{
    const ViewState* v = VM_view();
    return v->dialogKind != 0 && v->dialogHoldsValues ? 1 : 0;
}

// Interim: no start page enables a message box yet.
void VM_requestMessageBox() {}
// Interim: no keypad dialog yet; nothing is requested.
void VM_setKeyPadView(const char*) {}
// Interim until the keypad dialog is built: the keypad's own close steps (its text container
// emptied, the dialog closed, its result handed back and the focus restored).
void VM_closeKeyPadView()
{
    if (CO_find("_KEYPAD_TEXT"))
        CO_setValue("_KEYPAD_TEXT", "");
    VM_closeDialog();
    KP_restoreFocus();
}

#include "runtime/log.h"

// Interim: no login pages yet; the request is only logged.
void VM_openLoginDialog(int32_t, int32_t kind)
{
    LOG_printInt(1, "Login page %d requested (not available yet)\n", kind);
}
// Interim: no warning button yet; only logged at debug_level > 1.
void DLG_createWarnButton()
{
    if (g_cfg.debug_level > 1)
        LOG_printStr(0, "Warning button: not available yet\n", nullptr);
}

// Interim: no file-open dialog state exists yet.
int DLG_fileDialogPosition(int16_t* x, int16_t* y)
{
    *x = 0;
    *y = 0;
    return 0;
}
// Interim: no built-in pages yet; no name is one.
int DLG_writeBuiltinPage(const char*) { return 0; }
// Interim: no file-open dialog state exists yet.
void DLG_forgetFileDialog() {}

// Interim: no file-open dialog state exists yet; every name is an ordinary container.
int DLG_readFileDialogVar(const char*, char* buffer)
{
    if (buffer)
        buffer[0] = '\0';
    return 0;
}
// Interim: no file-open dialog state exists yet.
const char* DLG_getFileDialogVar(const char*) { return nullptr; }
// Interim: no file-open dialog state exists yet; every value is stored.
int DLG_writeFileDialogVar(const char*, const char*) { return 0; }

#include "comm/cgi.h"
#include "comm/srvr.h"
#include "engine/values/co.h"
#include "engine/view/load.h"
#include "runtime/cp.h"
#include "runtime/str.h"

#include <cstring>

void VM_closeDialog()
{
    VM_closeDialogView();
    ViewState* v = VM_view();
    if (!v->dialogRequest)
        v->dialogName[0] = '\0';
}

// Interim: no Basic credentials from pages yet; an open dialog is closed and, with reload, the
// start page is loaded again.
void VM_setBasicAuth(int32_t reload)
{
    LOG_printStr(1, "Basic credentials from the page: not available yet\n", nullptr);
    VM_closeDialog();
    if (!reload)
        return;
    char url[CO_VALUE_SIZE];
    if (CO_readValue("@CURRENT_URL", url) && url[0])
        VM_loadHtmlFile(url);
    else
        VM_view()->abortRun = 1;
}

// Interim until the dialog layer is built: the request goes out without a log line of its own
// (the form may carry a password).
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
    if (base + std::strlen(form) >= sizeof url)
        return 0;
    std::memcpy(url, current, base);
    std::strcpy(url + base, form);
    const char* how = method && std::strcmp(method, "GET") == 0 ? "GET" : "POST";
    int sent = 0;
    if (VM_isRemoteUrl(url) && std::strcmp(how, "GET") == 0) {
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
    std::memset(url, 0, sizeof url);
    VM_loadHtmlFile(current);
    VM_closeDialog();
    return sent;
}

int32_t VM_convertFormEncoding(int32_t size, char* dst, const char* src, const char* charset)
{
    if (!dst || size <= 0)
        return 0;
    dst[0] = '\0';
    if (!src)
        return 0;
    if (!charset)
        charset = "";
    if (STR_equalsFn(charset, "utf-8", STR_charEqualNoCase) || STR_equalsFn(charset, "utf8", STR_charEqualNoCase)) {
        STR_copyMax(src, size, dst);
        return static_cast<int32_t>(std::strlen(dst));
    }
    if (STR_equalsFn(charset, "iso-8859-1", STR_charEqualNoCase) ||
        STR_equalsFn(charset, "iso8859_1", STR_charEqualNoCase)) {
        CP_utf8ToLatin1(src, dst, size);
        return static_cast<int32_t>(std::strlen(dst));
    }
    if (CP_fromUtf8(src, dst, size) == 0 && src[0])
        CP_utf8ToLatin1(src, dst, size);
    return static_cast<int32_t>(std::strlen(dst));
}
