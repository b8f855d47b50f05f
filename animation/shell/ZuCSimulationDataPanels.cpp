/*
 * Connects two panels to the simulation player: one operates it and shows its state, the other
 * shows the pose of one body of the active data point. Events arrive through change objects
 * registered with the player, which forward them only while the panel's window exists and, except
 * for changes to the data-point list, only while it is visible. User input goes the other way,
 * from buttons, list and frame field to the player, whose answers then decide which controls are
 * enabled. A change object is bound and registered only after its window has been created, and it
 * is removed by the destructor or by DetachPlayer.
 */
#include "ZuCSimulationDataPanels.h"

#include "ZuCSimulationDataControler.h"
#include "ZuCSimulationDataPointHelper.h"

#include "ZuCAbstractComponentApp.h"

#include "PnKrnl.h"
#include "mfc/controls.h"
#include "mfc/resources.h"
#include "mfc/viewkit.h"

namespace {

// Serves both as the list entry for "no data point" and as the text SelectedSourceName tests for,
// so the two uses have to stay identical.
const TCHAR kNone[] = _T("<None>");

// Whether the timer's last tick saw online operation or replay; one flag
// for the library, as the panel's timer shares it.
bool g_bWasRunning = false;

// The buttons' bitmaps (first, second, third) and their transparent colour.
struct ButtonLook {
    UINT id;
    UINT first, second, third;
};
// The first column holds control ids that equal the player's command identifiers, for example
// 38745 for ZuID_PLAYER_FIRST. That equality lets OnCommand pass a clicked button's id straight to
// the player.
const ButtonLook kButtonLooks[] = {{38745, 6518, 6282, 0}, {38746, 6514, 6501, 0},
                                   {38747, 6516, 6515, 0}, {38748, 6522, 6521, 0},
                                   {38749, 6520, 6519, 0}, {38743, 6502, 6503, 6500}};
const ButtonLook kCheckButtonLooks[] = {{38750, 6284, 6290, 0}, {38751, 6293, 6289, 0}};
const ButtonLook kHeldButtonLooks[] = {{38752, 6504, 6506, 0}, {38753, 6245, 6247, 0}};
const COLORREF kTransparentIndex = 255;

// Buttons and table rows are paired by position. N is deduced from both arrays, so a table whose
// length differs from the panel's button array does not compile.
template <typename Button, size_t N>
void SubclassButtons(CWnd* pPanel, Button (&buttons)[N], const ButtonLook (&looks)[N]) {
    for (size_t i = 0; i < N; ++i) {
        const ButtonLook& look = looks[i];
        if (buttons[i].SubclassDlgItem(look.id, pPanel))
            buttons[i].LoadBitmaps(look.first, look.second, look.third, kTransparentIndex);
    }
}

// The player's command buttons of the panel.
const UINT kCommandButtons[] = {38743, 38745, 38746, 38747, 38748,
                                38749, 38750, 38751, 38752, 38753};

// The cast is not checked at run time, so nID must belong to a combo box. A missing control gives
// null.
CComboBox* ComboOf(CWnd* pDialog, int nID) {
    return static_cast<CComboBox*>(pDialog->GetDlgItem(nID));
}

CListCtrl* ListOf(CWnd* pDialog, int nID) {
    return static_cast<CListCtrl*>(pDialog->GetDlgItem(nID));
}

// Accepts a null combo box and a negative index, so callers can pass GetCurSel() directly: with
// nothing selected it yields -1 and the result is an empty string.
CString EntryText(CComboBox* pCombo, int nIndex) {
    CString text;
    if (pCombo && nIndex >= 0)
        pCombo->GetLBText(nIndex, text);
    return text;
}

CString LoadText(UINT id, LPCTSTR fallback) {
    CString text;
    if (!KorvantLoadString(text, id))
        text = fallback;
    return text;
}

// Reduces a list entry or configuration text to the data point's name, which is what the player's
// calls take. Text that cannot be parsed is returned unchanged and untrimmed, as if it were the
// name.
CString NameOf(const CString& strText) {
    CString name;
    if (!ZuCSimulationDataPointHelper().ExtractConfigurationInfoText(strText, &name, nullptr,
                                                                     nullptr))
        return strText;
    name.Trim();
    return name;
}

// The value goes through a variable argument list, so the format must contain exactly one
// floating-point conversion.
CString Formatted(const TCHAR* format, double value) {
    CString text;
    text.Format(format, value);
    return text;
}

} // namespace

