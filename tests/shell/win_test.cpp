// Platform services: numbered names, folders and files, Basic credentials, the process starter's
// routing and argument split, the work-folder rule, the message box and the RAM-disk copy.
#include "shell/win.h"

#include "engine/values/val.h"

#include "engine/view/vm.h"
#include "runtime/cfg_keys.h"
#include "runtime/err.h"
#include "runtime/lf.h"
#include "runtime/ramdisk.h"
#include "shell/rt.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class WinTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/corvane-win-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = std::string(tmpl) + "/";
        CFG_setDefaults();
        g_cfg.debug_level = 0;
        spawned_.clear();
        opened_.clear();
        WIN_Launcher fake = {fakeSpawn, fakeOpen};
        WIN_setLauncher(&fake);
    }
    void TearDown() override
    {
        WIN_setLauncher(nullptr);
        RT_testReset();
        VM_setRunning(0);
        VM_view()->returnToStart = 0;
        CFG_setDefaults();
        std::string rm = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(0, std::system(rm.c_str()));
    }
    void touch(const std::string& name, const char* content = "x")
    {
        FILE* f = std::fopen((dir_ + name).c_str(), "wb");
        ASSERT_NE(nullptr, f);
        std::fputs(content, f);
        std::fclose(f);
    }
    void makeDir(const std::string& name) { ASSERT_EQ(0, mkdir((dir_ + name).c_str(), 0755)); }
    static std::string read(const std::string& path)
    {
        std::string out;
        FILE* f = std::fopen(path.c_str(), "rb");
        if (!f)
            return "<missing>";
        int c;
        while ((c = std::fgetc(f)) != EOF)
            out += static_cast<char>(c);
        std::fclose(f);
        return out;
    }

    static int fakeSpawn(const char* const* argv)
    {
        std::vector<std::string> v;
        for (int i = 0; argv[i]; i++)
            v.push_back(argv[i]);
        spawned_.push_back(v);
        return 1;
    }
    static int fakeOpen(const char* target)
    {
        opened_.push_back(target);
        return 1;
    }
    static std::vector<std::vector<std::string>> spawned_;
    static std::vector<std::string> opened_;
    std::string dir_;
};
std::vector<std::vector<std::string>> WinTest::spawned_;
std::vector<std::string> WinTest::opened_;

TEST_F(WinTest, NumberedNameTakesTheLargestNumberPlusOne)
{
    touch("Trd_3.csv");
    touch("Trd_12.csv");
    touch("trd_7.CSV");      // the pattern ignores case
    touch(".Trd_40.csv");    // hidden
    makeDir("Trd_50.csv");   // a folder
    touch("Trd_x.csv");      // no number: 0
    touch("Alr_99.csv");     // another pattern
    struct Case {
        std::string name;
        std::string expected;
    };
    const Case cases[] = {
        {"Trd_*.csv", "Trd_13.csv"},
        {"Evt_*.csv", "Evt_1.csv"},   // nothing matches
        {"Alr_*", "Alr_100"},
        {"plain.csv", "plain.csv"},   // no star: unchanged
    };
    for (const Case& c : cases) {
        char path[WIN_PATH_SIZE];
        std::snprintf(path, sizeof path, "%s%s", dir_.c_str(), c.name.c_str());
        int32_t n = WIN_nextNumberedName(path);
        EXPECT_EQ(dir_ + c.expected, path);
        EXPECT_EQ(static_cast<int32_t>(std::strlen(path)), n);
    }
    // A new path that would reach 260 characters: 0 and the name unchanged.
    char path[WIN_PATH_SIZE];
    std::string stem = dir_ + std::string(258 - dir_.size() - 1, 'a');
    std::snprintf(path, sizeof path, "%s*", stem.c_str());
    EXPECT_EQ(258, WIN_nextNumberedName(path)); // "...a1": 258 characters
    stem += 'a';
    touch(stem.substr(dir_.size()) + "9");
    std::snprintf(path, sizeof path, "%s*", stem.c_str());
    ASSERT_EQ(259u, std::strlen(path));
    EXPECT_EQ(0, WIN_nextNumberedName(path)); // "...a10" would be 260 characters
    EXPECT_EQ(stem + "*", path);
}

