/*
 * Implements the automation variant: initialising, clearing, copying and converting tagged values.
 * For a conversion, VariantChangeType takes an owned copy of the source, Coerce picks a route by
 * source and target kind, numbers pass through Number and StoreNumber, and the result replaces the
 * destination at the very end. A variant owns the text, array or interface reference it holds by
 * value, while one with VT_BYREF only borrows a pointer. Destinations must be initialised
 * variants, because their old content is released before they are overwritten.
 */
#include "com/variant.h"

#include "com/dispatch.h"
#include "com/safearray.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <limits>
#include <string>

namespace {

// Expects the bare kind with the flag bits stripped. A code not listed makes IsValidType fail,
// which the public functions report as DISP_E_BADVARTYPE.
bool IsKnownBaseType(VARTYPE vt) {
    switch (vt) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_I2:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_ERROR:
    case VT_BOOL:
    case VT_VARIANT:
    case VT_UNKNOWN:
    case VT_I1:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_I8:
    case VT_UI8:
    case VT_INT:
    case VT_UINT:
        return true;
    default:
        return false;
    }
}

// Judges the kind together with its flags: VT_VARIANT | VT_BYREF passes, VT_VARIANT alone does
// not, and 0x0FFF fails because its base kind is unknown.
bool IsValidType(VARTYPE vt) {
    if (vt & (VT_VECTOR | VT_RESERVED))
        return false;
    const VARTYPE base = vt & VT_TYPEMASK;
    if (!IsKnownBaseType(base))
        return false;
    // A variant inside a variant exists only by reference or in an array.
    if (base == VT_VARIANT && !(vt & (VT_BYREF | VT_ARRAY)))
        return false;
    // Empty and null have no stored value, so there can be no reference to one and no array of
    // them.
    if ((vt & (VT_BYREF | VT_ARRAY)) && (base == VT_EMPTY || base == VT_NULL))
        return false;
    return true;
}

// The kinds that NumberOf reads and StoreNumber writes; the two switches must be kept in step with
// this list. VT_CY and VT_ERROR are absent, so they do not convert to or from numbers.
bool IsNumericType(VARTYPE vt) {
    switch (vt) {
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_I8:
    case VT_INT:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UI8:
    case VT_UINT:
    case VT_R4:
    case VT_R8:
    case VT_DATE:
    case VT_BOOL:
        return true;
    default:
        return false;
    }
}

// A number read from any numeric kind: integers exactly, the rest as double.
struct Number {
    // Tells which fields count: when true, isUnsigned selects unsignedValue or signedValue; when
    // false, only real holds the value.
    bool integral;
    long long signedValue;
    unsigned long long unsignedValue;
    bool isUnsigned;
    // Filled for integers too, so that floating-point targets can read it directly. Beyond 2^53 it
    // may be rounded, which is why integer targets use the exact fields.
    double real;
};

Number FromSigned(long long v) {
    return Number{true, v, 0, false, static_cast<double>(v)};
}
Number FromUnsigned(unsigned long long v) {
    return Number{true, 0, v, true, static_cast<double>(v)};
}
Number FromReal(double v) {
    return Number{false, 0, 0, false, v};
}

Number NumberOf(const VARIANT& v) {
    switch (v.vt) {
    case VT_I1:
        return FromSigned(v.cVal);
    case VT_I2:
        return FromSigned(v.iVal);
    case VT_I4:
        return FromSigned(v.lVal);
    case VT_I8:
        return FromSigned(v.llVal);
    case VT_INT:
        return FromSigned(v.intVal);
    case VT_BOOL:
        // Any nonzero boolVal reads as -1, the value of VARIANT_TRUE.
        return FromSigned(v.boolVal ? -1 : 0);
    case VT_UI1:
        return FromUnsigned(v.bVal);
    case VT_UI2:
        return FromUnsigned(v.uiVal);
    case VT_UI4:
        return FromUnsigned(v.ulVal);
    case VT_UI8:
        return FromUnsigned(v.ullVal);
    case VT_UINT:
        return FromUnsigned(v.uintVal);
    case VT_R4:
        return FromReal(v.fltVal);
    case VT_R8:
        return FromReal(v.dblVal);
    case VT_DATE:
        return FromReal(v.date);
    default:
        return FromSigned(0);
    }
}

