/*
 * Keeps the items of tree controls in a process-wide map from window handle to Tree, where an item
 * is a Node found by its handle. Parent and child links are handles too, and top-level items have
 * a null parent and stand in the roots list. The entry is made at WM_CREATE and dropped after
 * WM_DESTROY has been handled. Deleting and selecting report through Notify, whose handlers may
 * call back into the control, so code that goes on after a notification looks its data up again.
 * Rows lists the displayed items from top to bottom, and GetItemRect and HitTest convert between
 * that order and pixels.
 */
#include "treectrl.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>

IMPLEMENT_DYNAMIC(CTreeCtrl, CWnd)

namespace {

struct Node {
    HTREEITEM parent = nullptr; // null for a top-level item
    std::vector<HTREEITEM> children;
    std::string text;
    int image = 0;
    int selectedImage = 0;
    // Never holds TVIS_SELECTED: the selection is kept in Tree::selected, and GetItemState adds
    // the bit when asked.
    UINT state = 0;
    LPARAM data = 0;
};

struct Tree {
    // A std::map leaves the addresses of other nodes alone when one is added or erased, so a Node
    // pointer stays good until its own item goes.
    std::map<HTREEITEM, Node> nodes;
    std::vector<HTREEITEM> roots;
    HTREEITEM selected = nullptr;
};

// The items of every tree window, by handle (one registry per process).
std::map<HWND, Tree>& Trees() {
    static std::map<HWND, Tree> trees;
    return trees;
}

// Shared by all tree controls, so a handle from one control names nothing in another. It is raised
// by 4 before use, making the first handle 0x14.
std::uintptr_t g_nextItem = 0x10;

Tree* TreeOf(HWND hWnd) {
    auto it = Trees().find(hWnd);
    return it == Trees().end() ? nullptr : &it->second;
}

Node* NodeOf(HWND hWnd, HTREEITEM hItem) {
    Tree* tree = TreeOf(hWnd);
    if (!tree)
        return nullptr;
    auto it = tree->nodes.find(hItem);
    return it == tree->nodes.end() ? nullptr : &it->second;
}

// A null parent selects the top-level list. The result is null when the parent is not an item of
// this tree, which makes InsertItem refuse it.
std::vector<HTREEITEM>* SiblingsOf(Tree& tree, HTREEITEM parent) {
    if (!parent)
        return &tree.roots;
    auto it = tree.nodes.find(parent);
    return it == tree.nodes.end() ? nullptr : &it->second.children;
}

// Describes an item for notifications and GetItem. The state lacks TVIS_SELECTED and pszText stays
// null, so a caller that needs either fills it in.
TVITEM ItemOf(HTREEITEM hItem, const Node& node) {
    TVITEM item{};
    item.mask = TVIF_HANDLE | TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_STATE | TVIF_PARAM;
    item.hItem = hItem;
    item.state = node.state;
    item.stateMask = 0xFFFFu;
    item.iImage = node.image;
    item.iSelectedImage = node.selectedImage;
    item.cChildren = node.children.empty() ? 0 : 1;
    item.lParam = node.data;
    return item;
}

} // namespace

CTreeCtrl::~CTreeCtrl() {
    // The items go, with their notifications, while the object still is one.
    if (IsWindow(m_hWnd) && CWnd::FromHandlePermanent(m_hWnd) == this)
        DestroyWindow();
    Trees().erase(m_hWnd);
}

BOOL CTreeCtrl::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    if (!CreateEx(0, _T("SysTreeView32"), _T(""), dwStyle | WS_CHILD, rect, pParentWnd, nID))
        return FALSE;
    // Does nothing if WM_CREATE already made the entry, so items inserted by then are kept.
    Trees().try_emplace(m_hWnd);
    return TRUE;
}

LRESULT CTreeCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // The items are there for the owner's WM_CREATE handling already.
    if (message == WM_CREATE)
        Trees().try_emplace(m_hWnd);
    if (message != WM_DESTROY)
        return CWnd::WindowProc(message, wParam, lParam);
    // Copied so that the erase below still names this window's entry should m_hWnd change during
    // the handling.
    const HWND hWnd = m_hWnd;
    const LRESULT result = CWnd::WindowProc(message, wParam, lParam);
    // The control's own handling comes last: its items go after the owner
    // heard of the end.
    DeleteAllItems();
    Trees().erase(hWnd);
    return result;
}

