// Calendar and keypad variables through the container entry points: days of months, weekdays,
// time stamps in UTC and in a zone with summer time, instance calendars; the keypad's editing
// events with their bounds and UTF-8 cases, typing, the close states and the position words.
#include "engine/values/kp.h"

#include "engine/input/evq.h"
#include "engine/objects/ob.h"
#include "engine/values/co.h"
#include "engine/values/sv.h"
#include "engine/view/vm.h"
#include "runtime/cfg_keys.h"
#include "runtime/mem.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

std::vector<std::pair<int, int>> s_events; // (id, event)

int16_t recordNotify(int16_t id, int16_t event, int32_t, void*)
{
    s_events.emplace_back(id, event);
    return static_cast<int16_t>(OB_DefaultNotify(id, event));
}

class KpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CFG_setDefaults();
        g_cfg.debug_level = 0;
        g_cfg.tmz_en = 0;
        OB_UnloadPage();
        MU_clearHeap1();
        MU_clearHeap2();
        CO_testReset();
        SV_testReset();
        KP_testReset();
        CO_resetAll();
        EVQ_clearKeys();
        VM_view()->redrawRequest = 0;
        s_events.clear();
        const char* tz = std::getenv("TZ");
        savedTz_ = tz ? tz : "";
        hadTz_ = tz != nullptr;
    }
    void TearDown() override
    {
        if (hadTz_)
            setenv("TZ", savedTz_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
        OB_UnloadPage();
        MU_clearHeap1();
        EVQ_clearKeys();
        KP_testReset();
        VM_view()->redrawRequest = 0;
        VM_view()->wakeRequest = 0;
        CFG_setDefaults();
    }

    static void setZone(const char* zone)
    {
        setenv("TZ", zone, 1);
        tzset();
    }
    static void write(const char* name, const std::string& value) { CO_writeValue(name, value.c_str()); }
    static std::string read(const char* name)
    {
        char buffer[CO_VALUE_SIZE];
        EXPECT_EQ(1, CO_readValue(name, buffer)) << name;
        return buffer;
    }

    std::string savedTz_;
    bool hadTz_ = false;
};

// ---- Calendar ----

TEST_F(KpTest, DaysOfMonthAndWeekdays)
{
    write("CV_Calendar.month", "1");
    write("CV_Calendar.year", "2024");
    EXPECT_EQ("29", read("CV_Calendar.daysInMonth"));
    EXPECT_EQ(VM_REDRAW_FULL, VM_view()->redrawRequest);
    write("CV_Calendar.year", "2023");
    EXPECT_EQ("28", read("CV_Calendar.daysInMonth"));
    write("CV_Calendar.month", "12");
    EXPECT_EQ("0", read("CV_Calendar.daysInMonth"));
    write("CV_Calendar.daysInMonth", "31"); // computed: a write changes nothing
    EXPECT_EQ("0", read("CV_Calendar.daysInMonth"));
    EXPECT_EQ(nullptr, CO_find("CV_Calendar.daysInMonth"));

    struct Case {
        const char* month;
        const char* year;
        const char* days;
        const char* weekday;
    };
    const Case cases[] = {
        {"1", "2023", "28", "3"},   // 1 February 2023 was a Wednesday
        {"0", "1970", "31", "4"},   // a Thursday
        {"1", "2000", "29", "2"},
        {"11", "2100", "31", "3"},   // 1 December 2100, a Wednesday
        {"1", "2101", "28", ""},    // beyond 2100: no weekday
        {"12", "2023", "0", ""},    // a month outside 0..11
        {"-1", "2023", "0", ""},
        {nullptr, nullptr, "31", "4"}, // no containers: January 1970
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.month ? c.month : "-") + "/" + (c.year ? c.year : "-"));
        MU_clearHeap2();
        CO_testReset();
        CO_resetAll();
        if (c.month)
            write("CV_Calendar.month_INDCO.c", c.month);
        if (c.year)
            write("CV_Calendar.year_INDCO.c", c.year);
        EXPECT_EQ(c.days, read("CV_Calendar.daysInMonth_INDCO.c"));
        EXPECT_EQ(c.weekday, read("CV_Calendar.Wday1InMonth_INDCO.c"));
    }
    EXPECT_EQ(3, CAL_weekdayOfFirst(1, 2023));
    EXPECT_EQ(-1, CAL_weekdayOfFirst(12, 2023));
}

