// Stands in for: WinInet with MFC's internet classes (InternetOpen, InternetConnect, HttpOpenRequest, HttpSendRequest, HttpQueryInfo, InternetReadFile, the certificate error dialog).
//
// A thin layer over one reused libcurl easy handle (curl_easy_reset before each request keeps its
// live connections and its DNS cache). Only http and https are spoken, also on redirects. The
// caller decides the request head: the library adds no header of its own ("Accept", "Expect" and
// a default "Content-Type" are suppressed), the request target can be handed over verbatim, and
// the connection can be pinned to an address the caller resolved. No cookie jar is kept: cookies
// are the caller's header lines. Peer and host verification are always on; a host whose
// certificate the operator accepted is checked against that certificate's pinned public key
// instead of the system's certificate store, with its host name still verified. Engine thread
// only; nothing here is called from the window thread.
#pragma once

#include <cstdint>

// Methods (the numbers of the request record of the alternative request path).
#define PI_METHOD_POST 0
#define PI_METHOD_GET 1
#define PI_METHOD_HEAD 2
#define PI_METHOD_PUT 3
#define PI_METHOD_DELETE 5

// Results of PI_perform.
#define PI_OK 0
#define PI_ERR_TIMEOUT -1     // no progress within the receive or send time-out, or connect time-out
#define PI_ERR_CONNECT -2     // the host could not be resolved or reached
#define PI_ERR_CERT -3        // the peer's certificate was not accepted (or did not match its pin)
#define PI_ERR_WRITE -4       // the data callback took fewer bytes than it was given
#define PI_ERR_ABORTED -5     // the progress callback asked to stop
#define PI_ERR_PARTIAL -6     // the body ended before its Content-Length
#define PI_ERR_PROTOCOL -7    // a URL of another scheme, or one that could not be parsed
#define PI_ERR_OTHER -8       // any other failure (the library's text is in PI_Result::errorText)

#define PI_MAX_HEADERS 20
#define PI_ERROR_TEXT_SIZE 256

struct PI_Request {
    const char* url;        // absolute http:// or https:// URL
    const char* target;     // request target sent as it stands in place of the URL's path, or null
    const char* connectTo;  // "name:port:address:port": connect there for the URL's name and port, or null
    int32_t method;         // PI_METHOD_*
    const char* body;       // POST and PUT body, or null
    int32_t bodyLength;
    // Header lines "Name: value" (no CR LF), sent in this order; null ends. The library's own
    // lines (Host, User-Agent, Content-Length) are left out when a line of that name is given.
    const char* headers[PI_MAX_HEADERS];
    const char* userAgent;  // User-Agent when no header line gives one, or null for none
    const char* user;       // Basic credentials of the server, or null
    const char* password;
    const char* proxyUser;  // Basic credentials of the proxy, or null
    const char* proxyPassword;
    const char* pinnedKey;  // "sha256//<base64>" of an accepted certificate's public key, or null
    int32_t followRedirects; // the library follows redirects itself (at most 4, http and https only)
    int32_t httpVersion;    // 10 HTTP/1.0, 11 HTTP/1.1 (0: HTTP/1.1)
    int32_t closeAfter;     // a new connection, closed after this request (no kept one is used)
    int32_t reuseIdleSec;   // a kept connection idle longer than this is not reused (0: the library's)
    int32_t connectMs;      // 0: the library's default
    int32_t receiveMs;      // longest time without any progress once connected (0: none)
    // Called for every answer head line (with its CR LF), redirects' heads included.
    void (*onHeaderLine)(void* user, const char* line, int32_t length);
    // Called with each block of the body: the bytes accepted (fewer ends the transfer).
    int32_t (*onData)(void* user, const char* data, int32_t length);
    // Called often during the transfer (at least about once a second): non-zero stops it.
    int32_t (*onProgress)(void* user);
    void* userData;
};

struct PI_Result {
    int32_t code;          // PI_OK or PI_ERR_*
    int32_t status;        // HTTP status of the last answer, 0 when none came
    int32_t contentLength; // of the last answer, -1 when it had none
    int32_t libraryCode;   // the library's own result number
    char errorText[PI_ERROR_TEXT_SIZE];
};

// Performs one request on the shared handle. The result code (also in result->code).
int32_t PI_perform(const PI_Request* request, PI_Result* result);

// Scheme ("http" or "https", lower case), host name and port of an absolute URL. 1, or 0 when it
// cannot be parsed or uses another scheme.
int PI_splitUrl(const char* url, char* scheme, int32_t schemeSize, char* host, int32_t hostSize, int32_t* port);
// The host text of an absolute URL as it names it: "name", or "name:port" when the URL gives a
// port. 1, or 0 when it cannot be parsed, does not fit or uses another scheme.
int PI_urlHostText(const char* url, char* out, int32_t size);
// Resolves a reference (absolute, or relative as in RFC 3986) against an absolute base URL into
// out. 1, or 0 when it cannot be resolved, does not fit, or is not http or https.
int PI_resolveUrl(const char* base, const char* reference, char* out, int32_t size);
// Percent-encodes control characters, blanks and bytes above 0x7E of a URL into out (the rest is
// copied). Its length, or -1 when it does not fit.
int32_t PI_escapeControls(const char* url, char* out, int32_t size);

// Connects to the server of an https URL without verifying it and copies the PEM text of the leaf
// certificate it presents into pem. Its length, or 0 on failure.
int32_t PI_fetchPeerCertificate(const char* url, int32_t connectMs, char* pem, int32_t size);

// Tests: a CA file trusted in place of the system's store (null: the system's store again).
void PI_setTestCaFile(const char* path);
// Drops the shared handle with its connections.
void PI_reset();
