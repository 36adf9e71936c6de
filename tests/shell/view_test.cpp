// The view: pointer positions into the event ring, keys from Qt events, the view messages, printing
// and the engine requests of its commands.
#include "shell/view.h"

#include "engine/input/evq.h"
#include "engine/view/vm.h"
#include "graphics/gw.h"
#include "platform/gdi.h"
#include "platform/registry.h"
#include "platform/window.h"
#include "runtime/cfg_keys.h"
#include "shell/document.h"
#include "shell/keys.h"
#include "shell/win.h"
#include "tests/support/engine_env.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPrinter>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// Drives a real view widget with made-up Qt events and compares what comes out at the far side:
// pointer events, key strokes and requests for the engine. The helpers deliver each event with
// QApplication::sendEvent, which returns only after the view has handled it, so a test can drain a
// ring straight after its input. Draining also empties the ring, so a comparison covers only the
// input since the previous drain. The configuration, rings and page state are globals shared by
// all tests, and the fixture resets them around each one.
struct Event {
    int16_t message;
    int32_t x, y;
    bool operator==(const Event& o) const { return message == o.message && x == o.x && y == o.y; }
};

// Lets a failed comparison print the messages and positions instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Event& e)
{
    return os << "{" << e.message << ", " << e.x << ", " << e.y << "}";
}

// The x position travels in the argument field of the ring entry, so it becomes the second member
// of Event here.
std::vector<Event> drainEvents()
{
    std::vector<Event> out;
    PointerEvent e;
    while (EVQ_popEvent(&e))
        out.push_back({e.message, e.argument, e.y});
    return out;
}

using Key = EE_Key;

std::vector<Key> drainKeys()
{
    return EE_drainKeys();
}

// Follows Qt's convention for the two button arguments: a release names the left button as its
// cause but no longer lists it as held. A move is sent with no button in either place, so it is a
// plain hover.
void mouse(QWidget* w, QEvent::Type type, QPoint p)
{
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, QPointF(p), w->mapToGlobal(QPointF(p)), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                  type == QEvent::MouseMove ? Qt::NoButton : held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

void click(QWidget* w, QPoint p)
{
    mouse(w, QEvent::MouseButtonPress, p);
    mouse(w, QEvent::MouseButtonRelease, p);
}

// With repeat set the event reports isAutoRepeat, which is how a held key is told from a new
// stroke.
void key(QWidget* w, QEvent::Type type, int k, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {},
         bool repeat = false)
{
    QKeyEvent e(type, k, mods, text, repeat);
    QApplication::sendEvent(w, &e);
}

void keyClick(QWidget* w, int k, const QString& text = {})
{
    key(w, QEvent::KeyPress, k, Qt::NoModifier, text);
    key(w, QEvent::KeyRelease, k, Qt::NoModifier, text);
}

class ViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Must come before the view exists, because setPath does not affect QSettings objects
        // already made. Native user settings then live in the temporary folder and not in the
        // account's own.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
        saved = g_cfg;
        // These settings affect how pointer positions are mapped or filtered, so each test starts
        // from zero and sets only what it examines.
        g_cfg.set_width = 0;
        g_cfg.set_height = 0;
        g_cfg.kiosk = 0;
        g_cfg.view_alignment = 0;
        GW_testReset();
        KEY_resetState();
        EVQ_clearKeys();
        drainEvents();
        CV_clearEngineRequests();
        view = new CCorvane_W32View;
        view->resize(200, 100);
        view->show();
        // Delivers the pending show and layout events, so the surface and client size are in place
        // before a test body starts.
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        // The view goes first, so whatever its destruction does to the shared state is wiped by
        // the resets below.
        delete view;
        // Requests the engine side of a test filed stay out of later runs.
        VM_view()->pageRequest = 0;
        VM_view()->pageRequestPending = 0;
        VM_view()->wakeRequest = 0;
        VM_view()->viewModeRequest = 0;
        GW_testReset();
        KEY_resetState();
        EVQ_clearKeys();
        drainEvents();
        CV_clearEngineRequests();
        g_cfg = saved;
    }
    // A page larger than the view, scrolled to (sx, sy).
    void scrollPage(int sx, int sy)
    {
        GW_state()->pageWidth = 1000;
        GW_state()->pageHeight = 800;
        // A scroll bar clamps setValue to its current range. The page size must therefore be set
        // and OnUpdate run before the positions are, or they would be cut to the old range.
        view->OnUpdate();
        view->horizontalScrollBar()->setValue(sx);
        view->verticalScrollBar()->setValue(sy);
    }
    QTemporaryDir dir;
    // A full copy of the configuration, so tests may change any field without restoring it.
    ConfigBlock saved;
    CCorvane_W32View* view = nullptr;
};

