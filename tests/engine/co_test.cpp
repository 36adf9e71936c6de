// The container store: capacities by name, creation on read, cut values, the station and
// persistent-container rules, the init page, number formats, the prefix walk and the reset.
#include "engine/values/co.h"

#include "engine/values/pco.h"
#include "engine/values/tcr.h"
#include "engine/view/vm.h"
#include "runtime/cfg_keys.h"
#include "runtime/mem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace {

class CoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Heap 2 is emptied before the store is reset, since the records live there. CO_testReset
        // puts the store back to its unused state, and CO_resetAll then makes it ready for reads
        // and writes.
        CFG_setDefaults();
        MU_clearHeap2();
        CO_testReset();
        CO_resetAll();
        // Changes to persistent containers are marked for saving on a loaded page but not while a
        // page is being cleared, so the tests start from the loaded state.
        VM_view()->pageState = VM_PAGE_LOADED;
        VM_view()->redrawRequest = 0;
        PCO_clearDirty();
    }
    void TearDown() override
    {
        // The init-page flag and the station count belong to the process, not to a container, so
        // clearing the heap would not undo them.
        CO_setInitPageLoading(0);
        CO_setStationCount(0);
        PCO_clearDirty();
        VM_view()->redrawRequest = 0;
    }

    // Goes through the public read, which creates a missing container, applies its number format
    // and copies at most 255 bytes.
    static std::string read(const char* name)
    {
        char buffer[CO_VALUE_SIZE];
        EXPECT_EQ(1, CO_readValue(name, buffer)) << name;
        return buffer;
    }
    // Looks at the record itself and has no side effects: nothing is created or formatted. A
    // missing container gives "<missing>", which keeps it apart from an empty one.
    static std::string stored(const char* name)
    {
        const ContainerRecord* record = CO_find(name);
        return record ? record->value : "<missing>";
    }
};

TEST_F(CoTest, CapacityByName)
{
    struct Case {
        const char* name;
        uint32_t capacity;
    };
    // Names are compared with case, so "messageboxco" gets the default 256. "$BS<n>_" asks for n
    // bytes; with n zero, negative or missing, or without the underscore, the default applies. A
    // number too large yields 0, which means refused: 4294967296 must not wrap round in 32 bits to
    // a small size.
    const Case cases[] = {
        {"MessageBoxCO", 800},
        {"CV_MBox.message", 800},
        {"messageboxco", 256},
        {"CV_ERRORTYPE", 10},
        {"CV_STATION_Dw", 10},
        {"Corvlet.VERSION", 10},
        {"CV_ERRORTYPE2", 256},
        {"AEL_EvtsList_INDCO.1", 8192},
        {"AEL_EvtsListHeaderSP_INDCO.1", 256},
        {"AEL_EvtsListNr_INDCO.a", 128},
        {"AEL_EvtHelpTxt_INDCO.a", 256},
        {"AEL_DisplayMsg_INDCO.a", 256},
        {"AEL_Other_INDCO.a", 32},
        {"AEL_EvtsList", 256},
        {"@MACROActiveTrends.1", 2048},
        {"@MACROOFSTActiveTrendsMouseDownVal.2", 2048},
        {"@MACROOFTAvailableTrendsHeadered.c", 2048},
        {"x.ActiveTrends[1][2].name", 128},
        {"@MACROALRDEFONAlarmsList.1", 8192},
        {"@MACROALRHISONAlarmsList.1", 8192},
        {"$BS300_x", 300},
        {"$BS1_y", 1},
        {"$BS0_x", 256},
        {"$BSx", 256},
        {"$BS300", 256},
        {"$BS300_", 256},
        {"$BS-5_x", 256},
        {"$BS4294967296_x", 0},
        {"$BS99999999999999999999999_x", 0},
        {"$BS4294967295_x", 0},
        {"Motor.Speed", 256},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.capacity, CO_capacityForName(c.name)) << c.name;
    // A size that heap 2 could never hold (but that fits in 32 bits) is refused too.
    std::string oneMore = "$BS" + std::to_string(MU_heapSize(MU_HEAP2) + 1) + "_big";
    EXPECT_EQ(0u, CO_capacityForName(oneMore.c_str()));
}

