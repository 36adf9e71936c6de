// Configuration pages (SETUP_).
#pragma once

// Serves pending configuration-page requests.
void SETUP_poll();
// The configuration-page start countdown (once per second).
void SETUP_countdown();
// Switches the backlight off after the configured idle time (when the minutes change).
void SETUP_checkBacklightTimeout();
// The main loop's step: a requested save of marked changes (SETUP_save), the interface apply
// (SETUP_applyIface), and a requested reload (SETUP_load and the station list).
void SETUP_serveRequests();
// Builds the configuration-page variables (at every reset of the container store).
void SETUP_init();
