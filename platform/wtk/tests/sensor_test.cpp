// The mouse driver, sensors and motion links: the raw data the driver reports
// of the fed pointing device, the record a sensor's update sets, and the
// relative motion each frame applies to the linked viewpoints.
#include "wt.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Each test gets a universe of its own. A test makes the mouse sensor, feeds the driver or gives
// the sensor another update function, then calls WTuniverse_go1 to run one frame. Only after that
// frame does it read the raw data or the viewpoints, since fed input and link motion take effect
// there.
class WtkSensor : public ::testing::Test {
protected:
    void SetUp() override {
        WTuniverse_new(512, 0);
        // Starts at position 0, 0 with no button held, so a press reported in a test cannot depend
        // on what the test before fed last.
        WTmouse_feed(0, 0, 0);
    }
    void TearDown() override { WTuniverse_delete(); }
};

// An update that turns about y and moves along z by fixed steps.
void StepUpdate(WTsensor* sensor) {
    // The raw update runs first and the fixed record is set last, so this step is what the frame
    // applies, whatever the driver read.
    WTmouse_rawupdate(sensor);
    const WTp3 t = {0, 0, 2};
    const WTp3 yAxis = {0, 1, 0};
    WTq q;
    WTq_fromaxis(q, yAxis, 0.5f);
    WTsensor_setrecord(sensor, t, q);
}

TEST_F(WtkSensor, TheMouseDriverReportsPositionHeldButtonsAndAPressOnce) {
    WTsensor* mouse = WTmouse_new();
    ASSERT_NE(mouse, nullptr);
    EXPECT_EQ(WTmouse_new(), mouse) << "one mouse sensor per universe";
    EXPECT_EQ(WTuniverse_getdisplayconfig(), 512);
    EXPECT_FLOAT_EQ(WTsensor_getsensitivity(mouse), 1.0f);
    EXPECT_NEAR(WTsensor_getangularrate(mouse), 0.0872660f, 1e-7);
    // The rows form a sequence, because a press is judged against the row before. LEFTDOWN comes
    // with the first frame of a press, is gone while the button stays held, and returns after the
    // release in row five. The unknown bit 0x4000 in the last row must be dropped.
    const struct {
        float x, y;
        int fed;
        int reported;
    } cases[] = {
        {10, 20, 0, 0},
        {11, 21, WTMOUSE_LEFTBUTTON, WTMOUSE_LEFTBUTTON | WTMOUSE_LEFTDOWN},
        {12, 22, WTMOUSE_LEFTBUTTON, WTMOUSE_LEFTBUTTON},
        {12, 22, WTMOUSE_LEFTBUTTON | WTMOUSE_RIGHTBUTTON,
         WTMOUSE_LEFTBUTTON | WTMOUSE_RIGHTBUTTON},
        {13, 23, 0, 0},
        {14, 24, WTMOUSE_LEFTBUTTON | 0x4000, WTMOUSE_LEFTBUTTON | WTMOUSE_LEFTDOWN},
    };
    for (const auto& c : cases) {
        WTmouse_feed(c.x, c.y, c.fed);
        WTuniverse_go1();
        const WTmouse_rawdata* raw = WTsensor_getrawdata(mouse);
        ASSERT_NE(raw, nullptr);
        EXPECT_EQ(raw->pos[0], c.x);
        EXPECT_EQ(raw->pos[1], c.y);
        EXPECT_EQ(raw->buttons, c.reported) << c.x;
    }
    EXPECT_EQ(WTsensor_getrawdata(nullptr), nullptr);
}

TEST_F(WtkSensor, ALinkedViewpointMovesAlongAndTurnsAboutItsOwnAxesEveryFrame) {
    WTsensor* mouse = WTmouse_new();
    WTsensor_setupdatefn(mouse, StepUpdate);
    WTviewpoint* linked = WTviewpoint_new();
    WTviewpoint* other = WTviewpoint_new();
    // Turned a quarter about y: its own z is the world's x.
    const WTp3 yAxis = {0, 1, 0};
    WTq q;
    WTq_fromaxis(q, yAxis, static_cast<float>(M_PI / 2));
    WTviewpoint_setorientation(linked, q);
    WTmotionlink* link = WTmotionlink_new(mouse, linked);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(WTmotionlink_find(mouse, linked), link);
    EXPECT_EQ(WTmotionlink_find(mouse, other), nullptr);
    WTuniverse_go1();
    WTp3 p;
    WTviewpoint_getposition(linked, p);
    // The move uses the orientation from before this frame's turn: 2 along its own z gives x = 2.
    // Turning first would give 2 * sin(pi / 2 + 0.5), about 1.76.
    EXPECT_NEAR(p[0], 2.0f, 1e-5);
    EXPECT_NEAR(p[2], 0.0f, 1e-5);
    WTuniverse_go1();
    WTviewpoint_getorientation(linked, q);
    // For a turn about y alone, q[1] is the sine and q[3] the cosine of half the angle, hence the
    // doubled atan2.
    EXPECT_NEAR(2 * std::atan2(q[1], q[3]), M_PI / 2 + 1.0, 1e-5) << "half a radian each frame";
    WTviewpoint_getposition(other, p);
    EXPECT_EQ(p[0], 0.0f) << "an unlinked viewpoint stays";
    WTmotionlink_delete(link);
    EXPECT_EQ(WTsensor_numlinks(mouse), 0);
    WTviewpoint_getposition(linked, p);
    const float x = p[0];
    WTuniverse_go1();
    WTviewpoint_getposition(linked, p);
    EXPECT_EQ(p[0], x) << "no link, no motion";
    WTmotionlink_delete(link); // a deleted link is no link
}

