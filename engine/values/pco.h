// Persistent containers (PCO_).
#pragma once

// When the persistent containers are marked dirty: saves them and clears the mark.
void PCO_saveIfDirty();
