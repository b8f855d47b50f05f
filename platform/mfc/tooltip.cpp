/*
 * Keeps a list of tools, identified by window and id, and records which text counts as the shown
 * tip. Mouse messages reach RelayEvent directly or as TTM_RELAYEVENT through WindowProc; the first
 * tool hit, in the order they were added, sets the shown text, and a miss clears it. The control
 * starts inactive, so relayed messages do nothing until Activate turns it on.
 */
#include "tooltip.h"

IMPLEMENT_DYNAMIC(CToolTipCtrl, CWnd)

BOOL CToolTipCtrl::Create(CWnd* pParentWnd, DWORD dwStyle) {
    return CreateEx(0, _T("tooltips_class32"), _T(""), WS_POPUP | dwStyle, RECT{0, 0, 0, 0},
                    pParentWnd, 0);
}

void CToolTipCtrl::Activate(BOOL bActivate) {
    m_bActive = bActivate;
    if (!bActivate)
        Pop();
}

CToolTipCtrl::Tool* CToolTipCtrl::Find(HWND hWnd, UINT_PTR nIDTool) {
    for (Tool& tool : m_Tools)
        if (tool.hwnd == hWnd && tool.id == nIDTool)
            return &tool;
    return nullptr;
}

const CToolTipCtrl::Tool* CToolTipCtrl::Find(HWND hWnd, UINT_PTR nIDTool) const {
    return const_cast<CToolTipCtrl*>(this)->Find(hWnd, nIDTool);
}

BOOL CToolTipCtrl::AddTool(CWnd* pWnd, LPCTSTR lpszText, LPCRECT lpRectTool, UINT_PTR nIDTool) {
    if (!IsWindow(m_hWnd) || !pWnd || !IsWindow(pWnd->GetSafeHwnd()))
        return FALSE;
    const HWND hwnd = pWnd->GetSafeHwnd();
    // Adding a tool again replaces the old entry, so a window and id pair occurs once and Find has
    // a single answer.
    if (Find(hwnd, nIDTool))
        DelTool(pWnd, nIDTool);
    m_Tools.push_back(Tool{hwnd, nIDTool, lpszText ? CString(lpszText) : CString(),
                           lpRectTool == nullptr, lpRectTool ? *lpRectTool : RECT{0, 0, 0, 0}});
    return TRUE;
}

void CToolTipCtrl::DelTool(CWnd* pWnd, UINT_PTR nIDTool) {
    const HWND hwnd = pWnd ? pWnd->GetSafeHwnd() : nullptr;
    for (auto it = m_Tools.begin(); it != m_Tools.end(); ++it)
        if (it->hwnd == hwnd && it->id == nIDTool) {
            m_Tools.erase(it);
            return;
        }
}

void CToolTipCtrl::UpdateTipText(LPCTSTR lpszText, CWnd* pWnd, UINT_PTR nIDTool) {
    if (Tool* tool = Find(pWnd ? pWnd->GetSafeHwnd() : nullptr, nIDTool)) {
        tool->text = lpszText ? CString(lpszText) : CString();
        if (m_bShown)
            m_strShown = tool->text;
    }
}

void CToolTipCtrl::GetText(CString& str, CWnd* pWnd, UINT_PTR nIDTool) const {
    const Tool* tool = Find(pWnd ? pWnd->GetSafeHwnd() : nullptr, nIDTool);
    str = tool ? tool->text : CString();
}

void CToolTipCtrl::RelayEvent(LPMSG lpMsg) {
    if (!lpMsg || !m_bActive || !IsWindow(m_hWnd))
        return;
    if (lpMsg->message < WM_MOUSEMOVE || lpMsg->message > 0x020E) // the mouse messages
        return;
    // The halves are signed: 0xFFFB means -5, a point left of or above the client area, not 65531.
    const POINT at{static_cast<short>(LOWORD(lpMsg->lParam)),
                   static_cast<short>(HIWORD(lpMsg->lParam))};
    for (const Tool& tool : m_Tools) {
        if (tool.hwnd != lpMsg->hwnd || !IsWindow(tool.hwnd))
            continue;
        RECT r = tool.rect;
        // A whole-window tool is measured at each message, so it follows the window's size.
        if (tool.whole)
            CWnd::FromHandle(tool.hwnd)->GetClientRect(&r);
        // Right and bottom edges are outside: a rectangle from 0 to 10 covers 0 to 9.
        if (at.x >= r.left && at.x < r.right && at.y >= r.top && at.y < r.bottom) {
            // A tool with empty text still ends the search, hiding the tip instead of letting a
            // later tool answer.
            m_bShown = !tool.text.IsEmpty();
            m_strShown = tool.text;
            return;
        }
    }
    Pop();
}

void CToolTipCtrl::Pop() {
    m_bShown = FALSE;
    m_strShown.Empty();
}

LRESULT CToolTipCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case TTM_ACTIVATE:
        Activate(static_cast<BOOL>(wParam));
        return 0;
    case TTM_RELAYEVENT:
        RelayEvent(reinterpret_cast<LPMSG>(lParam));
        return 0;
    case TTM_POP:
        Pop();
        return 0;
    default:
        return CWnd::WindowProc(message, wParam, lParam);
    }
}
