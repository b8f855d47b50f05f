// The COM library: initialisation, task memory and class objects.
//
// Stands in for CoInitialize, CoCreateInstance, CoGetClassObject,
// CLSIDFromProgID and their neighbours for in-process servers. A class is
// found as on Windows through the registry stand-in: the default value of
// HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32 names the server library
// (a path, or a name that LoadLibrary resolves), which is loaded once and
// asked through its DllGetClassObject; class objects registered in the
// process with CoRegisterClassObject come first. A ProgID maps to its class
// through the default value of HKEY_CLASSES_ROOT\<ProgID>\CLSID.
// Calls that need COM fail with CO_E_NOTINITIALIZED on a thread that did not
// call CoInitialize(Ex)/OleInitialize. Left out: apartments and marshalling
// (every object is called directly on the caller's thread), local and
// remote servers, aggregation support beyond passing pUnkOuter on.
#pragma once

#include "com/unknown.h"

#define CLSCTX_INPROC_SERVER 0x1
#define CLSCTX_INPROC_HANDLER 0x2
#define CLSCTX_LOCAL_SERVER 0x4
#define CLSCTX_REMOTE_SERVER 0x10
#define CLSCTX_INPROC (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)
#define CLSCTX_SERVER (CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)
#define CLSCTX_ALL                                                                                 \
    (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)

#define COINIT_MULTITHREADED 0x0
#define COINIT_APARTMENTTHREADED 0x2

#define REGCLS_SINGLEUSE 0
#define REGCLS_MULTIPLEUSE 1
#define REGCLS_MULTI_SEPARATE 2

struct COSERVERINFO;

extern "C" {

HRESULT CoInitialize(LPVOID pvReserved);
// S_OK for the thread's first call, S_FALSE for a further one (each needs its
// CoUninitialize), RPC_E_CHANGED_MODE for a different threading model.
HRESULT CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit);
void CoUninitialize();
HRESULT OleInitialize(LPVOID pvReserved);
void OleUninitialize();

LPVOID CoTaskMemAlloc(SIZE_T cb);
LPVOID CoTaskMemRealloc(LPVOID pv, SIZE_T cb);
void CoTaskMemFree(LPVOID pv);

// REGDB_E_CLASSNOTREG when the class is not registered for an in-process
// server, CO_E_DLLNOTFOUND when its library cannot be loaded, CO_E_ERRORINDLL
// when the library has no DllGetClassObject; otherwise what the server says.
HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, COSERVERINFO* pServerInfo,
                         REFIID riid, LPVOID* ppv);
HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid,
                         LPVOID* ppv);
HRESULT CoRegisterClassObject(REFCLSID rclsid, LPUNKNOWN pUnk, DWORD dwClsContext, DWORD flags,
                              LPDWORD lpdwRegister);
HRESULT CoRevokeClassObject(DWORD dwRegister);
// Frees every server library whose DllCanUnloadNow answers S_OK.
void CoFreeUnusedLibraries();

// CO_E_CLASSSTRING for an unknown ProgID or a class text that is not a GUID.
HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, LPCLSID lpclsid);
// The text from CoTaskMemAlloc; REGDB_E_CLASSNOTREG without a ProgID key.
HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* lplpszProgID);

} // extern "C"
