/*
 * Sizes the panes of a 2 x 2 splitter and keeps the proportions between them. The layout commands
 * work out row and column sizes in pixels and pass them through SetSizes to RecalcLayout, which
 * turns the resulting sizes back into shares and gives the first pair to the view in pane 1.
 * OnSize goes the other way, from shares to pixels, and sets m_bInSize meanwhile so that rounded
 * pixels do not overwrite the shares. The active pane, asked from the scene's observers, decides
 * what is shown, framed or given the mouse input.
 */
#include "ZuCSplitterEx.h"

#include "ZuCMouseInput.h"
#include "ZuCObserver3D.h"
#include "ZuCObservers3D.h"
#include "ZuCOrbaneDoc.h"
#include "ZuCOrbaneView.h"
#include "ZuCScene3D.h"

#include <cmath>

IMPLEMENT_DYNAMIC(ZuCSplitterEx, CSplitterWnd)

namespace {

constexpr int kMinimum = 100;

} // namespace

ZuCOrbaneView* ZuCSplitterEx::GetView(int nPane) const {
    if (nPane < 1 || nPane > 4 || GetRowCount() < 2 || GetColumnCount() < 2)
        return nullptr;
    const int row = (nPane - 1) / 2;
    const int col = (nPane - 1) % 2;
    // FromHandlePermanent makes no temporary wrapper for an unknown handle, so the cast sees the
    // real class of the pane or null.
    return dynamic_cast<ZuCOrbaneView*>(
        CWnd::FromHandlePermanent(::GetDlgItem(m_hWnd, IdFromRowCol(row, col))));
}

int ZuCSplitterEx::ActivePane() const {
    if (!m_pScene || !m_pScene->GetObservers() || !m_pScene->GetObservers()->GetActiveView())
        return 0;
    ZuCBaseView3D* active = m_pScene->GetObservers()->GetActiveView();
    // The view type is tested first because a sub-window is no pane of the splitter, whatever
    // position it reports.
    if (active->GetViewType() != 0)
        return 5;
    return active->GetViewPosition();
}

void ZuCSplitterEx::SetSizes(int row0, int row1, int col0, int col1) {
    SetRowInfo(0, row0, kMinimum);
    SetRowInfo(1, row1, kMinimum);
    SetColumnInfo(0, col0, kMinimum);
    SetColumnInfo(1, col1, kMinimum);
    // This is the override below, so each layout command also renews the stored shares.
    RecalcLayout();
}

void ZuCSplitterEx::ShowOneView() {
    CRect inside;
    GetInsideRect(inside);
    const int W = inside.Width(), H = inside.Height();
    // The hidden row and column get 0. With pane 3 active in 800 x 600 the rows become 0 and 600,
    // the columns 800 and 0.
    switch (ActivePane()) {
    case 1:
        SetSizes(H, 0, W, 0);
        break;
    case 2:
        SetSizes(H, 0, 0, W);
        break;
    case 3:
        SetSizes(0, H, W, 0);
        break;
    case 4:
        SetSizes(0, H, 0, W);
        break;
    default:
        break; // without a scene, observers or active view the sizes stay
    }
}

void ZuCSplitterEx::GiveMouseInputToPane1() {
    ZuCOrbaneView* first = GetView(1);
    if (m_pScene && first)
        m_pScene->GetMouseInputManager().SetActiveMouseInput(first->GetMouseInput());
}

void ZuCSplitterEx::TileHorizontally() {
    CRect inside;
    GetInsideRect(inside);
    // Both columns ask for the full width, which leaves no room for the second: in 800 x 600 the
    // rows are 300 and 300, the columns end as 800 and 0.
    SetSizes(inside.Height() / 2, inside.Height() / 2, inside.Width(), inside.Width());
    const int pane = ActivePane();
    // Panes 1 and 3 stay visible here and keep their input. With a hidden pane, a sub-window or no
    // active view the input goes to pane 1; the active view itself is not changed.
    if (pane != 1 && pane != 3)
        GiveMouseInputToPane1();
}

void ZuCSplitterEx::TileVertically() {
    CRect inside;
    GetInsideRect(inside);
    SetSizes(inside.Height(), 0, inside.Width() / 2, inside.Width() / 2);
    const int pane = ActivePane();
    if (pane != 1 && pane != 2)
        GiveMouseInputToPane1();
}

void ZuCSplitterEx::ShowFourViews() {
    CRect inside;
    GetInsideRect(inside);
    SetSizes(inside.Height() / 2, inside.Height() / 2, inside.Width() / 2, inside.Width() / 2);
}

