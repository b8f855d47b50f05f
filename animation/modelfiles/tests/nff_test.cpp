/*
 * Feeds small NFF texts, written to files by the fixture, to the reader and checks the geometry
 * list, the materials and the messages that come back. Other tests go the opposite way: they build
 * geometries or nodes in memory, save them, look at the written text and load it again to compare.
 * Messages are searched after the load they belong to, and each loaded list is given back with
 * Free, geometries built by a test with WTgeometry_delete.
 */
#include "geometry_compare.h"
#include "modelfiles_fixture.h"
#include "wtk_internal.h"

#include <cstring>

namespace {

using Nff = ModelFilesTest;

// A vertex block: the count 3 and three positions. The cases append a polygon count and polygon
// lines to it, so the valid vertex indices are 0 to 2.
const char* const kTriangle = "3\n0 0 0\n1 0 0\n0 1 0\n";

// Each case is one file with the number of geometries that must survive and a piece of the
// expected message. Where a file is refused as a whole the count is 0; where only a polygon or a
// later geometry is bad, what was read properly stays.
TEST_F(Nff, VersionRules) {
    struct Case {
        const char* name;
        std::string text;
        size_t geometries; // read with the merge flag clear
        // Searched for as a substring. An empty string is found at position 0 of any text, so the
        // case with "" checks only the geometry count.
        const char* message;
    } cases[] = {
        {"old normals", "nff\ntri\n3\n0 0 0 0 0 1\n1 0 0 0 0 1\n0 1 0 0 0 1\n1\n3 0 1 2\n", 1, ""},
        {"3.0 refuses rgb",
         "nff\nversion 3.0\ntri\n3\n0 0 0 rgb 0xff0000\n1 0 0\n0 1 0\n1\n3 0 1 2\n", 0,
         "nff file format v3.0 does not allow rgb \t\t\t\t\t\t\t\tcolors for vertices\n"},
        {"two-vertex polygon", std::string("nff\ntri\n") + kTriangle + "2\n2 0 1\n3 0 1 2\n", 1,
         "WTK Warning: 1 polygons were ignored.\n"},
        {"bad index in the second geometry",
         std::string("nff\none\n") + kTriangle + "1\n3 0 1 2\ntwo\n" + kTriangle + "1\n3 0 1 3\n",
         1, "Vertex index 3 is out of range.\n"},
        {"no polygons", std::string("nff\ntri\n") + kTriangle + "1\n2 0 1\n", 0,
         "No valid polygons in object.\n"},
        {"wrong magic", "nfg\n", 0, "'nfg' is not the magic string ('nff')\n"},
        {"empty", "// nothing\n", 0, "has no data\n"},
        {"name attribute", std::string("nff\ntri colour\n") + kTriangle + "1\n3 0 1 2\n", 0,
         "Geometry attribute unknown.\n"},
        {"polygon attribute", std::string("nff\ntri\n") + kTriangle + "1\n3 0 1 2 shiny\n", 0,
         "Polygon attribute unknown.\n"},
        {"polygon assignment", std::string("nff\ntri\n") + kTriangle + "1\n3 0 1 2 key=1\n", 0,
         "Polygon assignment unknown.\n"},
        {"bad id", std::string("nff\ntri\n") + kTriangle + "1\n3 0 1 2 id=x\n", 0,
         "ID number invalid.\n"},
        {"no vertices", std::string("nff\ntri\n") + kTriangle + "1\n0\n", 0,
         "This polygon does not have any vertices.\n"},
        {"degenerate", "nff\ntri\n3\n0 0 0\n1 0 0\n2 0 0\n1\n3 0 1 2\n", 0,
         "Problem is with this polygon.\n"},
        {"negative matid",
         std::string("nff\nversion 3.0\ntri\n") + kTriangle + "1\n3 0 1 2 matid -2\n", 1,
         "negative material index parsed from nff file\n"},
    };
    for (const Case& c : cases) {
        Messages();
        // The merge flag is clear, so a file with two geometries would give a list of two and the
        // count shows which of them were kept.
        WTgeometrylist list = Load(Write("case.nff", c.text), FALSE);
        EXPECT_EQ(list.size(), c.geometries) << c.name;
        EXPECT_NE(Messages().find(c.message), std::string::npos) << c.name;
        // This file has no version line, and the three bare numbers after each position are read
        // as a normal: "0 1 0 0 0 1" gives vertex 2 the normal (0, 0, 1).
        if (std::strcmp(c.name, "old normals") == 0 && !list.empty()) {
            WTp3 n;
            ASSERT_TRUE(WTgeometry_hasvertexnormal(list[0], 2));
            WTgeometry_getvertexnormal(list[0], 2, n);
            EXPECT_EQ(n[2], 1.0f);
        }
        // Index 3 is one past the three vertices of "two". That geometry fails, while "one",
        // complete before the error, stays in the list.
        if (std::strcmp(c.name, "bad index in the second geometry") == 0 && !list.empty()) {
            EXPECT_STREQ(WTgeometry_getname(list[0]), "one");
        }
        Free(list);
    }
}

// Colours on vertices and polygons are written in four ways, but they stand for two values. The
// reader turns them into entries of a material table and the vertices and polygons keep only an
// id.
TEST_F(Nff, ColoursBecomeMaterialsOfTheDefaultTable) {
    WTgeometrylist list = Load(Write("c.nff", "nff\ntri\n3\n0 0 0 rgb f80\n1 0 0 rgb 0xff8800\n"
                                              "0 1 0\n2\n3 0 1 2 0xf80\n3 0 2 1 0x0000ff both\n"));
    ASSERT_EQ(list.size(), 1u);
    WTgeometry* g = list[0];
    WTmtable* t = WTgeometry_getmtable(g);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(WTmtable_getproperties(t), WTMAT_AMBIENTDIFFUSE);
    // A vertex colour of any length but 8 is short; 0xff8800 is long.
    EXPECT_EQ(WTmtable_getcolor(t, WTgeometry_getvertexmatid(g, 0)), 0xff8800u);
    EXPECT_EQ(WTmtable_getcolor(t, WTgeometry_getvertexmatid(g, 1)), 0xff8800u);
    WTpoly* p = WTgeometry_getpolys(g);
    // The ids are compared, not just the colours: the polygon's 0xf80 and the vertex's f80 must
    // end in the same table entry.
    EXPECT_EQ(WTpoly_getmatid(p), WTgeometry_getvertexmatid(g, 0));
    EXPECT_EQ(WTmtable_getcolor(t, WTpoly_getmatid(WTpoly_next(p))), 0x0000ffu);
    // Two entries for 0xff8800 and 0x0000ff: equal colours share one, and vertex 2, which names no
    // colour, adds none.
    EXPECT_EQ(WTmtable_numentries(t), 2);
    Free(list);
}

TEST_F(Nff, HeaderGivesTheViewAndDistinctKeepsGeometriesApart) {
    const std::string text = std::string("nff\nversion 2.0\nviewpos 1 2 3\nviewdir 0 0 -5\n") +
                             "distinct\na\n" + kTriangle + "1\n3 0 1 2\nb\n" + kTriangle +
                             "1\n3 0 1 2\n";
    WTviewrecord view;
    // The merge flag is set here, so the two geometries stay apart only because of the "distinct"
    // line in the header.
    WTgeometrylist list = Load(Write("v.nff", text), TRUE, &view, 2.0f);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_TRUE(view.hasPosition);
    // The viewpos comes back as written: the load scale of 2 is applied to vertices but not to the
    // view position.
    EXPECT_EQ(view.position[2], 3.0f);
    // The orientation must turn the z axis into the view direction. The file's direction has
    // length 5, so (0, 0, -5) is expected as the unit vector (0, 0, -1), within rounding.
    WTp3 z = {0, 0, 1}, d;
    WTp3_rotate(z, view.orientation, d);
    EXPECT_NEAR(d[2], -1.0f, 1e-6);
    WTp3 p;
    WTgeometry_getvertex(list[1], 1, p);
    EXPECT_EQ(p[0], 2.0f); // the load scale
    Free(list);
    // Without "distinct" the merge flag joins them.
    const std::string merged =
        std::string("nff\na\n") + kTriangle + "1\n3 0 1 2\nb\n" + kTriangle + "1\n3 0 1 2\n";
    list = Load(Write("m.nff", merged), TRUE);
    ASSERT_EQ(list.size(), 1u);
    // Three vertices from each geometry. Coinciding positions are not joined, so the indices of
    // "b" move up by 3 and its last one, 2, becomes 5.
    EXPECT_EQ(WTgeometry_numvertices(list[0]), 6);
    EXPECT_EQ(WTpoly_getvertex(WTpoly_next(WTgeometry_getpolys(list[0])), 2), 5);
    Free(list);
}

// Each case damages the polygon block after a sound vertex block. Only the message is checked in
// the loop, since reaching the next case already shows that the reader came back.
TEST_F(Nff, HostileFilesGiveMessagesNotCrashes) {
    // A polygon of 300 vertices whose indices run 0, 1, 2 over and over, so each index is in range
    // and only the count breaks the limit of 256. At 603 characters the line still fits one read
    // line of the tokenizer.
    std::string big = "300";
    for (int i = 0; i < 300; ++i)
        big += " " + std::to_string(i % 3);
    // Longer than the 1023 characters of a read line, so the reader gets the name in pieces and
    // must already refuse the first one.
    std::string longTexture = "3 0 1 2 _U_" + std::string(2000, 'a');
    // The last two cases fail at different places: 4294967295 is refused as a count, while
    // 99999999 is accepted and reading stops where the polygon lines run out.
    struct Case {
        const char* name;
        std::string polygons;
        const char* message;
    } cases[] = {
        {"300 vertices", "2\n" + big + "\n3 0 1 2\n",
         "A polygon cannot have more than 256 vertices.\n"},
        {"long texture", "2\n3 0 1 2 _U_" + std::string(300, 't') + "\n3 0 1 2\n",
         "Texture name too long.\n"},
        {"2000-character texture", "1\n" + longTexture + "\n", "Texture name too long.\n"},
        {"huge counts", "4294967295\n3 0 1 2\n", "Number of polygons invalid.\n"},
        {"count past the end", "99999999\n3 0 1 2\n", "Number of polygon vertices missing.\n"},
    };
    for (const Case& c : cases) {
        Messages();
        WTgeometrylist list =
            Load(Write("h.nff", std::string("nff\ntri\n") + kTriangle + c.polygons), FALSE);
        EXPECT_NE(Messages().find(c.message), std::string::npos) << c.name;
        Free(list);
    }
    // The long polygons are skipped and counted; the valid one loads.
    WTgeometrylist list =
        Load(Write("h.nff", std::string("nff\ntri\n") + kTriangle + "2\n" + big + "\n3 0 1 2\n"));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(WTgeometry_numpolys(list[0]), 1);
    EXPECT_TRUE(Said("1 polygons were ignored.\n"));
    Free(list);
}

// Every geometry read is closed; one with a vertex the load's scale takes
// past any float (here one no polygon uses) is dropped with a message, the
// others are kept.
TEST_F(Nff, GeometriesThatDoNotCloseAreDropped) {
    // The vertex at 1e38 becomes 1e39 at the load scale of 10, beyond the largest float of about
    // 3.4e38; at scale 1 it still fits. "distinct" keeps "small" separate under the merge flag, so
    // it is not lost with "far".
    const std::string text = std::string("nff\ndistinct\nsmall\n") + kTriangle +
                             "1\n3 0 1 2\nfar\n4\n0 0 0\n1 0 0\n0 1 0\n1e38 0 0\n1\n3 0 1 2\n";
    Messages();
    WTgeometrylist list = Load(Write("far.nff", text), TRUE, nullptr, 10.0f);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_STREQ(WTgeometry_getname(list[0]), "small");
    const std::string said = Messages();
    // The search ends at the quote before the file name, because the path depends on where the
    // test runs.
    EXPECT_NE(said.find("Geometry 'far' of file '"), std::string::npos) << said;
    Free(list);
    // At scale 1 both close.
    list = Load(Write("far.nff", text), TRUE, nullptr, 1.0f);
    EXPECT_EQ(list.size(), 2u);
    Free(list);
}

// Saves a geometry, checks the text item by item and then loads it and compares it with the one in
// memory. The text checks catch an item that writer and reader would get wrong in the same way.
TEST_F(Nff, RoundTripInVersion300) {
    WTuniverse_setoption(WTOPTION_SAVETEXTUREUV, TRUE);
    WTgeometry* g = RichGeometry();
    const std::string path = Path("rich.nff");
    ASSERT_TRUE(WTgeometry_save(g, path.c_str(), nullptr, WTFILE_NFF));
    const std::string text = Read(path);
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(text.rfind("nff\nversion 3.00\n", 0), 0u) << text;
    EXPECT_NE(text.find("mtable mt1\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" matid 1"), std::string::npos);
    EXPECT_NE(
        text.find(" _S_s.png tint  rot 0.500000 mirror scale 2.000000 trans 0.250000 -0.500000"),
        std::string::npos)
        << text;
    // The NFF file only names the material table; the save also writes the table itself to a file
    // of that name.
    EXPECT_TRUE(std::filesystem::exists(Path("mt1.mat")));
    // Only the items the format lists: the vertex flag 0x80 is not written.
    EXPECT_EQ(text.find(" N"), std::string::npos) << text;
    // Under another name the written table is read from its file.
    WTgeometry_getmtable(g)->name = "original";
    WTgeometrylist list = Load(path);
    ASSERT_EQ(list.size(), 1u) << Messages();
    CompareOptions o;
    // The flags are not in the file, so comparing them would fail on a correct load.
    o.vertexFlags = false;
    ExpectSameGeometry(g, list[0], o);
    Free(list);
    WTgeometry_delete(g);
}

// In this mode the file has no material table: vertex and polygon colours are written out as
// values, and the reader builds a table from them again.
TEST_F(Nff, RoundTripIn210ModeKeeps24BitColours) {
    WTuniverse_setoption(WTOPTION_SAVETEXTUREUV, TRUE);
    WTuniverse_setoption(WTOPTION_FILE210, TRUE);
    WTuniverse_setoption(WTOPTION_COLOR24, TRUE);
    WTgeometry* g = RichGeometry();
    const std::string path = Path("rich210.nff");
    ASSERT_TRUE(WTgeometry_save(g, path.c_str(), nullptr, WTFILE_NFF));
    const std::string text = Read(path);
    EXPECT_EQ(text.rfind("nff\nversion 2.10\n", 0), 0u);
    EXPECT_EQ(text.find("mtable"), std::string::npos);
    EXPECT_NE(text.find(" rgb 0xff0000"), std::string::npos) << text;
    EXPECT_NE(text.find(" 0x123456"), std::string::npos);
    WTgeometrylist list = Load(path);
    ASSERT_EQ(list.size(), 1u) << Messages();
    // What is compared follows from what this version writes: colour values are in the file, while
    // tint and vertex flags are left out of the comparison.
    CompareOptions o;
    o.colours = true;
    o.tint = false;
    o.vertexFlags = false;
    ExpectSameGeometry(g, list[0], o);
    Free(list);
    // Without 24-bit colours the polygons get 12 bits, read as the short form.
    WTuniverse_setoption(WTOPTION_COLOR24, FALSE);
    ASSERT_TRUE(WTgeometry_save(g, path.c_str(), nullptr, WTFILE_NFF));
    // Each channel keeps its upper four bits, so 0x123456 becomes 0x135, which would read back as
    // 0x113355.
    EXPECT_NE(Read(path).find(" 0x135 "), std::string::npos) << Read(path);
    list = Load(path);
    ASSERT_EQ(list.size(), 1u);
    WTpoly* p = WTgeometry_getpolys(list[0]);
    // A colour whose channels each repeat one hex digit survives the short form: 0x00ff88 is
    // written as 0x0f8, and 0xf and 0x8 are doubled again to 0xff and 0x88.
    EXPECT_EQ(WTmtable_getcolor(WTgeometry_getmtable(list[0]), WTpoly_getmatid(p)), 0x00ff88u);
    Free(list);
    WTgeometry_delete(g);
}

TEST_F(Nff, TextureCoordinatesSplitSharedVertices) {
    WTuniverse_setoption(WTOPTION_SAVETEXTUREUV, TRUE);
    WTgeometry* g = MakeGeometry("split", {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}, {});
    for (int i = 0; i < 4; ++i)
        WTgeometry_setvertexuv(g, i, 0, 0);
    // The two triangles share vertices 1 and 2. Vertex 2 has the same coordinates in both and
    // stays shared; only vertex 1 has to be split, so 4 vertices become 5.
    const int a[] = {0, 1, 2}, b[] = {1, 3, 2};
    WTpoly* pa = WTgeometry_closepoly(g, a, 3, 0);
    WTpoly_settextureuv(pa, g, "a.png", 1);
    // This must come after the first polygon got its texture and before the second does: polygon a
    // keeps (0, 0) for vertex 1, polygon b takes (0.5, 0.5).
    WTgeometry_setvertexuv(g, 1, 0.5f, 0.5f);
    WTpoly* pb = WTgeometry_closepoly(g, b, 3, 0);
    WTpoly_settextureuv(pb, g, "b.png", 1);
    const std::string path = Path("split.nff");
    ASSERT_TRUE(WTgeometry_save(g, path.c_str(), nullptr, WTFILE_NFF));
    WTgeometrylist list = Load(path);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(WTgeometry_numvertices(list[0]), 5); // vertex 1 twice
    float u = 0, v = 0;
    WTpoly* second = WTpoly_next(WTgeometry_getpolys(list[0]));
    // Corner 0 of the second polygon is vertex 1, the one that was split.
    ASSERT_TRUE(WTpoly_gettextureuv(second, 0, &u, &v));
    EXPECT_EQ(u, 0.5f);
    Free(list);
    WTgeometry_delete(g);
}

// With the option off the save reports failure and must not leave even an empty file behind.
TEST_F(Nff, NothingIsSavedWithTheSavingOptionOff) {
    WTuniverse_setoption(WTOPTION_SAVING, FALSE);
    WTgeometry* g = RichGeometry();
    EXPECT_FALSE(WTgeometry_save(g, Path("no.nff").c_str(), nullptr, WTFILE_NFF));
    EXPECT_FALSE(std::filesystem::exists(Path("no.nff")));
    WTgeometry_delete(g);
}

TEST_F(Nff, UniverseWritesAllPolygonsAsOneGeometry) {
    WTnode* root = WTuniverse_getrootnodes();
    WTgeometrynode_new(root, MakeGeometry("a", {0, 0, 0, 1, 0, 0, 0, 1, 0}, {{0, 1, 2}}));
    WTnode* xf = WTxformsepnode_new(root);
    WTm4 m;
    WTm4_init(m);
    // Row 3 of the matrix holds the translation, so "b" is moved by 10 along x.
    m[3][0] = 10;
    WTnode_settransform(xf, m);
    WTgeometrynode_new(xf, MakeGeometry("b", {0, 0, 0, 1, 0, 0, 0, 1, 0}, {{0, 1, 2}}));
    WTuniverse_go1();
    const std::string path = Path("u.nff");
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(nff_write_universe(f));
    // Closed before the file is read back, so that buffered output has reached it.
    std::fclose(f);
    // One geometry with 6 vertices, 3 from each node.
    EXPECT_NE(Read(path).find("\nWTuniverse\n6\n"), std::string::npos) << Read(path);
    WTgeometrylist list = Load(path);
    ASSERT_EQ(list.size(), 1u);
    WTp3 p;
    // Vertex 3 is the first one of "b". It lies at 0 in its own coordinates, so an x of 10 shows
    // that the node's transform was applied on writing.
    WTgeometry_getvertex(list[0], 3, p);
    EXPECT_EQ(p[0], 10.0f);
    Free(list);
}

} // namespace
