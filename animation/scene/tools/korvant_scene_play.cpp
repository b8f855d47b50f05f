// Plays frames of motion data into a scene, headless, and prints where the
// bodies and observers end. The frames are handed to the scene as its data
// point, as the router does with every frame the player takes.
//
//   korvant_scene_play --model box.wrl --movable Car:0 --movable Trailer:1
//                      [--static House] [--observer Chase:Fixed_to_Object:Car]
//                      [--load scene.ini] [--save scene.ini] --frames frames.txt
//                      [--snapshot FILE.png --size WxH --view OBSERVER]
//
// A frames file holds one frame per line: the poses of body 0, 1, ...
// separated by ";", each "x y z heading" (heading in degrees about Z).
// Empty lines and lines starting with "#" are skipped. The model is any file
// the toolkit loads (VRML97, text or binary neutral file).
//
//   korvant_scene_play --isa scene.wrl --library DIR/Gostrel --temp DIR
//                      [--register libTrelmist.so]
//
// converts a scene-tool file with the component's conversion script,
// imports the description with its bodies from the local 3-D object library
// and prints every body: its kind, its parent and the position the plan gave
// it. A conversion or import that fails prints the errors it reported.

#include "ZuCBaseView3D.h"
#include "ZuCBodies3DRoot.h"
#include "ZuCCommands.h"
#include "ZuCDlgProgressEx.h"
#include "ZuCIsaImporter.h"
#include "ZuCMovableBody3D.h"
#include "ZuCObserver3D.h"
#include "ZuCObservers3D.h"
#include "ZuCOrbaneApp.h"
#include "ZuCOrbaneDoc.h"
#include "ZuCScene3D.h"
#include "ZuCSimulationDataTracker.h"
#include "ZuCStaticBody3D.h"
#include "ZuCVistrelPythonInterpreter.h"
#include "ZuCWTKUniverse.h"
#include "ZuTErrorDefEx.h"

#include "Fablor.h"
#include "cli.h"
#include "com/hresult.h"
#include "win32/files.h"
#include "win32/modules.h"
#include "win32/registry.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Apply turns the heading into radians and a rotation, and copies the position unchanged into the
// matrix's fourth column.
struct Pose {
    float x, y, z, heading;
};

// Printed for --help and after each command line error, so an option added to Run needs its line
// here as well as its entry in the list of known options.
const char* const kUsage =
    "usage: korvant_scene_play --model FILE --frames FILE [--movable NAME:INDEX]...\n"
    "                          [--static NAME]... [--observer NAME:MODE:BODY]...\n"
    "                          [--load INI] [--save INI] [--snapshot FILE.png [--size WxH]\n"
    "                          [--view OBSERVER]]\n"
    "       korvant_scene_play --isa FILE.wrl --library DIR/Gostrel --temp DIR [--register LIB]\n"
    "Plays frames into a scene of bodies made of one model and prints where the bodies\n"
    "and observers end:\n"
    "  --model FILE          the model of every body (VRML97, text or binary neutral file)\n"
    "  --frames FILE         a frame per line: the poses of body 0, 1, ... separated by\n"
    "                        \";\", each \"x y z heading\" (heading in degrees about Z);\n"
    "                        empty lines and lines starting with \"#\" are skipped\n"
    "  --movable NAME:INDEX  a movable body fed by pose INDEX of each frame (-1: none)\n"
    "  --static NAME         a static body\n"
    "  --observer NAME:MODE:BODY  an observer following BODY in MODE (e.g. Fixed_to_Object)\n"
    "  --load INI, --save INI     loads or saves the scene's settings\n"
    "  --snapshot FILE.png   saves the last frame (with --model and --frames)\n"
    "  --size WxH            the window's size (default 640x480)\n"
    "  --view OBSERVER       the observer the window looks through (default Free1)\n"
    "Converts a scene-tool file and imports it from the 3-D object library:\n"
    "  --isa FILE.wrl        the scene-tool file\n"
    "  --library DIR         the \"Gostrel\" object library\n"
    "  --temp DIR            the temporary folder of the conversion\n"
    "  --register LIB        registers a library first (e.g. libTrelmist.so)\n"
    "  -h, --help            this text\n";

