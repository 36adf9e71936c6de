// Server type (SRVT_).
#include "comm/srvt.h"

#include "comm/cgi.h"
#include "comm/ilr.h"
#include "comm/srvr.h"
#include "runtime/cfg_keys.h"
#include "runtime/err.h"
#include "runtime/str.h"

namespace {

// Written only by SRVT_setFromAppletName, which always leaves a type other than SRVT_NONE.
ServerType s_serverType = SRVT_NONE;

struct Family {
    const char* prefix;
    ServerType type;
};

// In the order of the tests: the first prefix that holds decides ("P" and a digit between
// "Phoenix" and "Samson").
const Family kFamiliesBeforeP[] = {
    {"Vesk", SRVT_VESK},         {"ZR9_", SRVT_ZR9},       {"WebFactory", SRVT_WEBFACTORY},
    {"Beckhoff", SRVT_BECKHOFF}, {"Wago", SRVT_WAGO},      {"Simatic", SRVT_SIMATIC},
    {"TBox", SRVT_TBOX},         {"Phoenix", SRVT_PHOENIX},
};
const Family kFamiliesAfterP[] = {
    {"Samson", SRVT_SAMSON},
    {"Selectron", SRVT_SELECTRON},
};

// Families whose web services the program cannot drive (case-sensitive prefixes).
const char* const kRefused[] = {"WebFactory", "Wago", "Simatic", "Beckhoff", "TBox", "VNC", "WEBPLC"};

// The second character is read only after a 'P', so an empty name stops at its NUL. "P7" passes,
// "Phoenix" does not.
int isPDigit(const char* name) { return name[0] == 'P' && name[1] >= '0' && name[1] <= '9'; }

// Takes the name first, whereas the STR_startsWith calls here pass the prefix first.
int startsNoCase(const char* name, const char* prefix)
{
    return STR_startsWithFn(name, prefix, STR_charEqualNoCase);
}

} // namespace

ServerType SRVT_serverType() { return s_serverType; }

void SRVT_setFromAppletName(const char* name)
{
    // A null name is handled as an empty one, which matches no family and ends as SRVT_OTHER.
    const char* n = name ? name : "";
    for (const Family& f : kFamiliesBeforeP) {
        if (STR_startsWith(f.prefix, n)) {
            s_serverType = f.type;
            return;
        }
    }
    if (isPDigit(n)) {
        s_serverType = SRVT_P_DIGIT;
        return;
    }
    for (const Family& f : kFamiliesAfterP) {
        if (STR_startsWith(f.prefix, n)) {
            s_serverType = f.type;
            return;
        }
    }
    // "VNC" and "WEBPLC" names also end here, so the type alone does not tell whether a family is
    // refused.
    s_serverType = SRVT_OTHER;
}

int32_t SRVT_checkApplet(const char* name)
{
    const char* n = name ? name : "";
    SRVT_setFromAppletName(n);
    ILR_setProtocol(ILR_PROTOCOL_CGI);
    CGI_setCgiForm(0);
    SRVR_SetRelayKeepAlive(g_cfg.keep_alive);

    int refused = isPDigit(n);
    for (const char* prefix : kRefused)
        refused = refused || STR_startsWith(prefix, n);
    // At most one message is reported. The V3 test must precede the shorter "webvisuapplet", which
    // would also match "webvisuappletV3" and report it as v2.
    if (refused)
        ERR_printf(604, "Unavailable service for\n %s\n", n);
    else if (startsNoCase(n, "webvisuappletV3") || startsNoCase(n, "webvisu.js"))
        ERR_printf(604, "Unavailable CoDeSys v3 service.\n", nullptr);
    else if (startsNoCase(n, "webvisuapplet") || startsNoCase(n, "WebVisuLogin"))
        ERR_printf(604, "Unavailable CoDeSys v2 service.\n", nullptr);

    // Must follow the call that applies g_cfg.keep_alive, or the setting would override this.
    if (STR_startsWith("Vesk", n))
        SRVR_SetRelayKeepAlive(1);
    return 0;
}
