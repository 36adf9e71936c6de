/*
 * Checks the table that ties each configuration key to a field of the global block g_cfg, along
 * with its readers, writers and defaults. Tests find a row by key, pass text to the row's reader,
 * and compare what its writer gives back or what g_cfg then holds. kDefaults is the expected key
 * order, default text and reset behaviour for the whole table. Because everything goes through one
 * global block, the fixture saves and clears it before each test and restores it afterwards, and a
 * test that needs defaults calls CFG_setDefaults itself.
 */
#include "runtime/cfg_keys.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <memory>
#include <string>

namespace {

class CfgKeys : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ = g_cfg;
        // The clear is part of the expectations: CFG_setDefaults skips the notReset keys, so their
        // "0" or empty text in kDefaults holds only when the block starts as zeros. It also means
        // ConfigBlock has to stay a plain struct that memset may overwrite.
        memset(&g_cfg, 0, sizeof g_cfg);
    }
    void TearDown() override { g_cfg = saved_; }

    static const ConfigKeyRow* row(const char* key)
    {
        // EXPECT_NE records an unknown key but does not leave the function, so null still reaches
        // the caller. That is why text() tests the pointer again.
        const ConfigKeyRow* r = CFG_findKey(key);
        EXPECT_NE(r, nullptr) << key;
        return r;
    }
    static std::string text(const char* key)
    {
        char buffer[300];
        const ConfigKeyRow* r = row(key);
        if (!r)
            return "?";
        // A result of 1 does not prove the text is complete, because the writer also returns 1
        // after cutting. With this buffer, values up to 299 characters come back whole.
        EXPECT_EQ(r->writer(r, buffer, sizeof buffer), 1) << key;
        return buffer;
    }

    ConfigBlock saved_;
};

// Every key in file order, its default as written, and whether CFG_setDefaults leaves it alone.
struct DefaultRow {
    const char* key;
    const char* value;
    // loading_msg is marked false although parts of it survive a reset;
    // NotResetKeysKeepTheirValueAcrossDefaults treats it separately.
    bool notReset;
};

// The fixed size catches surplus entries when compiling. A missing entry would leave a null key at
// the end, which the comparison with the table then reports.
const DefaultRow kDefaults[CFG_KEY_COUNT] = {
    {"version", "0", true},
    {"start_page", "cv_config/cv_config.html", false},
    {"log_file", "DVK_Corvane_Log.txt", false},
    {"proxy_host", "", false},
    {"proxy_port", "80", false},
    {"ktp_user", "", true},
    {"ktp_pass", "", true},
    {"prompt_url", "0", false},
    {"full_redraw", "1", false},
    {"debug_level", "1", false},
    {"kiosk", "5", false},
    {"keep_alive", "1", false},
    {"httpd_enabled", "0", true},
    {"httpd_port", "80", false},
    {"sip", "1", false},
    {"img_mem_max", "104857600", false},
    {"temp_dir", "~cv~", false},
    {"warn_btn", "1;5;!;1,1,50,50;255,128,64;0,0,0;", false},
    {"remote_mode", "0", true},
    {"teq_cache", "0", false},
    {"loading_msg", "1;0;Loading...;0,0,0,0;0,0,0;0,0,0;", false},
    {"show_selection", "0", true},
    {"config_page", "cv_config/cv_config.html", false},
    {"config_file", "cv_config.ini", false},
    {"httpd_debug_level", "0", true},
    {"boot_delay_sec", "0", true},
    {"set_width", "0", true},
    {"set_height", "0", true},
    {"inactivity_to_sec", "0", true},
    {"inactivity_pts_ms", "0", true},
    {"tmz_en", "0", false},
    {"mem_ramdisk_kb", "0", true},
    {"mem_heap1_kb", "0", true},
    {"mem_heap2_kb", "0", true},
    {"mem_heap3_kb", "0", true},
    {"mem_heap4_kb", "0", true},
    {"mem_lrheap_kb", "0", true},
    {"mfc_http_en", "3", false},
    {"mfc_http_cache", "1", false},
    {"http_version", "1", false},
    {"shift_hotkeys_en", "1", false},
    {"perco_file", "DVK_Corvane_Perco.xml", false},
    {"storage_path", "", false},
    {"built_in_dialog", "0", false},
    {"scale_factor", "1", false},
    {"export_en", "0", false},
    {"export_path", "", false},
    {"check_for_update", "0", false},
    {"cookie", "", true},
    {"soc_contimeo_ms", "0", true},
    {"soc_rcvtimeo_ms", "0", true},
    {"soc_sndtimeo_ms", "0", true},
    {"view_alignment", "0", false},
    {"bg_color", "", true},
    {"optimize_first_redraw", "1", false},
    {"return_to_config_page_sec", "2", false},
    {"keypad_direct_edit", "1", false},
    {"srv_code_page_file", "", false},
};

