// Symbol file: loading from the RAM disk (headers, encodings, counts, replacements, heap limits), the
// two field numberings, the lookups, and the formats and entry checks that read the entries.
#include "engine/values/tcr.h"

#include "comm/srvr.h"
#include "comm/srvt.h"
#include "engine/objects/ob.h"
#include "engine/values/co.h"
#include "engine/values/val.h"
#include "runtime/cfg_keys.h"
#include "runtime/err.h"
#include "runtime/mem.h"
#include "runtime/ramdisk.h"
#include "tests/support/teq_ramdisk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Fixture that starts each test from the default configuration, an empty heap 2, a fresh RAM disk
// and cleared symbol, container, value and error state. SetUp runs once per test, so a test that
// loads a second file has to call TCR_testReset itself, and MU_clearHeap2 where the tables of the
// first load must not take up room.
class TcrTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Kept because tests write to the global configuration, for example the size of heap 2.
        // TearDown restores it before dropping the arenas, so a heap sized by one test is not
        // passed on.
        saved_ = g_cfg;
        CFG_setDefaults();
        MU_testDropArenas();
        MU_clearHeap2();
        RA_testReset();
        RA_init();
        CO_testReset();
        CO_resetAll();
        TCR_testReset();
        VAL_testReset();
        ERR_testReset();
        ERR_setMessageBoxAvailable(1);
        // The server type can decide the default TYPE of a symbol file, so a name other than the
        // one used for TYPE 22 is set before and after each test.
        SRVT_setFromAppletName("Other");
    }
    void TearDown() override
    {
        TCR_testReset();
        VAL_testReset();
        ERR_testReset();
        SRVT_setFromAppletName("Other");
        g_cfg = saved_;
        MU_testDropArenas();
    }

    // Stores the text as a RAM-disk file and loads it. The size comes from the string and not from
    // a terminator, so UTF-16 text with zero bytes arrives whole. The result is 0 on success, but
    // also for a file that is absent. A test has to look up entries to know that something was
    // read.
    static int load(const std::string& text, const char* name = "plant.tcr")
    {
        EXPECT_EQ(1, TW_storeInRamDisk(name, reinterpret_cast<const uint8_t*>(text.data()), text.size()));
        return TCR_loadFile(name);
    }
    static std::string field(const TcrEntry* entry, int32_t n)
    {
        const char* f = TCR_getField(entry, n);
        return f ? f : "<none>";
    }
    // Field n by the numbering in which every ';' counts. TCR_fieldPtr points into the attribute
    // text, where the following fields still stand behind it, so the view is cut at the next ';'.
    static std::string view(const TcrEntry* entry, int32_t n)
    {
        const char* f = TCR_fieldPtr(entry, n);
        if (!f)
            return "<none>";
        return std::string(f, std::strcspn(f, ";"));
    }
    // VAL_formatTcrValue works in place, so the raw text is first copied into a buffer of the full
    // value size.
    static std::string formatted(const char* name, const char* raw)
    {
        char value[VAL_VALUE_SIZE];
        std::snprintf(value, sizeof value, "%s", raw);
        VAL_formatTcrValue(TCR_findByName(name), value);
        return value;
    }
    // VAL_checkPpoEntry on a copy: the accepted flag and the value written.
    static std::pair<int, std::string> check(const char* name, const char* entry)
    {
        char value[VAL_VALUE_SIZE];
        std::snprintf(value, sizeof value, "%s", entry);
        // Starts as accepted: an entry counts as refused only if the check clears the flag, and a
        // name without a symbol leaves it at 1.
        int32_t ok = 1;
        VAL_checkPpoEntry(name, value, &ok);
        return {ok, value};
    }

    ConfigBlock saved_;
};

