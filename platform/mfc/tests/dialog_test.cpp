#include "dialog_test_resources.h"
#include "mfc/uidriver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using korvant::UiDriver;
using korvant::UiError;

// The dialog most tests share: one member per kind of exchanged control, plus counters and
// switches through which a test sees or steers its handlers. The counters are public because the
// tests read them directly after driving the window.
class Fields : public CDialog {
public:
    Fields() : CDialog(IDD_FIELDS) {}
    // The starting values satisfy the checks in DoDataExchange (3 lies in 0 to 9, 7 in 1 to 100,
    // "abc" has at most 5 characters), so a test that spoils one field gets a prompt for that
    // field alone.
    int m_count = 3;
    UINT m_size = 7;
    float m_gain = 0.5f;
    double m_time = 0.01;
    CString m_name = "abc";
    int m_choice = 0;
    int m_verbose = 0;
    int m_colour = 1;
    CListCtrl m_list;
    int killFocusCount = 0;
    bool keepFocusInCount = false;
    int okClicks = 0;
    int sizes = 0;
    int helps = 0;
    AFX_MODULE_STATE* stateInHandler = nullptr;

protected:
    // Runs in both directions: members to controls on creation, controls to members on
    // UpdateData(TRUE). Each DDV check follows the DDX call of its own field, because a failing
    // check reports on the control exchanged last. A failure abandons the rest of the exchange, so
    // fields further down keep their old member values.
    void DoDataExchange(CDataExchange* pDX) override {
        DDX_Control(pDX, IDC_LIST, m_list);
        // The member is written before the range check runs, so a refused 12 still ends up in
        // m_count. ModalDialogLeftOpenByItsScriptEndsAsCancel relies on this.
        DDX_Text(pDX, IDC_INT, m_count);
        DDV_MinMaxInt(pDX, m_count, 0, 9);
        DDX_Text(pDX, IDC_UINT, m_size);
        DDV_MinMaxUInt(pDX, m_size, 1, 100);
        DDX_Text(pDX, IDC_FLOAT, m_gain);
        DDX_Text(pDX, IDC_DOUBLE, m_time);
        DDX_Text(pDX, IDC_NAME, m_name);
        DDV_MaxChars(pDX, m_name, 5);
        // Stores the index of the checked button within its group, not its id: Alpha is 0, Beta 1,
        // Gamma 2.
        DDX_Radio(pDX, IDC_RADIO_A, m_choice);
        DDX_Check(pDX, IDC_CHECK, m_verbose);
        DDX_CBIndex(pDX, IDC_COMBO, m_colour);
    }
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        // Hidden at run time so that RefusesWhatAUserCannotDo has a control that exists but cannot
        // be seen.
        GetDlgItem(IDC_HIDDEN)->ShowWindow(0);
        return TRUE;
    }
    // Runs while the focus is already on its way to another control. With the switch on it pulls
    // the focus back, as a field does that will not be left with a bad value.
    void OnCountKillFocus() {
        ++killFocusCount;
        if (keepFocusInCount)
            GetDlgItem(IDC_INT)->SetFocus();
    }
    void OnOkClicked() {
        // Counted before OnOK validates, so okClicks tells whether the click arrived, not whether
        // the dialog accepted it.
        ++okClicks;
        stateInHandler = AfxGetModuleState();
        CDialog::OnOK();
    }
    // Does not call the base class. The resize test expects exactly 1 after one Resize, so
    // creating the dialog must not count as a size change.
    void OnSize(UINT, int, int) override { ++sizes; }
    BOOL OnHelpInfo(HELPINFO*) override {
        ++helps;
        return TRUE;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(Fields, CDialog)
ON_EN_KILLFOCUS(IDC_INT, OnCountKillFocus)
ON_BN_CLICKED(IDOK, OnOkClicked)
ON_WM_SIZE()
ON_WM_HELPINFO()
END_MESSAGE_MAP()

class DriverTest : public ::testing::Test {
protected:
    // Install comes first so that the driver is in place before a test creates a window; Reset
    // then drops what an earlier test left in the shared instance.
    void SetUp() override {
        UiDriver::Instance().Install();
        UiDriver::Instance().Reset();
    }
    void TearDown() override { UiDriver::Instance().Uninstall(); }
    UiDriver& driver = UiDriver::Instance();
    // Picks the message boxes out of the log in order. Comparing rfind at position 0 with 0 is a
    // prefix test, so a line that merely contains "box: " further on is not taken.
    std::vector<std::string> Boxes() const {
        std::vector<std::string> boxes;
        for (const std::string& line : driver.Log())
            if (line.rfind("box: ", 0) == 0)
                boxes.push_back(line);
        return boxes;
    }
};

TEST_F(DriverTest, DataExchangeParsesChecksAndPromptsAsTheClassLibrary) {
    struct Case {
        int id;
        const char* text;
        bool ok;
        const char* prompt; // the box text, empty when none
    };
    // The edge values matter. 4294967296 is 2^32, which would wrap to a valid 0 in 32 bits, yet
    // must be refused as out of range; 1e39 is a valid double but exceeds the largest float, about
    // 3.4e38. An unparsable text gets the plain prompt, a parsed number outside the limits the one
    // naming them.
    const Case cases[] = {
        {IDC_INT, "5", true, ""},
        {IDC_INT, "  7  ", true, ""},
        {IDC_INT, "-1", false, "Please enter an integer between 0 and 9."},
        {IDC_INT, "10", false, "Please enter an integer between 0 and 9."},
        {IDC_INT, "4294967296", false, "Please enter an integer between 0 and 9."},
        {IDC_INT, "", false, "Please enter an integer."},
        {IDC_INT, "3x", false, "Please enter an integer."},
        {IDC_INT, "1.5", false, "Please enter an integer."},
        {IDC_UINT, "100", true, ""},
        {IDC_UINT, "-3", false, "Please enter a positive integer."},
        {IDC_UINT, "0", false, "Please enter a positive integer between 1 and 100."},
        {IDC_FLOAT, "2.5e1", true, ""},
        {IDC_FLOAT, "1e39", false, "Please enter a number."},
        {IDC_FLOAT, "abc", false, "Please enter a number."},
        {IDC_DOUBLE, "-1", true, ""},
        {IDC_DOUBLE, "", false, "Please enter a number."},
        {IDC_NAME, "abcde", true, ""},
        {IDC_NAME, "abcdef", false, "Please enter no more than 5 characters."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " in " + std::to_string(c.id));
        // Empties the log for each case, or the boxes of an earlier failing case would be counted
        // against this one.
        driver.Reset();
        Fields dialog;
        ASSERT_TRUE(dialog.Create(IDD_FIELDS));
        if (c.id == IDC_NAME)
            // The limit set on loading would stop the typing; a program can still set more.
            dialog.SetDlgItemText(c.id, c.text);
        else
            driver.Type(driver.Find("#" + std::to_string(c.id), dialog.m_hWnd), c.text);
        driver.Click(driver.Find("OK", dialog.m_hWnd)); // moves the focus away first
        EXPECT_EQ(dialog.UpdateData(TRUE), c.ok ? TRUE : FALSE);
        const std::vector<std::string> boxes = Boxes();
        if (c.ok) {
            EXPECT_TRUE(boxes.empty());
            continue;
        }
        ASSERT_FALSE(boxes.empty());
        // The click on OK has already validated once and UpdateData validates again, so a bad
        // value can leave more than one box; the last is the one compared.
        EXPECT_EQ(boxes.back(), std::string("box: exclamation Korvant: ") + c.prompt);
        // The click had moved the focus to OK, so finding it on the edit shows that the failed
        // exchange put it back there.
        EXPECT_EQ(GetFocus(), ::GetDlgItem(dialog.m_hWnd, c.id));
    }
}

TEST_F(DriverTest, LoadingFormatsValuesAndLimitsTheEdit) {
    Fields dialog;
    dialog.m_time = 0.01;
    // 0.1f is really about 0.100000001, so the expected "0.1" holds only if a float is formatted
    // with float precision rather than double precision.
    dialog.m_gain = 0.1f;
    ASSERT_TRUE(dialog.Create(IDD_FIELDS));
    CString text;
    dialog.GetDlgItemText(IDC_DOUBLE, text);
    EXPECT_STREQ(text, "0.01");
    dialog.GetDlgItemText(IDC_FLOAT, text);
    EXPECT_STREQ(text, "0.1");
    dialog.GetDlgItemText(IDC_COMBO, text);
    EXPECT_STREQ(text, "green");
    // Typing stops at the limit of 5 that DDV_MaxChars sets on the edit when the dialog loads: of
    // 8 characters the first 5 stay.
    driver.Type(driver.Find("Name", dialog.m_hWnd), "abcdefgh");
    dialog.GetDlgItemText(IDC_NAME, text);
    EXPECT_STREQ(text, "abcde");
}

TEST_F(DriverTest, AutoRadioButtonsCheckOneOfTheirGroup) {
    Fields dialog;
    dialog.m_verbose = 1;
    ASSERT_TRUE(dialog.Create(IDD_FIELDS));
    EXPECT_EQ(dialog.IsDlgButtonChecked(IDC_RADIO_A), 1u);
    driver.Click(driver.Find("Gamma", dialog.m_hWnd));
    EXPECT_EQ(dialog.IsDlgButtonChecked(IDC_RADIO_A), 0u);
    EXPECT_EQ(dialog.IsDlgButtonChecked(IDC_RADIO_C), 1u);
    // The check box is a group of its own and keeps its state.
    EXPECT_EQ(dialog.IsDlgButtonChecked(IDC_CHECK), 1u);
    // Moves the check from Gamma to Beta, so the exchange reads index 1.
    driver.Click(driver.Find("Beta", dialog.m_hWnd));
    ASSERT_TRUE(dialog.UpdateData(TRUE));
    EXPECT_EQ(dialog.m_choice, 1);
    // The box started checked through m_verbose = 1, so one click clears it; "blue" is entry 2 of
    // the combo box, after "green" at 1.
    driver.Click(driver.Find("Verbose", dialog.m_hWnd));
    driver.Pick(driver.Find("#1030", dialog.m_hWnd), "blue");
    ASSERT_TRUE(dialog.UpdateData(TRUE));
    EXPECT_EQ(dialog.m_verbose, 0);
    EXPECT_EQ(dialog.m_colour, 2);
}

TEST_F(DriverTest, RefusesWhatAUserCannotDo) {
    Fields dialog;
    ASSERT_TRUE(dialog.Create(IDD_FIELDS));
    EXPECT_THROW(driver.Click(driver.Find("Disabled", dialog.m_hWnd)), UiError);
    EXPECT_THROW(driver.Click(driver.Find("Hidden", dialog.m_hWnd)), UiError);
    EXPECT_THROW(driver.Type(driver.Find("#1050", dialog.m_hWnd), "x"), UiError);
    EXPECT_THROW(driver.Find("Nothing", dialog.m_hWnd), UiError);
    EXPECT_THROW(driver.Pick(driver.Find("#1030", dialog.m_hWnd), "violet"), UiError);
    // Disabling the dialog itself must also block its children: OK is still enabled in its own
    // right but can no longer be clicked.
    dialog.EnableWindow(FALSE);
    EXPECT_THROW(driver.Click(driver.Find("OK", dialog.m_hWnd)), UiError);
}

TEST_F(DriverTest, FindsControlsByIdCaptionAndLabel) {
    Fields dialog;
    ASSERT_TRUE(dialog.Create(IDD_FIELDS));
    // "Count" is the label beside the edit, and the lookup yields the edit. The next two lookups
    // show that a caption may carry its mnemonic mark and that an id works without the leading #.
    EXPECT_EQ(driver.Find("Count", dialog.m_hWnd), ::GetDlgItem(dialog.m_hWnd, IDC_INT));
    EXPECT_EQ(driver.Find("&Alpha", dialog.m_hWnd), ::GetDlgItem(dialog.m_hWnd, IDC_RADIO_A));
    EXPECT_EQ(driver.Find("1011", dialog.m_hWnd), ::GetDlgItem(dialog.m_hWnd, IDC_RADIO_B));
    EXPECT_EQ(driver.ActiveWindow(), dialog.m_hWnd);
}

TEST_F(DriverTest, ClickIsDroppedWhenTheFieldLeftTakesTheFocusBack) {
    Fields dialog;
    ASSERT_TRUE(dialog.Create(IDD_FIELDS));
    dialog.keepFocusInCount = true;
    // Typing gives the edit the focus, which the click on OK then has to take away. That fires the
    // kill-focus handler, the handler takes the focus back, and the click must be dropped before
    // it reaches OnOkClicked.
    driver.Type(driver.Find("Count", dialog.m_hWnd), "4");
    driver.Click(driver.Find("OK", dialog.m_hWnd));
    EXPECT_EQ(dialog.killFocusCount, 1);
    EXPECT_EQ(dialog.okClicks, 0);
    EXPECT_EQ(GetFocus(), ::GetDlgItem(dialog.m_hWnd, IDC_INT));
    dialog.keepFocusInCount = false;
    driver.Click(driver.Find("OK", dialog.m_hWnd));
    EXPECT_EQ(dialog.okClicks, 1);
}

TEST_F(DriverTest, HandlersRunUnderTheModuleStateThatCreatedTheWindow) {
    // A second module state, made current during the click only. The handler must still see the
    // application's state, which was current when the dialog was created; each AFX_MANAGE_STATE
    // lasts until the end of its block.
    AFX_MODULE_STATE* other = KorvantModuleStateOf(reinterpret_cast<HMODULE>(0x7100));
    Fields dialog;
    {
        AFX_MANAGE_STATE(AfxGetAppModuleState());
        ASSERT_TRUE(dialog.Create(IDD_FIELDS));
    }
    {
        AFX_MANAGE_STATE(other);
        driver.Click(driver.Find("OK", dialog.m_hWnd));
    }
    EXPECT_EQ(dialog.stateInHandler, AfxGetAppModuleState());
}

TEST_F(DriverTest, DestroyedWindowIsNoWindowAndItsHandleIsNotReused) {
    HWND first = nullptr;
    {
        Fields dialog;
        ASSERT_TRUE(dialog.Create(IDD_FIELDS));
        // Copied because DestroyWindow sets the dialog's m_hWnd to null, while the checks still
        // need the old value.
        first = dialog.m_hWnd;
        HWND edit = ::GetDlgItem(first, IDC_INT);
        EXPECT_TRUE(IsWindow(first));
        EXPECT_TRUE(dialog.DestroyWindow());
        EXPECT_FALSE(IsWindow(first));
        EXPECT_FALSE(IsWindow(edit));
        EXPECT_EQ(dialog.m_hWnd, nullptr);
    }
    Fields again;
    ASSERT_TRUE(again.Create(IDD_FIELDS));
    // A new window must not get the old handle, otherwise code holding a stale HWND would silently
    // act on the wrong dialog.
    EXPECT_NE(again.m_hWnd, first);
    EXPECT_FALSE(IsWindow(first));
}

TEST_F(DriverTest, ResizeAndHelpReachTheMessageMap) {
    Fields dialog;
    ASSERT_TRUE(dialog.Create(IDD_FIELDS));
    driver.Resize(dialog.m_hWnd, 500, 400);
    EXPECT_EQ(dialog.sizes, 1);
    CRect client;
    dialog.GetClientRect(client);
    EXPECT_EQ(client.Width(), 500);
    driver.Help(dialog.m_hWnd);
    EXPECT_EQ(dialog.helps, 1);
}

// Rows own records that the dialog frees on LVN_DELETEITEM.
struct Record {
    int key;
    // Shared by all records, so it shows leaks and double frees: 3 after filling the list, 2 after
    // one row is deleted, 0 once the window is gone.
    static inline int alive = 0;
    explicit Record(int k) : key(k) { ++alive; }
    ~Record() { --alive; }
};

class ListDialog : public Fields {
public:
    std::vector<std::string> clicks;

protected:
    BOOL OnInitDialog() override {
        // Has to come first: its data exchange attaches m_list to the control, and the columns and
        // rows below need that.
        Fields::OnInitDialog();
        m_list.InsertColumn(0, "Key", LVCFMT_LEFT, 50);
        m_list.InsertColumn(1, "Name", LVCFMT_LEFT, 80);
        const int keys[] = {3, 1, 2};
        for (int i = 0; i < 3; ++i) {
            m_list.InsertItem(i, std::to_string(keys[i]).c_str());
            m_list.SetItemText(i, 1, ("n" + std::to_string(keys[i])).c_str());
            // The row's item data now owns the record; OnDeleteItem is the only place that frees
            // it.
            m_list.SetItemData(i, reinterpret_cast<DWORD_PTR>(new Record(keys[i])));
        }
        return TRUE;
    }
    // Called once per row removed, whether by DeleteItem or by the destruction of the list, with
    // the row's item data in lParam.
    void OnDeleteItem(NMHDR* header, LRESULT*) {
        delete reinterpret_cast<Record*>(reinterpret_cast<NMLISTVIEW*>(header)->lParam);
    }
    void OnClickList(NMHDR* header, LRESULT*) {
        clicks.push_back("click " +
                         std::to_string(reinterpret_cast<NMITEMACTIVATE*>(header)->iItem));
    }
    void OnDblClkList(NMHDR* header, LRESULT*) {
        clicks.push_back("dbl " + std::to_string(reinterpret_cast<NMITEMACTIVATE*>(header)->iItem));
    }
    void OnColumnClick(NMHDR* header, LRESULT*) {
        clicks.push_back("header " +
                         std::to_string(reinterpret_cast<NMLISTVIEW*>(header)->iSubItem));
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(ListDialog, Fields)
ON_NOTIFY(LVN_DELETEITEM, IDC_LIST, OnDeleteItem)
ON_NOTIFY(NM_CLICK, IDC_LIST, OnClickList)
ON_NOTIFY(NM_DBLCLK, IDC_LIST, OnDblClkList)
ON_NOTIFY(LVN_COLUMNCLICK, IDC_LIST, OnColumnClick)
END_MESSAGE_MAP()

int CALLBACK_ByKey(LPARAM a, LPARAM b, LPARAM descending) {
    // SortItems passes the item data of two rows, not their indices, so both values are Record
    // pointers.
    const int ka = reinterpret_cast<Record*>(a)->key, kb = reinterpret_cast<Record*>(b)->key;
    // A positive result puts a after b. For keys 3 and 1, ascending gives 2, so 3 goes last;
    // descending gives -2, so 3 goes first.
    return descending ? kb - ka : ka - kb;
}

TEST_F(DriverTest, ListSortsWithTheCallersComparatorAndFreesRowRecords) {
    {
        ListDialog dialog;
        ASSERT_TRUE(dialog.Create(IDD_FIELDS));
        EXPECT_EQ(Record::alive, 3);
        dialog.m_list.SortItems(CALLBACK_ByKey, 0);
        EXPECT_STREQ(dialog.m_list.GetItemText(0, 1), "n1");
        EXPECT_STREQ(dialog.m_list.GetItemText(2, 1), "n3");
        dialog.m_list.SortItems(CALLBACK_ByKey, 1);
        EXPECT_STREQ(dialog.m_list.GetItemText(0, 0), "3");
        HWND list = driver.Find("#1040", dialog.m_hWnd);
        driver.ClickRow(list, 1);
        driver.DoubleClickRow(list, 2);
        // Row -1 is the empty area below the rows. It still notifies the dialog and clears the
        // selection, but the selection mark stays on row 2 from the double click.
        driver.ClickRow(list, -1);
        driver.ClickHeader(list, 1);
        EXPECT_EQ(dialog.clicks, (std::vector<std::string>{"click 1", "click 2", "dbl 2",
                                                           "click -1", "header 1"}));
        EXPECT_EQ(dialog.m_list.GetSelectedCount(), 0);
        EXPECT_EQ(dialog.m_list.GetSelectionMark(), 2);
        EXPECT_THROW(driver.ClickRow(list, 3), UiError);
        dialog.m_list.DeleteItem(0);
        EXPECT_EQ(Record::alive, 2);
        // Destroyed while the object is still a ListDialog. From a base class destructor, virtual
        // dispatch would no longer reach this class's message map, and the two remaining records
        // would not be freed.
        dialog.DestroyWindow();
    }
    EXPECT_EQ(Record::alive, 0);
}

TEST_F(DriverTest, ModalDialogEndsAsCancelWithoutAScript) {
    Fields dialog;
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    // The 2 in the last line is IDCANCEL.
    EXPECT_EQ(driver.Log(), (std::vector<std::string>{"modal: Fields", "modal ended: Fields: 2"}));
    EXPECT_FALSE(IsWindow(dialog.m_hWnd));
}

TEST_F(DriverTest, ModalScriptFillsTheDialogAndPressesOk) {
    driver.QueueModal(std::vector<korvant::UiAction>{
        {"type", {"Count", "8"}}, {"click", {"Gamma"}}, {"click", {"OK"}}});
    Fields dialog;
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.m_count, 8);
    EXPECT_EQ(dialog.m_choice, 2);
}

TEST_F(DriverTest, ModalDialogLeftOpenByItsScriptEndsAsCancel) {
    // The invalid count keeps the dialog open after OK; then it is cancelled.
    driver.QueueModal(std::vector<korvant::UiAction>{{"type", {"Count", "12"}}, {"click", {"OK"}}});
    // Meant for the second dialog: one queued script serves one modal dialog, even when the first
    // script leaves its dialog open.
    driver.QueueModal([](HWND) { throw UiError("never played"); });
    Fields dialog;
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(dialog.m_count, 12);
    const std::vector<std::string> expected = {
        "modal: Fields", "box: exclamation Korvant: Please enter an integer between 0 and 9.",
        "modal ended: Fields: 2"};
    EXPECT_EQ(driver.Log(), expected);
    Fields second;
    EXPECT_EQ(second.DoModal(), IDCANCEL);
    // Entries 0 to 2 belong to the first dialog and 3 is the opening line of the second, so the
    // error is entry 4. The exception is logged and does not escape from DoModal.
    EXPECT_EQ(driver.Log()[4], "script error: never played");
}

class PageOne : public CPropertyPage {
public:
    PageOne() : CPropertyPage(IDD_PAGE_ONE) {}
    int m_count = 1;
    int applies = 0;
    BOOL OnApply() override {
        ++applies;
        return CPropertyPage::OnApply();
    }

protected:
    void DoDataExchange(CDataExchange* pDX) override {
        DDX_Text(pDX, IDC_INT, m_count);
        DDV_MinMaxInt(pDX, m_count, 0, 9);
    }
    // Marks the page as changed, which enables the sheet's Apply button. The sheet test expects
    // Apply to be disabled right after creation, so loading the initial text must not leave the
    // page marked.
    void OnChange() { SetModified(TRUE); }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(PageOne, CPropertyPage)
ON_EN_CHANGE(IDC_INT, OnChange)
END_MESSAGE_MAP()

class PageTwo : public CPropertyPage {
public:
    PageTwo() : CPropertyPage(IDD_PAGE_TWO) {}
    int applies = 0;
    BOOL OnApply() override {
        ++applies;
        return CPropertyPage::OnApply();
    }
};

TEST_F(DriverTest, PropertySheetRefusesToLeaveAnInvalidPageAndAppliesAfterAChange) {
    PageOne one;
    PageTwo two;
    CPropertySheet sheet("Settings");
    sheet.AddPage(&one);
    sheet.AddPage(&two);
    ASSERT_TRUE(sheet.Create());
    HWND apply = driver.Find("Apply", sheet.m_hWnd);
    EXPECT_EQ(GetDlgCtrlID(apply), ID_APPLY_NOW);
    EXPECT_FALSE(IsWindowEnabled(apply));
    EXPECT_EQ(two.m_hWnd, nullptr); // created when first shown

    driver.Type(driver.Find("Count", sheet.m_hWnd), "12");
    EXPECT_TRUE(IsWindowEnabled(apply));
    // Leaving a page validates it first. 12 fails the 0 to 9 check, so one box appears and the
    // first page stays active; with 4 the same switch succeeds.
    driver.SwitchTab(sheet.m_hWnd, "Second");
    EXPECT_EQ(sheet.GetActiveIndex(), 0);
    EXPECT_EQ(Boxes().size(), 1u);
    // The second page's control is on no visible page yet.
    EXPECT_THROW(driver.Find("Verbose", sheet.m_hWnd), UiError);

    driver.Type(driver.Find("Count", sheet.m_hWnd), "4");
    driver.SwitchTab(sheet.m_hWnd, "Second");
    EXPECT_EQ(sheet.GetActiveIndex(), 1);
    EXPECT_THROW(driver.Type(driver.Find("#1001", sheet.m_hWnd), "5"), UiError); // hidden page

    // Both pages have been shown by now, so both are applied, including the first one, which is
    // hidden at this point. Applying also clears the changed mark.
    driver.Click(apply);
    EXPECT_EQ(one.m_count, 4);
    EXPECT_EQ(one.applies, 1);
    EXPECT_EQ(two.applies, 1);
    EXPECT_FALSE(IsWindowEnabled(apply));
    EXPECT_THROW(driver.Click(apply), UiError);

    // PressButton applies although the button is disabled; only the driver's click is bound by
    // what a user could do.
    EXPECT_TRUE(sheet.PressButton(PSBTN_APPLYNOW));
    EXPECT_EQ(one.applies, 2);
    driver.Click(driver.Find("OK", sheet.m_hWnd));
    EXPECT_FALSE(IsWindow(sheet.m_hWnd));
}

TEST_F(DriverTest, PressApplyOnlyAppliesInitialisedPages) {
    PageOne one;
    PageTwo two;
    CPropertySheet sheet("Settings");
    sheet.AddPage(&one);
    sheet.AddPage(&two);
    ASSERT_TRUE(sheet.Create());
    EXPECT_TRUE(sheet.PressButton(PSBTN_APPLYNOW));
    EXPECT_EQ(one.applies, 1);
    // The second page was never shown, so it has no window and is left out of the apply.
    EXPECT_EQ(two.applies, 0);
    driver.Close(sheet.m_hWnd);
    EXPECT_FALSE(IsWindow(sheet.m_hWnd));
}

TEST_F(DriverTest, FileDialogsTakeQueuedAnswersAndEndAsCancelWithout) {
    CFileDialog open(TRUE, "MAT", "*.MAT", OFN_HIDEREADONLY, "Data (*.mat)|*.mat||");
    // Nothing is queued yet, so this run ends as Cancel. Each run logs two lines, opening and
    // result, which puts the three results at entries 1, 3 and 5.
    EXPECT_EQ(open.DoModal(), IDCANCEL);
    driver.QueueFileAnswer("/data/run 1.mat");
    driver.QueueFileCancel();
    EXPECT_EQ(open.DoModal(), IDOK);
    EXPECT_STREQ(open.GetPathName(), "/data/run 1.mat");
    EXPECT_STREQ(open.GetFileName(), "run 1.mat");
    EXPECT_STREQ(open.GetFileExt(), "mat");
    CFileDialog save(FALSE);
    EXPECT_EQ(save.DoModal(), IDCANCEL);
    EXPECT_EQ(driver.Log()[0],
              "file dialog: open filter=Data (*.mat)|*.mat|| ext=MAT name=*.MAT flags=0x4");
    EXPECT_EQ(driver.Log()[1], "file dialog ended: Cancel");
    EXPECT_EQ(driver.Log()[3], "file dialog ended: /data/run 1.mat");
    EXPECT_EQ(driver.Log()[5], "file dialog ended: Cancel");
}

TEST_F(DriverTest, SystemMenuOffersItsEntriesOnly) {
    Fields dialog;
    ASSERT_TRUE(dialog.Create(IDD_FIELDS));
    CMenu* menu = dialog.GetSystemMenu(FALSE);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->GetMenuItemCount(), 7);
    menu->AppendMenu(MF_SEPARATOR);
    menu->AppendMenu(MF_STRING, 16, "About");
    // Asking again with FALSE returns the menu with its additions: 7 entries plus the separator
    // and "About".
    EXPECT_EQ(dialog.GetSystemMenu(FALSE)->GetMenuItemCount(), 9);
    // 17 must be refused although Windows ignores the low four bits of a system command, which
    // would turn it into the existing 16.
    EXPECT_THROW(driver.ChooseSystemMenu(dialog.m_hWnd, 17), UiError);
    driver.ChooseSystemMenu(dialog.m_hWnd, SC_MINIMIZE);
    EXPECT_TRUE(dialog.IsIconic());
    driver.ChooseSystemMenu(dialog.m_hWnd, SC_CLOSE);
    EXPECT_FALSE(dialog.IsWindowVisible()); // closed as Cancel
    // TRUE restores the standard menu, so the two added entries are gone.
    EXPECT_EQ(dialog.GetSystemMenu(TRUE)->GetMenuItemCount(), 7);
}

TEST_F(DriverTest, HostWindowsKeepAHandleFromTheStart) {
    // A plain CWnd has a window as soon as it is constructed, unlike the dialogs above, which need
    // Create or DoModal first.
    CWnd host;
    EXPECT_TRUE(IsWindow(host.m_hWnd));
    EXPECT_TRUE(host.IsWindowVisible());
    host.ShowWindow(FALSE);
    EXPECT_FALSE(host.IsWindowVisible());
    host.SetIconic(TRUE);
    EXPECT_TRUE(host.IsIconic());
    EXPECT_TRUE(host.DestroyWindow());
    EXPECT_EQ(host.GetSafeHwnd(), nullptr);
}

} // namespace
