// Stands in for: the view's client DC (BitBlt into and within the window, R2_NOT frames on it, InvalidateRect), the client size and scroll position, and SendMessage/PostMessage to the window thread.
#include "platform/window.h"

#include "platform/gdi.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

// The window surface: the front buffer as a bitmap selected into a DC of its own.
std::mutex g_frontMutex;
// g_front and g_frontDc are set and cleared together under g_frontMutex, so a test of g_front also
// answers for the DC.
PG_Bitmap* g_front = nullptr;
PG_Dc* g_frontDc = nullptr;
// Called with g_frontMutex held, and cleared under that same lock when the surface is withdrawn.
PW_RepaintHook g_hook = nullptr;
void* g_hookUser = nullptr;
// Mirrors g_front != nullptr so that PW_hasSurface needs no lock. The answer can be stale at once,
// so the drawing calls test g_front again under the lock.
std::atomic<int> g_hasSurface{0};

// Each value is atomic by itself, but a pair is not: a reader may see a new width with the old
// height.
std::atomic<int32_t> g_clientW{0}, g_clientH{0};
std::atomic<int32_t> g_scrollX{0}, g_scrollY{0};

// Calls handed to the GUI thread.
std::mutex g_guiMutex;
std::condition_variable g_guiCv;
// Written under g_guiMutex, but atomic because the early checks read it without that lock.
std::atomic<int> g_closing{0};

// A call goes from kQueued to kRunning to kDone, or from kQueued to kDropped. Each change is made
// under g_guiMutex, so the waiter and the GUI thread cannot both claim it.
enum GuiPhase { kQueued, kRunning, kDone, kDropped };
struct GuiCall {
    PW_GuiFn fn;
    void* user;
    GuiPhase phase;
};

PG_Bitmap* whiteBitmap(int32_t width, int32_t height)
{
    PG_Bitmap* b = PG_createBitmap(width, height, 0);
    if (!b)
        return nullptr;
    int32_t stride = 0;
    uint32_t* bits = PG_bitmapBits(b, &stride);
    // The stride counts pixels here, and the product is taken in 64 bits so that a large bitmap
    // cannot overflow it.
    for (int64_t i = 0, n = int64_t(stride) * height; i < n; ++i)
        bits[i] = 0xFFFFFFFFu;
    return b;
}

// Under the lock: tells the view what changed.
void notifyLocked(int32_t x, int32_t y, int32_t w, int32_t h)
{
    if (g_hook)
        g_hook(g_hookUser, x, y, w, h);
}

// Clips (x, y, w, h) to the surface for the repaint hook. False when nothing is left.
bool clipToFront(int32_t& x, int32_t& y, int32_t& w, int32_t& h)
{
    // The edges are computed in 64 bits because x + w may exceed int32_t. On a surface 100 wide, x
    // = -10 and w = 30 give l = 0 and r = 20, so x becomes 0 and w becomes 20.
    int64_t l = std::max<int64_t>(x, 0), t = std::max<int64_t>(y, 0);
    int64_t r = std::min<int64_t>(int64_t(x) + w, PG_bitmapWidth(g_front));
    int64_t b = std::min<int64_t>(int64_t(y) + h, PG_bitmapHeight(g_front));
    if (l >= r || t >= b)
        return false;
    x = int32_t(l);
    y = int32_t(t);
    w = int32_t(r - l);
    h = int32_t(b - t);
    return true;
}

// Null without an application and also for a plain QCoreApplication, which the cast rejects.
QCoreApplication* guiApp()
{
    QCoreApplication* app = QCoreApplication::instance();
    return qobject_cast<QGuiApplication*>(app) ? app : nullptr;
}

// The caller holds g_frontMutex. The DC goes first because the bitmap is still selected into it.
void releaseFrontLocked()
{
    if (g_frontDc) {
        PG_deleteDc(g_frontDc);
        g_frontDc = nullptr;
    }
    if (g_front) {
        PG_deleteBitmap(g_front);
        g_front = nullptr;
    }
    g_hasSurface = 0;
}

}  // namespace

// ---------------------------------------------------------------- the view's side

