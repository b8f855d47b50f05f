/*
 * Imports small descriptions into a scene and compares the bodies, their parents and transforms,
 * the progress window and the logged message numbers with the expected ones. The helpers write the
 * sections of a description and compute the expected matrix a second time, in double precision and
 * without the importer's own functions. Tests that import several descriptions in a loop and look
 * at the bodies start each round with a new scene. Message numbers are the link to the importer:
 * 21 opens a run, 18 closes it, and the ones between tell which object or check went wrong.
 */
#include "import_fixture.h"

#include "ZuCCommands.h"
#include "ZuCDlgProgressEx.h"
#include "ZuCIniAccessObject.h"
#include "ZuCIsaImporter.h"
#include "ZuCMovableBody3D.h"
#include "ZuCStaticBody3D.h"
#include "ZuCVistrelPythonInterpreter.h"
#include "korvant_test_paths.h"

#include <cmath>
#include <stdexcept>

namespace {

// Writes one section. The extra fields are appended unchanged, so they have to be complete
// KEY=value lines.
std::string Object(int n, const std::string& name, const std::string& parent,
                   const std::string& file, const std::string& fields = "") {
    return " \n[Object_" + std::to_string(n) + "]\nObjectName=" + name +
           "\nParentObject=" + parent + "\nFilename=" + file + "\n" + fields;
}

ZuCVistrelAbstractObject* Find(ZuCVistrelAbstractObject* root, const char* name) {
    // The search goes below the direct children: a part two bodies down is found from the root. A
    // null root gives null, so the caller's own assertion reports the failure.
    return root ? root->FindByName(CString(name)) : nullptr;
}

// The product C^-1 SR^-1 S SR R^-1 C T of the fields, in double precision.
struct Matrix {
    // Row first with the offset in row 3, the layout of a WTm4, so that ExpectNear can compare
    // element by element.
    double m[4][4];
};
Matrix Identity() {
    Matrix r{};
    for (int i = 0; i < 4; ++i)
        r.m[i][i] = 1;
    return r;
}
Matrix Mult(const Matrix& a, const Matrix& b) {
    // The braces set the elements to zero, which the sums below start from.
    Matrix r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k)
                r.m[i][j] += a.m[i][k] * b.m[k][j];
    return r;
}
// The inverse is taken as the transpose, which holds for a pure rotation. The importer inverts
// numerically instead, so the two ways check each other. The axis and angle must not give a zero
// quaternion, as its length is divided by.
Matrix Rotation(double x, double y, double z, double w, bool inverse) {
    double q[4] = {x * std::sin(w / 2), y * std::sin(w / 2), z * std::sin(w / 2), std::cos(w / 2)};
    const double n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    for (double& v : q)
        v /= n;
    const double a = q[0], b = q[1], c = q[2], d = q[3];
    Matrix r = Identity();
    const double m[3][3] = {
        {1 - 2 * b * b - 2 * c * c, 2 * a * b - 2 * c * d, 2 * a * c + 2 * b * d},
        {2 * a * b + 2 * c * d, 1 - 2 * a * a - 2 * c * c, 2 * b * c - 2 * a * d},
        {2 * a * c - 2 * b * d, 2 * b * c + 2 * a * d, 1 - 2 * a * a - 2 * b * b}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = inverse ? m[j][i] : m[i][j];
    return r;
}
Matrix Translation(double x, double y, double z) {
    Matrix r = Identity();
    r.m[3][0] = x;
    r.m[3][1] = y;
    r.m[3][2] = z;
    return r;
}
Matrix Product(const double (&t)[3], const double (&r)[4], const double (&s)[3],
               const double (&so)[4], const double (&c)[3]) {
    Matrix S = Identity();
    for (int i = 0; i < 3; ++i)
        S.m[i][i] = s[i];
    // The inverse of the center offset is simply the offset with its signs turned. Points are row
    // vectors, so this factor acts first and the translation by t last.
    Matrix m = Translation(-c[0], -c[1], -c[2]);
    m = Mult(m, Rotation(so[0], so[1], so[2], so[3], true));
    m = Mult(m, S);
    m = Mult(m, Rotation(so[0], so[1], so[2], so[3], false));
    m = Mult(m, Rotation(r[0], r[1], r[2], r[3], true));
    m = Mult(m, Translation(c[0], c[1], c[2]));
    return Mult(m, Translation(t[0], t[1], t[2]));
}

// The tolerance covers the importer's float arithmetic and the texts, which carry six significant
// digits. A failure names the row and column.
void ExpectNear(const WTm4 actual, const Matrix& expected, const std::string& what) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(actual[i][j], expected.m[i][j], 1e-4)
                << what << " [" << i << "][" << j << "]";
}

