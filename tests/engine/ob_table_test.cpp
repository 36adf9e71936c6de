// The object table: creation and dropping, event dispatch and the default handling, tab order and
// focus, hit test, the modal layer and the placement of dialog objects.
#include "engine/objects/ob.h"

#include "engine/teq/teqif.h"
#include "engine/view/vm.h"
#include "graphics/gw.h"
#include "platform/gdi.h"
#include "runtime/cfg_keys.h"
#include "runtime/err.h"
#include "runtime/mem.h"
#include "tests/support/engine_env.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// A test painter: the header and the answers it gives to the queries.
struct FakeObject {
    // Must stay the first member: the table holds PageObject pointers, and the tests cast them to
    // FakeObject and back.
    PageObject header;
    int32_t tabOrder;   // answer to 208
    int32_t accepts;    // answer to 223
    int32_t modalHit;   // answer to 239
    int32_t tag;        // identity that survives renumbering
    OB_Point lastPoint; // data of the last 239
    double factors[2];  // data of the last 234
};

// fakeNotify appends here before it chooses an answer, so the list keeps the order of delivery.
std::vector<std::pair<int, int>> s_events; // (id, event)
// Starts at -2, which is neither an id nor the -1 of an idle table, so a handler that never ran is
// noticed.
int32_t s_currentDuringCall = -2;

// Queries are answered from the object's own fields. Other events go to OB_DefaultNotify, so
// unloading, focus changes and TAB run the engine's own handling while the test sees each call.
int16_t fakeNotify(int16_t id, int16_t event, int32_t, void* data)
{
    s_events.emplace_back(id, event);
    // Looked up by id at each call, since OB_MoveObjectsDown can give an object another id. The
    // slot must be filled.
    auto* object = reinterpret_cast<FakeObject*>(OB_table()->objects[id]);
    switch (event) {
    case OB_EVENT_TAB_ORDER:
        return static_cast<int16_t>(object->tabOrder);
    case OB_EVENT_ACCEPTS:
        return static_cast<int16_t>(object->accepts);
    case OB_EVENT_MODAL_HIT:
        // Copied, so that the test can look at the point after the call has returned.
        object->lastPoint = *static_cast<OB_Point*>(data);
        return static_cast<int16_t>(object->modalHit);
    case OB_EVENT_RESCALED:
        std::memcpy(object->factors, data, sizeof object->factors);
        return id;
    case OB_EVENT_KIND:
        // currentId is set only while a handler runs, so it has to be noted from inside one. The
        // answer -2 is negative to show whether the 16-bit result is sign-extended.
        s_currentDuringCall = OB_table()->currentId;
        return -2;
    default:
        return static_cast<int16_t>(OB_DefaultNotify(id, event));
    }
}

// Ids come back in order of delivery and with repeats, so comparing the list checks sequence and
// number of calls together.
std::vector<int> eventsOf(int event)
{
    std::vector<int> ids;
    for (const auto& e : s_events)
        if (e.second == event)
            ids.push_back(e.first);
    return ids;
}

// Tests build their objects with add(), which gives them ids from 0 upwards, then set layer, focus
// or dialog fields of the global table by hand and look at s_events and the table.
class ObTableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CFG_setDefaults();
        // 4096 KB holds the 10000 objects of the full-table test and is too small for the 8 MB
        // request of the out-of-memory test.
        g_cfg.mem_heap1_kb = 4096;
        MU_testDropArenas();
        MU_clearHeap1();
        ERR_testReset();
        EE_resetObjectTable();
        s_events.clear();
        ViewState* v = VM_view();
        v->displayFactorX = 1.0f;
        v->displayFactorY = 1.0f;
        v->dialogKind = 0;
        v->DLG_nObjects = 0;
        TeqReaderState* teq = TeqIF_state();
        teq->loadMode = TEQIF_LOAD_PAGE;
        teq->dialogOffsetX = teq->dialogOffsetY = 0;
    }
    void TearDown() override
    {
        // The table points to objects in heap 1, so it is emptied before the heap is cleared.
        EE_resetObjectTable();
        TeqIF_state()->loadMode = TEQIF_LOAD_PAGE;
        VM_view()->dialogKind = 0;
        VM_view()->DLG_nObjects = 0;
        MU_clearHeap1();
        CFG_setDefaults();
    }

    // A fake object at the next id with the given rectangle and answers.
    static FakeObject* add(int16_t x = 0, int16_t y = 0, int16_t w = 10, int16_t h = 10, int32_t tabOrder = -1,
                           int32_t accepts = 1)
    {
        int16_t id = -1;
        // Asks for the size of the whole FakeObject, so the answer fields lie in the same block
        // behind the header.
        auto* o = reinterpret_cast<FakeObject*>(OB_LoadObj(sizeof(FakeObject), &id));
        if (!o)
            return nullptr;
        o->header.notify = fakeNotify;
        o->header.x = x;
        o->header.y = y;
        o->header.w = w;
        o->header.h = h;
        o->tabOrder = tabOrder;
        o->accepts = accepts;
        // The id at creation. It stays with the object when a move changes header.id, and so tells
        // which object sits in a slot.
        o->tag = id;
        return o;
    }
};

