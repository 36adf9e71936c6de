// Start-page scan and server type (HTML_).
#include "comm/html.h"

// Interim: no start page is scanned yet; the mode word stays 0.
int32_t HTML_startPageMode() { return 0; }

// Interim: no tag list is kept yet.
void HTML_resetTagList() {}
// Interim: no start page is read yet.
uint32_t HTML_readTimestamp(const char*) { return 0; }
// Interim: no tag list is kept yet.
const char* HTML_getTagText(const char*) { return nullptr; }

#include "runtime/str.h"

// Interim: no tag list or language texts yet; the name itself is the text.
int HTML_copyPpoTagText(const char* name, char* out)
{
    if (out)
        STR_copyMax(name ? name : "", 256, out);
    return 0;
}
// Interim: no URL test yet; nothing counts as a page.
int HTML_isPageUrl(const char*) { return 0; }
// Interim: no probe yet; nothing is fetched.
int32_t HTML_probeUrl(const char*) { return 0; }

namespace {
int32_t s_serverType = 0;
} // namespace

int32_t SRVT_serverType() { return s_serverType; }

void SRVT_setFromAppletName(const char* name)
{
    struct Family {
        const char* prefix;
        int32_t type;
    };
    static const Family kFamilies[] = {
        {"Vesk", 101},   {"ZR9_", 117},    {"WebFactory", 102}, {"Beckhoff", 103}, {"Wago", 106},
        {"Simatic", 107}, {"TBox", 108},   {"Phoenix", 109},
    };
    const char* n = name ? name : "";
    for (const Family& f : kFamilies) {
        if (STR_startsWith(f.prefix, n)) {
            s_serverType = f.type;
            return;
        }
    }
    if (n[0] == 'P' && n[1] >= '0' && n[1] <= '9')
        s_serverType = 110;
    else if (STR_startsWith("Samson", n))
        s_serverType = 105;
    else if (STR_startsWith("Selectron", n))
        s_serverType = 104;
    else
        s_serverType = 100;
}
