// A fake controller web server for tests: one listening thread and one thread per connection, each
// waiting in poll() on its socket and on a stop eventfd, so that stop() wakes every wait at once.
#include "tests/support/fake_controller.h"

#include "platform/os.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <list>
#include <map>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

namespace {

constexpr size_t kMaxHeadBytes = 16384;     // a request head longer than this is refused (400)
constexpr size_t kMaxLogEntries = 100000;   // the request log stops growing here
constexpr size_t kReadFileLimit = 16383;    // ReadFile answers stay below 16 KB
constexpr int64_t kMaxFileBytes = 64 << 20; // larger files are answered 500
constexpr int32_t kSplitPauseMs = 30;       // pause between the two halves of a split line
constexpr int32_t kDrainMs = 500;           // how long a closing connection reads what is left
constexpr size_t kDrainBytes = 65536;

// One accepted connection. The thread keeps a pointer to its entry, which works because nodes of a
// std::list stay where they are when others are added or erased. The thread sets done as its last
// step, so reapConnections can join it with next to no wait.
struct Connection {
    std::thread thread;
    std::atomic<bool> done{false};
};

// A copy of this is taken for each check. The prefix is compared with "/" plus the decoded path,
// so an empty prefix covers every path.
struct AuthSetting {
    bool on = false;
    std::string user;
    std::string password;
    std::string realm;
    std::string prefix;
    bool proxy = false;
};

} // namespace

// What the public methods and the threads share. options and root are settled in the constructor,
// and the descriptors and port before the acceptor starts, so the threads read them without a
// lock. The two mutexes are not held together anywhere, and connection threads do not take
// connMutex, which lets reapConnections join them while holding it.
struct FC_State {
    FC_Options options;
    std::string root;
    bool ownRoot = false;
    int listenFd = -1;
    // stop() writes to it and nobody reads it back, so it stays readable and wakes every thread
    // that polls it, not just the first one.
    int stopFd = -1;
    uint16_t port = 0;
    bool running = false;
    std::atomic<bool> stopping{false};
    std::thread acceptor;
    std::vector<int> fillers; // connections that keep the backlog of a never-accepting listener full

    std::mutex connMutex; // guards conns
    std::list<Connection> conns;

    mutable std::mutex mutex; // guards everything below
    std::vector<FC_Fault> faults;
    std::map<std::string, FC_Answer> routes;
    AuthSetting auth;
    std::map<std::string, std::string> values;
    std::map<std::string, FC_Generator> generators;
    int64_t generatorStartMs = 0;
    bool plant = false;
    int64_t plantMs = -1;  // clock time the model was advanced to
    double tank1 = 50.0;
    double tank2 = 70.0;
    bool pumpOn = false;
    std::map<std::string, FC_Order> orderByKey;
    std::vector<FC_Order> orderLog;
    std::vector<FC_Request> log;
    int32_t connections = 0; // accepted since the last clearLog()
    int32_t nextId = 0;      // numbers connections; never reset
};

