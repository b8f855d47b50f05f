/*
 * Moves control bars between four docking strips along the edges of an MDI frame and floating
 * holders, which are either popup mini frames or MDI child windows. Where a bar currently sits is
 * read from its window's parent, while each strip also keeps an ordered list of slots, each
 * holding a bar's handle and its length along the strip. Docking and floating follow one path:
 * Release takes the bar out of its old place, SetWindowParent hangs it under the new one,
 * RecalcLayout places strips and bars, and then the bar's own hook is called. Slot list and window
 * parent have to agree, because a slot whose window has another parent is dropped at the next
 * layout.
 */
#include "dockkit.h"

#include "wndrecord.h"

#include <algorithm>

IMPLEMENT_DYNAMIC(CMiniFrameWnd, CFrameWnd)
IMPLEMENT_DYNAMIC(SECMiniDockFrameWnd, CMiniFrameWnd)
IMPLEMENT_DYNAMIC(SECDockableMDIChildWnd, SECMDIChildWnd)
IMPLEMENT_DYNAMIC(SECDockBar, CWnd)
IMPLEMENT_DYNAMIC(SECControlBar, CWnd)
IMPLEMENT_DYNAMIC(SECMDIFrameWnd, CFrameWnd)

BEGIN_MESSAGE_MAP(SECMDIFrameWnd, CFrameWnd)
ON_WM_DESTROY()
END_MESSAGE_MAP()

namespace korvant {

// Keeps both directions of the tree in step: the handle leaves the old parent's child list and
// goes to the end of the new one's. A parent handle without a record leaves the window with no
// parent.
void SetWindowParent(HWND hWnd, HWND hParent) {
    KorvantWindow* w = WindowRecord(hWnd);
    if (!w || w->parent == hParent || hWnd == hParent)
        return;
    if (KorvantWindow* old = WindowRecord(w->parent))
        old->children.erase(std::remove(old->children.begin(), old->children.end(), hWnd),
                            old->children.end());
    KorvantWindow* up = WindowRecord(hParent);
    w->parent = up ? hParent : nullptr;
    if (up)
        up->children.push_back(hWnd);
}

} // namespace korvant

