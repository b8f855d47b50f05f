/*
 * Checks where observers look from and in which direction for each follow mode, and how the
 * collection that owns them names, removes, loads and restores them. The first fixture connects
 * one movable body's pose to one observer's viewpoint: tests place the body, run the observer's
 * update and compare position, forward and up axes. The second fixture starts without that extra
 * observer and feeds the collection an ini file written to the test directory. Restoring defaults
 * also involves message boxes and a dialog, which the tests answer through a message sink and a UI
 * driver set up before the call.
 */
#include "ZuCAtmospherics.h"
#include "ZuCObserver3D.h"
#include "ZuCObservers3D.h"
#include "scene_fixture.h"

#include "ZuCFablorWrapper.h"
#include "ZuCOrbaneDoc.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Gives each test a body on data index 0 and a listed observer "Cam", left unconnected so that a
// test decides whether they belong together.
class ObserverTest : public SceneTest {
protected:
    void SetUp() override {
        // The base set-up has to come first, because it provides the scene that the next lines add
        // to.
        SceneTest::SetUp();
        body = AddMovable(_T("Car"), 0);
        observer = scene_->GetObservers()->AddObserver(_T("Cam"), TRUE, TRUE);
    }
    // Puts the body at (x, y, z) heading by angle (degrees about Z).
    void Place(float angle, float x, float y, float z) {
        float m[4][4];
        PoseMatrix(angle, x, y, z, m);
        body->SetPose(m);
    }
    // Taking the expected values as a reference to an array of three lets callers pass a braced
    // list and fixes its length at compile time.
    void Expect(const float (&expected)[3], const WTp3 got, const char* what) {
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(got[i], expected[i], 1e-5) << what << " [" << i << "]";
    }
    // Updates the observer before reading, since the viewpoint follows body and offset at that
    // point. Up must be +Z for each mode tested, so a camera that rolls fails even when its
    // forward axis is right.
    void ExpectView(const float (&position)[3], const float (&forward)[3], const char* what) {
        observer->Update();
        WTp3 p;
        observer->GetPosition(p);
        Expect(position, p, what);
        float f[3], up[3];
        ViewAxes(observer->GetViewpoint(), f, up);
        Expect(forward, f, what);
        const float z[3] = {0, 0, 1};
        Expect(z, up, what);
    }
    ZuCMovableBody3D* body = nullptr;
    ZuCObserver3D* observer = nullptr;
};

TEST_F(ObserverTest, FixedInertialLooksAlongXWithZUpAndIgnoresTheBody) {
    // A zero offset rotation still turns the camera from the toolkit's
    // default into the vehicle convention: forward +X, up +Z.
    observer->SetConnectedBody(body);
    // The body is moved and turned well away, yet the view must stay at the default offset, 1.5
    // above the origin.
    Place(90, 10, 10, 0);
    ExpectView({0, 0, 1.5f}, {1, 0, 0}, "Fixed_Inertial");
}

