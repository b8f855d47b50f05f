// Small objects of the component shell against the headless desk: the
// status-bar pane (reused by identifier, sized to its text, silent without a
// status bar) and the tool-window record.
#include "ZuCToolWndInfo.h"

#include "HostDesk.h"

#include <gtest/gtest.h>

namespace {

class StatusPaneTest : public ::testing::Test {
public:
    void SetUp() override {
        m_remote.AttachDispatch(m_desk.RemoteInterface(), FALSE);
        m_bar.AttachDispatch(m_remote.GetExtendedInterface(CString(kStatusBarInterfaceId)));
    }
    korvant::hostdesk::HostDesk m_desk;
    ZuITolvaneRemoteInterface m_remote;
    ZuIStatusBarInterface m_bar;
};

TEST_F(StatusPaneTest, APaneIsAddedOnceAndALongerTextWidensIt) {
    ZuCStatusBarPane pane;
    pane.Attach(&m_bar, 4711, _T("ab"));
    ASSERT_EQ(m_desk.statusBar.size(), 1u);
    EXPECT_EQ(m_desk.statusBar[0].id, 4711u);
    EXPECT_EQ(m_desk.statusBar[0].text, "ab");
    const int narrow = m_desk.statusBar[0].width;
    pane.SetText(_T("a much longer text"));
    ASSERT_EQ(m_desk.statusBar.size(), 1u);
    EXPECT_EQ(m_desk.statusBar[0].text, "a much longer text");
    EXPECT_GT(m_desk.statusBar[0].width, narrow);
}

TEST_F(StatusPaneTest, WithoutAStatusBarNothingHappensAndWithoutAWindowTheWidthIsTen) {
    ZuCStatusBarPane pane;
    pane.SetText(_T("no bar"));
    EXPECT_TRUE(m_desk.statusBar.empty());
    pane.Attach(&m_bar, 1, _T("x"));
    pane.Detach();
    pane.SetText(_T("after detach"));
    ASSERT_EQ(m_desk.statusBar.size(), 1u);
    EXPECT_EQ(m_desk.statusBar[0].text, "x");
    ZuIStatusBarInterface empty;
    EXPECT_EQ(ZuCStatusBarPane::MeasureText(&empty, _T("long text")), 10);
    EXPECT_EQ(ZuCStatusBarPane::MeasureText(nullptr, _T("long text")), 10);
}

TEST(ToolWndInfo, DefaultAndBuiltRecords) {
    ZuCToolWndInfo empty;
    EXPECT_EQ(empty.GetWindow(), nullptr);
    EXPECT_EQ(empty.GetWindowClass(), nullptr);
    EXPECT_TRUE(empty.GetCaption().IsEmpty());
    ZuCToolWndInfo info(RUNTIME_CLASS(ZuCToolWndBase), _T("Orbane"));
    EXPECT_EQ(info.GetWindowClass(), RUNTIME_CLASS(ZuCToolWndBase));
    EXPECT_EQ(info.GetCaption(), CString(_T("Orbane")));
    CWnd window;
    info.SetWindow(&window);
    EXPECT_EQ(info.GetWindow(), &window);
    EXPECT_TRUE(RUNTIME_CLASS(ZuCToolWndBase)->IsDerivedFrom(RUNTIME_CLASS(CEdit)));
}

} // namespace
