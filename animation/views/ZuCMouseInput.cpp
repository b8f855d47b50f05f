#include "ZuCMouseInput.h"

namespace {

// The sensor's motion links. The toolkit's links from a sensor to a
// viewpoint come with its sensor drivers; the component keeps the links it
// made here so that the sensor drives exactly the linked viewpoint.
CList<WTviewpoint*, WTviewpoint*>& Links() {
    static CList<WTviewpoint*, WTviewpoint*> links;
    return links;
}

} // namespace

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
