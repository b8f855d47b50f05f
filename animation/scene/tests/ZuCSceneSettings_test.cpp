/*
 * Writes a scene to an INI-style settings file, loads such files into a scene, and checks what
 * reached the objects or the text. Bodies have to be in the scene before LoadSettings runs,
 * because a body section is matched by name to an existing body, whereas an observer section
 * creates its observer. A test gets its file either from SaveSettings or as handwritten text
 * through the fixture's Write, then reads the outcome from the objects, the raw file or the log.
 * Scene and test share the document's modified flag, which a save or a load is expected to leave
 * cleared.
 */
#include "ZuCAtmospherics.h"
#include "ZuCCommands.h"
#include "ZuCExperimentAccessProvider.h"
#include "ZuCObserver3D.h"
#include "ZuCObservers3D.h"
#include "scene_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

class SceneSettings : public SceneTest {
protected:
    // A fresh scene in place of the current one, as reopening a document does.
    void Reopen() {
        ZuCClearSceneCommand clear(scene_.get());
        clear.ClearScene();
        // Resetting first destroys the old scene before the new one is built; assigning from
        // make_unique alone would construct the second while the first still existed. doc_ is not
        // replaced, so its modified flag carries over, and the caller has to add its bodies again.
        scene_.reset();
        scene_ = std::make_unique<ZuCScene3D>(&doc_, nullptr);
    }
    // Returns the header names in file order, duplicates included, so comparing the result checks
    // both which sections exist and how they are ordered.
    std::vector<std::string> Sections(const std::string& path) {
        std::vector<std::string> names;
        const std::string text = Read(path);
        for (size_t at = text.find('['); at != std::string::npos; at = text.find('[', at + 1)) {
            const size_t close = text.find(']', at);
            // An unclosed bracket ends the scan; the names found so far are still returned.
            if (close == std::string::npos)
                break;
            // A bracket counts only at the start of a line, so "[A]\nKey=[x]" yields just A. This
            // holds for CRLF files too, since the newline is still the last character before a
            // header.
            if (at == 0 || text[at - 1] == '\n')
                names.push_back(text.substr(at + 1, close - at - 1));
        }
        return names;
    }
    // Only builds the name; unlike Write it creates no file, which the missing-file test depends
    // on.
    std::string Path(const char* name) { return (dir_ / name).string(); }
};

using Names = std::vector<std::string>;

