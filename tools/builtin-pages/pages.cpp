// The program's own dialog pages, written with the page writer: the message boxes, the numeric and
// the alphanumeric keypad, the file-open dialog and the two login pages. Each page is a function; a
// key grid is a loop. The pages speak to the engine only through containers and system variables:
//   MsgBox.teq         "MessageBoxCO"; OK jumps back to "@LAST_PAGE"
//   CVox.teq           "CV_MBox.message"; OK writes "CLOSE" to "CV_MBox.action"
//   keypad.teq         "_KEYPAD", "_KEYPAD_MIN", "_KEYPAD_MAX"; keys write "_KEYEVENT"; OK writes
//                      "-1" and Cancel "0" to "_KEYPADCLOSE"
//   alphapad.teq       as the keypad, with "_KEYPAD_SHIFT" switching the letter case
//   CVFileOpenDlg.teq  "CV_FileOpenDlg." path, fileList, selectedFile and action
//   CVAuthentDlg.teq   "CV_AUTH." realm, hostname, user, pass; OK writes "1" and Cancel "2" to
//                      "CV_AUTH.action"
//   CVLoginForm.teq    "CV_LOGIN.pwd"; OK writes "CV_LOGIN.action"
#include "tools/builtin-pages/pages.h"

#include "tests/support/teq_writer.h"
#include "tests/support/teq_writer_painters.h"
#include "tests/support/teq_writer_records.h"

#include <string_view>

