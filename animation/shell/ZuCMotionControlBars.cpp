/*
 * Creates the two motion bars, hosts a panel window in each and carries their placement from one
 * session to the next. CreateWithSavedPosition reads eight values from the host application's
 * profile and OnDestroy writes the same eight back, so both must agree on entry names and
 * meanings. The base class does the window work and reaches the panel through PanelExists,
 * CreatePanel and Panel, while each derived bar supplies its section, caption and panel. Without a
 * host application creation fails and nothing is saved.
 */
#include "ZuCMotionControlBars.h"

#include "ZuCAbstractComponentApp.h"

const TCHAR kZuMotionPlayerBarSection[] = _T("Orbane ControlBars\\Motion Player\\Window Position");
const TCHAR kZuMotionDiagnosticBarSection[] =
    _T("Orbane ControlBars\\Motion Diagnostic\\Window Position");

namespace {

constexpr DWORD kBarStyle = 0x40001414;
constexpr DWORD kBarExStyle = 0xF31;
constexpr DWORD kFloatAlignment = 0x8000;
constexpr int kDockedHeight = 115;

const TCHAR kLeft[] = _T("Left");
const TCHAR kTop[] = _T("Top");
const TCHAR kRight[] = _T("Right");
const TCHAR kBottom[] = _T("Bottom");
const TCHAR kDocked[] = _T("Docked");
const TCHAR kFloatInMainWindow[] = _T("Float In Main Window");
const TCHAR kDockbarId[] = _T("DockbarID");
const TCHAR kShowHide[] = _T("Show/Hide Automatism");

// Null when the running application is of another class or has no host; both callers test for it.
CWinApp* HostApplication() {
    auto* app = dynamic_cast<ZuCAbstractComponentApp*>(AfxGetApp());
    return app ? app->GetHostApplication() : nullptr;
}

} // namespace

IMPLEMENT_DYNAMIC(ZuCMotionControlBarBase, ZuCCustomControlBar)
IMPLEMENT_DYNAMIC(ZuCMotionControlBar, ZuCMotionControlBarBase)
IMPLEMENT_DYNAMIC(ZuCMotionDiagnosticControlBar, ZuCMotionControlBarBase)

BEGIN_MESSAGE_MAP(ZuCMotionControlBarBase, ZuCCustomControlBar)
ON_WM_DESTROY()
ON_WM_SIZE()
ON_WM_PAINT()
ON_MESSAGE(WM_WINDOWPOSCHANGED, OnWindowPosChanged)
END_MESSAGE_MAP()

BOOL ZuCMotionControlBarBase::CreateWithSavedPosition(SECMDIFrameWnd* pParentFrame, UINT nID) {
    CWinApp* host = HostApplication();
    if (!host || !pParentFrame)
        return FALSE;
    // GetProfileInt returns an unsigned value. The cast brings negatives back: a stored dock bar
    // ID of -1 arrives as 0xFFFFFFFF and becomes -1 again.
    auto read = [&](LPCTSTR entry, int fallback) {
        return static_cast<int>(host->GetProfileInt(m_lpszSection, entry, fallback));
    };
    const int left = read(kLeft, kZuNoBarPosition);
    const int top = read(kTop, kZuNoBarPosition);
    const int right = read(kRight, kZuNoBarPosition);
    const int bottom = read(kBottom, kZuNoBarPosition);
    const int docked = read(kDocked, 1);
    const int inMainWindow = read(kFloatInMainWindow, 0);
    const int dockBarId = read(kDockbarId, -1);
    const int showHide = read(kShowHide, 1);

    BOOL created;
    // One missing edge is enough to drop the whole saved rectangle and let the bar be created
    // without one.
    if (left == kZuNoBarPosition || top == kZuNoBarPosition || right == kZuNoBarPosition ||
        bottom == kZuNoBarPosition) {
        created = Create(pParentFrame, m_lpszCaption, kBarStyle, kBarExStyle, nID);
    } else {
        created = Create(pParentFrame, m_lpszCaption, kBarStyle, kBarExStyle,
                         RECT{left, top, right, bottom}, nID);
        // Only a rectangle with a real extent sets the floating size: 100, 50, 400, 250 gives 300
        // by 200, while an inverted or empty one leaves m_szFloat alone.
        if (created && right > left && bottom > top)
            m_szFloat = SIZE{right - left, bottom - top};
    }
    if (IsWindow(m_hWnd)) {
        EnableDocking(CBRS_ALIGN_ANY);
        // Docked wins over the main window flag. OnDestroy stores 1 here whenever it has no
        // rectangle, so the floating branches below get real coordinates from what it saved.
        if (docked == 1)
            pParentFrame->DockControlBarEx(
                this, dockBarId == -1 ? AFX_IDW_DOCKBAR_RIGHT : static_cast<UINT>(dockBarId), 0, 0,
                1.0F, kDockedHeight);
        else if (inMainWindow == 1)
            pParentFrame->FloatControlBarInMDIChild(this, POINT{left, top}, kFloatAlignment);
        else
            pParentFrame->FloatControlBar(this, POINT{left, top}, kFloatAlignment);
    }
    if (!PanelExists() && CreatePanel())
        FitPanel();
    m_bShowHideAutomatism = showHide == 1;
    return created;
}

