// "Message Composition": the signal list, the mode filter and the editor.
#include "CanRMPages.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace {

// A text read as an integer the way the C runtime of the original platform
// does: leading blanks, a sign, digits; saturating at the 32-bit limits.
int TextToInt(const CString& text) {
    // Reading stops at the first character that is no digit: "5abc" gives 5 and "abc" gives 0, so
    // a caller that must tell text from zero has to test for it, as EditorCheck does.
    const long long value = std::strtoll(text.GetString(), nullptr, 10);
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

CString Decimal(long long value) {
    CString text;
    text.Format("%lld", value);
    return text;
}

// The positions are the codes stored in CanRMSignal and the rows of the editor's combo boxes. Type
// 1 is the mode signal and type 2 a mode-dependent one; layout 2 is exempt from the bit range
// checks in EditorCheck.
const char* const kTypeTexts[] = {"S", "M", "MD"};
const char* const kDataTypeTexts[] = {"U", "S"};
const char* const kLayoutTexts[] = {"LE", "BE", "MB"};

// An index outside the table, such as the -1 of an empty combo box selection, gives an empty cell.
const char* Pick(const char* const* texts, int count, int index) {
    return index >= 0 && index < count ? texts[index] : "";
}

CString Trimmed(CString text) {
    text.TrimLeft();
    text.TrimRight();
    return text;
}

} // namespace

// The handlers move the editor between states. A click on a row leads to Selected, OnNew to
// EditingNew, OnCopy to EditingCopy; confirming, cancelling or deleting leads back to Idle.
// m_bPending marks unconfirmed input: it locks the list and its commands and makes a saving
// exchange fail. Handlers change state and flag first and call EnableStates last, since it derives
// the controls from both.
BEGIN_MESSAGE_MAP(CanRMPage2, CanRMPage)
ON_NOTIFY(NM_CLICK, IDC_P2_LIST, OnListClick)
ON_NOTIFY(NM_RCLICK, IDC_P2_LIST, OnListClick)
ON_EN_CHANGE(IDC_P2_NAME, OnEditorChange)
ON_EN_CHANGE(IDC_P2_START, OnEditorChange)
ON_EN_CHANGE(IDC_P2_LENGTH, OnEditorChange)
ON_EN_CHANGE(IDC_P2_MODE, OnEditorChange)
ON_EN_CHANGE(IDC_P2_FACTOR, OnEditorChange)
ON_EN_CHANGE(IDC_P2_OFFSET, OnEditorChange)
ON_EN_CHANGE(IDC_P2_UNIT, OnEditorChange)
ON_CBN_SELCHANGE(IDC_P2_DATATYPE, OnEditorChange)
ON_CBN_SELCHANGE(IDC_P2_LAYOUT, OnEditorChange)
ON_CBN_SELCHANGE(IDC_P2_TYPE, OnTypeChange)
ON_CBN_SELCHANGE(IDC_P2_FILTER, OnFilterChange)
ON_BN_CLICKED(IDC_P2_NEW, OnNew)
ON_BN_CLICKED(IDC_P2_COPY, OnCopy)
ON_BN_CLICKED(IDC_P2_DELETE, OnDelete)
ON_BN_CLICKED(IDC_P2_EDITOR_OK, OnEditorOK)
ON_BN_CLICKED(IDC_P2_EDITOR_CANCEL, OnEditorCancel)
ON_BN_CLICKED(IDC_P2_COMMENTS, OnComments)
END_MESSAGE_MAP()

CanRMPage2::CanRMPage2() : CanRMPage(IDD_PAGE_COMPOSITION, true) {}

void CanRMPage2::LoadFromModel() {
    m_pModel->GetSignals(m_Signals);
    m_nState = Idle;
    // The remembered index stays: a new signal takes over the comment and
    // limits of the one last selected, also across a reload of the pages.
    m_bPending = false;
    SetModified(FALSE);
}

// Passes on confirmed signals only; what is typed in the editor stays in the controls until
// OnEditorOK puts it into m_Signals.
void CanRMPage2::StoreToModel() {
    m_pModel->SetSignals(m_Signals);
}

// Gives the text as it stands in the control now. The members bound in DoDataExchange change only
// on UpdateData, too late for EditorCheck.
CString CanRMPage2::Text(int id) const {
    CString text;
    GetDlgItemText(id, text);
    return text;
}

