// The embedded Python interpreter of the component.
//
// Each user gets a sub-interpreter of Debian's CPython 3 of its own, with a
// private namespace dictionary that is the globals and locals of every run.
// A run switches the sub-interpreter's thread state in (taking the global
// interpreter lock) and out again (releasing it), so no lock is held between
// runs and other Python users of the process are not disturbed. Code that
// arrives while a run is in progress is queued and run after it; a Python
// exception becomes a readable error text that ShowError shows. A native
// object can stand in for an output stream inside the namespace
// (ZuCBasePythonStdout, Python type "BaseStdOut").
//
// A runtime that an interpreter starts is preinitialised isolated (no
// environment variables, no user site folder), in UTF-8 mode, without signal
// handlers, with the Debian interpreter it was built against as its program
// name; it is finalised by that interpreter's destructor. A runtime that was
// already running stays running.
#pragma once

#include "mfc/afx.h"
#include "mfc/mfccoll.h"

#include <atomic>
#include <mutex>

typedef struct _object PyObject;
typedef struct _ts PyThreadState;

class ZuCBasePythonInterpreter;

// The text of the last failed run.
class ZuCBasePythonErrorObject {
public:
    virtual ~ZuCBasePythonErrorObject() = default;
    // FALSE when the type is null; else the text becomes the traceback, the
    // exception's name, " :" and the value text. Called with the lock held.
    BOOL SetFromException(PyObject* pType, PyObject* pValue, PyObject* pTraceback);
    CString GetText() const { return m_strText; }

private:
    CString m_strText;
};

// A native output stream inside a namespace.
class ZuCBasePythonStdout {
public:
    explicit ZuCBasePythonStdout(const CString& strName) : m_strName(strName) {}
    virtual ~ZuCBasePythonStdout();
    ZuCBasePythonStdout(const ZuCBasePythonStdout&) = delete;
    ZuCBasePythonStdout& operator=(const ZuCBasePythonStdout&) = delete;

    // A new "BaseStdOut" instance owned by this object (which keeps one
    // reference); called with the lock held.
    virtual PyObject* CreatePythonObject();
    virtual void Write(const CString& strText);
    virtual void Flush();
    CString GetName() const { return m_strName; }

private:
    friend class ZuCBasePythonInterpreter;
    // Lets go of the Python object with the lock held: the instance keeps
    // living in the namespace without an owner.
    void ReleasePythonObject();

    PyObject* m_pPythonObject = nullptr;
    CString m_strName;
    ZuCBasePythonInterpreter* m_pInterpreter = nullptr;
};

class ZuCBasePythonInterpreter {
public:
    ZuCBasePythonInterpreter(const CString& strNamespaceName, const CString& strNamespaceDoc);
    virtual ~ZuCBasePythonInterpreter();
    ZuCBasePythonInterpreter(const ZuCBasePythonInterpreter&) = delete;
    ZuCBasePythonInterpreter& operator=(const ZuCBasePythonInterpreter&) = delete;

    BOOL Initialize();
    virtual BOOL AddObject(ZuCBasePythonStdout* pObject);
    virtual void ShowError();

    // 1 success, 0 Python error (shown), -1 not initialised, empty text or
    // queued because a run is in progress. On success the result object goes
    // to *ppResult (release it with ReleaseResult) or is released.
    int Evaluate(const CString& strExpression, PyObject** ppResult = nullptr);
    int Exec(const CString& strStatements);
    int ExecText(const CString& strText);
    int RunFile(const CString& strPath);
    BOOL RunResource(WORD wID, LPCSTR lpszType);
    static CString EscapeForLiteral(const CString& strText);
    void Shutdown();

    // Result objects of Evaluate, read and released with the sub-interpreter
    // current. ReadIntegerResult is FALSE for an object that is no integer.
    BOOL ReadIntegerResult(PyObject* pResult, long& lValue);
    void ReleaseResult(PyObject* pResult);

    BOOL IsInitialized() const { return m_bInitialized; }
    BOOL OwnsRuntime() const { return m_bOwnsRuntime; }
    // Shutdown found threads that did not end: the sub-interpreter was left
    // running and the runtime will not be finalised.
    BOOL IsAbandoned() const { return m_bAbandoned; }
    const ZuCBasePythonErrorObject& GetErrorObject() const { return m_Error; }
    int GetPendingCount();
    // Longest wait of Shutdown for the threads the code started.
    static constexpr unsigned long kShutdownWaitMilliseconds = 5000;

protected:
    PyThreadState* GetThreadState() const { return m_pThreadState; }
    // Makes the sub-interpreter current with the lock held, and back.
    void Enter();
    void Leave();

private:
    friend class ZuCBasePythonStdout;
    int Run(const CString& strCode, int nStart, PyObject** ppResult, bool bQueue);
    void FlushInterrupts();
    void DrainQueue();
    // The other thread states of the sub-interpreter (lock held).
    int CountOtherThreads();

    PyObject* m_pNamespace = nullptr;
    PyObject* m_pStdOutType = nullptr; // "BaseStdOut" of this sub-interpreter
    ZuCBasePythonErrorObject m_Error;
    PyThreadState* m_pThreadState = nullptr;
    std::atomic<int> m_nBusy{0};
    std::atomic<int> m_nDrain{0};
    CStringList m_Pending;
    BYTE m_bInitialized = FALSE;
    BYTE m_bOwnsRuntime = FALSE;
    BYTE m_bAbandoned = FALSE;
    ZuCBasePythonStdout* m_pOutput = nullptr;
    PyThreadState* m_pMainThreadState = nullptr;
    PyThreadState* m_pPrevious = nullptr; // current before Enter, when it held the lock
    int m_nEntered = 0;
    std::mutex m_QueueLock;
    CString m_strNamespaceName;
    CString m_strNamespaceDoc;
};
