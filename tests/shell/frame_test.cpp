// The main frame: bars and their saved visibility, full screen and the kiosk table, topmost, the
// placement, dropped files, and the document's open rules.
#include "shell/mainframe.h"

#include "engine/view/vm.h"
#include "graphics/gw.h"
#include "platform/registry.h"
#include "platform/window.h"
#include "runtime/cfg_file.h"
#include "runtime/cfg_keys.h"
#include "runtime/lf.h"
#include "shell/document.h"
#include "shell/view.h"
#include "shell/win.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QMenuBar>
#include <QMimeData>
#include <QScrollBar>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QToolBar>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

int s_questions = 0;
bool s_answer = false;
bool fakeQuestion(QWidget*, const char* text)
{
    s_questions++;
    EXPECT_STREQ("Full Screen, press Alt+F11 to restore the normal window\nContinue?", text);
    return s_answer;
}

class FrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
        saved = g_cfg;
        g_cfg.kiosk = 0;
        s_questions = 0;
        s_answer = false;
        CMainFrame::setQuestion(fakeQuestion);
        CV_clearEngineRequests();
    }
    void TearDown() override
    {
        CMainFrame::setQuestion(nullptr);
        // Requests the engine side of a test filed stay out of later runs.
        VM_view()->pageRequest = 0;
        VM_view()->pageRequestPending = 0;
        VM_view()->wakeRequest = 0;
        VM_view()->viewModeRequest = 0;
        CV_clearEngineRequests();
        GW_state()->fullScreen = 0;
        g_cfg = saved;
    }
    QTemporaryDir dir;
    ConfigBlock saved;
};

TEST_F(FrameTest, BarsFollowTheirSavedVisibilityAndCloseSavesThem)
{
    {
        CMainFrame frame;
        EXPECT_FALSE(frame.statusBar()->isHidden()); // defaults: status bar 1, tool bar 0
        EXPECT_TRUE(frame.toolBar()->isHidden());
        EXPECT_EQ(&frame, MF_mainFrame());
        ASSERT_NE(nullptr, WIN_shellHooks());
        frame.statusBar()->hide();
        frame.toolBar()->show();
        frame.close();
    }
    EXPECT_EQ(nullptr, MF_mainFrame());
    EXPECT_EQ(0, PR_getInt(PR_STATUS_BAR, 1));
    EXPECT_EQ(1, PR_getInt(PR_TOOL_BAR, 0));
    {
        CMainFrame frame;
        EXPECT_TRUE(frame.statusBar()->isHidden());
        EXPECT_FALSE(frame.toolBar()->isHidden());
        // kiosk 1 does not save them.
        g_cfg.kiosk = 1;
        frame.statusBar()->show();
        frame.close();
    }
    EXPECT_EQ(0, PR_getInt(PR_STATUS_BAR, 1));
}

TEST_F(FrameTest, KioskTable)
{
    const struct {
        int32_t kiosk;
        MF_KioskRule rule;
    } cases[] = {{0, {1, 1, 1, 1}}, {1, {0, 1, 0, 0}}, {2, {3, 1, 0, 0}}, {3, {3, 0, 0, 0}},
                 {4, {2, 1, 0, 0}}, {5, {0, 1, 1, 1}}, {7, {0, 1, 0, 0}}, {-1, {0, 1, 0, 0}}};
    for (const auto& c : cases) {
        MF_KioskRule r = MF_kioskRule(c.kiosk);
        EXPECT_EQ(c.rule.startMode, r.startMode) << c.kiosk;
        EXPECT_EQ(c.rule.canLeave, r.canLeave) << c.kiosk;
        EXPECT_EQ(c.rule.asks, r.asks) << c.kiosk;
        EXPECT_EQ(c.rule.savesBars, r.savesBars) << c.kiosk;
    }
}

