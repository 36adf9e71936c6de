// Configuration keys, the configuration block and its defaults (CFG_).
#include "runtime/cfg_keys.h"

#include "engine/view/vm.h"
#include "runtime/str.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <system_error>

// Holds the live settings and the code that turns them into text and back. A constant table ties a
// key name to the address, size and format of a field in g_cfg, plus the reader and writer that
// handle it, so a caller finds a row and calls through it without knowing the field. The number
// readers scan into a local first and store after success, so bad text leaves the old value
// standing. Box settings differ: their parser stores parts as it goes, so a failed read can leave
// a box partly updated. Static storage zeroes g_cfg at start, which matters for the settings that
// the defaults skip.
ConfigBlock g_cfg;

namespace {

// ---- Locale-free scanning with the rules of the C library's scan conversions ----

bool isSpace(char c)
{
    // The set is fixed, so the locale can't change what counts as a blank. NUL is not in it, which
    // stops the skipping loops at the end of the text.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // The terminating NUL lands here too, so a digit loop ends at the end of the string without a
    // length check.
    return -1;
}

// Leading blanks, an optional sign, decimal digits. The magnitude saturates at 2^32.
// Returns false when no digit follows; p is moved past what was read.
bool scanDecimal(const char*& p, bool* negative, uint64_t* magnitude)
{
    // Scanning runs on a copy of the cursor, so p stays where it was when the function returns
    // false.
    const char* s = p;
    while (isSpace(*s))
        ++s;
    *negative = false;
    if (*s == '+' || *s == '-')
        *negative = (*s++ == '-');
    // A digit must follow the sign directly: "-" and "+ 5" both fail.
    if (*s < '0' || *s > '9')
        return false;
    uint64_t m = 0;
    for (; *s >= '0' && *s <= '9'; ++s) {
        // Once m passes 32 bits it stops growing, yet the loop still consumes the remaining
        // digits, so p ends after the whole number. The largest value reached is below 2^36, far
        // from overflowing 64 bits.
        if (m <= 0xFFFFFFFFull)
            m = m * 10 + static_cast<uint64_t>(*s - '0');
    }
    *magnitude = m > 0x100000000ull ? 0x100000000ull : m;
    p = s;
    return true;
}

// "%d": a signed 32-bit number; values beyond the range are clamped.
bool scanInt32(const char*& p, int32_t* out)
{
    bool negative;
    uint64_t m;
    if (!scanDecimal(p, &negative, &m))
        return false;
    // The bound for negatives is 0x80000000 because that magnitude can't be negated as an int32_t.
    // "-2147483648" therefore takes the INT32_MIN branch and still gives the exact value.
    if (negative)
        *out = m >= 0x80000000ull ? INT32_MIN : -static_cast<int32_t>(m);
    else
        *out = m > 0x7FFFFFFFull ? INT32_MAX : static_cast<int32_t>(m);
    return true;
}

// "%u": an unsigned 32-bit number; a minus sign negates in unsigned arithmetic as the C library does.
bool scanUint32(const char*& p, uint32_t* out)
{
    bool negative;
    uint64_t m;
    if (!scanDecimal(p, &negative, &m))
        return false;
    // Clamping comes before the sign is applied, and the subtraction wraps: "-1" gives 4294967295
    // and "-5" gives 4294967291.
    uint32_t v = m > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(m);
    *out = negative ? 0u - v : v;
    return true;
}

// "%x" on a text that starts with "0x": hexadecimal digits after the prefix, clamped to 32 bits.
void scanHex32(const char* p, uint32_t* out)
{
    // Skips the prefix unchecked, so the caller must have matched "0x" first. With no hexadecimal
    // digit after it the result is 0.
    p += 2;
    uint64_t v = 0;
    for (int d; (d = hexDigit(*p)) >= 0; ++p) {
        if (v <= 0xFFFFFFFFull)
            v = v * 16 + static_cast<uint64_t>(d);
    }
    *out = v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
}

// "%f": leading blanks, an optional '+', then a decimal or "inf"/"nan" text.
bool scanFloat(const char* p, float* out)
{
    while (isSpace(*p))
        ++p;
    // std::from_chars rejects a leading '+', so one is skipped here. In "+-1" the plus stays in
    // place, which makes the conversion fail instead of reading -1.
    if (*p == '+' && p[1] != '-')
        ++p;
    float v = 0.0f;
    auto [end, ec] = std::from_chars(p, p + strlen(p), v, std::chars_format::general);
    // A number out of float range fails as well, so the caller keeps its old value. Text after a
    // valid number is ignored.
    if (ec != std::errc() || end == p)
        return false;
    *out = v;
    return true;
}

// "%g" of a float (promoted to double, as printf sees it).
int printFloat(float value, char* buffer, int size)
{
    char text[64];
    // The end pointer leaves one byte free for the NUL, which std::to_chars does not write.
    // Precision 6 means six significant digits, so 1.0f prints as "1" and 0.1f as "0.1".
    auto [end, ec] = std::to_chars(text, text + sizeof text - 1, static_cast<double>(value),
                                   std::chars_format::general, 6);
    if (ec != std::errc())
        return 0;
    *end = '\0';
    STR_copyMax(text, size, buffer);
    return 1;
}

// The match is exact: "%d" and "%ld" are different formats here, and CFG_readValue relies on that
// for its hexadecimal case.
bool isFormat(const ConfigKeyRow* row, const char* format)
{
    return row && row->format && strcmp(row->format, format) == 0;
}

// ---- The key table ----

#define CFG_NUM(key, fmt) {#key, &g_cfg.key, 4, fmt, CFG_readValue, CFG_writeValue}
// The field name doubles as the key string, so renaming a field in ConfigBlock renames its element
// in the file. The size comes from the array itself and follows a change of its declaration.
#define CFG_TEXT(key) {#key, g_cfg.key, static_cast<int>(sizeof g_cfg.key), "%s", CFG_readValue, CFG_writeValue}
#define CFG_BOX(key) {#key, &g_cfg.key, static_cast<int>(sizeof(BoxSpec)), "box", CFG_readBoxSpec, CFG_writeBoxSpec}

// Extra rows beyond CFG_KEY_COUNT don't compile, but missing ones would be zero-filled and give
// CFG_findKey a null key to compare. Change the count together with the rows.
const ConfigKeyRow s_keys[CFG_KEY_COUNT] = {
    CFG_NUM(version, "%d"),
    CFG_TEXT(start_page),
    CFG_TEXT(log_file),
    CFG_TEXT(proxy_host),
    CFG_NUM(proxy_port, "%d"),
    CFG_TEXT(ktp_user),
    CFG_TEXT(ktp_pass),
    CFG_NUM(prompt_url, "%d"),
    CFG_NUM(full_redraw, "%d"),
    CFG_NUM(debug_level, "%d"),
    CFG_NUM(kiosk, "%d"),
    CFG_NUM(keep_alive, "%d"),
    CFG_NUM(httpd_enabled, "%d"),
    CFG_NUM(httpd_port, "%d"),
    CFG_NUM(sip, "%d"),
    CFG_NUM(img_mem_max, "%lu"),
    CFG_TEXT(temp_dir),
    CFG_BOX(warn_btn),
    CFG_NUM(remote_mode, "%d"),
    CFG_NUM(teq_cache, "%d"),
    CFG_BOX(loading_msg),
    CFG_NUM(show_selection, "%d"),
    CFG_TEXT(config_page),
    CFG_TEXT(config_file),
    CFG_NUM(httpd_debug_level, "%d"),
    CFG_NUM(boot_delay_sec, "%u"),
    CFG_NUM(set_width, "%d"),
    CFG_NUM(set_height, "%d"),
    CFG_NUM(inactivity_to_sec, "%d"),
    CFG_NUM(inactivity_pts_ms, "%d"),
    CFG_NUM(tmz_en, "%d"),
    CFG_NUM(mem_ramdisk_kb, "%lu"),
    CFG_NUM(mem_heap1_kb, "%lu"),
    CFG_NUM(mem_heap2_kb, "%lu"),
    CFG_NUM(mem_heap3_kb, "%lu"),
    CFG_NUM(mem_heap4_kb, "%lu"),
    CFG_NUM(mem_lrheap_kb, "%lu"),
    CFG_NUM(mfc_http_en, "%d"),
    CFG_NUM(mfc_http_cache, "%d"),
    CFG_NUM(http_version, "%d"),
    CFG_NUM(shift_hotkeys_en, "%d"),
    CFG_TEXT(perco_file),
    CFG_TEXT(storage_path),
    CFG_NUM(built_in_dialog, "%d"),
    CFG_NUM(scale_factor, "%f"),
    CFG_NUM(export_en, "%d"),
    CFG_TEXT(export_path),
    CFG_NUM(check_for_update, "%u"),
    CFG_TEXT(cookie),
    CFG_NUM(soc_contimeo_ms, "%ld"),
    CFG_NUM(soc_rcvtimeo_ms, "%ld"),
    CFG_NUM(soc_sndtimeo_ms, "%ld"),
    CFG_NUM(view_alignment, "%d"),
    CFG_TEXT(bg_color),
    CFG_NUM(optimize_first_redraw, "%d"),
    CFG_NUM(return_to_config_page_sec, "%d"),
    CFG_NUM(keypad_direct_edit, "%d"),
    CFG_TEXT(srv_code_page_file),
};

#undef CFG_NUM
#undef CFG_TEXT
#undef CFG_BOX

// Number rows carry a fixed size of 4, and their values are moved with 4-byte memcpy calls.
static_assert(sizeof(float) == 4 && sizeof(int32_t) == 4, "number fields are 4 bytes");

// Keeps the low 8 bits of a component, so 256 becomes 0 and -1 becomes 255. (255, 128, 64) packs
// to 0x004080FF, with red in the lowest byte.
uint32_t packColour(int32_t r, int32_t g, int32_t b)
{
    return (static_cast<uint32_t>(r) & 0xFF) | (static_cast<uint32_t>(g) & 0xFF) << 8 |
           (static_cast<uint32_t>(b) & 0xFF) << 16;
}

// ";%d,%d,%d" at p (which points at a ';'): three numbers, packed as a colour.
bool scanColour(const char* p, uint32_t* colour)
{
    // The parts are collected locally, so *colour changes only when three numbers were read.
    // Blanks may precede a number but not a comma.
    int32_t rgb[3];
    ++p;
    for (int i = 0; i < 3; ++i) {
        if (i > 0 && *p++ != ',')
            return false;
        if (!scanInt32(p, &rgb[i]))
            return false;
    }
    *colour = packColour(rgb[0], rgb[1], rgb[2]);
    return true;
}

} // namespace

