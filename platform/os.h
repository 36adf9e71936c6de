// Stands in for: Win32 GetTickCount, Sleep, GetLocalTime and ExitProcess.
#pragma once

#include <cstdint>
#include <ctime>

// Monotonic milliseconds since an arbitrary start, wrapping at 2^32 like GetTickCount.
uint32_t POS_ticks();

// Sleeps ms milliseconds. Under the test clock the clock advances by ms instead.
void POS_sleep(uint32_t ms);

// Waits up to ms milliseconds for POS_wake(). Returns 1 when woken, 0 on time-out.
// Under the test clock the clock advances by ms unless a wake is already pending.
int POS_waitWake(uint32_t ms);

// Wakes one POS_waitWake (a wake with nobody waiting is kept until the next wait).
void POS_wake();

// The test clock: while enabled, POS_ticks returns the set value and sleeps advance it.
void POS_setTestClock(int enabled, uint32_t now);
void POS_advanceTestClock(uint32_t ms);
int POS_testClockEnabled();

// Local time of the given seconds since 1970 (thread-safe).
void POS_localTime(int64_t seconds, struct tm* out);
// Seconds since 1970: the wall clock, or while the test clock runs and a test time is set, that
// time plus the whole seconds the test clock advanced since it was set.
int64_t POS_timeNow();
// Tests: sets the test time (0 goes back to the wall clock).
void POS_setTestTime(int64_t seconds);

// Ends the program after a fatal start failure. A hook installed by the shell may make the end
// orderly; without one the process exits with the given status.
using POS_ExitHook = void (*)(int status);
void POS_setExitHook(POS_ExitHook hook);
[[noreturn]] void POS_fatalExit(int status);