TEST_F(CfgKeys, TableRowsCoverTheBlockInFileOrder)
{
    const ConfigKeyRow* rows = CFG_keyTable();
    const char* live = reinterpret_cast<const char*>(&g_cfg);
    // Only order and overlap are checked, so padding between two fields is allowed.
    const char* previousEnd = live;
    for (int i = 0; i < CFG_KEY_COUNT; ++i) {
        const ConfigKeyRow& r = rows[i];
        SCOPED_TRACE(r.key);
        EXPECT_STREQ(r.key, kDefaults[i].key);
        const char* field = static_cast<const char*>(r.value);
        // Fields follow each other in table order and lie inside the block.
        EXPECT_GE(field, previousEnd);
        EXPECT_LE(field + r.size, live + sizeof(ConfigBlock));
        previousEnd = field + r.size;
        bool isText = strcmp(r.format, "%s") == 0;
        bool isBox = strcmp(r.format, "box") == 0;
        if (!isText && !isBox) {
            // Number rows are four bytes wide whatever their format, including "%lu", whose C type
            // is eight bytes on some platforms.
            EXPECT_EQ(r.size, 4);
        }
        // Comparing two truth values checks both directions: box rows use the box reader, and no
        // other row does. The next check does the same for the writer.
        EXPECT_EQ(r.reader == CFG_readBoxSpec, isBox);
        EXPECT_EQ(r.writer == CFG_writeBoxSpec, isBox);
        ConfigBlock other;
        // Rows point into g_cfg, and CFG_field moves that address to the same offset in another
        // block: a field 8 bytes into g_cfg must be found 8 bytes into other. Only addresses are
        // compared, so other needs no contents.
        EXPECT_EQ(CFG_field(&r, &other), reinterpret_cast<char*>(&other) + (field - live));
    }
}

TEST_F(CfgKeys, DefaultsAfterTheStartUpClear)
{
    CFG_setDefaults();
    for (const DefaultRow& d : kDefaults)
        EXPECT_EQ(text(d.key), d.value) << d.key;
}

TEST_F(CfgKeys, NotResetKeysKeepTheirValueAcrossDefaults)
{
    // Give every key a value of its own, as a loaded file would.
    for (const DefaultRow& d : kDefaults) {
        const ConfigKeyRow* r = row(d.key);
        // Each value differs from the key's default, so a kept value and a reset one cannot be
        // confused.
        const char* value = strcmp(r->format, "box") == 0 ? "7;7;x;7,7,7,7;7,7,7;7,7,7;"
                            : strcmp(r->format, "%s") == 0 ? "x"
                                                           : "7";
        ASSERT_EQ(r->reader(r, value), 1) << d.key;
    }
    CFG_setDefaults();
    for (const DefaultRow& d : kDefaults) {
        const ConfigKeyRow* r = row(d.key);
        std::string expected = d.value;
        // The reset rewrites only some parts of this box: enable goes from 7 to 1, the second
        // number from 7 to 0, the text from x to Loading... and colour 2 from 7,7,7 to 0,0,0.
        if (strcmp(d.key, "loading_msg") == 0)
            expected = "1;0;Loading...;7,7,7,7;7,7,7;0,0,0;"; // rectangle and colour 1 kept
        else if (d.notReset)
            expected = strcmp(r->format, "%s") == 0 ? "x" : "7";
        EXPECT_EQ(text(d.key), expected) << d.key;
    }
}

TEST_F(CfgKeys, ReadValueScansByTheRowFormat)
{
    struct Case {
        const char* key;
        const char* input;
        int result;
        const char* stored;
    };
    // A hexadecimal value fills all 32 bits, so 0xFFFFFFFF becomes -1, while a decimal value that
    // is too large stops at 2147483647. Empty input fails for a number but is a valid value for
    // text.
    const Case cases[] = {
        {"kiosk", "0x10", 1, "16"},                    // "%d" rows take hexadecimal after "0x"
        {"kiosk", "0xFFFFFFFF", 1, "-1"},
        {"kiosk", "  42xyz", 1, "42"},
        {"kiosk", "-17", 1, "-17"},
        {"kiosk", "99999999999", 1, "2147483647"},
        {"kiosk", "abc", 0, "5"},                      // unparsable: the default stays
        {"kiosk", "", 0, "5"},
        {"mem_heap1_kb", "0x10", 1, "0"},              // "%lu" reads the 0 before the x
        {"mem_heap1_kb", "4294967295", 1, "4294967295"},
        {"soc_contimeo_ms", "0x10", 1, "0"},           // only "%d" rows take hexadecimal
        {"soc_rcvtimeo_ms", "-5", 1, "-5"},
        {"boot_delay_sec", "12", 1, "12"},
        {"scale_factor", "1.5", 1, "1.5"},
        {"scale_factor", " 0.25", 1, "0.25"},
        {"scale_factor", "+2", 1, "2"},
        {"scale_factor", "x", 0, "1"},
        {"proxy_host", "plc.local", 1, "plc.local"},
        {"proxy_host", "", 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " <- \"" + c.input + "\"");
        // Without this a failing scan would show the number left by the case before. notReset rows
        // do keep that number, but all their cases here scan successfully and overwrite it.
        CFG_setDefaults();
        const ConfigKeyRow* r = row(c.key);
        EXPECT_EQ(r->reader(r, c.input), c.result);
        EXPECT_EQ(text(c.key), c.stored);
    }
}

