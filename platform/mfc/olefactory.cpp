/*
 * Publishes a library's COM classes: it writes and removes their registry keys, answers requests
 * for class objects and creates the objects. A factory enters itself in its module state's
 * m_factoryList on construction and leaves it on destruction; registration and
 * AfxDllGetClassObject work by walking that list. A request then goes to the embedded
 * XClassFactory, whose CreateInstance calls back into the owner's OnCreateObject. Locking,
 * unlocking and creating switch to the owner's module state first, so they act for the serving
 * library and not for its caller.
 */
#include "mfc/olefactory.h"

#include "com/runtime.h"
#include "win32/registry.h"

#include <algorithm>
#include <string>

namespace {

std::string Utf8(const CString& text) {
    return std::string(CStringA(text).GetString());
}

bool SetDefault(const std::string& key, const std::string& value) {
    HKEY hKey = nullptr;
    if (RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &hKey,
                        nullptr) != ERROR_SUCCESS)
        return false;
    // The null name selects the key's default value. The size of a REG_SZ includes its terminator,
    // so "abc" is written as 4 bytes.
    const LONG result =
        RegSetValueExA(hKey, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>(value.size() + 1));
    RegCloseKey(hKey);
    return result == ERROR_SUCCESS;
}

} // namespace

COleObjectFactory::COleObjectFactory(REFCLSID clsid, CRuntimeClass* pRuntimeClass,
                                     BOOL bMultiInstance, LPCTSTR lpszProgID, HMODULE module)
    : m_clsid(clsid), m_pRuntimeClass(pRuntimeClass), m_bMultiInstance(bMultiInstance),
      m_pModuleState(KorvantModuleStateOf(module)) {
    // Needed before COM sees the class object: even QueryInterface reaches m_pOwner, through
    // AddRef.
    m_xClassFactory.m_pOwner = this;
    if (lpszProgID)
        m_strProgID = lpszProgID;
    m_pModuleState->m_factoryList.push_back(this);
}

