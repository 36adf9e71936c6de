// Socket primitives of the HTTP client (SOCK_): connect, receive and send with time-outs, and the
// graceful close. Sockets are non-blocking for their whole life; every wait also ends at once when
// the window thread raises the network abort (platform/sockets.h). Engine thread only.
#pragma once

#include <cstdint>

#define SOCK_DEFAULT_CONNECT_MS 10000
#define SOCK_DEFAULT_RECV_MS 60000
#define SOCK_DEFAULT_SEND_MS 10000

// The last socket error word: an error number, 10060 for a time-out, -1 for an aborted or failed
// connect, -10 for an unresolvable server name.
#define SOCK_ERROR_TIMEOUT 10060
#define SOCK_ERROR_ABORTED -1
#define SOCK_ERROR_UNRESOLVED -10

// The time-outs of connect, receive and send in milliseconds, set after each configuration load;
// a value below 1 is replaced by its default.
void SOCK_setTimeouts(int32_t connectMs, int32_t recvMs, int32_t sendMs);
// The time-outs in force (null pointers are skipped).
void SOCK_getTimeouts(int32_t* connectMs, int32_t* recvMs, int32_t* sendMs);

// Connects the socket to address (network byte order) and port within the connect time-out:
// 0 connected, -1 failed (the last socket error says why; a report is made unless aborted).
int32_t SOCK_connect(int32_t sock, uint32_t address, uint16_t port);
// Receives at most size bytes, waiting up to the receive time-out: the count, 0 when the peer
// closed, -1 on a time-out, an error or an abort. size 0 or less gives 0.
int32_t SOCK_recv(int32_t sock, int32_t size, char* buffer);
// Receives what is there now without waiting: the count, 0 when the peer closed, -1 when nothing
// is there or on an error.
int32_t SOCK_recvNow(int32_t sock, int32_t size, char* buffer);
// Sends all bytes, waiting up to the send time-out whenever the socket cannot take more: the total
// sent, or -1. length 0 or less gives 0.
int32_t SOCK_send(int32_t sock, const char* bytes, int32_t length);
// Graceful close: ends the sending side, reads (without waiting, at most 64 KB) what the peer
// already sent, closes. 1 when closed.
int32_t SOCK_close(int32_t sock);

// The last socket error word, and setting it (SRVR_SetServer stores -10).
int32_t SOCK_lastError();
void SOCK_setLastError(int32_t code);

// The system's text of a socket error word, bounded into text.
void SOCK_errorText(int32_t code, char* text, int32_t size);

// The socket being connected, -1 for none (read by the window thread's abort).
int32_t SOCK_connectingSocket();