namespace {

// ---- small text helpers ---------------------------------------------------------------------

int64_t nowMs()
{
    using namespace std::chrono;
    // The steady clock does not jump when the wall time is changed, so deadlines built from it
    // hold.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

char lowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    return true;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && equalsNoCase(text.substr(0, prefix.size()), prefix);
}

std::string_view trimBlanks(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// True when a comma-separated header value holds the token (compared without case).
bool hasToken(std::string_view value, std::string_view token)
{
    // For "close, Keep-Alive" the first pass looks at "close" and drops it with its comma, and the
    // second finds "Keep-Alive". Without a comma, substr(0, npos) takes all that is left.
    while (!value.empty()) {
        size_t comma = value.find(',');
        std::string_view item = trimBlanks(value.substr(0, comma));
        if (equalsNoCase(item, token))
            return true;
        if (comma == std::string_view::npos)
            break;
        value.remove_prefix(comma + 1);
    }
    return false;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Decodes %xx escapes (a malformed escape stays as it is); with plusIsBlank '+' becomes ' ' first.
std::string percentDecode(std::string_view s, bool plusIsBlank)
{
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        // Both digits must lie inside the text, so a "%4" at the end is copied as it stands. A '+'
        // that comes from "%2B" is pushed here directly and therefore stays a '+', even with
        // plusIsBlank.
        if (c == '%' && i + 2 < s.size()) {
            int hi = hexValue(s[i + 1]);
            int lo = hexValue(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(plusIsBlank && c == '+' ? ' ' : c);
    }
    return out;
}

// Parses a non-negative decimal of at most 18 digits; false for anything else.
bool parseDecimal(std::string_view s, int64_t& out)
{
    // Any number of 18 digits fits into int64_t, whose maximum has 19, so the conversion below
    // cannot overflow. The digit check also keeps out a minus sign, which from_chars would accept.
    if (s.empty() || s.size() > 18)
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    auto result = std::from_chars(s.data(), s.data() + s.size(), out);
    return result.ec == std::errc() && result.ptr == s.data() + s.size();
}

// '*' matches any run of characters; everything else matches itself.
bool matchPattern(std::string_view pattern, std::string_view text)
{
    // star is the place of the last '*' and resume the text position up to which it has matched.
    // On a mismatch that star takes one more character and matching goes on behind it. "/a*c"
    // against "/abcc": the star first takes nothing, then "b", then "bc", after which the last 'c'
    // fits and both texts are used up.
    size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    // The text is used up here; stars still left in the pattern match the empty rest.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

// Decodes standard base64 with '=' padding; false for any other character or a bad length.
bool base64Decode(std::string_view in, std::string& out)
{
    out.clear();
    uint32_t acc = 0;
    int bits = 0;
    size_t pad = 0;
    for (char c : in) {
        int v;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if (c == '+')
            v = 62;
        else if (c == '/')
            v = 63;
        else if (c == '=') {
            ++pad;
            continue;
        } else
            return false;
        if (pad)
            return false; // data after padding
        // Six bits come in per character, and a byte goes out as soon as eight are there. For "TW"
        // the values 19 and 22 give 1238 in 12 bits; shifted right by 4 that is 77, 'M', and 4
        // bits wait for the next character. Older bits that leave the top of acc have already been
        // used.
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xFF));
        }
    }
    // "TWE=" passes, while "TWE" fails on its length. Empty input passes and gives an empty text.
    return pad <= 2 && (in.size() % 4) == 0;
}

const char* reasonPhrase(int32_t status)
{
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 407: return "Proxy Authentication Required";
    case 413: return "Payload Too Large";
    case 416: return "Range Not Satisfiable";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

const char* contentTypeOf(std::string_view path)
{
    size_t dot = path.rfind('.');
    size_t slash = path.rfind('/');
    // A dot before the last slash belongs to a folder name: "a.b/file" has no extension.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return "application/octet-stream";
    std::string_view ext = path.substr(dot + 1);
    static const struct { const char* ext; const char* type; } table[] = {
        {"html", "text/html"}, {"htm", "text/html"}, {"gif", "image/gif"}, {"png", "image/png"},
        {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"}, {"bmp", "image/bmp"}, {"csv", "text/plain"},
        {"txt", "text/plain"}, {"ini", "text/plain"}, {"xml", "text/xml"},
    };
    for (const auto& row : table)
        if (equalsNoCase(ext, row.ext))
            return row.type;
    return "application/octet-stream";
}

std::string statusBody(int32_t status)
{
    std::string code = std::to_string(status);
    return "<html><body><h1>" + code + " " + reasonPhrase(status) + "</h1></body></html>";
}

// A relative name that stays inside the folder it is resolved against: not empty, not absolute,
// no backslash, no NUL and no "." or ".." component.
bool isSafeRelative(std::string_view rel)
{
    if (rel.empty() || rel.front() == '/')
        return false;
    if (rel.find('\\') != std::string_view::npos || rel.find('\0') != std::string_view::npos)
        return false;
    // Components are compared as a whole, so "..x" and "a..b" pass. An empty component, as in
    // "a//b", passes too.
    while (!rel.empty()) {
        size_t slash = rel.find('/');
        std::string_view part = rel.substr(0, slash);
        if (part == "." || part == "..")
            return false;
        if (slash == std::string_view::npos)
            break;
        rel.remove_prefix(slash + 1);
    }
    return true;
}

// ---- waiting and sending --------------------------------------------------------------------

// Waits until fd has the events or the deadline passes: 1 ready, 0 time-out, -1 stopped or failed.
int waitFd(FC_State* s, int fd, short events, int64_t deadline)
{
    for (;;) {
        int64_t left = deadline - nowMs();
        // A deadline that has passed still leads to one poll with time 0, so bytes that are
        // already there are reported instead of a time-out. A negative time would make poll wait
        // without limit.
        if (left < 0)
            left = 0;
        pollfd fds[2] = {{fd, events, 0}, {s->stopFd, POLLIN, 0}};
        int n = poll(fds, 2, static_cast<int>(left > INT_MAX ? INT_MAX : left));
        if (n < 0 && errno == EINTR)
            continue;
        // The stop signal is looked at before the events of fd, so a peer that keeps sending
        // cannot hold a thread back after stop().
        if (n < 0 || (fds[1].revents & POLLIN) || s->stopping.load())
            return -1;
        if (n == 0)
            return 0;
        return 1; // readable, writable, hang-up or error: the next call tells which
    }
}

// Pauses ms milliseconds; 0 when the controller is stopping.
int pause(FC_State* s, int32_t ms)
{
    if (ms <= 0)
        return 1;
    // Waiting on the stop eventfd alone makes this a sleep that stop() can cut short. Callers take
    // 0 as the order to give up the answer and close.
    pollfd fd = {s->stopFd, POLLIN, 0};
    int64_t deadline = nowMs() + ms;
    for (;;) {
        int64_t left = deadline - nowMs();
        if (left <= 0)
            return s->stopping.load() ? 0 : 1;
        int n = poll(&fd, 1, static_cast<int>(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n != 0 || s->stopping.load())
            return 0;
    }
}

// Sends the bytes of one answer, counting them against closeAfterBytes.
struct Sender {
    FC_State* s;
    int fd;
    int64_t budget; // bytes that may still go; -1: no limit

    // 1 when everything went, -1 when the connection is to be closed now.
    int send(std::string_view data)
    {
        // With a budget of 10 and 25 bytes of data, 10 bytes go out and -1 follows, so the caller
        // closes in mid-answer. Data that just fits returns 1 and leaves a budget of 0; the next
        // piece that is not empty then sends nothing and returns -1.
        bool cut = false;
        if (budget >= 0 && static_cast<int64_t>(data.size()) > budget) {
            cut = true;
            data = data.substr(0, static_cast<size_t>(budget));
        }
        int64_t deadline = nowMs() + s->options.sendTimeoutMs;
        while (!data.empty()) {
            // MSG_NOSIGNAL turns a write to a closed peer into an error; the SIGPIPE it would
            // otherwise raise ends the process by default. Accepted sockets are blocking, so
            // MSG_DONTWAIT moves the waiting into waitFd, where stop() can end it.
            ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                data.remove_prefix(static_cast<size_t>(n));
                if (budget >= 0)
                    budget -= n;
                // Progress starts the time-out anew: sendTimeoutMs limits how long the peer may
                // stall, not how long the whole answer may take.
                deadline = nowMs() + s->options.sendTimeoutMs;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (waitFd(s, fd, POLLOUT, deadline) <= 0)
                    return -1;
                continue;
            }
            return -1;
        }
        return cut ? -1 : 1;
    }

    // Sends a line in two pieces, its first character and the rest, with a pause between, so that
    // the peer reads them apart ("1" and "a\r\n" of a size line "1a\r\n").
    int sendSplit(std::string_view line, bool split)
    {
        if (!split || line.size() < 2)
            return send(line);
        if (send(line.substr(0, 1)) < 0)
            return -1;
        if (!pause(s, kSplitPauseMs))
            return -1;
        return send(line.substr(1));
    }
};

// Half-closes, reads what the peer still sends (bounded) and closes.
void closeGracefully(FC_State* s, int fd)
{
    // Closing a socket with unread input makes TCP send a reset, which can throw away answer bytes
    // the peer has not read yet. So just the sending side is shut first, and the input is read off
    // until the peer closes, kDrainMs have passed or kDrainBytes were read.
    shutdown(fd, SHUT_WR);
    char buf[4096];
    size_t drained = 0;
    int64_t deadline = nowMs() + kDrainMs;
    while (drained < kDrainBytes && waitFd(s, fd, POLLIN, deadline) > 0) {
        ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (n <= 0)
            break;
        drained += static_cast<size_t>(n);
    }
    close(fd);
}

// Reads and discards until the peer closes, the idle time-out passes or the controller stops.
void staySilent(FC_State* s, int fd)
{
    char buf[4096];
    // Set once and not renewed by incoming bytes, so the silence ends after idleTimeoutMs even if
    // the peer keeps sending.
    int64_t deadline = nowMs() + s->options.idleTimeoutMs;
    while (waitFd(s, fd, POLLIN, deadline) > 0) {
        ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (n <= 0)
            break;
    }
}

// ---- reading a request ----------------------------------------------------------------------

struct Reply {
    int32_t status = 200;
    std::string contentType;
    // Whole lines without CRLF. sendReply adds the line ends and writes the type, length and
    // connection lines itself.
    std::vector<std::string> headers;
    std::string body;
};

// Reads one request into req. Returns 1 with a request; 0 when the peer closed or the idle time
// ran out between requests; -1 on a broken or stopped connection; 400, 413 or 501 for a request
// that is answered with that status and then closed.
int readRequest(FC_State* s, int fd, std::string& in, FC_Request& req)
{
    // Two clocks run one after the other: the idle time until a request begins, and
    // requestTimeoutMs from its first byte until it is complete. More bytes renew neither, so a
    // peer that sends one byte at a time still runs out of time.
    const int64_t idleDeadline = nowMs() + s->options.idleTimeoutMs;
    int64_t requestDeadline = 0;
    size_t headEnd = std::string::npos, bodyStart = 0;
    int64_t contentLength = -1;
    char buf[4096];

    for (;;) {
        // Blank lines before a request are skipped.
        size_t lead = 0;
        // This runs on each pass, but once a request has begun the buffer starts with its method
        // and nothing is erased, so headEnd and bodyStart found earlier stay valid.
        while (lead < in.size() && (in[lead] == '\r' || in[lead] == '\n'))
            ++lead;
        if (lead)
            in.erase(0, lead);
        if (!in.empty() && requestDeadline == 0)
            requestDeadline = nowMs() + s->options.requestTimeoutMs;

        if (headEnd == std::string::npos) {
            // The earlier of the two blank lines ends the head. After a head with CRLF endings, a
            // "\n\n" further on belongs to the body. The search covers the whole buffer again
            // after each read, so a blank line that arrives in two pieces is found.
            size_t crlf = in.find("\r\n\r\n");
            size_t lf = in.find("\n\n");
            if (crlf != std::string::npos && (lf == std::string::npos || crlf < lf)) {
                headEnd = crlf;
                bodyStart = crlf + 4;
            } else if (lf != std::string::npos) {
                headEnd = lf;
                bodyStart = lf + 2;
            }
            // The limit is checked twice: here so that a head without an end does not fill the
            // buffer for ever, and below because a single read can bring both the surplus and the
            // blank line.
            if (headEnd == std::string::npos && in.size() > kMaxHeadBytes)
                return 400;
            if (headEnd != std::string::npos) {
                if (headEnd > kMaxHeadBytes)
                    return 400;
                // Request line.
                std::string_view head(in.data(), headEnd);
                size_t eol = head.find('\n');
                std::string_view line = head.substr(0, eol);
                if (!line.empty() && line.back() == '\r')
                    line.remove_suffix(1);
                size_t sp1 = line.find(' ');
                // A missing first blank hands its npos on to sp2, so one test below covers both
                // blanks. A third blank is refused as well: "GET /a b HTTP/1.1" gets 400.
                size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
                if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos)
                    return 400;
                req.method = std::string(line.substr(0, sp1));
                req.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
                req.version = std::string(line.substr(sp2 + 1));
                // Code further on cuts off the first character of the target without looking at
                // it, so the leading '/' has to be made sure of here. A target that is a full URL
                // is refused.
                if (req.method.empty() || req.target.empty() || req.target.front() != '/')
                    return 400;
                for (char c : req.method)
                    if (c < 'A' || c > 'Z')
                        return 400;
                if (req.version != "HTTP/1.0" && req.version != "HTTP/1.1")
                    return 400;
                // Header lines.
                std::string_view rest = eol == std::string_view::npos ? std::string_view() : head.substr(eol + 1);
                while (!rest.empty()) {
                    size_t nl = rest.find('\n');
                    std::string_view h = rest.substr(0, nl);
                    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
                    if (!h.empty() && h.back() == '\r')
                        h.remove_suffix(1);
                    if (h.empty())
                        continue;
                    size_t colon = h.find(':');
                    if (colon == std::string_view::npos || colon == 0)
                        return 400;
                    std::string name(trimBlanks(h.substr(0, colon)));
                    std::string value(trimBlanks(h.substr(colon + 1)));
                    if (equalsNoCase(name, "content-length")) {
                        int64_t n = 0;
                        // A repeated Content-Length passes when it states the same number. Two
                        // different numbers would leave open where the body ends and the next
                        // request starts.
                        if (!parseDecimal(value, n) || (contentLength >= 0 && n != contentLength))
                            return 400;
                        contentLength = n;
                    } else if (equalsNoCase(name, "transfer-encoding")) {
                        // Chunked request bodies are not decoded. Their end is therefore unknown,
                        // and the connection is closed after the 501 instead of searching the body
                        // for another request.
                        return 501;
                    }
                    req.headers.emplace_back(std::move(name), std::move(value));
                }
                // Checked before the interim answer below, so that a client is not invited to send
                // a body that is too large.
                if (contentLength > s->options.maxBodyBytes)
                    return 413;
                if (contentLength < 0)
                    contentLength = 0;
                // A client that waits for leave to send its body (curl does for larger POSTs) gets it.
                if (hasToken(req.header("Expect"), "100-continue") &&
                    in.size() - bodyStart < static_cast<size_t>(contentLength)) {
                    // Sent while the request is still being read, before a fault is looked up, so
                    // it goes out whatever faults are set and does not count against their
                    // closeAfterBytes.
                    Sender out{s, fd, -1};
                    if (out.send("HTTP/1.1 100 Continue\r\n\r\n") < 0)
                        return -1;
                }
            }
        }
        if (headEnd != std::string::npos && in.size() - bodyStart >= static_cast<size_t>(contentLength)) {
            req.body = in.substr(bodyStart, static_cast<size_t>(contentLength));
            // What follows the body stays in the buffer. It is the start of the next request when
            // the client sends several without waiting, and the next call begins with it.
            in.erase(0, bodyStart + static_cast<size_t>(contentLength));
            return 1;
        }

        int64_t deadline = in.empty() ? idleDeadline : requestDeadline;
        int w = waitFd(s, fd, POLLIN, deadline);
        if (w < 0)
            return -1;
        // A time-out or a close with nothing buffered is the normal end of a kept connection and
        // gives 0. In the middle of a request it gives -1. serveConnection leaves its loop without
        // an answer in both cases.
        if (w == 0)
            return in.empty() ? 0 : -1;
        ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (n == 0)
            return in.empty() ? 0 : -1;
        if (n < 0)
            return -1;
        in.append(buf, static_cast<size_t>(n));
    }
}

// ---- answering ------------------------------------------------------------------------------

// Parses "bytes=F-L", "bytes=F-" or "bytes=-N" against size: 1 with the range, 0 when the header
// is to be ignored (malformed or several ranges), -1 when it cannot be satisfied.
int parseRange(std::string_view v, int64_t size, int64_t& first, int64_t& last)
{
    if (!startsWithNoCase(v, "bytes="))
        return 0;
    v = trimBlanks(v.substr(6));
    size_t dash = v.find('-');
    if (dash == std::string_view::npos || v.find(',') != std::string_view::npos)
        return 0;
    std::string_view a = trimBlanks(v.substr(0, dash));
    std::string_view b = trimBlanks(v.substr(dash + 1));
    int64_t fa = 0, fb = 0;
    // The form "-N" means the last N bytes. With size 100, "-30" gives 70 to 99, and "-200" is cut
    // to the whole file, 0 to 99. "-0" and an empty file have no byte to give and return -1.
    if (a.empty()) {
        if (!parseDecimal(b, fb))
            return 0;
        if (fb == 0 || size == 0)
            return -1;
        first = fb >= size ? 0 : size - fb;
        last = size - 1;
        return 1;
    }
    if (!parseDecimal(a, fa) || (!b.empty() && !parseDecimal(b, fb)))
        return 0;
    // A backward range counts as malformed and is tested before the size, so "200-150" on a file
    // of 100 bytes is ignored, not refused. After that, "100-" returns -1, and "90-500" is cut to
    // 90 to 99.
    if (!b.empty() && fb < fa)
        return 0;
    if (fa >= size)
        return -1;
    first = fa;
    last = (b.empty() || fb >= size) ? size - 1 : fb;
    return 1;
}

// Canonical path of a regular file under the root, or empty.
std::string resolveFile(FC_State* s, const std::string& rel)
{
    if (!isSafeRelative(rel))
        return std::string();
    // realpath follows symbolic links and fails for a name that does not exist. The root was made
    // canonical in the same way, so the two can be compared as text. The added "/" in that
    // comparison matters: without it, a file in "/tmp/ab" would count as inside "/tmp/a".
    std::string full = s->root + "/" + rel;
    char* real = realpath(full.c_str(), nullptr);
    if (!real)
        return std::string();
    std::string canonical(real);
    std::free(real);
    if (canonical.compare(0, s->root.size() + 1, s->root + "/") != 0)
        return std::string(); // a symbolic link that leads out of the root
    struct stat st;
    if (stat(canonical.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::string();
    return canonical;
}

bool readWholeFile(const std::string& path, std::string& out)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    out.clear();
    char buf[8192];
    size_t n;
    bool ok = true;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        // The limit counts the bytes actually read and is tested before they are added, so out
        // does not grow past kMaxFileBytes. A file of exactly that size still passes.
        if (static_cast<int64_t>(out.size() + n) > kMaxFileBytes) {
            ok = false;
            break;
        }
        out.append(buf, n);
    }
    if (std::ferror(f))
        ok = false;
    std::fclose(f);
    return ok;
}

void serveFile(FC_State* s, const FC_Request& req, Reply& r)
{
    // HEAD runs through the same steps as GET with the body filled in; sendReply needs it to state
    // the right length and then leaves it out.
    if (req.method != "GET" && req.method != "HEAD") {
        if (req.method == "POST") { // a page's CGI link: recorded, answered with an empty body
            r.status = 200;
            r.contentType = "text/plain";
            return;
        }
        r.status = 405;
        r.contentType = "text/html";
        r.headers.push_back("Allow: GET, HEAD, POST");
        r.body = statusBody(405);
        return;
    }
    // The path of a request for "/" is empty, as the leading slash has been cut off.
    std::string rel = req.path.empty() ? s->options.defaultDocument : req.path;
    std::string file = resolveFile(s, rel);
    if (file.empty() && req.path.find('+') != std::string::npos) {
        // Clients send blanks as '+': try the name with blanks.
        size_t q = req.target.find('?');
        // Goes back to the raw target, because in path a '+' that came from "%2B" can no longer be
        // told from a plain one. For "/a+b?x" the '?' is at 4, so three characters from position 1
        // are taken: "a+b", which becomes "a b".
        std::string raw = req.target.substr(1, q == std::string::npos ? std::string::npos : q - 1);
        file = resolveFile(s, percentDecode(raw, true));
    }
    std::string data;
    if (file.empty()) {
        r.status = 404;
        r.contentType = "text/html";
        r.body = statusBody(404);
        return;
    }
    if (!readWholeFile(file, data)) {
        r.status = 500;
        r.contentType = "text/html";
        r.body = statusBody(500);
        return;
    }
    const int64_t size = static_cast<int64_t>(data.size());
    r.contentType = contentTypeOf(file);
    r.headers.push_back("Accept-Ranges: bytes");
    std::string range = req.header("Range");
    int64_t first = 0, last = 0;
    // 0 stands both for no Range header and for one that is ignored; the whole file then goes out
    // with status 200.
    int rc = range.empty() ? 0 : parseRange(range, size, first, last);
    if (rc < 0) {
        r.status = 416;
        r.contentType = "text/html";
        r.headers.push_back("Content-Range: bytes */" + std::to_string(size));
        r.body = statusBody(416);
        return;
    }
    if (rc > 0) {
        r.status = 206;
        r.headers.push_back("Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                            std::to_string(size));
        // last is the position of the last byte, not one past it: 70 to 99 is 30 bytes.
        r.body = data.substr(static_cast<size_t>(first), static_cast<size_t>(last - first + 1));
        return;
    }
    r.status = 200;
    r.body = std::move(data);
}

// "cgi-bin/<Program>.<exe|cgi>" as the last segments of the path (after any prefix): the program
// name and its extension, or false.
bool findCgiProgram(const std::string& path, std::string& program, std::string& ext)
{
    static const std::string_view kDir = "cgi-bin/";
    size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash + 1 < kDir.size())
        return false;
    // In "x/cgi-bin/readVal.exe" the last slash is at 9, so the folder name has to start at 2, and
    // the character before it has to be a slash. "xcgi-bin/readVal.exe" fails that second test. At
    // 0 there is no character before it to look at.
    size_t dirStart = slash + 1 - kDir.size();
    if (path.compare(dirStart, kDir.size(), kDir) != 0 || (dirStart > 0 && path[dirStart - 1] != '/'))
        return false;
    std::string last = path.substr(slash + 1);
    size_t dot = last.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return false;
    ext = last.substr(dot + 1);
    if (ext != "exe" && ext != "cgi")
        return false;
    program = last.substr(0, dot);
    return true;
}

// Appends a ReadFile value: '%', CR, LF and control bytes escaped; NUL kept for ",n" names.
void appendLineValue(std::string& out, std::string_view value, bool keepNul)
{
    // LF ends a line of the answer and has to be escaped inside a value, and so does '%', or a
    // reader could not tell an escape from plain text. The value "5%\n" goes out as "5%25%0a".
    static const char kHex[] = "0123456789abcdef";
    for (char ch : value) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c == '%' || (c < 0x20 && !(keepNul && c == 0))) {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        } else {
            out.push_back(ch);
        }
    }
}

// ---- changing values ------------------------------------------------------------------------

int64_t clockMs(const FC_State* s)
{
    // The plant model and the generators take their time from here, so a test can drive them with
    // the ticks of POS_ticks(). Network deadlines go by nowMs() whatever hostClock says.
    if (s->options.hostClock)
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    return static_cast<int64_t>(POS_ticks());
}

constexpr int64_t kPlantStepMs = 100;
constexpr double kInflow = 5.0;  // percent per second into tank 1
constexpr double kPumpFlow = 10.0; // percent per second from tank 1 to tank 2
constexpr double kDrain = 5.0;   // percent per second out of tank 2
constexpr double kUpper = 80.0;  // the pump starts at this level of tank 1
constexpr double kLower = 20.0;  // and stops at this one

// Advances the plant model to the clock in fixed steps (bounded: a long pause jumps ahead).
void advancePlant(FC_State* s)
{
    // The caller holds mutex. The model has no thread of its own: it catches up here when one of
    // its values is read or the pump is written.
    const int64_t now = clockMs(s);
    // The first call after enablePlant, or a clock that has gone back, just sets the starting
    // point; no steps are run for the time before it.
    if (s->plantMs < 0 || now < s->plantMs) {
        s->plantMs = now;
        return;
    }
    int64_t steps = (now - s->plantMs) / kPlantStepMs;
    // Whole steps are used up and the remainder is kept for the next call. After 250 ms two steps
    // run and 50 ms carry over, so frequent reads do not slow the model down.
    s->plantMs += steps * kPlantStepMs;
    // plantMs has already moved over the whole time, so steps beyond this limit, one hour of model
    // time, are dropped and not made up later.
    if (steps > 36000)
        steps = 36000;
    const double dt = kPlantStepMs / 1000.0;
    for (int64_t i = 0; i < steps; ++i) {
        // With the pump off a step adds 0.5 to tank 1, so it climbs from 50 to 80 in 60 steps, or
        // 6 seconds. With the pump on it gains 0.5 and gives away 1.0, and falls back to 20 in 120
        // steps. The level before the step is kept to see whether a limit was crossed in it.
        const double before = s->tank1;
        s->tank1 += kInflow * dt;
        if (s->pumpOn) {
            // The pump cannot move more than tank 1 holds, so what one tank loses is what the
            // other gains.
            const double moved = std::min(kPumpFlow * dt, s->tank1);
            s->tank1 -= moved;
            s->tank2 += moved;
        }
        s->tank2 -= kDrain * dt;
        s->tank1 = std::clamp(s->tank1, 0.0, 100.0);
        s->tank2 = std::clamp(s->tank2, 0.0, 100.0);
        // The limits act when the level crosses them, so that a written run value holds until then.
        if (!s->pumpOn && before < kUpper && s->tank1 >= kUpper)
            s->pumpOn = true;
        else if (s->pumpOn && before > kLower && s->tank1 <= kLower)
            s->pumpOn = false;
    }
}

std::string wholeNumber(double v)
{
    return std::to_string(static_cast<int64_t>(std::lround(v)));
}

// The current UTF-8 text of a generated or modelled name; false when the name is neither.
bool liveValue(FC_State* s, const std::string& name, std::string& out)
{
    // The caller holds mutex. Generators are looked up first, so one of them hides a plant value
    // of the same name, and wireValue turns to the table when neither is found.
    auto g = s->generators.find(name);
    if (g != s->generators.end()) {
        const FC_Generator& gen = g->second;
        // A period of 0 or less counts as one second, which also keeps the divisions below away
        // from zero.
        const int64_t period = gen.periodMs > 0 ? gen.periodMs : 1000;
        const int64_t t = clockMs(s) - s->generatorStartMs;
        char text[64];
        switch (gen.kind) {
        case FC_GEN_COUNTER:
            // Full periods are counted: with offset 10, step 2 and a period of 1000 ms the value
            // after 3500 ms is 10 + 2 * 3 = 16.
            out = std::to_string(static_cast<int64_t>(gen.offset) + gen.step * (t / period));
            return true;
        case FC_GEN_SINE:
            // The remainder keeps the angle within one turn however long the test runs. With
            // offset 50, amplitude 10 and a period of 1000 ms, 250 ms into a period is a quarter
            // turn and gives 60.00.
            std::snprintf(text, sizeof text, "%.2f",
                          gen.offset + gen.amplitude * std::sin(2.0 * M_PI * static_cast<double>(t % period) / period));
            out = text;
            return true;
        case FC_GEN_TOGGLE:
            // The first period gives "0", the second "1", and so on in turn.
            out = (t / period) % 2 ? "1" : "0";
            return true;
        case FC_GEN_DATE:
        case FC_GEN_TIME: {
            // Date and time are the wall time in the local zone and do not depend on
            // generatorStartMs or the period.
            const time_t now = s->options.hostClock ? std::time(nullptr) : static_cast<time_t>(POS_timeNow());
            std::tm tm{};
            localtime_r(&now, &tm);
            if (gen.kind == FC_GEN_DATE)
                std::snprintf(text, sizeof text, "%02d.%02d.%04d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900);
            else
                std::snprintf(text, sizeof text, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
            out = text;
            return true;
        }
        }
    }
    if (!s->plant)
        return false;
    if (name == FC_PLANT_TANK1 || name == FC_PLANT_TANK2 || name == FC_PLANT_SPACE1 || name == FC_PLANT_SPACE2 ||
        name == FC_PLANT_PUMP || name == FC_PLANT_FLOW) {
        advancePlant(s);
        // The free space is worked out from the rounded level, so that level and space add up to
        // 100. At 49.5 both are 50; rounding the space of 50.5 by itself would give 51.
        if (name == FC_PLANT_TANK1)
            out = wholeNumber(s->tank1);
        else if (name == FC_PLANT_TANK2)
            out = wholeNumber(s->tank2);
        else if (name == FC_PLANT_SPACE1)
            out = std::to_string(100 - std::lround(s->tank1));
        else if (name == FC_PLANT_SPACE2)
            out = std::to_string(100 - std::lround(s->tank2));
        else if (name == FC_PLANT_PUMP)
            out = s->pumpOn ? "1" : "0";
        else
            out = s->pumpOn ? wholeNumber(kPumpFlow) : "0";
        return true;
    }
    return false;
}

// Windows-1252 code points of the bytes 0x80..0x9F (0: unassigned).
const uint16_t kCp1252High[32] = {0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                                  0x2039, 0x0152, 0, 0x017D, 0, 0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                  0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};

void putUtf8(std::string& out, uint32_t c)
{
    // Callers pass values from a table of 16-bit entries or single bytes, so three bytes are
    // enough. 0x20AC becomes E2 82 AC.
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 63)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 63)));
        out.push_back(static_cast<char>(0x80 | (c & 63)));
    }
}

