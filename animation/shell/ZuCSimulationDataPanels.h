// The motion player panel (dialog 6205) and the motion diagnostic panel
// (dialog 6206): modeless dialogs that the motion control bars host, each
// with the change object through which the router informs it. Their state is
// the state of their controls; the player panel refreshes its display on a
// 300 ms timer while the player runs.
#pragma once

#include "ZuCSimulationDataChangeObject.h"

#include "ZuCBitmapButtonEx.h"

#include "mfc/dialogs.h"

class ZuCSimulationDataControler;
class ZuCSimulationDataControlerDialog;
class ZuCSimulationDataDiagnosticDialog;
class ZuCSimulationData;

// Passes notifications to the player panel while its window exists.
class ZuCSimulationDataChangeObjectControler : public ZuCSimulationDataChangeObject {
public:
    void Bind(ZuCSimulationDataControlerDialog* pPanel) { m_pPanel = pPanel; }
    void OnDataPointsChanged(int nValue) override;
    void OnModeChanged(int nMode) override;
    void OnPlayerCommandChanged(const CString& strName, int nCommand) override;
    void OnNewFrame(const CString& strName, ZuCSimulationDataFrame* pFrame,
                    unsigned long uRecentIndex) override;
    void OnConfigurationChanged(const CString& strText) override { OnConfigurationText(strText); }
    void OnConfigurationCleared(const CString& strText) override { OnConfigurationText(strText); }
    void OnConfigurationText(const CString& strText) override;

private:
    ZuCSimulationDataControlerDialog* m_pPanel = nullptr;
};

// Passes notifications to the diagnostic panel while its window exists.
class ZuCSimulationDataChangeObjectDiagnostic : public ZuCSimulationDataChangeObject {
public:
    void Bind(ZuCSimulationDataDiagnosticDialog* pPanel) { m_pPanel = pPanel; }
    void OnDataPointsChanged(int nValue) override;
    void OnNewFrame(const CString& strName, ZuCSimulationDataFrame* pFrame,
                    unsigned long uRecentIndex) override;
    void OnConfigurationChanged(const CString& strText) override { OnConfigurationText(strText); }
    void OnConfigurationCleared(const CString& strText) override { OnConfigurationText(strText); }
    void OnConfigurationText(const CString& strText) override;

private:
    ZuCSimulationDataDiagnosticDialog* m_pPanel = nullptr;
};

// What both panels share: made from their template as a child of the
// control bar (a popup without one) and shown.
class ZuCSimulationDataPanel : public CDialog {
protected:
    explicit ZuCSimulationDataPanel(UINT nIDTemplate) : CDialog(nIDTemplate) {}
    BOOL CreatePanel(CWnd* pParent);
};

class ZuCSimulationDataControlerDialog : public ZuCSimulationDataPanel {
public:
    enum {
        IDD = 6205,
        kList = 6241,
        kCustomize = 6242,
        kFrameNumber = 6280,
        kRefreshTimer = 0,
        kRefreshPeriod = 300
    };

    explicit ZuCSimulationDataControlerDialog(ZuCSimulationDataControler* pPlayer);
    ~ZuCSimulationDataControlerDialog() override;

    // Creates the panel (a child of the parent when there is one), shows it
    // and registers it with the player.
    BOOL Create(CWnd* pParent);
    BOOL WindowExists() const { return IsWindow(m_hWnd); }
    // The player goes before the panel: the panel lets go of it.
    void DetachPlayer();

    void OnDataPointsChanged();
    void OnModeChanged();
    void OnPlayerCommandChanged(const CString& strName);
    void OnNewFrame(const CString& strName, ZuCSimulationDataFrame* pFrame, unsigned long uIndex);
    void OnConfigurationText(const CString& strText);
    void UpdateControls();
    // The panel's frame number (while playing, shown at the next tick).
    long GetFrameNumber() const;

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // Enter in the frame number takes it; Escape is swallowed.
    BOOL PreTranslateMessage(MSG* pMsg) override;
    void OnCancel() override;

private:
    CString SelectedSourceName() const;
    void ShowFrameNumber(long lNumber);
    void ShowRecentFrame(const CString& strName);
    void TakeFrameNumber();
    void OnListSelection();
    void OnHeldButton(UINT nID, bool bDown);
    void OnTimer();
    void Enable(UINT nID, int bEnable);
    void Check(UINT nID, int bCheck);

    ZuCSimulationDataControler* m_pPlayer;
    ZuCSimulationDataChangeObjectControler m_ChangeObject;
    ZuCBitmapButtonEx m_Buttons[6];
    ZuCCheckButtonEx m_CheckButtons[2];
    ZuCUncheckButton m_HeldButtons[2];
    long m_lFrameNumber = 0;
    bool m_bRefresh = false;
};

class ZuCSimulationDataDiagnosticDialog : public ZuCSimulationDataPanel {
public:
    enum {
        IDD = 6206,
        kDataSource = 6237,
        kBodies = 6238,
        kRotation = 6239,
        kTranslation = 6240,
        kEuler = 6243,
        kKardan = 6244,
        kPhi = 6245,
        kTheta = 6246,
        kPsi = 6247,
        kDegrees = 6249,
        kRadians = 6250
    };

    explicit ZuCSimulationDataDiagnosticDialog(ZuCSimulationDataControler* pPlayer);
    ~ZuCSimulationDataDiagnosticDialog() override;

    // Creates the panel (a child of the control bar when there is one), shows
    // it and registers it with the player.
    BOOL Create(CWnd* pControlBar);
    BOOL WindowExists() const { return IsWindow(m_hWnd); }
    // The player goes before the panel: the panel lets go of it.
    void DetachPlayer();

    void OnDataPointsChanged(const CString* pText);
    void OnNewFrame(const CString& strName, ZuCSimulationDataFrame* pFrame);

protected:
    BOOL OnInitDialog() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnOK() override {}
    void OnCancel() override {}

private:
    void ShowPose(const ZuCSimulationData& pose);
    void ClearPose();
    int SelectedBody() const;

    ZuCSimulationDataControler* m_pPlayer;
    ZuCSimulationDataChangeObjectDiagnostic m_ChangeObject;
    CString m_strDiagnosed;
};
