// Key input of the view: key names, the modifier prefix, the view's key handlers and the Shift
// service shortcuts (KEY_, CV_).
#include "shell/keys.h"

#include "engine/input/evq.h"
#include "runtime/cfg_keys.h"
#include "shell/edit.h"
#include "shell/key.h"

#include <Qt>

#include <atomic>
#include <cstdio>

namespace {

// Turns the view's key codes and characters into entries of the key ring and into shortcut
// actions. CV_OnKeyDown, CV_OnChar and CV_OnKeyUp share the Shift and Ctrl flags, which decide the
// name prefix, and the two key handlers share s_heldKey, which lets one stroke run at a time.
// Function keys are queued at key down and key up, other named keys at key up, and characters,
// with Tab, Enter and Escape by name, in CV_OnChar. KEY_vkFromQt supplies codes in the numbering
// the handlers expect.
struct KeyName {
    int32_t code;
    const char* name;
};

// Tab, Enter, Escape, Backspace and the printing keys are left out: they are queued as characters
// through CV_OnChar, and a name here would queue them a second time at key up.
const KeyName kKeyNames[] = {
    {0x13, "PAUSE"},    {0x14, "CAPITAL"}, {0x21, "PG_UP"},    {0x22, "PG_DOWN"},  {0x23, "END"},
    {0x24, "HOME"},     {0x25, "LEFT"},    {0x26, "UP"},       {0x27, "RIGHT"},    {0x28, "DOWN"},
    {0x2A, "PRINT"},    {0x2C, "SNAPSHOT"}, {0x2D, "INSERT"},  {0x2E, "DELETE"},   {0x2F, "HELP"},
    {0x5B, "LWIN"},     {0x5C, "RWIN"},    {0x5D, "APPS"},     {0x70, "FKEY_1"},   {0x71, "FKEY_2"},
    {0x72, "FKEY_3"},   {0x73, "FKEY_4"},  {0x74, "FKEY_5"},   {0x75, "FKEY_6"},   {0x76, "FKEY_7"},
    {0x77, "FKEY_8"},   {0x78, "FKEY_9"},  {0x79, "FKEY_10"},  {0x7A, "FKEY_11"},  {0x7B, "FKEY_12"},
    {0x90, "NUMLOCK"},  {0x91, "SCROLL"},
};

// Window-thread key state. Ctrl lives in shell/key (the engine reads it for "_self" jumps).
std::atomic<int32_t> s_shiftDown{0};
int32_t s_heldKey = 0;

KEY_HotkeyActions s_actions = {};

constexpr float kZoomMax = 32768.0f;
constexpr float kZoomMin = 1.0f / 32768.0f;
float s_zoom = 1.0f;

bool isFunctionKey(int32_t code)
{
    // F13 to F24 get codes from KEY_vkFromQt but lie outside this range and have no name, so they
    // hold a stroke and queue nothing.
    return code >= KEY_VK_F1 && code <= KEY_VK_F12;
}

void call(void (*fn)())
{
    if (fn)
        fn();
}

// '+' and '-': a new factor within the bounds requests the reload.
void zoomBy(float step)
{
    float next = s_zoom * step;
    if (next > kZoomMax || next < kZoomMin)
        return;
    s_zoom = next;
    if (s_actions.zoom)
        s_actions.zoom(s_zoom);
}

} // namespace

const char* KEY_keyName(int32_t code)
{
    for (const KeyName& k : kKeyNames)
        if (k.code == code)
            return k.name;
    return nullptr;
}

// The flags are read when the entry is queued, so a key released after Shift has gone up carries
// no prefix, even if Shift was down when it was pressed.
const char* KEY_modifierPrefix()
{
    const bool shift = s_shiftDown.load() != 0;
    const bool ctrl = KEY_isCtrlDown() != 0;
    if (shift && ctrl)
        return "SHIFT-CTRL-";
    if (shift)
        return "SHIFT-";
    if (ctrl)
        return "CTRL-";
    return "";
}

