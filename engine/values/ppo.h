// Process values (PPO_) and the local value server.
#pragma once

#include <cstdint>

// One refresh of the registered values (once per engine cycle). 1 success, 0 failure.
int PPO_refresh(int32_t forceFull);
// 1 when no value is registered or the last refresh succeeded.
int PPO_isUpdated();
// Empties the value list and forgets its index, the updated flag and the last-sent text.
void PPO_clearList();
// Drops the cached value-request text.
void PPO_dropRequestText();
// Local value server: initialises its sample data (once per process).
void PPO_initLocalValues();
// Local value server: empties its value list.
void PPO_resetLocalList();
