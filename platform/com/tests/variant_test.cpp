/*
 * Checks variants and safe arrays, above all who owns what after a copy, a conversion or a clear.
 * Small builders make the input variants, a table drives the plain conversions, and ValueObject
 * stands in for a dispatch object so that its value property and its reference count can be
 * observed. The array tests cover bounds, memory layout, locking and element copies. Each test
 * frees the texts and arrays it creates, through VariantClear or the matching free function.
 */
#include "com/dispatch.h"
#include "com/safearray.h"
#include "com/variant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

VARIANT Make(VARTYPE vt) {
    VARIANT v;
    VariantInit(&v);
    v.vt = vt;
    return v;
}
VARIANT I4(LONG value) {
    VARIANT v = Make(VT_I4);
    v.lVal = value;
    return v;
}
VARIANT R8(double value) {
    VARIANT v = Make(VT_R8);
    v.dblVal = value;
    return v;
}
VARIANT Bool(bool value) {
    VARIANT v = Make(VT_BOOL);
    // VARIANT_TRUE is -1, not 1, which is why the table expects -1 when a true value is converted
    // to a number.
    v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    return v;
}
// The variant owns the new text, so the test must pass it to VariantClear or to an owner that
// does.
VARIANT Text(const wchar_t* text) {
    VARIANT v = Make(VT_BSTR);
    v.bstrVal = SysAllocString(text);
    return v;
}

// A dispatch object whose value property is a fixed variant, counting references.
class ValueObject final : public IDispatch {
public:
    // Takes over the variant as it stands, without copying its content; the destructor clears it,
    // so the caller must not.
    explicit ValueObject(VARIANT value) : value_(value) {}
    ~ValueObject() { VariantClear(&value_); }
    ULONG references = 1;
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IDispatch) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++references; }
    // Only counts and never deletes, because the tests keep these objects on the stack. The public
    // count lets them check each added and dropped reference.
    STDMETHODIMP_(ULONG) Release() override { return --references; }
    STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                        UINT*) override {
        if (id != DISPID_VALUE)
            return DISP_E_MEMBERNOTFOUND;
        // VariantCopy clears its destination first, so result must be an initialised variant when
        // the call arrives.
        return VariantCopy(result, &value_);
    }

private:
    VARIANT value_;
};

// One row of the conversion table. For a failing row, text and number are not looked at.
struct Conversion {
    const char* label;
    VARIANT from;
    VARTYPE to;
    USHORT flags;
    HRESULT result;
    std::wstring text; // expected text when converting to VT_BSTR
    double number;     // expected value otherwise
};

// Reads the field that belongs to the kind. A kind not listed gives NAN, which equals nothing, so
// the comparison in the table test fails instead of passing by chance.
double NumberOf(const VARIANT& v) {
    switch (v.vt) {
    case VT_I2:
        return v.iVal;
    case VT_I4:
        return v.lVal;
    case VT_UI1:
        return v.bVal;
    case VT_R4:
        return v.fltVal;
    case VT_R8:
        return v.dblVal;
    case VT_BOOL:
        return v.boolVal;
    default:
        return NAN;
    }
}