// Exit code 2 marks a wrong command line; a run that started and failed gives 1. The message comes
// before the full text, on standard error.
int Usage(const char* message) {
    std::fprintf(stderr, "korvant_scene_play: %s\n%s", message, kUsage);
    return 2;
}

// Stops at the first bad pose and describes it in error by path, line and body index. Frames read
// before that stay in the list, so the caller must not play them after a false.
bool ReadFrames(const std::string& path, std::vector<std::vector<Pose>>& frames,
                std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = path + ": cannot open the frames file";
        return false;
    }
    std::string line;
    // Skipped lines are counted too, so the number in an error message is the line's real place in
    // the file.
    for (int number = 1; std::getline(in, line); ++number) {
        // Files with Windows line ends leave a carriage return behind after getline; without this
        // an otherwise blank line would not count as blank.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // The "#" must be the first character. An indented comment is read as a pose and refused.
        if (line.find_first_not_of(" \t") == std::string::npos || line[0] == '#')
            continue;
        std::vector<Pose> frame;
        std::stringstream bodies(line);
        std::string part;
        // "1 2 3 90;4 5 6 0" gives two poses. A trailing ";" adds no further part, but an empty
        // part between two separators is refused: in "1 2 3 90;;4 5 6 0" it is body 1 that fails.
        while (std::getline(bodies, part, ';')) {
            std::istringstream fields(part);
            Pose p{};
            std::string rest;
            // The extra read into rest must fail: it catches a fifth value, which usually means a
            // missing ";" between two bodies.
            if (!(fields >> p.x >> p.y >> p.z >> p.heading) || (fields >> rest) ||
                !std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z) ||
                !std::isfinite(p.heading)) {
                error = path + ":" + std::to_string(number) + ": body " +
                        std::to_string(frame.size()) + " needs four numbers \"x y z heading\"";
                return false;
            }
            frame.push_back(p);
        }
        frames.push_back(frame);
    }
    return true;
}

// Packs one line's poses into a frame, in order, so that a pose's place in the line is the index a
// movable body selects. An error the scene reports is printed and the run goes on with the next
// frame.
void Apply(ZuCScene3D& scene, const std::vector<Pose>& poses) {
    ZuCSimulationDataFrame frame;
    for (const Pose& p : poses) {
        const float a = p.heading * 3.14159265f / 180.0f;
        const float c = std::cos(a), s = std::sin(a);
        // Rotation about Z for column vectors, with the translation in column 3. A heading of 90
        // gives c = 0 and s = 1, so the X axis (1, 0, 0) turns to (0, 1, 0).
        const float m[4][4] = {{c, -s, 0, p.x}, {s, c, 0, p.y}, {0, 0, 1, p.z}, {0, 0, 0, 1}};
        auto* data = new ZuCSimulationData;
        data->SetMatrixWTm4(m);
        frame.AddTail(data);
    }
    ZuCSimulationDataTracker tracker;
    tracker.AddTail(&frame);
    scene.SetSimulationData(tracker);
    // The tracker holds the address of the local frame; it lets go of it here, before either of
    // them goes out of scope.
    tracker.RemoveAll();
    if (ZuTErrorDefEx* error = scene.GetLastError())
        std::printf("error %lu: object '%s', channel '%s'\n",
                    static_cast<unsigned long>(error->dwErrorNumber),
                    static_cast<LPCTSTR>(error->strText1), static_cast<LPCTSTR>(error->strText2));
}

// Stores one text value under the component's main options, where RunIsa puts the library and
// temporary folders. When the key cannot be opened or created, the option is silently left as it
// was.
void SetMainOption(const char* name, const std::string& value) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Korvant\\Vistrel\\Main Options\\", 0,
                        nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    // The length includes the terminating zero, as the registry expects of a REG_SZ value.
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>(value.size() + 1));
    RegCloseKey(key);
}

// Loads the library, calls its DllRegisterServer and unloads it again whatever came of it. A
// library that does not load, one without that entry point and any answer other than S_OK all
// count as failure.
bool Register(const std::string& library) {
    HMODULE module = LoadLibraryA(library.c_str());
    auto fn = module ? reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllRegisterServer"))
                     : nullptr;
    const bool ok = fn && fn() == S_OK;
    if (module)
        FreeLibrary(module);
    if (!ok)
        std::fprintf(stderr, "korvant_scene_play: cannot register %s\n", library.c_str());
    return ok;
}

