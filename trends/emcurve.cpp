// Curves and points of the trend macros (EM_): the curve-list texts, ordered points, clearing and
// fitting the window to the points.
#include "trends/em.h"

#include "engine/objects/ob.h"
#include "engine/values/co.h"
#include "engine/values/ppo.h"
#include "runtime/cfg_keys.h"
#include "runtime/log.h"
#include "runtime/mem.h"
#include "runtime/str.h"
#include "trends/igraphic.h"
#include "trends/rofst.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Colours are 0x00BBGGRR, so the sequence is blue, green, red. The index below is shared by all
// macros and runs on from one parse to the next, so an automatic colour depends on how many were
// handed out before.
const uint32_t kAutoColours[3] = {0xFF0000, 0x00FF00, 0x0000FF};
int32_t s_autoColour = 0;

// Order is decided on the seconds alone, with the state bit masked off. samePoint compares the
// whole time word and the high word, so a state point and a value point of the same second are two
// different points.
inline uint32_t timeOf(const TrendPoint* p) { return p->time & EM_TIME_MASK; }
inline TrendPoint* pointOf(const ListNode* n) { return static_cast<TrendPoint*>(n->data); }
inline int samePoint(const TrendPoint* p, uint32_t time, int32_t high) { return p->time == time && p->timeHigh == high; }

// Empties an arena list without touching its nodes (they go with the heap).
void dropNodes(LinkedList* list)
{
    if (!list)
        return;
    // The allocator pointers stay in place, so the list can be filled again after its heap was
    // cleared.
    list->first = list->last = nullptr;
    list->count = 0;
}

TrendMacro* macroOf(ChartObject* chart) { return chart ? chart->macro : nullptr; }

// Replaces the separator bytes (lone 0xA2 / 0xA7 or the UTF-8 pairs C2 A2 / C2 A7) in place.
void normaliseSeparators(char* text)
{
    // Working in place is possible because the output never overtakes the input: each separator,
    // of one or two bytes, becomes a single byte. Reading in[1] at the last character yields the
    // terminator.
    char* out = text;
    for (const char* in = text; *in; ++in) {
        unsigned char c = static_cast<unsigned char>(*in);
        unsigned char next = static_cast<unsigned char>(in[1]);
        if (c == 0xC2 && (next == 0xA2 || next == 0xA7)) {
            *out++ = next == 0xA2 ? '\n' : '\t';
            ++in;
        } else if (c == 0xA2) {
            *out++ = '\n';
        } else if (c == 0xA7) {
            *out++ = '\t';
        } else {
            *out++ = *in;
        }
    }
    *out = '\0';
}

// All lines of one parse share a single info record, so it has to be zeroed with the scratch
// curve; otherwise fields 5 and 6 of one line would carry over to the next.
void resetScratch(TrendCurve* scratch, TrendHdInfo* info, const TrendMacro* m, int32_t lineNumber)
{
    std::memset(scratch, 0, sizeof *scratch);
    scratch->min = 0;
    scratch->max = 100;
    scratch->lineNumber = lineNumber;
    if (m->base) {
        std::memset(info, 0, sizeof *info);
        scratch->hdInfo = info;
    }
}

// One field of a curve line into the scratch record.
void takeField(TrendCurve* s, int column, const char* field)
{
    // Column 0, the "#...#" prefix, falls through to the default and is ignored here. Range and
    // colour count only once a name has been taken, and an unreadable colour leaves the previous
    // value.
    switch (column) {
    case 1:
        STR_copyMax(field, EM_NAME_SIZE, s->name);
        break;
    case 2:
        if (s->name[0])
            s->min = std::strtod(field, nullptr);
        break;
    case 3:
        if (s->name[0])
            s->max = std::strtod(field, nullptr);
        break;
    case 4:
        if (s->name[0]) {
            uint32_t colour = 0;
            if (OB_ParseColor(field, &colour))
                s->colour = colour;
        }
        break;
    case 5:
        if (s->hdInfo)
            s->hdInfo->first = STR_toIntSat(field);
        break;
    case 6:
        if (s->hdInfo)
            s->hdInfo->number = STR_toIntSat(field);
        break;
    default:
        break;
    }
}

