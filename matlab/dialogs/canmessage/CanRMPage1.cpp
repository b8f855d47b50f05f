// "Message": the CAN controller, the data file and the message header.
#include "CanRMPages.h"
#include "SelectionDialogs.h"

#include <cstdlib>

// Keeps the dialog's working copy of controller, data file and message header, and moves it
// between controls and block model. LoadFromModel fills the members, a loading UpdateData shows
// them, and a saving UpdateData checks the input, stores it with StoreToModel and hands the header
// to the other pages through Propagate. Loading a message or choosing a controller changes the
// model first and then reloads all four pages from it. While m_bMustLoad is set, a saving exchange
// is refused, because a data file was chosen but no message was taken from it yet.
BEGIN_MESSAGE_MAP(CanRMPage1, CanRMPage)
ON_BN_CLICKED(IDC_P1_DEC, OnDec)
ON_BN_CLICKED(IDC_P1_HEX, OnHex)
ON_EN_KILLFOCUS(IDC_P1_ID, OnIdKillFocus)
ON_BN_CLICKED(IDC_P1_BY_HAND, OnByHand)
ON_BN_CLICKED(IDC_P1_FROM_FILE, OnFromFile)
ON_BN_CLICKED(IDC_P1_LOAD_MESSAGE, OnLoadMessage)
ON_EN_KILLFOCUS(IDC_P1_SAMPLE, OnSampleKillFocus)
ON_CBN_SELCHANGE(IDC_P1_LENGTH, OnLengthChange)
ON_BN_CLICKED(IDC_P1_SELECT_CONTROLLER, OnSelectController)
ON_CBN_SELCHANGE(IDC_P1_DATAFILES, OnDataFileChange)
END_MESSAGE_MAP()

CanRMPage1::CanRMPage1() : CanRMPage(IDD_PAGE_MESSAGE, true) {}

// Must run before OnLoadMessage or OnSelectController can, since both use the three pointers
// without a null test; Propagate and OnLengthChange do test them.
void CanRMPage1::SetLinks(CanRMPage2* p2, CanRMPage3* p3, CanRMPage4* p4) {
    m_pPage2 = p2;
    m_pPage3 = p3;
    m_pPage4 = p4;
}

void CanRMPage1::LoadFromModel() {
    const CanRMDataFile data = m_pModel->GetDataFile();
    m_nDataFileSupport = data.master;
    m_strDataFileList = data.dataFileList;
    m_strSelectedFile = data.selectedFile;
    CString upperFile = m_strSelectedFile, upperList = m_strDataFileList;
    upperFile.MakeUpper();
    upperList.MakeUpper();
    // The file counts as source only if the controller supports data files, the block was set to
    // use one, and the selected file occurs in the list, ignoring case. Otherwise the page falls
    // back to entry by hand.
    m_nDataSource = data.master == 1 && data.local != 0 && upperList.Find(upperFile) >= 0 ? 1 : 0;
    m_bFromFile = m_nDataSource == 1;
    m_bMustLoad = false;

    const CanRMGeneral general = m_pModel->GetControllerSpec();
    m_nBoardType = general.boardType;
    m_nBoardNo = general.boardNo;
    m_nControllerNo = general.controllerNo;
    m_strGroup = general.group;
    m_nGroupNo = general.groupNo;
    // Separate member for the exchange with the dialog field. StoreToModel writes m_nGroupNo,
    // m_nBoardNo and m_nControllerNo, so the copies made here and below serve display only.
    m_dGroupNo = general.groupNo;
    m_strBoardNo.Format("%d", m_nBoardNo);
    m_strControllerNo.Format("%d", m_nControllerNo);
    BoardTypeTexts(m_nBoardType, m_strBoardType, m_strLabels);

    const CanRMMessageHeader header = m_pModel->GetMessageHeader();
    m_bUseAsBlockName = header.MsgOnBlocknameSelected;
    m_strName = header.MsgName;
    m_nIdFormat = header.MsgIdFormat;
    m_nIdDisplay = header.MsgIdNumFormat;
    m_nLength = header.MsgLength;
    m_dSampleTime = header.SampleTime;
    m_strComment = JoinCommentLines(header.comment);
    // The page has no integer member for the identifier: m_Formatter holds it, and StoreToModel,
    // OnDec and OnHex take it from Value().
    m_strId = m_Formatter.Format(
        header.MsgId, m_nIdDisplay == 1 ? NumberFormatter::Hexadecimal : NumberFormatter::Decimal,
        true);
    // The value drives a pair of radio buttons, so anything but 1 becomes 0, matching the decimal
    // format chosen above. A stored 2 is shown as decimal and written back as 0.
    if (m_nIdDisplay != 1)
        m_nIdDisplay = 0;
    SetModified(FALSE);
}

