// Pictures of small scenes judged by simple measures: background colour,
// covered fraction, bounding box and centroid of a body's pixels.
#include "wt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The snapshot test repeats these numbers in the line it expects from its script, so they have to
// change together.
constexpr int kWidth = 160, kHeight = 120;

// A tightly packed RGB picture, top row first, as WTwindow_readpixels delivers it. At does not
// check its bounds.
struct Picture {
    std::vector<unsigned char> rgb;
    int width = 0, height = 0;
    const unsigned char* At(int x, int y) const {
        return &rgb[static_cast<size_t>((y * width + x) * 3)];
    }
};

struct Measure {
    double covered = 0; // fraction of pixels not the background
    double cx = 0, cy = 0;
    int minX = 0, maxX = 0, minY = 0, maxY = 0;
    double mean[3] = {0, 0, 0}; // of the covered pixels
};

// Treats every pixel that differs from the background as part of the body. When nothing is
// covered, the centroid stays 0 and the box is inside out (minX is the width, maxX 0), so tests
// should look at covered first.
Measure Judge(const Picture& p, const unsigned char background[3]) {
    Measure m;
    long n = 0;
    m.minX = p.width;
    m.minY = p.height;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const unsigned char* c = p.At(x, y);
            // A pixel is background only if all three channels lie within 2 steps, which absorbs
            // rounding in the 8-bit buffer. A body of nearly the background's colour would go
            // unseen.
            if (std::abs(c[0] - background[0]) <= 2 && std::abs(c[1] - background[1]) <= 2 &&
                std::abs(c[2] - background[2]) <= 2)
                continue;
            ++n;
            m.cx += x;
            m.cy += y;
            for (int i = 0; i < 3; ++i)
                m.mean[i] += c[i];
            m.minX = std::min(m.minX, x);
            m.maxX = std::max(m.maxX, x);
            m.minY = std::min(m.minY, y);
            m.maxY = std::max(m.maxY, y);
        }
    m.covered = static_cast<double>(n) / (p.width * p.height);
    if (n) {
        m.cx /= n;
        m.cy /= n;
        for (double& v : m.mean)
            v /= n;
    }
    return m;
}

// Gives each test a fresh universe with one window and camera, and deletes the universe
// afterwards. The cubes hang from the universe's root node, so tests that need just one body at a
// time delete the previous one themselves.
class Render : public ::testing::Test {
protected:
    void SetUp() override {
        WTuniverse_new();
        // A fatal failure in SetUp keeps the test body from running, so without a renderer each
        // test reports this message and not a string of wrong pixels.
        ASSERT_TRUE(WTrender_available()) << "no OpenGL renderer (Mesa's EGL) in this process";
        window_ = WTwindow_new(0, 0, kWidth, kHeight);
        vp_ = WTviewpoint_new();
        WTwindow_setviewpoint(window_, vp_);
        WTwindow_setbgcolor(window_, 0.2f, 0.4f, 0.6f);
    }
    void TearDown() override { WTuniverse_delete(); }

    // A cube of the given edge centred at (x, y, z), one colour, opacity.
    WTnode* Cube(float x, float y, float z, float edge = 1.0f, float opacity = 1.0f) {
        WTgeometry* g = WTgeometry_new();
        const float h = edge / 2;
        for (int i = 0; i < 8; ++i) {
            // The bits of i choose the corner: bit 0 for x, bit 1 for y, bit 2 for z. Corner 5
            // (binary 101) lies at +x, -y, +z.
            const WTp3 p = {x + ((i & 1) ? h : -h), y + ((i & 2) ? h : -h), z + ((i & 4) ? h : -h)};
            WTgeometry_addvertex(g, p);
        }
        // Each face names its corners in order round the edge. The first is the -z side as 0, 1,
        // 3, 2; counting 0, 1, 2, 3 would cross over itself.
        const int faces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1},
                                 {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
        for (const auto& f : faces)
            WTgeometry_addpoly(g, f, 4, 0);
        WTmtable* t = WTmtable_new(WTMAT_DIFFUSE | WTMAT_OPACITY, 1, nullptr);
        const float red[3] = {1, 0, 0};
        WTmtable_setvalue(t, 0, red, WTMAT_DIFFUSE);
        WTmtable_setvalue(t, 0, &opacity, WTMAT_OPACITY);
        WTgeometry_setmtable(g, t);
        WTmtable_delete(t);
        return WTgeometrynode_new(WTuniverse_getrootnodes(), g);
    }

