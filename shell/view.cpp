// The view in which the engine presents its pages (CCorvane_W32View, CV_).
#include "shell/view.h"

#include "engine/dialogs/setup.h"
#include "engine/painters/textfield.h"
#include "engine/view/vm.h"
#include "graphics/gw.h"
#include "platform/gdi.h"
#include "platform/os.h"
#include "platform/registry.h"
#include "platform/window.h"
#include "runtime/cfg_file.h"
#include "runtime/cfg_keys.h"
#include "runtime/log.h"
#include "shell/document.h"
#include "shell/edit.h"
#include "shell/keys.h"
#include "shell/mainframe.h"
#include "shell/rt.h"
#include "shell/win.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPointer>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScrollBar>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace {

// Set by the view's constructor and cleared by its destructor. While it is null,
// viewMessageHandler answers the engine's messages itself.
CCorvane_W32View* s_mainView = nullptr;

// Page position of the last pointer move. Both coordinates are stored before s_pointerMoved is
// raised, so a reader that takes the flag first finds coordinates at least as new as that move.
std::atomic<int32_t> s_dragX{0}, s_dragY{0};
std::atomic<int32_t> s_pointerMoved{0};
// Stays 0 until OnInitialUpdate finds a stored mode from 1 to 3 or OnViewMode sets one.
std::atomic<int32_t> s_viewMode{0};

// Repaint requests of the engine, merged until the GUI thread takes them.
std::mutex s_dirtyMutex;
// Bounding rectangle of the requests not yet taken. It and s_repaintPosted may be touched only
// under s_dirtyMutex.
QRect s_dirty;
// True from the moment a repaint call is queued until that call takes s_dirty, so at most one call
// is pending however fast the engine draws.
bool s_repaintPosted = false;

QPrinter* s_printer = nullptr; // kept for the run: Print Setup's choices stay for Print

// Built at first use, because a QPrinter needs the application object to exist.
QPrinter* printer()
{
    if (!s_printer)
        s_printer = new QPrinter(QPrinter::HighResolution);
    return s_printer;
}

int32_t viewMessageHandler(int32_t message, intptr_t wParam, intptr_t lParam)
{
    // The view is looked up on each message, so one that arrives after the view's destruction
    // finds null instead of a stale pointer.
    CCorvane_W32View* view = CV_mainView();
    if (!view) {
        // Without a view the main window still takes the topmost request.
        if (message == WIN_MSG_TOPMOST)
            WIN_setMainWindowTopmost(static_cast<int32_t>(wParam));
        return 0;
    }
    return view->OnViewMessage(message, wParam, lParam);
}

// Red sits in the low byte and blue in the third: 0xFF8000 gives red 0, green 128, blue 255.
QColor colorOf(int32_t bgr)
{
    return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

// The background outside the front buffer: bg_color when set, else white.
QColor backgroundColor()
{
    return g_cfg.bg_color_value >= 0 ? colorOf(g_cfg.bg_color_value) : QColor(Qt::white);
}

// Passed through the user pointer of PW_readFront: source goes in, image comes out. The image
// stays null when the callback is not run.
struct FrontCopy {
    QRect source;
    QImage image;
};

void copyFront(const QImage& front, void* user)
{
    auto* copy = static_cast<FrontCopy*>(user);
    // The copy owns its pixels and can be used after the read has ended. Parts of source outside
    // the front buffer come out as zero pixels.
    copy->image = front.copy(copy->source);
}

struct FrontPaint {
    QPainter* painter;
    QRect rect;
};

// The front buffer holds window pixels, so source and target are the same rectangle and nothing is
// scaled. With a 800x600 request and a 640x480 buffer only 640x480 is drawn; paintEvent fills the
// rest.
void paintFront(const QImage& front, void* user)
{
    auto* paint = static_cast<FrontPaint*>(user);
    QRect r = paint->rect.intersected(front.rect());
    if (!r.isEmpty())
        paint->painter->drawImage(r.topLeft(), front, r);
}

} // namespace

// ------------------------------------------------------------------ shared words and rules

void CV_dragPosition(int16_t* x, int16_t* y)
{
    if (x)
        *x = static_cast<int16_t>(s_dragX.load());
    if (y)
        *y = static_cast<int16_t>(s_dragY.load());
}

int32_t CV_takePointerMoved()
{
    // Reading and clearing in one step means a move that arrives in between is not lost. Several
    // moves before the call count as one.
    return s_pointerMoved.exchange(0);
}