BOOL CanRMPage2::OnInitDialog() {
    // Must come first: its data exchange attaches m_List and m_Filter to their controls, and both
    // are used right below.
    CanRMPage::OnInitDialog();
    m_Filter.ResetContent();
    m_Filter.AddString("all modes");
    m_Filter.SetCurSel(0);
    CRect rect;
    m_List.GetClientRect(&rect);
    struct Column {
        const char* title;
        int width;
    };
    // The nine fixed columns add up to 290, so the name column takes what is left of the list's
    // width. Changing one width means changing the 290 too.
    const Column columns[] = {{"Inp", 30},    {"Signal name", rect.Width() - 290},
                              {"SB", 28},     {"SL", 28},
                              {"ST", 30},     {"MV", 28},
                              {"DT", 28},     {"BL", 28},
                              {"Factor", 45}, {"Offset", 45}};
    int index = 0;
    for (const Column& c : columns) {
        m_List.InsertColumn(index, c.title, index == 1 ? LVCFMT_LEFT : LVCFMT_CENTER, c.width);
        ++index;
    }
    // Without this style only a click on the first column selects a row, and OnListClick depends
    // on the selection.
    m_List.SetExtendedStyle(m_List.GetExtendedStyle() | LVS_EX_FULLROWSELECT);
    FillList();
    for (const CanRMSignal& s : m_Signals)
        if (s.modeValue != -1)
            FilterAdd(s.modeValue);
    EnableStates(Editable());
    return TRUE;
}

// For a page whose window exists already; otherwise OnInitDialog does the same work. The filter
// goes back to "all modes" before FillList reads it.
void CanRMPage2::RebuildModeFilter() {
    m_Filter.ResetContent();
    m_Filter.AddString("all modes");
    m_Filter.SetCurSel(0);
    FillList();
    for (const CanRMSignal& s : m_Signals)
        if (s.modeValue != -1)
            FilterAdd(s.modeValue);
    EnableStates(Editable());
}

void CanRMPage2::FillList() {
    // The list is attached only once the page has been initialised.
    if (!m_List.m_hWnd)
        return;
    const int sel = m_Filter.GetCurSel();
    // -1 stands for "all modes", which is row 0 of the filter; the other rows hold the mode value
    // as decimal text.
    int mode = -1;
    if (sel > 0) {
        CString text;
        m_Filter.GetLBText(sel, text);
        mode = TextToInt(text);
    }
    m_List.DeleteAllItems();
    int row = 0;
    for (const CanRMSignal& s : m_Signals) {
        // Signals without a mode value belong to every mode and are always listed. With filter 3,
        // signals of mode 3 and of mode -1 appear, one of mode 5 does not.
        if (!(mode == -1 || s.modeValue == mode || s.modeValue == -1))
            continue;
        m_List.InsertItem(row, Decimal(s.sequenceNumber));
        m_List.SetItemText(row, 1, s.name);
        m_List.SetItemText(row, 2, Decimal(s.startBit));
        m_List.SetItemText(row, 3, Decimal(s.length));
        m_List.SetItemText(row, 4, Pick(kTypeTexts, 3, s.type));
        m_List.SetItemText(row, 5, s.modeValue == -1 ? CString() : Decimal(s.modeValue));
        m_List.SetItemText(row, 6, Pick(kDataTypeTexts, 2, s.dataType));
        m_List.SetItemText(row, 7, Pick(kLayoutTexts, 3, s.byteLayout));
        m_List.SetItemText(row, 8, RealToText(s.factor));
        m_List.SetItemText(row, 9, RealToText(s.offset));
        ++row;
    }
}

// Keeps the values unique and ascending below row 0. A value already present returns early and
// leaves the current selection alone; a new one resets it to "all modes".
void CanRMPage2::FilterAdd(int value) {
    const int count = m_Filter.GetCount();
    for (int i = 1; i < count; ++i) {
        CString text;
        m_Filter.GetLBText(i, text);
        if (TextToInt(text) == value)
            return;
    }
    // Inserts before the first larger value, or at the end if there is none: with 1 and 4 in rows
    // 1 and 2, a 3 goes to row 2.
    int at = count;
    for (int i = 1; i < count; ++i) {
        CString text;
        m_Filter.GetLBText(i, text);
        if (TextToInt(text) > value) {
            at = i;
            break;
        }
    }
    m_Filter.InsertString(at, Decimal(value));
    m_Filter.SetCurSel(0);
}

