// Large output matrices that Octave neither fills nor copies.
//
// Octave 7 makes every array it builds element by element (so a new double
// array is zero-filled), and copies an array of the MEX API into a new
// Octave array when a MEX function returns it. For millions of values that
// fill and copy cost more than the board transfer they carry. An Octave
// array made here from storage of our own is neither: Octave's Array takes
// over storage from operator new as it stands, and an mxArray that wraps an
// Octave value hands that value back unchanged.
//
// Such an mxArray must belong to the MEX call (so that Octave frees it with
// the call's other arrays when it is not returned), and the MEX API marks
// only the arrays it makes itself. So the value goes out and comes back
// through the builtin "double", which answers a double matrix with the same
// value: the answer is the MEX call's own array, on our storage. Anything
// unexpected on that way (another Octave, another answer, other storage)
// closes the road, and the caller makes its output the ordinary way.
//
// This file sees Octave's classes, so it does not include mex.h (where
// mxArray is void); mex.cc itself is built the same way.
#include "mex_octave_output.h"

// Octave's headers are written for C++11 to C++17; under C++20 one of them
// (Range.h) trips a deprecation warning that is theirs, not ours.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated"
#include "octave-config.h"

#include "Array.h"
#include "dNDArray.h"
#include "dim-vector.h"
#include "ov.h"
// mxArray must be a class before mexproto.h declares the MEX API.
#include "mxarray.h"

#include "mexproto.h"
#include "version.h"
#pragma GCC diagnostic pop

#include <cstring>
#include <limits>
#include <memory>
#include <new>

namespace {

// Destroys an mxArray when it goes out of scope, also when Octave's error
// unwinds through here.
struct MxGuard {
    mxArray* array = nullptr;
    ~MxGuard() {
        if (array)
            mxDestroyArray(array);
    }
    mxArray* release() {
        mxArray* a = array;
        array = nullptr;
        return a;
    }
};

// builtin(name) or builtin(name, arg), one output; null when it failed.
mxArray* call_builtin(const char* name, mxArray* arg) {
    MxGuard fname{mxCreateString(name)};
    mxArray* in[2] = {fname.array, arg};
    mxArray* out = nullptr;
    const int failed = mexCallMATLAB(1, &out, arg ? 2 : 1, in, "builtin");
    if (failed != 0) {
        if (out)
            mxDestroyArray(out);
        return nullptr;
    }
    return out;
}

// The Octave running us is the one whose headers this file was built with:
// the array classes' layout is shared between the two.
bool same_octave() {
    static const bool same = [] {
        MxGuard version{call_builtin("OCTAVE_VERSION", nullptr)};
        char text[32] = {};
        return version.array && mxIsChar(version.array) &&
               mxGetString(version.array, text, sizeof text) == 0 &&
               std::strcmp(text, OCTAVE_VERSION) == 0;
    }();
    return same;
}

} // namespace

void* octave_unfilled_double_matrix(std::size_t m, std::size_t n) {
    if (m == 0 || n == 0)
        return nullptr;
    const std::size_t values = m * n;
    constexpr auto most = static_cast<std::size_t>(std::numeric_limits<octave_idx_type>::max());
    if (values / m != n || values > most / sizeof(double) || m > most || n > most)
        return nullptr;
    if (!same_octave())
        return nullptr;

    MxGuard wrapped;
    double* data = nullptr;
    try {
        // Octave's Array frees its storage through std::allocator, that is
        // with operator delete: it comes from operator new here.
        std::allocator<double> allocator;
        data = allocator.allocate(values);
        octave_value value;
        try {
            const Array<double> storage(
                data, dim_vector(static_cast<octave_idx_type>(m), static_cast<octave_idx_type>(n)));
            value = octave_value(NDArray(storage));
        } catch (...) {
            // Array's own bookkeeping failed before it took the storage over.
            allocator.deallocate(data, values);
            throw;
        }
        wrapped.array = new mxArray(MX_HAS_INTERLEAVED_COMPLEX != 0, value);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }

    MxGuard out{call_builtin("double", wrapped.array)};
    // Our wrapper goes now, so that the answer holds the only reference and
    // writing through it changes nothing else.
    mxDestroyArray(wrapped.release());
    mxArray* a = out.array;
    if (a && mxIsDouble(a) && !mxIsComplex(a) && !mxIsSparse(a) &&
        mxGetNumberOfDimensions(a) == 2 && mxGetM(a) == m && mxGetN(a) == n &&
        static_cast<void*>(mxGetPr(a)) == static_cast<void*>(data))
        return out.release();
    return nullptr;
}
