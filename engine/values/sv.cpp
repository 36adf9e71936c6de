// System variables and special container names (SV_).
#include "engine/values/sv.h"

#include "comm/html.h"
#include "comm/srvr.h"
#include "engine/dialogs/dlg.h"
#include "engine/dialogs/setup.h"
#include "engine/input/evq.h"
#include "engine/input/mh.h"
#include "engine/objects/ob.h"
#include "engine/values/co.h"
#include "engine/values/kp.h"
#include "engine/values/ppo.h"
#include "engine/view/load.h"
#include "engine/view/vm.h"
#include "graphics/gw.h"
#include "graphics/img.h"
#include "runtime/cfg_keys.h"
#include "runtime/cp.h"
#include "runtime/dt.h"
#include "runtime/err.h"
#include "runtime/lf.h"
#include "runtime/lr.h"
#include "runtime/mem.h"
#include "runtime/ramdisk.h"
#include "runtime/str.h"
#include "runtime/version.h"
#include "shell/net.h"
#include "shell/win.h"
#include "trends/em.h"
#include "trends/rofst.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

constexpr int kBufferSize = CO_VALUE_SIZE; // the 256-byte buffers of the read entry points

// ---- Shared buffers and state beside the store ----

char s_shared[kBufferSize];            // computed answers of CO_getValue and SV_getText
// The two slots let a caller keep one answer while asking for the next; a third call writes over
// the first answer.
char s_rofst[2][kBufferSize];          // HD-log viewer answers alternate between two buffers
// Index of the slot that the next getHdLog call fills, 0 or 1; the call flips it with an XOR
// before it reads.
int s_rofstNext;
// getPendingText and getBoxText share this copy, so a call for one text replaces the other. It is
// separate from s_shared, which keeps a message text intact while other computed answers are
// fetched.
char s_mbox[SV_MBOX_TEXT_SIZE];        // CO_getValue's copy of a message-box text
// Texts of the numbered "_NOINITSESSCO_" names, indexed by the number behind the prefix. A name
// whose number is SV_KEPT_TEXTS or more has no slot here and is left to the ordinary containers.
char s_kept[SV_KEPT_TEXTS][SV_KEPT_TEXT_SIZE];
int32_t s_mboxVisible;
// Set around MH_setFocus in writeFocus, so a write to "CV_FOCUS" that arises while the focus is
// moving is answered without moving it again.
int32_t s_focusBusy;                   // a focus change by "CV_FOCUS" is running

int equals(const char* a, const char* b) { return std::strcmp(a, b) == 0; }
int equalsNoCase(const char* a, const char* b) { return STR_equalsFn(a, b, STR_charEqualNoCase); }
// STR_startsWith takes the prefix first; this wrapper turns the order round so that calls read
// like the two comparisons above.
int startsWith(const char* text, const char* prefix) { return STR_startsWith(prefix, text); }

// Copies a text into a 256-byte answer buffer, cut on a character boundary.
void put(char* buffer, const char* text) { STR_copyUtf8Max(text ? text : "", kBufferSize, buffer); }
// The size is fixed at kBufferSize, so every buffer handed to the read callbacks must hold that
// many bytes, whatever the length of the number.
void putInt(char* buffer, int32_t value) { std::snprintf(buffer, kBufferSize, "%d", value); }
void putUnsigned(char* buffer, uint32_t value) { std::snprintf(buffer, kBufferSize, "%u", value); }

// ---- Callbacks of the static rows ----

void readOsVersion(char* buffer) { put(buffer, OS_getVersionText()); }
const char* getOsVersion() { return OS_getVersionText(); }
void readOsName(char* buffer) { put(buffer, OS_getName()); }
const char* getOsName() { return OS_getName(); }
void readAppVersion(char* buffer) { put(buffer, CV_VERSION_TEXT); }
const char* getAppVersion() { return CV_VERSION_TEXT; }
void readAppName(char* buffer) { put(buffer, CV_PRODUCT_NAME); }
const char* getAppName() { return CV_PRODUCT_NAME; }
void readAppLongName(char* buffer) { put(buffer, CV_PRODUCT_LONG_NAME); }
const char* getAppLongName() { return CV_PRODUCT_LONG_NAME; }
void readPlatform(char* buffer) { put(buffer, CV_PLATFORM_TEXT); }
const char* getPlatform() { return CV_PLATFORM_TEXT; }
void readPercoView(char* buffer) { put(buffer, "1"); }
const char* getPercoView() { return "1"; }
// CV_PM_AM is the table's one static row with integer callbacks: SV_getText turns the number into
// text, and SV_setValue parses the written text before it calls setPmAm.
int32_t getPmAm() { return HTML_pmAm(); }
void setPmAm(int32_t format) { HTML_setPmAm(format); }

// The local clock in the current date/time format: date (1), time (2) or both (3).
void localDateTime(char* buffer, int parts)
{
    // Emptied before the clock is read, so that a failing localtime_r leaves an empty text and not
    // the buffer's old content.
    buffer[0] = '\0';
    time_t now = std::time(nullptr);
    struct tm local;
    if (!localtime_r(&now, &local))
        return;
    int32_t format = HTML_pmAm();
    char date[64] = "";
    char clock[64] = "";
    // parts is a bit mask: bit 1 asks for the date and bit 2 for the time, so 3 asks for both. A
    // part that is not asked for stays the empty string it was initialised with.
    if (parts & 1)
        DT_formatDate(&local, date, sizeof date, format);
    if (parts & 2)
        DT_formatTime(&local, clock, sizeof clock, format);
    // In these four formats no space is put between the two parts, even when both were asked for.
    int dateOnly = format == 15 || format == 17 || format == 25 || format == 26;
    // With parts 3 and any other format the result is date, space, clock. With parts 1 or 2 the
    // separator is empty and so is the part that was not asked for, which leaves just the wanted
    // one.
    std::snprintf(buffer, kBufferSize, "%s%s%s", date, parts == 3 && !dateOnly ? " " : "", clock);
}
void readLocalDateTime(char* buffer) { localDateTime(buffer, 3); }
void readLocalDate(char* buffer) { localDateTime(buffer, 1); }
void readLocalTime(char* buffer) { localDateTime(buffer, 2); }
// The pointer forms compute into s_shared, so the text is valid until the next answer that is
// built there; a caller that needs it longer must copy it.
const char* getLocalDateTime() { localDateTime(s_shared, 3); return s_shared; }
const char* getLocalDate() { localDateTime(s_shared, 1); return s_shared; }
const char* getLocalTime() { localDateTime(s_shared, 2); return s_shared; }

// ---- Callbacks that SV_installCallbacks puts into the rows ----

