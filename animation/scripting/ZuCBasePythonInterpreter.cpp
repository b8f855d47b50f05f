/*
 * Runs Python code inside the host process, in a sub-interpreter per interpreter object, and turns
 * exceptions into readable text. Initialize starts the runtime if needed and builds the
 * sub-interpreter with its namespace, a win32api module and the output type. Exec, Evaluate,
 * RunFile and RunResource run code between Enter and Leave, which take and give back the runtime's
 * lock; text that reaches Run while code is running waits in a queue for DrainQueue. Exceptions
 * pass through the error object to ShowError. Shutdown has to end the sub-interpreter before the
 * destructor may finalise the runtime.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "ZuCBasePythonInterpreter.h"

#include "mfc/docview.h"
#include "mfc/resources.h"
#include "win32/clock.h"
#include "win32/files.h"
#include "win32/messagebox.h"
#include "win32/modules.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <thread>

#ifndef KORVANT_PYTHON_PROGRAM
// A build may define another path; StartRuntime passes it as the program name, from which the
// runtime works out where its standard library is.
#define KORVANT_PYTHON_PROGRAM "/usr/bin/python3"
#endif

namespace {

std::string Utf8(const CString& text) {
    return std::string(CStringA(text).GetString());
}

// The text of str(object), or an empty string for null, for an object whose str() raises and for
// text that has no UTF-8 form. It leaves no exception pending, so error reporting can call it
// freely.
std::string TextOf(PyObject* object) {
    if (object == nullptr)
        return std::string();
    PyObject* text = PyObject_Str(object);
    if (text == nullptr) {
        PyErr_Clear();
        return std::string();
    }
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(text, &size);
    std::string out = utf8 ? std::string(utf8, static_cast<std::size_t>(size)) : std::string();
    if (utf8 == nullptr)
        PyErr_Clear();
    Py_DECREF(text);
    return out;
}

// An attribute of an object, or null (with no exception left pending).
PyObject* Attribute(PyObject* object, const char* name) {
    // The result is a new reference, which the caller has to release.
    PyObject* value = PyObject_GetAttrString(object, name);
    if (value == nullptr)
        PyErr_Clear();
    return value;
}

// ------------------------------------------------------------ BaseStdOut

struct BaseStdOutObject {
    // A plain back pointer, not a counted reference. ReleasePythonObject sets it to null, so the
    // functions below test it before use.
    PyObject_HEAD ZuCBasePythonStdout* owner;
};

void StdOutDealloc(PyObject* self) {
    // An instance of a heap type holds a reference to its type. The type is read before the memory
    // is freed and released after it, since tp_free still needs it.
    PyTypeObject* type = Py_TYPE(self);
    type->tp_free(self);
    Py_DECREF(type);
}

PyObject* StdOutName(PyObject* self) {
    // Serves as both repr and str. A script may keep the object after its owner has let go of it,
    // and then gets an empty name.
    auto* owner = reinterpret_cast<BaseStdOutObject*>(self)->owner;
    return PyUnicode_FromString(owner ? Utf8(owner->GetName()).c_str() : "");
}

PyObject* StdOutWrite(PyObject* self, PyObject* args) {
    const char* text = nullptr;
    // A failed parse has already set the Python exception, so returning null passes it on to the
    // script.
    if (!PyArg_ParseTuple(args, "s", &text))
        return nullptr;
    if (auto* owner = reinterpret_cast<BaseStdOutObject*>(self)->owner)
        owner->Write(CString(CStringA(text)));
    Py_RETURN_NONE;
}

PyObject* StdOutFlush(PyObject* self, PyObject*) {
    if (auto* owner = reinterpret_cast<BaseStdOutObject*>(self)->owner)
        owner->Flush();
    Py_RETURN_NONE;
}

PyMethodDef g_StdOutMethods[] = {
    {"write", StdOutWrite, METH_VARARGS, "Writes to the stdout stream"},
    {"flush", StdOutFlush, METH_NOARGS, "Flushes the stdout stream"},
    {nullptr, nullptr, 0, nullptr}};

// The type object lives in each sub-interpreter (a heap type), so that it
// goes with it: a static type object of CPython 3.11 leaves its dictionary
// behind at every finalisation of the runtime.
PyType_Slot g_StdOutSlots[] = {{Py_tp_dealloc, reinterpret_cast<void*>(StdOutDealloc)},
                               {Py_tp_repr, reinterpret_cast<void*>(StdOutName)},
                               {Py_tp_str, reinterpret_cast<void*>(StdOutName)},
                               {Py_tp_methods, g_StdOutMethods},
                               {0, nullptr}};
PyType_Spec g_StdOutSpec = {"BaseStdOut", sizeof(BaseStdOutObject), 0, Py_TPFLAGS_DEFAULT,
                            g_StdOutSlots};

// ------------------------------------------------------ module win32api

// The system's temporary folder for the conversion script, from the Win32
// stand-in (the script writes its log there when it has no output object).
PyObject* Win32GetTempPath(PyObject*, PyObject*) {
    char path[4096] = {};
    // The call returns the length without the terminator, or the size it needs when the buffer is
    // too small; hence a length at or above the buffer's size counts as failure as well.
    const DWORD length = GetTempPathA(sizeof path, path);
    if (length == 0 || length >= sizeof path)
        return PyErr_Format(PyExc_OSError, "GetTempPath failed");
    return PyUnicode_DecodeFSDefaultAndSize(path, static_cast<Py_ssize_t>(length));
}

PyMethodDef g_Win32ApiMethods[] = {
    {"GetTempPath", Win32GetTempPath, METH_NOARGS, "The folder for temporary files"},
    {nullptr, nullptr, 0, nullptr}};

// Puts the built-in "win32api" into the current interpreter's sys.modules.
bool InstallWin32Api() {
    // An entry in sys.modules is found before any search for a file, so "import win32api" in a
    // script gets this module. The sub-interpreter must be the current one, because the module
    // dictionary is the current interpreter's.
    PyObject* module = PyModule_New("win32api");
    if (module == nullptr)
        return false;
    bool ok = PyModule_AddFunctions(module, g_Win32ApiMethods) == 0 &&
              PyDict_SetItemString(PyImport_GetModuleDict(), "win32api", module) == 0;
    // The module dictionary holds its own reference by now; this gives up the one from
    // PyModule_New, on failure too.
    Py_DECREF(module);
    if (!ok)
        PyErr_Clear();
    return ok;
}

// Extension modules of the Debian build find the runtime's symbols only in
// the global scope; a component loaded with its own scope puts them there.
// The runtime also stays loaded when the component's library goes: the
// extension modules it loaded stay bound to it, and a runtime loaded afresh
// into the same process would meet them (and lose the old one's memory).
void MakeRuntimeGlobal() {
    // The address of a runtime function tells which library file the runtime was loaded from.
    // RTLD_NOLOAD opens nothing new but applies the added flags to the loaded library, and the
    // dlclose gives back only the extra handle.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&Py_InitializeFromConfig), &info) && info.dli_fname)
        if (void* handle =
                dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_GLOBAL | RTLD_NODELETE))
            dlclose(handle);
}

// Starts the runtime isolated from the user's environment variables and site folder. UTF-8 mode
// has to be set in the pre-initialisation, before the main configuration is filled. On success the
// calling thread holds the runtime's lock, which Initialize then releases.
bool StartRuntime() {
    MakeRuntimeGlobal();
    PyPreConfig preconfig;
    PyPreConfig_InitIsolatedConfig(&preconfig);
    preconfig.utf8_mode = 1;
    if (PyStatus_Exception(Py_PreInitialize(&preconfig)))
        return false;
    PyConfig config;
    PyConfig_InitIsolatedConfig(&config);
    // Signals stay with the host program; the runtime installs no handlers of its own.
    config.install_signal_handlers = 0;
    PyStatus status =
        PyConfig_SetBytesString(&config, &config.program_name, KORVANT_PYTHON_PROGRAM);
    if (!PyStatus_Exception(status))
        status = Py_InitializeFromConfig(&config);
    // The configuration owns memory whether or not the start succeeded, so it is cleared before
    // the status is examined.
    PyConfig_Clear(&config);
    return !PyStatus_Exception(status);
}

// The source line of a traceback entry; the file is looked for under its
// name, then beside every string entry of sys.path by its last component.
bool FindSourceLine(std::string& file, int line, std::string& text) {
    // On success file may have been replaced by the path that was actually opened, so the caller
    // prints the place where the source was found. The text comes back without its indentation.
    FILE* stream = std::fopen(file.c_str(), "r");
    if (stream == nullptr) {
        std::string tail = file;
        // Both separators end a folder name here: "C:\lib\a.py" and "/lib/a.py" are each looked
        // for as "a.py".
        const std::size_t cut = tail.find_last_of("/\\");
        if (cut != std::string::npos)
            tail = tail.substr(cut + 1);
        PyObject* path = PySys_GetObject("path"); // borrowed
        if (path && PyList_Check(path)) {
            for (Py_ssize_t i = 0; i < PyList_Size(path) && !stream; ++i) {
                PyObject* entry = PyList_GetItem(path, i);
                if (!PyUnicode_Check(entry))
                    continue;
                const char* folder = PyUnicode_AsUTF8(entry);
                if (folder == nullptr) {
                    PyErr_Clear();
                    continue;
                }
                std::string candidate = folder;
                if (!candidate.empty() && candidate.back() != '/')
                    candidate += '/';
                candidate += tail;
                stream = std::fopen(candidate.c_str(), "r");
                if (stream)
                    file = candidate;
            }
        }
    }
    if (stream == nullptr)
        return false;
    std::string current;
    int number = 1;
    bool found = false;
    for (int c; (c = std::fgetc(stream)) != EOF;) {
        if (c != '\n') {
            current.push_back(static_cast<char>(c));
            continue;
        }
        if (number == line) {
            found = true;
            break;
        }
        ++number;
        current.clear();
    }
    // A last line without a newline ends the loop before it is compared, so it is checked here; an
    // empty rest after the final newline is not a line.
    if (!found && number == line && !current.empty())
        found = true;
    std::fclose(stream);
    if (!found)
        return false;
    if (!current.empty() && current.back() == '\r')
        current.pop_back();
    const std::size_t start = current.find_first_not_of(" \t\f");
    text = start == std::string::npos ? std::string() : current.substr(start);
    return true;
}

// Follows tb_next from the outermost call to the innermost, which is therefore printed last, as
// the heading says. A null or None traceback gives the heading alone. The walk ends at the first
// level whose attributes cannot be read.
std::string TracebackText(PyObject* traceback) {
    std::string out = "Traceback innermost last:\n";
    PyObject* level = traceback;
    // The loop releases each level as it moves on, so the borrowed first one needs a reference of
    // its own.
    Py_XINCREF(level);
    while (level && level != Py_None) {
        PyObject* frame = Attribute(level, "tb_frame");
        PyObject* lineno = Attribute(level, "tb_lineno");
        PyObject* code = frame ? Attribute(frame, "f_code") : nullptr;
        PyObject* filename = code ? Attribute(code, "co_filename") : nullptr;
        PyObject* name = code ? Attribute(code, "co_name") : nullptr;
        const bool readable = frame && lineno && code && filename && name;
        if (readable) {
            std::string file = TextOf(filename);
            const std::string function = TextOf(name);
            const long line = PyLong_AsLong(lineno);
            if (PyErr_Occurred())
                PyErr_Clear();
            if (!file.empty() && !function.empty()) {
                std::string source;
                // Code compiled from a string carries a name such as "<string>", which is no file;
                // the source line is then left out.
                const bool haveSource = file.find('<') == std::string::npos &&
                                        FindSourceLine(file, static_cast<int>(line), source);
                char entry[1200];
                // The precisions keep the entry within its buffer: 900 for the file and 200 for
                // the function leave 100 bytes for the fixed words and the line number.
                std::snprintf(entry, sizeof entry, "  File \"%.900s\", line %d, in %.200s\n",
                              file.c_str(), static_cast<int>(line), function.c_str());
                out += entry;
                if (haveSource)
                    out += "    " + source + "\n";
            }
        }
        Py_XDECREF(frame);
        Py_XDECREF(lineno);
        Py_XDECREF(code);
        Py_XDECREF(filename);
        Py_XDECREF(name);
        PyObject* next = readable ? Attribute(level, "tb_next") : nullptr;
        Py_DECREF(level);
        level = next;
    }
    Py_XDECREF(level);
    return out;
}

// A syntax error's text: message, file line, trimmed source line and the
// marker under the offending column.
std::string SyntaxErrorText(PyObject* value) {
    PyObject* msg = Attribute(value, "msg");
    PyObject* filename = Attribute(value, "filename");
    PyObject* lineno = Attribute(value, "lineno");
    PyObject* offset = Attribute(value, "offset");
    PyObject* text = Attribute(value, "text");
    std::string out = TextOf(msg);
    // Without a line number there is no place to show, and the message alone is returned.
    if (lineno && lineno != Py_None) {
        const std::string file = (filename && filename != Py_None) ? TextOf(filename) : "?";
        const long line = PyLong_AsLong(lineno);
        if (PyErr_Occurred())
            PyErr_Clear();
        char entry[1200];
        std::snprintf(entry, sizeof entry, "  File \"%.900s\", line %ld\n", file.c_str(), line);
        out += entry;
        const std::string source = (text && text != Py_None) ? TextOf(text) : std::string();
        static const char* const kWhite = " \t\n\r\v\f";
        const std::size_t first = source.find_first_not_of(kWhite);
        const std::size_t last = source.find_last_not_of(kWhite);
        const std::string trimmed =
            first == std::string::npos ? std::string() : source.substr(first, last - first + 1);
        const long leading = first == std::string::npos ? static_cast<long>(source.size())
                                                        : static_cast<long>(first);
        out += trimmed + "\n";
        long column = 0;
        if (offset && offset != Py_None) {
            column = PyLong_AsLong(offset);
            if (PyErr_Occurred()) {
                PyErr_Clear();
                column = 0;
            }
        }
        // The offset counts from 1 and includes the indentation that trimming removed. For "    x
        // = = 1" with offset 9 the width is 9 - 1 - 4 = 4, which puts the marker under the second
        // "=" of "x = = 1". A width of zero or less puts it at the start of the line.
        const long width = column - 1 - leading;
        for (long i = 0; i < width; ++i) {
            const char c = static_cast<std::size_t>(i) < trimmed.size()
                               ? trimmed[static_cast<std::size_t>(i)]
                               : ' ';
            // White space is copied as it is, so a tab in the source moves the marker by the same
            // distance. strchr also finds the terminator, hence the separate test for a zero
            // character.
            out += std::strchr(" \t\n\r\v\f", c) && c != '\0' ? c : ' ';
        }
        out += "^\n";
    }
    Py_XDECREF(msg);
    Py_XDECREF(filename);
    Py_XDECREF(lineno);
    Py_XDECREF(offset);
    Py_XDECREF(text);
    return out;
}

} // namespace

// ------------------------------------------------------------ error object

BOOL ZuCBasePythonErrorObject::SetFromException(PyObject* pType, PyObject* pValue,
                                                PyObject* pTraceback) {
    // Without an exception type nothing is formatted and the text of the previous error stays.
    // Otherwise the text is the traceback, the type's name and the value, in that order. The three
    // references remain the caller's.
    if (pType == nullptr)
        return FALSE;
    const std::string traceback = TracebackText(pTraceback);
    std::string name;
    if (PyObject* attr = Attribute(pType, "__name__")) {
        name = TextOf(attr);
        Py_DECREF(attr);
    } else {
        name = TextOf(pType);
    }
    std::string value;
    if (pValue && pValue != Py_None) {
        if (PyTuple_Check(pValue) && PyTuple_Size(pValue) == 2 &&
            PyTuple_Check(PyTuple_GetItem(pValue, 1))) {
            // The old tuple form (message, (file, line, offset, text)).
            PyObject* where = PyTuple_GetItem(pValue, 1);
            // A SyntaxError is built from the two tuple items so that the same formatting serves
            // both forms. If that fails, the tuple's own text is used.
            PyObject* fake = PyObject_CallFunctionObjArgs(
                PyExc_SyntaxError, PyTuple_GetItem(pValue, 0), where, nullptr);
            value = fake ? SyntaxErrorText(fake) : TextOf(pValue);
            if (!fake)
                PyErr_Clear();
            Py_XDECREF(fake);
        } else if (PyObject_IsInstance(pValue, PyExc_SyntaxError) == 1) {
            value = SyntaxErrorText(pValue);
        } else {
            value = TextOf(pValue);
        }
    }
    if (PyErr_Occurred())
        PyErr_Clear();
    m_strText = CString(CStringA((traceback + name + " :" + value).c_str()));
    return TRUE;
}

// ------------------------------------------------------------ output object

ZuCBasePythonStdout::~ZuCBasePythonStdout() {
    // The Python object may be released only with the interpreter entered, and only while it is
    // initialised; Shutdown has released it otherwise. Clearing m_pOutput keeps the interpreter
    // from using this object after it is gone.
    if (m_pInterpreter) {
        if (m_pPythonObject && m_pInterpreter->m_bInitialized) {
            m_pInterpreter->Enter();
            ReleasePythonObject();
            m_pInterpreter->Leave();
        }
        if (m_pInterpreter->m_pOutput == this)
            m_pInterpreter->m_pOutput = nullptr;
    }
}

// Needs the interpreter entered. An earlier Python object is released first, so at most one of
// them points back here. The returned pointer is the one kept in m_pPythonObject, not an extra
// reference for the caller.
PyObject* ZuCBasePythonStdout::CreatePythonObject() {
    if (m_pInterpreter == nullptr || m_pInterpreter->m_pStdOutType == nullptr)
        return nullptr;
    ReleasePythonObject();
    auto* object = PyObject_New(BaseStdOutObject,
                                reinterpret_cast<PyTypeObject*>(m_pInterpreter->m_pStdOutType));
    if (object == nullptr)
        return nullptr;
    object->owner = this;
    m_pPythonObject = reinterpret_cast<PyObject*>(object);
    return m_pPythonObject;
}

void ZuCBasePythonStdout::ReleasePythonObject() {
    if (m_pPythonObject == nullptr)
        return;
    // Scripts and the namespace may still hold the object, so it is cut off from its owner before
    // the reference is dropped. Later writes through it then do nothing instead of reaching a
    // destroyed owner.
    reinterpret_cast<BaseStdOutObject*>(m_pPythonObject)->owner = nullptr;
    Py_DECREF(m_pPythonObject);
    m_pPythonObject = nullptr;
}

void ZuCBasePythonStdout::Write(const CString&) {}

void ZuCBasePythonStdout::Flush() {}

// ------------------------------------------------------------- interpreter

ZuCBasePythonInterpreter::ZuCBasePythonInterpreter(const CString& strNamespaceName,
                                                   const CString& strNamespaceDoc)
    : m_Pending(10), m_strNamespaceName(strNamespaceName), m_strNamespaceDoc(strNamespaceDoc) {}

ZuCBasePythonInterpreter::~ZuCBasePythonInterpreter() {
    // Shutdown comes first, because the sub-interpreter must be gone before the runtime is
    // finalised. Only the object that started the runtime ends it, and it takes back the main
    // thread state that Initialize saved. With an abandoned interpreter the runtime is left
    // running.
    Shutdown();
    if (m_pOutput && m_pOutput->m_pInterpreter == this)
        m_pOutput->m_pInterpreter = nullptr;
    if (m_bOwnsRuntime && !m_bAbandoned && m_pMainThreadState) {
        PyEval_RestoreThread(m_pMainThreadState);
        Py_FinalizeEx();
        m_pMainThreadState = nullptr;
        m_bOwnsRuntime = FALSE;
    }
}

BOOL ZuCBasePythonInterpreter::Initialize() {
    // A thread state without the initialised flag means that a set-up failed or that Shutdown is
    // under way; neither is started over here.
    if (m_bInitialized || m_bAbandoned || m_pThreadState)
        return m_bInitialized;
    if (!Py_IsInitialized()) {
        if (!StartRuntime())
            return FALSE;
        // Starting the runtime leaves its lock with this thread. It is released at once, so that
        // PyGILState_Ensure below works the same whether this object or someone else started the
        // runtime.
        m_pMainThreadState = PyEval_SaveThread();
        m_bOwnsRuntime = TRUE;
    }
    // In the main interpreter's context, on this thread's own thread state.
    PyGILState_STATE gil = PyGILState_Ensure();
    PyThreadState* outer = PyThreadState_Get();
    PyThreadState* sub = Py_NewInterpreter();
    if (sub == nullptr) {
        // A failed Py_NewInterpreter leaves no thread state current, so the outer one must be put
        // back before the lock can be released.
        PyThreadState_Swap(outer);
        PyGILState_Release(gil);
        return FALSE;
    }
    m_pThreadState = sub;
    // This dictionary serves as both globals and locals for the code that is run, so names defined
    // by one call are there for the next.
    m_pNamespace = PyDict_New();
    bool ok = m_pNamespace != nullptr;
    if (ok) {
        PyObject* name = PyUnicode_FromString(Utf8(m_strNamespaceName).c_str());
        PyObject* doc = PyUnicode_FromString(Utf8(m_strNamespaceDoc).c_str());
        ok = PyDict_SetItemString(m_pNamespace, "__builtins__", PyEval_GetBuiltins()) == 0 &&
             name && PyDict_SetItemString(m_pNamespace, "__name__", name) == 0 && doc &&
             PyDict_SetItemString(m_pNamespace, "__doc__", doc) == 0;
        Py_XDECREF(name);
        Py_XDECREF(doc);
    }
    ok = ok && InstallWin32Api();
    if (ok) {
        m_pStdOutType = PyType_FromSpec(&g_StdOutSpec);
        ok = m_pStdOutType != nullptr;
    }
    // An exception belongs to the thread state it was raised on, so it is cleared before the swap
    // back to the outer one.
    if (PyErr_Occurred())
        PyErr_Clear();
    m_bInitialized = ok ? TRUE : FALSE;
    PyThreadState_Swap(outer);
    PyGILState_Release(gil);
    return m_bInitialized;
}

void ZuCBasePythonInterpreter::Enter() {
    // Calls nest: only the first Enter takes the lock or swaps the thread state, and only the
    // matching last Leave undoes it.
    if (m_nEntered++ > 0)
        return;
    // A caller that runs Python on this thread already holds the lock: swap
    // in, and back out to its thread state afterwards.
    // The current thread state is the process's, not this thread's: it
    // counts only when it belongs to this thread.
    m_pPrevious = _PyThreadState_UncheckedGet();
    if (m_pPrevious && m_pPrevious->thread_id != PyThread_get_thread_ident())
        m_pPrevious = nullptr;
    if (m_pPrevious)
        PyThreadState_Swap(m_pThreadState);
    else
        PyEval_RestoreThread(m_pThreadState);
}

void ZuCBasePythonInterpreter::Leave() {
    if (--m_nEntered > 0)
        return;
    // Undoes what the matching Enter did. A caller that already held the lock gets its own thread
    // state back and keeps the lock; otherwise the lock is released.
    if (m_pPrevious) {
        PyThreadState_Swap(m_pPrevious);
        m_pPrevious = nullptr;
        return;
    }
    PyEval_SaveThread();
}

// Makes pObject the interpreter's output and puts it into the namespace under its own name,
// starting the interpreter if needed. Null only drops the current output. The interpreter does not
// own the object; the destructors on both sides clear the pointers between them.
BOOL ZuCBasePythonInterpreter::AddObject(ZuCBasePythonStdout* pObject) {
    if (!Initialize())
        return FALSE;
    m_pOutput = pObject;
    if (pObject == nullptr)
        return TRUE;
    pObject->m_pInterpreter = this;
    Enter();
    if (PyObject* object = pObject->CreatePythonObject())
        if (PyDict_SetItemString(m_pNamespace, Utf8(pObject->GetName()).c_str(), object) != 0)
            PyErr_Clear();
    Leave();
    return TRUE;
}

void ZuCBasePythonInterpreter::ShowError() {
    MessageBoxA(nullptr, CStringA(m_Error.GetText()), "", MB_OK);
}

void ZuCBasePythonInterpreter::FlushInterrupts() {
    // An interrupt sent to a thread is raised only when that thread next runs Python code. Running
    // a harmless statement makes a late one surface here, outside the caller's code, where it can
    // be dropped.
    PyObject* result = PyRun_String("pass\n", Py_file_input, m_pNamespace, m_pNamespace);
    if (result) {
        Py_DECREF(result);
        return;
    }
    // Only an interrupt can be pending here; it is no failure of the code.
    PyErr_Clear();
}

// Returns 1 when the code ran, 0 when it raised and -1 when other code was running, in which case
// the text is queued if bQueue is set. An interrupt counts as 1 but gives no result, so a caller
// should set *ppResult to null beforehand.
int ZuCBasePythonInterpreter::Run(const CString& strCode, int nStart, PyObject** ppResult,
                                  bool bQueue) {
    if (m_nBusy.load() == 1) {
        if (bQueue) {
            std::lock_guard<std::mutex> hold(m_QueueLock);
            m_Pending.AddTail(strCode);
        }
        return -1;
    }
    ++m_nBusy;
    Enter();
    FlushInterrupts();
    const std::string code = Utf8(strCode);
    PyObject* result = PyRun_String(code.c_str(), nStart, m_pNamespace, m_pNamespace);
    int nResult = 1;
    if (result == nullptr && PyErr_Occurred()) {
        if (PyErr_ExceptionMatches(PyExc_KeyboardInterrupt)) {
            PyErr_Clear();
        } else {
            PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
            PyErr_Fetch(&type, &value, &traceback);
            // The raised value may still be bare arguments; normalising makes it an instance, so
            // that a SyntaxError is recognised when the text is built. The fetch has taken over
            // the three references, which are released below.
            PyErr_NormalizeException(&type, &value, &traceback);
            if (traceback && value)
                PyException_SetTraceback(value, traceback);
            m_Error.SetFromException(type, value, traceback);
            Py_XDECREF(type);
            Py_XDECREF(value);
            Py_XDECREF(traceback);
            ShowError();
            PyErr_Clear();
            nResult = 0;
        }
    }
    FlushInterrupts();
    // The caller receives the reference and gives it back through ReleaseResult. Without a
    // receiver it is dropped here, while the interpreter is still entered.
    if (result && ppResult && nResult == 1)
        *ppResult = result;
    else
        Py_XDECREF(result);
    Leave();
    --m_nBusy;
    // Must come after the busy count has gone down, or the queued text would find the interpreter
    // busy and be queued again.
    DrainQueue();
    return nResult;
}

void ZuCBasePythonInterpreter::DrainQueue() {
    // Exec below ends in Run, which calls this method again. The counter turns that inner call
    // into a no-op, so the queue is worked off by one loop instead of by recursion.
    if (m_nDrain.load() != 0)
        return;
    ++m_nDrain;
    // At most ten texts are run per call, so code that keeps queueing more cannot hold the caller
    // here; the rest wait for the next run.
    for (int i = 0; i < 10; ++i) {
        CString text;
        {
            // The lock covers the removal alone. Exec may need the same lock to queue its text,
            // and the mutex cannot be taken twice by one thread.
            std::lock_guard<std::mutex> hold(m_QueueLock);
            if (m_Pending.IsEmpty())
                break;
            text = m_Pending.RemoveHead();
        }
        Exec(text);
    }
    --m_nDrain;
}

int ZuCBasePythonInterpreter::GetPendingCount() {
    std::lock_guard<std::mutex> hold(m_QueueLock);
    return static_cast<int>(m_Pending.GetCount());
}

// Evaluates one expression, as opposed to the statements of Exec. If other code is running the
// answer is -1 and the expression is queued; DrainQueue later runs it through Exec, without
// handing its value to anyone.
int ZuCBasePythonInterpreter::Evaluate(const CString& strExpression, PyObject** ppResult) {
    Initialize();
    if (strExpression.IsEmpty() || !m_bInitialized)
        return -1;
    return Run(strExpression, Py_eval_input, ppResult, true);
}

int ZuCBasePythonInterpreter::Exec(const CString& strStatements) {
    Initialize();
    // Nothing to run counts as success, even when the interpreter could not be started.
    if (strStatements.IsEmpty())
        return 1;
    if (!m_bInitialized)
        return -1;
    return Run(strStatements, Py_file_input, nullptr, true);
}

int ZuCBasePythonInterpreter::ExecText(const CString& strText) {
    // Here an empty text gives 0, unlike in Exec, where it gives 1.
    if (strText.IsEmpty())
        return 0;
    CString text(strText);
    text.Replace(_T("\r\n"), _T("\n"));
    return Exec(text);
}

int ZuCBasePythonInterpreter::RunFile(const CString& strPath) {
    Initialize();
    if (strPath.IsEmpty())
        return 1;
    // A file is not queued while other code runs; the caller gets -1 and has to try again itself.
    // A file that cannot be opened gives 0, the same as one that raised.
    if (!m_bInitialized || m_nBusy.load() == 1)
        return -1;
    const std::string path = Utf8(strPath);
    FILE* stream = std::fopen(path.c_str(), "r");
    if (stream == nullptr)
        return 0;
    std::string code;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, stream)) > 0;)
        code.append(buffer, n);
    std::fclose(stream);
    // Compiled under its own path, so tracebacks name the file.
    ++m_nBusy;
    Enter();
    FlushInterrupts();
    int nResult = 1;
    PyObject* compiled = Py_CompileString(code.c_str(), path.c_str(), Py_file_input);
    // Compiling and running are separate steps, but a syntax error and a runtime error both leave
    // a null result with an exception pending and are reported the same way below.
    PyObject* result = compiled ? PyEval_EvalCode(compiled, m_pNamespace, m_pNamespace) : nullptr;
    Py_XDECREF(compiled);
    if (result == nullptr && PyErr_Occurred()) {
        if (PyErr_ExceptionMatches(PyExc_KeyboardInterrupt)) {
            PyErr_Clear();
        } else {
            PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
            PyErr_Fetch(&type, &value, &traceback);
            PyErr_NormalizeException(&type, &value, &traceback);
            m_Error.SetFromException(type, value, traceback);
            Py_XDECREF(type);
            Py_XDECREF(value);
            Py_XDECREF(traceback);
            ShowError();
            PyErr_Clear();
            nResult = 0;
        }
    }
    Py_XDECREF(result);
    FlushInterrupts();
    Leave();
    --m_nBusy;
    DrainQueue();
    return nResult;
}

BOOL ZuCBasePythonInterpreter::RunResource(WORD wID, LPCSTR lpszType) {
    const KorvantResource* resource =
        KorvantFindResourceIn(KorvantThisModule(), KORVANT_RT_CUSTOM, wID, lpszType);
    if (resource == nullptr || resource->data == nullptr)
        return FALSE;
    // The resource comes with a size, so the text is copied by length and does not rely on a
    // terminator in the data.
    const std::string text(static_cast<const char*>(resource->data), resource->size);
    CString script(CStringA(text.c_str()));
    script.Replace(_T("\r\n"), _T("\n"));
    return Exec(script) != 0;
}

// Prepares text for a double-quoted Python literal: a"b\c becomes a\"b\\c. Each character is
// handled once, so the added backslashes are not escaped again. Single quotes stay as they are, so
// the result does not suit a single-quoted literal.
CString ZuCBasePythonInterpreter::EscapeForLiteral(const CString& strText) {
    CString out;
    for (int i = 0; i < strText.GetLength(); ++i) {
        const TCHAR c = strText[i];
        if (c == _T('\n'))
            out += _T("\\n");
        else if (c == _T('"'))
            out += _T("\\\"");
        else if (c == _T('\\'))
            out += _T("\\\\");
        else
            out += c;
    }
    return out;
}

BOOL ZuCBasePythonInterpreter::ReadIntegerResult(PyObject* pResult, long& lValue) {
    if (pResult == nullptr || !m_pThreadState)
        return FALSE;
    Enter();
    BOOL ok = FALSE;
    // Python's True and False pass this test too and read as 1 and 0. A number too large for a
    // long gives FALSE and leaves -1 in lValue. The result stays the caller's to release.
    if (PyLong_Check(pResult)) {
        lValue = PyLong_AsLong(pResult);
        ok = PyErr_Occurred() ? FALSE : TRUE;
        PyErr_Clear();
    }
    Leave();
    return ok;
}

void ZuCBasePythonInterpreter::ReleaseResult(PyObject* pResult) {
    // A result belongs to its sub-interpreter, so it has to be given back before Shutdown; once
    // the thread state is gone this does nothing.
    if (pResult == nullptr || !m_pThreadState)
        return;
    Enter();
    Py_DECREF(pResult);
    Leave();
}

// Needs the interpreter entered, since threads add and remove their states under the runtime's
// lock. The interpreter's own state is left out, so 0 means that no thread started by the code
// remains.
int ZuCBasePythonInterpreter::CountOtherThreads() {
    int count = 0;
    PyInterpreterState* interp = PyThreadState_GetInterpreter(m_pThreadState);
    for (PyThreadState* t = PyInterpreterState_ThreadHead(interp); t; t = PyThreadState_Next(t))
        if (t != m_pThreadState)
            ++count;
    return count;
}

void ZuCBasePythonInterpreter::Shutdown() {
    if (!m_bInitialized)
        return;
    // Cleared first: emptying the namespace can run finalisers, and code they try to execute is
    // refused, because Initialize does not start over while the thread state exists.
    m_bInitialized = FALSE;
    Enter();
    // Functions defined by the code refer to this dictionary as their globals. Emptying it breaks
    // those cycles, which dropping the reference alone would not.
    PyDict_Clear(m_pNamespace);
    Py_CLEAR(m_pNamespace);
    if (m_pOutput)
        m_pOutput->ReleasePythonObject();
    Py_CLEAR(m_pStdOutType);
    if (CountOtherThreads() > 0) {
        // Threads the code started: interrupt them and wait, the lock
        // released, pumping the window messages, since such a thread may
        // wait on a window of the user-interface thread. The wait ends after
        // at most five seconds on the replaceable clock.
        PyInterpreterState* interp = PyThreadState_GetInterpreter(m_pThreadState);
        for (PyThreadState* t = PyInterpreterState_ThreadHead(interp); t; t = PyThreadState_Next(t))
            if (t != m_pThreadState)
                PyThreadState_SetAsyncExc(t->thread_id, PyExc_KeyboardInterrupt);
        const ULONGLONG start = GetTickCount64();
        int remaining = 1;
        while (remaining > 0 && GetTickCount64() - start < kShutdownWaitMilliseconds) {
            // The lock is released for the whole wait and taken back only to count, since the
            // other threads cannot run their way to the end without it.
            Leave();
            MSG msg;
            if (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessage(&msg);
            } else {
                // Real time for the threads to run, fake time for the limit.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                Sleep(10);
            }
            Enter();
            remaining = CountOtherThreads();
        }
        if (remaining > 0) {
            // Ending the sub-interpreter now would end the process: leave it
            // running, and the runtime with it.
            std::fprintf(stderr,
                         "Python interpreter \"%s\": %d thread(s) did not end within %lu ms; "
                         "the interpreter is left running\n",
                         Utf8(m_strNamespaceName).c_str(), remaining, kShutdownWaitMilliseconds);
            // From here on Initialize refuses to start again and the destructor does not finalise
            // the runtime. The thread state is kept, as the remaining threads still use its
            // interpreter.
            m_bAbandoned = TRUE;
            Leave();
            return;
        }
    }
    Leave();
    PyGILState_STATE gil = PyGILState_Ensure();
    PyThreadState* outer = PyThreadState_Get();
    // Py_EndInterpreter demands that the state it ends is the current one, and it leaves none
    // current. Hence the swap in before it, and the swap back to the outer state before the lock
    // is released.
    PyThreadState_Swap(m_pThreadState);
    Py_EndInterpreter(m_pThreadState);
    // With the pointer cleared, a later Initialize can build a new sub-interpreter on the same
    // runtime.
    m_pThreadState = nullptr;
    PyThreadState_Swap(outer);
    PyGILState_Release(gil);
}