TEST_F(CoTest, HugeBufferSizeFailsCleanly)
{
    // Starts with text in it, so an empty buffer afterwards proves that a failed read clears it
    // instead of leaving old contents behind.
    char buffer[CO_VALUE_SIZE] = "junk";
    for (const char* name : {"$BS4294967295_log", "$BS99999999999999999999_log"}) {
        EXPECT_EQ(0, CO_readValue(name, buffer)) << name;
        EXPECT_STREQ("", buffer);
        EXPECT_EQ(0, CO_writeValue(name, "x")) << name;
        // A refused size must not leave a half-made record in the index, where later lookups would
        // find it.
        EXPECT_EQ(nullptr, CO_find(name)) << name;
    }
    // A size heap 2 could hold in principle but not any more: the allocation fails, nothing is made.
    std::string whole = "$BS" + std::to_string(MU_heapSize(MU_HEAP2)) + "_all";
    EXPECT_EQ(0, CO_readValue(whole.c_str(), buffer));
    EXPECT_STREQ("", buffer);
    EXPECT_EQ(nullptr, CO_find(whole.c_str()));
    // The store goes on working.
    EXPECT_EQ(1, CO_writeValue("After", "ok"));
    EXPECT_EQ("ok", read("After"));
}

TEST_F(CoTest, ReadCreatesButGetValueDoesNot)
{
    // The lookup without creation has to come first, while the container is still missing; after
    // the read below it would succeed.
    EXPECT_EQ(nullptr, CO_getValue("Fresh.A"));
    EXPECT_EQ(nullptr, CO_find("Fresh.A"));
    EXPECT_EQ("", read("Fresh.A"));
    ContainerRecord* record = CO_find("Fresh.A");
    ASSERT_NE(nullptr, record);
    EXPECT_EQ(256u, record->capacity);
    // The pointer read hands out the record's own buffer.
    EXPECT_EQ(record->value, CO_getValue("Fresh.A"));

    EXPECT_EQ("", read("$BS300_x"));
    ASSERT_NE(nullptr, CO_find("$BS300_x"));
    EXPECT_EQ(300u, CO_find("$BS300_x")->capacity);
}

TEST_F(CoTest, ValuesAreCutToCapacity)
{
    struct Case {
        const char* name;
        size_t written;
        size_t kept;
    };
    // One byte of the capacity goes to the terminator, so a capacity of 256 keeps 255 characters
    // and one of 10 keeps 9. "$BS1_one" has room for the terminator alone: the write succeeds and
    // the value stays empty.
    const Case cases[] = {
        {"Plain", 300, 255}, {"Plain2", 255, 255}, {"CV_ERRORTYPE", 20, 9}, {"$BS300_x", 400, 299},
        {"$BS1_one", 5, 0},
    };
    for (const Case& c : cases) {
        std::string value(c.written, 'v');
        ASSERT_EQ(1, CO_writeValue(c.name, value.c_str())) << c.name;
        EXPECT_EQ(std::string(c.kept, 'v'), stored(c.name)) << c.name;
    }
    // A container written with its own text keeps it.
    ContainerRecord* record = CO_find("Plain");
    // The new value points into the buffer that is being written. A store that cleared its buffer
    // before copying would lose the text.
    ASSERT_EQ(1, CO_writeValue("Plain", record->value));
    EXPECT_EQ(std::string(255, 'v'), stored("Plain"));
    // Reads copy at most 255 bytes whatever the capacity.
    EXPECT_EQ(std::string(255, 'v'), read("$BS300_x"));
    EXPECT_EQ(299u, std::strlen(CO_getValue("$BS300_x")));
}

TEST_F(CoTest, NothingIsReadOrWrittenBeforeTheFirstReset)
{
    // Takes back the reset done in SetUp, so the store is in the state it has before its first
    // CO_resetAll.
    CO_testReset();
    char buffer[CO_VALUE_SIZE] = "junk";
    EXPECT_EQ(0, CO_readValue("A", buffer));
    EXPECT_STREQ("", buffer);
    EXPECT_EQ(0, CO_writeValue("A", "1"));
    EXPECT_EQ(0, CO_setValue("A", "1"));
    EXPECT_EQ(nullptr, CO_getValue("A"));
}

