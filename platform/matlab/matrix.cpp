// MX-array stand-in: arrays of our own behind MATLAB's MX function names.
#include "matlab/matrix.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "mxnames.h"

struct mxArray_tag {
    mxClassID classId = mxUNKNOWN_CLASS;
    bool complex = false;
    std::vector<mwSize> dims;
    void* real = nullptr;
    void* imag = nullptr;
    std::vector<std::string> fieldNames;
    // Struct arrays: element i, field f at i * fieldNames.size() + f.
    // Cell arrays: one entry per element.
    std::vector<mxArray*> children;
};

namespace {

bool isNumericClass(mxClassID id) {
    return id >= mxDOUBLE_CLASS && id <= mxUINT64_CLASS;
}

bool isDataClass(mxClassID id) {
    return isNumericClass(id) || id == mxCHAR_CLASS || id == mxLOGICAL_CLASS;
}

size_t elementSize(mxClassID id) {
    switch (id) {
    case mxDOUBLE_CLASS:
    case mxINT64_CLASS:
    case mxUINT64_CLASS:
        return 8;
    case mxSINGLE_CLASS:
    case mxINT32_CLASS:
    case mxUINT32_CLASS:
        return 4;
    case mxINT16_CLASS:
    case mxUINT16_CLASS:
    case mxCHAR_CLASS:
        return 2;
    case mxINT8_CLASS:
    case mxUINT8_CLASS:
    case mxLOGICAL_CLASS:
        return 1;
    case mxCELL_CLASS:
    case mxSTRUCT_CLASS:
        return sizeof(mxArray*);
    default:
        return 0;
    }
}

// Product of the dimensions, false on overflow.
bool countElements(const std::vector<mwSize>& dims, size_t& count) {
    size_t n = 1;
    for (mwSize d : dims)
        if (__builtin_mul_overflow(n, d, &n))
            return false;
    count = n;
    return true;
}

// MATLAB keeps at least two dimensions and drops trailing singletons beyond.
std::vector<mwSize> normalisedDims(mwSize ndim, const mwSize* dims) {
    std::vector<mwSize> out;
    if (dims != nullptr)
        out.assign(dims, dims + ndim);
    if (ndim == 0)
        out = {0, 0};
    while (out.size() < 2)
        out.push_back(1);
    while (out.size() > 2 && out.back() == 1)
        out.pop_back();
    return out;
}

size_t numberOfElements(const mxArray* pa) {
    size_t n = 0;
    return countElements(pa->dims, n) ? n : 0;
}

// Allocates zeroed data for a numeric, char or logical array; null on failure.
mxArray* makeDataArray(mxClassID id, std::vector<mwSize> dims, mxComplexity flag) {
    if (!isDataClass(id))
        return nullptr;
    if (flag == mxCOMPLEX && !isNumericClass(id))
        return nullptr;
    size_t count = 0;
    size_t bytes = 0;
    if (!countElements(dims, count) || __builtin_mul_overflow(count, elementSize(id), &bytes))
        return nullptr;
    auto* pa = new (std::nothrow) mxArray_tag;
    if (pa == nullptr)
        return nullptr;
    pa->classId = id;
    pa->complex = flag == mxCOMPLEX;
    pa->dims = std::move(dims);
    if (bytes == 0)
        return pa;
    pa->real = std::calloc(bytes, 1);
    if (pa->complex)
        pa->imag = std::calloc(bytes, 1);
    if (pa->real == nullptr || (pa->complex && pa->imag == nullptr)) {
        mxDestroyArray(pa);
        return nullptr;
    }
    return pa;
}

bool validFieldName(const char* name) {
    return name != nullptr && *name != '\0';
}

mxArray* makeStructArray(std::vector<mwSize> dims, int nfields, const char** fieldnames) {
    if (nfields < 0 || (nfields > 0 && fieldnames == nullptr))
        return nullptr;
    size_t count = 0;
    size_t slots = 0;
    if (!countElements(dims, count) ||
        __builtin_mul_overflow(count, static_cast<size_t>(nfields), &slots))
        return nullptr;
    std::vector<std::string> names;
    for (int f = 0; f < nfields; ++f) {
        if (!validFieldName(fieldnames[f]))
            return nullptr;
        if (std::find(names.begin(), names.end(), fieldnames[f]) != names.end())
            return nullptr;
        names.emplace_back(fieldnames[f]);
    }
    auto* pa = new (std::nothrow) mxArray_tag;
    if (pa == nullptr)
        return nullptr;
    try {
        pa->children.assign(slots, nullptr);
    } catch (const std::bad_alloc&) {
        delete pa;
        return nullptr;
    }
    pa->classId = mxSTRUCT_CLASS;
    pa->dims = std::move(dims);
    pa->fieldNames = std::move(names);
    return pa;
}

mxArray* makeCellArray(std::vector<mwSize> dims) {
    size_t count = 0;
    if (!countElements(dims, count))
        return nullptr;
    auto* pa = new (std::nothrow) mxArray_tag;
    if (pa == nullptr)
        return nullptr;
    try {
        pa->children.assign(count, nullptr);
    } catch (const std::bad_alloc&) {
        delete pa;
        return nullptr;
    }
    pa->classId = mxCELL_CLASS;
    pa->dims = std::move(dims);
    return pa;
}

// Keeps the child list of a struct or cell array in step with its dimensions.
void resizeChildren(mxArray* pa) {
    if (pa->classId != mxSTRUCT_CLASS && pa->classId != mxCELL_CLASS)
        return;
    size_t slots = numberOfElements(pa);
    if (pa->classId == mxSTRUCT_CLASS)
        slots *= pa->fieldNames.size();
    for (size_t i = slots; i < pa->children.size(); ++i)
        mxDestroyArray(pa->children[i]);
    pa->children.resize(slots, nullptr);
}

char narrowChar(mxChar c) {
    return c < 256 ? static_cast<char>(c) : '?';
}

} // namespace