// With the offset (1, 2, 3), a mode that rides along turns it by the heading of 90 degrees to (-2,
// 1, 3) and adds the body's (10, 0, 0), giving (8, 1, 3). Follow_Translation adds without turning:
// (11, 2, 3). The single-axis modes put the body's coordinate in place of the offset's, so X gives
// (10, 2, 3) and Y gives (1, 0, 3).
TEST_F(ObserverTest, FollowModesWithAKnownBodyPose) {
    observer->SetConnectedBody(body);
    observer->SetOffsetTranslation(1, 2, 3);
    Place(90, 10, 0, 0); // at (10, 0, 0), heading +Y
    struct Case {
        const TCHAR* mode;
        float position[3];
        float forward[3];
    } cases[] = {
        // Rides with the body: the offset turns with it.
        {_T("Fixed_to_Object"), {8, 1, 3}, {0, 1, 0}},
        {_T("Follow_Driver"), {8, 1, 3}, {0, 1, 0}},
        {_T("Follow_Translation"), {11, 2, 3}, {1, 0, 0}},
        {_T("Follow_X_Translation"), {10, 2, 3}, {1, 0, 0}},
        {_T("Follow_Y_Translation"), {1, 0, 3}, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        observer->SetFollowMode(c.mode);
        ExpectView(c.position, c.forward, CStringA(c.mode));
    }
}

// The pitched X axis has s = 0.296 as its Z part; the view has to drop it and look level along -Y
// with +Z up.
TEST_F(ObserverTest, FollowDriverKeepsHeadingButNotPitchOrRoll) {
    observer->SetConnectedBody(body);
    observer->SetOffsetTranslation(0, 0, 0);
    observer->SetFollowMode(_T("Follow_Driver"));
    // Heading -Y and pitched: the body's X axis is (0, -c, s) in the world.
    const float c = std::cos(0.3f), s = std::sin(0.3f);
    // Row k is the body's axis k in world coordinates. The three are orthonormal and right-handed,
    // so they form a proper rotation.
    const float axes[3][3] = {{0, -c, s}, {1, 0, 0}, {0, s, c}};
    float m[4][4];
    // The axes go into the columns of the pose, hence the swapped indexes axes[k][r]; the fourth
    // row and column stay those of the identity, so there is no translation.
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k)
            m[r][k] = (r < 3 && k < 3) ? axes[k][r] : (r == k ? 1.0f : 0.0f);
    body->SetPose(m);
    ExpectView({0, 0, 0}, {0, -1, 0}, "heading -Y");
}

// The camera stays on its offset and turns about Z alone. For a body at (3, -4) the distance is 5
// and the forward axis (0.6, -0.8, 0); the height difference of 1.5 does not tilt it. A body
// straight below gives no direction, and the view then keeps +X.
TEST_F(ObserverTest, FollowRotationTurnsTowardTheBody) {
    observer->SetConnectedBody(body);
    observer->SetFollowMode(_T("Follow_Rotation"));
    struct Case {
        float x, y;
        float forward[3];
    } cases[] = {{0, 0, {1, 0, 0}},   // on the offset position: no turn
                 {-5, 0, {-1, 0, 0}}, // dy = 0, dx < 0: turned by pi
                 {0, 5, {0, 1, 0}},
                 {3, -4, {0.6f, -0.8f, 0}}};
    for (const Case& c : cases) {
        Place(0, c.x, c.y, 0);
        ExpectView({0, 0, 1.5f}, c.forward, "Follow_Rotation");
    }
}

// Without a body such a mode has no pose to follow, so the update must not write to the viewpoint
// at all; the change count shows that where an equal position would not.
TEST_F(ObserverTest, ModesThatNeedABodyStayPutWithoutOne) {
    observer->SetFollowMode(_T("Fixed_to_Object"));
    // Read after the mode is set, so that any change made by setting it is not counted.
    const long before = WTviewpoint_getchangecount(observer->GetViewpoint());
    observer->Update();
    EXPECT_EQ(WTviewpoint_getchangecount(observer->GetViewpoint()), before);
    EXPECT_FALSE(observer->IsConfigured());
    observer->SetFollowMode(_T("Free"));
    EXPECT_TRUE(observer->IsConfigured());
}

// Names match without regard to case. The alias "fixed_to_body" is replaced by the standard name,
// while a plain match such as "fixed_inertial" keeps the caller's spelling. Valid indexes run from
// 0 to 7, and 8 yields an empty name.
TEST_F(ObserverTest, FollowModeNames) {
    observer->SetFollowMode(_T("fixed_to_body"));
    EXPECT_EQ(observer->GetFollowMode(), CString(_T("Fixed_to_Object")));
    EXPECT_EQ(observer->GetFollowModeIndex(), 2);
    observer->SetFollowMode(_T("fixed_inertial"));
    EXPECT_EQ(observer->GetFollowModeIndex(), 0);
    EXPECT_EQ(observer->GetFollowMode(), CString(_T("fixed_inertial")));
    observer->SetFollowModeIndex(7);
    EXPECT_EQ(observer->GetFollowMode(), CString(_T("Follow_Y_Translation")));
    observer->SetFollowModeIndex(8);
    EXPECT_EQ(observer->GetFollowMode(), CString());
    CStringList names;
    EXPECT_EQ(observer->GetFollowModeNames(&names), 8);
}