const ConfigKeyRow* CFG_keyTable()
{
    return s_keys;
}

const ConfigKeyRow* CFG_findKey(const char* key)
{
    if (!key)
        return nullptr;
    for (const ConfigKeyRow& row : s_keys) {
        if (strcmp(row.key, key) == 0)
            return &row;
    }
    return nullptr;
}

// Lets a row of the g_cfg table address the same setting in another ConfigBlock, by carrying over
// the field's distance from the start of g_cfg. For proxy_port that is 4 + 260 + 260 + 64 = 588
// bytes.
void* CFG_field(const ConfigKeyRow* row, ConfigBlock* block)
{
    if (!row)
        return nullptr;
    if (!block)
        return row->value;
    const char* field = static_cast<const char*>(row->value);
    const char* live = reinterpret_cast<const char*>(&g_cfg);
    if (field < live || field >= live + sizeof(ConfigBlock))
        return nullptr; // not a row of the configuration block
    return reinterpret_cast<char*>(block) + (field - live);
}

// Works directly on g_cfg, not on a copy. The derived words debug_level2 and bg_color_value are
// left alone too, so they don't follow the new debug_level until something recomputes them.
void CFG_setDefaults()
{
    ConfigBlock& c = g_cfg;
    // version, ktp_user, ktp_pass, httpd_enabled, remote_mode, show_selection, httpd_debug_level,
    // boot_delay_sec, set_width, set_height, inactivity_to_sec, inactivity_pts_ms, mem_*_kb, cookie,
    // soc_*_ms and bg_color are not reset: they keep what the start-up clear or a previous load left.
    STR_copyMax("cv_config/cv_config.html", sizeof c.start_page, c.start_page);
    STR_copyMax("DVK_Corvane_Log.txt", sizeof c.log_file, c.log_file);
    c.proxy_host[0] = '\0';
    c.proxy_port = 80;
    c.prompt_url = 0;
    c.full_redraw = 1;
    c.debug_level = 1;
    c.kiosk = 5;
    c.keep_alive = 1;
    c.httpd_port = 80;
    c.sip = 1;
    c.img_mem_max = 0x6400000;
    STR_copyMax("~cv~", sizeof c.temp_dir, c.temp_dir);

    c.warn_btn.enable = 1;
    c.warn_btn.second = 5;
    c.warn_btn.x = 1;
    c.warn_btn.y = 1;
    c.warn_btn.w = 50;
    c.warn_btn.h = 50;
    c.warn_btn.colour1 = packColour(255, 128, 64);
    c.warn_btn.colour2 = packColour(0, 0, 0);
    STR_copyMax("!", sizeof c.warn_btn.text, c.warn_btn.text);

    c.teq_cache = 0;

    // The loading box keeps its rectangle and first colour.
    c.loading_msg.enable = 1;
    c.loading_msg.second = 0;
    c.loading_msg.colour2 = 0;
    STR_copyMax("Loading...", sizeof c.loading_msg.text, c.loading_msg.text);

    STR_copyMax("cv_config/cv_config.html", sizeof c.config_page, c.config_page);
    STR_copyMax("cv_config.ini", sizeof c.config_file, c.config_file);
    c.tmz_en = 0;
    c.mfc_http_en = 3;
    c.mfc_http_cache = 1;
    c.http_version = 1;
    c.shift_hotkeys_en = 1;
    STR_copyMax("DVK_Corvane_Perco.xml", sizeof c.perco_file, c.perco_file);
    c.storage_path[0] = '\0';
    c.built_in_dialog = 0;
    c.scale_factor = 1.0f;
    c.export_en = 0;
    c.export_path[0] = '\0';
    c.check_for_update = 0;
    c.view_alignment = 0;
    c.optimize_first_redraw = 1;
    c.return_to_config_page_sec = 2;
    c.keypad_direct_edit = 1;
    c.srv_code_page_file[0] = '\0';

    VM_resetSettings();
}

