// The MDI child window of a scene document: a static 2 x 2 splitter with a
// scene view in each pane, the "Views" group in the navigator, the active
// frame of the scene's menu handler, and single keys in a view turned into
// scene commands. Its source also keeps the module-wide count of
// sub-windows (at most three at a time).
#pragma once

#include "ZuCSplitterEx.h"
#include "ZuCViewNavigatorItems.h"

#include "mfc/worksheet.h"

class ZuCOrbaneView;

class ZuCChildFrame : public SECWorksheet {
    DECLARE_DYNCREATE(ZuCChildFrame)
public:
    ZuCChildFrame();
    BOOL OnCreateClient(LPCREATESTRUCT lpcs, CCreateContext* pContext) override;
    void ActivateFrame(int nCmdShow = -1) override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    ZuCSplitterEx& GetSplitter() { return m_Splitter; }
    ZuCWindowsNavigatorItem& GetWindowsItem() { return m_WindowsItem; }
    // The pane view (1..4) whose window the handle is, null otherwise.
    ZuCOrbaneView* FindPaneView(HWND hWnd);

    // The module-wide count of sub-windows.
    static void IncrementSubViewCount();
    static void DecrementSubViewCount();
    static BOOL IsSubViewPossible(); // fewer than three exist
    static int GetSubViewCount();

private:
    ZuCSplitterEx m_Splitter;
    ZuCWindowsNavigatorItem m_WindowsItem;
};
