/*
 * Supplies the navigator entries for a scene's observers, atmospherics, lights and bodies, and the
 * handlers behind their context menus. An item's constructor picks caption, image, parent and
 * popup; the inherited AddToTree and BuildContextMenu work from these. Menu commands reach the
 * target's message map, which asks its item for the scene object and then opens a dialog, flies
 * the active view to a body, or adds or removes an observer. The modeless dialogs live in
 * file-level pointers shared by all targets of a kind, so opening and closing go through
 * FrontOrNew and Close. A placeholder entry and a string splitter complete the code.
 */
#include "ZuCSceneNavigatorItems.h"

#include "ZuCAtmosphericConfigDlg.h"
#include "ZuCAtmospherics.h"
#include "ZuCBodies3DRoot.h"
#include "ZuCBodyConfigDlg.h"
#include "ZuCCameraPropertyDlg.h"
#include "ZuCComponentTab.h"
#include "ZuCMovableBody3D.h"
#include "ZuCObserver3D.h"
#include "ZuCObservers3D.h"
#include "ZuCOrbaneView.h"
#include "ZuCScene3D.h"
#include "ZuCStaticBody3D.h"
#include "ZuCToolWndInfo.h"

#include "PnKrnl.h"

const TCHAR kZuErrorCreatingDialog[] = _T("Error Creating Dialog Object");

namespace {

// The modeless dialogs the targets open, at most one of each kind.
ZuCBodyConfigDlg* g_pMovableBodyDlg = nullptr;
// The same dialog class as for movable bodies but a separate pointer, so each kind of target opens
// and closes its own.
ZuCBodyConfigDlg* g_pStaticBodyDlg = nullptr;
ZuCCameraPropertyDlg* g_pCameraDlg = nullptr;
ZuCAtmosphericConfigDlg* g_pAtmosphericsDlg = nullptr;

// The object can outlive its window. Such a dialog counts as closed, and FrontOrNew deletes and
// replaces it.
template <class Dialog> BOOL IsOpen(Dialog* pDialog) {
    return pDialog && IsWindow(pDialog->GetSafeHwnd());
}

// Brings an open dialog to the front (TRUE), or replaces the object by a new
// one (FALSE; null when it cannot be made, after the message).
template <class Dialog> BOOL FrontOrNew(Dialog*& pDialog) {
    if (IsOpen(pDialog)) {
        pDialog->SetForegroundWindow();
        return TRUE;
    }
    delete pDialog;
    pDialog = new (std::nothrow) Dialog;
    if (!pDialog)
        AfxMessageBox(kZuErrorCreatingDialog);
    return FALSE;
}

// The shared pointer is cleared first, so code that runs while the window is being destroyed finds
// no dialog through IsDialogOpen or GetDialog. The window goes before its object, and a repeated
// call does nothing.
template <class Dialog> void Close(Dialog*& pDialog) {
    Dialog* dialog = pDialog;
    pDialog = nullptr;
    if (!dialog)
        return;
    if (IsWindow(dialog->GetSafeHwnd()))
        dialog->DestroyWindow();
    delete dialog;
}

// Needs the whole chain from body to scene, observers and active view, plus a node to zoom to; a
// missing link leaves the view as it is.
void FlyTo(ZuCBody3D* pBody) {
    ZuCScene3D* scene = pBody ? pBody->GetScene() : nullptr;
    ZuCObservers3D* observers = scene ? scene->GetObservers() : nullptr;
    ZuCBaseView3D* view = observers ? observers->GetActiveView() : nullptr;
    if (view && pBody->GetNode())
        view->ZoomToNode(pBody->GetNode());
}

void OpenBodyDialog(ZuCBodyConfigDlg*& pDialog, ZuCBody3D* pBody) {
    // The null test must follow FrontOrNew, which fills the pointer. TRUE means an open dialog was
    // raised, and it stays on the body it already shows.
    if (!pBody || FrontOrNew(pDialog) || !pDialog)
        return;
    pDialog->SetObject(pBody);
    ZuCScene3D* scene = pBody->GetScene();
    if (scene && scene->GetObservers()) {
        // A window can be created only from a registered class, so registration comes before Open.
        // Without a scene or its observers no window is opened, and the next call replaces the
        // unused object.
        ZuCCustCtrlWTKWindow::RegisterWindowClass();
        pDialog->Open(pBody, scene);
    }
}

} // namespace

