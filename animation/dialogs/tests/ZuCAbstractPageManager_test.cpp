// The page framework on the atmospherics dialog's templates, with pages of
// the test's own that write a number into a plain object and record what
// the manager asks of them.
#include "ZuCAbstractPageManager.h"
#include "dialogs_fixture.h"

#include "ZuCDoubleEdit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class Edited : public CObject {
public:
    int value = 0;
};

// The snapshot that Apply refreshes and Cancel writes back. The casts are unchecked, so the
// manager's object must be an Edited.
class EditedData : public ZuCAbstractPageDataObject {
public:
    void ReadFromObject(CObject* pObject) override { value = static_cast<Edited*>(pObject)->value; }
    void WriteToObject(CObject* pObject) override { static_cast<Edited*>(pObject)->value = value; }
    int value = 0;
};

// Points at the list of the running test. While it is null, the pages and the manager record
// nothing.
std::vector<std::string>* g_calls = nullptr;

// A page with one numeric field (0..90) that writes into the object at once.
class NumberPage : public ZuCAbstractPage {
public:
    // The id names the page's template and the field the edit control on it. The name goes in
    // front of each recorded call, as in "fog apply".
    NumberPage(UINT id, int field, const char* name, CWnd* parent)
        : ZuCAbstractPage(id, parent), m_nField(field), m_name(name) {}
    BOOL OnInitDialog() override {
        ZuCAbstractPage::OnInitDialog();
        m_Edit.SubclassDlgItem(static_cast<UINT>(m_nField), this);
        m_Edit.EnableErrorHandling(this, TRUE);
        m_Edit.SetRange(0, 90);
        m_Edit.SetFormat("%.0f");
        m_Edit.SetValue(0);
        return TRUE;
    }
    // Takes over the value only while the field has no input error, so 95 in a field for 0 to 90
    // leaves the object as it was. The cast relies on the page's parent window being the manager.
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
        if (LOWORD(wParam) == m_nField && HIWORD(wParam) == EN_CHANGE && !m_Edit.IsInputError()) {
            auto* manager = static_cast<ZuCAbstractPageManager*>(GetParent());
            static_cast<Edited*>(manager->GetObject())->value = static_cast<int>(m_Edit.GetValue());
        }
        return ZuCAbstractPage::OnCommand(wParam, lParam);
    }
    void OnShowPage() override { Log("show"); }
    void OnHidePage() override { Log("hide"); }
    BOOL CheckPage() override { return m_Edit.CheckInput(); }
    void CancelPage() override { Log("cancel"); }
    void ApplyPage() override { Log("apply"); }

private:
    void Log(const char* what) {
        if (g_calls)
            g_calls->push_back(m_name + " " + what);
    }
    int m_nField;
    std::string m_name;
    ZuCDoubleEdit m_Edit;
};

class TestManager : public ZuCAbstractTabPageManager {
public:
    TestManager() : ZuCAbstractTabPageManager(6554, IDCANCEL, 6412, 6555, 6541, nullptr) {
        m_pDataObject = &data;
    }
    // The window goes here, while the overrides and the data still exist. The pointer is cleared
    // because data, a member, is destroyed before the base class destructor runs.
    ~TestManager() override {
        if (IsWindow(m_hWnd))
            DestroyWindow();
        m_pDataObject = nullptr;
    }
    void RestoreObject() override { data.WriteToObject(GetObject()); }
    void StoreObject() override { data.ReadFromObject(GetObject()); }
    void OnPageShown(int id, BOOL shown) override {
        if (g_calls)
            g_calls->push_back("shown " + std::to_string(id) + " " + (shown ? "1" : "0"));
    }
    // Light is added before fog, and the tests expect the apply and cancel calls in that order.
    // Selecting light gives every test the same starting page.
    BOOL OnInitDialog() override {
        ZuCAbstractTabPageManager::OnInitDialog();
        pages[0] = new NumberPage(6543, 6533, "light", this);
        pages[1] = new NumberPage(6542, 6582, "fog", this);
        AddTabPage(6543, pages[0], "&Light", 0, 0, 0);
        AddTabPage(6542, pages[1], "&Fog", 0, 0, 0);
        SelectPage(6543);
        return TRUE;
    }
    // When ApplyPages refuses, the window stays open for the user to correct the input. The dialog
    // is modeless, so it has to be destroyed explicitly at the end.
    void OnOK() override {
        if (!ApplyPages())
            return;
        ZuCAbstractTabPageManager::OnOK();
        DestroyWindow();
    }
    // Only closes the window. Restoring the object and telling the pages is left to the base
    // class, which the cancel test below checks.
    void OnCancel() override { DestroyWindow(); }
    EditedData data;
    NumberPage* pages[2] = {}; // owned by the manager
};

class PageFrameworkTest : public DialogTest {
protected:
    // The object is set before the window is created, because the pages write into it through the
    // manager. Clearing the list drops the calls made while opening, so tests can compare it
    // exactly.
    void SetUp() override {
        DialogTest::SetUp();
        g_calls = &calls;
        manager.SetObject(&object);
        ASSERT_TRUE(manager.Create(6541));
        manager.ShowWindow(5);
        calls.clear();
    }
    // Recording stops first, so closing the window adds nothing to the list.
    void TearDown() override {
        g_calls = nullptr;
        if (IsWindow(manager.m_hWnd))
            manager.DestroyWindow();
        DialogTest::TearDown();
    }
    // Members are destroyed in reverse order, so the manager goes first and the object and the
    // list outlive it.
    Edited object;
    std::vector<std::string> calls;
    TestManager manager;
};

