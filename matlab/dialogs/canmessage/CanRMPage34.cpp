// "Options" and "Custom Encoding".
#include "CanRMPages.h"

#include <cstdlib>

// ---- "Options" -----------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CanRMPage3, CanRMPage)
ON_BN_CLICKED(IDC_P3_INITIAL, OnInitialClicked)
ON_BN_CLICKED(IDC_P3_TERMINATION, OnTerminationClicked)
ON_EN_KILLFOCUS(IDC_P3_INITIAL_TEXT, OnInitialKillFocus)
ON_EN_KILLFOCUS(IDC_P3_TERMINATION_TEXT, OnTerminationKillFocus)
ON_BN_CLICKED(IDC_P3_TRIGGER_PORT, OnTriggerPort)
ON_BN_CLICKED(IDC_P3_ENABLE_PORT, OnEnablePort)
ON_CBN_SELCHANGE(IDC_P3_TRIGGER_TYPE, OnTriggerType)
END_MESSAGE_MAP()

CanRMPage3::CanRMPage3() : CanRMPage(IDD_PAGE_OPTIONS, true) {}

void CanRMPage3::LoadFromModel() {
    const CanRMOptions o = m_pModel->GetOptions();
    m_bStatus = o.status;
    m_bTime = o.time;
    m_bDeltaTime = o.deltaTime;
    m_bDelayTime = o.delayTime;
    m_bSignalNames = o.signalNamesOnInports;
    m_bInitial = o.initialMsgSelected;
    m_strInitial = o.initialMsg;
    m_bTermination = o.terminationMsgSelected;
    m_strTermination = o.terminationMsg;
    m_bEnablePort = o.enablePort;
    m_bTriggerPort = o.triggerPortSelected;
    m_nTriggerType = o.triggerType;
    m_bUnusedBitsToOne = o.unusedBitsToOne;
    // "function-call", index 3 of the trigger list, and the enable port exclude each other. When
    // the model holds both with the trigger port on, the enable port gives way here. With the
    // trigger port off, type 3 is an unused value and the enable port stays. The model itself
    // changes only when the page is stored.
    if (m_bEnablePort && m_bTriggerPort && m_nTriggerType == 3)
        m_bEnablePort = 0;
    SetModified(FALSE);
}

void CanRMPage3::StoreToModel() {
    CanRMOptions o = m_pModel->GetOptions(); // the custom-encoding part stays
    o.status = m_bStatus;
    o.time = m_bTime;
    o.deltaTime = m_bDeltaTime;
    o.delayTime = m_bDelayTime;
    o.signalNamesOnInports = m_bSignalNames;
    o.initialMsgSelected = m_bInitial;
    o.initialMsg = m_strInitial;
    o.terminationMsgSelected = m_bTermination;
    o.terminationMsg = m_strTermination;
    o.enablePort = m_bEnablePort;
    o.triggerPortSelected = m_bTriggerPort;
    o.triggerType = m_nTriggerType;
    o.unusedBitsToOne = m_bUnusedBitsToOne;
    m_pModel->SetOptions(o);
}

BOOL CanRMPage3::OnInitDialog() {
    return CanRMPage::OnInitDialog();
}

// Works on the text in the edit control, not on the member, so it can run on a focus change as
// well as during a data exchange. Any failure is reported here, and the caller only has to decide
// whether to go on.
bool CanRMPage3::ContentsCheck(int editId) {
    CString text;
    GetDlgItemText(editId, text);
    CString upper = text;
    upper.MakeUpper();
    CString cleaned;
    const int result = CheckMessageContents(text, cleaned);
    // The field is rewritten only when a prefix was typed: "0x1f" becomes "1F", while "1f" stays
    // as it is. This happens before the result is looked at, so a text that fails the check loses
    // its prefix too.
    if (upper.Left(2) == "0X")
        SetDlgItemText(editId, cleaned);
    if (result == 1) {
        Warn("Please insert a hexadicimal number.", editId);
        return false;
    }
    // Eight bytes are 16 hexadecimal digits, the limit that CheckMessageContents applies after
    // dropping the prefix.
    if (result == 2) {
        Warn("The specified message contents is too long.\nThe maximum message length is 8 "
             "bytes only.",
             editId);
        return false;
    }
    return true;
}

