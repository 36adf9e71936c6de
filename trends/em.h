// Trend macros, curves, points and time bases (EM_).
//
// A trend chart is a curve-script page object (ChartObject, trends/igraphic.h) whose value source
// names a trend macro: "@MACRO" (online samples), "@MACROOFT" (controller data blocks), "@MACROOFST"
// (a saved trend file) or "ROFST_" (the HD-log viewer), followed by a variable and ".<instance>". The
// macro (TrendMacro, heap 2) outlives its chart: leaving a page only detaches it, a later chart of
// the same kind and instance re-attaches it. Each macro holds its curves (TrendCurve, heap 2), each
// curve its time-ordered points (TrendPoint; heap 4 for online macros, heap 3 for the others).
//
// Callers: the container layer (EM_readChartCO, EM_writeChartCO for "@MACRO" names), the engine
// cycle (EM_sampleOnlineTrends per online macro, the clean-ups), the chart painter
// (EM_initChartMacro on every value draw). Engine thread only.
#pragma once

#include "runtime/dt.h"
#include "runtime/ht.h"

#include <cstddef>
#include <cstdint>
#include <ctime>

struct ChartObject;
struct HdLogViewer;

// Macro kinds.
enum : uint8_t {
    EM_KIND_NONE = 0,
    EM_KIND_ONLINE = 1,  // "@MACRO"
    EM_KIND_OFFLINE = 2, // "@MACROOFT": data blocks of the controller
    EM_KIND_FILE = 3,    // "@MACROOFST": a saved trend file
    EM_KIND_HDLOG = 4,   // "ROFST_": the HD-log viewer
};

#define EM_TEXT_SIZE 2048      // the shared text buffer and each parse cache
#define EM_NAME_SIZE 128       // macro and curve names
#define EM_NAME_BUFFER_SIZE 228
#define EM_LABEL_SIZE 40
// Bit 31 of a point's time marks a state point.
#define EM_STATE_BIT 0x80000000u
#define EM_TIME_MASK 0x7FFFFFFFu

// Description of a controller trend buffer (one per curve of a macro with a TrendBase).
struct TrendHdInfo {
    double scale;     // first parameter of the trend (read, not used further)
    int32_t count;    // second parameter (read, not used further)
    int32_t memStart; // first element of the buffer over the block series
    int32_t memEnd;   // end element of the buffer
    int32_t memPos;   // write position relative to memStart
    int32_t ring;     // 1 ring buffer, 0 full-and-stop buffer
    int32_t left;     // elements still to read
    int32_t isFull;   // the buffer is full (a ring buffer has wrapped)
    int32_t first;    // first sample number (user field 5 of a curve line)
    int32_t number;   // number of samples available (user field 6)
    int32_t position; // next element to read
    struct {
        uint32_t trend;        // trend number
        uint16_t secondHigh;   // the second number's high 16 bits
        uint16_t secondLow;    // and its low 16 bits
        uint16_t paramOffset;  // byte offset of the parameter record
        uint16_t paramBlock;   // block number of the parameter record
        uint32_t fourth;       // the fourth number
    } trendRecord; // target 'u': the trend's directory record
};

struct TrendCurve;

// The controller's block series of an offline macro on targets 'e' and 'u'.
struct TrendBase {
    int32_t version;
    int32_t maxKB;     // size of the whole block series in KB
    int32_t firstHDA;  // number of the first data block
    int32_t lastHDA;   // number of the last data block
    int32_t lastSize;  // elements used in the last block
    int32_t trends;    // number of trends recorded
    int32_t nrOfDBs;   // lastHDA - firstHDA + 1
    int32_t oneDBsize; // elements per block
    TrendCurve* referenceCurve; // the curve with the most elements to load
};

// One sample. Bits 0-30 of time are seconds since 1970; bit 31 marks a state point whose value is a
// state number.
struct TrendPoint {
    uint32_t time;
    int32_t timeHigh; // 0, or the high word of the 64-bit time that produced it
    double value;
};

