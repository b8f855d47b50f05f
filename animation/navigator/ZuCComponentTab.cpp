/*
 * Shows a tree whose entries carry a pointer to a navigator item in their item data, and passes
 * double clicks, context menus, tool tips and menu commands on to that item. While the tree has no
 * real entry it shows a placeholder, which InsertEntry replaces and DeleteEntry brings back. The
 * tab also owns two motion bars, which are windows of the host's main frame and so have to be
 * created and destroyed separately from the tree. Item pointers kept here must be cleared before
 * the item goes.
 */
#include "ZuCComponentTab.h"

#include "ZuCAbstractComponentApp.h"
#include "ZuCSceneNavigatorItems.h"

#include "PnKrnl.h"
#include "mfc/viewkit.h"

namespace {

// Set in OnCreate and cleared in OnDestroy, so it is non-null only while the tree's window exists.
ZuCComponentTab* g_pTab = nullptr;
// The tab object, from its construction to its destruction (its window may
// be gone already): its bars' panels hold the player.
ZuCComponentTab* g_pTabObject = nullptr;
// Kept outside the tab, so a player can be set before a tab is constructed; the constructor gives
// it to both bars.
ZuCSimulationDataControler* g_pPlayer = nullptr;

// Null when the application is not of the component's class, has no host, or the host's main
// window is not of the expected frame class.
SECMDIFrameWnd* HostMainFrame() {
    auto* app = dynamic_cast<ZuCAbstractComponentApp*>(AfxGetApp());
    CWinApp* host = app ? app->GetHostApplication() : nullptr;
    return host ? dynamic_cast<SECMDIFrameWnd*>(host->GetMainWnd()) : nullptr;
}

// The range stops before WM_MOUSEWHEEL, whose lParam holds screen coordinates; PreTranslateMessage
// uses lParam as client coordinates.
bool HasCursorPosition(UINT message) {
    return message == WM_MOUSEMOVE || (message >= WM_LBUTTONDOWN && message <= 0x0209);
}

} // namespace

// ON_MESSAGE is used below even for standard messages such as WM_CREATE, so those handlers get the
// raw parameters and must call the default handling themselves where it is wanted.
IMPLEMENT_DYNCREATE(ZuCComponentTab, CTreeCtrl)

BEGIN_MESSAGE_MAP(ZuCComponentTab, CTreeCtrl)
ON_MESSAGE(WM_CREATE, OnCreate)
ON_WM_DESTROY()
ON_MESSAGE(WM_SETFOCUS, OnSetFocus)
ON_MESSAGE(WM_LBUTTONDBLCLK, OnLButtonDblClk)
ON_MESSAGE(WM_CONTEXTMENU, OnContextMenu)
ON_MESSAGE(kZuNavigatorMenuRequest, OnMenuRequest)
ON_NOTIFY_REFLECT(TVN_DELETEITEM, OnDeleteItem)
END_MESSAGE_MAP()

ZuCComponentTab::ZuCComponentTab()
    : m_MotionControlBar(g_pPlayer), m_MotionDiagnosticControlBar(g_pPlayer) {
    g_pTabObject = this;
}

// The window is destroyed here, while the object is still a ZuCComponentTab, so that OnDestroy
// runs with its members intact. The bars are checked separately, because OnDestroy may have
// destroyed them already or the tree may never have had a window.
ZuCComponentTab::~ZuCComponentTab() {
    if (g_pTabObject == this)
        g_pTabObject = nullptr;
    if (IsWindow(m_hWnd))
        DestroyWindow();
    if (IsWindow(m_MotionControlBar.GetSafeHwnd()))
        m_MotionControlBar.DestroyWindow();
    if (IsWindow(m_MotionDiagnosticControlBar.GetSafeHwnd()))
        m_MotionDiagnosticControlBar.DestroyWindow();
}

ZuCComponentTab* ZuCComponentTab::GetTab() {
    return g_pTab;
}

void ZuCComponentTab::SetPlayer(ZuCSimulationDataControler* pPlayer) {
    // A player that goes leaves no panel pointing at it.
    if (pPlayer == nullptr && g_pTabObject) {
        g_pTabObject->m_MotionControlBar.m_Panel.DetachPlayer();
        g_pTabObject->m_MotionDiagnosticControlBar.m_Panel.DetachPlayer();
    }
    g_pPlayer = pPlayer;
}

// Null for a null handle, for a handle the tree does not know and for an entry whose data was set
// to 0.
ZuCNavigatorItem* ZuCComponentTab::ItemOf(HTREEITEM hItem) const {
    return hItem && IsItem(hItem) ? reinterpret_cast<ZuCNavigatorItem*>(GetItemData(hItem))
                                  : nullptr;
}