    // Runs one turn of the universe and reads the picture it left. The size is asked for after the
    // turn, and a window of size 0 gives an empty picture without a read.
    Picture Frame() {
        WTuniverse_go1();
        Picture p;
        WTwindow_getsize(window_, &p.width, &p.height);
        p.rgb.resize(static_cast<size_t>(p.width * p.height * 3));
        if (!p.rgb.empty()) {
            EXPECT_TRUE(
                WTwindow_readpixels(window_, p.rgb.data(), static_cast<long>(p.rgb.size())));
        }
        return p;
    }

    // The window's background in bytes: 0.2, 0.4 and 0.6 times 255. Has to match the colour set in
    // SetUp.
    const unsigned char bg_[3] = {51, 102, 153};
    WTwindow* window_ = nullptr;
    WTviewpoint* vp_ = nullptr;
};

TEST_F(Render, AnEmptySceneShowsTheBackground) {
    const Picture p = Frame();
    for (int y = 0; y < p.height; y += 7)
        for (int x = 0; x < p.width; x += 7)
            for (int i = 0; i < 3; ++i)
                ASSERT_NEAR(p.At(x, y)[i], bg_[i], 2);
    EXPECT_EQ(WTwindow_numpolys(window_), 0);
}

TEST_F(Render, ABodyMovesAndShrinksWithItsPlace) {
    WTnode* cube = Cube(0, 0, 5);
    const Measure centred = Judge(Frame(), bg_);
    EXPECT_GT(centred.covered, 0.01);
    EXPECT_NEAR(centred.cx, kWidth / 2.0, 2);
    EXPECT_NEAR(centred.cy, kHeight / 2.0, 2);
    // The scene has no light node, so lighting is off and the diffuse red arrives undimmed.
    EXPECT_GT(centred.mean[0], 200); // red, unlit
    EXPECT_EQ(WTwindow_numpolys(window_), 6);
    WTnode_delete(cube);
    // The comma adds the cube first and then renders. The node is not kept, which is why the
    // cleanup below fetches it as the root's first child.
    const Measure right = Judge((Cube(1, 0, 5), Frame()), bg_);
    EXPECT_GT(right.cx, centred.cx + 10);
    WTnode_delete(WTnode_getchild(WTuniverse_getrootnodes(), 0));
    const Measure down = Judge((Cube(0, 1, 5), Frame()), bg_);
    EXPECT_GT(down.cy, centred.cy + 10); // +y is down the picture
    WTnode_delete(WTnode_getchild(WTuniverse_getrootnodes(), 0));
    const Measure far = Judge((Cube(0, 0, 10), Frame()), bg_);
    // The near face moves from 4.5 to 9.5 away, so its area falls to about (4.5 / 9.5)^2 = 0.22,
    // well under the half allowed.
    EXPECT_LT(far.covered, centred.covered / 2);
}

TEST_F(Render, HalvingTheViewAngleGrowsTheAreaFourTimes) {
    Cube(0, 0, 10);
    WTwindow_setviewangle(window_, 0.8f);
    const double wide = Judge(Frame(), bg_).covered;
    WTwindow_setviewangle(window_, 0.4f);
    const double narrow = Judge(Frame(), bg_).covered;
    // The width seen goes with the tangent of the half angle: (tan 0.4 / tan 0.2)^2 is about 4.35,
    // not exactly 4, hence the wide tolerance.
    EXPECT_NEAR(narrow / wide, 4.0, 0.6);
}

TEST_F(Render, ABodyBehindTheCameraIsNeitherDrawnNorCounted) {
    Cube(0, 0, -5);
    const Measure m = Judge(Frame(), bg_);
    EXPECT_EQ(m.covered, 0);
    // The count shows that the cube was dropped before drawing; OpenGL's own clipping would also
    // leave the picture empty, but with 6 polygons counted.
    EXPECT_EQ(WTwindow_numpolys(window_), 0);
}

TEST_F(Render, WireframeCoversUnderAQuarterOfFlat) {
    WTnode* cube = Cube(0, 0, 4);
    WTgeometry_setrenderingstyle(WTnode_getgeometry(cube), WTRENDER_FLAT, TRUE);
    const double flat = Judge(Frame(), bg_).covered;
    // DrawGeometry looks at the wireframe bit by itself, so it decides the polygon mode whatever
    // other style bits are set.
    WTgeometry_setrenderingstyle(WTnode_getgeometry(cube), WTRENDER_WIREFRAME, TRUE);
    const double wire = Judge(Frame(), bg_).covered;
    EXPECT_GT(wire, 0);
    EXPECT_LT(wire, flat / 4);
}

