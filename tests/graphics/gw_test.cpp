// The graphics port: placement, the redraw frame's bitmap sizing, transitions, frames, image
// redirection, pixel formats and the BMP capture.
#include "graphics/gw.h"

#include "engine/view/vm.h"
#include "graphics/img.h"
#include "platform/gdi.h"
#include "platform/os.h"
#include "platform/window.h"
#include "runtime/cfg_keys.h"
#include "runtime/err.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A rectangle in surface coordinates; the defaulted comparison lets whole vectors of these be
// checked with one EXPECT_EQ.
struct Presented {
    int32_t x, y, w, h;
    bool operator==(const Presented&) const = default;
};

// Records every change of the window surface; the first one may take a while on the test clock.
struct SurfaceLog {
    std::vector<Presented> changes;
    // Zero means no delay. The value stays set after use, so clearing the changes arms the delay
    // again.
    uint32_t firstChangeMs = 0;
};

// Passed to PW_publishSurface together with a SurfaceLog pointer as its user argument.
void recordChange(void* user, int32_t x, int32_t y, int32_t w, int32_t h)
{
    auto* log = static_cast<SurfaceLog*>(user);
    // The clock moves inside the callback, so to the code that copies to the window the time looks
    // like the cost of its first copy. The test for an empty list must come before the push_back
    // below.
    if (log->changes.empty() && log->firstChangeMs)
        POS_advanceTestClock(log->firstChangeMs);
    log->changes.push_back(Presented{x, y, w, h});
}

// The pixel the window shows, as 0xRRGGBB with alpha masked off. The PG colours are 0xBBGGRR, so
// blue filled as 0xFF0000 reads 0xFF here. The probe is a local read straight after the call, so
// the callback has to run within PW_readFront.
uint32_t frontPixel(int32_t x, int32_t y)
{
    struct Probe {
        int32_t x, y;
        uint32_t value;
    } probe{x, y, 0};
    PW_readFront(
        [](const QImage& front, void* user) {
            auto* p = static_cast<Probe*>(user);
            p->value = front.pixel(p->x, p->y) & 0xFFFFFFu;
        },
        &probe);
    return probe.value;
}

// Fills part of the memory bitmap with a 0xBBGGRR colour. Needs the memory DC, so call it after
// redraw(). Right and bottom are exclusive: (0, 2, 1, 1) covers just the pixel (0, 2).
void fillMemory(int32_t x, int32_t y, int32_t w, int32_t h, int32_t color)
{
    PG_Rect rect{x, y, x + w, y + h};
    PG_Brush brush{color};
    PG_fillRect(GW_state()->memDc, &rect, &brush);
}

// Copies the bitmap row by row, taking bitmapWidth words from each. The stride counts 32-bit
// words, not bytes, and anything between the width and the stride is left out so that it cannot
// disturb a comparison.
std::vector<uint32_t> memoryPixels()
{
    GraphicsState* g = GW_state();
    int32_t stride = 0;
    const uint32_t* bits = PG_bitmapConstBits(g->memBitmap, &stride);
    std::vector<uint32_t> out;
    for (int32_t y = 0; y < g->bitmapHeight; y++)
        out.insert(out.end(), bits + y * stride, bits + y * stride + g->bitmapWidth);
    return out;
}

// A file that cannot be opened gives an empty vector, the same as an empty file; the capture test
// uses this to show that nothing was written.
std::vector<uint8_t> readFile(const std::string& path)
{
    std::vector<uint8_t> data;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return data;
    uint8_t buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        data.insert(data.end(), buffer, buffer + n);
    std::fclose(f);
    return data;
}

// Reads a little-endian word; the caller makes sure that four bytes exist at this offset. The top
// byte is widened to unsigned first, because a uint8_t promotes to int and a shift by 24 could
// reach the sign bit.
uint32_t le32(const std::vector<uint8_t>& d, size_t at)
{
    return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | uint32_t(d[at + 3]) << 24;
}

uint32_t le16(const std::vector<uint8_t>& d, size_t at)
{
    return d[at] | d[at + 1] << 8;
}

