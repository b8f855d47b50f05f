/*
 * Answers automation calls on the component interface and the properties object. GetMemberId turns
 * a member name into a number, and InvokeMember uses the same number to pick the case that reads
 * or writes the value. The properties keep no values of their own: they pass them to and from the
 * application object, its sensor and its simulation controller, the last two of which may be
 * absent. The properties object also hands out a property page list through an embedded interface
 * that shares its reference count.
 */
#include "ZuCOrbaneInterface.h"

#include "ZuCDocumentCollection.h"
#include "ZuCOrbaneApp.h"
#include "ZuCSensor3D.h"
#include "ZuCSimulationDataControler.h"

#include "com/bstr.h"
#include "win32/messagebox.h"

#include <cstring>

IMPLEMENT_DYNCREATE(ZuCOrbaneInterface, CCmdTarget)
IMPLEMENT_DYNCREATE(ZuCOrbaneProperties, CCmdTarget)
IMPLEMENT_DYNCREATE(ZuCConnectionController, CCmdTarget)
IMPLEMENT_DYNCREATE(ZuC3DObject, CCmdTarget)

namespace {

// Both put forms count, so an assignment by reference is treated like one by value.
bool IsPut(WORD wFlags) {
    return (wFlags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
}

// A null pResult means the caller wants no value. VariantInit marks the variant empty without
// freeing anything, so an old value in it would not be released.
void SetResultLong(VARIANT* pResult, long value) {
    if (!pResult)
        return;
    VariantInit(pResult);
    pResult->vt = VT_I4;
    pResult->lVal = value;
}

// A numeric argument (VT_I2, VT_I4, VT_BOOL or by reference to one).
bool ArgLong(const VARIANT& arg, long& value) {
    // Only a reference to a whole VARIANT is followed, and only one level deep.
    const VARIANT* v = &arg;
    if (v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal)
        v = v->pvarVal;
    switch (v->vt) {
    case VT_I2:
        value = v->iVal;
        return true;
    case VT_I4:
        value = v->lVal;
        return true;
    // VARIANT_TRUE is stored as -1, so a true value is brought to 1 here.
    case VT_BOOL:
        value = v->boolVal ? 1 : 0;
        return true;
    default:
        return false;
    }
}

} // namespace

// ---- ZuCOrbaneInterface -----------------------------------------------------------

DISPID ZuCOrbaneInterface::GetMemberId(const CStringW& strName) {
    // The comparison ignores case, as automation names do. The numbers returned must stay in step
    // with the cases of InvokeMember.
    if (strName.CompareNoCase(L"About") == 0)
        return 1;
    if (strName.CompareNoCase(L"Documents") == 0)
        return 2;
    return DISPID_UNKNOWN;
}

HRESULT ZuCOrbaneInterface::InvokeMember(DISPID id, WORD wFlags, DISPPARAMS*, VARIANT* pResult) {
    // Makes this module's MFC state current until the function returns; it has to come before any
    // other MFC use, since the caller may run under another module's state.
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    switch (id) {
    case 1:
        AfxMessageBox(_T("Orbane.Component"), MB_OK);
        return S_OK;
    case 2: {
        if (IsPut(wFlags))
            return DISP_E_MEMBERNOTFOUND;
        // TRUE takes a reference for the caller. It leaves with pResult, or is released below when
        // no result is wanted, so the collection's count stays balanced.
        IDispatch* documents = ZuGetOrbaneApp().GetDocumentCollection()->GetIDispatch(TRUE);
        if (pResult) {
            VariantInit(pResult);
            pResult->vt = VT_DISPATCH;
            pResult->pdispVal = documents;
        } else {
            documents->Release();
        }
        return S_OK;
    }
    default:
        return DISP_E_MEMBERNOTFOUND;
    }
}

BOOL ZuCOrbaneInterface::IsOwnInterface(REFIID iid) {
    return IsEqualIID(iid, IID_ZuIOrbaneInterface);
}

// ---- ZuCOrbaneProperties ------------------------------------------------------------

ZuCOrbaneProperties::ZuCOrbanePropertiesFactory ZuCOrbaneProperties::factory;

// FALSE for the third argument lets one running server create many properties objects instead of
// one per instance.
ZuCOrbaneProperties::ZuCOrbanePropertiesFactory::ZuCOrbanePropertiesFactory()
    : COleObjectFactory(CLSID_ZuCOrbaneProperties, RUNTIME_CLASS(ZuCOrbaneProperties), FALSE,
                        _T("Orbane.Properties")) {}

BOOL ZuCOrbaneProperties::ZuCOrbanePropertiesFactory::UpdateRegistry(BOOL bRegister) {
    return COleObjectFactory::UpdateRegistry(bRegister);
}

ZuCOrbaneProperties::ZuCOrbaneProperties() {
    // Each living properties object holds one lock on the module, which keeps it from being
    // reported as ready to unload; the destructor gives it back.
    AfxOleLockApp();
    m_xSpecifyPropertyPages.m_pThis = this;
}

ZuCOrbaneProperties::~ZuCOrbaneProperties() {
    // The host's last release reaches here under the host's module state; the
    // lock taken at construction is the component library's.
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    AfxOleUnlockApp();
}

// Fills at most nMax entries but returns the full count of 2 regardless, so a call with null and 0
// just asks for the size. The order of the array is the order of the pages handed out.
ULONG ZuCOrbaneProperties::GetPropPageIDs(GUID* pIds, ULONG nMax) const {
    const GUID pages[] = {CLSID_ZuCOrbanePropPage, CLSID_ZuCSimulationPropertyPage};
    for (ULONG i = 0; pIds && i < nMax && i < 2; ++i)
        pIds[i] = pages[i];
    return 2;
}

// The page list interface is an embedded member, so it is answered here before the base class is
// asked. The reference is taken on the whole object, as the member has no count of its own.
HRESULT ZuCOrbaneProperties::ExternalQueryInterface(REFIID iid, void** ppvObj) {
    if (ppvObj && IsEqualIID(iid, IID_ISpecifyPropertyPages)) {
        ExternalAddRef();
        *ppvObj = &m_xSpecifyPropertyPages;
        return S_OK;
    }
    return ZuCAutomationTarget::ExternalQueryInterface(iid, ppvObj);
}

DISPID ZuCOrbaneProperties::GetMemberId(const CStringW& strName) {
    if (strName.CompareNoCase(L"LibraryPath3D") == 0)
        return 1;
    if (strName.CompareNoCase(L"MouseSensitivity") == 0)
        return 2;
    if (strName.CompareNoCase(L"InitialStreamMode") == 0)
        return 3;
    return DISPID_UNKNOWN;
}

HRESULT ZuCOrbaneProperties::InvokeMember(DISPID id, WORD wFlags, DISPPARAMS* pParams,
                                          VARIANT* pResult) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    ZuCOrbaneApp& app = ZuGetOrbaneApp();
    const bool put = IsPut(wFlags);
    const UINT n = pParams ? pParams->cArgs : 0;
    // A put carries its new value in rgvarg[0], so the cases below may read that element without
    // checking the count again.
    if (put && n < 1)
        return DISP_E_BADPARAMCOUNT;
    switch (id) {
    case 1:
        if (put) {
            const VARIANT& value = pParams->rgvarg[0];
            if (value.vt != VT_BSTR)
                return DISP_E_TYPEMISMATCH;
            app.Set3DLibPath(CString(korvant::Utf8FromBstr(value.bstrVal).c_str()));
            return S_OK;
        }
        if (pResult) {
            VariantInit(pResult);
            pResult->vt = VT_BSTR;
            // The string is newly allocated and belongs to the caller, who frees it with the
            // variant.
            pResult->bstrVal =
                korvant::BstrFromUtf8(std::string(CStringA(ZuCOrbaneApp::Get3DLibPath())));
        }
        return S_OK;
    case 2: {
        if (put) {
            long value = 0;
            if (!ArgLong(pParams->rgvarg[0], value))
                return DISP_E_TYPEMISMATCH;
            // Without a sensor the value is dropped and the put still succeeds; a get then reports
            // 5.
            if (app.GetSensor())
                ZuCSensor3D::SetMouseSensitivity(static_cast<int>(value));
            return S_OK;
        }
        SetResultLong(pResult, app.GetSensor() ? ZuCSensor3D::GetMouseSensitivity() : 5);
        return S_OK;
    }
    case 3: {
        ZuCSimulationDataControler* player = app.GetSimulationDataControler();
        if (put) {
            long value = 0;
            if (!ArgLong(pParams->rgvarg[0], value))
                return DISP_E_TYPEMISMATCH;
            if (player)
                player->SetInitialStreamMode(static_cast<int>(value));
            return S_OK;
        }
        // Reads give a boolean although a put takes a number: a stored mode of 2 would read back
        // as VARIANT_TRUE. Without a controller the answer is VARIANT_FALSE.
        if (pResult) {
            VariantInit(pResult);
            pResult->vt = VT_BOOL;
            pResult->boolVal =
                player && player->GetInitialStreamMode() ? VARIANT_TRUE : VARIANT_FALSE;
        }
        return S_OK;
    }
    default:
        return DISP_E_MEMBERNOTFOUND;
    }
}

