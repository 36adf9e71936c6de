// Server files (RLY_).
#include "comm/rly.h"

#include <cstdio>
#include <cstring>

#include "comm/dl.h"
#include "comm/html.h"
#include "comm/srvr.h"
#include "comm/transport.h"
#include "engine/view/url.h"
#include "engine/view/vm.h"
#include "runtime/cfg_keys.h"
#include "runtime/fs.h"
#include "runtime/log.h"
#include "runtime/ramdisk.h"
#include "runtime/str.h"

namespace {

// Serves the stream layer's reads of server files from downloaded RAM-disk copies, tracked in this
// row table. An open downloads the file, takes a row, opens the copy and returns FS_RELAY_FIRST
// plus the row. Reads turn that handle back into the copy's low handle, and close decides whether
// the copy stays before it frees the row. RLY_resetFileTable has to run before the stream layer
// can reach these callbacks, because it registers them.
RelayFileHandle s_rows[RLY_FILE_ROWS];

int debugLevel()
{
    // Only the low byte counts: 0x102 acts as level 2.
    return g_cfg.debug_level & 0xFF;
}

RelayFileHandle* rowOf(int32_t handle)
{
    // FS_RELAY_FIRST + 3 is row 3; FS_RELAY_FIRST itself is refused because row 0 is never handed
    // out.
    int32_t row = handle - FS_RELAY_FIRST;
    if (row < 1 || row >= RLY_FILE_ROWS || !s_rows[row].inUse)
        return nullptr;
    return &s_rows[row];
}

// The request path and prefix of a stream-layer name: a name without a leading '/' lies under the
// page's base path; leading slashes are dropped and no prefix is used otherwise.
const char* splitName(const char* name, const char** prefix)
{
    // "a.htm" comes back unchanged with the base path as prefix; "//x/a.htm" becomes "x/a.htm"
    // with a null prefix. An empty name also gets the base path.
    if (name[0] != '/') {
        *prefix = VM_pageBasePath();
        return name;
    }
    *prefix = nullptr;
    while (*name == '/')
        ++name;
    return name;
}

int32_t backReadByte(int32_t h)
{
    RelayFileHandle* r = rowOf(h);
    return r && r->ramDiskHandle >= 0 ? RA_getc(r->ramDiskHandle) : -1;
}

int32_t backRead(int32_t h, void* buffer, int32_t n)
{
    RelayFileHandle* r = rowOf(h);
    if (!r || r->ramDiskHandle < 0)
        return -1;
    return RA_read(r->ramDiskHandle, buffer, n);
}

int32_t backClose(int32_t h, int32_t keep, int32_t discard)
{
    return RLY_FileClose(h, keep, discard);
}

int32_t backServerFileMode()
{
    return SRVR_ServerFilesOn() ? 1 : 0;
}

int32_t backLastStatusOk()
{
    return SRVR_SharedResponse()->status == 200 ? 1 : 0;
}

int32_t backPrefetch(const char* name)
{
    // Reports success without a download, also for as long as the start page is being scanned.
    if (!name || HTML_startPageMode() != 0)
        return 1;
    const char* prefix = nullptr;
    const char* path = splitName(name, &prefix);
    return ArbelLinkGetFile_Impl(name, SRVR_ServerAddressText(), prefix, path, 0) == 0 ? 1 : 0;
}

// Filled by position, so the order must match the fields of FS_BackEnd.
const FS_BackEnd kBackEnd = {backReadByte, backRead, backClose, backServerFileMode, RLY_FileOpen, backLastStatusOk,
                             backPrefetch};

} // namespace

int32_t getFreeFileHandle()
{
    // Starts at 1 so that 0 can mean a full table; nine files can be open at once.
    for (int32_t i = 1; i < RLY_FILE_ROWS; ++i) {
        if (!s_rows[i].inUse) {
            s_rows[i].inUse = 1;
            s_rows[i].size = 0;
            s_rows[i].ramDiskHandle = -1;
            return i;
        }
    }
    LOG_printStr(0, "getFreeFileHandle() failed due to MAX_FILE_HANDLES reached!", nullptr);
    if (LOG_verbose())
        std::printf("getFreeFileHandle() failed due to MAX_FILE_HANDLES reached!\n");
    return 0;
}

void RLY_ReleaseFileHandle(int32_t row)
{
    if (row < 0 || row >= RLY_FILE_ROWS)
        return;
    s_rows[row].inUse = 0;
    s_rows[row].size = 0;
    s_rows[row].ramDiskHandle = -1;
}

const RelayFileHandle* RLY_fileRow(int32_t row)
{
    return row >= 0 && row < RLY_FILE_ROWS ? &s_rows[row] : nullptr;
}

