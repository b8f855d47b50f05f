// Stand-ins, with the signatures the scene views and the child frame use,
// for the navigator entries of the views, of their sub-windows and of the
// "Views" group and for the window property dialog, which come with the navigator and the
// configuration dialogs. The view entry's context-menu target activates a
// view (without the dialog step); its context menu adds nothing; the window
// property dialog only opens and closes.
#pragma once

#include "mfc/afx.h"
#include "mfc/resources.h"

class ZuCBaseView3D;
class ZuCOrbaneView;
class ZuCSubView3D;
class CFrameWnd;

// The window property dialog, module-wide for the scene views: open or not,
// and for which window.
class ZuCWindowPropertyDialogPlaceholder {
public:
    static BOOL IsOpen() { return Edited() != nullptr; }
    static void Open(ZuCBaseView3D* pView) { Edited() = pView; }
    static void Close() { Edited() = nullptr; }
    static ZuCBaseView3D*& Edited() {
        static ZuCBaseView3D* edited = nullptr;
        return edited;
    }
};

// The context-menu target of a view entry.
class ZuCViewContextMenuItem {
public:
    // Nothing when the view's kit window is not ready, without scene or
    // observers, or when the view is active already; otherwise the view's
    // mouse input becomes the active one, the view the active view and the
    // frame's splitter is redrawn.
    static void ActivateView(ZuCOrbaneView* pView, BOOL bReopen);
    static BOOL IsDialogOpen() { return ZuCWindowPropertyDialogPlaceholder::IsOpen(); }
    // Closes the dialog; reopens it for the view when asked to.
    static void ResetDialog(ZuCBaseView3D* pView, BOOL bReopen) {
        if (!ZuCWindowPropertyDialogPlaceholder::IsOpen())
            return;
        ZuCWindowPropertyDialogPlaceholder::Close();
        if (bReopen && pView)
            ZuCWindowPropertyDialogPlaceholder::Open(pView);
    }
    // Opens the window property dialog for the view.
    static void OpenDialog(ZuCBaseView3D* pView) {
        ZuCWindowPropertyDialogPlaceholder::Open(pView);
    }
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
    void AddToTree() { m_bInTree = TRUE; }
    void RemoveFromTree() { m_bInTree = FALSE; }
    BOOL IsInTree() const { return m_bInTree; }
    void UpdateItemState() { ++m_nUpdates; }
    int GetUpdateCount() const { return m_nUpdates; }
    ZuCSubView3D* GetSubView() const { return m_pSubView; }
    ZuCViewContextMenuItem* GetContextMenuItem() { return &m_Target; }
    // Opens the window property dialog for the sub-window.
    void OpenDialog();

private:
    ZuCSubView3D* m_pSubView;
    ZuCViewContextMenuItem m_Target;
    BOOL m_bInTree = FALSE;
    int m_nUpdates = 0;
};
