// Process values against the fake controller on both transports (registration, the refresh
// cadence, the failure limit, the skip switch, the dialog truncation, writes in every connection
// mode), the local value server and indirect names.
#include "engine/values/ppo.h"

#include "comm/cgi.h"
#include "comm/srvr.h"
#include "engine/values/co.h"
#include "engine/values/nm.h"
#include "runtime/cfg_keys.h"
#include "runtime/err.h"
#include "runtime/mem.h"
#include "tests/support/fake_controller.h"
#include "tests/support/value_env.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Runs each test twice, once per transport, against a fake controller that belongs to the test.
// The tests register names, call PPO_refresh or PPO_write, and then check both sides: the values
// the engine hands out and the requests the controller logged. The name list and the CO values are
// global, so they are reset around each test.
class PpoTest : public ::testing::TestWithParam<int32_t> {
protected:
    void SetUp() override
    {
        // A fatal failure here skips the rest of SetUp and the test body, so no test runs against
        // a controller that did not start.
        ASSERT_EQ(1, fc_.start());
        VE_setUp(fc_, GetParam());
        MU_clearHeap2();
        CO_resetAll();
    }
    void TearDown() override
    {
        VE_tearDown();
        CO_resetAll();
    }

    // Counts of OrderValues and ReadFile requests since the last call.
    std::pair<int, int> take()
    {
        // Each comparison yields 0 or 1 and is added up. The log is cleared afterwards, so a call
        // consumes what it counted: a test that needs both numbers must take them from one call.
        int order = 0, read = 0;
        for (const FC_Request& r : fc_.requests()) {
            order += r.path.find("OrderValues") != std::string::npos;
            read += r.path.find("ReadFile") != std::string::npos;
        }
        fc_.clearLog();
        return {order, read};
    }
    static std::string value(const char* name)
    {
        char v[PPO_VALUE_SIZE];
        PPO_copyValue(name, v);
        return v;
    }

    FC_Controller fc_;
};

// The parameter goes to VE_setUp as the transport. The lambda only makes the test names readable:
// 0 becomes "sockets", any other value "curl".
INSTANTIATE_TEST_SUITE_P(Transports, PpoTest, ::testing::Values(0, 2),
                         [](const ::testing::TestParamInfo<int32_t>& i) { return i.param ? "curl" : "sockets"; });

TEST_P(PpoTest, RefreshOrdersOnNewNamesEveryTwentyFirstCallAndAfterAFailure)
{
    // This call succeeds without traffic but still counts for the cadence checked further down.
    EXPECT_EQ(1, PPO_refresh(0)); // nothing registered: nothing sent
    EXPECT_EQ(1, PPO_isUpdated());
    EXPECT_EQ((std::pair<int, int>{0, 0}), take());

    VE_registerNames({"A", "B", "A"});
    // The second "A" is dropped, so three registrations give two entries, and the order text below
    // lists A once.
    EXPECT_EQ(2, PPO_count());
    fc_.setValue("A", "1");
    fc_.setValue("B", "2");
    ASSERT_EQ(1, PPO_refresh(0));
    EXPECT_EQ((std::pair<int, int>{1, 1}), take());
    EXPECT_EQ("1", value("A"));
    EXPECT_EQ("2", value("B"));
    EXPECT_EQ(VE_CLIENT_ID "+dummy+1000+A+B", std::string(PPO_orderText()));

    PPO_register("A"); // already there: no full order
    // One call with the empty list and one with the first order came before, so these are calls 3
    // to 20. They only read.
    for (int i = 0; i < 18; i++)
        ASSERT_EQ(1, PPO_refresh(0));
    EXPECT_EQ((std::pair<int, int>{0, 18}), take());
    ASSERT_EQ(1, PPO_refresh(0)); // the 21st call (the empty list's counted too)
    EXPECT_EQ((std::pair<int, int>{1, 1}), take());

    // A failed read: the next call sends the order again.
    FC_Fault f;
    f.pattern = "*ReadFile*";
    // The fault hits a single request, so the refresh after the failed one can succeed.
    f.count = 1;
    f.status = 500;
    fc_.addFault(f);
    EXPECT_EQ(0, PPO_refresh(0));
    EXPECT_EQ(0, PPO_isUpdated());
    // Throws away the requests of the failed call so that the next count covers the recovery
    // alone.
    take();
    ASSERT_EQ(1, PPO_refresh(0));
    EXPECT_EQ((std::pair<int, int>{1, 1}), take());

    // A new name changes the order text.
    PPO_register("C");
    ASSERT_EQ(1, PPO_refresh(0));
    EXPECT_EQ((std::pair<int, int>{1, 1}), take());
}

