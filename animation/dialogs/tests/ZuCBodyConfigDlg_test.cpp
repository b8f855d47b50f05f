// The body configuration dialog on a movable and a static body of a scene,
// worked through the UI driver, with its preview looked at in the toolkit.
#include "ZuCBodyConfigDlg.h"
#include "dialogs_fixture.h"

#include "ZuCMovableBody3D.h"
#include "ZuCStaticBody3D.h"

#include "mfc/commonctrls.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// Opens the dialog on bodies added to the fixture's scene and reads its preview by position in the
// node tree: under each root, child 0 is the light and child 1 the moving separator with the
// body's copy.
class BodyDialogTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        // The three channels get the data indexes 0, 1 and 2 in this order; the index checks below
        // depend on it.
        ZuCOrbaneApp::SetCurrentDataPoint("drive1", "car|wheel|door");
        // The orbit state is shared and outlives each dialog, so without this reset the angles of
        // one test would turn the camera of the next.
        ZuGetBodyPreviewOrbit() = ZuTBodyPreviewOrbit{}; // as the component starts
        dialog = std::make_unique<ZuCBodyConfigDlg>();
    }
    // The dialog was given a body and the scene, so it goes while both still exist.
    void TearDown() override {
        dialog.reset();
        DialogTest::TearDown();
    }
    HWND Open(ZuCBody3D* body) {
        // As the import leaves a body: its geometries on its working material table.
        CMapStringToPtr textures;
        // The merge runs only for an empty table, so opening the same body a second time leaves
        // its materials as they are.
        if (WTmtable_numentries(body->GetWorkingMaterialTable()) == 0)
            body->MergeMaterialTables(textures);
        EXPECT_TRUE(dialog->Open(body, scene_.get()));
        return dialog->m_hWnd;
    }
    static float Opacity(WTnode* root) {
        // The first geometry copy under the moving separator.
        WTnode* moving = WTnode_getchild(root, 1);
        // Child 0 of the separator is the transform, so the geometry is child 1. The value starts
        // at -1, which no expected opacity equals, so a read that sets nothing fails the check.
        WTgeometry* g = WTnode_getgeometry(WTnode_getchild(moving, 1));
        float value = -1;
        WTmtable_getvalue(WTgeometry_getmtable(g), 0, &value, WTMAT_OPACITY);
        return value;
    }
    std::string Background() {
        unsigned char r, g, b;
        WTwindow_getbgrgb(dialog->GetPreviewWindow(), &r, &g, &b);
        // Gives text such as "220,220,220", so a failed comparison prints all three components.
        return std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b);
    }
    static void Position(WTviewpoint* vp, float (&p)[3]) {
        WTp3 q;
        WTviewpoint_getposition(vp, q);
        // Copied one by one into a plain float array, which the tests can use without the
        // toolkit's type.
        for (int i = 0; i < 3; ++i)
            p[i] = q[i];
    }
    // The bounding radius of the body's copy in the preview.
    float PreviewRadius() {
        WTp3 centre;
        float radius = 0;
        // Measured on the copy under root A, not on the scene's body, because the orbit's distance
        // is compared with this radius.
        WTnode_getboundingsphere(WTnode_getchild(dialog->GetRootA(), 1), centre, &radius);
        return radius;
    }
    std::unique_ptr<ZuCBodyConfigDlg> dialog;
};

TEST_F(BodyDialogTest, MotionDataListForNoValidAndBeyondTheDataIndex) {
    struct Case {
        long index;
        const char* selected;
        int entries;
    };
    // Four entries are "Not connected" and the three channels. Valid indexes are 0 to 2, so 3 is
    // the first one outside; it gets a fifth entry made from its number, "Body_3". Index -1
    // selects the first entry.
    const Case cases[] = {{-1, "Not connected", 4},
                          {1, "wheel", 4},
                          {2, "door", 4},
                          {3, "Body_3", 5},
                          {7, "Body_7", 5}};
    for (const Case& c : cases) {
        ZuCMovableBody3D* body = AddMovable("car", c.index);
        // Each case has its own dialog; the assignment destroys the one from the case before.
        dialog = std::make_unique<ZuCBodyConfigDlg>();
        HWND dlg = Open(body);
        const std::string combo = ui.Describe(Control("Motion data:", dlg));
        EXPECT_NE(combo.find("item: Not connected\nitem: car\nitem: wheel\nitem: door\n"),
                  std::string::npos)
            << combo;
        CComboBox box;
        box.Attach(Control("6263", dlg));
        EXPECT_EQ(box.GetCount(), c.entries) << c.index;
        CString text;
        box.GetLBText(box.GetCurSel(), text);
        EXPECT_STREQ(text.GetString(), c.selected) << c.index;
        // Without this, the wrapper's destructor would destroy the dialog's combo box.
        box.Detach();
    }
}

