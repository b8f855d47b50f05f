// The tree control of the class library, headless ("SysTreeView32").
//
// Items carry a text, item data, an image and a selected image, and a state
// (selected, expanded, bold, overlay image index in bits 8 to 11). Rows are
// laid out as the control would show them: every item whose ancestors are
// all expanded takes one row of kTreeRowHeight pixels, indented by
// kTreeIndent per level, with a 16-pixel image before a label of
// kTreeCharWidth pixels per character; HitTest and GetItemRect use that
// layout. Deleting an item (and every item when the window ends) sends
// TVN_DELETEITEM for it and each of its descendants, children first; a
// notification goes to the control's own ON_NOTIFY_REFLECT handler first
// and, when it has none, to the parent. Item handles are never reused, so a
// stale handle is refused. Left out: label editing, drag and drop, check
// boxes, scrolling, sorting, tool tips of the control.
#pragma once

#include "mfc/imagelist.h"
#include "mfc/wnd.h"

using HTREEITEM = struct KorvantTreeItem*;

#define TVI_ROOT (reinterpret_cast<HTREEITEM>(static_cast<ULONG_PTR>(-0x10000)))
#define TVI_FIRST (reinterpret_cast<HTREEITEM>(static_cast<ULONG_PTR>(-0x0FFFF)))
#define TVI_LAST (reinterpret_cast<HTREEITEM>(static_cast<ULONG_PTR>(-0x0FFFE)))

#define TVIF_TEXT 0x0001u
#define TVIF_IMAGE 0x0002u
#define TVIF_PARAM 0x0004u
#define TVIF_STATE 0x0008u
#define TVIF_HANDLE 0x0010u
#define TVIF_SELECTEDIMAGE 0x0020u

#define TVIS_SELECTED 0x0002u
#define TVIS_BOLD 0x0010u
#define TVIS_EXPANDED 0x0020u
#define TVIS_OVERLAYMASK 0x0F00u
#define INDEXTOOVERLAYMASK(i) (static_cast<UINT>(i) << 8)

#define TVS_HASBUTTONS 0x0001u
#define TVS_HASLINES 0x0002u
#define TVS_LINESATROOT 0x0004u
#define TVS_SHOWSELALWAYS 0x0020u
#define TVS_INFOTIP 0x0800u

#define TVE_COLLAPSE 0x0001u
#define TVE_EXPAND 0x0002u
#define TVE_TOGGLE 0x0003u

#define TVGN_ROOT 0x0000u
#define TVGN_NEXT 0x0001u
#define TVGN_PREVIOUS 0x0002u
#define TVGN_PARENT 0x0003u
#define TVGN_CHILD 0x0004u
#define TVGN_CARET 0x0009u

#define TVSIL_NORMAL 0
#define TVSIL_STATE 2

#define TVHT_NOWHERE 0x0001u
#define TVHT_ONITEMICON 0x0002u
#define TVHT_ONITEMLABEL 0x0004u
#define TVHT_ONITEMINDENT 0x0008u
#define TVHT_ONITEMRIGHT 0x0020u
#define TVHT_ONITEM (TVHT_ONITEMICON | TVHT_ONITEMLABEL)
#define TVHT_BELOW 0x0200u

#define TVN_FIRST (0u - 400u)
#define TVN_SELCHANGED (TVN_FIRST - 2)
#define TVN_DELETEITEM (TVN_FIRST - 9)
#define TVC_UNKNOWN 0x0000u
#define TVC_BYMOUSE 0x0001u

struct TVITEM {
    UINT mask;
    HTREEITEM hItem;
    UINT state;
    UINT stateMask;
    LPTSTR pszText;
    int cchTextMax;
    int iImage;
    int iSelectedImage;
    int cChildren;
    LPARAM lParam;
};
struct NMTREEVIEW {
    NMHDR hdr;
    UINT action;
    TVITEM itemOld;
    TVITEM itemNew;
    POINT ptDrag;
};
using LPNMTREEVIEW = NMTREEVIEW*;

