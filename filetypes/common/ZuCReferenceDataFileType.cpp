/*
 * Exposes a file format to automation clients, both through Invoke and through direct interface
 * calls. Each load or save asks the application object for a fresh access object, which does the
 * actual work. Only the last loaded tree and table stay here, to be fetched by GetTrcTree and
 * GetTableInfo after the load. Every living object also holds a plug-in lock and one use of the
 * error module.
 */
#include "ZuCReferenceDataFileType.h"

#include "ZuCAbstractDataFileAccessObject.h"
#include "ZuCFileTypeApp.h"

#include <atomic>
#include <cwctype>
#include <string>

namespace {

std::atomic<long> pluginLocks{0};

// Ignores case. The final comparison is true only if both texts ended together, so "load" matches
// "Load" but "Loads" does not.
bool SameName(const wchar_t* a, const wchar_t* b) {
    for (; *a && *b; ++a, ++b) {
        if (std::towlower(*a) != std::towlower(*b))
            return false;
    }
    return *a == *b;
}

// Converts into a separate variant, so the caller's argument stays as it was and numbers are
// accepted as text where the conversion allows. ok must be checked, since a failure also returns
// an empty text.
std::wstring TextArgument(const VARIANT& argument, bool& ok) {
    VARIANT text;
    VariantInit(&text);
    ok = SUCCEEDED(VariantChangeType(&text, &argument, 0, VT_BSTR));
    std::wstring result = ok ? std::wstring(korvant::ViewOf(text.bstrVal)) : std::wstring();
    VariantClear(&text);
    return result;
}

} // namespace

// Calls must come in pairs: the plug-in counts as in use until the sum is back at 0. The counter
// is atomic, so objects on different threads can change it.
void ZuLockPlugin(bool lock) {
    pluginLocks += lock ? 1 : -1;
}
bool ZuPluginInUse() {
    return pluginLocks != 0;
}

ZuCReferenceDataFileType::ZuCReferenceDataFileType() {
    VariantInit(&m_Table);
    ZuLockPlugin(true);
    ZuGetFileTypeApp().AddFablorUser();
}

ZuCReferenceDataFileType::~ZuCReferenceDataFileType() {
    if (m_pTree)
        m_pTree->Release();
    // A table loaded but never fetched would otherwise be lost.
    VariantClear(&m_Table);
    // Undoes the constructor in reverse; the lock goes last, so the plug-in still counts as in use
    // during the cleanup.
    ZuGetFileTypeApp().ReleaseFablorUser();
    ZuLockPlugin(false);
}

STDMETHODIMP ZuCReferenceDataFileType::QueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr)
        return E_POINTER;
    // The casts matter because the two interfaces are separate bases with their own addresses.
    // IUnknown goes through IDispatch each time, as COM identifies an object by that pointer.
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_ZuIReferenceDataFileType) {
        *ppv = static_cast<IDispatch*>(this);
    } else if (riid == IID_ZuITableEditorFileType) {
        *ppv = static_cast<ZuITableEditorFileType*>(this);
    } else {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) ZuCReferenceDataFileType::AddRef() {
    return ++m_References;
}

STDMETHODIMP_(ULONG) ZuCReferenceDataFileType::Release() {
    // The count is copied because the member no longer exists after delete.
    const ULONG left = --m_References;
    if (left == 0)
        delete this;
    return left;
}

STDMETHODIMP ZuCReferenceDataFileType::GetTypeInfoCount(UINT* count) {
    if (count == nullptr)
        return E_POINTER;
    *count = 0;
    return S_OK;
}

STDMETHODIMP ZuCReferenceDataFileType::GetTypeInfo(UINT, LCID, ITypeInfo**) {
    return E_NOTIMPL;
}