TEST_F(ObTableTest, LoadObjEntersDenseIdsAndUnloadTellsEveryPageObject)
{
    // Two frame-page objects below the page, then six page objects.
    for (int i = 0; i < 8; i++)
        ASSERT_NE(nullptr, add());
    ObjectTable* t = OB_table();
    EXPECT_EQ(8, t->count);
    for (int i = 0; i < 8; i++) {
        ASSERT_NE(nullptr, t->objects[i]);
        EXPECT_EQ(i, t->objects[i]->id);
        EXPECT_EQ(0, t->objects[i]->flags);
    }
    // Unloading starts at this id; objects 0 and 1 below it belong to the frame and must survive.
    t->firstPageObject = 2;
    // These fields get values other than their empty ones, so that the resets checked after the
    // unload are visible.
    t->focusId = 4;
    t->modalId = 5;
    t->modalLayer = 1;
    t->frgndElements = 2;
    t->backgroundCount = 1;
    s_events.clear();

    // The default handling of 203 removes each object and lowers the count while the loop runs.
    OB_UnloadPage();
    // All six are told although the count falls with each removal. A loop that compared its index
    // with the live count would stop after 2, 3 and 4, when the count has come down to 5.
    EXPECT_EQ((std::vector<int>{2, 3, 4, 5, 6, 7}), eventsOf(OB_EVENT_UNLOAD));
    EXPECT_EQ(2, t->count);
    EXPECT_NE(nullptr, t->objects[0]);
    EXPECT_NE(nullptr, t->objects[1]);
    for (int i = 2; i < 8; i++)
        EXPECT_EQ(nullptr, t->objects[i]) << i;
    EXPECT_EQ(-1, t->focusId);
    EXPECT_EQ(-1, t->modalId);
    EXPECT_EQ(-1, t->currentId);
    EXPECT_EQ(0, t->modalLayer);
    EXPECT_EQ(0, t->frgndElements);
    EXPECT_EQ(0, t->backgroundCount);

    // The next object takes the first free id again.
    int16_t id = -1;
    ASSERT_NE(nullptr, OB_LoadObj(sizeof(PageObject), &id));
    EXPECT_EQ(2, id);
}

TEST_F(ObTableTest, FullTableRefusesObjectsWithOneReportUntilUnload)
{
    ObjectTable* t = OB_table();
    // The id pointer may be null when the caller does not need the id.
    for (int i = 0; i < OB_MAX_OBJECTS; i++)
        ASSERT_NE(nullptr, OB_LoadObj(sizeof(PageObject), nullptr)) << i;
    EXPECT_EQ(OB_MAX_OBJECTS, t->count);
    EXPECT_STREQ("", ERR_lastMessage());

    int16_t id = 0;
    // With a full table the caller still gets memory to fill in, but the id is OB_MAX_OBJECTS, one
    // past the last slot. Nothing is entered, and OB_Notify turns that id away.
    PageObject* refused = OB_LoadObj(sizeof(PageObject), &id);
    ASSERT_NE(nullptr, refused); // made, but unreachable through the table
    EXPECT_EQ(OB_MAX_OBJECTS, id);
    EXPECT_EQ(OB_MAX_OBJECTS, t->count);
    EXPECT_NE(nullptr, std::strstr(ERR_lastMessage(), "Maximum number of objects (10000) reached !"));
    EXPECT_EQ(OB_NOTIFY_INVALID_ID, OB_Notify(id, OB_EVENT_DRAW, 0, nullptr));

    // Clears the first report, so that a second one would show. The second refusal is still
    // counted but not reported.
    ERR_testReset();
    OB_LoadObj(sizeof(PageObject), nullptr);
    EXPECT_STREQ("", ERR_lastMessage()); // once per page
    EXPECT_EQ(2, t->overflowCount);

    OB_UnloadPage();
    // Back at 0, so the next page starts with its own count of refused objects.
    EXPECT_EQ(0, t->overflowCount);
    EXPECT_EQ(0, t->count);
}