namespace {

constexpr int32_t kVersion = 105;
constexpr int32_t kPainterKind = 8; // painter kind of the records

// Repaint codes of buttons and text fields.
enum : int32_t {
    kCodeText = 1,      // button: main text
    kCodeHidden = 2,
    kCodeValue = 5,     // text field: value shown and edited
    kCodeVCentre = 6,
    kCodeHCentre = 7,
    kCodeLines = 30,    // several lines
    kCode3D = 44,
};
// Action types.
enum : int32_t {
    kActWrite = 2,
    kActEdit = 3,
};
// Comparison codes.
enum : int32_t {
    kCmpEqual = 1,
    kCmpNotEqual = 3,
};

const TW_Rgb kFace = {0xD4, 0xD0, 0xC8};
const TW_Rgb kWhite = {0xFF, 0xFF, 0xFF};
const TW_Rgb kBlack = {0, 0, 0};
const TW_Rgb kDark = {0x40, 0x40, 0x40};

struct Box {
    int32_t x, y, w, h;
};

TW_Repaint rule(int32_t code, int32_t kind = TW_KIND_STRING, std::string_view name = {})
{
    return TW_makeRepaint(code, TW_makeTextParam(0, kind, name));
}

TW_Action writeAction(std::string_view target, std::string_view value, int32_t targetKind = TW_KIND_CO,
                      int32_t sourceKind = TW_KIND_STRING)
{
    return TW_makeAction(TW_TRIGGER_RELEASE, kActWrite, TW_makeTextParam(0, targetKind, target),
                         TW_makeTextParam(0, sourceKind, value));
}

TW_Comparison coTest(int32_t op, std::string_view container, std::string_view literal)
{
    return TW_makeComparison(op, TW_makeOperand(TW_KIND_CO, container), TW_makeOperand(TW_KIND_STRING, literal));
}

void element(TW_Buffer& page, int32_t classId, Box b, const TW_PainterRecord& rec)
{
    TW_Buffer data = TW_newPart(page);
    TW_recordData(data, rec);
    TW_painter(page, TW_makePainterHeader(classId, b.x, b.y, b.w, b.h), data);
}

TW_Buffer newPage(int32_t w, int32_t h)
{
    TW_Buffer page = TW_newPage(kVersion);
    TW_pageSize(page, w, h);
    TW_backgroundColor(page, kFace);
    TW_lineStyle(page, 0);
    TW_lineWidth(page, 1);
    TW_font32(page, TW_makeFont("Arial", 0, 12));
    // The dialog's backdrop: a dialog is drawn over the page, so it brings its own face.
    TW_fillOn(page);
    TW_frameOn(page);
    TW_fillColor(page, kFace);
    TW_lineColor(page, kDark);
    TW_rectangle(page, TW_makePainterHeader(TW_CLASS_XRECTANGLE, 0, 0, w, h), TW_PainterRecord{});
    return page;
}

// A framed 3-D button with a centred label and the actions given.
void button(TW_Buffer& page, Box b, std::string_view label, std::vector<TW_Action> actions,
            std::vector<TW_Repaint> extraRules = {})
{
    TW_fillOn(page);
    TW_frameOn(page);
    TW_fillColor(page, kFace);
    TW_lineColor(page, kBlack);
    TW_PainterRecord rec;
    rec.flags = kPainterKind;
    rec.actions = std::move(actions);
    rec.repaints.push_back(rule(kCodeText, TW_KIND_STRING, label));
    for (TW_Repaint& r : extraRules)
        rec.repaints.push_back(std::move(r));
    rec.repaints.push_back(rule(kCodeVCentre));
    rec.repaints.push_back(rule(kCodeHCentre));
    rec.repaints.push_back(rule(kCode3D));
    element(page, TW_CLASS_IBUTTON, b, rec);
}

// A text field showing a value; with `editable` a press opens its editor.
void field(TW_Buffer& page, Box b, int32_t kind, std::string_view name, bool editable, bool lines = false,
           bool centred = false)
{
    TW_fillOn(page);
    TW_frameOn(page);
    TW_fillColor(page, kWhite);
    TW_lineColor(page, kDark);
    TW_PainterRecord rec;
    rec.flags = kPainterKind;
    if (editable)
        rec.actions.push_back(TW_makeAction(TW_TRIGGER_RELEASE, kActEdit, TW_makeTextParam(0, kind, name),
                                            TW_makeTextParam(0, TW_KIND_STRING, "")));
    rec.repaints.push_back(rule(kCodeValue, kind, name));
    rec.repaints.push_back(rule(kCodeVCentre));
    if (centred)
        rec.repaints.push_back(rule(kCodeHCentre));
    if (lines)
        rec.repaints.push_back(rule(kCodeLines));
    element(page, TW_CLASS_TEXTFIELD, b, rec);
}

// A fixed label (a text field with a constant value, no frame).
void label(TW_Buffer& page, Box b, std::string_view text)
{
    TW_fillOff(page);
    TW_frameOff(page);
    TW_lineColor(page, kBlack);
    TW_PainterRecord rec;
    rec.flags = kPainterKind;
    rec.repaints.push_back(rule(kCodeValue, TW_KIND_STRING, text));
    rec.repaints.push_back(rule(kCodeVCentre));
    element(page, TW_CLASS_TEXTFIELD, b, rec);
}

int finish(TW_Buffer& page, const char* name, std::vector<BP_File>* files, std::string* fault)
{
    TW_end(page);
    if (!TW_ok(page)) {
        *fault = std::string(name) + ": " + page.fault;
        return 0;
    }
    files->push_back(BP_File{name, page.bytes});
    return 1;
}

// The message box of pending error messages, 320 x 100 (the size the box position is chosen for).
int msgBox(std::vector<BP_File>* files, std::string* fault)
{
    TW_Buffer page = newPage(320, 100);
    field(page, {8, 8, 304, 54}, TW_KIND_CO, "MessageBoxCO", false, true, true);
    button(page, {120, 68, 80, 26}, "OK", {writeAction("", "@LAST_PAGE", TW_KIND_TEQINDEX, TW_KIND_CO)});
    return finish(page, "MsgBox.teq", files, fault);
}

// The text message box of the program's own questions and notes.
int cvox(std::vector<BP_File>* files, std::string* fault)
{
    TW_Buffer page = newPage(320, 100);
    field(page, {8, 8, 304, 54}, TW_KIND_CO, "CV_MBox.message", false, true, true);
    button(page, {120, 68, 80, 26}, "OK", {writeAction("CV_MBox.action", "CLOSE")});
    return finish(page, "CVox.teq", files, fault);
}

// The keypad's display, limits and closing keys, shared by both keypads; the keys start at y 56.
void keypadFrame(TW_Buffer& page, int32_t width, int32_t bottom)
{
    field(page, {6, 6, width - 12, 26}, TW_KIND_CO, "_KEYPAD", false);
    label(page, {6, 34, 30, 18}, "Min");
    field(page, {36, 34, width / 2 - 42, 18}, TW_KIND_CO, "_KEYPAD_MIN", false);
    label(page, {width / 2 + 2, 34, 30, 18}, "Max");
    field(page, {width / 2 + 32, 34, width / 2 - 38, 18}, TW_KIND_CO, "_KEYPAD_MAX", false);
    int32_t half = (width - 18) / 2;
    button(page, {6, bottom, half, 30}, "OK", {writeAction("_KEYPADCLOSE", "-1")});
    button(page, {12 + half, bottom, half, 30}, "Cancel", {writeAction("_KEYPADCLOSE", "0")});
}

// The numeric keypad: digits, sign, point, backspace and clear.
int keypad(std::vector<BP_File>* files, std::string* fault)
{
    constexpr int32_t kKey = 44, kGap = 6, kTop = 58;
    const char* keys[5][4] = {
        {"7", "8", "9", "BS"},
        {"4", "5", "6", "CE"},
        {"1", "2", "3", "-"},
        {"0", ".", "+/-", ""},
    };
    const int32_t width = kGap + 4 * (kKey + kGap);
    TW_Buffer page = newPage(width, kTop + 4 * (kKey + kGap) + 36);
    for (int32_t row = 0; row < 4; ++row) {
        for (int32_t col = 0; col < 4; ++col) {
            std::string_view key = keys[row][col];
            if (key.empty())
                continue;
            std::string_view event = key == "BS" ? "bkspace" : key == "+/-" ? "plusminus" : key;
            button(page, {kGap + col * (kKey + kGap), kTop + row * (kKey + kGap), kKey, kKey}, key,
                   {writeAction("_KEYEVENT", event)});
        }
    }
    keypadFrame(page, width, kTop + 4 * (kKey + kGap));
    return finish(page, "keypad.teq", files, fault);
}

// The alphanumeric keypad: digits, letters in the case "_KEYPAD_SHIFT" chooses (non-zero lower
// case), blank, punctuation, backspace and clear; the shift key switches the case.
int alphapad(std::vector<BP_File>* files, std::string* fault)
{
    constexpr int32_t kKey = 34, kGap = 4, kTop = 58;
    const char* rows[5] = {"1234567890", "QWERTYUIOP", "ASDFGHJKL-", "ZXCVBNM.,_", "@:/"};
    const int32_t width = kGap + 10 * (kKey + kGap);
    TW_Buffer page = newPage(width, kTop + 5 * (kKey + kGap) + 36);
    for (int32_t row = 0; row < 5; ++row) {
        std::string_view keys = rows[row];
        for (size_t col = 0; col < keys.size(); ++col) {
            std::string key(1, keys[col]);
            Box b = {kGap + static_cast<int32_t>(col) * (kKey + kGap), kTop + row * (kKey + kGap), kKey, kKey};
            std::vector<TW_Repaint> lower;
            if (key[0] >= 'A' && key[0] <= 'Z') {
                // The last holding text rule wins: the lower-case label while the flag is set.
                TW_Repaint r = rule(kCodeText, TW_KIND_STRING, std::string(1, static_cast<char>(key[0] - 'A' + 'a')));
                r.comparison = coTest(kCmpNotEqual, "_KEYPAD_SHIFT", "0");
                lower.push_back(r);
            }
            button(page, b, key, {writeAction("_KEYEVENT", key)}, lower);
        }
    }
    // Last row: shift (two keys in one place, one shown for each case), blank, backspace and clear.
    int32_t y = kTop + 4 * (kKey + kGap);
    int32_t x = kGap + 3 * (kKey + kGap);
    Box shift = {x, y, 2 * kKey + kGap, kKey};
    TW_Repaint hideUpper = rule(kCodeHidden);
    hideUpper.comparison = coTest(kCmpNotEqual, "_KEYPAD_SHIFT", "0");
    TW_Action toLower = writeAction("_KEYPAD_SHIFT", "1");
    toLower.comparison = coTest(kCmpEqual, "_KEYPAD_SHIFT", "0");
    button(page, shift, "Shift", {toLower}, {hideUpper});
    TW_Repaint hideLower = rule(kCodeHidden);
    hideLower.comparison = coTest(kCmpEqual, "_KEYPAD_SHIFT", "0");
    TW_Action toUpper = writeAction("_KEYPAD_SHIFT", "0");
    toUpper.comparison = coTest(kCmpNotEqual, "_KEYPAD_SHIFT", "0");
    button(page, shift, "SHIFT", {toUpper}, {hideLower});
    x += 2 * (kKey + kGap);
    button(page, {x, y, 3 * kKey + 2 * kGap, kKey}, "Space", {writeAction("_KEYEVENT", " ")});
    x += 3 * (kKey + kGap);
    button(page, {x, y, kKey, kKey}, "BS", {writeAction("_KEYEVENT", "bkspace")});
    x += kKey + kGap;
    button(page, {x, y, kKey, kKey}, "CE", {writeAction("_KEYEVENT", "CE")});
    keypadFrame(page, width, kTop + 5 * (kKey + kGap));
    return finish(page, "alphapad.teq", files, fault);
}

// The file-open dialog: folder, file list, the chosen name and the actions.
int fileOpen(std::vector<BP_File>* files, std::string* fault)
{
    TW_Buffer page = newPage(360, 300);
    label(page, {8, 6, 60, 20}, "Folder");
    field(page, {68, 6, 284, 20}, TW_KIND_CO, "CV_FileOpenDlg.path", false);
    field(page, {8, 32, 344, 180}, TW_KIND_CO, "CV_FileOpenDlg.fileList", false, true);
    label(page, {8, 220, 60, 22}, "File");
    field(page, {68, 220, 284, 22}, TW_KIND_CO, "CV_FileOpenDlg.selectedFile", true);
    const char* actions[5][2] = {
        {"OK", "OK"}, {"Cancel", "CANCEL"}, {"Delete", "DELETE"}, {"Reload", "RELOAD"}, {"Apply", "APPLY"}};
    for (int32_t i = 0; i < 5; ++i)
        button(page, {8 + i * 70, 256, 64, 30}, actions[i][0], {writeAction("CV_FileOpenDlg.action", actions[i][1])});
    return finish(page, "CVFileOpenDlg.teq", files, fault);
}

// The Basic authentication page of a 401 or 407 answer.
int authent(std::vector<BP_File>* files, std::string* fault)
{
    TW_Buffer page = newPage(320, 180);
    label(page, {8, 6, 304, 20}, "Authentication required");
    label(page, {8, 30, 80, 20}, "Host");
    field(page, {90, 30, 222, 20}, TW_KIND_CO, "CV_AUTH.hostname", false);
    label(page, {8, 54, 80, 20}, "Realm");
    field(page, {90, 54, 222, 20}, TW_KIND_CO, "CV_AUTH.realm", false);
    label(page, {8, 80, 80, 22}, "User");
    field(page, {90, 80, 222, 22}, TW_KIND_CO, "CV_AUTH.user", true);
    label(page, {8, 106, 80, 22}, "Password");
    field(page, {90, 106, 222, 22}, TW_KIND_PASSWORDCONTAINER, "CV_AUTH.pass", true);
    button(page, {60, 140, 90, 30}, "OK", {writeAction("CV_AUTH.action", "1")});
    button(page, {170, 140, 90, 30}, "Cancel", {writeAction("CV_AUTH.action", "2")});
    return finish(page, "CVAuthentDlg.teq", files, fault);
}

// The login form of a controller's login page: the password, sent by OK.
int loginForm(std::vector<BP_File>* files, std::string* fault)
{
    TW_Buffer page = newPage(320, 110);
    label(page, {8, 6, 304, 20}, "Login");
    label(page, {8, 34, 80, 22}, "Password");
    field(page, {90, 34, 222, 22}, TW_KIND_PASSWORDCONTAINER, "CV_LOGIN.pwd", true);
    button(page, {115, 70, 90, 30}, "OK", {writeAction("CV_LOGIN.action", "login.cgi?pwd=")});
    return finish(page, "CVLoginForm.teq", files, fault);
}

} // namespace

int BP_writePages(std::vector<BP_File>* files, std::string* fault)
{
    using PageFn = int (*)(std::vector<BP_File>*, std::string*);
    const PageFn pages[] = {msgBox, cvox, keypad, alphapad, fileOpen, authent, loginForm};
    for (PageFn fn : pages) {
        if (!fn(files, fault))
            return 0;
    }
    return 1;
}
