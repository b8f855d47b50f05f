// The player and diagnostic panels as a user works them: the player panel's
// list, buttons and frame number with its 300 ms display refresh, help and
// Escape; the diagnostic panel's pose of the chosen body in its modes.
#include "datapath_fixture.h"

#include "OrbaneRc.h"
#include "ZuCAbstractComponentApp.h"
#include "ZuCSimulationDataPanels.h"

#include "mfc/uidriver.h"
#include "mfc/viewkit.h"

#include <cstdio>

namespace {

// Name of the file channel in the player calls below; it is also the first part of the panel's
// list entry, "File : MDF : panel.mdf".
const CString kFile(_T("File"));

// Starts each test with a six-frame, two-body file set on the File channel but not yet selected,
// so a test sees the panels both before and after a source is chosen. Windows are driven through
// the UI driver on a fake clock, so the refresh timer moves only when a test moves it.
class PanelTest : public DataPathTest {
protected:
    void SetUp() override {
        DataPathTest::SetUp();
        // Static, so the component resources are set up once for the test program and stay in
        // place for later tests. The panels need them to find their dialog templates.
        static CDynLinkLibrary* const resources = ZuInitComponentResources();
        ASSERT_NE(resources, nullptr);
        driver().Install();
        // Reset drops dialog answers and log entries left by an earlier test, because the driver
        // is one shared instance.
        driver().Reset();
        driver().UseFakeClock(1000);
        // The plugins are registered before the channel below is given the MDF type.
        RegisterPlugins();
        m_player = std::make_unique<ZuCSimulationDataControler>(&m_host);
        m_player->SetInitialStreamMode(1);
        const std::string path = WriteMdf("panel.mdf", 6, 2);
        m_player->SetChannelProperties(kFile, CString(_T("MDF")), CString(path.c_str()), 1);
    }
    // Panels are locals of the test bodies, so they are gone before this runs. The player they
    // point to is a fixture member and lives until the fixture itself is destroyed.
    void TearDown() override {
        driver().Uninstall();
        DataPathTest::TearDown();
    }
    static korvant::UiDriver& driver() { return korvant::UiDriver::Instance(); }
    static HWND Item(CWnd& panel, int id) { return ::GetDlgItem(panel.m_hWnd, id); }
    static std::string TextOf(CWnd& panel, int id) {
        CString text;
        panel.GetDlgItemText(id, text);
        return CStringA(text).GetString();
    }
    static bool Enabled(CWnd& panel, int id) { return ::IsWindowEnabled(Item(panel, id)) != 0; }
    // Reads the entries in list order, so the index from Selected can be used directly on the
    // result.
    static std::vector<std::string> Entries(CWnd& panel, int id) {
        auto* combo = static_cast<CComboBox*>(panel.GetDlgItem(id));
        std::vector<std::string> entries;
        for (int i = 0; i < combo->GetCount(); ++i) {
            CString text;
            combo->GetLBText(i, text);
            entries.emplace_back(CStringA(text).GetString());
        }
        return entries;
    }
    // GetCurSel gives CB_ERR, which is -1, when nothing is selected. Tests that index Entries with
    // this value therefore need a selection to exist.
    static int Selected(CWnd& panel, int id) {
        return static_cast<CComboBox*>(panel.GetDlgItem(id))->GetCurSel();
    }
    // One 300 ms tick of the panel's refresh timer.
    static void Tick() {
        // Advancing the clock makes the timer due; pumping the messages then delivers it to the
        // panel.
        driver().AdvanceClock(300);
        korvant::PumpMessages();
    }

