/*
 * Keeps a COM initialisation count per thread and one process-wide table of registered class
 * objects and loaded server libraries. A class request passes through CoGetClassObject, which
 * tries the registered objects, then the built-in category manager, then FromServer, which reads
 * the registry and calls the library's entry point. CoCreateInstance builds on that by asking for
 * a class factory and using it once. The mutex in Runtime guards both tables, while the
 * initialisation state needs no lock because it is thread-local. A thread has to initialise before
 * it can request or register a class; revoking and the ProgID lookups do not check this.
 */
#include "com/runtime.h"

#include "com/categories.h"
#include "win32/environment.h"
#include "win32/modules.h"
#include "win32/registry.h"
#include "win32/textconv.h"

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

thread_local int initialisations = 0;
// Meaningful only while initialisations is above zero; the thread's next first call overwrites it.
thread_local DWORD threadingModel = COINIT_APARTMENTTHREADED;

struct RegisteredClass {
    CLSID clsid;
    // Holds one reference, taken in CoRegisterClassObject and given up in CoRevokeClassObject.
    IUnknown* object;
    DWORD cookie;
};

struct Runtime {
    std::mutex mutex;
    std::vector<RegisteredClass> classes;
    // Starts at 1, so a cookie variable still at zero does not match the first registration.
    DWORD nextCookie = 1;
    std::map<std::wstring, HMODULE> servers; // by the path text of InprocServer32
};

// Built on first use, which C++ makes thread-safe, so calls made during static initialisation
// elsewhere also find it ready.
Runtime& TheRuntime() {
    static Runtime runtime;
    return runtime;
}

// The default value of a key below HKEY_CLASSES_ROOT; nullopt when the key is
// missing, an empty text when it has no default value.
std::optional<std::wstring> ClassesRootDefault(const std::wstring& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return std::nullopt;
    DWORD type = 0;
    DWORD size = 0;
    std::wstring value;
    // The first query only asks for type and size. Another type, or data shorter than one
    // character, leaves the value empty, which callers must tell apart from a missing key.
    if (RegQueryValueExW(key, nullptr, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ) && size >= sizeof(wchar_t)) {
        // Registry text may be stored without its terminator, so one zero element more than the
        // data is reserved. Data of 3 characters gets a buffer of 4, and reading it as a C string
        // stays inside the buffer.
        std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1, L'\0');
        if (RegQueryValueExW(key, nullptr, nullptr, nullptr,
                             reinterpret_cast<LPBYTE>(buffer.data()), &size) == ERROR_SUCCESS)
            value = buffer.data();
        if (type == REG_EXPAND_SZ) {
            // Called without a buffer, this returns the length needed including the terminator;
            // the second call then does the expansion.
            const DWORD needed = ExpandEnvironmentStringsW(value.c_str(), nullptr, 0);
            std::vector<wchar_t> expanded(needed + 1, L'\0');
            ExpandEnvironmentStringsW(value.c_str(), expanded.data(), needed);
            value = expanded.data();
        }
    }
    RegCloseKey(key);
    return value;
}

std::wstring ClassKey(REFCLSID clsid) {
    return L"CLSID\\" + korvant::ToWide(korvant::GuidToString(clsid));
}

