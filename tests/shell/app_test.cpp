// The application: the command line, the start URL rule, the registry values with the window
// placement record, and "Open Log File...".
#include "shell/app.h"

#include "platform/os.h"
#include "platform/registry.h"
#include "runtime/cfg_keys.h"
#include "runtime/lf.h"
#include "runtime/log.h"
#include "shell/rt.h"
#include "shell/win.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// The configuration, the launcher and the log level are process-wide, so SetUp starts from
// defaults and a new temporary folder, and TearDown puts the shared state back for the next test.
class AppTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the six X's, so this must be a writable array and
        // not a pointer to a literal.
        char tmpl[] = "/tmp/corvane-app-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        // The trailing slash lets the tests append a file name directly, as in dir_ + "app".
        dir_ = std::string(tmpl) + "/";
        savedAppDir_ = LF_appDir();
        setenv("XDG_CONFIG_HOME", (dir_ + "config").c_str(), 1);
        // QSettings::setPath affects only QSettings objects created afterwards, so the redirection
        // has to come before the first registry call of a test.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QString::fromUtf8((dir_ + "config").c_str()));
        CFG_setDefaults();
        RT_testReset();
        // opened_ is static and outlives the fixture object, so targets recorded by an earlier
        // test would otherwise still be counted.
        opened_.clear();
        WIN_Launcher fake = {nullptr, fakeOpen};
        WIN_setLauncher(&fake);
    }
    void TearDown() override
    {
        WIN_setLauncher(nullptr);
        RT_testReset();
        LOG_setVerbose(0);
        LF_setAppDir(savedAppDir_.c_str());
        CFG_setDefaults();
        unsetenv("XDG_CONFIG_HOME");
        // The folder name comes from the template above and holds no quote character, so single
        // quotes are enough for the shell. The settings written under config go with it.
        std::string rm = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(0, std::system(rm.c_str()));
    }
    // Takes the place of the real launcher: it records the target and reports success with 1. It
    // is passed as a plain function pointer, hence static, and so is the list it fills.
    static int fakeOpen(const char* target)
    {
        opened_.push_back(target);
        return 1;
    }
    static AppCommandLine parse(const std::vector<const char*>& args)
    {
        // The parser gets an argument vector like that of main, with the program name first:
        // {"-v"} arrives as two entries. No null entry ends the vector, so the count is the only
        // limit.
        std::vector<const char*> argv = {"corvane"};
        argv.insert(argv.end(), args.begin(), args.end());
        AppCommandLine line;
        APP_parseCommandLine(static_cast<int>(argv.size()), argv.data(), &line);
        return line;
    }
    static std::vector<std::string> opened_;
    std::string dir_;
    std::string savedAppDir_;
};
std::vector<std::string> AppTest::opened_;

TEST_F(AppTest, CommandLineTable)
{
    struct Case {
        std::vector<const char*> args;
        int32_t port, instance, verbose, appDirGiven;
        const char* appDir;
        const char* document; // null: none
        int32_t unknown;
    };
    // An unknown flag is counted and does not take the next argument: after "-HTTPD_PORT" the "81"
    // becomes the document. The first document wins, so "b.html" in the "-dde" row is dropped.
    const Case cases[] = {
        {{"-httpd_port", "81", "-i", "2", "http://10.0.0.5/start.html"}, 81, 2, 0, 0, "", "http://10.0.0.5/start.html", 0},
        {{"-v"}, 0, 0, 1, 0, "", nullptr, 0},
        {{"-httpd_port", "0"}, 0, 0, 0, 0, "", nullptr, 0},   // 0 keeps the configured port
        {{"-httpd_port", "-5"}, 0, 0, 0, 0, "", nullptr, 1},  // "-5" is a flag, not a value
        {{"-i", "abc"}, 0, 0, 0, 0, "", nullptr, 0},          // text reads as 0
        {{"-appDir", "/srv/hmi", "x.html"}, 0, 0, 0, 1, "/srv/hmi", "x.html", 0},
        {{"/home/op/start.html"}, 0, 0, 0, 0, "", "/home/op/start.html", 0}, // a path, not a flag
        {{"-HTTPD_PORT", "81"}, 0, 0, 0, 0, "", "81", 1},     // flags match exactly
        {{"-dde", "a.html", "b.html"}, 0, 0, 0, 0, "", "a.html", 1},
        {{"192.168.0.10"}, 0, 0, 0, 0, "", "192.168.0.10", 0},
    };
    for (const Case& c : cases) {
        AppCommandLine line = parse(c.args);
        // The trace names only the first argument. Three rows begin with "-httpd_port", so the
        // compared values are needed to tell which of them failed.
        SCOPED_TRACE(c.args.empty() ? "" : c.args[0]);
        EXPECT_EQ(c.port, line.httpdPort);
        EXPECT_EQ(c.instance, line.instance);
        EXPECT_EQ(c.verbose, line.verbose);
        EXPECT_EQ(c.appDirGiven, line.appDirGiven);
        EXPECT_STREQ(c.appDir, line.appDir);
        EXPECT_EQ(c.document ? 1 : 0, line.hasDocument);
        EXPECT_STREQ(c.document ? c.document : "", line.document);
        EXPECT_EQ(c.unknown, line.unknownFlags);
    }
}