// Runs in both directions. On saving, the controls fill the members, the two message texts are
// checked, and StoreToModel comes last, so a failed check leaves the model untouched. On loading,
// the members fill the controls and the enable states follow from them.
void CanRMPage3::DoDataExchange(CDataExchange* pDX) {
    CanRMPage::DoDataExchange(pDX);
    ExchangeHeader(pDX);
    DDX_Check(pDX, IDC_P3_SIGNAL_NAMES, m_bSignalNames);
    DDX_Check(pDX, IDC_P3_STATUS, m_bStatus);
    DDX_Check(pDX, IDC_P3_TIME, m_bTime);
    DDX_Check(pDX, IDC_P3_DELTA_TIME, m_bDeltaTime);
    DDX_Check(pDX, IDC_P3_DELAY_TIME, m_bDelayTime);
    DDX_Check(pDX, IDC_P3_ENABLE_PORT, m_bEnablePort);
    DDX_Check(pDX, IDC_P3_TRIGGER_PORT, m_bTriggerPort);
    // Yields the index of the selected entry, or -1 when nothing is selected.
    DDX_CBIndex(pDX, IDC_P3_TRIGGER_TYPE, m_nTriggerType);
    // A mend: with the enable port used, "function-call" has left the list, and a block
    // whose unused trigger type is "function-call" shows none; it keeps its trigger
    // type instead of having -1 written to it.
    if (pDX->m_bSaveAndValidate && m_nTriggerType < 0)
        m_nTriggerType = m_pModel->GetOptions().triggerType;
    DDX_Check(pDX, IDC_P3_INITIAL, m_bInitial);
    DDX_Check(pDX, IDC_P3_TERMINATION, m_bTermination);
    DDX_Check(pDX, IDC_P3_UNUSED_BITS, m_bUnusedBitsToOne);
    DDX_Text(pDX, IDC_P3_TERMINATION_TEXT, m_strTermination);
    // The contents count only while the option is on, so a bad text behind a cleared check box
    // does not block leaving the page. Throwing CUserException by pointer is the class library's
    // way to abort an exchange: UpdateData catches it and returns FALSE.
    if (pDX->m_bSaveAndValidate && m_bTermination && !ContentsCheck(IDC_P3_TERMINATION_TEXT))
        throw new CUserException;
    DDX_Text(pDX, IDC_P3_INITIAL_TEXT, m_strInitial);
    if (pDX->m_bSaveAndValidate) {
        if (m_bInitial && !ContentsCheck(IDC_P3_INITIAL_TEXT))
            throw new CUserException;
        StoreToModel();
        return;
    }
    // Must follow the exchanges above, because EnableStates reads the two message check boxes from
    // the controls.
    EnableStates(Editable());
}

// Mixes two sources: the message check boxes are read from the controls, while the trigger and
// enable port states come from the members. Both have to be up to date before the call.
void CanRMPage3::EnableStates(bool editable) {
    auto enable = [this](int id, bool on) {
        if (CWnd* control = GetDlgItem(id))
            control->EnableWindow(on ? TRUE : FALSE);
    };
    for (int id :
         {IDC_P3_STATUS, IDC_P3_TIME, IDC_P3_DELTA_TIME, IDC_P3_DELAY_TIME, IDC_P3_SIGNAL_NAMES,
          IDC_P3_INITIAL, IDC_P3_TERMINATION, IDC_P3_TRIGGER_PORT, IDC_P3_UNUSED_BITS})
        enable(id, editable);
    enable(IDC_P3_INITIAL_TEXT, editable && IsDlgButtonChecked(IDC_P3_INITIAL));
    enable(IDC_P3_TERMINATION_TEXT, editable && IsDlgButtonChecked(IDC_P3_TERMINATION));
    // Index 3 is "function-call", so the enable port is locked only while the trigger port is on
    // and that entry is chosen. Indexes 0 to 2 leave it available.
    enable(IDC_P3_ENABLE_PORT, editable && !(m_bTriggerPort && m_nTriggerType > 2));
    enable(IDC_P3_TRIGGER_TYPE, editable && m_bTriggerPort);
    // Runs at every refresh of the page. Once the list is down to three entries, deleting index 3
    // just returns an error and changes nothing, so repeating it does no harm. If the deleted
    // entry was the selected one, the list is left without a selection.
    if (m_bEnablePort)
        static_cast<CComboBox*>(GetDlgItem(IDC_P3_TRIGGER_TYPE))->DeleteString(3);
}

void CanRMPage3::OnInitialClicked() {
    GetDlgItem(IDC_P3_INITIAL_TEXT)->EnableWindow(IsDlgButtonChecked(IDC_P3_INITIAL) != 0);
}

void CanRMPage3::OnTerminationClicked() {
    GetDlgItem(IDC_P3_TERMINATION_TEXT)->EnableWindow(IsDlgButtonChecked(IDC_P3_TERMINATION) != 0);
}

// The result is not needed here: the user gets the warning and the focus back, and the refusal to
// save lies in DoDataExchange. Unlike there, the check box is not consulted.
void CanRMPage3::OnInitialKillFocus() {
    ContentsCheck(IDC_P3_INITIAL_TEXT);
}

