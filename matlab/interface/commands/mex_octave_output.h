// A large output matrix that Octave takes over as it stands.
//
// Kept apart from mex.h: this file's source uses Octave's own array classes,
// where mxArray is a class, while MEX sources see it as void.
#pragma once

#include <cstddef>

// An m x n real double matrix for a MEX function's output, whose storage is
// an Octave array made without filling it. The caller writes every element
// through mxGetPr. Octave keeps the array as it is when the MEX function
// returns it (no fill, no copy), and it is freed with the MEX call's other
// arrays when it is not returned. Null when that road is not open: another
// Octave version than the one the MEX file was built against, no memory, or
// an answer that is not exactly the array made here; the caller then makes
// its output the ordinary way.
void* octave_unfilled_double_matrix(std::size_t m, std::size_t n);
