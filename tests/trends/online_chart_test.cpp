// A test-made chart on a project loaded from the fake controller: its macro samples the
// controller's value on every engine cycle, and the chart containers move its window.
#include "trends/em.h"
#include "trends/igraphic.h"

#include "comm/html.h"
#include "comm/srvr.h"
#include "engine/objects/ob.h"
#include "engine/values/co.h"
#include "engine/values/src.h"
#include "engine/view/load.h"
#include "engine/view/vm.h"
#include "graphics/gw.h"
#include "platform/os.h"
#include "platform/window.h"
#include "runtime/cfg_keys.h"
#include "runtime/err.h"
#include "runtime/fs.h"
#include "runtime/log.h"
#include "runtime/mem.h"
#include "runtime/ramdisk.h"
#include "tests/support/chart.h"
#include "tests/support/fake_controller.h"
#include "tests/support/teq_writer.h"
#include "tests/support/teq_writer_painters.h"
#include "tests/support/teq_writer_records.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A page with one rectangle is loaded over HTTP from the fake controller, a chart is attached to
// the running engine, and engine cycles then fill its curve. The order matters: the start page has
// to be dispatched before the cycles run, and the macro containers are written before the chart is
// made. The later steps write more containers and compare the window ends with kNow, each result
// building on the one before.
constexpr int64_t kNow = 1700000000;

std::string param(const std::string& name, const std::string& value)
{
    return "<param name=\"" + name + "\" value=\"" + value + "\">\r\n";
}

std::string startPage()
{
    return "<html><body>\r\n<APPLET code=\"quadrelVeskApplet.class\" width=\"320\" height=\"240\">\r\n" +
           param("ProjectName", "demo") + param("LastFileIndex", "0") + param("FirstFileIndex", "0") +
           "</applet></body></html>\r\n";
}

// Builds the smallest useful page. Its single rectangle is what the test's object count of 1
// stands for, so another painter here would change that count.
std::string page()
{
    TW_Buffer page = TW_newPage(105);
    TW_pageSize(page, 320, 240);
    TW_backgroundColor(page, {255, 255, 255});
    TW_fillColor(page, {255, 0, 0});
    TW_rectangle(page, TW_makePainterHeader(TW_CLASS_XRECTANGLE, 10, 10, 50, 50), TW_PainterRecord{});
    TW_end(page);
    // EXPECT and not ASSERT, because a fatal assertion can't be used in a function that returns a
    // value.
    EXPECT_TRUE(TW_ok(page)) << page.fault;
    // The iterator range keeps zero bytes of the binary page, which a C string would cut off.
    return std::string(page.bytes.begin(), page.bytes.end());
}

class OnlineChartTest : public ::testing::Test {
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
        SRVR_testReset();
        FS_testReset();
        RA_testReset();
        ERR_testReset();
        HTML_testReset();
        CO_testReset();
        VM_loadTestReset();
        PW_withdrawSurface();
        GW_testReset();
        SRVR_Init();
        // The view is shared by the whole process, so requests and dialogs left by an earlier test
        // are cleared by hand before the engine is allowed to run.
        ViewState* v = VM_view();
        v->pageRequest = 0;
        v->pageRequestPending = 0;
        v->dialogKind = 0;
        v->dialogRequest = 0;
        v->DLG_nObjects = 0;
        v->abortRun = 0;
        VM_clearAll();
        VM_setRunning(1);
        VM_setMayRun(1);
        // The test's URL is built from this controller's address, so a failed start ends the test
        // here.
        ASSERT_EQ(1, fc_.start());
        fc_.writeFile("dir/demo.teq", page());
        fc_.writeFile("dir/start.html", startPage());
    }
    // Runs after a failed ASSERT as well, so the global state is put back on every normal way out.
    // The controller member is still alive here and is destroyed with the fixture.
    void TearDown() override
    {
        VM_setRunning(0);
        VM_setMayRun(0);
        VM_clearAll();
        SRVR_testReset();
        FS_testReset();
        ERR_testReset();
        VM_loadTestReset();
        LOG_testReset();
        LOG_setEnabled(0);
        POS_setTestTime(0);
        POS_setTestClock(0, 0);
        CFG_setDefaults();
        RA_testReset();
    }
    // Writes through the engine's general target call and not through a chart function, so the
    // checks depend on the container write itself reaching the chart.
    static void pageWrite(const char* name, const char* value) { SRC_writeTarget(OB_KIND_CO, name, value, nullptr); }

    FC_Controller fc_;
};

