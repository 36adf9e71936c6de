// The engine thread: its loop over runs, start and stop (also while a connect hangs), the RFID
// text through the local socket, the command-line override, the start-page modes, the toggles and
// the system-variable callbacks.
#include "shell/rt.h"

#include "comm/srvr.h"
#include "comm/transport.h"
#include "engine/values/co.h"
#include "engine/values/sv.h"
#include "engine/view/url.h"
#include "engine/view/vm.h"
#include "platform/os.h"
#include "platform/registry.h"
#include "platform/sockets.h"
#include "platform/window.h"
#include "runtime/cfg_keys.h"
#include "runtime/lf.h"
#include "runtime/log.h"
#include "runtime/mem.h"
#include "shell/document.h"
#include "shell/ipc.h"
#include "shell/view.h"
#include "shell/win.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSettings>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// What the fake engine saw.
struct Record {
    // Guards events only. The engine thread appends while the test thread reads; the counters are
    // atomic and need no lock.
    std::mutex mutex;
    std::vector<std::string> events;
    std::atomic<int> runs{0};
    std::atomic<int> loads{0};
    std::atomic<int> dialogs{0};
    // Number of runs that return at once; the next one blocks until running is cleared. With 2,
    // runs 1 and 2 return and run 3 waits. The large default means that practically no run blocks.
    // It is a plain int, so set it before the engine starts.
    int runsBeforeBlocking = 1000000;
    // What the fake dialog returns: 1 stands for OK, 0 for a dialog left without it.
    int dialogResult = 0;
    void add(const std::string& e)
    {
        std::lock_guard<std::mutex> guard(mutex);
        events.push_back(e);
    }
    // Returns a copy made under the lock, so the caller can walk through it while the engine
    // thread goes on adding.
    std::vector<std::string> copy()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return events;
    }
};
// The fakes are plain function pointers without a context argument, so they find the record here.
// It must be valid for as long as the engine thread may call them.
Record* g_record = nullptr;

// A run returns at once for the first runs, then waits until running is cleared.
int fakeRun(const char* url)
{
    // The counter goes up before the event is added. A test that waits for a run count must
    // therefore stop the engine before it reads the events, or the last one may be absent.
    int n = ++g_record->runs;
    g_record->add(std::string("run:") + (url ? url : "(null)"));
    if (n > g_record->runsBeforeBlocking) {
        // The condition is tested again after every wait, so a wake-up for some other reason does
        // not end the run.
        while (VM_isRunning())
            POS_waitWake(50);
    }
    return 0;
}
void fakeLoad(const char* url)
{
    g_record->add(std::string("load:") + url);
}
int fakeDialog()
{
    ++g_record->dialogs;
    g_record->add("prompt");
    return g_record->dialogResult;
}
// The first run is abandoned, as a run whose start page cannot be used; later runs wait for the
// stop.
int abandoningRun(const char* url)
{
    int n = ++g_record->runs;
    g_record->add(std::string("run:") + (url ? url : "(null)"));
    VM_setRunning(1); // as the engine's own run begins
    // Only the first run sets the flag; later runs clear it, or they would count as abandoned too.
    VM_view()->abortRun = n == 1 ? 1 : 0;
    while (n > 1 && VM_isRunning())
        POS_waitWake(50);
    return 0;
}
// A run of a page in a folder leaves that folder as the base path.
int runInFolder(const char* url)
{
    int result = fakeRun(url);
    // Set after the run has ended, so the path is left over when the loop prepares the next run.
    // The next load event shows whether it was cleared.
    VM_setBasePath("cv_config/");
    return result;
}
void loadNotingTheBasePath(const char* url)
{
    g_record->add(std::string("load:") + url + " base:" + VM_pageBasePath());
}
// Notes the view mode filed for the run (and takes it, as the engine's run does).
int runNotingTheViewMode(const char* url)
{
    // The exchange empties the request. A mode filed only once would show up as "mode:0" from the
    // second run on, whereas a plain read would find the old value again.
    g_record->add("mode:" + std::to_string(VM_view()->viewModeRequest.exchange(0)));
    return fakeRun(url);
}

