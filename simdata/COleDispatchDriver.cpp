/*
 * Holds one IDispatch pointer and turns C-style argument lists into Invoke calls on it.
 * InvokeHelper, GetProperty and SetPropertyOfType all end in InvokeHelperV, which builds the
 * VARIANTs with TakeArgument, calls the object and hands the answer to StoreResult. An interface
 * must be attached or created first, otherwise the call returns E_POINTER. m_bAutoRelease decides
 * whether the held reference is released when the driver drops or replaces the pointer.
 */
#include "COleDispatchDriver.h"

#include "com/bstr.h"
#include "com/hresult.h"
#include "com/runtime.h"

#include <vector>

namespace {

// A null text becomes an empty BSTR, not a null one. The VARIANT that receives the string owns it
// until InvokeHelperV clears it.
BSTR BstrOf(LPCTSTR lpsz) {
    if (lpsz == nullptr)
        return SysAllocString(L"");
    CStringW wide{CString(lpsz)};
    return SysAllocString(wide.GetString());
}

// Takes the next argument of a VTS_ type into the VARIANT; false for a type
// the driver does not pass.
bool TakeArgument(BYTE type, va_list& args, VARIANT& arg) {
    switch (type) {
    case VT_I2:
        arg.vt = VT_I2;
        // Variable arguments promote short to int and float to double, so both are read in the
        // promoted type and narrowed afterwards.
        arg.iVal = static_cast<SHORT>(va_arg(args, int));
        return true;
    case VT_I4:
        arg.vt = VT_I4;
        arg.lVal = va_arg(args, LONG);
        return true;
    case VT_R4:
        arg.vt = VT_R4;
        arg.fltVal = static_cast<FLOAT>(va_arg(args, double));
        return true;
    case VT_R8:
        arg.vt = VT_R8;
        arg.dblVal = va_arg(args, double);
        return true;
    case VT_BSTR:
        arg.vt = VT_BSTR;
        arg.bstrVal = BstrOf(va_arg(args, LPCTSTR));
        return true;
    case VT_DISPATCH:
        // Passed in, not owned: the caller keeps its reference.
        arg.vt = VT_DISPATCH;
        arg.pdispVal = va_arg(args, LPDISPATCH);
        // This reference balances the Release that VariantClear makes after the call.
        if (arg.pdispVal)
            arg.pdispVal->AddRef();
        return true;
    case VT_UNKNOWN:
        arg.vt = VT_UNKNOWN;
        arg.punkVal = va_arg(args, LPUNKNOWN);
        if (arg.punkVal)
            arg.punkVal->AddRef();
        return true;
    case VT_BOOL:
        arg.vt = VT_BOOL;
        // VARIANT_TRUE is -1, so a BOOL of 1 or 5 is normalised here instead of being copied.
        arg.boolVal = va_arg(args, BOOL) ? VARIANT_TRUE : VARIANT_FALSE;
        return true;
    case VT_VARIANT: {
        const VARIANT* pSource = va_arg(args, const VARIANT*);
        // The copy can be cleared after the call without touching the caller's VARIANT. A null
        // pointer fails here and ends the call with DISP_E_BADVARTYPE.
        return pSource != nullptr && SUCCEEDED(VariantCopy(&arg, pSource));
    }
    default:
        return false;
    }
}

// Converts the result to vtRet before writing it through pvRet; the result itself stays with
// InvokeHelperV, which clears it.
HRESULT StoreResult(VARIANT& result, VARTYPE vtRet, void* pvRet) {
    if (vtRet == VT_EMPTY || pvRet == nullptr)
        return S_OK;
    if (vtRet == VT_VARIANT) {
        // The target may be uninitialised, because VariantInit overwrites it without freeing; a
        // VARIANT that still owns something must be cleared beforehand.
        VariantInit(static_cast<VARIANT*>(pvRet));
        return VariantCopy(static_cast<VARIANT*>(pvRet), &result);
    }
    VARIANT value;
    VariantInit(&value);
    // The conversion goes into a separate VARIANT, so a VT_I2 holding 7 that is asked for as VT_I4
    // is stored as the LONG 7.
    HRESULT hr = VariantChangeType(&value, &result, 0, vtRet);
    if (FAILED(hr))
        return hr;
    switch (vtRet) {
    case VT_I2:
        *static_cast<SHORT*>(pvRet) = value.iVal;
        break;
    case VT_I4:
        *static_cast<LONG*>(pvRet) = value.lVal;
        break;
    case VT_R4:
        *static_cast<float*>(pvRet) = value.fltVal;
        break;
    case VT_R8:
        *static_cast<double*>(pvRet) = value.dblVal;
        break;
    case VT_BOOL:
        *static_cast<BOOL*>(pvRet) = value.boolVal != VARIANT_FALSE;
        break;
    case VT_BSTR:
        *static_cast<CString*>(pvRet) = CString(CStringW(value.bstrVal ? value.bstrVal : L""));
        break;
    case VT_DISPATCH:
        // The caller takes over the reference the result held.
        *static_cast<LPDISPATCH*>(pvRet) = value.pdispVal;
        // Emptying the VARIANT keeps the VariantClear below from releasing the reference just
        // handed over.
        value.pdispVal = nullptr;
        value.vt = VT_EMPTY;
        break;
    // Types that convert but have no storage case, such as VT_UNKNOWN, are freed and refused, with
    // pvRet left unwritten.
    default:
        VariantClear(&value);
        return DISP_E_BADVARTYPE;
    }
    VariantClear(&value);
    return S_OK;
}

} // namespace