// A table text (UTF-8) in the wire form.
std::string toWire(const FC_State* s, const std::string& text)
{
    if (s->options.valueEncoding != FC_VALUES_CP1252)
        return text;
    std::string out;
    for (size_t i = 0; i < text.size();) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        // A byte that starts no complete sequence, such as a lead byte at the end of the text, is
        // taken as one character with its own value. A full sequence is put together: C3 A4 gives
        // 0xE4, and E2 82 AC gives 0x20AC.
        uint32_t c = b;
        size_t n = 1;
        if (b >= 0xC0 && b < 0xE0 && i + 1 < text.size()) {
            c = ((b & 31u) << 6) | (static_cast<unsigned char>(text[i + 1]) & 63u);
            n = 2;
        } else if (b >= 0xE0 && b < 0xF0 && i + 2 < text.size()) {
            c = ((b & 15u) << 12) | ((static_cast<unsigned char>(text[i + 1]) & 63u) << 6) |
                (static_cast<unsigned char>(text[i + 2]) & 63u);
            n = 3;
        } else if (b >= 0xF0) {
            // Characters of four bytes do not exist in Windows-1252, so the whole sequence becomes
            // one '?'. If the text ends inside it, n reaches just to the end.
            c = '?';
            n = i + 3 < text.size() ? 4 : text.size() - i;
        }
        i += n;
        // In these two ranges the byte and the code point are the same number.
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        // Everything else is searched in the table: 0x20AC stands at index 0 and becomes the byte
        // 0x80. Characters without an entry stay '?'. The 0 entries cannot match, because c is at
        // least 0x80 here.
        char mapped = '?';
        for (int k = 0; k < 32; ++k)
            if (kCp1252High[k] == c)
                mapped = static_cast<char>(0x80 + k);
        out.push_back(mapped);
    }
    return out;
}

