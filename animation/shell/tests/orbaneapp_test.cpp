// The application object inside the headless desk: a motion data file played
// into a scene on the desk's idle calls, the idle step's guards, the
// notifications of the dispatch table reaching their handlers, and a start
// without any data point that can be a source.
#include "component_fixture.h"

#include "ZuCOrbaneApp.h"
#include "dispatchtools.h"
#include "orbane_host.h"

#include "Fablor.h"
#include "com/hresult.h"
#include "win32/clock.h"
#include "win32/registry.h"

#include "wt.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

namespace {

using korvant::hostdesk::LongArg;
using korvant::hostdesk::RefArg;
using korvant::hostdesk::TextArg;

using Poses = std::vector<std::vector<float>>;

class OrbaneAppTest : public ComponentTest {
public:
    // The file data point plays that file; a scene-tool scene of as many
    // cars is open, car i bound to the file's body i by the experiment's
    // settings file.
    CDocument* OpenScene(const std::string& mdf, int bodies) {
        m_config = WriteConfiguration("exp.esd", mdf);
        EXPECT_EQ(Notify(203, reinterpret_cast<LONG_PTR>(m_config.c_str())), S_OK);
        const std::string scene = WriteSceneTool("road.wrl", bodies);
        const std::string settings = WriteSceneSettings("road.esd", bodies);
        IDispatch* component = m_desk->Component();
        if (korvant::orbanehost::ExperimentFile(component, scene, true) != 1)
            return nullptr;
        korvant::orbanehost::ExperimentFileNotification(component, settings);
        return korvant::orbanehost::FirstDocument(component);
    }
    // The component's document collection as an automation client holds it
    // (one reference of the caller's); null when it cannot be had.
    IDispatch* HeldDocuments() {
        VARIANT component;
        VariantInit(&component);
        if (Invoke(26, {TextArg("{CC516471-6A0C-11D4-879E-009027A2F788}")}, &component) != S_OK ||
            component.vt != VT_DISPATCH)
            return nullptr;
        VARIANT collection;
        VariantInit(&collection);
        const HRESULT hr = korvant::hostdesk::CallByName(component.pdispVal, "Documents", {},
                                                         &collection, DISPATCH_PROPERTYGET);
        VariantClear(&component);
        if (hr != S_OK || collection.vt != VT_DISPATCH)
            return nullptr;
        return collection.pdispVal;
    }
    static Poses BodyPoses(CDocument* doc) {
        Poses poses;
        for (const auto& body : korvant::orbanehost::ScenePoses(doc))
            poses.emplace_back(body.m.begin(), body.m.end());
        return poses;
    }
    // The menu-bar menu opened in the desk, its entries by command.
    std::map<UINT, korvant::hostdesk::MenuEntry> OpenMenu(const std::string& name) {
        std::vector<korvant::hostdesk::MenuEntry> entries;
        std::string error;
        EXPECT_TRUE(m_desk->OpenMenu(name, entries, error)) << error;
        std::map<UINT, korvant::hostdesk::MenuEntry> byId;
        for (const auto& entry : entries)
            if (entry.id != 0 && entry.id != 900)
                byId[entry.id] = entry;
        return byId;
    }
    // The render mode entries checked, and whether fog is.
    static std::vector<UINT> CheckedModes(std::map<UINT, korvant::hostdesk::MenuEntry>& menu) {
        std::vector<UINT> checked;
        for (UINT id : {38737u, 38728u, 38729u, 38730u, 38731u})
            if (menu[id].checked)
                checked.push_back(id);
        return checked;
    }
    BOOL Command(long id) {
        VARIANT result;
        VariantInit(&result);
        Invoke(22, {LongArg(id), LongArg(0), LongArg(0), LongArg(0)}, &result);
        return result.vt == VT_EMPTY ? FALSE : static_cast<BOOL>(result.llVal | result.lVal);
    }
    std::string ReadText(const std::string& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    DWORD ComponentValue(const char* name) {
        HKEY key = nullptr;
        DWORD value = 0xFFFFFFFF, size = sizeof value;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kOrbaneComponentKey, 0, KEY_READ, &key) == 0) {
            RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
            RegCloseKey(key);
        }
        return value;
    }
    void SetComponentValue(const char* name, DWORD value) {
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kOrbaneComponentKey, 0, KEY_WRITE, &key), 0);
        RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                       sizeof value);
        RegCloseKey(key);
    }

    std::string m_config;
};

