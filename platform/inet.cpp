// Stands in for: WinInet with MFC's internet classes, on libcurl's easy interface.
#include "platform/inet.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

// Runs HTTP and HTTPS requests over one shared libcurl easy handle, takes URLs apart with curl's
// URL parser, and reads a server's certificate over a separate short-lived handle. PI_perform
// clears the shared handle's options, sets them from the request and blocks while curl calls
// onHeader, onWrite and onProgress; these reach the caller's callbacks through a Transfer on its
// stack. The curl result is then mapped to a PI_* code. Open connections survive between requests
// until PI_reset. The shared handle and the CA path have no lock, so calls that use them must not
// overlap.
CURL* s_handle = nullptr;
// Stays 1 after PI_reset, so curl_global_init is called once per process.
int s_globalDone = 0;
char s_caFile[512] = "";

// The steady clock ignores changes of the wall clock, which would otherwise trigger or hide a
// stall.
int64_t nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Cuts the text to fit and always terminates it; null text gives an empty string. With size 4,
// "https" becomes "htt".
void copyText(const char* text, char* out, int32_t size)
{
    if (!out || size <= 0)
        return;
    size_t n = text ? std::strlen(text) : 0;
    if (n >= static_cast<size_t>(size))
        n = static_cast<size_t>(size) - 1;
    if (n)
        std::memcpy(out, text, n);
    out[n] = '\0';
}

// Guards text that goes into the request head, where a CR or LF would end the line early and start
// another. A space passes.
int hasControlOrTab(const char* text)
{
    // Read as unsigned, so bytes from 0x80 up are not taken for negative values below 0x20.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
        if (*p < 0x20 || *p == 0x7F)
            return 1;
    return 0;
}

char lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Either text may be shorter than n as long as the other is not: its terminator differs from the
// other's character and ends the loop.
int equalNoCase(const char* a, const char* b, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (lower(a[i]) != lower(b[i]))
            return 0;
    return 1;
}

// A header line of that name among the caller's lines.
int hasHeader(const PI_Request* request, const char* name)
{
    const size_t n = std::strlen(name);
    // The list ends at the first null entry or at PI_MAX_HEADERS. The colon must follow the name
    // directly, so "Accept" does not match "Accept-Language: de".
    for (int i = 0; i < PI_MAX_HEADERS && request->headers[i]; ++i)
        if (equalNoCase(request->headers[i], name, n) && request->headers[i][n] == ':')
            return 1;
    return 0;
}

// Creates the shared handle on first use and again after PI_reset. The result can be null when
// curl cannot create one.
CURL* handle()
{
    if (!s_globalDone) {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        s_globalDone = 1;
    }
    if (!s_handle)
        s_handle = curl_easy_init();
    return s_handle;
}

// What one transfer's callbacks share.
struct Transfer {
    const PI_Request* request;
    int64_t start;
    // When lastTotal last changed; also moved forward while the connection is still being made.
    int64_t lastChange;
    curl_off_t lastTotal;
    // Tells a stall from a caller's abort, since curl reports both as CURLE_ABORTED_BY_CALLBACK.
    int timedOut;
};

// The line is not NUL-terminated, so its length goes along. The full count is returned in each
// case, so a header callback cannot stop the transfer.
size_t onHeader(char* data, size_t size, size_t count, void* user)
{
    Transfer* t = static_cast<Transfer*>(user);
    size_t n = size * count;
    if (t->request->onHeaderLine)
        t->request->onHeaderLine(t->request->userData, data, static_cast<int32_t>(n));
    return n;
}

// Curl fails the transfer with CURLE_WRITE_ERROR when the returned count differs from the chunk:
// taking 400 of 1000 bytes ends in PI_ERR_WRITE. A negative answer becomes 0, which has the same
// effect.
size_t onWrite(char* data, size_t size, size_t count, void* user)
{
    Transfer* t = static_cast<Transfer*>(user);
    size_t n = size * count;
    // Without a data callback the body is read and dropped.
    if (!t->request->onData)
        return n;
    int32_t taken = t->request->onData(t->request->userData, data, static_cast<int32_t>(n));
    return taken < 0 ? 0 : static_cast<size_t>(taken);
}