// The comparison is with the viewport and not the view, since a scroll area's outer size also
// includes its frame and scroll bars.
TEST_F(ViewTest, PublishesTheSurfaceInTheClientSize)
{
    EXPECT_EQ(1, PW_hasSurface());
    int32_t w = 0, h = 0;
    PW_clientSize(&w, &h);
    EXPECT_EQ(view->viewport()->width(), w);
    EXPECT_EQ(view->viewport()->height(), h);
    EXPECT_EQ(QSize(w, h), view->surfaceSize());
}

TEST_F(ViewTest, PointerPositionsBecomePagePositionsWithScrollAndAlignment)
{
    scrollPage(100, 50);
    int32_t sx = 0, sy = 0;
    PW_scrollPos(&sx, &sy);
    ASSERT_EQ(100, sx);
    ASSERT_EQ(50, sy);

    mouse(view->viewport(), QEvent::MouseButtonPress, QPoint(10, 20));
    mouse(view->viewport(), QEvent::MouseButtonRelease, QPoint(12, 22));
    // Press: 10 + 100 = 110 and 20 + 50 = 70. Release: 12 + 100 = 112 and 22 + 50 = 72.
    EXPECT_EQ((std::vector<Event>{{216, 110, 70}, {217, 112, 72}}), drainEvents());

    // Full screen on a wider screen, page centred: the centre offset is subtracted.
    GW_state()->fullScreen = 1;
    GW_state()->screenWidth = 1200;
    g_cfg.view_alignment = 1;
    click(view->viewport(), QPoint(10, 20));
    // The centre offset is (1200 - 1000) / 2 = 100, so x is 10 + 100 - 100 = 10. It applies to x
    // only, and y stays 20 + 50 = 70.
    EXPECT_EQ((std::vector<Event>{{216, 10, 70}, {217, 10, 70}}), drainEvents());

    // The drag position follows the pointer.
    mouse(view->viewport(), QEvent::MouseMove, QPoint(30, 40));
    int16_t dx = 0, dy = 0;
    CV_dragPosition(&dx, &dy);
    // Same mapping as for clicks: 30 + 100 - 100 = 30 and 40 + 50 = 90.
    EXPECT_EQ(30, dx);
    EXPECT_EQ(90, dy);
    EXPECT_EQ(1, CV_takePointerMoved());
    // Taking the moved flag clears it, so the second call reports nothing.
    EXPECT_EQ(0, CV_takePointerMoved());
}

TEST_F(ViewTest, ClicksOutsideTheSetSizeAndDoubleClicks)
{
    // At x = 60 both the press and the release are dropped, not just one of them. The height is
    // still 0 and y = 10 gets through, so a zero size sets no limit.
    g_cfg.set_width = 50;
    click(view->viewport(), QPoint(60, 10));
    EXPECT_TRUE(drainEvents().empty());
    click(view->viewport(), QPoint(40, 10));
    EXPECT_EQ((std::vector<Event>{{216, 40, 10}, {217, 40, 10}}), drainEvents());

    // Press, release, press, release: the final release of the double click has no press pending.
    mouse(view->viewport(), QEvent::MouseButtonPress, QPoint(5, 6));
    mouse(view->viewport(), QEvent::MouseButtonRelease, QPoint(5, 6));
    // Qt sends a double click in place of the second press. The ring must still show two complete
    // clicks.
    mouse(view->viewport(), QEvent::MouseButtonDblClick, QPoint(5, 6));
    mouse(view->viewport(), QEvent::MouseButtonRelease, QPoint(5, 6));
    EXPECT_EQ((std::vector<Event>{{216, 5, 6}, {217, 5, 6}, {216, 5, 6}, {217, 5, 6}}), drainEvents());
    EXPECT_FALSE(view->pressPending());
}

