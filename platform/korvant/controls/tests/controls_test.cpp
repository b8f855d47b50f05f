// The control library's fields and well, and the class library's common
// controls they sit among, worked through korvant::UiDriver.
#include "KorvantControls.h"
#include "ZuCBitmapButtonEx.h"
#include "ZuCColorWell.h"
#include "ZuCDoubleEdit.h"
#include "ZuCLongEdit.h"

#include "mfc/commonctrls.h"
#include "mfc/uidriver.h"
#include "mfc/wndrecord.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using korvant::UiDriver;

// A top-level window that records what its controls tell it.
class Host : public CWnd {
public:
    // The window exists as soon as the object does, so a test can add controls at once. It sits at
    // the origin, 400 by 300, which the centring test relies on.
    Host() : CWnd(NotCreated{}) {
        CreateEx(0, "#32770", "Host", WS_POPUP | WS_VISIBLE | WS_CAPTION, RECT{0, 0, 400, 300},
                 nullptr, 0);
    }
    // Tests declare the Host before their controls, so the control objects go first, while their
    // windows still exist. The check covers a window that is already gone.
    ~Host() override {
        if (IsWindow(m_hWnd))
            DestroyWindow();
    }
    // Makes only the window record, without a control object; a test then binds its own object to
    // the id with SubclassDlgItem.
    HWND Add(const char* cls, int id, DWORD style = 0, const char* text = "") {
        return korvant::CreateWindowRecord(cls, text, style | WS_CHILD | WS_VISIBLE | WS_TABSTOP,
                                           RECT{10, 10, 60, 30}, m_hWnd, id, nullptr);
    }
    // Records the messages of interest and still passes them to the base class, except WM_NOTIFY,
    // whose result matters to the sender and is decided here.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // Only the scroll code in the low word is kept; tests read the position from the slider
        // itself.
        if (message == WM_HSCROLL)
            scrolls.push_back(LOWORD(wParam));
        if (message == ZuWM_COLORWELL_SELECTED)
            colours.push_back({static_cast<int>(wParam), static_cast<COLORREF>(lParam)});
        if (message == WM_COMMAND)
            commands.push_back(wParam);
        if (message == WM_ACTIVATE)
            activations.push_back(LOWORD(wParam));
        if (message == WM_NOTIFY) {
            auto* header = reinterpret_cast<NMHDR*>(lParam);
            notes.push_back(header->code);
            // A nonzero answer to TCN_SELCHANGING forbids the change of tab; 0 lets it go on.
            if (header->code == TCN_SELCHANGING && refuseTabChange)
                return 1;
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
    std::vector<int> scrolls;
    std::vector<std::pair<int, COLORREF>> colours;
    std::vector<WPARAM> commands;
    std::vector<UINT> notes;
    std::vector<int> activations;
    bool refuseTabChange = false;
};

class ControlsTest : public ::testing::Test {
protected:
    // The driver is one instance shared by all tests, so each test starts it from a reset state
    // and uninstalls it afterwards.
    void SetUp() override {
        UiDriver::Instance().Install();
        UiDriver::Instance().Reset();
    }
    void TearDown() override { UiDriver::Instance().Uninstall(); }
    UiDriver& ui = UiDriver::Instance();
};

TEST_F(ControlsTest, TheLibraryLoads) {
    // The count lasts for the whole process, so the test compares with the value before and not
    // with a fixed number.
    const int before = korvant::KorvantControlsLoadCount();
    EXPECT_TRUE(LoadKorvantControlsLibrary());
    EXPECT_EQ(korvant::KorvantControlsLoadCount(), before + 1);
}

TEST_F(ControlsTest, DoubleEditKeepsItsRangeFormatAndErrorFlag) {
    Host host;
    host.Add("EDIT", 10);
    ZuCDoubleEdit edit;
    ASSERT_TRUE(edit.SubclassDlgItem(10, &host));
    edit.SetRange(-360, 360);
    edit.SetFormat("%.1f");
    edit.SetDelta(0.1);
    edit.EnableErrorHandling(&host, TRUE);
    edit.SetValue(12.345);
    EXPECT_EQ(std::string(korvant::DescribeWindow(edit.m_hWnd).text), "12.3");

    struct Case {
        const char* text;
        bool error;
        double value; // what GetValue answers (the last valid one when in error)
    };
    // The order of the rows matters, since a row in error expects the value of the last good row:
    // -360 after the second, 7.5 once " 7.5 " has been read. The first two rows show that both
    // bounds belong to the range.
    const Case cases[] = {
        {"360", false, 360}, {"-360", false, -360}, {"360.01", true, -360}, {"abc", true, -360},
        {"", true, -360},    {" 7.5 ", false, 7.5}, {"1e400", true, 7.5},   {"12x", true, 7.5},
    };
    for (const Case& c : cases) {
        ui.Type(edit.m_hWnd, c.text);
        EXPECT_EQ(edit.IsInputError() != FALSE, c.error) << c.text;
        EXPECT_DOUBLE_EQ(edit.GetValue(), c.value) << c.text;
    }
    // A field in error shows its message through the sink, once per check.
    EXPECT_FALSE(edit.CheckInput());
    // Stops the test here if nothing was logged, since back() on an empty log is undefined.
    ASSERT_FALSE(ui.Log().empty());
    // The bounds are written in the field's own "%.1f" format, hence "-360.0".
    EXPECT_NE(ui.Log().back().find("Please enter a value between -360.0 and 360.0."),
              std::string::npos);
    EXPECT_EQ(GetFocus(), edit.m_hWnd);
    // Without error handling the check stays silent.
    edit.EnableErrorHandling(&host, FALSE);
    // Comparing the number of log lines shows that the silent check adds none.
    const size_t lines = ui.Log().size();
    EXPECT_FALSE(edit.CheckInput());
    EXPECT_EQ(ui.Log().size(), lines);
}

TEST_F(ControlsTest, LongEditRefusesFractions) {
    Host host;
    host.Add("EDIT", 11);
    ZuCLongEdit edit;
    ASSERT_TRUE(edit.SubclassDlgItem(11, &host));
    edit.SetRange(1, 500);
    edit.SetValue(200);
    ui.Type(edit.m_hWnd, "12.5");
    EXPECT_TRUE(edit.IsInputError());
    // The rejected text leaves the earlier 200 as the answer.
    EXPECT_EQ(edit.GetValue(), 200);
    // The upper bound itself is a valid value.
    ui.Type(edit.m_hWnd, "500");
    EXPECT_FALSE(edit.IsInputError());
    EXPECT_EQ(edit.GetValue(), 500);
}

TEST_F(ControlsTest, SpinningStepsAcceleratesAndStaysInRange) {
    Host host;
    host.Add("EDIT", 12);
    ZuCDoubleEdit edit;
    ASSERT_TRUE(edit.SubclassDlgItem(12, &host));
    edit.SetRange(0, 100);
    edit.SetFormat("%.1f");
    edit.SetDelta(0.1);
    edit.SetValue(0);
    ui.PressKey(edit.m_hWnd, VK_UP);
    EXPECT_NEAR(edit.GetValue(), 0.1, 1e-9);
    // The command has the form an edit control sends on typing: the control id in the low word,
    // EN_CHANGE in the high word.
    EXPECT_EQ(LOWORD(host.commands.back()), 12);
    EXPECT_EQ(HIWORD(host.commands.back()), EN_CHANGE);
    // Without acceleration every step is the same.
    for (int i = 0; i < 9; ++i)
        ui.PressKey(edit.m_hWnd, VK_UP);
    // Ten presses of 0.1 in all, counting the one above.
    EXPECT_NEAR(edit.GetValue(), 1.0, 1e-9);
    // With it, a held spin goes five times as fast after five steps.
    edit.SetSpinAcceleration(TRUE);
    edit.SetValue(0);
    // The value is already at the lower bound and stays 0, but the run of ten upward presses ends.
    // Without this the next press up would be the eleventh and move ten steps at once.
    ui.PressKey(edit.m_hWnd, VK_DOWN); // a change of direction starts a new run
    for (int i = 0; i < 7; ++i)
        ui.PressKey(edit.m_hWnd, VK_UP);
    // Five presses of 0.1 make 0.5, then the sixth and seventh add 0.5 each: 1.5.
    EXPECT_NEAR(edit.GetValue(), 0.5 + 2 * 0.5, 1e-6);
    // Setting a value does not end the run, so the next press is the eighth and adds 0.5; 100.4 is
    // clamped to 100, where the remaining presses stay.
    edit.SetValue(99.9);
    for (int i = 0; i < 20; ++i)
        ui.PressKey(edit.m_hWnd, VK_UP);
    EXPECT_DOUBLE_EQ(edit.GetValue(), 100);
    // The automatic step is a hundredth of the range's power of ten.
    edit.SetAutoDelta(TRUE);
    // The range 0 to 100 gives 10^(2-2) = 1, whatever step was set before.
    EXPECT_DOUBLE_EQ(edit.GetDelta(), 1.0);
}

TEST_F(ControlsTest, ColourWellTellsItsParentWhatWasPicked) {
    Host host;
    host.Add(ZuCOLORWELL_CLASSNAME, 6579);
    ZuCColorWell well;
    ASSERT_TRUE(well.SubclassDlgItem(6579, &host));
    // The grid is sized before the colours are given, because SetColors cuts the list to it: 3 x 2
    // keeps six of the seven.
    well.SetColumns(3);
    well.SetRows(2);
    well.EnableMoreColorsButton(FALSE);
    const COLORREF colours[] = {0x0000FF, 0x000000, 0xFFFFFF, 0xFF0000,
                                0xFFFF97, 0x80FFFF, 0x123456};
    well.SetColors(colours, 7);
    EXPECT_EQ(well.GetColorCount(), 6); // columns x rows
    // "#n" counts from zero, so "#3" is the fourth colour, 0xFF0000.
    ui.Pick(well.m_hWnd, "#3");
    ASSERT_EQ(host.colours.size(), 1u);
    EXPECT_EQ(host.colours[0].first, 6579);
    EXPECT_EQ(host.colours[0].second, 0xFF0000u);
    // The same pick by text: the low byte is red, so "rgb 255 0 0" finds 0x0000FF, the first
    // field.
    ui.Pick(well.m_hWnd, "rgb 255 0 0");
    EXPECT_EQ(host.colours.back().second, 0x0000FFu);
    EXPECT_EQ(well.GetColor(), 0x0000FFu);
    // Setting the colour marks its field without telling anyone.
    well.SetColor(0xFFFFFF);
    // White is the third field, index 2.
    EXPECT_EQ(korvant::WindowRecord(well.m_hWnd)->curSel, 2);
    // Still the two notifications from the two picks.
    EXPECT_EQ(host.colours.size(), 2u);
}

TEST_F(ControlsTest, BitmapButtonNeedsItsBitmaps) {
    Host host;
    host.Add("BUTTON", 6289);
    ZuCBitmapButtonEx button;
    ASSERT_TRUE(button.SubclassDlgItem(6289, &host));
    // Neither id is in the resource chain, so nothing is stored and the up bitmap stays 0.
    EXPECT_FALSE(button.LoadBitmaps(999001, 999002, RGB(192, 192, 192)));
    EXPECT_EQ(button.GetUpBitmap(), 0u);
    // A button without its bitmaps still sends its command.
    ui.Click(button.m_hWnd);
    EXPECT_EQ(LOWORD(host.commands.back()), 6289);
}

TEST_F(ControlsTest, HeldButtonTellsPressAndRelease) {
    Host host;
    host.Add("BUTTON", 38753);
    ZuCUncheckButton held;
    ASSERT_TRUE(held.SubclassDlgItem(38753, &host));
    ui.Press(held.m_hWnd);
    // Guards the index on the next line.
    ASSERT_EQ(host.commands.size(), 1u);
    EXPECT_EQ(host.commands[0], MAKEWPARAM(38753, BN_PUSHED));
    EXPECT_THROW(ui.Press(held.m_hWnd), korvant::UiError) << "it is held already";
    // The release reaches the button even when its parent disabled it meanwhile.
    held.EnableWindow(FALSE);
    ui.Release(held.m_hWnd);
    // The whole list is compared, which also shows that the refused second press sent nothing.
    EXPECT_EQ(host.commands,
              (std::vector<WPARAM>{MAKEWPARAM(38753, BN_PUSHED), MAKEWPARAM(38753, BN_UNPUSHED)}));
    EXPECT_THROW(ui.Release(held.m_hWnd), korvant::UiError) << "nothing is held";
    // Enabled, letting go clicks it, as a plain button pressed and released.
    held.EnableWindow(TRUE);
    // The same gesture as a scripted action, with the button named by its control id and looked up
    // from the host window.
    ui.Play(korvant::UiAction{"press", {"#38753"}}, host.m_hWnd);
    ui.Play(korvant::UiAction{"release", {"#38753"}}, host.m_hWnd);
    // Only the last command is compared here.
    EXPECT_EQ(host.commands.back(), MAKEWPARAM(38753, BN_CLICKED));
}

TEST_F(ControlsTest, TrackbarTellsDragsApartFromClicksAndKeys) {
    Host host;
    host.Add(TRACKBAR_CLASS, 6577);
    CSliderCtrl slider;
    ASSERT_TRUE(slider.SubclassDlgItem(6577, &host));
    slider.SetRange(0, 100);
    slider.SetTicFreq(10);
    slider.SetPos(30);
    EXPECT_EQ(slider.GetTicFreq(), 10);
    ui.DragThumb(slider.m_hWnd, 33);
    // One track for each position on the way from 30 to 33, then the final position and the end of
    // tracking.
    EXPECT_EQ(host.scrolls, (std::vector<int>{TB_THUMBTRACK, TB_THUMBTRACK, TB_THUMBTRACK,
                                              TB_THUMBPOSITION, TB_ENDTRACK}));
    EXPECT_EQ(slider.GetPos(), 33);
    // Emptied between gestures so that each comparison sees the codes of one gesture only.
    host.scrolls.clear();
    ui.ClickChannel(slider.m_hWnd, true);
    EXPECT_EQ(host.scrolls, (std::vector<int>{TB_PAGEDOWN, TB_ENDTRACK}));
    // 33 plus a page of 20.
    EXPECT_EQ(slider.GetPos(), 53);
    host.scrolls.clear();
    ui.PressKey(slider.m_hWnd, VK_LEFT);
    EXPECT_EQ(host.scrolls, (std::vector<int>{TB_LINEUP, TB_ENDTRACK}));
    // The left key goes one line back, from 53 to 52.
    EXPECT_EQ(slider.GetPos(), 52);
    ui.DragThumb(slider.m_hWnd, 500); // the thumb stops at the end of the range
    EXPECT_EQ(slider.GetPos(), 100);
    // A trackbar without a window keeps its state in the object.
    CSliderCtrl loose;
    loose.SetRange(0, 10);
    loose.SetPos(12);
    // 12 is clamped to the upper end of the range.
    EXPECT_EQ(loose.GetPos(), 10);
}

TEST_F(ControlsTest, TabChangeCanBeRefusedByTheParent) {
    Host host;
    host.Add("SysTabControl32", 6554);
    CTabCtrl tab;
    ASSERT_TRUE(tab.SubclassDlgItem(6554, &host));
    TCITEM item{};
    item.mask = TCIF_TEXT | TCIF_PARAM;
    // pszText is not const, so a literal needs the cast.
    item.pszText = const_cast<char*>("&Presets");
    item.lParam = 6544;
    EXPECT_EQ(tab.InsertItem(0, &item), 0);
    item.pszText = const_cast<char*>("&Light");
    item.lParam = 6543;
    EXPECT_EQ(tab.InsertItem(5, &item), 1); // past the end appends
    tab.SetCurSel(0);
    TCITEM read{};
    read.mask = TCIF_PARAM;
    // The item asked for at position 5 is found at index 1. The assertion keeps the test from
    // reading an unfilled structure.
    ASSERT_TRUE(tab.GetItem(1, &read));
    EXPECT_EQ(read.lParam, 6543);

    host.refuseTabChange = true;
    // The tab is found without its "&" here and with it further down; both name the item "&Light".
    ui.Play(korvant::UiAction{"tab", {"Light"}}, host.m_hWnd);
    EXPECT_EQ(tab.GetCurSel(), 0);
    // After a refusal no TCN_SELCHANGE follows.
    EXPECT_EQ(host.notes, (std::vector<UINT>{TCN_SELCHANGING}));
    EXPECT_NE(ui.Log().back().find("refused"), std::string::npos);
    host.refuseTabChange = false;
    ui.Play(korvant::UiAction{"tab", {"&Light"}}, host.m_hWnd);
    EXPECT_EQ(tab.GetCurSel(), 1);
    EXPECT_EQ(host.notes.back(), TCN_SELCHANGE);
    // A tab that does not exist raises an error instead of being passed over.
    EXPECT_THROW(ui.SwitchTabControl(tab.m_hWnd, "Fog"), korvant::UiError);
}

TEST_F(ControlsTest, ListBoxAndComboCarryItemData) {
    Host host;
    host.Add("LISTBOX", 6600);
    CListBox list;
    ASSERT_TRUE(list.SubclassDlgItem(6600, &host));
    list.AddString("car");
    list.AddString("wheel");
    list.SetItemData(1, 42);
    // The search from -1 begins at the first item, and it ignores case.
    EXPECT_EQ(list.FindStringExact(-1, "WHEEL"), 1);
    ui.Pick(list.m_hWnd, "wheel");
    EXPECT_EQ(list.GetCurSel(), 1);
    EXPECT_EQ(list.GetItemData(list.GetCurSel()), 42u);
    EXPECT_EQ(HIWORD(host.commands.back()), LBN_SELCHANGE);
    // An index past the end answers LB_ERR, which is negative and so needs the cast to compare
    // with the unsigned item data.
    EXPECT_EQ(list.GetItemData(7), static_cast<DWORD_PTR>(LB_ERR));
    // Looking the window up by its handle must answer a list box object, not a plain CWnd, or the
    // cast gives null.
    CWnd* wrapper = CWnd::FromHandle(::GetDlgItem(host.m_hWnd, 6600));
    EXPECT_NE(dynamic_cast<CListBox*>(wrapper), nullptr);
}

TEST_F(ControlsTest, ActivationAndCentringAndControlParentStyle) {
    Host first;
    Host second;
    // Drops whatever was recorded while the windows were created.
    first.activations.clear();
    second.activations.clear();
    ui.Activate(first.m_hWnd);
    ui.Activate(second.m_hWnd);
    // Activating the second window also tells the first that it has become inactive.
    EXPECT_EQ(first.activations, (std::vector<int>{WA_ACTIVE, WA_INACTIVE}));
    EXPECT_EQ(second.activations, (std::vector<int>{WA_ACTIVE}));
    ui.Activate(second.m_hWnd); // already active: nothing new
    EXPECT_EQ(second.activations.size(), 1u);

    second.CenterWindow();
    RECT r;
    second.GetWindowRect(&r);
    EXPECT_EQ(r.right - r.left, 400);
    // The centre lies at (640, 512), so the left edge of the 400 wide window is at 640 - 200 =
    // 440.
    EXPECT_EQ((r.left + r.right) / 2, 640);
    EXPECT_EQ((r.top + r.bottom) / 2, 512);
    second.CenterWindow(&first);
    second.GetWindowRect(&r);
    // Both windows are the same size and the first lies at the origin, so centring on it brings
    // the left edge back to 0.
    EXPECT_EQ(r.left, 0);

    // The second argument names the bits to remove, none here, and the third those to add.
    EXPECT_TRUE(korvant::ModifyWindowExStyle(first.m_hWnd, 0, WS_EX_CONTROLPARENT));
    EXPECT_EQ(korvant::GetWindowExStyle(first.m_hWnd) & WS_EX_CONTROLPARENT, WS_EX_CONTROLPARENT);
}

} // namespace