// Curl calls this often during a transfer and about once a second when idle, so a stall may be
// noticed up to about a second late. A nonzero return aborts the transfer.
int onProgress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow)
{
    Transfer* t = static_cast<Transfer*>(user);
    if (t->request->onProgress && t->request->onProgress(t->request->userData))
        return 1;
    const int64_t now = nowMs();
    const curl_off_t total = dlnow + ulnow;
    // Bytes in either direction count as progress, so a slow upload is not taken for a stall.
    if (total != t->lastTotal) {
        t->lastTotal = total;
        t->lastChange = now;
        return 0;
    }
    if (t->request->receiveMs <= 0)
        return 0;
    // The stall clock runs once the connection stands (a new one has a connect time, a reused one
    // a pre-transfer time); before that the connect time-out applies.
    curl_off_t connected = 0, pretransfer = 0;
    curl_easy_getinfo(s_handle, CURLINFO_CONNECT_TIME_T, &connected);
    curl_easy_getinfo(s_handle, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
    if (connected <= 0 && pretransfer <= 0) {
        t->lastChange = now;
        return 0;
    }
    // With receiveMs 30000 and the last change at 10000, the call at 40000 goes on and one at
    // 40001 gives up.
    if (now - t->lastChange > t->request->receiveMs) {
        t->timedOut = 1;
        return 1;
    }
    return 0;
}

int32_t mapCode(CURLcode code, const Transfer& t)
{
    switch (code) {
    case CURLE_OK:
        return PI_OK;
    // PI_perform sets only a connect limit in curl; stalls while receiving arrive as
    // CURLE_ABORTED_BY_CALLBACK instead.
    case CURLE_OPERATION_TIMEDOUT:
        return PI_ERR_TIMEOUT;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
        return PI_ERR_CONNECT;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
        return PI_ERR_CERT;
    case CURLE_WRITE_ERROR:
        return PI_ERR_WRITE;
    case CURLE_ABORTED_BY_CALLBACK:
        return t.timedOut ? PI_ERR_TIMEOUT : PI_ERR_ABORTED;
    case CURLE_PARTIAL_FILE:
        return PI_ERR_PARTIAL;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return PI_ERR_PROTOCOL;
    default:
        return PI_ERR_OTHER;
    }
}

} // namespace