TEST_F(BodyDialogTest, ChoosingMotionDataBindsTheBodyAtOnce) {
    // Index 9 lies beyond the three channels, so the list gets the extra entry "Body_9" that is
    // picked again below.
    ZuCMovableBody3D* body = AddMovable("car", 9);
    HWND dlg = Open(body);
    Play("pick", {"Motion data:", "door"}, dlg);
    // Read without an Apply: the pick itself sets both the index and the channel name, and "door"
    // is the third channel, index 2.
    EXPECT_EQ(body->GetSimulationDataIndex(), 2);
    EXPECT_STREQ(body->GetSimulationDataName().GetString(), "door");
    Play("pick", {"Motion data:", "Body_9"}, dlg); // the appended entry keeps its index
    EXPECT_EQ(body->GetSimulationDataIndex(), 9);
    Play("pick", {"Motion data:", "Not connected"}, dlg);
    EXPECT_EQ(body->GetSimulationDataIndex(), -1);
}

TEST_F(BodyDialogTest, CancelRestoresTheIndexAndTheChannelName) {
    ZuCMovableBody3D* body = AddMovable("car");
    // The name differs on purpose from "wheel", the channel at index 1. A Cancel that restored the
    // index and looked the name up again would fail here.
    body->SetSimulationDataIndex(1, "front_axle");
    HWND dlg = Open(body);
    EXPECT_EQ(Text("6264", dlg), "car");
    Play("pick", {"Motion data:", "door"}, dlg);
    Play("click", {"Cancel"}, dlg);
    EXPECT_FALSE(IsWindow(dlg));
    EXPECT_EQ(body->GetSimulationDataIndex(), 1);
    EXPECT_STREQ(body->GetSimulationDataName().GetString(), "front_axle");
}

TEST_F(BodyDialogTest, CenterEditsMoveTheBodyAndTheRedMarker) {
    ZuCMovableBody3D* body = AddMovable("car");
    HWND dlg = Open(body);
    // Center is shown: root A with the markers on the light background.
    EXPECT_EQ(WTwindow_getrootnode(dialog->GetPreviewWindow()), dialog->GetRootA());
    EXPECT_EQ(Background(), "220,220,220");
    EXPECT_EQ(WTnode_numchildren(dialog->GetRootA()), 4); // light, body, two markers
    EXPECT_EQ(WTnode_numchildren(dialog->GetRootB()), 2); // light, body
    Play("type", {"6254", "1.5"}, dlg);
    Play("type", {"6255", "-2"}, dlg);
    Play("type", {"6256", "3"}, dlg);
    EXPECT_FLOAT_EQ(body->GetCenterTranslationX(), 1.5f);
    EXPECT_FLOAT_EQ(body->GetCenterTranslationY(), -2.0f);
    EXPECT_FLOAT_EQ(body->GetCenterTranslationZ(), 3.0f);
    WTm4 m;
    ASSERT_TRUE(WTnode_gettransform(dialog->GetRedMarker(), m));
    // The marker's translation is in row 3 and uses other axes than the fields: center (x, y, z)
    // goes to (-x, z, -y), so (1.5, -2, 3) becomes (-1.5, 3, 2).
    EXPECT_FLOAT_EQ(m[3][0], -1.5f);
    EXPECT_FLOAT_EQ(m[3][1], 3.0f);
    EXPECT_FLOAT_EQ(m[3][2], 2.0f);
    // The rotation goes into the same matrix as the translation, so it must be set without
    // clearing row 3.
    Play("type", {"6257", "90"}, dlg);
    EXPECT_FLOAT_EQ(body->GetCenterRotationX(), 90.0f);
    ASSERT_TRUE(WTnode_gettransform(dialog->GetRedMarker(), m));
    EXPECT_FLOAT_EQ(m[3][0], -1.5f); // the translation stays
    // Leaving Center takes the markers away and darkens the background.
    Play("tab", {"Scale"}, dlg);
    EXPECT_EQ(WTwindow_getrootnode(dialog->GetPreviewWindow()), dialog->GetRootB());
    EXPECT_EQ(Background(), "156,154,150");
}

