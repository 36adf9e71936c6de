// Relay CGI requests and value requests (CGI_).
#pragma once

#include <cstdint>

// Per-run settings of the value requests back to their defaults: the failure limit, both counters
// of consecutive request errors, the controller time offset and the CGI-relative root path.
void CGI_resetSettings();
// Clears the count of consecutive request errors.
void CGI_clearErrorCount();

// The shared CGI text buffer (256 bytes): the path that CGI_sendRequest sends (cut to 255 bytes).
void CGI_setRequestText(const char* path);
const char* CGI_requestText();
// Sends the path of the CGI text buffer through the relay: "POST" with the query as body, any other
// method a GET; host null means the current server. 1 on success.
int CGI_sendRequest(const char* method, const char* host);
// The request layer's busy counter, raised around requests made outside the value refresh.
void CGI_raiseBusy();
void CGI_lowerBusy();
int32_t CGI_busyCount();

// Resets the server-file table (ten rows: not in use, size 0, RAM-disk handle -1).
void RLY_resetFileTable();
