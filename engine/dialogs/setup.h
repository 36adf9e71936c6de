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
// Read of a "CV_Config" variable into buffer (256 bytes): 1 handled, 0 not (an ordinary container).
int SETUP_readVar(char* buffer, const char* name);
// Write of a "CV_Config" variable: 1 handled, 0 not (the value is stored as an ordinary container).
int SETUP_writeVar(const char* name, const char* value);
// 1 while the configuration pages are enabled.
int SETUP_isEnabled();
// Stops the configuration-page start countdown (enabled := 0, counter := -10): the URL prompt took
// over.
void SETUP_disableCountdown();
// 1 while the configuration page is the first page shown ("IsFirstPage").
int SETUP_isFirstPage();
// Clears the "IsFirstPage" mark (a project page replaced the configuration page).
void SETUP_clearFirstPage();