TEST_F(WtkSensor, DeletingTheViewpointOrTheSensorDeletesItsLinks) {
    WTsensor* mouse = WTmouse_new();
    WTviewpoint* vp = WTviewpoint_new();
    WTmotionlink_new(mouse, vp);
    WTmotionlink_new(mouse, WTviewpoint_new());
    EXPECT_EQ(WTsensor_numlinks(mouse), 2);
    WTviewpoint_delete(vp);
    EXPECT_EQ(WTsensor_numlinks(mouse), 1);
    // Runs a frame with one link left, so a link still pointing at the deleted viewpoint would be
    // followed here.
    WTuniverse_go1();
    WTsensor_delete(mouse);
    EXPECT_EQ(WTmotionlink_new(nullptr, WTviewpoint_new()), nullptr);
    EXPECT_NE(WTmouse_new(), nullptr) << "a new mouse sensor after the old one went";
    WTuniverse_go1();
}

TEST_F(WtkSensor, ASensorWhoseDriverDoesNotOpenIsNotMade) {
    // The lambda captures nothing, so it converts to the plain function pointer the sensor takes
    // as its open function.
    auto refuse = [](WTsensor*) -> FLAG { return FALSE; };
    EXPECT_EQ(WTsensor_new(refuse, nullptr, nullptr, 0, 1), nullptr);
}

TEST_F(WtkSensor, EulerAnglesTurnAboutXThenYThenZ) {
    // With the y angle at zero the test settles the order of x and z. Turned about z first, y
    // would go to -x and stay there under x.
    const WTp3 euler = {static_cast<float>(M_PI / 2), 0, static_cast<float>(M_PI / 2)};
    WTq q;
    WTeuler_2q(euler, q);
    // y turned about x goes to z, then about z stays z.
    const WTp3 y = {0, 1, 0};
    WTp3 r;
    WTp3_rotate(y, q, r);
    EXPECT_NEAR(r[0], 0, 1e-6);
    EXPECT_NEAR(r[1], 0, 1e-6);
    EXPECT_NEAR(r[2], 1, 1e-6);
    // x stays under x, then goes to y under z.
    const WTp3 x = {1, 0, 0};
    WTp3_rotate(x, q, r);
    EXPECT_NEAR(r[1], 1, 1e-6);
}

TEST_F(WtkSensor, ViewpointsByNameAndAxisAlignment) {
    WTviewpoint* a = WTviewpoint_new();
    WTviewpoint* b = WTviewpoint_new();
    WTviewpoint_setname(b, "Preview");
    EXPECT_EQ(WTviewpoint_getbyname("Preview"), b);
    EXPECT_EQ(WTviewpoint_getbyname("None"), nullptr);
    EXPECT_EQ(WTuniverse_getviewpoints(), a);
    EXPECT_EQ(WTviewpoint_next(a), b);
    EXPECT_EQ(WTviewpoint_next(b), nullptr);
    // The length of 3 is deliberate input: alignment must depend on the direction alone, as the
    // rotated unit axis is compared with -1.
    const WTp3 down = {0, 0, -3};
    const WTp3 axes[] = {{0.3f, 0.5f, 0.8f}, {0, 0, 1}, {0, 0, -1}};
    for (const auto& axis : axes) {
        WTq q;
        const float n = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
        // The first axis has length 0.99, so it is scaled to unit length before it makes a
        // quaternion.
        const WTp3 unit = {axis[0] / n, axis[1] / n, axis[2] / n};
        WTq_fromaxis(q, unit, 1.1f);
        WTviewpoint_setorientation(a, q);
        WTviewpoint_alignaxis(a, Y, down);
        WTviewpoint_getorientation(a, q);
        const WTp3 up = {0, 1, 0};
        WTp3 r;
        WTp3_rotate(up, q, r);
        EXPECT_NEAR(r[0], 0, 1e-5);
        EXPECT_NEAR(r[1], 0, 1e-5);
        EXPECT_NEAR(r[2], -1, 1e-5);
    }
    // Pointing the opposite way: half a turn.
    WTq q = {0, 0, 0, 1};
    WTviewpoint_setorientation(a, q);
    // Opposite vectors have a zero cross product, which gives no axis to turn about, so this case
    // needs an axis chosen some other way.
    const WTp3 minusY = {0, -1, 0};
    WTviewpoint_alignaxis(a, Y, minusY);
    WTviewpoint_getorientation(a, q);
    const WTp3 up = {0, 1, 0};
    WTp3 r;
    WTp3_rotate(up, q, r);
    EXPECT_NEAR(r[1], -1, 1e-5);
}

TEST_F(WtkSensor, OtherOptionsAreKept) {
    EXPECT_FALSE(WTuniverse_getoption(10));
    WTuniverse_setoption(10, TRUE);
    EXPECT_TRUE(WTuniverse_getoption(10));
    WTuniverse_setoption(10, FALSE);
    EXPECT_FALSE(WTuniverse_getoption(10));
}

} // namespace
