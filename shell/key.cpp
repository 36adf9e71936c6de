// Native edit fields and key mapping (KEY_).
#include "shell/key.h"

#include <atomic>

namespace {
std::atomic<int32_t> s_ctrlDown{0};
}

int32_t KEY_isCtrlDown() { return s_ctrlDown.load(); }
void KEY_setCtrlDown(int32_t down) { s_ctrlDown.store(down ? 1 : 0); }
