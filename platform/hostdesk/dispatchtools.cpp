/*
 * Lets objects answer IDispatch by member name and lets callers reach them the same way.
 * CallByName takes arguments in the callee's order, reverses them for DISPPARAMS, resolves the
 * name to a DISPID and invokes it; Invoke then picks the handler from the member table and hands
 * it a DispatchArgs, which undoes the reversal. An object starts with one reference, which belongs
 * to its creator.
 */
#include "dispatchtools.h"

#include "com/bstr.h"
#include "win32/textconv.h"

#include <cwchar>

namespace korvant::hostdesk {

bool DispatchArgs::Long(UINT index, LONG_PTR& value) const {
    if (index >= Count())
        return false;
    VARIANT converted;
    VariantInit(&converted);
    // Converts into a separate variant, so the caller's argument keeps its type, and value is
    // written only on success. A VT_I8 owns nothing and needs no clearing.
    if (FAILED(VariantChangeType(&converted, At(index), 0, VT_I8)))
        return false;
    value = static_cast<LONG_PTR>(converted.llVal);
    return true;
}

bool DispatchArgs::Text(UINT index, std::string& value) const {
    if (index >= Count())
        return false;
    VARIANT converted;
    VariantInit(&converted);
    if (FAILED(VariantChangeType(&converted, At(index), 0, VT_BSTR)))
        return false;
    value = Utf8FromBstr(converted.bstrVal);
    VariantClear(&converted);
    return true;
}

// The pointer is borrowed from the argument: no reference is added, so a handler that keeps it
// beyond the call must take its own.
IDispatch* DispatchArgs::Dispatch(UINT index) const {
    if (index >= Count())
        return nullptr;
    VARIANT* arg = At(index);
    if (arg->vt == VT_DISPATCH)
        return arg->pdispVal;
    if (arg->vt == (VT_DISPATCH | VT_BYREF) && arg->ppdispVal)
        return *arg->ppdispVal;
    return nullptr;
}

IUnknown* DispatchArgs::Unknown(UINT index) const {
    if (index >= Count())
        return nullptr;
    VARIANT* arg = At(index);
    // IDispatch derives from IUnknown and both pointers share the variant's union, so punkVal
    // reads either kind.
    if (arg->vt == VT_UNKNOWN || arg->vt == VT_DISPATCH)
        return arg->punkVal;
    return nullptr;
}

HRESULT DispatchObject::QueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDispatch) {
        *ppv = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    // The reference is counted on this object, so an interface from QueryOther must forward its
    // Release to this same counter.
    if (IUnknown* other = QueryOther(riid)) {
        *ppv = other;
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG DispatchObject::AddRef() {
    return ++references_;
}

ULONG DispatchObject::Release() {
    const ULONG left = --references_;
    if (left == 0)
        delete this;
    return left;
}

HRESULT DispatchObject::GetTypeInfoCount(UINT* pctinfo) {
    if (pctinfo == nullptr)
        return E_POINTER;
    *pctinfo = 0;
    return S_OK;
}

HRESULT DispatchObject::GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) {
    if (ppTInfo)
        *ppTInfo = nullptr;
    return E_NOTIMPL;
}

// Names match with their letter case. The DISPID is the table index plus 1, so the second member
// gets 2; if a name was added twice, the later entry wins. An unknown name does not stop the loop,
// so every id is filled in.
HRESULT DispatchObject::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
    if (names == nullptr || ids == nullptr)
        return E_POINTER;
    HRESULT hr = S_OK;
    for (UINT i = 0; i < count; ++i) {
        ids[i] = DISPID_UNKNOWN;
        const std::string name = ToUtf8(std::wstring_view(names[i] ? names[i] : L""));
        for (std::size_t m = 0; m < members_.size(); ++m)
            if (name == members_[m].name)
                ids[i] = static_cast<DISPID>(m + 1);
        if (ids[i] == DISPID_UNKNOWN)
            hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
}

HRESULT DispatchObject::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result,
                               EXCEPINFO*, UINT*) {
    if (id < 1 || static_cast<std::size_t>(id) > members_.size())
        return DISP_E_MEMBERNOTFOUND;
    // Initialised without being cleared, so the caller must pass a variant that owns nothing.
    if (result)
        VariantInit(result);
    VARIANT ignored;
    VariantInit(&ignored);
    // Holds the object while a member runs: a member may release the last
    // outside reference (the desk unloading a component from inside a call).
    AddRef();
    // Handlers get a usable variant even when the caller wants no result, so they can call the Set
    // functions without a null check.
    const HRESULT hr = members_[static_cast<std::size_t>(id - 1)].handler(
        DispatchArgs(params), result ? result : &ignored);
    VariantClear(&ignored);
    // This may delete the object, so no member is touched after it and hr is a local.
    Release();
    return hr;
}

