// The two HTTP transports (TR_).
#include "comm/transport.h"

#include "comm/dl.h"
#include "comm/rly.h"
#include "runtime/cfg_keys.h"

namespace {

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

const TR_Transport kSockets = {"sockets", SRVR_DownloadBySocket, RLY_RequestBySocket, streamNotDone, postNotDone};
const TR_Transport kCurl = {"curl", SRVR_DownloadByCurl, RLY_RequestByCurl, streamNotDone, postNotDone};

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
