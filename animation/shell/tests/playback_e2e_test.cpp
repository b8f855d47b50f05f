// The data path as the component runs it: Kesrana registered and loaded
// from the registry, the player created with the host desk's interface and
// driven by the desk's idle loop through the component base, a
// motion data file played, stepped, replayed and looped into a scene sink,
// a live source recorded into a new file that reads back equal, and
// malformed files refused with their numbered errors.
#include "datapath_fixture.h"

#include "mfc/uidriver.h"

#include "HostDesk.h"
#include "ZuCAbstractComponentApp.h"

#include <fstream>

namespace {

// The component's application object as far as the data path needs it: the
// host's interface, the interface manager and the idle processing through
// which the desk drives the player.
class PlaybackApp : public ZuCAbstractComponentApp {
public:
    // The run-time class tells the base which interface manager to create; SetUp relies on it when
    // it casts the manager.
    PlaybackApp() : ZuCAbstractComponentApp(RUNTIME_CLASS(ZuCInterfaceManager)) {}
    long DoForVisitor(ZuCObject*) override { return 0; }
    CString GetClassName() const override { return _T("Orbane"); }

    // Static because PlayerIdle is created from its run-time class and cannot be handed a player.
    // It is null while no player exists.
    static inline ZuCSimulationDataControler* s_pPlayer = nullptr;
};

// Last link from the desk's idle loop to the player: the manager creates it by run-time class, and
// it passes an idle call on through the static pointer.
class PlayerIdle : public ZuCIdleProcessingBase {
    DECLARE_DYNCREATE(PlayerIdle)
public:
    BOOL OnIdle(LONG) override {
        if (PlaybackApp::s_pPlayer)
            PlaybackApp::s_pPlayer->OnIdle();
        return TRUE;
    }
};

} // namespace

IMPLEMENT_DYNCREATE(PlayerIdle, ZuCIdleProcessingBase)

namespace {

const CString kFile(_T("File"));
const CString kHardware(_T("Hardware"));

// Stands in for the scene and keeps the frames it receives, so the tests can compare what was
// delivered and in what order.
struct SceneSink : TestDataPoint {
    SceneSink() : TestDataPoint(nullptr, CString(_T("Scene3D")), false, true) {
        SetChannelProperties(CString(_T("TEST")), CString(_T("scene")), 4);
    }
};

class PlaybackTest : public DataPathTest {
protected:
    // The host is attached before the manager is fetched, and the manager is initialized before
    // idle processing is registered with it. The player pointer is set last, which is harmless
    // because PlayerIdle skips a null pointer.
    void SetUp() override {
        DataPathTest::SetUp();
        RegisterPlugins();
        m_app.AttachHost(m_desk.RemoteInterface());
        m_manager = static_cast<ZuCInterfaceManager*>(m_app.GetInterfaceManager());
        m_manager->Initialize(m_desk.RemoteInterface());
        ASSERT_TRUE(m_manager->AdviseIdleProcessing(RUNTIME_CLASS(PlayerIdle)));
        m_player = std::make_unique<ZuCSimulationDataControler>(m_desk.RemoteInterface());
        PlaybackApp::s_pPlayer = m_player.get();
        m_player->RegisterSink(&m_scene);
    }
    // Undoes SetUp in reverse. The static pointer is cleared first so that no idle call can reach
    // a dying player, and the sink is unregistered while the player still exists. The null checks
    // matter because GoogleTest runs TearDown even when an assertion stops SetUp early.
    void TearDown() override {
        PlaybackApp::s_pPlayer = nullptr;
        if (m_manager)
            m_manager->Reset();
        if (m_player)
            m_player->UnregisterSink(&m_scene);
        m_player.reset();
        m_app.ReleaseComponent();
        DataPathTest::TearDown();
    }
    // The second part of a received entry is the frame's timestamp; frame k of the written files
    // has time 0.02 * k.
    std::vector<double> Received() const {
        std::vector<double> times;
        for (const auto& r : m_scene.m_received)
            times.push_back(r.second);
        return times;
    }