TEST_F(Render, HalfOpacityLandsBetweenBodyAndBackground) {
    Cube(0, 0, 5, 1.0f, 0.5f);
    const Picture p = Frame();
    const unsigned char* c = p.At(kWidth / 2, kHeight / 2);
    // Two faces over the background: 0.25 background, the rest red.
    const double want[3] = {255 * 0.75 + bg_[0] * 0.25, bg_[1] * 0.25, bg_[2] * 0.25};
    // Front and back face both blend, as culling is off and the transparent pass writes no depth.
    // Each keeps half of what lies behind it, so the expected colour is 204, 25.5, 38.25, give or
    // take 25.5.
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(c[i], want[i], 0.1 * 255) << i;
}

TEST_F(Render, AHeadLightOfIntensityZeroDarkensTheBody) {
    Cube(0, 0, 5);
    WTnode* light = WTlightnode_newpoint(WTuniverse_getrootnodes());
    WTlightnode_setintensity(light, 1.0f);
    const double lit = Judge(Frame(), bg_).mean[0];
    // The light stays in the scene, so lighting stays on and the cube turns dark. Removing the
    // node would bring back the unlit red.
    WTlightnode_setintensity(light, 0.0f);
    const double dark = Judge(Frame(), bg_).mean[0];
    EXPECT_GT(lit, dark + 60);
}

TEST_F(Render, ShortFogHidesTheBodyMoreThanLongFog) {
    Cube(0, 0, 5);
    WTnode* fog = WTfognode_new(WTuniverse_getrootnodes());
    WTfognode_setcolor(fog, 0, 0, 1, 1);
    WTfognode_setrange(fog, 1000);
    const Measure clear = Judge(Frame(), bg_);
    // The cube's near face is 4.5 away, close to a range of 6, so much of its red gives way to the
    // fog's blue. Fog does not touch the cleared background, so Judge still separates the two.
    WTfognode_setrange(fog, 6);
    const Measure foggy = Judge(Frame(), bg_);
    EXPECT_GT(clear.mean[0], foggy.mean[0] + 60);
    EXPECT_GT(foggy.mean[2], clear.mean[2] + 60);
}

TEST_F(Render, DegenerateWindowsDrawTheBackgroundOnly) {
    // Rendering stops early for an empty window, after the count has been reset, so the 0 below
    // belongs to this frame.
    WTwindow_setsize(window_, 0, 0);
    Cube(0, 0, 5);
    WTuniverse_go1();
    EXPECT_EQ(WTwindow_numpolys(window_), 0);
    WTwindow_setsize(window_, 16, 8);
    WTwindow_setclipplanes(window_, 10, 1); // refused: the planes stay as they were
    // Growing again from nothing makes the renderer build buffers of 16 x 8, and Frame checks that
    // they can be read.
    const Picture p = Frame();
    EXPECT_EQ(p.width, 16);
}