// A wire text in the table's form (UTF-8).
std::string fromWire(const FC_State* s, const std::string& text)
{
    if (s->options.valueEncoding != FC_VALUES_CP1252)
        return text;
    std::string out;
    for (char ch : text) {
        // One wire byte is one character, so no look-ahead is needed. 0xE4 becomes C3 A4, 0x80
        // becomes the three bytes of U+20AC, and an unassigned byte such as 0x81 becomes '?'.
        unsigned char b = static_cast<unsigned char>(ch);
        if (b < 0x80)
            out.push_back(ch);
        else if (b < 0xA0)
            putUtf8(out, kCp1252High[b - 0x80] ? kCp1252High[b - 0x80] : '?');
        else
            putUtf8(out, b);
    }
    return out;
}

// The wire text of a name: generated, modelled or from the table; false when unknown.
bool wireValue(FC_State* s, const std::string& name, std::string& out)
{
    std::string text;
    // The caller holds mutex. A live value comes before the table, so a value stored under the
    // name of a generator stays hidden until the generator is removed.
    if (!liveValue(s, name, text)) {
        auto it = s->values.find(name);
        if (it == s->values.end())
            return false;
        text = it->second;
    }
    out = toWire(s, text);
    return true;
}

// Stores a written value (wire form); the pump's run value overrides the model.
void storeValue(FC_State* s, const std::string& name, const std::string& wire)
{
    const std::string text = fromWire(s, wire);
    // The pump's state lives in the model, not in the table. The model is first brought up to now,
    // so that the time already passed is worked out with the old state. Any text but "1" switches
    // the pump off. Other plant names go to the table, where liveValue hides them while the plant
    // is on.
    if (s->plant && name == FC_PLANT_PUMP) {
        advancePlant(s);
        s->pumpOn = text == "1";
        return;
    }
    s->values[name] = text;
}

