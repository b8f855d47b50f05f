// The scene side's small pieces: path clean-up, the mouse sensitivity kept
// on the kit's sensor, the idle hook's use of the kernel's answer, and the
// component folder taken from a module path.
#include "ZuCBaseView3D.h"
#include "ZuCLocalIdleProcessing.h"
#include "ZuCObserverReAssignment.h"
#include "ZuCOrbaneApp.h"
#include "ZuCOrbaneDoc.h"
#include "ZuCRyUtilityFunctions.h"
#include "ZuCSceneNavigatorItems.h"
#include "ZuCSensor3D.h"
#include "ZuCSplitterEx.h"
#include "ZuCWTKUniverse.h"
#include "win32/messagebox.h"
#include "wt.h"

#include <gtest/gtest.h>

#include <string>

// Without the component there is no application idle step to run.
void ZuCLocalIdleProcessing::RunIdleStep() {}

namespace {

// CString may hold wide characters, so the text goes through CStringA first; a std::string then
// compares by content and prints readably when a check fails.
std::string Text(const CString& text) {
    return std::string(static_cast<LPCSTR>(CStringA(text)));
}

TEST(ZuCRyUtilityFunctions, NormalizePathUsesSingleBackslashes) {
    // Slashes and backslashes count alike, and a run that mixes them collapses to one backslash:
    // three separators in a row give a single one. A name without separators and an empty path
    // come back unchanged.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"C://Models\\\\Cars\\car.wrl", "C:\\Models\\Cars\\car.wrl"},
        {"////", "\\"},
        {"\\/\\", "\\"},
        {"models/car.wrl", "models\\car.wrl"},
        {"car.wrl", "car.wrl"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Text(ZuCRyUtilityFunctions::NormalizePath(CString(c.in))), c.out) << c.in;
}

class SensorTest : public ::testing::Test {
protected:
    // The sensor and its sensitivity outlive a ZuCSensor3D object, so the universe is released
    // after each test to keep one test's setting out of the next.
    void TearDown() override { ZuCWTKUniverse::Release(); }
};

TEST_F(SensorTest, NewSensorHolderSetsSensitivityFive) {
    ZuCSensor3D sensor;
    EXPECT_NE(ZuCSensor3D::GetSensor(), nullptr);
    EXPECT_EQ(ZuCSensor3D::GetMouseSensitivity(), 5);
}

TEST_F(SensorTest, EverySettingReadsBackUnchanged) {
    // 7 x 0.1f x 10 lies just below 7 in float; the read-back rounds.
    for (int v = 0; v <= 10; ++v) {
        ZuCSensor3D::SetMouseSensitivity(v);
        EXPECT_EQ(ZuCSensor3D::GetMouseSensitivity(), v);
    }
}

TEST_F(SensorTest, SettingMarksTheUniverseReady) {
    // The sensor is fetched before the count is read, so that whatever its creation does to the
    // count stays out of the difference.
    ZuCSensor3D::GetSensor();
    const long before = WTuniverse_getreadycount();
    ZuCSensor3D::SetMouseSensitivity(3);
    EXPECT_EQ(WTuniverse_getreadycount(), before + 1);
}

class CountingIdle : public ZuCLocalIdleProcessing {
public:
    long base = 0;
    int steps = 0;

protected:
    // Stands in for the kernel's idle handling, so a test chooses the answer that OnIdle has to
    // act on.
    long BaseOnIdle(LONG, int*) override { return base; }
    void RunIdleStep() override { ++steps; }
};

TEST(ZuCLocalIdleProcessing, NegativeKernelAnswerSkipsTheStep) {
    // Zero and positive answers both run the step once; a negative one suppresses it. OnIdle hands
    // the answer back in all three cases.
    const struct {
        long base;
        int steps;
    } cases[] = {{0, 1}, {1, 1}, {-1, 0}};
    for (const auto& c : cases) {
        CountingIdle idle;
        idle.base = c.base;
        EXPECT_EQ(idle.OnIdle(0), static_cast<BOOL>(c.base));
        EXPECT_EQ(idle.steps, c.steps) << c.base;
    }
}

TEST(ZuCOrbaneApp, ModuleDirectoryEndsAtTheLastSeparator) {
    // Both separators are recognised and the last one is kept in the result, so a file name can be
    // appended directly. A bare file name gives an empty folder.
    const struct {
        const char* path;
        const char* directory;
    } cases[] = {
        {"C:\\Korvant\\Orbane.dll", "C:\\Korvant\\"},
        {"/opt/korvant/lib/libOrbane.so", "/opt/korvant/lib/"},
        {"libOrbane.so", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Text(ZuCOrbaneApp::DirectoryOfModulePath(CString(c.path))), c.directory);
}

} // namespace