class GwTest : public ::testing::Test {
protected:
    // Configuration, view state and graphics state are globals shared by the tests, so the fields
    // these tests depend on are put back to zero here. The test clock replaces real time, which
    // lets tick differences be checked to the exact millisecond.
    void SetUp() override
    {
        PW_withdrawSurface();
        PW_setScrollPos(0, 0);
        GW_testReset();
        ERR_testReset();
        g_cfg.set_width = 0;
        g_cfg.set_height = 0;
        g_cfg.view_alignment = 0;
        g_cfg.show_selection = 0;
        g_cfg.debug_level = 0;
        g_cfg.debug_level2 = 0;
        g_cfg.loading_msg.enable = 0;
        ViewState* v = VM_view();
        v->dialogKind = 0;
        v->viewCleared = 0;
        v->loadingShown = 0;
        v->fullRedraw = 0;
        v->fullRedrawNext = 0;
        POS_setTestClock(1, 1000);
    }
    void TearDown() override
    {
        // The published surface holds a pointer to this fixture's log, so it has to go before the
        // fixture is destroyed.
        PW_withdrawSurface();
        GW_testReset();
        VM_view()->dialogKind = 0;
        g_cfg.set_width = 0;
        POS_setTestClock(0, 0);
    }

    // A redraw frame of a page of this size, headless.
    void redraw(int32_t w, int32_t h)
    {
        GW_state()->pageWidth = w;
        GW_state()->pageHeight = h;
        GW_BeginRedraw();
    }

    // The page of w x h drawn (left half black, right half blue) and ready for presentation in a
    // surface of the same size.
    void pageOnSurface(int32_t w, int32_t h)
    {
        // The surface is published before the frame is drawn; whatever the preparation records is
        // dropped at the end, so a test sees just the changes of its own presentation.
        ASSERT_EQ(PW_publishSurface(w, h, recordChange, &surface), 1);
        redraw(w, h);
        ASSERT_NE(GW_state()->memDc, nullptr);
        fillMemory(0, 0, w / 2, h, 0x000000);
        // The right half takes the odd column: a width of 5 splits into 2 and 3.
        fillMemory(w / 2, 0, w - w / 2, h, 0xFF0000);
        surface.changes.clear();
    }

    SurfaceLog surface;
};

// The offset is zero or negative: nothing, half or the whole of the room left on each axis. With a
// 700 x 500 page on 800 x 600 there are 100 pixels of room both ways, so centring gives -50 and
// right or bottom alignment -100. Values outside 1 to 8 behave as top left.
TEST_F(GwTest, FullScreenAlignmentOffsets)
{
    struct Case {
        int32_t alignment, pageW, pageH;
        int fullScreen;
        int32_t x, y;
    };
    // Screen 800 x 600.
    const Case cases[] = {
        {4, 700, 600, 1, -50, 0},   // 100 narrower, centred both ways
        {2, 700, 600, 1, -100, 0},  // right-aligned
        {1, 700, 500, 1, -50, 0},   {3, 700, 500, 1, 0, -50},   {5, 700, 500, 1, -100, -50},
        {6, 700, 500, 1, 0, -100},  {7, 700, 500, 1, -50, -100}, {8, 700, 500, 1, -100, -100},
        {0, 700, 500, 1, 0, 0},     {9, 700, 500, 1, 0, 0},
        {4, 801, 500, 1, 0, -50},   // wider than the screen: no horizontal offset
        {4, 699, 599, 1, -50, 0},   // odd differences shift right (101 / 2, 1 / 2)
        {8, 800, 600, 1, 0, 0},     // the screen's size: no offset for any alignment
        {4, 700, 500, 0, 0, 0},     // not full screen: none
    };
    for (const Case& c : cases) {
        // The offset is worked out from these state fields and the alignment setting alone; no
        // bitmap or surface has been made here.
        GraphicsState* g = GW_state();
        g->screenWidth = 800;
        g->screenHeight = 600;
        g->pageWidth = c.pageW;
        g->pageHeight = c.pageH;
        g->fullScreen = c.fullScreen;
        g_cfg.view_alignment = c.alignment;
        int32_t x = 0;
        int32_t y = 0;
        GW_GetCenterOffset(&x, &y);
        EXPECT_EQ(x, c.x) << "alignment " << c.alignment << " page " << c.pageW << " x " << c.pageH;
        EXPECT_EQ(y, c.y) << "alignment " << c.alignment << " page " << c.pageW << " x " << c.pageH;
    }
    // The view origin adds the scroll position.
    PW_setScrollPos(7, 3);
    // The last case left fullScreen at 0, which would give no offset, so the state is set up again
    // before the origin is checked.
    GW_state()->pageWidth = 700;
    GW_state()->pageHeight = 500;
    GW_state()->fullScreen = 1;
    g_cfg.view_alignment = 4;
    PG_Point origin;
    GW_GetViewOrigin(&origin);
    EXPECT_EQ(origin.x, 7 - 50);
    EXPECT_EQ(origin.y, 3 - 50);
}

