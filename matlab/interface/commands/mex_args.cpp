#include "mex_args.h"
#include "mex_octave_output.h"

#include <cmath>
#include <vector>

std::string mex_string(const mxArray* a, std::size_t max) {
    if (!a || !mxIsChar(a))
        return {};
    std::size_t n = mxGetNumberOfElements(a);
    std::vector<char> buf(n + 1, '\0');
    if (mxGetString(a, buf.data(), static_cast<mwSize>(buf.size())) != 0 && n > 0)
        return {};
    std::string s(buf.data());
    if (s.size() > max)
        s.resize(max);
    return s;
}

double mex_numeric_element(const mxArray* a, std::size_t i) {
    const void* data = mxGetData(a);
    switch (mxGetClassID(a)) {
    case mxDOUBLE_CLASS:
        return static_cast<const double*>(data)[i];
    case mxSINGLE_CLASS:
        return static_cast<const float*>(data)[i];
    case mxINT8_CLASS:
        return static_cast<const std::int8_t*>(data)[i];
    case mxUINT8_CLASS:
        return static_cast<const std::uint8_t*>(data)[i];
    case mxINT16_CLASS:
        return static_cast<const std::int16_t*>(data)[i];
    case mxUINT16_CLASS:
        return static_cast<const std::uint16_t*>(data)[i];
    case mxINT32_CLASS:
        return static_cast<const std::int32_t*>(data)[i];
    case mxUINT32_CLASS:
        return static_cast<const std::uint32_t*>(data)[i];
    case mxINT64_CLASS:
        return static_cast<double>(static_cast<const std::int64_t*>(data)[i]);
    case mxUINT64_CLASS:
        return static_cast<double>(static_cast<const std::uint64_t*>(data)[i]);
    default:
        return 0.0;
    }
}

bool mex_is_number(const mxArray* a) {
    return a && mxIsNumeric(a) && !mxIsEmpty(a);
}

std::int32_t mex_truncated(double v) {
    // Out-of-range values clamp instead of becoming undefined conversions.
    if (std::isnan(v))
        return 0;
    if (v >= 2147483647.0)
        return 2147483647;
    if (v <= -2147483648.0)
        return -2147483647 - 1;
    return static_cast<std::int32_t>(v);
}

const char* mex_error_text(int slot, const std::string& text) {
    static std::string texts[2];
    texts[slot & 1] = text;
    return texts[slot & 1].c_str();
}

mxArray* mex_output_matrix(std::size_t m, std::size_t n) {
    // From 8 Ki values (64 KB) up the roads below pay for their call into
    // Octave: at 32 Ki values a readdirect took 28-62 us instead of 50-91 us.
    constexpr std::size_t host_made_from = std::size_t{1} << 13;
    const std::size_t values = m * n;
    if (values < host_made_from || values / m != n)
        return mxCreateUninitNumericMatrix(static_cast<mwSize>(m), static_cast<mwSize>(n),
                                           mxDOUBLE_CLASS, mxREAL);
    // An Octave array that is neither filled nor copied.
    if (void* unfilled = octave_unfilled_double_matrix(m, n))
        return static_cast<mxArray*>(unfilled);
    // Else one Octave makes by itself (builtin zeros): filled, but not
    // copied again on return. Above 16 Mi values the fill would cost a read
    // that the board then refuses (a wrong length) more than the copy saves.
    constexpr std::size_t host_made_to = std::size_t{1} << 24;
    if (values <= host_made_to) {
        mxArray* in[3] = {mxCreateString("zeros"), mxCreateDoubleScalar(static_cast<double>(m)),
                          mxCreateDoubleScalar(static_cast<double>(n))};
        mxArray* out = nullptr;
        const int failed = mexCallMATLAB(1, &out, 3, in, "builtin");
        for (mxArray* a : in)
            mxDestroyArray(a);
        // Only a plain real double matrix of that size is taken.
        if (failed == 0 && out && mxIsDouble(out) && !mxIsComplex(out) && !mxIsSparse(out) &&
            mxGetM(out) == m && mxGetN(out) == n && mxGetPr(out))
            return out;
        if (out)
            mxDestroyArray(out);
    }
    return mxCreateUninitNumericMatrix(static_cast<mwSize>(m), static_cast<mwSize>(n),
                                       mxDOUBLE_CLASS, mxREAL);
}
