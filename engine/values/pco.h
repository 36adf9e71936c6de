// Persistent containers (PCO_).
#pragma once

// When the persistent containers are marked dirty: saves them and clears the mark.
void PCO_saveIfDirty();
// Marks the persistent containers for saving (only once the page state is past the first clear).
void PCO_setDirty();
// 1 while the persistent containers are marked for saving.
int PCO_isDirty();
// Clears the mark (after a save).
void PCO_clearDirty();
// Reads the persistent-container file into the containers (at every reset of the store).
void PCO_loadPersistentCO();