struct TrendCurve {
    int32_t lineNumber;         // line in the ActiveTrends. text from 1; -1 known only from AvailableTrends.
    char name[EM_NAME_SIZE];    // curve name (the process value of online curves)
    const char* ppoName;        // the name polled or requested (heap 2: name, or a symbol's address)
    char label[EM_LABEL_SIZE];  // Y-axis label
    double min, max;            // Y range (defaults 0 and 100)
    uint32_t colour;            // 0x00BBGGRR
    uint8_t hidden;
    uint8_t stepMode;
    LinkedList* points;         // TrendPoint list; nodes from the macro's point allocator
    TrendHdInfo* hdInfo;        // when the macro has a TrendBase
    int32_t loadCount;          // scratch counter of a controller load
    ListNode* cursor;           // where the last insertion or overwrite happened
};

struct TrendMacro {
    uint8_t listLoaded;  // AvailableTrends. parsed; cleared when a chart re-attaches
    uint8_t autoUpdate;  // follow the newest time
    uint8_t yAxisDescr;  // Y-axis descriptions shown
    uint8_t gridVisible; // grid switch of HD-log charts
    uint8_t stopped;     // online: logging stopped; HD log: loading stopped
    uint8_t kind;        // EM_KIND_*
    char target;         // the server-type letter at creation or re-attachment
    char name[EM_NAME_SIZE];
    const char* instance; // into name behind its last '.', or null
    int32_t prefixLength;
    ChartObject* chart;
    int32_t displayedTime; // window length in seconds
    int32_t maxStoreTime;  // seconds of online history to keep
    uint32_t maxPoints;    // point limit of an online curve
    uint32_t updateTime;   // minimum seconds between two online samples
    double windowMin, windowMax;
    LinkedList curves;     // TrendCurve list, nodes from heap 2
    int16_t visibleCount;
    int32_t cursorTime;    // time under the last mouse-down, 0 for none
    uint32_t cursorColour;
    char nameBuffer[EM_NAME_BUFFER_SIZE];
    char* text;            // the shared text buffer
    char* parseCache;      // kinds 1-3: the curve-list text last parsed (heap 2)
    TrendBase* base;       // kind 2 on targets 'e' and 'u'
    HdLogViewer* viewer;   // kind 4
    void* fileLoad;        // pending file load of kind 3
    AllocFn pointAlloc;
    FreeFn pointFree;
    int32_t hdRestart, hdScroll;
    uint8_t bufferFull;
    uint8_t zoomOutDisabled;
    uint32_t pointGeneration; // clear count of the point heap when its lists were last valid
};

// ---- Macros ----

// The global macro list (created empty on first use; dropped with heap 2).
LinkedList* EM_macroList();
// The macro of that kind whose instance text equals instance; with a null instance, the macro of
// that kind and full name (name) without an instance. Null when none.
TrendMacro* EM_findMacro(uint8_t kind, const char* instance, const char* name = nullptr);
// Appends a macro to the global list.
void EM_addMacro(TrendMacro* macro);
// Kind and prefix length of a source name.
uint8_t EM_kindOfName(const char* name, int32_t* prefixLength);
// Creates or re-attaches the macro of a name and binds it to chart (may be null). 1, 0 on failure.
int EM_createMacro(const char* name, ChartObject* chart);

// The value buffer of the macro container (prefix + variable + instance), indirect names
// expanded; null when it does not exist or the name does not fit.
char* EM_getMacroCO(TrendMacro* macro, const char* variable);
// Writes through the page write path (side effects included). 1 written, 0 not.
int EM_writeMacroCO(const char* variable, const char* value, TrendMacro* macro);
// Copies the text into the container's buffer within its capacity, no side effects.
void EM_setMacroCOText(const char* variable, TrendMacro* macro, const char* text);
void EM_setMacroCOInt(const char* variable, TrendMacro* macro, int32_t n);
// The macro container "ActiveTrends[line][column].": null for line <= 0 or when absent.
char* EM_getActiveTrendsCO(int32_t column, TrendMacro* macro, int32_t line);
// maxPoints from maxStoreTime and the poll period.
void EM_computeMaxPoints(TrendMacro* macro);

// ---- The window ----

// Sets the window when 0 < min < max (kept in the macro too).
void EM_setXRange(ChartObject* chart, double min, double max);
void EM_setXMin(double t, ChartObject* chart);
void EM_setXMax(double t, ChartObject* chart);
// Switches automatic following after a shift of the window.
void EM_updateAutoFollow(ChartObject* chart, int32_t shift);

// The chart variables behind "@MACRO" container names: read into out (256 bytes) or written.
// 1 handled, 0 when the name is an ordinary container (settings answer 0 so that the container is
// written too).
int EM_readChartCO(const char* name, char* out);
int EM_writeChartCO(const char* name, const char* value);