// A file that cannot be opened reads as an empty string, so a missing file fails in the caller's
// content checks.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

int fakeConfig()
{
    // Each load writes its own number into the cookie, "c1", "c2" and so on, so a test can tell
    // which load a value came from. Apart from the cookie and the port it leaves g_cfg alone;
    // tests rely on that when they choose the pages themselves.
    int n = ++g_record->loads;
    std::snprintf(g_cfg.cookie, sizeof g_cfg.cookie, "c%d", n);
    g_cfg.httpd_port = 80;
    return 1;
}

// Gives every test a temporary application folder, default settings and an engine whose four
// operations are fakes. The engine's state is process-wide, so tests that start it several times
// repeat parts of this set-up for each case.
class RtTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name into this buffer, so it has to be a writable array.
        char tmpl[] = "/tmp/corvane-rt-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        // The slash belongs to dir_; file names are appended to it directly.
        dir_ = std::string(tmpl) + "/";
        savedAppDir_ = LF_appDir();
        LF_setAppDir(dir_.c_str());
        setenv("XDG_DATA_HOME", (dir_ + "data").c_str(), 1);
        CFG_setDefaults();
        g_cfg.debug_level = 0;
        RT_testReset();
        VM_view()->abortRun = 0;
        PW_setClosing(0);
        record_ = new Record;
        g_record = record_;
        // By position: the run, the page load, the start-URL dialog and the configuration load.
        RT_EngineOps ops = {fakeRun, fakeLoad, fakeDialog, fakeConfig};
        RT_setEngineOps(&ops);
    }
    void TearDown() override
    {
        // The engine must be stopped before anything else is undone: its thread uses the fakes
        // and, through them, the record deleted below.
        RT_stopEngine();
        RT_setEngineOps(nullptr);
        RT_testReset();
        PW_setClosing(0);
        VM_setRunning(0);
        PS_abortClear();
        g_record = nullptr;
        delete record_;
        LF_setAppDir(savedAppDir_.c_str());
        CFG_setDefaults();
        std::string rm = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(0, std::system(rm.c_str()));
    }
    // Waits (bounded) until the predicate holds; the bound only keeps a broken build from hanging.
    template <typename F>
    static bool waitFor(F predicate)
    {
        // The predicate is called again after the loop, also when it has just held. It must
        // therefore give the same answer twice and must not consume what it looks for.
        for (int i = 0; i < 1000 && !predicate(); i++)
            POS_sleep(5);
        return predicate();
    }
    std::string dir_;
    std::string savedAppDir_;
    // Owned by the fixture. g_record points to the same object, so the two are replaced together.
    Record* record_ = nullptr;
};

TEST_F(RtTest, CommandLineUrlRunsOnceAndTheThreadEnds)
{
    // Marks the URL as coming from the command line. This is what makes the thread end after one
    // run instead of going on with the configured page.
    RT_setStartUrlFromCommandLine(1);
    ASSERT_EQ(1, RT_startEngine("http://10.0.0.9/start.html"));
    ASSERT_TRUE(waitFor([] { return RT_isThreadFinished() == 1; }));
    EXPECT_EQ(0, RT_isThreadAlive());
    EXPECT_EQ(0, RT_isPlatformReady()); // the clean-up ran
    std::vector<std::string> events = record_->copy();
    // One event only: a command-line page is handed straight to the run, with no prompt and no
    // load before it.
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ("run:http://10.0.0.9/start.html", events[0]);
    EXPECT_STREQ("http://10.0.0.9/start.html", g_cfg.start_page);
    // Stopping a thread that has already ended by itself also reports success.
    EXPECT_EQ(1, RT_stopEngine());
}

