// Relay CGI requests (RLY_): the request text, the own client's relay socket with its keep-alive,
// retries and receive loop, and the alternative request path.
#include "comm/rly.h"

#include <climits>
#include <cstring>

#include "comm/cgi.h"
#include "comm/cmyhttp.h"
#include "comm/html.h"
#include "comm/sock.h"
#include "comm/srvr.h"
#include "comm/srvt.h"
#include "comm/transport.h"
#include "engine/dialogs/dlg.h"
#include "engine/input/evq.h"
#include "engine/values/nm.h"
#include "engine/values/ppo.h"
#include "engine/values/tcr.h"
#include "engine/view/url.h"
#include "platform/os.h"
#include "runtime/cfg_keys.h"
#include "runtime/err.h"
#include "runtime/log.h"
#include "runtime/str.h"

namespace {

// The extra byte holds the terminator when RLY_RECEIVE_SIZE bytes are stored; the parsing helpers
// use strstr and strcmp, so the text must stay terminated.
char s_receive[RLY_RECEIVE_SIZE + 1];
int32_t s_received;
int32_t s_overflow;           // a block did not fit: the rest of this answer is dropped
char s_path[RLY_PATH_SIZE];   // after "GET /" or "POST /"
// A POST body is appended here after the blank line, so one buffer holds the complete request and
// a resend repeats exactly the same bytes.
char s_head[RLY_PATH_SIZE + 4096];
char s_body[RLY_BODY_SIZE];
int32_t s_hasBody;
// Points into s_receive or at a literal, so it owns nothing and its text changes as soon as
// another request reuses the buffer.
const char* s_lastBody = "";
int32_t s_lock;               // the request lock
int32_t s_transfer;           // a relay transfer runs
// Compared together with the kept address before reuse; it is set whenever a socket is opened
// while keep-alive is on.
uint16_t s_keptPort;          // port of the relay kept socket
uint64_t s_bytesSent;
uint64_t s_bytesReceived;

// Only the low byte is the level; the higher bits of debug_level are ignored here and preserved by
// RLY_RequestByCurl when it lowers the level.
int debugLevel()
{
    return g_cfg.debug_level & 0xFF;
}

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The value of a header (name lower case with its ':') inside the head, blanks skipped, or null.
const char* headerValue(const char* head, int32_t headLength, const char* name)
{
    const size_t n = std::strlen(name);
    // A name is compared only at the start of a line, so the same text inside another header's
    // value does not match.
    for (const char* line = head; line && line < head + headLength;) {
        size_t i = 0;
        while (i < n && line[i] && lower(line[i]) == name[i])
            ++i;
        if (i == n) {
            const char* v = line + n;
            // The returned pointer is not cut at the line end: the caller has to stop at the
            // newline itself.
            while (*v == ' ' || *v == '\t')
                ++v;
            return v;
        }
        line = std::strchr(line, '\n');
        if (line)
            ++line;
    }
    return nullptr;
}

// Length of the head with its blank line, 0 while it is incomplete.
int32_t headLength(const char* data)
{
    // The earliest of the three separators wins, so a blank line inside the body cannot move the
    // boundary. For "A\r\n\r\nB\n\nC" the end is at 1, plus 4 gives a head of 5 bytes.
    const char* a = std::strstr(data, "\r\n\r\n");
    const char* b = std::strstr(data, "\n\n");
    const char* c = std::strstr(data, "\r\r");
    const char* end = nullptr;
    int32_t extra = 0;
    if (a) {
        end = a;
        extra = 4;
    }
    if (b && (!end || b < end)) {
        end = b;
        extra = 2;
    }
    if (c && (!end || c < end)) {
        end = c;
        extra = 2;
    }
    return end ? static_cast<int32_t>(end - data) + extra : 0;
}

// Appends the whole text or nothing, and *length excludes the terminator. With size 8 and length
// 3, four characters fit (3 + 4 + 1 = 8); five return 0 and leave the output as it was, which lets
// callers chain calls with &&.
int append(char* out, int32_t size, int32_t* length, const char* text)
{
    const size_t n = std::strlen(text);
    if (static_cast<size_t>(*length) + n + 1 > static_cast<size_t>(size))
        return 0;
    std::memcpy(out + *length, text, n + 1);
    *length += static_cast<int32_t>(n);
    return 1;
}

void setMessage(char* buffer, int32_t size, const char* message)
{
    if (buffer && size > 0)
        STR_copyMax(message, size, buffer);
}

// The status of "HTTP/1.%d %d", 0 when the text does not begin so.
int32_t parseStatus(const char* data, int32_t* minor)
{
    // On a mismatch *minor keeps the caller's value. "HTTP/1.1 200 OK" gives minor 1 and status
    // 200.
    if (std::strncmp(data, "HTTP/1.", 7) != 0 || data[7] < '0' || data[7] > '9')
        return 0;
    *minor = data[7] - '0';
    const char* p = data + 8;
    while (*p == ' ')
        ++p;
    int32_t status = 0;
    int digits = 0;
    // The limit of four digits keeps a long run of digits from overflowing the status.
    while (*p >= '0' && *p <= '9' && digits < 4) {
        status = status * 10 + (*p - '0');
        ++p;
        ++digits;
    }
    return digits ? status : 0;
}

// Both forms have the '?' at index 4; commandPath relies on this when it cuts the query mark off.
const char* programExt()
{
    return CGI_cgiForm() ? ".cgi?" : ".exe?";
}

// The command path after the prefix: "cgi-bin/<program>.<ext>?" (or without '?').
int commandPath(int32_t command, char* out, int32_t size, int32_t* length)
{
    const char* program = nullptr;
    int query = 1;
    int dll = 0;
    switch (command) {
    case RLY_CMD_READVAL: program = "readVal"; break;
    case RLY_CMD_WRITEVAL: program = "writeVal"; break;
    case RLY_CMD_READFILE: program = "ReadFile"; break;
    case RLY_CMD_ORDERVALUES: program = "OrderValues"; break;
    case RLY_CMD_ALARM: program = "alarm"; dll = 1; break;
    case RLY_CMD_TREND: program = "trend"; dll = 1; break;
    case RLY_CMD_ALARM2: program = "alarm2"; break;
    case RLY_CMD_ORDER_BODY: program = "OrderValues"; query = 0; break;
    case RLY_CMD_READ_TIMESTAMP: program = "readTimestamp"; query = 0; break;
    case RLY_CMD_GETSRVINFO:
        return append(out, size, length, "cgi-bin/GetSrvInfo.exe");
    default:
        return 0;
    }
    // For alarm and trend on this server type the DLL name goes in front, giving for example
    // "trendingAlarming.dll?cgi-bin/alarm.exe?" after the prefix.
    if (dll && SRVT_serverType() == 103 && !CGI_largeWebServer() && !append(out, size, length, "trendingAlarming.dll?"))
        return 0;
    char ext[8];
    STR_copyMax(programExt(), sizeof ext, ext);
    // Turns ".exe?" into ".exe" for the commands that carry nothing in the query.
    if (!query)
        ext[4] = '\0';
    return append(out, size, length, "cgi-bin/") && append(out, size, length, program) &&
           append(out, size, length, ext);
}

// Escapes text (both flags clear) onto the path.
int appendEscaped(const char* text, int32_t* length)
{
    // Writes straight to the end of s_path with the remaining room as the limit; a negative result
    // leaves *length unchanged, and buildPath reports the request as too long.
    int32_t n = SRVR_EscapeUrl(text, 0, 0, s_path + *length, RLY_PATH_SIZE - *length);
    if (n < 0)
        return 0;
    *length += n;
    return 1;
}

// The readVal name: expanded, and replaced by its symbol address when the expansion changed it
// and the symbol file knows the expanded name (not while the start page is read).
const char* wireName(const char* name)
{
    const char* e = NM_expandName(name);
    // The pointer test spares the comparison when no expansion took place; strcmp then catches an
    // expansion that produced the same text.
    if (e != name && std::strcmp(e, name) != 0 && HTML_startPageMode() == 0) {
        const TcrEntry* t = TCR_findByName(e);
        if (t && t->address)
            return t->address;
    }
    return e;
}

// Returns 0 so that a caller can set the message and leave in one statement.
int32_t fail(char* buffer, int32_t size, const char* message)
{
    setMessage(buffer, size, message);
    return 0;
}

// Builds the request path (and body) of a command into s_path/s_body. 1, or 0 with the message.
int buildPath(int32_t* command, const char* name, char* buffer, int32_t size)
{
    int32_t length = 0;
    s_path[0] = '\0';
    s_body[0] = '\0';
    s_hasBody = 0;
    char value[RLY_BODY_SIZE];
    value[0] = '\0';
    // The buffer brings the value in and takes the answer or an error message out, so the value is
    // copied before anything can overwrite it.
    if (*command == RLY_CMD_WRITEVAL && buffer)
        STR_copyMax(buffer, sizeof value, value);
    if (*command == RLY_CMD_PATH || *command == RLY_CMD_PATH_BODY) {
        char path[RLY_BODY_SIZE];
        STR_copyMax(buffer ? buffer : "", sizeof path, path);
        // The copy above may have been cut, so the original length is checked before the path is
        // used; the error message then replaces the path in the buffer.
        if (buffer && std::strlen(buffer) >= sizeof path)
            return fail(buffer, size, "Relay URL: request too long !");
        // Splits at the first '?': "a/b?x=1" becomes path "a/b" and body "x=1", sent as POST.
        // Without a '?' there is no body and the request goes out as GET. The command is then
        // rewritten to RLY_CMD_PATH, so later steps need to test only that one.
        if (*command == RLY_CMD_PATH_BODY) {
            char* q = std::strchr(path, '?');
            if (q) {
                *q = '\0';
                STR_copyMax(q + 1, sizeof s_body, s_body);
                s_hasBody = 1;
            }
            *command = RLY_CMD_PATH;
        }
        const char* prefix = CGI_pathPrefix(RLY_CMD_PATH, path);
        // RLY_AppendPath finds the end of s_path by itself, so length is not brought up to date;
        // this branch returns without using it again.
        if (!append(s_path, RLY_PATH_SIZE, &length, prefix) || RLY_AppendPath(s_path, RLY_PATH_SIZE, path) < 0)
            return fail(buffer, size, "Relay URL: request too long !");
        return 1;
    }
    // The name argument carries the body here. s_hasBody is set even for an empty name, which
    // gives a POST with Content-Length 0.
    if (*command == RLY_CMD_ORDER_BODY) {
        if (name && std::strlen(name) >= sizeof s_body)
            return fail(buffer, size, "Relay URL: request too long !");
        STR_copyMax(name ? name : "", sizeof s_body, s_body);
        s_hasBody = 1;
    }
    if (!append(s_path, RLY_PATH_SIZE, &length, CGI_pathPrefix(*command, nullptr)))
        return fail(buffer, size, "Relay URL: request too long !");
    if (!commandPath(*command, s_path, RLY_PATH_SIZE, &length)) {
        if (*command != RLY_CMD_ALARM && *command != RLY_CMD_TREND && length < RLY_PATH_SIZE) {
            s_path[0] = '\0';
            setMessage(buffer, size, "Relay URL: Undefined command !\n");
            return 0;
        }
        return fail(buffer, size, "Relay URL: request too long !");
    }
    int ok = 1;
    const char* text = name ? name : "";
    switch (*command) {
    case RLY_CMD_READVAL:
        ok = appendEscaped(wireName(text), &length);
        break;
    case RLY_CMD_WRITEVAL:
        // With address "X" and value "5" the query becomes "X=5" in the cgi form and "X+5"
        // otherwise. Only the address is escaped; the value is appended as it stands.
        ok = appendEscaped(PPO_resolveAddress(text), &length) &&
             append(s_path, RLY_PATH_SIZE, &length, CGI_cgiForm() ? "=" : "+") &&
             append(s_path, RLY_PATH_SIZE, &length, value);
        break;
    case RLY_CMD_READFILE:
        ok = appendEscaped(text, &length);
        break;
    case RLY_CMD_ORDERVALUES:
    case RLY_CMD_ALARM:
    case RLY_CMD_TREND:
    case RLY_CMD_ALARM2:
        // The text is appended unescaped, so its separators reach the server unchanged.
        ok = append(s_path, RLY_PATH_SIZE, &length, text);
        break;
    default:
        break;
    }
    if (!ok)
        return fail(buffer, size, "Relay URL: request too long !");
    return 1;
}

// Decides whether a failed connection is worth another attempt: with input waiting, the request
// gives up sooner instead of holding up the user.
int inputPending()
{
    return EVQ_keyCount() > 0 || EVQ_eventCount() > 0;
}

// Logs a request line (masked) at debug_level above 1; ReadFile only for the first ten.
void logRequest(int32_t command, const char* method)
{
    if (debugLevel() <= 1)
        return;
    const int counted = command == RLY_CMD_READFILE || STR_startsWith("cgi-bin/", s_path);
    if (counted && !SRVR_CountRequestLog())
        return;
    static char line[RLY_PATH_SIZE + 16];
    int32_t length = 0;
    line[0] = '\0';
    append(line, sizeof line, &length, method);
    append(line, sizeof line, &length, " /");
    // The search for the query starts here, behind the method and the slash.
    const int32_t pathStart = length;
    append(line, sizeof line, &length, s_path);
    if (command == RLY_CMD_WRITEVAL && PPO_secretWrite()) {
        // The value of a password write never reaches the log.
        char* q = std::strchr(line + pathStart, '?');
        // The separator is looked up behind the '?', so a '+' or '=' earlier in the path cannot be
        // mistaken for it. "?X+5" is logged as "?X+***".
        char* sep = q ? std::strchr(q, CGI_cgiForm() ? '=' : '+') : nullptr;
        if (sep) {
            sep[1] = '\0';
            // The cut shortened the line, and append writes at length, so the counter has to be
            // measured again before the next append.
            length = static_cast<int32_t>(std::strlen(line));
            append(line, sizeof line, &length, "***");
        }
    }
    append(line, sizeof line, &length, " ");
    SRVR_LogRequest(method, SRVR_ServerAddress(), SRVR_ServerPort(), line);
}

// The answer's body: decodes a chunked body in place, sets the last-answer body.
void finishBody(int32_t head, int chunked)
{
    // The shortest complete chunked body, "0\r\n\r\n", has five bytes; anything shorter has
    // nothing to decode.
    if (chunked && s_received - head > 4) {
        ChunkDecoder d{};
        SRVR_ResetChunkDecoder(&d);
        d.data = s_receive + head;
        d.size = s_received - head;
        d.position = 0;
        int32_t n = SRVR_DecodeChunks(&d);
        // A decoder failure leaves an empty body instead of raw chunk data.
        if (n < 0)
            n = 0;
        s_received = head + n;
        s_receive[s_received] = '\0';
    }
    // Without a head the body is empty. When head equals s_received, the pointer is at the
    // terminator and also reads as empty.
    s_lastBody = head > 0 && head <= s_received ? s_receive + head : "";
}

// Closes the relay socket of this request; the kept one is forgotten with it.
void closeRelay(int32_t* sock)
{
    // Setting the descriptor to -1 afterwards makes a second call harmless and lets later checks
    // see that no socket is left.
    if (*sock >= 0)
        SRVR_CloseSocket(*sock);
    *sock = -1;
}

// Holds s_transfer for the lifetime of a request function, so that each of its many early returns
// clears the flag again. While it is set, RLY_Request refuses nested requests.
struct TransferMark {
    TransferMark() { s_transfer = 1; }
    ~TransferMark() { s_transfer = 0; }
};

} // namespace