// Rounds a real the automation way (half to even) and checks it fits.
template <typename T> HRESULT ToInteger(const Number& n, T& out) {
    using Limits = std::numeric_limits<T>;
    if (n.integral) {
        if (n.isUnsigned) {
            // A maximum is never negative, so widening it to unsigned long long keeps the
            // comparison exact: 40000 against 32767 overflows a 16-bit signed target.
            if (n.unsignedValue > static_cast<unsigned long long>(Limits::max()))
                return DISP_E_OVERFLOW;
            out = static_cast<T>(n.unsignedValue);
            return S_OK;
        }
        // Split by signedness because the maximum of an unsigned 64-bit type does not fit in long
        // long; cast that way it would become -1 and valid values would be refused.
        if constexpr (Limits::is_signed) {
            if (n.signedValue < static_cast<long long>(Limits::min()) ||
                n.signedValue > static_cast<long long>(Limits::max()))
                return DISP_E_OVERFLOW;
        } else {
            // The sign is tested first: -1 cast to unsigned long long would equal the 64-bit
            // maximum and pass for an unsigned 64-bit target.
            if (n.signedValue < 0 || static_cast<unsigned long long>(n.signedValue) > Limits::max())
                return DISP_E_OVERFLOW;
        }
        out = static_cast<T>(n.signedValue);
        return S_OK;
    }
    // NaN compares false with both bounds below and would otherwise reach the cast, whose result
    // is undefined for it.
    if (!std::isfinite(n.real))
        return DISP_E_OVERFLOW;
    // nearbyint follows the current rounding mode, by default half to even: 2.5 gives 2 and -1.5
    // gives -2. Rounding comes before the range check because it can cross the limit: for a 16-bit
    // signed target 32767.5 becomes 32768 and overflows.
    const double rounded = std::nearbyint(n.real);
    // The bounds are exact powers of two, so the comparisons are exact.
    const double low = static_cast<double>(Limits::min());
    // digits leaves out the sign bit, so a 32-bit signed type gives 2^31. Comparing with >=
    // against this power avoids the maximum itself, which for 64-bit types has no exact double.
    const double high = std::ldexp(1.0, Limits::digits); // one past the maximum
    if (rounded < low || rounded >= high)
        return DISP_E_OVERFLOW;
    out = static_cast<T>(rounded);
    return S_OK;
}

// Strips spaces and tabs at both ends; a text of nothing else becomes empty, which ParseNumber
// refuses.
std::wstring Trimmed(BSTR text) {
    std::wstring s(korvant::ViewOf(text));
    const auto first = s.find_first_not_of(L" \t");
    if (first == std::wstring::npos)
        return {};
    const auto last = s.find_last_not_of(L" \t");
    return s.substr(first, last - first + 1);
}

// Both strings must end together, so neither "tru" nor "trues" matches "true".
bool EqualNoCase(const std::wstring& a, const wchar_t* b) {
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (std::towlower(a[i]) != std::towlower(b[i]))
            return false;
    return i == a.size() && !b[i];
}

HRESULT ParseNumber(BSTR text, Number& out) {
    const std::wstring s = Trimmed(text);
    if (s.empty())
        return DISP_E_TYPEMISMATCH;
    wchar_t* end = nullptr;
    // wcstod sets errno on a range error but does not reset it on success, so an older ERANGE has
    // to be wiped first.
    errno = 0;
    const double value = std::wcstod(s.c_str(), &end);
    // The whole text must be used up: for "12abc" parsing stops after 12, and the text is refused
    // instead of being read as 12.
    if (end != s.c_str() + s.size())
        return DISP_E_TYPEMISMATCH;
    // ERANGE is also possible for results too small for a double. Only an infinite result counts
    // as overflow; a tiny one is accepted as returned.
    if (errno == ERANGE && std::isinf(value))
        return DISP_E_OVERFLOW;
    out = FromReal(value);
    return S_OK;
}

