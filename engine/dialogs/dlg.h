// Dialog layer and built-in pages (VM_, DLG_).
#pragma once

#include <cstdint>

// Loads the requested dialog. 1 on success.
int VM_openDialogView();
void VM_closeDialogView();
// Closes the dialog layer and forgets the dialog's name unless a new request is pending.
void VM_closeDialog();
// Basic credentials from "CV_AUTH.user", "CV_AUTH.pass", "CV_AUTH.isProxy" and "CV_AUTH.encoding";
// with reload the start page "@CURRENT_URL" is loaded again.
void VM_setBasicAuth(int32_t reload);
// Sends a form: the form text appended to "@CURRENT_URL" cut after its last '/', as a request with
// the method "GET" when method is "GET", else "POST"; then the start page is loaded again and an
// open dialog is closed. Nothing of the form is logged. 1 sent, 0 not.
int VM_submitForm(const char* method, const char* form);
// Converts a UTF-8 form text to the form's charset ("utf-8"/"utf8": copied; "iso-8859-1"/
// "iso8859_1": one byte per code point; anything else: the server code page) into dst (size
// bytes). The length written.
int32_t VM_convertFormEncoding(int32_t size, char* dst, const char* src, const char* charset);
// 1 when a dialog is requested or open and it holds the values (no value refresh meanwhile).
int VM_isDialogPending();
// Requests the start page's message box (kind 101) when the start page enabled one.
void VM_requestMessageBox();
// Requests the keypad dialog (kind 102; an empty name means "keypad.teq").
void VM_setKeyPadView(const char* name);
// Closes the keypad dialog and hands its text back.
void VM_closeKeyPadView();
// Opens the authentication (106) or login-form (107) page the server asked for.
void VM_openLoginDialog(int32_t https, int32_t kind);
// Creates the warning button of the warn_btn setting on the page just loaded.
void DLG_createWarnButton();

// The full-page message screens.
#include "engine/dialogs/msgscreen.h"

// The position of the file-open dialog: 1 when its state exists, else 0 and (0, 0).
int DLG_fileDialogPosition(int16_t* x, int16_t* y);
// Writes the built-in page of that name into the RAM disk (a local file of the name in the
// application folder overrides it). 1 when the name is a built-in page, 0 otherwise.
int DLG_writeBuiltinPage(const char* name);
// Forgets the file-open dialog state (at every reset of the container store).
void DLG_forgetFileDialog();
// The "CV_FileOpenDlg." variables: read into buffer (256 bytes), pointer read and write; 0 or null
// when not handled (the ordinary container).
int DLG_readFileDialogVar(const char* name, char* buffer);
const char* DLG_getFileDialogVar(const char* name);
int DLG_writeFileDialogVar(const char* name, const char* value);
