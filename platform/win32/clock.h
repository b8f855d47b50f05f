// Time: Sleep, tick counts and the performance counter, on a replaceable clock.
//
// Stands in for Sleep, GetTickCount, GetTickCount64, timeGetTime and the
// performance counter. All of them, and every time-out of the wait functions
// in sync.h, read one process-wide clock. By default that is the monotonic
// system clock; a test installs a korvant::FakeClock, on which Sleep returns
// at once and moves the clock on, so that a 10-second time-out runs in
// microseconds and always ends the same way.
#pragma once

#include "win32/wintypes.h"

#include <atomic>

union LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
};

#ifndef INFINITE
#define INFINITE 0xFFFFFFFFu
#endif

extern "C" {

void Sleep(DWORD dwMilliseconds);
// Milliseconds since an arbitrary start; the 32-bit counts wrap after 49.7 days.
DWORD GetTickCount();
ULONGLONG GetTickCount64();
DWORD timeGetTime();
// Microsecond resolution: the frequency is always 1000000.
BOOL QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency);

} // extern "C"

namespace korvant {

class Clock {
public:
    virtual ~Clock() = default;
    virtual ULONGLONG NowMicroseconds() = 0;
    virtual void SleepMilliseconds(DWORD milliseconds) = 0;
};

// The monotonic system clock.
Clock& SystemClock();
// The clock every call above reads now.
Clock& CurrentClock();
bool UsingSystemClock();
// Installs a clock (null: the system clock again) and returns the one before.
// The clock must outlive its use.
Clock* SetClock(Clock* clock);

// A clock that moves only when told to, or when someone sleeps on it.
class FakeClock : public Clock {
public:
    explicit FakeClock(ULONGLONG startMilliseconds = 0) : now_(startMilliseconds * 1000) {}
    ULONGLONG NowMicroseconds() override { return now_.load(); }
    void SleepMilliseconds(DWORD milliseconds) override { Advance(milliseconds); }
    void Advance(ULONGLONG milliseconds) { now_ += milliseconds * 1000; }
    void AdvanceMicroseconds(ULONGLONG microseconds) { now_ += microseconds; }

private:
    std::atomic<ULONGLONG> now_;
};

// Installs a clock for the lifetime of a scope.
class ScopedClock {
public:
    explicit ScopedClock(Clock& clock) : previous_(SetClock(&clock)) {}
    ~ScopedClock() { SetClock(previous_); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    Clock* previous_;
};

} // namespace korvant