void reapplyWindow(ChartObject* chart)
{
    // With a reversed direction xMax holds the earlier time. EM_setXRange accepts only min < max,
    // so the two are put in time order first.
    double earlier = chart->reverseDirection ? chart->xMax : chart->xMin;
    double later = chart->reverseDirection ? chart->xMin : chart->xMax;
    EM_setXRange(chart, earlier, later);
}

} // namespace

// ---- Entry of a chart ----

void EM_initChartMacro(const char* name, ChartObject* chart)
{
    // Runs on every value draw. Creating the macro and reading the available list happen only
    // while the chart has no macro; later draws go straight to the heap check and the active list.
    if (!chart)
        return;
    if (!chart->macro) {
        if (!EM_createMacro(name, chart) || !chart->macro)
            return;
        EM_loadAvailableTrends(chart);
        if (chart->macro->base)
            EM_loadBaseAndInfos(chart->macro);
    }
    TrendMacro* m = chart->macro;
    EM_checkPointHeap(m);
    // Zero trends or a zero block size means the base has not been read yet, so the load is
    // repeated on each draw until both are set.
    if (m->base && (m->base->trends == 0 || m->base->oneDBsize == 0))
        EM_loadBaseAndInfos(m);
    if (m->kind >= EM_KIND_ONLINE && m->kind <= EM_KIND_FILE)
        EM_loadActiveTrends(chart);
}

namespace {
void loadList(ChartObject* chart, const char* variable, int available)
{
    TrendMacro* m = macroOf(chart);
    if (!m)
        return;
    // The text buffer is shared, so it is filled directly before the parse that consumes it. A
    // missing container counts as an empty list.
    const char* v = EM_getMacroCO(m, variable);
    STR_copyMax(v ? v : "", EM_TEXT_SIZE, m->text);
    EM_parseCurveList(chart, available);
}
} // namespace

// Emptying the cache forces a parse even of an unchanged text. An empty AvailableTrends. text
// still equals the emptied cache, so EM_parseCurveList then returns at once and the curves stay as
// they are.
void EM_loadAvailableTrends(ChartObject* chart)
{
    TrendMacro* m = macroOf(chart);
    if (!m)
        return;
    if (m->parseCache)
        m->parseCache[0] = '\0';
    loadList(chart, "AvailableTrends.", 1);
    // Set after the parse: while a re-attached macro reads its available list the flag is still 0,
    // and EM_applyCurveLine does not register its known curves. The active list that follows does.
    m->listLoaded = 1;
}

// Cheap enough for every draw, because an unchanged text matches the parse cache and ends in
// EM_parseCurveList.
void EM_loadActiveTrends(ChartObject* chart)
{
    loadList(chart, "ActiveTrends.", 0);
}

// Accepts a real line feed or the two characters backslash and n. A header that ends the text
// gives a pointer to the terminator, not null.
const char* EM_skipHeaderLine(const char* text)
{
    for (const char* p = text; *p; ++p) {
        if (*p == '\n')
            return p + 1;
        if (p[0] == '\\' && p[1] == 'n')
            return p + 2;
    }
    return nullptr;
}

