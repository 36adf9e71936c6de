// Dialog layer and built-in pages (VM_, DLG_).
#pragma once

// Loads the requested dialog. 1 on success.
int VM_openDialogView();
void VM_closeDialogView();
// 1 when a dialog is requested or open and it holds the values (no value refresh meanwhile).
int VM_isDialogPending();
// Requests the start page's message box (kind 101) when the start page enabled one.
void VM_requestMessageBox();
// Full-page message screen of two lines.
void VM_drawMessageScreen(const char* text1, const char* text2);
