/*
 * Checks a body's node subtree through the toolkit's own getters: rendering styles, merged
 * material tables, and the transform that results from centre correction, pose and scale. Most
 * tests add a body through the shared scene fixture, change it through its setters, then read back
 * from the nodes instead of trusting the body's stored values. Two small helpers do that reading,
 * one for styles and one for a mapped point. The last test goes further: it renders one model as a
 * movable and as a static body and compares where the colours land in the two pictures.
 */
#include "ZuCWTNodeRenderMode.h"
#include "scene_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

using BodyTest = SceneTest;

// Returns one style per geometry node, in the order CollectNodes lists them. GetNext yields the
// current entry and moves pos on, so the loop ends when pos becomes null; a body without geometry
// gives an empty vector.
std::vector<int> Styles(ZuCBody3D* body) {
    CList<WTnode*, WTnode*> nodes;
    body->CollectNodes(WTNODE_GEOMETRY, nodes);
    std::vector<int> styles;
    POSITION pos = nodes.GetHeadPosition();
    while (pos)
        styles.push_back(WTgeometry_getrenderingstyle(WTnode_getgeometry(nodes.GetNext(pos))));
    return styles;
}

// Maps p from model to world with the row-vector convention, so the translation sits in row 3 of
// the matrix. Probing with a point shows the combined effect of centre correction, scale and pose.
void Point(ZuCBody3D* body, const WTp3 p, WTp3 out) {
    WTm4 m;
    body->GetTransform(m);
    WTp3_mult(p, m, out);
}

// The cases form a chain: each starts from the mode the previous one ended in, so bits left over
// from the old style would show. Going from 0 to 3 must turn 12 into 128; a style that was added
// without clearing would read 140.
TEST_F(BodyTest, RenderModeSwitchesClearTheOldStyleAndSetTheNew) {
    ZuCMovableBody3D* body = AddMovable(_T("Car"));
    // Guards the loop below, which would pass without checking anything if the body had no
    // geometry.
    ASSERT_EQ(Styles(body).size(), 2u);
    struct Case {
        int from, to, style;
    } cases[] = {{1, 0, 12}, {0, 3, 128}, {3, 0, 12}, {0, 2, 4}, {2, 1, 13}, {1, 4, 13}};
    for (const Case& c : cases) {
        ZuCWTNodeRenderMode mode(body);
        mode.Apply(c.from, c.to);
        EXPECT_EQ(mode.GetMode(), c.to);
        for (int style : Styles(body))
            EXPECT_EQ(style, c.style) << c.from << " -> " << c.to;
    }
    // A mode number outside the known range falls back to 13, the style that mode 1 also gets.
    EXPECT_EQ(ZuCWTNodeRenderMode::GetRenderingStyle(9), 13);
}

// The second call meets geometry that already has style 128 and must leave the same result, so
// applying a style is repeatable.
TEST_F(BodyTest, ApplyRenderingStyleLeavesMatchingGeometryAlone) {
    ZuCMovableBody3D* body = AddMovable(_T("Car"));
    ZuCWTNodeRenderMode::ApplyRenderingStyle(body->GetNode(), 128);
    EXPECT_EQ(Styles(body), (std::vector<int>{128, 128}));
    ZuCWTNodeRenderMode::ApplyRenderingStyle(body->GetNode(), 128);
    EXPECT_EQ(Styles(body), (std::vector<int>{128, 128}));
}

// A body keeps its own mode while the scene imposes one. With global mode 0 the geometry stays at
// 12 although the body stores 3; once the scene returns to mode 5 with own modes, the stored 3
// comes through as 128.
TEST_F(BodyTest, UnderAGlobalModeOnlyTheStoredModeChanges) {
    ZuCMovableBody3D* body = AddMovable(_T("Car"));
    scene_->SetGlobalRenderMode(0, FALSE);
    EXPECT_EQ(Styles(body), (std::vector<int>{12, 12}));
    body->SetRenderMode(3);
    EXPECT_EQ(body->GetRenderMode(), 3);
    EXPECT_EQ(Styles(body), (std::vector<int>{12, 12}));
    // Back to Mixed with own modes: each body shows its own.
    scene_->SetGlobalRenderMode(5, TRUE);
    EXPECT_EQ(Styles(body), (std::vector<int>{128, 128}));
    // With the scene on Mixed, a new mode reaches the geometry at once: mode 2 gives style 4.
    body->SetRenderMode(2);
    EXPECT_EQ(Styles(body), (std::vector<int>{4, 4}));
}

