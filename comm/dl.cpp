// File download into the RAM disk (ArbelLinkGetFile_Impl and its SRVR_ helpers).
#include "comm/dl.h"

#include <cstring>

#include "comm/cmyhttp.h"
#include "comm/sock.h"
#include "comm/srvr.h"
#include "comm/transport.h"
#include "engine/dialogs/dlg.h"
#include "engine/values/co.h"
#include "platform/os.h"
#include "platform/sockets.h"
#include "runtime/cfg_keys.h"
#include "runtime/cp.h"
#include "runtime/err.h"
#include "runtime/fs.h"
#include "runtime/lf.h"
#include "runtime/log.h"
#include "runtime/ramdisk.h"
#include "runtime/str.h"
#include "shell/win.h"

namespace {

// Body blocks of the own client.
constexpr int32_t kBlockSize = 2047;
// A body that has not ended this long after it began is given up.
constexpr uint32_t kBodyLimitMs = 60000;
// Head reads while nothing usable came.
constexpr int32_t kHeadTries = 12;
// The own client's 503 answers of one download: the fourth ends it.
constexpr int32_t kMax503 = 4;

// One static buffer serves each call, and the path is read again after the transport returns, for
// the error text and the export copy. A second download started inside the first would overwrite
// it.
char s_path[DL_PATH_SIZE];
// The RAM-disk name of the running download. RamSink points into this buffer, so it has to stay
// unchanged until the target is closed.
char s_target[DL_TARGET_SIZE];
// The GET head goes out of it, then the answer head and every body block come into it.
char s_head[DL_HEAD_SIZE + 1];
// Either this switch or the caller's bypass argument is enough to skip the cache lookup; it stays
// set across downloads until changed.
int32_t s_cacheBypass = 0;

// Only the low byte counts as the level: a setting of 0x102 acts as level 2.
int debugLevel()
{
    return g_cfg.debug_level & 0xFF;
}

// The RAM-disk target of a download.
struct RamSink {
    // Not owned; ramEmpty opens the file again by this name.
    const char* name;
    int32_t handle; // low handle 16-31, -1 while not open
    int32_t written;
};

// Opens the target once; a repeated call while it is open just returns 1 and leaves the download
// count alone. The socket transport calls this only after a 200 or 206, the libcurl one before it
// sends.
int32_t ramOpen(void* context)
{
    RamSink* s = static_cast<RamSink*>(context);
    if (s->handle >= 0)
        return 1;
    int h = RA_open(s->name, "w");
    // A handle outside the RAM-disk range is given back at once and never stored, so the handle
    // stays -1 and the final close in ArbelLinkGetFile_Impl has nothing to do.
    if (h < FS_RAM_FIRST || h >= FS_LOW_COUNT) {
        if (h >= 0)
            RA_close(h);
        ERR_printf(0, "Failed to open temp file in write mode;\n %s\n", s->name);
        return 0;
    }
    s->handle = h;
    FS_setDownloadCount(0);
    return 1;
}

// Returns the bytes taken. A failed write comes back as 0 rather than a negative number, so
// callers need a single test: fewer bytes than offered means the target is full or unusable.
int32_t ramWrite(void* context, const char* data, int32_t length)
{
    RamSink* s = static_cast<RamSink*>(context);
    if (s->handle < 0 || length <= 0)
        return 0;
    FS_RamFileSink sink{s->handle};
    int32_t n = FS_writeToRamFile(&sink, data, length);
    if (n > 0)
        s->written += n;
    return n < 0 ? 0 : n;
}

// Drops what was written by closing the file and opening it again with "w". The target stays open
// afterwards, because ArbelLinkGetFile_Impl does the final close; if the second open gives a
// negative handle, later writes return 0 and that close is skipped.
void ramEmpty(void* context)
{
    RamSink* s = static_cast<RamSink*>(context);
    if (s->handle < 0)
        return;
    RA_close(s->handle);
    s->handle = RA_open(s->name, "w");
    s->written = 0;
}

// The first line of an answer head (up to its line break) into out.
void firstLine(const char* head, char* out, int32_t size)
{
    int32_t n = 0;
    while (head[n] && head[n] != '\r' && head[n] != '\n' && n < size - 1)
        ++n;
    std::memcpy(out, head, static_cast<size_t>(n));
    out[n] = '\0';
}

// No answer from the host: an error report, only logged for the quiet extensions.
void reportNoConnection(const char* host, const char* path)
{
    if (SRVR_IsQuietMissingFile(path))
        LOG_printStr(0, "Connection to the host failed !\n %s\n", host);
    else
        ERR_printf(0, "Connection to the host failed !\n %s\n", host);
}

// Waits the seconds of a Retry-After through the platform clock; ends early when the network is
// aborted (the engine stops). 1 when waited out.
int pause503(int32_t seconds)
{
    // Steps of 100 ms keep an abort from waiting out the whole pause: 3 seconds are 30 steps, with
    // the abort flag read before each.
    for (int32_t step = 0; step < seconds * 10; ++step) {
        if (PS_aborted())
            return 0;
        POS_sleep(100);
    }
    return 1;
}

// Waits longer the more head reads have failed. Over the 12 tries this is nothing for 0 to 2, 10
// ms each for 3 to 5, 100 ms each for 6 to 8 and 1 s each for 9 to 11, about 3.3 s in all.
void sleepBeforeTry(int32_t n)
{
    if (n >= 9)
        POS_sleep(1000);
    else if (n >= 6)
        POS_sleep(100);
    else if (n >= 3)
        POS_sleep(10);
}

// Opens the download connection; reused is set when it is the kept one carrying on.
int32_t openSlot(const char* host, int* reused)
{
    // Has to be read before the open, since only a comparison with the earlier kept slot tells
    // whether the open carried on with it. Slot 0 means no connection.
    int32_t kept = SRVR_KeptConnection();
    int32_t slot = SRVR_OpenSocket(host);
    *reused = slot && kept && slot == kept;
    if (!slot) {
        std::printf("SRVR_OpenSocket(\"%s\") failed !\n", host);
        std::fflush(stdout);
    }
    return slot;
}

// Passes a body block from CMyHttp_ to the sink. The return value must be the count taken, because
// a smaller one than offered ends the request as refused. Only accepted bytes are counted here,
// while the socket transport counts received ones.
int32_t curlWrite(void* user, const char* block, int32_t length)
{
    TR_Download* d = static_cast<TR_Download*>(user);
    int32_t n = d->sink->write(d->sink->context, block, length);
    if (n > 0)
        d->bodyBytes += n;
    return n;
}

} // namespace

