// The log file: on/off rules, stamps, header, size stop, reset, formats, and two writing threads.
#include "runtime/cfg_keys.h"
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

// A file that does not exist gives an empty string, which the cases without a log rely on.
std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces every time stamp "[dd.mm.yyyy hh:mm:ss]" by "[T]".
std::string maskStamps(const std::string& text)
{
    // A '0' in the shape matches any digit, and every other character must match itself.
    static const char kShape[] = "[00.00.0000 00:00:00]";
    const size_t n = sizeof kShape - 1;
    std::string out;
    for (size_t i = 0; i < text.size();) {
        // Checks that 21 characters are left before the loop below compares them, so it does not
        // read past the end.
        bool stamp = i + n <= text.size();
        for (size_t k = 0; stamp && k < n; ++k)
            stamp = kShape[k] == '0' ? (text[i + k] >= '0' && text[i + k] <= '9') : text[i + k] == kShape[k];
        if (stamp) {
            out += "[T]";
            i += n;
        } else {
            out += text[i++];
        }
    }
    return out;
}

// Sizes are compared first, because the unsigned subtraction would wrap for a text shorter than
// the ending.
bool endsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Counts matches that do not overlap. The part must not be empty, or the search would never move
// on.
int countOf(const std::string& text, const std::string& part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

// Gives each test a temporary application folder, a relative log name inside it, and logging
// switched on at level 1. TearDown resets and disables the log before the saved configuration and
// folder return.
class LogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/corvane-log-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        saved_ = g_cfg;
        savedAppDir_ = LF_appDir();
        LF_setAppDir(dir_.c_str());
        snprintf(g_cfg.log_file, sizeof g_cfg.log_file, "%s", "test_log.txt");
        g_cfg.debug_level = 1;
        LOG_testReset();
        LOG_setVerbose(0);
        LOG_setEnabled(1);
    }
    void TearDown() override
    {
        LOG_testReset();
        LOG_setEnabled(0);
        g_cfg = saved_;
        LF_setAppDir(savedAppDir_.c_str());
        std::string cmd = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    std::string logPath() const { return dir_ + "/test_log.txt"; }

    std::string dir_;
    std::string savedAppDir_;
    ConfigBlock saved_;
};

TEST_F(LogTest, OnlyWritesWhenEnabledWithLevelAndPath)
{
    struct Case {
        int enabled;
        int32_t level;
        const char* path;
        bool written;
    } cases[] = {
        {1, 1, "test_log.txt", true}, {1, 3, "test_log.txt", true}, {0, 1, "test_log.txt", false},
        {1, 0, "test_log.txt", false}, {1, 1, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.enabled) + "/" + std::to_string(c.level) + "/" + c.path);
        // Each row starts without a log file, so text from an earlier row cannot be found.
        unlink(logPath().c_str());
        LOG_testReset();
        LOG_setEnabled(c.enabled);
        g_cfg.debug_level = c.level;
        snprintf(g_cfg.log_file, sizeof g_cfg.log_file, "%s", c.path);
        EXPECT_EQ(LOG_isOn(), c.written ? 1 : 0);
        // A null argument means the text is written as it stands, with its "%s" left in.
        LOG_printStr(0, "plain %s text\n", nullptr);
        LOG_printInt(0, "value %d\n", 42);
        // The file is read through a second stream while the log may still be open, so buffered
        // text has to be written out first.
        LOG_flush();
        std::string text = readAll(logPath());
        // One comparison covers both directions: the two lines must be there exactly when the row
        // says so.
        EXPECT_EQ(text.find("plain %s text\nvalue 42\n") != std::string::npos, c.written) << text;
    }
}

TEST_F(LogTest, HeaderAndStampedLines)
{
    LOG_printStr(1, "first %s\n", "message");
    LOG_close();
    std::string text = maskStamps(readAll(logPath()));
    // A search with rfind at position 0 tests the beginning only. The text stops before the
    // system's name, which depends on the machine.
    EXPECT_EQ(text.rfind("[T]\n \nStart Corvane (KLXP)...\n\nVersion        1.6.30.147.5\nOS Name        ", 0), 0u)
        << text;
    EXPECT_NE(text.find("\nOS Version     "), std::string::npos);
    // The screen facts come from the graphics port; the line is written in three pieces.
    size_t screen = text.find("\nScreen         ");
    ASSERT_NE(screen, std::string::npos);
    EXPECT_NE(text.find(" x ", screen), std::string::npos);
    EXPECT_TRUE(endsWith(text, " bpp\nConfig File V. 141\n[T]\n first message\n")) << text;
    // One stamp belongs to the header and one to the message, so the header was written once.
    EXPECT_EQ(countOf(text, "[T]"), 2);
}

TEST_F(LogTest, StopsOnThe30thWriteOnceLargerThanOneMebibyte)
{
    {
        // 0x100001 bytes is one more than a mebibyte. The inner block closes the stream before the
        // first log call.
        std::ofstream big(logPath(), std::ios::binary);
        big << std::string(0x100001, 'x');
    }
    g_cfg.debug_level = 2;
    // Writes 29 lines, and although the file is already too large, logging stays on until the next
    // one.
    for (int i = 1; i < 30; ++i)
        LOG_printStr(0, "line\n", nullptr);
    EXPECT_EQ(g_cfg.debug_level, 2);
    LOG_printStr(0, "line\n", nullptr);
    // The stop works by setting the level to 0, which also turns LOG_isOn off. TearDown restores
    // the level for later tests.
    EXPECT_EQ(g_cfg.debug_level, 0);
    EXPECT_EQ(LOG_isOn(), 0);
    std::string text = readAll(logPath());
    // The 30th line itself is still written, and the stop notice with the former level follows it.
    EXPECT_TRUE(endsWith(maskStamps(text), "line\n[T]\n MAX FILE SIZE REACHED FOR debug_level (2)!\nSTOP LOGGER!\n<EOF>"));
    size_t size = text.size();
    LOG_printStr(1, "after the stop\n", nullptr);
    LOG_printInt(1, "%d\n", 1);
    EXPECT_EQ(readAll(logPath()).size(), size);
}