TEST_F(OrbaneAppTest, IdleStepsPlayAFileIntoTheScene) {
    RegisterAll();
    // Read frame by frame as the online player polls the file.
    SetComponentValue("InitialStreaming", 0);
    const std::string mdf = WriteMdf("motion.mdf", 3, 2);
    Load();
    ASSERT_EQ(Notify(208), S_OK); // rendering on
    CDocument* doc = OpenScene(mdf, 2);
    ASSERT_NE(doc, nullptr);
    ASSERT_TRUE(Command(38714)); // the player starts
    // One frame per idle call: three calls end at the file's last frame.
    const long frames = WTuniverse_getframecount();
    EXPECT_EQ(m_desk->RunIdle(3), 3);
    EXPECT_EQ(WTuniverse_getframecount(), frames + 3);
    const auto poses = BodyPoses(doc);
    ASSERT_EQ(poses.size(), 2u);
    for (std::size_t i = 0; i < poses.size(); ++i) {
        SCOPED_TRACE(i);
        // The file's last frame: (3, 10 i, 1.5), turned by 30 degrees.
        EXPECT_NEAR(poses[i][12], 3.0f, 1e-5);
        EXPECT_NEAR(poses[i][13], 10.0f * i, 1e-5);
        EXPECT_NEAR(poses[i][14], 1.5f, 1e-5);
        EXPECT_NEAR(std::atan2(poses[i][1], poses[i][0]) * 180.0 / 3.14159265358979, 30.0, 1e-3);
    }
    m_desk->UnloadComponent();
    EXPECT_EQ(m_sink.boxes, std::vector<std::string>{});
}

TEST_F(OrbaneAppTest, AComponentLoadedAgainStartsAfresh) {
    RegisterAll();
    SetComponentValue("InitialStreaming", 0);
    const std::string mdf = WriteMdf("motion.mdf", 3, 1);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Load();
        Notify(208);
        ASSERT_NE(OpenScene(mdf, 1), nullptr);
        // An automation object the host had and gave back.
        VARIANT properties;
        VariantInit(&properties);
        ASSERT_EQ(Invoke(26, {TextArg("<Properties>")}, &properties), S_OK);
        EXPECT_EQ(properties.vt, VT_DISPATCH);
        VariantClear(&properties);
        m_desk->UnloadComponent();
        // Nothing of the released component keeps its library: loaded again,
        // it starts from its own start-up, scripting interpreter included.
        // The data point's plug-in goes with it.
        EXPECT_EQ(GetModuleHandleA("libOrbane.so"), nullptr);
        EXPECT_EQ(GetModuleHandleA("libKesrana.so"), nullptr);
        m_desk.reset();
    }
}

TEST_F(OrbaneAppTest, AMinimisedMainWindowNeitherStepsNorRenders) {
    RegisterAll();
    SetComponentValue("InitialStreaming", 0);
    const std::string mdf = WriteMdf("motion.mdf", 3, 1);
    Load();
    Notify(208);
    CDocument* doc = OpenScene(mdf, 1);
    ASSERT_NE(doc, nullptr);
    Command(38714);
    m_desk->Application().m_MainWnd.SetIconic(TRUE);
    const long frames = WTuniverse_getframecount();
    m_desk->RunIdle(4);
    EXPECT_EQ(WTuniverse_getframecount(), frames);
    ASSERT_EQ(BodyPoses(doc).size(), 1u);
    EXPECT_EQ(BodyPoses(doc)[0][12], 0.0f);
    // Restored, the next call steps; a main window that is not shown (a desk
    // still starting) is no reason to stop rendering.
    m_desk->Application().m_MainWnd.SetIconic(FALSE);
    m_desk->Application().m_MainWnd.ShowWindow(0);
    m_desk->RunIdle(1);
    EXPECT_EQ(WTuniverse_getframecount(), frames + 1);
    EXPECT_EQ(BodyPoses(doc)[0][12], 1.0f);
}

