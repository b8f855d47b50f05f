/*
 * Lets MEX code run in a plain test process by keeping what a MEX host would track in one shared
 * MexState. A test registers functions by name; mexCallMATLAB looks them up and runs them, and
 * errors travel as MexError exceptions, which the trap variant turns into an error struct. Printed
 * text and exit callbacks pile up until the test takes or runs them. The state outlives a single
 * test and has no lock, so tests clear what they set and make their calls from one thread.
 */
#include "mex.h"

#include <cstdarg>
#include <cstdio>
#include <map>
#include <vector>

namespace {

struct MexState {
    std::map<std::string, korvant::mex::Function> functions;
    std::string printed;
    int locks = 0;
    std::vector<void (*)(void)> atExit;
    std::string name = "mexfunction";
};

// The object is never deleted, so it can still be used while other statics are being destroyed.
MexState& State() {
    static auto* state = new MexState;
    return *state;
}

std::string FormatV(const char* format, va_list args) {
    // vsnprintf uses up the list it is given, so the measuring pass gets a copy and the writing
    // pass the original.
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length <= 0)
        return std::string();
    // The extra byte holds the terminator and is cut off afterwards: "%d" with 42 measures 2,
    // writes into 3 bytes and returns 2 characters.
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<size_t>(length));
    return text;
}

} // namespace

extern "C" {

int mexCallMATLAB(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[], const char* functionName) {
    MexState& state = State();
    const std::string name = functionName ? functionName : "";
    auto it = state.functions.find(name);
    if (it == state.functions.end())
        throw korvant::mex::MexError("MATLAB:UndefinedFunction",
                                     "Undefined function '" + name + "'.");
    // Null outputs let the trap variant tell which ones the function had filled before it threw.
    for (int i = 0; i < nlhs; ++i)
        plhs[i] = nullptr;
    // A copy: the function may register others while it runs.
    korvant::mex::Function function = it->second;
    function(nlhs, plhs, nrhs, prhs);
    return 0;
}

mxArray* mexCallMATLABWithTrap(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[],
                               const char* functionName) {
    try {
        mexCallMATLAB(nlhs, plhs, nrhs, prhs, functionName);
        return nullptr;
    } catch (const korvant::mex::MexError& e) {
        for (int i = 0; i < nlhs; ++i)
            if (plhs[i]) {
                mxDestroyArray(plhs[i]);
                plhs[i] = nullptr;
            }
        const char* fields[] = {"identifier", "message"};
        mxArray* error = mxCreateStructMatrix(1, 1, 2, fields);
        mxSetField(error, 0, "identifier", mxCreateString(e.identifier().c_str()));
        mxSetField(error, 0, "message", mxCreateString(e.what()));
        return error;
    }
}

void mexErrMsgTxt(const char* message) {
    throw korvant::mex::MexError("", message ? message : "");
}

void mexErrMsgIdAndTxt(const char* identifier, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = FormatV(format, args);
    va_end(args);
    throw korvant::mex::MexError(identifier ? identifier : "", text);
}

void mexWarnMsgTxt(const char* message) {
    State().printed += std::string("warning: ") + (message ? message : "") + "\n";
}

int mexPrintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = FormatV(format, args);
    va_end(args);
    State().printed += text;
    return static_cast<int>(text.size());
}

void mexMakeArrayPersistent(mxArray*) {}
void mexMakeMemoryPersistent(void*) {}

void mexLock(void) {
    ++State().locks;
}

void mexUnlock(void) {
    // Surplus unlocks are ignored, so the count never drops below zero.
    if (State().locks > 0)
        --State().locks;
}

bool mexIsLocked(void) {
    return State().locks > 0;
}

int mexAtExit(void (*exitFcn)(void)) {
    if (exitFcn)
        State().atExit.push_back(exitFcn);
    return 0;
}

const char* mexFunctionName(void) {
    return State().name.c_str();
}

} // extern "C"

namespace korvant::mex {

void RegisterFunction(const std::string& name, Function function) {
    State().functions[name] = std::move(function);
}

void ClearFunctions() {
    State().functions.clear();
}

std::string TakePrinted() {
    std::string text;
    text.swap(State().printed);
    return text;
}

int LockCount() {
    return State().locks;
}

void RunAtExit() {
    std::vector<void (*)(void)> callbacks;
    // Swapped out first, so a callback that registers another one does not disturb this loop; the
    // new one waits for the next run. The latest registration runs first.
    callbacks.swap(State().atExit);
    for (auto it = callbacks.rbegin(); it != callbacks.rend(); ++it)
        (*it)();
    State().locks = 0;
}

void SetFunctionName(const std::string& name) {
    State().name = name;
}

} // namespace korvant::mex
