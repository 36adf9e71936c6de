// Sockets and HTTP connections (SRVR_).
#include "comm/srvr.h"

// Interim: no HTTP client yet.
void SRVR_Init() {}
// Interim: no connections are kept yet.
void SRVR_CloseAll() {}
// Interim: no server yet; values are local.
int32_t SRVR_GetConnectionMode() { return 0; }
// Interim: no export copies are written yet.
FILE* SRVR_OpenDiskCopy(const char*, const char*) { return nullptr; }