int PW_publishSurface(int32_t width, int32_t height, PW_RepaintHook hook, void* user)
{
    // The new surface is built before the lock is taken: painting is not held up meanwhile, and a
    // failure leaves the old surface and hook in place.
    PG_Bitmap* b = whiteBitmap(width, height);
    if (!b)
        return -1;
    PG_Dc* dc = PG_createDc();
    if (!dc || !PG_selectBitmap(dc, b)) {
        PG_deleteDc(dc);
        PG_deleteBitmap(b);
        return -1;
    }
    std::lock_guard<std::mutex> lock(g_frontMutex);
    releaseFrontLocked();
    g_front = b;
    g_frontDc = dc;
    g_hook = hook;
    g_hookUser = user;
    g_hasSurface = 1;
    return 1;
}

int PW_resizeSurface(int32_t width, int32_t height)
{
    PG_Bitmap* b = whiteBitmap(width, height);
    if (!b)
        return -1;
    PG_Dc* dc = PG_createDc();
    if (!dc || !PG_selectBitmap(dc, b)) {
        PG_deleteDc(dc);
        PG_deleteBitmap(b);
        return -1;
    }
    std::lock_guard<std::mutex> lock(g_frontMutex);
    // Only known under the lock: with nothing published there is nothing to resize, so the new
    // pair is discarded and the result is 0, not -1.
    if (!g_front) {
        PG_deleteDc(dc);
        PG_deleteBitmap(b);
        return 0;
    }
    // Copying the old area to (0, 0) keeps the overlap. Going from 100x80 to 60x120 loses columns
    // 60 to 99 and leaves rows 80 to 119 white.
    PG_bitBlt(dc, 0, 0, PG_bitmapWidth(g_front), PG_bitmapHeight(g_front), g_front, 0, 0);
    PG_deleteDc(g_frontDc);
    PG_deleteBitmap(g_front);
    g_front = b;
    g_frontDc = dc;
    notifyLocked(0, 0, width, height);
    return 1;
}

void PW_withdrawSurface()
{
    // Hooks run under this lock, so acquiring it waits for one in progress, and clearing the
    // pointers before release prevents a later one.
    std::lock_guard<std::mutex> lock(g_frontMutex);
    releaseFrontLocked();
    g_hook = nullptr;
    g_hookUser = nullptr;
}

int PW_readFront(void (*reader)(const QImage& front, void* user), void* user)
{
    std::lock_guard<std::mutex> lock(g_frontMutex);
    if (!g_front || !reader)
        return 0;
    // The lock is not recursive, so the reader must not call a function here that takes it. The
    // image may be replaced once the reader returns, so the reference must not be kept.
    reader(*PG_bitmapImage(g_front), user);
    return 1;
}

void PW_setClientSize(int32_t width, int32_t height)
{
    // Only records the size; the front buffer changes through PW_resizeSurface.
    g_clientW = width;
    g_clientH = height;
}

void PW_setScrollPos(int32_t x, int32_t y)
{
    g_scrollX = x;
    g_scrollY = y;
}

// ---------------------------------------------------------------- the engine's side

int PW_hasSurface()
{
    return g_hasSurface.load();
}

void PW_clientSize(int32_t* width, int32_t* height)
{
    if (width)
        *width = g_clientW.load();
    if (height)
        *height = g_clientH.load();
}

void PW_scrollPos(int32_t* x, int32_t* y)
{
    if (x)
        *x = g_scrollX.load();
    if (y)
        *y = g_scrollY.load();
}

int PW_present(const PG_Bitmap* bitmap, int32_t sx, int32_t sy, int32_t w, int32_t h, int32_t dx, int32_t dy)
{
    if (!bitmap || w <= 0 || h <= 0)
        return 0;
    std::lock_guard<std::mutex> lock(g_frontMutex);
    if (!g_front || !PG_bitBlt(g_frontDc, dx, dy, w, h, bitmap, sx, sy))
        return 0;
    // Clips against the surface alone, not the source bitmap, so the reported area may be larger
    // than what was copied.
    if (clipToFront(dx, dy, w, h))
        notifyLocked(dx, dy, w, h);
    return 1;
}

