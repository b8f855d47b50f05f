/*
 * Builds dialogs and property sheets from templates as window records and moves data between their
 * controls and the dialog's members. Creation makes the window and its controls before
 * WM_INITDIALOG is sent, and OnInitDialog then loads the controls through UpdateData. A modal run
 * is handed to korvant::UiDriver and ends with a stored result; with none given it counts as
 * Cancel. OK runs the same exchange the other way, where a failed check prompts, focuses the
 * control and throws, so the dialog stays open. A sheet creates its pages when first shown and
 * applies them together.
 */
#include "mfc/dialogs.h"

#include "mfc/uidriver.h"
#include "mfc/wndrecord.h"

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

IMPLEMENT_DYNAMIC(CDialog, CWnd)
IMPLEMENT_DYNAMIC(CPropertyPage, CDialog)
IMPLEMENT_DYNAMIC(CPropertySheet, CWnd)
IMPLEMENT_DYNAMIC(CFileDialog, CDialog)

namespace korvant {
// A block of 4 by 8 units makes one base cell, and integer division drops fractions. Position and
// size are scaled separately, so equal sizes give equal pixels wherever the control sits.
RECT DialogUnitsToPixels(short x, short y, short cx, short cy) {
    const LONG left = x * KORVANT_DLU_BASE_X / 4;
    const LONG top = y * KORVANT_DLU_BASE_Y / 8;
    return RECT{left, top, left + cx * KORVANT_DLU_BASE_X / 4, top + cy * KORVANT_DLU_BASE_Y / 8};
}
} // namespace korvant

