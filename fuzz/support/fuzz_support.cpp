// Set-up shared by the fuzz targets.
#include "fuzz/support/fuzz_support.h"

#include "comm/cmyhttp.h"
#include "comm/html.h"
#include "comm/sock.h"
#include "comm/srvr.h"
#include "engine/objects/ob.h"
#include "engine/teq/teqif.h"
#include "engine/values/co.h"
#include "engine/view/load.h"
#include "engine/view/url.h"
#include "engine/view/vm.h"
#include "graphics/gw.h"
#include "platform/os.h"
#include "platform/window.h"
#include "runtime/cfg_keys.h"
#include "runtime/cp.h"
#include "runtime/err.h"
#include "runtime/fs.h"
#include "runtime/lf.h"
#include "runtime/log.h"
#include "runtime/lr.h"
#include "runtime/mem.h"
#include "runtime/ramdisk.h"

#include <QApplication>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Gives each fuzz input the same starting state. FZ_reset builds the application and the private
// folder on its first call, then resets the clock, settings, heaps, modules, object table and view
// state on every call. FZ_dir and FZ_writeFile depend on s_dir, which is empty until then, so
// FZ_reset has to come first. FZ_fail turns a broken expectation into an abort.
QApplication* s_app;
std::string s_dir;

void removeDir()
{
    if (s_dir.empty())
        return;
    // The error code overload reports failure without throwing, which matters because this runs
    // during exit.
    std::error_code ignored;
    std::filesystem::remove_all(s_dir, ignored);
}

void makeApplication()
{
    // Must be set before the QApplication is constructed, as that is when Qt picks its platform
    // plugin.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Writing to a socket closed by its peer would otherwise end the process; now the write
    // returns an error.
    std::signal(SIGPIPE, SIG_IGN);
    // QApplication keeps referring to argc and argv, so they must outlive this function.
    static int argc = 1;
    static char name[] = "corvane-fuzz";
    static char* argv[] = {name, nullptr};
    s_app = new QApplication(argc, argv);
    // Comes after the constructor, because Qt on Unix sets the locale from the environment there.
    std::setlocale(LC_NUMERIC, "C");
    std::setlocale(LC_CTYPE, "C");

    char tmpl[] = "/tmp/corvane-fuzz-XXXXXX";
    if (!mkdtemp(tmpl)) {
        std::perror("corvane-fuzz: mkdtemp");
        std::abort();
    }
    s_dir = std::string(tmpl) + "/";
    // Registered only once the folder exists, so nothing is removed after a failed mkdtemp.
    std::atexit(removeDir);
}

void resetTable()
{
    ObjectTable* t = OB_table();
    std::memset(t->objects, 0, sizeof t->objects);
    t->count = 0;
    t->firstPageObject = 0;
    t->frgndElements = 0;
    t->backgroundCount = 0;
    // -1 stands for no object, since 0 is a valid id.
    t->focusId = -1;
    t->currentId = -1;
    t->modalId = -1;
    t->modalLayer = 0;
}

} // namespace

void FZ_reset()
{
    if (!s_app)
        makeApplication();
    POS_setTestClock(1, 1000000);
    // The defaults come first because the lines below override some of them.
    CFG_setDefaults();
    g_cfg.debug_level = 0;
    g_cfg.config_page[0] = '\0';
    g_cfg.prompt_url = 0;
    g_cfg.teq_cache = 0;
    g_cfg.mem_heap1_kb = g_cfg.mem_heap2_kb = g_cfg.mem_heap3_kb = g_cfg.mem_heap4_kb = 512;
    g_cfg.mem_lrheap_kb = 256;
    g_cfg.mem_ramdisk_kb = 128; // room for the largest input (64 KiB) and what it writes
    LF_setAppDir(s_dir.c_str());
    LF_setLocalBaseDir(s_dir.c_str());
    LOG_testReset();
    LOG_setEnabled(0);
    LOG_setVerbose(0);
    ERR_testReset();
    // The arenas are made once (their sizes never change here) and emptied for every input.
    MU_clearHeap1();
    MU_unpinHeap1();
    MU_clearHeap2();
    MU_clearHeap3();
    MU_clearHeap4();
    MU_clearUtilHeap();
    LR_resetHeap();
    SRVR_testReset();
    CMyHttp_testReset();
    FS_testReset();
    RA_testReset();
    RA_init();
    HTML_testReset();
    CO_testReset();
    VM_loadTestReset();
    VM_urlTestReset();
    PW_withdrawSurface();
    GW_testReset();
    resetTable();
    SOCK_setTimeouts(1000, 1000, 1000);
    CP_initCp1252Table();
    ViewState* v = VM_view();
    // Set directly, since VM_resetSettings, which derives these factors from the settings, is not
    // called here.
    v->displayFactorX = 1.0f;
    v->displayFactorY = 1.0f;
    v->currentScaleFactor = 1.0f;
    v->dialogKind = 0;
    v->pageRequest = 0;
    v->pageRequestPending = 0;
    v->abortRun = 0;
    TeqIF_setPainterLoader(nullptr);
    TeqIF_state()->loadMode = TEQIF_LOAD_PAGE;
    TeqIF_state()->teqPath = "fuzz.teq";
    TeqIF_state()->editorVersion = 105;
    TeqIF_state()->teq_errno = 0;
}

const char* FZ_dir() { return s_dir.c_str(); }

std::string FZ_writeFile(const char* name, const uint8_t* data, size_t size)
{
    std::string path = s_dir + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return out ? path : std::string();
}

std::string FZ_readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void FZ_fail(const char* what, const std::string& detail)
{
    std::fprintf(stderr, "FINDING: %s\n%s\n", what, detail.c_str());
    std::fflush(stderr);
    std::abort();
}
