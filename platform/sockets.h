// Stands in for: Winsock 1.1 (socket, connect, select, recv, send, shutdown, closesocket, setsockopt, inet_addr, gethostbyname).
//
// A thin layer over POSIX TCP sockets: IPv4 only, addresses in network byte order as Winsock keeps
// them. Every wait polls the socket together with one process-wide abort eventfd, so that the window
// thread can end any connect, send or receive wait without touching a descriptor the engine uses.
// Only the engine thread creates and closes sockets.
#pragma once

#include <cstdint>

// Results of PS_wait (bits), besides 0 (time-out) and the negative codes below.
#define PS_READABLE 1
#define PS_WRITABLE 2
#define PS_EXCEPTION 4

// Negative results shared by the calls below.
#define PS_FAILED -1      // the call failed; PS_lastError() holds the error number
#define PS_WOULDBLOCK -2  // a non-blocking call could not go on now
#define PS_ABORTED -3     // the abort signal is set

// Once per process: SIGPIPE is ignored (sockets also send with MSG_NOSIGNAL) and the abort eventfd
// is made. 1 when ready, 0 when the eventfd could not be made (waits then cannot be aborted).
int PS_startup();

// A TCP socket (close-on-exec), or -1.
int32_t PS_socketTcp();
// Switches a socket to non-blocking mode: 0 or -1.
int PS_setNonBlocking(int32_t fd);
// Socket options: 0 or -1 (error number in PS_lastError()).
int PS_setLinger(int32_t fd, int on, int seconds);
int PS_setKeepAlive(int32_t fd, int on);
int PS_setSendBuffer(int32_t fd, int bytes);
// The pending error of a socket (SO_ERROR), 0 for none.
int PS_socketError(int32_t fd);

// Starts a connect to address:port (address in network byte order, port in host order).
// 0 connected at once, 1 in progress, PS_FAILED on any other error.
int PS_connect(int32_t fd, uint32_t address, uint16_t port);

// Waits up to timeoutMs (at least 0) for the socket to become readable (wantRead) and/or writable
// (wantWrite); errors and hang-ups count as exception. A bit set of PS_READABLE, PS_WRITABLE and
// PS_EXCEPTION; 0 at the time-out; PS_ABORTED when the abort signal is set; PS_FAILED on an error.
int PS_wait(int32_t fd, int wantRead, int wantWrite, int32_t timeoutMs);

// One receive: the byte count, 0 when the peer closed, PS_WOULDBLOCK, or PS_FAILED.
int32_t PS_recv(int32_t fd, void* buffer, int32_t size);
// One send (never raises SIGPIPE): the byte count, PS_WOULDBLOCK, or PS_FAILED.
int32_t PS_send(int32_t fd, const void* bytes, int32_t length);
// Ends the sending side: 0 or -1.
int PS_shutdownSend(int32_t fd);
// Closes the descriptor: 0 or -1.
int PS_close(int32_t fd);

// The error number of the last failed call of this thread.
int PS_lastError();
// The error number of a time-out (the value Winsock uses, kept by the callers as the last error).
#define PS_ERROR_TIMEDOUT 10060

// A dotted IPv4 text to an address (network byte order): 1, or 0 when the text is no such address.
int PS_parseAddress(const char* text, uint32_t* address);
// Resolves a host name to its first IPv4 address: 1, or 0 when it cannot be resolved.
int PS_resolve(const char* name, uint32_t* address);
// Writes the dotted form of an address into text (at least 16 bytes).
void PS_formatAddress(uint32_t address, char* text, int32_t size);

// The system's text of an error number (10060 the time-out, -1 an aborted or failed connect, -10 an
// unknown host), bounded into text of size bytes.
void PS_errorText(int32_t code, char* text, int32_t size);

// The abort signal: set by the window thread at shut-down, it ends every wait at once until it is
// cleared. Clearing is done by the engine thread when a new run starts.
void PS_abortSet();
void PS_abortClear();
int PS_aborted();
