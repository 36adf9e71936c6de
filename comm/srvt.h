// Server type (SRVT_): the controller family taken from the start page's applet class name.
//
// The family selects HTTP/1.1 and the relay keep-alive of the requests and the alarm and trend
// protocols; families whose web services the program cannot drive are reported to the operator.
// Engine thread only.
#pragma once

#include <cstdint>

// The controller family code; its value is the character code of a letter.
using ServerType = int32_t;

enum : ServerType {
    SRVT_NONE = 0,          // no start page yet
    SRVT_OTHER = 100,       // 'd': any other name
    SRVT_VESK = 101,        // 'e'
    SRVT_WEBFACTORY = 102,  // 'f'
    SRVT_BECKHOFF = 103,    // 'g'
    SRVT_SELECTRON = 104,   // 'h'
    SRVT_SAMSON = 105,      // 'i'
    SRVT_WAGO = 106,        // 'j'
    SRVT_SIMATIC = 107,     // 'k'
    SRVT_TBOX = 108,        // 'l'
    SRVT_PHOENIX = 109,     // 'm'
    SRVT_P_DIGIT = 110,     // 'n': "P" followed by a digit
    SRVT_ZR9 = 117,         // 'u'
};

// The current ServerType (SRVT_NONE before the first start page).
ServerType SRVT_serverType();
// Sets the ServerType from the applet name after its 7-letter class prefix (case-sensitive
// prefixes, the first that holds decides).
void SRVT_setFromAppletName(const char* name);
// Sets the type, resets the value protocol to CGI requests, clears the ".cgi" form of the CGI
// programs, takes the relay keep-alive from the keep_alive setting (on for the Vesk family) and
// reports error 604 for a family whose services are unavailable. Loading goes on: result 0.
int32_t SRVT_checkApplet(const char* name);
