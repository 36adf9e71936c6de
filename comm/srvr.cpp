// Sockets, HTTP connections, requests, answers and cookies of the own HTTP client (SRVR_).
#include "comm/srvr.h"

#include <cstdlib>
#include <cstring>

#include "comm/cgi.h"
#include "comm/cmyhttp.h"
#include "comm/html.h"
#include "comm/sock.h"
#include "engine/view/load.h"
#include "engine/view/vm.h"
#include "platform/os.h"
#include "platform/sockets.h"
#include "runtime/cfg_keys.h"
#include "runtime/cp.h"
#include "runtime/err.h"
#include "runtime/ht.h"
#include "runtime/log.h"
#include "runtime/str.h"
#include "runtime/version.h"

namespace {

// User agents of the own client (http_version 0 selects the old one).
const char* const kUserAgent = "User-Agent: " CV_USER_AGENT "\r\n";
const char* const kUserAgentOld = "User-Agent: " CV_USER_AGENT_OLD "\r\n";

// --- Client state ---

HttpConnection s_table[SRVR_SLOT_COUNT];
HttpResponse s_shared;
char s_receiveBuffer[SRVR_RECEIVE_SIZE + 1];
char s_requestBuffer[SRVR_REQUEST_SIZE];

int32_t s_initialised = 0;
int32_t s_winsockStarted = 0;
uint32_t s_serverIp = 0;
uint16_t s_serverPort = 80;
char s_serverText[32] = "";
char s_serverTextHost[SRVR_HOST_SIZE] = ""; // host key of the name that s_serverText was resolved from
char s_hostName[128] = "";
char s_serverHost[SRVR_HOST_SIZE] = ""; // host key of the current server
int32_t s_connectionMode = 0;
int32_t s_serverFiles = 0;
int32_t s_keptSlot = 0;
int32_t s_xmlSlot = 0;
int32_t s_relaySocket = -1;
uint32_t s_relayAddress = 0;
uint32_t s_relayTick = 0;
int32_t s_relayKeepAlive = 0;
int32_t s_encodeSpecialChar = 0;
int32_t s_requestLogCount = 0;
char* s_lastBodyStart = nullptr; // start of the last complete answer's body

// Work buffers of the request line: the joined path and its code-page form.
char s_joined[SRVR_REQUEST_SIZE];
char s_converted[SRVR_REQUEST_SIZE];
// Scratch of a drain: an unread body is read into it and dropped.
char s_drainBlock[4096];

// --- Cookies and credentials ---

struct CookieEntry {
    KeyValueEntry* pair;
    char host[SRVR_HOST_SIZE];
};

LinkedList s_cookies = {};
int32_t s_cookieStoreMade = 0;
char s_cookieText[SRVR_COOKIE_TEXT_SIZE] = ""; // the current cookie text...
char s_cookieTextHost[SRVR_HOST_SIZE] = "";    // ...and the host it belongs to

constexpr int32_t kCredentialSlots = 8;
struct Credential {
    char host[SRVR_HOST_SIZE];
    char value[SRVR_CREDENTIAL_SIZE];
};
Credential s_credentials[2][kCredentialSlots]; // [0] Authorization, [1] Proxy-Authorization
char s_challengeHost[2][SRVR_HOST_SIZE];

constexpr int32_t kMaxCookieName = 127;
constexpr int32_t kMaxCookieValue = 1023;

// --- Chunk decoder states ---
enum ChunkState : int32_t {
    CH_SIZE = 0,          // before the size: line ends and blanks are skipped
    CH_DIGITS = 1,        // in the hex digits of the size
    CH_EXTENSION = 2,     // after the size, up to the line feed
    CH_DATA = 3,          // in the data of a chunk
    CH_TRAILER_START = 4, // at the start of a trailer line (after the zero-size chunk)
    CH_TRAILER_LINE = 5,  // inside a trailer line
    CH_TRAILER_CR = 6,    // a CR at the start of a trailer line: the empty line when LF follows
    CH_ERROR = 7,         // malformed size: decoding has ended
    CH_DONE = 8,          // the empty line after the trailer was read: the body is complete
};

// --- Small helpers ---

int debugLevel()
{
    return g_cfg.debug_level & 0xFF;
}

int isBlank(char c)
{
    return c == ' ' || c == '\t';
}

int hasControl(const char* text)
{
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
        if (*p < 0x20 || *p == 0x7F)
            return 1;
    return 0;
}

char lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Appends text at *length into out (size bytes). 0 when it does not fit (nothing appended).
int append(char* out, int32_t size, int32_t* length, const char* text, int32_t textLength = -1)
{
    int32_t n = textLength < 0 ? static_cast<int32_t>(std::strlen(text)) : textLength;
    if (*length + n >= size)
        return 0;
    std::memcpy(out + *length, text, static_cast<size_t>(n));
    *length += n;
    out[*length] = '\0';
    return 1;
}

// Writes a decimal number into text (at least 12 bytes).
void formatDecimal(int32_t value, char* text)
{
    char digits[12];
    int n = 0;
    uint32_t v = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    int i = 0;
    if (value < 0)
        text[i++] = '-';
    while (n)
        text[i++] = digits[--n];
    text[i] = '\0';
}

// Reads a decimal number after blanks: 1 and the value, 0 when there are no digits or it overflows.
int readDecimal(const char* text, int32_t* value)
{
    while (isBlank(*text))
        ++text;
    if (*text < '0' || *text > '9')
        return 0;
    int64_t v = 0;
    while (*text >= '0' && *text <= '9') {
        v = v * 10 + (*text++ - '0');
        if (v > 0x7FFFFFFF)
            return 0;
    }
    *value = static_cast<int32_t>(v);
    return 1;
}

// The host key of a host text "name[:port]": lower-case name, ':' and the port (80 when missing or 0).
void makeHostKey(const char* host, char* key, int32_t size)
{
    key[0] = '\0';
    if (!host || !*host)
        return;
    const char* colon = std::strchr(host, ':');
    int32_t nameLength = colon ? static_cast<int32_t>(colon - host) : static_cast<int32_t>(std::strlen(host));
    int32_t port = 80;
    if (colon) {
        int32_t parsed = 0;
        if (readDecimal(colon + 1, &parsed) && parsed > 0 && parsed < 65536)
            port = parsed;
    }
    char portText[12];
    formatDecimal(port, portText);
    if (nameLength + 1 + static_cast<int32_t>(std::strlen(portText)) >= size)
        return; // no key: such a host gets no cookies or credentials
    int32_t i = 0;
    for (; i < nameLength; ++i)
        key[i] = lower(host[i]);
    key[i++] = ':';
    std::strcpy(key + i, portText);
}

// The host key of a connection to host: the address text of the current server stands for the
// name it was resolved from, so that cookies and credentials stay with the host the start URL names.
void connectionHostKey(const char* host, char* key, int32_t size)
{
    if (host && s_serverTextHost[0] && std::strcmp(host, s_serverText) == 0)
        STR_copyMax(s_serverTextHost, size, key);
    else
        makeHostKey(host, key, size);
}

int sameHost(const char* a, const char* b)
{
    return a && b && *a && STR_equalsFn(a, b, STR_charEqualNoCase);
}

HttpConnection* slotOf(int32_t slot)
{
    if (slot < 1 || slot >= SRVR_SLOT_COUNT || !s_table[slot].inUse)
        return nullptr;
    return &s_table[slot];
}

HttpResponse* responseOf(HttpConnection* c)
{
    return c && c->response ? c->response : &s_shared;
}

const char* requestHost(int32_t slot)
{
    HttpConnection* c = slotOf(slot);
    return c ? c->host : s_serverHost;
}

void clearSlot(HttpConnection* c)
{
    std::memset(c, 0, sizeof *c);
    c->socket = -1;
}

void requestFullRefresh()
{
    VM_view()->forceOrder = 1;
    VM_requestRedraw(VM_REDRAW_FULL);
}

// Finds a header line of the head (name ends with ':', compared without case, at the start of a
// line) from position from on. The value after the name and its blanks, or null.
const char* findHeader(const char* head, const char* name, const char** lineStart = nullptr,
                       const char* from = nullptr)
{
    size_t nameLength = std::strlen(name);
    const char* p = from ? from : head;
    while ((p = TXT_findNoCase(p, name)) != nullptr) {
        if (p > head && (p[-1] == '\n' || p[-1] == '\r')) {
            if (lineStart)
                *lineStart = p;
            const char* v = p + nameLength;
            while (isBlank(*v))
                ++v;
            return v;
        }
        p += 1;
    }
    return nullptr;
}

// The end of an answer head: just after the first "\n\n", "\r\n\r\n" or "\r\r"; null when absent.
char* findHeadEnd(char* data, int32_t length)
{
    for (int32_t i = 0; i + 1 < length; ++i) {
        if ((data[i] == '\n' && data[i + 1] == '\n') || (data[i] == '\r' && data[i + 1] == '\r'))
            return data + i + 2;
        if (i + 3 < length && data[i] == '\r' && data[i + 1] == '\n' && data[i + 2] == '\r' && data[i + 3] == '\n')
            return data + i + 4;
    }
    return nullptr;
}

// --- Sockets ---

int32_t closesock(int32_t sock)
{
    if (sock < 0)
        return 0;
    if (sock == s_relaySocket)
        s_relaySocket = -1;
    if (debugLevel() > 2)
        LOG_printInt(0, " closesock(%d)\n", sock);
    return SOCK_close(sock);
}

int32_t OpenSocket(uint32_t address, uint16_t port)
{
    if (!s_initialised)
        SRVR_Init();
    int32_t sock = PS_socketTcp();
    if (sock < 0) {
        ERR_printf(PS_lastError(), "OpenSocket: socket creation failed !\n", nullptr);
        return -1;
    }
    if (PS_setLinger(sock, 1, 1) != 0)
        LOG_printInt(0, "OpenSocket: Unable to set SO_LINGER!\n Error: %d\n", PS_lastError());
    if (PS_setKeepAlive(sock, 1) != 0)
        LOG_printInt(0, "OpenSocket: Unable to set SO_KEEPALIVE!\n Error: %d\n", PS_lastError());
    if (PS_setSendBuffer(sock, 65535) != 0)
        LOG_printInt(0, "OpenSocket: Unable to set SO_SNDBUF!\n Error: %d\n", PS_lastError());
    int32_t connected = -1;
    if (address == SRVR_ADDRESS_NONE)
        SOCK_setLastError(SOCK_ERROR_UNRESOLVED);
    else
        connected = SOCK_connect(sock, address, port);
    if (connected != 0) {
        char peer[40];
        char portText[12];
        PS_formatAddress(address, peer, sizeof peer);
        formatDecimal(port, portText);
        int32_t length = static_cast<int32_t>(std::strlen(peer));
        append(peer, sizeof peer, &length, ":");
        append(peer, sizeof peer, &length, portText);
        ERR_printf(SOCK_lastError(), "Failed to connect: %s\n", peer);
        closesock(sock);
        return -1;
    }
    return sock;
}

// A kept connection can carry the next request: its last answer has been read completely and the
// peer has neither closed it nor sent anything unasked.
int connectionClean(HttpConnection* c)
{
    if (c->socket < 0 || c->peerClosed || c->pending > 0)
        return 0;
    if (c->bodyKind == SRVR_BODY_CLOSE || c->bodyKind == SRVR_BODY_UNKNOWN)
        return 0;
    if (c->bodyKind == SRVR_BODY_LENGTH && c->bodyLeft > 0)
        return 0;
    if (c->bodyKind == SRVR_BODY_CHUNKED && c->chunk.state != CH_DONE)
        return 0;
    int ready = PS_wait(c->socket, 1, 0, 0);
    return ready == 0 ? 1 : 0;
}

// Reads an unread body off a kept connection (at most SRVR_DRAIN_LIMIT bytes, within the receive
// time-out). 1 when the connection is clean afterwards.
int drainBody(int32_t slot)
{
    HttpConnection* c = slotOf(slot);
    if (!c)
        return 0;
    if (c->bodyKind == SRVR_BODY_LENGTH && c->bodyLeft > SRVR_DRAIN_LIMIT)
        return 0;
    int32_t recvMs = 0;
    SOCK_getTimeouts(nullptr, &recvMs, nullptr);
    const uint32_t start = POS_ticks();
    int32_t drained = 0;
    for (;;) {
        if (c->bodyKind == SRVR_BODY_LENGTH && c->bodyLeft <= 0)
            break;
        if (c->bodyKind == SRVR_BODY_CHUNKED && c->chunk.state == CH_DONE)
            break;
        if (c->bodyKind != SRVR_BODY_LENGTH && c->bodyKind != SRVR_BODY_CHUNKED)
            break;
        if (drained >= SRVR_DRAIN_LIMIT || POS_ticks() - start > static_cast<uint32_t>(recvMs))
            return 0;
        int32_t n = SRVR_ReadBody(slot, s_drainBlock, sizeof s_drainBlock);
        if (n <= 0 && !(c->bodyKind == SRVR_BODY_CHUNKED && c->chunk.state == CH_DONE))
            return 0;
        drained += n > 0 ? n : 0;
    }
    return connectionClean(c);
}

int hexValue(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// --- Cookies ---

void* heapAlloc(size_t size)
{
    return std::malloc(size);
}

void heapFree(void* pointer)
{
    std::free(pointer);
}

CookieEntry* findCookieEntry(const char* host, const char* name)
{
    for (ListNode* n = s_cookies.first; n; n = n->next) {
        CookieEntry* e = static_cast<CookieEntry*>(n->data);
        if (sameHost(e->host, host) && std::strcmp(e->pair->key, name) == 0)
            return e;
    }
    return nullptr;
}

int storeCookie(const char* host, const char* name, int32_t nameLength, const char* value, int32_t valueLength);

// Adds "name=value" pairs separated by ';' for host; blanks before names and values are skipped,
// the scan stops at a remainder without '='. onlyNew: names already stored are left alone.
// withSemicolon: only pairs followed by ';' count.
void addPairs(const char* host, const char* text, int onlyNew, int withSemicolon)
{
    const char* p = text;
    while (*p) {
        while (isBlank(*p) || *p == ';')
            ++p;
        const char* eq = std::strchr(p, '=');
        if (!*p || !eq)
            return;
        const char* end = std::strchr(eq, ';');
        if (!end && withSemicolon)
            return;
        const char* v = eq + 1;
        while (isBlank(*v))
            ++v;
        const char* valueEnd = end ? end : v + std::strlen(v);
        char name[kMaxCookieName + 1];
        int32_t nameLength = static_cast<int32_t>(eq - p);
        while (nameLength > 0 && isBlank(p[nameLength - 1]))
            --nameLength;
        if (nameLength > 0 && nameLength <= kMaxCookieName) {
            std::memcpy(name, p, static_cast<size_t>(nameLength));
            name[nameLength] = '\0';
            if (!onlyNew || !findCookieEntry(host, name))
                storeCookie(host, p, nameLength, v, static_cast<int32_t>(valueEnd - v));
        }
        if (!end)
            return;
        p = end + 1;
    }
}

// Makes the store on first use, seeded from the configured cookie for the current server (or,
// while none is set, for the host the store is first used for).
void makeCookieStore(const char* host)
{
    if (s_cookieStoreMade)
        return;
    s_cookieStoreMade = 1;
    s_cookies.count = 0;
    s_cookies.alloc = heapAlloc;
    s_cookies.free = heapFree;
    s_cookies.first = s_cookies.last = nullptr;
    addPairs(s_serverHost[0] ? s_serverHost : host, g_cfg.cookie, 0, 0);
}

// Stores or replaces a cookie of host: 1 when stored.
int storeCookie(const char* host, const char* name, int32_t nameLength, const char* value, int32_t valueLength)
{
    if (!host || !*host || nameLength <= 0 || nameLength > kMaxCookieName || valueLength < 0 ||
        valueLength > kMaxCookieValue)
        return 0;
    char key[kMaxCookieName + 1];
    std::memcpy(key, name, static_cast<size_t>(nameLength));
    key[nameLength] = '\0';
    char text[kMaxCookieValue + 1];
    std::memcpy(text, value, static_cast<size_t>(valueLength));
    text[valueLength] = '\0';
    // A name or value with a line break or other control character would break the header apart.
    if (hasControl(key) || hasControl(text))
        return 0;
    makeCookieStore(host);
    CookieEntry* e = findCookieEntry(host, key);
    if (e) {
        if (valueLength + 1 > e->pair->capacity) {
            char* grown = static_cast<char*>(std::malloc(static_cast<size_t>(valueLength) + 1));
            if (!grown)
                return 0;
            std::free(e->pair->value);
            e->pair->value = grown;
            e->pair->capacity = valueLength + 1;
        }
        std::memcpy(e->pair->value, text, static_cast<size_t>(valueLength) + 1);
        return 1;
    }
    CookieEntry* entry = static_cast<CookieEntry*>(std::malloc(sizeof(CookieEntry)));
    if (!entry)
        return 0;
    entry->pair = TXT_newKeyValue(valueLength, heapAlloc, key, nameLength, text);
    if (!entry->pair) {
        std::free(entry);
        return 0;
    }
    STR_copyMax(host, sizeof entry->host, entry->host);
    if (!LL_append(&s_cookies, entry)) {
        std::free(entry->pair->value);
        std::free(entry->pair->key);
        std::free(entry->pair);
        std::free(entry);
        return 0;
    }
    return 1;
}

// The store's pairs of host as "name=value; " in list order within 127 characters, ending in ';'.
int32_t buildCookieHeader(const char* host, char* out, int32_t size)
{
    out[0] = '\0';
    int32_t length = 0;
    for (ListNode* n = s_cookies.first; n; n = n->next) {
        CookieEntry* e = static_cast<CookieEntry*>(n->data);
        if (!sameHost(e->host, host))
            continue;
        int32_t nl = static_cast<int32_t>(std::strlen(e->pair->key));
        int32_t vl = static_cast<int32_t>(std::strlen(e->pair->value));
        if (length + nl + vl + 4 > SRVR_COOKIE_TEXT_SIZE - 1 || length + nl + vl + 4 > size)
            break;
        append(out, size, &length, e->pair->key, nl);
        append(out, size, &length, "=");
        append(out, size, &length, e->pair->value, vl);
        append(out, size, &length, "; ");
    }
    if (length > 0 && out[length - 1] == ' ')
        out[--length] = '\0';
    return length;
}

void freeCookies()
{
    for (ListNode* n = s_cookies.first; n; n = n->next) {
        CookieEntry* e = static_cast<CookieEntry*>(n->data);
        std::free(e->pair->value);
        std::free(e->pair->key);
        std::free(e->pair);
        std::free(e);
    }
    LL_clear(nullptr, &s_cookies);
    s_cookieStoreMade = 0;
    s_cookieText[0] = '\0';
    s_cookieTextHost[0] = '\0';
}

// --- Masking of secrets in log lines ---

int secretName(const char* name, int32_t length)
{
    static const char* const kWords[] = {"pass", "pwd", "auth", "token", "secret", "session", "cookie", "key"};
    char lowered[64];
    if (length <= 0)
        return 0;
    if (length > 63)
        length = 63;
    for (int32_t i = 0; i < length; ++i)
        lowered[i] = lower(name[i]);
    lowered[length] = '\0';
    for (const char* word : kWords)
        if (std::strstr(lowered, word))
            return 1;
    return 0;
}

} // namespace

// ============================================================================================
// Set-up, server and connection mode

void SRVR_StartWinsock()
{
    if (s_winsockStarted)
        return;
    PS_startup();
    s_winsockStarted = 1;
}

void SRVR_Init()
{
    SRVR_StartWinsock();
    std::memset(&s_shared, 0, sizeof s_shared);
    for (HttpConnection& c : s_table)
        clearSlot(&c);
    s_keptSlot = 0;
    s_xmlSlot = 0;
    PS_abortClear();
    RLY_resetFileTable();
    s_initialised = 1;
}

int32_t SRVR_ParseHostPort(const char* host, uint32_t* address, uint16_t* port)
{
    *address = SRVR_ADDRESS_NONE;
    *port = 80;
    if (!host)
        return 0;
    char name[256];
    const char* colon = std::strchr(host, ':');
    size_t length = colon ? static_cast<size_t>(colon - host) : std::strlen(host);
    if (colon) {
        int32_t parsed = 0;
        if (readDecimal(colon + 1, &parsed) && parsed > 0 && parsed < 65536)
            *port = static_cast<uint16_t>(parsed);
    }
    if (length == 0 || length >= sizeof name)
        return 0;
    std::memcpy(name, host, length);
    name[length] = '\0';
    if (PS_parseAddress(name, address) || PS_resolve(name, address))
        return 1;
    *address = SRVR_ADDRESS_NONE;
    return 0;
}

void SRVR_SetServerIpPort(const char* host)
{
    SRVR_ParseHostPort(host, &s_serverIp, &s_serverPort);
    makeHostKey(host, s_serverHost, sizeof s_serverHost);
}

uint32_t SRVR_ResolveHost(const char* host, char* text, int32_t size)
{
    LOG_printStr(0, "Host: %s\n", host ? host : "");
    uint32_t address;
    uint16_t port;
    int resolved = SRVR_ParseHostPort(host, &address, &port);
    if (text && size > 0) {
        text[0] = '\0';
        if (resolved) {
            char dotted[20];
            PS_formatAddress(address, dotted, sizeof dotted);
            int32_t length = 0;
            append(text, size, &length, dotted);
            if (port != 80) {
                char portText[12];
                formatDecimal(port, portText);
                append(text, size, &length, ":");
                append(text, size, &length, portText);
            }
        }
        LOG_printStr(0, "IP  : %s\n", text);
    } else {
        LOG_printInt(0, "IP  : 0x%X\n", static_cast<int32_t>(address));
    }
    return resolved ? address : SRVR_ADDRESS_NONE;
}

void SRVR_SetHostName(const char* host)
{
    if (host && std::strlen(host) < sizeof s_hostName && !hasControl(host))
        std::strcpy(s_hostName, host);
    else
        s_hostName[0] = '\0';
}

int32_t SRVR_SetServer(const char* host)
{
    if (!host || !*host) {
        s_connectionMode = 0;
        s_serverFiles = 0;
        requestFullRefresh();
        return 0;
    }
    char text[sizeof s_serverText];
    if (SRVR_ResolveHost(host, text, sizeof text) == SRVR_ADDRESS_NONE) {
        SOCK_setLastError(SOCK_ERROR_UNRESOLVED);
        return 0;
    }
    std::strcpy(s_serverText, text);
    makeHostKey(host, s_serverTextHost, sizeof s_serverTextHost);
    SRVR_SetServerIpPort(host);
    SRVR_SetHostName(host);
    if (s_connectionMode > 0)
        SRVR_SetConnectionMode(s_connectionMode);
    return 1;
}

int32_t SRVR_SetConnectionMode(int32_t mode)
{
    if (mode < 0 || mode > 2)
        return 0;
    s_connectionMode = mode;
    s_serverFiles = mode != 0 ? 1 : 0;
    if (mode != 0 && g_cfg.remote_mode) {
        s_serverFiles = 0;
        if (g_cfg.remote_mode == 2)
            s_connectionMode = 2;
    }
    requestFullRefresh();
    return 1;
}

int32_t SRVR_GetConnectionMode()
{
    return s_connectionMode;
}

int32_t SRVR_ServerFilesOn()
{
    return s_serverFiles;
}

uint32_t SRVR_ServerAddress()
{
    return s_serverIp;
}

uint16_t SRVR_ServerPort()
{
    return s_serverPort;
}

const char* SRVR_ServerAddressText()
{
    return s_serverText;
}

const char* SRVR_HostName()
{
    return s_hostName;
}

const char* SRVR_CurrentHost()
{
    return s_serverHost;
}

void SRVR_SetEncodeSpecialChar(int32_t on)
{
    s_encodeSpecialChar = on ? 1 : 0;
}

int32_t SRVR_EncodeSpecialChar()
{
    return s_encodeSpecialChar;
}

void SRVR_AbortNetwork()
{
    PS_abortSet();
}

// ============================================================================================
// Connections

int32_t SRVR_FindFreeSlot()
{
    for (int32_t i = 1; i < SRVR_SLOT_COUNT; ++i) {
        HttpConnection* c = &s_table[i];
        if (!c->inUse) {
            clearSlot(c);
            c->inUse = 1;
            SRVR_ResetChunkDecoder(&c->chunk);
            return i;
        }
    }
    return 0;
}

int32_t SRVR_OpenConnection(const char* host, HttpResponse* response)
{
    if (!s_initialised)
        SRVR_Init();
    int32_t slot = SRVR_FindFreeSlot();
    if (!slot)
        return 0;
    HttpConnection* c = &s_table[slot];
    uint32_t address;
    uint16_t port;
    SRVR_ParseHostPort(host, &address, &port);
    int32_t sock = OpenSocket(address, port);
    if (sock < 0) {
        clearSlot(c);
        return 0;
    }
    c->ip = address;
    c->port = port;
    c->socket = sock;
    c->response = response;
    c->lastUseTick = POS_ticks();
    c->receiveBuffer = s_receiveBuffer;
    c->requestBuffer = s_requestBuffer;
    c->pending = 0;
    connectionHostKey(host, c->host, sizeof c->host);
    return slot;
}

HttpConnection* SRVR_Connection(int32_t slot)
{
    return slotOf(slot);
}

HttpResponse* SRVR_SharedResponse()
{
    return &s_shared;
}

int32_t SRVR_Send(int32_t slot, const char* bytes, int32_t length)
{
    HttpConnection* c = slotOf(slot);
    if (!c)
        return 0;
    int32_t n = SOCK_send(c->socket, bytes, length);
    if (n < 0) {
        ERR_printf(0, "SRVR_WriteBuffer: send failed !\n", nullptr);
        return 0;
    }
    return n;
}

void SRVR_CloseConnection(int32_t slot)
{
    if (slot < 1 || slot >= SRVR_SLOT_COUNT)
        return;
    HttpConnection* c = &s_table[slot];
    if (c->socket >= 0)
        closesock(c->socket);
    clearSlot(c);
    // A closed slot may be handed out again: it can no longer be a kept connection.
    if (s_keptSlot == slot)
        s_keptSlot = 0;
    if (s_xmlSlot == slot)
        s_xmlSlot = 0;
}

void SRVR_CloseSocket(int32_t sock)
{
    closesock(sock);
}

int32_t SRVR_OpenSocket(const char* host)
{
    char key[SRVR_HOST_SIZE];
    connectionHostKey(host, key, sizeof key);
    int32_t slot = 0;
    if (g_cfg.keep_alive == 0) {
        if (s_keptSlot)
            SRVR_CloseKeptConnection(1);
        slot = SRVR_OpenConnection(host, nullptr);
    } else {
        if (s_keptSlot) {
            HttpConnection* c = &s_table[s_keptSlot];
            uint32_t now = POS_ticks();
            uint32_t idle = now - c->lastUseTick;
            c->lastUseTick = now;
            // Reused only for the same peer and only when nothing of an earlier answer is left on it.
            if (idle < SRVR_KEEP_IDLE_MS && sameHost(c->host, key) && connectionClean(c))
                slot = s_keptSlot;
            else
                SRVR_CloseKeptConnection(1);
        }
        if (!slot) {
            slot = SRVR_OpenConnection(host, nullptr);
            s_keptSlot = slot;
        }
    }
    if (slot) {
        HttpConnection* c = &s_table[slot];
        s_serverIp = c->ip;
        s_serverPort = c->port;
        std::strcpy(s_serverHost, c->host);
    }
    return slot;
}

void SRVR_ReleaseConnection(int32_t slot, int32_t force)
{
    if (!slotOf(slot))
        return;
    if (slot != s_keptSlot) {
        SRVR_CloseConnection(slot);
        return;
    }
    if (force || g_cfg.keep_alive == 0) {
        SRVR_CloseKeptConnection(1);
        return;
    }
    HttpConnection* c = &s_table[slot];
    if (responseOf(c)->keepAlive && drainBody(slot))
        return;
    SRVR_CloseConnection(slot);
    s_keptSlot = 0;
}

void SRVR_CloseKeptConnection(int32_t log)
{
    if (!s_keptSlot)
        return;
    SRVR_CloseConnection(s_keptSlot);
    s_keptSlot = 0;
    if (log)
        LOG_printStr(0, " Close keep-alive socket\n", nullptr);
}

void SRVR_CloseAll()
{
    if (s_relaySocket >= 0)
        closesock(s_relaySocket);
    s_relaySocket = -1;
    if (s_xmlSlot)
        SRVR_CloseConnection(s_xmlSlot);
    s_xmlSlot = 0;
    SRVR_CloseKeptConnection(0);
}

int32_t SRVR_KeptConnection()
{
    return s_keptSlot;
}

int32_t SRVR_XmlConnection()
{
    return s_xmlSlot;
}

void SRVR_SetXmlConnection(int32_t slot)
{
    s_xmlSlot = slotOf(slot) ? slot : 0;
}

int32_t RLY_OpenSocket(char* answer, int32_t answerSize, uint32_t address, uint32_t nowTick)
{
    if (!s_initialised)
        SRVR_Init();
    int32_t sock = PS_socketTcp();
    if (sock < 0) {
        ERR_printf(PS_lastError(), "Relay URL: socket creation failed !\n", nullptr);
        return -1;
    }
    if (PS_setLinger(sock, 1, 1) != 0)
        ERR_printf(PS_lastError(), "Relay URL: Unable to set SO_LINGER!\n", nullptr);
    if (PS_setKeepAlive(sock, 1) != 0)
        ERR_printf(PS_lastError(), "Relay URL: Unable to set SO_KEEPALIVE\n", nullptr);
    PS_setSendBuffer(sock, 65535);
    if (s_relayKeepAlive) {
        s_relaySocket = sock;
        s_relayAddress = address;
        s_relayTick = nowTick;
    }
    if (SOCK_connect(sock, address, s_serverPort) != 0) {
        if (answer && answerSize > 0) {
            answer[0] = '\0';
            int32_t length = 0;
            if (!s_serverText[0] || !append(answer, answerSize, &length, "Connection to host \"") ||
                !append(answer, answerSize, &length, s_serverText) ||
                !append(answer, answerSize, &length, "\" failed !"))
                STR_copyMax("No connection", answerSize, answer);
        }
        closesock(sock);
        return -1;
    }
    return sock;
}

void SRVR_SetRelayKeepAlive(int32_t on)
{
    s_relayKeepAlive = on ? 1 : 0;
}

int32_t SRVR_RelayKeepAlive()
{
    return s_relayKeepAlive;
}

int32_t SRVR_RelayKept(uint32_t* address, uint32_t* tick)
{
    if (address)
        *address = s_relayAddress;
    if (tick)
        *tick = s_relayTick;
    return s_relaySocket;
}

void SRVR_SetRelayKeptTick(uint32_t tick)
{
    s_relayTick = tick;
}

// ============================================================================================
// Requests

int32_t SRVR_UseHttp11()
{
    return g_cfg.http_version == 1 || SRVT_serverType() == 101 || SRVT_serverType() == 117;
}

int32_t SRVR_WriteRequestTarget(const char* prefix, const char* path, char* out, int32_t size)
{
    if (!out || size <= 0)
        return -1;
    out[0] = '\0';
    if (!path)
        return -1;
    // A path beginning with '/' stands alone, any other follows the prefix.
    int32_t joined = 0;
    s_joined[0] = '\0';
    int fits = 1;
    if (path[0] == '/')
        fits = append(s_joined, sizeof s_joined, &joined, path + 1);
    else
        fits = (!prefix || append(s_joined, sizeof s_joined, &joined, prefix)) &&
               append(s_joined, sizeof s_joined, &joined, path);
    if (!fits || size < 2)
        return -1;
    VM_removeDotDot(s_joined);
    if (CP_enabled())
        CP_fromUtf8(s_joined, s_converted, sizeof s_converted);
    else
        STR_copyMax(s_joined, sizeof s_converted, s_converted);
    out[0] = '/';
    int32_t escaped = SRVR_EscapeUrl(s_converted, 1, 1, out + 1, size - 1);
    if (escaped < 0) {
        out[0] = '\0';
        return -1;
    }
    return escaped + 1;
}

int32_t SRVR_WriteRequestLine(const char* method, const char* prefix, const char* path, char* out, int32_t size)
{
    if (!out || size <= 0)
        return -1;
    out[0] = '\0';
    if (!method || !path)
        return -1;
    int32_t length = 0;
    const char* version = SRVR_UseHttp11() ? " HTTP/1.1\r\n" : " HTTP/1.0\r\n";
    if (append(out, size, &length, method) && append(out, size, &length, " ")) {
        int32_t target = SRVR_WriteRequestTarget(prefix, path, out + length, size - length);
        if (target >= 0) {
            length += target;
            if (append(out, size, &length, version))
                return length;
        }
    }
    out[0] = '\0';
    char masked[256];
    SRVR_MaskForLog(path, masked, sizeof masked);
    LOG_printStr(0, " Request too long, not sent: %s\n", masked);
    return -1;
}

int32_t SRVR_AddUserAgent(char* out, int32_t size)
{
    int32_t length = static_cast<int32_t>(std::strlen(out));
    return append(out, size, &length, g_cfg.http_version != 0 ? kUserAgent : kUserAgentOld) ? length : -1;
}

int32_t SRVR_AddHeaders(int32_t slot, char* out, int32_t size, int32_t keepAlive)
{
    int32_t length = SRVR_AddUserAgent(out, size);
    if (length < 0)
        return -1;
    int ok = 1;
    if (s_hostName[0])
        ok = append(out, size, &length, "Host: ") && append(out, size, &length, s_hostName) &&
             append(out, size, &length, "\r\n");
    HttpConnection* c = slotOf(slot);
    if (ok && c && responseOf(c)->range) {
        const HttpRange* r = responseOf(c)->range;
        char line[64] = "Range: bytes=";
        int32_t n = static_cast<int32_t>(std::strlen(line));
        char number[12];
        if (r->first != -1) {
            formatDecimal(r->first, number);
            append(line, sizeof line, &n, number);
        }
        append(line, sizeof line, &n, "-");
        if (r->last != -1) {
            formatDecimal(r->last, number);
            append(line, sizeof line, &n, number);
        }
        append(line, sizeof line, &n, "\r\n");
        ok = append(out, size, &length, line);
        LOG_printStr(0, " %s", line);
    }
    const char* host = requestHost(slot);
    char cookie[SRVR_COOKIE_TEXT_SIZE];
    if (ok && SRVR_CookieText(host, cookie, sizeof cookie) > 0)
        ok = append(out, size, &length, "Cookie: ") && append(out, size, &length, cookie) &&
             append(out, size, &length, "\r\n");
    const char* auth = SRVR_Credential(0, host);
    if (ok && *auth)
        ok = append(out, size, &length, "Authorization: ") && append(out, size, &length, auth) &&
             append(out, size, &length, "\r\n");
    const char* proxy = SRVR_Credential(1, host);
    if (ok && *proxy)
        ok = append(out, size, &length, "Proxy-Authorization: ") && append(out, size, &length, proxy) &&
             append(out, size, &length, "\r\n");
    if (ok && keepAlive)
        ok = append(out, size, &length, "Connection: keep-alive\r\n");
    return ok ? length : -1;
}

int32_t SRVR_WriteGetHeader(int32_t extraLength, const char* prefix, char* out, int32_t slot, const char* method,
                            const char* path, const char* extra, int32_t size)
{
    HttpConnection* c = slotOf(slot);
    if (!c || !out || size <= 0)
        return 0;
    int32_t length = SRVR_WriteRequestLine(method, prefix, path, out, size);
    if (length < 0)
        return 0;
    if (debugLevel() > 1)
        SRVR_LogRequest(method, c->ip, c->port, out);
    length = SRVR_AddHeaders(slot, out, size, g_cfg.keep_alive);
    if (length < 0) {
        LOG_printStr(0, " Request head too long, not sent\n", nullptr);
        return 0;
    }
    c->headRequest = std::strcmp(method, "HEAD") == 0 ? 1 : 0;
    if (extra && extraLength > 2) {
        const char* closing = "\r\n\r\n";
        if (extraLength >= 4 && std::memcmp(extra + extraLength - 4, "\r\n\r\n", 4) == 0)
            closing = "";
        else if (extraLength >= 2 && std::memcmp(extra + extraLength - 2, "\n\n", 2) == 0)
            closing = "";
        else if (extra[extraLength - 1] == '\n')
            closing = "\r\n";
        if (length + extraLength + 4 < size) {
            std::memcpy(out + length, extra, static_cast<size_t>(extraLength));
            length += extraLength;
            out[length] = '\0';
            append(out, size, &length, closing);
            return SRVR_Send(slot, out, length);
        }
        int32_t sent = SRVR_Send(slot, out, length);
        if (sent <= 0)
            return 0;
        int32_t more = SRVR_Send(slot, extra, extraLength);
        if (more <= 0)
            return 0;
        int32_t last = static_cast<int32_t>(std::strlen(closing));
        if (last > 0 && SRVR_Send(slot, closing, last) <= 0)
            return 0;
        return sent + more + last;
    }
    if (!append(out, size, &length, "\r\n")) {
        LOG_printStr(0, " Request head too long, not sent\n", nullptr);
        return 0;
    }
    return SRVR_Send(slot, out, length);
}

int32_t SRVR_WritePostHeader(int32_t slot, const char* prefix, const char* path, const char* contentType,
                             int32_t contentLength, const char* extra, int32_t extraLength)
{
    HttpConnection* c = slotOf(slot);
    if (!c || !path)
        return 0;
    if (c->pending > 0 && !SRVR_FlushBuffer(slot))
        return 0;
    char* out = c->requestBuffer;
    int32_t length = SRVR_WriteRequestLine("POST", prefix, path, out, SRVR_REQUEST_SIZE);
    if (length < 0)
        return 0;
    const char* p = path[0] == '/' ? path + 1 : path;
    int counted = STR_startsWith("cgi-bin", p) || STR_startsWith("PLC/webvisu.htm", p);
    if (!counted || SRVR_CountRequestLog())
        SRVR_LogRequest("POST", c->ip, c->port, out);
    length = SRVR_AddHeaders(slot, out, SRVR_REQUEST_SIZE, g_cfg.keep_alive);
    char number[12];
    formatDecimal(contentLength, number);
    if (length < 0 || !append(out, SRVR_REQUEST_SIZE, &length, "Content-Type: ") ||
        !append(out, SRVR_REQUEST_SIZE, &length, contentType ? contentType : "") ||
        !append(out, SRVR_REQUEST_SIZE, &length, "\r\nContent-Length: ") ||
        !append(out, SRVR_REQUEST_SIZE, &length, number) || !append(out, SRVR_REQUEST_SIZE, &length, "\r\n")) {
        out[0] = '\0';
        LOG_printStr(0, " Request head too long, not sent\n", nullptr);
        return 0;
    }
    c->pending = length;
    c->headRequest = 0;
    if (extra && extraLength >= 4 && !SRVR_WriteBuffer(slot, extra, extraLength))
        return 0;
    if (!SRVR_WriteBuffer(slot, "\r\n", 2))
        return 0;
    return c->pending;
}

int32_t SRVR_WriteBuffer(int32_t slot, const char* bytes, int32_t length)
{
    HttpConnection* c = slotOf(slot);
    if (!c || !bytes || length < 0)
        return 0;
    if (c->pending + length > 0xFFFE && c->pending > 0 && !SRVR_FlushBuffer(slot))
        return 0;
    if (length > 0xFFFE)
        return SRVR_Send(slot, bytes, length) == length ? length : 0;
    std::memcpy(c->requestBuffer + c->pending, bytes, static_cast<size_t>(length));
    c->pending += length;
    return length;
}

int32_t SRVR_FlushBuffer(int32_t slot)
{
    HttpConnection* c = slotOf(slot);
    if (!c)
        return 0;
    if (c->pending <= 0)
        return 1;
    int32_t pending = c->pending;
    int32_t sent = SRVR_Send(slot, c->requestBuffer, pending);
    if (sent > 0)
        c->pending = 0;
    return sent == pending ? 1 : 0;
}

int32_t SRVR_CountRequestLog()
{
    if (s_requestLogCount >= 10)
        return 0;
    ++s_requestLogCount;
    return 1;
}

void SRVR_ResetRequestLogCount()
{
    s_requestLogCount = 0;
}

// ============================================================================================
// Answers

int32_t SRVR_ParseStatusLine(char** bodyStart, int32_t* status, char* data, int32_t length)
{
    char* end = findHeadEnd(data, length);
    if (length >= 12 && std::memcmp(data, "HTTP/1.", 7) == 0 && data[7] >= '0' && data[7] <= '9') {
        int32_t minor = 0;
        int32_t code = 0;
        int32_t i = 7;
        while (i < length && data[i] >= '0' && data[i] <= '9' && minor < 1000)
            minor = minor * 10 + (data[i++] - '0');
        if (i < length && isBlank(data[i])) {
            while (i < length && isBlank(data[i]))
                ++i;
            while (i < length && data[i] >= '0' && data[i] <= '9' && code < 100000)
                code = code * 10 + (data[i++] - '0');
            s_shared.minorVersion = minor;
            *status = code;
        }
    }
    if (*status >= 400) {
        *bodyStart = end ? end : data + length;
        return 1;
    }
    if (*status == 100) {
        *bodyStart = (end && end < data + length && *end == 'H') ? end : nullptr;
        return 0;
    }
    if (end) {
        *bodyStart = end;
        s_lastBodyStart = end;
        return 1;
    }
    return 0;
}

int32_t SRVR_ReadHeader(int32_t slot, char* buf, int32_t size, char** bodyStart, int32_t* bodyBytes,
                        int32_t* status)
{
    HttpConnection* c = slotOf(slot);
    if (status)
        *status = 0;
    if (bodyStart)
        *bodyStart = nullptr;
    if (bodyBytes)
        *bodyBytes = 0;
    if (!c || !buf || size < 2)
        return 0;
    c->chunked = 0;
    c->hasLength = 0;
    c->contentLength = 0;
    c->serverKeepAlive = 0;
    c->bodyKind = SRVR_BODY_UNKNOWN;
    c->bodyLeft = 0;
    HttpResponse* r = responseOf(c);
    r->keepAlive = 0;
    r->retryAfter = 0;
    r->authenticate = nullptr;
    r->location = nullptr;
    r->refreshSeconds = 0;
    r->acceptRanges = 0;
    r->gzipEncoded = 0;
    r->status = 0;
    s_shared.minorVersion = 0;

    int32_t have = 0;
    int32_t empty = 0;
    int32_t st = 0;
    char* start = nullptr;
    int complete = 0;
    buf[0] = '\0';
    while (!complete) {
        if (have >= size - 1)
            break; // the head does not fit into the buffer
        SOCK_setLastError(0);
        int32_t n = SOCK_recv(c->socket, size - 1 - have, buf + have);
        if (n == 0) {
            c->peerClosed = 1;
            break;
        }
        if (n < 0) {
            // A time-out ends the read at once: a silent server costs one receive time-out.
            if (++empty >= 4 || PS_aborted() || SOCK_lastError() == SOCK_ERROR_TIMEOUT)
                break;
            continue;
        }
        have += n;
        buf[have] = '\0';
        for (;;) {
            st = 0;
            start = nullptr;
            complete = SRVR_ParseStatusLine(&start, &st, buf, have);
            if (st != 100)
                break;
            // An interim answer is dropped; the real one may already follow in the buffer.
            char* next = start ? start : findHeadEnd(buf, have);
            complete = 0;
            st = 0;
            if (!next)
                break; // the interim head is not complete yet: read on
            int32_t rest = static_cast<int32_t>(buf + have - next);
            std::memmove(buf, next, static_cast<size_t>(rest));
            have = rest;
            buf[have] = '\0';
            if (have == 0)
                break;
        }
    }
    if (!complete || !start) {
        c->bodyKind = SRVR_BODY_UNKNOWN;
        return have;
    }
    // A status of 400 or more completes at once, perhaps before the end of its head was read.
    const int headEnded = findHeadEnd(buf, have) != nullptr;
    int32_t bodyCount = static_cast<int32_t>(buf + have - start);
    if (status)
        *status = st;
    r->status = st;
    if (st >= 1) {
        char saved = *start;
        *start = '\0';
        const char* head = buf;
        const char* v;
        if (g_cfg.keep_alive >= 2 && s_shared.minorVersion > 0 && st != 400)
            r->keepAlive = 1;
        if ((v = findHeader(head, "connection:")) != nullptr) {
            if (STR_startsWithFn(v, "close", STR_charEqualNoCase)) {
                c->serverKeepAlive = 0;
                r->keepAlive = 0;
            } else if (STR_startsWithFn(v, "keep-alive", STR_charEqualNoCase)) {
                c->serverKeepAlive = 1;
                r->keepAlive = 1;
            }
        }
        int32_t number = 0;
        if ((v = findHeader(head, "content-length:")) != nullptr && readDecimal(v, &number)) {
            c->hasLength = 1;
            c->contentLength = number;
        }
        if ((v = findHeader(head, "transfer-encoding:")) != nullptr && SRVR_MatchWildcard(v, "*chunked*") == 0)
            c->chunked = 1;
        if ((v = findHeader(head, "server:")) != nullptr) {
            int32_t i = 0;
            while (v[i] && v[i] != '\r' && v[i] != '\n' && i < static_cast<int32_t>(sizeof r->server) - 1) {
                r->server[i] = v[i];
                ++i;
            }
            r->server[i] = '\0';
        }
        if (st == 200 || st == 206) {
            if ((v = findHeader(head, "accept-ranges:")) != nullptr)
                r->acceptRanges = *v;
            if (st == 206 && r->range && (v = findHeader(head, "content-range:")) != nullptr &&
                STR_startsWithFn(v, "bytes ", STR_charEqualNoCase)) {
                const char* p = v + 6;
                int32_t first = 0, last = 0, total = 0;
                if (readDecimal(p, &first)) {
                    r->range->first = first;
                    const char* dash = std::strchr(p, '-');
                    if (dash && readDecimal(dash + 1, &last))
                        r->range->last = last;
                    const char* slash = std::strchr(p, '/');
                    if (slash && readDecimal(slash + 1, &total))
                        r->range->total = total;
                }
            }
            if ((v = findHeader(head, "refresh:")) != nullptr) {
                readDecimal(v, &r->refreshSeconds);
                const char* lineEnd = std::strchr(v, '\n');
                const char* url = TXT_findNoCase(v, "url=");
                if (url && (!lineEnd || url < lineEnd))
                    r->location = const_cast<char*>(url + 4);
            }
            SRVR_ParseSetCookie(head, c->host);
        } else if (st == 301 || st == 302 || st == 303 || st == 305 || st == 307) {
            if ((v = findHeader(head, "location:")) != nullptr)
                r->location = const_cast<char*>(v);
            SRVR_ParseSetCookie(head, c->host);
        } else if (st == 401 || st == 407) {
            const char* line = nullptr;
            if (findHeader(head, st == 401 ? "www-authenticate:" : "Proxy-Authenticate:", &line) != nullptr)
                r->authenticate = const_cast<char*>(line);
            STR_copyMax(c->host, SRVR_HOST_SIZE, s_challengeHost[st == 407 ? 1 : 0]);
        } else if (st == 503) {
            if ((v = findHeader(head, "retry-after:")) != nullptr)
                readDecimal(v, &r->retryAfter);
        }
        *start = saved;
    }
    // How the body ends, so that a kept connection is only reused after its body was read.
    int32_t rawBody = bodyCount;
    if (!headEnded)
        c->bodyKind = SRVR_BODY_UNKNOWN;
    else if (c->headRequest || (st >= 100 && st < 200) || st == 204 || st == 304)
        c->bodyKind = rawBody > 0 ? SRVR_BODY_UNKNOWN : SRVR_BODY_NONE;
    else if (c->chunked)
        c->bodyKind = SRVR_BODY_CHUNKED;
    else if (c->hasLength) {
        c->bodyKind = rawBody > c->contentLength ? SRVR_BODY_UNKNOWN : SRVR_BODY_LENGTH;
        c->bodyLeft = rawBody > c->contentLength ? 0 : c->contentLength - rawBody;
        if (rawBody > c->contentLength)
            bodyCount = c->contentLength; // what follows the body is no part of it
    } else
        c->bodyKind = SRVR_BODY_CLOSE;
    if (c->chunked) {
        SRVR_ResetChunkDecoder(&c->chunk);
        c->chunk.data = start;
        c->chunk.size = bodyCount;
        bodyCount = SRVR_DecodeChunks(&c->chunk);
        if (c->chunk.state == CH_DONE && c->chunk.position < c->chunk.size)
            c->bodyKind = SRVR_BODY_UNKNOWN; // bytes after the body that nobody asked for
    }
    if (bodyStart)
        *bodyStart = start;
    if (bodyBytes)
        *bodyBytes = bodyCount;
    return have;
}

int32_t SRVR_ReadBody(int32_t slot, char* buf, int32_t size)
{
    HttpConnection* c = slotOf(slot);
    if (!c || !buf || size <= 0 || c->peerClosed)
        return 0;
    if (c->bodyKind == SRVR_BODY_NONE || (c->bodyKind == SRVR_BODY_UNKNOWN && !c->chunked))
        return 0;
    if (c->bodyKind == SRVR_BODY_LENGTH) {
        if (c->bodyLeft <= 0)
            return 0;
        if (size > c->bodyLeft)
            size = c->bodyLeft;
    }
    if (c->bodyKind == SRVR_BODY_CHUNKED && (c->chunk.state == CH_DONE || c->chunk.state == CH_ERROR))
        return 0;
    for (;;) {
        int32_t n = SOCK_recv(c->socket, size, buf);
        if (n == 0)
            c->peerClosed = 1;
        if (n <= 0)
            return n;
        c->lastUseTick = POS_ticks();
        if (c->bodyKind == SRVR_BODY_LENGTH)
            c->bodyLeft -= n;
        if (!c->chunked)
            return n;
        c->chunk.data = buf;
        c->chunk.size = n;
        c->chunk.position = 0;
        int32_t decoded = SRVR_DecodeChunks(&c->chunk);
        if (c->chunk.state == CH_DONE && c->chunk.position < c->chunk.size)
            c->bodyKind = SRVR_BODY_UNKNOWN;
        // A block of size lines alone gives no data: read on until data or the end comes.
        if (decoded > 0 || c->chunk.state == CH_DONE || c->chunk.state == CH_ERROR)
            return decoded;
    }
}

int32_t SRVR_IsBodyComplete(int32_t slot)
{
    HttpConnection* c = slotOf(slot);
    if (!c)
        return 1;
    return c->chunked && c->chunk.lastChunk && c->chunk.state == CH_DONE ? 1 : 0;
}

void SRVR_ResetChunkDecoder(ChunkDecoder* decoder)
{
    std::memset(decoder, 0, sizeof *decoder);
    decoder->state = CH_SIZE;
}

int32_t SRVR_ChunkGetc(ChunkDecoder* d)
{
    while (d->data && d->position < d->size) {
        int c = static_cast<unsigned char>(d->data[d->position]);
        switch (d->state) {
        case CH_SIZE:
            if (hexValue(c) >= 0) {
                d->sizeValue = static_cast<uint32_t>(hexValue(c));
                d->digits = 1;
                d->state = CH_DIGITS;
            } else if (c != '\r' && c != '\n' && c != ' ' && c != '\t') {
                d->state = CH_ERROR;
                return -1;
            }
            ++d->position;
            break;
        case CH_DIGITS:
        case CH_EXTENSION:
            ++d->position;
            if (d->state == CH_DIGITS && hexValue(c) >= 0) {
                if (d->digits >= 7) { // larger than 0xFFFFFFF: no chunk of a controller is that big
                    d->state = CH_ERROR;
                    return -1;
                }
                d->sizeValue = d->sizeValue * 16 + static_cast<uint32_t>(hexValue(c));
                ++d->digits;
            } else if (c == '\n') {
                if (d->sizeValue == 0) {
                    d->lastChunk = 1;
                    d->state = CH_TRAILER_START;
                } else {
                    d->left = static_cast<int32_t>(d->sizeValue);
                    d->state = CH_DATA;
                }
            } else {
                d->state = CH_EXTENSION;
            }
            break;
        case CH_DATA:
            ++d->position;
            if (--d->left <= 0)
                d->state = CH_SIZE;
            return c;
        case CH_TRAILER_START:
            ++d->position;
            d->state = c == '\r' ? CH_TRAILER_CR : c == '\n' ? CH_DONE : CH_TRAILER_LINE;
            break;
        case CH_TRAILER_CR:
            ++d->position;
            d->state = c == '\n' ? CH_DONE : CH_TRAILER_LINE;
            break;
        case CH_TRAILER_LINE:
            ++d->position;
            if (c == '\n')
                d->state = CH_TRAILER_START;
            break;
        default: // CH_DONE, CH_ERROR
            return -1;
        }
    }
    return -1;
}

int32_t SRVR_DecodeChunks(ChunkDecoder* decoder)
{
    int32_t n = 0;
    int32_t c;
    while ((c = SRVR_ChunkGetc(decoder)) >= 0)
        decoder->data[n++] = static_cast<char>(c);
    return n;
}

namespace {
// The value ends at NUL or '"'.
bool valueEnds(const char* v) { return !*v || *v == '"'; }

// The greedy two-pointer match: a '*' first matches nothing; on a mismatch the last '*' takes one
// more character and the rest is tried again from there. Linear in practice, quadratic at worst.
// A run of two or more '*' first skips to the next '*' of the value (it matches from there as one
// '*' would), and fails when the value has none.
int32_t matchLinear(const char* v, const char* p)
{
    const char* starPattern = nullptr; // the pattern behind the last '*'
    const char* starValue = nullptr;   // where that '*' stops matching now
    for (;;) {
        if (*p == '*') {
            int stars = 0;
            while (*p == '*') {
                ++p;
                ++stars;
            }
            if (stars > 1) {
                while (!valueEnds(v) && *v != '*')
                    ++v;
                if (valueEnds(v))
                    return 1;
            }
            if (!*p)
                return 0;
            starPattern = p;
            starValue = v;
            continue;
        }
        if (!*p) {
            if (valueEnds(v))
                return 0;
        } else if (!valueEnds(v) && (*p == '-' || lower(*v) == lower(*p))) {
            ++p;
            ++v;
            continue;
        }
        // A mismatch: the last '*' takes one more character, if there is one.
        if (!starPattern || valueEnds(starValue))
            return 1;
        v = ++starValue;
        p = starPattern;
        if (valueEnds(v))
            return 1;
    }
}
} // namespace

int32_t SRVR_MatchWildcard(const char* value, const char* pattern)
{
    if (!value || !pattern)
        return 1;
    return matchLinear(value, pattern);
}

// ============================================================================================
// Escapes, log, absolute URLs

namespace {
const char kHex[] = "0123456789abcdef";

int putEscaped(char* out, int32_t size, int32_t* n, unsigned char b)
{
    if (*n + 3 >= size)
        return 0;
    out[(*n)++] = '%';
    out[(*n)++] = kHex[b >> 4];
    out[(*n)++] = kHex[b & 15];
    return 1;
}

int putChar(char* out, int32_t size, int32_t* n, char c)
{
    if (*n + 1 >= size)
        return 0;
    out[(*n)++] = c;
    return 1;
}
} // namespace

int32_t SRVR_EscapeUrl(const char* text, int32_t keepPlus, int32_t blanksOnly, char* out, int32_t size)
{
    if (!out || size <= 0)
        return -1;
    out[0] = '\0';
    if (!text)
        return 0;
    const int simple = !s_encodeSpecialChar || STR_startsWith("cgi-bin/", text);
    int32_t n = 0;
    int ok = 1;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p && ok; ++p) {
        unsigned char b = *p;
        if (simple) {
            if (b == ' ')
                ok = putChar(out, size, &n, '+');
            else if (b < 0x20 || b == 0x7F) // a line break must never split the request line
                ok = putEscaped(out, size, &n, b);
            else
                ok = putChar(out, size, &n, static_cast<char>(b));
        } else if (!blanksOnly && (std::strchr("%/\\=?&;", b) || (b == '+' && !keepPlus))) {
            ok = putEscaped(out, size, &n, b);
        } else if (b == ' ' || b < 0x20 || b > 0x7E) {
            ok = putEscaped(out, size, &n, b);
        } else {
            ok = putChar(out, size, &n, static_cast<char>(b));
        }
    }
    if (!ok) {
        out[0] = '\0';
        return -1;
    }
    out[n] = '\0';
    return n;
}