// The value programs. Returns false when the program is not one of them.
bool serveCgi(FC_State* s, const FC_Request& req, const std::string& program, const std::string& ext, Reply& r)
{
    static const char* const kPrograms[] = {"readVal", "writeVal", "OrderValues", "ReadFile"};
    bool known = false;
    for (const char* p : kPrograms)
        known = known || program == p;
    r.contentType = "text/plain";
    // An unknown program, or a POST to a known one, is answered 404 here and also returns true, so
    // buildReply does not go on to look for a file of that name.
    if (!known || (req.method != "GET" && req.method != "HEAD")) {
        r.status = 404;
        r.contentType = "text/html";
        r.body = statusBody(404);
        return true;
    }
    // Held to the end, because the helpers below read and change the value tables, the plant and
    // the orders without locking. They must not lock it themselves: a std::mutex cannot be taken
    // twice by one thread.
    std::lock_guard<std::mutex> lock(s->mutex);
    const std::string& q = req.query;
    if (program == "readVal") {
        std::string text;
        // The name is tried with '+' as it stands and then with '+' as a blank, so names of both
        // kinds are found. An unknown name gives status 200 with an empty body unless
        // unknownValue404 is set.
        if (wireValue(s, percentDecode(q, false), text) || wireValue(s, percentDecode(q, true), text)) {
            r.body = text;
        } else if (s->options.unknownValue404) {
            r.status = 404;
            r.contentType = "text/html";
            r.body = statusBody(404);
        }
        return true;
    }
    if (program == "writeVal") {
        // The first separator is searched before decoding, so an escaped one inside the name does
        // not count. "writeVal.exe?a+b+c" stores "b c" under "a", and so does
        // "writeVal.cgi?a=b+c": a '+' in the value part is a blank.
        size_t sep = q.find(ext == "exe" ? '+' : '=');
        if (sep == std::string::npos) {
            r.status = 400;
            r.contentType = "text/html";
            r.body = statusBody(400);
            return true;
        }
        storeValue(s, percentDecode(std::string_view(q).substr(0, sep), false),
                   percentDecode(std::string_view(q).substr(sep + 1), true));
        return true;
    }
    if (program == "OrderValues") {
        // The query is cut at '+' before it is decoded. "k+x+500+a++b" gives the fields k, x, 500,
        // a, an empty one and b: key k, period 500, names a and b. The second field has to be
        // there but is not looked at.
        std::vector<std::string_view> fields;
        std::string_view rest(q);
        for (;;) {
            size_t plus = rest.find('+');
            fields.push_back(rest.substr(0, plus));
            if (plus == std::string_view::npos)
                break;
            rest.remove_prefix(plus + 1);
        }
        int64_t period = 0;
        // The upper bound makes sure that the period fits into the int32_t it is cast to below.
        if (fields.size() < 3 || fields[0].empty() || !parseDecimal(fields[2], period) || period > INT32_MAX) {
            r.status = 400;
            r.contentType = "text/html";
            r.body = statusBody(400);
            return true;
        }
        // The limit counts the query as it was sent, with its escapes. 0 or less means no limit.
        if (s->options.orderListMaxSize > 0 && q.size() > static_cast<size_t>(s->options.orderListMaxSize)) {
            r.status = 400;
            r.contentType = "text/html";
            r.body = statusBody(400);
            return true;
        }
        FC_Order order;
        order.key = percentDecode(fields[0], false);
        order.period = static_cast<int32_t>(period);
        order.length = static_cast<int32_t>(q.size());
        for (size_t i = 3; i < fields.size(); ++i)
            if (!fields[i].empty())
                order.names.push_back(percentDecode(fields[i], false));
        // A new order under the same key replaces the old one for ReadFile, while orderLog keeps
        // both. The copy has to be made before the order is moved into the log.
        s->orderByKey[order.key] = order;
        s->orderLog.push_back(std::move(order));
        r.body = s->options.orderAnswer;
        return true;
    }
    // ReadFile: one "name=value\n" line per ordered name, in order.
    auto it = s->orderByKey.find(percentDecode(q, false));
    // A key that was not ordered gets status 200 with an empty body.
    if (it == s->orderByKey.end())
        return true;
    std::string line;
    for (const std::string& name : it->second.names) {
        std::string text;
        bool known = wireValue(s, name, text);
        bool keepNul = name.size() >= 2 && name.compare(name.size() - 2, 2, ",n") == 0;
        // A name without a value still gets its line, "name=", so the lines keep matching the
        // order one by one.
        line.assign(name);
        line.push_back('=');
        if (known)
            appendLineValue(line, text, keepNul);
        line.push_back('\n');
        // Lines are added whole or not at all. The first one that would pass the limit ends the
        // answer, even if a shorter one after it would still fit.
        if (r.body.size() + line.size() > kReadFileLimit)
            break;
        r.body += line;
    }
    return true;
}