void CV_setDragPosition(int16_t x, int16_t y)
{
    s_dragX = x;
    s_dragY = y;
    s_pointerMoved = 1;
}

int32_t CV_viewMode()
{
    return s_viewMode.load();
}

// Scales the page to the full paper width and keeps its proportions: an 800x600 page on paper 4960
// dots wide gives 4960 x 3720. On 0 the outputs are left unwritten.
int CV_printTarget(int32_t pageWidth, int32_t pageHeight, int32_t paperWidth, int32_t* width, int32_t* height)
{
    if (pageWidth <= 0 || pageHeight <= 0 || paperWidth <= 0)
        return 0;
    *width = paperWidth;
    *height = static_cast<int32_t>(static_cast<int64_t>(pageHeight) * paperWidth / pageWidth);
    return 1;
}

// Takes window coordinates, so callers test before adding the view origin. A limit of 0 or less
// means no limit, and the limit itself is outside: with set_width 800, x 799 passes and 800 does
// not.
int CV_isInsideSetSize(int32_t x, int32_t y)
{
    if (g_cfg.set_width > 0 && x >= g_cfg.set_width)
        return 0;
    if (g_cfg.set_height > 0 && y >= g_cfg.set_height)
        return 0;
    return 1;
}

void CV_serveViewMessages()
{
    // The engine's view messages and dialogs reach the GUI thread as posted calls: run those, but
    // no user input, so no command starts inside a wait.
    if (QCoreApplication::instance())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// Callers clear the may-run flag first, otherwise the engine has no reason to park. Each step
// sleeps 10 ms, so 500 steps last at least about 5 seconds. The wait ends early with 0 when the
// engine is not running.
int CV_waitForParkedEngine(int32_t steps)
{
    ViewState* view = VM_view();
    for (int32_t i = 0; i < steps; i++) {
        if (view->parked.load() || !view->running.load())
            return view->parked.load() ? 1 : 0;
        // The engine may itself be waiting for a posted GUI call; without serving those here it
        // could not reach the point where it parks.
        CV_serveViewMessages();
        POS_sleep(10);
    }
    return view->parked.load() ? 1 : 0;
}

// Takes the page from the memory bitmap when the engine is parked, which includes parts scrolled
// out of view. Otherwise it falls back to what the front buffer shows. The result is null when
// neither source gives pixels.
QImage CV_pageImageForPrint(bool frame)
{
    GraphicsState* g = GW_state();
    ViewState* view = VM_view();
    const int32_t pageW = g->pageWidth;
    const int32_t pageH = g->pageHeight;
    QImage image;
    if (view->parked.load() && g->memBitmap) {
        // Nothing draws on the memory bitmap while the engine is parked.
        const QImage* bits = PG_bitmapImage(g->memBitmap);
        // A page size not yet known (0 or less) is replaced by the bitmap's own size, separately
        // for width and height.
        if (bits)
            image = bits->copy(0, 0, pageW > 0 ? pageW : bits->width(), pageH > 0 ? pageH : bits->height());
    } else {
        PG_Point origin;
        GW_GetViewOrigin(&origin);
        FrontCopy copy;
        int32_t w = pageW, h = pageH;
        if (w <= 0 || h <= 0)
            PW_clientSize(&w, &h);
        // Page point (0, 0) lies at minus the origin in the window. With the view scrolled down by
        // 100 the copy starts at y -100, and its first 100 rows have no pixels in the front
        // buffer.
        copy.source = QRect(-origin.x, -origin.y, w, h);
        PW_readFront(copyFront, &copy);
        image = copy.image;
    }
    if (image.isNull())
        return image;
    // QPainter cannot draw on palette images, so the format is fixed before the frame is drawn.
    image = image.convertToFormat(QImage::Format_RGB32);
    if (frame && pageW > 0 && pageH > 0) {
        QPainter p(&image);
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(Qt::NoBrush);
        // A one-pixel outline reaches one pixel beyond the given size. For an image 800 wide, 799
        // puts the right line on the last column, x 799.
        p.drawRect(0, 0, image.width() - 1, image.height() - 1);
    }
    return image;
}

CCorvane_W32View* CV_mainView()
{
    return s_mainView;
}

// ------------------------------------------------------------------ the view

CCorvane_W32View::CCorvane_W32View(QWidget* parent) : QAbstractScrollArea(parent)
{
    setObjectName("view");
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, moves would arrive only while a button is held, and neither the drag
    // position nor the cursor would follow a free pointer.
    viewport()->setMouseTracking(true);
    // Qt no longer erases the viewport before painting, so paintEvent has to cover every pixel of
    // the requested rectangle.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setFrameShape(QFrame::NoFrame);
    horizontalScrollBar()->setSingleStep(20);
    verticalScrollBar()->setSingleStep(20);
    s_mainView = this;
    WIN_createEditFields(viewport());
    WIN_setViewMessageHandler(viewMessageHandler);
    // While the window thread waits for the engine to stop, the engine's posted calls must still
    // be served, or a call it waits on would hold up the end of its thread.
    RT_setStopWaitHook(CV_serveViewMessages);
}

CCorvane_W32View::~CCorvane_W32View()
{
    // Only the view that is still registered removes the handlers; those of a view created later
    // stay in place.
    if (s_mainView == this) {
        WIN_setViewMessageHandler(nullptr);
        RT_setStopWaitHook(nullptr);
        s_mainView = nullptr;
    }
    // The surface was published with this object as the hook's user pointer, so it must not
    // outlive the view.
    if (m_published)
        PW_withdrawSurface();
}

void CCorvane_W32View::repaintHook(void* user, int32_t x, int32_t y, int32_t w, int32_t h)
{
    // Engine thread, front lock held: only merge and post.
    auto* view = static_cast<CCorvane_W32View*>(user);
    std::lock_guard<std::mutex> guard(s_dirtyMutex);
    // The union is a bounding box: 10x10 areas at (0, 0) and (100, 100) become one repaint of
    // 110x110.
    s_dirty = s_dirty.united(QRect(x, y, w, h));
    // The call already queued will pick up the enlarged rectangle.
    if (s_repaintPosted)
        return;
    s_repaintPosted = true;
    // The viewport is the context of the queued call: the call runs in its thread and is dropped
    // if the viewport is destroyed first.
    QWidget* port = view->viewport();
    QMetaObject::invokeMethod(
        port,
        [port] {
            QRect r;
            {
                // Rectangle and flag are reset under one lock, so a request coming later sees the
                // flag down and queues a new call.
                std::lock_guard<std::mutex> guard(s_dirtyMutex);
                r = s_dirty;
                s_dirty = QRect();
                s_repaintPosted = false;
            }
            port->update(r);
        },
        Qt::QueuedConnection);
}

// The first success publishes the surface with the repaint hook; later calls only resize it. An
// empty viewport changes nothing.
void CCorvane_W32View::publishSurface()
{
    QSize size = viewport()->size();
    if (size.width() <= 0 || size.height() <= 0)
        return;
    int ok = m_published ? PW_resizeSurface(size.width(), size.height())
                         : PW_publishSurface(size.width(), size.height(), repaintHook, this);
    // paintEvent treats m_surfaceSize as the area covered by the front buffer, so it changes only
    // when the buffer really did.
    if (ok > 0) {
        m_published = true;
        m_surfaceSize = size;
    }
    PW_setClientSize(size.width(), size.height());
    publishScroll();
}

void CCorvane_W32View::publishScroll()
{
    PW_setScrollPos(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

// Window to page coordinates: with the view scrolled down by 100, window y 50 is page y 150.
void CCorvane_W32View::pagePosition(const QPoint& window, int32_t* x, int32_t* y) const
{
    PG_Point origin;
    GW_GetViewOrigin(&origin);
    *x = window.x() + origin.x;
    *y = window.y() + origin.y;
}

void CCorvane_W32View::updateScrollRanges()
{
    // The client area without bars; a bar takes room from the other direction.
    const QSize full = maximumViewportSize();
    const int barWidth = verticalScrollBar()->sizeHint().width();
    const int barHeight = horizontalScrollBar()->sizeHint().height();
    bool needX = m_scrollSize.width() > full.width();
    bool needY = m_scrollSize.height() > full.height();
    // One bar can make the other necessary. With 800x600 available, bars 16 thick and a page of
    // 790x700, the vertical bar leaves 784 pixels of width, so the horizontal one is needed too.
    // The ranges become 790 - 784 = 6 and 700 - 584 = 116.
    if (needX && !needY)
        needY = m_scrollSize.height() > full.height() - barHeight;
    if (needY && !needX)
        needX = m_scrollSize.width() > full.width() - barWidth;
    const int clientW = full.width() - (needY ? barWidth : 0);
    const int clientH = full.height() - (needX ? barHeight : 0);
    // A range of 0 to 0 hides a bar that is shown only as needed.
    horizontalScrollBar()->setRange(0, needX ? std::max(0, m_scrollSize.width() - clientW) : 0);
    verticalScrollBar()->setRange(0, needY ? std::max(0, m_scrollSize.height() - clientH) : 0);
}

void CCorvane_W32View::OnInitialUpdate()
{
    // A provisional size, used until OnUpdate learns the size of a page.
    m_scrollSize = QSize(640, 480);
    updateScrollRanges();
    horizontalScrollBar()->setPageStep(320);
    verticalScrollBar()->setPageStep(240);
    int32_t mode = PR_getInt(PR_VIEW_MODE, PR_VIEW_MODE_DEFAULT);
    // The engine thread files the stored mode for every run (CV_viewMode).
    if (mode >= 1 && mode <= 3)
        s_viewMode = mode;
}

// The configured set_width and set_height take precedence over the page's own size, each on its
// own. While either resulting value is 0 the previous scroll size is kept. The view always returns
// to the top left corner.
void CCorvane_W32View::OnUpdate()
{
    const GraphicsState* g = GW_state();
    const int32_t w = g_cfg.set_width > 0 ? g_cfg.set_width : g->pageWidth;
    const int32_t h = g_cfg.set_height > 0 ? g_cfg.set_height : g->pageHeight;
    if (w > 0 && h > 0) {
        m_scrollSize = QSize(w, h);
        updateScrollRanges();
        const QSize client = viewport()->size();
        // One page step moves by the visible area, which is read after the ranges because the bars
        // may have changed it.
        horizontalScrollBar()->setPageStep(client.width());
        verticalScrollBar()->setPageStep(client.height());
    }
    if (horizontalScrollBar()->value() != 0 || verticalScrollBar()->value() != 0) {
        horizontalScrollBar()->setValue(0);
        verticalScrollBar()->setValue(0);
    }
    // Setting the bars publishes through scrollContentsBy, but only when a value changes; this
    // call covers the case where they already stood at 0.
    publishScroll();
    viewport()->update();
}

void CCorvane_W32View::paintEvent(QPaintEvent* event)
{
    // The page size changed: the scroll sizes follow it.
    if (GW_state()->viewUpdate.exchange(0))
        OnUpdate();
    publishScroll();
    QPainter painter(viewport());
    const QRect rect = event->rect();
    const QRect front(QPoint(0, 0), m_surfaceSize);
    // Outside the front buffer (before the next publish): the background colour.
    QRegion outside = QRegion(rect).subtracted(QRegion(front));
    for (const QRect& r : outside)
        painter.fillRect(r, backgroundColor());
    FrontPaint paint{&painter, rect};
    // When the front buffer cannot be read, its area gets the background colour too, since nothing
    // else would paint it.
    if (!PW_readFront(paintFront, &paint))
        painter.fillRect(rect.intersected(front), backgroundColor());
}

void CCorvane_W32View::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRanges();
    publishSurface();
    // A reload needs an earlier recorded size that differs from this one, so the first resize only
    // records its size. A page still loading is not reloaded either.
    const QSize client = viewport()->size();
    // Best fit: a new client size reloads a complete page for it.
    if ((s_viewMode.load() == 2 || g_cfg.scale_factor <= 0.0f) && m_lastClientSize.isValid() &&
        m_lastClientSize != client && VM_view()->pageState.load() == VM_PAGE_COMPLETE)
        CV_requestReload();
    m_lastClientSize = client;
    VM_requestRedraw(VM_REDRAW_FULL);
}

void CCorvane_W32View::showEvent(QShowEvent* event)
{
    QAbstractScrollArea::showEvent(event);
    publishSurface();
    VM_requestRedraw(VM_REDRAW_FULL);
}

void CCorvane_W32View::scrollContentsBy(int, int)
{
    // Published before the redraw request, so the engine's next pass finds the new scroll
    // position.
    publishScroll();
    PG_Point origin;
    GW_GetViewOrigin(&origin);
    WIN_placeEditFields(origin.x, origin.y);
    // The front buffer holds window pixels: the engine presents the page again at the new origin.
    VM_requestRedraw(VM_REDRAW_FULL);
}

bool CCorvane_W32View::viewportEvent(QEvent* event)
{
    // The cursor switch may have changed while the pointer was elsewhere.
    if (event->type() == QEvent::Enter)
        updateCursor();
    return QAbstractScrollArea::viewportEvent(event);
}

void CCorvane_W32View::updateCursor()
{
    // While the loading indicator is shown the cursor stays as it is.
    if (VM_view()->loadingShown)
        return;
    const bool hidden = RT_cursorHidden() != 0;
    if (hidden)
        viewport()->setCursor(Qt::BlankCursor);
    else
        viewport()->unsetCursor();
}

// The mouse handlers call this before their set-size test, so a left press outside the permitted
// area still commits the text being edited.
void CCorvane_W32View::commitEditField()
{
    setFocus(Qt::MouseFocusReason);
    WIN_commitEditField();
}

void CCorvane_W32View::mouseMoveEvent(QMouseEvent* event)
{
    int32_t x = 0, y = 0;
    pagePosition(event->position().toPoint(), &x, &y);
    CV_setDragPosition(static_cast<int16_t>(x), static_cast<int16_t>(y));
    updateCursor();
}

void CCorvane_W32View::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    commitEditField();
    const QPoint p = event->position().toPoint();
    if (!CV_isInsideSetSize(p.x(), p.y()))
        return;
    int32_t x = 0, y = 0;
    pagePosition(p, &x, &y);
    // Records that a press was sent to the queue, so that mouseReleaseEvent forwards only releases
    // that belong to one.
    m_pressed = true;
    RT_queuePointerDown(x, y);
}

// There is no set-size test here: a press that began inside must get its release even when the
// pointer has left the area.
void CCorvane_W32View::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_pressed)
        return;
    int32_t x = 0, y = 0;
    pagePosition(event->position().toPoint(), &x, &y);
    RT_queuePointerUp(x, y);
    m_pressed = false;
}