// Marks all curves hidden, then splits the text into lines and fields; each named line goes
// through EM_applyCurveLine, which shows its curve again. Curves left hidden are removed for the
// available list but only stay hidden for the active one, so they keep their points and can return
// with their history.
void EM_parseCurveList(ChartObject* chart, int available)
{
    TrendMacro* m = macroOf(chart);
    if (!m)
        return;
    char* text = m->text;
    if (m->parseCache) {
        if (std::strcmp(m->parseCache, text) == 0)
            return;
        // The available list empties the cache instead of filling it, so that a following
        // non-empty active list is parsed even if it has the same text.
        if (available)
            m->parseCache[0] = '\0';
        else
            STR_copyMax(text, EM_TEXT_SIZE, m->parseCache);
    }
    // Must come after the cache copy: this changes the buffer, while the next draw compares the
    // cache with the raw container text.
    normaliseSeparators(text);
    const char* p = text;
    // The header line describes no curve. If nothing follows it, the parse runs over an empty text
    // and all curves end up hidden.
    if (STR_startsWith("#sp;", text)) {
        p = EM_skipHeaderLine(text);
        if (!p)
            p = "";
    }
    for (ListNode* n = m->curves.first; n; n = n->next)
        static_cast<TrendCurve*>(n->data)->hidden = 1;

    TrendCurve scratch;
    TrendHdInfo info;
    // Active lines count from 1 to match the cells ActiveTrends[line][column]. The -1 of available
    // lines marks curves without such cells and also keeps finishField from writing any.
    int32_t lineNumber = available ? -1 : 1;
    resetScratch(&scratch, &info, m, lineNumber);
    char field[EM_TEXT_SIZE];
    int length = 0;
    int column = 0;      // column of the field being read
    int fieldInLine = 0; // fields finished on this line
    int lastColumn = -1; // column of the last finished field
    auto finishField = [&]() {
        field[length] = '\0';
        // "T1\t0\t100" has no prefix, so T1 moves from column 0 to 1, and 0 and 100 land in
        // columns 2 and 3. "#sfc;255,0,0#\tT1" keeps the prefix in column 0 and gives T1 column 1
        // by counting.
        if (fieldInLine == 0 && field[0] != '#')
            column = 1; // no colour prefix: the first field is the name
        takeField(&scratch, column, field);
        // Mirrors each field into its own container cell; EM_rebuildActiveTrends later reads the
        // cells back by the curve's line number.
        if (!available && scratch.lineNumber > 0) {
            char v[48];
            std::snprintf(v, sizeof v, "ActiveTrends[%d][%d].", lineNumber, column);
            EM_writeMacroCO(v, field, m);
        }
        lastColumn = column;
        ++column;
        ++fieldInLine;
        length = 0;
    };
    auto finishLine = [&](int lineBreak) {
        // An empty last field still counts when the line already has fields. A blank line has none
        // and gives no name, so it creates no curve and uses up no line number.
        if (length > 0 || fieldInLine > 0)
            finishField();
        if (scratch.name[0]) {
            // A line that ends after its maximum has no colour field and takes the next automatic
            // colour. This needs a line break behind it: a last line without one keeps colour 0.
            if (lineBreak && lastColumn == 3) {
                scratch.colour = kAutoColours[s_autoColour];
                s_autoColour = (s_autoColour + 1) % 3;
            }
            EM_applyCurveLine(&scratch, chart);
            if (!available)
                ++lineNumber;
        }
        resetScratch(&scratch, &info, m, available ? -1 : lineNumber);
        column = 0;
        fieldInLine = 0;
        lastColumn = -1;
    };
    for (; *p; ++p) {
        // For the two-character form the inner step skips the backslash and the loop's own step
        // the letter. The same holds for the tab below.
        if (*p == '\n' || (p[0] == '\\' && p[1] == 'n')) {
            if (*p == '\\')
                ++p;
            finishLine(1);
        } else if (*p == '\t' || (p[0] == '\\' && p[1] == 't')) {
            if (*p == '\\')
                ++p;
            finishField();
        } else if (length < EM_TEXT_SIZE - 1) {
            field[length++] = *p;
        }
    }
    // Finishes a last line that has no break behind it; after a final break nothing is pending.
    if (length > 0 || fieldInLine > 0)
        finishLine(0);
    if (available)
        EM_removeHiddenCurves(m);
    EM_countVisible(m);
    reapplyWindow(chart);
}

TrendCurve* EM_newCurve(TrendMacro* m)
{
    auto* c = static_cast<TrendCurve*>(MU_allocHeap2(sizeof(TrendCurve)));
    auto* points = static_cast<LinkedList*>(MU_allocHeap2(sizeof(LinkedList)));
    if (!c || !points)
        return nullptr;
    c->min = 0;
    c->max = 100;
    // The list nodes come from the same heap as the points, so clearing that heap releases both
    // together, and dropNodes only has to reset the list head.
    points->alloc = m->pointAlloc;
    points->free = m->pointFree;
    c->points = points;
    if (m->base) {
        c->hdInfo = static_cast<TrendHdInfo*>(MU_allocHeap2(sizeof(TrendHdInfo)));
        if (!c->hdInfo)
            return nullptr;
    }
    return c;
}

// Compares whole names with case, and finds hidden curves too, which lets a curve come back into
// view with its points.
TrendCurve* EM_findCurve(ChartObject* chart, const char* name)
{
    TrendMacro* m = macroOf(chart);
    if (!m || !name)
        return nullptr;
    for (ListNode* n = m->curves.first; n; n = n->next) {
        auto* c = static_cast<TrendCurve*>(n->data);
        if (std::strcmp(c->name, name) == 0)
            return c;
    }
    return nullptr;
}