TEST_F(ObserverTest, RenamingRenamesTheViewpoint) {
    observer->SetName(_T("Chase"));
    EXPECT_STREQ(WTviewpoint_getname(observer->GetViewpoint()), "Chase");
    // Without a navigator tab the entry is not there; the name is.
    EXPECT_EQ(observer->GetNavigatorItem()->GetTreeItem(), nullptr);
    EXPECT_EQ(observer->GetName(), CString(_T("Chase")));
}

// With "Observer_1" taken, the first unnamed observer becomes number 2 and the next one number 3.
TEST_F(ObserverTest, UnnamedObserversTakeTheNextFreeNumber) {
    ZuCObservers3D* observers = scene_->GetObservers();
    observers->AddObserver(_T("Observer_1"), TRUE, TRUE);
    EXPECT_EQ(observers->AddObserver(CString(), TRUE, TRUE)->GetName(), CString(_T("Observer_2")));
    EXPECT_EQ(observers->AddObserver(CString(), TRUE, TRUE)->GetName(), CString(_T("Observer_3")));
}

// "cam" removes both "Cam" and "CAM". An empty name and the name of a built-in observer are
// refused with FALSE, which leaves the two free observers as the final count.
TEST_F(ObserverTest, RemoveObserverTakesEveryCaseVariantButNoBuiltInOne) {
    ZuCObservers3D* observers = scene_->GetObservers();
    observers->AddObserver(_T("CAM"), TRUE, TRUE);
    EXPECT_FALSE(observers->RemoveObserver(CString()));
    EXPECT_FALSE(observers->RemoveObserver(_T("free1")));
    EXPECT_NE(observers->GetFreeObserver1(), nullptr);
    EXPECT_TRUE(observers->RemoveObserver(_T("cam")));
    EXPECT_EQ(observers->GetChildren()->GetCount(), 2); // Free1 and Free2
}

// A view must not keep pointing at a removed observer, so removal hands it the first free one. The
// fixture's observer pointer is not used again after that.
TEST_F(ObserverTest, ViewsOfARemovedObserverTurnToTheFirstThatStays) {
    ZuCObservers3D* observers = scene_->GetObservers();
    ZuCBaseView3D view;
    view.SetObserver(observer);
    doc_.GetViews().AddTail(&view);
    CWnd frame;
    scene_->SetFrameWindow(&frame);
    EXPECT_TRUE(observers->RemoveObserver(_T("Cam")));
    EXPECT_EQ(view.GetObserver(), observers->GetFreeObserver1());
    // The view lives on this test's stack while the document outlives it, so the list must let go
    // of it before the test returns.
    doc_.GetViews().RemoveAll();
}

TEST_F(ObserverTest, RemoveAllKeepsTheFreeObserversAndSwitchesViews) {
    ZuCObservers3D* observers = scene_->GetObservers();
    ZuCBaseView3D view;
    view.SetObserver(observer);
    doc_.GetViews().AddTail(&view);
    observers->RemoveAllObservers();
    EXPECT_EQ(observers->GetChildren()->GetCount(), 2);
    EXPECT_EQ(view.GetObserver(), observers->GetFreeObserver1());
    doc_.GetViews().RemoveAll();
}