int32_t SRVR_EscapeForm(const char* text, char* out, int32_t size)
{
    if (!out || size <= 0)
        return -1;
    out[0] = '\0';
    if (!text)
        return 0;
    int32_t n = 0;
    int ok = 1;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p && ok; ++p) {
        unsigned char b = *p;
        if (std::strchr("%/\\=?&+", b) || b < 0x20 || b > 0x7E)
            ok = putEscaped(out, size, &n, b);
        else if (b == ' ')
            ok = putChar(out, size, &n, '+');
        else
            ok = putChar(out, size, &n, static_cast<char>(b));
    }
    if (!ok) {
        out[0] = '\0';
        return -1;
    }
    out[n] = '\0';
    return n;
}

void SRVR_MaskForLog(const char* text, char* out, int32_t size)
{
    if (!out || size <= 0)
        return;
    out[0] = '\0';
    if (!text)
        return;
    int32_t n = 0;
    const char* p = text;
    const char* itemStart = nullptr; // start of a query or form item name
    auto put = [&](char c) {
        if (n + 1 < size)
            out[n++] = c;
    };
    auto putMask = [&]() {
        for (const char* m = "***"; *m; ++m)
            put(*m);
    };
    while (*p) {
        // Header lines that carry secrets: their values are never shown.
        if ((p == text || p[-1] == '\n') &&
            (STR_startsWithFn(p, "Authorization:", STR_charEqualNoCase) ||
             STR_startsWithFn(p, "Proxy-Authorization:", STR_charEqualNoCase) ||
             STR_startsWithFn(p, "Cookie:", STR_charEqualNoCase))) {
            while (*p && *p != ':')
                put(*p++);
            put(*p++);
            put(' ');
            putMask();
            while (*p && *p != '\r' && *p != '\n')
                ++p;
            continue;
        }
        // The credentials of "scheme://user:password@host".
        if (p[0] == ':' && p[1] == '/' && p[2] == '/') {
            const char* at = p + 3;
            while (*at && *at != '/' && *at != '@' && *at != ' ')
                ++at;
            if (*at == '@') {
                for (int i = 0; i < 3; ++i)
                    put(*p++);
                putMask();
                p = at;
                continue;
            }
        }
        char c = *p;
        if (c == '?' || c == '&' || c == ';' || p == text)
            itemStart = (c == '?' || c == '&' || c == ';') ? p + 1 : p;
        if (c == '=' && itemStart && secretName(itemStart, static_cast<int32_t>(p - itemStart))) {
            put('=');
            putMask();
            ++p;
            while (*p && *p != '&' && *p != ';' && *p != ' ' && *p != '\r' && *p != '\n')
                ++p;
            itemStart = nullptr;
            continue;
        }
        if (c == ' ' || c == '\r' || c == '\n' || c == '/')
            itemStart = nullptr;
        put(c);
        ++p;
    }
    out[n] = '\0';
}

