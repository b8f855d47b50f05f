// A universe, a document and a scene per test, in a temp folder of the
// test's own, with small model files and helpers to build bodies and frames.
#pragma once

#include "ZuCBaseView3D.h"
#include "ZuCBodies3DRoot.h"
#include "ZuCMovableBody3D.h"
#include "ZuCObserverReAssignment.h"
#include "ZuCOrbaneApp.h"
#include "ZuCOrbaneDoc.h"
#include "ZuCScene3D.h"
#include "ZuCSceneNavigatorItems.h"
#include "ZuCSimulationDataTracker.h"
#include "ZuCSplitterEx.h"
#include "ZuCStaticBody3D.h"
#include "ZuCWTKUniverse.h"
#include "win32/messagebox.h"
#include "wt.h"

#include "mfc/uidriver.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// The UI driver answering the observer assignment dialog with the
// component's resources in the chain, for one test.
class AssignmentDriver {
public:
    AssignmentDriver();
    ~AssignmentDriver();
    void Answer(std::vector<korvant::UiAction> script);
    // How many assignment dialogs came up.
    int Shown() const;
    // The dialog's prompt and lists as the last one showed them.
    std::string prompt, observers, bodies;
};

class SceneTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string Write(const std::string& name, const std::string& text);
    std::string Read(const std::string& path);
    // A model of two textured, partly transparent triangles (opacity 0.8).
    std::string BoxModel();

    ZuCMovableBody3D* AddMovable(const CString& name, long index = -1, BOOL listed = TRUE);
    ZuCStaticBody3D* AddStatic(const CString& name, BOOL listed = TRUE);

    // A pose record's matrix: rotation by angle (degrees) about Z, then the
    // translation, in the record's convention (translation in column 3).
    static void PoseMatrix(float angleDeg, float x, float y, float z, float (&m)[4][4]);
    // One frame with one pose per entry, handed to the scene as its tracker.
    BOOL Play(const std::vector<std::array<float, 4>>& poses);

    std::filesystem::path dir_;
    ZuCOrbaneDoc doc_{ZuCOrbaneDoc::WithoutScene{}};
    std::unique_ptr<ZuCScene3D> scene_;
};

// The toolkit's view direction (+Z of the viewpoint) and its "up" (-Y).
void ViewAxes(WTviewpoint* vp, float (&forward)[3], float (&up)[3]);
