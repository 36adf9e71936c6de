// Stands in for: Win32 GetTickCount, Sleep, GetLocalTime and ExitProcess.
#include "platform/os.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {
// Time, sleeping, a wake signal and process exit, with a settable test clock that can replace the
// real one. While g_testClock is set, sleeps and waits return at once and move g_testNow forward,
// so later readings see the delay as passed. The wake flag is guarded by g_wakeMutex; the other
// shared state is atomic.
std::atomic<int> g_testClock{0};
std::atomic<uint32_t> g_testNow{0};
std::mutex g_wakeMutex;
std::condition_variable g_wakeCond;
bool g_wakePending = false;
std::atomic<POS_ExitHook> g_exitHook{nullptr};
std::atomic<int64_t> g_testTime{0};
std::atomic<uint32_t> g_testTimeTicks{0};

uint32_t realTicks()
{
    using namespace std::chrono;
    // Cutting to 32 bits makes the count wrap after about 49.7 days; unsigned subtraction of two
    // readings still gives the gap across a wrap.
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
} // namespace

uint32_t POS_ticks()
{
    return g_testClock.load() ? g_testNow.load() : realTicks();
}

void POS_sleep(uint32_t ms)
{
    if (g_testClock.load()) {
        g_testNow.fetch_add(ms);
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int POS_waitWake(uint32_t ms)
{
    std::unique_lock<std::mutex> lock(g_wakeMutex);
    if (!g_wakePending) {
        if (g_testClock.load()) {
            g_testNow.fetch_add(ms);
            return 0;
        }
        // The predicate sends a spurious wake-up back to waiting for the remaining time.
        g_wakeCond.wait_for(lock, std::chrono::milliseconds(ms), [] { return g_wakePending; });
    }
    int woken = g_wakePending ? 1 : 0;
    // Clearing the flag means several wakes before one wait count as a single wake.
    g_wakePending = false;
    return woken;
}

void POS_wake()
{
    {
        std::lock_guard<std::mutex> lock(g_wakeMutex);
        g_wakePending = true;
    }
    g_wakeCond.notify_all();
}

void POS_setTestClock(int enabled, uint32_t now)
{
    g_testNow.store(now);
    g_testClock.store(enabled ? 1 : 0);
}

void POS_advanceTestClock(uint32_t ms)
{
    g_testNow.fetch_add(ms);
}

int POS_testClockEnabled()
{
    return g_testClock.load();
}

void POS_localTime(int64_t seconds, struct tm* out)
{
    time_t t = static_cast<time_t>(seconds);
    localtime_r(&t, out);
}

int64_t POS_timeNow()
{
    int64_t testTime = g_testTime.load();
    // Test time 1000 set at tick 500 reads 1002 at tick 2700: 2200 ms give 2 whole seconds.
    if (testTime != 0 && g_testClock.load())
        return testTime + static_cast<int64_t>((g_testNow.load() - g_testTimeTicks.load()) / 1000u);
    return static_cast<int64_t>(::time(nullptr));
}

void POS_setTestTime(int64_t seconds)
{
    g_testTimeTicks.store(g_testNow.load());
    g_testTime.store(seconds);
}

void POS_setExitHook(POS_ExitHook hook)
{
    g_exitHook.store(hook);
}

void POS_fatalExit(int status)
{
    POS_ExitHook hook = g_exitHook.load();
    if (hook)
        hook(status);
    // Reached without a hook or when the hook returns; _exit runs no atexit handlers and flushes
    // no stdio buffers.
    _exit(status & 0xFF);
}