// Qt delivers the second press of a double click as this event instead of a press. Press and
// release are queued together, and m_pressed stays false, so the real release that follows adds no
// second one.
void CCorvane_W32View::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    commitEditField();
    const QPoint p = event->position().toPoint();
    if (m_pressed || !CV_isInsideSetSize(p.x(), p.y()))
        return;
    int32_t x = 0, y = 0;
    pagePosition(p, &x, &y);
    RT_queuePointerDown(x, y);
    RT_queuePointerUp(x, y);
}

void CCorvane_W32View::keyPressEvent(QKeyEvent* event)
{
    const int32_t code = KEY_vkFromQt(event->key(), event->nativeVirtualKey());
    // The key code goes first and its characters after it, so the page sees the stroke before the
    // text it produces.
    CV_OnKeyDown(code);
    // Alt combinations give no characters to the page (they are the window's accelerators).
    if (event->modifiers() & Qt::AltModifier)
        return;
    const QString text = event->text();
    // Keys without text get their character from KEY_charForQtKey, where 0 means none. Delete is
    // sent the same way because Qt gives it a control character as text.
    if (text.isEmpty() || event->key() == Qt::Key_Delete) {
        if (int32_t c = KEY_charForQtKey(event->key()))
            CV_OnChar(c);
        return;
    }
    // Whole code points are passed: a character outside the basic plane, two units in a QString,
    // makes one call.
    for (char32_t c : text.toUcs4())
        CV_OnChar(static_cast<int32_t>(c));
}

