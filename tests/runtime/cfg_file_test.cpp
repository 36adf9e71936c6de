// The configuration file: the exact saved layout, the load rules, corrupt files, safe saves,
// the settings listing, UTF-16LE input, the profile, and loads racing saves and readers.
#include "runtime/cfg_file.h"

#include "comm/sock.h"
#include "runtime/err.h"
#include "runtime/lf.h"
#include "runtime/log.h"
#include "runtime/str.h"
#include "runtime/xml.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>";

// The saved defaults, line by line, as the file must look (each line ends in CR LF).
const char* const kGoldenLines[] = {
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>",
    "<Corvlet>",
    "  <!--Configuration file of the Corvane-->",
    "  <version>141</version>",
    "  <start_page>cv_config/cv_config.html</start_page>",
    "  <log_file>DVK_Corvane_Log.txt</log_file>",
    "  <proxy_host></proxy_host>",
    "  <proxy_port>80</proxy_port>",
    "  <ktp_user></ktp_user>",
    "  <ktp_pass></ktp_pass>",
    "  <prompt_url>0</prompt_url>",
    "  <full_redraw>1</full_redraw>",
    "  <debug_level>1</debug_level>",
    "  <kiosk>5</kiosk>",
    "  <keep_alive>1</keep_alive>",
    "  <httpd_enabled>0</httpd_enabled>",
    "  <httpd_port>80</httpd_port>",
    "  <sip>1</sip>",
    "  <img_mem_max>104857600</img_mem_max>",
    "  <temp_dir>~cv~</temp_dir>",
    "  <warn_btn>1;5;!;1,1,50,50;255,128,64;0,0,0;</warn_btn>",
    "  <remote_mode>0</remote_mode>",
    "  <teq_cache>0</teq_cache>",
    "  <loading_msg>1;0;Loading...;0,0,0,0;0,0,0;0,0,0;</loading_msg>",
    "  <show_selection>0</show_selection>",
    "  <config_page>cv_config/cv_config.html</config_page>",
    "  <config_file>cv_config.ini</config_file>",
    "  <httpd_debug_level>0</httpd_debug_level>",
    "  <boot_delay_sec>0</boot_delay_sec>",
    "  <set_width>0</set_width>",
    "  <set_height>0</set_height>",
    "  <inactivity_to_sec>0</inactivity_to_sec>",
    "  <inactivity_pts_ms>0</inactivity_pts_ms>",
    "  <tmz_en>0</tmz_en>",
    "  <mem_ramdisk_kb>0</mem_ramdisk_kb>",
    "  <mem_heap1_kb>0</mem_heap1_kb>",
    "  <mem_heap2_kb>0</mem_heap2_kb>",
    "  <mem_heap3_kb>0</mem_heap3_kb>",
    "  <mem_heap4_kb>0</mem_heap4_kb>",
    "  <mem_lrheap_kb>0</mem_lrheap_kb>",
    "  <mfc_http_en>3</mfc_http_en>",
    "  <mfc_http_cache>1</mfc_http_cache>",
    "  <http_version>1</http_version>",
    "  <shift_hotkeys_en>1</shift_hotkeys_en>",
    "  <perco_file>DVK_Corvane_Perco.xml</perco_file>",
    "  <storage_path></storage_path>",
    "  <built_in_dialog>0</built_in_dialog>",
    "  <scale_factor>1</scale_factor>",
    "  <export_en>0</export_en>",
    "  <export_path></export_path>",
    "  <check_for_update>0</check_for_update>",
    "  <cookie></cookie>",
    "  <soc_contimeo_ms>0</soc_contimeo_ms>",
    "  <soc_rcvtimeo_ms>0</soc_rcvtimeo_ms>",
    "  <soc_sndtimeo_ms>0</soc_sndtimeo_ms>",
    "  <view_alignment>0</view_alignment>",
    "  <bg_color></bg_color>",
    "  <optimize_first_redraw>1</optimize_first_redraw>",
    "  <return_to_config_page_sec>2</return_to_config_page_sec>",
    "  <keypad_direct_edit>1</keypad_direct_edit>",
    "  <srv_code_page_file></srv_code_page_file>",
    "</Corvlet>",
};
// Breaks the build when a golden line is added or lost, so that a change in the number of saved
// keys has to be made here on purpose.
static_assert(sizeof kGoldenLines / sizeof kGoldenLines[0] == 3 + 58 + 1, "declaration, root, comment, 58 keys, end");

