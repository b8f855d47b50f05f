/*
 * Converts whole scenes with the real conversion script and checks the description, its path, the
 * logged error numbers and the message boxes. The SceneConversion fixture gives a test its own
 * temporary folder, entered in the test registry, and Convert copies a sample scene there before
 * converting it. Expected descriptions come from stored files, from text written out here, or from
 * the same script run by the system's Python. Several tests call PrepareConversion and then
 * redefine DoConvert, which works because a later ConvertScene calls the function by then in the
 * namespace.
 */
#include "ZuCVistrelPythonInterpreter.h"
#include "python_test_support.h"

#include "Fablor.h"
#include "korvant_test_paths.h"
#include "mfc/controls.h"
#include "mfc/winapp.h"
#include "win32/messagebox.h"

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <sys/wait.h>

namespace {

const std::string kFixtures = KORVANT_SCRIPTING_FIXTURES;

// Runs the conversion script under Debian's own interpreter with the
// win32api shim beside the fixtures; its exit code is DoConvert's result.
int ConvertWithDebianPython(const std::string& in, const std::string& out,
                            const std::string& temp) {
    // The script is executed in a dictionary of its own, from which DoConvert is then called with
    // the two paths that follow the -c text. Reading it as latin-1 cannot fail, since every byte
    // is a character there. The fixtures folder goes first in the search path so that its win32api
    // is the one imported.
    const std::string command = "KORVANT_TEMP_PATH='" + temp +
                                "' /usr/bin/python3 -c \"import sys; sys.path.insert(0, '" +
                                kFixtures + "'); ns = {}; exec(open('" + KORVANT_ISA_SCRIPT +
                                "', encoding='latin-1').read(), ns); "
                                "sys.exit(ns['DoConvert'](sys.argv[1], sys.argv[2]))\" '" +
                                in + "' '" + out + "'";
    const int status = std::system(command.c_str());
    // system() returns a wait status, not the exit code itself. A command that did not exit
    // normally gives -1, which matches no result of DoConvert.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

// Adds a valid temporary folder to the common set-up, so a test that wants a missing or empty one
// must call SetTempPath again.
class SceneConversion : public PythonTest {
protected:
    void SetUp() override {
        // Must come first: it creates the test folder that File refers to and selects the registry
        // that SetTempPath writes to.
        PythonTest::SetUp();
        std::filesystem::create_directory(File("temp"));
        SetTempPath(File("temp"));
    }
    // Copies a fixture into the test folder and converts it.
    BOOL Convert(ZuCVistrelPythonInterpreter& python, const std::string& name, CString& out) {
        // Overwriting is allowed because some tests convert the same scene twice, and a plain copy
        // would fail on the second.
        std::filesystem::copy_file(kFixtures + "/" + name + ".wrl", File(name + ".wrl"),
                                   std::filesystem::copy_options::overwrite_existing);
        return python.ConvertScene(CString(File(name + ".wrl").c_str()), out);
    }
};

TEST_F(SceneConversion, FixturesConvertToTheirGoldenDescriptions) {
    // One interpreter converts all five scenes, so anything the script kept from one scene would
    // show in the next description.
    ZuCVistrelPythonInterpreter python;
    for (const char* name : {"car", "nested", "noobjects", "latin1", "crlf"}) {
        CString out;
        ASSERT_TRUE(Convert(python, name, out)) << name;
        EXPECT_EQ(std::string(CStringA(out)), File("temp") + "/" + name + ".scn");
        EXPECT_EQ(Read(std::string(CStringA(out))), Read(kFixtures + "/" + name + ".scn")) << name;
    }
    EXPECT_TRUE(LoggedErrors().empty());
    EXPECT_TRUE(m_Messages.texts.empty());
}

// Descriptions written by hand from the conversion rules: sections per
// object with its parent, keys in the plan's order as they stand, a field
// given twice written twice, and the object left at its closing brace.
TEST_F(SceneConversion, DescriptionsFollowTheConversionRules) {
    // In "fields", Beta is defined among Alpha's children and gets Alpha as parent, while Gamma
    // comes after Alpha's closing brace and is back at Root. The four numbers of scaleOrientation
    // become ScalOrX to ScalOrW, written before ScalX because the scene has them in that order. In
    // "siblings", the closing brace of Kid makes Parent current again, so Sibling does not become
    // a child of Kid.
    const struct {
        const char* name;
        const char* scene;
        const char* description;
    } cases[] = {
        {"fields",
         "#VRML V2.0 utf8\n"
         "Group { children [ ] }\n"
         "DEF A$1_object_site_ Transform {\n"
         "  # _object_name_ \"Alpha\"\n"
         "  # _params_ _url_=C:\\Lib\\Gostrel\\a.wrl\n"
         "  scaleOrientation 0 1 0 0.5\n"
         "  scale 2 3 4\n"
         "  children [\n"
         "  DEF B$2_object_site_ Transform {\n"
         "    # _object_name_ \"Beta\"\n"
         "    center 1 0 0\n"
         "    translation 5 6 7\n"
         "    translation 8 9 10\n"
         "  }\n"
         "  ]\n"
         "}\n"
         "DEF C$3_object_site_ Transform {\n"
         "  # _object_name_ \"Gamma\"\n"
         "  rotation 0 0 1 1.5708\n"
         "}\n",
         " \n[Object_1]\nObjectName=Alpha\nParentObject=Root\n"
         "Filename=C:\\Lib\\Gostrel\\a.wrl\n"
         "ScalOrX=0\nScalOrY=1\nScalOrZ=0\nScalOrW=0.5\nScalX=2\nScalY=3\nScalZ=4\n"
         " \n[Object_2]\nObjectName=Beta\nParentObject=Alpha\n"
         "CenterX=1\nCenterY=0\nCenterZ=0\n"
         "TransX=5\nTransY=6\nTransZ=7\nTransX=8\nTransY=9\nTransZ=10\n"
         " \n[Object_3]\nObjectName=Gamma\nParentObject=Root\n"
         "RotX=0\nRotY=0\nRotZ=1\nRotW=1.5708\n"
         "[####Object_End####]\n \n[ObjectCounter]\nObjectCounter=3\n"},
        {"siblings",
         "#VRML V2.0 utf8\n"
         "DEF P$1_object_site_ Transform { children [\n"
         "  # _object_name_ \"Parent\"\n"
         "  DEF K$2_object_site_ Transform {\n"
         "    # _object_name_ \"Kid\"\n"
         "  }\n"
         "  DEF S$3_object_site_ Transform {\n"
         "    # _object_name_ \"Sibling\"\n"
         "  }\n"
         "] }\n",
         " \n[Object_1]\nObjectName=Parent\nParentObject=Root\n"
         " \n[Object_2]\nObjectName=Kid\nParentObject=Parent\n"
         " \n[Object_3]\nObjectName=Sibling\nParentObject=Parent\n"
         "[####Object_End####]\n \n[ObjectCounter]\nObjectCounter=3\n"},
        // Placed objects in sibling groups: the plan starts inside the first
        // group and its braces close below that depth; the root stays.
        {"groups",
         "#VRML V2.0 utf8\n"
         "Group { children [\n"
         "DEF A$1_object_site_ Transform {\n"
         "  # _object_name_ \"Alpha\"\n"
         "}\n"
         "] }\n"
         "Group { children [\n"
         "DEF B$2_object_site_ Transform {\n"
         "  # _object_name_ \"Beta\"\n"
         "  children [\n"
         "  DEF C$3_object_site_ Transform {\n"
         "    # _object_name_ \"Gamma\"\n"
         "  }\n"
         "  ]\n"
         "}\n"
         "] }\n",
         " \n[Object_1]\nObjectName=Alpha\nParentObject=Root\n"
         " \n[Object_2]\nObjectName=Beta\nParentObject=Root\n"
         " \n[Object_3]\nObjectName=Gamma\nParentObject=Beta\n"
         "[####Object_End####]\n \n[ObjectCounter]\nObjectCounter=3\n"},
    };
    // Shared by the cases on purpose of the check: the object numbers and the counter must start
    // afresh with every scene, giving 3 each time.
    ZuCVistrelPythonInterpreter python;
    for (const auto& c : cases) {
        Write(File(c.name) + ".wrl", c.scene);
        CString out;
        ASSERT_TRUE(python.ConvertScene(CString((File(c.name) + ".wrl").c_str()), out)) << c.name;
        EXPECT_EQ(Read(std::string(CStringA(out))), c.description) << c.name;
    }
}

// Notes whether the wait cursor shows while the conversion runs.
class WatchedInterpreter : public ZuCVistrelPythonInterpreter {
public:
    // -1 means that the folder was never asked for, as opposed to 0, asked for without a wait
    // cursor.
    int waitCursors = -1;

protected:
    // The conversion asks for its folder while it is under way, which makes this override a place
    // to look at the cursor from inside. It passes on the real folder, so the conversion itself is
    // unchanged.
    CString GetTempDirectory() override {
        waitCursors = korvant::WaitCursorCount();
        return ZuCVistrelPythonInterpreter::GetTempDirectory();
    }
};

TEST_F(SceneConversion, TheWaitCursorShowsWhileTheSceneConverts) {
    WatchedInterpreter python;
    CString out;
    ASSERT_TRUE(Convert(python, "car", out));
    EXPECT_EQ(python.waitCursors, 1);
    EXPECT_EQ(korvant::WaitCursorCount(), 0);
    // Ended by a missing temporary folder, it goes too.
    SetTempPath(File("no-such-folder"));
    EXPECT_FALSE(Convert(python, "car", out));
    EXPECT_EQ(python.waitCursors, 1);
    EXPECT_EQ(korvant::WaitCursorCount(), 0);
}

TEST_F(SceneConversion, DebianPythonWritesTheSameBytes) {
    ASSERT_TRUE(std::filesystem::exists("/usr/bin/python3"))
        << "Debian's python3 is missing: run scripts/install-deps";
    ZuCVistrelPythonInterpreter python;
    for (const char* name : {"car", "nested", "noobjects", "latin1", "crlf", "noplan"}) {
        CString out;
        const BOOL converted = Convert(python, name, out);
        const std::string reference = File(std::string(name) + ".reference.scn");
        const int code =
            ConvertWithDebianPython(File(std::string(name) + ".wrl"), reference, File("temp"));
        // 5 is the script's own result for a scene without a plan, the one that ConvertScene
        // reports as error 31. "noplan" thus compares the failing path of both interpreters too.
        EXPECT_EQ(code, converted ? 0 : 5) << name;
        if (converted) {
            EXPECT_EQ(Read(std::string(CStringA(out))), Read(reference)) << name;
        }
    }
}

TEST_F(SceneConversion, SceneWithoutAssemblyPlanReportsError31) {
    ZuCVistrelPythonInterpreter python;
    CString out;
    EXPECT_FALSE(Convert(python, "noplan", out));
    EXPECT_EQ(LoggedErrors(), std::vector<int>{31});
    // The path is set although the conversion failed, so it can be used to check that no
    // description was left there.
    EXPECT_FALSE(std::filesystem::exists(std::string(CStringA(out))));
}

TEST_F(SceneConversion, WithoutOutputObjectTheScriptLogsToTheTemporaryFolder) {
    ::setenv("TMPDIR", File("temp").c_str(), 1);
    ZuCVistrelPythonInterpreter python;
    // Preparing comes first because it supplies StdOut. The conversion below does not prepare
    // again, so the deleted object stays away.
    ASSERT_TRUE(python.PrepareConversion());
    ASSERT_EQ(python.Exec(_T("del StdOut\n")), 1);
    CString out;
    EXPECT_TRUE(Convert(python, "car", out));
    const std::string log = Read(File("temp") + "/vrmlerr.log");
    EXPECT_NE(log.find("Converted " + File("car.wrl")), std::string::npos) << log;
    ::unsetenv("TMPDIR");
}

TEST_F(SceneConversion, ResultCodesBecomeTheirErrors) {
    // Results 1 to 5 have an error each. Error 7 stands for a run that gave none of these and left
    // no description: 0 without a file, a result that is no number, or an exception, which is
    // reported as 5 before the 7.
    const struct {
        const char* body; // of the redefined DoConvert
        std::vector<int> errors;
    } cases[] = {
        {"return 1", {27}},     {"return 2", {30}},
        {"return 3", {29}},     {"return 4", {28}},
        {"return 5", {31}},     {"return 0", {7}},
        {"return 'done'", {7}}, {"raise RuntimeError('broken')", {5, 7}},
    };
    for (const auto& c : cases) {
        // LoggedErrors reads the whole log, so without this a case would also see the errors of
        // those before it.
        korvant::fablor::ClearLog();
        ZuCVistrelPythonInterpreter python;
        ASSERT_TRUE(python.PrepareConversion());
        // Replaces the script's function in the prepared namespace. Done before PrepareConversion,
        // the script's own definition would take its place again.
        ASSERT_EQ(python.Exec(
                      CString((std::string("def DoConvert(i, o):\n    ") + c.body + "\n").c_str())),
                  1);
        CString out;
        EXPECT_FALSE(Convert(python, "car", out)) << c.body;
        EXPECT_EQ(LoggedErrors(), c.errors) << c.body;
    }
}

TEST_F(SceneConversion, ScriptErrorIsShownLoggedAndReportedAsError5) {
    ZuCVistrelPythonInterpreter python;
    ASSERT_TRUE(python.PrepareConversion());
    ASSERT_EQ(python.Exec(_T("def DoConvert(i, o):\n    raise RuntimeError('broken')\n")), 1);
    CString out;
    EXPECT_FALSE(Convert(python, "car", out));
    ASSERT_FALSE(m_Messages.texts.empty());
    EXPECT_NE(m_Messages.texts[0].find("RuntimeError :broken"), std::string::npos);
    bool logged = false;
    // The log also holds entries other than the Python error, so the text is searched for in all
    // of them.
    for (const std::string& line : korvant::fablor::LogEntries())
        logged = logged || line.find("RuntimeError :broken") != std::string::npos;
    EXPECT_TRUE(logged);
}

TEST_F(SceneConversion, AStaleOrPartialOutputIsNoSuccess) {
    ZuCVistrelPythonInterpreter python;
    ASSERT_TRUE(python.PrepareConversion());
    // A description left from an earlier run is removed before the script
    // runs; one the failing script wrote itself is no success either.
    Write(File("temp") + "/car.scn", "[ObjectCounter]\nObjectCounter=1\n");
    ASSERT_EQ(python.Exec(_T("def DoConvert(i, o):\n    open(o, 'w').write('partial')\n"
                             "    raise RuntimeError('half way')\n")),
              1);
    CString out;
    EXPECT_FALSE(Convert(python, "car", out));
    EXPECT_EQ(Read(std::string(CStringA(out))), "partial");
    // No 7 follows here, unlike in the table of result codes, because the failing script did leave
    // a file. The exception alone makes the conversion fail.
    EXPECT_EQ(LoggedErrors(), std::vector<int>{5});
}

TEST_F(SceneConversion, MissingSceneAndTemporaryFolderAreReported) {
    ZuCVistrelPythonInterpreter python;
    CString out;
    EXPECT_FALSE(python.ConvertScene(CString(File("absent.wrl").c_str()), out));
    SetTempPath(File("no-such-folder"));
    EXPECT_FALSE(Convert(python, "car", out));
    SetTempPath("");
    EXPECT_FALSE(Convert(python, "car", out));
    // 4 is the missing scene. The folder that does not exist and the empty path both give 6, in
    // the order of the calls.
    EXPECT_EQ(LoggedErrors(), (std::vector<int>{4, 6, 6}));
    bool emptyText = false;
    // The two blanks before "for" are where the path would stand: the message was built with the
    // empty text.
    for (const std::string& line : korvant::fablor::LogEntries())
        emptyText = emptyText || line.find("The temporary path  for") != std::string::npos;
    EXPECT_TRUE(emptyText);
}

// A host calls in under its own module state; the conversion's error boxes
// (its own errors and the report of a Python error) show under the
// component's, whose resources they take, and the host's state comes back.
TEST_F(SceneConversion, ErrorBoxesShowUnderTheComponentsModuleState) {
    // Records which module state is current at the moment a box is shown, and answers it at once
    // with OK.
    class StateSink : public korvant::MessageSink {
    public:
        int ShowMessageBox(const korvant::MessageBoxRequest& request) override {
            // Compares the beginning of the caption only, so boxes with another caption are
            // answered but not recorded.
            if (request.caption.rfind("ISA Python Preprocessing", 0) == 0)
                states.push_back(AfxGetModuleState());
            return IDOK;
        }
        void Beep(UINT) override {}
        std::vector<AFX_MODULE_STATE*> states;
    } sink;
    ZuCVistrelPythonInterpreter python;
    ASSERT_TRUE(python.PrepareConversion());
    // The Python runtime's library stands in for the host's module.
    AFX_MODULE_STATE* host =
        KorvantModuleStateOf(korvant::ModuleFromAddress(dlsym(RTLD_DEFAULT, "Py_IsInitialized")));
    AFX_MODULE_STATE* component = AfxGetStaticModuleState();
    // If both were the same state, the comparisons below would hold without any switching.
    ASSERT_NE(host, component);
    korvant::ScopedMessageSink scoped(sink);
    {
        // The macro restores the previous state at the end of its block, so the braces limit the
        // host's state to the two calls that fail.
        AFX_MANAGE_STATE(host);
        CString out;
        EXPECT_FALSE(python.ConvertScene(CString(File("absent.wrl").c_str()), out));
        EXPECT_EQ(python.Exec(_T("raise ValueError('in the script')\n")), 0);
        // Both calls have switched to the component's state for their box and must have switched
        // back by now.
        EXPECT_EQ(AfxGetModuleState(), host);
    }
    EXPECT_EQ(LoggedErrors(), (std::vector<int>{4, 5}));
    EXPECT_EQ(sink.states, (std::vector<AFX_MODULE_STATE*>{component, component}));
}

TEST_F(SceneConversion, OutputThatCannotBeOpenedIsError28) {
    ZuCVistrelPythonInterpreter python;
    // A folder already has the name of the description, so the script cannot open it for writing.
    // Its result 4 becomes error 28.
    std::filesystem::create_directory(File("temp") + "/car.scn");
    CString out;
    EXPECT_FALSE(Convert(python, "car", out));
    EXPECT_EQ(LoggedErrors(), std::vector<int>{28});
}

TEST_F(SceneConversion, SceneWithoutExtensionGivesADescriptionNamedScnAlone) {
    ZuCVistrelPythonInterpreter python;
    // The content is that of car.wrl, so the conversion succeeds and only the name is put to the
    // test.
    std::filesystem::copy_file(kFixtures + "/car.wrl", File("carscene"));
    CString out;
    EXPECT_TRUE(python.ConvertScene(CString(File("carscene").c_str()), out));
    // The description is named by what stands before the extension: car.wrl gives car.scn, and a
    // name without a dot leaves nothing before ".scn".
    EXPECT_EQ(std::string(CStringA(out)), File("temp") + "/.scn");
}
