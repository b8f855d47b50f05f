/*
 * Exercises reading and writing of a big-endian binary model format from both sides. Some tests
 * assemble files byte by byte with Bytes, Start and AddTriangle, load them and check the
 * geometries and messages that come back. Others save a geometry, then reload it, cut the file
 * short or inspect its first bytes. The last two hand the written file to a Python decoder through
 * RunCommand and compare the printed text exactly; Summary builds one of the expected texts from
 * the toolkit's getters, so F and Attributes have to match the decoder's output to the character.
 */
#include "geometry_compare.h"
#include "korvant_test_paths.h"
#include "modelfiles_fixture.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>

namespace {

using Bnff = ModelFilesTest;

// Big-endian bytes as a file holds them.
struct Bytes {
    std::string s;
    // Takes an int so that values such as 200 or 255 can be passed plainly; the cast keeps the low
    // eight bits.
    Bytes& u8(int v) {
        s += static_cast<char>(v);
        return *this;
    }
    // Shifts the high byte out first, whatever the host's order: 0x01020304 becomes 01 02 03 04.
    Bytes& u32(uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            s += static_cast<char>(v >> shift);
        return *this;
    }
    // Sends the bit pattern itself, so an infinity or NaN reaches the file unchanged.
    Bytes& f32(float v) { return u32(std::bit_cast<uint32_t>(v)); }
    // The length goes into a single byte, so names must stay within 255 characters; a longer one
    // would leave a length that disagrees with the text after it.
    Bytes& name(const std::string& n) {
        u8(static_cast<int>(n.size()));
        s += n;
        return *this;
    }
    Bytes& raw(const std::string& t) {
        s += t;
        return *this;
    }
};

// Eight bytes, the magic and the version. ReaderCases uses this alone as a file without
// geometries.
Bytes Start() {
    return Bytes().raw("bnff").f32(6.01f);
}

// Appends a geometry with an ambientdiffuse table of one entry and one
// triangle; counts and the polygon's vertex count as given. With an unused
// x, a fourth vertex (x, 0, 0) follows that no polygon uses.
Bytes& AddTriangle(Bytes& b, const std::string& name, uint32_t vertices = 3, uint32_t polygons = 1,
                   uint32_t corners = 3, std::optional<float> unused = std::nullopt) {
    // The 4 and the 8 after the name are the bytes that the "no material part" and "no property
    // list" cases below replace with other values. The three floats are the colour of the single
    // table entry.
    b.u8(3).name(name).u8(4).u8(8).u8(32).u8(9).u8(0).u8(32).f32(1).f32(0).f32(0).u8(5);
    b.u32(unused ? vertices + 1 : vertices);
    const float p[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    // Three vertices are written whatever the count above claims. That is how a count of
    // 0xFFFFFFFF comes to promise more than the file holds.
    for (const auto& v : p)
        b.f32(v[0]).f32(v[1]).f32(v[2]).u8(0);
    if (unused)
        b.f32(*unused).f32(0).f32(0).u8(0);
    b.u32(polygons).u32(corners);
    // The loop stops at three indices even when more corners are claimed: 300 corners write 0, 1,
    // 2 and no more, while 2 corners write just 0 and 1.
    for (uint32_t i = 0; i < corners && i < 3; ++i)
        b.u32(i);
    return b.u32(0).u8(0);
}

// A file with the one geometry "tri".
Bytes Triangle(uint32_t vertices = 3, uint32_t polygons = 1, uint32_t corners = 3) {
    Bytes b = Start();
    return AddTriangle(b, "tri", vertices, polygons, corners);
}

TEST_F(Bnff, ReaderCases) {
    struct Case {
        const char* name;
        std::string bytes;
        size_t geometries;
        const char* message;
    } cases[] = {
        {"magic and version only", Start().s, 0, "has no readable geometries\n"},
        {"short", "bnf", 0, "has no data\n"},
        {"other magic", "BNFF1234", 0, "'BNFF' is not the magic string ('bnff')\n"},
        {"a valid triangle", Triangle().s, 1, ""},
        {"name length 200", Start().u8(3).u8(200).raw(std::string(200, 'n')).u8(4).s, 0,
         "Geometry name unreadable"},
        {"no material part", Start().u8(3).name("x").u8(6).s, 0,
         "No material related information in the input file!!\n"},
        {"no property list", Start().u8(3).name("x").u8(4).u8(7).s, 0,
         "No valid-property-list in the material part of the input file !!\n"},
        {"vertex count 0xFFFFFFFF", Triangle(0xFFFFFFFFu).s, 0, "is more than the file holds"},
        {"polygon count 0xFFFFFFFF", Triangle(3, 0xFFFFFFFFu).s, 0, "is more than the file holds"},
        {"300-vertex polygon", Triangle(3, 1, 300).s, 0,
         "Polygon with 300 vertices: at most 256 are allowed.\n"},
        {"two-vertex polygon", Triangle(3, 1, 2).s, 0, "problem with polygon.\n"},
    };
    // An empty message is found in any text, so for the valid triangle only the geometry count is
    // a real check.
    for (const Case& c : cases) {
        Messages();
        WTgeometrylist list = Load(Write("case.bnff", c.bytes));
        EXPECT_EQ(list.size(), c.geometries) << c.name;
        EXPECT_NE(Messages().find(c.message), std::string::npos) << c.name;
        Free(list);
    }
}

// Every geometry read is closed; one with a vertex that is not a finite
// number (the binary format carries infinities and NaNs as they are; here one
// no polygon uses, so the polygon checks let it through) is dropped with a
// message, the others are kept with finite bounds.
TEST_F(Bnff, GeometriesThatDoNotCloseAreDropped) {
    for (const float bad : {INFINITY, NAN}) {
        Bytes b = Start();
        AddTriangle(b, "small");
        // The written vertex count becomes 4, but the polygon still uses just 0, 1 and 2.
        AddTriangle(b, "far", 3, 1, 3, bad);
        Messages();
        WTgeometrylist list = Load(Write("far.bnff", b.s), FALSE);
        // Stops the test here if the count is wrong, since list[0] is read next.
        ASSERT_EQ(list.size(), 1u) << bad;
        EXPECT_STREQ(WTgeometry_getname(list[0]), "small");
        EXPECT_NE(Messages().find("Geometry 'far' of file '"), std::string::npos) << bad;
        WTnode* node = WTgeometrynode_new(nullptr, list[0]);
        WTp3 centre;
        float radius = 0;
        ASSERT_TRUE(WTnode_getboundingsphere(node, centre, &radius));
        // The bad value sits in x alone, so the x of the centre is the coordinate it would spoil.
        EXPECT_TRUE(std::isfinite(radius) && std::isfinite(centre[0])) << bad;
        WTnode_delete(node);
        // Merged, the one geometry has the bad vertex and nothing is loaded.
        list = Load(Write("far.bnff", b.s), TRUE);
        EXPECT_TRUE(list.empty()) << bad;
        Free(list);
    }
}

TEST_F(Bnff, ColoursAndTextureModes) {
    Bytes b = Start().u8(1).f32(1).f32(2).f32(3).u8(2).f32(0).f32(0).f32(-1);
    // The table has no entries, so the vertex colours checked below have to get theirs from the
    // reader.
    b.u8(3).name("c").u8(4).u8(8).u8(32).u8(9).u8(5).u32(3);
    // A vertex flag of 4 is followed by red, green and blue bytes. Here 0, 0, 1 gives colour 1,
    // and the next vertex gives 0xFFFFFF.
    b.f32(0).f32(0).f32(0).u8(4).u8(0).u8(0).u8(1);
    b.f32(1).f32(0).f32(0).u8(4).u8(255).u8(255).u8(255);
    b.f32(0).f32(1).f32(0).u8(0);
    // The u_ in front of the texture name is a mode marker: the reader takes it off, leaving
    // wood.png, and turns it into both texture flags.
    b.u32(1).u32(3).u32(0).u32(1).u32(2).u32(1).u8(2).name("u_wood.png").u8(7).u8(0);
    WTviewrecord view;
    WTgeometrylist list = Load(Write("c.bnff", b.s), TRUE, &view);
    ASSERT_EQ(list.size(), 1u) << Messages();
    WTgeometry* g = list[0];
    WTmtable* t = WTgeometry_getmtable(g);
    EXPECT_EQ(WTmtable_getcolor(t, WTgeometry_getvertexmatid(g, 0)), 1u);
    EXPECT_EQ(WTmtable_getcolor(t, WTgeometry_getvertexmatid(g, 1)), 0xFFFFFFu);
    // The third vertex has flag 0 and no colour, so it gets no material of its own.
    EXPECT_EQ(WTgeometry_getvertexmatid(g, 2), -1);
    WTpoly* p = WTgeometry_getpolys(g);
    EXPECT_EQ(WTpoly_gettextureflags(p), WTTEXTURE_FIRST | WTTEXTURE_SECOND);
    EXPECT_STREQ(WTpoly_gettextureinfo(p), "wood.png");
    EXPECT_TRUE(WTpoly_gettexturemirror(p));
    EXPECT_EQ(view.position[1], 2.0f);
    Free(list);
}

TEST_F(Bnff, NumbersAreBigEndianOnEveryHost) {
    WTgeometry* g = RichGeometry();
    ASSERT_TRUE(WTgeometry_save(g, Path("r.bnff").c_str(), nullptr, WTFILE_BNFF));
    const std::string bytes = Read(Path("r.bnff"));
    // The expected bytes come from shifts on the value, not from its layout in memory, so the
    // check holds on hosts of either byte order. 6.01f is 0x40C051EC, which gives 40 C0 51 EC.
    const uint32_t version = std::bit_cast<uint32_t>(6.01f);
    const char expected[4] = {static_cast<char>(version >> 24), static_cast<char>(version >> 16),
                              static_cast<char>(version >> 8), static_cast<char>(version)};
    // Has to stop the test on a short file, because substr throws when its start lies past the
    // end.
    ASSERT_GT(bytes.size(), 8u);
    EXPECT_EQ(bytes.substr(0, 4), "bnff");
    EXPECT_EQ(bytes.substr(4, 4), std::string(expected, 4));
    WTgeometry_delete(g);
}

TEST_F(Bnff, RoundTripOfWhatTheFormatCarries) {
    // Runs once per vertex colour mode. The options are set before the save, as they decide what
    // gets written.
    for (bool file210 : {false, true}) {
        WTuniverse_setoption(WTOPTION_SAVETEXTUREUV, TRUE);
        WTuniverse_setoption(WTOPTION_FILE210, file210);
        WTgeometry* g = RichGeometry();
        const std::string path = Path("rich.bnff");
        ASSERT_TRUE(WTgeometry_save(g, path.c_str(), nullptr, WTFILE_BNFF));
        WTgeometrylist list = Load(path);
        ASSERT_EQ(list.size(), 1u) << Messages();
        CompareOptions o;
        // These three differences are tolerated in both modes; the two settings below depend on
        // the mode.
        o.ids = false;
        o.tint = false;
        o.vertexFlags = false;
        // Vertex materials travel only as 2.10 colours, which come back as
        // entries of the written table.
        o.vertexMaterials = file210;
        o.colours = file210;
        ExpectSameGeometry(g, list[0], o);
        Free(list);
        WTgeometry_delete(g);
    }
}

// No table is passed to MakeGeometry, yet the reader rejects a file without a material part. The
// saved file therefore has to bring one, which comes back as a single ambientdiffuse entry.
TEST_F(Bnff, AGeometryWithoutTableIsWrittenReadable) {
    WTgeometry* g = MakeGeometry("bare", {0, 0, 0, 1, 0, 0, 0, 1, 0}, {{0, 1, 2}});
    ASSERT_TRUE(WTgeometry_save(g, Path("bare.bnff").c_str(), nullptr, WTFILE_BNFF));
    WTgeometrylist list = Load(Path("bare.bnff"));
    ASSERT_EQ(list.size(), 1u) << Messages();
    WTmtable* t = WTgeometry_getmtable(list[0]);
    EXPECT_EQ(WTmtable_getproperties(t), WTMAT_AMBIENTDIFFUSE);
    EXPECT_EQ(WTmtable_numentries(t), 1);
    Free(list);
    WTgeometry_delete(g);
}

TEST_F(Bnff, AFileCutAtEveryByteFailsCleanly) {
    WTgeometry* g = RichGeometry();
    ASSERT_TRUE(WTgeometry_save(g, Path("full.bnff").c_str(), nullptr, WTFILE_BNFF));
    WTgeometry_delete(g);
    const std::string bytes = Read(Path("full.bnff"));
    // Runs from the empty file up to one byte short of the full one. The uncut file is loaded
    // after the loop, to show that the empty lists came from the cuts and not from a file that
    // never loads.
    for (size_t n = 0; n < bytes.size(); ++n) {
        WTgeometrylist list = Load(Write("cut.bnff", bytes.substr(0, n)));
        EXPECT_TRUE(list.empty()) << n;
        Free(list);
    }
    WTgeometrylist list = Load(Path("full.bnff"));
    EXPECT_EQ(list.size(), 1u);
    Free(list);
}

// Returns what the command wrote to standard output, or an empty string if it could not be
// started. A failing command gets its status appended, so the exact comparisons in the callers
// fail and show why.
std::string RunCommand(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    const int status = ::pclose(p);
    if (status != 0)
        out += "\n(exit status " + std::to_string(status) + ")";
    return out;
}

// Joins n values with single spaces at four decimals: 1 and 0.5 become "1.0000 0.5000".
std::string F(const float* v, int n) {
    std::string s;
    char buf[40];
    for (int i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, "%s%.4f", i ? " " : "", static_cast<double>(v[i]));
        s += buf;
    }
    return s;
}

// Each part begins with a space, so the result can be appended straight to a polygon line and is
// empty for a plain polygon. Rotation, scale, translation and mirror appear only when there is a
// texture.
std::string Attributes(WTpoly* p) {
    std::string s;
    if (WTpoly_getbothsides(p))
        s += " both";
    if (const char* t = WTpoly_gettextureinfo(p)) {
        const int flags = WTpoly_gettextureflags(p);
        // Turns the flags back into the letter of the name's prefix; U stands for both flags
        // together.
        const char letter = flags == 3 ? 'U' : flags == 2 ? 'T' : flags == 1 ? 'S' : 'V';
        s += std::string(" texture ") + letter + "_" + t;
        const float rot = WTpoly_gettexturerotation(p), scale = WTpoly_gettexturescale(p);
        float tr[2];
        WTpoly_gettexturetranslation(p, &tr[0], &tr[1]);
        if (std::fabs(rot) >= 0.004f)
            s += " rot " + F(&rot, 1);
        // Values close to the default are left out: a scale of 1.003 prints nothing, 1.01 prints
        // "scale 1.0100".
        if (std::fabs(scale - 1) >= 0.004f)
            s += " scale " + F(&scale, 1);
        if (std::fabs(tr[0]) >= 0.004f || std::fabs(tr[1]) >= 0.004f)
            s += " trans " + F(tr, 2);
        if (WTpoly_gettexturemirror(p))
            s += " mirror";
    }
    return s;
}

const std::string kHeader =
    "version 6.01\nview1 0.0000 0.0000 0.0000\nview2 0.0000 0.0000 1.0000\n";

// What the decoder prints for one geometry written without texture
// coordinates and in the default mode.
std::string Summary(WTgeometry* g) {
    std::string s = kHeader + "geometry " + WTgeometry_getname(g) + "\n";
    WTmtable* t = WTgeometry_getmtable(g);
    const int props = WTmtable_getproperties(t);
    s += "properties";
    // Goes through the property bits in rising order, so a mask of 40 prints as 8 32.
    for (int bit = 1; bit <= 64; bit <<= 1)
        if (props & bit)
            s += " " + std::to_string(bit);
    s += "\n";
    for (int id = 0; id < WTmtable_numentries(t); ++id) {
        s += "entry";
        for (int bit = 1; bit <= 64; bit <<= 1) {
            if (!(props & bit))
                continue;
            float v[3] = {};
            WTmtable_getvalue(t, id, v, bit);
            // Properties 8 and 64 hold one number, the others a triple.
            s += " " + std::to_string(bit) + " " + F(v, bit == 8 || bit == 64 ? 1 : 3);
        }
        s += "\n";
    }
    s += "vertices " + std::to_string(WTgeometry_numvertices(g)) + "\n";
    for (int i = 0; i < WTgeometry_numvertices(g); ++i) {
        WTp3 p, n;
        WTgeometry_getvertex(g, i, p);
        const bool hasNormal = WTgeometry_hasvertexnormal(g, i);
        // Only 0 or 1 can appear here, since vertex colours, flag 4, are not written in the
        // default mode.
        s += "v " + F(p, 3) + " flags " + std::to_string(hasNormal ? 1 : 0);
        if (hasNormal) {
            WTgeometry_getvertexnormal(g, i, n);
            s += " n " + F(n, 3);
        }
        s += "\n";
    }
    s += "polygons " + std::to_string(WTgeometry_numpolys(g)) + "\n";
    for (WTpoly* p = WTgeometry_getpolys(g); p; p = WTpoly_next(p)) {
        s += "p " + std::to_string(WTpoly_numvertices(p));
        for (int c = 0; c < WTpoly_numvertices(p); ++c)
            s += " " + std::to_string(WTpoly_getvertex(p, c));
        s += " matid " + std::to_string(WTpoly_getmatid(p)) + Attributes(p) + "\n";
    }
    return s;
}

// A round trip cannot notice a mistake that writer and reader share; a decoder in another language
// can.
TEST_F(Bnff, PythonStructDecodesWhatWasWritten) {
    WTgeometry* g = RichGeometry();
    const std::string path = Path("py.bnff");
    ASSERT_TRUE(WTgeometry_save(g, path.c_str(), nullptr, WTFILE_BNFF));
    EXPECT_EQ(RunCommand("/usr/bin/python3 " + std::string(MODELFILES_TEST_DIR) +
                         "/bnff_decode.py " + path),
              Summary(g));
    WTgeometry_delete(g);
}

TEST_F(Bnff, PythonStructDecodesTheUniverseVariant) {
    WTnode* root = WTuniverse_getrootnodes();
    WTmtable* t = WTmtable_new(WTMAT_AMBIENTDIFFUSE, 0, nullptr);
    // 0x102030 splits into 16, 32 and 48, the rgb values expected on the vertices below.
    WTmtable_colorindex(t, 0x102030);
    WTgeometry* g =
        MakeGeometry("a", {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, {{0, 1, 2}, {0, 2, 3}}, t);
    WTmtable_delete(t);
    // Only the first polygon is made two-sided, so "both" must show up on one of the two polygon
    // lines.
    WTpoly_setbothsides(WTgeometry_getpolys(g), TRUE);
    WTgeometrynode_new(root, g);
    WTuniverse_setname("demo");
    WTuniverse_go1();
    const std::string path = Path("u.bnff");
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(bff_write_universe(f));
    // Closing flushes the buffered bytes, which has to happen before the decoder opens the file.
    std::fclose(f);
    // Unlike the text from Summary, this variant has no property or entry lines and no matid; the
    // colour is repeated at each vertex.
    const std::string expected =
        kHeader +
        "universe demo\nvertices 4\n"
        "v 0.0000 0.0000 0.0000 flags 4 rgb 16 32 48\nv 1.0000 0.0000 0.0000 flags 4 rgb 16 32 48\n"
        "v 1.0000 1.0000 0.0000 flags 4 rgb 16 32 48\nv 0.0000 1.0000 0.0000 flags 4 rgb 16 32 48\n"
        "polygons 2\np 3 0 1 2 both\np 3 0 2 3\n";
    EXPECT_EQ(RunCommand("/usr/bin/python3 " + std::string(MODELFILES_TEST_DIR) +
                         "/bnff_decode.py --universe " + path),
              expected);
}

} // namespace
