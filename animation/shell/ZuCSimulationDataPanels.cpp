#include "ZuCSimulationDataPanels.h"

#include "ZuCSimulationDataControler.h"
#include "ZuCSimulationDataPointHelper.h"

#include "PnKrnl.h"
#include "mfc/resources.h"

namespace {

const TCHAR kNone[] = _T("<None>");

// Whether the timer's last tick saw online operation or replay; one flag
// for the library, as the panel's timer shares it.
bool g_bWasRunning = false;

CString LoadText(UINT id, LPCTSTR fallback) {
    CString text;
    if (!KorvantLoadString(text, id))
        text = fallback;
    return text;
}

CString NameOf(const CString& strText) {
    CString name;
    if (!ZuCSimulationDataPointHelper().ExtractConfigurationInfoText(strText, &name, nullptr,
                                                                     nullptr))
        return strText;
    name.Trim();
    return name;
}

CString Formatted(const TCHAR* format, double value) {
    CString text;
    text.Format(format, value);
    return text;
}

} // namespace

int ZuTPanelList::Add(const CString& text) {
    int at = static_cast<int>(entries.size());
    if (sorted) {
        at = 0;
        while (at < static_cast<int>(entries.size()) && entries[at].CompareNoCase(text) <= 0)
            ++at;
    }
    entries.insert(entries.begin() + at, text);
    if (selected >= at)
        ++selected;
    return at;
}

// --- change objects -------------------------------------------------------

void ZuCSimulationDataChangeObjectControler::OnDataPointsChanged(int) {
    if (m_pPanel && m_pPanel->WindowExists())
        m_pPanel->OnDataPointsChanged();
}

void ZuCSimulationDataChangeObjectControler::OnModeChanged(int) {
    if (m_pPanel && m_pPanel->WindowExists() && m_pPanel->IsWindowVisible())
        m_pPanel->OnModeChanged();
}

void ZuCSimulationDataChangeObjectControler::OnPlayerCommandChanged(const CString& strName, int) {
    if (m_pPanel && m_pPanel->WindowExists() && m_pPanel->IsWindowVisible() && !strName.IsEmpty())
        m_pPanel->OnPlayerCommandChanged(strName);
}

void ZuCSimulationDataChangeObjectControler::OnNewFrame(const CString& strName,
                                                        ZuCSimulationDataFrame* pFrame,
                                                        unsigned long uRecentIndex) {
    if (m_pPanel && m_pPanel->WindowExists() && m_pPanel->IsWindowVisible() && !strName.IsEmpty() &&
        pFrame)
        m_pPanel->OnNewFrame(strName, pFrame, uRecentIndex);
}

void ZuCSimulationDataChangeObjectControler::OnConfigurationText(const CString& strText) {
    if (m_pPanel && m_pPanel->WindowExists() && m_pPanel->IsWindowVisible())
        m_pPanel->OnConfigurationText(strText);
}

void ZuCSimulationDataChangeObjectDiagnostic::OnDataPointsChanged(int) {
    if (m_pPanel && m_pPanel->WindowExists())
        m_pPanel->OnDataPointsChanged(nullptr);
}

void ZuCSimulationDataChangeObjectDiagnostic::OnNewFrame(const CString& strName,
                                                         ZuCSimulationDataFrame* pFrame,
                                                         unsigned long) {
    if (m_pPanel && m_pPanel->WindowExists() && m_pPanel->IsWindowVisible() && !strName.IsEmpty())
        m_pPanel->OnNewFrame(strName, pFrame);
}

void ZuCSimulationDataChangeObjectDiagnostic::OnConfigurationText(const CString& strText) {
    if (m_pPanel && m_pPanel->WindowExists() && m_pPanel->IsWindowVisible())
        m_pPanel->OnDataPointsChanged(&strText);
}

// --- player panel ---------------------------------------------------------

ZuCSimulationDataControlerDialog::ZuCSimulationDataControlerDialog(
    ZuCSimulationDataControler* pPlayer)
    : m_pPlayer(pPlayer) {
    m_hWnd = nullptr;
    m_bVisible = FALSE;
    m_List.sorted = true;
    for (UINT id :
         {6242u, 38743u, 38745u, 38746u, 38747u, 38748u, 38749u, 38750u, 38751u, 38752u, 38753u})
        m_Buttons[id] = ZuTPanelButton{};
}