int CFG_readValue(const ConfigKeyRow* row, const char* text)
{
    if (!row || !row->value || !row->format || !text)
        return 0;
    // Texts are handled before the size test below, since their size is that of the buffer and not
    // 4.
    if (isFormat(row, "%s")) {
        STR_copyMax(text, row->size, static_cast<char*>(row->value));
        return 1;
    }
    if (row->size != 4)
        return 0;
    const char* p = text;
    if (isFormat(row, "%d") || isFormat(row, "%ld")) {
        // Hexadecimal is accepted for "%d" alone, and only with a lowercase "0x" as the very first
        // characters. A "%ld" row reads "0x10" as 0, because the decimal scan stops at the 'x'.
        if (isFormat(row, "%d") && text[0] == '0' && text[1] == 'x') {
            uint32_t v;
            scanHex32(text, &v);
            // The bits are reinterpreted, not clamped: "0xFFFFFFFF" stores -1, while decimal
            // "4294967295" is clamped to 2147483647.
            int32_t s = static_cast<int32_t>(v);
            memcpy(row->value, &s, 4);
            return 1;
        }
        int32_t v;
        if (!scanInt32(p, &v))
            return 0;
        memcpy(row->value, &v, 4);
        return 1;
    }
    if (isFormat(row, "%u") || isFormat(row, "%lu")) {
        uint32_t v;
        if (!scanUint32(p, &v))
            return 0;
        memcpy(row->value, &v, 4);
        return 1;
    }
    if (isFormat(row, "%f")) {
        float v;
        if (!scanFloat(text, &v))
            return 0;
        memcpy(row->value, &v, 4);
        return 1;
    }
    return 0;
}

