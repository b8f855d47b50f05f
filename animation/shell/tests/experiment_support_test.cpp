// The component's experiment support inside the headless desk: the answers
// of the experiment-support interface, the inserted files of notification
// 208, adding a scene to the experiment (215), replacing it (216), renaming
// the settings (206) with texts the host can still read afterwards, and the
// settings written by SaveFile loading back into a new document.
#include "component_fixture.h"

#include "ZuCComponentCommonInterface.h"
#include "orbane_host.h"

#include "com/bstr.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using korvant::orbanehost::FirstDocument;
using korvant::orbanehost::ScenePoses;

// Tests the component through the interface a host uses for its experiment files, with the
// headless desk playing the host. Requests go in directly through m_support or as numbered
// notifications through Notify; the component's replies gather in the desk's received list and in
// the experiment's file list. Several notifications carry addresses of text or tables owned by the
// test, which therefore have to outlive the call. The interface is fetched after loading and
// released before the desk goes.
class ExperimentSupportTest : public ComponentTest {
public:
    void SetUp() override {
        ComponentTest::SetUp();
        // Loading goes by the registered name, so the registration has to come first.
        RegisterAll();
        m_desk = std::make_unique<korvant::hostdesk::HostDesk>();
        m_experiment = &m_desk->EnableExperiment();
        // The experiment is filled in before the component loads. Its name returns in the tests
        // below as the settings file Run.esd, and the root folder is what stored paths are
        // relative to.
        m_experiment->name = "Run.exp";
        m_experiment->rootDirectory = File("");
        ASSERT_EQ(m_desk->LoadComponent("Orbane.Component"), S_OK) << m_desk->LastError();
        ASSERT_EQ(m_desk->Component()->QueryInterface(IID_ZuIComponentExperimentSupport,
                                                      reinterpret_cast<void**>(&m_support)),
                  S_OK);
    }
    void TearDown() override {
        // TearDown also runs when an assertion in SetUp failed, and the pointer may then still be
        // null.
        if (m_support)
            m_support->Release();
        // The desk goes only after the interface is released, since Release runs code of the
        // component that the desk holds.
        m_desk.reset();
        ComponentTest::TearDown();
    }
    // Positions 4, 5, 7 and 8 with (name, second name).
    LONG Call(int position, const std::string& name, const std::string& second = "") {
        BSTR a = korvant::BstrFromUtf8(name);
        BSTR b = korvant::BstrFromUtf8(second);
        // The cases expect 0 or 1, so -1 exposes a call that set no answer or a position not
        // handled here.
        LONG result = -1;
        switch (position) {
        case 4:
            m_support->CanHandleFile(a, b, &result);
            break;
        case 5:
            m_support->InsertFile(a, b, 0, &result);
            break;
        case 7:
            m_support->OpenFile(a, b, &result);
            break;
        case 8:
            m_support->CloseFile(a, b, &result);
            break;
        default:
            break;
        }
        // Strings passed in stay the caller's, so both are freed after the call whatever it
        // answered.
        SysFreeString(a);
        SysFreeString(b);
        return result;
    }
    // Keeps the order of arrival and covers everything since the list was last cleared. The
    // entries are copies, but the values inside can still be addresses into the component's
    // memory.
    std::vector<korvant::hostdesk::ReceivedNotification> Received(LONG_PTR code) const {
        std::vector<korvant::hostdesk::ReceivedNotification> found;
        for (const auto& n : m_desk->received)
            if (n.code == code)
                found.push_back(n);
        return found;
    }
    // The text whose address a notification's first value carries.
    static std::string TextAt(LONG_PTR value) {
        // The value is the address of a pointer to the text, so there are two steps to follow;
        // null at either one gives an empty text.
        const char* const* pointer = reinterpret_cast<const char* const*>(value);
        return pointer && *pointer ? *pointer : "";
    }
    // A missing file reads as an empty text, so comparing two files says something only if one is
    // known to have content.
    static std::string Read(const std::string& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Refers to state inside the desk and is invalid once m_desk is reset.
    korvant::hostdesk::ExperimentState* m_experiment = nullptr;
    // A counted reference of the test's own, released in TearDown.
    ZuIComponentExperimentSupport* m_support = nullptr;
};

TEST_F(ExperimentSupportTest, PositionsAnswerByFileKindAndOpenDocument) {
    const std::string scene = WriteSceneTool("road.wrl", 1);
    // The last two columns are the answers before and after a scene is open. Only the first row
    // changes: "ROAD.WRL" is accepted in capitals while no scene is open and refused afterwards. A
    // second name turns a settings file down, and "esd" without a dot is not an extension.
    const struct {
        int position;
        std::string name, second;
        LONG withoutDocument, withDocument;
    } cases[] = {
        {4, "ROAD.WRL", "", 1, 0},    {4, "exp.esd", "", 1, 1},     {4, "exp.esd", "x", 0, 0},
        {4, "road.txt", "", 0, 0},    {5, "a.wrl", "", 1, 1},       {5, "esd", "", 0, 0},
        {5, "a.esd", "second", 0, 0}, {5, "a.mdf", "", 0, 0},       {7, "missing.wrl", "", 0, 0},
        {7, scene, "x", 0, 0},        {8, "missing.wrl", "", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.position) + " " + c.name);
        EXPECT_EQ(Call(c.position, c.name, c.second), c.withoutDocument);
    }
    ASSERT_EQ(Call(7, scene), 1);
    ASSERT_NE(FirstDocument(m_desk->Component()), nullptr);
    // Opening it again only shows it.
    EXPECT_EQ(Call(7, scene), 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.position) + " " + c.name + " with a document");
        // The row with the scene's own path is passed over, because that scene is open by now.
        if (c.position != 7 || c.name != scene) {
            EXPECT_EQ(Call(c.position, c.name, c.second), c.withDocument);
        }
    }
    // Null out-parameters and a null menu.
    LONG result = 0;
    EXPECT_EQ(m_support->GetState(nullptr), E_POINTER);
    // The same variable serves four calls, and the expected values run 7, 0, 2, 1 from a start of
    // 0. Each differs from the one before, so a call that left the variable alone would be
    // noticed.
    EXPECT_EQ(m_support->ExtendContextMenu(0, 0, nullptr, &result), S_OK);
    EXPECT_EQ(result, 7);
    EXPECT_EQ(m_support->QueryFileFirst(nullptr, &result), S_OK);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(m_support->QueryFileSecond(nullptr, &result), S_OK);
    EXPECT_EQ(result, 2);
    EXPECT_EQ(m_support->DeleteFile(nullptr, &result), S_OK);
    EXPECT_EQ(result, 1);
    // Closing removes the document through the desk.
    EXPECT_EQ(Call(8, scene), 1);
    EXPECT_EQ(FirstDocument(m_desk->Component()), nullptr);
}

