// System variables and special names through the container entry points: the read and pointer
// chains, the write chain with its init-page rules and effects, the file-cache bits, key
// injection, focus, inactivity, kept texts, message-box texts and the code-page names.
#include "engine/values/sv.h"

#include "comm/html.h"
#include "engine/input/evq.h"
#include "engine/objects/ob.h"
#include "engine/values/co.h"
#include "engine/values/kp.h"
#include "engine/view/load.h"
#include "engine/view/vm.h"
#include "platform/os.h"
#include "runtime/cfg_keys.h"
#include "runtime/cp.h"
#include "runtime/err.h"
#include "runtime/fs.h"
#include "runtime/mem.h"
#include "runtime/ramdisk.h"
#include "shell/win.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

namespace {

// The header must stay the first member, because the code casts between PageObject and TabObject
// pointers.
struct TabObject {
    PageObject header;
    int32_t tabOrder;
};

// Kept at namespace level because the notify callback is a plain function and cannot reach the
// fixture.
std::vector<std::pair<int, int>> s_events; // (id, event)

// Records each event before answering it. Only the tab-order query gets an answer of its own; the
// rest goes to the default handler, so the objects otherwise behave like ordinary ones.
int16_t tabNotify(int16_t id, int16_t event, int32_t, void*)
{
    s_events.emplace_back(id, event);
    if (event == OB_EVENT_TAB_ORDER)
        return static_cast<int16_t>(reinterpret_cast<TabObject*>(OB_table()->objects[id])->tabOrder);
    return static_cast<int16_t>(OB_DefaultNotify(id, event));
}

class SvTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        POS_setTestClock(1, 5000000);
        CFG_setDefaults();
        g_cfg.debug_level = 0;
        g_cfg.full_redraw = 0;
        OB_UnloadPage();
        MU_clearHeap1();
        ERR_testReset();
        SV_testReset();
        KP_testReset();
        HTML_testReset();
        fresh();
        // Cleared last, so that events sent while a page is unloaded, here or in the previous
        // TearDown, do not count for the next test.
        s_events.clear();
    }
    void TearDown() override
    {
        // A test that stops between setting and clearing this flag would otherwise leave it on for
        // the tests that follow.
        CO_setInitPageLoading(0);
        OB_UnloadPage();
        MU_clearHeap1();
        EVQ_clearKeys();
        SV_testReset();
        KP_testReset();
        ERR_testReset();
        CP_setServerCodePageName("");
        ViewState* v = VM_view();
        v->redrawRequest = 0;
        v->pageRequest = 0;
        v->pageRequestPending = 0;
        v->wakeRequest = 0;
        v->pollTimeSubstitute = 0;
        CFG_setDefaults();
        POS_setTestClock(0, 0);
    }

    // A new store, as after a project load.
    static void fresh()
    {
        CO_setInitPageLoading(0);
        MU_clearHeap2();
        CO_testReset();
        CO_resetAll();
        EVQ_clearKeys();
        ViewState* v = VM_view();
        v->redrawRequest = 0;
        v->pageRequest = 0;
        v->pageRequestPending = 0;
        // No page file is loaded in these tests, so the state is set by hand to that of a loaded
        // page.
        v->pageState = VM_PAGE_LOADED;
    }

    // n page objects answering 208 with 10 + id.
    static void makeObjects(int n)
    {
        for (int i = 0; i < n; i++) {
            // Ids are handed out from 0 upwards on an empty page. The tests rely on this when they
            // name objects by number.
            int16_t id = -1;
            auto* object = reinterpret_cast<TabObject*>(OB_LoadObj(sizeof(TabObject), &id));
            ASSERT_NE(nullptr, object);
            object->header.notify = tabNotify;
            object->tabOrder = 10 + id;
        }
    }

    // Reads by copy. The call must report success even for an unknown name, which it creates as an
    // empty container.
    static std::string read(const char* name)
    {
        char buffer[CO_VALUE_SIZE];
        EXPECT_EQ(1, CO_readValue(name, buffer)) << name;
        return buffer;
    }
    // Reads by pointer. An unknown name gives null, shown here as a marker, and creates nothing.
    static std::string get(const char* name)
    {
        const char* text = CO_getValue(name);
        return text ? text : "<none>";
    }
    // Looks only at the container records, so a special name that is computed or kept elsewhere
    // shows up as missing.
    static std::string stored(const char* name)
    {
        const ContainerRecord* record = CO_find(name);
        return record ? record->value : "<none>";
    }
};

