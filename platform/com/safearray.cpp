/*
 * Builds self-describing arrays from two heap blocks: a zeroed descriptor with the element kind in
 * front of it, and a separate block of element data. Callers hold only the SAFEARRAY pointer, and
 * BlockOf steps back from it to find the kind, so a descriptor has to come from SafeArrayCreate.
 * BoundOf hides the reversed order of the stored bounds from the rest of the code. Reading,
 * writing and copying elements all go through CopyElement, which gives each side its own string,
 * reference or variant. Destroying releases what the elements own before the memory goes, and is
 * refused while the lock count is above zero.
 */
#include "com/safearray.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace {

// The element kind is kept in front of the descriptor, where Windows keeps it
// too; the descriptor is followed by its further bounds.
struct Block {
    VARTYPE vt;
    SAFEARRAY array;
};

// The inverse of taking &block->array. It is valid only for descriptors that sit inside a Block.
Block* BlockOf(SAFEARRAY* psa) {
    return reinterpret_cast<Block*>(reinterpret_cast<char*>(psa) - offsetof(Block, array));
}

// Bound of dimension d (0-based, in the caller's order).
SAFEARRAYBOUND& BoundOf(SAFEARRAY* psa, UINT d) {
    SAFEARRAYBOUND* bounds = psa->rgsabound;
    // With three dimensions, d = 0 reads bounds[2] and d = 2 reads bounds[0].
    return bounds[psa->cDims - 1 - d];
}

// Zero marks a kind that cannot be an element; SafeArrayCreate relies on that to refuse it.
ULONG ElementSize(VARTYPE vt) {
    switch (vt) {
    case VT_I1:
    case VT_UI1:
        return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
        return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR:
        return 4;
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_DATE:
    case VT_CY:
        return 8;
    case VT_BSTR:
    case VT_UNKNOWN:
    case VT_DISPATCH:
        return sizeof(void*);
    case VT_VARIANT:
        return sizeof(VARIANT);
    default:
        return 0;
    }
}

USHORT FeaturesOf(VARTYPE vt) {
    switch (vt) {
    case VT_BSTR:
        return FADF_HAVEVARTYPE | FADF_BSTR;
    case VT_UNKNOWN:
        return FADF_HAVEVARTYPE | FADF_UNKNOWN;
    case VT_DISPATCH:
        return FADF_HAVEVARTYPE | FADF_DISPATCH;
    case VT_VARIANT:
        return FADF_HAVEVARTYPE | FADF_VARIANT;
    default:
        return FADF_HAVEVARTYPE;
    }
}

// The product over all dimensions, so a single dimension of zero elements makes the whole array
// empty. SafeArrayCreate has already checked that the sizes fit.
size_t ElementCount(SAFEARRAY* psa) {
    size_t count = 1;
    for (UINT d = 0; d < psa->cDims; ++d)
        count *= BoundOf(psa, d).cElements;
    return count;
}

// Releases what the elements own and zeroes them.
void ClearElements(SAFEARRAY* psa) {
    const VARTYPE vt = BlockOf(psa)->vt;
    const size_t count = ElementCount(psa);
    auto* data = static_cast<char*>(psa->pvData);
    if (!data)
        return;
    for (size_t i = 0; i < count; ++i) {
        void* element = data + i * psa->cbElements;
        if (vt == VT_BSTR) {
            BSTR text = nullptr;
            // The pointer is copied out with memcpy, so the raw element memory is not read through
            // a pointer of another type.
            std::memcpy(&text, element, sizeof text);
            SysFreeString(text);
        } else if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
            IUnknown* object = nullptr;
            std::memcpy(&object, element, sizeof object);
            if (object)
                object->Release();
        } else if (vt == VT_VARIANT) {
            VariantClear(static_cast<VARIANT*>(element));
        }
    }
    // Leaves null pointers and empty variants behind, so clearing again would not release anything
    // twice.
    std::memset(data, 0, count * psa->cbElements);
}