namespace {

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    char buffer[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

std::string TextOf(HWND hwnd) {
    KorvantWindow* w = korvant::WindowRecord(hwnd);
    return w ? w->text : std::string();
}

void SetText(HWND hwnd, const std::string& text) {
    SendMessage(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

void Prompt(const std::string& text) {
    AfxMessageBox(text.c_str(), MB_ICONEXCLAMATION);
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Integers as the class library reads them: blanks around the number, a
// 32-bit conversion that saturates as the Windows C runtime's does, nothing
// else in the text.
bool ParseInteger(const std::string& text, bool isUnsigned, long long& value) {
    // Writes value only on success. Example: " 42 " gives 42, while "42x" and a blank text fail.
    const char* p = text.c_str();
    while (IsBlank(*p))
        ++p;
    // strtoll would accept a minus sign, so an unsigned field has to refuse it here.
    if (*p == '\0' || (isUnsigned && *p == '-'))
        return false;
    char* end = nullptr;
    errno = 0;
    long long parsed = std::strtoll(p, &end, 10);
    if (end == p)
        return false;
    const char* rest = end;
    while (IsBlank(*rest))
        ++rest;
    if (*rest != '\0')
        return false;
    const long long low = isUnsigned ? 0 : INT_MIN;
    const long long high = isUnsigned ? static_cast<long long>(UINT_MAX) : INT_MAX;
    // Out-of-range numbers are pinned, not refused: "5000000000" gives 2147483647 for a signed
    // field and 4294967295 for an unsigned one. Numbers too large even for long long are first
    // pinned by strtoll itself.
    value = parsed < low ? low : (parsed > high ? high : parsed);
    return true;
}

// The number may be assigned even when the text after it makes the call fail, so callers parse
// into a local and copy it on success. strtod also takes exponents and words such as "inf" and
// "nan".
bool ParseReal(const std::string& text, double& value) {
    const char* p = text.c_str();
    while (IsBlank(*p))
        ++p;
    if (*p == '\0')
        return false;
    char* end = nullptr;
    value = std::strtod(p, &end);
    if (end == p)
        return false;
    while (IsBlank(*end))
        ++end;
    return *end == '\0';
}

// Shows at most the given number of significant digits: with 15, the sum 0.1 + 0.2 shows as 0.3,
// so a value loaded and saved again can change in its last bits.
std::string FormatReal(double value, int digits) {
    return Format("%.*g", digits, value);
}

} // namespace

// ---- data exchange -------------------------------------------------------------

CDataExchange::CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate)
    : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd) {}

// Remembers the control for the checks that follow: Fail focuses it and DDV_MaxChars limits it, so
// a DDV_ call belongs right after the DDX_ call for the same control. A missing control is thrown
// as std::logic_error, which UpdateData does not catch.
HWND CDataExchange::PrepareCtrl(int nIDC) {
    HWND control = ::GetDlgItem(m_pDlgWnd->m_hWnd, nIDC);
    if (!control)
        throw std::logic_error("data exchange with control " + std::to_string(nIDC) +
                               ", which the dialog does not have");
    m_hWndLastControl = control;
    m_bEditLastControl = FALSE;
    return control;
}

HWND CDataExchange::PrepareEditCtrl(int nIDC) {
    HWND control = PrepareCtrl(nIDC);
    m_bEditLastControl = TRUE;
    return control;
}

// Does not return: it throws by pointer, and UpdateData catches and deletes the exception. Callers
// rely on this, since code after Fail would otherwise store a value that never parsed.
void CDataExchange::Fail() {
    if (m_hWndLastControl && IsWindow(m_hWndLastControl))
        ::SetFocus(m_hWndLastControl);
    throw new CUserException;
}

// Attaches the member object only once; later exchanges in either direction find the handle set
// and return.
void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl) {
    if (rControl.m_hWnd)
        return;
    pDX->PrepareCtrl(nIDC);
    rControl.SubclassDlgItem(static_cast<UINT>(nIDC), pDX->m_pDlgWnd);
}

void DDX_Text(CDataExchange* pDX, int nIDC, CString& value) {
    HWND control = pDX->PrepareEditCtrl(nIDC);
    if (pDX->m_bSaveAndValidate)
        value = TextOf(control).c_str();
    else
        SetText(control, value.GetString());
}

namespace {
// Shared by the integer overloads of DDX_Text. On a parse failure Fail throws, so value keeps what
// it had.
template <typename T> void TextInteger(CDataExchange* pDX, int nIDC, T& value, bool isUnsigned) {
    HWND control = pDX->PrepareEditCtrl(nIDC);
    if (!pDX->m_bSaveAndValidate) {
        SetText(control, isUnsigned ? Format("%u", static_cast<unsigned>(value))
                                    : Format("%d", static_cast<int>(value)));
        return;
    }
    long long parsed = 0;
    if (!ParseInteger(TextOf(control), isUnsigned, parsed)) {
        Prompt(isUnsigned ? "Please enter a positive integer." : "Please enter an integer.");
        pDX->Fail();
    }
    value = static_cast<T>(parsed);
}
} // namespace

void DDX_Text(CDataExchange* pDX, int nIDC, int& value) {
    TextInteger(pDX, nIDC, value, false);
}
void DDX_Text(CDataExchange* pDX, int nIDC, long& value) {
    TextInteger(pDX, nIDC, value, false);
}
void DDX_Text(CDataExchange* pDX, int nIDC, UINT& value) {
    TextInteger(pDX, nIDC, value, true);
}

void DDX_Text(CDataExchange* pDX, int nIDC, double& value) {
    HWND control = pDX->PrepareEditCtrl(nIDC);
    if (!pDX->m_bSaveAndValidate) {
        SetText(control, FormatReal(value, DBL_DIG));
        return;
    }
    double parsed = 0;
    if (!ParseReal(TextOf(control), parsed)) {
        Prompt("Please enter a number.");
        pDX->Fail();
    }
    value = parsed;
}

void DDX_Text(CDataExchange* pDX, int nIDC, float& value) {
    HWND control = pDX->PrepareEditCtrl(nIDC);
    if (!pDX->m_bSaveAndValidate) {
        // Six digits are what a float reliably holds; with DBL_DIG, 0.1f would show as
        // 0.100000001490116.
        SetText(control, FormatReal(value, FLT_DIG));
        return;
    }
    double parsed = 0;
    // A number beyond the float range is refused, not turned into infinity.
    if (!ParseReal(TextOf(control), parsed) ||
        (std::isfinite(parsed) && std::fabs(parsed) > FLT_MAX)) {
        Prompt("Please enter a number.");
        pDX->Fail();
    }
    value = static_cast<float>(parsed);
}

void DDX_Check(CDataExchange* pDX, int nIDC, int& value) {
    HWND control = pDX->PrepareCtrl(nIDC);
    if (pDX->m_bSaveAndValidate)
        value = static_cast<int>(SendMessage(control, BM_GETCHECK, 0, 0));
    else
        SendMessage(control, BM_SETCHECK, static_cast<WPARAM>(value), 0);
}

// value is the position within the group, counted over radio buttons only: with the third of three
// checked, it is 2. The group begins at nIDC and runs to the next child with WS_GROUP. Loading a
// value that matches no position, such as -1, unchecks them all.
void DDX_Radio(CDataExchange* pDX, int nIDC, int& value) {
    HWND first = pDX->PrepareCtrl(nIDC);
    KorvantWindow* dialog = korvant::WindowRecord(pDX->m_pDlgWnd->m_hWnd);
    const std::vector<HWND>& c = dialog->children;
    size_t index = 0;
    while (index < c.size() && c[index] != first)
        ++index;
    if (pDX->m_bSaveAndValidate)
        value = -1;
    int n = 0;
    for (size_t i = index; i < c.size(); ++i) {
        KorvantWindow* w = korvant::WindowRecord(c[i]);
        // The first button may carry WS_GROUP itself, so it must not end its own group.
        if (i != index && (w->style & WS_GROUP))
            break;
        // Only the group's radio buttons count; other controls may sit between them.
        const DWORD type = w->style & BS_TYPEMASK;
        if (w->className != "BUTTON" || (type != BS_RADIOBUTTON && type != BS_AUTORADIOBUTTON))
            continue;
        const int current = n++;
        if (pDX->m_bSaveAndValidate) {
            if (w->checked)
                value = current;
        } else {
            w->checked = current == value ? 1 : 0;
        }
    }
}

void DDX_CBIndex(CDataExchange* pDX, int nIDC, int& index) {
    pDX->PrepareCtrl(nIDC);
    auto* combo = static_cast<CComboBox*>(pDX->m_pDlgWnd->GetDlgItem(nIDC));
    if (pDX->m_bSaveAndValidate)
        index = combo->GetCurSel();
    else
        combo->SetCurSel(index);
}

void DDX_CBString(CDataExchange* pDX, int nIDC, CString& value) {
    HWND control = pDX->PrepareCtrl(nIDC);
    if (pDX->m_bSaveAndValidate) {
        value = TextOf(control).c_str();
        return;
    }
    auto* combo = static_cast<CComboBox*>(pDX->m_pDlgWnd->GetDlgItem(nIDC));
    // SelectString matches beginnings: "Re" selects an item "Red" and shows that. Only when
    // nothing matches is the value put in as plain text.
    if (combo->SelectString(-1, value) == CB_ERR)
        SetText(control, value.GetString());
}

void DDV_MaxChars(CDataExchange* pDX, const CString& value, int nChars) {
    if (!pDX->m_bSaveAndValidate) {
        // Loading limits what the user can type.
        if (pDX->m_hWndLastControl && pDX->m_bEditLastControl)
            SendMessage(pDX->m_hWndLastControl, EM_LIMITTEXT, static_cast<WPARAM>(nChars), 0);
        return;
    }
    // Saving checks the length itself and does not rely on the limit set when loading; exactly
    // nChars characters pass.
    if (value.GetLength() > nChars) {
        Prompt(Format("Please enter no more than %d characters.", nChars));
        pDX->Fail();
    }
}

// Both bounds are allowed values. Nothing is checked when loading, so a member out of range is
// shown as it is and refused on saving.
void DDV_MinMaxInt(CDataExchange* pDX, int value, int minVal, int maxVal) {
    if (!pDX->m_bSaveAndValidate || (value >= minVal && value <= maxVal))
        return;
    Prompt(Format("Please enter an integer between %d and %d.", minVal, maxVal));
    pDX->Fail();
}

void DDV_MinMaxUInt(CDataExchange* pDX, UINT value, UINT minVal, UINT maxVal) {
    if (!pDX->m_bSaveAndValidate || (value >= minVal && value <= maxVal))
        return;
    Prompt(Format("Please enter a positive integer between %u and %u.", minVal, maxVal));
    pDX->Fail();
}

// A value of NaN fails both comparisons and is therefore refused, which matters because ParseReal
// accepts "nan".
void DDV_MinMaxDouble(CDataExchange* pDX, const double& value, double minVal, double maxVal) {
    if (!pDX->m_bSaveAndValidate || (value >= minVal && value <= maxVal))
        return;
    Prompt("Please enter a number between " + FormatReal(minVal, DBL_DIG) + " and " +
           FormatReal(maxVal, DBL_DIG) + ".");
    pDX->Fail();
}

// ---- dialog -------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CDialog, CWnd)
END_MESSAGE_MAP()

CDialog::CDialog() : CWnd(NotCreated{}) {}

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : CWnd(NotCreated{}), m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd) {}

