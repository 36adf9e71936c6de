// Server files (RLY_): the server-file back end of the stream layer. In server-file mode every name
// the engine opens is downloaded into the RAM disk (comm/dl.h) and read from that copy through a
// relay file handle; closing decides whether the copy stays in the RAM disk as a cache. Engine
// thread only.
#pragma once

#include <cstdint>

#define RLY_FILE_ROWS 10 // row 0 is never handed out

// One server file open through the relay.
struct RelayFileHandle {
    uint16_t inUse;
    int32_t size;          // size of the RAM copy
    int32_t ramDiskHandle; // low handle of the open copy, -1 for none
};

// Opens a server file ("rb", "rt"; "ru" opens an HTTP body stream): a stream handle of the relay
// range (FS_RELAY_FIRST + row), 0 when no row is free, -1 on failure.
int32_t RLY_FileOpen(const char* name, const char* mode);
// Closes the copy of a relay handle and frees its row; keep keeps the copy, discard deletes it,
// neither lets the dialog being loaded and teq_cache decide. Result 0.
int32_t RLY_FileClose(int32_t handle, int32_t keep, int32_t discard);
// A free row 1-9 marked in use, or 0 ("getFreeFileHandle() failed due to MAX_FILE_HANDLES
// reached!" logged).
int32_t getFreeFileHandle();
// Frees a row: not in use, size 0, no RAM-disk handle.
void RLY_ReleaseFileHandle(int32_t row);
// The row of a relay handle's table (0-9), or null.
const RelayFileHandle* RLY_fileRow(int32_t row);
// Closes every open copy, resets the table and registers the back end with the stream layer
// (called by SRVR_Init).
void RLY_resetFileTable();

// --- Relay CGI requests ---
//
// One relay request sends a CGI command to the controller and copies the answer body into the
// caller's buffer. The own client keeps one relay socket open for up to 3 s between requests; the
// alternative request path (mfc_http_en bit 1) sends the same request through libcurl. Requests
// never nest: one begun while another runs (or while the request lock is held) fails at once.
// Engine thread only.

// Command codes of RLY_Request.
enum : int32_t {
    RLY_CMD_READVAL = 0,
    RLY_CMD_WRITEVAL = 1,
    RLY_CMD_READFILE = 2,
    RLY_CMD_ORDERVALUES = 3,
    RLY_CMD_ALARM = 6,
    RLY_CMD_TREND = 7,
    RLY_CMD_PATH = 8,
    RLY_CMD_PATH_BODY = 9,
    RLY_CMD_ALARM2 = 10,
    RLY_CMD_ORDER_BODY = 14,
    RLY_CMD_READ_TIMESTAMP = 15,
    RLY_CMD_GETSRVINFO = 16,
};

#define RLY_RECEIVE_SIZE 65535 // usable bytes of the relay receive buffer (one more holds a NUL)
#define RLY_PATH_SIZE 20480    // the request path after "GET /" or "POST /"
#define RLY_BODY_SIZE 4096     // a request body (command 9 and 14)

// One relay request to address (network order; 0: the current server): the name argument is the
// value name (readVal, writeVal), the list name (ReadFile), the order text (OrderValues), the query
// (alarm, alarm2, trend) or the body (14); for command 8 and 9 the buffer holds the path on entry,
// for writeVal the escaped value. 1 on success; 0 on failure, the buffer then holds the message
// (for another status than 200 or a redirect: the answer's body, without a report).
int32_t RLY_Request(uint32_t address, int32_t command, const char* name, char* buffer, int32_t size);
// RLY_Request under the request lock; fails at once (logged) while the lock is held.
int32_t RLY_RequestLocked(uint32_t address, int32_t command, const char* name, char* buffer, int32_t size);
// The two halves behind the transport interface: the own client's relay socket and the
// alternative request path. The same arguments and results as RLY_Request.
int32_t RLY_RequestBySocket(uint32_t address, int32_t command, const char* name, char* buffer, int32_t size);
int32_t RLY_RequestByCurl(uint32_t address, int32_t command, const char* name, char* buffer, int32_t size);
// Sends the request built by the running RLY_RequestByCurl through the alternative request path
// (body null: GET): the text length received, or 0 for a status other than 0 and 200 (reported).
int32_t RLY_RequestViaWinInet(const char* body);
// The path prefix written between "GET /" and the command path (see cgi.h: CGI_pathPrefix).
// The body of the last answer (inside the relay receive buffer), or "" when none.
const char* RLY_lastAnswerBody();
// Bytes of the last answer body (it may hold NUL bytes).
int32_t RLY_lastAnswerLength();
// Bytes of relay requests sent and of answers received so far (request heads and bodies; the
// alternative path counts the path, body and answer body only).
void RLY_transferCounts(uint64_t* sent, uint64_t* received);
// True while the request lock is held or a relay transfer runs.
int32_t RLY_isBusy();

// Helpers of the request, exposed for tests.
// Expected total of the received answer: 0 (total 0) while the head is incomplete; 1 with the
// total of head, blank line and Content-Length, or INT32_MAX without a Content-Length.
int32_t RLY_ParseContentLength(int32_t received, int32_t* total);
// Appends path to the request text (at most size bytes with its NUL) without its leading '/'
// characters, blanks as '+', control characters percent-encoded: the characters appended, -1 when
// it does not fit (the text is then unchanged).
int32_t RLY_AppendPath(char* request, int32_t size, const char* path);
// Copies the body of the received answer into destination (up to size - 1 bytes or its first NUL):
// the bytes copied.
int32_t RLY_CopyAnswerBody(int32_t size, char* destination, int32_t received);
// Appends a received block to the relay receive buffer, kept NUL-terminated. A block that does not
// fit below the buffer's size minus 1 is dropped and marks an overflow; later blocks are dropped too.
// The block's length (the write callback's result), or 0 when dropped.
int32_t RLY_AppendToBuffer(const char* block, int32_t length);
// The relay receive buffer and its length (tests, fuzzing).
char* RLY_receiveBuffer();
void RLY_setReceived(int32_t length);
// Tests: forgets the lock, the buffers and the kept socket's port.
void RLY_testReset();