TEST_F(SvTest, ReadAndPointerChains)
{
    // With object 3 focused, the rank row expects 10 + 3 = 13, which reaches the container through
    // tabNotify.
    makeObjects(4);
    OB_table()->focusId = 3;
    g_cfg.inactivity_to_sec = 17;
    ERR_setPendingText("pending text");
    WIN_setMessageBoxText("box text");
    CP_setServerCodePageName("cp1250.txt");
    CO_writeValue("_NOINITSESSCO_3", "kept");
    char heapKb[16];
    // The expected size comes from the heap itself, in whole kilobytes: 1048576 bytes would give
    // 1024.
    std::snprintf(heapKb, sizeof heapKb, "%u", static_cast<unsigned>(MU_heapSize(MU_HEAP2) >> 10));

    struct Case {
        const char* name;
        std::string read;  // CO_readValue
        std::string get;   // CO_getValue ("<none>": an ordinary container that does not exist)
    };
    // Some rows repeat a name with a leading @ or #, which must not change the answer. The
    // kept-text name with a trailing x still reaches slot 3, because the number ends at the first
    // character that is not a digit.
    const Case cases[] = {
        {"COInitialised", "0", "0"},
        {"CV_BrowserTypeID", "20", "20"},
        {"CV_APP_NAME", "Corvane", "Corvane"},
        {"@CV_APP_LONGNAME", "DVK Corvane", "DVK Corvane"},
        {"#CV_PLATFORM", "KLXP", "KLXP"},
        {"CV_APP_VERSION", "1.6.30.147.5", "1.6.30.147.5"},
        {"CV_VERSION", "141", "141"},
        {"@CV_VERSION", "141", "141"},
        {"CV_App.full", "1", "1"},
        {"CV_IsApp", "0", "0"},
        {"CV_PercoConfigViewEn", "1", "1"},
        {"CV_CONTACT_EMAIL", "", ""},
        {"CV_PM_AM", "0", "0"},
        {"MSGBOX_NR", "0", "0"},
        {"AUTOINCRCO", "0", "0"},
        {"CV_inactivity_to_sec", "17", "17"},
        {"cv_inactivity_to_sec", "17", "<none>"},  // any case on read, exact on the pointer read
        {"cv_focus", "3", "3"},
        {"_RANK", "13", "13"},                     // the focused object's tab order
        {"CV_HowManyObjects", "4", "4"},
        {"CV_MBox.visible", "0", "0"},
        {"MessageBoxCO", "", "pending text"},     // the read gets the ordinary container
        {"CV_MBox.message", "", "box text"},
        {"CV_Heap[2].max_kb", heapKb, heapKb},
        {"CV_Heap[2].size", "0", "0"},
        {"CV_LdSrvCodePage", "cp1250.txt", "cp1250.txt"},
        {"_NOINITSESSCO_3x", "kept", "kept"},
        {"CV_Calendar.year", "1970", "1970"},
        {"CV_Contrast", "", ""},                   // a row without callbacks: ordinary (read created it)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The read has to come before the pointer read. For CV_Contrast it creates the empty
        // container that the pointer read then finds; the other way round the second column would
        // be the missing marker.
        EXPECT_EQ(c.read, read(c.name));
        EXPECT_EQ(c.get, get(c.name));
    }
    // The constants and computed names are not containers; the read of the two message-box
    // names created ordinary ones, which the pointer read does not see.
    EXPECT_EQ("<none>", stored("CV_BrowserTypeID"));
    EXPECT_EQ("", stored("MessageBoxCO"));

    // An unknown name: the pointer read creates nothing, the read creates it empty.
    EXPECT_EQ("<none>", get("Unknown.Name"));
    EXPECT_EQ("<none>", stored("Unknown.Name"));
    EXPECT_EQ("", read("Unknown.Name"));
    EXPECT_EQ("", stored("Unknown.Name"));
}

