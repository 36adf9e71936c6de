// The configuration file "DVK_Corvane.xml" and the profile "CV_Profile.xml" (CFG_).
//
// The file holds one element per row of the key table (runtime/cfg_keys.h), in table order, below
// the root element Corvlet. A load builds the new settings in a private copy of the live block and
// copies it over g_cfg in one step under the configuration mutex; saves run under the same mutex.
// Code on the window thread reads text settings under that mutex (CFG_lock or CFG_copyText).
#pragma once

#include "runtime/cfg_keys.h"

#include <cstdint>

struct XmlDocument;

#define CFG_FILE_NAME "DVK_Corvane.xml"
#define CFG_CORRUPT_FILE_NAME "DVK_Corvane.xml.corrupt"
#define CFG_PROFILE_FILE_NAME "CV_Profile.xml"
#define CFG_FILE_VERSION 141 // format version written by CFG_saveFile; older files are rewritten

// The profile, read once at start-up and never written; 0 or empty where the file says nothing.
struct ProfileBlock {
    int32_t version;
    char background_teq[64];
    int32_t wnd_x;
    int32_t wnd_y;
    int32_t wnd_w;
    int32_t wnd_h;
    int32_t width;
    int32_t height;
};

extern ProfileBlock g_profile;

#define CFG_PROFILE_ROW_COUNT 8

// The rows of g_profile, CFG_PROFILE_ROW_COUNT of them.
const ConfigKeyRow* CFG_profileTable();

// Loads the configuration: defaults, then the file of the application folder when it can be read.
// 1 when the file was read, 0 when it is missing or corrupt (the block then holds the defaults). A
// corrupt file is reported and kept as CFG_CORRUPT_FILE_NAME. Always sets the socket time-outs and
// parses bg_color.
int CFG_load();
// Applies n rows to the children of the document's root: the first content of the element named
// by a row's key goes to the row's reader; an element without content clears a "%s" row and keeps
// any other; a missing element keeps the value. Returns the number of rows whose element was found.
int CFG_applyTable(int n, const ConfigKeyRow* rows, const XmlDocument* document);
// Writes the file from g_cfg (logging "Save config file..." at debug_level > 1). 1 written, -1 not.
int CFG_save();
// Writes the file from g_cfg: version := 141, a temporary file beside the target renamed over it,
// owner-only permissions. 1 written; -1 not (with the error report naming the path).
int CFG_saveFile();
// Logs every setting; the values of ktp_pass and cookie are shown as "***".
void CFG_printConfig();
// The profile of the application folder as a document (released with XML_deleteDocument), or
// null when it is missing or corrupt (reported).
XmlDocument* CFG_loadProfile();

// The configuration mutex (recursive): held while a load swaps the block in and while a save reads
// it. Window-thread code that reads or changes text settings holds it around the access.
void CFG_lock();
void CFG_unlock();
// Copies a text setting of g_cfg (a field such as g_cfg.start_page) into buffer (size bytes, cut to
// size - 1) under the mutex. Returns the length copied.
int CFG_copyText(const char* field, char* buffer, int size);