void CanRMPage2::FilterRemove(int value) {
    const CString wanted = Decimal(value);
    // Starts at 1 so that "all modes" is never removed.
    for (int i = 1; i < m_Filter.GetCount(); ++i) {
        CString text;
        m_Filter.GetLBText(i, text);
        if (text.Left(wanted.GetLength()).CompareNoCase(wanted) == 0) {
            m_Filter.DeleteString(static_cast<UINT>(i));
            break;
        }
    }
    m_Filter.SetCurSel(0);
}

void CanRMPage2::EnableStates(bool editable) {
    // Without a window there are no controls to switch, and the type lookup below would use a null
    // pointer.
    if (!m_hWnd)
        return;
    auto enable = [this](int id, bool on) {
        if (CWnd* control = GetDlgItem(id))
            control->EnableWindow(on ? TRUE : FALSE);
    };
    // The length text comes from page 1 through SetHeader. A message of 0 bytes has no room for
    // signals, so everything but the comment button is locked.
    const bool sized = editable && TextToInt(m_strHdrLength) > 0;
    const bool editing = m_nState == EditingNew || m_nState == Selected || m_nState == EditingCopy;
    const bool fields = sized && editing && !m_bFromFile;
    // While a new or copied signal is being edited, the list stays locked until the edit is
    // confirmed or cancelled.
    const bool idleOrSelected = m_nState != EditingNew && m_nState != EditingCopy;
    enable(IDC_P2_FILTER, sized);
    enable(IDC_P2_LIST, sized && idleOrSelected && !m_bPending);
    enable(IDC_P2_NEW, sized && idleOrSelected && !m_bPending && !m_bFromFile);
    const bool rowCommands = m_nState == Selected && sized && !m_bPending && !m_bFromFile;
    enable(IDC_P2_COPY, rowCommands);
    enable(IDC_P2_DELETE, rowCommands);
    enable(IDC_P2_COMMENTS, m_nState == Selected);
    for (int id : {IDC_P2_NAME, IDC_P2_START, IDC_P2_LENGTH, IDC_P2_TYPE, IDC_P2_LAYOUT,
                   IDC_P2_EDITOR_OK, IDC_P2_EDITOR_CANCEL})
        enable(id, fields);
    const int type = static_cast<CComboBox*>(GetDlgItem(IDC_P2_TYPE))->GetCurSel();
    // Only a mode-dependent signal has a mode value, and a mode signal has no data type, factor,
    // offset or unit to edit, as OnTypeChange resets those.
    enable(IDC_P2_MODE, fields && type == 2);
    for (int id : {IDC_P2_DATATYPE, IDC_P2_FACTOR, IDC_P2_OFFSET, IDC_P2_UNIT})
        enable(id, fields && type != 1);
}

void CanRMPage2::FillEditor(const CanRMSignal& s) {
    SetDlgItemText(IDC_P2_NAME, s.name);
    SetDlgItemText(IDC_P2_START, Decimal(s.startBit));
    SetDlgItemText(IDC_P2_LENGTH, Decimal(s.length));
    static_cast<CComboBox*>(GetDlgItem(IDC_P2_TYPE))->SetCurSel(s.type);
    static_cast<CComboBox*>(GetDlgItem(IDC_P2_DATATYPE))->SetCurSel(s.dataType);
    static_cast<CComboBox*>(GetDlgItem(IDC_P2_LAYOUT))->SetCurSel(s.byteLayout);
    SetDlgItemText(IDC_P2_MODE, s.modeValue == -1 ? CString() : Decimal(s.modeValue));
    SetDlgItemText(IDC_P2_FACTOR, RealToText(s.factor));
    SetDlgItemText(IDC_P2_OFFSET, RealToText(s.offset));
    SetDlgItemText(IDC_P2_UNIT, s.unit);
    // Setting the edit texts sends EN_CHANGE, and OnEditorChange raises the flag if a row was
    // selected before. Clearing it last undoes that, so callers that want it set must do so after
    // this call.
    m_bPending = false;
}

// Gives the index of the first exact match, case included, or -1. EditorCheck keeps names unique,
// which makes the name usable as a key.
int CanRMPage2::RecordByName(const CString& name) const {
    for (size_t i = 0; i < m_Signals.size(); ++i)
        if (m_Signals[i].name == name)
            return static_cast<int>(i);
    return -1;
}

// Goes through the name because a filtered list shows fewer rows than m_Signals has entries, so a
// row number is not a record index.
int CanRMPage2::SelectedRecord() const {
    const int row = m_List.GetNextItem(-1, LVNI_SELECTED);
    if (row < 0)
        return -1;
    return RecordByName(m_List.GetItemText(row, 1));
}

