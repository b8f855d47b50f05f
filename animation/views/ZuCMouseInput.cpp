/*
 * Turns the raw mouse state into viewpoint motion once a frame and decides which viewpoint the one
 * shared sensor is linked to. The navigation update stores a relative motion on the sensor and
 * leaves the moving to the link, while the preview update stores a motion of zero and places its
 * viewpoint itself. Each keeps its anchor in file-wide state, which therefore lasts between frames
 * and is shared by all views. The input manager moves the link from one input to the next.
 */
#include "ZuCMouseInput.h"

#include "ZuCWTKUniverse.h"

#include "mfc/resources.h"
#include "mfc/wnd.h"

#include <cmath>

namespace {

WTsensor* Sensor() {
    return ZuCWTKUniverse::GetInstance()->GetMouseSensor();
}

ZuTBodyPreviewOrbit g_Orbit;

// The navigation button's state: held at the last frame, and the anchor.
struct ZuTMouseButtonInfo {
    int nPressed = 0;
    float x = 0;
    float y = 0;
};
ZuTMouseButtonInfo g_Navigation;

} // namespace

void ZuResetMouseNavigationState() {
    // Clearing the held flag makes the next frame with the left button down take a new anchor.
    g_Navigation = ZuTMouseButtonInfo{};
}

void ZuMouseNavigationStep(const ZuTMouseRaw& raw, float fSensitivity, float fAngularRate,
                           BOOL bShift, BOOL bTab, ZuTSensorRecord& record) {
    // Starts from no motion, so the early return below leaves the viewpoint still.
    record = ZuTSensorRecord{};
    const float k = fSensitivity * 0.005f;
    const float r = fAngularRate * k;
    const bool left = (raw.flags & ZuMOUSE_LEFT_HELD) != 0;
    const bool right = (raw.flags & ZuMOUSE_RIGHT_HELD) != 0;
    if (left && !g_Navigation.nPressed) {
        g_Navigation.x = raw.x;
        g_Navigation.y = raw.y;
    }
    // Stored before the return so that a release is noticed. The right button only pauses: the
    // flag stays set while the left one is held, and motion resumes from the old anchor.
    g_Navigation.nPressed = left ? 1 : 0;
    if (!left || right)
        return;
    // Measured from the anchor, not from the last frame, so a mouse held still away from it keeps
    // the viewpoint moving.
    const float dx = raw.x - g_Navigation.x;
    const float dy = raw.y - g_Navigation.y;
    if (bShift) {
        record.translation[0] = k * dx * 0.1f;
        record.translation[1] = k * dy * 0.1f;
    } else if (bTab) {
        const WTp3 euler = {r * dy, 0, r * dx};
        WTeuler_2q(euler, record.rotation);
    } else {
        // With sensitivity 2 and angular rate 0.5, k is 0.01 and r is 0.005: a mouse 100 pixels
        // right of and 50 below the anchor gives a turn of 0.5 rad and a z step of -0.5 in each
        // frame.
        const WTp3 yAxis = {0, 1, 0};
        WTq_fromaxis(record.rotation, yAxis, r * dx);
        record.translation[2] = -k * dy;
    }
}

void ZuMouseNavigationUpdate(WTsensor* pSensor) {
    if (!pSensor)
        return;
    WTmouse_rawupdate(pSensor);
    const WTmouse_rawdata* raw = WTsensor_getrawdata(pSensor);
    // The key state is read twice; the second reading counts.
    BOOL shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
    BOOL tab = (GetKeyState(VK_TAB) & 0x8000) != 0;
    shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
    tab = (GetKeyState(VK_TAB) & 0x8000) != 0;
    ZuTSensorRecord record;
    ZuMouseNavigationStep(
        ZuTMouseRaw{raw->pos[0], raw->pos[1], static_cast<unsigned int>(raw->buttons)},
        WTsensor_getsensitivity(pSensor), WTsensor_getangularrate(pSensor), shift, tab, record);
    WTsensor_setrecord(pSensor, record.translation, record.rotation);
}

ZuTBodyPreviewOrbit& ZuGetBodyPreviewOrbit() {
    return g_Orbit;
}