LRESULT CTreeCtrl::Notify(NMHDR* pHeader) {
    pHeader->hwndFrom = m_hWnd;
    pHeader->idFrom = static_cast<UINT_PTR>(GetDlgCtrlID());
    // Walks from the most derived class's message map towards the base, so a derived handler wins.
    // A null handler ends each table, and the first match returns without telling the parent.
    for (const AFX_MSGMAP* map = GetMessageMap(); map;
         map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr)
        for (const KorvantMsgMapEntry* e = map->lpEntries; e->handler; ++e)
            if (e->message == WM_REFLECT_BASE + WM_NOTIFY && e->code == pHeader->code) {
                BOOL handled = TRUE;
                return e->handler(this, 0, reinterpret_cast<LPARAM>(pHeader), handled);
            }
    const HWND parent = ::GetParent(m_hWnd);
    return parent ? ::SendMessage(parent, WM_NOTIFY, pHeader->idFrom,
                                  reinterpret_cast<LPARAM>(pHeader))
                  : 0;
}

HTREEITEM CTreeCtrl::InsertItem(UINT nMask, LPCTSTR lpszItem, int nImage, int nSelectedImage,
                                UINT nState, UINT nStateMask, LPARAM lParam, HTREEITEM hParent,
                                HTREEITEM hInsertAfter) {
    Tree* tree = TreeOf(m_hWnd);
    if (!tree)
        return nullptr;
    // TVI_ROOT and null both mean top level, which is stored as a null parent.
    HTREEITEM parent = hParent == TVI_ROOT ? nullptr : hParent;
    std::vector<HTREEITEM>* siblings = SiblingsOf(*tree, parent);
    if (!siblings)
        return nullptr;
    auto at = siblings->end();
    if (hInsertAfter == TVI_FIRST) {
        at = siblings->begin();
    } else if (hInsertAfter != TVI_LAST && hInsertAfter != TVI_ROOT && hInsertAfter) {
        // With siblings A, B, C and hInsertAfter B, the search stops at index 1 and the step past
        // it puts the new item before C. A handle that is not a child of this parent is refused
        // before anything has changed.
        at = std::find(siblings->begin(), siblings->end(), hInsertAfter);
        if (at == siblings->end())
            return nullptr;
        ++at;
    }
    // Arguments whose mask bit is missing are ignored and the field keeps its default.
    Node node;
    node.parent = parent;
    if ((nMask & TVIF_TEXT) && lpszItem)
        node.text = CStringA(lpszItem).GetString();
    if (nMask & TVIF_IMAGE)
        node.image = nImage;
    if (nMask & TVIF_SELECTEDIMAGE)
        node.selectedImage = nSelectedImage;
    // Only masked bits count, and selection is dropped: state 0x32 with mask 0x22 gives 0x22,
    // stored as 0x20.
    if (nMask & TVIF_STATE)
        node.state = nState & nStateMask & ~TVIS_SELECTED;
    if (nMask & TVIF_PARAM)
        node.data = lParam;
    g_nextItem += 4;
    const auto hItem = reinterpret_cast<HTREEITEM>(g_nextItem);
    // The handle must go both into the sibling list, which sets the order, and into the node map,
    // which holds the data.
    siblings->insert(at, hItem);
    tree->nodes.emplace(hItem, std::move(node));
    return hItem;
}

HTREEITEM CTreeCtrl::InsertItem(LPCTSTR lpszItem, int nImage, int nSelectedImage, HTREEITEM hParent,
                                HTREEITEM hInsertAfter) {
    return InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE, lpszItem, nImage, nSelectedImage,
                      0, 0, 0, hParent, hInsertAfter);
}

HTREEITEM CTreeCtrl::InsertItem(LPCTSTR lpszItem, HTREEITEM hParent, HTREEITEM hInsertAfter) {
    return InsertItem(TVIF_TEXT, lpszItem, 0, 0, 0, 0, 0, hParent, hInsertAfter);
}

