// The main frame window: menu and accelerators, tool bar and status bar with their saved
// visibility, full screen and the kiosk modes, topmost, the window placement kept per instance, and
// the orderly stop of the engine when the window closes (CMainFrame, MF_, WIN_).
//
// Every command is an action of the window itself, so its accelerator keeps working while the menu
// bar is hidden (full screen).
#pragma once

#include <cstdint>

#include <QByteArray>
#include <QMainWindow>
#include <QRect>

#include "platform/registry.h"

class QAction;
class QToolBar;
class CCorvane_W32View;
class CCorvane_W32Doc;

// ---- The kiosk table ----

// What a kiosk value means for the frame.
struct MF_KioskRule {
    int32_t startMode;     // 0 unchanged, 1 window (status bar shown), 2 full screen, 3 full screen and topmost
    int32_t canLeave;      // full screen can be left
    int32_t asks;          // entering full screen by the command asks first
    int32_t savesBars;     // closing saves the bars' visibility
};
MF_KioskRule MF_kioskRule(int32_t kiosk);

#define MF_FULL_SCREEN_QUESTION "Full Screen, press Alt+F11 to restore the normal window\nContinue?"

// ---- Placement ----

// The screen metrics of the correction rule: the virtual screen's width and height, the work area
// (full-screen client) of the primary screen, and the primary screen's size.
struct MF_ScreenMetrics {
    int32_t virtualWidth, virtualHeight;
    int32_t fullWidth, fullHeight;
    int32_t screenWidth, screenHeight;
};
// A left edge right of virtualWidth + fullWidth - screenWidth - 32 becomes 10, a top edge below
// virtualHeight + fullHeight - screenHeight - 2 becomes 10; right and bottom are kept.
void MF_correctPlacement(PR_WindowPlacement* placement, const MF_ScreenMetrics* metrics);
// The show command a placement is stored with: 3 when maximised, 5 when minimised, else 1.
int32_t MF_showCommand(bool maximized, bool minimized);

// ---- The one main frame ----

class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    // Creates menus, bars, the view and the document. instance selects the placement value ("WP"
    // or "WP<instance>").
    explicit CMainFrame(int32_t instance = 0, QWidget* parent = nullptr);
    ~CMainFrame() override;

    CCorvane_W32View* view() const { return m_view; }
    CCorvane_W32Doc* document() const { return m_document; }
    int32_t instance() const { return m_instance; }

    // Full screen: entering asks (kiosk 0 and 5) unless ask is false; leaving is refused with kiosk 3.
    void onViewFullScreen(bool ask = true);
    bool isFullScreenMode() const { return m_fullScreen; }
    // Enters (with no question) or leaves full screen as the kiosk table says.
    void applyKioskMode(int32_t kiosk);
    // Topmost on or off, at the current normal geometry.
    void setTopmost(bool on);
    bool isTopmost() const;

    // The placement stored on destruction (and read on first show).
    int32_t savePlacement();
    // Reads, corrects and applies the stored placement. 1 applied, 0 none stored.
    int32_t restorePlacement(const MF_ScreenMetrics* metrics);

    QToolBar* toolBar() const { return m_toolBar; }
    QAction* action(const char* name) const; // by object name ("actionRefresh", ...), null when none

    // The question asked before entering full screen (Yes: true); replaced by tests.
    static void setQuestion(bool (*ask)(QWidget* parent, const char* text));

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void buildActions();
    void buildMenus();
    void buildBars();
    void updateCommandStates();
    void onConfigDialog();
    void onFileOpen();
    void onFileNew();

    int32_t m_instance;
    CCorvane_W32View* m_view = nullptr;
    CCorvane_W32Doc* m_document = nullptr;
    QToolBar* m_toolBar = nullptr;
    bool m_fullScreen = false;
    bool m_firstShow = true;
    bool m_closing = false;
    QByteArray m_savedGeometry;      // the geometry before full screen
    bool m_savedMaximized = false;
    QRect m_fullScreenRect;
};

// The main frame, or null while none exists (any thread may ask).
CMainFrame* MF_mainFrame();

// The start order's step for the command line's document name (GUI thread, frame made): the name
// is opened through the document, so that a local ".html" or ".htm" page makes its folder the local
// base folder, and the URL to hand to RT_startEngine goes into url (size bytes): the file name of a
// local page, the URL of a ".url" file or an "http:" name, or the name itself when the document
// ignores it. Its length (0 for an empty name or one that does not fit).
int MF_openStartDocument(const char* name, char* url, int size);

// Topmost on or off for the main window (GUI thread).
void WIN_setMainWindowTopmost(int32_t on);
// The kiosk window mode at start (GUI thread).
void WIN_applyKioskMode(int32_t kiosk);