// Without a dialog the bitmap takes the requested size, larger or smaller. With one, each side
// keeps the larger of its present and requested size, so 400 x 300 followed by a request for 500 x
// 200 gives 500 x 300.
TEST_F(GwTest, BitmapFollowsThePageAndOnlyGrowsWhileADialogIsShown)
{
    redraw(400, 300);
    GraphicsState* g = GW_state();
    ASSERT_NE(g->memDc, nullptr);
    EXPECT_EQ(g->bitmapWidth, 400);
    EXPECT_EQ(g->bitmapHeight, 300);
    EXPECT_EQ(VM_view()->fullRedraw.load(), 1) << "a new memory bitmap asks for a full redraw";
    // The last pixel of the last row, which shows that the fill reaches the far corner.
    EXPECT_EQ(PG_getPixel(g->memDc, 399, 299), 0xFFFFFF) << "filled with the background";
    GW_EndRedraw();

    VM_view()->dialogKind = 101;
    PG_Bitmap* before = g->memBitmap;
    redraw(200, 100);
    EXPECT_EQ(g->bitmapWidth, 400);
    EXPECT_EQ(g->bitmapHeight, 300);
    EXPECT_EQ(g->memBitmap, before) << "a smaller dialog keeps the bitmap";

    redraw(500, 200);
    EXPECT_EQ(g->bitmapWidth, 500);
    EXPECT_EQ(g->bitmapHeight, 300) << "a wider dialog does not make the bitmap lower";
    ASSERT_NE(g->memBitmap, nullptr);
    // Asks the bitmap itself, since the state's width field could change without the bitmap being
    // remade.
    EXPECT_EQ(PG_bitmapWidth(g->memBitmap), 500);

    VM_view()->dialogKind = 0;
    redraw(200, 100);
    EXPECT_EQ(g->bitmapWidth, 200);
    EXPECT_EQ(g->bitmapHeight, 100);

    // set_width / set_height take the place of the page size.
    g_cfg.set_width = 320;
    redraw(200, 100);
    EXPECT_EQ(g->bitmapWidth, 320);
    EXPECT_EQ(g->bitmapHeight, 100);
}

TEST_F(GwTest, BitmapThatCannotBeMadeIsReportedAndRetried)
{
    // One pixel beyond the largest side makes the creation fail without needing a shortage of
    // memory.
    g_cfg.set_width = PG_MAX_BITMAP_SIDE + 1;
    redraw(640, 480);
    GraphicsState* g = GW_state();
    EXPECT_EQ(g->memDc, nullptr);
    EXPECT_EQ(g->memDcReady, 0);
    // rfind with position 0 matches at the start only, so this is a prefix test and any detail
    // after the call's name is left open.
    EXPECT_EQ(std::string(ERR_lastMessage()).rfind("Failed to CreateCompatibleBitmap()", 0), 0u)
        << ERR_lastMessage();
    GW_EndRedraw();  // nothing to present

    // The failure must not stick: with a usable width the next frame makes its bitmap as usual.
    g_cfg.set_width = 0;
    redraw(640, 480);
    EXPECT_NE(g->memDc, nullptr);
    EXPECT_EQ(g->memDcReady, 1);
}

// A transition is asked for by pointing pendingTransition at the text held in the state;
// GW_EndRedraw plays it and clears the pointer. At 5 ms a step there are 40 steps of 400 / 40 = 10
// pixels. The last is the copy of the whole page, which leaves 39 waits, or 195 ms.
TEST_F(GwTest, WipeRevealsFromTheLeftEdgeInBothDirections)
{
    std::vector<Presented> seen[2];
    const char* texts[2] = {"LT", "RT"};
    for (int i = 0; i < 2; i++) {
        pageOnSurface(400, 50);
        std::strcpy(GW_state()->transitionText, texts[i]);
        GW_state()->pendingTransition = GW_state()->transitionText;
        const uint32_t t0 = POS_ticks();
        GW_EndRedraw();
        EXPECT_EQ(GW_state()->pendingTransition, nullptr);
        EXPECT_EQ(POS_ticks() - t0, 39u * 5u) << "39 steps of 5 ms on a fast copy";
        // Kept per direction, because the next round's pageOnSurface clears the log.
        seen[i] = surface.changes;
        EXPECT_EQ(frontPixel(399, 0), 0xFFu) << "the whole page is shown at the end";
        // Surface and state are dropped so that the second direction starts from the same
        // conditions as the first.
        PW_withdrawSurface();
        GW_testReset();
    }
    // Asserted, not expected, because the loop below indexes up to element 38.
    ASSERT_EQ(seen[0].size(), 40u);
    // The wipe grows from x = 0, so step k shows the first 10 * k pixels and step 39 is 390 wide.
    for (int32_t k = 1; k < 40; k++)
        EXPECT_EQ(seen[0][k - 1], (Presented{0, 0, 10 * k, 50})) << "step " << k;
    EXPECT_EQ(seen[0].back(), (Presented{0, 0, 400, 50}));
    EXPECT_EQ(seen[0], seen[1]);
}