TEST_F(CoTest, ResetDropsEveryContainer)
{
    ASSERT_EQ(1, CO_writeValue("Gone", "1"));
    ASSERT_EQ(1, CO_writeValue("CV_ERRORTYPE", "7"));
    VM_view()->pollTimeSubstitute = 300;
    CO_setUpdateAfterCoWrite(1);
    CO_setUpdateAfterPpoWrite(1);
    // CO_resetAll is called on an emptied heap, as in SetUp. Afterwards the store has created
    // CV_ERRORTYPE again with "0", and the poll time and both update flags are back to zero.
    MU_clearHeap2();
    CO_resetAll();
    EXPECT_EQ(nullptr, CO_find("Gone"));
    EXPECT_EQ("0", stored("CV_ERRORTYPE"));
    EXPECT_EQ(0, VM_view()->pollTimeSubstitute);
    EXPECT_EQ(0, CO_updateAfterCoWrite());
    EXPECT_EQ(0, CO_updateAfterPpoWrite());
}

TEST_F(CoTest, StationUrlsGetTheirSchemeAndRaiseTheCount)
{
    struct Case {
        const char* name;
        const char* value;
        const char* stored;
        int32_t count;
    };
    // The rows build on each other, because the count is the highest index seen plus one and does
    // not go down: index 4 gives 5, index 2 leaves it at 5, index 6 gives 7. The scheme is
    // recognised in any case, but the ending ".href" must be lower case.
    const Case cases[] = {
        {"CV_STATION.url[4].href", "panel/start.html", "http://panel/start.html", 5},
        {"CV_STATION.url[2].href", "HTTPS://Panel/x.html", "HTTPS://Panel/x.html", 5},
        {"CV_STATION.url[1].href", "Http://a", "Http://a", 5},
        {"CV_STATION.url[6].name", "Line 6", "Line 6", 7},
        {"CV_STATION.url[3].HREF", "b", "b", 7},
        {"CV_STATION.other", "c", "c", 7},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(1, CO_writeValue(c.name, c.value)) << c.name;
        EXPECT_EQ(c.stored, stored(c.name)) << c.name;
        EXPECT_EQ(c.count, CO_stationCount()) << c.name;
    }
    // The prefixed text is cut to 255 bytes.
    std::string longHref(300, 'h');
    ASSERT_EQ(1, CO_writeValue("CV_STATION.url[0].href", longHref.c_str()));
    EXPECT_EQ("http://" + std::string(248, 'h'), stored("CV_STATION.url[0].href"));
}

TEST_F(CoTest, InitPageKeepsPersistentAndStationValues)
{
    ASSERT_EQ(1, CO_writeValue("CV_PERCO_3", "kept"));
    ASSERT_EQ(1, CO_writeValue("Plain", "a"));
    ASSERT_EQ(1, CO_writeValue("CV_STATION.url[0].name", "one"));
    // The writes above already marked a persistent container, so the flag is cleared to see what
    // the init page itself does.
    PCO_clearDirty();
    // While this is set, a persistent container that exists keeps its value, but a missing one is
    // created. Station writes are dropped completely. Callers still get 1 for a dropped write, so
    // the result does not tell whether the value was stored.
    CO_setInitPageLoading(1);
    EXPECT_EQ(1, CO_writeValue("CV_PERCO_3", "page"));
    EXPECT_EQ(1, CO_writeValue("CV_PERCO_7", "seven"));
    EXPECT_EQ(1, CO_writeValue("Plain", "b"));
    EXPECT_EQ(1, CO_writeValue("CV_STATION.url[0].name", "two"));
    EXPECT_EQ(1, CO_writeValue("CV_STATION.url[8].href", "x"));
    CO_setInitPageLoading(0);
    EXPECT_EQ("kept", stored("CV_PERCO_3"));
    EXPECT_EQ("seven", stored("CV_PERCO_7"));
    EXPECT_EQ("b", stored("Plain"));
    EXPECT_EQ("one", stored("CV_STATION.url[0].name"));
    EXPECT_EQ(nullptr, CO_find("CV_STATION.url[8].href"));
    // The count of 1 comes from url[0], written before the init page. The dropped write to url[8]
    // must not raise it to 9.
    EXPECT_EQ(1, CO_stationCount());
    EXPECT_EQ(0, PCO_isDirty());
}