// Copies the parsed line over the whole curve record. The fields the curve owns are saved before
// and restored after, because the line's own pointers are null or lead to the parser's stack.
void EM_applyCurveLine(TrendCurve* line, ChartObject* chart)
{
    TrendMacro* m = macroOf(chart);
    if (!m || !line->name[0])
        return;
    if (TrendCurve* c = EM_findCurve(chart, line->name)) {
        const char* ppoName = c->ppoName;
        LinkedList* points = c->points;
        TrendHdInfo* hd = c->hdInfo;
        ListNode* cursor = c->cursor;
        int32_t loadCount = c->loadCount;
        *c = *line;
        c->ppoName = ppoName;
        c->points = points;
        c->hdInfo = hd;
        c->cursor = cursor;
        c->loadCount = loadCount;
        // Only the two parsed numbers are taken over; the rest of the curve's trend information
        // was read from the controller and has to survive.
        if (hd && line->hdInfo) {
            hd->first = line->hdInfo->first;
            hd->number = line->hdInfo->number;
        }
        if (m->kind == EM_KIND_ONLINE && m->listLoaded && !hd)
            PPO_register(c->name);
        // Moving each listed curve to the end makes the curve order follow the line order. For a
        // name listed twice the later line wins, in both settings and position.
        LL_moveToEnd(c, &m->curves);
        return;
    }
    TrendCurve* c = EM_newCurve(m);
    if (!c)
        return;
    LinkedList* points = c->points;
    TrendHdInfo* hd = c->hdInfo;
    *c = *line;
    c->points = points;
    c->hdInfo = hd;
    c->cursor = nullptr;
    if (hd && line->hdInfo) {
        hd->first = line->hdInfo->first;
        hd->number = line->hdInfo->number;
    }
    // Points into the curve itself, so it stays valid as long as the curve record does.
    c->ppoName = c->name;
    if (m->kind == EM_KIND_ONLINE)
        PPO_register(c->name);
    c->hidden = 0;
    LL_append(&m->curves, c);
}

int16_t EM_countVisible(TrendMacro* m)
{
    int16_t n = 0;
    for (ListNode* c = m->curves.first; c; c = c->next)
        if (!static_cast<TrendCurve*>(c->data)->hidden)
            ++n;
    m->visibleCount = n;
    return n;
}

void EM_removeHiddenCurves(TrendMacro* m)
{
    ListNode* n = m->curves.first;
    while (n) {
        // The successor is read first because the removal takes the node out of the list.
        ListNode* next = n->next;
        auto* c = static_cast<TrendCurve*>(n->data);
        if (c->hidden) {
            dropNodes(c->points);
            c->cursor = nullptr;
            LL_removeData(c, &m->curves);
        }
        n = next;
    }
}