// ============================================================================================

int32_t SRVR_DownloadBySocket(TR_Download* d)
{
    // Gives 0 for a body that was read, the positive status for 401, 407 and redirects with a
    // Location, and the negated status for other answers (404 gives -404). Otherwise -1 means the
    // target did not open, -2 no connection or answer, -3 the request was not sent, -5 the body
    // was short. A slot still held is released before every return.
    HttpResponse* r = d->response;
    int reused = 0;
    int32_t slot = openSlot(d->host, &reused);
    if (!slot) {
        ERR_printf(0, "Connection to the host failed !\n %s\n", d->host);
        return -2;
    }
    int32_t reconnects = 0; // one new connection for a failed send or a kept connection found closed
    int32_t answers503 = 0;
    for (;;) {
        // a. The request.
        if (SRVR_WriteGetHeader(0, d->prefix, s_head, slot, "GET", d->path, nullptr, sizeof s_head) <= 0) {
            SRVR_ReleaseConnection(slot, 1);
            // The counter is shared with the closed-connection case below, so both causes together
            // get one new connection. A second failed send falls through to the report and -3.
            if (reconnects++ == 0) {
                slot = openSlot(d->host, &reused);
                if (!slot) {
                    ERR_printf(0, "Connection to the host failed !\n %s\n", d->host);
                    return -2;
                }
                continue;
            }
            char masked[DL_PATH_SIZE];
            SRVR_MaskForLog(d->path, masked, sizeof masked);
            ERR_printf(0, "ArbelLinkGetFile_Impl: SRVR_WriteGetHeader() Failed !\n %s\n", masked);
            return -3;
        }

        // b. The answer head.
        int32_t status = 0;
        char* body = nullptr;
        int32_t bodyBytes = 0;
        int closedBeforeHead = 0;
        for (int32_t n = 0; n < kHeadTries; ++n) {
            sleepBeforeTry(n);
            // The buffer still holds the request just sent; emptying it keeps that text from being
            // taken for an answer line when nothing is read.
            s_head[0] = '\0';
            // Cleared so that the time-out test below sees the error of this read and not one left
            // by an earlier call.
            SOCK_setLastError(0);
            int32_t got = SRVR_ReadHeader(slot, s_head, sizeof s_head, &body, &bodyBytes, &status);
            if (status > 0)
                break;
            HttpConnection* c = SRVR_Connection(slot);
            // A time-out is not retried (a silent server costs one receive time-out); a closed
            // connection or a head that did not complete gives nothing more either.
            if (!c || PS_aborted() || SOCK_lastError() == SOCK_ERROR_TIMEOUT || got > 0)
                break;
            if (c->peerClosed) {
                closedBeforeHead = 1;
                break;
            }
        }
        if (status <= 0) {
            SRVR_ReleaseConnection(slot, 1);
            // A connection opened fresh for this request is not tried again when it closes without
            // a head; only a kept one can have gone stale between two requests.
            if (closedBeforeHead && reused && reconnects++ == 0) {
                // The server had closed the kept connection: once more on a new one.
                slot = openSlot(d->host, &reused);
                if (slot)
                    continue;
            }
            reportNoConnection(d->host, d->path);
            return -2;
        }

        // c. - g. The status.
        if (debugLevel() >= 2) {
            char line[256];
            firstLine(s_head, line, sizeof line);
            LOG_printStr(0, " %s\n", line);
        }
        if (status == 401 || status == 407) {
            SRVR_StoreAuthChallenge(status == 407, SRVR_HostName()[0] ? SRVR_HostName() : d->host, r->authenticate);
            SRVR_ReleaseConnection(slot, 0);
            return status;
        }
        // The order of the tests matters: an answer is counted only when its Retry-After is 1 to
        // 4. Counts 1, 2 and 3 wait and ask again, at most 12 s together; the fourth fails the
        // comparison with kMax503 and ends below as -503.
        if (status == 503 && r->retryAfter >= 1 && r->retryAfter <= 4 && ++answers503 < kMax503) {
            SRVR_ReleaseConnection(slot, 0);
            if (!pause503(r->retryAfter)) {
                firstLine(s_head, d->statusText, sizeof d->statusText);
                return -503;
            }
            slot = openSlot(d->host, &reused);
            if (!slot) {
                ERR_printf(0, "Connection to the host failed !\n %s\n", d->host);
                return -2;
            }
            continue;
        }
        // Without a Location there is nowhere to go, so such an answer drops to the next test: a
        // bare 302 returns -302 with its status line in statusText.
        if ((status == 301 || status == 302 || status == 305 || status == 307) && r->location) {
            char line[256];
            firstLine(s_head, line, sizeof line);
            LOG_printStr(0, " %s\n", line);
            SRVR_ReleaseConnection(slot, 0);
            return status;
        }
        if (status != 200 && status != 206) {
            // Any other status, a 503 with a long (or no) Retry-After and the fourth 503 included.
            firstLine(s_head, d->statusText, sizeof d->statusText);
            SRVR_ReleaseConnection(slot, 0);
            return -status;
        }

        // 8. The body.
        if (!d->sink->open(d->sink->context)) {
            SRVR_ReleaseConnection(slot, 1);
            return -1;
        }
        int32_t result = 0;
        int32_t count = 0;
        int full = 0; // the target could not take a block
        if (bodyBytes > 0) {
            // Body bytes that arrived together with the head go to the sink first, before the next
            // SRVR_ReadBody reuses s_head.
            int32_t n = d->sink->write(d->sink->context, body, bodyBytes);
            count += bodyBytes;
            if (n < bodyBytes)
                full = 1;
        }
        // The time limit covers the body alone, not the connect, the head reads or the 503 pauses.
        // It is tested between reads, so a read already waiting can run past it.
        const uint32_t start = POS_ticks();
        HttpConnection* c = SRVR_Connection(slot);
        // Chunked transfer takes precedence over a Content-Length, as HTTP requires, since the
        // length would not describe the chunk framing.
        const int withLength = c && c->hasLength && !c->chunked;
        const int32_t length = withLength ? c->contentLength : 0;
        if (withLength) {
            while (!full && count < length) {
                // The start value makes an expired time limit take the same path as a failed read.
                int32_t n = -1;
                if (POS_ticks() - start < kBodyLimitMs) {
                    // Never asks for more than the rest of this body. With a length of 5000 and
                    // 400 bytes already there, full reads ask for 2047, 2047 and then 506.
                    int32_t want = length - count < kBlockSize ? length - count : kBlockSize;
                    n = SRVR_ReadBody(slot, s_head, want);
                }
                if (n <= 0) {
                    // A peer close, a time-out or the time limit before the length: incomplete.
                    char text[256];
                    char line[64];
                    STR_copyMax("SRVR: GET File failed!\n Content-Length not reached\n", sizeof text, text);
                    LOG_formatInt(line, sizeof line, " - Nr. of bytes read: %d\n", count);
                    STR_appendMax(text, line, sizeof text);
                    LOG_formatInt(line, sizeof line, " - Content-Length   : %d\n", length);
                    STR_appendMax(text, line, sizeof text);
                    ERR_printf(0, "%s", text);
                    result = -5;
                    break;
                }
                count += n;
                if (d->sink->write(d->sink->context, s_head, n) < n)
                    full = 1;
            }
        } else {
            while (!full) {
                // The slot is looked up again each round, and a missing connection ends the loop.
                // With no length to compare against, the end of reading leaves the result at 0.
                c = SRVR_Connection(slot);
                if (!c || (c->chunked && SRVR_IsBodyComplete(slot)) || POS_ticks() - start >= kBodyLimitMs)
                    break;
                int32_t n = SRVR_ReadBody(slot, s_head, kBlockSize);
                if (n <= 0)
                    break;
                count += n;
                if (d->sink->write(d->sink->context, s_head, n) < n)
                    full = 1;
            }
        }
        if (full && d->sink->empty)
            d->sink->empty(d->sink->context); // what the RAM disk could not hold is not kept half
        d->bodyBytes = count;
        if (debugLevel() >= 2) {
            if (withLength)
                LOG_printInt(0, " Content-Length: %u\n", length);
            LOG_printInt(0, " Content read  : %d\n", count);
        }
        // After a short body or a refused block, unread bytes may remain on the connection, so it
        // is released with the other flag than after a body read normally.
        SRVR_ReleaseConnection(slot, result == 0 && !full ? 0 : 1);
        return result;
    }
}

