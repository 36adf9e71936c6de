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
// Stops the configuration-page start countdown (enabled := 0, counter := -10): the URL prompt took
// over.
void SETUP_disableCountdown();
// 1 while the configuration page is the first page shown ("IsFirstPage").
int SETUP_isFirstPage();
// Clears the "IsFirstPage" mark (a project page replaced the configuration page).
void SETUP_clearFirstPage();
