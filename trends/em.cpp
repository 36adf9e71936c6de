// Trend macros and chart core (EM_).
#include "trends/em.h"

// Interim: no trend state yet.
void EM_clearAll() {}
// Interim: no trend views yet.
void EM_clearView() {}
// Interim: no trend charts yet.
void EM_sampleOnlineTrends() {}
// Interim: no offline trend points yet.
void EM_clearOfflinePoints() {}
// Interim: no online trend points yet.
void EM_clearOnlinePoints() {}
// Interim: no trend timing yet.
void EM_resetTiming() {}
// Interim: no trend macros yet; the names are ordinary containers.
int EM_readChartCO(const char*, char*) { return 0; }
// Interim: no trend macros yet; the names are ordinary containers.
int EM_writeChartCO(const char*, const char*) { return 0; }