void CCorvane_W32View::keyReleaseEvent(QKeyEvent* event)
{
    // X11 repeats a held key as press and release pairs: only the real release ends the stroke.
    if (event->isAutoRepeat())
        return;
    CV_OnKeyUp(KEY_vkFromQt(event->key(), event->nativeVirtualKey()));
}

bool CCorvane_W32View::focusNextPrevChild(bool)
{
    return false; // Tab and Shift+Tab belong to the page
}

void CCorvane_W32View::focusOutEvent(QFocusEvent* event)
{
    // Key releases now go elsewhere: no modifier or stroke stays held.
    KEY_resetState();
    QAbstractScrollArea::focusOutEvent(event);
}

// ------------------------------------------------------------------ commands

void CCorvane_W32View::OnViewRefresh()
{
    CV_requestRefresh();
    viewport()->update();
}

bool CCorvane_W32View::OnUpdateHome() const
{
    return g_cfg.config_page[0] != '\0' && !SETUP_isFirstPage();
}

void CCorvane_W32View::OnHome()
{
    // A start page given on the command line switches Home off, as does the first setup page.
    if (SETUP_isFirstPage() || RT_startUrlFromCommandLine() > 0)
        return;
    if (g_cfg.prompt_url) {
        RT_promptStartUrl();
        return;
    }
    CV_requestHome();
}