TEST_F(AppTest, StartUrlRule)
{
    struct Case {
        const char* document;
        const char* url; // "" when dropped
        int32_t promptAfter;
        int32_t marker;
    };
    const Case cases[] = {
        {"http://10.0.0.5/start.html", "http://10.0.0.5/start.html", 0, 1},
        {"192.168.0.10", "", 1, 0}, // a bare IP begins with a digit: ignored
        {nullptr, "", 1, 0},
    };
    for (const Case& c : cases) {
        // The first row ends with the marker at 1 and the second expects 0, so the rows must not
        // inherit state from each other.
        RT_testReset();
        CFG_setDefaults();
        // A start page that is not empty and a prompt set to 1 make changes visible: an accepted
        // URL must clear the prompt but leave the start page alone.
        std::snprintf(g_cfg.start_page, sizeof g_cfg.start_page, "%s", "Start.html");
        g_cfg.prompt_url = 1;
        std::vector<const char*> args;
        // A null document adds no argument, so the parser sees the program name alone.
        if (c.document)
            args.push_back(c.document);
        AppCommandLine line = parse(args);
        char url[APP_NAME_SIZE];
        APP_takeStartUrl(&line, url, sizeof url);
        EXPECT_STREQ(c.url, url);
        EXPECT_EQ(c.promptAfter, g_cfg.prompt_url);
        EXPECT_EQ(c.marker, RT_startUrlFromCommandLine());
        EXPECT_STREQ("Start.html", g_cfg.start_page); // RT_startEngine("") keeps it
    }
}

TEST_F(AppTest, FlagsAreApplied)
{
    AppCommandLine line = parse({"-httpd_port", "81", "-appDir", (dir_ + "app").c_str(), "-i", "3", "-v"});
    APP_applyCommandLine(&line);
    EXPECT_EQ(81, g_cfg.httpd_port);
    // The folder was given without a trailing slash and is read back with one.
    EXPECT_EQ(dir_ + "app/", LF_appDir());
    EXPECT_EQ(3, APP_instance());
    EXPECT_EQ(1, LOG_verbose());
    // Writing 80 by hand imitates what a load puts into the block. RT_loadConfiguration must then
    // bring back the 81 from the command line, so the flag outlasts the file.
    g_cfg.httpd_port = 80; // a configuration load
    RT_loadConfiguration();
    EXPECT_EQ(81, g_cfg.httpd_port);
}

TEST_F(AppTest, SettingsDefaultsAndRoundTrip)
{
    EXPECT_EQ(1, PR_getInt(PR_STATUS_BAR, PR_STATUS_BAR_DEFAULT));
    EXPECT_EQ(0, PR_getInt(PR_TOOL_BAR, PR_TOOL_BAR_DEFAULT));
    EXPECT_EQ(0, PR_getInt(PR_VIEW_MODE, PR_VIEW_MODE_DEFAULT));
    EXPECT_EQ(1, PR_getInt(PR_CWD_EN, PR_CWD_EN_DEFAULT));
    EXPECT_EQ(1, PR_setInt(PR_VIEW_MODE, 2));
    // The default passed here is 0, so a 2 can only come from the stored value.
    EXPECT_EQ(2, PR_getInt(PR_VIEW_MODE, 0));
    EXPECT_EQ(0, access((dir_ + "config/DVK/Corvane.conf").c_str(), R_OK)); // in the temporary folder
}

