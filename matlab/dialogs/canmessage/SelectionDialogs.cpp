/*
 * Runs two modal list dialogs that let the user pick a CAN message or a controller. The message
 * dialog fills its list from the model and hangs a RowRecord on each row. The record holds the
 * entry's index in m_Messages, so a pick still finds its entry after the rows were sorted. Clicks
 * and typed keys both end in m_nSelectedIndex, which the caller reads once the dialog has closed.
 * The controller dialog does not sort, so there the row number is the index. Sort direction and
 * typed text sit in file-level variables and outlast a dialog.
 */
#include "SelectionDialogs.h"

#include "win32/clock.h"

#include <cstdlib>
#include <strings.h>

namespace {

// Shared by every message selection dialog of the process and kept between
// them, as the user expects the list to come back sorted the same way.
bool s_bDescending = false;
CString s_strTyped;
// Tick count of the last key, Shift included; the pause is measured from here.
DWORD s_dwLastKey = 0;
// Set when Shift goes down and cleared by the next key that enters the search, where it picks the
// shifted punctuation.
bool s_bShift = false;

constexpr DWORD kTypeAheadPause = 1500; // ms without a key empties the typed text

} // namespace

// ---- message selection -----------------------------------------------------------

BEGIN_MESSAGE_MAP(MessageSelectionDialog, CDialog)
ON_BN_CLICKED(IDC_MSGSEL_DEC, OnDec)
ON_BN_CLICKED(IDC_MSGSEL_HEX, OnHex)
ON_NOTIFY(NM_CLICK, IDC_MSGSEL_LIST, OnClickList)
ON_NOTIFY(NM_DBLCLK, IDC_MSGSEL_LIST, OnDblClkList)
ON_NOTIFY(LVN_COLUMNCLICK, IDC_MSGSEL_LIST, OnColumnClick)
ON_NOTIFY(LVN_DELETEITEM, IDC_MSGSEL_LIST, OnDeleteItem)
ON_NOTIFY(LVN_DELETEALLITEMS, IDC_MSGSEL_LIST, OnDeleteAllItems)
ON_WM_SIZE()
END_MESSAGE_MAP()

MessageSelectionDialog::MessageSelectionDialog(CanRMBlockModel* pModel, CWnd* pParent)
    : CDialog(IDD_MESSAGE_SELECTION, pParent), m_pModel(pModel) {}

MessageSelectionDialog::~MessageSelectionDialog() {
    // The rows' records go with the rows, while this object can still hear of it.
    if (m_hWnd)
        DestroyWindow();
}

// m_nLastSortColumn belongs to each dialog and is not touched here.
void MessageSelectionDialog::ResetSharedState() {
    s_bDescending = false;
    s_strTyped.Empty();
    s_dwLastKey = 0;
    s_bShift = false;
}

// The index counts in m_Messages, not in rows, so the name is right whatever the sort order.
CString MessageSelectionDialog::GetSelectedMessageName() const {
    if (m_nSelectedIndex < 0 || m_nSelectedIndex >= static_cast<int>(m_Messages.size()))
        return CString();
    return m_Messages[static_cast<size_t>(m_nSelectedIndex)].MsgName;
}

BOOL MessageSelectionDialog::OnInitDialog() {
    m_List.SubclassDlgItem(IDC_MSGSEL_LIST, this);
    CDialog::OnInitDialog();
    CRect client;
    m_List.GetClientRect(client);
    m_List.InsertColumn(0, "Identifier", LVCFMT_LEFT, 70);
    // The name column takes the width left beside the identifiers, so the three columns after it
    // start beyond the right edge. A client width of 400 gives it 330.
    m_List.InsertColumn(1, "Message name", LVCFMT_LEFT, client.Width() - 70);
    m_List.InsertColumn(2, "Msg length", LVCFMT_LEFT, 70);
    m_List.InsertColumn(3, "Sgn count", LVCFMT_LEFT, 70);
    m_List.InsertColumn(4, "Msg Comment", LVCFMT_LEFT, 240);

    // Ends as cancelled before a row exists; the layout stays suspended and no index is set.
    if (!m_pModel || !m_pModel->GetDataFileMessageList(m_Messages)) {
        EndDialog(IDCANCEL);
        return TRUE;
    }
    m_nSelectedIndex = -1;
    const int current = m_pModel->GetMessageHeader().MsgId;
    for (size_t i = 0; i < m_Messages.size(); ++i) {
        const CanRMMessageHeader& m = m_Messages[i];
        const int row = m_List.InsertItem(static_cast<int>(i), IntToText(m.MsgId, 10));
        m_List.SetItemText(row, 1, m.MsgName);
        m_List.SetItemText(row, 2, IntToText(m.MsgLength, 10));
        m_List.SetItemText(row, 3, IntToText(m.NumSignals, 10));
        m_List.SetItemText(row, 4, m.comment.empty() ? CString() : m.comment.front());
        // The row owns this record from here on; OnDeleteItem frees it.
        m_List.SetItemData(row, reinterpret_cast<DWORD_PTR>(
                                    new RowRecord{m.MsgId, m.MsgName, static_cast<int>(i)}));
        // Should two entries share the block's identifier, the later one is preselected.
        if (m.MsgId == current)
            m_nSelectedIndex = static_cast<int>(i);
    }
    // No sort has run yet, so the index still serves as a row number.
    if (m_nSelectedIndex >= 0)
        SelectRow(m_nSelectedIndex);
    m_List.SetExtendedStyle(m_List.GetExtendedStyle() | LVS_EX_FULLROWSELECT);
    CheckRadioButton(IDC_MSGSEL_DEC, IDC_MSGSEL_HEX, IDC_MSGSEL_DEC);
    // The flag starts at 1, so size messages that arrive while the dialog is being built move
    // nothing.
    m_bLayoutSuspended = 0;
    return TRUE;
}

