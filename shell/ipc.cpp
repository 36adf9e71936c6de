// Text from other processes (IPC_): the local socket in place of WM_COPYDATA.
#include "shell/ipc.h"

#include "runtime/log.h"
#include "shell/rt.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Receives short texts from local processes and hands them to RT_setRfidText. IPC_start binds the
// socket and starts listenLoop on its own thread; that thread accepts a connection, lets
// serveConnection read it and closes it before it takes the next. s_stopFd ends the thread:
// IPC_stop makes it readable, and as nothing reads it back, it wakes whichever poll runs then.
// Both descriptors must be set before the thread starts and stay open until it is joined.
int s_listener = -1;
int s_stopFd = -1;
std::thread* s_thread = nullptr;
char s_path[sizeof(sockaddr_un::sun_path)];

// Reads one text from a connection: up to a NUL, the close, or IPC_TEXT_LIMIT bytes.
void serveConnection(int fd)
{
    char text[IPC_TEXT_LIMIT + 1];
    size_t length = 0;
    bool complete = false;
    while (length < IPC_TEXT_LIMIT) {
        // The stop descriptor is watched here too, so that IPC_stop need not wait out the timeout
        // of a silent sender.
        pollfd fds[2] = {{fd, POLLIN, 0}, {s_stopFd, POLLIN, 0}};
        int ready = poll(fds, 2, IPC_READ_TIMEOUT_MS);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0 || (fds[1].revents & POLLIN))
            break;
        ssize_t n = recv(fd, text + length, IPC_TEXT_LIMIT - length, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // A return of 0 is the sender's close and completes the text; an error leaves it
        // incomplete, and it is dropped.
        if (n <= 0) {
            complete = n == 0;
            break;
        }
        void* nul = std::memchr(text + length, '\0', static_cast<size_t>(n));
        length += static_cast<size_t>(n);
        // "AB", a NUL and "C" in one read give a length of 2: what follows the NUL is ignored.
        if (nul) {
            length = static_cast<size_t>(static_cast<char*>(nul) - text);
            complete = true;
            break;
        }
    }
    // The limit counts as an end of text; the buffer has one byte more, so the terminator still
    // fits at index 4096.
    if (length >= IPC_TEXT_LIMIT)
        complete = true;
    if (!complete) {
        LOG_printStr(0, "Local socket: text not complete, dropped.\n", nullptr);
        return;
    }
    text[length] = '\0';
    if (length > 0)
        RT_setRfidText(text);
}

void listenLoop()
{
    for (;;) {
        pollfd fds[2] = {{s_listener, POLLIN, 0}, {s_stopFd, POLLIN, 0}};
        int ready = poll(fds, 2, -1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0 || (fds[1].revents & POLLIN))
            return;
        int fd = accept4(s_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        serveConnection(fd);
        close(fd);
    }
}

// 1 when a listener answers on the path.
bool someoneListens(const sockaddr_un& address)
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // A socket file whose owner has ended refuses the connection. A live listener sees a close
    // with no bytes and ignores the empty text.
    bool listens = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return listens;
}

} // namespace

int IPC_socketPath(int32_t instance, char* path, int size)
{
    if (!path || size <= 0)
        return 0;
    path[0] = '\0';
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    if (!dir || dir[0] != '/')
        return 0;
    int limit = size < static_cast<int>(sizeof s_path) ? size : static_cast<int>(sizeof s_path);
    int n = std::snprintf(path, static_cast<size_t>(limit), "%s/corvane-%d.sock", dir, instance < 0 ? 0 : instance);
    // snprintf gives the length it wanted to write, so a value from limit upwards means a cut
    // path, which is cleared rather than used.
    if (n < 0 || n >= limit) {
        path[0] = '\0';
        return 0;
    }
    return n;
}

int IPC_start(int32_t instance)
{
    if (s_thread)
        return 1;
    char path[sizeof s_path];
    if (!IPC_socketPath(instance, path, sizeof path)) {
        LOG_printStr(0, "Local socket: no XDG_RUNTIME_DIR (or the path is too long); none made.\n", nullptr);
        return 0;
    }
    sockaddr_un address;
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path, std::strlen(path) + 1);

    struct stat st;
    // lstat does not follow links: a symbolic link is no socket and is kept.
    if (lstat(path, &st) == 0) {
        // A socket left by an instance that ended is replaced; a live one or any other file is kept.
        if (!S_ISSOCK(st.st_mode) || someoneListens(address)) {
            LOG_printStr(0, "Local socket: %s is in use; none made.\n", path);
            return 0;
        }
        unlink(path);
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        LOG_printStr(0, "Local socket: %s cannot be made.\n", path);
        return 0;
    }
    // The socket file is made owner-only before anyone may connect.
    mode_t old = umask(0177);
    int bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    umask(old);
    if (bound != 0 || chmod(path, 0600) != 0 || listen(fd, 4) != 0) {
        LOG_printStr(0, "Local socket: %s cannot be made.\n", path);
        close(fd);
        // Without a successful bind the file at the path belongs to someone else and must stay.
        if (bound == 0)
            unlink(path);
        return 0;
    }
    s_stopFd = eventfd(0, EFD_CLOEXEC);
    if (s_stopFd < 0) {
        close(fd);
        unlink(path);
        return 0;
    }
    s_listener = fd;
    std::memcpy(s_path, path, sizeof s_path);
    s_thread = new std::thread(listenLoop);
    LOG_printStr(0, "Local socket: %s\n", path);
    return 1;
}

void IPC_stop()
{
    if (!s_thread)
        return;
    uint64_t one = 1;
    if (write(s_stopFd, &one, sizeof one) < 0) {
        // The eventfd cannot fail a write of 1 below its limit; nothing else to do.
    }
    // The thread must be gone before its descriptors are closed, or it could poll a number that
    // has been reused for another file.
    s_thread->join();
    delete s_thread;
    s_thread = nullptr;
    close(s_listener);
    close(s_stopFd);
    s_listener = -1;
    s_stopFd = -1;
    unlink(s_path);
    s_path[0] = '\0';
}

int IPC_isRunning()
{
    return s_thread ? 1 : 0;
}