void SRVR_LogRequest(const char* method, uint32_t address, uint16_t port, const char* request)
{
    char line[1024];
    int32_t length = 0;
    line[0] = '\0';
    if (method) {
        append(line, sizeof line, &length, method);
        append(line, sizeof line, &length, ": ");
    }
    char dotted[20];
    PS_formatAddress(address, dotted, sizeof dotted);
    append(line, sizeof line, &length, "http://");
    append(line, sizeof line, &length, dotted);
    if (port != 80) {
        char number[12];
        formatDecimal(port, number);
        append(line, sizeof line, &length, ":");
        append(line, sizeof line, &length, number);
    }
    if (request) {
        const char* first = std::strchr(request, ' ');
        if (first) {
            ++first;
            const char* second = first;
            while (*second && *second != ' ' && *second != '\r' && *second != '\n')
                ++second;
            int32_t pathLength = static_cast<int32_t>(second - first);
            int32_t room = static_cast<int32_t>(sizeof line) - length - 2;
            if (pathLength > room)
                pathLength = room;
            if (pathLength > 0)
                append(line, sizeof line, &length, first, pathLength);
        }
    }
    char masked[1024];
    SRVR_MaskForLog(line, masked, sizeof masked);
    LOG_printStr(0, "%s\n", masked);
}