TEST_F(OrbaneAppTest, ANestedIdleCallBeepsOnceAndDoesNotStep) {
    RegisterAll();
    // The second frame is malformed: reading it shows a message box, inside
    // which the desk runs its idle loop again.
    std::string mdf = WriteMdf("bad.mdf", 1, 1);
    std::ofstream(mdf, std::ios::app) << "Time: 0.04 s\n1 2 3 x 0 0\n0 1 0 0 0 1\n";
    SetComponentValue("InitialStreaming", 0);
    Load();
    Notify(208);
    ASSERT_NE(OpenScene(mdf, 1), nullptr);
    Command(38714);
    int nested = 0;
    m_sink.onBox = [&] {
        ++nested;
        m_desk->RunIdle(1);
    };
    const long frames = WTuniverse_getframecount();
    m_desk->RunIdle(3);
    m_sink.onBox = nullptr;
    ASSERT_GE(nested, 1);
    EXPECT_EQ(m_sink.beeps, std::vector<UINT>(static_cast<std::size_t>(nested), 440u));
    // Only the three outer calls rendered.
    EXPECT_EQ(WTuniverse_getframecount(), frames + 3);
}

TEST_F(OrbaneAppTest, TheFrameRateShowsEveryTwentiethUpdateWhenItChanged) {
    korvant::FakeClock clock(1000);
    korvant::Clock* previous = korvant::SetClock(&clock);
    RegisterAll();
    Load();
    Notify(3);
    Notify(208);
    ASSERT_EQ(m_desk->statusBar.size(), 1u);
    // The pane is as wide as its text in the status bar's font.
    EXPECT_EQ(m_desk->statusBar[0].width, 8 * 7);
    auto idle = [&](int turns) {
        for (int i = 0; i < turns; ++i) {
            clock.Advance(50); // 20 frames a second
            m_desk->RunIdle(1);
        }
        return m_desk->statusBar[0].text;
    };
    EXPECT_EQ(idle(19), "00.0 fps");
    EXPECT_EQ(idle(1), "00.0 fps"); // the first reading has no rate yet
    EXPECT_EQ(idle(19), "00.0 fps");
    EXPECT_EQ(idle(1), "20.0 fps");
    m_desk->statusBar[0].text = "kept";
    EXPECT_EQ(idle(20), "kept"); // the rate did not change
    m_desk.reset();
    korvant::SetClock(previous);
}