// Numbers run from 1 in list order and must be renewed after each insertion or removal.
void CanRMPage2::Renumber() {
    int n = 1;
    for (CanRMSignal& s : m_Signals)
        s.sequenceNumber = n++;
}

void CanRMPage2::DoDataExchange(CDataExchange* pDX) {
    CanRMPage::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_P2_LIST, m_List);
    DDX_Control(pDX, IDC_P2_FILTER, m_Filter);
    ExchangeHeader(pDX);
    DDX_Text(pDX, IDC_P2_NAME, m_strName);
    DDX_Text(pDX, IDC_P2_START, m_nStartBit);
    DDX_Text(pDX, IDC_P2_LENGTH, m_nLength);
    DDX_CBIndex(pDX, IDC_P2_TYPE, m_nType);
    DDX_Text(pDX, IDC_P2_MODE, m_strModeValue);
    DDX_CBIndex(pDX, IDC_P2_DATATYPE, m_nDataType);
    DDX_CBIndex(pDX, IDC_P2_LAYOUT, m_nByteLayout);
    DDX_Text(pDX, IDC_P2_FACTOR, m_fFactor);
    DDX_Text(pDX, IDC_P2_OFFSET, m_fOffset);
    DDX_Text(pDX, IDC_P2_UNIT, m_strUnit);
    if (pDX->m_bSaveAndValidate) {
        // The exception makes UpdateData return FALSE, so unconfirmed editor input is neither
        // stored nor silently dropped.
        if (m_bPending) {
            Warn("Please confirm changes made in the signal editor first!", IDC_P2_NAME, MB_OK);
            throw new CUserException;
        }
        StoreToModel();
        return;
    }
    EnableStates(Editable());
}

void CanRMPage2::OnListClick(NMHDR*, LRESULT* pResult) {
    *pResult = 0;
    const int index = SelectedRecord();
    if (index < 0)
        return; // a click beside the rows selects nothing
    // EditorCheck uses this index to leave the signal out of the comparison with itself,
    // OnEditorOK to replace it.
    m_nRemembered = index;
    FillEditor(m_Signals[static_cast<size_t>(index)]);
    m_nState = Selected;
    EnableStates(Editable());
}

void CanRMPage2::OnEditorChange() {
    // Only a selected signal needs the flag here: OnNew and OnCopy set it themselves, and in Idle
    // the texts change only by program.
    if (m_nState == Selected)
        m_bPending = true;
    EnableStates(Editable());
}

void CanRMPage2::OnTypeChange() {
    // A mode signal is taken unscaled and has no mode value of its own, so the fields that are now
    // locked get neutral contents.
    if (static_cast<CComboBox*>(GetDlgItem(IDC_P2_TYPE))->GetCurSel() == 1) {
        SetDlgItemText(IDC_P2_MODE, "");
        static_cast<CComboBox*>(GetDlgItem(IDC_P2_DATATYPE))->SetCurSel(0);
        SetDlgItemText(IDC_P2_FACTOR, "1.0");
        SetDlgItemText(IDC_P2_OFFSET, "0.0");
        SetDlgItemText(IDC_P2_UNIT, "");
    }
    m_bPending = true;
    EnableStates(Editable());
}

void CanRMPage2::OnFilterChange() {
    // Refilling drops the row selection while the state may still be Selected; the row commands
    // therefore test SelectedRecord for -1.
    FillList();
    EnableStates(Editable());
}

void CanRMPage2::OnNew() {
    CanRMSignal empty;
    empty.length = 1;
    empty.factor = 1.0;
    // The unset fields keep the struct's defaults, among them modeValue -1, which shows as an
    // empty field. The flag is set afterwards because FillEditor clears it.
    FillEditor(empty);
    m_nState = EditingNew;
    m_bPending = true;
    EnableStates(Editable());
    // Comes after EnableStates, since a disabled field cannot take the focus.
    GetDlgItem(IDC_P2_NAME)->SetFocus();
}

