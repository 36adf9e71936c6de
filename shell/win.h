// Platform services for the engine (WIN_): the senders of the view messages, local files and
// folders, numbered names, dialogs and message boxes, Basic credentials, the working folder,
// starting processes, other programs' windows, fitting the window and waking the screen.
//
// Paths are UTF-8 with '/' as separator; a '\' in a name is turned into '/'. Processes start from
// an argument vector, never through a shell.
#pragma once

#include <cstdint>

#define WIN_PATH_SIZE 260
#define WIN_MESSAGE_TEXT_SIZE 800
#define WIN_CREDENTIAL_SIZE 40 // user and password, UTF-8
#define WIN_AUTH_HEADER_SIZE 128

// ---- The view messages (engine thread; synchronous, answered on the GUI thread) ----

// Message numbers as the view knows them.
#define WIN_MSG_SHOW_EDIT 6     // lParam: the text object
#define WIN_MSG_HIDE_EDIT 8     // lParam: address of a 16-bit focus id, or 0
#define WIN_MSG_UPDATE_EDIT 9   // lParam: 0 (the attached text object)
#define WIN_MSG_WAKE_UP 10
#define WIN_MSG_WINDOW_TO_TOP 11 // lParam: the title text (at most 127 bytes)
#define WIN_MSG_TOPMOST 13      // wParam: 0 or 1

// The view's handler of those messages; runs on the GUI thread. Its result is the sender's result.
using WIN_ViewMessageFn = int32_t (*)(int32_t message, intptr_t wParam, intptr_t lParam);
// Installed by the view (null removes it).
void WIN_setViewMessageHandler(WIN_ViewMessageFn handler);
// Runs the handler on the GUI thread and waits for it. Its result, or 0 without a handler or GUI.
int32_t WIN_sendViewMessage(int32_t message, intptr_t wParam, intptr_t lParam);

// Show (sets the on-screen-keyboard request first when sip is 1 or 3), update and hide the native
// edit field of a text object.
// textObject is the field's edit descriptor (TextFieldP_EditDescriptor, engine/painters/textfield.h),
// copied by the view while the engine waits.
int32_t WIN_postShowEditField(void* textObject);
int32_t WIN_postUpdateEditField(void* textObject);
int32_t WIN_postHideEditFields(int16_t* focusId);
// The on-screen-keyboard request: set by WIN_postShowEditField, taken (cleared) by the view.
int32_t WIN_takeKeyboardRequest();

// ---- The edit-field mailbox ----
// The native edit field's text on its way to the text field: the field id and the text (at most 255
// bytes) under a small lock. The window thread writes it, then queues the field's event; the engine
// takes the text into the field when the field handles the event.

#define WIN_EDIT_TEXT_SIZE 256

// Window thread, when a field's edit control opens: the mailbox now serves that field.
void WIN_openEditMailbox(int16_t id);
// Window thread: stores text (null: the text stays as it is; cut to 255 bytes on a character
// boundary) for field id and queues event 215 (changed), 214 (committed; data: mark, 0 none) or 255
// (cancelled) with target id. A 215 is queued only while none is pending for the field; a 214 or 255
// that finds the ring full stays in the mailbox until the engine's input step queues it. 1 queued
// now, 0 kept or not needed.
int WIN_postEditEvent(int16_t id, const char* text, int32_t event, int32_t mark);
// Engine thread: the text waiting for field id into buffer (WIN_EDIT_TEXT_SIZE bytes). 1 taken, 0
// when none waits (buffer unchanged).
int WIN_takeEditText(int16_t id, char* buffer);
// Engine thread (every input step): queues an end event kept in the mailbox. 1 when one went out.
int WIN_serveEditMailbox();
// The mailbox's field, -1 none; 1 while an end event waits in it (tests, diagnostics).
int16_t WIN_editMailboxField();
int WIN_editMailboxHoldsEnd();
// Tests: empties the mailbox.
void WIN_resetEditMailbox();
// The write actions of CV_WakeUp, CV_BringWindowToTop (title cut to 127 bytes) and CV_AlwaysOnTop
// (decimal text).
void WIN_hookWakeUp(const char* text);
void WIN_hookBringWindowToTop(const char* title);
void WIN_hookAlwaysOnTop(const char* text);

// ---- The shell's side of the window work ----

