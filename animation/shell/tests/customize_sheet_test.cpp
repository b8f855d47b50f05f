// The player's "Customize Data Source" sheet: the page of every point that
// can be a source, the active source's page first, with Help and without
// Apply; OK takes the point whose page is active.
#include "datapath_fixture.h"

#include "OrbaneRc.h"
#include "ZuCSimulationDataRouter.h"
#include "mfc/uidriver.h"

namespace {

// The names under which the router finds the two points that RegisterPlugins sets up.
const CString kFile(_T("File"));
const CString kHardware(_T("Hardware"));

// Returns a copy, since the temporary CStringA and its buffer end with this statement.
std::string Text(const CString& s) {
    return CStringA(s).GetString();
}

// Runs the modal sheet without a user. A test queues a script first and then calls the router; the
// script runs inside that call, records the sheet in shown and presses a button.
class CustomizeSheetTest : public DataPathTest {
protected:
    void SetUp() override {
        DataPathTest::SetUp();
        static CDynLinkLibrary* const resources = ZuInitComponentResources();
        ASSERT_NE(resources, nullptr);
        korvant::UiDriver::Instance().Install();
        // The driver is one instance for the whole process. NoActiveSourceShowsNoSheet relies on a
        // log that starts empty.
        korvant::UiDriver::Instance().Reset();
        RegisterPlugins();
    }
    void TearDown() override {
        // Undone in reverse order of SetUp: the driver goes before the folder and registry of the
        // base fixture.
        korvant::UiDriver::Instance().Uninstall();
        DataPathTest::TearDown();
    }
    // Queues a script that records what the sheet showed, then runs `act`.
    void QueueSheet(std::function<void(HWND)> act) {
        // The script runs later, so act is captured by value. Locals that act itself refers to
        // must live until the router call returns.
        korvant::UiDriver::Instance().QueueModal([this, act](HWND sheet) {
            // The permanent map yields null for a handle that no lasting object owns, where
            // FromHandle would make a temporary one. A failed ASSERT leaves just this script, so
            // act is not run.
            auto* object = dynamic_cast<CPropertySheet*>(CWnd::FromHandlePermanent(sheet));
            ASSERT_NE(object, nullptr);
            CString caption;
            object->GetWindowText(caption);
            shown.caption = Text(caption);
            shown.pages = object->GetPageCount();
            // Recorded before act, which may switch the page or end the sheet.
            shown.first = Text(object->GetActivePage()->m_strCaption);
            shown.apply = ::GetDlgItem(sheet, ID_APPLY_NOW) != nullptr;
            shown.help = ::GetDlgItem(sheet, IDHELP) != nullptr;
            act(sheet);
        });
    }
    static void Ok(HWND sheet) { korvant::UiDriver::Instance().Click(::GetDlgItem(sheet, IDOK)); }
    // Works on the page that is active now, so switch to the File page first. The answer is queued
    // before the click, because the click opens the file dialog and needs it at once.
    static void ChooseFile(HWND sheet, const std::string& path) {
        auto* object = dynamic_cast<CPropertySheet*>(CWnd::FromHandlePermanent(sheet));
        korvant::UiDriver::Instance().QueueFileAnswer(path);
        korvant::UiDriver::Instance().Click(::GetDlgItem(object->GetActivePage()->m_hWnd, 6284));
    }