std::wstring FormatNumber(const VARIANT& v, USHORT flags) {
    wchar_t buffer[64];
    switch (v.vt) {
    case VT_BOOL:
        // Either flag selects the words, which are the same English ones for both.
        if (flags & (VARIANT_ALPHABOOL | VARIANT_LOCALBOOL))
            return v.boolVal ? L"True" : L"False";
        return v.boolVal ? L"-1" : L"0";
    case VT_R4:
        // Seven digits for a float and fifteen for a double keep binary rounding noise out of the
        // text: 0.1 prints as 0.1, not as 0.10000000000000001. %G turns to an exponent for large
        // values, so 1e20 prints as 1E+20.
        std::swprintf(buffer, 64, L"%.7G", static_cast<double>(v.fltVal));
        return buffer;
    case VT_R8:
        std::swprintf(buffer, 64, L"%.15G", v.dblVal);
        return buffer;
    default:
        break;
    }
    const Number n = NumberOf(v);
    if (n.isUnsigned)
        std::swprintf(buffer, 64, L"%llu", n.unsignedValue);
    else
        std::swprintf(buffer, 64, L"%lld", n.signedValue);
    return buffer;
}

// Sets out.vt only after the value is stored. On failure out therefore keeps the kind it came
// with, VT_EMPTY from Coerce, and clearing it frees nothing.
HRESULT StoreNumber(const Number& n, VARTYPE vt, VARIANT& out) {
    HRESULT hr = S_OK;
    switch (vt) {
    case VT_I1:
        hr = ToInteger(n, out.cVal);
        break;
    case VT_I2:
        hr = ToInteger(n, out.iVal);
        break;
    case VT_I4:
        hr = ToInteger(n, out.lVal);
        break;
    case VT_I8:
        hr = ToInteger(n, out.llVal);
        break;
    case VT_INT:
        hr = ToInteger(n, out.intVal);
        break;
    case VT_UI1:
        hr = ToInteger(n, out.bVal);
        break;
    case VT_UI2:
        hr = ToInteger(n, out.uiVal);
        break;
    case VT_UI4:
        hr = ToInteger(n, out.ulVal);
        break;
    case VT_UI8:
        hr = ToInteger(n, out.ullVal);
        break;
    case VT_UINT:
        hr = ToInteger(n, out.uintVal);
        break;
    case VT_R8:
        out.dblVal = n.real;
        break;
    case VT_DATE:
        out.date = n.real;
        break;
    case VT_R4:
        // A finite value beyond FLT_MAX, such as 1e300, is refused before the cast. Infinity and
        // NaN have float forms and pass through.
        if (std::isfinite(n.real) && std::fabs(n.real) > FLT_MAX)
            return DISP_E_OVERFLOW;
        out.fltVal = static_cast<float>(n.real);
        break;
    case VT_BOOL:
        // Nothing is rounded here, so 0.4 is true although it would become 0 as an integer.
        out.boolVal = (n.integral ? (n.isUnsigned ? n.unsignedValue != 0 : n.signedValue != 0)
                                  : n.real != 0.0)
                          ? VARIANT_TRUE
                          : VARIANT_FALSE;
        break;
    default:
        return DISP_E_TYPEMISMATCH;
    }
    if (FAILED(hr))
        return hr;
    out.vt = vt;
    return S_OK;
}

