/*
 * Runs one pane of a scene: it opens a kit window on the view's own window, points it at the
 * scene's root node and an observer, and turns window messages into actions. OnInitialUpdate joins
 * the view to the document; in pane 4 it also starts the timer whose tick gives the splitter its
 * scene and lays out the panes. Until that tick OnSize leaves the kit windows of the four panes
 * disabled. Clicks go through ActivateView, which moves the scene's active view and mouse input to
 * the clicked pane. The destructor undoes the joining, with or without an earlier WM_DESTROY.
 */
#include "ZuCOrbaneView.h"

#include "PnKrnl.h"

#include "ZuCBaseView3D.h"
#include "ZuCBody3D.h"
#include "ZuCChildFrame.h"
#include "ZuCIniAccessObject.h"
#include "ZuCObserver3D.h"
#include "ZuCObserverReAssignment.h"
#include "ZuCObservers3D.h"
#include "ZuCOrbaneApp.h"
#include "ZuCOrbaneDoc.h"
#include "ZuCScene3D.h"
#include "ZuCSceneNavigatorItems.h"
#include "ZuCSplitterEx.h"
#include "ZuCSubView3D.h"
#include "ZuCWTKUniverse.h"
#include "win32/messagebox.h"
#include "wt.h"

#include "PnKrnl.h"
#include "mfc/viewkit.h"

#include <algorithm>
#include <cfloat>

IMPLEMENT_DYNCREATE(ZuCOrbaneView, CView)

namespace {

constexpr UINT_PTR kLayoutTimer = 1;
constexpr int kMinimumSize = 100;
// LoadSettings and SaveSettings compare the section name with this, ignoring case; any other
// non-empty name is taken as the view's own section.
const TCHAR kSceneSettings[] = _T("Scene Settings");

// A share read from the settings file: 1.0 when missing or not a number,
// and never outside 0..1.
double ReadShare(ZuCIniAccessObject* pFile, const CString& strSection, LPCTSTR key, long& lResult) {
    double d = 1.0;
    if (!ZuReadSettingsNumber(pFile, strSection, key, d, lResult, -FLT_MAX, FLT_MAX))
        return 1.0;
    // A stored 1.7 that passes the read ends as 1.0 and a stored -0.2 as 0.0; the limits given to
    // the read are float's, not the share's.
    return std::clamp(d, 0.0, 1.0);
}

// Converts text that the caller has already read for the key. Refused text gives 0.0, and the
// limits keep an accepted number within what the cast to float can hold.
float ReadFloat(ZuCIniAccessObject* pFile, const CString& strSection, LPCTSTR key,
                const CString& value) {
    double d = 0.0;
    return ZuCheckSettingsNumber(pFile, strSection, key, value, d, -FLT_MAX, FLT_MAX)
               ? static_cast<float>(d)
               : 0.0f;
}

} // namespace

// The view owns the mouse input and deletes it in its destructor; the base class is only handed
// the pointer. The 10 is the block size in which the list allocates its nodes, not a limit on
// sub-windows, which ZuCChildFrame decides.
ZuCOrbaneView::ZuCOrbaneView()
    : ZuCBaseView3D(0, 0), m_pMouseInput(new ZuCViewMouseInput(this)), m_NavigatorItem(this),
      m_SubViews(10) {
    SetMouseInput(m_pMouseInput);
}

// The order matters: the document and scene first drop their pointers to this view and its mouse
// input, then the sub-windows go while their parent kit window can still exist, then the kit
// window itself. The mouse input is deleted last, because Forget still needs it.
ZuCOrbaneView::~ZuCOrbaneView() {
    // Mend: the window property dialog that edits this view is closed
    // whether or not the view showed a context menu.
    if (ZuCViewContextMenuItem::GetDialogWindow() == this || m_pContextItem)
        ZuCViewContextMenuItem::ResetDialog(nullptr, FALSE);
    // Set only in OnInitialUpdate, so a view that never joined a document skips this block. It is
    // a plain pointer: the document has to outlive the view.
    if (m_pJoined) {
        if (POSITION pos = m_pJoined->GetViews().Find(this))
            m_pJoined->GetViews().RemoveAt(pos);
        if (ZuCScene3D* scene = m_pJoined->GetScene()) {
            scene->GetMouseInputManager().Forget(m_pMouseInput);
            if (scene->GetObservers())
                scene->GetObservers()->ForgetView(this);
        }
    }
    // Mend: the module-wide count falls with every sub-window that goes, so
    // that closing a view holding three makes new ones possible again.
    while (!m_SubViews.IsEmpty())
        RemoveSubView(m_SubViews.GetHead());
    // Already null when OnDestroy has run; this branch serves a view that is deleted without
    // having received WM_DESTROY.
    if (GetKitWindow()) {
        WTwindow_delete(GetKitWindow());
        SetKitWindow(nullptr);
    }
    delete m_pMouseInput;
}