TEST_P(PpoTest, ValuesReadNotAvailableFromTheFailureLimitOn)
{
    // With a limit of 3, failures 1 and 2 keep the last good value "5", and failure 3 turns every
    // value checked here into "Not available". One successful refresh brings the value back and
    // sets the error count to 0.
    CGI_setFailLimit(3);
    VE_registerNames({"A", "B"});
    fc_.setValue("A", "5");
    ASSERT_EQ(1, PPO_refresh(0));
    FC_Fault f;
    f.pattern = "*ReadFile*";
    f.status = 503;
    // No count is set on this fault, so it holds for each read until clearFaults().
    fc_.addFault(f);
    EXPECT_EQ(0, PPO_refresh(0));
    EXPECT_EQ(0, PPO_refresh(0));
    EXPECT_EQ("5", value("A"));
    EXPECT_EQ(2, CGI_errorCount());
    EXPECT_EQ(0, PPO_refresh(0));
    EXPECT_EQ("Not available", value("A"));
    EXPECT_EQ("Not available", value("B"));
    EXPECT_NE(nullptr, std::strstr(ERR_lastMessage(), "Failed to update PPOs!"));
    fc_.clearFaults();
    ASSERT_EQ(1, PPO_refresh(0));
    EXPECT_EQ("5", value("A"));
    EXPECT_EQ(0, CGI_errorCount());
}

TEST_P(PpoTest, ChangeOfANameBeyondTheOrderTextBoundIsOrdered)
{
    VE_registerNames({});
    // Each name has 10 characters, "Value00000" to "Value01499". With one separator each that
    // makes 1500 * 11 = 16500 bytes.
    for (int i = 0; i < 1500; i++) { // 16.5 KB of names
        char name[16];
        std::snprintf(name, sizeof name, "Value%05d", i);
        PPO_register(name);
    }
    CO_setValue("sel", "1");
    // The name is registered with its placeholder and expanded for the wire: "Late1" while sel is
    // 1, "Late2" once it is 2. It comes last, so a comparison of only the first part of the order
    // text would miss the change.
    PPO_register("Late#CO_sel#");
    ASSERT_EQ(1, PPO_refresh(0));
    EXPECT_EQ(12, take().first); // the whole list, in chunks
    ASSERT_EQ(1, PPO_refresh(0));
    EXPECT_EQ(0, take().first);
    CO_setValue("sel", "2"); // only the wire name of the last entry changes
    ASSERT_EQ(1, PPO_refresh(0));
    bool found = false;
    for (const FC_Order& o : fc_.orders())
        for (const std::string& n : o.names)
            found = found || n == "Late2";
    EXPECT_TRUE(found);
    // The change of one wire name sends the whole list again, in the same 12 requests as the first
    // time.
    EXPECT_EQ(12, take().first);
}

TEST_P(PpoTest, SkipSwitchStopsPollingOnlyForExactlyOne)
{
    VE_registerNames({"A"});
    const char* texts[] = {"1", "01", "1 ", ""};
    // Expected ReadFile requests for the text at the same index. "01" and "1 " would equal 1 as
    // numbers but still poll, so the switch is compared as text.
    const int sent[] = {0, 1, 1, 1};
    for (int i = 0; i < 4; i++) {
        CO_setValue("CV_SkipPPORefresh", texts[i]);
        PPO_refresh(0);
        EXPECT_EQ(sent[i], take().second) << '"' << texts[i] << '"';
    }
}