// Reflected notifications: the control handles its own WM_NOTIFY.
#define WM_REFLECT_BASE 0xBC00
#define ON_NOTIFY_REFLECT(code, fn)                                                                \
    KorvantMsgMapEntry {                                                                           \
        WM_REFLECT_BASE + WM_NOTIFY, static_cast<UINT>(code), 0, 0,                                \
            KORVANT_MSG_HANDLER(LRESULT result = 0;                                                \
                                self->fn(reinterpret_cast<NMHDR*>(lParam), &result);               \
                                return result;)                                                    \
    }                                                                                              \
    ,

constexpr int kTreeRowHeight = 16;
constexpr int kTreeIndent = 19;
constexpr int kTreeImageWidth = 16;
constexpr int kTreeCharWidth = 6;

class CTreeCtrl : public CWnd {
    DECLARE_DYNAMIC(CTreeCtrl)
public:
    CTreeCtrl() : CWnd(NotCreated{}) {}
    ~CTreeCtrl() override;

    BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    HTREEITEM InsertItem(UINT nMask, LPCTSTR lpszItem, int nImage, int nSelectedImage, UINT nState,
                         UINT nStateMask, LPARAM lParam, HTREEITEM hParent, HTREEITEM hInsertAfter);
    HTREEITEM InsertItem(LPCTSTR lpszItem, int nImage, int nSelectedImage,
                         HTREEITEM hParent = TVI_ROOT, HTREEITEM hInsertAfter = TVI_LAST);
    HTREEITEM InsertItem(LPCTSTR lpszItem, HTREEITEM hParent = TVI_ROOT,
                         HTREEITEM hInsertAfter = TVI_LAST);
    BOOL DeleteItem(HTREEITEM hItem);
    BOOL DeleteAllItems();

    CString GetItemText(HTREEITEM hItem) const;
    BOOL SetItemText(HTREEITEM hItem, LPCTSTR lpszItem);
    DWORD_PTR GetItemData(HTREEITEM hItem) const;
    BOOL SetItemData(HTREEITEM hItem, DWORD_PTR dwData);
    BOOL GetItemImage(HTREEITEM hItem, int& nImage, int& nSelectedImage) const;
    BOOL SetItemImage(HTREEITEM hItem, int nImage, int nSelectedImage);
    UINT GetItemState(HTREEITEM hItem, UINT nStateMask) const;
    BOOL SetItemState(HTREEITEM hItem, UINT nState, UINT nStateMask);
    BOOL GetItem(TVITEM* pItem) const;

    HTREEITEM GetRootItem() const;
    HTREEITEM GetChildItem(HTREEITEM hItem) const;
    HTREEITEM GetNextSiblingItem(HTREEITEM hItem) const;
    HTREEITEM GetPrevSiblingItem(HTREEITEM hItem) const;
    HTREEITEM GetParentItem(HTREEITEM hItem) const;
    HTREEITEM GetNextItem(HTREEITEM hItem, UINT nCode) const;
    BOOL ItemHasChildren(HTREEITEM hItem) const;
    UINT GetCount() const;
    // Whether the handle names an item of this control.
    BOOL IsItem(HTREEITEM hItem) const;

    HTREEITEM GetSelectedItem() const;
    // Selects the item (null clears the selection) and sends TVN_SELCHANGED.
    BOOL SelectItem(HTREEITEM hItem);
    BOOL Expand(HTREEITEM hItem, UINT nCode);
    // Expands every ancestor so the item has a row.
    BOOL EnsureVisible(HTREEITEM hItem);
    BOOL IsVisible(HTREEITEM hItem) const;
    // The item's row (or its icon and label with bTextOnly), client coordinates.
    BOOL GetItemRect(HTREEITEM hItem, LPRECT lpRect, BOOL bTextOnly) const;
    HTREEITEM HitTest(POINT pt, UINT* pFlags = nullptr) const;

    CImageList* SetImageList(CImageList* pImageList, int nImageListType);
    CImageList* GetImageList(int nImageListType) const;

private:
    LRESULT Notify(NMHDR* pHeader);
    void DeleteTree(HTREEITEM hItem);
    std::vector<HTREEITEM> Rows() const;
    CImageList* m_pImageList = nullptr;
    CImageList* m_pStateImageList = nullptr;
};
