// A page from the fake controller whose drawing follows process values: a fill colour by a
// condition on a value and a position rule, redrawn on the engine cycle after the value changed in
// the controller; on both transports.
#include "comm/html.h"
#include "comm/sock.h"
#include "comm/srvr.h"
#include "engine/values/co.h"
#include "engine/values/ppo.h"
#include "engine/view/load.h"
#include "engine/view/vm.h"
#include "graphics/gw.h"
#include "platform/gdi.h"
#include "platform/os.h"
#include "platform/window.h"
#include "runtime/cfg_keys.h"
#include "runtime/err.h"
#include "runtime/fs.h"
#include "runtime/mem.h"
#include "runtime/ramdisk.h"
#include "shell/net.h"
#include "tests/support/fake_controller.h"
#include "tests/support/teq_writer.h"
#include "tests/support/teq_writer_painters.h"
#include "tests/support/teq_writer_records.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Builds a small page in memory, serves it from a fake controller and checks the pixels the engine
// leaves in the memory bitmap. SetUp puts the shared engine, network and cache state into a known
// condition, starts the controller and stores a start page beside the page bytes from valuePage.
// The test loads that page, then alternates between changing controller values and running one
// engine cycle, because the drawing follows a change only when a cycle runs. The whole sequence
// runs once for each of two transport settings.
constexpr int32_t kRed = 0x0000FF; // 0x00BBGGRR
constexpr int32_t kBlue = 0xFF0000;
constexpr int32_t kWhite = 0xFFFFFF;

// A 320 x 240 page: a red square that turns blue while "Pump.Run" is "1", and a red bar moved
// right by the value of "Tank1.Level".
std::string valuePage()
{
    TW_Buffer page = TW_newPage(105);
    TW_pageSize(page, 320, 240);
    TW_backgroundColor(page, {255, 255, 255});
    TW_fillColor(page, {255, 0, 0});
    TW_PainterRecord pump;
    TW_Repaint blue = TW_makeRepaint(39, TW_makeTextParam(0, TW_KIND_STRING, "#0000FF"));
    // The operand kinds decide what is compared: the left side is looked up as a process value,
    // the right side is the literal text "1". With "0" in the controller the rule does not apply
    // and the square keeps the red fill set above.
    blue.comparison = TW_makeComparison(1, TW_makeOperand(TW_KIND_PPO, "Pump.Run"), TW_makeOperand(TW_KIND_STRING, "1"));
    pump.repaints.push_back(blue);
    TW_rectangle(page, TW_makePainterHeader(TW_CLASS_XRECTANGLE, 20, 20, 40, 40), pump);
    TW_PainterRecord bar;
    // This rule has no comparison, so it applies whatever the value is. Its parameter is the
    // process value itself: at "0" the bar covers x 20 to 39, at "40" it covers x 60 to 79.
    bar.repaints.push_back(TW_makeRepaint(52, TW_makeTextParam(0, TW_KIND_PPO, "Tank1.Level")));
    TW_rectangle(page, TW_makePainterHeader(TW_CLASS_XRECTANGLE, 20, 100, 20, 20), bar);
    TW_end(page);
    // EXPECT is required here, since a fatal ASSERT returns without a value and so does not
    // compile in a function that returns a string.
    EXPECT_TRUE(TW_ok(page)) << page.fault;
    // Building the string from a range keeps zero bytes inside the page; a C string would end at
    // the first one.
    return std::string(page.bytes.begin(), page.bytes.end());
}

// Both texts go in unescaped, so neither may contain a double quote.
std::string param(const std::string& name, const std::string& value)
{
    return "<param name=\"" + name + "\" value=\"" + value + "\">\r\n";
}

int32_t pixel(int32_t x, int32_t y)
{
    return PG_getPixel(GW_state()->memDc, x, y);
}