// The order of the calls fixes the DISPIDs. Only the name's pointer is kept, so the text must
// outlive the object; a string literal does.
void DispatchObject::AddMember(const char* name, DispatchHandler handler) {
    members_.push_back(DispatchMember{name, std::move(handler)});
}

HRESULT CallByName(IDispatch* target, const char* name, std::vector<VARIANT> args, VARIANT* result,
                   WORD flags) {
    // Runs on every way out, since the call owns its arguments. By-reference variants point to the
    // caller's storage and are left alone.
    auto clear = [&] {
        for (VARIANT& arg : args)
            if (!(arg.vt & VT_BYREF))
                VariantClear(&arg);
    };
    if (result)
        VariantInit(result);
    if (target == nullptr) {
        clear();
        return E_POINTER;
    }
    BSTR wide = BstrFromUtf8(name);
    DISPID id = DISPID_UNKNOWN;
    HRESULT hr = target->GetIDsOfNames(IID_NULL, &wide, 1, 0, &id);
    SysFreeString(wide);
    if (FAILED(hr)) {
        clear();
        return hr;
    }
    // DISPPARAMS wants the last argument first: a, b, c travel as c, b, a, and At(0) reads
    // rgvarg[2], which is a. These are plain copies sharing the BSTRs and references of args, so
    // only args is cleared.
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), nullptr,
                      static_cast<UINT>(reversed.size()), 0};
    hr = target->Invoke(id, IID_NULL, 0, flags, &params, result, nullptr, nullptr);
    clear();
    return hr;
}

VARIANT LongArg(LONG_PTR value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I8;
    v.llVal = value;
    return v;
}

VARIANT TextArg(const std::string& text) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = BstrFromUtf8(text);
    return v;
}

VARIANT DispatchArg(IDispatch* value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_DISPATCH;
    v.pdispVal = value;
    if (value)
        value->AddRef(); // released with the call's arguments
    return v;
}

VARIANT UnknownArg(IUnknown* value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_UNKNOWN;
    v.punkVal = value;
    if (value)
        value->AddRef();
    return v;
}

// The storage stays the caller's: it must match the type and live until the call returns.
VARIANT RefArg(VARTYPE type, void* where) {
    VARIANT v;
    VariantInit(&v);
    v.vt = static_cast<VARTYPE>(type | VT_BYREF);
    v.byref = where;
    return v;
}

// Clears the old value first, so the result must already be an initialised variant, as Invoke
// ensures for its handlers.
void SetLong(VARIANT* result, LONG_PTR value) {
    VariantClear(result);
    result->vt = VT_I8;
    result->llVal = value;
}

void SetText(VARIANT* result, const std::string& text) {
    VariantClear(result);
    result->vt = VT_BSTR;
    result->bstrVal = BstrFromUtf8(text);
}

void SetDispatch(VARIANT* result, IDispatch* value) {
    VariantClear(result);
    result->vt = VT_DISPATCH;
    result->pdispVal = value;
    if (value)
        value->AddRef();
}

} // namespace korvant::hostdesk
