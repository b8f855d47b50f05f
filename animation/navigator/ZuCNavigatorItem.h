// The bases of the navigator tree's entries: every entry of the component's
// navigator tab carries, as its item data, a navigator item that inserts,
// refreshes and removes its own entry through the tab, and offers a context
// menu whose commands a context-menu target embedded in the item handles.
#pragma once

#include "mfc/afx.h"
#include "mfc/cmdui.h"
#include "mfc/treectrl.h"
#include "mfc/winapp.h"
#include "mfc/wnd.h"

class ZuCContextMenuItem;
class ZuCMenu;
class ZuCVistrelAbstractObject;

// The context menu resource: one popup per kind of entry.
constexpr UINT kZuNavigatorMenuId = 6202;
// Popups of the context menu resource.
enum ZuENavigatorPopup {
    kZuPopupView = 0,
    kZuPopupObservers = 1,
    kZuPopupObserver = 2,
    kZuPopupAtmospherics = 3,
    kZuPopupMovableBody = 4,
    kZuPopupStaticBody = 5,
    kZuPopupSubWindow = 6,
};
// Commands of the context menus.
constexpr UINT kZuCmdObserverList = 38722; // stands for the list of observers
constexpr UINT kZuCmdProperties = 38723;
constexpr UINT kZuCmdDelete = 38725;
constexpr UINT kZuCmdCreate = 38726;
constexpr UINT kZuCmdFlyToObject = 38727;
// Observer entries of a view's or sub-window's context menu: 1 to 100.
constexpr UINT kZuCmdFirstObserver = 1;
constexpr UINT kZuCmdLastObserver = 100;

// Loads a menu resource through the component's resource chain into the
// menu; FALSE when there is none.
BOOL ZuLoadNavigatorMenu(CMenu& menu, UINT nID);

// An entry of the navigator tree.
class ZuCNavigatorItem {
public:
    explicit ZuCNavigatorItem(HTREEITEM hParent = TVI_ROOT) : m_hParentTreeItem(hParent) {}
    virtual ~ZuCNavigatorItem();
    ZuCNavigatorItem(const ZuCNavigatorItem&) = delete;
    ZuCNavigatorItem& operator=(const ZuCNavigatorItem&) = delete;

    virtual void OnHook1(LPARAM, LPARAM) {}
    virtual void OnHook2(LPARAM) {}
    virtual void OnHook3(LPARAM) {}
    virtual void OnDoubleClick() { OnDefaultAction(); }
    virtual LRESULT OnHook5(LPARAM, LPARAM, LPARAM, LPARAM, LPARAM) { return 0; }
    virtual LRESULT OnHook6(LPARAM, LPARAM, LPARAM, LPARAM, LPARAM, LPARAM) { return -1; }
    virtual LRESULT OnHook7(LPARAM a, LPARAM b, LPARAM c, LPARAM d) { return OnHook8(a, b, c, d); }
    virtual LRESULT OnHook8(LPARAM, LPARAM, LPARAM, LPARAM) { return 0; }
    virtual void OnHook9() {}
    virtual void OnDefaultAction() {}
    virtual void OnHook11(LPARAM) {}
    virtual void OnHook12(LPARAM) {}
    virtual void OnHook13() {}
    virtual ZuCContextMenuItem* GetContextMenuItem() = 0;
    virtual BOOL BuildContextMenu(ZuCMenu* pMenu, int x, int y);
    virtual void OnHook16(LPARAM a, LPARAM b, LPARAM c) { OnHook17(a, b, c); }
    virtual void OnHook17(LPARAM, LPARAM, LPARAM) {}
    // Refreshes the entry's text and state mark.
    virtual void UpdateItemState() {}

    // Tree operations; each does nothing while the navigator tab does not exist.
    BOOL InsertToTree(LPCTSTR lpszText, int nImage, HTREEITEM hParent);
    BOOL RemoveFromTree();
    // Moves the entry (and its children's entries) below another parent.
    void MoveToParent(HTREEITEM hNewParent, BOOL bDeleteOld);
    void SetToolTipText(LPCTSTR lpszText) { m_strToolTipText = lpszText; }
    const CString& GetToolTipText() const { return m_strToolTipText; }
    void Select(BOOL bSelect);

    HTREEITEM GetTreeItem() const { return m_hTreeItem; }
    // The tab forgets a deleted entry for the item.
    void ForgetTreeItem() { m_hTreeItem = nullptr; }
    BOOL IsInTree() const { return m_hTreeItem != nullptr; }

protected:
    CString m_strToolTipText;
    HTREEITEM m_hTreeItem = nullptr;
    HTREEITEM m_hParentTreeItem;
};

// An entry bound to a scene object (or, without owner, to a view or window).
class ZuCVistrelNavigatorItem : public ZuCNavigatorItem {
public:
    ZuCVistrelNavigatorItem(ZuCVistrelAbstractObject* pOwner, int nCaptionId, int nImage,
                            HTREEITEM hParent);
    ZuCVistrelNavigatorItem(LPCTSTR lpszCaption, ZuCVistrelAbstractObject* pOwner, int nImage);
    ~ZuCVistrelNavigatorItem() override;

    void OnDoubleClick() override;
    BOOL BuildContextMenu(ZuCMenu* pMenu, int x, int y) override;
    virtual HTREEITEM GetParentTreeItem();
    // Inserts the entry below its parent when the parent is known; refreshes
    // it in any case. TRUE when an entry was inserted.
    virtual BOOL AddToTree();

    void SetPopupIndex(int nIndex) { m_nPopupIndex = nIndex; }
    int GetPopupIndex() const { return m_nPopupIndex; }
    ZuCVistrelAbstractObject* GetOwner() const { return m_pOwner; }
    const CString& GetCaption() const { return m_strCaption; }
    int GetImage() const { return m_nImage; }

    // The entry's text and overlay mark (0 none), when it has an entry.
    void SetItemText(LPCTSTR lpszText);
    void SetOverlay(int nOverlay);

protected:
    ZuCVistrelAbstractObject* m_pOwner;
    int m_nCaptionId;
    int m_nImage;
    HTREEITEM m_hParent;
    CString m_strCaption;
    int m_nPopupIndex = -1;
};

// The command target of an entry's context menu.
class ZuCContextMenuItem : public CCmdTarget {
    DECLARE_DYNAMIC(ZuCContextMenuItem)
public:
    // The command double-click runs and the menu shows as its default; 0 none.
    virtual int GetDefaultCommand() { return 0; }
    virtual void ExecuteDefaultCommand();
    // Fills entries of the menu at run time.
    virtual void PrepareMenu(ZuCMenu* pMenu, int x, int y);
    DECLARE_MESSAGE_MAP()
};
