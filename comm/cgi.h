// Relay CGI requests and value requests (CGI_).
#pragma once

// Per-run settings of the value requests back to their defaults: the failure limit, both counters
// of consecutive request errors, the controller time offset and the CGI-relative root path.
void CGI_resetSettings();
// Clears the count of consecutive request errors.
void CGI_clearErrorCount();