// Window operations of the main frame; null entries are not available. They run on the GUI thread.
struct WIN_ShellHooks {
    void (*closeMainFrame)();           // the normal close path of the main frame
    void (*setTopmost)(int32_t on);     // topmost on or off at the normal rectangle
    int32_t (*isFullScreen)();
    void (*activateMainWindow)();       // raise and activate the own window
    void (*fitToPage)(int32_t width, int32_t height); // client area to the page size, not moved
    int32_t (*savedPageSize)(int32_t* width, int32_t* height); // 1 when the frame page size is known
    void (*applyKioskMode)();           // the window mode of the kiosk setting
};
// Installed by the shell once its frame exists (null removes them).
void WIN_setShellHooks(const WIN_ShellHooks* hooks);
const WIN_ShellHooks* WIN_shellHooks();
// Queues a call of hook fn for the GUI thread (no wait). 1 queued, 0 not.
int WIN_postToShell(void (*fn)());

// ---- Local files and folders ----

// Copies a local file (names relative to the application folder) into the RAM-disk file ramName
// (null: the local file is only opened). 1 done; 0 when the local file cannot be opened, the RAM
// side cannot be opened, or it takes fewer bytes than were read.
int WIN_copyLocalFileToRamdisk(const char* localName, const char* ramName);
// Creates every folder of path (length bytes of it, at most 259) with '\' turned into '/'. 0, or
// the first error number other than "exists"; a drive-letter path gives EINVAL.
int WIN_createFolderTree(const char* path, int32_t length);
// Non-zero when the file exists and is writable or could be created (the folders on the way are
// created when the first creation fails). A read-only file or a folder gives 0.
int WIN_createFileForWrite(const char* path);
// The names of the plain files (neither hidden nor folders) of folder matching pattern ("*" when
// null or empty, "*.*" is "*"), each followed by "\n", in a shared buffer valid until the next call.
const char* WIN_listFiles(const char* folder, const char* pattern);
// Copies every plain file of the source folder into the destination folder (same names,
// overwriting). The count copied.
int32_t WIN_copyFolderFiles(const char* destination, const char* source);
// A file name (after the last separator) holding '*' gets the largest number found at that place
// in the folder's matching plain files plus 1 (1 when none match), followed by the rest of the name
// (number and rest at most 31 characters). The new length; 0 when the new path would reach 260
// characters (the path is unchanged). A name without '*' returns its length.
int32_t WIN_nextNumberedName(char* path);

// ---- Dialogs and message boxes ----

// The message-box page: kinds (flags & 0xF) of 2 and above make an error report with the format
// instead; otherwise the box text and position are prepared and the box page is requested. format
// is a program text; text is only its "%s" argument.
void WIN_showMessageBox(const char* text, int32_t flags, const char* format);
// Replaces the box text ("CV_MBox.message"), cut to 799 bytes on a character boundary.
void WIN_setMessageBoxText(const char* text);
// The prepared box text (800 bytes) and flags of the last request.
const char* WIN_messageBoxText();
int32_t WIN_messageBoxFlags();
// The position that the last message-box request chose for the box page, in page pixels.
void WIN_messageBoxPosition(int16_t* x, int16_t* y);
// Computes the box position for a page of the design size, a screen of the given size and the
// scroll position plus alignment offset. Used by WIN_showMessageBox.
void WIN_messageBoxPlace(int32_t pageWidth, int32_t pageHeight, int32_t screenWidth, int32_t screenHeight,
                         int32_t offsetX, int32_t offsetY, int16_t* x, int16_t* y);
// The system text of an error number in a message box with the caption "Error %lu" (warning icon).
void WIN_showSysError(uint32_t code);
// The system text of the last socket error (UTF-8, at most 1023 bytes), empty when none; a shared buffer.
const char* WIN_errorText();
// The CSV save and open dialogs and the folder browser: 1 with the chosen path (UTF-8, at most
// 259 bytes) in buffer (260 bytes), 0 cancelled or not available.
int WIN_saveCsvDialog(char* buffer);
int WIN_openCsvDialog(char* buffer);
// The folder browser opens at the folder held in buffer on entry (empty: the default).
int WIN_browseFolder(char* buffer, const char* title);
// The capture's save dialog (window thread): default extension "bmp", the default name, filter
// "BMP|*.bmp|", overwrite prompt. 1 and the chosen name in buffer (size bytes), 0 cancelled.
int WIN_askCaptureFileName(const char* defaultName, char* buffer, int size);

// ---- Basic credentials ----

