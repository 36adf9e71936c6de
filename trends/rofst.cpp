// HD-log viewer (ROFST_).
#include "trends/rofst.h"

// Interim: no HD-log viewer yet; the names are ordinary containers.
int ROFST_readIndCO(const char*, char*) { return 0; }
// Interim: no HD-log viewer yet; the names are ordinary containers.
int ROFST_writeIndCO(const char*, const char*) { return 0; }
// Interim: the viewer set-up comes with the HD-log part.
void ROFST_setUp(TrendMacro*) {}

void ROFST_dropPendingFiles(HdLogViewer* viewer)
{
    if (viewer)
        viewer->pendingFiles = nullptr;
}
