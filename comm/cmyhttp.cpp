// The alternative request path (CMyHttp_).
#include "comm/cmyhttp.h"

#include <atomic>
#include <cstring>

#include "comm/html.h"
#include "comm/sock.h"
#include "comm/srvr.h"
#include "engine/view/load.h"
#include "engine/view/url.h"
#include "platform/inet.h"
#include "platform/os.h"
#include "platform/sockets.h"
#include "runtime/b64.h"
#include "runtime/cfg_keys.h"
#include "runtime/err.h"
#include "runtime/log.h"
#include "runtime/sha256.h"
#include "runtime/str.h"
#include "runtime/version.h"
#include "shell/ask.h"
#include "shell/win.h"

namespace {

// The user agent of this path: the application's name, "/V." and the version.
const char* const kUserAgent = "DVK_" CV_PRODUCT_NAME "/V." CV_VERSION_TEXT;

const char* const kOnlyHttp = "Error: can only use URLs beginning with http://";
const char* const kNoLocation = "Error: Site redirects with no new location";
const char* const kUnparsed = "Error: the redirected URL could not be parsed";
const char* const kNotHttp = "Error: the redirected URL does not reference a HTTP resource";
const char* const kDenied = "Access to the secured http site is denied!";
const char* const kProxyRequired = "Proxy authentication is required";

// Non-200/204 answers after which one request gives up.
constexpr int32_t kMaxAnswers = 4;

std::atomic<int32_t> s_abort{0};
std::atomic<int32_t> s_stop{0};
std::atomic<CMyHttp*> s_current{nullptr};
char s_referer[CMYHTTP_REFERER_SIZE] = "";

// Accepted certificates: the host key and the public-key pin, for the run.
constexpr int32_t kPinCount = 8;
struct Pin {
    char hostKey[272];
    char pin[64]; // "sha256//" and 44 base64 characters
};
Pin s_pins[kPinCount];

int debugLevel()
{
    return g_cfg.debug_level & 0xFF;
}

char lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

int startsNoCase(const char* text, const char* prefix)
{
    return STR_startsWithFn(text, prefix, STR_charEqualNoCase);
}

// Reads the decimal number at text (after blanks): 1 and the value, 0 when none.
int readNumber(const char* text, const char* end, int32_t* value)
{
    while (text < end && (*text == ' ' || *text == '\t'))
        ++text;
    if (text >= end || *text < '0' || *text > '9')
        return 0;
    int64_t v = 0;
    while (text < end && *text >= '0' && *text <= '9') {
        v = v * 10 + (*text++ - '0');
        if (v > 0x7FFFFFFF)
            return 0;
    }
    *value = static_cast<int32_t>(v);
    return 1;
}

// Copies the value of a header line (after its name, blanks skipped, without the line end).
void copyValue(const char* value, const char* end, char* out, int32_t size)
{
    while (value < end && (*value == ' ' || *value == '\t'))
        ++value;
    while (end > value && (end[-1] == '\r' || end[-1] == '\n' || end[-1] == ' '))
        --end;
    int32_t n = static_cast<int32_t>(end - value);
    if (n >= size)
        n = size - 1;
    if (n < 0)
        n = 0;
    std::memcpy(out, value, static_cast<size_t>(n));
    out[n] = '\0';
}

// The quoted or plain value of name= in text, into out.
void parameterValue(const char* text, const char* name, char* out, int32_t size)
{
    out[0] = '\0';
    const char* p = TXT_findNoCase(text, name);
    if (!p)
        return;
    p += std::strlen(name);
    if (*p == '"')
        ++p;
    int32_t n = 0;
    while (p[n] && p[n] != '"' && p[n] != '\r' && p[n] != '\n' && n < size - 1)
        ++n;
    std::memcpy(out, p, static_cast<size_t>(n));
    out[n] = '\0';
}

void makeHostKey(const char* host, int32_t port, char* key, int32_t size)
{
    key[0] = '\0';
    char number[12];
    LOG_formatInt(number, sizeof number, "%d", port);
    if (std::strlen(host) + std::strlen(number) + 2 > static_cast<size_t>(size))
        return;
    int32_t i = 0;
    for (; host[i]; ++i)
        key[i] = lower(host[i]);
    key[i++] = ':';
    std::strcpy(key + i, number);
}

// --- Callbacks of the library (they only record and peek; no request and no input handling) ---

int isRedirect(int32_t status)
{
    return status == 301 || status == 302 || status == 303 || status == 305 || status == 307;
}

// Keeps a head line of the answer being read; at the empty line that ends the head its cookies go
// into the own client's store, for the answers whose cookies the own client takes.
void keepHeadLine(CMyHttp* r, const char* line, int32_t length)
{
    if (length <= 2 && (line[0] == '\r' || line[0] == '\n')) {
        r->head[r->headLength] = '\0';
        if (r->status == 200 || r->status == 206 || isRedirect(r->status))
            SRVR_ParseSetCookie(r->head, r->hostKey);
        return;
    }
    if (r->headLength + length < static_cast<int32_t>(sizeof r->head)) {
        std::memcpy(r->head + r->headLength, line, static_cast<size_t>(length));
        r->headLength += length;
    }
}

void onHeaderLine(void* user, const char* line, int32_t length)
{
    CMyHttp* r = static_cast<CMyHttp*>(user);
    const char* end = line + length;
    if (length <= 0)
        return;
    if (length > 7 && std::strncmp(line, "HTTP/", 5) == 0)
        r->headLength = 0;
    keepHeadLine(r, line, length);
    if (length > 7 && std::strncmp(line, "HTTP/", 5) == 0) {
        // A new answer: what was recorded of the one before is forgotten.
        const char* p = line + 5;
        while (p < end && *p != ' ')
            ++p;
        int32_t status = 0;
        readNumber(p, end, &status);
        r->status = status;
        r->retryAfter = 0;
        r->gzip = 0;
        r->contentLength = -1;
        r->location[0] = '\0';
        r->bodyOpen = status == 200 || status == 206;
        return;
    }
    const char* colon = static_cast<const char*>(std::memchr(line, ':', static_cast<size_t>(length)));
    if (!colon)
        return;
    const char* value = colon + 1;
    if (startsNoCase(line, "location:")) {
        copyValue(value, end, r->location, sizeof r->location);
    } else if (startsNoCase(line, "retry-after:")) {
        readNumber(value, end, &r->retryAfter);
    } else if (startsNoCase(line, "content-encoding:")) {
        char encoding[32];
        copyValue(value, end, encoding, sizeof encoding);
        r->gzip = STR_equalsFn(encoding, "gzip", STR_charEqualNoCase) ? 1 : 0;
    } else if (startsNoCase(line, "content-length:")) {
        int32_t n = 0;
        if (readNumber(value, end, &n))
            r->contentLength = n;
    } else if (startsNoCase(line, "www-authenticate:") || startsNoCase(line, "proxy-authenticate:")) {
        char text[512];
        copyValue(value, end, text, sizeof text);
        parameterValue(text, "realm=", r->realm, sizeof r->realm);
    }
}

int32_t onData(void* user, const char* data, int32_t length)
{
    CMyHttp* r = static_cast<CMyHttp*>(user);
    if (!r->bodyOpen)
        return length; // the body of an answer that is not the file: read off and dropped
    CMyHttpRequest* record = r->record;
    if (!record->writeCallback)
        return length;
    int32_t taken = record->writeCallback(record->userData, data, length);
    if (taken < length) {
        r->refused = 1;
        return taken < 0 ? 0 : taken;
    }
    return length;
}

int32_t onProgress(void* user)
{
    CMyHttp* r = static_cast<CMyHttp*>(user);
    if (s_abort.load() || PS_aborted())
        return 1;
    if (s_stop.load()) {
        r->stopped = 1;
        return 1;
    }
    return 0;
}

// --- Certificates ---

// Length and header size of the DER element at p (n bytes available). 1, or 0 when malformed.
int derElement(const uint8_t* p, size_t n, size_t* header, size_t* length)
{
    if (n < 2)
        return 0;
    size_t h = 2;
    size_t len = p[1];
    if (len & 0x80) {
        size_t bytes = len & 0x7F;
        if (bytes == 0 || bytes > 3 || n < 2 + bytes)
            return 0;
        len = 0;
        for (size_t i = 0; i < bytes; ++i)
            len = (len << 8) | p[2 + i];
        h += bytes;
    }
    if (h + len > n)
        return 0;
    *header = h;
    *length = len;
    return 1;
}

// The "sha256//<base64>" pin of the public key of a PEM certificate. 1, or 0 when it cannot be read.
int makePin(const char* pem, char* pin, int32_t size, char* fingerprint, int32_t fingerprintSize)
{
    const char* begin = std::strstr(pem, "-----BEGIN CERTIFICATE-----");
    const char* finish = begin ? std::strstr(begin, "-----END CERTIFICATE-----") : nullptr;
    if (!begin || !finish)
        return 0;
    static char text[12288];
    static uint8_t der[9216];
    int32_t n = 0;
    for (const char* p = begin + 27; p < finish; ++p) {
        if (*p == '\r' || *p == '\n' || *p == ' ' || *p == '\t')
            continue;
        if (n + 1 >= static_cast<int32_t>(sizeof text))
            return 0;
        text[n++] = *p;
    }
    text[n] = '\0';
    int32_t derLength = B64_decode(text, der, sizeof der);
    if (derLength <= 0 || derLength >= static_cast<int32_t>(sizeof der))
        return 0;
    // Certificate ::= SEQUENCE { tbsCertificate SEQUENCE { [0] version OPTIONAL, serialNumber,
    // signature, issuer, validity, subject, subjectPublicKeyInfo, ... }, ... }
    size_t h, len;
    const uint8_t* p = der;
    size_t left = static_cast<size_t>(derLength);
    if (p[0] != 0x30 || !derElement(p, left, &h, &len))
        return 0;
    p += h;
    left = len;
    if (p[0] != 0x30 || !derElement(p, left, &h, &len))
        return 0;
    p += h;
    left = len;
    if (left > 0 && p[0] == 0xA0) {
        if (!derElement(p, left, &h, &len))
            return 0;
        p += h + len;
        left -= h + len;
    }
    for (int i = 0; i < 5; ++i) {
        if (!derElement(p, left, &h, &len))
            return 0;
        p += h + len;
        left -= h + len;
    }
    if (left == 0 || p[0] != 0x30 || !derElement(p, left, &h, &len))
        return 0;
    uint8_t digest[SHA256_DIGEST_SIZE];
    SHA256_hash(p, digest, h + len);
    char encoded[48];
    B64_encode(digest, encoded, sizeof encoded, SHA256_DIGEST_SIZE);
    if (static_cast<int32_t>(std::strlen(encoded)) + 9 > size)
        return 0;
    std::strcpy(pin, "sha256//");
    std::strcat(pin, encoded);
    STR_copyMax(encoded, fingerprintSize, fingerprint);
    return 1;
}

void storePin(const char* hostKey, const char* pin)
{
    for (Pin& p : s_pins) {
        if (!p.hostKey[0] || std::strcmp(p.hostKey, hostKey) == 0) {
            STR_copyMax(hostKey, sizeof p.hostKey, p.hostKey);
            STR_copyMax(pin, sizeof p.pin, p.pin);
            return;
        }
    }
    // The table is full: the oldest pin gives way.
    std::memmove(&s_pins[0], &s_pins[1], sizeof(Pin) * (kPinCount - 1));
    STR_copyMax(hostKey, sizeof s_pins[kPinCount - 1].hostKey, s_pins[kPinCount - 1].hostKey);
    STR_copyMax(pin, sizeof s_pins[kPinCount - 1].pin, s_pins[kPinCount - 1].pin);
}

// Asks the operator about the certificate of the request's host. 1 accepted (and pinned), else 0.
int acceptCertificate(CMyHttp* r)
{
    static char pem[12288];
    if (PI_fetchPeerCertificate(r->url, g_cfg.soc_contimeo_ms, pem, sizeof pem) <= 0)
        return 0;
    char pin[64];
    char fingerprint[48];
    if (!makePin(pem, pin, sizeof pin, fingerprint, sizeof fingerprint))
        return 0;
    ASK_CertificateQuestion question{r->host, fingerprint, r->certificateError};
    if (ASK_acceptCertificate(&question) != ASK_ACCEPTED)
        return 0;
    storePin(r->hostKey, pin);
    LOG_printStr(0, " Certificate accepted by the operator for %s\n", r->host);
    return 1;
}

// --- Credentials ---

// The user and password of the stored Basic credential for a host key (proxy or server), or 0.
int storedCredential(int32_t proxy, const char* hostKey, char* user, char* password, int32_t size)
{
    const char* value = SRVR_Credential(proxy, hostKey);
    if (!value || !startsNoCase(value, "Basic "))
        return 0;
    char plain[SRVR_CREDENTIAL_SIZE];
    const char* encoded = value + 6;
    int32_t n = B64_decode(encoded, plain, sizeof plain - 1);
    if (n <= 0)
        return 0;
    plain[n] = '\0';
    char* colon = std::strchr(plain, ':');
    int ok = 0;
    if (colon && colon - plain < size && static_cast<int32_t>(std::strlen(colon + 1)) < size) {
        *colon = '\0';
        std::strcpy(user, plain);
        std::strcpy(password, colon + 1);
        ok = 1;
    }
    volatile char* wipe = plain;
    for (size_t i = 0; i < sizeof plain; ++i)
        wipe[i] = 0;
    return ok;
}

// Waits the seconds of a Retry-After through the platform clock; ends early when the network is
// aborted (the engine stops). 1 when waited out.
int waitSeconds(int32_t seconds)
{
    for (int32_t step = 0; step < seconds * 10; ++step) {
        if (PS_aborted() || s_abort.load())
            return 0;
        POS_sleep(100);
    }
    return 1;
}

const char* methodName(int32_t method)
{
    switch (method) {
    case CMYHTTP_POST:
        return "POST";
    case CMYHTTP_HEAD:
        return "HEAD";
    case CMYHTTP_PUT:
        return "PUT";
    case CMYHTTP_DELETE:
        return "DELETE";
    default:
        return "GET";
    }
}

void logMasked(const char* format, const char* text)
{
    char masked[1024];
    SRVR_MaskForLog(text, masked, sizeof masked);
    LOG_printStr(0, format, masked);
}


// The head lines of one request, in the order they are added (each at most 511 characters).
struct HeadLines {
    static constexpr int32_t kLines = PI_MAX_HEADERS - 4; // room for the lines the layer adds
    char line[kLines][512];
    int32_t count = 0;