TEST_F(RtTest, RunsRepeatWithTheChosenPageAndReloadTheConfiguration)
{
    struct Case {
        int32_t promptUrl;
        const char* configPage;
        const char* first; // the event before every run
    };
    // The rows show the precedence. A set prompt_url wins even over a configured page; without it
    // the configuration page is loaded; if that is empty, start_page is used.
    const Case cases[] = {
        {1, "cv_config/cv_config.html", "prompt"},
        {0, "cv_config/cv_config.html", "load:cv_config/cv_config.html"},
        {0, "", "load:Start.html"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        RT_testReset();
        RT_EngineOps ops = {fakeRun, fakeLoad, fakeDialog, fakeConfig};
        RT_setEngineOps(&ops);
        PW_setClosing(0);
        delete record_;
        // The old record can go because the engine of the previous case has been stopped. A new
        // one starts all counters at zero.
        record_ = g_record = new Record;
        record_->runsBeforeBlocking = 2;
        // The fake configuration load keeps what the case sets.
        g_cfg.prompt_url = c.promptUrl;
        std::snprintf(g_cfg.config_page, sizeof g_cfg.config_page, "%s", c.configPage);
        std::snprintf(g_cfg.start_page, sizeof g_cfg.start_page, "%s", "Start.html");
        ASSERT_EQ(1, RT_startEngine(""));
        // The third run blocks, so the count stays at 3 and the comparison for equality cannot
        // miss it.
        ASSERT_TRUE(waitFor([this] { return record_->runs.load() == 3; }));
        EXPECT_EQ(1, RT_stopEngine());
        std::vector<std::string> events = record_->copy();
        // Three runs with two events each: what opened the page, then the run itself.
        ASSERT_EQ(6u, events.size());
        for (size_t i = 0; i < events.size(); i += 2) {
            EXPECT_EQ(c.first, events[i]);
            // The page is already open when the run begins, so the run gets no URL.
            EXPECT_EQ("run:(null)", events[i + 1]);
        }
        // Start-up load plus one after each of the two runs that ended on their own.
        EXPECT_EQ(3, record_->loads.load());
        EXPECT_STREQ("c3", RT_serverCookie());
    }
}

// A command-line page that cannot be used (its controller is down) does not leave the window
// empty: the runs go on with the configured start.
TEST_F(RtTest, AnAbandonedCommandLineRunGoesOnWithTheConfiguredStart)
{
    RT_EngineOps ops = {abandoningRun, fakeLoad, fakeDialog, fakeConfig};
    RT_setEngineOps(&ops);
    RT_setStartUrlFromCommandLine(1);
    ASSERT_STREQ("cv_config/cv_config.html", g_cfg.config_page);
    // The address is only recorded; the fake run connects to nothing and reports the failure
    // through abortRun.
    ASSERT_EQ(1, RT_startEngine("http://127.0.0.1:9/start.html"));
    ASSERT_TRUE(waitFor([this] { return record_->runs.load() == 2; }));
    EXPECT_EQ(0, RT_isThreadFinished());
    EXPECT_EQ(0, RT_startUrlFromCommandLine()) << "Home and the long press work again";
    EXPECT_EQ(1, RT_stopEngine());
    // The first run gets the URL without a load. The second is preceded by the configured page and
    // gets null, like a run of a normal start.
    const std::vector<std::string> expected = {"run:http://127.0.0.1:9/start.html", "load:cv_config/cv_config.html",
                                               "run:(null)"};
    EXPECT_EQ(expected, record_->copy());
    EXPECT_EQ(2, record_->loads.load()) << "the configuration is read again before the next run";
}

// Each run starts from the local root: a page of the last run's folder is not looked up below it.
TEST_F(RtTest, EveryRunStartsWithNoServerAndAnEmptyBasePath)
{
    // With the configuration page set, that page is opened, and with it empty, start_page. Both
    // hold the same path, so both ways must give the same events.
    for (const char* configPage : {"cv_config/cv_config.html", ""}) {
        SCOPED_TRACE(configPage);
        RT_testReset();
        RT_EngineOps ops = {runInFolder, loadNotingTheBasePath, fakeDialog, fakeConfig};
        RT_setEngineOps(&ops);
        PW_setClosing(0);
        delete record_;
        record_ = g_record = new Record;
        record_->runsBeforeBlocking = 2;
        std::snprintf(g_cfg.config_page, sizeof g_cfg.config_page, "%s", configPage);
        std::snprintf(g_cfg.start_page, sizeof g_cfg.start_page, "%s", "cv_config/cv_config.html");
        ASSERT_EQ(1, RT_startEngine(""));
        ASSERT_TRUE(waitFor([this] { return record_->runs.load() == 3; }));
        EXPECT_EQ(1, RT_stopEngine());
        std::vector<std::string> events = record_->copy();
        ASSERT_EQ(6u, events.size());
        // Nothing may follow "base:". The second and third load prove the point, since the run
        // before each of them left "cv_config/" behind.
        for (size_t i = 0; i < events.size(); i += 2)
            EXPECT_EQ("load:cv_config/cv_config.html base:", events[i]);
    }
    // The last run sets the path once more as it returns, so it is cleared for later tests.
    VM_setBasePath("");
}

// The view mode stored in the registry reaches every run, not only the first.
TEST_F(RtTest, EveryRunAppliesTheStoredViewMode)
{
    // Must come before the first access, because setPath affects only QSettings objects created
    // after it. The stored mode thus lands in the test's folder.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromUtf8((dir_ + "config").c_str()));
    const int32_t before = CV_viewMode();
    ASSERT_EQ(1, PR_setInt(PR_VIEW_MODE, 3));
    {
        CCorvane_W32View view;
        view.OnInitialUpdate();
        ASSERT_EQ(3, CV_viewMode());
        // Drops the request that the view may have filed on opening, so the first run's mode has
        // to come from the engine loop as well.
        VM_view()->viewModeRequest = 0;
        RT_EngineOps ops = {runNotingTheViewMode, fakeLoad, fakeDialog, fakeConfig};
        RT_setEngineOps(&ops);
        record_->runsBeforeBlocking = 2;
        ASSERT_EQ(1, RT_startEngine(""));
        ASSERT_TRUE(waitFor([this] { return record_->runs.load() == 3; }));
        EXPECT_EQ(1, RT_stopEngine());
        std::vector<std::string> modes;
        for (const std::string& e : record_->copy())
            if (e.rfind("mode:", 0) == 0)
                modes.push_back(e);
        // All three runs must report 3. As each run takes the request away, this holds only if it
        // is filed anew before every run.
        EXPECT_EQ(std::vector<std::string>(3, "mode:3"), modes);
        // The mode outlives the view. It is put back only if the earlier value was one of the
        // modes 1 to 3.
        if (before >= 1 && before <= 3)
            view.OnViewMode(before);
    }
    CV_clearEngineRequests();
    VM_view()->viewModeRequest = 0;
}

// The platform set-up turns the log on (header first); the clean-up writes "Bye.", closes it and
// turns it off. At debug_level 1 nothing is flushed before the close.
TEST_F(RtTest, ThePlatformSetUpStartsTheLogAndTheCleanUpEndsIt)
{
    LOG_testReset();
    g_cfg.debug_level = 1;
    // The first run returns and the second blocks, so the line below is written while a run is
    // certainly under way.
    record_->runsBeforeBlocking = 1;
    ASSERT_EQ(1, RT_startEngine(""));
    ASSERT_TRUE(waitFor([this] { return record_->runs.load() == 2; }));
    LOG_printStr(0, "while running\n", nullptr);
    EXPECT_EQ(1, RT_stopEngine());
    const std::string path = dir_ + "DVK_Corvane_Log.txt";
    std::string log = readFile(path);
    // Compares the position and not mere presence: the byte order mark has to be the very first
    // thing in the file.
    EXPECT_EQ(0u, log.find("\xEF\xBB\xBF")) << "the log of the last run is emptied";
    EXPECT_NE(std::string::npos, log.find("]\n \nStart Corvane (KLXP)...\n\nVersion        ")) << log.substr(0, 200);
    EXPECT_NE(std::string::npos, log.find("Platform  : KLXP\n"));
    EXPECT_NE(std::string::npos, log.find("while running\n"));
    // With a shorter log the subtraction below would wrap round and substr would throw.
    ASSERT_GE(log.size(), 6u);
    EXPECT_EQ(" Bye.\n", log.substr(log.size() - 6));
    LOG_printStr(0, "after the end\n", nullptr);
    // Closing would bring out a line that had only been buffered, so the comparison below also
    // catches a late write that was not yet flushed.
    LOG_close();
    EXPECT_EQ(log, readFile(path)) << "nothing is written after the clean-up";
    LOG_testReset();
}

TEST_F(RtTest, CommandLinePortIsAppliedAgainAfterEveryLoad)
{
    // The fake load sets the port to 80 each time. 81 can survive only if it is applied after the
    // load.
    RT_setCommandLinePort(81);
    RT_loadConfiguration();
    EXPECT_EQ(81, g_cfg.httpd_port);
    RT_setCommandLinePort(0); // 0 or negative: the configured port stays
    RT_loadConfiguration();
    EXPECT_EQ(80, g_cfg.httpd_port);
}

TEST_F(RtTest, StopEndsTheRealRunInsideTheWait)
{
    // Only the run is real. The page load stays a fake, so no page gets opened and the run sits in
    // its wait.
    RT_EngineOps real = {VM_run, fakeLoad, fakeDialog, fakeConfig};
    RT_setEngineOps(&real);
    g_cfg.prompt_url = 0;
    std::snprintf(g_cfg.config_page, sizeof g_cfg.config_page, "%s", "");
    ASSERT_EQ(1, RT_startEngine(""));
    // The page state changes once the run is at work. Stopping earlier would test the start-up and
    // not the wait.
    ASSERT_TRUE(waitFor([] { return VM_view()->pageState.load() != VM_PAGE_NONE; }));
    EXPECT_EQ(1, RT_stopEngine());
    EXPECT_EQ(1, RT_isThreadFinished());
    EXPECT_EQ(0, RT_isThreadAlive());
}

// A loopback listener whose accept queue is full: a further connect hangs (its SYN is dropped).
class HangingListener {
public:
    HangingListener()
    {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        // The port stays 0 from the initialisation, so the system picks a free one; getsockname
        // reads it back below.
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        // Nothing ever accepts. On Linux a backlog of 0 still admits one connection, so the four
        // connects below are more than enough to fill the queue.
        listen(listener_, 0);
        socklen_t length = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        for (int i = 0; i < 4; i++) {
            // Non-blocking, because the connects that no longer fit would otherwise hang this
            // constructor.
            int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
            fill_.push_back(fd);
        }
        POS_sleep(100); // the handshakes of the fill complete
    }
    ~HangingListener()
    {
        for (int fd : fill_)
            close(fd);
        close(listener_);
    }
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

private:
    int listener_ = -1;
    uint16_t port_ = 0;
    // Kept open for the listener's lifetime and closed by the destructor.
    std::vector<int> fill_;
};

std::string g_hangHost;
std::atomic<int> g_hangStarted{0};
// 99 means that the connect has not returned yet. A result above 0 is an open connection, 0 or
// less a failure.
std::atomic<int> g_hangResult{99};

int hangingSocketRun(const char*)
{
    // Set before the blocking call, since nothing could be set during it. The flag says that the
    // connect is about to begin, and the test therefore waits a little longer.
    g_hangStarted = 1;
    g_hangResult = SRVR_OpenConnection(g_hangHost.c_str(), nullptr);
    if (g_hangResult > 0)
        SRVR_CloseConnection(g_hangResult);
    return 0;
}

int32_t sinkOpen(void*) { return 1; }
// Reports every byte as written, so a failed download cannot be the sink's doing.
int32_t sinkWrite(void*, const char*, int32_t length) { return length; }
void sinkEmpty(void*) {}

int hangingCurlRun(const char*)
{
    g_hangStarted = 1;
    TR_Sink sink = {sinkOpen, sinkWrite, sinkEmpty, nullptr};
    HttpResponse response{};
    TR_Download download{};
    download.host = g_hangHost.c_str();
    download.path = "start.html";
    download.sink = &sink;
    download.response = &response;
    g_hangResult = TR_curl()->download(&download);
    return 0;
}

TEST_F(RtTest, StopAbortsAConnectThatHangsOnEitherTransport)
{
    struct Case {
        const char* name;
        int (*run)(const char*);
    };
    const Case cases[] = {{"sockets", hangingSocketRun}, {"curl", hangingCurlRun}};
    SRVR_StartWinsock();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HangingListener listener;
        g_hangHost = listener.host();
        g_hangStarted = 0;
        g_hangResult = 99;
        RT_testReset();
        PW_setClosing(0);
        // The stop of the first case aborts waiting connects. The mark is cleared so that the
        // second transport really hangs and does not fail at once because of it.
        PS_abortClear();
        // A command-line start leads straight to the run and performs it once, with no page load
        // before it.
        RT_setStartUrlFromCommandLine(1);
        RT_EngineOps ops = {c.run, fakeLoad, fakeDialog, fakeConfig};
        RT_setEngineOps(&ops);
        ASSERT_EQ(1, RT_startEngine("http://127.0.0.1/"));
        ASSERT_TRUE(waitFor([] { return g_hangStarted.load() == 1; }));
        POS_sleep(100); // the connect is under way
        // Shows that the connect really hangs; otherwise a quick failure would pass for an abort.
        EXPECT_EQ(0, RT_isThreadFinished());
        EXPECT_EQ(1, RT_stopEngine()) << "the thread did not end within the stop wait";
        // The connect itself has returned, so the thread ended by way of it.
        EXPECT_NE(99, g_hangResult.load());
        EXPECT_LE(g_hangResult.load(), 0); // the connect failed: no connection
    }
}

