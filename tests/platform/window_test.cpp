// The window surface (present, move, NOT frame, invalidate) and calls handed to the GUI thread.
#include "platform/window.h"

#include "platform/gdi.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QImage>
#include <QThread>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// PG_Rect serves here as a plain record of four numbers: right and bottom hold the width and
// height, so a 5 x 4 repaint at (10, 20) is logged as {10, 20, 5, 4}.
struct HookLog {
    std::vector<PG_Rect> rects;  // x, y, w, h as received
};

void recordHook(void* user, int32_t x, int32_t y, int32_t w, int32_t h)
{
    static_cast<HookLog*>(user)->rects.push_back(PG_Rect{x, y, w, h});
}

// Reads one pixel of the front buffer. The callback has no captures, so the coordinates go in and
// the value comes out through the Probe. The top byte is masked off, which lets the tests compare
// colours alone.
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

// A bitmap of w x h whose pixel (x, y) is the value x + 16 * y (as 0x00RRGGBB in the front buffer).
PG_Bitmap* numbered(int32_t w, int32_t h)
{
    PG_Bitmap* b = PG_createBitmap(w, h, 0);
    int32_t stride = 0;
    uint32_t* bits = PG_bitmapBits(b, &stride);
    // The stride counts pixels, not bytes, because it indexes uint32_t. Values are unique only up
    // to a width of 16: at x = 16 they would repeat those of the next row.
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            bits[y * stride + x] = 0xFF000000u | uint32_t(x + 16 * y);
    return b;
}

// Gives each test a white 40 x 30 surface whose repaint requests land in log. The surface is
// shared by the whole process, so it is withdrawn afterwards.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(PW_publishSurface(40, 30, recordHook, &log), 1); }
    void TearDown() override { PW_withdrawSurface(); }
    HookLog log;
};

TEST(WindowNoSurface, PresentationIsSkipped)
{
    // Makes the result independent of the tests that ran before.
    PW_withdrawSurface();
    PG_Bitmap* b = numbered(4, 4);
    EXPECT_EQ(PW_hasSurface(), 0);
    EXPECT_EQ(PW_present(b, 0, 0, 4, 4, 0, 0), 0);
    EXPECT_EQ(PW_moveRect(0, 0, 4, 4, 1, 0), 0);
    EXPECT_EQ(PW_notFrame(0, 0, 4, 4), 0);
    EXPECT_EQ(PW_invalidate(), 0);
    EXPECT_EQ(PW_readFront([](const QImage&, void*) {}, nullptr), 0);
    EXPECT_EQ(PW_resizeSurface(10, 10), 0);
    // An empty size is refused with a negative value, distinct from the 0 that means "no surface",
    // and publishes nothing.
    EXPECT_LT(PW_publishSurface(0, 10, nullptr, nullptr), 0);
    EXPECT_EQ(PW_hasSurface(), 0);
    PG_deleteBitmap(b);
}