// Copies one element the way VariantCopy copies a value.
HRESULT CopyElement(VARTYPE vt, void* target, const void* source, ULONG size) {
    if (vt == VT_BSTR) {
        BSTR text = nullptr;
        std::memcpy(&text, source, sizeof text);
        // Copying by stored length keeps embedded zeros. A null string stays null and is not
        // treated as a failed allocation.
        BSTR copy = text ? SysAllocStringLen(text, SysStringLen(text)) : nullptr;
        if (text && !copy)
            return E_OUTOFMEMORY;
        BSTR old = nullptr;
        std::memcpy(&old, target, sizeof old);
        // The old string goes only once the copy exists. Running out of memory therefore leaves
        // the target as it was, and copying an element onto itself works.
        SysFreeString(old);
        std::memcpy(target, &copy, sizeof copy);
        return S_OK;
    }
    if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
        IUnknown* object = nullptr;
        std::memcpy(&object, source, sizeof object);
        // The new reference is taken before the old one is dropped. If both are the same object,
        // releasing first could destroy it.
        if (object)
            object->AddRef();
        IUnknown* old = nullptr;
        std::memcpy(&old, target, sizeof old);
        if (old)
            old->Release();
        std::memcpy(target, &object, sizeof object);
        return S_OK;
    }
    if (vt == VT_VARIANT)
        return VariantCopy(static_cast<VARIANT*>(target), static_cast<const VARIANT*>(source));
    std::memcpy(target, source, size);
    return S_OK;
}

} // namespace

extern "C" {

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound) {
    const ULONG size = ElementSize(vt);
    if (size == 0 || cDims == 0 || cDims > 0xFFFF || !rgsabound)
        return nullptr;
    size_t count = 1;
    for (UINT d = 0; d < cDims; ++d) {
        const size_t n = rgsabound[d].cElements;
        // Dividing instead of multiplying tests whether count * n * size fits without overflowing
        // in the test itself. A dimension of zero elements is allowed and skips the division.
        if (n != 0 && count > std::numeric_limits<size_t>::max() / n / size)
            return nullptr;
        count *= n;
    }
    // SAFEARRAY already contains one bound, so only cDims - 1 more are added; a vector needs none.
    const size_t bytes =
        offsetof(Block, array) + sizeof(SAFEARRAY) + (cDims - 1) * sizeof(SAFEARRAYBOUND);
    // Zeroed memory gives a lock count of 0 without setting it.
    auto* block = static_cast<Block*>(std::calloc(1, bytes));
    if (!block)
        return nullptr;
    block->vt = vt;
    SAFEARRAY* psa = &block->array;
    psa->cDims = static_cast<USHORT>(cDims);
    psa->fFeatures = FeaturesOf(vt);
    psa->cbElements = size;
    for (UINT d = 0; d < cDims; ++d)
        BoundOf(psa, d) = rgsabound[d];
    // The data starts zeroed, so CopyElement and ClearElements see empty elements from the
    // beginning. An empty array still gets room for one element, since a null result here has to
    // mean failure.
    psa->pvData = std::calloc(count ? count : 1, size);
    if (!psa->pvData) {
        std::free(block);
        return nullptr;
    }
    return psa;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements) {
    SAFEARRAYBOUND bound{cElements, lLbound};
    return SafeArrayCreate(vt, 1, &bound);
}

HRESULT SafeArrayDestroy(SAFEARRAY* psa) {
    if (!psa)
        return S_OK;
    if (psa->cLocks)
        return DISP_E_ARRAYISLOCKED;
    // The order matters: clearing needs both the data and the kind in the block, so the block is
    // freed last.
    ClearElements(psa);
    std::free(psa->pvData);
    std::free(BlockOf(psa));
    return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* psa) {
    return psa ? psa->cDims : 0;
}

UINT SafeArrayGetElemsize(SAFEARRAY* psa) {
    return psa ? psa->cbElements : 0;
}

HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt) {
    if (!psa || !pvt)
        return E_INVALIDARG;
    *pvt = BlockOf(psa)->vt;
    return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound) {
    if (!psa || !plLbound)
        return E_INVALIDARG;
    if (nDim < 1 || nDim > psa->cDims)
        return DISP_E_BADINDEX;
    *plLbound = BoundOf(psa, nDim - 1).lLbound;
    return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound) {
    if (!psa || !plUbound)
        return E_INVALIDARG;
    if (nDim < 1 || nDim > psa->cDims)
        return DISP_E_BADINDEX;
    // The sum is made in 64 bits so that the step through lLbound + cElements cannot overflow. A
    // lower bound of 1 with 4 elements gives 4; a lower bound of 0 with no elements gives -1.
    const SAFEARRAYBOUND& bound = BoundOf(psa, nDim - 1);
    *plUbound = static_cast<LONG>(static_cast<long long>(bound.lLbound) + bound.cElements - 1);
    return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY* psa) {
    if (!psa)
        return E_INVALIDARG;
    ++psa->cLocks;
    return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* psa) {
    if (!psa)
        return E_INVALIDARG;
    // An unlock without a matching lock is reported, which keeps the unsigned count from wrapping
    // to a huge value that would block destruction.
    if (psa->cLocks == 0)
        return E_UNEXPECTED;
    --psa->cLocks;
    return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData) {
    if (!psa || !ppvData)
        return E_INVALIDARG;
    // Counts as a lock, so SafeArrayDestroy fails until SafeArrayUnaccessData is called.
    ++psa->cLocks;
    *ppvData = psa->pvData;
    return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) {
    return SafeArrayUnlock(psa);
}

