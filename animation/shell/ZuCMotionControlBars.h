// The docking control bars of the motion player panel and the motion
// diagnostic panel. Each bar hosts its panel, remembers where the user left
// it (docked at a dock bar, floating, or floating inside the main window;
// its rectangle; the show/hide flag) in a profile section of its own of the
// host application, and comes back there at the next start.
#pragma once

#include "PnKrnl.h"
#include "ZuCSimulationDataPanels.h"

// Profile sections of the two bars.
extern const TCHAR kZuMotionPlayerBarSection[];
extern const TCHAR kZuMotionDiagnosticBarSection[];
// The value of a rectangle entry that was never stored.
constexpr int kZuNoBarPosition = -9999;

// What the bars share: the stored place, creation there and its recording.
class ZuCMotionControlBarBase : public ZuCCustomControlBar {
    DECLARE_DYNAMIC(ZuCMotionControlBarBase)
    DECLARE_MESSAGE_MAP()
public:
    BOOL CreateWithSavedPosition(SECMDIFrameWnd* pParentFrame, UINT nID) override;

    void OnBarDock() override { SECControlBar::OnBarDock(); }
    void OnBarFloat() override { SECControlBar::OnBarFloat(); }
    void OnBarMDIFloat() override { SECControlBar::OnBarMDIFloat(); }
    void OnExtendContextMenu(CMenu*) override {}
    void OnBarBeginDock() override {}
    void OnBarEndDock() override {}
    BOOL CanFloatInMDIChild() const override { return TRUE; }
    BOOL KeepsSizeWhenDocked() const override { return TRUE; }

    bool m_bShowHideAutomatism = true;
    // Where the panel was last moved to (inside the bar).
    CRect m_rcPanel;

protected:
    ZuCMotionControlBarBase(LPCTSTR lpszSection, LPCTSTR lpszCaption)
        : m_lpszSection(lpszSection), m_lpszCaption(lpszCaption) {}
    virtual CWnd& Panel() = 0;
    virtual BOOL PanelExists() = 0;
    virtual BOOL CreatePanel() = 0;
    virtual void RefreshPanel() = 0;
    void FitPanel();

    void OnDestroy() override;
    void OnSize(UINT nType, int cx, int cy) override;
    void OnPaint() override {}
    LRESULT OnWindowPosChanged(WPARAM wParam, LPARAM lParam);

private:
    LPCTSTR m_lpszSection;
    LPCTSTR m_lpszCaption;
};

class ZuCMotionControlBar : public ZuCMotionControlBarBase {
    DECLARE_DYNAMIC(ZuCMotionControlBar)
public:
    explicit ZuCMotionControlBar(ZuCSimulationDataControler* pPlayer = nullptr);
    ~ZuCMotionControlBar() override;

    ZuCSimulationDataControlerDialog m_Panel;
    int m_nPanelRedraws = 0;

protected:
    CWnd& Panel() override { return m_Panel; }
    BOOL PanelExists() override { return m_Panel.WindowExists(); }
    BOOL CreatePanel() override { return m_Panel.Create(this); }
    void RefreshPanel() override { m_Panel.OnDataPointsChanged(); }
    void OnPaint() override;
};

class ZuCMotionDiagnosticControlBar : public ZuCMotionControlBarBase {
    DECLARE_DYNAMIC(ZuCMotionDiagnosticControlBar)
public:
    explicit ZuCMotionDiagnosticControlBar(ZuCSimulationDataControler* pPlayer = nullptr);
    ~ZuCMotionDiagnosticControlBar() override;

    ZuCSimulationDataDiagnosticDialog m_Panel;

protected:
    CWnd& Panel() override { return m_Panel; }
    BOOL PanelExists() override { return m_Panel.WindowExists(); }
    BOOL CreatePanel() override { return m_Panel.Create(this); }
    void RefreshPanel() override { m_Panel.OnDataPointsChanged(nullptr); }
};
