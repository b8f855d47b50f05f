/*
 * Collects polygon counts and texture memory from the WorldToolKit scene and writes them as text
 * into one control. UpdateText does the work, at creation and on the update button, and rebuilds
 * the whole text through AppendLine. Closing hides the window, so the same dialog object can be
 * shown again.
 */
#include "ZuCSceneInfoDlg.h"

#include "ZuCChildFrame.h"
#include "ZuCOrbaneDoc.h"
#include "ZuCOrbaneView.h"
#include "ZuCScene3D.h"
#include "ZuCSubView3D.h"

#include "wt.h"

namespace {

constexpr int kText = 6291;
constexpr int kUpdate = 6504;
constexpr int kHelp = 6563;

} // namespace

ZuCSceneInfoDlg::ZuCSceneInfoDlg(ZuCScene3D* pScene, CWnd* pParent)
    : ZuCResizingDialog(IDD, pParent), m_hSmallIcon(ZuLoadDialogIcon(6200)), m_pScene(pScene) {}

ZuCSceneInfoDlg::~ZuCSceneInfoDlg() {
    // WM_SETICON does not hand the icon over to the window, so the dialog that loaded it destroys
    // it.
    if (m_hSmallIcon)
        ZuDestroyDialogIcon(m_hSmallIcon);
}

BOOL ZuCSceneInfoDlg::OnInitDialog() {
    ZuCResizingDialog::OnInitDialog();
    if (m_hSmallIcon)
        SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hSmallIcon));
    AllowSizing(TRUE, TRUE);
    // Id 1 is IDOK, whose click hides the dialog through OnOK.
    for (int id : {1, kUpdate, kHelp})
        AddResizableControl(id, ZuANCHOR_MOVE, ZuANCHOR_KEEP, TRUE);
    AddResizableControl(kText, ZuANCHOR_GROW, ZuANCHOR_GROW, TRUE);
    UpdateText();
    return TRUE;
}

BOOL ZuCSceneInfoDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) == kUpdate) {
        UpdateText();
        return TRUE;
    }
    if (HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) == kHelp) {
        ZuCOrbaneDoc::ShowComponentHelp(IDD, GetParent());
        return TRUE;
    }
    return ZuCResizingDialog::OnCommand(wParam, lParam);
}

BOOL ZuCSceneInfoDlg::OnHelpInfo(HELPINFO*) {
    ZuCOrbaneDoc::ShowComponentHelp(IDD, GetParent());
    return TRUE;
}

// The base class is not called, since its EndDialog is meant for modal dialogs. Hiding keeps the
// window and its text; OnCancel does the same.
void ZuCSceneInfoDlg::OnOK() {
    ShowWindow(0);
}

void ZuCSceneInfoDlg::OnCancel() {
    ShowWindow(0);
}

CString ZuCSceneInfoDlg::GetText() const {
    CString text;
    if (CWnd* control = GetDlgItem(kText))
        control->GetWindowText(text);
    return text;
}

void ZuCSceneInfoDlg::AppendLine(const CString& strLine) {
    CWnd* control = IsWindow(m_hWnd) ? GetDlgItem(kText) : nullptr;
    if (!control)
        return;
    CString text;
    control->GetWindowText(text);
    // Each line is put after a line break, so the first one after a clear follows an empty line.
    control->SetWindowText(text + _T("\r\n") + strLine);
}

void ZuCSceneInfoDlg::UpdateText() {
    CWnd* control = IsWindow(m_hWnd) ? GetDlgItem(kText) : nullptr;
    if (!control)
        return;
    // AppendLine only adds, so without this the old figures would stay above the new ones.
    control->SetWindowText(_T(""));
    CString line;
    line.Format(_T("Total number of polygons in the scene: %d Polygons"),
                static_cast<int>(WTnode_numpolys(WTuniverse_getrootnodes())));
    AppendLine(line);
    AppendLine(_T(" "));
    // Bytes become megabytes: 3145728 is shown as 3.000000.
    line.Format(_T("Used texture memory: %f MB"),
                static_cast<double>(WTuniverse_gettexturememory()) / 1048576.0);
    AppendLine(line);
    AppendLine(_T(" "));
    long total = 0;
    // Null without a scene or when its frame is of another class; the loop then does not run and
    // the total is 0.
    auto* frame = dynamic_cast<ZuCChildFrame*>(m_pScene ? m_pScene->GetFrameWindow() : nullptr);
    for (int pane = 1; frame && pane <= 4; ++pane) {
        ZuCOrbaneView* view = frame->GetSplitter().GetView(pane);
        // Skipping a view skips its sub-views too.
        if (!view || !view->GetKitWindow() || !view->IsKitWindowEnabled())
            continue;
        const long drawn = WTwindow_numpolys(view->GetKitWindow());
        line.Format(_T("View %s:\n  Number of visible polygons: %d\n"),
                    static_cast<LPCTSTR>(view->GetName()), static_cast<int>(drawn));
        AppendLine(line);
        total += drawn;
        POSITION pos = view->GetFirstSubViewPosition();
        while (pos) {
            // The call moves pos on before the test below, so a sub-view without a window cannot
            // stall the loop.
            ZuCSubView3D* sub = view->GetNextSubView(pos);
            if (!sub->GetKitWindow())
                continue;
            const long subDrawn = WTwindow_numpolys(sub->GetKitWindow());
            line.Format(_T("    SubView %s:\n      Number of visible polygons: %d\n"),
                        static_cast<LPCTSTR>(sub->GetName()), static_cast<int>(subDrawn));
            AppendLine(line);
            // Sub-views are added on top of their view: 1200 polygons in a view and 300 in its
            // sub-view give 1500.
            total += subDrawn;
        }
    }
    line.Format(_T("Total number of visible polygons from all views: %d"), static_cast<int>(total));
    AppendLine(line);
}
