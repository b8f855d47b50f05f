// The atmospherics dialog on a scene's atmospherics, worked through the UI
// driver: tabs, trackbars, fields, colour wells, the density box, presets,
// Apply, OK and Cancel.
#include "ZuCAtmosphericConfigDlg.h"
#include "dialogs_fixture.h"

#include "ZuCAtmospherics.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>

namespace {

// Everything the dialog edits, to compare states.
struct State {
    // The two flags are kept as int, so an expected state can be filled with plain 0 or 1.
    // Together with fa, the fourth value of the fog colour, the struct holds what the presets may
    // change.
    int sun = 0, fog = 0;
    float head = 0, sunLight = 0, elevation = 0, azimuth = 0;
    int sr = 0, sg = 0, sb = 0;
    float range = 0;
    int fr = 0, fg = 0, fb = 0, fa = 0, mode = 0;
    // The comparison is exact for floats too, so an expected state must hold the very value the
    // atmospherics return, such as 0.6f, not a result that is only close to it.
    bool operator==(const State&) const = default;
};

// Reads each field through the public getters. A field added to State must be read here as well:
// otherwise it stays 0 in each snapshot and a before and after comparison can't notice a change in
// it.
State Snapshot(ZuCAtmospherics* a) {
    State s;
    s.sun = a->IsSunLightEnabled();
    s.fog = a->IsFogEnabled();
    s.head = a->GetHeadLightIntensity();
    s.sunLight = a->GetSunLightIntensity();
    s.elevation = a->GetSunLightElevation();
    s.azimuth = a->GetSunLightAzimuth();
    a->GetSunLightColor(s.sr, s.sg, s.sb);
    s.range = a->GetFogRange();
    a->GetFogColor(s.fr, s.fg, s.fb, s.fa);
    s.mode = a->GetFogMode();
    return s;
}

class AtmosphericsDialogTest : public DialogTest {
protected:
    // The base fixture runs first because scene_ comes from it. The dialog is only constructed
    // here; a test can still change atmo before Open() shows it.
    void SetUp() override {
        DialogTest::SetUp();
        atmo = scene_->GetAtmospherics();
        atmo->SetFogRange(120);
        dialog = std::make_unique<ZuCAtmosphericConfigDlg>();
    }
    // The dialog goes before the base fixture is torn down, as it was opened on the atmospherics
    // of that fixture's scene.
    void TearDown() override {
        dialog.reset();
        DialogTest::TearDown();
    }
    // Uses EXPECT and not ASSERT because a fatal assertion can't be used in a function that
    // returns a value. After a failed open the test goes on with whatever handle the dialog has.
    HWND Open() {
        EXPECT_TRUE(dialog->Open(atmo));
        return dialog->m_hWnd;
    }
    // Borrows the trackbar's handle for one read. Detach must come before the wrapper leaves
    // scope, since a CWnd destroyed with a handle still attached destroys the window too.
    int Position(const char* id) {
        CSliderCtrl slider;
        slider.Attach(Control(id, dialog->m_hWnd));
        const int pos = slider.GetPos();
        slider.Detach();
        return pos;
    }
    ZuCAtmospherics* atmo = nullptr;
    std::unique_ptr<ZuCAtmosphericConfigDlg> dialog;
};

TEST_F(AtmosphericsDialogTest, OpensOnPresetsWithItsFourTabs) {
    // Off before opening, so that the check further down proves that opening the dialog switched
    // it on.
    atmo->SetSunLightEnabled(FALSE);
    HWND dlg = Open();
    EXPECT_EQ(korvant::DescribeWindow(dlg).text, "Atmospherics Properties");
    const std::string tabs = ui.Describe(Control("6554", dlg));
    // One search for the whole run checks the selected tab, the captions and their order together.
    EXPECT_NE(tabs.find("selection: 0\nitem: &Presets\nitem: &Light\nitem: &Fog/Visibility\n"
                        "item: &Background\n"),
              std::string::npos)
        << tabs;
    EXPECT_TRUE(::IsWindowVisible(Control("Set Sunny", dlg)));
    // The Light page switches the sun light on when it starts.
    EXPECT_TRUE(atmo->IsSunLightEnabled());
    // Background and Help have no function.
    Play("tab", {"Background"}, dlg);
    // Taken after opening, because opening has itself changed the sun flag.
    const State before = Snapshot(atmo);
    Play("click", {"..."}, dlg);
    Play("click", {"Help"}, dlg);
    EXPECT_EQ(Snapshot(atmo), before);
}

TEST_F(AtmosphericsDialogTest, OnlyThumbDragsChangeTheLights) {
    HWND dlg = Open();
    Play("tab", {"Light"}, dlg);
    // The trackbar shows the intensity times 100, so 0.6 stands at 60.
    EXPECT_EQ(Position("6577"), 60);
    Play("channel", {"6577", "down"}, dlg);
    ui.PressKey(Control("6577", dlg), VK_RIGHT);
    ui.PressKey(Control("6578", dlg), VK_LEFT);
    // Proves that the channel click and the arrow key did move the thumb; without this, the
    // unchanged intensities below would show nothing.
    EXPECT_NE(Position("6577"), 60);
    EXPECT_FLOAT_EQ(atmo->GetHeadLightIntensity(), 0.6f);
    EXPECT_FLOAT_EQ(atmo->GetSunLightIntensity(), 0.6f);
    // Dragging is the way that writes: position 85 becomes 85 / 100 = 0.85, and 30 becomes 0.30.
    Play("drag", {"6577", "85"}, dlg);
    Play("drag", {"6578", "30"}, dlg);
    EXPECT_NEAR(atmo->GetHeadLightIntensity(), 0.85f, 1e-6);
    EXPECT_NEAR(atmo->GetSunLightIntensity(), 0.30f, 1e-6);
    EXPECT_EQ(dialog->GetLightPage()->GetLastHeadLightPosition(), 85);
}

// Apply is not clicked anywhere in this test, so each value read back was written by the edit
// itself.
TEST_F(AtmosphericsDialogTest, SunFieldsAndColourWriteAtOnce) {
    HWND dlg = Open();
    Play("tab", {"Light"}, dlg);
    Play("type", {"Elevation [deg]:", "45"}, dlg);
    Play("type", {"Azimuth [deg]:", "-120"}, dlg);
    EXPECT_FLOAT_EQ(atmo->GetSunLightElevation(), 45);
    EXPECT_FLOAT_EQ(atmo->GetSunLightAzimuth(), -120);
    Play("pick", {"6579", "#3"}, dlg); // 0xFF0000 is blue
    int r, g, b;
    atmo->GetSunLightColor(r, g, b);
    // A COLORREF has red in its lowest byte and blue in its third, so 0xFF0000 splits into r 0, g
    // 0, b 255.
    EXPECT_EQ((std::array<int, 3>{r, g, b}), (std::array<int, 3>{0, 0, 255}));
    // An elevation above 90 never reaches the sun: it keeps the last valid one.
    Play("type", {"Elevation [deg]:", "95"}, dlg);
    EXPECT_FLOAT_EQ(atmo->GetSunLightElevation(), 45);
}

TEST_F(AtmosphericsDialogTest, FogColourAndDensityAreIgnoredWithFogOff) {
    // Set before Open, so the page starts with its colour well and density box disabled.
    atmo->SetFogEnabled(FALSE);
    HWND dlg = Open();
    Play("tab", {"Fog/Visibility"}, dlg);
    EXPECT_THROW(Play("pick", {"6575", "#2"}, dlg), korvant::UiError); // disabled
    EXPECT_THROW(Play("pick", {"Density:", "linear"}, dlg), korvant::UiError);
    // Even a notification that reaches the page changes nothing.
    const State before = Snapshot(atmo);
    // The message goes straight to the colour well's parent, the page, and so passes by the
    // driver's refusal to work a disabled control.
    HWND page = korvant::DescribeWindow(Control("6575", dlg)).parent;
    SendMessage(page, ZuWM_COLORWELL_SELECTED, 6575, 0xFFFFFF);
    CComboBox density;
    density.Attach(Control("6576", dlg));
    // SetCurSel sends no CBN_SELCHANGE of its own, so the notification is sent by hand on the next
    // line.
    density.SetCurSel(0);
    SendMessage(page, WM_COMMAND, MAKEWPARAM(6576, CBN_SELCHANGE), 0);
    density.Detach();
    EXPECT_EQ(Snapshot(atmo), before);

    // The tab and the check box have the same caption; the verb decides, "tab" for the page and
    // "click" for the box.
    Play("click", {"Fog/Visibility"}, dlg);
    EXPECT_TRUE(atmo->IsFogEnabled());
    Play("pick", {"6575", "rgb 255 0 255"}, dlg);
    Play("pick", {"Density:", "exponential-squared"}, dlg);
    Play("type", {"Range of visibility [m]:", "250"}, dlg);
    int r, g, b, a;
    atmo->GetFogColor(r, g, b, a);
    // The pick names three components only; the fourth is expected at 100.
    EXPECT_EQ((std::array<int, 4>{r, g, b, a}), (std::array<int, 4>{255, 0, 255, 100}));
    EXPECT_EQ(atmo->GetFogMode(), 2);
    EXPECT_FLOAT_EQ(atmo->GetFogRange(), 250);
}

TEST_F(AtmosphericsDialogTest, EveryPresetWritesItsValuesAndRefreshesThePages) {
    struct Case {
        const char* button;
        bool sunOff; // the sun light switched off before (the Sunny preset's other order)
        State expected;
    };
    // Presets leave untouched what they do not name: the start state below.
    State start;
    // Each expected state starts as a copy of this one and changes only the fields its preset
    // writes. The values must match those set at the top of the loop below.
    start.sun = 1;
    start.fog = 0;
    start.head = 0.6f;
    start.sunLight = 0.6f;
    start.elevation = 70;
    start.azimuth = 70;
    start.sr = start.sg = start.sb = 255;
    start.range = 120;
    start.fr = start.fg = start.fb = 230;
    start.fa = 50;
    start.mode = 1;
    // Azimuth stays at 70 and the fog fields stay as they were; only both intensities and the
    // elevation change.
    State sunny = start;
    sunny.head = sunny.sunLight = 1.0f;
    sunny.elevation = 90;
    State foggy = start;
    foggy.fog = 1;
    foggy.fr = foggy.fg = foggy.fb = 255;
    foggy.fa = 100;
    foggy.range = 200;
    foggy.mode = 0;
    foggy.head = foggy.sunLight = 0.9f;
    foggy.azimuth = foggy.elevation = 90;
    // A red sun at elevation 0. The fog is not part of this preset, so it stays off with its old
    // colour and range.
    State sunset = start;
    sunset.sr = 255;
    sunset.sg = sunset.sb = 0;
    sunset.sunLight = 1.0f;
    sunset.azimuth = -9;
    sunset.elevation = 0;
    sunset.head = 0;
    // The sun's intensity and colour go to 0 but its flag stays 1. Fog comes on in black, while
    // range 120 and mode 1 are kept from the start state.
    State night = start;
    night.head = night.sunLight = 0;
    night.sr = night.sg = night.sb = 0;
    night.elevation = 0;
    night.fog = 1;
    night.fr = night.fg = night.fb = 0;
    night.fa = 100;
    // Set Cloudy expects the start state itself: the button changes nothing. Set Sunny runs twice,
    // with the sun light on and off.
    const Case cases[] = {{"Set Sunny", false, sunny},   {"Set Sunny", true, sunny},
                          {"Set Cloudy", false, start},  {"Set Foggy", false, foggy},
                          {"Set Sunset", false, sunset}, {"Set Night", false, night}};
    for (const Case& c : cases) {
        // The cases share one atmospherics object, so what the previous preset wrote is put back
        // first. The sun flag needs no reset, since opening the dialog switches it on.
        atmo->SetFogEnabled(FALSE);
        atmo->SetHeadLightIntensity(0.6f);
        atmo->SetSunLightIntensity(0.6f);
        atmo->SetSunLightElevation(70);
        atmo->SetSunLightAzimuth(70);
        atmo->SetSunLightColor(255, 255, 255);
        atmo->SetFogRange(120);
        atmo->SetFogColor(230, 230, 230, 50);
        atmo->SetFogMode(1);
        auto fresh = std::make_unique<ZuCAtmosphericConfigDlg>();
        ASSERT_TRUE(fresh->Open(atmo));
        // Must come after Open, which would switch the sun light on again. The preset leaves the
        // flag alone, hence expected.sun = 0 below.
        if (c.sunOff)
            atmo->SetSunLightEnabled(FALSE);
        Play("click", {c.button}, fresh->m_hWnd);
        State expected = c.expected;
        if (c.sunOff)
            expected.sun = 0;
        EXPECT_EQ(Snapshot(atmo), expected) << c.button;
        // The pages show the new values.
        Play("tab", {"Light"}, fresh->m_hWnd);
        CSliderCtrl head;
        head.Attach(Control("6577", fresh->m_hWnd));
        // Rounded, not cut off: 0.9f is slightly less than 0.9, and a product just under 90 would
        // otherwise become 89.
        EXPECT_EQ(head.GetPos(), static_cast<int>(std::lround(expected.head * 100))) << c.button;
        head.Detach();
        EXPECT_EQ(Text("6533", fresh->m_hWnd),
                  std::to_string(static_cast<int>(expected.elevation)));
        Play("tab", {"Fog/Visibility"}, fresh->m_hWnd);
        EXPECT_NE(ui.Describe(Control("6583", fresh->m_hWnd))
                      .find(expected.fog ? "checked: 1" : "checked: 0"),
                  std::string::npos)
            << c.button;
        // The density box is usable exactly when the preset has left fog on.
        EXPECT_EQ(::IsWindowEnabled(Control("6576", fresh->m_hWnd)) != FALSE, expected.fog == 1);
    }
}

TEST_F(AtmosphericsDialogTest, CancelReturnsTheFogFlagOfTheLastSnapshot) {
    atmo->SetFogEnabled(FALSE);
    HWND dlg = Open();
    Play("tab", {"Fog/Visibility"}, dlg);
    Play("click", {"Fog/Visibility"}, dlg);
    EXPECT_TRUE(atmo->IsFogEnabled());
    Play("click", {"Cancel"}, dlg);
    EXPECT_FALSE(IsWindow(dlg));
    EXPECT_FALSE(atmo->IsFogEnabled());
    // Switching fog off again must also remove its node from the scene, not only clear the flag.
    EXPECT_EQ(atmo->GetFogNode(), nullptr);

    // After an Apply, Cancel returns to the applied state.
    dialog = std::make_unique<ZuCAtmosphericConfigDlg>();
    // Fog is off again at this point. The clicks turn it on, Apply keeps that state, and the next
    // click turns it off, so closing must bring it back on.
    dlg = Open();
    Play("tab", {"Fog/Visibility"}, dlg);
    Play("click", {"Fog/Visibility"}, dlg);
    Play("click", {"Apply"}, dlg);
    Play("click", {"Fog/Visibility"}, dlg);
    EXPECT_FALSE(atmo->IsFogEnabled());
    Play("close", {}, dlg); // the close box cancels
    EXPECT_TRUE(atmo->IsFogEnabled());
    EXPECT_NE(atmo->GetFogNode(), nullptr);
}

TEST_F(AtmosphericsDialogTest, OkAppliesAndCloses) {
    HWND dlg = Open();
    Play("tab", {"Light"}, dlg);
    Play("drag", {"6578", "20"}, dlg);
    Play("click", {"OK"}, dlg);
    EXPECT_FALSE(IsWindow(dlg));
    // Position 20 gives 0.2, and it is still there after the window has closed.
    EXPECT_NEAR(atmo->GetSunLightIntensity(), 0.2f, 1e-6);
    EXPECT_EQ(dialog->GetLightPage(), nullptr); // the pages went with the window
}

TEST_F(AtmosphericsDialogTest, IntensitiesAboveOneShowTheTrackbarsAtTheirEnd) {
    atmo->SetHeadLightIntensity(90.0f); // as an older preset stored it
    HWND dlg = Open();
    Play("tab", {"Light"}, dlg);
    // 90.0 would ask for position 9000; the trackbar stops at 100. The next check makes sure that
    // showing the page doesn't write this limited position back as 1.0.
    EXPECT_EQ(Position("6577"), 100);
    EXPECT_FLOAT_EQ(atmo->GetHeadLightIntensity(), 90.0f);
}

} // namespace