// A missing key means the class is not registered, whereas a key with an empty default value means
// it is registered but names no library. The two give different errors.
HRESULT FromServer(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
    const auto path = ClassesRootDefault(ClassKey(rclsid) + L"\\InprocServer32");
    if (!path)
        return REGDB_E_CLASSNOTREG;
    if (path->empty())
        return CO_E_DLLNOTFOUND;
    Runtime& runtime = TheRuntime();
    HMODULE server = nullptr;
    {
        // Lookup and insertion share one lock, so two threads asking for the same new server
        // cannot both add it. Classes that name the same path text share one handle; a different
        // spelling of the path gets an entry of its own.
        std::lock_guard guard(runtime.mutex);
        auto it = runtime.servers.find(*path);
        if (it != runtime.servers.end()) {
            server = it->second;
        } else {
            server = LoadLibraryW(path->c_str());
            if (!server) {
                std::fprintf(stderr, "CoGetClassObject: server %s of class %s cannot be loaded\n",
                             korvant::ToUtf8(*path).c_str(), korvant::GuidToString(rclsid).c_str());
                // A failed load is not remembered, so a later request tries the library again.
                return CO_E_DLLNOTFOUND;
            }
            runtime.servers.emplace(*path, server);
        }
    }
    auto entry =
        reinterpret_cast<DllGetClassObjectFunction>(GetProcAddress(server, "DllGetClassObject"));
    if (!entry)
        return CO_E_ERRORINDLL;
    return entry(rclsid, riid, ppv);
}

} // namespace

extern "C" {

HRESULT CoInitialize(LPVOID pvReserved) {
    return CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED);
}

HRESULT CoInitializeEx(LPVOID, DWORD dwCoInit) {
    // Only the apartment bit is compared. Other flags may differ between calls on one thread
    // without causing RPC_E_CHANGED_MODE.
    const DWORD model = dwCoInit & COINIT_APARTMENTTHREADED;
    if (initialisations > 0) {
        if (model != threadingModel)
            return RPC_E_CHANGED_MODE;
        ++initialisations;
        return S_FALSE;
    }
    // Reached only at a count of zero, so a thread that has undone all its initialisations may
    // pick the other model.
    threadingModel = model;
    ++initialisations;
    return S_OK;
}

// A surplus call is ignored, so the count cannot go negative and make a later initialisation look
// like the wrong state.
void CoUninitialize() {
    if (initialisations > 0)
        --initialisations;
}

HRESULT OleInitialize(LPVOID pvReserved) {
    return CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED);
}

void OleUninitialize() {
    CoUninitialize();
}

LPVOID CoTaskMemAlloc(SIZE_T cb) {
    // malloc(0) may return null, which a caller would take for lack of memory, so an empty request
    // gets one byte.
    return std::malloc(cb ? cb : 1);
}

LPVOID CoTaskMemRealloc(LPVOID pv, SIZE_T cb) {
    // A size of zero is raised to one because realloc might otherwise free the block. A null pv
    // acts as a fresh allocation.
    return std::realloc(pv, cb ? cb : 1);
}

void CoTaskMemFree(LPVOID pv) {
    std::free(pv);
}

// Registered objects are searched before dwClsContext is looked at, so they are found whatever
// context the caller names. The context matters only for the built-in manager and for server
// libraries.
HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, COSERVERINFO*, REFIID riid,
                         LPVOID* ppv) {
    if (!ppv)
        return E_INVALIDARG;
    *ppv = nullptr;
    if (initialisations == 0)
        return CO_E_NOTINITIALIZED;
    {
        Runtime& runtime = TheRuntime();
        std::lock_guard guard(runtime.mutex);
        for (const auto& registered : runtime.classes)
            if (registered.clsid == rclsid)
                return registered.object->QueryInterface(riid, ppv);
    }
    if (!(dwClsContext & CLSCTX_INPROC_SERVER))
        return REGDB_E_CLASSNOTREG;
    // Part of the COM library itself, so needs no registration.
    if (rclsid == CLSID_StdComponentCategoriesMgr)
        return korvant::ComponentCategoriesFactory()->QueryInterface(riid, ppv);
    return FromServer(rclsid, riid, ppv);
}

HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid,
                         LPVOID* ppv) {
    if (!ppv)
        return E_INVALIDARG;
    *ppv = nullptr;
    IClassFactory* factory = nullptr;
    HRESULT hr = CoGetClassObject(rclsid, dwClsContext, nullptr, IID_IClassFactory,
                                  reinterpret_cast<LPVOID*>(&factory));
    if (FAILED(hr))
        return hr;
    if (!factory)
        return E_UNEXPECTED;
    hr = factory->CreateInstance(pUnkOuter, riid, ppv);
    // The factory was needed for this one call. Its reference is dropped whether or not creation
    // succeeded, and the result in hr is kept for the caller.
    factory->Release();
    return hr;
}

