// File download into the RAM disk (ArbelLinkGetFile_Impl and its SRVR_ helpers).
//
// Every server file the engine reads is first copied from the controller into a RAM-disk file of
// the same name and read from there. A download goes over the kept download connection of the own
// client or through the alternative request path (mfc_http_en bit 0), with the cache rule of
// teq_cache, head-read retries, the authentication challenge, the redirect statuses, 503 pauses,
// the export copy and the built-in-page fallback. Engine thread only.
#pragma once

#include <cstdint>
#include <cstdio>

struct TR_Download;

#define DL_TARGET_SIZE 257 // RAM-disk names of downloads: at most 256 characters
#define DL_PATH_SIZE 1024  // server paths of downloads
#define DL_HEAD_SIZE 8192  // answer heads up to 8 KB are accepted

// Downloads path (after prefix) from host into the RAM-disk file target (null: the path). 0 on
// success; a positive status (401, 407, 301, 302, 305, 307) that the caller handles; negative on
// failure: -1 no file or no target, -2 no connection or no answer, -3 request not sent, -5 body
// incomplete, minus the status for other answers. bypass: the cache is not used.
int32_t ArbelLinkGetFile_Impl(const char* target, const char* host, const char* prefix, const char* path,
                              int32_t bypass);

// The own client's download (GET over the kept download connection into the sink).
int32_t SRVR_DownloadBySocket(TR_Download* download);
// The alternative request path's download.
int32_t SRVR_DownloadByCurl(TR_Download* download);

// Fills the CV_AUTH containers from an authentication challenge of host (proxy 1 for a 407).
// Result 0.
int32_t SRVR_StoreAuthChallenge(int32_t proxy, const char* host, const char* header);
// Opens a host file under export_path named after the server path (query and fragment cut, every
// '/' and '\' turned into '.'; an empty path gives "@default.html"), or null.
FILE* SRVR_OpenDiskCopy(const char* path, const char* mode);
// Writes the host file name of the export copy of path into out (size bytes). 1, or 0 when it
// does not fit.
int SRVR_DiskCopyName(const char* path, char* out, int32_t size);
// Copies the RAM file target to the export copy of path. 0, or -1 when the RAM file cannot be opened.
int32_t SRVR_ExportCopy(const char* target, const char* path);
// 1 for the extensions gif, jpg, jpeg, bmp, png, fnt and prj (without case): a missing file of
// such a name is only logged.
int SRVR_IsQuietMissingFile(const char* path);

// Set by the painters that read data files while they read them: downloads skip the cache.
void SRVR_SetCacheBypass(int32_t on);
int32_t SRVR_CacheBypass();
