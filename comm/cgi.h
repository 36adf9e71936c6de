// Relay CGI requests and value requests (CGI_).
#pragma once

#include <cstdint>

// Per-run settings of the value requests back to their defaults: the failure limit, both counters
// of consecutive request errors, the controller time offset and the CGI-relative root path.
void CGI_resetSettings();
// Clears the count of consecutive request errors.
void CGI_clearErrorCount();
// Reads the start page's CGI settings (cgiOrderListMaxSize, EncodingPPO) from the tag list.
void CGI_loadSettings();
// The start page's CGIFAILNBR_UNTILWARN: consecutive request failures after which values read
// "Not available" (0: the default).
void CGI_setFailLimit(uint32_t count);
uint32_t CGI_failLimit();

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

// The server-file table and its reset: comm/rly.h.
#include "comm/rly.h"

// The ".cgi" form of the CGI program names (level 3 of the XML value protocol sets it); the ".exe"
// form while it is clear.
void CGI_setCgiForm(int32_t on);
int32_t CGI_cgiForm();