// The head light is moved by the observer of the active view. The observer's default height is
// 1.5, so a light still at 0 shows that nobody moved it; after activation it sits at the offset
// (4, 5, 6).
TEST_F(ObserverTest, TheActiveViewsObserverCarriesTheHeadLight) {
    ZuCObservers3D* observers = scene_->GetObservers();
    observers->UpdateObservers();
    WTp3 light;
    WTlightnode_getposition(scene_->GetAtmospherics()->GetHeadLight(), light);
    EXPECT_FLOAT_EQ(light[2], 0.0f); // no active view: nobody carries it
    ZuCBaseView3D view;
    view.SetObserver(observer);
    observers->SetActiveView(&view);
    observer->SetOffsetTranslation(4, 5, 6);
    observers->UpdateObservers();
    WTlightnode_getposition(scene_->GetAtmospherics()->GetHeadLight(), light);
    EXPECT_FLOAT_EQ(light[0], 4.0f);
    EXPECT_FLOAT_EQ(light[2], 6.0f);
}

// Starts with just the two free observers, so counts in these tests begin at 2.
class DefaultObservers : public SceneTest {};

// The second section names no body and uses the alias Fixed_to_Body, which gives an observer that
// still lacks something to follow.
const char* const kDefaults =
    "[OBSERVER_1]\r\nName=Driver\r\nFollowMode=Follow_Driver\r\nOffsetTranslationZ=1.2\r\n"
    "ConnectedBody=Chassis\r\n\r\n[OBSERVER_2]\r\nName=Chase\r\nFollowMode=Fixed_to_Body\r\n";

TEST_F(DefaultObservers, ReadFromTheIniBesideTheComponent) {
    // Has to exist before the load, because ConnectedBody is looked up by name among the scene's
    // bodies.
    ZuCMovableBody3D* chassis = AddMovable(_T("Chassis"));
    Write("DefaultObservers.ini", kDefaults);
    ZuCObservers3D* observers = scene_->GetObservers();
    EXPECT_EQ(observers->LoadDefaultObservers(), 0);
    auto* driver = dynamic_cast<ZuCObserver3D*>(observers->FindObserver(_T("Driver")));
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(driver->GetFollowModeIndex(), 3);
    EXPECT_EQ(driver->GetConnectedBody(), chassis);
    float x, y, z;
    driver->GetOffsetTranslation(x, y, z);
    EXPECT_FLOAT_EQ(z, 1.2f);
    auto* chase = dynamic_cast<ZuCObserver3D*>(observers->FindObserver(_T("Chase")));
    ASSERT_NE(chase, nullptr);
    EXPECT_EQ(chase->GetConnectedBody(), nullptr);
    // Its mode needs a body and none was named, so it is listed but not yet configured.
    EXPECT_FALSE(chase->IsConfigured());
    EXPECT_TRUE(chase->IsListed());
}

// An empty setting makes the application fall back to the folder of the running module. The
// trailing slash matters because file names are appended directly, as below.
TEST_F(DefaultObservers, TheComponentsFolderIsTheModulesOwn) {
    ZuCOrbaneApp::SetModuleDirectory(CString());
    const std::string folder = static_cast<LPCTSTR>(ZuCOrbaneApp::GetModuleDirectory());
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    EXPECT_TRUE(std::filesystem::exists(folder + "animation_scene_tests"));
}

// Each load adds both observers again under free names: "Driver", then "Driver #", then "Driver
// ##". With the two free ones that makes 2 + 3 * 2 = 8.
TEST_F(DefaultObservers, RepeatedLoadsGrowTheHashSuffix) {
    Write("DefaultObservers.ini", kDefaults);
    ZuCObservers3D* observers = scene_->GetObservers();
    observers->LoadDefaultObservers();
    observers->LoadDefaultObservers();
    observers->LoadDefaultObservers();
    EXPECT_NE(observers->FindObserver(_T("Driver")), nullptr);
    EXPECT_NE(observers->FindObserver(_T("Driver #")), nullptr);
    EXPECT_NE(observers->FindObserver(_T("Chase ##")), nullptr);
    EXPECT_EQ(observers->GetChildren()->GetCount(), 8);
}

