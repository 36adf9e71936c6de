// Page loading, background pages and URLs (VM_).
#include "engine/view/load.h"

#include "engine/teq/teqif.h"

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

// Interim: the layer page name is read (so the parse goes on in step) and not kept yet.
void VM_readLayerName(int32_t stream)
{
    TeqIF_readByte(stream);
    char name[260];
    if (TeqIF_state()->editorVersion >= 105)
        TeqIF_readUtf(stream, 259, name);
    else
        TeqIF_readString(stream, name, 260);
}

// Interim: no start page loads an initial-container page yet.
int VM_isInitContainerLoading() { return 0; }

// Interim: no page area is configured yet.
int VM_pageAreaOrigin(int16_t* x, int16_t* y)
{
    *x = 0;
    *y = 0;
    return 0;
}
// Interim: no layer pages are loaded yet.
int VM_layerLoadMode() { return 0; }

// Interim: no start page is read yet, so the message-box page keeps its default name.
const char* VM_messageBoxName() { return "MsgBox.teq"; }

namespace {
int32_t s_errorKind;
char s_composedUrl[256];
} // namespace

// Interim: no page loader yet; no page change is requested.
void VM_gotoPage(const char*, const char*) {}
// Interim: no server or base path yet; no URL is composed.
const char* VM_composePageUrl(const char*)
{
    s_composedUrl[0] = '\0';
    return s_composedUrl;
}
void VM_setErrorKind(int32_t kind) { s_errorKind = kind; }
int32_t VM_errorKind() { return s_errorKind; }

#include <cstring>

void VM_removeDotDot(char* path)
{
    if (!path)
        return;
    char* query = std::strchr(path, '?');
    size_t end = query ? static_cast<size_t>(query - path) : std::strlen(path);
    size_t i = 0;
    while (i + 3 <= end) {
        if (path[i] == '.' && path[i + 1] == '.' && path[i + 2] == '/' && (i == 0 || path[i - 1] == '/')) {
            // The segment before this step starts after the '/' that precedes it (or at the start).
            size_t from = i;
            if (i >= 2) {
                size_t j = i - 1; // the '/' ending the segment before
                while (j > 0 && path[j - 1] != '/')
                    --j;
                from = j;
            }
            std::memmove(path + from, path + i + 3, std::strlen(path + i + 3) + 1);
            end -= (i + 3 - from);
            i = from;
            continue;
        }
        ++i;
    }
}