TEST_F(FrameTest, EveryCommandIsAnActionOfTheWindowWithItsAccelerator)
{
    CMainFrame frame;
    const struct {
        const char* name;
        const char* keys;
    } cases[] = {{"actionAbout", "Alt+I"},     {"actionNew", "Ctrl+N"},       {"actionOpen", "Ctrl+O"},
                 {"actionConfigDialog", "Alt+O"}, {"actionPrint", "Ctrl+P"},  {"actionSave", "Ctrl+S"},
                 {"actionHome", "Alt+F1"},    {"actionRefresh", "Alt+F10"}, {"actionFullScreen", "Alt+F11"},
                 {"actionExit", "Alt+F4"}};
    for (const auto& c : cases) {
        QAction* a = frame.action(c.name);
        ASSERT_NE(nullptr, a) << c.name;
        EXPECT_EQ(QKeySequence(QString::fromLatin1(c.keys)), a->shortcut()) << c.name;
        // Owned by the window, not only by the menu: it works while the menu bar is hidden.
        EXPECT_TRUE(frame.actions().contains(a)) << c.name;
        EXPECT_EQ(Qt::WindowShortcut, a->shortcutContext()) << c.name;
    }
    EXPECT_FALSE(frame.action("actionSave")->isEnabled());
    EXPECT_FALSE(frame.action("actionOpenConfig")->isEnabled());
    EXPECT_EQ(QStringLiteral("Refreshes the current view"), frame.action("actionRefresh")->statusTip());
    EXPECT_EQ(QStringLiteral("Capture"), frame.action("actionCapture")->toolTip());
    frame.close();
}

TEST_F(FrameTest, FullScreenAsksWithKioskZeroAndIsLeftWithTheMenuBarHidden)
{
    CMainFrame frame;
    frame.show();
    QCoreApplication::processEvents();
    QAction* fullScreen = frame.action("actionFullScreen");

    // No: the window stays.
    s_answer = false;
    fullScreen->trigger();
    EXPECT_EQ(1, s_questions);
    EXPECT_FALSE(frame.isFullScreenMode());

    // Yes: full screen with every bar hidden; the port's word follows.
    s_answer = true;
    fullScreen->trigger();
    EXPECT_TRUE(frame.isFullScreenMode());
    EXPECT_TRUE(frame.menuBar()->isHidden());
    EXPECT_TRUE(frame.statusBar()->isHidden());
    EXPECT_TRUE(frame.toolBar()->isHidden());
    EXPECT_EQ(1, GW_state()->fullScreen.load());
    EXPECT_EQ(1, WIN_shellHooks()->isFullScreen());

    EXPECT_TRUE(fullScreen->isChecked());

    // The command with the menu bar hidden leaves it; the status bar comes back.
    fullScreen->trigger();
    EXPECT_FALSE(frame.isFullScreenMode());
    EXPECT_FALSE(frame.menuBar()->isHidden());
    EXPECT_FALSE(frame.statusBar()->isHidden());
    EXPECT_EQ(0, GW_state()->fullScreen.load());
    EXPECT_EQ(2, s_questions); // leaving asks nothing
    frame.close();
}

TEST_F(FrameTest, KioskModesAtStart)
{
    {
        g_cfg.kiosk = 3;
        CMainFrame frame;
        WIN_applyKioskMode(3);
        EXPECT_TRUE(frame.isFullScreenMode());
        EXPECT_TRUE(frame.isTopmost());
        EXPECT_EQ(0, s_questions);
        // Kiosk 3 cannot leave full screen.
        frame.action("actionFullScreen")->trigger();
        EXPECT_TRUE(frame.isFullScreenMode());
        frame.close();
    }
    {
        g_cfg.kiosk = 4;
        CMainFrame frame;
        WIN_shellHooks()->applyKioskMode();
        EXPECT_TRUE(frame.isFullScreenMode());
        EXPECT_FALSE(frame.isTopmost());
        frame.action("actionFullScreen")->trigger(); // no question: kiosk 4 does not ask
        EXPECT_FALSE(frame.isFullScreenMode());
        EXPECT_EQ(0, s_questions);
        frame.close();
    }
    {
        g_cfg.kiosk = 1;
        CMainFrame frame;
        WIN_applyKioskMode(1);
        EXPECT_FALSE(frame.isFullScreenMode());
        // Topmost from the engine's message and back.
        WIN_setMainWindowTopmost(1);
        EXPECT_TRUE(frame.isTopmost());
        WIN_setMainWindowTopmost(0);
        EXPECT_FALSE(frame.isTopmost());
        frame.close();
    }
}