    void clear() { count = 0; }
    // "name" followed by value; a line that does not fit or holds a line break is left out.
    void add(const char* name, const char* value)
    {
        if (count >= kLines || std::strlen(name) + std::strlen(value) >= sizeof line[0])
            return;
        STR_copyMax(name, sizeof line[0], line[count]);
        STR_appendMax(line[count], value, sizeof line[0]);
        if (std::strpbrk(line[count], "\r\n"))
            return;
        ++count;
    }
    // Every "Name: value" line of a block of lines ending in CR LF.
    void addBlock(const char* block)
    {
        for (const char* p = block; p && *p;) {
            size_t n = std::strcspn(p, "\r\n");
            if (n > 0 && n < sizeof line[0] && count < kLines && std::memchr(p, ':', n)) {
                std::memcpy(line[count], p, n);
                line[count][n] = '\0';
                ++count;
            }
            p += n;
            while (*p == '\r' || *p == '\n')
                ++p;
        }
    }
    // Clears the lines (they may hold credentials and cookies).
    void wipe()
    {
        volatile char* w = &line[0][0];
        for (size_t i = 0; i < sizeof line; ++i)
            w[i] = 0;
        count = 0;
    }
};

// A line beginning with name (compared without case) in a block of head lines.
int hasLine(const char* block, const char* name)
{
    for (const char* p = block; p && *p;) {
        if (startsNoCase(p, name))
            return 1;
        p += std::strcspn(p, "\r\n");
        while (*p == '\r' || *p == '\n')
            ++p;
    }
    return 0;
}

// The connection target of a request: "name:port:address:port" with the address the program
// resolved for the host (the current server's address for the current server). 1, with an empty
// text for a host the library resolves itself (an IPv6 literal); 0 when it cannot be resolved.
int pinAddress(const CMyHttp* r, int32_t port, char* connectTo, int32_t size)
{
    connectTo[0] = '\0';
    if (std::strchr(r->host, ':'))
        return 1;
    uint32_t address = SRVR_ADDRESS_NONE;
    uint16_t ignored = 0;
    if (SRVR_CurrentHost()[0] && std::strcmp(r->hostKey, SRVR_CurrentHost()) == 0 &&
        SRVR_ServerAddress() != 0 && SRVR_ServerAddress() != SRVR_ADDRESS_NONE)
        address = SRVR_ServerAddress();
    else if (!SRVR_ParseHostPort(r->host, &address, &ignored))
        return 0;
    char dotted[20], number[12];
    PS_formatAddress(address, dotted, sizeof dotted);
    LOG_formatInt(number, sizeof number, "%d", port);
    if (std::strlen(r->host) + 2 * std::strlen(number) + std::strlen(dotted) + 4 > static_cast<size_t>(size))
        return 0;
    STR_copyMax(r->host, size, connectTo);
    STR_appendMax(connectTo, ":", size);
    STR_appendMax(connectTo, number, size);
    STR_appendMax(connectTo, ":", size);
    STR_appendMax(connectTo, dotted, size);
    STR_appendMax(connectTo, ":", size);
    STR_appendMax(connectTo, number, size);
    return 1;
}

} // namespace