std::string joinCrLf(const char* const* lines, size_t n)
{
    std::string out;
    for (size_t i = 0; i < n; ++i)
        out += std::string(lines[i]) + "\r\n";
    return out;
}

// A configuration file with the given element lines below the root.
std::string configFile(const std::string& elements)
{
    // The elements must bring their own CR LF after each line.
    return std::string(kDeclaration) + "\r\n<Corvlet>\r\n" + elements + "</Corvlet>\r\n";
}

// Every setting as its row writes it, for comparing whole blocks.
std::vector<std::string> settingTexts()
{
    // Only what the key table writes is compared; values derived on loading, such as
    // bg_color_value, need checks of their own.
    std::vector<std::string> out;
    const ConfigKeyRow* table = CFG_keyTable();
    for (int i = 0; i < CFG_KEY_COUNT; ++i) {
        char buffer[300] = "";
        table[i].writer(&table[i], buffer, sizeof buffer);
        out.push_back(std::string(table[i].key) + "=" + buffer);
    }
    return out;
}

// Runs each test in its own temporary folder. The settings, the profile and the application folder
// are global, so SetUp keeps copies of them and TearDown puts them back.
class CfgFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/corvane-cfg-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        saved_ = g_cfg;
        savedProfile_ = g_profile;
        savedAppDir_ = LF_appDir();
        LF_setAppDir(dir_.c_str());
        // The block as the start-up leaves it: cleared, then the defaults.
        memset(&g_cfg, 0, sizeof g_cfg);
        // Defaults alone are not enough for a known start: a load keeps the live value of some
        // keys, ktp_pass for one, so leftovers of an earlier test could show through without the
        // clearing.
        CFG_setDefaults();
        LOG_testReset();
        LOG_setEnabled(0);
        ERR_testReset();
    }
    void TearDown() override
    {
        LOG_testReset();
        LOG_setEnabled(0);
        ERR_testReset();
        g_cfg = saved_;
        g_profile = savedProfile_;
        if (!savedAppDir_.empty())
            LF_setAppDir(savedAppDir_.c_str());
        // The folder name comes from the fixed pattern above, so it holds no quote that could end
        // the quoted argument early.
        std::string cmd = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }

public:
    // The helpers are public because the check functions of LoadCases reach them through a CfgFile
    // reference, which protected access would not allow from a derived test class.
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    // Replaces any earlier content. Binary mode keeps CR LF and the UTF-16 bytes as they are.
    void write(const std::string& name, const std::string& bytes) const
    {
        std::ofstream out(path(name), std::ios::binary);
        out << bytes;
    }
    std::string read(const std::string& name) const
    {
        std::ifstream in(path(name), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool exists(const std::string& name) const { return access(path(name).c_str(), F_OK) == 0; }
    // The permission bits, or -1 when there is no such file, which can never equal an expected
    // mode.
    int mode(const std::string& name) const
    {
        struct stat st;
        return stat(path(name).c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
    }

    std::string dir_;
    std::string savedAppDir_;
    ConfigBlock saved_;
    ProfileBlock savedProfile_;
};

TEST_F(CfgFile, DefaultsSaveToTheExactLayoutAndReloadEqual)
{
    // An existing file with wider permissions is the harder case: the save has to replace its mode
    // as well as its content.
    write(CFG_FILE_NAME, "stale");
    chmod(path(CFG_FILE_NAME).c_str(), 0644);
    ASSERT_EQ(CFG_save(), 1);
    EXPECT_EQ(read(CFG_FILE_NAME), joinCrLf(kGoldenLines, sizeof kGoldenLines / sizeof kGoldenLines[0]));
    // The defaults leave version at 0; it is the save that stamps 141 into the live block too.
    EXPECT_EQ(g_cfg.version, 141);
    EXPECT_EQ(mode(CFG_FILE_NAME), 0600) << "the file holds secrets";
    EXPECT_FALSE(exists(std::string(CFG_FILE_NAME) + ".tmp"));

    std::vector<std::string> before = settingTexts();
    std::string bytes = read(CFG_FILE_NAME);
    // Differs from the saved 5, so the comparison below fails if the load does not really apply
    // the file.
    g_cfg.kiosk = 0;
    ASSERT_EQ(CFG_load(), 1);
    EXPECT_EQ(settingTexts(), before);
    EXPECT_EQ(read(CFG_FILE_NAME), bytes) << "a current file is not rewritten";
}

TEST_F(CfgFile, TextsWithMarkupCharactersSurviveSaveAndLoad)
{
    // The text contains pieces that already look like references. Each & must be escaped on its
    // own: written unescaped, &#65; would come back as A and &amp; as a bare &.
    const char* value = "a<b>&\"c'&#65;&amp;";
    STR_copyMax(value, sizeof g_cfg.start_page, g_cfg.start_page);
    ASSERT_EQ(CFG_save(), 1);
    EXPECT_NE(read(CFG_FILE_NAME).find("  <start_page>a&lt;b&gt;&amp;&quot;c&apos;&amp;#65;&amp;amp;</start_page>\r\n"),
              std::string::npos);
    g_cfg.start_page[0] = '\0';
    ASSERT_EQ(CFG_load(), 1);
    EXPECT_STREQ(g_cfg.start_page, value);
}

// A colour followed by line breaks is accepted (the colour reader stops after "#RRGGBB"); the save
// keeps the breaks, so that a save and a load change no setting.
TEST_F(CfgFile, ContentTextsReadBackTheSameAfterASave)
{
    write(CFG_FILE_NAME, "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\r\n<Corvlet>\r\n"
                         "  <version>141</version>\r\n  <bg_color>#FF01Feg&#10;&#13;&#10;</bg_color>\r\n"
                         "  <start_page> a.html\t</start_page>\r\n</Corvlet>\r\n");
    ASSERT_EQ(CFG_load(), 1);
    // Line breaks written as character references count as content and survive, while the literal
    // blank and tab around a.html are trimmed.
    ASSERT_STREQ(g_cfg.bg_color, "#FF01Feg\n\r\n");
    EXPECT_STREQ(g_cfg.start_page, "a.html"); // the file's own blanks are trimmed by the reader
    // Set directly in the block, these outer blanks are part of the value. The save must write
    // them in a form that the reader does not trim, or the next load would lose them.
    STR_copyMax(" b.html\t", sizeof g_cfg.start_page, g_cfg.start_page);
    std::vector<std::string> before = settingTexts();
    ASSERT_EQ(CFG_save(), 1);
    ASSERT_EQ(CFG_load(), 1);
    EXPECT_EQ(settingTexts(), before);
    EXPECT_STREQ(g_cfg.bg_color, "#FF01Feg\n\r\n");
    EXPECT_STREQ(g_cfg.start_page, " b.html\t");
}

// One row of LoadCases: the elements are wrapped into a file and loaded, with before (may be null)
// changing live values first and check looking at the outcome. The check receives the fixture so
// that it can read the files as well.
struct LoadCase {
    const char* name;
    std::string elements;
    std::function<void()> before; // live values the load starts from
    std::function<void(const CfgFile&)> check;
};

TEST_F(CfgFile, LoadCases)
{
    const LoadCase cases[] = {
        {"old file migrates the image budget and is rewritten at 141",
         "  <version>132</version>\r\n  <img_mem_max>2097152</img_mem_max>\r\n", nullptr,
         [](const CfgFile& t) {
             // A file older than version 133 has its 2 MiB budget replaced by the default of 100
             // MiB (100 * 1024 * 1024 = 104857600). The next case pins the boundary: at 133 the
             // same number is kept.
             EXPECT_EQ(g_cfg.img_mem_max, 104857600u);
             EXPECT_EQ(g_cfg.version, 141);
             std::string file = t.read(CFG_FILE_NAME);
             EXPECT_NE(file.find("  <version>141</version>\r\n"), std::string::npos);
             EXPECT_NE(file.find("  <img_mem_max>104857600</img_mem_max>\r\n"), std::string::npos);
             // This key was not in the input, so finding it shows that the rewrite puts out the
             // full set of keys and not just the ones read.
             EXPECT_NE(file.find("  <srv_code_page_file></srv_code_page_file>\r\n"), std::string::npos);
         }},
        {"version 133 keeps a 2 MiB image budget",
         "  <version>133</version>\r\n  <img_mem_max>2097152</img_mem_max>\r\n", nullptr,
         [](const CfgFile&) { EXPECT_EQ(g_cfg.img_mem_max, 2097152u); }},
        {"the high byte of debug_level is the second level, saved back together",
         "  <version>141</version>\r\n  <debug_level>0x0302</debug_level>\r\n", nullptr,
         [](const CfgFile& t) {
             // Hexadecimal input is accepted. 0x0302 splits into the low byte 2 and the high byte
             // 3, and the save joins them again as 3 * 256 + 2 = 770.
             EXPECT_EQ(g_cfg.debug_level, 2);
             EXPECT_EQ(g_cfg.debug_level2, 3);
             ASSERT_EQ(CFG_save(), 1);
             EXPECT_NE(t.read(CFG_FILE_NAME).find("  <debug_level>770</debug_level>\r\n"), std::string::npos);
             // Joining the levels for the file must not leave the joined value in the live block.
             EXPECT_EQ(g_cfg.debug_level, 2);
         }},
        {"an empty element clears a text row but not a number row",
         "  <version>141</version>\r\n  <ktp_user/>\r\n  <set_width></set_width>\r\n"
         "  <proxy_port></proxy_port>\r\n  <proxy_host></proxy_host>\r\n",
         [] {
             // Both live values differ from what an empty element or a default would give, so
             // clearing and keeping can be told apart.
             STR_copyMax("bob", sizeof g_cfg.ktp_user, g_cfg.ktp_user);
             g_cfg.set_width = 800;
         },
         [](const CfgFile&) {
             EXPECT_STREQ(g_cfg.ktp_user, "");
             // The value is 800 and not the default 0, so the load does not reset this key, and
             // the empty number element was passed over instead of being read as 0.
             EXPECT_EQ(g_cfg.set_width, 800);
             EXPECT_EQ(g_cfg.proxy_port, 80);
             EXPECT_STREQ(g_cfg.proxy_host, "");
         }},
        {"a missing element keeps the default, or the live value of a key that is not reset",
         "  <version>141</version>\r\n",
         [] {
             g_cfg.kiosk = 9;
             STR_copyMax("pw", sizeof g_cfg.ktp_pass, g_cfg.ktp_pass);
         },
         [](const CfgFile&) {
             // The two keys follow different rules: kiosk returns to its default before the file
             // is applied, while ktp_pass keeps its live value unless the file has the element.
             EXPECT_EQ(g_cfg.kiosk, 5);
             EXPECT_STREQ(g_cfg.ktp_pass, "pw");
         }},
        {"texts and names are entity-decoded, a reference may end the text",
         "  <version>141</version>\r\n  <start_page>a&amp;b&lt;c&#65;&#x42;</start_page>\r\n"
         "  <config_file>x&#65</config_file>\r\n  <kios&#107;>7</kios&#107;>\r\n  <unknown>1</unknown>\r\n",
         nullptr,
         [](const CfgFile&) {
             // Decimal 65 is A and hexadecimal 42 is B.
             EXPECT_STREQ(g_cfg.start_page, "a&b<cAB");
             // The reference lacks its semicolon; the end of the text closes it.
             EXPECT_STREQ(g_cfg.config_file, "xA");
             // Element names are decoded before the key lookup: 107 is k, so the element counts as
             // kiosk. The unknown element does not make the load fail.
             EXPECT_EQ(g_cfg.kiosk, 7);
         }},
        {"export and storage paths end in a separator",
         "  <version>141</version>\r\n  <export_path>/data/exp</export_path>\r\n"
         "  <storage_path>/data/st/</storage_path>\r\n",
         nullptr,
         [](const CfgFile&) {
             // A backslash is appended even though the path uses forward slashes, but a path that
             // already ends in a forward slash is left alone.
             EXPECT_STREQ(g_cfg.export_path, "/data/exp\\");
             EXPECT_STREQ(g_cfg.storage_path, "/data/st/");
         }},
        {"socket time-outs below 1 fall back to their defaults",
         "  <version>141</version>\r\n  <soc_contimeo_ms>0</soc_contimeo_ms>\r\n"
         "  <soc_rcvtimeo_ms>-5</soc_rcvtimeo_ms>\r\n  <soc_sndtimeo_ms>1234</soc_sndtimeo_ms>\r\n",
         nullptr,
         [](const CfgFile&) {
             // The load passes the time-outs on to the socket code, so they are read back from
             // there.
             int32_t c = 0, r = 0, s = 0;
             SOCK_getTimeouts(&c, &r, &s);
             EXPECT_EQ(c, 10000);
             EXPECT_EQ(r, 60000);
             EXPECT_EQ(s, 1234);
             // The fallback applies only to the value in use. The block keeps -5, as the file had
             // it.
             EXPECT_EQ(g_cfg.soc_rcvtimeo_ms, -5);
         }},
        {"a background colour is parsed", "  <version>141</version>\r\n  <bg_color>#FF0000</bg_color>\r\n",
         nullptr,
         [](const CfgFile&) {
             EXPECT_STREQ(g_cfg.bg_color, "#FF0000");
             // Red sits in the lowest byte, so #FF0000 gives 0x0000FF = 255.
             EXPECT_EQ(g_cfg.bg_color_value, 255);
         }},
        {"a background text that is no colour is cleared",
         "  <version>141</version>\r\n  <bg_color>dark blue</bg_color>\r\n", nullptr,
         [](const CfgFile&) {
             EXPECT_STREQ(g_cfg.bg_color, "");
             // -1 stands for "no colour", which no parsed colour can equal.
             EXPECT_EQ(g_cfg.bg_color_value, -1);
         }},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from scratch; the load keeps some live values, so ktp_pass or set_width
        // from one case could otherwise reach the next.
        memset(&g_cfg, 0, sizeof g_cfg);
        CFG_setDefaults();
        if (c.before)
            c.before();
        write(CFG_FILE_NAME, configFile(c.elements));
        ASSERT_EQ(CFG_load(), 1);
        c.check(*this);
    }
}

TEST_F(CfgFile, MissingFileLoadsTheDefaults)
{
    g_cfg.kiosk = 9;
    // A missing file gives 0 and is not created; the live kiosk of 9 still goes back to the
    // default 5.
    EXPECT_EQ(CFG_load(), 0);
    EXPECT_EQ(g_cfg.kiosk, 5);
    EXPECT_FALSE(exists(CFG_FILE_NAME));
}

TEST_F(CfgFile, CorruptFileIsReportedAndKept)
{
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"unmatched start tag", std::string(kDeclaration) + "\r\n<Corvlet>\r\n  <kiosk>0</kiosk>\r\n"},
        {"no root element", std::string(kDeclaration) + "\r\n<!--nothing else-->\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the message of the previous case, which is the same text and would hide a missing
        // report.
        ERR_testReset();
        // An older corrupt copy is already there, so setting the new one aside must replace it.
        write(CFG_CORRUPT_FILE_NAME, "an older copy");
        write(CFG_FILE_NAME, c.bytes);
        g_cfg.kiosk = 9;
        EXPECT_EQ(CFG_load(), 0);
        EXPECT_STREQ(ERR_lastMessage(), "Error: XML file \"DVK_Corvane.xml\" is corrupt (or not a XML file)!\n");
        // The first case has a readable kiosk of 0 before the error. Getting 5 shows that nothing
        // from a broken file is applied.
        EXPECT_EQ(g_cfg.kiosk, 5);
        EXPECT_FALSE(exists(CFG_FILE_NAME));
        // The rejected file is moved aside byte for byte, so the user's settings can still be
        // recovered by hand.
        EXPECT_EQ(read(CFG_CORRUPT_FILE_NAME), c.bytes);
    }
}

TEST_F(CfgFile, FailedSaveIsReportedAndLeavesNoTemporaryFile)
{
    // The target is a folder: the rename fails.
    ASSERT_EQ(mkdir(path(CFG_FILE_NAME).c_str(), 0700), 0);
    write(std::string(CFG_FILE_NAME) + "/inside", "x");
    EXPECT_EQ(CFG_save(), -1);
    // The temporary file could be written here, so this case covers the clean-up after a late
    // failure; the one below fails before there is anything to clean up.
    EXPECT_EQ(std::string(ERR_lastMessage()), "Failed to save config. file,\n \"" + path(CFG_FILE_NAME) + "\"\n");
    EXPECT_FALSE(exists(std::string(CFG_FILE_NAME) + ".tmp"));

    // The folder is missing: the create fails.
    std::string missing = dir_ + "/missing/";
    // This folder is given with its trailing slash and the fixture's without one; the messages
    // show a single slash before the file name in both cases.
    LF_setAppDir(missing.c_str());
    ERR_testReset();
    EXPECT_EQ(CFG_saveFile(), -1);
    EXPECT_EQ(std::string(ERR_lastMessage()), "Failed to save config. file,\n \"" + missing + CFG_FILE_NAME + "\"\n");
}

TEST_F(CfgFile, UtfSixteenLittleEndianFileLoads)
{
    std::u16string text = u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<Corvlet>\r\n"
                          u"  <version>141</version>\r\n  <start_page>Seite_\u00FC\u20AC.html</start_page>\r\n"
                          u"  <kiosk>3</kiosk>\r\n</Corvlet>\r\n";
    // The byte order mark comes first, then every unit with its low byte first: U+20AC becomes AC
    // 20.
    std::string bytes = "\xFF\xFE";
    for (char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    write(CFG_FILE_NAME, bytes);
    ASSERT_EQ(CFG_load(), 1);
    // Settings are held as UTF-8 whatever the file's encoding: U+00FC becomes C3 BC and U+20AC
    // becomes E2 82 AC.
    EXPECT_STREQ(g_cfg.start_page, "Seite_\xC3\xBC\xE2\x82\xAC.html");
    EXPECT_EQ(g_cfg.kiosk, 3);
}

TEST_F(CfgFile, PrintConfigLayoutMasksSecrets)
{
    STR_copyMax("test_log.txt", sizeof g_cfg.log_file, g_cfg.log_file);
    STR_copyMax("hunter2", sizeof g_cfg.ktp_pass, g_cfg.ktp_pass);
    STR_copyMax("SESSION=s3cr3t", sizeof g_cfg.cookie, g_cfg.cookie);
    // Logging is enabled only after the file name is set, so the output goes to the file that is
    // read below.
    LOG_setEnabled(1);
    CFG_printConfig();
    // The log must be closed before it is read, or the last lines might not be in the file yet.
    LOG_close();
    std::string log = read("test_log.txt");
    // The number of tabs depends on the key's length, so that all values start at column 24 with
    // tab stops of 8. "- kiosk" has 7 characters and needs three tabs, "- tmz_en" has 8 and needs
    // two; "- httpd_enabled" with 15 still needs two, "- mfc_http_cache" with 16 only one. The
    // keys were picked to sit on both sides of these limits.
    const char* expected[] = {
        "\nConfiguration File: \"DVK_Corvane.xml\"\n\n- version\t\t: \"0\"\n",
        "- kiosk\t\t\t: \"5\"\n",                   // 5 characters
        "- tmz_en\t\t: \"0\"\n",                    // 6
        "- httpd_enabled\t\t: \"0\"\n",             // 13
        "- mfc_http_cache\t: \"1\"\n",              // 14
        "- ktp_pass\t\t: \"***\"\n",
        "- cookie\t\t: \"***\"\n",
        "- srv_code_page_file\t: \"\"\n\n",
    };
    for (const char* line : expected)
        EXPECT_NE(log.find(line), std::string::npos) << line;
    // Searches the whole log, so a secret must not slip out on any other line either.
    EXPECT_EQ(log.find("hunter2"), std::string::npos);
    EXPECT_EQ(log.find("s3cr3t"), std::string::npos);
}

TEST_F(CfgFile, ProfileLoads)
{
    EXPECT_EQ(CFG_loadProfile(), nullptr) << "missing";

    write(CFG_PROFILE_FILE_NAME, std::string(kDeclaration) + "\r\n<Profile>\r\n  <version>3</version>\r\n"
                                     "  <background_teq>bg&amp;1.teq</background_teq>\r\n  <wnd_x>10</wnd_x>\r\n"
                                     "  <wnd_y>20</wnd_y>\r\n  <wnd_w>300</wnd_w>\r\n  <wnd_h>200</wnd_h>\r\n"
                                     "  <width>800</width>\r\n</Profile>\r\n");
    XmlDocument* document = CFG_loadProfile();
    ASSERT_NE(document, nullptr);
    // Applying the table writes only rows whose element is present, so height, missing from the
    // file, shows this 0 afterwards.
    memset(&g_profile, 0, sizeof g_profile);
    // The result counts the rows that were found: version, background_teq, the four wnd values and
    // width make 7.
    EXPECT_EQ(CFG_applyTable(CFG_PROFILE_ROW_COUNT, CFG_profileTable(), document), 7);
    // The caller owns the document. It is deleted before the checks, so the profile's text must
    // not point into it.
    XML_deleteDocument(document);
    EXPECT_EQ(g_profile.version, 3);
    EXPECT_STREQ(g_profile.background_teq, "bg&1.teq");
    EXPECT_EQ(g_profile.wnd_x, 10);
    EXPECT_EQ(g_profile.wnd_y, 20);
    EXPECT_EQ(g_profile.wnd_w, 300);
    EXPECT_EQ(g_profile.wnd_h, 200);
    EXPECT_EQ(g_profile.width, 800);
    EXPECT_EQ(g_profile.height, 0);

    // The end tag of the root is missing. This gives a null document like a missing file does, but
    // also an error message.
    write(CFG_PROFILE_FILE_NAME, std::string(kDeclaration) + "\r\n<Profile>\r\n  <version>3</version>\r\n");
    EXPECT_EQ(CFG_loadProfile(), nullptr) << "corrupt";
    EXPECT_STREQ(ERR_lastMessage(), "Error: XML file \"CV_Profile.xml\" is corrupt (or not a XML file)!\n");
}

// Loads on one thread, saves and text reads on another: a reader never sees the defaults that a
// load starts from, and every save leaves a complete file.
TEST_F(CfgFile, LoadSwapsTheBlockInUnderTheMutex)
{
    // Differs from the default page, which is how a reader would notice the defaults showing
    // through during a load.
    STR_copyMax("pages/main.html", sizeof g_cfg.start_page, g_cfg.start_page);
    ASSERT_EQ(CFG_save(), 1);
    const std::string good = read(CFG_FILE_NAME);

    std::atomic<bool> done{false};
    std::atomic<int> wrongReads{0};
    std::thread other([&] {
        char text[sizeof g_cfg.start_page];
        for (int i = 0; i < 100; ++i) {
            // Goes through CFG_copyText because the other thread may be swapping the block at this
            // moment; a direct read of the array could see a mix of old and new.
            CFG_copyText(g_cfg.start_page, text, sizeof text);
            if (strcmp(text, "pages/main.html") != 0)
                wrongReads++;
            // A save that catches a half-loaded block would write wrong settings, which the next
            // load would then bring in. Failed saves are counted together with wrong reads.
            if (CFG_save() != 1)
                wrongReads++;
        }
        // Keeps reading until the last load has finished, in case the 100 rounds above end first.
        while (!done.load()) {
            CFG_copyText(g_cfg.start_page, text, sizeof text);
            if (strcmp(text, "pages/main.html") != 0)
                wrongReads++;
        }
    });
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(CFG_load(), 1);
    done = true;
    other.join();
    EXPECT_EQ(wrongReads.load(), 0);
    // After all the saves the file is still identical to the first one, so none of them wrote out
    // defaults.
    EXPECT_EQ(read(CFG_FILE_NAME), good);
}

} // namespace
