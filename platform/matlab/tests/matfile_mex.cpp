// A small MEX file over the Octave build of the MAT-file stand-in:
//   matfile_mex('write', file, s)  stores every field of struct s as a variable
//   s = matfile_mex('read', file)  returns every variable as a field of s
//   h = matfile_mex('headers', file) returns name, class and size of every
//                                  variable, read through the header functions
//   ok = matfile_mex('names')      checks that names do not outlive arrays
#include <mex.h>

#include <cstring>
#include <string>
#include <vector>

#include "matlab/mat.h"
#include "mxnames.h"

namespace {

std::string argumentText(const mxArray* a, const char* what) {
    char* text = mxArrayToString(a);
    if (text == nullptr)
        mexErrMsgIdAndTxt("matfile_mex:argument", "%s must be a string", what);
    std::string out = text;
    mxFree(text);
    return out;
}

void writeFile(const std::string& path, const mxArray* s) {
    if (!mxIsStruct(s) || mxGetNumberOfElements(s) != 1)
        mexErrMsgIdAndTxt("matfile_mex:argument", "the variables must come as a 1x1 struct");
    MATFile* f = matOpen(path.c_str(), "w");
    if (f == nullptr)
        mexErrMsgIdAndTxt("matfile_mex:open", "%s", matGetErrorMessage());
    for (int i = 0; i < mxGetNumberOfFields(s); ++i) {
        mxArray* value = mxDuplicateArray(mxGetFieldByNumber(s, 0, i));
        mxSetName(value, mxGetFieldNameByNumber(s, i));
        const int status = matPutArray(f, value);
        mxDestroyArray(value);
        if (status != 0) {
            std::string message = matGetErrorMessage();
            matClose(f);
            mexErrMsgIdAndTxt("matfile_mex:write", "%s", message.c_str());
        }
    }
    if (matClose(f) != 0)
        mexErrMsgIdAndTxt("matfile_mex:close", "%s", matGetErrorMessage());
}

mxArray* readFile(const std::string& path) {
    MATFile* f = matOpen(path.c_str(), "r");
    if (f == nullptr)
        mexErrMsgIdAndTxt("matfile_mex:open", "%s", matGetErrorMessage());
    mxArray* out = mxCreateStructMatrix(1, 1, 0, nullptr);
    while (mxArray* a = matGetNextArray(f)) {
        const int field = mxAddField(out, mxGetName(a));
        mxSetFieldByNumber(out, 0, field, a);
    }
    std::string problem = matGetErrorMessage();
    matClose(f);
    if (!problem.empty())
        mexErrMsgIdAndTxt("matfile_mex:read", "%s", problem.c_str());
    return out;
}

mxArray* readHeaders(const std::string& path) {
    MATFile* f = matOpen(path.c_str(), "r");
    if (f == nullptr)
        mexErrMsgIdAndTxt("matfile_mex:open", "%s", matGetErrorMessage());
    std::vector<mxArray*> headers;
    while (mxArray* h = matGetNextArrayHeader(f))
        headers.push_back(h);
    matClose(f);
    // Headers carry no data: only what they tell goes back to Octave.
    const char* fields[3] = {"name", "class", "size"};
    mxArray* out = mxCreateStructMatrix(headers.size(), 1, 3, fields);
    for (size_t i = 0; i < headers.size(); ++i) {
        const mwSize rank = mxGetNumberOfDimensions(headers[i]);
        mxArray* size = mxCreateDoubleMatrix(1, rank, mxREAL);
        for (mwSize d = 0; d < rank; ++d)
            mxGetPr(size)[d] = static_cast<double>(mxGetDimensions(headers[i])[d]);
        mxSetField(out, i, "name", mxCreateString(mxGetName(headers[i])));
        mxSetField(out, i, "class", mxCreateString(mxGetClassName(headers[i])));
        mxSetField(out, i, "size", size);
        mxDestroyArray(headers[i]);
    }
    return out;
}

// Octave reuses freed addresses; a name must never pass to a later array,
// and destroying an array (with what it holds) drops its names.
bool namesFollowArrays() {
    const size_t before = korvant::mx::namedArrayCount();
    for (int round = 0; round < 50; ++round) {
        const char* fields[1] = {"inner"};
        mxArray* s = mxCreateStructMatrix(1, 1, 1, fields);
        mxArray* inner = mxCreateDoubleScalar(round);
        mxSetName(inner, "inner_name");
        mxSetField(s, 0, "inner", inner);
        mxSetName(s, "outer_name");
        if (std::strcmp(mxGetName(s), "outer_name") != 0)
            return false;
        if (korvant::mx::namedArrayCount() != before + 2)
            return false;
        mxDestroyArray(s);
        if (korvant::mx::namedArrayCount() != before)
            return false;
        mxArray* a = mxCreateDoubleScalar(1);
        mxArray* b = mxCreateDoubleScalar(2);
        const bool clean = *mxGetName(a) == '\0' && *mxGetName(b) == '\0';
        mxDestroyArray(a);
        mxDestroyArray(b);
        if (!clean)
            return false;
    }
    return true;
}

} // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs < 1)
        mexErrMsgIdAndTxt("matfile_mex:argument", "usage: matfile_mex(command, ...)");
    const std::string command = argumentText(prhs[0], "the command");
    if (command == "write" && nrhs == 3) {
        writeFile(argumentText(prhs[1], "the file name"), prhs[2]);
        return;
    }
    if (command == "read" && nrhs == 2) {
        plhs[0] = readFile(argumentText(prhs[1], "the file name"));
        return;
    }
    if (command == "headers" && nrhs == 2) {
        plhs[0] = readHeaders(argumentText(prhs[1], "the file name"));
        return;
    }
    if (command == "names" && nrhs == 1) {
        plhs[0] = mxCreateLogicalScalar(namesFollowArrays());
        return;
    }
    (void)nlhs;
    mexErrMsgIdAndTxt("matfile_mex:argument", "unknown command or wrong number of arguments");
}