TEST_F(OrbaneAppTest, NotificationsReachTheirHandlers) {
    struct Case {
        const char* name;
        std::function<void(OrbaneAppTest&)> before;
        LONG_PTR code;
        std::function<LONG_PTR(OrbaneAppTest&)> value1;
        LONG_PTR value2;
        std::function<void(OrbaneAppTest&)> check;
    };
    auto none = [](OrbaneAppTest&) {};
    auto zero = [](OrbaneAppTest&) -> LONG_PTR { return 0; };
    auto frames = std::make_shared<long>(0);
    auto keepFrames = [frames](OrbaneAppTest&) { *frames = WTuniverse_getframecount(); };
    auto renders = [frames](bool on) {
        return [frames, on](OrbaneAppTest& t) {
            t.m_desk->RunIdle(1);
            EXPECT_EQ(WTuniverse_getframecount(), *frames + (on ? 1 : 0));
        };
    };
    auto path = std::make_shared<std::string>();
    auto documents = std::make_shared<IDispatch*>(nullptr);
    const Case cases[] = {
        {"7 help from the help-file key",
         [](OrbaneAppTest& t) {
             HKEY key = nullptr;
             RegCreateKeyExA(HKEY_LOCAL_MACHINE, kOrbaneHelpFilesKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                             nullptr, &key, nullptr);
             RegSetValueExA(key, "RYOrbane.Component", 0, REG_SZ,
                            reinterpret_cast<const BYTE*>("orbane.hlp"), 11);
             RegCloseKey(key);
             (void)t;
         },
         7, zero, 42,
         [](OrbaneAppTest& t) {
             ASSERT_FALSE(t.m_desk->received.empty());
             EXPECT_EQ(t.m_desk->received.back().code, 7);
             EXPECT_EQ(t.m_desk->received.back().helpFile, "orbane.hlp");
             EXPECT_EQ(t.m_desk->received.back().value2, 42);
         }},
        {"3 frame-rate pane", none, 3, zero, 0,
         [](OrbaneAppTest& t) {
             ASSERT_EQ(t.m_desk->statusBar.size(), 1u);
             EXPECT_EQ(t.m_desk->statusBar[0].id, 38700u);
             EXPECT_EQ(t.m_desk->statusBar[0].text, "00.0 fps");
         }},
        {"1 takes an online player offline",
         [](OrbaneAppTest& t) { EXPECT_TRUE(t.Command(38714)); }, 1,
         [](OrbaneAppTest&) -> LONG_PTR { return 1; }, 0,
         [](OrbaneAppTest& t) {
             ASSERT_FALSE(t.m_desk->received.empty());
             EXPECT_EQ(t.m_desk->received.back().code, 1);
             EXPECT_EQ(t.m_desk->received.back().value1, 0); // offline
         }},
        {"207 stops rendering", keepFrames, 207, zero, 0, renders(false)},
        {"208 starts rendering", keepFrames, 208, zero, 0, renders(true)},
        {"215 leaves rendering on", keepFrames, 215, zero, 0, renders(true)},
        {"216 leaves rendering on", keepFrames, 216, zero, 0, renders(true)},
        {"202 saves the data-point configuration", none, 202,
         [path](OrbaneAppTest& t) -> LONG_PTR {
             *path = t.File("saved.esd");
             return reinterpret_cast<LONG_PTR>(path->c_str());
         },
         0,
         [path](OrbaneAppTest& t) {
             EXPECT_NE(t.ReadText(*path).find("[Orbane.SIMULATIONDATAPOINTMANAGER]"),
                       std::string::npos);
         }},
        {"203 loads the data-point configuration", none, 203,
         [path](OrbaneAppTest& t) -> LONG_PTR {
             *path = t.WriteConfiguration("load.esd", t.WriteMdf("m.mdf", 2, 1));
             return reinterpret_cast<LONG_PTR>(path->c_str());
         },
         0,
         [path](OrbaneAppTest& t) {
             const std::string saved = t.File("after.esd");
             t.Notify(202, reinterpret_cast<LONG_PTR>(saved.c_str()));
             EXPECT_NE(t.ReadText(saved).find("SIMDATAPOINT1=SIMULATIONDATAPOINT.File"),
                       std::string::npos);
         }},
        {"209 resets the data sources",
         [path](OrbaneAppTest& t) {
             *path = t.WriteConfiguration("load.esd", t.WriteMdf("m.mdf", 2, 1));
             t.Notify(203, reinterpret_cast<LONG_PTR>(path->c_str()));
         },
         209, zero, 0,
         [](OrbaneAppTest& t) {
             const std::string saved = t.File("after209.esd");
             t.Notify(202, reinterpret_cast<LONG_PTR>(saved.c_str()));
             EXPECT_EQ(t.ReadText(saved).find("SIMDATAPOINT1=SIMULATIONDATAPOINT.File"),
                       std::string::npos);
         }},
        {"2 writes the settings and stops the idle processing",
         [](OrbaneAppTest& t) { EXPECT_EQ(t.m_desk->idleObjects(), 1); }, 2, zero, 0,
         [](OrbaneAppTest& t) {
             // 7 was read at the start; it is written back unchanged.
             EXPECT_EQ(t.ComponentValue("MouseSensitivity"), 7u);
             EXPECT_EQ(t.ComponentValue("InitialStreaming"), 0u);
             EXPECT_EQ(t.m_desk->idleObjects(), 0);
         }},
        {"2 releases the document collection",
         [documents](OrbaneAppTest& t) {
             // An automation client holds the collection across the termination.
             *documents = t.HeldDocuments();
         },
         2, zero, 0,
         [documents](OrbaneAppTest&) {
             ASSERT_NE(*documents, nullptr);
             EXPECT_EQ((*documents)->Release(), 0u) << "the client's was the last reference";
             *documents = nullptr;
         }},
        {"2 closes the open scene before it lets the collection go",
         [documents](OrbaneAppTest& t) {
             ASSERT_NE(t.OpenScene(t.WriteMdf("m.mdf", 2, 1), 1), nullptr);
             *documents = t.HeldDocuments();
         },
         2, zero, 0,
         [documents](OrbaneAppTest& t) {
             // No document stays open outside the register of open documents.
             EXPECT_EQ(korvant::orbanehost::FirstDocument(t.m_desk->Component()), nullptr);
             ASSERT_NE(*documents, nullptr);
             EXPECT_EQ((*documents)->Release(), 0u) << "the client's was the last reference";
             *documents = nullptr;
         }},
        {"an unknown code is ignored", none, 4711, zero, 0, none},
    };
    RegisterAll();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetComponentValue("MouseSensitivity", 7);
        SetComponentValue("InitialStreaming", 0);
        Load();
        c.before(*this);
        EXPECT_EQ(Notify(c.code, c.value1(*this), c.value2), S_OK);
        c.check(*this);
        m_desk.reset();
    }
}