CDialog::~CDialog() = default;

// Makes the window and its controls but leaves WM_INITDIALOG to the caller. With WS_CHILD, as for
// a property page, the dialog is placed at the origin of its parent; otherwise it goes to 100, 100
// without a parent window.
BOOL CDialog::CreateFromTemplate(UINT nIDTemplate, CWnd* pParentWnd, DWORD extraStyle) {
    const KorvantDialogTemplate* dialog = KorvantLoadDialog(nIDTemplate);
    if (!dialog)
        return FALSE;
    m_nIDTemplate = nIDTemplate;
    RECT rect = korvant::DialogUnitsToPixels(0, 0, dialog->cx, dialog->cy);
    const bool child = (extraStyle & WS_CHILD) != 0;
    if (!child) {
        rect.left += 100;
        rect.right += 100;
        rect.top += 100;
        rect.bottom += 100;
    }
    // Visibility, child and popup bits come from the caller and not from the template, so DoModal
    // shows a dialog whose template lacks WS_VISIBLE, and a page stays hidden until its sheet
    // shows it.
    const DWORD style = (dialog->style & ~(WS_VISIBLE | WS_CHILD | WS_POPUP)) | extraStyle;
    if (!CreateEx(0, "#32770", dialog->caption ? dialog->caption : "", style, rect,
                  child ? pParentWnd : nullptr, 0))
        return FALSE;
    for (UINT i = 0; i < dialog->controlCount; ++i) {
        const KorvantDialogControl& c = dialog->controls[i];
        korvant::CreateWindowRecord(
            c.className, c.text ? c.text : "", c.style | WS_CHILD | WS_VISIBLE,
            korvant::DialogUnitsToPixels(c.x, c.y, c.cx, c.cy), m_hWnd, c.id, nullptr);
    }
    // The controls must exist by now, as the items are matched to them by id. Items are appended
    // straight to the record, so CBS_SORT does not reorder them, and an entry for an unknown id is
    // skipped.
    for (UINT i = 0; i < dialog->initCount; ++i) {
        KorvantWindow* w = korvant::WindowRecord(::GetDlgItem(m_hWnd, dialog->init[i].controlId));
        if (w)
            w->items.push_back({dialog->init[i].text ? dialog->init[i].text : "", 0});
    }
    return TRUE;
}