TEST_F(CoTest, ChangedPersistentContainersAreMarkedForSaving)
{
    struct Case {
        int32_t pageState;
        const char* name;
        const char* value;
        int dirty;
    };
    // The order of the rows matters: the second writes the text the first one stored, and the
    // fourth really changes the value and yet is not marked, because the page is being cleared.
    const Case cases[] = {
        {VM_PAGE_LOADED, "CV_PERCO_1", "new", 1},     // created
        {VM_PAGE_LOADED, "CV_PERCO_1", "new", 0},     // the same text again
        {VM_PAGE_LOADED, "CV_PERCO_1", "changed", 1}, // changed
        {VM_PAGE_CLEARING, "CV_PERCO_1", "early", 0}, // during the first clear
        {VM_PAGE_CLEARING, "CV_PERCO_2", "early", 0},
        {VM_PAGE_LOADED, "CV_PERCOX", "x", 0},        // not a persistent name
        {VM_PAGE_LOADED, "Plain", "x", 0},
    };
    for (const Case& c : cases) {
        PCO_clearDirty();
        VM_view()->pageState = c.pageState;
        ASSERT_EQ(1, CO_writeValue(c.name, c.value));
        EXPECT_EQ(c.dirty, PCO_isDirty()) << c.name << " " << c.value;
    }
}

std::string s_hookSaw;
ContainerRecord* s_hookRecord;

// Notes the old and the new text in one string, so the test can see that the record still held its
// previous value when the hook ran.
void recordingHook(ContainerRecord* record, const char* value)
{
    s_hookRecord = record;
    s_hookSaw = std::string(record->value) + "->" + value;
}

TEST_F(CoTest, WriteHookRunsBeforeTheStore)
{
    ASSERT_EQ(1, CO_writeValue("CV_STATION_Set", "-1"));
    EXPECT_EQ(0, CO_setWriteHook("Missing", recordingHook));
    ContainerRecord* record = CO_find("CV_STATION_Set");
    // Given a value other than zero so that the test can see the context being reset when a hook
    // is installed. A context for the hook therefore has to be set after CO_setWriteHook.
    record->hookContext = 5;
    ASSERT_EQ(1, CO_setWriteHook("CV_STATION_Set", recordingHook));
    EXPECT_EQ(0, record->hookContext);
    ASSERT_EQ(1, CO_writeValue("CV_STATION_Set", "2"));
    EXPECT_EQ(record, s_hookRecord);
    EXPECT_EQ("-1->2", s_hookSaw);
    EXPECT_EQ("2", stored("CV_STATION_Set"));
}

TEST_F(CoTest, SpecialNamesOfTheStore)
{
    EXPECT_EQ("0", read("COInitialised"));
    // The write reports success but is dropped: no record appears, and the name goes on reading as
    // "0".
    EXPECT_EQ(1, CO_writeValue("COInitialised", "5"));
    EXPECT_EQ(nullptr, CO_find("COInitialised"));
    EXPECT_STREQ("0", CO_getValue("COInitialised"));

    ASSERT_EQ(1, CO_writeValue("_TREND_BUSY", "1"));
    EXPECT_EQ(VM_REDRAW_FULL, VM_view()->redrawRequest.load());
    EXPECT_EQ("1", stored("_TREND_BUSY"));

    struct Case {
        const char* name;
        int32_t redraw;
    };
    // The header name begins like the list name and must not ask for a redraw, so a plain
    // comparison of the common prefix would not be enough.
    const Case alarms[] = {{"@MACROALRDEFONAlarmsList.1", VM_REDRAW_FULL},
                           {"@MACROALRDEFONAlarmsListHeader.1", 0}};
    for (const Case& c : alarms) {
        VM_view()->redrawRequest = 0;
        ASSERT_EQ(1, CO_writeValue(c.name, "text"));
        EXPECT_EQ(c.redraw, VM_view()->redrawRequest.load()) << c.name;
        EXPECT_EQ("text", stored(c.name));
    }
}