COleObjectFactory::~COleObjectFactory() {
    auto& list = m_pModuleState->m_factoryList;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

CCmdTarget* COleObjectFactory::OnCreateObject() {
    if (m_pRuntimeClass == nullptr)
        return nullptr;
    CObject* object = m_pRuntimeClass->CreateObject();
    if (object == nullptr)
        return nullptr;
    // CreateInstance needs ExternalQueryInterface, which a plain CObject lacks, so an object of
    // another kind is freed here and reported as null.
    if (!object->IsKindOf(RUNTIME_CLASS(CCmdTarget))) {
        delete object;
        return nullptr;
    }
    return static_cast<CCmdTarget*>(object);
}

BOOL COleObjectFactory::Register() {
    m_bRegistered = TRUE;
    return TRUE;
}

// Removal ignores the results of the deletes, so taking out a class that was never registered
// still succeeds. Writing stops at the first failure and leaves the keys already written.
BOOL COleObjectFactory::UpdateRegistry(BOOL bRegister) {
    const std::string clsid = korvant::GuidToString(m_clsid);
    const std::string progId = Utf8(m_strProgID);
    if (!bRegister) {
        RegDeleteTreeA(HKEY_CLASSES_ROOT, ("CLSID\\" + clsid).c_str());
        RegDeleteKeyA(HKEY_CLASSES_ROOT, ("CLSID\\" + clsid).c_str());
        if (!progId.empty()) {
            RegDeleteTreeA(HKEY_CLASSES_ROOT, progId.c_str());
            RegDeleteKeyA(HKEY_CLASSES_ROOT, progId.c_str());
        }
        return TRUE;
    }
    char path[1000] = {};
    if (GetModuleFileNameA(m_pModuleState->m_hCurrentInstanceHandle, path, sizeof path) == 0)
        return FALSE;
    // With class ID C and ProgID Lib.Thing this writes CLSID\C = Lib.Thing, CLSID\C\InprocServer32
    // = the path, CLSID\C\ProgID = Lib.Thing, Lib.Thing = Lib.Thing and Lib.Thing\CLSID = C.
    // Without a ProgID only the first two are written.
    bool ok = SetDefault("CLSID\\" + clsid, progId) &&
              SetDefault("CLSID\\" + clsid + "\\InprocServer32", path);
    if (!progId.empty())
        ok = ok && SetDefault("CLSID\\" + clsid + "\\ProgID", progId) &&
             SetDefault(progId, progId) && SetDefault(progId + "\\CLSID", clsid);
    return ok;
}

BOOL COleObjectFactory::RegisterAll() {
    BOOL ok = TRUE;
    // The call stands left of &&, so one factory's failure does not keep the later ones from
    // running.
    for (COleObjectFactory* factory : AfxGetModuleState()->m_factoryList)
        ok = factory->Register() && ok;
    return ok;
}

BOOL COleObjectFactory::UpdateRegistryAll(BOOL bRegister) {
    BOOL ok = TRUE;
    for (COleObjectFactory* factory : AfxGetModuleState()->m_factoryList)
        ok = factory->UpdateRegistry(bRegister) && ok;
    return ok;
}

HRESULT COleObjectFactory::XClassFactory::QueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
        *ppv = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

// The factory is a static object of its library; references keep the library
// loaded, not the factory alive.
ULONG COleObjectFactory::XClassFactory::AddRef() {
    AFX_MANAGE_STATE(m_pOwner->m_pModuleState);
    AfxOleLockApp();
    return 2;
}

ULONG COleObjectFactory::XClassFactory::Release() {
    AFX_MANAGE_STATE(m_pOwner->m_pModuleState);
    AfxOleUnlockApp();
    // No count is kept here, so the result is a constant; it is not 0 because a release never
    // destroys the factory.
    return 1;
}

HRESULT COleObjectFactory::XClassFactory::CreateInstance(IUnknown* pUnkOuter, REFIID riid,
                                                         void** ppv) {
    if (ppv == nullptr)
        return E_POINTER;
    *ppv = nullptr;
    if (pUnkOuter != nullptr)
        return CLASS_E_NOAGGREGATION;
    AFX_MANAGE_STATE(m_pOwner->m_pModuleState);
    CCmdTarget* target = nullptr;
    try {
        target = m_pOwner->OnCreateObject();
    } catch (CException* e) {
        // A CException must not cross the COM boundary; it is caught by pointer and freed through
        // its own Delete.
        e->Delete();
        return E_OUTOFMEMORY;
    }
    if (target == nullptr)
        return E_OUTOFMEMORY;
    // On success the count goes from 1 to 2 and the release brings it back to 1. On failure the
    // release takes it to 0, so an object without the wanted interface does not linger.
    const HRESULT hr = target->ExternalQueryInterface(riid, ppv);
    // Drops the creation reference: the object now lives on the caller's.
    target->ExternalRelease();
    return hr;
}

HRESULT COleObjectFactory::XClassFactory::LockServer(BOOL fLock) {
    AFX_MANAGE_STATE(m_pOwner->m_pModuleState);
    if (fLock)
        AfxOleLockApp();
    else
        AfxOleUnlockApp();
    return S_OK;
}

HRESULT AfxDllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv, HMODULE module) {
    if (ppv == nullptr)
        return E_POINTER;
    *ppv = nullptr;
    // The class library starts a server library before its first object.
    if (!korvant::EnsureAppStarted(module))
        return CO_E_ERRORINDLL;
    AFX_MODULE_STATE* state = KorvantModuleStateOf(module);
    for (COleObjectFactory* factory : state->m_factoryList)
        if (factory->GetClassID() == rclsid)
            return factory->GetClassFactory()->QueryInterface(riid, ppv);
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT AfxDllCanUnloadNow(HMODULE module) {
    // Reads the given module's own state, not whichever state is current.
    return KorvantModuleStateOf(module)->m_nObjectCount == 0 ? S_OK : S_FALSE;
}