// Gives direct write access to the buffer. Whoever fills it has to call RLY_setReceived
// afterwards, because only that sets the count and the terminator.
char* RLY_receiveBuffer()
{
    return s_receive;
}

void RLY_setReceived(int32_t length)
{
    if (length < 0)
        length = 0;
    if (length > RLY_RECEIVE_SIZE)
        length = RLY_RECEIVE_SIZE;
    s_received = length;
    s_receive[length] = '\0';
}

// The text lies in the receive buffer and is valid only until the next request starts; copy it to
// keep it longer.
const char* RLY_lastAnswerBody()
{
    return s_lastBody ? s_lastBody : "";
}

int32_t RLY_lastAnswerLength()
{
    // Leaves early for the literal "", which lies outside s_receive and must not enter the pointer
    // subtraction below.
    if (!s_lastBody || !*s_lastBody)
        return 0;
    const int32_t n = static_cast<int32_t>(s_receive + s_received - s_lastBody);
    return n > 0 && s_lastBody >= s_receive ? n : 0;
}

// Totals over all requests since the start; RLY_testReset leaves them alone. Either pointer may be
// null.
void RLY_transferCounts(uint64_t* sent, uint64_t* received)
{
    if (sent)
        *sent = s_bytesSent;
    if (received)
        *received = s_bytesReceived;
}