TEST_F(RtTest, RfidTextThroughTheLocalSocketReachesTheContainer)
{
    MU_clearHeap2();
    CO_testReset();
    CO_resetAll();
    std::string runtime = dir_ + "run";
    ASSERT_EQ(0, mkdir(runtime.c_str(), 0700));
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ASSERT_EQ(1, IPC_start(7));
    // 108 bytes is the size of sun_path on Linux. Whatever fits here also fits the copy into the
    // socket address below.
    char path[108];
    ASSERT_GT(IPC_socketPath(7, path, sizeof path), 0);
    EXPECT_EQ(runtime + "/corvane-7.sock", path);
    struct stat st;
    ASSERT_EQ(0, stat(path, &st));
    // The mask removes the file type bits. Only the owner may read or write the socket.
    EXPECT_EQ(0600u, st.st_mode & 0777);
    EXPECT_EQ(1, IPC_start(7)); // starting again keeps the running listener

    // Every call is a connection of its own; closing it marks the end of the text.
    auto send = [&path](const std::string& bytes) {
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path);
        EXPECT_EQ(0, connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address));
        EXPECT_EQ(static_cast<ssize_t>(bytes.size()), write(fd, bytes.data(), bytes.size()));
        close(fd);
    };
    char text[RT_RFID_SIZE];
    send(""); // an empty text is ignored
    // The length is given because the literal holds a zero byte: 6 characters, the zero and 7 more
    // make 14. Without it the string would end at "Tag-42" and the cut would go untested.
    send(std::string("Tag-42\0ignored", 14));
    ASSERT_TRUE(waitFor([&text] { return RT_peekRfidText(text) == 1; }));
    EXPECT_STREQ("Tag-42", text);
    // No engine thread runs in this test, so the test makes the call that moves the waiting text
    // into the container.
    RT_serveEngineRequests();
    char value[CO_VALUE_SIZE];
    CO_readValue("CO_RFID", value);
    EXPECT_STREQ("Tag-42", value);
    EXPECT_EQ(0, RT_peekRfidText(text)); // taken

    // Ended by the close, cut to 255 bytes before a character that does not fit.
    std::string longText = std::string(254, 'a') + "\xC3\xA4" + "tail";
    send(longText);
    ASSERT_TRUE(waitFor([&text] { return RT_peekRfidText(text) == 1; }));
    RT_serveEngineRequests();
    CO_readValue("CO_RFID", value);
    // 254 letters and the two bytes of the next character make 256, one too many. The character is
    // dropped whole, and the rest of the text with it, although one byte would still be free.
    EXPECT_EQ(std::string(254, 'a'), value);

    IPC_stop();
    EXPECT_NE(0, stat(path, &st)); // the socket file is gone
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(0, IPC_start(0)); // none without XDG_RUNTIME_DIR
}