TEST_F(ObTableTest, LoadObjOutOfHeapAndFreeLastObjRewinds)
{
    ASSERT_NE(nullptr, add());
    size_t before = MU_heapPosition();
    ASSERT_NE(nullptr, OB_LoadObj(200, nullptr));
    EXPECT_GT(MU_heapPosition(), before);
    // Gives back just the heap space. The table entry stays counted, which is why the count at the
    // end is 2; the failed request adds nothing.
    OB_FreeLastObj();
    EXPECT_EQ(before, MU_heapPosition());

    // Twice the size of heap 1, so this fails whatever is already in use.
    EXPECT_EQ(nullptr, OB_LoadObj(8u * 1024 * 1024, nullptr));
    EXPECT_NE(nullptr, std::strstr(ERR_lastMessage(), "OB_LoadObj(), out of memory in heap1!"));
    EXPECT_EQ(2, OB_table()->count);
}

TEST_F(ObTableTest, NotifyAnswersForInvalidIdsMissingHandlersAndSignExtends)
{
    add();
    FakeObject* silent = add();
    silent->header.notify = nullptr;
    OB_table()->objects[3] = nullptr;
    struct Case {
        int32_t id;
        int32_t event;
        int32_t expected;
    };
    // Both ids just outside the range and the empty slot 3 give the same answer; an object without
    // a handler has its own. The -2 from object 0 must arrive as -2, not as 65534.
    const Case cases[] = {
        {-1, OB_EVENT_DRAW, OB_NOTIFY_INVALID_ID},   {OB_MAX_OBJECTS, OB_EVENT_DRAW, OB_NOTIFY_INVALID_ID},
        {3, OB_EVENT_DRAW, OB_NOTIFY_INVALID_ID},    {1, OB_EVENT_DRAW, OB_NOTIFY_NO_HANDLER},
        {0, OB_EVENT_KIND, -2},                      {0, OB_EVENT_DRAW, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, OB_Notify(c.id, c.event, 0, nullptr)) << c.id << " " << c.event;
    // The id was 0 inside the handler and is -1 again once the call is over.
    EXPECT_EQ(0, s_currentDuringCall);
    EXPECT_EQ(-1, OB_table()->currentId);
}

TEST_F(ObTableTest, DefaultHandlingByEvent)
{
    struct Case {
        int32_t event;
        int32_t expected;
    };
    // Grouped by answer: 1 for handled, -1 for the queries that have no value by default, and 0
    // for the rest.
    const Case cases[] = {
        {200, 1}, {201, 1}, {204, 1}, {214, 1}, {208, -1}, {215, -1}, {216, -1}, {217, -1},
        {234, -1}, {209, 0}, {223, 0}, {239, 0}, {255, 0},
    };
    add();
    FakeObject* o = add();
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, OB_DefaultNotify(1, c.event)) << c.event;

    EXPECT_EQ(1, OB_DefaultNotify(1, OB_EVENT_FOCUS_GAINED));
    EXPECT_EQ(1, o->header.focused);
    EXPECT_EQ(1, OB_table()->focusId);
    // Losing the focus clears the object's flag; the check leaves focusId aside.
    EXPECT_EQ(1, OB_DefaultNotify(1, OB_EVENT_FOCUS_LOST));
    EXPECT_EQ(0, o->header.focused);

    // Comes last because it empties the slot the checks above need. This removal is what lowers
    // the count while OB_UnloadPage runs.
    EXPECT_EQ(1, OB_DefaultNotify(1, OB_EVENT_UNLOAD));
    EXPECT_EQ(nullptr, OB_table()->objects[1]);
    EXPECT_EQ(1, OB_table()->count);
}

TEST_F(ObTableTest, MoveObjectsDownPutsBackgroundObjectsBelowThePage)
{
    // A frame object (0), four page objects (1-4), then two background objects (5, 6).
    for (int i = 0; i < 7; i++)
        add();
    ObjectTable* t = OB_table();
    t->firstPageObject = 1;
    // Takes two objects from id 5 on and puts them at id 1. They keep their own order, the four
    // objects in between go up by two, and the ids are renumbered to match the slots.
    EXPECT_EQ(1, OB_MoveObjectsDown(2, 5, 1));
    const int expectedTags[] = {0, 5, 6, 1, 2, 3, 4};
    for (int i = 0; i < 7; i++) {
        EXPECT_EQ(expectedTags[i], reinterpret_cast<FakeObject*>(t->objects[i])->tag) << i;
        EXPECT_EQ(i, t->objects[i]->id);
    }
    // Two objects from id 6 would need ids 6 and 7, but 6 is the last one.
    EXPECT_EQ(0, OB_MoveObjectsDown(2, 6, 1)); // beyond the count
    EXPECT_EQ(0, OB_MoveObjectsDown(1, 2, 3)); // upwards
    // The frame object is still in its slot after both refused moves.
    EXPECT_EQ(0, reinterpret_cast<FakeObject*>(t->objects[0])->tag);
}