// Both flags are needed: a request made directly through RLY_Request sets only s_transfer, while
// s_lock covers the whole of RLY_RequestLocked.
int32_t RLY_isBusy()
{
    return s_lock || s_transfer;
}

void RLY_testReset()
{
    s_lock = 0;
    s_transfer = 0;
    s_received = 0;
    s_receive[0] = '\0';
    s_overflow = 0;
    s_lastBody = "";
    s_keptPort = 0;
}

// Yields the size of the entire answer, head included: a head of 40 bytes with "Content-Length:
// 100" gives 140. Returns 0 with a total of 0 while the head is incomplete.
int32_t RLY_ParseContentLength(int32_t received, int32_t* total)
{
    if (received < 0)
        received = 0;
    if (received > RLY_RECEIVE_SIZE)
        received = RLY_RECEIVE_SIZE;
    // Cuts the text at the given count, so leftovers behind it cannot be taken for a header or a
    // blank line.
    s_receive[received] = '\0';
    if (total)
        *total = 0;
    const char* crlf = std::strstr(s_receive, "\r\n\r\n");
    const char* lf = std::strstr(s_receive, "\n\n");
    const char* end = crlf;
    int32_t extra = 4;
    if (lf && (!end || lf < end)) {
        end = lf;
        extra = 2;
    }
    if (!end)
        return 0;
    const int32_t head = static_cast<int32_t>(end - s_receive) + extra;
    const char* v = headerValue(s_receive, head, "content-length:");
    if (!v || !std::strchr(v, '\n')) {
        // INT32_MAX stands for an unknown length: the receive loop then reads until nothing more
        // comes or the buffer is full.
        if (total)
            *total = INT32_MAX;
        return 1;
    }
    int64_t length = 0;
    while (*v >= '0' && *v <= '9') {
        length = length * 10 + (*v - '0');
        // Clamping after each digit keeps the 64-bit value from overflowing however many digits
        // follow.
        if (length > INT32_MAX)
            length = INT32_MAX;
        ++v;
    }
    int64_t sum = length + head;
    if (total)
        *total = sum > INT32_MAX ? INT32_MAX : static_cast<int32_t>(sum);
    return 1;
}

