// Dialog layer and built-in pages (VM_, DLG_).
#include "engine/dialogs/dlg.h"

#include "engine/view/vm.h"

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
// Interim: no drawing surface yet; the screen is not drawn.
void VM_drawMessageScreen(const char*, const char*) {}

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