void ZuCMotionControlBarBase::FitPanel() {
    CRect inside;
    GetInsideRect(inside);
    Panel().MoveWindow(inside, TRUE);
    m_rcPanel = inside;
}

void ZuCMotionControlBarBase::OnDestroy() {
    SECControlBar::OnDestroy();
    if (PanelExists())
        Panel().DestroyWindow();
    CWinApp* host = HostApplication();
    if (!IsWindow(m_hWnd) || !host)
        return;
    // Where the bar is: the first mini frame or kit MDI child above it holds
    // a floating bar; a frame reached through the dock bar holds a docked one.
    RECT rect{0, 0, 0, 0};
    int docked = 0;
    int inMainWindow = 0;
    int dockBarId = -1;
    bool found = false;
    // The order of the tests matters: mini frames and MDI children are frame windows too, so the
    // general CFrameWnd test has to come last or a floating bar would be saved as docked.
    for (CWnd* up = GetParent(); up && !found; up = up->GetParent()) {
        if (up->IsKindOf(RUNTIME_CLASS(CMiniFrameWnd))) {
            up->GetWindowRect(&rect);
            found = true;
        } else if (up->IsKindOf(RUNTIME_CLASS(SECMDIChildWnd))) {
            up->GetWindowRect(&rect);
            inMainWindow = 1;
            found = true;
        } else if (up->IsKindOf(RUNTIME_CLASS(CFrameWnd))) {
            GetWindowRect(&rect);
            docked = 1;
            // The direct parent of a docked bar is the dock bar, whose ID the next start passes to
            // DockControlBarEx.
            dockBarId = GetParent()->GetDlgCtrlID();
            found = true;
        }
    }
    if (!found) {
        // No place to come back to: the next start docks the bar by default
        // rather than making a floating bar of no size.
        rect = RECT{kZuNoBarPosition, kZuNoBarPosition, kZuNoBarPosition, kZuNoBarPosition};
        docked = 1;
    }
    host->WriteProfileInt(m_lpszSection, kLeft, rect.left);
    host->WriteProfileInt(m_lpszSection, kTop, rect.top);
    host->WriteProfileInt(m_lpszSection, kRight, rect.right);
    host->WriteProfileInt(m_lpszSection, kBottom, rect.bottom);
    host->WriteProfileInt(m_lpszSection, kDocked, docked);
    host->WriteProfileInt(m_lpszSection, kFloatInMainWindow, inMainWindow);
    host->WriteProfileInt(m_lpszSection, kDockbarId, dockBarId);
    host->WriteProfileInt(m_lpszSection, kShowHide, m_bShowHideAutomatism ? 1 : 0);
}

void ZuCMotionControlBarBase::OnSize(UINT nType, int cx, int cy) {
    SECControlBar::OnSize(nType, cx, cy);
    // Sizing can happen while the bar is being created or docked, before its panel exists.
    if (PanelExists())
        FitPanel();
}

LRESULT ZuCMotionControlBarBase::OnWindowPosChanged(WPARAM wParam, LPARAM lParam) {
    // The default handling of this message is what sends WM_SIZE, so without this call OnSize
    // would not run and the panel would keep its old size.
    DefWindowProc(WM_WINDOWPOSCHANGED, wParam, lParam);
    const auto* pos = reinterpret_cast<const WINDOWPOS*>(lParam);
    // Refreshes only when the bar is being shown, not on each move or resize.
    if (pos && (pos->flags & SWP_SHOWWINDOW) && PanelExists())
        RefreshPanel();
    return 0;
}

ZuCMotionControlBar::ZuCMotionControlBar(ZuCSimulationDataControler* pPlayer)
    : ZuCMotionControlBarBase(kZuMotionPlayerBarSection, _T("Motion Player")), m_Panel(pPlayer) {}

ZuCMotionControlBar::~ZuCMotionControlBar() {
    // This cannot be left to the base destructor, which runs after m_Panel is gone. The test
    // covers a panel that OnDestroy has already taken down.
    if (m_Panel.WindowExists())
        m_Panel.DestroyWindow();
}

void ZuCMotionControlBar::OnPaint() {
    // The panel and all its children redraw at once.
    if (m_Panel.WindowExists()) {
        m_Panel.Invalidate(TRUE);
        m_Panel.UpdateWindow();
        ++m_nPanelRedraws;
    }
}

ZuCMotionDiagnosticControlBar::ZuCMotionDiagnosticControlBar(ZuCSimulationDataControler* pPlayer)
    : ZuCMotionControlBarBase(kZuMotionDiagnosticBarSection, _T("Motion Diagnostic")),
      m_Panel(pPlayer) {}

ZuCMotionDiagnosticControlBar::~ZuCMotionDiagnosticControlBar() {
    if (m_Panel.WindowExists())
        m_Panel.DestroyWindow();
}
