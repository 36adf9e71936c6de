// Page URLs and the project's place (VM_): the server of the start page, the base path of the
// project on the server or below the local base folder, the file name of the page being resolved,
// and the URL texts built from them.
//
// The base path is relative to the server root (or to the local base folder) and ends in '/' when
// it is not empty. No path is ever cut to fit a buffer: a text that would not fit makes the call
// fail instead, because a shortened path could name another file. Engine thread only.
#pragma once

#include <cstdint>

#define VM_PATH_SIZE 1024      // pageName, basePath, startUrlText, cgiRootPath
#define VM_FILE_NAME_SIZE 260  // pageFileName and the other file names
#define VM_HOST_SIZE 256       // serverName
#define VM_URL_SIZE 256        // the composed URLs

// 1 when the text starts with "http://", "https://" or "vnc://" (without case).
int VM_isRemoteUrl(const char* text);

// Resolves a start-page URL or name: null when it is not a page URL or cannot be resolved, else
// the file name (pageFileName); without split the name itself. A remote URL is split
// (VM_splitUrl). A local name sets no server; one starting with '/' gives the base path, any
// other (less a leading "./") is appended to the base path and the joined path replaces the text
// in name (size bytes), so that it names the page from the local root. The base path is then cut
// after its last '/' and the rest becomes pageFileName. A local path that leaves the local root
// (an absolute or "." / ".." component) or does not fit is refused.
const char* VM_resolvePage(char* name, int32_t size, int32_t split);
// Splits an "http://" or "https://" URL: the server (VM_setServer with the host and the rest),
// the base path (its "../" steps removed) and the file name. Null when the server cannot be
// resolved (resolveError -10) or a part does not fit; else pageFileName.
const char* VM_splitUrl(const char* url);
// Sets the server (empty host: none): the result of SRVR_SetServer, kept as serverInUse. -10 when a
// non-empty host cannot be resolved (nothing else changes then); otherwise startUrlText := text,
// serverName := host and "IsWebBrowser" := "1" with that connection mode, else "0".
int32_t VM_setServer(const char* host, const char* text);

// The page base path (basePath): "" or ending in '/'.
const char* VM_pageBasePath();
// Replaces the base path (empty or null clears it; a path of 1024 characters or more clears it
// too, it is never cut).
void VM_setBasePath(const char* path);
// Removes the "../" steps of a path in place: each removes itself and the segment before it; one
// at the start is simply removed. The query after '?' is left alone.
void VM_removeDotDot(char* path);

// dst (size bytes) := src made absolute: with a server set (serverName, and a connection mode
// other than 0) and a src that starts with neither '/' nor '\', the scheme, the server, '/', the
// base path and src; otherwise src. Every '\' becomes '/'. The length, or -1 (dst emptied) when it
// does not fit; src and dst must not overlap.
int32_t VM_makeAbsoluteUrl(char* dst, const char* src, int32_t size);
// The URL of a page name of the project in a shared VM_URL_SIZE buffer: with a remote server the
// scheme, the server, '/', the base path and the URL-encoded name; else the base path and the name.
// An empty text when it would not fit.
const char* VM_composePageUrl(const char* name);
// out (VM_URL_SIZE bytes) := scheme, server, '/', path (the base path when null), suffix, with
// blanks turned into '+'. The length; 0 without a remote server or when it would not fit.
int32_t VM_composeServerUrl(char* out, const char* path, const char* suffix);
// URL encoding of src into dst (size bytes; null dst only measures): control characters, 0x7F and
// " # % & ' + ; < = > ? \ ` { | } become "%xx" (lower-case hex), a blank '+'. The encoded length,
// or -1 (dst emptied) when it does not fit.
int32_t VM_urlEncode(char* dst, int32_t size, const char* src);

// The state kept here.
const char* VM_serverName();     // host with an optional port, "" for local projects
const char* VM_startUrlText();   // the part of the start URL after the host
const char* VM_pageFileName();   // file name of the start page or of the page being resolved
int32_t VM_useHttps();           // the start URL uses "https://"
void VM_setUseHttps(int32_t on);
int32_t VM_serverInUse();        // the last VM_setServer resolved a server
int32_t VM_resolveError();       // -10 when the last server could not be resolved, else 0
// Forgets the server and the base path (the login pages are local built-in pages).
void VM_clearServerAndBase();

// Tests: forgets every URL state.
void VM_urlTestReset();