namespace {
int32_t s_requestLogMuted; // SRVR_RequestUrl logs nothing of the request
} // namespace

void SRVR_SetRequestLogMuted(int32_t on) { s_requestLogMuted = on ? 1 : 0; }

int32_t SRVR_RequestUrl(const char* method, const char* url)
{
    if (!method || !url)
        return 0;
    if (STR_startsWithFn(url, "https://", STR_charEqualNoCase)) {
        // https goes through the alternative request path (never in plain text); only the head
        // is wanted, a GET's body is read off and dropped.
        if (std::strcmp(method, "GET") != 0 && std::strcmp(method, "HEAD") != 0)
            return 0;
        CMyHttpRequest request{};
        request.url = url;
        request.method = std::strcmp(method, "HEAD") == 0 ? CMYHTTP_HEAD : CMYHTTP_GET;
        CMyHttp_request(&request);
        return request.httpStatus > 0 ? 1 : 0;
    }
    if (!STR_startsWithFn(url, "http://", STR_charEqualNoCase))
        return 0;
    if (std::strcmp(method, "GET") != 0 && std::strcmp(method, "HEAD") != 0)
        return 0;
    const char* hostStart = url + 7;
    const char* slash = std::strchr(hostStart, '/');
    if (!slash || slash == hostStart)
        return 0;
    char host[256];
    size_t hostLength = static_cast<size_t>(slash - hostStart);
    if (hostLength >= sizeof host)
        return 0;
    std::memcpy(host, hostStart, hostLength);
    host[hostLength] = '\0';
    if (hasControl(host))
        return 0;
    static HttpResponse response;
    std::memset(&response, 0, sizeof response);
    int32_t slot = SRVR_OpenConnection(host, &response);
    if (!slot)
        return 0;
    HttpConnection* c = &s_table[slot];
    char* out = c->requestBuffer;
    int32_t length = SRVR_WriteRequestLine(method, nullptr, slash, out, SRVR_REQUEST_SIZE);
    if (length < 0 || SRVR_AddUserAgent(out, SRVR_REQUEST_SIZE) < 0) {
        SRVR_CloseConnection(slot);
        return 0;
    }
    length = static_cast<int32_t>(std::strlen(out));
    if (!append(out, SRVR_REQUEST_SIZE, &length, "Host: ") || !append(out, SRVR_REQUEST_SIZE, &length, host) ||
        !append(out, SRVR_REQUEST_SIZE, &length, "\r\n\r\n")) {
        SRVR_CloseConnection(slot);
        return 0;
    }
    c->headRequest = std::strcmp(method, "HEAD") == 0 ? 1 : 0;
    if (SRVR_Send(slot, out, length) <= 0) {
        SRVR_CloseConnection(slot);
        return 0;
    }
    if (debugLevel() > 1 && !s_requestLogMuted)
        SRVR_LogRequest(method, c->ip, c->port, out);
    char* body = nullptr;
    int32_t bodyBytes = 0;
    int32_t status = 0;
    SRVR_ReadHeader(slot, c->receiveBuffer, SRVR_RECEIVE_SIZE + 1, &body, &bodyBytes, &status);
    LOG_printInt(0, "nreadData: %d\n", bodyBytes);
    SRVR_CloseConnection(slot);
    return 1;
}

