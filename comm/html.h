// Start-page scan and server type (HTML_).
#pragma once

#include <cstdint>

// The start-page mode word.
int32_t HTML_startPageMode();

// Forgets the HTML tag list and the start page's symbol-name conversion flag.
void HTML_resetTagList();
// The hexadecimal "generate_timestamp" parameter of the start page file at path, 0 when absent.
uint32_t HTML_readTimestamp(const char* path);
// The text of a tag of the start page, or null.
const char* HTML_getTagText(const char* name);
// The text of a tag name after placeholder expansion (language text first) into out (256 bytes).
// 1 when found, else the name is copied and 0 returned.
int HTML_copyPpoTagText(const char* name, char* out);
// 1 when the URL names a page (an .html/.htm file, or an absolute URL without a file extension).
int HTML_isPageUrl(const char* url);
// Probes a URL before a jump to it: the HTTP status, 0 for a page this program shows, or a negative
// probe code (-1 no connection, -3 empty, -6 invalid HTML, -7 a page this program does not show,
// -10 no route).
int32_t HTML_probeUrl(const char* url);

// The ServerType: the controller family code taken from the start page's applet name (its value is
// the character code of a letter: 101 'e' Vesk, 117 'u' ZR9_, ... 100 'd' any other); 0 before the
// first start page.
int32_t SRVT_serverType();
// Sets the ServerType from the applet name after its 7-letter class prefix.
void SRVT_setFromAppletName(const char* name);
