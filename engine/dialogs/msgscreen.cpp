// Full-page message screens (VM_).
#include "engine/dialogs/msgscreen.h"

#include "engine/objects/ob.h"
#include "engine/view/vm.h"
#include "graphics/draw.h"
#include "graphics/font.h"
#include "graphics/gw.h"
#include "platform/os.h"
#include "runtime/str.h"

namespace {

// The dialog name that marks the screen as taken while a message screen is up.
const char kMessageDialogName[] = "dummy.teq";

} // namespace

void VM_showMessagePage(VM_MessageDrawFn draw, const char* text, const char* argument)
{
    ViewState* v = VM_view();
    OB_table()->focusId = -1;
    v->messageScreen = 1;
    STR_copyMax(kMessageDialogName, sizeof v->dialogName, v->dialogName);
    if (!v->pageSizeFixed) {
        GraphicsState* g = GW_state();
        int32_t w = g->pageWidth < VM_MESSAGE_MIN_WIDTH ? VM_MESSAGE_MIN_WIDTH : g->pageWidth;
        int32_t h = g->pageHeight < VM_MESSAGE_MIN_HEIGHT ? VM_MESSAGE_MIN_HEIGHT : g->pageHeight;
        DRAW_setScreenSize(w, h); // invalidates the window when the size changes
    }
    for (int i = 0; i < VM_MESSAGE_REPEATS; ++i) {
        if (draw)
            draw(text ? text : "", argument ? argument : "");
        POS_sleep(VM_MESSAGE_STEP_MS);
        // A stop of the engine does not wait out the screen (the window waits for the engine).
        if (!VM_isRunning())
            break;
    }
    v->messageScreen = 0;
    v->dialogName[0] = '\0';
}

void VM_drawMessageScreen(const char* text1, const char* text2)
{
    ViewState* v = VM_view();
    v->fullRedraw = 0;
    STR_copyMax(kMessageDialogName, sizeof v->dialogName, v->dialogName);
    GW_BeginRedraw();
    DRAW_setBackground(0xFFFFFF); // invalidates when it was not white and no bg_color is set
    DRAW_clearScreen();
    DRAW_selectFont(nullptr);
    const GraphicsState* g = GW_state();
    const int32_t line = g->currentFont ? g->currentFont->size + 3 : 13;
    const int32_t width = g->pageWidth < VM_MESSAGE_MIN_WIDTH ? VM_MESSAGE_MIN_WIDTH : g->pageWidth;
    const uint32_t centred = 5; // centred both ways
    DRAW_textInBox(VM_MESSAGE_TITLE_COLOR, text1 ? text1 : "", 0, line, width, line, centred);
    DRAW_textInBox(0x000000, text2 ? text2 : "", 0, 3 * line, width, line, centred);
    GW_EndRedraw();
}