// Returns only 0 or -1. The sink is opened first because body blocks arrive through curlWrite
// while CMyHttp_request is still running. followRedirects stays 0, which leaves redirects to
// CMyHttp_.
int32_t SRVR_DownloadByCurl(TR_Download* d)
{
    if (!d->sink->open(d->sink->context))
        return -1;
    CMyHttpRequest q{};
    q.host = d->host;
    q.path = d->path;
    q.prefix = d->prefix;
    q.referer = d->referer;
    q.method = CMYHTTP_GET;
    q.userData = d;
    q.writeCallback = curlWrite;
    d->bodyBytes = 0;
    int32_t ok = CMyHttp_request(&q);
    HttpResponse* r = d->response;
    // After a failure status is -1, while httpStatus keeps the last status the server really sent,
    // or 0 if none came.
    r->status = ok ? q.status : q.httpStatus;
    r->retryAfter = q.retryAfter;
    r->gzipEncoded = q.gzip;
    if (!ok) {
        // With no answer at all statusText stays empty, and ArbelLinkGetFile_Impl then prints no
        // status line.
        if (q.httpStatus > 0) {
            char line[64];
            LOG_formatInt(line, sizeof line, "HTTP status %d", q.httpStatus);
            STR_copyMax(line, sizeof d->statusText, d->statusText);
        }
        return -1;
    }
    if (d->bodyBytes == 0) {
        char masked[DL_PATH_SIZE];
        SRVR_MaskForLog(d->path, masked, sizeof masked);
        LOG_printStr(0, "Empty body for: %s\n", masked);
    }
    return 0;
}

