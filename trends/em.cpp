// Trend macros, the window, the chart containers, online sampling and clean-up (EM_).
#include "trends/em.h"

#include "comm/srvt.h"
#include "engine/objects/ob.h"
#include "engine/values/co.h"
#include "engine/values/nm.h"
#include "engine/values/ppo.h"
#include "engine/values/src.h"
#include "engine/view/vm.h"
#include "platform/os.h"
#include "runtime/cfg_keys.h"
#include "runtime/log.h"
#include "runtime/mem.h"
#include "runtime/str.h"
#include "trends/igraphic.h"
#include "trends/rofst.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Upper limit of the time axis; whole32 and readLong32 clamp to it, and scroll and zoom stop the
// later end there.
constexpr int32_t kTimeMax = 2147483647;

// The list lives in heap 2, so this pointer is good only while the heap's generation equals
// s_macrosGeneration. Go through existingList() or EM_macroList() instead of reading it directly.
LinkedList* s_macros = nullptr;
uint32_t s_macrosGeneration = 0;
// Shared by every macro made here, as m->text. Each value read overwrites it, so a text must be
// converted before the next curve is read.
char s_text[EM_TEXT_SIZE];
// Null means PPO_readValue is used.
EM_ValueReader s_valueReader = nullptr;

struct KindPrefix {
    const char* prefix;
    uint8_t kind;
};
// The first match wins, so the longer prefixes must stay ahead of "@MACRO", which would match them
// too. "@MACROONT" has no row: it is found as "@MACRO" with length 6, and chartName skips its full
// 9 characters itself.
const KindPrefix kPrefixes[] = {
    {"@MACROOFST", EM_KIND_FILE},
    {"@MACROOFT", EM_KIND_OFFLINE},
    {"@MACRO", EM_KIND_ONLINE},
    {"ROFST_", EM_KIND_HDLOG},
};

// The macro list when it exists and heap 2 still holds it.
LinkedList* existingList()
{
    // A changed generation means the heap was reset since the list was made; the pointer is
    // dropped without touching the memory behind it.
    if (s_macros && MU_heapGeneration(MU_HEAP2) != s_macrosGeneration)
        s_macros = nullptr;
    return s_macros;
}

