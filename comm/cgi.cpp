// Relay CGI requests and value requests (CGI_).
#include "comm/cgi.h"

#include "runtime/cfg_keys.h"

// Interim: no value requests yet.
void CGI_resetSettings() {}
// Interim: no value requests yet.
void CGI_clearErrorCount() {}

#include "runtime/log.h"

// Interim: no value requests yet; the settings are not read, only logged at debug_level > 1.
void CGI_loadSettings()
{
    if (g_cfg.debug_level > 1)
        LOG_printStr(0, "CGI settings: not read (not available yet)\n", nullptr);
}

namespace {
uint32_t s_failLimit;
} // namespace

// Interim: no value requests yet; the limit is only kept.
void CGI_setFailLimit(uint32_t count) { s_failLimit = count; }
uint32_t CGI_failLimit() { return s_failLimit; }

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

namespace {
int32_t s_cgiForm;
} // namespace

void CGI_setCgiForm(int32_t on) { s_cgiForm = on ? 1 : 0; }
int32_t CGI_cgiForm() { return s_cgiForm; }
