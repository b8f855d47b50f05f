/*
 * Translates between the nested variant arrays of the table editor and three plain vectors of
 * doubles. Reading checks the outer array, then copies its parts in the order x, y, values, and
 * compares the counts last. Building goes the opposite way in the same order, so a table that was
 * built can be read again. Both directions work on copies of the array elements and free each copy
 * themselves.
 */
#include "ZuTableVariant.h"

namespace zufiletypes {

namespace {

// Elements of a one-dimensional array of variants, each a double.
bool ReadDoubles(SAFEARRAY* array, std::vector<double>& values) {
    if (array == nullptr || SafeArrayGetDim(array) != 1)
        return false;
    VARTYPE type = VT_EMPTY;
    if (FAILED(SafeArrayGetVartype(array, &type)) || type != VT_VARIANT)
        return false;
    LONG lower = 0, upper = -1;
    SafeArrayGetLBound(array, 1, &lower);
    SafeArrayGetUBound(array, 1, &upper);
    values.clear();
    // The loop runs over the array's own bounds, so a lower bound other than 0 works, and an empty
    // array gives an empty vector.
    for (LONG i = lower; i <= upper; ++i) {
        VARIANT element;
        VariantInit(&element);
        if (FAILED(SafeArrayGetElement(array, &i, &element)))
            return false;
        // Type and value are taken before the clear, which resets the element. A value of another
        // type is dropped unused.
        const bool isDouble = element.vt == VT_R8;
        const double value = element.dblVal;
        VariantClear(&element);
        if (!isDouble)
            return false;
        values.push_back(value);
    }
    return true;
}

SAFEARRAY* MakeDoubles(const std::vector<double>& values) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(values.size()));
    if (array == nullptr)
        return nullptr;
    for (LONG i = 0; i < static_cast<LONG>(values.size()); ++i) {
        VARIANT element;
        VariantInit(&element);
        element.vt = VT_R8;
        element.dblVal = values[static_cast<size_t>(i)];
        if (FAILED(SafeArrayPutElement(array, &i, &element))) {
            SafeArrayDestroy(array);
            return nullptr;
        }
    }
    return array;
}

} // namespace

TableCheck ReadTableVariant(const VARIANT& variant, Table& table) {
    if (variant.vt != (VT_ARRAY | VT_VARIANT) || variant.parray == nullptr ||
        SafeArrayGetDim(variant.parray) != 1)
        return TableCheck::Malformed;
    LONG lower = 0, upper = -1;
    SafeArrayGetLBound(variant.parray, 1, &lower);
    SafeArrayGetUBound(variant.parray, 1, &upper);
    // Bounds 0 to 2 and 1 to 3 both pass, as the index below is counted from lower.
    if (upper - lower + 1 != 3)
        return TableCheck::Malformed;
    std::vector<double>* parts[] = {&table.x, &table.y, &table.values};
    for (LONG i = 0; i < 3; ++i) {
        LONG index = lower + i;
        VARIANT part;
        VariantInit(&part);
        if (FAILED(SafeArrayGetElement(variant.parray, &index, &part)))
            return TableCheck::Malformed;
        const bool ok = part.vt == (VT_ARRAY | VT_R8) && ReadDoubles(part.parray, *parts[i]);
        VariantClear(&part);
        if (!ok)
            return TableCheck::Malformed;
    }
    // With 3 x and 2 y values the table needs 6. After a failure the vectors may already be partly
    // overwritten.
    if (table.values.size() != table.x.size() * table.y.size())
        return TableCheck::WrongCount;
    return TableCheck::Ok;
}

// The variant must be initialised by the caller, because clearing it reads its type. On failure it
// stays empty.
bool MakeTableVariant(const Table& table, VARIANT* out) {
    VariantClear(out);
    SAFEARRAY* outer = SafeArrayCreateVector(VT_VARIANT, 0, 3);
    if (outer == nullptr)
        return false;
    const std::vector<double>* parts[] = {&table.x, &table.y, &table.values};
    for (LONG i = 0; i < 3; ++i) {
        VARIANT part;
        VariantInit(&part);
        part.parray = MakeDoubles(*parts[i]);
        if (part.parray == nullptr) {
            SafeArrayDestroy(outer);
            return false;
        }
        // The editor expects this tag even though the elements are variants.
        part.vt = VT_ARRAY | VT_R8;
        const HRESULT hr = SafeArrayPutElement(outer, &i, &part);
        // The outer array holds its own copy, so this one is destroyed whether or not the put
        // succeeded.
        SafeArrayDestroy(part.parray);
        if (FAILED(hr)) {
            SafeArrayDestroy(outer);
            return false;
        }
    }
    out->vt = VT_ARRAY | VT_VARIANT;
    out->parray = outer;
    return true;
}

} // namespace zufiletypes
