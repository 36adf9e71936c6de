// Buttons and text fields on a page from the fake controller: presses, ENTER, a slider drag and
// checked entries reach the controller as writeVal requests and show after the next poll; an entry
// out of range sends nothing and is reported. On both transports.
#include "comm/html.h"
#include "comm/sock.h"
#include "comm/srvr.h"
#include "engine/input/evq.h"
#include "engine/input/mh.h"
#include "engine/painters/ibutton.h"
#include "engine/painters/textfield.h"
#include "engine/values/co.h"
#include "engine/values/ppo.h"
#include "engine/values/val.h"
#include "engine/view/load.h"
#include "engine/view/vm.h"
#include "graphics/gw.h"
#include "platform/os.h"
#include "platform/window.h"
#include "runtime/cfg_keys.h"
#include "runtime/err.h"
#include "runtime/fs.h"
#include "runtime/ramdisk.h"
#include "shell/net.h"
#include "shell/view.h"
#include "shell/win.h"
#include "tests/support/fake_controller.h"
#include "tests/support/teq_writer.h"
#include "tests/support/teq_writer_painters.h"
#include "tests/support/teq_writer_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A 320 x 240 page: a button showing and setting "Pump.Run" (release writes 1), a slider knob for
// "Pump.Speed" (0..100 over 0..200 pixels, integers) and a text field for "Setpoint" (int, 0..100).
std::string controlPage()
{
    TW_Buffer page = TW_newPage(105);
    TW_pageSize(page, 320, 240);
    TW_backgroundColor(page, {255, 255, 255});
    TW_fillColor(page, {200, 200, 200});
    TW_PainterRecord run;
    // Bound to the release trigger, so the press alone must send nothing; the literal "1" goes out
    // whatever the button shows at that moment.
    run.actions.push_back(TW_makeAction(TW_TRIGGER_RELEASE, 2, TW_makeTextParam(0, TW_KIND_PPO, "Pump.Run"),
                                        TW_makeTextParam(0, TW_KIND_STRING, "1")));
    run.repaints.push_back(TW_makeRepaint(1, TW_makeTextParam(0, TW_KIND_PPO, "Pump.Run")));
    // The order of the painter calls gives the object ids the tests rely on: this button is 0, the
    // knob 1 and the text field 2. A painter added before them would shift all three.
    TW_buttonAt(page, 20, 20, 80, 30, run);
    TW_PainterRecord knob;
    knob.actions.push_back(TW_makeDragAction(TW_KIND_PPO, "Pump.Speed", "0", "100", "3", "0", "200"));
    TW_buttonAt(page, 20, 100, 20, 20, knob);
    TW_PainterRecord field;
    field.actions.push_back(TW_makeEditAction(TW_TRIGGER_RELEASE));
    field.repaints.push_back(TW_makeRepaint(5, TW_makeTextParam(0, TW_KIND_PPO, "Setpoint")));
    // Rules 80, 81 and 82 carry the entry's type and its lower and upper limit, as literal texts
    // rather than controller variables. The refusal of 420 below rests on the 100 given here.
    field.repaints.push_back(TW_makeRepaint(80, TW_makeTextParam(0, TW_KIND_STRING, "int")));
    field.repaints.push_back(TW_makeRepaint(81, TW_makeTextParam(0, TW_KIND_STRING, "0")));
    field.repaints.push_back(TW_makeRepaint(82, TW_makeTextParam(0, TW_KIND_STRING, "100")));
    TW_textFieldAt(page, 20, 160, 80, 24, field);
    TW_end(page);
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot stand in
    // a function that returns a string.
    EXPECT_TRUE(TW_ok(page)) << page.fault;
    // The page is binary. Building the string from the iterator range keeps zero bytes, which a
    // plain character pointer would take as the end.
    return std::string(page.bytes.begin(), page.bytes.end());
}

std::string param(const std::string& name, const std::string& value)
{
    // Both texts are inserted unescaped, so neither may hold a double quote.
    return "<param name=\"" + name + "\" value=\"" + value + "\">\r\n";
}

