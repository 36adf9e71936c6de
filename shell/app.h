// The application (APP_): the start order on the window thread, the command line, the main
// window's registry values, the commands "Open Log File..." and "Open Config File...", and the
// orderly end of the process.
#pragma once

#include <cstdint>

#define APP_NAME_SIZE 260

// The command line. Only an argument that begins with '-' is a flag (one that begins with '/' is
// a path); flags match exactly.
struct AppCommandLine {
    int32_t httpdPort;             // "-httpd_port N" with N > 0, else 0
    int32_t appDirGiven;           // "-appDir DIR"
    char appDir[APP_NAME_SIZE];
    int32_t instance;              // "-i N" (0 for text)
    int32_t verbose;               // "-v"
    int32_t hasDocument;           // the first parameter that is no flag's value
    char document[APP_NAME_SIZE];  // UTF-8, at most 259 bytes (cut on a character boundary)
    int32_t unknownFlags;          // flags that were ignored
};

// Parses the arguments after the program name (argv[1..argc-1], UTF-8).
void APP_parseCommandLine(int argc, const char* const* argv, AppCommandLine* line);
// Applies the flags: httpd_port (also as the override after every configuration load), appDir,
// verbose.
void APP_applyCommandLine(const AppCommandLine* line);
// The start URL of the command line into url (size bytes): logs "Command line argument: %s\n"; a
// name beginning with a digit is dropped ("Ignore argument\n"); otherwise prompt_url := 0 and the
// command-line-URL marker is set. Its length, 0 when there is none.
int APP_takeStartUrl(const AppCommandLine* line, char* url, int size);

// The instance number of this run (selects the socket and the placement value).
int32_t APP_instance();

// "Open Log File...": only while debug_level is not 0 and log_file is set (APP_canOpenLogFile).
// The log is flushed; a missing file beeps (0), else the file goes to the desktop's editor as one
// argument (1).
int APP_canOpenLogFile();
int APP_openLogFile();
// "Open Config File...": the same with the configuration file of the application folder.
int APP_openConfigFile();

// The whole program on the window thread: start order, event loop, stop. The exit status.
int APP_run(int argc, char** argv);

// The close path of the main frame (GUI thread): stops the engine, stores the placement, stops the
// local socket; when the engine did not end within the wait, the log is flushed and closed and the
// process ends with _exit(0).
void APP_closeMainFrame();
// The orderly end after a fatal start failure (the exit hook of platform/os).
void APP_fatalExitHook(int status);
