/*
 * Passes the projection, view angle and clip planes straight through to the kit window, so this
 * class holds no copy that could drift from it. The setters for these values and for the name end
 * in MarkModified, which flags the document's scene when a document is set; the getters return a
 * fixed value while there is no kit window. Changing the observer also updates the navigator items
 * and hands the new viewpoint to the mouse input. The settings hooks do nothing here and return 0,
 * leaving the work to overrides.
 */
#include "ZuCBaseView3D.h"

#include "ZuCBaseView3D.h"
#include "ZuCMouseInput.h"
#include "ZuCObserver3D.h"
#include "ZuCObserverReAssignment.h"
#include "ZuCOrbaneApp.h"
#include "ZuCOrbaneDoc.h"
#include "ZuCSceneNavigatorItems.h"
#include "ZuCSplitterEx.h"
#include "ZuCWTKUniverse.h"
#include "win32/messagebox.h"
#include "wt.h"

namespace {

// The order matters: entry i stands for kit projection number i + 1, so "General" at index 2 is
// set and read back as 3.
const char* const kProjections[] = {"Symmetric", "Asymmetric", "General", "Orthographic"};

} // namespace

void ZuCBaseView3D::MarkModified() {
    if (m_pDocument)
        m_pDocument->SetSceneModified(TRUE);
}

void ZuCBaseView3D::SetProjection(const CString& strName) {
    if (!m_pKitWindow)
        return;
    for (int kind = 1; kind <= 4; ++kind)
        if (CStringA(strName) == kProjections[kind - 1])
            WTwindow_setprojection(m_pKitWindow, kind);
    MarkModified();
}

CString ZuCBaseView3D::GetProjection() const {
    const int kind = m_pKitWindow ? WTwindow_getprojection(m_pKitWindow) : 0;
    // A missing window gives 0; that and a number outside 1..4 would index outside the table.
    if (kind < 1 || kind > 4)
        return _T("NULL");
    return CString(kProjections[kind - 1]);
}

void ZuCBaseView3D::SetViewAngle(float fRadians) {
    if (!m_pKitWindow)
        return;
    WTwindow_setviewangle(m_pKitWindow, fRadians);
    MarkModified();
}

float ZuCBaseView3D::GetViewAngle() const {
    return m_pKitWindow ? WTwindow_getviewangle(m_pKitWindow) : 0.0f;
}

void ZuCBaseView3D::SetFrontClippingPlane(float fDistance) {
    if (m_pKitWindow)
        WTwindow_setnearclip(m_pKitWindow, fDistance);
    MarkModified();
}

void ZuCBaseView3D::SetBackClippingPlane(float fDistance) {
    if (m_pKitWindow)
        WTwindow_setfarclip(m_pKitWindow, fDistance);
    MarkModified();
}

float ZuCBaseView3D::GetFrontClippingPlane() const {
    float nearClip = 0, farClip = 0;
    if (m_pKitWindow)
        WTwindow_getclipplanes(m_pKitWindow, &nearClip, &farClip);
    return nearClip;
}

float ZuCBaseView3D::GetBackClippingPlane() const {
    float nearClip = 0, farClip = 0;
    if (m_pKitWindow)
        WTwindow_getclipplanes(m_pKitWindow, &nearClip, &farClip);
    return farClip;
}

void ZuCBaseView3D::SetObserver(ZuCObserver3D* pObserver) {
    if (!pObserver)
        return;
    ZuCObserver3D* previous = m_pObserver;
    m_pObserver = pObserver;
    // Both items are updated only after m_pObserver holds the new observer, so whatever they read
    // back from this view is already current.
    if (previous && previous->GetNavigatorItem())
        previous->GetNavigatorItem()->UpdateItemState();
    if (pObserver->GetNavigatorItem())
        pObserver->GetNavigatorItem()->UpdateItemState();
    // This only stores the viewpoint; the sensor link is made and removed by Activate and
    // Deactivate.
    if (m_pMouseInput)
        m_pMouseInput->SetViewpoint(pObserver->GetViewpoint());
}

void ZuCBaseView3D::SetName(const CString& strName) {
    m_strName = strName;
    MarkModified();
}

void ZuCBaseView3D::ZoomToNode(WTnode* pNode) {
    if (m_pKitWindow)
        WTwindow_zoomtonode(m_pKitWindow, pNode);
}

long ZuCBaseView3D::LoadSettings(CString, ZuCIniAccessObject*) {
    return 0;
}

long ZuCBaseView3D::SaveSettings(CString, ZuCIniAccessObject*) {
    return 0;
}

long ZuCBaseView3D::LoadSceneSettings(ZuCIniAccessObject*) {
    return 0;
}

long ZuCBaseView3D::SaveSceneSettings(ZuCIniAccessObject*) {
    return 0;
}