TEST_F(WindowTest, PresentCopiesARectangleAndAsksForARepaint)
{
    EXPECT_EQ(PW_hasSurface(), 1);
    EXPECT_EQ(frontPixel(0, 0), 0xFFFFFFu);  // a new surface is white
    PG_Bitmap* b = numbered(16, 16);
    // Source (2, 3), size 5 x 4, target (10, 20): the last pixel copied is source (6, 6), which
    // lands on (14, 23). The pixels just right of it and below it stay white.
    EXPECT_EQ(PW_present(b, 2, 3, 5, 4, 10, 20), 1);
    EXPECT_EQ(frontPixel(10, 20), uint32_t(2 + 16 * 3));
    EXPECT_EQ(frontPixel(14, 23), uint32_t(6 + 16 * 6));
    EXPECT_EQ(frontPixel(15, 23), 0xFFFFFFu);
    EXPECT_EQ(frontPixel(14, 24), 0xFFFFFFu);
    ASSERT_EQ(log.rects.size(), 1u);
    EXPECT_EQ(log.rects[0].left, 10);
    EXPECT_EQ(log.rects[0].top, 20);
    EXPECT_EQ(log.rects[0].right, 5);
    EXPECT_EQ(log.rects[0].bottom, 4);

    // A presentation that hangs over the surface's edge (the page scrolled) is clipped, and so is
    // the rectangle the view repaints.
    log.rects.clear();
    // At x = -4 the first four columns fall off, so source (4, 0) lands on (0, 25) and 12 columns
    // remain. From y = 25 only 30 - 25 = 5 rows fit.
    EXPECT_EQ(PW_present(b, 0, 0, 16, 16, -4, 25), 1);
    EXPECT_EQ(frontPixel(0, 25), uint32_t(4));
    EXPECT_EQ(frontPixel(0, 29), uint32_t(4 + 16 * 4));
    ASSERT_EQ(log.rects.size(), 1u);
    EXPECT_EQ(log.rects[0].left, 0);
    EXPECT_EQ(log.rects[0].top, 25);
    EXPECT_EQ(log.rects[0].right, 12);
    EXPECT_EQ(log.rects[0].bottom, 5);
    EXPECT_EQ(PW_present(b, 0, 0, 16, 16, 40, 0), 0);  // wholly outside

    log.rects.clear();
    // With no rectangle given, the whole 40 x 30 surface is reported.
    EXPECT_EQ(PW_invalidate(), 1);
    ASSERT_EQ(log.rects.size(), 1u);
    EXPECT_EQ(log.rects[0].right, 40);
    EXPECT_EQ(log.rects[0].bottom, 30);
    PG_deleteBitmap(b);
}

TEST_F(WindowTest, MoveRectShiftsOverlappingPixels)
{
    PG_Bitmap* b = numbered(16, 16);
    PW_present(b, 0, 0, 16, 16, 0, 0);
    // The push transition: the surface's content moves left by 3 and down by 2.
    EXPECT_EQ(PW_moveRect(3, 0, 13, 14, 0, 2), 1);
    // Source pixel (3, 0) must end up at (0, 2), and so on. Rows 2 to 13 are both source and
    // target, so a plain top-down copy in place would read rows it had already overwritten.
    for (int32_t y = 0; y < 14; ++y)
        for (int32_t x = 0; x < 13; ++x)
            ASSERT_EQ(frontPixel(x, y + 2), uint32_t(x + 3 + 16 * y)) << x << "," << y;
    PG_deleteBitmap(b);
}

TEST_F(WindowTest, NotFrameOnTheSurfaceInvertsOnceAndRestoresOnTheSecondDraw)
{
    PG_Bitmap* b = numbered(16, 16);
    PW_present(b, 0, 0, 16, 16, 0, 0);
    // The frame covers x 2 to 7 and y 3 to 7. A corner belongs to two edges; inverting it once for
    // each edge would leave it unchanged.
    EXPECT_EQ(PW_notFrame(2, 3, 6, 5), 1);
    EXPECT_EQ(frontPixel(2, 3), ~uint32_t(2 + 16 * 3) & 0xFFFFFFu);  // corners once
    EXPECT_EQ(frontPixel(7, 7), ~uint32_t(7 + 16 * 7) & 0xFFFFFFu);
    EXPECT_EQ(frontPixel(4, 5), uint32_t(4 + 16 * 5));               // inside untouched
    PW_notFrame(2, 3, 6, 5);
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x)
            ASSERT_EQ(frontPixel(x, y), uint32_t(x + 16 * y));
    PG_deleteBitmap(b);
}

TEST_F(WindowTest, ResizeKeepsTheContentAndWithdrawStopsPresenting)
{
    PG_Bitmap* b = numbered(16, 16);
    PW_present(b, 0, 0, 16, 16, 0, 0);
    EXPECT_EQ(PW_resizeSurface(60, 10), 1);
    EXPECT_EQ(frontPixel(5, 5), uint32_t(5 + 16 * 5));
    // Column 50 did not exist at the old width of 40, so it gets the white of a new surface.
    EXPECT_EQ(frontPixel(50, 5), 0xFFFFFFu);
    PW_withdrawSurface();
    log.rects.clear();
    EXPECT_EQ(PW_present(b, 0, 0, 16, 16, 0, 0), 0);
    EXPECT_TRUE(log.rects.empty());
    PG_deleteBitmap(b);
}

