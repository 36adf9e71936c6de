// Page loading, background pages and URLs (VM_).
//
// A project is opened from the URL of its start HTML page: the page is scanned (comm/html.h), its
// applet parameters give the project name, the poll period and the main page, and the main TEQ page
// is loaded. Later page switches load other TEQ pages of the project by name. Each TEQ page may name
// one background page (nested at most 5 deep, their objects placed below the page's) and one
// overlay page (its objects on top). A frame page for a page area can be configured for the whole
// run. Loads are requested (pageRequest of the view state) and performed by the dispatcher in the
// main loop. The URL helpers are in engine/view/url.h. Engine thread only.
#pragma once

#include <cstdint>

#include "engine/view/url.h"

// Page-load kinds (pageRequest).
#define VM_LOAD_START_PAGE 1   // start HTML page from a URL
#define VM_LOAD_PAGE 2         // switch to a TEQ page by name
#define VM_LOAD_RELOAD 3       // reload the current page
#define VM_LOAD_FULL_RELOAD 7  // full reload of the current page with a full redraw

// Results of VM_loadTeqFile beside 0 and the parser's failure.
#define VM_TEQ_NOT_FOUND 404
#define VM_TEQ_PARSE_SKIPPED -2   // the RAM disk ran out of blocks before the parse
// VM_loadBackgroundPages: the background chain is deeper than VM_MAX_BACKGROUND_LEVEL.
#define VM_TEQ_MAX_BACKGROUND -8
#define VM_MAX_BACKGROUND_LEVEL 5

// errorKind: the last start-page failure.
#define VM_ERROR_NONE 0
#define VM_ERROR_CONNECTION 1   // connection failed or invalid URL
#define VM_ERROR_NOT_FOUND 2
#define VM_ERROR_AUTH 4
#define VM_ERROR_INVALID_HTML 5 // invalid HTML or missing project name
#define VM_ERROR_UNSUPPORTED 6  // unsupported visualisation
#define VM_ERROR_NO_ROUTE 10    // no route to host with a configuration page present

// The preloader's lists.
#define VM_PRELOAD_PAGES 128
#define VM_PRELOAD_FILES 256

// ---- Requests ----

// Files a start-page request (kind 1); the load itself happens in the next cycle. Nothing for an
// empty text or exactly "http://". A relative URL is made absolute against the current page.
void VM_loadHtmlFile(const char* url);
// A start page that answered with a redirect (followed by the request path itself): the
// redirected http or https URL becomes the page URL (pageName), and its server, base path and file
// name those of the project, as if that URL had been requested. 1, or 0 (nothing changed) when it
// is no http or https URL, does not fit, or its server cannot be resolved.
int VM_setStartPageUrl(const char* url);
// Page change by name (caller names who asks, for the log; may be null): "@RELOAD" (kind 3),
// "@FULLRELOAD" (kind 7), the message-box and keypad pages (dialogs), else kind 2. The name of
// the current page does nothing.
void VM_gotoPage(const char* caller, const char* name);
// Full reload of the current page (kind 7); a factor >= 0 becomes both display factors.
void VM_requestFullReload(float factor);
// Performs the pending page request (main loop): 0 while the pointer is held or a dialog is
// requested or open (the request stays), else 1. A load that ran out of RAM-disk blocks is
// requested once more (after the main loop's purge).
int VM_dispatchPageRequest();

// ---- Loading ----

// Kind 1: reads the start page named by pageName and loads the main page. 1 success, else 0 (or
// the scan's negative result when the engine stopped meanwhile).
int VM_openStartPage();
// Kinds 2, 3, 7: loads the page named by pageName (a plain number n names the project's page n;
// ".teq" is appended when missing). When it fails the previous page stays, or is loaded again
// when the failed parse cleared it. 1 loaded, 0 not.
int VM_loadPageFile(int32_t kind);
// Loads one page and its layer pages and updates "@CURRENT_PAGE" and "@LAST_PAGE". 0 success, else
// the failure of VM_loadTeqFile (pageName restored from "@CURRENT_PAGE").
int32_t VM_loadPage(int32_t kind, const char* name);
// Opens and parses one TEQ file: 0 success, VM_TEQ_NOT_FOUND (nothing changed), else the
// parser's failure (the view cleared). With clearView the view is cleared after the file was found,
// with lostFocus the page objects get event 220 first.
int32_t VM_loadTeqFile(const char* name, int32_t clearView, int32_t lostFocus);
// After a page: its background pages and its overlay page.
void VM_loadLayerPages();
// The background chain of the page just loaded: 0, -1 for a name without ".teq",
// VM_TEQ_MAX_BACKGROUND beyond five levels, else the failure of VM_loadTeqFile.
int32_t VM_loadBackgroundPages();
// Element 27 of the TEQ page being parsed: the kind byte and the layer page name (background page
// for kind 1, overlay page for kind 0; other kinds are skipped). A name that does not fit is dropped.
void VM_readLayerName(int32_t stream);
// Forgets the background and overlay page names of the current page.
void VM_forgetLayerPages();
// Loads the frame page of the page area (called by VM_clearAll).
void VM_loadAreaPage();
// "<ProjectName>.teq" for index -1, else "<ProjectName><index>.teq", in a shared buffer ("" when
// it does not fit).
const char* VM_makeMainPageName(int32_t index);

// 1 when a file name from a page may be opened as a local file: always in server-file mode, else
// only a name that stays below the local folder (LF_isConfinedName).
int VM_localNameAllowed(const char* name);

// ---- State ----

// The URL or page name requested last (pageName, 1024 bytes).
const char* VM_pageName();
const char* VM_projectName();
const char* VM_loadedPageName(); // file name of the TEQ page loaded last ('+' replaced by '_')
const char* VM_cgiRootPath();    // "" or ending in '/'
// Name of the message-box page (messageBoxName), "MsgBox.teq" unless the start page names another.
const char* VM_messageBoxName();
int32_t VM_messageBoxEnabled();
int32_t VM_backgroundLevel();
int32_t VM_preloading();         // 4 while the project preloader runs
int32_t VM_currentLoadKind();    // kind of the load in progress, 0 none
// 1 while the initial-container page named by the start page is being loaded.
int VM_isInitContainerLoading();
// The origin of the page area inside its frame page: 1 while a page area is active, else 0 and (0, 0).
int VM_pageAreaOrigin(int16_t* x, int16_t* y);
// Load mode of the layer pages: 0 none, 1 a background page, 2 the overlay page is being loaded.
int VM_layerLoadMode();
// 1 while a TEQ page is being loaded.
int VM_isTeqLoading();
// The page-load error code (errorKind, VM_ERROR_*).
void VM_setErrorKind(int32_t kind);
int32_t VM_errorKind();

// ---- Project preloader (teq_cache 2) ----

// Opens the start page, then loads every page the project names and fetches every file they use
// into the RAM disk or the image cache; finally requests the main page.
void VM_preloadProject();
struct PainterRecord;
// Adds the pages (pages set) and the files (files set) that a painter record names to the preloader's
// lists (only while the preloader collects). Returns the number of names added.
int32_t VM_collectPageFiles(const PainterRecord* record, int32_t pages, int32_t files);
// 1 for the extensions gif, jpg, jpeg, bmp and png (without case).
int VM_isImageFile(const char* name);

// Tests: sets the CGI-relative root path as a start page's CGI_RELATIVTOROOT would.
void VM_setCgiRootPathForTest(const char* path);
// Tests: forgets the page-load state (the URL state too).
void VM_loadTestReset();