extern "C" {

mxArray* mxCreateNumericArray(mwSize ndim, const mwSize* dims, mxClassID classid,
                              mxComplexity flag) {
    if (!isNumericClass(classid) && classid != mxLOGICAL_CLASS && classid != mxCHAR_CLASS)
        return nullptr;
    return makeDataArray(classid, normalisedDims(ndim, dims), flag);
}

mxArray* mxCreateNumericMatrix(mwSize m, mwSize n, mxClassID classid, mxComplexity flag) {
    const mwSize dims[2] = {m, n};
    return mxCreateNumericArray(2, dims, classid, flag);
}

mxArray* mxCreateDoubleMatrix(mwSize m, mwSize n, mxComplexity flag) {
    return mxCreateNumericMatrix(m, n, mxDOUBLE_CLASS, flag);
}

mxArray* mxCreateDoubleScalar(double value) {
    mxArray* pa = mxCreateDoubleMatrix(1, 1, mxREAL);
    if (pa != nullptr)
        *static_cast<double*>(pa->real) = value;
    return pa;
}

mxArray* mxCreateLogicalArray(mwSize ndim, const mwSize* dims) {
    return makeDataArray(mxLOGICAL_CLASS, normalisedDims(ndim, dims), mxREAL);
}

mxArray* mxCreateLogicalMatrix(mwSize m, mwSize n) {
    const mwSize dims[2] = {m, n};
    return mxCreateLogicalArray(2, dims);
}

mxArray* mxCreateLogicalScalar(mxLogical value) {
    mxArray* pa = mxCreateLogicalMatrix(1, 1);
    if (pa != nullptr)
        *static_cast<mxLogical*>(pa->real) = value;
    return pa;
}

mxArray* mxCreateCharArray(mwSize ndim, const mwSize* dims) {
    return makeDataArray(mxCHAR_CLASS, normalisedDims(ndim, dims), mxREAL);
}

mxArray* mxCreateString(const char* str) {
    if (str == nullptr)
        return nullptr;
    const size_t length = std::strlen(str);
    mxArray* pa = mxCreateCharArray(2, std::vector<mwSize>{length == 0 ? 0u : 1u, length}.data());
    if (pa == nullptr)
        return nullptr;
    auto* chars = static_cast<mxChar*>(pa->real);
    for (size_t i = 0; i < length; ++i)
        chars[i] = static_cast<unsigned char>(str[i]);
    return pa;
}

mxArray* mxCreateCharMatrixFromStrings(mwSize m, const char** str) {
    if (m > 0 && str == nullptr)
        return nullptr;
    size_t width = 0;
    for (mwSize r = 0; r < m; ++r) {
        if (str[r] == nullptr)
            return nullptr;
        width = std::max(width, std::strlen(str[r]));
    }
    const mwSize dims[2] = {m, width};
    mxArray* pa = mxCreateCharArray(2, dims);
    if (pa == nullptr)
        return nullptr;
    auto* chars = static_cast<mxChar*>(pa->real);
    // Column-major: character c of row r sits at r + c * m; short rows are
    // padded with blanks.
    for (mwSize r = 0; r < m; ++r) {
        const size_t length = std::strlen(str[r]);
        for (size_t c = 0; c < width; ++c)
            chars[r + c * m] = c < length ? static_cast<unsigned char>(str[r][c]) : u' ';
    }
    return pa;
}

mxArray* mxCreateStructArray(mwSize ndim, const mwSize* dims, int nfields,
                             const char** fieldnames) {
    return makeStructArray(normalisedDims(ndim, dims), nfields, fieldnames);
}

mxArray* mxCreateStructMatrix(mwSize m, mwSize n, int nfields, const char** fieldnames) {
    const mwSize dims[2] = {m, n};
    return mxCreateStructArray(2, dims, nfields, fieldnames);
}

mxArray* mxCreateCellArray(mwSize ndim, const mwSize* dims) {
    return makeCellArray(normalisedDims(ndim, dims));
}

mxArray* mxCreateCellMatrix(mwSize m, mwSize n) {
    const mwSize dims[2] = {m, n};
    return mxCreateCellArray(2, dims);
}

// The copy carries no name: names belong to the variable a file stores, and
// Octave's duplicate could not carry one either.
mxArray* mxDuplicateArray(const mxArray* in) {
    if (in == nullptr)
        return nullptr;
    if (in->classId == mxSTRUCT_CLASS || in->classId == mxCELL_CLASS) {
        auto* out = new (std::nothrow) mxArray_tag;
        if (out == nullptr)
            return nullptr;
        out->classId = in->classId;
        out->dims = in->dims;
        out->fieldNames = in->fieldNames;
        out->children.assign(in->children.size(), nullptr);
        for (size_t i = 0; i < in->children.size(); ++i) {
            if (in->children[i] == nullptr)
                continue;
            out->children[i] = mxDuplicateArray(in->children[i]);
            if (out->children[i] == nullptr) {
                mxDestroyArray(out);
                return nullptr;
            }
        }
        return out;
    }
    mxArray* out = makeDataArray(in->classId, in->dims, in->complex ? mxCOMPLEX : mxREAL);
    if (out == nullptr)
        return nullptr;
    const size_t bytes = numberOfElements(in) * elementSize(in->classId);
    if (bytes > 0 && in->real != nullptr)
        std::memcpy(out->real, in->real, bytes);
    if (bytes > 0 && in->imag != nullptr)
        std::memcpy(out->imag, in->imag, bytes);
    return out;
}

void mxDestroyArray(mxArray* pa) {
    if (pa == nullptr)
        return;
    korvant::mx::forgetName(pa);
    for (mxArray* child : pa->children)
        mxDestroyArray(child);
    std::free(pa->real);
    std::free(pa->imag);
    delete pa;
}

mxClassID mxGetClassID(const mxArray* pa) {
    return pa == nullptr ? mxUNKNOWN_CLASS : pa->classId;
}

const char* mxGetClassName(const mxArray* pa) {
    switch (mxGetClassID(pa)) {
    case mxCELL_CLASS:
        return "cell";
    case mxSTRUCT_CLASS:
        return "struct";
    case mxLOGICAL_CLASS:
        return "logical";
    case mxCHAR_CLASS:
        return "char";
    case mxDOUBLE_CLASS:
        return "double";
    case mxSINGLE_CLASS:
        return "single";
    case mxINT8_CLASS:
        return "int8";
    case mxUINT8_CLASS:
        return "uint8";
    case mxINT16_CLASS:
        return "int16";
    case mxUINT16_CLASS:
        return "uint16";
    case mxINT32_CLASS:
        return "int32";
    case mxUINT32_CLASS:
        return "uint32";
    case mxINT64_CLASS:
        return "int64";
    case mxUINT64_CLASS:
        return "uint64";
    case mxFUNCTION_CLASS:
        return "function_handle";
    default:
        return "unknown";
    }
}

bool mxIsChar(const mxArray* pa) {
    return mxGetClassID(pa) == mxCHAR_CLASS;
}
bool mxIsDouble(const mxArray* pa) {
    return mxGetClassID(pa) == mxDOUBLE_CLASS;
}
bool mxIsSingle(const mxArray* pa) {
    return mxGetClassID(pa) == mxSINGLE_CLASS;
}
bool mxIsStruct(const mxArray* pa) {
    return mxGetClassID(pa) == mxSTRUCT_CLASS;
}
bool mxIsCell(const mxArray* pa) {
    return mxGetClassID(pa) == mxCELL_CLASS;
}
bool mxIsLogical(const mxArray* pa) {
    return mxGetClassID(pa) == mxLOGICAL_CLASS;
}
bool mxIsNumeric(const mxArray* pa) {
    return isNumericClass(mxGetClassID(pa));
}
bool mxIsEmpty(const mxArray* pa) {
    return pa == nullptr || numberOfElements(pa) == 0;
}
bool mxIsComplex(const mxArray* pa) {
    return pa != nullptr && pa->complex;
}
bool mxIsSparse(const mxArray*) {
    return false;
}
bool mxIsInt8(const mxArray* pa) {
    return mxGetClassID(pa) == mxINT8_CLASS;
}
bool mxIsUint8(const mxArray* pa) {
    return mxGetClassID(pa) == mxUINT8_CLASS;
}
bool mxIsInt16(const mxArray* pa) {
    return mxGetClassID(pa) == mxINT16_CLASS;
}
bool mxIsUint16(const mxArray* pa) {
    return mxGetClassID(pa) == mxUINT16_CLASS;
}
bool mxIsInt32(const mxArray* pa) {
    return mxGetClassID(pa) == mxINT32_CLASS;
}
bool mxIsUint32(const mxArray* pa) {
    return mxGetClassID(pa) == mxUINT32_CLASS;
}
bool mxIsInt64(const mxArray* pa) {
    return mxGetClassID(pa) == mxINT64_CLASS;
}
bool mxIsUint64(const mxArray* pa) {
    return mxGetClassID(pa) == mxUINT64_CLASS;
}

bool mxIsClass(const mxArray* pa, const char* name) {
    return pa != nullptr && name != nullptr && std::strcmp(mxGetClassName(pa), name) == 0;
}

size_t mxGetM(const mxArray* pa) {
    return pa == nullptr ? 0 : pa->dims[0];
}

// Columns of an N-d array are all dimensions after the first, as in MATLAB.
size_t mxGetN(const mxArray* pa) {
    if (pa == nullptr)
        return 0;
    size_t n = 1;
    for (size_t i = 1; i < pa->dims.size(); ++i)
        n *= pa->dims[i];
    return n;
}

void mxSetM(mxArray* pa, mwSize m) {
    if (pa == nullptr)
        return;
    pa->dims[0] = m;
    resizeChildren(pa);
}

void mxSetN(mxArray* pa, mwSize n) {
    if (pa == nullptr)
        return;
    pa->dims.resize(2);
    pa->dims[1] = n;
    resizeChildren(pa);
}

mwSize mxGetNumberOfDimensions(const mxArray* pa) {
    return pa == nullptr ? 0 : pa->dims.size();
}

const mwSize* mxGetDimensions(const mxArray* pa) {
    return pa == nullptr ? nullptr : pa->dims.data();
}

// Like MATLAB, only the shape changes: the data block is not reallocated.
int mxSetDimensions(mxArray* pa, const mwSize* dims, mwSize ndim) {
    if (pa == nullptr || (ndim > 0 && dims == nullptr))
        return 1;
    std::vector<mwSize> shape = normalisedDims(ndim, dims);
    size_t count = 0;
    if (!countElements(shape, count))
        return 1;
    pa->dims = std::move(shape);
    resizeChildren(pa);
    return 0;
}

size_t mxGetNumberOfElements(const mxArray* pa) {
    return pa == nullptr ? 0 : numberOfElements(pa);
}

size_t mxGetElementSize(const mxArray* pa) {
    return pa == nullptr ? 0 : elementSize(pa->classId);
}

double* mxGetPr(const mxArray* pa) {
    return pa == nullptr || !isDataClass(pa->classId) ? nullptr : static_cast<double*>(pa->real);
}

double* mxGetPi(const mxArray* pa) {
    return pa == nullptr || !isDataClass(pa->classId) ? nullptr : static_cast<double*>(pa->imag);
}

void* mxGetData(const mxArray* pa) {
    return pa == nullptr || !isDataClass(pa->classId) ? nullptr : pa->real;
}

void* mxGetImagData(const mxArray* pa) {
    return pa == nullptr || !isDataClass(pa->classId) ? nullptr : pa->imag;
}

void mxSetData(mxArray* pa, void* data) {
    if (pa == nullptr || !isDataClass(pa->classId))
        return;
    pa->real = data;
}

void mxSetImagData(mxArray* pa, void* data) {
    if (pa == nullptr || !isNumericClass(pa->classId))
        return;
    pa->imag = data;
    pa->complex = data != nullptr;
}

void mxSetPr(mxArray* pa, double* pr) {
    mxSetData(pa, pr);
}
void mxSetPi(mxArray* pa, double* pi) {
    mxSetImagData(pa, pi);
}

mxChar* mxGetChars(const mxArray* pa) {
    return mxIsChar(pa) ? static_cast<mxChar*>(pa->real) : nullptr;
}

mxLogical* mxGetLogicals(const mxArray* pa) {
    return mxIsLogical(pa) ? static_cast<mxLogical*>(pa->real) : nullptr;
}

double mxGetScalar(const mxArray* pa) {
    if (pa == nullptr || pa->real == nullptr || numberOfElements(pa) == 0)
        return 0.0;
    const void* p = pa->real;
    switch (pa->classId) {
    case mxDOUBLE_CLASS:
        return *static_cast<const double*>(p);
    case mxSINGLE_CLASS:
        return *static_cast<const float*>(p);
    case mxINT8_CLASS:
        return *static_cast<const int8_t*>(p);
    case mxUINT8_CLASS:
        return *static_cast<const uint8_t*>(p);
    case mxINT16_CLASS:
        return *static_cast<const int16_t*>(p);
    case mxUINT16_CLASS:
        return *static_cast<const uint16_t*>(p);
    case mxINT32_CLASS:
        return *static_cast<const int32_t*>(p);
    case mxUINT32_CLASS:
        return *static_cast<const uint32_t*>(p);
    case mxINT64_CLASS:
        return static_cast<double>(*static_cast<const int64_t*>(p));
    case mxUINT64_CLASS:
        return static_cast<double>(*static_cast<const uint64_t*>(p));
    case mxCHAR_CLASS:
        return *static_cast<const mxChar*>(p);
    case mxLOGICAL_CLASS:
        return *static_cast<const mxLogical*>(p) ? 1.0 : 0.0;
    default:
        return 0.0;
    }
}

// Characters go out in storage (column) order, each as its low byte; 8-bit
// texts of the system's code page therefore come back as they went in.
int mxGetString(const mxArray* pa, char* buf, mwSize buflen) {
    if (buf == nullptr || buflen == 0)
        return 1;
    buf[0] = '\0';
    if (!mxIsChar(pa))
        return 1;
    const size_t count = numberOfElements(pa);
    const size_t copied = std::min<size_t>(count, buflen - 1);
    const auto* chars = static_cast<const mxChar*>(pa->real);
    for (size_t i = 0; i < copied; ++i)
        buf[i] = narrowChar(chars[i]);
    buf[copied] = '\0';
    return copied < count ? 1 : 0;
}

char* mxArrayToString(const mxArray* pa) {
    if (!mxIsChar(pa))
        return nullptr;
    const size_t count = numberOfElements(pa);
    auto* text = static_cast<char*>(mxMalloc(count + 1));
    if (text == nullptr)
        return nullptr;
    const auto* chars = static_cast<const mxChar*>(pa->real);
    for (size_t i = 0; i < count; ++i)
        text[i] = narrowChar(chars[i]);
    text[count] = '\0';
    return text;
}

int mxGetFieldNumber(const mxArray* pa, const char* fieldname) {
    if (!mxIsStruct(pa) || fieldname == nullptr)
        return -1;
    auto it = std::find(pa->fieldNames.begin(), pa->fieldNames.end(), fieldname);
    return it == pa->fieldNames.end() ? -1 : static_cast<int>(it - pa->fieldNames.begin());
}

int mxGetNumberOfFields(const mxArray* pa) {
    return mxIsStruct(pa) ? static_cast<int>(pa->fieldNames.size()) : 0;
}

const char* mxGetFieldNameByNumber(const mxArray* pa, int fieldnumber) {
    if (fieldnumber < 0 || fieldnumber >= mxGetNumberOfFields(pa))
        return nullptr;
    return pa->fieldNames[static_cast<size_t>(fieldnumber)].c_str();
}

mxArray* mxGetFieldByNumber(const mxArray* pa, mwIndex index, int fieldnumber) {
    if (fieldnumber < 0 || fieldnumber >= mxGetNumberOfFields(pa))
        return nullptr;
    if (index >= numberOfElements(pa))
        return nullptr;
    return pa->children[index * pa->fieldNames.size() + static_cast<size_t>(fieldnumber)];
}

void mxSetFieldByNumber(mxArray* pa, mwIndex index, int fieldnumber, mxArray* value) {
    if (fieldnumber < 0 || fieldnumber >= mxGetNumberOfFields(pa))
        return;
    if (index >= numberOfElements(pa))
        return;
    pa->children[index * pa->fieldNames.size() + static_cast<size_t>(fieldnumber)] = value;
}

mxArray* mxGetField(const mxArray* pa, mwIndex index, const char* fieldname) {
    return mxGetFieldByNumber(pa, index, mxGetFieldNumber(pa, fieldname));
}

void mxSetField(mxArray* pa, mwIndex index, const char* fieldname, mxArray* value) {
    mxSetFieldByNumber(pa, index, mxGetFieldNumber(pa, fieldname), value);
}

int mxAddField(mxArray* pa, const char* fieldname) {
    if (!mxIsStruct(pa) || !validFieldName(fieldname))
        return -1;
    const int existing = mxGetFieldNumber(pa, fieldname);
    if (existing >= 0)
        return existing;
    const size_t oldFields = pa->fieldNames.size();
    const size_t count = numberOfElements(pa);
    std::vector<mxArray*> children;
    try {
        children.assign(count * (oldFields + 1), nullptr);
        pa->fieldNames.emplace_back(fieldname);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    for (size_t i = 0; i < count; ++i)
        for (size_t f = 0; f < oldFields; ++f)
            children[i * (oldFields + 1) + f] = pa->children[i * oldFields + f];
    pa->children = std::move(children);
    return static_cast<int>(oldFields);
}

// The removed values are not destroyed, as in MATLAB: the caller may hold them.
void mxRemoveField(mxArray* pa, int fieldnumber) {
    if (fieldnumber < 0 || fieldnumber >= mxGetNumberOfFields(pa))
        return;
    const size_t oldFields = pa->fieldNames.size();
    const size_t count = numberOfElements(pa);
    std::vector<mxArray*> children;
    children.reserve(count * (oldFields - 1));
    for (size_t i = 0; i < count; ++i)
        for (size_t f = 0; f < oldFields; ++f)
            if (f != static_cast<size_t>(fieldnumber))
                children.push_back(pa->children[i * oldFields + f]);
    pa->children = std::move(children);
    pa->fieldNames.erase(pa->fieldNames.begin() + fieldnumber);
}

mxArray* mxGetCell(const mxArray* pa, mwIndex index) {
    if (!mxIsCell(pa) || index >= pa->children.size())
        return nullptr;
    return pa->children[index];
}

void mxSetCell(mxArray* pa, mwIndex index, mxArray* value) {
    if (!mxIsCell(pa) || index >= pa->children.size())
        return;
    pa->children[index] = value;
}

void* mxMalloc(size_t n) {
    return std::malloc(n == 0 ? 1 : n);
}

void* mxCalloc(size_t n, size_t size) {
    if (n == 0 || size == 0)
        return std::calloc(1, 1);
    return std::calloc(n, size);
}

void* mxRealloc(void* ptr, size_t size) {
    return std::realloc(ptr, size == 0 ? 1 : size);
}

void mxFree(void* ptr) {
    std::free(ptr);
}

} // extern "C"