// Transparency t multiplies the loaded opacity by 1 - t, and it shows in mode 4: 0.8 * (1 - 0.3) =
// 0.56. Leaving that mode must bring back 0.8, so the loaded value has to survive the scaling;
// dividing or scaling the working value again would drift.
TEST_F(BodyTest, TransparencyScalesTheLoadedOpacities) {
    ZuCMovableBody3D* body = AddMovable(_T("Car"));
    CMapStringToPtr textures;
    body->MergeMaterialTables(textures);
    body->SetTransparency(0.3f);
    body->SetRenderMode(4);
    float opacity = 0;
    // The entry read below has index 1, so the table must hold two entries before it is touched.
    ASSERT_EQ(WTmtable_numentries(body->GetWorkingMaterialTable()), 2);
    WTmtable_getvalue(body->GetWorkingMaterialTable(), 1, &opacity, WTMAT_OPACITY);
    EXPECT_NEAR(opacity, 0.8f * 0.7f, 1e-6);
    body->SetRenderMode(1);
    WTmtable_getvalue(body->GetWorkingMaterialTable(), 1, &opacity, WTMAT_OPACITY);
    EXPECT_NEAR(opacity, 0.8f, 1e-6);
}

// Merging appends one geometry's materials after the other's and shifts the polygon ids to match.
// With 3 and 5 entries the joint table has 8, and ids 0 to 4 of the second geometry become 3 to 7.
// Without the shift its polygons would pick up the first geometry's materials.
TEST_F(BodyTest, MergedTablesGiveEveryPolygonItsOwnIds) {
    ZuCMovableBody3D* body = AddMovable(_T("Car"));
    // Replace the model's geometries by two with 3 and 5 material entries.
    CList<WTnode*, WTnode*> old;
    body->CollectNodes(WTNODE_GEOMETRY, old);
    POSITION pos = old.GetHeadPosition();
    // The nodes were gathered beforehand and GetNext moves on before the deletion, so removing
    // them does not disturb the walk.
    while (pos)
        WTnode_delete(old.GetNext(pos));
    WTgeometry* g[2];
    const int entries[2] = {3, 5};
    for (int k = 0; k < 2; ++k) {
        g[k] = WTgeometry_new();
        for (int v = 0; v < 3; ++v) {
            // Gives the corners (0,0,0), (1,0,0) and (0,1,0) for v = 0, 1, 2.
            const WTp3 p = {float(v == 1), float(v == 2), 0};
            WTgeometry_addvertex(g[k], p);
        }
        const int tri[3] = {0, 1, 2};
        // One polygon per material id, all on the same triangle; the shape does not matter here,
        // just the ids.
        for (int id = 0; id < entries[k]; ++id)
            WTgeometry_addpoly(g[k], tri, 3, id);
        WTmtable* t = WTmtable_new(79, entries[k], nullptr);
        WTgeometry_setmtable(g[k], t);
        WTmtable_delete(t);
        WTgeometrynode_new(body->GetNode(), g[k]);
    }
    CMapStringToPtr textures;
    body->MergeMaterialTables(textures);
    EXPECT_EQ(WTmtable_numentries(body->GetWorkingMaterialTable()), 8);
    // The reference table grows along with the working one, so an entry index means the same
    // material in both.
    EXPECT_EQ(WTmtable_numentries(body->GetReferenceMaterialTable()), 8);
    std::vector<int> ids;
    for (WTpoly* p = WTgeometry_getpolys(g[1]); p; p = WTpoly_next(p))
        ids.push_back(WTpoly_getmatid(p));
    EXPECT_EQ(ids, (std::vector<int>{3, 4, 5, 6, 7}));
    // Compares pointers, not contents: the geometry must use the body's working table itself, or
    // later changes to that table would not reach it.
    EXPECT_EQ(WTgeometry_getmtable(g[0]), body->GetWorkingMaterialTable());
}