BOOL CDialog::Create(UINT nIDTemplate, CWnd* pParentWnd) {
    m_pParentWnd = pParentWnd;
    m_bModal = FALSE;
    const KorvantDialogTemplate* dialog = KorvantLoadDialog(nIDTemplate);
    if (!dialog ||
        !CreateFromTemplate(nIDTemplate, pParentWnd, WS_POPUP | (dialog->style & WS_VISIBLE)))
        return FALSE;
    SendMessage(WM_INITDIALOG, 0, 0);
    return IsWindow(m_hWnd);
}

INT_PTR CDialog::DoModal() {
    m_bModal = TRUE;
    // -1 stands for no result yet; EndDialog replaces it. It is also what the caller gets if the
    // window cannot be created.
    m_nModalResult = -1;
    if (!CreateFromTemplate(m_nIDTemplate, m_pParentWnd, WS_POPUP | WS_VISIBLE))
        return -1;
    CString caption;
    GetWindowText(caption);
    const std::string title = caption.GetString();
    HWND previousForeground = ::GetForegroundWindow();
    ::SetForegroundWindow(m_hWnd);
    SendMessage(WM_INITDIALOG, 0, 0);
    korvant::UiDriver& driver = korvant::UiDriver::Instance();
    // EndDialog called during WM_INITDIALOG has already set a result, and then the modal run is
    // skipped.
    if (m_nModalResult == -1 && IsWindow(m_hWnd))
        driver.RunModal(m_hWnd, title);
    if (m_nModalResult == -1) {
        // Nobody is there to answer: the dialog ends as if cancelled, never waits.
        m_nModalResult = IDCANCEL;
        if (!driver.Installed())
            std::fprintf(stderr, "Dialog \"%s\" closed as Cancel: no user input\n", title.c_str());
    }
    driver.AddLog("modal ended: " + title + ": " + std::to_string(m_nModalResult));
    // EndDialog only hid the window, so it is destroyed here; the object and its members remain
    // for the caller to read.
    if (IsWindow(m_hWnd))
        DestroyWindow();
    if (IsWindow(previousForeground))
        ::SetForegroundWindow(previousForeground);
    return m_nModalResult;
}

// Loading also attaches the DDX_Control members, so a derived version should call this one before
// it uses them.
BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    // The focus goes to the first control that takes it.
    KorvantWindow* w = korvant::WindowRecord(m_hWnd);
    if (w && !(w->style & WS_CHILD))
        for (HWND child : w->children) {
            KorvantWindow* c = korvant::WindowRecord(child);
            if ((c->style & WS_TABSTOP) && !(c->style & WS_DISABLED) && (c->style & WS_VISIBLE)) {
                ::SetFocus(child);
                break;
            }
        }
    return TRUE;
}