// Returns the number of bytes added, or -1 with the request restored to its former text. Bytes
// from 0x80 up pass through unchanged.
int32_t RLY_AppendPath(char* request, int32_t size, const char* path)
{
    if (!request || size <= 0 || !path)
        return -1;
    static const char kHex[] = "0123456789abcdef";
    int32_t start = static_cast<int32_t>(std::strlen(request));
    int32_t n = start;
    // The request line already supplies the slash, so leading ones are dropped.
    while (*path == '/')
        ++path;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(path); *p; ++p) {
        // Control characters become %xx, for example a line feed "%0a", so that they cannot end
        // the request line early. A blank is 0x20 and therefore not in this group; it becomes '+'.
        const int escaped = *p < 0x20 || *p == 0x7F;
        const int32_t need = escaped ? 3 : 1;
        // Using >= keeps a byte for the terminator: with size 10 the last plain character goes to
        // index 8.
        if (n + need >= size) {
            request[start] = '\0';
            return -1;
        }
        if (*p == ' ') {
            request[n++] = '+';
        } else if (escaped) {
            request[n++] = '%';
            request[n++] = kHex[*p >> 4];
            request[n++] = kHex[*p & 15];
        } else {
            request[n++] = static_cast<char>(*p);
        }
    }
    request[n] = '\0';
    return n - start;
}

int32_t RLY_CopyAnswerBody(int32_t size, char* destination, int32_t received)
{
    if (!destination || size <= 0)
        return 0;
    destination[0] = '\0';
    if (received < 0)
        received = 0;
    if (received > RLY_RECEIVE_SIZE)
        received = RLY_RECEIVE_SIZE;
    s_receive[received] = '\0';
    const int32_t head = headLength(s_receive);
    // Without a blank line the entire buffer counts as the body.
    const char* body = head ? s_receive + head : s_receive;
    const int32_t available = received - static_cast<int32_t>(body - s_receive);
    int32_t n = 0;
    // Copying also ends at a zero byte, so a binary body arrives only up to its first one;
    // RLY_lastAnswerBody with its length gives access to the rest.
    while (n < size - 1 && n < available && body[n]) {
        destination[n] = body[n];
        ++n;
    }
    destination[n] = '\0';
    return n;
}