// The fault that applies to the request (its count used up by one), or false.
bool takeFault(FC_State* s, const std::string& target, FC_Fault& out)
{
    std::lock_guard<std::mutex> lock(s->mutex);
    for (FC_Fault& f : s->faults) {
        // Faults are tried in the order they were added and the first that fits is used. A count
        // of 0 is used up and a negative one does not run out. The pattern is matched against the
        // raw target, query and escapes included, and an empty pattern fits every request.
        if (f.count == 0 || (!f.pattern.empty() && !matchPattern(f.pattern, target)))
            continue;
        if (f.count > 0)
            --f.count;
        out = f;
        return true;
    }
    return false;
}

// 0 when the request may pass, else the status of the refusal (401 or 407) filled into r.
int32_t checkAuth(FC_State* s, const FC_Request& req, Reply& r)
{
    AuthSetting auth;
    {
        std::lock_guard<std::mutex> lock(s->mutex);
        // Copied under the lock, so that the comparison and the answer below work on one
        // consistent setting even if the test changes it meanwhile.
        auth = s->auth;
    }
    if (!auth.on)
        return 0;
    std::string slashPath = "/" + req.path;
    // The prefix is compared as plain text, so "/priv" covers "/private/x" too.
    if (slashPath.compare(0, auth.prefix.size(), auth.prefix) != 0)
        return 0;
    std::string given = req.header(auth.proxy ? "Proxy-Authorization" : "Authorization");
    std::string_view v(given);
    std::string decoded;
    if (startsWithNoCase(v, "Basic ") && base64Decode(trimBlanks(v.substr(6)), decoded) &&
        decoded == auth.user + ":" + auth.password)
        return 0;
    r.status = auth.proxy ? 407 : 401;
    r.contentType = "text/html";
    r.body = statusBody(r.status);
    if (auth.proxy)
        r.headers.push_back("Proxy-Authenticate: Basic realm=\"" + auth.realm + "\"");
    else
        r.headers.push_back("WWW-Authenticate: Basic realm=\"" + auth.realm + "\", encoding=\"utf-8\"");
    return r.status;
}

void buildReply(FC_State* s, const FC_Request& req, const FC_Fault* fault, Reply& r)
{
    // The order of the steps in this function decides which answer wins: a fault's status, then a
    // refusal for missing credentials, a fixed route, a value program and last a file. A fault
    // without a status does not choose the answer; it just changes how sendReply sends it.
    if (fault && fault->status > 0) {
        r.status = fault->status;
        r.contentType = "text/html";
        r.body = statusBody(fault->status);
        return;
    }
    if (checkAuth(s, req, r))
        return;
    {
        std::lock_guard<std::mutex> lock(s->mutex);
        // Routes are found by the decoded path with its leading slash and without the query, so
        // setRoute needs a path in that form.
        auto it = s->routes.find("/" + req.path);
        if (it != s->routes.end()) {
            r.status = it->second.status;
            r.contentType = it->second.contentType;
            r.headers = it->second.headers;
            r.body = it->second.body;
            return;
        }
    }
    std::string program, ext;
    if (findCgiProgram(req.path, program, ext) && serveCgi(s, req, program, ext, r))
        return;
    serveFile(s, req, r);
}

void logRequest(FC_State* s, const FC_Request& req)
{
    if (s->options.printRequests) {
        std::printf("%d %s %s\n", static_cast<int>(req.status), req.method.c_str(), req.target.c_str());
        std::fflush(stdout);
    }
    std::lock_guard<std::mutex> lock(s->mutex);
    // When the log is full, later requests are left out and the earlier ones kept. They are
    // answered all the same.
    if (s->log.size() < kMaxLogEntries)
        s->log.push_back(req);
}

// What serveConnection does after an answer: read the next request, close, or hold the connection
// open without sending anything.
enum AnswerEnd { END_KEEP, END_CLOSE, END_SILENT };