// With 'S' a step makes one change, the arriving strip. With 'P' it makes two, first the old page
// moved aside and then the strip in the gap, so 39 steps and the final copy give 79 changes.
TEST_F(GwTest, SlideAndPushComeInFromTheirSide)
{
    pageOnSurface(400, 50);
    std::strcpy(GW_state()->transitionText, "LS");
    GW_state()->pendingTransition = GW_state()->transitionText;
    GW_EndRedraw();
    ASSERT_EQ(surface.changes.size(), 40u);
    // The first strip is 10 wide and ends at the page's right edge: 400 - 10 = 390.
    EXPECT_EQ(surface.changes[0], (Presented{390, 0, 10, 50})) << "'L' slides in the left strip at the right edge";

    surface.changes.clear();
    // No new redraw is needed: the memory bitmap still holds the page, so another GW_EndRedraw
    // presents it again with the new transition.
    std::strcpy(GW_state()->transitionText, "RP");
    GW_state()->pendingTransition = GW_state()->transitionText;
    GW_EndRedraw();
    ASSERT_EQ(surface.changes.size(), 2u * 39u + 1u);
    EXPECT_EQ(surface.changes[0], (Presented{10, 0, 390, 50})) << "the old page moves right";
    EXPECT_EQ(surface.changes[1], (Presented{0, 0, 10, 50})) << "the right strip comes in at the left";

    surface.changes.clear();
    std::strcpy(GW_state()->transitionText, "U");
    GW_state()->pendingTransition = GW_state()->transitionText;
    GW_EndRedraw();
    EXPECT_EQ(surface.changes.size(), 2u) << "'U' shows the page at once";
}

// The time taken by the first step decides how many steps the 200 ms animation gets, and none
// remain if that step used up the whole time.
TEST_F(GwTest, SlowFirstStepAdaptsOrStopsTheAnimation)
{
    struct Case {
        uint32_t firstStepMs;
        size_t changes;
        int32_t lastStripWidth;
    };
    const Case cases[] = {
        {250, 2, 10},   // longer than the whole animation: the page is copied whole after step 1
        {10, 20, 380},  // 200 / 10 = 20 steps of 400 / 20 = 20 pixels
    };
    for (const Case& c : cases) {
        pageOnSurface(400, 50);
        // The log was cleared by pageOnSurface, so the delay falls on the first strip of the
        // transition.
        surface.firstChangeMs = c.firstStepMs;
        std::strcpy(GW_state()->transitionText, "LT");
        GW_state()->pendingTransition = GW_state()->transitionText;
        GW_EndRedraw();
        ASSERT_EQ(surface.changes.size(), c.changes) << c.firstStepMs << " ms";
        // The last entry is the copy of the whole page, so the one before it is the last strip: in
        // the second case step 19 of 20, 19 * 20 = 380 wide.
        EXPECT_EQ(surface.changes[surface.changes.size() - 2].w, c.lastStripWidth);
        EXPECT_EQ(surface.changes.back(), (Presented{0, 0, 400, 50}));
        PW_withdrawSurface();
        GW_testReset();
        // Also sets firstChangeMs back to 0; otherwise the preparation of the next case would run
        // with this case's delay.
        surface = SurfaceLog{};
    }
}

// A frame drawn without a window must not use up the transition, yet it still counts as a frame.
TEST_F(GwTest, TransitionWaitsForAWindowSurface)
{
    redraw(400, 50);
    std::strcpy(GW_state()->transitionText, "LP");
    GW_state()->pendingTransition = GW_state()->transitionText;
    const uint32_t frames = GW_state()->frameCounter;
    GW_EndRedraw();
    EXPECT_EQ(GW_state()->pendingTransition, GW_state()->transitionText) << "kept for a presentation with a window";
    EXPECT_EQ(GW_state()->frameCounter, frames + 1);
}

