// Panel hardware: backlight, sound and volume (PNL_).
#pragma once

#include <cstdint>

// Start-up of the panel hardware support: detects the panel and binds its backlight library.
void PNL_init();
// Sets the wave-out volume from the stored value.
void PNL_initVolume();
// Unloads the backlight library.
void PNL_unload();
// Switches the backlight on when it is noted off and the backlight library is bound.
// 1 when it was switched on now, else 0.
int PNL_wakeBacklight();

// The system variables of the panel (CV_Backlight, CV_Brightness, CV_StoreBrightness, CV_Buzzer,
// CV_HornState, CV_SerNumber, CV_DeviceName).
int32_t PNL_getBacklight();
void PNL_setBacklight(int32_t on);
int32_t PNL_getBrightness();
void PNL_setBrightness(int32_t level);
void PNL_storeBrightness(int32_t level);
int32_t PNL_getBuzzer();
void PNL_setBuzzer(int32_t on);
int32_t PNL_getHornState();
void PNL_setHornState(int32_t state);
// The panel's serial number and device name into buffer (256 bytes); empty when not known.
void PNL_readSerialNumber(char* buffer);
void PNL_readDeviceName(char* buffer);