int CFG_writeValue(const ConfigKeyRow* row, char* buffer, int size)
{
    if (!row || !row->value || !row->format || !buffer || size <= 0)
        return 0;
    if (isFormat(row, "%s")) {
        // The field may fill its whole buffer: never read past row->size.
        int n = static_cast<int>(strnlen(static_cast<const char*>(row->value), static_cast<size_t>(row->size)));
        // The limit counts the terminator: a 5-character value going into a 100-byte buffer gives
        // 6, and a value of size characters or more gives size.
        int limit = n < size ? n + 1 : size;
        STR_copyMax(static_cast<const char*>(row->value), limit, buffer);
        return 1;
    }
    if (row->size != 4) {
        buffer[0] = '\0';
        return 0;
    }
    if (isFormat(row, "%f")) {
        float v;
        memcpy(&v, row->value, 4);
        return printFloat(v, buffer, size);
    }
    // The longest number, "-2147483648", needs 12 bytes with its NUL.
    char text[16];
    if (isFormat(row, "%d") || isFormat(row, "%ld")) {
        int32_t v;
        memcpy(&v, row->value, 4);
        snprintf(text, sizeof text, "%d", v);
    } else if (isFormat(row, "%u") || isFormat(row, "%lu")) {
        uint32_t v;
        memcpy(&v, row->value, 4);
        snprintf(text, sizeof text, "%u", v);
    } else {
        buffer[0] = '\0';
        return 0;
    }
    STR_copyMax(text, size, buffer);
    return 1;
}