// Gives null both for a missing document and for one of another class, so callers test the result
// before use.
ZuCOrbaneDoc* ZuCOrbaneView::GetDocument() const {
    return dynamic_cast<ZuCOrbaneDoc*>(CView::GetDocument());
}

// Null unless the direct parent is the splitter; the layout, size and double-click handlers then
// do nothing.
ZuCSplitterEx* ZuCOrbaneView::GetSplitter() const {
    return dynamic_cast<ZuCSplitterEx*>(GetParent());
}

void ZuCOrbaneView::OnInitialUpdate() {
    CView::OnInitialUpdate();
    ZuCOrbaneDoc* doc = GetDocument();
    // A second initial update for the same document stops here; going on would list the view twice
    // and open another kit window.
    if (!doc || m_pJoined == doc)
        return;
    // Set before the kit window is opened, so that the destructor takes the view out of the
    // document's list even if WTwindow_newuser fails below.
    m_pJoined = doc;
    SetDocument(doc);
    // Setting the view up (its name) is no change of the scene settings.
    const BOOL wasModified = doc->GetSceneModified();
    doc->GetViews().AddTail(this);
    ZuCScene3D* scene = doc->GetScene();
    ZuCWTKUniverse::GetInstance();
    // The kit window draws into the view's window and follows its size.
    WTwindow* window = WTwindow_newuser(m_hWnd);
    // Without a kit window the ready flag stays FALSE, and ActivateView then ignores clicks on
    // this pane.
    if (!window)
        return;
    SetKitWindow(window);
    WTwindow_setbgrgb(window, 200, 230, 255);
    WTwindow_setnearclip(window, 0.01f);
    WTwindow_setfarclip(window, 10000.0f);
    if (scene)
        WTwindow_setrootnode(window, scene->GetRootNode());
    if (scene && scene->GetObservers()) {
        POSITION pos = nullptr;
        // The first observer is only the starting choice; an AssignedObserver entry in the
        // settings replaces it through AssignObserver.
        if (ZuCObserver3D* first = scene->GetObservers()->GetFirstObserver(pos)) {
            SetObserver(first);
            WTwindow_setviewpoint(window, first->GetViewpoint());
        }
    }
    // Works on the window's root node and viewpoint, so both are set before this call.
    WTwindow_zoomtonode(window, WTwindow_getrootnode(window));
    WTwindow_setdata(window, this);
    m_bKitWindowReady = TRUE;
    const int position = GetViewPosition();
    // Pane 1 starts as the active one. This is set directly, since ActivateView would also reset
    // the property dialog and repaint the splitter.
    if (position == 1 && scene && scene->GetObservers()) {
        scene->GetMouseInputManager().SetActiveMouseInput(m_pMouseInput);
        scene->GetObservers()->SetActiveView(this);
    }
    // The titles are four consecutive strings, 38108 to 38111: position 3 loads 38110. The
    // qualified call to SetName bypasses virtual dispatch. A view at any other position keeps its
    // name and its kit window's enabled state.
    if (position >= 1 && position <= 4) {
        CStringA title;
        KorvantLoadString(title, 38108 + static_cast<UINT>(position) - 1);
        ZuCOrbaneView::SetName(CString(title.GetString()));
        WTwindow_enable(window, FALSE); // enabled by the size rule after the layout
    }
    // Only pane 4 sets the timer, so one set of panes gets one layout. The tick arrives later as a
    // message, not within this call.
    if (position == 4) {
        WTuniverse_ready();
        ::SetTimer(m_hWnd, kLayoutTimer, 200, nullptr);
    }
    m_NavigatorItem.AddToTree();
    m_NavigatorItem.UpdateItemState();
    doc->SetSceneModified(wasModified);
}

// The tree entry is refreshed after the base class has stored the name, so that it is updated from
// the new one.
void ZuCOrbaneView::SetName(const CString& strName) {
    ZuCBaseView3D::SetName(strName);
    m_NavigatorItem.UpdateItemState();
}

