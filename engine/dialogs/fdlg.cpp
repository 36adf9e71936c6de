// File-open dialog (DLG_).
#include "engine/dialogs/fdlg.h"

// Interim: no file-open dialog state exists yet.
int DLG_fileDialogPosition(int16_t* x, int16_t* y)
{
    *x = 0;
    *y = 0;
    return 0;
}
void DLG_forgetFileDialog() {}
int DLG_readFileDialogVar(const char*, char* buffer)
{
    if (buffer)
        buffer[0] = '\0';
    return 0;
}
const char* DLG_getFileDialogVar(const char*) { return nullptr; }
int DLG_writeFileDialogVar(const char*, const char*) { return 0; }
