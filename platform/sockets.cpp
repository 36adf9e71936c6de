// Stands in for: Winsock 1.1 (socket, connect, select, recv, send, shutdown, closesocket, setsockopt, inet_addr, gethostbyname).
#include "platform/sockets.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// Wraps non-blocking IPv4 TCP calls so that results come back as small codes and failures leave
// their errno in a per-thread variable. A caller starts a connect, then alternates waits with
// receives or sends whenever these would block. Waits poll the socket beside a process-wide
// eventfd, which the abort calls make readable or drain together with the g_aborted flag. The
// one-time start-up must come before that eventfd is used, so the functions that need it call it
// themselves.
std::once_flag g_startOnce;
int g_abortFd = -1;
std::atomic<int> g_aborted{0};
thread_local int t_lastError = 0;

void startOnce()
{
    // Without this, writing to a connection the peer has closed could end the whole process
    // instead of failing with EPIPE.
    signal(SIGPIPE, SIG_IGN);
    // Non-blocking, so that PS_abortClear returns at once when no abort was signalled and the
    // counter is zero.
    g_abortFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

int keep(int result)
{
    // errno is saved right away because later calls may overwrite it; a success leaves the older
    // error in place.
    if (result < 0)
        t_lastError = errno;
    return result;
}
} // namespace

int PS_startup()
{
    std::call_once(g_startOnce, startOnce);
    return g_abortFd >= 0 ? 1 : 0;
}

int32_t PS_socketTcp()
{
    PS_startup();
    return keep(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
}

int PS_setNonBlocking(int32_t fd)
{
    // The present flags are read first so that setting O_NONBLOCK does not drop the others.
    int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0)
        return keep(-1);
    return keep(fcntl(fd, F_SETFL, flags | O_NONBLOCK)) < 0 ? -1 : 0;
}

int PS_setLinger(int32_t fd, int on, int seconds)
{
    linger value{};
    value.l_onoff = on;
    value.l_linger = seconds;
    return keep(setsockopt(fd, SOL_SOCKET, SO_LINGER, &value, sizeof value));
}

int PS_setKeepAlive(int32_t fd, int on)
{
    return keep(setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on));
}

int PS_setSendBuffer(int32_t fd, int bytes)
{
    return keep(setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes));
}

int PS_socketError(int32_t fd)
{
    int error = 0;
    socklen_t length = sizeof error;
    // Reading SO_ERROR also clears it, so a second call gives 0 unless a new error has occurred.
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return errno;
    return error;
}

int PS_connect(int32_t fd, uint32_t address, uint16_t port)
{
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = address;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0)
        return 0;
    // An interrupted connect goes on in the background like one in progress. The caller waits for
    // writability, then asks PS_socketError whether it succeeded.
    if (errno == EINPROGRESS || errno == EAGAIN || errno == EINTR)
        return 1;
    t_lastError = errno;
    return PS_FAILED;
}

int PS_wait(int32_t fd, int wantRead, int wantWrite, int32_t timeoutMs)
{
    PS_startup();
    // Tested before polling, so a set abort wins even over a socket that is ready.
    if (g_aborted.load())
        return PS_ABORTED;
    pollfd fds[2]{};
    fds[0].fd = fd;
    fds[0].events = static_cast<short>((wantRead ? POLLIN : 0) | (wantWrite ? POLLOUT : 0));
    fds[1].fd = g_abortFd;
    fds[1].events = POLLIN;
    nfds_t count = g_abortFd >= 0 ? 2 : 1;
    int result;
    // A negative time-out is turned into 0, because poll would take it as waiting without end. A
    // poll interrupted by a signal starts again with the full time-out.
    do
        result = poll(fds, count, timeoutMs < 0 ? 0 : timeoutMs);
    while (result < 0 && errno == EINTR);
    if (result < 0) {
        t_lastError = errno;
        return PS_FAILED;
    }
    // Tested again because the abort may have come during the poll; any readiness found with it is
    // dropped.
    if (g_aborted.load() || (count == 2 && (fds[1].revents & POLLIN)))
        return PS_ABORTED;
    if (result == 0)
        return 0;
    int bits = 0;
    if (fds[0].revents & POLLIN)
        bits |= PS_READABLE;
    if (fds[0].revents & POLLOUT)
        bits |= PS_WRITABLE;
    // poll reports these two conditions without being asked, so they can show up in a wait for
    // reading or writing alone.
    if (fds[0].revents & (POLLERR | POLLNVAL))
        bits |= PS_EXCEPTION;
    // A hang-up without anything to read still lets a reader see the end (recv gives 0).
    if ((fds[0].revents & POLLHUP) && !(bits & PS_READABLE))
        bits |= wantRead ? PS_READABLE : PS_EXCEPTION;
    return bits;
}

