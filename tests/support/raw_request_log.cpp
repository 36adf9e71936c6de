// A loopback HTTP peer that keeps the exact request heads: one listening thread and one thread per
// connection, each waiting in poll() on its socket and on a stop eventfd.
#include "tests/support/raw_request_log.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <thread>

namespace {

// Accepts loopback HTTP connections, records each complete request and sends back a configured
// answer. acceptLoop gives every accepted connection a number and a thread that runs serve; serve
// cuts requests out of a byte buffer, logs them and looks up the answer by target. The threads
// share one RRL_State, whose mutex guards the log, the answers, the connection count and the
// worker list. stop raises an eventfd that wakes the polling threads, then joins the acceptor
// before the workers.
constexpr size_t kMaxHeadBytes = 65536;
constexpr size_t kMaxBodyBytes = 16u << 20;
constexpr int kIdleMs = 10000; // a kept connection without a request is closed after this

// Changes ASCII letters only, independent of the locale; that is enough for header names and
// connection options.
std::string lowerText(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Strips spaces and tabs at both ends; text made only of these gives an empty string.
std::string trim(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return "";
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// The descriptor belongs to this entry: the thread shuts the socket down, but stop closes it after
// the join, so its number cannot be reused while the entry exists.
struct Worker {
    std::thread thread;
    int fd = -1;
};

} // namespace

// The descriptors and the port are set before the acceptor thread starts, so the threads read them
// without the lock.
struct RRL_State {
    int listenFd = -1;
    int stopFd = -1;
    uint16_t port = 0;
    std::thread acceptor;
    std::list<Worker> workers;
    mutable std::mutex lock;
    std::vector<RRL_Request> log;
    std::map<std::string, RRL_Answer> answers;
    RRL_Answer defaultAnswer;
    int32_t connections = 0;
    std::atomic<bool> running{false};
};

namespace {

// Waits until fd is readable (or the server stops): 1 readable, 0 time-out or stop.
int waitReadable(RRL_State* s, int fd, int ms)
{
    // The stop eventfd is polled but never read, so a single write to it keeps waking every
    // waiting thread.
    pollfd fds[2] = {{fd, POLLIN, 0}, {s->stopFd, POLLIN, 0}};
    int n = poll(fds, 2, ms);
    // A stop takes precedence over data that is waiting. A hang-up or error on fd falls through to
    // 1, and the following recv reports it.
    if (n <= 0 || (fds[1].revents & POLLIN))
        return 0;
    return 1;
}

int sendAll(int fd, const std::string& data)
{
    size_t sent = 0;
    while (sent < data.size()) {
        // send may take just part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error return instead of a SIGPIPE that would end the test process.
        ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return 0;
        sent += static_cast<size_t>(n);
    }
    return 1;
}

// Handles the requests of one connection in turn. Bytes received beyond the current request stay
// in buffer and are searched first in the next round, so pipelined requests work. It returns on a
// stop, a time-out, a closed peer, an oversized request, a failed send or an answer that ends the
// connection.
void serve(RRL_State* s, int fd, int32_t number)
{
    std::string buffer;
    char block[65536];
    for (;;) {
        // The head.
        size_t end;
        while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
            // The size is tested before each read, so the buffer can pass the limit by up to one
            // block.
            if (buffer.size() > kMaxHeadBytes || !waitReadable(s, fd, kIdleMs))
                return;
            ssize_t n = ::recv(fd, block, sizeof block, 0);
            if (n <= 0)
                return;
            buffer.append(block, static_cast<size_t>(n));
        }
        RRL_Request request;
        request.connection = number;
        // The 4 keeps the empty line in the head: in "GET / HTTP/1.1" plus two line ends the match
        // is at 14 and the head is 18 bytes.
        request.head = buffer.substr(0, end + 4);
        buffer.erase(0, end + 4);
        size_t length = 0;
        std::string lengthText = request.header("Content-Length");
        // An absent Content-Length leaves the length at 0, and the request is complete with its
        // head.
        if (!lengthText.empty())
            length = static_cast<size_t>(std::strtoull(lengthText.c_str(), nullptr, 10));
        if (length > kMaxBodyBytes)
            return;
        while (buffer.size() < length) {
            if (!waitReadable(s, fd, kIdleMs))
                return;
            ssize_t n = ::recv(fd, block, sizeof block, 0);
            if (n <= 0)
                return;
            buffer.append(block, static_cast<size_t>(n));
        }
        request.body = buffer.substr(0, length);
        buffer.erase(0, length);

        std::string line = request.requestLine();
        size_t first = line.find(' ');
        size_t second = line.find(' ', first == std::string::npos ? 0 : first + 1);
        // For "GET /a?b HTTP/1.1" the spaces are at 3 and 8, which gives 4 characters from index
        // 4, "/a?b". Without a second space the rest of the line is the target.
        std::string target = first == std::string::npos ? "" : line.substr(first + 1, second - first - 1);
        bool http10 = line.size() >= 8 && line.compare(line.size() - 8, 8, "HTTP/1.0") == 0;
        std::string connection = lowerText(request.header("Connection"));
        // An explicit keep-alive wins. Otherwise HTTP/1.0 closes, and other versions stay open
        // unless the client asks for close.
        bool keep = connection.find("keep-alive") != std::string::npos ||
                    (!http10 && connection.find("close") == std::string::npos);
        bool head = line.compare(0, 5, "HEAD ") == 0;

        RRL_Answer answer;
        {
            // The request is logged before its answer goes out, so a client that has the answer
            // finds the request in the log. The answer is copied, and the slow send runs without
            // the lock.
            std::lock_guard<std::mutex> guard(s->lock);
            s->log.push_back(request);
            auto it = s->answers.find(target);
            answer = it != s->answers.end() ? it->second : s->defaultAnswer;
        }
        std::string out = (http10 ? "HTTP/1.0 " : "HTTP/1.1 ") + std::to_string(answer.status) + " X\r\n";
        for (const std::string& h : answer.headers)
            out += h + "\r\n";
        out += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n";
        out += keep ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
        out += "\r\n";
        // A HEAD answer still announces the length of the body but must not carry it.
        if (!head)
            out += answer.body;
        if (!sendAll(fd, out) || !keep)
            return;
    }
}

void acceptLoop(RRL_State* s)
{
    while (s->running.load()) {
        // The 200 ms limit makes the loop look at running regularly even when nobody connects.
        if (!waitReadable(s, s->listenFd, 200))
            continue; // a time-out, or the stop (its eventfd stays readable)
        int fd = ::accept(s->listenFd, nullptr, nullptr);
        if (fd < 0)
            continue;
        std::lock_guard<std::mutex> guard(s->lock);
        int32_t number = ++s->connections;
        s->workers.emplace_back();
        Worker& w = s->workers.back();
        w.fd = fd;
        // The shutdown lets the peer see the end of the connection at once, although the
        // descriptor stays open until stop.
        w.thread = std::thread([s, fd, number] {
            serve(s, fd, number);
            ::shutdown(fd, SHUT_RDWR);
        });
    }
}

} // namespace

std::string RRL_Request::requestLine() const
{
    size_t e = head.find("\r\n");
    return e == std::string::npos ? head : head.substr(0, e);
}

std::vector<std::string> RRL_Request::headerLines() const
{
    std::vector<std::string> out;
    size_t p = head.find("\r\n");
    while (p != std::string::npos) {
        size_t start = p + 2;
        size_t e = head.find("\r\n", start);
        // Two line ends in a row mean the empty line that closes the head.
        if (e == std::string::npos || e == start)
            break;
        out.push_back(head.substr(start, e - start));
        p = e;
    }
    return out;
}

std::string RRL_Request::header(const char* name) const
{
    std::string wanted = lowerText(name);
    for (const std::string& line : headerLines()) {
        size_t colon = line.find(':');
        if (colon != std::string::npos && lowerText(line.substr(0, colon)) == wanted)
            return trim(line.substr(colon + 1));
    }
    return "";
}

// Tells a header with an empty value from an absent one; header returns "" for both.
bool RRL_Request::hasHeader(const char* name) const
{
    std::string wanted = lowerText(name);
    for (const std::string& line : headerLines()) {
        size_t colon = line.find(':');
        if (colon != std::string::npos && lowerText(line.substr(0, colon)) == wanted)
            return true;
    }
    return false;
}

RRL_Server::RRL_Server() : m_state(new RRL_State) {}

RRL_Server::~RRL_Server()
{
    stop();
}

int RRL_Server::start()
{
    RRL_State* s = m_state.get();
    s->stopFd = eventfd(0, EFD_CLOEXEC);
    s->listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s->stopFd < 0 || s->listenFd < 0)
        return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    if (::bind(s->listenFd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s->listenFd, 64) != 0 ||
        ::getsockname(s->listenFd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return -1;
    s->port = ntohs(a.sin_port);
    // Must be set before the thread starts, because acceptLoop leaves as soon as it reads false.
    s->running.store(true);
    s->acceptor = std::thread(acceptLoop, s);
    return 1;
}

void RRL_Server::stop()
{
    RRL_State* s = m_state.get();
    // The exchange lets one call through; a repeated stop, or one without a successful start,
    // returns here.
    if (!s->running.exchange(false))
        return;
    uint64_t one = 1;
    if (write(s->stopFd, &one, sizeof one) < 0)
        return;
    // Once the acceptor has ended, no further worker can be added.
    if (s->acceptor.joinable())
        s->acceptor.join();
    std::list<Worker> workers;
    {
        std::lock_guard<std::mutex> guard(s->lock);
        // The list is taken out so that the joins run without the lock; a worker may still need it
        // to log a request, and joining with it held would deadlock.
        workers.swap(s->workers);
    }
    for (Worker& w : workers) {
        if (w.thread.joinable())
            w.thread.join();
        ::close(w.fd);
    }
    ::close(s->listenFd);
    ::close(s->stopFd);
    s->listenFd = s->stopFd = -1;
}

uint16_t RRL_Server::port() const
{
    return m_state->port;
}

std::string RRL_Server::hostPort() const
{
    return "127.0.0.1:" + std::to_string(m_state->port);
}

void RRL_Server::setAnswer(const std::string& target, const RRL_Answer& answer)
{
    std::lock_guard<std::mutex> guard(m_state->lock);
    m_state->answers[target] = answer;
}

void RRL_Server::setDefaultAnswer(const RRL_Answer& answer)
{
    std::lock_guard<std::mutex> guard(m_state->lock);
    m_state->defaultAnswer = answer;
}

std::vector<RRL_Request> RRL_Server::requests() const
{
    std::lock_guard<std::mutex> guard(m_state->lock);
    return m_state->log;
}

int32_t RRL_Server::connectionCount() const
{
    std::lock_guard<std::mutex> guard(m_state->lock);
    return m_state->connections;
}

void RRL_Server::clear()
{
    std::lock_guard<std::mutex> guard(m_state->lock);
    m_state->log.clear();
    // The next connection is number 1 again, while connections still open keep their old number in
    // later log entries.
    m_state->connections = 0;
}
