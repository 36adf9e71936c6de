// Station list (STA_).
#pragma once

// Loads the station list of a local project.
void STA_init();
