// Configuration keys, the configuration block and its defaults (CFG_).
#pragma once

#include <cstddef>
#include <cstdint>

// Value of the settings warn_btn and loading_msg: "%d;%d;%s;%d,%d,%d,%d;%d,%d,%d;%d,%d,%d;".
struct BoxSpec {
    int32_t enable;
    int32_t second;
    int32_t x, y, w, h;
    uint32_t colour1; // R | G << 8 | B << 16
    uint32_t colour2;
    char text[40];
};

// All settings. Field names are the key names of the configuration file, in file order.
struct ConfigBlock {
    int32_t version;
    char start_page[260];
    char log_file[260];
    char proxy_host[64];
    int32_t proxy_port;
    char ktp_user[40];
    char ktp_pass[40];
    int32_t prompt_url;
    int32_t full_redraw;
    int32_t debug_level;
    int32_t kiosk;
    int32_t keep_alive;
    int32_t httpd_enabled;
    int32_t httpd_port;
    int32_t sip;
    uint32_t img_mem_max;
    char temp_dir[260];
    BoxSpec warn_btn;
    int32_t remote_mode;
    int32_t teq_cache;
    BoxSpec loading_msg;
    int32_t show_selection;
    char config_page[260];
    char config_file[260];
    int32_t httpd_debug_level;
    uint32_t boot_delay_sec;
    int32_t set_width;
    int32_t set_height;
    int32_t inactivity_to_sec;
    int32_t inactivity_pts_ms;
    int32_t tmz_en;
    uint32_t mem_ramdisk_kb;
    uint32_t mem_heap1_kb;
    uint32_t mem_heap2_kb;
    uint32_t mem_heap3_kb;
    uint32_t mem_heap4_kb;
    uint32_t mem_lrheap_kb;
    int32_t mfc_http_en;
    int32_t mfc_http_cache;
    int32_t http_version;
    int32_t shift_hotkeys_en;
    char perco_file[260];
    char storage_path[260];
    int32_t built_in_dialog;
    float scale_factor;
    int32_t export_en;
    char export_path[260];
    uint32_t check_for_update;
    char cookie[128];
    int32_t soc_contimeo_ms;
    int32_t soc_rcvtimeo_ms;
    int32_t soc_sndtimeo_ms;
    int32_t view_alignment;
    char bg_color[32];
    int32_t optimize_first_redraw;
    int32_t return_to_config_page_sec;
    int32_t keypad_direct_edit;
    char srv_code_page_file[260];

    // Run-time words derived from the keys.
    int32_t debug_level2;   // the high byte of debug_level, split off by the configuration load
    int32_t bg_color_value; // bg_color parsed as a colour 0x00BBGGRR, -1 none
};

// The live configuration, read everywhere.
extern ConfigBlock g_cfg;

struct ConfigKeyRow;
// Row reader: scans text into the row's field. 1 when a value was stored, 0 when not (field kept).
using CFG_ReadFn = int (*)(const ConfigKeyRow* row, const char* text);
// Row writer: prints the row's field into buffer (size bytes, always NUL-terminated). 1 written, 0 not.
using CFG_WriteFn = int (*)(const ConfigKeyRow* row, char* buffer, int size);

// One row of a key table. The same row functions serve any block (the configuration, the profile).
// Numbers are 32-bit fields whatever the format letter says ("%lu" and "%ld" are 32-bit too).
struct ConfigKeyRow {
    const char* key;
    void* value;        // the field
    int size;           // bytes of the field (4 for numbers, the buffer size for texts)
    const char* format; // "%d", "%u", "%lu", "%ld", "%f", "%s", or "box"
    CFG_ReadFn reader;
    CFG_WriteFn writer;
};

#define CFG_KEY_COUNT 58

// The key table of g_cfg in file order, CFG_KEY_COUNT rows.
const ConfigKeyRow* CFG_keyTable();
// The row of a key (exact name), or null.
const ConfigKeyRow* CFG_findKey(const char* key);
// The field of a row of CFG_keyTable() in the given block (the row's own field when block is null).
void* CFG_field(const ConfigKeyRow* row, ConfigBlock* block);

// Writes the defaults into g_cfg (keys marked "not reset" keep their value), then VM_resetSettings.
void CFG_setDefaults();
int CFG_readValue(const ConfigKeyRow* row, const char* text);
int CFG_writeValue(const ConfigKeyRow* row, char* buffer, int size);
int CFG_readBoxSpec(const ConfigKeyRow* row, const char* text);
int CFG_writeBoxSpec(const ConfigKeyRow* row, char* buffer, int size);
// Parses the text form of a BoxSpec into box. 1 when every part was read; 0 when a part is missing
// (the fields read up to there keep their new values, the rest keep theirs).
int CFG_parseBoxSpec(const char* text, BoxSpec* box);