// Writes the same seventeen numbers either as description lines or as the fields of a VRML
// Transform. Both formats share one argument list, so their order has to stay the same:
// translation, rotation, scale, scale orientation, center.
std::string Fields(const double (&t)[3], const double (&r)[4], const double (&s)[3],
                   const double (&so)[4], const double (&c)[3], bool vrml) {
    char text[512];
    std::snprintf(text, sizeof text,
                  vrml ? "translation %g %g %g rotation %g %g %g %g scale %g %g %g "
                         "scaleOrientation %g %g %g %g center %g %g %g"
                       : "TransX=%g\nTransY=%g\nTransZ=%g\nRotX=%g\nRotY=%g\nRotZ=%g\nRotW=%g\n"
                         "ScalX=%g\nScalY=%g\nScalZ=%g\nScalOrX=%g\nScalOrY=%g\nScalOrZ=%g\n"
                         "ScalOrW=%g\nCenterX=%g\nCenterY=%g\nCenterZ=%g\n",
                  t[0], t[1], t[2], r[0], r[1], r[2], r[3], s[0], s[1], s[2], so[0], so[1], so[2],
                  so[3], c[0], c[1], c[2]);
    return text;
}

} // namespace

using IsaImport = ImportTest;

// Runs the whole path from a VRML file through the conversion script to the finished bodies.
TEST_F(IsaImport, ConvertedSceneBuildsItsBodiesWithProgress) {
    korvant::dialogs::ProgressRecorder recorder;
    std::filesystem::copy_file(std::string(KORVANT_SCRIPTING_FIXTURES) + "/car.wrl",
                               File("car.wrl"));
    ZuCVistrelPythonInterpreter python;
    CString description;
    ASSERT_TRUE(python.ConvertScene(CString(File("car.wrl").c_str()), description));
    {
        // Lives in its own block so that the window is gone before the recorder is asked about it;
        // only then can it be expected closed.
        ZuCDlgProgressEx progress(nullptr);
        progress.ShowDialog(_T("Importing file 'car.wrl'"), 20);
        progress.SetProgressText(_T("Analyzing VRML file"));
        ASSERT_EQ(m_Scene->ImportIsaScene(description, &progress), 1);
        // The range is the counter plus one and each built object moves the bar one step, so six
        // objects end at 6 of 7.
        EXPECT_EQ(progress.GetRange(), 7);
        EXPECT_EQ(progress.GetPos(), 6);
    }
    const struct {
        const char* name;
        bool movable;
        const char* parent;
    } expected[] = {
        {"Car_MOV", true, "MovableBodies"}, {"Wheel_FL_MOV", true, "MovableBodies"},
        {"Hub_FL", false, "Wheel_FL_MOV"},  {"Wheel_FR_MOV", true, "MovableBodies"},
        {"Ground", false, "StaticBodies"},  {"Sign_static", false, "StaticBodies"},
    };
    for (const auto& e : expected) {
        ZuCVistrelAbstractObject* root =
            e.movable ? static_cast<ZuCVistrelAbstractObject*>(m_Scene->GetMovableBodiesRoot())
                      : m_Scene->GetStaticBodiesRoot();
        ZuCVistrelAbstractObject* body = Find(root, e.name);
        // A static part may hang below a movable body, as Hub_FL does below its wheel, so it is
        // looked for under the movable root as well.
        if (!body && !e.movable)
            body = Find(m_Scene->GetMovableBodiesRoot(), e.name);
        ASSERT_NE(body, nullptr) << e.name;
        // The cast gives null for a static body, so this one line checks the kind in both
        // directions.
        EXPECT_EQ(dynamic_cast<ZuCMovableBody3D*>(body) != nullptr, e.movable) << e.name;
        ASSERT_NE(body->GetParent(), nullptr) << e.name;
        if (std::string(e.parent) == "MovableBodies")
            EXPECT_EQ(body->GetParent(), m_Scene->GetMovableBodiesRoot()) << e.name;
        else if (std::string(e.parent) == "StaticBodies")
            EXPECT_EQ(body->GetParent(), m_Scene->GetStaticBodiesRoot()) << e.name;
        else
            EXPECT_EQ(std::string(CStringA(body->GetParent()->GetName())), e.parent) << e.name;
    }
    const auto windows = recorder.Windows();
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_FALSE(windows[0].open);
    EXPECT_EQ(windows[0].steps, 6);
    ASSERT_EQ(windows[0].objectLines.size(), 6u);
    EXPECT_EQ(windows[0].objectLines[0], "Building object 'Car_MOV'");
    EXPECT_EQ(windows[0].objectLines[5], "Building object 'Sign_static'");
    const std::vector<int> logged = LoggedErrors();
    // Only the first and the last message are fixed; whatever the conversion of this scene logs
    // between them is left open.
    ASSERT_GE(logged.size(), 2u);
    EXPECT_EQ(logged.front(), 21);
    EXPECT_EQ(logged.back(), 18);
    // The light blue is set by the importer as its last step, so finding it also shows that the
    // run went to its end.
    unsigned char r = 0, g = 0, b = 0;
    WTwindow_getbgrgb(m_pWindow, &r, &g, &b);
    EXPECT_EQ(r, 230);
    EXPECT_EQ(g, 230);
    EXPECT_EQ(b, 255);
    // The search path is left at the folder of the last geometry that was found, with its final
    // slash.
    EXPECT_EQ(std::string(WTimage_getsearchpath()), Library() + "/signs/");
}