int32_t PI_perform(const PI_Request* request, PI_Result* result)
{
    // Lets the rest of the function fill in a result even when the caller passes null.
    PI_Result local{};
    PI_Result* r = result ? result : &local;
    std::memset(r, 0, sizeof *r);
    r->contentLength = -1;
    CURL* h = handle();
    if (!h || !request || !request->url) {
        r->code = PI_ERR_OTHER;
        copyText("no request", r->errorText, sizeof r->errorText);
        return r->code;
    }
    // Clears the options but keeps open connections, so credentials, pins and header lists of the
    // previous request do not carry over while its connection can still be reused.
    curl_easy_reset(h);
    char errorBuffer[CURL_ERROR_SIZE] = "";
    // This buffer lives on the stack while the handle outlives the call, so it is detached again
    // before the return.
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(h, CURLOPT_URL, request->url);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // Replaces the path in the request line, and curl is told not to squeeze out "/../" parts. A
    // target with control characters is skipped and the URL's own path is used.
    if (request->target && *request->target && !hasControlOrTab(request->target)) {
        curl_easy_setopt(h, CURLOPT_REQUEST_TARGET, request->target);
        curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
    }
    curl_slist* connectTo = nullptr;
    if (request->connectTo && *request->connectTo && !hasControlOrTab(request->connectTo)) {
        // Makes curl connect to another host or port while the Host header and the TLS name still
        // come from the URL.
        connectTo = curl_slist_append(connectTo, request->connectTo);
        curl_easy_setopt(h, CURLOPT_CONNECT_TO, connectTo);
    }
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION,
                     request->httpVersion == 10 ? static_cast<long>(CURL_HTTP_VERSION_1_0)
                                                : static_cast<long>(CURL_HTTP_VERSION_1_1));
    // The first option avoids an already open connection, the second closes this one after use.
    if (request->closeAfter) {
        curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    }
    if (request->reuseIdleSec > 0)
        curl_easy_setopt(h, CURLOPT_MAXAGE_CONN, static_cast<long>(request->reuseIdleSec));
    if (request->userAgent && !hasHeader(request, "User-Agent"))
        curl_easy_setopt(h, CURLOPT_USERAGENT, request->userAgent);

    // A missing body or a negative length becomes 0; curl would take -1 as a request to measure
    // the body with strlen.
    const curl_off_t bodyLength = request->body && request->bodyLength > 0 ? request->bodyLength : 0;
    switch (request->method) {
    case PI_METHOD_POST:
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, bodyLength);
        // Curl does not copy the body, so it must stay valid until the transfer ends. The empty
        // string matters: with a null pointer curl would ask its read callback for the data.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request->body ? request->body : "");
        break;
    case PI_METHOD_HEAD:
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
        break;
    case PI_METHOD_PUT:
        // POSTFIELDS turns the request into a POST inside curl; this changes only the verb that is
        // sent.
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "PUT");
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, bodyLength);
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request->body ? request->body : "");
        break;
    case PI_METHOD_DELETE:
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "DELETE");
        break;
    default:
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        break;
    }

    // The caller's lines in its order; the library's "Accept: */*", its 100-continue round trip
    // and its form type of a body are never sent.
    curl_slist* headers = nullptr;
    for (int i = 0; i < PI_MAX_HEADERS && request->headers[i]; ++i)
        if (!hasControlOrTab(request->headers[i]))
            headers = curl_slist_append(headers, request->headers[i]);
    // A name and colon with no value tells curl to leave out the header it would add itself.
    if (!hasHeader(request, "Accept"))
        headers = curl_slist_append(headers, "Accept:");
    headers = curl_slist_append(headers, "Expect:");
    if ((request->method == PI_METHOD_POST || request->method == PI_METHOD_PUT) && !hasHeader(request, "Content-Type"))
        headers = curl_slist_append(headers, "Content-Type:");
    // Curl keeps only the pointer, so the list is freed after the transfer.
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);

    // Basic is the only method allowed, so curl sends the credentials at once instead of waiting
    // for a 401.
    if (request->user && request->password) {
        curl_easy_setopt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
        curl_easy_setopt(h, CURLOPT_USERNAME, request->user);
        curl_easy_setopt(h, CURLOPT_PASSWORD, request->password);
    }
    if (request->proxyUser && request->proxyPassword) {
        curl_easy_setopt(h, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
        curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, request->proxyUser);
        curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, request->proxyPassword);
    }
    // A fifth redirect fails the transfer and ends in PI_ERR_OTHER. Without this option a 3xx
    // answer is returned as it is.
    if (request->followRedirects) {
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(h, CURLOPT_MAXREDIRS, 4L);
    }

    // Verification stays on. An accepted certificate replaces the store's chain check by its
    // pinned public key; the host name is checked either way.
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    // With a pin s_caFile is not used. A key that does not match ends in PI_ERR_CERT.
    if (request->pinnedKey && *request->pinnedKey) {
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(h, CURLOPT_PINNEDPUBLICKEY, request->pinnedKey);
    } else {
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
        if (s_caFile[0])
            curl_easy_setopt(h, CURLOPT_CAINFO, s_caFile);
    }

    // With 0 or less, curl's own default connect limit applies.
    if (request->connectMs > 0)
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request->connectMs));

    Transfer t{};
    t.request = request;
    t.start = t.lastChange = nowMs();
    t.lastTotal = 0;
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onWrite);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
    // Curl calls the progress function only when this is 0; without it neither the caller's abort
    // nor the stall check would work.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);

    CURLcode code = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    curl_off_t length = -1;
    curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    // The handle is kept for later requests, so it must let go of both lists and the stack buffer
    // before they disappear.
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(h, CURLOPT_CONNECT_TO, nullptr);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
    curl_slist_free_all(headers);
    curl_slist_free_all(connectTo);

    r->status = static_cast<int32_t>(status);
    // A length that is unknown or does not fit in 32 bits is reported as -1, for example
    // 3000000000.
    r->contentLength = length >= 0 && length <= 0x7FFFFFFF ? static_cast<int32_t>(length) : -1;
    r->libraryCode = static_cast<int32_t>(code);
    r->code = mapCode(code, t);
    copyText(errorBuffer[0] ? errorBuffer : curl_easy_strerror(code), r->errorText, sizeof r->errorText);
    // Replaces curl's text about an aborting callback. A connect time-out keeps curl's own text.
    if (r->code == PI_ERR_TIMEOUT && t.timedOut)
        copyText("no data within the receive time-out", r->errorText, sizeof r->errorText);
    return r->code;
}

