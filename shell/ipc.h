// Text from other processes (IPC_): a local socket per user and instance,
// $XDG_RUNTIME_DIR/corvane-<i>.sock with mode 0600. One connection carries one text: UTF-8 up to a
// NUL or the close, at most IPC_TEXT_LIMIT bytes read; an empty text is ignored. Each text goes to
// RT_setRfidText (the container "CO_RFID"). The socket is served by a thread of its own.
#pragma once

#include <cstdint>

#define IPC_TEXT_LIMIT 4096
#define IPC_READ_TIMEOUT_MS 2000 // a sender that neither ends its text nor closes is dropped

// The socket path of an instance into buffer (size bytes). Its length; 0 without XDG_RUNTIME_DIR
// or when the path does not fit a socket address.
int IPC_socketPath(int32_t instance, char* path, int size);
// Starts the listener of the instance. 1 listening; 0 not (no XDG_RUNTIME_DIR, another instance
// holds the socket, or the socket cannot be made), each case logged.
int IPC_start(int32_t instance);
// Stops the listener and removes its socket file.
void IPC_stop();
// 1 while the listener runs.
int IPC_isRunning();