void CanRMPage2::OnCopy() {
    const int index = SelectedRecord();
    const int rows = m_List.GetItemCount();
    if (index < 0 || rows == 0)
        return;
    CanRMSignal copy = m_Signals[static_cast<size_t>(index)];
    const int row = m_List.GetNextItem(-1, LVNI_SELECTED);
    // The copy continues after the last row shown, not after the selected one. If that row starts
    // at bit 8 with length 8, the copy starts at 16; EditorCheck judges on confirmation whether it
    // fits.
    const CanRMSignal* last = &copy;
    if (row != rows - 1) {
        const int lastIndex = RecordByName(m_List.GetItemText(rows - 1, 1));
        if (lastIndex >= 0)
            last = &m_Signals[static_cast<size_t>(lastIndex)];
    }
    // Name and start are worked out before the copy is changed, because last may point to the copy
    // itself.
    const CString name = NextSignalName(last->name);
    const int start = last->startBit + last->length;
    copy.name = name;
    copy.startBit = start;
    FillEditor(copy);
    m_nState = EditingCopy;
    m_bPending = true;
    EnableStates(Editable());
    GetDlgItem(IDC_P2_NAME)->SetFocus();
}

void CanRMPage2::OnDelete() {
    const int index = SelectedRecord();
    if (index < 0)
        return;
    // A copy, because the erase below removes the record while its type and mode value are still
    // needed.
    const CanRMSignal s = m_Signals[static_cast<size_t>(index)];
    // Mode-dependent signals need the mode signal, as EditorCheck demands when they are entered,
    // so it can go only after the last of them.
    if (s.type == 1)
        for (const CanRMSignal& other : m_Signals)
            if (other.type == 2) {
                Warn("There are mode dependent signals in the message which you will have to "
                     "delete first.",
                     IDC_P2_NAME, MB_OK);
                return;
            }
    m_Signals.erase(m_Signals.begin() + index);
    Renumber();
    if (s.type == 2) {
        // The filter entry goes only when no remaining signal has the same mode value.
        bool used = false;
        for (const CanRMSignal& other : m_Signals)
            used = used || other.modeValue == s.modeValue;
        if (!used)
            FilterRemove(s.modeValue);
    }
    // The remembered index stays: a new or copied signal takes over the
    // comment and range of the signal now at that place.
    FillList();
    m_nState = Idle;
    EnableStates(Editable());
}

// Takes in base the record whose comment and limits are to be kept, and overwrites the edited
// fields only after every check has passed. A refusal shows its message and leaves base unchanged.
bool CanRMPage2::EditorCheck(CanRMSignal& base) {
    const CString name = Text(IDC_P2_NAME);
    // -1 for a new or copied signal, which is then compared with every record.
    const int edited = m_nState == Selected ? m_nRemembered : -1;
    for (size_t i = 0; i < m_Signals.size(); ++i)
        if (static_cast<int>(i) != edited && m_Signals[i].name == name) {
            Warn("All signal names within a message must be unique.\nThe signal '" + name +
                     "' is used more than once.",
                 IDC_P2_NAME, MB_OK);
            return false;
        }
    if (name.IsEmpty()) {
        Warn("You must specify a signal name.", IDC_P2_NAME, MB_OK);
        return false;
    }
    const int bytes = TextToInt(m_strHdrLength);
    const int layout = static_cast<CComboBox*>(GetDlgItem(IDC_P2_LAYOUT))->GetCurSel();
    const int start = TextToInt(Text(IDC_P2_START));
    const int length = TextToInt(Text(IDC_P2_LENGTH));
    if (layout != 2) {
        // With 8 bytes the start bit may be 0 to 63. The length is limited by the bits left and by
        // 32: start 60 allows 4, start 0 allows 32.
        const long long lastBit = 8LL * bytes - 1;
        if (start < 0 || start > lastBit) {
            Warn("Invalid start bit value specified.\nThe valid range is 0 ... " +
                     Decimal(lastBit) + ".",
                 IDC_P2_START, MB_OK);
            return false;
        }
        const long long most = std::min<long long>(8LL * bytes - start, 32);
        if (length < 1 || length > most) {
            Warn("Invalid signal length specified.\nThe valid range is 1 ... " + Decimal(most) +
                     ".",
                 IDC_P2_LENGTH, MB_OK);
            return false;
        }
    }
    const int type = static_cast<CComboBox*>(GetDlgItem(IDC_P2_TYPE))->GetCurSel();
    if (type == 1)
        for (size_t i = 0; i < m_Signals.size(); ++i)
            if (static_cast<int>(i) != edited && m_Signals[i].type == 1) {
                Warn("It is allowed to have only one mode signal in a message.\nThe signals '" +
                         m_Signals[i].name + "' and '" + name +
                         "' are both configured as mode signals.",
                     IDC_P2_TYPE, MB_OK);
                return false;
            }
    if (type == 2) {
        const CanRMSignal* mode = nullptr;
        for (const CanRMSignal& s : m_Signals)
            if (s.type == 1)
                mode = &s;
        if (!mode) {
            Warn("A mode signal has to be in the message before mode-dependent signals can be "
                 "configured",
                 IDC_P2_TYPE, MB_OK);
            return false;
        }
        const CString text = Text(IDC_P2_MODE);
        const int value = TextToInt(text);
        // TextToInt gives 0 for plain text too, so a zero counts only if the field really reads
        // "0" apart from blanks.
        if (value == 0 && Trimmed(text) != "0") {
            Warn("The mode value is not an integer number.", IDC_P2_MODE, MB_OK);
            return false;
        }
        // Shows the value as it was understood, "5abc" becoming 5; the field is read again further
        // down.
        SetDlgItemText(IDC_P2_MODE, Decimal(value));
        // A 32-bit mode signal allows every non-negative value.
        const int bits = mode->length == 32 ? 32 : ((mode->length % 32) + 32) % 32;
        // A mode signal of 8 bits allows 0 to 255. The shift is done in 64 bits, since 32 bits
        // would overflow an int.
        const long long limit = (1LL << bits) - 1;
        if (value < 0 || value > limit) {
            Warn("The mode value is too hight.\nThe current mode signal '" + mode->name +
                     "' allows mode values in the range of 0 ... " + Decimal(limit) + ".",
                 IDC_P2_MODE, MB_OK);
            return false;
        }
    }
    base.name = name;
    base.startBit = start;
    base.length = length;
    base.type = type;
    base.dataType = static_cast<CComboBox*>(GetDlgItem(IDC_P2_DATATYPE))->GetCurSel();
    base.byteLayout = layout;
    const CString modeText = Text(IDC_P2_MODE);
    base.modeValue = modeText.IsEmpty() ? -1 : TextToInt(modeText);
    // Factor and offset keep their stored value while their "%g" text is
    // unchanged ("%g" would round 2^-16 to 1.52588e-05).
    const CString factor = Text(IDC_P2_FACTOR);
    if (factor != RealToText(base.factor))
        base.factor = std::atof(factor.GetString());
    const CString offset = Text(IDC_P2_OFFSET);
    if (offset != RealToText(base.offset))
        base.offset = std::atof(offset.GetString());
    base.unit = Text(IDC_P2_UNIT);
    return true;
}