TEST_P(PpoTest, DialogNamesLeaveListAndIndex)
{
    VE_registerNames({"A", "B"});
    // Remembers a length of 2. The truncation below goes back to it, dropping C and D and keeping
    // A and B.
    PPO_saveListLength();
    PPO_register("C");
    PPO_register("D");
    ASSERT_EQ(4, PPO_count());
    PPO_truncateList();
    EXPECT_EQ(2, PPO_count());
    EXPECT_NE(nullptr, PPO_find("A"));
    EXPECT_NE(nullptr, PPO_find("B"));
    EXPECT_EQ(nullptr, PPO_find("C"));
    EXPECT_EQ(nullptr, PPO_find("D"));
    // A result of 1 means the name was added as new. An index entry left over from the dialog
    // would show up here or in the lookups above.
    EXPECT_EQ(1, PPO_add("C", nullptr)); // the index no longer holds it
    EXPECT_EQ(3, PPO_count());

    // An index made for the dialog goes with it.
    VE_registerNames({});
    PPO_saveListLength();
    PPO_register("X");
    PPO_truncateList();
    EXPECT_EQ(0, PPO_count());
    EXPECT_EQ(nullptr, PPO_find("X"));
    EXPECT_EQ(1, PPO_add("X", nullptr));
}

TEST_P(PpoTest, HeapRewoundUnderTheListDropsItsLastEntries)
{
    VE_registerNames({"A"});
    // Taken after A is registered, so the entries for B and C lie above the mark. Rewinding to it
    // gives their memory away, and the list must stop counting them.
    const size_t mark = MU_heapPosition();
    PPO_register("B"); // e.g. a page read only for its containers
    PPO_register("C");
    MU_setHeapPosition(mark);
    EXPECT_EQ(1, PPO_count());
    EXPECT_NE(nullptr, PPO_find("A"));
    EXPECT_EQ(nullptr, PPO_find("B"));
    EXPECT_EQ(1, PPO_add("B", nullptr));
    EXPECT_EQ(2, PPO_count());
    fc_.setValue("B", "2");
    // The refresh proves that the entry added again after the rewind is fully usable: it is
    // ordered, read and given its value.
    ASSERT_EQ(1, PPO_refresh(1));
    EXPECT_EQ("2", value("B"));
}

TEST_P(PpoTest, WritesByConnectionMode)
{
    VE_registerNames({"Pump.Run"});
    ASSERT_EQ(1, PPO_write("Pump.Run", "1"));
    EXPECT_EQ("1", fc_.value("Pump.Run"));
    std::vector<FC_Request> log = fc_.requests();
    // Exactly one request: registering the name sent nothing, and the write goes out at once
    // without a refresh.
    ASSERT_EQ(1u, log.size());
    EXPECT_EQ("/cgi-bin/writeVal.exe?Pump.Run+1", log[0].target);
    fc_.clearLog();

    // Mode 2: a built-in name is kept locally and also sent; a list value stays local.
    SRVR_SetConnectionMode(2);
    ASSERT_EQ(1, PPO_write("Price", "9.90"));
    EXPECT_EQ("9.90", fc_.value("Price"));
    ASSERT_EQ(1, PPO_write("Local", "7"));
    EXPECT_FALSE(fc_.hasValue("Local"));
    EXPECT_STREQ("9.90", PPO_readLocal("Price"));
    // The value was written as "Local". The lookup ignores case.
    EXPECT_STREQ("7", PPO_readLocal("local"));

    // Mode 0: nothing goes on the wire.
    fc_.clearLog();
    SRVR_SetConnectionMode(0);
    ASSERT_EQ(1, PPO_write("Other", "3"));
    char v[PPO_VALUE_SIZE];
    // In mode 0 the read is answered locally as well, which is why the request count below stays
    // 0.
    ASSERT_EQ(1, PPO_readValue("Other", v));
    EXPECT_STREQ("3", v);
    EXPECT_EQ(0u, fc_.requestCount());
    SRVR_SetConnectionMode(1);
}

