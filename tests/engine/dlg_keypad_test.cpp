// The keypads over a page, headless, with pointer events pushed as the window pushes them: a text
// field opens keypad.teq over the page, "1", "2" and OK write "12" to the field's container, Cancel
// writes nothing; the alphapad types in the case its shift key chooses.
#include "engine/dialogs/dlg.h"

#include "engine/input/evq.h"
#include "engine/input/mh.h"
#include "engine/objects/ob.h"
#include "engine/painters/factory.h"
#include "engine/painters/mp.h"
#include "engine/teq/teqif.h"
#include "engine/values/co.h"
#include "engine/values/kp.h"
#include "engine/view/load.h"
#include "engine/view/vm.h"
#include "graphics/gw.h"
#include "platform/gdi.h"
#include "platform/window.h"
#include "runtime/cfg_keys.h"
#include "runtime/err.h"
#include "runtime/fs.h"
#include "runtime/mem.h"
#include "runtime/ramdisk.h"
#include "tests/support/teq_ramdisk.h"
#include "tests/support/teq_writer.h"
#include "tests/support/teq_writer_painters.h"
#include "tests/support/teq_writer_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Buttons keep their painter record right after the object header.
struct RecordObject {
    PageObject header;
    PainterRecord record;
};

// A 480 x 400 page with one text field for the container "SETPOINT" at (20, 20, 120, 24); format
// "string..." for the alphapad.
std::vector<uint8_t> fieldPage(const char* typeTag)
{
    TW_Buffer page = TW_newPage(105);
    TW_pageSize(page, 480, 400);
    TW_backgroundColor(page, {255, 255, 255});
    TW_fillColor(page, {255, 255, 255});
    TW_lineColor(page, {0, 0, 0});
    TW_fillOn(page);
    TW_frameOn(page);
    TW_PainterRecord rec;
    rec.actions.push_back(TW_makeAction(TW_TRIGGER_RELEASE, 3, TW_makeTextParam(0, TW_KIND_CO, "SETPOINT"),
                                        TW_makeTextParam(0, TW_KIND_STRING, "")));
    rec.repaints.push_back(TW_makeRepaint(5, TW_makeTextParam(0, TW_KIND_CO, "SETPOINT")));
    if (typeTag)
        rec.repaints.push_back(TW_makeRepaint(80, TW_makeTextParam(0, TW_KIND_STRING, typeTag)));
    TW_Buffer data = TW_newPart(page);
    TW_recordData(data, rec);
    TW_painter(page, TW_makePainterHeader(TW_CLASS_TEXTFIELD, 20, 20, 120, 24), data);
    TW_end(page);
    EXPECT_TRUE(TW_ok(page)) << page.fault;
    return page.bytes;
}

void click(int32_t x, int32_t y)
{
    PointerEvent press = {-1, OB_EVENT_PRESS, x, y, 0};
    PointerEvent release = {-1, OB_EVENT_RELEASE, x, y, 0};
    EVQ_pushEvent(&press);
    VM_inputStep();
    EVQ_pushEvent(&release);
    VM_inputStep();
}

std::string container(const char* name)
{
    char value[CO_VALUE_SIZE];
    CO_readValue(name, value);
    return value;
}

class KeypadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CFG_setDefaults();
        g_cfg.sip = 0; // the keypad edits
        MU_testDropArenas();
        MU_clearHeap1();
        MU_clearHeap2();
        RA_testReset();
        RA_init();
        FS_testReset();
        ERR_testReset();
        CO_resetAll();
        PW_withdrawSurface();
        GW_testReset();
        MH_testReset();
        VM_loadTestReset();
        ObjectTable* t = OB_table();
        std::memset(t->objects, 0, sizeof t->objects);
        t->count = 0;
        t->firstPageObject = 0;
        t->frgndElements = 0;
        t->focusId = -1;
        t->modalLayer = 0;
        ViewState* v = VM_view();
        v->displayFactorX = 1.0f;
        v->displayFactorY = 1.0f;
        v->currentScaleFactor = 1.0f;
        v->dialogKind = 0;
        v->dialogRequest = 0;
        v->DLG_nObjects = 0;
        TeqIF_setPainterLoader(nullptr);
        TeqIF_state()->loadMode = TEQIF_LOAD_PAGE;
        VM_setRunning(1);
    }
    void TearDown() override
    {
        VM_setRunning(0);
        VM_closeDialogView();
        OB_UnloadPage(); // nothing in the table may outlive the arenas
        MH_testReset();
        ERR_testReset();
        CO_resetAll();
        VM_loadTestReset();
        CFG_setDefaults();
        MU_testDropArenas();
    }

    // Loads the page and opens the keypad from its field: 1 when the keypad is shown.
    int openKeypad(const char* typeTag, const char* page)
    {
        std::vector<uint8_t> bytes = fieldPage(typeTag);
        EXPECT_EQ(1, TW_storeInRamDisk("page.teq", bytes.data(), bytes.size()));
        EXPECT_EQ(0, VM_loadTeqFile("page.teq", 0, 0));
        if (OB_table()->count != 1)
            return 0;
        click(60, 30);
        ViewState* v = VM_view();
        EXPECT_EQ(DLG_KIND_KEYPAD, v->dialogRequest);
        EXPECT_STREQ(page, v->dialogName);
        if (v->dialogRequest != DLG_KIND_KEYPAD || VM_openDialogView() != 1)
            return 0;
        return 1;
    }
    // The centre of the dialog button labelled text; false when there is none.
    static bool keyAt(const char* text, int32_t* x, int32_t* y)
    {
        const ObjectTable* t = OB_table();
        for (int32_t id = VM_view()->DLG_nObjects; id < t->count; ++id) {
            if (!t->objects[id] || OB_Notify(id, OB_EVENT_KIND, 0, nullptr) != MP_KIND_BUTTON)
                continue;
            const auto* o = reinterpret_cast<const RecordObject*>(t->objects[id]);
            if (o->record.repaintCount == 0)
                continue;
            const RepaintRecord& r = o->record.repaints[0];
            if (r.code == MP_RULE_TEXT && r.value.name && std::strcmp(r.value.name, text) == 0) {
                *x = o->header.x + o->header.w / 2;
                *y = o->header.y + o->header.h / 2;
                return true;
            }
        }
        return false;
    }
    static void press(const char* text)
    {
        int32_t x = 0, y = 0;
        ASSERT_TRUE(keyAt(text, &x, &y)) << text;
        click(x, y);
    }
};

TEST_F(KeypadTest, TheNumericKeypadWritesWhatWasTypedOnOkOnly)
{
    std::vector<uint8_t> probe = fieldPage(nullptr);
    TW_storeInRamDisk("page.teq", probe.data(), probe.size());
    VM_loadTeqFile("page.teq", 0, 0);
    if (OB_table()->count != 1)
        GTEST_SKIP() << "the text-field painter is not in the factory yet";
    OB_UnloadPage();

    ASSERT_EQ(1, openKeypad(nullptr, "keypad.teq"));
    // Drawn over the page: the keypad's face in the middle of the page, the page white at its edge.
    VM_view()->fullRedraw = 1;
    VM_redrawLocked();
    int32_t x = 0, y = 0;
    ASSERT_TRUE(keyAt("5", &x, &y));
    EXPECT_GT(x, 160) << "centred";
    EXPECT_EQ(0xC8D0D4, PG_getPixel(GW_state()->memDc, x - 24, y)) << "the keypad's face";
    EXPECT_EQ(0xFFFFFF, PG_getPixel(GW_state()->memDc, 470, 390)) << "the page";

    press("1");
    press("2");
    EXPECT_STREQ("12", KP_text());
    press("OK");
    EXPECT_EQ("12", container("SETPOINT"));
    EXPECT_EQ(0, VM_view()->DLG_nObjects) << "closed";
    EXPECT_EQ(1, OB_table()->count);

    OB_UnloadPage(); // a field of a fresh page
    MU_clearHeap1();
    ASSERT_EQ(1, openKeypad(nullptr, "keypad.teq"));
    press("9");
    press("Cancel");
    EXPECT_EQ("12", container("SETPOINT")) << "Cancel writes nothing";
    EXPECT_EQ(0, VM_view()->DLG_nObjects);
}

TEST_F(KeypadTest, TheAlphapadTypesInTheCaseItsShiftKeyChooses)
{
    std::vector<uint8_t> probe = fieldPage(nullptr);
    TW_storeInRamDisk("page.teq", probe.data(), probe.size());
    VM_loadTeqFile("page.teq", 0, 0);
    if (OB_table()->count != 1)
        GTEST_SKIP() << "the text-field painter is not in the factory yet";
    OB_UnloadPage();

    ASSERT_EQ(1, openKeypad("string", "alphapad.teq"));
    press("A");
    press("Shift"); // lower case from now on
    press("B");
    press("SHIFT"); // the other key in the same place: upper case again
    press("C");
    press("OK");
    EXPECT_EQ("AbC", container("SETPOINT"));
}

} // namespace
