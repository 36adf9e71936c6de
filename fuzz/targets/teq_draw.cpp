// The TEQ page reader and every painter: the first byte picks the load mode (page, background,
// overlay, dialog) and the display factors; the page is parsed and each object drawn in full and
// updated on a memory bitmap of the page's size (at most 1024 x 1024).
#include "fuzz/support/fuzz_support.h"
#include "fuzz/support/fuzz_teq.h"

#include "engine/objects/ob.h"
#include "engine/teq/teqif.h"
#include "engine/view/vm.h"
#include "graphics/gw.h"
#include "runtime/cfg_keys.h"

#include <algorithm>

namespace {
const uint8_t kModes[] = {TEQIF_LOAD_PAGE, TEQIF_LOAD_BACKGROUND, TEQIF_LOAD_OVERLAY, TEQIF_LOAD_DIALOG};
const float kFactors[][2] = {{1.0f, 1.0f}, {0.5f, 0.5f}, {2.0f, 2.0f}, {1.37f, 0.73f}, {0.1f, 3.0f}};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536)
        return 0;
    FZ_reset();
    FZ_Input in{data, size};
    const uint8_t pick = in.byte();
    const uint8_t mode = kModes[pick % 4];
    ViewState* v = VM_view();
    v->displayFactorX = kFactors[(pick >> 2) % 5][0];
    v->displayFactorY = kFactors[(pick >> 2) % 5][1];
    if (mode == TEQIF_LOAD_DIALOG)
        v->dialogKind = pick & 0x80 ? TEQIF_DIALOG_KEYPAD : 1;
    FZ_parseTeq(in.data, in.size, mode);

    GraphicsState* g = GW_state();
    g_cfg.set_width = std::clamp(g->pageWidth, 1, 1024);
    g_cfg.set_height = std::clamp(g->pageHeight, 1, 1024);
    GW_BeginRedraw();
    if (!g->memDc)
        return 0;
    for (int32_t event : {OB_EVENT_DRAW, OB_EVENT_UPDATE})
        for (int32_t id = 0; id < OB_table()->count; id++)
            OB_Notify(id, event, 0, nullptr);
    return 0;
}

// Every page seed in each load mode and with unscaled and scaled display factors.
FZ_SEEDS
{
    // page, background, overlay, dialog, keypad dialog; factors 2.0, 1.37 x 0.73 and 0.1 x 3.0
    for (int pick : {0, 1, 2, 3, 0x83, 2 << 2, 3 << 2 | 3, 4 << 2})
        FZ_writeTeqSeeds(pick);
}
