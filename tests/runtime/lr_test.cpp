// Language resources: the split rules of a line, duplicate keys, the language symbol by path,
// a missing file, long lines and decoded text.
#include "runtime/cfg_keys.h"
#include "runtime/cp.h"
#include "runtime/err.h"
#include "runtime/fs.h"
#include "runtime/log.h"
#include "runtime/lr.h"
#include "runtime/mem.h"
#include "runtime/ramdisk.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class LrTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ = g_cfg;
        g_cfg.debug_level = 0;
        g_cfg.mem_ramdisk_kb = 1024;
        g_cfg.mem_lrheap_kb = 1024;
        LOG_setEnabled(0);
        ERR_testReset();
        FS_testReset();
        RA_testReset();
        MU_testDropArenas();
        CP_initCp1252Table();
    }
    void TearDown() override
    {
        RA_testReset();
        FS_testReset();
        MU_testDropArenas();
        ERR_testReset();
        g_cfg = saved_;
    }
    static void put(const char* name, const std::string& content)
    {
        int h = RA_open(name, "w");
        ASSERT_GE(h, RA_HANDLE_BASE);
        ASSERT_EQ(RA_write(h, content.data(), static_cast<int32_t>(content.size())),
                  static_cast<int32_t>(content.size()));
        RA_close(h);
    }
    static std::string text(const char* key)
    {
        const char* t = LR_findText(key);
        return t ? t : "<none>";
    }
    ConfigBlock saved_;
};

TEST_F(LrTest, SplitRulesOfALine)
{
    put("lang.csv", "two;semi;colons\r\n"
                    "only,comma\n"
                    "tab\tbefore;semicolon\n"
                    "tab\tonly\n"
                    "no separator here\n"
                    ";empty key\n"
                    "\n"
                    "last;without line feed");
    ASSERT_EQ(LR_loadCsv("lang.csv"), 0);
    struct Case {
        const char* key;
        const char* expected;
    };
    const Case cases[] = {
        {"two", "semi;colons"},          // the first ';' ends the key, the second stays in the text
        {"only", "comma"},               // no ';' or TAB: the ','
        {"tab\tbefore", "semicolon"},    // a ';' wins over an earlier TAB, which stays in the key
        {"tab", "only"},                 // no ';': the TAB
        {"no separator here", "<none>"}, // skipped
        {"", "<none>"},                  // an empty key is not added
        {"last", "without line feed"},   // the end of the file ends the last line
    };
    for (const Case& c : cases)
        EXPECT_EQ(text(c.key), c.expected) << c.key;
}

TEST_F(LrTest, LaterDuplicateReplacesEarlierAndReloadForgetsOldTable)
{
    put("a.csv", "greet;Hello\ngreet;Hallo\nonly;in a\n");
    put("b.csv", "other;x\n");
    ASSERT_EQ(LR_loadCsv("a.csv"), 0);
    EXPECT_EQ(text("greet"), "Hallo");
    EXPECT_EQ(text("only"), "in a");
    ASSERT_EQ(LR_loadCsv("b.csv"), 0);
    EXPECT_EQ(text("only"), "<none>");
    EXPECT_EQ(text("other"), "x");
    // The engine's Clear All gives the heap up: the table is gone with it.
    LR_invalidateHeap();
    EXPECT_EQ(LR_findText("other"), nullptr);
}

TEST_F(LrTest, LanguageSymbolFollowsTheExactFileName)
{
    put("fr.csv", "LANG_SYMB;EN\n");
    put("dir/fr.csv", "LANG_SYMB;EN\n");
    put("de.csv", "LANG_SYMB;EN\n");
    put("es.csv", "LANG_SYMB;IT\n");
    put("en.csv", "LANG_SYMB;EN\n");
    struct Case {
        const char* path;
        const char* symbol;
    };
    const Case cases[] = {
        {"fr.csv", "FR"}, {"de.csv", "DE"}, {"dir/fr.csv", "EN"}, {"es.csv", "IT"}, {"en.csv", "EN"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(LR_loadCsv(c.path), 0) << c.path;
        EXPECT_EQ(text("LANG_SYMB"), c.symbol) << c.path;
    }
}

TEST_F(LrTest, MissingFileDropsTheOldTableWithAReport)
{
    ERR_setMessageBoxAvailable(1);
    put("a.csv", "k;v\n");
    ASSERT_EQ(LR_loadCsv("a.csv"), 0);
    EXPECT_EQ(LR_loadCsv("missing.csv"), -1);
    EXPECT_EQ(LR_findText("k"), nullptr);
    EXPECT_NE(std::string(ERR_pendingText()).find("File not found: missing.csv"), std::string::npos);
    ERR_clear();
    EXPECT_EQ(LR_loadCsv(""), -1); // an empty name is not reported
    EXPECT_EQ(ERR_collectedCount(), 0);
}

TEST_F(LrTest, OverlongLineIsCutAndTheNextLineStillRead)
{
    std::string longText(9000, 'x');
    put("long.csv", "long;" + longText + "\nnext;ok\nPM_AM;5\n");
    ASSERT_EQ(LR_loadCsv("long.csv"), 0);
    const char* cut = LR_findText("long");
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(std::string(cut), std::string(LR_LINE_SIZE - 1 - 5, 'x'));
    EXPECT_EQ(text("next"), "ok");
    EXPECT_EQ(text("PM_AM"), "5");
}

TEST_F(LrTest, TextIsDecodedToUtf8ByMarkOrCodePage)
{
    put("utf8.csv", "\xEF\xBB\xBFword;Gr\xC3\xBC\xC3\x9F" "e\n");
    put("latin.csv", "word;Gr\xFC\xDF" "e\n");
    put("utf16.csv", std::string("\xFF\xFEk\0;\0v\0\n\0", 10));
    ASSERT_EQ(LR_loadCsv("utf8.csv"), 0);
    EXPECT_EQ(text("word"), "Gr\xC3\xBC\xC3\x9F" "e");
    ASSERT_EQ(LR_loadCsv("latin.csv"), 0);
    EXPECT_EQ(text("word"), "Gr\xC3\xBC\xC3\x9F" "e");
    ASSERT_EQ(LR_loadCsv("utf16.csv"), 0);
    EXPECT_EQ(text("k"), "v");
}

TEST_F(LrTest, ExhaustedHeapStopsLoadingAndKeepsWhatWasRead)
{
    g_cfg.mem_lrheap_kb = 600; // the line buffer and the 20000-slot table fit, not 400 long texts
    MU_testDropArenas();
    std::string file;
    for (int i = 0; i < 400; ++i)
        file += "key" + std::to_string(i) + ";" + std::string(1000, 'v') + "\n";
    put("big.csv", file);
    EXPECT_EQ(LR_loadCsv("big.csv"), 0);
    EXPECT_NE(LR_findText("key0"), nullptr);
    EXPECT_EQ(LR_findText("key399"), nullptr);
}

} // namespace