void ZuBodyPreviewOrbitUpdate(WTsensor* pSensor) {
    if (!pSensor)
        return;
    WTmouse_rawupdate(pSensor);
    // The camera is placed here, not moved by the sensor's link: a record left
    // by the navigation function must not push it off its orbit.
    const WTp3 still = {0, 0, 0};
    const WTq unturned = {0, 0, 0, 1};
    WTsensor_setrecord(pSensor, still, unturned);
    const WTmouse_rawdata* raw = WTsensor_getrawdata(pSensor);
    const float x = raw->pos[0], y = raw->pos[1];
    // The frame of the press only sets the anchor; turning starts with the next one.
    if (raw->buttons & ZuMOUSE_LEFT_PRESSED) {
        g_Orbit.x0 = x;
        g_Orbit.y0 = y;
        return;
    }
    if (!(raw->buttons & ZuMOUSE_LEFT_HELD))
        return;
    const float dx = x - g_Orbit.x0, dy = y - g_Orbit.y0;
    CStringA name;
    KorvantLoadString(name, 6227);
    WTviewpoint* vp = WTviewpoint_getbyname(name.GetString());
    if (!vp)
        return;
    // The anchor stays put while the button is held and the sum is stored back below, so a mouse
    // held 100 pixels to the right adds 0.1 rad every frame.
    const float yaw = dx * 0.001f + g_Orbit.fYaw;
    const float pitch = dy * 0.001f + g_Orbit.fPitch;
    const WTp3 origin = {0, 0, 0};
    WTq q;
    WTq_init(q);
    // The pose is rebuilt from the origin and the total angles each time, so rounding errors do
    // not build up in the viewpoint.
    WTviewpoint_setposition(vp, origin);
    WTviewpoint_setorientation(vp, q);
    WTviewpoint_rotate(vp, Y, yaw, WTFRAME_VPOINT);
    WTviewpoint_rotate(vp, X, pitch, WTFRAME_VPOINT);
    // Out along its own viewing axis, then turned round to look back.
    WTviewpoint_getorientation(vp, q);
    const WTp3 ahead = {0, 0, 3.0f * g_Orbit.fRadius};
    WTp3 position;
    WTp3_rotate(ahead, q, position);
    WTviewpoint_setposition(vp, position);
    WTviewpoint_rotate(vp, Y, static_cast<float>(M_PI), WTFRAME_VPOINT);
    g_Orbit.fYaw = yaw;
    g_Orbit.fPitch = pitch;
    if (g_Orbit.pLight)
        WTlightnode_setposition(g_Orbit.pLight, position);
}

ZuCBaseMouseInput::~ZuCBaseMouseInput() = default;

void ZuCBaseMouseInput::Activate() {
    // A second link for the same pair would survive, since Deactivate deletes only the one it
    // finds.
    if (m_pViewpoint && !WTmotionlink_find(Sensor(), m_pViewpoint))
        WTmotionlink_new(Sensor(), m_pViewpoint);
}

void ZuCBaseMouseInput::Deactivate() {
    if (!m_pViewpoint)
        return;
    WTmotionlink_delete(WTmotionlink_find(Sensor(), m_pViewpoint));
}

void ZuCMouseInputManager::SetActiveMouseInput(ZuCBaseMouseInput* pInput) {
    if (!pInput || pInput == m_pActive)
        return;
    // Both pointers are set before the inputs are called, so the manager already reports the new
    // state. The old link goes first, which keeps the sensor from driving two viewpoints at once.
    m_pPrevious = m_pActive;
    m_pActive = pInput;
    if (m_pPrevious)
        m_pPrevious->Deactivate();
    m_pActive->Activate();
}

BOOL ZuCMouseInputManager::RestorePreviousMouseInput(ZuCBaseMouseInput* pInput) {
    if (!pInput || pInput != m_pActive)
        return FALSE;
    // This may be null when there was no earlier input; then no input is active afterwards.
    m_pActive = m_pPrevious;
    m_pPrevious = pInput;
    pInput->Deactivate();
    if (m_pActive)
        m_pActive->Activate();
    return FALSE;
}

// The manager does not own its inputs. Call this while the input still exists, because an active
// one is deactivated here; the previous input is not activated in its place.
void ZuCMouseInputManager::Forget(ZuCBaseMouseInput* pInput) {
    if (!pInput)
        return;
    if (m_pActive == pInput) {
        pInput->Deactivate();
        m_pActive = nullptr;
    }
    if (m_pPrevious == pInput)
        m_pPrevious = nullptr;
}