BOOL ZuCOrbaneProperties::IsOwnInterface(REFIID iid) {
    return IsEqualIID(iid, IID_ZuIOrbaneProperties);
}

HRESULT ZuCOrbaneProperties::XSpecifyPropertyPages::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ISpecifyPropertyPages)) {
        AddRef();
        *ppv = this;
        return S_OK;
    }
    return m_pThis->ExternalQueryInterface(riid, ppv);
}

ULONG ZuCOrbaneProperties::XSpecifyPropertyPages::AddRef() {
    return m_pThis->ExternalAddRef();
}

ULONG ZuCOrbaneProperties::XSpecifyPropertyPages::Release() {
    return m_pThis->ExternalRelease();
}

HRESULT ZuCOrbaneProperties::XSpecifyPropertyPages::GetPages(CAUUID* pPages) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (pPages == nullptr)
        return E_POINTER;
    // The list is emptied first, so the early returns below leave the caller a valid empty list.
    pPages->cElems = 0;
    pPages->pElems = nullptr;
    const ULONG count = m_pThis->GetPropPageIDs(nullptr, 0);
    if (count == 0)
        return S_OK;
    // The caller frees this block with CoTaskMemFree, so it must come from the COM allocator. For
    // two pages it is 2 * 16 = 32 bytes.
    auto* block = static_cast<GUID*>(CoTaskMemAlloc(count * sizeof(GUID)));
    if (block == nullptr)
        return E_OUTOFMEMORY;
    m_pThis->GetPropPageIDs(block, count);
    pPages->cElems = count;
    pPages->pElems = block;
    return S_OK;
}
