// The document view of a scene: one of the four panes of the scene's child
// frame. It renders through a kit window, looks through one observer, takes
// part in mouse navigation, and keeps its settings (and, in pane 1, the
// splitter's shares) in the scene settings file. The fourth view starts the
// splitter's layout with a 200 ms one-shot timer.
#pragma once

#include "ZuCBaseView3D.h"
#include "ZuCMouseInput.h"
#include "ZuCViewNavigatorItems.h"

#include "mfc/docview.h"

class ZuCOrbaneDoc;
class ZuCSplitterEx;
class ZuCSubView3D;

class ZuCOrbaneView : public CView, public ZuCBaseView3D {
    DECLARE_DYNCREATE(ZuCOrbaneView)
public:
    ZuCOrbaneView();
    ~ZuCOrbaneView() override;

    ZuCOrbaneDoc* GetDocument() const;
    void OnInitialUpdate() override;
    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    void SetName(const CString& strName) override;
    void AssignObserver(const CString& strName);
    void SetSplitterPositions(double x, double y);
    void GetSplitterPositions(double& x, double& y) const {
        x = m_dSplitterPosX;
        y = m_dSplitterPosY;
    }
    BOOL IsKitWindowReady() const { return m_bKitWindowReady; }
    BOOL IsActiveView();
    ZuCViewNavigatorItem* GetNavigatorItem() { return &m_NavigatorItem; }
    void SetBackgroundColor(float r, float g, float b);
    // The size rule: the kit window is enabled while the view is at least
    // 100 x 100 pixels.
    void UpdateWindowEnabled();
    BOOL IsKitWindowEnabled() const;

    // A sub-window at (x, y, width, height) pixels of the kit window; null
    // without a scene or while three sub-windows exist in the component.
    ZuCSubView3D* AddSubView(int x, int y, int nWidth, int nHeight);
    // Takes the sub-window out of the list, deletes its kit window and the
    // sub-window.
    void RemoveSubView(ZuCSubView3D* pSubView);
    int GetSubViewCount() const { return static_cast<int>(m_SubViews.GetCount()); }
    POSITION GetFirstSubViewPosition() const { return m_SubViews.GetHeadPosition(); }
    ZuCSubView3D* GetNextSubView(POSITION& pos) const { return m_SubViews.GetNext(pos); }

    long LoadSettings(CString strSection, ZuCIniAccessObject* pFile) override;
    long SaveSettings(CString strSection, ZuCIniAccessObject* pFile) override;
    long LoadSceneSettings(ZuCIniAccessObject* pFile) override;
    long SaveSceneSettings(ZuCIniAccessObject* pFile) override;

    ZuCSplitterEx* GetSplitter() const;

protected:
    void OnTimer(UINT_PTR nIDEvent);
    void OnSize(UINT nType, int cx, int cy);
    void OnContextMenu(CWnd* pWnd, POINT point);
    void OnDestroy();
    void OnLButtonDown();
    void OnRButtonDown();
    void OnLButtonDblClk();

private:
    ZuCViewMouseInput* m_pMouseInput;
    ZuCViewNavigatorItem* m_pContextItem = nullptr;
    ZuCViewNavigatorItem m_NavigatorItem;
    BOOL m_bKitWindowReady = FALSE;
    CList<ZuCSubView3D*, ZuCSubView3D*> m_SubViews;
    double m_dSplitterPosX = 1.0;
    double m_dSplitterPosY = 1.0;
    ZuCOrbaneDoc* m_pJoined = nullptr;
};