// ---------------------------------------------------------------------------------------------------
// The local value server

class LocalValuesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The local list lives in heap 2, so the heap is cleared first and the list is then reset
        // and set up on the empty heap.
        MU_clearHeap2();
        PPO_resetLocalList();
        PPO_initLocalValues();
        SRVR_testReset();
    }
    void TearDown() override
    {
        SRVR_testReset();
        PPO_resetLocalList();
    }
    static void write(const char* name, const char* value)
    {
        // PPO_writeLocal takes only the name and finds the value in the shared buffer, so the
        // buffer must be filled first. Its result is dropped here; tests that check it fill the
        // buffer themselves.
        std::strcpy(CGI_valueBuffer(), value);
        PPO_writeLocal(name);
    }
};

TEST_F(LocalValuesTest, ListIsCaseInsensitiveAndCreatesUnknownNames)
{
    write("Temp", "12");
    EXPECT_STREQ("12", PPO_readLocal("temp"));
    // PPO_findLocal only looks and answers null for an unknown name. PPO_readLocal creates the
    // entry with "0", so the same lookup succeeds afterwards, in any case.
    EXPECT_EQ(nullptr, PPO_findLocal("fresh"));
    EXPECT_STREQ("0", PPO_readLocal("fresh"));
    EXPECT_STREQ("0", PPO_findLocal("FRESH"));
    // The previous answer stays valid for one more call.
    const char* first = PPO_readLocal("temp");
    const char* second = PPO_readLocal("fresh");
    EXPECT_STREQ("12", first);
    EXPECT_STREQ("0", second);
    // A cleared heap 2 takes the list with it.
    MU_clearHeap2();
    EXPECT_EQ(nullptr, PPO_findLocal("temp"));
    // The entry is made anew with "0"; the "12" from before is gone.
    EXPECT_STREQ("0", PPO_readLocal("temp"));
}

TEST_F(LocalValuesTest, SimulatedValuesAndControlNames)
{
    for (int i = 0; i < 10; i++)
        PPO_simulationTick();
    // After 10 ticks FillLevel has risen by 1 per tick, counterPPO by 10 per tick, and nRefresh
    // equals the number of ticks.
    EXPECT_STREQ("10", PPO_readLocal("FillLevel"));
    EXPECT_STREQ("100", PPO_readLocal("counterPPO"));
    EXPECT_STREQ("10", PPO_readLocal("nRefresh"));
    const char* sin40 = PPO_readLocal("Sin40");
    EXPECT_EQ(0, std::strncmp(sin40, "10,", 3));
    // The value is a pair "x,y", and + 3 skips the "10,". The expected y is 30 * cos(100 degrees),
    // about -5.21.
    EXPECT_NEAR(30.0 * std::cos(100.0 * 3.141592653 / 180.0), std::atof(sin40 + 3), 1e-5);
    for (int i = 0; i < 90; i++)
        PPO_simulationTick();
    EXPECT_STREQ("0", PPO_readLocal("FillLevel")); // 100 ticks: past 99 back to 0

    write("UseRemoteServer", "1");
    EXPECT_EQ(1, SRVR_GetConnectionMode());
    // Writing "-1" leaves the mode at 1, and reading the name gives the mode in force, not the
    // text last written.
    write("UseRemoteServer", "-1");
    EXPECT_EQ(1, SRVR_GetConnectionMode());
    EXPECT_STREQ("1", PPO_readLocal("UseRemoteServer"));
    std::strcpy(CGI_valueBuffer(), "hello");
    EXPECT_EQ(0, PPO_writeLocal("Welcome")); // built-in: 0, so mode 2 sends it too
    EXPECT_STREQ("hello", PPO_readLocal("Welcome"));
    // A result of 1 means the value went into the list, so in mode 2 it is not sent.
    EXPECT_EQ(1, PPO_writeLocal("anything"));
}