void ZuCSplitterEx::LayoutByShares(double x, double y) {
    // Mend: shares outside 0..1 (or not numbers) never reach a pane.
    x = std::isfinite(x) ? std::fmin(std::fmax(x, 0.0), 1.0) : 1.0;
    // Anything not finite becomes 1.0, a negative infinity too, while 7.5 is clamped to 1.0 and -3
    // to 0.0.
    y = std::isfinite(y) ? std::fmin(std::fmax(y, 0.0), 1.0) : 1.0;
    CRect inside;
    GetInsideRect(inside);
    const double W = inside.Width(), H = inside.Height();
    ZuCOrbaneView* first = GetView(1);
    ZuCOrbaneDoc* doc = first ? first->GetDocument() : nullptr;
    // Read before SetSizes, because handing the shares to the first view can mark the scene as
    // modified; a layout from stored shares must not count as a change.
    const BOOL wasModified = doc ? doc->GetSceneModified() : FALSE;
    // Each part is truncated by itself: a height of 601 with y = 0.5 gives 300 and 300.
    SetSizes(static_cast<int>(H * y), static_cast<int>(H * (1 - y)), static_cast<int>(W * x),
             static_cast<int>(W * (1 - x)));
    if (doc && !wasModified)
        doc->SetSceneModified(FALSE);
    for (int pane = 1; pane <= 4; ++pane)
        if (ZuCOrbaneView* view = GetView(pane))
            view->UpdateWindowEnabled();
}

void ZuCSplitterEx::RecalcLayout() {
    CSplitterWnd::RecalcLayout();
    // Inside OnSize the shares are the source of the sizes, so they are not derived again; before
    // both rows and columns exist there is nothing to measure.
    if (m_bInSize || GetRowCount() < 2 || GetColumnCount() < 2)
        return;
    int c0 = 0, c1 = 0, r0 = 0, r1 = 0, min = 0;
    GetColumnInfo(0, c0, min);
    GetColumnInfo(1, c1, min);
    GetRowInfo(0, r0, min);
    GetRowInfo(1, r1, min);
    // Mend: with a row or column sum of 0 (a minimised frame) the shares
    // stay as they were.
    if (c0 + c1 <= 0 || r0 + r1 <= 0)
        return;
    // Columns of 200 and 600 pixels give the shares 0.25 and 0.75.
    m_dCol0 = static_cast<double>(c0) / (c0 + c1);
    m_dCol1 = static_cast<double>(c1) / (c0 + c1);
    m_dRow0 = static_cast<double>(r0) / (r0 + r1);
    m_dRow1 = static_cast<double>(r1) / (r0 + r1);
    if (m_pScene)
        if (ZuCOrbaneView* first = GetView(1))
            first->SetSplitterPositions(m_dCol0, m_dRow0);
}

void ZuCSplitterEx::OnSize(UINT nType, int cx, int cy) {
    // The base class alone handles these cases, so a size of nothing cannot reach the shares.
    if (m_bPlainSizing || !m_pScene || nType == SIZE_MINIMIZED || cx <= 0 || cy <= 0) {
        CSplitterWnd::OnSize(nType, cx, cy);
        return;
    }
    // The sizes are set before the base class lays the panes out, since that pass uses them. A
    // width of 1600 with shares 0.25 and 0.75 gives 400 and 1200.
    SetRowInfo(0, static_cast<int>(cy * m_dRow0), kMinimum);
    SetColumnInfo(0, static_cast<int>(cx * m_dCol0), kMinimum);
    SetRowInfo(1, static_cast<int>(cy * m_dRow1), kMinimum);
    SetColumnInfo(1, static_cast<int>(cx * m_dCol1), kMinimum);
    m_bInSize = TRUE;
    CSplitterWnd::OnSize(nType, cx, cy);
    m_bInSize = FALSE;
}

void ZuCSplitterEx::OnPaint() {
    CClientDC dc(this);
    const int pane = m_pScene ? ActivePane() : 1;
    if (pane == 5 || pane == 0)
        return;
    CRect inside;
    GetInsideRect(inside);
    const int W = inside.Width(), H = inside.Height();
    int c0 = 0, c1 = 0, r0 = 0, r1 = 0, min = 0;
    GetColumnInfo(0, c0, min);
    GetColumnInfo(1, c1, min);
    GetRowInfo(0, r0, min);
    GetRowInfo(1, r1, min);
    // One pane covering the inside: no frame.
    const int rows[] = {r0, r1};
    const int cols[] = {c0, c1};
    // Ten pixels of slack: in 800 x 600 a pane of at least 790 x 590 counts as covering
    // everything.
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c)
            if (rows[r] >= H - 10 && cols[c] >= W - 10)
                return;
    CPen red(PS_SOLID, 3, RGB(255, 0, 0));
    dc.SelectObject(&red);
    switch (pane) {
    case 1:
        dc.Rectangle(0, 0, c0 + 3, r0 + 3);
        break;
    case 2:
        dc.Rectangle(c0 + 8, 0, W + 3, r0 + 3);
        break;
    case 3:
        dc.Rectangle(0, r0 + 8, c0 + 3, H + 3);
        break;
    default:
        dc.Rectangle(c0 + 8, r0 + 8, W + 3, H + 3);
        break;
    }
}

void ZuCSplitterEx::ReplaceObserver(ZuCObserver3D* pOld, ZuCObserver3D* pNew) {
    if (!pOld || !pNew)
        return;
    // Views are matched by pointer but switched by name, so the new observer must be one the view
    // can find under its name.
    for (int pane : {1, 3, 2, 4})
        if (ZuCOrbaneView* view = GetView(pane))
            if (view->GetObserver() == pOld)
                view->AssignObserver(pNew->GetName());
}
