// A fake controller web server for tests (FC_): static files with HEAD and Range, keep-alive,
// Content-Length, chunked and close-delimited answers, Basic authentication, the CGI value service
// (readVal, writeVal, OrderValues, ReadFile) with values that change (per-name generators and a
// small plant model), a request log and fault injection. tools/sim serves the same code as the
// controller simulator corvane-sim.
//
// It listens on 127.0.0.1 with a port the kernel picks (read back with port()), serves on threads of
// its own, bounds every wait by a time-out and stops by itself when destroyed. It serves nothing
// outside its root: names with "." or ".." components, absolute names, backslashes and symbolic
// links that lead out of the root are answered 404.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// How an answer body is delimited.
enum FC_Framing : int32_t {
    FC_FRAME_DEFAULT = 0, // as FC_Options::framing says
    FC_FRAME_LENGTH = 1,  // Content-Length
    FC_FRAME_CHUNKED = 2, // Transfer-Encoding: chunked
    FC_FRAME_CLOSE = 3,   // neither: the body ends when the connection closes
};

// A fault or answer shape applied to the requests that match it. The first fault in the list whose
// pattern matches and whose count is not used up applies to a request, and only that one.
struct FC_Fault {
    std::string pattern;          // '*' matches any run, over the raw target ("/dir/a.teq?x"); empty: every request
    int32_t count = -1;           // number of requests it still applies to; -1: no limit
    int32_t delayHeadMs = 0;      // pause before the answer head
    int32_t delayBodyMs = 0;      // pause between head and body
    int32_t status = 0;           // answer this status instead; the request then has no other effect
    int32_t retryAfter = -1;      // seconds of a "Retry-After" line; -1: none
    int32_t closeAfterBytes = -1; // close the connection after this many answer bytes (head included)
    int32_t shortBody = 0;        // send this many body bytes fewer than Content-Length says...
    bool closeAfterShort = false; // ...then close; otherwise stay silent until the peer closes
    bool silent = false;          // read the request and never answer it
    bool interim100 = false;      // send "HTTP/1.1 100 Continue" before the answer
    bool http10 = false;          // answer with HTTP/1.0
    bool forceClose = false;      // "Connection: close" even when the request asked for keep-alive
    bool noConnectionLine = false; // no "Connection:" line (the connection is kept as asked)
    FC_Framing framing = FC_FRAME_DEFAULT;
    int32_t chunkSize = 0;        // data bytes per chunk; 0: the whole body in one chunk
    std::string chunkExtension;   // written after every chunk size, e.g. ";x=1"
    std::string trailer;          // trailer lines after the last chunk, each ending in CR LF
    bool splitChunkLines = false; // send every chunk-size line and the trailer as its first character, a pause, the rest
};

// A fixed answer for one path (see FC_Controller::setRoute).
struct FC_Answer {
    int32_t status = 200;
    std::string contentType = "text/html";
    std::vector<std::string> headers; // extra head lines without CR LF, e.g. "Set-Cookie: a=1"
    std::string body;
};

// One request as the controller received it.
struct FC_Request {
    int32_t connection = 0;  // number of the connection, from 1 in the order of acceptance
    int32_t sequence = 0;    // number of the request on its connection, from 1
    uint32_t tick = 0;       // POS_ticks() when the request was complete
    std::string method;
    std::string target;      // raw request target, e.g. "/cgi-bin/readVal.exe?A+B"
    std::string path;        // target up to '?', percent-decoded, without the leading '/'
    std::string query;       // raw text after the first '?'
    std::string version;     // "HTTP/1.0" or "HTTP/1.1"
    std::vector<std::pair<std::string, std::string>> headers; // in order, values without outer blanks
    std::string body;
    int32_t status = 0;      // status answered; 0 when not answered

    // The value of the first header of that name (compared without case); empty when absent.
    std::string header(const char* name) const;
    bool hasHeader(const char* name) const;
};

// One OrderValues request: "<key>+dummy+<period>+N1+N2...".
struct FC_Order {
    std::string key;                // "<list>_<chunk>"
    int32_t period = 0;             // poll period in ms
    std::vector<std::string> names; // percent-decoded, in order
    int32_t length = 0;             // characters of the order text (the query)
};

// How value texts go on the wire. The value table holds UTF-8 (FC_VALUES_RAW: bytes as they are).
enum FC_ValueEncoding : int32_t {
    FC_VALUES_RAW = 0,    // the table's bytes as they stand, writes stored as received
    FC_VALUES_CP1252 = 1, // Windows-1252 on the wire (characters outside it as '?')
    FC_VALUES_UTF8 = 2,   // UTF-8 on the wire
};

// A value that changes with the clock (see FC_Controller::setGenerator).
enum FC_GeneratorKind : int32_t {
    FC_GEN_COUNTER = 0, // offset + step per period, as a whole number
    FC_GEN_SINE = 1,    // offset + amplitude * sin(2 pi t / period), with two decimals
    FC_GEN_TOGGLE = 2,  // "0" and "1", changing every period
    FC_GEN_DATE = 3,    // the clock's date "dd.mm.yyyy"
    FC_GEN_TIME = 4,    // the clock's time "hh:mm:ss"
};

