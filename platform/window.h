// Stands in for: the view's client DC (BitBlt into and within the window, R2_NOT frames on it, InvalidateRect), the client size and scroll position, and SendMessage/PostMessage to the window thread.
//
// The hand-over between the engine thread and the window thread. The view publishes a window
// surface: a front buffer (QImage, Format_RGB32) of its client size, guarded by the one lock of this
// layer. The engine presents into it (copies of the memory bitmap, moves within it, NOT frames) and
// asks the view to repaint through the hook the view registered; the view paints the front buffer
// in its paint event through PW_readFront. With no surface published, presentation is skipped.
//
// Results: 1 done, 0 not done (no surface, nothing inside it, no GUI, closing), negative refused.
#pragma once

#include <cstdint>

class QImage;
struct PG_Bitmap;

// Called after the front buffer changed, with the changed rectangle in surface coordinates. It runs
// on the presenting thread with the lock held: it must only schedule a repaint (a queued update)
// and must not block or call back into this layer.
using PW_RepaintHook = void (*)(void* user, int32_t x, int32_t y, int32_t w, int32_t h);

// ---- The view's side (window thread) ----
// Publishes a white surface of the size (limits of platform/gdi); replaces one published before.
int PW_publishSurface(int32_t width, int32_t height, PW_RepaintHook hook, void* user);
// New size; the content is kept at the top left, new parts white.
int PW_resizeSurface(int32_t width, int32_t height);
// Withdraws the surface; when it returns, no hook call is running or will follow.
void PW_withdrawSurface();
// Runs reader with the front buffer under the lock (for paint events, printing, capture). 0 without a surface.
int PW_readFront(void (*reader)(const QImage& front, void* user), void* user);

void PW_setClientSize(int32_t width, int32_t height);
void PW_setScrollPos(int32_t x, int32_t y);

// ---- The engine's side ----
int PW_hasSurface();
void PW_clientSize(int32_t* width, int32_t* height);
void PW_scrollPos(int32_t* x, int32_t* y);
// Copies the rectangle (sx, sy, w, h) of the bitmap to (dx, dy) of the surface, clipped to both.
int PW_present(const PG_Bitmap* bitmap, int32_t sx, int32_t sy, int32_t w, int32_t h, int32_t dx, int32_t dy);
// Moves the rectangle (sx, sy, w, h) of the surface to (dx, dy) (overlap allowed; the push transition).
int PW_moveRect(int32_t sx, int32_t sy, int32_t w, int32_t h, int32_t dx, int32_t dy);
// Inverts every pixel of the one-pixel frame (x, y, w, h) of the surface exactly once.
int PW_notFrame(int32_t x, int32_t y, int32_t w, int32_t h);
// Asks the view to repaint all of it. 0 when no surface is published.
int PW_invalidate();

// ---- Running code on the window thread ----
using PW_GuiFn = void (*)(void* user);
// Runs fn(user) on the GUI thread and waits for it to finish; inline when called on the GUI thread.
// 1 when it ran; 0 (not run) without a GUI application or once the shell is closing. A call still
// queued when closing begins is dropped and its waiter returns 0; one already running is waited for.
int PW_runOnGui(PW_GuiFn fn, void* user);
// Queues fn(user) for the GUI thread and returns at once. 1 queued, 0 as above.
int PW_postToGui(PW_GuiFn fn, void* user);
// Set by the shell when it starts to close (wakes every waiter); 0 again for a new run (tests).
void PW_setClosing(int closing);
int PW_isClosing();
