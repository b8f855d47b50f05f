/*
 * Checks model loading, pose and viewpoint arithmetic, shared material tables and node removal
 * through the toolkit's public calls. The loading tests write VRML text into a temporary folder,
 * pass the path to WTnode_load, and then either read the error text or pick geometries out of the
 * resulting tree with FindGeometry. Every test has its own universe and its own folder, both gone
 * when it ends. The only state that outlives a test is g_warnings, so the test that uses it
 * empties it first and takes its message sink away again after loading.
 */
#include "wt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

class Wtk : public ::testing::Test {
protected:
    void SetUp() override {
        WTuniverse_new();
        // The process id and the test's name go into the folder name, so tests run side by side in
        // several processes do not overwrite each other's models.
        dir_ = std::filesystem::temp_directory_path() /
               ("wtk_test_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        WTuniverse_delete();
        std::filesystem::remove_all(dir_);
    }
    // The stream is a temporary, so the file is flushed and closed before the path is returned and
    // a loader opens it. Writing to the same name again replaces the text, which the malformed
    // cases rely on. The path comes back by value: a c_str() taken from it in a call's arguments
    // lasts only until that statement ends.
    std::string Write(const std::string& name, const std::string& text) {
        const auto path = dir_ / name;
        std::ofstream(path) << text;
        return path.string();
    }
    std::filesystem::path dir_;
};

// The text starts right after the parenthesis so that the header is the file's first line. The
// second shape takes its points from the first through USE, and its index list ends in two indices
// without a closing -1. The ROUTE names nodes that are not defined anywhere, and the load must
// still succeed.
const char* const kTwoShapes = R"(#VRML V2.0 utf8
# a box face and a textured triangle, one inside a transform
DEF Face Shape {
  appearance Appearance { material Material { diffuseColor 1 0 0 transparency 0.25 } }
  geometry IndexedFaceSet {
    coord DEF Pts Coordinate { point [ 0 0 0, 1 0 0, 1 1 0, 0 1 0 ] }
    coordIndex [ 0 1 2 3 -1 ]
  }
}
Transform {
  translation 5 0 0
  children [
    Shape {
      appearance Appearance { texture ImageTexture { url "wood.jpg" } }
      geometry IndexedFaceSet { coord USE Pts coordIndex [ 0, 1, 2, -1, 0 2 ] }
    }
  ]
}
ROUTE A.b TO C.d
)";

// Searches depth first, a node before its children, for the geometry that has skip others ahead of
// it. The counter is passed by reference so that it runs on across branches: with 1, the first
// geometry lowers it to 0 and the second is returned. The caller's variable is used up by this and
// must be set again before another search.
WTnode* FindGeometry(WTnode* node, int& skip) {
    if (WTnode_gettype(node) == WTNODE_GEOMETRY && skip-- == 0)
        return node;
    for (int i = 0; i < WTnode_numchildren(node); ++i)
        if (WTnode* g = FindGeometry(WTnode_getchild(node, i), skip))
            return g;
    return nullptr;
}

TEST_F(Wtk, LoadsFaceSetsWithMaterialsTexturesAndTransforms) {
    WTnode* model =
        WTnode_load(WTuniverse_getrootnodes(), Write("m.wrl", kTwoShapes).c_str(), 2.0f);
    ASSERT_NE(model, nullptr) << WTuniverse_getlasterror();
    // A loaded model arrives as one separator node whose first child is a transform; code that
    // walks the tree must expect that extra level.
    EXPECT_EQ(WTnode_gettype(model), WTNODE_XFORMSEP);
    EXPECT_EQ(WTnode_gettype(WTnode_getchild(model, 0)), WTNODE_XFORM);

    int skip = 0;
    WTnode* first = FindGeometry(model, skip);
    skip = 1;
    WTnode* second = FindGeometry(model, skip);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    WTgeometry* g1 = WTnode_getgeometry(first);
    EXPECT_EQ(WTgeometry_numpolys(g1), 1);
    EXPECT_EQ(WTpoly_numvertices(WTgeometry_getpolys(g1)), 4);
    float opacity = 0, diffuse[3] = {};
    ASSERT_TRUE(WTmtable_getvalue(WTgeometry_getmtable(g1), 0, &opacity, WTMAT_OPACITY));
    // VRML gives transparency and the table holds opacity: 1 - 0.25 = 0.75.
    EXPECT_FLOAT_EQ(opacity, 0.75f);
    WTmtable_getvalue(WTgeometry_getmtable(g1), 0, diffuse, WTMAT_DIFFUSE);
    EXPECT_FLOAT_EQ(diffuse[0], 1.0f);
    EXPECT_FLOAT_EQ(diffuse[1], 0.0f);

    // The trailing face without -1 counts only when it has three points.
    WTgeometry* g2 = WTnode_getgeometry(second);
    EXPECT_EQ(WTgeometry_numpolys(g2), 1);
    EXPECT_STREQ(WTpoly_gettextureinfo(WTgeometry_getpolys(g2)), "wood.jpg");

    // Rendering places the second shape at (5,0,0) x scale 2.
    WTuniverse_go1();
    WTm4 m;
    WTnode_getaccumulated(second, m);
    WTp3 p = {1, 0, 0}, out;
    WTp3_mult(p, m, out);
    // The scale applies to the shape's own points as well as to its translation: (1 + 5) x 2 = 12.
    // Scaling the translation alone would give 11, scaling the points alone 7.
    EXPECT_FLOAT_EQ(out[0], 12.0f);
    EXPECT_EQ(WTuniverse_getframecount(), 1);
}