void RLY_resetFileTable()
{
    for (int32_t i = 0; i < RLY_FILE_ROWS; ++i) {
        // Must precede the release, which overwrites the low handle. This is the same close that
        // RLY_FileClose uses for copies it keeps.
        if (s_rows[i].inUse && s_rows[i].ramDiskHandle >= 0)
            RA_close(s_rows[i].ramDiskHandle);
        RLY_ReleaseFileHandle(i);
    }
    FS_registerBackEnd(FS_BACKEND_RELAY, &kBackEnd);
}

int32_t RLY_FileOpen(const char* name, const char* mode)
{
    if (!SRVR_ServerFilesOn() || !mode)
        return -1;
    const char* given = name ? name : "";
    const char* prefix = nullptr;
    const char* path = splitName(given, &prefix);
    // "ru" makes no copy and takes no row: the caller gets the transport's own handle, and
    // RLY_FileClose is not the one to free it.
    if (mode[0] == 'r' && mode[1] == 'u')
        return TR_forStreams()->streamOpen(SRVR_HostName(), path, prefix, SRVR_SharedResponse());
    if (mode[0] != 'r')
        return -1;
    // The prefix stays the base path that splitName chose for the empty name.
    if (!*given) {
        given = "@default.htm";
        path = given;
    }
    const int32_t bypass = std::strchr(given, '?') || std::strchr(given, '*') ? 1 : 0;
    if (ArbelLinkGetFile_Impl(given, SRVR_ServerAddressText(), prefix, path, bypass) != 0)
        return -1;
    // Taken only after the download succeeded, so a failed download has nothing to release; each
    // failure below must give the row back.
    int32_t row = getFreeFileHandle();
    if (!row)
        return 0;
    char target[DL_TARGET_SIZE];
    STR_copyMax(given, sizeof target, target); // the copy's name, as the download cut it
    int i = RA_fileOpenRead(target);
    if (i < 0) {
        RLY_ReleaseFileHandle(row);
        LOG_printStr(0, " RLY_FileOpen(%s, rb) failed!", target);
        return -1;
    }
    // Two numberings for one open copy: RA_fileClose takes the index i, while the stream calls and
    // RA_getSize take i + RA_HANDLE_BASE.
    int32_t low = i + RA_HANDLE_BASE;
    const int32_t handle = FS_RELAY_FIRST + row;
    // Set on the relay handle, the one callers read through. Rows are reused, so each open sets it
    // afresh; "rb" stays with this value.
    FS_setEncoding(handle, FS_ENC_8BIT);
    if (mode[1] == 't') {
        int encoding = FS_detectBom(low);
        if (encoding == FS_ENC_8BIT) {
            // No mark: read again from the first byte.
            RA_fileClose(i);
            i = RA_fileOpenRead(target);
            if (i < 0) {
                RLY_ReleaseFileHandle(row);
                LOG_printStr(0, " RLY_FileOpen(%s, rb) failed!", target);
                return -1;
            }
            low = i + RA_HANDLE_BASE;
        }
        FS_setEncoding(handle, encoding);
    }
    // Until here the row holds -1, so reads through it fail and a release loses no open copy.
    s_rows[row].ramDiskHandle = low;
    s_rows[row].size = RA_getSize(low);
    if (debugLevel() >= 2)
        LOG_printInt(0, " File size: %d\n", s_rows[row].size);
    return handle;
}

int32_t RLY_FileClose(int32_t handle, int32_t keep, int32_t discard)
{
    // A handle whose row is already free ends here, with result 0.
    RelayFileHandle* r = rowOf(handle);
    if (!r)
        return 0;
    const int32_t low = r->ramDiskHandle;
    if (low >= 0) {
        // discard wins when both flags are set.
        if (discard) {
            RA_closeDiscard(low); // a host file is only closed; a RAM copy is deleted
        } else if (keep) {
            RA_close(low);
        } else {
            const ViewState* v = VM_view();
            // A dialog kind counts only during loading. Kind 104 then keeps its copy; kind 103
            // drops it, unless the name ends in ".teq" in any letter case and teq_cache is on.
            const int32_t kind = v->dialogLoading ? v->dialogKind : 0;
            const int dialogPage = kind == 101 || kind == 102 || kind == 104 || kind == 105 || kind == 106 || kind == 107;
            const char* copyName = RA_getName(low);
            const int cached = g_cfg.teq_cache && copyName && STR_endsWithFn(copyName, ".teq", STR_charEqualNoCase);
            if (dialogPage || cached)
                RA_close(low);
            else
                RA_closeDiscard(low);
        }
    }
    RLY_ReleaseFileHandle(handle - FS_RELAY_FIRST);
    return 0;
}
