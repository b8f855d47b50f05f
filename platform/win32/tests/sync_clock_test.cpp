/*
 * Checks the Win32 time calls, critical sections, mutexes, events and interlocked operations.
 * Where a FakeClock is installed through a ScopedClock, Sleep and a timed wait move that clock
 * forward instead of costing real time. Mutexes and critical sections let their owner enter again,
 * so contention only shows from a second thread, and the checks use one for that. Results of such
 * a thread are read after join, or passed through atomics while it still runs.
 */
#include "win32/clock.h"
#include "win32/sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(Clock, SleepOnAFakeClockAdvancesItAtOnce) {
    korvant::FakeClock fake(5000);
    korvant::ScopedClock installed(fake);
    EXPECT_EQ(GetTickCount(), 5000u);
    Sleep(10000);
    EXPECT_EQ(GetTickCount(), 15000u);
    EXPECT_EQ(timeGetTime(), 15000u);
    LARGE_INTEGER counter{}, frequency{};
    ASSERT_TRUE(QueryPerformanceCounter(&counter));
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    // Ticks divided by ticks per second give whole seconds, so 15000 ms is 15 whatever the
    // frequency is.
    EXPECT_EQ(counter.QuadPart / frequency.QuadPart, 15);
}

TEST(Clock, TickCountWrapsAtThirtyTwoBits) {
    // Five below the 32-bit limit plus 10 is 0x100000004. GetTickCount keeps the low 32 bits, 4,
    // while GetTickCount64 keeps the whole value.
    korvant::FakeClock fake(0xFFFFFFFFull - 5);
    korvant::ScopedClock installed(fake);
    const DWORD before = GetTickCount();
    Sleep(10);
    // Unsigned subtraction wraps as well, so 4 minus 0xFFFFFFFA is still 10. Elapsed time must be
    // computed this way, not by comparing two tick counts.
    EXPECT_EQ(static_cast<DWORD>(GetTickCount() - before), 10u);
    EXPECT_EQ(GetTickCount64(), 0xFFFFFFFFull + 5);
}

TEST(Clock, SystemClockIsBackAfterTheScope) {
    {
        korvant::FakeClock fake;
        korvant::ScopedClock installed(fake);
        EXPECT_FALSE(korvant::UsingSystemClock());
    }
    EXPECT_TRUE(korvant::UsingSystemClock());
    const ULONGLONG before = GetTickCount64();
    Sleep(2);
    EXPECT_GE(GetTickCount64(), before + 1);
}

TEST(CriticalSection, IsRecursiveAndExcludesOtherThreads) {
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    EnterCriticalSection(&section);
    EXPECT_TRUE(TryEnterCriticalSection(&section));
    // Starts as true, so the false expected below must have been written by the other thread.
    std::atomic<bool> otherGotIt{true};
    std::thread([&] { otherGotIt = TryEnterCriticalSection(&section) != FALSE; }).join();
    EXPECT_FALSE(otherGotIt);
    // The section was entered twice, so it takes two leaves to free it for others.
    LeaveCriticalSection(&section);
    LeaveCriticalSection(&section);
    std::thread([&] {
        otherGotIt = TryEnterCriticalSection(&section) != FALSE;
        // The thread that got the section must leave it itself, before it ends and before the
        // section is deleted.
        if (otherGotIt)
            LeaveCriticalSection(&section);
    }).join();
    EXPECT_TRUE(otherGotIt);
    DeleteCriticalSection(&section);
}

TEST(Mutex, SameNameIsTheSameMutex) {
    // TRUE makes the creating thread the owner at once, which counts as one acquisition.
    HANDLE first = CreateMutexA(nullptr, TRUE, "Korvant.BoardLock");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    HANDLE second = CreateMutexW(nullptr, FALSE, L"Korvant.BoardLock");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    // Each call returns its own handle to the one mutex, and each has to be closed.
    EXPECT_NE(first, second);

    DWORD fromOtherThread = 0;
    std::thread([&] { fromOtherThread = WaitForSingleObject(second, 0); }).join();
    EXPECT_EQ(fromOtherThread, WAIT_TIMEOUT);

    EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0); // owner may take it again
    // The mutex is held twice, by its creation and by the wait above. Either handle releases one
    // level, so the third release finds no owner.
    EXPECT_TRUE(ReleaseMutex(first));
    EXPECT_TRUE(ReleaseMutex(second));
    EXPECT_FALSE(ReleaseMutex(first));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));

    std::thread([&] {
        fromOtherThread = WaitForSingleObject(first, INFINITE);
        ReleaseMutex(first);
    }).join();
    EXPECT_EQ(fromOtherThread, WAIT_OBJECT_0);
    EXPECT_TRUE(CloseHandle(first));
    EXPECT_TRUE(CloseHandle(second));
    EXPECT_FALSE(CloseHandle(second));
    EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_FAILED);
}

TEST(Mutex, TenSecondTimeOutRunsAtOnceOnAFakeClock) {
    HANDLE mutex = CreateMutexA(nullptr, FALSE, nullptr);
    ASSERT_NE(mutex, nullptr);
    korvant::FakeClock fake(1000);
    korvant::ScopedClock installed(fake);
    std::atomic<bool> hold{true};
    std::atomic<bool> held{false};
    std::thread owner([&] {
        WaitForSingleObject(mutex, INFINITE);
        held = true;
        while (hold)
            std::this_thread::yield();
        ReleaseMutex(mutex);
    });
    // Waits until the other thread owns the mutex. Otherwise the timed wait could get it first and
    // would not time out.
    while (!held)
        std::this_thread::yield();
    EXPECT_EQ(WaitForSingleObject(mutex, 10000), WAIT_TIMEOUT);
    // The clock started at 1000 and the wait used up its full 10000.
    EXPECT_EQ(GetTickCount(), 11000u);
    // Must come before join, because the owner spins until it sees this.
    hold = false;
    owner.join();
    EXPECT_EQ(WaitForSingleObject(mutex, 10000), WAIT_OBJECT_0);
    ReleaseMutex(mutex);
    CloseHandle(mutex);
}

TEST(Event, AutoResetWakesOneWaitManualResetStaysSignaled) {
    HANDLE autoReset = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    HANDLE manual = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    EXPECT_EQ(WaitForSingleObject(autoReset, 0), WAIT_TIMEOUT);
    std::thread setter([&] { SetEvent(autoReset); });
    EXPECT_EQ(WaitForSingleObject(autoReset, INFINITE), WAIT_OBJECT_0);
    setter.join();
    // The successful wait used up the signal of the auto-reset event, so a second wait finds none.
    EXPECT_EQ(WaitForSingleObject(autoReset, 0), WAIT_TIMEOUT);

    SetEvent(manual);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    ResetEvent(manual);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
    // The handle is valid but names an event, which cannot be released as a mutex.
    EXPECT_FALSE(ReleaseMutex(manual));
    CloseHandle(autoReset);
    CloseHandle(manual);
}

TEST(Interlocked, CountsAndSwaps) {
    volatile LONG value = 1;
    EXPECT_EQ(InterlockedIncrement(&value), 2);
    EXPECT_EQ(InterlockedDecrement(&value), 1);
    EXPECT_EQ(InterlockedExchange(&value, 7), 1);
    // The last argument is the value to compare with. 7 is not 3, so nothing is stored. The next
    // call matches 7 and stores 9. Both return the value from before the call.
    EXPECT_EQ(InterlockedCompareExchange(&value, 9, 3), 7);
    EXPECT_EQ(InterlockedCompareExchange(&value, 9, 7), 7);
    EXPECT_EQ(value, 9);
}

} // namespace