TEST_F(BodyDialogTest, ScaleTakesWholePercentsAndScalesBothPreviews) {
    ZuCMovableBody3D* body = AddMovable("car");
    HWND dlg = Open(body);
    Play("tab", {"Scale"}, dlg);
    Play("type", {"6277", "150.7"}, dlg);
    Play("type", {"6279", "50"}, dlg);
    // The fraction is dropped, not rounded: 150.7 gives 150, where rounding would give 151.
    EXPECT_EQ(body->GetScaleX(), 150);
    EXPECT_EQ(body->GetScaleZ(), 50);
    for (WTnode* root : {dialog->GetRootA(), dialog->GetRootB()}) {
        WTm4 m;
        // Child 1 of the root is the moving separator, and its child 0 is the transform that
        // carries the scale.
        ASSERT_TRUE(WTnode_gettransform(WTnode_getchild(WTnode_getchild(root, 1), 0), m));
        // Percent divided by 100 on the diagonal: 150 gives 1.5, the untouched Y stays at 1.0 and
        // 50 gives 0.5. X and Z keep their own axes here, unlike the marker's translation.
        EXPECT_FLOAT_EQ(m[0][0], 1.5f);
        EXPECT_FLOAT_EQ(m[1][1], 1.0f);
        EXPECT_FLOAT_EQ(m[2][2], 0.5f);
    }
}

TEST_F(BodyDialogTest, RenderModesAndTransparencyReachBodyAndPreview) {
    ZuCMovableBody3D* body = AddMovable("car");
    HWND dlg = Open(body);
    Play("tab", {"Render"}, dlg);
    // The box model's materials are 0.8 opaque; root A shows them at a fifth.
    EXPECT_NEAR(Opacity(dialog->GetRootA()), 0.16f, 1e-5);
    // The transparency field can be used only while the Transparent mode is chosen.
    EXPECT_FALSE(::IsWindowEnabled(Control("6275", dlg)));
    Play("click", {"Transparent"}, dlg);
    EXPECT_EQ(body->GetRenderMode(), 4);
    EXPECT_TRUE(::IsWindowEnabled(Control("6275", dlg)));
    Play("type", {"6275", "40"}, dlg);
    EXPECT_FLOAT_EQ(body->GetTransparency(), 0.4f);
    // 40 percent transparency leaves 0.6 of the material's own opacity: 0.8 * 0.6 = 0.48. It
    // multiplies the material's value and doesn't replace it.
    EXPECT_NEAR(Opacity(dialog->GetRootB()), 0.8f * 0.6f, 1e-5);
    Play("click", {"Gouraud"}, dlg);
    EXPECT_EQ(body->GetRenderMode(), 0);
    EXPECT_FALSE(::IsWindowEnabled(Control("6275", dlg)));
    // Leaving Transparent takes the factor away again, so the preview is back at the material's
    // own 0.8.
    EXPECT_NEAR(Opacity(dialog->GetRootB()), 0.8f, 1e-5);
    Play("click", {"&Wire"}, dlg);
    EXPECT_EQ(body->GetRenderMode(), 3);
    // Cancel returns the body's mode and transparency.
    Play("click", {"Cancel"}, dlg);
    // Nothing was applied, so Cancel goes back past all three mode changes to the mode the body
    // had at opening, 1.
    EXPECT_EQ(body->GetRenderMode(), 1);
    EXPECT_FLOAT_EQ(body->GetTransparency(), 0.0f);
}

