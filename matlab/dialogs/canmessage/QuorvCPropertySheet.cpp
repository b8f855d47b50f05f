// The block dialog's property sheet: layout, OK, Apply, Cancel, help and the
// block check.
#include "QuorvCPropertySheet.h"

namespace {

CString Decimal(long long value) {
    CString text;
    text.Format("%lld", value);
    return text;
}

// Leading zeros do not count: "00FF" has 2 digits and "000" none.
int SignificantDigits(const CString& contents) {
    int first = 0;
    while (first < contents.GetLength() && contents[first] == '0')
        ++first;
    return contents.GetLength() - first;
}

bool Fail(const CString& text) {
    AfxMessageBox(text, MB_ICONEXCLAMATION);
    return false;
}

// The largest mode value a mode signal of this length allows; a 32-bit mode
// signal allows every non-negative value.
long long ModeLimit(int length) {
    // A length of 8 gives 255 and 32 gives 4294967295. Other lengths are reduced modulo 32 to keep
    // the shift in range, so 33 counts as 1 and gives 1.
    const int bits = length == 32 ? 32 : ((length % 32) + 32) % 32;
    return (1LL << bits) - 1;
}

} // namespace

// Stops at the first breach, so the user sees one message at a time. The two flags refuse without
// a message: mustLoad before anything is looked at, editorPending only after the checks have
// passed.
bool ValidateBlock(const CanRMBlockModel& model, bool mustLoad, bool editorPending) {
    if (mustLoad)
        return false;
    const long long bytes = model.GetMessageHeader().MsgLength;
    const CanRMOptions options = model.GetOptions();
    std::vector<CanRMSignal> signals;
    model.GetSignals(signals);
    int modeSignals = 0;
    const CanRMSignal* firstMode = nullptr;
    bool modeLookedUp = false;
    for (const CanRMSignal& s : signals) {
        if (s.type == 1) {
            ++modeSignals;
            if (modeSignals == 1)
                firstMode = &s;
            else if (modeSignals == 2)
                return Fail("It is allowed to have only one mode signal in a message.\nThe "
                            "signals '" +
                            s.name + "' and '" + firstMode->name +
                            "' are both configured as mode signals.");
        }
        if (s.type == 2 && !modeLookedUp) {
            // Searches the whole list, since the mode signal may come after s, where firstMode is
            // not yet set.
            const CanRMSignal* mode = nullptr;
            for (const CanRMSignal& m : signals)
                if (m.type == 1) {
                    mode = &m;
                    break;
                }
            if (!mode || mode->length < 0)
                return Fail("Before defining mode dependent signals there must be a mode signal "
                            "in the message, first.");
            modeLookedUp = true;
            const long long limit = ModeLimit(mode->length);
            if (s.modeValue < 0 || s.modeValue > limit)
                return Fail("The mode value is too hight.\nThe current mode signal '" + mode->name +
                            "' allows mode values in the range of 0 ... " + Decimal(limit) + ".");
        }
        // With 8 bytes, start bits run from 0 to 63, and a signal at bit 40 can be at most 24 bits
        // long. Signals with byteLayout 2 skip this test and the overlap test.
        if (s.byteLayout != 2 && (s.startBit < 0 || s.startBit > 8 * bytes - 1 || s.length < 1 ||
                                  s.length > 8 * bytes - s.startBit || s.length > 32))
            return Fail("The message contains signals which exceed the selected message length.");
        if (options.initialMsgSelected == 1 && SignificantDigits(options.initialMsg) > 2 * bytes)
            return Fail("The initialization message on the 'Options' page exceeds the selected "
                        "message length.");
        if (options.terminationMsgSelected == 1 &&
            SignificantDigits(options.terminationMsg) > 2 * bytes)
            return Fail("The termination message on the 'Options' page exceeds the selected "
                        "message length.");
        for (const CanRMSignal& t : signals) {
            if (&t == &s)
                continue;
            // Stands before the byteLayout test, so names must be unique for those signals too.
            if (t.name == s.name)
                return Fail("All signal names within a message must be unique. The signal name '" +
                            s.name + "' is used more than once.");
            if (s.byteLayout == 2 || t.byteLayout == 2)
                continue;
            // Widened before subtracting, because t may not have passed the range check yet. With
            // s at bit 8 and 8 bits long, t at bit 12 has distance 4 and lies inside; at bit 16
            // the distance is 8 and it lies outside.
            const long long distance = static_cast<long long>(t.startBit) - s.startBit;
            const bool inside = distance >= 0 && distance < s.length;
            if (s.type != 2) {
                if (inside)
                    return Fail("The signals '" + s.name + "' and '" + t.name + "' overlap.");
            } else if (s.modeValue == t.modeValue && inside) {
                return Fail("The signals '" + s.name + "' and '" + t.name + "' overlap for mode" +
                            Decimal(s.modeValue) + ".");
            }
        }
    }
    return !editorPending;
}

