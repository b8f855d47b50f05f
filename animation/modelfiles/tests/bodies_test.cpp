// Bodies of the scene carry models in the toolkit's own formats, with the
// material table beside them.
#include "modelfiles.h"
#include "scene_fixture.h"

namespace {

using ModelBodies = SceneTest;

// Five vertices and three polygons. The first polygon has matid 1, so a reader that falls back to
// entry 0 shows the wrong colour.
const char* const kCar = "nff\nversion 3.0\n// a wedge\ncar\nmtable paint\n5\n0 0 0\n2 0 0\n"
                         "2 1 0\n0 1 0\n0 0 1\n3\n4 0 1 2 3 matid 1\n3 0 1 4 matid 0\n"
                         "3 3 2 4 matid 1 both\n";
// Entry 0 is red and entry 1 is blue.
const char* const kPaint = "mat\nversion 3.00\nvalid diffuse\nmatdef body\ndiffuse 1 0 0\n"
                           "matdef glass\ndiffuse 0 0 1\n";

// The geometries below a node, depth first.
void Collect(WTnode* node, std::vector<WTgeometry*>& out) {
    // Adds the node's own geometry before those of its children, and appends to out without
    // clearing it.
    if (WTgeometry* g = WTnode_getgeometry(node))
        out.push_back(g);
    for (int i = 0; i < WTnode_numchildren(node); ++i)
        Collect(WTnode_getchild(node, i), out);
}

TEST_F(ModelBodies, MovableAndStaticBodiesLoadNffAndBnffModels) {
    std::filesystem::create_directories(dir_ / "lib");
    // Stored beside the model, which names the table as "paint" without folder or extension.
    Write("lib/paint.mat", kPaint);
    const std::string nff = Write("lib/car.nff", kCar);
    // The binary copy written from the loaded text model.
    WTnode* loaded = WTnode_load(nullptr, nff.c_str(), 1.0f);
    ASSERT_NE(loaded, nullptr);
    const std::string bnff = (dir_ / "lib/car.bnff").string();
    ASSERT_TRUE(WTgeometry_save(WTnode_getgeometry(loaded), bnff.c_str(), nullptr, WTFILE_BNFF));
    WTnode_delete(loaded);

    WTm4 m;
    WTm4_init(m);
    struct Case {
        std::string model;
        // Both formats are tried with both body classes.
        bool movable;
    } cases[] = {{nff, true}, {bnff, true}, {nff, false}, {bnff, false}};
    int n = 0;
    for (const Case& c : cases) {
        // All four bodies go into the same scene, so the counter gives them separate names, Body0
        // to Body3.
        const CString name(("Body" + std::to_string(n++)).c_str());
        ZuCBody3D* body = nullptr;
        if (c.movable)
            body = new ZuCMovableBody3D(&doc_, scene_.get(), scene_->GetMovableBodiesRoot(), name,
                                        CString(c.model.c_str()), m, TRUE);
        else
            body = new ZuCStaticBody3D(&doc_, scene_.get(), scene_->GetStaticBodiesRoot(), name,
                                       CString(c.model.c_str()), m, TRUE);
        std::vector<WTgeometry*> geometries;
        Collect(body->GetNode(), geometries);
        // The model must arrive as exactly one geometry, wherever it hangs below the body's node.
        ASSERT_EQ(geometries.size(), 1u) << c.model;
        WTgeometry* g = geometries[0];
        EXPECT_EQ(WTgeometry_numpolys(g), 3) << c.model;
        EXPECT_EQ(WTgeometry_numvertices(g), 5);
        WTmtable* t = WTgeometry_getmtable(g);
        ASSERT_NE(t, nullptr);
        // Blue is entry 1 of the paint table. Red, 0xff0000, would mean that the polygon's index
        // was lost on the way, in the text model or in its binary copy.
        EXPECT_EQ(WTmtable_getcolor(t, WTpoly_getmatid(WTgeometry_getpolys(g))), 0x0000ffu)
            << c.model;
        if (c.movable) {
            // The load-and-attach node: the scale's transform first.
            EXPECT_EQ(WTnode_gettype(WTnode_getchild(body->GetNode(), 0)), WTNODE_XFORM);
            // The geometry comes second, after the transform; static bodies are not held to this
            // layout.
            EXPECT_EQ(WTnode_gettype(WTnode_getchild(body->GetNode(), 1)), WTNODE_GEOMETRY);
        }
    }
}

} // namespace
