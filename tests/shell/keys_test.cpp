// Key names, the modifier prefix, the view's key state machine and the Shift service shortcuts.
#include "shell/keys.h"

#include "engine/input/evq.h"
#include "runtime/cfg_keys.h"
#include "shell/key.h"
#include "tests/support/engine_env.h"

#include <gtest/gtest.h>

#include <Qt>

#include <string>
#include <vector>

namespace {

using Entry = EE_Key;

std::vector<Entry> drainKeys()
{
    return EE_drainKeys();
}

// The key handlers work on process-wide state: held modifiers, the stroke under way, the zoom
// factor, the shortcut table, the key queue and g_cfg. The fixture therefore resets it both before
// and after a test, so nothing passes between tests in either direction.
class KeysTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The whole block is kept, so a test may change kiosk or shift_hotkeys_en without
        // restoring it.
        saved = g_cfg;
        g_cfg.kiosk = 0;
        g_cfg.shift_hotkeys_en = 1;
        KEY_resetState();
        KEY_setZoomFactor(1.0f);
        KEY_setHotkeyActions(nullptr);
        EVQ_clearKeys();
    }
    void TearDown() override
    {
        KEY_resetState();
        KEY_setHotkeyActions(nullptr);
        KEY_setZoomFactor(1.0f);
        EVQ_clearKeys();
        g_cfg = saved;
    }
    ConfigBlock saved;
};

TEST_F(KeysTest, KeyNamesFollowTheVirtualKeyTable)
{
    // A null name marks a code that must have none: a letter, Enter, Shift, zero, and 0x7C, the
    // code just past FKEY_12.
    const struct {
        int32_t code;
        const char* name;
    } cases[] = {{0x13, "PAUSE"},   {0x14, "CAPITAL"}, {0x21, "PG_UP"},   {0x22, "PG_DOWN"}, {0x23, "END"},
                 {0x24, "HOME"},    {0x25, "LEFT"},    {0x26, "UP"},      {0x27, "RIGHT"},   {0x28, "DOWN"},
                 {0x2A, "PRINT"},   {0x2C, "SNAPSHOT"}, {0x2D, "INSERT"}, {0x2E, "DELETE"},  {0x2F, "HELP"},
                 {0x5B, "LWIN"},    {0x5C, "RWIN"},    {0x5D, "APPS"},    {0x70, "FKEY_1"},  {0x74, "FKEY_5"},
                 {0x7B, "FKEY_12"}, {0x90, "NUMLOCK"}, {0x91, "SCROLL"},  {0x41, nullptr},   {0x0D, nullptr},
                 {0x7C, nullptr},   {0x10, nullptr},   {0, nullptr}};
    for (const auto& c : cases) {
        const char* name = KEY_keyName(c.code);
        if (c.name)
            EXPECT_STREQ(c.name, name) << "code " << c.code;
        else
            EXPECT_EQ(nullptr, name) << "code " << c.code;
    }
}

// One step of keyboard input: 'd' key down, 'u' key up, 'c' a character.
struct Step {
    // Any kind other than 'd' and 'u' is played as a character.
    char kind;
    // A virtual-key code for 'd' and 'u', but a character code for 'c': 0x25 is LEFT as a key and
    // '%' as a character.
    int32_t code;
};

void play(const std::vector<Step>& steps)
{
    for (const Step& s : steps) {
        if (s.kind == 'd')
            CV_OnKeyDown(s.code);
        else if (s.kind == 'u')
            CV_OnKeyUp(s.code);
        else
            CV_OnChar(s.code);
    }
}