TEST_F(GwTest, LoadingIndicatorShowsItsRectangleAtOnce)
{
    struct Case {
        int32_t enable, mode;
        std::vector<Presented> flushed;
    };
    const Case cases[] = {
        {1, 0, {{2, 2, 196, 96}}},  // the whole bitmap less 2 pixels on each side
        {1, 1, {{10, 20, 30, 40}}}, // the box of the setting
        {1, 2, {}},                 // an image that could not be drawn is not flushed
        {1, 7, {}},
        {0, 0, {}},
    };
    pageOnSurface(200, 100);
    for (const Case& c : cases) {
        g_cfg.loading_msg.enable = c.enable;
        g_cfg.loading_msg.second = c.mode;
        g_cfg.loading_msg.x = 10;
        g_cfg.loading_msg.y = 20;
        g_cfg.loading_msg.w = 30;
        g_cfg.loading_msg.h = 40;
        surface.changes.clear();
        GW_DrawLoadingIndicator();
        EXPECT_EQ(surface.changes, c.flushed) << "mode " << c.mode;
    }
    g_cfg.loading_msg.enable = 0;

    // Green beforehand, so that the white corner checked below can only come from clearing the
    // bitmap. The indicator is disabled at this point, which shows that this message does not
    // depend on the enable setting.
    fillMemory(0, 0, 200, 100, 0x00FF00);
    surface.changes.clear();
    GW_ShowTryingToConnect();
    EXPECT_EQ(surface.changes, (std::vector<Presented>{{2, 2, 196, 96}}));
    EXPECT_EQ(PG_getPixel(GW_state()->memDc, 0, 0), 0xFFFFFF) << "on the background";
}

// The frame inverts the pixels beneath it, so a second draw at the same place takes it away:
// 0x123456 becomes 0xEDCBA9 and then 0x123456 again. The last argument selects the memory bitmap
// (0) or the window (1).
TEST_F(GwTest, NotFrameRestoresAfterTwoDraws)
{
    redraw(60, 40);
    fillMemory(0, 0, 60, 40, 0x123456);
    const std::vector<uint32_t> before = memoryPixels();
    GW_DrawFocusFrame(5, 6, 20, 10, 0);
    GraphicsState* g = GW_state();
    EXPECT_EQ(PG_getPixel(g->memDc, 5, 6), 0xEDCBA9) << "corner inverted once";
    // The opposite corner still belongs to the frame: 5 + 20 - 1 = 24 and 6 + 10 - 1 = 15.
    EXPECT_EQ(PG_getPixel(g->memDc, 24, 15), 0xEDCBA9);
    EXPECT_EQ(PG_getPixel(g->memDc, 6, 7), 0x123456) << "inside untouched";
    GW_DrawFocusFrame(5, 6, 20, 10, 0);
    EXPECT_EQ(memoryPixels(), before);

    // On the window: only a frame that lies inside the visible page.
    ASSERT_EQ(PW_publishSurface(60, 40, recordChange, &surface), 1);
    const uint32_t white = frontPixel(0, 0);
    GW_DrawFocusFrame(5, 6, 20, 10, 1);
    // The complement also sets the top byte, which frontPixel has masked off, so it is masked here
    // too.
    EXPECT_EQ(frontPixel(5, 6), ~white & 0xFFFFFFu);
    GW_DrawFocusFrame(5, 6, 20, 10, 1);
    EXPECT_EQ(frontPixel(5, 6), white);
    surface.changes.clear();
    // 50 + 20 = 70 goes past the width of 60. Such a frame is left out altogether, not clipped.
    GW_DrawFocusFrame(50, 6, 20, 10, 1);  // passes the page's right edge
    GW_DrawFocusFrame(-1, 6, 20, 10, 1);
    EXPECT_TRUE(surface.changes.empty());

    GDW_ClearAll();
    GW_DrawFocusFrame(5, 6, 20, 10, 1);  // no memory DC: nothing
    EXPECT_TRUE(surface.changes.empty());
}