TEST_F(OrbaneAppTest, ActivationHandsTheHostTheMenuWithTheDataPoints) {
    RegisterAll();
    Load();
    ASSERT_EQ(m_desk->menus.size(), 1u);
    EXPECT_NE(m_desk->menus[0].find("&Simulation"), std::string::npos);
    EXPECT_NE(m_desk->menus[0].find("File : MDF"), std::string::npos) << m_desk->menus[0];
    EXPECT_GE(m_desk->Application().m_MainWnd.m_nMenuBarDraws, 1);
    // Deactivating and stopping leave the menu to the host.
    Invoke(8, {});
    m_desk->UnloadComponent();
    EXPECT_EQ(m_desk->menus.size(), 1u);
}

TEST_F(OrbaneAppTest, OpeningTheMenusShowsTheSceneAndRunsNoCommand) {
    RegisterAll();
    Load();
    // Without a scene its entries and Reload Scene stay disabled.
    auto scene = OpenMenu("Scene");
    for (UINT id : {38737u, 38730u, 38733u, 38741u})
        EXPECT_FALSE(scene[id].enabled) << id;
    EXPECT_FALSE(OpenMenu("File")[38740].enabled);
    // A menu the bar does not have is named with the ones it has.
    std::vector<korvant::hostdesk::MenuEntry> entries;
    std::string error;
    EXPECT_FALSE(m_desk->OpenMenu("Tools", entries, error));
    EXPECT_NE(
        error.find("no menu \"Tools\" (it has \"File\", \"View\", \"Scene\", \"Simulation\")"),
        std::string::npos)
        << error;
    CDocument* doc = OpenScene(WriteMdf("m.mdf", 5, 1), 1);
    ASSERT_NE(doc, nullptr);
    scene = OpenMenu("Scene");
    const std::vector<UINT> modes = CheckedModes(scene);
    const bool fog = scene[38733].checked;
    ASSERT_EQ(modes.size(), 1u);
    for (UINT id : {38737u, 38728u, 38729u, 38730u, 38731u, 38738u, 38741u, 38733u, 38736u})
        EXPECT_TRUE(scene[id].enabled) << id;
    // Opened again (and the toolbars updated on idle): nothing changed.
    m_desk->RunIdle(2);
    scene = OpenMenu("Scene");
    EXPECT_EQ(CheckedModes(scene), modes);
    EXPECT_EQ(scene[38733].checked, fog);
    EXPECT_TRUE(OpenMenu("File")[38740].enabled);
    EXPECT_EQ(korvant::orbanehost::FirstDocument(m_desk->Component()), doc); // not reloaded
    for (UINT id : {57602u, 57603u, 57604u})
        EXPECT_FALSE(m_desk->UpdateCommand(id).enabled) << id;
    // The commands themselves move the marks.
    EXPECT_TRUE(Command(38729));
    EXPECT_TRUE(Command(38733));
    scene = OpenMenu("Scene");
    EXPECT_EQ(CheckedModes(scene), std::vector<UINT>{38729u});
    EXPECT_EQ(scene[38733].checked, !fog);
}