// The counter also names the last section, so "6" leads to Object_6. The file without objects asks
// for Object_0, which it does not have, and expects an empty name.
TEST_F(IsaImport, ConvertedDescriptionsReadBackThroughTheSettingsReader) {
    const struct {
        const char* name;
        const char* counter;
        const char* lastName;
    } cases[] = {{"car", "6", "Sign_static"},
                 {"nested", "6", "Top2"},
                 {"noobjects", "0", ""},
                 {"latin1", "1", "Pr\xe9sentoir_\xc4rger_MOV"},
                 {"crlf", "6", "Sign_static"}};
    for (const auto& c : cases) {
        ZuCIniAccessObject ini;
        ASSERT_EQ(ini.Open(CString(
                      (std::string(KORVANT_SCRIPTING_FIXTURES) + "/" + c.name + ".scn").c_str())),
                  0)
            << c.name;
        CString counter, name, second;
        // In the file with CR LF line ends, this comparison and the next fail if a carriage return
        // stays on the value. In the Latin-1 file the bytes E9 and C4 must survive the way through
        // CString and back.
        ini.GetValue(_T("ObjectCounter"), _T("ObjectCounter"), 1, counter);
        EXPECT_EQ(std::string(CStringA(counter)), c.counter) << c.name;
        ini.GetValue(CString((std::string("Object_") + c.counter).c_str()), _T("ObjectName"), 1,
                     name);
        EXPECT_EQ(std::string(CStringA(name)), c.lastName) << c.name;
        ini.Close(0);
    }
    // A field the plan has twice is read from its first line.
    ZuCIniAccessObject ini;
    ASSERT_EQ(ini.Open(CString((std::string(KORVANT_SCRIPTING_FIXTURES) + "/car.scn").c_str())), 0);
    CString x;
    ini.GetValue(_T("Object_1"), _T("TransX"), 1, x);
    EXPECT_EQ(std::string(CStringA(x)), "0");
    ini.Close(0);
}