int CFG_readBoxSpec(const ConfigKeyRow* row, const char* text)
{
    // The size is what identifies a box row before the cast; the format string is not consulted. A
    // null text is turned away by CFG_parseBoxSpec.
    if (!row || !row->value || row->size != static_cast<int>(sizeof(BoxSpec)))
        return 0;
    return CFG_parseBoxSpec(text, static_cast<BoxSpec*>(row->value));
}

int CFG_writeBoxSpec(const ConfigKeyRow* row, char* buffer, int size)
{
    if (!row || !row->value || row->size != static_cast<int>(sizeof(BoxSpec)) || !buffer || size <= 0)
        return 0;
    const BoxSpec* b = static_cast<const BoxSpec*>(row->value);
    char text[sizeof b->text];
    STR_copyMax(b->text, sizeof text, text);
    // The order and separators must match what CFG_parseBoxSpec expects. The default warn_btn
    // prints as "1;5;!;1,1,50,50;255,128,64;0,0,0;".
    snprintf(buffer, static_cast<size_t>(size), "%d;%d;%s;%d,%d,%d,%d;%u,%u,%u;%u,%u,%u;", b->enable, b->second,
             text, b->x, b->y, b->w, b->h, b->colour1 & 0xFF, (b->colour1 >> 8) & 0xFF, (b->colour1 >> 16) & 0xFF,
             b->colour2 & 0xFF, (b->colour2 >> 8) & 0xFF, (b->colour2 >> 16) & 0xFF);
    return 1;
}

int CFG_parseBoxSpec(const char* text, BoxSpec* box)
{
    if (!text || !box)
        return 0;
    const char* p = text;
    int32_t v = 0;
    box->enable = scanInt32(p, &v) ? v : 0;
    // The second number is read from the third character (the form has a one-digit enable). A text
    // shorter than that has no second number.
    v = 0;
    if (strnlen(text, 3) >= 3) {
        p = text + 2;
        if (!scanInt32(p, &v))
            v = 0;
    }
    box->second = v;

    // Separators are searched from the start of the text, independent of how far the number scans
    // got. When the second one is missing, enable and second have already been replaced.
    const char* semi1 = strchr(text, ';');
    const char* semi2 = semi1 ? strchr(semi1 + 1, ';') : nullptr;
    if (!semi2)
        return 0;
    const char* start = semi2 + 1;
    const char* semi3 = strchr(start, ';');
    // The next ';' ends the text, so the text itself can't contain one. Without it the rest of the
    // string is stored as the text, and only then does the parse report 0.
    size_t length = semi3 ? static_cast<size_t>(semi3 - start) : strlen(start);
    // At most 39 characters are kept, leaving room for the NUL; a longer text is cut and parsing
    // goes on.
    if (length > sizeof box->text - 1)
        length = sizeof box->text - 1;
    memcpy(box->text, start, length);
    box->text[length] = '\0';
    if (!semi3)
        return 0;

    // "%d,%d,%d,%d;": the rectangle, stored field by field as it is read.
    p = semi3 + 1;
    int32_t* rect[4] = {&box->x, &box->y, &box->w, &box->h};
    for (int i = 0; i < 4; ++i) {
        // The comma is tested and stepped over in one expression, from the second number on. With
        // "1,2;" x and y are updated, the test fails at the ';', and w and h keep their values.
        if (i > 0 && *p++ != ',')
            return 0;
        if (!scanInt32(p, rect[i]))
            return 0;
    }
    // Each colour starts at the next ';'.
    const char* semi = strchr(p, ';');
    if (!semi || !scanColour(semi, &box->colour1))
        return 0;
    // Starting one past the first colour's ';' finds the separator before the second colour. The
    // ';' that the writer puts at the very end is not required here.
    semi = strchr(semi + 1, ';');
    if (!semi || !scanColour(semi, &box->colour2))
        return 0;
    return 1;
}