namespace {

// EnableDocking pairs these by index with its alignment flags, so both arrays need the same order.
constexpr UINT kDockBarIds[] = {AFX_IDW_DOCKBAR_TOP, AFX_IDW_DOCKBAR_LEFT, AFX_IDW_DOCKBAR_RIGHT,
                                AFX_IDW_DOCKBAR_BOTTOM};

SECDockBar* DockBarOf(const SECControlBar* pBar) {
    CWnd* parent = CWnd::FromHandlePermanent(GetParent(pBar->GetSafeHwnd()));
    return parent ? DYNAMIC_DOWNCAST(SECDockBar, parent) : nullptr;
}

// The mini frame or kit MDI child holding a floating bar, or null.
CFrameWnd* HolderOf(const SECControlBar* pBar) {
    CWnd* parent = CWnd::FromHandlePermanent(GetParent(pBar->GetSafeHwnd()));
    if (!parent)
        return nullptr;
    if (parent->IsKindOf(RUNTIME_CLASS(SECMiniDockFrameWnd)) ||
        parent->IsKindOf(RUNTIME_CLASS(SECDockableMDIChildWnd)))
        return static_cast<CFrameWnd*>(parent);
    return nullptr;
}

void Notify(SECControlBar* pBar, BOOL bShow) {
    WINDOWPOS pos{
        pBar->GetSafeHwnd(),
        nullptr,
        0,
        0,
        0,
        0,
        static_cast<UINT>((bShow ? SWP_SHOWWINDOW : SWP_HIDEWINDOW) | SWP_NOMOVE | SWP_NOSIZE)};
    // Sent, not posted: the structure lives on this stack frame and must outlast its handling. The
    // zero position and size carry no meaning, as SWP_NOMOVE and SWP_NOSIZE say.
    pBar->SendMessage(WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
}

} // namespace

// Returns the strip's bars in slot order and prunes as it goes: a slot whose window has gone or
// moved to another parent is removed from m_Slots for good. Callers iterate over a copy.
std::vector<std::pair<SECControlBar*, int>> SECDockBar::Bars() {
    std::vector<std::pair<SECControlBar*, int>> bars;
    std::vector<Slot> kept;
    for (const Slot& slot : m_Slots) {
        if (::GetParent(slot.bar) != m_hWnd)
            continue;
        CWnd* wnd = CWnd::FromHandlePermanent(slot.bar);
        auto* bar = wnd ? DYNAMIC_DOWNCAST(SECControlBar, wnd) : nullptr;
        if (!bar)
            continue;
        kept.push_back(slot);
        bars.emplace_back(bar, slot.extent);
    }
    m_Slots = kept;
    return bars;
}

// ---- control bar -----------------------------------------------------------------

SECControlBar::~SECControlBar() {
    // The bar's window goes with the object; its holder goes with it.
    if (IsWindow(m_hWnd))
        DestroyWindow();
}

BOOL SECControlBar::Create(CWnd* pParentWnd, LPCTSTR lpszWindowName, DWORD dwStyle, DWORD dwExStyle,
                           UINT nID) {
    return Create(pParentWnd, lpszWindowName, dwStyle, dwExStyle,
                  RECT{0, 0, m_szFloat.cx, m_szFloat.cy}, nID);
}

// Only the size of the rectangle counts. For example, (10, 20, 210, 320) sets the floating size to
// 200 by 300 and the window still starts at 0, 0. An empty or inverted rectangle keeps the earlier
// floating size.
BOOL SECControlBar::Create(CWnd* pParentWnd, LPCTSTR lpszWindowName, DWORD dwStyle, DWORD dwExStyle,
                           const RECT& rect, UINT nID) {
    if (!pParentWnd || !IsWindow(pParentWnd->GetSafeHwnd()))
        return FALSE;
    const LONG cx = rect.right - rect.left;
    const LONG cy = rect.bottom - rect.top;
    if (cx > 0 && cy > 0)
        m_szFloat = SIZE{cx, cy};
    m_dwExStyle = dwExStyle;
    return CreateEx(0, _T("SECControlBar"), lpszWindowName, dwStyle | WS_CHILD,
                    RECT{0, 0, m_szFloat.cx, m_szFloat.cy}, pParentWnd, nID);
}

void SECControlBar::GetInsideRect(CRect& rect) const {
    RECT client;
    GetClientRect(&client);
    rect = client;
}

// True in a mini frame and in an MDI child alike; a docked bar, or one still under the parent it
// was created with, gives false.
BOOL SECControlBar::IsFloating() const {
    return HolderOf(this) != nullptr;
}

// ---- frame -----------------------------------------------------------------------

BOOL SECMDIFrameWnd::Create(LPCTSTR lpszTitle, const RECT& rect) {
    return CreateEx(0, _T("SECMDIFrameWnd"), lpszTitle, WS_OVERLAPPED | WS_VISIBLE, rect, nullptr,
                    0);
}

void SECMDIFrameWnd::EnableDocking(DWORD dwDockStyle) {
    const DWORD sides[] = {CBRS_ALIGN_TOP, CBRS_ALIGN_LEFT, CBRS_ALIGN_RIGHT, CBRS_ALIGN_BOTTOM};
    for (int i = 0; i < 4; ++i)
        if (dwDockStyle & sides[i])
            GetDockBar(kDockBarIds[i]);
}

// Finds the strip by its child id or creates it with zero size, to be sized by RecalcLayout. Ids
// other than the four strips give null. The frame stores no pointer to the strip, so the id is
// what finds it again.
SECDockBar* SECMDIFrameWnd::GetDockBar(UINT nDockBarID) {
    if (std::find(std::begin(kDockBarIds), std::end(kDockBarIds), nDockBarID) ==
            std::end(kDockBarIds) ||
        !IsWindow(m_hWnd))
        return nullptr;
    if (CWnd* existing = GetDlgItem(static_cast<int>(nDockBarID)))
        return DYNAMIC_DOWNCAST(SECDockBar, existing);
    auto* dockBar = new SECDockBar;
    if (!dockBar->CreateEx(0, _T("SECDockBar"), _T(""), WS_CHILD | WS_VISIBLE, RECT{0, 0, 0, 0},
                           this, nDockBarID)) {
        delete dockBar;
        return nullptr;
    }
    return dockBar;
}

void SECMDIFrameWnd::Release(SECControlBar* pBar) {
    if (SECDockBar* dockBar = DockBarOf(pBar)) {
        auto& slots = dockBar->m_Slots;
        slots.erase(std::remove_if(
                        slots.begin(), slots.end(),
                        [pBar](const SECDockBar::Slot& s) { return s.bar == pBar->GetSafeHwnd(); }),
                    slots.end());
        // Leaves the bar without a parent; the caller gives it a new one.
        korvant::SetWindowParent(pBar->GetSafeHwnd(), nullptr);
        return;
    }
    if (CFrameWnd* holder = HolderOf(pBar)) {
        // The bar has to be detached before its holder is destroyed, since destroying a window
        // takes its children along.
        korvant::SetWindowParent(pBar->GetSafeHwnd(), nullptr);
        holder->DestroyWindow(); // deletes the holder
    }
}

void SECMDIFrameWnd::DockControlBarEx(SECControlBar* pBar, UINT nDockBarID, int, int nRow, float,
                                      int nHeight) {
    if (!pBar || !IsWindow(pBar->GetSafeHwnd()))
        return;
    // An id that yields no strip falls back to the right-hand one.
    SECDockBar* dockBar = GetDockBar(nDockBarID);
    if (!dockBar)
        dockBar = GetDockBar(AFX_IDW_DOCKBAR_RIGHT);
    if (!dockBar)
        return;
    // Called while the bar is still in its old place; the two later hooks run once it has its new
    // position.
    pBar->OnBarBeginDock();
    Release(pBar);
    korvant::SetWindowParent(pBar->GetSafeHwnd(), dockBar->GetSafeHwnd());
    auto& slots = dockBar->m_Slots;
    // The length along the strip. Without a positive nHeight, a bar with a floating size of 200 by
    // 150 takes 200 in a horizontal strip and 150 in a vertical one.
    const int extent =
        nHeight > 0 ? nHeight : (dockBar->IsHorizontal() ? pBar->m_szFloat.cx : pBar->m_szFloat.cy);
    // The row counts the slots left after Release. Moving A to row 2 within A, B, C gives B, C, A;
    // a row past the end appends.
    const auto at = slots.begin() + std::clamp(nRow, 0, static_cast<int>(slots.size()));
    slots.insert(at, SECDockBar::Slot{pBar->GetSafeHwnd(), extent});
    RecalcLayout();
    pBar->OnBarEndDock();
    pBar->OnBarDock();
}

void SECMDIFrameWnd::FloatControlBar(SECControlBar* pBar, POINT point, DWORD) {
    if (!pBar || !IsWindow(pBar->GetSafeHwnd()))
        return;
    Release(pBar);
    auto* mini = new SECMiniDockFrameWnd;
    CString caption;
    pBar->GetWindowText(caption);
    if (!mini->CreateEx(
            0, _T("SECMiniDockFrameWnd"), caption, WS_POPUP | WS_VISIBLE,
            RECT{point.x, point.y, point.x + pBar->m_szFloat.cx, point.y + pBar->m_szFloat.cy},
            this, 0)) {
        delete mini;
        return;
    }
    // Remembered so that OnDestroy can take the popup down with the frame.
    m_MiniFrames.push_back(mini->GetSafeHwnd());
    korvant::SetWindowParent(pBar->GetSafeHwnd(), mini->GetSafeHwnd());
    pBar->MoveWindow(0, 0, pBar->m_szFloat.cx, pBar->m_szFloat.cy);
    // Closes the gap the bar may have left in a strip.
    RecalcLayout();
    pBar->OnBarFloat();
}

void SECMDIFrameWnd::FloatControlBarInMDIChild(SECControlBar* pBar, POINT point, DWORD) {
    if (!pBar || !IsWindow(pBar->GetSafeHwnd()))
        return;
    Release(pBar);
    RECT at{point.x, point.y, point.x + pBar->m_szFloat.cx, point.y + pBar->m_szFloat.cy};
    // The point is in screen coordinates, but a child window is placed relative to the frame's
    // client area. With the client origin at (100, 50), a point of (300, 250) becomes (200, 200).
    ScreenToClient(&at);
    auto* child = new SECDockableMDIChildWnd;
    CString caption;
    pBar->GetWindowText(caption);
    if (!child->CreateEx(0, _T("SECDockableMDIChildWnd"), caption, WS_CHILD | WS_VISIBLE, at, this,
                         0)) {
        delete child;
        return;
    }
    korvant::SetWindowParent(pBar->GetSafeHwnd(), child->GetSafeHwnd());
    pBar->MoveWindow(0, 0, pBar->m_szFloat.cx, pBar->m_szFloat.cy);
    RecalcLayout();
    pBar->OnBarMDIFloat();
}

// Changes visibility only: the bar keeps its parent and its slot. The notification follows
// ShowWindow, so its handler sees the new state.
void SECMDIFrameWnd::ShowControlBar(SECControlBar* pBar, BOOL bShow) {
    if (!pBar || !IsWindow(pBar->GetSafeHwnd()))
        return;
    pBar->ShowWindow(bShow ? 5 : 0); // SW_SHOW, SW_HIDE
    Notify(pBar, bShow);
}

void SECMDIFrameWnd::OnDestroy() {
    // The mini frames belong to the frame: they and their bars go first.
    const std::vector<HWND> minis = m_MiniFrames;
    // Cleared before the loop, which runs over a copy, so nothing that happens during destruction
    // can disturb the iteration.
    m_MiniFrames.clear();
    for (HWND mini : minis)
        ::DestroyWindow(mini);
}

void SECMDIFrameWnd::RecalcLayout() {
    if (!IsWindow(m_hWnd))
        return;
    RECT client;
    GetClientRect(&client);
    const LONG width = client.right;
    const LONG height = client.bottom;
    // A strip is as thick as its thickest bar, measured across the strip by floating size; an
    // empty strip has thickness 0.
    auto thickness = [](SECDockBar* dockBar) {
        LONG size = 0;
        if (dockBar)
            for (const auto& [bar, extent] : dockBar->Bars())
                size =
                    std::max(size, dockBar->IsHorizontal() ? bar->m_szFloat.cy : bar->m_szFloat.cx);
        return size;
    };
    SECDockBar* top = GetDockBar(AFX_IDW_DOCKBAR_TOP);
    SECDockBar* left = GetDockBar(AFX_IDW_DOCKBAR_LEFT);
    SECDockBar* right = GetDockBar(AFX_IDW_DOCKBAR_RIGHT);
    SECDockBar* bottom = GetDockBar(AFX_IDW_DOCKBAR_BOTTOM);
    const LONG th = thickness(top), bh = thickness(bottom);
    const LONG lw = thickness(left), rw = thickness(right);
    // Top and bottom strips span the full width, and the side strips share what remains. In an 800
    // by 600 client with a top of 50 and a bottom of 100, the sides are 450 high and start at y =
    // 50. The result is held at 0 when the frame is too low.
    const LONG middle = std::max<LONG>(0, height - th - bh);
    if (top)
        top->MoveWindow(0, 0, width, th);
    if (bottom)
        bottom->MoveWindow(0, height - bh, width, bh);
    if (left)
        left->MoveWindow(0, th, lw, middle);
    if (right)
        right->MoveWindow(width - rw, th, rw, middle);
    for (SECDockBar* dockBar : {top, left, right, bottom}) {
        if (!dockBar)
            continue;
        // Bars are laid end to end by extent, so extents of 100 and 150 start at 0 and 100. Across
        // the strip each one is stretched to the full thickness.
        LONG along = 0;
        for (const auto& [bar, extent] : dockBar->Bars()) {
            if (dockBar->IsHorizontal())
                bar->MoveWindow(along, 0, extent, dockBar == top ? th : bh);
            else
                bar->MoveWindow(0, along, dockBar == left ? lw : rw, extent);
            along += extent;
        }
    }
}
