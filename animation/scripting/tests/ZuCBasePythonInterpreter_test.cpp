/*
 * Runs real Python text and files through the base interpreter and compares its result codes,
 * error reports and shutdown with fixed expectations. TestInterpreter collects the reports a user
 * would otherwise see, and HookedStdout lets C++ code act in the middle of a run, at the moment
 * the script calls StdOut.write. An interpreter keeps one namespace for its whole life, so later
 * checks in a test rest on names that earlier runs have set. The shutdown tests install a fake
 * clock before they create the interpreter and measure the wait with it.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "ZuCBasePythonInterpreter.h"
#include "python_test_support.h"

#include "mfc/docview.h"
#include "win32/clock.h"

#include <fstream>
#include <functional>
#include <string>

namespace {

// Shows errors into a list instead of a message box, and lets a test reach
// the sub-interpreter's thread state.
class TestInterpreter : public ZuCBasePythonInterpreter {
public:
    TestInterpreter() : ZuCBasePythonInterpreter(_T("Test Namespace"), _T("Test Doc")) {}
    void ShowError() override {
        errors.push_back(std::string(CStringA(GetErrorObject().GetText())));
    }
    // Makes a keyboard interrupt pending for the sub-interpreter's thread.
    void MakeInterruptPending() {
        // The interrupt is looked up by thread id among the threads of the current interpreter, so
        // the sub-interpreter must be entered first. It is only marked here and is raised when
        // that thread next executes Python code, which is why it is still pending after Leave.
        Enter();
        PyThreadState_SetAsyncExc(PyThread_get_thread_ident(), PyExc_KeyboardInterrupt);
        Leave();
    }
    // Gives the value of an expression as UTF-8 text, or a marker in angle brackets when the
    // evaluation fails or the value is no str. Numbers and lists must therefore be wrapped in
    // str() by the caller.
    std::string Text(const char* expression) {
        PyObject* result = nullptr;
        if (Evaluate(CString(expression), &result) != 1)
            return "<failed>";
        Enter();
        // The bytes from PyUnicode_AsUTF8 belong to the Python object, so they are copied into the
        // string before the reference is dropped.
        std::string text = PyUnicode_Check(result) ? PyUnicode_AsUTF8(result) : "<not text>";
        Py_DECREF(result);
        Leave();
        return text;
    }
    std::vector<std::string> errors;
};

// Stands in for the script's output: it keeps what was written and then calls an optional hook.
// The hook runs while the script is still executing, so a test can issue code or raise an
// interrupt from inside a run.
class HookedStdout : public ZuCBasePythonStdout {
public:
    HookedStdout() : ZuCBasePythonStdout(_T("StdOut")) {}
    void Write(const CString& strText) override {
        written += std::string(CStringA(strText));
        if (onWrite)
            onWrite(strText);
    }
    std::string written;
    std::function<void(const CString&)> onWrite;
};

} // namespace

using PythonInterpreter = PythonTest;

TEST_F(PythonInterpreter, RunResultsFollowTheTextAndTheOutcome) {
    TestInterpreter python;
    Write(File("ok.py"), "value = 41 + 1\n");
    Write(File("bad.py"), "raise ValueError('from file')\n");
    // The results are 1 for success, 0 for a Python error or a file that cannot be run, and -1
    // where nothing was evaluated. Empty text differs by method: Exec and RunFile give 1, ExecText
    // 0 and Evaluate -1.
    struct Case {
        const char* what;
        std::function<int()> run;
        int expected;
    } cases[] = {
        {"exec statements", [&] { return python.Exec(_T("x = 1\n")); }, 1},
        {"exec empty", [&] { return python.Exec(_T("")); }, 1},
        {"exec raising", [&] { return python.Exec(_T("raise ValueError('v')\n")); }, 0},
        {"evaluate", [&] { return python.Evaluate(_T("x + 1")); }, 1},
        {"evaluate empty", [&] { return python.Evaluate(_T("")); }, -1},
        {"evaluate statement", [&] { return python.Evaluate(_T("y = 2")); }, 0},
        {"exec text with CR LF", [&] { return python.ExecText(_T("a = 1\r\nb = a + 1\r\n")); }, 1},
        {"exec text empty", [&] { return python.ExecText(_T("")); }, 0},
        {"run file", [&] { return python.RunFile(CString(File("ok.py").c_str())); }, 1},
        {"run file raising", [&] { return python.RunFile(CString(File("bad.py").c_str())); }, 0},
        {"run missing file", [&] { return python.RunFile(CString(File("none.py").c_str())); }, 0},
        {"run empty path", [&] { return python.RunFile(_T("")); }, 1},
    };
    // The order of the table matters, since the cases share one namespace: "x + 1" needs the x of
    // the first case.
    for (const Case& c : cases)
        EXPECT_EQ(c.run(), c.expected) << c.what;
    // b is 2 from the CR LF text and value is 42 from ok.py, which shows that text and files run
    // in the same namespace.
    EXPECT_EQ(python.Text("str(b + value)"), "44");
    EXPECT_EQ(python.Text("__name__ + '/' + __doc__"), "Test Namespace/Test Doc");
}

TEST_F(PythonInterpreter, EscapesTextForADoubleQuotedLiteral) {
    // The last case holds three characters, a backslash, a quote and a line feed, and gives six. A
    // backslash added for a quote or line feed must not be doubled again.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"C:\\dir\\file.wrl", "C:\\\\dir\\\\file.wrl"},
        {"say \"hi\"", "say \\\"hi\\\""},
        {"two\nlines", "two\\nlines"},
        {"\\\"\n", "\\\\\\\"\\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::string(CStringA(ZuCBasePythonInterpreter::EscapeForLiteral(CString(c.in)))),
                  c.out)
            << c.in;
    // The round trip: Python reads the escaped text between double quotes and must arrive at the
    // same characters, line feed included.
    TestInterpreter python;
    const CString tricky(_T("a\\b\"c\nd"));
    EXPECT_EQ(python.Text(CStringA(_T("\"") + ZuCBasePythonInterpreter::EscapeForLiteral(tricky) +
                                   _T("\""))),
              "a\\b\"c\nd");
}

TEST_F(PythonInterpreter, CodeIssuedDuringARunIsQueuedAndRunAfterIt) {
    TestInterpreter python;
    HookedStdout out;
    ASSERT_TRUE(python.AddObject(&out));
    ASSERT_EQ(python.Exec(_T("log = []\n")), 1);
    int nested = 0;
    out.onWrite = [&](const CString& text) {
        // This runs inside StdOut.write, so the interpreter is busy: Exec queues the text and
        // returns -1 instead of a result.
        nested = python.Exec(_T("log.append('") + text + _T("')\n"));
    };
    ASSERT_EQ(python.Exec(_T("StdOut.write('first')\nlog.append('run')\n")), 1);
    EXPECT_EQ(nested, -1);
    // Although the write comes first in the script, its queued append runs only after the whole
    // text, so 'run' stands before 'first'.
    EXPECT_EQ(python.Text("','.join(log)"), "run,first");
}

TEST_F(PythonInterpreter, TenQueuedTextsRunAfterARunAndTheEleventhAfterTheNext) {
    TestInterpreter python;
    HookedStdout out;
    ASSERT_TRUE(python.AddObject(&out));
    ASSERT_EQ(python.Exec(_T("log = []\n")), 1);
    out.onWrite = [&](const CString& text) { python.Exec(_T("log.append(") + text + _T(")\n")); };
    // Eleven writes queue eleven appends. Ten of them run once this text has ended, which leaves
    // one pending.
    ASSERT_EQ(python.Exec(_T("for i in range(11):\n    StdOut.write(str(i))\n")), 1);
    EXPECT_EQ(python.GetPendingCount(), 1);
    out.onWrite = nullptr;
    // The next run sees ten of them; the eleventh runs right after it.
    EXPECT_EQ(python.Text("str(log)"), "[0, 1, 2, 3, 4, 5, 6, 7, 8, 9]");
    // Evaluating the list was itself a run, so the last append followed it, too late to show in
    // that result but in time for the next one.
    EXPECT_EQ(python.GetPendingCount(), 0);
    EXPECT_EQ(python.Text("str(log)"), "[0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10]");
}

TEST_F(PythonInterpreter, TracebackOfCodeFromAStringNamesItsLevels) {
    TestInterpreter python;
    ASSERT_EQ(python.Exec(_T("def f():\n    raise ValueError('bad value')\nf()\n")), 0);
    ASSERT_EQ(python.errors.size(), 1u);
    EXPECT_EQ(python.errors[0], "Traceback innermost last:\n"
                                "  File \"<string>\", line 3, in <module>\n"
                                "  File \"<string>\", line 2, in f\n"
                                "ValueError :bad value");
    // The namespace stays usable after a failure.
    EXPECT_EQ(python.Exec(_T("ok = True\n")), 1);
}

TEST_F(PythonInterpreter, SourceLineIsFoundThroughTheModuleSearchPath) {
    TestInterpreter python;
    const std::string folder = File("lib");
    std::filesystem::create_directory(folder);
    // The file has the raise with single quotes, while the text compiled below has it with double
    // quotes. The single quotes in the expected report thus prove that the line was read from
    // disk. Its three leading blanks are dropped and its two trailing ones kept.
    Write(folder + "/helper_mod.py", "x = 1\n   raise KeyError('k')  \n");
    const std::string code = "import sys\nsys.path.insert(0, '" + folder +
                             "')\nsrc = 'x = 1\\nraise KeyError(\"k\")\\n'\n"
                             "exec(compile(src, 'helper_mod.py', 'exec'))\n";
    ASSERT_EQ(python.Exec(CString(code.c_str())), 0);
    ASSERT_EQ(python.errors.size(), 1u);
    EXPECT_EQ(python.errors[0], "Traceback innermost last:\n"
                                "  File \"<string>\", line 4, in <module>\n"
                                "  File \"" +
                                    folder +
                                    "/helper_mod.py\", line 2, in <module>\n"
                                    "    raise KeyError('k')  \n"
                                    "KeyError :'k'");
}

TEST_F(PythonInterpreter, SyntaxErrorShowsTheTrimmedLineAndAMarker) {
    TestInterpreter python;
    ASSERT_EQ(python.Exec(_T("raise SyntaxError('bad thing', ('f.py', 1, 5, '  x y\\n'))\n")), 0);
    ASSERT_EQ(python.errors.size(), 1u);
    const std::string& text = python.errors[0];
    // Column 5 counts from 1 and points at the y of "  x y". With the two leading blanks trimmed
    // the y is the third character, so the marker stands behind two blanks.
    const std::string tail = "SyntaxError :bad thing  File \"f.py\", line 1\nx y\n  ^\n";
    // Guards the subtraction below: with a shorter text the unsigned difference would wrap round
    // and substr would throw.
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);

    // Parsed for real, the same leading blanks are an unexpected indent.
    ASSERT_EQ(python.Exec(_T("  x = 1\n")), 0);
    ASSERT_EQ(python.errors.size(), 2u);
    // The parser refuses the text before any of it runs, so no level stands between the heading
    // and the error.
    EXPECT_EQ(python.errors[1], "Traceback innermost last:\n"
                                "IndentationError :unexpected indent  File \"<string>\", line 1\n"
                                "x = 1\n^\n");
}

TEST_F(PythonInterpreter, KeyboardInterruptBeforeOrAfterARunIsDiscarded) {
    TestInterpreter python;
    HookedStdout out;
    ASSERT_TRUE(python.AddObject(&out));
    python.MakeInterruptPending();
    EXPECT_EQ(python.Exec(_T("before = 1\n")), 1);
    // The last call of the code makes an interrupt pending for its thread.
    out.onWrite = [&](const CString&) {
        // No Enter is needed, as the hook is reached from code already running on this thread.
        // With the write as the last call, the interrupt falls due around the end of the run.
        PyThreadState_SetAsyncExc(PyThread_get_thread_ident(), PyExc_KeyboardInterrupt);
    };
    EXPECT_EQ(python.Exec(_T("after = 2\nStdOut.write('x')\n")), 1);
    out.onWrite = nullptr;
    // 1 + 2 shows that both texts ran to their end in spite of the interrupts.
    EXPECT_EQ(python.Text("str(before + after)"), "3");
    EXPECT_TRUE(python.errors.empty());
}

TEST_F(PythonInterpreter, TwoInterpretersKeepSeparateNamespaces) {
    TestInterpreter first, second;
    ASSERT_EQ(first.Exec(_T("shared = 'first'\n")), 1);
    // The name set in the first interpreter is unknown here, so the evaluation fails with 0.
    EXPECT_EQ(second.Evaluate(_T("shared")), 0);
    ASSERT_EQ(second.Exec(_T("shared = 'second'\n")), 1);
    EXPECT_EQ(first.Text("shared"), "first");
    EXPECT_EQ(second.Text("shared"), "second");
}

TEST_F(PythonInterpreter, OutputObjectNamesItselfAndOutlivesItsOwner) {
    TestInterpreter python;
    {
        HookedStdout out;
        ASSERT_TRUE(python.AddObject(&out));
        EXPECT_EQ(python.Text("str(StdOut) + repr(StdOut)"), "StdOutStdOut");
        // The name keep holds a reference of its own, so the Python instance lives on when the C++
        // object goes at the end of this block.
        ASSERT_EQ(python.Exec(_T("keep = StdOut\nkeep.write('hello')\nkeep.flush()\n")), 1);
        EXPECT_EQ(out.written, "hello");
        EXPECT_EQ(python.Exec(_T("keep.write(3)\n")), 0);
    }
    // Without its owner the instance does nothing.
    EXPECT_EQ(python.Exec(_T("keep.write('gone')\nkeep.flush()\n")), 1);
}

TEST_F(PythonInterpreter, RuntimeStartedByTheHostStaysRunning) {
    const bool started = !Py_IsInitialized();
    PyThreadState* main = nullptr;
    if (started) {
        Py_InitializeEx(0);
        // Starting the runtime leaves this thread holding the interpreter lock. Saving the thread
        // state releases it, so that the interpreter under test can enter.
        main = PyEval_SaveThread();
    }
    {
        TestInterpreter python;
        EXPECT_EQ(python.Exec(_T("x = 1\n")), 1);
        EXPECT_FALSE(python.OwnsRuntime());
    }
    EXPECT_TRUE(Py_IsInitialized());
    if (started) {
        // The main thread state must be current again before the runtime can be finalized.
        PyEval_RestoreThread(main);
        Py_FinalizeEx();
    }
}

TEST_F(PythonInterpreter, RuntimeStartedByAnInterpreterIsIsolatedAndEndsWithIt) {
    // Flags and ownership can be checked only on a runtime that the interpreter starts itself.
    if (Py_IsInitialized())
        GTEST_SKIP() << "another user already started the runtime in this process";
    {
        TestInterpreter python;
        ASSERT_EQ(python.Exec(_T("import sys\n")), 1);
        EXPECT_TRUE(python.OwnsRuntime());
        EXPECT_EQ(
            python.Text(
                "str((sys.flags.isolated, sys.flags.utf8_mode, sys.flags.ignore_environment))"),
            "(1, 1, 1)");
        EXPECT_EQ(python.Text("sys.executable"), KORVANT_PYTHON_EXPECTED_PROGRAM);
    }
    EXPECT_FALSE(Py_IsInitialized());
    // A second runtime in the same process works as the first.
    TestInterpreter again;
    EXPECT_EQ(again.Exec(_T("import sys\n")), 1);
}

TEST_F(PythonInterpreter, ShutdownInterruptsTheThreadsTheCodeStarted) {
    korvant::FakeClock clock;
    korvant::ScopedClock useClock(clock);
    TestInterpreter python;
    ASSERT_EQ(python.Exec(_T("import _thread, time\n"
                             "def work():\n"
                             "    while True:\n"
                             "        time.sleep(0.005)\n"
                             "_thread.start_new_thread(work, ())\n")),
              1);
    python.Shutdown();
    EXPECT_FALSE(python.IsInitialized());
    EXPECT_FALSE(python.IsAbandoned());
    // GetTickCount64 reads the fake clock. The worker does not catch the interrupt, so it ends
    // well before the wait would be given up.
    EXPECT_LT(::GetTickCount64(), 5000u);
}

// A thread the code started may wait on a window of the user-interface
// thread: while the shutdown waits for it, the window messages are
// dispatched, the thread ends and so does the shutdown.
TEST_F(PythonInterpreter, ShutdownDispatchesWindowMessagesWhileThreadsRemain) {
    korvant::FakeClock clock;
    korvant::ScopedClock useClock(clock);
    // The window answers the thread by creating the file it waits for.
    class AnsweringWindow : public CWnd {
    public:
        LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
            if (message != WM_USER + 1)
                return CWnd::WindowProc(message, wParam, lParam);
            // The file appears only when the message is handled, so it is the thread's proof that
            // messages were dispatched.
            std::ofstream(answer) << "answered";
            ++answered;
            return 0;
        }
        std::string answer;
        int answered = 0;
    } window;
    window.answer = File("answer");
    TestInterpreter python;
    // The thread's function takes what it needs as default arguments, bound when it is defined, so
    // it looks up no global of its own during the shutdown. It swallows the interrupt, which
    // leaves the answer file as its way out, with five seconds as a limit. The loop at the end
    // keeps Exec from returning before the thread has started.
    const std::string code = "import _thread, os, time\n"
                             "started = []\n"
                             "def waiter(started=started, exists=os.path.exists,\n"
                             "           sleep=time.sleep, clock=time.monotonic):\n"
                             "    started.append(1)\n"
                             "    end = clock() + 5\n"
                             "    while not exists(r'" +
                             window.answer +
                             "') and clock() < end:\n"
                             "        try:\n"
                             "            sleep(0.002)\n"
                             "        except KeyboardInterrupt:\n"
                             "            pass\n"
                             "_thread.start_new_thread(waiter, ())\n"
                             "while not started:\n"
                             "    time.sleep(0.001)\n";
    ASSERT_EQ(python.Exec(CString(code.c_str())), 1);
    // The message is queued, not sent: it waits until somebody dispatches it, and here that can
    // only be Shutdown.
    KorvantQueueMessage(window.m_hWnd, WM_USER + 1, 0, 0);
    python.Shutdown();
    EXPECT_EQ(window.answered, 1);
    EXPECT_FALSE(python.IsInitialized());
    EXPECT_FALSE(python.IsAbandoned());
    EXPECT_LT(::GetTickCount64(), ZuCBasePythonInterpreter::kShutdownWaitMilliseconds);
}