void CanRMPage3::OnTerminationKillFocus() {
    ContentsCheck(IDC_P3_TERMINATION_TEXT);
}

void CanRMPage3::OnTriggerPort() {
    m_bTriggerPort = IsDlgButtonChecked(IDC_P3_TRIGGER_PORT) ? 1 : 0;
    auto* list = static_cast<CComboBox*>(GetDlgItem(IDC_P3_TRIGGER_TYPE));
    list->EnableWindow(m_bTriggerPort);
    // The list can be without a selection, for example after its selected "function-call" entry
    // was deleted. Choosing the first entry gives the next exchange a valid index instead of -1.
    if (list->GetCurSel() < 0)
        list->SetCurSel(0);
    // Asks the list rather than m_nTriggerType, since the selection may just have been set above
    // without the member following.
    GetDlgItem(IDC_P3_ENABLE_PORT)->EnableWindow(!(m_bTriggerPort && list->GetCurSel() > 2));
}

// Keeps the trigger list in step with the check box: using the enable port takes "function-call"
// out of the list, and giving it up brings the entry back. The count test prevents a second copy
// when the entry is still there.
void CanRMPage3::OnEnablePort() {
    m_bEnablePort = IsDlgButtonChecked(IDC_P3_ENABLE_PORT) ? 1 : 0;
    auto* list = static_cast<CComboBox*>(GetDlgItem(IDC_P3_TRIGGER_TYPE));
    if (m_bEnablePort)
        list->DeleteString(3);
    else if (list->GetCount() <= 3)
        list->AddString("function-call");
}

void CanRMPage3::OnTriggerType() {
    m_bEnablePort = IsDlgButtonChecked(IDC_P3_ENABLE_PORT) ? 1 : 0;
    auto* list = static_cast<CComboBox*>(GetDlgItem(IDC_P3_TRIGGER_TYPE));
    m_nTriggerType = list->GetCurSel();
    // Choosing "function-call" switches the enable port off. CheckDlgButton sends no click
    // notification, so OnEnablePort does not run and the member has to be cleared by hand along
    // with the box.
    if (m_nTriggerType == 3) {
        m_bEnablePort = 0;
        CheckDlgButton(IDC_P3_ENABLE_PORT, BST_UNCHECKED);
        GetDlgItem(IDC_P3_ENABLE_PORT)->EnableWindow(FALSE);
    } else {
        GetDlgItem(IDC_P3_ENABLE_PORT)->EnableWindow(TRUE);
    }
}

// ---- "Custom Encoding" -------------------------------------------------------------

BEGIN_MESSAGE_MAP(CanRMPage4, CanRMPage)
ON_BN_CLICKED(IDC_P4_SELECTED, OnSelected)
ON_BN_CLICKED(IDC_P4_INPORT, OnInport)
ON_BN_CLICKED(IDC_P4_OUTPORT, OnOutport)
ON_EN_KILLFOCUS(IDC_P4_INPORT_WIDTH, OnInportWidthKillFocus)
ON_EN_KILLFOCUS(IDC_P4_OUTPORT_WIDTH, OnOutportWidthKillFocus)
ON_EN_CHANGE(IDC_P4_FCN, OnFunctionChange)
END_MESSAGE_MAP()

CanRMPage4::CanRMPage4() : CanRMPage(IDD_PAGE_CUSTOM_ENCODING, false) {}

void CanRMPage4::LoadFromModel() {
    const CanRMOptions o = m_pModel->GetOptions();
    m_bSelected = o.customEncodingSelected;
    m_strFunction = o.functionName;
    m_bInport = o.inportSelected;
    m_nInportWidth = o.inportWidth;
    m_bOutport = o.outportSelected;
    m_nOutportWidth = o.outportWidth;
    // The prototype is not part of the options. It is derived from the board type and the members
    // just loaded, so it has to come after them.
    m_strPrototype = EncodingPrototype(m_pModel->GetControllerSpec().boardType, m_strFunction,
                                       m_bSelected != 0, m_bInport != 0, m_bOutport != 0);
    SetModified(FALSE);
}

void CanRMPage4::StoreToModel() {
    CanRMOptions o = m_pModel->GetOptions(); // the other options stay
    o.customEncodingSelected = m_bSelected;
    o.functionName = m_strFunction;
    o.inportSelected = m_bInport;
    o.inportWidth = m_nInportWidth;
    o.outportSelected = m_bOutport;
    o.outportWidth = m_nOutportWidth;
    m_pModel->SetOptions(o);
}