// Returns 0 when the target can be read from the RAM disk, whether it was there already, was
// downloaded or was replaced by a built-in page. Arguments it refuses give -1; otherwise the
// transport's own result is passed on.
int32_t ArbelLinkGetFile_Impl(const char* target, const char* host, const char* prefix, const char* path,
                              int32_t bypass)
{
    // 1. A RAM-disk name already.
    if (path && STR_startsWith("RA://", path))
        return 0;
    // 2. The shared answer record, the path and the target.
    HttpResponse* response = SRVR_SharedResponse();
    std::memset(response, 0, sizeof *response);
    if (!path || std::strlen(path) >= sizeof s_path) {
        ERR_printf(0, "Download path too long, not requested\n", nullptr);
        return -1;
    }
    // Fits because the length test above also rejects a path exactly as long as the buffer, which
    // would leave no room for the terminator.
    std::strcpy(s_path, path);
    STR_copyMax(target ? target : s_path, sizeof s_target, s_target);
    if (!s_target[0])
        return -1;
    const char* server = host && *host ? host : SRVR_ServerAddressText();

    // 3. A host file target (a drive letter) has no counterpart here: refused on both transports.
    if (LF_hasDriveLetter(s_target)) {
        ERR_printf(0, "Saving file to the HD is not supported!\n %s\n", s_target);
        return -1;
    }

    // 4. The cache.
    if (g_cfg.teq_cache && !bypass && !s_cacheBypass && RA_isInitialised()) {
        // Opened and closed again just to learn whether the file exists; its age and content play
        // no part in a hit.
        int i = RA_fileOpenRead(s_target);
        if (i >= 0) {
            RA_fileClose(i);
            if (debugLevel() >= 2)
                LOG_printStr(0, " File in cache: %s\n", s_target);
            return 0;
        }
    }

    // 5. - 8. The download over the transport that mfc_http_en selects.
    RamSink ram{s_target, -1, 0};
    // Holds the address of the local ram, so the transport may use the sink only while its
    // download call runs.
    TR_Sink sink{ramOpen, ramWrite, ramEmpty, &ram};
    TR_Download download{};
    download.host = server;
    download.prefix = prefix;
    download.path = s_path;
    download.referer = CMyHttp_referer();
    download.sink = &sink;
    download.response = response;
    const TR_Transport* transport = TR_forDownloads();
    int32_t result = transport->download(&download);
    // The transports leave the target open, and closing it here lets one place decide by the
    // result whether the file is kept.
    if (ram.handle >= 0) {
        if (result == 0)
            RA_close(ram.handle);
        else
            RA_closeDiscard(ram.handle); // a partial copy is never kept
        ram.handle = -1;
    }

    // 9. The end.
    if (result != 0) {
        // Runs after the partial file was discarded, because the built-in page goes under the same
        // name. When one is written, the failure becomes a success and nothing is reported.
        if (DLG_writeBuiltinPage(s_target))
            return 0;
        if (download.statusText[0]) {
            // The 8 extra bytes cover the separators: one blank, three characters of ",  ", the
            // line break and the terminator.
            char text[TR_STATUS_TEXT_SIZE + DL_PATH_SIZE + 8];
            STR_copyMax(" ", sizeof text, text);
            STR_appendMax(text, download.statusText, sizeof text);
            STR_appendMax(text, ",  ", sizeof text);
            char masked[DL_PATH_SIZE];
            SRVR_MaskForLog(s_path, masked, sizeof masked); // a query may carry a password
            STR_appendMax(text, masked, sizeof text);
            STR_appendMax(text, "\n", sizeof text);
            if (SRVR_IsQuietMissingFile(s_path))
                LOG_printStr(0, "%s", text);
            else
                ERR_printf(0, "%s", text);
        }
        return result;
    }
    // The target is closed by now, so it can be opened for reading. The result is ignored: a
    // failed disk copy does not fail the download.
    if (g_cfg.export_en)
        SRVR_ExportCopy(s_target, s_path);
    return 0;
}

