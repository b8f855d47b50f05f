#include "ZuCToolWndInfo.h"

#include "mfc/treectrl.h"

// The run-time record names the tree control as the base class, as the
// tool-window record has always told the host; the window is an edit control.
IMPLEMENT_DYNCREATE(ZuCToolWndBase, CTreeCtrl)

namespace {

// Headless windows have no font to measure a text with (the status bar's
// WM_GETFONT and GetTextExtentPoint32): the stand-in's text is 7 pixels a
// character wide.
constexpr int kCharacterWidth = 7;

} // namespace

void ZuCStatusBarPane::Attach(ZuIStatusBarInterface* pStatusBar, long lPaneId,
                              const CString& strText) {
    m_pStatusBar = pStatusBar;
    m_lPaneId = lPaneId;
    SetText(strText);
}

int ZuCStatusBarPane::MeasureText(ZuIStatusBarInterface* pStatusBar, const CString& strText) {
    if (pStatusBar == nullptr || pStatusBar->GetHwnd() == nullptr)
        return 10;
    return strText.GetLength() * kCharacterWidth;
}

void ZuCStatusBarPane::SetText(const CString& strText) {
    if (m_pStatusBar == nullptr || m_pStatusBar->m_lpDispatch == nullptr)
        return;
    const UINT id = static_cast<UINT>(m_lPaneId);
    if (m_pStatusBar->GetPaneIndex(id) == -1)
        m_pStatusBar->AddPane(_T("1"), id, 10);
    if (m_pStatusBar->GetPaneIndex(id) == -1)
        return;
    m_pStatusBar->SetPaneWidth(id, MeasureText(m_pStatusBar, strText));
    m_pStatusBar->SetPaneText(id, strText);
}

BOOL ZuCCustCtrlWTKWindow::RegisterWindowClass() {
    WNDCLASS wc;
    if (GetClassInfo(nullptr, ZuWTKWINDOW_CLASSNAME, &wc))
        return TRUE;
    wc = WNDCLASS{};
    wc.style = CS_GLOBALCLASS | CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = &ZuCCustCtrlWTKWindow::WindowProcedure;
    wc.hInstance = AfxGetInstanceHandle();
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<ULONG_PTR>(COLOR_WINDOW + 1));
    wc.lpszMenuName = nullptr;
    wc.lpszClassName = ZuWTKWINDOW_CLASSNAME;
    return RegisterClass(&wc) != 0;
}

LRESULT ZuCCustCtrlWTKWindow::WindowProcedure(HWND hWnd, UINT message, WPARAM wParam,
                                              LPARAM lParam) {
    if (message != WM_NCCREATE)
        return ::DefWindowProc(hWnd, message, wParam, lParam);
    // The object subclasses the new window and goes with it (PostNcDestroy).
    auto* window = new ZuCCustCtrlWTKWindow;
    if (!window->Attach(hWnd)) {
        delete window;
        return FALSE;
    }
    return TRUE;
}
