// The motion player panel and the motion diagnostic panel, headless: each
// keeps the state of its controls (list entries and selection, enabled and
// checked buttons, texts) the way the dialogs show them, and embeds the
// change object through which the router informs it. Nothing is drawn; a
// test or the host desk drives a panel by calling its user actions.
#pragma once

#include "ZuCSimulationDataChangeObject.h"

#include "mfc/winapp.h"

#include <map>
#include <vector>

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

// A drop-down list as the panels use it.
struct ZuTPanelList {
    std::vector<CString> entries;
    int selected = -1;
    bool sorted = false;
    int Add(const CString& text);
    void Reset() {
        entries.clear();
        selected = -1;
    }
    CString Selected() const {
        return selected >= 0 && selected < static_cast<int>(entries.size()) ? entries[selected]
                                                                            : CString();
    }
};

struct ZuTPanelButton {
    int enabled = 0;
    int checked = 0;
};

class ZuCSimulationDataControlerDialog : public CWnd {
public:
    explicit ZuCSimulationDataControlerDialog(ZuCSimulationDataControler* pPlayer);
    ~ZuCSimulationDataControlerDialog() override;

    // Creates the panel (dialog 6205), shows it and registers with the player.
    BOOL Create(CWnd* pParent);
    BOOL DestroyWindow() override;
    BOOL WindowExists() const { return m_hWnd != nullptr; }
    // The player goes before the panel: the panel lets go of it.
    void DetachPlayer();

    void OnDataPointsChanged();
    void OnModeChanged();
    void OnPlayerCommandChanged(const CString& strName);
    void OnNewFrame(const CString& strName, ZuCSimulationDataFrame* pFrame, unsigned long uIndex);
    void OnConfigurationText(const CString& strText);
    void UpdateControls();

    // User actions.
    void SelectEntry(int nIndex);
    void OnCustomize();
    void OnButton(UINT nID);
    void OnHeldButton(UINT nID, bool bDown);
    void OnFrameNumberEntered(const CString& strText);
    void OnTimer();

    ZuTPanelList m_List;
    std::map<UINT, ZuTPanelButton> m_Buttons; // 6242 and the player's command buttons
    int m_bListEnabled = 1;
    int m_bFrameEditEnabled = 0;
    long m_lFrameNumber = 0;
    bool m_bRefresh = false;
    bool m_bTimerRunning = false;

private:
    CString SelectedSourceName() const;
    void ShowFrameNumber(const CString& strName);

    ZuCSimulationDataControler* m_pPlayer;
    ZuCSimulationDataChangeObjectControler m_ChangeObject;
};

class ZuCSimulationDataDiagnosticDialog : public CWnd {
public:
    explicit ZuCSimulationDataDiagnosticDialog(ZuCSimulationDataControler* pPlayer);
    ~ZuCSimulationDataDiagnosticDialog() override;

    // Creates the panel (dialog 6206), shows it and registers with the player.
    BOOL Create(CWnd* pControlBar);
    BOOL DestroyWindow() override;
    BOOL WindowExists() const { return m_hWnd != nullptr; }
    // The player goes before the panel: the panel lets go of it.
    void DetachPlayer();

    void OnDataPointsChanged(const CString* pText);
    void OnNewFrame(const CString& strName, ZuCSimulationDataFrame* pFrame);
    void SelectBody(int nIndex) { m_Bodies.selected = nIndex; }

    CString m_strDataSource;
    ZuTPanelList m_Bodies;
    std::vector<CString> m_Translation;           // three rows
    std::vector<std::vector<CString>> m_Rotation; // three rows of three
    CString m_strPhi, m_strTheta, m_strPsi;
    int m_bEuler = 1;   // else roll, pitch, yaw (Kardan angles)
    int m_bDegrees = 1; // else radians

private:
    void ShowPose(const ZuCSimulationData& pose);
    void ClearPose();

    ZuCSimulationDataControler* m_pPlayer;
    ZuCSimulationDataChangeObjectDiagnostic m_ChangeObject;
    CString m_strDiagnosed;
};
