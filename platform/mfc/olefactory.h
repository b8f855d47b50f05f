// The class library's class factories for in-process COM servers.
//
// Stands in for COleObjectFactory with RegisterAll and UpdateRegistryAll,
// and for the server entry points AfxDllGetClassObject and
// AfxDllCanUnloadNow. A factory is a static object of its library and joins
// that library's module state; it creates objects of its run-time class and
// hands out their interfaces through CCmdTarget::ExternalQueryInterface.
// Registration writes the class under HKEY_CLASSES_ROOT as the COM stand-in
// finds it: the library's path under CLSID\{clsid}\InprocServer32, the
// ProgID under CLSID\{clsid}\ProgID, and <ProgID>\CLSID. Left out: licensing, local servers, type
// libraries.
#pragma once

#include "com/unknown.h"
#include "mfc/winapp.h"

class COleObjectFactory : public CCmdTarget {
public:
    COleObjectFactory(REFCLSID clsid, CRuntimeClass* pRuntimeClass, BOOL bMultiInstance,
                      LPCTSTR lpszProgID, HMODULE module = KorvantThisModule());
    ~COleObjectFactory() override;

    REFCLSID GetClassID() const { return m_clsid; }
    const CString& GetProgID() const { return m_strProgID; }
    BOOL IsRegistered() const { return m_bRegistered; }

    // A new object of the run-time class; null when it cannot be created.
    virtual CCmdTarget* OnCreateObject();
    // Writes (or, with FALSE, removes) the class's registry keys.
    virtual BOOL UpdateRegistry(BOOL bRegister);
    BOOL Register();

    // Every factory of the current module state.
    static BOOL RegisterAll();
    static BOOL UpdateRegistryAll(BOOL bRegister = TRUE);

    // The class object COM hands out.
    IClassFactory* GetClassFactory() { return &m_xClassFactory; }

protected:
    struct XClassFactory : IClassFactory {
        COleObjectFactory* m_pOwner = nullptr;
        STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override;
        STDMETHOD_(ULONG, AddRef)() override;
        STDMETHOD_(ULONG, Release)() override;
        STDMETHOD(CreateInstance)(IUnknown* pUnkOuter, REFIID riid, void** ppv) override;
        STDMETHOD(LockServer)(BOOL fLock) override;
    } m_xClassFactory;

    CLSID m_clsid;
    CRuntimeClass* m_pRuntimeClass;
    BOOL m_bMultiInstance;
    CString m_strProgID;
    BOOL m_bRegistered = FALSE;
    AFX_MODULE_STATE* m_pModuleState;
};

// The server library's DllGetClassObject and DllCanUnloadNow, for its module.
HRESULT AfxDllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv,
                             HMODULE module = KorvantThisModule());
HRESULT AfxDllCanUnloadNow(HMODULE module = KorvantThisModule());