TEST_F(Render, ASnapshotReadsBackWithTheWindowsSize) {
    Cube(0, 0, 5);
    WTuniverse_go1();
    // The process id keeps test processes running side by side from writing to the same file.
    const std::string path =
        (std::filesystem::temp_directory_path() / ("render_" + std::to_string(::getpid()) + ".png"))
            .string();
    ASSERT_TRUE(WTwindow_savepng(window_, path.c_str()));
    // Takes the file apart without libpng, so the writer is not checked by its own library. Width,
    // height, depth and colour type sit at bytes 16 to 25, and each unpacked row has one filter
    // byte before its pixels: 120 * (1 + 3 * 160) = 57720 bytes.
    const std::string script = "import struct,sys,zlib\n"
                               "d=open(sys.argv[1],'rb').read()\n"
                               "assert d[:8]==b'\\x89PNG\\r\\n\\x1a\\n'\n"
                               "w,h,depth,kind=struct.unpack('>IIBB',d[16:26])\n"
                               "pos=8;data=b''\n"
                               "while pos<len(d):\n"
                               "  n,=struct.unpack('>I',d[pos:pos+4]);t=d[pos+4:pos+8]\n"
                               "  if t==b'IDAT': data+=d[pos+8:pos+8+n]\n"
                               "  pos+=12+n\n"
                               "raw=zlib.decompress(data)\n"
                               "print(w,h,depth,kind,len(raw)==h*(1+3*w))\n";
    // The script goes in on standard input; the quoted PY keeps the shell from expanding anything
    // inside it.
    FILE* pipe =
        ::popen(("/usr/bin/python3 - " + path + " <<'PY'\n" + script + "PY\n").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    // Starts out as zeros, so if the script fails and prints nothing, the comparison below meets
    // an empty string and the test fails.
    char line[200] = {};
    std::fgets(line, sizeof line, pipe);
    ::pclose(pipe);
    std::remove(path.c_str());
    // Depth 8 and colour type 2 mean 8-bit RGB.
    EXPECT_EQ(std::string(line), "160 120 8 2 True\n");
}

// A sphere of quads (the poles' rows as triangles) with vertex normals.
WTnode* Sphere(float z, float radius, int slices = 16, int stacks = 10) {
    WTgeometry* g = WTgeometry_new();
    for (int i = 0; i <= stacks; ++i)
        for (int j = 0; j < slices; ++j) {
            const float th = 3.14159265f * i / stacks, ph = 6.2831853f * j / slices;
            // A point on the unit sphere, which serves as the normal and, scaled and moved to z,
            // as the position. The first and last rows collapse into the poles, so the quads there
            // have two corners in one place.
            const WTp3 n = {std::sin(th) * std::cos(ph), std::cos(th), std::sin(th) * std::sin(ph)};
            const WTp3 p = {radius * n[0], radius * n[1], z + radius * n[2]};
            const int v = WTgeometry_addvertex(g, p);
            WTgeometry_setvertexnormal(g, v, n);
        }
    for (int i = 0; i < stacks; ++i)
        for (int j = 0; j < slices; ++j) {
            // Vertex numbers follow the order of adding, slices to a row. The modulo joins the
            // last slice to the first, so the seam needs no extra vertices.
            const int a = i * slices + j, b = i * slices + (j + 1) % slices;
            const int quad[4] = {a, b, b + slices, a + slices};
            WTgeometry_addpoly(g, quad, 4, 0);
        }
    return WTgeometrynode_new(WTuniverse_getrootnodes(), g);
}

// Counts the distinct exact colours on the body, packed into one number each. Only the background
// test has a tolerance, so shades one step apart count separately.
size_t Shades(const Picture& p, const unsigned char background[3]) {
    std::set<long> colours;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const unsigned char* c = p.At(x, y);
            if (std::abs(c[0] - background[0]) <= 2 && std::abs(c[1] - background[1]) <= 2 &&
                std::abs(c[2] - background[2]) <= 2)
                continue;
            colours.insert(c[0] << 16 | c[1] << 8 | c[2]);
        }
    return colours.size();
}

TEST_F(Render, FlatGivesOneShadePerFaceGouraudMany) {
    WTnode* sphere = Sphere(4, 1.5f);
    WTnode* sun = WTlightnode_newdirected(WTuniverse_getrootnodes());
    // Points away from the camera, to the right and down, so the side that faces the camera is
    // lit.
    const WTp3 along = {0.5f, 0.7f, 1};
    WTlightnode_setdirection(sun, along);
    WTgeometry* g = WTnode_getgeometry(sphere);
    WTgeometry_setrenderingstyle(g, WTRENDER_GOURAUD | WTRENDER_TEXTURED, FALSE);
    WTgeometry_setrenderingstyle(g, WTRENDER_FLAT, TRUE);
    const size_t flat = Shades(Frame(), bg_);
    const long faces = WTwindow_numpolys(window_);
    EXPECT_GT(flat, 20u);
    // In flat style all corners of a face share the polygon's normal, and a directed light strikes
    // it evenly, so a face has one shade. There can be no more shades than polygons drawn, at most
    // 16 * 10 = 160.
    EXPECT_LE(flat, static_cast<size_t>(faces));
    WTgeometry_setrenderingstyle(g, WTRENDER_GOURAUD, TRUE);
    const size_t smooth = Shades(Frame(), bg_);
    // The vertex normals now vary the light across each face, and neighbouring faces share them.
    EXPECT_GT(smooth, 3 * flat);
}

TEST_F(Render, OrthographicDrawsEqualCubesAtTwoDepthsEquallyLarge) {
    WTwindow_setprojection(window_, WTPROJECTION_ORTHOGRAPHIC);
    // In orthographic projection the focal distance fixes the width of the view, so a cube's depth
    // no longer affects its size.
    WTwindow_setfocaldistance(window_, 5);
    WTnode* near = Cube(0, 0, 5);
    const Measure a = Judge(Frame(), bg_);
    WTnode_delete(near);
    Cube(0, 0, 12);
    const Measure b = Judge(Frame(), bg_);
    EXPECT_GT(a.covered, 0.01);
    EXPECT_NEAR(b.covered / a.covered, 1.0, 0.1);
    // The same cube in perspective at 12 is far smaller; asymmetric and
    // general are kept but drawn symmetric.
    for (int kind : {WTPROJECTION_SYMMETRIC, WTPROJECTION_ASYMMETRIC, WTPROJECTION_GENERAL}) {
        ASSERT_TRUE(WTwindow_setprojection(window_, kind));
        EXPECT_EQ(WTwindow_getprojection(window_), kind);
        // In perspective the near face is 11.5 away, against a view as wide as at 5: (5 / 11.5)^2
        // is about 0.19, under a third.
        EXPECT_LT(Judge(Frame(), bg_).covered, a.covered / 3) << kind;
    }
}

