// Error reports for the operator (ERR_).
#include "runtime/err.h"

#include "engine/input/mh.h"
#include "engine/objects/ob.h"
#include "engine/values/co.h"
#include "engine/view/vm.h"
#include "runtime/cfg_keys.h"
#include "runtime/log.h"
#include "runtime/str.h"

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

const char kGeneral[] = "General error or message too long!";
constexpr int kPendingRoom = 796; // the pending text holds this much, then "..."

// ErrorReport; guarded by the log mutex.
char g_message[ERR_TEXT_SIZE];
char g_pending[ERR_TEXT_SIZE];
int32_t g_pendingCount;
int32_t g_sinceLast;
int32_t g_suppressCount;
int g_messageBoxAvailable;
std::atomic<uint32_t> g_debugBoxLevel{0};

std::atomic<std::thread::id> g_engineThread{}; // default id: no engine thread yet

// The pending count while the message box may offer it: the warning button is on, the message-box
// page is available, no dialog page is open and the warning display time (seconds, set by the
// dialog layer; 0 or negative: no limit) has not passed since the last report. Engine thread.
int pendingCountLocked()
{
    const ViewState* view = VM_view();
    if (!g_cfg.warn_btn.enable || !g_messageBoxAvailable || view->DLG_nObjects != 0)
        return 0;
    int64_t limitMs = static_cast<int64_t>(view->warnDisplayTime) * 1000;
    if (limitMs > 0 && g_sinceLast > limitMs)
        return 0;
    return g_pendingCount;
}

int onEngineThread()
{
    std::thread::id engine = g_engineThread.load();
    return engine != std::thread::id() && engine == std::this_thread::get_id();
}

// Logs a finished report (stamp, text, flush at debug_level > 1, size check; verbose copy), keeps
// it as the last message, flushes the log and collects it.
void report(const char* message)
{
    LOG_lock();
    LOG_writeLocked(1, message);
    LOG_flushLocked();
    snprintf(g_message, sizeof g_message, "%s", message);
    LOG_unlock();
    ERR_show(message);
}

} // namespace

void ERR_printf(int code, const char* format, const void* pointer)
{
    if (code == -99990)
        code = 0;
    char message[ERR_TEXT_SIZE];
    message[0] = '\0';
    size_t prefix = 0;
    if (code) {
        int n = snprintf(message, sizeof message, "Error %d: ", code);
        prefix = n > 0 ? static_cast<size_t>(n) : 0;
    }
    size_t formatLength = format ? strlen(format) : 0;
    if (format && pointer &&
        prefix + formatLength + strlen(static_cast<const char*>(pointer)) < ERR_TEXT_SIZE) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        int n = snprintf(message + prefix, sizeof message - prefix, format, pointer);
#pragma GCC diagnostic pop
        if (n < 0)
            message[prefix] = '\0';
    } else if (format && prefix + formatLength < ERR_TEXT_SIZE) {
        memcpy(message + prefix, format, formatLength + 1);
    }
    report(message[0] ? message : kGeneral);
}

void ERR_printInt(const char* format, int32_t value)
{
    char message[ERR_TEXT_SIZE];
    message[0] = '\0';
    if (format && strlen(format) + 16 <= ERR_TEXT_SIZE - 1) {
        int n = LOG_formatInt(message, sizeof message, format, value);
        if (n < 0 || n >= static_cast<int>(sizeof message))
            message[0] = '\0';
    }
    report(message[0] ? message : kGeneral);
}

void ERR_show(const char* message)
{
    if (!message)
        message = "";
    int first = 0;
    LOG_lock();
    if (g_suppressCount != 0 || !g_messageBoxAvailable) {
        LOG_unlock();
        return;
    }
    size_t used = strlen(g_pending);
    int room = kPendingRoom - static_cast<int>(used);
    if (room > 0) {
        size_t length = strlen(message);
        size_t take = length < static_cast<size_t>(room) ? length : static_cast<size_t>(room);
        memcpy(g_pending + used, message, take);
        used += take;
        if (take < length) {
            memcpy(g_pending + used, "...", 3);
            used += 3;
        }
        g_pending[used] = '\0';
        ++g_pendingCount;
    }
    g_sinceLast = 0;
    // The object table and the view state are engine state: only the engine thread looks at
    // them. The focus search sends object events, which may log: it runs outside the mutex.
    first = g_cfg.show_selection && onEngineThread() && pendingCountLocked() == 1;
    LOG_unlock();
    if (first) {
        MH_clearFocus();
        OB_FocusLast();
    }
}

int ERR_pendingCount()
{
    LOG_lock();
    int count = pendingCountLocked();
    LOG_unlock();
    return count;
}

void ERR_clear()
{
    LOG_lock();
    // The messages shown are forgotten with the count, so that the next ones find room and the
    // message box does not offer cleared texts again.
    g_pendingCount = 0;
    g_pending[0] = '\0';
    LOG_unlock();
    CO_writeValue("CV_ERRORTYPE", "0");
}

const char* ERR_lastMessage()
{
    return g_message;
}

const char* ERR_pendingText()
{
    return g_pending;
}

int ERR_copyPendingText(char* buffer, int size)
{
    if (!buffer || size <= 0)
        return 0;
    LOG_lock();
    STR_copyMax(g_pending, size, buffer);
    LOG_unlock();
    return static_cast<int>(strlen(buffer));
}

void ERR_setPendingText(const char* text)
{
    LOG_lock();
    STR_copyUtf8Max(text ? text : "", sizeof g_pending, g_pending);
    LOG_unlock();
}

uint32_t ERR_debugBoxLevel() { return g_debugBoxLevel.load(); }
void ERR_setDebugBoxLevel(uint32_t level) { g_debugBoxLevel = level; }

int ERR_collectedCount()
{
    LOG_lock();
    int count = g_pendingCount;
    LOG_unlock();
    return count;
}

void ERR_suppress()
{
    LOG_lock();
    ++g_suppressCount;
    LOG_unlock();
}

void ERR_unsuppress()
{
    LOG_lock();
    if (g_suppressCount > 0)
        --g_suppressCount;
    LOG_unlock();
}

void ERR_advance(uint32_t elapsedMs)
{
    LOG_lock();
    int64_t next = static_cast<int64_t>(g_sinceLast) + elapsedMs;
    g_sinceLast = next > INT32_MAX ? INT32_MAX : static_cast<int32_t>(next);
    LOG_unlock();
}

int32_t ERR_sinceLast()
{
    LOG_lock();
    int32_t value = g_sinceLast;
    LOG_unlock();
    return value;
}

void ERR_setMessageBoxAvailable(int available)
{
    LOG_lock();
    g_messageBoxAvailable = available ? 1 : 0;
    LOG_unlock();
}

void ERR_setEngineThread()
{
    g_engineThread.store(std::this_thread::get_id());
}

void ERR_testReset()
{
    LOG_lock();
    g_message[0] = '\0';
    g_pending[0] = '\0';
    g_pendingCount = 0;
    g_sinceLast = 0;
    g_suppressCount = 0;
    g_messageBoxAvailable = 0;
    g_debugBoxLevel = 0;
    LOG_unlock();
}