// Keeps the header line and writes one line per visible curve. A cell of ActiveTrends wins over
// the curve's own value, so edits made in single cells reach the full text.
void EM_rebuildActiveTrends(TrendMacro* m)
{
    const char* current = EM_getMacroCO(m, "ActiveTrends.");
    if (!current)
        return;
    char out[EM_TEXT_SIZE];
    STR_copyMax(current, sizeof out, out);
    normaliseSeparators(out);
    int length = 0;
    if (STR_startsWith("#sp", out)) {
        const char* after = EM_skipHeaderLine(out);
        length = after ? static_cast<int>(after - out) : static_cast<int>(std::strlen(out));
    }
    out[length] = '\0';
    for (ListNode* n = m->curves.first; n; n = n->next) {
        auto* c = static_cast<TrendCurve*>(n->data);
        if (c->hidden)
            continue;
        const char* cells[7] = {};
        // Curves known only from the available list carry -1; their cells stay null and the line
        // is built from the curve's own values.
        if (c->lineNumber > 0) {
            for (int col = 1; col <= 6; ++col)
                cells[col] = EM_getActiveTrendsCO(col, m, c->lineNumber);
            uint32_t colour = 0;
            // An edited colour cell is taken into the curve before the prefix is built, so prefix
            // and colour field agree.
            if (cells[4] && OB_ParseColor(cells[4], &colour))
                c->colour = colour;
        }
        // Red is the lowest byte: 0x0000FF is written as "255,0,0".
        unsigned r = c->colour & 0xFF, g = (c->colour >> 8) & 0xFF, b = (c->colour >> 16) & 0xFF;
        char own[6][64];
        std::snprintf(own[0], sizeof own[0], "%s", "");
        std::snprintf(own[1], sizeof own[1], "%lG", c->min);
        std::snprintf(own[2], sizeof own[2], "%lG", c->max);
        std::snprintf(own[3], sizeof own[3], "%u,%u,%u", r, g, b);
        char line[EM_TEXT_SIZE];
        int k = std::snprintf(line, sizeof line, "#sfc;%u,%u,%u#\t%s\t%s\t%s\t%s\t", r, g, b,
                              cells[1] ? cells[1] : c->name, cells[2] ? cells[2] : own[1],
                              cells[3] ? cells[3] : own[2], cells[4] ? cells[4] : own[3]);
        if (k > 0 && c->hdInfo && k < static_cast<int>(sizeof line)) {
            char five[16], six[16];
            std::snprintf(five, sizeof five, "%d", c->hdInfo->first);
            std::snprintf(six, sizeof six, "%d", c->hdInfo->number);
            k += std::snprintf(line + k, sizeof line - static_cast<size_t>(k), "%s\t%s",
                               cells[5] ? cells[5] : five, cells[6] ? cells[6] : six);
        }
        // snprintf returns the full length even when it cuts, so a cut line is detected here. One
        // byte each is kept for the line feed and the terminator: at length 2000 a line of 46
        // characters still fits, one of 47 does not. The first line that does not fit ends the
        // list, and later curves are left out too.
        if (k < 0 || k + 1 >= static_cast<int>(sizeof line) || length + k + 1 > EM_TEXT_SIZE - 1)
            break;
        std::memcpy(out + length, line, static_cast<size_t>(k));
        length += k;
        out[length++] = '\n';
        out[length] = '\0';
    }
    EM_writeMacroCO("ActiveTrends.", out, m);
}

// ---- Points ----

int EM_appendPoint(TrendCurve* c, TrendMacro* m, uint32_t time, int32_t high, double value)
{
    // Does not check the order; the caller must know that no stored point is later. On failure
    // bufferFull is set and the list is unchanged.
    auto* p = m->pointAlloc ? static_cast<TrendPoint*>(m->pointAlloc(sizeof(TrendPoint))) : nullptr;
    ListNode* node = p ? LL_append(c->points, p) : nullptr;
    if (!node) {
        m->bufferFull = 1;
        return 0;
    }
    p->time = time;
    p->timeHigh = high;
    p->value = value;
    c->cursor = node;
    return 1;
}

// Searches from the cursor, the place of the last change, so a run of neighbouring times needs few
// steps. A new point goes behind those of the same second.
int EM_insertPoint(TrendCurve* c, TrendMacro* m, uint32_t time, int32_t high, double value)
{
    LinkedList* list = c->points;
    ListNode* start = c->cursor ? c->cursor : list->first;
    if (!start)
        return EM_appendPoint(c, m, time, high, value);
    uint32_t t = time & EM_TIME_MASK;
    int32_t steps = 0;
    ListNode* after = nullptr;
    if (t < timeOf(pointOf(start))) {
        ListNode* n = start;
        // Stops at the last point not later than t, or at null when t precedes all. With times 10,
        // 20, 30, the cursor on 30 and t = 15, it passes 30 and 20 and the new point goes behind
        // 10.
        while (n && timeOf(pointOf(n)) > t) {
            n = n->prev;
            ++steps;
        }
        // Points of one second lie side by side, so this looks through them for the same state bit
        // and high word; a match only gets the new value.
        for (ListNode* k = n; k && timeOf(pointOf(k)) == t; k = k->prev) {
            if (samePoint(pointOf(k), time, high)) {
                pointOf(k)->value = value;
                c->cursor = k;
                return 1;
            }
        }
        after = n;
    } else {
        ListNode* n = start;
        // Overwrites a matching point on the way. From a cursor on 10 with t = 25 it passes 10 and
        // 20, stops at 30, and the point before that, 20, becomes the predecessor.
        while (n && timeOf(pointOf(n)) <= t) {
            if (samePoint(pointOf(n), time, high)) {
                pointOf(n)->value = value;
                c->cursor = n;
                return 1;
            }
            n = n->next;
            ++steps;
        }
        after = n ? n->prev : list->last;
    }
    if (steps > 5 && g_cfg.debug_level > 1)
        LOG_printInt(0, "cnt: %d\n", steps);
    auto* p = m->pointAlloc ? static_cast<TrendPoint*>(m->pointAlloc(sizeof(TrendPoint))) : nullptr;
    ListNode* node = p ? LL_insertAfter(p, list, &after) : nullptr;
    if (!node) {
        m->bufferFull = 1;
        return 0;
    }
    p->time = time;
    p->timeHigh = high;
    p->value = value;
    c->cursor = node;
    return 1;
}

