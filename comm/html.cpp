// Start-page scan and server type (HTML_).
#include "comm/html.h"

// Interim: no start page is scanned yet; the mode word stays 0.
int32_t HTML_startPageMode() { return 0; }

// Interim: no tag list is kept yet.
void HTML_resetTagList() {}
// Interim: no start page is read yet.
uint32_t HTML_readTimestamp(const char*) { return 0; }
// Interim: no tag list is kept yet.
const char* HTML_getTagText(const char*) { return nullptr; }
