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
// Registers a process value for polling. The name used (the symbol's address text when the symbol
// file knows the name), or null for an empty name.
const char* PPO_register(const char* name);
// The page reader's registration of a name in a buffer: with convertOnly set (and the page not yet
// drawn) the symbol name is only replaced by its address text; otherwise the name is registered and
// the buffer rewritten with the name used. 0.
int PPO_registerName(char* buffer, int32_t convertOnly);
// The stored value text of a process value, or null.
const char* PPO_getValue(const char* name);
// Copies the value of a process value into buffer (256 bytes). 1 read, 0 not (buffer empty).
int PPO_readValue(const char* name, char* buffer);
// Writes a value to a process value (cut to 255 bytes). 1 written, 0 refused or failed.
int PPO_write(const char* name, const char* value);
// The count of consecutive failed value refreshes ("CV_ConcecutivUpdatePPOCGIErrorsCount").
uint32_t PPO_failureCount();
void PPO_setFailureCount(uint32_t count);
// Number of process values registered for the page.
int32_t PPO_count();
