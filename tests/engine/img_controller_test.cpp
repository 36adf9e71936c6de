// Images from the fake controller: a cached image is fetched once over several draws, a missing one
// is asked for on six draws and then no more until the cache is cleared.
#include "comm/html.h"
#include "comm/srvr.h"
#include "engine/values/co.h"
#include "engine/view/load.h"
#include "engine/view/vm.h"
#include "graphics/gw.h"
#include "graphics/img.h"
#include "platform/gdi.h"
#include "platform/os.h"
#include "platform/window.h"
#include "runtime/cfg_keys.h"
#include "runtime/err.h"
#include "runtime/fs.h"
#include "runtime/lf.h"
#include "runtime/ramdisk.h"
#include "tests/support/fake_controller.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Draws images served by a fake controller over HTTP and counts the GET requests to tell whether a
// draw used the cache. SetUp resets the engine's state, publishes a start page and a red 6 x 4
// bitmap encoded by bmpFile, loads that page so that image names are looked up in its folder on
// the server, and creates the memory bitmap. It clears the request log last, so requestsOf counts
// only what the test itself causes.
std::string bmpFile(int w, int h, QRgb colour)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "bmp").write(image);
    return std::string(bytes.begin(), bytes.end());
}

class ImgControllerTest : public ::testing::Test {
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
        // TearDown sets the defaults and then puts this value back before it resets the RAM disk.
        savedRamKb_ = g_cfg.mem_ramdisk_kb;
        SRVR_testReset();
        FS_testReset();
        RA_testReset();
        ERR_testReset();
        HTML_testReset();
        CO_testReset();
        VM_loadTestReset();
        PW_withdrawSurface();
        GW_testReset();
        IMG_testReset();
        SRVR_Init();
        VM_clearAll();
        VM_setRunning(1);
        VM_setMayRun(1);
        // The address of the start page needs the controller's port, so nothing further can run
        // without it.
        ASSERT_EQ(1, fc_.start());
        fc_.writeFile("dir/start.html",
                      "<html><body><APPLET code=\"quadrelVeskApplet.class\" width=\"320\" height=\"240\">"
                      "<param name=\"ProjectName\" value=\"demo\"><param name=\"LastFileIndex\" value=\"0\">"
                      "<param name=\"FirstFileIndex\" value=\"0\"></applet></body></html>\r\n");
        fc_.writeFile("dir/logo.bmp", bmpFile(6, 4, qRgb(255, 0, 0)));
        VM_loadHtmlFile(("http://" + fc_.hostPort() + "/dir/start.html").c_str());
        VM_dispatchPageRequest();
        // The request counts mean something only while files are taken from the server.
        ASSERT_EQ(1, FS_serverFileMode());
        GraphicsState* g = GW_state();
        // The sizes must be set before GW_CreateVirtualHDC, which creates the bitmap from the
        // graphics state.
        g->pageWidth = g->bitmapWidth = 64;
        g->pageHeight = g->bitmapHeight = 64;
        GW_CreateVirtualHDC();
        ASSERT_NE(g->drawDc, nullptr);
        // Drops the requests made while loading the start page.
        fc_.clearLog();
    }
    void TearDown() override
    {
        IMG_testReset();
        VM_setRunning(0);
        VM_setMayRun(0);
        VM_clearAll();
        SRVR_testReset();
        FS_testReset();
        ERR_testReset();
        VM_loadTestReset();
        GW_testReset();
        POS_setTestClock(0, 0);
        CFG_setDefaults();
        g_cfg.mem_ramdisk_kb = savedRamKb_;
        RA_testReset();
    }
    int requestsOf(const std::string& target)
    {
        std::vector<FC_Request> all = fc_.requests();
        // Method and target must both match exactly, so a request with another method or path is
        // not counted.
        return int(std::count_if(all.begin(), all.end(),
                                 [&](const FC_Request& r) { return r.method == "GET" && r.target == target; }));
    }

    FC_Controller fc_;
    uint32_t savedRamKb_ = 0;
};

TEST_F(ImgControllerTest, ACachedImageIsFetchedOnceOverThreeDraws)
{
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(IMG_drawImage("logo.bmp", 10, 10, 6, 4, 0, 0, 0, 0.0), 1) << i;
        // The image covers x 10 to 15 and y 10 to 13, so (12, 12) lies inside it.
        EXPECT_EQ(PG_getPixel(GW_state()->memDc, 12, 12), 0x0000FF) << i;  // red, 0x00BBGGRR
    }
    EXPECT_EQ(requestsOf("/dir/logo.bmp"), 1);
    int16_t w = 0, h = 0;
    // The size comes from the cached image, so the count below stays at 1.
    ASSERT_EQ(IMG_getSize("logo.bmp", &w, &h), 1);
    EXPECT_EQ(w, 6);
    EXPECT_EQ(h, 4);
    EXPECT_EQ(requestsOf("/dir/logo.bmp"), 1);
}

TEST_F(ImgControllerTest, AMissingImageIsAskedForOnSixDrawsThenNever)
{
    // Ten draws go past the limit of six: the last four must send nothing.
    for (int i = 0; i < 10; i++)
        IMG_drawImage("none.bmp", 0, 0, 8, 8, 0, 0, 0, 0.0);
    int asked = requestsOf("/dir/none.bmp");
    EXPECT_EQ(asked, 6);
    // With an empty log, five more draws must leave it empty, which shows that the image stays
    // given up.
    fc_.clearLog();
    for (int i = 0; i < 5; i++)
        IMG_drawImage("none.bmp", 0, 0, 8, 8, 0, 0, 0, 0.0);
    EXPECT_EQ(requestsOf("/dir/none.bmp"), 0);
    // Clearing the cache also forgets the failed tries, so the next draw asks again.
    IMG_clearCache();
    IMG_drawImage("none.bmp", 0, 0, 8, 8, 0, 0, 0, 0.0);
    EXPECT_GE(requestsOf("/dir/none.bmp"), 1);
}

TEST_F(ImgControllerTest, ThePreloaderCachesAnImageBeforeThePageHasItsBitmap)
{
    // The reset removes the bitmap that SetUp made; the sizes are lost with it and are set again
    // below.
    GW_testReset();  // no memory bitmap yet, as while the project is preloaded
    ASSERT_EQ(GW_state()->drawDc, nullptr);
    EXPECT_EQ(IMG_preload("logo.bmp"), 1);
    EXPECT_EQ(IMG_cacheCount(), 1);
    EXPECT_EQ(requestsOf("/dir/logo.bmp"), 1);
    GraphicsState* g = GW_state();
    g->pageWidth = g->bitmapWidth = 64;
    g->pageHeight = g->bitmapHeight = 64;
    GW_CreateVirtualHDC();
    EXPECT_EQ(IMG_drawImage("logo.bmp", 0, 0, 6, 4, 0, 0, 0, 0.0), 1);
    EXPECT_EQ(PG_getPixel(GW_state()->memDc, 1, 1), 0x0000FF);
    // Still the one request of the preload: the draw used the image cached before the bitmap
    // existed.
    EXPECT_EQ(requestsOf("/dir/logo.bmp"), 1);
}

} // namespace