void CanRMPage1::StoreToModel() {
    // Read, change, put back: dataFileList is not edited on this page and would be lost if a fresh
    // struct were stored. The controller section below is built anew because all five of its
    // fields are set.
    CanRMDataFile data = m_pModel->GetDataFile();
    data.master = m_nDataFileSupport;
    data.local = m_nDataSource == 1 ? 1 : 0;
    data.selectedFile = m_strSelectedFile;
    m_pModel->SetDataFile(data);

    CanRMMessageHeader header = m_pModel->GetMessageHeader();
    header.MsgOnBlocknameSelected = m_bUseAsBlockName;
    header.MsgName = m_strName;
    header.MsgIdFormat = m_nIdFormat;
    header.MsgId = m_Formatter.Value();
    header.MsgLength = m_nLength;
    header.SampleTime = m_dSampleTime;
    header.MsgIdNumFormat = m_nIdDisplay;
    header.comment = SplitCommentText(m_strComment);
    m_pModel->SetMessageHeader(header);

    CanRMGeneral general;
    general.boardType = m_nBoardType;
    general.boardNo = m_nBoardNo;
    general.controllerNo = m_nControllerNo;
    general.group = m_strGroup;
    general.groupNo = m_nGroupNo;
    m_pModel->SetControllerSpec(general);
}

// Needs the formatter and m_nLength to be up to date, so it runs after a checked exchange or a
// reload. Page 2 also learns whether the signals come from a file, which locks its editor.
void CanRMPage1::Propagate() {
    CString length;
    length.Format("%d", m_nLength);
    const CString id = m_Formatter.Text();
    CanRMPage* pages[] = {m_pPage2, m_pPage3, m_pPage4};
    for (CanRMPage* page : pages)
        if (page)
            page->SetHeader(m_strName, id, length);
    if (m_pPage2)
        m_pPage2->SetFromFile(m_nDataSource == 1);
}

BOOL CanRMPage1::OnInitDialog() {
    CanRMPage::OnInitDialog();
    // The field is hidden rather than removed because DoDataExchange still exchanges m_dGroupNo
    // with it, and DDX needs the control to exist.
    if (CWnd* group = GetDlgItem(IDC_P1_GROUPNO))
        group->ShowWindow(0);
    return TRUE;
}

// Returns 0 for a good identifier, otherwise the string resource to show. The formatter's current
// mode decides how the text is read.
UINT CanRMPage1::CheckIdentifier(NumberFormatter& formatter, const CString& text, int format) {
    // More than eight significant hexadecimal digits do not fit 32 bits.
    if (formatter.Mode() == NumberFormatter::Hexadecimal) {
        CString digits = text;
        digits.MakeUpper();
        if (digits.Left(2) == "0X")
            digits = digits.Mid(2);
        // Leading zeros do not count: "0x0012345678" leaves eight digits and goes on, "123456789"
        // has nine and is refused.
        int first = 0;
        while (first < digits.GetLength() && digits[first] == '0')
            ++first;
        if (digits.GetLength() - first > 8)
            return IDS_INVALID_VALUE;
    }
    if (!formatter.Parse(text))
        return IDS_INVALID_VALUE;
    const int value = formatter.Value();
    // Both limits are inclusive. Hexadecimal 7EF is 2031 and passes as a standard identifier; 7F0
    // is 2032 and is accepted only in the extended format, which ends at 2^29 - 1.
    if (format == 0 && (value < 0 || value > 2031))
        return IDS_INVALID_STD_ID;
    if (format == 1 && (value < 0 || value > 536870911))
        return IDS_INVALID_XTD_ID;
    return 0;
}

