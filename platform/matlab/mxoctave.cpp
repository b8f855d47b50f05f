// Octave build only: keeps the name table right while Octave owns the arrays.
// A MEX file linked with KorvantMatOctave is linked with --wrap for the
// functions below (see CMakeLists.txt), so its calls land here first:
// destroying an array drops its names, and a new array never inherits the
// name of a freed one that had the same address (Octave frees a MEX call's
// temporaries on its own, without telling us).
#include <mex.h>

#include "mxnames.h"

using korvant::mx::forgetName;

namespace {
mxArray* fresh(mxArray* array) {
    forgetName(array);
    return array;
}
} // namespace

extern "C" {

void __real_mxDestroyArray(mxArray* ptr);
void __wrap_mxDestroyArray(mxArray* ptr) {
    korvant::mx::forgetNamesRecursively(ptr);
    __real_mxDestroyArray(ptr);
}

mxArray* __real_mxCreateDoubleMatrix(mwSize m, mwSize n, mxComplexity flag);
mxArray* __wrap_mxCreateDoubleMatrix(mwSize m, mwSize n, mxComplexity flag) {
    return fresh(__real_mxCreateDoubleMatrix(m, n, flag));
}

mxArray* __real_mxCreateDoubleScalar(double value);
mxArray* __wrap_mxCreateDoubleScalar(double value) {
    return fresh(__real_mxCreateDoubleScalar(value));
}

mxArray* __real_mxCreateNumericMatrix(mwSize m, mwSize n, mxClassID id, mxComplexity flag);
mxArray* __wrap_mxCreateNumericMatrix(mwSize m, mwSize n, mxClassID id, mxComplexity flag) {
    return fresh(__real_mxCreateNumericMatrix(m, n, id, flag));
}

mxArray* __real_mxCreateNumericArray(mwSize ndims, const mwSize* dims, mxClassID id,
                                     mxComplexity flag);
mxArray* __wrap_mxCreateNumericArray(mwSize ndims, const mwSize* dims, mxClassID id,
                                     mxComplexity flag) {
    return fresh(__real_mxCreateNumericArray(ndims, dims, id, flag));
}

mxArray* __real_mxCreateLogicalMatrix(mwSize m, mwSize n);
mxArray* __wrap_mxCreateLogicalMatrix(mwSize m, mwSize n) {
    return fresh(__real_mxCreateLogicalMatrix(m, n));
}

mxArray* __real_mxCreateLogicalArray(mwSize ndims, const mwSize* dims);
mxArray* __wrap_mxCreateLogicalArray(mwSize ndims, const mwSize* dims) {
    return fresh(__real_mxCreateLogicalArray(ndims, dims));
}

mxArray* __real_mxCreateLogicalScalar(mxLogical value);
mxArray* __wrap_mxCreateLogicalScalar(mxLogical value) {
    return fresh(__real_mxCreateLogicalScalar(value));
}

mxArray* __real_mxCreateString(const char* str);
mxArray* __wrap_mxCreateString(const char* str) {
    return fresh(__real_mxCreateString(str));
}

mxArray* __real_mxCreateCharMatrixFromStrings(mwSize m, const char** str);
mxArray* __wrap_mxCreateCharMatrixFromStrings(mwSize m, const char** str) {
    return fresh(__real_mxCreateCharMatrixFromStrings(m, str));
}

mxArray* __real_mxCreateCharArray(mwSize ndims, const mwSize* dims);
mxArray* __wrap_mxCreateCharArray(mwSize ndims, const mwSize* dims) {
    return fresh(__real_mxCreateCharArray(ndims, dims));
}

mxArray* __real_mxCreateStructMatrix(mwSize m, mwSize n, int nfields, const char** keys);
mxArray* __wrap_mxCreateStructMatrix(mwSize m, mwSize n, int nfields, const char** keys) {
    return fresh(__real_mxCreateStructMatrix(m, n, nfields, keys));
}

mxArray* __real_mxCreateStructArray(mwSize ndims, const mwSize* dims, int nfields,
                                    const char** keys);
mxArray* __wrap_mxCreateStructArray(mwSize ndims, const mwSize* dims, int nfields,
                                    const char** keys) {
    return fresh(__real_mxCreateStructArray(ndims, dims, nfields, keys));
}

mxArray* __real_mxCreateCellMatrix(mwSize m, mwSize n);
mxArray* __wrap_mxCreateCellMatrix(mwSize m, mwSize n) {
    return fresh(__real_mxCreateCellMatrix(m, n));
}

mxArray* __real_mxCreateCellArray(mwSize ndims, const mwSize* dims);
mxArray* __wrap_mxCreateCellArray(mwSize ndims, const mwSize* dims) {
    return fresh(__real_mxCreateCellArray(ndims, dims));
}

mxArray* __real_mxDuplicateArray(const mxArray* v);
mxArray* __wrap_mxDuplicateArray(const mxArray* v) {
    return fresh(__real_mxDuplicateArray(v));
}

} // extern "C"
