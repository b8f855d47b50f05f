/*
 * Implements the Win32 time calls on one replaceable clock. Sleep, the tick counts and the
 * performance counter fetch the current clock on each call, so a swap through SetClock takes
 * effect from the next call on.
 */
#include "win32/clock.h"

#include <chrono>
#include <thread>

namespace {

class MonotonicClock : public korvant::Clock {
public:
    ULONGLONG NowMicroseconds() override {
        const auto since = std::chrono::steady_clock::now().time_since_epoch();
        return static_cast<ULONGLONG>(
            std::chrono::duration_cast<std::chrono::microseconds>(since).count());
    }
    void SleepMilliseconds(DWORD milliseconds) override {
        if (milliseconds == 0) {
            // A zero sleep only offers the processor to other threads.
            std::this_thread::yield();
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
};

MonotonicClock systemClock;
// Never null, because SetClock turns null into the system clock; the pointer does not own its
// clock.
std::atomic<korvant::Clock*> current{&systemClock};

} // namespace

namespace korvant {

Clock& SystemClock() {
    return systemClock;
}

Clock& CurrentClock() {
    return *current.load();
}

bool UsingSystemClock() {
    return current.load() == &systemClock;
}

Clock* SetClock(Clock* clock) {
    return current.exchange(clock ? clock : &systemClock);
}

} // namespace korvant

extern "C" {

void Sleep(DWORD dwMilliseconds) {
    korvant::CurrentClock().SleepMilliseconds(dwMilliseconds);
}

ULONGLONG GetTickCount64() {
    // Rounds down: 1999 microseconds are 1 millisecond.
    return korvant::CurrentClock().NowMicroseconds() / 1000;
}

DWORD GetTickCount() {
    // Keeps the low 32 bits, so 4294967296 milliseconds read as 0.
    return static_cast<DWORD>(GetTickCount64());
}

DWORD timeGetTime() {
    return static_cast<DWORD>(GetTickCount64());
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount) {
    if (!lpPerformanceCount)
        return FALSE;
    lpPerformanceCount->QuadPart = static_cast<LONGLONG>(korvant::CurrentClock().NowMicroseconds());
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency) {
    if (!lpFrequency)
        return FALSE;
    // Matches the counter, which is in microseconds.
    lpFrequency->QuadPart = 1000000;
    return TRUE;
}

} // extern "C"
