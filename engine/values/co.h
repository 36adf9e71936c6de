// Containers: the pages' named text variables (CO_).
#pragma once

#include <cstdint>

// Buffer size that CO_readValue fills (255 bytes and a NUL).
#define CO_VALUE_SIZE 256

// Copies the value of a container (created empty when missing) into buffer (CO_VALUE_SIZE bytes).
// 1, or 0 (buffer emptied) when it cannot be read.
int CO_readValue(const char* name, char* buffer);
// The stored text of an existing container, or null.
const char* CO_getValue(const char* name);
// The page write of a container. 1 stored or handled, 0 refused.
int CO_writeValue(const char* name, const char* value);
// Drops every container and initialises the store.
void CO_resetAll();
// Set while the init-container page loads: writes of special names with side effects are ignored.
void CO_setInitPageLoading(int32_t on);