ZuCSimulationDataControlerDialog::~ZuCSimulationDataControlerDialog() {
    m_ChangeObject.Bind(nullptr);
    if (m_pPlayer)
        m_pPlayer->RemoveChangeObject(&m_ChangeObject);
}

void ZuCSimulationDataControlerDialog::DetachPlayer() {
    if (m_pPlayer)
        m_pPlayer->RemoveChangeObject(&m_ChangeObject);
    m_pPlayer = nullptr;
}

BOOL ZuCSimulationDataControlerDialog::Create(CWnd*) {
    m_hWnd = reinterpret_cast<HWND>(this);
    // No default button; the timer refreshes the display while playing.
    m_bRefresh = true;
    m_bTimerRunning = true;
    ShowWindow(TRUE);
    m_ChangeObject.Bind(this);
    if (m_pPlayer)
        m_pPlayer->AddChangeObject(&m_ChangeObject);
    return TRUE;
}

BOOL ZuCSimulationDataControlerDialog::DestroyWindow() {
    m_bTimerRunning = false;
    return CWnd::DestroyWindow();
}

CString ZuCSimulationDataControlerDialog::SelectedSourceName() const {
    const CString text = m_List.Selected();
    if (text.IsEmpty() || text == kNone)
        return CString();
    return NameOf(text);
}

void ZuCSimulationDataControlerDialog::OnDataPointsChanged() {
    m_List.Reset();
    m_List.selected = m_List.Add(CString(kNone));
    if (m_pPlayer) {
        CStringList names;
        m_pPlayer->GetDataPointNames(&names, 1);
        const CString active = m_pPlayer->GetDataPointName(0);
        for (POSITION pos = names.GetHeadPosition(); pos;) {
            const CString name = names.GetNext(pos);
            const int at = m_List.Add(m_pPlayer->GetConfigurationInfoText(name, 0));
            if (!active.IsEmpty() && name.CompareNoCase(active) == 0)
                m_List.selected = at;
        }
    }
    UpdateControls();
}

void ZuCSimulationDataControlerDialog::OnModeChanged() {
    UpdateControls();
}

void ZuCSimulationDataControlerDialog::OnPlayerCommandChanged(const CString& strName) {
    if (strName.CompareNoCase(SelectedSourceName()) == 0)
        UpdateControls();
}

void ZuCSimulationDataControlerDialog::OnNewFrame(const CString&, ZuCSimulationDataFrame*,
                                                  unsigned long uIndex) {
    if (m_pPlayer && (m_pPlayer->IsOnline() || m_pPlayer->IsReplaying())) {
        if (!m_bRefresh)
            return;
        m_bRefresh = false;
    }
    m_lFrameNumber = static_cast<long>(uIndex);
    UpdateControls();
}

void ZuCSimulationDataControlerDialog::ShowFrameNumber(const CString& strName) {
    unsigned long index = 0;
    if (m_pPlayer)
        m_pPlayer->GetRecentIndex(strName, &index);
    m_lFrameNumber = static_cast<long>(index);
}

void ZuCSimulationDataControlerDialog::OnConfigurationText(const CString& strText) {
    const CString name = NameOf(strText);
    for (size_t i = 0; !name.IsEmpty() && i < m_List.entries.size(); ++i) {
        if (m_List.entries[i].Left(name.GetLength()).CompareNoCase(name) != 0)
            continue;
        m_List.entries.erase(m_List.entries.begin() + static_cast<long>(i));
        if (m_List.selected == static_cast<int>(i))
            m_List.selected = -1;
        else if (m_List.selected > static_cast<int>(i))
            --m_List.selected;
        break;
    }
    if (!strText.IsEmpty())
        m_List.selected = m_List.Add(strText);
    UpdateControls();
    ShowFrameNumber(name);
    m_bFrameEditEnabled = m_Buttons[6242].enabled && m_lFrameNumber != 0;
}

