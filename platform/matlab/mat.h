// MAT-file interface stand-in over libmatio: MATLAB's matOpen, matGetNextArray,
// matPutArray, ... for MAT-files of level 5 (uncompressed and compressed on
// reading; uncompressed on writing). MAT 7.3 (HDF5) and level 4 files are
// refused.
//
// The same source builds twice:
//  - KorvantMat, linked with the MX stand-in KorvantMx, for plain libraries;
//  - KorvantMatOctave (KORVANT_MX_OCTAVE defined), compiled against GNU
//    Octave's mex.h and linked into MEX files; its MX functions are Octave's,
//    resolved when Octave loads the MEX file.
// The conversion between MX arrays and libmatio's variables uses MX functions
// only, so it works on either kind of array.
//
// Variable names: the MATLAB 5 functions mxSetName/mxGetName are provided
// here (in both builds) over a table beside the arrays, since Octave has no
// place for a name in its arrays. An array destroyed with mxDestroyArray loses
// its name; in the Octave build that needs the link options of
// KorvantMatOctave (they wrap Octave's mxDestroyArray and creation functions).
//
// Reading checks the whole structure of the file before libmatio sees a
// variable: a truncated, malformed or foreign file gives null, never a crash.
// Variables before the first broken one remain readable. Sparse arrays,
// objects, function handles and opaque values are skipped.
#ifndef KORVANT_MATLAB_MAT_H
#define KORVANT_MATLAB_MAT_H

#include <stdio.h>

#if defined(KORVANT_MX_OCTAVE)
#include <mex.h>
#else
#include "matlab/matrix.h"
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct MATFile_tag MATFile;

#if defined(KORVANT_MX_OCTAVE)
void mxSetName(mxArray* array, const char* name);
const char* mxGetName(const mxArray* array);
#endif

// Modes: "r" read, "w" write a new file (level 5; the file appears under its
// name at matClose, so a failed write never leaves half a file), "u" update
// an existing file in place. Null on failure (see matGetErrorMessage).
MATFile* matOpen(const char* filename, const char* mode);
// 0 on success, EOF when the file could not be completed.
int matClose(MATFile* mfp);

// Reading in file order; null at the end or at the first broken variable.
// The array carries its variable name (mxGetName).
mxArray* matGetNextArray(MATFile* mfp);
mxArray* matGetNextVariable(MATFile* mfp, const char** name);
// Class, shape and (for structs) field names, without data.
mxArray* matGetNextArrayHeader(MATFile* mfp);
mxArray* matGetNextVariableInfo(MATFile* mfp, const char** name);
// By name; does not move the position of the next-array functions.
mxArray* matGetArray(MATFile* mfp, const char* name);
mxArray* matGetVariable(MATFile* mfp, const char* name);
mxArray* matGetArrayHeader(MATFile* mfp, const char* name);
mxArray* matGetVariableInfo(MATFile* mfp, const char* name);

// Writing: matPutArray stores the array under its own name (mxSetName);
// matPutVariable under the name given. A variable of the same name is
// replaced. 0 on success, nonzero on failure.
int matPutArray(MATFile* mfp, const mxArray* mp);
int matPutVariable(MATFile* mfp, const char* name, const mxArray* pm);
int matDeleteVariable(MATFile* mfp, const char* name);

// Names of the variables in file order, in one mxCalloc block (release it
// with one mxFree); *num receives the count, -1 on error.
char** matGetDir(MATFile* mfp, int* num);

// Why the last call of this thread failed ("" when it did not).
const char* matGetErrorMessage(void);

#ifdef __cplusplus
}
#endif

#endif