struct FC_Generator {
    FC_GeneratorKind kind = FC_GEN_COUNTER;
    int32_t periodMs = 1000;
    double amplitude = 1.0;
    double offset = 0.0;
    int64_t step = 1;
};

// The plant model's values (see FC_Controller::enablePlant): two tank levels in percent (whole
// numbers), their free space (100 minus the level), the pump's run value ("0"/"1", writable) and
// the flow ("0" or "10").
#define FC_PLANT_TANK1 "Tank1.Level"
#define FC_PLANT_TANK2 "Tank2.Level"
#define FC_PLANT_SPACE1 "Tank1.Space"
#define FC_PLANT_SPACE2 "Tank2.Space"
#define FC_PLANT_PUMP "Pump.Run"
#define FC_PLANT_FLOW "Pump.Flow"

struct FC_Options {
    std::string root;               // document root; empty: a fresh temporary folder, removed on destruction
    FC_Framing framing = FC_FRAME_LENGTH; // framing of answers no fault shapes
    bool http10 = false;            // answer every request with HTTP/1.0
    bool neverAccept = false;       // a listener whose backlog is full and which never accepts
    bool unknownValue404 = false;   // readVal of an unknown name: 404 instead of 200 with an empty body
    std::string orderAnswer = "Done."; // answer body of OrderValues
    std::string defaultDocument = "index.html"; // file served for "/"
    int32_t idleTimeoutMs = 40000;  // a kept connection without a request is closed after this
    int32_t requestTimeoutMs = 10000; // a request must be complete this long after its first byte
    int32_t sendTimeoutMs = 10000;  // a send that cannot go on for this long ends the connection
    int32_t maxConnections = 32;    // connections served at once; more are closed at once
    int32_t maxBodyBytes = 1 << 20; // larger request bodies are answered 413
    int32_t orderListMaxSize = 0;   // OrderValues chunks longer than this are answered 400; 0: no limit
    FC_ValueEncoding valueEncoding = FC_VALUES_RAW;
    bool hostClock = false;         // generators and the plant run on the host clock, not POS_ticks()
    uint16_t port = 0;              // port on 127.0.0.1; 0: the kernel picks one
    bool printRequests = false;     // one line per answered request on standard output
};

struct FC_State;

class FC_Controller {
public:
    explicit FC_Controller(const FC_Options& options = FC_Options());
    ~FC_Controller(); // stops the controller and removes a temporary root
    FC_Controller(const FC_Controller&) = delete;
    FC_Controller& operator=(const FC_Controller&) = delete;

    // Starts listening and serving: 1, or negative when the root or the socket cannot be set up.
    int start();
    // Stops serving: wakes every wait, closes every connection and joins every thread.
    void stop();
    uint16_t port() const;
    // "127.0.0.1:<port>".
    std::string hostPort() const;
    // The root folder (absolute, without a trailing '/').
    std::string root() const;

    // Writes a file under the root (folders are made as needed): 1, or -1 for a name that would
    // leave the root or a write that failed.
    int writeFile(const std::string& relativePath, const std::string& bytes);

    void addFault(const FC_Fault& fault);
    void clearFaults();

    // Answers requests whose decoded path (with its leading '/', without the query) is path with
    // the given answer, before CGI programs and files.
    void setRoute(const std::string& path, const FC_Answer& answer);
    void clearRoutes();

    // Basic authentication for every path that begins with pathPrefix ("/" form; empty: all).
    // A request without "user:password" answers 401 with WWW-Authenticate, or with proxy set
    // 407 with Proxy-Authenticate, reading Proxy-Authorization.
    void setBasicAuth(const std::string& user, const std::string& password,
                      const std::string& realm = "Controller", const std::string& pathPrefix = "",
                      bool proxy = false);
    void clearBasicAuth();

    // The value table of the CGI service. Values are byte texts as they go on the wire.
    void setValue(const std::string& name, const std::string& value);
    std::string value(const std::string& name) const;
    bool hasValue(const std::string& name) const;
    void clearValues();
    // A generator for a name: its value follows the clock from now on (it overrides the table).
    void setGenerator(const std::string& name, const FC_Generator& generator);
    void clearGenerators();
    // Switches the plant model on: tank 1 fills, the pump moves tank 1 into tank 2, which drains;
    // the pump starts when tank 1 rises to its upper limit (80) and stops when it falls to its lower
    // one (20); a write of its run value overrides until a limit is crossed. The levels start at 50
    // and 70, the pump off.
    void enablePlant(bool on);
    // Every OrderValues request so far, in order.
    std::vector<FC_Order> orders() const;

    // The request log and counters.
    std::vector<FC_Request> requests() const;
    size_t requestCount() const;
    int32_t connectionCount() const; // connections accepted
    void clearLog();                 // empties the log and the counters

private:
    std::unique_ptr<FC_State> m_state;
};