int PW_moveRect(int32_t sx, int32_t sy, int32_t w, int32_t h, int32_t dx, int32_t dy)
{
    if (w <= 0 || h <= 0)
        return 0;
    std::lock_guard<std::mutex> lock(g_frontMutex);
    // Source and destination are the same bitmap. Only the destination is reported below, since
    // the vacated area keeps its pixels.
    if (!g_front || !PG_bitBlt(g_frontDc, dx, dy, w, h, g_front, sx, sy))
        return 0;
    if (clipToFront(dx, dy, w, h))
        notifyLocked(dx, dy, w, h);
    return 1;
}

int PW_notFrame(int32_t x, int32_t y, int32_t w, int32_t h)
{
    std::lock_guard<std::mutex> lock(g_frontMutex);
    // Inverting the same frame a second time restores the pixels, so a caller can erase a frame by
    // repeating the call.
    if (!g_front || !PG_notFrame(g_frontDc, x, y, w, h))
        return 0;
    if (clipToFront(x, y, w, h))
        notifyLocked(x, y, w, h);
    return 1;
}

int PW_invalidate()
{
    std::lock_guard<std::mutex> lock(g_frontMutex);
    if (!g_front)
        return 0;
    notifyLocked(0, 0, PG_bitmapWidth(g_front), PG_bitmapHeight(g_front));
    return 1;
}

// ---------------------------------------------------------------- running code on the window thread

int PW_runOnGui(PW_GuiFn fn, void* user)
{
    QCoreApplication* app = guiApp();
    if (!fn || !app || g_closing.load())
        return 0;
    // Queueing and then waiting on the GUI thread would block the very event loop that has to run
    // the call.
    if (QThread::currentThread() == app->thread()) {
        fn(user);
        return 1;
    }
    // Shared by the waiter and the queued lambda: after a drop the waiter returns first, and the
    // lambda must still be able to read the phase.
    auto call = std::make_shared<GuiCall>(GuiCall{fn, user, kQueued});
    bool posted = QMetaObject::invokeMethod(
        app,
        [call] {
            {
                std::lock_guard<std::mutex> lock(g_guiMutex);
                if (call->phase != kQueued)
                    return;  // its waiter gave up at closing
                // From here the waiter can no longer drop the call and stays until kDone, which
                // keeps its user data alive while fn runs.
                call->phase = kRunning;
            }
            // Runs without g_guiMutex, so fn may itself use the functions that take it.
            call->fn(call->user);
            {
                std::lock_guard<std::mutex> lock(g_guiMutex);
                call->phase = kDone;
            }
            // All waiters share one condition variable, so each is woken to check its own phase.
            g_guiCv.notify_all();
        },
        Qt::QueuedConnection);
    if (!posted)
        return 0;
    std::unique_lock<std::mutex> lock(g_guiMutex);
    for (;;) {
        // Tested before closing, so a call that finished still reports 1 even when closing began
        // meanwhile.
        if (call->phase == kDone)
            return 1;
        if (call->phase == kQueued && g_closing.load()) {
            call->phase = kDropped;
            return 0;
        }
        // Releases the mutex while asleep; the loop repeats both tests after each wake-up,
        // spurious ones included.
        g_guiCv.wait(lock);
    }
}

int PW_postToGui(PW_GuiFn fn, void* user)
{
    QCoreApplication* app = guiApp();
    if (!fn || !app || g_closing.load())
        return 0;
    // Nobody waits and no phase is kept, so closing does not drop a call already queued. The
    // caller must keep user valid until fn has run.
    bool posted = QMetaObject::invokeMethod(app, [fn, user] { fn(user); }, Qt::QueuedConnection);
    return posted ? 1 : 0;
}

void PW_setClosing(int closing)
{
    {
        // Changing the flag under the mutex closes the gap between a waiter's test and its wait;
        // otherwise the notification could fall there and be missed.
        std::lock_guard<std::mutex> lock(g_guiMutex);
        g_closing = closing ? 1 : 0;
    }
    g_guiCv.notify_all();
}

int PW_isClosing()
{
    return g_closing.load();
}
