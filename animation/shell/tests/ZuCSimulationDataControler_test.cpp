/*
 * Drives the simulation player as the host would, through commands, idle calls and mode changes,
 * and checks the position, the button states and what observers are told. A replay command only
 * sets what the player is to do; each OnIdle then takes one step, so the tests count their idle
 * calls. The replay tests open a streamed file through Load, while the online tests make their own
 * player on the live test point. Frames are numbered from 1.
 */
#include "datapath_fixture.h"

#include "mfc/uidriver.h"

namespace {

const CString kFile(_T("File"));

// Each test gets a fresh player and panel. The online tests leave m_player empty.
class PlayerTest : public DataPathTest {
protected:
    // A player whose active source is the file point on a streamed file of
    // n frames, positioned at the given frame.
    void Load(int frames, unsigned long at) {
        // The kinds of data points must be registered before the player looks for them, or there
        // is no "File" to select.
        RegisterPlugins();
        m_player = std::make_unique<ZuCSimulationDataControler>(&m_host);
        m_player->SetInitialStreamMode(1);
        const std::string path = WriteMdf("p.mdf", frames, 1);
        // A failed ASSERT only leaves Load, and the calling test still runs on.
        ASSERT_TRUE(
            m_player->SetChannelProperties(kFile, CString(_T("MDF")), CString(path.c_str()), 1));
        ASSERT_TRUE(m_player->SelectDataPoint(kFile));
        m_player->AddChangeObject(&m_panel);
        ASSERT_TRUE(m_player->JumpToFrame(kFile, at));
    }
    unsigned long Recent() {
        // Stays 0 if the call fails, which no frame number can be mistaken for.
        unsigned long index = 0;
        m_player->GetRecentIndex(kFile, &index);
        return index;
    }
    std::pair<int, int> State(UINT id) {
        // -1 shows up in a comparison as a state the player did not fill in.
        int enabled = -1, checked = -1;
        m_player->GetCommandState(m_player->GetDataPointName(0), id, &enabled, &checked);
        return {enabled, checked};
    }

