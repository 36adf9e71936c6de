// Dialog layer and built-in pages (VM_, DLG_).
#include "engine/dialogs/dlg.h"

#include "engine/view/vm.h"
#include "runtime/cfg_keys.h"

// Interim: no dialog pages yet; nothing is opened.
int VM_openDialogView() { return 0; }
// Interim: no dialog is ever open yet.
void VM_closeDialogView() {}
// Interim: closes the dialog view only; the dialog name is not kept yet.
void VM_closeDialog() { VM_closeDialogView(); }

int VM_isDialogPending()
{
    const ViewState* v = VM_view();
    return v->dialogKind != 0 && v->dialogHoldsValues ? 1 : 0;
}

// Interim: no start page enables a message box yet.
void VM_requestMessageBox() {}
// Interim: no keypad dialog yet; nothing is requested.
void VM_setKeyPadView(const char*) {}
// Interim: no keypad dialog is ever open yet.
void VM_closeKeyPadView() {}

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
