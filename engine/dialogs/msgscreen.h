// Full-page message screens (VM_): what the operator sees when a start page cannot be used or no
// page could be loaded ("Invalid HTML file!", "Connection Failed!", "File not found!", "Failed to
// load!"). Engine thread only.
#pragma once

#include <cstdint>

// Minimum page size of a message screen.
#define VM_MESSAGE_MIN_WIDTH 640
#define VM_MESSAGE_MIN_HEIGHT 480
// A timed message screen is drawn this many times, this far apart (3 s in all).
#define VM_MESSAGE_REPEATS 6
#define VM_MESSAGE_STEP_MS 500
// Colour of the first line (0x00BBGGRR).
#define VM_MESSAGE_TITLE_COLOR 0x0000CC

// The drawing function of a message screen: two texts.
using VM_MessageDrawFn = void (*)(const char* text, const char* argument);

// Shows a message screen for 3 s: the focus is dropped, the page is enlarged to at least 640 x 480
// (unless the page area fixes its size), and the drawing function is called six times with the
// text and the argument, 500 ms apart on the platform clock; a stop of the engine (running
// cleared) ends it after the current step.
void VM_showMessagePage(VM_MessageDrawFn draw, const char* text, const char* argument);
// Draws one message screen in a redraw frame: a white page, text1 in VM_MESSAGE_TITLE_COLOR on the
// first line and text2 in black on the third, each centred in a box of the page width (at least
// 640) and one line high (the default font's size + 3 pixels).
void VM_drawMessageScreen(const char* text1, const char* text2);