    // The starting values of apply and help are the opposite of what the tests expect, so a script
    // that never ran cannot pass for a correct sheet.
    struct {
        std::string caption, first;
        int pages = 0;
        bool apply = true, help = false;
    } shown;
};

TEST_F(CustomizeSheetTest, ShowsEveryPageTheActiveSourcesFirstAndOkMarksItModified) {
    ZuCSimulationDataRouter router(&m_host);
    ASSERT_EQ(router.ActivateSource(kHardware), 1);
    // Saving clears the modified flag, so when it is set afterwards the sheet's OK must have done
    // it.
    router.SaveConfiguration(CString(File("saved.ini").c_str()));
    ASSERT_FALSE(router.IsConfigurationModified());
    CountingChangeObject panel;
    router.AddChangeObject(&panel);
    QueueSheet(Ok);
    EXPECT_EQ(router.CustomizeSources(kHardware), 1);
    EXPECT_EQ(shown.caption, "Customize Data Source");
    EXPECT_EQ(shown.pages, 2);
    EXPECT_EQ(shown.first, "Hardware");
    EXPECT_FALSE(shown.apply);
    EXPECT_TRUE(shown.help);
    EXPECT_EQ(Text(router.GetSourceName(0)), "Hardware");
    EXPECT_TRUE(router.IsConfigurationModified());
    EXPECT_EQ(panel.texts.size(), 1u);
    // panel is destructed before router, so it has to be taken off the router's list while both
    // exist.
    router.RemoveChangeObject(&panel);
}

TEST_F(CustomizeSheetTest, AFileChosenOnTheActiveFilePageBecomesTheStream) {
    const std::string path = WriteMdf("two.mdf", 2, 1);
    ZuCSimulationDataRouter router(&m_host);
    ASSERT_EQ(router.ActivateSource(kFile), 1);
    QueueSheet([&](HWND sheet) {
        ChooseFile(sheet, path);
        Ok(sheet);
    });
    EXPECT_EQ(router.CustomizeSources(kFile), 1);
    EXPECT_EQ(shown.first, "File");
    EXPECT_EQ(Text(router.FindDataPoint(kFile)->GetStream()), path);
    EXPECT_EQ(Text(router.GetSourceName(0)), "File");
}

// Hardware is active when the sheet opens. Leaving with OK while the File page is in front makes
// File the source and gives it the chosen stream.
TEST_F(CustomizeSheetTest, OkOnAnotherPointsPageActivatesThatPoint) {
    const std::string path = WriteMdf("two.mdf", 2, 1);
    ZuCSimulationDataRouter router(&m_host);
    ASSERT_EQ(router.ActivateSource(kHardware), 1);
    QueueSheet([&](HWND sheet) {
        korvant::UiDriver::Instance().SwitchTab(sheet, "File");
        ChooseFile(sheet, path);
        Ok(sheet);
    });
    EXPECT_EQ(router.CustomizeSources(kHardware), 1);
    EXPECT_EQ(Text(router.GetSourceName(0)), "File");
    EXPECT_EQ(Text(router.FindDataPoint(kFile)->GetStream()), path);
}

// The script makes the same choices as the test above but ends with Cancel, so the stream stays
// empty and Hardware stays active.
TEST_F(CustomizeSheetTest, CancelAndNoAnswerChangeNothing) {
    const std::string path = WriteMdf("two.mdf", 2, 1);
    ZuCSimulationDataRouter router(&m_host);
    ASSERT_EQ(router.ActivateSource(kHardware), 1);
    router.SaveConfiguration(CString(File("saved.ini").c_str()));
    QueueSheet([&](HWND sheet) {
        korvant::UiDriver::Instance().SwitchTab(sheet, "File");
        ChooseFile(sheet, path);
        korvant::UiDriver::Instance().Click(::GetDlgItem(sheet, IDCANCEL));
    });
    // The result is 1 as it is for OK, so callers cannot tell the two apart by it.
    EXPECT_EQ(router.CustomizeSources(kHardware), 1);
    EXPECT_EQ(router.CustomizeSources(kHardware), 1); // nobody answers: Cancel
    EXPECT_EQ(Text(router.GetSourceName(0)), "Hardware");
    EXPECT_TRUE(router.FindDataPoint(kFile)->GetStream().IsEmpty());
    EXPECT_FALSE(router.IsConfigurationModified());
    const auto& log = korvant::UiDriver::Instance().Log();
    // The number at the end of the log line is IDCANCEL, which is 2. The count covers the scripted
    // Cancel and the unanswered sheet.
    EXPECT_EQ(std::count(log.begin(), log.end(), "modal ended: Customize Data Source: 2"), 2);
}

// File is a registered point, but none has been activated, so its name gives 0 just as an empty
// name does. The empty log proves that no sheet opened.
TEST_F(CustomizeSheetTest, NoActiveSourceShowsNoSheet) {
    ZuCSimulationDataRouter router(&m_host);
    EXPECT_EQ(router.CustomizeSources(kFile), 0);
    EXPECT_EQ(router.CustomizeSources(CString()), 0);
    EXPECT_TRUE(korvant::UiDriver::Instance().Log().empty());
}

TEST_F(CustomizeSheetTest, AnotherSourceIsCustomisedOnItsOwnPageAlone) {
    ZuCSimulationDataRouter router(&m_host);
    ASSERT_EQ(router.ActivateSource(kHardware), 1);
    router.SaveConfiguration(CString(File("saved.ini").c_str()));
    QueueSheet(Ok);
    // With the same points registered, CustomizeSources shows two pages; this call shows the page
    // of the named point alone. OK marks the configuration modified here too.
    EXPECT_EQ(router.CustomizeDataPoint(kHardware), 1);
    EXPECT_EQ(shown.pages, 1);
    EXPECT_EQ(shown.first, "Hardware");
    EXPECT_FALSE(shown.apply);
    EXPECT_TRUE(router.IsConfigurationModified());
}

} // namespace