// ============================================================================================
// Cookies and credentials

int32_t SRVR_ParseSetCookie(const char* head, const char* host)
{
    if (!head || !host || !*host || !findHeader(head, "set-cookie:"))
        return 0;
    makeCookieStore(host);
    static const char* const kAttributes[] = {"comment", "domain", "expires", "max-age", "path", "secure", "version"};
    int32_t stored = 0;
    const char* line = nullptr;
    const char* from = head;
    const char* v;
    // Every Set-Cookie line, in order; in each the pairs up to the first attribute.
    while ((v = findHeader(head, "set-cookie:", &line, from)) != nullptr) {
        from = line + 1;
        const char* end = v;
        while (*end && *end != '\r' && *end != '\n')
            ++end;
        const char* p = v;
        for (;;) {
            while (p < end && (isBlank(*p) || *p == ';'))
                ++p;
            if (p >= end)
                break;
            const char* itemEnd = p;
            while (itemEnd < end && *itemEnd != ';')
                ++itemEnd;
            const char* eq = static_cast<const char*>(std::memchr(p, '=', static_cast<size_t>(itemEnd - p)));
            int32_t nameLength = static_cast<int32_t>((eq ? eq : itemEnd) - p);
            while (nameLength > 0 && isBlank(p[nameLength - 1]))
                --nameLength;
            int attribute = 0;
            for (const char* a : kAttributes)
                if (static_cast<int32_t>(std::strlen(a)) == nameLength && STR_startsWithFn(p, a, STR_charEqualNoCase))
                    attribute = 1;
            if (attribute || !eq)
                break;
            const char* value = eq + 1;
            while (value < itemEnd && isBlank(*value))
                ++value;
            int32_t valueLength = static_cast<int32_t>(itemEnd - value);
            while (valueLength > 0 && isBlank(value[valueLength - 1]))
                --valueLength;
            stored += storeCookie(host, p, nameLength, value, valueLength);
            p = itemEnd;
        }
    }
    // Merge the current cookie text into the store, then rebuild it for the answering host.
    if (s_cookieText[0])
        addPairs(s_cookieTextHost, s_cookieText, 1, 1);
    buildCookieHeader(host, s_cookieText, sizeof s_cookieText);
    STR_copyMax(host, sizeof s_cookieTextHost, s_cookieTextHost);
    return stored;
}

