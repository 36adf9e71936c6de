// Page loading, background pages and URLs (VM_).
#pragma once

// Files a start-page request; the load itself happens in the next cycle.
void VM_loadHtmlFile(const char* url);
// Performs the pending page request. 1 when a load was performed, 0 otherwise.
int VM_dispatchPageRequest();
// Loads the frame page of the page area.
void VM_loadAreaPage();
// Forgets the background and overlay page names of the current page.
void VM_forgetLayerPages();
// The page base path (basePath): the directory of the page being shown, "" or ending in '/'.
const char* VM_pageBasePath();
