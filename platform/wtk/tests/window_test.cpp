// Windows as scene views use them: on a host window, with sub-windows,
// projection kinds, their own data, root nodes, and the universe's frame rate.
#include "wt.h"

#include "mfc/wnd.h"
#include "win32/clock.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Each test runs between its own WTuniverse_new and WTuniverse_delete. The absolute frame counts
// and the checks on which window comes first in the list depend on that fresh start.
class Windows : public ::testing::Test {
protected:
    void SetUp() override { WTuniverse_new(); }
    void TearDown() override { WTuniverse_delete(); }
};

// The three corners span x -1 to 1 and y 0 to 2 at depth z, so the box's centre is (0, 1, z). The
// bounding sphere test works its numbers out from this, so moving a corner changes what it
// expects.
WTgeometry* Triangle(float z) {
    WTgeometry* g = WTgeometry_new();
    const WTp3 a = {-1, 0, z}, b = {1, 0, z}, c = {0, 2, z};
    WTgeometry_addvertex(g, a);
    WTgeometry_addvertex(g, b);
    WTgeometry_addvertex(g, c);
    const int tri[3] = {0, 1, 2};
    WTgeometry_addpoly(g, tri, 3, 0);
    return g;
}

TEST_F(Windows, AWindowOnAHostWindowFollowsItsSize) {
    EXPECT_EQ(WTwindow_newuser(nullptr), nullptr);
    auto* host = new CWnd;
    host->MoveWindow(0, 0, 160, 120);
    WTwindow* w = WTwindow_newuser(host->GetSafeHwnd());
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(WTwindow_gethwnd(w), host->GetSafeHwnd());
    EXPECT_EQ(WTuniverse_getwindows(), w);
    int width = 0, height = 0;
    WTwindow_getsize(w, &width, &height);
    EXPECT_EQ(width, 160);
    EXPECT_EQ(height, 120);
    // The new size is read only after a frame has run; the test does not ask for it any earlier.
    host->MoveWindow(0, 0, 200, 90);
    WTuniverse_go1();
    WTwindow_getsize(w, &width, &height);
    EXPECT_EQ(width, 200);
    EXPECT_EQ(height, 90);
    // Reading pixels needs a renderer, so this part is left out where there is none. The buffer
    // holds three bytes for each pixel of the resized window, 200 x 90 x 3 = 54000.
    if (WTrender_available()) {
        std::vector<unsigned char> rgb(200 * 90 * 3);
        EXPECT_TRUE(WTwindow_readpixels(w, rgb.data(), static_cast<long>(rgb.size())));
    }
    // Once the host window is gone the size stays.
    delete host;
    // This frame runs with a window whose host handle is dead, and must get through it without
    // resetting the size.
    WTuniverse_go1();
    WTwindow_getsize(w, &width, &height);
    EXPECT_EQ(width, 200);
}

TEST_F(Windows, ProjectionKindsDataAndEnableFlag) {
    WTwindow* w = WTwindow_new(0, 0, 40, 30);
    EXPECT_EQ(WTwindow_getprojection(w), WTPROJECTION_SYMMETRIC);
    // The asymmetric kind comes last on purpose: it is what the window still has when the refused
    // kinds are tried below.
    for (int kind : {WTPROJECTION_ORTHOGRAPHIC, WTPROJECTION_GENERAL, WTPROJECTION_ASYMMETRIC}) {
        EXPECT_TRUE(WTwindow_setprojection(w, kind));
        EXPECT_EQ(WTwindow_getprojection(w), kind);
    }
    // A refused kind must return FALSE and also leave the earlier projection in place.
    for (int bad : {0, 5, -1}) {
        EXPECT_FALSE(WTwindow_setprojection(w, bad));
        EXPECT_EQ(WTwindow_getprojection(w), WTPROJECTION_ASYMMETRIC);
    }
    // A null window answers 0, which is itself one of the refused kinds above and so cannot be
    // mistaken for a real projection.
    EXPECT_EQ(WTwindow_getprojection(nullptr), 0);
    int value = 7;
    WTwindow_setdata(w, &value);
    EXPECT_EQ(WTwindow_getdata(w), &value);
    EXPECT_TRUE(WTwindow_isenabled(w));
    WTuniverse_go1();
    EXPECT_EQ(WTwindow_getframecount(w), 1);
    // Disabling stops the window's own count but not the universe's: after two frames the window
    // stands at 1 and the universe at 2.
    WTwindow_enable(w, FALSE);
    EXPECT_FALSE(WTwindow_isenabled(w));
    WTuniverse_go1();
    EXPECT_EQ(WTwindow_getframecount(w), 1); // not drawn
    EXPECT_EQ(WTuniverse_getframecount(), 2);
}