// The entry for storing a point: appends when the time is not earlier than the last point and
// otherwise hands over to EM_insertPoint. A time whose seconds are 0 is dropped and reported as
// stored.
int EM_addPoint(TrendCurve* c, TrendMacro* m, uint32_t time, int32_t high, double value)
{
    if ((time & EM_TIME_MASK) == 0)
        return 1;
    if (!c || !c->points || !m)
        return 0;
    // Has to run before the list is touched, since its nodes may belong to a heap that was cleared
    // meanwhile.
    EM_checkPointHeap(m);
    // Refuses HD-log points shortly before heap 3 is full. This path does not set bufferFull.
    if (m->kind == EM_KIND_HDLOG && m->pointAlloc == MU_allocHeap3
        && MU_heapSize(MU_HEAP3) - MU_heapUsed(MU_HEAP3) < 100)
        return 0;
    auto* last = static_cast<TrendPoint*>(LL_lastData(c->points));
    if (!last || timeOf(last) <= (time & EM_TIME_MASK)) {
        // A repeated sample replaces the value of the last point. A state point in the same second
        // as a value point differs in bit 31 and is appended.
        if (last && samePoint(last, time, high)) {
            last->value = value;
            return 1;
        }
        return EM_appendPoint(c, m, time, high, value);
    }
    return EM_insertPoint(c, m, time, high, value);
}

// Needs points in time order, as the walk ends at the first later one. Among several points of the
// same second the last is returned.
TrendPoint* EM_findPointAtTime(TrendCurve* c, uint32_t t)
{
    if (!c || !c->points || !c->points->first)
        return nullptr;
    t &= EM_TIME_MASK;
    TrendPoint* found = nullptr;
    for (ListNode* n = c->points->first; n; n = n->next) {
        if (timeOf(pointOf(n)) > t)
            break;
        found = pointOf(n);
    }
    return found ? found : pointOf(c->points->first);
}

// Bubble sort that exchanges the data pointers and leaves the nodes in place. Times 30, 10, 20
// take two swaps in the first pass and a second pass that finds nothing to do. Points of equal
// seconds keep their order, because only a strictly later time is swapped.
int EM_sortPoints(TrendCurve* c)
{
    if (!c || !c->points || c->points->count < 2)
        return 0;
    int debug = g_cfg.debug_level > 1;
    if (debug) {
        LOG_printStr(0, " OFT sort points of '%s'\n", c->name);
        LOG_printInt(0, "    size : %d points\n", c->points->count);
    }
    int32_t swaps = 0, loops = 0;
    int swapped = 1;
    while (swapped) {
        swapped = 0;
        ++loops;
        for (ListNode* n = c->points->first; n && n->next; n = n->next) {
            if (timeOf(pointOf(n)) > timeOf(pointOf(n->next))) {
                void* d = n->data;
                n->data = n->next->data;
                n->next->data = d;
                swapped = 1;
                ++swaps;
            }
        }
    }
    if (debug) {
        LOG_printInt(0, " OFT swap: %d\n", swaps);
        LOG_printInt(0, "    loops: %d\n", loops);
        LOG_printInt(0, " pSrc.cnt: %d\n", c->loadCount);
    }
    c->loadCount = 0;
    // After the swaps the cursor's node may hold another point, so the next insertion starts from
    // the front.
    c->cursor = nullptr;
    return swaps > 0;
}

void EM_sortAllCurves(ChartObject* chart)
{
    TrendMacro* m = macroOf(chart);
    if (!m)
        return;
    EM_writeMacroCO("LoadDatasBargraphValue.", "97", m);
    for (ListNode* n = m->curves.first; n; n = n->next) {
        auto* c = static_cast<TrendCurve*>(n->data);
        if (!c->hidden)
            EM_sortPoints(c);
    }
}