AnswerEnd sendReply(FC_State* s, int fd, const FC_Request& req, const Reply& r, const FC_Fault& f, bool keep)
{
    // Settings of the fault come before those of the controller, and if both leave the framing
    // open, a Content-Length is sent.
    const bool http10 = f.http10 || s->options.http10;
    FC_Framing framing = f.framing != FC_FRAME_DEFAULT ? f.framing : s->options.framing;
    if (framing == FC_FRAME_DEFAULT)
        framing = FC_FRAME_LENGTH;
    // HTTP gives these statuses no body, whatever the reply holds, so the type and framing lines
    // are left out as well.
    const bool noBody = (r.status >= 100 && r.status < 200) || r.status == 204 || r.status == 304;
    const bool headOnly = noBody || req.method == "HEAD";
    // Here the end of the connection marks the end of the body, so it cannot be kept open.
    if (framing == FC_FRAME_CLOSE && !noBody)
        keep = false;

    std::string head = http10 ? "HTTP/1.0 " : "HTTP/1.1 ";
    head += std::to_string(r.status);
    head += ' ';
    head += reasonPhrase(r.status);
    head += "\r\nServer: FakeController\r\n";
    if (!noBody) {
        if (!r.contentType.empty())
            head += "Content-Type: " + r.contentType + "\r\n";
        // The length is that of the whole body, also for HEAD and when shortBody holds bytes back
        // later. In that last case the client is left waiting for bytes it was promised.
        if (framing == FC_FRAME_LENGTH)
            head += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
        else if (framing == FC_FRAME_CHUNKED)
            head += "Transfer-Encoding: chunked\r\n";
    }
    for (const std::string& h : r.headers)
        head += h + "\r\n";
    if (f.retryAfter >= 0)
        head += "Retry-After: " + std::to_string(f.retryAfter) + "\r\n";
    if (!f.noConnectionLine)
        head += keep ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    head += "\r\n";

    // One Sender for the whole answer, so closeAfterBytes counts the interim answer, the head, the
    // chunk lines and the body together and can cut at any point of them.
    Sender out{s, fd, f.closeAfterBytes};
    if (f.interim100 && out.send("HTTP/1.1 100 Continue\r\n\r\n") < 0)
        return END_CLOSE;
    if (!pause(s, f.delayHeadMs) || out.send(head) < 0)
        return END_CLOSE;
    if (headOnly)
        return keep ? END_KEEP : END_CLOSE;
    if (!pause(s, f.delayBodyMs))
        return END_CLOSE;

    std::string_view body(r.body);
    if (framing == FC_FRAME_CHUNKED) {
        // Without a chunk size the body goes out as one chunk. With a size of 2, a body of 5 bytes
        // is sent as chunks of 2, 2 and 1. An empty body skips the loop and leaves just the
        // closing chunk.
        size_t step = f.chunkSize > 0 ? static_cast<size_t>(f.chunkSize) : body.size();
        char size[32];
        while (!body.empty()) {
            std::string_view piece = body.substr(0, step);
            body.remove_prefix(piece.size());
            std::snprintf(size, sizeof size, "%zx", piece.size());
            std::string line = size + f.chunkExtension + "\r\n";
            if (out.sendSplit(line, f.splitChunkLines) < 0 || out.send(piece) < 0 || out.send("\r\n") < 0)
                return END_CLOSE;
        }
        // A chunk of size 0 ends the body, then come the trailer and a blank line. The trailer is
        // sent as it is given, so it has to bring its own CRLF.
        if (out.sendSplit("0" + f.chunkExtension + "\r\n", f.splitChunkLines) < 0 ||
            (!f.trailer.empty() && out.sendSplit(f.trailer, f.splitChunkLines) < 0) || out.send("\r\n") < 0)
            return END_CLOSE;
        return keep ? END_KEEP : END_CLOSE;
    }
    if (framing == FC_FRAME_LENGTH && f.shortBody > 0) {
        // With a body of 100 bytes and shortBody 30, 70 bytes go out after a promise of 100. A
        // shortBody larger than the body leaves out all of it, without the subtraction going below
        // zero.
        size_t leftOut = std::min(body.size(), static_cast<size_t>(f.shortBody));
        if (out.send(body.substr(0, body.size() - leftOut)) < 0)
            return END_CLOSE;
        // Either the client sees the connection end too early, or it stays open and the client has
        // to run into its own time-out.
        return f.closeAfterShort ? END_CLOSE : END_SILENT;
    }
    if (out.send(body) < 0)
        return END_CLOSE;
    return keep ? END_KEEP : END_CLOSE;
}

void serveConnection(FC_State* s, int fd, int32_t id)
{
    // Kept across the requests of the connection, because readRequest may have read part of the
    // next one already.
    std::string in;
    int32_t sequence = 0;
    for (;;) {
        FC_Request req;
        int rc = readRequest(s, fd, in, req);
        if (rc == 0 || rc == -1)
            break;
        req.connection = id;
        req.sequence = ++sequence;
        req.tick = POS_ticks();
        if (rc != 1) {
            // A refused request: answered, logged as far as it was read, and the connection closed.
            Reply r;
            r.status = rc;
            r.contentType = "text/html";
            r.body = statusBody(rc);
            req.status = rc;
            logRequest(s, req);
            // The connection cannot be kept: after a refused request it is not known where the
            // next one starts. The empty fault means that such a request uses up none of the
            // faults that were set.
            sendReply(s, fd, req, r, FC_Fault(), false);
            break;
        }
        size_t q = req.target.find('?');
        req.query = q == std::string::npos ? std::string() : req.target.substr(q + 1);
        // For "/a%20b?x=1" the '?' is at 6, so five characters after the slash are decoded to "a
        // b", and the query stays "x=1" with its escapes. Cutting comes before decoding, so a
        // "%3F" in the path is not taken for the start of the query.
        req.path = percentDecode(std::string_view(req.target).substr(1, q == std::string::npos ? std::string::npos : q - 1),
                                 false);

        FC_Fault fault;
        takeFault(s, req.target, fault);
        if (fault.silent) {
            // Logged before the wait, so a test can see the request while its client still hopes
            // for an answer.
            logRequest(s, req);
            staySilent(s, fd);
            break;
        }
        Reply r;
        buildReply(s, req, &fault, r);
        req.status = r.status;
        // Logged before the answer is sent: once a client has its answer, the test is sure to find
        // the request in the log.
        logRequest(s, req);

        // The connection is kept just when the client asks for it by name; HTTP/1.1 alone is not
        // enough.
        bool keep = hasToken(req.header("Connection"), "keep-alive") && !fault.forceClose;
        AnswerEnd end = sendReply(s, fd, req, r, fault, keep);
        if (end == END_SILENT)
            staySilent(s, fd);
        if (end != END_KEEP)
            break;
    }
    // The one place where fd is closed; every way out of the loop leads here.
    closeGracefully(s, fd);
}

void reapConnections(FC_State* s, bool all)
{
    std::lock_guard<std::mutex> lock(s->connMutex);
    for (auto it = s->conns.begin(); it != s->conns.end();) {
        // With all set, the join waits for threads that are still at work, so stopping and the
        // eventfd must be set first or it could last until their time-outs. Without it, just
        // finished threads are joined.
        if (all || it->done.load()) {
            if (it->thread.joinable())
                it->thread.join();
            it = s->conns.erase(it);
        } else {
            ++it;
        }
    }
}

void acceptLoop(FC_State* s)
{
    while (!s->stopping.load()) {
        reapConnections(s, false);
        // The wait ends at least once a second, so finished threads are joined even when no new
        // client comes.
        int w = waitFd(s, s->listenFd, POLLIN, nowMs() + 1000);
        if (w < 0)
            break;
        if (w == 0)
            continue;
        // The listener does not block, so if the client has gone away since the poll, this fails
        // at once and the loop goes on.
        int fd = accept4(s->listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        int one = 1;
        // Small pieces go out at once. Otherwise TCP could hold back the second half of a split
        // line and join it with what follows.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        int32_t id;
        {
            std::lock_guard<std::mutex> lock(s->mutex);
            // Counted before the limit is checked, so connections that are turned away below are
            // part of connectionCount() too.
            ++s->connections;
            id = ++s->nextId;
        }
        std::lock_guard<std::mutex> lock(s->connMutex);
        if (static_cast<int32_t>(s->conns.size()) >= s->options.maxConnections) {
            close(fd);
            continue;
        }
        // The entry has to be in the list before the thread starts, because the thread is given
        // its address to set done.
        s->conns.emplace_back();
        Connection* c = &s->conns.back();
        try {
            c->thread = std::thread([s, fd, id, c] {
                serveConnection(s, fd, id);
                c->done.store(true);
            });
        } catch (const std::system_error&) {
            // Without a thread nobody would close the socket or set done, so both the entry and
            // the socket are cleaned up here.
            s->conns.pop_back();
            close(fd);
        }
    }
}

// Fills the accept queue of a listener with backlog 0 until a further connect stays pending.
void fillBacklog(FC_State* s)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(s->port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < 8; ++i) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return;
        int rc = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        if (rc == 0) {
            s->fillers.push_back(fd);
            continue;
        }
        // The kernel completes connections by itself while the queue has room, although nothing
        // accepts them. A connect that is not through after 200 ms shows that the room is used up,
        // and a client under test will then hang in the same way. The sockets that got through
        // stay open until stop().
        pollfd p = {fd, POLLOUT, 0};
        int err = 0;
        socklen_t len = sizeof err;
        if (errno == EINPROGRESS && poll(&p, 1, 200) == 1 &&
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) {
            s->fillers.push_back(fd);
            continue;
        }
        close(fd); // this one stayed pending: the queue is full
        return;
    }
}