// Reads the controls, not the members, because it also runs when the field loses focus, before any
// exchange. The parse works on m_Formatter itself, from which StoreToModel later takes the
// identifier.
bool CanRMPage1::IdentifierCheck() {
    CString text;
    GetDlgItemText(IDC_P1_ID, text);
    const int format = IsDlgButtonChecked(IDC_P1_XTD) ? 1 : 0;
    const UINT failure = CheckIdentifier(m_Formatter, text, format);
    if (!failure)
        return true;
    CString message;
    KorvantLoadString(message, failure);
    Warn(message, IDC_P1_ID);
    return false;
}

bool CanRMPage1::SampleTimeCheck() {
    CString text;
    GetDlgItemText(IDC_P1_SAMPLE, text);
    // atof gives 0 for text that does not start with a number, so such input is judged as a sample
    // time of 0.
    if (SampleTimeValid(std::atof(text.GetString())))
        return true;
    CString message;
    KorvantLoadString(message, IDS_INVALID_SAMPLE_TIME);
    Warn(message, IDC_P1_SAMPLE);
    return false;
}

void CanRMPage1::DoDataExchange(CDataExchange* pDX) {
    CanRMPage::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_P1_BOARDTYPE, m_strBoardType);
    DDX_Text(pDX, IDC_P1_BOARDNO, m_strBoardNo);
    DDX_Text(pDX, IDC_P1_CTRLNO, m_strControllerNo);
    DDX_Text(pDX, IDC_P1_GROUPNO, m_dGroupNo);
    DDX_Radio(pDX, IDC_P1_BY_HAND, m_nDataSource);
    DDX_Text(pDX, IDC_P1_NAME, m_strName);
    DDX_Check(pDX, IDC_P1_BLOCKNAME, m_bUseAsBlockName);
    DDX_Radio(pDX, IDC_P1_STD, m_nIdFormat);
    DDX_Radio(pDX, IDC_P1_DEC, m_nIdDisplay);
    DDX_Text(pDX, IDC_P1_ID, m_strId);
    // The row index is the message length itself, row 0 meaning 0 bytes, so the rows must count up
    // from 0 without gaps.
    DDX_CBIndex(pDX, IDC_P1_LENGTH, m_nLength);
    DDX_Text(pDX, IDC_P1_SAMPLE, m_dSampleTime);
    DDX_Text(pDX, IDC_P1_COMMENT, m_strComment);
    // Must directly follow the DDX call of the comment field, since a DDV check refers to the
    // control exchanged last.
    DDV_MaxChars(pDX, m_strComment, 512);
    if (pDX->m_bSaveAndValidate) {
        // The exception makes UpdateData return FALSE. Each check has already shown its message,
        // and the model stays untouched until all of them pass.
        if (!IdentifierCheck() || !SampleTimeCheck())
            throw new CUserException;
        if (m_bMustLoad) {
            Warn("Either load a message\nor select 'Parameterize block by hand'.",
                 IDC_P1_LOAD_MESSAGE);
            throw new CUserException;
        }
        StoreToModel();
        Propagate();
        return;
    }
    SetDlgItemText(IDC_P1_BOARDTYPE_LABEL, m_strLabels[0]);
    SetDlgItemText(IDC_P1_BOARDNO_LABEL, m_strLabels[1]);
    SetDlgItemText(IDC_P1_CTRLNO_LABEL, m_strLabels[2]);
    m_nLastLength = m_nLength;
    EnableStates(Editable());
}