// Image drawing redirects drawDc into an image's own bitmap, two levels deep. imageDrawDepth is -1
// when drawing goes to the memory DC, 0 within the outer image and 1 within the inner one.
TEST_F(GwTest, ThreeNestedImageDrawBegins)
{
    redraw(60, 40);
    GraphicsState* g = GW_state();
    ImageCacheEntry outer{};
    outer.x = 10;
    outer.y = 5;
    outer.width = 20;
    outer.height = 20;
    // Copied before any drawing begins, while the bitmap pointer is still null, so the entries do
    // not come to share one bitmap.
    ImageCacheEntry inner = outer;
    inner.x = 2;
    inner.y = 3;
    inner.width = 4;
    inner.height = 4;
    ImageCacheEntry third = inner;

    ASSERT_EQ(GW_BeginImageDraw(&outer), 1);
    GW_FillImage(&outer, 0x0000FF);
    ASSERT_EQ(GW_BeginImageDraw(&inner), 1);
    PG_Dc* innerDc = g->drawDc;
    EXPECT_EQ(GW_BeginImageDraw(&third), 0) << "a third level is refused";
    EXPECT_EQ(third.bitmap, nullptr);
    // Ending a level that was refused must not pop the inner one, or the fill below would land in
    // the wrong bitmap.
    GW_EndImageDraw(&third, 1);
    EXPECT_EQ(g->imageDrawDepth, 1);
    EXPECT_EQ(g->drawDc, innerDc) << "the refused level's end changes nothing";

    GW_FillImage(&inner, 0x00FF00);
    // Levels end in reverse order: the inner image is copied into the outer one, and the outer one
    // with it into the memory bitmap.
    GW_EndImageDraw(&inner, 1);
    GW_EndImageDraw(&outer, 1);
    EXPECT_EQ(g->imageDrawDepth, -1);
    EXPECT_EQ(g->drawDc, g->memDc);
    EXPECT_EQ(PG_getPixel(g->memDc, 10, 5), 0x0000FF);
    // Positions add up through the levels: 10 + 2 = 12 and 5 + 3 = 8.
    EXPECT_EQ(PG_getPixel(g->memDc, 12, 8), 0x00FF00) << "inner copied into outer at (2, 3)";
    EXPECT_EQ(PG_getPixel(g->memDc, 9, 5), 0xFFFFFF);

    // Both levels work again afterwards.
    ASSERT_EQ(GW_BeginImageDraw(&outer), 1);
    ASSERT_EQ(GW_BeginImageDraw(&inner), 1);
    GW_EndImageDraw(&inner, 0);
    GW_EndImageDraw(&outer, 0);
    EXPECT_EQ(g->imageDrawDepth, -1);
    // The bitmaps outlive GW_EndImageDraw and stay with their entries, so the test has to delete
    // them.
    PG_deleteBitmap(outer.bitmap);
    PG_deleteBitmap(inner.bitmap);
}

// The shift is the position of the mask's lowest set bit, and the levels are the shifted mask plus
// one: 0xF800 >> 11 = 31, so 32 levels. An empty mask gives shift 0 and one level.
TEST_F(GwTest, MaskShiftAndPixelWords)
{
    struct Case {
        uint32_t mask;
        int32_t shift;
        uint64_t levels;
    };
    const Case cases[] = {
        {0xF800, 11, 32}, {0x07E0, 5, 64}, {0x001F, 0, 32}, {0x7C00, 10, 32},
        {0xFF0000, 16, 256}, {0, 0, 1}, {0x80000000u, 31, 2},
    };
    for (const Case& c : cases) {
        // Start values that no case expects, so an output left unwritten fails the check.
        int32_t shift = -1;
        uint64_t levels = 0;
        GW_MaskShift(c.mask, &shift, &levels);
        EXPECT_EQ(shift, c.shift) << std::hex << c.mask;
        EXPECT_EQ(levels, c.levels) << std::hex << c.mask;
    }

    GW_PixelFormat rgb565;
    GW_SetPixelFormat(&rgb565, 0xF800, 0x07E0, 0x001F);
    EXPECT_EQ(GW_RgbToPixelIn(&rgb565, 0x0000FF), 0xF800u);
    EXPECT_EQ(GW_RgbToPixelIn(&rgb565, 0xFFFFFF), 0xFFFFu);
    // Red is the low byte of the colour: 0x20 gives 4 << 11, 0x40 gives 16 << 5 and 0x80 gives 16,
    // together 0x2210.
    EXPECT_EQ(GW_RgbToPixelIn(&rgb565, 0x804020), (0x20u >> 3) << 11 | (0x40u >> 2) << 5 | (0x80u >> 3));
    uint8_t r, g, b;
    GW_PixelToRgbIn(&rgb565, 16, 0xFFFF, &r, &g, &b);
    EXPECT_EQ(r, 255) << "31 of 32 reads 248, taken as 255 at 16 bpp";
    // 63 of 64 levels reads 252, which the 16 bpp rule leaves alone; it lifts 248 only.
    EXPECT_EQ(g, 252);
    EXPECT_EQ(b, 255);
    GW_PixelToRgbIn(&rgb565, 24, 0xFFFF, &r, &g, &b);
    EXPECT_EQ(r, 248);

    // A zero mask contributes nothing either way.
    GW_PixelFormat noBlue;
    GW_SetPixelFormat(&noBlue, 0xFF0000, 0xFF00, 0);
    EXPECT_EQ(GW_RgbToPixelIn(&noBlue, 0xFFFFFF), 0xFFFF00u);

    // The probe of a Qt surface.
    GW_InitDisplayInfo();
    GW_ProbePixelFormat();
    const GW_PixelFormat& screen = GW_state()->pixelFormat;
    EXPECT_EQ(GW_state()->bitsPerPixel, 32);
    EXPECT_EQ(screen.mask[0], 0xFF0000u);
    EXPECT_EQ(screen.mask[1], 0xFF00u);
    EXPECT_EQ(screen.mask[2], 0xFFu);
    // Red 0x99 and blue 0x33 change places, as the colour has red in its low byte and the pixel
    // has it at bit 16.
    EXPECT_EQ(GW_RgbToPixel(0x336699), 0x996633u);
}