void CDialog::OnOK() {
    if (!UpdateData(TRUE))
        return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

void CDialog::EndDialog(int nResult) {
    m_nModalResult = nResult;
    if (m_bModal) {
        ShowWindow(0); // destroyed when DoModal returns
        return;
    }
    // A modeless dialog is only hidden; its window lives on until someone destroys it.
    ShowWindow(0);
}

// TRUE copies controls to members, FALSE the reverse. The exchange stops at the first failure, and
// members handled before it already have their new values. Only CUserException becomes a FALSE
// return; other exceptions pass through.
BOOL CDialog::UpdateData(BOOL bSaveAndValidate) {
    CDataExchange dx(this, bSaveAndValidate);
    try {
        DoDataExchange(&dx);
    } catch (CUserException* e) {
        e->Delete();
        return FALSE;
    }
    return TRUE;
}

void CDialog::NextDlgCtrl() {
    KorvantWindow* w = korvant::WindowRecord(m_hWnd);
    if (!w || w->children.empty())
        return;
    size_t i = 0;
    while (i < w->children.size() && w->children[i] != ::GetFocus())
        ++i;
    // With four children and the focus on number 2, tries 3, 0, 1 and then 2 itself, so the loop
    // ends even when no other control can take the focus.
    for (size_t k = 1; k <= w->children.size(); ++k) {
        HWND next = w->children[(i + k) % w->children.size()];
        KorvantWindow* c = korvant::WindowRecord(next);
        if ((c->style & WS_TABSTOP) && ::IsWindowEnabled(next) && ::IsWindowVisible(next)) {
            ::SetFocus(next);
            return;
        }
    }
}

void CDialog::GotoDlgCtrl(CWnd* pWndCtrl) {
    if (pWndCtrl)
        ::SetFocus(pWndCtrl->m_hWnd);
}

// The low word of wParam is the control id and the high word the notification code. The base class
// goes first, so if it handles IDOK or IDCANCEL, OnOK or OnCancel is not called.
BOOL CDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (CWnd::OnCommand(wParam, lParam))
        return TRUE;
    if (HIWORD(wParam) != BN_CLICKED)
        return FALSE;
    switch (LOWORD(wParam)) {
    case IDOK:
        OnOK();
        return TRUE;
    case IDCANCEL:
        OnCancel();
        return TRUE;
    default:
        return FALSE;
    }
}

// A message handled by OnWndMsg returns its result at once, so the virtual OnInitDialog and the
// default-id replies below serve only messages left unhandled.
LRESULT CDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (OnWndMsg(message, wParam, lParam, &result))
        return result;
    if (message == WM_INITDIALOG)
        return OnInitDialog();
    if (message == DM_GETDEFID)
        return static_cast<LRESULT>(m_dwDefID);
    if (message == DM_SETDEFID) {
        // The id goes in the low word and DC_HASDEFID in the high word, so the result of GetDefID
        // has to be masked to get the id alone.
        m_dwDefID = MAKELONG(static_cast<WORD>(wParam), DC_HASDEFID);
        return TRUE;
    }
    return DefWindowProc(message, wParam, lParam);
}

void CDialog::SetDefID(UINT nID) {
    SendMessage(DM_SETDEFID, nID, 0);
}

DWORD CDialog::GetDefID() const {
    return m_dwDefID;
}

// Closing takes the same path as a click on Cancel, so an overridden OnCancel sees both.
void CDialog::OnClose() {
    SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
}

void CDialog::SetIcon(HICON hIcon, BOOL bBigIcon) {
    SendMessage(WM_SETICON, bBigIcon ? 1 : 0, reinterpret_cast<LPARAM>(hIcon));
}

HICON CDialog::GetIcon(BOOL bBigIcon) const {
    KorvantWindow* w = korvant::WindowRecord(m_hWnd);
    if (!w)
        return nullptr;
    return static_cast<HICON>(bBigIcon ? w->bigIcon : w->smallIcon);
}

// ---- property pages and sheets --------------------------------------------------

BEGIN_MESSAGE_MAP(CPropertyPage, CDialog)
END_MESSAGE_MAP()

CPropertyPage::CPropertyPage(UINT nIDTemplate, UINT nIDCaption) : CDialog(nIDTemplate) {
    if (nIDCaption)
        KorvantLoadString(m_strCaption, nIDCaption);
}

BOOL CPropertyPage::OnSetActive() {
    return TRUE;
}

BOOL CPropertyPage::OnKillActive() {
    return UpdateData(TRUE);
}

BOOL CPropertyPage::OnApply() {
    OnOK();
    return TRUE;
}

void CPropertyPage::OnReset() {
    OnCancel();
}

// These replace the CDialog versions, which would end the dialog and hide the page; here they are
// hooks that OnApply and OnReset call.
void CPropertyPage::OnOK() {}
void CPropertyPage::OnCancel() {}

void CPropertyPage::SetModified(BOOL bChanged) {
    m_bChanged = bChanged;
    if (m_pSheet)
        m_pSheet->UpdateApplyButton();
}

BEGIN_MESSAGE_MAP(CPropertySheet, CWnd)
END_MESSAGE_MAP()

CPropertySheet::CPropertySheet(LPCTSTR pszCaption, CWnd* pParentWnd, UINT iSelectPage)
    : CWnd(NotCreated{}), m_strCaption(pszCaption ? pszCaption : ""), m_pParentWnd(pParentWnd),
      m_nInitialPage(iSelectPage) {}

// The pages are not owned and not deleted. Their back pointers are cleared so that SetModified on
// a surviving page does not reach a destroyed sheet.
CPropertySheet::~CPropertySheet() {
    for (CPropertyPage* page : m_pages)
        if (page->m_pSheet == this)
            page->m_pSheet = nullptr;
}

