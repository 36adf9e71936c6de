/*
 * Brings the engine's process-wide state to a known start before a test and back again after it.
 * Most of the work is calls to the layers' own reset functions; the object table, the view and a
 * few settings are written field by field. The page set-up runs the engine set-up first and builds
 * on it, while the load set-up has its own list of resets and ends by marking the engine as
 * running. No state is held here, so a fixture pairs a set-up with the matching tear-down.
 */
#include "tests/support/engine_env.h"

#include "comm/html.h"
#include "comm/srvr.h"
#include "engine/input/evq.h"
#include "engine/objects/ob.h"
#include "engine/teq/teqif.h"
#include "engine/values/co.h"
#include "engine/view/load.h"
#include "engine/view/vm.h"
#include "graphics/gw.h"
#include "platform/window.h"
#include "runtime/cfg_keys.h"
#include "runtime/cp.h"
#include "runtime/err.h"
#include "runtime/fs.h"
#include "runtime/log.h"
#include "runtime/mem.h"
#include "runtime/ramdisk.h"

#include <cstring>

void EE_resetObjectTable()
{
    ObjectTable* t = OB_table();
    // This just overwrites bytes: whatever the entries point to is not released. The count goes to
    // 0 together with them, and the ids below take -1 for none.
    std::memset(t->objects, 0, sizeof t->objects);
    t->count = 0;
    t->firstPageObject = 0;
    t->frgndElements = 0;
    t->backgroundCount = 0;
    t->focusId = -1;
    t->currentId = -1;
    t->modalId = -1;
    t->modalLayer = 0;
    t->savedFocusId = -1;
    t->overflowCount = 0;
    t->lastObjectMark = 0;
}

void EE_setUpEngine()
{
    CFG_setDefaults();
    MU_testDropArenas();
    MU_clearHeap1();
    MU_clearHeap2();
    RA_testReset();
    RA_init();
    FS_testReset();
    ERR_testReset();
    CO_resetAll();
}

void EE_setUpPage()
{
    EE_setUpEngine();
    PW_withdrawSurface();
    GW_testReset();
    EE_resetObjectTable();
    ViewState* v = VM_view();
    v->displayFactorX = 1.0f;
    v->displayFactorY = 1.0f;
    v->currentScaleFactor = 1.0f;
    v->dialogKind = 0;
    TeqIF_setPainterLoader(nullptr);
    TeqIF_state()->loadMode = TEQIF_LOAD_PAGE;
    TeqIF_state()->teqPath = "page.teq";
}

void EE_tearDownPage()
{
    EE_resetObjectTable();
    GW_testReset();
    ERR_testReset();
    CO_resetAll();
    TeqIF_state()->teqPath = nullptr;
    CFG_setDefaults();
    MU_testDropArenas();
}

void EE_setUpLoad()
{
    SRVR_testReset();
    FS_testReset();
    RA_testReset();
    ERR_testReset();
    HTML_testReset();
    CO_testReset();
    VM_loadTestReset();
    PW_withdrawSurface();
    GW_testReset();
    SRVR_Init(); // the server-file back end of the stream layer
    ViewState* v = VM_view();
    v->pageRequest = 0;
    v->pageRequestPending = 0;
    v->dialogKind = 0;
    v->dialogRequest = 0;
    v->dialogName[0] = '\0';
    v->DLG_nObjects = 0;
    v->abortRun = 0;
    v->pageSizeFixed = 0;
    v->messageScreen = 0;
    VM_clearAll();
    VM_setRunning(1);
    VM_setMayRun(1);
}

void EE_tearDownLoad()
{
    VM_setRunning(0);
    VM_setMayRun(0);
    VM_clearAll();
    SRVR_testReset();
    FS_testReset();
    ERR_testReset();
    VM_loadTestReset();
}

std::ostream& operator<<(std::ostream& os, const EE_Key& k)
{
    return os << "{\"" << k.name << "\", " << k.code << ", " << k.value << "}";
}

std::vector<EE_Key> EE_drainKeys()
{
    std::vector<EE_Key> out;
    for (;;) {
        const char* name = nullptr;
        int32_t value = 0;
        int32_t code = EVQ_popKey(&name, &value);
        // A negative code ends the loop, so an entry with code 0, a named key, is still collected.
        if (code < 0)
            break;
        // A null name becomes "", because building a std::string from a null pointer is undefined.
        // Character keys can then be compared with an expected EE_Key like the others.
        out.push_back({name ? name : "", code, value});
    }
    return out;
}

void EE_setUpClient(int32_t connectMs, int32_t ioMs)
{
    g_cfg.debug_level = 0;
    g_cfg.keep_alive = 1;
    g_cfg.http_version = 1;
    g_cfg.cookie[0] = '\0';
    g_cfg.soc_contimeo_ms = connectMs;
    g_cfg.soc_rcvtimeo_ms = ioMs;
    g_cfg.soc_sndtimeo_ms = ioMs;
    LOG_setEnabled(0);
    CP_initCp1252Table();
}