// TAB and SHIFT-TAB through the default handling of 206 and 207.
TEST_F(ObTableTest, TabOrderVisitsEveryObjectByOrderThenId)
{
    struct Case {
        const char* what;
        // The position in the list is the object's id, the value its tab order.
        std::vector<int32_t> orders; // per id; -1 not focusable, -99 empty slot
        int32_t focus;
        int32_t next;
        int32_t prev;
    };
    // Objects are visited by order and, where orders are equal, by id. With {2, 1, 2, 3} the
    // sequence is 1, 0, 2, 3, so from object 0 the next is 2 and the previous is 1. After the last
    // one it starts again at the first.
    const std::vector<Case> cases = {
        {"distinct orders", {3, 1, 2}, 1, 2, 0},
        {"wrap at both ends", {3, 1, 2}, 0, 1, 2},
        {"middle order", {3, 1, 2}, 2, 0, 1},
        {"not focusable skipped", {1, -1, 2}, 0, 2, 2},
        {"empty slot skipped", {1, -99, 2}, 2, 0, 0},
        {"shared order: lower id first", {5, 5, 5}, 0, 1, 2},
        {"shared order: middle", {5, 5, 5}, 1, 2, 0},
        {"shared order: last wraps", {5, 5, 5}, 2, 0, 1},
        {"shared and distinct", {2, 1, 2, 3}, 0, 2, 1},
        {"no focus goes to the lowest / highest", {4, 2, 9}, -1, 1, 2},
        {"nothing focusable", {-1, -1}, 0, -1, -1},
    };
    for (const Case& c : cases) {
        // A new table for each case, so that ids start at 0 and match the positions in orders.
        EE_resetObjectTable();
        MU_clearHeap1();
        for (int32_t order : c.orders)
            add(0, 0, 10, 10, order);
        // Slots are emptied after all objects exist, so that the objects behind them keep their
        // ids.
        for (size_t i = 0; i < c.orders.size(); i++)
            if (c.orders[i] == -99)
                OB_table()->objects[i] = nullptr;
        for (int forward = 1; forward >= 0; forward--) {
            // Set again for each direction, so that SHIFT-TAB starts from the same object as TAB
            // did.
            OB_table()->focusId = static_cast<int16_t>(c.focus);
            // Without a focus there is no object to send the event to, so the search is called
            // directly.
            if (c.focus >= 0) {
                OB_table()->objects[c.focus]->focused = 1;
                OB_Notify(c.focus, forward ? OB_EVENT_FOCUS_NEXT : OB_EVENT_FOCUS_PREV, 0, nullptr);
                EXPECT_EQ(0, OB_table()->objects[c.focus]->focused) << c.what;
            } else if (forward) {
                OB_FocusNext();
            } else {
                OB_FocusPrev();
            }
            int32_t expected = forward ? c.next : c.prev;
            EXPECT_EQ(expected, OB_table()->focusId) << c.what << (forward ? " next" : " prev");
            if (expected >= 0) {
                EXPECT_EQ(1, OB_table()->objects[expected]->focused) << c.what;
            }
        }
    }
}

TEST_F(ObTableTest, RepeatedTabCyclesThroughObjectsThatShareAnOrder)
{
    // By order and then id the sequence is 1, 3, 0, 2, 4. Starting at 1, five steps visit 3, 0, 2,
    // 4 and come back to 1. A search for the next higher order alone would pass over the objects
    // that share one.
    const int32_t orders[] = {1, 0, 1, 0, 2};
    for (int32_t order : orders)
        add(0, 0, 10, 10, order);
    OB_table()->focusId = 1;
    std::vector<int> visited;
    for (int i = 0; i < 5; i++) {
        OB_Notify(OB_table()->focusId, OB_EVENT_FOCUS_NEXT, 0, nullptr);
        visited.push_back(OB_table()->focusId);
    }
    EXPECT_EQ((std::vector<int>{3, 0, 2, 4, 1}), visited);
}

