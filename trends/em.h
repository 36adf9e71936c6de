// Trend macros and chart core (EM_).
#pragma once

// Drops the whole trend state (with the project) and the trend views (with the page).
void EM_clearAll();
void EM_clearView();
// Samples the curves of every online, active trend chart.
void EM_sampleOnlineTrends();
// Drops the offline and the online trend points.
void EM_clearOfflinePoints();
void EM_clearOnlinePoints();
// Clears the trend timing words.
void EM_resetTiming();
// The chart variables behind "@MACRO" container names: read into out (256 bytes) or written.
// 1 handled, 0 when the name is an ordinary container.
int EM_readChartCO(const char* name, char* out);
int EM_writeChartCO(const char* name, const char* value);