TEST_F(AppTest, PlacementRecordIsValidatedBothWays)
{
    // The record is eleven 32-bit fields, 44 bytes, and its first field holds that length. The
    // last four are the edges: left 100, top 50, right 900, bottom 650.
    const PR_WindowPlacement good = {44, 0, 1, -1, -1, -1, -1, 100, 50, 900, 650};
    PR_WindowPlacement read{};
    EXPECT_EQ(0, PR_readPlacement(0, &read)); // none yet
    EXPECT_EQ(1, PR_writePlacement(0, &good));
    ASSERT_EQ(1, PR_readPlacement(0, &read));
    EXPECT_EQ(0, std::memcmp(&good, &read, sizeof good));
    // The instance chooses the value: "WP" and "WP2" stay apart.
    EXPECT_EQ(0, PR_readPlacement(2, &read));
    PR_WindowPlacement second = good;
    second.left = 10;
    EXPECT_EQ(1, PR_writePlacement(2, &second));
    ASSERT_EQ(1, PR_readPlacement(2, &read));
    EXPECT_EQ(10, read.left);
    ASSERT_EQ(1, PR_readPlacement(0, &read));
    // Writing instance 2 must leave the record of instance 0 as it was: still 100, not 10.
    EXPECT_EQ(100, read.left);
    char name[8];
    PR_placementName(2, name, sizeof name);
    EXPECT_STREQ("WP2", name);

    // Unsound records are neither written nor read.
    struct Case {
        int field; // index of the 32-bit field changed
        int32_t value;
    };
    // Each row spoils one field of the good record: a length other than 44, a right edge equal to
    // the left (100), a bottom (40) above the top (50), then coordinates too far out in either
    // direction.
    const Case bad[] = {{0, 40}, {9, 100}, {10, 40}, {7, -40000}, {9, 32769}, {3, 40000}};
    for (const Case& c : bad) {
        PR_WindowPlacement p = good;
        reinterpret_cast<int32_t*>(&p)[c.field] = c.value;
        EXPECT_EQ(0, PR_isPlacementValid(&p)) << c.field;
        EXPECT_EQ(0, PR_writePlacement(3, &p));
        // Stored from outside anyway: read as none.
        uint8_t bytes[44];
        for (int i = 0; i < 11; i++) {
            // The fields are stored low byte first: 40000 is 0x9C40 and becomes 40 9C 00 00. The
            // unsigned cast lets negative values such as -40000 be shifted as plain bits.
            uint32_t v = static_cast<uint32_t>(reinterpret_cast<int32_t*>(&p)[i]);
            for (int b = 0; b < 4; b++)
                bytes[4 * i + b] = static_cast<uint8_t>(v >> (8 * b));
        }
        // PR_setBinary bypasses the check in PR_writePlacement, so the refusal below has to come
        // from the reading side.
        PR_setBinary("WP3", bytes, sizeof bytes);
        EXPECT_EQ(0, PR_readPlacement(3, &read)) << c.field;
    }
    // The first 40 bytes are those of the good record, so the missing last field is what must
    // cause the refusal.
    PR_setBinary("WP3", &good, 40); // a short record
    EXPECT_EQ(0, PR_readPlacement(3, &read));
}

TEST_F(AppTest, OpenLogFileNeedsLoggingAndAnExistingFile)
{
    LF_setAppDir(dir_.c_str());
    std::snprintf(g_cfg.log_file, sizeof g_cfg.log_file, "%s", "my log.txt");
    g_cfg.debug_level = 0;
    EXPECT_EQ(0, APP_canOpenLogFile());
    EXPECT_EQ(0, APP_openLogFile());
    g_cfg.debug_level = 1;
    // The answer is already 1 although the file does not exist yet: this check follows the
    // settings, and the file is looked for only when it is opened.
    EXPECT_EQ(1, APP_canOpenLogFile());
    EXPECT_EQ(0, APP_openLogFile()); // missing: a beep, no editor
    EXPECT_TRUE(opened_.empty());
    FILE* f = std::fopen((dir_ + "my log.txt").c_str(), "w");
    ASSERT_NE(nullptr, f);
    std::fclose(f);
    EXPECT_EQ(1, APP_openLogFile());
    ASSERT_EQ(1u, opened_.size());
    EXPECT_EQ(dir_ + "my log.txt", opened_[0]); // one argument, blanks and all
    // An empty name disables the command even though logging is on and the file from before still
    // exists.
    g_cfg.log_file[0] = '\0';
    EXPECT_EQ(0, APP_canOpenLogFile());
}

// A fatal end of the process (the start-up cannot go on) saves the log first: at debug_level 1
// its last lines are still in the buffer.
TEST_F(AppTest, AFatalExitSavesTheLogFirst)
{
    // In this style the child process starts the program anew and runs this test from SetUp, so it
    // gets a temporary folder of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child runs the test again from its start: the parent's folder is handed over by name.
    const char* handed = std::getenv("CORVANE_TEST_FATAL_DIR");
    // The name is copied into a string before setenv, which may invalidate the pointer that getenv
    // returned.
    const std::string folder = handed ? handed : dir_;
    setenv("CORVANE_TEST_FATAL_DIR", folder.c_str(), 1);
    // The child ends inside the statement and never reaches TearDown, so it removes its own folder
    // first and logs into the parent's. The hook must be set before POS_fatalExit. The empty
    // pattern accepts whatever is on the error output.
    EXPECT_EXIT(
        {
            if (folder != dir_)
                std::system(("rm -rf '" + dir_ + "'").c_str());
            LF_setAppDir(folder.c_str());
            g_cfg.debug_level = 1;
            LOG_setEnabled(1);
            LOG_resetFile();
            LOG_printStr(0, "the last words\n", nullptr);
            POS_setExitHook(APP_fatalExitHook);
            POS_fatalExit(3);
        },
        ::testing::ExitedWithCode(3), "");
    // Without this, a repeated run in the same process would take the old, deleted folder for one
    // handed over.
    unsetenv("CORVANE_TEST_FATAL_DIR");
    // The parent reads the file after the child has ended, so text left in the child's buffer
    // would be missing here.
    std::ifstream in(folder + "DVK_Corvane_Log.txt", std::ios::binary);
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(std::string::npos, log.find("Start Corvane (KLXP)..."));
    EXPECT_NE(std::string::npos, log.find("the last words\n"));
}

} // namespace
