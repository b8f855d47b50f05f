// Small objects of the component shell against the headless desk: the
// status-bar pane (reused by identifier, sized to its text, silent without a
// status bar), the tool-window record and the preview window class.
#include "ZuCToolWndInfo.h"

#include "HostDesk.h"
#include "mfc/dialogs.h"

#include "mfc/treectrl.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Builds the chain a component goes through: the desk gives out its remote interface, and that
// gives out the status bar by identifier. The tests act on m_bar and read the outcome from
// m_desk.statusBar.
class StatusPaneTest : public ::testing::Test {
public:
    void SetUp() override {
        // FALSE keeps the wrapper from releasing the interface, which stays with the desk.
        m_remote.AttachDispatch(m_desk.RemoteInterface(), FALSE);
        m_bar.AttachDispatch(m_remote.GetExtendedInterface(CString(kStatusBarInterfaceId)));
    }
    // Declared first and so destroyed last, after the two wrappers that point into it.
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
    // The width is only compared with a later one, not with a fixed number, because it is measured
    // from the text.
    const int narrow = m_desk.statusBar[0].width;
    pane.SetText(_T("a much longer text"));
    ASSERT_EQ(m_desk.statusBar.size(), 1u);
    EXPECT_EQ(m_desk.statusBar[0].text, "a much longer text");
    EXPECT_GT(m_desk.statusBar[0].width, narrow);
}

TEST_F(StatusPaneTest, WithoutAStatusBarNothingHappensAndWithoutAWindowTheWidthIsTen) {
    ZuCStatusBarPane pane;
    // Not attached yet: the text is dropped and no pane appears.
    pane.SetText(_T("no bar"));
    EXPECT_TRUE(m_desk.statusBar.empty());
    pane.Attach(&m_bar, 1, _T("x"));
    // Detaching only cuts the connection. The pane stays on the bar with its last text "x", and
    // later texts no longer reach it.
    pane.Detach();
    pane.SetText(_T("after detach"));
    ASSERT_EQ(m_desk.statusBar.size(), 1u);
    EXPECT_EQ(m_desk.statusBar[0].text, "x");
    ZuIStatusBarInterface empty;
    // A wrapper without an interface and a null pointer both give the fixed width 10 instead of a
    // measured one.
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
    // The record names the tree control as base; the object is an edit control.
    EXPECT_EQ(RUNTIME_CLASS(ZuCToolWndBase)->m_pBaseClass, RUNTIME_CLASS(CTreeCtrl));
    // CreateObject returns a heap object that belongs to the caller, hence the unique_ptr.
    std::unique_ptr<CObject> object(RUNTIME_CLASS(ZuCToolWndBase)->CreateObject());
    EXPECT_NE(dynamic_cast<CEdit*>(object.get()), nullptr);
}

TEST(WtkWindowClass, RegisteredOnceWithItsStylesAndAnsweringTrueTwice) {
    EXPECT_TRUE(ZuCCustCtrlWTKWindow::RegisterWindowClass());
    WNDCLASS first;
    ASSERT_TRUE(GetClassInfo(nullptr, "WTKWindow", &first)) << "class names ignore case";
    // The class exists by now, and the call must still report success; the equal window procedures
    // below show that the class still has the same one.
    EXPECT_TRUE(ZuCCustCtrlWTKWindow::RegisterWindowClass());
    WNDCLASS second;
    ASSERT_TRUE(GetClassInfo(nullptr, "wtkwindow", &second));
    EXPECT_EQ(first.lpfnWndProc, second.lpfnWndProc);
    EXPECT_EQ(second.style, CS_GLOBALCLASS | CS_HREDRAW | CS_VREDRAW);
    // A background brush may be given as a system colour index plus one; 6 is COLOR_WINDOW, which
    // is 5, plus one.
    EXPECT_EQ(reinterpret_cast<ULONG_PTR>(second.hbrBackground), 6u);
    EXPECT_EQ(second.hCursor, LoadCursor(nullptr, IDC_ARROW));
    EXPECT_EQ(second.lpszMenuName, nullptr);
    // Registers a copy of the description just read, which must fail with 0 because the name is
    // taken.
    WNDCLASS again = second;
    EXPECT_EQ(RegisterClass(&again), 0) << "a name is registered once";
}

TEST(WtkWindowClass, AWindowOfTheClassIsSubclassedByItsObjectWhichGoesWithIt) {
    ASSERT_TRUE(ZuCCustCtrlWTKWindow::RegisterWindowClass());
    CDialog parent(0);
    RECT r{0, 0, 200, 100};
    // "#32770" is the system's dialog class. The dialog has to exist before the preview, which is
    // created as its child.
    ASSERT_TRUE(parent.CreateEx(0, "#32770", "Preview", WS_POPUP, r, nullptr, 0));
    HWND preview = CreateWindowEx(0, "wtkwindow", "", WS_CHILD | WS_VISIBLE, 10, 10, 120, 80,
                                  parent.m_hWnd, 1010, nullptr, nullptr);
    ASSERT_NE(preview, nullptr);
    // FromHandlePermanent finds only objects already attached to a window and makes no temporary
    // one, so a result proves that creating the window attached its object.
    auto* object = dynamic_cast<ZuCCustCtrlWTKWindow*>(CWnd::FromHandlePermanent(preview));
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(parent.GetDlgItem(1010)->m_hWnd, preview);
    // Both mouse messages are sent straight to the preview, and an answer of 0 means they were
    // handled.
    EXPECT_EQ(::SendMessage(preview, WM_LBUTTONDOWN, 0, MAKELPARAM(5, 5)), 0);
    EXPECT_EQ(::SendMessage(preview, WM_MOUSEMOVE, 0, MAKELPARAM(6, 6)), 0);
    EXPECT_EQ(CreateWindowEx(0, "nowindowclass", "", WS_CHILD, 0, 0, 1, 1, parent.m_hWnd, 1,
                             nullptr, nullptr),
              nullptr);
    EXPECT_EQ(
        CreateWindowEx(0, "wtkwindow", "", WS_CHILD, 0, 0, 1, 1, nullptr, 1, nullptr, nullptr),
        nullptr)
        << "a child needs its parent";
    parent.DestroyWindow(); // the preview and its object go with the dialog
    EXPECT_FALSE(IsWindow(preview));
}

} // namespace
