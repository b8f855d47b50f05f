// Stand-ins, with the signatures the scene views and the child frame use,
// for the navigator entries of the views, of their sub-windows and of the
// "Views" group, which come with the navigator. The view entry's
// context-menu target activates a view and opens, closes and moves the
// module-wide window property dialog (CWTwindowPropertyDlg.h); a sub-window's
// entry owns the sub-window's own dialog; their context menus add nothing.
#pragma once

#include "mfc/afx.h"
#include "mfc/resources.h"

class ZuCBaseView3D;
class ZuCOrbaneView;
class ZuCSubView3D;
class CFrameWnd;
class CWTwindowPropertyDlg;

// The context-menu target of a view entry.
class ZuCViewContextMenuItem {
public:
    // Nothing when the view's kit window is not ready, without scene or
    // observers, or when the view is active already; otherwise the view's
    // mouse input becomes the active one, the view the active view and the
    // frame's splitter is redrawn.
    static void ActivateView(ZuCOrbaneView* pView, BOOL bReopen);
    // The module-wide window property dialog of the scene views exists as a
    // window.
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
    // A sub-window becomes the active view and gets the mouse input (the
    // same steps as for a scene view).
    static void ActivateSubView(ZuCSubView3D* pSubView, BOOL bReopen);
};

// A view's entry in the navigator tree.
class ZuCViewNavigatorItem {
public:
    explicit ZuCViewNavigatorItem(ZuCOrbaneView* pView) : m_pView(pView) {}
    void AddToTree() { m_bInTree = TRUE; }
    void RemoveFromTree() { m_bInTree = FALSE; }
    BOOL IsInTree() const { return m_bInTree; }
    void UpdateItemState() { ++m_nUpdates; }
    int GetUpdateCount() const { return m_nUpdates; }
    // The entries of the view's context menu: none yet.
    void BuildContextMenu(CMenu*, int, int) {}
    ZuCViewContextMenuItem* GetContextMenuItem() { return &m_Target; }
    ZuCOrbaneView* GetView() const { return m_pView; }

private:
    ZuCOrbaneView* m_pView;
    ZuCViewContextMenuItem m_Target;
    BOOL m_bInTree = FALSE;
    int m_nUpdates = 0;
};

// The "Views" group of the navigator tree, below which the views' entries go.
class ZuCWindowsNavigatorItem {
public:
    explicit ZuCWindowsNavigatorItem(CFrameWnd* pFrame) : m_pFrame(pFrame) {}
    void AddToTree() { m_bInTree = TRUE; }
    BOOL IsInTree() const { return m_bInTree; }
    CFrameWnd* GetFrame() const { return m_pFrame; }
    ZuCViewContextMenuItem* GetContextMenuItem() { return &m_Target; }

private:
    CFrameWnd* m_pFrame;
    ZuCViewContextMenuItem m_Target;
    BOOL m_bInTree = FALSE;
};

// A sub-window's entry, below its view's entry.
class ZuCSubWindowNavigatorItem {
public:
    explicit ZuCSubWindowNavigatorItem(ZuCSubView3D* pSubView) : m_pSubView(pSubView) {}
    // Destroys the item's dialog window (changes unapplied are dropped) and
    // deletes the dialog.
    ~ZuCSubWindowNavigatorItem();
    ZuCSubWindowNavigatorItem(const ZuCSubWindowNavigatorItem&) = delete;
    ZuCSubWindowNavigatorItem& operator=(const ZuCSubWindowNavigatorItem&) = delete;
    void AddToTree() { m_bInTree = TRUE; }
    void RemoveFromTree() { m_bInTree = FALSE; }
    BOOL IsInTree() const { return m_bInTree; }
    void UpdateItemState() { ++m_nUpdates; }
    int GetUpdateCount() const { return m_nUpdates; }
    ZuCSubView3D* GetSubView() const { return m_pSubView; }
    ZuCViewContextMenuItem* GetContextMenuItem() { return &m_Target; }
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
    ZuCSubView3D* m_pSubView;
    CWTwindowPropertyDlg* m_pDialog = nullptr;
    ZuCViewContextMenuItem m_Target;
    BOOL m_bInTree = FALSE;
    int m_nUpdates = 0;
};