// ---------------------------------------------------------------- tree operations

HTREEITEM ZuCComponentTab::InsertEntry(LPCTSTR lpszText, ZuCNavigatorItem* pItem, int nImage,
                                       HTREEITEM hParent) {
    // A null parent means the top level; any other parent must still be an entry of this tree.
    if (!hParent)
        hParent = TVI_ROOT;
    if (hParent != TVI_ROOT && !IsItem(hParent))
        return nullptr;
    HTREEITEM hItem =
        InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM, lpszText, nImage,
                   nImage, 0, 0, reinterpret_cast<LPARAM>(pItem), hParent, TVI_LAST);
    // The placeholder is removed only after the new entry is in, so a failed insertion leaves it
    // standing.
    if (hItem && m_hPlaceholderItem && hItem != m_hPlaceholderItem) {
        HTREEITEM hPlaceholder = m_hPlaceholderItem;
        ZuCNavigatorItem* placeholder = ItemOf(hPlaceholder);
        // Cleared before the deletion, so nothing called from there takes the old handle for a
        // live placeholder.
        m_hPlaceholderItem = nullptr;
        // A menu shown for the placeholder routes nothing once it is gone.
        if (m_pCurrentMenuItem && m_pCurrentMenuItem == placeholder)
            m_pCurrentMenuItem = nullptr;
        // The placeholder's object goes with its entry; it must not remove the
        // entry a second time.
        SetItemData(hPlaceholder, 0);
        // With the data at 0, OnDeleteItem finds no object to notify for this entry.
        DeleteItem(hPlaceholder);
        delete placeholder;
    }
    return hItem;
}

// Removes the entry, not the item object: the deletion notice reaches OnDeleteItem, which lets the
// item forget its entry. The pointers for the menu and the placeholder are cleared first, and a
// tree left empty gets a new placeholder.
BOOL ZuCComponentTab::DeleteEntry(HTREEITEM hItem) {
    if (!hItem)
        return FALSE;
    if (m_pCurrentMenuItem && ItemOf(hItem) == m_pCurrentMenuItem)
        m_pCurrentMenuItem = nullptr;
    if (hItem == m_hPlaceholderItem)
        m_hPlaceholderItem = nullptr;
    const BOOL bDeleted = DeleteItem(hItem);
    if (IsEmpty() && m_bPlaceholderAllowed)
        AddPlaceholder();
    return bDeleted;
}

// An object that did not get into the tree is deleted here; otherwise InsertEntry or OnDestroy
// deletes it later.
void ZuCComponentTab::AddPlaceholder() {
    auto* placeholder = new ZuCNoDocumentNavigatorItem;
    if (!placeholder->AddToTree())
        delete placeholder;
}

// ---------------------------------------------------------------- control bars

BOOL ZuCComponentTab::CreateBars() {
    // Creates only the bars that have no window yet, so it can be called again. TRUE means that
    // the host's frame was found, not that both bars exist.
    SECMDIFrameWnd* frame = HostMainFrame();
    if (!frame)
        return FALSE;
    if (!IsWindow(m_MotionControlBar.GetSafeHwnd()) &&
        m_MotionControlBar.CreateWithSavedPosition(frame, kZuMotionPlayerBarId))
        frame->RecalcLayout();
    if (!IsWindow(m_MotionDiagnosticControlBar.GetSafeHwnd()) &&
        m_MotionDiagnosticControlBar.CreateWithSavedPosition(frame, kZuMotionDiagnosticBarId))
        frame->RecalcLayout();
    return TRUE;
}

// Tries to create a missing bar first. The result is never null, but the bar may still have no
// window, for instance without a host frame.
ZuCMotionControlBar* ZuCComponentTab::GetMotionControlBar() {
    if (!IsWindow(m_MotionControlBar.GetSafeHwnd()))
        CreateBars();
    return &m_MotionControlBar;
}

ZuCMotionDiagnosticControlBar* ZuCComponentTab::GetMotionDiagnosticControlBar() {
    if (!IsWindow(m_MotionDiagnosticControlBar.GetSafeHwnd()))
        CreateBars();
    return &m_MotionDiagnosticControlBar;
}

// ---------------------------------------------------------------- window

BOOL ZuCComponentTab::Create(LPCTSTR, LPCTSTR, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd,
                             UINT nID) {
    // Resources must come from this module, not from the host program; the state is restored when
    // the function returns.
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    dwStyle |= TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS;
    if (!CTreeCtrl::Create(dwStyle, rect, pParentWnd, nID))
        return FALSE;
    // The result is ignored on purpose: the tree works without the bars, and their getters try
    // again.
    CreateBars();
    return TRUE;
}