// Each port flag is exchanged before its width because the range check depends on it. A width
// outside 1 to 64 aborts the save before StoreToModel is reached.
void CanRMPage4::DoDataExchange(CDataExchange* pDX) {
    CanRMPage::DoDataExchange(pDX);
    ExchangeHeader(pDX);
    DDX_Check(pDX, IDC_P4_SELECTED, m_bSelected);
    DDX_Text(pDX, IDC_P4_FCN, m_strFunction);
    DDX_Check(pDX, IDC_P4_INPORT, m_bInport);
    // The range check has to follow this exchange directly: on failure the class library puts the
    // focus on the control exchanged last.
    DDX_Text(pDX, IDC_P4_INPORT_WIDTH, m_nInportWidth);
    // A width whose port is off is not used, so it is not checked.
    if (m_bInport)
        DDV_MinMaxInt(pDX, m_nInportWidth, 1, 64);
    DDX_Check(pDX, IDC_P4_OUTPORT, m_bOutport);
    DDX_Text(pDX, IDC_P4_OUTPORT_WIDTH, m_nOutportWidth);
    if (m_bOutport)
        DDV_MinMaxInt(pDX, m_nOutportWidth, 1, 64);
    DDX_Text(pDX, IDC_P4_PROTOTYPE, m_strPrototype);
    if (pDX->m_bSaveAndValidate) {
        StoreToModel();
        return;
    }
    EnableStates(Editable());
}

// Works from the members alone, so a handler must update its member before calling this. It ends
// by rebuilding the prototype, which depends on the same flags.
void CanRMPage4::EnableStates(bool editable) {
    auto enable = [this](int id, bool on) {
        if (CWnd* control = GetDlgItem(id))
            control->EnableWindow(on ? TRUE : FALSE);
    };
    enable(IDC_P4_SELECTED, editable);
    for (int id : {IDC_P4_FCN, IDC_P4_INPORT, IDC_P4_OUTPORT})
        enable(id, editable && m_bSelected);
    enable(IDC_P4_INPORT_WIDTH, editable && m_bInport);
    enable(IDC_P4_OUTPORT_WIDTH, editable && m_bOutport);
    RebuildPrototype();
}

void CanRMPage4::RebuildPrototype() {
    m_strPrototype = EncodingPrototype(m_pModel->GetControllerSpec().boardType, m_strFunction,
                                       m_bSelected != 0, m_bInport != 0, m_bOutport != 0);
    SetDlgItemText(IDC_P4_PROTOTYPE, m_strPrototype);
}

void CanRMPage4::OnSelected() {
    m_bSelected = IsDlgButtonChecked(IDC_P4_SELECTED) ? 1 : 0;
    EnableStates(Editable());
}

// The reference is bound to m_bInport or m_bOutport. It has to be set before RebuildPrototype,
// which reads these members to decide which port arguments appear.
void CanRMPage4::PortClicked(int checkId, int editId, int& member) {
    member = IsDlgButtonChecked(checkId) ? 1 : 0;
    GetDlgItem(editId)->EnableWindow(member);
    CString text;
    GetDlgItemText(editId, text);
    // Puts in the smallest width the range check accepts, so that a port just switched on does not
    // start with a value that blocks saving.
    if (text.IsEmpty() || text == "0")
        SetDlgItemText(editId, "1");
    RebuildPrototype();
}

void CanRMPage4::OnInport() {
    PortClicked(IDC_P4_INPORT, IDC_P4_INPORT_WIDTH, m_bInport);
}

void CanRMPage4::OnOutport() {
    PortClicked(IDC_P4_OUTPORT, IDC_P4_OUTPORT_WIDTH, m_bOutport);
}

// Corrects the field in place when the focus leaves it. Text without a leading number parses as 0
// and becomes 1, "200" becomes 64, and "12ab" is rewritten as "12".
void CanRMPage4::ClampWidth(int editId) {
    CString text;
    GetDlgItemText(editId, text);
    long value = std::strtol(text.GetString(), nullptr, 10);
    if (value == 0)
        value = 1;
    else if (value > 64)
        value = 64;
    CString shown;
    shown.Format("%ld", value);
    SetDlgItemText(editId, shown);
}

void CanRMPage4::OnInportWidthKillFocus() {
    ClampWidth(IDC_P4_INPORT_WIDTH);
}

void CanRMPage4::OnOutportWidthKillFocus() {
    ClampWidth(IDC_P4_OUTPORT_WIDTH);
}

// Follows the typing character by character. Only the name is fetched: a full UpdateData would run
// the width checks and store to the model in the middle of an edit.
void CanRMPage4::OnFunctionChange() {
    GetDlgItemText(IDC_P4_FCN, m_strFunction);
    RebuildPrototype();
}