// ============================================================================================

int32_t CMyHttp_setCookies(const char* cookieText, const char* url)
{
    char scheme[8], host[256], key[272];
    int32_t port = 0;
    if (!cookieText || !PI_splitUrl(url, scheme, sizeof scheme, host, sizeof host, &port))
        return -1;
    makeHostKey(host, port, key, sizeof key);
    int32_t result = 0;
    const char* p = cookieText;
    while (*p) {
        while (*p == ' ' || *p == ';')
            ++p;
        if (!*p)
            break;
        const char* end = std::strchr(p, ';');
        if (!end)
            end = p + std::strlen(p);
        const char* eq = static_cast<const char*>(std::memchr(p, '=', static_cast<size_t>(end - p)));
        if (eq && eq > p) {
            char name[128], value[1024];
            size_t nl = static_cast<size_t>(eq - p), vl = static_cast<size_t>(end - eq - 1);
            if (nl < sizeof name && vl < sizeof value) {
                std::memcpy(name, p, nl);
                name[nl] = '\0';
                std::memcpy(value, eq + 1, vl);
                value[vl] = '\0';
                SRVR_SetCookieFor(key, name, value);
            } else {
                result = -1;
            }
        }
        p = end;
    }
    return result;
}

void CMyHttp_storeSessionCookie(const char* hostKey, const char* value)
{
    if (!hostKey || !*hostKey || !value)
        return;
    char text[SRVR_COOKIE_TEXT_SIZE];
    STR_copyMax("Session-ID=", sizeof text, text);
    if (!STR_appendMax(text, value, sizeof text))
        return; // longer than 127 characters: not kept
    SRVR_SetCookieFor(hostKey, "Session-ID", value);
    if (std::strcmp(hostKey, SRVR_CurrentHost()) == 0)
        SRVR_SetCookieText(text);
}