// ---------------------------------------------------------------- observers group

BEGIN_MESSAGE_MAP(ZuCObserversContextMenuItem, ZuCContextMenuItem)
ON_COMMAND(kZuCmdCreate, OnCreate)
ON_UPDATE_COMMAND_UI(kZuCmdCreate, OnUpdateCreate)
END_MESSAGE_MAP()

void ZuCObserversContextMenuItem::OnCreate() {
    ZuCObservers3D* observers = m_pItem->GetObservers();
    if (!observers)
        return;
    ZuCObserver3D* observer = observers->AddObserver(CString(), TRUE, TRUE);
    // Sends the new observer's own target the properties command, as if chosen from its menu. If
    // the camera dialog is already open, OnProperties just raises it, still on its earlier
    // observer.
    if (observer && observer->GetNavigatorItem())
        if (ZuCContextMenuItem* target = observer->GetNavigatorItem()->GetContextMenuItem())
            target->OnCmdMsg(kZuCmdProperties, CN_COMMAND, nullptr, nullptr);
}

void ZuCObserversContextMenuItem::OnUpdateCreate(CCmdUI* pCmdUI) {
    pCmdUI->Enable(m_pItem->GetObservers() != nullptr);
}

// TVI_ROOT as parent lets AddToTree insert the group without looking for an owner's parent entry.
ZuCObserversNavigatorItem::ZuCObserversNavigatorItem(ZuCObservers3D* pObservers)
    : ZuCVistrelNavigatorItem(pObservers, 6212, kZuImageObservers, TVI_ROOT),
      m_pObservers(pObservers) {
    SetPopupIndex(kZuPopupObservers);
}

// No popup index is set here, so it stays -1 and the inherited BuildContextMenu returns FALSE. The
// two body groups below do the same.
ZuCLightsNavigatorItem::ZuCLightsNavigatorItem()
    : ZuCVistrelNavigatorItem(nullptr, 6214, kZuImageLights, TVI_ROOT) {}

ZuCMovableBodiesNavigatorItem::ZuCMovableBodiesNavigatorItem(ZuCMovableBodiesRoot* pRoot)
    : ZuCVistrelNavigatorItem(pRoot, 6215, kZuImageMovableBodies, TVI_ROOT), m_pRoot(pRoot) {}

ZuCStaticBodiesNavigatorItem::ZuCStaticBodiesNavigatorItem(ZuCStaticBodiesRoot* pRoot)
    : ZuCVistrelNavigatorItem(pRoot, 6216, kZuImageStaticBodies, TVI_ROOT), m_pRoot(pRoot) {}

// ---------------------------------------------------------------- observer

BEGIN_MESSAGE_MAP(ZuCObserverContextMenuItem, ZuCContextMenuItem)
ON_COMMAND(kZuCmdProperties, OnProperties)
ON_UPDATE_COMMAND_UI(kZuCmdProperties, OnUpdateProperties)
ON_COMMAND(kZuCmdDelete, OnDelete)
ON_UPDATE_COMMAND_UI(kZuCmdDelete, OnUpdateDelete)
END_MESSAGE_MAP()

ZuCObserverContextMenuItem::~ZuCObserverContextMenuItem() {
    // The camera dialog is shared, so destroying an observer's target closes it whichever observer
    // it shows.
    CloseDialog();
}

BOOL ZuCObserverContextMenuItem::IsDialogOpen() {
    return IsOpen(g_pCameraDlg);
}

ZuCCameraPropertyDlg* ZuCObserverContextMenuItem::GetDialog() {
    return g_pCameraDlg;
}

void ZuCObserverContextMenuItem::CloseDialog() {
    // An open dialog is given a null scene while its window still exists, ahead of the teardown in
    // Close.
    if (IsOpen(g_pCameraDlg))
        g_pCameraDlg->SetScene(nullptr);
    Close(g_pCameraDlg);
}

// Decides for both Properties and Delete. An open camera dialog blocks both; a missing observer or
// collection gives TRUE, and the handlers then return or cope by themselves.
BOOL ZuCObserverContextMenuItem::CanEdit() const {
    if (IsDialogOpen())
        return FALSE;
    ZuCObserver3D* observer = m_pItem->GetObserver();
    ZuCObservers3D* collection = observer ? observer->GetCollection() : nullptr;
    if (!observer || !collection)
        return TRUE;
    // Built-in observers and the two free ones are protected. The free ones are matched by pointer
    // and also by name, so an observer called "Free2" is refused even if the collection's pointers
    // differ.
    return !(observer->IsBuiltIn() || observer == collection->GetFreeObserver1() ||
             observer == collection->GetFreeObserver2() || observer->GetName() == _T("Free1") ||
             observer->GetName() == _T("Free2"));
}