// The view keeps no flag of its own: the scene's observers hold the one active view, so making
// another pane active ends this one's turn without telling it.
BOOL ZuCOrbaneView::IsActiveView() {
    ZuCOrbaneDoc* doc = GetDocument();
    ZuCScene3D* scene = doc ? doc->GetScene() : nullptr;
    return scene && scene->GetObservers() && scene->GetObservers()->GetActiveView() == this;
}

// Stores the shares as given, without the clamp that ReadShare applies, and marks the scene
// settings as changed. The panes themselves move only when the splitter is laid out.
void ZuCOrbaneView::SetSplitterPositions(double x, double y) {
    m_dSplitterPosX = x;
    m_dSplitterPosY = y;
    if (ZuCOrbaneDoc* doc = GetDocument())
        doc->SetSceneModified(TRUE);
}

// Channels are on a 0 to 255 scale, not 0 to 1. Fractions are cut off and the rest is clamped:
// 254.9 gives 254, 300 gives 255 and -5 gives 0.
void ZuCOrbaneView::SetBackgroundColor(float r, float g, float b) {
    auto channel = [](float v) {
        return static_cast<unsigned char>(std::clamp(static_cast<int>(v), 0, 255));
    };
    if (GetKitWindow())
        WTwindow_setbgrgb(GetKitWindow(), channel(r), channel(g), channel(b));
}

BOOL ZuCOrbaneView::IsKitWindowEnabled() const {
    return GetKitWindow() && WTwindow_isenabled(GetKitWindow());
}

void ZuCOrbaneView::UpdateWindowEnabled() {
    WTwindow* window = GetKitWindow();
    if (!window)
        return;
    CRect client;
    GetClientRect(client);
    // Both sides have to reach the minimum: 100 x 100 is large enough, 99 x 400 is not.
    const bool large = client.Width() >= kMinimumSize && client.Height() >= kMinimumSize;
    const bool enabled = WTwindow_isenabled(window) != FALSE;
    // Nothing is done until the size crosses the limit; the sub-windows are switched only together
    // with the kit window.
    if (enabled == large)
        return;
    WTwindow_enable(window, large);
    POSITION pos = m_SubViews.GetHeadPosition();
    while (pos)
        if (WTwindow* sub = m_SubViews.GetNext(pos)->GetKitWindow())
            WTwindow_enable(sub, large);
}

// The new sub-window belongs to m_SubViews and is freed by RemoveSubView. Each success raises the
// module-wide count by one, which RemoveSubView has to take back.
ZuCSubView3D* ZuCOrbaneView::AddSubView(int x, int y, int nWidth, int nHeight) {
    ZuCOrbaneDoc* doc = GetDocument();
    if (!doc || !doc->GetScene() || !ZuCChildFrame::IsSubViewPossible() || !GetKitWindow())
        return nullptr;
    auto* subView = new ZuCSubView3D(this, x, y, nWidth, nHeight);
    m_SubViews.AddTail(subView);
    ZuCChildFrame::IncrementSubViewCount();
    return subView;
}

// The list decides ownership: null, or a pointer that is not in this view's list, is ignored, so
// nothing is deleted or counted down for it.
void ZuCOrbaneView::RemoveSubView(ZuCSubView3D* pSubView) {
    POSITION pos = pSubView ? m_SubViews.Find(pSubView) : nullptr;
    if (!pos)
        return;
    m_SubViews.RemoveAt(pos);
    // A view whose kit window went (WM_DESTROY) took its sub-windows with it.
    if (GetKitWindow() && pSubView->GetKitWindow())
        WTwindow_delete(pSubView->GetKitWindow());
    // Drops the pointer to the deleted kit window before the sub-window's destructor runs.
    pSubView->ForgetKitWindow();
    ZuCOrbaneDoc* doc = GetDocument();
    // Counts down under the same condition of document and scene that AddSubView requires before
    // counting up.
    if (doc && doc->GetScene())
        ZuCChildFrame::DecrementSubViewCount();
    delete pSubView;
}