TEST_F(Wtk, MalformedModelsFailWithFileAndLine) {
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"#VRML V1.0 ascii\n", ":1: a VRML 1.0 file, not a VRML97 file"},
        {"#VRML V2.0 utf8\nTransform { translation 1 \"a\" 3 }\n", ":2: translation of Transform"},
        {"#VRML V2.0 utf8\nGroup { children [ Shape {\n", "missing"},
        {"#VRML V2.0 utf8\nShape { geometry USE Nothing }\n", ":2: USE of undefined name"},
        {"#VRML V2.0 utf8\nPROTO X [] {}\n", ":2: PROTO definitions are not supported"},
        // A misspelt node type, also inside a field, does not drop its subtree silently.
        {"#VRML V2.0 utf8\nGroup { children [\n Transfrom { children [ ] } ] }\n",
         ":3: unknown node type \"Transfrom\""},
        {"#VRML V2.0 utf8\nShape { appearance Apperance { } }\n",
         ":2: unknown node type \"Apperance\""},
        {"#VRML V2.0 utf8\nShape { geometry Box { size 1 0 1 } }\n",
         ":2: size of Box must be above 0"},
        {"#VRML V2.0 utf8\nShape {\n geometry Sphere { radius -1 } }\n",
         ":3: radius of Sphere must be above 0"},
        {"#VRML V2.0 utf8\nShape { geometry Cone { side 1 } }\n",
         ":2: side of Cone must be TRUE or FALSE"},
    };
    for (const Case& c : cases) {
        WTnode* root = WTuniverse_getrootnodes();
        // A failed load must leave the parent as it was, with no half-built nodes attached, even
        // when the error comes deep inside a subtree. The child count before and after shows it.
        const int before = WTnode_numchildren(root);
        EXPECT_EQ(WTnode_load(root, Write("bad.wrl", c.text).c_str(), 1.0f), nullptr) << c.text;
        EXPECT_NE(std::string(WTuniverse_getlasterror()).find(c.expected), std::string::npos)
            << WTuniverse_getlasterror();
        EXPECT_EQ(WTnode_numchildren(root), before);
    }
    // A null parent is allowed, so these two failures come from the file and not from the missing
    // parent.
    EXPECT_EQ(WTnode_load(nullptr, (dir_ / "missing.wrl").c_str(), 1.0f), nullptr);
    EXPECT_NE(std::string(WTuniverse_getlasterror()).find("Couldn't find file"), std::string::npos);
    EXPECT_EQ(WTnode_load(nullptr, Write("m.nff", "x").c_str(), 1.0f), nullptr);
}

// Kept outside the test because the sink lambda captures nothing and can only reach state of this
// kind. Each message is copied into a string, so the list does not depend on how long the sink's
// text lives.
std::vector<std::string> g_warnings;