TEST_F(ObTableTest, FocusSearchesStayInTheCurrentLayer)
{
    // Frame object 0, page objects 1-4, top layer 5-6. Object 3 and 6 do not take the focus.
    for (int i = 0; i < 7; i++)
        add(0, 0, 10, 10, -1, (i == 3 || i == 6) ? 0 : 1);
    ObjectTable* t = OB_table();
    t->firstPageObject = 1;
    // Counted from the end of the table: with seven objects the top layer starts at 7 - 2 = 5.
    t->frgndElements = 2;

    OB_FocusFirst();
    EXPECT_EQ(1, t->focusId);
    OB_FocusLast();
    // Object 6 is the last but refuses, so the search goes on down to 5.
    EXPECT_EQ(5, t->focusId);
    // Object 0 accepts, but lies below the first page object. Id 7, tested below, is past the end.
    EXPECT_EQ(0, OB_CanFocus(0));
    EXPECT_EQ(1, OB_CanFocus(2));
    EXPECT_EQ(0, OB_CanFocus(3));
    EXPECT_EQ(0, OB_CanFocus(7));

    // From here on the range is 5 to 6, so object 2, which could take the focus before, no longer
    // can.
    t->modalLayer = 1;
    EXPECT_EQ(0, OB_CanFocus(2));
    EXPECT_EQ(1, OB_CanFocus(5));
    OB_FocusFirst();
    EXPECT_EQ(5, t->focusId);
    reinterpret_cast<FakeObject*>(t->objects[5])->accepts = 0;
    OB_FocusLast();
    // With no object left that accepts, the focus is dropped and does not stay at 5.
    EXPECT_EQ(-1, t->focusId);
}

TEST_F(ObTableTest, HitTestTakesEdgesInclusiveButPointInRectExcludesRightAndBottom)
{
    add(10, 10, 20, 20);     // 0
    add(25, 25, 20, 20);     // 1, above 0 where they overlap
    add(100, 100, 5, 5, -1, 0); // 2, refuses input
    struct Case {
        int32_t x, y;
        int32_t hit;
        int inRect0;
    };
    // Object 0 spans 10 to 30. The hit test counts 30 as inside, the rectangle test stops at 29.
    // At 30,30 both objects match and the higher id wins, as it is drawn above. At 102,102 object
    // 2 matches but refuses input, so nothing is hit.
    const Case cases[] = {
        {10, 10, 0, 1}, {30, 30, 1, 0}, {29, 29, 1, 1}, {30, 20, 0, 0},
        {9, 10, -1, 0}, {50, 50, -1, 0}, {102, 102, -1, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.hit, OB_HitTest(c.x, c.y)) << c.x << "," << c.y;
        OB_Point p = {c.x, c.y};
        EXPECT_EQ(c.inRect0, OB_PointInRect(OB_table()->objects[0], &p)) << c.x << "," << c.y;
    }
    // An empty slot ends the search from the top down.
    OB_table()->objects[1] = nullptr;
    // Object 0 covers this point but is not reached: the search passes 2, finds slot 1 empty and
    // stops.
    EXPECT_EQ(-1, OB_HitTest(15, 15));
}

TEST_F(ObTableTest, ModalObjectAloneTakesTheHitTest)
{
    add(0, 0, 100, 100);
    FakeObject* list = add(10, 10, 10, 10);
    OB_table()->modalId = 1;
    list->modalHit = 0;
    // The point lies in object 0, but while a modal object is set it alone is asked, and it
    // answers no.
    EXPECT_EQ(-1, OB_HitTest(5, 5));
    EXPECT_EQ((std::vector<int>{1}), eventsOf(OB_EVENT_MODAL_HIT));
    EXPECT_TRUE(eventsOf(OB_EVENT_ACCEPTS).empty());
    list->modalHit = 1;
    // The point is outside the object's own rectangle. Its answer decides, not its bounds, so a
    // modal object can take input beyond its rectangle.
    EXPECT_EQ(1, OB_HitTest(50, 60));
    EXPECT_EQ(50, list->lastPoint.x);
    EXPECT_EQ(60, list->lastPoint.y);
}

TEST_F(ObTableTest, ModalLayerCancelsTheFocusAndRestoresItOnLeaving)
{
    for (int i = 0; i < 5; i++)
        add(0, 0, 10, 10, -1, i == 3 ? 0 : 1);
    ObjectTable* t = OB_table();
    t->frgndElements = 2; // objects 3 and 4
    for (int showSelection = 0; showSelection <= 1; showSelection++) {
        // Decides whether entering the layer gives the focus to an object in it. Object 3 refuses,
        // so that object is 4.
        g_cfg.show_selection = showSelection;
        t->focusId = 1;
        s_events.clear();
        OB_SetModal(1);
        EXPECT_EQ(1, t->modalLayer);
        EXPECT_EQ(1, t->savedFocusId);
        EXPECT_EQ((std::vector<int>{1}), eventsOf(OB_EVENT_CANCEL));
        EXPECT_EQ(showSelection ? 4 : -1, t->focusId);
        s_events.clear();
        // A repeated call must do nothing: saving again would replace the saved id 1 by 4 or -1,
        // and leaving the layer could not bring the focus back to 1.
        OB_SetModal(1); // no change
        EXPECT_TRUE(s_events.empty());
        OB_SetModal(0);
        EXPECT_EQ(0, t->modalLayer);
        EXPECT_EQ(1, t->focusId);
    }
}