void readAutoIncr(char* buffer) { putUnsigned(buffer, SV_cycleCount()); }
const char* getAutoIncr() { readAutoIncr(s_shared); return s_shared; }
void setAutoIncr(const char* text)
{
    // "%u": a leading number, a negative one wraps as the C library reads it.
    SV_setCycleCount(static_cast<uint32_t>(STR_toIntSat(text)));
}
void readRunningTime(char* buffer) { putUnsigned(buffer, SV_runningSeconds()); }
const char* getRunningTime() { readRunningTime(s_shared); return s_shared; }
// The lowest bit of the cycle count: 0 on even cycles and 1 on odd ones, so the value changes each
// time the count advances by one.
void readBlink(char* buffer) { putInt(buffer, static_cast<int32_t>(SV_cycleCount() & 1)); }
const char* getBlink() { readBlink(s_shared); return s_shared; }
void readInactivity(char* buffer) { putUnsigned(buffer, SV_inactivitySeconds()); }
const char* getInactivity() { readInactivity(s_shared); return s_shared; }
void setInactivity(const char* text)
{
    // A negative number counts as 0; without the test the cast to unsigned would turn -1 into
    // 4294967295 seconds.
    int32_t n = STR_toIntSat(text);
    SV_setInactivitySeconds(n < 0 ? 0 : static_cast<uint32_t>(n));
}
void readInactivityMin(char* buffer) { putUnsigned(buffer, SV_inactivityMinutes()); }
const char* getInactivityMin() { readInactivityMin(s_shared); return s_shared; }
void setInactivityMin(const char* text)
{
    int32_t n = STR_toIntSat(text);
    // Multiplied in 64 bits, because a large minute count times 60 does not fit in 32. A written
    // "5" gives 300 seconds, a negative number gives 0.
    uint64_t seconds = n < 0 ? 0 : static_cast<uint64_t>(n) * 60;
    // Capped at 4294967 seconds, the largest count whose value in milliseconds still fits in 32
    // bits. 71582 minutes are 4294920 seconds and pass; 71583 minutes would be 4294980 and are cut
    // to the cap.
    SV_setInactivitySeconds(seconds > UINT32_MAX / 1000 ? UINT32_MAX / 1000 : static_cast<uint32_t>(seconds));
}
// The same count as a plain integer. The MSGBOX_NR row gets all three getters, and SV_getText
// prefers the two text forms.
int32_t getMessageCount() { return ERR_pendingCount(); }
void readMessageCount(char* buffer) { putInt(buffer, ERR_pendingCount()); }
const char* getMessageCount_() { readMessageCount(s_shared); return s_shared; }
void readScreenWidth(char* buffer) { putInt(buffer, GW_state()->screenWidth); }
const char* getScreenWidth() { readScreenWidth(s_shared); return s_shared; }
void readScreenHeight(char* buffer) { putInt(buffer, GW_state()->screenHeight); }
const char* getScreenHeight() { readScreenHeight(s_shared); return s_shared; }
void readScreenBpp(char* buffer) { putInt(buffer, GW_getBitsPerPixel()); }
const char* getScreenBpp() { readScreenBpp(s_shared); return s_shared; }

// ---- The system-variable table ----

#define SV_STATIC_TEXT(name, read, get) {name, 0, read, get, nullptr, nullptr, nullptr}
// A row without callbacks fails both hasGetter and hasSetter, so its name passes through the
// chain's system-variable rows as if it were not in the table, until callbacks are installed.
#define SV_EMPTY(name) {name, 0, nullptr, nullptr, nullptr, nullptr, nullptr}
// The rows as at program start: static rows carry their callbacks, the others are empty until
// they are installed.
#define SV_INITIAL_ROWS                                                                            \
    {                                                                                              \
        SV_STATIC_TEXT("CV_OS_VERSION", readOsVersion, getOsVersion),                              \
        SV_STATIC_TEXT("CV_OS_NAME", readOsName, getOsName),                                       \
        SV_STATIC_TEXT("CV_APP_VERSION", readAppVersion, getAppVersion),                           \
        SV_STATIC_TEXT("CV_APP_NAME", readAppName, getAppName),                                    \
        SV_STATIC_TEXT("CV_APP_LONGNAME", readAppLongName, getAppLongName),                        \
        SV_STATIC_TEXT("CV_PLATFORM", readPlatform, getPlatform),                                  \
        SV_EMPTY("CV_LocalHostName"), SV_EMPTY("CV_IpAddress"), SV_EMPTY("CV_Subnet"),             \
        SV_EMPTY("CV_Gateway"), SV_EMPTY("CV_Volume"), SV_EMPTY("CV_Backlight"),                   \
        SV_EMPTY("CV_Brightness"), SV_EMPTY("CV_StoreBrightness"), SV_EMPTY("CV_Contrast"),        \
        SV_EMPTY("CV_Buzzer"), SV_EMPTY("CV_HornState"), SV_EMPTY("CV_SerNumber"),                 \
        SV_EMPTY("CV_DeviceName"), SV_EMPTY("CV_ColorDepth"),                                      \
        {"GUI_VERSION", 1, nullptr, nullptr, nullptr, nullptr, nullptr},                           \
        SV_EMPTY("AUTOINCRCO"), SV_EMPTY("CV_RunningTime"), SV_EMPTY("BLINKCO"),                   \
        SV_EMPTY("CV_InactivityCounter"), SV_EMPTY("CV_InactivityCounterMin"),                     \
        SV_EMPTY("CV_StartProcess"), SV_EMPTY("CV_ExeToTop"), SV_EMPTY("CV_BringWindowToTop"),     \
        SV_EMPTY("CV_AlwaysOnTop"), SV_EMPTY("CV_BringExeToTop"), SV_EMPTY("CV_WakeUp"),           \
        SV_EMPTY("CV_SCREEN_WIDTH"), SV_EMPTY("CV_SCREEN_HEIGHT"), SV_EMPTY("CV_SCREEN_BPP"),      \
        SV_EMPTY("CV_HEAP1_SIZE"), SV_EMPTY("CV_HEAP2_SIZE"), SV_EMPTY("CV_HEAP3_SIZE"),           \
        SV_EMPTY("CV_HEAP4_SIZE"), SV_EMPTY("MSGBOX_NR"),                                          \
        {"CV_PM_AM", 0, nullptr, nullptr, nullptr, getPmAm, setPmAm},                              \
        SV_STATIC_TEXT("CV_LocalDateTime", readLocalDateTime, getLocalDateTime),                   \
        SV_STATIC_TEXT("CV_LocalDate", readLocalDate, getLocalDate),                               \
        SV_STATIC_TEXT("CV_LocalTime", readLocalTime, getLocalTime),                               \
        SV_STATIC_TEXT("CV_PercoConfigViewEn", readPercoView, getPercoView),                       \
        SV_EMPTY("CV_CursorHide"), {"", 0, nullptr, nullptr, nullptr, nullptr, nullptr},           \
    }

// The unchanged copy of the table: SV_testReset restores from it and mayBeSpecial takes the first
// characters from it. The extra element makes room for the closing row with the empty name, which
// the loops up to SV_ROW_COUNT do not visit.
const SysVarRow kInitialRows[SV_ROW_COUNT + 1] = SV_INITIAL_ROWS;
// The working table. SV_installCallbacks changes the callbacks in place; names and row order stay
// as in kInitialRows.
SysVarRow s_rows[SV_ROW_COUNT + 1] = SV_INITIAL_ROWS;

// Accepts null, so the result of SV_find can be passed in without a check. One getter of the three
// is enough, since SV_getText can build its answer from whichever is present.
int hasGetter(const SysVarRow* row) { return row && (row->readInto || row->getText || row->getInt); }
// Also accepts null. A row with getters alone, such as CV_OS_NAME, is readable here but not
// writable.
int hasSetter(const SysVarRow* row) { return row && (row->action || row->setInt); }