TEST_F(KpTest, TimeStampsInUtcAndInLocalTime)
{
    write("CV_Calendar.day", "1");
    write("CV_Calendar.month", "0");
    write("CV_Calendar.year", "2000");
    write("CV_Calendar.time", "00:00:00");
    write("CV_Calendar.action", "SET_TS");
    EXPECT_EQ("946684800", read("CV_Calendar.timestamp"));

    struct Case {
        const char* zone;
        int32_t tmz;
        const char* stamp;
        const char* day;
        const char* month;
        const char* year;
        const char* time;
    };
    const Case cases[] = {
        {"UTC", 0, "1719835200", "1", "6", "2024", "12:00:00"},
        {"Europe/Berlin", 0, "1719835200", "1", "6", "2024", "12:00:00"}, // the switch off: UTC
        {"Europe/Berlin", 1, "1719828000", "1", "6", "2024", "12:00:00"}, // summer time, UTC+2
        {"Europe/Berlin", 1, "1705316400", "15", "0", "2024", "12:00:00"}, // winter time, UTC+1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " tmz " + std::to_string(c.tmz) + " " + c.stamp);
        setZone(c.zone);
        g_cfg.tmz_en = c.tmz;
        write("CV_Calendar.timestamp", c.stamp);
        write("CV_Calendar.action", "GET_TS");
        EXPECT_EQ(c.day, read("CV_Calendar.day"));
        EXPECT_EQ(c.month, read("CV_Calendar.month"));
        EXPECT_EQ(c.year, read("CV_Calendar.year"));
        EXPECT_EQ(c.time, read("CV_Calendar.time"));
        write("CV_Calendar.timestamp", "0");
        write("CV_Calendar.action", "SET_TS");
        EXPECT_EQ(c.stamp, read("CV_Calendar.timestamp"));

        // The same through an instance calendar.
        write("CV_Calendar.timestamp_INDCO.c1", c.stamp);
        write("CV_Calendar.action_INDCO.c1", "GET_TS");
        EXPECT_EQ(c.day, read("CV_Calendar.day_INDCO.c1"));
        EXPECT_EQ(c.month, read("CV_Calendar.month_INDCO.c1"));
        EXPECT_EQ(c.time, read("CV_Calendar.time_INDCO.c1"));
        write("CV_Calendar.timestamp_INDCO.c1", "");
        write("CV_Calendar.action_INDCO.c1", "SET_TS");
        EXPECT_EQ(c.stamp, read("CV_Calendar.timestamp_INDCO.c1"));
    }

    // Written as signed 32 bits, read as the low 32 bits unsigned.
    write("CV_Calendar.timestamp", "-1");
    EXPECT_EQ("4294967295", read("CV_Calendar.timestamp"));
    write("CV_Calendar.timestamp", "5000000000");
    EXPECT_EQ("2147483647", read("CV_Calendar.timestamp"));
    // SET_DATETIME is accepted and changes nothing.
    write("CV_Calendar.action", "SET_DATETIME");
    EXPECT_EQ("2147483647", read("CV_Calendar.timestamp"));
    EXPECT_EQ(nullptr, CO_find("CV_Calendar.action"));
    // An instance suffix longer than 17 characters is an ordinary container.
    write("CV_Calendar.action_INDCO.0123456789ab", "SET_TS");
    ASSERT_NE(nullptr, CO_find("CV_Calendar.action_INDCO.0123456789ab"));
}

TEST_F(KpTest, CalendarWritesAreIgnoredWhileTheInitPageLoads)
{
    CO_setInitPageLoading(1);
    write("CV_Calendar.year", "2030");
    CO_setInitPageLoading(0);
    EXPECT_EQ("1970", read("CV_Calendar.year"));
}

// ---- Keypad ----

TEST_F(KpTest, KeyEventsEditTheText)
{
    const std::string k254(254, '7');
    const std::string k255(255, '7');
    struct Case {
        std::string text;
        int fresh;
        int cursor;
        int lowerCase;
        const char* event;
        std::string after;
        int cursorAfter;
    };
    const Case cases[] = {
        {"12", 1, 0, 0, "7", "7", 0},                 // the preset text is replaced
        {"12", 0, 0, 0, "7", "127", 0},
        {"http://", 1, 7, 0, "a", "http://A", 7},     // except "http://"; upper case by default
        {"ab", 0, 0, 1, "Q", "abq", 0},               // lower case
        {"ab", 0, 0, 0, "\xC3\xA4", "ab\xC3\xA4", 0}, // one character of two bytes
        {"x", 0, 0, 0, "hello", "xhel", 0},           // a longer value: 3 bytes
        {"x", 0, 0, 0, "\xC3\xA4\xC3\xB6", "x\xC3\xA4", 0}, // ...never part of a character
        {"5", 1, 0, 0, "plusminus", "-5", 1},
        {"-5", 0, 1, 0, "plusminus", "5", 0},
        {"", 0, 0, 0, "plusminus", "-", 0},
        {"abc", 0, 0, 0, "plusminus", "abc", 0},
        {"abc", 0, 2, 0, "BS", "ac", 1},
        {"abc", 0, 99, 0, "BS", "ab", 2},              // the cursor is clamped first
        {"abc", 0, -4, 0, "BS", "abc", 0},
        {"a\xC3\xA9z", 0, 3, 0, "BS", "az", 1},        // a whole character before the cursor
        {"a\xC3\xA9", 0, 0, 0, "bkspace", "a", 0},     // the last character
        {"abc", 1, 0, 0, "CE", "", 0},
        {"abc", 1, 0, 0, "", "abc", 0},                // clears the preset mark only
        {k254, 0, 0, 0, "7", k255, 0},
        {k255, 0, 0, 0, "7", k255, 0},                 // no room for one more byte
        {k254, 0, 0, 0, "abc", k254, 0},               // added whole or not at all
        {k255, 0, 0, 0, "plusminus", k255, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 16) + " / " + c.event);
        write("_KEYPAD", c.text);
        KP_setFresh(c.fresh);
        write("_KEYPOS", std::to_string(c.cursor));
        write("_KEYPAD_SHIFT", std::to_string(c.lowerCase));
        VM_view()->wakeRequest = 0;
        write("_KEYEVENT", c.event);
        EXPECT_EQ(c.after, read("_KEYPAD"));
        EXPECT_EQ(c.after, CO_getValue("_KEYPAD"));
        EXPECT_EQ(std::to_string(c.cursorAfter), read("_KEYPOS"));
        EXPECT_EQ(1, VM_view()->wakeRequest.load());
    }
    // The preset mark: the first typed key replaces, the next ones add.
    write("_KEYPAD", "12");
    KP_setFresh(1);
    write("_KEYEVENT", "3");
    write("_KEYEVENT", "4");
    EXPECT_EQ("34", read("_KEYPAD"));
    // Keypad writes also store their containers.
    ASSERT_NE(nullptr, CO_find("_KEYEVENT"));
    EXPECT_STREQ("4", CO_find("_KEYEVENT")->value);
    // Ignored while the init-container page loads.
    CO_setInitPageLoading(1);
    write("_KEYPAD", "init");
    CO_setInitPageLoading(0);
    EXPECT_EQ("34", read("_KEYPAD"));
}

