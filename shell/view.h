// The view in which the engine presents its pages (CCorvane_W32View, CV_).
//
// The view publishes the window surface of the drawing layer (platform/window) in its client size
// and paints its front buffer; it turns pointer and key input into entries of the engine's rings,
// answers the engine's view messages, and carries Refresh, Home, the view modes, printing and
// capture. It never draws the page itself and never touches engine state other than request words.
#pragma once

#include <cstdint>

#include <QAbstractScrollArea>
#include <QImage>
#include <QSize>

class QPrinter;

// ---- Shared words read by the engine ----

// The pointer's last page position (16-bit x and y) and the moved flag, for drags.
void CV_dragPosition(int16_t* x, int16_t* y);
// Takes (clears) the moved flag: 1 when the pointer moved since the last take.
int32_t CV_takePointerMoved();
// Stores a drag position and raises the moved flag (the view's pointer moves; tests).
void CV_setDragPosition(int16_t x, int16_t y);
// The view mode of the menu: 0 none, 1 auto resize, 2 best fit, 3 fixed size. The stored mode
// (registry value or the menu's last choice) that every engine run applies. Any thread.
int32_t CV_viewMode();

// ---- Pure rules ----

// The rectangle the page takes on paper: the paper's width with the page's aspect kept (height x
// paperWidth / pageWidth), at (0, 0). 0 for a page size that is not positive.
int CV_printTarget(int32_t pageWidth, int32_t pageHeight, int32_t paperWidth, int32_t* width, int32_t* height);
// 1 when a window point lies within set_width x set_height (each ignored when <= 0).
int CV_isInsideSetSize(int32_t x, int32_t y);

// The image to print or capture: the page region (page size) of the memory bitmap while the engine
// is parked, else of a copy of the front buffer taken under its lock, with the black one-pixel
// frame drawn on it (frame true). A null image when there is no page.
QImage CV_pageImageForPrint(bool frame);

// Waits (GUI thread) until the engine is parked, at most steps x 10 ms, serving the view messages
// meanwhile. 1 parked, 0 not.
int CV_waitForParkedEngine(int32_t steps);
// Serves what the engine waits for on the GUI thread (its view messages and GUI calls); called by
// every wait of the window thread for the engine.
void CV_serveViewMessages();

class CCorvane_W32View : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit CCorvane_W32View(QWidget* parent = nullptr);
    ~CCorvane_W32View() override;

    // Initial update: scroll sizes 640 x 480, the view mode from the registry for the engine runs.
    void OnInitialUpdate();
    // Scroll sizes from set_width/set_height or the page size; scroll position back to (0, 0).
    void OnUpdate();

    // Commands.
    void OnViewRefresh();
    void OnHome();
    bool OnUpdateHome() const;
    void OnViewMode(int32_t mode);
    void OnCaptureScreen();
    bool OnUpdateCaptureScreen() const;
    void OnFilePrint();
    void OnFilePrintPreview();
    void OnFilePrintSetup();
    void OnToggleKeypad();
    // Renders the page for a printer (one page).
    void OnPrint(QPrinter* printer);

    // The ViewMessage handler (GUI thread): 6 show, 8 hide, 9 update edit field; 10 wake-up nudge;
    // 11 window to top; 13 topmost. Always 0.
    int32_t OnViewMessage(int32_t message, intptr_t wParam, intptr_t lParam);

    // The published surface size (the client size).
    QSize surfaceSize() const { return m_surfaceSize; }
    bool pressPending() const { return m_pressed; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void publishSurface();
    void publishScroll();
    // The scroll bars for m_scrollSize: a page that fits the client area without bars gets none.
    void updateScrollRanges();
    void updateCursor();
    void commitEditField();
    void pagePosition(const QPoint& window, int32_t* x, int32_t* y) const;
    static void repaintHook(void* user, int32_t x, int32_t y, int32_t w, int32_t h);

    QSize m_surfaceSize;
    QSize m_scrollSize{640, 480};
    QSize m_lastClientSize;
    bool m_pressed = false;
    int32_t m_nudge = -3;
    bool m_published = false;
};

// The main view, or null (GUI thread).
CCorvane_W32View* CV_mainView();