// Looks the observer up by name and makes the view look through it. An unknown name, or a scene
// without observers, leaves the present observer in place.
void ZuCOrbaneView::AssignObserver(const CString& strName) {
    ZuCOrbaneDoc* doc = GetDocument();
    ZuCScene3D* scene = doc ? doc->GetScene() : nullptr;
    if (!scene || !scene->GetObservers())
        return;
    auto* observer = dynamic_cast<ZuCObserver3D*>(scene->GetObservers()->FindObserver(strName));
    if (!observer)
        return;
    // In the active view the mouse input is stopped before the observer changes and started again
    // afterwards, so that it does not run across the swap. SetActiveView is repeated although the
    // view is already active, because the observer behind it is now another.
    if (IsActiveView()) {
        m_pMouseInput->Deactivate();
        SetObserver(observer);
        if (GetKitWindow())
            WTwindow_setviewpoint(GetKitWindow(), observer->GetViewpoint());
        m_pMouseInput->Activate();
        scene->GetObservers()->SetActiveView(this);
    } else {
        SetObserver(observer);
        if (GetKitWindow())
            WTwindow_setviewpoint(GetKitWindow(), observer->GetViewpoint());
    }
}

long ZuCOrbaneView::LoadSettings(CString strSection, ZuCIniAccessObject* pFile) {
    if (!pFile || strSection.IsEmpty())
        return -1;
    long lResult = 0;
    ZuCOrbaneDoc* doc = GetDocument();
    if (strSection.CompareNoCase(kSceneSettings) == 0) {
        // The shares belong to the scene, not to a pane, so only the document's first view reads
        // them, and only that view writes them in SaveSettings.
        if (doc && doc->GetFirstView() == this) {
            m_dSplitterPosX = ReadShare(pFile, strSection, _T("SplitterPosX"), lResult);
            m_dSplitterPosY = ReadShare(pFile, strSection, _T("SplitterPosY"), lResult);
        }
    } else {
        CString value;
        // Each value is applied only if its key can be read; otherwise the view keeps what it has.
        if (ZuReadSettingsValue(pFile, strSection, _T("Name"), value, lResult))
            SetName(value);
        if (ZuReadSettingsValue(pFile, strSection, _T("ViewAngle"), value, lResult))
            SetViewAngle(ReadFloat(pFile, strSection, _T("ViewAngle"), value));
        if (ZuReadSettingsValue(pFile, strSection, _T("FrontClippingPlane"), value, lResult))
            SetFrontClippingPlane(ReadFloat(pFile, strSection, _T("FrontClippingPlane"), value));
        if (ZuReadSettingsValue(pFile, strSection, _T("BackClippingPlane"), value, lResult))
            SetBackClippingPlane(ReadFloat(pFile, strSection, _T("BackClippingPlane"), value));
        // AssignObserver ignores names it cannot find, so the scene's observers have to exist
        // before the views' settings are loaded.
        if (ZuReadSettingsValue(pFile, strSection, _T("AssignedObserver"), value, lResult))
            AssignObserver(value);
    }
    // The setters above can mark the scene as changed; clearing the flag last undoes that, along
    // with any mark set before loading.
    if (doc)
        doc->SetSceneModified(FALSE);
    return -1;
}

long ZuCOrbaneView::SaveSettings(CString strSection, ZuCIniAccessObject* pFile) {
    if (!pFile || strSection.IsEmpty())
        return 0;
    long lResult = 0;
    ZuCOrbaneDoc* doc = GetDocument();
    CString value;
    if (strSection.CompareNoCase(kSceneSettings) == 0) {
        if (doc && doc->GetFirstView() == this) {
            // Six decimals are kept, here and in the %lf formats below: 0.3333333 is stored as
            // 0.333333.
            value.Format(_T("%f"), m_dSplitterPosX);
            ZuWriteSettingsValue(pFile, strSection, _T("SplitterPosX"), value, lResult);
            value.Format(_T("%f"), m_dSplitterPosY);
            ZuWriteSettingsValue(pFile, strSection, _T("SplitterPosY"), value, lResult);
        }
    } else {
        ZuWriteSettingsValue(pFile, strSection, _T("Name"), GetName(), lResult);
        value.Format(_T("%lf"), static_cast<double>(GetViewAngle()));
        ZuWriteSettingsValue(pFile, strSection, _T("ViewAngle"), value, lResult);
        value.Format(_T("%lf"), static_cast<double>(GetFrontClippingPlane()));
        ZuWriteSettingsValue(pFile, strSection, _T("FrontClippingPlane"), value, lResult);
        value.Format(_T("%lf"), static_cast<double>(GetBackClippingPlane()));
        ZuWriteSettingsValue(pFile, strSection, _T("BackClippingPlane"), value, lResult);
        if (GetObserver())
            ZuWriteSettingsValue(pFile, strSection, _T("AssignedObserver"),
                                 GetObserver()->GetName(), lResult);
    }
    if (doc)
        doc->SetSceneModified(FALSE);
    return lResult;
}