LRESULT ZuCComponentTab::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // The items load their texts and menus from the component's resources.
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    return CTreeCtrl::WindowProc(message, wParam, lParam);
}

LRESULT ZuCComponentTab::OnCreate(WPARAM, LPARAM) {
    m_ImageList.Create(16, 16, ILC_MASK | ILC_COLOR, 0, 5);
    CBitmap bitmap;
    if (bitmap.LoadBitmap(kZuNavigatorBitmapId))
        m_ImageList.Add(&bitmap, RGB(255, 0, 255));
    // Overlays 1 to 4 use the images kZuImageCount to kZuImageCount + 3, so the bitmap must hold
    // the four overlay pictures right after the ordinary ones.
    for (int overlay = 1; overlay <= 4; ++overlay)
        m_ImageList.SetOverlayImage(kZuImageCount - 1 + overlay, overlay);
    SetImageList(&m_ImageList, TVSIL_NORMAL);
    if (m_ToolTip.Create(this)) {
        m_ToolTip.Activate(TRUE);
        m_ToolTip.AddTool(this, _T("Tremblor Navigator Tool Tip"));
    }
    // Set before the placeholder is added: AddToTree is given no tree, and GetTab already answers
    // while it runs.
    g_pTab = this;
    if (IsEmpty() && m_bPlaceholderAllowed)
        AddPlaceholder();
    return 0;
}

void ZuCComponentTab::OnDestroy() {
    // Switched off first, so that entries deleted during the shutdown do not bring in a new
    // placeholder.
    m_bPlaceholderAllowed = FALSE;
    m_pCurrentMenuItem = nullptr;
    if (m_hPlaceholderItem) {
        ZuCNavigatorItem* placeholder = ItemOf(m_hPlaceholderItem);
        // The entry lets go of the object before it is deleted, because the tree reports its
        // remaining entries later and OnDeleteItem would otherwise call a dead object.
        if (IsItem(m_hPlaceholderItem))
            SetItemData(m_hPlaceholderItem, 0);
        m_hPlaceholderItem = nullptr;
        delete placeholder;
    }
    m_pCurrentMenuItem = nullptr;
    CTreeCtrl::OnDestroy();
    if (IsWindow(m_ToolTip.GetSafeHwnd()))
        m_ToolTip.DestroyWindow();
    if (IsWindow(m_MotionControlBar.GetSafeHwnd()))
        m_MotionControlBar.DestroyWindow();
    if (IsWindow(m_MotionDiagnosticControlBar.GetSafeHwnd()))
        m_MotionDiagnosticControlBar.DestroyWindow();
    if (g_pTab == this)
        g_pTab = nullptr;
}

LRESULT ZuCComponentTab::OnSetFocus(WPARAM wParam, LPARAM lParam) {
    // The tree's own focus handling first (its selection, its parent's
    // notification), then the component takes the host's menu bar.
    const LRESULT result = CTreeCtrl::DefWindowProc(WM_SETFOCUS, wParam, lParam);
    if (auto* app = dynamic_cast<ZuCAbstractComponentApp*>(AfxGetApp()))
        app->Activate();
    return result;
}

// Uses the cursor's present position, not that of a message. Only a hit on the entry itself
// counts; the empty space beside it gives null.
HTREEITEM ZuCComponentTab::ItemAtCursor() const {
    POINT cursor{0, 0};
    GetCursorPos(&cursor);
    CRect at(cursor.x, cursor.y, cursor.x, cursor.y);
    ScreenToClient(at);
    UINT flags = 0;
    HTREEITEM hItem = HitTest(POINT{at.left, at.top}, &flags);
    return (flags & TVHT_ONITEM) ? hItem : nullptr;
}

// The default handling is not called, so a double click does not also expand or collapse the
// entry.
LRESULT ZuCComponentTab::OnLButtonDblClk(WPARAM, LPARAM) {
    if (ZuCNavigatorItem* item = ItemOf(ItemAtCursor()))
        item->OnDoubleClick();
    return 0;
}

LRESULT ZuCComponentTab::OnContextMenu(WPARAM wParam, LPARAM lParam) {
    // A position of (-1, -1) means the menu was asked for from the keyboard. The flag lasts until
    // OnMenuRequest, which then takes the selected entry instead of the one under the cursor.
    if (static_cast<short>(LOWORD(lParam)) == -1 && static_cast<short>(HIWORD(lParam)) == -1)
        m_bKeyboardMenu = TRUE;
    // The host follows with its menu request.
    return CTreeCtrl::DefWindowProc(WM_CONTEXTMENU, wParam, lParam);
}