TEST_F(TcrTest, HeadersEntryLinesAndOneOpen)
{
    ASSERT_EQ(0, load("#!-- version = 4\n"
                      "#!-- Type = 1\n"
                      "#!-- N = 3\n"
                      "Temp;R 100 ;-10;50;dec.1;\xB0" "C\r\n" // 8-bit text: the server code page
                      ";;Level;Level;0;100\n"
                      "#Hash;M 5;\n"
                      "ab\n"
                      "NoAddress;;1;2\n"
                      "NoSecond\n"
                      "Bare;W 7\n"));
    // The count line lets the headers and the entries be read in one pass.
    EXPECT_EQ(1, TCR_testOpenCount());
    EXPECT_EQ(1, TCR_convertsNames());
    EXPECT_EQ(4, TCR_version());
    EXPECT_EQ(1, TCR_type());
    EXPECT_EQ(4, TCR_entryCount());

    const TcrEntry* temp = TCR_findByName("Temp");
    ASSERT_NE(nullptr, temp);
    // The blank before the ';' in the file is trimmed, otherwise the lookup by "R 100" would fail.
    EXPECT_STREQ("R 100", temp->address);
    EXPECT_EQ("-10", field(temp, 0));
    EXPECT_EQ("50", field(temp, 1));
    EXPECT_EQ("dec.1", field(temp, 2));
    EXPECT_EQ("\xC2\xB0" "C", field(temp, 3));
    EXPECT_EQ(temp, TCR_findForPpo("R 100"));
    EXPECT_EQ(nullptr, TCR_findForPpo("Temp")); // plain names are looked up as addresses

    const TcrEntry* level = TCR_findByName("Level");
    ASSERT_NE(nullptr, level);
    // Compares the pointers and not the characters, so it fails if the loader stores the text
    // twice.
    EXPECT_EQ(level->name, level->address); // one text for both
    EXPECT_NE(nullptr, TCR_findByName("#Hash"));
    // An entry without attributes has an empty text and not a null pointer.
    EXPECT_STREQ("", TCR_findByName("Bare")->attributes);
    EXPECT_EQ(nullptr, TCR_findByName("NoAddress"));

    char address[TCR_ADDRESS_SIZE];
    EXPECT_EQ(1, TCR_nameToAddress("Temp", address));
    EXPECT_STREQ("R 100", address);
    EXPECT_EQ(0, TCR_nameToAddress("Nobody", address));

    // The limits for display: formatted copies, the same on every call.
    EXPECT_STREQ("-1.0", TCR_minText(temp));
    // With dec.1 the limit -10 reads "-1.0". If the first call had changed the stored text, the
    // second would format an already formatted value; the raw field is checked again below for the
    // same reason.
    EXPECT_STREQ("-1.0", TCR_minText(temp));
    EXPECT_STREQ("5.0", TCR_maxText(temp));
    EXPECT_EQ("-10", field(temp, 0));

    TCR_clear();
    EXPECT_EQ(0, TCR_convertsNames());
    EXPECT_EQ(nullptr, TCR_findByName("Temp"));
    EXPECT_EQ(0, TCR_version());
}

TEST_F(TcrTest, WithoutCountLineEverythingIsReadAgain)
{
    // Before stands ahead of the only header line, and no count is given. Finding both entries
    // takes a second opening of the file.
    ASSERT_EQ(0, load("Before;B 1;1;2\n#!-- VERSION = 2\nAfter;A 1;3;4\n"));
    EXPECT_EQ(2, TCR_testOpenCount());
    EXPECT_EQ(2, TCR_version());
    EXPECT_NE(nullptr, TCR_findByName("Before"));
    EXPECT_NE(nullptr, TCR_findByName("After"));

    // With a count line, what stands before it is header ground: the file is not read again.
    TCR_testReset();
    ASSERT_EQ(0, load("Before;B 1;1;2\n#!-- N = 1\nAfter;A 1;3;4\n"));
    EXPECT_EQ(1, TCR_testOpenCount());
    EXPECT_EQ(nullptr, TCR_findByName("Before"));
    EXPECT_NE(nullptr, TCR_findByName("After"));
}

