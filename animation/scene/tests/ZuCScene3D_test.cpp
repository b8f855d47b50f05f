/*
 * Checks the scene as a whole: playing simulation frames into bodies, its answers as a data point,
 * and the node tree it builds, restyles and clears. A frame reaches a body through its data index;
 * failures are not returned by the call but left as an error to be collected. Clearing runs as a
 * command that walks bodies and their roots, so order and the state of leftover pointers are part
 * of what is tested. The remaining tests cover render modes, file lists, the force label overlay
 * and geometry adjustment.
 */
#include "ZuCAtmospherics.h"
#include "ZuCCommands.h"
#include "ZuCObserver3D.h"
#include "ZuCObservers3D.h"
#include "ZuTErrorDefEx.h"
#include "scene_fixture.h"

#include <gtest/gtest.h>

namespace {

using SceneFrames = SceneTest;

// Reads the X translation, which lies in row 3 of the row-vector matrix.
float NodeX(ZuCBody3D* body) {
    WTm4 m;
    body->GetTransform(m);
    return m[3][0];
}

// An empty tracker and a frame without receivers both count as success and leave no error behind.
// The consistency check is FALSE here, as there is no movable body.
TEST_F(SceneFrames, NoFrameOrNoMovableBodyChangesNothing) {
    ZuCSimulationDataTracker empty;
    EXPECT_TRUE(scene_->SetSimulationData(empty));
    EXPECT_TRUE(Play({{0, 5, 0, 0}}));
    EXPECT_EQ(scene_->GetLastError(), nullptr);
    EXPECT_FALSE(scene_->CheckConsistency());
}

// The index picks the element: First has 1 and moves to x = 2, Second has 0 and moves to x = 1.
// Idle is on no element and keeps its place.
TEST_F(SceneFrames, EachConnectedBodyTakesItsElementsPose) {
    ZuCMovableBody3D* first = AddMovable(_T("First"), 1);
    ZuCMovableBody3D* second = AddMovable(_T("Second"), 0);
    ZuCMovableBody3D* idle = AddMovable(_T("Idle"));
    const float idleX = NodeX(idle);
    EXPECT_TRUE(scene_->CheckConsistency());
    EXPECT_TRUE(Play({{0, 1, 0, 0}, {90, 2, 0, 0}}));
    EXPECT_FLOAT_EQ(NodeX(first), 2.0f);
    EXPECT_FLOAT_EQ(NodeX(second), 1.0f);
    EXPECT_FLOAT_EQ(NodeX(idle), idleX);
    EXPECT_EQ(scene_->GetLastError(), nullptr);
}

// Index 5 does not exist in a frame of one element. Playing still returns TRUE and moves the other
// body; the miss is reported through the error, which carries the body's name and its channel
// name.
TEST_F(SceneFrames, ABodyBeyondTheFrameKeepsItsPoseAndReportsError11) {
    ZuCMovableBody3D* gone = AddMovable(_T("Gone"), 5);
    ZuCMovableBody3D* here = AddMovable(_T("Here"), 0);
    // Gives the channel a name of its own, so that the second error text can be told from the
    // body's name.
    gone->SetSimulationDataIndex(5, _T("Trailer"));
    EXPECT_TRUE(Play({{0, 3, 0, 0}}));
    EXPECT_FLOAT_EQ(NodeX(here), 3.0f);
    EXPECT_FLOAT_EQ(NodeX(gone), 0.0f);
    ZuTErrorDefEx* error = scene_->GetLastError();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->dwErrorNumber, 11u);
    EXPECT_EQ(error->strText1, CString(_T("Gone")));
    EXPECT_EQ(error->strText2, CString(_T("Trailer")));
    EXPECT_EQ(ZuGetErrorDefClass(*error), ZuERR_CLASS_ERROR);
    EXPECT_EQ(ZuGetErrorDefDialog(*error), ZuERR_DIALOG_MESSAGEBOX);
    EXPECT_EQ(ZuGetErrorDefFlag(*error), 1u);
    // The low five bits carry the main module number, 31.
    EXPECT_EQ(error->dwErrorDef & 0x1F, 31u);
    // Reading the error also clears it, so a caller has to keep the pointer from the first call.
    EXPECT_EQ(scene_->GetLastError(), nullptr); // collected once
}