class ValuePageTest : public ::testing::TestWithParam<int32_t> {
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
        g_cfg.mfc_http_en = GetParam();
        // TearDown puts this back after setting the defaults again and before it resets the RAM
        // disk.
        savedRamKb_ = g_cfg.mem_ramdisk_kb;
        SOCK_setTimeouts(3000, 3000, 3000);
        // A fixed client id makes the request targets predictable: each part of the address is
        // padded to three digits, so these arguments appear in the URLs as 127000000001_417.
        NET_setClientIdForTest("127.0.0.1", 417);
        SRVR_testReset();
        FS_testReset();
        RA_testReset();
        ERR_testReset();
        HTML_testReset();
        CO_testReset();
        VM_loadTestReset();
        PPO_testReset();
        PW_withdrawSurface();
        GW_testReset();
        SRVR_Init();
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
        // A fatal failure here leaves SetUp and skips the test body, but TearDown still runs.
        ASSERT_EQ(1, fc_.start());
        fc_.writeFile("dir/start.html",
                      "<html><body>\r\n<APPLET code=\"quadrelVeskApplet.class\" width=\"320\" height=\"240\">\r\n" +
                          param("ProjectName", "plant") + param("LastFileIndex", "0") + param("FirstFileIndex", "0") +
                          param("Period", "200") + param("MessageBox", "") + "</applet></body></html>\r\n");
        fc_.writeFile("dir/plant.teq", valuePage());
        // Both rules start out neutral: the comparison with "1" fails and the bar's shift is 0.
        fc_.setValue("Pump.Run", "0");
        fc_.setValue("Tank1.Level", "0");
    }
    void TearDown() override
    {
        VM_setRunning(0);
        VM_setMayRun(0);
        VM_clearAll();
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

    FC_Controller fc_;
    uint32_t savedRamKb_ = 0;
};

INSTANTIATE_TEST_SUITE_P(Transports, ValuePageTest, ::testing::Values(0, 2),
                         [](const ::testing::TestParamInfo<int32_t>& i) { return i.param ? "curl" : "sockets"; });

TEST_P(ValuePageTest, FillAndPositionFollowTheControllerOnTheNextCycle)
{
    VM_loadHtmlFile(("http://" + fc_.hostPort() + "/dir/start.html").c_str());
    ASSERT_EQ(1, VM_dispatchPageRequest());
    // One entry for each of the two names the page's rules use.
    ASSERT_EQ(2, PPO_count());
    VM_runCycle();
    // The three probes lie inside the square, inside the unshifted bar, and where the bar will be
    // after a shift of 40.
    EXPECT_EQ(kRed, pixel(40, 40));
    EXPECT_EQ(kRed, pixel(30, 110));
    EXPECT_EQ(kWhite, pixel(70, 110));

    fc_.setValue("Pump.Run", "1");
    fc_.setValue("Tank1.Level", "40");
    VM_runCycle();
    EXPECT_EQ(kBlue, pixel(40, 40));
    EXPECT_EQ(kWhite, pixel(30, 110)) << "the bar moved right by 40";
    EXPECT_EQ(kRed, pixel(70, 110));

    // The requests went in the controller's forms, under the page's base path.
    bool ordered = false, read = false;
    for (const FC_Request& r : fc_.requests()) {
        // The target combines the start page's directory, the client id, the page's Period
        // parameter of 200 and the two value names joined by plus signs.
        ordered = ordered || r.target == "/dir/cgi-bin/OrderValues.exe?127000000001_417_0+dummy+200+Pump.Run+Tank1.Level";
        read = read || r.target == "/dir/cgi-bin/ReadFile.exe?127000000001_417_0";
    }
    EXPECT_TRUE(ordered);
    EXPECT_TRUE(read);

    // A write from the program reaches the controller and shows on the next cycle.
    ASSERT_EQ(1, PPO_write("Pump.Run", "0"));
    // The controller holds the new value before another cycle runs, so the write does not wait for
    // the cycle; only the redraw does.
    EXPECT_EQ("0", fc_.value("Pump.Run"));
    VM_runCycle();
    EXPECT_EQ(kRed, pixel(40, 40));
}

} // namespace
