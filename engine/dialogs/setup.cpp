// Configuration pages (SETUP_).
#include "engine/dialogs/setup.h"

// Interim: no configuration pages yet.
void SETUP_poll() {}
// Interim: no configuration-page countdown yet.
void SETUP_countdown() {}
// Interim: no backlight time-out yet.
void SETUP_checkBacklightTimeout() {}
// Interim: no configuration pages yet, so no request is ever pending.
void SETUP_serveRequests() {}
// Interim: no configuration-page variables yet.
void SETUP_init() {}
// Interim: no configuration-page countdown yet, so there is nothing to stop.
void SETUP_disableCountdown() {}
// Interim: no configuration pages yet, so the first page is never one.
int SETUP_isFirstPage() { return 0; }
// Interim: no configuration pages yet, so there is no mark to clear.
void SETUP_clearFirstPage() {}

// Interim: no configuration-page variables yet; every name is an ordinary container.
int SETUP_readVar(char* buffer, const char*)
{
    if (buffer)
        buffer[0] = '\0';
    return 0;
}
// Interim: no configuration-page variables yet; every value is stored as an ordinary container.
int SETUP_writeVar(const char*, const char*) { return 0; }
// Interim: the configuration pages are not built yet.
int SETUP_isEnabled() { return 0; }
