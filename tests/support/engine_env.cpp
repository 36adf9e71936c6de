#include "tests/support/engine_env.h"

#include "engine/objects/ob.h"
#include "engine/teq/teqif.h"
#include "engine/values/co.h"
#include "engine/view/vm.h"
#include "graphics/gw.h"
#include "platform/window.h"
#include "runtime/cfg_keys.h"
#include "runtime/err.h"
#include "runtime/fs.h"
#include "runtime/mem.h"
#include "runtime/ramdisk.h"

#include <cstring>

void EE_resetObjectTable()
{
    ObjectTable* t = OB_table();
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