int32_t RLY_AppendToBuffer(const char* block, int32_t length)
{
    if (!block || length <= 0)
        return 0;
    // Once a block was dropped, all later ones are refused too, even if they would fit: the buffer
    // then holds the beginning of the answer without gaps. Each request clears the flag when it
    // starts.
    if (s_overflow || s_received + length > RLY_RECEIVE_SIZE - 1) {
        s_overflow = 1;
        return 0;
    }
    std::memcpy(s_receive + s_received, block, static_cast<size_t>(length));
    s_received += length;
    s_receive[s_received] = '\0';
    return length;
}

// ---------------------------------------------------------------------------------------------------

int32_t RLY_Request(uint32_t address, int32_t command, const char* name, char* buffer, int32_t size)
{
    // Tests only s_transfer and not s_lock, because RLY_RequestLocked already holds the lock when
    // it calls this.
    if (s_transfer) {
        LOG_printStr(0, "Relay request refused: another request is running\n", nullptr);
        return fail(buffer, size, "Relay URL: request refused, another one is running !");
    }
    return TR_forRelay()->relay(address, command, name, buffer, size);
}

int32_t RLY_RequestLocked(uint32_t address, int32_t command, const char* name, char* buffer, int32_t size)
{
    if (s_lock || s_transfer) {
        // Only a request started from inside another one (input handled while it waits) can find
        // the lock held on the one engine thread: waiting for it would never end.
        LOG_printStr(0, "Relay request refused: another request is running\n", nullptr);
        return fail(buffer, size, "Relay URL: request refused, another one is running !");
    }
    // Stays set during the call, so a request started from input handled in the meantime is
    // refused above.
    s_lock = 1;
    int32_t result = RLY_Request(address, command, name, buffer, size);
    s_lock = 0;
    return result;
}