TEST_F(Windows, SubWindowsKeepTheirRectanglesInCreationOrder) {
    WTwindow* w = WTwindow_new(0, 0, 400, 300);
    WTwindow* other = WTwindow_new(0, 0, 10, 10);
    WTwindow* a = WTsubwindow_new(w, 100, 75, 200, 150);
    // A negative width does not make the call fail. The sub-window is created with width 0, as the
    // rectangle read back below shows, and keeps its place in the list.
    WTwindow* b = WTsubwindow_new(w, 0, 0, -5, 20);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(WTsubwindow_new(a, 0, 0, 1, 1), nullptr); // no sub-window of a sub-window
    EXPECT_EQ(WTsubwindow_new(nullptr, 0, 0, 1, 1), nullptr);
    EXPECT_EQ(WTwindow_getparent(a), w);
    EXPECT_EQ(WTwindow_getparent(w), nullptr);
    EXPECT_EQ(WTwindow_numsubwindows(w), 2);
    EXPECT_EQ(WTwindow_getsubwindows(w), a);
    // WTwindow_next walks siblings: from one sub-window to the next here, and from one top-level
    // window to the next further down.
    EXPECT_EQ(WTwindow_next(a), b);
    EXPECT_EQ(WTwindow_next(b), nullptr);
    // Sub-windows are not among the universe's windows.
    EXPECT_EQ(WTuniverse_getwindows(), w);
    EXPECT_EQ(WTwindow_next(w), other);
    EXPECT_EQ(WTwindow_next(other), nullptr);
    int x, y, width, height;
    WTwindow_getrect(b, &x, &y, &width, &height);
    EXPECT_EQ(width, 0);
    WTwindow_setrect(a, 200, 75, 100, 150);
    WTwindow_getrect(a, &x, &y, &width, &height);
    EXPECT_EQ(x, 200);
    EXPECT_EQ(y, 75);
    EXPECT_EQ(width, 100);
    EXPECT_EQ(height, 150);
    // Deleting the first sub-window must unlink it from its parent, so that b becomes the head of
    // the list.
    WTwindow_delete(a);
    EXPECT_EQ(WTwindow_numsubwindows(w), 1);
    EXPECT_EQ(WTwindow_getsubwindows(w), b);
    WTuniverse_go1(); // the remaining sub-window has no area: nothing drawn
    EXPECT_EQ(WTwindow_getframecount(b), 0);
    WTwindow_delete(w); // takes b with it (the sanitizers watch)
    EXPECT_EQ(WTuniverse_getwindows(), other);
}

TEST_F(Windows, AWindowDrawsItsRootNodeUntilThatIsDeleted) {
    WTwindow* w = WTwindow_new(0, 0, 80, 60);
    WTwindow* sub = WTsubwindow_new(w, 0, 0, 40, 30);
    WTnode* root = WTuniverse_getrootnodes();
    EXPECT_EQ(WTwindow_getrootnode(w), root);
    // The tree is root with group and one triangle, and group with inner and the other triangle.
    // Drawn from group or from inner a window shows 1 polygon, drawn from root it would show 2, so
    // the counts below tell which node was used.
    WTnode* group = WTgroupnode_new(root);
    WTnode* inner = WTsepnode_new(group);
    WTgeometrynode_new(inner, Triangle(5));
    WTgeometrynode_new(root, Triangle(5));
    WTwindow_setrootnode(w, group);
    WTwindow_setrootnode(sub, inner);
    EXPECT_EQ(WTwindow_getrootnode(w), group);
    if (WTrender_available()) {
        WTuniverse_go1();
        EXPECT_EQ(WTwindow_numpolys(w), 1);
        EXPECT_EQ(WTwindow_numpolys(sub), 1);
    }
    // The sub-window's node lies below the deleted one and is never deleted by name, yet both
    // windows must fall back to the universe's root. One triangle is left there.
    WTnode_delete(group);
    EXPECT_EQ(WTwindow_getrootnode(w), root);
    EXPECT_EQ(WTwindow_getrootnode(sub), root);
    WTuniverse_go1();
    EXPECT_EQ(WTnode_numpolys(root), 1);
}