// Besides enabling controls, this fills the data-file list when it is empty. To force a refill,
// callers empty the combo box and m_DataFilePaths first.
void CanRMPage1::EnableStates(bool editable) {
    auto enable = [this](int id, bool on) {
        if (CWnd* control = GetDlgItem(id))
            control->EnableWindow(on ? TRUE : FALSE);
    };
    auto* list = static_cast<CComboBox*>(GetDlgItem(IDC_P1_DATAFILES));
    const bool fileChecked = IsDlgButtonChecked(IDC_P1_FROM_FILE) != 0;
    if (list->GetCount() > 0) {
        list->EnableWindow(list->GetCount() > 1 && fileChecked && m_bFromFile);
    } else {
        m_DataFilePaths = SplitDataFileList(m_strDataFileList);
        int match = -1;
        for (size_t i = 0; i < m_DataFilePaths.size(); ++i) {
            if (match < 0 && m_DataFilePaths[i].CompareNoCase(m_strSelectedFile) == 0)
                match = static_cast<int>(i);
            const int row = list->AddString(AbbreviatePath(m_DataFilePaths[i]));
            // Item data is the path index plus one, so 0 is left for the placeholder rows: the
            // first path carries 1, and OnDataFileChange subtracts one again.
            list->SetItemData(row, i + 1);
        }
        if (match < 0 && m_nDataSource == 1) {
            if (list->GetCount() >= 2)
                list->InsertString(0, "<no file selected>");
            list->SetCurSel(0);
            list->EnableWindow(editable && m_bFromFile);
        } else {
            // A placeholder in row 0 moves the files down by one: match 1 is then row 2. This
            // relies on the combo box keeping insertion order.
            bool shifted = false;
            if (!editable) {
                list->InsertString(0, "<no datafile support>");
                shifted = true;
            } else if (match < 0 && list->GetCount() > 1) {
                list->InsertString(0, "<no file selected>");
                shifted = true;
            }
            if (list->GetCount() < 2 || match < 0)
                list->SetCurSel(0);
            else
                list->SetCurSel(match + (shifted ? 1 : 0));
            list->EnableWindow(list->GetCount() > 1 && m_bFromFile);
        }
    }
    const bool sources = editable && m_nDataFileSupport == 1;
    enable(IDC_P1_BY_HAND, sources);
    enable(IDC_P1_FROM_FILE, sources);
    enable(IDC_P1_LOAD_MESSAGE, sources && fileChecked);
    for (int id : {IDC_P1_BOARDTYPE, IDC_P1_BOARDNO, IDC_P1_CTRLNO, IDC_P1_SELECT_CONTROLLER,
                   IDC_P1_BLOCKNAME, IDC_P1_DEC, IDC_P1_HEX, IDC_P1_SAMPLE})
        enable(id, editable);
    // These fields are described by the data file, so they are open only for entry by hand.
    for (int id : {IDC_P1_NAME, IDC_P1_STD, IDC_P1_XTD, IDC_P1_ID, IDC_P1_LENGTH, IDC_P1_COMMENT})
        enable(id, editable && !m_bFromFile);
}

// Rewrites the stored value, not the typed text; OnIdKillFocus has parsed that text when the focus
// moved to the button.
void CanRMPage1::OnDec() {
    SetDlgItemText(IDC_P1_ID,
                   m_Formatter.Format(m_Formatter.Value(), NumberFormatter::Decimal, true));
}

void CanRMPage1::OnHex() {
    SetDlgItemText(IDC_P1_ID,
                   m_Formatter.Format(m_Formatter.Value(), NumberFormatter::Hexadecimal, true));
}

void CanRMPage1::OnIdKillFocus() {
    IdentifierCheck();
}

void CanRMPage1::OnSampleKillFocus() {
    SampleTimeCheck();
}

void CanRMPage1::OnByHand() {
    m_bMustLoad = false;
    m_bFromFile = false;
    EnableStates(Editable());
}

void CanRMPage1::OnFromFile() {
    // Emptying the list makes EnableStates build it again, now with m_bFromFile set, which it
    // reads to enable the list.
    static_cast<CComboBox*>(GetDlgItem(IDC_P1_DATAFILES))->ResetContent();
    m_DataFilePaths.clear();
    m_bMustLoad = true;
    m_bFromFile = true;
    EnableStates(Editable());
}

void CanRMPage1::OnDataFileChange() {
    auto* list = static_cast<CComboBox*>(GetDlgItem(IDC_P1_DATAFILES));
    const int row = list->GetCurSel();
    if (row < 0)
        return;
    const size_t item = static_cast<size_t>(list->GetItemData(row));
    // Turns away the placeholder (0) and also CB_ERR, which becomes a huge number as size_t.
    if (item == 0 || item > m_DataFilePaths.size())
        return;
    const CString path = m_DataFilePaths[item - 1];
    CanRMDataFile data = m_pModel->GetDataFile();
    if (path.CompareNoCase(data.selectedFile) == 0)
        return;
    m_bMustLoad = true;
    m_strSelectedFile = path;
    data.selectedFile = path;
    // The model gets the path at once, because OnLoadMessage opens its dialog on the model before
    // the page is stored.
    m_pModel->SetDataFile(data);
}