// Puts the item's commands into the menu the host passes in lParam. A request by mouse also
// selects the entry under the cursor. The old menu item is dropped first, so a request that hits
// nothing leaves no target for commands.
LRESULT ZuCComponentTab::OnMenuRequest(WPARAM, LPARAM lParam) {
    m_pCurrentMenuItem = nullptr;
    HTREEITEM hItem = nullptr;
    if (m_bKeyboardMenu) {
        hItem = GetSelectedItem();
        m_bKeyboardMenu = FALSE;
    } else {
        hItem = ItemAtCursor();
        if (hItem)
            SelectItem(hItem);
    }
    if (!hItem)
        return 0;
    // Entries of other item classes give null here and leave the host's menu as it is.
    m_pCurrentMenuItem = dynamic_cast<ZuCVistrelNavigatorItem*>(ItemOf(hItem));
    auto* pHostMenu = reinterpret_cast<CMenu*>(lParam);
    if (!m_pCurrentMenuItem || !pHostMenu || !pHostMenu->GetSafeHmenu())
        return 0;
    // Divides the item's commands from the host's own. If the item adds nothing, the separator is
    // still at position 0 and is taken out again.
    pHostMenu->InsertMenu(0, MF_BYPOSITION | MF_SEPARATOR);
    ZuCMenu menu;
    // The menu handle is only lent to the local object. It goes back to pHostMenu at the end, so
    // the host owns it again and the local object has nothing left to destroy.
    menu.Attach(pHostMenu->Detach());
    if (!m_pCurrentMenuItem->BuildContextMenu(&menu, -1, -1))
        menu.DeleteMenu(0, MF_BYPOSITION);
    menu.UpdateCmdUIs(this, FALSE);
    pHostMenu->Attach(menu.Detach());
    return 0;
}

// Called by the tree for each entry that goes, whatever removed it. The item only forgets its
// handle and is not deleted here.
void ZuCComponentTab::OnDeleteItem(NMHDR* pHeader, LRESULT* pResult) {
    auto* info = reinterpret_cast<NMTREEVIEW*>(pHeader);
    if (auto* item = reinterpret_cast<ZuCNavigatorItem*>(info->itemOld.lParam))
        item->ForgetTreeItem();
    if (pResult)
        *pResult = 0;
}

// ---------------------------------------------------------------- commands

BOOL ZuCComponentTab::OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo) {
    // The item of the last context menu is asked first, then the usual route. It stays the target
    // after the menu has closed, which is why the code that removes entries clears the pointer.
    if (m_pCurrentMenuItem)
        if (ZuCContextMenuItem* target = m_pCurrentMenuItem->GetContextMenuItem())
            if (target->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo))
                return TRUE;
    return CTreeCtrl::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

BOOL ZuCComponentTab::OnCommand(WPARAM wParam, LPARAM lParam) {
    // An lParam of 0 marks a menu or accelerator command, which may belong to the current item;
    // notices from child controls go to the base class.
    if (lParam == 0 && OnCmdMsg(LOWORD(wParam), HIWORD(wParam), nullptr, nullptr))
        return TRUE;
    return CTreeCtrl::OnCommand(wParam, lParam);
}

BOOL ZuCComponentTab::PreTranslateMessage(MSG* pMsg) {
    if (pMsg && HasCursorPosition(pMsg->message) && IsWindow(m_ToolTip.GetSafeHwnd())) {
        // The cast to short keeps the sign: coordinates can be negative when the mouse is left of
        // or above the window.
        const POINT at{static_cast<short>(LOWORD(pMsg->lParam)),
                       static_cast<short>(HIWORD(pMsg->lParam))};
        UINT flags = 0;
        HTREEITEM hItem = HitTest(at, &flags);
        ZuCNavigatorItem* item = (flags & TVHT_ONITEM) ? ItemOf(hItem) : nullptr;
        if (item && !item->GetToolTipText().IsEmpty()) {
            // The whole tree is one tool, so its text is changed to that of the entry under the
            // mouse before the message is relayed. Without an entry or a text the tip is hidden.
            m_ToolTip.UpdateTipText(item->GetToolTipText(), this);
            m_ToolTip.SendMessage(TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(pMsg));
        } else {
            m_ToolTip.SendMessage(TTM_POP, 0, 0);
        }
    }
    return CTreeCtrl::PreTranslateMessage(pMsg);
}