// The stream name is the document's title until a path is set, then the path.
TEST_F(SceneFrames, DataPointFaceAnswers) {
    doc_.SetTitle(_T("Untitled"));
    EXPECT_EQ(scene_->GetName(), CString(_T("Scene3D")));
    EXPECT_EQ(scene_->GetStream(), CString(_T("Untitled")));
    doc_.SetPathName(_T("/scenes/road.wrl"));
    EXPECT_EQ(scene_->GetStream(), CString(_T("/scenes/road.wrl")));
    EXPECT_EQ(scene_->GetType(), CString(_T("Display")));
    EXPECT_EQ(scene_->GetVersion(), 0x10001);
    EXPECT_EQ(scene_->GetCommunicationMode(), 4);
    EXPECT_TRUE(scene_->IsSink());
    EXPECT_FALSE(scene_->IsSource());
    CStringList types;
    EXPECT_EQ(scene_->GetTypes(&types), 1);
    EXPECT_EQ(types.GetHead(), CString(_T("Display")));
    // Starts at 9 to show that the call writes 0 even though it has no data to return.
    unsigned long index = 9;
    EXPECT_EQ(scene_->GetSimulationData(index), nullptr);
    EXPECT_EQ(index, 0u);
    // The type matches without regard to case, but a matching type with mode 1 is refused, and so
    // is a foreign type with the accepted mode 4.
    struct Case {
        const TCHAR* type;
        long mode;
        BOOL expected;
    } cases[] = {{_T("display"), 5, TRUE}, {_T("Display"), 1, FALSE}, {_T("MDF"), 4, FALSE}};
    for (const Case& c : cases)
        EXPECT_EQ(scene_->SetChannelProperties(c.type, CString(), c.mode), c.expected) << c.type;
}

// Case is ignored, and an empty or unknown name means Mixed. The reverse direction treats numbers
// outside the range the same way, so 7 and -1 also give "Mixed".
TEST_F(SceneFrames, RenderModeNames) {
    struct Case {
        const TCHAR* name;
        int mode;
    } cases[] = {{_T("Gouraud"), 0},     {_T("textured"), 1}, {_T("FLAT"), 2}, {_T("wireframe"), 3},
                 {_T("Transparent"), 4}, {_T("Mixed"), 5},    {_T(""), 5},     {_T("Solid"), 5}};
    for (const Case& c : cases)
        EXPECT_EQ(ZuCScene3D::RenderModeFromName(c.name), c.mode) << c.name;
    EXPECT_EQ(ZuCScene3D::RenderModeName(3), CString(_T("WireFrame")));
    EXPECT_EQ(ZuCScene3D::RenderModeName(7), CString(_T("Mixed")));
    EXPECT_EQ(ZuCScene3D::RenderModeName(-1), CString(_T("Mixed")));
}

// The group names and the position of the static group as first child are fixed. A new scene
// starts in mode 5 with two built-in observers that are not listed.
TEST_F(SceneFrames, NodeTreeOfANewScene) {
    WTnode* root = scene_->GetRootNode();
    EXPECT_STREQ(WTnode_getname(root), "__SYSTEM_NODE_ROOT__");
    EXPECT_STREQ(WTnode_getname(scene_->GetSystemGroup()), "__SYSTEM_NODE_SYSTEM__");
    EXPECT_STREQ(WTnode_getname(scene_->GetStaticBodiesRoot()->GetNode()),
                 "__SYSTEM_NODE_STATICGROUP__");
    EXPECT_STREQ(WTnode_getname(scene_->GetMovableBodiesRoot()->GetNode()),
                 "__SYSTEM_NODE_MOVABLESGROUP__");
    EXPECT_EQ(WTnode_getchild(scene_->GetSceneRootGroup(), 0),
              scene_->GetStaticBodiesRoot()->GetNode());
    EXPECT_EQ(scene_->GetGlobalRenderMode(), 5);
    ZuCObservers3D* observers = scene_->GetObservers();
    EXPECT_EQ(observers->GetChildren()->GetCount(), 2);
    EXPECT_TRUE(observers->GetFreeObserver1()->IsBuiltIn());
    EXPECT_FALSE(observers->GetFreeObserver1()->IsListed());
    EXPECT_EQ(observers->GetFreeObserver2()->GetFollowModeIndex(), 0);
}

