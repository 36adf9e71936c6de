// The dialog layer over a page: opening and closing with a recording painter (object count, heap
// mark, modal layer, focus, foreground count, the events), the failure paths and the built-in pages
// (each parses, the local override, the file-open dialog only while it is enabled).
#include "tests/support/engine_env.h"
#include "engine/input/mh.h"
#include "engine/values/kp.h"
#include "engine/dialogs/dlg.h"
#include "engine/dialogs/dlgpages.h"

#include "engine/objects/ob.h"
#include "engine/teq/teqif.h"
#include "engine/values/co.h"
#include "engine/view/load.h"
#include "engine/view/vm.h"
#include "graphics/gw.h"
#include "platform/window.h"
#include "runtime/cfg_keys.h"
#include "runtime/err.h"
#include "runtime/fs.h"
#include "runtime/lf.h"
#include "runtime/mem.h"
#include "runtime/ramdisk.h"
#include "tests/support/teq_ramdisk.h"
#include "tests/support/teq_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

std::vector<std::pair<int32_t, int32_t>> s_events; // (id, event) as the objects got them

// Records three kinds of event and drops the rest, so that a test can compare the whole list. It
// answers 1 when asked whether it accepts, and its own id to everything else.
int16_t recordingNotify(int16_t id, int16_t event, int32_t, void*)
{
    if (event == OB_EVENT_APP_FOCUS_GAINED || event == OB_EVENT_APP_FOCUS_LOST || event == OB_EVENT_UNLOAD)
        s_events.emplace_back(id, event);
    if (event == OB_EVENT_ACCEPTS)
        return 1;
    return id;
}

// Stands in for the painter factory: one tag byte per element, an object that records its events.
void recordingPainter(PageObject* pageTemplate, int32_t stream)
{
    // Takes the one byte that pageOf wrote for this element. Left unread, it would be taken for
    // the start of the next element.
    TeqIF_readByte(stream);
    int16_t id = -1;
    PageObject* object = OB_LoadObj(sizeof(PageObject), &id);
    if (object) {
        *object = *pageTemplate;
        // Set after the template is copied, because the copy overwrites the whole object, these
        // two fields included.
        object->id = id;
        object->notify = recordingNotify;
    }
}

std::vector<uint8_t> pageOf(int32_t objects)
{
    TW_Buffer page = TW_newPage(105);
    TW_pageSize(page, 320, 240);
    for (int32_t i = 0; i < objects; ++i)
        TW_painterBytes(page, {static_cast<uint8_t>(i)});
    TW_end(page);
    return page.bytes;
}

void resetTable()
{
    EE_resetObjectTable();
}

// The view state is global, so this runs before and after each test; a request left over would
// otherwise be opened by the next one.
void resetView()
{
    ViewState* v = VM_view();
    v->displayFactorX = 1.0f;
    v->displayFactorY = 1.0f;
    v->currentScaleFactor = 1.0f;
    v->dialogKind = 0;
    v->dialogRequest = 0;
    v->dialogName[0] = '\0';
    v->dialogHoldsValues = 0;
    v->DLG_nObjects = 0;
    v->messageBoxPending = 0;
}

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override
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
        PW_withdrawSurface();
        GW_testReset();
        VM_loadTestReset();
        MH_testReset();
        KP_testReset();
        resetTable();
        resetView();
        s_events.clear();
        TeqIF_state()->loadMode = TEQIF_LOAD_PAGE;
        // Replaces the real painters for the fixture's tests. TearDown passes null to bring the
        // built-in factory back.
        TeqIF_setPainterLoader(recordingPainter);
    }
    void TearDown() override
    {
        TeqIF_setPainterLoader(nullptr);
        TeqIF_state()->loadMode = TEQIF_LOAD_PAGE;
        // The table is emptied before the arenas are dropped, since its entries point into them.
        resetTable();
        resetView();
        ERR_testReset();
        CO_resetAll();
        VM_loadTestReset();
        CFG_setDefaults();
        MU_testDropArenas();
    }

    // A page of n objects loaded as the current page.
    void loadPage(int32_t n)
    {
        // VM_loadTeqFile returns 0 on success, unlike the store call above it, which returns 1. A
        // failed assertion leaves this helper alone, not the test that called it.
        std::vector<uint8_t> bytes = pageOf(n);
        ASSERT_EQ(1, TW_storeInRamDisk("page.teq", bytes.data(), bytes.size()));
        ASSERT_EQ(0, VM_loadTeqFile("page.teq", 0, 0));
        ASSERT_EQ(n, OB_table()->count);
    }
    // Only stores the file; its objects come into being when VM_openDialogView loads it.
    void storeDialog(const char* name, int32_t n)
    {
        std::vector<uint8_t> bytes = pageOf(n);
        ASSERT_EQ(1, TW_storeInRamDisk(name, bytes.data(), bytes.size()));
    }
    static int32_t countOf(int32_t event)
    {
        int32_t n = 0;
        for (const auto& e : s_events)
            n += e.second == event ? 1 : 0;
        return n;
    }
};

