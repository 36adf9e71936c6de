// Sockets, HTTP connections, requests, answers and cookies of the own HTTP client (SRVR_).
//
// A table of three client connections (slot 0 stands for none) shares one receive buffer and one
// request buffer, so one request is built and read at a time. Downloads keep one connection alive
// for up to 30 s of idleness. Cookies and Basic credentials belong to the host (name and port) that
// set them and are only sent back to it. Engine thread only, except SRVR_AbortNetwork.
#pragma once

#include <cstdint>
#include <cstdio>

#define SRVR_SLOT_COUNT 4         // slot 0 is never handed out
#define SRVR_RECEIVE_SIZE 65535   // usable bytes of the shared receive buffer (one more holds a NUL)
#define SRVR_REQUEST_SIZE 65536   // bytes of the shared request buffer
#define SRVR_HOST_SIZE 136        // a host key: lower-case name, ':' and the port
#define SRVR_CREDENTIAL_SIZE 128  // an Authorization or Proxy-Authorization value
#define SRVR_COOKIE_TEXT_SIZE 128 // the Cookie header text
#define SRVR_KEEP_IDLE_MS 30000   // a kept download connection idle this long is not reused
#define SRVR_DRAIN_LIMIT 65536    // an unread answer body up to this size is read off a kept connection

#define SRVR_ADDRESS_NONE 0xFFFFFFFFu // an address that could not be resolved (INADDR_NONE)

// Byte range of a request and the total size the answer reported.
struct HttpRange {
    int32_t first; // first byte, -1 for none
    int32_t last;  // last byte, -1 for an open end
    int32_t spare;
    int32_t total; // total size from "Content-Range"
};

// What the head of an answer said.
struct HttpResponse {
    int32_t status;
    int32_t minorVersion;   // digit after "HTTP/1." (written into the shared record only)
    int32_t retryAfter;     // seconds of "retry-after:" of a 503 answer
    int32_t chunked;        // set by the body stream opener for a chunked answer without length
    int32_t keepAlive;      // the connection may be kept after this answer
    int32_t refreshSeconds; // number of a "refresh:" header
    int32_t gzipEncoded;    // only the alternative request path sets it
    char* location;         // into the head: "location:" value or the URL after "url=" of refresh
    char* authenticate;     // into the head: the "www-authenticate:" or "Proxy-Authenticate:" line
    char server[40];        // "server:" value, at most 39 characters
    int32_t contentLength;  // copied by the body stream opener
    char acceptRanges;      // first character of the "accept-ranges:" value
    HttpRange* range;       // the caller's byte range, or null
};

// Decoder of a chunked body. data, size and position are reset for every block read; the rest
// carries over between blocks, so a size line, an extension or a CR LF split across reads decodes
// the same as in one piece.
struct ChunkDecoder {
    char* data;
    int32_t size;
    int32_t position;
    int32_t left;        // data bytes left in the current chunk
    int32_t lastChunk;   // the zero-size chunk was read
    int32_t state;       // where in the chunk syntax the decoder stands (srvr.cpp)
    int32_t digits;      // hex digits of the size read so far
    uint32_t sizeValue;  // the size being read
};

// How the end of the current answer's body is known.
enum SRVR_BodyKind : int32_t {
    SRVR_BODY_NONE = 0,    // no body (HEAD, 1xx, 204, 304) or nothing read yet
    SRVR_BODY_LENGTH = 1,  // Content-Length
    SRVR_BODY_CHUNKED = 2, // chunked transfer coding
    SRVR_BODY_CLOSE = 3,   // ends when the peer closes
    SRVR_BODY_UNKNOWN = 4, // the head was incomplete or more came than the length said
};