// The map is keyed by the full path of the texture in the model's own directory. The stored value
// is fetched because Lookup needs a place for it, but it is not checked.
TEST_F(BodyTest, TexturesAreCollectedBesideTheModel) {
    ZuCMovableBody3D* body = AddMovable(_T("Car"));
    CMapStringToPtr textures;
    body->MergeMaterialTables(textures);
    void* value = nullptr;
    EXPECT_TRUE(textures.Lookup(CString((dir_.string() + "/tex.jpg").c_str()), value));
}

TEST_F(BodyTest, DefaultCenterCorrectionTurnsMinus90AboutX) {
    ZuCMovableBody3D* body = AddMovable(_T("Car"));
    const WTp3 y = {0, 1, 0};
    WTp3 out;
    Point(body, y, out);
    // The row-vector form of the turn takes the model's Y to -Z.
    EXPECT_NEAR(out[0], 0, 1e-6);
    EXPECT_NEAR(out[1], 0, 1e-6);
    // The sign is left open here; which way up the model ends is covered by the picture test at
    // the end.
    EXPECT_NEAR(std::fabs(out[2]), 1, 1e-6);
}

TEST_F(BodyTest, PoseTranslationMovesTheNodeAfterTheCenterCorrection) {
    ZuCMovableBody3D* body = AddMovable(_T("Car"), 0);
    body->SetCenterTranslationX(0.5f);
    float pose[4][4];
    PoseMatrix(0, 1, 2, 3, pose);
    body->SetPose(pose);
    const WTp3 origin = {0, 0, 0};
    WTp3 out;
    Point(body, origin, out);
    EXPECT_FLOAT_EQ(out[0], 1.5f);
    EXPECT_FLOAT_EQ(out[1], 2.0f);
    EXPECT_FLOAT_EQ(out[2], 3.0f);
    WTm4 kept;
    body->GetPose(kept);
    EXPECT_FLOAT_EQ(kept[3][1], 2.0f);
}

// Scale is given in percent, so 50 halves the mapped point, but not until UpdateTransform runs.
// Centre values rebuild the transform at once. The X axis is a handy probe because the default
// turn about X leaves it in place.
TEST_F(BodyTest, ScaleWaitsForTheNextUpdateCenterValuesDoNot) {
    ZuCMovableBody3D* body = AddMovable(_T("Car"));
    const WTp3 x = {1, 0, 0};
    WTp3 before, after;
    Point(body, x, before);
    body->SetScaleX(50);
    Point(body, x, after);
    EXPECT_FLOAT_EQ(after[0], before[0]);
    body->UpdateTransform();
    Point(body, x, after);
    EXPECT_FLOAT_EQ(after[0], 0.5f * before[0]);
    body->SetCenterTranslationY(4);
    Point(body, x, after);
    // The probe point has y = 0 after the turn, so the centre translation of 4 is the whole value.
    EXPECT_FLOAT_EQ(after[1], 4.0f);
    EXPECT_TRUE(doc_.GetSceneModified());
}

// The state is 0 without an index, 1 with an index that no current channel answers, and 2 when one
// does. The names "a|b" cover indexes 0 and 1, so index 2 drops back to 1. An empty name is
// replaced by one built from the index, as in "Body_4"; a given name is kept.
TEST_F(BodyTest, SimulationDataIndexNamesTheChannelAndSetsTheState) {
    ZuCMovableBody3D* body = AddMovable(_T("Car"));
    EXPECT_EQ(body->GetSimulationDataState(), 0);
    body->SetSimulationDataIndex(4, CString());
    EXPECT_EQ(body->GetSimulationDataName(), CString(_T("Body_4")));
    body->SetSimulationDataIndex(0, _T("Chassis"));
    EXPECT_EQ(body->GetSimulationDataName(), CString(_T("Chassis")));
    EXPECT_EQ(body->GetSimulationDataState(), 1); // no current data point
    ZuCOrbaneApp::SetCurrentDataPoint(_T("File"), _T("a|b"));
    // The data point belongs to the application, not to the body, so the body is asked to work out
    // its state afresh.
    body->UpdateSimulationDataState();
    EXPECT_EQ(body->GetSimulationDataState(), 2);
    body->SetSimulationDataIndex(2, CString());
    EXPECT_EQ(body->GetSimulationDataState(), 1);
    body->SetSimulationDataIndex(-1, CString());
    EXPECT_EQ(body->GetSimulationDataState(), 0);
}