// ---- Kept texts ----

// The kept-text number of a "_NOINITSESSCO_" name: the leading number as "%d" reads it. 1 and *n
// for a number of 0 or more, 0 for a missing or negative number (an ordinary container).
int keptTextNumber(const char* name, int32_t* n)
{
    // The prefix is 14 characters long, hence the offset below. "_NOINITSESSCO_12abc" gives 12,
    // while "_NOINITSESSCO_x" and "_NOINITSESSCO_-1" are refused.
    if (!startsWith(name, "_NOINITSESSCO_"))
        return 0;
    const char* p = name + 14;
    // The range from tab to carriage return covers the ASCII white space besides the blank, which
    // "%d" skips before a number.
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        p++;
    // The sign is stepped over just to check that a digit follows. The conversion below starts at
    // p again, so that a minus sign still counts.
    const char* digits = (*p == '+' || *p == '-') ? p + 1 : p;
    if (*digits < '0' || *digits > '9')
        return 0;
    int32_t value = STR_toIntSat(p);
    if (value < 0)
        return 0;
    *n = value;
    return 1;
}

// ---- The special-name chain ----

// How an entry point matches a row's name.
enum Match : uint8_t {
    kNone = 0, // the entry point skips the row
    kExact,    // whole-name equality
    kNoCase,   // whole-name equality ignoring letter case
    kPrefix,   // case-sensitive prefix
    kTest,     // the row's own test
};

// What a write does while the init-container page loads.
enum InitRule : uint8_t {
    kRun = 0,     // the handler runs as always
    kIgnore = 1,  // nothing happens; the write answers 1
    kStoreOnly,   // the handler is skipped; the value is stored
};

// One row of the chain that the three entry points share. Each walks the table from the top, looks
// at its own column (read, get or write), skips rows marked kNone there and stops at the first
// match. A name may therefore be special for one operation and ordinary for another. A column
// other than kNone needs its handler: readFn for read, getFn or readFn for get, writeFn for write.
struct SpecialName {
    const char* name;
    Match read, get, write;
    InitRule init;
    // Needed as soon as one of the three columns says kTest, because matches() calls it without a
    // null check; null in the other rows.
    int (*test)(const char* name);
    int (*readFn)(const char* name, char* buffer);        // 1 answered, 0 the ordinary container
    const char* (*getFn)(const char* name);               // null: readFn into the shared buffer
    int (*writeFn)(const char* name, const char* value);  // 1 done, 0 stored
};

// Tests of the rows that are not plain names.
int isReadableRow(const char* name) { return hasGetter(SV_find(name)); }
// A system variable without a setter does not match here, so the write goes on down the chain. For
// CV_OS_NAME no later row matches and SV_writeSpecial answers 0.
int isWritableRow(const char* name) { return hasSetter(SV_find(name)); }
// Index 8 is the first character after "CV_Heap[". The digit required there gives CO_readHeapStat
// a number to parse; "CV_Heap[x].use" is left to the later rows.
int isHeapStat(const char* name) { return startsWith(name, "CV_Heap[") && name[8] >= '0' && name[8] <= '9'; }
// Accepts any number from 0 up, including those without a slot. The handlers then answer 0 for
// such a number, which sends it to an ordinary container; while the init page loads, a write to it
// is ignored like one to a real slot.
int isKeptText(const char* name)
{
    int32_t n = 0;
    return keptTextNumber(name, &n);
}
// Names beginning with "ROFST_Edit_INDCO." are excluded from reads and pointer reads, but the
// write column matches the bare prefix, so writes to them do reach ROFST_writeIndCO.
int isHdLogRead(const char* name) { return startsWith(name, "ROFST_") && !startsWith(name, "ROFST_Edit_INDCO."); }

// Read handlers.
int readZero(const char*, char* b) { put(b, "0"); return 1; }
int readOne(const char*, char* b) { put(b, "1"); return 1; }
// Claims the name and then answers 0. Since a match ends the walk, an "@MACROALR" name is read as
// an ordinary container and does not reach the "@MACRO" row below it, whose prefix it also has.
int readOrdinary(const char*, char*) { return 0; }
int readPollSubstitute(const char*, char* b)
{
    putUnsigned(b, static_cast<uint32_t>(VM_view()->pollTimeSubstitute));
    return 1;
}
int readBrowserType(const char*, char* b) { put(b, CV_BROWSER_TYPE_ID_TEXT); return 1; }
int readRow(const char* name, char* b)
{
    // With a buffer given, SV_getText fills it and returns it when the row has readInto or getInt.
    // A row that has getText alone returns its own pointer instead, and that text still has to be
    // copied.
    const char* text = SV_getText(name, b);
    if (!text)
        return 0;
    if (text != b)
        put(b, text);
    return 1;
}
int readRank(const char*, char* b)
{
    // The rank is not stored here: the focused object is asked for its tab order through an event,
    // and its answer becomes the text.
    int32_t focus = OB_table()->focusId;
    putInt(b, OB_Notify(focus, OB_EVENT_TAB_ORDER, 0, nullptr));
    return 1;
}
int readMboxVisible(const char*, char* b) { putInt(b, s_mboxVisible); return 1; }
int readKeypad(const char* name, char* b) { return KP_readVar(name, b); }
int readFKeyEvents(const char*, char* b) { putInt(b, g_cfg.keypad_direct_edit); return 1; }
// Skips the 12 characters of "CV_Calendar.", so the calendar module receives the bare variable
// name; writeCalendar cuts the name the same way.
int readCalendar(const char* name, char* b) { return CAL_readVar(name + 12, b); }
int readHeapStat(const char* name, char* b) { CO_readHeapStat(name, b); return 1; }
int readVersion(const char*, char* b) { put(b, CV_BROWSER_VERSION_TEXT); return 1; }
int readContactName(const char*, char* b) { put(b, CV_CONTACT_NAME_TEXT); return 1; }
int readContactEmail(const char*, char* b) { put(b, CV_CONTACT_EMAIL_TEXT); return 1; }
int readContactWww(const char*, char* b) { put(b, CV_CONTACT_WWW_TEXT); return 1; }
int readModal(const char*, char* b) { putInt(b, OB_table()->modalLayer); return 1; }
int readFullRedraw(const char*, char* b) { putInt(b, g_cfg.full_redraw); return 1; }
int readUpdatePpo(const char*, char* b) { putInt(b, CO_updateAfterPpoWrite()); return 1; }
int readUpdateCo(const char*, char* b) { putInt(b, CO_updateAfterCoWrite()); return 1; }
int readInactivitySec(const char*, char* b) { putInt(b, g_cfg.inactivity_to_sec); return 1; }
int readInactivityPts(const char*, char* b) { putUnsigned(b, static_cast<uint32_t>(g_cfg.inactivity_pts_ms)); return 1; }
int readTmz(const char*, char* b) { putInt(b, g_cfg.tmz_en); return 1; }
int readFocus(const char*, char* b) { putInt(b, OB_table()->focusId); return 1; }
int readObjectCount(const char*, char* b) { putInt(b, OB_table()->count); return 1; }
int readFailures(const char*, char* b) { putUnsigned(b, PPO_failureCount()); return 1; }
int readImageUsage(const char*, char* b) { putUnsigned(b, IMG_cacheBytes()); return 1; }
int readImageMax(const char*, char* b) { putUnsigned(b, g_cfg.img_mem_max); return 1; }
int readDebugBox(const char*, char* b) { putUnsigned(b, ERR_debugBoxLevel()); return 1; }
int readCodePage(const char*, char* b) { put(b, CP_serverCodePageName()); return 1; }
int readChart(const char* name, char* b) { return EM_readChartCO(name, b); }
int readHdLog(const char* name, char* b) { return ROFST_readIndCO(name, b); }
int readKept(const char* name, char* b)
{
    int32_t n = 0;
    // A number beyond the slots gives 0, which matches writeKept: such a value was not kept here,
    // so both directions use the ordinary container.
    if (!keptTextNumber(name, &n) || n >= SV_KEPT_TEXTS)
        return 0;
    put(b, s_kept[n]);
    return 1;
}
int readConfig(const char* name, char* b) { return SETUP_readVar(b, name); }
int readFileDialog(const char* name, char* b) { return DLG_readFileDialogVar(name, b); }