TEST_F(DialogTest, OpenAndCloseRestoreThePage)
{
    loadPage(3);
    ObjectTable* t = OB_table();
    // Gives the page a focused object, so that saving the focus on opening has something other
    // than -1 to show.
    t->focusId = 1;
    t->frgndElements = 0;
    const size_t heapBefore = MU_heapPosition();
    storeDialog("dlg.teq", 2);
    // Files the request and loads nothing yet; the objects appear with VM_openDialogView.
    ASSERT_EQ(1, VM_openNamedDialog("dlg.teq"));
    ViewState* v = VM_view();
    EXPECT_EQ(DLG_KIND_NAMED, v->dialogRequest);
    EXPECT_EQ(1, VM_isDialogPending());

    s_events.clear();
    ASSERT_EQ(1, VM_openDialogView());
    EXPECT_EQ(5, t->count);
    // Despite its name this is where the dialog starts: 3 page objects plus 2 dialog objects make
    // 5, so the dialog owns the ids 3 and 4. The foreground count holds the 2.
    EXPECT_EQ(3, v->DLG_nObjects);
    EXPECT_EQ(2, t->frgndElements);
    EXPECT_EQ(1, t->modalLayer);
    EXPECT_EQ(1, t->savedFocusId);
    // The request is used up by opening, while the kind stays set for as long as the dialog is
    // open.
    EXPECT_EQ(0, v->dialogRequest);
    EXPECT_EQ(DLG_KIND_NAMED, v->dialogKind);
    EXPECT_EQ(0, v->dialogLoading);
    EXPECT_EQ(1, v->wakeRequest.load());
    EXPECT_EQ((std::vector<std::pair<int32_t, int32_t>>{{3, 219}, {4, 219}}), s_events) << "only the dialog's objects";

    s_events.clear();
    VM_closeDialog();
    EXPECT_EQ(3, t->count);
    EXPECT_EQ(0, t->frgndElements);
    EXPECT_EQ(0, t->modalLayer);
    EXPECT_EQ(0, v->DLG_nObjects);
    EXPECT_EQ(0, v->dialogKind);
    EXPECT_EQ(0, VM_isDialogPending());
    EXPECT_STREQ("", v->dialogName);
    EXPECT_LE(MU_heapPosition(), heapBefore + 0) << "heap 1 back at the dialog's mark";
    EXPECT_EQ(2, countOf(OB_EVENT_APP_FOCUS_LOST));
    EXPECT_EQ(2, countOf(OB_EVENT_UNLOAD)) << "the dropped objects are told";
    for (const auto& e : s_events)
        EXPECT_GE(e.first, 3) << "the page's objects get nothing";
    EXPECT_EQ(-1, t->focusId) << "show_selection off";
}