TEST_F(SceneSettings, RoundTripOfBodiesObserversAtmosphericsAndRenderMode) {
    ZuCMovableBody3D* car = AddMovable(_T("Car"), 2);
    car->SetCenterRotationZ(30);
    car->SetCenterTranslationX(0.25f);
    car->SetScaleY(80);
    car->SetTransparency(0.5f);
    car->SetRenderMode(4);
    float pose[4][4];
    // Angle 0 leaves the rotation part as identity, so the pose is a plain shift by 4, 5, 6.
    PoseMatrix(0, 4, 5, 6, pose);
    car->SetPose(pose);
    AddMovable(_T("Wheel"));
    ZuCStaticBody3D* house = AddStatic(_T("House"));
    house->SetRenderMode(3);
    ZuCObserver3D* cam = scene_->GetObservers()->AddObserver(_T("Cam"), TRUE, TRUE);
    cam->SetFollowMode(_T("Fixed_to_Object"));
    cam->SetConnectedBody(car);
    cam->SetOffsetRotation(1, 2, 3);
    cam->SetOffsetTranslation(-4, 0, 2);
    const WTp3 freePosition = {7, 8, 9};
    scene_->GetObservers()->GetFreeObserver2()->SetPosition(freePosition);
    scene_->GetAtmospherics()->SetSunLightAzimuth(33);
    scene_->GetAtmospherics()->SetFogEnabled(TRUE);
    // The bodies' own modes, 4 and 3, are expected to survive this global mode and to come back
    // from the file.
    scene_->SetGlobalRenderMode(0, FALSE);
    const std::string path = Path("scene.ini");
    EXPECT_EQ(scene_->SaveSettings(path.c_str()), 0);
    EXPECT_FALSE(doc_.GetSceneModified());
    // Bodies are numbered per kind, so House is STATICBODY_1 although it is the third body. The
    // two free observers get no section of their own; their positions are keys such as
    // LastPositionFreeObserver2.
    EXPECT_EQ(Sections(path), (Names{"Scene Settings", "MOVABLEBODY_1", "MOVABLEBODY_2",
                                     "STATICBODY_1", "OBSERVER_1", "ATMOSPHERICS"}));
    const std::string text = Read(path);
    EXPECT_NE(text.find("VERSION=1"), std::string::npos);
    // The mode is stored by name: the 0 set above is written as Gouraud and has to be read back as
    // 0.
    EXPECT_NE(text.find("LastGlobalRenderMode=Gouraud"), std::string::npos);
    EXPECT_NE(text.find("FollowMode=Fixed_to_Object"), std::string::npos);
    EXPECT_NE(text.find("LastPositionFreeObserver2=7.000000 8.000000 9.000000"), std::string::npos);

    Reopen();
    car = AddMovable(_T("Car"));
    // Added unlisted on purpose: the IsListed check below passes only if loading the matching
    // section lists the body.
    ZuCMovableBody3D* wheel = AddMovable(_T("Wheel"), -1, FALSE);
    house = AddStatic(_T("House"));
    // Set beforehand so that the FALSE expected after the load can only come from the load.
    doc_.SetSceneModified(TRUE);
    EXPECT_EQ(scene_->LoadSettings(path.c_str()), 0);
    EXPECT_FALSE(doc_.GetSceneModified());
    EXPECT_EQ(car->GetSimulationDataIndex(), 2);
    EXPECT_EQ(car->GetSimulationDataName(), CString(_T("Body_2")));
    EXPECT_FLOAT_EQ(car->GetCenterRotationZ(), 30.0f);
    EXPECT_FLOAT_EQ(car->GetCenterTranslationX(), 0.25f);
    EXPECT_EQ(car->GetScaleY(), 80);
    EXPECT_FLOAT_EQ(car->GetTransparency(), 0.5f);
    EXPECT_EQ(car->GetRenderMode(), 4);
    EXPECT_TRUE(wheel->IsListed());
    EXPECT_EQ(house->GetRenderMode(), 3);
    WTm4 m;
    car->GetTransform(m);
    // 4 from the pose plus the center translation of 0.25; with a pose angle of 0 that offset is
    // not turned.
    EXPECT_FLOAT_EQ(m[3][0], 4.25f); // the saved pose until the next frame
    EXPECT_EQ(scene_->GetGlobalRenderMode(), 0);
    auto* loaded = dynamic_cast<ZuCObserver3D*>(scene_->GetObservers()->FindObserver(_T("Cam")));
    ASSERT_NE(loaded, nullptr);
    // The file holds only the body's name, so the connection must resolve to the car added after
    // Reopen, not to the one that was saved.
    EXPECT_EQ(loaded->GetConnectedBody(), car);
    EXPECT_EQ(loaded->GetFollowModeIndex(), 2);
    float x, y, z;
    loaded->GetOffsetRotation(x, y, z);
    EXPECT_FLOAT_EQ(z, 3.0f);
    loaded->GetOffsetTranslation(x, y, z);
    EXPECT_FLOAT_EQ(x, -4.0f);
    WTp3 p;
    scene_->GetObservers()->GetFreeObserver2()->GetPosition(p);
    EXPECT_FLOAT_EQ(p[1], 8.0f);
    EXPECT_FLOAT_EQ(scene_->GetAtmospherics()->GetSunLightAzimuth(), 33.0f);
    EXPECT_TRUE(scene_->GetAtmospherics()->IsFogEnabled());
}