// Deletes the item after its descendants: for A with children B and C, the notifications come for
// B, C, then A.
void CTreeCtrl::DeleteTree(HTREEITEM hItem) {
    Node* node = NodeOf(m_hWnd, hItem);
    if (!node)
        return;
    // A copy, because each recursive call removes its item from the list being walked.
    const std::vector<HTREEITEM> children = node->children;
    for (HTREEITEM child : children)
        DeleteTree(child);
    // Handlers called for the children may have deleted this item or the whole tree, so the
    // earlier pointer can't be relied on.
    Tree* tree = TreeOf(m_hWnd);
    node = NodeOf(m_hWnd, hItem);
    if (!tree || !node)
        return;
    NMTREEVIEW nm{};
    nm.hdr.code = TVN_DELETEITEM;
    // Taken before the erase, since the node is gone when the handler reads the item data from
    // itemOld.
    nm.itemOld = ItemOf(hItem, *node);
    // The item leaves the tree before its owner hears of it, so a handler
    // that frees the item data finds no item left pointing at it.
    if (std::vector<HTREEITEM>* siblings = SiblingsOf(*tree, node->parent))
        siblings->erase(std::remove(siblings->begin(), siblings->end(), hItem), siblings->end());
    tree->nodes.erase(hItem);
    // The selection is cleared without a TVN_SELCHANGED.
    if (tree->selected == hItem)
        tree->selected = nullptr;
    Notify(&nm.hdr);
}

BOOL CTreeCtrl::DeleteItem(HTREEITEM hItem) {
    if (hItem == TVI_ROOT)
        return DeleteAllItems();
    if (!IsItem(hItem))
        return FALSE;
    DeleteTree(hItem);
    return TRUE;
}

BOOL CTreeCtrl::DeleteAllItems() {
    Tree* tree = TreeOf(m_hWnd);
    if (!tree)
        return FALSE;
    // The tree is looked up on each pass because a handler may have removed it. Starting from the
    // current front also catches top-level items that a handler adds meanwhile.
    while ((tree = TreeOf(m_hWnd)) && !tree->roots.empty())
        DeleteTree(tree->roots.front());
    return TRUE;
}

CString CTreeCtrl::GetItemText(HTREEITEM hItem) const {
    const Node* node = NodeOf(m_hWnd, hItem);
    return node ? CString(node->text.c_str()) : CString();
}

BOOL CTreeCtrl::SetItemText(HTREEITEM hItem, LPCTSTR lpszItem) {
    Node* node = NodeOf(m_hWnd, hItem);
    if (!node)
        return FALSE;
    node->text = lpszItem ? CStringA(lpszItem).GetString() : "";
    return TRUE;
}

// Zero can mean an unknown item or stored data of zero; IsItem tells them apart.
DWORD_PTR CTreeCtrl::GetItemData(HTREEITEM hItem) const {
    const Node* node = NodeOf(m_hWnd, hItem);
    return node ? static_cast<DWORD_PTR>(node->data) : 0;
}

BOOL CTreeCtrl::SetItemData(HTREEITEM hItem, DWORD_PTR dwData) {
    Node* node = NodeOf(m_hWnd, hItem);
    if (!node)
        return FALSE;
    node->data = static_cast<LPARAM>(dwData);
    return TRUE;
}

BOOL CTreeCtrl::GetItemImage(HTREEITEM hItem, int& nImage, int& nSelectedImage) const {
    const Node* node = NodeOf(m_hWnd, hItem);
    if (!node)
        return FALSE;
    nImage = node->image;
    nSelectedImage = node->selectedImage;
    return TRUE;
}

BOOL CTreeCtrl::SetItemImage(HTREEITEM hItem, int nImage, int nSelectedImage) {
    Node* node = NodeOf(m_hWnd, hItem);
    if (!node)
        return FALSE;
    node->image = nImage;
    node->selectedImage = nSelectedImage;
    return TRUE;
}

UINT CTreeCtrl::GetItemState(HTREEITEM hItem, UINT nStateMask) const {
    const Node* node = NodeOf(m_hWnd, hItem);
    if (!node)
        return 0;
    UINT state = node->state;
    // A node was found, so its tree exists and needs no null check.
    if (TreeOf(m_hWnd)->selected == hItem)
        state |= TVIS_SELECTED;
    return state & nStateMask;
}