TEST_F(KpTest, TypedCharacters)
{
    write("_KEYPAD", "ab");
    KP_setFresh(1);
    KP_appendChar('x');
    EXPECT_EQ("x", read("_KEYPAD"));
    KP_appendChar(9);  // ignored
    KP_appendChar(10); // taken
    KP_appendChar(0x20AC);
    EXPECT_EQ("x\n\xE2\x82\xAC", read("_KEYPAD"));
    KP_appendChar(8);
    EXPECT_EQ("x\n", read("_KEYPAD"));
    write("_KEYPAD", std::string(253, 'a'));
    KP_appendChar(0x20AC); // three bytes do not fit
    KP_appendChar('b');
    EXPECT_EQ(std::string(253, 'a') + "b", read("_KEYPAD"));
    EXPECT_EQ(VM_REDRAW_FULL, VM_view()->redrawRequest);
}

TEST_F(KpTest, CloseStatesAndThePendingKey)
{
    for (int i = 0; i < 4; i++) {
        int16_t id = -1;
        PageObject* object = OB_LoadObj(sizeof(PageObject), &id);
        ASSERT_NE(nullptr, object);
        object->notify = recordNotify;
    }
    OB_table()->focusId = 1;
    g_cfg.show_selection = 1;
    write("_KEYPAD_TF_FOCUS", "3");

    // Written: the text goes to the field, the focus returns to it, its edit ends and the key is
    // queued.
    write("_KEYPAD", "42");
    KP_setPendingKey("ENTER");
    write("_KEYPADCLOSE", "-1");
    EXPECT_EQ("", read("_KEYPAD"));
    EXPECT_EQ(KP_CLOSE_NONE, KP_closeState());
    EXPECT_EQ(3, OB_table()->focusId);
    const std::vector<std::pair<int, int>> expected = {
        {1, OB_EVENT_FOCUS_LOST}, {3, OB_EVENT_FOCUS_GAINED}, {3, OB_EVENT_CANCEL}};
    EXPECT_EQ(expected, s_events);
    const char* name = nullptr;
    int32_t value = 0;
    ASSERT_EQ(0, EVQ_popKey(&name, &value));
    EXPECT_STREQ("ENTER", name);
    EXPECT_EQ(3, value);
    EXPECT_EQ(nullptr, CO_find("_KEYPADCLOSE")) << "done: not stored";

    // Cancelled: nothing written, the pending key is forgotten.
    write("_KEYPAD", "43");
    KP_setPendingKey("ENTER");
    write("_KEYPADCLOSE", "0");
    EXPECT_EQ("", read("_KEYPAD"));
    EXPECT_EQ(0, EVQ_keyCount());

    // Another page name replaces the keypad page; the text stays.
    write("_KEYPAD", "44");
    write("_KEYPADCLOSE", "alphapad.teq");
    EXPECT_EQ("44", read("_KEYPAD"));

    // The keypad state restarts with the store, the text stays.
    write("_KEYPAD_X", "120");
    write("_KEYPAD_Y", "x");
    write("_KEYPAD_SHIFT", "1");
    int16_t x = 0, y = 0;
    EXPECT_EQ(1, KP_position(&x, &y));
    EXPECT_EQ(120, x);
    EXPECT_EQ(0, y);
    write("_KEYPAD_Y", "99999");
    KP_position(&x, &y);
    EXPECT_EQ(32767, y);
    ASSERT_NE(nullptr, CO_find("_KEYPAD_X"));
    MU_clearHeap2();
    CO_testReset();
    CO_resetAll();
    EXPECT_EQ(0, KP_position(&x, &y));
    EXPECT_EQ("0", read("_KEYPAD_SHIFT"));
    EXPECT_EQ("44", read("_KEYPAD"));
}

} // namespace
