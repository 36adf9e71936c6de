// XML value protocol (ILR_).
#include "comm/ilr.h"

#include "runtime/cfg_keys.h"
#include "runtime/log.h"

// Interim: no XML value protocol yet; values keep going through the CGI requests.
void ILR_detect()
{
    if (g_cfg.debug_level > 1)
        LOG_printStr(0, "Value protocol: CGI\n", nullptr);
}

namespace {
int32_t s_protocol = ILR_PROTOCOL_CGI;
} // namespace

void ILR_setProtocol(int32_t protocol) { s_protocol = protocol; }
int32_t ILR_protocol() { return s_protocol; }

// Interim: no XML value protocol yet; nothing is read.
int ILR_readValues() { return 0; }
// Interim: no XML value protocol yet; nothing is written.
int ILR_writeValue(const char*, const char*) { return 0; }
