// Panel hardware: backlight, sound and volume (PNL_).
#include "shell/pnl.h"

// Interim: no panel hardware is detected yet.
void PNL_init() {}
// Interim: no volume control yet.
void PNL_initVolume() {}
// Interim: no backlight library is bound.
void PNL_unload() {}
// Interim: no backlight library is bound.
int PNL_wakeBacklight() { return 0; }

// Interim: no panel hardware yet; the values read 0 and writes are dropped.
int32_t PNL_getBacklight() { return 0; }
// Interim: see above.
void PNL_setBacklight(int32_t) {}
// Interim: see above.
int32_t PNL_getBrightness() { return 0; }
// Interim: see above.
void PNL_setBrightness(int32_t) {}
// Interim: see above.
void PNL_storeBrightness(int32_t) {}
// Interim: see above.
int32_t PNL_getBuzzer() { return 0; }
// Interim: see above.
void PNL_setBuzzer(int32_t) {}
// Interim: see above.
int32_t PNL_getHornState() { return 0; }
// Interim: see above.
void PNL_setHornState(int32_t) {}
// Interim: no panel information yet.
void PNL_readSerialNumber(char* buffer)
{
    if (buffer)
        buffer[0] = '\0';
}
// Interim: no panel information yet.
void PNL_readDeviceName(char* buffer)
{
    if (buffer)
        buffer[0] = '\0';
}
