// Small readers of MATLAB arguments shared by the MEX commands.
#pragma once

#include "mex.h"

#include <cstdint>
#include <string>

// The text of a character array, cut to at most max characters.
std::string mex_string(const mxArray* a, std::size_t max = 255);

// A numeric, non-empty argument.
bool mex_is_number(const mxArray* a);

// Element i of a numeric array of any class, as a double.
double mex_numeric_element(const mxArray* a, std::size_t i);

// The first element truncated toward zero, clamped to the 32-bit range.
std::int32_t mex_truncated(double v);

// A text error argument that stays valid until the next call.
const char* mex_error_text(int slot, const std::string& text);

// An m x n real double matrix whose every element the caller writes. A large
// one is an Octave array that Octave takes over as it stands when the call
// returns (see mex_octave_output.h): a matrix of the MEX API's own is copied
// into a new, zero-filled array there, and for millions of values that fill
// and copy and their fresh pages cost as much as the board transfer. Where
// that road is closed, a large one is made by Octave itself (builtin zeros:
// filled once, not copied). Anything else (small, or a host that answers
// otherwise) gets the MEX API's own matrix.
mxArray* mex_output_matrix(std::size_t m, std::size_t n);
