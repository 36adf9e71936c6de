// Relay CGI requests and value requests (CGI_).
#include "comm/cgi.h"

// Interim: no value requests yet.
void CGI_resetSettings() {}
// Interim: no value requests yet.
void CGI_clearErrorCount() {}

#include "runtime/str.h"

namespace {
char s_requestText[256];
int32_t s_busy;
} // namespace

void CGI_setRequestText(const char* path) { STR_copyMax(path ? path : "", sizeof s_requestText, s_requestText); }
const char* CGI_requestText() { return s_requestText; }
// Interim: no relay requests yet; nothing is sent.
int CGI_sendRequest(const char*, const char*) { return 0; }
void CGI_raiseBusy() { s_busy++; }
void CGI_lowerBusy()
{
    if (s_busy > 0)
        s_busy--;
}
int32_t CGI_busyCount() { return s_busy; }
// Interim: no server-file table yet; there is nothing to reset.
void RLY_resetFileTable() {}
