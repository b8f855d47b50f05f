// The component base inside the headless host desk: a component built on it
// starts, idles, answers notifications and stops.
#include "HostDesk.h"

#include "com/hresult.h"
#include "korvant_test_paths.h"
#include "win32/messagebox.h"
#include "win32/modules.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <unistd.h>

using korvant::hostdesk::HostDesk;

namespace {

// Answers each message box with IDOK at once, so a test never waits for a user, and keeps the
// texts.
class QuietSink : public korvant::MessageSink {
public:
    int ShowMessageBox(const korvant::MessageBoxRequest& request) override {
        boxes.push_back(request.text);
        return IDOK;
    }
    void Beep(UINT) override { ++beeps; }
    std::vector<std::string> boxes;
    int beeps = 0;
};

class ComponentBaseTest : public ::testing::Test {
protected:
    // Plain EXPECT checks are used because ASSERT can't return from a constructor. If registration
    // fails, the test body still runs and fails at LoadComponent.
    ComponentBaseTest() : sinkScope(sink) {
        std::random_device random;
        // The process id together with a random number keeps test runs in parallel from sharing a
        // folder, and so a registry.
        dir = std::filesystem::temp_directory_path() /
              ("korvant-shell-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
        std::filesystem::create_directories(dir);
        ::setenv("KORVANT_REGISTRY", (dir / "registry").c_str(), 1);
        ::unsetenv("KORVANT_BASE_DEMO_FAIL");
        ::unsetenv("KORVANT_ROOT");
        EXPECT_EQ(Register(KORVANT_BASE_DEMO), S_OK);
        EXPECT_EQ(Register(KORVANT_TRELMIST), S_OK);
    }
    ~ComponentBaseTest() override {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    // A library that can't be loaded or lacks the export gives E_FAIL. The result is taken before
    // the module is freed.
    static HRESULT Register(const char* library) {
        HMODULE module = LoadLibraryA(library);
        if (module == nullptr)
            return E_FAIL;
        auto reg = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllRegisterServer"));
        const HRESULT hr = reg ? reg() : E_FAIL;
        FreeLibrary(module);
        return hr;
    }

    // Must stay declared before sinkScope: the scope is built from it and, being destroyed in
    // reverse order, ends while the sink still exists.
    QuietSink sink;
    korvant::ScopedMessageSink sinkScope;
    std::filesystem::path dir;
};

} // namespace

TEST_F(ComponentBaseTest, StartsIdlesAndStopsInsideTheDesk) {
    HostDesk desk;
    ASSERT_EQ(desk.LoadComponent("Orbane.BaseDemo"), S_OK) << desk.LastError();
    EXPECT_EQ(desk.outputWindow, std::vector<std::string>{"Orbane base demo: started"});
    EXPECT_EQ(desk.idleObjects(), 1);
    // After notification 3 the status bar has its pane. The text stays at "00.0 fps" until the
    // idle processing first runs.
    ASSERT_EQ(desk.Notify(3), S_OK);
    ASSERT_EQ(desk.statusBar.size(), 1u);
    EXPECT_EQ(desk.statusBar[0].id, 38700u);
    EXPECT_EQ(desk.statusBar[0].text, "00.0 fps");
    EXPECT_EQ(desk.RunIdle(3), 3);
    EXPECT_EQ(desk.statusBar[0].text, "idle 3");
    // Minimised, the desk still calls the idle processing, which does nothing.
    desk.Application().m_MainWnd.SetIconic(TRUE);
    desk.RunIdle(2);
    // The two calls made while minimised were not counted either, otherwise the text would have
    // moved on to "idle 5".
    EXPECT_EQ(desk.statusBar[0].text, "idle 3");
    desk.UnloadComponent();
    EXPECT_FALSE(desk.IsComponentLoaded());
    // The desk appends an entry for each menu change: the first came from loading, the second from
    // unloading.
    ASSERT_EQ(desk.menus.size(), 2u);
    EXPECT_EQ(desk.menus[1], ""); // the menu left the menu bar
    EXPECT_EQ(desk.idleObjects(), 0);
    EXPECT_EQ(desk.outputWindow.back(), "Orbane base demo: terminating");
}

TEST_F(ComponentBaseTest, TheDeskRecordsMenusToolbarsAndNavigatorTab) {
    HostDesk desk;
    ASSERT_EQ(desk.LoadComponent("Orbane.BaseDemo"), S_OK) << desk.LastError();
    ASSERT_EQ(desk.menus.size(), 1u);
    // The first 42 characters cover the File heading and its first two items: 10, 21 and 11
    // characters with their line ends. Items are indented by two spaces, and a tab comes before
    // the identifier.
    EXPECT_EQ(desk.menus[0].substr(0, 42), "&File\t100\n  Reloa&d Scene\t1310\n  ---\t1399\n");
    // Starts at -1 so that the expected 0 can only come from the call.
    LONG_PTR answer = -1;
    EXPECT_EQ(desk.Request(201, 0, 0, answer), S_OK);
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(desk.navigatorTab, "Scene");
    ASSERT_EQ(desk.toolBars.size(), 2u);
    EXPECT_EQ(desk.toolBars[0].name, "Orbane");
    EXPECT_EQ(desk.toolBars[0].ids.size(), 21u);
    EXPECT_EQ(desk.toolBars[1].name, "Motion Player");
    // The zeros between the groups of commands are part of the recorded list: 13 entries for 9
    // commands.
    EXPECT_EQ(desk.toolBars[1].ids, (std::vector<UINT>{38744, 0, 38745, 38746, 0, 38747, 38750,
                                                       38751, 0, 38748, 38749, 0, 38743}));
}

TEST_F(ComponentBaseTest, HelpRequestsReachTheHostAsNotification7) {
    HostDesk desk;
    ASSERT_EQ(desk.LoadComponent("Orbane.BaseDemo"), S_OK) << desk.LastError();
    // The component gets 7 with 4711 as second value and sends the same code and value back to the
    // host, with no help file.
    ASSERT_EQ(desk.Notify(7, 0, 4711), S_OK);
    ASSERT_EQ(desk.received.size(), 1u);
    // The sender is the default name from the application base, not the ProgID the component was
    // loaded by.
    EXPECT_EQ(desk.received[0].sender, "Orbane.Component");
    EXPECT_EQ(desk.received[0].code, 7);
    EXPECT_EQ(desk.received[0].value2, 4711);
    EXPECT_EQ(desk.received[0].helpFile, "");
    EXPECT_FALSE(desk.received[0].flag);
}

TEST_F(ComponentBaseTest, FailedInitialisationAsksTheHostToUnload) {
    ::setenv("KORVANT_BASE_DEMO_FAIL", "1", 1);
    // The variable is set before loading because it takes effect during initialisation. If an
    // ASSERT below ends the test early, the line that clears it is skipped, and the next fixture's
    // constructor clears it instead.
    HostDesk desk;
    EXPECT_TRUE(FAILED(desk.LoadComponent("Orbane.BaseDemo")));
    EXPECT_FALSE(desk.IsComponentLoaded());
    // The component asks to be unloaded under its default name, and the load itself also reports
    // failure to the caller.
    EXPECT_EQ(desk.terminationRequests, std::vector<std::string>{"Orbane.Component"});
    ASSERT_EQ(desk.outputWindow.size(), 1u);
    EXPECT_EQ(desk.outputWindow[0],
              "Orbane Base Demo:\tSEVERE ERROR\tUnable to initialize error module !");
    ::unsetenv("KORVANT_BASE_DEMO_FAIL");
}

TEST_F(ComponentBaseTest, UnknownComponentsAreRefusedWithAReason) {
    HostDesk desk;
    EXPECT_TRUE(FAILED(desk.LoadComponent("Orbane.NoSuchThing")));
    EXPECT_NE(desk.LastError().find("Orbane.NoSuchThing"), std::string::npos);
    // With nothing loaded, a notification is refused and not silently dropped.
    EXPECT_EQ(desk.Notify(3), E_UNEXPECTED);
}

TEST_F(ComponentBaseTest, ExperimentLoadKeepsTheSettingsFileInTheExperiment) {
    HostDesk desk;
    auto& experiment = desk.EnableExperiment();
    // The root has to be set before notification 208, which writes the settings file there.
    experiment.rootDirectory = dir.string();
    ASSERT_EQ(desk.LoadComponent("Orbane.BaseDemo"), S_OK) << desk.LastError();
    ASSERT_EQ(desk.Notify(208), S_OK);
    ASSERT_EQ(experiment.files.size(), 1u);
    // The experiment stores the path relative to its root directory.
    EXPECT_EQ(experiment.files[0].path, "OrbaneBaseDemo.ini");
    EXPECT_EQ(experiment.files[0].progId, "Orbane.Component");
    EXPECT_EQ(experiment.files[0].flags, 0x70000);
    ASSERT_EQ(desk.Notify(208), S_OK);
    // The second notification updates the file, which then reads Starts=2, but must not list it a
    // second time.
    EXPECT_EQ(experiment.files.size(), 1u);
    std::ifstream in(dir / "OrbaneBaseDemo.ini");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "[Scene Settings]\nStarts=2\n");
}

TEST_F(ComponentBaseTest, SettingsFailuresAreReportedThroughTheErrorModule) {
    HostDesk desk;
    auto& experiment = desk.EnableExperiment();
    experiment.rootDirectory = dir.string();
    // A malformed settings file: the component reports it and leaves it alone.
    const std::string broken = "[Scene Settings\nStarts=1\n";
    // The section header lacks its closing bracket. The temporary stream closes at the end of this
    // statement, so the text is on disk before the component reads it.
    std::ofstream(dir / "OrbaneBaseDemo.ini") << broken;
    ASSERT_EQ(desk.LoadComponent("Orbane.BaseDemo"), S_OK) << desk.LastError();
    // The notification still succeeds: a settings failure shows up in the log and not in the
    // result code.
    ASSERT_EQ(desk.Notify(208), S_OK);
    EXPECT_TRUE(experiment.files.empty());
    std::ifstream in(dir / "OrbaneBaseDemo.ini");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The file must come back byte for byte, so a failed read may not be followed by a save, which
    // would destroy the user's text.
    EXPECT_EQ(text, broken);
    bool logged = false;
    // Other entries may be in the log as well, so it is enough that one of them carries the
    // number.
    for (const std::string& line : korvant::fablor::LogEntries())
        logged = logged || line.find("#1008") != std::string::npos;
    EXPECT_TRUE(logged);
}
