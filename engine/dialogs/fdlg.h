// File-open dialog (DLG_): the state behind the system variables "CV_FileOpenDlg." + key that the
// built-in page "CVFileOpenDlg.teq" reads and writes: the folder, the filter, the file list, the
// selection and the callback that receives the chosen file. Engine thread only.
#pragma once

#include <cstdint>

// The position of the file-open dialog: 1 when its state exists, else 0 and (0, 0).
int DLG_fileDialogPosition(int16_t* x, int16_t* y);
// Forgets the file-open dialog state (at every reset of the container store).
void DLG_forgetFileDialog();
// The "CV_FileOpenDlg." variables: read into buffer (256 bytes), pointer read and write; 0 or null
// when not handled (the ordinary container).
int DLG_readFileDialogVar(const char* name, char* buffer);
const char* DLG_getFileDialogVar(const char* name);
int DLG_writeFileDialogVar(const char* name, const char* value);
