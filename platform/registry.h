// Stands in for: the class library's profile functions on the registry key HKEY_CURRENT_USER\Software\DVK\Corvane (GetProfileInt, WriteProfileInt, GetProfileBinary, WriteProfileBinary).
//
// The values live in QSettings of organisation "DVK" and application "Corvane" (on Linux
// $XDG_CONFIG_HOME/DVK/Corvane.conf), all in the section "Settings". Numbers are stored as
// integers, binary values as byte arrays. Every call opens its own QSettings, so any thread may
// call; a write is synced at once.
#pragma once

#include <cstdint>

#define PR_ORGANISATION "DVK"
#define PR_APPLICATION "Corvane"
#define PR_SECTION "Settings"

// The value names of the section and their defaults.
#define PR_STATUS_BAR "status_bar"
#define PR_STATUS_BAR_DEFAULT 1
#define PR_TOOL_BAR "tool_bar"
#define PR_TOOL_BAR_DEFAULT 0
#define PR_VIEW_MODE "view_mode"
#define PR_VIEW_MODE_DEFAULT 0
#define PR_CWD_EN "cwd_en"
#define PR_CWD_EN_DEFAULT 1

// A number of the section; the default when it is missing or not a number.
int32_t PR_getInt(const char* name, int32_t defaultValue);
// Writes a number. 1 written, 0 not (settings file not writable).
int PR_setInt(const char* name, int32_t value);
// Copies a binary value into buffer (size bytes). Its full length (which may exceed size; then
// nothing is copied), or -1 when it is missing.
int32_t PR_getBinary(const char* name, void* buffer, int32_t size);
// Writes a binary value. 1 written, 0 not.
int PR_setBinary(const char* name, const void* data, int32_t size);
// Removes a value. 1 when done.
int PR_remove(const char* name);

// The window placement record as the frame keeps it: eleven little-endian 32-bit fields, 44 bytes.
#define PR_PLACEMENT_SIZE 44
#define PR_PLACEMENT_LIMIT 32768 // coordinates lie within +-this value
struct PR_WindowPlacement {
    int32_t length; // PR_PLACEMENT_SIZE
    int32_t flags;
    int32_t showCmd;
    int32_t minX, minY;
    int32_t maxX, maxY;
    int32_t left, top, right, bottom; // the normal rectangle
};

// The value name of the placement: "WP", or "WP" followed by the instance number when it is > 0.
// Writes into name (size bytes). Its length.
int PR_placementName(int32_t instance, char* name, int32_t size);
// 1 when a record is sound: length field 44, right > left, bottom > top and every coordinate
// within +-32768.
int PR_isPlacementValid(const PR_WindowPlacement* placement);
// Reads the placement of the instance: 1 with a sound record, 0 when there is none (missing, not
// 44 bytes, or failing PR_isPlacementValid).
int PR_readPlacement(int32_t instance, PR_WindowPlacement* placement);
// Writes the placement of the instance when it is sound: 1 written, 0 not.
int PR_writePlacement(int32_t instance, const PR_WindowPlacement* placement);