int KEY_pushNamedKey(const char* name, int32_t value)
{
    if (!name)
        return -1;
    char full[KEY_NAME_SIZE];
    // The ring keeps 31 characters; a longer prefixed name is cut the same way there.
    std::snprintf(full, sizeof full, "%s%s", KEY_modifierPrefix(), name);
    return EVQ_pushKey(full, value, 0);
}

int KEY_noteModifierDown(int32_t code)
{
    if (code == KEY_VK_SHIFT) {
        s_shiftDown = 1;
        return 1;
    }
    if (code == KEY_VK_CONTROL) {
        KEY_setCtrlDown(1);
        return 1;
    }
    if (code == KEY_VK_MENU) {
        // AltGr arrives as Ctrl+Alt on some keyboards: the characters it gives carry no Ctrl.
        KEY_setCtrlDown(0);
        return 1;
    }
    return 0;
}

int KEY_noteModifierUp(int32_t code)
{
    if (code == KEY_VK_SHIFT) {
        s_shiftDown = 0;
        return 1;
    }
    if (code == KEY_VK_CONTROL) {
        KEY_setCtrlDown(0);
        return 1;
    }
    // Alt up ends here. It has no flag, and as its key down never starts a stroke, CV_OnKeyUp
    // drops it at the comparison with s_heldKey.
    return 0;
}

int32_t KEY_editKeyClass(int32_t code)
{
    switch (code) {
    case 0x28: return 1; // DOWN
    case 0x26: return 2; // UP
    case 0x25: return 3; // LEFT
    case 0x27: return 4; // RIGHT
    default: break;
    }
    // F9 is 0x78, 8 past F1; 8 % 6 is 2, so the class is 19, the same as for F3.
    if (isFunctionKey(code))
        return 17 + (code - KEY_VK_F1) % 6;
    return 0;
}

void KEY_clearHeldKey()
{
    s_heldKey = 0;
}

void CV_OnKeyDown(int32_t code)
{
    // Modifiers are taken out first, so that holding Shift does not count as a stroke and block
    // the key pressed with it.
    if (KEY_noteModifierDown(code))
        return;
    // Auto-repeat and a second key pressed during a stroke both end here: with LEFT held, UP
    // queues nothing, neither now nor at its release.
    if (code == 0 || s_heldKey != 0)
        return;
    s_heldKey = code;
    if (isFunctionKey(code))
        KEY_pushNamedKey(KEY_keyName(code), 1);
}

void CV_OnKeyUp(int32_t code)
{
    // A key that went down in the single-line edit field ends there, even when the field has gone.
    if (s_heldKey == 0 && WIN_editKeyUpFromView(code))
        return;
    if (KEY_noteModifierUp(code))
        return;
    if (code == 0 || code != s_heldKey)
        return;
    s_heldKey = 0;
    const char* name = KEY_keyName(code);
    // F5 sends FKEY_5 with 1 at key down and 2 here; LEFT sends just one entry, with 3. A key
    // without a name merely ends its stroke.
    if (name)
        KEY_pushNamedKey(name, isFunctionKey(code) ? 2 : 3);
}

void CV_OnChar(int32_t code)
{
    if (code <= 0)
        return;
    // Kiosk mode 3 passes over the shortcuts, so there '+' with Shift is queued as a plain
    // character.
    if (g_cfg.kiosk != 3 && KEY_handleShiftHotkey(code))
        return;
    // With Ctrl down, 9, 13 and 27 may come from Ctrl+I, Ctrl+M and Ctrl+[, so they are queued as
    // characters and not under the names of the keys.
    if (!KEY_isCtrlDown()) {
        const char* name = nullptr;
        if (code == 9)
            name = "TAB";
        else if (code == 13)
            name = "ENTER";
        else if (code == 27)
            name = "ESC";
        if (name) {
            KEY_pushNamedKey(name, 3);
            return;
        }
    }
    EVQ_pushKey(nullptr, 3, code);
}