void SRVR_SetCookie(const char* name, const char* value)
{
    SRVR_SetCookieFor(s_serverHost, name, value);
}

void SRVR_SetCookieFor(const char* host, const char* name, const char* value)
{
    if (!name || !*name || !value)
        return;
    char key[SRVR_HOST_SIZE];
    if (host && std::strchr(host, ':'))
        STR_copyMax(host, sizeof key, key);
    else
        makeHostKey(host, key, sizeof key);
    storeCookie(key, name, static_cast<int32_t>(std::strlen(name)), value, static_cast<int32_t>(std::strlen(value)));
}

void SRVR_SetCookieText(const char* text)
{
    makeCookieStore(s_serverHost);
    if (!text || hasControl(text) || std::strlen(text) >= sizeof s_cookieText) {
        s_cookieText[0] = '\0';
        return;
    }
    std::strcpy(s_cookieText, text);
    STR_copyMax(s_serverHost, sizeof s_cookieTextHost, s_cookieTextHost);
}

int32_t SRVR_CookieText(const char* host, char* out, int32_t size)
{
    if (!out || size <= 0)
        return 0;
    out[0] = '\0';
    if (!host || !*host)
        return 0;
    makeCookieStore(host);
    if (s_cookieText[0] && sameHost(s_cookieTextHost, host)) {
        STR_copyMax(s_cookieText, size, out);
        return static_cast<int32_t>(std::strlen(out));
    }
    return buildCookieHeader(host, out, size);
}