// Copies the value a VT_BYREF variant refers to; the caller has checked vt.
HRESULT Dereference(const VARIANT& src, VARIANT& out) {
    // Removes only the reference flag, so base keeps VT_ARRAY and a referenced array of variants
    // does not match VT_VARIANT below.
    const VARTYPE base = src.vt & ~VT_BYREF;
    if (!src.byref)
        return E_INVALIDARG;
    // A borrowed view of the referenced data. VariantCopy makes the owned copy from it, so value
    // must not be cleared: that would free the caller's text or release its object.
    VARIANT value;
    VariantInit(&value);
    if (base == VT_VARIANT)
        return VariantCopy(&out, src.pvarVal);
    value.vt = base;
    if (base & VT_ARRAY) {
        value.parray = *src.pparray;
        return VariantCopy(&out, &value);
    }
    switch (base) {
    // Kinds of equal width share a case, because the fields overlay the same storage and only the
    // bits have to move.
    case VT_I1:
    case VT_UI1:
        value.bVal = *src.pbVal;
        break;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
        value.iVal = *src.piVal;
        break;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_ERROR:
        value.lVal = *src.plVal;
        break;
    case VT_R4:
        value.fltVal = *src.pfltVal;
        break;
    case VT_R8:
        value.dblVal = *src.pdblVal;
        break;
    case VT_DATE:
        value.date = *src.pdate;
        break;
    case VT_I8:
    case VT_UI8:
        value.llVal = *src.pllVal;
        break;
    case VT_CY:
        value.cyVal = *src.pcyVal;
        break;
    case VT_BSTR:
        value.bstrVal = *src.pbstrVal;
        break;
    case VT_UNKNOWN:
        value.punkVal = *src.ppunkVal;
        break;
    case VT_DISPATCH:
        value.pdispVal = *src.ppdispVal;
        break;
    default:
        return DISP_E_BADVARTYPE;
    }
    return VariantCopy(&out, &value);
}

// The value property of a dispatch object, for conversions from VT_DISPATCH.
HRESULT ValueProperty(IDispatch* object, VARIANT& out) {
    if (!object)
        return DISP_E_TYPEMISMATCH;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    // The object may treat the result as an existing variant and clear it, so it must be a valid
    // empty one before the call.
    VariantInit(&out);
    const HRESULT hr = object->Invoke(DISPID_VALUE, IID_NULL, LOCALE_USER_DEFAULT,
                                      DISPATCH_PROPERTYGET, &none, &out, nullptr, nullptr);
    // The object's own error code is dropped; the caller learns only that there was no value to
    // convert.
    if (FAILED(hr))
        return DISP_E_TYPEMISMATCH;
    if (out.vt == VT_DISPATCH) {
        // An object whose value is an object again has no value to convert.
        VariantClear(&out);
        return DISP_E_TYPEMISMATCH;
    }
    return S_OK;
}

