// The one creatable automation class of each file-type plug-in: loads a data
// file into a trace tree, hands the tree out, saves a tree, and through the
// table-editor interface loads and saves 2-D tables. Every call makes one
// access object of the plug-in's format; the object keeps only the tree of
// the last load and the table of the last table load.
#pragma once

#include "com/com.h"

// {8303D9B3-3CE0-11D2-B891-0060977727D8}: the dispatch interface (both plug-ins).
DEFINE_GUID(IID_ZuIReferenceDataFileType, 0x8303D9B3, 0x3CE0, 0x11D2, 0xB8, 0x91, 0x00, 0x60, 0x97,
            0x77, 0x27, 0xD8);
// {F3E95FE1-732C-11D2-8803-0060977D84B5}
DEFINE_GUID(IID_ZuITableEditorFileType, 0xF3E95FE1, 0x732C, 0x11D2, 0x88, 0x03, 0x00, 0x60, 0x97,
            0x7D, 0x84, 0xB5);

// Dispatch ids of the members "Load", "GetTrcTree", "Save".
enum {
    ZuDISPID_Load = 1,
    ZuDISPID_GetTrcTree = 2,
    ZuDISPID_Save = 3,
};

struct ZuITableEditorFileType : IUnknown {
    STDMETHOD(SaveTable)(BSTR path, VARIANT table) PURE;
    STDMETHOD(LoadTable)(BSTR path) PURE;
    // Hands the table of the last LoadTable over to the caller.
    STDMETHOD(GetTableInfo)(VARIANT* table) PURE;
};

class ZuCReferenceDataFileType final : public IDispatch, public ZuITableEditorFileType {
public:
    ZuCReferenceDataFileType();
    ~ZuCReferenceDataFileType();
    ZuCReferenceDataFileType(const ZuCReferenceDataFileType&) = delete;
    ZuCReferenceDataFileType& operator=(const ZuCReferenceDataFileType&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP GetTypeInfoCount(UINT* count) override;
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override;
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO*, UINT* argumentError) override;

    STDMETHODIMP SaveTable(BSTR path, VARIANT table) override;
    STDMETHODIMP LoadTable(BSTR path) override;
    STDMETHODIMP GetTableInfo(VARIANT* table) override;

    // The automation members.
    long Load(LPCWSTR path);
    LPDISPATCH GetTrcTree();
    long Save(LPCWSTR path, LPDISPATCH tree);

private:
    ULONG m_References = 1;
    LPDISPATCH m_pTree = nullptr;
    VARIANT m_Table;
};

// Objects alive and server locks of the plug-in, for DllCanUnloadNow.
void ZuLockPlugin(bool lock);
bool ZuPluginInUse();