void CCorvane_W32View::OnViewMode(int32_t mode)
{
    if (mode < 1 || mode > 3)
        return;
    // The atomic word serves the running program, while the registry value is what OnInitialUpdate
    // reads at the next start.
    s_viewMode = mode;
    PR_setInt(PR_VIEW_MODE, mode);
    GW_InvalidateWindow();
    CV_requestViewMode(mode);
}

bool CCorvane_W32View::OnUpdateCaptureScreen() const
{
    const ViewState* view = VM_view();
    return view->pageState.load() == VM_PAGE_COMPLETE;
}

void CCorvane_W32View::OnCaptureScreen()
{
    VM_setMayRun(0);
    // Lets the engine finish its current work and park before the capture.
    CV_waitForParkedEngine(500);
    GW_CaptureToBmp(nullptr);
    // Must follow the earlier call with 0, or the engine would stay parked.
    VM_setMayRun(1);
}

// Serves both the printer and the preview, so target may differ from the printer kept in
// s_printer.
void CCorvane_W32View::OnPrint(QPrinter* target)
{
    VM_setMayRun(0);
    CV_waitForParkedEngine(500);
    QImage image = CV_pageImageForPrint(true);
    // The image is an independent copy, so the engine may go on before the slower work on the
    // printer starts. This comes ahead of the early returns, which would otherwise leave it
    // parked.
    VM_setMayRun(1);
    VM_requestRedraw(VM_REDRAW_FULL);
    if (image.isNull())
        return;
    QPainter painter(target);
    const QRect paper = painter.viewport();
    int32_t w = 0, h = 0;
    if (!CV_printTarget(image.width(), image.height(), paper.width(), &w, &h))
        return;
    painter.drawImage(QRect(0, 0, w, h), image);
}