const char* SRVR_FindCookie(const char* host, const char* name)
{
    if (!host || !name)
        return nullptr;
    CookieEntry* e = findCookieEntry(host, name);
    return e ? e->pair->value : nullptr;
}

void SRVR_SetCredential(int32_t proxy, const char* value)
{
    int32_t kind = proxy ? 1 : 0;
    SRVR_SetCredentialFor(kind, s_challengeHost[kind][0] ? s_challengeHost[kind] : s_serverHost, value);
}

void SRVR_SetCredentialFor(int32_t proxy, const char* host, const char* value)
{
    Credential* table = s_credentials[proxy ? 1 : 0];
    char key[SRVR_HOST_SIZE];
    if (!host || !*host)
        STR_copyMax(s_serverHost, sizeof key, key);
    else if (std::strchr(host, ':'))
        STR_copyMax(host, sizeof key, key);
    else
        makeHostKey(host, key, sizeof key);
    if (!key[0])
        return;
    int32_t free = -1;
    for (int32_t i = 0; i < kCredentialSlots; ++i) {
        if (table[i].host[0] && sameHost(table[i].host, key)) {
            free = i;
            break;
        }
        if (!table[i].host[0] && free < 0)
            free = i;
    }
    int clear = !value || !*value || hasControl(value) || std::strlen(value) >= SRVR_CREDENTIAL_SIZE;
    if (free < 0) {
        if (clear)
            return;
        // The table is full: the oldest entry gives way.
        std::memmove(&table[0], &table[1], sizeof(Credential) * (kCredentialSlots - 1));
        free = kCredentialSlots - 1;
    }
    if (clear) {
        table[free].host[0] = '\0';
        table[free].value[0] = '\0';
        return;
    }
    STR_copyMax(key, sizeof table[free].host, table[free].host);
    STR_copyMax(value, sizeof table[free].value, table[free].value);
}