// OK and Cancel have ids of their own, because OnInitDialog destroys the standard buttons.
BEGIN_MESSAGE_MAP(QuorvCPropertySheet, CPropertySheet)
ON_BN_CLICKED(IDC_SHEET_OK, OnOwnOK)
ON_BN_CLICKED(IDC_SHEET_CANCEL, OnOwnCancel)
ON_BN_CLICKED(ID_APPLY_NOW, OnApplyNow)
ON_BN_CLICKED(IDHELP, OnHelpButton)
ON_WM_HELPINFO()
ON_WM_CLOSE()
ON_MESSAGE(WM_CANRM_PAGE_CHANGED, OnPageChanged)
END_MESSAGE_MAP()

QuorvCPropertySheet::QuorvCPropertySheet(LPCTSTR caption) : CPropertySheet(caption) {
    CanRMPage* pages[] = {&m_Page1, &m_Page2, &m_Page3, &m_Page4};
    for (CanRMPage* page : pages) {
        page->SetOwnerSheet(this);
        AddPage(page);
    }
    m_Page1.SetLinks(&m_Page2, &m_Page3, &m_Page4);
}

// The model is released while the window still exists, so the pages no longer hold it when
// DestroyWindow tears them down. The second Release serves a sheet without a window and finds no
// model left after the first.
QuorvCPropertySheet::~QuorvCPropertySheet() {
    m_bDeletePending = false;
    m_nBusy = 1 << 20; // no handler run by the teardown deletes the sheet again
    if (IsWindow(m_hWnd)) {
        Release();
        DestroyWindow();
    }
    Release();
    // The pages go before the base class, which must not see them then.
    CanRMPage* pages[] = {&m_Page1, &m_Page2, &m_Page3, &m_Page4};
    for (CanRMPage* page : pages)
        RemovePage(page);
}

// Runs before CreateSheet, both for a new sheet and for one reopened after closing. Every page
// gets the new model before the first one loads, so none still holds the deleted one during
// loading.
void QuorvCPropertySheet::Attach(mxArray* dialogInfo, mxArray* blockParameters) {
    delete m_pModel;
    m_pModel = new CanRMBlockModel(dialogInfo, blockParameters);
    CanRMPage* pages[] = {&m_Page1, &m_Page2, &m_Page3, &m_Page4};
    for (CanRMPage* page : pages)
        page->SetModel(m_pModel);
    m_Page1.LoadFromModel();
    m_Page2.LoadFromModel();
    m_Page3.LoadFromModel();
    m_Page4.LoadFromModel();
    // The other pages show the message header from the start.
    m_Page1.Propagate();
}

// The pages let go of the model before it is deleted. A null m_pModel then tells the OK, Apply and
// Help handlers and ValidateBlock that there is nothing to work on. Calling this twice is allowed,
// as deleting null has no effect.
void QuorvCPropertySheet::Release() {
    CanRMPage* pages[] = {&m_Page1, &m_Page2, &m_Page3, &m_Page4};
    for (CanRMPage* page : pages)
        page->SetModel(nullptr);
    delete m_pModel;
    m_pModel = nullptr;
    m_Bitmap.DeleteObject();
}

