#include "datapath_fixture.h"

#include "ZuCSimulationDataPanels.h"

namespace {

const CString kFile(_T("File"));

class PanelTest : public DataPathTest {
protected:
    void SetUp() override {
        DataPathTest::SetUp();
        RegisterPlugins();
        m_player = std::make_unique<ZuCSimulationDataControler>(&m_host);
        m_player->SetInitialStreamMode(1);
        const std::string path = WriteMdf("panel.mdf", 6, 2);
        m_player->SetChannelProperties(kFile, CString(_T("MDF")), CString(path.c_str()), 1);
    }
    std::unique_ptr<ZuCSimulationDataControler> m_player;
};

std::string Text(const CString& s) {
    return std::string(CStringA(s).GetString());
}

TEST_F(PanelTest, PanelsWithoutAWindowIgnoreNotifications) {
    ZuCSimulationDataControlerDialog player(m_player.get());
    ZuCSimulationDataChangeObjectControler change;
    change.Bind(&player);
    m_player->AddChangeObject(&change);
    m_player->SelectDataPoint(kFile);
    m_player->JumpToFrame(kFile, 3);
    EXPECT_TRUE(player.m_List.entries.empty());
    EXPECT_EQ(player.m_lFrameNumber, 0);
    m_player->RemoveChangeObject(&change);
}

TEST_F(PanelTest, PlayerPanelListsSourcesAndFollowsTheSelection) {
    ZuCSimulationDataControlerDialog panel(m_player.get());
    panel.Create(nullptr);
    ASSERT_EQ(panel.m_List.entries.size(), 3u);
    EXPECT_EQ(Text(panel.m_List.entries[0]), "<None>");
    EXPECT_EQ(Text(panel.m_List.Selected()), "<None>");
    EXPECT_EQ(panel.m_Buttons[6242].enabled, 0);
    panel.SelectEntry(1);
    EXPECT_EQ(Text(m_player->GetDataPointName(0)), "File");
    EXPECT_EQ(Text(panel.m_List.Selected()), "File : MDF : panel.mdf");
    EXPECT_EQ(panel.m_Buttons[6242].enabled, 1);
    EXPECT_EQ(panel.m_lFrameNumber, 6) << "a streamed file stands at its last frame";
    EXPECT_EQ(panel.m_Buttons[ZuID_PLAYER_NEXT].enabled, 0);
    EXPECT_EQ(panel.m_Buttons[ZuID_PLAYER_PREVIOUS].enabled, 1);
    panel.OnButton(ZuID_PLAYER_FIRST);
    EXPECT_EQ(panel.m_lFrameNumber, 1);
    EXPECT_EQ(panel.m_Buttons[ZuID_PLAYER_PREVIOUS].enabled, 0);
    EXPECT_EQ(panel.m_Buttons[ZuID_PLAYER_NEXT].enabled, 1);
    panel.SelectEntry(0);
    EXPECT_TRUE(m_player->GetDataPointName(0).IsEmpty());
}

TEST_F(PanelTest, ReplayRefreshesTheFrameNumberOncePerTick) {
    ZuCSimulationDataControlerDialog panel(m_player.get());
    panel.Create(nullptr);
    m_player->SelectDataPoint(kFile);
    panel.OnButton(ZuID_PLAYER_FIRST);
    panel.OnTimer();
    panel.OnButton(ZuID_PLAYER_REPLAY);
    m_player->OnIdle();
    m_player->OnIdle();
    m_player->OnIdle();
    EXPECT_EQ(panel.m_lFrameNumber, 2) << "one refresh until the next tick";
    panel.OnTimer();
    m_player->OnIdle();
    EXPECT_EQ(panel.m_lFrameNumber, 5);
    m_player->OnIdle();
    m_player->OnIdle();
    EXPECT_FALSE(m_player->IsReplaying());
    panel.OnTimer();
    EXPECT_EQ(panel.m_lFrameNumber, 6) << "the tick after the replay shows the final frame";
}

TEST_F(PanelTest, TypedFrameBeyondTheBufferShowsTheRecentOneAgain) {
    ZuCSimulationDataControlerDialog panel(m_player.get());
    panel.Create(nullptr);
    panel.SelectEntry(1);
    panel.OnFrameNumberEntered(CString(_T("3")));
    EXPECT_EQ(panel.m_lFrameNumber, 3);
    panel.OnFrameNumberEntered(CString(_T("99")));
    EXPECT_EQ(panel.m_lFrameNumber, 3);
    panel.OnFrameNumberEntered(CString(_T("three")));
    EXPECT_EQ(panel.m_lFrameNumber, 3);
}

TEST_F(PanelTest, DiagnosticPanelShowsTheSelectedBody) {
    ZuCSimulationDataDiagnosticDialog panel(m_player.get());
    panel.Create(nullptr);
    EXPECT_EQ(Text(panel.m_Bodies.Selected()), "Not connected");
    m_player->SelectDataPoint(kFile);
    ASSERT_EQ(panel.m_Bodies.entries.size(), 3u);
    EXPECT_EQ(Text(panel.m_strDataSource), "File : MDF : panel.mdf");
    panel.SelectBody(2);
    m_player->JumpToFrame(kFile, 4);
    ASSERT_EQ(panel.m_Translation.size(), 3u);
    EXPECT_EQ(Text(panel.m_Translation[0]), "4.0000");
    EXPECT_EQ(Text(panel.m_Translation[1]), "1.0000");
    EXPECT_EQ(Text(panel.m_Rotation[2][2]), "1.0000");
    EXPECT_EQ(Text(panel.m_strPhi), "0.00");
    panel.m_bDegrees = 0;
    m_player->JumpToFrame(kFile, 5);
    EXPECT_EQ(Text(panel.m_strPhi), "0.0000");
    EXPECT_EQ(Text(panel.m_Translation[0]), "5.0000");

    panel.SelectBody(0);
    m_player->JumpToFrame(kFile, 2);
    EXPECT_EQ(Text(panel.m_Translation[0]), "5.0000") << "\"Not connected\" stops updates";

    panel.m_Bodies.Add(CString(_T("Body_9")));
    panel.SelectBody(3);
    m_player->JumpToFrame(kFile, 3);
    EXPECT_EQ(Text(panel.m_Translation[0]), "5.0000")
        << "a body beyond the frame shows nothing new";
}

} // namespace