TEST_F(OrbaneAppTest, ThePlayersEntriesAndButtonsFollowItsState) {
    RegisterAll();
    Load();
    auto button = [&](UINT id) {
        for (const auto& bar : m_desk->toolBars)
            for (std::size_t i = 0; i < bar.ids.size(); ++i)
                if (bar.ids[i] == id && i < bar.enabled.size())
                    return std::string(bar.enabled[i] ? "enabled" : "disabled") +
                           (bar.checked[i] ? " checked" : "");
        return std::string("missing");
    };
    // No source: "<None>" is the checked choice, the point can be chosen.
    m_desk->RunIdle(1);
    auto menu = OpenMenu("Simulation");
    // The sources fill the Sources popup; Start and Stop keep their places.
    ASSERT_EQ(menu.count(38714), 1u) << "Start";
    ASSERT_EQ(menu.count(38715), 1u) << "Stop";
    EXPECT_EQ(menu[38714].text, "&Start\t100");
    EXPECT_EQ(menu[38715].text, "Sto&p\t200");
    EXPECT_EQ(menu[38714].depth, 0);
    EXPECT_EQ(menu[38717].depth, 1) << "<None> is in the Sources popup";
    EXPECT_EQ(menu[38718].depth, 1);
    EXPECT_TRUE(menu[38717].enabled);
    EXPECT_TRUE(menu[38717].checked);
    EXPECT_TRUE(menu[38718].enabled);
    EXPECT_FALSE(menu[38718].checked);
    EXPECT_EQ(button(38714), "disabled");
    EXPECT_EQ(button(38715), "disabled");
    // The file as the source, offline.
    const std::string mdf = WriteMdf("m.mdf", 5, 1);
    const std::string config = WriteConfiguration("exp.esd", mdf);
    ASSERT_EQ(Notify(203, reinterpret_cast<LONG_PTR>(config.c_str())), S_OK);
    m_desk->RunIdle(1);
    menu = OpenMenu("Simulation");
    EXPECT_TRUE(menu[38717].enabled);
    EXPECT_FALSE(menu[38717].checked);
    EXPECT_TRUE(menu[38718].enabled);
    EXPECT_TRUE(menu[38718].checked);
    EXPECT_NE(menu[38718].text.find("m.mdf"), std::string::npos) << menu[38718].text;
    EXPECT_NE(menu[38718].text.find("\t110"), std::string::npos) << menu[38718].text;
    EXPECT_EQ(button(38714), "enabled");
    EXPECT_EQ(button(38715), "disabled");
    // Playing: only stopping is offered; the source stays checked.
    EXPECT_TRUE(Command(38714));
    m_desk->RunIdle(2);
    menu = OpenMenu("Simulation");
    EXPECT_FALSE(menu[38717].enabled);
    EXPECT_FALSE(menu[38718].enabled);
    EXPECT_TRUE(menu[38718].checked);
    EXPECT_EQ(button(38714), "disabled");
    EXPECT_EQ(button(38715), "enabled");
    for (UINT id : {38745u, 38748u, 38751u})
        EXPECT_EQ(button(id), "disabled") << id;
}

TEST_F(OrbaneAppTest, WithoutADataPointTheComponentRunsWithoutPlayer) {
    RegisterAll(false);
    Load();
    bool reported = false;
    for (const std::string& line : korvant::fablor::LogEntries())
        reported = reported || line.find("#303") != std::string::npos;
    EXPECT_TRUE(reported);
    // The player's commands go to the class library and are not handled.
    EXPECT_FALSE(Command(38714));
    EXPECT_EQ(m_desk->RunIdle(2), 2);
    m_desk->UnloadComponent();
    EXPECT_FALSE(m_desk->IsComponentLoaded());
}

} // namespace
