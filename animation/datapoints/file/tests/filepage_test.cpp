/*
 * Exercises the property page of a file data point inside a real property sheet, with file dialogs
 * answered by a UI driver instead of a user. The point makes the page, the sheet creates its
 * window, and the tests read the controls by id and send button clicks as messages. Answers for a
 * file dialog have to be queued before the click that opens it. What the page has collected
 * reaches the point through OnOK.
 */
#include "ZuCKesrana.h"
#include "ZuCSimulationDataCustomizePropertyPageFile.h"

#include "OrbaneRc.h"
#include "mdf_fixture.h"
#include "mfc/uidriver.h"

#include <memory>

namespace {

std::string TwoFrames() {
    std::string text = "Vistrel 1.0 2002\nBEGINHEADER\nNPARTS = 1\nCFRAMES = 0\nENDHEADER\n";
    for (int f = 1; f <= 2; ++f)
        text += "Time: " + std::to_string(f / 10.0) + " s\n" + PoseLines(f, 0);
    return text;
}

class FilePageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Being static, the resource library is initialised once per process and shared by the
        // tests of this fixture.
        static CDynLinkLibrary* const resources = ZuInitComponentResources();
        ASSERT_NE(resources, nullptr);
        korvant::UiDriver::Instance().Install();
        korvant::UiDriver::Instance().Reset();
    }
    void TearDown() override { korvant::UiDriver::Instance().Uninstall(); }
    static std::string Text(CWnd* page, int id) {
        CString text;
        page->GetDlgItem(id)->GetWindowText(text);
        return CStringA(text).GetString();
    }
    TempFolder folder;
    ZuCKesrana point{nullptr, CString(_T("MDF"))};
};

TEST_F(FilePageTest, APointWithoutAFileShowsAnEmptyStreamAndZeroCounts) {
    // The caller owns the page. Declared before the sheet, it is also destroyed after it, so the
    // sheet does not outlive a page it refers to.
    std::unique_ptr<CPropertyPage> page(point.GetPropertyPage());
    ASSERT_NE(page, nullptr);
    CPropertySheet sheet(_T("Customize Data Source"));
    sheet.AddPage(page.get());
    ASSERT_TRUE(sheet.Create());
    EXPECT_EQ(Text(page.get(), 6286), "");
    EXPECT_EQ(Text(page.get(), 6283), "0");
    EXPECT_EQ(Text(page.get(), 6288), "0");
    EXPECT_EQ(Text(page.get(), 6285), "1");
    // Without a file only the stream field 6286 accepts input; these four fields are disabled.
    for (int id : {6283, 6285, 6287, 6288})
        EXPECT_FALSE(page->GetDlgItem(id)->IsWindowEnabled()) << id;
    EXPECT_TRUE(page->GetDlgItem(6286)->IsWindowEnabled());
    sheet.DestroyWindow();
}

TEST_F(FilePageTest, AChosenFileBecomesTheStreamOnOkAndCancelChangesNothing) {
    const std::string path = folder.Write("two.mdf", TwoFrames());
    // The concrete type is needed to read the page's buffer size and start frame and to call OnOK
    // directly.
    auto* page = static_cast<ZuCSimulationDataCustomizePropertyPageFile*>(point.GetPropertyPage());
    std::unique_ptr<CPropertyPage> owner(page);
    CPropertySheet sheet(_T("Customize Data Source"));
    sheet.AddPage(page);
    ASSERT_TRUE(sheet.Create());
    // The first click is cancelled and must leave the stream empty; the second one gets the path
    // and shows it.
    korvant::UiDriver::Instance().QueueFileCancel();
    page->SendMessage(WM_COMMAND, MAKEWPARAM(6284, BN_CLICKED), 0);
    EXPECT_EQ(Text(page, 6286), "");
    korvant::UiDriver::Instance().QueueFileAnswer(path);
    page->SendMessage(WM_COMMAND, MAKEWPARAM(6284, BN_CLICKED), 0);
    EXPECT_EQ(Text(page, 6286), path);
    EXPECT_EQ(page->m_uBufferSize, 0u);
    EXPECT_EQ(page->m_uStartFrame, 1u);
    // Up to here the path is only in the page's control; this call hands it to the point, as
    // GetStream then confirms.
    page->OnOK();
    EXPECT_EQ(std::string(CStringA(point.GetStream()).GetString()), path);
    EXPECT_EQ(point.GetLastError(), nullptr);
    EXPECT_TRUE(point.OpenConnection());
    sheet.DestroyWindow();
}

} // namespace