    // Owned here and handed to the panels as a raw pointer, so it must outlive them.
    std::unique_ptr<ZuCSimulationDataControler> m_player;
};

using Player = ZuCSimulationDataControlerDialog;
using Diagnostic = ZuCSimulationDataDiagnosticDialog;

// The panel object is bound for notifications but Create is not called. Selecting the source and
// jumping to frame 3 must then neither fail on the absent window nor change the frame number,
// which stays 0.
TEST_F(PanelTest, PanelsWithoutAWindowIgnoreNotifications) {
    Player player(m_player.get());
    ZuCSimulationDataChangeObjectControler change;
    change.Bind(&player);
    m_player->AddChangeObject(&change);
    m_player->SelectDataPoint(kFile);
    m_player->JumpToFrame(kFile, 3);
    EXPECT_FALSE(player.WindowExists());
    EXPECT_EQ(player.GetFrameNumber(), 0);
    // The player outlives both locals and was given the address of change, so it has to be taken
    // out before the test returns.
    m_player->RemoveChangeObject(&change);
}

TEST_F(PanelTest, PlayerPanelListsSourcesAndFollowsTheSelection) {
    Player panel(m_player.get());
    ASSERT_TRUE(panel.Create(nullptr));
    // The unselected entry comes first. The file entry is filled in from the fixture's channel,
    // while Hardware still shows placeholders because no type or stream was set for it.
    EXPECT_EQ(Entries(panel, Player::kList),
              (std::vector<std::string>{"<None>", "File : MDF : panel.mdf",
                                        "Hardware : <Type> : <Stream>"}));
    EXPECT_EQ(Selected(panel, Player::kList), 0);
    EXPECT_FALSE(Enabled(panel, Player::kCustomize));
    EXPECT_FALSE(Enabled(panel, Player::kFrameNumber));

    // For a list, "#1" picks by zero-based index, here the file entry; the last step of this test
    // picks by text instead.
    driver().Pick(Item(panel, Player::kList), "#1");
    EXPECT_EQ(CStringA(m_player->GetDataPointName(0)), "File");
    EXPECT_EQ(Entries(panel, Player::kList)[Selected(panel, Player::kList)],
              "File : MDF : panel.mdf");
    EXPECT_TRUE(Enabled(panel, Player::kCustomize));
    EXPECT_EQ(TextOf(panel, Player::kFrameNumber), "6")
        << "a streamed file stands at its last frame";
    // The step buttons follow the position: at frame 6 of 6 there is no next frame, and at frame 1
    // no previous one.
    EXPECT_FALSE(Enabled(panel, ZuID_PLAYER_NEXT));
    EXPECT_TRUE(Enabled(panel, ZuID_PLAYER_PREVIOUS));

    driver().Click(Item(panel, ZuID_PLAYER_FIRST));
    EXPECT_EQ(TextOf(panel, Player::kFrameNumber), "1");
    EXPECT_FALSE(Enabled(panel, ZuID_PLAYER_PREVIOUS));
    EXPECT_TRUE(Enabled(panel, ZuID_PLAYER_NEXT));

    // A held "next" runs while the button is down, a held "previous" too.
    driver().Press(Item(panel, ZuID_PLAYER_NEXT_HELD));
    EXPECT_EQ(m_player->GetPlayerCommand(kFile), ZuPLAYER_NEXT_HELD);
    // While the button is held, an idle call moves one frame, so two calls go from frame 1 to
    // frame 3.
    m_player->OnIdle();
    m_player->OnIdle();
    unsigned long recent = 0;
    m_player->GetRecentIndex(kFile, &recent);
    EXPECT_EQ(recent, 3u);
    driver().Release(Item(panel, ZuID_PLAYER_NEXT_HELD));
    EXPECT_EQ(m_player->GetPlayerCommand(kFile), ZuPLAYER_STOPPED);
    // This idle call comes after the release and must move nothing. The held "previous" then takes
    // one step, 3 to 2, so the final 2 would be wrong if either the release or the step had
    // failed.
    m_player->OnIdle();
    // Here the number after "#" is a control id, not a list index as in Pick.
    driver().Play(korvant::UiAction{"press", {"#38752"}}, panel.m_hWnd);
    EXPECT_EQ(m_player->GetPlayerCommand(kFile), ZuPLAYER_PREVIOUS_HELD);
    m_player->OnIdle();
    driver().Play(korvant::UiAction{"release", {"#38752"}}, panel.m_hWnd);
    EXPECT_EQ(m_player->GetPlayerCommand(kFile), ZuPLAYER_STOPPED);
    m_player->GetRecentIndex(kFile, &recent);
    EXPECT_EQ(recent, 2u);

    driver().Pick(Item(panel, Player::kList), "<None>");
    EXPECT_TRUE(m_player->GetDataPointName(0).IsEmpty());
}

TEST_F(PanelTest, PlayerPanelButtonsShowTheirBitmapsAndEnterEndsNothing) {
    Player panel(m_player.get());
    ASSERT_TRUE(panel.Create(nullptr));
    // A row holds a control id and the bitmap numbers expected for the up, down and third looks.
    // Only 38743 expects a third bitmap other than 0.
    const struct {
        int id;
        UINT first, second, third;
    } looks[] = {{38745, 6518, 6282, 0},   {38746, 6514, 6501, 0}, {38752, 6504, 6506, 0},
                 {38747, 6516, 6515, 0},   {38750, 6284, 6290, 0}, {38751, 6293, 6289, 0},
                 {38753, 6245, 6247, 0},   {38748, 6522, 6521, 0}, {38749, 6520, 6519, 0},
                 {38743, 6502, 6503, 6500}};
    for (const auto& look : looks) {
        // FromHandlePermanent returns null instead of making a temporary wrapper. A non-null
        // result of the cast thus proves that the panel attached its own button object to the
        // control.
        auto* button =
            dynamic_cast<ZuCBitmapButtonEx*>(CWnd::FromHandlePermanent(Item(panel, look.id)));
        ASSERT_NE(button, nullptr) << look.id;
        EXPECT_EQ(button->GetUpBitmap(), look.first) << look.id;
        EXPECT_EQ(button->GetDownBitmap(), look.second) << look.id;
        EXPECT_EQ(button->GetThirdBitmap(), look.third) << look.id;
        EXPECT_EQ(button->GetTransparentColor(), 255u) << look.id;
        // The two flags are compared with the result of a cast, so the test fails both when a
        // listed id lacks the special class and when another button has it by mistake.
        const bool held = look.id == 38752 || look.id == 38753;
        const bool check = look.id == 38750 || look.id == 38751;
        EXPECT_EQ(dynamic_cast<ZuCUncheckButton*>(button) != nullptr, held) << look.id;
        EXPECT_EQ(dynamic_cast<ZuCCheckButtonEx*>(button) != nullptr, check) << look.id;
    }

    // There is no default button: Enter in the list or on a button clicks
    // nothing and leaves the panel shown.
    EXPECT_EQ(panel.GetDefID(), static_cast<DWORD>(MAKELONG(0xFFFF, DC_HASDEFID)));
    driver().Pick(Item(panel, Player::kList), "#1");
    driver().PressKey(Item(panel, Player::kList), VK_RETURN);
    driver().PressKey(Item(panel, ZuID_PLAYER_FIRST), VK_RETURN);
    EXPECT_TRUE(panel.IsWindowVisible());
    EXPECT_EQ(m_player->GetPlayerCommand(kFile), ZuPLAYER_STOPPED);
}

// Docked in a frame, the panel still takes Enter in its frame number.
TEST_F(PanelTest, DockedPlayerPanelTakesEnterInTheFrameNumber) {
    // The NotCreated tag builds the object without a window, which CreateEx then makes.
    struct Frame : CWnd {
        Frame() : CWnd(NotCreated{}) {}
    } frame;
    ASSERT_TRUE(frame.CreateEx(0, "AfxFrame", "Desk", WS_POPUP | WS_VISIBLE, RECT{0, 0, 400, 300},
                               nullptr, 0));
    {
        // The inner block ends the panel before the frame is destroyed. Otherwise destroying the
        // frame would take the child window away while its panel object still existed.
        Player panel(m_player.get());
        ASSERT_TRUE(panel.Create(&frame));
        driver().Pick(Item(panel, Player::kList), "#1");
        driver().Type(Item(panel, Player::kFrameNumber), "4");
        driver().PressKey(Item(panel, Player::kFrameNumber), VK_RETURN);
        unsigned long recent = 0;
        m_player->GetRecentIndex(kFile, &recent);
        EXPECT_EQ(recent, 4u);
        EXPECT_TRUE(panel.IsWindowVisible());
    }
    frame.DestroyWindow();
}

// Separates the frame the player stands at from the number on show. Replay moves a frame per idle
// call, but the display is refreshed once per 300 ms tick, so the number lags behind until a tick
// lets it catch up.
TEST_F(PanelTest, ReplayRefreshesTheFrameNumberOncePerTickAndShowsTheFinalFrame) {
    Player panel(m_player.get());
    ASSERT_TRUE(panel.Create(nullptr));
    driver().Pick(Item(panel, Player::kList), "#1");
    driver().Click(Item(panel, ZuID_PLAYER_FIRST));
    // Ends the refresh interval begun by the click on "first", so that the first replayed frame,
    // 2, is shown at once.
    Tick();
    driver().Click(Item(panel, ZuID_PLAYER_REPLAY));
    EXPECT_EQ(::SendMessage(Item(panel, ZuID_PLAYER_REPLAY), BM_GETCHECK, 0, 0), BST_CHECKED);
    auto* replay =
        dynamic_cast<ZuCCheckButtonEx*>(CWnd::FromHandlePermanent(Item(panel, ZuID_PLAYER_REPLAY)));
    ASSERT_NE(replay, nullptr);
    EXPECT_EQ(replay->GetShownBitmap(), 6289u) << "the checked look";
    // The calls reach frames 2, 3 and 4, but the number stays at 2 because the one refresh of this
    // interval is used up.
    for (int i = 0; i < 3; ++i)
        m_player->OnIdle();
    EXPECT_EQ(TextOf(panel, Player::kFrameNumber), "2") << "one refresh until the next tick";
    Tick();
    // After the tick this call reaches frame 5 and may show it.
    m_player->OnIdle();
    EXPECT_EQ(TextOf(panel, Player::kFrameNumber), "5");
    // These two calls reach frame 6 and end the replay without a tick in between, so the panel
    // still shows 5. The next tick must bring the last frame although no further frame arrives.
    m_player->OnIdle();
    m_player->OnIdle();
    ASSERT_FALSE(m_player->IsReplaying());
    EXPECT_EQ(TextOf(panel, Player::kFrameNumber), "5");
    Tick();
    EXPECT_EQ(TextOf(panel, Player::kFrameNumber), "6") << "the tick after the replay";
    EXPECT_EQ(::SendMessage(Item(panel, ZuID_PLAYER_REPLAY), BM_GETCHECK, 0, 0), BST_UNCHECKED);

    // The timer goes with the window.
    panel.DestroyWindow();
    driver().AdvanceClock(300);
    EXPECT_EQ(korvant::PumpMessages(), 0);
}

TEST_F(PanelTest, TheCustomiseButtonChoosesTheFileOfTheFileSource) {
    Player panel(m_player.get());
    ASSERT_TRUE(panel.Create(nullptr));
    driver().Pick(Item(panel, Player::kList), "#1");
    // Three frames instead of six, so the buffered frame count below tells which of the two files
    // is loaded.
    const std::string other = WriteMdf("other.mdf", 3, 1);
    // The answer has to be queued before the click, because the click opens the dialog and takes
    // its answer from the queue. The second click finds the queue empty, which counts as Cancel.
    driver().QueueFileAnswer(other);
    driver().Click(Item(panel, Player::kCustomize));
    EXPECT_EQ(driver().Log().at(0),
              "file dialog: open filter=Motion Data file (*.mdf)|*.mdf|| ext=mdf name=*.mdf "
              "flags=0x1014");
    EXPECT_EQ(Entries(panel, Player::kList)[Selected(panel, Player::kList)],
              "File : MDF : other.mdf");
    unsigned long frames = 0;
    m_player->GetBufferedFrames(kFile, frames);
    EXPECT_EQ(frames, 3u);
    // Cancel leaves the source alone.
    driver().Click(Item(panel, Player::kCustomize));
    EXPECT_EQ(Entries(panel, Player::kList)[Selected(panel, Player::kList)],
              "File : MDF : other.mdf");
}

TEST_F(PanelTest, TypedFrameNumbersJumpAndEscapeIsSwallowed) {
    Player panel(m_player.get());
    ASSERT_TRUE(panel.Create(nullptr));
    driver().Pick(Item(panel, Player::kList), "#1");
    const HWND edit = Item(panel, Player::kFrameNumber);
    // The cases run in order on one panel, so the expected text depends on the case before. "99"
    // lies beyond the six frames, "three" is no number and "0" lies below the first frame; all of
    // them put back the 3 of the first case.
    const struct {
        const char* typed;
        const char* shown;
    } cases[] = {{"3", "3"}, {"99", "3"}, {"three", "3"}, {"0", "3"}, {"5", "5"}};
    for (const auto& c : cases) {
        driver().Type(edit, c.typed);
        driver().PressKey(edit, VK_RETURN);
        EXPECT_EQ(TextOf(panel, Player::kFrameNumber), c.shown) << c.typed;
    }
    unsigned long recent = 0;
    m_player->GetRecentIndex(kFile, &recent);
    EXPECT_EQ(recent, 5u);
    // Leaving the edit takes the number too.
    driver().Type(edit, "2");
    ::SendMessage(panel.m_hWnd, WM_COMMAND, MAKEWPARAM(Player::kFrameNumber, EN_KILLFOCUS), 0);
    EXPECT_EQ(TextOf(panel, Player::kFrameNumber), "2");

    // A dialog normally turns Escape into IDCANCEL and closes; this panel must stay.
    driver().PressKey(edit, VK_ESCAPE);
    EXPECT_TRUE(panel.WindowExists());
}

// A component application that notes the help it is asked for.
struct HelpApp : ZuCAbstractComponentApp {
    // The made-up module handle is the key by which the test below finds this application's module
    // state.
    HelpApp() : ZuCAbstractComponentApp(nullptr, reinterpret_cast<HMODULE>(0x7A00)) {}
    void ShowHelp(LPCTSTR, DWORD dwHelpId, CWnd* pOwner) override {
        topics.push_back(dwHelpId);
        owners.push_back(pOwner ? pOwner->m_hWnd : nullptr);
    }
    long DoForVisitor(ZuCObject*) override { return 0; }
    CString GetClassName() const override { return _T("Help"); }
    std::vector<DWORD> topics;
    std::vector<HWND> owners;
};

TEST_F(PanelTest, HelpAsksTheComponentForThePanelsTopic) {
    HelpApp app;
    // Makes the module state of HelpApp current until the test ends, so app must be constructed
    // before this line.
    AFX_MANAGE_STATE(KorvantModuleStateOf(reinterpret_cast<HMODULE>(0x7A00)));
    // The component's windows find their templates through its resource chain.
    ASSERT_NE(ZuInitComponentResources(), nullptr);
    Player player(m_player.get());
    Diagnostic diagnostic(m_player.get());
    ASSERT_TRUE(player.Create(nullptr));
    ASSERT_TRUE(diagnostic.Create(nullptr));
    driver().Help(player.m_hWnd);
    driver().Help(diagnostic.m_hWnd);
    EXPECT_EQ(app.topics, (std::vector<DWORD>{6205, 6206}));
    EXPECT_EQ(app.owners, (std::vector<HWND>{player.m_hWnd, diagnostic.m_hWnd}));
}

TEST_F(PanelTest, DiagnosticPanelShowsTheSelectedBody) {
    Diagnostic panel(m_player.get());
    ASSERT_TRUE(panel.Create(nullptr));
    EXPECT_EQ(Entries(panel, Diagnostic::kBodies), std::vector<std::string>{"Not connected"});
    EXPECT_EQ(TextOf(panel, Diagnostic::kPhi), "0.0");
    m_player->SelectDataPoint(kFile);
    // "Not connected" plus the two bodies of the file.
    ASSERT_EQ(Entries(panel, Diagnostic::kBodies).size(), 3u);
    EXPECT_EQ(TextOf(panel, Diagnostic::kDataSource), "File : MDF : panel.mdf");
    driver().Pick(Item(panel, Diagnostic::kBodies), "#2");
    m_player->JumpToFrame(kFile, 4);
    auto* translation = static_cast<CListCtrl*>(panel.GetDlgItem(Diagnostic::kTranslation));
    auto* rotation = static_cast<CListCtrl*>(panel.GetDlgItem(Diagnostic::kRotation));
    ASSERT_EQ(translation->GetItemCount(), 3);
    // Column 0 holds the translation, one row per axis. At frame 4 the first row reads 4.0000.
    EXPECT_EQ(CStringA(translation->GetItemText(0, 0)), "4.0000");
    EXPECT_EQ(CStringA(translation->GetItemText(1, 0)), "1.0000");
    EXPECT_EQ(CStringA(rotation->GetItemText(2, 2)), "1.0000");

    // With entry 0 chosen, the jump to frame 2 must leave the frame 4 values in place.
    driver().Pick(Item(panel, Diagnostic::kBodies), "#0");
    m_player->JumpToFrame(kFile, 2);
    EXPECT_EQ(CStringA(translation->GetItemText(0, 0)), "4.0000")
        << "\"Not connected\" stops updates";
}

TEST_F(PanelTest, DiagnosticAnglesFollowModeAndFormat) {
    // One body turned by yaw 30, pitch 20 and roll 10 degrees (Rz Ry Rx).
    const std::string path = File("turned.mdf");
    std::FILE* f = std::fopen(path.c_str(), "w");
    std::fprintf(f, "Vistrel 1.0 2002\nBEGINHEADER\nNPARTS = 1\nCFRAMES = 2\nENDHEADER\n");
    // A frame holds the position 1 2 3 and then the rotation matrix row by row. For example, its
    // first element is cos 30 * cos 20 = 0.813798 and its seventh is -sin 20 = -0.342020. Both
    // frames carry the same pose.
    for (int k = 1; k <= 2; ++k)
        std::fprintf(f,
                     "Time: %f s\n1 2 3 0.813798 -0.440970 0.378522\n"
                     "0.469846 0.882564 0.018028 -0.342020 0.163176 0.925417\n",
                     0.02 * k);
    std::fclose(f);
    m_player->SetChannelProperties(kFile, CString(_T("MDF")), CString(path.c_str()), 1);
    Diagnostic panel(m_player.get());
    ASSERT_TRUE(panel.Create(nullptr));
    m_player->SelectDataPoint(kFile);
    driver().Pick(Item(panel, Diagnostic::kBodies), "#1");
    // In the first mode phi, theta and psi are yaw, pitch and roll. In Euler mode they come from
    // other matrix elements: theta is acos(0.925417) = 22.27 degrees, phi is atan(0.018028 /
    // 0.378522) = 2.73 and psi is atan(0.163176 / 0.342020) = 25.51. Degrees show two decimals,
    // radians four.
    const struct {
        const char* mode;
        const char* format;
        const char *phi, *theta, *psi;
    } cases[] = {
        {"Roll, Pitch, Yaw", "Degrees", "30.00", "20.00", "10.00"},
        {"Roll, Pitch, Yaw", "Radians", "0.5236", "0.3491", "0.1745"},
        {"Euler", "Degrees", "2.73", "22.27", "25.51"},
        {"Euler", "Radians", "0.0476", "0.3887", "0.4452"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.format);
        driver().Click(driver().Find(c.mode, panel.m_hWnd));
        driver().Click(driver().Find(c.format, panel.m_hWnd));
        // Sends the panel a frame after both buttons are set. As the pose is the same throughout,
        // differences between cases come from the mode and format alone.
        m_player->JumpToFrame(kFile, 1);
        EXPECT_EQ(TextOf(panel, Diagnostic::kPhi), c.phi);
        EXPECT_EQ(TextOf(panel, Diagnostic::kTheta), c.theta);
        EXPECT_EQ(TextOf(panel, Diagnostic::kPsi), c.psi);
    }
}

} // namespace
