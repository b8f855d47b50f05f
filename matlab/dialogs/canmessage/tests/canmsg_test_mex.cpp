// canmsg_test: the CAN block dialog's model, queries and message selection
// dialog, reached from Octave for its tests.
//
//   p = canmsg_test('roundtrip', info, params)        read, then write back
//   [ok, list] = canmsg_test('messagelist', info, params)
//   [ok, params] = canmsg_test('messagedata', info, params, name)
//   [ok, list] = canmsg_test('controllers', info, params)
//   ok = canmsg_test('commit', info, params)
//   [result, index, name] = canmsg_test('selectmessage', info, params)
//
// The dialog runs modally; korvant_ui queues what the user does in it.
#include "CanRMBlockModel.h"
#include "SelectionDialogs.h"

#include "mfc/winapp.h"

#include <memory>
#include <string>

namespace {

// Anything but a char array gives an empty string, which ends in the unknown command error. mxFree
// accepts the null pointer of that case.
std::string Command(const mxArray* a) {
    char* text = a && mxIsChar(a) ? mxArrayToString(a) : nullptr;
    std::string out = text ? text : "";
    mxFree(text);
    return out;
}

// Builds a 1 by N struct array, 1 by 0 for an empty list. mxSetField hands each value over to the
// struct, so nothing is freed here.
mxArray* Headers(const std::vector<CanRMMessageHeader>& list) {
    const char* names[] = {"MsgId",      "MsgName",     "MsgLength",
                           "NumSignals", "MsgIdFormat", "MsgComment"};
    mxArray* s = mxCreateStructMatrix(1, list.size(), 6, names);
    for (size_t i = 0; i < list.size(); ++i) {
        mxSetField(s, i, "MsgId", mxCreateDoubleScalar(list[i].MsgId));
        mxSetField(s, i, "MsgName", mxCreateString(list[i].MsgName.GetString()));
        mxSetField(s, i, "MsgLength", mxCreateDoubleScalar(list[i].MsgLength));
        mxSetField(s, i, "NumSignals", mxCreateDoubleScalar(list[i].NumSignals));
        mxSetField(s, i, "MsgIdFormat", mxCreateDoubleScalar(list[i].MsgIdFormat));
        // A cell per comment line, so comments of different lengths and empty ones keep their
        // shape.
        mxArray* comment = mxCreateCellMatrix(1, list[i].comment.size());
        for (size_t k = 0; k < list[i].comment.size(); ++k)
            mxSetCell(comment, k, mxCreateString(list[i].comment[k].GetString()));
        mxSetField(s, i, "MsgComment", comment);
    }
    return s;
}

mxArray* Controllers(const ControllerList& list) {
    const char* top[] = {"caption", "titles", "preselection", "labels", "types"};
    mxArray* s = mxCreateStructMatrix(1, 1, 5, top);
    mxSetField(s, 0, "caption", mxCreateString(list.caption.GetString()));
    mxArray* titles = mxCreateCellMatrix(1, 4);
    // Four titles, as many as the controller dialog has columns.
    for (int t = 0; t < 4; ++t)
        mxSetCell(titles, static_cast<size_t>(t), mxCreateString(list.Title(t).GetString()));
    mxSetField(s, 0, "titles", titles);
    mxSetField(s, 0, "preselection", mxCreateDoubleScalar(list.preselection));
    mxArray* labels = mxCreateCellMatrix(1, list.controllers.size());
    mxArray* types = mxCreateDoubleMatrix(1, list.controllers.size(), mxREAL);
    for (size_t i = 0; i < list.controllers.size(); ++i) {
        mxSetCell(labels, i, mxCreateString(list.controllers[i].groupLabel.GetString()));
        mxGetPr(types)[i] = list.controllers[i].boardType;
    }
    mxSetField(s, 0, "labels", labels);
    mxSetField(s, 0, "types", types);
    return s;
}

} // namespace

// Checks the arguments, builds a model on copies of them and runs one command on it. Results leave
// through the out helper, whatever number of outputs the script asked for.
void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    // Resources (the dialog templates) come from this MEX file.
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    // The count is tested first, since prhs[1] and prhs[2] may be read only when three arguments
    // came. mexErrMsgTxt does not return.
    if (nrhs < 3 || !mxIsStruct(prhs[1]) || !mxIsStruct(prhs[2]))
        mexErrMsgTxt("canmsg_test(command, dialogInfo, blockParameters, ...)");
    const std::string command = Command(prhs[0]);
    // The model owns copies, as the dialog's model does.
    auto model =
        std::make_unique<CanRMBlockModel>(mxDuplicateArray(prhs[1]), mxDuplicateArray(prhs[2]));
    auto out = [&](int i, mxArray* value) {
        // Output 0 may be set even when none was asked for; it then becomes ans. Other unwanted
        // values are destroyed: with nlhs at 1, the list of 'messagelist' goes and only ok is
        // returned.
        if (i < nlhs || (i == 0 && nlhs == 0))
            plhs[i] = value;
        else
            mxDestroyArray(value);
    };
    if (command == "roundtrip") {
        model->Write();
        // The model keeps its own array, so the script gets a copy.
        out(0, mxDuplicateArray(model->BlockParameters()));
    } else if (command == "messagelist") {
        std::vector<CanRMMessageHeader> list;
        const bool ok = model->GetDataFileMessageList(list);
        out(0, mxCreateLogicalScalar(ok));
        // The list goes out after a failure too; the script has to look at ok.
        out(1, Headers(list));
    } else if (command == "messagedata") {
        // Without a fourth argument the lookup runs with an empty name.
        const bool ok = model->GetDataFileMessageData(nrhs > 3 ? MxText(prhs[3]) : CString());
        out(0, mxCreateLogicalScalar(ok));
        out(1, mxDuplicateArray(model->BlockParameters()));
    } else if (command == "controllers") {
        bool ok = false;
        const ControllerList& list = model->GetControllerList(&ok);
        out(0, mxCreateLogicalScalar(ok));
        out(1, Controllers(list));
    } else if (command == "commit") {
        out(0, mxCreateLogicalScalar(model->Commit()));
    } else if (command == "selectmessage") {
        // The dialog only borrows the model, and being local to this branch it is gone before the
        // model is.
        MessageSelectionDialog dialog(model.get());
        const INT_PTR result = dialog.DoModal();
        out(0, mxCreateDoubleScalar(static_cast<double>(result)));
        // Counts from 0, with -1 for no choice, unlike Octave's own indices. A cancelled dialog
        // still reports the row last picked, so the result must be read with it.
        out(1, mxCreateDoubleScalar(dialog.GetSelectedIndex()));
        out(2, mxCreateString(dialog.GetSelectedMessageName().GetString()));
    } else {
        mexErrMsgTxt(("canmsg_test: unknown command " + command).c_str());
    }
}