// ---- Clearing ----

void EM_freeMacroPoints(TrendMacro* m)
{
    // Only empties the lists; the memory comes back when the point heap itself is cleared. Cursors
    // must go too, as they point at the dropped nodes.
    for (ListNode* n = m->curves.first; n; n = n->next) {
        auto* c = static_cast<TrendCurve*>(n->data);
        dropNodes(c->points);
        c->cursor = nullptr;
    }
    if (m->pointAlloc == MU_allocHeap3 && m->viewer)
        ROFST_dropPendingFiles(m->viewer);
}

namespace {
// Covers each macro whose points use this allocator, whichever chart it belongs to, since clearing
// a heap takes the points of them all.
void freeWhere(AllocFn alloc)
{
    LinkedList* list = EM_macroList();
    if (!list)
        return;
    for (ListNode* n = list->first; n; n = n->next) {
        auto* m = static_cast<TrendMacro*>(n->data);
        if (m->pointAlloc == alloc)
            EM_freeMacroPoints(m);
    }
}
} // namespace

void EM_clearOnlinePoints() { freeWhere(MU_allocHeap4); }
void EM_clearOfflinePoints() { freeWhere(MU_allocHeap3); }

// Clears more than this chart: macros sharing its point heap lose their points as well. The lists
// are emptied before the heap is cleared, so none is left pointing into released memory.
void EM_clearLogs(ChartObject* chart)
{
    TrendMacro* m = macroOf(chart);
    if (!m)
        return;
    m->bufferFull = 0;
    m->hdRestart = 0;
    if (m->pointAlloc == MU_allocHeap3) {
        EM_clearOfflinePoints();
        MU_clearHeap3();
    } else if (m->pointAlloc == MU_allocHeap4) {
        EM_clearOnlinePoints();
        MU_clearHeap4();
    } else {
        EM_freeMacroPoints(m);
    }
}

// Compares the heap's clear count with the one noted when the lists were last valid. If they
// differ, the old nodes are gone, so the lists are reset without being read.
void EM_checkPointHeap(TrendMacro* m)
{
    int heap = m->pointAlloc == MU_allocHeap4 ? MU_HEAP4 : MU_HEAP3;
    uint32_t generation = MU_heapGeneration(heap);
    if (m->pointGeneration == generation)
        return;
    for (ListNode* n = m->curves.first; n; n = n->next) {
        auto* c = static_cast<TrendCurve*>(n->data);
        dropNodes(c->points);
        c->cursor = nullptr;
    }
    if (heap == MU_HEAP3 && m->viewer)
        ROFST_dropPendingFiles(m->viewer);
    m->pointGeneration = generation;
}

// Fits the window to the visible curves. With a positive XAutoAdjustDelta. the window has that
// fixed length and ends at the newest point, or now if there are no points; otherwise it spans all
// points. With neither it stays unchanged.
void EM_autoAdjustXRange(TrendMacro* m)
{
    if (!m || !m->chart)
        return;
    EM_checkPointHeap(m);
    int found = 0;
    uint32_t oldest = 0, newest = 0;
    for (ListNode* n = m->curves.first; n; n = n->next) {
        auto* c = static_cast<TrendCurve*>(n->data);
        if (c->hidden || !c->points || !c->points->first)
            continue;
        // Relies on time order: the first and last points are taken as the oldest and newest of
        // the curve.
        uint32_t a = timeOf(pointOf(c->points->first));
        uint32_t b = timeOf(pointOf(c->points->last));
        if (!found || a < oldest)
            oldest = a;
        if (!found || b > newest)
            newest = b;
        found = 1;
    }
    const char* delta = EM_getMacroCO(m, "XAutoAdjustDelta.");
    double d = delta ? std::strtod(delta, nullptr) : 0;
    if (d > 0) {
        double end = found ? static_cast<double>(newest) : static_cast<double>(EM_now());
        // The delta is in milliseconds: 60000 gives a window of the last 60 seconds.
        EM_setXRange(m->chart, end - d / 1000, end);
    } else if (found) {
        // If all points share one second, both ends are equal and EM_setXRange leaves the window
        // as it was.
        EM_setXRange(m->chart, oldest, newest);
    }
}