// Fills the server (proxy 0) or proxy (proxy 1) credentials: user and password kept as UTF-8 (39
// bytes each), and the header text "Basic " + base64 of user ":" password in Windows-1252 when the
// encoding stays below 122 characters, else an empty header (logged with the lengths only).
void WIN_setBasicAuth(const char* password, const char* user, int32_t proxy);
const char* WIN_basicAuthHeader(int32_t proxy);
const char* WIN_basicAuthUser(int32_t proxy);
const char* WIN_basicAuthPassword(int32_t proxy);

// ---- The working folder ----

// The working folder with a trailing '/' into buffer (size bytes, at least 260): with the registry
// value cwd_en 1 (default) the current folder, with 0 the executable's. A folder that is not
// writable or lies under /usr or /opt is replaced by the per-user folder (WIN_userDataFolder),
// seeded with the first folder's "cv_config/" when it has "cv_config/cv_config.html" and the
// per-user folder has no "Start.html" (names compared without case). Returns the length, 0 when
// none is known.
int WIN_getWorkDir(char* buffer, int size);
// $XDG_DATA_HOME (or ~/.local/share) + "/DVK/Corvane/", created level by level. Its length, 0 when
// it cannot be made.
int WIN_userDataFolder(char* buffer, int size);
// 1 when a first folder (ending in '/') may serve as the working folder: writable and not under
// /usr or /opt.
int WIN_isUsableWorkDir(const char* first);
// The rule of WIN_getWorkDir on a first folder (ending in '/') and its usability: the folder to
// use in buffer (the per-user folder, seeded, when the first is not usable). Its length.
int WIN_chooseWorkDir(const char* first, int usable, char* buffer, int size);

// ---- Processes and other programs' windows ----

// How processes are started; replaced by tests. spawn gets a null-terminated argument vector whose
// first entry is the program (an executable path or a name on PATH): 1 started, 0 not.
// openWithDesktop hands one file or URL to the desktop's handler: 1 handed over, 0 not.
struct WIN_Launcher {
    int (*spawn)(const char* const* argv);
    int (*openWithDesktop)(const char* target);
};
// Null restores the program's own launcher.
void WIN_setLauncher(const WIN_Launcher* launcher);
// 1 when name is an executable file: a path (holding '/') with the execute bit, or a name found on PATH.
int WIN_isExecutable(const char* name);
// Splits parameters at blanks, double quotes grouping (the quotes are removed), into argv from
// index first on (at most max entries in all, null-terminated) using storage (size bytes). The
// number of entries in argv, or -1 when they do not fit.
int WIN_splitArguments(const char* parameters, char* storage, int32_t size, const char** argv, int32_t first,
                       int32_t max);
// The write action of CV_StartProcess: "killme" asks for the program exit, "rebootme" for the Home
// command, "capture" [" " path] writes the capture, anything else starts a program or opens a file.
// 1 started or done, 0 not.
int WIN_startProcess(const char* command);
// Opens a URL (or a local file path) with the desktop's handler for it, on the GUI thread. The text
// is one argument: never split, never given to a shell, never taken as a program to run. 1 handed
// over, 0 not.
int WIN_openUrl(const char* url);

// The base name of the process's executable (readlink of /proc/<pid>/exe) into buffer. Its length,
// 0 when it cannot be read.
int WIN_processBaseName(int32_t pid, char* buffer, int size);
// 1 when the base name equals name ignoring case, also when name ends in ".exe" and the rest matches.
int WIN_matchExeName(const char* baseName, const char* name);
// Brings the first visible window whose title contains the text to the front; "_self" is the own
// main window. 1 done, 0 not.
int WIN_bringWindowToTop(const char* title);
// Brings the first visible window of a process with that executable name to the front. 1 found, 0 not.
int WIN_bringExeToTop(const char* name);
// The write actions of CV_BringExeToTop (only searches) and CV_ExeToTop (starts the program when
// no window was found).
void WIN_hookBringExeToTop(const char* name);
void WIN_hookExeToTop(const char* name);
// Fits the main window to the page (only with kiosk 5 and not full screen); posted to the GUI thread.
void WIN_fitWindowToPage(int32_t width, int32_t height);
// Two relative pointer moves (+d, +d) and (-d, -d). 1 sent, 0 not available.
int WIN_nudgeMouse(int32_t distance);

// The local system time as a C tm record (year - 1900, month - 1) in a static record.
struct tm* WIN_getLocalTime();

// ---- Kept from the other platform services ----

// Plays a wave file of the application folder without waiting; nothing is reported when missing.
void WIN_playSound(const char* fileName);
// Redraws the visible native edit fields above the page after each presentation.
void WIN_redrawEditFields();