// Pointer handlers of CO_getValue where it differs from the read.
const char* getPendingText(const char*)
{
    // Copied rather than handed out directly, so the returned pointer refers to s_mbox and not to
    // storage of the error module.
    ERR_copyPendingText(s_mbox, sizeof s_mbox);
    return s_mbox;
}
const char* getBoxText(const char*)
{
    STR_copyMax(WIN_messageBoxText(), sizeof s_mbox, s_mbox);
    return s_mbox;
}
// The null buffer makes SV_getText return the row's own pointer where it has getText, or a text
// computed into s_shared.
const char* getRow(const char* name) { return SV_getText(name, nullptr); }
const char* getKeypadText(const char*) { return KP_text(); }
const char* getHdLog(const char* name)
{
    char* buffer = s_rofst[s_rofstNext];
    // Flipped before the read, so the slot just taken is not the one a following or nested call
    // would pick.
    s_rofstNext ^= 1;
    buffer[0] = '\0';
    return ROFST_readIndCO(name, buffer) ? buffer : nullptr;
}
const char* getConfig(const char* name)
{
    // With the setup switched off the pointer read answers null before it touches s_shared, and so
    // leaves an earlier answer in that buffer intact.
    if (!SETUP_isEnabled())
        return nullptr;
    s_shared[0] = '\0';
    return SETUP_readVar(s_shared, name) ? s_shared : nullptr;
}
const char* getFileDialog(const char* name) { return DLG_getFileDialogVar(name); }

// Write handlers.
int32_t decimal(const char* value) { return STR_toIntSat(value); }
int writeDone(const char*, const char*) { return 1; }
int writePollSubstitute(const char*, const char* value)
{
    // The setting takes effect here, and the result 0 has the value stored under the same name
    // too. Several write handlers below use this pairing of a side effect with an ordinary store.
    VM_view()->pollTimeSubstitute = decimal(value);
    return 0;
}
// SV_setValue returns the text when the row has a setter, even if the init page's write was
// skipped, so such a write counts as done and is not stored as a container.
int writeRow(const char* name, const char* value) { return SV_setValue(name, value) ? 1 : 0; }
int writeClearFileCache(const char*, const char* value)
{
    // The number is a set of bits, and each one triggers its own action. A written "5" is 4 + 1:
    // it calls RA_invalidate and then reloads the page, leaving the image cache alone. "0" or text
    // without a number does nothing; any other number also resets show_selection.
    int32_t n = decimal(value);
    if (n == 0)
        return 0;
    g_cfg.show_selection = 0;
    if (n & 1)
        RA_invalidate();
    if (n & 2)
        IMG_clearCache();
    if (n & 4)
        VM_gotoPage("CV_clearFileCache", "@RELOAD");
    if (n & 8)
        VM_requestFullReload(-1.0f);
    return 0;
}
int writeKeypad(const char* name, const char* value) { return keyPadWriteVal(value, name); }
int writeFKeyEvents(const char*, const char* value) { g_cfg.keypad_direct_edit = decimal(value); return 1; }
int writeCalendar(const char* name, const char* value) { return CAL_writeVar(name + 12, value); }
int writeModal(const char*, const char* value)
{
    // Any number other than 0 is reduced to 1. The read side does not return this flag but the
    // object table's modalLayer.
    OB_SetModal(decimal(value) != 0 ? 1 : 0);
    return 0;
}
int writeMsgBoxEvent(const char*, const char* value)
{
    // Only the exact text "CLOSE" acts. Anything else is still answered with 1, so it is consumed
    // and not stored.
    if (equals(value, "CLOSE")) {
        ERR_clear();
        VM_closeDialog();
    }
    return 1;
}
int writePendingText(const char*, const char* value) { ERR_setPendingText(value); return 1; }
int writeBoxText(const char*, const char* value) { WIN_setMessageBoxText(value); return 1; }
int writeMboxVisible(const char*, const char* value) { s_mboxVisible = decimal(value); return 1; }
int writeMboxAction(const char*, const char* value)
{
    // Other texts are consumed without effect. "CLOSE" empties the text and clears the visible
    // flag first, then closes a dialog if the view has dialog objects; the box state is thus
    // already reset when VM_closeDialog runs.
    if (!equals(value, "CLOSE"))
        return 1;
    WIN_setMessageBoxText("");
    s_mboxVisible = 0;
    if (VM_view()->DLG_nObjects != 0)
        VM_closeDialog();
    return 1;
}
int writeAuthAction(const char*, const char* value)
{
    // "1" switches basic authentication on and "2" switches it off; any other text, "0" included,
    // changes nothing.
    if (equals(value, "1"))
        VM_setBasicAuth(1);
    else if (equals(value, "2"))
        VM_setBasicAuth(0);
    return 1;
}

// Appends the escaped password part to the form (255 bytes at most), whole escapes only.
void appendEscaped(char* form, const char* escaped)
{
    size_t length = std::strlen(form);
    for (const char* p = escaped; *p;) {
        // An escape counts as three bytes only if two characters follow the percent sign. A lone
        // one near the end counts as one byte, so p cannot step over the terminating NUL.
        size_t token = *p == '%' && p[1] && p[2] ? 3 : 1;
        // One byte is reserved for the NUL. With 253 bytes in a 256-byte form, "%41" would need
        // 256 and ends the loop, while a single plain character still fits. The loop ends at the
        // first token that does not fit, so nothing after it is appended out of sequence.
        if (length + token > SV_LOGIN_FORM_SIZE - 1)
            break;
        std::memcpy(form + length, p, token);
        length += token;
        p += token;
    }
    form[length] = '\0';
}