std::string canonicalFolder(const std::string& path)
{
    // A missing path and one that is not a folder both give an empty text, which callers treat as
    // failure.
    char* real = realpath(path.c_str(), nullptr);
    if (!real)
        return std::string();
    std::string out(real);
    std::free(real);
    struct stat st;
    if (stat(out.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::string();
    return out;
}

} // namespace

// ---- FC_Request -------------------------------------------------------------------------------

std::string FC_Request::header(const char* name) const
{
    // The first header of that name counts. A missing header and an empty one both give "";
    // hasHeader() tells them apart.
    for (const auto& h : headers)
        if (equalsNoCase(h.first, name))
            return h.second;
    return std::string();
}

bool FC_Request::hasHeader(const char* name) const
{
    for (const auto& h : headers)
        if (equalsNoCase(h.first, name))
            return true;
    return false;
}

// ---- FC_Controller ----------------------------------------------------------------------------

FC_Controller::FC_Controller(const FC_Options& options) : m_state(std::make_unique<FC_State>())
{
    FC_State* s = m_state.get();
    s->options = options;
    // Limits are raised to usable values once, so the threads can take them as they are.
    if (s->options.idleTimeoutMs < 1)
        s->options.idleTimeoutMs = 1;
    if (s->options.requestTimeoutMs < 1)
        s->options.requestTimeoutMs = 1;
    if (s->options.sendTimeoutMs < 1)
        s->options.sendTimeoutMs = 1;
    if (s->options.maxConnections < 1)
        s->options.maxConnections = 1;
    // A request without Content-Length is tested as -1 in readRequest, so a limit of -5 would
    // refuse even requests without a body.
    if (s->options.maxBodyBytes < 0)
        s->options.maxBodyBytes = 0;
    if (options.root.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/fakectl-XXXXXX";
        // mkdtemp writes the name it has chosen into its argument, so it needs a buffer of its own
        // that ends in NUL.
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data())) {
            s->root = canonicalFolder(buf.data());
            // Marks the folder for deletion in the destructor; a root given by the caller is left
            // alone. If no folder could be made, root stays empty and start() returns -2.
            s->ownRoot = !s->root.empty();
        }
    } else {
        s->root = canonicalFolder(options.root);
    }
}

FC_Controller::~FC_Controller()
{
    // The threads have to be gone before the folder they read from is deleted. The error_code form
    // keeps remove_all from reporting a failure by an exception, which must not leave a
    // destructor.
    stop();
    if (m_state->ownRoot) {
        std::error_code ec;
        std::filesystem::remove_all(m_state->root, ec);
    }
}

int FC_Controller::start()
{
    FC_State* s = m_state.get();
    if (s->running)
        return 1;
    if (s->root.empty())
        return -2;
    // Cleared so that a controller can be started again after stop(), with a new eventfd that has
    // not been signalled.
    s->stopping.store(false);
    s->stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (s->stopFd < 0)
        return -1;
    s->listenFd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(s->options.port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // With port 0 the system picks a free one, and getsockname writes it back into addr, from
    // where port is set below. Clients under test have to use that value and not options.port.
    if (s->listenFd < 0 || bind(s->listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(s->listenFd, s->options.neverAccept ? 0 : 64) != 0 ||
        getsockname(s->listenFd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        if (s->listenFd >= 0)
            close(s->listenFd);
        close(s->stopFd);
        s->listenFd = s->stopFd = -1;
        return -1;
    }
    s->port = ntohs(addr.sin_port);
    // Set before the thread is made, because stop() returns at once while running is false and
    // could not clean up if that fails.
    s->running = true;
    if (s->options.neverAccept) {
        fillBacklog(s);
        return 1;
    }
    try {
        s->acceptor = std::thread(acceptLoop, s);
    } catch (const std::system_error&) {
        stop();
        return -1;
    }
    return 1;
}

void FC_Controller::stop()
{
    FC_State* s = m_state.get();
    if (!s->running)
        return;
    s->stopping.store(true);
    uint64_t one = 1;
    ssize_t ignored = write(s->stopFd, &one, sizeof one);
    (void)ignored;
    // The acceptor is joined first so that no connection is added while the others are being
    // joined. The descriptors are closed last, since the threads poll them and a freed number
    // could be given to another file.
    if (s->acceptor.joinable())
        s->acceptor.join();
    reapConnections(s, true);
    for (int fd : s->fillers)
        close(fd);
    s->fillers.clear();
    close(s->listenFd);
    close(s->stopFd);
    s->listenFd = s->stopFd = -1;
    s->running = false;
}

uint16_t FC_Controller::port() const
{
    return m_state->port;
}

std::string FC_Controller::hostPort() const
{
    return "127.0.0.1:" + std::to_string(m_state->port);
}

std::string FC_Controller::root() const
{
    return m_state->root;
}

int FC_Controller::writeFile(const std::string& relativePath, const std::string& bytes)
{
    const std::string& root = m_state->root;
    if (root.empty() || !isSafeRelative(relativePath))
        return -1;
    std::filesystem::path full = std::filesystem::path(root) / relativePath;
    std::error_code ec;
    // Folders that exist already are no error, so writing several files to one folder works.
    std::filesystem::create_directories(full.parent_path(), ec);
    if (ec)
        return -1;
    // A folder on the way that is a symbolic link out of the root is refused.
    std::string parent = canonicalFolder(full.parent_path().string());
    // A file directly in the root has the root itself as parent, which the comparison with the
    // added "/" would not match.
    if (parent.empty() || (parent != root && parent.compare(0, root.size() + 1, root + "/") != 0))
        return -1;
    FILE* f = std::fopen(full.c_str(), "wb");
    if (!f)
        return -1;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose writes out what is still buffered, so its result counts too. It stands first in the
    // expression so that the file is closed even after a failed write.
    ok = (std::fclose(f) == 0) && ok;
    return ok ? 1 : -1;
}

void FC_Controller::addFault(const FC_Fault& fault)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->faults.push_back(fault);
}

void FC_Controller::clearFaults()
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->faults.clear();
}

void FC_Controller::setRoute(const std::string& path, const FC_Answer& answer)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->routes[path] = answer;
}

void FC_Controller::clearRoutes()
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->routes.clear();
}

void FC_Controller::setBasicAuth(const std::string& user, const std::string& password, const std::string& realm,
                                 const std::string& pathPrefix, bool proxy)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->auth.on = true;
    m_state->auth.user = user;
    m_state->auth.password = password;
    m_state->auth.realm = realm;
    m_state->auth.prefix = pathPrefix;
    m_state->auth.proxy = proxy;
}

void FC_Controller::clearBasicAuth()
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->auth = AuthSetting();
}

void FC_Controller::setValue(const std::string& name, const std::string& value)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->values[name] = value;
}

// Looks just in the table of set and written values. A name with a generator or in the plant gives
// what was stored under it, or "", and not its live value.
std::string FC_Controller::value(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    auto it = m_state->values.find(name);
    return it == m_state->values.end() ? std::string() : it->second;
}

bool FC_Controller::hasValue(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->values.count(name) != 0;
}

void FC_Controller::clearValues()
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->values.clear();
}

void FC_Controller::setGenerator(const std::string& name, const FC_Generator& generator)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    // The first generator sets the starting time for all that are added after it, so they run in
    // step. After clearGenerators() the next one starts the time afresh.
    if (m_state->generators.empty())
        m_state->generatorStartMs = clockMs(m_state.get());
    m_state->generators[name] = generator;
}

void FC_Controller::clearGenerators()
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->generators.clear();
}

void FC_Controller::enablePlant(bool on)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->plant = on;
    // Calling this starts the model over, even when it was on already. With -1 the next read takes
    // its own time as the start, so the time until then runs no steps.
    m_state->plantMs = -1;
    m_state->tank1 = 50.0;
    m_state->tank2 = 70.0;
    m_state->pumpOn = false;
}

std::vector<FC_Order> FC_Controller::orders() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    // A copy made under the lock, so the test can go through it while connection threads add more.
    return m_state->orderLog;
}

std::vector<FC_Request> FC_Controller::requests() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->log;
}

size_t FC_Controller::requestCount() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->log.size();
}

int32_t FC_Controller::connectionCount() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->connections;
}

void FC_Controller::clearLog()
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->log.clear();
    // The orders by key are kept, so a client that ordered before can still fetch its values with
    // ReadFile. Connection numbers go on from where they were.
    m_state->orderLog.clear();
    m_state->connections = 0;
}
