// Key input of the view: key names, the modifier prefix, the view's key handlers and the Shift
// service shortcuts (KEY_, CV_).
//
// Keys are numbered by the virtual-key codes the pages were made for (VK_ values: 0x10 Shift,
// 0x70 F1, ...); KEY_vkFromQt maps a Qt key to them. Everything here runs on the window thread and
// reaches the engine only through the key ring (EVQ_pushKey) and the actions of the shortcut table.
#pragma once

#include <cstdint>

#define KEY_VK_BACK 0x08
#define KEY_VK_TAB 0x09
#define KEY_VK_RETURN 0x0D
#define KEY_VK_SHIFT 0x10
#define KEY_VK_CONTROL 0x11
#define KEY_VK_MENU 0x12 // Alt
#define KEY_VK_ESCAPE 0x1B
#define KEY_VK_F1 0x70
#define KEY_VK_F12 0x7B
#define KEY_VK_UNKNOWN 0xFF // a key without a code of its own; still starts and ends a stroke

#define KEY_NAME_SIZE 32 // a prefixed name as the key ring keeps it (31 characters)

// The name of a key by its code ("PG_UP", "FKEY_5", ...), or null for keys without a name.
const char* KEY_keyName(int32_t code);
// "SHIFT-" while Shift is down, then "CTRL-" while Ctrl is down; "" without either.
const char* KEY_modifierPrefix();
// Queues the prefixed name with the value (1 key down, 2 key up, 3 a stroke). 0, or -1 when the
// ring is full or name is null.
int KEY_pushNamedKey(const char* name, int32_t value);

// The view's handlers, fed with key codes and characters in the order the keyboard gives them.
void CV_OnKeyDown(int32_t code);
void CV_OnKeyUp(int32_t code);
void CV_OnChar(int32_t code);

// The Shift service shortcuts, called by CV_OnChar while Shift is held. 1 when the character is
// consumed. Active only when shift_hotkeys_en is set and Shift is down.
int KEY_handleShiftHotkey(int32_t character);

// What the shortcuts do; the shell installs its table, tests install recording ones. Null entries
// do nothing.
struct KEY_HotkeyActions {
    void (*zoom)(float factor);     // '+' and '-': full reload of the page with the new factor
    void (*closeLog)();             // 'C'
    void (*toggleDebugLevel)();     // 'D'
    void (*toggleFullRedraw)();     // 'F'
    void (*clearFocus)();           // 'I' first: the focused object loses the focus
    void (*showAbout)();            // 'I'
    void (*promptUrl)();            // 'O'
    void (*saveConfig)();           // 'S'
    void (*requestExit)();          // 'X'
};
// Installs the table (copied; null: no actions).
void KEY_setHotkeyActions(const KEY_HotkeyActions* actions);

// The zoom factor of the shortcuts (1.0 at start). It stays within 1/32768 .. 32768, so that a page
// size times the factor remains a sound number; a step beyond is consumed without a reload.
float KEY_zoomFactor();
void KEY_setZoomFactor(float factor);

// Key state: Shift held (Ctrl is KEY_isCtrlDown of shell/key.h), and the key whose key-down started
// the stroke (0 none).
int32_t KEY_isShiftDown();
int32_t KEY_heldKey();
// Forgets every key held (focus lost, a dialog took the keyboard, tests).
void KEY_resetState();
// The stroke the view holds ends without a key up of its own (an edit field took the key).
void KEY_clearHeldKey();
// Shift and Ctrl down set their flags, Alt down clears Ctrl (1: the code was such a key); Shift and
// Ctrl up clear them (1 likewise). The view and the edit fields share them.
int KEY_noteModifierDown(int32_t code);
int KEY_noteModifierUp(int32_t code);
// The class of a key inside an edit field: DOWN 1, UP 2, LEFT 3, RIGHT 4, F1 and F7 17, F2 and F8
// 18, ... F6 and F12 22, others 0.
int32_t KEY_editKeyClass(int32_t code);

// The virtual-key code of a Qt key (Qt::Key value); nativeVirtualKey tells left and right Super
// apart on X11 (0 when unknown). 0 for keys that are not reported (none).
int32_t KEY_vkFromQt(int32_t qtKey, uint32_t nativeVirtualKey);
// The character a key press gives when Qt's text is empty: 9 for Tab and Backtab, 13 for Return and
// Enter, 27 for Escape, 8 for Backspace; 0 otherwise.
int32_t KEY_charForQtKey(int32_t qtKey);