TEST_F(ViewTest, QtKeyEventsReachTheKeyRing)
{
    // sendEvent delivers keys with or without focus. Focus is set for the hasFocus check below,
    // which would fail if Tab moved it on.
    view->setFocus();
    keyClick(view, Qt::Key_F5);
    key(view, QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
    // Qt reports Shift+Tab as its own key, Key_Backtab. The Shift key alone leaves no entry.
    key(view, QEvent::KeyPress, Qt::Key_Backtab, Qt::ShiftModifier);
    key(view, QEvent::KeyRelease, Qt::Key_Backtab, Qt::ShiftModifier);
    key(view, QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier);
    keyClick(view, Qt::Key_A, QStringLiteral("a"));
    keyClick(view, Qt::Key_Left);
    keyClick(view, Qt::Key_Tab, QStringLiteral("\t"));
    // The function key gives two entries, 1 for the press and 2 for the release. The other keys
    // give a single entry marked 3, and a character has an empty name with its code in the second
    // member.
    EXPECT_EQ((std::vector<Key>{{"FKEY_5", 0, 1}, {"FKEY_5", 0, 2}, {"SHIFT-TAB", 0, 3}, {"", 'a', 3}, {"LEFT", 0, 3},
                                 {"TAB", 0, 3}}),
              drainKeys());
    EXPECT_TRUE(view->hasFocus()); // Tab stays with the page

    // X11 repeats a held key as press and release pairs: one stroke, repeated characters.
    key(view, QEvent::KeyPress, Qt::Key_F6);
    key(view, QEvent::KeyRelease, Qt::Key_F6, Qt::NoModifier, {}, true);
    key(view, QEvent::KeyPress, Qt::Key_F6, Qt::NoModifier, {}, true);
    key(view, QEvent::KeyRelease, Qt::Key_F6);
    key(view, QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, QStringLiteral("b"));
    key(view, QEvent::KeyRelease, Qt::Key_B, Qt::NoModifier, QStringLiteral("b"), true);
    key(view, QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, QStringLiteral("b"), true);
    key(view, QEvent::KeyRelease, Qt::Key_B, Qt::NoModifier, QStringLiteral("b"));
    // Alt combinations are the window's accelerators: no character for the page.
    key(view, QEvent::KeyPress, Qt::Key_X, Qt::AltModifier, QStringLiteral("x"));
    // Four F6 events give two entries because the repeated pair in the middle is swallowed. Four B
    // events give two characters, one for each press, repeated or not.
    EXPECT_EQ((std::vector<Key>{{"FKEY_6", 0, 1}, {"FKEY_6", 0, 2}, {"", 'b', 3}, {"", 'b', 3}}), drainKeys());
}

TEST_F(ViewTest, ViewMessagesRoundTripWhileTheWindowThreadWaits)
{
    std::atomic<int> done{0};
    // The starting values 7 and -1 differ from the expected results, so a message that was never
    // handled cannot pass.
    int16_t focusId = 7;
    int32_t result = -1;
    std::thread engine([&] {
        // The handler writes through this pointer from the other thread. The variable outlives the
        // call because the thread is joined before the test ends.
        result = WIN_sendViewMessage(WIN_MSG_HIDE_EDIT, 0, reinterpret_cast<intptr_t>(&focusId));
        done = 1;
    });
    // A wait of the window thread (as in printing) serves the message.
    for (int i = 0; i < 2000 && !done.load(); i++) {
        CV_serveViewMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // After the join the plain variables written by the engine thread can be read without a lock.
    engine.join();
    EXPECT_EQ(1, done.load());
    EXPECT_EQ(0, result);
    EXPECT_EQ(-1, focusId);

    // Once the shell closes, a message is not sent and returns at once.
    PW_setClosing(1);
    focusId = 7;
    // Nobody serves messages now, so the join below would hang if the call waited for an answer.
    // The untouched 7 shows that no handler ran.
    std::thread late([&] { result = WIN_sendViewMessage(WIN_MSG_HIDE_EDIT, 0, reinterpret_cast<intptr_t>(&focusId)); });
    late.join();
    // The closing flag is global and TearDown does not reset it.
    PW_setClosing(0);
    EXPECT_EQ(0, result);
    EXPECT_EQ(7, focusId);
}

TEST_F(ViewTest, PrintTargetFillsThePaperWidthWithTheAspectKept)
{
    // The height is paper * ph / pw, for example 4800 * 600 / 800 = 3600. A page side of 0 returns
    // 0 with both outputs set to 0.
    const struct {
        int32_t pw, ph, paper, w, h, ok;
    } cases[] = {{800, 600, 4800, 4800, 3600, 1}, {320, 240, 1000, 1000, 750, 1}, {100, 300, 50, 50, 150, 1},
                 {0, 600, 4800, 0, 0, 0},       {800, 0, 4800, 0, 0, 0}};
    for (const auto& c : cases) {
        int32_t w = 0, h = 0;
        EXPECT_EQ(c.ok, CV_printTarget(c.pw, c.ph, c.paper, &w, &h));
        EXPECT_EQ(c.w, w);
        EXPECT_EQ(c.h, h);
    }
}

TEST_F(ViewTest, PrintUsesACopyOfTheFrontWithTheFrameAndWritesAPdf)
{
    GW_state()->pageWidth = 100;
    GW_state()->pageHeight = 50;
    PG_Bitmap* page = PG_createBitmap(100, 50, 0);
    ASSERT_NE(nullptr, page);
    int32_t stride = 0;
    // The stride counts 32-bit pixels, not bytes, so stride * 50 covers all rows with any padding.
    uint32_t* bits = PG_bitmapBits(page, &stride);
    for (int32_t i = 0; i < stride * 50; i++)
        bits[i] = 0xFFFF0000u; // red
    ASSERT_EQ(1, PW_present(page, 0, 0, 100, 50, 0, 0));
    // The images below still show the red pixels, so presenting has copied them and the bitmap can
    // go.
    PG_deleteBitmap(page);

    QImage image = CV_pageImageForPrint(true);
    ASSERT_EQ(QSize(100, 50), image.size());
    EXPECT_EQ(qRgb(0, 0, 0), image.pixel(0, 0));
    // The last pixel is black too, so the frame lies inside the page and does not enlarge the
    // image.
    EXPECT_EQ(qRgb(0, 0, 0), image.pixel(99, 49));
    EXPECT_EQ(qRgb(255, 0, 0), image.pixel(50, 25));
    // The frame is drawn on the copy only.
    QImage again = CV_pageImageForPrint(false);
    EXPECT_EQ(qRgb(255, 0, 0), again.pixel(0, 0));

    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString pdf = dir.filePath("page.pdf");
    printer.setOutputFileName(pdf);
    view->OnPrint(&printer);
    EXPECT_GT(QFileInfo(pdf).size(), 0);
    EXPECT_EQ(1, VM_view()->mayRun.load()); // the engine may run again
}

TEST_F(ViewTest, CommandsBecomeEngineRequests)
{
    view->OnViewRefresh();
    EXPECT_EQ(1, CV_hasEngineRequests());
    CV_clearEngineRequests();

    g_cfg.kiosk = 0;
    g_cfg.scale_factor = 1.0f;
    // The choice is stored and visible through CV_viewMode at once, while the configuration
    // changes only when the request is served.
    view->OnViewMode(2);
    EXPECT_EQ(2, PR_getInt(PR_VIEW_MODE, 0));
    EXPECT_EQ(2, CV_viewMode());
    // The window thread changed no setting itself.
    EXPECT_FLOAT_EQ(1.0f, g_cfg.scale_factor);
    EXPECT_EQ(1, CV_hasEngineRequests());
    // The test plays the engine's part here by serving the request itself.
    EXPECT_EQ(1, CV_serveEngineRequests());
    EXPECT_FLOAT_EQ(0.0f, g_cfg.scale_factor);
    EXPECT_FLOAT_EQ(0.0f, VM_view()->displayFactorX);
    EXPECT_EQ(0, CV_hasEngineRequests());

    view->OnViewMode(1);
    CV_serveEngineRequests();
    EXPECT_EQ(5, g_cfg.kiosk);
    EXPECT_FLOAT_EQ(1.0f, VM_view()->displayFactorY);

    // Home without a prompt: the run returns to the start page.
    g_cfg.prompt_url = 0;
    g_cfg.config_page[0] = '\0';
    VM_view()->returnToStart = 0;
    view->OnHome();
    EXPECT_EQ(1, VM_view()->returnToStart.load());
    // TearDown leaves this flag alone, so it is cleared here for later tests.
    VM_view()->returnToStart = 0;
}

TEST_F(ViewTest, BestFitReloadsACompletePageForANewClientSize)
{
    view->OnViewMode(2);
    CV_serveEngineRequests(); // the mode's own full reload
    // Drops the request left by the mode change, so that only the resizes below can cause a new
    // one.
    VM_view()->pageRequest = 0;
    VM_view()->pageRequestPending = 0;

    // While the page is still loading a new size reloads nothing.
    VM_view()->pageState = VM_PAGE_REQUESTED;
    view->resize(240, 120);
    QCoreApplication::processEvents();
    EXPECT_EQ(0, CV_hasEngineRequests());

    // A complete page is reloaded for the new size.
    VM_view()->pageState = VM_PAGE_COMPLETE;
    // The size differs from the previous one because Qt sends no resize event for an unchanged
    // size.
    view->resize(260, 140);
    QCoreApplication::processEvents();
    EXPECT_EQ(1, CV_hasEngineRequests());
    // The page state is global and TearDown does not touch it.
    VM_view()->pageState = VM_PAGE_NONE;
}

} // namespace