// Submits the login form. The written value is the beginning of the form text and the password
// from "CV_LOGIN.pwd" is appended to it, so the value must end where the password belongs. An
// empty value or a missing password container ends the call without a submit; the answer is 1 in
// every case.
int writeLogin(const char*, const char* value)
{
    if (!value[0])
        return 1;
    const char* password = CO_getValue("CV_LOGIN.pwd");
    if (!password)
        return 1;
    const char* encoding = CO_getValue("CV_LOGIN.encoding");
    if (!encoding)
        encoding = "iso-8859-1";
    // Both low bits of the setting must be on: 3 and 7 pass, 1 and 2 do not. A cookie for the
    // current host that contains "pwd=" is then replaced by an empty one before the new login is
    // sent.
    if ((g_cfg.mfc_http_en & 3) == 3) {
        char cookie[SRVR_COOKIE_TEXT_SIZE];
        SRVR_CookieText(SRVR_CurrentHost(), cookie, sizeof cookie);
        if (std::strstr(cookie, "pwd="))
            SRVR_SetCookieText("");
        std::memset(cookie, 0, sizeof cookie);
    }
    char form[SV_LOGIN_FORM_SIZE];
    // Cut on a character boundary to what the form holds. The password gets just the space that is
    // left, so a long value shortens it or leaves it out.
    STR_copyUtf8Max(value, sizeof form, form);
    // The password alone: converted, upper-cased and escaped in buffers of its own (escaping may
    // triple it), then appended whole escape by whole escape.
    char converted[SV_LOGIN_FORM_SIZE];
    VM_convertFormEncoding(sizeof converted, converted, password, encoding);
    STR_toUpper(converted);
    char escaped[SV_LOGIN_FORM_SIZE * 3];
    // A negative result means the text could not be escaped. The buffer is emptied then, and the
    // form goes out with the written value alone.
    if (SRVR_EscapeForm(converted, escaped, sizeof escaped) < 0)
        escaped[0] = '\0';
    appendEscaped(form, escaped);
    std::memset(converted, 0, sizeof converted);
    std::memset(escaped, 0, sizeof escaped);
    // Done after the conversion above, the last place that reads password. The whole capacity is
    // zeroed, not just the length of the current text.
    if (ContainerRecord* record = CO_find("CV_LOGIN.pwd"))
        std::memset(record->value, 0, record->capacity);
    const char* method = CO_getValue("CV_LOGIN.method");
    // The method comes from its own container; when that is missing an empty string is passed, so
    // VM_submitForm does not receive null.
    VM_submitForm(method ? method : "", form);
    std::memset(form, 0, sizeof form);
    return 1;
}

int writeFullRedraw(const char*, const char* value)
{
    g_cfg.full_redraw = decimal(value);
    // Besides changing the setting, a value other than 0 asks for one full redraw now. Writing 0
    // leaves a request that is already pending untouched.
    if (g_cfg.full_redraw != 0)
        VM_view()->redrawRequest = VM_REDRAW_FULL;
    return 1;
}
int writeRedrawRequest(const char*, const char* value) { VM_view()->redrawRequest = decimal(value); return 1; }
int writeLanguage(const char* name, const char* value)
{
    const char* current = CO_getValue(name);
    // Writing the language that is already stored returns early, which spares loading the table
    // again.
    if (current && equals(current, value))
        return 1;
    // Checked before the value is stored: a refused name leaves both the stored language and the
    // loaded table as they were.
    if (!VM_localNameAllowed(value)) {
        ERR_printf(0, "File not found: %s", value);
        return 1;
    }
    CO_setValue(name, value);
    LR_loadCsv(value);
    return 1;
}
int writeUpdatePpo(const char*, const char* value) { CO_setUpdateAfterPpoWrite(decimal(value)); return 1; }
int writeUpdateCo(const char*, const char* value) { CO_setUpdateAfterCoWrite(decimal(value)); return 1; }
int writeInactivitySec(const char*, const char* value) { g_cfg.inactivity_to_sec = decimal(value); return 1; }
int writeInactivityPts(const char*, const char* value) { g_cfg.inactivity_pts_ms = decimal(value); return 1; }
int writeTmz(const char*, const char* value)
{
    // The chain marks this row kRun so that the decision is made here: the init page can set the
    // value while it is still 0, but once it is not 0 the page's writes are ignored.
    if (CO_isInitPageLoading() && g_cfg.tmz_en)
        return 1;
    g_cfg.tmz_en = decimal(value);
    return 1;
}
int writeFocus(const char*, const char* value)
{
    // True for a nested write that comes from within MH_setFocus below; it is answered as done, so
    // the outer focus change completes alone.
    if (s_focusBusy)
        return 1;
    int32_t id = decimal(value);
    const ObjectTable* table = OB_table();
    // The id must lie within the table and its slot must be filled. Otherwise the focus stays
    // where it is and the write still counts as done, so the bad id is not stored.
    if (id < 0 || id >= table->count || !table->objects[id])
        return 1;
    s_focusBusy = 1;
    MH_setFocus(id, 1);
    s_focusBusy = 0;
    return 1;
}
int writeFailures(const char*, const char* value) { PPO_setFailureCount(static_cast<uint32_t>(decimal(value))); return 1; }
int writeDebugBox(const char*, const char* value) { ERR_setDebugBoxLevel(static_cast<uint32_t>(decimal(value))); return 1; }
int writeCurrentUrl(const char* name, const char* value)
{
    CO_setValue(name, value);
    return 1;
}
int writeCodePage(const char*, const char* value)
{
    // Sets the name alone. The handler below does the same for "CV_LdSrvCodePage" and loads the
    // code-page file in addition.
    CP_setServerCodePageName(value);
    return 1;
}
int writeLoadCodePage(const char*, const char* value)
{
    // The code-page loader reads local files only: the name must stay below the local folder.
    if (value[0] && !LF_isConfinedName(value)) {
        ERR_printf(0, "File not found: %s", value);
        return 1;
    }
    // Reached with an accepted name or with an empty one. An empty text clears the name and skips
    // the load, as there is no file to read.
    CP_setServerCodePageName(value);
    if (value[0])
        CP_loadCodepageFile(value);
    return 1;
}
int writeConfig(const char* name, const char* value) { return SETUP_writeVar(name, value); }
int writeFileDialog(const char* name, const char* value) { return DLG_writeFileDialogVar(name, value); }
int writeAlarmMacro(const char* name, const char*)
{
    // Names that contain "AlarmsListHeader" change no more than their stored text; any other
    // "@MACROALR" write also requests a full redraw. The result 0 stores the value in both cases.
    if (!std::strstr(name, "AlarmsListHeader"))
        VM_view()->redrawRequest = VM_REDRAW_FULL;
    return 0;
}
int writeChart(const char* name, const char* value) { return EM_writeChartCO(name, value); }
int writeHdLog(const char* name, const char* value) { return ROFST_writeIndCO(name, value); }
int writeKept(const char* name, const char* value)
{
    int32_t n = 0;
    // Answers 0 for a number without a slot, so that the value is stored as a container, where a
    // read of the same name will look for it.
    if (!keptTextNumber(name, &n) || n >= SV_KEPT_TEXTS)
        return 0;
    // A text longer than the slot is cut on a character boundary, so what is read back can be
    // shorter than what was written.
    STR_copyUtf8Max(value, SV_KEPT_TEXT_SIZE, s_kept[n]);
    return 1;
}
int writeSendKey(const char*, const char* value)
{
    // The key is passed by its text with the code 0; the two character handlers below do the
    // reverse and pass null with a code.
    EVQ_pushKey(value, 3, 0);
    return 0;
}
int writeSendChar(const char*, const char* value)
{
    // Takes the first character of the text and ignores the rest. A code of 0 or less pushes no
    // event, but the value is stored all the same.
    int32_t code = CP_decodeUtf8Char(value, nullptr);
    if (code > 0)
        EVQ_pushKey(nullptr, 3, code);
    return 0;
}
int writeSendCharCode(const char*, const char* value)
{
    // Here the text is the code itself: "65" pushes code 65, whereas the same text sent to
    // "CV_SEND_CHAR" pushes 54, the code of the digit 6.
    int32_t code = decimal(value);
    if (code > 0)
        EVQ_pushKey(nullptr, 3, code);
    return 0;
}

