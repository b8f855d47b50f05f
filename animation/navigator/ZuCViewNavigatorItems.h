// Navigator entries of a document's window ("Views"), of its 3D views and of
// the sub-windows inside a view. Their context menus offer the window
// property dialog and the list of selectable observers, from which the user
// picks the camera of the view. The views share one module-wide window
// property dialog; every sub-window entry owns a dialog of its own.
#pragma once

#include "ZuCNavigatorItem.h"

class ZuCBaseView3D;
class ZuCObserver3D;
class ZuCObservers3D;
class ZuCOrbaneView;
class ZuCSubView3D;
class CFrameWnd;
class CWTwindowPropertyDlg;

class ZuCViewNavigatorItem;
class ZuCSubWindowNavigatorItem;

// The k-th (from 1) selectable observer of the collection, null when none.
ZuCObserver3D* ZuSelectableObserverAt(ZuCObservers3D* pObservers, int k);
// Puts the selectable observers' names in front of the observer placeholder
// entry (commands 1, 2, ...; the current camera's entry checked) and deletes
// the placeholder, or the placeholder and its separator when none is listed.
void ZuFillObserverEntries(ZuCMenu* pMenu, ZuCObservers3D* pObservers, ZuCObserver3D* pCurrent);

// The context-menu target of a view entry; its static operations keep the
// module-wide window property dialog of the views.
class ZuCViewContextMenuItem : public ZuCContextMenuItem {
public:
    explicit ZuCViewContextMenuItem(ZuCViewNavigatorItem* pItem = nullptr) : m_pItem(pItem) {}

    // Nothing when the view's kit window is not ready, without scene or
    // observers, or when the view is active already; otherwise the view's
    // mouse input becomes the active one, the dialog is reset (reopened for
    // the view when asked), the view becomes the active view, the frame's
    // splitter is redrawn and both views' entries are refreshed.
    static void ActivateView(ZuCOrbaneView* pView, BOOL bReopen);
    // The module-wide window property dialog exists as a window.
    static BOOL IsDialogOpen();
    // The module-wide dialog (null when none; it may have no window).
    static CWTwindowPropertyDlg* GetDialog();
    // The window the module-wide dialog edits while it is open, else null.
    static ZuCBaseView3D* GetDialogWindow();
    // Closes the dialog (unapplied changes dropped); reopens it for the view
    // when asked to.
    static void ResetDialog(ZuCBaseView3D* pView, BOOL bReopen);
    // Opens the window property dialog for the view unless it is open.
    static void OpenDialog(ZuCBaseView3D* pView);

    void PrepareMenu(ZuCMenu* pMenu, int x, int y) override;
    void OnProperties();
    void OnUpdateProperties(CCmdUI* pCmdUI);
    void OnObserver(UINT nID);
    void OnUpdateObserver(CCmdUI* pCmdUI);

private:
    ZuCOrbaneView* View() const;
    ZuCViewNavigatorItem* m_pItem;
    DECLARE_MESSAGE_MAP()
};

// A view's entry, below its document window's entry.
class ZuCViewNavigatorItem : public ZuCVistrelNavigatorItem {
public:
    explicit ZuCViewNavigatorItem(ZuCOrbaneView* pView);
    // Destroys the module-wide dialog.
    ~ZuCViewNavigatorItem() override;
    ZuCContextMenuItem* GetContextMenuItem() override { return &m_Target; }
    ZuCViewContextMenuItem* GetTarget() { return &m_Target; }
    HTREEITEM GetParentTreeItem() override;
    // Overlay 3 while the view is the active view; the text is its name.
    void UpdateItemState() override;
    ZuCOrbaneView* GetView() const { return m_pView; }

private:
    ZuCViewContextMenuItem m_Target{this};
    ZuCOrbaneView* m_pView;
};

// The document window's entry ("Views"), below which the views' entries go.
class ZuCWindowsNavigatorItem : public ZuCVistrelNavigatorItem {
public:
    explicit ZuCWindowsNavigatorItem(CFrameWnd* pFrame);
    ZuCContextMenuItem* GetContextMenuItem() override { return &m_Target; }
    CFrameWnd* GetFrame() const { return m_pFrame; }

private:
    ZuCContextMenuItem m_Target;
    CFrameWnd* m_pFrame;
};

// The context-menu target of a sub-window's entry.
class ZuCSubWindowContextMenuItem : public ZuCContextMenuItem {
public:
    explicit ZuCSubWindowContextMenuItem(ZuCSubWindowNavigatorItem* pItem) : m_pItem(pItem) {}
    void PrepareMenu(ZuCMenu* pMenu, int x, int y) override;
    void OnProperties();
    void OnDelete();
    void OnObserver(UINT nID);

private:
    ZuCSubWindowNavigatorItem* m_pItem;
    DECLARE_MESSAGE_MAP()
};

// A sub-window's entry, below its view's entry; owns the sub-window's own
// window property dialog.
class ZuCSubWindowNavigatorItem : public ZuCVistrelNavigatorItem {
public:
    explicit ZuCSubWindowNavigatorItem(ZuCSubView3D* pSubView);
    // Destroys the item's dialog window (changes unapplied are dropped) and
    // deletes the dialog.
    ~ZuCSubWindowNavigatorItem() override;
    ZuCContextMenuItem* GetContextMenuItem() override { return &m_Target; }
    HTREEITEM GetParentTreeItem() override;
    // The text is the sub-window's name.
    void UpdateItemState() override;
    ZuCSubView3D* GetSubView() const { return m_pSubView; }
    // Opens the sub-window's own window property dialog, or brings it to
    // the foreground.
    void OpenDialog();
    // The item's dialog (null when none; it may have no window).
    CWTwindowPropertyDlg* GetDialog() const { return m_pDialog; }
    BOOL IsDialogOpen() const;
    // Closes the dialog (with its changes dropped when asked to; a sub-window
    // that goes is left as it is) and deletes it.
    void CloseDialog(BOOL bRestore = TRUE);

private:
    ZuCSubWindowContextMenuItem m_Target{this};
    ZuCSubView3D* m_pSubView;
    CWTwindowPropertyDlg* m_pDialog = nullptr;
};
