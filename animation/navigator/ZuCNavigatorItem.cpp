/*
 * Ties navigator items to their entries in the component tab's tree and builds their context
 * menus. An item keeps its entry's handle while the entry carries the item as its data, so
 * inserting, moving and deleting must keep both sides in step. AddToTree settles caption and
 * parent, inserts through the tab, then refreshes the state mark. Menu preparation and
 * double-clicks go through the item's context-menu target.
 */
#include "ZuCNavigatorItem.h"

#include "ZuCComponentTab.h"
#include "ZuCVistrelAbstractObject.h"

#include "PnKrnl.h"

#include <vector>

BOOL ZuLoadNavigatorMenu(CMenu& menu, UINT nID) {
    HMENU hMenu = KorvantLoadMenu(AfxFindResourceHandle(nID, KORVANT_RT_MENU), nID);
    if (!hMenu)
        return FALSE;
    // A handle already held goes first, so Attach does not overwrite and leak it; a failed load
    // returns earlier and leaves the caller's menu untouched.
    menu.DestroyMenu();
    return menu.Attach(hMenu);
}

// ---------------------------------------------------------------- ZuCNavigatorItem

ZuCNavigatorItem::~ZuCNavigatorItem() {
    // The entry must go with the item, or the tree would keep a pointer to a destroyed object.
    RemoveFromTree();
}

BOOL ZuCNavigatorItem::BuildContextMenu(ZuCMenu*, int, int) {
    return FALSE;
}

// Call it while the item has no entry, because a handle already stored is overwritten, not
// released. A failed insertion changes neither handle.
BOOL ZuCNavigatorItem::InsertToTree(LPCTSTR lpszText, int nImage, HTREEITEM hParent) {
    ZuCComponentTab* tab = ZuCComponentTab::GetTab();
    if (!tab)
        return FALSE;
    HTREEITEM hItem = tab->InsertEntry(lpszText, this, nImage, hParent);
    if (!hItem)
        return FALSE;
    m_hParentTreeItem = hParent;
    m_hTreeItem = hItem;
    return TRUE;
}

BOOL ZuCNavigatorItem::RemoveFromTree() {
    ZuCComponentTab* tab = ZuCComponentTab::GetTab();
    if (!tab || !m_hTreeItem)
        return FALSE;
    HTREEITEM hItem = m_hTreeItem;
    // Cleared before the deletion, so code run by the delete notification already sees the item as
    // out of the tree.
    m_hTreeItem = nullptr;
    if (!tab->IsItem(hItem))
        return FALSE;
    return tab->DeleteEntry(hItem);
}

// Inserts a new entry and repeats this for the children, so the handles of the whole branch
// change. Text comes from the old entry, which keeps a text set by SetItemText.
void ZuCNavigatorItem::MoveToParent(HTREEITEM hNewParent, BOOL bDeleteOld) {
    if (hNewParent == m_hParentTreeItem)
        return;
    ZuCComponentTab* tab = ZuCComponentTab::GetTab();
    if (tab && m_hTreeItem && tab->IsItem(m_hTreeItem)) {
        HTREEITEM hOld = m_hTreeItem;
        int nImage = 0, nSelected = 0;
        tab->GetItemImage(hOld, nImage, nSelected);
        const CString text = tab->GetItemText(hOld);
        // From here the old entry no longer leads to this item, which is about to get a new
        // handle.
        tab->SetItemData(hOld, 0);
        m_hTreeItem = tab->InsertEntry(text, this, nImage, hNewParent);
        std::vector<ZuCNavigatorItem*> children;
        for (HTREEITEM h = tab->GetChildItem(hOld); h; h = tab->GetNextSiblingItem(h))
            if (ZuCNavigatorItem* child = tab->ItemOf(h))
                children.push_back(child);
        // The children leave their old entries behind; deleting hOld removes those along with it.
        for (ZuCNavigatorItem* child : children)
            child->MoveToParent(m_hTreeItem, FALSE);
        if (bDeleteOld)
            tab->DeleteEntry(hOld);
    }
    m_hParentTreeItem = hNewParent;
}

void ZuCNavigatorItem::Select(BOOL bSelect) {
    ZuCComponentTab* tab = ZuCComponentTab::GetTab();
    if (!tab || !m_hTreeItem)
        return;
    if (bSelect) {
        // The mask limits the change to the selected bit, so an overlay mark stays.
        tab->SetItemState(m_hTreeItem, TVIS_SELECTED, TVIS_SELECTED);
        tab->EnsureVisible(m_hTreeItem);
    } else {
        tab->SetItemState(m_hTreeItem, 0, TVIS_SELECTED);
    }
}

// ---------------------------------------------------------------- ZuCVistrelNavigatorItem

ZuCVistrelNavigatorItem::ZuCVistrelNavigatorItem(ZuCVistrelAbstractObject* pOwner, int nCaptionId,
                                                 int nImage, HTREEITEM hParent)
    : m_pOwner(pOwner), m_nCaptionId(nCaptionId), m_nImage(nImage), m_hParent(hParent) {}

