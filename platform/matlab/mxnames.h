// Names of MX arrays, kept beside the arrays because Octave's arrays have no
// place for them. Shared by the MX stand-in and by the MAT-file layer in both
// of its builds; not part of the public headers.
#ifndef KORVANT_MATLAB_MXNAMES_H
#define KORVANT_MATLAB_MXNAMES_H

#if defined(KORVANT_MX_OCTAVE)
#include <mex.h>
extern "C" {
void mxSetName(mxArray* array, const char* name);
const char* mxGetName(const mxArray* array);
}
#else
#include "matlab/matrix.h"
#endif

namespace korvant::mx {

// Drops the name of one array (its address may be reused by the next array).
void forgetName(const mxArray* array);
// Drops the names of an array and of every array inside it (struct fields,
// cells): called before the array is destroyed.
void forgetNamesRecursively(const mxArray* array);
// How many arrays carry a name now; lets tests see that names are dropped.
size_t namedArrayCount();

} // namespace korvant::mx

#endif