// The existing file has a [Scene Settings] section with a version, so it counts as a scene file
// and is replaced as a whole: even [Extra], which no scene object owns, disappears.
TEST_F(SceneSettings, SavingOverASceneFileDropsEveryOldSection) {
    const std::string path =
        Write("scene.ini", "[Scene Settings]\nVERSION=1\n\n[MOVABLEBODY_9]\nName=Old\n\n"
                           "[Extra]\nKey=1\n");
    AddMovable(_T("Car"));
    scene_->SaveSettings(path.c_str());
    EXPECT_EQ(Sections(path), (Names{"Scene Settings", "MOVABLEBODY_1", "ATMOSPHERICS"}));
}

// Without [Scene Settings] the file belongs to something else, so its sections stay. The expected
// order is part of the check: Other ends up between the body section and ATMOSPHERICS.
TEST_F(SceneSettings, SavingIntoAnotherSettingsFileKeepsItsSections) {
    const std::string path = Write("scene.ini", "[Other]\nKey=1\n");
    AddMovable(_T("Car"));
    scene_->SaveSettings(path.c_str());
    EXPECT_EQ(Sections(path), (Names{"Scene Settings", "MOVABLEBODY_1", "Other", "ATMOSPHERICS"}));
}

TEST_F(SceneSettings, UnlistedBodiesGetNoSectionAndNoNumber) {
    // The hidden body comes first, so numbering by position in the scene would make Shown number 2
    // instead of the expected 1.
    AddMovable(_T("Hidden"), -1, FALSE);
    AddMovable(_T("Shown"));
    const std::string path = Path("scene.ini");
    scene_->SaveSettings(path.c_str());
    const std::string text = Read(path);
    EXPECT_NE(text.find("[MOVABLEBODY_1]\nName=Shown"), std::string::npos) << text;
    EXPECT_EQ(text.find("Hidden"), std::string::npos);
    EXPECT_EQ(text.find("SimulationDataIndex"), std::string::npos); // index -1
}

// The three bodies start unlisted with index -1, so a changed value shows which section was
// applied. Section 2 names "b", which does not match B, and section 4 is not reached because there
// is no section 3, although D exists.
TEST_F(SceneSettings, LoadingStopsAtTheFirstGapAndMatchesNamesExactly) {
    ZuCMovableBody3D* a = AddMovable(_T("A"), -1, FALSE);
    ZuCMovableBody3D* b = AddMovable(_T("B"), -1, FALSE);
    ZuCMovableBody3D* d = AddMovable(_T("D"), -1, FALSE);
    const std::string path =
        Write("scene.ini",
              "[Scene Settings]\nVERSION=1\n\n[MOVABLEBODY_1]\nName=A\nSimulationDataIndex=3\n"
              "ScaleX=abc\nScaleY=99.9\n\n[MOVABLEBODY_2]\nName=b\nSimulationDataIndex=4\n\n"
              "[MOVABLEBODY_4]\nName=D\nSimulationDataIndex=5\n");
    scene_->LoadSettings(path.c_str());
    EXPECT_TRUE(a->IsListed());
    EXPECT_EQ(a->GetSimulationDataIndex(), 3);
    // "abc" is no number, so the scale stays at 100.
    EXPECT_EQ(a->GetScaleX(), 100);
    // A fractional scale is cut, not rounded: 99.9 becomes 99.
    EXPECT_EQ(a->GetScaleY(), 99);
    EXPECT_FALSE(b->IsListed());
    EXPECT_EQ(b->GetSimulationDataIndex(), -1);
    EXPECT_FALSE(d->IsListed());
    EXPECT_EQ(d->GetSimulationDataIndex(), -1);
}