int32_t CMyHttp_askCredentials(int32_t proxy, CMyHttp* request)
{
    if (!request)
        return 0;
    ASK_CredentialQuestion question{};
    question.proxy = proxy ? 1 : 0;
    question.host = request->host;
    question.realm = request->realm;
    STR_copyMax(WIN_basicAuthUser(proxy), ASK_FIELD_SIZE, question.user);
    if (ASK_credentials(&question) != ASK_ACCEPTED)
        return 0;
    WIN_setBasicAuth(question.password, question.user, proxy);
    SRVR_SetCredentialFor(proxy, request->hostKey, WIN_basicAuthHeader(proxy));
    volatile char* wipe = question.password;
    for (int i = 0; i < ASK_FIELD_SIZE; ++i)
        wipe[i] = 0;
    return 1;
}

void CMyHttp_showSystemError(uint32_t error)
{
    WIN_showSysError(error);
}

void CMyHttp_logText(const char* text, int32_t error)
{
    char line[1024];
    STR_copyMax(text ? text : "", sizeof line, line);
    size_t n = std::strlen(line);
    if (n > 0 && line[n - 1] == '\r')
        line[n - 1] = '\0';
    if (error)
        ERR_printf(0, "Error: %s\n", line);
    else
        LOG_printStr(0, "%s\n", line);
}

