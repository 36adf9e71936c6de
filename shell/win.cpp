// Platform services for the engine (WIN_).
#include "shell/win.h"

// Interim: the working folder is not looked up yet; callers keep names relative to the current folder.
int WIN_getWorkDir(char* buffer, int size)
{
    if (buffer && size > 0)
        buffer[0] = '\0';
    return 0;
}

// Interim: no message box is shown yet; the box page sits at the page's origin.
void WIN_messageBoxPosition(int16_t* x, int16_t* y)
{
    *x = 0;
    *y = 0;
}

// Interim: no desktop URL opener yet; nothing is opened.
int WIN_openUrl(const char*) { return 0; }
// Interim: no sound output yet.
void WIN_playSound(const char*) {}

// Interim: no native edit fields exist yet.
void WIN_redrawEditFields() {}

// Interim: no save dialog yet; the question is answered as cancelled.
int WIN_askCaptureFileName(const char*, char* buffer, int size)
{
    if (buffer && size > 0)
        buffer[0] = '\0';
    return 0;
}
