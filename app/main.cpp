// corvane: the program's entry point.
//   corvane [-httpd_port N] [-appDir DIR] [-i N] [-v] [URL | page file]
// The application runs the start order, the window and the engine thread (shell/app.h).
#include "shell/app.h"

int main(int argc, char** argv)
{
    return APP_run(argc, argv);
}