TEST_F(Windows, BoundingSphereAndPolygonCountOfANodeTree) {
    WTnode* root = WTuniverse_getrootnodes();
    WTp3 centre;
    float radius = 0;
    EXPECT_FALSE(WTnode_getboundingsphere(root, centre, &radius)); // no geometry
    WTnode* sep = WTxformsepnode_new(root);
    WTm4 m;
    WTm4_init(m);
    // Points are row vectors, so the translation sits in the matrix's last row.
    m[3][0] = 10; // moved +x by 10
    WTnode_settransform(sep, m);
    WTgeometrynode_new(sep, Triangle(0));
    WTgeometrynode_new(sep, Triangle(0));
    ASSERT_TRUE(WTnode_getboundingsphere(root, centre, &radius));
    // Moved by 10, both triangles span x 9 to 11 and y 0 to 2 at z 0. The centre is (10, 1, 0) and
    // the radius sqrt(4 + 4) / 2, about 1.414. The second triangle lies on the first: it adds to
    // the polygon count but not to the sphere.
    EXPECT_NEAR(centre[0], 10, 1e-5);
    EXPECT_NEAR(centre[1], 1, 1e-5);
    EXPECT_NEAR(radius, std::sqrt(8.0f) / 2, 1e-4); // half the box diagonal
    EXPECT_EQ(WTnode_numpolys(root), 2);
    EXPECT_EQ(WTnode_numpolys(nullptr), 0);
    // Zooming needs a viewpoint.
    WTwindow* w = WTwindow_new(0, 0, 40, 30);
    EXPECT_FALSE(WTwindow_zoomtonode(w, nullptr));
    WTviewpoint* vp = WTviewpoint_new();
    WTwindow_setviewpoint(w, vp);
    // With a null node the view goes to the geometry in the scene: the eye lands at x = 10,
    // further back along -z than the radius. The centre is at z = 0, so the focal distance equals
    // -at[2].
    EXPECT_TRUE(WTwindow_zoomtonode(w, nullptr));
    WTp3 at;
    WTviewpoint_getposition(vp, at);
    EXPECT_NEAR(at[0], 10, 1e-4);
    EXPECT_LT(at[2], -radius);
    EXPECT_NEAR(WTwindow_getfocaldistance(w), -at[2], 1e-4);
}

TEST_F(Windows, TheFrameRateIsTimedOnTheReplaceableClock) {
    korvant::FakeClock clock(1000);
    // Declared after the clock it refers to, so it is destroyed first, before the clock goes.
    korvant::ScopedClock scoped(clock);
    EXPECT_EQ(WTuniverse_framerate(), 0);
    WTuniverse_go1();
    EXPECT_EQ(WTuniverse_framerate(), 0); // one frame: no rate yet
    WTuniverse_go1();
    EXPECT_EQ(WTuniverse_framerate(), 0); // no time passed
    // Steps of 50 milliseconds give 1000 / 50 = 20 frames a second. The frame above that took no
    // time must have dropped out by now: 41 intervals over 2 seconds would give 20.5, outside the
    // tolerance.
    for (int i = 0; i < 40; ++i) {
        clock.Advance(50);
        WTuniverse_go1();
    }
    EXPECT_NEAR(WTuniverse_framerate(), 20.0f, 0.01f);
    // 16 frames of 250 milliseconds must be enough to forget the faster ones. A single 50
    // millisecond interval still counted would give 17 / 4.05, about 4.2, so the rate may span at
    // most 16 intervals.
    for (int i = 0; i < 16; ++i) {
        clock.Advance(250);
        WTuniverse_go1();
    }
    EXPECT_NEAR(WTuniverse_framerate(), 4.0f, 0.01f); // only the last frames count
}

} // namespace
