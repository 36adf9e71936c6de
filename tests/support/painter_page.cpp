// Painter page fixture.
#include "tests/support/painter_page.h"

#include "engine/input/mh.h"
#include "engine/objects/ob.h"
#include "engine/painters/mp.h"
#include "engine/painters/textfield.h"
#include "engine/teq/teqif.h"
#include "engine/values/co.h"
#include "engine/view/vm.h"
#include "graphics/gw.h"
#include "platform/gdi.h"
#include "platform/window.h"
#include "runtime/cfg_file.h"
#include "runtime/cfg_keys.h"
#include "runtime/err.h"
#include "runtime/fs.h"
#include "runtime/mem.h"
#include "runtime/ramdisk.h"
#include "shell/win.h"
#include "tests/support/engine_env.h"
#include "tests/support/teq_ramdisk.h"

#include <cstring>

namespace {

// What the painters keep beyond the engine environment: the profile, the pointer and key state, the
// edit state and mailbox, the view handler and the action executor.
void resetPainterState()
{
    // Assigning a fresh block clears the whole profile, including fields a test never touched.
    g_profile = ProfileBlock{};
    MH_testReset();
    TextFieldP_testReset();
    WIN_resetEditMailbox();
    WIN_setViewMessageHandler(nullptr);
    MP_setActionExecutor(nullptr);
    VM_view()->redrawRequest = 0;
}

} // namespace

void PainterPageTest::SetUp()
{
    // The environment comes up before the painter state is reset; TearDown resets that state again
    // while the environment still stands.
    EE_setUpPage();
    ERR_setMessageBoxAvailable(1);
    resetPainterState();
}

void PainterPageTest::TearDown()
{
    OB_UnloadPage();
    resetPainterState();
    EE_tearDownPage();
}

TW_Buffer PainterPageTest::newPage()
{
    // The results of the setters are not looked at here: a refused call leaves a fault in the
    // buffer, and show checks for it.
    TW_Buffer page = TW_newPage(105);
    TW_pageSize(page, 200, 200);
    TW_backgroundColor(page, TW_Rgb{255, 255, 255});
    TW_fillColor(page, TW_Rgb{255, 0, 0});
    TW_lineColor(page, TW_Rgb{0, 0, 255});
    return page;
}

bool PainterPageTest::show(TW_Buffer& page)
{
    // The end element is added here, so a test hands over a page without one. TW_ok follows it and
    // thereby also catches a refusal in an earlier writer call.
    TW_end(page);
    if (!TW_ok(page))
        return false;
    const int32_t stream = TW_openFromRamDisk("page.teq", page.bytes.data(), page.bytes.size());
    if (stream < 0)
        return false;
    // Parsing returns 0 on success. The stream is closed before the result is tested, so a failed
    // parse does not leave it open.
    const int rc = TeqIF_parse(stream);
    FS_close(stream);
    if (rc != 0)
        return false;
    GW_BeginRedraw();
    // Drawing needs the memory bitmap, and so do pixel and paint, which use the same memDc; they
    // belong after a successful show.
    if (!GW_state()->memDc)
        return false;
    notifyAll(OB_EVENT_DRAW);
    return true;
}

void PainterPageTest::notifyAll(int32_t event)
{
    // The count is read again on each pass, so objects added while an event is handled are
    // notified too.
    for (int32_t id = 0; id < OB_table()->count; id++)
        OB_Notify(id, event, 0, nullptr);
}

int32_t PainterPageTest::pixel(int32_t x, int32_t y)
{
    return PG_getPixel(GW_state()->memDc, x, y);
}

void PainterPageTest::paint(int32_t x, int32_t y, int32_t colour)
{
    PG_setPixel(GW_state()->memDc, x, y, colour);
}

int32_t PainterPageTest::count(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t colour)
{
    int32_t n = 0;
    // Both bounds are inclusive: corners (0, 0) and (9, 9) cover 100 pixels. A rectangle with
    // swapped corners gives 0.
    for (int32_t y = y0; y <= y1; y++)
        for (int32_t x = x0; x <= x1; x++)
            n += pixel(x, y) == colour;
    return n;
}

TW_Repaint TW_literalRule(int32_t code, const char* value)
{
    return TW_makeRepaint(code, TW_makeTextParam(0, TW_KIND_STRING, value));
}

TW_Repaint TW_containerRule(int32_t code, const char* name)
{
    return TW_makeRepaint(code, TW_makeTextParam(0, TW_KIND_CO, name));
}

TW_Action TW_writeContainerAction(int32_t trigger, const char* container, const char* value)
{
    return TW_makeAction(trigger, 2, TW_makeTextParam(0, TW_KIND_CO, container),
                         TW_makeTextParam(0, TW_KIND_STRING, value));
}