TEST_F(WinTest, FolderTreeAndFileForWrite)
{
    std::string nested = dir_ + "a\\b/c";
    EXPECT_EQ(0, WIN_createFolderTree(nested.c_str(), static_cast<int32_t>(nested.size())));
    struct stat st;
    EXPECT_EQ(0, stat((dir_ + "a/b/c").c_str(), &st));
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(0, WIN_createFolderTree(nested.c_str(), static_cast<int32_t>(nested.size()))); // exists
    EXPECT_NE(0, WIN_createFolderTree("C:\\x", 4));                                        // a drive

    // Missing folders are made on the retry.
    EXPECT_NE(0, WIN_createFileForWrite((dir_ + "new/deeper/out.csv").c_str()));
    EXPECT_EQ(0, stat((dir_ + "new/deeper/out.csv").c_str(), &st));
    // An existing file is kept as it is.
    touch("keep.txt", "content");
    EXPECT_NE(0, WIN_createFileForWrite((dir_ + "keep.txt").c_str()));
    EXPECT_EQ("content", read(dir_ + "keep.txt"));
    // A folder is refused.
    EXPECT_EQ(0, WIN_createFileForWrite((dir_ + "a").c_str()));
    // A read-only file is refused (the owner's write bit is honoured when not running as root).
    touch("ro.txt");
    chmod((dir_ + "ro.txt").c_str(), 0444);
    if (geteuid() != 0) {
        EXPECT_EQ(0, WIN_createFileForWrite((dir_ + "ro.txt").c_str()));
    }
}

TEST_F(WinTest, ListFilesSkipsHiddenFilesAndFolders)
{
    touch("b.csv");
    touch("A.CSV");
    touch(".hidden.csv");
    touch("c.txt");
    makeDir("d.csv");
    EXPECT_STREQ("A.CSV\nb.csv\n", WIN_listFiles(dir_.c_str(), "*.csv"));
    EXPECT_STREQ("A.CSV\nb.csv\nc.txt\n", WIN_listFiles(dir_.c_str(), "*.*"));
    EXPECT_STREQ("A.CSV\nb.csv\nc.txt\n", WIN_listFiles(dir_.c_str(), nullptr));
    EXPECT_STREQ("", WIN_listFiles((dir_ + "missing/").c_str(), "*"));
}

TEST_F(WinTest, CopyFolderFilesCopiesPlainFiles)
{
    makeDir("src");
    makeDir("src/sub");
    touch("src/one.html", "1");
    touch("src/two.png", "22");
    makeDir("dst");
    touch("dst/one.html", "old");
    EXPECT_EQ(2, WIN_copyFolderFiles((dir_ + "dst").c_str(), (dir_ + "src/").c_str()));
    EXPECT_EQ("1", read(dir_ + "dst/one.html"));
    EXPECT_EQ("22", read(dir_ + "dst/two.png"));
}

TEST_F(WinTest, BasicCredentials)
{
    struct Case {
        std::string user;
        std::string password;
        std::string header;
    };
    const Case cases[] = {
        {"user", "pass", "Basic dXNlcjpwYXNz"},
        {"", "", "Basic Og=="},
        // Windows-1252 bytes: u-umlaut is FC, the euro sign 80.
        {"J\xC3\xBCrgen", "\xE2\x82\xAC", "Basic SvxyZ2VuOoA="},
        // Combined length 88 (+2 = 90 bytes, 120 characters) still fits; 89 and 90 do not.
        {std::string(44, 'u'), std::string(44, 'p'), "Basic "},
        {std::string(45, 'u'), std::string(44, 'p'), ""},
        {std::string(45, 'u'), std::string(45, 'p'), ""},
    };
    for (const Case& c : cases) {
        WIN_setBasicAuth(c.password.c_str(), c.user.c_str(), 0);
        std::string header = WIN_basicAuthHeader(0);
        if (c.header == "Basic ") {
            EXPECT_EQ(0u, header.rfind("Basic ", 0));
            EXPECT_EQ(6u + 120u, header.size());
        } else {
            EXPECT_EQ(c.header, header) << c.user;
        }
    }
    // User and password are kept as UTF-8 in 40 bytes (cut on a character boundary).
    WIN_setBasicAuth("secret", std::string(38, 'u').append("\xC3\xBC").c_str(), 1);
    EXPECT_EQ(std::string(38, 'u'), WIN_basicAuthUser(1));
    EXPECT_STREQ("secret", WIN_basicAuthPassword(1));
    // The proxy and server sets stay apart.
    EXPECT_EQ("", std::string(WIN_basicAuthHeader(0)));
    EXPECT_EQ(std::string(39, 'u'), WIN_basicAuthUser(0));
}

TEST_F(WinTest, ArgumentSplitGroupsQuotes)
{
    struct Case {
        const char* parameters;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"", {}},
        {"a b", {"a", "b"}},
        {"  a   b  ", {"a", "b"}},
        {"\"two words\" x", {"two words", "x"}},
        {"pre\"fix mid\"post", {"prefix midpost"}},
        {"; rm -rf /", {";", "rm", "-rf", "/"}},
    };
    for (const Case& c : cases) {
        char storage[WIN_PATH_SIZE];
        const char* argv[16];
        argv[0] = "prog";
        int n = WIN_splitArguments(c.parameters, storage, sizeof storage, argv, 1, 16);
        ASSERT_EQ(static_cast<int>(c.expected.size()) + 1, n) << c.parameters;
        for (size_t i = 0; i < c.expected.size(); i++)
            EXPECT_EQ(c.expected[i], argv[i + 1]);
        EXPECT_EQ(nullptr, argv[n]);
    }
    char storage[8];
    const char* argv[16];
    EXPECT_EQ(-1, WIN_splitArguments("much too long", storage, sizeof storage, argv, 1, 16));
}