const char* SRVR_Credential(int32_t proxy, const char* host)
{
    const Credential* table = s_credentials[proxy ? 1 : 0];
    for (int32_t i = 0; i < kCredentialSlots; ++i)
        if (table[i].host[0] && sameHost(table[i].host, host))
            return table[i].value;
    return "";
}

const char* SRVR_ChallengeHost(int32_t proxy)
{
    return s_challengeHost[proxy ? 1 : 0];
}

void SRVR_testReset()
{
    for (int32_t i = 1; i < SRVR_SLOT_COUNT; ++i)
        if (s_table[i].inUse || s_table[i].socket >= 0)
            SRVR_CloseConnection(i);
    if (s_relaySocket >= 0)
        closesock(s_relaySocket);
    s_relaySocket = -1;
    s_initialised = 0;
    s_keptSlot = s_xmlSlot = 0;
    s_serverIp = 0;
    s_serverPort = 80;
    s_serverText[0] = s_hostName[0] = s_serverHost[0] = s_serverTextHost[0] = '\0';
    s_connectionMode = s_serverFiles = 0;
    s_relayKeepAlive = 0;
    s_encodeSpecialChar = 0;
    s_requestLogCount = 0;
    freeCookies();
    std::memset(s_credentials, 0, sizeof s_credentials);
    std::memset(s_challengeHost, 0, sizeof s_challengeHost);
    SRVR_Init();
}

// SRVR_OpenDiskCopy: comm/dl.cpp (the export copies of downloads).