// Buffer is both input (a value or a path) and output (the answer body or an error message).
// Returns 1 for status 200 and for the redirects listed at the end, otherwise 0; the body may have
// been copied even when the result is 0.
int32_t RLY_RequestBySocket(uint32_t address, int32_t command, const char* name, char* buffer, int32_t size)
{
    TransferMark mark;
    // 1. Buffers and client.
    s_received = 0;
    s_receive[0] = '\0';
    s_overflow = 0;
    s_lastBody = "";
    s_head[0] = '\0';
    // Address 0 selects the configured server.
    if (address == 0)
        address = SRVR_ServerAddress();
    const uint16_t port = SRVR_ServerPort();
    // 2, 3. Method, path and body.
    if (!buildPath(&command, name, buffer, size)) {
        ERR_printf(0, "%s\n", buffer ? buffer : "");
        return 0;
    }
    const char* method = s_hasBody ? "POST" : "GET";

    // 5. The socket.
    const uint32_t now = POS_ticks();
    int32_t sock = -1;
    int reused = 0;
    uint32_t keptAddress = 0, keptTick = 0;
    int32_t kept = SRVR_RelayKept(&keptAddress, &keptTick);
    if (SRVR_RelayKeepAlive()) {
        if (kept >= 0) {
            if (keptAddress == address && s_keptPort == port) {
                // Unsigned subtraction stays right when the tick counter wraps: now 5 and a kept
                // tick of 0xFFFFFF00 give 261.
                if (now - keptTick > 2999) {
                    if (debugLevel() > 1)
                        LOG_printInt(0, " keep-alive timeout on sock: %d\n", kept);
                    SRVR_CloseSocket(kept);
                } else {
                    sock = kept;
                    reused = 1;
                }
            } else {
                if (debugLevel() > 1)
                    LOG_printInt(0, " close keep-alive connection due to address change on sock: %d\n", kept);
                SRVR_CloseSocket(kept);
            }
        }
    } else if (kept >= 0) {
        SRVR_CloseSocket(kept);
    }
    char message[256];
    message[0] = '\0';
    if (sock < 0) {
        sock = RLY_OpenSocket(message, sizeof message, address, now);
        // The second attempt is skipped for ReadFile and when input is waiting, so that a dead
        // server does not block for two connection attempts.
        if (sock < 0 && command != RLY_CMD_READFILE && !inputPending())
            sock = RLY_OpenSocket(message, sizeof message, address, POS_ticks());
        if (sock < 0) {
            setMessage(buffer, size, message[0] ? message : "Relay URL: connect failed !");
            ERR_printf(0, "%s\n", buffer ? buffer : message);
            return 0;
        }
        if (SRVR_RelayKeepAlive())
            s_keptPort = port;
    }

    // 6. The head.
    int32_t length = 0;
    int ok = append(s_head, sizeof s_head, &length, method) && append(s_head, sizeof s_head, &length, " /") &&
             append(s_head, sizeof s_head, &length, s_path);
    const int http11 = SRVR_UseHttp11();
    ok = ok && append(s_head, sizeof s_head, &length, http11 ? " HTTP/1.1\r\n" : " HTTP/1.0\r\n");
    if (ok) {
        logRequest(command, method);
        // Returns the new total length, from which the following appends continue; a negative
        // value means failure.
        length = SRVR_AddHeaders(0, s_head, sizeof s_head, SRVR_RelayKeepAlive());
        ok = length >= 0 && append(s_head, sizeof s_head, &length, "Cache-Control: no-cache\r\nPragma: no-cache\r\n");
    }
    if (ok && s_hasBody) {
        char line[64];
        LOG_formatInt(line, sizeof line, "Content-Length: %d\r\n", static_cast<int32_t>(std::strlen(s_body)));
        ok = append(s_head, sizeof s_head, &length, "Content-Type: application/x-www-form-urlencoded\r\n") &&
             append(s_head, sizeof s_head, &length, line) && append(s_head, sizeof s_head, &length, "\r\n") &&
             append(s_head, sizeof s_head, &length, s_body);
    } else if (ok) {
        ok = append(s_head, sizeof s_head, &length, "\r\n");
    }
    if (!ok) {
        // Nothing has been sent yet, but the socket is given up all the same, even a reused one.
        closeRelay(&sock);
        setMessage(buffer, size, "Relay URL: request too long !");
        ERR_printf(0, "%s\n", buffer ? buffer : "");
        return 0;
    }

    // 7. Send (once more on a fresh socket).
    if (SOCK_send(sock, s_head, length) != length) {
        LOG_printStr(0, "send() failed, try again...\n", nullptr);
        closeRelay(&sock);
        sock = RLY_OpenSocket(message, sizeof message, address, POS_ticks());
        if (sock >= 0 && SRVR_RelayKeepAlive())
            s_keptPort = port;
        if (sock < 0 || SOCK_send(sock, s_head, length) != length) {
            closeRelay(&sock);
            setMessage(buffer, size, "Relay URL: send failed !");
            ERR_printf(0, "%s\n", buffer ? buffer : "");
            return 0;
        }
        reused = 0;
    }

    s_bytesSent += static_cast<uint64_t>(length);
    // 8. Receive.
    int32_t tries = 0;
    int32_t status = 0;
    int32_t minor = 1;
    int asked401 = 0;
    int afterEmptyWait = 0;
    int32_t expected = 0;
    int knownLength = 0;
    int32_t limit = static_cast<int32_t>(CGI_failLimit());
    if (limit < 1)
        limit = 1;
    for (;;) {
        int32_t room = RLY_RECEIVE_SIZE - s_received;
        int32_t n = room > 0 ? SOCK_recv(sock, room, s_receive + s_received) : -1;
        if (n > 0) {
            s_received += n;
            s_receive[s_received] = '\0';
            if (debugLevel() > 1)
                LOG_printInt(0, " recv() %d bytes\n", n);
            // Twelve bytes is the length of "HTTP/1.1 200", the least that holds a full
            // three-digit status. While no status is found, the next block tries again.
            if (s_received >= 12 && !status) {
                status = parseStatus(s_receive, &minor);
                SRVR_SharedResponse()->status = status;
                SRVR_SharedResponse()->minorVersion = minor;
            }
            // The flag limits the login dialog to one per request, although this point is passed
            // for each block.
            if (status == 401 && !asked401) {
                asked401 = 1;
                VM_openLoginDialog(VM_useHttps(), 106);
            }
            const int32_t head = headLength(s_receive);
            bool complete = false;
            if (status == 200 || status == 0) {
                if (head > 0) {
                    const char* te = headerValue(s_receive, head, "transfer-encoding:");
                    // SRVR_MatchWildcard returns 0 for a match. The end of a chunked body is
                    // recognised by its last seven bytes, the final zero chunk, or by a body of
                    // just "0\r\n\r\n" when it is empty.
                    if (minor == 1 && te && SRVR_MatchWildcard(te, "*chunked*") == 0) {
                        const int32_t bodyBytes = s_received - head;
                        complete = (bodyBytes >= 7 && std::strcmp(s_receive + s_received - 7, "\r\n0\r\n\r\n") == 0) ||
                                   (bodyBytes == 5 && std::strcmp(s_receive + head, "0\r\n\r\n") == 0);
                    } else if (RLY_ParseContentLength(s_received, &expected)) {
                        knownLength = expected != INT32_MAX;
                        // With an unknown length expected is INT32_MAX, so this stays false and
                        // the end of the data finishes the answer.
                        complete = s_received > 15 && s_received >= expected;
                    }
                }
            } else {
                // For other statuses an incomplete head leaves expected at 0, so 16 bytes are
                // enough to stop. The unread rest does no harm because the socket is closed for
                // any status but 200.
                RLY_ParseContentLength(s_received, &expected);
                knownLength = expected != INT32_MAX && expected > 0;
                complete = s_received > 15 && s_received >= expected;
            }
            if (complete || s_received >= RLY_RECEIVE_SIZE)
                break;
            continue;
        }
        // The error code is read directly after the receive, before another call can change it. A
        // result of 0 means that the peer closed and is not a timeout.
        const int timedOut = n < 0 && SOCK_lastError() == SOCK_ERROR_TIMEOUT;
        if (s_received > 0) {
            // Nothing more came: the answer is taken as it is.
            afterEmptyWait = 1;
            if (knownLength) {
                LOG_printInt(0, "recv() quit with %u bytes in buffer\n", s_received);
                LOG_printInt(0, "  instead of %u bytes\n", expected);
                const int32_t head = headLength(s_receive);
                LOG_printInt(0, "  Content-Length: %u\n", expected - head);
            }
            break;
        }
        ++tries;
        // Reconnects at once when the connection ended or failed, but on a timeout only for a
        // reused socket after more than four tries. A fresh socket that merely times out goes on
        // waiting below.
        if ((reused && tries > 4) || !timedOut) {
            // Tries are counted across reconnects, which bounds the loop: with a limit of 1 the
            // sixth failure gives up.
            if (tries > limit + 4) {
                closeRelay(&sock);
                setMessage(buffer, size, "Relay URL: E! recv failed !");
                ERR_printf(0, "%s\n", buffer ? buffer : "");
                return 0;
            }
            if (debugLevel() > 1)
                LOG_printInt(0, " close keep-alive connection due to %d recv() reties\n", tries);
            closeRelay(&sock);
            if (inputPending() || command == RLY_CMD_READFILE) {
                setMessage(buffer, size, "Relay URL: E! recv failed !");
                ERR_printf(0, "%s\n", buffer ? buffer : "");
                return 0;
            }
            sock = RLY_OpenSocket(message, sizeof message, address, POS_ticks());
            if (sock < 0) {
                if (debugLevel() > 1)
                    LOG_printInt(0, "connect() failed, try connect() again..., len=%d\n", length);
                sock = RLY_OpenSocket(message, sizeof message, address, POS_ticks());
            }
            if (sock < 0) {
                setMessage(buffer, size, message[0] ? message : "Relay URL: connect failed !");
                ERR_printf(0, "%s\n", buffer ? buffer : message);
                return 0;
            }
            if (SRVR_RelayKeepAlive())
                s_keptPort = port;
            // The new socket is no longer a kept one, so further timeouts lead to waiting instead
            // of another reconnect.
            reused = 0;
            if (SOCK_send(sock, s_head, length) != length) {
                if (debugLevel() > 1)
                    LOG_printInt(0, "send() failed, try again..., len=%d\n", length);
                if (SOCK_send(sock, s_head, length) != length) {
                    if (LOG_verbose())
                        std::fputs("Relay URL: send failed \n", stdout);
                    closeRelay(&sock);
                    setMessage(buffer, size, "Relay URL: send failed !");
                    ERR_printf(0, "%s\n", buffer ? buffer : "");
                    return 0;
                }
            }
            if (debugLevel() > 1)
                LOG_printInt(0, "2nd send() done, len=%d\n", length);
            s_received = 0;
            s_receive[0] = '\0';
            continue;
        }
        if (debugLevel() > 1)
            LOG_printInt(0, " retry recv on sock: %d\n", sock);
        if (tries >= 12) {
            closeRelay(&sock);
            setMessage(buffer, size, "Relay URL: E! recv failed !");
            ERR_printf(0, "%s\n", buffer ? buffer : "");
            return 0;
        }
        // The pause grows with the failures: none after the first, 10 after tries 2 to 4, 100
        // after tries 5 to 7 and 1000 from try 8, until the twelfth gives up.
        const int32_t next = tries + 1;
        if (next >= 9)
            POS_sleep(1000);
        else if (next >= 6)
            POS_sleep(100);
        else if (next >= 3)
            POS_sleep(10);
    }

    s_bytesReceived += static_cast<uint64_t>(s_received);
    // 9. The complete answer.
    const int32_t head = headLength(s_receive);
    // Covers an answer too short for the check inside the loop.
    if (!status)
        status = parseStatus(s_receive, &minor);
    SRVR_SharedResponse()->status = status;
    int chunked = 0;
    if (head > 0 && minor == 1) {
        const char* te = headerValue(s_receive, head, "transfer-encoding:");
        chunked = te && SRVR_MatchWildcard(te, "*chunked*") == 0;
    }
    // Has to run before the body is copied, because it decodes the chunks in place and lowers
    // s_received to the decoded length.
    finishBody(head, chunked);
    // Path commands leave their answer in the receive buffer for RLY_lastAnswerBody; their own
    // buffer, which held the path, is only emptied.
    if (command != RLY_CMD_PATH)
        RLY_CopyAnswerBody(size, buffer, s_received);
    else if (buffer && size > 0)
        buffer[0] = '\0';
    if (!SRVR_RelayKeepAlive() || status != 200 || afterEmptyWait) {
        // A kept socket must not carry the unread rest of this answer into the next one.
        closeRelay(&sock);
    } else {
        const char* connection = head > 0 ? headerValue(s_receive, head, "connection:") : nullptr;
        HttpResponse* r = SRVR_SharedResponse();
        if (connection) {
            const char* eol = std::strchr(connection, '\n');
            char value[64];
            int32_t k = 0;
            // Copies only this header's line, at most 63 characters in lower case, so "Close" is
            // recognised and a word in a later header is not.
            while (connection + k < (eol ? eol : connection + 63) && k < 63 && connection[k]) {
                value[k] = lower(connection[k]);
                ++k;
            }
            value[k] = '\0';
            if (std::strstr(value, "close")) {
                r->keepAlive = 0;
                closeRelay(&sock);
            } else if (std::strstr(value, "keep-alive")) {
                r->keepAlive = 1;
            }
        } else if (std::strncmp(s_receive, "HTTP/1.0", 8) == 0) {
            r->keepAlive = 0;
            closeRelay(&sock);
        }
        // The idle time of the kept socket counts from the end of this answer, not from its
        // opening.
        if (sock >= 0)
            SRVR_SetRelayKeptTick(POS_ticks());
    }
    if (status == 200 || status == 301 || status == 302 || status == 303 || status == 305 || status == 307) {
        if (head > 0) {
            // The head is terminated for the cookie parser so that body text cannot pass for a
            // header. The saved byte is the first of the body, to which s_lastBody points, and
            // must be put back.
            char saved = s_receive[head];
            s_receive[head] = '\0';
            SRVR_ParseSetCookie(s_receive, SRVR_CurrentHost());
            s_receive[head] = saved;
        }
        return 1;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------------
// The alternative request path

namespace {

int32_t curlWrite(void*, const char* block, int32_t length)
{
    RLY_AppendToBuffer(block, length);
    return length; // an overflow drops the block, it does not abort the transfer
}

} // namespace

// Sends the path that buildPath left in s_path and collects the answer through curlWrite, so both
// have to be prepared by the caller. Returns the number of bytes received; 0 can mean a failure or
// an empty answer, which only the shared status tells apart.
int32_t RLY_RequestViaWinInet(const char* body)
{
    HttpResponse* r = SRVR_SharedResponse();
    // Clears the previous answer's status, so that a failed request cannot appear to have
    // succeeded.
    std::memset(r, 0, sizeof *r);
    CMyHttpRequest q{};
    const char* host = SRVR_CurrentHost();
    q.host = host && *host ? host : SRVR_ServerAddressText();
    // The path is already in the server's code page and escaped: its 8-bit bytes are escaped too,
    // so that the request line's conversion from UTF-8 leaves them as they are.
    static char path[RLY_PATH_SIZE * 3];
    static const char kHex[] = "0123456789abcdef";
    size_t n = 0;
    // An escaped byte takes three places, 0xE4 for example becoming "%e4", which is why the buffer
    // is three times the path size. The margin of 4 leaves room for one more escape and the
    // terminator.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s_path); *p && n + 4 < sizeof path; ++p) {
        if (*p >= 0x80) {
            path[n++] = '%';
            path[n++] = kHex[*p >> 4];
            path[n++] = kHex[*p & 15];
        } else {
            path[n++] = static_cast<char>(*p);
        }
    }
    path[n] = '\0';
    q.path = path;
    q.extraHeaders = "Cache-Control: no-cache\r\nPragma: no-cache\r\n";
    q.prefix = nullptr;
    q.referer = CMyHttp_referer();
    q.method = body ? CMYHTTP_POST : CMYHTTP_GET;
    q.body = body;
    q.contentType = body ? "application/x-www-form-urlencoded" : nullptr;
    q.writeCallback = curlWrite;
    int32_t ok = CMyHttp_request(&q);
    // After a failed transfer the HTTP status is used, so a server's refusal remains
    // distinguishable from no answer at all, which gives 0.
    r->status = ok ? q.status : q.httpStatus;
    r->retryAfter = q.retryAfter;
    r->gzipEncoded = q.gzip;
    if (r->status != 0 && r->status != 200) {
        char masked[512];
        SRVR_MaskForLog(s_path, masked, sizeof masked);
        ERR_printf(r->status, " Failed to download file:\n %s\n", masked);
        return 0;
    }
    if (!ok && r->status == 0)
        return 0;
    return s_received;
}

int32_t RLY_RequestByCurl(uint32_t, int32_t command, const char* name, char* buffer, int32_t size)
{
    TransferMark mark;
    s_received = 0;
    s_receive[0] = '\0';
    s_overflow = 0;
    s_lastBody = "";
    if (!buildPath(&command, name, buffer, size)) {
        ERR_printf(0, "%s\n", buffer ? buffer : "");
        return 0;
    }
    // The alternative path logs its requests itself; a password write is logged here, masked, and
    // kept out of that log.
    const int secret = command == RLY_CMD_WRITEVAL && PPO_secretWrite();
    const int32_t savedDebug = g_cfg.debug_level;
    if (secret) {
        // Must come before the level is lowered, because logRequest does nothing at level 1 or
        // below.
        logRequest(command, "GET");
        // Replaces only the low byte: 0x0103 becomes 0x0101.
        if ((g_cfg.debug_level & 0xFF) > 1)
            g_cfg.debug_level = (g_cfg.debug_level & ~0xFF) | 1;
    }
    const int32_t received = RLY_RequestViaWinInet(s_hasBody ? s_body : nullptr);
    // Restored directly after the transfer, before any return, so the lowered level does not
    // outlast this request.
    g_cfg.debug_level = savedDebug;
    // Counts the path and body only; unlike the socket path, the headers are not included.
    s_bytesSent += std::strlen(s_path) + (s_hasBody ? std::strlen(s_body) : 0);
    s_bytesReceived += static_cast<uint64_t>(s_received);
    const int32_t status = SRVR_SharedResponse()->status;
    if (received > 0 && s_received > 0) {
        // The buffer is treated as pure body here, so it is copied from its start without looking
        // for a head.
        if (command != RLY_CMD_PATH && buffer && size > 0)
            STR_copyMax(s_receive, size, buffer);
        else if (buffer && size > 0)
            buffer[0] = '\0';
        s_lastBody = s_receive;
        return 1;
    }
    if (buffer && size > 0)
        buffer[0] = '\0';
    // An empty answer with status 200 still counts as success.
    return status == 200 ? 1 : 0;
}
