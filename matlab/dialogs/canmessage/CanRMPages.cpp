// Text helpers of the block dialog and the behaviour every page shares.
#include "CanRMPages.h"
#include "QuorvCPropertySheet.h"

#include <cstring>

// ---- helpers ------------------------------------------------------------------

CString AbbreviatePath(const CString& path) {
    // A path of 40 characters or more keeps its beginning up to the first separator at index 20 or
    // later, provided that this part and the file name together take at most 40 characters.
    // "C:\Projects\Vehicle\Network\Databases\body.dbc" has that separator at index 27, and 28 + 8
    // fits, so the result is "C:\Projects\Vehicle\Network\...\body.dbc".
    const int length = path.GetLength();
    if (length < 40)
        return path;
    auto isSeparator = [](char c) { return c == '\\' || c == '/'; };
    auto firstSeparatorFrom = [&](int from) {
        for (int i = from; i < length; ++i)
            if (isSeparator(path[i]))
                return i;
        return -1;
    };
    int last = -1;
    for (int i = 0; i < length; ++i)
        if (isSeparator(path[i]))
            last = i;
    const CString name = path.Mid(last + 1);
    // The abbreviation marker uses the separator the path itself uses.
    const char separator = last >= 0 ? path[last] : '\\';
    int at = firstSeparatorFrom(20);
    int c = at < 0 ? -1 : at + 1;
    if (at < 0 || c + name.GetLength() > 40) {
        // Fallback for a long file name or a missing late separator. Starting at index 2 finds the
        // backslash of "C:\" and skips the double one in front of a server name, so the drive or
        // the server is what remains.
        at = firstSeparatorFrom(2);
        c = at < 0 ? 0 : at + 1;
    }
    return path.Left(c) + "..." + CString(separator) + name;
}

// "Speed_9" gives "Speed_10". Leading zeros are not kept: "Speed_007" gives "Speed_8". "Speed",
// "Speed_" and "Speed_1a" give an empty string.
CString NextSignalName(const CString& name) {
    int separator = -1;
    for (int i = 0; i < name.GetLength(); ++i)
        if (name[i] == ' ' || name[i] == '_')
            separator = i;
    if (separator < 0)
        return CString();
    const CString digits = name.Mid(separator + 1);
    // Nine digits are the most that can be increased without overflowing a 32-bit long: 999999999
    // becomes 1000000000.
    if (digits.IsEmpty() || digits.GetLength() > 9)
        return CString();
    long number = 0;
    for (int i = 0; i < digits.GetLength(); ++i) {
        if (digits[i] < '0' || digits[i] > '9')
            return CString();
        number = number * 10 + (digits[i] - '0');
    }
    if (number < 1)
        return CString();
    CString next;
    next.Format("%ld", number + 1);
    return name.Left(separator + 1) + next;
}

std::vector<CString> SplitDataFileList(const CString& list) {
    std::vector<CString> paths;
    CString rest = list;
    for (;;) {
        const int bar = rest.Find('|');
        // Covers both a missing bar (-1) and a bar in front (0), so an empty entry ends the list.
        // Text after the last bar is not returned: "a|b|" gives two paths, "a|b" only the first.
        if (bar <= 0)
            break;
        paths.push_back(rest.Left(bar));
        rest = rest.Mid(bar + 1);
    }
    return paths;
}

void BoardTypeTexts(int boardType, CString& text, CString labels[3]) {
    // Type 5 reads "CAN Type 5" with module labels, type 101 reads "Zu101" with board labels. The
    // third label is the same for both.
    if (boardType <= 100) {
        text.Format("CAN Type %d", boardType);
        labels[0] = "Module type: ";
        labels[1] = "Module number:";
    } else {
        text.Format("Zu%d", boardType);
        labels[0] = "Board type:";
        labels[1] = "Board number:";
    }
    labels[2] = "Controller number:";
}

CString JoinCommentLines(const CanRMLines& lines) {
    CString text;
    for (const CString& line : lines)
        text += line + "\r\n";
    // Takes off the break after the last line. The length test covers an empty list, for which
    // there is nothing to take off.
    return text.Left(text.GetLength() >= 2 ? text.GetLength() - 2 : 0);
}

CanRMLines SplitCommentText(const CString& text) {
    CanRMLines lines;
    if (text.IsEmpty())
        return lines;
    CString line;
    for (int i = 0; i < text.GetLength(); ++i) {
        const char c = text[i];
        // Skips the CR of a CR LF pair so that the LF ends the line just once. A lone CR or LF
        // ends a line as well.
        if (c == '\r' && i + 1 < text.GetLength() && text[i + 1] == '\n')
            continue;
        if (c == '\n' || c == '\r') {
            lines.push_back(line.Left(254));
            line.Empty();
            continue;
        }
        line += c;
    }
    // The rest after the last break is a line too, even when empty: "a" followed by a break gives
    // "a" and an empty line.
    lines.push_back(line.Left(254));
    return lines;
}

CString EncodingPrototype(int boardType, const CString& functionName, bool selected, bool inport,
                          bool outport) {
    // For type 5, the name "enc" and only the inport on, the result is "void enc( UInt32 const
    // *bytes, zufloat const *in, zu5_canMsg* msgInfo);". Types below 2 share one message type
    // instead of a numbered one.
    if (functionName.IsEmpty() || !selected)
        return CString();
    CString tail;
    if (boardType < 2)
        tail = ", can_vexa_canMsg* msgInfo);";
    else
        tail.Format(", zu%d_canMsg* msgInfo);", boardType);
    CString text = "void " + functionName + "( UInt32 const *bytes";
    if (inport)
        text += ", zufloat const *in";
    if (outport)
        text += ", zufloat const *out";
    return text + tail;
}

