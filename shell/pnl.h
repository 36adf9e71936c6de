// Panel hardware: backlight, sound and volume (PNL_).
#pragma once

// Switches the backlight on when it is noted off and the backlight library is bound.
// 1 when it was switched on now, else 0.
int PNL_wakeBacklight();
