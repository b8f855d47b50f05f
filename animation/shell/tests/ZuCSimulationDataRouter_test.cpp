#include "datapath_fixture.h"

#include "ZuCSimulationDataRouter.h"

#include "ZuCDlgProgress.h"
#include "korvant_test_paths.h"
#include "win32/registry.h"

#include <fstream>
#include <sys/stat.h>

namespace {

const CString kFile(_T("File"));
const CString kHardware(_T("Hardware"));

// Keeps the order of the list, since some tests check the order too.
std::vector<std::string> Names(CStringList& list) {
    std::vector<std::string> names;
    for (POSITION pos = list.GetHeadPosition(); pos;)
        names.emplace_back(CStringA(list.GetNext(pos)).GetString());
    return names;
}

// A scene stand-in: a sink registered with the router.
struct SceneSink : TestDataPoint {
    SceneSink() : TestDataPoint(nullptr, CString(_T("Scene3D")), false, true) {
        // Sinks are set up with mode 4 here, sources with mode 1.
        SetChannelProperties(CString(_T("TEST")), CString(_T("scene")), 4);
    }
};

using RouterTest = DataPathTest;

TEST_F(RouterTest, WithoutRegisteredKindsNothingLoads) {
    ZuCSimulationDataRouter router(&m_host);
    CStringList names;
    EXPECT_EQ(router.GetDataPointNames(&names, 1), 0);
    // Asked with 1, only sources are listed and there are none; with 9 the scene appears as well,
    // although no kind is registered.
    EXPECT_EQ(router.GetDataPointNames(&names, 9), 1);
    EXPECT_EQ(Names(names), std::vector<std::string>{"Scene3D"});
}

TEST_F(RouterTest, LoadsTheRegisteredKindsInOrder) {
    RegisterPlugins();
    ZuCSimulationDataRouter router(&m_host);
    CStringList names;
    EXPECT_EQ(router.GetDataPointNames(&names, 1), 2);
    EXPECT_EQ(Names(names), (std::vector<std::string>{"File", "Hardware"}));
    // The point is called "File", so the lookup ignores case.
    EXPECT_NE(router.FindDataPoint(CString(_T("file"))), nullptr);
    EXPECT_FALSE(router.IsLastLoadedPointMissing());
}

TEST_F(RouterTest, AMissingLibraryLeavesAGapAndTheOthersLoad) {
    // Registers the hardware point but not the file point.
    RegisterPlugins(false, true);
    HKEY key = nullptr;
    // Adds a third kind whose library does not exist, so loading it has to fail.
    RegCreateKeyExA(HKEY_LOCAL_MACHINE,
                    "SOFTWARE\\Korvant\\Vistrel\\SimulationDataPoints\\Network.SimulationDataPoint",
                    0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    const char path[] = "/nonexistent/libNothing.so";
    // sizeof includes the terminating zero, which belongs to the data of a REG_SZ value.
    RegSetValueExA(key, "Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(path), sizeof path);
    RegCloseKey(key);
    ZuCSimulationDataRouter router(&m_host);
    CStringList names;
    // The failed kind is left out of the count and does not keep the hardware point from loading.
    EXPECT_EQ(router.GetDataPointNames(&names, 5), 1);
    EXPECT_TRUE(router.IsLastLoadedPointMissing());
}

TEST_F(RouterTest, ActivationNotifiesOnceAndRefusesUnknownPoints) {
    RegisterPlugins();
    ZuCSimulationDataRouter router(&m_host);
    CountingChangeObject panel;
    router.AddChangeObject(&panel);
    // Adding the same panel twice must register it once; it is told the list a single time.
    router.AddChangeObject(&panel);
    EXPECT_EQ(panel.lists, 1);
    EXPECT_EQ(router.ActivateSource(kHardware), 1);
    EXPECT_EQ(panel.texts.size(), 1u);
    EXPECT_EQ(router.ActivateSource(kHardware), 1);
    EXPECT_EQ(panel.texts.size(), 1u) << "an active source is not activated again";
    // A refused name leaves the active source as it was, which the next line confirms.
    EXPECT_EQ(router.ActivateSource(CString(_T("Nothing"))), 0);
    EXPECT_EQ(std::string(CStringA(router.GetSourceName(0)).GetString()), "Hardware");
    EXPECT_EQ(router.ActivateSource(kFile), 1);
    EXPECT_EQ(std::string(CStringA(router.GetSourceName(0)).GetString()), "File");
    EXPECT_TRUE(router.GetSourceName(1).IsEmpty()) << "a new source replaces the old one";
    EXPECT_EQ(router.DeactivateSource(kFile), 1);
    EXPECT_TRUE(router.GetSourceName(0).IsEmpty());
    // Deactivation reaches the panel as an empty text.
    EXPECT_EQ(panel.texts.back(), "");
}

TEST_F(RouterTest, PlaysAFileIntoEverySinkAndSteps) {
    RegisterPlugins();
    const std::string path = WriteMdf("five.mdf", 5, 2);
    ZuCSimulationDataRouter router(&m_host);
    SceneSink scene;
    router.RegisterSink(&scene);
    // Registered twice on purpose: five polls must still bring five frames to the scene, not ten.
    router.RegisterSink(&scene);
    CountingChangeObject panel;
    router.AddChangeObject(&panel);
    ASSERT_TRUE(router.SetChannelProperties(kFile, CString(_T("MDF")), CString(path.c_str()), 1));
    ASSERT_EQ(router.ActivateSource(kFile), 1);
    int bodies = 0;
    CStringList bodyNames;
    ASSERT_TRUE(router.GetBodyNames(kFile, &bodies, &bodyNames));
    EXPECT_EQ(Names(bodyNames), (std::vector<std::string>{"Body_0", "Body_1"}));
    ASSERT_EQ(router.GoOnline(), 1);
    // One poll hands on one frame, so five polls use up the file exactly.
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(router.PollDataPoints(), 1);
    router.GoOffline();
    // The panel sees mode 0 for going online and mode 1 for going offline.
    EXPECT_EQ(panel.modes, (std::vector<int>{0, 1}));
    ASSERT_EQ(scene.m_received.size(), 5u);
    EXPECT_EQ(scene.m_received[0].first, "File");
    EXPECT_NEAR(scene.m_received[4].second, 0.1, 1e-9);

    // The empty name stands for the active source.
    EXPECT_EQ(router.GetNext(CString()), 0) << "at the end nothing is handed on";
    EXPECT_EQ(scene.m_received.size(), 5u);
    EXPECT_EQ(router.GotoFirstFrame(CString()), 1);
    EXPECT_EQ(router.GetNext(kFile), 1);
    // Back from frame 2 to frame 1; the next call finds nothing before frame 1 and returns 0.
    EXPECT_EQ(router.GetPrevious(kFile), 1);
    EXPECT_EQ(router.GetPrevious(kFile), 0);
    EXPECT_EQ(router.GotoLastFrame(kFile), 1);
    EXPECT_EQ(router.IsAtEnd(kFile), 1);
    // Frame 9 of 5 is refused and the position stays at frame 5, as the recent index shows.
    EXPECT_EQ(router.JumpToFrame(kFile, 9), 0);
    unsigned long recent = 0;
    EXPECT_TRUE(router.GetRecentIndex(kFile, &recent));
    EXPECT_EQ(recent, 5u);
    EXPECT_EQ(panel.frames.back(), 5u);
    // The scene is declared after the router and destroyed before it, so the router must let go of
    // it first.
    router.UnregisterSink(&scene);
}

TEST_F(RouterTest, StoreFramesWithoutFramesCreatesNothing) {
    RegisterPlugins();
    ZuCSimulationDataRouter router(&m_host);
    // Tried first with no active source, then with an active one that has no frames yet. Neither
    // may leave a file behind.
    EXPECT_EQ(router.StoreFrames(CString(_T("MDF")), CString(File("none.mdf").c_str())), 0);
    router.ActivateSource(kHardware);
    EXPECT_EQ(router.StoreFrames(CString(_T("MDF")), CString(File("none.mdf").c_str())), 0);
    EXPECT_FALSE(std::filesystem::exists(File("none.mdf")));
}

TEST_F(RouterTest, WriteProtectedRecordingIsShown) {
    RegisterPlugins();
    ZuCSimulationDataRouter router(&m_host);
    router.SetChannelProperties(kHardware, CString(_T("TEST")), CString(_T("4")), 1);
    router.ActivateSource(kHardware);
    ASSERT_EQ(router.GoOnline(), 1);
    // Four polls fill the buffer, so the store below has frames to write and can fail only because
    // of the file.
    for (int k = 0; k < 4; ++k)
        router.PollDataPoints();
    router.GoOffline();
    const std::string target = File("locked.mdf");
    // The temporary stream is closed at the end of the statement, so the file exists before its
    // permissions are changed.
    std::ofstream(target) << "keep";
    ::chmod(target.c_str(), 0444);
    EXPECT_EQ(router.StoreFrames(CString(_T("MDF")), CString(target.c_str())), 0);
    EXPECT_EQ(LogLinesWith(target), 1);
    EXPECT_EQ(LogLinesWith("write-protected"), 1);
}

TEST_F(RouterTest, FailedGoOnlineClosesWhatItOpenedAndShowsTheSink) {
    RegisterPlugins();
    ZuCSimulationDataRouter router(&m_host);
    router.SetChannelProperties(kHardware, CString(_T("TEST")), CString(_T("3")), 1);
    router.ActivateSource(kHardware);
    SceneSink scene;
    // The working sink is registered before the failing one, so going online fails after other
    // points have been dealt with.
    router.RegisterSink(&scene);
    LivePoint failing(nullptr, CString(_T("Recorder")));
    failing.SetChannelProperties(CString(_T("TEST")), CString(_T("broken-sink")), 4);
    failing.failOpen = true;
    router.RegisterSink(&failing);
    auto* source = static_cast<LivePoint*>(router.FindDataPoint(kHardware));
    // The source may have been closed during setup, so the test counts from here.
    const int closedBefore = source->closeCount;
    EXPECT_EQ(router.GoOnline(), 0);
    // The source was opened for the attempt and must be closed again when the sink fails.
    EXPECT_EQ(source->openCount, 1);
    EXPECT_EQ(source->closeCount, closedBefore + 1);
    EXPECT_EQ(LogLinesWith("broken-sink"), 1);
    router.UnregisterSink(&failing);
    router.UnregisterSink(&scene);
}

TEST_F(RouterTest, ASinkErrorIsShownOnceUntilTheConfigurationChanges) {
    RegisterPlugins();
    // Reports the same error for each frame and still takes the frame, so the polling goes on.
    struct ComplainingScene : SceneSink {
        BOOL SetSimulationData(ZuCSimulationDataTracker& tracker) override {
            OnErrorEx(1, ZuERR_CLASS_ERROR, ZuERR_DIALOG_LOG, 11, CString(_T("Wheel")), CString());
            return SceneSink::SetSimulationData(tracker);
        }
    } scene;
    ZuCSimulationDataRouter router(&m_host);
    router.RegisterSink(&scene);
    router.SetChannelProperties(kHardware, CString(_T("TEST")), CString(_T("6")), 1);
    router.ActivateSource(kHardware);
    ASSERT_EQ(router.GoOnline(), 1);
    // Taken as a starting value, so that only lines logged by the polls are counted.
    const int before = LogLinesWith("Wheel");
    for (int k = 0; k < 3; ++k)
        router.PollDataPoints();
    EXPECT_EQ(LogLinesWith("Wheel"), before + 1);
    // The values are the same as before. Setting them again is enough to let the error be shown
    // once more.
    router.SetChannelProperties(kHardware, CString(_T("TEST")), CString(_T("6")), 1);
    router.GoOnline();
    router.PollDataPoints();
    router.PollDataPoints();
    // Two more polls add one line: one for each configuration, not one for each frame.
    EXPECT_EQ(LogLinesWith("Wheel"), before + 2);
    router.UnregisterSink(&scene);
}

TEST_F(RouterTest, LongRecordingsLeaveTheFrameCountUnknown) {
    RegisterPlugins(false, true);
    // The test point serves as the recording kind too, so the mode the
    // recorder is given can be seen.
    HKEY key = nullptr;
    RegCreateKeyExA(HKEY_LOCAL_MACHINE,
                    "SOFTWARE\\Korvant\\Vistrel\\SimulationDataPoints\\File.SimulationDataPoint", 0,
                    nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    const std::string path = KORVANT_TESTPOINT;
    RegSetValueExA(key, "Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                   static_cast<DWORD>(path.size() + 1));
    RegCloseKey(key);
    // The count has 16 bits in the recorder's mode. 65535 is the largest that fits; 70000 does
    // not, and 0 is passed in its place.
    struct Case {
        int frames;
        long countField;
    } cases[] = {{3, 3}, {65535, 65535}, {70000, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        ZuCSimulationDataRouter router(&m_host);
        auto* source = static_cast<LivePoint*>(router.FindDataPoint(kHardware));
        ASSERT_NE(source, nullptr);
        // The stream text is the number of frames the live point delivers.
        source->SetChannelProperties(CString(_T("TEST")), CString(std::to_string(c.frames).c_str()),
                                     1);
        // Large enough for the longest case, so that none of the 70000 frames is dropped before
        // storing.
        source->SetFrameBufferSize(100000);
        source->StreamToBuffer();
        router.ActivateSource(kHardware);
        // The recorder is a fresh point of the library; its mode is seen
        // through the sink mode it was asked to take.
        korvant::dialogs::ProgressRecorder recorder;
        EXPECT_EQ(router.StoreFrames(CString(_T("TEST")), CString(_T("rec"))), 1);
        // The upper half of the mode carries the frame count, so the shift brings it down for
        // comparison.
        EXPECT_EQ(LivePointLastMode() >> 16, c.countField);
        // Storing shows its own window: one step and one frame line per frame.
        const auto windows = recorder.Windows();
        ASSERT_EQ(windows.size(), 1u);
        EXPECT_EQ(windows[0].caption, "Storing SimulationData...");
        EXPECT_EQ(windows[0].range, c.frames);
        EXPECT_EQ(windows[0].steps, c.frames);
        EXPECT_EQ(windows[0].texts.front(), "Frame #");
        // The window starts with the bare "Frame #" and then gets one line for each frame: 3
        // frames give 4 texts.
        EXPECT_EQ(windows[0].texts.size(), static_cast<std::size_t>(c.frames) + 1);
        EXPECT_FALSE(windows[0].open);
    }
}

} // namespace

namespace {

TEST_F(RouterTest, SimulationMenuListsTheSourcesInItsSourcesPopupAndKeepsStartAndStop) {
    RegisterPlugins();
    ZuCSimulationDataRouter router(&m_host);
    router.SetChannelProperties(CString(_T("File")), CString(_T("MDF")),
                                CString(WriteMdf("m.mdf", 1, 1).c_str()), 1);
    // The Simulation popup as the component's menu holds it.
    auto* sources = new KorvantMenu;
    sources->items.push_back({MF_GRAYED, 38717, "<None>\t100"});
    sources->items.push_back({0, 900, "---\t101"});
    sources->items.push_back({KORVANT_MF_END, 38716, "&Customize...\t200"});
    auto* popup = new KorvantMenu;
    popup->items.push_back({MF_STRING, 38714, "&Start\t100"});
    popup->items.push_back({MF_STRING, 38715, "Sto&p\t200"});
    popup->items.push_back({MF_STRING, 900, "---\t201"});
    popup->items.push_back({MF_POPUP | KORVANT_MF_END, 0, "SOURCES\t500", sources});
    auto* bar = new KorvantMenu;
    // The popups are written in capitals here, and the update must still find them.
    bar->items.push_back({MF_POPUP | KORVANT_MF_END, 0, "&SIMULATION\t800", popup});
    CMenu menu;
    menu.Attach(bar);
    EXPECT_EQ(router.UpdateSimulationMenu(&menu), 1);
    // Compares ids and texts only; the flags of the items are left out.
    const auto itemsOf = [](const KorvantMenu* m) {
        std::vector<std::pair<UINT, std::string>> items;
        for (const auto& item : m->items)
            items.emplace_back(item.id, item.text);
        return items;
    };
    const std::string file = "File : MDF : " + File("m.mdf") + "\t110";
    // The two sources follow "<None>" with the next free ids, 38718 and 38719, and the numbers 110
    // and 120. The separator moves from 101 to 139 to stay behind them. Hardware has no channel
    // yet and shows placeholders.
    EXPECT_EQ(itemsOf(sources), (std::vector<std::pair<UINT, std::string>>{
                                    {38717, "<None>\t100"},
                                    {38718, file},
                                    {38719, "Hardware : <Type> : <Stream>\t120"},
                                    {900, "---\t139"},
                                    {38716, "&Customize...\t200"}}));
    EXPECT_EQ(
        itemsOf(popup),
        (std::vector<std::pair<UINT, std::string>>{
            {38714, "&Start\t100"}, {38715, "Sto&p\t200"}, {900, "---\t201"}, {0, "SOURCES\t500"}}))
        << "Start and Stop stay";
    CMenu other;
    auto* empty = new KorvantMenu;
    other.Attach(empty);
    // A menu without a Simulation popup is answered with 0.
    EXPECT_EQ(router.UpdateSimulationMenu(&other), 0);
    // A Simulation popup without its Sources popup is left alone.
    auto* bare = new KorvantMenu;
    bare->items.push_back({MF_STRING | KORVANT_MF_END, 38714, "&Start\t100"});
    auto* bar2 = new KorvantMenu;
    bar2->items.push_back({MF_POPUP | KORVANT_MF_END, 0, "&Simulation\t800", bare});
    CMenu third;
    third.Attach(bar2);
    EXPECT_EQ(router.UpdateSimulationMenu(&third), 0);
    EXPECT_EQ(itemsOf(bare), (std::vector<std::pair<UINT, std::string>>{{38714, "&Start\t100"}}));
}

} // namespace
