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
// Interim: no value list yet; nothing is registered.
const char* PPO_register(const char*) { return nullptr; }
// Interim: no value list and no symbol file yet; the name stays as it is.
int PPO_registerName(char*, int32_t) { return 0; }
// Interim: no value list yet; no process value has a value.
const char* PPO_getValue(const char*) { return nullptr; }
// Interim: no value list yet; no process value can be read.
int PPO_readValue(const char*, char* buffer)
{
    if (buffer)
        buffer[0] = '\0';
    return 0;
}
// Interim: no value writes yet.
int PPO_write(const char*, const char*) { return 0; }
// Interim: no value list yet.
int32_t PPO_count() { return 0; }

namespace {
uint32_t s_failureCount; // Interim: kept here until the value refresh counts its failures.
}
uint32_t PPO_failureCount() { return s_failureCount; }
void PPO_setFailureCount(uint32_t count) { s_failureCount = count; }