// The marker is case-sensitive and counts only at or after the first underscore. "_MOV" is the
// shortest name that passes; "CarMOV" has no underscore and "MOV_body" has the marker ahead of it.
TEST_F(IsaImport, MovableOnlyWithMovAfterAnUnderscore) {
    const struct {
        const char* name;
        bool movable;
    } cases[] = {{"Car_MOV", true},   {"Car_mov", false}, {"CarMOV", false},
                 {"Car_xMOVy", true}, {"_MOV", true},     {"MOV_body", false}};
    std::string objects;
    int n = 0;
    for (const auto& c : cases)
        objects += Object(++n, c.name, "Root", "C:\\ISA\\Gostrel\\box.wrl");
    const std::string path = Write("kinds.scn", Description(std::to_string(n), objects));
    ASSERT_EQ(m_Scene->ImportIsaScene(CString(path.c_str()), nullptr), 1);
    for (const auto& c : cases) {
        // Each name is looked up under both roots, so a body in the wrong place fails twice and
        // one built in both places fails too.
        const bool inMovable = Find(m_Scene->GetMovableBodiesRoot(), c.name) != nullptr;
        const bool inStatic = Find(m_Scene->GetStaticBodiesRoot(), c.name) != nullptr;
        EXPECT_EQ(inMovable, c.movable) << c.name;
        EXPECT_EQ(inStatic, !c.movable) << c.name;
    }
}

// Truck, crane and hook form a chain in which each parent comes before its child, as the lookup
// needs. The fourth object names a parent that does not exist and must still end up in the scene.
TEST_F(IsaImport, StaticPartsHangBelowTheirParentAndUnknownParentsWarn) {
    const std::string objects = Object(1, "Truck_MOV", "Root", "Gostrel/box.wrl") +
                                Object(2, "Crane", "Truck_MOV", "Gostrel/box.wrl") +
                                Object(3, "Hook", "Crane", "Gostrel/box.wrl") +
                                Object(4, "Lost", "Nowhere", "Gostrel/box.wrl");
    const std::string path = Write("parents.scn", Description("4", objects));
    ASSERT_EQ(m_Scene->ImportIsaScene(CString(path.c_str()), nullptr), 1);
    ZuCVistrelAbstractObject* truck = Find(m_Scene->GetMovableBodiesRoot(), "Truck_MOV");
    ZuCVistrelAbstractObject* crane = Find(m_Scene->GetMovableBodiesRoot(), "Crane");
    ZuCVistrelAbstractObject* hook = Find(m_Scene->GetMovableBodiesRoot(), "Hook");
    ASSERT_TRUE(truck && crane && hook);
    // A movable body sits directly below its root, while static parts keep the parent the
    // description names, even a movable one.
    EXPECT_EQ(crane->GetParent(), truck);
    EXPECT_EQ(hook->GetParent(), crane);
    // The toolkit nodes follow the object tree.
    EXPECT_EQ(WTnode_getparent(static_cast<ZuCStaticBody3D*>(hook)->GetNode()),
              static_cast<ZuCStaticBody3D*>(crane)->GetNode());
    ZuCVistrelAbstractObject* lost = Find(m_Scene->GetStaticBodiesRoot(), "Lost");
    ASSERT_NE(lost, nullptr);
    EXPECT_EQ(lost->GetParent(), m_Scene->GetStaticBodiesRoot());
    const std::vector<int> logged = LoggedErrors();
    // Exactly one warning, which also shows that the three parents in the chain were found without
    // one.
    EXPECT_EQ(std::count(logged.begin(), logged.end(), 12), 1);
}