TEST_F(DialogTest, ASecondDialogClosesTheFirstAndKeepsItsKind)
{
    loadPage(1);
    storeDialog("a.teq", 2);
    storeDialog("keypad.teq", 3);
    VM_openNamedDialog("a.teq");
    ASSERT_EQ(1, VM_openDialogView());
    // An empty name falls back to keypad.teq, which is why the second dialog was stored under that
    // name.
    VM_setKeyPadView("");
    EXPECT_STREQ("keypad.teq", VM_view()->dialogName) << "an empty keypad name";
    s_events.clear();
    ASSERT_EQ(1, VM_openDialogView());
    EXPECT_EQ(2, countOf(OB_EVENT_UNLOAD)) << "the first dialog was closed";
    // One page object and three of the keypad. Had the first dialog stayed, there would be six.
    EXPECT_EQ(4, OB_table()->count);
    EXPECT_EQ(1, VM_view()->DLG_nObjects);
    // The kind was set when the keypad was requested, so closing the first dialog on the way must
    // not wipe it.
    EXPECT_EQ(DLG_KIND_KEYPAD, VM_view()->dialogKind);
    EXPECT_EQ(3, OB_table()->frgndElements);
    VM_closeKeyPadView();
    EXPECT_EQ(1, OB_table()->count);
}

TEST_F(DialogTest, RequestsAndFailures)
{
    ViewState* v = VM_view();
    EXPECT_EQ(0, VM_openNamedDialog(""));
    VM_requestMessageBox();
    EXPECT_EQ(0, v->dialogRequest) << "no start page enabled the message box";
    VM_requestTextMessageBox(0x01);
    EXPECT_STREQ("CVox.teq", v->dialogName);
    EXPECT_EQ(DLG_KIND_TEXT_BOX, v->dialogKind);
    EXPECT_EQ(0, VM_isDialogPending()) << "without 0x80 the values go on";
    // 0x81 is the same request with the bit 0x80 added, and that bit makes the dialog count as
    // pending.
    VM_requestTextMessageBox(0x81);
    EXPECT_EQ(1, VM_isDialogPending());

    loadPage(2);
    const size_t heapBefore = MU_heapPosition();
    // The request itself is accepted; the missing file shows up when the dialog is opened.
    VM_openNamedDialog("missing.teq");
    // Set to values other than the reset state, so that a factor which loading changed and did not
    // restore would be noticed.
    v->displayFactorX = 0.5f;
    v->currentScaleFactor = 0.0f; // a fit mode: raised to 1 while loading, restored after
    EXPECT_EQ(0, VM_openDialogView());
    EXPECT_EQ(2, OB_table()->count);
    EXPECT_EQ(0, v->dialogKind);
    EXPECT_EQ(0, v->dialogRequest);
    EXPECT_STREQ("", v->dialogName);
    EXPECT_EQ(1, v->messageBoxPending) << "the message box instead";
    EXPECT_FLOAT_EQ(0.5f, v->displayFactorX);
    EXPECT_LE(MU_heapPosition(), heapBefore);

    // The message box itself failing: the pending messages go.
    v->messageBoxPending = 0;
    // Starts at "1" so that the "0" read at the end must come from the failure path.
    CO_setValue("CV_ERRORTYPE", "1");
    // Name, request and kind are set by hand, because VM_requestMessageBox does nothing while no
    // start page has enabled the box, as seen above.
    VM_setDialogName("nobox.teq");
    v->dialogRequest = DLG_KIND_MESSAGE_BOX;
    v->dialogKind = DLG_KIND_MESSAGE_BOX;
    EXPECT_EQ(0, VM_openDialogView());
    // Another failed dialog asks for the message box, but a failed message box must not ask for
    // itself, or it would be tried again and again.
    EXPECT_EQ(0, v->messageBoxPending);
    char text[CO_VALUE_SIZE];
    ASSERT_EQ(1, CO_readValue("CV_ERRORTYPE", text));
    EXPECT_STREQ("0", text);
}

