// Page loading, background pages and URLs (VM_).
#pragma once

#include <cstdint>

// Files a start-page request; the load itself happens in the next cycle.
void VM_loadHtmlFile(const char* url);
// Performs the pending page request. 1 when a load was performed, 0 otherwise.
int VM_dispatchPageRequest();
// Loads the frame page of the page area.
void VM_loadAreaPage();
// Forgets the background and overlay page names of the current page.
void VM_forgetLayerPages();
// The page base path (basePath): the directory of the page being shown, "" or ending in '/'.
const char* VM_pageBasePath();

// Element 27 of the TEQ page being parsed: the kind byte and the layer page name (background page
// for kind 1, overlay page for kind 0; other kinds are skipped).
void VM_readLayerName(int32_t stream);
// 1 while the initial-container page named by the start page is being loaded.
int VM_isInitContainerLoading();
// The origin of the page area inside its frame page: 1 while a page area is active, else 0 and (0, 0).
int VM_pageAreaOrigin(int16_t* x, int16_t* y);
// Load mode of the layer pages: 0 none, 1 a background page, 2 the overlay page is being loaded.
int VM_layerLoadMode();
// Name of the message-box page (messageBoxName), "MsgBox.teq" unless the start page names another.
const char* VM_messageBoxName();

// Page change by name (caller names who asks, for the log; may be null).
void VM_gotoPage(const char* caller, const char* name);
// The absolute URL of a page name of the current project, in a shared 256-byte buffer (an empty
// text when it does not fit).
const char* VM_composePageUrl(const char* name);
// The page-load error code (errorKind): 0 none, 1 connection failed or invalid URL, 2 not found,
// 4 authentication, 5 invalid HTML, 6 unsupported, 10 no route to host.
void VM_setErrorKind(int32_t kind);
int32_t VM_errorKind();
// Removes the "../" steps of a path in place: each removes itself and the segment before it; one at
// the start is simply removed. The query after '?' is left alone.
void VM_removeDotDot(char* path);
