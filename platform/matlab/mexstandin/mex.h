// MEX stand-in for testing MEX code outside MATLAB and Octave (KorvantMex).
//
// Code written against MATLAB's mex.h builds against this header and the
// KorvantMx arrays (matrix.h) for GoogleTest. mexCallMATLAB and
// mexCallMATLABWithTrap call functions a test registers by name;
// mexErrMsgTxt throws korvant::mex::MexError (MATLAB leaves the MEX call);
// mexPrintf output is captured; locks and exit callbacks are counted and run
// on request. Left out: mexGet/mexSet, mexEvalString, mexPutVariable and
// mexGetVariable, and MATLAB's freeing of temporaries when a call ends.
#ifndef KORVANT_MATLAB_MEX_H
#define KORVANT_MATLAB_MEX_H

#include "matlab/matrix.h"

#ifdef __cplusplus
#include <functional>
#include <stdexcept>
#include <string>
extern "C" {
#endif

int mexCallMATLAB(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[], const char* functionName);
// Null on success; on failure an error struct with the fields "identifier"
// and "message" that the caller destroys.
mxArray* mexCallMATLABWithTrap(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[],
                               const char* functionName);
void mexErrMsgTxt(const char* message);
void mexErrMsgIdAndTxt(const char* identifier, const char* format, ...);
void mexWarnMsgTxt(const char* message);
int mexPrintf(const char* format, ...);
void mexMakeArrayPersistent(mxArray* pa);
void mexMakeMemoryPersistent(void* ptr);
void mexLock(void);
void mexUnlock(void);
bool mexIsLocked(void);
int mexAtExit(void (*exitFcn)(void));
const char* mexFunctionName(void);

#ifdef __cplusplus
} // extern "C"

namespace korvant::mex {

class MexError : public std::runtime_error {
public:
    MexError(std::string identifier, const std::string& message)
        : std::runtime_error(message), identifier_(std::move(identifier)) {}
    const std::string& identifier() const { return identifier_; }

private:
    std::string identifier_;
};

// A function mexCallMATLAB can reach: fills plhs[0..nlhs-1]; fails by
// throwing MexError (or calling mexErrMsgTxt).
using Function = std::function<void(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[])>;
void RegisterFunction(const std::string& name, Function function);
void ClearFunctions();
// Text printed with mexPrintf and warnings, since the last take.
std::string TakePrinted();
int LockCount();
// Runs the exit callbacks registered with mexAtExit (as clearing the MEX
// file does) and forgets them.
void RunAtExit();
void SetFunctionName(const std::string& name);

} // namespace korvant::mex
#endif

#endif