TEST(Variant, ChangeTypeTable) {
    // Covers the edges of each route. 2.5 gives 2 and 3.5 gives 4, as ties go to the even
    // neighbour; 40000 exceeds the 16-bit maximum of 32767; 3e9 exceeds the 32-bit maximum of
    // 2147483647. An empty variant counts as 0 or as an empty text, but an empty or null text is
    // no number.
    std::vector<Conversion> cases = {
        {"i4 to r8", I4(7), VT_R8, 0, S_OK, L"", 7},
        {"r8 rounds half to even", R8(2.5), VT_I4, 0, S_OK, L"", 2},
        {"r8 rounds half to even up", R8(3.5), VT_I4, 0, S_OK, L"", 4},
        {"negative rounds", R8(-1.5), VT_I2, 0, S_OK, L"", -2},
        {"i4 overflows i2", I4(40000), VT_I2, 0, DISP_E_OVERFLOW, L"", 0},
        {"negative overflows ui1", I4(-1), VT_UI1, 0, DISP_E_OVERFLOW, L"", 0},
        {"r8 overflows i4", R8(3e9), VT_I4, 0, DISP_E_OVERFLOW, L"", 0},
        {"r8 overflows r4", R8(1e300), VT_R4, 0, DISP_E_OVERFLOW, L"", 0},
        {"bool to i4", Bool(true), VT_I4, 0, S_OK, L"", -1},
        {"i4 to bool", I4(5), VT_BOOL, 0, S_OK, L"", -1},
        {"empty to i4", Make(VT_EMPTY), VT_I4, 0, S_OK, L"", 0},
        {"text to r8", Text(L" 1.25 "), VT_R8, 0, S_OK, L"", 1.25},
        {"text to i4 rounds", Text(L"2.5"), VT_I4, 0, S_OK, L"", 2},
        {"true text to bool", Text(L"True"), VT_BOOL, 0, S_OK, L"", -1},
        {"false text to i2", Text(L"false"), VT_I2, 0, S_OK, L"", 0},
        {"bad text", Text(L"12abc"), VT_I4, 0, DISP_E_TYPEMISMATCH, L"", 0},
        {"empty text", Text(L""), VT_R8, 0, DISP_E_TYPEMISMATCH, L"", 0},
        {"null text", Make(VT_BSTR), VT_R8, 0, DISP_E_TYPEMISMATCH, L"", 0},
        {"i4 to text", I4(-42), VT_BSTR, 0, S_OK, L"-42", 0},
        {"r8 to text", R8(0.1), VT_BSTR, 0, S_OK, L"0.1", 0},
        {"large r8 to text", R8(1e20), VT_BSTR, 0, S_OK, L"1E+20", 0},
        {"bool to text", Bool(true), VT_BSTR, 0, S_OK, L"-1", 0},
        {"bool to alpha text", Bool(false), VT_BSTR, VARIANT_ALPHABOOL, S_OK, L"False", 0},
        {"empty to text", Make(VT_EMPTY), VT_BSTR, 0, S_OK, L"", 0},
        {"null to i4", Make(VT_NULL), VT_I4, 0, DISP_E_TYPEMISMATCH, L"", 0},
        {"error to i4", Make(VT_ERROR), VT_I4, 0, DISP_E_TYPEMISMATCH, L"", 0},
        {"i4 to error", I4(1), VT_ERROR, 0, DISP_E_TYPEMISMATCH, L"", 0},
        {"unknown target", I4(1), 0x0FFF, 0, DISP_E_BADVARTYPE, L"", 0},
    };
    // Taken by non-const reference because the loop clears each source, which frees the texts the
    // table allocated.
    for (auto& c : cases) {
        VARIANT out;
        VariantInit(&out);
        EXPECT_EQ(VariantChangeType(&out, &c.from, c.flags, c.to), c.result) << c.label;
        if (c.result == S_OK) {
            EXPECT_EQ(out.vt, c.to) << c.label;
            if (c.to == VT_BSTR)
                EXPECT_EQ(korvant::ViewOf(out.bstrVal), c.text) << c.label;
            else
                EXPECT_DOUBLE_EQ(NumberOf(out), c.number) << c.label;
        } else {
            // out was VT_EMPTY before the call, so it still has to be after a failed conversion.
            EXPECT_EQ(out.vt, VT_EMPTY) << c.label << ": destination untouched";
        }
        VariantClear(&out);
        VariantClear(&c.from);
    }
}

TEST(Variant, ChangeTypeInPlaceAndByReference) {
    VARIANT v = Text(L"17");
    // Source and destination are the same variant: the value must be read before the old text is
    // freed.
    ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_I4), S_OK); // frees the old text
    EXPECT_EQ(v.vt, VT_I4);
    EXPECT_EQ(v.lVal, 17);

    double target = 2.75;
    VARIANT ref = Make(VT_R8 | VT_BYREF);
    ref.pdblVal = &target;
    VARIANT out;
    VariantInit(&out);
    ASSERT_EQ(VariantChangeType(&out, &ref, 0, VT_I4), S_OK);
    // The reference is followed to target, and 2.75 rounds to 3.
    EXPECT_EQ(out.lVal, 3);

    VARIANT inner = Text(L"inner");
    VARIANT refVariant = Make(VT_VARIANT | VT_BYREF);
    refVariant.pvarVal = &inner;
    // out still holds the long from before; the call clears it and then stores a text of its own,
    // hence the different pointers.
    ASSERT_EQ(VariantCopyInd(&out, &refVariant), S_OK);
    EXPECT_EQ(out.vt, VT_BSTR);
    EXPECT_NE(out.bstrVal, inner.bstrVal);
    EXPECT_STREQ(out.bstrVal, L"inner");
    VariantClear(&out);
    VariantClear(&inner);
    EXPECT_EQ(VariantClear(&ref), S_OK); // by reference: owns nothing
}

TEST(Variant, DispatchConvertsThroughItsValueProperty) {
    ValueObject object(I4(12));
    VARIANT v = Make(VT_DISPATCH);
    // The pointer is stored without AddRef, so v borrows the object and is not cleared at the end.
    v.pdispVal = &object;
    VARIANT out;
    VariantInit(&out);
    // Invoke yields the long 12, which is then formatted as text.
    ASSERT_EQ(VariantChangeType(&out, &v, 0, VT_BSTR), S_OK);
    EXPECT_STREQ(out.bstrVal, L"12");
    VariantClear(&out);
    // With this flag the object may not be asked for its value, so there is nothing left to
    // convert.
    EXPECT_EQ(VariantChangeType(&out, &v, VARIANT_NOVALUEPROP, VT_I4), DISP_E_TYPEMISMATCH);
    // Converting to VT_UNKNOWN asks for the object itself. QueryInterface adds the second
    // reference and clearing out drops it.
    ASSERT_EQ(VariantChangeType(&out, &v, 0, VT_UNKNOWN), S_OK);
    EXPECT_EQ(object.references, 2u);
    VariantClear(&out);
    EXPECT_EQ(object.references, 1u);
}