// The chain, first match wins. The read and pointer chains follow the table's order; the write
// chain too (its names do not overlap the others, so only "@MACROALR" before "@MACRO" matters).
const SpecialName kChain[] = {
    // name                     read     get      write    init        test           read                get             write
    {"MessageBoxCO",            kNone,   kExact,  kExact,  kIgnore,    nullptr,       nullptr,            getPendingText, writePendingText},
    {"CV_MBox.message",         kNone,   kExact,  kExact,  kIgnore,    nullptr,       nullptr,            getBoxText,     writeBoxText},
    {"COInitialised",           kExact,  kExact,  kExact,  kRun,       nullptr,       readZero,           nullptr,        writeDone},
    {"CV_PollTimeSubstitute",   kExact,  kExact,  kExact,  kStoreOnly, nullptr,       readPollSubstitute, nullptr,        writePollSubstitute},
    {"CV_BrowserTypeID",        kExact,  kExact,  kExact,  kRun,       nullptr,       readBrowserType,    nullptr,        writeDone},
    {"(system variable)",       kTest,   kNone,   kNone,   kRun,       isReadableRow, readRow,            nullptr,        nullptr},
    {"(system variable)",       kNone,   kTest,   kNone,   kRun,       isReadableRow, nullptr,            getRow,         nullptr},
    {"(system variable)",       kNone,   kNone,   kTest,   kRun,       isWritableRow, nullptr,            nullptr,        writeRow},
    {"CV_clearFileCache",       kNone,   kNone,   kExact,  kIgnore,    nullptr,       nullptr,            nullptr,        writeClearFileCache},
    {"_RANK",                   kExact,  kNone,   kNone,   kRun,       nullptr,       readRank,           nullptr,        nullptr},
    {"CV_MBox.visible",         kExact,  kExact,  kExact,  kRun,       nullptr,       readMboxVisible,    nullptr,        writeMboxVisible},
    {"_KEYPAD",                 kNone,   kExact,  kNone,   kRun,       nullptr,       nullptr,            getKeypadText,  nullptr},
    {"_KEY",                    kPrefix, kNone,   kPrefix, kIgnore,    nullptr,       readKeypad,         nullptr,        writeKeypad},
    {"CV_Keyboard_FKeyEvents",  kExact,  kExact,  kExact,  kIgnore,    nullptr,       readFKeyEvents,     nullptr,        writeFKeyEvents},
    {"CV_Calendar.",            kPrefix, kPrefix, kPrefix, kIgnore,    nullptr,       readCalendar,       nullptr,        writeCalendar},
    {"CV_Heap[",                kTest,   kTest,   kTest,   kRun,       isHeapStat,    readHeapStat,       nullptr,        writeDone},
    {"CV_App.full",             kExact,  kExact,  kExact,  kRun,       nullptr,       readOne,            nullptr,        writeDone},
    {"CV_IsApp",                kExact,  kExact,  kExact,  kRun,       nullptr,       readZero,           nullptr,        writeDone},
    {"_RANK",                   kNone,   kExact,  kNone,   kRun,       nullptr,       readRank,           nullptr,        nullptr},
    {"@CV_VERSION",             kExact,  kExact,  kNone,   kRun,       nullptr,       readVersion,        nullptr,        nullptr},
    {"CV_VERSION",              kExact,  kExact,  kNone,   kRun,       nullptr,       readVersion,        nullptr,        nullptr},
    {"CV_CONTACT_NAME",         kExact,  kExact,  kNone,   kRun,       nullptr,       readContactName,    nullptr,        nullptr},
    {"CV_CONTACT_EMAIL",        kExact,  kExact,  kNone,   kRun,       nullptr,       readContactEmail,   nullptr,        nullptr},
    {"CV_CONTACT_WWW",          kExact,  kExact,  kNone,   kRun,       nullptr,       readContactWww,     nullptr,        nullptr},
    {"@MODAL_FOREGROUND",       kExact,  kExact,  kExact,  kStoreOnly, nullptr,       readModal,          nullptr,        writeModal},
    {"@MSGBOX_EVENT",           kNone,   kNone,   kExact,  kIgnore,    nullptr,       nullptr,            nullptr,        writeMsgBoxEvent},
    {"@CV_MSGBOX_EVENT",        kNone,   kNone,   kExact,  kIgnore,    nullptr,       nullptr,            nullptr,        writeMsgBoxEvent},
    {"CV_MBox.action",          kNone,   kNone,   kExact,  kIgnore,    nullptr,       nullptr,            nullptr,        writeMboxAction},
    {"CV_AUTH.action",          kNone,   kNone,   kExact,  kIgnore,    nullptr,       nullptr,            nullptr,        writeAuthAction},
    {"CV_LOGIN.action",         kNone,   kNone,   kExact,  kIgnore,    nullptr,       nullptr,            nullptr,        writeLogin},
    {"@FULL_REDRAW",            kExact,  kExact,  kExact,  kIgnore,    nullptr,       readFullRedraw,     nullptr,        writeFullRedraw},
    {"@CV_FULL_REDRAW",         kExact,  kExact,  kExact,  kIgnore,    nullptr,       readFullRedraw,     nullptr,        writeFullRedraw},
    {"CV_REQ_REDRAW",           kNone,   kNone,   kExact,  kIgnore,    nullptr,       nullptr,            nullptr,        writeRedrawRequest},
    {"@LANGUAGE",               kNone,   kNone,   kExact,  kIgnore,    nullptr,       nullptr,            nullptr,        writeLanguage},
    {"CV_UpdateAfterPpoWrite",  kExact,  kExact,  kNoCase, kIgnore,    nullptr,       readUpdatePpo,      nullptr,        writeUpdatePpo},
    {"CV_UpdateAfterCoWrite",   kExact,  kExact,  kNoCase, kIgnore,    nullptr,       readUpdateCo,       nullptr,        writeUpdateCo},
    {"CV_inactivity_to_sec",    kNoCase, kExact,  kNoCase, kIgnore,    nullptr,       readInactivitySec,  nullptr,        writeInactivitySec},
    {"CV_inactivity_pts_ms",    kNoCase, kExact,  kNoCase, kIgnore,    nullptr,       readInactivityPts,  nullptr,        writeInactivityPts},
    {"CV_tmz_en",               kNoCase, kExact,  kNoCase, kRun,       nullptr,       readTmz,            nullptr,        writeTmz},
    {"CV_FOCUS",                kNoCase, kNoCase, kNoCase, kIgnore,    nullptr,       readFocus,          nullptr,        writeFocus},
    {"CV_HowManyObjetcs",       kNoCase, kNoCase, kNoCase, kRun,       nullptr,       readObjectCount,    nullptr,        writeDone},
    {"CV_HowManyObjects",       kNoCase, kNoCase, kNoCase, kRun,       nullptr,       readObjectCount,    nullptr,        writeDone},
    {"CV_ConcecutivUpdatePPOCGIErrorsCount",
                                kNoCase, kNoCase, kNoCase, kIgnore,    nullptr,       readFailures,       nullptr,        writeFailures},
    {"@CURRENT_URL",            kNone,   kNone,   kExact,  kIgnore,    nullptr,       nullptr,            nullptr,        writeCurrentUrl},
    {"CV_imageCacheUsage",      kExact,  kExact,  kNone,   kRun,       nullptr,       readImageUsage,     nullptr,        nullptr},
    {"CV_imageCacheMax",        kExact,  kExact,  kNone,   kRun,       nullptr,       readImageMax,       nullptr,        nullptr},
    {"CV_DebugBoxLevel",        kExact,  kExact,  kNoCase, kIgnore,    nullptr,       readDebugBox,       nullptr,        writeDebugBox},
    {"CV_SrvCodePage",          kExact,  kExact,  kExact,  kIgnore,    nullptr,       readCodePage,       nullptr,        writeCodePage},
    {"CV_LdSrvCodePage",        kExact,  kExact,  kExact,  kIgnore,    nullptr,       readCodePage,       nullptr,        writeLoadCodePage},
    {"CV_Config",               kPrefix, kPrefix, kPrefix, kIgnore,    nullptr,       readConfig,         getConfig,      writeConfig},
    {"CV_FileOpenDlg.",         kPrefix, kPrefix, kPrefix, kIgnore,    nullptr,       readFileDialog,     getFileDialog,  writeFileDialog},
    {"@MACROALR",               kPrefix, kPrefix, kPrefix, kRun,       nullptr,       readOrdinary,       nullptr,        writeAlarmMacro},
    {"@MACRO",                  kPrefix, kPrefix, kPrefix, kRun,       nullptr,       readChart,          nullptr,        writeChart},
    {"ROFST_",                  kTest,   kTest,   kPrefix, kRun,       isHdLogRead,   readHdLog,          getHdLog,       writeHdLog},
    {"_NOINITSESSCO_",          kTest,   kTest,   kTest,   kIgnore,    isKeptText,    readKept,           nullptr,        writeKept},
    {"CV_SEND_FKEY",            kNone,   kNone,   kNoCase, kStoreOnly, nullptr,       nullptr,            nullptr,        writeSendKey},
    {"CV_SEND_CHAR",            kNone,   kNone,   kNoCase, kStoreOnly, nullptr,       nullptr,            nullptr,        writeSendChar},
    {"CV_SEND_CHAR_CODE",       kNone,   kNone,   kNoCase, kStoreOnly, nullptr,       nullptr,            nullptr,        writeSendCharCode},
};