TEST_F(RtTest, RfidTextIsCutOnACharacterBoundary)
{
    struct Case {
        std::string in;
        std::string out;
    };
    // The limit is 255 bytes. 253 letters plus the three-byte euro sign make 256, so the sign
    // goes; 252 plus 3 is exactly 255 and stays.
    const Case cases[] = {
        {"plain", "plain"},
        {std::string(300, 'x'), std::string(255, 'x')},
        {std::string(253, 'x') + "\xE2\x82\xAC", std::string(253, 'x')}, // the euro sign does not fit
        {std::string(252, 'x') + "\xE2\x82\xAC", std::string(252, 'x') + "\xE2\x82\xAC"},
    };
    char text[RT_RFID_SIZE];
    for (const Case& c : cases) {
        RT_setRfidText(c.in.c_str());
        // Peeking leaves the text in place. The next row's text replaces it, although nobody has
        // taken it.
        ASSERT_EQ(1, RT_peekRfidText(text));
        EXPECT_EQ(c.out, text);
    }
}

TEST_F(RtTest, StartPageSetsTheValueSourceByScheme)
{
    struct Case {
        const char* page;
        int32_t remoteMode;
        int32_t connectionMode;
        int32_t serverFiles;
    };
    // With remote_mode 0 the scheme decides, in upper or lower case: a plain file name gives mode
    // 0, the remote schemes mode 1 with server files on. Any other remote_mode here becomes the
    // connection mode itself, and server files stay off.
    const Case cases[] = {
        {"Start.html", 0, 0, 0},          {"http://10.0.0.1/a.html", 0, 1, 1},
        {"HTTPS://host/a.html", 0, 1, 1}, {"vnc://panel", 0, 1, 1},
        {"http://h/a.html", 1, 1, 0},     {"http://h/a.html", 2, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        SRVR_testReset();
        // Done without the lock, which is fine here because no engine thread is running.
        record_->events.clear();
        std::snprintf(g_cfg.start_page, sizeof g_cfg.start_page, "%s", c.page);
        g_cfg.remote_mode = c.remoteMode;
        VM_view()->redrawRequest = 0;
        RT_openStartPage();
        EXPECT_EQ(std::string("load:") + c.page, record_->copy().at(0));
        EXPECT_EQ(c.connectionMode, SRVR_GetConnectionMode());
        EXPECT_EQ(c.serverFiles, SRVR_ServerFilesOn());
        // Opening a page also asks for a full redraw and wakes the engine, so the new page shows
        // without waiting for another event.
        EXPECT_EQ(VM_REDRAW_FULL, VM_view()->redrawRequest.load());
        EXPECT_EQ(1, VM_view()->wakeRequest.load());
    }
    SRVR_testReset();
}

TEST_F(RtTest, PromptRunsOnceAtATimeAndSavesOnOk)
{
    record_->dialogResult = 1;
    std::snprintf(g_cfg.cookie, sizeof g_cfg.cookie, "%s", "session=1");
    EXPECT_EQ(1, RT_promptStartUrl());
    EXPECT_STREQ("session=1", RT_serverCookie());
    // The mark that keeps a second dialog from opening is cleared when the first returns; the
    // second prompt below depends on it.
    EXPECT_EQ(0, RT_isConfigDialogOpen());
    struct stat st;
    EXPECT_EQ(0, stat((dir_ + "DVK_Corvane.xml").c_str(), &st)); // saved on OK
    record_->dialogResult = 0;
    EXPECT_EQ(0, RT_promptStartUrl());
    // Both calls reached the dialog, so the result 0 came from the dialog and not from a refusal.
    EXPECT_EQ(2, record_->dialogs.load());
}

TEST_F(RtTest, ServiceTogglesFlipTheirSettings)
{
    ViewState* view = VM_view();
    g_cfg.full_redraw = 0;
    view->fullRedraw = 0;
    view->fullRedrawNext = 0;
    RT_toggleFullRedraw();
    EXPECT_EQ(1, g_cfg.full_redraw);
    // The setting alone would not reach the view: the toggle copies it there and asks for the next
    // redraw to be a full one.
    EXPECT_EQ(1, view->fullRedraw.load());
    EXPECT_EQ(1, view->fullRedrawNext.load());
    RT_toggleFullRedraw();
    EXPECT_EQ(0, g_cfg.full_redraw);

    g_cfg.debug_level = 0;
    RT_toggleDebugLevel();
    EXPECT_EQ(1, g_cfg.debug_level);
    g_cfg.debug_level = 3;
    RT_toggleDebugLevel();
    // The toggle switches between off and 1 and does not count down: from 3 it goes straight to 0.
    EXPECT_EQ(0, g_cfg.debug_level);
}

TEST_F(RtTest, PlatformRowsThroughTheContainerEntryPoints)
{
    SV_testReset();
    MU_clearHeap2();
    CO_testReset();
    CO_resetAll();
    // The row exists without its callbacks but gives no text, so what follows is the work of the
    // installation.
    EXPECT_EQ(nullptr, SV_getText("CV_CursorHide", nullptr)); // nothing installed yet
    RT_installSysVarCallbacks();
    CO_setInitPageLoading(1);
    // The cursor switch may be written while the init-container page loads, the backlight not.
    EXPECT_EQ(1, CO_writeValue("CV_CursorHide", "1"));
    EXPECT_EQ(1, RT_cursorHidden());
    char text[CO_VALUE_SIZE];
    ASSERT_EQ(1, CO_readValue("CV_CursorHide", text));
    EXPECT_STREQ("1", text);
    CO_setInitPageLoading(0);
    // The name with a leading "@" reaches the same variable as the name without it.
    EXPECT_EQ(1, CO_writeValue("@CV_CursorHide", "0"));
    EXPECT_EQ(0, RT_cursorHidden());

    ASSERT_EQ(1, CO_readValue("CV_HEAP1_SIZE", text));
    unsigned used = 0, available = 0;
    char rest = 0;
    // The trailing %c catches surplus text: sscanf returns 2 only if nothing follows the second
    // number, and 3 otherwise.
    EXPECT_EQ(2, std::sscanf(text, "%u/%u%c", &used, &available, &rest)) << text;
    ASSERT_EQ(1, CO_readValue("CV_ColorDepth", text));
    const char* depth = CO_getValue("CV_ColorDepth");
    ASSERT_NE(nullptr, depth);
    EXPECT_STREQ(depth, text);
    EXPECT_NE(nullptr, SV_find("CV_StartProcess")->action);
    EXPECT_NE(nullptr, SV_find("CV_StoreBrightness")->setInt);
    // A row without callbacks stays an ordinary container.
    EXPECT_EQ(1, CO_writeValue("CV_Contrast", "7"));
    ASSERT_NE(nullptr, CO_find("CV_Contrast"));
    EXPECT_STREQ("7", CO_find("CV_Contrast")->value);
    SV_testReset();
}

TEST_F(RtTest, ExitRequestEndsTheLoopAndAsksTheShellToClose)
{
    // Static, so that the hook below can be a lambda without captures; only such a lambda converts
    // to a plain function pointer.
    static std::atomic<int> closed{0};
    closed = 0;
    WIN_ShellHooks hooks{};
    hooks.closeMainFrame = [] { closed = 1; };
    WIN_setShellHooks(&hooks);
    // With 0 the very first run blocks, so the exit request meets a run that is waiting.
    record_->runsBeforeBlocking = 0;
    ASSERT_EQ(1, RT_startEngine(""));
    ASSERT_TRUE(waitFor([this] { return record_->runs.load() == 1; }));
    RT_requestExit();
    EXPECT_EQ(1, RT_isExitRequested());
    // The thread has to end on the exit request alone; the stop is called only afterwards.
    ASSERT_TRUE(waitFor([] { return RT_isThreadFinished() == 1; }));
    // The close request is queued for the GUI thread and runs there.
    ASSERT_TRUE(waitFor([] {
        // The test thread plays the GUI thread here. Without this call the queued close request
        // would never be delivered.
        QCoreApplication::processEvents();
        return closed.load() == 1;
    }));
    EXPECT_EQ(1, RT_stopEngine());
    // The hooks are a local of this test, so they are taken out before it returns.
    WIN_setShellHooks(nullptr);
}

} // namespace
