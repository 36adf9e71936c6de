// Platform services for the engine (WIN_).
#pragma once

// The working folder (UTF-8, with a trailing separator) into buffer (size bytes, at least 260).
// Returns its length, 0 when it is not known.
int WIN_getWorkDir(char* buffer, int size);

#include <cstdint>

// The position that the last message-box request chose for the box page, in page pixels.
void WIN_messageBoxPosition(int16_t* x, int16_t* y);

// Opens a URL (or a local file path) with the desktop's handler for it. The text is one argument:
// it is never split, never given to a shell and never taken as a program to run. 1 handed over, 0 not.
int WIN_openUrl(const char* url);
// Plays a wave file of the application folder without waiting; nothing is reported when missing.
void WIN_playSound(const char* fileName);

// Redraws the visible native edit fields above the page after each presentation.
void WIN_redrawEditFields();
// The capture's save dialog (window thread): default extension "bmp", the default name, filter
// "BMP|*.bmp|", overwrite prompt. 1 and the chosen name in buffer (size bytes), 0 cancelled.
int WIN_askCaptureFileName(const char* defaultName, char* buffer, int size);