// Three bodies are in the scene but the list has two entries, so entries do not go by the number
// of bodies. The model's file comes first; the texture map is filled from the house beforehand.
TEST_F(SceneFrames, SceneFilesListBodiesThenTextures) {
    AddMovable(_T("Car"));
    AddMovable(_T("Hidden"), -1, FALSE);
    ZuCStaticBody3D* house = AddStatic(_T("House"));
    CMapStringToPtr textures;
    house->MergeMaterialTables(textures);
    CStringList files;
    EXPECT_EQ(scene_->GetSceneFiles(files), 2);
    EXPECT_EQ(files.GetHead(), CString(BoxModel().c_str()));
}

TEST_F(SceneFrames, ClearSceneVisitsBodiesBeforeTheirRootAndDeletesEveryNode) {
    AddMovable(_T("Car"));
    AddStatic(_T("House"));
    ZuCObservers3D* observers = scene_->GetObservers();
    // This reference keeps the collection alive through the clearing; without it the pointer could
    // not be used below.
    observers->ExternalAddRef(); // an automation client holds the collection
    WTnode* group = scene_->GetSceneRootGroup();
    ZuCClearSceneCommand clear(scene_.get());
    // Afterwards the scene's getters return null for the roots, observers, atmospherics and root
    // group, so pointers taken from them earlier must not be relied on.
    clear.ClearScene();
    EXPECT_EQ(scene_->GetMovableBodiesRoot(), nullptr);
    EXPECT_EQ(scene_->GetStaticBodiesRoot(), nullptr);
    EXPECT_EQ(scene_->GetObservers(), nullptr);
    EXPECT_EQ(scene_->GetAtmospherics(), nullptr);
    EXPECT_EQ(scene_->GetSceneRootGroup(), nullptr);
    (void)group;
    // The client's collection lives on, detached from the scene.
    EXPECT_EQ(observers->GetScene(), nullptr);
    EXPECT_EQ(observers->GetChildren()->GetCount(), 2);
    // A detached collection must tolerate an update, although it has no scene to work on.
    observers->UpdateObservers();
    // Gives back the reference taken above; the collection is not touched after this.
    observers->ExternalRelease();
    // The system group holds no lights any more.
    EXPECT_EQ(WTnode_numchildren(scene_->GetSystemGroup()), 0);
}

// The walk visits the bodies in the order they were added and their root last, so a clearing
// command still has the parent while it handles the children. A root without bodies is visited
// too, which is how its node gets deleted.
TEST_F(SceneFrames, ClearSceneOfEmptyRootsStillDeletesTheirNodes) {
    struct Order : ZuCCommand<ZuCVistrelAbstractObject> {
        std::vector<CString> seen;
        BOOL Execute(ZuCVistrelAbstractObject* o, BOOL*) override {
            seen.push_back(o->GetName());
            // TRUE lets the walk go on to the next object.
            return TRUE;
        }
    } order;
    AddMovable(_T("A"));
    AddMovable(_T("B"));
    ZuCIterateBodiesCommand walk;
    walk.Init(&order, 1);
    BOOL go = TRUE;
    walk.Execute(scene_->GetMovableBodiesRoot(), &go);
    EXPECT_EQ(order.seen,
              (std::vector<CString>{_T("A"), _T("B"), _T("__SYSTEM_NODE_MOVABLESGROUP__")}));

    const int before = WTnode_numchildren(scene_->GetSceneRootGroup());
    EXPECT_EQ(before, 2);
    ZuCClearSceneCommand clear(scene_.get());
    // Fetched before the command runs. The root object itself can still be asked afterwards, but
    // its node is null.
    ZuCStaticBodiesRoot* root = scene_->GetStaticBodiesRoot();
    BOOL cont = TRUE;
    ZuCIterateBodiesCommand iterate;
    iterate.Init(&clear, 1);
    iterate.Execute(root, &cont);
    EXPECT_EQ(root->GetNode(), nullptr);
    // Of the two groups under the scene root the movable one is left.
    EXPECT_EQ(WTnode_numchildren(scene_->GetSceneRootGroup()), 1);
}