TEST_F(ObTableTest, ApplicationFocusEventsGoFromTheirFirstIdToTheEnd)
{
    for (int i = 0; i < 5; i++)
        add();
    OB_table()->firstPageObject = 2;
    OB_GainFocus();
    EXPECT_EQ((std::vector<int>{2, 3, 4}), eventsOf(OB_EVENT_APP_FOCUS_GAINED));
    OB_LostFocus();
    EXPECT_EQ((std::vector<int>{2, 3, 4}), eventsOf(OB_EVENT_APP_FOCUS_LOST));
    // Without this the ids from OB_GainFocus and OB_LostFocus would stand in front of the ones
    // checked next.
    s_events.clear();
    OB_doGainFocusEventActionFromPosition(3);
    OB_doLostFocusEventActionFromPosition(4);
    EXPECT_EQ((std::vector<int>{3, 4}), eventsOf(OB_EVENT_APP_FOCUS_GAINED));
    EXPECT_EQ((std::vector<int>{4}), eventsOf(OB_EVENT_APP_FOCUS_LOST));
}

// A dialog of 300 x 200 on a page of 800 x 480 at factor 1, with the other fields zero. Each case
// changes just what it is about.
OB_Placement dialogPlacement(int32_t kind)
{
    OB_Placement p = {};
    p.dialogLoadMode = 1;
    p.dialogKind = kind;
    p.pageWidth = 800;
    p.pageHeight = 480;
    p.dialogWidth = 300;
    p.dialogHeight = 200;
    p.keypadWidth = 300;
    p.keypadHeight = 200;
    p.displayFactorX = 1.0f;
    p.displayFactorY = 1.0f;
    return p;
}

TEST_F(ObTableTest, PlacementOffsetByDialogKind)
{
    struct Case {
        const char* what;
        OB_Placement p;
        int32_t dx, dy;
    };
    std::vector<Case> cases;
    // The same p is changed from case to case, so settings add up until the next dialogPlacement()
    // call; a case moved elsewhere would get other inputs.
    OB_Placement p = dialogPlacement(0);
    p.dialogLoadMode = 0;
    cases.push_back({"page without page area", p, 0, 0});
    p.pageAreaActive = 1;
    p.pageAreaX = 40;
    p.pageAreaY = 30;
    cases.push_back({"page area origin", p, 40, 30});
    // While this is set the page area is left out, although its origin is still 40,30.
    p.initPageLoading = 1;
    cases.push_back({"initial-container page", p, 0, 0});
    p = dialogPlacement(102);
    p.keypadX = 100;
    p.keypadY = 50;
    cases.push_back({"keypad at its position", p, 100, 50});
    // Zero for x alone is a real position. The keypad is centred when both x and y are 0.
    p.keypadX = 0;
    cases.push_back({"keypad with y only", p, 0, 50});
    p.keypadY = 0;
    // Centred means half of the free space: (800 - 300) / 2 = 250 and (480 - 200) / 2 = 140.
    cases.push_back({"keypad centred", p, 250, 140});
    p.pageAreaActive = 1;
    p.pageAreaX = 10;
    p.pageAreaY = 20;
    // The page area adds its x, 250 + 10 = 260, but not its y, so 140 stays.
    cases.push_back({"keypad centred in a page area: y without base", p, 260, 140});
    p.displayFactorX = 0.5f;
    p.displayFactorY = 0.5f;
    cases.push_back({"centred offsets stay unscaled", p, 260, 140});
    p.keypadX = 100;
    p.keypadY = 50;
    // A chosen position gets the page area origin added first and is scaled afterwards: (100 + 10)
    // * 0.5 = 55 and (50 + 20) * 0.5 = 35.
    cases.push_back({"keypad position scaled", p, 55, 35});
    p = dialogPlacement(104);
    p.boxX = 240;
    p.boxY = 190;
    p.pageAreaActive = 1;
    p.pageAreaX = 500;
    cases.push_back({"message box replaces the base", p, 240, 190});
    p = dialogPlacement(105);
    p.pageAreaActive = 1;
    p.pageAreaX = 500;
    // The page area x of 500 has no effect for this kind, with or without a stored position.
    cases.push_back({"named dialog without state", p, 0, 0});
    p.namedDialogExists = 1;
    p.namedDialogX = 12;
    p.namedDialogY = 34;
    p.displayFactorY = 2.0f;
    // Each axis has its own factor: 12 * 1 = 12 and 34 * 2 = 68.
    cases.push_back({"named dialog position", p, 12, 68});
    for (const Case& c : cases) {
        // Starts at -1, which no case expects, so an output left unset is noticed.
        int32_t dx = -1;
        int32_t dy = -1;
        int moved = OB_placementOffset(&c.p, &dx, &dy);
        EXPECT_EQ(c.dx, dx) << c.what;
        EXPECT_EQ(c.dy, dy) << c.what;
        // The return value is nonzero exactly when one of the offsets is.
        EXPECT_EQ(c.dx != 0 || c.dy != 0, moved != 0) << c.what;
    }
}

