// Network and operating-system information (NET_).
#pragma once

// Reads the selected adapter's settings again; logs them when network logging is enabled.
void NET_refreshAdapter();
// The operating system's version text and name (made once).
const char* OS_getVersionText();
const char* OS_getName();
