// The real program on a real X display for end-to-end tests: an Xvfb server, the program started
// in a run folder against it, screenshots of the whole screen and pointer clicks (XTest) standing
// in for the operator. Test thread only; every process started here is stopped by XS_stop.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

struct XS_Shot {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb; // 3 bytes a pixel
    // The pixel as 0xRRGGBB.
    uint32_t at(int x, int y) const;
};

struct XS_Session {
    pid_t xvfb = -1;
    pid_t program = -1;
    int display = -1;
    std::string work; // run folder of the program (its settings, log and output)
};

// Starts Xvfb (1024 x 768 x 24) and waits until a client can connect. 1, or 0.
int XS_startXvfb(XS_Session* s);
// Starts the program (binary) in s->work with DISPLAY set and the arguments; its output goes to
// s->work + "/program.out". 1, or 0.
int XS_startProgram(XS_Session* s, const std::string& binary, const std::vector<std::string>& arguments);
// Stops the program and Xvfb (SIGTERM, then SIGKILL after 5 s).
void XS_stop(XS_Session* s);
// A screenshot of the whole screen (xwd and convert). 1, or 0.
int XS_screenshot(const XS_Session& s, XS_Shot* shot);
// The top-left corner of the first size x size square of the colour. 1, or 0.
int XS_findSquare(const XS_Shot& shot, uint32_t color, int size, int* x, int* y);
// Moves the pointer to (x, y) of the screen and clicks the left button there.
void XS_click(const XS_Session& s, int x, int y);