// Fitting the window to a page makes the view's client area the page size: no scroll bars and no
// strip of the window beside or below the page. A smaller window shows the bars again.
TEST_F(FrameTest, FittingMakesTheClientAreaThePageWithoutScrollBars)
{
    const ProfileBlock savedProfile = g_profile;
    g_profile.width = 0; // no frame page: the page's own size
    g_profile.height = 0;
    GraphicsState* g = GW_state();
    const int32_t savedW = g->pageWidth, savedH = g->pageHeight;
    g_cfg.kiosk = 5;
    {
        CMainFrame frame;
        frame.show();
        QCoreApplication::processEvents();
        g->pageWidth = 800;
        g->pageHeight = 600;
        frame.view()->OnUpdate(); // the page is larger than the window: bars
        QCoreApplication::processEvents();
        EXPECT_GT(frame.view()->horizontalScrollBar()->maximum(), 0);
        WIN_fitWindowToPage(800, 600);
        // The fit is queued for the GUI thread; the bars settle after it.
        for (int i = 0; i < 20; i++) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(QSize(800, 600), frame.view()->viewport()->size());
        EXPECT_EQ(0, frame.view()->horizontalScrollBar()->maximum());
        EXPECT_EQ(0, frame.view()->verticalScrollBar()->maximum());

        frame.resize(frame.width() - 100, frame.height());
        QCoreApplication::processEvents();
        EXPECT_GT(frame.view()->horizontalScrollBar()->maximum(), 0) << "the page no longer fits";
        frame.close();
    }
    g->pageWidth = savedW;
    g->pageHeight = savedH;
    g_profile = savedProfile;
}

TEST_F(FrameTest, PlacementCorrectionRule)
{
    const MF_ScreenMetrics one = {1920, 1080, 1920, 1040, 1920, 1080};
    const struct {
        PR_WindowPlacement in;
        int32_t left, top, right, bottom;
    } cases[] = {
        // On the screen: unchanged.
        {{44, 0, 1, -1, -1, -1, -1, 100, 50, 900, 650}, 100, 50, 900, 650},
        // Saved on a second monitor that is gone: left edge to 10, right edge kept (the window grows).
        {{44, 0, 1, -1, -1, -1, -1, 2500, 50, 3300, 650}, 10, 50, 3300, 650},
        // Just inside the limit (1920 + 1920 - 1920 - 32 = 1888) and just beyond.
        {{44, 0, 1, -1, -1, -1, -1, 1888, 0, 2000, 100}, 1888, 0, 2000, 100},
        {{44, 0, 1, -1, -1, -1, -1, 1889, 0, 2000, 100}, 10, 0, 2000, 100},
        // Below the bottom (1080 + 1040 - 1080 - 2 = 1038).
        {{44, 0, 1, -1, -1, -1, -1, 0, 1039, 300, 1300}, 0, 10, 300, 1300},
    };
    for (const auto& c : cases) {
        PR_WindowPlacement p = c.in;
        MF_correctPlacement(&p, &one);
        EXPECT_EQ(c.left, p.left);
        EXPECT_EQ(c.top, p.top);
        EXPECT_EQ(c.right, p.right);
        EXPECT_EQ(c.bottom, p.bottom);
    }
    EXPECT_EQ(3, MF_showCommand(true, false));
    EXPECT_EQ(5, MF_showCommand(false, true));
    EXPECT_EQ(1, MF_showCommand(false, false));
}

TEST_F(FrameTest, PlacementIsKeptPerInstanceAndApplied)
{
    PR_WindowPlacement first = {44, 0, 1, -1, -1, -1, -1, 30, 40, 530, 440};
    ASSERT_EQ(1, PR_writePlacement(0, &first));
    {
        CMainFrame frame(2);
        frame.setGeometry(60, 70, 400, 300);
        EXPECT_EQ(1, frame.savePlacement());
    }
    PR_WindowPlacement p;
    ASSERT_EQ(1, PR_readPlacement(2, &p));
    EXPECT_EQ(60, p.left);
    EXPECT_EQ(70, p.top);
    EXPECT_EQ(460, p.right);
    EXPECT_EQ(370, p.bottom);
    EXPECT_EQ(1, p.showCmd);
    ASSERT_EQ(1, PR_readPlacement(0, &p)); // the first instance's value is untouched
    EXPECT_EQ(30, p.left);

    // Applied on the first show, corrected for the screens.
    CMainFrame frame(0);
    const MF_ScreenMetrics small = {400, 300, 400, 300, 400, 300};
    EXPECT_EQ(1, frame.restorePlacement(&small));
    EXPECT_EQ(QRect(30, 40, 500, 400), frame.geometry());
    PR_WindowPlacement far = {44, 0, 1, -1, -1, -1, -1, 900, 40, 1400, 440};
    PR_writePlacement(0, &far);
    EXPECT_EQ(1, frame.restorePlacement(&small));
    EXPECT_EQ(10, frame.geometry().x());
    EXPECT_EQ(1390, frame.geometry().width());

    // Full screen stores nothing.
    frame.onViewFullScreen(false);
    EXPECT_EQ(0, frame.savePlacement());
    frame.onViewFullScreen(false);
    frame.close();
    CMainFrame none(5);
    EXPECT_EQ(0, none.restorePlacement(&small));
    none.close();
}