TEST_F(ObTableTest, RescaleFactorsFitTheDialogAndMoveTheKeypadBack)
{
    struct Case {
        const char* what;
        int32_t kind, dialogW, dialogH, kx, ky;
        double sx, sy;
        int32_t dx, dy;
    };
    // The axes are fitted separately and only downwards: 1600 on a page of 800 gives 0.5, while
    // 300 stays at 1. A keypad at x 600 would end at 900, past 800, so it is moved by -600, back
    // to 0 and not just to the edge; the other axis keeps its place.
    const Case cases[] = {
        {"fits", 104, 300, 200, 0, 0, 1.0, 1.0, 0, 0},
        {"wider", 104, 1600, 200, 0, 0, 0.5, 1.0, 0, 0},
        {"higher", 104, 300, 960, 0, 0, 1.0, 0.5, 0, 0},
        {"keypad inside", 102, 300, 200, 100, 100, 1.0, 1.0, 0, 0},
        {"keypad past the right edge", 102, 300, 200, 600, 100, 1.0, 1.0, -600, 0},
        {"keypad past the bottom edge", 102, 300, 200, 10, 300, 1.0, 1.0, 0, -300},
        {"other kinds are not moved", 104, 300, 200, 600, 300, 1.0, 1.0, 0, 0},
    };
    for (const Case& c : cases) {
        OB_Placement p = dialogPlacement(c.kind);
        p.dialogWidth = c.dialogW;
        p.dialogHeight = c.dialogH;
        p.keypadX = c.kx;
        p.keypadY = c.ky;
        double sx = 0;
        double sy = 0;
        int32_t dx = 1;
        int32_t dy = 1;
        int changes = OB_rescaleFactors(&p, &sx, &sy, &dx, &dy);
        EXPECT_DOUBLE_EQ(c.sx, sx) << c.what;
        EXPECT_DOUBLE_EQ(c.sy, sy) << c.what;
        EXPECT_EQ(c.dx, dx) << c.what;
        EXPECT_EQ(c.dy, dy) << c.what;
        EXPECT_EQ(c.sx != 1.0 || c.sy != 1.0 || c.dx != 0 || c.dy != 0, changes != 0) << c.what;
    }
    // Twice as wide as the page, but not in dialog load mode, so no change is reported.
    OB_Placement page = dialogPlacement(102);
    page.dialogLoadMode = 0;
    page.dialogWidth = 1600;
    double sx = 0;
    double sy = 0;
    int32_t dx = 0;
    int32_t dy = 0;
    EXPECT_EQ(0, OB_rescaleFactors(&page, &sx, &sy, &dx, &dy));
}

TEST_F(ObTableTest, RescaleAllScalesTheDialogObjectsAndTellsThemTheFactors)
{
    FakeObject* pageObject = add(100, 100, 50, 50);
    FakeObject* a = add(0, 0, 1600, 100);
    FakeObject* b = add(801, 41, 33, 20);
    TeqReaderState* teq = TeqIF_state();
    teq->pageNominalWidth = 800;
    teq->pageNominalHeight = 480;
    // Gives the factors checked below: 800 / 1600 = 0.5 across, and 1 down, because 240 fits into
    // 480.
    teq->dialogWidth = 1600;
    teq->dialogHeight = 240;
    // The id of the first dialog object. Object 0 is below it, so it keeps its size and gets no
    // event.
    VM_view()->DLG_nObjects = 1;
    VM_view()->dialogKind = 104;

    OB_RescaleAll(); // not in the dialog load mode: nothing
    EXPECT_TRUE(s_events.empty());

    teq->loadMode = TEQIF_LOAD_DIALOG;
    OB_RescaleAll();
    EXPECT_EQ((std::vector<int>{1, 2}), eventsOf(OB_EVENT_RESCALED));
    EXPECT_EQ(100, pageObject->header.x);
    EXPECT_EQ(50, pageObject->header.w);
    EXPECT_EQ(800, a->header.w);
    EXPECT_EQ(100, a->header.h);
    EXPECT_EQ(400, b->header.x); // 400.5 truncated
    EXPECT_EQ(41, b->header.y);
    EXPECT_EQ(16, b->header.w);  // 16.5 truncated
    // The event data holds two doubles, the horizontal factor first.
    EXPECT_DOUBLE_EQ(0.5, b->factors[0]);
    EXPECT_DOUBLE_EQ(1.0, b->factors[1]);
}