int CheckMessageContents(const CString& text, CString& cleaned) {
    cleaned = text;
    cleaned.MakeUpper();
    if (cleaned.Left(2) == "0X")
        cleaned = cleaned.Mid(2);
    // strchr also finds the terminating zero of the digit string, so a zero character inside the
    // text needs its own test. An empty text passes. A wrong character is reported before excess
    // length.
    for (int i = 0; i < cleaned.GetLength(); ++i)
        if (!std::strchr("1234567890ABCDEFabcdef", cleaned[i]) || cleaned[i] == '\0')
            return 1;
    return cleaned.GetLength() > 16 ? 2 : 0;
}

// ---- common page behaviour -----------------------------------------------------

CanRMPage::CanRMPage(UINT nIDTemplate, bool notifiesSheet)
    : CPropertyPage(nIDTemplate), m_bNotifiesSheet(notifiesSheet) {}

void CanRMPage::SetHeader(const CString& name, const CString& id, const CString& length) {
    m_strHdrName = name;
    m_strHdrId = id;
    m_strHdrLength = length;
    // A property page gets its window only when it is first shown. Until then the members hold the
    // header, and ExchangeHeader puts it into the controls later.
    if (m_hWnd) {
        SetDlgItemText(IDC_HDR_NAME, name);
        SetDlgItemText(IDC_HDR_ID, id);
        SetDlgItemText(IDC_HDR_LENGTH, length);
    }
}

void CanRMPage::ExchangeHeader(CDataExchange* pDX) {
    DDX_Text(pDX, IDC_HDR_NAME, m_strHdrName);
    DDX_Text(pDX, IDC_HDR_ID, m_strHdrId);
    DDX_Text(pDX, IDC_HDR_LENGTH, m_strHdrLength);
}

BOOL CanRMPage::OnSetActive() {
    // As the class library's pages do: the first activation follows the
    // initialisation, later ones show the members again.
    if (m_bFirstSetActive)
        m_bFirstSetActive = false;
    else
        UpdateData(FALSE);
    return CPropertyPage::OnSetActive();
}

BOOL CanRMPage::OnCommand(WPARAM wParam, LPARAM lParam) {
    // Every command marks the page, a focus move in an edit too.
    SetModified(TRUE);
    // SendMessage returns only after the sheet has handled the notification, so the sheet reacts
    // before the page's own handler for this command runs in the base class call below.
    if (m_bNotifiesSheet)
        if (CWnd* sheet = GetParent())
            sheet->SendMessage(WM_CANRM_PAGE_CHANGED, 1, 0);
    return CPropertyPage::OnCommand(wParam, lParam);
}

namespace {
// Holds the sheet busy while one of its windows handles a message.
class HandlerScope {
public:
    explicit HandlerScope(QuorvCPropertySheet* sheet) : m_pSheet(sheet) {
        if (m_pSheet)
            m_pSheet->EnterHandler();
    }
    ~HandlerScope() {
        if (m_pSheet)
            m_pSheet->LeaveHandler(); // may delete the sheet and its pages
    }
    // A copy would call LeaveHandler a second time for a single EnterHandler.
    HandlerScope(const HandlerScope&) = delete;
    HandlerScope& operator=(const HandlerScope&) = delete;

private:
    QuorvCPropertySheet* m_pSheet;
};
} // namespace

// The scope is left after the base class has handled the message and the result is ready. Since
// leaving may delete this page, nothing here may touch members afterwards. A page without an owner
// sheet runs unguarded.
LRESULT CanRMPage::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    HandlerScope scope(m_pOwnerSheet);
    return CPropertyPage::WindowProc(message, wParam, lParam);
}

// The focus is set after the message box has closed, because the box takes it while open. A
// focusId of 0 leaves the focus alone.
void CanRMPage::Warn(const CString& text, int focusId, UINT icon) {
    AfxMessageBox(text, icon);
    if (focusId)
        if (CWnd* control = GetDlgItem(focusId))
            control->SetFocus();
}

// The sheet's window procedure runs under the same guard.
LRESULT QuorvCPropertySheet::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Scopes nest when a page sends its sheet a message while handling one of its own, so one
    // sheet can be entered several times before the outermost scope leaves it.
    HandlerScope scope(this);
    return CPropertySheet::WindowProc(message, wParam, lParam);
}

// ---- the signal comment editor ----------------------------------------------------

SignalCommentDialog::SignalCommentDialog(CanRMSignal& record, bool readOnly, CWnd* pParent)
    : CDialog(IDD_SIGNAL_COMMENT, pParent), m_Record(record), m_bReadOnly(readOnly) {}

BOOL SignalCommentDialog::OnInitDialog() {
    CDialog::OnInitDialog();
    SetDlgItemText(IDC_COMMENT_TEXT, JoinCommentLines(m_Record.comment));
    return TRUE;
}

void SignalCommentDialog::OnOK() {
    // m_Record refers to the caller's record, so the new comment is in place as soon as OK is
    // pressed. In read-only mode OK just closes the dialog.
    if (!m_bReadOnly) {
        CString text;
        GetDlgItemText(IDC_COMMENT_TEXT, text);
        m_Record.comment = SplitCommentText(text);
    }
    EndDialog(IDOK);
}