int KEY_handleShiftHotkey(int32_t character)
{
    if (!g_cfg.shift_hotkeys_en || !s_shiftDown.load())
        return 0;
    // A result of 0 after an action lets CV_OnChar queue the character as well; '+', '-', 'I' and
    // 'O' are kept from the ring.
    switch (character) {
    case '+':
        zoomBy(2.0f);
        return 1;
    case '-':
        zoomBy(0.5f);
        return 1;
    case 'C':
        call(s_actions.closeLog);
        return 0;
    case 'D':
        call(s_actions.toggleDebugLevel);
        return 0;
    case 'F':
        call(s_actions.toggleFullRedraw);
        return 0;
    case 'I':
        // The box takes the keyboard: the key-up of Shift and Ctrl never reaches the view.
        s_shiftDown = 0;
        KEY_setCtrlDown(0);
        call(s_actions.clearFocus);
        call(s_actions.showAbout);
        return 1;
    case 'O':
        s_shiftDown = 0;
        KEY_setCtrlDown(0);
        call(s_actions.promptUrl);
        return 1;
    case 'S':
        call(s_actions.saveConfig);
        return 0;
    case 'X':
        call(s_actions.requestExit);
        return 0;
    default:
        return 0;
    }
}

void KEY_setHotkeyActions(const KEY_HotkeyActions* actions)
{
    s_actions = actions ? *actions : KEY_HotkeyActions{};
}

float KEY_zoomFactor()
{
    return s_zoom;
}

void KEY_setZoomFactor(float factor)
{
    // A factor out of range, or one that is not a number, leaves the old one. No reload is asked
    // for here, unlike with '+' and '-'.
    if (factor >= kZoomMin && factor <= kZoomMax)
        s_zoom = factor;
}

int32_t KEY_isShiftDown()
{
    return s_shiftDown.load();
}

int32_t KEY_heldKey()
{
    return s_heldKey;
}

void KEY_resetState()
{
    s_shiftDown = 0;
    KEY_setCtrlDown(0);
    s_heldKey = 0;
}

int32_t KEY_vkFromQt(int32_t qtKey, uint32_t nativeVirtualKey)
{
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return qtKey; // 'A'..'Z' are their own codes
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return qtKey;
    // The function keys run without gaps in both numberings: F5 is 0x70 + 4 = 0x74, F24 is 0x87.
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
        return KEY_VK_F1 + (qtKey - Qt::Key_F1);
    switch (qtKey) {
    case Qt::Key_Backspace: return KEY_VK_BACK;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return KEY_VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter: return KEY_VK_RETURN;
    case Qt::Key_Shift: return KEY_VK_SHIFT;
    case Qt::Key_Control: return KEY_VK_CONTROL;
    case Qt::Key_Alt:
    case Qt::Key_AltGr: return KEY_VK_MENU;
    case Qt::Key_Pause: return 0x13;
    case Qt::Key_CapsLock: return 0x14;
    case Qt::Key_Escape: return KEY_VK_ESCAPE;
    case Qt::Key_Space: return 0x20;
    case Qt::Key_PageUp: return 0x21;
    case Qt::Key_PageDown: return 0x22;
    case Qt::Key_End: return 0x23;
    case Qt::Key_Home: return 0x24;
    case Qt::Key_Left: return 0x25;
    case Qt::Key_Up: return 0x26;
    case Qt::Key_Right: return 0x27;
    case Qt::Key_Down: return 0x28;
    case Qt::Key_Print: return 0x2C; // the print-screen key; X11 reports no separate Print key
    case Qt::Key_Insert: return 0x2D;
    case Qt::Key_Delete: return 0x2E;
    case Qt::Key_Help: return 0x2F;
    case Qt::Key_Super_L: return 0x5B;
    case Qt::Key_Super_R: return 0x5C;
    case Qt::Key_Meta: return nativeVirtualKey == 0xFFEC ? 0x5C : 0x5B; // XK_Super_R
    case Qt::Key_Menu: return 0x5D;
    case Qt::Key_NumLock: return 0x90;
    case Qt::Key_ScrollLock: return 0x91;
    case Qt::Key_unknown: return 0;
    default: return KEY_VK_UNKNOWN;
    }
}

int32_t KEY_charForQtKey(int32_t qtKey)
{
    switch (qtKey) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return 9;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Backspace: return 8;
    default: return 0;
    }
}