void CPropertySheet::AddPage(CPropertyPage* pPage) {
    pPage->m_pSheet = this;
    m_pages.push_back(pPage);
    if (KorvantWindow* tab = korvant::WindowRecord(::GetDlgItem(m_hWnd, AFX_IDC_TAB_CONTROL)))
        tab->items.push_back({pPage->m_strCaption.GetString(), 0});
}

void CPropertySheet::RemovePage(CPropertyPage* pPage) {
    const int index = GetPageIndex(pPage);
    if (index < 0)
        return;
    if (pPage->m_hWnd)
        pPage->DestroyWindow();
    m_pages.erase(m_pages.begin() + index);
    if (KorvantWindow* tab = korvant::WindowRecord(::GetDlgItem(m_hWnd, AFX_IDC_TAB_CONTROL)))
        tab->items.erase(tab->items.begin() + index);
    // Tabs and pages share their indexes, so the active index moves with its page: with page 2
    // active, removing page 0 makes it 1.
    if (m_nActive == index)
        m_nActive = -1;
    else if (m_nActive > index)
        --m_nActive;
}

BOOL CPropertySheet::Create(CWnd* pParentWnd, DWORD dwStyle, DWORD dwExStyle) {
    m_pParentWnd = pParentWnd;
    if (dwStyle == static_cast<DWORD>(-1))
        dwStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE;
    // As large as the largest page, with room for the tabs and the buttons.
    LONG width = 200, height = 100;
    for (CPropertyPage* page : m_pages) {
        const KorvantDialogTemplate* t = KorvantLoadDialog(page->m_nIDTemplate);
        if (!t)
            continue;
        RECT r = korvant::DialogUnitsToPixels(0, 0, t->cx, t->cy);
        width = std::max(width, r.right);
        height = std::max(height, r.bottom);
        // Has to happen before the tabs are made, as they copy the captions.
        if (page->m_strCaption.IsEmpty() && t->caption)
            page->m_strCaption = t->caption;
    }
    const LONG sheetWidth = width + 22, sheetHeight = height + 80;
    if (!CreateEx(dwExStyle, "#32770", m_strCaption.GetString(), dwStyle,
                  RECT{100, 100, 100 + sheetWidth, 100 + sheetHeight}, nullptr, 0))
        return FALSE;
    // The extra 8 and 28 pixels are what SetActivePage takes off again when it places a page, so
    // the largest page fits exactly.
    HWND tab = korvant::CreateWindowRecord(
        "SysTabControl32", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP,
        RECT{7, 7, 7 + width + 8, 7 + height + 28}, m_hWnd, AFX_IDC_TAB_CONTROL, nullptr);
    for (CPropertyPage* page : m_pages)
        korvant::WindowRecord(tab)->items.push_back({page->m_strCaption.GetString(), 0});
    struct Button {
        int id;
        const char* text;
        DWORD style;
    };
    const Button buttons[] = {{IDOK, "OK", BS_DEFPUSHBUTTON},
                              {IDCANCEL, "Cancel", BS_PUSHBUTTON},
                              {ID_APPLY_NOW, "&Apply", BS_PUSHBUTTON | WS_DISABLED},
                              {IDHELP, "Help", BS_PUSHBUTTON}};
    LONG x = sheetWidth - 4 * 81;
    for (const Button& b : buttons) {
        korvant::CreateWindowRecord("BUTTON", b.text, b.style | WS_CHILD | WS_VISIBLE | WS_TABSTOP,
                                    RECT{x, sheetHeight - 30, x + 75, sheetHeight - 7}, m_hWnd,
                                    b.id, nullptr);
        x += 81;
    }
    if (!OnInitDialog())
        return FALSE;
    return IsWindow(m_hWnd);
}

BOOL CPropertySheet::OnInitDialog() {
    if (m_pages.empty())
        return TRUE;
    // An initial page beyond the end selects the last: with three pages, 7 becomes 2. The test
    // above is needed because size() - 1 of an empty list would wrap to a huge number.
    return SetActivePage(static_cast<int>(std::min<size_t>(m_nInitialPage, m_pages.size() - 1)));
}

CPropertyPage* CPropertySheet::GetPage(int nPage) const {
    if (nPage < 0 || nPage >= GetPageCount())
        return nullptr;
    return m_pages[static_cast<size_t>(nPage)];
}

CPropertyPage* CPropertySheet::GetActivePage() const {
    return GetPage(m_nActive);
}

int CPropertySheet::GetPageIndex(CPropertyPage* pPage) const {
    for (size_t i = 0; i < m_pages.size(); ++i)
        if (m_pages[i] == pPage)
            return static_cast<int>(i);
    return -1;
}

BOOL CPropertySheet::SetActivePage(CPropertyPage* pPage) {
    return SetActivePage(GetPageIndex(pPage));
}

