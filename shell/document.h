// The document of the window shell and the engine requests of the window thread (CV_).
//
// The document has no data of its own: it turns File New into the URL prompt and File Open (a
// command-line name, a dropped file) of ".url", ".html", ".htm" and "http:" names into a page load.
//
// The window thread never changes engine state itself. Its commands (open a URL, Refresh, Home,
// the view modes and the zoom keys, the Best-fit reload, focus clearing) become requests: atomic
// words and one small mailbox for the URL, which the engine applies at the top of its next cycle
// (CV_serveEngineRequests, engine thread).
#pragma once

#include <cstdint>

#define CV_URL_SIZE 1024
#define CV_FOLDER_SIZE 260

// ---- Requests (any thread but the engine's; each wakes the engine) ----

// Open a start page: server and base path are cleared, the local base folder becomes localBase
// when it is not null (a folder ending in '/'), and the URL is requested. 1 filed, 0 refused (a URL
// or folder too long for the request, or an empty URL).
int CV_requestOpenUrl(const char* url, const char* localBase);
// The URL prompt's result: the configuration-page countdown is stopped and the URL requested
// against the current server and base path. 1 filed, 0 refused.
int CV_requestPromptUrl(const char* url);
// Refresh: on the first (configuration) page the station list is loaded again; show_selection := 0;
// the image cache and the drawing resources are released; a full reload of the current page.
void CV_requestRefresh();
// A full reload of the current page (kind 7); with factor >= 0 both display factors become it.
void CV_requestFullReload(float factor);
// A reload of the current page (kind 3) with a full redraw: the Best-fit resize.
void CV_requestReload();
// A view mode of the menu (1 auto resize, 2 best fit, 3 fixed size): kiosk and scale_factor as the
// mode says, then a full reload with its display factor; auto resize also fits the window to the
// profile's page size when it has one.
void CV_requestViewMode(int32_t mode);
// The focused object loses the focus (event 202) and no object keeps it.
void CV_requestClearFocus();
// Home: the run returns to the start page (returnToStart).
void CV_requestHome();

// ---- Engine thread ----

// Applies the waiting requests in a fixed order: focus, URL, refresh, reloads. 1 when any was
// applied.
int CV_serveEngineRequests();
// Tests: forgets waiting requests.
void CV_clearEngineRequests();
// 1 while any request waits.
int CV_hasEngineRequests();

// ---- Local start pages ----

// Splits a local page name at its last '/' or '\': the folder (made absolute against the current
// folder, '/' at the end, every '\' turned into '/') into folder (CV_FOLDER_SIZE bytes) and the file
// name into name (CV_FOLDER_SIZE bytes). A name without a separator gets the current folder. 1, or
// 0 when a part does not fit.
int CV_splitLocalPage(const char* path, char* folder, char* name);
// 1 when the name ends in ".html" or ".htm" (without case).
int CV_isLocalPageName(const char* name);

// What CCorvane_W32Doc::OnOpenDocument makes of a name: the URL to load and the local base folder
// (empty when the page is not local). kind: 0 ignored, 1 a ".url" file's URL, 2 an "http:" name,
// 3 a local page.
struct CV_OpenTarget {
    int32_t kind;
    char url[CV_URL_SIZE];
    char folder[CV_FOLDER_SIZE];
};
// Works out the target of a name (UTF-8, at most 259 bytes are used). 1 when something is to be
// loaded, 0 when the name is ignored.
int CV_resolveOpenTarget(const char* path, CV_OpenTarget* target);

class CCorvane_W32Doc {
public:
    // File New: true on the first call (the shell's own at start-up); every later call runs the
    // URL prompt and returns false.
    bool OnNewDocument();
    // File Open, a dropped file or the command line's name: files the load. Always true.
    bool OnOpenDocument(const char* path);
    // The URL the last OnOpenDocument filed ("" when it ignored the name): the start order hands it
    // to RT_startEngine.
    const char* lastUrl() const { return m_lastUrl; }

    // What File New runs after the first call (the URL prompt); replaced by tests.
    void setPrompt(int (*prompt)()) { m_prompt = prompt; }

private:
    bool m_firstCall = true;
    int (*m_prompt)() = nullptr;
    char m_lastUrl[CV_URL_SIZE] = {};
};