// --- change objects -------------------------------------------------------

void ZuCSimulationDataChangeObjectControler::OnDataPointsChanged(int) {
    // A hidden panel takes this event too, so its list is already current when it is shown again.
    // The events below are dropped while the panel is hidden.
    if (m_pPanel && m_pPanel->WindowExists())
        m_pPanel->OnDataPointsChanged();
}

void ZuCSimulationDataChangeObjectControler::OnModeChanged(int) {
    if (m_pPanel && m_pPanel->WindowExists() && m_pPanel->IsWindowVisible())
        m_pPanel->OnModeChanged();
}

// The empty name is stopped here because the panel compares it with SelectedSourceName, which is
// also empty while "<None>" is selected, and the two would match.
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

// Passing null makes the panel ask the player for the configuration text itself;
// OnConfigurationText below hands over the text it was given instead.
void ZuCSimulationDataChangeObjectDiagnostic::OnDataPointsChanged(int) {
    if (m_pPanel && m_pPanel->WindowExists())
        m_pPanel->OnDataPointsChanged(nullptr);
}

// Unlike the player panel's version, this one lets a null frame through, because the diagnostic
// panel answers it by clearing the displayed pose.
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
    : ZuCSimulationDataPanel(IDD), m_pPlayer(pPlayer) {}

// Unbinds first, so that an event arriving during the teardown finds no panel. The player must
// still exist here unless DetachPlayer was called before.
ZuCSimulationDataControlerDialog::~ZuCSimulationDataControlerDialog() {
    m_ChangeObject.Bind(nullptr);
    if (m_pPlayer)
        m_pPlayer->RemoveChangeObject(&m_ChangeObject);
    // Destroying the window in this destructor, not in a base class's, means WM_DESTROY still
    // reaches this class's WindowProc, which stops the timer.
    if (WindowExists())
        DestroyWindow();
}

// For a player that ends before the panel does. Clearing the pointer sends the later handlers down
// their no-player branches and keeps the destructor from using the player again.
void ZuCSimulationDataControlerDialog::DetachPlayer() {
    if (m_pPlayer)
        m_pPlayer->RemoveChangeObject(&m_ChangeObject);
    m_pPlayer = nullptr;
}

// Creates either panel as a modeless window: a child when there is a parent, otherwise a popup.
// Returns TRUE only once the window is initialised and shown.
BOOL ZuCSimulationDataPanel::CreatePanel(CWnd* pParent) {
    m_pParentWnd = pParent;
    m_bModal = FALSE;
    if (!CreateFromTemplate(m_nIDTemplate, pParent, pParent ? WS_CHILD : WS_POPUP))
        return FALSE;
    // Sent by hand so that OnInitDialog has prepared the controls before the window becomes
    // visible.
    SendMessage(WM_INITDIALOG, 0, 0);
    // Handling the initialisation message may have destroyed the window, so the handle is checked
    // again before it is shown.
    if (!IsWindow(m_hWnd))
        return FALSE;
    ShowWindow(TRUE);
    return TRUE;
}

BOOL ZuCSimulationDataControlerDialog::Create(CWnd* pParent) {
    if (!CreatePanel(pParent))
        return FALSE;
    // Binding follows creation because the event handlers work on the dialog's controls. If
    // creation fails, nothing has been registered with the player.
    m_ChangeObject.Bind(this);
    if (m_pPlayer)
        m_pPlayer->AddChangeObject(&m_ChangeObject);
    return TRUE;
}

BOOL ZuCSimulationDataControlerDialog::OnInitDialog() {
    ZuCSimulationDataPanel::OnInitDialog();
    SubclassButtons(this, m_Buttons, kButtonLooks);
    SubclassButtons(this, m_CheckButtons, kCheckButtonLooks);
    SubclassButtons(this, m_HeldButtons, kHeldButtonLooks);
    // No default button: Enter clicks nothing, so it never ends the panel.
    SetDefID(static_cast<UINT>(-1));
    // Starts out true so that the first frame of a run is displayed without waiting for a timer
    // tick.
    m_bRefresh = true;
    ::SetTimer(m_hWnd, kRefreshTimer, kRefreshPeriod, nullptr);
    return TRUE;
}

LRESULT ZuCSimulationDataControlerDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_TIMER:
        if (wParam == kRefreshTimer) {
            OnTimer();
            return 0;
        }
        break;
    case WM_HELP:
        ZuShowComponentHelp(IDD, this);
        return TRUE;
    // The timer is stopped while the window handle is still valid; the message then goes on to the
    // base class.
    case WM_DESTROY:
        ::KillTimer(m_hWnd, kRefreshTimer);
        break;
    default:
        break;
    }
    return ZuCSimulationDataPanel::WindowProc(message, wParam, lParam);
}

// Splits wParam into control id and notification code. Notifications that match no case here go to
// the base class.
BOOL ZuCSimulationDataControlerDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    if (id == kList && code == CBN_SELCHANGE) {
        OnListSelection();
        return TRUE;
    }
    if (id == kFrameNumber && code == EN_KILLFOCUS) {
        TakeFrameNumber();
        return TRUE;
    }
    // All notifications of these two buttons end here, but only press and release have an effect.
    // An ordinary click is swallowed.
    if (id == ZuID_PLAYER_PREVIOUS_HELD || id == ZuID_PLAYER_NEXT_HELD) {
        // The held buttons report each press and release.
        if (code == BN_PUSHED || code == BN_UNPUSHED)
            OnHeldButton(id, code == BN_PUSHED);
        return TRUE;
    }
    if (code == BN_CLICKED && id == kCustomize) {
        if (m_pPlayer)
            m_pPlayer->CustomizeDataPoint(SelectedSourceName());
        return TRUE;
    }
    // Relies on the identifiers being consecutive: 38743 to 38751 are forwarded, which leaves out
    // the held buttons at 38752 and 38753. An identifier added inside this range would be
    // forwarded as well.
    if (code == BN_CLICKED && id >= ZuID_PLAYER_STORE && id <= ZuID_PLAYER_REPLAY) {
        // The buttons send their commands to the player like its menu does.
        if (m_pPlayer)
            m_pPlayer->OnCommand(id);
        return TRUE;
    }
    return ZuCSimulationDataPanel::OnCommand(wParam, lParam);
}

// Catches Enter in the frame field before the dialog's own key handling sees it. The focus stays
// in the field, so leaving it later takes the number once more through EN_KILLFOCUS.
BOOL ZuCSimulationDataControlerDialog::PreTranslateMessage(MSG* pMsg) {
    if (pMsg && pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_RETURN &&
        pMsg->hwnd == ::GetDlgItem(m_hWnd, kFrameNumber)) {
        TakeFrameNumber();
        return TRUE;
    }
    return ZuCSimulationDataPanel::PreTranslateMessage(pMsg);
}

// Left empty so that Escape does not close the panel; the base handling would end the dialog.
void ZuCSimulationDataControlerDialog::OnCancel() {}

void ZuCSimulationDataControlerDialog::Enable(UINT nID, int bEnable) {
    if (CWnd* control = GetDlgItem(static_cast<int>(nID)))
        control->EnableWindow(bEnable ? TRUE : FALSE);
}

void ZuCSimulationDataControlerDialog::Check(UINT nID, int bCheck) {
    CheckDlgButton(static_cast<int>(nID), bCheck ? BST_CHECKED : BST_UNCHECKED);
}

// Reads the choice from the list on screen, not from the player. No selection and "<None>" both
// give an empty string, which callers treat as "no source".
CString ZuCSimulationDataControlerDialog::SelectedSourceName() const {
    CComboBox* list = ComboOf(const_cast<ZuCSimulationDataControlerDialog*>(this), kList);
    const CString text = list ? EntryText(list, list->GetCurSel()) : CString();
    if (text.IsEmpty() || text == kNone)
        return CString();
    return NameOf(text);
}

// Can be ahead of the number on screen, since OnNewFrame stores each index even when it skips the
// display.
long ZuCSimulationDataControlerDialog::GetFrameNumber() const {
    return m_lFrameNumber;
}

void ZuCSimulationDataControlerDialog::ShowFrameNumber(long lNumber) {
    m_lFrameNumber = lNumber;
    CString text;
    text.Format(_T("%ld"), lNumber);
    SetDlgItemText(kFrameNumber, text);
}