// The first characters that a special name can begin with: a name beginning with any other is
// an ordinary container at once (most page containers), without walking the chain.
bool s_firstChars[256];
// The set is built by the first lookup. It depends on constant tables alone, so it stays valid for
// the life of the process and SV_testReset leaves it as it is.
bool s_firstCharsMade;

void addFirstChar(char c, int anyCase)
{
    // The cast keeps the index in 0 to 255; where char is signed, a byte of a UTF-8 name could
    // otherwise give a negative index.
    unsigned char u = static_cast<unsigned char>(c);
    s_firstChars[u] = true;
    if (anyCase && u >= 'A' && u <= 'Z')
        s_firstChars[u - 'A' + 'a'] = true;
    if (anyCase && u >= 'a' && u <= 'z')
        s_firstChars[u - 'a' + 'A'] = true;
}

// A quick filter that may say yes to an ordinary name but must not say no to a special one, as all
// three entry points give up on a no. Any new way of matching a name has to have its first
// character added here.
int mayBeSpecial(const char* name)
{
    if (!s_firstCharsMade) {
        for (const SpecialName& row : kChain) {
            // If one column ignores case, both cases of the first letter are let through for all
            // three operations. "CV_FOCUS" thus admits names beginning with "c"; the walk through
            // the chain then decides exactly.
            int anyCase = row.read == kNoCase || row.get == kNoCase || row.write == kNoCase;
            // The system-variable rows carry a description in parentheses instead of a name. The
            // names they accept come from the row table, which the next loop covers.
            if (row.name[0] != '(')
                addFirstChar(row.name[0], anyCase);
        }
        for (int i = 0; i < SV_ROW_COUNT; i++)
            addFirstChar(kInitialRows[i].name[0], 0);
        // SV_find accepts a system variable with one of these two marks in front, so a name may
        // begin with them although no row's name begins with "#".
        addFirstChar('@', 0);
        addFirstChar('#', 0);
        s_firstCharsMade = true;
    }
    return s_firstChars[static_cast<unsigned char>(name[0])];
}

int matches(const SpecialName& row, Match kind, const char* name)
{
    // kind is the column of the calling entry point. kNone falls to the default and matches
    // nothing, although the callers already skip it.
    switch (kind) {
    case kExact: return equals(name, row.name);
    case kNoCase: return equalsNoCase(name, row.name);
    case kPrefix: return startsWith(name, row.name);
    case kTest: return row.test(name);
    default: return 0;
    }
}

} // namespace

// ============================================================================================
// The system-variable table

SysVarRow* SV_find(const char* name)
{
    if (!name)
        return nullptr;
    // One leading mark is dropped, so "@CV_PM_AM", "#CV_PM_AM" and "CV_PM_AM" find the same row; a
    // second mark would stay in the name and fail the comparison. The comparison is
    // case-sensitive.
    if (*name == '@' || *name == '#')
        name++;
    for (int i = 0; i < SV_ROW_COUNT; i++) {
        if (equals(s_rows[i].name, name))
            return &s_rows[i];
    }
    return nullptr;
}

const char* SV_getText(const char* name, char* buffer)
{
    // With a buffer the order is readInto, getInt, getText; without one it is getText, getInt,
    // readInto. The result need not be the buffer: a row that has getText alone returns its own
    // text even when a buffer was given, so callers must use the returned pointer.
    const SysVarRow* row = SV_find(name);
    if (!hasGetter(row))
        return nullptr;
    if (buffer) {
        buffer[0] = '\0';
        if (row->readInto) {
            row->readInto(buffer);
            return buffer;
        }
        if (row->getInt) {
            putInt(buffer, row->getInt());
            return buffer;
        }
    }
    if (row->getText)
        return row->getText();
    if (row->getInt) {
        putInt(s_shared, row->getInt());
        return s_shared;
    }
    // Reached without a buffer and with neither getText nor getInt. hasGetter has passed, so
    // readInto must be set and can be called unchecked.
    s_shared[0] = '\0';
    row->readInto(s_shared);
    return s_shared;
}