struct HttpConnection {
    uint32_t ip;            // peer address, network byte order
    uint16_t port;
    uint16_t inUse;
    uint16_t chunked;       // the current answer uses chunked transfer coding
    uint16_t hasLength;     // the current answer carried Content-Length
    int32_t contentLength;
    int32_t socket;         // -1 for none
    uint32_t lastUseTick;
    ChunkDecoder chunk;
    HttpResponse* response; // null: the shared record
    char* receiveBuffer;
    char* requestBuffer;
    int32_t pending;        // bytes of the request buffer not yet sent
    int32_t serverKeepAlive;
    // The body of the current answer, so that a kept connection is never read from an old body.
    int32_t headRequest;    // the request was HEAD: its answer has no body
    int32_t bodyKind;       // SRVR_BodyKind
    int32_t bodyLeft;       // SRVR_BODY_LENGTH: bytes not read yet
    int32_t peerClosed;     // a receive gave 0
    char host[SRVR_HOST_SIZE]; // host key of the peer, for cookies and credentials
};

// --- Set-up, server and connection mode ---

// Once per run of the program: the socket layer (SIGPIPE ignored, abort signal made).
void SRVR_StartWinsock();
// Clears the shared answer record and the connection table, clears the network abort, resets the
// server-file table and sets the initialised flag.
void SRVR_Init();
// Host text with an optional ":port" to address (network order) and port (80 when missing or 0).
// 1 when resolved, else 0 and SRVR_ADDRESS_NONE.
int32_t SRVR_ParseHostPort(const char* host, uint32_t* address, uint16_t* port);
// Parses the host text into the current server address and port.
void SRVR_SetServerIpPort(const char* host);
// Logs and resolves a host text; with text, writes the address text ("a.b.c.d", ":port" only when
// the port is not 80). The address or SRVR_ADDRESS_NONE.
uint32_t SRVR_ResolveHost(const char* host, char* text, int32_t size);
// The Host header name (kept when shorter than 128 characters, else cleared).
void SRVR_SetHostName(const char* host);
// Sets the current server: 1, or 0 for an empty text (values become local) or an unresolvable
// name (last socket error -10).
int32_t SRVR_SetServer(const char* host);
// 0 local values, 1 remote controller, 2 local values with remote writes; above 2 ignored (0).
int32_t SRVR_SetConnectionMode(int32_t mode);
// Where values come from: 0 local, 1 remote server, 2 local values first.
int32_t SRVR_GetConnectionMode();
// Files come from the server.
int32_t SRVR_ServerFilesOn();
// The current server: address (network order), port, address text, Host header name and host key.
uint32_t SRVR_ServerAddress();
uint16_t SRVR_ServerPort();
const char* SRVR_ServerAddressText();
const char* SRVR_HostName();
const char* SRVR_CurrentHost();
// The start page's "encodeSpecialChar" parameter was "on".
void SRVR_SetEncodeSpecialChar(int32_t on);
int32_t SRVR_EncodeSpecialChar();

// Window thread, at shut-down: ends every pending connect, send and receive wait at once.
void SRVR_AbortNetwork();

// --- Connections ---

// Claims the first free slot 1..3; 0 when all are taken.
int32_t SRVR_FindFreeSlot();
// Opens a connection to host (":port" optional) with the given answer record (null: shared).
// The slot index, 0 on failure.
int32_t SRVR_OpenConnection(const char* host, HttpResponse* response);
// The connection of a slot in use, or null.
HttpConnection* SRVR_Connection(int32_t slot);
// The shared answer record.
HttpResponse* SRVR_SharedResponse();
// Sends bytes on a slot: the count, 0 for a free slot or on failure.
int32_t SRVR_Send(int32_t slot, const char* bytes, int32_t length);
// Closes a slot's socket gracefully and frees the slot.
void SRVR_CloseConnection(int32_t slot);
// The same for a bare socket (the relay socket); -1 is ignored.
void SRVR_CloseSocket(int32_t sock);
// A slot for a file download under the keep-alive policy; 0 on failure. Its peer becomes the
// current server.
int32_t SRVR_OpenSocket(const char* host);
// Ends a download request on a slot: closes it, or keeps the kept connection when its answer
// allows and its body has been read (or could be drained).
void SRVR_ReleaseConnection(int32_t slot, int32_t force);
// Closes the kept download connection; logs " Close keep-alive socket\n" when asked.
void SRVR_CloseKeptConnection(int32_t log);
// Closes the relay kept socket, the kept value-protocol connection and the kept download connection.
void SRVR_CloseAll();
// The kept download connection and the kept value-protocol connection (0 for none).
int32_t SRVR_KeptConnection();
int32_t SRVR_XmlConnection();
void SRVR_SetXmlConnection(int32_t slot);