TEST_F(WinTest, ProcessStarterRoutesByKind)
{
    std::string script = dir_ + "tool.sh";
    touch("tool.sh", "#!/bin/sh\n");
    chmod(script.c_str(), 0755);
    touch("report.pdf");

    EXPECT_EQ(1, WIN_startProcess((script + " -a \"b c\"").c_str()));
    ASSERT_EQ(1u, spawned_.size());
    EXPECT_EQ((std::vector<std::string>{script, "-a", "b c"}), spawned_[0]);

    // '\' becomes '/': "\bin\sh" is the executable /bin/sh; a leading '/' is kept.
    EXPECT_EQ(1, WIN_startProcess("\\bin\\sh -c true"));
    EXPECT_EQ((std::vector<std::string>{"/bin/sh", "-c", "true"}), spawned_.at(1));
    // A name found on PATH.
    EXPECT_EQ(1, WIN_startProcess("sh"));
    EXPECT_EQ((std::vector<std::string>{"sh"}), spawned_.at(2));

    // Anything else goes to the desktop handler as one argument.
    EXPECT_EQ(1, WIN_startProcess((dir_ + "report.pdf ignored").c_str()));
    EXPECT_EQ(1, WIN_startProcess("http://10.0.0.1/help.html"));
    ASSERT_EQ(2u, opened_.size());
    EXPECT_EQ(dir_ + "report.pdf", opened_[0]);
    EXPECT_EQ("http://10.0.0.1/help.html", opened_[1]);

    // A drive-letter name does not open.
    EXPECT_EQ(0, WIN_startProcess("C:\\Windows\\notepad.exe"));
    EXPECT_EQ(3u, spawned_.size());
    EXPECT_EQ(2u, opened_.size());

    // WIN_openUrl never runs a program and knows no special words.
    EXPECT_EQ(1, WIN_openUrl("killme"));
    EXPECT_EQ("killme", opened_.back());
    EXPECT_EQ(0, RT_isExitRequested());
}

TEST_F(WinTest, SpecialCommands)
{
    // rebootme: nothing with a command-line URL; otherwise back to the start page.
    RT_setStartUrlFromCommandLine(1);
    EXPECT_EQ(0, WIN_startProcess("rebootme"));
    EXPECT_EQ(0, VM_view()->returnToStart);
    RT_setStartUrlFromCommandLine(0);
    g_cfg.prompt_url = 0;
    EXPECT_EQ(1, WIN_startProcess("rebootme"));
    EXPECT_EQ(1, VM_view()->returnToStart);
    // Only the exact words are special.
    EXPECT_EQ(1, WIN_startProcess("killme now")); // no program of that name: the desktop's handler
    EXPECT_EQ("killme", opened_.at(0));
    EXPECT_EQ(0, RT_isExitRequested());
    EXPECT_EQ(1, WIN_startProcess("killme"));
    EXPECT_EQ(1, RT_isExitRequested());
    EXPECT_EQ(0, VM_isRunning());
    EXPECT_TRUE(spawned_.empty());
}

TEST_F(WinTest, ExeNamesMatchWithoutCaseAndExe)
{
    EXPECT_EQ(1, WIN_matchExeName("gedit", "gedit"));
    EXPECT_EQ(1, WIN_matchExeName("gedit", "GEdit.exe"));
    EXPECT_EQ(1, WIN_matchExeName("notepad.exe", "NOTEPAD.EXE"));
    EXPECT_EQ(0, WIN_matchExeName("gedit2", "gedit.exe"));
    EXPECT_EQ(0, WIN_matchExeName("", "x"));
    char base[WIN_PATH_SIZE];
    EXPECT_GT(WIN_processBaseName(static_cast<int32_t>(getpid()), base, sizeof base), 0);
    EXPECT_STREQ("shell_tests", base);
    // Headless: no window list, so nothing is found and nothing breaks.
    EXPECT_EQ(0, WIN_bringExeToTop("shell_tests"));
    EXPECT_EQ(0, WIN_bringWindowToTop("Corvane"));
}