// ---- Sampling and clean-up ----

// One online sample of every curve of an online macro at the current time.
void EM_sampleOnlineTrends(TrendMacro* macro);
// The engine cycle's step: samples every online macro that is not stopped.
void EM_sampleAllOnline();
// Tests: where sampling reads a value (null: PPO_readValue). The reader fills buffer (256 bytes).
using EM_ValueReader = int (*)(const char* name, char* buffer);
void EM_setValueReader(EM_ValueReader reader);
// Drops the whole trend state (before heap 2 is emptied).
void EM_clearAll();
// Detaches every macro from its chart (the page is dropped).
void EM_clearView();
// Clears the trend timing words (none are kept).
void EM_resetTiming();

// ---- Curves ----

// The chart's entry on every value draw: macro, available and active lists.
void EM_initChartMacro(const char* name, ChartObject* chart);
void EM_loadAvailableTrends(ChartObject* chart);
void EM_loadActiveTrends(ChartObject* chart);
// Parses the macro's text buffer as a curve list (available 1: AvailableTrends.).
void EM_parseCurveList(ChartObject* chart, int available);
void EM_applyCurveLine(TrendCurve* line, ChartObject* chart);
// A zeroed curve on heap 2 (min 0, max 100) with its point list; null on failure.
TrendCurve* EM_newCurve(TrendMacro* macro);
TrendCurve* EM_findCurve(ChartObject* chart, const char* name);
int16_t EM_countVisible(TrendMacro* macro);
void EM_removeHiddenCurves(TrendMacro* macro);
// Position behind the first line feed or backslash-n; null when there is none.
const char* EM_skipHeaderLine(const char* text);
// Writes ActiveTrends. back from the visible curves.
void EM_rebuildActiveTrends(TrendMacro* macro);

// ---- Points ----

// 1 stored (or nothing to do), 0 refused (bufferFull set on an allocation failure).
int EM_addPoint(TrendCurve* curve, TrendMacro* macro, uint32_t time, int32_t timeHigh, double value);
int EM_appendPoint(TrendCurve* curve, TrendMacro* macro, uint32_t time, int32_t timeHigh, double value);
int EM_insertPoint(TrendCurve* curve, TrendMacro* macro, uint32_t time, int32_t timeHigh, double value);
// The last point at or before t; the first when all are later; null for an empty curve.
TrendPoint* EM_findPointAtTime(TrendCurve* curve, uint32_t t);
// 1 when anything moved.
int EM_sortPoints(TrendCurve* curve);
void EM_sortAllCurves(ChartObject* chart);
void EM_freeMacroPoints(TrendMacro* macro);
void EM_clearOnlinePoints();
void EM_clearOfflinePoints();
void EM_clearLogs(ChartObject* chart);
// Empties the point lists of a macro whose point heap was cleared since they were filled.
void EM_checkPointHeap(TrendMacro* macro);
void EM_autoAdjustXRange(TrendMacro* macro);

// ---- Time base and texts ----

void* EM_heap2Alloc(size_t size);
// 1 local time, 0 UTC.
int EM_useLocalTime(const ChartObject* chart);
// The time broken down in the chart's base into out; 1, 0 when it cannot be.
int EM_toTm(const ChartObject* chart, Time64 time, struct tm* out);
// Texts of the configured date/time form into out (size bytes).
void EM_formatDateTime(Time64 time, const ChartObject* chart, char* out, int size);
void EM_formatDate(Time64 time, const ChartObject* chart, char* out, int size);
void EM_formatTime(Time64 time, const ChartObject* chart, char* out, int size);
// The date (or time of day) of *time replaced by the text. The new time (also stored), or -1 for a
// date that does not parse; a time that does not parse leaves the value.
Time64 EM_parseDateText(Time64* time, const ChartObject* chart, const char* text);
Time64 EM_parseTimeText(Time64* time, const ChartObject* chart, const char* text);
Time64 EM_parseDateTimeText(const ChartObject* chart, Time64* time, const char* dateText, const char* timeText);

// The current time in seconds (the test clock's when one is set).
Time64 EM_now();

// Calls into the trend-files part: the base and trend information of a controller macro.
void EM_loadBaseAndInfos(TrendMacro* macro);