TEST_F(DialogTest, EveryBuiltinPageParses)
{
    // The real painters are needed here, since the built-in pages hold real elements and not the
    // one-byte fillers.
    TeqIF_setPainterLoader(nullptr);
    ASSERT_GE(DLG_builtinFileCount, 7);
    const char* names[] = {"MsgBox.teq", "CVox.teq", "keypad.teq", "alphapad.teq", "CVFileOpenDlg.teq",
                           "CVAuthentDlg.teq", "CVLoginForm.teq"};
    for (const char* name : names) {
        const DLG_BuiltinFile* f = DLG_findBuiltinFile(name);
        ASSERT_NE(nullptr, f) << name;
        // Starts each page with an empty table and heap, so the object count checked below belongs
        // to this page alone.
        resetTable();
        MU_clearHeap1();
        // A global pointer to the entry's own name, set for the parse and cleared after the loop.
        TeqIF_state()->teqPath = f->name;
        const int32_t stream = TW_openFromRamDisk(f->name, f->bytes, f->size);
        ASSERT_GE(stream, 0) << name;
        EXPECT_EQ(0, TeqIF_parse(stream)) << name << ": " << ERR_pendingText();
        FS_close(stream);
        EXPECT_GT(OB_table()->count, 0) << name << ": at least the backdrop";
    }
    TeqIF_state()->teqPath = nullptr;
    EXPECT_EQ(nullptr, DLG_findBuiltinFile("other.teq"));
}

TEST_F(DialogTest, BuiltinPagesWrittenOnDemandAndOverriddenByLocalFiles)
{
    EXPECT_EQ(0, DLG_writeBuiltinPage("other.teq"));
    EXPECT_EQ(1, DLG_writeBuiltinPage("keypad.teq"));
    const DLG_BuiltinFile* keypad = DLG_findBuiltinFile("keypad.teq");
    int h = RA_open("keypad.teq", "rb");
    ASSERT_GE(h, 0);
    EXPECT_EQ(static_cast<int32_t>(keypad->size), RA_getSize(h));
    RA_close(h);
    // The stream layer asks for a missing page.
    RA_fileDelete("CVox.teq");
    // The file was deleted just before, so opening it can succeed only if the stream layer has the
    // page written again.
    int32_t s = FS_open("CVox.teq", "rb");
    EXPECT_GE(s, 0);
    if (s >= 0)
        FS_close(s);

    g_cfg.built_in_dialog = 0;
    EXPECT_EQ(0, DLG_writeBuiltinPage("CVFileOpenDlg.teq"));
    // The refusal must also leave no file behind, so the RAM disk is asked directly.
    EXPECT_LT(RA_open("CVFileOpenDlg.teq", "rb"), 0);
    g_cfg.built_in_dialog = 1;
    EXPECT_EQ(1, DLG_writeBuiltinPage("CVFileOpenDlg.teq"));
    // Writes the page for the kind and returns its name; a kind that is not a login, such as the
    // keypad, gives null.
    EXPECT_STREQ("CVAuthentDlg.teq", DLG_writeLoginPage(DLG_KIND_AUTHENTICATION));
    EXPECT_STREQ("CVLoginForm.teq", DLG_writeLoginPage(DLG_KIND_LOGIN_FORM));
    EXPECT_EQ(nullptr, DLG_writeLoginPage(DLG_KIND_KEYPAD));

    namespace fs = std::filesystem;
    // The process id keeps test runs at the same time out of each other's directory.
    const fs::path dir = fs::temp_directory_path() / ("corvane_dlg_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    {
        // The temporary stream is closed at the end of the statement, so the five bytes are on
        // disk before the page is looked for.
        std::ofstream(dir / "MsgBox.teq", std::ios::binary) << "local";
    }
    const std::string before = LF_appDir();
    LF_setAppDir(dir.string().c_str());
    EXPECT_EQ(1, DLG_writeBuiltinPage("MsgBox.teq"));
    LF_setAppDir(before.empty() ? "./" : before.c_str());
    // Removed before the RAM disk is read, which shows that the local file was copied there and is
    // not read from disk later.
    fs::remove_all(dir);
    h = RA_open("MsgBox.teq", "rb");
    ASSERT_GE(h, 0);
    // Zeroed and longer than the five bytes read, so the text is terminated for the comparison.
    char bytes[8] = {};
    EXPECT_EQ(5, RA_read(h, bytes, sizeof bytes));
    RA_close(h);
    EXPECT_STREQ("local", bytes);
}

} // namespace