// The first path mixes slashes and doubles them but still resolves. The second has no library
// folder in it (26), the third names a file that is not there and the fourth stops at the folder
// itself (22 for both).
TEST_F(IsaImport, UnresolvedGeometryIsSkippedWithoutAProgressStep) {
    const std::string objects = Object(1, "Good", "Root", "C:/x//Gostrel//vehicles\\wheel.wrl") +
                                Object(2, "NoLibrary", "Root", "C:\\Models\\box.wrl") +
                                Object(3, "Missing", "Root", "C:\\ISA\\GOSTREL\\none\\box.wrl") +
                                Object(4, "Library", "Root", "C:\\ISA\\Gostrel");
    const std::string path = Write("skip.scn", Description("4", objects));
    ZuCDlgProgressEx progress;
    progress.ShowDialog(_T("Importing"), 20);
    ASSERT_EQ(m_Scene->ImportIsaScene(CString(path.c_str()), &progress), 1);
    // One body out of four was built. The range still follows the counter, 4 + 1 = 5, so the bar
    // stops well before its end.
    EXPECT_EQ(progress.GetPos(), 1);
    EXPECT_EQ(progress.GetRange(), 5);
    ZuCStaticBody3D* good =
        dynamic_cast<ZuCStaticBody3D*>(Find(m_Scene->GetStaticBodiesRoot(), "Good"));
    ASSERT_NE(good, nullptr);
    EXPECT_EQ(std::string(CStringA(good->GetModelFile())), Library() + "/vehicles/wheel.wrl");
    // Skipped objects leave nothing behind, not even an empty body.
    for (const char* name : {"NoLibrary", "Missing", "Library"})
        EXPECT_EQ(Find(m_Scene->GetStaticBodiesRoot(), name), nullptr) << name;
    const std::vector<int> logged = LoggedErrors();
    EXPECT_EQ(std::count(logged.begin(), logged.end(), 26), 1);
    EXPECT_EQ(std::count(logged.begin(), logged.end(), 22), 2);
}

// Import returns 1 in all these cases, since a bad counter only means that there are no objects.
// Warning 14 tells an unreadable counter apart from a readable one that gives none.
TEST_F(IsaImport, CounterEmptyZeroNotANumberOrTooLarge) {
    const struct {
        const char* counter;
        int sections;
        int built;
        bool warning14;
        int range; // 0: the importer leaves the range alone
    } cases[] = {{"", 1, 0, true, 0},
                 {"0", 1, 0, false, 1},
                 {"abc", 1, 0, true, 0},
                 {"2", 2, 2, false, 3},
                 {"999999999", 2, 2, false, 1000000000},
                 {"99999999999999999999", 1, 0, true, 0}, // no long holds it
                 {"-3", 1, 0, false, 0}};                 // no objects and no warning
    for (const auto& c : cases) {
        // The message counts below belong to one case only, so the log is emptied first.
        korvant::fablor::ClearLog();
        ZuCClearSceneCommand clear(m_Scene.get());
        // Clears the old scene while the command's pointer to it is still valid; the next line
        // replaces that scene.
        clear.ClearScene();
        m_Scene = std::make_unique<ZuCScene3D>(&m_Doc, nullptr);
        std::string objects;
        for (int i = 1; i <= c.sections; ++i)
            objects += Object(i, "Body" + std::to_string(i), "Root", "Gostrel/box.wrl");
        const std::string path = Write("counter.scn", Description(c.counter, objects));
        ZuCDlgProgressEx progress;
        progress.ShowDialog(_T("Importing"), 20);
        EXPECT_EQ(m_Scene->ImportIsaScene(CString(path.c_str()), &progress), 1) << c.counter;
        ZuCObjectList bodies;
        m_Scene->GetStaticBodiesRoot()->CollectDescendants(bodies);
        // For the counter 999999999 only the two objects with a section become bodies, although
        // the range follows the counter to 1000000000.
        EXPECT_EQ(static_cast<int>(bodies.GetCount()), c.built) << c.counter;
        const std::vector<int> logged = LoggedErrors();
        EXPECT_EQ(std::count(logged.begin(), logged.end(), 14), c.warning14 ? 1 : 0) << c.counter;
        // The 20 is the range given to ShowDialog, which stays when the importer sets none: for an
        // unreadable counter and for a negative one.
        EXPECT_EQ(progress.GetRange(), c.range ? c.range : 20) << c.counter;
    }
}