// Neither value needs a published surface, and a negative scroll position is kept as given. The
// position is shared state, hence the reset at the end.
TEST(WindowShared, ClientSizeAndScrollPosition)
{
    PW_setClientSize(800, 480);
    PW_setScrollPos(12, -3);
    int32_t w = 0, h = 0, x = 0, y = 0;
    PW_clientSize(&w, &h);
    PW_scrollPos(&x, &y);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 480);
    EXPECT_EQ(x, 12);
    EXPECT_EQ(y, -3);
    PW_setScrollPos(0, 0);
}

// The fields are atomic because a test thread may poll them while the call runs elsewhere.
struct GuiRun {
    std::atomic<int> ran{0};
    std::atomic<int> onGuiThread{0};
};

void markRun(void* user)
{
    auto* r = static_cast<GuiRun*>(user);
    r->onGuiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    // Set last, so that whoever sees ran also finds onGuiThread filled in.
    r->ran = 1;
}

TEST(WindowGui, RunOnGuiFromAnotherThreadRunsOnTheGuiThreadAndWaits)
{
    GuiRun run;
    // The start value -5 is none of the expected results, so a result that was never stored shows
    // up.
    std::atomic<int> result{-5};
    std::thread engine([&] { result = PW_runOnGui(markRun, &run); });
    // The engine thread is blocked until the call has run here, so this thread must process events
    // before it joins; joining first would deadlock.
    while (!run.ran)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    engine.join();
    EXPECT_EQ(result.load(), 1);
    EXPECT_EQ(run.onGuiThread.load(), 1);
}

TEST(WindowGui, RunOnGuiOnTheGuiThreadIsInline)
{
    GuiRun run;
    // No events are processed in this test, so ran can only be set by a direct call.
    EXPECT_EQ(PW_runOnGui(markRun, &run), 1);
    EXPECT_EQ(run.ran.load(), 1);
    EXPECT_EQ(run.onGuiThread.load(), 1);
    EXPECT_EQ(PW_runOnGui(nullptr, nullptr), 0);
}

TEST(WindowGui, ClosingDropsQueuedCallsAndRefusesNewOnes)
{
    GuiRun run;
    std::atomic<int> result{-5};
    std::thread engine([&] { result = PW_runOnGui(markRun, &run); });
    // Whether the call is still queued or not yet made, closing ends the wait with "not done".
    PW_setClosing(1);
    // No events have been processed yet, so the join returns only if closing itself releases the
    // waiting thread.
    engine.join();
    QCoreApplication::processEvents();  // a dropped call that is still queued does not run
    EXPECT_EQ(result.load(), 0);
    EXPECT_EQ(run.ran.load(), 0);
    // The refusal also covers the GUI thread, where the call would otherwise run inline.
    EXPECT_EQ(PW_runOnGui(markRun, &run), 0);
    EXPECT_EQ(PW_postToGui(markRun, &run), 0);
    EXPECT_EQ(run.ran.load(), 0);
    // The flag is process-wide; left set, it would make the next test's post fail.
    PW_setClosing(0);
    EXPECT_EQ(PW_isClosing(), 0);
}

TEST(WindowGui, PostToGuiRunsLaterOnTheGuiThread)
{
    GuiRun run;
    std::atomic<int> result{-5};
    std::thread engine([&] { result = PW_postToGui(markRun, &run); });
    // Posting does not wait for the call, so the thread can be joined before any event is
    // processed. The run object must stay alive until the call has run, which the loop below
    // ensures.
    engine.join();
    EXPECT_EQ(result.load(), 1);
    while (!run.ran)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    EXPECT_EQ(run.onGuiThread.load(), 1);
}

}  // namespace
