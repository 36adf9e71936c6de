// The two HTTP transports behind one small interface (TR_): the own client on sockets and the
// alternative request path on libcurl. Each offers four operations: download to a sink, relay
// request, stream open and post a file. The configuration key mfc_http_en chooses per call site:
// bit 0 downloads, bit 1 relay and value requests, both bits the body streams. Engine thread only.
#pragma once

#include <cstdint>

struct HttpResponse;

// Where a download's body goes. open is called once before the first body byte (also for an empty
// body); write takes a block and returns the bytes it took; empty discards what was written so far
// (the target stays open and empty).
struct TR_Sink {
    int32_t (*open)(void* context);  // 1 ready, 0 the target cannot be opened
    int32_t (*write)(void* context, const char* data, int32_t length);
    void (*empty)(void* context);
    void* context;
};

#define TR_STATUS_TEXT_SIZE 128

// One download: a GET of prefix + path from host into the sink.
struct TR_Download {
    const char* host;   // "name[:port]"
    const char* prefix; // the path prefix (the page's base path), null or empty for none
    const char* path;
    const char* referer; // sent as "Referer: " by the alternative path when set
    TR_Sink* sink;
    HttpResponse* response; // receives status, retryAfter and the gzip flag
    char statusText[TR_STATUS_TEXT_SIZE]; // out: the first answer line of a failure status
    int32_t bodyBytes;  // out: body bytes written to the sink
};

struct TR_Transport {
    const char* name;
    // 0 done; a positive status the caller handles (401, 407, 301, 302, 305, 307); negative on
    // failure (-1 target, -2 no connection or no answer, -3 request not sent, -5 body incomplete,
    // minus the status for other answers).
    int32_t (*download)(TR_Download* download);
    // One relay CGI request (command code, name, answer buffer): 1 done, 0 failed.
    int32_t (*relay)(uint32_t address, int32_t command, const char* name, char* buffer, int32_t size);
    // Opens an HTTP body stream: a stream handle, -1 on failure.
    int32_t (*streamOpen)(const char* host, const char* path, const char* prefix, HttpResponse* response);
    // Posts a local file: the HTTP status, or negative on failure.
    int32_t (*postFile)(const char* host, const char* path, const char* fileName, const char* contentType);
};

// The own client on sockets and the alternative request path.
const TR_Transport* TR_sockets();
const TR_Transport* TR_curl();
// The transport mfc_http_en selects for downloads (bit 0), relay requests (bit 1) and body streams
// (both bits).
const TR_Transport* TR_forDownloads();
const TR_Transport* TR_forRelay();
const TR_Transport* TR_forStreams();