TEST_F(ExperimentSupportTest, WithoutADocumentTheMissingSettingsFileStillCounts) {
    LONG state = -1;
    ASSERT_EQ(m_support->GetState(&state), S_OK);
    // Only the bit of value 2 is looked at; the test that adds a scene expects it clear once both
    // files belong to the experiment.
    EXPECT_EQ(state & 2, 2);
}

TEST_F(ExperimentSupportTest, InsertedFilesOpenOnlyAsAPair) {
    const std::string scene = WriteSceneTool("road.wrl", 2);
    const std::string settings = WriteSceneSettings("Run.esd", 2);
    // Three names: nothing opens and the list stays until 207.
    for (const std::string& name : {settings, scene, File("other.wrl")})
        ASSERT_EQ(Call(5, name), 1);
    // 208 works through the names collected by position 5, and three of them do not make a pair.
    ASSERT_EQ(Notify(208), S_OK);
    EXPECT_EQ(FirstDocument(m_desk->Component()), nullptr);
    // Empties the list; otherwise the two names inserted next would bring it to five.
    ASSERT_EQ(Notify(207), S_OK);
    // Two names, the settings first: the scene opens first, then its settings bind it.
    ASSERT_EQ(Call(5, settings), 1);
    ASSERT_EQ(Call(5, scene), 1);
    ASSERT_EQ(Notify(208), S_OK);
    CDocument* doc = FirstDocument(m_desk->Component());
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(ScenePoses(doc).size(), 2u);
}

TEST_F(ExperimentSupportTest, AddingAScenePutsSceneAndSettingsIntoTheExperiment) {
    const std::string scene = WriteSceneTool("road.wrl", 1);
    // The table holds pairs of key and value and ends at a null key. The first "ISAScene" has a
    // null value, which is skipped and does not end the table; the later "isascene" is taken, so
    // case does not matter.
    const char* table[] = {"Other",    "x.txt",       "ISAScene", nullptr,
                           "isascene", scene.c_str(), nullptr};
    ASSERT_EQ(Notify(215, reinterpret_cast<LONG_PTR>(table)), S_OK);
    ASSERT_NE(FirstDocument(m_desk->Component()), nullptr);
    const std::string settings = File("Run.esd");
    ASSERT_EQ(m_experiment->files.size(), 2u);
    // Relative to the experiment's root.
    EXPECT_EQ(m_experiment->files[0].path, "road.wrl");
    EXPECT_EQ(m_experiment->files[1].path, "Run.esd");
    EXPECT_EQ(m_experiment->files[0].flags, 0x10070000);
    EXPECT_EQ(m_experiment->files[1].flags, 0x10070000);
    // One car in the scene gives one body section in the settings that were written along with it.
    EXPECT_NE(Read(settings).find("[MOVABLEBODY_1]"), std::string::npos);
    LONG state = -1;
    ASSERT_EQ(m_support->GetState(&state), S_OK);
    EXPECT_EQ(state & 2, 0); // scene and settings are both part of the experiment
}