// Every test starts with the control page loaded and polled once, and runs once for each
// transport. The state behind the modules is global, so SetUp clears it before use and TearDown
// clears it again for the tests that follow.
class PainterControllerTest : public ::testing::TestWithParam<int32_t> {
protected:
    void SetUp() override
    {
        POS_setTestClock(1, 9000000);
        CFG_setDefaults();
        g_cfg.debug_level = 0;
        g_cfg.config_page[0] = '\0';
        g_cfg.prompt_url = 0;
        g_cfg.teq_cache = 0;
        g_cfg.remote_mode = 0;
        g_cfg.inactivity_to_sec = 0;
        g_cfg.inactivity_pts_ms = 0;
        g_cfg.sip = 1;
        // Picks the transport of this run. It has to come after CFG_setDefaults, like the other
        // settings here, so that the defaults do not replace it.
        g_cfg.mfc_http_en = GetParam();
        // Kept so that TearDown can put it back after its own CFG_setDefaults.
        savedRamKb_ = g_cfg.mem_ramdisk_kb;
        SOCK_setTimeouts(3000, 3000, 3000);
        NET_setClientIdForTest("127.0.0.1", 417);
        SRVR_testReset();
        FS_testReset();
        RA_testReset();
        ERR_testReset();
        HTML_testReset();
        CO_testReset();
        VM_loadTestReset();
        PPO_testReset();
        MH_testReset();
        TextFieldP_testReset();
        WIN_resetEditMailbox();
        PW_withdrawSurface();
        GW_testReset();
        SRVR_Init();
        // The view state outlives a test; a page or dialog request left in it could otherwise be
        // taken up in place of the one made below.
        ViewState* v = VM_view();
        v->pageRequest = 0;
        v->pageRequestPending = 0;
        v->dialogKind = 0;
        v->dialogRequest = 0;
        v->dialogName[0] = '\0';
        v->DLG_nObjects = 0;
        v->abortRun = 0;
        v->pageSizeFixed = 0;
        v->messageScreen = 0;
        VM_clearAll();
        VM_setRunning(1);
        VM_setMayRun(1);
        // Must precede the use of hostPort() for the page's address. If it fails, googletest skips
        // the test body but still runs TearDown.
        ASSERT_EQ(1, fc_.start());
        // ProjectName "plant" with first and last file index 0 leads to the single page file
        // dir/plant.teq, stored next.
        fc_.writeFile("dir/start.html",
                      "<html><body>\r\n<APPLET code=\"quadrelVeskApplet.class\" width=\"320\" height=\"240\">\r\n" +
                          param("ProjectName", "plant") + param("LastFileIndex", "0") + param("FirstFileIndex", "0") +
                          param("Period", "200") + param("MessageBox", "") + "</applet></body></html>\r\n");
        fc_.writeFile("dir/plant.teq", controlPage());
        // Set before the first cycle, so that the page's first poll already finds them: the tests
        // expect "0" on the button and "5" in the field without another cycle.
        fc_.setValue("Pump.Run", "0");
        fc_.setValue("Pump.Speed", "0");
        fc_.setValue("Setpoint", "5");
        VM_loadHtmlFile(("http://" + fc_.hostPort() + "/dir/start.html").c_str());
        ASSERT_EQ(1, VM_dispatchPageRequest());
        VM_runCycle();
    }
    void TearDown() override
    {
        VM_setRunning(0);
        VM_setMayRun(0);
        VM_clearAll();
        MH_testReset();
        TextFieldP_testReset();
        WIN_resetEditMailbox();
        SRVR_testReset();
        FS_testReset();
        ERR_testReset();
        VM_loadTestReset();
        PPO_testReset();
        POS_setTestClock(0, 0);
        SOCK_setTimeouts(0, 0, 0);
        NET_setClientIdForTest(nullptr, -1);
        CFG_setDefaults();
        g_cfg.mem_ramdisk_kb = savedRamKb_;
        RA_testReset();
    }

    // The writeVal requests since the last look, as "name+value".
    std::vector<std::string> writes()
    {
        std::vector<std::string> out;
        // The log also holds polls, so only paths with writeVal count. Clearing it afterwards
        // makes each call report new requests only, and comparing the whole list also catches a
        // write sent twice.
        for (const FC_Request& r : fc_.requests())
            if (r.path.find("writeVal") != std::string::npos)
                out.push_back(r.query);
        fc_.clearLog();
        return out;
    }
    static const IButtonP_Object* button(int32_t id)
    {
        // The cast is unchecked: the id must belong to a button, here 0 or 1.
        return reinterpret_cast<const IButtonP_Object*>(OB_table()->objects[id]);
    }
    static const TextFieldP_Object* field(int32_t id)
    {
        return reinterpret_cast<const TextFieldP_Object*>(OB_table()->objects[id]);
    }
    static void keys(const char* text)
    {
        for (const char* p = text; *p; p++) {
            char name[2] = {*p, 0};
            EVQ_pushKey(name, 3, static_cast<unsigned char>(*p));
        }
        while (MH_processKey()) {
        }
    }