// The index starts at 0, so 0 is displayed when there is no player or when it supplies no index.
void ZuCSimulationDataControlerDialog::ShowRecentFrame(const CString& strName) {
    unsigned long index = 0;
    if (m_pPlayer)
        m_pPlayer->GetRecentIndex(strName, &index);
    ShowFrameNumber(static_cast<long>(index));
}

// Rebuilds the list from the player. "<None>" is selected first and stays selected unless one of
// the names matches the active data point.
void ZuCSimulationDataControlerDialog::OnDataPointsChanged() {
    CComboBox* list = ComboOf(this, kList);
    if (!list)
        return;
    list->ResetContent();
    list->SetCurSel(list->AddString(kNone));
    if (m_pPlayer) {
        CStringList names;
        m_pPlayer->GetDataPointNames(&names, 1);
        const CString active = m_pPlayer->GetDataPointName(0);
        for (POSITION pos = names.GetHeadPosition(); pos;) {
            const CString name = names.GetNext(pos);
            const int at = list->AddString(m_pPlayer->GetConfigurationInfoText(name, 0));
            // Uses the position AddString returned, because a sorted list may insert the entry
            // anywhere. Selecting by code sends no CBN_SELCHANGE, so this does not run
            // OnListSelection.
            if (!active.IsEmpty() && name.CompareNoCase(active) == 0)
                list->SetCurSel(at);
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

// Stores the index in every case but limits redrawing during play. If frames 11, 12 and 13 arrive
// between two ticks, 11 is shown and the others only update m_lFrameNumber; after the next tick,
// frame 14 is shown. When stopped, each frame is shown at once, so single steps are visible
// immediately.
void ZuCSimulationDataControlerDialog::OnNewFrame(const CString&, ZuCSimulationDataFrame*,
                                                  unsigned long uIndex) {
    m_lFrameNumber = static_cast<long>(uIndex);
    // While playing, the display follows the timer: once per tick.
    if (m_pPlayer && (m_pPlayer->IsOnline() || m_pPlayer->IsReplaying())) {
        if (!m_bRefresh)
            return;
        m_bRefresh = false;
    }
    UpdateControls();
    ShowFrameNumber(m_lFrameNumber);
}

// Replaces a data point's entry after its configuration changed: the old entry is deleted, the new
// text is added and selected, and the controls follow.
void ZuCSimulationDataControlerDialog::OnConfigurationText(const CString& strText) {
    CComboBox* list = ComboOf(this, kList);
    if (!list)
        return;
    const CString name = NameOf(strText);
    // The test for an empty name matters: Left(0) of any entry is empty too, so without it the
    // first entry, whatever it is, would be deleted.
    for (int i = 0; !name.IsEmpty() && i < list->GetCount(); ++i) {
        if (EntryText(list, i).Left(name.GetLength()).CompareNoCase(name) != 0)
            continue;
        list->DeleteString(static_cast<UINT>(i));
        break;
    }
    if (!strText.IsEmpty())
        list->SetCurSel(list->AddString(strText));
    // The order counts. UpdateControls sets the state of the customize button and ShowRecentFrame
    // sets m_lFrameNumber; the last line reads both, and it must also override the frame field's
    // state set by UpdateControls.
    UpdateControls();
    ShowRecentFrame(name);
    Enable(kFrameNumber, GetDlgItem(kCustomize)->IsWindowEnabled() && m_lFrameNumber != 0);
}

// Sets the state of every control from the player's answers for the selected source. It changes
// nothing in the player, so it can be called after any event.
void ZuCSimulationDataControlerDialog::UpdateControls() {
    if (!WindowExists())
        return;
    // Without a player only the list stays usable; all command buttons and the frame field are
    // switched off and the check marks removed.
    if (!m_pPlayer) {
        Enable(kList, 1);
        Enable(kCustomize, 0);
        for (UINT id : kCommandButtons)
            Enable(id, 0);
        Check(ZuID_PLAYER_LOOP, 0);
        Check(ZuID_PLAYER_REPLAY, 0);
        Enable(kFrameNumber, 0);
        return;
    }
    const CString name = SelectedSourceName();
    int enabled = 0, checked = 0;
    m_pPlayer->GetCommandState(name, ZuID_PLAYER_POINT_LIST, &enabled, nullptr);
    Enable(kList, enabled);
    m_pPlayer->GetCommandState(name, ZuID_SIMULATION_CUSTOMIZE, &enabled, nullptr);
    // The player's permission alone is not enough: with "<None>" selected there is no source to
    // act on. This value also gates the frame field and each button set through follow.
    const int customise = enabled && !name.IsEmpty();
    Enable(kCustomize, customise);
    // Enables button id according to the state of a command that may be a different one, but only
    // if a source can be customized.
    auto follow = [&](UINT id, UINT state) {
        int on = 0, check = 0;
        m_pPlayer->GetCommandState(name, state, &on, &check);
        Enable(id, customise ? on : 0);
    };
    follow(ZuID_PLAYER_STORE, ZuID_PLAYER_STORE);
    follow(ZuID_PLAYER_NEXT, ZuID_PLAYER_NEXT);
    // Jumping to the last frame is possible exactly when stepping forward is, so this button takes
    // the state of "next"; "first" takes that of "previous" in the same way.
    follow(ZuID_PLAYER_LAST, ZuID_PLAYER_NEXT);
    follow(ZuID_PLAYER_NEXT_HELD, ZuID_PLAYER_NEXT_HELD);
    follow(ZuID_PLAYER_FIRST, ZuID_PLAYER_PREVIOUS);
    follow(ZuID_PLAYER_PREVIOUS, ZuID_PLAYER_PREVIOUS);
    follow(ZuID_PLAYER_PREVIOUS_HELD, ZuID_PLAYER_PREVIOUS_HELD);
    // Stop, loop and replay do not depend on customise; the player's answer alone decides whether
    // they are enabled.
    m_pPlayer->GetCommandState(name, ZuID_PLAYER_STOP, &enabled, nullptr);
    Enable(ZuID_PLAYER_STOP, enabled);
    m_pPlayer->GetCommandState(name, ZuID_PLAYER_LOOP, &enabled, &checked);
    Enable(ZuID_PLAYER_LOOP, enabled);
    Check(ZuID_PLAYER_LOOP, m_pPlayer->GetPlayerCommand(name) == ZuPLAYER_LOOP);
    m_pPlayer->GetCommandState(name, ZuID_PLAYER_REPLAY, &enabled, &checked);
    Enable(ZuID_PLAYER_REPLAY, enabled);
    Check(ZuID_PLAYER_REPLAY, checked);
    Enable(kFrameNumber, customise);
}

// Choosing "<None>" gives an empty name and deselects the active source, which the player reports
// at index 0. Any other entry selects its data point.
void ZuCSimulationDataControlerDialog::OnListSelection() {
    if (!m_pPlayer)
        return;
    const CString name = SelectedSourceName();
    if (name.IsEmpty())
        m_pPlayer->DeselectDataPoint(m_pPlayer->GetDataPointName(0));
    else
        m_pPlayer->SelectDataPoint(name);
}

// Pressing starts the command of the button concerned, and releasing either button sends
// ZuPLAYER_STOPPED, so the motion lasts as long as the button is held.
void ZuCSimulationDataControlerDialog::OnHeldButton(UINT nID, bool bDown) {
    if (!m_pPlayer)
        return;
    const int command = !bDown                             ? ZuPLAYER_STOPPED
                        : nID == ZuID_PLAYER_PREVIOUS_HELD ? ZuPLAYER_PREVIOUS_HELD
                                                           : ZuPLAYER_NEXT_HELD;
    m_pPlayer->SetPlayerCommand(SelectedSourceName(), command);
}

void ZuCSimulationDataControlerDialog::TakeFrameNumber() {
    const CString name = SelectedSourceName();
    CString typed;
    GetDlgItemText(kFrameNumber, typed);
    long number = 0;
    // The tests run from left to right, so the jump is only tried with a positive number. A
    // negative one would turn into a huge index in the cast: -1 becomes 4294967295 with a 32-bit
    // long.
    if (m_pPlayer && ZuCStringHelper::GetAs(typed, number, 10) && number > 0 &&
        m_pPlayer->JumpToFrame(name, static_cast<unsigned long>(number))) {
        ShowFrameNumber(number);
        return;
    }
    // Reached when the input is rejected or the jump fails. The field returns to the player's
    // recent index, so the typed text does not remain.
    ShowRecentFrame(name);
}

// Each tick permits one more display update during play and watches for the end of a run. If frame
// 13 was the last one drawn and the run ended at 15, the field would stay at 13 without the update
// made here.
void ZuCSimulationDataControlerDialog::OnTimer() {
    m_bRefresh = true;
    const bool running = m_pPlayer && (m_pPlayer->IsOnline() || m_pPlayer->IsReplaying());
    // The first tick after a run shows where it ended.
    if (!running && g_bWasRunning) {
        UpdateControls();
        ShowRecentFrame(SelectedSourceName());
    }
    g_bWasRunning = running;
}

// --- diagnostic panel -----------------------------------------------------

ZuCSimulationDataDiagnosticDialog::ZuCSimulationDataDiagnosticDialog(
    ZuCSimulationDataControler* pPlayer)
    : ZuCSimulationDataPanel(IDD), m_pPlayer(pPlayer) {}

// Follows the same order as the player panel: unbind, unregister, then destroy the window.
ZuCSimulationDataDiagnosticDialog::~ZuCSimulationDataDiagnosticDialog() {
    m_ChangeObject.Bind(nullptr);
    if (m_pPlayer)
        m_pPlayer->RemoveChangeObject(&m_ChangeObject);
    if (WindowExists())
        DestroyWindow();
}

// Once the pointer is cleared, the next OnDataPointsChanged shows "<None>" as the source and
// offers no bodies.
void ZuCSimulationDataDiagnosticDialog::DetachPlayer() {
    if (m_pPlayer)
        m_pPlayer->RemoveChangeObject(&m_ChangeObject);
    m_pPlayer = nullptr;
}

BOOL ZuCSimulationDataDiagnosticDialog::Create(CWnd* pControlBar) {
    if (!CreatePanel(pControlBar))
        return FALSE;
    m_ChangeObject.Bind(this);
    if (m_pPlayer)
        m_pPlayer->AddChangeObject(&m_ChangeObject);
    return TRUE;
}

// Prepares the empty display. The columns have to exist before ShowPose fills the rows, and entry
// 0 of the body list is the "Not connected" text, so real bodies start at entry 1.
BOOL ZuCSimulationDataDiagnosticDialog::OnInitDialog() {
    ZuCSimulationDataPanel::OnInitDialog();
    CRect client;
    CListCtrl* translation = ListOf(this, kTranslation);
    translation->GetClientRect(&client);
    translation->InsertColumn(0, _T(""), LVCFMT_RIGHT, client.Width());
    CListCtrl* rotation = ListOf(this, kRotation);
    rotation->SetExtendedStyle(LVS_EX_GRIDLINES);
    rotation->GetClientRect(&client);
    // Integer division gives three equal columns and may leave a rest: a width of 200 yields 66
    // each, with 2 pixels unused.
    for (int column = 0; column < 3; ++column)
        rotation->InsertColumn(column, _T(""), LVCFMT_RIGHT, client.Width() / 3);
    CComboBox* bodies = ComboOf(this, kBodies);
    bodies->ResetContent();
    bodies->SetCurSel(bodies->AddString(LoadText(6239, _T("Not connected"))));
    CheckRadioButton(kEuler, kKardan, kEuler);
    CheckRadioButton(kDegrees, kRadians, kDegrees);
    ClearPose();
    return TRUE;
}

LRESULT ZuCSimulationDataDiagnosticDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_HELP) {
        ZuShowComponentHelp(IDD, this);
        return TRUE;
    }
    return ZuCSimulationDataPanel::WindowProc(message, wParam, lParam);
}

// Returns a list position, not a pose index: -1 means no selection, 0 means "Not connected", and
// entry n stands for pose n - 1.
int ZuCSimulationDataDiagnosticDialog::SelectedBody() const {
    CComboBox* bodies = ComboOf(const_cast<ZuCSimulationDataDiagnosticDialog*>(this), kBodies);
    return bodies ? bodies->GetCurSel() : -1;
}

void ZuCSimulationDataDiagnosticDialog::ClearPose() {
    ListOf(this, kTranslation)->DeleteAllItems();
    ListOf(this, kRotation)->DeleteAllItems();
    for (int id : {kPhi, kTheta, kPsi})
        SetDlgItemText(id, _T("0.0"));
}

// Rebuilds the body list and the source text for the active data point. pText, if given, is
// displayed in place of the text the player would supply.
void ZuCSimulationDataDiagnosticDialog::OnDataPointsChanged(const CString* pText) {
    CComboBox* bodies = ComboOf(this, kBodies);
    if (!bodies)
        return;
    // Must be read before ResetContent clears the list. The selection is remembered by text
    // because a body may get a different position in the new list.
    const CString remembered = EntryText(bodies, bodies->GetCurSel());
    bodies->ResetContent();
    bodies->AddString(LoadText(6239, _T("Not connected")));
    CString source = m_pPlayer ? m_pPlayer->GetDataPointName(0) : CString();
    CString shown = kNone;
    m_strDiagnosed.Empty();
    ClearPose();
    int selected = 0;
    if (!source.IsEmpty()) {
        shown = pText ? *pText : m_pPlayer->GetConfigurationInfoText(source, 0);
        CStringList names;
        m_pPlayer->GetNumberOfBodies(source, &names);
        for (POSITION pos = names.GetHeadPosition(); pos;) {
            const int at = bodies->AddString(names.GetNext(pos));
            if (EntryText(bodies, at) == remembered)
                selected = at;
        }
        // Holds only the name, because OnNewFrame compares it with the name that arrives with each
        // frame. It stays empty without a source, and frames are then ignored.
        m_strDiagnosed = NameOf(shown);
    }
    SetDlgItemText(kDataSource, shown);
    // Falls back to "Not connected" when the remembered body is no longer among the names.
    bodies->SetCurSel(selected >= 1 ? selected : 0);
}

// Takes only frames of the diagnosed source, and only while a real body is selected. A null or
// empty frame clears the pose, whereas a frame without this body's pose leaves the last values
// standing.
void ZuCSimulationDataDiagnosticDialog::OnNewFrame(const CString& strName,
                                                   ZuCSimulationDataFrame* pFrame) {
    const int body = SelectedBody();
    if (m_strDiagnosed.IsEmpty() || body < 1 || strName.CompareNoCase(m_strDiagnosed) != 0)
        return;
    if (!pFrame || pFrame->IsEmpty()) {
        ClearPose();
        return;
    }
    // A body beyond the frame's poses has nothing to show.
    if (const ZuCSimulationData* pPose = pFrame->GetSimulationData(body - 1))
        ShowPose(*pPose);
}

// Replaces both lists and the three angles with the values of one pose.
void ZuCSimulationDataDiagnosticDialog::ShowPose(const ZuCSimulationData& pose) {
    float v[3], r[3][3];
    pose.GetVector(v);
    pose.GetMatrix3x3(r);
    CListCtrl* translation = ListOf(this, kTranslation);
    CListCtrl* rotation = ListOf(this, kRotation);
    // Redrawing is suspended while the rows are replaced, to avoid flicker with frequent frames.
    // It must be switched on again below, or the lists would stop showing changes.
    translation->SetRedraw(FALSE);
    rotation->SetRedraw(FALSE);
    translation->DeleteAllItems();
    rotation->DeleteAllItems();
    for (int row = 0; row < 3; ++row) {
        translation->InsertItem(row, Formatted(_T("%.4f"), v[row]));
        // InsertItem creates the row and fills column 0. SetItemText can only fill the other two
        // columns once that row exists.
        rotation->InsertItem(row, Formatted(_T("%.4f"), r[row][0]));
        for (int column = 1; column < 3; ++column)
            rotation->SetItemText(row, column, Formatted(_T("%.4f"), r[row][column]));
    }
    translation->SetRedraw(TRUE);
    rotation->SetRedraw(TRUE);
    // The radio buttons are read anew for each pose, so a changed choice of unit or angle type
    // takes effect with the next frame shown.
    const BOOL degrees = IsDlgButtonChecked(kDegrees) == BST_CHECKED;
    double a = 0, b = 0, c = 0;
    if (IsDlgButtonChecked(kEuler) == BST_CHECKED)
        pose.GetEulerAngles(a, b, c, degrees);
    else
        pose.GetKardanAngles(a, b, c, degrees);
    // Radians get more decimals because their numbers are smaller: 0.01 degrees is about 0.00017
    // radians.
    const TCHAR* format = degrees ? _T("%.2f") : _T("%.4f");
    SetDlgItemText(kPhi, Formatted(format, a));
    SetDlgItemText(kTheta, Formatted(format, b));
    SetDlgItemText(kPsi, Formatted(format, c));
}