// The current page is asked first, before anything changes. A page gets its window at its first
// activation, which is why ApplyAll and Cancel skip pages without one. OnSetActive runs last, when
// the page is shown and m_nActive already names it.
BOOL CPropertySheet::SetActivePage(int nPage) {
    CPropertyPage* next = GetPage(nPage);
    if (!next || !IsWindow(m_hWnd))
        return FALSE;
    if (nPage == m_nActive)
        return TRUE;
    if (CPropertyPage* current = GetActivePage()) {
        // The page being left may refuse, and then stays.
        if (!current->OnKillActive())
            return FALSE;
        current->ShowWindow(0);
    }
    if (!next->m_hWnd) {
        next->m_pSheet = this;
        KorvantWindow* tab = korvant::WindowRecord(::GetDlgItem(m_hWnd, AFX_IDC_TAB_CONTROL));
        if (!next->CreateFromTemplate(next->m_nIDTemplate, this, WS_CHILD))
            return FALSE;
        // If the largest page is 300 by 200, the tab control spans 7, 7 to 315, 235, so the page
        // lands at 11, 31 with its full 300 by 200.
        if (tab)
            next->MoveWindow(tab->rect.left + 4, tab->rect.top + 24,
                             tab->rect.right - tab->rect.left - 8,
                             tab->rect.bottom - tab->rect.top - 28);
        // Sent after the move, so OnInitDialog sees the page at its final size.
        next->SendMessage(WM_INITDIALOG, 0, 0);
    }
    next->ShowWindow(5);
    m_nActive = nPage;
    if (KorvantWindow* tab = korvant::WindowRecord(::GetDlgItem(m_hWnd, AFX_IDC_TAB_CONTROL)))
        tab->curSel = nPage;
    next->OnSetActive();
    return TRUE;
}

CTabCtrl* CPropertySheet::GetTabControl() const {
    return static_cast<CTabCtrl*>(CWnd::FromHandle(::GetDlgItem(m_hWnd, AFX_IDC_TAB_CONTROL)));
}

void CPropertySheet::UpdateApplyButton() {
    bool modified = false;
    for (CPropertyPage* page : m_pages)
        modified = modified || page->m_bChanged;
    ::EnableWindow(::GetDlgItem(m_hWnd, ID_APPLY_NOW), modified);
}

BOOL CPropertySheet::ApplyAll() {
    CPropertyPage* current = GetActivePage();
    if (current && !current->OnKillActive())
        return FALSE;
    for (CPropertyPage* page : m_pages) {
        if (!page->m_hWnd)
            continue;
        // A refusal stops the loop, but pages before it are already applied.
        if (!page->OnApply())
            return FALSE;
        page->m_bChanged = FALSE;
    }
    UpdateApplyButton();
    return TRUE;
}

// Apply returns whether it worked. The other buttons act as clicks and return TRUE whatever the
// pages answer; OK and Cancel can destroy the window before the call returns.
BOOL CPropertySheet::PressButton(int nButton) {
    switch (nButton) {
    case PSBTN_APPLYNOW:
        return ApplyAll();
    case PSBTN_OK:
        return SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0), TRUE;
    case PSBTN_CANCEL:
        return SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0), TRUE;
    case PSBTN_HELP:
        return SendMessage(WM_COMMAND, MAKEWPARAM(IDHELP, BN_CLICKED), 0), TRUE;
    default:
        return FALSE;
    }
}

void CPropertySheet::SetTitle(LPCTSTR lpszText, UINT) {
    m_strCaption = lpszText ? lpszText : "";
    if (m_hWnd)
        SetWindowText(m_strCaption);
}

BOOL CPropertySheet::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (CWnd::OnCommand(wParam, lParam))
        return TRUE;
    if (HIWORD(wParam) != BN_CLICKED)
        return FALSE;
    switch (LOWORD(wParam)) {
    case IDOK:
        // A page that refuses keeps the sheet open. The result is stored before the window is
        // destroyed, since DoModal reads it afterwards.
        if (ApplyAll()) {
            m_nSheetResult = IDOK;
            DestroyWindow();
        }
        return TRUE;
    case IDCANCEL:
        // Cancel runs no checks; it only lets the pages that were created reset themselves.
        for (CPropertyPage* page : m_pages)
            if (page->m_hWnd)
                page->OnReset();
        m_nSheetResult = IDCANCEL;
        DestroyWindow();
        return TRUE;
    case ID_APPLY_NOW:
        ApplyAll();
        return TRUE;
    case IDHELP:
        if (CPropertyPage* page = GetActivePage()) {
            HELPINFO info{};
            info.cbSize = sizeof info;
            page->SendMessage(WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
        }
        return TRUE;
    default:
        return FALSE;
    }
}

