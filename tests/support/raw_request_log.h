// A loopback HTTP peer that keeps the exact bytes of every request head (RRL_), so that tests can
// compare what the two HTTP transports put on the wire byte for byte.
//
// It listens on 127.0.0.1 with a port the kernel picks, serves each connection on a thread of its
// own and answers every request with a fixed answer per raw request target (a default answer
// otherwise), always with Content-Length. A connection stays open after an answer when the request
// allows it (HTTP/1.1 without "Connection: close", or "Connection: keep-alive"), so that tests see
// whether a client reuses it. Waits are bounded; the destructor stops the server.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One request as it arrived.
struct RRL_Request {
    int32_t connection = 0; // number of the connection, from 1 in the order of acceptance
    std::string head;       // the request line through the empty line, bytes as received
    std::string body;       // Content-Length bytes after the head

    // The request line without its line end.
    std::string requestLine() const;
    // The header lines (without CR LF) in the order received.
    std::vector<std::string> headerLines() const;
    // The value of the first header of that name (compared without case); empty when absent.
    std::string header(const char* name) const;
    bool hasHeader(const char* name) const;
};

// The answer to one raw request target.
struct RRL_Answer {
    int32_t status = 200;
    std::vector<std::string> headers; // extra head lines without CR LF, e.g. "Location: /x"
    std::string body = "ok";
};

struct RRL_State;

class RRL_Server {
public:
    RRL_Server();
    ~RRL_Server();
    RRL_Server(const RRL_Server&) = delete;
    RRL_Server& operator=(const RRL_Server&) = delete;

    // Starts listening: 1, or -1 when the socket cannot be set up.
    int start();
    void stop();
    uint16_t port() const;
    std::string hostPort() const; // "127.0.0.1:<port>"

    // Answers requests whose raw target (as on the request line) is target.
    void setAnswer(const std::string& target, const RRL_Answer& answer);
    void setDefaultAnswer(const RRL_Answer& answer);

    std::vector<RRL_Request> requests() const;
    int32_t connectionCount() const;
    void clear(); // empties the log and the connection count

private:
    std::unique_ptr<RRL_State> m_state;
};