TEST_F(PageFrameworkTest, PagesArePlacedAtThePageAreaAndTheManagerTakesControlParent) {
    EXPECT_EQ(manager.GetPageCount(), 2);
    RECT area, page;
    manager.GetDlgItem(6555)->GetWindowRect(&area);
    manager.pages[0]->GetWindowRect(&page);
    EXPECT_EQ(page.left, area.left);
    EXPECT_EQ(page.top, area.top);
    EXPECT_TRUE(manager.pages[0]->IsWindowVisible());
    EXPECT_FALSE(manager.pages[1]->IsWindowVisible());
    // The fog page is hidden but not disabled, so showing it is enough to make it usable.
    EXPECT_TRUE(manager.pages[1]->IsWindowEnabled());
    // This style lets the Tab key move into the controls of the child pages.
    EXPECT_TRUE(korvant::GetWindowExStyle(manager.m_hWnd) & WS_EX_CONTROLPARENT);
}

// Light holds a valid 30 and fog an invalid 95, so a manager that checked and applied page by page
// would already have applied light.
TEST_F(PageFrameworkTest, ApplyWithOneInvalidPageAppliesNothing) {
    Play("type", {"6533", "30"}, manager.m_hWnd);
    EXPECT_EQ(object.value, 30);
    Play("tab", {"Fog"}, manager.m_hWnd);
    Play("type", {"6582", "95"}, manager.m_hWnd); // out of range
    calls.clear();
    Play("click", {"Apply"}, manager.m_hWnd);
    // No page applied, also the valid one before the invalid page; no snapshot.
    for (const std::string& call : calls)
        EXPECT_EQ(call.find("apply"), std::string::npos) << call;
    // The 30 is in the object but not in the snapshot, which still has its initial 0.
    EXPECT_EQ(manager.data.value, 0);
    EXPECT_NE(LastLog().find("Please enter a value between 0 and 90."), std::string::npos);
    EXPECT_TRUE(IsWindow(manager.m_hWnd));
    // OK is refused alike: the dialog stays.
    Play("click", {"OK"}, manager.m_hWnd);
    EXPECT_TRUE(IsWindow(manager.m_hWnd));
    Play("type", {"6582", "45"}, manager.m_hWnd);
    calls.clear();
    Play("click", {"Apply"}, manager.m_hWnd);
    EXPECT_EQ(calls, (std::vector<std::string>{"light apply", "fog apply"}));
    // Typing 45 changed the object at once; the accepted Apply then copied it into the snapshot.
    EXPECT_EQ(manager.data.value, 45);
}

// The snapshot goes from 10 to 20 with the two Applies. The 70 reaches the object only, so Cancel
// puts 20 back.
TEST_F(PageFrameworkTest, CancelAfterSeveralAppliesReturnsToTheLast) {
    Play("type", {"6533", "10"}, manager.m_hWnd);
    Play("click", {"Apply"}, manager.m_hWnd);
    Play("type", {"6533", "20"}, manager.m_hWnd);
    Play("click", {"Apply"}, manager.m_hWnd);
    Play("type", {"6533", "70"}, manager.m_hWnd);
    EXPECT_EQ(object.value, 70);
    calls.clear();
    Play("click", {"Cancel"}, manager.m_hWnd);
    EXPECT_EQ(object.value, 20);
    EXPECT_FALSE(IsWindow(manager.m_hWnd));
    // Every page heard of the cancel, in order, before the pages went.
    ASSERT_GE(calls.size(), 2u);
    // Only the first two entries are fixed, as closing the window may record more after them.
    EXPECT_EQ(calls[0], "light cancel");
    EXPECT_EQ(calls[1], "fog cancel");
}

// Selecting the shown page again is not skipped: it runs the full sequence, with each page call
// ahead of the manager's OnPageShown.
TEST_F(PageFrameworkTest, ReselectingTheShownPageHidesAndShowsIt) {
    manager.SelectPage(6543);
    EXPECT_EQ(calls, (std::vector<std::string>{"light hide", "shown 6543 0", "light show",
                                               "shown 6543 1"}));
    // A page id nobody has hides the shown page and shows none.
    calls.clear();
    manager.SelectPage(9999);
    EXPECT_EQ(calls, (std::vector<std::string>{"light hide", "shown 6543 0"}));
    EXPECT_EQ(manager.FindShownPage(), nullptr);
}

TEST_F(PageFrameworkTest, ARefusedTabChangeKeepsItsTab) {
    auto* tab = static_cast<CTabCtrl*>(CWnd::FromHandle(Control("6554", manager.m_hWnd)));
    ASSERT_EQ(tab->GetItemCount(), 2);
    EXPECT_EQ(tab->GetCurSel(), 0);
    // Text that is no number fails CheckPage, so the shown page may not be left.
    Play("type", {"6533", "abc"}, manager.m_hWnd);
    Play("tab", {"Fog"}, manager.m_hWnd);
    EXPECT_EQ(tab->GetCurSel(), 0);
    EXPECT_EQ(manager.FindShownPage()->nPageId, 6543);
    EXPECT_NE(LastLog().find("refused"), std::string::npos);
    // The refusal is the last log entry and the field's message stands just before it, hence the
    // index size - 2.
    const auto& log = ui.Log();
    EXPECT_NE(log[log.size() - 2].find("Please enter a value between 0 and 90."),
              std::string::npos);
    // SelectPage refuses alike.
    manager.SelectPage(6542);
    EXPECT_EQ(manager.FindShownPage()->nPageId, 6543);
    // A valid number lifts the refusal, and now the tab and the shown page change together.
    Play("type", {"6533", "5"}, manager.m_hWnd);
    Play("tab", {"Fog"}, manager.m_hWnd);
    EXPECT_EQ(tab->GetCurSel(), 1);
    EXPECT_EQ(manager.FindShownPage()->nPageId, 6542);
}

} // namespace
