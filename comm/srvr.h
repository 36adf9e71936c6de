// Sockets and HTTP connections (SRVR_).
#pragma once

#include <cstdint>

// Clears the connection state and initialises the HTTP client.
void SRVR_Init();
// Closes the kept relay, value-protocol and download connections.
void SRVR_CloseAll();
// Where values come from: 0 local, 1 remote server, 2 local values first.
int32_t SRVR_GetConnectionMode();

#include <cstdio>

// Opens a host file named after a server path under export_path (export copies), or null.
FILE* SRVR_OpenDiskCopy(const char* path, const char* mode);