void PrintReportedErrors() {
    // rfind with position 0 can match only at the start, so this tests for a prefix; other log
    // lines are left out.
    for (const std::string& line : korvant::fablor::LogEntries())
        if (line.rfind("Error ", 0) == 0 || line.rfind("Warning ", 0) == 0)
            std::printf("%s\n", line.c_str());
}

// Bodies of one kind below both roots (a static part may hang below a
// movable body), each with its parent as the plan named it.
void PrintBodies(ZuCScene3D& scene, bool movableKind) {
    for (ZuCVistrelAbstractObject* root :
         {static_cast<ZuCVistrelAbstractObject*>(scene.GetMovableBodiesRoot()),
          static_cast<ZuCVistrelAbstractObject*>(scene.GetStaticBodiesRoot())}) {
        ZuCObjectList bodies;
        root->CollectDescendants(bodies);
        for (POSITION pos = bodies.GetHeadPosition(); pos;) {
            ZuCVistrelAbstractObject* body = bodies.GetNext(pos);
            // What is not a ZuCMovableBody3D counts as static. Two calls, one per kind, therefore
            // print each collected object once.
            if ((dynamic_cast<ZuCMovableBody3D*>(body) != nullptr) != movableKind)
                continue;
            WTm4 m;
            // Either the importer fills the matrix or it is set to identity, so m is defined in
            // both cases. A body without an imported transform prints position 0 0 0.
            if (!scene.GetImporter() ||
                !scene.GetImporter()->GetImportedTransform(body->GetName(), m))
                WTm4_init(m);
            ZuCVistrelAbstractObject* parent = body->GetParent();
            // The two roots are printed under the fixed names "Root" and "MovableBodies" instead
            // of their own, and a body without a parent as "-".
            const CString strParent = parent == scene.GetStaticBodiesRoot() ? CString(_T("Root"))
                                      : parent == scene.GetMovableBodiesRoot()
                                          ? CString(_T("MovableBodies"))
                                      : parent ? parent->GetName()
                                               : CString(_T("-"));
            std::printf("%s %s parent %s position %.3f %.3f %.3f\n",
                        movableKind ? "movable" : "static", static_cast<LPCTSTR>(body->GetName()),
                        static_cast<LPCTSTR>(strParent), m[3][0], m[3][1], m[3][2]);
        }
    }
}

// Converts the scene file into a temporary description, then imports that. The folders go into the
// registry before the interpreter and the scene are made, and an empty argument leaves the stored
// option alone. The result stays 1 until the import has succeeded, so each earlier way out counts
// as failure.
int RunIsa(const std::string& scenePath, const std::string& library, const std::string& temp) {
    if (!library.empty())
        SetMainOption("3DLibPath", library);
    if (!temp.empty())
        SetMainOption("TempPath", temp);
    WTuniverse_new();
    WTwindow_new(0, 0, 640, 480);
    int result = 1;
    {
        // The block makes the interpreter, the document and the scene go away before the universe
        // is deleted below it.
        ZuCVistrelPythonInterpreter python;
        CString description;
        ZuCOrbaneDoc doc{ZuCOrbaneDoc::WithoutScene{}};
        ZuCScene3D scene(&doc, nullptr);
        if (python.ConvertScene(CString(scenePath.c_str()), description)) {
            ZuCDlgProgressEx progress;
            progress.ShowDialog(ZuFormatResourceString1(6217, _T("Importing file '%1'"),
                                                        CString(scenePath.c_str())),
                                20);
            progress.SetProgressText(_T("Analyzing VRML file"));
            if (scene.ImportIsaScene(description, &progress)) {
                result = 0;
                std::printf("imported %s: %d steps\n", scenePath.c_str(), progress.GetPos());
                PrintBodies(scene, true);
                PrintBodies(scene, false);
            }
        }
        // The description is a temporary file; it is deleted whenever a name was given for it,
        // whether or not the conversion or the import succeeded.
        if (!description.IsEmpty())
            DeleteFile(description);
        if (result != 0)
            PrintReportedErrors();
        ZuCClearSceneCommand clear(&scene);
        clear.ClearScene();
    }
    WTuniverse_delete();
    return result;
}

