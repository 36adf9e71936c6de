// A focus link drawn on a page: a line with a "1,right" rule between two rectangles, from the page
// writer through the page loader. The line becomes a link, is never drawn and never takes input.
#include "engine/input/evq.h"
#include "engine/input/focusnav.h"
#include "engine/input/mh.h"

#include "engine/objects/ob.h"
#include "engine/teq/teqif.h"
#include "engine/values/co.h"
#include "engine/view/vm.h"
#include "graphics/gw.h"
#include "platform/gdi.h"
#include "platform/window.h"
#include "runtime/cfg_keys.h"
#include "runtime/err.h"
#include "runtime/fs.h"
#include "runtime/mem.h"
#include "runtime/ramdisk.h"
#include "tests/support/engine_env.h"
#include "tests/support/teq_ramdisk.h"
#include "tests/support/teq_writer.h"
#include "tests/support/teq_writer_painters.h"
#include "tests/support/teq_writer_records.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cstring>

namespace {

// The rectangles take the focus (they stand in for buttons).
int16_t focusableNotify(int16_t id, int16_t event, int32_t, void*)
{
    if (event == OB_EVENT_ACCEPTS)
        return 1;
    if (event == OB_EVENT_TAB_ORDER)
        return id;
    return static_cast<int16_t>(OB_DefaultNotify(id, event));
}

class FocusLinkPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EE_setUpPage();
        MH_testReset();
    }
    void TearDown() override
    {
        MH_testReset();
        EE_tearDownPage();
    }
};

TEST_F(FocusLinkPageTest, ALinkLineRunsFromItsRightEndToItsLeftEndAndIsNeverDrawn)
{
    TW_Buffer page = TW_newPage(105);
    TW_pageSize(page, 200, 100);
    TW_backgroundColor(page, TW_Rgb{255, 255, 255});
    TW_fillColor(page, TW_Rgb{255, 0, 0});
    TW_lineColor(page, TW_Rgb{0, 0, 255});
    TW_rectangle(page, TW_makePainterHeader(TW_CLASS_XRECTANGLE, 10, 40, 20, 20), TW_PainterRecord{});  // 0, left
    TW_rectangle(page, TW_makePainterHeader(TW_CLASS_XRECTANGLE, 170, 40, 20, 20), TW_PainterRecord{}); // 1, right
    TW_PainterRecord link;
    link.repaints.push_back(TW_makeRepaint(47, TW_makeTextParam(0, TW_KIND_STRING, "1,right")));
    TW_lineFromTo(page, {20, 50}, {180, 50}, link);
    TW_PainterRecord plain;
    plain.repaints.push_back(TW_makeRepaint(47, TW_makeTextParam(0, TW_KIND_STRING, "x")));
    TW_lineFromTo(page, {20, 90}, {180, 90}, plain); // stays a line
    TW_end(page);
    ASSERT_TRUE(TW_ok(page)) << page.fault;
    const int32_t stream = TW_openFromRamDisk("page.teq", page.bytes.data(), page.bytes.size());
    ASSERT_GE(stream, 0);
    ASSERT_EQ(0, TeqIF_parse(stream)) << ERR_pendingText();
    FS_close(stream);

    ASSERT_EQ(3, OB_table()->count); // two rectangles and the plain line
    EXPECT_EQ(1, MH_focusLinkCount());
    GW_BeginRedraw();
    for (int32_t id = 0; id < OB_table()->count; id++)
        OB_Notify(id, OB_EVENT_DRAW, 0, nullptr);
    const PG_Bitmap* bitmap = GW_state()->memBitmap;
    ASSERT_NE(nullptr, bitmap);
    const QImage* image = PG_bitmapImage(bitmap);
    ASSERT_NE(nullptr, image);
    EXPECT_EQ(0xFFFFFFu, image->pixel(100, 50) & 0xFFFFFFu) << "the link is not drawn";
    EXPECT_EQ(0x0000FFu, image->pixel(100, 90) & 0xFFFFFFu) << "the plain line is";

    OB_table()->objects[0]->notify = focusableNotify;
    OB_table()->objects[1]->notify = focusableNotify;
    EXPECT_EQ(-1, OB_HitTest(100, 50));
    MH_setFocus(1, 1);
    EVQ_pushKey("RIGHT", 3, 0);
    ASSERT_EQ(1, MH_processKey());
    EXPECT_EQ(0, OB_table()->focusId) << "RIGHT follows the link to its left end";
    // Only the exact direction follows the link; from the left end nothing leads further right by it.
    EVQ_pushKey("RIGHT", 3, 0);
    ASSERT_EQ(1, MH_processKey());
    EXPECT_EQ(1, OB_table()->focusId) << "by score";
}

} // namespace
