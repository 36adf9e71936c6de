// Process values (PPO_) and the local value server.
#include "engine/values/ppo.h"

// Interim: no values are registered yet, so there is nothing to refresh.
int PPO_refresh(int32_t) { return 1; }
// Interim: no values are registered yet.
int PPO_isUpdated() { return 1; }
// Interim: no value list yet.
void PPO_clearList() {}
// Interim: no request text is cached yet.
void PPO_dropRequestText() {}
// Interim: no local sample data yet.
void PPO_initLocalValues() {}
// Interim: no local value list yet.
void PPO_resetLocalList() {}
