// Native edit fields and key mapping (KEY_).
#pragma once

#include <cstdint>

// The Ctrl key is held: set and cleared by the view's key handling (window thread), read and cleared
// by the engine (a URL jump to "_self" with Ctrl held opens the URL outside the program).
int32_t KEY_isCtrlDown();
void KEY_setCtrlDown(int32_t down);