// Goes through all names even after an unknown one, so each slot of ids is filled: "Load" and
// "Foo" give the id of Load, DISPID_UNKNOWN and an overall DISP_E_UNKNOWNNAME.
STDMETHODIMP ZuCReferenceDataFileType::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                                     DISPID* ids) {
    static const struct {
        const wchar_t* name;
        DISPID id;
    } members[] = {
        {L"Load", ZuDISPID_Load}, {L"GetTrcTree", ZuDISPID_GetTrcTree}, {L"Save", ZuDISPID_Save}};
    HRESULT hr = S_OK;
    for (UINT i = 0; i < count; ++i) {
        ids[i] = DISPID_UNKNOWN;
        for (const auto& member : members) {
            if (names[i] && SameName(names[i], member.name))
                ids[i] = member.id;
        }
        if (ids[i] == DISPID_UNKNOWN)
            hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
}

// S_OK means only that the call was delivered; the outcome of Load or Save is the number in
// result. A caller that passes no result loses that number.
STDMETHODIMP ZuCReferenceDataFileType::Invoke(DISPID id, REFIID, LCID, WORD flags,
                                              DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                                              UINT* argumentError) {
    if (!(flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET)))
        return DISP_E_MEMBERNOTFOUND;
    const UINT argumentCount = params ? params->cArgs : 0;
    if (result)
        VariantInit(result);
    switch (id) {
    case ZuDISPID_Load: {
        if (argumentCount != 1)
            return DISP_E_BADPARAMCOUNT;
        bool ok = false;
        const std::wstring path = TextArgument(params->rgvarg[0], ok);
        if (!ok) {
            if (argumentError)
                *argumentError = 0;
            return DISP_E_TYPEMISMATCH;
        }
        const long rc = Load(path.c_str());
        if (result) {
            result->vt = VT_I4;
            result->lVal = static_cast<LONG>(rc);
        }
        return S_OK;
    }
    case ZuDISPID_GetTrcTree: {
        if (argumentCount != 0)
            return DISP_E_BADPARAMCOUNT;
        LPDISPATCH tree = GetTrcTree();
        // GetTrcTree has already added a reference. It moves into the result, or is dropped here
        // when nobody takes it.
        if (result) {
            result->vt = VT_DISPATCH;
            result->pdispVal = tree;
        } else if (tree) {
            tree->Release();
        }
        return S_OK;
    }
    case ZuDISPID_Save: {
        if (argumentCount != 2)
            return DISP_E_BADPARAMCOUNT;
        bool ok = false;
        // Automation passes arguments last first, so the path of Save(path, tree) is at index 1
        // and the tree at index 0.
        const std::wstring path = TextArgument(params->rgvarg[1], ok);
        if (!ok) {
            if (argumentError)
                *argumentError = 0;
            return DISP_E_TYPEMISMATCH;
        }
        // The tree may come directly or by reference. An empty or null variant passes as a null
        // tree, which is left for the access object to judge.
        const VARIANT& treeArgument = params->rgvarg[0];
        LPDISPATCH tree = nullptr;
        if (treeArgument.vt == VT_DISPATCH)
            tree = treeArgument.pdispVal;
        else if (treeArgument.vt == (VT_DISPATCH | VT_BYREF) && treeArgument.ppdispVal)
            tree = *treeArgument.ppdispVal;
        else if (treeArgument.vt != VT_EMPTY && treeArgument.vt != VT_NULL) {
            if (argumentError)
                *argumentError = 1;
            return DISP_E_TYPEMISMATCH;
        }
        const long rc = Save(path.c_str(), tree);
        if (result) {
            result->vt = VT_I4;
            result->lVal = static_cast<LONG>(rc);
        }
        return S_OK;
    }
    default:
        return DISP_E_MEMBERNOTFOUND;
    }
}

// The old tree is released before reading starts, so after a failed load GetTrcTree returns null
// rather than the previous file's tree.
long ZuCReferenceDataFileType::Load(LPCWSTR path) {
    if (m_pTree) {
        m_pTree->Release();
        m_pTree = nullptr;
    }
    auto access = ZuGetFileTypeApp().CreateAccessObject();
    return access->LoadFile(path ? path : L"", &m_pTree);
}

// The caller gets its own reference; the tree also stays here, so it can be fetched repeatedly.
LPDISPATCH ZuCReferenceDataFileType::GetTrcTree() {
    if (m_pTree)
        m_pTree->AddRef();
    return m_pTree;
}

// The extra reference keeps the tree alive until the access object is done with it.
long ZuCReferenceDataFileType::Save(LPCWSTR path, LPDISPATCH tree) {
    if (tree)
        tree->AddRef();
    auto access = ZuGetFileTypeApp().CreateAccessObject();
    const int rc = access->SaveFile(path ? path : L"", tree);
    if (tree)
        tree->Release();
    return rc;
}

STDMETHODIMP ZuCReferenceDataFileType::SaveTable(BSTR path, VARIANT table) {
    auto access = ZuGetFileTypeApp().CreateAccessObject();
    access->SaveTable(std::wstring(korvant::ViewOf(path)), table);
    return S_OK;
}

STDMETHODIMP ZuCReferenceDataFileType::LoadTable(BSTR path) {
    // The previous table goes; one handed out by GetTableInfo is no longer held.
    VariantClear(&m_Table);
    auto access = ZuGetFileTypeApp().CreateAccessObject();
    access->LoadTable(std::wstring(korvant::ViewOf(path)), &m_Table);
    return S_OK;
}

STDMETHODIMP ZuCReferenceDataFileType::GetTableInfo(VARIANT* table) {
    if (table == nullptr)
        return E_POINTER;
    // The caller becomes the table's owner; keeping a copy of the pointer
    // here would free it twice.
    VariantInit(table);
    table->vt = m_Table.vt;
    table->parray = m_Table.parray;
    // Empties the member without freeing the array. A second call before the next LoadTable
    // therefore returns an empty variant.
    VariantInit(&m_Table);
    return S_OK;
}