TEST_F(KeysTest, ViewKeyHandlersQueueNamesCharactersAndValues)
{
    const int32_t F5 = 0x74, F3 = 0x72, LEFT = 0x25, A = 0x41, SHIFT = 0x10, CTRL = 0x11, ALT = 0x12, TAB = 0x09;
    const struct {
        const char* what;
        std::vector<Step> steps;
        // An entry holds name, character and event value. The value is 1 for a key down, 2 for a
        // key up and 3 for a whole stroke or a character. Named entries have character 0,
        // character entries an empty name.
        std::vector<Entry> expected;
    } cases[] = {
        {"F5 gives a key down and a key up", {{'d', F5}, {'u', F5}}, {{"FKEY_5", 0, 1}, {"FKEY_5", 0, 2}}},
        {"Shift+Tab is one stroke with the prefix",
         {{'d', SHIFT}, {'d', TAB}, {'c', 9}, {'u', TAB}, {'u', SHIFT}},
         {{"SHIFT-TAB", 0, 3}}},
        {"Ctrl+F3 carries the Ctrl prefix",
         {{'d', CTRL}, {'d', F3}, {'u', F3}, {'u', CTRL}},
         {{"CTRL-FKEY_3", 0, 1}, {"CTRL-FKEY_3", 0, 2}}},
        {"Shift and Ctrl together", {{'d', SHIFT}, {'d', CTRL}, {'d', F5}}, {{"SHIFT-CTRL-FKEY_5", 0, 1}}},
        {"a letter is a character only", {{'d', A}, {'c', 'a'}, {'u', A}}, {{"", 'a', 3}}},
        {"a named key that is no function key is queued at its key up", {{'d', LEFT}, {'u', LEFT}}, {{"LEFT", 0, 3}}},
        {"a second key during a stroke is not a stroke of its own",
         {{'d', A}, {'d', LEFT}, {'u', A}, {'u', LEFT}},
         {}},
        {"Enter and Escape become names", {{'c', 13}, {'c', 27}}, {{"ENTER", 0, 3}, {"ESC", 0, 3}}},
        {"Ctrl+I is the character 9, not TAB", {{'d', CTRL}, {'c', 9}, {'u', CTRL}}, {{"", 9, 3}}},
        {"Alt takes back the Ctrl of AltGr", {{'d', CTRL}, {'d', ALT}, {'c', 13}}, {{"ENTER", 0, 3}}},
        {"a repeated key down inside a stroke queues nothing more",
         {{'d', F5}, {'d', F5}, {'d', F5}, {'u', F5}},
         {{"FKEY_5", 0, 1}, {"FKEY_5", 0, 2}}},
    };
    for (const auto& c : cases) {
        // Some rows end with keys still held, such as "Shift and Ctrl together". Without the reset
        // their modifiers would prefix the names of the next row.
        KEY_resetState();
        EVQ_clearKeys();
        play(c.steps);
        EXPECT_EQ(c.expected, drainKeys()) << c.what;
    }
}

TEST_F(KeysTest, ALongPrefixedNameIsCutToTheRingsSize)
{
    // Ctrl is set directly and Shift through a key down; both must reach the prefix. Shift is
    // named first although Ctrl was set first.
    KEY_setCtrlDown(1);
    CV_OnKeyDown(0x10);
    ASSERT_EQ(0, KEY_pushNamedKey("ABCDEFGHIJKLMNOPQRSTUVWXYZ", 3));
    std::vector<Entry> keys = drainKeys();
    ASSERT_EQ(1u, keys.size());
    // "SHIFT-CTRL-" takes 11 characters, so 20 letters, A to T, fit into the 31 that are kept; the
    // terminator makes it 32 bytes.
    EXPECT_EQ(std::string("SHIFT-CTRL-ABCDEFGHIJKLMNOPQRST"), keys[0].name);
    EXPECT_EQ(-1, KEY_pushNamedKey(nullptr, 3));
}

