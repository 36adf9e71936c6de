// Start-page scan (HTML_): the applet element and its parameters, a meta refresh or the login
// form of the start HTML page; the HTML tag list and its lookups; the page URL test and the probe
// of a URL before a jump to it.
//
// The scanner reads single characters from a stream handle (runtime/fs.h) in the stream's text
// encoding and never goes back: each search lower-cases what it reads and compares it with the
// next character of the searched text; a mismatch starts the text over without comparing that
// character again. Start pages are generated for exactly this reading.
//
// The tag list is a hash table of KeyValueEntry records on heap 2, made on first use; it goes with
// heap 2 when the project is cleared (HTML_resetTagList). Engine thread only.
#pragma once

#include <cstdint>

#include "comm/srvt.h"

// Sizes of the scan buffers.
#define HTML_TOKEN_SIZE 256
#define HTML_TEXT_SIZE 256        // texts copied out of the tag list (255 characters and a NUL)
#define HTML_APPLET_NAME_SIZE 64  // the applet's name without extension, for the log
#define HTML_PROBE_SIZE 4096      // the probe's body buffer (4095 bytes and a NUL)
#define HTML_TAG_BUCKETS 10000
#define HTML_CSV_LINE_SIZE 4096
#define HTML_PROBE_MAX_REFRESH 5  // meta refreshes a probe follows before it gives up

// Results of HTML_loadStartPage beside the HTTP statuses it passes on (301 ... 307, 401, 407).
#define HTML_PAGE_OK 1
#define HTML_PAGE_NOT_FOUND -1
#define HTML_PAGE_INVALID -6
#define HTML_PAGE_REFRESH 301
#define HTML_PAGE_LOGIN_FORM 10401

// Results of HTML_findFirstTag.
#define HTML_TAG_NONE 0
#define HTML_TAG_APPLET 1
#define HTML_TAG_META_REFRESH 2
#define HTML_TAG_FORM 3

// Probe codes of HTML_probeUrl beside 0 (not probed, or a login form) and an HTTP status.
#define HTML_PROBE_EMPTY -3
#define HTML_PROBE_OTHER -7
#define HTML_PROBE_APPLET 1000
#define HTML_PROBE_APPLET_5 1005
#define HTML_PROBE_APPLET_VESK 1006
#define HTML_PROBE_APPLET_ZR9 1007

// --- The start page ---

// The start-page mode word: 1 while a start page is opened and scanned, else 0.
int32_t HTML_startPageMode();
// Disables the tag list, runs HTML_loadStartPage, enables the tag list; its result.
int32_t HTML_scanStartPage(const char* path);
// Opens and scans the start page: 1 applet with "ProjectName", -1 not found, -6 invalid or
// unsupported, 301 meta refresh (the target is requested), a redirect status of the download (its
// location is requested), 401/407 authentication, 10401 the login form.
int32_t HTML_loadStartPage(const char* path);
// The <param> elements after the applet's class name: 1 when a "ProjectName" parameter was found.
int32_t HTML_readAppletParams(int32_t stream);
// 1 when the lower-case text occurs in the stream (what is read is lower-cased), 0 at the end.
int32_t HTML_findInStream(int32_t stream, const char* text);
// Whichever completes first: 1 "<applet", 2 the meta refresh tag (<meta http-equiv="refresh"),
// 3 "<form ", 0 at the end.
int32_t HTML_findFirstTag(int32_t stream);
// The next character that is not white space, or -1.
int32_t HTML_nextNonBlank(int32_t stream);
// One attribute token into out (capacity bytes, NUL-terminated, the rest of a longer token read
// and dropped): an escaped-quote token \"...\", a quoted token "...", a single '<' or '>', or a
// bare run up to a blank, '"', '<' or '>' (the ending character is read, not stored). Its length.
int32_t HTML_readToken(int32_t stream, char* out, int32_t capacity);
// The applet's name without extension, its width and height as the last start page gave them.
const char* HTML_appletName();
int32_t HTML_appletWidth();
int32_t HTML_appletHeight();

// --- The tag list ---

// Adds a tag (name and value text): 0, or -2 when the entry or the list could not be made or the
// insert failed.
int32_t HTML_addTag(const char* value, const char* name);
// Loads "key;value" lines (';', else TAB, else ',' ends the key) into the tag list: 0, -1 file
// missing, -2 out of memory. Then enables the tag list and reads PM_AM again.
int32_t HTML_loadStaticCsv(const char* path);
// Forgets the tag list (its memory goes with heap 2) and the 12-hour flag.
void HTML_resetTagList();
// Enables or disables lookups in the tag list (disabled while the start page itself is scanned).
void HTML_enableTagList(int32_t on);
int32_t HTML_tagListEnabled();
// The hexadecimal "generate_timestamp" parameter of the start page at path (read as an HTTP body
// stream), 0 when absent or not readable.
uint32_t HTML_readTimestamp(const char* path);

// --- Lookups ---

// Copies the text of name into out (HTML_TEXT_SIZE bytes): with the language flag its language
// text, else (or when there is none) its tag-list value; 1 when found. Otherwise (or while the
// tag list is disabled) the name itself is copied and 0 returned.
int32_t HTML_copyTagText(char* out, const char* name, int32_t language);
// The name-decoration callback of value sources: "@PPO_"/"#PPO_" placeholders and indirect names
// expanded, then HTML_copyTagText with the language flag. Its result.
int HTML_copyPpoTagText(const char* name, char* out);
// The text of a name after its expansion: its language text, else its tag-list value, else the
// expanded name. Never null; valid until the next expansion or tag-list change.
const char* HTML_getTagText(const char* name);
// Sets the 12-hour flag from the tag PM_AM (its number, 0 when absent).
void HTML_loadPmAm();
int32_t HTML_pmAm();
// Sets the date/time format number (the system variable CV_PM_AM).
void HTML_setPmAm(int32_t format);
// True when the name contains "@PPO_" or "#PPO_".
int32_t HTML_hasPpoRef(const char* name);

// --- URLs ---

// 1 when the URL names a page: an absolute URL without a path, or a path (its '?' and '#' parts
// ignored) ending in ".html" or ".htm", or without any '.' in an absolute URL. "vnc://" is refused.
int HTML_isPageUrl(const char* url);
// Probes a URL before a jump to it through the alternative request path (see the HTML_PROBE_
// codes): 0 for "vnc://", without that path, for a URL that cannot be made absolute or for a
// login form; an HTTP status other than 200; at most HTML_PROBE_MAX_REFRESH meta refreshes are
// followed, then HTML_PROBE_OTHER.
int32_t HTML_probeUrl(const char* url);
// Write callback of the probe: appends a block to the probe buffer (kept NUL-terminated, the rest
// dropped). Returns n, so that the transfer goes on.
int32_t HTML_probeSink(void* context, const char* data, int32_t n);

// Tests: forgets the tag list, the scan state and the mode word; enables the tag list.
void HTML_testReset();