// Accepts http and https only. On failure the outputs are left as they were. A URL without a port
// yields the scheme's default, so https gives 443.
int PI_splitUrl(const char* url, char* scheme, int32_t schemeSize, char* host, int32_t hostSize, int32_t* port)
{
    if (!url)
        return 0;
    CURLU* u = curl_url();
    if (!u)
        return 0;
    int ok = 0;
    char* s = nullptr;
    char* h = nullptr;
    char* p = nullptr;
    if (curl_url_set(u, CURLUPART_URL, url, 0) == CURLUE_OK && curl_url_get(u, CURLUPART_SCHEME, &s, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_HOST, &h, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_PORT, &p, CURLU_DEFAULT_PORT) == CURLUE_OK) {
        if (std::strcmp(s, "http") == 0 || std::strcmp(s, "https") == 0) {
            ok = 1;
            copyText(s, scheme, schemeSize);
            copyText(h, host, hostSize);
            if (port) {
                int32_t v = 0;
                // Curl has already limited the port to 65535, so the sum cannot overflow.
                for (const char* c = p; *c >= '0' && *c <= '9'; ++c)
                    v = v * 10 + (*c - '0');
                *port = v;
            }
        }
    }
    // curl_free accepts null, so this clean-up also serves the paths where a part was not fetched.
    curl_free(s);
    curl_free(h);
    curl_free(p);
    curl_url_cleanup(u);
    return ok;
}

// Unlike PI_splitUrl, this adds the port only when the URL spells it out. A result that does not
// fit gives 0 and an empty text, not a cut one.
int PI_urlHostText(const char* url, char* out, int32_t size)
{
    if (out && size > 0)
        out[0] = '\0';
    if (!url || !out || size <= 0)
        return 0;
    CURLU* u = curl_url();
    if (!u)
        return 0;
    int ok = 0;
    char* s = nullptr;
    char* h = nullptr;
    char* p = nullptr;
    if (curl_url_set(u, CURLUPART_URL, url, 0) == CURLUE_OK && curl_url_get(u, CURLUPART_SCHEME, &s, 0) == CURLUE_OK &&
        (std::strcmp(s, "http") == 0 || std::strcmp(s, "https") == 0) &&
        curl_url_get(u, CURLUPART_HOST, &h, 0) == CURLUE_OK) {
        CURLUcode portCode = curl_url_get(u, CURLUPART_PORT, &p, 0);
        // The extra 1 is the colon. Host of 11 characters and port 8080 need 16, so size must be
        // at least 17 to hold the terminator.
        size_t need = std::strlen(h) + (portCode == CURLUE_OK && p ? std::strlen(p) + 1 : 0);
        if (need < static_cast<size_t>(size)) {
            std::strcpy(out, h);
            if (portCode == CURLUE_OK && p) {
                std::strcat(out, ":");
                std::strcat(out, p);
            }
            ok = 1;
        }
    }
    curl_free(s);
    curl_free(h);
    curl_free(p);
    curl_url_cleanup(u);
    return ok;
}