void ZuCSimulationDataControlerDialog::UpdateControls() {
    if (!m_pPlayer) {
        m_bListEnabled = 1;
        for (auto& [id, button] : m_Buttons)
            button = ZuTPanelButton{};
        m_bFrameEditEnabled = 0;
        return;
    }
    const CString name = SelectedSourceName();
    int enabled = 0, checked = 0;
    m_pPlayer->GetCommandState(name, ZuID_PLAYER_POINT_LIST, &m_bListEnabled, nullptr);
    m_pPlayer->GetCommandState(name, ZuID_SIMULATION_CUSTOMIZE, &enabled, nullptr);
    const int customise = enabled && !name.IsEmpty();
    m_Buttons[6242].enabled = customise;
    auto follow = [&](UINT id, UINT state) {
        int on = 0, check = 0;
        m_pPlayer->GetCommandState(name, state, &on, &check);
        m_Buttons[id].enabled = customise ? on : 0;
        return check;
    };
    follow(38743, ZuID_PLAYER_STORE);
    follow(38748, ZuID_PLAYER_NEXT);
    follow(38749, ZuID_PLAYER_NEXT);
    m_Buttons[38753].checked = follow(38753, ZuID_PLAYER_NEXT_HELD);
    follow(38745, ZuID_PLAYER_PREVIOUS);
    follow(38746, ZuID_PLAYER_PREVIOUS);
    m_Buttons[38752].checked = follow(38752, ZuID_PLAYER_PREVIOUS_HELD);
    m_pPlayer->GetCommandState(name, ZuID_PLAYER_STOP, &enabled, nullptr);
    m_Buttons[38747].enabled = enabled;
    m_pPlayer->GetCommandState(name, ZuID_PLAYER_LOOP, &enabled, &checked);
    m_Buttons[38750].enabled = enabled;
    m_Buttons[38750].checked = m_pPlayer->GetPlayerCommand(name) == ZuPLAYER_LOOP;
    m_pPlayer->GetCommandState(name, ZuID_PLAYER_REPLAY, &enabled, &checked);
    m_Buttons[38751].enabled = enabled;
    m_Buttons[38751].checked = checked;
    m_bFrameEditEnabled = customise;
}

void ZuCSimulationDataControlerDialog::SelectEntry(int nIndex) {
    if (!m_pPlayer || nIndex < 0 || nIndex >= static_cast<int>(m_List.entries.size()))
        return;
    m_List.selected = nIndex;
    const CString name = SelectedSourceName();
    if (name.IsEmpty())
        m_pPlayer->DeselectDataPoint(m_pPlayer->GetDataPointName(0));
    else
        m_pPlayer->SelectDataPoint(name);
}

void ZuCSimulationDataControlerDialog::OnCustomize() {
    if (m_pPlayer)
        m_pPlayer->CustomizeDataPoint(SelectedSourceName());
}

void ZuCSimulationDataControlerDialog::OnButton(UINT nID) {
    if (m_pPlayer && m_Buttons[nID].enabled)
        m_pPlayer->OnCommand(nID);
}

void ZuCSimulationDataControlerDialog::OnHeldButton(UINT nID, bool bDown) {
    if (!m_pPlayer)
        return;
    const int command = !bDown                             ? ZuPLAYER_STOPPED
                        : nID == ZuID_PLAYER_PREVIOUS_HELD ? ZuPLAYER_PREVIOUS_HELD
                                                           : ZuPLAYER_NEXT_HELD;
    m_pPlayer->SetPlayerCommand(SelectedSourceName(), command);
}

void ZuCSimulationDataControlerDialog::OnFrameNumberEntered(const CString& strText) {
    const CString name = SelectedSourceName();
    long number = 0;
    if (m_pPlayer && ZuCStringHelper::GetAs(strText, number, 10) && number > 0 &&
        m_pPlayer->JumpToFrame(name, static_cast<unsigned long>(number))) {
        m_lFrameNumber = number;
        return;
    }
    ShowFrameNumber(name);
}

void ZuCSimulationDataControlerDialog::OnTimer() {
    m_bRefresh = true;
    const bool running = m_pPlayer && (m_pPlayer->IsOnline() || m_pPlayer->IsReplaying());
    if (!running && g_bWasRunning) {
        UpdateControls();
        ShowFrameNumber(SelectedSourceName());
    }
    g_bWasRunning = running;
}

// --- diagnostic panel -----------------------------------------------------

