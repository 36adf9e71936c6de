// The main frame window (CMainFrame, MF_, WIN_).
#include "shell/mainframe.h"

#include "engine/view/load.h"
#include "engine/view/vm.h"
#include "graphics/gw.h"
#include "platform/registry.h"
#include "runtime/cfg_file.h"
#include "runtime/cfg_keys.h"
#include "runtime/log.h"
#include "runtime/version.h"
#include "shell/app.h"
#include "shell/ask.h"
#include "shell/dialogs.h"
#include "shell/document.h"
#include "shell/ipc.h"
#include "shell/keys.h"
#include "shell/rt.h"
#include "shell/view.h"
#include "shell/win.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QScreen>
#include <QStatusBar>
#include <QToolBar>
#include <QUrl>

#include <atomic>
#include <cstring>

#include <unistd.h>

namespace {

// Runs the program's main window: it builds the menus, bars and commands around the view and links
// the engine and other parts of the shell to the frame. The constructor sets s_frame and installs
// tables of callbacks; those that act on the window reach it through s_frame and do nothing while
// it is null. Commands are QAction objects found by object name, and updateCommandStates derives
// their marks and enabled states afresh. m_fullScreen holds the full-screen mode, which
// onViewFullScreen toggles. closeEvent is where the bars and the placement are stored and the
// engine and the text listener are stopped.
std::atomic<CMainFrame*> s_frame{nullptr};

bool askYesNo(QWidget* parent, const char* text)
{
    return QMessageBox::question(parent, QStringLiteral(CV_PRODUCT_NAME), QString::fromUtf8(text),
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}
// Called through a pointer so that setQuestion can put another answerer in place of the message
// box; null there brings the box back.
bool (*s_question)(QWidget*, const char*) = askYesNo;

// ---- The shell's side of the window work (WIN_ShellHooks) ----

void hookClose()
{
    // close() leads to closeEvent, so a close asked for through the hook takes the same shutdown
    // steps as the operator's own.
    if (CMainFrame* f = s_frame.load())
        f->close();
}
void hookTopmost(int32_t on)
{
    WIN_setMainWindowTopmost(on);
}
int32_t hookIsFullScreen()
{
    CMainFrame* f = s_frame.load();
    return f && f->isFullScreenMode() ? 1 : 0;
}
void hookActivate()
{
    if (CMainFrame* f = s_frame.load()) {
        f->raise();
        f->activateWindow();
    }
}
void hookFit(int32_t width, int32_t height)
{
    CMainFrame* f = s_frame.load();
    if (!f || !f->view() || width <= 0 || height <= 0)
        return;
    // The view's client area becomes the page size; the frame keeps its position. The client area
    // is measured without scroll bars: a page that fits needs none.
    QSize outer = f->size();
    QSize inner = f->view()->maximumViewportSize();
    // A frame of 800 x 650 around a viewport of 780 x 560 has 20 and 90 to spare; for a page of
    // 1024 x 768 it becomes 1044 x 858.
    f->resize(width + outer.width() - inner.width(), height + outer.height() - inner.height());
}
int32_t hookSavedPageSize(int32_t* width, int32_t* height)
{
    if (g_profile.width > 0 && g_profile.height > 0) {
        *width = g_profile.width;
        *height = g_profile.height;
        return 1;
    }
    return 0;
}
void hookKiosk()
{
    WIN_applyKioskMode(g_cfg.kiosk);
}

// Entries are matched by position, so their order must follow the fields of WIN_ShellHooks;
// several share a signature, and a swapped pair would still compile. The table is static because
// its address is handed over.
const WIN_ShellHooks kShellHooks = {hookClose,         hookTopmost, hookIsFullScreen, hookActivate, hookFit,
                                    hookSavedPageSize, hookKiosk};

// ---- The Shift shortcuts ----

void zoom(float factor)
{
    CV_requestFullReload(factor);
}
int promptUrl()
{
    return RT_promptStartUrl();
}
void promptUrlVoid()
{
    RT_promptStartUrl();
}
void saveConfig()
{
    CFG_save();
}

// Matched by position as well: the entries after zoom share one type, so a swap would silently put
// a shortcut on the wrong action.
const KEY_HotkeyActions kHotkeys = {zoom,
                                    LOG_close,
                                    RT_toggleDebugLevel,
                                    RT_toggleFullRedraw,
                                    CV_requestClearFocus,
                                    CV_showAbout,
                                    promptUrlVoid,
                                    saveConfig,
                                    RT_requestExit};

const ASK_Answerers kAnswerers = {CV_answerCredentials, CV_answerCertificate};

int runEngine(const char* url)
{
    return VM_run(url);
}

} // namespace

// ------------------------------------------------------------------ rules

MF_KioskRule MF_kioskRule(int32_t kiosk)
{
    switch (kiosk) {
    case 0: return {1, 1, 1, 1};
    case 1: return {0, 1, 0, 0};
    case 2: return {3, 1, 0, 0};
    case 3: return {3, 0, 0, 0};
    case 4: return {2, 1, 0, 0};
    case 5: return {0, 1, 1, 1};
    default: return {0, 1, 0, 0};
    }
}

void MF_correctPlacement(PR_WindowPlacement* p, const MF_ScreenMetrics* m)
{
    if (!p || !m)
        return;
    // With one screen of 1920 x 1080, of which 1920 x 1040 is available, left may be at most 1920
    // + 1920 - 1920 - 32 = 1888 and top 1080 + 1040 - 1080 - 2 = 1038. A saved left of 1900
    // becomes 10. The two are tested separately, and negative values pass here.
    if (p->left > m->virtualWidth + m->fullWidth - m->screenWidth - 32)
        p->left = 10;
    if (p->top > m->virtualHeight + m->fullHeight - m->screenHeight - 2)
        p->top = 10;
}

int32_t MF_showCommand(bool maximized, bool minimized)
{
    // Minimized wins when both are set. As restorePlacement looks for 3 alone, a window closed
    // while minimized comes back in its normal state.
    if (minimized)
        return 5;
    if (maximized)
        return 3;
    return 1;
}

CMainFrame* MF_mainFrame()
{
    return s_frame.load();
}

int MF_openStartDocument(const char* name, char* url, int size)
{
    if (!url || size <= 0)
        return 0;
    url[0] = '\0';
    if (!name || !name[0])
        return 0;
    CMainFrame* f = s_frame.load();
    const char* chosen = name;
    if (f) {
        f->document()->OnOpenDocument(name);
        if (f->document()->lastUrl()[0])
            chosen = f->document()->lastUrl();
    }
    size_t n = std::strlen(chosen);
    // size counts the terminator: 7 characters fit in 8 bytes, 8 do not, and url then stays empty.
    if (n >= static_cast<size_t>(size))
        return 0;
    std::memcpy(url, chosen, n + 1);
    return static_cast<int>(n);
}

void WIN_setMainWindowTopmost(int32_t on)
{
    if (CMainFrame* f = s_frame.load())
        f->setTopmost(on != 0);
}

void WIN_applyKioskMode(int32_t kiosk)
{
    CMainFrame* f = s_frame.load();
    if (f)
        f->applyKioskMode(kiosk);
}

// ------------------------------------------------------------------ the frame

CMainFrame::CMainFrame(int32_t instance, QWidget* parent) : QMainWindow(parent), m_instance(instance)
{
    setObjectName("mainFrame");
    // The title never shows a document name.
    setWindowTitle(QStringLiteral(CV_PRODUCT_NAME));
    m_document = new CCorvane_W32Doc;
    m_document->setPrompt(promptUrl);
    m_view = new CCorvane_W32View(this);
    setCentralWidget(m_view);
    // The actions come first because the menus and bars look them up by name. buildBars ends in
    // updateCommandStates, which also needs the view and the toolbar.
    buildActions();
    buildMenus();
    buildBars();
    setAcceptDrops(true);

    s_frame = this;
    WIN_setShellHooks(&kShellHooks);
    KEY_setHotkeyActions(&kHotkeys);
    ASK_setAnswerers(&kAnswerers);
    const RT_EngineOps ops = {runEngine, VM_loadHtmlFile, RT_runConfigDialog, CFG_load};
    RT_setEngineOps(&ops);

    // The shell's own File New at start-up, then the view's initial update.
    m_document->OnNewDocument();
    m_view->OnInitialUpdate();
    // The height leaves room for the menu and status bars on top of the 480. The first show
    // replaces this size with the saved placement if there is one.
    resize(640, 480 + menuBar()->sizeHint().height() + statusBar()->sizeHint().height());
}

CMainFrame::~CMainFrame()
{
    // A frame created later has put itself and its tables in place; an older one that is destroyed
    // after that must leave them alone.
    if (s_frame.load() == this) {
        s_frame = nullptr;
        WIN_setShellHooks(nullptr);
        KEY_setHotkeyActions(nullptr);
        ASK_setAnswerers(nullptr);
        RT_setEngineOps(nullptr);
    }
    delete m_document;
}

// Gives null for an unknown name. buildBars relies on this for cut, copy and paste;
// updateCommandStates does not test for it, so a name changed in buildActions must be changed
// there too.
QAction* CMainFrame::action(const char* name) const
{
    return findChild<QAction*>(QString::fromLatin1(name));
}

void CMainFrame::setQuestion(bool (*ask)(QWidget*, const char*))
{
    s_question = ask ? ask : askYesNo;
}

void CMainFrame::buildActions()
{
    auto make = [this](const char* name, const char* text, const char* shortcut, const char* tip) {
        auto* a = new QAction(QString::fromUtf8(text), this);
        a->setObjectName(QString::fromLatin1(name));
        if (shortcut && shortcut[0])
            a->setShortcut(QKeySequence(QString::fromLatin1(shortcut)));
        // A tip can hold two texts with a line break between: "Open log file\nLog" gives the
        // status tip "Open log file" and the tool tip "Log". Without a break both get the whole
        // text.
        if (tip && tip[0]) {
            QString t = QString::fromUtf8(tip);
            a->setStatusTip(t.section('\n', 0, 0));
            a->setToolTip(t.contains('\n') ? t.section('\n', 1) : t);
        }
        // On the window itself: the accelerator works while the menu bar is hidden.
        a->setShortcutContext(Qt::WindowShortcut);
        addAction(a);
        return a;
    };
    CCorvane_W32View* v = m_view;

    connect(make("actionNew", "&New", "Ctrl+N", ""), &QAction::triggered, this, [this] { onFileNew(); });
    connect(make("actionOpen", "&Open...", "Ctrl+O", ""), &QAction::triggered, this, [this] { onFileOpen(); });
    // Commands without a connection are created disabled: they appear in the menu but cannot be
    // triggered, not even by their shortcut.
    make("actionSave", "&Save", "Ctrl+S", "")->setEnabled(false);
    make("actionSaveAs", "Save &As...", "", "")->setEnabled(false);
    connect(make("actionOpenLog", "Open Log File...", "", "Open log file\nLog"), &QAction::triggered, this,
            [] { APP_openLogFile(); });
    make("actionOpenConfig", "Open Config File...", "", "Open config file\nConfig")->setEnabled(false);
    connect(make("actionPrint", "&Print...", "Ctrl+P", ""), &QAction::triggered, v, [v] { v->OnFilePrint(); });
    connect(make("actionPrintPreview", "Print Pre&view", "", ""), &QAction::triggered, v,
            [v] { v->OnFilePrintPreview(); });
    connect(make("actionPrintSetup", "P&rint Setup...", "", ""), &QAction::triggered, v,
            [v] { v->OnFilePrintSetup(); });
    connect(make("actionCapture", "&Capture Screen", "", "Capture screen into bmp file\nCapture"),
            &QAction::triggered, v, [v] { v->OnCaptureScreen(); });
    make("actionRecent", "Recent File", "", "")->setEnabled(false);
    connect(make("actionExit", "E&xit", "Alt+F4", ""), &QAction::triggered, this, [this] { close(); });

    QAction* bar = make("actionToolbar", "&Toolbar", "", "");
    bar->setCheckable(true);
    // toggled also fires when updateCommandStates sets the mark. That changes nothing, as the mark
    // is taken from the bar and the bar is told the state it already has.
    connect(bar, &QAction::toggled, this, [this](bool on) { m_toolBar->setVisible(on); });
    QAction* status = make("actionStatusBar", "&Status Bar", "", "");
    status->setCheckable(true);
    connect(status, &QAction::toggled, this, [this](bool on) { statusBar()->setVisible(on); });
    connect(make("actionHome", "&Home", "Alt+F1", "Return to home page"), &QAction::triggered, v,
            [v] { v->OnHome(); });
    connect(make("actionRefresh", "&Refresh", "Alt+F10", "Refreshes the current view"), &QAction::triggered, v,
            [v] { v->OnViewRefresh(); });
    QAction* full = make("actionFullScreen", "&Full Screen", "Alt+F11", "Maximizes window to full screen.");
    full->setCheckable(true);
    // triggered and not toggled: updateCommandStates sets this mark from m_fullScreen, and with
    // toggled that would switch the mode once more.
    connect(full, &QAction::triggered, this, [this] { onViewFullScreen(true); });
    const char* modeTips[3] = {"Auto resize the window frame to the Web-HMI size",
                               "Best fit, resize the view to the window size", "Fixed size"};
    const char* modeTexts[3] = {"Mode 1: Auto resize", "Mode 2: Best fit", "Mode 3: Fixed size"};
    const char* modeNames[3] = {"actionMode1", "actionMode2", "actionMode3"};
    for (int i = 0; i < 3; i++) {
        QAction* m = make(modeNames[i], modeTexts[i], "", modeTips[i]);
        m->setCheckable(true);
        // A click flips the mark of a checkable action by itself. updateCommandStates puts all
        // three back in line with CV_viewMode, so a click on the current mode leaves it marked.
        connect(m, &QAction::triggered, v, [this, v, i] {
            v->OnViewMode(i + 1);
            updateCommandStates();
        });
    }
    connect(make("actionAbout", "&About " CV_PRODUCT_NAME "...", "Alt+I", ""), &QAction::triggered, this,
            [] { CV_showAbout(); });
    // Alt+O: the URL prompt; no menu entry.
    connect(make("actionConfigDialog", "Configuration...", "Alt+O", "Show configuration dialog."),
            &QAction::triggered, this, [this] { onConfigDialog(); });
}

void CMainFrame::buildMenus()
{
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    for (const char* n : {"actionNew", "actionOpen", "actionSave", "actionSaveAs", "|", "actionOpenLog",
                          "actionOpenConfig", "|", "actionPrint", "actionPrintPreview", "actionPrintSetup",
                          "actionCapture", "|", "actionRecent", "|", "actionExit"}) {
        if (n[0] == '|')
            file->addSeparator();
        else
            file->addAction(action(n));
    }
    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    for (const char* n : {"actionToolbar", "actionStatusBar", "|", "actionHome", "actionRefresh",
                          "actionFullScreen", "|", "actionMode1", "actionMode2", "actionMode3"}) {
        if (n[0] == '|')
            view->addSeparator();
        else
            view->addAction(action(n));
    }
    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->addAction(action("actionAbout"));
    for (QMenu* m : {file, view, help})
        connect(m, &QMenu::aboutToShow, this, [this] { updateCommandStates(); });
}

void CMainFrame::buildBars()
{
    m_toolBar = new QToolBar(QStringLiteral("Standard"), this);
    m_toolBar->setObjectName("toolBar");
    m_toolBar->setMovable(true);
    for (const char* n : {"actionNew", "actionOpen", "actionSave", "|", "cut", "copy", "paste", "|", "actionPrint",
                          "|", "actionAbout"}) {
        if (n[0] == '|') {
            m_toolBar->addSeparator();
        } else if (QAction* a = action(n)) {
            m_toolBar->addAction(a);
        } else {
            // Cut, Copy and Paste have no command here: shown disabled.
            QAction* edit = m_toolBar->addAction(QString::fromLatin1(n));
            edit->setEnabled(false);
        }
    }
    addToolBar(Qt::TopToolBarArea, m_toolBar);
    statusBar()->setObjectName("statusBar");
    statusBar()->showMessage(QStringLiteral("Ready"));

    // The bars start as closeEvent last stored them, or by the defaults. updateCommandStates must
    // follow, since it takes the marks from the bars.
    const int32_t status = PR_getInt(PR_STATUS_BAR, PR_STATUS_BAR_DEFAULT);
    const int32_t tool = PR_getInt(PR_TOOL_BAR, PR_TOOL_BAR_DEFAULT);
    statusBar()->setVisible(status != 0);
    m_toolBar->setVisible(tool != 0);
    updateCommandStates();
}

void CMainFrame::updateCommandStates()
{
    // isHidden tells whether the bar itself was hidden. isVisible would also be false while the
    // window is not shown yet, as on the call from buildBars.
    action("actionToolbar")->setChecked(!m_toolBar->isHidden());
    action("actionStatusBar")->setChecked(!statusBar()->isHidden());
    action("actionFullScreen")->setChecked(m_fullScreen);
    action("actionHome")->setEnabled(m_view->OnUpdateHome());
    action("actionCapture")->setEnabled(m_view->OnUpdateCaptureScreen());
    action("actionOpenLog")->setEnabled(APP_canOpenLogFile() != 0);
    const int32_t mode = CV_viewMode();
    action("actionMode1")->setChecked(mode == 1);
    action("actionMode2")->setChecked(mode == 2);
    action("actionMode3")->setChecked(mode == 3);
}

void CMainFrame::onConfigDialog()
{
    RT_abortNetwork();
    RT_promptStartUrl();
}

void CMainFrame::onFileNew()
{
    m_document->OnNewDocument();
}

void CMainFrame::onFileOpen()
{
    QString name = QFileDialog::getOpenFileName(this, QStringLiteral("Open"), QString(),
                                                QStringLiteral("Tarpel Files (*.html)"));
    if (!name.isEmpty())
        m_document->OnOpenDocument(name.toUtf8().constData());
}

// Works as a toggle: m_fullScreen decides the direction. ask is true from the menu command and
// false from applyKioskMode, which switches without a question. A refusal leaves the window as it
// is.
void CMainFrame::onViewFullScreen(bool ask)
{
    const MF_KioskRule rule = MF_kioskRule(g_cfg.kiosk);
    if (!m_fullScreen) {
        if (ask && rule.asks && !s_question(this, MF_FULL_SCREEN_QUESTION))
            return;
        statusBar()->hide();
        m_toolBar->hide();
        menuBar()->hide();
        // Geometry and maximized state must be taken before showFullScreen; afterwards they would
        // no longer describe the window to come back to.
        m_savedGeometry = saveGeometry();
        m_savedMaximized = isMaximized();
        if (QScreen* s = screen())
            m_fullScreenRect = s->geometry();
        m_fullScreen = true;
        // The mode is kept twice, in the frame and in the graphics state. Both are switched before
        // the window changes, so a resize that follows finds the new mode.
        GW_state()->fullScreen = 1;
        showFullScreen();
    } else {
        if (g_cfg.kiosk == 3)
            return;
        m_fullScreen = false;
        GW_state()->fullScreen = 0;
        menuBar()->show();
        statusBar()->show();
        // The normal state comes first, then the old geometry, then maximizing, so that the
        // maximized window keeps a normal size to return to.
        showNormal();
        if (!m_savedGeometry.isEmpty())
            restoreGeometry(m_savedGeometry);
        if (m_savedMaximized)
            showMaximized();
    }
    updateCommandStates();
    // The page's alignment inside the screen changed.
    VM_requestRedraw(VM_REDRAW_FULL);
}

void CMainFrame::applyKioskMode(int32_t kiosk)
{
    switch (kiosk) {
    case 0:
        if (!m_fullScreen)
            statusBar()->show();
        else
            onViewFullScreen(false);
        break;
    case 2:
    case 3:
    case 4:
        // The test is needed because onViewFullScreen toggles: without it a repeated call for mode
        // 2 or 4 would leave full screen.
        if (!m_fullScreen)
            onViewFullScreen(false);
        // Comes after the switch to full screen, because setTopmost has to show the window again
        // and takes over the state it finds. Mode 4 goes without it.
        if (kiosk != 4)
            setTopmost(true);
        break;
    default:
        break;
    }
    updateCommandStates();
}

void CMainFrame::setTopmost(bool on)
{
    if (isTopmost() == on)
        return;
    // State and place are read before setWindowFlag, which hides the window; one that was not
    // visible before stays hidden.
    const bool visible = isVisible();
    const bool full = isFullScreen();
    const QRect normal = normalGeometry();
    setWindowFlag(Qt::WindowStaysOnTopHint, on);
    // Changing the flag hides the window: show it again in the same state and place.
    if (visible) {
        if (full) {
            showFullScreen();
        } else {
            if (normal.isValid())
                setGeometry(normal);
            show();
        }
    }
}

bool CMainFrame::isTopmost() const
{
    return (windowFlags() & Qt::WindowStaysOnTopHint) != 0;
}

int32_t CMainFrame::savePlacement()
{
    // Nothing is written in full screen, so the placement stored earlier stays.
    if (m_fullScreen)
        return 0;
    // normalGeometry gives the place a maximized window returns to; geometry stands in where it is
    // not valid.
    QRect normal = normalGeometry();
    if (!normal.isValid())
        normal = geometry();
    PR_WindowPlacement p = {};
    p.length = PR_PLACEMENT_SIZE;
    p.flags = 0;
    p.showCmd = MF_showCommand(isMaximized(), isMinimized());
    p.minX = p.minY = p.maxX = p.maxY = -1;
    p.left = normal.x();
    p.top = normal.y();
    // right and bottom lie one past the last pixel, unlike QRect::right(): x 100 and width 640
    // give 740, and restorePlacement gets 640 back from the difference.
    p.right = normal.x() + normal.width();
    p.bottom = normal.y() + normal.height();
    return PR_writePlacement(m_instance, &p);
}

int32_t CMainFrame::restorePlacement(const MF_ScreenMetrics* metrics)
{
    PR_WindowPlacement p;
    if (!PR_readPlacement(m_instance, &p))
        return 0;
    MF_correctPlacement(&p, metrics);
    setGeometry(p.left, p.top, p.right - p.left, p.bottom - p.top);
    if (p.showCmd == 3)
        setWindowState(windowState() | Qt::WindowMaximized);
    return 1;
}

void CMainFrame::showEvent(QShowEvent* event)
{
    // setTopmost hides the window and shows it again; without this mark such a show would throw it
    // back to the stored placement.
    if (m_firstShow) {
        m_firstShow = false;
        MF_ScreenMetrics metrics = {};
        if (QScreen* s = QGuiApplication::primaryScreen()) {
            metrics.virtualWidth = s->virtualGeometry().width();
            metrics.virtualHeight = s->virtualGeometry().height();
            metrics.fullWidth = s->availableGeometry().width();
            metrics.fullHeight = s->availableGeometry().height();
            metrics.screenWidth = s->geometry().width();
            metrics.screenHeight = s->geometry().height();
        }
        restorePlacement(&metrics);
    }
    QMainWindow::showEvent(event);
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    // A further close that comes while the engine is being stopped, or later, is accepted without
    // running the shutdown twice.
    if (m_closing) {
        event->accept();
        return;
    }
    m_closing = true;
    if (MF_kioskRule(g_cfg.kiosk).savesBars) {
        PR_setInt(PR_STATUS_BAR, statusBar()->isHidden() ? 0 : 1);
        PR_setInt(PR_TOOL_BAR, m_toolBar->isHidden() ? 0 : 1);
    }
    if (m_fullScreen)
        setTopmost(false);
    const int ended = RT_stopEngine();
    savePlacement();
    // Must come before the _exit below, which runs no destructors: this joins the listener's
    // thread and removes the socket file.
    IPC_stop();
    if (!ended) {
        // The engine thread is stuck: the process ends without joining or destroying it.
        LOG_printStr(1, "Engine thread did not stop in time.\n", nullptr);
        // _exit skips the cleanup of a normal end, so the log is flushed and closed explicitly
        // first.
        LOG_flush();
        LOG_close();
        _exit(0);
    }
    event->accept();
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    for (const QUrl& url : urls) {
        // The first local file is opened and the rest of the drop ignored; a drop without a local
        // file opens nothing.
        if (url.isLocalFile()) {
            m_document->OnOpenDocument(url.toLocalFile().toUtf8().constData());
            event->acceptProposedAction();
            return;
        }
    }
}