// Converts a value that is not by reference; out starts empty.
HRESULT Coerce(const VARIANT& in, USHORT flags, VARTYPE vt, VARIANT& out, int depth = 0) {
    // Must come first: the copy also serves arrays, currency, error codes and null, which the
    // checks below would refuse.
    if (in.vt == vt)
        return VariantCopy(&out, &in);
    // Stands before the test for null, so VT_NULL converts to VT_EMPTY.
    if (vt == VT_EMPTY)
        return S_OK;
    // A null source converts to nothing further, and only an empty source converts to null.
    if (in.vt == VT_NULL || vt == VT_NULL)
        return in.vt == VT_EMPTY && vt == VT_NULL ? (out.vt = VT_NULL, S_OK) : DISP_E_TYPEMISMATCH;
    if ((in.vt & VT_ARRAY) || (vt & VT_ARRAY))
        return DISP_E_TYPEMISMATCH;

    // VT_UNKNOWN is left out because it asks for the object itself, not for its value.
    if (in.vt == VT_DISPATCH && vt != VT_UNKNOWN) {
        if (flags & VARIANT_NOVALUEPROP || depth > 0)
            return DISP_E_TYPEMISMATCH;
        VARIANT value;
        if (HRESULT hr = ValueProperty(in.pdispVal, value); FAILED(hr))
            return hr;
        // The value takes the same route as a plain source: an object whose value is the long 12
        // gives the text "12". The value belongs to this function and is cleared whatever the
        // outcome.
        const HRESULT hr = Coerce(value, flags, vt, out, depth + 1);
        VariantClear(&value);
        return hr;
    }

    switch (vt) {
    case VT_BSTR: {
        if (in.vt == VT_EMPTY) {
            out.bstrVal = SysAllocString(L"");
        } else if (IsNumericType(in.vt)) {
            const std::wstring text = FormatNumber(in, flags);
            out.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        } else {
            return DISP_E_TYPEMISMATCH;
        }
        // The kind is set after this check, so a failed allocation leaves out empty.
        if (!out.bstrVal)
            return E_OUTOFMEMORY;
        out.vt = VT_BSTR;
        return S_OK;
    }
    case VT_UNKNOWN:
    case VT_DISPATCH: {
        if (in.vt == VT_EMPTY) {
            out.vt = vt;
            out.punkVal = nullptr;
            return S_OK;
        }
        if (in.vt != VT_UNKNOWN && in.vt != VT_DISPATCH)
            return DISP_E_TYPEMISMATCH;
        // A null pointer stays null under the new kind, without a call through it.
        if (!in.punkVal) {
            out.vt = vt;
            out.punkVal = nullptr;
            return S_OK;
        }
        void* result = nullptr;
        // The reference QueryInterface adds passes to out and is released by a later VariantClear.
        const HRESULT hr =
            in.punkVal->QueryInterface(vt == VT_UNKNOWN ? IID_IUnknown : IID_IDispatch, &result);
        if (FAILED(hr))
            return hr;
        out.vt = vt;
        // byref shares its storage with punkVal and pdispVal, so one assignment serves both target
        // kinds.
        out.byref = result;
        return S_OK;
    }
    case VT_ERROR:
    case VT_CY:
        return DISP_E_TYPEMISMATCH;
    default:
        break;
    }

    if (!IsNumericType(vt))
        return DISP_E_BADVARTYPE;
    Number n = FromSigned(0);
    if (in.vt == VT_EMPTY) {
        n = FromSigned(0);
    } else if (in.vt == VT_BSTR) {
        const std::wstring text = Trimmed(in.bstrVal);
        // The two words are tried before the number parser, and true counts as -1, so "True"
        // converted to VT_I4 gives -1.
        if (EqualNoCase(text, L"true"))
            n = FromSigned(-1);
        else if (EqualNoCase(text, L"false"))
            n = FromSigned(0);
        else if (HRESULT hr = ParseNumber(in.bstrVal, n); FAILED(hr))
            return hr;
    } else if (IsNumericType(in.vt)) {
        n = NumberOf(in);
    } else {
        return DISP_E_TYPEMISMATCH;
    }
    return StoreNumber(n, vt, out);
}

} // namespace