TEST_F(ExperimentSupportTest, RenamingCreatesTheSettingsFileAndTheTextsOutliveTheCall) {
    const std::string first = File("New.wrl");
    const std::string second = File("Old.wrl");
    // The new scene comes first and the old one second. Neither file exists: the settings names
    // come from the paths alone, New.wrl giving New.esd.
    ASSERT_EQ(Notify(206, reinterpret_cast<LONG_PTR>(first.c_str()),
                     reinterpret_cast<LONG_PTR>(second.c_str())),
              S_OK);
    EXPECT_TRUE(std::filesystem::exists(File("New.esd")));
    const auto removed = Received(205);
    const auto added = Received(204);
    ASSERT_EQ(removed.size(), 1u);
    ASSERT_EQ(added.size(), 1u);
    // The addresses are followed only now, after Notify has returned, so the component has to keep
    // these texts beyond its handler.
    EXPECT_EQ(TextAt(removed[0].value1), File("Old.esd"));
    EXPECT_EQ(TextAt(added[0].value1), File("New.esd"));
}

TEST_F(ExperimentSupportTest, ReplacingTheSceneReloadsItAndAFailedReopenTellsTheHost) {
    const std::string road = WriteSceneTool("road.wrl", 1);
    const std::string track = WriteSceneTool("track.wrl", 2);
    ASSERT_EQ(Call(7, road), 1);
    LONG state = -1;
    ASSERT_EQ(m_support->GetState(&state), S_OK);
    EXPECT_EQ(state & 1, 0) << "a scene just opened is unmodified";
    const char* table[] = {"ISAScene", track.c_str(), nullptr};
    ASSERT_EQ(Notify(216, reinterpret_cast<LONG_PTR>(table)), S_OK);
    ASSERT_EQ(m_support->GetState(&state), S_OK);
    EXPECT_EQ(state & 1, 1) << "restoring the layout marks the reloaded scene modified";
    CDocument* doc = FirstDocument(m_desk->Component());
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(std::string(CStringA(doc->GetPathName())), track);
    EXPECT_EQ(ScenePoses(doc).size(), 2u);
    // 205 names the file that leaves the experiment and 204 the one that joins it.
    ASSERT_EQ(Received(205).size(), 1u);
    EXPECT_EQ(TextAt(Received(205)[0].value1), road);
    EXPECT_EQ(TextAt(Received(204)[0].value1), track);

    // The new scene cannot be converted: the host hears 205 and 216 with
    // the old path back in its table, and the settings stay in the temporary folder.
    const std::string broken = File("broken.wrl");
    std::ofstream(broken) << "#VRML V2.0 utf8\nTransform { }\n";
    // The array's entries can be overwritten, and the component does so: it puts a path back into
    // the second one.
    const char* failing[] = {"ISAScene", broken.c_str(), nullptr};
    // Without this the counts below would include the 205 from the first replacement.
    m_desk->received.clear();
    ASSERT_EQ(Notify(216, reinterpret_cast<LONG_PTR>(failing)), S_OK);
    EXPECT_EQ(FirstDocument(m_desk->Component()), nullptr);
    ASSERT_EQ(Received(205).size(), 1u);
    EXPECT_EQ(TextAt(Received(205)[0].value1), track);
    ASSERT_EQ(Received(216).size(), 1u);
    // The old path is track.wrl, not road.wrl, since the first replacement made it the current
    // scene.
    EXPECT_EQ(std::string(failing[1]), track);
    EXPECT_TRUE(std::filesystem::exists(File("temp/Run.esd")));
    ASSERT_FALSE(m_desk->outputWindow.empty());
    // The last output line carries the full path, so the user can find the settings that were
    // kept.
    EXPECT_NE(m_desk->outputWindow.back().find(File("temp/Run.esd")), std::string::npos);
}

TEST_F(ExperimentSupportTest, SavedSettingsLoadBackIntoANewDocument) {
    const std::string road = WriteSceneTool("road.wrl", 2);
    ASSERT_EQ(Call(7, road), 1);
    const std::string binding = WriteSceneSettings("binding.esd", 2);
    BSTR name = korvant::BstrFromUtf8(binding);
    // Binds the open scene's bodies by this settings file, so the save below has bindings to
    // write.
    ASSERT_EQ(m_support->FileNotification(name), S_OK);
    SysFreeString(name);
    const std::string saved = File("saved.esd");
    name = korvant::BstrFromUtf8(saved);
    ASSERT_EQ(m_support->SaveFile(name), S_OK);
    SysFreeString(name);
    const std::string first = Read(saved);
    // Also gives the final comparison its meaning, since two missing files would both read as
    // empty and be equal.
    EXPECT_NE(first.find("SimulationDataIndex=1"), std::string::npos);
    // Closing and opening the scene again drops its bindings, so the saved file is the only place
    // they can come from.
    ASSERT_EQ(Call(8, road), 1);
    ASSERT_EQ(Call(7, road), 1);
    ASSERT_EQ(Call(7, saved), 1);
    const std::string again = File("again.esd");
    name = korvant::BstrFromUtf8(again);
    ASSERT_EQ(m_support->SaveFile(name), S_OK);
    SysFreeString(name);
    // The whole text has to match: what the first save wrote must be read back and written in the
    // same form and order.
    EXPECT_EQ(Read(again), first);
}

} // namespace
