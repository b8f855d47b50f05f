// Quillfen: the capture-load dialog. Called from MATLAB (Octave) with any
// arguments, it asks for a capture file, a target MAT file and the options for
// the variable names, and on OK hands them to the M-function ZuCaptureLoad
// and prints its answer.
#include "resource.h"

#include "mex.h"
#include "mfc/dialogs.h"

namespace {

// The library's one application object; it carries no behaviour of its own.
CWinApp theApp("Quillfen");

const char kCaptureFilter[] = "Korvant Capture Files (*.mat)|*.mat|All Files (*.*)|*.*||";
const char kTargetFilter[] = "MATLAB data Files (*.mat)|*.mat|All Files (*.*)|*.*||";

class CAboutDlg : public CDialog {
public:
    CAboutDlg() : CDialog(IDD_ABOUTBOX) {}
};

class CQuillfenDlg : public CDialog {
public:
    CQuillfenDlg() : CDialog(IDD_CAPTURELOAD_DIALOG) { m_hIcon = theApp.LoadIcon(IDR_MAINFRAME); }

    CString m_strCaptureFile;
    int m_nIllegalChars = 0;
    CString m_strTargetFile;
    int m_bRemoveModelRoot = 1;
    UINT m_nMaxDepth = 1;
    int m_nPathMode = 0;
    int m_bAutoRename = 1;

protected:
    void DoDataExchange(CDataExchange* pDX) override {
        DDX_Text(pDX, IDC_CAPTURE_FILE, m_strCaptureFile);
        DDV_MaxChars(pDX, m_strCaptureFile, 256);
        DDX_Radio(pDX, IDC_RADIO_REMOVE, m_nIllegalChars);
        DDX_Text(pDX, IDC_TARGET_FILE, m_strTargetFile);
        DDV_MaxChars(pDX, m_strTargetFile, 256);
        DDX_Check(pDX, IDC_REMOVE_MODEL_ROOT, m_bRemoveModelRoot);
        DDX_Text(pDX, IDC_MAX_DEPTH, m_nMaxDepth);
        DDV_MinMaxUInt(pDX, m_nMaxDepth, 0, 9);
        DDX_Radio(pDX, IDC_RADIO_COMPLETE_PATH, m_nPathMode);
        DDX_Check(pDX, IDC_AUTO_RENAME, m_bAutoRename);
    }

    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        CString about;
        KorvantLoadString(about, IDS_ABOUTBOX);
        if (CMenu* menu = GetSystemMenu(FALSE); menu && !about.IsEmpty()) {
            menu->AppendMenu(MF_SEPARATOR);
            menu->AppendMenu(MF_STRING, IDM_ABOUTBOX, about);
        }
        SetIcon(m_hIcon, TRUE);
        SetIcon(m_hIcon, FALSE);
        return TRUE;
    }

    void OnSysCommand(UINT nID, LPARAM lParam) override {
        if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
            CAboutDlg about;
            about.DoModal();
            return;
        }
        CDialog::OnSysCommand(nID, lParam);
    }

    void OnPaint() override {
        if (!IsIconic())
            return;
        CPaintDC dc(this);
        SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
        CRect rect;
        GetClientRect(&rect);
        const int x = (rect.Width() - GetSystemMetrics(SM_CXICON) + 1) / 2;
        const int y = (rect.Height() - GetSystemMetrics(SM_CYICON) + 1) / 2;
        dc.DrawIcon(x, y, m_hIcon);
    }

    HCURSOR OnQueryDragIcon() { return m_hIcon; }

    void OnBrowseCapture() {
        CFileDialog dialog(TRUE, "MAT", "*.MAT", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                           kCaptureFilter);
        if (dialog.DoModal() != IDOK)
            return;
        ShowChosenPath(m_strCaptureFile, IDC_CAPTURE_FILE, dialog.GetPathName());
    }

    void OnBrowseTarget() {
        CFileDialog dialog(FALSE, "MAT", "*.MAT", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                           kTargetFilter);
        if (dialog.DoModal() != IDOK)
            return;
        ShowChosenPath(m_strTargetFile, IDC_TARGET_FILE, dialog.GetPathName());
    }

    // A chosen path goes into its field and every control shows its field
    // again. The controls are read into the fields first, so that what the
    // user chose before browsing stays; when a value does not validate (the
    // validation has said so), only the path's control is refreshed and the
    // rest stays as the user left it, to be corrected.
    void ShowChosenPath(CString& field, int control, const CString& path) {
        if (!UpdateData(TRUE)) {
            field = path;
            SetDlgItemText(control, path);
            return;
        }
        field = path;
        UpdateData(FALSE);
    }

    void OnPathMode() {
        UpdateData(TRUE);
        const BOOL withPath = m_nPathMode == 0;
        GetDlgItem(IDC_REMOVE_MODEL_ROOT)->EnableWindow(withPath);
        GetDlgItem(IDC_MAX_DEPTH)->EnableWindow(withPath);
    }

    DECLARE_MESSAGE_MAP()

private:
    HICON m_hIcon;
};

BEGIN_MESSAGE_MAP(CQuillfenDlg, CDialog)
ON_WM_SYSCOMMAND()
ON_WM_PAINT()
ON_WM_QUERYDRAGICON()
ON_BN_CLICKED(IDC_CAPTURE_BROWSE, OnBrowseCapture)
ON_BN_CLICKED(IDC_TARGET_BROWSE, OnBrowseTarget)
ON_BN_CLICKED(IDC_RADIO_COMPLETE_PATH, OnPathMode)
ON_BN_CLICKED(IDC_RADIO_WITHOUT_PATH, OnPathMode)
END_MESSAGE_MAP()

} // namespace

void mexFunction(int, mxArray*[], int, const mxArray*[]) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    mxArray* inputs[7] = {};
    {
        CQuillfenDlg dialog;
        if (dialog.DoModal() != IDOK)
            return;
        inputs[0] = mxCreateString(dialog.m_strCaptureFile.GetString());
        inputs[1] = mxCreateString(dialog.m_strTargetFile.GetString());
        inputs[2] = mxCreateDoubleScalar(dialog.m_bAutoRename ? 1.0 : 0.0);
        inputs[3] = mxCreateDoubleScalar(dialog.m_nIllegalChars);
        inputs[4] = mxCreateDoubleScalar(dialog.m_nMaxDepth);
        inputs[5] = mxCreateDoubleScalar(dialog.m_bRemoveModelRoot ? 1.0 : 0.0);
        // Always 1.0: the path mode only enables and disables the Model Root
        // and depth controls, whose values are passed as they stand.
        inputs[6] = mxCreateDoubleScalar(1.0);
    }
    // The dialog is closed: an error of ZuCaptureLoad ends this call as it is.
    mxArray* answer = nullptr;
    mexCallMATLAB(1, &answer, 7, inputs, "ZuCaptureLoad");
    for (mxArray* input : inputs)
        mxDestroyArray(input);
    if (!answer || !mxIsChar(answer))
        return;
    char* text = mxArrayToString(answer);
    // The answer is data, never a format: it may hold "%" (a path, an error text).
    if (text && text[0] != '\0')
        mexPrintf("%s\n\n", text);
    else
        mexPrintf("Success\n\n");
    mxFree(text);
    mxDestroyArray(answer);
}