TEST_F(OnlineChartTest, AChartSamplesEveryCycleAndItsContainersMoveTheWindow)
{
    VM_loadHtmlFile(("http://" + fc_.hostPort() + "/dir/start.html").c_str());
    ASSERT_EQ(VM_LOAD_START_PAGE, VM_view()->pageRequest);
    // Loading only leaves a request in the view; this call carries it out and brings in the page.
    ASSERT_EQ(1, VM_dispatchPageRequest());
    ASSERT_EQ(1, OB_table()->count);
    VM_view()->pollPeriod = 1000;
    POS_setTestTime(kNow);

    pageWrite("@MACROAvailableTrends.1", "Temp\t0\t100\n");
    pageWrite("@MACROActiveTrends.1", "Temp\t0\t100\n");
    pageWrite("@MACRODisplayedTime.1", "600");
    pageWrite("@MACROMaxStoreTime.1", "3600");
    // With MANUAL, sampling leaves the window alone, so after five cycles xMin can still be
    // compared with kNow.
    pageWrite("@MACROXAutoUpdate.1", "MANUAL");
    ChartObject* chart = TC_makeChart("@MACROActiveTrends.1", 0, 0, 320, 200);
    ASSERT_NE(nullptr, chart->macro);
    TrendCurve* curve = EM_findCurve(chart, "Temp");
    ASSERT_NE(nullptr, curve);

    // One point per cycle, each with the value the controller had in that cycle.
    for (int i = 1; i <= 5; ++i) {
        // The value is set before the cycle that has to fetch it: cycle 1 must store 21 and cycle
        // 5 must store 25. A value that arrived one cycle late would fail.
        fc_.setValue("Temp", std::to_string(20 + i));
        ASSERT_EQ(1, VM_runCycle());
        // This has to be fatal, since an empty list has no last node to read below.
        ASSERT_EQ(i, LL_count(curve->points)) << "cycle " << i;
        auto* last = static_cast<TrendPoint*>(curve->points->last->data);
        EXPECT_DOUBLE_EQ(20 + i, last->value) << "cycle " << i;
    }
    bool polled = false;
    // Shows that the controller was really asked for the value by name.
    for (const FC_Request& r : fc_.requests())
        polled = polled || r.target.find("Temp") != std::string::npos;
    EXPECT_TRUE(polled);

    // The window: [now, now + 600], then the containers move it.
    EXPECT_DOUBLE_EQ(static_cast<double>(kNow), chart->xMin);
    // Ten percent of the 600 second window is 60, and both ends move by it.
    pageWrite("@MACROScroll.1", "10");
    EXPECT_DOUBLE_EQ(static_cast<double>(kNow + 60), chart->xMin);
    EXPECT_DOUBLE_EQ(static_cast<double>(kNow + 660), chart->xMax);
    // Half of 600 seconds stays, around the same middle: 150 seconds go from each end, leaving
    // kNow + 210 to kNow + 510.
    pageWrite("@MACROZoom.1", "50");
    EXPECT_DOUBLE_EQ(static_cast<double>(kNow + 60 + 150), chart->xMin);
    EXPECT_DOUBLE_EQ(static_cast<double>(kNow + 660 - 150), chart->xMax);
    char text[CO_VALUE_SIZE];
    CO_readValue("@MACROXMin.1", text);
    EXPECT_EQ(std::to_string(kNow + 210), text);
    pageWrite("@MACROXMinDate.1", "01.07.2023");
    // The date is checked in local time, the base of an online chart. Months count from 0, so July
    // is 6.
    time_t t = static_cast<time_t>(chart->xMin);
    struct tm local;
    localtime_r(&t, &local);
    EXPECT_EQ(1, local.tm_mday);
    EXPECT_EQ(6, local.tm_mon);
    EXPECT_DOUBLE_EQ(chart->xMin + 300, chart->xMax);
    // The window now lies months before the clock, yet the cycle still stores a sixth point:
    // storing doesn't depend on what is shown.
    ASSERT_EQ(1, VM_runCycle());
    EXPECT_EQ(6, LL_count(curve->points));
}

} // namespace