BOOL QuorvCPropertySheet::CreateSheet() {
    // Pages are made anew with the window: the sheet forgets the old ones.
    CanRMPage* pages[] = {&m_Page1, &m_Page2, &m_Page3, &m_Page4};
    // Needed on the first call as well, since the constructor has already added the pages.
    for (CanRMPage* page : pages)
        RemovePage(page);
    for (CanRMPage* page : pages) {
        page->SetRestart();
        AddPage(page);
    }
    // The sheet is modeless, so Create returns while it stays open. WS_EX_CONTROLPARENT lets the
    // Tab key reach the controls inside the pages.
    return Create(nullptr, WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_VISIBLE,
                  WS_EX_CONTROLPARENT);
}

BOOL QuorvCPropertySheet::OnInitDialog() {
    const BOOL result = CPropertySheet::OnInitDialog();
    // A modeless sheet has its own OK and Cancel in place of the standard ones.
    for (int id : {IDOK, IDCANCEL})
        if (HWND standard = ::GetDlgItem(m_hWnd, id))
            ::DestroyWindow(standard);
    CWnd* apply = GetDlgItem(ID_APPLY_NOW);
    CWnd* help = GetDlgItem(IDHELP);
    CRect buttonRect;
    help->GetWindowRect(&buttonRect);
    ScreenToClient(&buttonRect);
    m_OK.Create("OK", BS_PUSHBUTTON | WS_CHILD | WS_VISIBLE | WS_TABSTOP, buttonRect, this,
                IDC_SHEET_OK);
    m_Cancel.Create("Cancel", BS_PUSHBUTTON | WS_CHILD | WS_VISIBLE | WS_TABSTOP, buttonRect, this,
                    IDC_SHEET_CANCEL);
    CWnd* buttons[] = {apply, help, &m_Cancel, &m_OK};
    for (CWnd* button : buttons) {
        // MFC hides the standard buttons of a modeless sheet, so they are shown explicitly.
        button->ShowWindow(5);
        button->EnableWindow(TRUE);
    }
    // Apply and Cancel start disabled; OnPageChanged later makes Cancel follow Apply.
    apply->EnableWindow(FALSE);
    help->EnableWindow(TRUE);
    m_Cancel.EnableWindow(FALSE);
    m_OK.EnableWindow(TRUE);

    m_Bitmap.LoadBitmap(IDB_SHEET_PICTURE);
    BITMAP size{0, 0, 0};
    m_Bitmap.GetBitmap(&size);
    m_Picture.Create("", SS_BITMAP | WS_CHILD | WS_VISIBLE,
                     CRect(0, 0, size.bmWidth, size.bmHeight), this, IDC_SHEET_PICTURE);
    m_Picture.SetBitmap(m_Bitmap);

    CRect sheetRect;
    GetWindowRect(&sheetRect);
    // Of the 65 added pixels, 25 go above the tab for the title and 40 remain below it for the
    // button row.
    MoveWindow(sheetRect.left, sheetRect.top, sheetRect.Width(), sheetRect.Height() + 65);
    CTabCtrl* tab = GetTabControl();
    CRect tabRect;
    tab->GetWindowRect(&tabRect);
    ScreenToClient(&tabRect);
    tabRect = CRect(tabRect.left, tabRect.top + 25, tabRect.right, tabRect.bottom + 25);
    tab->MoveWindow(&tabRect);
    // Pages already made sit on the tab control and move with it.
    for (int i = 0; i < GetPageCount(); ++i)
        if (CPropertyPage* page = GetPage(i); page && page->m_hWnd) {
            CRect pageRect;
            page->GetWindowRect(&pageRect);
            ScreenToClient(&pageRect);
            page->MoveWindow(pageRect.left, pageRect.top + 25, pageRect.Width(), pageRect.Height());
        }

    CRect client;
    GetClientRect(&client);
    const int width = buttonRect.Width(), height = buttonRect.Height();
    const int top = tabRect.bottom + 10;
    // Places the buttons from right to left. With a client width of 400 and buttons 75 wide, x is
    // 305, 220, 135 and 50, so the row reads OK, Cancel, Help, Apply.
    for (int k = 1; k <= 4; ++k) {
        const int x = client.Width() - k * (width + 10) - 10;
        buttons[k - 1]->MoveWindow(x, top, width, height);
    }
    m_Picture.MoveWindow(tabRect.left + 5, tabRect.bottom + 10, size.bmWidth, size.bmHeight);

    CenterWindow();
    SetActivePage(0);

    CString title;
    KorvantLoadString(title, IDS_SHEET_TITLE);
    m_Title.Create(title, SS_LEFT | WS_CHILD | WS_VISIBLE,
                   CRect(tabRect.left, tabRect.top - 23, tabRect.right, tabRect.top), this,
                   IDC_SHEET_TITLE);
    return result;
}