int32_t CMyHttp_sendRequest(CMyHttp* r, const char* url, int32_t flags)
{
    CMyHttpRequest* record = r->record;
    char scheme[8];
    int32_t port = 0;
    STR_copyMax(url, sizeof r->url, r->url);
    if (!PI_splitUrl(r->url, scheme, sizeof scheme, r->host, sizeof r->host, &port) ||
        !PI_urlHostText(r->url, r->hostText, sizeof r->hostText)) {
        ERR_printf(0, "%s\n", kOnlyHttp);
        return CMYHTTP_ABORTED;
    }
    r->https = std::strcmp(scheme, "https") == 0;
    makeHostKey(r->host, port, r->hostKey, sizeof r->hostKey);

    int32_t connectMs = g_cfg.soc_contimeo_ms > 0 ? g_cfg.soc_contimeo_ms : 0;
    int32_t receiveMs = g_cfg.soc_rcvtimeo_ms < 1 ? 60000 : g_cfg.soc_rcvtimeo_ms;
    if (g_cfg.soc_sndtimeo_ms > receiveMs)
        receiveMs = g_cfg.soc_sndtimeo_ms; // one stall limit serves both directions
    const int post = record->method == CMYHTTP_POST;
    const int withBody = post || record->method == CMYHTTP_PUT;
    const char* body = withBody && record->body ? record->body : nullptr;
    const int32_t bodyLength =
        body ? (record->bodyLength > 0 ? record->bodyLength : static_cast<int32_t>(std::strlen(body))) : 0;
    // The cache mode: 0 while a start page loads and for a POST. Mode 0 and https ask every cache
    // on the way for a fresh answer.
    const int32_t cacheMode = HTML_startPageMode() != 0 || post ? 0 : g_cfg.mfc_http_cache;

    HeadLines lines;
    int32_t answers = 0;
    for (;;) {
        const int https = r->https;
        char connectTo[400];
        if (!pinAddress(r, port, connectTo, sizeof connectTo)) {
            SOCK_setLastError(-1);
            r->status = -1;
            CMyHttp_logText("Could not resolve the host of the request", 0);
            return CMYHTTP_ABORTED;
        }
        char proxyUser[SRVR_CREDENTIAL_SIZE], proxyPassword[SRVR_CREDENTIAL_SIZE];
        int haveProxy = storedCredential(1, r->hostKey, proxyUser, proxyPassword, SRVR_CREDENTIAL_SIZE);

        // The head in the own client's order, then the lines of this path.
        lines.clear();
        lines.add("User-Agent: ", kUserAgent);
        lines.add("Host: ", r->hostText);
        char cookies[SRVR_COOKIE_TEXT_SIZE];
        if (SRVR_CookieText(r->hostKey, cookies, sizeof cookies) > 0)
            lines.add("Cookie: ", cookies);
        const char* auth = SRVR_Credential(0, r->hostKey);
        if (*auth)
            lines.add("Authorization: ", auth);
        if (g_cfg.keep_alive)
            lines.add("Connection: keep-alive", "");
        if (withBody) {
            if (record->contentType && *record->contentType)
                lines.add("Content-Type: ", record->contentType);
            char number[12];
            LOG_formatInt(number, sizeof number, "%d", bodyLength);
            lines.add("Content-Length: ", number);
        }
        if (post && record->soapAction && *record->soapAction)
            lines.add("SOAPAction: ", record->soapAction);
        lines.addBlock(record->extraHeaders);
        if (record->referer && *record->referer)
            lines.add("Referer: ", record->referer);
        if ((cacheMode == 0 || https) && !hasLine(record->extraHeaders, "Cache-Control:")) {
            lines.add("Cache-Control: no-cache", "");
            lines.add("Pragma: no-cache", "");
        }

        PI_Request q{};
        // The library following redirects itself would send the target to every location. With a
        // target the URL only names the server, so that no byte of the path is parsed again.
        q.target = r->target[0] && (flags & CMYHTTP_NO_AUTO_REDIRECT) ? r->target : nullptr;
        char serverUrl[sizeof r->hostText + 16];
        STR_copyMax(https ? "https://" : "http://", sizeof serverUrl, serverUrl);
        STR_appendMax(serverUrl, r->hostText, sizeof serverUrl);
        STR_appendMax(serverUrl, "/", sizeof serverUrl);
        q.url = q.target ? serverUrl : r->url;
        q.connectTo = connectTo[0] ? connectTo : nullptr;
        q.method = record->method;
        q.body = body;
        q.bodyLength = bodyLength;
        for (int32_t i = 0; i < lines.count && i < PI_MAX_HEADERS; ++i)
            q.headers[i] = lines.line[i];
        q.proxyUser = haveProxy ? proxyUser : nullptr;
        q.proxyPassword = haveProxy ? proxyPassword : nullptr;
        q.pinnedKey = CMyHttp_pinFor(r->hostKey);
        q.followRedirects = (flags & CMYHTTP_NO_AUTO_REDIRECT) ? 0 : 1;
        q.httpVersion = SRVR_UseHttp11() ? 11 : 10;
        q.closeAfter = g_cfg.keep_alive == 0;
        q.reuseIdleSec = SRVR_KEEP_IDLE_MS / 1000;
        q.connectMs = connectMs;
        q.receiveMs = receiveMs;
        q.onHeaderLine = onHeaderLine;
        q.onData = onData;
        q.onProgress = onProgress;
        q.userData = r;

        r->status = 0;
        r->bodyOpen = 0;
        r->refused = 0;
        r->stopped = 0;
        r->contentLength = -1;
        r->headLength = 0;
        r->location[0] = '\0';
        PI_Result result{};
        int32_t code = PI_perform(&q, &result);
        lines.wipe();
        volatile char* wipe = proxyPassword;
        for (size_t i = 0; i < sizeof proxyPassword; ++i)
            wipe[i] = 0;

        if (code == PI_ERR_TIMEOUT || code == PI_ERR_CONNECT) {
            SOCK_setLastError(-1);
            r->status = -1;
            CMyHttp_logText(result.errorText, 0);
            return CMYHTTP_ABORTED;
        }
        if (code == PI_ERR_CERT) {
            STR_copyMax(result.errorText, sizeof r->certificateError, r->certificateError);
            CMyHttp_logText(result.errorText, 0);
            // A host already pinned whose key no longer matches is refused, never asked again.
            if (r->https && !CMyHttp_pinFor(r->hostKey) && acceptCertificate(r))
                continue;
            return CMYHTTP_ABORTED;
        }
        if (r->stopped)
            return CMYHTTP_STOPPED;
        if (code == PI_ERR_ABORTED)
            return CMYHTTP_ABORTED;
        if (r->refused || code == PI_ERR_WRITE)
            return CMYHTTP_REFUSED;
        if (code == PI_ERR_PARTIAL)
            return CMYHTTP_ABORTED;
        if (code != PI_OK) {
            CMyHttp_logText(result.errorText, 1);
            return CMYHTTP_ABORTED;
        }
        int32_t status = result.status;
        r->status = status;
        if (status <= 0)
            return CMYHTTP_NO_STATUS;
        if (!isRedirect(status) && status != 503)
            r->retryAfter = 0;

        if (status == 200 || status == 204) {
            if (record->lengthCallback && r->contentLength >= 0)
                record->lengthCallback(record->userData, r->contentLength);
            return status;
        }
        // Every other answer counts; the fourth of one request ends it.
        if (++answers >= kMaxAnswers)
            return status;
        if (status == 401 || status == 407) {
            const int proxy = status == 407;
            SRVR_SetCredentialFor(proxy, r->hostKey, "");
            if (CMyHttp_askCredentials(proxy, r))
                continue;
            CMyHttp_logText(proxy ? kProxyRequired : kDenied, 1);
            return status;
        }
        if (r->retryAfter >= 1 && r->retryAfter <= 4) {
            if (!waitSeconds(r->retryAfter))
                return CMYHTTP_ABORTED;
            if (status == 503)
                continue;
        }
        if (isRedirect(status) && (flags & CMYHTTP_NO_AUTO_REDIRECT)) {
            if (!r->location[0]) {
                CMyHttp_logText(kNoLocation, 1);
                return status;
            }
            logMasked("Caution: redirected to %s\n", r->location);
            const char* colon = std::strchr(r->location, ':');
            const char* slash = std::strchr(r->location, '/');
            if (colon && (!slash || colon < slash) && !startsNoCase(r->location, "http://") &&
                !startsNoCase(r->location, "https://")) {
                CMyHttp_logText(kNotHttp, 1);
                return status;
            }
            char next[CMYHTTP_URL_SIZE], escaped[CMYHTTP_URL_SIZE], hostText[sizeof r->hostText];
            if (PI_escapeControls(r->location, escaped, sizeof escaped) < 0 ||
                !PI_resolveUrl(r->url, escaped, next, sizeof next) ||
                !PI_splitUrl(next, scheme, sizeof scheme, r->host, sizeof r->host, &port) ||
                !PI_urlHostText(next, hostText, sizeof hostText)) {
                CMyHttp_logText(kUnparsed, 1);
                return status;
            }
            // A start page being loaded takes the redirected URL as its page URL and base path.
            if (HTML_startPageMode() != 0)
                VM_setStartPageUrl(next);
            STR_copyMax(next, sizeof r->url, r->url);
            STR_copyMax(hostText, sizeof r->hostText, r->hostText);
            r->target[0] = '\0'; // the location's own path from now on
            r->https = std::strcmp(scheme, "https") == 0;
            makeHostKey(r->host, port, r->hostKey, sizeof r->hostKey);
            continue;
        }
        if (record->lengthCallback && r->contentLength >= 0)
            record->lengthCallback(record->userData, r->contentLength);
        return status;
    }
}

