#include "ZuCMouseInput.h"

namespace {

// The sensor's motion links. The toolkit's links from a sensor to a
// viewpoint come with its sensor drivers; the component keeps the links it
// made here so that the sensor drives exactly the linked viewpoint.
CList<WTviewpoint*, WTviewpoint*>& Links() {
    static CList<WTviewpoint*, WTviewpoint*> links;
    return links;
}

// The navigation button's state: held at the last frame, and the anchor.
struct ZuTMouseButtonInfo {
    int nPressed = 0;
    float x = 0;
    float y = 0;
};
ZuTMouseButtonInfo g_Navigation;

} // namespace

void ZuResetMouseNavigationState() {
    g_Navigation = ZuTMouseButtonInfo{};
}

void ZuMouseNavigationStep(const ZuTMouseRaw& raw, float fSensitivity, float fAngularRate,
                           BOOL bShift, BOOL bTab, ZuTSensorRecord& record) {
    record = ZuTSensorRecord{};
    const float k = fSensitivity * 0.005f;
    const float r = fAngularRate * k;
    const bool left = (raw.flags & ZuMOUSE_LEFT_HELD) != 0;
    const bool right = (raw.flags & ZuMOUSE_RIGHT_HELD) != 0;
    if (left && !g_Navigation.nPressed) {
        g_Navigation.x = raw.x;
        g_Navigation.y = raw.y;
    }
    g_Navigation.nPressed = left ? 1 : 0;
    if (!left || right)
        return;
    const float dx = raw.x - g_Navigation.x;
    const float dy = raw.y - g_Navigation.y;
    if (bShift) {
        record.translation[0] = k * dx * 0.1f;
        record.translation[1] = k * dy * 0.1f;
    } else if (bTab) {
        // Euler angles about x, y (0) and z, turned in that order.
        const WTp3 xAxis = {1, 0, 0}, zAxis = {0, 0, 1};
        WTq qx, qz;
        WTq_fromaxis(qx, xAxis, r * dy);
        WTq_fromaxis(qz, zAxis, r * dx);
        WTq_mult(qx, qz, record.rotation);
    } else {
        const WTp3 yAxis = {0, 1, 0};
        WTq_fromaxis(record.rotation, yAxis, r * dx);
        record.translation[2] = -k * dy;
    }
}

const CList<WTviewpoint*, WTviewpoint*>& ZuGetMouseLinks() {
    return Links();
}

ZuCBaseMouseInput::~ZuCBaseMouseInput() = default;

void ZuCBaseMouseInput::Activate() {
    if (m_pViewpoint && !Links().Find(m_pViewpoint))
        Links().AddTail(m_pViewpoint);
}

void ZuCBaseMouseInput::Deactivate() {
    if (!m_pViewpoint)
        return;
    if (POSITION pos = Links().Find(m_pViewpoint))
        Links().RemoveAt(pos);
}

void ZuCMouseInputManager::SetActiveMouseInput(ZuCBaseMouseInput* pInput) {
    if (!pInput || pInput == m_pActive)
        return;
    m_pPrevious = m_pActive;
    m_pActive = pInput;
    if (m_pPrevious)
        m_pPrevious->Deactivate();
    m_pActive->Activate();
}

BOOL ZuCMouseInputManager::RestorePreviousMouseInput(ZuCBaseMouseInput* pInput) {
    if (!pInput || pInput != m_pActive)
        return FALSE;
    m_pActive = m_pPrevious;
    m_pPrevious = pInput;
    pInput->Deactivate();
    if (m_pActive)
        m_pActive->Activate();
    return FALSE;
}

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