TEST_F(TcrTest, Utf16FileWithMark)
{
    const std::u16string text = u"#!-- N = 1\r\nTemp;R 100 ;-10;50;dec.1;\u00B0C\r\n";
    // The mark FF FE announces little-endian UTF-16, so the loop below writes the low byte of each
    // character first.
    std::string bytes = "\xFF\xFE";
    for (char16_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    ASSERT_EQ(0, load(bytes));
    const TcrEntry* temp = TCR_findByName("Temp");
    ASSERT_NE(nullptr, temp);
    EXPECT_STREQ("R 100", temp->address);
    EXPECT_EQ("\xC2\xB0" "C", field(temp, 3));
}

TEST_F(TcrTest, TwoFieldNumberings)
{
    // The attributes of A are "1; ;dec.2": the blank keeps the two ';' apart, so dec.2 is field 2
    // in both numberings. Those of B are "1;;dec.2", where dec.2 is field 1 for the copies and
    // field 2 for the views. A blank field reads as missing.
    ASSERT_EQ(0, load("A;a;1; ;dec.2\nB;b;1;;dec.2\nC;c; \n"));
    const TcrEntry* a = TCR_findByName("A");
    const TcrEntry* b = TCR_findByName("B");
    ASSERT_TRUE(a && b);
    EXPECT_EQ("<none>", field(a, 1));
    EXPECT_EQ("dec.2", field(a, 2));
    EXPECT_EQ("<none>", view(a, 1));
    EXPECT_EQ("dec.2", view(a, 2));
    // Runs of ';' are one separator for the copies; every ';' counts for the views.
    EXPECT_EQ("dec.2", field(b, 1));
    EXPECT_EQ("<none>", field(b, 2));
    EXPECT_EQ("", view(b, 1));
    EXPECT_EQ("dec.2", view(b, 2));
    EXPECT_EQ("<none>", field(TCR_findByName("C"), 0));
    EXPECT_EQ("<none>", field(a, 9));
}

TEST_F(TcrTest, RepeatedNamesAndSmallCounts)
{
    ASSERT_EQ(0, load("#!-- N = 5\nX;first;1\nX;second;2\n"));
    EXPECT_STREQ("second", TCR_findByName("X")->address);
    // The address index must follow the replacement too, and lead to the same entry as the name.
    EXPECT_EQ(TCR_findByName("X"), TCR_findForPpo("second"));

    // A count of 0 or below the entry count still loads every entry.
    for (const char* count : {"0", "2", "-3"}) {
        TCR_testReset();
        MU_clearHeap2();
        std::string text = std::string("#!-- N = ") + count + "\n";
        for (int i = 0; i < 50; i++)
            text += "Name" + std::to_string(i) + ";Addr" + std::to_string(i) + ";" + std::to_string(i) + "\n";
        ASSERT_EQ(0, load(text)) << count;
        EXPECT_EQ(50, TCR_entryCount()) << count;
        for (int i = 0; i < 50; i++) {
            const TcrEntry* e = TCR_findByName(("Name" + std::to_string(i)).c_str());
            ASSERT_NE(nullptr, e) << count << " " << i;
            // The same pointer from both lookups shows that neither index lost or mixed up entries
            // when there were more of them than the count announced.
            EXPECT_EQ(e, TCR_findForPpo(("Addr" + std::to_string(i)).c_str()));
        }
        EXPECT_EQ(0, ERR_collectedCount()) << ERR_pendingText();
    }

    // A count that heap 2 cannot hold.
    TCR_testReset();
    MU_clearHeap2();
    // 5000000000 does not fit in 32 bits. The load fails with -1 and leaves name conversion off.
    EXPECT_EQ(-1, load("#!-- N = 5000000000\nA;a;1\n"));
    EXPECT_EQ(0, TCR_convertsNames());
    EXPECT_EQ(-1, load("#!-- N = " + std::string(60, '9') + "\nA;a;1\n")); // read without overflow
    EXPECT_EQ(0, TCR_convertsNames());
}

TEST_F(TcrTest, MissingFilesAndTruncatedLoads)
{
    // No name and an absent file both return 0: running without symbols is allowed, and the absent
    // file is told by the message alone.
    EXPECT_EQ(0, TCR_loadFile(""));
    EXPECT_EQ(0, TCR_loadFile("nowhere.tcr"));
    EXPECT_EQ(0, TCR_convertsNames());
    EXPECT_NE(std::string::npos, std::string(ERR_pendingText()).find("Failed to open: 'nowhere.tcr'"));

    // A last line without its end still counts.
    ASSERT_EQ(0, load("#!-- N = 2\nA;a;1\nB;b;2"));
    EXPECT_NE(nullptr, TCR_findByName("B"));

    // Heap 2 running out keeps what was read.
    TCR_testReset();
    MU_testDropArenas();
    // The size is set between dropping the arenas and clearing heap 2, so that the heap is built
    // with it. 200 entries of 900 attribute bytes need about 180000 bytes, while 64 KB hold at
    // most 72 such texts. The load still returns 0.
    g_cfg.mem_heap2_kb = 64;
    MU_clearHeap2();
    ERR_testReset();
    ERR_setMessageBoxAvailable(1);
    std::string text = "#!-- N = 10\n";
    const std::string attributes(900, 'x');
    for (int i = 0; i < 200; i++)
        text += "N" + std::to_string(i) + ";A" + std::to_string(i) + ";" + attributes + "\n";
    ASSERT_EQ(0, load(text));
    EXPECT_EQ(1, TCR_convertsNames());
    EXPECT_GT(TCR_entryCount(), 5);
    EXPECT_LT(TCR_entryCount(), 200);
    EXPECT_NE(nullptr, TCR_findByName("N0"));
    EXPECT_NE(std::string::npos, std::string(ERR_pendingText()).find("TCR: Out of memroy!"));
}

TEST_F(TcrTest, ScaledFormatsByVersionAndType)
{
    ASSERT_EQ(0, load("#!-- VERSION = 4\n#!-- N = 4\n"
                      "Temp;R 100;-100;500;dec.1;\xC2\xB0" "C;;0.1;0\n"
                      "Flow;R 101;;;float;l/h;;2;1\n"
                      "Raw;R 102;;;int;;;1000;0\n"
                      "Plain;R 103;;;dec.2\n"));
    // Gain and offset are view fields 5 and 6: 123 * 0.1 + 0 = 12.3, cut to 12, and dec.1 makes it
    // 1.2. Flow gives 3 * 2 + 1 = 7.
    EXPECT_EQ("1.2", formatted("Temp", "123"));
    EXPECT_EQ("7", formatted("Flow", "3"));
    EXPECT_EQ("5000000", formatted("Raw", "5000"));
    EXPECT_EQ("5000000000", formatted("Raw", "5000000000")); // "%d" reads 705032704: too large scaled
    EXPECT_EQ("12.34", formatted("Plain", "1234"));
    EXPECT_EQ("Not available", formatted("Temp", "Not available"));

    // Before VERSION 4 there is no scaling.
    TCR_testReset();
    MU_clearHeap2();
    ASSERT_EQ(0, load("Temp;R 100;-100;500;dec.1;C;;0.1;0\n"));
    EXPECT_EQ("12.3", formatted("Temp", "123"));

    // TYPE 22 (also by default for the server type k): gain and offset in fields 13 and 14.
    const char* type22 = "#!-- VERSION = 4\n#!-- N = 1\n"
                         "Temp;R 100;-100;500;dec.1;C;;5;5;;;;;;;0.1;0\n";
    TCR_testReset();
    MU_clearHeap2();
    SRVT_setFromAppletName("Simatic");
    ASSERT_EQ(0, load(type22));
    EXPECT_EQ(22, TCR_type());
    // Fields 5 and 6 hold 5 and 5 as decoys. Using them would give 123 * 5 + 5 = 620 and so 62.0
    // instead of 1.2.
    EXPECT_EQ("1.2", formatted("Temp", "123"));
    // Back to the other server type, so the TYPE line alone has to select fields 13 and 14.
    SRVT_setFromAppletName("Other");
    TCR_testReset();
    MU_clearHeap2();
    ASSERT_EQ(0, load(std::string("#!-- TYPE = 22\n") + type22));
    EXPECT_EQ("1.2", formatted("Temp", "123"));
}

TEST_F(TcrTest, PpoEntriesByTheirSymbols)
{
    ASSERT_EQ(0, load("#!-- VERSION = 4\n#!-- N = 6\n"
                      "Speed;R 1;0;100;int;rpm;;10;0\n"
                      "Tiny;R 2;;;int;;;0.001;0\n"
                      "Temp;R 3;0;5000;dec.2;C\n"
                      "Bounded;R 4;;;dec.1;C;;1;0;0;50\n"
                      "Keyed;R 5;@PPO_Missing;@PPO_Missing;int\n"
                      "Short;R 6;-100;100;short\n"));
    EXPECT_EQ(std::make_pair(1, std::string("2")), check("R 1", "25")); // 25 / 10 printed as an integer
    EXPECT_EQ(0, check("R 1", "1010").first);                           // 101 above the limit
    EXPECT_EQ(0, check("R 2", "5000000").first);                        // 5e9 does not fit an int
    // The point is taken out of the text. Computing 0.29 * 100 in floating point could end just
    // below 29 and lose one when truncated.
    EXPECT_EQ(std::make_pair(1, std::string("029")), check("R 3", "0.29"));
    EXPECT_EQ(0, check("R 3", "0.29abc").first);
    // Raw limits (VERSION 4) compared with the converted entry.
    EXPECT_EQ(std::make_pair(1, std::string("45")), check("R 4", "4.5"));
    ERR_testReset();
    ERR_setMessageBoxAvailable(1);
    EXPECT_EQ(0, check("R 4", "51").first);
    EXPECT_NE(std::string::npos, std::string(ERR_pendingText()).find(" (0 .. 50)")) << ERR_pendingText();
    // 65586 is 65536 + 50. Cut to 16 bits it would be 50 and pass the limits -100 to 100, so the
    // range of a short is checked before.
    EXPECT_EQ(0, check("R 6", "65586").first);
    // A referenced limit that has no value (an unknown remote value): the keypad's limits.
    const int32_t mode = SRVR_GetConnectionMode();
    // The connection mode is global and not reset by the fixture, so it is saved above and put
    // back after the two checks.
    SRVR_SetConnectionMode(1);
    CO_writeValue("_KEYPAD_MIN", "0");
    CO_writeValue("_KEYPAD_MAX", "50");
    EXPECT_EQ(1, check("R 5", "40").first);
    EXPECT_EQ(0, check("R 5", "60").first);
    SRVR_SetConnectionMode(mode);
    // Names without a symbol pass unchecked.
    EXPECT_EQ(std::make_pair(1, std::string("anything")), check("Unknown", "anything"));
}

TEST_F(TcrTest, ContainersInheritFromProcessValues)
{
    ASSERT_EQ(0, load("#!-- N = 2\nTemp;R 100 ;-10;50;dec.1;\xB0" "C\nFlow;R 101;0;9;GAIN2;l/h\n"));
    ASSERT_EQ(1, CO_writeValue("Shown", "12.345"));
    char shownName[] = "Shown";
    char ppoName[] = "R 100";
    VarRef target{};
    target.kind = OB_KIND_CO;
    target.name = shownName;
    VarRef source{};
    source.kind = OB_KIND_PPO;
    source.name = ppoName;
    VAL_inheritFormat(&target, &source, CO_INHERIT_FORMAT | CO_INHERIT_ATTRIBUTES);
    char value[CO_VALUE_SIZE];
    ASSERT_EQ(1, CO_readValue("Shown", value));
    // The container already holds a decimal number, so dec.1 limits it to one decimal. It does not
    // shift the point as it does for a raw process value.
    EXPECT_STREQ("12.3", value);
    EXPECT_STREQ("\xC2\xB0" "C", VAL_getUnit(&target));
    EXPECT_STREQ("\xC2\xB0" "C", VAL_getUnit(&source));

    // A source that is no process value clears what was inherited.
    source.kind = OB_KIND_STRING;
    VAL_inheritFormat(&target, &source, CO_INHERIT_FORMAT | CO_INHERIT_ATTRIBUTES);
    EXPECT_EQ(nullptr, VAL_getUnit(&target));
    char flowName[] = "R 101";
    // A password process value finds its symbol by address in the same way as a plain one.
    source.kind = OB_KIND_PASSWORDPPO;
    source.name = flowName;
    EXPECT_STREQ("l/h", VAL_getUnit(&source));
}

} // namespace