int32_t CMyHttp_request(CMyHttpRequest* record)
{
    if (!record)
        return 0;
    record->status = -1;
    record->httpStatus = 0;
    record->gzip = 0;
    record->retryAfter = 0;
    static CMyHttp request; // one request at a time, engine thread only: kept off the stack
    std::memset(&request, 0, sizeof request);
    request.record = record;
    char target[CMYHTTP_URL_SIZE];
    if (record->url) {
        if (PI_escapeControls(record->url, target, sizeof target) < 0) {
            ERR_printInt("Out of memory in system heap, malloc(%u)!\n", static_cast<int32_t>(std::strlen(record->url)));
            return 0;
        }
    } else {
        if (!record->host || !*record->host || !record->path)
            return 0;
        // The server's address text (or its host key) stands for the host name the start URL
        // gave, so that the Host line, the referer and a certificate check name the host as the
        // page does.
        const char* host = record->host;
        if (SRVR_HostName()[0] && (std::strcmp(host, SRVR_ServerAddressText()) == 0 ||
                                   STR_equalsFn(host, SRVR_CurrentHost(), STR_charEqualNoCase)))
            host = SRVR_HostName();
        // The path as the own client writes it on its request line, sent unchanged.
        // "%s//%s/%s/%s": a prefix that does not end in '/' is followed by one.
        char prefix[CMYHTTP_URL_SIZE];
        prefix[0] = '\0';
        if (record->prefix && !STR_appendMax(prefix, record->prefix, sizeof prefix))
            return 0; // never a shortened path: it could name another file
        size_t prefixLength = std::strlen(prefix);
        if (prefixLength > 0 && prefix[prefixLength - 1] != '/' && !STR_appendMax(prefix, "/", sizeof prefix))
            return 0;
        char escapedTarget[CMYHTTP_URL_SIZE];
        if (SRVR_WriteRequestTarget(prefix, record->path, request.target, sizeof request.target) < 0 ||
            PI_escapeControls(request.target, escapedTarget, sizeof escapedTarget) < 0) {
            ERR_printInt("Out of memory in system heap, malloc(%u)!\n", static_cast<int32_t>(sizeof request.target));
            return 0;
        }
        char built[CMYHTTP_URL_SIZE];
        STR_copyMax(VM_useHttps() ? "https://" : "http://", sizeof built, built);
        if (!STR_appendMax(built, host, sizeof built) || !STR_appendMax(built, escapedTarget, sizeof built)) {
            ERR_printInt("Out of memory in system heap, malloc(%u)!\n", static_cast<int32_t>(sizeof built));
            return 0;
        }
        std::strcpy(target, built);
    }

    if (debugLevel() > 1) {
        const char* path = record->path ? record->path : "";
        while (*path == '/')
            ++path;
        int counted = (record->method == CMYHTTP_POST &&
                       (STR_startsWith("cgi-bin/", path) || startsNoCase(path, "plc/webvisu.htm"))) ||
                      (record->method == CMYHTTP_GET && STR_startsWith("cgi-bin/ReadFile.", path));
        if (!counted || SRVR_CountRequestLog()) {
            char format[16];
            STR_copyMax(methodName(record->method), sizeof format - 6, format);
            STR_appendMax(format, ": %s\n", sizeof format);
            logMasked(format, target);
        }
    }

    s_abort.store(0);
    s_current.store(&request);
    int32_t status = CMyHttp_sendRequest(&request, target,
                                         (record->followRedirects & 1) ? 0 : CMYHTTP_NO_AUTO_REDIRECT);
    s_current.store(nullptr);

    record->status = status;
    record->httpStatus = request.status > 0 ? request.status : 0;
    record->retryAfter = request.retryAfter;
    record->gzip = request.gzip;
    if (status == 200 || status == 204) {
        if (HTML_startPageMode() != 0)
            STR_copyMax(request.url, sizeof s_referer, s_referer); // the start page, redirected or not
        return 1;
    }
    LOG_printInt(0, "Error %d: ", status);
    logMasked("Failed to load %s\n", target);
    record->status = -1;
    return 0;
}

void CMyHttp_abortCurrent()
{
    if (s_current.load())
        s_abort.store(1);
}

void CMyHttp_setStopRequest(int32_t on)
{
    s_stop.store(on ? 1 : 0);
}

const char* CMyHttp_referer()
{
    return s_referer;
}

const char* CMyHttp_pinFor(const char* hostKey)
{
    if (!hostKey || !*hostKey)
        return nullptr;
    for (const Pin& p : s_pins)
        if (p.hostKey[0] && std::strcmp(p.hostKey, hostKey) == 0)
            return p.pin;
    return nullptr;
}

void CMyHttp_testReset()
{
    std::memset(s_pins, 0, sizeof s_pins);
    s_referer[0] = '\0';
    s_abort.store(0);
    s_stop.store(0);
    PI_reset();
}
