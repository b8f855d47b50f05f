// The Octave floor of the sarnic benchmarks: a MEX call that hands back an
// m x n double matrix made the way sarnic makes its outputs
// (mex_output_matrix), without any board access and without writing the
// values. What a sarnic call costs above this is the board's and the host's
// share; this much is Octave's own (the call and the array).
//
//   x = sarnic_octave_floor(m, n)
#include "mex.h"

#include "commands/mex_args.h"

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    (void)nlhs;
    if (nrhs != 2 || !mex_is_number(prhs[0]) || !mex_is_number(prhs[1]))
        mexErrMsgTxt("usage: x = sarnic_octave_floor(m, n)");
    const double m = mex_numeric_element(prhs[0], 0);
    const double n = mex_numeric_element(prhs[1], 0);
    if (!(m >= 1 && n >= 1 && m * n <= 1e9))
        mexErrMsgTxt("m and n must be at least 1 and m * n at most 1e9");
    plhs[0] = mex_output_matrix(static_cast<std::size_t>(m), static_cast<std::size_t>(n));
}