TEST_F(GwTest, BmpHeaderAndRows)
{
    struct Case {
        int32_t width, depth;
        int64_t rowSize;
    };
    // Rows are padded to a multiple of four bytes: 641 pixels at 16 bits take 1282 bytes and are
    // stored in 1284, while 640 need no padding.
    const Case rows[] = {{641, 16, 1284}, {640, 16, 1280}, {641, 24, 1924}, {1, 24, 4}, {3, 16, 8}};
    for (const Case& c : rows)
        EXPECT_EQ(GW_BmpRowSize(c.width, c.depth), c.rowSize) << c.width << " at " << c.depth;

    uint8_t h[GW_BMP_HEADER_SIZE];
    ASSERT_EQ(GW_BmpHeader(h, 641, 3, 16), 1);
    std::vector<uint8_t> d(h, h + sizeof h);
    EXPECT_EQ(le16(d, 0), 0x4D42u);
    // 54 header bytes and three padded rows: 54 + 3 * 1284 = 3906.
    EXPECT_EQ(le32(d, 2), 54u + 3u * 1284u);
    EXPECT_EQ(le32(d, 6), 0u);
    EXPECT_EQ(le32(d, 10), 54u);
    EXPECT_EQ(le32(d, 14), 40u);
    EXPECT_EQ(le32(d, 18), 641u);
    EXPECT_EQ(le32(d, 22), 3u);
    EXPECT_EQ(le16(d, 26), 1u);
    EXPECT_EQ(le16(d, 28), 16u);
    EXPECT_EQ(le32(d, 30), 0u);
    EXPECT_EQ(le32(d, 34), 3u * 1284u);
    EXPECT_EQ(le32(d, 38), 2835u);
    EXPECT_EQ(le32(d, 42), 2835u);
    EXPECT_EQ(le32(d, 46), 0u);
    EXPECT_EQ(le32(d, 50), 0u);
    // A row takes 210000 bytes, so the image needs 14.7 billion, more than the 32-bit size fields
    // can express.
    EXPECT_EQ(GW_BmpHeader(h, 70000, 70000, 24), 0) << "beyond what the format can hold";

    GW_PixelFormat rgb565;
    GW_SetPixelFormat(&rgb565, 0xF800, 0x07E0, 0x001F);
    const uint16_t words[2] = {0xF800, 0x07E0};  // red, green
    uint8_t row[8];
    // A filler that is neither pixel data nor padding shows which bytes the call writes.
    std::memset(row, 0xAA, sizeof row);
    GW_BmpRow16(row, 6, words, 2, &rgb565);
    // An uncompressed 16-bit BMP stores 5-5-5 pixels, so red moves from 0xF800 to 0x7C00 and green
    // loses its lowest bit.
    EXPECT_EQ(row[0] | row[1] << 8, 0x7C00);
    EXPECT_EQ(row[2] | row[3] << 8, 0x03E0);
    EXPECT_EQ(row[4], 0) << "padding is zero";
    EXPECT_EQ(row[6], 0xAA) << "nothing past the row";
}