int PI_resolveUrl(const char* base, const char* reference, char* out, int32_t size)
{
    if (out && size > 0)
        out[0] = '\0';
    if (!base || !reference || !out || size <= 0)
        return 0;
    CURLU* u = curl_url();
    if (!u)
        return 0;
    int ok = 0;
    char* full = nullptr;
    char* scheme = nullptr;
    if (curl_url_set(u, CURLUPART_URL, base, 0) == CURLUE_OK &&
        curl_url_set(u, CURLUPART_URL, reference, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        (std::strcmp(scheme, "http") == 0 || std::strcmp(scheme, "https") == 0) &&
        curl_url_get(u, CURLUPART_URL, &full, 0) == CURLUE_OK && std::strlen(full) < static_cast<size_t>(size)) {
        std::strcpy(out, full);
        ok = 1;
    }
    curl_free(full);
    curl_free(scheme);
    curl_url_cleanup(u);
    return ok;
}

// Percent-encodes control characters, spaces, DEL and bytes from 0x80 up: a space becomes %20 and
// 0xE9 becomes %E9. A '%' passes unchanged, so existing escapes are not encoded twice. Returns the
// length, or -1 with an empty text when the buffer is too small.
int32_t PI_escapeControls(const char* url, char* out, int32_t size)
{
    static const char kHex[] = "0123456789ABCDEF";
    if (!out || size <= 0)
        return -1;
    out[0] = '\0';
    if (!url)
        return 0;
    int32_t n = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(url); *p; ++p) {
        if (*p <= 0x20 || *p >= 0x7F) {
            // Three characters and the terminator must fit, so a buffer of 4 holds exactly one
            // escape.
            if (n + 3 >= size) {
                out[0] = '\0';
                return -1;
            }
            out[n++] = '%';
            out[n++] = kHex[*p >> 4];
            out[n++] = kHex[*p & 15];
        } else {
            if (n + 1 >= size) {
                out[0] = '\0';
                return -1;
            }
            out[n++] = static_cast<char>(*p);
        }
    }
    out[n] = '\0';
    return n;
}

// Returns the length of the PEM text, or 0 with an empty buffer when the connection fails or the
// text does not fit. It uses its own handle, so the verification settings below do not reach the
// shared one.
int32_t PI_fetchPeerCertificate(const char* url, int32_t connectMs, char* pem, int32_t size)
{
    if (pem && size > 0)
        pem[0] = '\0';
    if (!url || !pem || size <= 0)
        return 0;
    handle(); // global set-up
    CURL* h = curl_easy_init();
    if (!h)
        return 0;
    // Only the handshake: the certificate is looked at, nothing is sent over this connection.
    curl_easy_setopt(h, CURLOPT_URL, url);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECT_ONLY, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(h, CURLOPT_CERTINFO, 1L);
    if (connectMs > 0)
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectMs));
    int32_t length = 0;
    if (curl_easy_perform(h) == CURLE_OK) {
        curl_certinfo* info = nullptr;
        if (curl_easy_getinfo(h, CURLINFO_CERTINFO, &info) == CURLE_OK && info && info->num_of_certs > 0) {
            // Entry 0 is the server's own certificate, as a list of "name:value" lines; "Cert:"
            // carries the PEM text. The list belongs to the handle, so the text is copied out
            // before the clean-up.
            for (curl_slist* e = info->certinfo[0]; e; e = e->next) {
                if (std::strncmp(e->data, "Cert:", 5) == 0) {
                    size_t n = std::strlen(e->data + 5);
                    if (n < static_cast<size_t>(size)) {
                        std::memcpy(pem, e->data + 5, n + 1);
                        length = static_cast<int32_t>(n);
                    }
                    break;
                }
            }
        }
    }
    curl_easy_cleanup(h);
    return length;
}

// Takes effect from the next PI_perform without a pinned key. Null or an empty path removes the
// setting.
void PI_setTestCaFile(const char* path)
{
    copyText(path ? path : "", s_caFile, sizeof s_caFile);
}

// Closes the kept connections as well; the next request creates a new handle. Must not be called
// from a transfer's callbacks, since curl is still using the handle then.
void PI_reset()
{
    if (s_handle)
        curl_easy_cleanup(s_handle);
    s_handle = nullptr;
}
