// File-open dialog (DLG_): the state behind the system variables "CV_FileOpenDlg." + key that the
// built-in page "CVFileOpenDlg.teq" reads and writes: the folder, the filter, the file list, the
// selection and the callback that receives the chosen file.
//
// The folder a page may set stays inside the storage folder (storage_path, the application folder
// when empty) or the start folder a caller gave DLG_openFileDialog, subfolders allowed; the chosen
// file must be a bare name of the current list. The state lives in heap 2 from its first use to the
// next reset of the container store (DLG_forgetFileDialog).
//
// Called by the container store's system-variable chain and by the trend module. Engine thread only.
#pragma once

#include <cstdint>

#define DLG_FILE_PATH_SIZE 260   // path and joined file path: at most 259 bytes
#define DLG_FILE_FILTER_SIZE 32
#define DLG_FILE_NAME_SIZE 52    // selectedFile: at most 49 characters are written

// Receives the chosen file: its path (folder, '/', name), or null when nothing was chosen.
using DLG_FileCallbackFn = void (*)(void* user, const char* path);
struct DLG_FileCallback {
    void* user;
    DLG_FileCallbackFn fn;
};

// Opens the file-open dialog for a caller: the filter "*.csv", the folder startPath when given (at
// most 259 characters; it also becomes a folder the page may move below), the list read, and the
// dialog page requested. The callback (may be null) is kept until OK or CANCEL. 1, or 0 when the
// state cannot be made (heap 2 full).
int DLG_openFileDialog(const char* startPath, const DLG_FileCallback* callback);
// The position of the file-open dialog: 1 when its state exists, else 0 and (0, 0).
int DLG_fileDialogPosition(int16_t* x, int16_t* y);
// Forgets the file-open dialog state (at every reset of the container store).
void DLG_forgetFileDialog();
// The "CV_FileOpenDlg." variables: read into buffer (256 bytes), pointer read and write; 0 or null
// when not handled (the ordinary container).
int DLG_readFileDialogVar(const char* name, char* buffer);
const char* DLG_getFileDialogVar(const char* name);
int DLG_writeFileDialogVar(const char* name, const char* value);