// Recording shortcut actions.
std::vector<std::string> s_calls;
// The factors passed to the zoom action, in call order. They are kept apart from s_calls because
// zoom is the one action with an argument.
std::vector<float> s_zooms;
void recZoom(float f)
{
    s_zooms.push_back(f);
    s_calls.push_back("zoom");
}
void recCloseLog() { s_calls.push_back("closeLog"); }
void recDebug() { s_calls.push_back("debug"); }
void recFullRedraw() { s_calls.push_back("fullRedraw"); }
void recClearFocus() { s_calls.push_back("clearFocus"); }
void recAbout() { s_calls.push_back("about"); }
void recPrompt() { s_calls.push_back("prompt"); }
void recSave() { s_calls.push_back("save"); }
void recExit() { s_calls.push_back("exit"); }
// The entries are matched by position. Eight of them share one signature, so two swapped names
// would still compile and show up only as wrong calls in the table test.
const KEY_HotkeyActions kRecorder = {recZoom, recCloseLog, recDebug, recFullRedraw, recClearFocus,
                                     recAbout, recPrompt, recSave, recExit};

TEST_F(KeysTest, ShiftShortcutsConsumeOrPassOnAsTheTableSays)
{
    const struct {
        int32_t ch;
        // The expected return value: 1 keeps the character from the page, 0 passes it on. A 0 does
        // not mean that no action ran: 'S' saves and is still passed on, while 'Q' and the
        // lower-case 'c' call nothing.
        int consumed;
        std::vector<std::string> calls;
    } cases[] = {
        {'+', 1, {"zoom"}},  {'-', 1, {"zoom"}},    {'C', 0, {"closeLog"}}, {'D', 0, {"debug"}},
        {'F', 0, {"fullRedraw"}}, {'I', 1, {"clearFocus", "about"}}, {'O', 1, {"prompt"}},
        {'S', 0, {"save"}},  {'X', 0, {"exit"}},    {'Q', 0, {}},           {'c', 0, {}},
    };
    KEY_setHotkeyActions(&kRecorder);
    for (const auto& c : cases) {
        s_calls.clear();
        KEY_resetState();
        KEY_setZoomFactor(1.0f);
        CV_OnKeyDown(0x10);
        EXPECT_EQ(c.consumed, KEY_handleShiftHotkey(c.ch)) << char(c.ch);
        EXPECT_EQ(c.calls, s_calls) << char(c.ch);
    }
    // I and O open a dialog that takes the keyboard: Shift is no longer held.
    KEY_resetState();
    CV_OnKeyDown(0x10);
    KEY_handleShiftHotkey('O');
    EXPECT_EQ(0, KEY_isShiftDown());
}

TEST_F(KeysTest, ShortcutsNeedShiftTheSettingAndAKioskOtherThanThree)
{
    KEY_setHotkeyActions(&kRecorder);
    s_calls.clear();
    // Without Shift the character reaches the page.
    CV_OnChar('X');
    EXPECT_TRUE(s_calls.empty());
    EXPECT_EQ((std::vector<Entry>{{"", 'X', 3}}), drainKeys());

    // shift_hotkeys_en off.
    g_cfg.shift_hotkeys_en = 0;
    // Shift stays held from here to the end of the test, so the later parts differ only in the
    // settings.
    CV_OnKeyDown(0x10);
    CV_OnChar('+');
    EXPECT_TRUE(s_calls.empty());
    // Draining also empties the queue; the kiosk check below expects the same single '+' and must
    // see its own entry.
    EXPECT_EQ((std::vector<Entry>{{"", '+', 3}}), drainKeys());

    // kiosk 3 never offers them.
    g_cfg.shift_hotkeys_en = 1;
    g_cfg.kiosk = 3;
    CV_OnChar('+');
    EXPECT_TRUE(s_calls.empty());
    EXPECT_EQ((std::vector<Entry>{{"", '+', 3}}), drainKeys());

    // A consumed character stays out of the ring; a passed-on one goes in as well.
    g_cfg.kiosk = 0;
    CV_OnChar('+');
    CV_OnChar('S');
    EXPECT_EQ((std::vector<std::string>{"zoom", "save"}), s_calls);
    EXPECT_EQ((std::vector<Entry>{{"", 'S', 3}}), drainKeys());
}

