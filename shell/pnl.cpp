// Panel hardware: backlight, sound and volume (PNL_).
#include "shell/pnl.h"

// Interim: no backlight library is bound.
int PNL_wakeBacklight() { return 0; }
