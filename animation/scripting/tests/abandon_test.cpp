// A thread that ignores the interrupt keeps its sub-interpreter alive: the
// shutdown gives up after five seconds of the (fake) clock, leaves the
// sub-interpreter and the runtime running, and the host goes on. This test
// runs in a program of its own, since what it leaves running stays.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "ZuCBasePythonInterpreter.h"

#include "win32/clock.h"

#include <gtest/gtest.h>

TEST(PythonShutdown, GivesUpOnAThreadThatIgnoresTheInterrupt) {
    korvant::FakeClock clock;
    korvant::ScopedClock useClock(clock);
    auto* python = new ZuCBasePythonInterpreter(_T("Abandoned"), _T(""));
    ASSERT_EQ(python->Exec(_T("import _thread, time\n"
                              "started = []\n"
                              "def stubborn(started=started, sleep=time.sleep):\n"
                              "    started.append(1)\n"
                              "    while True:\n"
                              "        try:\n"
                              "            sleep(0.005)\n"
                              "        except KeyboardInterrupt:\n"
                              "            pass\n"
                              "_thread.start_new_thread(stubborn, ())\n"
                              "while not started:\n"
                              "    time.sleep(0.001)\n")),
              1);
    python->Shutdown();
    EXPECT_TRUE(python->IsAbandoned());
    EXPECT_GE(::GetTickCount64(), ZuCBasePythonInterpreter::kShutdownWaitMilliseconds);
    // The destructor leaves the runtime running; the process goes on.
    delete python;
    EXPECT_TRUE(Py_IsInitialized());
}