// The relay socket of the value requests to the current server (address in network order):
// the socket, or -1 with "Connection to host ... failed !" in answer. With relay keep-alive on the
// new socket becomes the relay kept socket with the address and nowTick.
int32_t RLY_OpenSocket(char* answer, int32_t answerSize, uint32_t address, uint32_t nowTick);
void SRVR_SetRelayKeepAlive(int32_t on);
int32_t SRVR_RelayKeepAlive();
// The relay kept socket (-1 none), its peer address and its last-use tick; null pointers skipped.
int32_t SRVR_RelayKept(uint32_t* address, uint32_t* tick);
void SRVR_SetRelayKeptTick(uint32_t tick);

// --- Requests ---

// 1 when requests go out as HTTP/1.1 (http_version 1, or a server of type 101 or 117), else 0.
int32_t SRVR_UseHttp11();
// Writes the request target of a path into out: '/' and the path (after prefix unless it begins
// with '/'; "../" steps removed, converted to the server code page, escaped), as on the request
// line. The length, or -1 (out emptied) when it does not fit.
int32_t SRVR_WriteRequestTarget(const char* prefix, const char* path, char* out, int32_t size);
// Writes method, " /", the path (after prefix unless it begins with '/'; "../" steps removed,
// converted to the server code page, escaped) and the protocol version into out. The length, or -1
// (logged, out emptied) when the request does not fit.
int32_t SRVR_WriteRequestLine(const char* method, const char* prefix, const char* path, char* out, int32_t size);
// Appends the User-Agent line: the new length, or -1 when it does not fit.
int32_t SRVR_AddUserAgent(char* out, int32_t size);
// Appends the common header lines for the slot's host (slot 0: the current server): the new
// length, or -1 when they do not fit.
int32_t SRVR_AddHeaders(int32_t slot, char* out, int32_t size, int32_t keepAlive);
// Sends a complete GET (or other bodiless) head: bytes sent, 0 on failure.
int32_t SRVR_WriteGetHeader(int32_t extraLength, const char* prefix, char* out, int32_t slot, const char* method,
                            const char* path, const char* extra, int32_t size);
// Leaves a POST head in the request buffer: the bytes now pending, 0 on failure.
int32_t SRVR_WritePostHeader(int32_t slot, const char* prefix, const char* path, const char* contentType,
                             int32_t contentLength, const char* extra, int32_t extraLength);
// Appends to the request buffer, sending as needed: length, 0 on failure.
int32_t SRVR_WriteBuffer(int32_t slot, const char* bytes, int32_t length);
// Sends what is pending: 1 when nothing was pending or all went, 0 on failure.
int32_t SRVR_FlushBuffer(int32_t slot);
// The request-log counter shared by the value requests: SRVR_CountRequestLog is 1 (and counts)
// while fewer than 10 such lines were logged; the reset starts over.
int32_t SRVR_CountRequestLog();
void SRVR_ResetRequestLogCount();

// --- Answers ---

// Reads and parses an answer head into buf: the bytes in buf, 0 when nothing usable came.
// *bodyStart / *bodyBytes: the body bytes read along (decoded when chunked); *status: 0 when the
// head did not complete.
int32_t SRVR_ReadHeader(int32_t slot, char* buf, int32_t size, char** bodyStart, int32_t* bodyBytes,
                        int32_t* status);
