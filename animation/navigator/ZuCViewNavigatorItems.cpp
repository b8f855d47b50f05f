/*
 * Puts 3D views and their sub-windows into the navigator tree and makes an observer picked from
 * their context menus the camera. Menu and command are tied by position alone: the fill numbers
 * the selectable observers in collection order, and the command handler walks the same collection
 * again to find the one with that number. Both walks must therefore filter and order alike. The
 * menu targets keep only a pointer to their entry and look up view, document and scene on each
 * call; a missing link yields null, which the shared helpers treat as no observers.
 */
#include "ZuCViewNavigatorItems.h"

#include "CWTwindowPropertyDlg.h"
#include "ZuCChildFrame.h"
#include "ZuCComponentTab.h"
#include "ZuCObserver3D.h"
#include "ZuCObservers3D.h"
#include "ZuCOrbaneDoc.h"
#include "ZuCOrbaneView.h"
#include "ZuCScene3D.h"
#include "ZuCSubView3D.h"

#include "PnKrnl.h"

namespace {

ZuCObservers3D* ObserversOf(ZuCOrbaneView* pView) {
    ZuCOrbaneDoc* doc = pView ? pView->GetDocument() : nullptr;
    ZuCScene3D* scene = doc ? doc->GetScene() : nullptr;
    return scene ? scene->GetObservers() : nullptr;
}

} // namespace

ZuCObserver3D* ZuSelectableObserverAt(ZuCObservers3D* pObservers, int k) {
    if (!pObservers || k < 1)
        return nullptr;
    int n = 0;
    POSITION pos = nullptr;
    // The counter advances only for selectable observers. With A selectable, B not and C
    // selectable, k = 1 gives A, k = 2 gives C and k = 3 gives null.
    for (ZuCObserver3D* o = pObservers->GetFirstObserver(pos); o;
         o = pObservers->GetNextObserver(pos))
        if (o->IsSelectable() && ++n == k)
            return o;
    return nullptr;
}

void ZuFillObserverEntries(ZuCMenu* pMenu, ZuCObservers3D* pObservers, ZuCObserver3D* pCurrent) {
    if (!pMenu || !pObservers)
        return;
    int at = pMenu->GetMenuItemPos(kZuCmdObserverList);
    if (at < 0)
        return;
    // The command handlers use the ID itself as the observer's ordinal, so the ID may advance only
    // when an entry is really inserted.
    UINT command = kZuCmdFirstObserver;
    POSITION pos = nullptr;
    // The range of observer commands limits the list; observers beyond its last ID are not
    // offered.
    for (ZuCObserver3D* o = pObservers->GetFirstObserver(pos); o && command <= kZuCmdLastObserver;
         o = pObservers->GetNextObserver(pos)) {
        if (!o->IsSelectable())
            continue;
        // Each insertion pushes the placeholder down by one, so the index keeps pointing at it.
        // With the placeholder at 2 and two observers, the names land at 2 and 3 and the
        // placeholder ends at 4.
        pMenu->InsertMenu(static_cast<UINT>(at++),
                          MF_BYPOSITION | MF_STRING | (o == pCurrent ? MF_CHECKED : 0), command++,
                          o->GetName());
    }
    pMenu->DeleteMenu(static_cast<UINT>(at), MF_BYPOSITION);
    // An unchanged command means nothing was listed. The test for a position above 0 keeps the
    // subtraction from wrapping when the placeholder was the first entry.
    if (command == kZuCmdFirstObserver && at > 0 &&
        (pMenu->GetMenuState(static_cast<UINT>(at - 1), MF_BYPOSITION) & MF_SEPARATOR))
        pMenu->DeleteMenu(static_cast<UINT>(at - 1), MF_BYPOSITION);
}

// ---------------------------------------------------------------- view

BEGIN_MESSAGE_MAP(ZuCViewContextMenuItem, ZuCContextMenuItem)
ON_COMMAND(kZuCmdProperties, OnProperties)
ON_UPDATE_COMMAND_UI(kZuCmdProperties, OnUpdateProperties)
ON_COMMAND_RANGE(kZuCmdFirstObserver, kZuCmdLastObserver, OnObserver)
ON_UPDATE_COMMAND_UI_RANGE(kZuCmdFirstObserver, kZuCmdLastObserver, OnUpdateObserver)
END_MESSAGE_MAP()

ZuCOrbaneView* ZuCViewContextMenuItem::View() const {
    return m_pItem ? m_pItem->GetView() : nullptr;
}

void ZuCViewContextMenuItem::PrepareMenu(ZuCMenu* pMenu, int, int) {
    ZuCOrbaneView* view = View();
    if (!view || !view->IsKitWindowReady())
        return;
    ZuFillObserverEntries(pMenu, ObserversOf(view), view->GetObserver());
}

void ZuCViewContextMenuItem::OnProperties() {
    OpenDialog(View());
}

void ZuCViewContextMenuItem::OnUpdateProperties(CCmdUI* pCmdUI) {
    // The dialog is shared, so while it is open for one view the command is greyed for every view.
    pCmdUI->Enable(!IsDialogOpen());
}

void ZuCViewContextMenuItem::OnObserver(UINT nID) {
    ZuCOrbaneView* view = View();
    ZuCObserver3D* chosen = ZuSelectableObserverAt(ObserversOf(view), static_cast<int>(nID));
    if (!chosen)
        return;
    // The view can be used unchecked here: a null view has no observers, so nothing would have
    // been chosen.
    ZuCObserver3D* current = view->GetObserver();
    if (!current || chosen == current)
        return;
    // The active view moves the mouse navigation to the new camera and stays
    // the active view; another view takes the camera at once.
    view->AssignObserver(chosen->GetName());
    if (ZuCOrbaneDoc* doc = view->GetDocument())
        doc->SetSceneModified(TRUE);
}