extern "C" {

// Overwrites without releasing anything, so it is meant for fresh storage; a variant that owns
// something needs VariantClear.
void VariantInit(VARIANTARG* pvarg) {
    if (!pvarg)
        return;
    pvarg->vt = VT_EMPTY;
    pvarg->wReserved1 = pvarg->wReserved2 = pvarg->wReserved3 = 0;
    pvarg->llVal = 0;
}

HRESULT VariantClear(VARIANTARG* pvarg) {
    if (!pvarg)
        return E_INVALIDARG;
    if (!IsValidType(pvarg->vt) && pvarg->vt != VT_EMPTY)
        return DISP_E_BADVARTYPE;
    // A reference owns nothing, so only the variant is reset and the data it points to stays.
    if (!(pvarg->vt & VT_BYREF)) {
        if (pvarg->vt & VT_ARRAY) {
            // A locked array cannot be destroyed. Returning here leaves the variant as it was, so
            // it can be cleared again after unlocking.
            if (const HRESULT hr = SafeArrayDestroy(pvarg->parray); FAILED(hr))
                return hr;
        } else if (pvarg->vt == VT_BSTR) {
            SysFreeString(pvarg->bstrVal);
        } else if ((pvarg->vt == VT_DISPATCH || pvarg->vt == VT_UNKNOWN) && pvarg->punkVal) {
            pvarg->punkVal->Release();
        }
    }
    VariantInit(pvarg);
    return S_OK;
}

HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc) {
    if (!pvargDest || !pvargSrc)
        return E_INVALIDARG;
    if (pvargDest == pvargSrc)
        return S_OK;
    if (!IsValidType(pvargSrc->vt) && pvargSrc->vt != VT_EMPTY)
        return DISP_E_BADVARTYPE;
    // Begins as a bitwise copy that still shares text, array or object with the source; the
    // branches below give it its own. For a reference the shared pointer is the wanted result.
    VARIANT copy = *pvargSrc;
    if (!(copy.vt & VT_BYREF)) {
        if (copy.vt & VT_ARRAY) {
            copy.parray = nullptr;
            if (pvargSrc->parray) {
                if (const HRESULT hr = SafeArrayCopy(pvargSrc->parray, &copy.parray); FAILED(hr))
                    return hr;
            }
        } else if (copy.vt == VT_BSTR && pvargSrc->bstrVal) {
            // Copying by stored length keeps null characters inside the text.
            copy.bstrVal = SysAllocStringLen(pvargSrc->bstrVal, SysStringLen(pvargSrc->bstrVal));
            if (!copy.bstrVal)
                return E_OUTOFMEMORY;
        } else if ((copy.vt == VT_DISPATCH || copy.vt == VT_UNKNOWN) && copy.punkVal) {
            copy.punkVal->AddRef();
        }
    }
    // The destination is released only once the copy is complete, so a failed allocation leaves it
    // unchanged. If it cannot be released, for instance because it holds a locked array, the
    // finished copy is discarded.
    if (const HRESULT hr = VariantClear(pvargDest); FAILED(hr)) {
        VariantClear(&copy);
        return hr;
    }
    *pvargDest = copy;
    return S_OK;
}

HRESULT VariantCopyInd(VARIANT* pvarDest, const VARIANTARG* pvargSrc) {
    if (!pvarDest || !pvargSrc)
        return E_INVALIDARG;
    if (!(pvargSrc->vt & VT_BYREF))
        return VariantCopy(pvarDest, pvargSrc);
    if (!IsValidType(pvargSrc->vt))
        return DISP_E_BADVARTYPE;
    VARIANT value;
    VariantInit(&value);
    // Goes through a separate variant, so pvarDest may be the very variant that the reference
    // points to.
    if (const HRESULT hr = Dereference(*pvargSrc, value); FAILED(hr))
        return hr;
    if (const HRESULT hr = VariantClear(pvarDest); FAILED(hr)) {
        VariantClear(&value);
        return hr;
    }
    *pvarDest = value;
    return S_OK;
}

HRESULT VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, USHORT wFlags,
                          VARTYPE vt) {
    if (!pvargDest || !pvarSrc)
        return E_INVALIDARG;
    if (!IsValidType(vt) && vt != VT_EMPTY)
        return DISP_E_BADVARTYPE;
    // The result is an owned value, so a reference is refused as a target although IsValidType
    // accepts it.
    if (vt & VT_BYREF)
        return DISP_E_TYPEMISMATCH;
    // Work on a copy of the value, so that the destination may be the source.
    VARIANT source;
    VariantInit(&source);
    if (const HRESULT hr = VariantCopyInd(&source, pvarSrc); FAILED(hr))
        return hr;
    VARIANT result;
    VariantInit(&result);
    const HRESULT hr = Coerce(source, wFlags, vt, result);
    VariantClear(&source);
    if (FAILED(hr)) {
        VariantClear(&result);
        return hr;
    }
    // The destination changes last, so any earlier failure leaves it as it was. From here on only
    // result is needed, and the source may be overwritten.
    if (const HRESULT cleared = VariantClear(pvargDest); FAILED(cleared)) {
        VariantClear(&result);
        return cleared;
    }
    *pvargDest = result;
    return S_OK;
}

// The locale is ignored, so the result is that of VariantChangeType.
HRESULT VariantChangeTypeEx(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, LCID, USHORT wFlags,
                            VARTYPE vt) {
    return VariantChangeType(pvargDest, pvarSrc, wFlags, vt);
}

} // extern "C"