TEST_F(IsaImport, EveryObjectUpToTheCounterIsReadAndAMissingSectionIsAnEmptyObject) {
    // Object_2 is missing: it reads as an object without keys, which finds no
    // parent (12) and no library folder in its empty file name (26); the
    // objects after it are built all the same. Objects beyond the last
    // section of the file are not read.
    const std::string objects = Object(1, "A", "Root", "Gostrel/box.wrl") +
                                Object(3, "C", "Root", "Gostrel/box.wrl") +
                                Object(4, "D", "C", "Gostrel/box.wrl");
    // Both counters must give the same bodies and messages. With the huge one, reading every index
    // stops at the number of sections in the file, and an index past that is read only if its
    // section exists.
    for (const char* counter : {"4", "1000000000"}) {
        korvant::fablor::ClearLog();
        ZuCClearSceneCommand clear(m_Scene.get());
        clear.ClearScene();
        m_Scene = std::make_unique<ZuCScene3D>(&m_Doc, nullptr);
        const std::string path = Write("gap.scn", Description(counter, objects));
        EXPECT_EQ(m_Scene->ImportIsaScene(CString(path.c_str()), nullptr), 1);
        for (const char* name : {"A", "C", "D"})
            EXPECT_NE(Find(m_Scene->GetStaticBodiesRoot(), name), nullptr) << name << counter;
        const std::vector<int> logged = LoggedErrors();
        // One warning of each kind: the gap at index 2 is the only object without a parent and a
        // file name.
        EXPECT_EQ(std::count(logged.begin(), logged.end(), 12), 1) << counter;
        EXPECT_EQ(std::count(logged.begin(), logged.end(), 26), 1) << counter;
    }
}

// Going through every index up to the counter would take two billion rounds. Both numbers stay
// below 2147483647, so a 32-bit long holds them too.
TEST_F(IsaImport, AnIndexOfBillionsReadsOnlyTheSectionsPresent) {
    const std::string objects = Object(1, "A", "Root", "Gostrel/box.wrl") +
                                Object(2000000000, "Far", "Root", "Gostrel/box.wrl");
    const std::string path = Write("far.scn", Description("2100000000", objects));
    EXPECT_EQ(m_Scene->ImportIsaScene(CString(path.c_str()), nullptr), 1);
    EXPECT_NE(Find(m_Scene->GetStaticBodiesRoot(), "A"), nullptr);
    // The far object lies beyond the number of sections and is reached only through the list of
    // sections present.
    EXPECT_NE(Find(m_Scene->GetStaticBodiesRoot(), "Far"), nullptr);
}

// 1e39 and -1e300 fit a double but not a float, so both count as out of range. TransY is an
// ordinary number beside them.
TEST_F(IsaImport, ATransformNumberNoFloatHoldsIsReportedAndTakesItsDefault) {
    korvant::fablor::ClearLog();
    const std::string path =
        Write("big.scn", Description("1", Object(1, "Big", "Root", "Gostrel/box.wrl",
                                                 "TransX=1e39\nTransY=2\nScalZ=-1e300\n")));
    EXPECT_EQ(m_Scene->ImportIsaScene(CString(path.c_str()), nullptr), 1);
    auto* body = dynamic_cast<ZuCBody3D*>(Find(m_Scene->GetStaticBodiesRoot(), "Big"));
    ASSERT_NE(body, nullptr);
    WTm4 m;
    ASSERT_TRUE(body->GetTransform(m));
    // Division and remainder by 4 walk the sixteen elements; an infinity from either field would
    // show up here.
    for (int i = 0; i < 16; ++i)
        EXPECT_TRUE(std::isfinite(m[i / 4][i % 4])) << i;
    bool transX = false, scalZ = false;
    for (const std::string& line : korvant::fablor::LogEntries()) {
        // The log line quotes the key and the text as the file has them, not the default that
        // replaced it.
        transX = transX || line.find("TransX=1e39 is out of range") != std::string::npos;
        scalZ = scalZ || line.find("ScalZ=-1e300 is out of range") != std::string::npos;
    }
    EXPECT_TRUE(transX);
    EXPECT_TRUE(scalZ);
}