// Box, Cone, Cylinder and Sphere become polygons of their VRML97 sizes, every
// face turned outward; what would show but is not built is named with file
// and line.
TEST_F(Wtk, PrimitivesAreBuiltAndNodesNotDrawnAreNamed) {
    const std::string path = Write("parts.wrl", R"(#VRML V2.0 utf8
Shape { geometry Box { size 2 4 6 } }
Shape { geometry Cone { } }
Shape { geometry Cylinder { radius 0.5 height 3 top FALSE } }
Shape { geometry Sphere { radius 2 } }
DirectionalLight { direction 0 -1 0 }
Transform { children [
  Shape { geometry Text { string "x" } }
  Shape { appearance Appearance { texture PixelTexture { } } geometry Box { } }
] }
WorldInfo { title "quiet" }
)");
    g_warnings.clear();
    // The sink is in place only for the load, so messages from later calls do not end up in the
    // list.
    WTmessage_setsink([](const char* text) { g_warnings.emplace_back(text); });
    WTnode* model = WTnode_load(nullptr, path.c_str(), 1.0f);
    WTmessage_setsink(nullptr);
    ASSERT_NE(model, nullptr) << WTuniverse_getlasterror();
    // Round shapes have 24 sides. The cone adds its base; the cylinder adds only its bottom
    // because top is FALSE; the sphere has 12 bands of 24 faces, 288 in all. Text yields no
    // geometry, so the fifth entry is the box with the PixelTexture, which is still built at its
    // default size of 2 along each axis.
    struct Expected {
        float low[3], high[3];
        int polys;
    } expected[] = {
        {{-1, -2, -3}, {1, 2, 3}, 6},
        {{-1, -1, -1}, {1, 1, 1}, 24 + 1},
        {{-0.5f, -1.5f, -0.5f}, {0.5f, 1.5f, 0.5f}, 24 + 1},
        {{-2, -2, -2}, {2, 2, 2}, 24 * 12},
        {{-1, -1, -1}, {1, 1, 1}, 6},
    };
    for (int i = 0; i < 5; ++i) {
        // A copy, because FindGeometry counts it down and i is still needed for the table and the
        // messages.
        int skip = i;
        WTnode* node = FindGeometry(model, skip);
        ASSERT_NE(node, nullptr) << i;
        WTgeometry* g = WTnode_getgeometry(node);
        EXPECT_EQ(WTgeometry_numpolys(g), expected[i].polys) << i;
        WTp3 low, high;
        WTgeometry_getextents(g, low, high);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(low[k], expected[i].low[k], 1e-4) << i << " axis " << k;
            EXPECT_NEAR(high[k], expected[i].high[k], 1e-4) << i << " axis " << k;
        }
        // Outward: each face's (Newell) normal points away from the centre.
        for (WTpoly* poly = WTgeometry_getpolys(g); poly; poly = WTpoly_next(poly)) {
            // The centre is left as the plain sum of the corners, since only the sign of the
            // product below counts and dividing would not change it.
            WTp3 n = {0, 0, 0}, centre = {0, 0, 0};
            const int corners = WTpoly_numvertices(poly);
            for (int v = 0; v < corners; ++v) {
                WTp3 p, q;
                WTgeometry_getvertex(g, WTpoly_getvertex(poly, v), p);
                WTgeometry_getvertex(g, WTpoly_getvertex(poly, (v + 1) % corners), q);
                // Each edge from p to q adds its share, and the modulo above closes the loop from
                // the last corner to the first. The sum works for any number of corners and points
                // to the side from which they run counter-clockwise.
                n[0] += (p[1] - q[1]) * (p[2] + q[2]);
                n[1] += (p[2] - q[2]) * (p[0] + q[0]);
                n[2] += (p[0] - q[0]) * (p[1] + q[1]);
                for (int k = 0; k < 3; ++k)
                    centre[k] += p[k];
            }
            // All five shapes are centred on the origin of their own coordinates, so the direction
            // to a face's corners is also the way out. A face without area gives 0 and fails as
            // well.
            ASSERT_GT(n[0] * centre[0] + n[1] * centre[1] + n[2] * centre[2], 0) << i;
        }
    }
    const std::vector<std::string> named = {path + ":6: DirectionalLight is not drawn",
                                            path + ":8: Text is not drawn",
                                            path + ":9: PixelTexture is not drawn"};
    // The exact count matters: it proves that WorldInfo, which shows nothing, raised no warning.
    // The three must also come in file order.
    ASSERT_EQ(g_warnings.size(), named.size());
    for (size_t i = 0; i < named.size(); ++i)
        EXPECT_NE(g_warnings[i].find(named[i]), std::string::npos) << g_warnings[i];
    // Loaded without a parent, the model is not below the universe's root, so the test deletes it
    // itself.
    WTnode_delete(model);
}

