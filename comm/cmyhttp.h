// The alternative request path (CMyHttp_): one synchronous HTTP or https request on the engine
// thread, every received body block handed to the caller's write callback. It runs on the shared
// libcurl handle of platform/inet and sends the request the own client (comm/srvr.h) would send:
// the URL names the host as the page does while the connection goes to the address the program
// resolved, a path given by the record is escaped by the own client's request-line rules and sent
// unchanged, the header lines are the own client's (User-Agent, Host, Cookie, Authorization,
// "Connection: keep-alive" under keep_alive, Content-Type and Content-Length of a POST) followed by
// SOAPAction, the caller's extra lines, Referer and the cache lines, and the library adds none of
// its own. Cookies are the own client's store: the Cookie line is its text for the host and every
// Set-Cookie answer goes into it, so "Session-ID" reaches the own client too. The stored Basic
// credentials are sent only to their host, redirects are followed here (http and https only; a
// redirected start page becomes the page URL), 503 answers with a short Retry-After are waited
// out, and the operator is asked for credentials (401, 407) and about certificates the system does
// not trust. An accepted certificate is pinned by its public key for that host for the run.
//
// Of the cache modes of mfc_http_cache only the no-cache requests have a counterpart here (mode 0,
// a start page, a POST or https: "Cache-Control: no-cache" and "Pragma: no-cache"); modes 1 and 2
// send a plain request. No Accept-Encoding is sent and nothing is decoded; the gzip flag only
// reports Content-Encoding.
#pragma once

#include <cstdint>

#define CMYHTTP_URL_SIZE 2048
#define CMYHTTP_REFERER_SIZE 260

// Methods of the request record.
#define CMYHTTP_POST 0
#define CMYHTTP_GET 1
#define CMYHTTP_HEAD 2
#define CMYHTTP_PUT 3
#define CMYHTTP_DELETE 5

// Open flag of CMyHttp_sendRequest: the library does not follow redirects (this module does).
#define CMYHTTP_NO_AUTO_REDIRECT 1

// Results of CMyHttp_sendRequest besides an HTTP status.
#define CMYHTTP_ABORTED -1   // aborted, a body short of its length, a time-out or no connection
#define CMYHTTP_REFUSED -2   // the write callback took fewer bytes than it was given
#define CMYHTTP_STOPPED -3   // the stop request was raised
#define CMYHTTP_NO_STATUS -10

// The request record, filled by the caller.
struct CMyHttpRequest {
    const char* url;     // absolute URL, or null to build it from host, prefix and path
    const char* host;    // host text "name[:port]" (null: the request fails); the current server's
                         // address text or host key stands for the name the start URL gave
    const char* path;
    const char* prefix;  // the page's base path, null or empty for none
    const char* referer; // sent as "Referer: " when set
    void* userData;      // passed to the callbacks
    int32_t gzip;        // out: 1 when the answer's Content-Encoding was "gzip"
    int32_t status;      // out: the HTTP status; -1 after a failure
    int32_t retryAfter;  // out: seconds of a Retry-After header
    int32_t followRedirects; // bit 0 set: the library follows redirects; clear: this module does
    int32_t method;      // CMYHTTP_*
    const char* body;    // POST body text
    const char* soapAction;  // sent as "SOAPAction: " for POST when set
    const char* contentType; // sent as "Content-Type: " for POST when set
    void (*lengthCallback)(void* user, int32_t length); // the Content-Length value, when set
    int32_t (*writeCallback)(void* user, const char* block, int32_t length); // bytes accepted
    int32_t httpStatus;  // out: the last HTTP status received (kept after a failure), 0 when none
    int32_t bodyLength;  // bytes of body; 0: its text length
    // More head lines, each "Name: value\r\n", sent after SOAPAction (or null). When they hold a
    // Cache-Control line, the cache lines of this path are left out.
    const char* extraHeaders;
};

// The request object of one request, made on the stack by CMyHttp_request.
struct CMyHttp {
    CMyHttpRequest* record;
    char url[CMYHTTP_URL_SIZE];  // the URL being requested (changes on redirects)
    char host[256];              // host name of url
    char hostKey[272];           // "name:port" of url, the key of cookies and credentials
    int32_t https;
    int32_t status;
    int32_t retryAfter;
    int32_t gzip;
    int32_t contentLength;       // of the answer being read, -1 none
    int32_t bodyOpen;            // the answer being read is 200 or 206: its body goes to the callback
    int32_t refused;             // the callback took fewer bytes than it was given
    int32_t stopped;             // the stop request ended the read
    char hostText[256];          // the host as the URL names it ("name" or "name:port"): the Host line
    char target[CMYHTTP_URL_SIZE]; // request target sent unchanged, "" for the URL's own path
    char head[8192];             // the head of the answer being read (Set-Cookie lines are taken from it)
    int32_t headLength;
    char location[CMYHTTP_URL_SIZE]; // "Location: " of the last answer
    char realm[128];             // realm of the last authentication challenge
    char certificateError[256];  // the library's text of a failed verification
};

// One request: 1 when the status was 200 or 204, else 0.
int32_t CMyHttp_request(CMyHttpRequest* record);
// Sends the request of the object to url (open flags CMYHTTP_NO_AUTO_REDIRECT): the HTTP status,
// or one of the negative results above. A request target set in the object (target) replaces the
// URL's path on the first request; redirects use the path of their location.
int32_t CMyHttp_sendRequest(CMyHttp* request, const char* url, int32_t flags);
// Puts each ';'-separated "name=value" cookie of the text (leading blanks skipped) into the cookie
// store for the host of url only (the store serves as the library's jar). 0 when all were set, else -1.
int32_t CMyHttp_setCookies(const char* cookieText, const char* url);
// Copies a "Session-ID" cookie value into the current cookie text of its host (at most 127
// characters), so that the own client sends it too.
void CMyHttp_storeSessionCookie(const char* host, const char* value);
// Asks the operator for credentials for the server (proxy 0) or the proxy (1): 1 to send again with
// the new credentials, 0 to give up.
int32_t CMyHttp_askCredentials(int32_t proxy, CMyHttp* request);
// A warning box with the system text of an error number and the caption "Error %lu".
void CMyHttp_showSystemError(uint32_t error);
// Writes a text to the log ("%s\n") or as an error report ("Error: %s\n"), a trailing CR removed.
void CMyHttp_logText(const char* text, int32_t error);

// Window thread: aborts the current request (the read ends with -1 within about a second).
void CMyHttp_abortCurrent();
// The HD-log viewer's stop request: while raised, a running read ends with -3.
void CMyHttp_setStopRequest(int32_t on);
// The URL of the start page, kept while a start page loads: the referer of later requests.
const char* CMyHttp_referer();
// The public-key pin accepted for a host key, or null.
const char* CMyHttp_pinFor(const char* hostKey);

// Tests: forgets pins, the referer, the flags and the library handle.
void CMyHttp_testReset();