TEST_F(BodyDialogTest, AFieldInErrorBlocksApplyOkAndTheTabChange) {
    ZuCMovableBody3D* body = AddMovable("car");
    HWND dlg = Open(body);
    // A valid edit, which moves the body at once; the field typed next is the one in error.
    Play("type", {"6254", "2"}, dlg);
    Play("type", {"6255", "x1"}, dlg);
    Play("click", {"Apply"}, dlg);
    EXPECT_NE(LastLog().find("Please enter a value between -100000.000 and 100000.000."),
              std::string::npos)
        << LastLog();
    Play("tab", {"Render"}, dlg);
    CTabCtrl tab;
    tab.Attach(Control("6261", dlg));
    // The driver's tab click raises no error; the dialog refuses the change, so Center at index 0
    // is still selected.
    EXPECT_EQ(tab.GetCurSel(), 0);
    tab.Detach();
    Play("click", {"OK"}, dlg);
    EXPECT_TRUE(IsWindow(dlg));
    // Nothing was applied: Cancel goes back to the state at opening.
    Play("click", {"Cancel"}, dlg);
    // Had the blocked Apply or OK stored a new state to return to, this would read 2.
    EXPECT_FLOAT_EQ(body->GetCenterTranslationX(), 0.0f);
}

TEST_F(BodyDialogTest, ApplyThenCancelKeepsTheAppliedState) {
    ZuCMovableBody3D* body = AddMovable("car");
    HWND dlg = Open(body);
    Play("type", {"6254", "4"}, dlg);
    Play("click", {"Apply"}, dlg);
    // Apply has made 4 the state that Cancel returns to, so only this later 9 is lost.
    Play("type", {"6254", "9"}, dlg);
    Play("click", {"Cancel"}, dlg);
    EXPECT_FLOAT_EQ(body->GetCenterTranslationX(), 4.0f);
}

TEST_F(BodyDialogTest, CameraButtonsOrbitAndZoom) {
    ZuCMovableBody3D* body = AddMovable("car");
    HWND dlg = Open(body);
    // The universe has one mouse sensor with one update function; comparing that function shows
    // whether the orbit is driving the camera.
    WTsensor* sensor = ZuCWTKUniverse::GetInstance()->GetMouseSensor();
    // Persp. is the start: the orbit function drives the preview camera.
    EXPECT_TRUE(dialog->IsOrbitActive());
    EXPECT_EQ(WTsensor_getupdatefn(sensor), ZuBodyPreviewOrbitUpdate);
    const float R = PreviewRadius();
    ASSERT_GT(R, 0);
    float p[3];
    Position(dialog->GetPreviewViewpoint(), p);
    // Yaw and pitch are 0 after the fixture's reset, which puts the camera on the negative Z axis
    // at three times the copy's radius.
    EXPECT_NEAR(p[2], -3 * R, 1e-4);

    WTp3 m;
    float r = 0;
    // The fixed views are measured from the body's own node in the scene, with its centre, and not
    // from the preview's copy.
    ASSERT_TRUE(WTnode_getboundingsphere(body->GetNode(), m, &r));
    struct Case {
        const char* button;
        float expected[3];
    };
    // Each view stands three radii from the centre along one axis: Top towards negative Y, Front
    // towards negative Z, Side towards positive X.
    const Case cases[] = {{"Top", {m[0], m[1] - 3 * r, m[2]}},
                          {"Front", {m[0], m[1], m[2] - 3 * r}},
                          {"Side", {m[0] + 3 * r, m[1], m[2]}}};
    for (const Case& c : cases) {
        Play("click", {c.button}, dlg);
        Position(dialog->GetPreviewViewpoint(), p);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(p[i], c.expected[i], 1e-4) << c.button << " " << i;
        EXPECT_FALSE(dialog->IsOrbitActive());
        // A fixed view must also take the orbit function off the sensor, or the next mouse
        // movement would turn the camera away.
        EXPECT_NE(WTsensor_getupdatefn(sensor), ZuBodyPreviewOrbitUpdate);
        // The preview light goes with the camera.
        WTp3 light;
        WTlightnode_getposition(dialog->GetPreviewLight(), light);
        EXPECT_NEAR(light[0], p[0], 1e-4);
    }
    Play("click", {"Persp."}, dlg);
    EXPECT_TRUE(dialog->IsOrbitActive());
    const float angle = WTwindow_getviewangle(dialog->GetPreviewWindow());
    Play("click", {"6289"}, dlg);
    // One button multiplies the view angle by 0.9, the other by 1.1. Pressed in turn they give 0.9
    // * 1.1 = 0.99 of the start, not the start itself.
    EXPECT_NEAR(WTwindow_getviewangle(dialog->GetPreviewWindow()), angle * 0.9f, 1e-5);
    Play("click", {"6290"}, dlg);
    EXPECT_NEAR(WTwindow_getviewangle(dialog->GetPreviewWindow()), angle * 0.99f, 1e-5);
}