ZuCSimulationDataDiagnosticDialog::ZuCSimulationDataDiagnosticDialog(
    ZuCSimulationDataControler* pPlayer)
    : m_pPlayer(pPlayer) {
    m_hWnd = nullptr;
    m_bVisible = FALSE;
    ClearPose();
}

ZuCSimulationDataDiagnosticDialog::~ZuCSimulationDataDiagnosticDialog() {
    m_ChangeObject.Bind(nullptr);
    if (m_pPlayer)
        m_pPlayer->RemoveChangeObject(&m_ChangeObject);
}

void ZuCSimulationDataDiagnosticDialog::DetachPlayer() {
    if (m_pPlayer)
        m_pPlayer->RemoveChangeObject(&m_ChangeObject);
    m_pPlayer = nullptr;
}

BOOL ZuCSimulationDataDiagnosticDialog::Create(CWnd*) {
    m_hWnd = reinterpret_cast<HWND>(this);
    m_Bodies.Reset();
    m_Bodies.selected = m_Bodies.Add(LoadText(6239, _T("Not connected")));
    m_bEuler = 1;
    m_bDegrees = 1;
    ShowWindow(TRUE);
    m_ChangeObject.Bind(this);
    if (m_pPlayer)
        m_pPlayer->AddChangeObject(&m_ChangeObject);
    return TRUE;
}

BOOL ZuCSimulationDataDiagnosticDialog::DestroyWindow() {
    return CWnd::DestroyWindow();
}

void ZuCSimulationDataDiagnosticDialog::ClearPose() {
    m_Translation.clear();
    m_Rotation.clear();
    m_strPhi = m_strTheta = m_strPsi = _T("0.0");
}

void ZuCSimulationDataDiagnosticDialog::OnDataPointsChanged(const CString* pText) {
    const CString remembered = m_Bodies.Selected();
    m_Bodies.Reset();
    m_Bodies.Add(LoadText(6239, _T("Not connected")));
    m_strDataSource = kNone;
    m_strDiagnosed.Empty();
    ClearPose();
    const CString source = m_pPlayer ? m_pPlayer->GetDataPointName(0) : CString();
    int selected = 0;
    if (!source.IsEmpty()) {
        m_strDataSource = pText ? *pText : m_pPlayer->GetConfigurationInfoText(source, 0);
        CStringList names;
        m_pPlayer->GetNumberOfBodies(source, &names);
        for (POSITION pos = names.GetHeadPosition(); pos;) {
            const int at = m_Bodies.Add(names.GetNext(pos));
            if (m_Bodies.entries[at] == remembered)
                selected = at;
        }
        m_strDiagnosed = NameOf(m_strDataSource);
    }
    m_Bodies.selected = selected >= 1 ? selected : 0;
}

void ZuCSimulationDataDiagnosticDialog::OnNewFrame(const CString& strName,
                                                   ZuCSimulationDataFrame* pFrame) {
    if (m_strDiagnosed.IsEmpty() || m_Bodies.selected < 1 ||
        strName.CompareNoCase(m_strDiagnosed) != 0)
        return;
    if (!pFrame || pFrame->IsEmpty()) {
        ClearPose();
        return;
    }
    // A body beyond the frame's poses has nothing to show.
    if (const ZuCSimulationData* pPose = pFrame->GetSimulationData(m_Bodies.selected - 1))
        ShowPose(*pPose);
}

void ZuCSimulationDataDiagnosticDialog::ShowPose(const ZuCSimulationData& pose) {
    float v[3], r[3][3];
    pose.GetVector(v);
    pose.GetMatrix3x3(r);
    m_Translation.clear();
    for (float value : v)
        m_Translation.push_back(Formatted(_T("%.4f"), value));
    m_Rotation.assign(3, std::vector<CString>());
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            m_Rotation[row].push_back(Formatted(_T("%.4f"), r[row][column]));
    double a = 0, b = 0, c = 0;
    if (m_bEuler)
        pose.GetEulerAngles(a, b, c, m_bDegrees);
    else
        pose.GetKardanAngles(a, b, c, m_bDegrees);
    const TCHAR* format = m_bDegrees ? _T("%.2f") : _T("%.4f");
    m_strPhi = Formatted(format, a);
    m_strTheta = Formatted(format, b);
    m_strPsi = Formatted(format, c);
}