// Turns the indices into one element number, with each dimension's stride being the product of the
// sizes before it. For sizes 3 and 4 with lower bounds 0 and 1, the indices (2, 3) give positions
// 2 and 2, so the element number is 2 * 1 + 2 * 3 = 8. The lock count is not changed.
HRESULT SafeArrayPtrOfIndex(SAFEARRAY* psa, LONG* rgIndices, void** ppvData) {
    if (!psa || !rgIndices || !ppvData)
        return E_INVALIDARG;
    size_t offset = 0;
    size_t stride = 1;
    for (UINT d = 0; d < psa->cDims; ++d) {
        const SAFEARRAYBOUND& bound = BoundOf(psa, d);
        // Subtracted in 64 bits, as an index and a lower bound of opposite sign could overflow a
        // LONG.
        const long long position = static_cast<long long>(rgIndices[d]) - bound.lLbound;
        if (position < 0 || position >= static_cast<long long>(bound.cElements))
            return DISP_E_BADINDEX;
        offset += static_cast<size_t>(position) * stride;
        stride *= bound.cElements;
    }
    *ppvData = static_cast<char*>(psa->pvData) + offset * psa->cbElements;
    return S_OK;
}

HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
    void* element = nullptr;
    if (!pv)
        return E_INVALIDARG;
    if (const HRESULT hr = SafeArrayPtrOfIndex(psa, rgIndices, &element); FAILED(hr))
        return hr;
    const VARTYPE vt = BlockOf(psa)->vt;
    // The caller's memory is uninitialised: start it empty before copying.
    if (vt == VT_VARIANT)
        VariantInit(static_cast<VARIANT*>(pv));
    else if (vt == VT_BSTR || vt == VT_UNKNOWN || vt == VT_DISPATCH)
        std::memset(pv, 0, sizeof(void*));
    // The caller receives its own copy and has to free the string, release the object or clear the
    // variant.
    return CopyElement(vt, pv, element, psa->cbElements);
}

HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
    void* element = nullptr;
    if (const HRESULT hr = SafeArrayPtrOfIndex(psa, rgIndices, &element); FAILED(hr))
        return hr;
    const VARTYPE vt = BlockOf(psa)->vt;
    // A BSTR element is passed as the string itself, every other kind by address.
    if (vt == VT_BSTR)
        return CopyElement(vt, element, &pv, psa->cbElements);
    // Tested only after the BSTR case, where null is a valid value and stores an empty string
    // element.
    if (!pv)
        return E_INVALIDARG;
    return CopyElement(vt, element, pv, psa->cbElements);
}

HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut) {
    if (!ppsaOut)
        return E_INVALIDARG;
    *ppsaOut = nullptr;
    if (!psa)
        return S_OK;
    const VARTYPE vt = BlockOf(psa)->vt;
    // Read back in the caller's order, because SafeArrayCreate reverses the bounds again when it
    // stores them.
    std::vector<SAFEARRAYBOUND> bounds(psa->cDims);
    for (UINT d = 0; d < psa->cDims; ++d)
        bounds[d] = BoundOf(psa, d);
    SAFEARRAY* copy = SafeArrayCreate(vt, psa->cDims, bounds.data());
    if (!copy)
        return E_OUTOFMEMORY;
    const size_t count = ElementCount(psa);
    // Both arrays have the same bounds, so running through the data linearly pairs equal indices
    // without computing any.
    for (size_t i = 0; i < count; ++i) {
        const HRESULT hr =
            CopyElement(vt, static_cast<char*>(copy->pvData) + i * psa->cbElements,
                        static_cast<char*>(psa->pvData) + i * psa->cbElements, psa->cbElements);
        if (FAILED(hr)) {
            // Elements not yet reached are still zero, so destroying the half-filled copy releases
            // just what was copied.
            SafeArrayDestroy(copy);
            return hr;
        }
    }
    *ppsaOut = copy;
    return S_OK;
}

} // extern "C"
