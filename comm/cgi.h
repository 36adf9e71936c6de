// Relay CGI requests and value requests (CGI_): reading and writing one value, registering the
// list of displayed values with the controller (OrderValues, in chunks) and reading them back
// (ReadFile), the alarm requests and page-defined CGI links, all through RLY_RequestLocked. Called
// by the value layer (engine/values/ppo), the value sources and the alarm lists on the engine thread.
#pragma once

#include <cstdint>

struct PpoNode;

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

// The path prefix written between "GET /" (or "POST /") and the command path: for commands 8 and
// 9 with a path not beginning with '/', the page's base path; otherwise CGI_RELATIVTOROOT ("./"
// for the base path), the base path for the Vesk family, the station part of a "remote/" base
// path, or "".
const char* CGI_pathPrefix(int32_t command, const char* path);

// The start page's settings: cgiOrderListMaxSize (default 1500, at least 100) and whether the
// server's value texts are UTF-8 (EncodingPPO "utf-8"; also set by the XML value protocol).
int32_t CGI_orderListMaxSize();
void CGI_setOrderListMaxSize(int32_t size);
int32_t CGI_encodingUtf8();
void CGI_setEncodingUtf8(int32_t on);
// The server announced "LSWEBSERVER=1" (set by the XML value protocol).
void CGI_setLargeWebServer(int32_t on);
int32_t CGI_largeWebServer();
// The XML value protocol version in tenths (10 for V.1.0; 0 none), set by the XML value protocol.
void CGI_setXmlVersion(int32_t tenths);
int32_t CGI_xmlVersion();
// The count of consecutive value refresh failures ("CV_ConcecutivUpdatePPOCGIErrorsCount").
int32_t CGI_errorCount();
void CGI_setErrorCount(int32_t count);

// readVal of one name into answer (size bytes), converted to UTF-8 unless the server's texts are
// UTF-8. host null: the current server. 1 when read.
int CGI_readVal(const char* host, int32_t size, const char* name, char* answer);
// The shared value buffer of writes (256 bytes): PPO_write places the value there.
char* CGI_valueBuffer();
// writeVal of the value buffer to the name's controller address. 1 on success (other value
// protocols than CGI and XML: nothing is done, 1).
int CGI_writeVal(const char* host, int32_t size, const char* name);
// Registers the value list (the order text of the value layer) with the controller; 1 when every
// chunk was accepted (other protocols: 1).
int CGI_orderList(const char* host);
// Reads the values of the ordered list back into the list's entries (other protocols: 1).
int CGI_readValues(const char* host, const char* listName, char* answer);
// Sends the list as OrderValues chunks of at most cgiOrderListMaxSize characters, each
// "<list>_<k>+dummy+<period>+names"; the order text gives the list name (up to its first '+')
// and the period after "+dummy+". 1 when all chunks were accepted and the last answered "Done.".
int orderValues(const PpoNode* list, const char* orderText);
// The number of OrderValues chunks sent last time.
int32_t CGI_chunkCount();
// ReadFile of every chunk ("<list>_<k>") into the list's entries; stops at the first failure.
int CGI_readList(const char* listName, char* answer);
// One ReadFile request and its "name=value" lines, stored into the entries from *iterator on (the
// iterator is left after the last entry handled). 1 when the request succeeded.
int CGI_readFileList(const char* listName, char* answer, const PpoNode** iterator);
// Parses a ReadFile answer body into the entries from *iterator on (the parser of
// CGI_readFileList, without the request).
void CGI_parseReadFile(char* body, int32_t length, const PpoNode** iterator);
// The alarm request (version 2: CGI_alarm2); answer 256 bytes. 1 on success.
int CGI_alarm(char* answer, const char* query, int32_t version);
// alarm2: 0, -1 when the request failed, or the negative error number the server answered
// (reported); the quiet form reports nothing.
int CGI_alarm2(char* answer, const char* query);
int CGI_alarm2Quiet(char* answer, const char* query);
