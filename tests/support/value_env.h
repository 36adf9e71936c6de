// The value-request environment of tests and benchmarks (VE_): the own HTTP client and the value
// layer pointed at a fake controller, with short time-outs, a fixed client id, the chosen transport
// (mfc_http_en) and a fresh value list.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

class FC_Controller;

// The fixed client id of the value list ("127000000001_417").
#define VE_CLIENT_ID "127000000001_417"

// Points the client at the controller (remote values, relay keep-alive on) with mfc_http_en set to
// transport (0 the own client, 2 the alternative request path for value requests).
void VE_setUp(FC_Controller& controller, int32_t transport);
// Forgets the server, the kept sockets, the value list and the settings again.
void VE_tearDown();
// Empties the value list (heap 1 cleared) and registers the names given.
void VE_registerNames(std::initializer_list<const char*> names);