TEST_F(SvTest, WriteChainStoresAndActsByTheInitRules)
{
    struct Case {
        const char* name;
        const char* value;
        int init;
        const char* stored; // "<none>": not stored as a container
        // The effects are lambdas without captures, since they must convert to a plain function
        // pointer. They can therefore look only at global state.
        bool (*effect)();
    };
    // Several names appear twice, once during the init page and once after it, to separate storing
    // from acting. The poll-time row is stored as 300 both times but takes effect only after init,
    // whereas the visible flag of the message box acts during init too. Of the two macro rows only
    // the alarm list asks for a redraw; its header does not.
    const Case cases[] = {
        {"@FULL_REDRAW", "1", 1, "<none>", [] { return g_cfg.full_redraw == 0 && VM_view()->redrawRequest == 0; }},
        {"@FULL_REDRAW", "1", 0, "<none>", [] { return g_cfg.full_redraw == 1 && VM_view()->redrawRequest == 1; }},
        {"CV_MBox.visible", "1", 1, "<none>", [] { return SV_messageBoxVisible() == 1; }},
        {"AUTOINCRCO", "50", 1, "<none>", [] { return SV_cycleCount() == 0; }}, // a flags-0 row is skipped
        {"AUTOINCRCO", "50", 0, "<none>", [] { return SV_cycleCount() == 50; }},
        {"CV_PollTimeSubstitute", "300", 1, "300", [] { return VM_view()->pollTimeSubstitute == 0; }},
        {"CV_PollTimeSubstitute", "300", 0, "300", [] { return VM_view()->pollTimeSubstitute == 300; }},
        {"COInitialised", "1", 0, "<none>", [] { return true; }},
        {"CV_REQ_REDRAW", "3", 0, "<none>", [] { return VM_view()->redrawRequest == 3; }},
        {"CV_REQ_REDRAW", "3", 1, "<none>", [] { return VM_view()->redrawRequest == 0; }},
        {"cv_updateaftercowrite", "1", 0, "<none>", [] { return CO_updateAfterCoWrite() == 1; }},
        {"CV_tmz_en", "1", 0, "<none>", [] { return g_cfg.tmz_en == 1; }},
        {"CV_DebugBoxLevel", "4", 0, "<none>", [] { return ERR_debugBoxLevel() == 4u; }},
        {"CV_Keyboard_FKeyEvents", "0", 0, "<none>", [] { return g_cfg.keypad_direct_edit == 0; }},
        {"CV_MBox.action", "OPEN", 0, "<none>", [] { return true; }},
        {"MessageBoxCO", "hello", 0, "<none>", [] { return std::string(ERR_pendingText()) == "hello"; }},
        {"MessageBoxCO", "hello", 1, "<none>", [] { return ERR_pendingText()[0] == '\0'; }},
        {"CV_SEND_CHAR", "\xC3\xA9t\xC3\xA9", 0, "\xC3\xA9t\xC3\xA9", [] {
             // The first key taken from the queue is 0xE9, the code of the whole character, and
             // not 0xC3, its first UTF-8 byte.
             int32_t value = 0;
             return EVQ_popKeyCode(&value) == 0xE9 && value == 3;
         }},
        {"CV_SEND_CHAR_CODE", "65", 0, "65", [] {
             int32_t value = 0;
             return EVQ_popKeyCode(&value) == 65;
         }},
        {"cv_send_fkey", "F7", 1, "F7", [] { return EVQ_keyCount() == 0; }},
        {"_NOINITSESSCO_5", "x", 1, "<none>", [] { return SV_keptText(5)[0] == '\0'; }},
        {"_NOINITSESSCO_5", "x", 0, "<none>", [] { return std::string(SV_keptText(5)) == "x"; }},
        {"_NOINITSESSCO_20", "x", 0, "x", [] { return true; }},
        {"_NOINITSESSCO_-1", "x", 1, "x", [] { return true; }}, // an ordinary container, also at init
        {"_NOINITSESSCO_", "x", 0, "x", [] { return true; }},
        {"@MACROALRDEFONAlarmsList.1", "a", 0, "a", [] { return VM_view()->redrawRequest == 1; }},
        {"@MACROALRAlarmsListHeader.1", "a", 0, "a", [] { return VM_view()->redrawRequest == 0; }},
        {"CV_Heap[1].max", "5", 0, "<none>", [] { return true; }},
        {"Plain.Name", "v", 1, "v", [] { return true; }},
        {"CV_PM_AM", "18", 0, "<none>", [] { return HTML_pmAm() == 18; }},
        {"CV_Calendar.year", "2030", 0, "<none>", [] { return CAL_state()->year == 2030; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " = " + c.value + (c.init ? " (init)" : ""));
        fresh();
        SV_testReset();
        // SV_testReset comes after the new store has been set up, so the callbacks are installed
        // again before the write under test.
        SV_installCallbacks();
        // These settings outlive the store. They start at values that differ from what the acting
        // rows expect, so that an effect left by an earlier row cannot pass for a new one.
        g_cfg.full_redraw = 0;
        g_cfg.tmz_en = 0;
        ERR_setDebugBoxLevel(0);
        CO_setInitPageLoading(c.init);
        // The write reports success in every row, even where the init rules hold its effect back
        // or the value is not stored.
        EXPECT_EQ(1, CO_writeValue(c.name, c.value));
        CO_setInitPageLoading(0);
        EXPECT_EQ(c.stored, stored(c.name));
        EXPECT_TRUE(c.effect());
    }
}

TEST_F(SvTest, ClearFileCacheBits)
{
    // The reload requested by value 4 takes its page name from this container, as the check on
    // main.teq shows.
    CO_writeValue("@CURRENT_PAGE", "main.teq");
    // A small file is put on the RAM disk so that the wipe can be seen: opening it afterwards must
    // give a negative handle.
    int32_t h = RA_open("cached.teq", "wb");
    ASSERT_GE(h, 0);
    RA_write(h, "abc", 3);
    RA_close(h);

    // Value 1 wipes the RAM disk and also switches the selection display off, but asks for no page
    // load.
    g_cfg.show_selection = 1;
    CO_writeValue("CV_clearFileCache", "1");
    EXPECT_EQ(0, g_cfg.show_selection);
    EXPECT_LT(RA_open("cached.teq", "rb"), 0) << "the RAM disk was wiped";
    EXPECT_EQ(0, VM_view()->pageRequest);

    CO_writeValue("CV_clearFileCache", "4");
    EXPECT_EQ(VM_LOAD_RELOAD, VM_view()->pageRequest);
    EXPECT_STREQ("main.teq", VM_pageName());
    EXPECT_EQ(1, VM_view()->wakeRequest.load());
    EXPECT_EQ("4", stored("CV_clearFileCache"));

    // Cleared so that the next check sees the request made by value 8 and not the one left by
    // value 4.
    VM_view()->pageRequest = 0;
    CO_writeValue("CV_clearFileCache", "8");
    EXPECT_EQ(VM_LOAD_FULL_RELOAD, VM_view()->pageRequest);

    // Ignored while the init-container page loads; 0 changes nothing.
    VM_view()->pageRequest = 0;
    g_cfg.show_selection = 1;
    CO_setInitPageLoading(1);
    // 12 is 4 + 8, so outside the init page it would have asked for a load.
    CO_writeValue("CV_clearFileCache", "12");
    CO_setInitPageLoading(0);
    CO_writeValue("CV_clearFileCache", "0");
    EXPECT_EQ(0, VM_view()->pageRequest);
    EXPECT_EQ(1, g_cfg.show_selection);
    EXPECT_EQ("0", stored("CV_clearFileCache"));
}

TEST_F(SvTest, SentFunctionKeyReachesTheKeyEventInTheNextInputStep)
{
    // The write does not touch the event container. It stores its own value and queues one key,
    // and the event appears only once the input step has emptied the queue.
    ASSERT_EQ(1, CO_writeValue("CV_SEND_FKEY", "F5"));
    EXPECT_EQ(1, EVQ_keyCount());
    EXPECT_EQ("F5", stored("CV_SEND_FKEY"));
    VM_inputStep();
    EXPECT_EQ(0, EVQ_keyCount());
    EXPECT_EQ("F5", read("@CV_FKEY_EVENT"));
}

TEST_F(SvTest, FocusMovesOnlyToAnExistingObject)
{
    // Thirteen objects have the ids 0 to 12, which makes 13 the first number past the end.
    makeObjects(13);
    OB_table()->focusId = -1;
    ASSERT_EQ(1, CO_writeValue("cv_focus", "12"));
    EXPECT_EQ(12, OB_table()->focusId);
    EXPECT_EQ("12", read("CV_FOCUS"));
    EXPECT_EQ("<none>", stored("cv_focus"));
    // The focus must move through the normal notification and not just by changing the stored id,
    // so the gained event for object 12 has to be on record.
    EXPECT_NE(std::find(s_events.begin(), s_events.end(), std::make_pair(12, int(OB_EVENT_FOCUS_GAINED))),
              s_events.end());

    // 99999 also does not fit the 16-bit ids: cut down to 16 bits it would turn into -31073. A
    // refused value leaves the focus where it was instead of clearing it.
    for (const char* value : {"99999", "13", "-1"}) {
        SCOPED_TRACE(value);
        CO_writeValue("CV_FOCUS", value);
        EXPECT_EQ(12, OB_table()->focusId);
    }
    OB_RemoveObj(5);
    CO_writeValue("CV_FOCUS", "5"); // an empty slot
    EXPECT_EQ(12, OB_table()->focusId);
    CO_setInitPageLoading(1);
    // Object 2 exists, so only the init flag keeps the focus from moving.
    CO_writeValue("CV_FOCUS", "2");
    CO_setInitPageLoading(0);
    EXPECT_EQ(12, OB_table()->focusId);
}

TEST_F(SvTest, ModalForegroundLayer)
{
    makeObjects(3);
    OB_table()->modalId = 2;
    CO_writeValue("@MODAL_FOREGROUND", "1");
    EXPECT_EQ(1, OB_table()->modalLayer);
    EXPECT_EQ("1", read("@MODAL_FOREGROUND"));
    // Unlike the focus name, this one is stored as a container as well as acted on.
    EXPECT_EQ("1", stored("@MODAL_FOREGROUND"));
    CO_writeValue("@MODAL_FOREGROUND", "0");
    EXPECT_EQ(0, OB_table()->modalLayer);
}

TEST_F(SvTest, LocalDateAndTimeInTheDefaultForms)
{
    // Read twice around the clock read so that a second boundary cannot make the test flaky.
    for (int attempt = 0; attempt < 2; attempt++) {
        time_t now = std::time(nullptr);
        struct tm local;
        ASSERT_NE(nullptr, localtime_r(&now, &local));
        char date[32];
        char clock[32];
        // tm counts months from 0 and years from 1900, so 5 March 2024 is held as 5, 2 and 124 and
        // printed as 05.03.2024.
        std::snprintf(date, sizeof date, "%.2d.%.2d.%d", local.tm_mday, local.tm_mon + 1, local.tm_year + 1900);
        std::snprintf(clock, sizeof clock, "%.2d:%.2d:%.2d", local.tm_hour, local.tm_min, local.tm_sec);
        std::string both = read("CV_LocalDateTime");
        // If the second has changed since the clock was read, the two texts may differ by one, so
        // the attempt is thrown away and repeated.
        if (std::time(nullptr) != now)
            continue;
        EXPECT_EQ(std::string(date) + " " + clock, both);
        EXPECT_EQ(date, read("CV_LocalDate"));
        EXPECT_EQ(date, get("CV_LocalDate"));
        break;
    }
}

TEST_F(SvTest, InactivityCountersShareOneClock)
{
    // Both counters are views of one time span: 90 seconds read as 1 whole minute, with the rest
    // cut off.
    CO_writeValue("@CV_InactivityCounter", "90");
    EXPECT_EQ("90", read("CV_InactivityCounter"));
    EXPECT_EQ("1", read("CV_InactivityCounterMin"));
    SV_tick(); // the once-a-second step starts here
    // The test clock counts milliseconds, so this adds 31 seconds: 90 + 31 = 121, which is 2 whole
    // minutes.
    POS_advanceTestClock(31000);
    SV_tick();
    EXPECT_EQ("121", read("@CV_InactivityCounter"));
    EXPECT_EQ("2", read("#CV_InactivityCounterMin"));
    // A negative value is raised to 0.
    CO_writeValue("CV_InactivityCounter", "-5");
    EXPECT_EQ("0", read("CV_InactivityCounter"));
    // Writing minutes sets the shared span, so 3 minutes read back as 180 seconds.
    CO_writeValue("CV_InactivityCounterMin", "3");
    EXPECT_EQ("180", read("CV_InactivityCounter"));
    // A new project restarts the counters.
    fresh();
    EXPECT_EQ("0", read("CV_InactivityCounter"));
}

TEST_F(SvTest, KeptTextSurvivesAFullReload)
{
    CO_writeValue("_NOINITSESSCO_3", "across projects");
    // Number 20 lies outside the kept texts, so this is an ordinary container and is lost with the
    // store.
    CO_writeValue("_NOINITSESSCO_20", "ordinary");
    VM_clearAll();
    EXPECT_EQ("across projects", read("_NOINITSESSCO_3"));
    EXPECT_EQ("", read("_NOINITSESSCO_20"));
    // Cut to 255 bytes on a character boundary.
    std::string longText(254, 'a');
    // 254 letters and a two-byte character make 256 bytes. Byte 255 would be half of that
    // character, so the whole character goes and 254 bytes remain.
    longText += "\xC3\xA9\xC3\xA9";
    CO_writeValue("_NOINITSESSCO_0", longText.c_str());
    EXPECT_EQ(std::string(254, 'a'), read("_NOINITSESSCO_0"));
}

TEST_F(SvTest, MessageBoxTexts)
{
    ERR_setMessageBoxAvailable(1);
    ERR_show("first");
    ASSERT_EQ(1, ERR_collectedCount());
    CO_writeValue("MessageBoxCO", "replaced");
    // The text is fetched with the pointer read, because the copying read of this name returns an
    // ordinary container instead.
    EXPECT_EQ("replaced", get("MessageBoxCO"));
    EXPECT_EQ(1, ERR_collectedCount()) << "a write replaces the text, not the count";
    std::string longText(900, 'x');
    CO_writeValue("CV_MBox.message", longText.c_str());
    // The box text holds at most 799 bytes, so the last 101 of the 900 are cut off.
    EXPECT_EQ(std::string(799, 'x'), get("CV_MBox.message"));
    CO_writeValue("CV_MBox.visible", "1");
    // Closing the box empties its text and hides it in one step, though visible was set to 1 just
    // before.
    CO_writeValue("CV_MBox.action", "CLOSE");
    EXPECT_EQ("", get("CV_MBox.message"));
    EXPECT_EQ("0", read("CV_MBox.visible"));
    // Both texts are filled again so that the new store has something to clear.
    CO_writeValue("MessageBoxCO", "again");
    CO_writeValue("CV_MBox.message", "again");
    fresh();
    EXPECT_EQ("", get("MessageBoxCO"));
    EXPECT_EQ("", get("CV_MBox.message"));
    CO_writeValue("@MSGBOX_EVENT", "CLOSE");
    EXPECT_EQ(0, ERR_collectedCount());
}

TEST_F(SvTest, CodePageNames)
{
    // One write sets the name that both code-page names report.
    CO_writeValue("CV_SrvCodePage", "cp1250");
    EXPECT_EQ("cp1250", read("CV_SrvCodePage"));
    EXPECT_EQ("cp1250", read("CV_LdSrvCodePage"));
    // The code-page loader reads local files only: names that leave the folder are refused, also
    // in server-file mode.
    FS_BackEnd relay{};
    relay.serverFileMode = [] { return int32_t(1); };
    ASSERT_EQ(1, FS_registerBackEnd(FS_BACKEND_RELAY, &relay));
    ASSERT_EQ(1, FS_serverFileMode());
    ERR_setMessageBoxAvailable(1);
    for (const char* name : {"/etc/x", "../x.txt"}) {
        SCOPED_TRACE(name);
        CO_writeValue("CV_LdSrvCodePage", name);
        // A refused name leaves the earlier code page in force.
        EXPECT_EQ("cp1250", read("CV_SrvCodePage"));
        EXPECT_NE(std::string::npos, std::string(ERR_pendingText()).find(std::string("File not found: ") + name));
    }
    // Taken out again so that later tests do not run in server-file mode. The back end is also a
    // local object that ends with this test.
    FS_registerBackEnd(FS_BACKEND_RELAY, nullptr);
    EXPECT_EQ("<none>", stored("CV_LdSrvCodePage"));
}

} // namespace