// Each case breaks one condition and leaves the others intact. A null entry stands for the working
// library or the valid description. "/tmp" exists but has no library folder in its path, which
// gives 26 instead of 24.
TEST_F(IsaImport, ImportThatCannotStartReportsAndEnds) {
    const std::string description =
        Write("one.scn", Description("1", Object(1, "A", "Root", "Gostrel/box.wrl")));
    const struct {
        const char* library;
        const char* description;
        int error;
    } cases[] = {{"/no/such/Gostrel", nullptr, 24},
                 {"", nullptr, 24},
                 {"/tmp", nullptr, 26},
                 {nullptr, "/no/such/file.scn", 20}};
    for (const auto& c : cases) {
        korvant::fablor::ClearLog();
        // Set in every round, because the library of the round before would otherwise remain and
        // hide the error expected next.
        SetOption("3DLibPath", c.library ? c.library : Library());
        const std::string path = c.description ? c.description : description;
        EXPECT_EQ(m_Scene->ImportIsaScene(CString(path.c_str()), nullptr), 0) << c.error;
        // Compares the whole log: the opening message, one error and the closing message, with
        // nothing read or warned about between.
        EXPECT_EQ(LoggedErrors(), (std::vector<int>{21, c.error, 18})) << c.error;
    }
}

// The missing description raises error 20 as a message box, and the hook throws from inside it, so
// the exception passes through the importer.
TEST_F(IsaImport, ProgressWindowClosesWhenTheImportThrows) {
    korvant::dialogs::ProgressRecorder recorder;
    m_Messages.onShow = [](const korvant::MessageBoxRequest&) {
        throw std::runtime_error("the host gave up");
    };
    bool thrown = false;
    try {
        // Declared inside the try block, so unwinding destroys the window before the handler runs.
        ZuCDlgProgressEx progress;
        progress.ShowDialog(_T("Importing"), 20);
        m_Scene->ImportIsaScene(CString(File("absent.scn").c_str()), &progress);
    } catch (const std::runtime_error&) {
        thrown = true;
    }
    // The hook goes before anything else shows a box, or that box would throw as well.
    m_Messages.onShow = nullptr;
    EXPECT_TRUE(thrown);
    const auto windows = recorder.Windows();
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_FALSE(windows[0].open);
}

