/*
 * Tests how a model file is recognised, found and loaded. Recognition goes by the first bytes, the
 * search by folders from a setting or an environment variable, and loading hands the file to a
 * reader or refuses it with a message. The last two tests check which node a load returns and what
 * it leaves in the scene.
 */
#include "modelfiles_fixture.h"

#include <cstdlib>

namespace {

using Lookup = ModelFilesTest;

// A minimal text model: one object named "tri" with three vertices and one triangle.
const char* const kNff = "nff\nversion 3.0\ntri\n3\n0 0 0\n1 0 0\n0 1 0\n1\n3 0 1 2\n";

TEST_F(Lookup, TypesByFirstBytes) {
    // Type 4 is the answer for heads that match nothing else. With eight bytes read, "\r#VRML
    // V2.0" shrinks to "#VRML V", which has lost its version digit, and "\r//lights" to "//light",
    // so both give 4. "\r\r\rsolid" is exactly eight bytes and still leaves "solid". The head with
    // a zero byte is built with an explicit length because the literal alone would end there.
    struct Case {
        std::string head;
        int type;
    } cases[] = {
        {"//lights", 15},
        {"2424", 6},
        {"2323", 7},
        {"  0\nSECTION", 1},
        {"0\r\nSECTION", 1},
        {"999\n", 1},
        {"3DG1", 5},
        {"nff\r\n", 2},
        {"s8", 2},
        {"bnff", 11},
        {"mat\r\n", 13},
        {std::string("\0\1", 2), 8},
        {"MM", 9},
        {"==", 9},
        {"solid x", 12},
        {"#VRML V1.0", 14},
        {"#VRML V2.0", 17},
        {"WBDF", 16},
        {"Version 3", 18},
        {"\r\nnff", 4},
        {"", 4},
        {"bnf", 4},
        // Only the first 8 bytes count, carriage returns removed after.
        {"n\r\r\r\r\r\r\r\r\r\rff", 4},
        {"\r#VRML V2.0", 4},
        {"\r//lights", 4},
        {"\r2424", 6},
        {"\r\r\rsolid", 12},
    };
    for (const Case& c : cases) {
        // Each head is tested twice, from memory and through a file, and both ways must agree.
        EXPECT_EQ(WTfile_type(reinterpret_cast<const unsigned char*>(c.head.data()), c.head.size()),
                  c.type)
            << c.head;
        EXPECT_EQ(WTfile_typeofpath(Write("t", c.head).c_str()), c.type) << c.head;
    }
    EXPECT_EQ(WTfile_typeofpath(Path("missing").c_str()), -1);
}

TEST_F(Lookup, TheNffExtensionIsSearchedThroughTheModelFolders) {
    std::filesystem::create_directories(dir_ / "a");
    std::filesystem::create_directories(dir_ / "b");
    Write("b/car.nff", kNff);
    ::setenv("WTMODELS", ((dir_ / "a").string() + ";" + (dir_ / "b").string()).c_str(), 1);
    // The folders are separated by a semicolon; "a" has no such file, so the search goes on to "b"
    // with ".nff" added.
    EXPECT_EQ(_WTfile_findpath("car", "WTMODELS"), (dir_ / "b/car.nff").string());
    // A name that already has an extension gets no other one, so the car.nff in "b" is not a
    // match.
    EXPECT_EQ(_WTfile_findpath("car.x", "WTMODELS"), "");
    EXPECT_EQ(_WTfile_findpath("sub\\car", "WTMODELS"), ""); // no extension, not there
    WTnode* node = WTnode_load(WTuniverse_getrootnodes(), "car", 1.0f);
    ASSERT_NE(node, nullptr) << Messages();
    EXPECT_STREQ(WTnode_getname(node), "tri");
    // The model path setting replaces the variable.
    WTuniverse_setmodelpath((dir_ / "a").c_str());
    // The variable still lists "b", where the file is, yet the result is empty because only folder
    // "a" is searched now. Both variables are unset after use, since they belong to the process
    // and TearDown does not clear them.
    EXPECT_EQ(_WTfile_findpath("car", "WTMODELS"), "");
    ::unsetenv("WTMODELS");
    // Images: the image folder, else "WTIMAGES".
    Write("a/wood.jpg", "x");
    ::setenv("WTIMAGES", (dir_ / "a").c_str(), 1);
    EXPECT_EQ(_WTfile_findpath("wood.jpg", "WTIMAGES"), (dir_ / "a/wood.jpg").string());
    WTuniverse_setimagepath((dir_ / "b").c_str());
    EXPECT_EQ(_WTfile_findpath("wood.jpg", "WTIMAGES"), "");
    ::unsetenv("WTIMAGES");
}

TEST_F(Lookup, RefusedFilesSayWhy) {
    struct Case {
        std::string name;
        std::string bytes;
        std::string message;
    } cases[] = {
        {"old.bin", "2424xxxx", "WTK Warning: WTK 1.01 binary format is no longer supported.\n"},
        {"old2.bin", "2323xxxx", "WTK Warning: WTK 1.01 binary format is no longer supported.\n"},
        {"paint.mat", "mat\nvalid diffuse\nmatdef\n", "WTK Warning: Unknown file type: "},
        {"w.bin", "WBDF....", "WTK Warning: Unknown file type: "},
        {"m.dxf", "0\nSECTION\n", "WTK Warning: Unknown file type: 1 of file "},
        // The kit's VRML97 reader names its relatives.
        {"v1.wrl", "#VRML V1.0 ascii\n",
         "WTK Warning: " + Path("v1.wrl") + ":1: a VRML 1.0 file, not a VRML97 file"},
        {"s.stl", "solid s\n", "WTK Warning: Unknown file type: 12 of file "},
    };
    for (const Case& c : cases) {
        // Drops the text of the previous case, so that the check below sees only this one.
        Messages();
        WTnode* root = WTuniverse_getrootnodes();
        EXPECT_EQ(WTnode_load(root, Write(c.name, c.bytes).c_str(), 1.0f), nullptr) << c.name;
        // Searching backwards from position 0 can match only at the start, so this tests that the
        // output begins with the message.
        EXPECT_EQ(Messages().rfind(c.message, 0), 0u) << c.name;
        EXPECT_EQ(WTnode_numchildren(root), 0) << c.name;
    }
    EXPECT_EQ(WTnode_load(nullptr, "http://example.invalid/car.nff", 1.0f), nullptr);
    EXPECT_TRUE(Said("no network access"));
    // The file itself is good; the zero scale alone makes the load fail.
    EXPECT_EQ(WTnode_load(nullptr, Write("ok.nff", kNff).c_str(), 0.0f), nullptr);
    EXPECT_TRUE(Said("WTK Warning: Nonsensical scale factor.\n"));
    EXPECT_EQ(WTnode_load(nullptr, Path("none").c_str(), 1.0f), nullptr);
    EXPECT_TRUE(Said("WTK Warning: Couldn't find file " + Path("none") + "\n"));
    EXPECT_EQ(_WTgeometry_load(nullptr, "x", 9, nullptr, 1, TRUE).size(), 0u);
    EXPECT_TRUE(Said("Unknown file type: 9 of file x\n"));
}

TEST_F(Lookup, LightFilesGiveTheFirstLight) {
    WTnode* group = WTgroupnode_new(WTuniverse_getrootnodes());
    // Both lights are attached to the group, but the first is returned. The carriage returns check
    // that such line ends are accepted.
    WTnode* first = WTnode_load(group, Write("l", "//lights\r\npoint\r\nspot\r\n").c_str(), 1.0f);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, WTnode_getchild(group, 0));
    EXPECT_EQ(WTnode_numchildren(group), 2);
    // A light file without lights has no first light to return, hence null.
    EXPECT_EQ(WTnode_load(group, Write("e", "//lights only a comment\n").c_str(), 1.0f), nullptr);
}

TEST_F(Lookup, LoadAttachPutsTheScaleFirst) {
    const std::string path = Write("m.nff", kNff);
    WTnode* root = WTuniverse_getrootnodes();
    WTnode* top = WTnode_loadattach(root, path.c_str(), 2.0f);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(WTnode_gettype(top), WTNODE_XFORMSEP);
    // The separator holds the scale as child 0 and the geometry as child 1, so the transform comes
    // before what it has to affect.
    ASSERT_EQ(WTnode_numchildren(top), 2);
    WTm4 m;
    WTnode_gettransform(WTnode_getchild(top, 0), m);
    EXPECT_EQ(m[1][1], 2.0f);
    EXPECT_EQ(WTnode_gettype(WTnode_getchild(top, 1)), WTNODE_GEOMETRY);
    EXPECT_EQ(WTnode_loadattach(root, Path("none").c_str(), 1.0f), nullptr);
    // The failed load must leave no empty separator behind, so the root still has just the first
    // one.
    EXPECT_EQ(WTnode_numchildren(root), 1);
}

} // namespace