TEST_F(SceneSettings, OnlyACompleteMatrixIsApplied) {
    ZuCMovableBody3D* car = AddMovable(_T("Car"));
    // The 16 numbers run row by row with the shift in the last row, so the thirteenth is m[3][0],
    // the 9 of the first case. The others have 15 numbers, a letter among 16 entries, and 17
    // numbers.
    struct Case {
        const char* matrix;
        float expectedX;
    } cases[] = {// Anything but 16 numbers leaves the node as the center correction put it.
                 {"1 0 0 0 0 1 0 0 0 0 1 0 9 8 7 1", 9},
                 {"1 0 0 0 0 1 0 0 0 0 1 0 5 5 5", 0},
                 {"1 0 0 0 0 1 0 0 0 0 1 0 5 x 5 1", 0},
                 {"1 0 0 0 0 1 0 0 0 0 1 0 5 5 5 1 1", 0}};
    // The same car goes through all cases, and the valid one runs first. The 0 expected next
    // therefore shows that a rejected matrix does not leave the 9 of the previous load behind.
    for (const Case& c : cases) {
        const std::string path = Write("scene.ini", std::string("[Scene Settings]\nVERSION=1\n\n"
                                                                "[MOVABLEBODY_1]\nName=Car\n"
                                                                "LastTransformationMatrix=") +
                                                        c.matrix + "\n");
        scene_->LoadSettings(path.c_str());
        WTm4 m;
        car->GetTransform(m);
        EXPECT_FLOAT_EQ(m[3][0], c.expectedX) << c.matrix;
    }
}

// The missing VERSION key blocks the whole file: neither the body's index nor the global mode Flat
// is taken over, and the mode stays at 5. The modified flag is cleared all the same.
TEST_F(SceneSettings, AFileWithoutVersionAppliesNothingAndStaysAsItWas) {
    ZuCMovableBody3D* car = AddMovable(_T("Car"), -1, FALSE);
    const std::string original =
        "[Scene Settings]\r\nLastGlobalRenderMode=Flat\r\n\r\n[MOVABLEBODY_1]\r\nName=Car\r\n"
        "SimulationDataIndex=1\r\n";
    const std::string path = Write("scene.ini", original);
    doc_.SetSceneModified(TRUE);
    scene_->LoadSettings(path.c_str());
    EXPECT_EQ(car->GetSimulationDataIndex(), -1);
    EXPECT_EQ(scene_->GetGlobalRenderMode(), 5);
    EXPECT_FALSE(doc_.GetSceneModified());
    const std::string after = Read(path);
    EXPECT_NE(after.find("SimulationDataIndex=1"), std::string::npos);
    EXPECT_EQ(Sections(path), (Names{"Scene Settings", "MOVABLEBODY_1"}));
}

// Loading from a path with no file behind it must not leave an empty file there, yet it still
// clears the modified flag.
TEST_F(SceneSettings, AMissingFileIsNotCreated) {
    doc_.SetSceneModified(TRUE);
    scene_->LoadSettings(Path("none.ini").c_str());
    EXPECT_FALSE(std::filesystem::exists(Path("none.ini")));
    EXPECT_FALSE(doc_.GetSceneModified());
}

// Old is dropped because the file has observer sections, while the free observers remain.
// OBSERVER_2 has no Name but still produces an observer, which the count of 4 includes.
TEST_F(SceneSettings, ObserverSectionsReplaceTheListedObservers) {
    scene_->GetObservers()->AddObserver(_T("Old"), TRUE, TRUE);
    const std::string path =
        Write("scene.ini", "[Scene Settings]\nVERSION=1\n\n[OBSERVER_1]\nName=Chase\n"
                           "FollowMode=Follow_Translation\nConnectedBody=Trailer\n\n[OBSERVER_2]\n"
                           "FollowMode=Free\n");
    scene_->LoadSettings(path.c_str());
    ZuCObservers3D* observers = scene_->GetObservers();
    EXPECT_EQ(observers->FindObserver(_T("Old")), nullptr);
    EXPECT_NE(observers->GetFreeObserver1(), nullptr);
    auto* chase = dynamic_cast<ZuCObserver3D*>(observers->FindObserver(_T("Chase")));
    ASSERT_NE(chase, nullptr);
    // No body is called Trailer, so the connection stays null, but the name is kept;
    // ReassignObservers needs it for its question.
    EXPECT_EQ(chase->GetConnectedBody(), nullptr);
    EXPECT_EQ(chase->GetFollowedObjectName(), CString(_T("Trailer")));
    EXPECT_EQ(observers->GetChildren()->GetCount(), 4); // Free1, Free2, Chase, unnamed

    // After a load the missing body is asked for, once per name.
    ZuCMovableBody3D* truck = AddMovable(_T("Truck"));
    AssignmentDriver driver;
    // The answer has to be queued before ReassignObservers, which shows the modal dialog and
    // returns after it closes. Control 6528 is the list the driver records as bodies.
    driver.Answer({{"pick", {"6528", "Truck"}}, {"click", {"OK"}}});
    scene_->ReassignObservers();
    EXPECT_EQ(driver.Shown(), 1);
    EXPECT_NE(driver.prompt.find("missing object: Trailer:"), std::string::npos) << driver.prompt;
    EXPECT_EQ(chase->GetConnectedBody(), truck);
}

} // namespace