// Fills the CV_AUTH values from a 401 or 407 answer: the user name already known, an empty
// password, and the realm if the header names one. A null header leaves the realm empty.
int32_t SRVR_StoreAuthChallenge(int32_t proxy, const char* host, const char* header)
{
    CO_writeValue("CV_AUTH.user", WIN_basicAuthUser(proxy));
    CO_writeValue("CV_AUTH.pass", "");
    CO_writeValue("CV_AUTH.realm", "");
    CO_writeValue("CV_AUTH.isProxy", proxy ? "1" : "0");
    CO_writeValue("CV_AUTH.hostname", host ? host : "");
    if (!header)
        return 0;
    // The header line up to its CR.
    char line[1024];
    int32_t n = 0;
    while (header[n] && header[n] != '\r' && header[n] != '\n' && n < static_cast<int32_t>(sizeof line) - 1) {
        line[n] = header[n];
        ++n;
    }
    line[n] = '\0';
    // A header line beginning with "Proxy-" marks a proxy challenge even when the caller passed 0,
    // so header has to point at the start of the line, not at its value.
    CO_writeValue("CV_AUTH.isProxy", proxy || STR_startsWith("Proxy-", line) ? "1" : "0");
    // Takes the text after name up to the next quote. From Basic realm="Files", encoding="UTF-8"
    // the name realm= gives Files. Without quotes the value runs to the end of the line; longer
    // values are cut to size.
    auto quoted = [&line](const char* name, char* out, int32_t size) {
        out[0] = '\0';
        const char* p = TXT_findNoCase(line, name);
        if (!p)
            return 0;
        p += std::strlen(name);
        if (*p == '"')
            ++p;
        int32_t i = 0;
        while (p[i] && p[i] != '"' && i < size - 1) {
            out[i] = p[i];
            ++i;
        }
        out[i] = '\0';
        return 1;
    };
    char value[256];
    if (quoted("realm=", value, sizeof value)) {
        char utf8[256];
        CP_toUtf8(utf8, value);
        CO_writeValue("CV_AUTH.realm", utf8);
    }
    if (quoted("encoding=", value, sizeof value))
        CO_writeValue("CV_AUTH.encoding", value);
    return 0;
}