// ---------------------------------------------------------------------------------------------------
// Indirect names

class NameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MU_clearHeap2();
        CO_resetAll();
        // These values feed the table below. min and m1 reach the edge of 32-bit arithmetic, and
        // big does not fit into 32 bits.
        CO_setValue("sel", "3");
        CO_setValue("zero", "0");
        CO_setValue("b", "B");
        CO_setValue("min", "-2147483648");
        CO_setValue("m1", "-1");
        CO_setValue("big", "99999999999");
    }
    void TearDown() override { CO_resetAll(); }
};

TEST_F(NameTest, ExpansionTable)
{
    struct Case {
        const char* in;
        const char* out;
    };
    // CO inserts text, while COFF and COP calculate with the numbers beside them. "2+#COP_5#*3"
    // multiplies first: 5 * 3 = 15, then 2 + 15 = 17. Division or remainder by zero keeps the left
    // number. Sums and products wrap at 32 bits, so 2147483647 + 3 gives -2147483646, but a stored
    // number that is too large is clamped to 2147483647. A missing value is empty as text and 0 as
    // a number.
    const Case cases[] = {
        {"Val#CO_sel#", "Val3"},
        {"10+#COFF_sel#", "13"},
        {"10-#COFF_sel#", "7"},
        {"10/#COFF_zero#", "10"},
        {"10%#COFF_zero#", "10"},
        {"x-10*#COFF_sel#y", "x-30y"},
        {"#COP_sel#*4", "12"},
        {"2+#COP_5#*3", "17"},
        {"1-2*#COP_sel#", "-5"},
        {"#CO_sel", "3"},
        {"#CO_sel#@CO_b@", "3B"},
        {"@CO_b@#CO_sel#", "B3"},
        {"a#CO_missing#b", "ab"},
        {"#COFF_missing#", "0"},
        {"#CO_b#.txt", "B.txt"},
        {"-2147483648%#COP_m1#", "0"},
        {"#COP_min#*2", "0"},
        {"-2147483648/#COFF_m1#", "-2147483648"},
        {"2147483647+#COFF_sel#", "-2147483646"},
        {"#COFF_big#", "2147483647"},
        {"no placeholder", "no placeholder"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(c.out, NM_expandName(c.in)) << c.in;
}

TEST_F(NameTest, SamePointerNestingAndCycles)
{
    const char* plain = "Tank.Level";
    // Compares addresses, not text: a name without a placeholder comes back as the caller's own
    // pointer. A lone # as in "a#b" does not count as one.
    EXPECT_EQ(plain, NM_expandName(plain));
    const char* noPlaceholder = "a#b";
    EXPECT_EQ(noPlaceholder, NM_expandName(noPlaceholder));

    // A value holding a placeholder of a later step is expanded by that step.
    CO_setValue("ref", "@CO_b@");
    EXPECT_STREQ("B", NM_expandName("#CO_ref#"));
    CO_setValue("idx", "#COP_sel#*2");
    // The text first becomes "x#COP_sel#*2", and the later step turns that into 3 * 2, giving
    // "x6".
    EXPECT_STREQ("x6", NM_expandName("x#CO_idx#"));

    // A value that expands to itself ends after the pass limit.
    CO_setValue("loop", "#CO_loop#");
    EXPECT_STREQ("#CO_loop#", NM_expandName("#CO_loop#"));
    CO_setValue("grow", "a#CO_grow#");
    const char* grown = NM_expandName("#CO_grow#");
    EXPECT_EQ('a', grown[0]);
    // Each pass puts one more "a" in front, so the text grows until expansion stops. The result
    // must stay below 256 characters.
    EXPECT_LT(std::strlen(grown), 256u);
}

} // namespace
