// A MEX file for tests of the descriptor routines from Octave:
//   [code, addr, offset, length, name, cpu] = sarnic_vardesc_test('parse', s, i)
//   s = sarnic_vardesc_test('fill', n, i, addr, code, offset, length, alignment, name, cpu[,
//   accessible]) s = sarnic_vardesc_test('set', s, property, value, ...)
#include "mex.h"

#include "commands/sarnic_errors.h"
#include "variables/vardesc.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Any command other than parse and fill is handled as set. Errors leave as SarnicError and are
// turned into a MEX error by mexFunction.
void run(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    char command[16] = {};
    mxGetString(prhs[0], command, sizeof command);
    if (std::strcmp(command, "parse") == 0) {
        std::int32_t code = 0, offset = 0, length = 0;
        std::uint32_t addr = 0;
        char* name = nullptr;
        char* cpu = nullptr;
        vardesc_parse(prhs[1], static_cast<int>(mxGetScalar(prhs[2])), &code, &addr, &offset,
                      &length, &name, &cpu);
        // Octave has room for the outputs asked for, and at least one.
        mxArray* out[6] = {mxCreateDoubleScalar(code),   mxCreateDoubleScalar(addr),
                           mxCreateDoubleScalar(offset), mxCreateDoubleScalar(length),
                           mxCreateString(name),         mxCreateString(cpu)};
        // Arrays stored in plhs pass to the caller; the others are destroyed here.
        for (int k = 0; k < 6; ++k) {
            if (k < (nlhs > 0 ? nlhs : 1))
                plhs[k] = out[k];
            else
                mxDestroyArray(out[k]);
        }
        // mxCreateString has copied both strings, so the buffers can go.
        mxFree(name);
        mxFree(cpu);
        return;
    }
    if (std::strcmp(command, "fill") == 0) {
        // nrhs includes the command itself, so an eleventh argument, prhs[10], is the accessible
        // flag.
        const bool mp = nrhs > 10;
        const char* seven[] = {"name",   "cpu",    "type",      "addr",
                               "offset", "length", "alignment", "accessible"};
        // The list holds eight names; passing 7 leaves out the last one, accessible.
        mxArray* s =
            mxCreateStructMatrix(1, static_cast<mwSize>(mxGetScalar(prhs[1])), mp ? 8 : 7, seven);
        char* cpu = mxArrayToString(prhs[9]);
        // Values must fit an unsigned 32-bit number. Alignment is converted straight to int
        // instead.
        auto u = [&](int k) { return static_cast<std::uint32_t>(mxGetScalar(prhs[k])); };
        if (mp)
            vardesc_fill_mp(s, static_cast<int>(u(2)), u(3), static_cast<std::int32_t>(u(4)), u(5),
                            u(6), static_cast<int>(mxGetScalar(prhs[7])), prhs[8], cpu,
                            static_cast<int>(u(10)));
        else
            vardesc_fill(s, static_cast<int>(u(2)), u(3), static_cast<std::int32_t>(u(4)), u(5),
                         u(6), static_cast<int>(mxGetScalar(prhs[7])), prhs[8], cpu);
        mxFree(cpu);
        plhs[0] = s;
        return;
    }
    // Input arrays of a MEX function must not be changed, so the properties go into a copy.
    mxArray* s = mxDuplicateArray(prhs[1]);
    vardesc_set_properties(s, nrhs - 2, prhs + 2);
    plhs[0] = s;
}

} // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    // mexErrMsgTxt does not return here, so no destructor would run after it. The text is copied
    // into static storage and raised once the exception object is gone, cut to 1023 characters.
    static char error_text[1024];
    try {
        run(nlhs, plhs, nrhs, prhs);
        return;
    } catch (const SarnicError& e) {
        std::snprintf(error_text, sizeof error_text, "%s", e.text.c_str());
    }
    mexErrMsgTxt(error_text);
}