void ZuCObserverContextMenuItem::OnProperties() {
    ZuCObserver3D* observer = m_pItem->GetObserver();
    if (!observer || FrontOrNew(g_pCameraDlg) || !g_pCameraDlg)
        return;
    ZuCObservers3D* collection = observer->GetCollection();
    g_pCameraDlg->Open(observer, collection ? collection->GetScene() : nullptr);
}

void ZuCObserverContextMenuItem::OnUpdateProperties(CCmdUI* pCmdUI) {
    pCmdUI->Enable(CanEdit());
}

void ZuCObserverContextMenuItem::OnDelete() {
    ZuCObserver3D* observer = m_pItem->GetObserver();
    ZuCObservers3D* collection = observer ? observer->GetCollection() : nullptr;
    if (!collection)
        return;
    // The observer, its entry and this target go; nothing of them is used after.
    const CString name = observer->GetName();
    // The name is a local copy because the observer it came from is destroyed during this call.
    collection->RemoveObserver(name);
}

void ZuCObserverContextMenuItem::OnUpdateDelete(CCmdUI* pCmdUI) {
    pCmdUI->Enable(CanEdit());
}

// Caption id 0 makes AddToTree use the observer's name, and the null parent makes it look up the
// entry of the observer's parent, which must already be in the tree.
ZuCObserverNavigatorItem::ZuCObserverNavigatorItem(ZuCObserver3D* pObserver)
    : ZuCVistrelNavigatorItem(pObserver, 0, kZuImageObserver, nullptr), m_pObserver(pObserver) {
    SetPopupIndex(kZuPopupObserver);
}

// Mark 3 shows the observer the active view is using. Each item sets just its own mark, so after a
// switch both the former and the new observer's items need a refresh.
void ZuCObserverNavigatorItem::UpdateItemState() {
    ZuCObservers3D* collection = m_pObserver ? m_pObserver->GetCollection() : nullptr;
    ZuCBaseView3D* view = collection ? collection->GetActiveView() : nullptr;
    SetOverlay(view && view->GetObserver() == m_pObserver ? 3 : 0);
}

// Replaces the inherited default command: the active view switches to this observer by name. With
// no active view, or one of another class, the cast gives null and nothing happens.
void ZuCObserverNavigatorItem::OnDoubleClick() {
    ZuCObservers3D* collection = m_pObserver ? m_pObserver->GetCollection() : nullptr;
    if (auto* view =
            dynamic_cast<ZuCOrbaneView*>(collection ? collection->GetActiveView() : nullptr))
        view->AssignObserver(m_pObserver->GetName());
}

// ---------------------------------------------------------------- atmospherics

BEGIN_MESSAGE_MAP(ZuCAtmosphericsContextMenuItem, ZuCContextMenuItem)
ON_COMMAND(kZuCmdProperties, OnProperties)
ON_UPDATE_COMMAND_UI(kZuCmdProperties, OnUpdateProperties)
END_MESSAGE_MAP()

BOOL ZuCAtmosphericsContextMenuItem::IsDialogOpen() {
    return IsOpen(g_pAtmosphericsDlg);
}

ZuCAtmosphericConfigDlg* ZuCAtmosphericsContextMenuItem::GetDialog() {
    return g_pAtmosphericsDlg;
}

void ZuCAtmosphericsContextMenuItem::CloseDialog(ZuCAtmospherics* pAtmospherics) {
    if (!g_pAtmosphericsDlg)
        return;
    // An open dialog showing different atmospherics is left alone, so one object's cleanup does
    // not close another's dialog. Null closes it regardless, and an object whose window is gone is
    // deleted in either case.
    if (pAtmospherics && IsOpen(g_pAtmosphericsDlg) &&
        g_pAtmosphericsDlg->GetAtmospherics() != pAtmospherics)
        return;
    Close(g_pAtmosphericsDlg);
}