    FC_Controller fc_;
    uint32_t savedRamKb_ = 0;
};

INSTANTIATE_TEST_SUITE_P(Transports, PainterControllerTest, ::testing::Values(0, 2),
                         [](const ::testing::TestParamInfo<int32_t>& i) { return i.param ? "curl" : "sockets"; });

TEST_P(PainterControllerTest, AReleaseAndEnterWriteTheButtonsValue)
{
    // Fatal, because the lines below dereference objects by id.
    ASSERT_GE(OB_table()->count, 3);
    EXPECT_STREQ(button(0)->text, "0");
    fc_.clearLog();
    MH_mouseDown(30, 30);
    MH_mouseUp(30, 30);
    EXPECT_EQ(writes(), (std::vector<std::string>{"Pump.Run+1"}));
    EXPECT_EQ("1", fc_.value("Pump.Run"));
    // The write does not stand in for a reading: the new text is expected only once a cycle has
    // polled the controller.
    VM_runCycle();
    EXPECT_STREQ(button(0)->text, "1") << "shown after the next poll";

    fc_.setValue("Pump.Run", "0");
    VM_runCycle();
    MH_setFocus(0, 1);
    EVQ_pushKey("ENTER", 3, 0);
    MH_processKey();
    EXPECT_EQ(writes(), (std::vector<std::string>{"Pump.Run+1"})) << "ENTER on the focused button";
}

TEST_P(PainterControllerTest, ASliderDragWritesItsValue)
{
    fc_.clearLog();
    MH_mouseDown(30, 110);
    ASSERT_EQ(MH_capturedId(), 1);
    // From x 30 to 80 is 50 of the 200 pixels, a quarter of the range 0..100, hence the 25 written
    // below.
    CV_setDragPosition(80, 110);
    MH_serveDrag();
    MH_mouseUp(80, 110);
    EXPECT_EQ(writes(), (std::vector<std::string>{"Pump.Speed+25"}));
    VM_runCycle();
    // The polled 25 turns back into a knob offset: 25 of 100 over 200 pixels is 50.
    EXPECT_EQ(button(1)->dragOffsetX, 50);
}

TEST_P(PainterControllerTest, AFieldEntryIsCheckedAndWritten)
{
    EXPECT_STREQ(field(2)->editText, "5");
    fc_.clearLog();
    MH_mouseDown(30, 170);
    MH_mouseUp(30, 170);
    ASSERT_EQ(TextFieldP_editingFieldId(), 2) << "the native edit field opens";
    // The native field's text comes through the mailbox; ENTER in it commits.
    WIN_openEditMailbox(2);
    WIN_postEditEvent(2, "42", OB_EVENT_EDIT_COMMIT, 13);
    while (EVQ_eventCount() > 0)
        MH_processEvent();
    EXPECT_EQ(writes(), (std::vector<std::string>{"Setpoint+42"}));

    // Out of range: nothing is sent and the error is reported.
    ERR_testReset();
    MH_mouseDown(30, 170);
    MH_mouseUp(30, 170);
    WIN_openEditMailbox(2);
    WIN_postEditEvent(2, "420", OB_EVENT_EDIT_COMMIT, 13);
    while (EVQ_eventCount() > 0)
        MH_processEvent();
    EXPECT_TRUE(writes().empty());
    // The message may be pending or already shown, so both texts are searched, with null taken as
    // empty.
    const std::string report = std::string(ERR_pendingText() ? ERR_pendingText() : "") + "|" +
                               (ERR_lastMessage() ? ERR_lastMessage() : "");
    EXPECT_NE(report.find(" 100)"), std::string::npos) << "the refusal is reported with the limits: " << report;
    EXPECT_EQ("42", fc_.value("Setpoint"));
    EXPECT_STREQ(field(2)->editText, "420") << "the field keeps the refused text";
    EXPECT_EQ(TextFieldP_editingFieldId(), 2) << "and its editor, for a correction";
    // No click and no new mailbox this time: the refused entry left the editor open, and a valid
    // commit must close it.
    WIN_postEditEvent(2, "42", OB_EVENT_EDIT_COMMIT, 13);
    while (EVQ_eventCount() > 0)
        MH_processEvent();
    EXPECT_EQ(TextFieldP_editingFieldId(), -1);
}

} // namespace