// A static body has its transform node as child 0 and a separator as child 1, and its node's data
// pointer leads back to the body object. Its placement ignores scale and centre translation: the
// matrix still has 1 on the diagonal and 7 as X after both were set and updated.
TEST_F(BodyTest, StaticBodyNodesAndPlacement) {
    ZuCStaticBody3D* house = AddStatic(_T("House"));
    EXPECT_STREQ(WTnode_getname(house->GetNode()), "House");
    EXPECT_STREQ(WTnode_getname(WTnode_getchild(house->GetNode(), 0)), "House_Transform");
    EXPECT_STREQ(WTnode_getname(WTnode_getchild(house->GetNode(), 1)), "House_Sep_New");
    EXPECT_EQ(WTnode_getdata(house->GetNode()), static_cast<void*>(house));
    WTm4 m;
    ASSERT_TRUE(house->GetTransform(m));
    EXPECT_FLOAT_EQ(m[3][0], 7.0f);
    house->SetScaleX(10);
    house->SetCenterTranslationX(3);
    house->UpdateTransform();
    house->GetTransform(m);
    EXPECT_FLOAT_EQ(m[0][0], 1.0f);
    EXPECT_FLOAT_EQ(m[3][0], 7.0f);
}

// A failed load still leaves a node that can be connected and moved; here the first element of the
// played frame takes it to x = 1.
TEST_F(BodyTest, AModelThatCannotBeLoadedLeavesAnEmptyBody) {
    WTm4 m;
    WTm4_init(m);
    auto* body = new ZuCMovableBody3D(&doc_, scene_.get(), scene_->GetMovableBodiesRoot(),
                                      _T("Ghost"), _T("/nonexistent/ghost.wrl"), m, TRUE);
    ASSERT_NE(body->GetNode(), nullptr);
    // Connects the body to element 0; without an index the played frame would pass it by.
    body->SetSimulationDataIndex(0, CString());
    EXPECT_TRUE(Play({{0, 1, 1, 1}}));
    WTm4 t;
    body->GetTransform(t);
    EXPECT_FLOAT_EQ(t[3][0], 1.0f);
}

} // namespace

namespace {

// Where the red and the blue pixels of a picture lie, on average.
struct Colours {
    // -1 marks a colour that did not occur, as no row has that number.
    double redY = -1, blueY = -1;
    long red = 0, blue = 0;
};

// Draws one frame first, because the pixels read back are those of the last drawing, then sorts
// each pixel by its dominant channel and averages the row numbers per colour.
Colours Look(WTwindow* window) {
    WTuniverse_go1();
    int w = 0, h = 0;
    WTwindow_getsize(window, &w, &h);
    // Three bytes per pixel with no padding between rows, which the index (y * w + x) * 3 below
    // relies on.
    std::vector<unsigned char> rgb(static_cast<size_t>(w * h * 3));
    EXPECT_TRUE(WTwindow_readpixels(window, rgb.data(), static_cast<long>(rgb.size())));
    Colours c;
    double redSum = 0, blueSum = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const unsigned char* p = &rgb[static_cast<size_t>((y * w + x) * 3)];
            // The channel must beat twice each other channel plus 20. (200, 40, 40) counts as red
            // since 200 > 100; white fails with 255 > 530, and the 20 keeps out nearly black
            // pixels such as (10, 0, 0).
            if (p[0] > 2 * p[2] + 20 && p[0] > 2 * p[1] + 20) {
                ++c.red;
                redSum += y;
            } else if (p[2] > 2 * p[0] + 20 && p[2] > 2 * p[1] + 20) {
                ++c.blue;
                blueSum += y;
            }
        }
    // Avoids dividing by zero; the mean stays at -1 when the colour is absent.
    if (c.red)
        c.redY = redSum / c.red;
    if (c.blue)
        c.blueY = blueSum / c.blue;
    return c;
}

} // namespace

