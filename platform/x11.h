// Stands in for: EnumWindows, GetWindowTextW, GetWindowThreadProcessId, IsWindowVisible, SetForegroundWindow and SendInput (relative mouse moves).
//
// Windows of other programs through Xlib (EWMH: _NET_CLIENT_LIST, _NET_WM_NAME, _NET_WM_PID,
// _NET_ACTIVE_WINDOW) and pointer moves through XTest. Every call opens and closes its own display
// connection, so any thread may call. When the Qt platform is not xcb (offscreen, Wayland) or no
// display can be opened, the calls do nothing and say so by their result.
#pragma once

#include <cstdint>

#define PX_TITLE_SIZE 260

// One top-level window of the window list.
struct PX_Window {
    unsigned long id;           // the X window, 0 for none
    int32_t pid;                // the owning process, 0 when not known
    int32_t visible;            // mapped and viewable
    char title[PX_TITLE_SIZE];  // UTF-8, cut on a character boundary
};

// 1 when the application runs on the xcb platform and the display can be opened, else 0.
int PX_isAvailable();
// Fills up to max windows of the window manager's client list, in its order. The count, or -1
// when X11 services are not available.
int32_t PX_listWindows(PX_Window* windows, int32_t max);
// Asks the window manager to activate the window and raises it. 1 asked, 0 not available.
int PX_activateWindow(unsigned long id);
// Two relative pointer moves, (+d, +d) then (-d, -d), as input from the user. 1 sent, 0 not.
int PX_nudgePointer(int32_t distance);