void ZuCViewContextMenuItem::OnUpdateObserver(CCmdUI* pCmdUI) {
    ZuCOrbaneView* view = View();
    ZuCOrbaneDoc* doc = view ? view->GetDocument() : nullptr;
    ZuCScene3D* scene = doc ? doc->GetScene() : nullptr;
    // Greyed only when the scene's observer dialog is open and this is the active view. A null
    // view gives a null scene, which ends the condition before the view is used.
    pCmdUI->Enable(!scene || !scene->IsObserverDialogOpen() || !view->IsActiveView());
    ZuCObserver3D* listed =
        ZuSelectableObserverAt(ObserversOf(view), static_cast<int>(pCmdUI->m_nID));
    ZuCObserver3D* current = view ? view->GetObserver() : nullptr;
    pCmdUI->SetCheck(listed && current && listed->GetName().CompareNoCase(current->GetName()) == 0);
}

ZuCViewNavigatorItem::ZuCViewNavigatorItem(ZuCOrbaneView* pView)
    : ZuCVistrelNavigatorItem(_T(""), nullptr, kZuImageView), m_pView(pView) {
    SetPopupIndex(kZuPopupView);
}

ZuCViewNavigatorItem::~ZuCViewNavigatorItem() {
    // The reset does not ask which view the dialog edits; the end of one view's entry closes it
    // for another view too.
    ZuCWindowPropertyDialogHolder::ModuleWide().Reset();
}

HTREEITEM ZuCViewNavigatorItem::GetParentTreeItem() {
    // A parent frame of another class fails the cast, and the entry then has no parent to go
    // under.
    auto* frame = dynamic_cast<ZuCChildFrame*>(m_pView ? m_pView->GetParentFrame() : nullptr);
    return frame ? frame->GetWindowsItem().GetTreeItem() : nullptr;
}

void ZuCViewNavigatorItem::UpdateItemState() {
    if (!m_pView)
        return;
    SetOverlay(m_pView->IsActiveView() ? 3 : 0);
    // An unnamed view keeps the text its entry already has.
    if (!m_pView->GetName().IsEmpty())
        SetItemText(m_pView->GetName());
}

// ---------------------------------------------------------------- document window

ZuCWindowsNavigatorItem::ZuCWindowsNavigatorItem(CFrameWnd* pFrame)
    : ZuCVistrelNavigatorItem(nullptr, 6211, kZuImageViews, TVI_ROOT), m_pFrame(pFrame) {}

// ---------------------------------------------------------------- sub-window

BEGIN_MESSAGE_MAP(ZuCSubWindowContextMenuItem, ZuCContextMenuItem)
ON_COMMAND(kZuCmdProperties, OnProperties)
ON_COMMAND(kZuCmdDelete, OnDelete)
ON_COMMAND_RANGE(kZuCmdFirstObserver, kZuCmdLastObserver, OnObserver)
END_MESSAGE_MAP()

void ZuCSubWindowContextMenuItem::PrepareMenu(ZuCMenu* pMenu, int, int) {
    ZuCSubView3D* sub = m_pItem->GetSubView();
    // A null sub-window gives a null owner, so the single test below covers both.
    ZuCOrbaneView* owner = sub ? sub->GetOwnerView() : nullptr;
    if (!owner)
        return;
    ZuFillObserverEntries(pMenu, ObserversOf(owner), sub->GetObserver());
}

void ZuCSubWindowContextMenuItem::OnProperties() {
    m_pItem->OpenDialog();
}

void ZuCSubWindowContextMenuItem::OnDelete() {
    ZuCSubView3D* sub = m_pItem->GetSubView();
    ZuCOrbaneView* owner = sub ? sub->GetOwnerView() : nullptr;
    if (!owner) {
        m_pItem->RemoveFromTree();
        return;
    }
    // The sub-window goes with its entry, its dialog and this target.
    owner->RemoveSubView(sub);
}

void ZuCSubWindowContextMenuItem::OnObserver(UINT nID) {
    ZuCSubView3D* sub = m_pItem->GetSubView();
    ZuCOrbaneView* owner = sub ? sub->GetOwnerView() : nullptr;
    ZuCObserver3D* chosen = ZuSelectableObserverAt(ObserversOf(owner), static_cast<int>(nID));
    if (!chosen)
        return;
    // The sub-window remembers the observer even without a kit window; the viewpoint is handed
    // over only when there is a window to take it.
    sub->SetObserver(chosen);
    if (sub->GetKitWindow())
        WTwindow_setviewpoint(sub->GetKitWindow(), chosen->GetViewpoint());
    m_pItem->UpdateItemState();
}

ZuCSubWindowNavigatorItem::ZuCSubWindowNavigatorItem(ZuCSubView3D* pSubView)
    : ZuCVistrelNavigatorItem(_T(""), nullptr, kZuImageView), m_pSubView(pSubView) {
    SetPopupIndex(kZuPopupSubWindow);
}

HTREEITEM ZuCSubWindowNavigatorItem::GetParentTreeItem() {
    ZuCOrbaneView* owner = m_pSubView ? m_pSubView->GetOwnerView() : nullptr;
    // The view's entry has to be in the tree before its sub-windows' entries, otherwise there is
    // no tree item to return.
    return owner ? owner->GetNavigatorItem()->GetTreeItem() : nullptr;
}

void ZuCSubWindowNavigatorItem::UpdateItemState() {
    if (m_pSubView && !m_pSubView->GetName().IsEmpty())
        SetItemText(m_pSubView->GetName());
}