TEST_F(KeysTest, PlusTwiceQuadruplesTheZoomAndTheFactorStaysBounded)
{
    KEY_setHotkeyActions(&kRecorder);
    s_zooms.clear();
    CV_OnKeyDown(0x10);
    CV_OnChar('+');
    CV_OnChar('+');
    // The action receives the resulting factor and not the step: 1 doubles to 2, then to 4.
    EXPECT_EQ((std::vector<float>{2.0f, 4.0f}), s_zooms);
    EXPECT_FLOAT_EQ(4.0f, KEY_zoomFactor());

    // Doubling without end would reach infinity; the steps beyond the bound are consumed unused.
    s_zooms.clear();
    // 200 doublings would pass the range of a float, which ends just below 2 to the power of 128.
    for (int i = 0; i < 200; i++)
        CV_OnChar('+');
    EXPECT_FLOAT_EQ(32768.0f, KEY_zoomFactor());
    // From 4, which is 2^2, to the bound 32768, which is 2^15, are 13 doublings. The other 187
    // characters do not call the action.
    EXPECT_EQ(13u, s_zooms.size());
    // Characters beyond the bound count as consumed too, so none of them reaches the page.
    EXPECT_TRUE(drainKeys().empty());
    for (int i = 0; i < 200; i++)
        CV_OnChar('-');
    // The lower bound is the reciprocal of the upper one: 30 halvings lead from 2^15 to 2^-15, and
    // the remaining 170 change nothing.
    EXPECT_FLOAT_EQ(1.0f / 32768.0f, KEY_zoomFactor());
}

TEST_F(KeysTest, QtKeysMapToVirtualKeyCodes)
{
    // Several Qt keys share one code, such as Alt and AltGr or Return and Enter. For Key_Meta the
    // native code decides between the left and right key. Key_unknown gives 0, whereas a known key
    // without a code of its own, here Eacute, gives 0xFF.
    const struct {
        int32_t qt;
        uint32_t native;
        int32_t vk;
    } cases[] = {
        {Qt::Key_F1, 0, 0x70},        {Qt::Key_F12, 0, 0x7B},     {Qt::Key_A, 0, 0x41},     {Qt::Key_5, 0, 0x35},
        {Qt::Key_Shift, 0, 0x10},     {Qt::Key_Control, 0, 0x11}, {Qt::Key_Alt, 0, 0x12},   {Qt::Key_AltGr, 0, 0x12},
        {Qt::Key_Tab, 0, 0x09},       {Qt::Key_Backtab, 0, 0x09}, {Qt::Key_Return, 0, 0x0D}, {Qt::Key_Enter, 0, 0x0D},
        {Qt::Key_PageUp, 0, 0x21},    {Qt::Key_Left, 0, 0x25},    {Qt::Key_Print, 0, 0x2C}, {Qt::Key_Delete, 0, 0x2E},
        {Qt::Key_Super_L, 0, 0x5B},   {Qt::Key_Super_R, 0, 0x5C}, {Qt::Key_Meta, 0xFFEC, 0x5C},
        {Qt::Key_Meta, 0xFFEB, 0x5B}, {Qt::Key_Menu, 0, 0x5D},    {Qt::Key_NumLock, 0, 0x90},
        {Qt::Key_ScrollLock, 0, 0x91}, {Qt::Key_Pause, 0, 0x13},  {Qt::Key_CapsLock, 0, 0x14},
        {Qt::Key_unknown, 0, 0},      {Qt::Key_Eacute, 0, 0xFF},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.vk, KEY_vkFromQt(c.qt, c.native)) << std::hex << c.qt;
    // Qt reports Shift+Tab as Backtab. It has to yield character 9 like Tab, since the view
    // handlers expect that character within the SHIFT-TAB stroke.
    EXPECT_EQ(9, KEY_charForQtKey(Qt::Key_Backtab));
    EXPECT_EQ(13, KEY_charForQtKey(Qt::Key_Enter));
    EXPECT_EQ(0, KEY_charForQtKey(Qt::Key_F1));
}

} // namespace