TEST_F(Render, ASubWindowShowsItsOwnBackgroundAndCameraInItsRectangle) {
    Cube(0, 0, -5); // behind the window's camera
    WTwindow* sub = WTsubwindow_new(window_, 100, 10, 50, 40);
    ASSERT_NE(sub, nullptr);
    WTwindow_setbgcolor(sub, 1, 1, 0);
    WTviewpoint* back = WTviewpoint_new();
    WTq turn;
    const WTp3 up = {0, 1, 0};
    // Half a turn about y makes this camera look along -z, towards the cube that the window's own
    // camera has behind it.
    WTq_fromaxis(turn, up, 3.14159265f);
    WTviewpoint_setorientation(back, turn);
    WTwindow_setviewpoint(sub, back);
    const Picture p = Frame();
    EXPECT_EQ(WTwindow_numpolys(window_), 0);
    EXPECT_EQ(WTwindow_numpolys(sub), 6);
    const unsigned char yellow[3] = {255, 255, 0};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(p.At(20, 60)[i], bg_[i], 2);     // the window outside the rectangle
        // Two pixels in from the rectangle's top left corner at (100, 10), far enough from the
        // centred cube to show bare background.
        EXPECT_NEAR(p.At(102, 12)[i], yellow[i], 2); // the sub-window's corner
    }
    // Inside the rectangle: the cube, centred in it.
    Picture inner;
    // Reading a sub-window gives just its rectangle, so the cube's centre is expected at (25, 20)
    // and not at the window's coordinates.
    inner.width = 50;
    inner.height = 40;
    inner.rgb.resize(50 * 40 * 3);
    ASSERT_TRUE(WTwindow_readpixels(sub, inner.rgb.data(), static_cast<long>(inner.rgb.size())));
    const Measure m = Judge(inner, yellow);
    EXPECT_GT(m.covered, 0.01);
    EXPECT_NEAR(m.cx, 25, 2);
    EXPECT_NEAR(m.cy, 20, 2);
    // Disabled, it leaves the window's own picture there.
    WTwindow_enable(sub, FALSE);
    const Picture q = Frame();
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(q.At(102, 12)[i], bg_[i], 2);
    // The counts of all sub-windows are reset before the disabled ones are skipped, so no count is
    // left over from the frame before.
    EXPECT_EQ(WTwindow_numpolys(sub), 0);
}

TEST_F(Render, ZoomingOntoANodeFillsTheWindowWithIt) {
    WTnode* cube = Cube(3, -2, 30, 2.0f);
    ASSERT_TRUE(WTwindow_zoomtonode(window_, cube));
    const Measure m = Judge(Frame(), bg_);
    EXPECT_NEAR(m.cx, kWidth / 2.0, 3);
    EXPECT_NEAR(m.cy, kHeight / 2.0, 3);
    // The bounding sphere spans the picture's height: the cube inside it
    // covers a good part of it but stays inside.
    EXPECT_GT(m.maxY - m.minY, kHeight / 2);
    EXPECT_GT(m.minY, 0);
    EXPECT_LT(m.maxY, kHeight - 1);
    EXPECT_EQ(WTwindow_numpolys(window_), 6);
}

TEST_F(Render, AViewAngleOfZeroOrClipPlanesOutOfOrderDrawTheBackgroundOnly) {
    Cube(0, 0, 5);
    WTwindow_setviewangle(window_, 0);
    // The angle is kept as given; it is the drawing that turns it down and stops after the clear.
    EXPECT_EQ(WTwindow_getviewangle(window_), 0);
    EXPECT_EQ(Judge(Frame(), bg_).covered, 0);
    WTwindow_setviewangle(window_, 0.8f);
    // Set one at a time the planes may end up out of order, here 50 before 20, unlike the joint
    // setter used in the test of degenerate windows.
    WTwindow_setnearclip(window_, 50);
    WTwindow_setfarclip(window_, 20);
    EXPECT_EQ(Judge(Frame(), bg_).covered, 0);
    EXPECT_EQ(WTwindow_numpolys(window_), 0);
    // Near 0.5 and far 20 are in order again, and the cube at 5 comes back without anything else
    // being reset.
    WTwindow_setnearclip(window_, 0.5f);
    EXPECT_GT(Judge(Frame(), bg_).covered, 0.01);
}

} // namespace