// A missing file is no error and returns 0. A section header without its closing bracket is one,
// and the sound first section is then not added either: the count stays at 2.
TEST_F(DefaultObservers, MissingOrMalformedFileAddsNothing) {
    ZuCObservers3D* observers = scene_->GetObservers();
    EXPECT_EQ(observers->LoadDefaultObservers(), 0);
    Write("DefaultObservers.ini", "[OBSERVER_1]\nName=Driver\n\n[OBSERVER_2\nName=Chase\n");
    EXPECT_NE(observers->LoadDefaultObservers(), 0);
    EXPECT_EQ(observers->GetChildren()->GetCount(), 2);
}

TEST_F(DefaultObservers, RestoreWithoutMovableBodiesWarnsThroughTheApplicationAndAddsNothing) {
    Write("DefaultObservers.ini", kDefaults);
    // The application's error wrapper: main module 31, sub-module 0.
    static ZuCFablorWrapper application;
    ASSERT_TRUE(application.Create(ZuERR_MAINMOD_ORBANE, 0, 1, nullptr, _T("Orbane Component")));
    // The services and the message sink are shared by the whole process. Both old values are kept
    // here and put back before the checks, since a failing ASSERT leaves the test at once and
    // would skip a later restore.
    const ZuCOrbaneDocServices previousServices = ZuCOrbaneDoc::GetServices();
    ZuCOrbaneDocServices services = previousServices;
    services.GetFablorWrapper = [] { return &application; };
    ZuCOrbaneDoc::SetServices(services);
    // Records each caption and answers OK, so the restore goes on past its question to the
    // warning.
    struct Answer : korvant::MessageSink {
        std::vector<std::string> captions;
        int ShowMessageBox(const korvant::MessageBoxRequest& request) override {
            captions.push_back(request.caption);
            return IDOK;
        }
        void Beep(UINT) override {}
    } answer;
    korvant::MessageSink* previous = korvant::SetMessageSink(&answer);
    scene_->GetObservers()->RestoreDefaultObservers();
    korvant::SetMessageSink(previous);
    ZuCOrbaneDoc::SetServices(previousServices);
    // The question, then the warning under the application's name.
    ASSERT_EQ(answer.captions.size(), 2u) << (answer.captions.empty() ? "" : answer.captions[0]);
    EXPECT_EQ(answer.captions[1], "Orbane Component - Warning");
    EXPECT_EQ(scene_->GetObservers()->GetChildren()->GetCount(), 2);
}

// The observer "Chase" has no body in the ini, so finding it connected to the truck shows that the
// dialog's choice was applied.
TEST_F(DefaultObservers, RestoreConnectsTheNewObserversToTheChosenBody) {
    Write("DefaultObservers.ini", kDefaults);
    ZuCMovableBody3D* truck = AddMovable(_T("Truck"));
    AddMovable(_T("Trailer"));
    AssignmentDriver driver;
    // The answers are queued first because the restore does not return until its dialog has been
    // dealt with.
    driver.Answer({{"pick", {"6528", "Truck"}}, {"click", {"OK"}}});
    struct Answer : korvant::MessageSink {
        int ShowMessageBox(const korvant::MessageBoxRequest&) override { return IDOK; }
        void Beep(UINT) override {}
    } answer;
    korvant::MessageSink* previous = korvant::SetMessageSink(&answer);
    scene_->GetObservers()->RestoreDefaultObservers();
    korvant::SetMessageSink(previous);
    auto* chase = dynamic_cast<ZuCObserver3D*>(scene_->GetObservers()->FindObserver(_T("Chase")));
    ASSERT_NE(chase, nullptr);
    EXPECT_EQ(chase->GetConnectedBody(), truck);
    EXPECT_EQ(driver.Shown(), 1);
}

} // namespace