COleDispatchDriver::COleDispatchDriver() : m_lpDispatch(nullptr), m_bAutoRelease(TRUE) {}

COleDispatchDriver::COleDispatchDriver(LPDISPATCH lpDispatch, BOOL bAutoRelease)
    : m_lpDispatch(lpDispatch), m_bAutoRelease(bAutoRelease) {}

// The copy takes its own reference, so it must release it even when the other driver only borrows
// the pointer.
COleDispatchDriver::COleDispatchDriver(const COleDispatchDriver& other)
    : m_lpDispatch(other.m_lpDispatch), m_bAutoRelease(TRUE) {
    if (m_lpDispatch)
        m_lpDispatch->AddRef();
}

const COleDispatchDriver& COleDispatchDriver::operator=(const COleDispatchDriver& other) {
    if (this == &other || m_lpDispatch == other.m_lpDispatch)
        return *this;
    // The new reference is taken before the old one is released, so an object kept alive only
    // through the old one survives the switch.
    if (other.m_lpDispatch)
        other.m_lpDispatch->AddRef();
    ReleaseDispatch();
    m_lpDispatch = other.m_lpDispatch;
    m_bAutoRelease = TRUE;
    return *this;
}

COleDispatchDriver::~COleDispatchDriver() {
    ReleaseDispatch();
}

BOOL COleDispatchDriver::CreateDispatch(REFCLSID clsid) {
    LPDISPATCH lpDispatch = nullptr;
    HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IDispatch,
                                  reinterpret_cast<void**>(&lpDispatch));
    if (FAILED(hr) || lpDispatch == nullptr)
        return FALSE;
    // CoCreateInstance already returned a reference, so it is passed on without AddRef. A failure
    // above leaves the earlier interface attached.
    AttachDispatch(lpDispatch, TRUE);
    return TRUE;
}

BOOL COleDispatchDriver::CreateDispatch(LPCTSTR lpszProgID) {
    if (lpszProgID == nullptr)
        return FALSE;
    CStringW wide{CString(lpszProgID)};
    CLSID clsid;
    if (FAILED(CLSIDFromProgID(wide.GetString(), &clsid)))
        return FALSE;
    return CreateDispatch(clsid);
}

// Adds no reference: with bAutoRelease set, the driver takes over the one the caller holds.
void COleDispatchDriver::AttachDispatch(LPDISPATCH lpDispatch, BOOL bAutoRelease) {
    ReleaseDispatch();
    m_lpDispatch = lpDispatch;
    m_bAutoRelease = bAutoRelease;
}

