// XML value protocol (ILR_).
#pragma once

#include <cstdint>

// Chooses the value protocol of the start page just read: the XML value protocol where the server
// offers one, else the CGI requests.
void ILR_detect();

// The value transport of the current start page (ValueProtocol).
#define ILR_PROTOCOL_CGI 1  // CGI requests
#define ILR_PROTOCOL_XML 10 // the XML value protocol
void ILR_setProtocol(int32_t protocol);
int32_t ILR_protocol();

// Reads every entry of the value list through the XML value protocol. 1 success, 0 failure.
int ILR_readValues();
// Writes the value text to the controller address through the XML value protocol. 1 on success.
int ILR_writeValue(const char* address, const char* value);