BOOL CTreeCtrl::SetItemState(HTREEITEM hItem, UINT nState, UINT nStateMask) {
    Node* node = NodeOf(m_hWnd, hItem);
    if (!node)
        return FALSE;
    // Moves the selection silently, whereas SelectItem also expands the ancestors and sends
    // TVN_SELCHANGED. Clearing the bit on an item that isn't selected leaves the selection alone.
    if (nStateMask & TVIS_SELECTED) {
        Tree* tree = TreeOf(m_hWnd);
        if (nState & TVIS_SELECTED)
            tree->selected = hItem;
        else if (tree->selected == hItem)
            tree->selected = nullptr;
    }
    const UINT mask = nStateMask & ~TVIS_SELECTED;
    // Bits outside the mask survive: state 0x120 with nState 0x10 and mask 0x30 becomes 0x110.
    node->state = (node->state & ~mask) | (nState & mask);
    return TRUE;
}

BOOL CTreeCtrl::GetItem(TVITEM* pItem) const {
    const Node* node = pItem ? NodeOf(m_hWnd, pItem->hItem) : nullptr;
    if (!node)
        return FALSE;
    // The caller's request shares the structure with the answer, so these four fields are saved
    // before it is overwritten and put back afterwards.
    const UINT mask = pItem->mask;
    const UINT stateMask = pItem->stateMask;
    LPTSTR text = pItem->pszText;
    const int room = pItem->cchTextMax;
    *pItem = ItemOf(pItem->hItem, *node);
    pItem->mask = mask;
    pItem->state = GetItemState(pItem->hItem, stateMask);
    pItem->stateMask = stateMask;
    pItem->pszText = text;
    pItem->cchTextMax = room;
    if ((mask & TVIF_TEXT) && text && room > 0) {
        const CString value(node->text.c_str());
        // One place is kept for the terminator: with room for 5, "Folder" is cut to "Fold" and the
        // zero goes to index 4.
        const int n = std::min(room - 1, value.GetLength());
        std::copy(value.GetString(), value.GetString() + n, text);
        text[n] = 0;
    }
    return TRUE;
}

HTREEITEM CTreeCtrl::GetRootItem() const {
    const Tree* tree = TreeOf(m_hWnd);
    return tree && !tree->roots.empty() ? tree->roots.front() : nullptr;
}

HTREEITEM CTreeCtrl::GetChildItem(HTREEITEM hItem) const {
    if (hItem == TVI_ROOT || !hItem)
        return GetRootItem();
    const Node* node = NodeOf(m_hWnd, hItem);
    return node && !node->children.empty() ? node->children.front() : nullptr;
}

HTREEITEM CTreeCtrl::GetNextSiblingItem(HTREEITEM hItem) const {
    Tree* tree = TreeOf(m_hWnd);
    const Node* node = NodeOf(m_hWnd, hItem);
    if (!node)
        return nullptr;
    // Used without a null check, which relies on a parent staying in the tree as long as its
    // children do. EnsureVisible and IsVisible rely on the same when they climb.
    const std::vector<HTREEITEM>& siblings = *SiblingsOf(*tree, node->parent);
    auto it = std::find(siblings.begin(), siblings.end(), hItem);
    return it != siblings.end() && it + 1 != siblings.end() ? *(it + 1) : nullptr;
}

HTREEITEM CTreeCtrl::GetPrevSiblingItem(HTREEITEM hItem) const {
    Tree* tree = TreeOf(m_hWnd);
    const Node* node = NodeOf(m_hWnd, hItem);
    if (!node)
        return nullptr;
    const std::vector<HTREEITEM>& siblings = *SiblingsOf(*tree, node->parent);
    auto it = std::find(siblings.begin(), siblings.end(), hItem);
    return it != siblings.end() && it != siblings.begin() ? *(it - 1) : nullptr;
}

HTREEITEM CTreeCtrl::GetParentItem(HTREEITEM hItem) const {
    const Node* node = NodeOf(m_hWnd, hItem);
    return node ? node->parent : nullptr;
}