TEST_F(BodyDialogTest, DraggingInThePerspectivePreviewOrbitsTheCameraAndItsLight) {
    ZuCMovableBody3D* body = AddMovable("car");
    ZuCViewMouseInput view(nullptr);
    scene_->GetMouseInputManager().SetActiveMouseInput(&view);
    HWND dlg = Open(body);
    // The dialog has to be the active window to hold the mouse input; otherwise the drag below
    // would not reach the orbit.
    ui.Activate(dlg);
    const float R = PreviewRadius();
    ASSERT_GT(R, 0);
    WTviewpoint* camera = dialog->GetPreviewViewpoint();
    // As the user drags in the preview: the mouse driver's data, one frame each.
    WTmouse_feed(100, 100, WTMOUSE_LEFTBUTTON);
    WTuniverse_go1(); // the press anchors only
    // 200 pixels to the right of the anchor at 0.001 a pixel is 0.2 for one frame. The second
    // frame has no new mouse data but the button is still held, so it adds 0.2 again and the yaw
    // is 0.4.
    WTmouse_feed(300, 100, WTMOUSE_LEFTBUTTON);
    WTuniverse_go1();
    WTuniverse_go1();
    const ZuTBodyPreviewOrbit& orbit = ZuGetBodyPreviewOrbit();
    EXPECT_NEAR(orbit.fYaw, 0.4f, 1e-5) << "0.001 a pixel, and it keeps turning while held";
    EXPECT_NEAR(orbit.fPitch, 0.0f, 1e-6);
    float p[3];
    Position(camera, p);
    EXPECT_NEAR(std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]), 3 * R, 1e-3 * R)
        << "three radii from the body, not inside it";
    // At a yaw of 0.4 the sideways offset is about 3 * R * sin(0.4), or 1.17 R. The check on the
    // distance alone would also pass for a camera that had not moved.
    EXPECT_GT(std::fabs(p[0]), 0.1f * R);
    WTq q;
    WTviewpoint_getorientation(camera, q);
    const WTp3 ahead = {0, 0, 1};
    WTp3 view_direction;
    // Turning the forward axis by the camera's orientation gives its view direction. With the body
    // at the origin, that must be the position reversed and divided by its length, 3 * R.
    WTp3_rotate(ahead, q, view_direction);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(view_direction[i], -p[i] / (3 * R), 1e-4) << "it looks at the body";
    WTp3 light;
    WTlightnode_getposition(dialog->GetPreviewLight(), light);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(light[i], p[i], 1e-4) << "the preview light follows the camera";
    // Lets go of the button, as a held one would keep adding to the yaw in each further frame.
    WTmouse_feed(300, 100, 0);
    WTuniverse_go1();

    // The angles are kept for the next dialog, which starts where this one ended.
    dialog.reset();
    dialog = std::make_unique<ZuCBodyConfigDlg>();
    Open(body);
    EXPECT_NEAR(ZuGetBodyPreviewOrbit().fYaw, 0.4f, 1e-5);
    Position(dialog->GetPreviewViewpoint(), p);
    EXPECT_NEAR(std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]), 3 * R, 1e-3 * R);
}