// Row -1 addresses all rows, which clears the old selection first. The mark is set as well because
// OnColumnClick uses it to find the row again after a sort.
void MessageSelectionDialog::SelectRow(int row) {
    m_List.SetItemState(-1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    m_List.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    m_List.EnsureVisible(row, FALSE);
    m_List.SetSelectionMark(row);
}

// Formats from the number in the record, not from the shown text, so switching back and forth
// loses nothing: 291 shows as 0x123 and again as 291.
void MessageSelectionDialog::ShowIdentifiers(bool hex) {
    for (int row = 0; row < m_List.GetItemCount(); ++row) {
        const auto* record = reinterpret_cast<const RowRecord*>(m_List.GetItemData(row));
        CString text;
        if (hex)
            text.Format("0x%X", static_cast<unsigned>(record->identifier));
        else
            text = IntToText(record->identifier, 10);
        m_List.SetItemText(row, 0, text);
    }
}

void MessageSelectionDialog::OnDec() {
    ShowIdentifiers(false);
}

void MessageSelectionDialog::OnHex() {
    ShowIdentifiers(true);
}

bool MessageSelectionDialog::TakeSelection() {
    const int row = m_List.GetNextItem(-1, LVNI_SELECTED);
    // A click beside the rows selects nothing: there is no row to read.
    if (row < 0)
        return false;
    m_nSelectedIndex = reinterpret_cast<const RowRecord*>(m_List.GetItemData(row))->index;
    return true;
}

void MessageSelectionDialog::OnClickList(NMHDR*, LRESULT* pResult) {
    TakeSelection();
    *pResult = 0;
}

void MessageSelectionDialog::OnDblClkList(NMHDR*, LRESULT* pResult) {
    *pResult = 0;
    if (TakeSelection())
        OnOK();
}

// The sort value packs the column and the direction: 3 means column 1 (3 >> 1) descending (3 & 1).
// Names compare case-sensitively here, unlike in the typed search.
int MessageSelectionDialog::CALLBACK_Compare(LPARAM a, LPARAM b, LPARAM sort) {
    const auto* ra = reinterpret_cast<const RowRecord*>(a);
    const auto* rb = reinterpret_cast<const RowRecord*>(b);
    const bool descending = (sort & 1) != 0;
    int result = 0;
    if (sort >> 1 == 0)
        result = ra->identifier < rb->identifier ? -1 : (ra->identifier > rb->identifier ? 1 : 0);
    else
        result = std::strcmp(ra->name.GetString(), rb->name.GetString());
    return descending ? -result : result;
}

void MessageSelectionDialog::OnColumnClick(NMHDR* pNMHDR, LRESULT* pResult) {
    *pResult = 0;
    const int column = reinterpret_cast<NMLISTVIEW*>(pNMHDR)->iSubItem;
    if (column != 0 && column != 1)
        return;
    // Row numbers change in the sort, so the marked row is remembered by its identifier.
    const int mark = m_List.GetSelectionMark();
    const bool hadMark = mark >= 0 && mark < m_List.GetItemCount();
    const int noted =
        hadMark ? reinterpret_cast<const RowRecord*>(m_List.GetItemData(mark))->identifier : 0;
    // A new column starts ascending and a repeated click flips it: two clicks on column 1 give
    // ascending, then descending.
    s_bDescending = column == m_nLastSortColumn && !s_bDescending;
    m_nLastSortColumn = column;
    m_List.SortItems(CALLBACK_Compare,
                     static_cast<DWORD_PTR>(column * 2 + (s_bDescending ? 1 : 0)));
    if (!hadMark)
        return;
    for (int row = 0; row < m_List.GetItemCount(); ++row)
        if (reinterpret_cast<const RowRecord*>(m_List.GetItemData(row))->identifier == noted) {
            // m_nSelectedIndex needs no update, as it does not depend on row positions.
            SelectRow(row);
            break;
        }
}

// The notification carries the item data in lParam, which is the RowRecord made in OnInitDialog.
void MessageSelectionDialog::OnDeleteItem(NMHDR* pNMHDR, LRESULT* pResult) {
    delete reinterpret_cast<RowRecord*>(reinterpret_cast<NMLISTVIEW*>(pNMHDR)->lParam);
    *pResult = 0;
}

void MessageSelectionDialog::OnDeleteAllItems(NMHDR*, LRESULT* pResult) {
    m_bLayoutSuspended = 1;
    *pResult = 0; // and a LVN_DELETEITEM for every row
}

void MessageSelectionDialog::OnSize(UINT, int cx, int cy) {
    if (m_bLayoutSuspended)
        return;
    CWnd* ok = GetDlgItem(IDOK);
    CWnd* cancel = GetDlgItem(IDCANCEL);
    CWnd* group = GetDlgItem(IDC_MSGSEL_GROUP);
    // A size message can come before the list is subclassed; then there is nothing to move yet.
    if (!ok || !cancel || !group || !m_List.m_hWnd)
        return;
    CRect button;
    cancel->GetWindowRect(button);
    SetRedraw(FALSE);
    // The margins are fixed and the list takes the rest: a client area of 400 by 300 gives a list
    // of 354 by 175 with 65 left below it for the buttons.
    m_List.MoveWindow(24, 60, cx - 46, cy - 125);
    ok->MoveWindow(cx - 134, cy - 35, button.Width(), button.Height());
    cancel->MoveWindow(cx - 63, cy - 35, button.Width(), button.Height());
    group->MoveWindow(12, 8, cx - 22, cy - 64);
    SetRedraw(TRUE);
}

BOOL MessageSelectionDialog::PreTranslateMessage(MSG* pMsg) {
    if (pMsg->message != WM_KEYDOWN || pMsg->hwnd != m_List.m_hWnd)
        return CDialog::PreTranslateMessage(pMsg);
    UINT key = static_cast<UINT>(pMsg->wParam);
    if (key == VK_SHIFT) {
        s_bShift = true;
        s_dwLastKey = GetTickCount();
        return CDialog::PreTranslateMessage(pMsg);
    }
    if (key == VK_HOME || key == VK_END)
        return CDialog::PreTranslateMessage(pMsg);
    // Number pad digits become plain digits, so both kinds search alike.
    if (key >= VK_NUMPAD0 && key <= VK_NUMPAD0 + 9)
        key = '0' + (key - VK_NUMPAD0);

    const DWORD now = GetTickCount();
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFF00 to 0x100 is
    // 512 ms, so the text is kept.
    if (now - s_dwLastKey > kTypeAheadPause)
        s_strTyped.Empty();
    const bool digit = key >= '0' && key <= '9';
    // Judged by the text before this key. "12" or "0x" keeps the search in the identifiers, while
    // a digit after "Msg" stays with the names.
    const bool byIdentifier =
        (digit && s_strTyped.IsEmpty()) ||
        (!s_strTyped.IsEmpty() && (s_strTyped[0] == '0' || std::atol(s_strTyped) > 0));
    const int column = byIdentifier ? 0 : 1;
    char typed = static_cast<char>(key & 0xFF);
    if (key == VK_OEM_COMMA)
        typed = s_bShift ? ';' : ',';
    else if (key == VK_OEM_MINUS)
        typed = s_bShift ? '_' : '-';
    else if (key == VK_OEM_PERIOD)
        typed = s_bShift ? ':' : '.';
    s_strTyped += typed;
    s_dwLastKey = now;

    const int n = s_strTyped.GetLength();
    for (int row = 0; row < m_List.GetItemCount(); ++row) {
        // Compares with the text on display, so a typed "0x1" matches only while identifiers are
        // shown in hex.
        const CString text = m_List.GetItemText(row, column);
        if (text.GetLength() < n ||
            strncasecmp(text.GetString(), s_strTyped.GetString(), static_cast<size_t>(n)) != 0)
            continue;
        // The first match from the top wins. Without a match the selection stays, and the typed
        // text is kept for the next key.
        SelectRow(row);
        m_nSelectedIndex = reinterpret_cast<const RowRecord*>(m_List.GetItemData(row))->index;
        break;
    }
    s_bShift = false;
    // The key is used up here, so the list control does not run its own search on it.
    return TRUE;
}

// ---- controller selection ----------------------------------------------------------

BEGIN_MESSAGE_MAP(ControllerSelectionDialog, CDialog)
ON_NOTIFY(NM_CLICK, IDC_CTRLSEL_LIST, OnClickList)
ON_NOTIFY(NM_DBLCLK, IDC_CTRLSEL_LIST, OnDblClkList)
END_MESSAGE_MAP()

ControllerSelectionDialog::ControllerSelectionDialog(const ControllerList& list, CWnd* pParent)
    : CDialog(IDD_CONTROLLER_SELECTION, pParent), m_List(list) {}

// The preselection is taken over unchecked, so the index can lie outside the list until the user
// picks a row.
int ControllerSelectionDialog::GetValidSelection() const {
    return m_nSelectedIndex >= 0 && m_nSelectedIndex < static_cast<int>(m_List.controllers.size())
               ? m_nSelectedIndex
               : -1;
}

void ControllerSelectionDialog::DoDataExchange(CDataExchange* pDX) {
    DDX_Control(pDX, IDC_CTRLSEL_LIST, m_ListCtrl);
    DDX_Text(pDX, IDC_CTRLSEL_PURPOSE, m_strPurpose);
}

BOOL ControllerSelectionDialog::OnInitDialog() {
    // The base call runs DoDataExchange, which attaches m_ListCtrl; the list cannot be used before
    // it.
    CDialog::OnInitDialog();
    SetWindowText(m_List.caption);
    m_strPurpose = "Specifies the CAN Controller this block is assigned to.\nEach CAN Controller "
                   "is specified by a separate CAN Controller Setup block in the model.";
    CRect client;
    m_ListCtrl.GetClientRect(client);
    // The first three widths add up to 285 and the last column gets the rest, 215 of 500.
    const int widths[] = {100, 85, 100, client.Width() - 285};
    for (int c = 0; c < 4; ++c)
        m_ListCtrl.InsertColumn(c, m_List.Title(c), LVCFMT_CENTER, widths[c]);
    m_ListCtrl.SetExtendedStyle(m_ListCtrl.GetExtendedStyle() | LVS_EX_FULLROWSELECT);
    m_nSelectedIndex = static_cast<int>(m_List.preselection);
    for (size_t i = 0; i < m_List.controllers.size(); ++i) {
        const ControllerEntry& e = m_List.controllers[i];
        const int type = static_cast<int>(e.boardType);
        // Type 100 shows as "CAN Type 100", type 101 as "Zu101".
        const CString typeText =
            type <= 100 ? "CAN Type " + IntToText(type, 10) : "Zu" + IntToText(type, 10);
        const int row = m_ListCtrl.InsertItem(static_cast<int>(i), typeText);
        m_ListCtrl.SetItemText(row, 1, IntToText(static_cast<int>(e.boardNo), 10));
        m_ListCtrl.SetItemText(row, 2, IntToText(static_cast<int>(e.controllerNo), 10));
        m_ListCtrl.SetItemText(row, 3, e.groupLabel);
        if (row == m_nSelectedIndex)
            m_ListCtrl.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED,
                                    LVIS_SELECTED | LVIS_FOCUSED);
    }
    // The purpose text was set after the base call's exchange, so a second one brings it to the
    // screen.
    UpdateData(FALSE);
    return TRUE;
}

// With no row selected the earlier choice stays.
void ControllerSelectionDialog::TakeSelection() {
    const int row = m_ListCtrl.GetNextItem(-1, LVNI_SELECTED);
    if (row >= 0)
        m_nSelectedIndex = row;
}

void ControllerSelectionDialog::OnClickList(NMHDR*, LRESULT* pResult) {
    TakeSelection();
    *pResult = 0;
}

void ControllerSelectionDialog::OnDblClkList(NMHDR*, LRESULT* pResult) {
    *pResult = 0;
    // TakeSelection keeps an old choice when no row is selected, so without this test a double
    // click on empty space would confirm that choice.
    if (m_ListCtrl.GetNextItem(-1, LVNI_SELECTED) < 0)
        return;
    TakeSelection();
    OnOK();
}