// Clearing the member keeps the destructor from releasing the pointer; any reference the driver
// held passes to the caller.
LPDISPATCH COleDispatchDriver::DetachDispatch() {
    LPDISPATCH lpDispatch = m_lpDispatch;
    m_lpDispatch = nullptr;
    return lpDispatch;
}

void COleDispatchDriver::ReleaseDispatch() {
    if (m_lpDispatch && m_bAutoRelease)
        m_lpDispatch->Release();
    m_lpDispatch = nullptr;
}

HRESULT COleDispatchDriver::InvokeHelper(DISPID dwDispID, WORD wFlags, VARTYPE vtRet, void* pvRet,
                                         const BYTE* pbParamInfo, ...) {
    va_list args;
    va_start(args, pbParamInfo);
    HRESULT hr = InvokeHelperV(dwDispID, wFlags, vtRet, pvRet, pbParamInfo, args);
    va_end(args);
    return hr;
}

HRESULT COleDispatchDriver::InvokeHelperV(DISPID dwDispID, WORD wFlags, VARTYPE vtRet, void* pvRet,
                                          const BYTE* pbParamInfo, va_list argList) {
    if (m_lpDispatch == nullptr)
        return E_POINTER;
    std::vector<VARIANT> args;
    va_list list;
    // Reading from a copy leaves the caller's list where it was; each function ends its own list.
    va_copy(list, argList);
    HRESULT hr = S_OK;
    for (const BYTE* p = pbParamInfo; p && *p; ++p) {
        VARIANT arg;
        VariantInit(&arg);
        if (!TakeArgument(*p, list, arg)) {
            hr = DISP_E_BADVARTYPE;
            break;
        }
        args.push_back(arg);
    }
    va_end(list);
    if (SUCCEEDED(hr)) {
        // Dispatch arguments run last to first.
        std::vector<VARIANT> reversed(args.rbegin(), args.rend());
        // A property put must name its new value, which has to be the first entry. For an index
        // followed by a value, the reversed array is {value, index}, so the single name falls on
        // the value.
        DISPID named = DISPID_PROPERTYPUT;
        DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
        if (wFlags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
            params.rgdispidNamedArgs = &named;
            params.cNamedArgs = 1;
        }
        VARIANT result;
        VariantInit(&result);
        UINT argErr = 0;
        // With VT_EMPTY no result is requested, so the object need not produce one.
        hr = m_lpDispatch->Invoke(dwDispID, IID_NULL, 0, wFlags, &params,
                                  vtRet == VT_EMPTY ? nullptr : &result, nullptr, &argErr);
        if (SUCCEEDED(hr))
            hr = StoreResult(result, vtRet, pvRet);
        VariantClear(&result);
    }
    // Runs after a failed conversion too, freeing the arguments taken so far. The reversed array
    // holds plain bitwise copies, so clearing it as well would free strings and release interfaces
    // twice.
    for (VARIANT& arg : args)
        VariantClear(&arg);
    return hr;
}

// The cast is needed because InvokeHelper is not const, though the call leaves the driver's own
// members alone. The null type list means no arguments.
HRESULT COleDispatchDriver::GetProperty(DISPID dwDispID, VARTYPE vtProp, void* pvProp) const {
    return const_cast<COleDispatchDriver*>(this)->InvokeHelper(dwDispID, DISPATCH_PROPERTYGET,
                                                               vtProp, pvProp, nullptr);
}

HRESULT COleDispatchDriver::SetPropertyOfType(DISPID dwDispID, int nPropType, ...) {
    const auto vtProp = static_cast<VARTYPE>(nPropType);
    // The zero ends the type list: VT_I4 gives {3, 0}, so exactly one LONG is read.
    BYTE paramInfo[2] = {static_cast<BYTE>(vtProp), 0};
    va_list args;
    va_start(args, nPropType);
    HRESULT hr = InvokeHelperV(
        dwDispID, vtProp == VT_DISPATCH ? DISPATCH_PROPERTYPUTREF : DISPATCH_PROPERTYPUT, VT_EMPTY,
        nullptr, paramInfo, args);
    va_end(args);
    return hr;
}