void CanRMPage2::OnEditorOK() {
    CanRMSignal base;
    // Also for a new signal the last selected record is the starting point, which supplies
    // comment, minimum and maximum.
    if (m_nRemembered >= 0 && m_nRemembered < static_cast<int>(m_Signals.size())) {
        base = m_Signals[static_cast<size_t>(m_nRemembered)];
    } else {
        base.minimum = 0;
        base.maximum = 0;
    }
    if (!EditorCheck(base))
        return;
    // The old record goes before the place is searched, as a changed start bit or mode value can
    // move the signal.
    if (m_nState == Selected && m_nRemembered >= 0 &&
        m_nRemembered < static_cast<int>(m_Signals.size()))
        m_Signals.erase(m_Signals.begin() + m_nRemembered);
    // Keeps the list ordered by start bit, then by mode value, with -1 first; equal entries keep
    // their order of entry. A signal at bit 8 with mode 2 goes behind bit 8, mode 1 and ahead of
    // bit 8, mode 3.
    auto at = std::find_if(m_Signals.begin(), m_Signals.end(), [&](const CanRMSignal& s) {
        return s.startBit > base.startBit ||
               (s.startBit == base.startBit && s.modeValue > base.modeValue);
    });
    m_Signals.insert(at, base);
    Renumber();
    // The filter is settled before FillList, which reads it to choose the rows.
    if (base.modeValue == -1)
        m_Filter.SetCurSel(0);
    else
        FilterAdd(base.modeValue);
    FillList();
    m_nState = Idle;
    m_bPending = false;
    EnableStates(Editable());
}

// Nothing has to be restored, because the editor changes m_Signals only in OnEditorOK. The texts
// stay visible in the locked fields.
void CanRMPage2::OnEditorCancel() {
    m_nState = Idle;
    m_bPending = false;
    EnableStates(Editable());
}

// Open for a selected signal even when the signals come from a data file; the dialog is told so
// through m_bFromFile.
void CanRMPage2::OnComments() {
    const int index = SelectedRecord();
    if (index < 0)
        return;
    SignalCommentDialog dialog(m_Signals[static_cast<size_t>(index)], m_bFromFile, this);
    dialog.DoModal();
}
