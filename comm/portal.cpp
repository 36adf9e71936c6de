// Portal file transfers (RLY_).
#include "comm/portal.h"

#include "runtime/log.h"

// Interim: uploads are not built yet; the request is logged and nothing is sent.
int RLY_UploadChosenFile()
{
    LOG_printStr(1, "File upload is not available\n", nullptr);
    return 0;
}
