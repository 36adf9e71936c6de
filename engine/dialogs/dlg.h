// Dialog layer and built-in pages (VM_, DLG_).
//
// One dialog level over the current page: the message box (kind 101), the keypads (102), the text
// message box (104), named dialog pages such as the file-open dialog (105) and the authentication
// (106) and login-form (107) pages. A request names the page and the kind; the main loop opens it
// (VM_openDialogView), which loads the page's objects on top of the page's and makes them a modal
// foreground layer; closing drops them again (count, heap 1 and value list cut back). A dialog page
// that cannot be loaded shows the message box instead. The pages the program brings along are
// written into the RAM disk on demand by DLG_writeBuiltinPage (a local file of the same name in the
// application folder overrides one).
//
// Called by the main loop, the page loader, the stream layer, the container store and the actions.
// Engine thread only.
#pragma once

#include <cstdint>

// Dialog kinds (dialogKind).
#define DLG_KIND_MESSAGE_BOX 101
#define DLG_KIND_KEYPAD 102
#define DLG_KIND_TEXT_BOX 104
#define DLG_KIND_NAMED 105
#define DLG_KIND_AUTHENTICATION 106
#define DLG_KIND_LOGIN_FORM 107

// Loads the requested dialog. 1 on success; 0 when it could not be loaded (the page stays as it
// was and the message box is requested, or, for the message box itself, the pending messages are
// cleared).
int VM_openDialogView();
// Closes the open dialog (nothing without one).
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
// Requests the text message box "CVox.teq" (kind 104); it holds the values when bit 0x80 of flags
// is set.
void VM_requestTextMessageBox(int32_t flags);
// Requests the keypad dialog (kind 102; an empty name means "keypad.teq").
void VM_setKeyPadView(const char* name);
// Closes the keypad dialog and hands its text back.
void VM_closeKeyPadView();
// Sets the name of the dialog page to open next (cut to 259 characters).
void VM_setDialogName(const char* name);
// Requests a named dialog page (kind 105). 0 for an empty name, else 1.
int VM_openNamedDialog(const char* name);
// Opens the authentication (106) or login-form (107) page the server asked for.
void VM_openLoginDialog(int32_t https, int32_t kind);
// Writes the page of kind 106 ("CVAuthentDlg.teq") or 107 ("CVLoginForm.teq") into the RAM disk:
// its name, or null for another kind or when it cannot be written.
const char* DLG_writeLoginPage(int32_t kind);
// Creates the warning button of the warn_btn setting on the page just loaded.
void DLG_createWarnButton();

// The full-page message screens.
#include "engine/dialogs/msgscreen.h"

// Writes the built-in page of that name into the RAM disk (a local file of the name in the
// application folder overrides it). 1 when the name is a built-in page, 0 otherwise.
int DLG_writeBuiltinPage(const char* name);

// The file-open dialog (engine/dialogs/fdlg.cpp).
#include "engine/dialogs/fdlg.h"
