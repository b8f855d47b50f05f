/*
 * Checks what lights and fog a new scene starts with, how sun and fog settings reach the toolkit's
 * nodes, and how they are read from an ini section. The tests drive the ZuCAtmospherics of the
 * fixture's scene and compare its getters, or values read back from the light and fog nodes, with
 * expected numbers. The fog node exists only while fog is enabled, so tests that inspect it switch
 * fog on first.
 */
#include "ZuCAtmospherics.h"
#include "ZuCIniAccessObject.h"
#include "scene_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class AtmosphericsTest : public SceneTest {
protected:
    ZuCAtmospherics* Atmo() { return scene_->GetAtmospherics(); }
};

TEST_F(AtmosphericsTest, SunDirectionFromAzimuthAndElevation) {
    // The last row changes elevation alone: x stays at -1 and z becomes -0.940, minus the sine of
    // 70 degrees, so the expected vector is about 1.37 long and not normalised. The table is
    // rounded to three decimals, hence the tolerance of 1e-3 below.
    struct Case {
        float azimuth, elevation;
        float x, y, z;
    } cases[] = {{0, 0, -1, 0, 0},
                 {70, 0, 0.198f, -0.980f, 0},
                 {90, 0, 0.423f, -0.906f, 0},
                 {0, 70, -1, 0, -0.940f}};
    for (const Case& c : cases) {
        Atmo()->SetSunLightAzimuth(c.azimuth);
        Atmo()->SetSunLightElevation(c.elevation);
        WTp3 d;
        WTlightnode_getdirection(Atmo()->GetSunLight(), d);
        EXPECT_NEAR(d[0], c.x, 1e-3) << c.azimuth << "/" << c.elevation;
        EXPECT_NEAR(d[1], c.y, 1e-3) << c.azimuth << "/" << c.elevation;
        EXPECT_NEAR(d[2], c.z, 1e-3) << c.azimuth << "/" << c.elevation;
    }
}

TEST_F(AtmosphericsTest, LightsOfANewScene) {
    EXPECT_STREQ(WTnode_getname(Atmo()->GetSunLight()), "__SYSTEM_LIGHT_DIRECTED__");
    EXPECT_FLOAT_EQ(Atmo()->GetSunLightIntensity(), 0.6f);
    EXPECT_FLOAT_EQ(Atmo()->GetHeadLightIntensity(), 0.6f);
    EXPECT_FLOAT_EQ(Atmo()->GetSunLightAzimuth(), 70.0f);
    EXPECT_FLOAT_EQ(Atmo()->GetSunLightElevation(), 70.0f);
    EXPECT_EQ(WTlightnode_gettype(Atmo()->GetHeadLight()), WTLIGHT_POINT);
    EXPECT_EQ(Atmo()->GetFogNode(), nullptr);
    // The fog settings start at what a new fog node shows, in this
    // interface's units.
    int r, g, b, a;
    Atmo()->GetFogColor(r, g, b, a);
    // A node red of 0.9 times 255 is 229.5, reported as 230; alpha uses a scale of 100 instead, so
    // 0.5 gives 50.
    EXPECT_EQ(r, 230);
    EXPECT_EQ(a, 50);
    EXPECT_EQ(Atmo()->GetFogMode(), 1);
}

TEST_F(AtmosphericsTest, FogSwitchedOnAgainStartsFromTheNodeDefaults) {
    Atmo()->SetFogEnabled(TRUE);
    Atmo()->SetFogRange(400);
    Atmo()->SetFogMode(3);
    WTnode* fog = Atmo()->GetFogNode();
    EXPECT_FLOAT_EQ(WTfognode_getrange(fog), 400.0f);
    // The linear start follows the range at a tenth of it, 400 giving 40. A new node has 2 for a
    // range of 150, so its defaults do not come from this rule.
    EXPECT_FLOAT_EQ(WTfognode_getlinearstart(fog), 40.0f);
    Atmo()->SetFogEnabled(FALSE);
    EXPECT_EQ(Atmo()->GetFogNode(), nullptr);
    Atmo()->SetFogEnabled(TRUE);
    // Switching fog off dropped the first node, so the pointer has to be fetched again.
    fog = Atmo()->GetFogNode();
    ASSERT_NE(fog, nullptr);
    EXPECT_EQ(WTnode_getchild(scene_->GetSystemGroup(), 0), fog);
    EXPECT_STREQ(WTnode_getname(fog), "__SYSTEM_FOGNODE__");
    EXPECT_FLOAT_EQ(WTfognode_getrange(fog), 150.0f);
    EXPECT_FLOAT_EQ(WTfognode_getlinearstart(fog), 2.0f);
    EXPECT_EQ(WTfognode_getmode(fog), 1);
    float r, g, b, a;
    WTfognode_getcolor(fog, &r, &g, &b, &a);
    EXPECT_FLOAT_EQ(r, 0.9f);
    EXPECT_FLOAT_EQ(a, 0.5f);
}

