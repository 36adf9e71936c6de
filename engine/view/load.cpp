// Page loading, background pages and URLs (VM_).
#include "engine/view/load.h"

// Interim: no page loader yet; nothing is requested.
void VM_loadHtmlFile(const char*) {}
// Interim: no page loader yet; nothing is loaded.
int VM_dispatchPageRequest() { return 0; }
// Interim: no page area yet.
void VM_loadAreaPage() {}
// Interim: no layer pages are kept yet.
void VM_forgetLayerPages() {}
// Interim: no page loader yet; pages lie in the local base folder itself.
const char* VM_pageBasePath() { return ""; }
