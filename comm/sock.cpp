// Socket primitives of the HTTP client (SOCK_).
#include "comm/sock.h"

#include <atomic>

#include "platform/sockets.h"
#include "runtime/err.h"
#include "runtime/log.h"

namespace {
int32_t s_connectMs = SOCK_DEFAULT_CONNECT_MS;
int32_t s_recvMs = SOCK_DEFAULT_RECV_MS;
int32_t s_sendMs = SOCK_DEFAULT_SEND_MS;
int32_t s_lastError = 0;
int32_t s_recvFailLogs = 0; // " recv() failed in select()" is logged the first 100 times of a run
std::atomic<int32_t> s_connecting{-1};

// The close path reads at most this much of what the peer still sends.
constexpr int32_t kCloseDrainLimit = 65536;

int32_t orDefault(int32_t value, int32_t fallback)
{
    return value < 1 ? fallback : value;
}

void reportError(int32_t code)
{
    char text[160];
    SOCK_errorText(code, text, sizeof text);
    ERR_printf(code, "%s\n", text);
}
} // namespace

void SOCK_setTimeouts(int32_t connectMs, int32_t recvMs, int32_t sendMs)
{
    s_connectMs = orDefault(connectMs, SOCK_DEFAULT_CONNECT_MS);
    s_recvMs = orDefault(recvMs, SOCK_DEFAULT_RECV_MS);
    s_sendMs = orDefault(sendMs, SOCK_DEFAULT_SEND_MS);
}

void SOCK_getTimeouts(int32_t* connectMs, int32_t* recvMs, int32_t* sendMs)
{
    if (connectMs)
        *connectMs = s_connectMs;
    if (recvMs)
        *recvMs = s_recvMs;
    if (sendMs)
        *sendMs = s_sendMs;
}

int32_t SOCK_connect(int32_t sock, uint32_t address, uint16_t port)
{
    s_lastError = 0;
    PS_setNonBlocking(sock);
    int started = PS_connect(sock, address, port);
    if (started == 0)
        return 0;
    int32_t result = 0;
    if (started < 0) {
        s_lastError = PS_lastError();
        result = -1;
    } else {
        s_connecting.store(sock);
        int ready = PS_wait(sock, 1, 1, s_connectMs);
        s_connecting.store(-1);
        if (ready == PS_ABORTED) {
            s_lastError = SOCK_ERROR_ABORTED;
            return -1;
        }
        if (ready == 0) {
            s_lastError = SOCK_ERROR_TIMEOUT;
            result = -1;
        } else if (ready < 0) {
            s_lastError = PS_lastError();
            result = -1;
        } else {
            if (!(ready & (PS_READABLE | PS_WRITABLE))) {
                s_lastError = SOCK_ERROR_ABORTED;
                result = -1;
            }
            int pending = PS_socketError(sock);
            if (pending != 0) {
                s_lastError = pending;
                result = -1;
            }
        }
    }
    if (s_lastError != 0)
        reportError(s_lastError);
    return result;
}

int32_t SOCK_recv(int32_t sock, int32_t size, char* buffer)
{
    if (size <= 0)
        return 0;
    int32_t n = PS_recv(sock, buffer, size);
    if (n >= 0)
        return n; // data, or 0: the peer closed, which ends the wait at once
    if (n == PS_FAILED) {
        s_lastError = PS_lastError();
        return -1;
    }
    int ready = PS_wait(sock, 1, 0, s_recvMs);
    if (ready == 0) {
        s_lastError = SOCK_ERROR_TIMEOUT;
        return -1;
    }
    if (ready < 0)
        return -1;
    if (ready & PS_READABLE) {
        n = PS_recv(sock, buffer, size);
        if (n == PS_FAILED)
            s_lastError = PS_lastError();
        return n < 0 ? -1 : n;
    }
    if (s_recvFailLogs < 100) {
        ++s_recvFailLogs;
        LOG_printInt(0, " recv() failed in select(), errno: %d\n", PS_socketError(sock));
    }
    return -1;
}

int32_t SOCK_recvNow(int32_t sock, int32_t size, char* buffer)
{
    if (size <= 0)
        return 0;
    int32_t n = PS_recv(sock, buffer, size);
    return n < 0 ? -1 : n;
}

int32_t SOCK_send(int32_t sock, const char* bytes, int32_t length)
{
    if (length <= 0)
        return 0;
    int32_t total = 0;
    while (total < length) {
        int32_t n = PS_send(sock, bytes + total, length - total);
        if (n > 0) {
            total += n;
            continue;
        }
        if (n == PS_FAILED) {
            s_lastError = PS_lastError();
            return -1;
        }
        int ready = PS_wait(sock, 0, 1, s_sendMs);
        if (ready == 0) {
            s_lastError = SOCK_ERROR_TIMEOUT;
            return -1;
        }
        if (ready < 0 || !(ready & PS_WRITABLE))
            return -1;
    }
    return total;
}

int32_t SOCK_close(int32_t sock)
{
    if (PS_shutdownSend(sock) != 0) {
        PS_close(sock);
        return 1;
    }
    char block[1024];
    int32_t drained = 0;
    while (drained < kCloseDrainLimit) {
        int32_t n = PS_recv(sock, block, sizeof block);
        if (n <= 0)
            break;
        drained += n;
    }
    return PS_close(sock) == 0 ? 1 : 0;
}

int32_t SOCK_lastError()
{
    return s_lastError;
}

void SOCK_setLastError(int32_t code)
{
    s_lastError = code;
}

void SOCK_errorText(int32_t code, char* text, int32_t size)
{
    PS_errorText(code, text, size);
}

int32_t SOCK_connectingSocket()
{
    return s_connecting.load();
}