TEST_F(FrameTest, ADroppedStartPageBecomesAnOpenRequestWithItsFolder)
{
    CMainFrame frame;
    const std::string page = dir.filePath("proj/start.html").toStdString();
    QDir().mkpath(dir.filePath("proj"));
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(page))});
    frame.show();
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&frame, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&frame, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(1, CV_hasEngineRequests());
    EXPECT_STREQ("start.html", frame.document()->lastUrl());
    frame.close();
}

TEST_F(FrameTest, DocumentOpenRules)
{
    char cwd[260];
    ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
    const std::string here = std::string(cwd) + "/";
    // A ".url" file with and without the URL line.
    const std::string good = dir.filePath("good.url").toStdString();
    const std::string bad = dir.filePath("bad.url").toStdString();
    FILE* f = std::fopen(good.c_str(), "w");
    std::fputs("[InternetShortcut]\r\nURL=ftp://x/\r\nURL=http://10.0.0.5/start.html\r\n", f);
    std::fclose(f);
    f = std::fopen(bad.c_str(), "w");
    std::fputs("[InternetShortcut]\nURL=https://10.0.0.5/start.html\n", f);
    std::fclose(f);

    const struct {
        std::string name;
        int ok;
        int32_t kind;
        std::string url;
        std::string folder;
    } cases[] = {
        {good, 1, 1, "http://10.0.0.5/start.html", ""},
        {bad, 0, 0, "", ""}, // no "URL=http://" line, and not a page name
        {"C:\\x\\http:\\\\host\\p\\start.html", 1, 2, "http://host/p/start.html", ""},
        {"http:/host/start.html", 1, 2, "http://host/start.html", ""},
        {"http://host/start.html", 1, 2, "http://host/start.html", ""},
        {"https://host/start.html", 1, 2, "https://host/start.html", ""},
        {"/dir/sub/start.html", 1, 3, "start.html", "/dir/sub/"},
        {"demo\\start.HTM", 1, 3, "start.HTM", here + "demo/"},
        {"start.html", 1, 3, "start.html", here},
        {"notes.txt", 0, 0, "", ""},
        {"", 0, 0, "", ""},
    };
    for (const auto& c : cases) {
        CV_OpenTarget t;
        EXPECT_EQ(c.ok, CV_resolveOpenTarget(c.name.c_str(), &t)) << c.name;
        EXPECT_EQ(c.kind, t.kind) << c.name;
        EXPECT_EQ(c.url, t.url) << c.name;
        EXPECT_EQ(c.folder, t.folder) << c.name;
    }

    // File New prompts on every call but the first.
    static int prompts;
    prompts = 0;
    CCorvane_W32Doc doc;
    doc.setPrompt([] { return ++prompts; });
    EXPECT_TRUE(doc.OnNewDocument());
    EXPECT_FALSE(doc.OnNewDocument());
    EXPECT_FALSE(doc.OnNewDocument());
    EXPECT_EQ(2, prompts);
}

TEST_F(FrameTest, TheOpenRequestSetsTheLocalBaseFolderOnTheEngineSide)
{
    std::string before = LF_localBaseDir();
    CCorvane_W32Doc doc;
    EXPECT_TRUE(doc.OnOpenDocument("/srv/hmi/start.html"));
    EXPECT_STREQ("start.html", doc.lastUrl());
    // Nothing changes until the engine takes the request.
    EXPECT_EQ(before, LF_localBaseDir());
    EXPECT_EQ(1, CV_serveEngineRequests());
    EXPECT_STREQ("/srv/hmi/", LF_localBaseDir());
    LF_setLocalBaseDir(before.empty() ? "./" : before.c_str());
    // An ignored name files nothing.
    EXPECT_TRUE(doc.OnOpenDocument("readme.txt"));
    EXPECT_STREQ("", doc.lastUrl());
    EXPECT_EQ(0, CV_hasEngineRequests());
}

} // namespace