HTREEITEM CTreeCtrl::GetNextItem(HTREEITEM hItem, UINT nCode) const {
    switch (nCode) {
    case TVGN_ROOT:
        return GetRootItem();
    case TVGN_NEXT:
        return GetNextSiblingItem(hItem);
    case TVGN_PREVIOUS:
        return GetPrevSiblingItem(hItem);
    case TVGN_PARENT:
        return GetParentItem(hItem);
    case TVGN_CHILD:
        return GetChildItem(hItem);
    case TVGN_CARET:
        return GetSelectedItem();
    default:
        return nullptr;
    }
}

BOOL CTreeCtrl::ItemHasChildren(HTREEITEM hItem) const {
    const Node* node = NodeOf(m_hWnd, hItem);
    return node && !node->children.empty();
}

// Counts items at every level, including those hidden under collapsed parents.
UINT CTreeCtrl::GetCount() const {
    const Tree* tree = TreeOf(m_hWnd);
    return tree ? static_cast<UINT>(tree->nodes.size()) : 0;
}

BOOL CTreeCtrl::IsItem(HTREEITEM hItem) const {
    return NodeOf(m_hWnd, hItem) != nullptr;
}

HTREEITEM CTreeCtrl::GetSelectedItem() const {
    const Tree* tree = TreeOf(m_hWnd);
    return tree ? tree->selected : nullptr;
}

BOOL CTreeCtrl::SelectItem(HTREEITEM hItem) {
    Tree* tree = TreeOf(m_hWnd);
    if (!tree || (hItem && !IsItem(hItem)))
        return FALSE;
    // Selecting the current item again succeeds without a notification.
    if (tree->selected == hItem)
        return TRUE;
    NMTREEVIEW nm{};
    nm.hdr.code = TVN_SELCHANGED;
    nm.action = TVC_UNKNOWN;
    // With no previous selection the lookup finds nothing and itemOld stays zeroed.
    if (const Node* old = NodeOf(m_hWnd, tree->selected))
        nm.itemOld = ItemOf(tree->selected, *old);
    tree->selected = hItem;
    if (hItem) {
        EnsureVisible(hItem);
        nm.itemNew = ItemOf(hItem, *NodeOf(m_hWnd, hItem));
        nm.itemNew.state |= TVIS_SELECTED;
    }
    // Sent last, so a handler that asks for the selection gets the new item, and the tree pointer
    // is not used after the handler has run.
    Notify(&nm.hdr);
    return TRUE;
}

// Changes only the flag, even on an item without children, and sends no notification. The code
// must match one action exactly; combined with other bits it is refused.
BOOL CTreeCtrl::Expand(HTREEITEM hItem, UINT nCode) {
    Node* node = NodeOf(m_hWnd, hItem);
    if (!node)
        return FALSE;
    if (nCode == TVE_EXPAND)
        node->state |= TVIS_EXPANDED;
    else if (nCode == TVE_COLLAPSE)
        node->state &= ~TVIS_EXPANDED;
    else if (nCode == TVE_TOGGLE)
        node->state ^= TVIS_EXPANDED;
    else
        return FALSE;
    return TRUE;
}

// The item's own expanded flag is left as it is; only those above it change.
BOOL CTreeCtrl::EnsureVisible(HTREEITEM hItem) {
    Node* node = NodeOf(m_hWnd, hItem);
    if (!node)
        return FALSE;
    for (HTREEITEM up = node->parent; up; up = NodeOf(m_hWnd, up)->parent)
        NodeOf(m_hWnd, up)->state |= TVIS_EXPANDED;
    return TRUE;
}

BOOL CTreeCtrl::IsVisible(HTREEITEM hItem) const {
    const Node* node = NodeOf(m_hWnd, hItem);
    if (!node)
        return FALSE;
    for (HTREEITEM up = node->parent; up; up = NodeOf(m_hWnd, up)->parent)
        if (!(NodeOf(m_hWnd, up)->state & TVIS_EXPANDED))
            return FALSE;
    return TRUE;
}