TEST_F(CfgKeys, NumberRowsStoreExactlyFourBytes)
{
    // A "%lu" row scanned as a 64-bit value would overwrite the field after it.
    CFG_setDefaults();
    const ConfigKeyRow* r = row("img_mem_max");
    ASSERT_EQ(r->reader(r, "4294967295"), 1);
    EXPECT_EQ(g_cfg.img_mem_max, 4294967295u);
    // temp_dir is the next row after img_mem_max, so the upper half of an eight-byte store would
    // land in it.
    EXPECT_STREQ(g_cfg.temp_dir, "~cv~");
    r = row("mem_lrheap_kb");
    // A minus sign is accepted for an unsigned row and wraps, so -1 becomes 4294967295.
    ASSERT_EQ(r->reader(r, "-1"), 1);
    EXPECT_EQ(g_cfg.mem_lrheap_kb, 4294967295u);
    EXPECT_EQ(g_cfg.mfc_http_en, 3);
}

TEST_F(CfgKeys, TextRowsAreCutToTheirBuffers)
{
    std::string longText(400, 'a');
    const ConfigKeyRow* r = row("cookie");
    ASSERT_EQ(r->reader(r, longText.c_str()), 1);
    // Cutting is not an error: the reader returns 1 and keeps the last byte for the terminator.
    EXPECT_EQ(strlen(g_cfg.cookie), sizeof g_cfg.cookie - 1);
    EXPECT_EQ(g_cfg.soc_contimeo_ms, 0); // the field after the text is untouched

    // The writer stops at the caller's buffer.
    char small[6];
    ASSERT_EQ(r->writer(r, small, sizeof small), 1);
    EXPECT_STREQ(small, "aaaaa");
    const ConfigKeyRow* n = row("img_mem_max");
    g_cfg.img_mem_max = 104857600;
    ASSERT_EQ(n->writer(n, small, sizeof small), 1);
    // Numbers are cut like text: 104857600 in six bytes leaves five digits and the terminator,
    // still with result 1.
    EXPECT_STREQ(small, "10485");
}

TEST_F(CfgKeys, FloatTextsIgnoreTheLocale)
{
    const char* previous = setlocale(LC_NUMERIC, nullptr);
    // A later setlocale call may overwrite the returned string, so it is copied before the locale
    // changes.
    std::string restore = previous ? previous : "C";
    // This locale writes a decimal comma, so scanning by locale would stop at 1 in "1.5" and
    // printing would give "1,5". The test needs the locale to be installed.
    ASSERT_NE(setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr);
    const ConfigKeyRow* r = row("scale_factor");
    EXPECT_EQ(r->reader(r, "1.5"), 1);
    EXPECT_EQ(g_cfg.scale_factor, 1.5f);
    EXPECT_EQ(text("scale_factor"), "1.5");
    g_cfg.scale_factor = 0.1f;
    // 0.1f has no exact binary value; the writer must give the short text, not digits such as
    // 0.100000001.
    EXPECT_EQ(text("scale_factor"), "0.1");
    // The locale belongs to the whole process. The checks after the switch use EXPECT, which
    // carries on after a failure, so this line is still reached.
    setlocale(LC_NUMERIC, restore.c_str());
}