void ZuCAtmosphericsContextMenuItem::OnProperties() {
    ZuCAtmospherics* atmospherics = m_pItem->GetAtmospherics();
    if (!atmospherics || FrontOrNew(g_pAtmosphericsDlg) || !g_pAtmosphericsDlg)
        return;
    ZuCCustCtrlWTKWindow::RegisterWindowClass();
    g_pAtmosphericsDlg->Open(atmospherics);
}

void ZuCAtmosphericsContextMenuItem::OnUpdateProperties(CCmdUI* pCmdUI) {
    pCmdUI->Enable(FALSE);
}

ZuCAtmosphericsNavigatorItem::ZuCAtmosphericsNavigatorItem(ZuCAtmospherics* pAtmospherics)
    : ZuCVistrelNavigatorItem(nullptr, 6213, kZuImageAtmospherics, TVI_ROOT),
      m_pAtmospherics(pAtmospherics) {
    SetPopupIndex(kZuPopupAtmospherics);
}

// The lights entry is added along with this one but has its own place at the root, so it is tried
// even if this insertion fails. The result covers the atmospherics entry alone.
BOOL ZuCAtmosphericsNavigatorItem::AddToTree() {
    const BOOL bInserted = ZuCVistrelNavigatorItem::AddToTree();
    m_LightsItem.AddToTree();
    return bInserted;
}

// ---------------------------------------------------------------- movable body

BEGIN_MESSAGE_MAP(ZuCMovableBodyContextMenuItem, ZuCContextMenuItem)
ON_COMMAND(kZuCmdProperties, OnProperties)
ON_UPDATE_COMMAND_UI(kZuCmdProperties, OnUpdateProperties)
ON_COMMAND(kZuCmdFlyToObject, OnFlyToObject)
END_MESSAGE_MAP()

ZuCMovableBodyContextMenuItem::~ZuCMovableBodyContextMenuItem() {
    CloseDialog();
}

BOOL ZuCMovableBodyContextMenuItem::IsDialogOpen() {
    return IsOpen(g_pMovableBodyDlg);
}

ZuCBodyConfigDlg* ZuCMovableBodyContextMenuItem::GetDialog() {
    return g_pMovableBodyDlg;
}

void ZuCMovableBodyContextMenuItem::CloseDialog() {
    Close(g_pMovableBodyDlg);
}

// Makes flying to the body both the double-click action and the menu's default item.
int ZuCMovableBodyContextMenuItem::GetDefaultCommand() {
    return kZuCmdFlyToObject;
}

void ZuCMovableBodyContextMenuItem::OnProperties() {
    OpenBodyDialog(g_pMovableBodyDlg, m_pItem->GetBody());
}

// Also disabled while the static-body dialog is open, and the static target mirrors this, so the
// menus offer one body dialog at a time. The exclusion sits here; OnProperties itself looks only
// at its own dialog.
void ZuCMovableBodyContextMenuItem::OnUpdateProperties(CCmdUI* pCmdUI) {
    ZuCMovableBody3D* body = m_pItem->GetBody();
    ZuCScene3D* scene = body ? body->GetScene() : nullptr;
    pCmdUI->Enable(!IsDialogOpen() && scene && !scene->IsStaticBodyDialogOpen());
}

void ZuCMovableBodyContextMenuItem::OnFlyToObject() {
    FlyTo(m_pItem->GetBody());
}

ZuCMovableBodyNavigatorItem::ZuCMovableBodyNavigatorItem(ZuCMovableBody3D* pBody)
    : ZuCVistrelNavigatorItem(pBody, 0, kZuImageMovableBody, nullptr), m_pBody(pBody) {
    SetPopupIndex(kZuPopupMovableBody);
}