// Builds the disk name of an exported file. Separators in the path become dots, so no subfolders
// are needed: folder "C:\copy\" and path "/img/a.gif?x=1" give "C:/copy/.img.a.gif". Nothing is
// put between folder and name, so the configured folder has to end with its own slash.
int SRVR_DiskCopyName(const char* path, char* out, int32_t size)
{
    if (!out || size <= 0)
        return 0;
    out[0] = '\0';
    char folder[sizeof g_cfg.export_path];
    STR_copyMax(g_cfg.export_path, sizeof folder, folder);
    for (char* p = folder; *p; ++p)
        if (*p == '\\')
            *p = '/';
    if (!STR_appendMax(out, folder, size))
        return 0;
    int32_t n = static_cast<int32_t>(std::strlen(out));
    const char* p = path ? path : "";
    if (!*p)
        return STR_appendMax(out, "@default.html", size) ? 1 : 0;
    for (; *p && *p != '?' && *p != '#'; ++p) {
        // Keeps one byte for the terminator. A name that does not fit gives an empty string and 0,
        // not a shortened name that could match another file.
        if (n + 1 >= size) {
            out[0] = '\0';
            return 0;
        }
        out[n++] = (*p == '/' || *p == '\\') ? '.' : *p;
    }
    out[n] = '\0';
    return 1;
}

// The caller owns the stream and closes it. Null comes back for a null mode, for a name that does
// not fit, or when the open fails.
FILE* SRVR_OpenDiskCopy(const char* path, const char* mode)
{
    char name[512];
    if (!mode || !SRVR_DiskCopyName(path, name, sizeof name))
        return nullptr;
    return LF_fopenUtf8(name, mode);
}

// The RAM file is opened first, so a missing target returns -1 without leaving an empty file on
// disk. When the disk file cannot be opened, nothing is copied and the result is still 0.
int32_t SRVR_ExportCopy(const char* target, const char* path)
{
    int i = RA_fileOpenRead(target);
    if (i < 0)
        return -1;
    FILE* copy = SRVR_OpenDiskCopy(path, "wb");
    if (copy) {
        char block[2048];
        int32_t n;
        while ((n = RA_fileRead(i, block, sizeof block)) > 0)
            std::fwrite(block, 1, static_cast<size_t>(n), copy);
        std::fclose(copy);
    }
    RA_fileClose(i);
    return 0;
}

// Judges by the extension of the last path segment, ignoring case and anything after ? or #.
// "/v1.2/logo.PNG?x=a.b" is quiet; "/v1.png/page" is not, because a separator clears the dot found
// before it.
int SRVR_IsQuietMissingFile(const char* path)
{
    static const char* const kQuiet[] = {"gif", "jpg", "jpeg", "bmp", "png", "fnt", "prj"};
    if (!path)
        return 0;
    size_t end = std::strcspn(path, "?#");
    const char* dot = nullptr;
    for (size_t i = 0; i < end; ++i) {
        if (path[i] == '.')
            dot = path + i;
        else if (path[i] == '/' || path[i] == '\\')
            dot = nullptr;
    }
    if (!dot)
        return 0;
    char extension[8];
    size_t n = static_cast<size_t>(path + end - dot - 1);
    // An extension of 8 or more characters cannot match the list, whose longest entry has 4, so it
    // is turned away before the copy into the small buffer.
    if (n == 0 || n >= sizeof extension)
        return 0;
    std::memcpy(extension, dot + 1, n);
    extension[n] = '\0';
    for (const char* q : kQuiet)
        if (STR_equalsFn(extension, q, STR_charEqualNoCase))
            return 1;
    return 0;
}

void SRVR_SetCacheBypass(int32_t on)
{
    s_cacheBypass = on ? 1 : 0;
}

int32_t SRVR_CacheBypass()
{
    return s_cacheBypass;
}