int32_t PS_recv(int32_t fd, void* buffer, int32_t size)
{
    ssize_t n;
    do
        n = recv(fd, buffer, static_cast<size_t>(size), 0);
    while (n < 0 && errno == EINTR);
    if (n >= 0)
        return static_cast<int32_t>(n);
    if (errno == EAGAIN || errno == EWOULDBLOCK)
        return PS_WOULDBLOCK;
    t_lastError = errno;
    return PS_FAILED;
}

int32_t PS_send(int32_t fd, const void* bytes, int32_t length)
{
    ssize_t n;
    do
        n = send(fd, bytes, static_cast<size_t>(length), MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    // The count may be below length when the send buffer fills; the caller has to send the rest
    // itself.
    if (n >= 0)
        return static_cast<int32_t>(n);
    if (errno == EAGAIN || errno == EWOULDBLOCK)
        return PS_WOULDBLOCK;
    t_lastError = errno;
    return PS_FAILED;
}

int PS_shutdownSend(int32_t fd)
{
    return keep(shutdown(fd, SHUT_WR));
}

int PS_close(int32_t fd)
{
    return keep(close(fd));
}

int PS_lastError()
{
    return t_lastError;
}

int PS_parseAddress(const char* text, uint32_t* address)
{
    in_addr value{};
    // inet_pton takes just the full four-part form, so "10.1" is rejected, and *address stays
    // unchanged on failure.
    if (!text || inet_pton(AF_INET, text, &value) != 1)
        return 0;
    *address = value.s_addr;
    return 1;
}

int PS_resolve(const char* name, uint32_t* address)
{
    if (!name || !*name)
        return 0;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Naming one socket type keeps getaddrinfo from listing the same address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &list) != 0 || !list)
        return 0;
    int found = 0;
    for (addrinfo* a = list; a; a = a->ai_next) {
        if (a->ai_family == AF_INET && a->ai_addr) {
            *address = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
            found = 1;
            break;
        }
    }
    freeaddrinfo(list);
    return found;
}

void PS_formatAddress(uint32_t address, char* text, int32_t size)
{
    if (!text || size <= 0)
        return;
    in_addr value{};
    value.s_addr = address;
    char dotted[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &value, dotted, sizeof dotted);
    std::snprintf(text, static_cast<size_t>(size), "%s", dotted);
}

void PS_errorText(int32_t code, char* text, int32_t size)
{
    if (!text || size <= 0)
        return;
    const char* message;
    char scratch[128];
    // This must come before the test for positive codes, since 10060 is a Winsock number that the
    // system's error table does not hold.
    if (code == PS_ERROR_TIMEDOUT)
        message = "Connection timed out";
    else if (code == -1)
        message = "Connection aborted or failed";
    else if (code == -10)
        message = "Unknown host";
    else if (code > 0)
        message = strerror_r(code, scratch, sizeof scratch);
    else
        message = "Unknown error";
    std::snprintf(text, static_cast<size_t>(size), "%s", message);
}

void PS_abortSet()
{
    PS_startup();
    // The flag goes first, so a wait woken by the eventfd already finds it set. The write is still
    // needed, as the flag alone cannot wake a blocked poll.
    g_aborted.store(1);
    if (g_abortFd >= 0) {
        uint64_t one = 1;
        ssize_t ignored = write(g_abortFd, &one, sizeof one);
        (void)ignored;
    }
}

void PS_abortClear()
{
    PS_startup();
    g_aborted.store(0);
    if (g_abortFd >= 0) {
        uint64_t value = 0;
        // One read resets the counter however often the abort was set: three sets leave 3, and
        // this takes all of it. PS_wait does not read the eventfd, so until then it stays readable
        // and ends later waits too.
        ssize_t ignored = read(g_abortFd, &value, sizeof value);
        (void)ignored;
    }
}

int PS_aborted()
{
    return g_aborted.load();
}