// Each call adds an entry, even for a class already present. Lookup runs from the front, so the
// earliest registration answers until its cookie is revoked.
HRESULT CoRegisterClassObject(REFCLSID rclsid, LPUNKNOWN pUnk, DWORD, DWORD, LPDWORD lpdwRegister) {
    if (!pUnk || !lpdwRegister)
        return E_INVALIDARG;
    if (initialisations == 0)
        return CO_E_NOTINITIALIZED;
    Runtime& runtime = TheRuntime();
    std::lock_guard guard(runtime.mutex);
    pUnk->AddRef();
    *lpdwRegister = runtime.nextCookie++;
    runtime.classes.push_back(RegisteredClass{rclsid, pUnk, *lpdwRegister});
    return S_OK;
}

HRESULT CoRevokeClassObject(DWORD dwRegister) {
    IUnknown* object = nullptr;
    {
        Runtime& runtime = TheRuntime();
        std::lock_guard guard(runtime.mutex);
        for (auto it = runtime.classes.begin(); it != runtime.classes.end(); ++it) {
            if (it->cookie == dwRegister) {
                // The table's reference passes to this local variable, so erasing the entry does
                // not release the object.
                object = it->object;
                runtime.classes.erase(it);
                break;
            }
        }
    }
    if (!object)
        return CO_E_OBJNOTREG;
    object->Release(); // outside the lock: the release may call back into COM
    return S_OK;
}

// Works in two passes: idle servers leave the table under the lock, then their modules are freed.
// A later request for such a path finds no entry and loads the library again.
void CoFreeUnusedLibraries() {
    Runtime& runtime = TheRuntime();
    std::vector<HMODULE> unused;
    {
        std::lock_guard guard(runtime.mutex);
        for (auto it = runtime.servers.begin(); it != runtime.servers.end();) {
            auto canUnload = reinterpret_cast<DllCanUnloadNowFunction>(
                GetProcAddress(it->second, "DllCanUnloadNow"));
            // A library without DllCanUnloadNow cannot say that it is idle, so it stays loaded.
            if (canUnload && canUnload() == S_OK) {
                unused.push_back(it->second);
                it = runtime.servers.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (HMODULE module : unused)
        FreeLibrary(module);
}

HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, LPCLSID lpclsid) {
    if (!lpszProgID || !lpclsid || !lpszProgID[0])
        return E_INVALIDARG;
    const std::wstring progId = lpszProgID;
    // A ProgID is one key name: a backslash would reach into another key.
    if (progId.find(L'\\') != std::wstring::npos)
        return CO_E_CLASSSTRING;
    const auto text = ClassesRootDefault(progId + L"\\CLSID");
    // A missing key, an empty default value and malformed text all end in the same error.
    if (!text || !korvant::GuidFromString(std::wstring_view(*text), *lpclsid))
        return CO_E_CLASSSTRING;
    return S_OK;
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* lplpszProgID) {
    if (!lplpszProgID)
        return E_INVALIDARG;
    *lplpszProgID = nullptr;
    const auto text = ClassesRootDefault(ClassKey(clsid) + L"\\ProgID");
    if (!text || text->empty())
        return REGDB_E_CLASSNOTREG;
    // One character extra for the terminator, so a ProgID of 5 characters takes 6. The caller owns
    // the block and frees it with CoTaskMemFree.
    auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc((text->size() + 1) * sizeof(OLECHAR)));
    if (!copy)
        return E_OUTOFMEMORY;
    std::wmemcpy(copy, text->c_str(), text->size() + 1);
    *lplpszProgID = copy;
    return S_OK;
}

} // extern "C"
