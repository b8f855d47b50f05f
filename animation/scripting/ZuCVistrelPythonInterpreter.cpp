/*
 * Turns a scene file into a ".scn" description by calling the Python function DoConvert in an
 * embedded interpreter. The interpreter object is also its own output stream: it registers itself
 * in the namespace and discards what is written there. ConvertScene first has PrepareConversion
 * start the interpreter, the error module and the script, then checks the paths, runs the call and
 * judges the result by return code and output file. Failures, Python exceptions included, go
 * through ReportError to m_Fablor, which must be created before it is used and is destroyed before
 * the interpreter shuts down.
 */
#include "ZuCVistrelPythonInterpreter.h"

#include "PnKrnl.h"
#include "mfc/controls.h"
#include "mfc/resources.h"
#include "mfc/winapp.h"
#include "win32/files.h"
#include "win32/messagebox.h"
#include "win32/registry.h"

#include <cstring>

namespace {

// The component's options key (ZuCOrbaneApp's kOrbaneMainOptionsKey).
constexpr const char* kMainOptionsKey = "SOFTWARE\\Korvant\\Vistrel\\Main Options\\";

CString LoadText(UINT nID, LPCTSTR lpszFallback) {
    CString text;
    if (!KorvantLoadString(text, nID))
        text = lpszFallback;
    return text;
}

// True for directories as well as files; an empty path counts as missing.
bool Exists(const CString& strPath) {
    return !strPath.IsEmpty() && GetFileAttributes(strPath) != INVALID_FILE_ATTRIBUTES;
}

bool IsDirectory(const CString& strPath) {
    // INVALID_FILE_ATTRIBUTES has all bits set, so the directory bit alone would also match a
    // missing path; hence the separate comparison below.
    const DWORD attributes =
        strPath.IsEmpty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributes(strPath);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace

ZuCVistrelPythonInterpreter::ZuCVistrelPythonInterpreter()
    : ZuCBasePythonInterpreter(_T("Internal Namespace"), _T("Internal Interpreter Namespace")),
      ZuCBasePythonStdout(_T("StdOut")) {}

ZuCVistrelPythonInterpreter::~ZuCVistrelPythonInterpreter() {
    // Shutting down here, not only in the base destructor, lets it happen while the output stream
    // base still exists.
    Terminate();
}

ZuCVistrelPythonInterpreter* ZuCVistrelPythonInterpreter::Create() {
    return new ZuCVistrelPythonInterpreter;
}

void ZuCVistrelPythonInterpreter::Terminate() {
    m_Fablor.Destroy();
    Shutdown();
}

void ZuCVistrelPythonInterpreter::Write(const CString&) {}

// Returns an empty string when the key or value is missing or is not REG_SZ; ConvertScene then
// stops at its directory check.
CString ZuCVistrelPythonInterpreter::GetTempDirectory() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kMainOptionsKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return CString();
    char buffer[1000] = {};
    // Registry strings may be stored without a terminator, so one byte of the zeroed buffer is
    // held back and strnlen bounds the length.
    DWORD type = 0, size = sizeof buffer - 1;
    CString value;
    if (RegQueryValueExA(key, "TempPath", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) ==
            ERROR_SUCCESS &&
        type == REG_SZ)
        value = CString(std::string(buffer, strnlen(buffer, size)).c_str());
    RegCloseKey(key);
    return value;
}

void ZuCVistrelPythonInterpreter::ReportError(ZuERR_ClassEnum eClass, ZuERR_DialogEnum eDialog,
                                              UINT uFirst, UINT uNumber, UINT uSecond,
                                              LPCTSTR lpszText1, LPCTSTR lpszText2) {
    // The host may call in under its own module state; the error box belongs
    // to the component and takes its resources from the component's module.
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    // Only the low 16 bits of the returned id are passed on to select the error to display.
    const DWORD dwId =
        m_Fablor.TvSetError(eClass, eDialog, uFirst, uNumber, uSecond, lpszText1, lpszText2);
    m_Fablor.TvDisplayLastError(dwId & 0xFFFF, 1);
}

// Logs the Python error text before the message box, which itself carries no text from the
// exception.
void ZuCVistrelPythonInterpreter::ShowError() {
    ZuCBasePythonInterpreter::ShowError();
    m_Fablor.WriteLogEntry(GetErrorObject().GetText());
    ReportError(ZuERR_CLASS_ERROR, ZuERR_DIALOG_MESSAGEBOX, 1, 5, 0, nullptr, nullptr);
}

BOOL ZuCVistrelPythonInterpreter::PrepareConversion() {
    // Later calls end here, so the error module is created and the script loaded only after an
    // initialisation.
    if (IsInitialized())
        return TRUE;
    if (!Initialize())
        return FALSE;
    // The error module stand-in needs no host: the script runs on the first
    // initialisation either way, so DoConvert is always defined afterwards.
    const BOOL bCreated = m_Fablor.Create(ZuERR_MAINMOD_ORBANE, 5, 1, m_pHost,
                                          LoadText(6209, _T("ISA Python Preprocessing")));
    if (!bCreated) {
        CString text;
        text.Format(LoadText(6202, _T("%s:\tSEVERE ERROR\tUnable to initialize error module !")),
                    LoadText(6209, _T("ISA Python Preprocessing")).GetString());
        ZuITolvaneRemoteInterface host;
        // FALSE leaves the host's reference alone when the wrapper goes out of scope.
        host.AttachDispatch(m_pHost, FALSE);
        if (host.m_lpDispatch)
            host.PrintToOutputWindow(text);
        else
            std::fprintf(stderr, "%s\n", CStringA(text).GetString());
    }
    // The stream has to be in the namespace before the script runs.
    AddObject(this);
    RunResource(5, "PYTHONSCRIPT");
    return bCreated;
}

BOOL ZuCVistrelPythonInterpreter::ConvertScene(const CString& strScenePath, CString& strOutPath) {
    if (!PrepareConversion())
        return FALSE;
    // ReverseFind gives -1 when nothing is found, so a bare file name is taken whole from index 0.
    const int nSeparator =
        std::max(strScenePath.ReverseFind(_T('\\')), strScenePath.ReverseFind(_T('/')));
    CString strBase = strScenePath.Mid(nSeparator + 1);
    strBase = strBase.Left(strBase.ReverseFind(_T('.')));

    if (!Exists(strScenePath)) {
        ReportError(ZuERR_CLASS_ERROR, ZuERR_DIALOG_MESSAGEBOX, 1, 4, 0, strScenePath, nullptr);
        return FALSE;
    }
    // The conversion takes a while: the wait cursor shows until it returns.
    CWaitCursor wait;
    const CString strTemp = GetTempDirectory();
    if (!IsDirectory(strTemp)) {
        ReportError(ZuERR_CLASS_ERROR, ZuERR_DIALOG_MESSAGEBOX, 1, 6, 0, strTemp, nullptr);
        return FALSE;
    }
    // Only the last extension is replaced: "C:\Work\lamp.v2.x" with temp folder "D:\Tmp" gives
    // "D:\Tmp/lamp.v2.scn".
    strOutPath = strTemp + _T("/") + strBase + _T(".scn");
    // An older description of the same name must not pass for this run's.
    DeleteFile(strOutPath);

    // Unescaped backslashes would be read as Python escapes: the "\n" in "C:\new" would become a
    // line break.
    const CString strCall = _T("DoConvert(\"") + EscapeForLiteral(strScenePath) + _T("\",\"") +
                            EscapeForLiteral(strOutPath) + _T("\")");
    PyObject* pResult = nullptr;
    const int nEvaluated = Evaluate(strCall, &pResult);
    // Stays -1 unless an integer is read, so a failed or queued run can't look like code 0. The
    // object must be read before it is released.
    long lCode = -1;
    const BOOL bInteger = nEvaluated == 1 && ReadIntegerResult(pResult, lCode);
    ReleaseResult(pResult);

    // Indexed by DoConvert's return code: 2, for example, reports error number 30. Slot 0 is a
    // filler, as 0 means success.
    static const UINT kErrors[] = {0, 27, 30, 29, 28, 31};
    if (bInteger && lCode >= 1 && lCode <= 5) {
        ReportError(ZuERR_CLASS_ERROR, ZuERR_DIALOG_MESSAGEBOX, 1, kErrors[lCode], 0, nullptr,
                    nullptr);
        return FALSE;
    }
    // Also reached after an exception or an unlisted code, so a missing output file is reported in
    // those cases too.
    if (!Exists(strOutPath)) {
        ReportError(ZuERR_CLASS_ERROR, ZuERR_DIALOG_MESSAGEBOX, 1, 7, 0, strOutPath, nullptr);
        return FALSE;
    }
    // Only a finished run counts: a failed or queued one may have left a
    // partial file behind.
    return bInteger && lCode == 0;
}