ZuCVistrelNavigatorItem::ZuCVistrelNavigatorItem(LPCTSTR lpszCaption,
                                                 ZuCVistrelAbstractObject* pOwner, int nImage)
    : m_pOwner(pOwner), m_nCaptionId(0), m_nImage(nImage), m_hParent(nullptr),
      m_strCaption(lpszCaption ? lpszCaption : _T("")) {}

ZuCVistrelNavigatorItem::~ZuCVistrelNavigatorItem() {
    // Reset before the entry goes, so a call arriving during removal finds no popup and no owner.
    // The base destructor's second RemoveFromTree then finds no handle and returns.
    m_nPopupIndex = -1;
    m_pOwner = nullptr;
    m_nCaptionId = 0;
    m_nImage = 0;
    m_hParent = nullptr;
    RemoveFromTree();
}

void ZuCVistrelNavigatorItem::OnDoubleClick() {
    if (ZuCContextMenuItem* target = GetContextMenuItem())
        target->ExecuteDefaultCommand();
}

HTREEITEM ZuCVistrelNavigatorItem::GetParentTreeItem() {
    ZuCVistrelAbstractObject* parent = m_pOwner ? m_pOwner->GetParent() : nullptr;
    ZuCVistrelNavigatorItem* item = parent ? parent->GetNavigatorItem() : nullptr;
    return item ? item->GetTreeItem() : nullptr;
}

BOOL ZuCVistrelNavigatorItem::AddToTree() {
    // Settled once and kept: the string resource, then the owner's name, then "Unnamed". An item
    // with caption id 0 starts at the owner's name.
    if (m_strCaption.IsEmpty()) {
        CString text;
        if (m_nCaptionId != 0)
            KorvantLoadString(text, static_cast<UINT>(m_nCaptionId));
        if (text.IsEmpty() && m_pOwner)
            text = m_pOwner->GetName();
        m_strCaption = text.IsEmpty() ? CString(_T("Unnamed")) : text;
    }
    HTREEITEM hParent = m_hParent ? m_hParent : GetParentTreeItem();
    BOOL bInserted = FALSE;
    ZuCComponentTab* tab = ZuCComponentTab::GetTab();
    // Without a parent handle nothing is inserted, so parents must be added before children; a
    // later call can still succeed.
    if (hParent && tab && !m_hTreeItem) {
        bInserted = InsertToTree(m_strCaption, m_nImage, hParent);
        if (bInserted)
            tab->EnsureVisible(m_hTreeItem);
    }
    UpdateItemState();
    return bInserted;
}

BOOL ZuCVistrelNavigatorItem::BuildContextMenu(ZuCMenu* pMenu, int x, int y) {
    if (m_nPopupIndex < 0 || !pMenu)
        return FALSE;
    CMenu resource;
    if (!ZuLoadNavigatorMenu(resource, kZuNavigatorMenuId))
        return FALSE;
    CMenu popup;
    if (!popup.Attach(resource.GetSubMenu(m_nPopupIndex)))
        return FALSE;
    const BOOL bInserted = pMenu->InsertMenuA(0, &popup);
    popup.Detach(); // the resource menu owns it
    // Runs after the popup is inserted, so the target can adjust its entries. FALSE makes
    // SetDefaultItem search by command id, not by position.
    if (ZuCContextMenuItem* target = GetContextMenuItem()) {
        target->PrepareMenu(pMenu, x, y);
        if (const int command = target->GetDefaultCommand())
            pMenu->SetDefaultItem(static_cast<UINT>(command), FALSE);
    }
    return bInserted;
}

void ZuCVistrelNavigatorItem::SetItemText(LPCTSTR lpszText) {
    ZuCComponentTab* tab = ZuCComponentTab::GetTab();
    if (tab && m_hTreeItem && tab->IsItem(m_hTreeItem))
        tab->SetItemText(m_hTreeItem, lpszText);
}

void ZuCVistrelNavigatorItem::SetOverlay(int nOverlay) {
    ZuCComponentTab* tab = ZuCComponentTab::GetTab();
    // The index moves into the overlay bits: 3 becomes 0x300, and 0 clears the mark.
    if (tab && m_hTreeItem && tab->IsItem(m_hTreeItem))
        tab->SetItemState(m_hTreeItem, INDEXTOOVERLAYMASK(nOverlay), TVIS_OVERLAYMASK);
}

// ---------------------------------------------------------------- ZuCContextMenuItem

IMPLEMENT_DYNAMIC(ZuCContextMenuItem, CCmdTarget)

BEGIN_MESSAGE_MAP(ZuCContextMenuItem, CCmdTarget)
END_MESSAGE_MAP()

void ZuCContextMenuItem::ExecuteDefaultCommand() {
    // Goes straight to this target without asking an update handler, so command handlers must
    // check their own preconditions.
    const int command = GetDefaultCommand();
    if (command != 0)
        OnCmdMsg(static_cast<UINT>(command), CN_COMMAND, nullptr, nullptr);
}

void ZuCContextMenuItem::PrepareMenu(ZuCMenu*, int, int) {}