namespace {

// Numbers that no field of the scene can hold: each is reported with its
// file, section and key and not used; the field keeps what it had (or its
// default), and nothing converts it into a type that cannot hold it.
TEST_F(SceneSettings, NumbersOutOfRangeAreReportedAndNotUsed) {
    ZuCSingletonExperimentAccessProvider::GetInstance()->InitErrorReporting(31, 1, nullptr);
    // Emptied so that the entries searched below come from this load and not from an earlier test
    // in the same process.
    korvant::fablor::ClearLog();
    ZuCMovableBody3D* car = AddMovable(_T("Car"));
    // These three get values of their own, so that keeping the old value can be told from falling
    // back to a default. The scales are left alone and stay at 100.
    car->SetCenterRotationX(5);
    car->SetCenterTranslationY(6);
    car->SetTransparency(0.25f);
    WTp3 before;
    scene_->GetObservers()->GetFreeObserver1()->GetPosition(before);
    WTm4 pose;
    car->GetTransform(pose);
    // Each value misses the range of its target: 1e30 fits a float but not an int, which ends at
    // 2147483647; -3e9 lies below -2147483648; 1e39 exceeds the float limit of about 3.4e38;
    // -1e400 exceeds even a double.
    const struct {
        const char* section;
        const char* key;
        const char* value;
        const char* said = nullptr; // the element named, for a list
    } cases[] = {
        {"MOVABLEBODY_1", "ScaleX", "1e30"},       // a float, but no int
        {"MOVABLEBODY_1", "ScaleY", "-3e9"},       // below an int
        {"MOVABLEBODY_1", "ScaleZ", "inf"},        // not finite
        {"MOVABLEBODY_1", "Transparency", "1e39"}, // no float
        {"MOVABLEBODY_1", "CenterRotationX", "nan"},
        {"MOVABLEBODY_1", "CenterTranslationY", "-1e400"}, // no double
        {"MOVABLEBODY_1", "SimulationDataIndex", "1e30"},  // no long
        {"MOVABLEBODY_1", "LastTransformationMatrix", "1 0 0 0 0 1 0 0 0 0 1 0 1e39 0 0 1", "1e39"},
        {"OBSERVER_1", "OffsetRotationX", "1e39"},
        {"OBSERVER_1", "OffsetTranslationZ", "-1e39"},
        {"Scene Settings", "LastPositionFreeObserver1", "1 1e39 2", "1e39"},
        {"ATMOSPHERICS", "SunLightAzimuth", "1e39"},
    };
    // Grouping the keys by section lets each header be written once, with its keys below it in
    // table order.
    std::map<std::string, std::string> sections;
    for (const auto& c : cases)
        sections[c.section] += std::string(c.key) + "=" + c.value + "\n";
    // Plain gets a section without offsets; it serves as the reference for a new observer's
    // defaults further down.
    std::string text = "[Scene Settings]\nVERSION=1\n" + sections["Scene Settings"] +
                       "\n[MOVABLEBODY_1]\nName=Car\n" + sections["MOVABLEBODY_1"] +
                       "\n[OBSERVER_1]\nName=Cam\n" + sections["OBSERVER_1"] +
                       "\n[OBSERVER_2]\nName=Plain\n" + "\n[ATMOSPHERICS]\n" +
                       sections["ATMOSPHERICS"];
    const std::string path = Write("big.esd", text);
    scene_->LoadSettings(path.c_str());

    const std::vector<std::string> log = korvant::fablor::LogEntries();
    for (const auto& c : cases) {
        // Builds for example "section [MOVABLEBODY_1]: ScaleX=1e30 is out of range". For a list
        // only the offending element is quoted, so the matrix case looks for
        // "LastTransformationMatrix=1e39".
        const std::string said = std::string("section [") + c.section + "]: " + c.key + "=" +
                                 (c.said ? c.said : c.value) + " is out of range";
        bool found = false;
        // Message and file name must occur in the same entry; finding them in two different ones
        // is not enough.
        for (const std::string& line : log)
            found = found || (line.find(said) != std::string::npos &&
                              line.find("big.esd") != std::string::npos);
        EXPECT_TRUE(found) << said;
    }
    EXPECT_EQ(car->GetScaleX(), 100) << "the default scale";
    EXPECT_EQ(car->GetScaleY(), 100);
    EXPECT_EQ(car->GetScaleZ(), 100);
    EXPECT_FLOAT_EQ(car->GetTransparency(), 0.25f);
    EXPECT_FLOAT_EQ(car->GetCenterRotationX(), 5.0f);
    EXPECT_FLOAT_EQ(car->GetCenterTranslationY(), 6.0f);
    EXPECT_EQ(car->GetSimulationDataIndex(), -1);
    WTm4 after;
    car->GetTransform(after);
    // The bad matrix element is the thirteenth, which is m[3][0]; stored as a float, 1e39 would
    // typically be infinity there.
    EXPECT_TRUE(std::isfinite(after[3][0]));
    // The observers of the file replace the scene's: their offsets keep the
    // defaults of a new observer.
    auto* fresh = dynamic_cast<ZuCObserver3D*>(scene_->GetObservers()->FindObserver(_T("Plain")));
    ASSERT_NE(fresh, nullptr);
    float dx, dy, dz;
    auto* cam = dynamic_cast<ZuCObserver3D*>(scene_->GetObservers()->FindObserver(_T("Cam")));
    ASSERT_NE(cam, nullptr);
    float x, y, z;
    cam->GetOffsetRotation(x, y, z);
    // Comparing with Plain avoids writing the default offsets into the test.
    fresh->GetOffsetRotation(dx, dy, dz);
    EXPECT_FLOAT_EQ(x, dx);
    cam->GetOffsetTranslation(x, y, z);
    fresh->GetOffsetTranslation(dx, dy, dz);
    EXPECT_FLOAT_EQ(z, dz);
    WTp3 p;
    scene_->GetObservers()->GetFreeObserver1()->GetPosition(p);
    // Index 1 is the element given as 1e39; it must still hold the position read before the load.
    EXPECT_FLOAT_EQ(p[1], before[1]);
    EXPECT_FLOAT_EQ(scene_->GetAtmospherics()->GetSunLightAzimuth(), 70.0f) << "the default";

    // Numbers in range still load, the largest scale an int holds among them.
    const std::string good =
        Write("good.esd", "[Scene Settings]\nVERSION=1\n\n[MOVABLEBODY_1]\nName=Car\nScaleX=250\n"
                          "ScaleY=2147483520\nTransparency=0.5\nSimulationDataIndex=3\n");
    scene_->LoadSettings(good.c_str());
    EXPECT_EQ(car->GetScaleX(), 250);
    // 2147483520 is 2^31 - 128, the largest float below 2^31. The next float is 2147483648, which
    // no longer fits an int, so this is the top of the accepted range.
    EXPECT_EQ(car->GetScaleY(), 2147483520);
    EXPECT_FLOAT_EQ(car->GetTransparency(), 0.5f);
    EXPECT_EQ(car->GetSimulationDataIndex(), 3);
}

} // namespace