namespace {

// The demo project of the build, opened as the start order opens a command-line name. The runs go
// on one engine thread, as in the program (the drawing layer's fonts belong to the thread that
// realised them).
class DemoTest : public FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        const char* binary = std::getenv("CORVANE_BINARY_DIR");
        ASSERT_NE(nullptr, binary) << "CORVANE_BINARY_DIR names the build folder";
        binaryDir = binary;
        ASSERT_EQ(0, access((binaryDir + "/demo/start.html").c_str(), R_OK)) << "the demo project is built";
        ASSERT_NE(nullptr, getcwd(savedCwd, sizeof savedCwd));
        savedBase = LF_localBaseDir();
        g_cfg.loading_msg.enable = 0;
        g_cfg.full_redraw = 1;
    }
    void TearDown() override
    {
        ASSERT_EQ(0, chdir(savedCwd));
        LF_setLocalBaseDir(savedBase.empty() ? "./" : savedBase.c_str());
        FrameTest::TearDown();
    }
    std::string binaryDir;
    char savedCwd[260];
    std::string savedBase;
};

// The engine thread: runs each URL handed to it, one after the other.
struct EngineThread {
    std::mutex lock;
    std::condition_variable cv;
    std::string url;
    bool pending = false, quit = false;
    std::atomic<int> runs{0};
    std::thread thread{[this] {
        for (;;) {
            std::string next;
            {
                std::unique_lock<std::mutex> guard(lock);
                cv.wait(guard, [this] { return pending || quit; });
                if (quit)
                    return;
                next = url;
                pending = false;
            }
            VM_run(next.c_str());
            runs++;
        }
    }};
    void run(const std::string& u)
    {
        std::lock_guard<std::mutex> guard(lock);
        url = u;
        pending = true;
        cv.notify_all();
    }
    // Ends the current run: a run that is just starting sets running again, so repeat the stop.
    void stop(int expectedRuns)
    {
        while (runs.load() < expectedRuns) {
            VM_setRunning(0);
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~EngineThread()
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            quit = true;
            cv.notify_all();
        }
        thread.join();
    }
};

// Opens name through a new frame, runs the engine on the URL it gives and returns the front
// buffer's pixels at the given window points once the page is complete and shown.
std::vector<QRgb> openAndProbe(EngineThread& engine, int runNumber, const char* name, const std::vector<QPoint>& points)
{
    CMainFrame frame;
    frame.resize(900, 720);
    frame.show();
    QCoreApplication::processEvents();
    char url[260];
    EXPECT_GT(MF_openStartDocument(name, url, sizeof url), 0);
    EXPECT_STREQ("start.html", url);
    engine.run(url);
    struct Probe {
        const std::vector<QPoint>* points;
        std::vector<QRgb> colors;
    } probe{&points, {}};
    // The start page, then the main page in a later cycle: wait until the page is complete and
    // its marker is at the origin of the fresh surface.
    for (int i = 0; i < 1500; i++) {
        QCoreApplication::processEvents();
        probe.colors.clear();
        PW_readFront(
            [](const QImage& front, void* user) {
                auto* p = static_cast<Probe*>(user);
                for (const QPoint& pt : *p->points)
                    p->colors.push_back(front.valid(pt) ? front.pixel(pt) & 0xFFFFFF : 0x123456);
            },
            &probe);
        if (VM_view()->pageState.load() == VM_PAGE_COMPLETE && !probe.colors.empty() && probe.colors[0] == 0xFF00CC)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(VM_PAGE_COMPLETE, VM_view()->pageState.load());
    engine.stop(runNumber);
    frame.close();
    return probe.colors;
}

// Page points of the demo's main page: the marker at the origin, the title bar, the background, the
// first tank's product.
const std::vector<QPoint> kDemoPoints = {{2, 2}, {14, 14}, {400, 24}, {420, 80}, {120, 260}};
const std::vector<QRgb> kDemoColors = {0xFF00CC, 0xFF00CC, 0x1F3A5F, 0xE8EEF4, 0x3A7BD5};

TEST_F(DemoTest, OpenedByAnAbsoluteAndByARelativePathShowsItsMainPage)
{
    EngineThread engine;
    const std::string path = binaryDir + "/demo/start.html";
    EXPECT_EQ(kDemoColors, openAndProbe(engine, 1, path.c_str(), kDemoPoints));
    EXPECT_EQ(binaryDir + "/demo/", LF_localBaseDir());

    LF_setLocalBaseDir(savedCwd);
    ASSERT_EQ(0, chdir(binaryDir.c_str()));
    EXPECT_EQ(kDemoColors, openAndProbe(engine, 2, "demo/start.html", kDemoPoints));
    EXPECT_EQ(binaryDir + "/demo/", LF_localBaseDir());
}

} // namespace