long ZuCOrbaneView::LoadSceneSettings(ZuCIniAccessObject* pFile) {
    return LoadSettings(kSceneSettings, pFile);
}

long ZuCOrbaneView::SaveSceneSettings(ZuCIniAccessObject* pFile) {
    return SaveSettings(kSceneSettings, pFile);
}

// Cases that break still reach CView after the handler; those that return 0 end here.
LRESULT ZuCOrbaneView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_TIMER:
        OnTimer(wParam);
        return 0;
    case WM_SIZE:
        OnSize(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam));
        break;
    case WM_CONTEXTMENU:
        // The casts to SHORT keep the sign: screen positions can be negative on some monitor
        // layouts, and a request from the keyboard arrives as -1, -1.
        OnContextMenu(
            CWnd::FromHandle(reinterpret_cast<HWND>(wParam)),
            POINT{static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))});
        return 0;
    case WM_DESTROY:
        OnDestroy();
        return 0;
    case WM_LBUTTONDOWN:
        OnLButtonDown();
        break;
    case WM_RBUTTONDOWN:
        OnRButtonDown();
        break;
    case WM_LBUTTONDBLCLK:
        OnLButtonDblClk();
        break;
    case WM_COMMAND:
        // An lParam of 0 means a menu or accelerator command, not a control's notification. The
        // command posted by OnContextMenu arrives here.
        if (lParam == 0 && OnCmdMsg(LOWORD(wParam), 0, nullptr, nullptr))
            return 0;
        break;
    default:
        break;
    }
    return CView::WindowProc(message, wParam, lParam);
}

void ZuCOrbaneView::OnTimer(UINT_PTR nIDEvent) {
    if (nIDEvent != kLayoutTimer)
        return;
    ::KillTimer(m_hWnd, kLayoutTimer);
    ZuCOrbaneDoc* doc = GetDocument();
    ZuCScene3D* scene = doc ? doc->GetScene() : nullptr;
    ZuCSplitterEx* splitter = GetSplitter();
    if (!splitter)
        return;
    if (scene) {
        scene->SetFrameWindow(GetParentFrame());
        // This also switches on the size rule, since OnSize does nothing while the splitter has no
        // scene. It comes before the layout, so that the resizing it causes can enable the panes.
        splitter->SetScene(scene);
    }
    double x = 1.0, y = 1.0;
    // Pane 1 holds the shares; without it both stay 1.0.
    if (ZuCOrbaneView* first = splitter->GetView(1))
        first->GetSplitterPositions(x, y);
    splitter->LayoutByShares(x, y);
}

void ZuCOrbaneView::OnSize(UINT, int, int) {
    // The kit window follows the view's size by itself.
    ZuCSplitterEx* splitter = GetSplitter();
    if (splitter && splitter->GetScene())
        UpdateWindowEnabled();
}

void ZuCOrbaneView::OnContextMenu(CWnd*, POINT point) {
    m_pContextItem = &m_NavigatorItem;
    // Both coordinates are -1 when the menu is called from the keyboard. The menu then opens at
    // the middle of the view: a client area from 200,100 to 600,400 on the screen gives 400,250.
    if (point.x == -1 && point.y == -1) {
        CRect client;
        GetClientRect(client);
        ClientToScreen(client);
        point = POINT{(client.left + client.right) / 2, (client.top + client.bottom) / 2};
    }
    ZuCMenu menu;
    menu.CreateMenu();
    m_pContextItem->BuildContextMenu(&menu, point.x, point.y);
    menu.UpdateCmdUIs(m_pContextItem->GetContextMenuItem(), FALSE);
    const UINT command =
        korvant::TrackPopupMenu(&menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, point.x, point.y, nullptr);
    // TPM_RETURNCMD makes the menu return the chosen id, or 0 when it is dismissed. The command is
    // posted and so runs later through OnCmdMsg, which needs m_pContextItem; therefore the item is
    // cleared only when nothing was chosen.
    if (command)
        PostMessage(WM_COMMAND, command, 0);
    else
        m_pContextItem = nullptr;
}

// The base class handles the message first, while the kit window still exists. WindowProc returns
// 0 afterwards, so the base does not get it a second time.
void ZuCOrbaneView::OnDestroy() {
    CView::WindowProc(WM_DESTROY, 0, 0);
    // Mend: the view forgets its kit window and is no longer ready, so that a
    // camera call during teardown reaches no deleted window. The kit window
    // takes its sub-windows with it; they forget theirs too.
    POSITION pos = m_SubViews.GetHeadPosition();
    while (pos)
        m_SubViews.GetNext(pos)->ForgetKitWindow();
    if (GetKitWindow())
        WTwindow_delete(GetKitWindow());
    SetKitWindow(nullptr);
    m_bKitWindowReady = FALSE;
}