// The file has the size of the page, not of the bitmap, and the page column without a bitmap
// column must come out as zeros. A 16-bit screen gives a 16-bit file and a 32-bit screen a 24-bit
// one.
TEST_F(GwTest, CaptureWritesThePageRegionBottomUp)
{
    const std::string path = ::testing::TempDir() + "gw_capture.bmp";
    struct Case {
        int32_t depth;  // screen depth
        int64_t rowSize;
    };
    const Case cases[] = {{16, 1284}, {32, 1924}};
    for (const Case& c : cases) {
        GW_testReset();
        g_cfg.set_width = 640;  // the page is one pixel wider than the bitmap
        redraw(641, 3);
        GraphicsState* g = GW_state();
        ASSERT_NE(g->memDc, nullptr);
        ASSERT_EQ(g->bitmapWidth, 640);
        // The depth is only claimed: the memory bitmap keeps its 32-bit words, and the capture
        // converts them to the format set here.
        g->bitsPerPixel = c.depth;
        if (c.depth == 16)
            GW_SetPixelFormat(&g->pixelFormat, 0xF800, 0x07E0, 0x001F);
        // The new bitmap is white; black makes the two coloured corners stand out and gives known
        // zeros elsewhere.
        fillMemory(0, 0, 640, 3, 0x000000);
        fillMemory(0, 2, 1, 1, 0x0000FF);   // bottom-left: red
        fillMemory(639, 0, 1, 1, 0xFF0000); // top-right: blue

        // Removes the file of the previous case, so the one read below must come from this
        // capture.
        std::remove(path.c_str());
        ASSERT_EQ(GW_CaptureToBmp(path.c_str()), 1) << c.depth;
        const std::vector<uint8_t> d = readFile(path);
        ASSERT_EQ(d.size(), size_t(54 + 3 * c.rowSize)) << c.depth;
        EXPECT_EQ(le32(d, 18), 641u);
        EXPECT_EQ(le16(d, 28), c.depth == 32 ? 24u : 16u);
        const size_t bottom = 54;                      // first stored row: the page's last
        const size_t top = 54 + 2 * size_t(c.rowSize); // last stored row: the page's first
        if (c.depth == 16) {
            EXPECT_EQ(le16(d, bottom), 0x7C00u);
            EXPECT_EQ(le16(d, top + 2 * 639), 0x001Fu);
            EXPECT_EQ(le16(d, top + 2 * 640), 0u) << "the column beyond the bitmap is zero";
        } else {
            EXPECT_EQ(d[bottom + 2], 0xFF);  // blue, green, red
            EXPECT_EQ(d[bottom + 0], 0x00);
            EXPECT_EQ(d[top + 3 * 639], 0xFF);
            EXPECT_EQ(d[top + 3 * 640], 0x00);
        }
        g_cfg.set_width = 0;
    }
    std::remove(path.c_str());

    // Below 16 bpp, or without a name and without a shell to ask: nothing is written.
    GW_state()->bitsPerPixel = 8;
    EXPECT_EQ(GW_CaptureToBmp(path.c_str()), 0);
    GW_state()->bitsPerPixel = 32;
    EXPECT_EQ(GW_CaptureToBmp(nullptr), 0);
    EXPECT_TRUE(readFile(path).empty());
}

// Six reads are timed, at 10 to 15 ms. The fifth, 14 ms, stays in slot 4 and the sixth neither
// replaces it nor raises the count.
TEST_F(GwTest, FifthTeqReadIsTheLastRecorded)
{
    g_cfg.debug_level2 = 1;
    GW_StartPageTiming();
    GraphicsState* g = GW_state();
    EXPECT_EQ(g->loadStarted, 1);
    for (uint32_t i = 0; i < 6; i++) {
        // The start tick is set by hand and the clock moved on, so GW_TimeTeqRead measures exactly
        // 10 + i ms.
        g->teqReadStartTick = POS_ticks();
        POS_advanceTestClock(10 + i);
        GW_TimeTeqRead();
    }
    EXPECT_EQ(g->teqReadCount, GW_TEQ_READ_SLOTS);
    EXPECT_EQ(g->teqReadMs[0], 10u);
    EXPECT_EQ(g->teqReadMs[4], 14u);
    GW_LogPageTiming();
    EXPECT_EQ(g->loadStarted, 0);
}

}  // namespace
