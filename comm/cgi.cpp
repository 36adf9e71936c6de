// Relay CGI requests and value requests (CGI_).
#include "comm/cgi.h"

// Interim: no value requests yet.
void CGI_resetSettings() {}
// Interim: no value requests yet.
void CGI_clearErrorCount() {}