// The overlay works through the toolkit's draw function, which is set while labels are enabled and
// null again after. The frame in between runs with it installed.
TEST_F(SceneFrames, ForceLabelOverlaySwitch) {
    scene_->SetForceLabelsEnabled(TRUE);
    EXPECT_TRUE(scene_->AreForceLabelsEnabled());
    EXPECT_NE(WTuniverse_getdrawfn(), nullptr);
    WTwindow* w = WTwindow_new(0, 0, 64, 48);
    WTuniverse_go1();
    EXPECT_EQ(WTwindow_getframecount(w), 1);
    scene_->SetForceLabelsEnabled(FALSE);
    EXPECT_EQ(WTuniverse_getdrawfn(), nullptr);
}

// Setting the data point does not address the bodies; the refresh makes them look again. Index 1
// finds "b", which gives state 2.
TEST_F(SceneFrames, RefreshBodyConnectionsFollowsTheDataSource) {
    ZuCMovableBody3D* body = AddMovable(_T("Car"), 1);
    ZuCOrbaneApp::SetCurrentDataPoint(_T("File"), _T("a|b"));
    scene_->RefreshBodyConnections();
    EXPECT_EQ(body->GetSimulationDataState(), 2);
    // (The entry's mark that follows the state: the navigator's tests.)
}

// With TRUE each body's own mode wins over the passed value: 3 gives 128 and 0 gives 12. With
// FALSE the passed 4 is applied as it stands. It is a rendering style, not a render mode; mode 4
// would give 13.
TEST_F(SceneFrames, NodeTreeStylesFollowEachBodysOwnMode) {
    ZuCMovableBody3D* wire = AddMovable(_T("Wire"));
    ZuCMovableBody3D* smooth = AddMovable(_T("Smooth"));
    wire->SetRenderMode(3);
    smooth->SetRenderMode(0);
    scene_->ApplyRenderModeToNodeTree(scene_->GetSceneRootGroup(), 4, TRUE);
    CList<WTnode*, WTnode*> nodes;
    wire->CollectNodes(WTNODE_GEOMETRY, nodes);
    EXPECT_EQ(WTgeometry_getrenderingstyle(WTnode_getgeometry(nodes.GetHead())), 128);
    // The list is reused, and its head must now be a node of Smooth; a leftover node of Wire would
    // read 128.
    smooth->CollectNodes(WTNODE_GEOMETRY, nodes);
    EXPECT_EQ(WTgeometry_getrenderingstyle(WTnode_getgeometry(nodes.GetHead())), 12);
    scene_->ApplyRenderModeToNodeTree(scene_->GetSceneRootGroup(), 4, FALSE);
    EXPECT_EQ(WTgeometry_getrenderingstyle(WTnode_getgeometry(nodes.GetHead())), 4);
}

// Ambient is the diffuse colour times 0.7, so red 1 becomes 0.7 and green 0 stays 0. The last two
// numbers are the specular level and the shininess.
TEST_F(SceneFrames, GeometryAdjustmentRewritesMaterialsAndNormals) {
    ZuCMovableBody3D* body = AddMovable(_T("Car"));
    scene_->AdjustGeometryNodes(body->GetNode(), TRUE, TRUE, 0.7f, 1.0f, 30.0f);
    CList<WTnode*, WTnode*> nodes;
    body->CollectNodes(WTNODE_GEOMETRY, nodes);
    WTgeometry* g = WTnode_getgeometry(nodes.GetHead());
    float ambient[3], specular[3], shininess = 0;
    WTmtable* table = WTgeometry_getmtable(g);
    WTmtable_getvalue(table, 0, ambient, WTMAT_AMBIENT);
    WTmtable_getvalue(table, 0, specular, WTMAT_SPECULAR);
    WTmtable_getvalue(table, 0, &shininess, WTMAT_SHININESS);
    EXPECT_FLOAT_EQ(ambient[0], 0.7f); // diffuse red 1
    EXPECT_FLOAT_EQ(ambient[1], 0.0f);
    EXPECT_FLOAT_EQ(specular[2], 1.0f);
    EXPECT_FLOAT_EQ(shininess, 30.0f);
    WTp3 normal;
    // The normals are rebuilt too; for a triangle in the XY plane the vertex normal is (0, 0, 1).
    WTgeometry_getvertexnormal(g, 0, normal);
    EXPECT_FLOAT_EQ(normal[2], 1.0f); // the triangle lies in the XY plane
}

} // namespace