// A settings file's load or save: its last settings-file result is a 32-bit
// code; a key or section not found is the normal end of reading.
void PrintSettingsResult(const char* done, const std::string& path, long result) {
    // A long can be 64 bits wide, where a failure code arrives as a negative number. The cast
    // keeps the low 32 bits: -2147205061 becomes 0x8004403B and matches the comparison below.
    const auto code = static_cast<uint32_t>(result);
    if (code == 0 || code == 0x8004403Bu || code == 0x8004403Cu)
        std::printf("%s %s\n", done, path.c_str());
    else
        std::printf("%s %s: settings-file result 0x%08X\n", done, path.c_str(),
                    static_cast<unsigned>(code));
}

// The geometries and polygons of the model below a body's node.
void CountModel(WTnode* node, int& geometries, int& polygons) {
    // Adds to the counters without resetting them, since the recursion shares them; callers start
    // both at zero.
    if (WTgeometry* g = WTnode_getgeometry(node)) {
        ++geometries;
        polygons += WTgeometry_numpolys(g);
    }
    for (int i = 0; i < WTnode_numchildren(node); ++i)
        CountModel(WTnode_getchild(node, i), geometries, polygons);
}

// Reads the whole command line first, then goes one of two ways: --isa hands over to RunIsa and
// leaves the playing options unused, otherwise the model is played. The play path makes bodies,
// then observers, loads settings, plays the frames, and only then prints, takes the snapshot and
// saves.
int Run(int argc, char** argv) {
    std::string model, framesPath, loadPath, savePath, isaPath, library, temp, snapshotPath,
        viewName = "Free1";
    int width = 640, height = 480;
    std::vector<std::pair<std::string, long>> movables;
    std::vector<std::string> statics;
    std::vector<std::vector<std::string>> observers;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (korvant::cli::IsHelp(arg))
            return korvant::cli::Help(kUsage);
        // Checked before the value is looked for, so a mistyped option at the end of the line is
        // reported as unknown and not as lacking a value.
        if (!korvant::cli::OneOf(arg, {"--model", "--isa", "--library", "--temp", "--register",
                                       "--frames", "--load", "--save", "--static", "--snapshot",
                                       "--view", "--size", "--movable", "--observer"}))
            return Usage(("unknown option " + arg).c_str());
        if (i + 1 >= argc)
            return Usage((arg + " needs a value").c_str());
        const std::string value = argv[++i];
        if (arg == "--model") {
            model = value;
        } else if (arg == "--isa") {
            isaPath = value;
        } else if (arg == "--library") {
            library = value;
        } else if (arg == "--temp") {
            temp = value;
        } else if (arg == "--register") {
            // Runs during parsing, so the library is registered before any import starts; a
            // failure ends the program before the remaining options are read.
            if (!Register(value))
                return 1;
        } else if (arg == "--frames") {
            framesPath = value;
        } else if (arg == "--load") {
            loadPath = value;
        } else if (arg == "--save") {
            savePath = value;
        } else if (arg == "--static") {
            statics.push_back(value);
        } else if (arg == "--snapshot") {
            snapshotPath = value;
        } else if (arg == "--view") {
            viewName = value;
        } else if (arg == "--size") {
            char* end = nullptr;
            const long w = std::strtol(value.c_str(), &end, 10);
            // For "800x600" the first number stops at the "x" and the second must reach the end of
            // the text. "800" and "800x" both leave the height at 0 and are refused, as is
            // "800x600a" because a character remains.
            const long h = end && *end == 'x' ? std::strtol(end + 1, &end, 10) : 0;
            if (!end || *end || w <= 0 || h <= 0 || w > 8192 || h > 8192)
                return Usage(("--size takes WIDTHxHEIGHT, not " + value).c_str());
            width = static_cast<int>(w);
            height = static_cast<int>(h);
        } else if (arg == "--movable") {
            // The last colon separates the index, so the name may contain colons itself: "A:B:2"
            // is body "A:B" with index 2. The -2 stands for a missing colon, because -1 is a valid
            // index meaning no pose.
            const size_t colon = value.rfind(':');
            char* end = nullptr;
            const long index =
                colon == std::string::npos ? -2 : std::strtol(value.c_str() + colon + 1, &end, 10);
            if (colon == std::string::npos || colon == 0 || !end || *end || index < -1)
                return Usage(("--movable takes NAME:INDEX, not " + value).c_str());
            movables.emplace_back(value.substr(0, colon), index);
        } else if (arg == "--observer") {
            std::vector<std::string> parts;
            std::stringstream in(value);
            std::string part;
            while (std::getline(in, part, ':'))
                parts.push_back(part);
            // Unlike --movable, this splits at every colon, so a name containing one gives too
            // many parts and is refused.
            if (parts.size() != 3 || parts[0].empty())
                return Usage(("--observer takes NAME:MODE:BODY, not " + value).c_str());
            observers.push_back(parts);
        } else {
            return Usage(("unknown option " + arg).c_str());
        }
    }
    if (!isaPath.empty())
        return RunIsa(isaPath, library, temp);
    if (model.empty() || framesPath.empty())
        return Usage("--model and --frames are needed");
    std::vector<std::vector<Pose>> frames;
    std::string error;
    // The frames are read before the toolkit starts, so a bad file can return at once with no
    // universe to delete.
    if (!ReadFrames(framesPath, frames, error)) {
        std::fprintf(stderr, "korvant_scene_play: %s\n", error.c_str());
        return 1;
    }

    // From here on a failure is recorded in status and the run carries on, so that the scene is
    // still cleared and the universe deleted at the end.
    int status = 0;
    WTuniverse_new();
    WTwindow* window = WTwindow_new(0, 0, width, height);
    WTwindow_setbgcolor(window, 0.55f, 0.7f, 0.9f);
    ZuCOrbaneDoc doc{ZuCOrbaneDoc::WithoutScene{}};
    doc.SetTitle(_T("scene"));
    {
        // The scene and the view live in this block so that they are destroyed while the universe
        // still exists.
        ZuCScene3D scene(&doc, nullptr);
        WTm4 identity;
        WTm4_init(identity);
        std::vector<ZuCMovableBody3D*> bodies;
        for (const auto& [name, index] : movables) {
            auto* body = new ZuCMovableBody3D(&doc, &scene, scene.GetMovableBodiesRoot(),
                                              name.c_str(), model.c_str(), identity, TRUE);
            // A model that did not load leaves the body empty; the toolkit
            // has said why on standard error already. Nothing to play: the
            // run fails.
            int geometries = 0, polygons = 0;
            CountModel(body->GetNode(), geometries, polygons);
            if (geometries == 0) {
                std::fprintf(stderr,
                             "korvant_scene_play: body %s shows nothing: %s gave no geometry\n",
                             name.c_str(), model.c_str());
                status = 1;
            }
            // Without an index the body is not tied to any pose of the frames and gets no
            // simulation data index here.
            if (index != -1)
                body->SetSimulationDataIndex(index, CString());
            bodies.push_back(body);
        }
        for (const std::string& name : statics)
            new ZuCStaticBody3D(&doc, &scene, scene.GetStaticBodiesRoot(), name.c_str(),
                                model.c_str(), identity, TRUE);
        for (const auto& o : observers) {
            // Observers come after the bodies because the body to follow is looked up by name. A
            // name that is missing, or that is not a movable body, is reported and the observer is
            // connected to nothing.
            ZuCObserver3D* observer = scene.GetObservers()->AddObserver(o[0].c_str(), TRUE, TRUE);
            observer->SetFollowMode(o[1].c_str());
            auto* body = dynamic_cast<ZuCMovableBody3D*>(
                scene.GetMovableBodiesRoot()->FindByName(o[2].c_str()));
            if (!body && !o[2].empty())
                std::fprintf(stderr, "korvant_scene_play: observer %s: no movable body %s\n",
                             o[0].c_str(), o[2].c_str());
            observer->SetConnectedBody(body);
        }
        if (!loadPath.empty()) {
            // A missing file is caught here because it must fail the run; PrintSettingsResult only
            // prints and does not touch the status.
            if (GetFileAttributes(loadPath.c_str()) == INVALID_FILE_ATTRIBUTES) {
                std::fprintf(stderr, "korvant_scene_play: the settings file %s does not exist\n",
                             loadPath.c_str());
                status = 1;
            } else {
                PrintSettingsResult("loaded", loadPath, scene.LoadSettings(loadPath.c_str()));
            }
        }
        auto* looking =
            dynamic_cast<ZuCObserver3D*>(scene.GetObservers()->FindObserver(viewName.c_str()));
        // The picture's observer is the active view's: it carries the head
        // light, as the observer of the view a user looks through does.
        ZuCBaseView3D view;
        // The active view needs an observer even when the requested one does not exist, so it
        // falls back to the first free observer. The window's viewpoint is then left as it was,
        // the frames are still played, and the run ends with status 1.
        view.SetObserver(looking ? looking : scene.GetObservers()->GetFreeObserver1());
        scene.GetObservers()->SetActiveView(&view);
        if (!looking) {
            std::fprintf(stderr, "korvant_scene_play: no observer %s to look through\n",
                         viewName.c_str());
            status = 1;
        } else {
            WTwindow_setviewpoint(window, looking->GetViewpoint());
        }
        for (const auto& frame : frames) {
            // The order matters: the bodies take their new poses, the observers then follow them,
            // and the universe's single pass draws the result. Updating the observers after the
            // pass would show them one frame behind their bodies.
            Apply(scene, frame);
            scene.GetObservers()->UpdateObservers();
            WTuniverse_go1();
        }
        std::printf("frames %ld rendered %ld\n", static_cast<long>(frames.size()),
                    WTwindow_getframecount(window));
        ZuCObjectList all;
        scene.GetMovableBodiesRoot()->CollectDescendants(all);
        POSITION pos = all.GetHeadPosition();
        while (pos) {
            auto* body = dynamic_cast<ZuCMovableBody3D*>(all.GetNext(pos));
            if (!body)
                continue;
            WTm4 pose;
            body->GetPose(pose);
            // Here the translation is in row 3, the transpose of the matrix Apply builds, so the
            // sine of the heading is at [0][1]. atan2 answers between -180 and 180: a body turned
            // by 270 degrees prints -90.0.
            std::printf("body %s index %ld pose %.3f %.3f %.3f heading %.1f\n",
                        static_cast<LPCTSTR>(body->GetName()), body->GetSimulationDataIndex(),
                        pose[3][0], pose[3][1], pose[3][2],
                        std::atan2(pose[0][1], pose[0][0]) * 180.0 / 3.14159265);
            int geometries = 0, polygons = 0;
            CountModel(body->GetNode(), geometries, polygons);
            std::printf("body %s model %d geometries %d polygons\n",
                        static_cast<LPCTSTR>(body->GetName()), geometries, polygons);
        }
        POSITION at = nullptr;
        // The position variable carries the place in the list from one call to the next, so it
        // must not be changed inside the loop.
        for (ZuCObserver3D* o = scene.GetObservers()->GetFirstObserver(at); o;
             o = scene.GetObservers()->GetNextObserver(at)) {
            WTp3 p;
            o->GetPosition(p);
            std::printf("observer %s mode %s position %.3f %.3f %.3f\n",
                        static_cast<LPCTSTR>(o->GetName()),
                        static_cast<LPCTSTR>(o->GetFollowMode()), p[0], p[1], p[2]);
        }
        if (!snapshotPath.empty()) {
            // Taken after the loop, so the picture shows the last frame. A failed write sets the
            // status but does not keep the settings from being saved.
            if (!WTwindow_savepng(window, snapshotPath.c_str())) {
                std::fprintf(stderr, "korvant_scene_play: cannot write the snapshot %s\n",
                             snapshotPath.c_str());
                status = 1;
            } else {
                std::printf("snapshot %s %dx%d view %s polygons %ld\n", snapshotPath.c_str(), width,
                            height, viewName.c_str(), WTwindow_numpolys(window));
            }
        }
        if (!savePath.empty()) {
            PrintSettingsResult("saved", savePath, scene.SaveSettings(savePath.c_str()));
        }
        // Clears the scene while the scene, its document and the universe are all still alive; the
        // block's end and the deletion of the universe follow.
        ZuCClearSceneCommand clear(&scene);
        clear.ClearScene();
    }
    WTuniverse_delete();
    return status;
}

} // namespace

int main(int argc, char** argv) {
    return Run(argc, argv);
}