TEST_F(ObTableTest, ApplyPageOffsetMovesTheKeypadAndStoresTheDialogPosition)
{
    TeqReaderState* teq = TeqIF_state();
    teq->loadMode = TEQIF_LOAD_DIALOG;
    teq->pageNominalWidth = 800;
    teq->pageNominalHeight = 480;
    teq->keypadWidth = 200;
    teq->keypadHeight = 100;
    VM_view()->dialogKind = TEQIF_DIALOG_KEYPAD;
    int16_t x = 5;
    int16_t y = 7;
    // Takes y before x. The free space is halved, (800 - 200) / 2 = 300 and (480 - 100) / 2 = 190,
    // and added to the object's position: 5 + 300 = 305 and 7 + 190 = 197. The offsets themselves
    // are kept in the reader state.
    OB_ApplyPageOffset(&y, &x); // no keypad position chosen: centred
    EXPECT_EQ(305, x);
    EXPECT_EQ(197, y);
    EXPECT_EQ(300, teq->dialogOffsetX);
    EXPECT_EQ(190, teq->dialogOffsetY);

    // Outside dialog load mode, and with no page area set, the position stays as it is.
    teq->loadMode = TEQIF_LOAD_PAGE;
    x = 5;
    y = 7;
    OB_ApplyPageOffset(&y, &x);
    EXPECT_EQ(5, x);
    EXPECT_EQ(7, y);
}

TEST_F(ObTableTest, FocusFrameIsTwoInvertedRectanglesOutsideTheObject)
{
    GW_testReset();
    // A small page keeps the comparison of whole images short. The size is set before
    // GW_BeginRedraw, after which the memory DC must exist.
    GW_state()->pageWidth = 60;
    GW_state()->pageHeight = 40;
    GW_BeginRedraw();
    GraphicsState* g = GW_state();
    ASSERT_NE(nullptr, g->memDc);
    PG_Rect all{0, 0, 60, 40};
    PG_Brush brush{0x123456};
    PG_fillRect(g->memDc, &all, &brush);
    add(10, 10, 20, 10);
    // Reads the whole page, so a pixel changed anywhere makes the comparison fail.
    auto pixels = [g]() {
        std::vector<int32_t> out;
        for (int32_t y = 0; y < 40; y++)
            for (int32_t x = 0; x < 60; x++)
                out.push_back(PG_getPixel(g->memDc, x, y));
        return out;
    };
    const std::vector<int32_t> before = pixels();

    g_cfg.show_selection = 1;
    g_cfg.full_redraw = 0;
    OB_DrawFocusFrame(0, 1);
    EXPECT_EQ(before, pixels()) << "only with full_redraw";

    g_cfg.full_redraw = 1;
    OB_DrawFocusFrame(0, 1);
    // The background with each bit inverted: 0x123456 xor 0xFFFFFF.
    const int32_t inverted = 0xEDCBA9;
    // The object covers x 10 to 29 and y 10 to 19. The inner rectangle runs from 9,9 to 30,20 and
    // the outer one from 8,8 to 31,21.
    EXPECT_EQ(inverted, PG_getPixel(g->memDc, 9, 9));   // 1 pixel outside
    EXPECT_EQ(inverted, PG_getPixel(g->memDc, 30, 20)); // right and bottom edge 1 pixel outside
    EXPECT_EQ(inverted, PG_getPixel(g->memDc, 8, 8));   // 2 pixels outside
    EXPECT_EQ(inverted, PG_getPixel(g->memDc, 31, 21));
    EXPECT_EQ(0x123456, PG_getPixel(g->memDc, 10, 10)); // the object itself is untouched
    EXPECT_EQ(0x123456, PG_getPixel(g->memDc, 7, 7));
    // Inverting the same pixels again brings back the background. The frame is removed by drawing
    // it a second time, so the object must not have moved in between.
    OB_DrawFocusFrame(0, 0);
    EXPECT_EQ(before, pixels()) << "drawn twice: removed";
    // The fixture does not reset the graphics state, so this test does it itself.
    GW_testReset();
}

} // namespace
