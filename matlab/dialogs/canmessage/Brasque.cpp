// Brasque: the MEX entry of the CAN message block dialog.
//
//   Brasque('OpenDialog', hBlock, dialogInfo, blockParameters)
//   Brasque('DeleteDialog', hBlock)
//
// The dialog is modeless: the call returns at once and the sheet stays open
// between calls. Every path that raises no error returns a copy of the
// command.
#include "DialogRegistry.h"

namespace {

// The library's application object; it carries no behaviour of its own.
CWinApp theApp("Brasque");

DialogRegistry* g_registry = nullptr;

// Octave runs this when it unloads the MEX file or exits, before static
// destructors and while its arrays still exist.
void ReleaseRegistry() {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    DialogRegistry* registry = g_registry;
    g_registry = nullptr;
    delete registry;
}

bool IsBlockHandle(const mxArray* array) {
    return array && mxIsDouble(array) && !mxIsEmpty(array) && mxGetPr(array);
}

} // namespace

extern "C" void mexFunction(int, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (nrhs < 2)
        mexErrMsgTxt("Invalid number of input parameters!");
    const CString command = MxToCString(prhs[0]);
    const bool open = command == "OpenDialog";
    const bool remove = command == "DeleteDialog";
    if (open && nrhs != 4)
        mexErrMsgTxt("Invalid number of input parameters for 'OpenDialog'!");
    if ((open || remove) && !IsBlockHandle(prhs[1]))
        mexErrMsgTxt("Invalid block handle!");
    if (open && (!mxIsStruct(prhs[2]) || !mxIsStruct(prhs[3])))
        mexErrMsgTxt("Invalid parameters for 'OpenDialog'!");
    if (!g_registry) {
        g_registry = new DialogRegistry;
        mexAtExit(ReleaseRegistry);
    }
    if (open)
        g_registry->Open(mxGetPr(prhs[1])[0], prhs[2], prhs[3]);
    else if (remove)
        g_registry->Delete(mxGetPr(prhs[1])[0]);
    plhs[0] = mxDuplicateArray(prhs[0]);
}

// For tests built with the MEX stand-in: the registry of this module.
const DialogRegistry* BrasqueRegistry() {
    return g_registry;
}