TEST_F(WinTest, WorkFolderRule)
{
    EXPECT_EQ(1, WIN_isUsableWorkDir(dir_.c_str()));
    EXPECT_EQ(0, WIN_isUsableWorkDir("/usr/share/corvane/"));
    EXPECT_EQ(0, WIN_isUsableWorkDir("/opt/corvane/"));
    setenv("XDG_DATA_HOME", (dir_ + "data").c_str(), 1);
    char buffer[WIN_PATH_SIZE];

    // A usable folder is kept.
    EXPECT_EQ(static_cast<int>(dir_.size()), WIN_chooseWorkDir(dir_.c_str(), 1, buffer, sizeof buffer));
    EXPECT_EQ(dir_, buffer);

    // Another one is replaced by the per-user folder, seeded with the configuration folder (names
    // compared without case).
    makeDir("prog");
    makeDir("prog/CV_Config");
    touch("prog/CV_Config/CV_CONFIG.html", "page");
    touch("prog/CV_Config/logo.png", "png");
    std::string user = dir_ + "data/DVK/Corvane/";
    WIN_chooseWorkDir((dir_ + "prog/").c_str(), 0, buffer, sizeof buffer);
    EXPECT_EQ(user, buffer);
    EXPECT_EQ("page", read(user + "cv_config/CV_CONFIG.html"));
    EXPECT_EQ("png", read(user + "cv_config/logo.png"));

    // With a start page in the per-user folder nothing is seeded again.
    touch("prog/CV_Config/new.png", "n");
    touch("data/DVK/Corvane/START.HTML");
    WIN_chooseWorkDir((dir_ + "prog/").c_str(), 0, buffer, sizeof buffer);
    EXPECT_EQ("<missing>", read(user + "cv_config/new.png"));

    // WIN_getWorkDir ends in '/'.
    ASSERT_GT(WIN_getWorkDir(buffer, sizeof buffer), 0);
    EXPECT_EQ('/', buffer[std::strlen(buffer) - 1]);
    unsetenv("XDG_DATA_HOME");
}

TEST_F(WinTest, MessageBoxKindsAndPlace)
{
    ERR_clear();
    VAL_setErrorWord(0);
    WIN_showMessageBox("valve", 1, "Open %s?");
    EXPECT_EQ(0, VAL_errorWord()); // a box, not an error
    WIN_showMessageBox("Pump 3 %s", 2, "Fault: %s\n"); // kind 2: an error report, the text an argument
    EXPECT_NE(nullptr, std::strstr(ERR_lastMessage(), "Fault: Pump 3 %s"));
    EXPECT_EQ(1, VAL_errorWord());
    VAL_setErrorWord(0);
    WIN_showMessageBox("valve", 0x81, "Open %s?");
    EXPECT_STREQ("Open valve?", WIN_messageBoxText());
    EXPECT_EQ(0x81, WIN_messageBoxFlags());
    std::string longText(900, 'x');
    WIN_showMessageBox(longText.c_str(), 0, "Open %s?");
    EXPECT_STREQ("Open %s?", WIN_messageBoxText()); // too long together: the format alone

    struct Case {
        int32_t pageW, pageH, screenW, screenH, offX, offY;
        int16_t x, y;
    };
    const Case cases[] = {
        {800, 600, 1024, 768, 50, 60, 240, 250}, {320, 100, 1024, 768, 0, 0, 1, 0},
        {200, 50, 1024, 768, 0, 0, 1, 0},        {2000, 600, 1024, 768, 50, 60, 890, 250},
        {800, 1600, 1024, 768, 50, 60, 240, 810},
    };
    for (const Case& c : cases) {
        int16_t x = 0, y = 0;
        WIN_messageBoxPlace(c.pageW, c.pageH, c.screenW, c.screenH, c.offX, c.offY, &x, &y);
        EXPECT_EQ(c.x, x) << c.pageW;
        EXPECT_EQ(c.y, y) << c.pageH;
    }
}

TEST_F(WinTest, CopyIntoTheRamDisk)
{
    std::string saved = LF_appDir();
    LF_setAppDir(dir_.c_str());
    RA_testReset();
    std::string content(700, 'q');
    touch("page.teq", content.c_str());
    EXPECT_EQ(1, WIN_copyLocalFileToRamdisk("page.teq", "page.teq"));
    int h = RA_open("page.teq", "rb");
    ASSERT_GE(h, 16);
    EXPECT_EQ(700, RA_getSize(h));
    RA_close(h);
    EXPECT_EQ(1, WIN_copyLocalFileToRamdisk("page.teq", nullptr)); // only opened
    EXPECT_EQ(0, WIN_copyLocalFileToRamdisk("missing.teq", "missing.teq"));
    EXPECT_EQ(0, WIN_copyLocalFileToRamdisk("page.teq", "")); // the RAM side cannot be opened
    RA_testReset();
    LF_setAppDir(saved.c_str());
}

} // namespace