// 1 when the head in data is complete (or the status is 400 or more); *bodyStart after it.
int32_t SRVR_ParseStatusLine(char** bodyStart, int32_t* status, char* data, int32_t length);
// The next body bytes (chunked answers decoded): the count; 0 or less when nothing more comes.
int32_t SRVR_ReadBody(int32_t slot, char* buf, int32_t size);
// True for a free slot, or a chunked answer whose last chunk and trailer were read.
int32_t SRVR_IsBodyComplete(int32_t slot);
void SRVR_ResetChunkDecoder(ChunkDecoder* decoder);
// The next data byte of the decoder's block, or -1 (block used up, body ended, malformed size).
int32_t SRVR_ChunkGetc(ChunkDecoder* decoder);
// Decodes the decoder's block in place: the data bytes now at its start.
int32_t SRVR_DecodeChunks(ChunkDecoder* decoder);
// 0 when the value (ending at NUL or '"') matches the pattern ('-' one character, '*' any run,
// without case).
int32_t SRVR_MatchWildcard(const char* value, const char* pattern);

// --- Escapes, log, absolute URLs ---

// URL escaping of text into out (size bytes). The length, or -1 (out emptied) when it does not fit.
int32_t SRVR_EscapeUrl(const char* text, int32_t keepPlus, int32_t blanksOnly, char* out, int32_t size);
// Form escaping of text into out. The length, or -1 when it does not fit.
int32_t SRVR_EscapeForm(const char* text, char* out, int32_t size);
// Copies text into out with the values of secrets (password, key and session items of queries and
// forms, credentials of URLs, Authorization and Cookie lines) replaced by "***".
void SRVR_MaskForLog(const char* text, char* out, int32_t size);
// Logs method, address, port and path of a request (masked).
void SRVR_LogRequest(const char* method, uint32_t address, uint16_t port, const char* request);
// GET or HEAD of an absolute "http://" URL, reading only its head: 1 when sent. "https://" URLs go
// through the alternative request path (never in plain text): 1 when an answer came.
int32_t SRVR_RequestUrl(const char* method, const char* url);
// While on, SRVR_RequestUrl logs nothing of the request (a form that carries a password).
void SRVR_SetRequestLogMuted(int32_t on);

// --- Cookies and credentials ---

// Stores the cookies of every Set-Cookie line of an answer head from host: the number stored.
int32_t SRVR_ParseSetCookie(const char* head, const char* host);
// Sets a cookie for the current server (SetCookieFor: for host). Empty names and null values are ignored.
void SRVR_SetCookie(const char* name, const char* value);
void SRVR_SetCookieFor(const char* host, const char* name, const char* value);
// Sets the current cookie text (pairs "name=value;") for the current server.
void SRVR_SetCookieText(const char* text);
// The Cookie header text of a request to host: its length (0 none).
int32_t SRVR_CookieText(const char* host, char* out, int32_t size);
// The value of a stored cookie of host, or null.
const char* SRVR_FindCookie(const char* host, const char* name);
// Sets the Authorization (proxy 0) or Proxy-Authorization (proxy 1) value. SetCredential binds it
// to the host of the last 401 (407) answer, else to the current server; SetCredentialFor to host
// (null or empty: the current server). An empty value removes it.
void SRVR_SetCredential(int32_t proxy, const char* value);
void SRVR_SetCredentialFor(int32_t proxy, const char* host, const char* value);
// The credential for host, "" when none.
const char* SRVR_Credential(int32_t proxy, const char* host);
// The host of the last 401 (proxy 0) or 407 (proxy 1) answer, "" when none.
const char* SRVR_ChallengeHost(int32_t proxy);

// Tests: closes every connection and forgets the server, cookies, credentials and flags.
void SRVR_testReset();

// Opens a host file named after a server path under export_path (export copies), or null.
FILE* SRVR_OpenDiskCopy(const char* path, const char* mode);
