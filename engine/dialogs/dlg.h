// Dialog layer and built-in pages (VM_, DLG_).
#pragma once

#include <cstdint>

// Loads the requested dialog. 1 on success.
int VM_openDialogView();
void VM_closeDialogView();
// Closes the dialog layer and forgets the dialog name unless a new request is pending.
void VM_closeDialog();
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