// Whole part of a double as a 32-bit number, clamped (NaN gives 0).
int32_t whole32(double v)
{
    // Tested first because every comparison with NaN is false, and it would reach the cast.
    // Casting NaN or an out-of-range double to an integer is undefined, hence the clamps.
    if (std::isnan(v))
        return 0;
    if (v >= 2147483647.0)
        return kTimeMax;
    if (v <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

// A number as "%ld" reads it, narrowed to 32 bits (saturated); 0 when no digits.
int32_t readLong32(const char* text)
{
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (end == text)
        return 0;
    // long can be 64 bits wide, so strtol may return more than 32 bits hold. Text after the digits
    // is ignored.
    if (v > kTimeMax)
        return kTimeMax;
    if (v < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

// The numeric instance text behind the last '.' of name, or null.
const char* instanceOf(const char* name)
{
    // The result points into name, so it lives only as long as name does. "XMin.12" gives "12"; a
    // dot at the end gives null.
    const char* dot = std::strrchr(name, '.');
    if (!dot || !dot[1])
        return nullptr;
    char* end = nullptr;
    errno = 0;
    // Only tests that a number starts here and fits a long. Instances are compared as text
    // afterwards, so "1" and "01" are different ones.
    long v = std::strtol(dot + 1, &end, 10);
    (void)v;
    if (end == dot + 1 || errno == ERANGE)
        return nullptr;
    return dot + 1;
}

int32_t coInt(TrendMacro* m, const char* variable)
{
    // A missing container counts as 0, the same as one holding "0".
    const char* v = EM_getMacroCO(m, variable);
    return v ? STR_toIntSat(v) : 0;
}

// "MANUAL" 0, "SETAUTO" 1, else the integer.
uint8_t autoUpdateValue(const char* v)
{
    if (std::strcmp(v, "MANUAL") == 0)
        return 0;
    if (std::strcmp(v, "SETAUTO") == 0)
        return 1;
    return static_cast<uint8_t>(STR_toIntSat(v) != 0);
}

void setGrid(ChartObject* chart, uint8_t on)
{
    chart->xGridLines = chart->yGridLines = chart->xTicks = chart->yTicks = on;
}

// Gives the two axis ends in time order: on a reversed chart xMax holds the earlier time.
// EM_setXRange wants the smaller time first, so callers pass its arguments through here.
void earlierLater(const ChartObject* chart, double* earlier, double* later)
{
    *earlier = chart->reverseDirection ? chart->xMax : chart->xMin;
    *later = chart->reverseDirection ? chart->xMin : chart->xMax;
}

// The macro and variable of a chart container name, on a copy of the name. 0 when not a chart's.
int chartName(const char* name, char* copy, size_t copySize, TrendMacro** macro, const char** variable)
{
    size_t n = std::strlen(name);
    if (n >= copySize)
        return 0;
    std::memcpy(copy, name, n + 1);
    const char* instance = instanceOf(copy);
    if (!instance)
        return 0;
    int32_t prefixLength = 0;
    uint8_t kind = EM_kindOfName(copy, &prefixLength);
    TrendMacro* m = EM_findMacro(kind, instance);
    if (!m || !m->chart)
        return 0;
    // Cuts the name at the last dot: "@MACROXMin.3" leaves variable as "XMin". The instance text
    // behind the dot stays readable. The variable points into copy, so the caller must keep that
    // buffer while using it.
    copy[instance - copy - 1] = '\0';
    int32_t skip = STR_startsWith("@MACROONT", copy) ? 9 : m->prefixLength;
    if (static_cast<size_t>(skip) > std::strlen(copy))
        return 0;
    *macro = m;
    *variable = copy + skip;
    return 1;
}

void requestRedraw()
{
    VM_requestRedraw(VM_REDRAW_FULL);
}

// Moves the window by value percent of its length, -100 to 100; anything else, or a window without
// length, is ignored. A displayed time of 3600 and a value of 10 shift by 360. On a reversed chart
// the sign is turned round.
void scroll(ChartObject* chart, TrendMacro* m, const char* value)
{
    int64_t n = readLong32(value);
    if (chart->reverseDirection)
        n = -n;
    int64_t d = m->displayedTime;
    if (n == 0 || n > 100 || n < -100 || d <= 0)
        return;
    int64_t shift = d > 9999 ? n * (d / 100) : n * d / 100;
    // A small percentage of a short window rounds to 0; move by 1 then, so that the request still
    // has an effect. With a length of 50 and a value of 1, 50 / 100 is 0 and the shift becomes 1.
    if (shift == 0)
        shift = n < 1 ? -1 : 1;
    double earlier, later;
    earlierLater(chart, &earlier, &later);
    if (earlier + static_cast<double>(shift) < 0)
        shift = -static_cast<int64_t>(earlier);
    // The shift is shortened, not the window, so both ends still move by the same amount.
    if (later + static_cast<double>(shift) > kTimeMax)
        shift = kTimeMax - static_cast<int64_t>(later);
    if (shift == 0)
        return;
    EM_setXRange(chart, earlier + static_cast<double>(shift), later + static_cast<double>(shift));
    EM_updateAutoFollow(chart, static_cast<int32_t>(shift));
    requestRedraw();
}

// Value is the percentage by which the window shrinks (positive) or grows (negative), half of it
// at each end. With 3600 displayed and a value of 50, e is 900 and 1800 remain; -100 doubles the
// length.
void zoom(ChartObject* chart, TrendMacro* m, const char* value)
{
    int64_t n = readLong32(value);
    int64_t d = m->displayedTime;
    if (n == 0 || n > 100 || n < -100 || d < 1)
        return;
    int64_t e = d > 9999 ? n * (d / 200) : n * d / 200;
    if (e >= 1) {
        // Zooming in stops at a length of 10. With 12 displayed and a value of 100, e would be 6
        // and leave nothing; it becomes 1, which leaves 10.
        if (d - 2 * e < 10)
            e = (d - 10) / 2;
    } else if (e < 0) {
        // A zoom out that would pass the longest window does nothing.
        if (d >= 2 * e + kTimeMax)
            e = 0;
    }
    if (e == 0)
        return;
    double earlier, later;
    earlierLater(chart, &earlier, &later);
    earlier += static_cast<double>(e);
    if (earlier < 0)
        earlier = 0;
    later -= static_cast<double>(e);
    if (later > kTimeMax)
        later = kTimeMax;
    EM_setXRange(chart, earlier, later);
    // Zooming in pulls the later end back, so it counts as a negative shift and may end the
    // following of the clock; zooming out counts as a positive one.
    EM_updateAutoFollow(chart, static_cast<int32_t>(-e));
    requestRedraw();
}

// Moves the last point of a list back to its place by time (after the clock was set back).
void sinkLastPoint(TrendCurve* curve)
{
    // One insertion step from the end towards the front. It swaps the data pointers and leaves the
    // nodes linked as they are, and the cursor ends on the node that now holds the moved point.
    // Points of equal time keep their order. Times are masked because only those bits of the field
    // hold the time.
    for (ListNode* n = curve->points->last; n && n->prev; n = n->prev) {
        TrendPoint* a = static_cast<TrendPoint*>(n->prev->data);
        TrendPoint* b = static_cast<TrendPoint*>(n->data);
        if ((a->time & EM_TIME_MASK) <= (b->time & EM_TIME_MASK)) {
            curve->cursor = n;
            return;
        }
        n->prev->data = b;
        n->data = a;
        curve->cursor = n->prev;
    }
}

// Registers the curve's name for polling and keeps the name used (heap 2).
void pollCurve(TrendCurve* curve)
{
    PPO_register(curve->name);
    curve->ppoName = curve->name;
}

} // namespace

// ---- Macros ----

LinkedList* EM_macroList()
{
    if (existingList())
        return s_macros;
    auto* list = static_cast<LinkedList*>(MU_allocHeap2(sizeof(LinkedList)));
    if (!list)
        return nullptr;
    list->alloc = EM_heap2Alloc;
    s_macros = list;
    // Stored together with the pointer; existingList() compares it to notice a later reset of heap
    // 2.
    s_macrosGeneration = MU_heapGeneration(MU_HEAP2);
    return s_macros;
}

// With an instance, kind and instance decide and name is ignored. Without one, only macros that
// have no instance are compared, by name and no further than EM_NAME_SIZE - 1 characters, since
// stored names are cut to that size. The lookup creates the macro list if there is none yet.
TrendMacro* EM_findMacro(uint8_t kind, const char* instance, const char* name)
{
    LinkedList* list = EM_macroList();
    if (!list || (!instance && !name))
        return nullptr;
    for (ListNode* n = list->first; n; n = n->next) {
        auto* m = static_cast<TrendMacro*>(n->data);
        if (m->kind != kind)
            continue;
        if (instance) {
            if (m->instance && std::strcmp(m->instance, instance) == 0)
                return m;
        } else if (!m->instance && std::strncmp(m->name, name, EM_NAME_SIZE - 1) == 0) {
            return m;
        }
    }
    return nullptr;
}

// Does not look for duplicates; callers search with EM_findMacro first. Without memory for the
// list the macro is not added.
void EM_addMacro(TrendMacro* macro)
{
    if (LinkedList* list = EM_macroList())
        LL_append(list, macro);
}

uint8_t EM_kindOfName(const char* name, int32_t* prefixLength)
{
    for (const KindPrefix& p : kPrefixes) {
        if (STR_startsWith(p.prefix, name)) {
            *prefixLength = static_cast<int32_t>(std::strlen(p.prefix));
            return p.kind;
        }
    }
    *prefixLength = 0;
    return EM_KIND_NONE;
}

// The poll period is rounded up to whole thousands, and the store time is divided by that, plus
// one point for the start: a period of 1500 gives 2, and a store time of 3600 gives 1801 points. A
// period of 0 or less gives 1 point. Call it again whenever maxStoreTime changes.
void EM_computeMaxPoints(TrendMacro* m)
{
    int32_t period = VM_view()->pollPeriod;
    int64_t q = (static_cast<int64_t>(period) + 999) / 1000;
    int64_t store = m->maxStoreTime > 0 ? m->maxStoreTime : 0;
    m->maxPoints = q <= 0 ? 1u : static_cast<uint32_t>(store / q + 1);
}

// Finds the macro of this name or makes one, then ties it to the chart. An existing macro keeps
// its curves and window, so a chart shown again continues where it was. The settings are read from
// the containers in both cases. The chart may be null; the steps that need one are skipped then.
// Returns 0 for a null name or when there is no memory for the macro.
int EM_createMacro(const char* name, ChartObject* chart)
{
    if (!name)
        return 0;
    int32_t prefixLength = 0;
    uint8_t kind = EM_kindOfName(name, &prefixLength);
    const char* instance = instanceOf(name);
    TrendMacro* m = instance ? EM_findMacro(kind, instance) : EM_findMacro(kind, nullptr, name);
    int reattached = m != nullptr;
    if (m) {
        m->chart = chart;
        if (chart)
            chart->macro = m;
        m->listLoaded = 0;
    } else {
        m = static_cast<TrendMacro*>(MU_allocHeap2(sizeof(TrendMacro)));
        if (!m)
            return 0;
        // Everything not set below starts as 0 or null, among it the window, the flags and the
        // pointers that only some kinds get.
        std::memset(m, 0, sizeof *m);
        m->chart = chart;
        if (chart)
            chart->macro = m;
        STR_copyMax(name, EM_NAME_SIZE, m->name);
        // Taken from the macro's own copy of the name, not from the caller's, which may be gone
        // later. A macro must therefore stay where it was allocated.
        m->instance = instanceOf(m->name);
        m->text = s_text;
        m->cursorColour = 0x00CC00;
        m->kind = kind;
        m->prefixLength = prefixLength;
        m->pointAlloc = kind == EM_KIND_ONLINE ? MU_allocHeap4 : MU_allocHeap3;
        m->pointFree = nullptr; // arena nodes are never freed one by one
        // Must name the same heap as pointAlloc above: heap 4 for online macros, heap 3 for the
        // others.
        m->pointGeneration = MU_heapGeneration(kind == EM_KIND_ONLINE ? MU_HEAP4 : MU_HEAP3);
        m->curves.alloc = EM_heap2Alloc;
        char target = static_cast<char>(SRVT_serverType());
        if (kind >= EM_KIND_ONLINE && kind <= EM_KIND_FILE)
            m->parseCache = static_cast<char*>(MU_allocHeap2(EM_TEXT_SIZE));
        if (kind == EM_KIND_OFFLINE && (target == 'e' || target == 'u'))
            m->base = static_cast<TrendBase*>(MU_allocHeap2(sizeof(TrendBase)));
        // Other kinds keep a null viewer, which EM_clearAll tests for.
        if (kind == EM_KIND_HDLOG)
            m->viewer = static_cast<HdLogViewer*>(MU_allocHeap2(sizeof(HdLogViewer)));
        EM_addMacro(m);
    }
    m->target = static_cast<char>(SRVT_serverType());
    if (kind == EM_KIND_HDLOG) {
        // The viewer is set up for a chart only; container writes make macros without one.
        if (chart)
            ROFST_setUp(m);
        return 1;
    }
    // Variable names end in a dot because macroCOName puts the instance directly behind them:
    // "DisplayedTime." of instance 3 is the container "@MACRODisplayedTime.3".
    m->displayedTime = coInt(m, "DisplayedTime.");
    m->maxStoreTime = coInt(m, "MaxStoreTime.");
    EM_computeMaxPoints(m);
    const char* au = EM_getMacroCO(m, "XAutoUpdate.");
    m->autoUpdate = au ? autoUpdateValue(au) : 0;
    m->yAxisDescr = static_cast<uint8_t>(coInt(m, "AutoYAxeDescr.") != 0);
    m->cursorColour = 0x00CC00;
    if (!chart)
        return 1;
    // Only switches the grid on; a 0 or a missing container leaves the chart's own settings.
    if (coInt(m, "ShowGrid.") != 0)
        setGrid(chart, 1);
    m->updateTime = static_cast<uint32_t>(coInt(m, "UpdateTime."));
    chart->reverseDirection = static_cast<uint8_t>(coInt(m, "ReverseDirection.") != 0);
    // The chart is new but the macro remembers the window of its last one, so that is put back.
    // The displayed time then follows from the chart and replaces the value read from the
    // container above.
    if (reattached) {
        IGraphicP_setXRange(m->windowMin, m->windowMax, chart);
        m->displayedTime = whole32(chart->xMax - chart->xMin);
    } else if (m->displayedTime > 0) {
        // A new window starts now and reaches into the future, so the first samples fill it from
        // its earlier end. It begins to move only when the clock passes the later end.
        double now = static_cast<double>(EM_now());
        EM_setXRange(chart, now, now + m->displayedTime);
    }
    return 1;
}

// ---- Macro containers ----

namespace {
// The container name of a macro variable in nameBuffer; null when it does not fit.
const char* macroCOName(TrendMacro* m, const char* variable)
{
    // Prefix, variable and instance are joined in the macro's single name buffer, so each call
    // overwrites the name built by the one before.
    int n = std::snprintf(m->nameBuffer, sizeof m->nameBuffer, "%.*s%s%s", static_cast<int>(m->prefixLength),
                          m->name, variable, m->instance ? m->instance : "");
    // A cut name could match a different container, so it is refused.
    if (n < 0 || static_cast<size_t>(n) >= sizeof m->nameBuffer)
        return nullptr;
    return NM_expandName(m->nameBuffer);
}
} // namespace

// Returns the container's own value buffer, not a copy; it is null when the name does not fit or
// no such container exists.
char* EM_getMacroCO(TrendMacro* macro, const char* variable)
{
    const char* name = macroCOName(macro, variable);
    ContainerRecord* r = name ? CO_find(name) : nullptr;
    return r ? r->value : nullptr;
}

int EM_writeMacroCO(const char* variable, const char* value, TrendMacro* macro)
{
    const char* name = macroCOName(macro, variable);
    if (!name)
        return 0;
    // The write works on a copy, so the name stays intact even if another container name of this
    // macro is built meanwhile.
    char copy[EM_NAME_BUFFER_SIZE];
    STR_copyMax(name, sizeof copy, copy);
    return SRC_writeTarget(OB_KIND_CO, copy, value);
}

// Puts the text straight into the record, without SRC_writeTarget. The text is limited to the
// record's capacity, and a container that is missing or has no capacity is skipped.
void EM_setMacroCOText(const char* variable, TrendMacro* macro, const char* text)
{
    const char* name = macroCOName(macro, variable);
    ContainerRecord* r = name ? CO_find(name) : nullptr;
    if (r && r->capacity > 0)
        STR_copyMax(text, static_cast<int>(r->capacity), r->value);
}

void EM_setMacroCOInt(const char* variable, TrendMacro* macro, int32_t n)
{
    char b[16];
    std::snprintf(b, sizeof b, "%d", n);
    EM_setMacroCOText(variable, macro, b);
}

char* EM_getActiveTrendsCO(int32_t column, TrendMacro* macro, int32_t line)
{
    if (line <= 0)
        return nullptr;
    char v[48];
    std::snprintf(v, sizeof v, "ActiveTrends[%d][%d].", line, column);
    return EM_getMacroCO(macro, v);
}

// ---- The window ----

void EM_setXRange(ChartObject* chart, double min, double max)
{
    // A window must start after 0 and have a length; otherwise chart and macro stay as they are.
    // Written as a negation so that NaN is refused too.
    if (!chart || !(0 < min && min < max))
        return;
    // The macro keeps its own copy, since it outlives the chart, and the displayed time follows so
    // that the next scroll or zoom takes its percentage from the new length.
    if (TrendMacro* m = chart->macro) {
        m->windowMin = min;
        m->windowMax = max;
        m->displayedTime = whole32(max - min);
    }
    IGraphicP_setXRange(min, max, chart);
}

// An online window slides and keeps its length: 1000 with 600 displayed gives 1000 to 1600. For
// other kinds the far end stays where it was, so a start at or behind that end is ignored by
// EM_setXRange.
void EM_setXMin(double t, ChartObject* chart)
{
    TrendMacro* m = chart->macro;
    double earlier, later;
    earlierLater(chart, &earlier, &later);
    double end = !m ? later : (m->kind == EM_KIND_ONLINE ? t + m->displayedTime : m->windowMax);
    EM_setXRange(chart, t, end);
}

// Counterpart of EM_setXMin: online windows keep their length and end at t, others keep their
// start.
void EM_setXMax(double t, ChartObject* chart)
{
    TrendMacro* m = chart->macro;
    double earlier, later;
    earlierLater(chart, &earlier, &later);
    double start = earlier;
    if (m && m->kind == EM_KIND_ONLINE) {
        start = t - m->displayedTime;
        if (start < 0)
            start = 0;
    } else if (m) {
        start = m->windowMin;
    }
    EM_setXRange(chart, start, t);
}

// Call it after the range is set, since it reads the new xMax. Moving back so that the window ends
// before now stops the following; moving forward until now is covered starts it. Other cases keep
// the state. If the window ends at 1000 and it is 1010, a shift of -50 switches it off.
void EM_updateAutoFollow(ChartObject* chart, int32_t shift)
{
    TrendMacro* m = chart->macro;
    if (!m)
        return;
    Time64 now = EM_now();
    Time64 e = whole32(chart->xMax);
    if (shift < 0 && now > e)
        m->autoUpdate = 0;
    else if (shift >= 0 && e >= now)
        m->autoUpdate = 1;
    // A container holding "MANUAL" overrules the result, so that moving the window cannot start
    // the following against that setting.
    if (m->autoUpdate) {
        const char* v = EM_getMacroCO(m, "XAutoUpdate.");
        if (v && std::strcmp(v, "MANUAL") == 0)
            m->autoUpdate = 0;
    }
}

// ---- Chart containers ----

int EM_readChartCO(const char* name, char* out)
{
    // Returns 1 when the name is one of the values computed from the chart, 0 when it is not, with
    // out untouched. The buffer out must hold CO_VALUE_SIZE bytes.
    char copy[EM_NAME_BUFFER_SIZE];
    TrendMacro* m = nullptr;
    const char* v = nullptr;
    if (!name || !chartName(name, copy, sizeof copy, &m, &v))
        return 0;
    ChartObject* chart = m->chart;
    auto end = [&](int max) { return static_cast<Time64>(whole32(max ? chart->xMax : chart->xMin)); };
    if (std::strcmp(v, "XMin") == 0 || std::strcmp(v, "XMax") == 0) {
        // The third letter tells the two apart: 'a' in "XMax", 'i' in "XMin". The date and time
        // names below use the same test.
        std::snprintf(out, CO_VALUE_SIZE, "%d", whole32(v[2] == 'a' ? chart->xMax : chart->xMin));
        return 1;
    }
    if (std::strcmp(v, "XMinDate") == 0 || std::strcmp(v, "XMaxDate") == 0) {
        EM_formatDate(end(v[2] == 'a'), chart, out, CO_VALUE_SIZE);
        return 1;
    }
    if (std::strcmp(v, "XMinTime") == 0 || std::strcmp(v, "XMaxTime") == 0) {
        EM_formatTime(end(v[2] == 'a'), chart, out, CO_VALUE_SIZE);
        return 1;
    }
    if (STR_startsWith("XDate[", v) || STR_startsWith("XTime[", v)) {
        int32_t n = STR_toIntSat(v + 6);
        // The number counts tenths of the window: from 1000 to 2000, 3 gives 1300. Outside 0 to 10
        // the name still counts as handled, but out is not written.
        if (n >= 0 && n <= 10) {
            Time64 t = whole32(chart->xMin) + whole32((chart->xMax - chart->xMin) * n / 10);
            if (v[1] == 'D')
                EM_formatDate(t, chart, out, CO_VALUE_SIZE);
            else
                EM_formatTime(t, chart, out, CO_VALUE_SIZE);
        }
        return 1;
    }
    return 0;
}

// Returns 1 when the write is fully dealt with here. The plain settings at the end are taken over
// into the macro or chart but return 0, as unknown names do.
int EM_writeChartCO(const char* name, const char* value)
{
    char copy[EM_NAME_BUFFER_SIZE];
    TrendMacro* m = nullptr;
    const char* v = nullptr;
    if (!name || !value || !chartName(name, copy, sizeof copy, &m, &v))
        return 0;
    ChartObject* chart = m->chart;
    if (std::strcmp(v, "Scroll") == 0) {
        scroll(chart, m, value);
        return 1;
    }
    if (std::strcmp(v, "Zoom") == 0) {
        zoom(chart, m, value);
        return 1;
    }
    int isMin = std::strncmp(v, "XMin", 4) == 0;
    if (isMin || std::strncmp(v, "XMax", 4) == 0) {
        // Starts as the present end of the axis; the parsers change it in place.
        Time64 t = whole32(isMin ? chart->xMin : chart->xMax);
        // 0: the name has neither ending, as with plain "XMin", and falls through to the final
        // return 0. 1: the date text was refused, so the write is swallowed and the window stays.
        // 2: t is a new end to set.
        int done = 0;
        if (std::strcmp(v + 4, "Date") == 0)
            done = EM_parseDateText(&t, chart, value) != -1 ? 2 : 1;
        else if (std::strcmp(v + 4, "Time") == 0)
            done = (EM_parseTimeText(&t, chart, value), 2);
        if (done) {
            if (done == 2) {
                if (isMin)
                    EM_setXMin(static_cast<double>(t), chart);
                else
                    EM_setXMax(static_cast<double>(t), chart);
                requestRedraw();
            }
            return 1;
        }
    }
    // These are computed from the window and can only be read; a write is accepted and dropped.
    if (STR_startsWith("XDate[", v) || STR_startsWith("XTime[", v))
        return 1;
    if (std::strcmp(v, "XAutoUpdate") == 0) {
        m->autoUpdate = autoUpdateValue(value);
    } else if (std::strcmp(v, "AutoYAxeDescr") == 0) {
        m->yAxisDescr = static_cast<uint8_t>(STR_toIntSat(value) != 0);
    } else if (std::strcmp(v, "ShowGrid") == 0) {
        // Only the low byte counts, and only 0 and 1 act: 256 switches the grid off, 2 changes
        // nothing.
        int32_t g = STR_toIntSat(value) & 0xFF;
        if (g == 0 || g == 1)
            setGrid(chart, static_cast<uint8_t>(g));
    } else if (std::strcmp(v, "DisplayedTime") == 0) {
        // Changes only the number; the visible window stays until the next change of range uses
        // it.
        m->displayedTime = STR_toIntSat(value);
    } else if (std::strcmp(v, "MaxStoreTime") == 0) {
        m->maxStoreTime = STR_toIntSat(value);
        EM_computeMaxPoints(m);
    } else if (std::strcmp(v, "UpdateTime") == 0) {
        unsigned long u = std::strtoul(value, nullptr, 10);
        // Text without a number reads as 0 and, like 0 and 1, leaves the interval as it was.
        if (u > 1)
            m->updateTime = static_cast<uint32_t>(u);
    }
    return 0;
}

// ---- Sampling ----

void EM_sampleOnlineTrends(TrendMacro* m)
{
    if (!m || m->kind != EM_KIND_ONLINE)
        return;
    // Comes before the loop because that follows pointers into the point heap.
    EM_checkPointHeap(m);
    Time64 now = EM_now();
    uint32_t now32 = static_cast<uint32_t>(now) & EM_TIME_MASK;
    int32_t high = static_cast<int32_t>(now >> 32);
    for (ListNode* n = m->curves.first; n; n = n->next) {
        auto* c = static_cast<TrendCurve*>(n->data);
        if (!c->name[0] || !c->points)
            continue;
        pollCurve(c);
        if (!(s_valueReader ? s_valueReader : PPO_readValue)(c->ppoName, m->text))
            continue;
        char* end = nullptr;
        double value = std::strtod(m->text, &end);
        // Text that does not start with a number gives no point, rather than a false 0.
        if (end == m->text)
            continue;
        auto* last = static_cast<TrendPoint*>(LL_lastData(c->points));
        int behind = 0;
        if (last) {
            uint32_t t = last->time & EM_TIME_MASK;
            // The subtraction is unsigned. With the last point at 1000 and an interval of 10, a
            // time of 1005 is too early; 990 wraps to a huge difference and passes, so sampling
            // goes on after the clock was set back. An equal time is skipped even with an interval
            // of 0.
            if (now32 - t < m->updateTime || t == now32)
                continue;
            behind = now32 < t;
        }
        // Tested before adding, so a list can grow to maxPoints + 1. When storing fails, the code
        // below reuses a point, as it does for a full list.
        if (static_cast<uint32_t>(c->points->count) <= m->maxPoints) {
            int stored = behind ? EM_addPoint(c, m, now32, high, value) : EM_appendPoint(c, m, now32, high, value);
            if (stored)
                continue;
        }
        m->bufferFull = 1;
        // Reuse the oldest point; an empty list has none.
        ListNode* oldest = c->points->first;
        if (!oldest)
            continue;
        auto* p = static_cast<TrendPoint*>(oldest->data);
        // The oldest point is moved and overwritten, so a full curve needs no more memory. After a
        // clock set back, the new time may be smaller than its neighbours' and the point must then
        // sink to its place.
        LL_moveToEnd(p, c->points);
        p->time = now32;
        p->timeHigh = high;
        p->value = value;
        c->cursor = c->points->last;
        if (behind)
            sinkLastPoint(c);
    }
    ChartObject* chart = m->chart;
    if (now > 0 && m->autoUpdate && chart) {
        double earlier, later;
        earlierLater(chart, &earlier, &later);
        // Both ends move by the same amount, so that the later one meets the present time: 1000 to
        // 1600 at 1610 becomes 1010 to 1610. A window that still covers now stays.
        if (static_cast<double>(now) > later) {
            double d = static_cast<double>(now - whole32(later));
            EM_setXRange(chart, earlier + d, later + d);
        }
    }
}

void EM_setValueReader(EM_ValueReader reader)
{
    // Null brings PPO_readValue back.
    s_valueReader = reader;
}

void EM_sampleAllOnline()
{
    // Uses the existing list only, so sampling never creates an empty one.
    LinkedList* list = existingList();
    if (!list)
        return;
    for (ListNode* n = list->first; n; n = n->next) {
        auto* m = static_cast<TrendMacro*>(n->data);
        if (m->kind == EM_KIND_ONLINE && !m->stopped)
            EM_sampleOnlineTrends(m);
    }
}

// ---- Clean-up ----

void EM_clearAll()
{
    // Curves and pending files are reached through the macros, so they go first and the list last.
    // With s_macros null, the next EM_macroList() call makes a new list.
    if (g_cfg.debug_level > 1)
        LOG_printStr(0, "EM_clearAll()\n", nullptr);
    LinkedList* list = existingList();
    if (list) {
        for (ListNode* n = list->first; n; n = n->next) {
            auto* m = static_cast<TrendMacro*>(n->data);
            for (ListNode* c = m->curves.first; c; c = c->next)
                static_cast<TrendCurve*>(c->data)->hidden = 1;
            EM_removeHiddenCurves(m);
            if (m->viewer)
                ROFST_dropPendingFiles(m->viewer);
        }
        LL_clear(nullptr, list);
    }
    s_macros = nullptr;
}

// Cuts only the links to the charts. Macros, curves and windows stay, so sampling goes on without
// a chart and EM_createMacro can attach a new one.
void EM_clearView()
{
    if (g_cfg.debug_level > 1)
        LOG_printStr(0, "EM_clearView()\n", nullptr);
    LinkedList* list = existingList();
    if (!list)
        return;
    for (ListNode* n = list->first; n; n = n->next)
        static_cast<TrendMacro*>(n->data)->chart = nullptr;
}

// No trend Part keeps timing words of its own.
void EM_resetTiming() {}

// Node allocator of the macro list and the curve lists, so that their nodes share heap 2 with the
// macros.
void* EM_heap2Alloc(size_t size)
{
    return MU_allocHeap2(size);
}

Time64 EM_now()
{
    return POS_timeNow();
}

// Interim: the controller's trend base is loaded by the trend-files part.
void EM_loadBaseAndInfos(TrendMacro*) {}