TEST_F(CfgKeys, BoxSpecParse)
{
    struct Case {
        const char* input;
        int result;
        BoxSpec expected; // starting from the fields all 7 and text "old"
    };
    // The first colour part sits in the lowest byte: 1,2,3 gives 1 + 512 + 196608 = 197121.
    const uint32_t c7 = 7, c123 = 1 | 2 << 8 | 3 << 16, c456 = 4 | 5 << 8 | 6 << 16;
    // The rectangle is stored number by number, so 1,2,3 changes x, y and w and leaves h at 7. A
    // colour is stored only when its three parts are there, so 1,2 leaves it alone. An unreadable
    // enable counts as 0 and does not fail the parse.
    const Case cases[] = {
        {"1;5;!;1,1,50,50;255,128,64;0,0,0;", 1, {1, 5, 1, 1, 50, 50, 255 | 128 << 8 | 64 << 16, 0, "!"}},
        // A two-digit enable: the second number is read from the third character, a ';' here.
        {"10;5;Hi;1,2,3,4;1,2,3;4,5,6;", 1, {10, 0, 1, 2, 3, 4, c123, c456, "Hi"}},
        {"1;25;Hi;-1,-2,3,4;1,2,3;4,5,6;", 1, {1, 25, -1, -2, 3, 4, c123, c456, "Hi"}},
        // Missing parts: result 0, what was read so far keeps its new value.
        {"1;5;Hi;1,2,3;1,2,3;4,5,6;", 0, {1, 5, 1, 2, 3, 7, c7, c7, "Hi"}},
        {"1;5;Hi;1,2,3,4;1,2,3", 0, {1, 5, 1, 2, 3, 4, c123, c7, "Hi"}},
        {"1;5;Hi;1,2,3,4;1,2", 0, {1, 5, 1, 2, 3, 4, c7, c7, "Hi"}},
        {"1;5;Hi", 0, {1, 5, 7, 7, 7, 7, c7, c7, "Hi"}},
        {"1;5", 0, {1, 5, 7, 7, 7, 7, c7, c7, "old"}},
        {"x;5;Hi;1,2,3,4;1,2,3;4,5,6;", 1, {0, 5, 1, 2, 3, 4, c123, c456, "Hi"}},
        // Texts shorter than three characters have no second number.
        {"1;", 0, {1, 0, 7, 7, 7, 7, c7, c7, "old"}},
        {"3", 0, {3, 0, 7, 7, 7, 7, c7, c7, "old"}},
        {"", 0, {0, 0, 7, 7, 7, 7, c7, c7, "old"}},
        // Colour parts are bytes.
        {"1;5;t;0,0,0,0;256,511,-1;0,0,0;", 1, {1, 5, 0, 0, 0, 0, 0 | 255 << 8 | 255u << 16, 0, "t"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        BoxSpec box = {7, 7, 7, 7, 7, 7, c7, c7, "old"};
        EXPECT_EQ(CFG_parseBoxSpec(c.input, &box), c.result);
        EXPECT_EQ(box.enable, c.expected.enable);
        EXPECT_EQ(box.second, c.expected.second);
        EXPECT_EQ(box.x, c.expected.x);
        EXPECT_EQ(box.y, c.expected.y);
        EXPECT_EQ(box.w, c.expected.w);
        EXPECT_EQ(box.h, c.expected.h);
        EXPECT_EQ(box.colour1, c.expected.colour1);
        EXPECT_EQ(box.colour2, c.expected.colour2);
        EXPECT_STREQ(box.text, c.expected.text);
    }
}

TEST_F(CfgKeys, BoxSpecShortTextIsNotReadPastItsEnd)
{
    // A two-byte block: reading the second number at the third character would run past it.
    std::unique_ptr<char[]> one(new char[2]{'4', '\0'});
    BoxSpec box = {7, 7, 7, 7, 7, 7, 7, 7, "old"};
    EXPECT_EQ(CFG_parseBoxSpec(one.get(), &box), 0);
    EXPECT_EQ(box.enable, 4);
    // The missing second number is stored as 0; the earlier 7 does not survive.
    EXPECT_EQ(box.second, 0);
}

TEST_F(CfgKeys, BoxSpecWriteReadRoundTrip)
{
    const ConfigKeyRow* r = row("warn_btn");
    const char* texts[] = {
        "1;5;!;1,1,50,50;255,128,64;0,0,0;",
        "0;9;Bitte warten;-10,20,300,40;0,0,255;12,34,56;",
    };
    // Both texts have a one-digit enable, because the second number is read from the third
    // character and would be lost after a longer one.
    for (const char* t : texts) {
        ASSERT_EQ(r->reader(r, t), 1) << t;
        EXPECT_EQ(text("warn_btn"), t);
    }
    // The text part is cut to 39 characters.
    std::string longText = "1;5;" + std::string(60, 'z') + ";1,2,3,4;1,2,3;4,5,6;";
    ASSERT_EQ(r->reader(r, longText.c_str()), 1);
    EXPECT_EQ(strlen(g_cfg.warn_btn.text), 39u);
    // The 21 surplus characters are skipped up to the next semicolon, so the parts behind the text
    // still parse.
    EXPECT_EQ(g_cfg.warn_btn.h, 4);
    EXPECT_EQ(text("warn_btn"), "1;5;" + std::string(39, 'z') + ";1,2,3,4;1,2,3;4,5,6;");
}

} // namespace