void CCorvane_W32View::OnFilePrint()
{
    QPrintDialog dialog(printer(), this);
    // The page is printed on a single sheet, so the dialog offers no other range.
    dialog.setMinMax(1, 1);
    if (dialog.exec() == QDialog::Accepted)
        OnPrint(printer());
}

void CCorvane_W32View::OnFilePrintPreview()
{
    QPrintPreviewDialog dialog(printer(), this);
    // The preview asks for painting again when its settings change; each time OnPrint parks the
    // engine and takes a new image.
    connect(&dialog, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* p) { OnPrint(p); });
    dialog.exec();
}

void CCorvane_W32View::OnFilePrintSetup()
{
    QPageSetupDialog dialog(printer(), this);
    dialog.exec();
}

void CCorvane_W32View::OnToggleKeypad()
{
    g_cfg.sip = g_cfg.sip ? 0 : 1;
    if (g_cfg.debug_level != 0) {
        LOG_printInt(0, "sip: %d\n", g_cfg.sip);
        LOG_flush();
    }
}

// Runs on the GUI thread. Pointers in lParam belong to the sender and may be used only during the
// call. The answer is 0 for each message.
int32_t CCorvane_W32View::OnViewMessage(int32_t message, intptr_t wParam, intptr_t lParam)
{
    switch (message) {
    case WIN_MSG_SHOW_EDIT:
    case WIN_MSG_UPDATE_EDIT: {
        // The engine waits meanwhile: the descriptor is read (and copied) now.
        const auto* field = reinterpret_cast<const TextFieldP_EditDescriptor*>(lParam);
        if (!field)
            break;
        if (message == WIN_MSG_UPDATE_EDIT) {
            WIN_updateEditField(field);
            break;
        }
        PG_Point origin;
        // The origin goes along so that the field can be placed in the window at the current
        // scroll position.
        GW_GetViewOrigin(&origin);
        WIN_showEditField(field, origin.x, origin.y);
        break;
    }
    case WIN_MSG_HIDE_EDIT:
        // The engine waits meanwhile: the focus id it passed may be written.
        if (lParam)
            *reinterpret_cast<int16_t*>(lParam) = -1;
        WIN_hideEditFields();
        break;
    case WIN_MSG_WAKE_UP:
        WIN_nudgeMouse(m_nudge);
        // The sign alternates, so two wake-ups cancel out and the pointer does not wander across
        // the screen.
        m_nudge = -m_nudge;
        break;
    case WIN_MSG_WINDOW_TO_TOP:
        if (lParam)
            WIN_bringWindowToTop(reinterpret_cast<const char*>(lParam));
        break;
    case WIN_MSG_TOPMOST:
        WIN_setMainWindowTopmost(static_cast<int32_t>(wParam));
        break;
    default:
        // +5 and +7 are answered without effect.
        break;
    }
    return 0;
}
