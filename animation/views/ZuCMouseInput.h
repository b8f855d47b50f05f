// Mouse inputs: which kit viewpoint the component's mouse sensor drives. One
// input per view, sub-window and body-dialog preview; the scene's manager
// switches between them.
#pragma once

#include "mfc/afx.h"

#include "wt.h"

class ZuCOrbaneView;
class ZuCSubView3D;

class ZuCBaseMouseInput {
public:
    virtual ~ZuCBaseMouseInput();
    // Links the mouse sensor to the viewpoint (when one is set).
    virtual void Activate();
    // Removes the link between the sensor and the viewpoint.
    virtual void Deactivate();
    // Null is ignored.
    void SetViewpoint(WTviewpoint* pViewpoint) {
        if (pViewpoint)
            m_pViewpoint = pViewpoint;
    }
    WTviewpoint* GetViewpoint() const { return m_pViewpoint; }

private:
    WTviewpoint* m_pViewpoint = nullptr;
};

class ZuCViewMouseInput : public ZuCBaseMouseInput {
public:
    explicit ZuCViewMouseInput(ZuCOrbaneView* pOwner) : m_pOwner(pOwner) {}
    ZuCOrbaneView* GetOwner() const { return m_pOwner; }

private:
    ZuCOrbaneView* m_pOwner;
};

class ZuCSubViewMouseInput : public ZuCBaseMouseInput {
public:
    explicit ZuCSubViewMouseInput(ZuCSubView3D* pOwner) : m_pOwner(pOwner) {}
    ZuCSubView3D* GetOwner() const { return m_pOwner; }

private:
    ZuCSubView3D* m_pOwner;
};

class ZuCBodyConfigDlgMouseInput : public ZuCBaseMouseInput {};

// One active input per scene (embedded in the scene).
class ZuCMouseInputManager {
public:
    // Nothing for null or the active input; otherwise the active one becomes
    // the previous one and is deactivated, the given one is activated.
    void SetActiveMouseInput(ZuCBaseMouseInput* pInput);
    // Only for the active input: active and previous swap, the given one is
    // deactivated, the former previous one (when any) activated. FALSE.
    BOOL RestorePreviousMouseInput(ZuCBaseMouseInput* pInput);
    ZuCBaseMouseInput* GetActiveMouseInput() const { return m_pActive; }
    ZuCBaseMouseInput* GetPreviousMouseInput() const { return m_pPrevious; }
    // An input that goes is forgotten.
    void Forget(ZuCBaseMouseInput* pInput);

private:
    ZuCBaseMouseInput* m_pActive = nullptr;
    ZuCBaseMouseInput* m_pPrevious = nullptr;
};

// Mouse navigation, one frame: what the mouse driver reports of the mouse
// (position in pixels of the window under it, y down; flags 8 left button
// held, 0x20 right button held, 1 left button pressed since the last frame).
struct ZuTMouseRaw {
    float x = 0;
    float y = 0;
    unsigned int flags = 0;
};
enum : unsigned int {
    ZuMOUSE_LEFT_PRESSED = 0x01,
    ZuMOUSE_LEFT_HELD = 0x08,
    ZuMOUSE_RIGHT_HELD = 0x20,
};
// The sensor record of a frame: the relative motion of the linked viewpoint.
struct ZuTSensorRecord {
    WTp3 translation = {0, 0, 0};
    WTq rotation = {0, 0, 0, 1};
};
// Turns the mouse relative to where the left button went down into this
// frame's motion: k = sensitivity x 0.005, r = angular rate x k; fly (turn
// about y by r dx, move along z by -k dy), Shift pans (k dx 0.1, k dy 0.1),
// Tab rotates (about x by r dy, about z by r dx); nothing while the right
// button is held or the left one is up. The anchor is taken when the left
// button goes down, so a motion never jumps.
void ZuMouseNavigationStep(const ZuTMouseRaw& raw, float fSensitivity, float fAngularRate,
                           BOOL bShift, BOOL bTab, ZuTSensorRecord& record);
// Forgets the navigation button's state (the sensor holder calls it).
void ZuResetMouseNavigationState();

// The update function of the mouse sensor, run by the toolkit once a frame:
// refreshes the driver's raw data, reads Shift and Tab and the sensor's
// sensitivity and angular rate, and stores this frame's motion on the sensor
// (WTsensor_setrecord); the kit moves the linked viewpoint by it. Installed
// each time an observer is made.
void ZuMouseNavigationUpdate(WTsensor* pSensor);

// The body configuration dialog's perspective preview: the orbit of its
// camera (the viewpoint named by string 6227) about the previewed body.
struct ZuTBodyPreviewOrbit {
    float x0 = 0; // anchor
    float y0 = 0;
    float fYaw = 0; // accumulated angles, radians
    float fPitch = 0;
    float fRadius = 0; // of the previewed body's node
    WTnode* pLight = nullptr;
};
// The one module-wide orbit state: the body configuration dialog sets the
// radius and the light; the angles start at 0 when the component is loaded and
// are kept between dialogs.
ZuTBodyPreviewOrbit& ZuGetBodyPreviewOrbit();
// The update function while the preview is in orbit mode: a left press
// anchors; while the button is held the camera turns about the body by
// 0.001 rad a pixel from the anchor, keeps 3 radii from it looking at its
// centre, and the preview light follows the camera.
void ZuBodyPreviewOrbitUpdate(WTsensor* pSensor);