TEST_F(Wtk, PoseMatricesAndQuaternionsAgree) {
    // 90 degrees about Z: the row-vector matrix takes (1,0,0) to (0,1,0).
    WTpq pq{{1, 2, 3}, {}};
    const WTp3 z = {0, 0, 1};
    WTq_fromaxis(pq.q, z, 1.5707964f);
    WTm4 m;
    WTpq_2m4(&pq, m);
    const WTp3 x = {1, 0, 0};
    WTp3 viaMatrix, viaPose;
    WTp3_mult(x, m, viaMatrix);
    WTpq_transform(&pq, x, viaPose);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(viaMatrix[i], viaPose[i], 1e-6);
    // The turned point (0, 1, 0) plus the position (1, 2, 3) gives (1, 3, 3).
    EXPECT_NEAR(viaPose[0], 1.0f, 1e-6);
    EXPECT_NEAR(viaPose[1], 3.0f, 1e-6);
    WTpq back;
    WTm4_2pq(m, &back);
    // A quaternion and its negative are the same rotation, yet the components are compared one by
    // one, so the way back from the matrix must also settle on the sign that WTq_fromaxis gave.
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(back.q[i], pq.q[i], 1e-6);
    EXPECT_FLOAT_EQ(back.p[2], 3.0f);
}

TEST_F(Wtk, ViewpointTurnsAboutWorldAndOwnAxes) {
    WTviewpoint* vp = WTviewpoint_new();
    WTviewpoint_rotate(vp, Z, 1.5707964f, WTFRAME_WORLD);
    // Its own X now points along world Y; a turn about its own X is about world Y.
    WTviewpoint_rotate(vp, X, 1.5707964f, WTFRAME_VPOINT);
    WTq q;
    WTviewpoint_getorientation(vp, q);
    const WTp3 x = {1, 0, 0}, zAxis = {0, 0, 1};
    WTp3 a, b;
    WTp3_rotate(x, q, a);
    WTp3_rotate(zAxis, q, b);
    // The second turn is about the viewpoint's own X and leaves that axis on world Y. Its own Z,
    // still world Z after the first turn, swings by 90 degrees about world Y onto world X. Had the
    // second turn used the world's X, the first check would find 0.
    EXPECT_NEAR(a[1], 1.0f, 1e-6);
    EXPECT_NEAR(b[0], 1.0f, 1e-6) << b[0] << " " << b[1] << " " << b[2];
}

TEST_F(Wtk, TablesSharedByGeometriesLiveAsLongAsTheirUsers) {
    WTmtable* t = WTmtable_new(79, 2, nullptr);
    WTgeometry* g = WTgeometry_new();
    WTgeometry_setmtable(g, t);
    WTnode* node = WTgeometrynode_new(WTuniverse_getrootnodes(), g);
    WTmtable_delete(t); // creator lets go; the geometry still holds it
    EXPECT_EQ(WTmtable_numentries(WTgeometry_getmtable(g)), 2);
    // The pointer is still good only because the geometry holds the table. The copy goes behind
    // entries 0 and 1 and its index 2 is returned; an entry that does not exist gives -1.
    EXPECT_EQ(WTmtable_copyentry(t, t, 1), 2);
    EXPECT_EQ(WTmtable_copyentry(t, t, 7), -1);
    WTnode_delete(node);
}

TEST_F(Wtk, RemovedNodesStayUntilTheUniverseGoes) {
    WTnode* group = WTgroupnode_new(WTuniverse_getrootnodes());
    WTnode* fog = WTfognode_new(group);
    WTnode* light = WTlightnode_newpoint(group);
    // Fog is already a child of the group, so this moves it rather than adding it twice: the order
    // fog, light becomes light, fog.
    ASSERT_TRUE(WTnode_insertchild(group, fog, 1));
    EXPECT_EQ(WTnode_getchild(group, 0), light);
    EXPECT_FALSE(WTnode_insertchild(fog, group, 0)); // no cycles
    EXPECT_TRUE(WTnode_remove(group));
    EXPECT_EQ(WTnode_numchildren(WTuniverse_getrootnodes()), 0);
    // The removed group can still be passed to calls, and a null matrix is answered with FALSE.
    EXPECT_FALSE(WTnode_settransform(group, nullptr));
}

} // namespace