void CanRMPage1::OnLengthChange() {
    auto* list = static_cast<CComboBox*>(GetDlgItem(IDC_P1_LENGTH));
    const int chosen = list->GetCurSel();
    if (chosen == 0 && m_pPage2 && m_pPage2->ListedSignals() > 0) {
        AfxMessageBox("A Message length of 0 bytes can not be selected while there are still "
                      "signals in the message.\nPlease remove all signals or choose an "
                      "appropriate message lenght.",
                      MB_ICONEXCLAMATION);
        // SetCurSel sends no CBN_SELCHANGE, so putting the old length back does not enter this
        // handler again.
        list->SetCurSel(m_nLastLength);
        return;
    }
    m_nLastLength = chosen;
}

void CanRMPage1::LoadAllPages() {
    LoadFromModel();
    m_pPage2->LoadFromModel();
    // A property page has no window until it is first shown; its OnInitDialog then builds the
    // filter from the signals loaded here.
    if (m_pPage2->m_hWnd)
        m_pPage2->RebuildModeFilter();
    m_pPage3->LoadFromModel();
    m_pPage4->LoadFromModel();
    // The block now differs from what it stores: Apply stays offered.
    SetModified(TRUE);
}

void CanRMPage1::OnLoadMessage() {
    MessageSelectionDialog dialog(m_pModel, this);
    if (dialog.DoModal() != IDOK || dialog.GetSelectedIndex() < 0)
        return;
    const CString name = dialog.GetSelectedMessageName();
    // Cleared before the exchange, which would otherwise refuse with the request to load a
    // message; set again if the load fails.
    m_bMustLoad = false;
    UpdateData(TRUE); // its checks report, but the message is loaded anyway
    // All four pages are stored first because LoadAllPages rereads everything from the model and
    // would drop their edits.
    StoreToModel();
    m_pPage2->StoreToModel();
    m_pPage3->StoreToModel();
    m_pPage4->StoreToModel();
    if (!m_pModel->GetDataFileMessageData(name)) {
        m_bMustLoad = true;
        return;
    }
    LoadAllPages();
    UpdateData(FALSE);
    // The other pages show the loaded header at once.
    Propagate();
    m_bMustLoad = false;
}

void CanRMPage1::OnSelectController() {
    bool queried = false;
    const ControllerList list = m_pModel->GetControllerList(&queried);
    if (!queried)
        return; // the failure was shown; no dialog on an old list
    ControllerSelectionDialog dialog(list, this);
    const int index = dialog.DoModal() == IDOK ? dialog.GetValidSelection() : -1;
    if (index >= 0)
        ApplyController(list.controllers[static_cast<size_t>(index)]);
    // Confirmed or not, every page shows the model again.
    static_cast<CComboBox*>(GetDlgItem(IDC_P1_DATAFILES))->ResetContent();
    // Cleared together with the combo box, whose item data are indexes into this vector.
    m_DataFilePaths.clear();
    LoadAllPages();
    UpdateData(FALSE);
}

void CanRMPage1::ApplyController(const ControllerEntry& entry) {
    CanRMGeneral general;
    general.boardType = static_cast<int>(entry.boardType);
    general.boardNo = static_cast<int>(entry.boardNo);
    general.controllerNo = static_cast<int>(entry.controllerNo);
    general.group = entry.group;
    general.groupNo = entry.groupNo;
    m_pModel->SetControllerSpec(general);
    // selectedFile stays while the list is replaced. If the new controller's list lacks that file,
    // LoadFromModel switches the page to entry by hand.
    CanRMDataFile data = m_pModel->GetDataFile();
    data.master = static_cast<int>(entry.dataFileSupport);
    data.dataFileList = entry.dataFileList;
    m_pModel->SetDataFile(data);
}