TEST_F(CoTest, InheritedNumberFormatIsAppliedOnRead)
{
    // The fields are separated by semicolons. The third is the format, here "dec.2", which becomes
    // the number format "flt2dec.2".
    char attributes[] = "0;100;dec.2;bar;x";
    TcrEntry entry = {nullptr, nullptr, attributes};
    ASSERT_EQ(1, CO_writeValue("Temp", "3.14159"));
    CO_inheritFormatFromTcr("Temp", &entry, CO_INHERIT_FORMAT);
    ASSERT_NE(nullptr, CO_find("Temp")->numberFormat);
    EXPECT_STREQ("flt2dec.2", CO_find("Temp")->numberFormat);
    // The format flag alone was passed, so the attributes are not taken over and the unit "bar"
    // stays unknown.
    EXPECT_EQ(nullptr, CO_getUnit("Temp"));
    EXPECT_EQ("3.14", read("Temp"));
    // The formatted text replaces the stored one, so the digits cut from 3.14159 are gone after
    // the first read.
    EXPECT_EQ("3.14", stored("Temp"));
    ASSERT_EQ(1, CO_writeValue("Temp", "2.71828"));
    EXPECT_STREQ("2.72", CO_getValue("Temp"));

    // Without an entry the format and the attributes are cleared.
    CO_inheritFormatFromTcr("Temp", nullptr, CO_INHERIT_FORMAT | CO_INHERIT_ATTRIBUTES);
    EXPECT_EQ(nullptr, CO_find("Temp")->numberFormat);
    ASSERT_EQ(1, CO_writeValue("Temp", "2.71828"));
    EXPECT_EQ("2.71828", read("Temp"));
    // A missing container is left alone (and not created).
    CO_inheritFormatFromTcr("NoSuch", &entry, CO_INHERIT_FORMAT);
    EXPECT_EQ(nullptr, CO_find("NoSuch"));
}

TEST_F(CoTest, FormatTagsThatContainersInherit)
{
    struct Case {
        const char* attributes;
        const char* format; // expected number format, null none
    };
    // "dec." needs a single digit from 0 to 6, in upper or lower case, so "dec.7", "dec.12" and
    // "dec." give no format. A text that already starts with "flt2dec" is taken over with the rest
    // of the line, including ";u".
    const Case cases[] = {
        {"0;1;dec.0;u", "flt2dec.0"},   {"0;1;DEC.6", "flt2dec.6"},      {"0;1;dec.7;u", nullptr},
        {"0;1;dec.12;u", nullptr},      {"0;1;dec.;u", nullptr},         {"0;1;flt2dec.3;u", "flt2dec.3;u"},
        {"0;1;int2hex;u", nullptr},     {"0;1; ;u", nullptr},            {"0;1", nullptr},
    };
    ASSERT_EQ(1, CO_writeValue("F", "1"));
    for (const Case& c : cases) {
        // The entry needs writable text, so the literal is copied. The copy lives for one round of
        // the loop.
        std::string text = c.attributes;
        TcrEntry entry = {nullptr, nullptr, text.data()};
        // All cases use the same container, so the rows without a format also show that the format
        // of an earlier row is removed.
        CO_inheritFormatFromTcr("F", &entry, CO_INHERIT_FORMAT);
        const char* format = CO_find("F")->numberFormat;
        if (c.format) {
            EXPECT_STREQ(c.format, format) << c.attributes;
        } else {
            EXPECT_EQ(nullptr, format) << c.attributes;
        }
    }
}

TEST_F(CoTest, FormatInASmallContainerStaysInsideIt)
{
    char attributes[] = "0;1;dec.6";
    TcrEntry entry = {nullptr, nullptr, attributes};
    ASSERT_EQ(1, CO_writeValue("CV_ERRORTYPE", "123"));
    CO_inheritFormatFromTcr("CV_ERRORTYPE", &entry, CO_INHERIT_FORMAT);
    // Six decimals would give "123.000000", ten characters plus the terminator, in a container of
    // 10 bytes. The formatted text is cut to nine characters like any other value.
    EXPECT_EQ("123.00000", read("CV_ERRORTYPE"));
    EXPECT_EQ(9u, std::strlen(CO_getValue("CV_ERRORTYPE")));
}

TEST_F(CoTest, UnitComesFromTheInheritedAttributes)
{
    struct Case {
        const char* attributes;
        const char* unit;
    };
    // The unit is the fourth field and ends at the next semicolon or at the end of the text. An
    // empty or absent field gives null, not an empty string.
    const Case cases[] = {
        {"0;100;dec.1;bar;5", "bar"}, {"0;100;dec.1;m/s", "m/s"}, {"0;100;dec.1;;5", nullptr},
        {"0;100;dec.1", nullptr},
    };
    ASSERT_EQ(1, CO_writeValue("U", "1"));
    for (const Case& c : cases) {
        std::string text = c.attributes;
        TcrEntry entry = {nullptr, nullptr, text.data()};
        CO_inheritFormatFromTcr("U", &entry, CO_INHERIT_ATTRIBUTES);
        // The attributes flag alone does not set a number format, although the third field holds
        // one.
        EXPECT_EQ(nullptr, CO_find("U")->numberFormat);
        const char* unit = CO_getUnit("U");
        if (c.unit) {
            EXPECT_STREQ(c.unit, unit) << c.attributes;
        } else {
            EXPECT_EQ(nullptr, unit) << c.attributes;
        }
    }
    EXPECT_EQ(nullptr, CO_getUnit("NoSuch"));
}