std::vector<HTREEITEM> CTreeCtrl::Rows() const {
    std::vector<HTREEITEM> rows;
    const Tree* tree = TreeOf(m_hWnd);
    if (!tree)
        return rows;
    // Children are pushed in reverse so the first is popped first. For roots A and B, with A
    // expanded over C and D, the stack goes from B, A to B, D, C, and the rows come out as A, C,
    // D, B.
    std::vector<HTREEITEM> stack(tree->roots.rbegin(), tree->roots.rend());
    while (!stack.empty()) {
        HTREEITEM item = stack.back();
        stack.pop_back();
        rows.push_back(item);
        const Node& node = tree->nodes.at(item);
        // A collapsed item hides its whole subtree, including descendants that are marked expanded
        // themselves.
        if (node.state & TVIS_EXPANDED)
            stack.insert(stack.end(), node.children.rbegin(), node.children.rend());
    }
    return rows;
}

BOOL CTreeCtrl::GetItemRect(HTREEITEM hItem, LPRECT lpRect, BOOL bTextOnly) const {
    const std::vector<HTREEITEM> rows = Rows();
    auto it = std::find(rows.begin(), rows.end(), hItem);
    // An item under a collapsed ancestor has no row and therefore no rectangle.
    if (it == rows.end() || !lpRect)
        return FALSE;
    const int row = static_cast<int>(it - rows.begin());
    int level = 0;
    for (HTREEITEM up = GetParentItem(hItem); up; up = GetParentItem(up))
        ++level;
    RECT client;
    GetClientRect(&client);
    const LONG top = row * kTreeRowHeight;
    if (!bTextOnly) {
        *lpRect = RECT{0, top, client.right, top + kTreeRowHeight};
        return TRUE;
    }
    // An item two levels down in row 3 with the text "abcd" gets left 2 * 19 + 16 = 54, right 54 +
    // 4 * 6 = 78, top 48 and bottom 64.
    const LONG left = level * kTreeIndent + kTreeImageWidth;
    const LONG width = static_cast<LONG>(NodeOf(m_hWnd, hItem)->text.size()) * kTreeCharWidth;
    *lpRect = RECT{left, top, left + width, top + kTreeRowHeight};
    return TRUE;
}

HTREEITEM CTreeCtrl::HitTest(POINT pt, UINT* pFlags) const {
    UINT flags = TVHT_NOWHERE;
    HTREEITEM hit = nullptr;
    const std::vector<HTREEITEM> rows = Rows();
    // Negative heights are sorted out first, because -5 / 16 is 0 in integer division and would
    // hit the first row.
    const int row = pt.y >= 0 ? pt.y / kTreeRowHeight : -1;
    if (row >= static_cast<int>(rows.size())) {
        flags = TVHT_NOWHERE | TVHT_BELOW;
    } else if (row >= 0 && pt.x >= 0) {
        RECT label;
        GetItemRect(rows[row], &label, TRUE);
        // For a label from 54 to 78 the icon starts at 38: x up to 37 is indent, 38 to 53 icon, 54
        // to 77 label, and from 78 on the right side. All four return the item; only the flags
        // differ.
        const LONG icon = label.left - kTreeImageWidth;
        hit = rows[row];
        if (pt.x < icon)
            flags = TVHT_ONITEMINDENT;
        else if (pt.x < label.left)
            flags = TVHT_ONITEMICON;
        else if (pt.x < label.right)
            flags = TVHT_ONITEMLABEL;
        else
            flags = TVHT_ONITEMRIGHT;
    }
    if (pFlags)
        *pFlags = flags;
    return hit;
}

// Types other than TVSIL_STATE use the normal slot. The control stores just the pointer and never
// deletes the list, so the caller keeps ownership of both the new list and the returned one.
CImageList* CTreeCtrl::SetImageList(CImageList* pImageList, int nImageListType) {
    CImageList*& slot = nImageListType == TVSIL_STATE ? m_pStateImageList : m_pImageList;
    CImageList* old = slot;
    slot = pImageList;
    return old;
}

CImageList* CTreeCtrl::GetImageList(int nImageListType) const {
    return nImageListType == TVSIL_STATE ? m_pStateImageList : m_pImageList;
}
