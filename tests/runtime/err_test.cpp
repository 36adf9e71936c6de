// Error reports: the 800-character rules, the pending collection and the MSGBOX_NR conditions.
#include "engine/values/co.h"
#include "engine/view/vm.h"
#include "runtime/cfg_keys.h"
#include "runtime/err.h"
#include "runtime/lf.h"
#include "runtime/log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// The reports, the log, the configuration and the view are global state. Each test therefore gets
// its own log directory, cleared collections and known settings, and the configuration and
// application directory are put back afterwards.
class ErrTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A writable array, because mkdtemp replaces the six X characters in place.
        char pattern[] = "/tmp/corvane-err-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // The configuration and the directory are saved before the lines below change them;
        // TearDown relies on these copies.
        saved_ = g_cfg;
        savedAppDir_ = LF_appDir();
        LF_setAppDir(dir_.c_str());
        snprintf(g_cfg.log_file, sizeof g_cfg.log_file, "%s", "err_log.txt");
        g_cfg.debug_level = 1;
        g_cfg.warn_btn.enable = 1;
        g_cfg.show_selection = 0;
        LOG_testReset();
        LOG_setEnabled(1);
        ERR_testReset();
        // Without a message box nothing is collected, so most tests need this. The two view fields
        // below are cleared because either can make ERR_pendingCount answer 0.
        ERR_setMessageBoxAvailable(1);
        VM_view()->DLG_nObjects = 0;
        VM_view()->warnDisplayTime = 0;
    }
    void TearDown() override
    {
        ERR_testReset();
        LOG_testReset();
        LOG_setEnabled(0);
        g_cfg = saved_;
        LF_setAppDir(savedAppDir_.c_str());
        std::string cmd = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    // Flushes first, so entries still held by the logger reach the file before it is read. A file
    // that does not exist reads as an empty string, which the level zero test accepts.
    std::string logText()
    {
        LOG_flush();
        std::ifstream in(dir_ + "/err_log.txt", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::string dir_;
    std::string savedAppDir_;
    ConfigBlock saved_;
};

TEST_F(ErrTest, PrintfCodesAndTooLongTexts)
{
    const std::string arg790(790, 'a');
    const std::string arg800(800, 'a');
    const std::string format795(795, 'f');
    const std::string format800(800, 'f');
    struct Case {
        int code;
        std::string format;
        const char* argument;
        // Code 0 and -99990 add no prefix, other codes do, -1 included. Without an argument a %s
        // stays as it is. The limit counts the whole text: "Error 5: ", the brackets and 790
        // characters make 801, too long, so the argument is dropped.
        std::string expected;
    } cases[] = {
        {2001, "Undefined PPO !", nullptr, "Error 2001: Undefined PPO !"},
        {0, "plain %s kept", nullptr, "plain %s kept"},
        {-99990, "File not found: %s\n", "a.teq", "File not found: a.teq\n"},
        {-1, "x%sy", "", "Error -1: xy"},
        // Argument too long: the format as it stands.
        {5, "<%s>", arg790.c_str(), "Error 5: <%s>"},
        {0, "<%s>", arg800.c_str(), "<%s>"},
        // Format too long for the prefix: the prefix alone.
        {7, format795, nullptr, "Error 7: "},
        {0, format795, nullptr, format795},
        {0, format800, nullptr, "General error or message too long!"},
        {0, "", nullptr, "General error or message too long!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.substr(0, 40));
        ERR_printf(c.code, c.format.c_str(), c.argument);
        EXPECT_EQ(ERR_lastMessage(), c.expected);
        // The log grows from case to case, so the text is searched for and not compared with the
        // whole file. Each report stands on its own line after a header that ends in a bracket.
        EXPECT_NE(logText().find("]\n " + c.expected), std::string::npos);
    }
}

TEST_F(ErrTest, PrintIntRules)
{
    // The limit applies to the format itself, even with no conversion in it: 783 characters pass
    // and 784 are refused. The %lu case expects -1 as an unsigned 32-bit number, also where long
    // has 64 bits.
    const std::string format784(784, 'f');
    const std::string format783(783, 'f');
    struct Case {
        const char* format;
        int32_t value;
        std::string expected;
    } cases[] = {
        {"Maximum number of objects (%d) reached !", 10000, "Maximum number of objects (10000) reached !"},
        {"size: %lu\n", -1, "size: 4294967295\n"},
        {format783.c_str(), 1, format783},
        {format784.c_str(), 1, "General error or message too long!"},
        {"", 1, "General error or message too long!"},
        {nullptr, 1, "General error or message too long!"},
    };
    for (const Case& c : cases) {
        ERR_printInt(c.format, c.value);
        EXPECT_EQ(ERR_lastMessage(), c.expected);
    }
}

TEST_F(ErrTest, PendingTextIsCutAt796WithDots)
{
    // Four reports of 300 characters: two fit, the third is cut after 196 to reach 796, and the
    // dots make 799. The fourth finds no room and is neither added nor counted, so the count stays
    // at 3.
    for (char c : std::string("abcd"))
        ERR_printf(0, std::string(300, c).c_str(), nullptr);
    std::string expected = std::string(300, 'a') + std::string(300, 'b') + std::string(196, 'c') + "...";
    EXPECT_EQ(ERR_pendingText(), expected);
    EXPECT_EQ(ERR_collectedCount(), 3);
    EXPECT_EQ(ERR_pendingCount(), 3);
}

TEST_F(ErrTest, CollectionNeedsMessageBoxAndNoSuppression)
{
    ERR_setMessageBoxAvailable(0);
    ERR_show("hidden");
    EXPECT_EQ(ERR_collectedCount(), 0);
    ERR_setMessageBoxAvailable(1);

    // If this went below 0, the suppress that follows would only bring the counter back to 0 and
    // "quiet" would be collected.
    ERR_unsuppress(); // never below 0
    ERR_suppress();
    ERR_printf(0, "quiet", nullptr);
    EXPECT_EQ(ERR_collectedCount(), 0);
    EXPECT_NE(logText().find("quiet"), std::string::npos); // still logged
    ERR_unsuppress();
    ERR_show("shown");
    EXPECT_STREQ(ERR_pendingText(), "shown");
    EXPECT_EQ(ERR_collectedCount(), 1);
}

TEST_F(ErrTest, LevelZeroWritesNothingButStillCollects)
{
    // Logging and collecting are separate: level 0 stops the file output, but the user can still
    // be shown the report.
    g_cfg.debug_level = 0;
    ERR_printf(2001, "Undefined PPO !", nullptr);
    EXPECT_EQ(ERR_collectedCount(), 1);
    EXPECT_EQ(logText(), "");
}

TEST_F(ErrTest, PendingCountConditions)
{
    struct Case {
        int32_t warnEnable;
        int available;
        int16_t dialogObjects;
        int32_t warnSeconds;
        uint32_t sinceLastMs;
        // Either both reports count or none. A disabled warning button or open dialog objects give
        // 0. A display time of 5 seconds still counts at 5000 ms and no longer at 5001, while 0 or
        // a negative time sets no limit.
        int expected;
    } cases[] = {
        {1, 1, 0, 0, 999999, 2}, {0, 1, 0, 0, 0, 0},     {1, 1, 7, 0, 0, 0},
        {1, 1, 0, 5, 5000, 2},   {1, 1, 0, 5, 5001, 0},  {1, 1, 0, -3, 999999, 2},
    };
    for (const Case& c : cases) {
        g_cfg.warn_btn.enable = c.warnEnable;
        VM_view()->DLG_nObjects = c.dialogObjects;
        VM_view()->warnDisplayTime = c.warnSeconds;
        // Each case starts with an empty collection and two new reports; ERR_advance then moves
        // the time since the last one without a real wait.
        ERR_clear();
        ERR_show("one");
        ERR_show("two");
        ERR_advance(c.sinceLastMs);
        EXPECT_EQ(ERR_pendingCount(), c.expected) << c.warnEnable << c.dialogObjects << " " << c.warnSeconds;
    }
    // The last case left two reports that count, so the 0 comes from the missing message box
    // alone.
    ERR_setMessageBoxAvailable(0);
    EXPECT_EQ(ERR_pendingCount(), 0);
}

TEST_F(ErrTest, ClearForgetsTextsAndResetsErrorType)
{
    CO_resetAll();
    // Set to 1 beforehand, so the "0" read back below must have been written by ERR_clear.
    CO_writeValue("CV_ERRORTYPE", "1");
    // 900 characters go past the limit of the collection, so the report after the clear also shows
    // that the used room was given back.
    ERR_show(std::string(900, 'x').c_str());
    ERR_clear();
    EXPECT_EQ(ERR_collectedCount(), 0);
    EXPECT_STREQ(ERR_pendingText(), "");
    char value[CO_VALUE_SIZE];
    ASSERT_EQ(CO_readValue("CV_ERRORTYPE", value), 1);
    EXPECT_STREQ(value, "0");
    // After a clear the next report finds room again.
    ERR_show("next");
    EXPECT_STREQ(ERR_pendingText(), "next");
}

TEST_F(ErrTest, ReportsFromTwoThreadsAreCollectedWhole)
{
    // Both threads report texts of one repeated letter, so a text broken up by the other thread
    // would show as a mixed group of three.
    auto reporter = [](char c) {
        for (int i = 0; i < 100; ++i)
            ERR_printf(0, std::string(3, c).c_str(), nullptr);
    };
    std::thread a(reporter, 'a'), b(reporter, 'b');
    a.join();
    b.join();
    // Read only after both joins, when no thread can still change the collected text.
    std::string text = ERR_pendingText();
    // 2 * 100 * 3 = 600 characters, below the 796 at which texts are cut, so each report must be
    // there in full. The order between the threads is left open.
    EXPECT_EQ(text.size(), 600u);
    for (size_t i = 0; i < text.size(); i += 3)
        EXPECT_TRUE(text.compare(i, 3, "aaa") == 0 || text.compare(i, 3, "bbb") == 0) << i;
    EXPECT_EQ(ERR_collectedCount(), 200);
}

} // namespace