TEST_F(LogTest, SmallLogKeepsLogging)
{
    g_cfg.debug_level = 2;
    // 90 calls are three times the 30 writes that stop an oversized log, so repeated checks must
    // not stop a small one.
    for (int i = 0; i < 90; ++i)
        EXPECT_EQ(LOG_checkSize(), 0);
    EXPECT_EQ(g_cfg.debug_level, 2);
}

TEST_F(LogTest, ResetEmptiesTheLogToAByteOrderMarkAndHeader)
{
    {
        std::ofstream old(logPath(), std::ios::binary);
        old << "previous run\n";
    }
    LOG_resetFile();
    LOG_bye();
    std::string text = readAll(logPath());
    ASSERT_GE(text.size(), 3u);
    // The three bytes of the mark come first, directly followed by the bracket that opens the
    // header's stamp.
    EXPECT_EQ(text.substr(0, 4), "\xEF\xBB\xBF[");
    EXPECT_EQ(text.find("previous run"), std::string::npos);
    EXPECT_NE(text.find("Start Corvane (KLXP)"), std::string::npos);
    EXPECT_TRUE(endsWith(maskStamps(text), "[T]\n Bye.\n"));
    LOG_bye(); // closed already: nothing more
    EXPECT_EQ(readAll(logPath()), text);
}

// The length modifiers l and ll must not widen the value: -1 with %llu prints 4294967295, the
// 32-bit result. In "[%5.2lu]" the precision makes "03" of 3 and the width pads it to five places.
// A "%s" is left alone, as there is only a number to print.
TEST_F(LogTest, IntegerFormatsAre32Bit)
{
    struct Case {
        const char* format;
        int32_t value;
        const char* expected;
    } cases[] = {
        {"%d", -7, "-7"},        {"%lu", -1, "4294967295"}, {"%ld", -5, "-5"},
        {"%llu", -1, "4294967295"}, {"%x", -1, "ffffffff"},  {"[%5.2lu]", 3, "[   03]"},
        {"100%% %d", 5, "100% 5"}, {"%s no number", 1, "%s no number"}, {"none", 1, "none"},
    };
    for (const Case& c : cases) {
        char buffer[64];
        LOG_formatInt(buffer, sizeof buffer, c.format, c.value);
        EXPECT_STREQ(buffer, c.expected) << c.format;
    }
}

// A setting of 0 is shown as its default, 4096 KB for the RAM disk and Heap1 and 2048 KB for
// LRHeap, while the 100 KB set for Heap2 appears unchanged.
TEST_F(LogTest, HeapSizesUseDefaultsForZero)
{
    g_cfg.mem_ramdisk_kb = 0;
    g_cfg.mem_heap1_kb = 0;
    g_cfg.mem_heap2_kb = 100;
    g_cfg.mem_lrheap_kb = 0;
    LOG_heapSizes();
    LOG_close();
    std::string text = readAll(logPath());
    EXPECT_NE(text.find("Default Heap Sizes:\n RAM-Disk: 4096 KB\n Heap1   : 4096 KB\n"), std::string::npos);
    EXPECT_NE(text.find("Current Heap Sizes:\n RAM-Disk: 4096 KB\n Heap1   : 4096 KB\n Heap2   : 100 KB\n"),
              std::string::npos);
    EXPECT_NE(text.find(" LRHeap  : 2048 KB\n\n"), std::string::npos);
}

TEST_F(LogTest, VerboseCopiesToStandardOutput)
{
    LOG_setVerbose(1);
    testing::internal::CaptureStdout();
    LOG_printStr(0, "plain", nullptr);
    LOG_printStr(0, "[%s]", "arg");
    LOG_printInt(0, "<%d>", 3);
    std::string out = testing::internal::GetCapturedStdout();
    LOG_setVerbose(0);
    // The text without an argument gains a line feed on standard output, while the two formatted
    // ones follow each other without one.
    EXPECT_NE(out.find("plain\n[arg]<3>"), std::string::npos) << out;
}

// Both threads write the log while a third closes it: every line arrives whole and nothing writes
// through a closed file.
TEST_F(LogTest, ConcurrentWritesAndClosesKeepEveryLine)
{
    const int lines = 2000;
    auto writer = [] {
        // A line after a close has to reopen the file and append. Emptying it on reopening would
        // lose the lines already counted on.
        for (int i = 0; i < lines; ++i)
            LOG_printStr(0, "[[line %s]]\n", "x");
    };
    std::thread a(writer), b(writer);
    std::thread closer([] {
        for (int i = 0; i < 300; ++i)
            LOG_close();
    });
    a.join();
    b.join();
    closer.join();
    // Runs after all threads have joined, so the last buffered lines are in the file before it is
    // read.
    LOG_close();
    // Two writers with 2000 lines each must give 4000. A line torn apart by the other thread would
    // not match the full pattern and would lower the count.
    EXPECT_EQ(countOf(readAll(logPath()), "[[line x]]\n"), 2 * lines);
}

} // namespace