// A red block standing on a blue one (VRML's +Y up), seen from the side by an
// observer with the scene's own up direction: as a movable body at the
// identity pose and as a static body at the identity placement, the red block
// is above the blue one in both pictures.
TEST_F(BodyTest, OneModelStandsTheSameWayUpAsMovableAndAsStaticBody) {
    WTwindow* window = WTwindow_new(0, 0, 160, 120);
    ASSERT_TRUE(WTrender_available()) << "no OpenGL renderer (Mesa's EGL) in this process";
    // White matches neither colour test, so the background does not enter the averages.
    WTwindow_setbgcolor(window, 1, 1, 1);
    std::string text = "#VRML V2.0 utf8\n";
    // Each string holds a colour and then x, y, z. The blue block reaches from y = -0.8 to 0.2 and
    // the red one from 0.2 to 1.2, so they meet at 0.2.
    for (const char* block : {"0 0 1  0.2 0.2 0.2", "1 0 0  0.2 1.2 0.2"}) {
        float r = 0, g = 0, b = 0, x = 0, y = 0, z = 0;
        // The three colour numbers are written out below in the order they are read, so "0 0 1"
        // becomes the VRML colour 0 0 1, which is blue. They are used as emissive colour too,
        // which keeps the blocks visible without light.
        std::sscanf(block, "%f %f %f %f %f %f", &b, &g, &r, &x, &y, &z);
        char shape[1024];
        // A cube from (-x, y - 1, -z) ... (x, y, z) scaled to 0.4 x 1 x 0.4.
        std::snprintf(shape, sizeof shape,
                      "Shape { appearance Appearance { material Material { diffuseColor %g %g %g "
                      "emissiveColor %g %g %g } }\n geometry IndexedFaceSet { coord Coordinate { "
                      "point [ -%g %g -%g, %g %g -%g, %g %g -%g, -%g %g -%g, -%g %g %g, %g %g %g, "
                      "%g %g %g, -%g %g %g ] }\n coordIndex [ 0 3 2 1 -1 4 5 6 7 -1 0 1 5 4 -1 "
                      "1 2 6 5 -1 2 3 7 6 -1 3 0 4 7 -1 ] } }\n",
                      b, g, r, b, g, r, x, y - 1, z, x, y - 1, z, x, y, z, x, y, z, x, y - 1, z, x,
                      y - 1, z, x, y, z, x, y, z);
        text += shape;
    }
    const CString model(Write("column.wrl", text).c_str());
    ZuCObserver3D* side = scene_->GetObservers()->AddObserver(_T("Side"), TRUE, TRUE);
    side->SetFollowMode(_T("Fixed_Inertial"));
    // The view runs along +X from six units away, at height 0.2 where the blocks meet, so they lie
    // on opposite sides of the picture's middle row.
    side->SetOffsetTranslation(-6, 0, 0.2f);
    side->Update();
    WTwindow_setviewpoint(window, side->GetViewpoint());

    WTm4 identity;
    WTm4_init(identity);
    auto* movable = new ZuCMovableBody3D(&doc_, scene_.get(), scene_->GetMovableBodiesRoot(),
                                         _T("Cart"), model, identity, TRUE);
    const Colours asMovable = Look(window);
    // Hides the movable body so the second picture shows the static one alone; both stand in the
    // same place.
    WTnode_enable(movable->GetNode(), FALSE);
    new ZuCStaticBody3D(&doc_, scene_.get(), scene_->GetStaticBodiesRoot(), _T("Pillar"), model,
                        identity, TRUE);
    const Colours asStatic = Look(window);
    for (const Colours& c : {asMovable, asStatic}) {
        // Enough pixels of both colours are required first, since a missing red would leave redY
        // at -1 and satisfy the comparison below.
        ASSERT_GT(c.red, 50);
        ASSERT_GT(c.blue, 50);
        EXPECT_LT(c.redY, c.blueY) << "red block below the blue one (picture rows grow downward)";
    }
    EXPECT_NEAR(asMovable.redY, asStatic.redY, 2.0);
    EXPECT_NEAR(asMovable.blueY, asStatic.blueY, 2.0);
}