const char* SV_setValue(const char* name, const char* text)
{
    const SysVarRow* row = SV_find(name);
    // Null tells the caller that the name has no setter. Every later return gives back the text,
    // which is how writeRow tells the two cases apart.
    if (!hasSetter(row))
        return nullptr;
    if (!text)
        text = "";
    // While the init-container page loads, a row whose flags are 0 keeps its current value. The
    // write is reported as accepted so that it does not end up in an ordinary container.
    if (CO_isInitPageLoading() && row->flags == 0)
        return text;
    // The text callback is preferred; the integer one is used when there is no action. hasSetter
    // ensures that one of them exists.
    if (row->action)
        row->action(text);
    else
        row->setInt(STR_toIntSat(text));
    return text;
}

// Makes the counter, message and screen rows answer. Until it has run they have no callbacks and
// their names count as ordinary; after SV_testReset it has to run again.
void SV_installCallbacks()
{
    struct Install {
        const char* name;
        void (*readInto)(char*);
        const char* (*getText)();
        void (*action)(const char*);
        int32_t (*getInt)();
    };
    const Install installs[] = {
        {"@CV_InactivityCounter", readInactivity, getInactivity, setInactivity, nullptr},
        {"@CV_InactivityCounterMin", readInactivityMin, getInactivityMin, setInactivityMin, nullptr},
        {"AUTOINCRCO", readAutoIncr, getAutoIncr, setAutoIncr, nullptr},
        {"CV_RunningTime", readRunningTime, getRunningTime, nullptr, nullptr},
        {"BLINKCO", readBlink, getBlink, nullptr, nullptr},
        {"MSGBOX_NR", readMessageCount, getMessageCount_, nullptr, getMessageCount},
        {"CV_SCREEN_WIDTH", readScreenWidth, getScreenWidth, nullptr, nullptr},
        {"CV_SCREEN_HEIGHT", readScreenHeight, getScreenHeight, nullptr, nullptr},
        {"CV_SCREEN_BPP", readScreenBpp, getScreenBpp, nullptr, nullptr},
    };
    for (const Install& install : installs) {
        // The names in the list may carry the "@" mark, since SV_find drops it. A name that is not
        // in the table is passed over.
        SysVarRow* row = SV_find(install.name);
        if (!row)
            continue;
        row->readInto = install.readInto;
        row->getText = install.getText;
        row->action = install.action;
        row->getInt = install.getInt;
        // Rows with an action start from 0: the two inactivity counters and the cycle count. A
        // repeated install therefore resets them. The action is called directly, so the init-page
        // rule of SV_setValue does not apply.
        if (row->action)
            row->action("0");
    }
}

void CO_readHeapStat(const char* name, char* buffer)
{
    // "CV_Heap[" + digits + suffix.
    const char* p = name + 8;
    // For "CV_Heap[2].use_kb" the loop leaves n at 2 and p at "].use_kb", which is compared as a
    // whole below. An unknown suffix leaves the value 0.
    uint32_t n = 0;
    // Once n exceeds 1000 it stops growing, so a long row of digits cannot wrap round to a valid
    // heap number. The digits are still consumed, so that p reaches the suffix.
    for (; *p >= '0' && *p <= '9'; p++)
        n = n > 1000 ? n : n * 10 + static_cast<uint32_t>(*p - '0');
    uint32_t value = 0;
    // Heaps 1 to 4 exist; any other number becomes 0, the heap functions are not called and the
    // answer is "0".
    int heap = n >= 1 && n <= 4 ? static_cast<int>(n) : 0;
    size_t size = heap ? MU_heapSize(heap) : 0;
    size_t used = heap ? MU_heapUsed(heap) : 0;
    if (equals(p, "].max"))
        value = static_cast<uint32_t>(size);
    else if (equals(p, "].max_kb"))
        value = static_cast<uint32_t>(size >> 10);
    else if (equals(p, "].use"))
        value = static_cast<uint32_t>(used);
    else if (equals(p, "].use_kb"))
        value = static_cast<uint32_t>(used >> 10);
    putUnsigned(buffer, value);
}

// ============================================================================================
// The special-name chain

int SV_readSpecial(const char* name, char* buffer)
{
    if (!name || !buffer)
        return 0;
    if (!mayBeSpecial(name))
        return 0;
    for (const SpecialName& row : kChain) {
        // The first match decides: a handler that answers 0 ends the walk and the name is not
        // offered to later rows. A name that matches no row returns with the buffer unchanged.
        if (row.read == kNone || !matches(row, row.read, name))
            continue;
        buffer[0] = '\0';
        if (row.readFn(name, buffer))
            return 1;
        // Emptied again because the handler may have written part of a text before it answered 0.
        buffer[0] = '\0';
        return 0;
    }
    return 0;
}

const char* SV_getSpecial(const char* name)
{
    if (!name)
        return nullptr;
    if (!mayBeSpecial(name))
        return nullptr;
    for (const SpecialName& row : kChain) {
        if (row.get == kNone || !matches(row, row.get, name))
            continue;
        // A row's own pointer function takes precedence. Without one the read handler fills
        // s_shared, and the answer lasts until that buffer is used again.
        if (row.getFn)
            return row.getFn(name);
        s_shared[0] = '\0';
        return row.readFn(name, s_shared) ? s_shared : nullptr;
    }
    return nullptr;
}

int SV_writeSpecial(const char* name, const char* value)
{
    if (!name)
        return 0;
    if (!mayBeSpecial(name))
        return 0;
    if (!value)
        value = "";
    for (const SpecialName& row : kChain) {
        if (row.write == kNone || !matches(row, row.write, name))
            continue;
        // The rule is applied after the match, so it belongs to the row: kIgnore reports the write
        // as done without calling the handler, and kStoreOnly hands it back to be stored. Rows
        // marked kRun go on to their handler, which may add a check of its own, as writeTmz and
        // SV_setValue do.
        if (CO_isInitPageLoading()) {
            if (row.init == kIgnore)
                return 1;
            if (row.init == kStoreOnly)
                return 0;
        }
        return row.writeFn(name, value);
    }
    return 0;
}

// ============================================================================================
// State

void SV_resetMessageBox()
{
    // Sets the three parts of the message-box state directly and not through SV_writeSpecial, so
    // it also works while the init page loads. Unlike a "CLOSE" write it does not close a dialog.
    ERR_setPendingText("");
    WIN_setMessageBoxText("");
    s_mboxVisible = 0;
}

int32_t SV_messageBoxVisible() { return s_mboxVisible; }

const char* SV_keptText(int32_t n)
{
    // Null for a number outside the slots, an empty string for a slot that holds no text. The
    // pointer leads into the slot itself, so a later write to that name changes the text behind
    // it.
    return n >= 0 && n < SV_KEPT_TEXTS ? s_kept[n] : nullptr;
}

void SV_testReset()
{
    // Both arrays have the same length, so one copy restores every row and drops the installed
    // callbacks.
    std::memcpy(s_rows, kInitialRows, sizeof s_rows);
    std::memset(s_kept, 0, sizeof s_kept);
    s_mboxVisible = 0;
    s_focusBusy = 0;
}