TEST_F(CoTest, PrefixWalkVisitsEachMatchOnce)
{
    std::set<std::string> expected;
    for (int i = 0; i < 12; i++) {
        std::string href = "CV_STATION.url[" + std::to_string(i) + "].href";
        std::string name = "CV_STATION.url[" + std::to_string(i) + "].name";
        ASSERT_EQ(1, CO_writeValue(href.c_str(), "h"));
        ASSERT_EQ(1, CO_writeValue(name.c_str(), "n"));
        expected.insert(href);
        expected.insert(name);
    }
    ASSERT_EQ(1, CO_writeValue("CV_STATION_Nr", "12"));
    // Contains the text "url[" but does not begin with the prefix; CV_STATION_Nr shares only part
    // of it. Neither may turn up in the walk.
    ASSERT_EQ(1, CO_writeValue("Other.url[", "x"));

    std::set<std::string> seen;
    // 0 starts a walk, and the cursor is put back to 0 when it ends. The null result is therefore
    // the sign to stop; another call with the same cursor would begin again.
    int32_t cursor = 0;
    int steps = 0;
    while (ContainerRecord* record = CO_findNextByPrefix(&cursor, "CV_STATION.url[")) {
        EXPECT_TRUE(seen.insert(record->name).second) << record->name;
        // Stops the test if the walk keeps returning records, so that a fault fails here instead
        // of hanging.
        ASSERT_LT(++steps, 100);
    }
    EXPECT_EQ(0, cursor);
    EXPECT_EQ(expected, seen);

    // Out-of-range cursors end the walk.
    cursor = CO_INDEX_SLOTS;
    EXPECT_EQ(nullptr, CO_findNextByPrefix(&cursor, "CV_"));
    EXPECT_EQ(0, cursor);
    cursor = -3;
    EXPECT_EQ(nullptr, CO_findNextByPrefix(&cursor, "CV_"));
    EXPECT_EQ(0, cursor);
}

TEST_F(CoTest, PollTimeSubstituteIsReadAndStored)
{
    ASSERT_EQ(1, CO_writeValue("CV_PollTimeSubstitute", "250"));
    // The number is kept in the view state and the text in an ordinary record, and a write has to
    // update both.
    EXPECT_EQ(250, VM_view()->pollTimeSubstitute);
    EXPECT_EQ("250", read("CV_PollTimeSubstitute"));
    EXPECT_STREQ("250", CO_getValue("CV_PollTimeSubstitute"));
    EXPECT_EQ("250", stored("CV_PollTimeSubstitute"));
    // During the init page the write is accepted but the poll time keeps its 250.
    CO_setInitPageLoading(1);
    ASSERT_EQ(1, CO_writeValue("CV_PollTimeSubstitute", "700"));
    EXPECT_EQ(250, VM_view()->pollTimeSubstitute);
}

} // namespace

namespace {

TEST_F(CoTest, EmptiedHeapWithoutResetForgetsTheIndex)
{
    ASSERT_EQ(1, CO_writeValue("Before", "1"));
    // Empties the heap without the CO_resetAll that normally follows. The index would otherwise
    // still point at records in the emptied heap, so the store has to notice this by itself before
    // the next lookup.
    MU_clearHeap2();
    EXPECT_EQ(nullptr, CO_find("Before"));
    ASSERT_EQ(1, CO_writeValue("After", "2"));
    EXPECT_STREQ("2", CO_getValue("After"));
    int32_t cursor = 0;
    // The prefix walk uses the index too and must work on the rebuilt one.
    EXPECT_NE(nullptr, CO_findNextByPrefix(&cursor, "After"));

    // Dropping the arenas is the second way to lose the records, and the store has to recover from
    // it in the same way.
    MU_testDropArenas();
    EXPECT_EQ(nullptr, CO_find("After"));
    ASSERT_EQ(1, CO_writeValue("After", "3"));
    EXPECT_STREQ("3", CO_getValue("After"));
}

} // namespace
