// Network and operating-system information (NET_).
#pragma once

// Reads the selected adapter's settings again; logs them when network logging is enabled.
void NET_refreshAdapter();
// The operating system's version text and name (made once).
const char* OS_getVersionText();
const char* OS_getName();

#include <cstdint>

// The client id of the value list: "%3.3d%3.3d%3.3d%3.3d_%3.3d" of the four octets of this host's
// address (the first non-loopback IPv4 address; 127.0.0.1 when there is none) and a random number
// below 1000, both fixed at the first call.
const char* NET_getClientId();
// Tests: fixes the address (dotted text) and the random part of the client id; null goes back to
// the host's address.
void NET_setClientIdForTest(const char* address, int32_t random);
