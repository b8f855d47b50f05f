// The component's tab of the host's navigator bar: a tree of the open
// scene's objects, views and sub-windows. The host creates it from the
// runtime class the component hands it (CRuntimeClass::CreateObject, then
// Create as a child of its navigator bar) and asks it for a context menu
// with the private message kZuNavigatorMenuRequest (lParam: the host's CMenu*
// to fill); the host sends the chosen command to the tab as WM_COMMAND, and
// the tab routes it to the context-menu target of the entry under the menu.
// The tab also owns the docking control bars of the motion player, created
// on the host's main frame.
#pragma once

#include "ZuCMotionControlBars.h"
#include "ZuCNavigatorItem.h"

#include "mfc/imagelist.h"
#include "mfc/tooltip.h"
#include "mfc/treectrl.h"

class ZuCSimulationDataControler;

// The host's menu request: lParam is the CMenu* to fill, wParam unused.
constexpr UINT kZuNavigatorMenuRequest = 14591;
// Control ids of the two control bars on the host's main frame.
constexpr UINT kZuMotionPlayerBarId = 6215;
constexpr UINT kZuMotionDiagnosticBarId = 6214;
// The tab's images, and the overlay marks registered as their last four.
constexpr UINT kZuNavigatorBitmapId = 6281;
enum ZuENavigatorImage {
    kZuImagePlaceholder = 0,
    kZuImageObserver = 2,
    kZuImageView = 3,
    kZuImageViews = 4,
    kZuImageAtmospherics = 5,
    kZuImageLights = 6,
    kZuImageObservers = 7,
    kZuImageStaticBodies = 8,
    kZuImageMovableBodies = 9,
    kZuImageMovableBody = 10,
    kZuImageStaticBody = 11,
    kZuImageCount = 12, // overlay marks 1 to 4 are images 12 to 15
};

class ZuCComponentTab : public CTreeCtrl {
    DECLARE_DYNCREATE(ZuCComponentTab)
public:
    ZuCComponentTab();
    ~ZuCComponentTab() override;

    // The tab that exists (its window was created and not destroyed), else null.
    static ZuCComponentTab* GetTab();
    // The player whose panels the control bars show (the component sets it).
    static void SetPlayer(ZuCSimulationDataControler* pPlayer);

    // Tree operations of the navigator items.
    HTREEITEM InsertEntry(LPCTSTR lpszText, ZuCNavigatorItem* pItem, int nImage, HTREEITEM hParent);
    BOOL DeleteEntry(HTREEITEM hItem);
    BOOL IsEmpty() const { return GetCount() == 0; }
    void SetPlaceholderItem(HTREEITEM hItem) { m_hPlaceholderItem = hItem; }
    HTREEITEM GetPlaceholderItem() const { return m_hPlaceholderItem; }
    ZuCVistrelNavigatorItem* GetCurrentMenuItem() const { return m_pCurrentMenuItem; }
    // The entry's navigator item, null when none.
    ZuCNavigatorItem* ItemOf(HTREEITEM hItem) const;

    // The control bars, created first when their windows do not exist.
    ZuCMotionControlBar* GetMotionControlBar();
    ZuCMotionDiagnosticControlBar* GetMotionDiagnosticControlBar();
    CImageList& GetImages() { return m_ImageList; }
    CToolTipCtrl& GetToolTip() { return m_ToolTip; }

    // With the tree's styles and window class; creates the control bars on the
    // host's main frame.
    BOOL Create(LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                CWnd* pParentWnd, UINT nID) override;
    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    LRESULT OnCreate(WPARAM wParam, LPARAM lParam);
    void OnDestroy() override;
    LRESULT OnSetFocus(WPARAM wParam, LPARAM lParam);
    LRESULT OnLButtonDblClk(WPARAM wParam, LPARAM lParam);
    LRESULT OnContextMenu(WPARAM wParam, LPARAM lParam);
    LRESULT OnMenuRequest(WPARAM wParam, LPARAM lParam);
    void OnDeleteItem(NMHDR* pHeader, LRESULT* pResult);
    DECLARE_MESSAGE_MAP()

private:
    void AddPlaceholder();
    BOOL CreateBars();
    HTREEITEM ItemAtCursor() const;

    BOOL m_bPlaceholderAllowed = TRUE;
    ZuCVistrelNavigatorItem* m_pCurrentMenuItem = nullptr;
    ZuCMotionControlBar m_MotionControlBar;
    ZuCMotionDiagnosticControlBar m_MotionDiagnosticControlBar;
    HTREEITEM m_hPlaceholderItem = nullptr;
    CImageList m_ImageList;
    CToolTipCtrl m_ToolTip;
    BOOL m_bKeyboardMenu = FALSE;
};
