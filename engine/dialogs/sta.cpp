// Station list (STA_).
#include "engine/dialogs/sta.h"

#include "runtime/cfg_keys.h"
#include "runtime/log.h"

// Interim: no station list yet; only logged at debug_level > 1.
void STA_init()
{
    if (g_cfg.debug_level > 1)
        LOG_printStr(0, "Station list: not available yet\n", nullptr);
}