TEST(Variant, CopyAndClearOwnTextsAndReferences) {
    ValueObject object(Make(VT_EMPTY));
    VARIANT a = Make(VT_DISPATCH);
    a.pdispVal = &object;
    VARIANT b = Text(L"x");
    ASSERT_EQ(VariantCopy(&b, &a), S_OK); // frees the text, adds a reference
    EXPECT_EQ(object.references, 2u);
    EXPECT_EQ(VariantClear(&b), S_OK);
    EXPECT_EQ(object.references, 1u);
    EXPECT_EQ(b.vt, VT_EMPTY);

    VARIANT bad = Make(0x0FFF);
    EXPECT_EQ(VariantClear(&bad), DISP_E_BADVARTYPE);
    // The source kind is checked before the destination is touched.
    EXPECT_EQ(VariantCopy(&b, &bad), DISP_E_BADVARTYPE);
    EXPECT_EQ(VariantClear(nullptr), E_INVALIDARG);
}

TEST(SafeArray, TwoDimensionsFirstIndexFastest) {
    SAFEARRAYBOUND bounds[2] = {{3, 1}, {2, 0}}; // 3 rows from 1, 2 columns from 0
    // An upper bound is the lower bound plus the count minus one: 1 + 3 - 1 = 3 for the rows and 0
    // + 2 - 1 = 1 for the columns. Dimensions are numbered from 1, so asking for the third fails.
    SAFEARRAY* array = SafeArrayCreate(VT_R8, 2, bounds);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(SafeArrayGetDim(array), 2u);
    EXPECT_EQ(SafeArrayGetElemsize(array), sizeof(double));
    LONG low = 0, high = 0;
    EXPECT_EQ(SafeArrayGetLBound(array, 1, &low), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(array, 1, &high), S_OK);
    EXPECT_EQ(low, 1);
    EXPECT_EQ(high, 3);
    EXPECT_EQ(SafeArrayGetUBound(array, 2, &high), S_OK);
    EXPECT_EQ(high, 1);
    EXPECT_EQ(SafeArrayGetLBound(array, 3, &low), DISP_E_BADINDEX);

    for (LONG column = 0; column < 2; ++column) {
        for (LONG row = 1; row <= 3; ++row) {
            LONG index[2] = {row, column};
            // Encodes the position in the value, so that the raw memory below shows which element
            // sits where: row 2, column 1 holds 21.
            double value = row * 10 + column;
            ASSERT_EQ(SafeArrayPutElement(array, index, &value), S_OK);
        }
    }
    LONG outside[2] = {4, 0};
    double value = 0;
    EXPECT_EQ(SafeArrayGetElement(array, outside, &value), DISP_E_BADINDEX);

    double* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(array, reinterpret_cast<void**>(&data)), S_OK);
    // Access locks the array, and a locked array refuses to be destroyed until
    // SafeArrayUnaccessData.
    EXPECT_EQ(SafeArrayDestroy(array), DISP_E_ARRAYISLOCKED);
    // An element lies at (row - 1) + 3 * column, so row 2, column 1 is at 1 + 3 = 4, where 21 is
    // expected.
    const double expected[6] = {10, 20, 30, 11, 21, 31};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(data[i], expected[i]) << i;
    EXPECT_EQ(SafeArrayUnaccessData(array), S_OK);
    EXPECT_EQ(SafeArrayDestroy(array), S_OK);
    EXPECT_EQ(SafeArrayCreate(VT_R8, 0, bounds), nullptr);
    EXPECT_EQ(SafeArrayCreate(VT_NULL, 1, bounds), nullptr);
}

TEST(SafeArray, TextElementsAreCopiedAndFreed) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, 2);
    ASSERT_NE(array, nullptr);
    BSTR name = SysAllocString(L"X");
    LONG index = 1;
    // For texts the BSTR itself is passed, not a pointer to it as with the doubles above.
    ASSERT_EQ(SafeArrayPutElement(array, &index, name), S_OK);
    SysFreeString(name); // the array holds its own copy

    VARIANT holder;
    VariantInit(&holder);
    holder.vt = VT_ARRAY | VT_BSTR;
    // From here the variant owns the array, and clearing holder destroys it.
    holder.parray = array;
    VARIANT copy;
    VariantInit(&copy);
    ASSERT_EQ(VariantCopy(&copy, &holder), S_OK);
    EXPECT_NE(copy.parray, array);
    BSTR got = nullptr;
    // Reading an element also returns a copy, which the caller frees.
    ASSERT_EQ(SafeArrayGetElement(copy.parray, &index, &got), S_OK);
    EXPECT_STREQ(got, L"X");
    SysFreeString(got);
    VARTYPE vt = 0;
    EXPECT_EQ(SafeArrayGetVartype(copy.parray, &vt), S_OK);
    EXPECT_EQ(vt, VT_BSTR);
    EXPECT_EQ(VariantClear(&copy), S_OK);
    EXPECT_EQ(VariantClear(&holder), S_OK);
}

} // namespace
