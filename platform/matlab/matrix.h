// MX-array stand-in for libraries that run outside MATLAB (the file-type
// plug-ins and their tests). It offers the documented C functions of the MX
// library under their usual names and signatures, on arrays of our own:
// numeric (real and complex, column-major, separate real and imaginary
// parts), char (16-bit characters), logical, struct (arrays, nested) and
// cell arrays of any number of dimensions.
//
// Left out: sparse arrays, objects, function handles, interleaved complex
// storage and MATLAB's automatic freeing of temporaries at the end of a MEX
// call. Memory from mxMalloc/mxCalloc/mxRealloc lives until mxFree.
//
// MEX files do not use this library: inside GNU Octave the interpreter's own
// MX functions are used (mex.h), see mat.h.
#ifndef KORVANT_MATLAB_MATRIX_H
#define KORVANT_MATLAB_MATRIX_H

#include <stdbool.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct mxArray_tag mxArray;

typedef size_t mwSize;
typedef size_t mwIndex;
typedef ptrdiff_t mwSignedIndex;
#ifdef __cplusplus
typedef char16_t mxChar;
#else
typedef unsigned short mxChar;
#endif
typedef bool mxLogical;

// Numbering as MATLAB's, since code and MAT files store these numbers.
typedef enum {
    mxUNKNOWN_CLASS = 0,
    mxCELL_CLASS = 1,
    mxSTRUCT_CLASS = 2,
    mxLOGICAL_CLASS = 3,
    mxCHAR_CLASS = 4,
    mxVOID_CLASS = 5,
    mxDOUBLE_CLASS = 6,
    mxSINGLE_CLASS = 7,
    mxINT8_CLASS = 8,
    mxUINT8_CLASS = 9,
    mxINT16_CLASS = 10,
    mxUINT16_CLASS = 11,
    mxINT32_CLASS = 12,
    mxUINT32_CLASS = 13,
    mxINT64_CLASS = 14,
    mxUINT64_CLASS = 15,
    mxFUNCTION_CLASS = 16
} mxClassID;

typedef enum { mxREAL = 0, mxCOMPLEX = 1 } mxComplexity;

// Creation: every function returns null when the array cannot be made
// (unsupported class, size overflow, out of memory).
mxArray* mxCreateDoubleMatrix(mwSize m, mwSize n, mxComplexity flag);
mxArray* mxCreateDoubleScalar(double value);
mxArray* mxCreateNumericMatrix(mwSize m, mwSize n, mxClassID classid, mxComplexity flag);
mxArray* mxCreateNumericArray(mwSize ndim, const mwSize* dims, mxClassID classid,
                              mxComplexity flag);
mxArray* mxCreateLogicalMatrix(mwSize m, mwSize n);
mxArray* mxCreateLogicalArray(mwSize ndim, const mwSize* dims);
mxArray* mxCreateLogicalScalar(mxLogical value);
mxArray* mxCreateString(const char* str);
mxArray* mxCreateCharMatrixFromStrings(mwSize m, const char** str);
mxArray* mxCreateCharArray(mwSize ndim, const mwSize* dims);
mxArray* mxCreateStructMatrix(mwSize m, mwSize n, int nfields, const char** fieldnames);
mxArray* mxCreateStructArray(mwSize ndim, const mwSize* dims, int nfields, const char** fieldnames);
mxArray* mxCreateCellMatrix(mwSize m, mwSize n);
mxArray* mxCreateCellArray(mwSize ndim, const mwSize* dims);
mxArray* mxDuplicateArray(const mxArray* in);
void mxDestroyArray(mxArray* pa);

// Class and shape.
mxClassID mxGetClassID(const mxArray* pa);
const char* mxGetClassName(const mxArray* pa);
bool mxIsChar(const mxArray* pa);
bool mxIsDouble(const mxArray* pa);
bool mxIsSingle(const mxArray* pa);
bool mxIsStruct(const mxArray* pa);
bool mxIsCell(const mxArray* pa);
bool mxIsLogical(const mxArray* pa);
bool mxIsNumeric(const mxArray* pa);
bool mxIsEmpty(const mxArray* pa);
bool mxIsComplex(const mxArray* pa);
bool mxIsSparse(const mxArray* pa);
bool mxIsInt8(const mxArray* pa);
bool mxIsUint8(const mxArray* pa);
bool mxIsInt16(const mxArray* pa);
bool mxIsUint16(const mxArray* pa);
bool mxIsInt32(const mxArray* pa);
bool mxIsUint32(const mxArray* pa);
bool mxIsInt64(const mxArray* pa);
bool mxIsUint64(const mxArray* pa);
bool mxIsClass(const mxArray* pa, const char* name);
size_t mxGetM(const mxArray* pa);
size_t mxGetN(const mxArray* pa);
void mxSetM(mxArray* pa, mwSize m);
void mxSetN(mxArray* pa, mwSize n);
mwSize mxGetNumberOfDimensions(const mxArray* pa);
const mwSize* mxGetDimensions(const mxArray* pa);
int mxSetDimensions(mxArray* pa, const mwSize* dims, mwSize ndim);
size_t mxGetNumberOfElements(const mxArray* pa);
size_t mxGetElementSize(const mxArray* pa);

// Data. mxSetData/mxSetImagData take memory from mxMalloc/mxCalloc and own it
// from then on; the old block is not freed (as MATLAB does).
double* mxGetPr(const mxArray* pa);
double* mxGetPi(const mxArray* pa);
void* mxGetData(const mxArray* pa);
void* mxGetImagData(const mxArray* pa);
void mxSetData(mxArray* pa, void* data);
void mxSetImagData(mxArray* pa, void* data);
void mxSetPr(mxArray* pa, double* pr);
void mxSetPi(mxArray* pa, double* pi);
mxChar* mxGetChars(const mxArray* pa);
mxLogical* mxGetLogicals(const mxArray* pa);
double mxGetScalar(const mxArray* pa);

// Text: mxGetString copies at most buflen-1 characters and returns 1 when the
// text did not fit (or the array is not char); mxArrayToString returns
// mxMalloc memory.
int mxGetString(const mxArray* pa, char* buf, mwSize buflen);
char* mxArrayToString(const mxArray* pa);

// Structs. Setters do not free the value they replace (as MATLAB does).
mxArray* mxGetField(const mxArray* pa, mwIndex index, const char* fieldname);
void mxSetField(mxArray* pa, mwIndex index, const char* fieldname, mxArray* value);
mxArray* mxGetFieldByNumber(const mxArray* pa, mwIndex index, int fieldnumber);
void mxSetFieldByNumber(mxArray* pa, mwIndex index, int fieldnumber, mxArray* value);
int mxGetFieldNumber(const mxArray* pa, const char* fieldname);
const char* mxGetFieldNameByNumber(const mxArray* pa, int fieldnumber);
int mxGetNumberOfFields(const mxArray* pa);
int mxAddField(mxArray* pa, const char* fieldname);
void mxRemoveField(mxArray* pa, int fieldnumber);

// Cells.
mxArray* mxGetCell(const mxArray* pa, mwIndex index);
void mxSetCell(mxArray* pa, mwIndex index, mxArray* value);

// Memory.
void* mxMalloc(size_t n);
void* mxCalloc(size_t n, size_t size);
void* mxRealloc(void* ptr, size_t size);
void mxFree(void* ptr);

// Names of the MATLAB 5 MX library: an array carries the name it is stored
// under in a MAT-file. Kept in a table beside the arrays (see mat.h).
void mxSetName(mxArray* pa, const char* name);
const char* mxGetName(const mxArray* pa);

#ifdef __cplusplus
}
#endif

#endif