void ZuCMovableBodyNavigatorItem::UpdateItemState() {
    if (!m_pBody)
        return;
    // State 0 shows mark 1 (image 12), state 1 shows mark 4 (image 15) and state 2 clears the
    // mark. Other values keep the mark already shown.
    switch (m_pBody->GetSimulationDataState()) {
    case 0:
        SetOverlay(1);
        break;
    case 1:
        SetOverlay(4);
        break;
    case 2:
        SetOverlay(0);
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------- static body

BEGIN_MESSAGE_MAP(ZuCStaticBodyContextMenuItem, ZuCContextMenuItem)
ON_COMMAND(kZuCmdProperties, OnProperties)
ON_UPDATE_COMMAND_UI(kZuCmdProperties, OnUpdateProperties)
ON_COMMAND(kZuCmdFlyToObject, OnFlyToObject)
END_MESSAGE_MAP()

ZuCStaticBodyContextMenuItem::~ZuCStaticBodyContextMenuItem() {
    // Closes the shared static-body dialog, whichever static body it shows.
    CloseDialog();
}

BOOL ZuCStaticBodyContextMenuItem::IsDialogOpen() {
    return IsOpen(g_pStaticBodyDlg);
}

ZuCBodyConfigDlg* ZuCStaticBodyContextMenuItem::GetDialog() {
    return g_pStaticBodyDlg;
}

void ZuCStaticBodyContextMenuItem::CloseDialog() {
    Close(g_pStaticBodyDlg);
}

int ZuCStaticBodyContextMenuItem::GetDefaultCommand() {
    return kZuCmdFlyToObject;
}

void ZuCStaticBodyContextMenuItem::OnProperties() {
    OpenBodyDialog(g_pStaticBodyDlg, m_pItem->GetBody());
}

void ZuCStaticBodyContextMenuItem::OnUpdateProperties(CCmdUI* pCmdUI) {
    ZuCStaticBody3D* body = m_pItem->GetBody();
    ZuCScene3D* scene = body ? body->GetScene() : nullptr;
    pCmdUI->Enable(!IsDialogOpen() && scene && !scene->IsMovableBodyDialogOpen());
}

void ZuCStaticBodyContextMenuItem::OnFlyToObject() {
    FlyTo(m_pItem->GetBody());
}

ZuCStaticBodyNavigatorItem::ZuCStaticBodyNavigatorItem(ZuCStaticBody3D* pBody)
    : ZuCVistrelNavigatorItem(pBody, 0, kZuImageStaticBody, nullptr), m_pBody(pBody) {
    SetPopupIndex(kZuPopupStaticBody);
}

// Static bodies have no state to show, so a refresh clears the overlay.
void ZuCStaticBodyNavigatorItem::UpdateItemState() {
    SetOverlay(0);
}

// ---------------------------------------------------------------- no scene open

void ZuCNoDocumentContextMenuItem::OpenScene() {
    // Posted rather than sent, so the main window handles the command after this call has
    // returned, not inside it.
    if (CWinApp* app = AfxGetApp())
        if (CWnd* main = app->GetMainWnd())
            main->PostMessage(WM_COMMAND, 57601, 0);
}

ZuCNoDocumentNavigatorItem::ZuCNoDocumentNavigatorItem()
    : ZuCVistrelNavigatorItem(nullptr, 6210, kZuImagePlaceholder, TVI_ROOT) {}

// Replaces the inherited caption lookup, as the resource string must hold a line break and the
// text before it becomes the caption. "No scene\nHint" breaks at 8 and gives "No scene"; without a
// break nothing is inserted.
BOOL ZuCNoDocumentNavigatorItem::AddToTree() {
    ZuCComponentTab* tab = ZuCComponentTab::GetTab();
    CString text;
    KorvantLoadString(text, 6210);
    const int lineBreak = text.Find(_T('\n'));
    if (!tab || lineBreak < 0)
        return FALSE;
    m_strCaption = text.Left(lineBreak);
    if (!InsertToTree(m_strCaption, m_nImage, TVI_ROOT))
        return FALSE;
    // The tab keeps this handle so that the placeholder can be told apart from scene entries.
    tab->SetPlaceholderItem(m_hTreeItem);
    UpdateItemState();
    return TRUE;
}

// ---------------------------------------------------------------- settings text

void ZuCSplitString::Split(CStringList& tokens, TCHAR cSeparator) const {
    // Earlier contents of the list are dropped. Pieces are trimmed and blank ones skipped: "a; ;b
    // " split at ';' gives "a" and "b".
    tokens.RemoveAll();
    CString piece;
    // Trimming waits until a piece is complete, so spaces inside it survive.
    auto flush = [&tokens, &piece]() {
        piece.Trim();
        if (!piece.IsEmpty())
            tokens.AddTail(piece);
        piece.Empty();
    };
    for (int i = 0; i < GetLength(); ++i) {
        const TCHAR c = GetAt(i);
        if (c == cSeparator)
            flush();
        else
            piece += c;
    }
    // The last piece has no separator after it and would be lost without this call.
    flush();
}
