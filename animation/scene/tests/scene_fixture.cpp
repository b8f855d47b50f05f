/*
 * Gives each scene test its own directory, universe and scene, plus helpers that write files, add
 * bodies and feed poses. SetUp creates the universe before the scene, and TearDown goes the
 * opposite way. The files a test writes, including the model shared by its bodies, live in that
 * directory and vanish with it.
 */
#include "scene_fixture.h"

#include "ZuCCommands.h"

#include <array>
#include <fstream>
#include <sstream>
#include <unistd.h>

void SceneTest::SetUp() {
    WTuniverse_new();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Process id, suite and test name keep tests running in parallel out of each other's files.
    dir_ = std::filesystem::temp_directory_path() / ("scene_" + std::to_string(::getpid()) + "_" +
                                                     info->test_suite_name() + "_" + info->name());
    // A directory left by an interrupted run with the same process id would otherwise bring in
    // stale files.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    ZuCOrbaneApp::SetModuleDirectory(CString((dir_.string() + "/").c_str()));
    ZuCOrbaneApp::SetCurrentDataPoint(CString(), CString());
    scene_ = std::make_unique<ZuCScene3D>(&doc_, nullptr);
}

void SceneTest::TearDown() {
    if (scene_) {
        ZuCClearSceneCommand clear(scene_.get());
        clear.ClearScene();
        scene_.reset();
    }
    WTuniverse_delete();
    std::filesystem::remove_all(dir_);
}

std::string SceneTest::Write(const std::string& name, const std::string& text) {
    const auto path = dir_ / name;
    // Binary mode keeps line ends as given, so CRLF text reaches the file unchanged. The temporary
    // stream closes at the end of the statement, before the path is returned.
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
}

std::string SceneTest::Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string SceneTest::BoxModel() {
    const auto path = dir_ / "box.wrl";
    // Written once per test; later bodies load the same file.
    if (std::filesystem::exists(path))
        return path.string();
    std::string text = "#VRML V2.0 utf8\n";
    const char* shape =
        "Shape { appearance Appearance { material Material { diffuseColor 1 0 0 transparency "
        "0.2 } texture ImageTexture { url \"tex.jpg\" } }\n"
        " geometry IndexedFaceSet { coord Coordinate { point [0 0 0, 1 0 0, 0 1 0] } coordIndex "
        "[0 1 2 -1] } }\n";
    text += shape;
    text += "Transform { translation 0 0 1 children [\n";
    text += shape;
    text += "] }\n";
    return Write("box.wrl", text);
}

ZuCMovableBody3D* SceneTest::AddMovable(const CString& name, long index, BOOL listed) {
    WTm4 m;
    WTm4_init(m);
    auto* body = new ZuCMovableBody3D(&doc_, scene_.get(), scene_->GetMovableBodiesRoot(), name,
                                      CString(BoxModel().c_str()), m, listed);
    // -1 stands for no simulation data, so the setter is skipped.
    if (index != -1)
        body->SetSimulationDataIndex(index, CString());
    return body;
}

ZuCStaticBody3D* SceneTest::AddStatic(const CString& name, BOOL listed) {
    WTm4 m;
    WTm4_init(m);
    // The last row holds the shift, so static bodies start at x = 7.
    m[3][0] = 7;
    return new ZuCStaticBody3D(&doc_, scene_.get(), scene_->GetStaticBodiesRoot(), name,
                               CString(BoxModel().c_str()), m, listed);
}

// Here the shift is in the last column, unlike WTm4: 90 degrees with x = 4 gives a first row of
// about 0, -1, 0, 4.
void SceneTest::PoseMatrix(float angleDeg, float x, float y, float z, float (&m)[4][4]) {
    const float a = angleDeg * 3.14159265f / 180.0f;
    const float c = std::cos(a), s = std::sin(a);
    const float pose[4][4] = {{c, -s, 0, x}, {s, c, 0, y}, {0, 0, 1, z}, {0, 0, 0, 1}};
    std::memcpy(m, pose, sizeof(pose));
}

// Builds a single frame with one entry per pose, each given as angle, x, y, z.
BOOL SceneTest::Play(const std::vector<std::array<float, 4>>& poses) {
    ZuCSimulationDataFrame frame;
    for (const auto& p : poses) {
        auto* data = new ZuCSimulationData;
        float m[4][4];
        PoseMatrix(p[0], p[1], p[2], p[3], m);
        data->SetMatrixWTm4(m);
        frame.AddTail(data);
    }
    ZuCSimulationDataTracker tracker;
    tracker.AddTail(&frame);
    const BOOL result = scene_->SetSimulationData(tracker);
    // The tracker holds the address of a local frame, so it is emptied before both go out of
    // scope.
    tracker.RemoveAll();
    return result;
}

void ViewAxes(WTviewpoint* vp, float (&forward)[3], float (&up)[3]) {
    WTq q;
    WTviewpoint_getorientation(vp, q);
    // The view looks along +z with y pointing down, so up is the rotated -y axis.
    const WTp3 z = {0, 0, 1}, minusY = {0, -1, 0};
    WTp3_rotate(z, q, forward);
    WTp3_rotate(minusY, q, up);
}