    // Declared first and so destroyed last, because the application, the manager and the player
    // are all given its interface.
    korvant::hostdesk::HostDesk m_desk;
    PlaybackApp m_app;
    ZuCInterfaceManager* m_manager = nullptr;
    SceneSink m_scene;
    std::unique_ptr<ZuCSimulationDataControler> m_player;
};

TEST_F(PlaybackTest, PlaysStepsReplaysAndLoopsAFile) {
    const std::string path = WriteMdf("demo.mdf", 4, 3);
    ASSERT_TRUE(
        m_player->SetChannelProperties(kFile, CString(_T("MDF")), CString(path.c_str()), 1));
    ASSERT_TRUE(m_player->SelectDataPoint(kFile));
    EXPECT_EQ(m_player->GetNumberOfBodies(kFile, nullptr), 3);
    m_player->OnCommand(ZuID_SIMULATION_START);
    ASSERT_TRUE(m_player->IsOnline());
    EXPECT_EQ(m_desk.RunIdle(4), 4);
    m_player->OnCommand(ZuID_SIMULATION_STOP);
    EXPECT_EQ(Received(), (std::vector<double>{0.02, 0.04, 0.06, 0.08}));

    m_scene.m_received.clear();
    m_player->OnCommand(ZuID_PLAYER_FIRST);
    m_player->OnCommand(ZuID_PLAYER_NEXT);
    m_player->OnCommand(ZuID_PLAYER_PREVIOUS);
    // "First", "next" and "previous" deliver 0.02, 0.04 and 0.02, so replay continues from frame 1
    // with 0.04, 0.06 and 0.08. Five idle calls are more than these three frames need, which shows
    // that replay stops at the end by itself.
    m_player->OnCommand(ZuID_PLAYER_REPLAY);
    m_desk.RunIdle(5);
    EXPECT_EQ(Received(), (std::vector<double>{0.02, 0.04, 0.02, 0.04, 0.06, 0.08}));

    m_scene.m_received.clear();
    // The player stands at the last frame, so the loop wraps to 0.02 at once. Unlike replay it is
    // ended here by a stop command.
    m_player->OnCommand(ZuID_PLAYER_LOOP);
    m_desk.RunIdle(3);
    EXPECT_EQ(Received(), (std::vector<double>{0.02, 0.04, 0.06}));
    m_player->OnCommand(ZuID_PLAYER_STOP);
    EXPECT_EQ(m_player->GetPlayerCommand(kFile), ZuPLAYER_STOPPED);
}

TEST_F(PlaybackTest, RecordingOfALiveSourceReadsBackEqual) {
    m_player->SetChannelProperties(kHardware, CString(_T("TEST")), CString(_T("6")), 1);
    m_player->SelectDataPoint(kHardware);
    m_player->SetMode(0);
    for (int k = 0; k < 6; ++k)
        m_player->OnIdle();
    m_player->SetMode(1);
    const std::string target = File("recorded.mdf");
    // Queued before the store command, which asks for the target file.
    korvant::UiDriver::Instance().QueueFileAnswer(target);
    m_player->OnCommand(ZuID_PLAYER_STORE);

    // The recording replays through the file point like any other file.
    auto* live = m_player->GetRouter().FindDataPoint(kHardware);
    std::vector<std::vector<float>> want;
    std::vector<double> times;
    // Frames count from 1. SetRecent moves the live source to frame k and GetRecent then returns
    // that frame, so the expected values come from the source's own buffer and not from the file.
    for (unsigned long k = 1; k <= 6; ++k) {
        live->SetRecent(k);
        unsigned long i = 0;
        ZuCSimulationDataFrame* f = live->GetRecent(i);
        times.push_back(f->GetTimestamp());
        std::vector<float> values;
        for (POSITION pos = f->GetHeadPosition(); pos;) {
            float m[4][4];
            f->GetNext(pos)->GetMatrix4x4(m);
            // Only the top three rows are compared, twelve numbers per body, which is what a
            // motion data file holds for a body.
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 4; ++c)
                    values.push_back(m[r][c]);
        }
        want.push_back(values);
    }
    ASSERT_TRUE(
        m_player->SetChannelProperties(kFile, CString(_T("MDF")), CString(target.c_str()), 1));
    m_player->SelectDataPoint(kFile);
    m_player->SetMode(0);
    auto* file = m_player->GetRouter().FindDataPoint(kFile);
    // Idle call k, counted from 0, brings in frame k + 1, whose expected values are at index k.
    for (int k = 0; k < 6; ++k) {
        m_player->OnIdle();
        unsigned long i = 0;
        ZuCSimulationDataFrame* f = file->GetRecent(i);
        ASSERT_NE(f, nullptr);
        EXPECT_NEAR(f->GetTimestamp(), times[k], 5e-7);
        std::vector<float> values;
        for (POSITION pos = f->GetHeadPosition(); pos;) {
            float m[4][4];
            f->GetNext(pos)->GetMatrix4x4(m);
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 4; ++c)
                    values.push_back(m[r][c]);
        }
        // Must stop the test on a mismatch, since the loop below indexes both vectors by the same
        // position.
        ASSERT_EQ(values.size(), want[k].size());
        // The tolerance is relative with a small absolute part: a value of 100 may differ by about
        // 0.0001, while a value of 0 still gets 1e-7.
        for (size_t v = 0; v < values.size(); ++v)
            EXPECT_NEAR(values[v], want[k][v], std::abs(want[k][v]) * 1e-6 + 1e-7);
    }
    m_player->SetMode(1);
}

TEST_F(PlaybackTest, MalformedFilesGiveTheirNumberedErrors) {
    // Pairs a file's text with a piece of the log line it must cause: a huge body count, a header
    // without an end, a letter among the numbers, a body count of zero, and bytes without the
    // expected first line.
    struct Case {
        const char* text;
        const char* shown;
    } cases[] = {
        {"Vistrel 1.0 2002\nBEGINHEADER\nNPARTS = 99999999\nENDHEADER\n", "'NPARTS'"},
        {"Vistrel 1.0 2002\nBEGINHEADER\nCFRAMES = 1\n", "'ENDHEADER'"},
        {"Vistrel 1.0 2002\nBEGINHEADER\nNPARTS = 1\nENDHEADER\n1 2 3 4 5 6 x\n", "Syntax error"},
        {"Vistrel 1.0 2002\nBEGINHEADER\nNPARTS = 0\nENDHEADER\n1 2 3\n", "does not contain"},
        {"\x01\x02\xff\xfe garbage", "'Vistrel 1.0 2002'"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string path = File("bad" + std::to_string(n++) + ".mdf");
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the player opens it. Binary mode keeps the line ends as written.
        std::ofstream(path, std::ios::binary) << c.text;
        // The log keeps growing over the cases, so a new line is recognised by comparing counts.
        const int before = LogLinesWith(c.shown);
        m_player->SetChannelProperties(kFile, CString(_T("MDF")), CString(path.c_str()), 1);
        m_player->SelectDataPoint(kFile);
        m_player->SetMode(0);
        m_player->OnIdle();
        EXPECT_FALSE(m_player->IsOnline());
        EXPECT_GE(LogLinesWith(c.shown), before + 1);
    }
}

} // namespace
