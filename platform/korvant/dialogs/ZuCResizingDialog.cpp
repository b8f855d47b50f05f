/*
 * Moves and stretches a dialog's controls when its size changes. AddResizableControl stores each
 * control's starting rectangle, and WindowProc passes the new client size to Follow, which works
 * out the places from those rectangles.
 */
#include "ZuCResizingDialog.h"

#include "mfc/resources.h"
#include "mfc/viewkit.h"

#include <algorithm>

ZuCResizingDialog::ZuCResizingDialog(UINT nIDTemplate, CWnd* pParent)
    : CDialog(nIDTemplate, pParent) {}

void ZuCResizingDialog::AllowSizing(BOOL bHorizontal, BOOL bVertical) {
    m_bSizeX = bHorizontal;
    m_bSizeY = bVertical;
}

// The dialog window must exist already, since the control is looked up in it.
BOOL ZuCResizingDialog::AddResizableControl(int nID, int nHorizontal, int nVertical, BOOL) {
    CWnd* control = IsWindow(m_hWnd) ? GetDlgItem(nID) : nullptr;
    if (!control)
        return FALSE;
    // The first control fixes the reference size for the later ones too, so add them while the
    // dialog still has that size.
    if (m_Anchors.empty()) {
        CRect client;
        GetClientRect(client);
        m_Start = SIZE{client.Width(), client.Height()};
    }
    // Modes out of range go to the nearest valid one: -1 becomes 0 and 5 becomes 2.
    const auto clampMode = [](int mode) { return std::clamp(mode, 0, 2); };
    m_Anchors.push_back(Anchor{nID, clampMode(nHorizontal), clampMode(nVertical),
                               korvant::DescribeWindow(control->m_hWnd).rect});
    return TRUE;
}

void ZuCResizingDialog::Follow(int cx, int cy) {
    const int dx = m_bSizeX ? cx - m_Start.cx : 0;
    const int dy = m_bSizeY ? cy - m_Start.cy : 0;
    for (const Anchor& a : m_Anchors) {
        CWnd* control = GetDlgItem(a.id);
        if (!control)
            continue;
        // Starts from the stored rectangle, so repeated sizing adds up no drift. With dx 40, edges
        // 10 and 100 stay for keep, become 10 and 140 for grow, and 50 and 140 for move.
        RECT r = a.start;
        // Grow: the far edge follows; move: both edges follow.
        if (a.horizontal == ZuANCHOR_MOVE)
            r.left += dx;
        if (a.horizontal != ZuANCHOR_KEEP)
            r.right += dx;
        if (a.vertical == ZuANCHOR_MOVE)
            r.top += dy;
        if (a.vertical != ZuANCHOR_KEEP)
            r.bottom += dy;
        // Shrinking far enough would turn the rectangle inside out; it ends at width or height
        // zero instead.
        r.right = std::max(r.right, r.left);
        r.bottom = std::max(r.bottom, r.top);
        control->MoveWindow(r.left, r.top, r.right - r.left, r.bottom - r.top);
    }
}

LRESULT ZuCResizingDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // A minimised dialog keeps its controls where they were.
    if (message == WM_SIZE && wParam != SIZE_MINIMIZED && !m_Anchors.empty())
        Follow(LOWORD(lParam), HIWORD(lParam));
    return CDialog::WindowProc(message, wParam, lParam);
}

// The handle is really a pointer to the resource entry, not an icon made by the system.
HICON ZuLoadDialogIcon(UINT nID) {
    const KorvantResource* icon = KorvantFindResource(KORVANT_RT_GROUP_ICON, nID);
    return reinterpret_cast<HICON>(const_cast<KorvantResource*>(icon));
}

void ZuDestroyDialogIcon(HICON) {
    // Icons are the modules' own resources: nothing to free.
}