    std::unique_ptr<ZuCSimulationDataControler> m_player;
    CountingChangeObject m_panel;
};

TEST_F(PlayerTest, CommandStatesFollowPositionModeAndCommand) {
    Load(5, 1);
    // The columns give the enabled state on the first frame, on the last frame and during a
    // replay. ZuID_PLAYER_NEXT is 1, 0, 0: available at frame 1 of 5, off at frame 5 and off while
    // replaying.
    struct Case {
        UINT id;
        int enabledAtFirst, enabledAtLast, enabledReplaying;
    } cases[] = {
        {ZuID_SIMULATION_START, 1, 1, 0},     {ZuID_SIMULATION_STOP, 0, 0, 0},
        {ZuID_SIMULATION_CUSTOMIZE, 1, 1, 0}, {ZuID_PLAYER_POINT_LIST, 1, 1, 0},
        {ZuID_PLAYER_STREAM, 0, 0, 0},        {ZuID_PLAYER_STORE, 1, 1, 0},
        {ZuID_PLAYER_FIRST, 0, 1, 0},         {ZuID_PLAYER_PREVIOUS, 0, 1, 0},
        {ZuID_PLAYER_PREVIOUS_HELD, 0, 1, 0}, {ZuID_PLAYER_STOP, 0, 0, 1},
        {ZuID_PLAYER_NEXT, 1, 0, 0},          {ZuID_PLAYER_LAST, 1, 0, 0},
        {ZuID_PLAYER_NEXT_HELD, 1, 0, 0},     {ZuID_PLAYER_LOOP, 1, 1, 0},
        {ZuID_PLAYER_REPLAY, 1, 1, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(State(c.id).first, c.enabledAtFirst) << "at frame 1, id " << c.id;
    m_player->JumpToFrame(kFile, 5);
    for (const Case& c : cases)
        EXPECT_EQ(State(c.id).first, c.enabledAtLast) << "at frame 5, id " << c.id;
    // A frame in the middle, so that a disabled button is due to the replay and not to an end of
    // the file.
    m_player->JumpToFrame(kFile, 2);
    m_player->OnCommand(ZuID_PLAYER_REPLAY);
    for (const Case& c : cases)
        EXPECT_EQ(State(c.id).first, c.enabledReplaying) << "replaying, id " << c.id;
    EXPECT_EQ(State(ZuID_PLAYER_REPLAY).second, 1);
    EXPECT_EQ(State(ZuID_PLAYER_LOOP).second, 0);
    // The replay has to be stopped first, because Start is disabled while it runs.
    m_player->OnCommand(ZuID_PLAYER_STOP);
    m_player->OnCommand(ZuID_SIMULATION_START);
    EXPECT_EQ(State(ZuID_SIMULATION_STOP).first, 1);
    EXPECT_EQ(State(ZuID_PLAYER_NEXT).first, 0) << "online, replay commands are off";
}

TEST_F(PlayerTest, ReplayStopsAtTheEndAndTheLoopStartsAgain) {
    // From frame 4 of 5 the first idle call reaches the end, and the second finds no further frame
    // and stops.
    Load(5, 4);
    m_player->OnCommand(ZuID_PLAYER_REPLAY);
    m_player->OnIdle();
    EXPECT_EQ(Recent(), 5u);
    m_player->OnIdle();
    EXPECT_EQ(Recent(), 5u);
    EXPECT_EQ(m_player->GetPlayerCommand(kFile), ZuPLAYER_STOPPED);
    // The panel was told of the replay command (1) and then of the stop (0).
    EXPECT_EQ(m_panel.commands, (std::vector<int>{1, 0}));

    // Given at the last frame, the loop goes back to frame 1 and stays in force.
    m_player->OnCommand(ZuID_PLAYER_LOOP);
    m_player->OnIdle();
    EXPECT_EQ(Recent(), 1u);
    m_player->OnIdle();
    EXPECT_EQ(Recent(), 2u);
    EXPECT_EQ(m_player->GetPlayerCommand(kFile), ZuPLAYER_LOOP);
}

TEST_F(PlayerTest, HeldButtonsStopAtTheEnds) {
    Load(3, 2);
    m_player->SetPlayerCommand(kFile, ZuPLAYER_NEXT_HELD);
    m_player->OnIdle();
    EXPECT_EQ(Recent(), 3u);
    // The query itself ends the command: it still reports the button as checked but disabled, and
    // the next line finds the player stopped.
    EXPECT_EQ(State(ZuID_PLAYER_NEXT_HELD), std::make_pair(0, 1));
    EXPECT_EQ(m_player->GetPlayerCommand(kFile), ZuPLAYER_STOPPED)
        << "a disabled held button ends its command";
    m_player->SetPlayerCommand(kFile, ZuPLAYER_PREVIOUS_HELD);
    m_player->OnIdle();
    m_player->OnIdle();
    EXPECT_EQ(Recent(), 1u);
    // Two steps went from frame 3 to frame 1. This third one cannot go further and stops the
    // command without a query.
    m_player->OnIdle();
    EXPECT_EQ(m_player->GetPlayerCommand(kFile), ZuPLAYER_STOPPED);
}

TEST_F(PlayerTest, OnlineModeOpensOnceAndIgnoresReplayCommands) {
    RegisterPlugins();
    ZuCSimulationDataControler player(&m_host);
    std::vector<std::pair<long, long>> notified;
    player.SetHostNotification([&](long code, long value) { notified.emplace_back(code, value); });
    const CString hw(_T("Hardware"));
    // The stream "2" makes the live point deliver two frames, so the third idle call below finds
    // none.
    player.SetChannelProperties(hw, CString(_T("TEST")), CString(_T("2")), 1);
    player.SelectDataPoint(hw);
    auto* source = static_cast<LivePoint*>(player.GetRouter().FindDataPoint(hw));
    // Mode 0 goes online. The repeated call must not open the source a second time.
    player.SetMode(0);
    player.SetMode(0);
    EXPECT_EQ(source->openCount, 1);
    player.SetPlayerCommand(hw, ZuPLAYER_REPLAY);
    EXPECT_EQ(player.GetPlayerCommand(hw), ZuPLAYER_STOPPED);
    player.OnIdle();
    player.OnIdle();
    EXPECT_TRUE(player.IsOnline());
    player.OnIdle();
    EXPECT_FALSE(player.IsOnline()) << "a source without a frame ends online operation";
    // One notification for going online and one for the end, in spite of the doubled SetMode.
    EXPECT_EQ(notified, (std::vector<std::pair<long, long>>{{1, 2}, {1, 0}}));
}

TEST_F(PlayerTest, FailingToGoOnlineStaysOffline) {
    RegisterPlugins();
    ZuCSimulationDataControler player(&m_host);
    const CString hw(_T("Hardware"));
    player.SetChannelProperties(hw, CString(_T("TEST")), CString(_T("closed-device")), 1);
    player.SelectDataPoint(hw);
    static_cast<LivePoint*>(player.GetRouter().FindDataPoint(hw))->failOpen = true;
    player.SetMode(0);
    EXPECT_FALSE(player.IsOnline());
    EXPECT_EQ(LogLinesWith("closed-device"), 1);
}

TEST_F(PlayerTest, ACommandLeftWithoutASourceStopsAtTheNextStep) {
    Load(3, 1);
    m_player->OnCommand(ZuID_PLAYER_LOOP);
    // Removing the source does not clear the loop command; that is left to the next idle call.
    m_player->DeselectDataPoint(kFile);
    EXPECT_EQ(State(ZuID_PLAYER_REPLAY).first, 0);
    m_player->OnIdle();
    EXPECT_EQ(m_player->GetPlayerCommand(kFile), ZuPLAYER_STOPPED);
}

TEST_F(PlayerTest, StoreRecordsTheBufferIntoTheChosenFile) {
    Load(4, 2);
    const std::string target = File("stored.mdf");
    korvant::UiDriver& driver = korvant::UiDriver::Instance();
    // The driver is a single shared object, so answers and log lines of earlier tests are cleared
    // first.
    driver.Reset();
    // Queued beforehand, because the dialog opens and is answered inside OnCommand.
    driver.QueueFileAnswer(target);
    m_player->OnCommand(ZuID_PLAYER_STORE);
    // A save dialog for motion data files that asks before overwriting.
    ASSERT_FALSE(driver.Log().empty());
    EXPECT_EQ(driver.Log()[0],
              "file dialog: save filter=Motion Data file (*.mdf)|*.mdf|| ext=mdf name=*.mdf "
              "flags=0x6");
    EXPECT_EQ(Recent(), 2u) << "the recent frame is restored";
    const CString source = m_player->GetConfigurationInfoText(kFile, 1);
    EXPECT_TRUE(
        m_player->SetChannelProperties(kFile, CString(_T("MDF")), CString(target.c_str()), 1));
    // Reading the new file back shows that all 4 frames were stored, although the player stood at
    // frame 2.
    unsigned long n = 0;
    m_player->GetBufferedFrames(kFile, n);
    EXPECT_EQ(n, 4u);
}

} // namespace