void ZuCOrbaneView::OnLButtonDown() {
    ZuCOrbaneDoc* doc = GetDocument();
    ZuCScene3D* scene = doc ? doc->GetScene() : nullptr;
    // Clicks are ignored while the observer dialog is open. The left button passes TRUE for
    // bReopen and the right button FALSE, which ActivateView hands on to ResetDialog.
    if (scene && !scene->IsObserverDialogOpen())
        ZuCViewContextMenuItem::ActivateView(this, TRUE);
}

void ZuCOrbaneView::OnRButtonDown() {
    ZuCOrbaneDoc* doc = GetDocument();
    ZuCScene3D* scene = doc ? doc->GetScene() : nullptr;
    if (scene && !scene->IsObserverDialogOpen())
        ZuCViewContextMenuItem::ActivateView(this, FALSE);
}

void ZuCOrbaneView::OnLButtonDblClk() {
    ZuCOrbaneDoc* doc = GetDocument();
    ZuCScene3D* scene = doc ? doc->GetScene() : nullptr;
    // Windows sends a plain button-down before the double-click, so OnLButtonDown has already
    // tried to activate this pane.
    if (scene && !scene->IsObserverDialogOpen())
        if (ZuCSplitterEx* splitter = GetSplitter())
            splitter->ShowOneView();
}

// Offers the command to one target after another and stops at the first that takes it: the
// window's own handlers, the scene's menu handler, the context-menu item, and last the command
// window from the document's services. The last two are asked only while the keyboard focus lies
// inside their window.
BOOL ZuCOrbaneView::OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo) {
    if (CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo))
        return TRUE;
    // The menu handler follows the class library's protocol: a handler query
    // or an update request that the frame routes here runs no command.
    ZuCOrbaneDoc* doc = GetDocument();
    if (doc && doc->GetMenuHandler().OnCmdMsg(nID, nCode, pExtra, pHandlerInfo))
        return TRUE;
    const HWND focus = ::GetFocus();
    // Walks from the focus window up through its parents, so focus in a child of pWnd counts too.
    // No focus or a null pWnd gives false.
    auto focusWithin = [focus](const CWnd* pWnd) {
        for (HWND up = focus; up && pWnd; up = ::GetParent(up))
            if (up == pWnd->GetSafeHwnd())
                return true;
        return false;
    };
    if (m_pContextItem && focusWithin(this) &&
        m_pContextItem->GetContextMenuItem()->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo))
        return TRUE;
    const ZuCOrbaneDocServices& services = ZuCOrbaneDoc::GetServices();
    CWnd* command = services.GetCommandWindow ? services.GetCommandWindow() : nullptr;
    if (command && focusWithin(command))
        return command->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
    return FALSE;
}

// The view entry's context-menu target.
void ZuCViewContextMenuItem::ActivateView(ZuCOrbaneView* pView, BOOL bReopen) {
    if (!pView || !pView->IsKitWindowReady())
        return;
    ZuCOrbaneDoc* doc = pView->GetDocument();
    ZuCScene3D* scene = doc ? doc->GetScene() : nullptr;
    // A click in the pane that is already active ends here, so it neither resets the property
    // dialog nor repaints the splitter.
    if (!scene || !scene->GetObservers() || pView->IsActiveView())
        return;
    scene->GetMouseInputManager().SetActiveMouseInput(pView->GetMouseInput());
    ResetDialog(pView, bReopen);
    // Read before SetActiveView replaces it, since the former pane's tree entry has to be
    // refreshed as well.
    ZuCBaseView3D* previous = scene->GetObservers()->GetActiveView();
    scene->GetObservers()->SetActiveView(pView);
    // SendMessage paints at once, and only after the switch, so the splitter is drawn with the new
    // active view.
    if (ZuCSplitterEx* splitter = pView->GetSplitter())
        splitter->SendMessage(WM_PAINT, 0, 0);
    // The cast gives null when no view was active or it was of another class; then only the new
    // pane's entry is refreshed.
    if (auto* before = dynamic_cast<ZuCOrbaneView*>(previous))
        before->GetNavigatorItem()->UpdateItemState();
    pView->GetNavigatorItem()->UpdateItemState();
}
