// korvant_ui: the UI driver (mfc/uidriver.h) for Octave scripts and demos.
//
//   korvant_ui('reset')                   queues, log and clock emptied
//   korvant_ui('queue', {{'click','OK'}, {'type','Count','8'}, ...})
//                                         script for the next modal dialog
//   korvant_ui('answer', id)              answer for the next message box
//   korvant_ui('do', verb, args...)       one action on the active window
//   korvant_ui('windows')                 captions of the open windows
//   korvant_ui('state', control)          state of a control of the active window
//   korvant_ui('window')                  state of the active window itself
//   korvant_ui('log')                     boxes and modal dialogs shown
//   korvant_ui('clock', ms)               moves the replaceable clock on
//
// The driver's state lives in the shared dialog library, not here: clearing
// this MEX file leaves nothing behind that could dangle. Window handlers run
// inside this call, so their calls of M-functions reach Octave.
#include "mex.h"
#include "mfc/uidriver.h"

#include <string>
#include <vector>

namespace {

std::string Text(const mxArray* a) {
    if (!a)
        return std::string();
    if (mxIsChar(a)) {
        char* text = mxArrayToString(a);
        std::string out = text ? text : "";
        mxFree(text);
        return out;
    }
    if (mxIsDouble(a) && !mxIsEmpty(a)) {
        const double v = mxGetPr(a)[0];
        if (v == static_cast<double>(static_cast<long long>(v)))
            return std::to_string(static_cast<long long>(v));
        return std::to_string(v);
    }
    if (mxIsLogical(a) && !mxIsEmpty(a))
        return mxGetLogicals(a)[0] ? "1" : "0";
    mexErrMsgIdAndTxt("korvant_ui:argument", "korvant_ui: arguments are texts or numbers");
    return std::string();
}

korvant::UiAction Action(const mxArray* cell) {
    if (!cell || !mxIsCell(cell) || mxGetNumberOfElements(cell) == 0)
        mexErrMsgIdAndTxt("korvant_ui:argument",
                          "korvant_ui: a script step is a cell {verb, args...}");
    korvant::UiAction action;
    action.verb = Text(mxGetCell(cell, 0));
    for (size_t i = 1; i < mxGetNumberOfElements(cell); ++i)
        action.args.push_back(Text(mxGetCell(cell, i)));
    return action;
}

mxArray* Cellstr(const std::vector<std::string>& lines) {
    mxArray* cell = mxCreateCellMatrix(lines.size(), 1);
    for (size_t i = 0; i < lines.size(); ++i)
        mxSetCell(cell, i, mxCreateString(lines[i].c_str()));
    return cell;
}

} // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs < 1 || !mxIsChar(prhs[0]))
        mexErrMsgIdAndTxt("korvant_ui:argument", "korvant_ui: the first argument is a command");
    korvant::UiDriver& driver = korvant::UiDriver::Instance();
    driver.Install();
    const std::string command = Text(prhs[0]);
    std::string failure;
    try {
        if (command == "reset") {
            driver.Reset();
        } else if (command == "queue") {
            if (nrhs < 2 || !mxIsCell(prhs[1]))
                mexErrMsgIdAndTxt("korvant_ui:argument", "korvant_ui('queue', {steps})");
            std::vector<korvant::UiAction> script;
            for (size_t i = 0; i < mxGetNumberOfElements(prhs[1]); ++i)
                script.push_back(Action(mxGetCell(prhs[1], i)));
            driver.QueueModal(std::move(script));
        } else if (command == "answer") {
            if (nrhs < 2)
                mexErrMsgIdAndTxt("korvant_ui:argument", "korvant_ui('answer', id)");
            driver.QueueBoxAnswer(std::stoi(Text(prhs[1])));
        } else if (command == "do") {
            if (nrhs < 2)
                mexErrMsgIdAndTxt("korvant_ui:argument", "korvant_ui('do', verb, args...)");
            korvant::UiAction action;
            action.verb = Text(prhs[1]);
            for (int i = 2; i < nrhs; ++i)
                action.args.push_back(Text(prhs[i]));
            driver.Play(action, nullptr);
        } else if (command == "windows") {
            std::vector<std::string> captions;
            for (HWND hwnd : driver.TopLevelWindows())
                captions.push_back(korvant::DescribeWindow(hwnd).text);
            plhs[0] = Cellstr(captions);
        } else if (command == "state") {
            if (nrhs < 2)
                mexErrMsgIdAndTxt("korvant_ui:argument", "korvant_ui('state', control)");
            plhs[0] = mxCreateString(driver.Describe(driver.Find(Text(prhs[1]))).c_str());
        } else if (command == "window") {
            plhs[0] = mxCreateString(driver.Describe(driver.ActiveWindow()).c_str());
        } else if (command == "log") {
            plhs[0] = Cellstr(driver.Log());
        } else if (command == "clock") {
            driver.AdvanceClock(nrhs > 1 ? std::stoull(Text(prhs[1])) : 0);
        } else {
            mexErrMsgIdAndTxt("korvant_ui:command", "korvant_ui: unknown command '%s'",
                              command.c_str());
        }
    } catch (const korvant::UiError& e) {
        failure = e.what();
    } catch (const std::logic_error& e) {
        failure = e.what();
    }
    // Raised outside the try: Octave's error leaves this function by its own road.
    if (!failure.empty())
        mexErrMsgIdAndTxt("korvant_ui:refused", "korvant_ui: %s", failure.c_str());
    if (nlhs > 0 && !plhs[0])
        plhs[0] = mxCreateDoubleMatrix(0, 0, mxREAL);
}