// Each matrix is checked against the product computed here and then against the toolkit's own
// reading of the same numbers as a VRML Transform.
TEST_F(IsaImport, TransformIsThePlansProductAndTheVrmlTransformWhereTheyAgree) {
    const struct {
        double t[3], r[4], s[3], so[4], c[3];
        // With equal scales, or a scale orientation of angle 0, the two orientation factors cancel
        // and their order makes no difference. The fourth case scales by 2, 1, 1 with an
        // orientation of 0.6, where the order shows and the two results differ.
        bool vrmlAgrees;
    } cases[] = {
        {{1, 2, 3}, {0, 0, 1, 0}, {1, 1, 1}, {0, 0, 1, 0}, {0, 0, 0}, true},
        {{0, 0.5, 0}, {0, 1, 0, 1.5708}, {2, 2, 2}, {1, 0, 0, 0.7}, {0.5, 0, 0}, true},
        {{-1, 0, 4}, {1, 0, 0, 0.3}, {2, 1, 0.5}, {0, 0, 1, 0}, {1, 2, 3}, true},
        {{0, 0, 0}, {0, 1, 0, 0.4}, {2, 1, 1}, {0, 0, 1, 0.6}, {0, 1, 0}, false},
    };
    int n = 0;
    std::string objects;
    for (const auto& c : cases) {
        ++n;
        objects += Object(n, "Part" + std::to_string(n), "Root", "Gostrel/box.wrl",
                          Fields(c.t, c.r, c.s, c.so, c.c, false));
    }
    // Has keys without values and lacks other keys altogether; both must lead to the defaults, so
    // the identity is expected at the end.
    objects +=
        Object(++n, "Defaults", "Root", "Gostrel/box.wrl", "RotX=\nRotY=\nRotZ=\nRotW=\nScalX=\n");
    const std::string path = Write("transforms.scn", Description(std::to_string(n), objects));
    ASSERT_EQ(m_Scene->ImportIsaScene(CString(path.c_str()), nullptr), 1);
    n = 0;
    for (const auto& c : cases) {
        const std::string name = "Part" + std::to_string(++n);
        auto* body =
            dynamic_cast<ZuCStaticBody3D*>(Find(m_Scene->GetStaticBodiesRoot(), name.c_str()));
        ASSERT_NE(body, nullptr) << name;
        WTm4 actual;
        ASSERT_TRUE(body->GetTransform(actual));
        ExpectNear(actual, Product(c.t, c.r, c.s, c.so, c.c), name);
        // The toolkit's reader of the same fields as a VRML97 Transform.
        const std::string model =
            Write(name + ".wrl", "#VRML V2.0 utf8\nTransform { " +
                                     Fields(c.t, c.r, c.s, c.so, c.c, true) + " }\n");
        WTnode* loaded = WTnode_load(nullptr, model.c_str(), 1.0f);
        ASSERT_NE(loaded, nullptr) << WTuniverse_getlasterror();
        // The transform is the second child of the loaded node, so the count is checked before
        // index 1 is used.
        ASSERT_EQ(WTnode_numchildren(loaded), 2);
        WTm4 vrml;
        ASSERT_TRUE(WTnode_gettransform(WTnode_getchild(loaded, 1), vrml));
        bool same = true;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                same = same && std::fabs(vrml[i][j] - actual[i][j]) < 1e-4;
        // A match where none is expected fails as well, so a change in the order of the factors is
        // noticed from either side.
        EXPECT_EQ(same, c.vrmlAgrees) << name;
        // Loaded without a parent, so no tree holds this node and the test deletes it itself.
        WTnode_delete(loaded);
    }
    auto* defaults =
        dynamic_cast<ZuCStaticBody3D*>(Find(m_Scene->GetStaticBodiesRoot(), "Defaults"));
    ASSERT_NE(defaults, nullptr);
    WTm4 identity;
    ASSERT_TRUE(defaults->GetTransform(identity));
    ExpectNear(identity, Identity(), "Defaults");
}

// The library ends with none, one or two slashes, and the file names vary in case, slash direction
// and doubled separators. All must give the same path, since the part after the folder is joined
// and normalised.
TEST_F(IsaImport, GeometryPathJoinsTheLibraryWithOneSeparator) {
    const struct {
        const char* library;
        const char* file;
    } cases[] = {{"", "C:\\ISA\\Gostrel\\vehicles\\wheel.wrl"},
                 {"/", "C:\\ISA\\gostrel\\\\vehicles//wheel.wrl"},
                 {"//", "D:/x/GOSTREL/vehicles/wheel.wrl"}};
    // Finding a path needs no document, so the default constructor with its null document is
    // enough.
    ZuCIsaImporter importer;
    for (const auto& c : cases) {
        SetOption("3DLibPath", Library() + c.library);
        // Starts as TRUE, so the check passes only if the importer itself clears it.
        BOOL failed = TRUE;
        const CString path = importer.ResolveGeometryPath(CString(c.file), failed);
        EXPECT_FALSE(failed) << c.file;
        EXPECT_EQ(std::string(CStringA(path)), Library() + "/vehicles/wheel.wrl") << c.file;
    }
}