bool QuorvCPropertySheet::ValidateBlock() {
    // The :: is needed because the member of the same name hides the free function.
    return m_pModel && ::ValidateBlock(*m_pModel, m_Page1.MustLoad(), m_Page2.Pending());
}

// Only the window and the model go. The sheet object stays, so DialogRegistry::Open can attach new
// data and create the window again.
void QuorvCPropertySheet::CloseSheet() {
    Release();
    DestroyWindow();
}

void QuorvCPropertySheet::OnOwnOK() {
    // The simulated Apply lets the pages hand over their edits, so it must precede the check and
    // Commit. If it is refused, the sheet stays open.
    if (!m_pModel || !PressButton(PSBTN_APPLYNOW))
        return;
    // With the model locked, OK closes without checking or committing anything.
    if (m_pModel->IsModelLocked()) {
        CloseSheet();
        return;
    }
    if (!ValidateBlock())
        return;
    // A failed M-function call keeps the sheet open with the user's edits.
    if (!m_pModel->Commit())
        return;
    // Comes last, since it deletes the model that Commit works on.
    CloseSheet();
}

void QuorvCPropertySheet::OnApplyNow() {
    if (!m_pModel || !PressButton(PSBTN_APPLYNOW))
        return;
    if (m_pModel->IsModelLocked())
        return;
    // Commit runs only when the check has passed. If either fails, Apply is enabled so that the
    // user can correct and retry.
    if (ValidateBlock() && m_pModel->Commit()) {
        m_Cancel.EnableWindow(FALSE);
        GetDlgItem(ID_APPLY_NOW)->EnableWindow(FALSE);
    } else {
        GetDlgItem(ID_APPLY_NOW)->EnableWindow(TRUE);
    }
}

void QuorvCPropertySheet::OnOwnCancel() {
    CloseSheet();
}

// Closing from the title bar acts as Cancel, even while the Cancel button is disabled; edits not
// committed go with the model.
void QuorvCPropertySheet::OnClose() {
    OnOwnCancel();
}

void QuorvCPropertySheet::OnHelpButton() {
    if (m_pModel)
        m_pModel->OpenOnlineHelp();
}

BOOL QuorvCPropertySheet::OnHelpInfo(HELPINFO*) {
    OnHelpButton();
    return TRUE;
}

// Copies the state of Apply to Cancel, so Apply must have been changed before this message
// arrives.
LRESULT QuorvCPropertySheet::OnPageChanged(WPARAM, LPARAM) {
    if (CWnd* apply = GetDlgItem(ID_APPLY_NOW))
        m_Cancel.EnableWindow(apply->IsWindowEnabled());
    return 0;
}

// The caller must drop its pointer, as the sheet may be gone on return. While m_nBusy is above 0
// the deletion is only noted, because a handler still running would continue on a freed object.
void QuorvCPropertySheet::DeleteWhenIdle() {
    if (m_nBusy == 0) {
        delete this;
        return;
    }
    m_bDeletePending = true;
}

void QuorvCPropertySheet::LeaveHandler() {
    // The outermost handler carries out a delayed deletion: with two nested, the count goes from 2
    // to 1 to 0, and only the last step deletes. Nothing may touch the sheet after that.
    if (--m_nBusy == 0 && m_bDeletePending) {
        m_bDeletePending = false;
        delete this;
    }
}
