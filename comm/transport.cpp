// The two HTTP transports (TR_).
#include "comm/transport.h"

#include "comm/dl.h"
#include "runtime/cfg_keys.h"

namespace {

// Interim: relay requests are not sent through this interface yet; nothing is sent.
int32_t relayNotDone(uint32_t, int32_t, const char*, char* buffer, int32_t size)
{
    if (buffer && size > 0)
        buffer[0] = '\0';
    return 0;
}

// Interim: no HTTP body streams yet; nothing is opened.
int32_t streamNotDone(const char*, const char*, const char*, HttpResponse*)
{
    return -1;
}

// Interim: no file upload yet; nothing is posted.
int32_t postNotDone(const char*, const char*, const char*, const char*)
{
    return -1;
}

const TR_Transport kSockets = {"sockets", SRVR_DownloadBySocket, relayNotDone, streamNotDone, postNotDone};
const TR_Transport kCurl = {"curl", SRVR_DownloadByCurl, relayNotDone, streamNotDone, postNotDone};

} // namespace

const TR_Transport* TR_sockets()
{
    return &kSockets;
}

const TR_Transport* TR_curl()
{
    return &kCurl;
}

const TR_Transport* TR_forDownloads()
{
    return (g_cfg.mfc_http_en & 1) ? &kCurl : &kSockets;
}

const TR_Transport* TR_forRelay()
{
    return (g_cfg.mfc_http_en & 2) ? &kCurl : &kSockets;
}

const TR_Transport* TR_forStreams()
{
    return (g_cfg.mfc_http_en & 3) == 3 ? &kCurl : &kSockets;
}
