// System variables and special container names (SV_): the names that the container entry points
// give to the engine before the ordinary container store.
#pragma once

// Read of a special name into buffer (256 bytes). 1 answered, 0 not a special name (the ordinary
// container is read).
int SV_readSpecial(const char* name, char* buffer);
// Pointer read of a special name: its text, or null when the name is not special.
const char* SV_getSpecial(const char* name);
// Write of a special name. 1 done (nothing stored), 0 when the name goes on to the store.
int SV_writeSpecial(const char* name, const char* value);
// Installs the engine's own system-variable callbacks (at every reset of the store).
void SV_installCallbacks();
// Empties the message-box texts and clears the visible flag.
void SV_resetMessageBox();
