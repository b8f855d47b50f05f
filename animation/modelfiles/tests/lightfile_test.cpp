/*
 * Tests reading and writing of light files through the toolkit's light nodes. Two tests write
 * small text files, load them under a group and inspect the children that appear, along with the
 * captured messages. The third builds lights in code, saves each one, loads it into a fresh group
 * and compares the two nodes.
 */
#include "modelfiles_fixture.h"

namespace {

using LightFile = ModelFilesTest;

// Children come back in node order, which the tests rely on to match lights with the lines that
// made them.
std::vector<WTnode*> Lights(WTnode* parent) {
    std::vector<WTnode*> lights;
    for (int i = 0; i < WTnode_numchildren(parent); ++i)
        lights.push_back(WTnode_getchild(parent, i));
    return lights;
}

TEST_F(LightFile, ReadsEveryKindWithItsAttributes) {
    WTnode* group = WTgroupnode_new(WTuniverse_getrootnodes());
    // Seven lights come from nine lines: the first is the heading, and the line beginning with
    // "pos" belongs to the spot before it. The capital in "Spot" is deliberate input, as that line
    // must give a light too.
    const std::string path = Write("l.lights", "//lights -- test\n"
                                               "spot pos 1 2 3 angle 45\n"
                                               "Spot anglerad 0.5 exp 2\n"
                                               "point rgb 0xff0000 diff 0 1 0 att 1 0.5 0\n"
                                               "spot\n"
                                               "pos 4 5 6\n"
                                               "directed dir 0 0 -1 int 0.5 spec 1 1 0\n"
                                               "ambient int 0.3 amb 0.1 0.2 0.3\n"
                                               "spot angle 120 exp 200\n");
    ASSERT_TRUE(WTlightnode_load(group, path.c_str()));
    const auto lights = Lights(group);
    // Messages() empties the captured text, but the streamed part runs only when the assertion
    // fails, so the Said checks further down still find their messages.
    ASSERT_EQ(lights.size(), 7u) << Messages();
    EXPECT_EQ(WTlightnode_gettype(lights[0]), WTLIGHT_SPOT);
    // The file gives degrees and the node returns radians: 45 becomes about 0.785. The "anglerad"
    // value of the next light is passed through as 0.5.
    EXPECT_FLOAT_EQ(WTlightnode_getangle(lights[0]), 45 * 0.017453292f);
    EXPECT_FLOAT_EQ(WTlightnode_getangle(lights[1]), 0.5f);
    EXPECT_EQ(WTlightnode_getexponent(lights[1]), 2.0f);
    float r, g, b;
    WTlightnode_getdiffuse(lights[2], &r, &g, &b);
    EXPECT_EQ((std::vector<float>{r, g, b}), (std::vector<float>{1, 0, 0})); // rgb over diff
    WTp3 p;
    WTlightnode_getposition(lights[3], p);
    EXPECT_EQ(p[2], 6.0f); // "pos" on the line after "spot"
    EXPECT_EQ(WTlightnode_gettype(lights[4]), WTLIGHT_DIRECTED);
    WTlightnode_getspecular(lights[4], &r, &g, &b);
    EXPECT_EQ(b, 0.0f);
    EXPECT_EQ(WTlightnode_gettype(lights[5]), WTLIGHT_AMBIENT);
    WTlightnode_getambient(lights[5], &r, &g, &b);
    EXPECT_FLOAT_EQ(g, 0.2f);
    // The last spot asks for 120 degrees and exponent 200, both out of range. The light is still
    // created, with an angle of 0.5235988, which is 30 degrees, and an exponent of 0.
    EXPECT_FLOAT_EQ(WTlightnode_getangle(lights[6]), 0.5235988f); // the default
    EXPECT_EQ(WTlightnode_getexponent(lights[6]), 0.0f);
    EXPECT_TRUE(Said("Spot light angle must be between 0 and 90.\n"));
    EXPECT_TRUE(Said("Spot light exponent must be equal to 0.0 or between 1.0 and 128.0.\n"));
}

TEST_F(LightFile, BadTokensAreReportedAndReadingGoesOn) {
    WTnode* group = WTgroupnode_new(WTuniverse_getrootnodes());
    const std::string path = Write("l.lights", "//lights\n"
                                               "lamp\n"
                                               "directed dir 0 0 1 pos\n"
                                               "pos 1 2 3\n"
                                               "point int x\n"
                                               "point int 2 shiny\n"
                                               "spot anglerad 2\n");
    // Loading succeeds although most of the lines hold a mistake; a bad token costs at most its
    // own light.
    ASSERT_TRUE(WTlightnode_load(group, path.c_str()));
    const auto lights = Lights(group);
    // "pos" is no attribute of a directed light: within its line it is
    // reported, first on a line it begins a point light; "point int x" is
    // not created.
    ASSERT_EQ(lights.size(), 4u);
    EXPECT_EQ(WTlightnode_gettype(lights[1]), WTLIGHT_POINT);
    EXPECT_EQ(WTlightnode_getintensity(lights[2]), 2.0f);
    // The text is taken once and searched several times, because a second call to Messages() would
    // return an empty string.
    const std::string m = Messages();
    EXPECT_NE(m.find("Unknown light type.\n"), std::string::npos);
    EXPECT_NE(m.find("unknown light attribute.\n"), std::string::npos);
    EXPECT_NE(m.find("light intensity invalid."), std::string::npos);
    EXPECT_NE(m.find("Spot light angle (anglerad) must be between 0 and 1.57.\n"),
              std::string::npos);
    // A file that cannot be found makes the load itself fail, unlike bad content.
    EXPECT_FALSE(WTlightnode_load(group, Path("missing").c_str()));
}

TEST_F(LightFile, EveryKindRoundTrips) {
    WTnode* group = WTgroupnode_new(WTuniverse_getrootnodes());
    WTnode* spot = WTlightnode_newspot(group);
    // The direction already has length 1 (0.36 + 0.64), so normalising it on the way would not
    // change the values compared later.
    const WTp3 pos = {1, -2, 3.5f}, dir = {0, 0.6f, -0.8f};
    WTlightnode_setposition(spot, pos);
    WTlightnode_setdirection(spot, dir);
    WTlightnode_setangle(spot, 0.7f);
    WTlightnode_setexponent(spot, 12);
    WTlightnode_setattenuation(spot, 1, 0.25f, 0.125f);
    WTlightnode_setambient(spot, 0.1f, 0.2f, 0.3f);
    WTlightnode_setdiffuse(spot, 0.4f, 0.5f, 0.6f);
    WTlightnode_setspecular(spot, 0.7f, 0.8f, 0.9f);
    WTlightnode_setintensity(spot, 0.75f);
    // The remaining lights get only a few values of their own, so their other attributes test that
    // defaults survive saving and loading.
    WTnode* point = WTlightnode_newpoint(group);
    WTlightnode_setposition(point, pos);
    WTnode* directed = WTlightnode_newdirected(group);
    WTlightnode_setdirection(directed, dir);
    WTnode* ambient = WTlightnode_newambient(group);
    WTlightnode_setambient(ambient, 0.3f, 0.3f, 0.4f);
    for (WTnode* light : {spot, point, directed, ambient}) {
        // Each light overwrites the same file, so a load must give exactly one child, which the
        // count below confirms.
        const std::string path = Path("one.lights");
        ASSERT_TRUE(WTlightnode_save(light, path.c_str()));
        // This group has no parent, so each turn of the loop deletes it, also on the early way out
        // for ambient lights.
        WTnode* target = WTgroupnode_new(nullptr);
        ASSERT_TRUE(WTlightnode_load(target, path.c_str()));
        ASSERT_EQ(WTnode_numchildren(target), 1) << Read(path);
        WTnode* back = WTnode_getchild(target, 0);
        EXPECT_EQ(WTlightnode_gettype(back), WTlightnode_gettype(light));
        EXPECT_NEAR(WTlightnode_getintensity(back), WTlightnode_getintensity(light), 1e-6);
        float a[3], b[3];
        WTlightnode_getambient(light, &a[0], &a[1], &a[2]);
        WTlightnode_getambient(back, &b[0], &b[1], &b[2]);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(a[i], b[i], 1e-6);
        // For an ambient light only type, intensity and ambient colour are compared; the checks
        // below belong to the other kinds.
        if (light == ambient) {
            WTnode_delete(target);
            continue;
        }
        WTlightnode_getdiffuse(light, &a[0], &a[1], &a[2]);
        WTlightnode_getdiffuse(back, &b[0], &b[1], &b[2]);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(a[i], b[i], 1e-6);
        WTlightnode_getspecular(light, &a[0], &a[1], &a[2]);
        WTlightnode_getspecular(back, &b[0], &b[1], &b[2]);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(a[i], b[i], 1e-6);
        // Position and attenuation are compared for spot and point lights.
        if (light != directed) {
            WTlightnode_getposition(light, a);
            WTlightnode_getposition(back, b);
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(a[i], b[i], 1e-6);
            WTlightnode_getattenuation(light, &a[0], &a[1], &a[2]);
            WTlightnode_getattenuation(back, &b[0], &b[1], &b[2]);
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(a[i], b[i], 1e-6);
        }
        // Direction is compared for spot and directed lights.
        if (light != point) {
            WTlightnode_getdirection(light, a);
            WTlightnode_getdirection(back, b);
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(a[i], b[i], 1e-6);
        }
        if (light == spot) {
            EXPECT_NEAR(WTlightnode_getangle(back), 0.7f, 1e-6);
            EXPECT_EQ(WTlightnode_getexponent(back), 12.0f);
        }
        WTnode_delete(target);
    }
    // Saving takes a light node, so a group is refused with a message.
    EXPECT_FALSE(WTlightnode_save(group, Path("g.lights").c_str()));
    EXPECT_TRUE(Said("Node type should be light or ambient\n"));
    // Switched off last, since the saves above need it on. The same spot that was saved earlier
    // must now be refused.
    WTuniverse_setoption(WTOPTION_SAVING, FALSE);
    EXPECT_FALSE(WTlightnode_save(spot, Path("off.lights").c_str()));
}

} // namespace