TEST_F(AtmosphericsTest, ColoursReachTheToolkitScaledToItsRange) {
    Atmo()->SetFogEnabled(TRUE);
    // Colours are divided by 255 and alpha by 100: 51 becomes 0.2, and an alpha of 100 becomes 1.
    Atmo()->SetFogColor(255, 0, 51, 100);
    float r, g, b, a;
    WTfognode_getcolor(Atmo()->GetFogNode(), &r, &g, &b, &a);
    EXPECT_FLOAT_EQ(r, 1.0f);
    EXPECT_FLOAT_EQ(g, 0.0f);
    EXPECT_FLOAT_EQ(b, 0.2f);
    EXPECT_FLOAT_EQ(a, 1.0f);
    int ir, ig, ib, ia;
    Atmo()->GetFogColor(ir, ig, ib, ia);
    EXPECT_EQ(ib, 51);
    Atmo()->SetSunLightColor(255, 102, 0);
    WTlightnode_getdiffuse(Atmo()->GetSunLight(), &r, &g, &b);
    EXPECT_FLOAT_EQ(r, 1.0f);
    EXPECT_FLOAT_EQ(g, 0.4f);
}

TEST_F(AtmosphericsTest, SectionValues) {
    struct Case {
        const char* sun;
        const char* fog;
        BOOL sunOn, fogOn;
    } cases[] = {
        {"false", "True", FALSE, TRUE}, {"no", "yes", TRUE, FALSE}, {"FALSE", "TRUE", FALSE, TRUE}};
    // From one row to the next both switches flip, so a later pass cannot succeed on the state
    // left by the one before.
    for (const Case& c : cases) {
        const std::string path =
            Write("atmo.ini", std::string("[ATMOSPHERICS]\nHeadLightIntensity=0.25\n"
                                          "SunLightIntensity=abc\nSunLightAzimuth=10\n"
                                          "SunLightEnabled=") +
                                  c.sun + "\nFogEnabled=" + c.fog + "\n");
        ZuCIniAccessObject file;
        ASSERT_EQ(file.Open(path.c_str()), 0);
        // Set beforehand so that the last check proves loading clears the flag, not merely that
        // nothing set it.
        doc_.SetSceneModified(TRUE);
        Atmo()->LoadSettings(_T("atmospherics"), &file);
        file.Close(FALSE);
        EXPECT_EQ(Atmo()->IsSunLightEnabled(), c.sunOn) << c.sun;
        EXPECT_EQ(WTnode_isenabled(Atmo()->GetSunLight()), c.sunOn) << c.sun;
        EXPECT_EQ(Atmo()->IsFogEnabled(), c.fogOn) << c.fog;
        EXPECT_FLOAT_EQ(Atmo()->GetHeadLightIntensity(), 0.25f);
        EXPECT_FLOAT_EQ(Atmo()->GetSunLightIntensity(), 0.6f); // not a number
        EXPECT_FLOAT_EQ(Atmo()->GetSunLightAzimuth(), 10.0f);
        EXPECT_FLOAT_EQ(Atmo()->GetSunLightElevation(), 70.0f); // absent
        EXPECT_FALSE(doc_.GetSceneModified());
    }
}

TEST_F(AtmosphericsTest, OtherSectionNamesAreIgnored) {
    const std::string path = Write("atmo.ini", "[FOG]\nFogEnabled=TRUE\n");
    ZuCIniAccessObject file;
    ASSERT_EQ(file.Open(path.c_str()), 0);
    Atmo()->LoadSettings(_T("FOG"), &file);
    // SunLightEnabled is not in the input, so finding it below would mean that SaveSettings had
    // written to this section.
    Atmo()->SaveSettings(_T("FOG"), &file);
    EXPECT_FALSE(Atmo()->IsFogEnabled());
    CString value;
    EXPECT_NE(file.GetValue(_T("FOG"), _T("SunLightEnabled"), 0, value), 0);
    file.Close(FALSE);
}

} // namespace
