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
