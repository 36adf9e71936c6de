// Trend charts made by tests: a chart page object of a given size handed to its trend macro, as the
// chart painter does on a value draw; and the engine state that trend tests start from.
#pragma once

#include <cstdint>

struct ChartObject;

// Empties heaps 1-4, the container store and the trend state; pins the test clock and the test
// time at seconds (time 0 leaves the wall clock).
void TC_resetTrendState(int64_t seconds);
// A chart (heap 1) at x, y with w x h pixels, its source name given to EM_initChartMacro (null: no
// macro). Null when heap 1 is exhausted.
ChartObject* TC_makeChart(const char* name, int32_t x, int32_t y, int32_t w, int32_t h);
// Writes a container through the page write path.
void TC_write(const char* name, const char* value);