BOOL CPropertySheet::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    if (CWnd::OnNotify(wParam, lParam, pResult))
        return TRUE;
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (header && header->idFrom == AFX_IDC_TAB_CONTROL && header->code == TCN_SELCHANGING) {
        // TCN_SELCHANGING comes before the switch, so the page can still refuse after a failed
        // check.
        CPropertyPage* current = GetActivePage();
        *pResult = current && !current->OnKillActive(); // TRUE keeps the page
        return TRUE;
    }
    return FALSE;
}

void CPropertySheet::OnClose() {
    SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
}

INT_PTR CPropertySheet::DoModal() {
    m_bModeless = FALSE;
    m_nSheetResult = -1;
    HWND previousForeground = ::GetForegroundWindow();
    if (!Create(m_pParentWnd))
        return -1;
    if (m_psh.dwFlags & PSH_NOAPPLYNOW)
        ::DestroyWindow(::GetDlgItem(m_hWnd, ID_APPLY_NOW));
    const std::string title = m_strCaption.GetString();
    ::SetForegroundWindow(m_hWnd);
    korvant::UiDriver& driver = korvant::UiDriver::Instance();
    if (IsWindow(m_hWnd))
        driver.RunModal(m_hWnd, title);
    if (m_nSheetResult == -1 && IsWindow(m_hWnd)) {
        // Nobody answered: the sheet ends as if cancelled, never waits.
        if (!driver.Installed())
            std::fprintf(stderr, "Property sheet \"%s\" closed as Cancel: no user input\n",
                         title.c_str());
        // Goes through the command and not straight to DestroyWindow, so the pages get their
        // OnReset.
        SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    }
    if (m_nSheetResult == -1)
        m_nSheetResult = IDCANCEL;
    driver.AddLog("modal ended: " + title + ": " + std::to_string(m_nSheetResult));
    if (IsWindow(m_hWnd))
        DestroyWindow();
    // The page objects outlive their windows; a stale handle would make the tests of m_hWnd take a
    // page for created.
    for (CPropertyPage* page : m_pages)
        if (page->m_hWnd && !IsWindow(page->m_hWnd))
            page->m_hWnd = nullptr;
    if (IsWindow(previousForeground))
        ::SetForegroundWindow(previousForeground);
    return m_nSheetResult;
}

// ---- file dialogs ----------------------------------------------------------------

CFileDialog::CFileDialog(BOOL bOpenFileDialog, LPCTSTR lpszDefExt, LPCTSTR lpszFileName,
                         DWORD dwFlags, LPCTSTR lpszFilter, CWnd* pParentWnd)
    : CDialog(0, pParentWnd), m_bOpenFileDialog(bOpenFileDialog),
      m_strDefExt(lpszDefExt ? lpszDefExt : ""), m_strFileName(lpszFileName ? lpszFileName : ""),
      m_strFilter(lpszFilter ? lpszFilter : "") {
    m_ofn.Flags = dwFlags;
    // These point into the CString members, so the members must not change while m_ofn is in use.
    m_ofn.lpstrDefExt = m_strDefExt.GetString();
    m_ofn.lpstrFilter = m_strFilter.GetString();
    m_ofn.lpstrInitialName = m_strFileName.GetString();
}

// Makes no window: the request is logged and the path comes from UiDriver. Without an answer the
// result is Cancel and m_strPath is left as it was; the path is taken as given, with no default
// extension added.
INT_PTR CFileDialog::DoModal() {
    char flags[16];
    std::snprintf(flags, sizeof flags, "0x%X", static_cast<unsigned>(m_ofn.Flags));
    korvant::UiDriver& driver = korvant::UiDriver::Instance();
    driver.AddLog(std::string("file dialog: ") + (m_bOpenFileDialog ? "open" : "save") +
                  " filter=" + m_strFilter.GetString() + " ext=" + m_strDefExt.GetString() +
                  " name=" + m_strFileName.GetString() + " flags=" + flags);
    std::string path;
    if (!driver.TakeFileAnswer(path)) {
        driver.AddLog("file dialog ended: Cancel");
        return IDCANCEL;
    }
    m_strPath = path.c_str();
    driver.AddLog("file dialog ended: " + path);
    return IDOK;
}

// Accepts both separators and takes the later one. With neither, ReverseFind gives -1 twice and
// Mid(0) returns the whole path.
CString CFileDialog::GetFileName() const {
    const int slash = std::max(m_strPath.ReverseFind('/'), m_strPath.ReverseFind('\\'));
    return m_strPath.Mid(slash + 1);
}

// Looks only at the name, so a dot in a folder does not count: "v1.2/readme" has no extension, and
// "a.tar.gz" gives "gz".
CString CFileDialog::GetFileExt() const {
    const CString name = GetFileName();
    const int dot = name.ReverseFind('.');
    return dot < 0 ? CString() : name.Mid(dot + 1);
}