TEST_F(BodyDialogTest, ActivationTakesTheMouseInputAndGivesItBack) {
    ZuCMovableBody3D* body = AddMovable("car");
    ZuCViewMouseInput view(nullptr);
    ZuCMouseInputManager& inputs = scene_->GetMouseInputManager();
    // This is the input that must be active again whenever the dialog loses activation.
    inputs.SetActiveMouseInput(&view);
    HWND dlg = Open(body);
    CWnd other;
    // A second top-level window, needed only to take the activation away from the dialog and so
    // trigger both changes of input.
    other.CreateEx(0, "#32770", "Desk", WS_POPUP | WS_VISIBLE, RECT{0, 0, 50, 50}, nullptr, 0);
    ui.Activate(other.m_hWnd);
    ui.Activate(dlg);
    EXPECT_EQ(inputs.GetActiveMouseInput(), dialog->GetMouseInput());
    EXPECT_EQ(WTsensor_getupdatefn(ZuCWTKUniverse::GetInstance()->GetMouseSensor()),
              ZuBodyPreviewOrbitUpdate);
    ui.Activate(other.m_hWnd);
    // Deactivation undoes two things: the scene's former input comes back, and the orbit function
    // leaves the shared sensor.
    EXPECT_EQ(inputs.GetActiveMouseInput(), &view);
    EXPECT_FALSE(dialog->IsOrbitActive());
    EXPECT_NE(WTsensor_getupdatefn(ZuCWTKUniverse::GetInstance()->GetMouseSensor()),
              ZuBodyPreviewOrbitUpdate);
    // Active again with Top chosen: the input is the dialog's, the orbit stays off.
    ui.Activate(dlg);
    Play("click", {"Top"}, dlg);
    ui.Activate(other.m_hWnd);
    ui.Activate(dlg);
    EXPECT_EQ(inputs.GetActiveMouseInput(), dialog->GetMouseInput());
    EXPECT_FALSE(dialog->IsOrbitActive());
    // A dialog that goes leaves no input of its behind.
    dialog.reset();
    // After the dialog has gone, the manager must still have an active input.
    EXPECT_NE(inputs.GetActiveMouseInput(), nullptr);
    other.DestroyWindow();
}

TEST_F(BodyDialogTest, AStaticBodyShowsOnlyRenderAndADisabledMotionDataBox) {
    ZuCStaticBody3D* body = AddStatic("house");
    HWND dlg = Open(body);
    const std::string tabs = ui.Describe(Control("6261", dlg));
    // Render is the first tab here, at index 0, since Center is not added for a static body. With
    // no Center page the preview also starts on root B with the dark background.
    EXPECT_NE(tabs.find("selection: 0\nitem: &Render\n"), std::string::npos) << tabs;
    EXPECT_EQ(tabs.find("Center"), std::string::npos);
    EXPECT_FALSE(::IsWindowEnabled(Control("6263", dlg)));
    EXPECT_EQ(WTwindow_getrootnode(dialog->GetPreviewWindow()), dialog->GetRootB());
    EXPECT_EQ(Background(), "156,154,150");
    Play("click", {"Flat"}, dlg);
    EXPECT_EQ(body->GetRenderMode(), 2);
    Play("click", {"OK"}, dlg);
    EXPECT_FALSE(IsWindow(dlg));
    // Read again after closing, to show that OK keeps the mode.
    EXPECT_EQ(body->GetRenderMode(), 2);
}

TEST_F(BodyDialogTest, ThePreviewSnapshotShowsTheBody) {
    if (!WTrender_available())
        GTEST_SKIP() << "no OpenGL renderer (Mesa's EGL) in this process";
    ZuCMovableBody3D* body = AddMovable("car");
    HWND dlg = Open(body);
    Play("tab", {"Scale"}, dlg); // root B: the body alone
    // Draws one frame, so there is a picture to read back.
    WTuniverse_go1();
    int width = 0, height = 0;
    WTwindow_getsize(dialog->GetPreviewWindow(), &width, &height);
    ASSERT_GT(width * height, 0);
    // Three bytes a pixel, red, green and blue.
    std::vector<unsigned char> rgb(static_cast<size_t>(width * height * 3));
    ASSERT_TRUE(
        WTwindow_readpixels(dialog->GetPreviewWindow(), rgb.data(), static_cast<long>(rgb.size())));
    long body_pixels = 0;
    // Compares with the dark background 156, 154, 150 by the sum of the three differences. A pixel
    // of 166, 164, 160 gives exactly 30 and still counts as background, which leaves room for
    // small deviations in the drawing.
    for (size_t i = 0; i + 2 < rgb.size(); i += 3)
        if (std::abs(rgb[i] - 156) + std::abs(rgb[i + 1] - 154) + std::abs(rgb[i + 2] - 150) > 30)
            ++body_pixels;
    // The body covers a visible part of the picture, not all of it.
    EXPECT_GT(body_pixels, width * height / 100);
    EXPECT_LT(body_pixels, width * height);
    const std::string png = (dir_ / "preview.png").string();
    EXPECT_TRUE(WTwindow_savepng(dialog->GetPreviewWindow(), png.c_str()));
}

} // namespace
